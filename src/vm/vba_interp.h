// The VBA interpreter's internal interface, shared by its translation units (run driver, calls,
// statements, evaluator, errors, objects, ranges); nothing outside src/vm includes it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/module.h"
#include "parser/vba_constants.h"
#include "types/hash_map.h"
#include "vm/state.h"
#include "vm/vba_run.h"

namespace vantrel {

// Calls nest at most this deep ("Out of stack space", Err 28). The stack guard below also ends a run
// whose nesting of calls, blocks and expressions together would leave too little C++ stack.
inline constexpr std::size_t kMaxVbaCallDepth = 1000;
// Values nest (records in records, arrays in elements, cell arrays read back as arrays) at most this
// deep ("Out of stack space"): copying, freeing and converting a value recurse once per level.
inline constexpr std::size_t kMaxVbaValueDepth = 1000;

class ActiveSheetSwitch;

// One run of the interpreter over a Vm: the state it works on and what lives only while it runs.
class VbaRun {
public:
    explicit VbaRun(Vm& state, VbaInterruptCheck interrupt_check = nullptr);

    Vm& vm;

    // Counts loop turns and statements of procedure bodies (every jump back passes one of the two);
    // every kInterruptInterval of them the interrupt check runs.
    void tick() {
        if (--until_interrupt_check_ == 0) [[unlikely]] check_interrupt();
    }

    // Fails "Out of stack space" when the C++ stack is nearly spent; every recursive walk calls it.
    void check_stack() const {
        if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stack_.limit) stack_exhausted();
    }
    // Fails "Out of stack space" unless this much stack is left below the caller: for work done
    // outside the interpreter whose depth is known beforehand (evaluating a formula).
    void check_stack_room(std::size_t bytes) const;

    // The variable slot of a name owned by a tree of the running module (an identifier, a parameter,
    // a procedure name). Cached by the name's address, which is stable while the run lasts; never pass
    // a temporary string.
    VbaVariables::Slot slot(const std::string& tree_name) {
        SlotCacheEntry& entry = slot_cache_[(reinterpret_cast<std::uintptr_t>(&tree_name) >> 4) % kSlotCacheSize];
        if (entry.name != &tree_name) entry = {&tree_name, vm.variables.slot(tree_name)};
        return entry.slot;
    }

    // A name a procedure introduces for itself: bound afresh for each call and restored afterwards.
    struct Local {
        VbaVariables::Slot slot;
        std::string name;
    };
    // The procedure's local names: what its body introduces, less its parameters, its own name and
    // the module-level variables. Worked out once per procedure and run.
    const std::vector<Local>& locals_of(const VbaProcedure& procedure);
    // Names declared at module level by the running module.
    HashSet<std::string> module_variables;
    // The running module's Enum names: a variable declared As one of them is a Long.
    HashSet<std::string> enum_types;
    // `Option Compare Text`: =, <, Select Case, InStr, Replace, Split and StrComp ignore letter case.
    bool text_compare = false;

    // A Static variable of a procedure: its value and type while the procedure is not running.
    struct StaticVariable {
        VbaVariables::Slot slot;
        std::string name;
        std::optional<Value> value;  // none until the procedure first leaves
        VbaType declared = VbaType::Variant;
        const VbaUserType* user_type = nullptr;
        bool initialised = false;  // its Static statement has run once
    };
    struct ProcedureStatics {
        std::vector<StaticVariable> variables;
        std::uint32_t running = 0;  // calls of the procedure under way: recursive calls share the values
        StaticVariable* find(std::string_view name) {
            for (StaticVariable& variable : variables) {
                if (variable.name == name) return &variable;
            }
            return nullptr;
        }
    };
    // The procedure's Static variables (every local of a `Static Sub`), kept for the rest of the run.
    // The reference stays valid for the run.
    ProcedureStatics& statics_of(const VbaProcedure& procedure);
    // The procedure whose statements run now; none before the first call.
    const VbaProcedure* current_procedure = nullptr;

