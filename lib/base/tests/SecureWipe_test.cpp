/*
 * Checks that SecureWipe zeroes exactly the bytes it is given in raw ranges, arrays and spans, and
 * the whole capacity of strings and vectors. Freed storage may not be read, so the container tests
 * use an allocator that copies each buffer into a global just before releasing it. Such a test
 * wipes the container, clears the global, lets the scope end and then examines the copy.
 */
#include "zor/base/SecureWipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::base {
namespace {

// Keeps a copy of every buffer handed back, so a test sees what the freed
// memory still held.
std::vector<unsigned char> g_lastFreed;

template <class T>
struct InspectingAllocator {
    using value_type = T;
    InspectingAllocator() = default;
    template <class U>
    InspectingAllocator(const InspectingAllocator<U>&) {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    // The copy must be taken before the release, as p may not be read afterwards. assign()
    // replaces the earlier copy, so only the latest freed buffer can be examined.
    void deallocate(T* p, std::size_t n) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(p);
        g_lastFreed.assign(bytes, bytes + n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    // The allocator has no state, so a buffer obtained through one instance may be released
    // through another.
    friend bool operator==(const InspectingAllocator&, const InspectingAllocator&) { return true; }
};

using InspectedString = std::basic_string<char, std::char_traits<char>, InspectingAllocator<char>>;
using InspectedBytes = std::vector<std::uint8_t, InspectingAllocator<std::uint8_t>>;

// Also true for an empty vector, so the tests check the size first.
bool AllZero(const std::vector<unsigned char>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

bool Holds(const std::vector<unsigned char>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST(SecureWipeTest, ZeroesExactlyTheRangeGiven) {
    std::array<std::uint8_t, 32> buffer;
    buffer.fill(0xA5);
    SecureWipe(buffer.data() + 4, 16);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], (i >= 4 && i < 20) ? 0 : 0xA5) << "byte " << i;
    }
    SecureWipe(nullptr, 16);
    SecureWipe(buffer.data(), 0);
    EXPECT_EQ(buffer[0], 0xA5);
}

TEST(SecureWipeTest, ZeroesArraysAndSpans) {
    std::uint8_t key[16];
    std::fill(std::begin(key), std::end(key), 0x5A);
    SecureWipe(key);
    EXPECT_TRUE(std::all_of(std::begin(key), std::end(key), [](std::uint8_t b) { return b == 0; }));

    // The length must be counted in bytes: four elements are 16 bytes, and wiping only 4 would
    // leave words[1] to words[3] set.
    std::uint32_t words[4] = {~0u, ~0u, ~0u, ~0u};
    SecureWipe(words);
    EXPECT_TRUE(
        std::all_of(std::begin(words), std::end(words), [](std::uint32_t w) { return w == 0; }));

    std::array<std::byte, 8> salt;
    salt.fill(std::byte{0x33});
    SecureWipe(std::span<std::byte>(salt).first(5));
    EXPECT_EQ(salt[4], std::byte{0});
    EXPECT_EQ(salt[5], std::byte{0x33});
}

// A shorter assignment reuses the buffer and leaves the end of the old
// secret behind the new terminator; the wipe reaches it too.
TEST(SecureWipeTest, StringIsWipedUpToItsCapacity) {
    const std::string secret = "correct horse battery staple, the whole passphrase";
    {
        InspectedString text(secret.begin(), secret.end());
        text = "short";
    }
    // The control case without a wipe: "short" and its terminator overwrite 6 bytes, while this
    // phrase starts at offset 30 and survives.
    ASSERT_TRUE(Holds(g_lastFreed, "the whole passphrase")) << "the check sees freed memory";

    std::size_t capacity = 0;
    {
        InspectedString text(secret.begin(), secret.end());
        text = "short";
        capacity = text.capacity();
        SecureWipe(text);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(text.capacity(), capacity);
        g_lastFreed.clear();
    }
    // capacity() leaves out the terminator, which the allocation includes.
    EXPECT_EQ(g_lastFreed.size(), capacity + 1);
    EXPECT_TRUE(AllZero(g_lastFreed));

    std::string small = "pin 1234";  // held inside the object
    SecureWipe(small);
    EXPECT_TRUE(small.empty());
}

TEST(SecureWipeTest, VectorIsWipedUpToItsCapacity) {
    std::size_t capacity = 0;
    {
        InspectedBytes bytes(40, 0xEE);
        // Shrinking keeps the buffer, so 37 old 0xEE bytes remain past the new end.
        bytes.resize(3);
        capacity = bytes.capacity();
        SecureWipe(bytes);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(bytes.capacity(), capacity);
        g_lastFreed.clear();
    }
    EXPECT_EQ(g_lastFreed.size(), capacity);
    EXPECT_TRUE(AllZero(g_lastFreed));
}

}  // namespace
}  // namespace zor::base
