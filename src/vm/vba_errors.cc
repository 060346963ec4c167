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

// A statement failed: a failure inside a running handler goes on to the caller, whatever On Error the
// handler set; else under On Error Resume Next it is recorded and the run goes on after the statement,
// and an On Error GoTo handler takes it; without On Error it goes on to the caller.
[[gnu::noinline]] Trapped trap_failure(Vm& vm, const Failure& failure) {
    if (vm.call_stack.empty()) return Trapped::No;
    CallFrame& frame = vm.call_stack.back();
    if (frame.handling || frame.on_error.kind == OnErrorMode::Kind::GotoZero) return Trapped::No;
    set_err_from_error(vm, failure.message);
    if (frame.on_error.kind == OnErrorMode::Kind::ResumeNext) return Trapped::ResumeNext;
    frame.handling = frame.on_error.label;
    return Trapped::Handler;
}

// How a guarded attempt ended: done, failed and gone on after (Resume Next in either form), or failed
// into a handler that ended the procedure or jumped away.
enum class Attempt : std::uint8_t { Done, ResumedNext, Unwinding };

// Runs `attempt` under the frame's On Error. A handler runs here, inside whatever blocks the attempt
// stands in, so that Resume comes back to it (or Resume Next to what follows it) with every loop as it
// was.
template <typename Body>
Attempt run_guarded(VbaRun& run, Body attempt) {
    Vm& vm = run.vm;
    while (true) {
        try {
            attempt();
            return Attempt::Done;
        } catch (const Failure& failure) {
            const Trapped trapped = trap_failure(vm, failure);
            if (trapped == Trapped::No) throw;
            if (trapped == Trapped::ResumeNext) return Attempt::ResumedNext;
        }
        if (!run_vba_error_handler(run)) return vba_unwinding(vm) ? Attempt::Unwinding : Attempt::ResumedNext;
    }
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
    run_guarded(run, [&] {
        vm.current_span = stmt.span;
        exec_vba_statement(run, stmt.stmt);
    });
}

bool eval_vba_if_condition(VbaRun& run, const VbaExpr& condition) {
    bool truth = false;
    const Attempt attempt = run_guarded(run, [&] { truth = vba_is_truthy(eval_vba_expr(run, condition)); });
    return attempt == Attempt::ResumedNext || (attempt == Attempt::Done && truth);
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

void exec_on_error_reset(Vm& vm) {
    exec_err_clear(vm);
    if (!vm.call_stack.empty()) vm.call_stack.back().handling.reset();
}

void exec_err_clear(Vm& vm) {
    vm.err_number = 0;
    vm.err_help_context = 0;
    vm.err_description.clear();
    vm.err_source.clear();
    vm.err_help_file.clear();
}

}  // namespace vantrel
