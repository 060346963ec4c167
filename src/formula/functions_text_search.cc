// Text worksheet functions that find text inside text and cut or rebuild text around it: FIND, SEARCH,
// REPLACE, SUBSTITUTE, TEXTBEFORE, TEXTAFTER and TEXTSPLIT. Positions count characters from 1; a
// cut never falls inside a character, and no rebuilt text may pass the cell text limit.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/args.h"
#include "formula/chars.h"
#include "formula/convert.h"
#include "formula/functions_text.h"
#include "formula/text_args.h"
#include "formula/wildcard.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// The characters FIND and SEARCH skip: start_num - 1, or 0 without one.
std::uint64_t start_offset(const FunctionCall& call) {
    return call.args.size() < 3 ? 0 : start_arg(call, 2) - 1;
}

// Text that is not found, or a start past the end, is #VALUE! in Excel.
[[noreturn]] void not_found() { throw ErrorValueAnswer{ErrorKind::Value}; }

// ---- finding

[[gnu::noinline]] Value search_text(const FunctionCall& call) {
    const std::u32string pattern = code_points(to_upper(text_arg(call, 0)));
    const std::string within_text = text_arg(call, 1);
    std::u32string within;
    within.reserve(within_text.size());
    for (std::size_t i = 0; i < within_text.size();) within += first_upper(next_code_point(within_text, i));
    const std::uint64_t s = start_offset(call);
    if (s > within.size()) not_found();
    const std::size_t found = wildcard_search(within, pattern, static_cast<std::size_t>(s));
    if (found == std::u32string::npos) not_found();
    return Value(static_cast<std::int64_t>(found) + 1);
}

Value search_function(const FunctionCall& call) {
    check_count(call, 2, 3, "SEARCH requires 2 or 3 arguments");
    return search_text(call);
}

[[gnu::noinline]] Value find_text(const FunctionCall& call) {
    const std::string find = text_arg(call, 0);
    const std::string within = text_arg(call, 1);
    const std::uint64_t s = start_offset(call);
    const std::size_t length = char_count(within);
    if (find.empty() ? s > length : s >= length) not_found();
    const std::size_t from = char_offset(within, static_cast<std::size_t>(s));
    const std::size_t at = std::string_view(within).find(find, from);
    if (at == std::string_view::npos) not_found();
    return Value(static_cast<std::int64_t>(char_count(std::string_view(within).substr(0, at))) + 1);
}

Value find_function(const FunctionCall& call) {
    check_count(call, 2, 3, "FIND requires 2 or 3 arguments");
    return find_text(call);
}

// ---- replacing

[[gnu::noinline]] Value replace_text(const FunctionCall& call) {
    const std::string old_text = text_arg(call, 0);
    const std::uint64_t start = start_arg(call, 1);
    const std::uint64_t removed = count_arg(call, 2);
    const std::string new_text = text_arg(call, 3);
    const std::size_t length = char_count(old_text);
    // A start past the end appends: s is held to the text's length.
    const std::uint64_t s = std::min<std::uint64_t>(start - 1, length);
    const std::uint64_t e = removed > length - s ? length : s + removed;
    const std::string_view text = old_text;
    BoundedText out;
    out.append(text.substr(0, char_offset(text, s)));
    out.append(new_text);
    out.append(text.substr(char_offset(text, e)));
    return std::move(out).result();
}

Value replace_function(const FunctionCall& call) {
    check_count(call, 4, 4, "REPLACE requires 4 arguments");
    return replace_text(call);
}

std::string_view piece_between(std::string_view text, std::size_t from, std::size_t to) {
    return text.substr(from, to - from);
}

