// Growth of parsing, evaluation and recalculation with formula size and formula count.
// Each benchmark reports its fitted complexity; linear (or n log n for range ordering) is the goal.
#include <benchmark/benchmark.h>

#include <string>

#include "formula/eval.h"
#include "formula/parser.h"
#include "formula/recalc.h"
#include "types/a1.h"

namespace vantrel {
namespace {

std::string sum_chain(std::int64_t terms) {
    std::string text = "=A1";
    for (std::int64_t i = 2; i <= terms; ++i) text += "+A" + std::to_string(i);
    return text;
}

void parse_and_evaluate_chain(benchmark::State& state) {
    const std::string text = sum_chain(state.range(0));
    CellMap cells;
    for (std::uint32_t row = 1; row <= state.range(0); ++row) cells[CellPos{row, 1}] = Cell(Value(1));
    for (auto _ : state) benchmark::DoNotOptimize(evaluate_formula(parse_formula(text), cells));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(parse_and_evaluate_chain)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

// One column where each formula reads the one above: a full pass (collect, order, evaluate).
void recalculate_dependency_chain(benchmark::State& state) {
    CellMap cells;
    cells[CellPos{1, 1}] = Cell(Value(1));
    for (std::uint32_t row = 2; row <= state.range(0); ++row) {
        cells[CellPos{row, 1}] = Cell(Value(), "=A" + std::to_string(row - 1) + "+1");
    }
    for (auto _ : state) {
        RecalcReport report;
        recalculate_entries(collect_recalc_formulas(cells), cells, report);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(recalculate_dependency_chain)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

// Running totals over the formula column itself: each formula's range holds every formula above it,
// so listing dependencies cell by cell would be quadratic.
void order_running_totals(benchmark::State& state) {
    std::vector<RecalcEntry> entries;
    for (std::uint32_t row = 1; row <= state.range(0); ++row) {
        entries.push_back(RecalcEntry{CellPos{row, 2}, parse_formula("=SUM(B$1:B" + std::to_string(row) + ")+A1")});
    }
    for (auto _ : state) benchmark::DoNotOptimize(recalc_order(entries));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(order_running_totals)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oNLogN);

// A row of formulas, each reading the whole row above it: every formula's range crosses every column
// that holds a formula, so an index walked column by column costs formulas × columns.
void order_wide_row_ranges(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string text = "=SUM(A1:" + a1_cell_text(1, n) + ")";
    std::vector<RecalcEntry> entries;
    for (std::uint32_t col = 1; col <= n; ++col) entries.push_back(RecalcEntry{CellPos{2, col}, parse_formula(text)});
    for (auto _ : state) benchmark::DoNotOptimize(recalc_order(entries));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(order_wide_row_ranges)->RangeMultiplier(5)->Range(200, 5000)->Complexity(benchmark::oNLogN)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
