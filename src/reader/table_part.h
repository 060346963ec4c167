// Table parts (xl/tables/table{n}.xml): read into Table records, built for tables made here, and patched
// with the pending edits of loaded tables. Text in, text or records out; never fails, never touches a package.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/table.h"

namespace vantrel {

// The relationship ids of the worksheet's tablePart elements, in document order; a tablePart without an
// id gives nothing. Only the first tableParts element counts, and the sheet's rows are not scanned for it.
std::vector<std::string> sheet_table_part_ids(std::string_view worksheet);

// The table of a table part, with its part_path left empty; nothing when its table element has no "ref"
// of two corners. Unusable filter columns of its autoFilter are left out.
std::optional<Table> parse_table_part_xml(std::string_view xml);

// The whole text of a new part for a table made here (or copied from a loaded one), numbered `id`: its
// header and totals rows, its autoFilter with its criteria, its columns numbered from 1 with their totals
// and formula texts, and its style.
std::string build_table_part_xml(const Table& table, std::uint32_t id);

// The source part text with every edit applied, oldest first; what no edit names is kept as it was.
std::string patch_table_part_xml(std::string_view source, std::span<const TableEdit> edits);

// The elements, in order, whose colId is not `col_id`; one without a readable colId is kept.
std::vector<std::string_view> drop_filter_column_with_col_id(std::span<const std::string_view> elements,
                                                             std::uint32_t col_id);
// The elements, in order, whose name (unescaped) is not `name`; one without a name is kept.
std::vector<std::string_view> drop_table_column_named(std::span<const std::string_view> elements,
                                                      std::string_view name);

}  // namespace vantrel
