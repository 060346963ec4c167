// Control flow: If, Select Case, For, For Each over a range, Do and While loops and With blocks.
// Bodies run through the guarded run and stop as soon as an Exit or a GoTo is on its way out; the
// loops consume their own Exit and leave every other signal to the enclosing constructs.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "types/failure.h"
#include "vm/cell_window.h"
#include "vm/vba_interp.h"
#include "vm/vba_ops.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

bool eval_condition(VbaRun& run, const VbaExpr& expr) { return vba_is_truthy(eval_vba_expr(run, expr)); }

bool eval_do_loop_condition(VbaRun& run, const std::optional<VbaLoopCondition>& condition) {
    if (!condition || !condition->condition) return true;
    return eval_condition(run, *condition->condition) != condition->until;
}

bool case_test_matches(VbaRun& run, const Value& selector, const VbaCaseTest& test) {
    const bool text = run.text_compare;
    if (const auto* equals = std::get_if<VbaCaseTest::Equals>(&test.node)) {
        return vba_values_equal(selector, eval_vba_expr(run, *equals->value), text);
    }
    if (const auto* between = std::get_if<VbaCaseTest::Between>(&test.node)) {
        const Value low = eval_vba_expr(run, *between->low);
        const Value high = eval_vba_expr(run, *between->high);
        return vba_compare_values(selector, low, text) >= 0 && vba_compare_values(selector, high, text) <= 0;
    }
    const auto& compare = std::get<VbaCaseTest::Compare>(test.node);
    const Value value = eval_vba_expr(run, *compare.value);
    switch (compare.op) {
        case VbaBinaryOp::Eq: return vba_values_equal(selector, value, text);
        case VbaBinaryOp::Ne: return !vba_values_equal(selector, value, text);
        case VbaBinaryOp::Lt: return vba_compare_values(selector, value, text) < 0;
        case VbaBinaryOp::Le: return vba_compare_values(selector, value, text) <= 0;
        case VbaBinaryOp::Gt: return vba_compare_values(selector, value, text) > 0;
        default: return vba_compare_values(selector, value, text) >= 0;
    }
}

// The body of the first arm with a matching test, or the Case Else body.
[[gnu::noinline]] const StmtList& select_arm(VbaRun& run, const VbaStmt::SelectCase& stmt) {
    const Value selector = eval_vba_expr(run, *stmt.selector);
    for (const VbaCaseArm& arm : stmt.arms) {
        for (const VbaCaseTest& test : arm.tests) {
            if (case_test_matches(run, selector, test)) return arm.body;
        }
    }
    return stmt.else_body;
}

// After one pass over a loop body: true when the loop must stop. The loop's own Exit is consumed.
bool loop_ends(Vm& vm, ExitSignal own) {
    if (vm.exit_signal == own) {
        vm.exit_signal = ExitSignal::None;
        return true;
    }
    return vba_unwinding(vm);
}

bool for_continues(double value, double end, double step) {
    return (step > 0 && value <= end) || (step < 0 && value >= end);
}

// The counter as a whole number where it is one; a whole counter already there is overwritten in place.
[[gnu::noinline]] void set_counter(Vm& vm, VbaVariables::Slot counter, double value) {
    if (vm.variables.declared(counter) != VbaType::Variant) return store_vba_variable(vm, counter, vba_number_result(value));
    Value* current = vm.variables.get(counter);
    std::int64_t* whole = current != nullptr ? std::get_if<std::int64_t>(current) : nullptr;
    if (whole != nullptr && value == std::trunc(value) && std::fabs(value) < 9223372036854775808.0) {
        *whole = static_cast<std::int64_t>(value);
        return;
    }
    vm.variables.set(counter, vba_number_result(value));
}


// The loop variable holds the cell as an object, whose value is read wherever the variable is: the body's
// writes to it and to later cells are seen.
[[gnu::noinline]] void enter_cell(Vm& vm, const std::string& sheet, const std::string& name, VbaVariables::Slot slot,
                                  const CellPos& pos) {
    vm.variables.take(slot);
    vm.object_variables[name].hold_range(vm.tracked_ranges, RangeRef{sheet, {CellRect{pos.row, pos.col, pos.row, pos.col}}});
}

