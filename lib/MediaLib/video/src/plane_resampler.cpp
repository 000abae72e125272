#include "zor/medialib/image_plane.h"

#include "zor/log/Category.h"
#include "zor/platform/AlignedMemory.h"
#include "zor/platform/ImageResize.h"

#include <limits>

namespace zor::medialib {
namespace {

constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<int>::max());

zor::platform::IppiSize SizeOf(std::uint32_t w, std::uint32_t h) {
    if (w > kMaxSide || h > kMaxSide) {
        return {};
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

// Takes the given buffer, else keeps the held one, else makes an empty one,
// then grows it to `size`.
bool AdoptBuffer(std::shared_ptr<resampler_buffer_t>& held,
                 std::shared_ptr<resampler_buffer_t> given, int size) {
    if (given) {
        held = std::move(given);
    } else if (!held) {
        held = std::make_shared<resampler_buffer_t>();
    }
    return held->reallocate(size);
}

}  // namespace

bool resampler_buffer_t::reallocate(std::int32_t newSize) {
    if (buffer && size >= newSize) {
        return true;
    }
    buffer.reset();
    size = 0;
    if (newSize <= 0) {
        return false;
    }
    buffer.reset(zor::platform::AlignedMalloc(static_cast<std::size_t>(newSize)));
    if (!buffer) {
        return false;
    }
    size = newSize;
    return true;
}

bool plane_resampler_t::init(std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                             std::uint32_t destinationWidth, std::uint32_t destinationHeight,
                             std::int32_t mode, std::shared_ptr<resampler_buffer_t> workBuffer) {
    int needed = 0;
    if (zor::platform::ResizeGetBufferSize(SizeOf(sourceWidth, sourceHeight),
                                           SizeOf(destinationWidth, destinationHeight), mode,
                                           &needed) != 0) {
        return false;
    }
    if (!AdoptBuffer(buffer, std::move(workBuffer), needed)) {
        return false;
    }
    source_width = sourceWidth;
    source_height = sourceHeight;
    destination_width = destinationWidth;
    destination_height = destinationHeight;
    interpolation = mode;
    x_factor = static_cast<double>(destinationWidth) / sourceWidth;
    y_factor = static_cast<double>(destinationHeight) / sourceHeight;
    return true;
}

bool plane_resampler_t::resample(const std::uint8_t* source, std::int32_t sourceStride,
                                 std::uint8_t* destination, std::int32_t destinationStride) const {
    if (!buffer || !buffer->buffer) {
        return false;
    }
    return zor::platform::Resize_8u_C1R(source, sourceStride, SizeOf(source_width, source_height),
                                        destination, destinationStride,
                                        SizeOf(destination_width, destination_height),
                                        interpolation, buffer->buffer.get()) == 0;
}

void plane_resampler_t::free() {
    buffer.reset();
    source_width = source_height = destination_width = destination_height = 0;
    interpolation = 0;
    x_factor = y_factor = 0;
}

bool plane_supersampler_t::init(std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                                std::uint32_t destinationWidth, std::uint32_t destinationHeight,
                                std::shared_ptr<resampler_buffer_t> workBuffer) {
    if (destinationWidth >= sourceWidth || destinationHeight >= sourceHeight) {
        return false;
    }
    int needed = 0;
    if (zor::platform::SuperSampleGetBufferSize(SizeOf(sourceWidth, sourceHeight),
                                                SizeOf(destinationWidth, destinationHeight),
                                                &needed) != 0) {
        return false;
    }
    if (!AdoptBuffer(buffer, std::move(workBuffer), needed)) {
        return false;
    }
    source_width = sourceWidth;
    source_height = sourceHeight;
    destination_width = destinationWidth;
    destination_height = destinationHeight;
    return true;
}

bool plane_supersampler_t::supersample(const std::uint8_t* source, std::int32_t sourceStride,
                                       std::uint8_t* destination,
                                       std::int32_t destinationStride) const {
    if (!buffer || !buffer->buffer) {
        return false;
    }
    return zor::platform::SuperSample_8u_C1R(
               source, sourceStride, SizeOf(source_width, source_height), destination,
               destinationStride, SizeOf(destination_width, destination_height),
               buffer->buffer.get()) == 0;
}

void plane_supersampler_t::free() {
    buffer.reset();
    source_width = source_height = destination_width = destination_height = 0;
}

bool resize_plane(const std::uint8_t* source, std::int32_t sourceStride, std::uint32_t sourceWidth,
                  std::uint32_t sourceHeight, std::uint8_t* destination,
                  std::int32_t destinationStride, std::uint32_t destinationWidth,
                  std::uint32_t destinationHeight, bool highQuality) {
    auto& log = zor::log::Category::GetInstance("medialib");
    const int mode = highQuality ? zor::platform::kInterLanczos : zor::platform::kInterLinear;
    const auto from = SizeOf(sourceWidth, sourceHeight);
    const auto to = SizeOf(destinationWidth, destinationHeight);
    int needed = 0;
    if (const int status = zor::platform::ResizeGetBufferSize(from, to, mode, &needed);
        status != 0) {
        log.Error("%s: %s failed, status %d", "resize_plane", "ResizeGetBufferSize", status);
        return false;
    }
    work_buffer_ptr work(zor::platform::AlignedMalloc(static_cast<std::size_t>(needed)));
    if (!work) {
        log.Error("%s: failed to allocate %u bytes", "resize_plane", static_cast<unsigned>(needed));
        return false;
    }
    if (const int status = zor::platform::Resize_8u_C1R(source, sourceStride, from, destination,
                                                        destinationStride, to, mode, work.get());
        status != 0) {
        log.Error("%s: %s failed, status %d", "resize_plane", "Resize_8u_C1R", status);
        return false;
    }
    return true;
}

bool copy_plane(const std::uint8_t* source, std::int32_t sourceStride, std::uint32_t width,
                std::uint32_t height, std::uint8_t* destination, std::int32_t destinationStride,
                std::uint32_t x, std::uint32_t y) {
    if (width == 0 || height == 0) {
        return true;  // nothing to copy
    }
    const auto size = SizeOf(width, height);
    int status = zor::platform::kSignalSizeError;
    if (destination != nullptr && size.width == static_cast<int>(width)) {
        status = zor::platform::array_iCopy_8u_C1R(
            source, sourceStride,
            destination + static_cast<std::ptrdiff_t>(y) * destinationStride + x, destinationStride,
            size);
    }
    if (status != 0) {
        zor::log::Category::GetInstance("medialib")
            .Error("%s: %s failed, status %d", "copy_plane", "array_iCopy_8u_C1R", status);
        return false;
    }
    return true;
}

}  // namespace zor::medialib
