// Harness: the formula parser and evaluator on a small fixed sheet. Each input line is a formula; it is
// set (parse and evaluate), the sheet is recalculated, and then rows and columns are inserted and
// deleted, a range is moved, the sheets are renamed and one is deleted, and a table over the data is
// renamed and loses a column, recalculating after each edit, so that the reference rewriting (structured
// references included) runs over whatever the parser accepted. A Failure is an answer, never a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fixed_book.h"
#include "records/cell_rect.h"
#include "types/failure.h"
#include "vm/band_edits.h"
#include "vm/move_range.h"
#include "vm/rename.h"
#include "vm/run_time_names.h"
#include "vm/sheets.h"
#include "vm/state.h"
#include "vm/tables.h"

namespace {

using namespace vantrel;

constexpr std::size_t kMaxFormulas = 8;
constexpr std::uint32_t kFormulaColumn = 8;  // H

template <typename Edit>
void attempt(Edit&& edit) {
    try {
        edit();
    } catch (const Failure&) {
    }
}

void recalc(Vm& vm) {
    attempt([&] { vm.recalculate(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> formulas;
    for (std::size_t start = 0; start <= input.size() && formulas.size() < kMaxFormulas;) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        formulas.push_back(input.substr(start, end - start));
        start = end + 1;
    }

    Vm vm;
    fuzz::fill_fixed_book(vm);
    // A name the workbook defines: formulas using it are refused when set and kept by recalculation.
    define_run_time_name(vm, "Qty", RangeRef{"sheet1", {CellRect{1, 1, 3, 1}}});
    attempt([&] { create_table(vm, "sheet1", CellRect{1, 1, 6, 4}, "People", std::nullopt, std::nullopt); });
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        const auto row = static_cast<std::uint32_t>(i + 1);
        std::string text(formulas[i]);
        if (text.empty() || text[0] != '=') text.insert(0, "=");
        try {
            vm.set_cell_formula(row, kFormulaColumn, text);
        } catch (const Failure&) {
            // Stored unevaluated, as the loader stores a formula it cannot evaluate, so the edits
            // below still rewrite its references.
            vm.active_cells_mut().insert_or_assign(CellPos{row, kFormulaColumn + 1}, Cell(Value(), text));
        }
        // A copy on the other sheet: edits of sheet1 rewrite its qualified references there.
        vm.sheet_cells_mut("other")->insert_or_assign(CellPos{row, 5}, Cell(Value(), text));
    }
    recalc(vm);

    const std::uint32_t h = fuzz::input_hash(data, size);
    const std::uint32_t at = 1 + h % 9;
    const std::uint32_t count = 1 + (h >> 4) % 3;
    const std::string key = "sheet1";
    attempt([&] { insert_rows(vm, key, at, count); });
    recalc(vm);
    attempt([&] { insert_cols(vm, key, 1 + (h >> 8) % 9, count); });
    recalc(vm);
    attempt([&] { delete_rows(vm, key, 1 + (h >> 12) % 7, count); });
    recalc(vm);
    attempt([&] { delete_cols(vm, key, 1 + (h >> 16) % 7, count); });
    recalc(vm);
    const std::uint32_t first_row = 1 + (h >> 20) % 4;
    const std::uint32_t first_col = 1 + (h >> 22) % 4;
    const CellRect source{first_row, first_col, first_row + 1 + (h >> 24) % 3, first_col + (h >> 26) % 3};
    attempt([&] { move_range(vm, key, source, source.first_row + (h >> 28) % 4, source.first_col + 2); });
    recalc(vm);
    attempt([&] { edit_table(vm, key, "People", TableChanges{"Staff", std::nullopt, std::nullopt, std::nullopt, {}, {}}); });
    attempt([&] { edit_table(vm, key, "Staff", TableChanges{std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {"Score"}}); });
    recalc(vm);
    attempt([&] { rename_sheet(vm, "Sheet1", "Data 2"); });
    attempt([&] { rename_sheet(vm, "Other", "O'ther sheet"); });
    recalc(vm);
    attempt([&] { delete_rows(vm, sheet_key("Data 2"), 1, 2); });
    recalc(vm);
    attempt([&] { delete_sheet(vm, "O'ther sheet"); });
    recalc(vm);
    return 0;
}
