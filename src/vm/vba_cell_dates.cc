// Dates in cells as a macro meets them. A number that a cell shows as a date or a time (by its number
// format, or because it was given a date and time) reads as a Date, as Excel's Range.Value hands it to VBA;
// what a macro writes keeps the date or time it was: a Date with a time of day is marked so, and a text
// entered as a date or a time gives its cell the format Excel's entry gives.
#include <string>
#include <string_view>
#include <vector>

#include "formula/convert.h"
#include "formula/number_format.h"
#include "types/calendar.h"
#include "vm/style_edits.h"
#include "vm/vba_interp.h"
#include "vm/vba_values.h"

namespace vantrel {

VbaCellReader::VbaCellReader(const Vm& vm, std::string_view key) : vm_(vm), key_(key) {
    if (const auto sheet = vm.sheets.find(key); sheet != vm.sheets.end()) cells_ = &sheet->second;
}

// The sheet's formats and marks are looked up at the first number read: most reads meet none.
bool VbaCellReader::shows_date(CellPos pos, const Cell& cell) const {
    if (!looked_up_) {
        looked_up_ = true;
        if (const auto formats = vm_.number_formats.find(key_); formats != vm_.number_formats.end()) {
            formats_ = &formats->second;
        }
        if (const auto marks = vm_.date_time_cells.find(key_); marks != vm_.date_time_cells.end()) {
            marks_ = &marks->second;
        }
    }
    if (held_date_time(marks_, pos, cell)) return true;
    if (formats_ == nullptr) return false;
    const auto code = formats_->find(pos);
    if (code == formats_->end()) return false;
    const NumberFormatShows shows = number_format_shows(code->second);
    return shows.date || shows.time;
}

Value VbaCellReader::read(CellPos pos, const Cell& cell) const {
    Value value = vba_cell_value(cell.value);
    if (!value.is(ValueTag::Float)) return value;
    // A number outside the calendar's days stays a Double, as a cell shows it no date.
    const double serial = value.number();
    if (!(serial >= 0 && serial < static_cast<double>(kLastSheetDateSerial + 1)) || !shows_date(pos, cell)) return value;
    return Value(Date::with_time(serial));
}

Value VbaCellReader::at(std::uint32_t row, std::uint32_t col) const {
    if (cells_ == nullptr) return Value();
    const auto found = cells_->find(CellPos{row, col});
    return found == cells_->end() ? Value() : read(found->first, found->second);
}

Value vba_read_cell(const Vm& vm, std::string_view key, std::uint32_t row, std::uint32_t col) {
    return VbaCellReader(vm, key).at(row, col);
}

Value vba_cell_date_time(Vm& vm, const std::string& key, const CellRect& area, Value value) {
    if (!value.is(ValueTag::Date) || !value.date_has_time()) return value;
    const double serial = value.date_serial();
    // A time of day alone (day 0) is shown as a time, as Excel formats a cell given one.
    const DateTimeLook look = value.date() == 0 && serial > 0 ? DateTimeLook::TimeOfDay : DateTimeLook::DateTime;
    std::vector<CellDateTime> marks;
    for (std::uint64_t row = area.first_row; row <= area.last_row; ++row) {
        for (std::uint64_t col = area.first_col; col <= area.last_col; ++col) {
            marks.push_back({CellPos{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)}, {serial, look}});
        }
    }
    vm.note_date_times(key, area, marks);
    return Value(serial);
}

VbaCellEntry vba_cell_entry(Value value) {
    if (!value.is(ValueTag::Str)) return {std::move(value)};
    const std::string_view text = value.text();
    if (text.empty()) return {};
    if (text.front() == '\'') return {Value(std::string(text.substr(1)))};
    // A day and a month typed without a year are a date of this year.
    if (std::optional<TypedEntry> typed = read_cell_entry(text, current_year_utc())) {
        return {std::move(typed->value), typed->number_format};
    }
    return {std::move(value)};
}

void give_entry_format(Vm& vm, const std::string& key, const CellRect& area, std::string_view format) {
    if (format.empty() || !vm.sheets.contains(key)) return;
    // Excel formats the entry's cells only where they show numbers as they come (General).
    const auto formats = vm.number_formats.find(key);
    for (std::uint64_t row = area.first_row; row <= area.last_row; ++row) {
        for (std::uint64_t col = area.first_col; col <= area.last_col; ++col) {
            const CellPos pos{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)};
            if (formats != vm.number_formats.end()) {
                const auto code = formats->second.find(pos);
                if (code != formats->second.end() && code->second != "General") continue;
            }
            set_number_format(vm, key, CellRect{pos.row, pos.col, pos.row, pos.col}, format);
        }
    }
}

}  // namespace vantrel
