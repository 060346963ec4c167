// A bounded channel between one producing thread and one consuming thread, with ends that can be dropped.
// It never blocks without a way out: dropping either end wakes the other side, which then stops waiting.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vantrel {

namespace detail {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits actively until `ready()` or about `budget` has passed: a hand-over between two running threads then
// takes well under a microsecond, where putting a thread to sleep and waking it costs several, once per item.
// After a few hundred checks it yields between checks, so that on a busy machine the waiting thread gives
// its core to the thread it waits for instead of holding it.
template <typename Ready>
bool spin_until(Ready&& ready, std::chrono::nanoseconds budget) {
    for (int i = 0; i < 256; ++i) {
        if (ready()) return true;
        cpu_relax();
    }
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace detail

// Invariants: 0 <= count_ <= Capacity; the items stand at slots_[(head_ + k) % Capacity] for k < count_;
// the recycled items are recycled_[0, recycled_count_);
// `queued_` mirrors count_ and the two `*_open_` flags mirror their locked forms, so that waiting sides may
// spin on them without the lock.
template <typename T, std::size_t Capacity>
class Channel {
public:
    static_assert(Capacity > 0);

    // Waits while the channel is full. False when the receiving end is gone: the item is dropped. Otherwise
    // `reuse` receives an item the consumer has recycled, when there is one.
    bool send(T item, std::optional<T>& reuse) {
        detail::spin_until([&] { return queued_.load(std::memory_order_acquire) < Capacity || !receiver_open(); },
                           kSpin);
        {
            std::unique_lock lock(mutex_);
            not_full_.wait(lock, [&] { return count_ < Capacity || !receiver_open_; });
            if (!receiver_open_) return false;
            slots_[(head_ + count_) % Capacity].emplace(std::move(item));
            ++count_;
            queued_.store(count_, std::memory_order_release);
            if (recycled_count_ > 0) reuse = std::move(recycled_[--recycled_count_]);
        }
        not_empty_.notify_one();
        return true;
    }

    // Hands an item the consumer is done with back to the producer's next send, so that what the producing
    // thread allocated is reused and in the end freed there: memory freed on another thread than the one
    // that took it from the allocator makes the two threads contend for the allocator's locks.
    void recycle(T item) {
        std::lock_guard lock(mutex_);
        if (!receiver_open_ || recycled_count_ == recycled_.size()) return;  // dropped here, rarely
        recycled_[recycled_count_++] = std::move(item);
    }

    // Waits while the channel is empty and the sending end is still there. Nothing means the end of the
    // stream: the sender is gone and every item it sent has been taken.
    std::optional<T> receive() {
        detail::spin_until([&] { return queued_.load(std::memory_order_acquire) > 0 || !sender_open(); }, kSpin);
        std::optional<T> item;
        {
            std::unique_lock lock(mutex_);
            not_empty_.wait(lock, [&] { return count_ > 0 || !sender_open_; });
            if (count_ == 0) return std::nullopt;
            item = std::move(slots_[head_]);
            slots_[head_].reset();
            head_ = (head_ + 1) % Capacity;
            --count_;
            queued_.store(count_, std::memory_order_release);
        }
        not_full_.notify_one();
        return item;
    }

    void close_sender() {
        {
            std::lock_guard lock(mutex_);
            sender_open_ = false;
            sender_open_hint_.store(false, std::memory_order_release);
        }
        not_empty_.notify_all();
    }

    // Drops whatever is queued, too: nobody will take it.
    void close_receiver() {
        std::array<std::optional<T>, Capacity> dropped;
        {
            std::lock_guard lock(mutex_);
            receiver_open_ = false;
            receiver_open_hint_.store(false, std::memory_order_release);
            dropped = std::move(slots_);
            for (auto& slot : slots_) slot.reset();
            count_ = 0;
            queued_.store(0, std::memory_order_release);
        }
        not_full_.notify_all();
    }

    // Lets the producer give up long work early once nobody waits for its result.
    bool receiver_open() const { return receiver_open_hint_.load(std::memory_order_acquire); }

private:
    static constexpr std::chrono::nanoseconds kSpin = std::chrono::microseconds(50);

    bool sender_open() const { return sender_open_hint_.load(std::memory_order_acquire); }

    std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::array<std::optional<T>, Capacity> slots_;
    std::array<T, Capacity + 1> recycled_{};
    std::size_t recycled_count_ = 0;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool sender_open_ = true;
    bool receiver_open_ = true;
    std::atomic<std::size_t> queued_{0};
    std::atomic<bool> sender_open_hint_{true};
    std::atomic<bool> receiver_open_hint_{true};
};

// The two ends, each owning a share of the channel and closing its side when dropped, whatever the other
// side is doing: the channel lives until both ends are gone.
template <typename T, std::size_t Capacity>
class ChannelSender {
public:
    explicit ChannelSender(std::shared_ptr<Channel<T, Capacity>> channel) : channel_(std::move(channel)) {}
    ChannelSender(ChannelSender&&) noexcept = default;
    ChannelSender& operator=(ChannelSender&&) = delete;
    ~ChannelSender() {
        if (channel_) channel_->close_sender();
    }

    bool send(T item, std::optional<T>& reuse) { return channel_->send(std::move(item), reuse); }
    bool receiver_open() const { return channel_->receiver_open(); }

private:
    std::shared_ptr<Channel<T, Capacity>> channel_;
};

template <typename T, std::size_t Capacity>
class ChannelReceiver {
public:
    explicit ChannelReceiver(std::shared_ptr<Channel<T, Capacity>> channel) : channel_(std::move(channel)) {}
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&&) = delete;
    ~ChannelReceiver() {
        if (channel_) channel_->close_receiver();
    }

    std::optional<T> receive() { return channel_->receive(); }
    void recycle(T item) { channel_->recycle(std::move(item)); }

private:
    std::shared_ptr<Channel<T, Capacity>> channel_;
};

template <typename T, std::size_t Capacity>
std::pair<ChannelSender<T, Capacity>, ChannelReceiver<T, Capacity>> make_channel() {
    auto channel = std::make_shared<Channel<T, Capacity>>();
    return {ChannelSender<T, Capacity>(channel), ChannelReceiver<T, Capacity>(channel)};
}

}  // namespace vantrel
