#pragma once

#include <memory>
#include <string>

#include "zor/net/TcpChannel.h"
#include "zor/net/flow_control_interface.h"

namespace zor::net {

// A TCP channel for media: every block written counts as one pending packet
// with the flow controller until it has been sent or dropped, so the
// controller sees the queue that the connection builds up. The controller is
// shared with the media sender and may be null.
class RTP_TCPChannel : public TcpChannel {
public:
    RTP_TCPChannel(socket_type&& socket, const std::string& name,
                   std::shared_ptr<flow_control_interface> flowControl);
    ~RTP_TCPChannel() override;

    void Write(ZBuffer&& block) override;
    void OnPacketSent() override;
    void on_packet_dropped() override;

    const std::shared_ptr<flow_control_interface>& flow_control() const { return m_flowControl; }

private:
    std::shared_ptr<flow_control_interface> m_flowControl;
};

}  // namespace zor::net
