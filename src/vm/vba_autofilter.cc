// A macro's AutoFilter, ShowAllData, AutoFilterMode and FilterMode. Each acts on the sheet's one
// autofilter through the workbook model, so what a macro filters is what the sheet's filter holds: what
// autofilter() reports, what SUBTOTAL leaves out and what a save writes. Every refusal comes first.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "types/failure.h"
#include "vm/autofilters.h"
#include "vm/merges.h"
#include "vm/vba_arguments.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

constexpr std::string_view kAutoFilterNames[] = {"Field",    "Criteria1", "Operator",
                                                 "Criteria2", "SubField", "VisibleDropDown"};
constexpr MethodParameters kAutoFilterParameters{"AutoFilter", kAutoFilterNames};
enum AutoFilterParameter : std::size_t {
    kFilterField, kFilterCriteria1, kFilterOperator, kFilterCriteria2, kFilterSubField, kFilterVisibleDropDown
};

// Criteria1 as Excel's AutoFilter reads it: nothing or "=" alone keeps the blank cells, "<>" alone the
// others; a leading comparison sign compares with the rest; any other text keeps the cells equal to it.
// The comparisons are the sheet filter's own: letter case aside, "*" and "?" wildcards under = and <>.
FilterCriteria autofilter_criteria(std::string_view text) {
    if (text.empty() || text == "=") return FilterCriteria{FilterCriteria::Blank{}};
    static constexpr std::pair<std::string_view, std::string_view> kSigns[] = {
        {">=", "greaterThanOrEqual"}, {"<=", "lessThanOrEqual"}, {"<>", "notEqual"},
        {">", "greaterThan"},         {"<", "lessThan"},         {"=", "equal"}};
    std::string_view op = "equal";
    for (const auto& [sign, name] : kSigns) {
        if (text.starts_with(sign)) {
            op = name;
            text.remove_prefix(sign.size());
            break;
        }
    }
    return FilterCriteria{FilterCriteria::Custom{std::string(op), std::string(text), std::nullopt, std::nullopt, false}};
}

std::string area_text(const RangeRef& range, const CellRect& area) {
    return range_address(RangeRef{range.sheet, {area}}, false, false);
}

// The range of a new filter: a header row and the rows of data below it. Excel widens one row or one
// cell to the list around it, which is not modelled here.
CellRect new_filter_range(const RangeRef& range, const CellRect& area) {
    if (area.first_row == area.last_row) {
        fail("AutoFilter: '{}' is one row (Excel would filter the list around it): give the whole list, header "
             "row first, as in Range(\"A1:D20\")",
             area_text(range, area));
    }
    return area;
}

// A table keeps its own filter, which a sheet's autofilter may not cross.
void check_no_table(const Vm& vm, const std::string& key, const CellRect& list) {
    const auto tables = vm.tables.find(key);
    if (tables == vm.tables.end()) return;
    for (const Table& table : tables->second) {
        if (rects_overlap(table.ref, list)) {
            fail("AutoFilter: '{}' crosses table {}, whose own filter a macro cannot set here",
                 format_range_a1(list), table.display_name);
        }
    }
}

// Excel calculates again when a filter changes which rows show, so that SUBTOTAL leaves out the rows it hid.
void note_rows_filtered(Vm& vm, const std::string& key) { vm.note_cells_changed(key); }

}  // namespace

