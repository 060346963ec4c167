// The .ods writer.
// Must never write a character XML cannot carry, nor collapse the spaces or line breaks of a text.
#include "writer/ods_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "formula/number_format.h"
#include "types/calendar.h"
#include "types/number_text.h"
#include "vm/install.h"
#include "writer/archive.h"
#include "writer/sheet_cells.h"
#include "xml/xml_escape.h"

namespace vantrel {

const std::string_view kOdsManifestXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">\n"
    " <manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\" "
    "manifest:version=\"1.2\" manifest:full-path=\"/\"/>\n"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
    "</manifest:manifest>\n";

namespace {

// The boolean cells carry a boolean data style, without which LibreOffice shows and keeps them as the
// numbers 1 and 0; dates, dates with a time, times of day and durations carry the look Excel gives them
// (m/d/yyyy, m/d/yyyy h:mm, h:mm:ss, [h]:mm:ss).
// Error cells carry LibreOffice's own error mark, and the error literal as their formula: LibreOffice keeps
// an error only as a formula's result and reads a bare error cell as its text.
constexpr std::string_view kContentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
    "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
    "office:version=\"1.2\">\n"
    "<office:automatic-styles>"
    "<number:boolean-style style:name=\"Nbool\"><number:boolean/></number:boolean-style>"
    "<style:style style:name=\"cebool\" style:family=\"table-cell\" "
    "style:data-style-name=\"Nbool\"/>"
    "<number:date-style style:name=\"Ndate\"><number:month/><number:text>/</number:text><number:day/>"
    "<number:text>/</number:text><number:year number:style=\"long\"/></number:date-style>"
    "<style:style style:name=\"cedate\" style:family=\"table-cell\" style:data-style-name=\"Ndate\"/>"
    "<number:date-style style:name=\"Ndatetime\"><number:month/><number:text>/</number:text><number:day/>"
    "<number:text>/</number:text><number:year number:style=\"long\"/><number:text> </number:text><number:hours/>"
    "<number:text>:</number:text><number:minutes number:style=\"long\"/></number:date-style>"
    "<style:style style:name=\"cedatetime\" style:family=\"table-cell\" style:data-style-name=\"Ndatetime\"/>"
    "<number:time-style style:name=\"Ntime\"><number:hours/><number:text>:</number:text>"
    "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
    "</number:time-style>"
    "<style:style style:name=\"cetime\" style:family=\"table-cell\" style:data-style-name=\"Ntime\"/>"
    "<number:time-style style:name=\"Nduration\" number:truncate-on-overflow=\"false\"><number:hours/>"
    "<number:text>:</number:text><number:minutes number:style=\"long\"/><number:text>:</number:text>"
    "<number:seconds number:style=\"long\"/></number:time-style>"
    "<style:style style:name=\"ceduration\" style:family=\"table-cell\" style:data-style-name=\"Nduration\"/>"
    "</office:automatic-styles>\n"
    "<office:body><office:spreadsheet>\n";
constexpr std::string_view kContentTail = "</office:spreadsheet></office:body>\n</office:document-content>\n";

void append_u64(std::string& out, std::uint64_t n) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
}

void append_spaces(std::string& out, std::size_t count) {
    if (count == 1) {
        out += "<text:s/>";
        return;
    }
    fmt::format_to(std::back_inserter(out), "<text:s text:c=\"{}\"/>", count);
}

// Paragraph text: tabs as their element, a line feed as the start of the next paragraph, other control characters and the noncharacters
// U+FFFE and U+FFFF dropped, and every space a reader would collapse (leading, trailing, after a tab or a
// line break, after another space) written as text:s.
void append_paragraph_text(std::string& out, std::string_view text) {
    std::size_t i = 0;
    bool after_word = false;  // the previous character was written as ordinary text
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ') {
            std::size_t end = i;
            while (end < text.size() && text[end] == ' ') ++end;
            std::size_t count = end - i;
            if (after_word && end < text.size()) {
                out += ' ';
                --count;
            }
            if (count > 0) append_spaces(out, count);
            after_word = false;
            i = end;
            continue;
        }
        if (c == '\t') {
            out += "<text:tab/>";
        } else if (c == '\n') {
            // A new paragraph, which every reader turns back into a line break (some drop text:line-break).
            out += "</text:p><text:p>";
        } else if (c < 0x20) {
            // dropped: XML cannot carry it
        } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            i += 3;
            continue;
        } else {
            std::size_t end = i + 1;
            while (end < text.size()) {
                const auto d = static_cast<unsigned char>(text[end]);
                if (d <= ' ' || d == 0xEF) break;
                ++end;
            }
            append_xml_escaped(out, text.substr(i, end - i));
            after_word = true;
            i = end;
            continue;
        }
        after_word = false;
        ++i;
    }
}

