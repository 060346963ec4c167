// The VBA variable store: names to stable slots, values present or absent.
// Slots are never reused for another name, so a slot number cached by the interpreter stays valid.
#include <limits>
#include <stdexcept>
#include <utility>

#include "vm/vba_state.h"

namespace vantrel {

VbaVariables::Slot VbaVariables::slot(std::string_view name) {
    const auto found = index_.find(hash_key(name));
    if (found != index_.end()) return found->second;
    if (entries_.size() >= std::numeric_limits<Slot>::max()) throw std::length_error("too many VBA variables");
    const auto slot = static_cast<Slot>(entries_.size());
    entries_.push_back(Entry{std::string(name), Value(), false});
    try {
        index_.emplace(std::string(name), slot);
    } catch (...) {
        entries_.pop_back();
        throw;
    }
    return slot;
}

const Value* VbaVariables::find(std::string_view name) const {
    const auto found = index_.find(hash_key(name));
    return found == index_.end() ? nullptr : get(found->second);
}

std::optional<Value> VbaVariables::take(Slot slot) {
    Entry& entry = entries_[slot];
    if (!entry.present) return std::nullopt;
    entry.present = false;
    --count_;
    return std::exchange(entry.value, Value());
}

}  // namespace vantrel
