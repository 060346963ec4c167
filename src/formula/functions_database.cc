// Database worksheet functions (DSUM, DCOUNT, DCOUNTA, DAVERAGE, DMAX, DMIN, DGET): records of a range
// selected by the rows of a criteria range, then one field aggregated. Only cells inside the two ranges are read.
#include "formula/functions_database.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <absl/functional/function_ref.h>

#include "formula/args.h"
#include "formula/convert.h"
#include "formula/criteria.h"
#include "formula/wildcard.h"
#include "types/failure.h"
#include "types/hash_map.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

// A range's header row r1 over columns c1 to c2, with records (or criteria rows) r1 + 1 to r2. Corners
// are put in order, as Excel reads B3:A1 as A1:B3.
struct Table {
    std::uint32_t c1, r1, c2, r2;
};

Table table_of(const ExprRange& range) {
    return Table{std::min(range.first.col, range.second.col), std::min(range.first.row, range.second.row),
                 std::max(range.first.col, range.second.col), std::max(range.first.row, range.second.row)};
}

// A database or criteria argument that is no range is answered with #VALUE!, as Excel answers it.
const ExprRange& table_arg(const FunctionCall& call, std::size_t i) {
    const auto* range = call.args[i].as<ExprRange>();
    if (range == nullptr) throw ErrorValueAnswer{ErrorKind::Value};
    return *range;
}

std::string cell_text(const CellMap& cells, std::uint32_t row, std::uint32_t col) {
    return formula_value_to_text(formula_cell_value(cells, row, col));
}

// The rows of a rectangle (records, or criteria rows) that hold a stored cell, in order, each with its
// stored columns in order. A rectangle of fewer positions than the sheet has cells is walked position by
// position, a larger one (whole columns) found in one pass over the cells: no range costs more than the
// sheet holds, where walking A1:XFD1048576 position by position would take hours.
using StoredRows = std::map<std::uint32_t, std::vector<std::uint32_t>>;

StoredRows stored_rows(const CellMap& cells, const Table& area) {
    StoredRows rows;
    if (area.r1 > area.r2 || area.c1 > area.c2) return rows;
    const std::uint64_t positions =
        (std::uint64_t{area.r2} - area.r1 + 1) * (std::uint64_t{area.c2} - area.c1 + 1);
    if (positions <= cells.size()) {
        for (std::uint64_t r = area.r1; r <= area.r2; ++r) {
            for (std::uint64_t c = area.c1; c <= area.c2; ++c) {
                const CellPos pos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
                if (cells.contains(pos)) rows[pos.row].push_back(pos.col);
            }
        }
        return rows;
    }
    for (const auto& [pos, cell] : cells) {
        if (pos.row >= area.r1 && pos.row <= area.r2 && pos.col >= area.c1 && pos.col <= area.c2) {
            rows[pos.row].push_back(pos.col);
        }
    }
    for (auto& [row, columns] : rows) std::sort(columns.begin(), columns.end());
    return rows;
}

// The stored columns of the table's header row, in order.
std::vector<std::uint32_t> header_columns(const CellMap& cells, const Table& db) {
    StoredRows header = stored_rows(cells, Table{db.c1, db.r1, db.c2, db.r1});
    return header.empty() ? std::vector<std::uint32_t>{} : std::move(header.begin()->second);
}

// How many of the rows first..last hold no stored cell.
std::uint64_t empty_row_count(const StoredRows& rows, std::uint64_t first, std::uint64_t last) {
    return first > last ? 0 : last - first + 1 - rows.size();
}

// The first row from `first` on without a stored cell; the caller knows there is one.
std::uint32_t first_empty_row(const StoredRows& rows, std::uint64_t first) {
    for (const auto& entry : rows) {
        if (entry.first != first) break;
        ++first;
    }
    return static_cast<std::uint32_t>(first);
}

// The first column of the table whose header text is `name` (without letter case), if any. A
// header cell that holds nothing reads as the empty text.
std::optional<std::uint32_t> first_header_column(const CellMap& cells, const Table& db, std::string_view name) {
    std::uint64_t next = db.c1;  // the column after the last stored one seen: a gap before a stored one is empty
    for (const std::uint32_t col : header_columns(cells, db)) {
        if (name.empty() && col > next) return static_cast<std::uint32_t>(next);
        if (same_text_ignoring_case(cell_text(cells, db.r1, col), name)) return col;
        next = std::uint64_t{col} + 1;
    }
    if (name.empty() && next <= db.c2) return static_cast<std::uint32_t>(next);
    return std::nullopt;
}

