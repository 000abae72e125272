#pragma once

// The compositor's picture: an I420 frame that owns its planes, carries its
// own description and travels through pins as a YUV420Block. Passed by
// unique pointer; every copy between images is explicit. One thread at a
// time draws into an image; a source frame's cache list may be used from
// several threads at once (it has its own lock).

#include "zor/medialib/Media.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace zor::medialib {

// A frame that keeps scaled copies of itself, so that one source drawn at
// the same size by several compositions is scaled once. The copies form a
// list owned by the frame, newest first, linked through each copy's cache.
// Several compositors on their own threads may draw one frame: the whole
// list (head and every link) is read and changed only under the frame's
// `cache_lock`. A copy's pixels never change once it is in the list.
class yuv420_block_with_cache : public YUV420Block {
public:
    yuv420_block_with_cache() = default;
    ~yuv420_block_with_cache() override;

    VideoMedia::SourceType source_type = VideoMedia::UNKNOWN_SOURCE_TYPE;
    std::unique_ptr<yuv420_block_with_cache> cache;  // guarded by cache_lock
    mutable std::mutex cache_lock;
};

class shared_video_image : public yuv420_block_with_cache {
public:
    // (Y, U, V) of studio-range black and of the empty-pane grey.
    static const std::uint8_t black_color[3];
    static const std::uint8_t charcoal_grey_color[3];

    // Null when the object or its planes cannot be had.
    static std::unique_ptr<shared_video_image> create(const VideoMedia& media);
    // An I420 description of width x height with the media defaults.
    static std::unique_ptr<shared_video_image> create(unsigned width, unsigned height,
                                                      VideoMedia::SourceType source);

    ~shared_video_image() override;

    // Only a source of exactly this size; false otherwise.
    bool copy_from(const YUV420Block& source);
    // Whole image into an I420 destination of the same size.
    bool copy_to(const std::unique_ptr<shared_video_image>& destination) const;
    // The rectangle (x, y, w, h) to (dx, dy) of the destination; chroma at
    // halved coordinates. With a mask (w x h luma bytes, then (w >> 1) x
    // (h >> 1) chroma bytes serving U and V) only pixels whose mask byte is
    // non-zero are copied. False when a rectangle reaches outside an image
    // or a plane copy fails.
    bool copy_to(int x, int y, int w, int h, const std::unique_ptr<shared_video_image>& destination,
                 int dx, int dy, const std::uint8_t* mask = nullptr) const;
    bool copy_to(const std::unique_ptr<shared_video_image>& destination, int dx, int dy,
                 const std::uint8_t* mask = nullptr) const;
    bool fill_back_color(int x, int y, int w, int h, const std::uint8_t colour[3]);
    // A frame `thickness` wide inside the rectangle; false, nothing drawn,
    // unless twice the thickness is smaller than both sides.
    bool add_border(int x, int y, int w, int h, int thickness, const std::uint8_t colour[3]);
    // Scales `source` into the rectangle (x, y, w, h), which must lie inside
    // the image: a source up to 4 pixels larger in each direction is
    // cropped, cached copies are reused when `use_cache` is set and the
    // source keeps a cache, area averaging reduces when `supersample` is set,
    // bilinear otherwise. `buffer` is the caller's scratch memory. A cached
    // source's list changes although it is passed as constant; it is taken
    // under the source's cache lock, so threads may share one source frame.
    bool shrink_to(const YUV420Block& source, int x, int y, int w, int h, bool supersample,
                   bool use_cache, std::shared_ptr<resampler_buffer_t> buffer);

    const VideoMedia& media() const { return m_media; }
    const yuv420_image_t& image() const { return m_image; }

private:
    explicit shared_video_image(const VideoMedia& media);

    VideoMedia m_media;
    yuv420_image_t m_image;
};

}  // namespace zor::medialib
