// Test helper: prints parser trees as `Kind(field, field)` text; lists in brackets, absent fields as "-".
// Recursive on purpose: the trees it prints are small.
#include "tree_print.h"

#include <array>

#include <fmt/format.h>

#include "types/failure.h"
#include "types/number_text.h"
#include "types/value.h"

namespace vantrel::testing {
namespace {

// Indexed by `static_cast<int>` of an operator, both for Binary expressions and for Case
// comparisons. The order here must follow the operator enum exactly, and the enum may hold at most
// these 17 values.
constexpr std::array<std::string_view, 17> kOpNames = {
    "Add", "Sub", "Mul", "Div", "Mod", "IntDiv", "Pow", "Eq", "Ne",
    "Lt",  "Le",  "Gt",  "Ge",  "Concat", "And", "Or", "Xor",
};

// The value debug form `Str("...")` without its `Str(` and `)`.
std::string quote(std::string_view text) {
    // The debug form of a string Value already escapes its text; it is borrowed here so trees and
    // tokens quote strings the same way.
    const std::string debug = debug_value(Value(text));
    // Drops the four-character `Str(` prefix and the final `)`. For example, text `ab` has debug
    // form `Str("ab")` (9 characters), and substr(4, 4) leaves `"ab"`.
    return debug.substr(4, debug.size() - 5);
}

// An empty pointer stands for an omitted optional part and prints as `-`.
std::string opt(const ExprPtr& e) { return e ? print(*e) : "-"; }

// Prints expressions comma-separated in brackets; an empty list gives `[]`. Every element is
// dereferenced, so none may be null.
std::string list(const ExprList& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + print(*items[i]);
    return out + "]";
}

// Names print bare, without quotes, in the same bracketed, comma-separated form.
std::string names(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + "]";
}

// Each pair prints its upper bound first, then the lower bound or `-` when none was given; for
// example, `(10, 1)`, or `(5, -)` for an upper bound alone.
std::string bounds(const std::vector<BoundPair>& pairs) {
    std::string out = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        out += (i ? ", " : "") + fmt::format("({}, {})", print(*pairs[i].upper), opt(pairs[i].lower));
    }
    return out + "]";
}

// An absent condition prints `-`; otherwise the `until` flag chooses the `Until` or `While`
// wrapper around the printed condition.
std::string condition(const std::optional<VbaLoopCondition>& c) {
    if (!c) return "-";
    return fmt::format("{}({})", c->until ? "Until" : "While", print(*c->condition));
}

// Equals and Between are tried first. Anything else is taken as Compare through `std::get`, which
// throws `std::bad_variant_access` if the node holds any other alternative.
std::string case_test(const VbaCaseTest& test) {
    if (auto* t = std::get_if<VbaCaseTest::Equals>(&test.node)) return fmt::format("Equals({})", print(*t->value));
    if (auto* t = std::get_if<VbaCaseTest::Between>(&test.node)) {
        return fmt::format("Between({}, {})", print(*t->low), print(*t->high));
    }
    // Compare reuses the operator names of Binary, so a `Case Is > 3` style test prints as
    // `Compare(Gt, 3)`.
    const auto& t = std::get<VbaCaseTest::Compare>(test.node);
    return fmt::format("Compare({}, {})", kOpNames[static_cast<int>(t.op)], print(*t.value));
}

// Present text is quoted like a string literal; absence prints `-`.
std::string optional_text(const std::optional<std::string>& text) { return text ? quote(*text) : "-"; }

// The lambda returns a string only from its `if constexpr` branches, so each alternative of the
// With target needs a branch here.
std::string with_target(const WithTargetExpr& target) {
    return std::visit(
        [](const auto& t) -> std::string {
            using T = std::decay_t<decltype(t)>;
            // The Object alternative holds its ObjectExpr by value, so it goes to the ObjectExpr
            // overload without a dereference.
            if constexpr (std::is_same_v<T, WithTargetExpr::Object>) return "Object(" + print(t.object) + ")";
            if constexpr (std::is_same_v<T, WithTargetExpr::Cells>) {
                return fmt::format("Cells({}, {})", print(*t.row), print(*t.col));
            }
            if constexpr (std::is_same_v<T, WithTargetExpr::Variable>) return "Variable(" + t.name + ")";
            if constexpr (std::is_same_v<T, WithTargetExpr::Unmodeled>) return "Unmodeled";
        },
        target.node);
}

// A method's arguments: `name:=value` (or the object where the text is no value), "-" for one left out.
std::string arguments(const MethodArgs& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Named arguments get a `name:=` prefix; positional ones print their value alone.
        const MethodArg& arg = args[i];
        out += i ? ", " : "";
        if (!arg.name.empty()) out += arg.name + ":=";
        // A value takes precedence over an object. When both are absent, the argument was left
        // out, for example the middle one in `a, , c`, and prints `-`.
        out += arg.value ? print(*arg.value) : arg.object ? "Object(" + print(*arg.object) + ")" : "-";
    }
    return out + "]";
}

