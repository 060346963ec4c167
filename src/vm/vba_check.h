// The check of a whole parsed module before any of it runs: jumps to missing labels, calls of names
// that are nothing callable, and calls with the wrong number of arguments. Reads only; runs nothing.
#pragma once

#include <optional>
#include <string>

#include "parser/module.h"
#include "parser/token.h"
#include "vm/state.h"

namespace vantrel {

struct VbaCheckFailure {
    std::string message;
    SourceSpan span;  // the statement at which the check stopped, an inner one inside a block
};

// Checks every Sub, then every Function, in module order, and gives the first problem found, or none.
// Calls are resolved as a run resolves them, against the procedure tables `vm` holds, which must be
// the ones installed from `module`; built-ins and their argument counts come from the built-in tables.
std::optional<VbaCheckFailure> check_vba_module(const Vm& vm, const VbaModule& module);

}  // namespace vantrel
