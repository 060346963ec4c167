// Expanding shared formulas: the master is parsed once per group (or read by its spelling when it does not
// parse), then its text is rewritten per dependent.
// Must never fail a load: a formula that cannot be read or moved leaves the cell as the file cached it.
#include "reader/shared_formulas.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/parser.h"
#include "formula/shift.h"
#include "reader/worksheet.h"
#include "types/failure.h"

namespace vantrel {
namespace {

// The most cells one array formula's values are gathered from, as a formula's ranges are capped.
constexpr std::uint64_t kMaxFoldedCells = 1'000'000;

std::optional<std::vector<FormulaRef>> references_of(std::string_view text) {
    try {
        return parse_formula_with_refs(text).refs;
    } catch (const Failure&) {
        return std::nullopt;
    }
}

}  // namespace

void expand_shared_formulas(LoadedSheet& sheet, CellTextBudget& budget) {
    for (const SharedFormula& group : sheet.shared_formulas) {
        if (!group.master || group.dependents.empty()) continue;
        // A master the parser refuses still gives its dependents their formulas, moved by the spelling of
        // its references: a save writes them, and recalculation keeps their values as the file cached them.
        const auto refs = references_of(group.text);
        // The spans count in the body; what stands around it (blanks, a leading "=") is kept as written.
        const std::string_view text = group.text;
        const std::string_view body = formula_body(text);
        const std::string_view before = text.substr(0, static_cast<std::size_t>(body.data() - text.data()));
        const std::string_view after = text.substr(before.size() + body.size());
        const CellPos master = *group.master;
        for (const CellPos dependent : group.dependents) {
            const std::int64_t rows = std::int64_t{dependent.row} - master.row;
            const std::int64_t cols = std::int64_t{dependent.col} - master.col;
            auto moved = refs ? shift_relative_references(body, *refs, rows, cols) : std::nullopt;
            // A reference carried off the grid is "#REF!", as Excel gives that cell.
            if (!moved) moved = shift_references_by_spelling(body, rows, cols);
            Cell& cell = sheet.cells[dependent];
            if (cell.has_formula()) continue;
            budget.charge(before.size() + moved->size() + after.size());
            std::string formula;
            formula.reserve(before.size() + moved->size() + after.size());
            formula.append(before).append(*moved).append(after);
            cell.set_formula(std::move(formula));
        }
    }
}

void fold_array_formula_values(LoadedSheet& sheet) {
    for (const auto& [pos, mark] : sheet.array_formulas) {
        const std::optional<CellRect> rect = parse_xml_range_ref(mark.ref);
        if (!rect || rect->first_row != pos.row || rect->first_col != pos.col) continue;
        const auto anchor = sheet.cells.find(pos);
        if (anchor == sheet.cells.end()) continue;
        const std::uint64_t rows = std::uint64_t{rect->last_row} - rect->first_row + 1;
        const std::uint64_t cols = std::uint64_t{rect->last_col} - rect->first_col + 1;
        if (rows * cols <= 1 || rows * cols > kMaxFoldedCells) continue;
        std::vector<Value> values;
        values.reserve(rows * cols);
        for (std::uint32_t r = rect->first_row; r <= rect->last_row; ++r) {
            for (std::uint32_t c = rect->first_col; c <= rect->last_col; ++c) {
                const CellPos at{r, c};
                if (at == pos) {
                    values.push_back(anchor->second.value);
                    continue;
                }
                const auto found = sheet.cells.find(at);
                if (found == sheet.cells.end()) {
                    values.emplace_back();
                    continue;
                }
                values.push_back(found->second.value);
                if (!found->second.has_formula()) sheet.cells.erase(found);
            }
        }
        // Erasing never moves the other entries of the map, so the anchor's iterator still stands.
        sheet.cells.find(pos)->second.value = Value(Array(std::move(values), static_cast<std::uint32_t>(cols)));
    }
}

}  // namespace vantrel
