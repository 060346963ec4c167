// The shared-strings part.
// Must never write a rich-text or phonetic run: each item is exactly one text.
#include "writer/shared_strings.h"

#include <fmt/format.h>

#include "types/unicode.h"
#include "writer/cell_text.h"

namespace vantrel {

std::string write_shared_strings_xml(const std::vector<std::string_view>& texts) {
    std::size_t size = 256;
    for (const std::string_view text : texts) size += text.size() + 32;
    std::string out;
    out.reserve(size);
    out += kXmlDeclaration;
    fmt::format_to(std::back_inserter(out), "<sst xmlns=\"{}\" count=\"{}\" uniqueCount=\"{}\">\n", kMainNamespace,
                   texts.size(), texts.size());
    for (const std::string_view text : texts) {
        out += trim_white_space(text).size() == text.size() ? "<si><t>" : "<si><t xml:space=\"preserve\">";
        append_cell_text(out, text);
        out += "</t></si>\n";
    }
    out += "</sst>\n";
    return out;
}

}  // namespace vantrel
