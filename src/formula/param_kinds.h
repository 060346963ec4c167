// Which parameters of the worksheet functions take a range or an array whole: the reference parameters of
// SUM and the other aggregates, the array parameters of SUMPRODUCT, the lookups and the dynamic-array
// functions. Every other parameter takes one value. Knows names only: nothing here evaluates.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel {

// Whether parameter i (from 0) of the function named (upper-case) takes a range or an array whole. Such a
// parameter is passed as written when the function is applied to each element of an array given for one
// of its others, and a reference written there reads alike in array context and under implicit
// intersection. False for names that are no function.
bool takes_whole_range(std::string_view name, std::size_t i);

}  // namespace vantrel
