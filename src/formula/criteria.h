// Criteria of COUNTIF and its relatives (and of the database functions): a criterion value parsed once
// into a Criterion, then tested against cell values. Parsing and testing never fail and keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "types/value.h"

namespace vantrel {

enum class CriterionOp : std::uint8_t { Greater, GreaterEqual, Less, LessEqual, NotEqual };

// A criterion that is not text: the value itself, matched by formula_values_equal.
struct CriterionEquals {
    Value value;
};
// Text without operator or wildcard that reads as a number: Integer or Float.
struct CriterionEqualsNumber {
    Value number;
};
// Any other text without operator or wildcard, as written.
struct CriterionEqualsText {
    std::string text;
};
// "<>" followed by text that does not read as a number: the text after the operator.
struct CriterionNotEqualText {
    std::string text;
};
// Text without operator holding "*" or "?", upper-cased with the full Unicode mapping.
struct CriterionWildcard {
    std::string pattern;
};
// An operator and its operand; NaN when the operand does not read as a number, which matches nothing.
struct CriterionCompare {
    CriterionOp op;
    double operand;
};

using Criterion = std::variant<CriterionEquals, CriterionEqualsNumber, CriterionEqualsText, CriterionNotEqualText,
                               CriterionWildcard, CriterionCompare>;

Criterion parse_criterion(const Value& value);

bool criterion_matches(const Value& value, const Criterion& criterion);

}  // namespace vantrel
