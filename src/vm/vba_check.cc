// The check run over a whole module before a macro starts. It walks statement and expression trees
// with explicit work lists (they nest as deep as the source) and never evaluates or changes anything.
#include "vm/vba_check.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "types/hash_map.h"
#include "vm/vba_interp.h"
#include "vm/vba_names.h"

namespace vantrel {
namespace {

using NameSet = HashSet<std::string>;

// What one procedure's statements are checked against.
struct ProcedureScope {
    const Vm& vm;
    // Parameters, module-level variables and every name the body introduces. The procedure's own name
    // is not among them: inside a Function it names the Function, whose calls are counted as any.
    NameSet known;
    NameSet labels;  // every Label statement of the body, nested blocks included
    // Under Option Explicit: parameters, module-level names and Enum types, and what the body declares
    // (Dim, Static, ReDim, Const). Null without it.
    const NameSet* declared = nullptr;
};

void collect_vba_labels(const StmtList& statements, NameSet& labels) {
    std::vector<const StmtList*> pending{&statements};
    while (!pending.empty()) {
        const StmtList* list = pending.back();
        pending.pop_back();
        for (const SpannedVbaStmt& spanned : *list) {
            if (const auto* label = spanned.stmt.as<VbaStmt::Label>()) labels.insert(label->name);
            for (const StmtList* body : vba_statement_sub_bodies(spanned.stmt)) pending.push_back(body);
        }
    }
}

void add(std::vector<const VbaExpr*>& out, const ExprPtr& expr) {
    if (expr) out.push_back(expr.get());
}

void add_bounds(std::vector<const VbaExpr*>& out, const std::vector<BoundPair>& bounds) {
    for (const BoundPair& bound : bounds) {
        add(out, bound.lower);
        add(out, bound.upper);
    }
}

template <typename VisitVariable>
void collect_object_parts(const ObjectExpr& root, std::vector<const VbaExpr*>& exprs, VisitVariable visit_variable);

// A method's arguments: each one's value, or the parts of the object it names where it is no value.
void add_arguments(std::vector<const VbaExpr*>& out, const MethodArgs& args) {
    for (const MethodArg& arg : args) {
        if (arg.value) {
            add(out, arg.value);
        } else if (arg.object) {
            collect_object_parts(*arg.object, out, [](const std::string&) {});
        }
    }
}

// The expressions a statement holds itself (not those of its nested statements), in source order.
void collect_vba_statement_exprs(const VbaStmt& stmt, std::vector<const VbaExpr*>& out) {
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, VbaStmt::SetCalculation>) {
                add(out, s.mode);
            } else if constexpr (std::is_same_v<S, VbaStmt::Assign> || std::is_same_v<S, VbaStmt::ApplicationSet> ||
                          std::is_same_v<S, VbaStmt::RangeWrite> || std::is_same_v<S, VbaStmt::MemberAssign> ||
                          std::is_same_v<S, VbaStmt::MemberPathAssign>) {
                add(out, s.value);
            } else if constexpr (std::is_same_v<S, VbaStmt::CellsWrite>) {
                for (const ExprPtr* e : {&s.row, &s.col, &s.value}) add(out, *e);
            } else if constexpr (std::is_same_v<S, VbaStmt::RangePaste> || std::is_same_v<S, VbaStmt::RangeSort> ||
                                 std::is_same_v<S, VbaStmt::RangeAutoFilter> || std::is_same_v<S, VbaStmt::RangeDelete> ||
                                 std::is_same_v<S, VbaStmt::RangeInsert>) {
                add_arguments(out, s.args);
            } else if constexpr (std::is_same_v<S, VbaStmt::SheetDelete> || std::is_same_v<S, VbaStmt::SheetActivate>) {
                add(out, s.sheet);
            } else if constexpr (std::is_same_v<S, VbaStmt::SheetProtect>) {
                add(out, s.sheet);
                add_arguments(out, s.args);
            } else if constexpr (std::is_same_v<S, VbaStmt::RangeOffsetWrite>) {
                for (const ExprPtr* e : {&s.row_offset, &s.col_offset, &s.value}) add(out, *e);
            } else if constexpr (std::is_same_v<S, VbaStmt::RowsColumnsDelete> ||
                                 std::is_same_v<S, VbaStmt::RowsColumnsInsert>) {
                add(out, s.index);
                add_arguments(out, s.args);
            } else if constexpr (std::is_same_v<S, VbaStmt::SheetCellsWrite>) {
                for (const ExprPtr* e : {&s.sheet, &s.row, &s.col, &s.value}) add(out, *e);
            } else if constexpr (std::is_same_v<S, VbaStmt::SheetRangeWrite>) {
                add(out, s.sheet);
                add(out, s.value);
            } else if constexpr (std::is_same_v<S, VbaStmt::For>) {
                for (const ExprPtr* e : {&s.start, &s.end, &s.step}) add(out, *e);
            } else if constexpr (std::is_same_v<S, VbaStmt::If>) {
                add(out, s.condition);
            } else if constexpr (std::is_same_v<S, VbaStmt::DoLoop>) {
                if (s.pre) add(out, s.pre->condition);
                if (s.post) add(out, s.post->condition);
            } else if constexpr (std::is_same_v<S, VbaStmt::SelectCase>) {
                add(out, s.selector);
                for (const VbaCaseArm& arm : s.arms) {
                    for (const VbaCaseTest& test : arm.tests) {
                        std::visit(
                            [&](const auto& t) {
                                using T = std::decay_t<decltype(t)>;
                                if constexpr (std::is_same_v<T, VbaCaseTest::Between>) {
                                    add(out, t.low);
                                    add(out, t.high);
                                } else {
                                    add(out, t.value);
                                }
                            },
                            test.node);
                    }
                }
            } else if constexpr (std::is_same_v<S, VbaStmt::ErrRaise>) {
                for (const ExprPtr* e : {&s.number, &s.source, &s.description, &s.help_file, &s.help_context}) {
                    add(out, *e);
                }
            } else if constexpr (std::is_same_v<S, VbaStmt::CallProcedure>) {
                for (const ExprPtr& arg : s.args) add(out, arg);
            } else if constexpr (std::is_same_v<S, VbaStmt::DimArray> || std::is_same_v<S, VbaStmt::ReDim>) {
                add_bounds(out, s.bounds);
            } else if constexpr (std::is_same_v<S, VbaStmt::DimUserTypeArray>) {
                for (const ExprPtr& bound : s.bounds) add(out, bound);
            } else if constexpr (std::is_same_v<S, VbaStmt::ArrayAssign> ||
                                 std::is_same_v<S, VbaStmt::IndexedMemberAssign>) {
                for (const ExprPtr& index : s.indices) add(out, index);
                add(out, s.value);
            } else if constexpr (std::is_same_v<S, VbaStmt::WithObject>) {
                if (const auto* cells = std::get_if<WithTargetExpr::Cells>(&s.target.node)) {
                    add(out, cells->row);
                    add(out, cells->col);
                }
            } else if constexpr (std::is_same_v<S, VbaStmt::ObjectAction>) {
                add(out, s.value);
                add_arguments(out, s.args);
            } else if constexpr (std::is_same_v<S, VbaStmt::MsgBox>) {
                add(out, s.prompt);
            } else if constexpr (std::is_same_v<S, VbaStmt::WorksheetsAdd>) {
                add(out, s.before);
                add(out, s.after);
                add(out, s.name);
            } else if constexpr (std::is_same_v<S, VbaStmt::DimList>) {
                for (const VbaStmt& declaration : s.declarations) collect_vba_statement_exprs(declaration, out);
            }
        },
        stmt.node);
}