// With Field, the field's criteria: Criteria1 sets them (filtering within the other fields'), none
// clears them. Without arguments, the filter goes, or a new one without criteria comes. The list is the
// sheet's filter when the range meets it, else the range itself, whose first row is the header.
void autofilter_vba_range(VbaRun& run, const RangeRef& range, const MethodArgs& args) {
    Vm& vm = run.vm;
    vm.check_sheet_not_protected(range.sheet, range.sheet);
    const BoundArgs bound(kAutoFilterParameters, args);
    const CellRect area = single_vba_area(range, "AutoFilter");
    for (const std::size_t refused : {kFilterOperator, kFilterCriteria2, kFilterSubField}) bound.refuse_if_given(refused);
    const std::string& key = range.sheet;
    if (!vm.sheets.contains(key)) fail("Sheet '{}' not found", key);
    const auto existing = vm.autofilters.find(key);
    const std::optional<CellRect> standing =
        existing == vm.autofilters.end() ? std::nullopt : std::optional<CellRect>(existing->second.ref);
    if (!bound.given(kFilterField)) {
        if (bound.given(kFilterCriteria1)) fail("AutoFilter: Criteria1 needs a Field");
        if (bound.given(kFilterVisibleDropDown)) fail("AutoFilter: VisibleDropDown needs a Field");
        if (standing) {
            remove_autofilter(vm, key);
            return note_rows_filtered(vm, key);
        }
        const CellRect list = new_filter_range(range, area);
        check_no_table(vm, key, list);
        return add_autofilter(vm, key, list);
    }
    if (standing && !rects_overlap(*standing, area)) {
        fail("AutoFilter: '{}' lies outside the sheet's filter over {} (AutoFilterMode = False removes it)",
             area_text(range, area), area_text(range, *standing));
    }
    const CellRect list = standing ? *standing : new_filter_range(range, area);
    // Arguments are taken in VBA's order, every one before anything changes.
    const std::int64_t field = vba_round_to_integer(*bound.value(run, kFilterField));
    const std::uint64_t width = std::uint64_t{list.last_col} - list.first_col + 1;
    if (field < 1 || static_cast<std::uint64_t>(field) > width) {
        fail("AutoFilter: field {} is outside '{}', which has {} column{}", field, area_text(range, list), width,
             width == 1 ? "" : "s");
    }
    std::optional<FilterCriteria> criteria;
    if (const std::optional<Value> given = bound.value(run, kFilterCriteria1)) {
        criteria = autofilter_criteria(vba_value_to_string(*given));
    }
    const bool drop_down = bound.flag(run, kFilterVisibleDropDown, true);
    // A field without criteria holds nothing here that could keep its arrow hidden.
    if (!drop_down && !criteria) fail("AutoFilter: VisibleDropDown:=False without Criteria1 is not supported");
    if (!standing) check_no_table(vm, key, list);
    calculate_before_read(vm, key, list);
    if (!standing) add_autofilter(vm, key, list);
    const auto col_id = static_cast<std::uint32_t>(field - 1);
    if (criteria) {
        set_filter_column(vm, key, col_id, std::move(*criteria));
        for (FilterColumn& column : vm.autofilters.find(key)->second.columns) {
            if (column.col_id == col_id) column.hidden_button = !drop_down;
        }
    } else {
        clear_filter_column(vm, key, col_id);
    }
    note_rows_filtered(vm, key);
}

void exec_range_autofilter(VbaRun& run, const VbaStmt::RangeAutoFilter& stmt) {
    autofilter_vba_range(run, expect_range_object(eval_range_object(run, stmt.range), "AutoFilter"), stmt.args);
}

std::optional<Value> sheet_filter_member(const Vm& vm, const std::string& key, std::string_view member) {
    if (member != "autofiltermode" && member != "filtermode") return std::nullopt;
    const auto filter = vm.autofilters.find(key);
    if (filter == vm.autofilters.end()) return Value(false);
    // FilterMode: some field holds criteria, as ShowAllData needs.
    return Value(member == "autofiltermode" || !filter->second.columns.empty());
}

// ShowAllData clears every field's criteria and keeps the filter; Excel's Worksheet.ShowAllData fails
// when no field holds any (FilterMode False), AutoFilter.ShowAllData does not. AutoFilterMode = False
// removes the filter; it cannot be set True, as in Excel, where AutoFilter shows the arrows.
bool sheet_filter_action(VbaRun& run, const std::string& key, std::span<const std::string> members,
                         const std::optional<Value>& value, const MethodArgs& args) {
    Vm& vm = run.vm;
    const bool show_all = !value && members.size() == 1 && members[0] == "showalldata";
    const bool filter_show_all =
        !value && members.size() == 2 && members[0] == "autofilter" && members[1] == "showalldata";
    const bool mode = value && members.size() == 1 && members[0] == "autofiltermode";
    if (!show_all && !filter_show_all && !mode) return false;
    if (!args.empty()) BoundArgs(MethodParameters{"ShowAllData", {}}, args);
    if (!vm.sheets.contains(key)) fail("Subscript out of range");
    const auto filter = vm.autofilters.find(key);
    const bool standing = filter != vm.autofilters.end();
    if (mode) {
        if (vba_is_truthy(*value)) {
            if (!standing) fail("AutoFilterMode can only be set to False: AutoFilter shows the filter's arrows");
            return true;
        }
        vm.check_sheet_not_protected(key, key);
        remove_autofilter(vm, key);
        note_rows_filtered(vm, key);
        return true;
    }
    if (filter_show_all && !standing) fail("Object variable or With block variable not set");
    if (show_all && (!standing || filter->second.columns.empty())) fail("ShowAllData method of Worksheet class failed");
    vm.check_sheet_not_protected(key, key);
    clear_filter_columns(vm, key);
    note_rows_filtered(vm, key);
    return true;
}

}  // namespace vantrel
