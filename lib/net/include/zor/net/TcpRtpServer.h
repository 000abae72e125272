#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "zor/net/TcpServer.h"

namespace zor::net {

class TcpPacketIO;

// An accepted socket on its way to the packet socket.
struct tcp_accepted_socket {
    boost::asio::ip::tcp::socket socket;
};

// The listening socket of a TcpPacketIO ("RTP TCP Listener"): hands every
// accepted connection to its packet socket. An engine exception (or a system
// error) while one is handled goes to the packet socket's log, and accepting
// goes on.
class TcpRtpServer : public TcpServer<TcpRtpServer> {
public:
    TcpRtpServer(const inet_address& address, TcpPacketIO* owner, boost::asio::io_context& loop);

    TcpPacketIO* owner() const { return m_owner; }

    void on_incoming_connection(socket_type&& socket);

private:
    TcpPacketIO* const m_owner;
};

}  // namespace zor::net
