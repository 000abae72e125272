#pragma once

// The process-wide networking singleton of the endpoint, reached through this
// seam: the endpoint installs its instance, tests install fakes.

#include <memory>

namespace zor::sip {

class INetworkingCore;

class INetworking {
public:
    virtual ~INetworking() = default;

    // Null while networking is not initialised.
    static std::shared_ptr<INetworking> getInstancePtr();
    static INetworking* getInstance();
    // Installs (or with null, removes) the process's instance; called on the
    // engine dispatcher thread.
    static void SetInstance(std::shared_ptr<INetworking> instance);

    virtual INetworkingCore* GetNetworkingCore() = 0;
};

}  // namespace zor::sip
