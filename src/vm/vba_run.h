// The entry of the VBA interpreter: run one Sub of a parsed module against a workbook state object.
// Parsing is the caller's; this never touches Python and holds the state for the whole run.
#pragma once

#include <string_view>

#include "parser/module.h"
#include "vm/state.h"

namespace vantrel {

// Asked every few thousand statements and loop turns while a macro runs. It ends the run by throwing
// (any exception but Failure, so that no On Error handler takes it); returning lets the run go on. What
// the run wrote before stays written.
using VbaInterruptCheck = void (*)();

// Resets the per-run fields, installs the module's procedures, Types and Option Base, and runs the Sub
// whose lower-cased name equals the lower-cased macro name. Throws Failure with the message of a
// failure no On Error handler took, or "Sub '{}' not found" (the name as given). What the run changed
// before a failure stays changed. An End statement ends the run as if the Sub had returned.
void run_vba_module(Vm& vm, VbaModule module, std::string_view macro_name,
                    VbaInterruptCheck interrupt_check = nullptr);

}  // namespace vantrel
