// The styles part's default text, record lists and the styles step that runs the passes over pending edits.
// Must never rewrite a styles part that no edit touched: a loaded styles part is written back byte for byte.
#include "writer/styles.h"

#include <fmt/format.h>

#include "writer/style_passes.h"
#include "xml/raw_xml.h"

namespace vantrel {

// The styles text of a workbook with no styles of its own: one font, two fills (none and gray125),
// one border, one cell style format and one cell format, so that index 0 of each list exists.
const std::string_view kDefaultStylesXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
    "<fonts><font/></fonts>\n"
    "<fills><fill><patternFill/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>\n"
    "<borders><border/></borders>\n"
    "<cellStyleXfs><xf/></cellStyleXfs>\n"
    "<cellXfs><xf/></cellXfs>\n"
    "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>\n"
    "</styleSheet>\n";

namespace {

// The child elements of a container as whole strings, in file order; when the container is missing
// or holds none of them, the defaults stand in, so any list read this way is never empty.
std::vector<std::string> collect(std::string_view styles, std::string_view container, std::string_view child,
                                 std::initializer_list<std::string_view> defaults) {
    std::vector<std::string> records;
    for (const std::string_view element : xml_collect_children(styles, container, child)) records.emplace_back(element);
    if (records.empty()) records.assign(defaults.begin(), defaults.end());
    return records;
}

}  // namespace

std::string put_style_container(std::string_view styles, std::string_view container,
                                const std::vector<std::string>& records, std::string_view anchor) {
    // The count is the list's size: three records give count="3".
    std::string element = fmt::format("<{} count=\"{}\">", container, records.size());
    for (const std::string& record : records) element += record;
    fmt::format_to(std::back_inserter(element), "</{}>", container);
    std::string out(styles);
    // An existing container is replaced where it stands, keeping the rest of the text byte for
    // byte.
    if (const auto old = xml_extract_element(styles, container)) {
        const std::size_t at = static_cast<std::size_t>(old->data() - styles.data());
        return out.replace(at, old->size(), element);
    }
    // Without one, the new container goes right before the first match of the anchor; with no
    // anchor either, the text comes back unchanged.
    const std::size_t at = out.find(anchor);
    if (at == std::string::npos) return out;
    return out.insert(at, element);
}

StyleRecords collect_style_records(std::string_view styles) {
    StyleRecords records;
    records.fonts = collect(styles, "fonts", "font", {"<font/>"});
    records.fills = collect(styles, "fills", "fill",
                            {"<fill><patternFill patternType=\"none\"/></fill>",
                             "<fill><patternFill patternType=\"gray125\"/></fill>"});
    records.borders = collect(styles, "borders", "border", {"<border><left/><right/><top/><bottom/><diagonal/></border>"});
    // Each list falls back to defaults on its own, so a styles part lacking cellXfs still yields
    // one plain xf.
    records.cell_xfs = collect(styles, "cellXfs", "xf", {"<xf/>"});
    return records;
}

std::string append_style_records(std::string_view styles, const StyleRecords& records) {
    // Each anchor is the tag of the container that follows in the styles part, keeping the
    // schema's order of fonts, fills, borders and cellXfs.
    std::string text = put_style_container(styles, "fonts", records.fonts, "<fills");
    text = put_style_container(text, "fills", records.fills, "<borders");
    text = put_style_container(text, "borders", records.borders, "<cellStyleXfs");
    return put_style_container(text, "cellXfs", records.cell_xfs, "</styleSheet>");
}

StylesStep run_styles_step(const Vm& vm, std::optional<std::string> source_styles) {
    StylesStep step;
    step.styles = source_styles ? std::move(*source_styles) : std::string(kDefaultStylesXml);
    number_format_pass(vm, step);
    cell_style_pass(vm, step);
    copy_style_pass(vm, step);
    row_col_style_pass(vm, step);
    // Runs last, reading the cell formats the earlier passes left in the step; a format the user
    // chose keeps its look.
    date_format_pass(vm, step);
    return step;
}

}  // namespace vantrel
