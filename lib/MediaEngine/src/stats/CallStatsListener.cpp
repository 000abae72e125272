#include "CallStatsListener.h"

#include <fcntl.h>

#include <utility>

#include <boost/asio/socket_base.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "CallStatsSession.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/net/SocketHelpers.h"

namespace stats {

using zor::log::FlfTrace;

Listener::Listener(boost::asio::io_context& loop, zor::log::Category& log)
    : Listener(loop, log, std::make_shared<const CallStatsOptions>()) {}

Listener::Listener(boost::asio::io_context& loop, zor::log::Category& log,
                   std::shared_ptr<const CallStatsOptions> options)
    : m_log(log), m_loop(loop), m_acceptor(loop), m_options(std::move(options)), m_sequence(loop) {
    FlfTrace trace(m_log, "Listener");
}

Listener::~Listener() {
    FlfTrace trace(m_log, "~Listener");
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
}

boost::system::error_code Listener::run(const boost::asio::ip::tcp::endpoint& endpoint) {
    FlfTrace trace(m_log, "run");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    boost::system::error_code error;
    zor::net::open_close_on_exec(m_acceptor, endpoint.protocol(), error);
    if (error) {
        return error;
    }
    m_acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
    if (error) {
        return error;
    }
    m_acceptor.bind(endpoint, error);
    if (error) {
        return error;
    }
    m_acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    if (error) {
        return error;
    }
    do_accept();
    return {};
}

void Listener::close() {
    FlfTrace trace(m_log, "close");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_acceptor.is_open()) {
        return;
    }
    boost::system::error_code error;
    m_acceptor.close(error);
    if (error) {
        throw boost::system::system_error(error);
    }
}

boost::asio::ip::tcp::endpoint Listener::local_endpoint() const {
    boost::system::error_code error;
    return m_acceptor.local_endpoint(error);
}

void Listener::do_accept() {
    FlfTrace trace(m_log, "do_accept");
    // Each connection gets its own strand; the completion keeps the listener.
    m_acceptor.async_accept(
        boost::asio::make_strand(m_loop),
        [self = shared_from_this()](const boost::system::error_code& error, Socket socket) {
            self->on_accept(error, std::move(socket));
        });
}

void Listener::on_accept(const boost::system::error_code& error, Socket socket) {
    FlfTrace trace(m_log, "on_accept");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (error) {
        m_log.Error("%s", error.message().c_str());
        return;
    }
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);  // no program inherits a client
    auto session = std::make_shared<Session>(std::move(socket), m_log, m_options);
    session->run();
    session_started(session);
    do_accept();
}

}  // namespace stats