    // A sheet was deleted: no switch that is running may make it active again, even if a sheet of the
    // same name appears meanwhile.
    void forget_active_sheet(std::string_view key);
    // A statement made this sheet the active one (Worksheets.Add, Activate): it stays active when the running
    // switches end, as no With block ever changed the active sheet in VBA itself.
    void make_active_sheet(const std::string& key);
    // A sheet was renamed: the running switches bring it back under its new key.
    void rename_active_sheet_key(std::string_view old_key, const std::string& new_key);

private:
    friend class ActiveSheetSwitch;
    std::vector<ActiveSheetSwitch*> switches_;  // the running ones, innermost last

    [[noreturn]] static void stack_exhausted();
    [[gnu::cold, gnu::noinline]] void check_interrupt();

    static constexpr std::uint32_t kInterruptInterval = 4096;
    VbaInterruptCheck interrupt_check_;
    std::uint32_t until_interrupt_check_ = kInterruptInterval;

    struct StackBudget {
        std::uintptr_t low;    // the lowest address this run may use
        std::uintptr_t limit;  // frames below this end the run: low plus a reserve
    };
    static StackBudget stack_budget();

    struct SlotCacheEntry {
        const std::string* name = nullptr;
        VbaVariables::Slot slot = 0;
    };
    static constexpr std::size_t kSlotCacheSize = 512;
    StackBudget stack_;
    std::array<SlotCacheEntry, kSlotCacheSize> slot_cache_{};
    HashMap<const VbaProcedure*, std::vector<Local>> locals_;
    HashMap<const VbaProcedure*, std::unique_ptr<ProcedureStatics>> statics_;
    // The names a procedure introduces (less its parameters and own name) and those of them it keeps
    // Static.
    void procedure_names(const VbaProcedure& procedure, std::vector<std::string>& locals,
                         std::vector<std::string>& statics) const;
};

// Thrown by the End statement: unwinds every call without any On Error handler taking it, and the
// run ends as if its Sub had returned.
struct VbaEndRun {};

// Makes an existing sheet the active one for a while; the sheet active before comes back on every
// path, unless it was deleted meanwhile: then the active sheet the deletion left stands. Both changes
// mark the Range.End index stale.
class ActiveSheetSwitch {
public:
    ActiveSheetSwitch(VbaRun& run, std::string key);
    ~ActiveSheetSwitch();
    ActiveSheetSwitch(const ActiveSheetSwitch&) = delete;
    ActiveSheetSwitch& operator=(const ActiveSheetSwitch&) = delete;

private:
    friend class VbaRun;
    VbaRun& run_;
    std::optional<std::string> saved_;  // none once that sheet was deleted
};

// ---- vba_eval.cc
Value eval_vba_expr(VbaRun& run, const VbaExpr& expr);
// The arguments evaluated left to right.
std::vector<Value> eval_vba_args(VbaRun& run, const ExprList& args);
double eval_vba_number(VbaRun& run, const VbaExpr& expr);
// A name that means a value of its own when no variable has it (vbCrLf, xlUp, Now, ...).
bool is_vba_named_constant(std::string_view name);
// A name that is never a variable: a named constant, a function VBA calls without arguments (Rnd,
// Timer, ...), or any vb... or xl... name (a constant of VBA or Excel, known here or not).
bool is_vba_reserved_name(std::string_view name);
// A name that stands for one of the application's objects where a variable could (ThisWorkbook, Err, ...).
bool is_vba_object_name(std::string_view name);

// ---- vba_builtins.cc
Value call_vba_builtin(VbaRun& run, const std::string& name, const ExprList& args);

// The argument counts a built-in accepts (max SIZE_MAX when unlimited); none for a name that is no
// built-in. "wsf_" names are looked up among the WorksheetFunction functions.
struct VbaArity {
    std::size_t min;
    std::size_t max;
};
std::optional<VbaArity> vba_builtin_arity(std::string_view name);
// The failure of calling a name that is no built-in: "Unknown VBA function: '{}'", or for a "wsf_"
// name "WorksheetFunction.{} is not implemented".
std::string unknown_vba_builtin_message(std::string_view name);
// The failure of calling the built-in without arguments, against a state object of its own: for most
// built-ins the message of their own argument count. None when such a call succeeds.
std::optional<std::string> vba_builtin_probe_error(std::string_view name);

