// VBA's and Excel's named constants, each value written once: the names a macro may read them by, and
// the values the statements test by name. Never holds a value of a macro's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "types/value.h"

namespace vantrel {

// XlDirection: End's directions. Insert's and Delete's shifts (XlInsertShiftDirection,
// XlDeleteShiftDirection) share the values of the directions they move cells in.
inline constexpr std::int64_t kXlUp = -4162;
inline constexpr std::int64_t kXlDown = -4121;
inline constexpr std::int64_t kXlToLeft = -4159;
inline constexpr std::int64_t kXlToRight = -4161;
inline constexpr std::int64_t kXlShiftUp = kXlUp;
inline constexpr std::int64_t kXlShiftDown = kXlDown;
inline constexpr std::int64_t kXlShiftToLeft = kXlToLeft;
inline constexpr std::int64_t kXlShiftToRight = kXlToRight;

// XlInsertFormatOrigin.
inline constexpr std::int64_t kXlFormatFromLeftOrAbove = 0;
inline constexpr std::int64_t kXlFormatFromRightOrBelow = 1;

// XlCalculation.
inline constexpr std::int64_t kXlCalculationAutomatic = -4105;
inline constexpr std::int64_t kXlCalculationManual = -4135;
inline constexpr std::int64_t kXlCalculationSemiautomatic = 2;

// XlPasteType.
inline constexpr std::int64_t kXlPasteAll = -4104;
inline constexpr std::int64_t kXlPasteAllExceptBorders = 7;
inline constexpr std::int64_t kXlPasteAllMergingConditionalFormats = 14;
inline constexpr std::int64_t kXlPasteAllUsingSourceTheme = 13;
inline constexpr std::int64_t kXlPasteColumnWidths = 8;
inline constexpr std::int64_t kXlPasteComments = -4144;
inline constexpr std::int64_t kXlPasteFormats = -4122;
inline constexpr std::int64_t kXlPasteFormulas = -4123;
inline constexpr std::int64_t kXlPasteFormulasAndNumberFormats = 11;
inline constexpr std::int64_t kXlPasteValidation = 6;
inline constexpr std::int64_t kXlPasteValues = -4163;
inline constexpr std::int64_t kXlPasteValuesAndNumberFormats = 12;

// XlPasteSpecialOperation (xlNone, xlAdd, ... are the same values).
inline constexpr std::int64_t kXlPasteSpecialOperationNone = -4142;
inline constexpr std::int64_t kXlPasteSpecialOperationAdd = 2;
inline constexpr std::int64_t kXlPasteSpecialOperationSubtract = 3;
inline constexpr std::int64_t kXlPasteSpecialOperationMultiply = 4;
inline constexpr std::int64_t kXlPasteSpecialOperationDivide = 5;

// XlSortOrder, XlYesNoGuess, XlSortOrientation, XlSortMethod, XlSortDataOption.
inline constexpr std::int64_t kXlAscending = 1;
inline constexpr std::int64_t kXlDescending = 2;
inline constexpr std::int64_t kXlGuess = 0;
inline constexpr std::int64_t kXlYes = 1;
inline constexpr std::int64_t kXlNo = 2;
inline constexpr std::int64_t kXlSortColumns = 1;
inline constexpr std::int64_t kXlSortRows = 2;
inline constexpr std::int64_t kXlTopToBottom = kXlSortColumns;
inline constexpr std::int64_t kXlLeftToRight = kXlSortRows;
inline constexpr std::int64_t kXlPinYin = 1;
inline constexpr std::int64_t kXlStroke = 2;
inline constexpr std::int64_t kXlSortNormal = 0;
inline constexpr std::int64_t kXlSortTextAsNumbers = 1;

// XlFindLookIn, XlLookAt, XlSearchOrder, XlSearchDirection.
inline constexpr std::int64_t kXlValues = -4163;
inline constexpr std::int64_t kXlFormulas = -4123;
inline constexpr std::int64_t kXlComments = -4144;
inline constexpr std::int64_t kXlCommentsThreaded = -4184;
inline constexpr std::int64_t kXlWhole = 1;
inline constexpr std::int64_t kXlPart = 2;
inline constexpr std::int64_t kXlByRows = 1;
inline constexpr std::int64_t kXlByColumns = 2;
inline constexpr std::int64_t kXlNext = 1;
inline constexpr std::int64_t kXlPrevious = 2;

// XlAutoFilterOperator.
inline constexpr std::int64_t kXlAnd = 1;
inline constexpr std::int64_t kXlOr = 2;

// XlCellType: SpecialCells' visible cells.
inline constexpr std::int64_t kXlCellTypeVisible = 12;

// The value a name (lower-case) stands for when no variable has it; none for a name that is no constant
// known here.
std::optional<Value> vba_named_constant(std::string_view name);
bool is_vba_constant_name(std::string_view name);

// The code of End's navigation for an XlDirection: 0 xlUp, 1 xlDown, 2 xlToLeft, 3 xlToRight; none for
// any other value.
std::optional<std::uint8_t> end_direction_code(std::int64_t direction);

}  // namespace vantrel