// Booleans print as lowercase `true` or `false`, unlike Bool literals, which print `True` or
// `False`.
std::string flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// Each expression alternative has its own branch, and child nodes are printed by recursive calls.
// Literals print bare, identifiers print their stored name, and strings are quoted.
std::string print(const VbaExpr& expr) {
    using E = VbaExpr;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::Int>) return std::to_string(e.value);
            // Floats use the shared debug text, so an expression such as `1.5` prints the same way
            // as its token does.
            if constexpr (std::is_same_v<T, E::Float>) return float_debug_text(e.value);
            if constexpr (std::is_same_v<T, E::Str>) return quote(e.text);
            if constexpr (std::is_same_v<T, E::Bool>) return e.value ? "True" : "False";
            if constexpr (std::is_same_v<T, E::Ident>) return e.name;
            if constexpr (std::is_same_v<T, E::Binary>) {
                // For example, a Binary Add of 1 and 2 prints as `Add(1, 2)`.
                return fmt::format("{}({}, {})", kOpNames[static_cast<int>(e.op)], print(*e.lhs), print(*e.rhs));
            }
            if constexpr (std::is_same_v<T, E::Neg>) return "Neg(" + print(*e.operand) + ")";
            if constexpr (std::is_same_v<T, E::Not>) return "Not(" + print(*e.operand) + ")";
            if constexpr (std::is_same_v<T, E::CellsRead>) {
                return fmt::format("CellsRead({}, {})", print(*e.row), print(*e.col));
            }
            if constexpr (std::is_same_v<T, E::Call>) return fmt::format("Call({}, {})", e.name, list(e.args));
            if constexpr (std::is_same_v<T, E::RangeRead>) return "RangeRead(" + quote(e.address) + ")";
            if constexpr (std::is_same_v<T, E::RangeOffsetRead>) {
                return fmt::format("RangeOffsetRead({}, {}, {})", quote(e.address), print(*e.row_offset),
                                   print(*e.col_offset));
            }
            if constexpr (std::is_same_v<T, E::CellsFind>) {
                return fmt::format("CellsFind({}, {})", print(*e.what), flag(e.want_row));
            }
            if constexpr (std::is_same_v<T, E::SheetCellsRead>) {
                return fmt::format("SheetCellsRead({}, {}, {})", print(*e.sheet), print(*e.row), print(*e.col));
            }
            if constexpr (std::is_same_v<T, E::SheetRangeRead>) {
                return fmt::format("SheetRangeRead({}, {})", print(*e.sheet), quote(e.address));
            }
            if constexpr (std::is_same_v<T, E::WorkbookSheet>) {
                return fmt::format("WorkbookSheet({}, {})", print(*e.workbook), print(*e.sheet));
            }
            if constexpr (std::is_same_v<T, E::RowsCount>) return "RowsCount";
            if constexpr (std::is_same_v<T, E::SheetsCount>) return "SheetsCount";
            if constexpr (std::is_same_v<T, E::ColumnsCount>) return "ColumnsCount";
            if constexpr (std::is_same_v<T, E::CellsEnd>) {
                // Direction and want_column are passed straight to fmt, so they print in fmt's
                // default form for their types.
                return fmt::format("CellsEnd({}, {}, {}, {})", print(*e.row), print(*e.col), e.direction,
                                   e.want_column);
            }
            if constexpr (std::is_same_v<T, E::ActiveSheet>) return "ActiveSheet";
            if constexpr (std::is_same_v<T, E::ObjectVar>) return "ObjectVar(" + e.name + ")";
            if constexpr (std::is_same_v<T, E::IsNothing>) return "IsNothing(" + e.name + ")";
            if constexpr (std::is_same_v<T, E::WithMember>) return "WithMember(" + names(e.members) + ")";
            if constexpr (std::is_same_v<T, E::Member>) return fmt::format("Member({}, {})", e.name, e.member);
            if constexpr (std::is_same_v<T, E::MemberPath>) {
                return fmt::format("MemberPath({}, {})", e.name, names(e.members));
            }
            if constexpr (std::is_same_v<T, E::IndexedMember>) {
                return fmt::format("IndexedMember({}, {}, {})", e.name, list(e.args), e.member);
            }
            if constexpr (std::is_same_v<T, E::ErrNumber>) return "ErrNumber";
            if constexpr (std::is_same_v<T, E::ErrDescription>) return "ErrDescription";
            if constexpr (std::is_same_v<T, E::ErrSource>) return "ErrSource";
            if constexpr (std::is_same_v<T, E::ErrHelpFile>) return "ErrHelpFile";
            if constexpr (std::is_same_v<T, E::ErrHelpContext>) return "ErrHelpContext";
            if constexpr (std::is_same_v<T, E::ObjectRead>) {
                return fmt::format("ObjectRead({}, {})", print(*e.object), names(e.members));
            }
            if constexpr (std::is_same_v<T, E::Subscript>) {
                return fmt::format("Subscript({}, {})", print(*e.array), list(e.args));
            }
        },
        expr.node);
}

