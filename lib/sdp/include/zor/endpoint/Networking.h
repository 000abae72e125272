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
    // Installs (or with null, removes) the process's instance.
    static void SetInstance(std::shared_ptr<Networking> instance);

    // The interfaces in use, each with its addresses.
    virtual zor::net::NetworkInterfaceList GetNetworkInterfaces() const = 0;
};

}  // namespace endpoint
