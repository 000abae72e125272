#pragma once

#include "zor/base/NtpTime.h"

#include <cstdint>

namespace zor::medialib {

// Send statistics of one SSRC, from which RTCP sender reports are built.
struct TransmissionStats {
    std::uint32_t ssrc = 0;
    zor::base::NtpTime frame_time;    // when the latest new frame was sent
    std::uint32_t rtp_timestamp = 0;  // of that frame
    std::uint32_t packets = 0;
    std::uint32_t octets = 0;  // payload octets
    bool empty = true;         // a default record describes nothing
};

}  // namespace zor::medialib
