// The elements a save copies from a sheet's source part as text, brought up to date with the edits the
// sheet went through since the load: hyperlinks and conditional formats follow their cells.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "records/kept_edit.h"
#include "writer/worksheet_xml.h"

namespace vantrel {

// Hyperlinks and conditional formats (the worksheet's and its extension list's) after the edits, oldest
// first: their cell areas move, shrink or go with the rows and columns, their formulas and locations are
// rewritten as cell formulas are; those whose cells were all deleted are left out.
void replay_kept_edits(KeptSheetElements& kept, std::span<const KeptEdit> log);

// The extension list with each conditionalFormatting inside it replayed.
std::string replayed_extension_formats(std::string_view ext_lst, std::span<const KeptEdit> log);

}  // namespace vantrel
