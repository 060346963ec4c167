// Binding a call's arguments to a method's parameters, by place and by name: the one binder both the
// parser (for the calls whose parameters it knows when the module is read) and the interpreter use.
// It only decides which parameter each argument goes to; reading the values is its callers' work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel {

// A method's parameters, as VBA names them and in VBA's order of places (at most 64).
struct MethodParameters {
    std::string_view method;  // as VBA spells it, for messages: "Sort"
    std::span<const std::string_view> names;
    // Bound when the module is read, as VBA's compiler binds a call it knows: a refusal rejects the module
    // with the compiler's words. Otherwise bound when the call runs, a refusal being run-time error 1004.
    bool bound_when_read = false;
};

// Takes a call's arguments one at a time, in the order written, and gives the parameter each goes to:
// arguments by place fill the places in order, then each named one (any letter case) its parameter.
// Refusals, by the time of binding:
// - a name the method does not have: "Named argument not found: {name}" when read, "{Method}: {Name} is
//   not supported" when run;
// - a parameter given twice: "Named argument already specified: {name}", "{Method}: {Name} is given twice";
// - more places than parameters: "{Method} takes at most {n} arguments", "{Method}: takes at most {n}
//   arguments".
class ArgumentBinder {
public:
    explicit ArgumentBinder(const MethodParameters& parameters) : parameters_(parameters) {}

    // The index of the parameter the next argument goes to. `name` is the lower-case name written before
    // ":=", empty for an argument by place; `given` is false for a place left empty (`Sort a, , c`), which
    // takes its parameter's place and gives it nothing.
    std::size_t bind(std::string_view name, bool given = true);

private:
    const MethodParameters& parameters_;
    std::size_t place_ = 0;
    std::uint64_t given_ = 0;  // one bit per parameter
};

}  // namespace vantrel