// ---- vba_worksheet_functions.cc: the members of WorksheetFunction, by their call names ("wsf_sum", or
// "with.sum" inside a With block over the object).
// The member's argument counts; none for a name that is no member.
std::optional<VbaArity> worksheet_member_arity(std::string_view call);
// The failure of calling the member with too few arguments; none when it takes none.
std::optional<std::string> worksheet_member_probe_error(std::string_view call);
// The member run by the worksheet function of its name over the macro's ranges as references; an error
// value answer is run-time error 1004 "Unable to get the {} property of the WorksheetFunction class".
Value call_worksheet_member(VbaRun& run, std::string_view call, const ExprList& args);

// ---- vba_calls.cc
void call_vba_sub(VbaRun& run, const VbaProcedure& procedure, std::vector<Value> args);
Value call_vba_function(VbaRun& run, const VbaProcedure& procedure, std::vector<Value> args);
// A Function called inside an expression, its arguments passed by reference where they may be.
Value call_vba_function_expr(VbaRun& run, const VbaProcedure& function, const VbaExpr::Call& call);
void exec_call_statement(VbaRun& run, const VbaStmt::CallProcedure& call);
// Resume and Resume Next: checked against the handler that runs, then left for the handler's loop.
void exec_resume(Vm& vm, bool next);
// Runs the innermost frame's On Error GoTo handler, which has just taken a failure, from its label.
// True when Resume asks for the failed statement again; false when Resume Next goes on after it, or
// when the handler ended the procedure (an exit signal then unwinds the running blocks).
bool run_vba_error_handler(VbaRun& run);

// ---- vba_exec.cc
void exec_vba_statement(VbaRun& run, const VbaStmt& stmt);
// Runs the statements in order through the guarded run until one fails or the block is unwinding.
void run_vba_block(VbaRun& run, const StmtList& body);
// An Exit or a GoTo is on its way out of the running blocks.
// A Resume travels as a GoTo with an empty label (no label is empty), so this test stays two loads.
inline bool vba_unwinding(const Vm& vm) { return vm.exit_signal != ExitSignal::None || vm.pending_goto; }
// Records a notice text the first time the run passes it.
void note_vba_notice(Vm& vm, std::string_view text);

// ---- vba_errors.cc
void exec_vba_statement_guarded(VbaRun& run, const SpannedVbaStmt& stmt);
// The truth of an If or ElseIf condition, evaluated under On Error as a statement runs: after a failure
// that Resume Next (in either form) goes on from, true, since the statement after the condition is the
// first of its branch, as in VBA.
bool eval_vba_if_condition(VbaRun& run, const VbaExpr& condition);
void set_err_from_error(Vm& vm, std::string_view failure);
void set_frame_on_error(Vm& vm, OnErrorMode mode);
std::string_view vba_error_text(std::int64_t number);
std::int64_t vba_error_number(std::string_view failure);
void exec_err_raise(VbaRun& run, const VbaStmt::ErrRaise& raise);
void exec_err_clear(Vm& vm);
// On Error GoTo -1: Err cleared and the running handler ended, so that On Error traps failures again.
void exec_on_error_reset(Vm& vm);

// ---- vba_in_place.cc
// True when evaluating the expression can run no procedure of the module, so that no variable changes
// while it is evaluated: built-ins and array reads run none, a call of a module Function does (its name
// alone too).
bool vba_expr_runs_no_procedure(VbaRun& run, const VbaExpr& expr);
// `s = s & a & ...` on a variable holding a text, when the operands on the right run no procedure of
// the module: appends to the stored text in place and gives true; false leaves everything to the
// plain assignment.
bool append_text_in_place(VbaRun& run, const VbaStmt::Assign& stmt);

// ---- vba_vars.cc
void exec_assign(VbaRun& run, const VbaStmt::Assign& stmt);
// Stores a value in a variable, converted to the variable's declared type.
void store_vba_variable(Vm& vm, VbaVariables::Slot slot, Value value);
// Stores a value in an element of an array variable (converted to the variable's declared type);
// "'{}' is not an array" or "Subscript out of range" when there is no such element.
void store_vba_element(Vm& vm, VbaVariables::Slot slot, std::string_view name, std::span<const std::int64_t> subscripts,
                       Value value);
