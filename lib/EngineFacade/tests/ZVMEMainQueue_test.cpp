/*
 * Pins down how a main queue runs posted work: one pass takes what was waiting when it began, in
 * order, and leaves what that work posts for the next pass, while the bounded wait runs work from
 * another thread until its condition holds or its limit passes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ZVME/ZVME.h"

namespace {

TEST(ZVMEMainQueueTest, RunPendingRunsWhatWasQueuedInOrderAndNotWhatItPosts) {
    ZVMEMainQueue queue;
    std::vector<int> order;
    queue.Post([&] {
        order.push_back(1);
        queue.Post([&] { order.push_back(3); });
    });
    queue.Post([&] { order.push_back(2); });
    // A null entry is neither run nor counted: three posts, yet the pass below answers 2.
    queue.Post(nullptr);
    EXPECT_EQ(queue.RunPending(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.PendingCount(), 1u);
    EXPECT_EQ(queue.RunPending(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.RunPending(), 0u);
}

TEST(ZVMEMainQueueTest, RunUntilRunsWorkFromOtherThreadsUntilDone) {
    ZVMEMainQueue queue;
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            queue.Post([&order, i] { order.push_back(i); });
        }
    });
    EXPECT_TRUE(queue.RunUntil([&] { return order.size() == 100; }, std::chrono::seconds(10)));
    poster.join();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(ZVMEMainQueueTest, RunUntilGivesUpAtItsLimit) {
    ZVMEMainQueue queue;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.RunUntil([] { return false; }, std::chrono::milliseconds(20)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // The condition is tested even when the limit is zero.
    EXPECT_TRUE(queue.RunUntil([] { return true; }, std::chrono::milliseconds(0)));
}

}  // namespace
