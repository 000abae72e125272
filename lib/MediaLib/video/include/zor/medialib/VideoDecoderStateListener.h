#pragma once

#include <cstdint>

namespace zor::medialib {

// Decoders a remote-desktop stream may negotiate; 0 is the default set.
enum NegoDecoders : std::uint32_t { NEGO_DECODERS_DEFAULT = 0 };

// Told the end of one decoder negotiation, exactly once per negotiation
// initiated with it.
class VideoDecoderStateListener {
public:
    virtual void OnDecoderNegotiationDone(bool success) = 0;
    virtual ~VideoDecoderStateListener() = default;
};

}  // namespace zor::medialib
