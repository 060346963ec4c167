// Method arguments to parameters: places first, then names in any letter case. A method's own table of
// parameters is the whole list of what it takes; the refusals here name the argument as VBA spells it.
#include "vm/vba_arguments.h"

#include "types/ascii.h"
#include "types/failure.h"
#include "types/unicode.h"
#include "vm/vba_interp.h"
#include "vm/vba_text.h"
#include "vm/vba_values.h"

namespace vantrel {
namespace {

// A name written in lower case, as an identifier arrives, shown with its first letter raised: "Key4".
std::string shown_name(std::string_view name) {
    std::string shown(name);
    if (!shown.empty()) shown[0] = ascii_upper(shown[0]);
    return shown;
}

}  // namespace

// Each slot starts null and keeps a pointer into `args`, which must outlive this object. An
// unnamed argument takes the slot of its place; a named one takes the slot whose parameter name,
// lowered, equals it. For AutoFilter, `1, Criteria1:="x"` fills slots 0 and 1.
BoundArgs::BoundArgs(const MethodParameters& parameters, const MethodArgs& args)
    : parameters_(parameters), slots_(parameters.names.size(), nullptr) {
    const std::span<const std::string_view> names = parameters.names;
    for (std::size_t place = 0; place < args.size(); ++place) {
        const MethodArg& arg = args[place];
        std::size_t index = place;
        if (!arg.name.empty()) {
            // names.size() marks "not found"; the search does not stop early, so the last matching
            // name wins.
            index = names.size();
            for (std::size_t k = 0; k < names.size(); ++k) {
                if (to_lower(names[k]) == arg.name) index = k;
            }
            if (index == names.size()) fail("{}: {} is not supported", parameters.method, shown_name(arg.name));
        } else if (place >= names.size()) {
            fail("{}: takes at most {} argument{}", parameters.method, names.size(), names.size() == 1 ? "" : "s");
        }
        // This runs after the limit check, so an empty place beyond the last parameter still
        // fails.
        if (!arg.value && !arg.object) continue;  // left out by place
        // Catches a name repeating a place already filled: `AutoFilter 1, Field:=2` fails "Field
        // is given twice".
        if (slots_[index] != nullptr) fail("{}: {} is given twice", parameters.method, names[index]);
        slots_[index] = &arg;
    }
}

// The argument is evaluated again on every call; nothing is cached.
std::optional<Value> BoundArgs::value(VbaRun& run, std::size_t index) const {
    const MethodArg* arg = slots_[index];
    if (arg == nullptr) return std::nullopt;
    if (arg->value) return eval_vba_expr(run, *arg->value);
    const ObjectRef object = eval_range_object(run, *arg->object);
    return range_value_read(run.vm, expect_range_object(object, parameters_.method));
}

std::int64_t BoundArgs::number(VbaRun& run, std::size_t index, std::int64_t absent) const {
    const std::optional<Value> given = value(run, index);
    return given ? vba_round_to_integer(*given) : absent;
}

bool BoundArgs::flag(VbaRun& run, std::size_t index, bool absent) const {
    const std::optional<Value> given = value(run, index);
    return given ? vba_is_truthy(*given) : absent;
}

// Call only for a given argument, since the slot is read without a null check. An object other
// than a range, or a value that is not text, falls through to the failure.
RangeRef BoundArgs::range(VbaRun& run, std::size_t index) const {
    const MethodArg& arg = *slots_[index];
    if (arg.object) {
        const ObjectRef object = eval_range_object(run, *arg.object);
        if (const auto* range = std::get_if<RangeRef>(&object.node)) return *range;
    } else {
        const Value text = eval_vba_expr(run, *arg.value);
        if (text.is(ValueTag::Str)) {
            // Text is tried first as an address on the active sheet, and only then as a workbook
            // name.
            if (std::optional<std::vector<CellRect>> areas = resolve_range_argument(run.vm, text.text())) {
                return RangeRef{run.vm.active_sheet, std::move(*areas)};
            }
            if (std::optional<RangeRef> defined = workbook_name_range(run.vm, text.text())) return std::move(*defined);
        }
    }
    fail("{}: {} must be a range", parameters_.method, parameters_.names[index]);
}

// The argument is evaluated only so that the message can show it; an absent one shows nothing
// after ":=".
void BoundArgs::refuse_value(VbaRun& run, std::size_t index) const {
    const std::optional<Value> given = value(run, index);
    fail("{}: {}:={} is not supported", parameters_.method, parameters_.names[index],
         given ? vba_display_text(*given) : std::string());
}

void BoundArgs::refuse_if_given(std::size_t index) const {
    if (slots_[index] != nullptr) fail("{}: {} is not supported", parameters_.method, parameters_.names[index]);
}

}  // namespace vantrel
