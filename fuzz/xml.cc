// Harness: the XML pull reader and the text-level XML helpers on arbitrary bytes.
// The reader never fails, so anything but a clean pass through every event is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xml/raw_xml.h"
#include "xml/xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    XmlReader reader(text);
    XmlEvent event;
    std::size_t events = 0;
    std::size_t touched = 0;  // reads every view, so ASan sees a dangling one
    while (xml_next_event(reader, event)) {
        // Every event consumes input: more events than bytes means the reader stopped advancing.
        if (++events > size + 1) __builtin_trap();
        for (const char c : event.name) touched += static_cast<unsigned char>(c);
        for (const char c : event.text) touched += static_cast<unsigned char>(c);
        for (const XmlAttribute& attribute : event.attributes) touched += attribute.name.size() + attribute.value.size();
        touched += event.attribute("r").has_value() + event.attribute_is_true("hidden");
        touched += event.local_name().size();
    }

    touched += parse_xml_attributes(text).size();
    touched += unescape_xml_entities(text).size();
    touched += xml_collect_elements(text, "c").size();
    touched += xml_collect_children(text, "sheets", "sheet").size();
    touched += xml_first_element_attr(text, "name").has_value();
    touched += xml_first_element_attr_u32(text, "count");
    touched += xml_extract_element(text, "sheetData").has_value();
    touched += xml_set_root_attribute(text, "a", "<&>").size();
    touched += xml_replace_or_append_child(text, "dimension", std::string_view("<dimension ref=\"A1\"/>")).size();
    for (std::size_t from = 0; from <= text.size();) {
        const auto tag = xml_next_start_tag(text, from);
        if (!tag) break;
        if (tag->tag_start < from) __builtin_trap();
        from = tag->tag_start + 1;
    }
    [[maybe_unused]] static volatile std::size_t sink;
    sink = touched;
    return 0;
}
