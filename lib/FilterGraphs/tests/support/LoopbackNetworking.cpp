/*
 * Replaces the process-wide networking and allowed-host-address instances so that tests see only
 * the loopback interface. Each scoped class saves the current instance, installs its own and puts
 * the saved one back on destruction. LoopbackHostAddresses looks up the networking instance at
 * each query, so it follows whichever one is installed then.
 */
#include "LoopbackNetworking.h"

#include <utility>

namespace FilterGraphs::test {

LoopbackNetworking::LoopbackNetworking() {
    auto lo = std::make_shared<zor::net::NetworkInterfaceInfo>();
    lo->name = "lo";
    lo->displayName = "lo";
    lo->addresses = {zor::net::inet_address::from_string("127.0.0.1"),
                     zor::net::inet_address::from_string("::1")};
    lo->netmask = zor::net::inet_address::from_string("255.0.0.0");
    lo->preferred = true;
    m_interfaces.push_back(std::move(lo));
}

zor::net::NetworkInterfaceList LoopbackNetworking::GetNetworkInterfaces() const {
    return m_interfaces;
}

// The previous instance is read in the initialiser list, before SetInstance replaces it. Nested
// scopes must end in reverse order, or an older instance is put back too early.
ScopedLoopbackNetworking::ScopedLoopbackNetworking()
    : m_previous(endpoint::Networking::getInstancePtr()),
      m_installed(std::make_shared<LoopbackNetworking>()) {
    endpoint::Networking::SetInstance(m_installed);
}

ScopedLoopbackNetworking::~ScopedLoopbackNetworking() {
    endpoint::Networking::SetInstance(std::move(m_previous));
}

void LoopbackHostAddresses::query_allowed_host_addresses(
    std::vector<zor::net::inet_address>& addresses) {
    const auto networking = endpoint::Networking::getInstancePtr();
    if (!networking) {
        return;
    }
    const zor::net::inet_address chosen = networking->get_IPv4_address().is_address_specified()
                                              ? networking->get_IPv4_address()
                                              : networking->get_IPv6_address();
    if (!chosen.is_address_specified()) {
        return;
    }
    for (const auto& entry : networking->GetNetworkInterfaces()) {
        for (const auto& address : entry->addresses) {
            if (address.family() == chosen.family()) {
                addresses.push_back(address);
            }
        }
    }
}

ScopedLoopbackHostAddresses::ScopedLoopbackHostAddresses()
    : m_previous(endpoint::IAllowedHostAddresses::getInstancePtr()) {
    endpoint::IAllowedHostAddresses::SetInstance(std::make_shared<LoopbackHostAddresses>());
}

ScopedLoopbackHostAddresses::~ScopedLoopbackHostAddresses() {
    endpoint::IAllowedHostAddresses::SetInstance(std::move(m_previous));
}

}  // namespace FilterGraphs::test
