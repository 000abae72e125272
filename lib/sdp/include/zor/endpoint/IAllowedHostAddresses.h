#pragma once

// The host addresses the endpoint's networking core lets ICE use, reached
// through this seam: the endpoint installs its networking core, tests
// install fakes.

#include <memory>
#include <vector>

#include "zor/net/inet_address.h"

namespace endpoint {

class IAllowedHostAddresses {
public:
    virtual ~IAllowedHostAddresses() = default;

    // Appends the addresses of the current network interfaces that have the
    // family of the endpoint's chosen local address.
    virtual void query_allowed_host_addresses(std::vector<zor::net::inet_address>& addresses) = 0;

    // Null while networking is not up.
    static std::shared_ptr<IAllowedHostAddresses> getInstancePtr();
    // Installs (or with null, removes) the process's instance.
    static void SetInstance(std::shared_ptr<IAllowedHostAddresses> instance);
};

}  // namespace endpoint
