#pragma once

#include <chrono>

namespace zor::medialib {

// Told the round-trip times the RTCP controller measures.
class roundtrip_time_listener {
public:
    virtual ~roundtrip_time_listener() = default;
    // `rtt` is the latest measured round-trip time; `average_rtt` is its
    // smoothed average.
    virtual void on_roundtrip_time(std::chrono::nanoseconds rtt,
                                   std::chrono::nanoseconds average_rtt) = 0;
};

}  // namespace zor::medialib
