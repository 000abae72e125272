#pragma once

namespace zor::medialib {

class CompoundPacket;

// Receives every parsed RTCP compound of a session; the packets live for the
// call only.
class RtcpPacketHandler {
public:
    virtual ~RtcpPacketHandler() = default;
    virtual void OnRtcpPacket(const CompoundPacket* packet) = 0;
};

}  // namespace zor::medialib
