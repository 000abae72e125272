#include "zor/net/TcpServer.h"

#include <errno.h>

#include <boost/asio/error.hpp>

#include "zor/log/Category.h"
#include "zor/net/DeadlineTimer.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/TcpException.h"

namespace zor::net {

struct TcpServerBase::state {
    explicit state(boost::asio::io_context& loop) : acceptor(loop), retry(loop) {}

    acceptor_type acceptor;
    DeadlineTimer retry;  // on the engine clock
};

TcpServerBase::TcpServerBase(const inet_address& address, const std::string& name,
                             boost::asio::io_context& loop)
    : m_category(log::Category::GetInstance("net.tcp")),
      m_state(std::make_unique<state>(loop)),
      m_address(address),
      m_name(name) {
    if (const boost::system::error_code error =
            acceptor_init(m_state->acceptor, m_address, m_category)) {
        throw TcpException(error.value());
    }
    if (!m_address.is_port_specified()) {
        boost::system::error_code error;
        const auto bound = m_state->acceptor.local_endpoint(error);
        if (!error) {
            m_address.port(bound.port());
        }
    }
}

TcpServerBase::~TcpServerBase() {
    m_safety.SetNotAlive();
    boost::system::error_code ignored;
    m_state->retry.cancel(ignored);
    // The pending accept ends with the cancellation error.
    m_state->acceptor.close(ignored);
}

TcpServerBase::acceptor_type& TcpServerBase::get_acceptor() {
    return m_state->acceptor;
}

void TcpServerBase::start_accept() {
    if (m_acceptErrorForTest != 0) {
        m_state->acceptor.async_wait(
            acceptor_type::wait_read,
            m_safety.Guard([this](const boost::system::error_code& error) {
                accepted(error ? error
                               : boost::system::error_code(m_acceptErrorForTest,
                                                           boost::system::system_category()),
                         socket_type(m_state->acceptor.get_executor()));
            }));
        return;
    }
    // Readiness first, then accept4: the socket is close-on-exec from the
    // start, which Asio's own accept cannot give.
    m_state->acceptor.async_wait(
        acceptor_type::wait_read, m_safety.Guard([this](const boost::system::error_code& error) {
            socket_type socket(m_state->acceptor.get_executor());
            if (error) {
                accepted(error, std::move(socket));
                return;
            }
            const boost::system::error_code taken = accept_close_on_exec(m_state->acceptor, socket);
            // Gone again before it was taken, as Asio's accept retries too.
            if (taken == boost::asio::error::would_block ||
                taken == boost::asio::error::try_again ||
                taken == boost::asio::error::connection_aborted || taken.value() == EPROTO) {
                start_accept();
                return;
            }
            accepted(taken, std::move(socket));
        }));
}

void TcpServerBase::accepted(const boost::system::error_code& error, socket_type&& socket) {
    if (error == boost::asio::error::operation_aborted) {
        return;  // closing
    }
    if (error) {
        ++m_acceptFailures;
        if (!m_failing) {
            m_failing = true;
            if (m_category.IsEnabledFor(log::Priority::Error)) {
                m_category.LogFormat(log::Priority::Error, "TCP accept failed: %s, error = %d",
                                     error.message().c_str(), error.value());
            }
        }
        retry_later();
        return;
    }
    m_failing = false;
    const base::SafetyFlag::Token alive = m_safety.GetToken();
    if (!deliver(std::move(socket)) || !alive.IsAlive()) {
        return;  // replaced, or destroyed by the owner
    }
    start_accept();
}

void TcpServerBase::retry_later() {
    m_state->retry.expires_after(kAcceptRetryDelay);
    m_state->retry.async_wait(m_safety.Guard([this](const boost::system::error_code& error) {
        if (!error) {
            start_accept();
        }
    }));
}

}  // namespace zor::net