// Object expressions print with the same scheme; Range and Sheet addresses are quoted, and
// variable names are not.
std::string print(const ObjectExpr& object) {
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, ObjectExpr::Range>) return "Range(" + quote(o.address) + ")";
            if constexpr (std::is_same_v<T, ObjectExpr::Variable>) return "Variable(" + o.name + ")";
            if constexpr (std::is_same_v<T, ObjectExpr::Union>) {
                std::string out = "Union([";
                // Union members are stored by value and printed recursively through this same
                // overload.
                for (std::size_t i = 0; i < o.items.size(); ++i) out += (i ? ", " : "") + print(o.items[i]);
                return out + "])";
            }
            if constexpr (std::is_same_v<T, ObjectExpr::Areas>) {
                return fmt::format("Areas({}, {})", print(*o.object), print(*o.index));
            }
            if constexpr (std::is_same_v<T, ObjectExpr::SpecialCellsVisible>) {
                return "SpecialCellsVisible(" + print(*o.object) + ")";
            }
            if constexpr (std::is_same_v<T, ObjectExpr::Cells>) {
                return fmt::format("Cells({}, {})", print(*o.row), print(*o.col));
            }
            if constexpr (std::is_same_v<T, ObjectExpr::Step>) {
                // Indexed by the Step enum value, so this order must match that enum.
                static constexpr const char* kSteps[] = {"Offset", "Resize", "Cells",     "Range",       "End",
                                                        "Rows",   "Columns", "EntireRow", "EntireColumn"};
                // The step name heads the node, followed by the object and two optional arguments,
                // each `-` when missing; for example, `Offset(Range("A1"), 1, -)`.
                return fmt::format("{}({}, {}, {})", kSteps[static_cast<int>(o.step)], print(*o.object), opt(o.first),
                                   opt(o.second));
            }
            if constexpr (std::is_same_v<T, ObjectExpr::ActiveCell>) return "ActiveCell";
            if constexpr (std::is_same_v<T, ObjectExpr::Selection>) return "Selection";
            if constexpr (std::is_same_v<T, ObjectExpr::WithObject>) return "WithObject";
            if constexpr (std::is_same_v<T, ObjectExpr::Sheet>) return "Sheet(" + print(*o.sheet) + ")";
            if constexpr (std::is_same_v<T, ObjectExpr::Application>) {
                // One alternative covers both roots, and its flag decides which name prints.
                return o.worksheet_function ? "WorksheetFunction" : "Application";
            }
        },
        object.node);
}

// Statements in a body are separated by `; `, unlike the `, ` used for expressions. Each entry
// wraps its statement in `.stmt`.
std::string print(const StmtList& body) {
    std::string out = "[";
    for (std::size_t i = 0; i < body.size(); ++i) out += (i ? "; " : "") + print(body[i].stmt);
    return out + "]";
}

