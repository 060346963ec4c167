// Parsing and testing of criteria. A criterion text is an optional operator and an operand read as a
// number (or date), TRUE or FALSE, an error text, or else text; each kind of operand selects values of
// its own kind only, but for numeric texts under "=". Nothing here fails.
#include "formula/criteria.h"

#include <cmath>
#include <compare>
#include <limits>
#include <optional>
#include <string_view>

#include "formula/convert.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// A "<>" on numbers treats values within this absolute distance as equal: for 1.0 against 1.0 +
// 2^-52 the distance is exactly 2^-52, not above it, so the value is not selected.
constexpr double kNotEqualTolerance = 2.220446049250313e-16;  // 2^-52
// The operand of a criterion that can hold no number; every comparison with NaN is false, so such
// a criterion selects no value.
constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();

// Used with doubles, Booleans (false before true) and the sign of a text ordering compared with 0.
template <typename T>
bool holds(CriterionOp op, const T& a, const T& b) {
    switch (op) {
        case CriterionOp::Equal: return a == b;
        case CriterionOp::NotEqual: return a != b;
        case CriterionOp::Greater: return a > b;
        case CriterionOp::GreaterEqual: return a >= b;
        case CriterionOp::Less: return a < b;
        case CriterionOp::LessEqual: return a <= b;
    }
    return false;
}

// stored_number leaves out text, Booleans and blanks, so those take the branch below.
bool number_matches(const Value& value, const CriterionNumber& c) {
    const auto d = stored_number(value);
    if (!d) {
        // Under "=" only, a text is read the way a typed entry is. For example, the text "$1,000"
        // reads as 1000 and so matches the criterion 1000.
        if (c.op == CriterionOp::Equal && value.is(ValueTag::Str)) {
            // The text read as the operand is read, so that a text matches the criterion it spells.
            const std::optional<Value> typed = read_typed_entry(value.text());
            return typed && stored_number(*typed) == c.x;
        }
        // Any other value that is not a number is selected only by "<>", and only when the operand
        // is a real number.
        return c.op == CriterionOp::NotEqual && !std::isnan(c.x);
    }
    if (c.op == CriterionOp::NotEqual) return std::fabs(*d - c.x) > kNotEqualTolerance;
    return holds(c.op, *d, c.x);
}

// Values that are not texts are selected only by "<>". "=" and "<>" ignore letter case; the other
// operators use the formula order.
bool text_matches(const Value& value, const CriterionText& c) {
    if (!value.is(ValueTag::Str)) return c.op == CriterionOp::NotEqual;
    if (c.op == CriterionOp::Equal) return same_text_ignoring_case(value.text(), c.text.text());
    if (c.op == CriterionOp::NotEqual) return !same_text_ignoring_case(value.text(), c.text.text());
    const auto order = order_formula_values(value, c.text);
    if (!order) return false;
    // The ordering is reduced to -1, 0 or 1 so that holds can compare it with 0. For example, ">b"
    // selects "c" and not "a".
    const int sign = *order < 0 ? -1 : (*order > 0 ? 1 : 0);
    return holds(c.op, sign, 0);
}

bool is_blank(const Value& value) { return value.is_empty() || value.is(ValueTag::Null); }

