// The save dispatcher.
// Must never choose the format from anything but the path's extension.
#include "writer/save.h"

#include "types/failure.h"
#include "types/unicode.h"
#include "writer/archive.h"
#include "writer/ods_writer.h"
#include "writer/xlsx_package.h"

namespace vantrel {

void save_workbook_file(const Vm& vm, const std::string& path) {
    // The file system would read the path only up to the first NUL: another file than the one named.
    if (path.find('\0') != std::string::npos) fail("embedded null byte");
    const std::string lower = to_lower(path);
    const std::string bytes = lower.ends_with(".ods") ? build_ods_package(vm) : build_xlsx_package(vm, lower.ends_with(".xlsm"));
    write_file_replacing(path, bytes);
}

}  // namespace vantrel
