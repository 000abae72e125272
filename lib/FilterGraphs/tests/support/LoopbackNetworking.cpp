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

ScopedLoopbackNetworking::ScopedLoopbackNetworking()
    : m_previous(endpoint::Networking::getInstancePtr()),
      m_installed(std::make_shared<LoopbackNetworking>()) {
    endpoint::Networking::SetInstance(m_installed);
}

ScopedLoopbackNetworking::~ScopedLoopbackNetworking() {
    endpoint::Networking::SetInstance(std::move(m_previous));
}

}  // namespace FilterGraphs::test
