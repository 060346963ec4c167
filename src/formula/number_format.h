// Numbers laid out by a format pattern as Excel's TEXT and VBA's Format do: sections, digit placeholders,
// grouping, percent, scaling, exponents, literals, dates, times and elapsed time. A code it does not know is a failure,
// never a guessed text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// A number to lay out: a Float is taken to its 15 significant digits, as a cell shows it; an Integer
// keeps every digit.
struct FormatNumber {
    double value = 0;
    std::optional<std::int64_t> exact;
};

// The number written by the pattern. Digits round half away from zero on the decimal digits. A date or
// time pattern given a serial outside the calendar (negative, or past 9999-12-31) gives nothing, except
// that a section of elapsed counts alone ([h], [m]:[ss]) writes any number, a negative one with its sign.
// Decimal placeholders past max_places write nothing. Throws "{who}: unsupported format '{pattern}'" for
// codes outside this set. With vba_codes the date codes are VBA Format's where they differ from the
// worksheet's: "y" is the day of the year, and "yyy" and five or more of y, d or m are refused.
std::optional<std::string> format_number_pattern(const FormatNumber& number, std::string_view pattern,
                                                 std::string_view who, std::size_t max_places = SIZE_MAX,
                                                 bool vba_codes = false);

// What a number format shows of a number, by its first section: a calendar date, a time (of day or
// elapsed), both (m/d/yyyy h:mm), or neither (a plain number: General, 0.00). Never fails: a pattern it
// cannot read shows what its date and time letters say.
struct NumberFormatShows {
    bool date = false;
    bool time = false;
};
NumberFormatShows number_format_shows(std::string_view pattern);

// Whether Excel takes the pattern as a format at all: its quotes and brackets closed, no escape at its
// end, at most four sections. TEXT answers #VALUE! for one it refuses, before any code is read.
bool format_pattern_well_formed(std::string_view pattern);

// A text laid out by the pattern's text section: the fourth, or a single section holding "@", with each
// "@" standing for the text and its literals around it. Without one the text is its own result. Throws as
// format_number_pattern does for codes a text section cannot hold.
std::string format_text_pattern(std::string_view text, std::string_view pattern, std::string_view who);

}  // namespace vantrel
