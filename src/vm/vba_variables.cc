// The VBA variable store: names to stable slots, values present or absent; and the objects the run holds.
// Slots are never reused for another name, so a slot number cached by the interpreter stays valid.
#include <limits>
#include <stdexcept>
#include <utility>

#include "types/failure.h"
#include "vm/vba_state.h"

namespace vantrel {

// Returns the existing slot for a known name, or appends a new entry holding Empty and marked
// absent. If adding the index entry throws, the appended entry is removed, so entries_ and index_
// stay the same size.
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

// Null for a name that was never given a slot; otherwise whatever get reports for that slot.
const Value* VbaVariables::find(std::string_view name) const {
    const auto found = index_.find(hash_key(name));
    return found == index_.end() ? nullptr : get(found->second);
}

// Marks the slot absent and moves its value out. The slot itself stays reserved for the name.
// count_ drops only when a value was present.
std::optional<Value> VbaVariables::take(Slot slot) {
    Entry& entry = entries_[slot];
    if (!entry.present) return std::nullopt;
    entry.present = false;
    --count_;
    return std::exchange(entry.value, Value());
}

// Ranges and worksheets are tracked, a worksheet as a range over its sheet key with sheet_ set.
// Any other object is kept as it is in other_.
HeldObject::HeldObject(TrackedRanges& ranges, ObjectRef object) {
    if (auto* range = std::get_if<RangeRef>(&object.node)) {
        record_ = ranges.track(std::move(*range));
    } else if (auto* sheet = std::get_if<ObjectRef::Worksheet>(&object.node)) {
        record_ = ranges.track(RangeRef{std::move(sheet->key), {}});
        sheet_ = true;
    } else {
        other_ = std::move(object.node);
    }
}

const TrackedRange& HeldObject::current() const {
    if (record_->gone != TrackedRange::Gone::No) fail("Object required");
    return *record_;
}

// Rebuilds the object from the tracked record, so a range that was moved since reads as it stands
// now.
ObjectRef HeldObject::get() const {
    if (!record_) return ObjectRef{other_};
    const TrackedRange& held = current();
    if (sheet_) return ObjectRef{ObjectRef::Worksheet{held.range.sheet}};
    return ObjectRef{held.range};
}

bool HeldObject::is_gone() const { return record_ && record_->gone != TrackedRange::Gone::No; }

const RangeRef* HeldObject::range() const { return record_ && !sheet_ ? &current().range : nullptr; }

const std::string* HeldObject::sheet() const { return record_ && sheet_ ? &current().range.sheet : nullptr; }

// A worksheet's record is released first, so retrack starts from no record instead of reusing the
// sheet's.
void HeldObject::hold_range(TrackedRanges& ranges, RangeRef range) {
    if (sheet_) record_.reset();
    sheet_ = false;
    other_ = ObjectRef::Nothing{};
    ranges.retrack(record_, std::move(range));
}

}  // namespace vantrel
