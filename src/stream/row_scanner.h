// Cuts the row elements out of a worksheet part that arrives piecewise, without ever holding the part whole.
// It must never read on past what one row needs: the window holds at most one row plus one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The longest row text a stream takes, from its start tag through its end tag.
inline constexpr std::size_t kStreamRowLimit = 16'777'216;
// How many bytes each read of the part asks for.
inline constexpr std::size_t kStreamReadSize = 65'536;
// The most bytes of the part outside its rows that a stream keeps for the checks at its end.
inline constexpr std::size_t kStreamOutsideRowsLimit = 268'435'456;

// Invariants: the window holds bytes [offset_, offset_ + size_) of the part; every position the scanner keeps
// (pos_, and the start of the row or tag in hand) lies inside it, so the bytes before it can be dropped.
class RowScanner {
public:
    // Fills `out` with up to `capacity` more bytes of the part; 0 at its end. May throw to abandon the scan.
    using Source = std::function<std::size_t(char* out, std::size_t capacity)>;

    // `part_name` names the part in failure messages.
    RowScanner(Source source, std::string part_name);

    // The text of the next row element, from "<" of its start tag through ">" of its end tag (or of its
    // self-closing start tag), valid until the next call; nothing at the end of the part. A row element is a
    // start tag whose local name is "row", with or without a prefix, followed by white space, "/" or ">";
    // its end is the first end tag of that local name; only one inside the sheetData element counts (a form
    // control's anchor holds <xdr:row> elsewhere). Comments, CDATA sections and processing instructions
    // are stepped over, in a row and between rows. Fails with "worksheet row exceeds the streaming limit of
    // 16777216 bytes", "worksheet part ends in the middle of a row: {part}", and "worksheet part ends in the
    // middle of its sheet data: {part}" when the part stops between rows before the sheetData element ends,
    // which would otherwise pass for the last row.
    std::optional<std::string_view> next_row();

    // The part without the rows taken so far (and the blanks between two of them): once next_row() gave
    // nothing, the whole part but its rows, which is well-formed when the part is. Fails with "worksheet
    // part holds more than 268435456 bytes beside its rows: {part}" when it would grow past that.
    const std::string& outside_rows() const { return outside_rows_; }

private:
    enum class Markup : std::uint8_t {
        Other, RowStart, RowEnd, SheetDataStart, SheetDataEnd, Comment, Cdata, Instruction
    };

    // Makes `count` bytes from `at` available, or as many as the part still has; returns how many are.
    std::size_t ensure(std::uint64_t at, std::size_t count);
    // The first `c` at or after `from`; nothing at the end of the part.
    std::optional<std::uint64_t> find_byte(std::uint64_t from, char c);
    // The first occurrence of `needle` at or after `from`; nothing at the end of the part.
    std::optional<std::uint64_t> find_text(std::uint64_t from, std::string_view needle);
    // The ">" closing the start tag that begins at `lt`, quoted attribute values passed over.
    std::optional<std::uint64_t> find_tag_end(std::uint64_t lt);
    // What the markup beginning with the "<" at `lt` is; reads ahead as far as its name, and leaves the
    // position after a tag's name in name_end_.
    Markup classify(std::uint64_t lt);
    // After a comment, CDATA section or processing instruction beginning at `lt`; nothing at the end.
    std::optional<std::uint64_t> skip_special(std::uint64_t lt, Markup kind);
    // The position after the end tag of the row whose content starts at `content`. The quick search looks
    // only for the "w" of each "row"; it is right unless the row holds a comment, CDATA section or processing
    // instruction (its text then holds "!" or "?"), which the careful search, tag by tag, steps over.
    std::uint64_t find_row_end_quickly(std::uint64_t content);
    std::uint64_t find_row_end_carefully(std::uint64_t content);
    // Reads more of the part; false at its end.
    bool refill();

    char at(std::uint64_t position) const { return buffer_[static_cast<std::size_t>(position - offset_)]; }
    std::uint64_t window_end() const { return offset_ + size_; }
    [[noreturn]] void fail_unfinished_row() const;
    // The end of the part between rows: the end of the rows, unless the sheet data is still open.
    std::optional<std::string_view> end_of_part();
    // Adds the bytes from outside_from_ up to `end` to outside_rows_.
    void keep_outside(std::uint64_t end);

    Source source_;
    std::string part_name_;
    std::vector<char> buffer_;
    std::uint64_t offset_ = 0;  // the part position of buffer_[0]
    std::size_t size_ = 0;
    std::uint64_t pos_ = 0;      // where the next search starts
    std::uint64_t keep_ = 0;     // the first byte still needed (row start, tag start, or pos_)
    std::uint64_t name_end_ = 0;
    std::string outside_rows_;
    std::uint64_t outside_from_ = 0;  // the first byte outside the rows not yet in outside_rows_
    bool after_row_ = false;           // outside_from_ is the end of a row taken
    bool in_row_ = false;
    bool in_sheet_data_ = false;
    bool at_end_ = false;
};

}  // namespace vantrel
