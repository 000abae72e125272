#pragma once

#include <cstdint>

namespace zor::medialib {

// A filter whose output carries an RTP payload type chosen by its owner.
class RtpPacketizer {
public:
    virtual void SetPType(std::uint8_t payloadType) = 0;
    virtual ~RtpPacketizer() = default;
};

}  // namespace zor::medialib