// The parts of an object expression: its expressions go to `exprs`, and visit_variable(name) is called
// on the object variables it names.
template <typename VisitVariable>
void collect_object_parts(const ObjectExpr& root, std::vector<const VbaExpr*>& exprs, VisitVariable visit_variable) {
    std::vector<const ObjectExpr*> pending{&root};
    while (!pending.empty()) {
        const ObjectExpr& object = *pending.back();
        pending.pop_back();
        std::visit(
            [&](const auto& o) {
                using O = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<O, ObjectExpr::Variable>) {
                    visit_variable(o.name);
                } else if constexpr (std::is_same_v<O, ObjectExpr::Union>) {
                    for (const ObjectExpr& item : o.items) pending.push_back(&item);
                } else if constexpr (std::is_same_v<O, ObjectExpr::Areas>) {
                    pending.push_back(o.object.get());
                    add(exprs, o.index);
                } else if constexpr (std::is_same_v<O, ObjectExpr::SpecialCellsVisible>) {
                    pending.push_back(o.object.get());
                } else if constexpr (std::is_same_v<O, ObjectExpr::Cells>) {
                    add(exprs, o.row);
                    add(exprs, o.col);
                } else if constexpr (std::is_same_v<O, ObjectExpr::Step>) {
                    pending.push_back(o.object.get());
                    add(exprs, o.first);
                    add(exprs, o.second);
                } else if constexpr (std::is_same_v<O, ObjectExpr::Sheet>) {
                    add(exprs, o.sheet);
                }
            },
            object.node);
    }
}

