// Replaying the logged structural edits on formula texts kept outside the cells. Only reference text
// changes; a text no edit touches comes back as none.
#include "vm/kept_formulas.h"

#include <algorithm>
#include <map>
#include <variant>

#include "formula/rewrite.h"
#include "vm/state.h"
#include "vm/table_references.h"

namespace vantrel {

// Works out which kind of edit the entry is and hands it to the matching rewrite; the band edit,
// move, rename and left shift rewrites give back a body that restore_formula_sign joins with the
// original text. An entry no branch takes, such as a row sort, gives none, as does any rewrite
// that changed nothing.
std::optional<std::string> replayed_formula(std::string_view text, const KeptEdit& entry, bool unqualified_moves) {
    if (const auto* band = std::get_if<KeptBandEdit>(&entry)) {
        auto body = rewrite_refs_for_band_edit(text, band->host_key, band->edited_key, band->axis, band->edit);
        if (body) return restore_formula_sign(text, std::move(*body));
    } else if (const auto* move = std::get_if<KeptMove>(&entry)) {
        MoveRewrite rewrite =
            rewrite_refs_for_move(text, move->host_key, move->source, move->dr, move->dc, unqualified_moves);
        // Only Rewritten and Ambiguous are acted on; any other kind falls through to none, so the
        // text stays as it is.
        if (rewrite.kind == MoveRewrite::Kind::Rewritten) return restore_formula_sign(text, std::move(rewrite.body));
        // A list of areas (a name's, a print area, a chart series') moves area by area: the one with a
        // single corner among the moved cells stays, and the others still follow.
        if (rewrite.kind == MoveRewrite::Kind::Ambiguous) {
            return rewrite_area_list_for_move(text, move->host_key, move->source, move->dr, move->dc);
        }
    } else if (const auto* rename = std::get_if<KeptRename>(&entry)) {
        auto body = rewrite_refs_for_sheet_rename(text, rename->old_key, rename->new_name);
        if (body) return restore_formula_sign(text, std::move(*body));
    } else if (const auto* shift = std::get_if<KeptCellsShiftedLeft>(&entry)) {
        auto body = rewrite_refs_for_cells_shifted_left(text, shift->host_key, shift->edited_key, shift->band);
        if (body) return restore_formula_sign(text, std::move(*body));
    } else if (std::holds_alternative<KeptSheetDeletion>(entry)) {
        // A deletion's rewrite is returned as it comes, with no sign restored.
        return rewrite_refs_for_sheet_deletion(text, std::get<KeptSheetDeletion>(entry).key);
    } else if (edits_table_references(entry)) {
        // Table reference edits go through the same function as a whole log would, here given a
        // span of just this one entry.
        return table_references_after(text, std::span(&entry, 1));
    }
    return std::nullopt;
}

// Walks the log twice when there is a host: once through all its renames to find the host's source
// name, then entry by entry. In the second walk each edit's keys are mapped back using only the
// renames logged before it.
std::optional<std::string> replayed_source_formula(std::string_view text, std::span<const KeptEdit> log,
                                                   std::string_view host_key) {
    std::map<std::string, std::string, std::less<>> source_key;  // a renamed sheet's key to its source name
    // A key that no rename has reached is its own source name.
    const auto source_of = [&](const std::string& key) {
        const auto found = source_key.find(key);
        return found == source_key.end() ? key : found->second;
    };
    // Renames chain: if sheet A is renamed B and then C, the first rename maps key(B) to A. The
    // second finds B's source A, drops B and maps key(C) to A.
    const auto note_rename = [&](const KeptRename& rename) {
        std::string source = source_of(rename.old_key);
        source_key.erase(rename.old_key);
        source_key.insert_or_assign(sheet_key(rename.new_name), std::move(source));
    };
    // The host under its source name: the renames of the whole log tell it.
    std::string host;
    // With no host the host name stays empty, so band edits and shifts below get an empty host_key
    // and unqualified references follow none of them.
    if (!host_key.empty()) {
        for (const KeptEdit& entry : log) {
            if (const auto* rename = std::get_if<KeptRename>(&entry)) note_rename(*rename);
        }
        host = source_of(std::string(host_key));
        // The map is emptied so the second walk starts again from the load.
        source_key.clear();
    }
    std::optional<std::string> formula;
    for (const KeptEdit& entry : log) {
        if (const auto* rename = std::get_if<KeptRename>(&entry)) {
            note_rename(*rename);
            continue;
        }
        // A copy, since the log is const and the keys are rewritten into source names.
        KeptEdit in_source = entry;
        bool unqualified_moves = true;
        if (auto* band = std::get_if<KeptBandEdit>(&in_source)) {
            band->edited_key = source_of(band->edited_key);
            band->host_key = host;
        } else if (auto* shift = std::get_if<KeptCellsShiftedLeft>(&in_source)) {
            shift->edited_key = source_of(shift->edited_key);
            shift->host_key = host;
        } else if (auto* move = std::get_if<KeptMove>(&in_source)) {
            move->host_key = source_of(move->host_key);
            // Unqualified references follow a move only when there is no host, or when the moved
            // cells lie on the host sheet.
            unqualified_moves = host.empty() || host == move->host_key;
        } else if (!edits_table_references(entry)) {
            continue;  // a deletion, which the caller applies with the renames; a sort moves no reference
        }
        // Each edit works on the text as the earlier edits left it; formula stays none until some
        // edit changes the text.
        const std::string_view now = formula ? std::string_view(*formula) : text;
        if (auto next = replayed_formula(now, in_source, unqualified_moves)) formula = std::move(next);
    }
    return formula;
}

// Has two stages: the log replayed in source names, then the sheet renames and deletions. Each
// stage works on the latest text, and a stage that changes nothing keeps the earlier result.
std::optional<std::string> source_formula_now(const Vm& vm, std::string_view text, std::string_view host_key) {
    std::optional<std::string> formula =
        vm.workbook_kept_edits.empty() ? std::nullopt : replayed_source_formula(text, vm.workbook_kept_edits, host_key);
    if (vm.sheet_renames.empty() && vm.deleted_sheet_names.empty()) return formula;
    DefinedNameRewrite renamed =
        rewrite_defined_name_for_renames(formula ? *formula : text, vm.sheet_renames, vm.deleted_sheet_names);
    if (renamed.kind == DefinedNameRewrite::Kind::Rewritten) formula = std::move(renamed.text);
    return formula;
}

std::string copied_name_now(const Vm& vm, const CopiedName& name) {
    const std::span<const KeptEdit> log(vm.workbook_kept_edits);
    // log_start is clamped to the log's size, so a start past the end gives an empty span and the
    // name's own text.
    return formula_after_edits(name.formula, log.subspan(std::min(name.log_start, log.size()))).value_or(name.formula);
}

// Unlike replayed_source_formula, renames and deletions run here in log order with no mapping back
// to source names. Clearing host_key makes unqualified references follow no band edit or shift,
// while moves keep their host and follow.
std::optional<std::string> formula_after_edits(std::string_view text, std::span<const KeptEdit> log) {
    std::optional<std::string> formula;
    for (const KeptEdit& entry : log) {
        if (std::holds_alternative<KeptRowSort>(entry)) continue;  // a sort moves no reference
        KeptEdit unhosted = entry;
        if (auto* band = std::get_if<KeptBandEdit>(&unhosted)) band->host_key.clear();
        if (auto* shift = std::get_if<KeptCellsShiftedLeft>(&unhosted)) shift->host_key.clear();
        const std::string_view now = formula ? std::string_view(*formula) : text;
        if (auto next = replayed_formula(now, unhosted)) formula = std::move(next);
    }
    return formula;
}

}  // namespace vantrel
