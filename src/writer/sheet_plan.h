// The plan of a save: for every sheet, the part name, sheetId and relationship id it is written under.
// Reads the model only; never decides anything about the parts' contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/state.h"

namespace vantrel {

struct SheetPartPlan {
    std::string key;
    std::string display_name;    // the SheetInfo display name, else the key
    std::string sheet_id;        // the source's sheetId text, else a fresh decimal number
    std::string rel_id;          // "rId{n}", n from 1 in workbook order
    std::string part_name;       // the source part path, else a fresh xl/worksheets/sheet{n}.xml
    std::string rels_part_name;  // the part's relationships part
    bool has_source_part = false;
};

// Starting values of the fresh numbers; each is raised by one before it is used.
struct PlanCounters {
    std::uint32_t part_number = 0;
    std::uint32_t sheet_id = 0;
};

// N of "xl/worksheets/sheet{N}.xml" / "xl/tables/table{N}.xml" exactly (an optional "+", decimal digits,
// unsigned 32-bit) in any letter case, as part names compare, else nothing.
std::optional<std::uint32_t> sheet_part_number(std::string_view name);
std::optional<std::uint32_t> table_part_number(std::string_view name);

// The sheet-id counter's start: the highest numeric sheet id among the sheets still in the workbook.
std::uint32_t highest_sheet_id(const Vm& vm);
// The part counter's start without a source package: the highest N among every SheetInfo part path.
std::uint32_t highest_info_part_number(const Vm& vm);

// One plan per sheet, in workbook order. Fails only when a fresh number would pass 4294967295.
std::vector<SheetPartPlan> plan_sheet_parts(const Vm& vm, PlanCounters counters);

}  // namespace vantrel
