// Adding and removing data-validation rules. Each operation allocates first (the sheet's edited mark, a
// new list) and then commits with steps that cannot throw, so a failure leaves the rules as they were.
#include "vm/data_validations.h"

#include <string>
#include <utility>
#include <vector>

#include "types/failure.h"
#include "xml/data_validation_xml.h"

namespace vantrel {

std::size_t add_data_validation(Vm& vm, std::string_view key, DataValidation rule) {
    rule.xml = write_data_validation_xml(rule, rule.sqref);
    rule.sqref_changed = false;
    SheetKeySet mark{std::string(key)};
    auto slot = vm.data_validations.find(key);
    if (slot == vm.data_validations.end()) {
        PerSheet<std::vector<DataValidation>> fresh;
        fresh.emplace(std::string(key), std::vector<DataValidation>{}).first->second.push_back(std::move(rule));
        vm.data_validations.merge(fresh);
        slot = vm.data_validations.find(key);
    } else {
        slot->second.push_back(std::move(rule));
    }
    vm.edited_validation_sheets.merge(mark);
    return slot->second.size() - 1;
}

void remove_data_validation(Vm& vm, std::string_view key, std::uint64_t index) {
    const auto slot = vm.data_validations.find(key);
    if (slot == vm.data_validations.end()) fail("sheet '{}' has no data validation rules", key);
    std::vector<DataValidation>& rules = slot->second;
    if (index >= rules.size()) {
        fail("data validation index {} out of range (sheet '{}' has {} rule(s))", index, key, rules.size());
    }
    SheetKeySet mark{std::string(key)};
    rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
    vm.edited_validation_sheets.merge(mark);
}

}  // namespace vantrel