// Stores a value at a path of fields of a variable, converted to the field's declared type (turning
// non-records on the way into records, as assign_nested_element does); nothing when the variable is
// absent.
void store_vba_field(Vm& vm, VbaVariables::Slot slot, std::span<const std::string> fields, Value value);
void exec_dim(VbaRun& run, const VbaStmt& stmt);  // Dim, DimArray, DimUserType, DimUserTypeArray, DimList
void exec_redim(VbaRun& run, const VbaStmt::ReDim& stmt);
void exec_erase(VbaRun& run, const VbaStmt::Erase& stmt);
void exec_array_assign(VbaRun& run, const VbaStmt::ArrayAssign& stmt);
void exec_member_assign(VbaRun& run, const VbaStmt::MemberAssign& stmt);
void exec_member_path_assign(VbaRun& run, const VbaStmt::MemberPathAssign& stmt);
void exec_indexed_member_assign(VbaRun& run, const VbaStmt::IndexedMemberAssign& stmt);
void exec_set(VbaRun& run, const VbaStmt::Set& stmt);
void exec_static(VbaRun& run, const VbaStmt::Static& stmt);
// The module's variables, constants and Enum members, set up afresh before the macro starts.
void declare_module_state(VbaRun& run, const VbaModule& module);
// The declared type of a user Type's field, Variant when the field is untyped or a Type itself.
VbaType vba_field_type(const VbaUserType* type, std::string_view field);
// The user Type of a field that holds a record of a Type, or none.
const VbaUserType* vba_field_user_type(const Vm& vm, const VbaUserType* type, std::string_view field);
// Fails "Out of stack space" when the value, placed `levels` levels down inside another value, would
// nest deeper than kMaxVbaValueDepth. Every statement and read that puts a value inside another calls
// it before changing anything.
void check_vba_value_nesting(const Value& value, std::size_t levels);
// Stores value at the path of fields inside slot, turning non-records on the way into records.
void assign_nested_element(Value& slot, std::span<const std::string> path, Value value);
VbaArray vba_redim_preserve(const VbaArray& old, std::vector<ArrayBound> bounds);

// ---- vba_control.cc
void exec_if(VbaRun& run, const VbaStmt::If& stmt);
void exec_select_case(VbaRun& run, const VbaStmt::SelectCase& stmt);
void exec_for(VbaRun& run, const VbaStmt::For& stmt);
void exec_for_each(VbaRun& run, const VbaStmt::ForEach& stmt);
void exec_do_loop(VbaRun& run, const VbaStmt::DoLoop& stmt);
void exec_with_sheet(VbaRun& run, const VbaStmt::WithSheet& stmt);
void exec_with_object(VbaRun& run, const VbaStmt::WithObject& stmt);

// ---- vba_objects.cc
struct SheetRef {
    std::string key;      // lower-case, used for every lookup
    std::string display;  // as the program gave it, for messages
};
// An A1 area or comma list of areas, or a run-time name; none when it resolves to nothing.
// A name the active sheet defines counts (one the workbook loaded with).
std::optional<std::vector<CellRect>> resolve_range_argument(const Vm& vm, std::string_view address);
// A name the workbook loaded with defines for a range on one sheet: that sheet and its areas.
std::optional<RangeRef> workbook_name_range(const Vm& vm, std::string_view name);
std::optional<CellRect> resolve_vba_area(const Vm& vm, std::string_view address);
// A1 parsing of VBA address text: every "$" is dropped first, so absolute addresses read as relative.
std::optional<CellRect> parse_vba_range_address(std::string_view address);
std::optional<CellRect> parse_vba_cell_address(std::string_view address);
// What Range("a") names: areas of the active sheet, a name a macro defined or the workbook loaded with on
// whatever sheet its range lies; none otherwise.
std::optional<RangeRef> find_range_text(const Vm& vm, std::string_view address);
// The same, failing "Range: invalid address '{}'" where the text names nothing.
RangeRef resolve_range_text(const Vm& vm, std::string_view address);
ObjectRef eval_range_object(VbaRun& run, const ObjectExpr& object);
// A comma list of A1 areas, none unless every part is one.
std::optional<std::vector<CellRect>> parse_area_list(std::string_view text);
ObjectRef single_area(std::string sheet, const CellRect& area);
WithTarget resolve_with_target(VbaRun& run, const WithTargetExpr& target);
SheetRef resolve_vba_sheet_ref(VbaRun& run, const VbaExpr& sheet);
void check_object_variable_set(const Vm& vm, const std::string& name);
const WithTarget& with_target(const Vm& vm);
const RangeRef& expect_range_object(const ObjectRef& object, std::string_view operation);
// The range an object variable holds, or null when it holds none (or no object at all). Valid until the
// object variables change.
const RangeRef* range_variable(const Vm& vm, std::string_view name);
// The active sheet's selection (A1 until something is selected), a sheet's, and its active cell.
RangeRef vba_selection(const Vm& vm);
RangeRef vba_selection(const Vm& vm, const std::string& key);
RangeRef vba_active_cell(const Vm& vm);
// Range.Select (activate false) and Range.Activate on the active sheet's cells.
void select_vba_range(Vm& vm, const RangeRef& range, bool activate);
// Fails (Err 1004) unless the cell is inside the grid: a cell outside it could never be saved.
void check_cell_in_grid(std::uint64_t row, std::uint64_t col);
// Inclusive runs of lo..hi that no hidden span covers, ascending.
std::vector<IndexSpan> visible_row_segments(std::uint32_t lo, std::uint32_t hi, std::vector<IndexSpan> spans);