// The n-th cell (from 0) of the range as it stands, area by area, each row by row; none past the last.
std::optional<CellPos> nth_cell(const RangeRef& range, std::uint64_t n) {
    for (const CellRect& area : range.areas) {
        if (area.first_row > area.last_row || area.first_col > area.last_col) continue;
        const std::uint64_t width = std::uint64_t{area.last_col} - area.first_col + 1;
        const std::uint64_t count = width * (std::uint64_t{area.last_row} - area.first_row + 1);
        if (n < count) {
            return CellPos{static_cast<std::uint32_t>(area.first_row + n / width), static_cast<std::uint32_t>(area.first_col + n % width)};
        }
        n -= count;
    }
    return std::nullopt;
}

// The range a For Each goes through: the literal address on the active sheet, or the range object.
[[gnu::noinline]] RangeRef for_each_range(VbaRun& run, const VbaStmt::ForEach& stmt) {
    if (!stmt.object) return resolve_range_text(run.vm, stmt.address);
    if (const auto* variable = std::get_if<ObjectExpr::Variable>(&stmt.object->node);
        variable != nullptr && !run.vm.object_variables.contains(variable->name)) {
        fail("For Each over an array, Split(...) or a collection is not supported: loop with For i = LBound(a) To "
             "UBound(a)");
    }
    ObjectRef object = eval_range_object(run, *stmt.object);
    return expect_range_object(object, "For Each");
}

[[gnu::noinline, noreturn]] void fail_for(std::string_view message) { fail(std::string(message)); }

// Where the sheet order holds the key, or none.
std::optional<std::size_t> sheet_position(const Vm& vm, std::string_view key) {
    const auto found = std::find(vm.sheet_order.begin(), vm.sheet_order.end(), key);
    if (found == vm.sheet_order.end()) return std::nullopt;
    return static_cast<std::size_t>(found - vm.sheet_order.begin());
}

// A For Each that runs to its end leaves its variable Nothing, as VBA's enumeration does, so that a use
// after the loop fails rather than act on the last item; Exit For keeps the item at hand.
void let_go_of_last(Vm& vm, const std::string& variable) { vm.object_variables.insert_or_assign(variable, HeldObject()); }

// `For Each ws In Worksheets`: the sheets in workbook order, the variable holding each as an object. The
// next sheet is the one after the sheet just visited, wherever the body's renames, additions and deletions
// left it; after a deletion of that sheet, the one that took its place.
[[gnu::noinline]] void for_each_sheet(VbaRun& run, const VbaStmt::ForEach& stmt) {
    Vm& vm = run.vm;
    const VbaVariables::Slot variable = run.slot(stmt.variable);
    for (std::size_t at = 0; at < vm.sheet_order.size();) {
        run.tick();
        const std::string key = vm.sheet_order[at];
        vm.variables.take(variable);
        const HeldObject sheet(vm.tracked_ranges, ObjectRef{ObjectRef::Worksheet{key}});
        vm.object_variables.insert_or_assign(stmt.variable, sheet);
        run_vba_block(run, stmt.body);
        if (loop_ends(vm, ExitSignal::ExitFor)) return;
        std::optional<std::size_t> visited = sheet_position(vm, key);
        // Renamed, the record followed it; deleted, the one that took its place comes next.
        if (!visited && !sheet.is_gone()) visited = sheet_position(vm, *sheet.sheet());
        at = visited ? *visited + 1 : at;
    }
    let_go_of_last(vm, stmt.variable);
}

// Pops the With target that was pushed just before it, on every path out of the block.
class WithScope {
public:
    explicit WithScope(Vm& vm) : vm_(vm) {}
    ~WithScope() { vm_.with_stack.pop_back(); }
    WithScope(const WithScope&) = delete;
    WithScope& operator=(const WithScope&) = delete;

private:
    Vm& vm_;
};

// The sheet the block names, which must exist (run-time error 9 otherwise).
[[gnu::noinline]] std::string enter_sheet(Vm& vm, const std::string& name) {
    std::string key = sheet_key(name);
    if (!vm.sheets.contains(key)) fail("Subscript out of range");
    vm.with_stack.push_back(WithTarget{HeldObject(vm.tracked_ranges, ObjectRef{ObjectRef::Worksheet{key}})});
    return key;
}

[[gnu::noinline]] void push_with_target(VbaRun& run, const WithTargetExpr& target) {
    WithTarget resolved = resolve_with_target(run, target);
    run.vm.with_stack.push_back(std::move(resolved));
}

