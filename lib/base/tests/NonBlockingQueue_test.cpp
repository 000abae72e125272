#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zor/base/non_blocking/queue.h"

namespace zor::base::non_blocking {
namespace {

TEST(NonBlockingQueue, HandsOutInWriteOrderAndCountsTheConsumerRole) {
    queue<std::string, 4> q;
    EXPECT_EQ(q.front(), nullptr);
    EXPECT_EQ(q.push("a"), 0u);  // this caller becomes the consumer
    EXPECT_EQ(q.push("b"), 1u);
    ASSERT_NE(q.front(), nullptr);
    EXPECT_EQ(*q.front(), "a");
    EXPECT_EQ(q.push("c"), 2u);  // arrives while "a" is in flight
    EXPECT_EQ(q.pop(), 2u);
    EXPECT_EQ(*q.front(), "b");
    EXPECT_EQ(q.pop(), 1u);
    EXPECT_EQ(*q.front(), "c");
    EXPECT_EQ(q.pop(), 0u);
    EXPECT_EQ(q.front(), nullptr);
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.cached_nodes(), 3u);
}

TEST(NonBlockingQueue, CacheKeepsAtMostItsLimitAndIsReused) {
    queue<std::unique_ptr<int>> q;
    constexpr int kBlocks = 1100;
    for (int i = 0; i < kBlocks; ++i) {
        q.push(std::make_unique<int>(i));
    }
    for (int i = 0; i < kBlocks; ++i) {
        ASSERT_NE(q.front(), nullptr);
        ASSERT_EQ(**q.front(), i);
        EXPECT_EQ(q.pop(), static_cast<std::uint32_t>(kBlocks - i - 1));
        EXPECT_EQ(q.cached_nodes(), std::min<std::size_t>(i + 1, 1024));
    }
    for (int i = 0; i < 1024; ++i) {
        q.push(std::make_unique<int>(i));
    }
    EXPECT_EQ(q.cached_nodes(), 0u);
    // Elements still queued go with the queue.
}

// The channel's protocol: whoever raises the count from 0 drains until pop()
// reports 0. Every element must come out once, each producer's in its order.
TEST(NonBlockingQueue, ManyProducersWithTheConsumerRoleHandedOver) {
    struct item {
        int producer = -1;
        int seq = -1;
        std::string payload;  // heap storage, so misuse shows under ASan
    };
    queue<item, 64> q;
    constexpr int kProducers = 8;
    constexpr int kItems = 20000;
    std::vector<item> out;  // written only by the current consumer
    out.reserve(kProducers * kItems);
    std::atomic<int> consumers{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) {
                if (q.push(item{p, i, std::string(40, static_cast<char>('a' + p))}) != 0) {
                    continue;
                }
                bool more = true;
                while (more) {
                    if (consumers.fetch_add(1) != 0) {
                        overlap = true;
                    }
                    item* front = q.front();
                    if (front == nullptr) {
                        overlap = true;  // a counted element must be visible
                        consumers.fetch_sub(1);
                        break;
                    }
                    out.push_back(std::move(*front));
                    consumers.fetch_sub(1);
                    more = q.pop() != 0;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_FALSE(overlap);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kProducers * kItems));
    std::vector<int> next(kProducers, 0);
    for (const item& it : out) {
        ASSERT_EQ(it.seq, next[it.producer]) << "producer " << it.producer;
        ASSERT_EQ(it.payload, std::string(40, static_cast<char>('a' + it.producer)));
        ++next[it.producer];
    }
    EXPECT_LE(q.cached_nodes(), 64u);
}

}  // namespace
}  // namespace zor::base::non_blocking
