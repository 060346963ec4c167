// The logarithm shared by the worksheet LOG and VBA's WorksheetFunction.Log (defined with the math
// functions). Kept apart from the dispatcher's headers so that code outside the formula engine can use it.
#pragma once

namespace vantrel {

// The logarithm of x > 0 to a base > 0 other than 1: base 10 through log10, any other base as a quotient
// of natural logarithms that lands on the whole exponent when x is an exact power of the base.
double log_to_base(double x, double base);

}  // namespace vantrel
