/*
 * Checks the copying of pictures between planar I420 blocks and NV12 buffers, where Cb and Cr
 * share one interleaved plane. A generated picture is copied into a buffer, and its samples are
 * read back under a read-only lock and compared with the formula that made them. One test then
 * copies the buffer back into a block to check the round trip. The refusal cases look for an error
 * log or a false result, some also for a destination left untouched.
 */
#include "zor/medialib/PixelBufferUtil.h"

#include "LogCapture.h"
#include "zor/medialib/VideoCodec.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zor::medialib {
namespace {

using zor::platform::NV12PixelBuffer;

// An I420 picture with a distinct byte in every sample.
struct Pattern {
    yuv420_image_t image;
    YUV420Block block;
    // U counts up from 100 and V down from 200, so swapped chroma shows. At 64x36, U stays within
    // 100..148 and V within 152..200, and the two never overlap.
    Pattern(std::uint32_t w, std::uint32_t h) {
        EXPECT_TRUE(image.allocate(w, h));
        for (std::uint32_t r = 0; r < h; ++r) {
            for (std::uint32_t c = 0; c < w; ++c) {
                image.y.data()[r * image.y.stride + c] = static_cast<std::uint8_t>(r * 3 + c);
            }
        }
        for (std::uint32_t r = 0; r < h / 2; ++r) {
            for (std::uint32_t c = 0; c < w / 2; ++c) {
                image.u.data()[r * image.u.stride + c] = static_cast<std::uint8_t>(100 + r + c);
                image.v.data()[r * image.v.stride + c] = static_cast<std::uint8_t>(200 - r - c);
            }
        }
        image.compose(block);
    }
};

// Holds a read-only lock for its own lifetime. A temporary such as Locked(*buffer).at(0, 0, 1)
// unlocks at the end of the full expression. The buffer is held by reference and must outlive it.
struct Locked {
    const NV12PixelBuffer& b;
    explicit Locked(const NV12PixelBuffer& buffer) : b(buffer) {
        b.Lock(NV12PixelBuffer::kLockReadOnly);
    }
    ~Locked() { b.Unlock(NV12PixelBuffer::kLockReadOnly); }
    // The column counts bytes, not pixels. In plane 1 the Cb of chroma column c is therefore at 2
    // * c and its Cr at 2 * c + 1.
    std::uint8_t at(std::size_t plane, std::size_t row, std::size_t col) const {
        return b.GetBaseAddressOfPlane(plane)[row * b.GetBytesPerRowOfPlane(plane) + col];
    }
};

TEST(NV12PixelBuffer, PlanesAreOnlyReachableWhileLocked) {
    auto buffer = NV12PixelBuffer::Create(33, 17);
    ASSERT_TRUE(buffer);
    // Odd sizes round up for chroma: (33 + 1) / 2 = 17 and (17 + 1) / 2 = 9, so the last luma
    // column and row still have chroma.
    EXPECT_EQ(buffer->GetWidthOfPlane(1), 17u);
    EXPECT_EQ(buffer->GetHeightOfPlane(1), 9u);
    EXPECT_EQ(buffer->GetBytesPerRowOfPlane(0) % 64, 0u);
    EXPECT_EQ(buffer->GetBaseAddressOfPlane(0), nullptr);
    ASSERT_EQ(buffer->Lock(NV12PixelBuffer::kLockReadOnly), 0);
    EXPECT_NE(buffer->GetBaseAddressOfPlane(1), nullptr);
    EXPECT_EQ(buffer->GetBaseAddressOfPlane(2), nullptr);
    EXPECT_NE(buffer->Unlock(NV12PixelBuffer::kLockReadWrite), 0);  // not how it was locked
    // Succeeds only because the mismatched unlock above left the lock in place. The next unlock
    // then finds nothing to release and must report an error.
    EXPECT_EQ(buffer->Unlock(NV12PixelBuffer::kLockReadOnly), 0);
    EXPECT_NE(buffer->Unlock(NV12PixelBuffer::kLockReadOnly), 0);
    EXPECT_FALSE(buffer->IsLocked());
    EXPECT_FALSE(NV12PixelBuffer::Create(0, 10));
}

TEST(PixelBufferUtil, BlockIntoBufferInterleavesCbFirst) {
    Pattern p(64, 36);
    auto buffer = NV12PixelBuffer::Create(64, 36);
    fillPixelBufferFromYUV420Block(buffer, &p.block);
    EXPECT_FALSE(buffer->IsLocked());
    Locked l(*buffer);
    EXPECT_EQ(l.at(0, 5, 7), 5 * 3 + 7);
    EXPECT_EQ(l.at(1, 3, 2 * 4), 100 + 3 + 4);
    EXPECT_EQ(l.at(1, 3, 2 * 4 + 1), 200 - 3 - 4);
    // The size counts whole rows with their padding: 36 luma rows and 18 chroma rows, each times
    // its plane's stride.
    EXPECT_EQ(bufferSizeSuitsForPixelBuffer(buffer),
              36 * buffer->GetBytesPerRowOfPlane(0) + 18 * buffer->GetBytesPerRowOfPlane(1));
    EXPECT_EQ(bufferSizeSuitsForPixelBuffer(nullptr), 0u);
}

TEST(PixelBufferUtil, RefusesAnotherSizeOrUnequalChromaStrides) {
    zor::net::test::LogCapture log("medialib.PixelBufferUtilIOS", zor::log::Priority::Error);
    Pattern p(64, 36);
    auto buffer = NV12PixelBuffer::Create(64, 37);
    {
        Locked l(*buffer);
        // Marks the first luma row, so that a copy made in spite of the size mismatch would show:
        // the pattern would put 1 at column 1, not 0xEE.
        std::memset(buffer->GetBaseAddressOfPlane(0), 0xEE, buffer->GetBytesPerRowOfPlane(0));
    }
    fillPixelBufferFromYUV420Block(buffer, &p.block);  // one row off
    EXPECT_EQ(Locked(*buffer).at(0, 0, 1), 0xEE);
    EXPECT_EQ(log.Messages().size(), 1u);

    auto same = NV12PixelBuffer::Create(64, 36);
    p.block.u_pitch += 64;  // still inside the plane, but unequal
    // The sizes match here, which leaves the chroma strides, 128 against 64, as the sole reason to
    // refuse.
    fillPixelBufferFromYUV420Block(same, &p.block);
    EXPECT_EQ(log.Count("Wrong YUVBlock's vStride:64 and uStride:128. They should be equal."), 1u);
    EXPECT_FALSE(buffer->IsLocked());
}

TEST(PixelBufferUtil, UncompressedVideoTakesCbFromTheThirdPlane) {
    Pattern p(32, 16);
    uncompressed_video_t picture;
    picture.width = 32;
    picture.height = 16;
    picture.y = p.image.y.data();
    picture.v = p.image.v.data();  // second plane: Cr
    picture.u = p.image.u.data();  // third plane: Cb
    picture.y_stride = p.image.y.stride;
    picture.v_stride = p.image.v.stride;
    picture.u_stride = p.image.u.stride;
    auto buffer = NV12PixelBuffer::Create(32, 16);
    ASSERT_TRUE(fillPixelBufferFromUncompressedVideo(buffer, picture));
    {
        Locked l(*buffer);
        // Cb comes out first, 107 at byte 10, with Cr 193 at byte 11, although the source listed
        // Cr as its second plane.
        EXPECT_EQ(l.at(1, 2, 2 * 5), 100 + 2 + 5);
        EXPECT_EQ(l.at(1, 2, 2 * 5 + 1), 200 - 2 - 5);
        EXPECT_EQ(l.at(0, 15, 31), (15 * 3 + 31) & 0xFF);
    }
    EXPECT_FALSE(fillPixelBufferFromUncompressedVideo(nullptr, picture));
    picture.height = 15;
    EXPECT_FALSE(fillPixelBufferFromUncompressedVideo(buffer, picture));
    // The height is put back first, so that the next refusal can come only from the unequal chroma
    // strides.
    picture.height = 16;
    picture.u_stride += 64;
    EXPECT_FALSE(fillPixelBufferFromUncompressedVideo(buffer, picture));
}

TEST(PixelBufferUtil, BufferIntoBlockOfExactlyItsSize) {
    Pattern p(48, 20);
    auto buffer = NV12PixelBuffer::Create(48, 20);
    fillPixelBufferFromYUV420Block(buffer, &p.block);
    const std::size_t size = bufferSizeSuitsForPixelBuffer(buffer);

    // One byte too many is enough for a refusal: the length must equal the buffer's size, not
    // merely reach it.
    std::vector<std::uint8_t> longer(size + 1, 0x11);
    YUV420Block wrong;
    wrong.data = longer.data();
    wrong.length = static_cast<std::uint32_t>(longer.size());
    {
        zor::net::test::LogCapture log("medialib.PixelBufferUtilIOS", zor::log::Priority::Error);
        fillYUV420BlockFromPixelBuffer(&wrong, buffer);
        EXPECT_EQ(log.Count("Wrong YUVBlock's to fill it."), 1u);
    }
    // A refused block keeps its zero width and null plane pointer, and its memory is not written.
    EXPECT_EQ(wrong.width, 0u);
    EXPECT_EQ(wrong.y, nullptr);
    EXPECT_EQ(longer[0], 0x11);

    std::vector<std::uint8_t> exact(size);
    YUV420Block block;
    block.data = exact.data();
    block.length = static_cast<std::uint32_t>(size);
    fillYUV420BlockFromPixelBuffer(&block, buffer);
    EXPECT_FALSE(buffer->IsLocked());
    ASSERT_EQ(block.width, 48u);
    ASSERT_EQ(block.height, 20u);
    EXPECT_EQ(block.y, exact.data());
    // Splitting the interleaved plane halves its stride. Two planes of half pitch and 10 rows take
    // as many bytes as the one they came from, which is why the exact length fits.
    EXPECT_EQ(block.u_pitch, buffer->GetBytesPerRowOfPlane(1) / 2);
    EXPECT_EQ(block.v_pitch, block.u_pitch);
    for (std::uint32_t r = 0; r < 10; ++r) {
        for (std::uint32_t c = 0; c < 24; ++c) {
            ASSERT_EQ(block.u[r * block.u_pitch + c], 100 + r + c);
            ASSERT_EQ(block.v[r * block.v_pitch + c], 200 - r - c);
        }
    }
    EXPECT_EQ(block.y[7 * block.y_pitch + 9], 7 * 3 + 9);
}

}  // namespace
}  // namespace zor::medialib
