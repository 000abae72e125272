#pragma once

// The endpoint's process-wide networking object as the streams read it: the
// network interfaces in use. The endpoint installs its instance; tests
// install fakes.

#include <memory>

#include "zor/net/NetworkInterfaceInfo.h"

namespace endpoint {

class Networking {
public:
    virtual ~Networking() = default;

    // Null while none is installed. Safe from any thread.
    static std::shared_ptr<Networking> getInstancePtr();
    // The installed instance, or null. Valid only while it stays installed:
    // callers that keep it across other work hold getInstancePtr() instead.
    static Networking* getInstance();
    // Installs (or with null, removes) the process's instance.
    static void SetInstance(std::shared_ptr<Networking> instance);

    // The interfaces in use, each with its addresses.
    virtual zor::net::NetworkInterfaceList GetNetworkInterfaces() const = 0;

    // The local address of each family in use: by default the first one of
    // that family the interfaces list, port 0; unspecified (any, port 0) when
    // there is none.
    virtual zor::net::inet_address get_IPv4_address() const;
    virtual zor::net::inet_address get_IPv6_address() const;
};

}  // namespace endpoint
