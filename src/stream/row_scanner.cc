// The row scanner: row elements found by their tags in a window over the part that slides as rows are taken.
// It looks at markup only as far as it must to tell rows apart; parsing a row is left to the row parser.
#include "stream/row_scanner.h"

#include <algorithm>
#include <cstring>

#include "types/failure.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// A tag name longer than this is taken for something other than a row, however it ends.
constexpr std::size_t kMaxNameBytes = 4096;

// A tag name stops at a blank, a slash or a closing bracket, so "<row>", "<row/>" and "<row r=..."
// all end their name after "row" while "<rows>" does not.
bool ends_name(char c) { return is_ascii_xml_space(c) || c == '/' || c == '>'; }

[[noreturn]] void fail_row_limit() { fail("worksheet row exceeds the streaming limit of {} bytes", kStreamRowLimit); }

}  // namespace

RowScanner::RowScanner(Source source, std::string part_name)
    : source_(std::move(source)), part_name_(std::move(part_name)) {}

void RowScanner::fail_unfinished_row() const { fail("worksheet part ends in the middle of a row: {}", part_name_); }

// Reached when no further '<', or no end of a comment, CDATA or instruction, turns up: an open
// sheetData fails the part, otherwise every byte still in the window is kept as text beside the
// rows, and nothing tells the caller that no row is left.
std::optional<std::string_view> RowScanner::end_of_part() {
    if (in_sheet_data_) fail("worksheet part ends in the middle of its sheet data: {}", part_name_);
    keep_outside(window_end());
    return std::nullopt;
}

// Appends the bytes from outside_from_ up to `end` to the text kept beside the rows and fails once
// that text would pass kStreamOutsideRowsLimit. Clearing after_row_ means blanks that follow kept
// text are no longer taken for the gap between two rows.
void RowScanner::keep_outside(std::uint64_t end) {
    if (end <= outside_from_) return;
    const auto size = static_cast<std::size_t>(end - outside_from_);
    if (outside_rows_.size() + size > kStreamOutsideRowsLimit) {
        fail("worksheet part holds more than {} bytes beside its rows: {}", kStreamOutsideRowsLimit, part_name_);
    }
    outside_rows_.append(buffer_.data() + (outside_from_ - offset_), size);
    outside_from_ = end;
    after_row_ = false;
}

// Reads one more chunk onto the end of the window, first dropping the bytes before keep_. With
// offset_ 1000, keep_ 1300 and size_ 500, the 300 bytes before keep_ are kept as outside text, the
// other 200 move to the front and offset_ becomes 1300. A read of zero bytes marks the end for
// good.
bool RowScanner::refill() {
    if (at_end_) return false;
    // Asked for more while a row is open: the row is longer than everything the window already holds.
    if (in_row_ && window_end() - keep_ > kStreamRowLimit) fail_row_limit();
    const auto drop = static_cast<std::size_t>(keep_ - offset_);
    // What is dropped outside a row is kept first; a row's own bytes stay until it is taken.
    if (drop > 0) keep_outside(keep_);
    if (drop > 0) {
        std::memmove(buffer_.data(), buffer_.data() + drop, size_ - drop);
        size_ -= drop;
        offset_ = keep_;
    }
    // The buffer only grows: inside a row keep_ stays at the row's start, so a long row widens the
    // window until the limit check above stops it.
    if (buffer_.size() < size_ + kStreamReadSize) buffer_.resize(size_ + kStreamReadSize);
    const std::size_t n = source_(buffer_.data() + size_, kStreamReadSize);
    if (n == 0) {
        at_end_ = true;
        return false;
    }
    size_ += n;
    return true;
}

// Reads until [at, at + count) is in the window or the source runs out, and answers how many of
// those bytes are there: with the window ending at 105 at the end of the part, ensure(100, 9)
// gives 5 and ensure(110, 1) gives 0.
std::size_t RowScanner::ensure(std::uint64_t at, std::size_t count) {
    while (window_end() < at + count && refill()) {
    }
    return window_end() <= at ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(count, window_end() - at));
}

std::optional<std::uint64_t> RowScanner::find_byte(std::uint64_t from, char c) {
    while (true) {
        if (from < window_end()) {
            const char* base = buffer_.data() + (from - offset_);
            const auto length = static_cast<std::size_t>(window_end() - from);
            if (const void* hit = std::memchr(base, c, length)) return from + (static_cast<const char*>(hit) - base);
            from = window_end();
        }
        // Outside a row the searched bytes may be dropped on the next refill; inside one keep_
        // stays at the row's start so the row stays in one piece.
        if (!in_row_) keep_ = std::max(keep_, from);
        if (!refill()) return std::nullopt;
    }
}

