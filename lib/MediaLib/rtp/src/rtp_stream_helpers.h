#pragma once

// Sequence and timestamp arithmetic, rate-limited logging and frame
// completeness shared by UdpRtpInput and its per-source rtp_stream.

#include "zor/log/Category.h"
#include "zor/medialib/Frame.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/RTPInputBase.h"

#include <chrono>
#include <cstdint>

namespace zor::medialib::rtp_stream_helpers {

using time_point = RTPInputBase::time_point;
using duration = std::chrono::nanoseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;
using zor::log::Priority;

// The least time between two lines of one rate-limited kind.
constexpr std::chrono::seconds kLogInterval{5};

inline std::int16_t seq_diff(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

inline std::int32_t ts_diff(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b);
}

inline int to_ms(duration d) {
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(d).count());
}

inline duration ticks_to_time(double ticks, std::uint32_t rate) {
    return duration(static_cast<std::int64_t>(ticks * 1e9 / rate));
}

// True when a rate-limited line may go out now (always at trace).
inline bool log_due(zor::log::Category& category, time_point& last, time_point now) {
    if (category.IsEnabledFor(Priority::Trace)) {
        return true;
    }
    if (last == time_point{} || now - last >= kLogInterval) {
        last = now;
        return true;
    }
    return false;
}

// A frame is complete at its end when the last packet has the marker or the
// next queued frame begins right after it.
inline bool end_complete(const Frame& frame) {
    if (frame.last_packet && frame.last_packet->marker) {
        return true;
    }
    return frame.next && frame.next->first_sequence_number ==
                             static_cast<std::uint16_t>(frame.last_sequence_number + 1);
}

inline std::uint32_t missing_inside(const Frame& frame) {
    const auto span =
        static_cast<std::uint16_t>(frame.last_sequence_number - frame.first_sequence_number + 1);
    return span > frame.packet_count ? span - frame.packet_count : 0;
}

}  // namespace zor::medialib::rtp_stream_helpers