// The counter as the body left it plus the step, stored back and returned: VBA steps the variable
// itself, so an assignment to it inside the loop changes the passes that follow.
[[gnu::noinline]] double step_counter(Vm& vm, VbaVariables::Slot counter, double step) {
    Value* current = vm.variables.get(counter);
    double value = 0.0;
    std::int64_t* whole = current != nullptr ? std::get_if<std::int64_t>(current) : nullptr;
    if (whole != nullptr) {
        value = static_cast<double>(*whole);
    } else if (current != nullptr) {
        value = vba_value_to_f64(*current);
    }
    const double next = value + step;
    // A step lost in the counter's rounding would repeat the same value forever; a counter past the
    // largest Double overflows, as every other arithmetic does.
    if (next == value) fail_for("For loop: step does not change the counter");
    if (!std::isfinite(next)) fail_for("Overflow");
    if (whole != nullptr && vm.variables.declared(counter) == VbaType::Variant && next == std::trunc(next) &&
        std::fabs(next) < 9223372036854775808.0) {
        *whole = static_cast<std::int64_t>(next);
    } else {
        set_counter(vm, counter, next);
    }
    return next;
}

}  // namespace

void exec_if(VbaRun& run, const VbaStmt::If& stmt) {
    run_vba_block(run, eval_vba_if_condition(run, *stmt.condition) ? stmt.then_body : stmt.else_body);
}

void exec_select_case(VbaRun& run, const VbaStmt::SelectCase& stmt) { run_vba_block(run, select_arm(run, stmt)); }

void exec_for(VbaRun& run, const VbaStmt::For& stmt) {
    Vm& vm = run.vm;
    // Bounds and step are read once; each pass adds the step to the counter as the body left it.
    const double start = eval_vba_number(run, *stmt.start);
    const double end = eval_vba_number(run, *stmt.end);
    const double step = stmt.step ? eval_vba_number(run, *stmt.step) : 1.0;
    if (step == 0.0) fail_for("For loop: step cannot be zero");
    const VbaVariables::Slot counter = run.slot(stmt.variable);
    // A loop that ends by its test leaves the counter at the first value past the end (the start
    // when no pass ran); Exit For and failures leave it where it was.
    set_counter(vm, counter, start);
    for (double value = start; for_continues(value, end, step);) {
        run.tick();
        run_vba_block(run, stmt.body);
        if (loop_ends(vm, ExitSignal::ExitFor)) return;
        value = step_counter(vm, counter, step);
    }
}

// Cells go area by area, each row by row, as VBA's enumeration does: the n-th cell of the range as it stands
// when the loop comes to it, so rows the body inserts or deletes move the cells still to come, as in Excel
// (deleting the row of the cell at hand skips the cell that moves into its place).
void exec_for_each(VbaRun& run, const VbaStmt::ForEach& stmt) {
    if (stmt.sheets) return for_each_sheet(run, stmt);
    Vm& vm = run.vm;
    const TrackedRangePtr range = vm.tracked_ranges.track(for_each_range(run, stmt));
    const VbaVariables::Slot variable = run.slot(stmt.variable);
    for (std::uint64_t n = 0;; ++n) {
        if (range->gone != TrackedRange::Gone::No) fail("Object required");
        const std::optional<CellPos> cell = nth_cell(range->range, n);
        if (!cell) return let_go_of_last(vm, stmt.variable);
        run.tick();
        enter_cell(vm, range->range.sheet, stmt.variable, variable, *cell);
        run_vba_block(run, stmt.body);
        if (loop_ends(vm, ExitSignal::ExitFor)) return;
    }
}

void exec_do_loop(VbaRun& run, const VbaStmt::DoLoop& stmt) {
    Vm& vm = run.vm;
    while (eval_do_loop_condition(run, stmt.pre)) {
        run.tick();
        run_vba_block(run, stmt.body);
        if (loop_ends(vm, ExitSignal::ExitDo)) return;
        if (!eval_do_loop_condition(run, stmt.post)) return;
    }
}

// The block leaves the active sheet alone: in a standard module an unqualified Range or Cells inside it
// is the active sheet's, and only the dotted .Range and .Cells are the named sheet's.
void exec_with_sheet(VbaRun& run, const VbaStmt::WithSheet& stmt) {
    Vm& vm = run.vm;
    enter_sheet(vm, stmt.sheet);
    WithScope scope(vm);
    run_vba_block(run, stmt.body);
}

void exec_with_object(VbaRun& run, const VbaStmt::WithObject& stmt) {
    push_with_target(run, stmt.target);
    WithScope scope(run.vm);
    run_vba_block(run, stmt.body);
}

}  // namespace vantrel
