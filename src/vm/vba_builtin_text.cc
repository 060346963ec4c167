// VBA text built-ins: positions and lengths count characters (Unicode scalar values), never bytes.
// Long texts are walked without copying or decoding the part before the position asked for.
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "types/ascii.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "types/vba_array.h"
#include "vm/vba_builtins.h"
#include "vm/vba_interp.h"
#include "vm/vba_ops.h"
#include "vm/vba_values.h"
#include "xml/xml_text.h"  // append_utf8

namespace vantrel {
namespace {

constexpr std::uint64_t kAsciiMask = 0x8080808080808080ull;

// True when the `Words` eight-byte words from text[i] hold only ASCII bytes; the caller checks the length.
template <std::size_t Words>
bool ascii_words_at(std::string_view text, std::size_t i) {
    std::uint64_t bits = 0;
    for (std::size_t w = 0; w < Words; ++w) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i + w * 8, sizeof word);
        bits |= word;
    }
    return (bits & kAsciiMask) == 0;
}

// The byte offset reached by stepping over up to `count` characters from byte `from`; `count` drops by
// the characters stepped over, so it stays above 0 only when the text ended first.
std::size_t advance_chars(std::string_view text, std::size_t from, std::uint64_t& count) {
    std::size_t i = from;
    while (count > 0 && i < text.size()) {
        // Long runs of ASCII, the common case of long texts, are stepped over a block at a time.
        if (count >= 64 && text.size() - i >= 64 && ascii_words_at<8>(text, i)) {
            i += 64;
            count -= 64;
            continue;
        }
        if (count >= 8 && text.size() - i >= 8 && ascii_words_at<1>(text, i)) {
            i += 8;
            count -= 8;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        } else {
            next_code_point(text, i);
        }
        --count;
    }
    return i;
}

std::uint64_t char_count(std::string_view text) {
    std::uint64_t count = UINT64_MAX;
    advance_chars(text, 0, count);
    return UINT64_MAX - count;
}

// The text from character `start` (0-based) taking at most `length` characters.
std::string char_slice(std::string_view text, std::uint64_t start, std::uint64_t length) {
    std::uint64_t skip = start;
    const std::size_t first = advance_chars(text, 0, skip);
    if (skip > 0) return {};
    const std::size_t last = advance_chars(text, first, length);
    return std::string(text.substr(first, last - first));
}

// An error value read from a cell has no text to VBA: every text function refuses it.
void refuse_error(const Value& value) {
    if (value.is(ValueTag::Error)) fail("Type mismatch");
}

// The text of an argument: a Str's own text in place, the VBA text of any other value in `scratch`.
std::string_view text_arg(const Value& value, std::string& scratch) {
    if (value.is(ValueTag::Str)) return value.text();
    refuse_error(value);
    scratch = vba_value_to_string(value);
    return scratch;
}

[[noreturn]] void invalid_call() { fail("Invalid procedure call or argument"); }

// The text functions that return a Variant (Mid, Left, Right, InStr, the case and trim functions) give
// Null for a Null text; those whose texts must be Strings (Split, Replace) refuse it.
bool is_null(const Value& value) { return value.is(ValueTag::Null); }
void refuse_null(const Value& value) {
    if (is_null(value)) fail("Invalid use of Null");
}

// A length: the number rounded to a whole one as VBA passes a Long (half to even); below 0 is refused.
std::uint64_t count_arg(const Value& value) {
    const std::int64_t n = vba_round_to_integer(value);
    if (n < 0) invalid_call();
    return static_cast<std::uint64_t>(n);
}

// A character position: as a length, but from 1 on.
std::uint64_t position_arg(const Value& value) {
    const std::uint64_t n = count_arg(value);
    if (n == 0) invalid_call();
    return n;
}

// vbBinaryCompare (0) compares characters as they are, vbTextCompare (1) without regard to case; -1
// (vbUseCompareOption), like an omitted argument, takes the module's Option Compare.
bool text_compare_arg(const VbaRun& run, VbaArgs args, std::size_t at) {
    if (args.size() <= at) return run.text_compare;
    const std::int64_t n = vba_round_to_integer(args[at]);
    if (n == 1) return true;
    if (n != 0 && n != -1) invalid_call();
    return n == -1 && run.text_compare;
}

