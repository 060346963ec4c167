// Line indexes for the lookups of a pass: hash maps from each value (numbers by their double, texts
// case-folded) to the first and last position holding it, and the values in order when they are
// sorted, so that an approximate lookup is a binary search over plain numbers.
#include "formula/lookup_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "formula/convert.h"
#include "types/unicode.h"

namespace vantrel {
namespace {

[[gnu::tls_model("initial-exec")]] thread_local LookupIndexScope* innermost = nullptr;

// Integers up to this size are exact as doubles, so their double is their key.
constexpr std::int64_t kExactInteger = std::int64_t{1} << 53;

bool exact_integer(std::int64_t n) { return n >= -kExactInteger && n <= kExactInteger; }

std::uint64_t number_key(double x) { return std::bit_cast<std::uint64_t>(x == 0 ? 0.0 : x); }

// A number lookup value as a double, where comparing it that way is comparing it as the scan does.
std::optional<double> plain_number(const Value& value) {
    if (value.is(ValueTag::Integer) && exact_integer(value.integer())) return static_cast<double>(value.integer());
    if (value.is(ValueTag::Float) && !std::isnan(value.number())) return value.number();
    return std::nullopt;
}

}  // namespace

void LineIndex::note(HashMap<std::uint64_t, Span>& map, std::uint64_t key, std::uint32_t k) {
    const auto [found, added] = map.try_emplace(key, Span{k, k});
    if (!added) found->second.last = k;
}

void LineIndex::note(HashMap<std::string, Span>& map, std::string key, std::uint32_t k) {
    const auto [found, added] = map.try_emplace(std::move(key), Span{k, k});
    if (!added) found->second.last = k;
}

std::unique_ptr<LineIndex> LineIndex::build(const CellMap& cells, const CellLine& line) {
    const std::uint64_t length = std::uint64_t{line.last} - line.first + 1;
    // The line's stored cells in position order: found position by position, or for a line longer than
    // the sheet has cells (a whole column) picked out of the map.
    std::vector<std::pair<std::uint32_t, const Cell*>> stored;
    auto pos_of = [&](std::uint32_t k) { return line.vertical ? CellPos{k, line.fixed} : CellPos{line.fixed, k}; };
    if (length <= cells.size()) {
        stored.reserve(length);
        for (std::uint64_t k = line.first; k <= line.last; ++k) {
            const auto found = cells.find(pos_of(static_cast<std::uint32_t>(k)));
            if (found != cells.end()) stored.emplace_back(static_cast<std::uint32_t>(k), &found->second);
        }
    } else {
        for (const auto& [pos, cell] : cells) {
            const std::uint32_t fixed = line.vertical ? pos.col : pos.row;
            const std::uint32_t k = line.vertical ? pos.row : pos.col;
            if (fixed == line.fixed && k >= line.first && k <= line.last) stored.emplace_back(k, &cell);
        }
        std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    auto index = std::make_unique<LineIndex>();
    index->first_ = line.first;
    bool gapless = stored.size() == length;
    std::optional<int> kind;
    const Value* previous = nullptr;
    for (const auto& [k, cell] : stored) {
        if (cell->has_formula()) return nullptr;
        const Value& value = cell->value;
        switch (value.tag()) {
            case ValueTag::Integer:
                if (exact_integer(value.integer())) {
                    index->note(index->numbers_, number_key(static_cast<double>(value.integer())), k);
                } else {
                    index->numbers_exact_ = false;
                    gapless = false;
                }
                break;
            case ValueTag::Float:
                if (!std::isnan(value.number())) {
                    index->note(index->numbers_, number_key(value.number()), k);
                } else {
                    gapless = false;
                }
                break;
            case ValueTag::Date:
                index->numbers_exact_ = false;
                gapless = false;
                break;
            case ValueTag::Str: index->note(index->texts_, fold_case(value.text()), k); break;
            case ValueTag::Boolean: {
                std::optional<Span>& span = index->booleans_[value.boolean() ? 1 : 0];
                if (span) {
                    span->last = k;
                } else {
                    span = Span{k, k};
                }
                break;
            }
            default: gapless = false; break;  // blanks, errors and the rest keep the line from being sorted
        }
        if (!gapless) continue;
        const std::optional<int> own = formula_order_kind(value);
        if (!own || *own == 2 || (kind && *kind != *own)) {
            gapless = false;
            continue;
        }
        kind = own;
        if (previous != nullptr) {
            const std::optional<std::strong_ordering> order = order_formula_values(*previous, value);
            if (!order || *order > 0) gapless = false;
        }
        previous = &value;
    }
    if (gapless && kind) {
        index->sorted_kind_ = kind;
        for (const auto& [k, cell] : stored) {
            if (*kind == 0) {
                index->sorted_numbers_.push_back(*plain_number(cell->value));
            } else {
                index->sorted_texts_.push_back(&cell->value);
            }
        }
    }
    return index;
}

std::optional<std::optional<std::uint32_t>> LineIndex::find_equal(const Value& lookup, bool last) const {
    const auto pick = [last](const Span& span) { return std::optional<std::uint32_t>(last ? span.last : span.first); };
    switch (lookup.tag()) {
        case ValueTag::Integer:
        case ValueTag::Float: {
            if (lookup.is(ValueTag::Float) && std::isnan(lookup.number())) return std::optional<std::uint32_t>();
            const std::optional<double> x = plain_number(lookup);
            if (!x || !numbers_exact_) return std::nullopt;
            const auto found = numbers_.find(number_key(*x));
            return found == numbers_.end() ? std::optional<std::uint32_t>() : pick(found->second);
        }
        case ValueTag::Str: {
            const auto found = texts_.find(fold_case(lookup.text()));
            return found == texts_.end() ? std::optional<std::uint32_t>() : pick(found->second);
        }
        case ValueTag::Boolean: {
            const std::optional<Span>& span = booleans_[lookup.boolean() ? 1 : 0];
            return span ? pick(*span) : std::optional<std::uint32_t>();
        }
        default: return std::nullopt;
    }
}

std::optional<std::optional<std::uint32_t>> LineIndex::find_not_above(const Value& lookup) const {
    if (!sorted_kind_) return std::nullopt;
    const std::optional<int> kind = formula_order_kind(lookup);
    // Another kind sorts wholly before or after the line, and only a cell of the lookup value's kind is a
    // match.
    if (!kind || *kind != *sorted_kind_) return std::optional<std::uint32_t>();
    std::size_t after = 0;  // how many cells are not above lookup
    if (*kind == 0) {
        const std::optional<double> x = plain_number(lookup);
        if (!x) return std::nullopt;
        after = static_cast<std::size_t>(std::upper_bound(sorted_numbers_.begin(), sorted_numbers_.end(), *x) -
                                         sorted_numbers_.begin());
    } else {
        after = static_cast<std::size_t>(
            std::upper_bound(sorted_texts_.begin(), sorted_texts_.end(), &lookup,
                             [](const Value* a, const Value* b) { return *order_formula_values(*a, *b) < 0; }) -
            sorted_texts_.begin());
    }
    if (after == 0) return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(first_ + static_cast<std::uint32_t>(after - 1));
}

LookupIndexScope::LookupIndexScope(const CellMap& cells, std::span<const CellRect> changing)
    : cells_(cells), changing_(changing), outer_(innermost) {
    asked_once_.fill(Key{false, 0, 1, 0});  // first above last: no line asked for has this key
    innermost = this;
}

LookupIndexScope::~LookupIndexScope() { innermost = outer_; }

const LineIndex* LookupIndexScope::index(const CellMap& cells, const CellLine& line) {
    if (&cells != &cells_ || line.first > line.last) return nullptr;
    const Key key{line.vertical, line.fixed, line.first, line.last};
    // Windows sliding down a column ask for a new line at every call and never fill the table.
    if (!lines_.empty()) {
        if (const auto found = lines_.find(key); found != lines_.end()) return found->second.get();
    }
    std::uint64_t mixed = (std::uint64_t{line.fixed} << 33) ^ (std::uint64_t{line.first} << 1) ^ line.vertical;
    mixed = (mixed ^ (std::uint64_t{line.last} * 0x9E3779B97F4A7C15ULL)) * 0xff51afd7ed558ccdULL;
    Key& once = asked_once_[(mixed >> 32) % kAskedOnce];
    if (once != key) {
        once = key;
        return nullptr;
    }
    std::unique_ptr<LineIndex>& index = lines_[key];
    const std::uint64_t length = std::uint64_t{line.last} - line.first + 1;
    const std::uint64_t weight = std::min<std::uint64_t>(length, cells_.size());
    if (cells_indexed_ + weight > kCellBudget) return nullptr;
    for (const CellRect& rect : changing_) {
        const bool crosses = line.vertical ? line.fixed >= rect.first_col && line.fixed <= rect.last_col &&
                                                 line.first <= rect.last_row && rect.first_row <= line.last
                                           : line.fixed >= rect.first_row && line.fixed <= rect.last_row &&
                                                 line.first <= rect.last_col && rect.first_col <= line.last;
        if (crosses) return nullptr;
    }
    index = LineIndex::build(cells_, line);
    if (index) cells_indexed_ += weight;
    return index.get();
}

const LineIndex* scoped_line_index(const CellMap& cells, const CellLine& line) {
    if (innermost == nullptr) return nullptr;
    return innermost->index(cells, line);
}

}  // namespace vantrel
