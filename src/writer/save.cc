// The save dispatcher.
// Must never choose the format from anything but the path's extension.
#include "writer/save.h"

#include "types/failure.h"
#include "types/unicode.h"
#include "writer/archive.h"
#include "writer/ods_writer.h"
#include "writer/xlsx_package.h"
#include "xml/xml_escape.h"

namespace vantrel {
namespace {

// Sheet names stand in attributes, where _xHHHH_ is no escape readers agree on: a name XML cannot carry
// refuses the save before anything is written, instead of writing a part no reader can open.
void check_sheet_names(const Vm& vm) {
    for (const std::string& key : vm.sheet_order) {
        const auto info = vm.sheet_infos.find(key);
        const std::string_view name = info == vm.sheet_infos.end() ? std::string_view(key) : info->second.display_name;
        if (holds_xml_forbidden_character(name) || holds_xml_forbidden_character(key)) {
            fail("cannot save sheet '{}': its name holds a character XML cannot carry", key);
        }
    }
}

}  // namespace

void save_workbook_file(const Vm& vm, const std::string& path) {
    // The file system would read the path only up to the first NUL: another file than the one named.
    if (path.find('\0') != std::string::npos) fail("embedded null byte");
    check_sheet_names(vm);
    const std::string lower = to_lower(path);
    const std::string bytes = lower.ends_with(".ods") ? build_ods_package(vm) : build_xlsx_package(vm, lower.ends_with(".xlsm"));
    write_file_replacing(path, bytes);
}

}  // namespace vantrel
