#include "zor/medialib/shared_video_image.h"

#include "zor/log/Category.h"

#include <new>

namespace zor::medialib {
namespace {

zor::log::Category& Log() {
    return zor::log::Category::GetInstance("shared_video_image");
}

bool IsI420(const VideoMedia& media) {
    return media.color_kind == VideoMedia::COLOR_YUV && media.pixel_format == VideoMedia::YV12;
}

bool Inside(int x, int y, int w, int h, std::uint32_t width, std::uint32_t height) {
    return x >= 0 && y >= 0 && w > 0 && h > 0 &&
           static_cast<std::int64_t>(x) + w <= static_cast<std::int64_t>(width) &&
           static_cast<std::int64_t>(y) + h <= static_cast<std::int64_t>(height);
}

std::uint8_t* At(const image_plane_t& plane, int x, int y) {
    return plane.data() + static_cast<std::ptrdiff_t>(y) * plane.stride + x;
}

// Copies the w x h bytes whose mask byte is set.
void MaskedCopy(const std::uint8_t* source, std::int32_t sourceStride, std::uint8_t* destination,
                std::int32_t destinationStride, const std::uint8_t* mask, int w, int h) {
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* in = source + static_cast<std::ptrdiff_t>(row) * sourceStride;
        std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(row) * destinationStride;
        const std::uint8_t* m = mask + static_cast<std::ptrdiff_t>(row) * w;
        for (int col = 0; col < w; ++col) {
            if (m[col] != 0) {
                out[col] = in[col];
            }
        }
    }
}

// Within 4 pixels larger (or equal) in each direction: cropped, not scaled.
bool IsNear(std::uint32_t sourceWidth, std::uint32_t sourceHeight, int w, int h) {
    const auto uw = static_cast<std::uint32_t>(w);
    const auto uh = static_cast<std::uint32_t>(h);
    return uw <= sourceWidth && sourceWidth <= uw + 4 && uh <= sourceHeight &&
           sourceHeight <= uh + 4;
}

}  // namespace

const std::uint8_t shared_video_image::black_color[3] = {16, 128, 128};
const std::uint8_t shared_video_image::charcoal_grey_color[3] = {32, 128, 128};

yuv420_block_with_cache::~yuv420_block_with_cache() {
    // Unlink iteratively so that a long list does not recurse deeply.
    std::unique_ptr<yuv420_block_with_cache> next = std::move(cache);
    while (next) {
        next = std::move(next->cache);
    }
}

shared_video_image::shared_video_image(const VideoMedia& media) : m_media(media) {
    source_type = media.source_type;
    if (!m_image.allocate(media.width, media.height)) {
        return;
    }
    m_image.compose(*this);
    length = height * y_pitch + (height / 2) * (u_pitch + v_pitch);
}

shared_video_image::~shared_video_image() = default;

std::unique_ptr<shared_video_image> shared_video_image::create(const VideoMedia& media) {
    std::unique_ptr<shared_video_image> image(new (std::nothrow) shared_video_image(media));
    if (!image || image->length == 0) {
        return nullptr;
    }
    return image;
}

std::unique_ptr<shared_video_image> shared_video_image::create(unsigned width, unsigned height,
                                                               VideoMedia::SourceType source) {
    VideoMedia media(source);
    media.width = width;
    media.height = height;
    media.color_kind = VideoMedia::COLOR_YUV;
    media.pixel_format = VideoMedia::YV12;
    media.y_pitch = width;
    media.u_pitch = width / 2;
    media.v_pitch = width / 2;
    media.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(width) * height * 3 / 2);
    return create(media);
}

bool shared_video_image::copy_from(const YUV420Block& source) {
    if (source.width != width || source.height != height || length == 0) {
        return false;
    }
    return m_image.copy_from(
        source.y, source.u, source.v, static_cast<std::int32_t>(source.y_pitch),
        static_cast<std::int32_t>(source.u_pitch), static_cast<std::int32_t>(source.v_pitch));
}