// ---- vba_range_steps.cc
// The range or cell a step (Offset, Resize, Cells, Range, End, Rows, Columns, EntireRow, EntireColumn) of
// an object expression reaches.
ObjectRef eval_range_step(VbaRun& run, const ObjectExpr::Step& step);
std::uint32_t check_vba_cells_index(const Value& value, std::string_view label);
std::uint32_t eval_vba_cells_index(VbaRun& run, const VbaExpr& expr, std::string_view label);
// The cell rows down and cols across from the cell's, or none off the grid.
std::optional<CellPos> offset_cell(const CellRect& cell, std::int64_t rows, std::int64_t cols);
// `r(i)` and `r(i, j)` of a range: the i-th cell counted left to right, then down, and the cell
// r.Cells(i, j) names; either may lie outside the range, not outside the grid (Err 1004).
ObjectRef range_item(VbaRun& run, const RangeRef& range, const ExprList& args);

// ---- vba_object_args.cc
// The object a plain name names where Set takes it: Nothing, ActiveSheet, ThisWorkbook (ActiveWorkbook)
// or an object variable's object, shared with it; none for any other name.
std::optional<HeldObject> vba_named_object(Vm& vm, std::string_view name);
// The object an argument written bare (not in parentheses) stands for, where a procedure's parameter, a
// built-in or a WorksheetFunction takes an object: a variable holding one and no value, Selection,
// ActiveCell, ActiveSheet, `Range(...)`, a range or sheet built by steps (`ws.Range("A1").Offset(1, 0)`);
// none for an argument that is a value.
std::optional<ObjectRef> vba_object_argument(VbaRun& run, const VbaExpr& arg);

// ---- vba_find.cc
// `Cells.Find(...).Row` or `.Column`; a search that finds nothing is run-time error 91.
Value eval_cells_find(VbaRun& run, const VbaExpr::CellsFind& find);

// ---- vba_range_end.cc
void rebuild_occupancy_index(Vm& vm);
// Stores a formula-free cell in the active sheet; a fresh occupancy index is updated in place rather
// than marked stale, so that a loop writing one cell after each End does not rescan the sheet.
void store_active_cell(Vm& vm, std::uint32_t row, std::uint32_t col, Value value);
// The cell End reaches from (row, col) of the active sheet, as Ctrl and an arrow key do: direction 0
// xlUp, 1 xlDown, 2 xlToLeft, 3 xlToRight. From a filled cell whose neighbour that way is filled, the
// last filled cell of that run; else the nearest filled cell that way, else the grid's edge.
CellPos range_end_cell(Vm& vm, std::uint32_t row, std::uint32_t col, std::uint8_t direction);

