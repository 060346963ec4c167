// The stream writer's queue and its writer thread. The caller's thread gathers rows in batches and hands
// them over; the writer thread takes them, writes their XML into the package and frees them.
// Must never let the rows queued pass the budget, nor leave the writer thread running once the state is gone.
#include "stream/stream_writer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "records/cell_rect.h"
#include "stream/row_scanner.h"
#include "types/failure.h"
#include "types/shared_work.h"
#include "writer/streamed_package.h"

namespace vantrel {
namespace {

constexpr std::uint64_t kNonTextValueBytes = 56;

// A batch goes over once it is this large, so that the threads meet once per many rows.
constexpr std::uint64_t kBatchBytes = 262'144;
constexpr std::size_t kBatchRows = 1024;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}

// Bounds of a row's markup: a cell's own markup with the longest value that is no text, and the growth of
// a text's bytes (a control character becomes "_x0001_" in a worksheet, a line feed "</text:p><text:p>"
// in an OpenDocument table).
constexpr std::uint64_t kMostCellMarkup = 256;
constexpr std::uint64_t kMostTextGrowth = 17;

struct Batch {
    std::vector<RowToStream> rows;
    std::uint64_t bytes = 0;
};

}  // namespace

// Invariants: queued_bytes is the sum of the queue's batch sizes; queued_bytes plus batch.bytes stays within
// the budget; once `failure` is set the writer thread has stopped taking rows.
class StreamWriterSession {
public:
    StreamWriterSession(const std::string& path, std::uint64_t budget) : package_(path), budget_(budget) {}

    // Without a thread, or the memory one needs, the stream cannot be written: that is running out of memory.
    void start() {
        if (!start_prepared_thread(thread_, [this] { run(); })) throw std::bad_alloc();
    }

    ~StreamWriterSession() {
        {
            std::lock_guard lock(mutex_);
            discarded_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void throw_failure() {
        if (!failed_hint_.load(std::memory_order_acquire)) return;
        std::lock_guard lock(mutex_);
        std::rethrow_exception(failure_);
    }

    void add(RowToStream row, std::uint64_t bytes) {
        std::uint64_t queued = queued_hint_.load(std::memory_order_acquire);
        if (saturating_add(saturating_add(queued, batch_.bytes), bytes) > budget_) {
            send_batch();
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return queued_bytes_ + bytes <= budget_ || failure_; });
            if (failure_) std::rethrow_exception(failure_);
        }
        if (batch_.rows.empty()) batch_.rows.reserve(kBatchRows);
        batch_.rows.push_back(std::move(row));
        batch_.bytes += bytes;
        if (batch_.bytes < kBatchBytes && batch_.rows.size() < kBatchRows) return;
        try {
            send_batch();
        } catch (const std::bad_alloc&) {
            // Not queued after all: the caller is told, and the rows before it stay.
            batch_.rows.pop_back();
            batch_.bytes -= bytes;
            throw;
        }
    }

    bool failed() const { return failed_hint_.load(std::memory_order_acquire); }

    // Whether the markup of the row, numbered `number`, stays within the streaming limit. Escaping makes a
    // text at most kMostTextGrowth times as long, so only a row that could pass the limit is written out
    // here to be measured; the writer thread would otherwise meet it and fail the whole file.
    bool fits(const RowToStream& row, std::uint32_t number) const {
        std::uint64_t most = kMostCellMarkup;
        for (const Value& value : row.values) {
            const std::uint64_t text = value.is(ValueTag::Str) ? value.text().size() : 0;
            most = saturating_add(most, saturating_add(kMostCellMarkup, saturating_mul(text, kMostTextGrowth)));
        }
        if (most <= kStreamRowLimit) return true;
        std::string out;
        package_.append_row(out, number, row);
        return out.size() <= kStreamRowLimit;
    }

