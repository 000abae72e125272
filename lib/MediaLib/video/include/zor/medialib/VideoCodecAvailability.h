#pragma once

#include <memory>

#include "zor/endpoint/CodecAvailability.h"

namespace zor::medialib {

// H.264 (AVC, SVC and X-H264UC at 90 kHz) is available when the platform
// coder or the codec kit answers the factory's encoder capability query.
// Every other class goes to `others` (e.g. AudioCodecAvailability), or
// counts as available without one.
class VideoCodecAvailability : public endpoint::CodecAvailability {
public:
    explicit VideoCodecAvailability(
        std::shared_ptr<const endpoint::CodecAvailability> others = nullptr)
        : m_others(std::move(others)) {}

    bool IsAvailable(PayloadClass payloadClass, unsigned clockRate) const override;

private:
    std::shared_ptr<const endpoint::CodecAvailability> m_others;
};

}  // namespace zor::medialib
