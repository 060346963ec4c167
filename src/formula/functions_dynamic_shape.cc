// Generated and reshaped arrays. Every array built here is counted against the 1,000,000-cell cap of
// range expansion, in overflow-safe arithmetic, before any memory is reserved for it.
#include "formula/functions_dynamic_shape.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "formula/args.h"
#include "formula/array_args.h"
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
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(number_result(static_cast<double>(i) * step + start));
    return array_result(std::move(out));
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
    return array_result(std::move(out));
}

Value randarray_function(const FunctionCall& call) { return randarray_values(call); }

// ---- rearranging flattened values

Value tocol_values(const FunctionCall& call) {
    int mode = 0;
    if (call.args.size() >= 2) {
        const double x = number_arg(call, 1);
        mode = std::isnan(x) ? 0 : static_cast<int>(std::clamp(x, 0.0, 255.0));
    }
    std::vector<Value> values = flattened_arg_values(call, 0);
    const bool drop_empty = mode == 1 || mode == 3;
    const bool drop_errors = mode == 2 || mode == 3;
    std::erase_if(values, [&](const Value& v) {
        return (drop_empty && v.is_empty()) || (drop_errors && v.is(ValueTag::Error));
    });
    return array_result(std::move(values));
}

// TOCOL and TOROW, whose results are the same flat list.
Value tocol_function(const FunctionCall& call) {
    if (call.args.empty()) fail("{} requires 1 argument", call.name);
    return tocol_values(call);
}

Value stack_values(const FunctionCall& call) {
    std::vector<Value> out;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        std::vector<Value> values = flattened_arg_values(call, i);
        check_array_cells(std::uint64_t{out.size()} + values.size());
        if (out.empty()) {
            out = std::move(values);
            continue;
        }
        out.insert(out.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    }
    return array_result(std::move(out));
}

// HSTACK and VSTACK, whose results are the same flat list.
Value stack_function(const FunctionCall& call) {
    if (call.args.empty()) fail("{} requires at least 1 argument", call.name);
    return stack_values(call);
}

// WRAPROWS lays the values out in rows of w, WRAPCOLS in columns of w; both pad the last line and emit
// the grid row by row.
Value wrap_values(const FunctionCall& call, bool by_columns) {
    std::vector<Value> values = flattened_arg_values(call, 0);
    const auto w = truncate_to<std::uint64_t>(number_arg(call, 1));
    if (w == 0) throw ErrorValueAnswer{ErrorKind::Num};
    const Value pad = call.args.size() >= 3 ? scalar_arg(call, 2) : Value();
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
    return array_result(std::move(out));
}

Value wrap_function(const FunctionCall& call) {
    if (call.args.size() < 2) fail("{} requires 2 arguments", call.name);
    return wrap_values(call, call.name == "WRAPCOLS");
}

// TAKE keeps, DROP removes, the first n values (n >= 0) or the last -n (n < 0) of the flat list.
Value take_or_drop(const FunctionCall& call, bool take) {
    std::vector<Value> values = flattened_arg_values(call, 0);
    const auto n = truncate_to<std::int64_t>(number_arg(call, 1));
    const std::uint64_t m = values.size();
    // |n| as unsigned, so the smallest int64 has a magnitude too.
    const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    const std::uint64_t count = std::min(magnitude, m);
    std::uint64_t first = 0, last = m;  // the kept stretch [first, last)
    if (take) {
        if (n >= 0) last = count;
        else first = m - count;
    } else {
        if (n >= 0) first = count;
        else last = m - count;
    }
    if (first == 0 && last == m) return array_result(std::move(values));
    return array_result(std::vector<Value>(std::make_move_iterator(values.begin() + first),
                                           std::make_move_iterator(values.begin() + last)));
}

Value take_drop_function(const FunctionCall& call) {
    if (call.args.size() < 2) fail("{} requires at least 2 arguments", call.name);
    return take_or_drop(call, call.name == "TAKE");
}

// CHOOSECOLS and CHOOSEROWS pick single values of the flat list: k > 0 from the front, k <= 0 from the
// back (0 is never in range); a position outside the list makes the whole answer #VALUE!.
Value choose_values(const FunctionCall& call) {
    const std::vector<Value> values = flattened_arg_values(call, 0);
    const auto m = static_cast<std::int64_t>(values.size());
    std::vector<Value> out;
    out.reserve(call.args.size() - 1);
    for (std::size_t i = 1; i < call.args.size(); ++i) {
        const auto k = truncate_to<std::int64_t>(number_arg(call, i));
        // k - 1 and m + k cannot overflow: k > 0 in the first, k <= 0 and m >= 0 in the second.
        const std::int64_t position = k > 0 ? k - 1 : m + k;
        if (position < 0 || position >= m) throw ErrorValueAnswer{ErrorKind::Value};
        out.push_back(values[static_cast<std::size_t>(position)]);
    }
    return array_result(std::move(out));
}

Value choose_function(const FunctionCall& call) {
    if (call.args.size() < 2) fail("{} requires at least 2 arguments", call.name);
    return choose_values(call);
}

// The transposed grid of a range, read row by row; any other argument is its own value, unchanged.
Value transpose_values(const FunctionCall& call) {
    const auto* range = call.args[0].as<ExprRange>();
    if (range == nullptr) return eval_formula_expr(call.args[0], call.cells);
    const CellRect rect = expandable_rect(*range);
    const std::uint32_t rows = rect.last_row - rect.first_row + 1;
    const std::uint32_t cols = rect.last_col - rect.first_col + 1;
    std::vector<Value> out;
    out.reserve(std::size_t{rows} * cols);
    for (std::uint32_t j = 0; j < cols; ++j) {
        for (std::uint32_t i = 0; i < rows; ++i) out.push_back(formula_cell_value(call.cells, rect.first_row + i, rect.first_col + j));
    }
    return array_result(std::move(out));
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
    thread_local std::uint64_t state = 0;
    if (state == 0) state = clock_seed();
    std::uint64_t x = state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    state = x;
    return static_cast<double>(x >> 11) * 0x1p-53;
}

}  // namespace vantrel
