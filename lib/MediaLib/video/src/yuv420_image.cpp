/*
 * Keeps a 4:2:0 picture in separate luma and chroma planes and passes each operation on to y, u
 * and v. Copies and conversions take the size and strides from the planes, so allocate has to
 * succeed first. compose lends the planes to a YUV420Block without copying pixels, so the block is
 * usable just as long as the planes stay allocated.
 */
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"

#include "zor/log/Category.h"
#include "zor/platform/ColorConversion.h"

#include <utility>

namespace zor::medialib {

// Builds the planes in a temporary and swaps them in at the end, so a failure leaves the current
// picture untouched. Chroma sides round down: 641x481 gives 320x240.
bool yuv420_image_t::allocate(std::uint32_t imageWidth, std::uint32_t imageHeight) {
    yuv420_image_t fresh;
    if (!fresh.y.allocate(imageWidth, imageHeight) ||
        !fresh.u.allocate(imageWidth >> 1, imageHeight >> 1) ||
        !fresh.v.allocate(imageWidth >> 1, imageHeight >> 1)) {
        return false;
    }
    swap(fresh);
    return true;
}

bool yuv420_image_t::fill(const std::uint8_t colour[3], std::uint32_t x, std::uint32_t yPos,
                          std::uint32_t w, std::uint32_t h) {
    // The planes are filled in turn and the first failure ends the chain, so false can mean that
    // luma has already changed. Halving rounds down: x 161 with w 5 becomes chroma x 80 with w 2.
    return y.fill(colour[0], x, yPos, w, h) && u.fill(colour[1], x / 2, yPos / 2, w / 2, h / 2) &&
           v.fill(colour[2], x / 2, yPos / 2, w / 2, h / 2);
}

bool yuv420_image_t::copy_from(const std::uint8_t* srcY, const std::uint8_t* srcU,
                               const std::uint8_t* srcV, std::int32_t yStride, std::int32_t uStride,
                               std::int32_t vStride) {
    return y.copy_from(srcY, yStride) && u.copy_from(srcU, uStride) && v.copy_from(srcV, vStride);
}

bool yuv420_image_t::copy_to(std::uint8_t* dstY, std::uint8_t* dstU, std::uint8_t* dstV,
                             std::int32_t yStride, std::int32_t uStride,
                             std::int32_t vStride) const {
    return y.copy_to(dstY, yStride) && u.copy_to(dstU, uStride) && v.copy_to(dstV, vStride);
}

bool yuv420_image_t::copy_from_nv12(const std::uint8_t* srcY, const std::uint8_t* srcUV,
                                    std::int32_t yStride, std::int32_t uvStride) {
    // No source size is passed in: the source has to cover y.width by y.height pixels.
    const int status = zor::platform::NV12ToI420_8u(
        srcY, yStride, srcUV, uvStride, y.data(), y.stride, u.data(), u.stride, v.data(), v.stride,
        {static_cast<int>(y.width), static_cast<int>(y.height)});
    if (status != 0) {
        zor::log::Category::GetInstance("medialib")
            .Error("%s: %s failed, status %d", "NV12ToI420", "NV12ToI420_8u", status);
        return false;
    }
    return true;
}

bool yuv420_image_t::copy_from_yuy2(const std::uint8_t* yuy2, std::int32_t stride) {
    const int status = zor::platform::YUY2ToI420_8u(
        yuy2, stride, y.data(), y.stride, u.data(), u.stride, v.data(), v.stride,
        {static_cast<int>(y.width), static_cast<int>(y.height)});
    if (status != 0) {
        zor::log::Category::GetInstance("medialib")
            .Error("%s: %s failed, status %d", "YUY2ToI420", "YUY2ToI420_8u", status);
        return false;
    }
    return true;
}

// Writes pointers, pitches and size; the block's time and flags stay as they were.
void yuv420_image_t::compose(YUV420Block& block) const {
    block.y = y.data();
    block.u = u.data();
    block.v = v.data();
    block.y_pitch = static_cast<std::uint32_t>(y.stride);
    block.u_pitch = static_cast<std::uint32_t>(u.stride);
    block.v_pitch = static_cast<std::uint32_t>(v.stride);
    block.width = y.width;
    block.height = y.height;
}

void yuv420_image_t::free() {
    y.free();
    u.free();
    v.free();
}

void yuv420_image_t::swap(yuv420_image_t& other) noexcept {
    std::swap(y, other.y);
    std::swap(u, other.u);
    std::swap(v, other.v);
}

}  // namespace zor::medialib
