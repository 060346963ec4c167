// VBA's Format: a number, a date or a Boolean laid out by a number-format pattern (the worksheet's codes
// and VBA's own), and a text by VBA's text codes. Pure: it reads no cell and keeps no state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/number_format.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "vm/vba_builtins.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

bool is_general(std::string_view pattern) {
    if (pattern.empty()) return true;
    std::string lower(pattern);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower == "general" || lower == "general number";
}

// The section of a pattern up to the first ";" outside quotes and escapes, or the one after it.
std::string_view pattern_section(std::string_view pattern, bool second) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '"') {
            i = pattern.find('"', i + 1);
            if (i == std::string_view::npos) break;
        } else if (pattern[i] == '\\') {
            ++i;
        } else if (pattern[i] == ';') {
            if (!second) return pattern.substr(0, i);
            if (from != 0) return pattern.substr(from, i - from);
            from = i + 1;
        }
    }
    if (!second) return pattern;
    return from == 0 ? std::string_view() : pattern.substr(from);
}

// A pattern for texts: its first section holds a character placeholder (@ or &) or a text flag (<, > or !)
// outside quotes and escapes.
bool is_text_pattern(std::string_view pattern) {
    const std::string_view first = pattern_section(pattern, false);
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] == '"') {
            i = first.find('"', i + 1);
            if (i == std::string_view::npos) return false;
        } else if (first[i] == '\\') {
            ++i;
        } else if (std::string_view("@&<>!").find(first[i]) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// VBA's text formats: "@" shows a character or a space, "&" a character or nothing, filled from the right
// unless "!" fills them from the left; "<" and ">" show the text in lower or upper case; anything else, quoted
// or after a backslash, stands as it is. Characters beyond the placeholders go before the first one (after the last
// with "!"): nothing of the text is lost. A second section is for an empty text.
std::string vba_format_text(std::string_view text, std::string_view pattern) {
    std::string_view section = pattern_section(pattern, false);
    if (text.empty() && !pattern_section(pattern, true).empty()) section = pattern_section(pattern, true);
    struct Piece {
        std::string literal;
        char placeholder = 0;  // '@' or '&'; 0 for a literal
    };
    std::vector<Piece> pieces;
    bool left_to_right = false;
    int case_change = 0;  // -1 lower, 1 upper
    std::size_t placeholders = 0;
    for (std::size_t i = 0; i < section.size();) {
        const char c = section[i];
        if (c == '"') {
            std::size_t close = section.find('"', i + 1);
            if (close == std::string_view::npos) close = section.size();
            pieces.push_back({std::string(section.substr(i + 1, close - i - 1))});
            i = close + 1;
        } else if (c == '\\' && i + 1 < section.size()) {
            std::size_t next = i + 1;
            next_code_point(section, next);
            pieces.push_back({std::string(section.substr(i + 1, next - i - 1))});
            i = next;
        } else if (c == '@' || c == '&') {
            pieces.push_back({{}, c});
            ++placeholders;
            ++i;
        } else if (c == '<' || c == '>') {
            case_change = c == '<' ? -1 : 1;
            ++i;
        } else if (c == '!') {
            left_to_right = true;
            ++i;
        } else {
            std::size_t next = i;
            next_code_point(section, next);
            pieces.push_back({std::string(section.substr(i, next - i))});
            i = next;
        }
    }
    const std::string cased = case_change < 0 ? to_lower(text) : case_change > 0 ? to_upper(text) : std::string(text);
    if (placeholders == 0) {
        std::string out;
        for (const Piece& piece : pieces) out += piece.literal;
        return out + cased;
    }
    // The characters each placeholder takes, in the order the placeholders stand.
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < cased.size();) {
        const std::size_t start = i;
        next_code_point(cased, i);
        chars.emplace_back(cased.substr(start, i - start));
    }
    const std::size_t n = chars.size();
    std::string out;
    std::size_t slot = 0;
    for (const Piece& piece : pieces) {
        if (piece.placeholder == 0) {
            out += piece.literal;
            continue;
        }
        // Right to left, the last placeholder takes the last character; left to right, the first the first.
        const auto place = static_cast<std::int64_t>(slot);
        const std::int64_t at = left_to_right ? place : place - static_cast<std::int64_t>(placeholders) +
                                                            static_cast<std::int64_t>(n);
        if (!left_to_right && slot == 0) {
            for (std::int64_t k = 0; k < at; ++k) out += chars[static_cast<std::size_t>(k)];
        }
        if (at >= 0 && static_cast<std::size_t>(at) < n) {
            out += chars[static_cast<std::size_t>(at)];
        } else if (piece.placeholder == '@') {
            out += ' ';
        }
        if (left_to_right && slot + 1 == placeholders) {
            for (std::size_t k = placeholders; k < n; ++k) out += chars[k];
        }
        ++slot;
    }
    return out;
}

}  // namespace

// A number, a date, a Boolean or a text that reads as a number is laid out by the pattern as VBA does (half away
// from zero, literals in place, percent, sections, dates and times); other values keep their text.
std::string vba_format_number(const Value& value, std::string_view pattern) {
    if (is_general(pattern)) return vba_value_to_string(value);
    if (is_text_pattern(pattern)) return vba_format_text(vba_value_to_string(value), pattern);
    FormatNumber number;
    if (value.is(ValueTag::Integer)) {
        number.exact = value.integer();  // every digit, beyond what a float holds
    } else if (value.is(ValueTag::Float)) {
        number.value = value.number();
    } else if (value.is(ValueTag::Date) && value.date_has_time()) {
        number.value = value.date_serial();
    } else if (value.is(ValueTag::Date)) {
        number.exact = value.date();
    } else if (value.is(ValueTag::Boolean)) {
        number.exact = value.boolean() ? -1 : 0;  // a pattern lays a Boolean out as its number
    } else if (const auto parsed =
                   value.is(ValueTag::Str) ? parse_vba_number_text(trim_white_space(value.text())) : std::nullopt) {
        number.value = *parsed;
    } else {
        return vba_value_to_string(value);
    }
    std::optional<std::string> text = format_number_pattern(number, pattern, "Format", SIZE_MAX, true);
    if (!text) fail("Invalid procedure call or argument");
    return std::move(*text);
}

}  // namespace vantrel
