// Formula texts kept outside the cells (a source's defined names, a table part's or a chart's formulas, the
// names a sheet copy took) brought up to date with the structural edits logged since they were taken.
// Functions over text and the log (or the state object's log, renames and deletions); none changes them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/kept_edit.h"

namespace vantrel {

struct CopiedName;
struct Vm;

// A formula's text after one edit; none when it keeps its text (no change, or a range with one corner in
// a moved area). Unqualified references follow a move unless `unqualified_moves` is false: the text lies on
// another sheet than the moved cells.
std::optional<std::string> replayed_formula(std::string_view text, const KeptEdit& entry, bool unqualified_moves = true);

// A defined name's formula after the band edits and moves of the log, whose sheet keys are taken back
// to the names the sheets had in the source (the log's renames tell which): the text still names the
// source's sheets, whose renames and deletions the caller applies. None when nothing changed.
// Unqualified references name the sheet `host_key` (its key now): they follow its band edits and moves
// only. With no host they follow no band edit, and every move.
std::optional<std::string> replayed_source_formula(std::string_view text, std::span<const KeptEdit> log,
                                                   std::string_view host_key = {});

// A formula that names the sheets by the names they had when the log's first entry was made, after
// every entry in order, renames and deletions included; unqualified references follow no band edit and
// every move, as a defined name's do. None when nothing changed.
std::optional<std::string> formula_after_edits(std::string_view text, std::span<const KeptEdit> log);

// A formula text of the source package (a defined name's, one of a table or chart part) as it reads now:
// after the edits logged since the load (replayed_source_formula, unqualified references naming
// `host_key`), then the sheet renames and deletions. None when neither changed it. Every reader of a
// source name's text, the save's and the model's, takes it from here.
std::optional<std::string> source_formula_now(const Vm& vm, std::string_view text, std::string_view host_key = {});

// The text a name that a sheet copy took reads now: after the edits logged since the copy.
std::string copied_name_now(const Vm& vm, const CopiedName& name);

}  // namespace vantrel
