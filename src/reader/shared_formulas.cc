// Expanding shared formulas: the master is parsed once per group (or read by its spelling when it does not
// parse), then its text is rewritten per dependent.
// Must never fail a load: a formula that cannot be read or moved leaves the cell as the file cached it.
#include "reader/shared_formulas.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/parser.h"
#include "formula/shift.h"
#include "reader/worksheet.h"
#include "types/failure.h"
#include "types/hash_map.h"

namespace vantrel {
namespace {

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

void gather_array_answers(LoadedSheet& sheet) {
    if (sheet.array_extents.empty()) return;
    // Anchor by anchor, so that which extent an overlap or the budget leaves out does not depend on the
    // table's order.
    std::vector<CellPos> anchors;
    anchors.reserve(sheet.array_extents.size());
    for (const auto& [anchor, extent] : sheet.array_extents) anchors.push_back(anchor);
    std::sort(anchors.begin(), anchors.end());
    // A file may name refs far larger than the cells it holds: the answers together take at most this many
    // elements, and an extent beyond that is none (its formula fills it when it is evaluated).
    std::uint64_t budget = 2 * std::uint64_t{sheet.cells.size()} + kMostExtentCells;
    HashSet<CellPos> covered;
    for (const CellPos anchor : anchors) {
        const auto entry = sheet.array_extents.find(anchor);
        AnswerExtent& extent = entry->second;
        const std::uint64_t size = std::uint64_t{extent.rows} * extent.cols;
        const auto first = sheet.cells.find(anchor);
        bool usable = size <= budget && first != sheet.cells.end() && first->second.has_formula();
        std::vector<Value> values;
        if (usable) values.reserve(size);
        for (std::uint32_t i = 0; usable && i < extent.rows; ++i) {
            for (std::uint32_t j = 0; usable && j < extent.cols; ++j) {
                const CellPos pos{anchor.row + i, anchor.col + j};
                const auto found = sheet.cells.find(pos);
                // Another formula, or another extent, inside the ref: no extent of Excel's.
                usable = !covered.contains(pos) && (pos == anchor || found == sheet.cells.end() || !found->second.has_formula());
                values.push_back(found == sheet.cells.end() ? Value() : found->second.value);
            }
        }
        if (!usable) {
            sheet.array_extents.erase(entry);
            continue;
        }
        budget -= size;
        for (std::uint32_t i = 0; i < extent.rows; ++i) {
            for (std::uint32_t j = 0; j < extent.cols; ++j) covered.insert(CellPos{anchor.row + i, anchor.col + j});
        }
        extent.answer = Value(Array(std::move(values), extent.cols));
    }
}

}  // namespace vantrel
