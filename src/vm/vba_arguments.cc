// Method arguments to parameters, through the one binder: a method's own table of parameters is the whole
// list of what it takes; the refusals here name the argument as VBA spells it.
#include "vm/vba_arguments.h"

#include "types/failure.h"
#include "vm/vba_interp.h"
#include "vm/vba_text.h"
#include "vm/vba_values.h"

namespace vantrel {

BoundArgs::BoundArgs(const MethodParameters& parameters, const MethodArgs& args)
    : parameters_(parameters), slots_(parameters.names.size(), nullptr) {
    ArgumentBinder binder(parameters);
    for (const MethodArg& arg : args) {
        const bool given = arg.value || arg.object;
        const std::size_t index = binder.bind(arg.name, given);
        if (given) slots_[index] = &arg;
    }
}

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

RangeRef BoundArgs::range(VbaRun& run, std::size_t index) const {
    const MethodArg& arg = *slots_[index];
    if (arg.object) {
        const ObjectRef object = eval_range_object(run, *arg.object);
        if (const auto* range = std::get_if<RangeRef>(&object.node)) return *range;
    } else {
        const Value text = eval_vba_expr(run, *arg.value);
        if (text.is(ValueTag::Str)) {
            if (std::optional<std::vector<CellRect>> areas = resolve_range_argument(run.vm, text.text())) {
                return RangeRef{run.vm.active_sheet, std::move(*areas)};
            }
            if (std::optional<RangeRef> defined = workbook_name_range(run.vm, text.text())) return std::move(*defined);
        }
    }
    fail("{}: {} must be a range", parameters_.method, parameters_.names[index]);
}

void BoundArgs::refuse_value(VbaRun& run, std::size_t index) const {
    const std::optional<Value> given = value(run, index);
    fail("{}: {}:={} is not supported", parameters_.method, parameters_.names[index],
         given ? vba_display_text(*given) : std::string());
}

void BoundArgs::refuse_if_given(std::size_t index) const {
    if (slots_[index] != nullptr) fail("{}: {} is not supported", parameters_.method, parameters_.names[index]);
}

}  // namespace vantrel