    // Ends the rows and waits for the writer thread; then the file takes the target's place.
    void finish() {
        throw_failure();
        send_batch();
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        package_.commit();
    }

private:
    void send_batch() {
        if (batch_.rows.empty()) return;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(batch_));  // first: when it throws, the batch is still the caller's
            queued_bytes_ += queue_.back().bytes;
            queued_hint_.store(queued_bytes_, std::memory_order_release);
        }
        changed_.notify_all();
        batch_ = Batch{};
    }

    // The writer thread's next batch; nothing once the rows have ended.
    std::optional<Batch> take() {
        std::optional<Batch> batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || ended_ || discarded_; });
            if (discarded_) fail("stream writer discarded");
            if (queue_.empty()) return std::nullopt;
            batch = std::move(queue_.front());
            queue_.pop_front();
            queued_bytes_ -= batch->bytes;
            queued_hint_.store(queued_bytes_, std::memory_order_release);
        }
        changed_.notify_all();
        return batch;
    }

    void run() noexcept {
        std::uint32_t row_number = 0;
        const RowXmlFeed feed = [&](std::string& out) {
            std::optional<Batch> batch = take();
            if (!batch) return false;
            for (const RowToStream& row : batch->rows) {
                const std::size_t before = out.size();
                package_.append_row(out, ++row_number, row);
                // The reader refuses a longer row: such a file could not be streamed back.
                if (out.size() - before > kStreamRowLimit) {
                    fail("row {} exceeds the streaming limit of {} bytes", row_number, kStreamRowLimit);
                }
            }
            return true;
        };
        try {
            package_.write(feed);
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
                failed_hint_.store(true, std::memory_order_release);
                queue_.clear();
                queued_bytes_ = 0;
                queued_hint_.store(0, std::memory_order_release);
            }
            changed_.notify_all();
        }
    }

    StreamedPackage package_;
    const std::uint64_t budget_;
    Batch batch_;  // the caller's thread's own, not yet queued

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    std::uint64_t queued_bytes_ = 0;
    bool ended_ = false;
    bool discarded_ = false;
    std::exception_ptr failure_;
    std::atomic<std::uint64_t> queued_hint_{0};
    std::atomic<bool> failed_hint_{false};

    std::thread thread_;  // last: started once everything it uses exists
};

void StreamWriterSessionDeleter::operator()(StreamWriterSession* session) const noexcept { delete session; }

std::uint64_t estimate_value_bytes(const Value& value) {
    return value.is(ValueTag::Str) ? value.text().size() : kNonTextValueBytes;
}

std::uint64_t estimate_row_bytes(std::span<const Value> row) {
    std::uint64_t total = 0;
    for (const Value& value : row) total = saturating_add(total, estimate_value_bytes(value));
    return total;
}

void open_stream_writer(StreamWriterState& writer) {
    auto session = std::unique_ptr<StreamWriterSession, StreamWriterSessionDeleter>(
        new StreamWriterSession(writer.path, writer.max_pending_bytes));
    session->start();
    writer.session = std::move(session);
    writer.rows = 0;
}

RowRefusal queue_stream_row(StreamWriterState& writer, RowToStream row) {
    writer.session->throw_failure();
    if (writer.rows == kMaxRows) return RowRefusal::TooManyRows;
    const std::uint64_t bytes = estimate_row_bytes(row.values);
    if (bytes > kStreamRowLimit) return RowRefusal::TooLong;
    if (bytes > writer.max_pending_bytes) return RowRefusal::OverBudget;
    if (!writer.session->fits(row, writer.rows + 1)) return RowRefusal::TooLong;
    writer.session->add(std::move(row), bytes);
    ++writer.rows;
    return RowRefusal::None;
}

bool stream_writer_failed(const StreamWriterState& writer) { return writer.open() && writer.session->failed(); }

void flush_stream_writer(StreamWriterState& writer) {
    if (!writer.open()) return;
    // Closed whatever happens: the rows that left are gone, and a failure has removed the new file.
    const auto session = std::move(writer.session);
    session->finish();
}

void discard_stream_writer(StreamWriterState& writer) noexcept { writer.session.reset(); }

}  // namespace vantrel