// The first character of the character's full upper-case mapping: the ß of "Straße" matches an S.
char32_t first_upper(char32_t c) {
    if (c < 0x80) return ascii_upper(c);
    std::string one;
    append_utf8(one, c);
    const std::string upper = to_upper(one);
    std::size_t i = 0;
    return upper.empty() ? c : next_code_point(upper, i);
}

char32_t decode_at(std::string_view text, std::size_t& i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
        ++i;
        return byte;
    }
    return next_code_point(text, i);
}

struct Match {
    std::size_t start;  // bytes of the searched text
    std::size_t end;
};

// The first occurrence of a non-empty `wanted` in `text` from byte `from`: byte for byte, or with
// ignore_case character by character on the first character of each one's upper-case mapping.
class Finder {
public:
    Finder(std::string_view wanted, bool ignore_case) : wanted_(wanted), ignore_case_(ignore_case) {
        if (!ignore_case) return;
        for (std::size_t i = 0; i < wanted.size();) sought_.push_back(first_upper(decode_at(wanted, i)));
    }

    std::optional<Match> find(std::string_view text, std::size_t from) const {
        if (!ignore_case_) {
            const std::size_t at = text.find(wanted_, from);
            if (at == std::string_view::npos) return std::nullopt;
            return Match{at, at + wanted_.size()};
        }
        for (std::size_t at = from; at < text.size();) {
            std::size_t i = at;
            std::size_t matched = 0;
            while (matched < sought_.size() && i < text.size() && first_upper(decode_at(text, i)) == sought_[matched]) {
                ++matched;
            }
            if (matched == sought_.size()) return Match{at, i};
            if (i >= text.size() && matched > 0) return std::nullopt;  // the rest is shorter than the sought text
            decode_at(text, at);
        }
        return std::nullopt;
    }

private:
    std::string_view wanted_;
    bool ignore_case_;
    std::vector<char32_t> sought_;
};

Value fn_len(VbaRun&, VbaArgs args) {
    need_args(args, 1, "Len requires 1 argument");
    const Value& value = args[0];
    if (value.is(ValueTag::Empty)) return Value(0);
    if (value.is(ValueTag::Null)) return Value(Null{});
    if (value.is(ValueTag::Str)) return Value(static_cast<std::int64_t>(char_count(value.text())));
    refuse_error(value);
    return Value(static_cast<std::int64_t>(char_count(vba_display_text(value))));
}

Value fn_mid(VbaRun&, VbaArgs args) {
    need_args(args, 2, "Mid requires at least 2 arguments");
    if (is_null(args[0])) return Value(Null{});
    std::string scratch;
    const std::string_view text = text_arg(args[0], scratch);
    const std::uint64_t start = position_arg(args[1]);
    const std::uint64_t length = args.size() > 2 ? count_arg(args[2]) : UINT64_MAX;
    return Value(char_slice(text, start - 1, length));
}

Value fn_left(VbaRun&, VbaArgs args) {
    need_args(args, 2, "Left requires 2 arguments");
    if (is_null(args[0])) return Value(Null{});
    std::string scratch;
    const std::string_view text = text_arg(args[0], scratch);
    return Value(char_slice(text, 0, count_arg(args[1])));
}

Value fn_right(VbaRun&, VbaArgs args) {
    need_args(args, 2, "Right requires 2 arguments");
    if (is_null(args[0])) return Value(Null{});
    std::string scratch;
    const std::string_view text = text_arg(args[0], scratch);
    const std::uint64_t length = count_arg(args[1]);
    const std::uint64_t total = char_count(text);
    return Value(char_slice(text, length >= total ? 0 : total - length, length));
}

