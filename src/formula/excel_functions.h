// Excel's worksheet function names, to tell a function this engine lacks (whose formula keeps Excel's
// value) from a name Excel does not know either (#NAME?, as in Excel). Never evaluates anything.
#pragma once

#include <optional>
#include <string_view>

#include "formula/expr.h"

namespace vantrel {

// Whether Excel has a worksheet function of this upper-case name (without any _xlfn. prefix).
bool is_excel_function(std::string_view upper_name);

// The first function the formula calls, in tree order, that Excel has and the built-in table lacks; a
// name that a LET or LAMBDA of the formula binds is none. The view stays valid for the whole process.
std::optional<std::string_view> unsupported_function(const FormulaExpr& tree);

}  // namespace vantrel