bool shared_video_image::copy_to(const std::unique_ptr<shared_video_image>& destination) const {
    if (!destination) {
        Log().Error("%s() : empty destination", "copy_to");
        return false;
    }
    if (!IsI420(destination->m_media) || destination->width != width ||
        destination->height != height || length == 0 || destination->length == 0) {
        return false;
    }
    const yuv420_image_t& d = destination->m_image;
    return m_image.copy_to(d.y.data(), d.u.data(), d.v.data(), d.y.stride, d.u.stride, d.v.stride);
}

bool shared_video_image::copy_to(int x, int y, int w, int h,
                                 const std::unique_ptr<shared_video_image>& destination, int dx,
                                 int dy, const std::uint8_t* mask) const {
    if (!destination) {
        Log().Error("%s() : empty destination", "copy_to");
        return false;
    }
    const yuv420_image_t& d = destination->m_image;
    if (!Inside(x, y, w, h, width, height) ||
        !Inside(dx, dy, w, h, destination->width, destination->height) || length == 0 ||
        destination->length == 0) {
        return false;
    }
    const int cw = w >> 1;
    const int ch = h >> 1;
    if (mask != nullptr) {
        MaskedCopy(At(m_image.y, x, y), m_image.y.stride, At(d.y, dx, dy), d.y.stride, mask, w, h);
        const std::uint8_t* chromaMask = mask + static_cast<std::ptrdiff_t>(w) * h;
        MaskedCopy(At(m_image.u, x >> 1, y >> 1), m_image.u.stride, At(d.u, dx >> 1, dy >> 1),
                   d.u.stride, chromaMask, cw, ch);
        MaskedCopy(At(m_image.v, x >> 1, y >> 1), m_image.v.stride, At(d.v, dx >> 1, dy >> 1),
                   d.v.stride, chromaMask, cw, ch);
        return true;
    }
    const bool copied =
        copy_plane(At(m_image.y, x, y), m_image.y.stride, static_cast<std::uint32_t>(w),
                   static_cast<std::uint32_t>(h), d.y.data(), d.y.stride,
                   static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(dy)) &&
        copy_plane(At(m_image.u, x >> 1, y >> 1), m_image.u.stride, static_cast<std::uint32_t>(cw),
                   static_cast<std::uint32_t>(ch), d.u.data(), d.u.stride,
                   static_cast<std::uint32_t>(dx >> 1), static_cast<std::uint32_t>(dy >> 1)) &&
        copy_plane(At(m_image.v, x >> 1, y >> 1), m_image.v.stride, static_cast<std::uint32_t>(cw),
                   static_cast<std::uint32_t>(ch), d.v.data(), d.v.stride,
                   static_cast<std::uint32_t>(dx >> 1), static_cast<std::uint32_t>(dy >> 1));
    if (!copied) {
        zor::log::Category::GetInstance("SharedVideoImage")
            .Error("%s() : failed to copy pixels", "copy_to");
    }
    return copied;
}

bool shared_video_image::copy_to(const std::unique_ptr<shared_video_image>& destination, int dx,
                                 int dy, const std::uint8_t* mask) const {
    return copy_to(0, 0, static_cast<int>(width), static_cast<int>(height), destination, dx, dy,
                   mask);
}

