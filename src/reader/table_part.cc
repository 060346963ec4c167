// Reading, building and patching table parts as text: one pull-reader pass to read, plain concatenation
// to build, element-by-element replacement to patch. Must never touch what an edit does not name.
#include "reader/table_part.h"

#include <algorithm>
#include <limits>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "formula/structured_refs.h"
#include "reader/autofilter.h"
#include "reader/cell_values.h"
#include "reader/worksheet.h"
#include "xml/autofilter_xml.h"
#include "xml/raw_xml.h"
#include "xml/start_tags.h"
#include "xml/xml_escape.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

// The head stops inside the table start tag with no closing '>', so build_table_part_xml can
// append the root attributes before it closes the tag.
constexpr std::string_view kTableHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// The children of a table element in the order the schema gives them; a replaced or inserted element
// goes to its place among them.
constexpr std::string_view kTableChildOrder[] = {"autoFilter", "sortState", "tableColumns", "tableStyleInfo"};

// An absent attribute gives nullopt; an empty one gives an empty string.
std::optional<std::string> optional_text(const XmlEvent& event, std::string_view name) {
    const auto value = event.attribute(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// An absent value and an unreadable one both fall back to `absent`. For example,
// headerRowCount="x" reads as 1 and "0" reads as 0.
std::uint32_t count_attribute(const XmlEvent& event, std::string_view name, std::uint32_t absent) {
    const auto value = event.attribute(name);
    if (!value) return absent;
    return parse_xml_u32(*value).value_or(absent);
}

// Without a readable ref the tag yields no table. displayName falls back to name. totalsRowShown
// counts as shown when it is absent, and otherwise only when its value is true.
std::optional<Table> table_from_tag(const XmlEvent& event) {
    const auto ref_text = event.attribute("ref");
    const auto ref = ref_text ? parse_xml_range_ref(*ref_text) : std::nullopt;
    if (!ref) return std::nullopt;
    Table table;
    table.name = std::string(event.attribute("name").value_or(""));
    table.display_name = std::string(event.attribute("displayName").value_or(table.name));
    table.ref = *ref;
    table.header_row_count = count_attribute(event, "headerRowCount", 1);
    table.totals_row_count = count_attribute(event, "totalsRowCount", 0);
    table.totals_row_shown = !event.attribute("totalsRowShown") || event.attribute_is_true("totalsRowShown");
    return table;
}

TableColumn column_from_tag(const XmlEvent& event) {
    TableColumn column;
    // The id is kept as its text and is not parsed.
    column.id = optional_text(event, "id");
    // Characters XML cannot carry stand as _xHHHH_ escapes, as in cell texts.
    column.name = decoded_cell_text(event.attribute("name").value_or(""));
    column.totals_row_function = optional_text(event, "totalsRowFunction");
    if (const auto label = event.attribute("totalsRowLabel")) column.totals_row_label = decoded_cell_text(*label);
    return column;
}

// ` name="value"`, the value with the escapes a reader of column names decodes.
void append_ooxml_attribute_named(std::string& out, std::string_view name, std::string_view value) {
    out.append(" ").append(name).append("=\"");
    append_ooxml_attribute(out, value);
    out.append("\"");
}

// A column is appended to the current table when it ends; without a table it is dropped.
void finish_column(std::optional<Table>& table, std::optional<TableColumn>& pending) {
    // `pending` is cleared whether or not it was kept, so a column seen before any table tag never
    // reaches a later table.
    if (pending && table) table->columns.push_back(std::move(*pending));
    pending.reset();
}

std::string joined(std::span<const std::string_view> elements) {
    std::string out;
    for (const std::string_view element : elements) out += element;
    return out;
}

// The tableColumns element holding `elements`, with their count as its only attribute.
std::string table_columns_xml(std::span<const std::string_view> elements) {
    // The count is taken from the children being written, so it stays right after a column is
    // added or removed.
    return fmt::format("<tableColumns count=\"{}\">{}</tableColumns>", elements.size(), joined(elements));
}

// Passing no element is how set_style_name takes tableStyleInfo out.
std::string upsert_child(std::string_view xml, std::string_view local_name, std::optional<std::string_view> element) {
    return xml_upsert_child_ordered(xml, local_name, kTableChildOrder, element);
}

// One more than the largest readable id; should that pass the id range, the smallest id no column has.
std::uint32_t next_column_id(std::span<const std::string_view> columns) {
    // Columns without a readable id are ignored. For example, ids {1, 2, 5} give 6, while {1, 2,
    // UINT32_MAX} give 3 by searching upward from 1.
    std::set<std::uint32_t> taken;
    for (const std::string_view column : columns) {
        if (const auto id = xml_first_element_id(column)) taken.insert(*id);
    }
    if (taken.empty()) return 1;
    if (*taken.rbegin() < std::numeric_limits<std::uint32_t>::max()) return *taken.rbegin() + 1;
    std::uint32_t id = 1;
    while (taken.contains(id)) ++id;
    return id;
}

// The new column goes to `position` among the part's columns, or after the last when that is past them.
std::string add_column(std::string_view xml, std::string_view name, std::optional<std::uint32_t> position) {
    // The new column carries only an id and a name. Its position is clamped: 10 among 3 columns
    // makes it the fourth, and 0 makes it the first.
    const std::vector<std::string_view> columns = xml_collect_children(xml, "tableColumns", "tableColumn");
    std::string added = fmt::format("<tableColumn id=\"{}\"", next_column_id(columns));
    append_ooxml_attribute_named(added, "name", name);
    added += "/>";
    // `all` holds views into `xml` and into `added`, and both outlive the table_columns_xml call
    // below.
    std::vector<std::string_view> all = columns;
    const std::size_t at = std::min<std::size_t>(position.value_or(all.size()), all.size());
    all.insert(all.begin() + static_cast<std::ptrdiff_t>(at), added);
    return upsert_child(xml, "tableColumns", table_columns_xml(all));
}

std::string remove_column(std::string_view xml, std::string_view name) {
    const std::vector<std::string_view> columns = xml_collect_children(xml, "tableColumns", "tableColumn");
    // Every column with that name is dropped. When no column matches, tableColumns is still
    // rewritten with the same children and their count.
    return upsert_child(xml, "tableColumns", table_columns_xml(drop_table_column_named(columns, name)));
}

std::string rename_column(std::string_view xml, std::string_view old_name, std::string_view new_name) {
    std::vector<std::string_view> columns = xml_collect_children(xml, "tableColumns", "tableColumn");
    std::vector<std::string> renamed;
    // The reserve means a push_back never moves a string that a view in `columns` already points
    // at.
    renamed.reserve(columns.size());
    // The break renames only the first column whose decoded name matches; the others keep
    // old_name.
    for (std::string_view& element : columns) {
        // The name as read: "_x000a_" in the part is the line break of the column's name.
        if (decoded_cell_text(xml_first_element_attr(element, "name").value_or("")) != old_name) continue;
        std::string tag = "<tableColumn";
        append_ooxml_attribute_named(tag, "name", new_name);
        tag += "/>";
        // Only the name changes: the value comes back through a tag of its own so that it carries the
        // escapes a reader of column names decodes.
        const std::string value = xml_first_element_attr(tag, "name").value_or(std::string(new_name));
        renamed.push_back(xml_set_root_attribute(element, "name", value));
        element = renamed.back();
        break;
    }
    const std::string patched = upsert_child(xml, "tableColumns", table_columns_xml(columns));
    // The part's own formulas read the column without the table's name too ("[@old]"); those naming the
    // table follow the kept edits a save replays over every formula, in their order.
    const std::string table = xml_first_element_attr(patched, "displayName").value_or("");
    std::string out;
    // `copied` marks how much of `patched` has already gone to `out`; text between formula bodies
    // is copied verbatim.
    std::size_t copied = 0;
    // Both element kinds share the one cursor, so the totalsRowFormula search starts where the
    // calculatedColumnFormula pass left off.
    for (const std::string_view element : {"calculatedColumnFormula", "totalsRowFormula"}) {
        const std::string open = fmt::format("<{}>", element);
        const std::string close = fmt::format("</{}>", element);
        for (std::size_t at = patched.find(open, copied); at != std::string::npos; at = patched.find(open, copied)) {
            const std::size_t start = at + open.size();
            const std::size_t stop = patched.find(close, start);
            // An opening tag with no close ends the search for that kind; the rest is copied
            // verbatim after the loops.
            if (stop == std::string::npos) break;
            // The body is unescaped before references are matched and escaped again after, so the
            // rename works on the formula itself and not on its XML spelling.
            const std::string text = unescape_xml_entities(std::string_view(patched).substr(start, stop - start));
            out.append(patched, copied, start - copied);
            copied = start;
            // When no new formula comes back, `copied` stays at `start`, so the original body goes
            // out with the next verbatim copy.
            if (auto formula = rename_column_references(text, table, old_name, new_name, ColumnReferences::Unnamed)) {
                out += xml_escape(*formula);
                copied = stop;
            }
        }
    }
    out.append(patched, copied);
    return out;
}

// Rewrites the autoFilter's filter columns: the column `col_id` is dropped, then `criteria` (when given)
// is appended as its new element. A part without an autoFilter is left as it is.
std::string replace_filter_column(std::string_view xml, std::uint32_t col_id, const FilterCriteria* criteria) {
    const auto element = xml_extract_element(xml, "autoFilter");
    if (!element) return std::string(xml);
    // The ref is read back so that the rebuilt autoFilter keeps its range.
    const std::string ref = xml_first_element_attr(*element, "ref").value_or("");
    const std::vector<std::string_view> kept =
        drop_filter_column_with_col_id(xml_collect_children(*element, "autoFilter", "filterColumn"), col_id);
    std::string columns = joined(kept);
    if (criteria != nullptr) {
        FilterColumn column;
        column.criteria = *criteria;
        column.col_id = col_id;
        column.show_button = true;
        // The new criteria column goes after the kept ones, not back in its old place, and always
        // shows its button.
        columns += write_filter_column_xml(column);
    }
    return upsert_child(xml, "autoFilter", write_autofilter_xml(*element, ref, columns));
}

std::string set_style_name(std::string_view xml, const std::optional<std::string>& style_name) {
    if (!style_name) return upsert_child(xml, "tableStyleInfo", std::nullopt);
    const auto existing = xml_extract_element(xml, "tableStyleInfo");
    std::string element;
    // An existing element keeps its other attributes, such as the stripe flags; only the name
    // changes.
    if (existing) {
        element = xml_set_root_attribute(*existing, "name", *style_name);
    } else {
        element = "<tableStyleInfo";
        append_xml_attribute(element, "name", *style_name);
        element += "/>";
    }
    return upsert_child(xml, "tableStyleInfo", element);
}

// Each edit kind maps to one textual rewrite. Every kind not named below falls to the last branch,
// which drops the filter column col_id and writes no new criteria.
std::string apply_edit(std::string_view xml, const TableEdit& edit) {
    return std::visit(
        [&](const auto& change) -> std::string {
            using Kind = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Kind, TableEdit::SetDisplayName>) {
                return xml_set_root_attribute(xml, "displayName", change.display_name);
            } else if constexpr (std::is_same_v<Kind, TableEdit::SetRef>) {
                return xml_set_root_attribute(xml, "ref", format_range_a1(change.ref));
            } else if constexpr (std::is_same_v<Kind, TableEdit::SetTotalsRowShown>) {
                return xml_set_root_attribute(xml, "totalsRowShown", change.shown ? "1" : "0");
            } else if constexpr (std::is_same_v<Kind, TableEdit::SetAutoFilterRef>) {
                // Without an autoFilter the part is unchanged; this edit never creates one.
                const auto element = xml_extract_element(xml, "autoFilter");
                if (!element) return std::string(xml);
                return upsert_child(xml, "autoFilter",
                                    xml_set_root_attribute(*element, "ref", format_range_a1(change.ref)));
            } else if constexpr (std::is_same_v<Kind, TableEdit::SetStyleName>) {
                return set_style_name(xml, change.style_name);
            } else if constexpr (std::is_same_v<Kind, TableEdit::AddColumn>) {
                return add_column(xml, change.name, change.position);
            } else if constexpr (std::is_same_v<Kind, TableEdit::RemoveColumn>) {
                return remove_column(xml, change.name);
            } else if constexpr (std::is_same_v<Kind, TableEdit::RenameColumn>) {
                return rename_column(xml, change.old_name, change.new_name);
            } else if constexpr (std::is_same_v<Kind, TableEdit::SetFilterColumn>) {
                return replace_filter_column(xml, change.col_id, &change.criteria);
            } else if constexpr (std::is_same_v<Kind, TableEdit::SetTotalsRowCount>) {
                // A count of 0 is written out here, whereas build_table_part_xml leaves the
                // attribute out for 0.
                return xml_set_root_attribute(xml, "totalsRowCount", std::to_string(change.count));
            } else {
                return replace_filter_column(xml, change.col_id, nullptr);
            }
        },
        edit.kind);
}

}  // namespace

