/*
 * Drives a pool that hands out memory blocks and takes their parts back into separate stores for
 * heads, chained blocks and data buffers. A head is held by shared_ptr and owns the blocks linked
 * behind it, so dropping its last reference releases the whole chain. The tests read the idle
 * counts to see what came back, and also release chains after the pool has gone and from several
 * threads.
 */
#include "zor/medialib/object_pool_mem_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using Pool = object_pool_mem_block_with_shared_data;

TEST(MemBlockPool, SmallBuffersComeBackToTheStore) {
    Pool pool;
    std::uint8_t* first = nullptr;
    {
        auto head = pool.shared_mem_alloc_block_with_shared_data(1500, 7);
        ASSERT_NE(head->data, nullptr);
        EXPECT_EQ(head->length, 1500u);
        EXPECT_EQ(head->type, 7);
        EXPECT_EQ(head->flags, MEMBLK_FLAG_SHARED_DATA);
        head->data[1499] = 1;
        first = head->data;
    }
    // Leaving the scope dropped the last reference to the head, and the head and its buffer were
    // stored separately.
    EXPECT_EQ(pool.idle_buffers(), 1u);
    EXPECT_EQ(pool.idle_heads(), 1u);
    auto again = pool.shared_mem_alloc_block_with_shared_data(12, 7);
    EXPECT_EQ(again->data, first);  // the 1500-byte buffer, reused
    EXPECT_EQ(again->length, 12u);
    EXPECT_EQ(pool.idle_buffers(), 0u);
}

TEST(MemBlockPool, LargeBuffersAreExactAndNeverPooled) {
    Pool pool;
    {
        // One byte more than the 1500 that the test above sees pooled is enough to bypass the
        // store: the buffer is freed on release and the idle count stays 0.
        auto data = pool.take_data(1501);
        ASSERT_NE(data, nullptr);
        data.get()[1500] = 1;  // ASan: exactly 1501 bytes are ours
    }
    EXPECT_EQ(pool.idle_buffers(), 0u);
    {
        auto head = pool.shared_mem_alloc_block_with_shared_data(4000, 0);
        EXPECT_EQ(head->length, 4000u);
    }
    EXPECT_EQ(pool.idle_buffers(), 0u);
}

TEST(MemBlockPool, ReusedBlocksStartLikeNewOnes) {
    Pool pool;
    {
        auto head = pool.shared_mem_alloc_block_with_shared_data(100, 7);
        // Changes made here and to the chained block would show up below if a recycled block were
        // handed out without a reset.
        head->ssrc = 42;
        head->flags |= MEMBLK_FLAG_MARKER;
        head->callback = [](zor::medialib::MediaChainProcessor*) { return 1; };
        head->attached = std::make_shared<int>(5);
        auto* chained = pool.mem_alloc_block_with_shared_data(10, 3);
        chained->timestamp = 99;
        // From here the head owns the raw pointer, so the chained block must not be freed
        // separately.
        head->next = chained;
    }
    EXPECT_EQ(pool.idle_heads(), 1u);
    EXPECT_EQ(pool.idle_blocks(), 1u);
    // Null data with length 0 asks for a block without a buffer. The shared data flag is set even
    // so.
    auto head = pool.shared_mem_alloc_block_with_shared_data(nullptr, 0, 2);
    EXPECT_EQ(head->ssrc, 0u);
    EXPECT_EQ(head->flags, MEMBLK_FLAG_SHARED_DATA);
    EXPECT_EQ(head->data, nullptr);
    EXPECT_EQ(head->length, 0u);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_FALSE(head->callback);
    EXPECT_EQ(head->attached, nullptr);
    // A recycled object must be tied to its new shared_ptr. If it still referred to the expired
    // one, shared_from_this would throw.
    EXPECT_EQ(head->shared_from_this(), head);
    auto* chained = pool.mem_alloc_block_with_shared_data(nullptr, 0, 3);
    EXPECT_EQ(chained->timestamp, 0u);
    head->next = chained;
}

TEST(MemBlockPool, StoresKeepAtMostTwoHundredIdle) {
    Pool pool;
    {
        // All 250 heads have to be alive at once. Releasing each before asking for the next would
        // recycle a single one and never reach the limit.
        std::vector<std::shared_ptr<shared_mem_block_with_shared_data>> out;
        for (int i = 0; i < 250; ++i) {
            out.push_back(pool.shared_mem_alloc_block_with_shared_data(64, 0));
        }
    }
    EXPECT_EQ(pool.idle_heads(), Pool::kMaxIdle);
    EXPECT_EQ(pool.idle_buffers(), Pool::kMaxIdle);
}

