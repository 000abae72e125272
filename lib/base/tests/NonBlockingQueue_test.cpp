#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zor/base/non_blocking/queue.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

// The leak checker finds the cached nodes of a live queue: the tagged cache
// head is no pointer to it. Each step leaves the cache non-empty.
TEST(NonBlockingQueue, CachedNodesOfALiveQueueAreNoLeak) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer builds only";
#else
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto q = std::make_unique<queue<std::string, 4>>();
        int leaked = 0;
        const auto check = [&] { leaked += __lsan_do_recoverable_leak_check() != 0; };
        q->push("a");
        q->push("b");
        q->front();
        q->pop();  // one cached
        check();
        q->pop();  // two cached
        check();
        q->push("c");  // taken from the cache: one left
        check();
        _exit(leaked);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "checks that reported a leak";
#endif
}

// A node goes back to the cache empty: what it held is released by pop(), not
// when the node is reused.
TEST(NonBlockingQueue, PopReleasesTheElementAtOnce) {
    queue<std::shared_ptr<std::string>, 4> q;
    auto held = std::make_shared<std::string>(1000, 'x');
    const std::weak_ptr<std::string> watch = held;
    q.push(std::move(held));
    ASSERT_NE(q.front(), nullptr);
    EXPECT_FALSE(watch.expired());
    q.pop();
    EXPECT_EQ(q.cached_nodes(), 1u);
    EXPECT_TRUE(watch.expired());
}

struct item {
    int producer = -1;
    int seq = -1;
    std::string payload;  // heap storage, so misuse shows under ASan
};

constexpr int kProducers = 8;
constexpr int kItems = 20000;

item MakeItem(int producer, int seq) {
    return item{producer, seq, std::string(40, static_cast<char>('a' + producer))};
}

// Every element came out once, each producer's in the order it pushed them.
void ExpectEachOnceInProducerOrder(const std::vector<item>& out) {
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kProducers * kItems));
    std::vector<int> next(kProducers, 0);
    for (const item& it : out) {
        ASSERT_EQ(it.seq, next[it.producer]) << "producer " << it.producer;
        ASSERT_EQ(it.payload, MakeItem(it.producer, it.seq).payload);
        ++next[it.producer];
    }
}

// The TCP channel's protocol: whoever raises the count from 0 drains until
// pop() reports 0.
TEST(NonBlockingQueue, ManyProducersWithTheConsumerRoleHandedOver) {
    queue<item, 64> q;
    std::vector<item> out;  // written only by the current consumer
    out.reserve(kProducers * kItems);
    std::atomic<int> consumers{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) {
                if (q.push(MakeItem(p, i)) != 0) {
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
    ExpectEachOnceInProducerOrder(out);
    EXPECT_LE(q.cached_nodes(), 64u);
}

// The UDP channel's use: one consumer thread polls alongside the producers,
// ignoring the counts, and recycles nodes into the cache they take from.
TEST(NonBlockingQueue, ManyProducersWithOneConsumerThread) {
    queue<item, 64> q;
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            while (!go) {
            }
            for (int i = 0; i < kItems; ++i) {
                q.push(MakeItem(p, i));
            }
        });
    }
    go = true;
    std::vector<item> out;
    out.reserve(kProducers * kItems);
    while (out.size() < static_cast<std::size_t>(kProducers * kItems)) {
        if (item* front = q.front()) {
            out.push_back(std::move(*front));
            q.pop();
        }
    }
    for (std::thread& t : producers) {
        t.join();
    }
    EXPECT_EQ(q.front(), nullptr);
    EXPECT_EQ(q.size(), 0u);
    ExpectEachOnceInProducerOrder(out);
    EXPECT_LE(q.cached_nodes(), 64u);
}

}  // namespace
}  // namespace zor::base::non_blocking
