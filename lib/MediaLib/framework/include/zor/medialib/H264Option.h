#pragma once

#include "zor/medialib/CodecOption.h"
#include "zor/sip/SdpH264Parameters.h"

namespace zor::medialib {

// The codec option of the H.264 payload classes (H264, H264_SVC, H264UC):
// for those classes a non-null Codec::options / CompressedMedia::options
// points at one of these.
struct H264Option : CodecOption {
    zor::sip::SdpH264AVCParameters parameters;
};

// The codec option of the layered UC class: its negotiated UC parameters.
struct H264UCOption : CodecOption {
    zor::sip::SdpH264UCParameters parameters;
};

// The H.264 parameters of a description's option (the AVC part of a UC
// option), or null when its payload
// class is not an H.264 one or it has no option.
class CompressedMedia;
const zor::sip::SdpH264AVCParameters* GetH264Parameters(const CompressedMedia& media);

}  // namespace zor::medialib
