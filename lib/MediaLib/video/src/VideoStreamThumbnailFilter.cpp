/*
 * Passes frames through and, on request, turns one of them into a thumbnail as I420, JPEG or both.
 * m_request is a single slot for an owning raw pointer, and whoever exchanges a request out of it
 * must answer or delete it. get_thumbnail_async fills the slot, OnFrame takes the request when a
 * frame comes, and image_compressor scales, encodes and calls the listener on the frame's thread.
 * A newer request pushes out a waiting one, which is told it was cancelled.
 */
#include "zor/medialib/VideoStreamThumbnailFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/JPEGEncoder.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/AlignedMemory.h"

namespace zor::medialib {

namespace {

// Codes for on_thumbnail_error. They go into the same int argument as the Error values cast in
// process_JPEG.
constexpr int kCancelled = 24;
constexpr int kAllocationFailed = 18;
constexpr int kResizeFailed = 35;

bool CopyPicture(const YUV420Block& from, yuv420_block_buffer& to) {
    const std::uint32_t w = from.width;
    const std::uint32_t h = from.height;
    return copy_plane(from.y, static_cast<std::int32_t>(from.y_pitch), w, h, to.y,
                      static_cast<std::int32_t>(to.y_pitch), 0, 0) &&
           copy_plane(from.u, static_cast<std::int32_t>(from.u_pitch), w / 2, h / 2, to.u,
                      static_cast<std::int32_t>(to.u_pitch), 0, 0) &&
           copy_plane(from.v, static_cast<std::int32_t>(from.v_pitch), w / 2, h / 2, to.v,
                      static_cast<std::int32_t>(to.v_pitch), 0, 0);
}

bool ResizePlane(const std::uint8_t* source, std::uint32_t pitch, std::uint32_t w, std::uint32_t h,
                 std::uint8_t* destination, std::uint32_t destinationPitch, std::uint32_t dw,
                 std::uint32_t dh) {
    return resize_plane(source, static_cast<std::int32_t>(pitch), w, h, destination,
                        static_cast<std::int32_t>(destinationPitch), dw, dh, false);
}

}  // namespace

// One request with its own copy of the picture.
class VideoStreamThumbnailFilter::image_compressor {
public:
    image_compressor(std::unique_ptr<thumbnail_request> request,
                     std::unique_ptr<yuv420_block_buffer> picture)
        : m_request(std::move(request)), m_picture(std::move(picture)) {}

    void process_image() {
        const auto& size = m_request->size;
        yuv420_block_buffer* thumbnail = m_picture.get();
        std::unique_ptr<yuv420_block_buffer> resized;
        if (m_picture->width != size.width || m_picture->height != size.height) {
            resized = std::make_unique<yuv420_block_buffer>(size.width, size.height);
            const yuv420_block_buffer& p = *m_picture;
            if (resized->y == nullptr ||
                !ResizePlane(p.y, p.y_pitch, p.width, p.height, resized->y, resized->y_pitch,
                             size.width, size.height) ||
                !ResizePlane(p.u, p.u_pitch, p.width / 2, p.height / 2, resized->u,
                             resized->u_pitch, size.width / 2, size.height / 2) ||
                !ResizePlane(p.v, p.v_pitch, p.width / 2, p.height / 2, resized->v,
                             resized->v_pitch, size.width / 2, size.height / 2)) {
                // A failure here ends the request with one report for all its formats, while a
                // JPEG failure later names FORMAT_JPEG alone, as the I420 picture may have been
                // delivered already.
                m_request->listener->on_thumbnail_error(m_request->formats, kResizeFailed,
                                                        "Resizing error");
                return;
            }
            MemCopyUserFlags(resized.get(), m_picture.get());
            thumbnail = resized.get();
        }
        if ((m_request->formats & FORMAT_I420) != 0) {
            // The listener gets a pointer to a buffer owned by m_picture or resized, so it must
            // copy what it wants to keep.
            m_request->listener->on_thumbnail_image(thumbnail);
        }
        if ((m_request->formats & FORMAT_JPEG) != 0) {
            process_JPEG(*thumbnail);
        }
    }

private:
    void process_JPEG(const yuv420_block_buffer& thumbnail) {
        JPEGEncoder encoder;
        Error result = encoder.EncodeYV12(&thumbnail);
        if (result == Error::Success) {
            const std::uint64_t size = encoder.GetJPEGSize();
            std::uint8_t* bytes = zor::platform::AlignedMalloc(size);
            if (bytes == nullptr) {
                // Reported here and left at once, since result still says Success and the check at
                // the end would stay silent.
                m_request->listener->on_thumbnail_error(FORMAT_JPEG, kAllocationFailed,
                                                        "JPEG encoding error");
                return;
            }
            std::uint64_t written = 0;
            result = encoder.GetJPEGData(bytes, size, written);
            if (result == Error::Success) {
                // bytes is freed right after this call, so the listener must not keep the pointer.
                // The length passed on is the one set by GetJPEGData, not the allocated size.
                m_request->listener->on_thumbnail_data(FORMAT_JPEG, bytes, written,
                                                       m_request->size);
            }
            zor::platform::AlignedFree(bytes);
        }
        if (result != Error::Success) {
            m_request->listener->on_thumbnail_error(FORMAT_JPEG, static_cast<int>(result),
                                                    "JPEG encoding error");
        }
    }

