// The dispatch point of VBA built-in functions and WorksheetFunction calls: arguments are evaluated
// first, then the name decides. The library itself is not in this interpreter yet: a known name fails
// with a run-time error saying so, an unknown one with the interpreter's own message.
#include <algorithm>
#include <string_view>

#include "types/failure.h"
#include "vm/vba_interp.h"

namespace vantrel {
namespace {

constexpr std::string_view kBuiltins[] = {
    "len",  "mid",   "left",  "right",  "instr",  "replace", "trim",     "ltrim",   "rtrim", "ucase", "lcase",
    "split", "join", "array", "ubound", "lbound", "typename", "vartype", "isnumeric", "isempty", "isnull",
    "isarray", "cint", "clng", "cdbl",  "csng",   "cstr",    "cbool",    "round",   "int",   "fix",   "sgn",
    "abs",  "sqr",   "val",   "str",    "chr",    "asc",     "iif",      "now",     "date",  "time",  "format",
    "range",
};

constexpr std::string_view kWorksheetFunctions[] = {
    "sum", "max", "min", "average", "count", "counta", "countblank", "countif", "sumif", "match", "index",
    "abs", "sqrt", "log", "power", "round",
};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

Value call_vba_builtin(VbaRun& run, const std::string& name, const ExprList& args) {
    // Every argument is evaluated before the name is looked at, whatever the name turns out to be.
    const std::vector<Value> values = eval_vba_args(run, args);
    if (name.starts_with("wsf_")) {
        const std::string_view function = std::string_view(name).substr(4);
        if (listed(kWorksheetFunctions, function)) fail("WorksheetFunction.{} is not supported yet", function);
        fail("WorksheetFunction.{} is not implemented", function);
    }
    if (listed(kBuiltins, name)) fail("VBA function '{}' is not supported yet", name);
    fail("Unknown VBA function: '{}'", name);
}

}  // namespace vantrel
