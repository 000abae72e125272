#include "zor/medialib/turn/DirectTCP.h"

#include "zor/fwt/MediaRelayInfo.h"
#include "zor/log/Category.h"
#include "zor/medialib/turn/Allocation.h"

namespace zor::medialib::turn {

DirectTCP::DirectTCP(const std::weak_ptr<Allocation>& allocation,
                     const zor::fwt::MediaRelayInfo* relay,
                     const std::shared_ptr<zor::net::flow_control_interface>& flowControl,
                     std::uint8_t transports)
    : TCP(allocation, relay, flowControl, "medialib.turn.tcp"), m_transports(transports) {
    if (relay != nullptr && !relay->addresses.empty()) {
        start_tcp(address_at(0));
    }
}

zor::net::inet_address DirectTCP::address_at(std::size_t index) const {
    zor::net::inet_address address = relay()->addresses[index];
    address.port(relay()->tcpPort);
    return address;
}

bool DirectTCP::canUseNextAddress() const {
    return relay() != nullptr && m_index + 1 < relay()->addresses.size();
}

bool DirectTCP::tryNextAddress() {
    if (!canUseNextAddress()) {
        return false;
    }
    ++m_index;
    const zor::net::inet_address address = address_at(m_index);
    log().Debug("TURN TCP trying next IP address %s of %s", address.to_address_string().c_str(),
                relay()->hostName.c_str());
    start_tcp(address);
    return true;
}

void DirectTCP::on_tcp_connected() {
    log().Debug("connected to TCP TURN server %s", describe().c_str());
    if ((m_transports & Allocation::TRANSPORT_PSEUDO_TLS) != 0) {
        start_pseudo_tls();
    } else {
        on_tls_connected();
    }
}

}  // namespace zor::medialib::turn