std::vector<std::string> sheet_table_part_ids(std::string_view worksheet) {
    std::vector<std::string> ids;
    // Only the tableParts child of the worksheet is read. A tablePart with no id attribute, which
    // is found under its local name for r:id, is skipped.
    const auto element = find_worksheet_child(worksheet, "tableParts");
    if (!element) return ids;
    XmlReader reader(*element);
    XmlEvent event;
    while (xml_next_event(reader, event)) {
        // <tablePart r:id="x"></tablePart> says what the self-closing form says.
        if (!event.is_start_or_empty() || event.local_name() != "tablePart") continue;
        if (const auto id = event.attribute("id")) ids.emplace_back(*id);
    }
    return ids;
}

// The whole part is read in one pull pass. autoFilter and tableStyleInfo count only after a table
// tag. Formula text is gathered between the start and end of calculatedColumnFormula and decoded
// at the end; a self-closing calculatedColumnFormula leaves the column with no formula.
std::optional<Table> parse_table_part_xml(std::string_view xml) {
    std::optional<Table> table;
    std::optional<TableColumn> pending;
    bool in_formula = false;
    std::string formula;
    XmlReader reader(xml);
    XmlEvent event;
    while (xml_next_event(reader, event)) {
        const std::string_view name = event.local_name();
        switch (event.kind) {
            case XmlEventKind::Start:
            case XmlEventKind::Empty:
                if (name == "table") {
                    // A later table tag with a readable ref replaces the earlier table and its
                    // columns; one without a readable ref is ignored.
                    if (auto found = table_from_tag(event)) table = std::move(found);
                } else if (name == "autoFilter" && table) {
                    const auto ref = event.attribute("ref");
                    table->auto_filter_ref = ref ? parse_xml_range_ref(*ref) : std::nullopt;
                } else if (name == "tableColumn") {
                    pending = column_from_tag(event);
                    // A self-closing column is finished at once. A column with children waits for
                    // its end tag so its formula can attach.
                    if (event.kind == XmlEventKind::Empty) finish_column(table, pending);
                } else if (name == "tableStyleInfo" && table) {
                    table->style_name = optional_text(event, "name");
                } else if (name == "calculatedColumnFormula" && event.kind == XmlEventKind::Start) {
                    formula.clear();
                    in_formula = true;
                }
                break;
            case XmlEventKind::Text:
                // The text may arrive as several events, so each one is appended to the same
                // buffer.
                if (in_formula) formula.append(event.text);
                break;
            case XmlEventKind::End:
                if (name == "calculatedColumnFormula") {
                    if (in_formula && pending) pending->calculated_column_formula = decoded_cell_text(formula);
                    in_formula = false;
                } else if (name == "tableColumn") {
                    finish_column(table, pending);
                }
                break;
        }
    }
    // Filter columns come from a second pass over the raw autoFilter element. That pass runs only
    // when the first pass found a readable autoFilter ref, and a column the filter parser rejects
    // is skipped.
    if (table && table->auto_filter_ref) {
        if (const auto element = xml_extract_element(xml, "autoFilter")) {
            for (const std::string_view text : xml_collect_children(*element, "autoFilter", "filterColumn")) {
                if (auto column = parse_filter_column_xml(text)) table->autofilter_columns.push_back(std::move(*column));
            }
        }
    }
    return table;
}

