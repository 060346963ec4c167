// Escaping of cell and formula texts for SpreadsheetML parts.
// Must never emit a character that XML 1.0 forbids, nor change a text the reader gives back unchanged.
#include "writer/cell_text.h"

#include "xml/xml_escape.h"

namespace vantrel {

void append_cell_text(std::string& out, std::string_view text) { append_ooxml_text(out, text); }

}  // namespace vantrel
