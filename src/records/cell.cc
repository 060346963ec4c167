#include "records/cell.h"

#include <array>

namespace vantrel {
namespace {

// Spread over cache lines by thread, so that threads loading workbooks side by side do not contend.
struct alignas(64) EditShard {
    std::atomic<std::uint64_t> count{0};
};

constexpr std::size_t kEditShards = 16;
std::array<EditShard, kEditShards> edit_shards;
std::atomic<std::size_t> next_edit_shard{0};

EditShard& own_edit_shard() {
    thread_local EditShard& shard = edit_shards[next_edit_shard.fetch_add(1, std::memory_order_relaxed) % kEditShards];
    return shard;
}

}  // namespace

void count_formula_edit() noexcept { own_edit_shard().count.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t formula_edit_count() {
    std::uint64_t total = 0;
    for (const EditShard& shard : edit_shards) total += shard.count.load(std::memory_order_relaxed);
    return total;
}

}  // namespace vantrel
