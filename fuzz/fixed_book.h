// The small fixed workbook the formula and VBA harnesses work on: a database block with a criteria
// block (so the database functions have something to scan), values of every kind, and a second sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "types/value.h"
#include "vm/state.h"

namespace vantrel::fuzz {

inline void fill_fixed_book(Vm& vm) {
    const std::vector<std::vector<Value>> data = {
        {Value("Name"), Value("Age"), Value("Score"), Value("When")},
        {Value("ann"), Value(30), Value(1.5), Value(Date{45000})},
        {Value("bob"), Value(25), Value(true), Value(Date{1})},
        {Value("cy"), Value("x"), Value(ErrorKind::DivZero), Value()},
        {Value(""), Value(41), Value(-2.25), Value("2024-01-31")},
        {Value("dee"), Value(1e10), Value("7"), Value(std::int64_t{-5})},
    };
    vm.write_value_block("sheet1", 1, 1, data);
    vm.write_value_block("sheet1", 1, 6, {{Value("Age"), Value("Name")}, {Value(">26"), Value("a*")}});
    vm.ensure_sheet("Other");
    vm.write_value_block("other", 1, 1, {{Value(1), Value("two")}, {Value(3.5), Value(false)}});
}

// Cheap and deterministic, so that a reproducer replays the same edits.
inline std::uint32_t input_hash(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace vantrel::fuzz
