/*
 * Owns one 8-bit image plane and keeps its pixels, size and stride in step. allocate sets them
 * together, free clears them together, and fill and the two copies refuse to run without pixels.
 */
#include "zor/medialib/image_plane.h"

#include "zor/platform/AlignedMemory.h"
#include "zor/platform/SignalPrimitives.h"

#include <limits>

namespace zor::medialib {

void ippi_deleter::operator()(std::uint8_t* p) const {
    zor::platform::AlignedFree(p);
}

void ipps_deleter::operator()(std::uint8_t* p) const {
    zor::platform::AlignedFree(p);
}

bool image_plane_t::allocate(std::uint32_t planeWidth, std::uint32_t planeHeight) {
    constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    if (planeWidth == 0 || planeHeight == 0 || planeWidth > kMax || planeHeight > kMax) {
        return false;
    }
    int pitch = 0;
    image_buffer_ptr p(zor::platform::PitchedMalloc(static_cast<int>(planeWidth),
                                                    static_cast<int>(planeHeight), pitch));
    if (!p) {
        return false;
    }
    // Replaced only once the new buffer exists, so a failed call leaves the old plane and its size
    // as they were.
    pixels = std::move(p);
    width = planeWidth;
    height = planeHeight;
    stride = pitch;
    return true;
}

// The range test comes before the empty test, so an empty rectangle outside the plane still fails.
// At width 640, x = 10 with w = 0xFFFFFFFF would sum to 9 in 32 bits and pass; in 64 bits it is
// refused.
bool image_plane_t::fill(std::uint8_t value, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                         std::uint32_t h) {
    // 64-bit sums: a huge w or h must not wrap into range.
    if (!pixels || std::uint64_t{x} + w > width || std::uint64_t{y} + h > height) {
        return false;
    }
    if (w == 0 || h == 0) {
        return true;
    }
    return zor::platform::array_iSet_8u_C1R(
               value, pixels.get() + static_cast<std::ptrdiff_t>(y) * stride + x, stride,
               {static_cast<int>(w), static_cast<int>(h)}) == 0;
}

// The caller must supply height rows of at least width bytes at sourceStride; nothing here can
// check that.
bool image_plane_t::copy_from(const std::uint8_t* source, std::int32_t sourceStride) {
    if (!pixels) {
        return false;
    }
    return zor::platform::CopyRows(source, sourceStride, pixels.get(), stride,
                                   static_cast<int>(width), static_cast<int>(height)) == 0;
}

bool image_plane_t::copy_to(std::uint8_t* destination, std::int32_t destinationStride) const {
    if (!pixels) {
        return false;
    }
    return zor::platform::CopyRows(pixels.get(), stride, destination, destinationStride,
                                   static_cast<int>(width), static_cast<int>(height)) == 0;
}

void image_plane_t::free() {
    pixels.reset();
    width = 0;
    height = 0;
    stride = 0;
}

}  // namespace zor::medialib
