// Names a run defines: the spelling check shared with table names, their definition and their text.
#include "vm/run_time_names.h"

#include <algorithm>

#include "types/a1.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "vm/install.h"
#include "vm/stale_values.h"

namespace vantrel {
namespace {

// Checks ASCII digits only, unlike is_alphanumeric.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "A1", "xfd1048576", "R", "C", "RC", "R1C1", "R2", "C3": a name a formula would read as a reference.
bool reads_as_reference(std::string_view name) {
    // An A1 parse counts only when both row and column lie inside the grid bounds; a parse beyond
    // them falls through to the R1C1 check.
    if (const auto cell = parse_a1_cell(name)) {
        if (cell->row >= 1 && cell->row <= kMaxRows && cell->col >= 1 && cell->col <= kMaxCols) return true;
    }
    // R1C1 form: an optional R with digits, then an optional C with digits. At least one letter
    // must appear and nothing may follow. "R2C" reads R, 2, C and ends at 3, so it is true. "RX"
    // stops at 1 of 2, so it is false.
    std::size_t i = 0;
    const auto digits = [&] {
        while (i < name.size() && is_ascii_digit(name[i])) ++i;
    };
    const bool row_part = i < name.size() && (name[i] == 'R' || name[i] == 'r');
    if (row_part) {
        ++i;
        digits();
    }
    if (i < name.size() && (name[i] == 'C' || name[i] == 'c')) {
        ++i;
        digits();
    } else if (!row_part) {
        return false;
    }
    return i == name.size();
}

}  // namespace

// The checks run in this order: empty, length, first character, the rest, then the reference test.
// Length counts code points, not bytes. Only ASCII digits are refused first.
void check_workbook_name_spelling(std::string_view what, std::string_view name) {
    if (name.empty()) fail("{} must not be empty", what);
    if (code_points(name).size() > 255) fail("{} '{}' is longer than 255 characters", what, name);
    std::size_t i = 0;
    const char32_t first = next_code_point(name, i);
    if (!(first == '_' || first == '\\' || (is_alphanumeric(first) && !(first >= '0' && first <= '9')))) {
        fail("{} '{}' must begin with a letter, '_' or '\\'", what, name);
    }
    while (i < name.size()) {
        const char32_t c = next_code_point(name, i);
        if (!(is_alphanumeric(c) || c == '_' || c == '.' || c == '\\')) {
            fail("{} '{}' may hold only letters, digits, '_', '.' and '\\'", what, name);
        }
    }
    if (reads_as_reference(name)) fail("{} '{}' reads as a cell reference", what, name);
}

// The spelling and table checks both run before anything is tracked or stored, so a failing name
// leaves the state untouched. The table check compares lowercased names across every sheet's
// tables.
void define_run_time_name(Vm& vm, std::string_view name, RangeRef range) {
    check_workbook_name_spelling("Name", name);
    std::string key = to_lower(name);
    for (const auto& [sheet, tables] : vm.tables) {
        for (const Table& table : tables) {
            if (to_lower(table.name) == key || to_lower(table.display_name) == key) fail("Name '{}' is a table's name", name);
        }
    }
    VbaName defined{std::string(name), vm.tracked_ranges.track(std::move(range))};
    // The key is lowercased, so "amt" replaces an earlier "Amt" and the newer spelling is kept.
    vm.vba_names.insert_or_assign(std::move(key), std::move(defined));
}

std::vector<std::pair<std::string, std::string>> run_time_name_formulas(const Vm& vm) {
    std::vector<std::pair<std::string, std::string>> names;
    names.reserve(vm.vba_names.size());
    for (const auto& [key, name] : vm.vba_names) {
        const TrackedRange& named = *name.range;
        // Takes the sheet's current display name from the tracked range, so the formula follows a
        // sheet renamed since.
        names.emplace_back(name.spelling, tracked_range_formula(named, sheet_display_name(vm, named.range.sheet)));
    }
    return names;
}

std::map<std::string, std::string> listed_defined_names(const Vm& vm) {
    std::map<std::string, std::string> names = defined_names(vm);
    if (vm.vba_names.empty()) return names;
    // Loaded names are erased first because the maps' keys keep their case: a loaded "amt" and a
    // run's "Amt" would otherwise both be listed.
    std::erase_if(names, [&](const auto& entry) { return vm.vba_names.contains(to_lower(entry.first)); });
    for (auto& [spelling, formula] : run_time_name_formulas(vm)) names.insert_or_assign(std::move(spelling), std::move(formula));
    return names;
}

}  // namespace vantrel