// Children are written in schema order, with no sortState. tableStyleInfo always gets the fixed
// stripe flags shown below, whatever the source part had.
std::string build_table_part_xml(const Table& table, std::uint32_t id) {
    std::string out(kTableHead);
    append_xml_attribute(out, "id", std::to_string(id));
    append_xml_attribute(out, "name", table.name);
    append_xml_attribute(out, "displayName", table.display_name);
    append_xml_attribute(out, "ref", format_range_a1(table.ref));
    // From the record, so that a table edited after it was made, or copied from a loaded one with its
    // totals row, says what it holds; a table made here has one header row and no totals row.
    append_xml_attribute(out, "headerRowCount", std::to_string(table.header_row_count));
    if (table.totals_row_count != 0) append_xml_attribute(out, "totalsRowCount", std::to_string(table.totals_row_count));
    // totalsRowShown is always written, as "1" or "0".
    append_xml_attribute(out, "totalsRowShown", table.totals_row_shown ? "1" : "0");
    out += ">";
    if (table.auto_filter_ref) {
        out += "<autoFilter";
        append_xml_attribute(out, "ref", format_range_a1(*table.auto_filter_ref));
        // With no filter columns the autoFilter closes itself.
        if (table.autofilter_columns.empty()) {
            out += "/>";
        } else {
            out += ">";
            write_table_filter_columns(table.autofilter_columns, out);
            out += "</autoFilter>";
        }
    }
    fmt::format_to(std::back_inserter(out), "<tableColumns count=\"{}\">", table.columns.size());
    std::uint32_t column_id = 0;
    for (const TableColumn& column : table.columns) {
        out += "<tableColumn";
        // Column ids are renumbered 1 to n in list order; TableColumn::id is not used.
        append_xml_attribute(out, "id", std::to_string(++column_id));
        append_ooxml_attribute_named(out, "name", column.name);
        if (column.totals_row_function) append_xml_attribute(out, "totalsRowFunction", *column.totals_row_function);
        if (column.totals_row_label) append_ooxml_attribute_named(out, "totalsRowLabel", *column.totals_row_label);
        // A column with no formula closes itself; one with a formula gets a
        // calculatedColumnFormula child.
        if (!column.calculated_column_formula) {
            out += "/>";
            continue;
        }
        out += "><calculatedColumnFormula>";
        append_ooxml_text(out, *column.calculated_column_formula);
        out += "</calculatedColumnFormula></tableColumn>";
    }
    out += "</tableColumns>";
    if (table.style_name) {
        out += "<tableStyleInfo";
        append_xml_attribute(out, "name", *table.style_name);
        out += " showFirstColumn=\"0\" showLastColumn=\"0\" showRowStripes=\"1\" showColumnStripes=\"0\"/>";
    }
    out += "</table>\n";
    return out;
}

