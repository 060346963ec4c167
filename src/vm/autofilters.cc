// The autofilter operations of the workbook model. Checks come first; a failure leaves the filter, its
// columns and the hidden rows as they were. Rows are hidden in one pass over the spans, never per row.
#include "vm/autofilters.h"

#include <algorithm>
#include <string>
#include <utility>

#include "types/failure.h"
#include "vm/filter_criteria.h"

namespace vantrel {
namespace {

AutoFilter& existing_autofilter(Vm& vm, std::string_view key) {
    const auto found = vm.autofilters.find(key);
    if (found == vm.autofilters.end()) fail("sheet '{}' has no autofilter", key);
    return found->second;
}

void mark_edited(Vm& vm, std::string_view key) {
    if (!vm.edited_autofilter_sheets.contains(key)) vm.edited_autofilter_sheets.emplace(key);
}

// Which rows of the band lo ... lo + count - 1 some span covers, by a difference array over the band.
std::vector<bool> rows_covered(std::span<const IndexSpan> spans, std::uint64_t lo, std::size_t count) {
    const std::uint64_t hi = lo + count - 1;
    std::vector<std::int32_t> depth(count + 1, 0);
    for (const IndexSpan& span : spans) {
        if (span.lo > span.hi || span.hi < lo || span.lo > hi) continue;
        depth[std::max<std::uint64_t>(span.lo, lo) - lo] += 1;
        depth[std::min<std::uint64_t>(span.hi, hi) - lo + 1] -= 1;
    }
    std::vector<bool> covered(count, false);
    std::int32_t running = 0;
    for (std::size_t i = 0; i < count; ++i) {
        running += depth[i];
        covered[i] = running > 0;
    }
    return covered;
}

}  // namespace

void set_rows_hidden(Vm& vm, std::string_view key, std::uint32_t first_row, const std::vector<bool>& hide) {
    const std::size_t count = hide.size();
    if (count == 0) return;
    const std::uint64_t lo = first_row;
    const std::uint64_t hi = lo + count - 1;
    auto entry = vm.hidden_spans.find(key);
    if (entry == vm.hidden_spans.end()) {
        if (std::none_of(hide.begin(), hide.end(), [](bool h) { return h; })) return;
        entry = vm.hidden_spans.emplace(std::string(key), HiddenSpans{}).first;
    }
    std::vector<IndexSpan>& spans = entry->second.rows;

    const std::vector<bool> covered = rows_covered(spans, lo, count);  // before any change
    if (covered != hide) vm.note_values_stale(key);  // SUBTOTAL and AGGREGATE leave hidden rows out
    // next_shown[i] / next_kept[i]: the first offset >= i whose row is shown / stays hidden, or count.
    std::vector<std::uint32_t> next_shown(count + 1, static_cast<std::uint32_t>(count));
    std::vector<std::uint32_t> next_kept(count + 1, static_cast<std::uint32_t>(count));
    for (std::size_t i = count; i-- > 0;) {
        next_shown[i] = hide[i] ? next_shown[i + 1] : static_cast<std::uint32_t>(i);
        next_kept[i] = hide[i] ? static_cast<std::uint32_t>(i) : next_kept[i + 1];
    }
    constexpr std::uint64_t kNone = ~std::uint64_t{0};
    const auto first_shown_from = [&](std::uint64_t row) -> std::uint64_t {
        if (row > hi) return kNone;
        const std::uint32_t offset = next_shown[row < lo ? 0 : row - lo];
        return offset == count ? kNone : lo + offset;
    };

    // Showing a row takes it out of every span in place; the pieces keep the span's place, in order.
    std::vector<IndexSpan> kept;
    kept.reserve(spans.size() + 1);
    for (const IndexSpan& span : spans) {
        if (span.lo > span.hi || span.hi < lo || span.lo > hi) {
            kept.push_back(span);
            continue;
        }
        std::uint64_t start = span.lo;
        while (start <= span.hi) {
            const std::uint64_t shown = first_shown_from(start);
            if (shown > span.hi) {
                kept.push_back({static_cast<std::uint32_t>(start), span.hi});
                break;
            }
            if (shown > start) kept.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(shown - 1)});
            // Skip the run of shown rows; the band ends the run at the latest.
            start = shown + 1 <= hi ? lo + next_kept[shown + 1 - lo] : shown + 1;
        }
    }
    // Hiding appends a one-row span for each row that no span covered.
    for (std::size_t i = 0; i < count; ++i) {
        if (hide[i] && !covered[i]) {
            const auto row = static_cast<std::uint32_t>(lo + i);
            kept.push_back({row, row});
        }
    }
    spans.swap(kept);
}

void add_autofilter(Vm& vm, std::string_view key, const CellRect& ref) {
    SheetKeySet mark{std::string(key)};
    vm.autofilters.insert_or_assign(std::string(key), AutoFilter{ref, {}});
    vm.edited_autofilter_sheets.merge(mark);
}

void remove_autofilter(Vm& vm, std::string_view key) {
    const auto found = vm.autofilters.find(key);
    if (found == vm.autofilters.end()) return;
    const CellRect ref = found->second.ref;
    mark_edited(vm, key);
    vm.autofilters.erase(found);
    if (ref.last_row > ref.first_row) {
        set_rows_hidden(vm, key, ref.first_row + 1, std::vector<bool>(ref.last_row - ref.first_row, false));
    }
}

void set_filter_column(Vm& vm, std::string_view key, std::uint32_t col_offset, FilterCriteria criteria) {
    AutoFilter& filter = existing_autofilter(vm, key);
    const std::uint64_t span = std::uint64_t{filter.ref.last_col} - filter.ref.first_col;
    if (col_offset > span) fail("col_offset {} out of range (autofilter ref spans {} column(s))", col_offset, span + 1);
    mark_edited(vm, key);
    upsert_filter_column(filter.columns, col_offset, std::move(criteria));
    reapply_autofilter(vm, key);
}

void upsert_filter_column(std::vector<FilterColumn>& columns, std::uint32_t col_id, FilterCriteria criteria) {
    const auto existing =
        std::find_if(columns.begin(), columns.end(), [&](const FilterColumn& c) { return c.col_id == col_id; });
    if (existing != columns.end()) {
        existing->criteria = std::move(criteria);
        existing->source_xml.reset();
        existing->col_id_changed = false;
    } else {
        columns.push_back(FilterColumn{std::nullopt, std::move(criteria), col_id, false, true, false});
    }
}

void clear_filter_column(Vm& vm, std::string_view key, std::uint32_t col_offset) {
    AutoFilter& filter = existing_autofilter(vm, key);
    mark_edited(vm, key);
    std::erase_if(filter.columns, [&](const FilterColumn& c) { return c.col_id == col_offset; });
    reapply_autofilter(vm, key);
}

void clear_filter_columns(Vm& vm, std::string_view key) {
    AutoFilter& filter = existing_autofilter(vm, key);
    mark_edited(vm, key);
    filter.columns.clear();
    reapply_autofilter(vm, key);
}

void reapply_autofilter(Vm& vm, std::string_view key) {
    const auto found = vm.autofilters.find(key);
    if (found == vm.autofilters.end()) return;
    const AutoFilter filter = found->second;
    apply_filter_columns(vm, key, filter.ref, filter.columns);
}

void apply_filter_columns(Vm& vm, std::string_view key, const CellRect& range, std::span<const FilterColumn> columns) {
    if (range.last_row <= range.first_row) return;
    const std::vector<bool> hide = rows_failing_filter(vm.sheet_cells(key), range, columns);
    set_rows_hidden(vm, key, range.first_row + 1, hide);
}

}  // namespace vantrel