// A cell element is "<table:table-cell", its repeat count when above one, then the rest, which is kept
// apart so that neighbours can be compared as written.
void append_cell_run(std::string& out, std::string_view rest, std::uint64_t count) {
    if (count == 0) return;
    out += "<table:table-cell";
    if (count > 1) {
        out += " table:number-columns-repeated=\"";
        append_u64(out, count);
        out += '"';
    }
    out += rest;
}

constexpr std::string_view kEmptyCellRest = "/>";

void append_number_cell(std::string& out, std::string_view number) {
    out += " office:value-type=\"float\" office:value=\"";
    out += number;
    out += "\"><text:p>";
    out += number;
    out += "</text:p></table:table-cell>";
}

void append_string_cell(std::string& out, std::string_view text) {
    out += " office:value-type=\"string\"><text:p>";
    append_paragraph_text(out, text);
    out += "</text:p></table:table-cell>";
}

// As LibreOffice writes an error result: a formula of the error literal, whose string cell holds the
// error's text and is marked as an error.
void append_error_cell(std::string& out, ErrorKind kind) {
    out += " table:formula=\"of:=";
    out += display_error_kind(kind);
    out += "\" office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"><text:p>";
    out += display_error_kind(kind);
    out += "</text:p></table:table-cell>";
}

void append_padded(std::string& out, std::int64_t n, int width) {
    fmt::format_to(std::back_inserter(out), "{:0{}}", n, width);
}

// Days as microseconds rounded to the millisecond, the finest a sheet shows a time: the serial of
// 2024-04-02 09:30 is 45384.395833333336, whose fraction to the microsecond would be 09:30:00.000001.
std::int64_t micros_to_the_ms(double days) { return std::llround(days * 86400e3) * 1000; }

// ".5" of 500,000 microseconds; nothing for none.
void append_second_fraction(std::string& out, std::int64_t micros) {
    const std::int64_t fraction = micros % 1'000'000;
    if (fraction == 0) return;
    std::string digits = fmt::format(".{:06}", fraction);
    while (digits.back() == '0') digits.pop_back();
    out += digits;
}

