#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FilterTemplates.h"

class yuv420_block_buffer;

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Receives one thumbnail, or why there is none. Calls come on the media
// thread (results) or on the thread that cancels.
class video_stream_thumbnail_listener {
public:
    virtual ~video_stream_thumbnail_listener() = default;
    // The I420 thumbnail, valid only during the call.
    virtual void on_thumbnail_image(yuv420_block_buffer* image) = 0;
    // Encoded thumbnail; format 2 is JPEG. The bytes are valid during the call.
    virtual void on_thumbnail_data(int format, const std::uint8_t* data, std::uint64_t size,
                                   const zor::mediadescription::VideoResolution& requested) = 0;
    virtual void on_thumbnail_error(int formats, int error, const std::string& text) = 0;
};

// Pass-through filter that answers one request at a time for a thumbnail of
// the next picture: the I420 picture (formats bit 0), a JPEG (bit 1), or
// both. The picture is forwarded first; the thumbnail is made afterwards on
// the same thread.
class VideoStreamThumbnailFilter : public source_filter_impl<put_buffer_filter> {
public:
    enum Format : int { FORMAT_I420 = 1, FORMAT_JPEG = 2 };

    struct thumbnail_request {
        int formats = 0;
        zor::mediadescription::VideoResolution size;
        std::shared_ptr<video_stream_thumbnail_listener> listener;
    };
    class image_compressor;

    VideoStreamThumbnailFilter();
    ~VideoStreamThumbnailFilter() override;

    const char* GetFilterName() const override { return "VideoStreamThumbnailFilter"; }

    // Replaces a pending request, whose listener hears error 24.
    Error get_thumbnail_async(int formats, const zor::mediadescription::VideoResolution& size,
                              const std::shared_ptr<video_stream_thumbnail_listener>& listener);
    Error cancel_thumbnail_request();

    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    static void cancel(thumbnail_request* request);

    std::atomic<thumbnail_request*> m_request{nullptr};
    zor::log::Category& m_log;
};

}  // namespace zor::medialib
