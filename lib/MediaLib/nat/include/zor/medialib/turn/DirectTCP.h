#pragma once

#include <cstdint>
#include <memory>

#include "zor/medialib/turn/TCP.h"

namespace zor::medialib::turn {

// A TURN TCP connection straight to the relay's resolved addresses, one
// after the other, at the relay's TCP port.
class DirectTCP : public TCP {
public:
    DirectTCP(const std::weak_ptr<Allocation>& allocation, const zor::fwt::MediaRelayInfo* relay,
              const std::shared_ptr<zor::net::flow_control_interface>& flowControl,
              std::uint8_t transports);

    bool canUseNextAddress() const override;
    bool tryNextAddress() override;

protected:
    void on_tcp_connected() override;

private:
    zor::net::inet_address address_at(std::size_t index) const;

    std::uint32_t m_index = 0;
    const std::uint8_t m_transports;
};

}  // namespace zor::medialib::turn