// Calls visit(node) on every node of the expression in pre-order, a call before its arguments and an
// operand before the next (the children of a node are pushed last to first, so they come off the list
// in order), and visit_variable(name) on the object variables of the range objects read inside it.
template <typename Visit, typename VisitVariable>
void walk_vba_expr(const VbaExpr& root, Visit visit, VisitVariable visit_variable) {
    std::vector<const VbaExpr*> pending{&root};
    std::vector<const VbaExpr*> children;
    while (!pending.empty()) {
        const VbaExpr& expr = *pending.back();
        pending.pop_back();
        visit(expr);
        children.clear();
        const auto push = [&](const ExprPtr& e) {
            if (e) children.push_back(e.get());
        };
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, VbaExpr::Binary>) {
                    push(e.lhs);
                    push(e.rhs);
                } else if constexpr (std::is_same_v<E, VbaExpr::Neg> || std::is_same_v<E, VbaExpr::Not>) {
                    push(e.operand);
                } else if constexpr (std::is_same_v<E, VbaExpr::CellsRead> || std::is_same_v<E, VbaExpr::CellsEnd>) {
                    push(e.row);
                    push(e.col);
                } else if constexpr (std::is_same_v<E, VbaExpr::Call> || std::is_same_v<E, VbaExpr::IndexedMember>) {
                    for (const ExprPtr& arg : e.args) push(arg);
                } else if constexpr (std::is_same_v<E, VbaExpr::RangeOffsetRead>) {
                    push(e.row_offset);
                    push(e.col_offset);
                } else if constexpr (std::is_same_v<E, VbaExpr::CellsFind>) {
                    push(e.what);
                    for (const ExprPtr& option : e.options) push(option);
                } else if constexpr (std::is_same_v<E, VbaExpr::SheetCellsRead>) {
                    push(e.sheet);
                    push(e.row);
                    push(e.col);
                } else if constexpr (std::is_same_v<E, VbaExpr::SheetRangeRead>) {
                    push(e.sheet);
                } else if constexpr (std::is_same_v<E, VbaExpr::WorkbookSheet>) {
                    push(e.workbook);
                    push(e.sheet);
                } else if constexpr (std::is_same_v<E, VbaExpr::Subscript>) {
                    push(e.array);
                    for (const ExprPtr& arg : e.args) push(arg);
                } else if constexpr (std::is_same_v<E, VbaExpr::ObjectRead>) {
                    collect_object_parts(*e.object, children, visit_variable);
                }
            },
            expr.node);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

// Every Call node of the expression, in pre-order.
void collect_vba_nested_calls(const VbaExpr& root, std::vector<const VbaExpr::Call*>& out) {
    walk_vba_expr(
        root,
        [&](const VbaExpr& expr) {
            if (const auto* call = expr.as<VbaExpr::Call>()) out.push_back(call);
        },
        [](const std::string&) {});
}

const VbaProcedure* find_procedure(const VbaProcedureTable& table, const std::string& name) {
    const auto found = table.find(name);
    return found == table.end() ? nullptr : found->second.get();
}

// The name as a message shows it: a WorksheetFunction call by its member name.
std::string shown_name(std::string_view name) {
    if (name.starts_with("wsf_")) return fmt::format("worksheetfunction.{}", name.substr(4));
    return std::string(name);
}

std::optional<std::string> check_count(std::string_view name, VbaArity arity, std::size_t got) {
    if (got >= arity.min && got <= arity.max) return std::nullopt;
    std::string expected;
    if (arity.min == arity.max) {
        expected = fmt::format("{}", arity.min);
    } else if (arity.max == SIZE_MAX) {
        expected = fmt::format("at least {}", arity.min);
    } else {
        expected = fmt::format("{} to {}", arity.min, arity.max);
    }
    return fmt::format("'{}' expects {} argument(s), got {}", shown_name(name), expected, got);
}

std::optional<std::string> check_procedure_count(const VbaProcedure& procedure, std::size_t got) {
    const std::size_t params = procedure.params.size();
    return check_count(procedure.name, VbaArity{params, params}, got);
}

// Too few arguments fail with the built-in's own message, the one the call would give when run.
std::optional<std::string> check_builtin_count(std::string_view name, VbaArity arity, std::size_t got) {
    std::optional<std::string> failure = check_count(name, arity, got);
    if (!failure || got > arity.max) return failure;
    if (std::optional<std::string> own = vba_builtin_probe_error(name)) return own;
    return failure;
}

