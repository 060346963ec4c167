// The stream writer's budget and its close: the queued rows moved into a fresh workbook and saved.
// The rows are moved, never copied, and moved back when the save fails.
#include "stream/stream_writer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "types/failure.h"
#include "vm/state.h"
#include "writer/save.h"

namespace vantrel {
namespace {

constexpr std::uint64_t kNonTextValueBytes = 56;
constexpr std::string_view kSheet = "sheet1";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

CellPos position(std::size_t k, std::size_t j) {
    return {static_cast<std::uint32_t>(k + 1), static_cast<std::uint32_t>(j + 1)};
}

// Moves each row's values into the sheet's cells, the k-th row at row k, as Vm::write_value_block would, but
// with the map sized once. The rows keep their places, emptied: putting the values back after a failed save
// then needs no memory, where building the rows again could fail and lose them.
void move_rows_in(std::vector<std::vector<Value>>& rows, CellMap& cells) {
    std::size_t count = 0;
    for (const auto& row : rows) count += row.size();
    cells.reserve(count);
    // A row's first sixteen cells take neighbouring slots, far from the next row's: asking for the slots of a
    // row a little ahead (one cell in three, a cache line each) lets their misses overlap with the inserts at hand.
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (k + kAhead < rows.size()) {
            const std::size_t width = std::min<std::size_t>(rows[k + kAhead].size(), 16);
            for (std::size_t j = 0; j < width; j += 3) cells.prefetch(position(k + kAhead, j));
        }
        std::vector<Value>& row = rows[k];
        for (std::size_t j = 0; j < row.size(); ++j) cells.insert_or_assign(position(k, j), Cell(std::move(row[j])));
    }
}

void move_rows_out(CellMap& cells, std::vector<std::vector<Value>>& rows) noexcept {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        for (std::size_t j = 0; j < rows[k].size(); ++j) {
            const auto cell = cells.find(position(k, j));
            if (cell != cells.end()) rows[k][j] = std::move(cell->second.value);
        }
    }
}

}  // namespace

std::uint64_t estimate_value_bytes(const Value& value) {
    return value.is(ValueTag::Str) ? value.text().size() : kNonTextValueBytes;
}

std::uint64_t estimate_row_bytes(std::span<const Value> row) {
    std::uint64_t total = 0;
    for (const Value& value : row) total = saturating_add(total, estimate_value_bytes(value));
    return total;
}

bool queue_stream_row(StreamWriterState& writer, std::vector<Value> row) {
    const std::uint64_t total = saturating_add(writer.pending_bytes, estimate_row_bytes(row));
    if (total > writer.max_pending_bytes) return false;
    if (writer.rows.size() == std::numeric_limits<std::uint32_t>::max()) {
        fail("stream writer holds {} rows, the most a sheet can number", writer.rows.size());
    }
    writer.rows.push_back(std::move(row));
    writer.pending_bytes = total;
    return true;
}

void flush_stream_writer(StreamWriterState& writer) {
    if (!writer.open) return;
    Vm workbook;
    // The only sheet's key is already lower-case: found without the key folding of a name lookup.
    CellMap& cells = workbook.sheets.find(kSheet)->second;
    move_rows_in(writer.rows, cells);
    try {
        save_workbook_file(workbook, writer.path);
    } catch (...) {
        move_rows_out(cells, writer.rows);
        throw;
    }
    std::vector<std::vector<Value>>().swap(writer.rows);
    writer.pending_bytes = 0;
    writer.open = false;
}

}  // namespace vantrel