std::string patch_table_part_xml(std::string_view source, std::span<const TableEdit> edits) {
    std::string text(source);
    // Each edit works on the text the previous one produced, so order matters. For example, a
    // rename followed by removing the new name removes the column, but the reverse order removes
    // nothing and then renames.
    for (const TableEdit& edit : edits) text = apply_edit(text, edit);
    return text;
}

std::vector<std::string_view> drop_filter_column_with_col_id(std::span<const std::string_view> elements,
                                                             std::uint32_t col_id) {
    std::vector<std::string_view> kept;
    for (const std::string_view element : elements) {
        const auto text = xml_first_element_attr(element, "colId");
        const auto id = text ? parse_xml_u32(*text) : std::nullopt;
        // For example, colIds "0", "2" and "x" with col_id 2 keep "0" and "x".
        if (id != col_id) kept.push_back(element);
    }
    return kept;
}

std::vector<std::string_view> drop_table_column_named(std::span<const std::string_view> elements,
                                                      std::string_view name) {
    std::vector<std::string_view> kept;
    for (const std::string_view element : elements) {
        // The comparison is exact. A column with no name attribute never equals `name`, so it is
        // kept.
        if (xml_first_element_attr(element, "name") != name) kept.push_back(element);
    }
    return kept;
}

}  // namespace vantrel