// The position of the first byte of the first match at or after `from`, or nothing when the part
// ends first; with "-->" and a window ending in "--", the search resumes two bytes before the end.
std::optional<std::uint64_t> RowScanner::find_text(std::uint64_t from, std::string_view needle) {
    while (true) {
        if (from < window_end()) {
            const std::string_view window(buffer_.data() + (from - offset_),
                                          static_cast<std::size_t>(window_end() - from));
            const std::size_t hit = window.find(needle);
            if (hit != std::string_view::npos) return from + hit;
            // The last bytes may begin a match that the next read completes.
            from = window_end() - std::min(window.size(), needle.size() - 1);
        }
        if (!in_row_) keep_ = std::max(keep_, from);
        if (!refill()) return std::nullopt;
    }
}

// Finds the '>' closing the tag opened at `lt`, passing over any '>' inside single- or
// double-quoted attribute values. It leaves keep_ alone, which suits the row's own start tag,
// whose bytes the window must hold.
std::optional<std::uint64_t> RowScanner::find_tag_end(std::uint64_t lt) {
    char quote = 0;
    std::uint64_t p = lt + 1;
    while (true) {
        for (; p < window_end(); ++p) {
            const char c = at(p);
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '>') {
                return p;
            } else if (c == '"' || c == '\'') {
                quote = c;
            }
        }
        if (!refill()) return std::nullopt;
    }
}

// Tells the markup at `lt` apart from its first bytes and, for a tag, its local name after the
// last colon: "</x:row>" is RowEnd, "<!DOCTYPE" is Other. name_end_ is set only when the name is
// read to its end; the sheetData handling in next_row reads on from there.
RowScanner::Markup RowScanner::classify(std::uint64_t lt) {
    if (ensure(lt, 2) < 2) return Markup::Other;
    const char second = at(lt + 1);
    if (second == '?') return Markup::Instruction;
    if (second == '!') {
        static constexpr std::string_view kComment = "<!--";
        static constexpr std::string_view kCdata = "<![CDATA[";
        const auto starts_with = [&](std::string_view prefix) {
            if (ensure(lt, prefix.size()) < prefix.size()) return false;
            return std::string_view(buffer_.data() + (lt - offset_), prefix.size()) == prefix;
        };
        if (starts_with(kComment)) return Markup::Comment;
        if (starts_with(kCdata)) return Markup::Cdata;
        return Markup::Other;
    }
    const bool end_tag = second == '/';
    const std::uint64_t name_start = lt + (end_tag ? 2 : 1);
    std::uint64_t local_start = name_start;
    std::uint64_t p = name_start;
    while (true) {
        if (ensure(p, 1) == 0) break;  // the part ends inside the name
        const char c = at(p);
        if (ends_name(c)) break;
        if (c == ':') local_start = p + 1;
        if (++p - name_start > kMaxNameBytes) return Markup::Other;
    }
    name_end_ = p;
    const std::string_view local(buffer_.data() + (local_start - offset_), static_cast<std::size_t>(p - local_start));
    if (local == "row") return end_tag ? Markup::RowEnd : Markup::RowStart;
    if (local == "sheetData") return end_tag ? Markup::SheetDataEnd : Markup::SheetDataStart;
    return Markup::Other;
}

// Starting the search after the opener keeps "<!-->" from counting as a whole comment, since its
// "-->" overlaps "<!--". Returns the position just past the terminator, or nothing when the part
// ends first.
std::optional<std::uint64_t> RowScanner::skip_special(std::uint64_t lt, Markup kind) {
    std::string_view terminator;
    std::uint64_t from = lt;
    switch (kind) {
        case Markup::Comment: terminator = "-->", from = lt + 4; break;
        case Markup::Cdata: terminator = "]]>", from = lt + 9; break;
        default: terminator = "?>", from = lt + 2; break;
    }
    const auto hit = find_text(from, terminator);
    if (!hit) return std::nullopt;
    return *hit + terminator.size();
}

