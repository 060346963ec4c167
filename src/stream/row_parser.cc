// The stream's row parser: one pass of the pull reader over a row element, values decoded as the worksheet
// reader decodes them. It must never build a row longer than the sheet is wide.
#include "stream/row_parser.h"

#include "reader/cell_values.h"
#include "reader/worksheet.h"
#include "records/cell_rect.h"
#include "types/failure.h"
#include "xml/xml_namespaces.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

enum class Tag : std::uint8_t { Other, Row, C, V, T, Phonetic };

Tag classify(std::string_view local) {
    switch (local.size()) {
        case 1:
            if (local[0] == 'c') return Tag::C;
            if (local[0] == 'v') return Tag::V;
            if (local[0] == 't') return Tag::T;
            return Tag::Other;
        case 3:
            if (local == "row") return Tag::Row;
            if (local == "rPh") return Tag::Phonetic;
            return Tag::Other;
        default:
            return Tag::Other;
    }
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The column of an A1 reference written as ASCII letters then digits (blanks around it allowed), and its
// row in `row`; column 0 when the text has another form or a row beyond 32 bits. A column past the grid
// counts as kMaxCols + 1 however many letters it has.
std::uint32_t reference_column(std::string_view ref, std::uint32_t& row) {
    while (!ref.empty() && is_ascii_xml_space(ref.front())) ref.remove_prefix(1);
    while (!ref.empty() && is_ascii_xml_space(ref.back())) ref.remove_suffix(1);
    std::size_t i = 0;
    std::uint32_t col = 0;
    for (; i < ref.size() && is_ascii_letter(ref[i]); ++i) {
        if (col <= kMaxCols) col = col * 26 + static_cast<std::uint32_t>((ref[i] & ~0x20) - 'A' + 1);
    }
    if (i == 0 || i == ref.size()) return 0;
    std::uint64_t number = 0;
    for (std::size_t j = i; j < ref.size(); ++j) {
        if (!is_ascii_digit(ref[j])) return 0;
        number = number * 10 + static_cast<std::uint64_t>(ref[j] - '0');
        if (number > UINT32_MAX) return 0;  // no row of any reference: the careful reading refuses it
    }
    row = static_cast<std::uint32_t>(number);
    return col <= kMaxCols ? col : kMaxCols + 1;
}

// The tag of an element of the row text, SpreadsheetML only in its place, as the worksheet reader takes
// them: the row the root, cells its children, values their children; elements of another namespace are
// Other. A row or cell anywhere else fails, as it fails the load.
Tag place(XmlNamespaceScope& scope, const XmlEvent& event, const std::vector<std::uint8_t>& open) {
    const XmlElementNamespace ns = scope.enter(event);
    if (!is_spreadsheet_element(ns)) return Tag::Other;
    const Tag tag = classify(event.local_name());
    const Tag parent = open.empty() ? Tag::Other : static_cast<Tag>(open.back());
    switch (tag) {
        case Tag::Row:
            if (!open.empty()) fail("<{}> is not a child of <sheetData>", event.name);
            return tag;
        case Tag::C:
            if (parent != Tag::Row || open.size() != 1) fail("<{}> is not a child of <row>", event.name);
            return tag;
        case Tag::V: return parent == Tag::C ? tag : Tag::Other;
        default: return tag;
    }
}

}  // namespace

