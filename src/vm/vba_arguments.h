// The arguments of a method statement bound to the method's parameters. Each method lists, in one table
// beside the code that runs it, every parameter VBA gives it; an argument naming anything else is refused
// by name, so nothing a macro names is dropped. Only for src/vm's interpreter files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/arguments.h"
#include "parser/stmt.h"
#include "vm/vba_state.h"

namespace vantrel {

class VbaRun;

// The arguments of one call, each at its parameter's index (null where not given), bound when the call
// runs (parser/arguments.h gives the refusals).
class BoundArgs {
public:
    BoundArgs(const MethodParameters& parameters, const MethodArgs& args);

    const MethodArg* operator[](std::size_t index) const { return slots_[index]; }
    bool given(std::size_t index) const { return slots_[index] != nullptr; }

    // The argument's value (an object argument reads as its value); none where not given.
    std::optional<Value> value(VbaRun& run, std::size_t index) const;
    // The argument's whole number (a Boolean as -1 or 0), or `absent` where not given.
    std::int64_t number(VbaRun& run, std::size_t index, std::int64_t absent) const;
    // The argument's truth, or `absent` where not given.
    bool flag(VbaRun& run, std::size_t index, bool absent) const;
    // The range the argument names: a range object, or a text read as an address of the active sheet (a
    // name too); fails "{Method}: {Name} must be a range" for anything else.
    RangeRef range(VbaRun& run, std::size_t index) const;

    // Fails "{Method}: {Name}:={value} is not supported": the argument's value is one the method cannot
    // carry out here.
    [[noreturn]] void refuse_value(VbaRun& run, std::size_t index) const;
    // Fails "{Method}: {Name} is not supported" when the argument is given at all.
    void refuse_if_given(std::size_t index) const;

private:
    const MethodParameters& parameters_;
    std::vector<const MethodArg*> slots_;
};

}  // namespace vantrel
