// Generated and reshaped arrays. Every array built here is counted against the 1,000,000-cell cap of
// range expansion, in overflow-safe arithmetic, before any memory is reserved for it.
#include "formula/functions_dynamic_shape.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "formula/args.h"
#include "formula/array_args.h"
#include "formula/array_grid.h"
#include "formula/convert.h"
#include "formula/eval.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// ---- generation

// The product of two signed counts, clamped to 0 below and checked against the cap above.
std::uint64_t signed_cell_count(std::int64_t rows, std::int64_t cols) {
    const __int128 product = static_cast<__int128>(rows) * cols;
    if (product <= 0) return 0;
    const auto count = product > static_cast<__int128>(UINT64_MAX) ? UINT64_MAX : static_cast<std::uint64_t>(product);
    check_array_cells(count);
    return count;
}

Value sequence_values(const FunctionCall& call) {
    const std::size_t given = call.args.size();
    const auto rows = truncate_to<std::int64_t>(number_arg(call, 0));
    const auto cols = given > 1 ? truncate_to<std::int64_t>(number_arg(call, 1)) : 1;
    const double start = given > 2 ? number_arg(call, 2) : 1;
    const double step = given > 3 ? number_arg(call, 3) : 1;
    const std::uint64_t count = signed_cell_count(rows, cols);
    std::vector<Value> out;
    out.reserve(count);
    // An array of nothing is no answer.
    if (count == 0) return Value(ErrorKind::Calc);
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(number_result(static_cast<double>(i) * step + start));
    return array_result(std::move(out), static_cast<std::uint32_t>(cols));
}

Value sequence_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "SEQUENCE requires at least 1 argument");
    return sequence_values(call);
}

// A count argument of RANDARRAY: unsigned, with 0 (negative and NaN too) meaning 1.
std::uint64_t random_count(double x) { return std::max<std::uint64_t>(truncate_to<std::uint64_t>(x), 1); }

Value randarray_values(const FunctionCall& call) {
    const std::size_t given = call.args.size();
    const std::uint64_t rows = given > 0 ? random_count(number_arg(call, 0)) : 1;
    const std::uint64_t cols = given > 1 ? random_count(number_arg(call, 1)) : 1;
    const double low = given > 2 ? number_arg(call, 2) : 0;
    const double high = given > 3 ? number_arg(call, 3) : 1;
    const bool whole = given > 4 && formula_value_truthy(scalar_arg(call, 4));
    if (low > high) throw ErrorValueAnswer{ErrorKind::Value};
    const std::uint64_t count = saturating_product(rows, cols);
    check_array_cells(count);
    std::vector<Value> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const double f = low + thread_random_unit() * (high - low);
        out.push_back(whole ? number_result(std::floor(f)) : Value(f));
    }
    return array_result(std::move(out), static_cast<std::uint32_t>(cols));
}

Value randarray_function(const FunctionCall& call) { return randarray_values(call); }

// ---- rearranging flattened values

// The values of the array row by row, or column by column when scan_by_column is TRUE (an array a cell
// holds gives its elements in turn), blanks and error values left out as ignore asks.
Value tocol_values(const FunctionCall& call) {
    int mode = 0;
    if (call.args.size() >= 2) {
        const double x = number_arg(call, 1);
        mode = std::isnan(x) ? 0 : static_cast<int>(std::clamp(x, 0.0, 255.0));
    }
    bool by_column = false;
    if (call.args.size() >= 3) {
        const std::variant<bool, ErrorKind> flag = formula_condition(scalar_arg(call, 2));
        if (const auto* error = std::get_if<ErrorKind>(&flag)) throw ErrorValueAnswer{*error};
        by_column = std::get<bool>(flag);
    }
    std::vector<Value> values;
    if (by_column) {
        ArrayGrid grid = grid_arg(call, 0);
        values.reserve(grid.values.size());
        for (std::uint64_t c = 0; c < grid.cols; ++c) {
            for (std::uint64_t r = 0; r < grid.rows; ++r) values.push_back(std::move(grid.at(r, c)));
        }
        values = flatten_array_args(std::move(values));
    } else {
        values = flattened_arg_values(call, 0);
    }
    const bool drop_empty = mode == 1 || mode == 3;
    const bool drop_errors = mode == 2 || mode == 3;
    std::erase_if(values, [&](const Value& v) {
        return (drop_empty && v.is_empty()) || (drop_errors && v.is(ValueTag::Error));
    });
    if (values.empty()) return Value(ErrorKind::Calc);
    const auto count = static_cast<std::uint32_t>(values.size());
    return array_result(std::move(values), call.name == "TOROW" ? count : 1);
}

// TOCOL and TOROW, whose results are the same flat list.
Value tocol_function(const FunctionCall& call) {
    if (call.args.empty()) fail("{} requires 1 argument", call.name);
    return tocol_values(call);
}