// ---- vba_sheet_statements.cc
void exec_range_clear(VbaRun& run, const VbaStmt::RangeClear& stmt);
void exec_range_delete(VbaRun& run, const VbaStmt::RangeDelete& stmt);
void exec_range_insert(VbaRun& run, const VbaStmt::RangeInsert& stmt);
void exec_rows_columns_delete(VbaRun& run, const VbaStmt::RowsColumnsDelete& stmt);
void exec_rows_columns_insert(VbaRun& run, const VbaStmt::RowsColumnsInsert& stmt);
// The one area of a statement's range, corners in order; fails in the method's words ("Sort: ...") for a
// range of several areas, which Excel refuses too, or corners in reverse order.
CellRect single_vba_area(const RangeRef& range, std::string_view method);
// Deletes the sheet of the key (display: its name as the statement gave it, for messages).
void delete_vba_sheet(VbaRun& run, const std::string& key, const std::string& display);
// A statement on Application (or its WorksheetFunction): `.Calculation = mode`, the display settings,
// `.CutCopyMode = False`, `.Calculate`.
void application_action(VbaRun& run, const ObjectRef::Application& application, std::span<const std::string> members,
                        const std::optional<Value>& value, const MethodArgs& args);
// Range.Sort with its arguments, on any range object.
void sort_vba_range(VbaRun& run, const RangeRef& range, const MethodArgs& args);
void exec_range_sort(VbaRun& run, const VbaStmt::RangeSort& stmt);
// Range.Name = name: a name for the range on its own sheet, which Range("name") reaches from any sheet.
void define_vba_name(Vm& vm, const Value& name, const RangeRef& range);
void exec_worksheets_add(VbaRun& run, const VbaStmt::WorksheetsAdd& stmt);
// Sheet.Name = name: the sheet of the key takes the name (refused names fail as the model refuses them,
// run-time error 1004), and the objects, With blocks, selection and clipboard of the run follow it.
void rename_vba_sheet(VbaRun& run, const std::string& key, const Value& name);
void exec_sheet_delete(VbaRun& run, const VbaStmt::SheetDelete& stmt);
void exec_sheet_activate(VbaRun& run, const VbaStmt::SheetActivate& stmt);
// Worksheet.Protect (protect true) and Unprotect with their arguments, on the sheet of the key.
void protect_vba_sheet(VbaRun& run, const std::string& key, const MethodArgs& args, bool protect);
void exec_sheet_protect(VbaRun& run, const VbaStmt::SheetProtect& stmt);
// Application.Calculation, as set and as read: the XlCalculation constants.
void exec_set_calculation(VbaRun& run, const VbaStmt::SetCalculation& stmt);
Value application_calculation(const Vm& vm);
void exec_calculate(VbaRun& run, const VbaStmt::Calculate& stmt);
void exec_application_set(VbaRun& run, const VbaStmt::ApplicationSet& stmt);

// ---- vba_autofilter.cc
// Range.AutoFilter with its arguments, on any range object: the sheet's autofilter installed, its criteria
// set or cleared, or the filter removed.
void autofilter_vba_range(VbaRun& run, const RangeRef& range, const MethodArgs& args);
void exec_range_autofilter(VbaRun& run, const VbaStmt::RangeAutoFilter& stmt);
// A sheet's AutoFilterMode and FilterMode; none for any other member.
std::optional<Value> sheet_filter_member(const Vm& vm, const std::string& key, std::string_view member);
// A statement on a sheet's filter: ShowAllData, AutoFilter.ShowAllData, AutoFilterMode = value. False for
// any other member, which is the caller's to refuse.
bool sheet_filter_action(VbaRun& run, const std::string& key, std::span<const std::string> members,
                         const std::optional<Value>& value, const MethodArgs& args);

