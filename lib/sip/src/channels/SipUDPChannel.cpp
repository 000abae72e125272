#include "zor/sip/SipUDPChannel.h"

#include <boost/asio/buffer.hpp>

#include "zor/sip/SipChannelOwner.h"

using zor::net::inet_address;
using zor::net::ZBuffer;
using zor::sip::Hop;

SipUDPChannel::SipUDPChannel(std::shared_ptr<boost::asio::ip::udp::socket> socket, const Hop& hop,
                             bool listener)
    : SipDatagramChannel(hop, listener),
      zor::net::UdpChannel<SipUDPChannel>(std::move(socket),
                                          hop.getLocalAddress().is_v4() ? AF_INET : AF_INET6),
      m_boundAddress(hop.getLocalAddress()) {
    start_read(m_readBuffer, sizeof m_readBuffer);
}

SipUDPChannel::~SipUDPChannel() {
    // A message sent in the turn that ends the channel (an un-REGISTER at
    // shut-down) still leaves: the posted sender would find the channel gone.
    send_queued_now();
}

void SipUDPChannel::read_completed(boost::asio::mutable_buffer data, const inet_address& sender,
                                   const inet_address& local) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("Received SIP UDP from %s -> %s (local interface)", sender.to_string().c_str(),
                    local.to_string().c_str());
    }
    if (!UpdateHopLocalInetAddress(sender, local)) {
        m_log.Warn("SipUDPChannel::OnReceived: UpdateHopLocalInetAddress() failed.");
        return;
    }
    const Hop from(SipTransportType::UDP, sender, GetHop().getLocalAddress());
    SipDatagramChannel::Receive(from, boost::asio::const_buffer(data.data(), data.size()));
}

void SipUDPChannel::read_failed(int) {
    m_log.Error("Hangup");
}

void SipUDPChannel::on_packet_dropped(zor::net::write_result result, int) {
    // That datagram is lost; the ones queued after it still go out. An
    // unreachable destination is no fault of the socket (already logged).
    if (result != zor::net::write_result::unreachable) {
        m_log.Error("Hangup");
    }
}

void SipUDPChannel::on_send_hangup(int) {
    m_log.Error("Hangup");
}

bool SipUDPChannel::Transmit(const Hop& hop, SipMessage& message, bool isRequest) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ZBuffer data = PrepareTransmission(message, isRequest, hop);
    LogOutgoing(data);
    const inet_address& remote = hop.getRemoteAddress();
    const inet_address local = hop.getLocalAddress().is_specified()
                                   ? hop.getLocalAddress()
                                   : inet_address::any_from(remote.family(), 0);
    return send(std::move(data), remote, local);
}
