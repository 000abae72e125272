#pragma once

// Networking for two-sided tests: the machine's interfaces are hidden, so
// candidate gathering and keep-alives see loopback addresses only.

#include <memory>
#include <vector>

#include "zor/endpoint/IAllowedHostAddresses.h"
#include "zor/endpoint/Networking.h"

namespace FilterGraphs::test {

// One interface "lo" holding 127.0.0.1 and ::1.
class LoopbackNetworking : public endpoint::Networking {
public:
    LoopbackNetworking();

    zor::net::NetworkInterfaceList GetNetworkInterfaces() const override;

private:
    zor::net::NetworkInterfaceList m_interfaces;
};

// Installs a LoopbackNetworking for its lifetime and puts back what was
// installed before.
class ScopedLoopbackNetworking {
public:
    ScopedLoopbackNetworking();
    ~ScopedLoopbackNetworking();
    ScopedLoopbackNetworking(const ScopedLoopbackNetworking&) = delete;
    ScopedLoopbackNetworking& operator=(const ScopedLoopbackNetworking&) = delete;

    const std::shared_ptr<LoopbackNetworking>& Get() const { return m_installed; }

private:
    std::shared_ptr<endpoint::Networking> m_previous;
    std::shared_ptr<LoopbackNetworking> m_installed;
};

// The host addresses ICE may gather from, as the endpoint's networking core
// gives them: those of the installed networking's interfaces that have the
// family of its chosen local address (127.0.0.1 under LoopbackNetworking).
class LoopbackHostAddresses : public endpoint::IAllowedHostAddresses {
public:
    void query_allowed_host_addresses(std::vector<zor::net::inet_address>& addresses) override;
};

// Installs a LoopbackHostAddresses for its lifetime and puts back what was
// installed before.
class ScopedLoopbackHostAddresses {
public:
    ScopedLoopbackHostAddresses();
    ~ScopedLoopbackHostAddresses();
    ScopedLoopbackHostAddresses(const ScopedLoopbackHostAddresses&) = delete;
    ScopedLoopbackHostAddresses& operator=(const ScopedLoopbackHostAddresses&) = delete;

private:
    std::shared_ptr<endpoint::IAllowedHostAddresses> m_previous;
};

}  // namespace FilterGraphs::test
