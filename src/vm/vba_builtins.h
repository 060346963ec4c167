// The VBA built-in library's own interface: each family file lists its functions in one table of
// names and calls on already evaluated arguments. Only the built-in files and their dispatch include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "types/value.h"

namespace vantrel {

class VbaRun;

// The evaluated arguments of one call, in order. Some are borrowed from the variables they were read
// from: nothing may change a variable while a built-in runs.
class VbaArgs {
public:
    struct Iterator {
        const Value* const* at;
        const Value& operator*() const { return **at; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator==(const Iterator&) const = default;
    };

    explicit VbaArgs(std::span<const Value* const> items) : items_(items) {}
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const Value& operator[](std::size_t i) const { return *items_[i]; }
    Iterator begin() const { return {items_.data()}; }
    Iterator end() const { return {items_.data() + items_.size()}; }
    // The `count` arguments from `at`, fewer where the call has fewer.
    VbaArgs slice(std::size_t at, std::size_t count) const {
        if (at >= items_.size()) return VbaArgs({});
        return VbaArgs(items_.subspan(at, std::min(count, items_.size() - at)));
    }

private:
    std::span<const Value* const> items_;
};

// max_args kVbaAnyArgs: no upper limit.
inline constexpr std::uint8_t kVbaAnyArgs = UINT8_MAX;

// One built-in: its name and call, and the argument counts VBA accepts for it (which the check before
// a run holds calls to, so the counts live here and nowhere else).
struct VbaBuiltin {
    std::string_view name;  // lower case, as the tokenizer gives names
    Value (*call)(VbaRun& run, VbaArgs args);
    std::uint8_t min_args;
    std::uint8_t max_args;
};

[[noreturn]] void throw_arity(std::string_view message);
// Fails with the arity message when fewer than `count` arguments were given.
inline void need_args(VbaArgs args, std::size_t count, std::string_view message) {
    if (args.size() < count) [[unlikely]] throw_arity(message);
}

// A number as a count: truncated toward zero, saturated; negative numbers and NaN give 0.
std::uint64_t vba_count(double x);

// A built-in of one number: the argument read by `read`, then `op`, given as a whole number where
// possible when `whole`, else as a Float.
struct VbaUnaryMath {
    std::string_view arity;
    double (*read)(const Value&);
    double (*op)(double);
    bool whole;
};
Value call_vba_unary_math(const VbaUnaryMath& function, VbaArgs args);
template <const VbaUnaryMath& Function>
Value vba_unary_math(VbaRun&, VbaArgs args) {
    return call_vba_unary_math(Function, args);
}

// The decimals asked of a rounding: truncated toward zero and clamped to 32 bits; NaN gives 0.
double vba_round_digits(double digits);
// x rounded to `digits` decimals of vba_round_digits (negative ones round to tens, hundreds, ...),
// halves to even or away from zero. A scale that leaves the finite doubles, or a number without a
// fraction left at that scale, keeps the number; rounding to beyond the largest double gives 0.
double vba_round_decimals(double x, double digits, bool ties_to_even);

// ---- vba_builtin_text.cc: Len, Mid, Left, Right, InStr, Replace, Trim, case, Split, Join, Chr, Asc,
// Val, Str, Format.
std::span<const VbaBuiltin> vba_text_builtins();

// ---- vba_format.cc: Format's engine.
std::string vba_format_number(const Value& value, std::string_view pattern);

}  // namespace vantrel
