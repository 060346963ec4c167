// The stream's row parser: the text of one row element into its row number and its values by column.
// It keeps only what numbering rows and cells needs between rows; it never applies number formats.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/cell_values.h"
#include "types/value.h"
#include "xml/xml_reader.h"

namespace vantrel {

// One streamed row. Invariant: values[c - 1] is the value of column c, Empty in the gaps; the last value is
// not Empty, and there are at most 16,384 values.
struct StreamRow {
    std::uint32_t row_number = 0;
    std::vector<Value> values;
};

class StreamRowParser {
public:
    // `shared_strings` must outlive the parser.
    explicit StreamRowParser(std::span<const std::string> shared_strings) : shared_strings_(shared_strings) {}

    // The row's number is its `r`, or the number after the previous row's when it has none; a cell without a
    // usable reference is the column after the previous cell's. Values: "s" the shared string of the index,
    // "str" and "inlineStr" text (_xHHHH_ escapes decoded, phonetic runs left out), "b" a boolean, "e" an
    // error (or its text when it names none), "d" an ISO date as load_workbook reads it, anything else a number;
    // a value that cannot be decoded leaves the column empty. Fails as the load fails: with "invalid row
    // number: {}" for an `r` that is not a number from 1 to 4294967295, "row number beyond the last row
    // (1048576): {}", "invalid cell reference: {}", "cell column beyond the last column (16384): {}" (the
    // reference, or the column number of a cell without one), "cell row beyond the last row (1048576): {}",
    // and "<{}> is not a child of <{}>" for a row or cell of SpreadsheetML out of its place (the row's own
    // prefix names SpreadsheetML). `row` is overwritten; the memory it holds is reused.
    void parse(std::string_view row_text, StreamRow& row);

private:

    void start_row(const XmlEvent& event);
    void start_cell(const XmlEvent& event);
    void store_value_text(std::string_view text);
    void end_value();
    void store(Value value);

    std::span<const std::string> shared_strings_;
    XmlReader reader_{std::string_view()};  // scratch reused from row to row
    std::uint32_t previous_row_ = 0;
    StreamRow* row_ = nullptr;  // the row being parsed
    std::uint32_t col_ = 0;
    CellType type_ = CellType::Number;
    bool in_cell_ = false;
    bool value_pending_ = false;
    bool preserve_space_ = false;
    bool in_text_ = false;
    bool saw_text_ = false;  // a t element of an inline string, even an empty one
    int phonetic_depth_ = 0;
    std::string inline_text_;
    std::vector<std::uint8_t> open_;  // the tags of the open elements, the row first
};

}  // namespace vantrel