// A date cell: the day of `serial` (its fraction the time of day, to the millisecond), in ISO form for the
// value and as its style shows it for the text.
void append_date_cell(std::string& out, double serial, bool with_time) {
    std::int64_t day = static_cast<std::int64_t>(std::floor(serial));
    std::int64_t micros = with_time ? micros_to_the_ms(serial - static_cast<double>(day)) : 0;
    if (micros >= std::int64_t{86'400'000'000}) {
        ++day;
        micros = 0;
    }
    const YearMonthDay date = serial_calendar_day(day);
    const std::int64_t minutes = micros / 60'000'000;
    out += with_time ? " table:style-name=\"cedatetime\"" : " table:style-name=\"cedate\"";
    out += " office:value-type=\"date\" office:date-value=\"";
    append_padded(out, date.year, 4);
    out += '-';
    append_padded(out, date.month, 2);
    out += '-';
    append_padded(out, date.day, 2);
    if (with_time) {
        out += 'T';
        append_padded(out, minutes / 60, 2);
        out += ':';
        append_padded(out, minutes % 60, 2);
        out += ':';
        append_padded(out, micros / 1'000'000 % 60, 2);
        append_second_fraction(out, micros);
    }
    fmt::format_to(std::back_inserter(out), "\"><text:p>{}/{}/{}", date.month, date.day, date.year);
    if (with_time) fmt::format_to(std::back_inserter(out), " {}:{:02}", minutes / 60, minutes % 60);
    out += "</text:p></table:table-cell>";
}

// A time of day or a duration in days: an ISO duration for the value, which keeps the whole days of a time
// past midnight, and h:mm:ss for the text (the hours of a duration running past 24), to the millisecond.
void append_time_cell(std::string& out, double days, DateTimeLook look) {
    const std::int64_t all_micros = micros_to_the_ms(std::fabs(days));
    const std::int64_t whole = all_micros / 1'000'000;
    const std::int64_t micros = all_micros % 1'000'000;
    const std::string_view sign = days < 0 && (whole != 0 || micros != 0) ? "-" : "";
    out += look == DateTimeLook::Duration ? " table:style-name=\"ceduration\"" : " table:style-name=\"cetime\"";
    fmt::format_to(std::back_inserter(out), " office:value-type=\"time\" office:time-value=\"{}PT{:02}H{:02}M{:02}",
                   sign, whole / 3600, whole / 60 % 60, whole % 60);
    append_second_fraction(out, micros);
    fmt::format_to(std::back_inserter(out), "S\"><text:p>{}{}:{:02}:{:02}</text:p></table:table-cell>", sign,
                   look == DateTimeLook::Duration ? whole / 3600 : whole / 3600 % 24, whole / 60 % 60, whole % 60);
}

// How a number cell is written: as a number, or as the date, time or duration its number format or the
// value it was given shows.
enum class NumberShown : std::uint8_t { Number, Date, DateTime, TimeOfDay, Duration };

NumberShown shown_as(std::optional<DateTimeLook> look) {
    if (!look) return NumberShown::Number;
    switch (*look) {
        case DateTimeLook::DateTime: return NumberShown::DateTime;
        case DateTimeLook::TimeOfDay: return NumberShown::TimeOfDay;
        case DateTimeLook::Duration: return NumberShown::Duration;
    }
    return NumberShown::Number;
}

// What the number format code shows of a number cell's value: its date (with the time where either has
// one), its time, or the number. A number outside the calendar (counted from `first_day`) has no date or
// time to write and stays a number; so does the day of serial 60, the 29 February 1900 that a calendar
// lacks (written as 1 March, it would read back a day later).
NumberShown number_shown(const std::string& code, const Value& value, std::int64_t first_day) {
    const NumberFormatShows shows = number_format_shows(code);
    if (!shows.date && !shows.time) return NumberShown::Number;
    const double x = value.is(ValueTag::Integer) ? static_cast<double>(value.integer()) : value.number();
    const double serial = x + static_cast<double>(first_day);
    if (!(x >= 0 && serial <= static_cast<double>(kLastSheetDateSerial))) return NumberShown::Number;
    if (!shows.date) return NumberShown::TimeOfDay;
    if (std::floor(serial) == 60) return NumberShown::Number;
    return shows.time || x != std::floor(x) ? NumberShown::DateTime : NumberShown::Date;
}

// The rest of a cell element after "<table:table-cell" (see append_cell_run). `shown`: how a number is
// written, a date's serial counted from `first_day` (1,462 in the 1904 date system).
void append_value_cell(std::string& out, const Value& value, NumberShown shown = NumberShown::Number,
                       std::int64_t first_day = 0) {
    std::string number;
    const auto dated = [&](double x) {
        if (shown == NumberShown::TimeOfDay) return append_time_cell(out, x, DateTimeLook::TimeOfDay);
        if (shown == NumberShown::Duration) return append_time_cell(out, x, DateTimeLook::Duration);
        append_date_cell(out, x + static_cast<double>(first_day), shown == NumberShown::DateTime);
    };
    switch (value.tag()) {
        case ValueTag::Integer:
            if (shown != NumberShown::Number) return dated(static_cast<double>(value.integer()));
            number = std::to_string(value.integer());
            return append_number_cell(out, number);
        case ValueTag::Float:
            // No number text stands for NaN or an infinity; the spreadsheet's own answer is #NUM!.
            if (!std::isfinite(value.number())) return append_error_cell(out, ErrorKind::Num);
            if (shown != NumberShown::Number) return dated(value.number());
            append_float_text(number, value.number());
            return append_number_cell(out, number);
        case ValueTag::Date:
            // A day before the first a cell holds has no date to write.
            if (value.date() < 0 || value.date() > kLastSheetDateSerial) {
                number = std::to_string(value.date());
                return append_number_cell(out, number);
            }
            return append_date_cell(out, static_cast<double>(value.date()), false);
        case ValueTag::Str: return append_string_cell(out, value.text());
        case ValueTag::Boolean:
            out += value.boolean() ? " table:style-name=\"cebool\" office:value-type=\"boolean\" "
                                     "office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
                                   : " table:style-name=\"cebool\" office:value-type=\"boolean\" "
                                     "office:boolean-value=\"false\"><text:p>FALSE</text:p></table:table-cell>";
            return;
        case ValueTag::Error: return append_error_cell(out, value.error());
        default: out += kEmptyCellRest; return;
    }
}

// Runs of equal neighbours are written once with their repeat count, as the readers expand them: a sheet
// of repeated rows or cells saves about as small as it loaded, and so loads again within the readers' limits.
class RunWriter {
public:
    explicit RunWriter(std::string& out) : out_(out) {}

    // Rows: the cells of the next row go to row_ between begin_row and end_row.
    void begin_row() {
        row_.clear();
        cell_rest_.clear();
        cell_count_ = 0;
    }
    void add_cells(std::string_view rest, std::uint64_t count) {
        if (count == 0) return;
        if (cell_count_ != 0 && rest == cell_rest_) {
            cell_count_ += count;
            return;
        }
        append_cell_run(row_, cell_rest_, cell_count_);
        cell_rest_.assign(rest);
        cell_count_ = count;
    }
    void end_row() {
        append_cell_run(row_, cell_rest_, cell_count_);
        add_rows(row_, 1);
    }
    // `count` rows of the cells in `cells`, after the rows already added.
    void add_rows(std::string_view cells, std::uint64_t count) {
        if (count == 0) return;
        if (pending_count_ != 0 && cells == pending_) {
            pending_count_ += count;
            return;
        }
        flush_rows();
        pending_.assign(cells);
        pending_count_ = count;
    }
    void flush_rows() {
        if (pending_count_ == 0) return;
        if (pending_count_ == 1) {
            out_ += "<table:table-row>";
        } else {
            out_ += "<table:table-row table:number-rows-repeated=\"";
            append_u64(out_, pending_count_);
            out_ += "\">";
        }
        out_ += pending_;
        out_ += "</table:table-row>\n";
        pending_count_ = 0;
    }

private:
    std::string& out_;
    std::string row_;        // the cell elements of the row being built
    std::string cell_rest_;  // the pending run of equal cells in that row
    std::uint64_t cell_count_ = 0;
    std::string pending_;  // the cell elements of the pending run of equal rows
    std::uint64_t pending_count_ = 0;
};

// `formats`: the number format codes of the cells that have one.
void append_table(std::string& out, std::string_view name, const SheetRows& rows, const DateTimeMarks* date_times,
                  const CellTextMap* formats, std::int64_t first_day) {
    out += "<table:table table:name=\"";
    append_xml_escaped(out, name);
    out += "\">\n";
    if (!rows.rows.empty()) {
        const std::uint32_t width = rows.max_col();
        std::string empty_row;
        append_cell_run(empty_row, kEmptyCellRest, width);
        RunWriter writer(out);
        std::string rest;
        std::uint32_t next_row = 1;
        for (std::size_t i = 0; i < rows.rows.size(); ++i) {
            writer.add_rows(empty_row, rows.rows[i] - next_row);
            next_row = rows.rows[i] + 1;
            writer.begin_row();
            std::uint32_t next_col = 1;
            for (const SortedCell& entry : rows.row_cells(i)) {
                writer.add_cells(kEmptyCellRest, entry.col - next_col);
                next_col = entry.col + 1;
                rest.clear();
                const CellPos pos{rows.rows[i], entry.col};
                const Value& value = entry.cell->value;
                NumberShown shown = shown_as(held_date_time(date_times, pos, *entry.cell));
                if (shown == NumberShown::Number && formats != nullptr &&
                    (value.is(ValueTag::Integer) || value.is(ValueTag::Float))) {
                    if (const auto code = formats->find(pos); code != formats->end()) {
                        shown = number_shown(code->second, value, first_day);
                    }
                }
                append_value_cell(rest, value, shown, first_day);
                writer.add_cells(rest, 1);
            }
            writer.add_cells(kEmptyCellRest, width - (next_col - 1));
            writer.end_row();
        }
        writer.flush_rows();
    }
    out += "</table:table>\n";
}

}  // namespace

