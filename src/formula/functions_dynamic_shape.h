// The dynamic-array functions that generate arrays or rearrange their arguments' values: SEQUENCE,
// RANDARRAY, TOCOL, TOROW, HSTACK, VSTACK, WRAPROWS, WRAPCOLS, TAKE, DROP, CHOOSECOLS, CHOOSEROWS, TRANSPOSE.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> dynamic_shape_functions();

// The per-thread generator of RANDARRAY: a float in [0, 1), one xorshift step per call, seeded from the
// clock on the thread's first call; the sequence continues across formulas on that thread.
double thread_random_unit();

}  // namespace vantrel
