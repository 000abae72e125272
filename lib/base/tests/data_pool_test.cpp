#include "zor/base/data_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "HeapBlockCount.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (g++ ships no header for them).
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
extern "C" int __sanitizer_get_ownership(const volatile void* p);
#define VELMORA_HAVE_ASAN 1
#endif

namespace zor::base {
namespace {

// Bytes the allocator handed out at `p`, or nullopt without AddressSanitizer
// (0 once the block is freed).
std::optional<std::size_t> AllocatedSize(const void* p) {
#if defined(VELMORA_HAVE_ASAN)
    return __sanitizer_get_allocated_size(p);
#else
    (void)p;
    return std::nullopt;
#endif
}

// Whether the allocator still holds `p`, or nullopt without AddressSanitizer
// (the checks below then hold for any answer).
std::optional<bool> IsLive(const void* p) {
#if defined(VELMORA_HAVE_ASAN)
    return __sanitizer_get_ownership(p) != 0;
#else
    (void)p;
    return std::nullopt;
#endif
}

TEST(DataPool, SmallRequestsGetWholeBlocksAndTheCacheKeepsTen) {
    data_pool pool;
    std::vector<data_pool::block> blocks;
    std::set<unsigned char*> first;
    for (std::size_t size : {0, 1, 100, 1500, 6143, 6144, 7, 8, 9, 10, 11, 12}) {
        blocks.push_back(pool.allocate(size));
        const data_pool::block& b = blocks.back();
        EXPECT_EQ(b.capacity, 6144u);
        EXPECT_EQ(b.data, b.holder.get());
        if (auto bytes = AllocatedSize(b.data)) {
            EXPECT_EQ(*bytes, 6144u);
        }
        std::memset(b.data, 0xA5, b.capacity);  // the whole block is ours
        first.insert(b.data);
    }
    EXPECT_EQ(first.size(), 12u);
    EXPECT_EQ(pool.cached(), 0u);

    // A copy keeps the block out of the cache until it goes too.
    std::shared_ptr<unsigned char> extra = blocks[0].holder;
    blocks.clear();
    EXPECT_EQ(pool.cached(), 10u);
    unsigned char* const extraBytes = extra.get();
    extra.reset();
    EXPECT_EQ(pool.cached(), 10u);
    EXPECT_NE(IsLive(extraBytes), true) << "the 11th returned block is freed, not kept";

    // The next ten requests are served from the cache, the eleventh is new.
    std::vector<data_pool::block> again;
    for (int i = 0; i < 10; ++i) {
        again.push_back(pool.allocate(64));
        EXPECT_EQ(first.count(again.back().data), 1u) << "request " << i;
    }
    EXPECT_EQ(pool.cached(), 0u);
    again.push_back(pool.allocate(64));
    EXPECT_EQ(again.back().capacity, 6144u);
}

// A block taken and given back, over and over (a datagram on its way to the
// socket), takes no heap block once the cache holds one: neither its storage
// nor its holder's control block.
TEST(DataPool, ASteadyFlowOfSmallBlocksTakesNoHeapBlock) {
    if (!zor::base::test::HeapBlockCount::Available()) {
        GTEST_SKIP() << "counts heap blocks through a sanitizer's hooks";
    }
    zor::base::test::HeapBlockCount heap;
    data_pool pool;
    pool.allocate(200);  // fills the cache
    constexpr int kRounds = 1000;
    heap.Reset();
    heap.Start();
    for (int i = 0; i < kRounds; ++i) {
        data_pool::block b = pool.allocate(200);
        b.data[0] = 1;
    }
    heap.Stop();
    EXPECT_EQ(heap.blocks(), 0u) << "over " << kRounds << " rounds";
    EXPECT_EQ(pool.cached(), 1u);
}

TEST(DataPool, LargeRequestsGetExactlyTheirSizeAndAreNeverCached) {
    data_pool pool;
    for (std::size_t size : {6145, 10000, 65536, 1 << 20}) {
        data_pool::block b = pool.allocate(size);
        EXPECT_EQ(b.capacity, size);
        if (auto bytes = AllocatedSize(b.data)) {
            EXPECT_EQ(*bytes, size);
        }
        std::memset(b.data, 0x5A, size);
        unsigned char* const bytes = b.data;
        b.holder.reset();
        EXPECT_EQ(pool.cached(), 0u);
        EXPECT_NE(IsLive(bytes), true);
    }
}

TEST(DataPool, BlocksThatOutliveThePoolAreFreedByTheirLastHolder) {
    std::vector<std::shared_ptr<unsigned char>> holders;
    std::vector<unsigned char*> bytes;
    {
        data_pool pool;
        for (std::size_t size : {10, 6144, 9000}) {
            data_pool::block b = pool.allocate(size);
            bytes.push_back(b.data);
            holders.push_back(std::move(b.holder));
        }
        // One block cached while the pool lives goes with the pool.
        data_pool::block cachedBlock = pool.allocate(1);
        bytes.push_back(cachedBlock.data);
        cachedBlock.holder.reset();
        EXPECT_EQ(pool.cached(), 1u);
    }
    EXPECT_NE(IsLive(bytes[3]), true);
    for (std::size_t i = 0; i < holders.size(); ++i) {
        EXPECT_NE(IsLive(bytes[i]), false);
        std::memset(bytes[i], 1, 10);
        holders[i].reset();
        EXPECT_NE(IsLive(bytes[i]), true) << "block " << i;
    }
}

TEST(DataPool, ConcurrentTakersNeverShareABlock) {
    data_pool pool;
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    std::atomic<bool> shared{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<data_pool::block> held;
            for (int i = 0; i < kRounds; ++i) {
                held.push_back(pool.allocate(static_cast<std::size_t>(i % 7000)));
                std::memset(held.back().data, t, 64);
                if (held.size() == 4 || i + 1 == kRounds) {
                    for (const data_pool::block& b : held) {
                        for (int k = 0; k < 64; ++k) {
                            if (b.data[k] != static_cast<unsigned char>(t)) {
                                shared = true;
                            }
                        }
                    }
                    held.clear();
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_FALSE(shared);
    EXPECT_LE(pool.cached(), 10u);
    EXPECT_GT(pool.cached(), 0u);
}

}  // namespace
}  // namespace zor::base