[[gnu::noinline]] Value substitute_text(const FunctionCall& call) {
    const std::string text = text_arg(call, 0);
    const std::string old_text = text_arg(call, 1);
    const std::string new_text = text_arg(call, 2);
    // An instance below 1 is #VALUE!, even where there is nothing to replace.
    const std::uint64_t instance = call.args.size() == 4 ? start_arg(call, 3) : 0;
    if (old_text.empty()) return text_result(text);
    const std::string_view whole = text;
    BoundedText out;
    if (call.args.size() == 3) {
        std::size_t from = 0;
        for (std::size_t at = whole.find(old_text); at != std::string_view::npos; at = whole.find(old_text, from)) {
            out.append(piece_between(whole, from, at));
            out.append(new_text);
            from = at + old_text.size();
            if (out.overflowed()) break;
        }
        out.append(whole.substr(from));
        return std::move(out).result();
    }
    // Occurrences overlap here: the next one may begin one character after the last.
    std::size_t at = whole.find(old_text);
    for (std::uint64_t k = 1; k < instance && at != std::string_view::npos; ++k) {
        std::size_t next = at;
        next_code_point(whole, next);
        at = whole.find(old_text, next);
    }
    if (at == std::string_view::npos) return text_result(text);
    out.append(whole.substr(0, at));
    out.append(new_text);
    out.append(whole.substr(at + old_text.size()));
    return std::move(out).result();
}

Value substitute_function(const FunctionCall& call) {
    check_count(call, 3, 4, "SUBSTITUTE requires 3 or 4 arguments");
    return substitute_text(call);
}

// ---- cutting at delimiters

struct Cut {
    std::size_t start;  // of a match, in the original text
    std::size_t end;
};

// Every occurrence of any of the delimiters, from the left and without overlaps, as byte spans of the
// original text; where two begin at one place the longer is taken. Empty delimiters match nothing. With
// ignore_case both sides are lower-cased for the search and the spans traced back.
std::vector<Cut> delimiter_cuts(std::string_view text, const std::vector<std::string>& delimiters, bool ignore_case) {
    TracedLowerCase lowered;
    std::string_view haystack = text;
    std::vector<std::string> keys;
    if (ignore_case) {
        lowered = to_lower_traced(text);
        haystack = lowered.text;
    }
    for (const std::string& delimiter : delimiters) {
        if (delimiter.empty()) continue;
        std::string key = ignore_case ? to_lower(delimiter) : delimiter;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    // The next occurrence of each key at or after `from`, found again only once a cut has passed it.
    std::vector<std::size_t> next(keys.size(), 0);
    for (std::size_t k = 0; k < keys.size(); ++k) next[k] = haystack.find(keys[k]);
    std::vector<Cut> cuts;
    for (std::size_t from = 0;;) {
        std::size_t at = std::string_view::npos;
        std::size_t length = 0;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (next[k] != std::string_view::npos && next[k] < from) next[k] = haystack.find(keys[k], from);
            if (next[k] < at || (next[k] == at && at != std::string_view::npos && keys[k].size() > length)) {
                at = next[k];
                length = keys[k].size();
            }
        }
        if (at == std::string_view::npos) break;
        cuts.push_back(ignore_case ? Cut{lowered.source_start[at], lowered.source_end[at + length]} : Cut{at, at + length});
        from = at + length;
    }
    return cuts;
}

bool has_delimiter(const std::vector<std::string>& delimiters) {
    return std::any_of(delimiters.begin(), delimiters.end(), [](const std::string& d) { return !d.empty(); });
}

[[gnu::noinline]] Value text_around(const FunctionCall& call, bool after) {
    const std::string text = text_arg(call, 0);
    const std::vector<std::string> delimiters = delimiters_arg(call, 1);
    const std::int64_t instance = call.args.size() >= 3 ? truncate_to<std::int64_t>(text_number_arg(call, 2)) : 1;
    const bool ignore_case = call.args.size() >= 4 && flag_arg(call, 3);
    const bool match_end = call.args.size() >= 5 && flag_arg(call, 4);
    const std::uint64_t magnitude =
        instance < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(instance) : static_cast<std::uint64_t>(instance);
    if (instance == 0 || magnitude > char_count(text)) return Value(ErrorKind::Value);
    std::vector<Cut> cuts;
    if (!has_delimiter(delimiters)) {
        // The empty delimiter matches at once: at the start searching forward, at the end backward.
        cuts.push_back(instance > 0 ? Cut{0, 0} : Cut{text.size(), text.size()});
    } else {
        cuts = delimiter_cuts(text, delimiters, ignore_case);
        // match_end counts the edge the search runs toward as one more delimiter.
        if (match_end && instance > 0) cuts.push_back({text.size(), text.size()});
        if (match_end && instance < 0) cuts.insert(cuts.begin(), Cut{0, 0});
    }
    const auto count = static_cast<std::uint64_t>(cuts.size());
    if (magnitude > count) {
        if (call.args.size() >= 6) return scalar_arg(call, 5);
        return Value(ErrorKind::NA);
    }
    const Cut& cut = cuts[instance > 0 ? magnitude - 1 : count - magnitude];
    const std::string_view whole = text;
    return text_result(std::string(after ? whole.substr(cut.end) : whole.substr(0, cut.start)));
}

