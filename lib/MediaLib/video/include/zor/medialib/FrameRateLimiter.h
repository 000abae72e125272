#pragma once

#include <atomic>
#include <cstdint>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/MediaUtils.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Thins a raw-video stream to a target frame rate by dropping pictures,
// spreading the drops evenly over time; the media passed on carries the
// limited rate.
class FrameRateLimiter : public source_filter_impl<put_buffer_filter> {
public:
    static constexpr std::uint32_t MAX_FRAME_RATE = 60;
    static constexpr std::uint32_t MIN_FRAME_RATE = 5;

    explicit FrameRateLimiter(std::uint32_t minimum_rate);

    const char* GetFilterName() const override { return "FrameRateLimiter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Frames per second; taken at the next picture or media change. Any thread.
    void set_frame_rate(std::uint32_t rate);
    // Applies a pending request.
    void update_frame_rate();
    // Measured rate of the passed pictures, frames per second.
    double get_current_frame_rate() const;

private:
    zor::log::Category& m_log;
    std::uint32_t m_applied = MAX_FRAME_RATE;
    std::atomic<std::uint32_t> m_requested{0};  // 0 = none pending
    FrameRateHistory m_measured{30};
    std::uint32_t m_minimum;
    std::int64_t m_last_time = 0;  // ns of the previous picture, passed or dropped
    std::int64_t m_balance = 0;    // ns the input runs ahead of the schedule
    std::int64_t m_interval = 0;   // ns between passed pictures; 0 restarts the schedule
};

}  // namespace zor::medialib
