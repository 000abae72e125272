#pragma once

// A two-plane 4:2:0 picture buffer (NV12) shared between the raw-video
// filters and the platform H.264 encoder: plane 0 luma, plane 1 interleaved
// Cb, Cr byte pairs at half resolution, Cb first. Rows start on 64-byte
// boundaries. Plane addresses are only handed out while the buffer is
// locked, so every reader and writer goes through Lock/Unlock and reads the
// plane geometry from the buffer, not from its own idea of the picture.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zor::platform {

class NV12PixelBuffer {
public:
    enum LockFlags : std::uint32_t { kLockReadWrite = 0, kLockReadOnly = 1 };

    // A buffer of width x height (chroma (width + 1) / 2 pairs by
    // (height + 1) / 2 rows); null for a zero or negative size or when the
    // memory cannot be had.
    static std::shared_ptr<NV12PixelBuffer> Create(int width, int height);

    NV12PixelBuffer(const NV12PixelBuffer&) = delete;
    NV12PixelBuffer& operator=(const NV12PixelBuffer&) = delete;
    ~NV12PixelBuffer();

    // 0 on success. Locks nest; Unlock fails (-1) when not locked or with
    // flags other than those of the matching Lock's kind.
    int Lock(LockFlags flags) const;
    int Unlock(LockFlags flags) const;
    bool IsLocked() const { return m_locks.load() > 0; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::size_t PlaneCount() const { return 2; }
    // Plane geometry: width in samples (pairs for plane 1), rows, bytes from
    // one row to the next. 0 for a plane index other than 0 or 1.
    std::size_t GetWidthOfPlane(std::size_t plane) const;
    std::size_t GetHeightOfPlane(std::size_t plane) const;
    std::size_t GetBytesPerRowOfPlane(std::size_t plane) const;
    // The plane's first byte while locked; null when not locked or for an
    // unknown plane.
    std::uint8_t* GetBaseAddressOfPlane(std::size_t plane) const;

private:
    NV12PixelBuffer() = default;

    int m_width = 0;
    int m_height = 0;
    int m_strides[2] = {0, 0};
    std::uint8_t* m_planes[2] = {nullptr, nullptr};
    mutable std::atomic<int> m_locks{0};
    mutable std::atomic<int> m_readOnlyLocks{0};
};

// The handle callers pass around: the encoder may keep a buffer queued after
// the filter that filled it moved on, hence shared ownership.
using NV12PixelBufferRef = std::shared_ptr<NV12PixelBuffer>;

}  // namespace zor::platform
