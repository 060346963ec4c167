// Cell and CellMap: one sheet's stored cells, keyed by (row, column).
// A Cell is 16 bytes: its value, and the formula text only where there is one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "types/hash_map.h"
#include "types/value.h"

namespace vantrel {

// Row and column counted from 1; any unsigned 32-bit pair can be stored.
struct CellPos {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    friend bool operator==(const CellPos&, const CellPos&) = default;
    friend auto operator<=>(const CellPos&, const CellPos&) = default;  // row-major order
    template <typename H>
    friend H AbslHashValue(H h, const CellPos& pos);
};

// A position as one number, the row in the high half: packed positions order as positions do (row-major),
// so the sorts of many cells sort these keys. Pack (col, row) for column-major order.
constexpr std::uint64_t packed_position(CellPos pos) { return (std::uint64_t{pos.row} << 32) | pos.col; }
constexpr CellPos unpacked_position(std::uint64_t packed) {
    return CellPos{static_cast<std::uint32_t>(packed >> 32), static_cast<std::uint32_t>(packed)};
}

template <typename H>
H AbslHashValue(H h, const CellPos& pos) {
    return H::combine(std::move(h), packed_position(pos));
}

// The hash of CellMap. Cells of one row whose columns share all but their last four bits (A..P, Q..AF,
// ...) land in one run of 16 neighbouring slots, so a walk along a row touches one run of memory per 16
// cells instead of one page per cell; the runs themselves are scattered by a full mix of the row and
// the column's upper bits. The low seven bits (which the table uses to filter its probes) differ
// between the 16 cells of a run.
struct CellPosHash {
    std::size_t operator()(const CellPos& pos) const {
        std::uint64_t mixed = (std::uint64_t{pos.row} << 32) | (pos.col >> 4);
        mixed ^= mixed >> 33;
        mixed *= 0xff51afd7ed558ccdULL;
        mixed ^= mixed >> 33;
        mixed *= 0xc4ceb9fe1a85ec53ULL;
        mixed ^= mixed >> 33;
        const std::uint64_t lane = pos.col & 15;
        return static_cast<std::size_t>((mixed & ~std::uint64_t{0x7FF}) | (lane << 7) | ((mixed ^ (lane * 0x45)) & 0x7F));
    }
};

// How many times a formula text of any cell in the process was set, handed out for editing, moved from
// one cell to another or dropped; never less than at an earlier reading. What was read from a map's
// formulas still holds while this count and the map's storage are unchanged: a formula can neither
// change nor arrive nor go without counting here.
std::uint64_t formula_edit_count();
void count_formula_edit() noexcept;

// An owning pointer to a formula text kept in 7 bytes. Heap addresses on the platforms we build for
// (x86-64 and AArch64, 48- to 57-bit user address spaces) never use the top byte; an address that
// would is refused as an allocation failure rather than truncated.
class PackedFormula {
public:
    PackedFormula() = default;
    PackedFormula(const PackedFormula&) = delete;
    PackedFormula& operator=(const PackedFormula&) = delete;
    ~PackedFormula() { clear(); }

    const std::string* get() const { return pointer(); }
    void reset(std::unique_ptr<std::string> text) {
        const auto address = reinterpret_cast<std::uintptr_t>(text.get());
        if (address >> 56 != 0) throw std::bad_alloc();
        count_formula_edit();
        clear();
        store(address);
        text.release();
    }
    void clear() noexcept {
        if (address() == 0) return;
        count_formula_edit();
        std::unique_ptr<std::string> old(pointer());
        store(0);
    }
    // Hands the text over from another holder, which is left empty.
    void take(PackedFormula& other) noexcept {
        if (this == &other) return;
        if (other.address() != 0) count_formula_edit();
        clear();
        std::swap(bytes_, other.bytes_);
    }

private:
    std::string* pointer() const { return reinterpret_cast<std::string*>(address()); }
    std::uintptr_t address() const {
        std::uintptr_t address = 0;
        for (int i = 6; i >= 0; --i) address = (address << 8) | bytes_[i];
        return address;
    }
    void store(std::uintptr_t address) {
        for (auto& byte : bytes_) {
            byte = static_cast<std::uint8_t>(address);
            address >>= 8;
        }
    }

    std::uint8_t bytes_[7] = {};
};

struct Cell {
    // [[no_unique_address]] lets the formula pointer sit in the value's tail padding (after its one-byte
    // tag). Every operation on Value writes its payload and tag only, never those bytes.
    [[no_unique_address]] Value value;

    Cell() = default;
    explicit Cell(Value v) : value(std::move(v)) {}
    Cell(Value v, std::string formula_text) : value(std::move(v)) { set_formula(std::move(formula_text)); }
    Cell(const Cell& other) : value(other.value) {
        if (other.has_formula()) set_formula(std::string(other.formula()));
    }
    Cell(Cell&& other) noexcept : value(std::move(other.value)) { formula_.take(other.formula_); }
    Cell& operator=(const Cell& other) {
        if (this != &other) *this = Cell(other);
        return *this;
    }
    Cell& operator=(Cell&& other) noexcept {
        if (this == &other) return *this;
        value = std::move(other.value);
        formula_.take(other.formula_);
        return *this;
    }
    ~Cell() = default;

    bool has_formula() const { return formula_.get() != nullptr; }
    // The formula as given or read (a formula read from a file has no leading "="); empty when none.
    std::string_view formula() const { return has_formula() ? std::string_view(*formula_.get()) : std::string_view(); }
    // Where the formula's text is kept (null when none), to fetch ahead of reading it.
    const void* formula_address() const { return formula_.get(); }
    void set_formula(std::string text) { formula_.reset(std::make_unique<std::string>(std::move(text))); }
    // Takes a text allocated beforehand, so that a commit step need not allocate.
    void adopt_formula(std::unique_ptr<std::string> text) { formula_.reset(std::move(text)); }
    // The stored text itself, to be edited in place; null when there is none. It lives apart from the
    // cell, so the pointer stays valid while the cell map rehashes.
    std::string* formula_text() {
        count_formula_edit();
        return const_cast<std::string*>(formula_.get());
    }
    void clear_formula() { formula_.clear(); }

    friend bool operator==(const Cell& a, const Cell& b) {
        return a.value == b.value && a.has_formula() == b.has_formula() && a.formula() == b.formula();
    }

private:
    PackedFormula formula_;
};

static_assert(sizeof(Cell) == 16, "Cell must stay 16 bytes: a value and a packed formula pointer");

// One sheet's cells; unordered, so operations that need an order sort the keys they read.
using CellMap = HashMap<CellPos, Cell, CellPosHash>;

}  // namespace vantrel
