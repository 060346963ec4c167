// Excel's worksheet function names, to tell a function this engine lacks (whose formula keeps Excel's
// value) from a name Excel does not know either (#NAME?, as in Excel). Never evaluates anything.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "formula/expr.h"

namespace vantrel {

// Whether Excel has a worksheet function of this upper-case name (without any _xlfn. prefix).
bool is_excel_function(std::string_view upper_name);

// The first function the formula calls, in tree order, that Excel has and the built-in table lacks; a
// name that a LET or LAMBDA of the formula binds is none. The view stays valid for the whole process.
// Given names, also every name the formula uses that a workbook may define, distinct, in tree order: a
// name written bare (=A2*Rate), and a call of a name that is no function of Excel's (a LAMBDA a workbook
// names), but for the names LET and LAMBDA bind; these views point into the tree.
std::optional<std::string_view> unsupported_function(const FormulaExpr& tree,
                                                     std::vector<std::string_view>* names = nullptr);

}  // namespace vantrel