// The column a field argument names: a number counts from the first column (it may lie beyond the
// last, which the caller reports), a text names a header. A field that names no column (a text no header
// has, a number below 1, a Boolean or blank) is answered with #VALUE!, an error value with itself.
std::uint64_t resolve_database_field(const Value& field, const CellMap& cells, const Table& db) {
    std::int64_t n = 0;
    if (field.is(ValueTag::Integer)) {
        n = field.integer();
    } else if (field.is(ValueTag::Float)) {
        n = truncate_to<std::int64_t>(field.number());
    } else if (field.is(ValueTag::Str)) {
        const auto col = first_header_column(cells, db, field.text());
        if (!col) throw ErrorValueAnswer{ErrorKind::Value};
        return *col;
    } else if (field.is(ValueTag::Error)) {
        throw ErrorValueAnswer{field.error()};
    }
    if (n < 1) throw ErrorValueAnswer{ErrorKind::Value};
    return std::uint64_t{db.c1} + static_cast<std::uint64_t>(n) - 1;
}

// The checks every database function makes, in order; the field column, or #REF! beyond the database.
struct Setup {
    Table db;
    Table criteria;
    std::uint32_t field_col;
};

std::variant<Setup, ErrorKind> database_setup(const FunctionCall& call) {
    check_count(call, 3, 3, std::string(call.name) + " requires 3 arguments");
    const Table db = table_of(table_arg(call, 0));
    const std::uint64_t col = resolve_database_field(scalar_arg(call, 1), call.cells, db);
    if (col > db.c2) return ErrorKind::Ref;
    const Table criteria = table_of(table_arg(call, 2));
    return Setup{db, criteria, static_cast<std::uint32_t>(col)};
}

// One criteria row of the shared selection: its (database column, criterion) pairs, or nothing a
// record can meet when it names a field the database lacks.
struct CriteriaRow {
    std::vector<std::pair<std::uint32_t, Criterion>> criteria;
    bool impossible = false;
};

// The criteria rows of a criteria range, each criteria header resolved to a database column by
// `column_of` (nothing when the database has no such field). A row without a stored cell asks nothing,
// so every record meets it; one stands for them all.
std::vector<CriteriaRow> criteria_rows(const CellMap& cells, const Table& cr,
                                       absl::FunctionRef<std::optional<std::uint32_t>(const std::string&)> column_of) {
    std::vector<CriteriaRow> rows;
    const StoredRows stored = stored_rows(cells, Table{cr.c1, cr.r1 + 1, cr.c2, cr.r2});
    for (const auto& [q, columns] : stored) {
        CriteriaRow row;
        for (const std::uint32_t k : columns) {
            const Value value = formula_cell_value(cells, q, k);
            if (value.is_empty()) continue;
            const std::string name = cell_text(cells, cr.r1, k);
            if (name.empty()) continue;
            const std::optional<std::uint32_t> col = column_of(name);
            if (!col) {
                row.criteria.clear();
                row.impossible = true;
                break;
            }
            row.criteria.emplace_back(*col, parse_database_criterion(value));
        }
        rows.push_back(std::move(row));
    }
    if (empty_row_count(stored, cr.r1 + 1, cr.r2) > 0) rows.emplace_back();
    return rows;
}

// The criteria rows of the six shared functions: among duplicate names the rightmost column counts, as a
// later entry replaces an earlier one. A header cell that holds nothing names no field a criterion can
// ask for, so only stored ones count.
std::vector<CriteriaRow> criteria_rows(const CellMap& cells, const Table& db, const Table& cr) {
    HashMap<std::string, std::uint32_t> header;
    for (const std::uint32_t col : header_columns(cells, db)) {
        header.insert_or_assign(fold_case(cell_text(cells, db.r1, col)), col);
    }
    return criteria_rows(cells, cr, [&](const std::string& name) -> std::optional<std::uint32_t> {
        const auto it = header.find(fold_case(name));
        if (it == header.end()) return std::nullopt;
        return it->second;
    });
}

bool database_row_matches(const CellMap& cells, std::uint32_t record, const std::vector<CriteriaRow>& rows) {
    for (const CriteriaRow& row : rows) {
        if (row.impossible) continue;
        bool met = true;
        for (const auto& [col, criterion] : row.criteria) {
            if (!criterion_matches(formula_cell_value(cells, record, col), criterion)) {
                met = false;
                break;
            }
        }
        if (met) return true;
    }
    return false;
}

// The field values of the selected records in record order, or the error value of the checks.
std::variant<std::vector<Value>, ErrorKind> database_select_rows(const FunctionCall& call) {
    auto setup = database_setup(call);
    if (const auto* error = std::get_if<ErrorKind>(&setup)) return *error;
    const auto& [db, cr, field] = std::get<Setup>(setup);
    const std::vector<CriteriaRow> rows = criteria_rows(call.cells, db, cr);
    std::vector<Value> selected;
    if (rows.empty()) return selected;
    // A record without a stored cell adds nothing to any of the aggregates, so only stored rows are read.
    for (const auto& entry : stored_rows(call.cells, Table{db.c1, db.r1 + 1, db.c2, db.r2})) {
        const std::uint32_t record = entry.first;
        if (database_row_matches(call.cells, record, rows)) selected.push_back(formula_cell_value(call.cells, record, field));
    }
    return selected;
}