Value fn_instr(VbaRun& run, VbaArgs args) {
    need_args(args, 2, "InStr requires at least 2 arguments");
    const bool with_start = args.size() >= 3;
    const std::uint64_t start = with_start ? position_arg(args[0]) : 1;
    if (is_null(args[with_start ? 1 : 0]) || is_null(args[with_start ? 2 : 1])) return Value(Null{});
    std::string scratch;
    std::string wanted_scratch;
    const std::string_view text = text_arg(args[with_start ? 1 : 0], scratch);
    const std::string_view wanted = text_arg(args[with_start ? 2 : 1], wanted_scratch);
    const bool ignore_case = text_compare_arg(run, args, 3);
    if (wanted.empty()) return Value(static_cast<std::int64_t>(std::min<std::uint64_t>(start, INT64_MAX)));
    const std::uint64_t first = start - 1;
    std::uint64_t skip = first;
    const std::size_t from = advance_chars(text, 0, skip);
    if (skip > 0 || from >= text.size()) return Value(0);
    const std::optional<Match> found = Finder(wanted, ignore_case).find(text, from);
    if (!found) return Value(0);
    return Value(static_cast<std::int64_t>(first + char_count(text.substr(from, found->start - from)) + 1));
}

Value fn_replace(VbaRun& run, VbaArgs args) {
    need_args(args, 3, "Replace requires at least 3 arguments");
    for (std::size_t i = 0; i < 3; ++i) refuse_null(args[i]);
    std::string scratch[3];
    const std::string_view whole = text_arg(args[0], scratch[0]);
    const std::string_view find = text_arg(args[1], scratch[1]);
    const std::string_view with = text_arg(args[2], scratch[2]);
    // Replace(text, find, with, [start], [count], [compare]): the result begins at start.
    std::uint64_t skip = args.size() > 3 ? position_arg(args[3]) - 1 : 0;
    const std::int64_t limit = args.size() > 4 ? vba_round_to_integer(args[4]) : -1;
    if (limit < -1) invalid_call();
    const bool ignore_case = text_compare_arg(run, args, 5);
    const std::string_view text = whole.substr(advance_chars(whole, 0, skip));
    if (find.empty() || limit == 0) return Value(text);
    const Finder finder(find, ignore_case);
    // Each hit trades its bytes for with's: the length is known before anything is built.
    std::uint64_t hits = 0;
    std::uint64_t found_bytes = 0;
    for (std::optional<Match> hit = finder.find(text, 0); hit && static_cast<std::int64_t>(hits) != limit;
         hit = finder.find(text, hit->end)) {
        ++hits;
        found_bytes += hit->end - hit->start;
    }
    const std::uint64_t length = text.size() - found_bytes;
    check_vba_text_size(length, hits, with.size());
    std::string out;
    out.reserve(length + hits * with.size());
    std::size_t at = 0;
    std::int64_t done = 0;
    for (std::optional<Match> hit = finder.find(text, 0); hit && done != limit; hit = finder.find(text, at)) {
        out.append(text.substr(at, hit->start - at));
        out += with;
        at = hit->end;
        ++done;
    }
    out.append(text.substr(at));
    return Value(std::move(out));
}

// StrComp(a, b, [compare]): -1, 0 or 1 as a sorts before, with or after b; Null when either is Null.
Value fn_strcomp(VbaRun& run, VbaArgs args) {
    need_args(args, 2, "StrComp requires at least 2 arguments");
    const bool ignore_case = text_compare_arg(run, args, 2);
    if (is_null(args[0]) || is_null(args[1])) return Value(Null{});
    std::string scratch[2];
    const Value a(std::string(text_arg(args[0], scratch[0])));
    const Value b(std::string(text_arg(args[1], scratch[1])));
    const std::strong_ordering order = vba_compare_values(a, b, ignore_case);
    return Value(static_cast<std::int64_t>(order < 0 ? -1 : order > 0 ? 1 : 0));
}

// The byte range of the text left after dropping spaces at the start and/or the end: VBA's trims take
// spaces only, leaving tabs and line breaks.
std::string_view trim_ends(std::string_view text, bool start, bool end) {
    if (start) text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    if (end) text.remove_suffix(text.size() - (text.find_last_not_of(' ') + 1));
    return text;
}

