/*
 * Checks how ZBuffer obtains, shares and gives up its bytes. Storage comes from a length, from a
 * moved string or from a shared_ptr that the caller supplies, and holder() exposes the reference
 * count that decides how long the bytes live. Copies raise that count and see the same memory,
 * while moves transfer it and leave the source empty. A custom deleter shows the moment the last
 * reference goes.
 */
#include "zor/net/ZBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zor::net {
namespace {

TEST(ZBufferTest, LengthGetsAtLeastOneEthernetPayloadOfStorage) {
    const struct {
        std::size_t length;
        std::uint64_t capacity;
    } cases[] = {{0, 1500}, {10, 1500}, {1500, 1500}, {1501, 1501}, {4000, 4000}};
    for (const auto& c : cases) {
        ZBuffer buffer(c.length);
        EXPECT_EQ(buffer.size(), c.length);
        EXPECT_EQ(buffer.capacity(), c.capacity);
        ASSERT_NE(buffer.data(), nullptr);
        // Under AddressSanitizer a short allocation would fail here.
        std::memset(buffer.data(), 0xA5, buffer.capacity());
    }
}

TEST(ZBufferTest, MovedStringBecomesTheStorage) {
    // Twelve characters usually sit inside the string object itself, so the test compares contents
    // after the source is reused, not addresses.
    std::string text = "hello, world";
    ZBuffer buffer(std::move(text));
    text.assign(64, 'x');  // the caller may reuse its string
    ASSERT_EQ(buffer.size(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()),
              "hello, world");
}

TEST(ZBufferTest, LongMovedStringKeepsItsBytesWithoutCopying) {
    // Long enough to live on the heap, where moving a string keeps the address of its bytes.
    std::string text(100000, 'q');
    const char* bytes = text.data();
    ZBuffer buffer(std::move(text));
    EXPECT_EQ(reinterpret_cast<const char*>(buffer.data()), bytes);
    EXPECT_EQ(buffer.size(), 100000u);
}

TEST(ZBufferTest, CopiesShareTheBytesAndOutliveTheOriginal) {
    auto original = std::make_unique<ZBuffer>(std::string("abcdef"));
    ZBuffer copy = *original;
    ZBuffer assigned;
    assigned = copy;
    // One reference each for original, copy and assigned.
    EXPECT_EQ(original->holder().use_count(), 3);
    EXPECT_EQ(copy.data(), original->data());
    original->data()[0] = 'X';
    EXPECT_EQ(copy.data()[0], 'X');
    EXPECT_EQ(assigned.data()[0], 'X');
    original.reset();
    EXPECT_EQ(copy.holder().use_count(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.data()), copy.size()), "Xbcdef");
}

TEST(ZBufferTest, MoveHandsEverythingOver) {
    ZBuffer source(std::string("payload"));
    unsigned char* bytes = source.data();
    ZBuffer target(std::move(source));
    EXPECT_EQ(source.holder(), nullptr);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(target.data(), bytes);
    EXPECT_EQ(target.size(), 7u);
    EXPECT_EQ(target.holder().use_count(), 1);

    ZBuffer other(32);
    other = std::move(target);
    EXPECT_EQ(target.holder(), nullptr);
    EXPECT_EQ(other.data(), bytes);
    EXPECT_EQ(other.holder().use_count(), 1);
}

TEST(ZBufferTest, EmptyBufferHasNothing) {
    ZBuffer buffer;
    EXPECT_EQ(buffer.holder(), nullptr);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_TRUE(buffer.empty());
}

// Stands in for a receive pool: blocks come back when the last buffer goes.
struct Pool {
    std::vector<unsigned char*> returned;
    std::shared_ptr<unsigned char> Take(unsigned char* block) {
        // The deleter captures this, so the pool must outlive the buffers; it records the block
        // and frees nothing.
        return std::shared_ptr<unsigned char>(block,
                                              [this](unsigned char* b) { returned.push_back(b); });
    }
};

TEST(ZBufferTest, SharedStorageReturnsToItsOwnerWithTheLastBuffer) {
    Pool pool;
    unsigned char block[64] = {'a', 'b', 'c', 'd'};
    {
        // The view starts one byte into the block and covers 'b', 'c' and 'd', yet the deleter
        // must get block back, not block + 1.
        ZBuffer first(pool.Take(block), block + 1, 3);
        EXPECT_EQ(first.data(), block + 1);
        EXPECT_EQ(first.size(), 3u);
        ZBuffer second = first;
        { ZBuffer moved(std::move(first)); }
        // The move emptied first and moved is already gone, so second alone keeps the block out.
        EXPECT_TRUE(pool.returned.empty());
    }
    ASSERT_EQ(pool.returned.size(), 1u);
    EXPECT_EQ(pool.returned[0], block);
}

}  // namespace
}  // namespace zor::net
