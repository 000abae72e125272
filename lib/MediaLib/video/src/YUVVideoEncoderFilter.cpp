/*
 * Decides for each incoming YUV picture whether to drop it, encode it, or encode it as an IDR
 * picture. OnFrame drives this: it runs the rate check, honours a pending drop, settles the IDR
 * question, calls EncodeFrame and times it. A picture that took too long sets skip_next_frame,
 * which costs the next one. frame_count ties the parts together: once it is zeroed, the next
 * picture is number 1, which restarts the rate check and is due as an IDR.
 */
#include "zor/medialib/YUVVideoEncoderFilter.h"

#include <atomic>
#include <cmath>

#include "zor/base/Clock.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

// Paces the average-time log line only; shared by all filters of this kind,
// which may run on different media threads.
std::atomic<unsigned> g_timed_pictures{0};

double Seconds(std::chrono::nanoseconds d) {
    return std::chrono::duration<double>(d).count();
}

double Milliseconds(std::chrono::nanoseconds d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A fractional part of 0.5 or more rounds up.
std::uint32_t RoundHalfUp(double v) {
    return static_cast<std::uint32_t>(std::floor(v + 0.5));
}

}  // namespace

YUVVideoEncoderFilter::YUVVideoEncoderFilter()
    : m_log(zor::log::Category::GetInstance("medialib.videoencoder")),
      last_idr_time(zor::base::MonotonicNow()) {}

void YUVVideoEncoderFilter::load_knowledge(const zor::base::SettingsIO& settings) {
    frame_skip_enabled = settings.ReadBoolean("EnableFrameSkip", true);
    verbose = settings.ReadBoolean("EnableEncoderVerboseMode", false);
}

Error YUVVideoEncoderFilter::OnMediaChange(IMediaPin*, const Media& descriptor) {
    check_start = zor::base::MonotonicNow();
    frames_at_check = 0;
    frame_count = 0;
    encode_times.fill(duration{0});
    encode_time_sum = duration{0};
    encode_time_index = 0;
    // No rate without ticks: nothing is ever dropped then.
    current_frame_rate = media.ticks_per_frame != 0 ? 90000 / media.ticks_per_frame : 0;
    skip_next_frame = false;
    idr_requested = true;
    return out_pin.OnMediaChange(descriptor);
}

void YUVVideoEncoderFilter::OnStop(IMediaPin*) {
    skip_next_frame = false;
    frame_count = 0;
    out_pin.OnStop();
}

void YUVVideoEncoderFilter::set_resolution(const zor::mediadescription::VideoResolution&) {
    skip_next_frame = false;
    frame_count = 0;
}

// The argument is not used: the rate is worked out from media, and a new measuring window starts
// at the current frame count. With a clock_rate of 90000 and 3000 ticks per frame the result is
// 30.
void YUVVideoEncoderFilter::set_framerate(unsigned) {
    check_start = zor::base::MonotonicNow();
    frames_at_check = frame_count;
    current_frame_rate = media.ticks_per_frame != 0 ? media.clock_rate / media.ticks_per_frame : 0;
}

void YUVVideoEncoderFilter::on_incoming_fir() {
    m_log.Trace("on_incoming_fir");
    idr_requested = true;
}

