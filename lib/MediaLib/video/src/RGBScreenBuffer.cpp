/*
 * Keeps an RGB image of a screen in memory and sends it downstream at a steady pace. OnMediaChange
 * sizes and clears m_screen, and OnFrame changes it, either by copying pixels in from a block or
 * by moving an area within the screen. Drawing is separate from these updates: a timer made in
 * OnStart calls Draw, which sends the whole screen. A redraw request only resets that timer, so it
 * needs a started buffer.
 */
#include "zor/medialib/RGBScreenBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "zor/base/Timer.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib {

namespace {

constexpr std::chrono::nanoseconds kFirstDraw = std::chrono::seconds(1);
constexpr std::chrono::nanoseconds kDrawPeriod = std::chrono::milliseconds(200);
constexpr std::chrono::nanoseconds kRedrawDelay = std::chrono::nanoseconds(1'000'000'000 / 30);

// Rounds up to a multiple, which must not be zero: 1080 with 64 gives 1088, while 1920 is already
// a multiple and stays.
std::uint32_t RoundUp(std::uint32_t value, std::uint32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// One row copy of `length` bytes, clipped to both rows: source row
// [sourceStart, sourceEnd) and destination row [destinationStart, destinationEnd)
// as byte offsets that may lie outside.
struct RowSpan {
    std::int64_t source = 0;
    std::int64_t destination = 0;
    std::int64_t length = 0;
};

// A negative start on one side moves the other side forward by the same amount, so the bytes still
// line up. Source -8, destination 0 and length 40 become source 0, destination 8 and length 32.
// The length is then cut at the nearer row end, and a span fully outside gets length 0.
RowSpan Clip(std::int64_t source, std::int64_t sourceRow, std::int64_t destination,
             std::int64_t destinationRow, std::int64_t length) {
    if (source < 0) {
        destination -= source;
        length += source;
        source = 0;
    }
    if (destination < 0) {
        source -= destination;
        length += destination;
        destination = 0;
    }
    length = std::min({length, sourceRow - source, destinationRow - destination});
    return RowSpan{source, destination, std::max<std::int64_t>(length, 0)};
}

}  // namespace

class RGBScreenBuffer::DrawTimer : public zor::base::Timer {
public:
    DrawTimer(boost::asio::io_context& loop, RGBScreenBuffer* owner)
        : Timer(loop), m_owner(owner) {}
    // Shutdown is called here, while the object is still a DrawTimer; in the base destructor the
    // OnExpired override would no longer be reached.
    ~DrawTimer() override { Shutdown(); }

protected:
    void OnExpired() override { m_owner->OnDrawTimer(); }

private:
    RGBScreenBuffer* m_owner;
};

RGBScreenBuffer::RGBScreenBuffer() = default;

// The timer holds a plain pointer to this object, so it goes first, while the screen and the pin
// still exist.
RGBScreenBuffer::~RGBScreenBuffer() {
    m_timer.reset();
}

Error RGBScreenBuffer::OnMediaChange(IMediaPin*, const Media& media) {
    const auto* video = dynamic_cast<const VideoMedia*>(&media);
    if (video == nullptr || video->color_kind != VideoMedia::COLOR_RGB ||
        video->pixel_format < VideoMedia::RGB16 || video->pixel_format > VideoMedia::RGB32) {
        return Error::MediaNotSupported;
    }
    m_media = *video;
    m_bytesPerPixel = VideoMedia::bytesPerPixel(
        VideoMedia::bitsPerPixel(static_cast<VideoMedia::RGBFormat>(video->pixel_format)));
    // Width and height are padded to multiples of 64, so the pitch is usually larger than the
    // visible row. At 4 bytes per pixel, 1366x768 gives a pitch of 1408 * 4 = 5632 bytes and 768
    // rows.
    m_pitch = RoundUp(video->width, 64) * m_bytesPerPixel;
    m_rows = RoundUp(video->height, 64);
    m_media.y_offset = m_pitch;
    m_media.SetClockRate(90000);
    m_media.SetTicksPerFrame(video->ticks_per_frame);
    // Every accepted format clears the screen to zero, even one of the same size.
    m_screen.assign(std::size_t{m_pitch} * m_rows, 0);
    return out_pin.OnMediaChange(m_media);
}

// A timer left from an earlier start is dropped first. Without a dispatcher on the current thread
// no timer is made, and OnFrame then answers redraw requests with RequestCancelled.
Error RGBScreenBuffer::OnStart(IMediaPin*) {
    m_timer.reset();
    if (auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
        m_timer = std::make_unique<DrawTimer>(*dispatcher, this);
        m_timer->expires_from_now(kFirstDraw);
    }
    return out_pin.OnStart();
}

void RGBScreenBuffer::OnStop(IMediaPin*) {
    m_timer.reset();
    out_pin.OnStop();
}

void RGBScreenBuffer::OnDrawTimer() {
    // A refused picture pauses drawing until a redraw request or a new start.
    if (Draw() == Error::Success) {
        m_timer->expires_from_now(kDrawPeriod);
    }
}

// The block points straight at m_screen instead of a copy. Its stride and length cover the padded
// buffer, while width, height and the rectangle give the visible part.
Error RGBScreenBuffer::Draw() {
    RGBBlock block;
    block.width = m_media.width;
    block.height = m_media.height;
    block.bits_per_pixel = m_bytesPerPixel * 8;
    block.stride = m_pitch;
    block.left = 0;
    block.top = 0;
    block.right = static_cast<std::int32_t>(m_media.width);
    block.bottom = static_cast<std::int32_t>(m_media.height);
    block.data = m_screen.data();
    block.length = static_cast<std::uint32_t>(m_screen.size());
    return out_pin.OnFrame(&block);
}

Error RGBScreenBuffer::BitBlt(RGBBlock* block) {
    const std::int64_t bpp = m_bytesPerPixel;
    // Counts the whole rows that the block's data holds, which bounds the reads below. A stride of
    // 0 gives no rows, so nothing is copied and the call still succeeds.
    const std::int64_t blockRows = block->stride == 0 ? 0 : block->length / block->stride;
    for (std::int64_t r = 0; r < std::int64_t{block->bottom} - block->top; ++r) {
        const std::int64_t sourceRow = block->source_y + r;
        const std::int64_t destinationRow = block->top + r;
        if (sourceRow < 0 || sourceRow >= blockRows || destinationRow < 0 ||
            destinationRow >= m_rows) {
            continue;
        }
        // The length asked for is the full block stride, and Clip shortens it. With a stride of
        // 400, 4 bytes per pixel and source_x 10, the copy starts at byte 40 and is at most 360
        // bytes long.
        const RowSpan span =
            Clip(block->source_x * bpp, block->stride, block->left * bpp, m_pitch, block->stride);
        if (span.length > 0) {
            std::memcpy(m_screen.data() + destinationRow * m_pitch + span.destination,
                        block->data + sourceRow * block->stride + span.source,
                        static_cast<std::size_t>(span.length));
        }
    }
    return Error::Success;
}

// Moves an area inside m_screen, with rows outside the buffer skipped. The block brings no pixels,
// but its stride still sets how many bytes of each row are moved before clipping.
Error RGBScreenBuffer::ScrBlt(RGBBlock* block) {
    const std::int64_t bpp = m_bytesPerPixel;
    const std::int64_t rows = std::int64_t{block->bottom} - block->top;
    // Moving down copies from the last row up, so no row is overwritten
    // before it was read; memmove keeps a move within one row safe.
    const bool upward = block->source_y < block->top;
    for (std::int64_t i = 0; i < rows; ++i) {
        // Moving 3 rows from source_y 0 to top 2 takes r as 2, 1, 0. Row 2 is thus copied to row 4
        // before row 0 is written over it.
        const std::int64_t r = upward ? rows - 1 - i : i;
        const std::int64_t sourceRow = block->source_y + r;
        const std::int64_t destinationRow = block->top + r;
        if (sourceRow < 0 || sourceRow >= m_rows || destinationRow < 0 ||
            destinationRow >= m_rows) {
            continue;
        }
        const RowSpan span =
            Clip(block->source_x * bpp, m_pitch, block->left * bpp, m_pitch, block->stride);
        if (span.length > 0) {
            std::memmove(m_screen.data() + destinationRow * m_pitch + span.destination,
                         m_screen.data() + sourceRow * m_pitch + span.source,
                         static_cast<std::size_t>(span.length));
        }
    }
    return Error::Success;
}

Error RGBScreenBuffer::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    // Tested before the cast, since a redraw request need not be an RGBBlock. Setting the timer
    // again also resumes drawing that OnDrawTimer paused after a refused picture.
    if ((block->flags & kScreenRedrawRequestFlag) != 0) {
        if (!m_timer) {
            return Error::RequestCancelled;
        }
        m_timer->expires_from_now(kRedrawDelay);
        return Error::Success;
    }
    auto* rgb = dynamic_cast<RGBBlock*>(block);
    if (rgb == nullptr || m_screen.empty()) {
        return Error::InvalidInput;
    }
    // The presence of data selects the operation: a block with pixels is copied in, and one
    // without describes a move within the screen.
    if (rgb->data != nullptr && rgb->length != 0) {
        return BitBlt(rgb);
    }
    return ScrBlt(rgb);
}

}  // namespace zor::medialib
