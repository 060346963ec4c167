// The formulas a macro run read whose values no pass computes, and what each rests on. A formula that
// does not parse is left to the reads that fail on it; only the names the workbook defines count.
#include "vm/kept_reads.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "formula/eval.h"
#include "formula/parser.h"
#include "formula/recalc.h"
#include "types/ascii.h"
#include "types/failure.h"
#include "vm/cell_window.h"
#include "vm/install.h"
#include "vm/stale_values.h"
#include "vm/state.h"
#include "vm/workbook_reads.h"

namespace vantrel {
namespace {

using Analysis = KeptFormulaReads::Analysis;

void add_name(std::vector<std::string>& names, std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// Whether an INDIRECT of the formula is given a text naming a cell of another sheet ("Data!B2"), which no
// pass evaluates.
bool indirect_to_other_sheet(const FormulaExpr& tree, const CellMap& cells) {
    bool found = false;
    for_each_node(tree, [&](const FormulaExpr& node) {
        const auto* call = node.as<ExprCall>();
        if (call == nullptr || call->name != "INDIRECT" || call->args.empty()) return true;
        try {
            const Value text = eval_formula_value(call->args.front(), cells);
            found = text.is(ValueTag::Str) && text.text().find('!') != std::string::npos;
        } catch (const Failure&) {
        }
        return !found;
    });
    return found;
}

// What the workbook's formulas read, taken at the first formula a call analyses.
class LazyReads {
public:
    explicit LazyReads(const Vm& vm) : vm_(vm) {}
    WorkbookReads& get() {
        if (!reads_) reads_.emplace(vm_);
        return *reads_;
    }

private:
    const Vm& vm_;
    std::optional<WorkbookReads> reads_;
};

// A formula's own causes, and the formula cells of its sheet it reads (its own left out).
struct FormulaReads {
    Analysis own;
    std::vector<CellPos> reads;
};

FormulaReads formula_reads(LazyReads& workbook, const std::string& key, const CellMap& cells, CellPos pos,
                           std::string_view text) {
    FormulaReads out;
    try {
        const FormulaExpr tree = parse_formula(text);
        WorkbookReads& reads = workbook.get();
        const std::optional<std::size_t> host = reads.sheet_place(key);
        if (!host) return out;
        const FormulaReach& reach = reads.reach(*host, text);
        if (!reach.names.empty()) {
            out.own.causes |= KeptFormulaReads::kUsesName;
            out.own.names = reach.names;
        }
        // A text INDIRECT computes names its sheet only when it is evaluated.
        if (reach.qualified || (reach.indirect_computed && indirect_to_other_sheet(tree, cells))) {
            out.own.causes |= KeptFormulaReads::kReadsOtherSheet;
        }
        for (const CellRect& rect : collect_formula_dependencies(tree)) {
            for_each_cell_in(cells, rect, [&](CellPos at, const Cell& cell) {
                if (cell.has_formula() && at != pos) out.reads.push_back(at);
            });
        }
    } catch (const Failure&) {
    }
    return out;
}

// What the formula at `start` rests on, through every formula it reads on its sheet, each worked out once
// (a formula on a reference cycle gives what the others give). A walk with its own stack: chains of
// formulas may be as long as the sheet.
Analysis analyse(Vm& vm, LazyReads& workbook, const std::string& key, const CellMap& cells, CellPos start) {
    HashMap<CellPos, Analysis>& memo = vm.kept_reads.analysed[key];
    if (const auto found = memo.find(start); found != memo.end()) return found->second;
    struct Frame {
        CellPos pos;
        FormulaReads formula;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    HashSet<CellPos> open;
    const auto enter = [&](CellPos pos) {
        open.insert(pos);
        stack.push_back(Frame{pos, formula_reads(workbook, key, cells, pos, cells.find(pos)->second.formula())});
    };
    enter(start);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.formula.reads.size()) {
            const CellPos next = top.formula.reads[top.next++];
            if (!memo.contains(next) && !open.contains(next)) enter(next);
            continue;
        }
        Analysis result = std::move(top.formula.own);
        for (const CellPos read : top.formula.reads) {
            const auto found = memo.find(read);
            if (found == memo.end() || found->second.causes == 0) continue;
            result.causes |= KeptFormulaReads::kReadsKept;
            for (const std::string& name : found->second.names) add_name(result.names, name);
        }
        const CellPos pos = top.pos;
        open.erase(pos);
        stack.pop_back();
        memo.insert_or_assign(pos, std::move(result));
    }
    return memo.find(start)->second;
}

// "B1, D1 and 3 more": at most RecalcReport::kCellsNamed of the first items of a count.
std::string listed(const std::vector<std::string>& first, std::size_t count) {
    const std::size_t named = std::min(first.size(), RecalcReport::kCellsNamed);
    std::string list;
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) list += ", ";
        list += first[i];
    }
    if (count > named) list += fmt::format(" and {} more", count - named);
    return list;
}