    std::unique_ptr<thumbnail_request> m_request;
    std::unique_ptr<yuv420_block_buffer> m_picture;
};

VideoStreamThumbnailFilter::VideoStreamThumbnailFilter()
    : m_log(zor::log::Category::GetInstance("VideoStreamThumbnailFilter")) {}

VideoStreamThumbnailFilter::~VideoStreamThumbnailFilter() {
    cancel(m_request.exchange(nullptr));
}

// Takes ownership of request and deletes it. Null, from an empty slot, does nothing, and a request
// without a listener is deleted silently.
void VideoStreamThumbnailFilter::cancel(thumbnail_request* request) {
    std::unique_ptr<thumbnail_request> owned(request);
    if (owned && owned->listener) {
        owned->listener->on_thumbnail_error(owned->formats, kCancelled, "Request was cancelled");
    }
}

Error VideoStreamThumbnailFilter::get_thumbnail_async(
    int formats, const zor::mediadescription::VideoResolution& size,
    const std::shared_ptr<video_stream_thumbnail_listener>& listener) {
    m_log.Debug("%s Requesting thumbnail %dx%d", "get_thumbnail_async",
                static_cast<int>(size.width), static_cast<int>(size.height));
    auto request = std::make_unique<thumbnail_request>();
    request->formats = formats;
    request->size = size;
    request->listener = listener;
    // The exchange is one atomic step, so OnFrame on another thread gets either the old request or
    // the new one, and no request ends up with two owners.
    cancel(m_request.exchange(request.release()));
    return Error::Success;
}

Error VideoStreamThumbnailFilter::cancel_thumbnail_request() {
    cancel(m_request.exchange(nullptr));
    return Error::Success;
}

Error VideoStreamThumbnailFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    std::unique_ptr<thumbnail_request> request(m_request.exchange(nullptr));
    // The cast also gives null for a null block, which then goes on down the chain like any other
    // block that is not a picture.
    const auto* picture = dynamic_cast<const YUV420Block*>(block);
    if (!request || !request->listener) {
        return out_pin.OnFrame(block);
    }
    if (picture == nullptr) {
        // Not a picture: the request waits for the next frame, unless a newer
        // one came meanwhile.
        thumbnail_request* none = nullptr;
        // Put back only into an empty slot. After success another thread may already have taken
        // and deleted the request, so release must just drop the pointer and nothing may read
        // through it.
        if (m_request.compare_exchange_strong(none, request.get())) {
            request.release();
        } else {
            cancel(request.release());
        }
        return out_pin.OnFrame(block);
    }
    // Copied before the block goes on, so nothing later in the chain can alter the pixels of the
    // thumbnail.
    auto copy = std::make_unique<yuv420_block_buffer>(picture->width, picture->height);
    if (copy->y == nullptr || !CopyPicture(*picture, *copy)) {
        request->listener->on_thumbnail_error(request->formats, kAllocationFailed,
                                              "Thumbnail creation error on video frame copying");
        return out_pin.OnFrame(block);
    }
    MemCopyUserFlags(copy.get(), picture);
    // The frame goes on before scaling and encoding, so they do not delay it, though they still
    // hold this thread until they finish. The result returned is the chain's, whatever becomes of
    // the thumbnail.
    const Error result = out_pin.OnFrame(block);
    image_compressor compressor(std::move(request), std::move(copy));
    compressor.process_image();
    return result;
}

}  // namespace zor::medialib
