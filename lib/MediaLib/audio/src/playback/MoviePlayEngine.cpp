/*
 * Plays the video of a file in a loop, fetching one picture per timer tick and sending it to a
 * sink as a YV12 block. The constructor opens the file and throws if it cannot; Play announces the
 * format, starts the queue and arms the timer. Each tick asks MovieReader for the picture at
 * m_position, copies it into a new block and queues it for OnConsume. m_control orders Play, Stop
 * and destruction, m_positionMutex guards the position, and fetching runs on the dispatcher. After
 * Stop the reader is gone and Play returns false.
 */
#include "zor/medialib/MoviePlayEngine.h"

#include "zor/base/Clock.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MovieReader.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/EngineClock.h"
#include "zor/net/IOChannelDispatcher.h"

#include <stdexcept>

namespace zor::medialib {

namespace {

zor::log::Category& Log() {
    static zor::log::Category& category = zor::log::Category::GetInstance("MoviePlayEngine");
    return category;
}

// The track advances by the period in seconds, as the fetch clock does.
constexpr double kFrameSeconds = 0.033333;

// Decodes each sequence: the lead byte gives the number of further bytes and the top bits, and
// each further byte adds six bits. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9. An empty text passes,
// so the constructor tests for that itself.
bool IsValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last byte of the sequence, so a text cut off inside a
        // character fails before it is read.
        if (i + extra >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (n & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, under the 0x80 a two-byte form must reach, and ED A0 80 decodes to
        // 0xD800; both are refused.
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

class MoviePlayEngine::FrameTimer
    : public zor::base::MemberFunctionTimer<MoviePlayEngine, &MoviePlayEngine::OnFetchFrame> {
public:
    using MemberFunctionTimer::MemberFunctionTimer;
};

MoviePlayEngine::MoviePlayEngine(const std::string& path, MLPushInterface* sink)
    : m_path(path), m_sink(sink), m_queue(this, "VideoOutputQueue", zor::base::Thread::Normal) {
    if (path.empty() || !IsValidUtf8(path)) {
        throw std::invalid_argument(
            "MoviePlayEngine::MoviePlayEngine(): failed to create URL with path: " + path);
    }
    // A file that opens but has no usable video does not throw; its reader reports a width and
    // height of 0.
    try {
        m_reader = std::make_unique<MovieReader>(path);
    } catch (const std::exception&) {
        throw std::invalid_argument(
            "MoviePlayEngine::MoviePlayEngine(): failed to create MovieReader object");
    }
    m_dispatcher =
        zor::net::IOChannelDispatcher::Create("MoviePlayback", zor::base::Thread::Normal);
}

MoviePlayEngine::~MoviePlayEngine() {
    std::lock_guard control(m_control);
    // Ends fetching without DeliverStop, so an owner whose sink must hear the stop calls Stop
    // first, as FileReaderGraph does. The timer refers to the dispatcher and has to go before it.
    Halt();
    m_dispatcher.reset();
}

bool MoviePlayEngine::Play() {
    std::lock_guard control(m_control);
    Log().Debug("%s, file path: %s", "Play", m_path.c_str());
    if (m_playing) {
        return true;
    }
    if (m_stopped || !m_reader) {
        Log().Debug("Could not open video file");
        return false;
    }
    // Sets m_media, which ReceiveFrame reads, so it must come before the timer is armed.
    UpdateVideoMedia(m_reader->GetWidth(), m_reader->GetHeight());
    SetPosition(0);
    m_sink->DeliverStart();
    m_queue.Start();
    m_playing = true;
    m_dispatcher->SyncCall([this] {
        m_timer = std::make_unique<FrameTimer>(*m_dispatcher, this);
        m_nextFire = zor::base::MonotonicNow() + kFramePeriod;
        m_timer->expires_at(zor::net::EngineClock::time_point(m_nextFire));
    });
    return true;
}

void MoviePlayEngine::UpdateVideoMedia(unsigned width, unsigned height) {
    auto media = std::make_unique<VideoMedia>(VideoMedia::STORED);
    media->clock_rate = 90000;
    media->width = width;
    media->height = height;
    media->size = width * height * 3 / 2;
    media->color_kind = VideoMedia::COLOR_YUV;
    media->pixel_format = VideoMedia::YV12;
    media->y_offset = 0;
    media->y_pitch = width;
    media->u_pitch = width / 2;
    media->v_pitch = width / 2;
    media->v_offset = width * height;
    // The planes lie in the order Y, V, U. For 640x480, V starts at 307200 and U at 307200 + 76800
    // = 384000, and U ends at 460800, which is the size. MovieReader reports even sides, so the
    // halves lose nothing.
    media->u_offset = width * height + (height * (width / 2)) / 2;
    m_media = std::move(media);
    m_sink->DeliverMediaChange(*m_media);
}

// Expects m_control to be held. The result tells Stop whether the sink still has to hear a stop,
// so repeated calls send it once.
bool MoviePlayEngine::Halt() {
    if (!m_playing) {
        return false;
    }
    // On the dispatcher no fetch runs at the same time, so once the timer is
    // gone no further picture is made.
    m_dispatcher->SyncCall([this] { m_timer.reset(); });
    m_queue.Stop();
    m_playing = false;
    return true;
}

void MoviePlayEngine::Stop() {
    std::lock_guard control(m_control);
    Log().Debug("Stop");
    const bool wasPlaying = Halt();
    m_stopped = true;
    if (wasPlaying) {
        m_sink->DeliverStop();
    }
    // Released on the dispatcher because OnFetchFrame uses the reader there.
    m_dispatcher->SyncCall([this] { m_reader.reset(); });
    SetPosition(0);
}

void MoviePlayEngine::SetPosition(double seconds) {
    std::lock_guard lock(m_positionMutex);
    m_position = seconds;
}

double MoviePlayEngine::GetPosition() const {
    std::lock_guard lock(m_positionMutex);
    return m_position;
}

void MoviePlayEngine::OnFetchFrame() {
    Log().Debug("%s: *** Fetching ...", "OnFetchFrame");
    if (!m_reader || !m_timer) {
        return;
    }
    double request;
    {
        std::lock_guard lock(m_positionMutex);
        request = m_position;
        // Moves on before decoding, so requests go 0, 0.033333, 0.066666 and so on, whatever the
        // times of the pictures found.
        m_position += kFrameSeconds;
    }
    if (!m_reader->FetchAt(request)) {
        Log().Error("%s:***  Could not generate image from file", "OnFetchFrame");
        // No new deadline is set on this path, so a failed fetch ends the fetching. A picture
        // dropped inside ReceiveFrame does not.
        return;
    }
    ReceiveFrame();
    {
        std::lock_guard lock(m_positionMutex);
        // Starts the loop again. With a 1 s track, 30 fetches bring the position to 0.99999, so
        // one more is made before it returns to 0.
        if (m_reader->GetTrackDuration() <= m_position) {
            m_position = 0;
        }
    }
    m_nextFire += kFramePeriod;
    m_timer->expires_at(zor::net::EngineClock::time_point(m_nextFire));
}

void MoviePlayEngine::ReceiveFrame() {
    Log().Debug("%s: *** Receiving ...", "ReceiveFrame");
    const unsigned w = m_media->width;
    const unsigned h = m_media->height;
    // The block is laid out for the announced size, so a picture of another size would not fit its
    // planes.
    if (m_reader->GetFrameWidth() != w || m_reader->GetFrameHeight() != h) {
        Log().Debug("%s: Invalid frame size, %dx%d. Resolution is: %dX%d", "ReceiveFrame",
                    int(m_reader->GetFrameWidth()), int(m_reader->GetFrameHeight()), int(w),
                    int(h));
        return;
    }
    auto* block = new YUV420Block();
    block->data = MemAllocBlockData(m_media->size);
    block->length = m_media->size;
    // Clock time rather than track position, so times do not jump back when the track loops.
    block->time = zor::base::MonotonicNow().count();
    block->width = w;
    block->height = h;
    block->y = block->data;
    block->v = block->data + m_media->v_offset;
    block->u = block->data + m_media->u_offset;
    block->y_pitch = w;
    block->u_pitch = w / 2;
    block->v_pitch = w / 2;
    if (!m_reader->ConvertTo(block->y, block->u, block->v, int(w), int(w / 2))) {
        Log().Debug("%s: Could not convert frame to YV12", "ReceiveFrame");
        // The block has not reached the queue, so it is freed here; after Push, OnConsume frees
        // it.
        MemFreeBlockAndData(block);
        return;
    }
    m_queue.Push(block);
}

void MoviePlayEngine::OnConsume(mem_block*& block) {
    m_sink->DeliverFrame(block);
    MemFreeBlockAndData(block);
    block = nullptr;
}

}  // namespace zor::medialib
