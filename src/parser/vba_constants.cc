// The table of named constants: one entry per name, in groups as VBA's and Excel's enumerations list
// them. Looked up by name only; the statements use the named values of the header.
#include "parser/vba_constants.h"

namespace vantrel {
namespace {

// One table entry. The kind chooses which field the lookup reads: Number reads number, Text reads
// text, Boolean reads number as zero or non-zero, and Empty and Null read neither. The name must
// already be lower-case to be found.
struct NamedConstant {
    enum class Kind : std::uint8_t { Number, Text, Boolean, Empty, Null };
    std::string_view name;
    Kind kind = Kind::Number;
    std::int64_t number = 0;
    std::string_view text = {};
};

// Builds a Number entry. text stays empty.
constexpr NamedConstant number(std::string_view name, std::int64_t value) {
    return {name, NamedConstant::Kind::Number, value};
}
// Builds a Text entry with number left at 0. The value is a view of the literal passed in, so it
// must outlive the table, as a string literal does.
constexpr NamedConstant text(std::string_view name, std::string_view value) {
    return {name, NamedConstant::Kind::Text, 0, value};
}

// Entries are searched in order and the first equal name wins, so a repeated name would hide the
// later entry. Several names share one value: "empty" and "nothing" both give Empty, and xlnone,
// xladd and the rest reuse the paste-special operation values. vbnullchar spells its length out as
// one byte, because a view built from "\0" alone would stop at the NUL and hold nothing.
constexpr NamedConstant kConstants[] = {
    {"null", NamedConstant::Kind::Null},
    {"empty", NamedConstant::Kind::Empty},
    {"nothing", NamedConstant::Kind::Empty},
    text("vbcr", "\r"),
    text("vblf", "\n"),
    text("vbcrlf", "\r\n"),
    text("vbnewline", "\r\n"),
    text("vbtab", "\t"),
    text("vbnullchar", std::string_view("\0", 1)),
    text("vbnullstring", ""),
    {"vbtrue", NamedConstant::Kind::Boolean, 1},
    {"vbfalse", NamedConstant::Kind::Boolean, 0},
    number("vbok", 1),
    number("vbcancel", 2),
    number("vbyes", 6),
    number("vbno", 7),
    number("vbbinarycompare", 0),
    number("vbtextcompare", 1),
    number("vbobjecterror", -2147221504),
    number("xlup", kXlUp),
    number("xldown", kXlDown),
    number("xltoleft", kXlToLeft),
    number("xltoright", kXlToRight),
    number("xlshiftup", kXlShiftUp),
    number("xlshiftdown", kXlShiftDown),
    number("xlshifttoleft", kXlShiftToLeft),
    number("xlshifttoright", kXlShiftToRight),
    number("xlformatfromleftorabove", kXlFormatFromLeftOrAbove),
    number("xlformatfromrightorbelow", kXlFormatFromRightOrBelow),
    number("xlcalculationmanual", kXlCalculationManual),
    number("xlcalculationautomatic", kXlCalculationAutomatic),
    number("xlcalculationsemiautomatic", kXlCalculationSemiautomatic),
    number("xlpasteall", kXlPasteAll),
    number("xlpasteallexceptborders", kXlPasteAllExceptBorders),
    number("xlpasteallmergingconditionalformats", kXlPasteAllMergingConditionalFormats),
    number("xlpasteallusingsourcetheme", kXlPasteAllUsingSourceTheme),
    number("xlpastecolumnwidths", kXlPasteColumnWidths),
    number("xlpastecomments", kXlPasteComments),
    number("xlpasteformats", kXlPasteFormats),
    number("xlpasteformulas", kXlPasteFormulas),
    number("xlpasteformulasandnumberformats", kXlPasteFormulasAndNumberFormats),
    number("xlpastevalidation", kXlPasteValidation),
    number("xlpastevalues", kXlPasteValues),
    number("xlpastevaluesandnumberformats", kXlPasteValuesAndNumberFormats),
    number("xlpastespecialoperationnone", kXlPasteSpecialOperationNone),
    number("xlpastespecialoperationadd", kXlPasteSpecialOperationAdd),
    number("xlpastespecialoperationsubtract", kXlPasteSpecialOperationSubtract),
    number("xlpastespecialoperationmultiply", kXlPasteSpecialOperationMultiply),
    number("xlpastespecialoperationdivide", kXlPasteSpecialOperationDivide),
    number("xlnone", kXlPasteSpecialOperationNone),
    number("xladd", kXlPasteSpecialOperationAdd),
    number("xlsubtract", kXlPasteSpecialOperationSubtract),
    number("xlmultiply", kXlPasteSpecialOperationMultiply),
    number("xldivide", kXlPasteSpecialOperationDivide),
    number("xlascending", kXlAscending),
    number("xldescending", kXlDescending),
    number("xlyes", kXlYes),
    number("xlno", kXlNo),
    number("xlguess", kXlGuess),
    number("xlsortcolumns", kXlSortColumns),
    number("xlsortrows", kXlSortRows),
    number("xltoptobottom", kXlTopToBottom),
    number("xllefttoright", kXlLeftToRight),
    number("xlpinyin", kXlPinYin),
    number("xlstroke", kXlStroke),
    number("xlsortnormal", kXlSortNormal),
    number("xlsorttextasnumbers", kXlSortTextAsNumbers),
    number("xlvalues", kXlValues),
    number("xlformulas", kXlFormulas),
    number("xlcomments", kXlComments),
    number("xlcommentsthreaded", kXlCommentsThreaded),
    number("xlwhole", kXlWhole),
    number("xlpart", kXlPart),
    number("xlbyrows", kXlByRows),
    number("xlbycolumns", kXlByColumns),
    number("xlnext", kXlNext),
    number("xlprevious", kXlPrevious),
    number("xland", kXlAnd),
    number("xlor", kXlOr),
    number("xlcelltypevisible", kXlCellTypeVisible),
    // XlDefault, and the XlMousePointer values Application.Cursor takes.
    number("xldefault", -4143),
    number("xlwait", 2),
    number("xlibeam", 3),
    number("xlnorthwestarrow", 1),
};

// Scans the whole table linearly and compares names byte for byte, so the match is case-sensitive.
// It returns a pointer into the static table, which stays valid for the program's life, or nullptr
// when no entry matches.
const NamedConstant* find_constant(std::string_view name) {
    for (const NamedConstant& constant : kConstants) {
        if (constant.name == name) return &constant;
    }
    return nullptr;
}

}  // namespace

// Turns the entry's kind into a Value. For example, "vbtrue" is a Boolean holding 1 and comes back
// as Value(true), and "vbtab" comes back as the one-character text "\t". An unknown name gives
// std::nullopt, so the caller can tell it apart from a constant whose value is Empty.
std::optional<Value> vba_named_constant(std::string_view name) {
    const NamedConstant* constant = find_constant(name);
    if (constant == nullptr) return std::nullopt;
    switch (constant->kind) {
        case NamedConstant::Kind::Number: return Value(constant->number);
        case NamedConstant::Kind::Text: return Value(constant->text);
        case NamedConstant::Kind::Boolean: return Value(constant->number != 0);
        // "empty" and "nothing" both land here as a default-constructed Value.
        case NamedConstant::Kind::Empty: return Value();
        case NamedConstant::Kind::Null: return Value(Null{});
    }
    // Reached only if kind holds a value outside its five enumerators.
    return std::nullopt;
}

// Uses the same lookup, so it is true for exactly the names vba_named_constant answers.
bool is_vba_constant_name(std::string_view name) { return find_constant(name) != nullptr; }

// Maps an XlDirection onto End's codes 0 to 3. Because the shift constants equal the directions,
// kXlShiftToLeft (-4159) also gives 2. Any other number, such as 0, gives std::nullopt.
std::optional<std::uint8_t> end_direction_code(std::int64_t direction) {
    switch (direction) {
        case kXlUp: return 0;
        case kXlDown: return 1;
        case kXlToLeft: return 2;
        case kXlToRight: return 3;
        default: return std::nullopt;
    }
}

}  // namespace vantrel