bool shared_video_image::fill_back_color(int x, int y, int w, int h, const std::uint8_t colour[3]) {
    if (x < 0 || y < 0 || w < 0 || h < 0) {
        return false;
    }
    return m_image.fill(colour, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                        static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
}

bool shared_video_image::add_border(int x, int y, int w, int h, int thickness,
                                    const std::uint8_t colour[3]) {
    // Bands that would meet leave no inside: nothing is drawn (a 4-wide
    // rectangle takes no border of 2).
    const int t = thickness;
    if (t <= 0 || 2 * t >= w || 2 * t >= h) {
        return false;
    }
    const bool top = fill_back_color(x, y, w, t, colour);
    const bool bottom = fill_back_color(x, y + h - t, w, t, colour);
    const bool left = fill_back_color(x, y + t, t, h - 2 * t, colour);
    const bool right = fill_back_color(x + w - t, y + t, t, h - 2 * t, colour);
    return top && bottom && left && right;
}

bool shared_video_image::shrink_to(const YUV420Block& source, int x, int y, int w, int h,
                                   bool supersample, bool use_cache,
                                   std::shared_ptr<resampler_buffer_t> buffer) {
    const std::uint32_t S = source.width;
    const std::uint32_t T = source.height;
    if (S == 0 || T == 0 || length == 0 || !Inside(x, y, w, h, width, height)) {
        return false;
    }
    const auto uw = static_cast<std::uint32_t>(w);
    const auto uh = static_cast<std::uint32_t>(h);
    const auto cw = uw >> 1;
    const auto ch = uh >> 1;
    std::uint8_t* dstY = At(m_image.y, x, y);
    std::uint8_t* dstU = At(m_image.u, x >> 1, y >> 1);
    std::uint8_t* dstV = At(m_image.v, x >> 1, y >> 1);

    if (IsNear(S, T, w, h)) {
        return copy_plane(source.y, static_cast<std::int32_t>(source.y_pitch), uw, uh,
                          m_image.y.data(), m_image.y.stride, static_cast<std::uint32_t>(x),
                          static_cast<std::uint32_t>(y)) &&
               copy_plane(source.u, static_cast<std::int32_t>(source.u_pitch), cw, ch,
                          m_image.u.data(), m_image.u.stride, static_cast<std::uint32_t>(x >> 1),
                          static_cast<std::uint32_t>(y >> 1)) &&
               copy_plane(source.v, static_cast<std::int32_t>(source.v_pitch), cw, ch,
                          m_image.v.data(), m_image.v.stride, static_cast<std::uint32_t>(x >> 1),
                          static_cast<std::uint32_t>(y >> 1));
    }

    if (use_cache) {
        if (const auto* cached = dynamic_cast<const yuv420_block_with_cache*>(&source)) {
            // Held over the search, the scaling and the insertion, so that two
            // threads drawing one size add one copy, not two.
            std::lock_guard lock(cached->cache_lock);
            for (const yuv420_block_with_cache* copy = cached->cache.get(); copy != nullptr;
                 copy = copy->cache.get()) {
                if (IsNear(copy->width, copy->height, w, h)) {
                    return shrink_to(*copy, x, y, w, h, supersample, false, buffer);
                }
            }
            auto scaled = create(uw, uh, cached->source_type);
            if (scaled && scaled->shrink_to(source, 0, 0, w, h, supersample, false, buffer) &&
                shrink_to(*scaled, x, y, w, h, supersample, false, buffer)) {
                // The list belongs to the frame, not to its constness.
                auto& head = const_cast<yuv420_block_with_cache*>(cached)->cache;
                scaled->cache = std::move(head);
                head = std::move(scaled);
                return true;
            }
        }
    }

    const std::int32_t ys = static_cast<std::int32_t>(source.y_pitch);
    const std::int32_t us = static_cast<std::int32_t>(source.u_pitch);
    const std::int32_t vs = static_cast<std::int32_t>(source.v_pitch);
    if (supersample && uw < S && uh < T) {
        plane_supersampler_t luma;
        plane_supersampler_t chroma;
        return luma.init(S, T, uw, uh, buffer) && chroma.init(S >> 1, T >> 1, cw, ch, buffer) &&
               luma.supersample(source.y, ys, dstY, m_image.y.stride) &&
               chroma.supersample(source.u, us, dstU, m_image.u.stride) &&
               chroma.supersample(source.v, vs, dstV, m_image.v.stride);
    }
    plane_resampler_t luma;
    plane_resampler_t chroma;
    return luma.init(S, T, uw, uh, kInterpolationLinear, buffer) &&
           chroma.init(S >> 1, T >> 1, cw, ch, kInterpolationLinear, buffer) &&
           luma.resample(source.y, ys, dstY, m_image.y.stride) &&
           chroma.resample(source.u, us, dstU, m_image.u.stride) &&
           chroma.resample(source.v, vs, dstV, m_image.v.stride);
}

}  // namespace zor::medialib
