// Formulas that are copies of one another: the same text once each reference is written relative to its
// cell, as a formula filled down a column is (and as a shared formula of a file is). A copy is parsed by
// shifting the tree of the formula it copies instead of reading its text again.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/expr.h"
#include "records/cell.h"
#include "types/hash_map.h"

namespace vantrel {

// The tree with every relative row moved by rows and every relative column by columns; absolute parts and
// everything else as they are. The tree must be no deeper than formulas of kMaxGroupedText bytes make.
FormulaExpr shifted_formula_copy(const FormulaExpr& tree, std::int64_t rows, std::int64_t columns);

// Longer formulas are parsed on their own: a copy recurses along the tree, which a short text keeps shallow.
inline constexpr std::size_t kMaxGroupedText = 1024;

// Parses the formulas of one sheet given cell by cell in row-major order: a formula that copies the last
// one parsed in its column (its text is that formula's with each relative row moved down by the rows
// between them) or else the last one parsed in its row (each relative column moved right) gets a
// shifted copy of that tree, the very tree parsing it gives.
class FormulaGroups {
public:
    // A model's text as pieces a copy repeats: each piece's bytes as they are, then, for a corner with a
    // relative row (column), that row moved down (column moved right) to the copy's in place of the
    // model's row digits (column letters).
    struct Piece {
        std::uint32_t end = 0;     // of the bytes, into the model's text; they start where the last piece resumed
        std::uint32_t number = 0;  // the row or column; 0 for the piece that ends the text
        std::uint32_t resume = 0;  // past the model's row digits or column letters
    };

    // The tree of the formula at pos into slot, unless it holds a sheet-qualified reference (false, slot
    // left empty); what parse_formula throws for a text that does not parse. slot must stay where it is
    // and keep its tree while this object lives: it is the model of the copies below it. Given copy_of,
    // a copy gets no tree of its own: slot stays empty and copy_of names the model's slot.
    bool parse_into(CellPos pos, std::string_view text, std::optional<FormulaExpr>& slot,
                    const std::optional<FormulaExpr>** copy_of = nullptr);

    // How many formulas were copies.
    std::size_t copies() const { return copies_; }

private:
    struct Model {
        std::uint32_t place = 0;  // its row in its column's models, its column in its row's
        std::string body;
        std::vector<Piece> pieces;
        const std::optional<FormulaExpr>* slot = nullptr;
    };
    // Whether body is the model's text with its pieces' rows (columns, across) moved by distance.
    static bool copies_model(const Model& model, std::uint32_t distance, bool across, std::string_view body);

    HashMap<std::uint32_t, Model> by_column_;
    HashMap<std::uint32_t, Model> by_row_;
    std::size_t copies_ = 0;
};

// FormulaGroups over formulas stored one at a time, each tree wanted only until the next formula: the
// models stay, the copies go.
class FormulaBatchParser {
public:
    // parse_formula(text) for the formula of the cell at pos, and its failures; the tree lives until the
    // next call.
    const FormulaExpr& parse(CellPos pos, std::string_view text);

private:
    FormulaGroups groups_;
    std::deque<std::optional<FormulaExpr>> models_;
    std::optional<FormulaExpr> last_;
};

}  // namespace vantrel