TEST(MemBlockPool, ChainsOutliveThePool) {
    std::shared_ptr<shared_mem_block_with_shared_data> head;
    {
        // The pool is destroyed while the chain is still in use. The chain mixes poolable sizes,
        // 1000 and 10, with 2000, which is too large to pool, so both ways of releasing a buffer
        // run without a pool.
        Pool pool;
        head = pool.shared_mem_alloc_block_with_shared_data(1000, 7);
        head->next = pool.mem_alloc_block_with_shared_data(2000, 7);
        head->next->next = pool.mem_alloc_block_with_shared_data(10, 7);
    }
    std::memset(head->next->data, 1, head->next->length);
    head.reset();  // ASan/LSan: everything freed, nothing touched after the pool went
}

TEST(MemBlockPool, DeepCloneSharesBuffersAndCopiesFields) {
    Pool pool;
    auto head = pool.shared_mem_alloc_block_with_shared_data(20, 7);
    head->ssrc = 1234;
    head->attached = std::make_shared<int>(9);
    head->callback = [](zor::medialib::MediaChainProcessor*) { return 1; };
    auto* second = pool.mem_alloc_block_with_shared_data(30, 5);
    second->sequence_number = 77;
    second->flags |= MEMBLK_FLAG_MARKER;
    head->next = second;

    // The clone has block objects of its own but shares the data buffers, so a write through one
    // chain is visible in the other.
    auto clone = pool.deep_clone(*head);
    ASSERT_NE(clone, head);
    EXPECT_EQ(clone->data, head->data);
    EXPECT_EQ(clone->length, 20u);
    EXPECT_EQ(clone->ssrc, 1234u);
    EXPECT_EQ(clone->attached, head->attached);
    ASSERT_TRUE(clone->callback);
    // Null is fine as the argument because the lambda ignores it.
    EXPECT_EQ(clone->callback(nullptr), 1);
    ASSERT_NE(clone->next, nullptr);
    EXPECT_NE(clone->next, head->next);
    EXPECT_EQ(clone->next->data, second->data);
    EXPECT_EQ(clone->next->type, 5);
    EXPECT_EQ(clone->next->sequence_number, 77);
    EXPECT_EQ(clone->next->flags, MEMBLK_FLAG_SHARED_DATA | MEMBLK_FLAG_MARKER);
    EXPECT_EQ(clone->next->next, nullptr);

    // The pointer is saved first because second belongs to head and is gone after the reset.
    std::uint8_t* secondData = second->data;
    head.reset();
    secondData[29] = 3;  // still held by the clone
    EXPECT_EQ(pool.idle_buffers(), 0u);
    clone.reset();
    // The 20-byte and 30-byte buffers return to the store only now, when the last chain using them
    // is released.
    EXPECT_EQ(pool.idle_buffers(), 2u);
}

TEST(MemBlockPool, ReturnsFromOtherThreads) {
    Pool pool;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::shared_ptr<shared_mem_block_with_shared_data>> out;
        for (int i = 0; i < 100; ++i) {
            auto head = pool.shared_mem_alloc_block_with_shared_data(100, 0);
            head->next = pool.mem_alloc_block_with_shared_data(100, 0);
            out.push_back(std::move(head));
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Each thread gets copies of 25 references while out still holds the same heads.
            // Depending on timing, the last reference is dropped by the thread or by out.clear(),
            // so returns to the pool overlap.
            std::vector<std::shared_ptr<shared_mem_block_with_shared_data>> part(
                out.begin() + t * 25, out.begin() + (t + 1) * 25);
            threads.emplace_back([part = std::move(part)]() mutable { part.clear(); });
        }
        out.clear();
        for (auto& t : threads) {
            t.join();
        }
        // The counts are the same after each round because the next round takes its blocks from
        // the stores. 100 heads and 100 chained blocks with a buffer each make 200 buffers, which
        // just fits the limit.
        EXPECT_EQ(pool.idle_heads(), 100u);
        EXPECT_EQ(pool.idle_blocks(), 100u);
        EXPECT_EQ(pool.idle_buffers(), 200u);
    }
}

}  // namespace
