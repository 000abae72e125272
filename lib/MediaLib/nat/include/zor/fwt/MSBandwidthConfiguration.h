#pragma once

// The bandwidth reservation a stream wants of a Microsoft edge relay, and the
// relay's answer to it.

#include <string>

#include "zor/fwt/stun/STUN_Types.h"
#include "zor/net/inet_address.h"

namespace zor::fwt {

struct MSBandwidthConfiguration {
    MsBWMReservationAmount amount;
    zor::net::inet_address remoteSite = zor::net::inet_address::v4_any(0);
    // Unspecified when the peer has no relay site.
    zor::net::inet_address remoteRelaySite = zor::net::inet_address::v4_any(0);
    std::string sipCallId;  // masked in traces
    // Only its port is sent.
    zor::net::inet_address localSite = zor::net::inet_address::v4_any(0);
};

// The four MS-*-ADDRESS-RESP answers of an Allocate; absent ones are zero.
class MSBandwidthConfigurationResponse {
public:
    MsRSVPResponse localSite;
    MsRSVPResponse localRelaySite;
    MsRSVPResponse remoteSite;
    MsRSVPResponse remoteRelaySite;
};

}  // namespace zor::fwt
