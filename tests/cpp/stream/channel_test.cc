// Tests of the bounded channel: order and capacity between two threads, and that dropping either end
// releases the other side wherever it waits.
#include "stream/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

TEST(Channel, ItemsArriveInOrderAndTheEndFollowsTheLast) {
    // Capacity 2 against 100,000 items makes the producer wait on the receiver again and again, so
    // order is checked across blocking.
    auto [sender, receiver] = make_channel<int, 2>();
    constexpr int kCount = 100'000;
    // The sender is moved into the thread and destroyed when the thread ends; that is what makes
    // the receive after the join return nullopt.
    std::thread producer([&, sender = std::move(sender)]() mutable {
        for (int i = 0; i < kCount; ++i) {
            std::optional<int> reuse;
            ASSERT_TRUE(sender.send(int{i}, reuse));
        }
    });
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(receiver.receive(), i);
    }
    producer.join();
    EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, RecycledItemsGoBackToTheSender) {
    auto [sender, receiver] = make_channel<std::vector<int>, 2>();
    std::optional<std::vector<int>> reuse;
    // reuse stays empty because nothing has been recycled yet.
    ASSERT_TRUE(sender.send({1, 2, 3}, reuse));
    EXPECT_EQ(reuse, std::nullopt);
    auto item = receiver.receive();
    ASSERT_TRUE(item);
    // The next send hands this recycled vector back through reuse.
    receiver.recycle(std::move(*item));
    ASSERT_TRUE(sender.send({4}, reuse));
    EXPECT_EQ(reuse, (std::vector<int>{1, 2, 3}));
}

TEST(Channel, DroppingTheReceiverReleasesABlockedSender) {
    auto [sender, receiver] = make_channel<int, 2>();
    std::atomic<bool> third_refused{false};
    std::thread producer([&, sender = std::move(sender)]() mutable {
        std::optional<int> reuse;
        EXPECT_TRUE(sender.send(1, reuse));
        EXPECT_TRUE(sender.send(2, reuse));
        third_refused = !sender.send(3, reuse);  // blocks: the channel is full
        EXPECT_FALSE(sender.receiver_open());
    });
    // The pause gives the producer time to fill both places and block on the third send before the
    // receiver goes; the send must be refused either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    { auto dropped = std::move(receiver); }
    producer.join();
    EXPECT_TRUE(third_refused.load());
}

TEST(Channel, DroppingTheSenderReleasesAWaitingReceiver) {
    auto [sender, receiver] = make_channel<int, 2>();
    std::thread consumer(
        [&, receiver = std::move(receiver)]() mutable { EXPECT_EQ(receiver.receive(), std::nullopt); });
    // The pause lets the consumer start waiting in receive before the sender is dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    { auto dropped = std::move(sender); }
    consumer.join();
}

}  // namespace
}  // namespace vantrel
