#pragma once

// The video source description a sender offers when X-ART is negotiated: one
// [MS-RTP] video source request entry built from the encoder's initial
// picture, so the far end knows the largest square box and the frame rates
// this side can send before it asks for anything.

#include <cstdint>

#include "zor/medialib/PayloadClass.h"
#include "zor/medialib/mem_block.h"

namespace xart {

// Frame-rate bit mask for F frames per second: 0 below 8, then 1 (8), 3
// (13), 7 (15), 15 (25), 31 (30), 63 (50), 127 (60 and above).
std::uint32_t FrameRateMask(std::uint32_t fps);

// The entry for a picture of width x height at fps, 16:9 or 4:3: L the longer
// side, box L x L, at most L * L / aspect pixels, the frame-rate mask and the
// minimum bitrate of the codec's formula for L x (L / aspect) at fps.
zor::medialib::MSVideoSourceRequest::Entry MakeEntry(std::uint8_t payload_type,
                                                     zor::medialib::PayloadClass cls,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t fps, bool wide);

// Marks every entry's aspect bits: bit 1 (16:9) when wide, else bit 0 (4:3);
// the other of the two bits is cleared, further bits stay.
void SetAspectBits(zor::medialib::MSVideoSourceRequest& request, bool wide);

}  // namespace xart