// VSTACK puts the arrays below one another, HSTACK beside one another; a shorter one is padded with #N/A.
Value stack_values(const FunctionCall& call, bool beside) {
    std::vector<ArrayGrid> grids;
    std::uint64_t rows = 0, cols = 0;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        grids.push_back(grid_arg(call, i));
        const ArrayGrid& grid = grids.back();
        rows = beside ? std::max(rows, grid.rows) : rows + grid.rows;
        cols = beside ? cols + grid.cols : std::max(cols, grid.cols);
        check_array_cells(saturating_product(rows, cols));
    }
    std::vector<Value> out(rows * cols, Value(ErrorKind::NA));
    std::uint64_t top = 0, left = 0;
    for (ArrayGrid& grid : grids) {
        for (std::uint64_t r = 0; r < grid.rows; ++r) {
            for (std::uint64_t c = 0; c < grid.cols; ++c) out[(top + r) * cols + left + c] = std::move(grid.at(r, c));
        }
        if (beside) {
            left += grid.cols;
        } else {
            top += grid.rows;
        }
    }
    return array_result(std::move(out), static_cast<std::uint32_t>(cols));
}

Value stack_function(const FunctionCall& call) {
    if (call.args.empty()) fail("{} requires at least 1 argument", call.name);
    return stack_values(call, call.name == "HSTACK");
}

// WRAPROWS lays the values out in rows of w, WRAPCOLS in columns of w; both pad the last line and emit
// the grid row by row.
Value wrap_values(const FunctionCall& call, bool by_columns) {
    std::vector<Value> values = flattened_arg_values(call, 0);
    const auto w = truncate_to<std::uint64_t>(number_arg(call, 1));
    if (w == 0) throw ErrorValueAnswer{ErrorKind::Num};
    const Value pad = call.args.size() >= 3 ? scalar_arg(call, 2) : Value(ErrorKind::NA);
    const std::uint64_t m = values.size();
    const std::uint64_t k = m / w + (m % w != 0 ? 1 : 0);
    const std::uint64_t total = saturating_product(k, w);
    check_array_cells(total);
    const auto at = [&](std::uint64_t p) { return p < m ? std::move(values[p]) : Value(pad); };
    std::vector<Value> out;
    out.reserve(total);
    if (!by_columns) {
        for (std::uint64_t p = 0; p < total; ++p) out.push_back(at(p));
    } else {
        for (std::uint64_t r = 0; r < w; ++r) {
            for (std::uint64_t c = 0; c < k; ++c) out.push_back(at(c * w + r));
        }
    }
    return array_result(std::move(out), static_cast<std::uint32_t>(by_columns ? k : w));
}

Value wrap_function(const FunctionCall& call) {
    if (call.args.size() < 2) fail("{} requires 2 arguments", call.name);
    return wrap_values(call, call.name == "WRAPCOLS");
}

// An argument of TAKE, DROP, CHOOSEROWS and CHOOSECOLS: a range in its rows and columns; any other value
// the flattened list of its values, as one column (or, for `as_row`, one row), so that on an array these
// functions count its elements.
ArrayGrid shaped_arg(const FunctionCall& call, bool as_row) {
    const ArrayContextScope context(true);
    const std::optional<ArgReference> reference = reference_arg(call.args[0], call.cells);
    if (!reference || std::holds_alternative<CellRect>(*reference)) return reference_grid(reference, call.args[0], call.cells);
    ArrayGrid grid;
    grid.values = flatten_array_args(reference_values(reference, call.args[0], call.cells));
    grid.rows = as_row ? 1 : grid.values.size();
    grid.cols = as_row ? grid.values.size() : 1;
    return grid;
}

// The stretch [first, last) of 0 .. m - 1 that TAKE (take) or DROP keeps for a count n: TAKE the first n
// (n >= 0) or the last -n, DROP all but those.
std::pair<std::uint64_t, std::uint64_t> kept_stretch(std::int64_t n, std::uint64_t m, bool take) {
    // |n| as unsigned, so the smallest int64 has a magnitude too.
    const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    const std::uint64_t count = std::min(magnitude, m);
    if (take) return n >= 0 ? std::pair{std::uint64_t{0}, count} : std::pair{m - count, m};
    return n >= 0 ? std::pair{count, m} : std::pair{std::uint64_t{0}, m - count};
}

