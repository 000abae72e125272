#include "zor/net/UdpSendQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zor::net {
namespace {

ZBuffer Text(const std::string& text) {
    return ZBuffer(std::string(text));
}

std::string TextOf(const udp_datagram& d) {
    return std::string(reinterpret_cast<const char*>(d.data.data()), d.data.size());
}

TEST(UdpSendQueueTest, LeavesInPushOrderAcrossRefills) {
    udp_send_queue queue;
    EXPECT_EQ(queue.front(), nullptr);
    const auto push = [&](const std::string& text) {
        udp_datagram* node = queue.make_node();
        node->data = Text(text);
        queue.push(node);
    };
    push("a");
    push("b");
    ASSERT_NE(queue.front(), nullptr);
    EXPECT_EQ(TextOf(*queue.front()), "a");
    // Pushed while the consumer holds a batch: behind it.
    push("c");
    queue.pop_front();
    EXPECT_EQ(TextOf(*queue.front()), "b");
    queue.pop_front();
    EXPECT_EQ(TextOf(*queue.front()), "c");
    queue.pop_front();
    EXPECT_EQ(queue.front(), nullptr);
    // Spent nodes are kept, and handed out again without their bytes.
    EXPECT_EQ(queue.cached(), 3u);
    udp_datagram* reused = queue.make_node();
    EXPECT_EQ(queue.cached(), 2u);
    EXPECT_TRUE(reused->data.empty());
    queue.push(reused);
}

TEST(UdpSendQueueTest, CacheHoldsAtMost1024Nodes) {
    udp_send_queue queue;
    for (int i = 0; i < 1500; ++i) {
        queue.push(queue.make_node());
    }
    while (queue.front() != nullptr) {
        queue.pop_front();
    }
    EXPECT_EQ(queue.cached(), udp_send_queue::kMaxCached);
}

TEST(UdpSendQueueTest, ConcurrentProducersLoseNothingAndKeepTheirOrder) {
    udp_send_queue queue;
    constexpr int kProducers = 4;
    constexpr int kEach = 20000;
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            while (!go) {
            }
            for (int i = 0; i < kEach; ++i) {
                udp_datagram* node = queue.make_node();
                node->remote.port(static_cast<std::uint16_t>(p));
                node->local.port(static_cast<std::uint16_t>(i % 65536));
                node->data = Text(std::to_string(i));
                queue.push(node);
            }
        });
    }
    go = true;
    // The consumer runs alongside, recycling nodes into the cache the
    // producers take from.
    std::vector<int> next(kProducers, 0);
    int taken = 0;
    bool ordered = true;
    while (taken < kProducers * kEach) {
        udp_datagram* d = queue.front();
        if (d == nullptr) {
            continue;
        }
        const int p = d->remote.port();
        ordered = ordered && TextOf(*d) == std::to_string(next[p]);
        ++next[p];
        ++taken;
        queue.pop_front();
    }
    for (auto& t : producers) {
        t.join();
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(queue.front(), nullptr);
    for (int p = 0; p < kProducers; ++p) {
        EXPECT_EQ(next[p], kEach);
    }
}

}  // namespace
}  // namespace zor::net
