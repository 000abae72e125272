#pragma once
// SIP over one bound UDP socket: one datagram, one message.
#include <boost/asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "zor/net/UdpChannel.h"
#include "zor/sip/SipChannel.h"

class SipUDPChannel : public SipDatagramChannel, public zor::net::UdpChannel<SipUDPChannel> {
public:
    static constexpr std::size_t kReadBufferSize = 32768;

    // The socket is configured and bound; reading starts at once.
    SipUDPChannel(std::shared_ptr<boost::asio::ip::udp::socket> socket, const zor::sip::Hop& hop,
                  bool listener);
    ~SipUDPChannel() override;

    // The address the socket is bound to (the wildcard address for every
    // interface). The hop's local address follows the interface of the last
    // datagram received; this one never changes.
    const zor::net::inet_address& GetBoundAddress() const { return m_boundAddress; }

    // Queues the message as one datagram to the hop's remote address; false
    // when it was dropped at once (the socket can send no more).
    bool Transmit(const zor::sip::Hop& hop, SipMessage& message, bool isRequest) override;

    // UdpChannel hooks.
    void read_completed(boost::asio::mutable_buffer data, const zor::net::inet_address& sender,
                        const zor::net::inet_address& local);
    void read_failed(int error);
    void on_packet_dropped(zor::net::write_result result, int error);
    void on_send_hangup(int error);

private:
    zor::net::inet_address m_boundAddress;
    unsigned char m_readBuffer[kReadBufferSize];
};
