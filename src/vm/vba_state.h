// The VBA run state that the workbook state object carries: variables, object values, call frames,
// the Err fields and the signals between statements. Plain data; nothing here runs VBA.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <absl/strings/string_view.h>

#include "records/array_extent.h"
#include "records/cell.h"
#include "records/cell_rect.h"
#include "types/hash_map.h"
#include "types/value.h"
#include "vm/tracked_ranges.h"

namespace vantrel {

// The key type the string-keyed hash maps look up without building a string.
inline absl::string_view hash_key(std::string_view text) { return {text.data(), text.size()}; }

struct VbaProcedure;  // parser/module.h
struct VbaUserType;   // parser/module.h

// The type a variable was declared with: what every assignment to it converts to. Variant converts
// nothing (undeclared names and `Dim x` alike).
enum class VbaType : std::uint8_t {
    Variant, Byte, Integer, Long, LongLong, Single, Double, Currency, Boolean, String, Date,
};

// Every VBA variable of a Vm, by lower-case name. A name keeps the slot it got when first seen for the
// life of the store, so a slot number can stand for the name; removing a variable only marks its slot
// absent. Iteration (map order) is the order in which names were first stored.
class VbaVariables {
public:
    using Slot = std::uint32_t;

    // The slot of the name, created (absent) when the name is new.
    Slot slot(std::string_view name);
    const Value* find(std::string_view name) const;
    Value* get(Slot slot) { return entries_[slot].present ? &entries_[slot].value : nullptr; }
    const Value* get(Slot slot) const { return entries_[slot].present ? &entries_[slot].value : nullptr; }
    void set(Slot slot, Value value) {
        Entry& entry = entries_[slot];
        entry.value = std::move(value);
        if (!entry.present) {
            entry.present = true;
            ++count_;
        }
    }
    void set(std::string_view name, Value value) { set(slot(name), std::move(value)); }
    // Removes the value and hands it over; none when the variable is absent. The declared type stays.
    std::optional<Value> take(Slot slot);
    VbaType declared(Slot slot) const { return entries_[slot].declared; }
    void declare(Slot slot, VbaType type) { entries_[slot].declared = type; }
    // The user Type a variable was declared with (a record, or a list of records), or none.
    const VbaUserType* user_type(Slot slot) const { return entries_[slot].user_type; }
    void declare_user_type(Slot slot, const VbaUserType* type) { entries_[slot].user_type = type; }
    // Every variable back to Variant: declarations belong to the run whose module made them.
    void forget_declarations() {
        for (Entry& entry : entries_) {
            entry.declared = VbaType::Variant;
            entry.user_type = nullptr;
        }
    }
    std::string_view name(Slot slot) const { return entries_[slot].name; }
    std::size_t size() const { return count_; }

    // fn(name, value) for every present variable, in map order.
    template <typename Fn>
    void for_each(Fn&& fn) const {
        for (const Entry& entry : entries_) {
            if (entry.present) fn(std::string_view(entry.name), entry.value);
        }
    }

private:
    struct Entry {
        std::string name;
        Value value;
        bool present = false;  // when false, value is Empty
        VbaType declared = VbaType::Variant;
        const VbaUserType* user_type = nullptr;
    };
    HashMap<std::string, Slot> index_;  // every name ever seen, to its entry
    std::vector<Entry> entries_;
    std::size_t count_ = 0;  // entries with present set
};

// An object value as an expression gives it, for the statement at hand.
struct ObjectRef {
    struct Worksheet { std::string key; };
    struct Workbook {};
    struct Nothing {};
    struct Application { bool worksheet_function = false; };  // or its WorksheetFunction
    using Node = std::variant<Worksheet, Workbook, Nothing, RangeRef, Application>;
    Node node;
};

// An object kept past the statement that made it: in an object variable, as a With block's object. A
// range or a sheet is held through a record the workbook's edits keep current (vm/tracked_ranges.h), so
// it goes on standing for the same cells as rows and columns move, and for its sheet, not for a sheet that
// takes its name later. Copies share the record, as VBA's references share their object.
class HeldObject {
public:
    HeldObject() = default;  // Nothing
    HeldObject(TrackedRanges& ranges, ObjectRef object);