// "use a defined name or a sheet-qualified reference, or read a formula kept so", for the causes seen.
std::string causes_text(std::uint8_t causes, bool one) {
    std::string uses;
    if ((causes & KeptFormulaReads::kUsesName) != 0) uses = "a defined name";
    if ((causes & KeptFormulaReads::kReadsOtherSheet) != 0) {
        uses += uses.empty() ? "a sheet-qualified reference" : " or a sheet-qualified reference";
    }
    const std::string_view reads = one ? "reads a formula kept so" : "read a formula kept so";
    if ((causes & KeptFormulaReads::kReadsKept) == 0) return fmt::format("{} {}", one ? "uses" : "use", uses);
    if (uses.empty()) return std::string(reads);
    return fmt::format("{} {}{} or {}", one ? "uses" : "use", uses, uses.find(" or ") == std::string::npos ? "" : ",", reads);
}

std::string notice_text(const KeptFormulaReads& reads) {
    const bool one = reads.count == 1;
    std::string text = fmt::format("a macro read {} formula{} it cannot evaluate, as {} {}, keeping {}: {}", reads.count,
                                   one ? "" : "s", one ? "it" : "they", causes_text(reads.causes, one),
                                   one ? "its value" : "their values", listed(reads.first, reads.count));
    if (!reads.names.empty()) text += "; defined names: " + listed(reads.names, reads.names.size());
    return text;
}

void note_cell(Vm& vm, LazyReads& workbook, const std::string& key, const CellMap& cells, CellPos pos) {
    KeptFormulaReads& reads = vm.kept_reads;
    if (const auto counted = reads.counted.find(key); counted != reads.counted.end() && counted->second.contains(pos)) {
        return;
    }
    const Analysis analysis = analyse(vm, workbook, key, cells, pos);
    if (analysis.causes == 0) return;
    reads.counted[key].insert(pos);
    ++reads.count;
    reads.causes |= analysis.causes;
    if (reads.first.size() < RecalcReport::kCellsNamed) reads.first.push_back(qualified_cell_text(vm, key, pos));
    for (const std::string& name : analysis.names) add_name(reads.names, name);
    if (!reads.notice) {
        reads.notice = vm.notices.size();
        vm.notices.emplace_back();
    }
    vm.notices[*reads.notice] = notice_text(reads);
}

bool may_read_other_sheet(std::string_view formula) {
    if (formula.find('!') != std::string_view::npos) return true;
    constexpr std::string_view kIndirect = "indirect";
    return std::search(formula.begin(), formula.end(), kIndirect.begin(), kIndirect.end(),
                       [](char a, char b) { return ascii_lower(a) == b; }) != formula.end();
}

}  // namespace

void start_kept_formula_reads(Vm& vm) {
    KeptFormulaReads& reads = vm.kept_reads;
    std::optional<std::uint64_t> scanned = reads.scanned_edits;
    bool reaches = reads.reaches_other_sheets;
    reads = {};
    if (const std::uint64_t edits = formula_edit_count(); scanned != edits) {
        reaches = std::any_of(vm.sheets.begin(), vm.sheets.end(), [](const auto& sheet) {
            return std::any_of(sheet.second.begin(), sheet.second.end(), [](const auto& entry) {
                return entry.second.has_formula() && may_read_other_sheet(entry.second.formula());
            });
        });
        scanned = edits;
    }
    reads.scanned_edits = scanned;
    reads.reaches_other_sheets = reaches;
    reads.watching = reaches || !vm.vba_names.empty() || !vm.tables.empty() || !defined_names(vm).empty();
}

void note_kept_formula_reads(Vm& vm, const std::string& key, const CellRect& area) {
    const auto sheet = vm.sheets.find(key);
    if (sheet == vm.sheets.end()) return;
    KeptFormulaReads& reads = vm.kept_reads;
    if (const std::uint64_t edits = formula_edit_count(); edits != reads.edits) {
        reads.analysed.clear();
        reads.edits = edits;
    }
    const CellMap& cells = sheet->second;
    LazyReads workbook(vm);
    if (area.first_row == area.last_row && area.first_col == area.last_col) {
        const auto found = cells.find(CellPos{area.first_row, area.first_col});
        if (found != cells.end() && found->second.has_formula()) note_cell(vm, workbook, key, cells, found->first);
        return;
    }
    std::vector<CellPos> formulas;
    for_each_cell_in(cells, area, [&](CellPos pos, const Cell& cell) {
        if (cell.has_formula()) formulas.push_back(pos);
    });
    // Named row by row, whatever order the map walks in.
    std::sort(formulas.begin(), formulas.end());
    for (const CellPos pos : formulas) note_cell(vm, workbook, key, cells, pos);
}

}  // namespace vantrel
