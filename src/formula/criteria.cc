// Parsing and testing of criteria: operators compare numbers only, a leading "=" is plain text, and
// blank cells take part through their number 0 or their empty text. Nothing here fails.
#include "formula/criteria.h"

#include <cmath>
#include <optional>
#include <string_view>

#include <absl/strings/match.h>

#include "formula/convert.h"
#include "formula/functions_dates.h"
#include "formula/wildcard.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

constexpr double kNotEqualTolerance = 2.220446049250313e-16;  // 2^-52

// A date operand compares as its serial, as it does when a date is joined to the operator (">"&DATE(...)
// gives ">2024-01-05").
std::optional<double> operand_value(std::string_view text) {
    if (const auto number = parse_number_text(text)) return number;
    if (const auto serial = date_text_serial(text)) return static_cast<double>(*serial);
    return std::nullopt;
}

double operand_number(std::string_view text) { return operand_value(text).value_or(std::nan("")); }

// Equal texts of one byte length, ASCII letters compared without case and every other byte exactly.
bool same_text(std::string_view a, std::string_view b) {
    return absl::EqualsIgnoreCase(absl::string_view(a.data(), a.size()), absl::string_view(b.data(), b.size()));
}

// Text compares as it stands; any other value through its text form (a number's digits, TRUE, a date's
// year-month-day), a blank as the empty text.
bool matches_text(const Value& value, std::string_view text) {
    if (value.is(ValueTag::Str)) return same_text(value.text(), text);
    if (value.is_empty()) return text.empty();
    // A date's text is its serial's; a text naming its day matches it too.
    if (value.is(ValueTag::Date) && date_text_serial(text) == value.date()) return true;
    return same_text(formula_value_to_text(value), text);
}

bool compare_matches(const Value& value, CriterionOp op, double x) {
    const auto number = number_if_convertible(value);
    if (!number) return false;
    const double d = *number;
    switch (op) {
        case CriterionOp::Greater: return d > x;
        case CriterionOp::GreaterEqual: return d >= x;
        case CriterionOp::Less: return d < x;
        case CriterionOp::LessEqual: return d <= x;
        case CriterionOp::NotEqual: return std::fabs(d - x) > kNotEqualTolerance;
    }
    return false;
}

}  // namespace

Criterion parse_criterion(const Value& value) {
    if (!value.is(ValueTag::Str)) return CriterionEquals{value};
    const std::string_view text = value.text();
    if (text.starts_with(">=")) return CriterionCompare{CriterionOp::GreaterEqual, operand_number(text.substr(2))};
    if (text.starts_with("<=")) return CriterionCompare{CriterionOp::LessEqual, operand_number(text.substr(2))};
    if (text.starts_with("<>")) {
        const std::string_view rest = text.substr(2);
        if (const auto number = operand_value(rest)) return CriterionCompare{CriterionOp::NotEqual, *number};
        return CriterionNotEqualText{std::string(rest)};
    }
    if (text.starts_with("<")) return CriterionCompare{CriterionOp::Less, operand_number(text.substr(1))};
    if (text.starts_with(">")) return CriterionCompare{CriterionOp::Greater, operand_number(text.substr(1))};
    if (holds_wildcard(text)) return CriterionWildcard{to_upper(text)};
    if (const auto number = parse_number_text(text)) return CriterionEqualsNumber{number_result(*number)};
    return CriterionEqualsText{std::string(text)};
}

bool criterion_matches(const Value& value, const Criterion& criterion) {
    switch (criterion.index()) {
        case 0: return formula_values_equal(value, std::get<CriterionEquals>(criterion).value);
        case 1: return formula_values_equal(value, std::get<CriterionEqualsNumber>(criterion).number);
        case 2: return matches_text(value, std::get<CriterionEqualsText>(criterion).text);
        case 3: return !matches_text(value, std::get<CriterionNotEqualText>(criterion).text);
        case 4: {
            const std::string upper = to_upper(value.is(ValueTag::Str) ? value.text() : formula_value_to_text(value));
            return wildcard_match(upper, std::get<CriterionWildcard>(criterion).pattern);
        }
        default: {
            const auto& compare = std::get<CriterionCompare>(criterion);
            return compare_matches(value, compare.op, compare.operand);
        }
    }
}

}  // namespace vantrel