Error YUVVideoEncoderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    const auto* picture = dynamic_cast<const YUV420Block*>(block);
    if (picture == nullptr) {
        return Error::InvalidDestination;
    }
    const duration t0 = zor::base::MonotonicNow();
    ++frame_count;
    if (frame_count == 1) {
        check_start = t0;
        set_framerate(media.ticks_per_frame);
    } else if (t0 - check_start >= kRateCheckPeriod) {
        CheckFrameRates();
    }
    // The picture was counted above before being dropped, so the measured rate stays that of the
    // input.
    if (skip_next_frame) {
        skip_next_frame = false;
        return Error::NotPassedOn;
    }
    // Taken before set_resolution can zero frame_count, so the choice below still uses this
    // picture's own number.
    const std::uint32_t n = frame_count;
    if (picture->width != media.width || picture->height != media.height) {
        set_resolution(zor::mediadescription::VideoResolution{picture->width, picture->height});
    }
    if ((picture->flags & MEMBLK_FLAG_SEND_IFRAME) != 0) {
        idr_requested = true;
    }
    const bool periodic = n == 1 || n == 15 || n == 30;
    bool idr = periodic;
    if (idr_requested) {
        // A request that comes too early is not lost: idr_requested stays set and later pictures
        // try again. Pictures picked by number are not held to this spacing.
        if (t0 - last_idr_time > kMinIdrSpacing) {
            idr = true;
        } else {
            m_log.Trace("I-Frame sending is postponed");
        }
    }
    if (idr) {
        m_log.Debug("generate idr");
        idr_requested = false;
        last_idr_time = t0;
    }
    const Error r = EncodeFrame(picture, idr);
    if (r != Error::Success) {
        return r;
    }
    const duration t1 = zor::base::MonotonicNow();
    UpdateExecutionTime(t0, t1);
    // At 30 fps the limit is 0.9 / 30 = 30 ms: a picture that took 31 ms makes the next one drop,
    // which gives the encoder time to catch up. Rate 0 is excluded first because it would be the
    // divisor.
    if (frame_skip_enabled && current_frame_rate > 0 &&
        Seconds(t1 - t0) > 0.9 / current_frame_rate) {
        skip_next_frame = true;
    }
    return Error::Success;
}

// Divides the pictures counted since check_start by the time passed. The result is held at 5 or
// more, so a nearly stalled source cannot bring the rate to 0, which would also be a divisor
// below.
void YUVVideoEncoderFilter::CheckFrameRates() {
    const duration t = zor::base::MonotonicNow();
    const std::uint32_t frames = frame_count - frames_at_check;
    const double span = Seconds(t - check_start);
    if (frames > 0 && span > 0) {
        const double measured = frames / span;
        const std::uint32_t m = RoundHalfUp(std::max(measured, 5.0));
        if (verbose && media.ticks_per_frame != 0) {
            const double nominal = 90000.0 / media.ticks_per_frame;
            if (std::fabs(nominal - m) > 0.01 * nominal) {
                m_log.Debug(
                    "The framerate seems to be about %4.2f fps.  We are supposed to be getting "
                    "%4.2f fps.",
                    static_cast<double>(m), nominal);
            }
        }
        // A small change is ignored as jitter. From 30 the limit is 2.7: a measured 28 changes
        // nothing, while 27 is adopted.
        if (std::fabs(current_frame_rate - m) >= 0.09 * current_frame_rate) {
            set_framerate(RoundHalfUp(90000.0 / m));
            // Has to follow set_framerate, which sets current_frame_rate from media again.
            current_frame_rate = m;
        }
    }
    frames_at_check = frame_count;
    check_start = t;
}

void YUVVideoEncoderFilter::UpdateExecutionTime(duration start, duration end) {
    if (!verbose) {
        return;
    }
    const duration d = end - start;
    if (d > std::chrono::milliseconds(20)) {
        m_log.Debug("Too much time spent to encode frame: %4.2fms", Milliseconds(d));
    }
    // Running sum over a ring: the oldest entry leaves the sum before its slot is overwritten, so
    // the array is not added up each time.
    encode_time_sum -= encode_times[encode_time_index];
    encode_times[encode_time_index] = d;
    encode_time_sum += d;
    encode_time_index = (encode_time_index + 1) % encode_times.size();
    if ((g_timed_pictures.fetch_add(1, std::memory_order_relaxed) + 1) % 100 == 0) {
        m_log.Debug("Average time spent encoding and sending with %s: %4.2fms", GetFilterName(),
                    Milliseconds(encode_time_sum) / 10);
        g_timed_pictures.store(1, std::memory_order_relaxed);
    }
}

}  // namespace zor::medialib
