/*
 * Thins a stream of frames to a requested rate and forwards the rest. set_frame_rate only stores
 * the wish; the media path picks it up in update_frame_rate at the next media change or frame. A
 * zero m_interval means that the next frame starts the timing afresh.
 */
#include "zor/medialib/FrameRateLimiter.h"

#include <algorithm>
#include <memory>

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

FrameRateLimiter::FrameRateLimiter(std::uint32_t minimum_rate)
    : m_log(zor::log::Category::GetInstance("medialib.frameratelimiter")), m_minimum(minimum_rate) {
    m_log.Trace("%s: minimal frame rate %u", "FrameRateLimiter", minimum_rate);
}

void FrameRateLimiter::set_frame_rate(std::uint32_t rate) {
    m_log.Trace("%s: required frame rate %u", "set_frame_rate", rate);
    m_requested.store(rate);
}

void FrameRateLimiter::update_frame_rate() {
    // The exchange takes the request once; zero stands for no request.
    const std::uint32_t requested = m_requested.exchange(0);
    if (requested == 0 || requested == m_applied) {
        return;
    }
    m_applied = std::max(requested, m_minimum);
    m_log.Info("%s: applied frame rate %u", "update_frame_rate", m_applied);
    m_interval = 0;
}

double FrameRateLimiter::get_current_frame_rate() const {
    // The meter counts in hundredths, 2997 being 29.97 frames per second.
    return m_measured.rate / 100.0;
}

Error FrameRateLimiter::OnMediaChange(IMediaPin*, const Media& media) {
    update_frame_rate();
    m_interval = 0;
    std::unique_ptr<Media> limited(media.Clone());
    limited->SetTicksPerFrame(90000 / m_applied);
    return out_pin.OnMediaChange(*limited);
}

Error FrameRateLimiter::OnStart(IMediaPin*) {
    m_interval = 0;
    return out_pin.OnStart();
}

Error FrameRateLimiter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    update_frame_rate();
    const std::int64_t t = block->time != 0 ? block->time : zor::base::MonotonicNow().count();
    if (m_interval == 0) {
        m_interval = 1000000000 / m_applied;
        m_balance = 0;
        m_last_time = t;
    } else {
        const std::int64_t d = t - m_last_time;
        m_last_time = t;
        // m_balance gathers, in nanoseconds, how much too early frames came; a full interval of it
        // costs one frame. At 15 fps the interval is 66666666, so frames 33333333 apart bring it
        // to 33333333 (sent), then 66666666 (dropped, back to 0): every second frame goes.
        if (d < m_interval || (d > m_interval && m_balance > 0)) {
            m_balance += m_interval - d;
            if (m_balance <= -m_interval) {
                m_balance = 0;
            }
        }
        if (m_balance >= m_interval) {
            m_balance -= m_interval;
            return Error::NotPassedOn;
        }
    }
    m_measured.update();
    m_log.Trace("%s: current frame rate=%05.2f", "OnFrame", get_current_frame_rate());
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
