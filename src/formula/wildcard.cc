// Wildcard matching: star-only patterns by prefix, suffix and ordered substring search over bytes,
// patterns with "?" by a table over characters. Never reads outside either text.
#include "formula/wildcard.h"

#include <cstddef>
#include <string>
#include <vector>

#include "types/unicode.h"

namespace vantrel {
namespace {

// The pattern cut at every "*"; an empty piece stands where two stars meet or at an end.
std::vector<std::string_view> star_pieces(std::string_view pattern) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t star = pattern.find('*', start);
        if (star == std::string_view::npos) {
            pieces.push_back(pattern.substr(start));
            return pieces;
        }
        pieces.push_back(pattern.substr(start, star - start));
        start = star + 1;
    }
}

// Bytes are compared as they stand: a cut point inside a multi-byte character simply does not match.
bool star_match(std::string_view text, std::string_view pattern) {
    const std::vector<std::string_view> pieces = star_pieces(pattern);
    bool all_empty = true;
    for (const std::string_view piece : pieces) all_empty = all_empty && piece.empty();
    if (all_empty) return true;
    const std::string_view head = pieces.front();
    const std::string_view tail = pieces.back();
    if (pieces.size() == 1) return text == head;  // no star at all
    if (text.size() < head.size() + tail.size()) return false;
    if (!text.starts_with(head) || !text.ends_with(tail)) return false;
    std::size_t from = head.size();
    const std::size_t limit = text.size() - tail.size();
    for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
        const std::string_view piece = pieces[k];
        if (piece.empty()) continue;
        const std::size_t at = text.substr(0, limit).find(piece, from);
        if (at == std::string_view::npos) return false;
        from = at + piece.size();
    }
    return true;
}

std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
    return out;
}

// match[i][j]: the first i characters of the text against the first j of the pattern, one row at a time.
bool table_match(std::string_view text_bytes, std::string_view pattern_bytes) {
    const std::u32string text = code_points(text_bytes);
    const std::u32string pattern = code_points(pattern_bytes);
    std::vector<char> previous(pattern.size() + 1, 0);
    std::vector<char> current(pattern.size() + 1, 0);
    previous[0] = 1;
    for (std::size_t j = 1; j <= pattern.size(); ++j) previous[j] = pattern[j - 1] == U'*' && previous[j - 1];
    for (std::size_t i = 1; i <= text.size(); ++i) {
        current[0] = 0;
        for (std::size_t j = 1; j <= pattern.size(); ++j) {
            const char32_t p = pattern[j - 1];
            if (p == U'*') {
                current[j] = previous[j] || current[j - 1];
            } else if (p == U'?') {
                current[j] = previous[j - 1];
            } else {
                current[j] = previous[j - 1] && text[i - 1] == p;
            }
        }
        previous.swap(current);
    }
    return previous[pattern.size()] != 0;
}

}  // namespace

bool wildcard_match(std::string_view text, std::string_view pattern) {
    if (pattern.find('?') == std::string_view::npos) return star_match(text, pattern);
    return table_match(text, pattern);
}

}  // namespace vantrel
