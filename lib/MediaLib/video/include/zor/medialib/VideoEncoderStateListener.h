#pragma once

#include <cstdint>

namespace zor::medialib {

// Encoders a remote-desktop stream may negotiate; 0 is the default set.
enum NegoEncoders : std::uint32_t { NEGO_ENCODERS_DEFAULT = 0 };

// Told the end of one encoder negotiation, exactly once per negotiation
// initiated with it.
class VideoEncoderStateListener {
public:
    virtual void OnEncoderNegotiationDone(bool success) = 0;
    virtual ~VideoEncoderStateListener() = default;
};

}  // namespace zor::medialib
