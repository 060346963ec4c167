// The shared-strings part.
// Must never write a run of its own: each item is one text, or the runs of a loaded item as read.
#include "writer/shared_strings.h"

#include <fmt/format.h>

#include "types/unicode.h"
#include "writer/cell_text.h"

namespace vantrel {

std::string write_shared_strings_xml(const std::vector<std::string_view>& texts, const std::vector<bool>& rich) {
    std::size_t size = 256;
    for (const std::string_view text : texts) size += text.size() + 32;
    std::string out;
    out.reserve(size);
    out += kXmlDeclaration;
    fmt::format_to(std::back_inserter(out), "<sst xmlns=\"{}\" count=\"{}\" uniqueCount=\"{}\">\n", kMainNamespace,
                   texts.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string_view text = texts[i];
        if (i < rich.size() && rich[i]) {
            out += "<si>";
            out += text;
            out += "</si>\n";
            continue;
        }
        out += trim_white_space(text).size() == text.size() ? "<si><t>" : "<si><t xml:space=\"preserve\">";
        append_cell_text(out, text);
        out += "</t></si>\n";
    }
    out += "</sst>\n";
    return out;
}

}  // namespace vantrel
