#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zor/fwt/IceConfiguration.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/net/HostUtils.h"

namespace endpoint::test {

// Media relays at these addresses give the media's address families.
inline void SetTestMediaRelays(zor::fwt::IceFirewallTraversal& traversal,
                               const std::vector<std::string>& addresses) {
    auto relays = std::make_shared<zor::fwt::MediaRelayInfoList>();
    for (const std::string& text : addresses) {
        zor::fwt::MediaRelayInfo relay;
        relay.hostName = text;
        relay.addresses = zor::net::ResolveInetAddresses(text);
        relays->push_back(relay);
    }
    // Settles the traversal's own start-up work first, which clears the
    // relays.
    traversal.ApplyIETFMediaRelays(std::make_shared<zor::fwt::IceConfiguration>());
    traversal.SetMediaRelays(relays);
}

}  // namespace endpoint::test
