#include "zor/net/TcpRtpServer.h"

#include <boost/system/system_error.hpp>
#include <utility>

#include "zor/base/Exception.h"
#include "zor/net/TcpException.h"
#include "zor/net/TcpPacketIO.h"

namespace zor::net {

TcpRtpServer::TcpRtpServer(const inet_address& address, TcpPacketIO* owner,
                           boost::asio::io_context& loop)
    : TcpServer(address, "RTP TCP Listener", loop), m_owner(owner) {}

void TcpRtpServer::on_incoming_connection(socket_type&& socket) {
    // Caught here rather than in TcpServer, which would stop accepting: one
    // bad connection must not close the listener.
    try {
        tcp_accepted_socket accepted{std::move(socket)};
        m_owner->OnIncomingConnection(this, accepted);
    } catch (const base::Exception& exception) {
        m_owner->on_server_exception(this, exception);
    } catch (const boost::system::system_error& error) {
        // The peer may be gone before its address could be read.
        m_owner->on_server_exception(this, TcpException(error.code().value()));
    }
}

}  // namespace zor::net