void StreamRowParser::parse(std::string_view row_text, StreamRow& row) {
    row.values.clear();
    row_ = &row;
    col_ = 0;
    in_cell_ = false;
    value_pending_ = false;
    in_text_ = false;
    phonetic_depth_ = 0;
    bool row_seen = false;
    // The row's own prefix names SpreadsheetML: the declarations stand on the worksheet, outside the text.
    XmlNamespaceScope scope;
    const std::size_t name_end = row_text.find_first_of(" \t\r\n/>", 1);
    const std::string_view row_name = row_text.substr(1, name_end == std::string_view::npos ? 0 : name_end - 1);
    const std::size_t colon = row_name.find(':');
    scope.bind(colon == std::string_view::npos ? std::string_view() : row_name.substr(0, colon), kSpreadsheetNamespace);
    open_.clear();

    reader_.cursor = row_text;
    XmlEvent event;
    while (xml_next_event(reader_, event)) {
        switch (event.kind) {
            case XmlEventKind::Start:
            case XmlEventKind::Empty: {
                const bool empty = event.kind == XmlEventKind::Empty;
                const Tag tag = place(scope, event, open_);
                if (empty) {
                    scope.leave();
                } else {
                    open_.push_back(static_cast<std::uint8_t>(tag));
                }
                switch (tag) {
                    case Tag::Row:
                        if (!row_seen) start_row(event);
                        row_seen = true;
                        break;
                    case Tag::C:
                        start_cell(event);
                        in_cell_ = !empty;
                        break;
                    case Tag::V:
                        if (in_cell_) {
                            value_pending_ = true;
                            preserve_space_ = event.attribute("xml:space") == "preserve";
                            if (empty) end_value();  // <v/> is <v></v>
                        }
                        break;
                    case Tag::T:
                        if (in_cell_) saw_text_ = true;
                        if (in_cell_ && !empty) in_text_ = true;
                        break;
                    case Tag::Phonetic:
                        if (in_cell_ && !empty) ++phonetic_depth_;
                        break;
                    case Tag::Other: break;
                }
                break;
            }
            case XmlEventKind::End: {
                scope.leave();
                const Tag tag = open_.empty() ? Tag::Other : static_cast<Tag>(open_.back());
                if (!open_.empty()) open_.pop_back();
                switch (tag) {
                    case Tag::C:
                        // An inline string with an empty text is the empty text, as an empty shared string is.
                        if (in_cell_ && type_ == CellType::InlineStr && saw_text_) {
                            store(Value(decoded_cell_text(inline_text_)));
                        }
                        in_cell_ = false;
                        break;
                    case Tag::V: end_value(); break;
                    case Tag::T: in_text_ = false; break;
                    case Tag::Phonetic:
                        if (phonetic_depth_ > 0) --phonetic_depth_;
                        break;
                    default: break;
                }
                break;
            }
            case XmlEventKind::Text:
                if (!in_cell_) break;
                if (value_pending_) {
                    // A formula's text result is kept as written.
                    store_value_text(preserve_space_ || type_ == CellType::Str ? event.text : xml_trim(event.text));
                    value_pending_ = false;
                } else if (in_text_ && phonetic_depth_ == 0) {
                    inline_text_.append(event.text);
                }
                break;
        }
    }
    if (!row_seen) start_row(XmlEvent{});
    row_ = nullptr;
}

// A value element closed with no text in it: an empty text, or false.
void StreamRowParser::end_value() {
    if (value_pending_ && in_cell_) {
        if (type_ == CellType::Str || type_ == CellType::Error) store(Value(std::string()));
        if (type_ == CellType::Bool) store(Value(false));
    }
    value_pending_ = false;
}

void StreamRowParser::start_row(const XmlEvent& event) {
    if (const auto r = event.attribute("r")) {
        const auto number = parse_xml_u32(*r);
        if (!number || *number == 0) fail("invalid row number: {}", *r);
        row_->row_number = *number;
    } else {
        // SpreadsheetML: a row without a number is the row after the previous one.
        if (previous_row_ == UINT32_MAX) fail("invalid row number: {}", std::uint64_t{UINT32_MAX} + 1);
        row_->row_number = previous_row_ + 1;
    }
    if (row_->row_number > kMaxRows) fail("row number beyond the last row ({}): {}", kMaxRows, row_->row_number);
    previous_row_ = row_->row_number;
}

void StreamRowParser::start_cell(const XmlEvent& event) {
    std::optional<std::string_view> r, t;
    for (const XmlAttribute& a : event.attributes) {
        const std::string_view local = xml_local_name(a.name);
        if (!r && local == "r") r = a.value;
        if (!t && local == "t") t = a.value;
    }
    type_ = t ? cell_type(*t) : CellType::Number;
    // SpreadsheetML: a cell without a reference is the column after the previous cell.
    std::uint32_t row = 0;
    const std::uint32_t col = r ? reference_column(*r, row) : 0;
    col_ = col != 0 ? col : col_ + 1;
    if (r && col == 0) {
        // Not the plain form: read as the worksheet reader reads it, or refused as the load refuses it.
        const auto ref = parse_xml_cell_ref(*r);
        if (!ref || ref->row == 0 || ref->col == 0) fail("invalid cell reference: {}", *r);
        col_ = ref->col;
        row = ref->row;
    }
    if (r && row == 0) fail("invalid cell reference: {}", *r);
    if (col_ > kMaxCols) {
        if (r) fail("cell column beyond the last column ({}): {}", kMaxCols, *r);
        fail("cell column beyond the last column ({}): {}", kMaxCols, col_);
    }
    if (row > kMaxRows) fail("cell row beyond the last row ({}): {}", kMaxRows, *r);
    inline_text_.clear();
    saw_text_ = false;
    value_pending_ = false;
    in_text_ = false;
    phonetic_depth_ = 0;
}

void StreamRowParser::store(Value value) {
    std::vector<Value>& values = row_->values;
    if (values.size() < col_) values.resize(col_);
    values[col_ - 1] = std::move(value);
}

void StreamRowParser::store_value_text(std::string_view text) {
    if (type_ == CellType::Shared) {
        const auto index = parse_xml_u64(text);
        if (index && *index < shared_strings_.size()) store(Value(shared_strings_[static_cast<std::size_t>(*index)]));
        return;
    }
    auto value = cell_value_from_text(type_, text);
    if (!value) return;
    store(std::move(*value));
}

}  // namespace vantrel