// A call inside an expression, resolved as the evaluator does: a variable of the procedure, a
// Function, a built-in. A Sub has no value, so a Sub named there fails as the evaluator would.
std::optional<std::string> check_call_expr(const ProcedureScope& scope, const VbaExpr::Call& call) {
    if (scope.known.contains(call.name)) return std::nullopt;
    if (const VbaProcedure* function = find_procedure(scope.vm.vba_functions, call.name)) {
        return check_procedure_count(*function, call.args.size());
    }
    if (const std::optional<VbaArity> arity = vba_builtin_arity(call.name)) {
        return check_builtin_count(call.name, *arity, call.args.size());
    }
    return unknown_vba_builtin_message(call.name);
}

// A Call statement, resolved as it runs: a Function, a Sub, then a built-in whose result is dropped.
// A variable is never called, whatever it holds.
std::optional<std::string> check_call_statement(const ProcedureScope& scope, const VbaStmt::CallProcedure& call) {
    const Vm& vm = scope.vm;
    const VbaProcedure* procedure = find_procedure(vm.vba_functions, call.name);
    if (procedure == nullptr) procedure = find_procedure(vm.vba_subs, call.name);
    if (procedure != nullptr) return check_procedure_count(*procedure, call.args.size());
    if (const std::optional<VbaArity> arity = vba_builtin_arity(call.name)) {
        return check_builtin_count(call.name, *arity, call.args.size());
    }
    return fmt::format("Sub/Function '{}' not found", call.name);
}

// The range and sheet objects a statement names itself, in source order.
std::vector<const ObjectExpr*> statement_objects(const VbaStmt& stmt) {
    std::vector<const ObjectExpr*> objects;
    const auto add_object = [&](const ObjectExpr* object) {
        if (object != nullptr) objects.push_back(object);
    };
    if (const auto* set = stmt.as<VbaStmt::Set>()) add_object(&set->object);
    if (const auto* action = stmt.as<VbaStmt::ObjectAction>()) {
        add_object(&action->object);
        add_object(action->destination.get());
    }
    if (const auto* each = stmt.as<VbaStmt::ForEach>()) add_object(each->object.get());
    if (const auto* with = stmt.as<VbaStmt::WithObject>()) {
        if (const auto* target = std::get_if<WithTargetExpr::Object>(&with->target.node)) add_object(&target->object);
    }
    if (const auto* paste = stmt.as<VbaStmt::RangePaste>()) add_object(&paste->range);
    if (const auto* sort = stmt.as<VbaStmt::RangeSort>()) add_object(&sort->range);
    if (const auto* deletion = stmt.as<VbaStmt::RangeDelete>()) add_object(&deletion->range);
    if (const auto* insertion = stmt.as<VbaStmt::RangeInsert>()) add_object(&insertion->range);
    if (const auto* filter = stmt.as<VbaStmt::RangeAutoFilter>()) add_object(&filter->range);
    return objects;
}

// A name the statement uses as a variable, as Option Explicit sees it.
bool is_declared(const ProcedureScope& scope, const std::string& name) {
    const Vm& vm = scope.vm;
    return scope.declared->contains(name) || is_vba_reserved_name(name) || is_vba_object_name(name) ||
           vm.vba_functions.contains(name) || vm.vba_subs.contains(name);
}

// Under Option Explicit, the first name the statement uses as a variable without a declaration: the
// variable it assigns, counts or sets, then those its expressions and range objects read.
std::optional<std::string> first_undeclared(const ProcedureScope& scope, const VbaStmt& stmt,
                                            std::vector<const VbaExpr*>& exprs) {
    std::optional<std::string> found;
    const auto use = [&](const std::string& name) {
        if (!found && !is_declared(scope, name)) found = name;
    };
    if (const std::string* target = vba_introduced_name(stmt)) use(*target);
    if (const auto* copy = stmt.as<VbaStmt::ObjectCopy>()) use(copy->variable);
    if (const auto* erase = stmt.as<VbaStmt::Erase>()) use(erase->name);
    for (const ObjectExpr* object : statement_objects(stmt)) collect_object_parts(*object, exprs, use);
    for (const VbaExpr* expr : exprs) {
        walk_vba_expr(
            *expr,
            [&](const VbaExpr& e) {
                if (const auto* ident = e.as<VbaExpr::Ident>()) use(ident->name);
                if (const auto* member = e.as<VbaExpr::Member>()) use(member->name);
                if (const auto* path = e.as<VbaExpr::MemberPath>()) use(path->name);
                if (const auto* indexed = e.as<VbaExpr::IndexedMember>()) use(indexed->name);
                if (const auto* variable = e.as<VbaExpr::ObjectVar>()) use(variable->name);
                if (const auto* nothing = e.as<VbaExpr::IsNothing>()) use(nothing->name);
            },
            use);
    }
    return found;
}

