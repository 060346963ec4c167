// Statement dispatch: every kind of the statement tree to the code that runs it.
#include <optional>
#include <string>
#include <variant>

#include "vm/vba_interp.h"

namespace vantrel {
namespace {

// Reached only for the three kinds the dispatcher routes here (OnError, OnErrorGoTo, Resume), so
// the final branch takes the statement as a Resume without checking its kind.
[[gnu::noinline]] void exec_on_error(Vm& vm, const VbaStmt& stmt) {
    if (const auto* resume = stmt.as<VbaStmt::OnError>()) {
        // On Error Resume Next gives ResumeNext; otherwise the statement is On Error GoTo 0, whose
        // mode is GotoZero with an empty label.
        set_frame_on_error(vm, OnErrorMode{resume->resume_next ? OnErrorMode::Kind::ResumeNext
                                                               : OnErrorMode::Kind::GotoZero,
                                           {}});
    } else if (const auto* handler = stmt.as<VbaStmt::OnErrorGoTo>()) {
        // The handler's label is copied into the frame's mode as the GotoLabel target.
        set_frame_on_error(vm, OnErrorMode{OnErrorMode::Kind::GotoLabel, handler->label});
    } else {
        exec_resume(vm, stmt.as<VbaStmt::Resume>()->next);
    }
}

// GoTo only records the label. When run_vba_block finds the VM unwinding, goto_target_in looks for
// the label in that block, and the block returns when the label is not there, so the search
// repeats in the enclosing block.
[[gnu::noinline]] void exec_goto(Vm& vm, const VbaStmt::GoTo& stmt) { vm.pending_goto = stmt.label; }

// End stops the whole run by throwing VbaEndRun, so it never returns; the dispatcher's End case
// relies on that instead of a return.
[[gnu::noinline, noreturn]] void exec_end() { throw VbaEndRun{}; }

// A Function run for a formula keeps to its own variables, as in Excel: a statement acting on a range,
// a sheet, the selection or the clipboard fails, whether or not the cells it reaches would change.
[[gnu::noinline]] void check_statement_in_cell_function(const Vm& vm, const VbaStmt& stmt) {
    // Every kind listed up to Static returns without refusal, since it touches only variables,
    // control flow or error state. Any kind not named here, such as CellsWrite or RangeCopy, falls
    // through to the refusal.
    switch (stmt.kind()) {
        case StmtKind::Assign:
        case StmtKind::Set:
        case StmtKind::SetCalculation:  // the Function's own setting, undone when it returns
        case StmtKind::WithSheet:
        case StmtKind::For:
        case StmtKind::ForEach:
        case StmtKind::If:
        case StmtKind::DoLoop:
        case StmtKind::SelectCase:
        case StmtKind::ExitFor:
        case StmtKind::ExitDo:
        case StmtKind::ExitSub:
        case StmtKind::ExitFunction:
        case StmtKind::OnError:
        case StmtKind::OnErrorGoTo:
        case StmtKind::ErrClear:
        case StmtKind::ErrRaise:
        case StmtKind::Label:
        case StmtKind::GoTo:
        case StmtKind::Resume:
        case StmtKind::CallProcedure:
        case StmtKind::Nop:
        case StmtKind::Dim:
        case StmtKind::DimArray:
        case StmtKind::ReDim:
        case StmtKind::ArrayAssign:
        case StmtKind::Erase:
        case StmtKind::WithObject:
        case StmtKind::MsgBox:
        case StmtKind::IndexedMemberAssign:
        case StmtKind::DimUserType:
        case StmtKind::DimUserTypeArray:
        case StmtKind::DimList:
        case StmtKind::Notice:
        case StmtKind::End:
        case StmtKind::Static: return;
        case StmtKind::MemberAssign:
            // A member assignment is allowed when its name is not an object variable; naming an
            // object variable sends it to the refusal.
            if (!vm.object_variables.contains(stmt.as<VbaStmt::MemberAssign>()->name)) return;
            break;
        case StmtKind::MemberPathAssign:
            if (!vm.object_variables.contains(stmt.as<VbaStmt::MemberPathAssign>()->name)) return;
            break;
        case StmtKind::ObjectAction: {
            // The Function's own record (`With rec: .a = 1`) and calculation setting are its to change, and
            // Application.Volatile is the Function's own to ask.
            const auto& action = *stmt.as<VbaStmt::ObjectAction>();
            // True when the action's object is the current With target rather than a named object.
            const bool with_object = std::holds_alternative<ObjectExpr::WithObject>(action.object.node);
            // A single-member Volatile with no value, written on the With target or on
            // Application, is allowed.
            if (!action.value && action.members.size() == 1 && action.members[0] == "volatile" &&
                (with_object || std::holds_alternative<ObjectExpr::Application>(action.object.node))) {
                return;
            }
            // With a With block open, a target that is a plain name allows any action on it.
            if (with_object && !vm.with_stack.empty()) {
                const WithTarget::Node& with = vm.with_stack.back().node;
                if (std::holds_alternative<WithTarget::Name>(with)) return;
                // A setting is an assignment to exactly one member. CutCopyMode is excluded
                // because it empties the clipboard, as with ApplicationSet below.
                const bool setting = action.value && action.members.size() == 1 && action.members[0] != "cutcopymode";
                const auto* object = std::get_if<HeldObject>(&with);
                // Inside With Application, only such a setting passes, e.g. `.Calculation = …`;
                // other Application actions are refused.
                if (object != nullptr && object->other<ObjectRef::Application>() != nullptr && setting) return;
            }
            break;
        }
        case StmtKind::ApplicationSet:
            // Only CutCopyMode reaches past the run: it empties the clipboard.
            if (stmt.as<VbaStmt::ApplicationSet>()->property != "cutcopymode") return;
            break;
        default: break;
    }
    // Reached by every kind that may act on sheets, ranges, the selection or the clipboard, before
    // the dispatcher runs the statement's own code.
    Vm::refuse_change_in_cell_function();
}

}  // namespace

// Records a notice once: a text already in vm.notices is dropped, so a notice hit on each of 100
// loop passes appears once, and notices keep first-seen order. The scan is linear in the number of
// notices.
void note_vba_notice(Vm& vm, std::string_view text) {
    for (const std::string& seen : vm.notices) {
        if (seen == text) return;
    }
    vm.notices.emplace_back(text);
}

namespace {

// A GoTo whose label stands in this block (the `Continue:` at the end of a loop body) lands here; any
// other jump, a Resume and an Exit leave the block.
[[gnu::noinline]] std::optional<std::size_t> goto_target_in(Vm& vm, const StmtList& body) {
    // No target when an Exit or Resume is pending, when no GoTo is pending, or when its label is
    // empty; each of these makes the block return.
    if (vm.exit_signal != ExitSignal::None || vm.pending_resume != ResumeSignal::None || !vm.pending_goto ||
        vm.pending_goto->empty()) {
        return std::nullopt;
    }
    // The first Label statement with the same name wins. Clearing pending_goto ends the unwinding
    // so the block carries on normally from there.
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto* label = body[i].stmt.as<VbaStmt::Label>();
        if (label != nullptr && label->name == *vm.pending_goto) {
            vm.pending_goto.reset();
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

// Runs the statements in order. After one leaves the VM unwinding, the block either resumes at a
// label it holds or returns so that the enclosing block or caller deals with the signal.
void run_vba_block(VbaRun& run, const StmtList& body) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        exec_vba_statement_guarded(run, body[i]);
        if (vba_unwinding(run.vm)) [[unlikely]] {
            const std::optional<std::size_t> target = goto_target_in(run.vm, body);
            if (!target) return;
            run.tick();  // a jump back may loop
            // The loop's ++i then moves past the label: a label at index 4 resumes at index 5.
            i = *target;  // the label itself does nothing
        }
    }
}

// Checks the stack depth, refuses disallowed kinds while a Function runs for a formula, then
// dispatches by kind. Nested blocks and calls recurse through here.
void exec_vba_statement(VbaRun& run, const VbaStmt& stmt) {
    run.check_stack();
    Vm& vm = run.vm;
    // The check runs only for a Function called from a formula, and it comes before the switch.
    if (vm.cell_function_running) [[unlikely]] check_statement_in_cell_function(vm, stmt);
    // This frame is on every level of block nesting and of calls: no temporaries of its own.
    switch (stmt.kind()) {
        // Each case unpacks the statement's payload with as<> and returns the handler's result.
        // The switch has no default case.
        case StmtKind::Assign: return exec_assign(run, *stmt.as<VbaStmt::Assign>());
        case StmtKind::CellsWrite: return exec_cells_write(run, *stmt.as<VbaStmt::CellsWrite>());
        case StmtKind::RangeWrite: return exec_range_write(run, *stmt.as<VbaStmt::RangeWrite>());
        case StmtKind::Set: return exec_set(run, *stmt.as<VbaStmt::Set>());
        case StmtKind::RangeOffsetWrite: return exec_range_offset_write(run, *stmt.as<VbaStmt::RangeOffsetWrite>());
        case StmtKind::SheetCellsWrite: return exec_sheet_cells_write(run, *stmt.as<VbaStmt::SheetCellsWrite>());
        case StmtKind::SheetRangeWrite: return exec_sheet_range_write(run, *stmt.as<VbaStmt::SheetRangeWrite>());
        case StmtKind::WithSheet: return exec_with_sheet(run, *stmt.as<VbaStmt::WithSheet>());
        case StmtKind::For: return exec_for(run, *stmt.as<VbaStmt::For>());
        case StmtKind::ForEach: return exec_for_each(run, *stmt.as<VbaStmt::ForEach>());
        case StmtKind::If: return exec_if(run, *stmt.as<VbaStmt::If>());
        case StmtKind::DoLoop: return exec_do_loop(run, *stmt.as<VbaStmt::DoLoop>());
        case StmtKind::SelectCase: return exec_select_case(run, *stmt.as<VbaStmt::SelectCase>());
        // Exit statements only set exit_signal. Enclosing blocks see the unwinding and return
        // until the loop or procedure being exited reads the signal.
        case StmtKind::ExitFor: vm.exit_signal = ExitSignal::ExitFor; return;
        case StmtKind::ExitDo: vm.exit_signal = ExitSignal::ExitDo; return;
        case StmtKind::ExitSub: vm.exit_signal = ExitSignal::ExitSub; return;
        case StmtKind::ExitFunction: vm.exit_signal = ExitSignal::ExitFunction; return;
        case StmtKind::OnError:
        case StmtKind::OnErrorGoTo:
        case StmtKind::Resume: return exec_on_error(vm, stmt);
        case StmtKind::ErrClear:
            // An Err.Clear marked ends_handler resets the On Error state through
            // exec_on_error_reset; otherwise only exec_err_clear runs.
            return stmt.as<VbaStmt::ErrClear>()->ends_handler ? exec_on_error_reset(vm) : exec_err_clear(vm);
        case StmtKind::ErrRaise: return exec_err_raise(run, *stmt.as<VbaStmt::ErrRaise>());
        // A label reached in sequence does nothing; jumps to it are resolved in run_vba_block.
        case StmtKind::Label: return;
        case StmtKind::GoTo: return exec_goto(vm, *stmt.as<VbaStmt::GoTo>());
        case StmtKind::CallProcedure: return exec_call_statement(run, *stmt.as<VbaStmt::CallProcedure>());
        case StmtKind::Nop: return;
        case StmtKind::Dim:
        case StmtKind::DimArray:
        case StmtKind::DimUserType:
        case StmtKind::DimUserTypeArray:
        // All five declaration kinds share exec_dim, which takes the whole statement instead of
        // one payload.
        case StmtKind::DimList: return exec_dim(run, stmt);
        case StmtKind::ReDim: return exec_redim(run, *stmt.as<VbaStmt::ReDim>());
        case StmtKind::ArrayAssign: return exec_array_assign(run, *stmt.as<VbaStmt::ArrayAssign>());
        case StmtKind::Erase: return exec_erase(run, *stmt.as<VbaStmt::Erase>());
        case StmtKind::WithObject: return exec_with_object(run, *stmt.as<VbaStmt::WithObject>());
        case StmtKind::MsgBox: return exec_msgbox(run, *stmt.as<VbaStmt::MsgBox>());
        case StmtKind::MemberAssign: return exec_member_assign(run, *stmt.as<VbaStmt::MemberAssign>());
        case StmtKind::MemberPathAssign: return exec_member_path_assign(run, *stmt.as<VbaStmt::MemberPathAssign>());
        case StmtKind::IndexedMemberAssign:
            return exec_indexed_member_assign(run, *stmt.as<VbaStmt::IndexedMemberAssign>());
        case StmtKind::Notice: return exec_vba_notice(vm, *stmt.as<VbaStmt::Notice>());
        case StmtKind::ObjectAction: return exec_object_action(run, *stmt.as<VbaStmt::ObjectAction>());
        case StmtKind::SetCalculation: return exec_set_calculation(run, *stmt.as<VbaStmt::SetCalculation>());
        case StmtKind::ApplicationSet: return exec_application_set(run, *stmt.as<VbaStmt::ApplicationSet>());
        case StmtKind::RangeCopy: return exec_range_copy(run, *stmt.as<VbaStmt::RangeCopy>());
        case StmtKind::ObjectCopy: return exec_object_copy(run, *stmt.as<VbaStmt::ObjectCopy>());
        case StmtKind::RangePaste: return exec_range_paste(run, *stmt.as<VbaStmt::RangePaste>());
        case StmtKind::SheetProtect: return exec_sheet_protect(run, *stmt.as<VbaStmt::SheetProtect>());
        case StmtKind::RangeClear: return exec_range_clear(run, *stmt.as<VbaStmt::RangeClear>());
        case StmtKind::RangeDelete: return exec_range_delete(run, *stmt.as<VbaStmt::RangeDelete>());
        case StmtKind::RangeInsert: return exec_range_insert(run, *stmt.as<VbaStmt::RangeInsert>());
        case StmtKind::RowsColumnsDelete: return exec_rows_columns_delete(run, *stmt.as<VbaStmt::RowsColumnsDelete>());
        case StmtKind::RowsColumnsInsert: return exec_rows_columns_insert(run, *stmt.as<VbaStmt::RowsColumnsInsert>());
        case StmtKind::RangeSort: return exec_range_sort(run, *stmt.as<VbaStmt::RangeSort>());
        case StmtKind::WorksheetsAdd: return exec_worksheets_add(run, *stmt.as<VbaStmt::WorksheetsAdd>());
        case StmtKind::SheetDelete: return exec_sheet_delete(run, *stmt.as<VbaStmt::SheetDelete>());
        case StmtKind::SheetActivate: return exec_sheet_activate(run, *stmt.as<VbaStmt::SheetActivate>());
        case StmtKind::RangeAutoFilter: return exec_range_autofilter(run, *stmt.as<VbaStmt::RangeAutoFilter>());
        // exec_end throws, so no return follows and control never falls into the Static case.
        case StmtKind::End: exec_end();
        case StmtKind::Static: return exec_static(run, *stmt.as<VbaStmt::Static>());
        case StmtKind::Calculate: return exec_calculate(run, *stmt.as<VbaStmt::Calculate>());
    }
}

}  // namespace vantrel
