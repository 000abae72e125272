#pragma once

#include "zor/endpoint/CodecAvailability.h"

namespace zor::medialib {

// The audio payloads this engine codes: G.711, G.722, G.722.1 and Siren7,
// Opus, comfort noise and telephone events always; SILK only with an SDK
// installed (SilkSdk::SetInstance) and at one of its decoders' rates (8, 16
// or 24 kHz). Classes it does not know (video and the rest) are left to
// their own coders and answer true.
class AudioCodecAvailability : public endpoint::CodecAvailability {
public:
    bool IsAvailable(PayloadClass payloadClass, unsigned clockRate) const override;
};

}  // namespace zor::medialib
