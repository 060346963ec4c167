// Expanding shared formulas: the master is parsed once per group, then its text is rewritten per dependent.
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
        const auto refs = references_of(group.text);
        if (!refs) continue;
        // The spans count in the body; what stands around it (blanks, a leading "=") is kept as written.
        const std::string_view text = group.text;
        const std::string_view body = formula_body(text);
        const std::string_view before = text.substr(0, static_cast<std::size_t>(body.data() - text.data()));
        const std::string_view after = text.substr(before.size() + body.size());
        const CellPos master = *group.master;
        for (const CellPos dependent : group.dependents) {
            const std::int64_t rows = std::int64_t{dependent.row} - master.row;
            const std::int64_t cols = std::int64_t{dependent.col} - master.col;
            auto moved = shift_relative_references(body, *refs, rows, cols);
            if (!moved) continue;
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
    for (auto entry = sheet.array_extents.begin(); entry != sheet.array_extents.end();) {
        const CellPos anchor = entry->first;
        AnswerExtent& extent = entry->second;
        const auto first = sheet.cells.find(anchor);
        bool usable = first != sheet.cells.end() && first->second.has_formula();
        std::vector<Value> values;
        if (usable) values.reserve(std::size_t{extent.rows} * extent.cols);
        for (std::uint32_t i = 0; usable && i < extent.rows; ++i) {
            for (std::uint32_t j = 0; j < extent.cols; ++j) {
                const auto found = sheet.cells.find(CellPos{anchor.row + i, anchor.col + j});
                if (found == sheet.cells.end()) {
                    values.emplace_back();
                    continue;
                }
                if ((i != 0 || j != 0) && found->second.has_formula()) {
                    usable = false;
                    break;
                }
                values.push_back(found->second.value);
            }
        }
        if (!usable) {
            sheet.array_extents.erase(entry++);
            continue;
        }
        extent.answer = Value(Array(std::move(values), extent.cols));
        ++entry;
    }
}

}  // namespace vantrel
