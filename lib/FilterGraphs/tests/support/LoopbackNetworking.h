#pragma once

// Networking for two-sided tests: the machine's interfaces are hidden, so
// candidate gathering and keep-alives see loopback addresses only.

#include <memory>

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

}  // namespace FilterGraphs::test
