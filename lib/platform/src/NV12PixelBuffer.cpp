/*
 * Holds an NV12 image in two separately allocated planes: full-size luma, and interleaved chroma
 * at half size in both directions. Plane addresses are handed out only while at least one lock is
 * held; the locks count users and do not block.
 */
#include "zor/platform/NV12PixelBuffer.h"

#include "zor/platform/AlignedMemory.h"

#include <new>

namespace zor::platform {

std::shared_ptr<NV12PixelBuffer> NV12PixelBuffer::Create(int width, int height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    std::shared_ptr<NV12PixelBuffer> buffer(new (std::nothrow) NV12PixelBuffer());
    if (!buffer) {
        return nullptr;
    }
    // Odd sizes round up so the last column and row still have chroma: 5x3 gives 3x2 pairs, with 6
    // bytes per chroma row.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    buffer->m_planes[0] = PitchedMalloc(width, height, buffer->m_strides[0]);
    buffer->m_planes[1] = PitchedMalloc(2 * chromaWidth, chromaHeight, buffer->m_strides[1]);
    // Returning here destroys the buffer, and its destructor releases the plane that did succeed.
    if (buffer->m_planes[0] == nullptr || buffer->m_planes[1] == nullptr) {
        return nullptr;
    }
    buffer->m_width = width;
    buffer->m_height = height;
    return buffer;
}

NV12PixelBuffer::~NV12PixelBuffer() {
    AlignedFree(m_planes[0]);
    AlignedFree(m_planes[1]);
}

// m_locks counts all locks and m_readOnlyLocks those among them taken read-only; the difference is
// the number of writable ones. Unlock must therefore get the same flags as its Lock.
int NV12PixelBuffer::Lock(LockFlags flags) const {
    m_locks.fetch_add(1);
    if (flags == kLockReadOnly) {
        m_readOnlyLocks.fetch_add(1);
    }
    return 0;
}

int NV12PixelBuffer::Unlock(LockFlags flags) const {
    if (m_locks.load() <= 0) {
        return -1;
    }
    if (flags == kLockReadOnly) {
        if (m_readOnlyLocks.load() <= 0) {
            return -1;
        }
        // Both counters drop for a read-only lock. With two read-only locks held, a plain Unlock
        // sees 2 <= 2 and fails.
        m_readOnlyLocks.fetch_sub(1);
    } else if (m_locks.load() <= m_readOnlyLocks.load()) {
        return -1;  // only read-only locks are held
    }
    m_locks.fetch_sub(1);
    return 0;
}

// Counted in pixels, so for plane 1 each unit is a chroma pair of two bytes.
std::size_t NV12PixelBuffer::GetWidthOfPlane(std::size_t plane) const {
    if (plane == 0) {
        return static_cast<std::size_t>(m_width);
    }
    return plane == 1 ? static_cast<std::size_t>((m_width + 1) / 2) : 0;
}

std::size_t NV12PixelBuffer::GetHeightOfPlane(std::size_t plane) const {
    if (plane == 0) {
        return static_cast<std::size_t>(m_height);
    }
    return plane == 1 ? static_cast<std::size_t>((m_height + 1) / 2) : 0;
}

std::size_t NV12PixelBuffer::GetBytesPerRowOfPlane(std::size_t plane) const {
    return plane < 2 ? static_cast<std::size_t>(m_strides[plane]) : 0;
}

std::uint8_t* NV12PixelBuffer::GetBaseAddressOfPlane(std::size_t plane) const {
    if (plane >= 2 || m_locks.load() <= 0) {
        return nullptr;
    }
    return m_planes[plane];
}

}  // namespace zor::platform
