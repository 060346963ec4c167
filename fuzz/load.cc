// Harness: the whole .xlsx and .ods load from bytes, a save of what loaded, and a load of that save.
// The input is an .ods when its first bytes hold the OpenDocument mimetype, else an .xlsx package. A
// failed load or save (a Failure) is an answer; a save that succeeds but does not load again, or loads
// with other sheets or other cell values than were saved, is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader/load.h"
#include "types/failure.h"
#include "vm/install.h"
#include "vm/state.h"
#include "writer/save.h"

namespace {

using namespace vantrel;

// The loader reads files only: one input file and one saved file per process, in memory where
// /dev/shm exists, removed at exit.
struct TempPaths {
    std::string input;
    std::string saved;
};

const TempPaths& temp_paths(bool ods) {
    static TempPaths paths[2];
    static bool made = false;
    if (!made) {
        made = true;
        const char* dir = std::getenv("VANTREL_FUZZ_TMP");
        std::string base = dir != nullptr ? dir : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        base += "/vantrel-fuzz-" + std::to_string(getpid());
        paths[0] = {base + "-in.xlsx", base + "-saved.xlsx"};
        paths[1] = {base + "-in.ods", base + "-saved.ods"};
        std::atexit([] {
            for (const TempPaths& p : paths) {
                std::remove(p.input.c_str());
                std::remove(p.saved.c_str());
            }
        });
    }
    return paths[ods ? 1 : 0];
}

bool looks_like_ods(std::string_view bytes) {
    return bytes.substr(0, 160).find("oasis.opendocument") != std::string_view::npos;
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// Loads the file into a fresh state; false when it holds no sheet. A failed load throws Failure.
bool load_into(Vm& vm, const std::string& path) {
    std::shared_ptr<const SourcePackage> source;
    std::vector<LoadedSheet> sheets = load_workbook_file(path, &source);
    if (sheets.empty()) return false;
    install_loaded_workbook(vm, std::move(sheets));
    vm.source_package = std::move(source);
    return true;
}

// A date saves as its serial number, and may load again as that number (as the README's limits say).
bool same_value(const Value& saved, const Value& loaded) {
    if (saved == loaded) return true;
    const auto serial = [](const Value& v) -> std::optional<double> {
        if (v.is(ValueTag::Date)) return static_cast<double>(v.date());
        if (v.is(ValueTag::Integer)) return static_cast<double>(v.integer());
        return std::nullopt;
    };
    if (!saved.is(ValueTag::Date) && !loaded.is(ValueTag::Date)) return false;
    return serial(saved) && serial(saved) == serial(loaded);
}

// The first difference between the sheets and cell values of the two workbooks, or nothing.
std::optional<std::string> first_difference(const Vm& saved, const Vm& loaded) {
    if (saved.sheet_order.size() != loaded.sheet_order.size()) return "the number of sheets";
    for (std::size_t i = 0; i < saved.sheet_order.size(); ++i) {
        const auto& before = saved.sheets.at(saved.sheet_order[i]);
        const auto& after = loaded.sheets.at(loaded.sheet_order[i]);
        if (before.size() != after.size()) return "the number of cells of sheet " + std::to_string(i + 1);
        for (const auto& [pos, cell] : before) {
            const auto found = after.find(pos);
            if (found == after.end() || !same_value(cell.value, found->second.value)) {
                return "the cell at row " + std::to_string(pos.row) + ", column " + std::to_string(pos.col) +
                       " of sheet " + std::to_string(i + 1);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const TempPaths& paths = temp_paths(looks_like_ods(bytes));
    write_file(paths.input, bytes);

    Vm loaded;
    try {
        if (!load_into(loaded, paths.input)) return 0;
        save_workbook_file(loaded, paths.saved);
    } catch (const Failure&) {
        return 0;
    }
    Vm again;
    try {
        if (!load_into(again, paths.saved)) {
            std::fprintf(stderr, "the saved workbook holds no sheets\n");
        } else if (const auto difference = first_difference(loaded, again)) {
            std::fprintf(stderr, "the saved workbook loads with another value: %s\n", difference->c_str());
        } else {
            return 0;
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "the saved workbook does not load again: %s\n", failure.message.c_str());
    }
    std::abort();
}

#ifdef VANTREL_LIBFUZZER
#include "zip_mutator.h"

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    return vantrel::fuzz::mutate_package(data, size, max_size, seed);
}
#endif
