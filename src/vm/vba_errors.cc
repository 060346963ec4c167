// On Error, Resume and the Err object: the guarded run of every statement, the filling of the Err
// fields from a failure text or a pending Err.Raise, and the standard error numbers and texts.
#include <array>
#include <utility>

#include "types/failure.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

struct ErrorEntry {
    std::int64_t number;
    std::string_view text;
};

// Failure texts that carry their own Err number, matched whole and case-sensitively; each is also
// the standard text of its number, but for Integer division overflow, which shares 6 with "Overflow",
// and the bounds asked of a value that is no array, which VBA reports as a type mismatch.
constexpr std::array<ErrorEntry, 15> kFailureNumbers = {{
    {438, kVbaNoSuchMember},
    {13, "Type mismatch"},
    {6, "Overflow"},
    {424, "Object required"},
    {20, "Resume without error"},
    {11, "Division by zero"},
    {94, "Invalid use of Null"},
    {9, "Subscript out of range"},
    {6, "Integer division overflow"},
    {5, "Invalid procedure call or argument"},
    {91, "Object variable or With block variable not set"},
    {28, "Out of stack space"},
    {14, "Out of string space"},
    {13, "UBound: argument is not an array"},
    {13, "LBound: argument is not an array"},
}};

constexpr std::array<ErrorEntry, 12> kStandardTexts = {{
    {438, kVbaNoSuchMember},
    {5, "Invalid procedure call or argument"},
    {20, "Resume without error"},
    {424, "Object required"},
    {6, "Overflow"},
    {9, "Subscript out of range"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {28, "Out of stack space"},
    {91, "Object variable or With block variable not set"},
    {94, "Invalid use of Null"},
    {14, "Out of string space"},
}};

enum class Trapped : std::uint8_t { No, ResumeNext, Handler };

// A statement failed: under On Error Resume Next the failure is recorded and the run goes on after the
// statement; an On Error GoTo handler that is not running yet takes it; anything else, a failure inside
// a running handler too, goes on to the caller.
[[gnu::noinline]] Trapped trap_failure(Vm& vm, const Failure& failure) {
    if (vm.call_stack.empty()) return Trapped::No;
    CallFrame& frame = vm.call_stack.back();
    if (frame.on_error.kind == OnErrorMode::Kind::ResumeNext) {
        set_err_from_error(vm, failure.message);
        return Trapped::ResumeNext;
    }
    if (frame.on_error.kind != OnErrorMode::Kind::GotoLabel || frame.handling) return Trapped::No;
    set_err_from_error(vm, failure.message);
    frame.handling = std::exchange(frame.on_error, OnErrorMode{}).label;
    return Trapped::Handler;
}

std::string display_of(VbaRun& run, const ExprPtr& expr) { return vba_display_text(eval_vba_expr(run, *expr)); }

}  // namespace

std::string_view vba_error_text(std::int64_t number) {
    for (const ErrorEntry& entry : kStandardTexts) {
        if (entry.number == number) return entry.text;
    }
    return "Application-defined or object-defined error";
}

std::int64_t vba_error_number(std::string_view failure) {
    for (const ErrorEntry& entry : kFailureNumbers) {
        if (entry.text == failure) return entry.number;
    }
    return 1004;
}

[[gnu::noinline]] void set_err_from_error(Vm& vm, std::string_view failure) {
    if (vm.pending_raise) {
        PendingRaise raised = std::move(*vm.pending_raise);
        vm.pending_raise.reset();
        vm.err_number = raised.number;
        vm.err_description = std::move(raised.description);
        vm.err_source = std::move(raised.source);
        vm.err_help_file = std::move(raised.help_file);
        vm.err_help_context = raised.help_context;
        return;
    }
    vm.err_number = vba_error_number(failure);
    vm.err_description = std::string(failure);
    vm.err_source.clear();
    vm.err_help_file.clear();
    vm.err_help_context = 0;
}

void set_frame_on_error(Vm& vm, OnErrorMode mode) {
    if (!vm.call_stack.empty()) vm.call_stack.back().on_error = std::move(mode);
}

void exec_vba_statement_guarded(VbaRun& run, const SpannedVbaStmt& stmt) {
    Vm& vm = run.vm;
    if (vba_unwinding(vm)) return;
    while (true) {
        vm.current_span = stmt.span;
        try {
            exec_vba_statement(run, stmt.stmt);
            return;
        } catch (const Failure& failure) {
            const Trapped trapped = trap_failure(vm, failure);
            if (trapped == Trapped::No) throw;
            if (trapped == Trapped::ResumeNext) return;
        }
        // The handler runs here, inside whatever blocks the statement stands in, so that Resume comes
        // back to it (or Resume Next to the statement after it) with every loop as it was.
        if (!run_vba_error_handler(run)) return;
    }
}

void exec_err_raise(VbaRun& run, const VbaStmt::ErrRaise& raise) {
    PendingRaise raised;
    raised.number = vba_round_to_integer(eval_vba_expr(run, *raise.number));
    if (raise.source) raised.source = display_of(run, raise.source);
    raised.description = raise.description ? display_of(run, raise.description)
                                           : std::string(vba_error_text(raised.number));
    if (raise.help_file) raised.help_file = display_of(run, raise.help_file);
    if (raise.help_context) raised.help_context = vba_round_to_integer(eval_vba_expr(run, *raise.help_context));
    std::string description = raised.description;
    run.vm.pending_raise = std::move(raised);
    fail(std::move(description));
}

void exec_err_clear(Vm& vm) {
    vm.err_number = 0;
    vm.err_help_context = 0;
    vm.err_description.clear();
    vm.err_source.clear();
    vm.err_help_file.clear();
}

}  // namespace vantrel
