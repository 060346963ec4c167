// Harness: the VBA parser on arbitrary module text. A clean parse or a Failure (the SyntaxError of
// the Python layer) are the only outcomes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/module.h"
#include "types/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    try {
        const vantrel::VbaModule module = vantrel::parse_vba_module(source);
        [[maybe_unused]] static volatile std::size_t sink;
        sink = module.subs.size() + module.functions.size() + module.warnings.size();
    } catch (const vantrel::Failure&) {
    }
    return 0;
}