// The next row element's text, from its '<' to just past its closing '>', or nothing at the end of
// the part. The view points into the window, which the next call may move or drop. Rows outside
// sheetData, and row tags inside comments, CDATA or instructions, are passed over.
std::optional<std::string_view> RowScanner::next_row() {
    in_row_ = false;
    keep_ = pos_;
    std::uint64_t start = 0;
    while (true) {
        const auto lt = find_byte(pos_, '<');
        if (!lt) return end_of_part();
        // Moving keep_ to the '<' lets refills made while classifying drop everything before this
        // markup, which refill keeps as outside text first.
        keep_ = *lt;
        const Markup kind = classify(*lt);
        if (kind == Markup::RowStart && in_sheet_data_) {
            start = *lt;
            break;
        }
        if (kind == Markup::Comment || kind == Markup::Cdata || kind == Markup::Instruction) {
            const auto after = skip_special(*lt, kind);
            if (!after) return end_of_part();
            pos_ = *after;
            continue;
        }
        if (kind == Markup::SheetDataStart) {
            // The element has no attributes: "<sheetData/>" holds no rows and never ends later.
            std::uint64_t p = name_end_;
            while (ensure(p, 1) == 1 && is_ascii_xml_space(at(p))) ++p;
            in_sheet_data_ = ensure(p, 1) == 1 && at(p) != '/';
        } else if (kind == Markup::SheetDataEnd) {
            in_sheet_data_ = false;
        }
        // Only the '<' is stepped over, so the search for the next '<' resumes inside this tag.
        pos_ = *lt + 1;
    }

    // The blanks between two rows are left out; anything else before this row is kept.
    const auto gap = static_cast<std::size_t>(start - std::max(outside_from_, offset_));
    const char* gap_text = buffer_.data() + (std::max(outside_from_, offset_) - offset_);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // Only blanks that directly follow a row are left out; blanks after a comment or other kept
    // text stay with it, since keep_outside clears after_row_.
    if (after_row_ && std::all_of(gap_text, gap_text + gap, blank)) {
        outside_from_ = start;
    } else {
        keep_outside(start);
    }
    // Set before the end is searched so that find_byte no longer moves keep_ and refill fails a
    // row longer than kStreamRowLimit.
    in_row_ = true;
    const auto start_tag_end = find_tag_end(start);
    if (!start_tag_end) fail_unfinished_row();
    std::uint64_t end = *start_tag_end + 1;
    // A start tag ending in "/>" is the whole row.
    if (at(*start_tag_end - 1) != '/') {
        const std::uint64_t content = end;
        end = find_row_end_quickly(content);
        const char* text = buffer_.data() + (content - offset_);
        const auto length = static_cast<std::size_t>(end - content);
        // The quick search cannot see through a comment, CDATA section or instruction that holds
        // "</row>", so any '!' or '?' in the content, even in plain text, sends the row through
        // the careful search.
        if (std::memchr(text, '!', length) != nullptr || std::memchr(text, '?', length) != nullptr) {
            end = find_row_end_carefully(content);
        }
    }
    if (end - start > kStreamRowLimit) fail_row_limit();
    // The next search starts after the row, and blanks that follow it may be left out as the gap
    // before the next row.
    pos_ = end;
    outside_from_ = end;
    after_row_ = true;
    return std::string_view(buffer_.data() + (start - offset_), static_cast<std::size_t>(end - start));
}

// Looks for each 'w' that ends "</row" or "</prefix:row" and is followed by a name end, then
// returns the position past the next '>'. For "</x:row>", the walk back from ':' stops at "x", and
// the byte before it must be the '/' after '<'; "</rows>" is passed over.
std::uint64_t RowScanner::find_row_end_quickly(std::uint64_t content) {
    std::uint64_t from = content;
    while (true) {
        const auto w = find_byte(from, 'w');
        if (!w) fail_unfinished_row();
        from = *w + 1;
        // "</row" or "</prefix:row", all of it inside the row's content.
        if (*w < content + 4 || at(*w - 1) != 'o' || at(*w - 2) != 'r') continue;
        std::uint64_t slash = *w - 3;
        if (at(slash) == ':') {
            while (slash > content && !ends_name(at(slash - 1)) && at(slash - 1) != '<') --slash;
            if (slash == content) continue;
            --slash;
        }
        if (at(slash) != '/' || slash == content || at(slash - 1) != '<') continue;
        if (ensure(from, 1) == 0) fail_unfinished_row();
        if (!ends_name(at(from))) continue;
        const auto gt = find_byte(from, '>');
        if (!gt) fail_unfinished_row();
        return *gt + 1;
    }
}

// Walks from '<' to '<': start tags are stepped over, comments, CDATA and instructions are skipped
// whole so a "</row>" inside them is not taken, and the first row end tag outside them ends the
// row at its '>'.
std::uint64_t RowScanner::find_row_end_carefully(std::uint64_t content) {
    std::uint64_t p = content;
    while (true) {
        const auto lt = find_byte(p, '<');
        if (!lt) fail_unfinished_row();
        if (ensure(*lt, 2) < 2) fail_unfinished_row();
        const char second = at(*lt + 1);
        if (second != '/' && second != '!' && second != '?') {
            p = *lt + 1;  // a start tag inside the row
            continue;
        }
        const Markup kind = classify(*lt);
        if (kind == Markup::RowEnd) {
            const auto gt = find_byte(*lt, '>');
            if (!gt) fail_unfinished_row();
            return *gt + 1;
        }
        if (kind == Markup::Comment || kind == Markup::Cdata || kind == Markup::Instruction) {
            const auto after = skip_special(*lt, kind);
            if (!after) fail_unfinished_row();
            p = *after;
        } else {
            p = *lt + 1;
        }
    }
}

}  // namespace vantrel
