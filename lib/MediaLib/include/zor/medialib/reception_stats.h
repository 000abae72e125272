#pragma once

#include <cstdint>

namespace zor::medialib {

// What an RTP input reports of one source to the RTCP controller, which
// builds receiver reports from it (RFC 3550 6.4.1).
struct reception_stats {
    std::uint32_t extended_highest_sequence = 0;  // cycles in the high half
    std::uint32_t lost = 0;                       // cumulative
    std::uint32_t received = 0;
    std::uint32_t jitter = 0;  // interarrival jitter, timestamp units
    bool reset = true;         // the source restarted since the last report
};

}  // namespace zor::medialib