// One branch per statement kind, each with its fields in a fixed order; nested bodies go back
// through the StmtList overload.
std::string print(const VbaStmt& stmt) {
    using S = VbaStmt;
    return std::visit(
        [](const auto& s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, S::Assign>) return fmt::format("Assign({}, {})", s.name, print(*s.value));
            if constexpr (std::is_same_v<T, S::CellsWrite>) {
                return fmt::format("CellsWrite({}, {}, {})", print(*s.row), print(*s.col), print(*s.value));
            }
            if constexpr (std::is_same_v<T, S::SetCalculation>) return "SetCalculation(" + print(*s.mode) + ")";
            if constexpr (std::is_same_v<T, S::ApplicationSet>) {
                return fmt::format("ApplicationSet({}, {})", s.property, print(*s.value));
            }
            if constexpr (std::is_same_v<T, S::RangeWrite>) {
                return fmt::format("RangeWrite({}, {}, {})", quote(s.address), print(*s.value), flag(s.formula));
            }
            if constexpr (std::is_same_v<T, S::RangeCopy>) {
                return fmt::format("RangeCopy({}, {})", quote(s.address), optional_text(s.destination));
            }
            if constexpr (std::is_same_v<T, S::ObjectCopy>) {
                return fmt::format("ObjectCopy({}, {})", s.variable, optional_text(s.destination));
            }
            if constexpr (std::is_same_v<T, S::Set>) return fmt::format("Set({}, {})", s.name, print(s.object));
            if constexpr (std::is_same_v<T, S::RangePaste>) {
                // The `special` flag only changes the printed node name; the fields are the same
                // for both forms.
                if (!s.special) return fmt::format("RangePaste({}, {})", print(s.range), arguments(s.args));
                return fmt::format("RangePasteSpecial({}, {})", print(s.range), arguments(s.args));
            }
            if constexpr (std::is_same_v<T, S::SheetProtect>) {
                return fmt::format("SheetProtect({}, {}, {})", print(*s.sheet), arguments(s.args), flag(s.protect));
            }
            if constexpr (std::is_same_v<T, S::RangeClear>) {
                return fmt::format("RangeClear({}, {})", quote(s.address), flag(s.contents_only));
            }
            if constexpr (std::is_same_v<T, S::RangeOffsetWrite>) {
                return fmt::format("RangeOffsetWrite({}, {}, {}, {})", quote(s.address), print(*s.row_offset),
                                   print(*s.col_offset), print(*s.value));
            }
            if constexpr (std::is_same_v<T, S::RangeDelete>) {
                return fmt::format("RangeDelete({}, {})", print(s.range), arguments(s.args));
            }
            if constexpr (std::is_same_v<T, S::RangeInsert>) {
                return fmt::format("RangeInsert({}, {})", print(s.range), arguments(s.args));
            }
            if constexpr (std::is_same_v<T, S::RowsColumnsDelete>) {
                return fmt::format("RowsColumnsDelete({}, {})", print(*s.index), flag(s.columns));
            }
            if constexpr (std::is_same_v<T, S::RowsColumnsInsert>) {
                return fmt::format("RowsColumnsInsert({}, {}, {})", print(*s.index), flag(s.columns), arguments(s.args));
            }
            if constexpr (std::is_same_v<T, S::RangeSort>) {
                return fmt::format("RangeSort({}, {})", print(s.range), arguments(s.args));
            }
            if constexpr (std::is_same_v<T, S::RangeAutoFilter>) {
                return fmt::format("RangeAutoFilter({}, {})", print(s.range), arguments(s.args));
            }
            if constexpr (std::is_same_v<T, S::SheetCellsWrite>) {
                return fmt::format("SheetCellsWrite({}, {}, {}, {})", print(*s.sheet), print(*s.row), print(*s.col),
                                   print(*s.value));
            }
            if constexpr (std::is_same_v<T, S::SheetRangeWrite>) {
                return fmt::format("SheetRangeWrite({}, {}, {}, {})", print(*s.sheet), quote(s.address),
                                   print(*s.value), flag(s.formula));
            }
            if constexpr (std::is_same_v<T, S::WithSheet>) {
                return fmt::format("WithSheet({}, {})", quote(s.sheet), print(s.body));
            }
            if constexpr (std::is_same_v<T, S::WorksheetsAdd>) {
                // Each present part is appended with a leading space. The final `substr(1)` drops
                // the first space, and with no parts the node prints bare. For example, variable
                // `ws` plus name `"x"` gives `WorksheetsAdd(Set ws Name "x")`.
                std::string parts;
                if (!s.variable.empty()) parts += " Set " + s.variable;
                if (s.before) parts += " Before " + print(*s.before);
                if (s.after) parts += " After " + print(*s.after);
                if (s.name) parts += " Name " + print(*s.name);
                return parts.empty() ? "WorksheetsAdd" : "WorksheetsAdd(" + parts.substr(1) + ")";
            }
            if constexpr (std::is_same_v<T, S::SheetDelete>) return "SheetDelete(" + print(*s.sheet) + ")";
            if constexpr (std::is_same_v<T, S::SheetActivate>) return "SheetActivate(" + print(*s.sheet) + ")";
            if constexpr (std::is_same_v<T, S::For>) {
                return fmt::format("For({}, {}, {}, {}, {})", s.variable, print(*s.start), print(*s.end), opt(s.step),
                                   print(s.body));
            }
            if constexpr (std::is_same_v<T, S::ForEach>) {
                // The collection is picked in order: the sheets flag, then an object, then a
                // quoted address.
                const std::string over = s.sheets ? "Sheets" : s.object ? print(*s.object) : quote(s.address);
                return fmt::format("ForEach({}, {}, {})", s.variable, over, print(s.body));
            }
            if constexpr (std::is_same_v<T, S::If>) {
                return fmt::format("If({}, {}, {})", print(*s.condition), print(s.then_body), print(s.else_body));
            }
            if constexpr (std::is_same_v<T, S::DoLoop>) {
                return fmt::format("DoLoop({}, {}, {})", condition(s.pre), condition(s.post), print(s.body));
            }
            if constexpr (std::is_same_v<T, S::SelectCase>) {
                // The arms text opens its bracket here, and the format string below supplies the
                // closing `]`. The result reads `SelectCase(sel, [Arm([tests], body), ...],
                // else)`.
                std::string arms = "[";
                for (std::size_t i = 0; i < s.arms.size(); ++i) {
                    std::string tests;
                    for (std::size_t j = 0; j < s.arms[i].tests.size(); ++j) {
                        tests += (j ? ", " : "") + case_test(s.arms[i].tests[j]);
                    }
                    arms += (i ? ", " : "") + fmt::format("Arm([{}], {})", tests, print(s.arms[i].body));
                }
                return fmt::format("SelectCase({}, {}], {})", print(*s.selector), arms, print(s.else_body));
            }
            if constexpr (std::is_same_v<T, S::ExitFor>) return "ExitFor";
            if constexpr (std::is_same_v<T, S::ExitDo>) return "ExitDo";
            if constexpr (std::is_same_v<T, S::ExitSub>) return "ExitSub";
            if constexpr (std::is_same_v<T, S::ExitFunction>) return "ExitFunction";
            if constexpr (std::is_same_v<T, S::OnError>) return "OnError(" + flag(s.resume_next) + ")";
            if constexpr (std::is_same_v<T, S::OnErrorGoTo>) return "OnErrorGoTo(" + s.label + ")";
            // The `ends_handler` flag only adds a marker to the name.
            if constexpr (std::is_same_v<T, S::ErrClear>) return s.ends_handler ? "ErrClear(ends handler)" : "ErrClear";
            if constexpr (std::is_same_v<T, S::ErrRaise>) {
                return fmt::format("ErrRaise({}, {}, {}, {}, {})", print(*s.number), opt(s.source), opt(s.description),
                                   opt(s.help_file), opt(s.help_context));
            }
            if constexpr (std::is_same_v<T, S::Label>) return "Label(" + s.name + ")";
            if constexpr (std::is_same_v<T, S::GoTo>) return "GoTo(" + s.label + ")";
            if constexpr (std::is_same_v<T, S::Resume>) return "Resume(" + flag(s.next) + ")";
            if constexpr (std::is_same_v<T, S::CallProcedure>) {
                return fmt::format("CallProcedure({}, {})", s.name, list(s.args));
            }
            if constexpr (std::is_same_v<T, S::Nop>) return "Nop";
            if constexpr (std::is_same_v<T, S::Dim>) return "Dim(" + s.name + ")";
            if constexpr (std::is_same_v<T, S::DimArray>) return fmt::format("DimArray({}, {})", s.name, bounds(s.bounds));
            if constexpr (std::is_same_v<T, S::ReDim>) {
                return fmt::format("ReDim({}, {}, {})", s.name, bounds(s.bounds), flag(s.preserve));
            }
            if constexpr (std::is_same_v<T, S::ArrayAssign>) {
                return fmt::format("ArrayAssign({}, {}, {})", s.name, list(s.indices), print(*s.value));
            }
            if constexpr (std::is_same_v<T, S::Erase>) return "Erase(" + s.name + ")";
            if constexpr (std::is_same_v<T, S::WithObject>) {
                return fmt::format("WithObject({}, {})", with_target(s.target), print(s.body));
            }
            if constexpr (std::is_same_v<T, S::MsgBox>) return "MsgBox(" + print(*s.prompt) + ")";
            if constexpr (std::is_same_v<T, S::MemberAssign>) {
                return fmt::format("MemberAssign({}, {}, {})", s.name, s.member, print(*s.value));
            }
            if constexpr (std::is_same_v<T, S::DimUserType>) return fmt::format("DimUserType({}, {})", s.name, s.type_name);
            if constexpr (std::is_same_v<T, S::DimUserTypeArray>) {
                return fmt::format("DimUserTypeArray({}, {}, {})", s.name, list(s.bounds), s.type_name);
            }
            if constexpr (std::is_same_v<T, S::DimList>) {
                std::string out = "DimList([";
                // Each declaration in the list is itself a statement and prints through this
                // overload, separated by `; `.
                for (std::size_t i = 0; i < s.declarations.size(); ++i) {
                    out += (i ? "; " : "") + print(s.declarations[i]);
                }
                return out + "])";
            }
            if constexpr (std::is_same_v<T, S::MemberPathAssign>) {
                return fmt::format("MemberPathAssign({}, {}, {})", s.name, names(s.members), print(*s.value));
            }
            if constexpr (std::is_same_v<T, S::IndexedMemberAssign>) {
                return fmt::format("IndexedMemberAssign({}, {}, {}, {})", s.name, list(s.indices), s.member,
                                   print(*s.value));
            }
            if constexpr (std::is_same_v<T, S::Notice>) {
                return (s.harmless ? "HarmlessNotice(" : "Notice(") + quote(s.text) + ")";
            }
            if constexpr (std::is_same_v<T, S::ObjectAction>) {
                // Arguments appear as a trailing field only when there are some, so argument-less
                // actions keep the shorter form.
                const std::string args = s.args.empty() ? std::string() : ", " + arguments(s.args);
                // A destination adds a fourth field between the value and the arguments.
                if (s.destination) {
                    return fmt::format("ObjectAction({}, {}, {}, {}{})", print(s.object), names(s.members), opt(s.value),
                                       print(*s.destination), args);
                }
                return fmt::format("ObjectAction({}, {}, {}{})", print(s.object), names(s.members), opt(s.value), args);
            }
            if constexpr (std::is_same_v<T, S::End>) return "End";
            if constexpr (std::is_same_v<T, S::Calculate>) return fmt::format("Calculate({})", opt(s.sheet));
            if constexpr (std::is_same_v<T, S::Static>) {
                std::string out = "Static([";
                for (std::size_t i = 0; i < s.declarations.size(); ++i) {
                    out += (i ? "; " : "") + print(s.declarations[i]);
                }
                return out + "])";
            }
        },
        stmt.node);
}