// ---- vba_clipboard.cc
// The rows and the columns of an area whose corners are in order.
inline std::uint32_t rows_of(const CellRect& r) { return r.last_row - r.first_row + 1; }
inline std::uint32_t cols_of(const CellRect& r) { return r.last_col - r.first_col + 1; }
// What a paste writes, as PasteSpecial's Paste argument chooses: values alone, values and formulas (a
// formula's cell takes the formula moved as Excel moves a pasted formula), number formats, or all of them.
struct PasteParts {
    bool values = true;
    bool formulas = true;
    bool number_formats = true;
};
// PasteSpecial's Operation: what the copied values do to the cells they land on.
enum class PasteOperation : std::uint8_t { None, Add, Subtract, Multiply, Divide };
struct PasteOptions {
    PasteParts parts = {};
    PasteOperation operation = PasteOperation::None;
    bool skip_blanks = false;  // a copied cell holding nothing leaves its destination as it was
    bool transpose = false;
};
// Replaces the clipboard with the values, formulas and number formats of the areas (at least one) of
// the sheet.
void copy_range_to_clipboard(Vm& vm, const std::string& sheet, const std::vector<CellRect>& areas, std::string text);
// ---- vba_paste.cc
// Writes the clipboard into the destination range, on its own sheet; every refusal comes first.
void paste_clipboard(VbaRun& run, const RangeRef& destination, const PasteOptions& options = {});
// Range.PasteSpecial with its arguments, on any range object.
void paste_special_vba_range(VbaRun& run, const RangeRef& destination, const MethodArgs& args);
void exec_range_copy(VbaRun& run, const VbaStmt::RangeCopy& stmt);
void exec_object_copy(VbaRun& run, const VbaStmt::ObjectCopy& stmt);
void exec_range_paste(VbaRun& run, const VbaStmt::RangePaste& stmt);

// ---- vba_cell_dates.cc
// How Range.Value reads the cells of one sheet: vba_cell_value, and a number the cell shows as a date or
// a time (its number format is a date or time format, or it holds the date and time it was given) as a
// Date, as Excel hands it to VBA. The sheet's maps must not change while this lives.
class VbaCellReader {
public:
    VbaCellReader(const Vm& vm, std::string_view key);
    Value read(CellPos pos, const Cell& cell) const;
    // The cell's value as read, Empty where the sheet has none.
    Value at(std::uint32_t row, std::uint32_t col) const;

private:
    bool shows_date(CellPos pos, const Cell& cell) const;
    const Vm& vm_;
    std::string_view key_;
    const CellMap* cells_ = nullptr;
    mutable bool looked_up_ = false;
    mutable const CellTextMap* formats_ = nullptr;
    mutable const DateTimeMarks* marks_ = nullptr;
};
Value vba_read_cell(const Vm& vm, std::string_view key, std::uint32_t row, std::uint32_t col);
// What the cells of the area of the sheet keep of a VBA Date with a time of day: its serial number, the cells
// marked a date and time (a time of day alone, on day 0, a time), as a cell given a Python datetime keeps one.
// Any other value is returned as it is.
Value vba_cell_date_time(Vm& vm, const std::string& key, const CellRect& area, Value value);
// What a cell keeps of a value written to its .Value, as Excel takes a text typed in its United States
// setting: "" is no value at all; a text starting with an apostrophe is the rest of it, as text; else
// what read_cell_entry reads (TRUE, "#N/A", "1,234.50", "45.7%", "3 1/2", "1/2/2020", "4-Mar" of this
// year), with the number format the entry gives a date or a time; any other text stays as it is. Values of
// other kinds are kept. A text starting with "=", a formula, is the writer's.
struct VbaCellEntry {
    Value value;
    std::string_view number_format = {};  // empty for none
};
VbaCellEntry vba_cell_entry(Value value);
// The entry's number format for the cells of the area that show numbers as they come (General).
void give_entry_format(Vm& vm, const std::string& key, const CellRect& area, std::string_view format);

// ---- vba_range_writes.cc
// Before a value (an array spread over the area) is written to `area` of the sheet `key`: fails, changing
// nothing, for a text longer than a cell holds or a value for a cell that a merge covers (one value over a
// whole merge goes to its upper-left cell: merges_inside).
void check_vba_cell_write(const Vm& vm, std::string_view key, const CellRect& area, const Value& value);
// The formula engine recurses as deep as a formula nests, so that much stack must be left before one is
// evaluated.
void check_formula_stack_room(const VbaRun& run, std::string_view text);
void range_value_write(VbaRun& run, const RangeRef& range, bool formula, const Value& value);
// Whether `range.member = value` is a write a range takes: Value, Value2, Formula or Name.
bool is_range_write_member(std::string_view member);
// Such a write: Value, Value2 and Formula write the cells, Name names the range.
void range_member_write(VbaRun& run, const RangeRef& range, std::string_view member, const Value& value);
void exec_cells_write(VbaRun& run, const VbaStmt::CellsWrite& stmt);
void exec_range_write(VbaRun& run, const VbaStmt::RangeWrite& stmt);
void exec_range_offset_write(VbaRun& run, const VbaStmt::RangeOffsetWrite& stmt);
void exec_sheet_cells_write(VbaRun& run, const VbaStmt::SheetCellsWrite& stmt);
void exec_sheet_range_write(VbaRun& run, const VbaStmt::SheetRangeWrite& stmt);

