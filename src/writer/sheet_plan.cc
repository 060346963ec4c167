// The sheet part plan of a save: part names, sheet ids and relationship ids.
// Must never renumber what the source gave a sheet, nor hand out a number twice.
#include "writer/sheet_plan.h"

#include <algorithm>
#include <limits>

#include "reader/package.h"
#include "reader/relationships.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// Accepts an optional leading "+" and then decimal digits only, so "007" gives 7 while "", "+",
// "-1" and "1.0" give nothing.
std::optional<std::uint32_t> parse_u32_text(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // The check runs after each digit, so n stays below 2^32 and the next n * 10 + 9 cannot
        // wrap the 64-bit value: "4294967296" is refused at its last digit.
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

// Part names compare without letter case: xl/worksheets/Sheet3.xml holds the number a new
// xl/worksheets/sheet3.xml would take, and the load would refuse the two.
std::optional<std::uint32_t> numbered_name(std::string_view name, std::string_view prefix) {
    constexpr std::string_view suffix = ".xml";
    const std::string key = part_name_key(name);
    // The length test keeps the substr below from underflowing; a name with nothing between prefix
    // and suffix reaches the parser as "" and gives nothing.
    if (key.size() < prefix.size() + suffix.size() || !key.starts_with(prefix) || !key.ends_with(suffix)) {
        return std::nullopt;
    }
    return parse_u32_text(std::string_view(key).substr(prefix.size(), key.size() - prefix.size() - suffix.size()));
}

std::uint32_t next(std::uint32_t& counter, std::string_view what) {
    // Refuses before raising, so a counter at the maximum never wraps to 0; the first number
    // handed out is the start plus one.
    if (counter == std::numeric_limits<std::uint32_t>::max()) fail("no {} number is left for a new sheet", what);
    return ++counter;
}

}  // namespace

std::optional<std::uint32_t> sheet_part_number(std::string_view name) {
    return numbered_name(name, "xl/worksheets/sheet");
}

std::optional<std::uint32_t> table_part_number(std::string_view name) { return numbered_name(name, "xl/tables/table"); }

// Only sheets still in sheet_order count; a missing or non-numeric sheetId counts as 0.
std::uint32_t highest_sheet_id(const Vm& vm) {
    std::uint32_t highest = 0;
    for (const std::string& key : vm.sheet_order) {
        const auto info = vm.sheet_infos.find(key);
        if (info == vm.sheet_infos.end() || !info->second.sheet_id) continue;
        highest = std::max(highest, parse_u32_text(*info->second.sheet_id).value_or(0));
    }
    return highest;
}

// Walks every SheetInfo, not only those in sheet_order, so a part path left on any info still
// raises the start.
std::uint32_t highest_info_part_number(const Vm& vm) {
    std::uint32_t highest = 0;
    for (const auto& [key, info] : vm.sheet_infos) {
        if (info.part_path) highest = std::max(highest, sheet_part_number(*info.part_path).value_or(0));
    }
    return highest;
}

// counters is a copy: the caller's values are not raised. With part_number 3, two sheets without a
// source part get sheet4.xml and sheet5.xml.
std::vector<SheetPartPlan> plan_sheet_parts(const Vm& vm, PlanCounters counters) {
    std::vector<SheetPartPlan> plans;
    plans.reserve(vm.sheet_order.size());
    std::size_t rel_number = 0;
    for (const std::string& key : vm.sheet_order) {
        const auto found = vm.sheet_infos.find(key);
        const SheetInfo* info = found == vm.sheet_infos.end() ? nullptr : &found->second;
        SheetPartPlan plan;
        plan.key = key;
        plan.has_source_part = info != nullptr && info->part_path.has_value();
        plan.part_name = plan.has_source_part
                             ? *info->part_path
                             : fmt::format("xl/worksheets/sheet{}.xml", next(counters.part_number, "worksheet part"));
        // A source sheetId is kept as text even when it is not numeric; only a missing one takes a
        // fresh number.
        plan.sheet_id = info != nullptr && info->sheet_id ? *info->sheet_id
                                                          : std::to_string(next(counters.sheet_id, "sheet id"));
        plan.display_name = info != nullptr ? info->display_name : key;
        // Every sheet takes the next rId, whether its part is new or from the source, so the third
        // sheet is rId3.
        plan.rel_id = fmt::format("rId{}", ++rel_number);
        plan.rels_part_name = relationships_part_of(plan.part_name);
        plans.push_back(std::move(plan));
    }
    return plans;
}

}  // namespace vantrel
