#pragma once

#include "zor/base/NtpTime.h"

#include <cstdint>

namespace zor::medialib {

// Send statistics of one SSRC: the RFC 3550 sender information in wire order,
// filled by the RTP output for our stream and from a received SR.
struct TransmissionStats {
    std::uint32_t ssrc = 0;
    zor::base::NtpTime ntp_timestamp;  // wall-clock time of the report
    std::uint32_t rtp_timestamp = 0;   // matching ntp_timestamp
    std::uint32_t packet_count = 0;
    std::uint32_t octet_count = 0;  // payload octets
    bool empty = true;              // no sender statistics are available
};

}  // namespace zor::medialib
