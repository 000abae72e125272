#pragma once

#include <chrono>

namespace zor::medialib {

// Told the round-trip times the RTCP controller measures.
class roundtrip_time_listener {
public:
    virtual ~roundtrip_time_listener() = default;
    // `roundTrip` is the round-trip time; `first` is an earlier estimate.
    virtual void on_roundtrip_time(std::chrono::nanoseconds first,
                                   std::chrono::nanoseconds roundTrip) = 0;
};

}  // namespace zor::medialib