std::string write_ods_content_xml(const Vm& vm) {
    std::string out(kContentHead);
    // The sheets as the workbook orders and names them.
    for (const std::string& key : vm.sheet_order) {
        const CellMap* cells = vm.sheet_cells(key);
        const auto info = vm.sheet_infos.find(key);
        const std::string_view name = info == vm.sheet_infos.end() ? std::string_view(key) : info->second.display_name;
        const auto date_times = vm.date_time_cells.find(key);
        const auto formats = vm.number_formats.find(key);
        append_table(out, name, cells == nullptr ? SheetRows{{}, {0}, {}} : sort_sheet_cells(key, *cells, nullptr),
                     date_times == vm.date_time_cells.end() ? nullptr : &date_times->second,
                     formats == vm.number_formats.end() ? nullptr : &formats->second, first_date_serial(vm));
    }
    out += kContentTail;
    return out;
}

void append_ods_row(std::string& out, std::span<const Value> values, std::span<const ColumnDateTime> date_times) {
    out += "<table:table-row>";
    if (values.empty()) out += "<table:table-cell/>";  // a row holds a cell at least
    std::size_t next_date_time = 0;
    for (std::size_t j = 0; j < values.size(); ++j) {
        std::optional<DateTimeLook> look;
        if (next_date_time < date_times.size() && date_times[next_date_time].column == j) {
            look = date_times[next_date_time++].look;
        }
        out += "<table:table-cell";
        append_value_cell(out, values[j], shown_as(look));
    }
    out += "</table:table-row>\n";
}

std::string build_ods_package(const Vm& vm) {
    std::string content = write_ods_content_xml(vm);
    ZipBuilder archive;
    archive.add("mimetype", std::string(kOdsMimeType), EntryStorage::Stored);
    archive.add("META-INF/manifest.xml", std::string(kOdsManifestXml));
    archive.add("content.xml", std::move(content));
    return archive.finish();
}

}  // namespace vantrel