// The statement's own problems: its jump, its call, then the calls inside its expressions.
std::optional<std::string> check_statement(const ProcedureScope& scope, const VbaStmt& stmt,
                                           std::vector<const VbaExpr*>& exprs,
                                           std::vector<const VbaExpr::Call*>& calls) {
    if (const auto* jump = stmt.as<VbaStmt::OnErrorGoTo>(); jump != nullptr && !scope.labels.contains(jump->label)) {
        return fmt::format("On Error GoTo: label '{}' not found", jump->label);
    }
    if (const auto* jump = stmt.as<VbaStmt::GoTo>(); jump != nullptr && !scope.labels.contains(jump->label)) {
        return fmt::format("GoTo: label '{}' not found", jump->label);
    }
    if (const auto* call = stmt.as<VbaStmt::CallProcedure>()) {
        if (std::optional<std::string> failure = check_call_statement(scope, *call)) return failure;
    }
    exprs.clear();
    collect_vba_statement_exprs(stmt, exprs);
    for (const VbaExpr* expr : exprs) {
        calls.clear();
        collect_vba_nested_calls(*expr, calls);
        for (const VbaExpr::Call* call : calls) {
            if (std::optional<std::string> failure = check_call_expr(scope, *call)) return failure;
        }
    }
    if (scope.declared != nullptr) {
        // VBA's compile error, named as it names it.
        if (std::optional<std::string> name = first_undeclared(scope, stmt, exprs)) {
            return fmt::format("Variable not defined: '{}'", *name);
        }
    }
    return std::nullopt;
}

// Statements in source order, each before the blocks nested in it.
std::optional<VbaCheckFailure> check_vba_procedure(const ProcedureScope& scope, const StmtList& body) {
    std::vector<std::pair<const StmtList*, std::size_t>> stack{{&body, 0}};
    std::vector<const VbaExpr*> exprs;
    std::vector<const VbaExpr::Call*> calls;
    while (!stack.empty()) {
        auto& [list, next] = stack.back();
        if (next >= list->size()) {
            stack.pop_back();
            continue;
        }
        const SpannedVbaStmt& spanned = (*list)[next++];
        if (std::optional<std::string> failure = check_statement(scope, spanned.stmt, exprs, calls)) {
            return VbaCheckFailure{std::move(*failure), spanned.span};
        }
        const std::vector<const StmtList*> bodies = vba_statement_sub_bodies(spanned.stmt);
        for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) stack.emplace_back(*it, 0);
    }
    return std::nullopt;
}

std::optional<VbaCheckFailure> check_procedure(const Vm& vm, const VbaModule& module, const VbaProcedure& procedure) {
    ProcedureScope scope{vm, {}, {}};
    scope.known.insert(procedure.params.begin(), procedure.params.end());
    scope.known.insert(module.module_variables.begin(), module.module_variables.end());
    collect_vba_declared_names(procedure.body, scope.known);
    // A Function assigns its own name to give its result; that makes no variable of the name.
    if (find_procedure(vm.vba_functions, procedure.name) != nullptr) scope.known.erase(procedure.name);
    collect_vba_labels(procedure.body, scope.labels);
    NameSet declared;
    if (module.option_explicit) {
        declared.insert(procedure.params.begin(), procedure.params.end());
        declared.insert(module.module_variables.begin(), module.module_variables.end());
        for (const VbaEnum& enumeration : module.enums) declared.insert(enumeration.name);
        collect_vba_explicit_names(procedure.body, declared);
        scope.declared = &declared;
    }
    return check_vba_procedure(scope, procedure.body);
}

}  // namespace

std::optional<VbaCheckFailure> check_vba_module(const Vm& vm, const VbaModule& module) {
    for (const std::vector<VbaProcedure>* procedures : {&module.subs, &module.functions}) {
        for (const VbaProcedure& procedure : *procedures) {
            if (std::optional<VbaCheckFailure> failure = check_procedure(vm, module, procedure)) return failure;
        }
    }
    return std::nullopt;
}

}  // namespace vantrel
