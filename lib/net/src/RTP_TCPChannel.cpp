#include "zor/net/RTP_TCPChannel.h"

#include <utility>

namespace zor::net {

RTP_TCPChannel::RTP_TCPChannel(socket_type&& socket, const std::string& name,
                               std::shared_ptr<flow_control_interface> flowControl)
    : TcpChannel(std::move(socket), name), m_flowControl(std::move(flowControl)) {}

RTP_TCPChannel::~RTP_TCPChannel() = default;

void RTP_TCPChannel::Write(ZBuffer&& block) {
    if (m_flowControl) {
        m_flowControl->on_data_penging(static_cast<unsigned>(block.size()));
        m_flowControl->on_packet_pending(1);
    }
    TcpChannel::Write(std::move(block));
}

void RTP_TCPChannel::OnPacketSent() {
    if (m_flowControl) {
        m_flowControl->on_packet_sent();
    }
}

// A dropped block leaves the queue as well; without this the controller would
// count it as pending for ever and hold the sender back.
void RTP_TCPChannel::on_packet_dropped() {
    if (m_flowControl) {
        m_flowControl->on_packet_sent();
    }
}

}  // namespace zor::net