// TAKE(array, rows, columns) keeps, DROP(array, rows, columns) removes, the first n rows (n >= 0) or the
// last -n, then likewise columns when a count of them is given.
Value take_or_drop(const FunctionCall& call, bool take) {
    ArrayGrid grid = shaped_arg(call, false);
    const auto [row_first, row_last] = kept_stretch(truncate_to<std::int64_t>(number_arg(call, 1)), grid.rows, take);
    std::uint64_t col_first = 0, col_last = grid.cols;
    if (call.args.size() >= 3) {
        std::tie(col_first, col_last) = kept_stretch(truncate_to<std::int64_t>(number_arg(call, 2)), grid.cols, take);
    }
    std::vector<Value> out;
    out.reserve((row_last - row_first) * (col_last - col_first));
    for (std::uint64_t r = row_first; r < row_last; ++r) {
        for (std::uint64_t c = col_first; c < col_last; ++c) out.push_back(std::move(grid.at(r, c)));
    }
    if (out.empty()) return Value(ErrorKind::Calc);
    return array_result(std::move(out), static_cast<std::uint32_t>(col_last - col_first));
}

Value take_drop_function(const FunctionCall& call) {
    if (call.args.size() < 2) fail("{} requires at least 2 arguments", call.name);
    return take_or_drop(call, call.name == "TAKE");
}

// CHOOSEROWS picks rows, CHOOSECOLS columns: k > 0 from the front, k <= 0 from the back (0 is never in
// range); a position outside them makes the whole answer #VALUE!.
Value choose_values(const FunctionCall& call, bool columns) {
    const ArrayGrid grid = shaped_arg(call, columns);
    const std::uint64_t m = columns ? grid.cols : grid.rows;
    std::vector<std::uint64_t> picks;
    picks.reserve(call.args.size() - 1);
    for (std::size_t i = 1; i < call.args.size(); ++i) {
        const auto k = truncate_to<std::int64_t>(number_arg(call, i));
        // k - 1 and m + k cannot overflow: k > 0 in the first, k <= 0 and m < 2^63 in the second.
        const std::int64_t position = k > 0 ? k - 1 : static_cast<std::int64_t>(m) + k;
        if (position < 0 || static_cast<std::uint64_t>(position) >= m) throw ErrorValueAnswer{ErrorKind::Value};
        picks.push_back(static_cast<std::uint64_t>(position));
    }
    std::vector<Value> out;
    if (columns) {
        for (std::uint64_t r = 0; r < grid.rows; ++r) {
            for (const std::uint64_t c : picks) out.push_back(grid.at(r, c));
        }
    } else {
        for (const std::uint64_t r : picks) {
            for (std::uint64_t c = 0; c < grid.cols; ++c) out.push_back(grid.at(r, c));
        }
    }
    return array_result(std::move(out), static_cast<std::uint32_t>(columns ? picks.size() : grid.cols));
}

Value choose_function(const FunctionCall& call) {
    if (call.args.size() < 2) fail("{} requires at least 2 arguments", call.name);
    return choose_values(call, call.name == "CHOOSECOLS");
}

// Rows become columns, of a range or an array alike.
Value transpose_values(const FunctionCall& call) {
    ArrayGrid grid = grid_arg(call, 0);
    std::vector<Value> out;
    out.reserve(grid.values.size());
    for (std::uint64_t j = 0; j < grid.cols; ++j) {
        for (std::uint64_t i = 0; i < grid.rows; ++i) out.push_back(std::move(grid.at(i, j)));
    }
    return array_result(std::move(out), static_cast<std::uint32_t>(grid.rows));
}

Value transpose_function(const FunctionCall& call) {
    check_count(call, 1, kAnyCount, "TRANSPOSE requires 1 argument");
    return transpose_values(call);
}

constexpr FunctionEntry kDynamicShapeFunctions[] = {
    {"CHOOSECOLS", choose_function},
    {"CHOOSEROWS", choose_function},
    {"DROP", take_drop_function},
    {"HSTACK", stack_function},
    {"RANDARRAY", randarray_function},
    {"SEQUENCE", sequence_function},
    {"TAKE", take_drop_function},
    {"TOCOL", tocol_function},
    {"TOROW", tocol_function},
    {"TRANSPOSE", transpose_function},
    {"VSTACK", stack_function},
    {"WRAPCOLS", wrap_function},
    {"WRAPROWS", wrap_function},
};

std::uint64_t clock_seed() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0xDEADBEEFCAFE1234ULL;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    // Unsigned arithmetic wraps, which is the product's mod 2^64.
    const std::uint64_t v = static_cast<std::uint64_t>(seconds.count()) * 6364136223846793005ULL ^
                            static_cast<std::uint64_t>(nanos.count());
    const std::uint64_t state = v ^ 0x9E3779B97F4A7C15ULL;
    return state == 0 ? 1 : state;
}

}  // namespace

std::span<const FunctionEntry> dynamic_shape_functions() { return kDynamicShapeFunctions; }

double thread_random_unit() {
    [[gnu::tls_model("initial-exec")]] thread_local std::uint64_t state = 0;
    if (state == 0) state = clock_seed();
    std::uint64_t x = state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    state = x;
    return static_cast<double>(x >> 11) * 0x1p-53;
}

}  // namespace vantrel