    // The object as it stands. Every use of a range whose cells, or sheet, were deleted, or of a deleted
    // sheet, fails "Object required" (424).
    ObjectRef get() const;
    // The range as it stands, null for another object; fails as get() does.
    const RangeRef* range() const;
    // The sheet's key as it stands, null for another object; fails as get() does.
    const std::string* sheet() const;
    // Nothing, the workbook or the application, null for any other object.
    template <typename T>
    const T* other() const {
        return record_ ? nullptr : std::get_if<T>(&other_);
    }
    bool is_nothing() const { return other<ObjectRef::Nothing>() != nullptr; }
    // A range whose cells, or a sheet that, were deleted: what get() refuses.
    bool is_gone() const;
    // Stands for the range from now on; the record is reused when nothing else holds it (a For Each
    // moving its variable from cell to cell allocates nothing).
    void hold_range(TrackedRanges& ranges, RangeRef range);

private:
    const TrackedRange& current() const;
    TrackedRangePtr record_;  // a range, or a sheet when sheet_ is set
    bool sheet_ = false;
    ObjectRef::Node other_ = ObjectRef::Nothing{};  // when record_ is null: Nothing, Workbook or Application
};

// A name a macro defined for a range (`Range("A1").Name = "Amt"`), as the macro spelled it.
struct VbaName {
    std::string spelling;
    TrackedRangePtr range;
};

// The cells a sheet has selected and its active cell, one of them: what Select and Activate set and
// Selection and ActiveCell read. Both follow the edits of the sheet, keeping their place when their cells
// are deleted, as the sheet's selection does.
struct VbaSelection {
    TrackedRangePtr areas;
    TrackedRangePtr active;  // one cell
};

// The object of a running With block.
struct WithTarget {
    struct Name { std::string variable; };  // a With over a (record) variable
    struct Unmodeled {};
    // A sheet, a range or the application.
    using Node = std::variant<Name, Unmodeled, HeldObject>;
    Node node;
};

// What a failure does in the innermost frame.
struct OnErrorMode {
    enum class Kind : std::uint8_t { GotoZero, ResumeNext, GotoLabel };
    Kind kind = Kind::GotoZero;
    std::string label;  // GotoLabel only
};

struct CallFrame {
    std::string procedure;  // lower-case name
    OnErrorMode on_error;
    // While an On Error GoTo handler runs (from the failure to its Resume or On Error GoTo -1): its
    // label. Every failure meanwhile goes on to the caller, whatever On Error the handler sets.
    std::optional<std::string> handling;
};

// A Resume on its way to the procedure loop: retry the failed statement, or go on after it.
enum class ResumeSignal : std::uint8_t { None, Retry, Next };

// An Exit statement on its way to the construct that consumes it.
enum class ExitSignal : std::uint8_t { None, ExitFor, ExitDo, ExitSub, ExitFunction };

// What Err.Raise leaves for the next trapped failure.
struct PendingRaise {
    std::string description;
    std::string source;
    std::string help_file;
    std::int64_t number = 0;
    std::int64_t help_context = 0;
};

// A run of consecutive occupied numbers, lo..hi inclusive.
struct OccupiedRun {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
};

// The Range.End occupancy index of the active sheet: for each column the runs of its occupied rows,
// for each row the runs of its occupied columns, ascending. Rebuilt when `end_index_stale` is set.
struct OccupancyIndex {
    HashMap<std::uint32_t, std::vector<OccupiedRun>> rows_by_column;
    HashMap<std::uint32_t, std::vector<OccupiedRun>> columns_by_row;
};

// A copied cell's formula as a paste writes it again: an empty text marks an element of an array whose
// formula is copied too, which that formula's answer fills.
struct CopiedFormula {
    std::string text;
    bool array_context = false;  // evaluated with arrays everywhere, as its source was
    // A fixed array formula's ref, as much of it as the copied area takes: the paste's is of that size.
    std::optional<ExtentSize> fixed = {};
};

// What a cell of a copied area holds besides its value, keyed by its row and column within the area
// (counted from 0).
using CopiedFormulas = HashMap<CellPos, CopiedFormula, CellPosHash>;
using CopiedNumberFormats = HashMap<CellPos, std::string, CellPosHash>;

// The copy buffer that Range.Copy fills and Paste reads: values, formulas and number formats; no merges.
struct Clipboard {
    std::string source_text;  // the address as written, or "<name>" for a range variable
    std::string source_sheet;
    std::vector<std::vector<Value>> values;  // the first area's rows; empty unless there is one area
    std::vector<CellRect> areas;
    std::vector<std::vector<std::vector<Value>>> area_values;  // every area's rows
    std::uint32_t height = 0;  // of the first area
    std::uint32_t width = 0;
    std::vector<CopiedFormulas> area_formulas;  // one per area
    std::vector<CopiedNumberFormats> area_number_formats;
};

// Procedure tables by lower-case name. The parsed trees are shared, never copied: they are move-only.
using VbaProcedureTable = HashMap<std::string, std::shared_ptr<const VbaProcedure>>;
using VbaUserTypeTable = std::map<std::string, std::shared_ptr<const VbaUserType>, std::less<>>;

}  // namespace vantrel