template <bool Start, bool End>
Value fn_trim(VbaRun&, VbaArgs args) {
    need_args(args, 1, Start && End ? "Trim requires 1 argument" : Start ? "LTrim requires 1 argument"
                                                                         : "RTrim requires 1 argument");
    if (is_null(args[0])) return Value(Null{});
    std::string scratch;
    const std::string_view text = text_arg(args[0], scratch);
    return Value(trim_ends(text, Start, End));
}

Value fn_ucase(VbaRun&, VbaArgs args) {
    need_args(args, 1, "UCase requires 1 argument");
    if (is_null(args[0])) return Value(Null{});
    std::string scratch;
    return Value(to_upper(text_arg(args[0], scratch)));
}

Value fn_lcase(VbaRun&, VbaArgs args) {
    need_args(args, 1, "LCase requires 1 argument");
    if (is_null(args[0])) return Value(Null{});
    std::string scratch;
    return Value(to_lower(text_arg(args[0], scratch)));
}

// Split(text, [delimiter], [limit], [compare]): an empty text gives an array without elements and an
// empty delimiter the whole text as the one element; limit -1 takes every piece, n at most n (the last
// holding the rest), 0 none.
Value fn_split(VbaRun& run, VbaArgs args) {
    need_args(args, 1, "Split requires at least 1 argument");
    refuse_null(args[0]);
    std::string scratch[2];
    const std::string_view whole = text_arg(args[0], scratch[0]);
    const std::string_view delimiter = args.size() > 1 ? text_arg(args[1], scratch[1]) : std::string_view(" ");
    const std::int64_t limit = args.size() > 2 ? vba_round_to_integer(args[2]) : -1;
    if (limit < -1) invalid_call();
    const bool ignore_case = text_compare_arg(run, args, 3);
    std::vector<Value> pieces;
    if (whole.empty() || limit == 0) return Value(vba_array_from_values(std::move(pieces)));
    if (delimiter.empty() || limit == 1) {
        pieces.emplace_back(whole);
        return Value(vba_array_from_values(std::move(pieces)));
    }
    const Finder finder(delimiter, ignore_case);
    // The cuts are counted first: the pieces stay within the element limit of every VBA array before
    // any is made.
    const auto more_wanted = [&](std::uint64_t cuts) {
        return limit == -1 || cuts + 1 < static_cast<std::uint64_t>(limit);
    };
    std::uint64_t cuts = 0;
    for (std::optional<Match> hit = finder.find(whole, 0); hit && more_wanted(cuts);) {
        ++cuts;
        hit = finder.find(whole, hit->end);
    }
    if (cuts + 1 > static_cast<std::uint64_t>(kMaxVbaArrayElements)) fail("Out of memory");
    pieces.reserve(static_cast<std::size_t>(cuts + 1));
    std::size_t at = 0;
    for (std::optional<Match> hit = finder.find(whole, 0); hit && pieces.size() < cuts; hit = finder.find(whole, at)) {
        pieces.emplace_back(whole.substr(at, hit->start - at));
        at = hit->end;
    }
    pieces.emplace_back(whole.substr(at));
    return Value(vba_array_from_values(std::move(pieces)));
}

Value fn_join(VbaRun&, VbaArgs args) {
    need_args(args, 1, "Join requires at least 1 argument");
    std::string scratch;
    const std::string_view separator = args.size() > 1 ? text_arg(args[1], scratch) : std::string_view(" ");
    const Value& list = args[0];
    const std::span<const Value> items = list.is(ValueTag::Array)      ? std::span<const Value>(list.array())
                                         : list.is(ValueTag::VbaArray) ? std::span<const Value>(list.vba_array().elements)
                                                                       : std::span<const Value>(&list, 1);
    // The texts and separators are counted first; items that are not texts add their short forms after.
    std::uint64_t length = 0;
    for (const Value& item : items) {
        if (item.is(ValueTag::Str)) length += item.text().size();
    }
    if (!items.empty()) check_vba_text_size(length, items.size() - 1, separator.size());
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        append_vba_value_text(out, items[i]);
    }
    check_vba_text_size(out.size());
    return Value(std::move(out));
}

