// Cell and CellMap: one sheet's stored cells, keyed by (row, column).
// A Cell is 24 bytes: its value, and the formula text only where there is one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "types/value.h"

namespace vantrel {

// Row and column counted from 1; any unsigned 32-bit pair can be stored.
struct CellPos {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    friend bool operator==(const CellPos&, const CellPos&) = default;
    friend auto operator<=>(const CellPos&, const CellPos&) = default;  // row-major order
    template <typename H>
    friend H AbslHashValue(H h, const CellPos& pos) {
        return H::combine(std::move(h), (std::uint64_t{pos.row} << 32) | pos.col);
    }
};

struct Cell {
    Value value;

    Cell() = default;
    explicit Cell(Value v) : value(std::move(v)) {}
    Cell(Value v, std::string formula_text) : value(std::move(v)), formula_(std::make_unique<std::string>(std::move(formula_text))) {}
    Cell(const Cell& other) : value(other.value), formula_(other.formula_ ? std::make_unique<std::string>(*other.formula_) : nullptr) {}
    Cell(Cell&&) noexcept = default;
    Cell& operator=(const Cell& other) {
        if (this != &other) *this = Cell(other);
        return *this;
    }
    Cell& operator=(Cell&&) noexcept = default;

    bool has_formula() const { return formula_ != nullptr; }
    // The formula as given or read (a formula read from a file has no leading "="); empty when none.
    std::string_view formula() const { return formula_ ? std::string_view(*formula_) : std::string_view(); }
    void set_formula(std::string text) { formula_ = std::make_unique<std::string>(std::move(text)); }
    void clear_formula() { formula_.reset(); }

    friend bool operator==(const Cell& a, const Cell& b) {
        return a.value == b.value && a.has_formula() == b.has_formula() && a.formula() == b.formula();
    }

private:
    std::unique_ptr<std::string> formula_;
};

static_assert(sizeof(Cell) == 24, "Cell must stay small");

// One sheet's cells; unordered, so operations that need an order sort the keys they read.
using CellMap = absl::flat_hash_map<CellPos, Cell>;

}  // namespace vantrel
