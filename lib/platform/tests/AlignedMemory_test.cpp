/*
 * Checks the aligned allocators and the row copier at sizes around the alignment boundary, with
 * empty or overflowing sizes, and with differing row pitches. Writes to the first and last bytes
 * let a memory checker notice a short allocation, and filler bytes show whether a copy strays into
 * row padding.
 */
#include "zor/platform/AlignedMemory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace zor::platform {
namespace {

bool Aligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % kBufferAlignment == 0;
}

// 63, 64 and 65 sit just around a 64-byte boundary. A zero size must give null, and freeing null
// must be accepted.
TEST(AlignedMemory, BuffersAreAlignedAndWritable) {
    for (std::size_t size : {1u, 63u, 64u, 65u, 1500u, 4097u}) {
        std::uint8_t* p = AlignedMalloc(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_TRUE(Aligned(p)) << size;
        p[0] = 1;
        p[size - 1] = 2;  // ASan catches a short buffer
        AlignedFree(p);
    }
    EXPECT_EQ(AlignedMalloc(0), nullptr);
    AlignedFree(nullptr);
}

TEST(AlignedMemory, PitchedRowsStartAligned) {
    // The expected pitch is the width rounded up to a multiple of 64: 65 gives 128, and 321 gives
    // 384.
    struct {
        int width, height, pitch;
    } const cases[] = {{1, 1, 64}, {64, 2, 64}, {65, 3, 128}, {640, 480, 640}, {321, 1, 384}};
    for (const auto& c : cases) {
        int pitch = -1;
        std::uint8_t* p = PitchedMalloc(c.width, c.height, pitch);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(pitch, c.pitch) << c.width;
        for (int row = 0; row < c.height; ++row) {
            EXPECT_TRUE(Aligned(p + row * pitch));
            p[row * pitch + c.width - 1] = 7;
        }
        p[pitch * c.height - 1] = 1;  // the whole last row is ours
        AlignedFree(p);
    }
}

TEST(AlignedMemory, PitchedRefusesEmptyAndOverflowingSizes) {
    struct {
        int width, height;
    } const cases[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -5}, {INT_MAX, INT_MAX}};
    for (const auto& c : cases) {
        // Starts at a nonzero value, so the check for 0 proves that a refused call wrote to pitch.
        int pitch = 99;
        EXPECT_EQ(PitchedMalloc(c.width, c.height, pitch), nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(pitch, 0);
    }
}

TEST(AlignedMemory, CopyRowsHonoursBothPitches) {
    // The rows overlap differently in each buffer: row 1 starts at byte 8 in src and byte 6 in
    // dst. With width 5, byte 5 of each dst row is padding and must keep 0xEE; src only holds 0 to
    // 23, so the filler cannot be mistaken for copied data.
    const int width = 5, height = 3, srcPitch = 8, dstPitch = 6;
    std::vector<std::uint8_t> src(srcPitch * height);
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<std::uint8_t>(i);
    }
    std::vector<std::uint8_t> dst(dstPitch * height, 0xEE);
    ASSERT_EQ(CopyRows(src.data(), srcPitch, dst.data(), dstPitch, width, height), 0);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < dstPitch; ++col) {
            std::uint8_t expected = col < width ? src[row * srcPitch + col] : 0xEE;
            EXPECT_EQ(dst[row * dstPitch + col], expected) << row << "," << col;
        }
    }
}

TEST(AlignedMemory, CopyRowsRefusesBadArguments) {
    std::uint8_t a[16] = {}, b[16] = {};
    EXPECT_EQ(CopyRows(nullptr, 4, b, 4, 4, 1), -1);
    EXPECT_EQ(CopyRows(a, 4, nullptr, 4, 4, 1), -1);
    // Here and in the next check one pitch is shorter than the row width.
    EXPECT_EQ(CopyRows(a, 3, b, 4, 4, 1), -1);
    EXPECT_EQ(CopyRows(a, 4, b, 3, 4, 1), -1);
    EXPECT_EQ(CopyRows(a, 4, b, 4, -1, 1), -1);
    // Zero rows is a valid request with nothing to copy, unlike the negative width above.
    EXPECT_EQ(CopyRows(a, 4, b, 4, 4, 0), 0);
}

}  // namespace
}  // namespace zor::platform
