// The one entry through which a workbook is written to a file.
// Never changes the model; never touches the target before the whole file is built in memory.
#pragma once

#include <string>

#include "vm/state.h"

namespace vantrel {

// An .ods file when the lower-cased path ends in ".ods", otherwise an .xlsx package (macro-enabled when it
// ends in ".xlsm"), written under the path as given. Fails (Failure) with the writers' or the file system's
// message; the target then keeps its old content.
void save_workbook_file(const Vm& vm, const std::string& path);

}  // namespace vantrel
