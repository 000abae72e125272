#pragma once

#include <cstdint>
#include <memory>

#include "zor/net/inet_address.h"

namespace zor::fwt {

class MSBandwidthConfigurationResponse;

// One relay or discovery result. A record whose transport is 0 stands for
// "no result", whatever its addresses hold.
struct FWT_Addresses {
    zor::net::inet_address relayed = zor::net::inet_address::v4_any(0);
    zor::net::inet_address relayed6 = zor::net::inet_address::v6_any(0);
    // Local address the exchange with the relay ran from (the TCP
    // connection's local address over TCP): the candidates' related address.
    zor::net::inet_address related = zor::net::inet_address::v4_any(0);
    // Mapped address the relay reported, else the any address of the
    // relayed address's family.
    zor::net::inet_address reflexive = zor::net::inet_address::v4_any(0);
    // Local address the relay's answer arrived on.
    zor::net::inet_address base = zor::net::inet_address::v4_any(0);
    // 0 empty, 1 obtained over UDP, 3 obtained over TCP.
    std::uint32_t transport = 0;
    // MS-TURN bandwidth-management answer; empty for IETF allocations.
    std::shared_ptr<MSBandwidthConfigurationResponse> bandwidthResponse;

    bool filled() const { return transport != 0; }
};

// Where relay and discovery results go: the graph's candidate collector.
// `component` is 1 for RTP, 2 for RTCP (zor::fwt::IceCandidate::Component).
class STUN_TURN_AllocDone {
public:
    virtual ~STUN_TURN_AllocDone() = default;
    virtual void onAllocDone(std::int32_t component, const FWT_Addresses& first,
                             const FWT_Addresses& second) = 0;
};

}  // namespace zor::fwt
