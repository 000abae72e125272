#include "zor/medialib/PixelBufferUtil.h"

#include "zor/log/Category.h"
#include "zor/medialib/VideoCodec.h"
#include "zor/medialib/mem_block.h"

#include <cstring>

namespace zor::medialib {
namespace {

using zor::platform::NV12PixelBuffer;

zor::log::Category& Log() {
    return zor::log::Category::GetInstance("medialib.PixelBufferUtilIOS");
}

// Unlocks with the flags it was locked with, on every way out.
class ScopedLock {
public:
    ScopedLock(const NV12PixelBuffer& buffer, NV12PixelBuffer::LockFlags flags)
        : m_buffer(buffer), m_flags(flags), m_locked(buffer.Lock(flags) == 0) {}
    ~ScopedLock() {
        if (m_locked) {
            m_buffer.Unlock(m_flags);
        }
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    bool locked() const { return m_locked; }

private:
    const NV12PixelBuffer& m_buffer;
    NV12PixelBuffer::LockFlags m_flags;
    bool m_locked;
};

// I420 planes (u: Cb, v: Cr) into a locked buffer of the same size. The
// buffer's plane geometry bounds every write.
void CopyPlanarIntoBuffer(const NV12PixelBuffer& buffer, std::uint32_t width, std::uint32_t height,
                          const std::uint8_t* y, std::int64_t yStride, const std::uint8_t* u,
                          std::int64_t uStride, const std::uint8_t* v, std::int64_t vStride) {
    std::uint8_t* luma = buffer.GetBaseAddressOfPlane(0);
    std::uint8_t* chroma = buffer.GetBaseAddressOfPlane(1);
    const std::size_t lumaRow = buffer.GetBytesPerRowOfPlane(0);
    const std::size_t chromaRow = buffer.GetBytesPerRowOfPlane(1);
    if (luma == nullptr || chroma == nullptr || lumaRow < width) {
        return;
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(luma + row * lumaRow, y + static_cast<std::ptrdiff_t>(row) * yStride, width);
    }
    if (height <= 1 || width <= 1) {
        return;
    }
    const std::uint32_t pairs = width / 2;
    const std::uint32_t rows = height / 2;
    if (chromaRow < 2 * pairs || buffer.GetHeightOfPlane(1) < rows) {
        return;
    }
    for (std::uint32_t row = 0; row < rows; ++row) {
        std::uint8_t* out = chroma + row * chromaRow;
        const std::uint8_t* cb = u + static_cast<std::ptrdiff_t>(row) * uStride;
        const std::uint8_t* cr = v + static_cast<std::ptrdiff_t>(row) * vStride;
        for (std::uint32_t j = 0; j < pairs; ++j) {
            out[2 * j] = cb[j];
            out[2 * j + 1] = cr[j];
        }
    }
}

bool SizeMatches(const NV12PixelBuffer& buffer, std::uint32_t width, std::uint32_t height) {
    if (static_cast<std::uint32_t>(buffer.Width()) == width &&
        static_cast<std::uint32_t>(buffer.Height()) == height) {
        return true;
    }
    Log().Error("Pixel buffer is %dx%d but the picture is %ux%u", buffer.Width(), buffer.Height(),
                width, height);
    return false;
}

}  // namespace

std::size_t bufferSizeSuitsForPixelBuffer(const zor::platform::NV12PixelBufferRef& pixelBuffer) {
    if (!pixelBuffer) {
        return 0;
    }
    ScopedLock lock(*pixelBuffer, NV12PixelBuffer::kLockReadOnly);
    return pixelBuffer->GetHeightOfPlane(0) * pixelBuffer->GetBytesPerRowOfPlane(0) +
           pixelBuffer->GetHeightOfPlane(1) * pixelBuffer->GetBytesPerRowOfPlane(1);
}

void fillPixelBufferFromYUV420Block(const zor::platform::NV12PixelBufferRef& pixelBuffer,
                                    const YUV420Block* block) {
    if (!pixelBuffer || block == nullptr) {
        return;
    }
    if (block->u_pitch != block->v_pitch) {
        Log().Error("Wrong YUVBlock's vStride:%d and uStride:%d. They should be equal.",
                    static_cast<int>(block->v_pitch), static_cast<int>(block->u_pitch));
        return;
    }
    ScopedLock lock(*pixelBuffer, NV12PixelBuffer::kLockReadWrite);
    if (!SizeMatches(*pixelBuffer, block->width, block->height)) {
        return;
    }
    CopyPlanarIntoBuffer(*pixelBuffer, block->width, block->height, block->y, block->y_pitch,
                         block->u, block->u_pitch, block->v, block->v_pitch);
}

void fillYUV420BlockFromPixelBuffer(YUV420Block* block,
                                    const zor::platform::NV12PixelBufferRef& pixelBuffer) {
    if (block == nullptr || !pixelBuffer) {
        return;
    }
    const std::size_t needed = bufferSizeSuitsForPixelBuffer(pixelBuffer);
    ScopedLock lock(*pixelBuffer, NV12PixelBuffer::kLockReadOnly);
    if (block->data == nullptr || block->length != needed) {
        Log().Error("Wrong YUVBlock's to fill it.");
        return;
    }
    const NV12PixelBuffer& buffer = *pixelBuffer;
    const std::uint8_t* luma = buffer.GetBaseAddressOfPlane(0);
    const std::uint8_t* chroma = buffer.GetBaseAddressOfPlane(1);
    if (luma == nullptr || chroma == nullptr) {
        return;
    }
    const std::size_t lumaRow = buffer.GetBytesPerRowOfPlane(0);
    const std::size_t lumaRows = buffer.GetHeightOfPlane(0);
    const std::size_t chromaRow = buffer.GetBytesPerRowOfPlane(1);
    const std::size_t chromaRows = buffer.GetHeightOfPlane(1);
    const std::size_t pairs = buffer.GetWidthOfPlane(1);
    const std::size_t chromaStride = chromaRow / 2;

    block->width = static_cast<std::uint32_t>(buffer.GetWidthOfPlane(0));
    block->height = static_cast<std::uint32_t>(lumaRows);
    block->y_pitch = static_cast<std::uint32_t>(lumaRow);
    block->u_pitch = static_cast<std::uint32_t>(chromaStride);
    block->v_pitch = static_cast<std::uint32_t>(chromaStride);
    block->y = block->data;
    block->v = block->y + lumaRows * lumaRow;
    block->u = block->v + chromaRows * chromaStride;

    for (std::size_t row = 0; row < lumaRows; ++row) {
        std::memcpy(block->y + row * lumaRow, luma + row * lumaRow, block->width);
    }
    for (std::size_t row = 0; row < chromaRows; ++row) {
        const std::uint8_t* in = chroma + row * chromaRow;
        std::uint8_t* cb = block->u + row * chromaStride;
        std::uint8_t* cr = block->v + row * chromaStride;
        for (std::size_t j = 0; j < pairs && 2 * j + 1 < chromaRow; ++j) {
            cb[j] = in[2 * j];
            cr[j] = in[2 * j + 1];
        }
    }
}

bool fillPixelBufferFromUncompressedVideo(const zor::platform::NV12PixelBufferRef& pixelBuffer,
                                          const uncompressed_video_t& picture) {
    if (!pixelBuffer) {
        return false;
    }
    if (picture.v_stride != picture.u_stride) {
        Log().Error("Wrong YUVBlock's vStride:%d and uStride:%d. They should be equal.",
                    static_cast<int>(picture.v_stride), static_cast<int>(picture.u_stride));
        return false;
    }
    ScopedLock lock(*pixelBuffer, NV12PixelBuffer::kLockReadWrite);
    if (!SizeMatches(*pixelBuffer, picture.width, picture.height)) {
        return false;
    }
    CopyPlanarIntoBuffer(*pixelBuffer, picture.width, picture.height, picture.y, picture.y_stride,
                         picture.u, picture.u_stride, picture.v, picture.v_stride);
    return true;
}

}  // namespace zor::medialib
