#pragma once

#include <cstdint>

namespace zor::medialib {

// What an RTP input reports of one received source to the RTCP controller,
// which builds receiver report blocks from it (RFC 3550 6.4.1).
struct reception_stats {
    std::uint32_t extended_highest_sequence = 0;  // cycles in the high half
    std::uint32_t cumulative_lost = 0;            // since the stream started
    std::uint32_t received_packets = 0;           // since the stream started
    std::uint32_t jitter = 0;                     // interarrival jitter, timestamp units
    // The stream (re)started since the last report: the controller compares
    // it with zero counters instead of its previous record.
    bool new_stream = true;

    void clear() { *this = reception_stats(); }
};

}  // namespace zor::medialib
