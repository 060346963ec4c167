// The save dispatcher.
// Must never choose the format from anything but the path's extension.
#include "writer/save.h"

#include "reader/load.h"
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

// Excel refuses to open a workbook that names a sheet longer than 31 characters (UTF-16 units, as Excel
// counts them) or with one of the characters it reserves; such a name refuses an .xlsx save up front.
void check_xlsx_sheet_names(const Vm& vm) {
    constexpr std::string_view kReserved = "[]:*?/\\";
    for (const std::string& key : vm.sheet_order) {
        const auto info = vm.sheet_infos.find(key);
        const std::string_view name = info == vm.sheet_infos.end() ? std::string_view(key) : info->second.display_name;
        std::size_t units = 0;
        for (const unsigned char c : name) {
            if ((c & 0xC0) != 0x80) ++units;  // one per character
            if (c >= 0xF0) ++units;           // and a second for a character beyond the BMP
        }
        if (units > 31) fail("cannot save sheet '{}' as .xlsx: a sheet name has at most 31 characters", name);
        if (name.find_first_of(kReserved) != std::string_view::npos) {
            fail("cannot save sheet '{}' as .xlsx: a sheet name cannot hold any of [ ] : * ? / \\", name);
        }
    }
}

}  // namespace

void save_workbook_file(const Vm& vm, const std::string& path) {
    // The file system would read the path only up to the first NUL: another file than the one named.
    if (path.find('\0') != std::string::npos) fail("embedded null byte");
    check_workbook_path(path);
    check_save_target(path);
    check_sheet_names(vm);
    const std::string lower = to_lower(path);
    const bool ods = lower.ends_with(".ods");
    if (!ods) check_xlsx_sheet_names(vm);
    const std::string bytes = ods ? build_ods_package(vm) : build_xlsx_package(vm, lower.ends_with(".xlsm"));
    write_file_replacing(path, bytes);
}

}  // namespace vantrel
