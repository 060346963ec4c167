// Structured references to tables in formula text ("Sales[Total]", "Sales[[#Headers],[Qty]]",
// "Sales[@Qty]", a bare "Sales"), which the formula parser does not read: renaming a table and deleting
// its columns rewrite them. A scan over the text that skips quoted texts and sheet names; it never parses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/table.h"

namespace vantrel {

// The text with every reference to the table `old_name` (compared ignoring case) naming `new_name`; none
// when none refers to it.
std::optional<std::string> rename_table_references(std::string_view text, std::string_view old_name,
                                                   std::string_view new_name);

// Which references a column rename rewrites: those naming the table ("T[old]"), those without a table
// name ("[@old]", read in the table holding the formula), or both.
enum class ColumnReferences { Named, Unnamed, Both };

// The text with every choice of the column `old_name` of `table` (both compared ignoring case) naming
// `new_name`, among the references `which`: "T[old]", "T[@old]", "T[[#Headers],[old]]",
// "T[[old]:[other]]", "[@old]". None when none refers to it.
std::optional<std::string> rename_column_references(std::string_view text, std::string_view table,
                                                    std::string_view old_name, std::string_view new_name,
                                                    ColumnReferences which);

// The text after the cut: a reference to one deleted column reads "#REF!" whole, as in Excel
// ("=SUM(Sales[Qty])" gives "=SUM(#REF!)"); a column range loses its deleted ends and reads "#REF!" when
// none of its columns is left; when the table went, every reference to it reads "#REF!". None when
// nothing changes.
std::optional<std::string> cut_table_references(std::string_view text, const TableColumnCut& cut);

}  // namespace vantrel