// Chr takes a character code of the 8-bit set, 0 to 255; ChrW a UTF-16 code unit, -32768 to 65535 with the
// negative ones counted from 65536. Both are passed as a Long (rounded half to even). A lone surrogate
// half has no place in a text here and is refused.
template <bool Wide>
Value fn_chr(VbaRun&, VbaArgs args) {
    need_args(args, 1, Wide ? "ChrW requires 1 argument" : "Chr requires 1 argument");
    std::int64_t code = vba_round_to_integer(args[0]);
    if (code < (Wide ? -32768 : 0) || code > (Wide ? 65535 : 255)) invalid_call();
    if (code < 0) code += 65536;
    if (code >= 0xD800 && code <= 0xDFFF) fail("ChrW: invalid code {}", code);
    std::string out;
    append_utf8(out, static_cast<char32_t>(code));
    return Value(std::move(out));
}

Value fn_asc(VbaRun&, VbaArgs args) {
    need_args(args, 1, "Asc requires 1 argument");
    std::string scratch;
    const std::string_view text = text_arg(args[0], scratch);
    if (text.empty()) fail("Invalid procedure call or argument");
    std::size_t i = 0;
    return Value(static_cast<std::int64_t>(decode_at(text, i)));
}

Value fn_val(VbaRun&, VbaArgs args) {
    need_args(args, 1, "Val requires 1 argument");
    const Value& value = args[0];
    refuse_error(value);
    return vba_number_result(vba_val(value.is(ValueTag::Str) ? value.text() : vba_display_text(value)));
}

Value fn_str(VbaRun&, VbaArgs args) {
    need_args(args, 1, "Str requires 1 argument");
    const Value& value = args[0];
    refuse_error(value);
    const bool non_negative = (value.is(ValueTag::Integer) && value.integer() >= 0) ||
                              (value.is(ValueTag::Float) && value.number() >= 0);
    return Value(non_negative ? " " + vba_display_text(value) : vba_display_text(value));
}

Value fn_format(VbaRun&, VbaArgs args) {
    need_args(args, 1, "Format requires at least 1 argument");
    std::string scratch;
    const std::string_view pattern = args.size() > 1 ? text_arg(args[1], scratch) : std::string_view();
    // FirstDayOfWeek (0 to 7) and FirstWeekOfYear (0 to 3) only steer the week codes "w" and "ww", which
    // patterns here do not take: they are checked for range and change nothing else.
    const auto check_setting = [&](std::size_t at, std::uint64_t highest) {
        if (args.size() > at && static_cast<std::uint64_t>(vba_round_to_integer(args[at])) > highest) invalid_call();
    };
    check_setting(2, 7);
    check_setting(3, 3);
    // An error value has no number to format: its text, whatever the pattern.
    if (args[0].is(ValueTag::Error)) return Value(vba_display_text(args[0]));
    return Value(vba_format_number(args[0], pattern));
}

constexpr VbaBuiltin kTextBuiltins[] = {
    {"len", fn_len, 1, 1},
    {"mid", fn_mid, 2, 3},
    {"left", fn_left, 2, 2},
    {"right", fn_right, 2, 2},
    {"instr", fn_instr, 2, 4},
    {"replace", fn_replace, 3, 6},
    {"trim", fn_trim<true, true>, 1, 1},
    {"ltrim", fn_trim<true, false>, 1, 1},
    {"rtrim", fn_trim<false, true>, 1, 1},
    {"ucase", fn_ucase, 1, 1},
    {"lcase", fn_lcase, 1, 1},
    {"split", fn_split, 1, 4},
    {"strcomp", fn_strcomp, 2, 3},
    {"join", fn_join, 1, 2},
    {"chr", fn_chr<false>, 1, 1},
    {"chrw", fn_chr<true>, 1, 1},
    {"asc", fn_asc, 1, 1},
    {"val", fn_val, 1, 1},
    {"str", fn_str, 1, 1},
    {"format", fn_format, 1, 4},
};

}  // namespace

std::span<const VbaBuiltin> vba_text_builtins() { return kTextBuiltins; }

}  // namespace vantrel
