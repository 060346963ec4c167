// Wildcard matching: a pattern is read once into pieces between stars (no "?") or a table pattern over
// characters. Never fails; a row pair is the only memory a table match takes.
#include "formula/wildcard.h"

#include <optional>
#include <vector>

#include "types/unicode.h"

namespace vantrel {
namespace {

// The two wildcards in a table pattern, beyond every Unicode character so that no escaped "*" or "?"
// is taken for one.
constexpr char32_t kAnyRun = 0x110000;
constexpr char32_t kAnyOne = 0x110001;

bool match_star_pieces(std::string_view text, const std::vector<std::string>& pieces) {
    const std::string_view first = pieces.front();
    const std::string_view last = pieces.back();
    if (text.size() < first.size() + last.size()) return false;
    if (!text.starts_with(first) || !text.ends_with(last)) return false;
    std::size_t from = first.size();
    const std::string_view middle = text.substr(0, text.size() - last.size());
    for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
        const std::string_view piece = pieces[k];
        if (piece.empty()) continue;
        const std::size_t found = middle.find(piece, from);
        if (found == std::string_view::npos) return false;
        from = found + piece.size();
    }
    return true;
}

// Fills the table row by row (row i: the first i characters of the text taken); the last cell answers.
bool match_table(std::u32string_view text, std::u32string_view pattern) {
    const std::size_t columns = pattern.size() + 1;
    std::vector<char> above(columns, 0);
    std::vector<char> row(columns, 0);
    above[0] = 1;
    for (std::size_t j = 1; j < columns; ++j) above[j] = pattern[j - 1] == kAnyRun && above[j - 1];
    for (std::size_t i = 1; i <= text.size(); ++i) {
        row[0] = 0;
        bool any = false;
        for (std::size_t j = 1; j < columns; ++j) {
            const char32_t p = pattern[j - 1];
            bool cell = false;
            if (p == kAnyRun) {
                cell = above[j] || row[j - 1];
            } else if (p == kAnyOne) {
                cell = above[j - 1];
            } else {
                cell = above[j - 1] && text[i - 1] == p;
            }
            row[j] = cell;
            any = any || cell;
        }
        // A row without a true cell leaves every later row false.
        if (!any) return false;
        above.swap(row);
    }
    return above.back() != 0;
}

// Whether a star-free piece (kAnyOne any one character) covers the text from position at on.
bool piece_fits(std::u32string_view text, std::u32string_view piece, std::size_t at) {
    if (at > text.size() || text.size() - at < piece.size()) return false;
    for (std::size_t k = 0; k < piece.size(); ++k) {
        if (piece[k] != kAnyOne && piece[k] != text[at + k]) return false;
    }
    return true;
}

// The pattern with its escapes resolved and its wildcards as the marks outside Unicode.
std::u32string marked_pattern(std::u32string_view pattern) {
    std::u32string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char32_t c = pattern[i];
        const bool escape = c == U'~' && i + 1 < pattern.size() &&
                            (pattern[i + 1] == U'*' || pattern[i + 1] == U'?' || pattern[i + 1] == U'~');
        if (escape) {
            out += pattern[++i];
        } else {
            out += c == U'*' ? kAnyRun : c == U'?' ? kAnyOne : c;
        }
    }
    return out;
}

// The largest position y <= limit at which the piece fits, or nothing.
std::optional<std::size_t> last_fit(std::u32string_view text, std::u32string_view piece, std::size_t limit) {
    for (std::size_t y = limit + 1; y-- > 0;) {
        if (piece_fits(text, piece, y)) return y;
    }
    return std::nullopt;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view pattern, bool open_end) {
    // Literal runs and the wildcards between them, escapes resolved.
    std::vector<std::string> runs(1);
    std::u32string marks;  // the wildcard after each run but the last
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '~' && i + 1 < pattern.size() && (pattern[i + 1] == '*' || pattern[i + 1] == '?' || pattern[i + 1] == '~')) {
            runs.back() += pattern[++i];
        } else if (c == '*' || c == '?') {
            marks += c == '*' ? kAnyRun : kAnyOne;
            runs.emplace_back();
        } else {
            runs.back() += c;
        }
    }
    if (open_end) {
        marks += kAnyRun;
        runs.emplace_back();
    }
    if (marks.empty()) {
        pieces_ = std::move(runs);
        return;
    }
    if (marks.find(kAnyOne) == std::u32string::npos) {
        kind_ = Kind::Stars;
        pieces_ = std::move(runs);
        return;
    }
    kind_ = Kind::Table;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        table_ += code_points(runs[k]);
        if (k < marks.size()) table_ += marks[k];
    }
    pieces_.emplace_back();
}

bool WildcardPattern::matches(std::string_view text) const {
    switch (kind_) {
        case Kind::Literal: return text == pieces_.front();
        case Kind::Stars: return match_star_pieces(text, pieces_);
        case Kind::Table: return match_table(code_points(text), table_);
    }
    return false;
}

bool wildcard_match(std::string_view text, std::string_view pattern) { return WildcardPattern(pattern).matches(text); }

std::size_t wildcard_search(std::u32string_view text, std::u32string_view written, std::size_t from) {
    const std::u32string marked = marked_pattern(written);
    const std::u32string_view pattern = marked;
    // The pattern is pieces Q0 * Q1 * ... * Qr. "*R" matches at x exactly when R matches at some y >= x,
    // that is when x is at most the last such y; so, from the right, each piece's last admissible
    // position bounds the one before it, and Q0 alone is then tried at each position from the left.
    std::vector<std::u32string_view> pieces;
    std::size_t begin = 0;
    for (std::size_t star = pattern.find(kAnyRun); star != std::u32string_view::npos;
         star = pattern.find(kAnyRun, begin)) {
        pieces.push_back(pattern.substr(begin, star - begin));
        begin = star + 1;
    }
    pieces.push_back(pattern.substr(begin));
    std::size_t bound = text.size();  // the last admissible start of the rest after the current piece
    for (std::size_t k = pieces.size(); k-- > 1;) {
        if (bound < pieces[k].size() && k + 1 < pieces.size()) return std::u32string_view::npos;
        const std::size_t limit = k + 1 < pieces.size() ? bound - pieces[k].size() : text.size();
        const auto fit = last_fit(text, pieces[k], limit);
        if (!fit) return std::u32string_view::npos;
        bound = *fit;
    }
    const std::u32string_view head = pieces.front();
    for (std::size_t o = from; o <= text.size(); ++o) {
        if (pieces.size() > 1 && o + head.size() > bound) break;
        if (piece_fits(text, head, o)) return o;
    }
    return std::u32string_view::npos;
}

}  // namespace vantrel
