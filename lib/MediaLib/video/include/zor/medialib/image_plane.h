#pragma once

// Owned 8-bit image planes and I420 images, reusable plane resamplers with a
// shared work buffer, and one-shot plane resize and copy. Buffers come from
// the aligned allocator: 64-byte aligned, rows padded to a multiple of 64
// bytes. None of these objects locks; each belongs to one filter's thread.

#include <cstdint>
#include <memory>

class YUV420Block;

namespace zor::medialib {

// Frees image buffers (PitchedMalloc) held in a unique pointer.
struct ippi_deleter {
    void operator()(std::uint8_t* p) const;
};
// Frees one-dimensional work buffers (AlignedMalloc) held in a unique pointer.
struct ipps_deleter {
    void operator()(std::uint8_t* p) const;
};

using image_buffer_ptr = std::unique_ptr<std::uint8_t, ippi_deleter>;
using work_buffer_ptr = std::unique_ptr<std::uint8_t, ipps_deleter>;

// Interpolation modes of plane_resampler_t (values of the image kit).
enum : std::int32_t {
    kInterpolationLinear = 2,
    kInterpolationLanczos = 16,
    kInterpolationCubicSmoothEdge = static_cast<std::int32_t>(0x80000004u),
};

struct image_plane_t {
    image_plane_t() = default;
    image_plane_t(image_plane_t&&) noexcept = default;
    image_plane_t& operator=(image_plane_t&&) noexcept = default;

    // Replaces the buffer with a new one of width x height; false (plane
    // unchanged) for a zero size or when the memory cannot be had.
    bool allocate(std::uint32_t planeWidth, std::uint32_t planeHeight);
    // Sets the rectangle to `value`; false, nothing written, when it reaches
    // past the plane.
    bool fill(std::uint8_t value, std::uint32_t x, std::uint32_t y, std::uint32_t w,
              std::uint32_t h);
    // Copy width x height bytes in or out.
    bool copy_from(const std::uint8_t* source, std::int32_t sourceStride);
    bool copy_to(std::uint8_t* destination, std::int32_t destinationStride) const;
    void free();

    std::uint8_t* data() const { return pixels.get(); }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t stride = 0;
    image_buffer_ptr pixels;
};

// An owned I420 image: Y of W x H, U (Cb) and V (Cr) of (W >> 1) x (H >> 1).
struct yuv420_image_t {
    yuv420_image_t() = default;
    yuv420_image_t(yuv420_image_t&&) noexcept = default;
    yuv420_image_t& operator=(yuv420_image_t&&) noexcept = default;

    // All three planes or none: on failure the previous image stays.
    bool allocate(std::uint32_t imageWidth, std::uint32_t imageHeight);
    // Y rectangle with colour[0], then the halved rectangle of U and V with
    // colour[1] and colour[2]; stops with false at the first plane the
    // rectangle does not fit.
    bool fill(const std::uint8_t colour[3], std::uint32_t x, std::uint32_t y, std::uint32_t w,
              std::uint32_t h);
    bool copy_from(const std::uint8_t* srcY, const std::uint8_t* srcU, const std::uint8_t* srcV,
                   std::int32_t yStride, std::int32_t uStride, std::int32_t vStride);
    bool copy_to(std::uint8_t* dstY, std::uint8_t* dstU, std::uint8_t* dstV, std::int32_t yStride,
                 std::int32_t uStride, std::int32_t vStride) const;
    // NV12 (Y, then Cb Cr pairs) of the image's size into the image.
    bool copy_from_nv12(const std::uint8_t* srcY, const std::uint8_t* srcUV, std::int32_t yStride,
                        std::int32_t uvStride);
    // Packed Y0 Cb Y1 Cr of the image's size into the image.
    bool copy_from_yuy2(const std::uint8_t* yuy2, std::int32_t stride);
    // Points the block's planes, strides and size at the image (no copy); the
    // block must not outlive the image or its next allocate.
    void compose(YUV420Block& block) const;
    void free();
    void swap(yuv420_image_t& other) noexcept;

    std::uint32_t width() const { return y.width; }
    std::uint32_t height() const { return y.height; }
    bool empty() const { return !y.pixels; }

    image_plane_t y;
    image_plane_t u;
    image_plane_t v;
};

// Scratch memory of resamplers, shared by the luma and chroma resampler of
// one job (which run one after the other) and sized for the larger need.
struct resampler_buffer_t {
    // Keeps the buffer when it holds at least `newSize` bytes, else replaces
    // it by one of exactly `newSize`; on failure the size becomes 0.
    bool reallocate(std::int32_t newSize);

    work_buffer_ptr buffer;
    std::int32_t size = 0;
};

// A prepared resize of one plane between two fixed sizes.
struct plane_resampler_t {
    // Sizes the work buffer (the one given, else the one held, else a new
    // one) for this resize; false when the size query or allocation fails.
    bool init(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t destinationWidth,
              std::uint32_t destinationHeight, std::int32_t mode,
              std::shared_ptr<resampler_buffer_t> workBuffer = nullptr);
    // Whole source plane into the whole destination plane; allocates nothing.
    bool resample(const std::uint8_t* source, std::int32_t sourceStride, std::uint8_t* destination,
                  std::int32_t destinationStride) const;
    void free();

    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    std::uint32_t destination_width = 0;
    std::uint32_t destination_height = 0;
    std::int32_t interpolation = 0;
    double x_factor = 0;
    double y_factor = 0;
    std::shared_ptr<resampler_buffer_t> buffer;
};

// A prepared area-averaging reduction of one plane.
struct plane_supersampler_t {
    // False unless the destination is strictly smaller in both directions.
    bool init(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t destinationWidth,
              std::uint32_t destinationHeight,
              std::shared_ptr<resampler_buffer_t> workBuffer = nullptr);
    bool supersample(const std::uint8_t* source, std::int32_t sourceStride,
                     std::uint8_t* destination, std::int32_t destinationStride) const;
    void free();

    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    std::uint32_t destination_width = 0;
    std::uint32_t destination_height = 0;
    std::shared_ptr<resampler_buffer_t> buffer;
};

// One-shot resize (Lanczos when highQuality, else bilinear) with a work
// buffer of its own for the call; for occasional work only.
bool resize_plane(const std::uint8_t* source, std::int32_t sourceStride, std::uint32_t sourceWidth,
                  std::uint32_t sourceHeight, std::uint8_t* destination,
                  std::int32_t destinationStride, std::uint32_t destinationWidth,
                  std::uint32_t destinationHeight, bool highQuality);
// Copies a width x height plane to column x, row y of the destination.
bool copy_plane(const std::uint8_t* source, std::int32_t sourceStride, std::uint32_t width,
                std::uint32_t height, std::uint8_t* destination, std::int32_t destinationStride,
                std::uint32_t x, std::uint32_t y);

}  // namespace zor::medialib