Value textbefore_function(const FunctionCall& call) {
    check_count(call, 2, kAnyCount, "TEXTBEFORE requires at least 2 arguments");
    return text_around(call, false);
}

Value textafter_function(const FunctionCall& call) {
    check_count(call, 2, kAnyCount, "TEXTAFTER requires at least 2 arguments");
    return text_around(call, true);
}

// The pieces of text between occurrences of the delimiters (the whole text without one); empty pieces are
// dropped when ignore_empty is set.
std::vector<std::string_view> split_pieces(std::string_view text, const std::vector<std::string>& delimiters,
                                           bool ignore_empty, bool ignore_case) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    auto take = [&](std::size_t to) {
        if (!(ignore_empty && to == from)) pieces.push_back(piece_between(text, from, to));
    };
    for (const Cut& cut : delimiter_cuts(text, delimiters, ignore_case)) {
        take(cut.start);
        from = cut.end;
    }
    take(text.size());
    return pieces;
}

// Rows cut at the row delimiter, each row cut at the column delimiter; the rows are laid out one after
// the other in the flat result, a short row filled up to the widest with pad_with (#N/A without one).
[[gnu::noinline]] Value split_text(const FunctionCall& call) {
    const std::string text = text_arg(call, 0);
    const std::vector<std::string> col_delimiters = delimiters_arg(call, 1);
    const std::vector<std::string> row_delimiters =
        call.args.size() >= 3 ? delimiters_arg(call, 2) : std::vector<std::string>();
    const bool ignore_empty = call.args.size() >= 4 && flag_arg(call, 3);
    const bool ignore_case = call.args.size() >= 5 && flag_arg(call, 4);
    if (!has_delimiter(col_delimiters) && !has_delimiter(row_delimiters)) return Value(ErrorKind::Value);
    std::vector<std::vector<std::string_view>> rows;
    std::size_t width = 0;
    for (const std::string_view row : split_pieces(text, row_delimiters, ignore_empty, ignore_case)) {
        rows.push_back(split_pieces(row, col_delimiters, ignore_empty, ignore_case));
        width = std::max(width, rows.back().size());
    }
    // Padding could pass any bound (one wide row over many short ones): the result keeps to the cap of
    // the values a range may give, #VALUE! beyond it.
    if (width > 0 && rows.size() > kMaxExpandedCells / width) return Value(ErrorKind::Value);
    std::optional<Value> pad;
    std::vector<Value> cells;
    cells.reserve(rows.size() * width);
    for (const std::vector<std::string_view>& row : rows) {
        for (const std::string_view piece : row) cells.push_back(text_result(std::string(piece)));
        if (row.size() < width && !pad) pad = call.args.size() >= 6 ? scalar_arg(call, 5) : Value(ErrorKind::NA);
        for (std::size_t k = row.size(); k < width; ++k) cells.push_back(*pad);
    }
    return array_result(std::move(cells), static_cast<std::uint32_t>(std::max<std::size_t>(width, 1)));
}

Value textsplit_function(const FunctionCall& call) {
    check_count(call, 2, kAnyCount, "TEXTSPLIT requires at least 2 arguments");
    return split_text(call);
}

constexpr FunctionEntry kTextSearchFunctions[] = {
    {"FIND", find_function},
    {"SEARCH", search_function},
    {"REPLACE", replace_function},
    {"SUBSTITUTE", substitute_function},
    {"TEXTBEFORE", textbefore_function},
    {"TEXTAFTER", textafter_function},
    {"TEXTSPLIT", textsplit_function},
};

}  // namespace

std::span<const FunctionEntry> text_search_functions() { return kTextSearchFunctions; }

}  // namespace vantrel
