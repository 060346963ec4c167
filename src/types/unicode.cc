// UTF-8 text helpers over ICU: White_Space trimming, full Unicode case mapping and case folding.
// ICU is reached only from this file so the rest of the engine never sees its headers.
#include "types/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <new>

#include <stdexcept>

#include "types/ascii.h"

namespace vantrel {
namespace {

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Text left as given is right for invalid UTF-8, never for a mapping that ran out of memory.
void throw_if_out_of_memory(UErrorCode status) {
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

// One map for every thread, never freed: the case functions only read it, and a map per thread would be a
// thread_local with a destructor, which the C library allocates room for when a thread first meets it,
// aborting the process when that fails.
const UCaseMap* root_case_map() {
    static const UCaseMap* const map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &status);
        if (U_FAILURE(status)) {
            ucasemap_close(m);
            throw_if_out_of_memory(status);
            throw std::runtime_error("ICU case map unavailable");
        }
        return m;
    }();
    return map;
}

using CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, CaseFn fn) {
    std::string out(text.size() + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t len = fn(root_case_map(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                               static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(len), '\0');
            continue;
        }
        throw_if_out_of_memory(status);
        if (U_FAILURE(status)) break;
        out.resize(static_cast<std::size_t>(len));
        return out;
    }
    return std::string(text);  // invalid UTF-8 or ICU failure: leave the text as given
}

// The first character of a full case mapping of one character.
char32_t first_of_mapping(char32_t c, CaseFn fn) {
    std::string one;
    append_code_point(one, c);
    const std::string mapped = map_case(one, fn);
    std::size_t i = 0;
    return mapped.empty() ? c : next_code_point(mapped, i);
}

}  // namespace

void append_code_point(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
    out.append(buffer, static_cast<std::size_t>(length));
}

std::u32string code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out += next_code_point(text, i);
    return out;
}

char32_t first_upper(char32_t c) {
    if (c < 0x80) return ascii_upper(c);
    return first_of_mapping(c, ucasemap_utf8ToUpper);
}

char32_t first_lower(char32_t c) {
    if (c < 0x80) return ascii_lower(c);
    return first_of_mapping(c, ucasemap_utf8ToLower);
}

bool is_alphanumeric(char32_t c) {
    const auto code = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(code);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

TracedLowerCase to_lower_traced(std::string_view text) {
    TracedLowerCase out;
    UErrorCode status = U_ZERO_ERROR;
    icu::Edits edits;
    icu::StringByteSink<std::string> sink(&out.text, static_cast<std::int32_t>(text.size()));
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink,
                              &edits, status);
    throw_if_out_of_memory(status);
    if (U_FAILURE(status)) {
        // Left as given, as to_lower does: every offset maps to itself.
        out.text.assign(text);
        edits.reset();
    }
    out.source_start.resize(out.text.size() + 1);
    out.source_end.resize(out.text.size() + 1);
    std::size_t dest = 0;
    std::size_t source = 0;
    auto step = [&](std::size_t source_length, std::size_t dest_length, bool changed) {
        for (std::size_t k = 0; k < dest_length; ++k) {
            const bool inside = changed && k > 0;
            out.source_start[dest + k] = inside ? source : source + k;
            out.source_end[dest + k] = inside ? source + source_length : source + k;
        }
        dest += dest_length;
        source += source_length;
    };
    icu::Edits::Iterator it = edits.getFineIterator();
    while (it.next(status) && U_SUCCESS(status)) {
        step(static_cast<std::size_t>(it.oldLength()), static_cast<std::size_t>(it.newLength()), it.hasChange());
    }
    // Edits end at the last change; the rest of the text is unchanged.
    if (dest < out.text.size()) step(out.text.size() - dest, out.text.size() - dest, false);
    out.source_start[dest] = source;
    out.source_end[dest] = source;
    return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t piece_start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        if (!is_white_space(next_code_point(text, i))) continue;
        if (at > piece_start) pieces.push_back(text.substr(piece_start, at - piece_start));
        piece_start = i;
    }
    if (text.size() > piece_start) pieces.push_back(text.substr(piece_start));
    return pieces;
}

char32_t next_code_point(std::string_view text, std::size_t& i) {
    UChar32 c = 0;
    int32_t offset = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(offset);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

std::string_view trim_white_space(std::string_view text) {
    // Most texts start and end with a printable ASCII character, which is no white space.
    const auto printable = [](char c) { return c > ' ' && c < 0x7F; };
    if (!text.empty() && printable(text.front()) && printable(text.back())) return text;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!is_white_space(next_code_point(text, next))) break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last code point.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        std::size_t probe = begin;
        if (!is_white_space(next_code_point(text, probe)) || probe != end) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::string to_lower(std::string_view text) {
    if (is_ascii(text)) return ascii_lowered(text);
    return map_case(text, ucasemap_utf8ToLower);
}

// Folding maps each character on its own (no context, no locale), and every ASCII character to one ASCII
// character: A to Z lowered, the rest kept.
std::string fold_case(std::string_view text) {
    if (is_ascii(text)) return to_lower(text);
    return map_case(text, ucasemap_utf8FoldCase);
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if ((x | y) >= 0x80) break;
        if (x != y && first_lower(x) != first_lower(y)) return false;  // an ASCII character folds to itself alone
    }
    // Every character folds to one or more, so an ASCII text is no other text's fold past its end.
    if (i == common) return a.size() == b.size();
    // Both texts are whole characters up to i, and each character folds on its own.
    const std::string_view x = a.substr(i);
    const std::string_view y = b.substr(i);
    return x == y || fold_case(x) == fold_case(y);
}

std::string to_upper(std::string_view text) {
    if (is_ascii(text)) return ascii_uppered(text);
    return map_case(text, ucasemap_utf8ToUpper);
}

}  // namespace vantrel