// The selection's numbers (Integer, Float, Date) as floats, or the error value of the checks. Where the
// numbers are added or compared, an error value selected is the answer; counting passes over it.
std::variant<std::vector<double>, ErrorKind> selected_numbers(const FunctionCall& call, bool errors_answer) {
    auto selection = database_select_rows(call);
    if (const auto* error = std::get_if<ErrorKind>(&selection)) return *error;
    std::vector<double> numbers;
    for (const Value& value : std::get<std::vector<Value>>(selection)) {
        if (errors_answer && value.is(ValueTag::Error)) return value.error();
        if (const auto number = stored_number(value)) numbers.push_back(*number);
    }
    return numbers;
}

template <typename Reduce>
Value over_numbers(const FunctionCall& call, Reduce reduce, bool errors_answer = true) {
    auto numbers = selected_numbers(call, errors_answer);
    if (const auto* error = std::get_if<ErrorKind>(&numbers)) return Value(*error);
    return reduce(std::get<std::vector<double>>(numbers));
}

Value dsum_function(const FunctionCall& call) {
    return over_numbers(call, [](const std::vector<double>& xs) {
        double sum = 0;
        for (const double x : xs) sum += x;
        return number_result(sum);
    });
}

Value daverage_function(const FunctionCall& call) {
    return over_numbers(call, [](const std::vector<double>& xs) {
        if (xs.empty()) return Value(ErrorKind::DivZero);
        double sum = 0;
        for (const double x : xs) sum += x;
        return float_result(sum / static_cast<double>(xs.size()));
    });
}

// The largest (or smallest) number, a NaN passed over when another number is present; 0 for none.
template <bool kMax>
Value extreme_function(const FunctionCall& call) {
    return over_numbers(call, [](const std::vector<double>& xs) {
        if (xs.empty()) return number_result(0);
        std::optional<double> best;
        for (const double x : xs) {
            if (std::isnan(x)) continue;
            if (!best || (kMax ? x > *best : x < *best)) best = x;
        }
        return number_result(best.value_or(std::nan("")));
    });
}

Value dcount_function(const FunctionCall& call) {
    return over_numbers(
        call, [](const std::vector<double>& xs) { return Value(static_cast<std::int64_t>(xs.size())); }, false);
}

Value dcounta_function(const FunctionCall& call) {
    auto selection = database_select_rows(call);
    if (const auto* error = std::get_if<ErrorKind>(&selection)) return Value(*error);
    std::int64_t count = 0;
    for (const Value& value : std::get<std::vector<Value>>(selection)) count += value.is_empty() ? 0 : 1;
    return Value(count);
}

Value dget_function(const FunctionCall& call) {
    auto setup = database_setup(call);
    if (const auto* error = std::get_if<ErrorKind>(&setup)) return Value(*error);
    const Setup& parts = std::get<Setup>(setup);
    const Table& db = parts.db;
    const Table& cr = parts.criteria;
    // A criteria header names the first database column of its name, where the others take the last.
    const std::vector<CriteriaRow> rows = criteria_rows(
        call.cells, cr, [&](const std::string& name) { return first_header_column(call.cells, db, name); });
    const auto selected = [&](std::uint32_t record) { return database_row_matches(call.cells, record, rows); };
    const StoredRows records = stored_rows(call.cells, Table{db.c1, db.r1 + 1, db.c2, db.r2});
    std::optional<std::uint32_t> found;
    for (const auto& entry : records) {
        if (!selected(entry.first)) continue;
        if (found) return Value(ErrorKind::Num);
        found = entry.first;
    }
    // Records without a stored cell are all alike: one stands for them all.
    if (const std::uint64_t empty = empty_row_count(records, db.r1 + 1, db.r2); empty > 0) {
        const std::uint32_t record = first_empty_row(records, db.r1 + 1);
        if (selected(record)) {
            if (found || empty > 1) return Value(ErrorKind::Num);
            found = record;
        }
    }
    if (!found) return Value(ErrorKind::Value);
    return formula_cell_value(call.cells, *found, parts.field_col);
}

}  // namespace

std::span<const FunctionEntry> database_functions() {
    static constexpr FunctionEntry entries[] = {
        {"DAVERAGE", daverage_function},
        {"DCOUNT", dcount_function},
        {"DCOUNTA", dcounta_function},
        {"DGET", dget_function},
        {"DMAX", extreme_function<true>},
        {"DMIN", extreme_function<false>},
        {"DSUM", dsum_function},
    };
    return entries;
}

}  // namespace vantrel
