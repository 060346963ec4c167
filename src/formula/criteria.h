// Criteria of COUNTIF and its relatives (and of the database functions): a criterion value parsed once
// into a Criterion, then tested against cell values. Parsing and testing never fail and keep no state.
//
// A criterion compares like with like: a number only numbers (a date is one), a text only texts, TRUE
// and FALSE only Booleans, an error only error values; "<>" is the one operator that also selects every
// value of another kind. One exception: a number asked for without an operator or with "=" also selects
// the texts that read as that number ("00123" for "123"), as long identifiers kept as text are matched. "=" alone selects blank cells, "<>" alone the others, and the empty
// criterion blank cells and empty texts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "formula/wildcard.h"
#include "types/value.h"

namespace vantrel {

enum class CriterionOp : std::uint8_t { Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual };

// A number operand; NaN (an operator without operand, or a criterion value that is no scalar) matches
// nothing, under NotEqual too. Under Equal, texts that read as x match as well.
struct CriterionNumber {
    CriterionOp op;
    double x;
};
// A text operand without wildcards, compared without regard to letter case (ordered as "<" orders texts).
struct CriterionText {
    CriterionOp op;
    Value text;
};
// Blank cells: with `empty_text_too` empty texts as well; `negate` selects every other value.
struct CriterionBlank {
    bool empty_text_too;
    bool negate;
};
// Texts matching a pattern; `negate` selects every other value.
struct CriterionPattern {
    WildcardPattern pattern;
    bool negate;
};
// TRUE or FALSE, FALSE ordered before TRUE.
struct CriterionBoolean {
    CriterionOp op;
    bool b;
};
// An error value written as its text ("#N/A"); only = and <> select anything.
struct CriterionError {
    CriterionOp op;
    ErrorKind kind;
};

using Criterion =
    std::variant<CriterionNumber, CriterionText, CriterionBlank, CriterionPattern, CriterionBoolean, CriterionError>;

// An error value as the criterion selects the values equal to it, as its text would.
Criterion parse_criterion(const Value& value);

// The criterion of a database criteria cell: as parse_criterion, except that text without an operator
// selects the texts that begin with it.
Criterion parse_database_criterion(const Value& value);

bool criterion_matches(const Value& value, const Criterion& criterion);

}  // namespace vantrel