// Wraps the statements in a `Sub t()` … `End Sub` module, parses it and moves out the first sub's
// body. Parse failures propagate, and `at(0)` throws if no sub was produced.
StmtList parse_body(std::string_view statements) {
    VbaModule module = parse_vba_module(fmt::format("Sub t()\n{}\nEnd Sub\n", statements));
    return std::move(module.subs.at(0).body);
}

std::string body_of(std::string_view statements) { return print(parse_body(statements)); }

// Parses the expression as the right side of `x = …` and prints only that value.
std::string expr_of(std::string_view expression) {
    const StmtList body = parse_body(fmt::format("x = {}", expression));
    // When the text does not parse to exactly one Assign, the whole body is returned in angle
    // brackets so the test output shows what was parsed instead.
    if (body.size() != 1) return "<" + print(body) + ">";
    const auto* assign = body[0].stmt.as<VbaStmt::Assign>();
    return assign ? print(*assign->value) : "<" + print(body) + ">";
}

// Returns the message of a Failure thrown by the parser, or an empty string when the module
// parses; other exception types are not caught.
std::string module_error(std::string_view source) {
    try {
        parse_vba_module(source);
    } catch (const Failure& failure) {
        return failure.message;
    }
    return "";
}

// Uses the same `Sub t()` wrapper as `parse_body`, so errors are reported for statements in a sub
// body.
std::string body_error(std::string_view statements) {
    return module_error(fmt::format("Sub t()\n{}\nEnd Sub\n", statements));
}

}  // namespace vantrel::testing