// A value that is not text asks for equality with itself. An Empty value asks for the number 0.
// Any other kind gets the NaN operand and so selects nothing.
Criterion parse(const Value& value, bool open_text) {
    switch (value.tag()) {
        case ValueTag::Integer:
        case ValueTag::Float:
        case ValueTag::Date: return CriterionNumber{CriterionOp::Equal, *stored_number(value)};
        case ValueTag::Boolean: return CriterionBoolean{CriterionOp::Equal, value.boolean()};
        case ValueTag::Error: return CriterionError{CriterionOp::Equal, value.error()};
        // A reference to a blank cell asks for the number 0.
        case ValueTag::Empty: return CriterionNumber{CriterionOp::Equal, 0};
        case ValueTag::Str: break;
        default: return CriterionNumber{CriterionOp::Equal, kNoNumber};
    }
    const std::string_view text = value.text();
    CriterionOp op = CriterionOp::Equal;
    // skip is the length of the operator prefix: 2 for a two-character operator, 1 for one
    // character, 0 for none.
    std::size_t skip = 2;
    if (text.starts_with(">=")) {
        op = CriterionOp::GreaterEqual;
    } else if (text.starts_with("<=")) {
        op = CriterionOp::LessEqual;
    } else if (text.starts_with("<>")) {
        op = CriterionOp::NotEqual;
    } else {
        skip = 1;
        if (text.starts_with('<')) {
            op = CriterionOp::Less;
        } else if (text.starts_with('>')) {
            op = CriterionOp::Greater;
        } else if (!text.starts_with('=')) {
            skip = 0;
        }
    }
    const bool bare = skip == 0;
    const std::string_view rest = text.substr(skip);
    // With no operand, "" selects blanks and empty texts, "=" selects true blanks only, and "<>"
    // selects everything but true blanks. An ordering operator with no operand selects nothing.
    if (rest.empty()) {
        if (bare) return CriterionBlank{true, false};
        if (op == CriterionOp::Equal || op == CriterionOp::NotEqual) return CriterionBlank{false, op == CriterionOp::NotEqual};
        return CriterionNumber{op, kNoNumber};
    }
    // The operand is read as a typed entry is: "50%", "$1,000" and "(2)" are numbers, and a date
    // compares as its serial, as it does when a date is joined to the operator (">"&DATE(...) gives
    // ">2024-01-05").
    if (const std::optional<Value> typed = read_typed_entry(rest)) {
        if (typed->is(ValueTag::Boolean)) return CriterionBoolean{op, typed->boolean()};
        if (typed->is(ValueTag::Error)) return CriterionError{op, typed->error()};
        return CriterionNumber{op, *stored_number(*typed)};
    }
    // The open reading applies only to a bare operand of a database criterion.
    const bool open = open_text && bare;
    if ((op == CriterionOp::Equal || op == CriterionOp::NotEqual) && (open || holds_wildcard(rest))) {
        const bool negate = op == CriterionOp::NotEqual;
        WildcardPattern as_written(rest, open);
        // A pattern that turns out to hold no wildcard is compared as plain text, using its
        // literal.
        if (!as_written.has_wildcards()) return CriterionText{op, Value(as_written.literal())};
        // The pattern is uppercased here and each text is uppercased before matching, so letter
        // case is ignored.
        return CriterionPattern{WildcardPattern(to_upper(rest), open), negate};
    }
    // The remaining cases are an ordering operator with a text, or a plain text under "=" or "<>".
    // Both keep the text to be compared by text_matches.
    return CriterionText{op, Value(std::string(rest))};
}

}  // namespace

Criterion parse_criterion(const Value& value) { return parse(value, false); }

Criterion parse_database_criterion(const Value& value) { return parse(value, true); }

bool criterion_matches(const Value& value, const Criterion& criterion) {
    // The case numbers follow the order of the Criterion alternatives: number, text, blank,
    // pattern, Boolean, then error.
    switch (criterion.index()) {
        case 0: return number_matches(value, std::get<CriterionNumber>(criterion));
        case 1: return text_matches(value, std::get<CriterionText>(criterion));
        case 2: {
            const auto& blank = std::get<CriterionBlank>(criterion);
            const bool selected =
                is_blank(value) || (blank.empty_text_too && value.is(ValueTag::Str) && value.text().empty());
            // The selection is inverted when negate is set.
            return selected != blank.negate;
        }
        case 3: {
            const auto& pattern = std::get<CriterionPattern>(criterion);
            const bool selected = value.is(ValueTag::Str) && pattern.pattern.matches(to_upper(value.text()));
            return selected != pattern.negate;
        }
        case 4: {
            const auto& c = std::get<CriterionBoolean>(criterion);
            if (!value.is(ValueTag::Boolean)) return c.op == CriterionOp::NotEqual;
            return holds(c.op, value.boolean(), c.b);
        }
        default: {
            const auto& c = std::get<CriterionError>(criterion);
            if (!value.is(ValueTag::Error)) return c.op == CriterionOp::NotEqual;
            if (c.op == CriterionOp::Equal) return value.error() == c.kind;
            // An ordering operator on an error value selects nothing.
            return c.op == CriterionOp::NotEqual && value.error() != c.kind;
        }
    }
}

}  // namespace vantrel
