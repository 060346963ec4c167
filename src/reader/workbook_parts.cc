// The workbook-level part readers and the built-in number-format table.
// Event passes over one part each; they keep nothing between calls and never fail.
#include "reader/workbook_parts.h"

#include <array>

#include "reader/cell_values.h"
#include "xml/xml_namespaces.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// One row of the built-in table: a number-format id and the format code it stands for when a
// styles part does not define that id itself.
struct BuiltinFormat {
    std::uint32_t id;
    std::string_view code;
};

// Ids 1 to 22 and 37 to 49 only, so 35 entries; ids 0, 23 to 36 and 50 and above have no entry.
// The lookup scans every entry, so their order does not affect the result.
constexpr std::array<BuiltinFormat, 35> kBuiltinFormats{{
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "$#,##0;($#,##0)"},
    {6, "$#,##0;[Red]($#,##0)"},
    {7, "$#,##0.00;($#,##0.00)"},
    {8, "$#,##0.00;[Red]($#,##0.00)"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/?\?"},  // escaped so no compiler reads a trigraph
    {14, "m/d/yyyy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yyyy h:mm"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {41, R"(_(* #,##0_);_(* (#,##0);_(* "-"_);_(@_))"},
    {42, R"(_($* #,##0_);_($* (#,##0);_($* "-"_);_(@_))"},
    {43, R"(_(* #,##0.00_);_(* (#,##0.00);_(* "-"??_);_(@_))"},
    {44, R"(_($* #,##0.00_);_($* (#,##0.00);_($* "-"??_);_(@_))"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mm:ss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
}};

}  // namespace

// Depth counts from the root element at 1: the root's sheets child is at depth 2 and each of its
// sheet children at depth 3. For example, <workbook><sheets><sheet name="A"
// id="x"/></sheets></workbook> lists one entry. A sheet element lacking a name or an id attribute
// is skipped.
std::vector<SheetEntry> parse_workbook_sheets_xml(std::string_view xml) {
    std::vector<SheetEntry> entries;
    XmlReader reader(xml);
    XmlEvent event;
    // Only SpreadsheetML sheet elements of the root's sheets element list sheets.
    XmlNamespaceScope scope;
    bool in_sheets = false;
    while (xml_next_event(reader, event)) {
        if (event.kind == XmlEventKind::Text) continue;
        if (event.kind == XmlEventKind::End) {
            // Depth is read before leaving, so the end tag of any depth-2 element turns off
            // in_sheets.
            if (scope.depth() == 2) in_sheets = false;
            scope.leave();
            continue;
        }
        const bool ours = is_spreadsheet_element(scope.enter(event));
        const std::size_t depth = scope.depth();
        // An empty element gets no End event, so its scope is left at once, and the depth taken
        // before leaving is used below.
        if (event.kind == XmlEventKind::Empty) scope.leave();
        if (depth == 2 && event.kind == XmlEventKind::Start) in_sheets = ours && event.local_name() == "sheets";
        if (!in_sheets || depth != 3 || !ours || event.local_name() != "sheet") continue;
        const auto name = event.attribute("name");
        const auto id = event.attribute("id");
        if (!name || !id) continue;
        SheetEntry entry{std::string(*name), std::string(*id), std::nullopt, std::nullopt};
        if (const auto sheet_id = event.attribute("sheetId")) entry.sheet_id = std::string(*sheet_id);
        if (const auto state = event.attribute("state")) entry.state = std::string(*state);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> parse_shared_strings_xml(std::string_view xml) { return parse_shared_string_items(xml).texts; }

// `before` is the offset just past the current event and `at` is where that event began.
// content_start is taken just past an si start tag, and at the si end tag `at` is where "</si>"
// begins. So for "<si><r>x</r></si>" the kept content is "<r>x</r>".
SharedStringItems parse_shared_string_items(std::string_view xml) {
    SharedStringItems items;
    std::vector<std::string>& strings = items.texts;
    std::size_t content_start = 0;
    bool has_runs = false;
    bool prefixed = false;
    bool in_item = false;
    bool in_run = false;
    int phonetic_depth = 0;  // inside rPh: a pronunciation guide, not part of the text
    std::string buffer;
    XmlReader reader(xml);
    XmlEvent event;
    std::size_t before = 0;
    while (xml_next_event(reader, event)) {
        const std::size_t at = before;
        before = xml.size() - reader.cursor.size();
        switch (event.kind) {
            case XmlEventKind::Text:
                // Only text inside a t element and outside every rPh joins the item's text.
                if (in_item && in_run && phonetic_depth == 0) buffer.append(event.text);
                break;
            case XmlEventKind::Start:
            case XmlEventKind::Empty: {
                const std::string_view local = event.local_name();
                const bool empty = event.kind == XmlEventKind::Empty;
                if (in_item) {
                    // A qualified name longer than its local name carries a prefix.
                    prefixed = prefixed || event.name.size() != local.size();
                    // Phonetic guides are kept with the item as runs are: a plain text would drop them.
                    has_runs = has_runs || local == "r" || local == "rPh" || local == "phoneticPr";
                }
                if (local == "si") {
                    // An empty si element adds the empty text at its index and records no rich
                    // content.
                    if (empty) {
                        strings.emplace_back();
                        in_item = false;
                    } else {
                        buffer.clear();
                        in_item = true;
                        content_start = before;
                        has_runs = false;
                        prefixed = false;
                    }
                } else if (local == "t") {
                    in_run = !empty;
                } else if (local == "rPh" && !empty) {
                    ++phonetic_depth;
                } else if (local == "sst" && strings.empty()) {
                    if (const auto count = event.attribute("uniqueCount")) {
                        // Trust the declared count only as far as the part could hold that many items.
                        const auto n = parse_xml_u32(*count).value_or(0);
                        // For example, a uniqueCount of 1000000000 in an 800-byte part reserves
                        // room for only 100 texts; an unreadable count reserves nothing.
                        strings.reserve(std::min<std::size_t>(n, xml.size() / 8));
                    }
                }
                break;
            }
            case XmlEventKind::End: {
                const std::string_view local = event.local_name();
                if (local == "t") {
                    in_run = false;
                } else if (local == "rPh") {
                    if (phonetic_depth > 0) --phonetic_depth;
                } else if (local == "si") {
                    // Escapes are decoded once per item, on the joined runs.
                    decode_ooxml_escapes_in_place(buffer);
                    if (in_item && has_runs && !prefixed) {
                        // The key is the index the text is about to take, because the push
                        // follows.
                        items.rich.try_emplace(static_cast<std::uint32_t>(strings.size()),
                                               std::make_shared<const std::string>(xml.substr(content_start, at - content_start)));
                    }
                    strings.push_back(buffer);
                    in_item = false;
                }
                break;
            }
        }
    }
    return items;
}

// Only xf elements inside a started cellXfs are counted, so xf elements of other lists do not
// shift cell style indexes. An xf without a usable numFmtId still takes its slot, as an empty
// entry. A numFmt may appear anywhere, and a later one with the same id replaces the earlier one.
CellNumberFormats parse_styles_number_formats(std::string_view xml) {
    CellNumberFormats formats;
    bool in_cell_xfs = false;
    XmlReader reader(xml);
    XmlEvent event;
    while (xml_next_event(reader, event)) {
        if (event.kind == XmlEventKind::End) {
            if (event.local_name() == "cellXfs") in_cell_xfs = false;
            continue;
        }
        if (!event.is_start_or_empty()) continue;
        const std::string_view local = event.local_name();
        if (local == "cellXfs") {
            // An empty cellXfs holds no xf elements, so the flag stays off.
            if (event.kind == XmlEventKind::Start) in_cell_xfs = true;
        } else if (local == "xf") {
            if (!in_cell_xfs) continue;
            const auto id = event.attribute("numFmtId");
            formats.xf_num_fmt_ids.push_back(id ? parse_xml_u32(*id) : std::nullopt);
        } else if (local == "numFmt") {
            const auto id = event.attribute("numFmtId");
            const auto code = event.attribute("formatCode");
            const auto number = id ? parse_xml_u32(*id) : std::nullopt;
            if (number && code) formats.custom_formats.insert_or_assign(*number, std::string(*code));
        }
    }
    return formats;
}

// Returns nothing for General (0) and for any id not in the table.
std::optional<std::string_view> builtin_number_format_code(std::uint32_t id) {
    for (const BuiltinFormat& format : kBuiltinFormats) {
        if (format.id == id) return format.code;
    }
    return std::nullopt;
}

// A custom format overrides a built-in one with the same id. For example, if the file defines id
// 14, its own code is returned instead of "m/d/yyyy".
std::optional<std::string> resolve_number_format_code(
    std::uint32_t id, const HashMap<std::uint32_t, std::string>& custom_formats) {
    if (const auto it = custom_formats.find(id); it != custom_formats.end()) return it->second;
    if (const auto code = builtin_number_format_code(id)) return std::string(*code);
    return std::nullopt;
}

}  // namespace vantrel
