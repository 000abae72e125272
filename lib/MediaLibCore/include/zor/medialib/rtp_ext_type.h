#pragma once

#include <cstdint>

namespace zor::medialib {

// Kind of an RTP header extension as negotiated with a=extmap: 1 transmission
// time offset, 2 audio level, 3 frame information, 4 active speaker (the
// values of rtp_extension_kind in zor/medialib/Packet.h).
using rtp_ext_type = std::uint8_t;

}  // namespace zor::medialib