// ---- vba_ranges.cc
// fn(row, col) over the rectangle, rows outer; corners in reverse order visit nothing.
template <typename Fn>
void for_each_position(const CellRect& area, Fn&& fn) {
    for (std::uint64_t row = area.first_row; row <= area.last_row; ++row) {
        for (std::uint64_t col = area.first_col; col <= area.last_col; ++col) {
            fn(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col));
        }
    }
}
// Automatic calculation: a read of the area of the sheet that meets a formula cell sees values current
// for the cells as they stand, the sheet's formulas being recalculated first when any of its cells
// changed since its last pass. Manual calculation reads what is stored.
void calculate_before_read_slow(Vm& vm, const std::string& key, const CellRect& area);
inline void calculate_before_read(Vm& vm, const std::string& key, const CellRect& area) {
    if (!vm.calc_stale.empty() && vm.calculation_mode == 0) [[unlikely]] calculate_before_read_slow(vm, key, area);
    if (vm.kept_reads.watching) [[unlikely]] note_kept_formula_reads(vm, key, area);
}
// A read that may meet any cell of the sheet: as calculate_before_read over the whole sheet, without
// visiting its cells at every write. arrays_only: the read takes which cells are filled and the values of
// the cells without formulas, which only an array's answer changes (End, Find in formulas), so a sheet
// where no array answer fills cells needs no pass.
void calculate_sheet_before_read_slow(Vm& vm, const std::string& key, bool arrays_only);
inline void calculate_sheet_before_read(Vm& vm, const std::string& key, bool arrays_only) {
    if (!vm.calc_stale.empty() && vm.calculation_mode == 0) [[unlikely]] {
        calculate_sheet_before_read_slow(vm, key, arrays_only);
    }
}
// Recalculates every sheet whose cells changed since its last pass.
void calculate_changed_sheets(Vm& vm);
// VBA's error 438: a member that the object does not have, or that this interpreter does not model.
inline constexpr std::string_view kVbaNoSuchMember = "Object doesn't support this property or method";
Value range_value_read(Vm& vm, const RangeRef& range);
// `$A$1:$B$2,$D$4`, as Range.Address gives it; without "$" before the rows or the columns not absolute.
std::string range_address(const RangeRef& range, bool row_absolute = true, bool column_absolute = true);
// A member read of a range object: .Value and .Areas.Count; any other member fails with error 438
// rather than reading as Empty.
Value range_member_read(Vm& vm, const RangeRef& range, std::span<const std::string> members);
// A member read of a sheet object (`ws.Name`, `Worksheets("S").Name`, `.Name` in a With over a sheet):
// the name as the sheet shows it, and the grid's `.Rows.Count` and `.Columns.Count`; any other member
// fails with error 438.
Value sheet_member_read(const Vm& vm, const std::string& key, std::span<const std::string> members);
// Clear and ClearContents: the cells of every area lose their values and formulas.
void clear_range(Vm& vm, const RangeRef& range);
Value eval_object_read(VbaRun& run, const VbaExpr::ObjectRead& read);
void exec_object_action(VbaRun& run, const VbaStmt::ObjectAction& stmt);
// A harmless notice is reported after the run; any other is a statement the run cannot carry out.
void exec_vba_notice(Vm& vm, const VbaStmt::Notice& notice);
// The values of a rectangle of a sheet's cells, as VbaCellReader reads them, as a two-dimensional array
// (1 To rows, 1 To columns); corners in reverse order give an empty Array.
Value rect_values(const Vm& vm, std::string_view key, const CellRect& rect);
void exec_msgbox(VbaRun& run, const VbaStmt::MsgBox& stmt);

}  // namespace vantrel
