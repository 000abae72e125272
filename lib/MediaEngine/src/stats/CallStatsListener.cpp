/*
 * Runs the accept loop of the call-statistics listener. run prepares the acceptor and starts
 * do_accept, which waits for readiness; on_ready takes the connection and passes the outcome to
 * on_accept, which starts a Session and goes on accepting, at once or through accept_later. One
 * wait or retry is pending at a time and each step arms the next, so a branch that returns without
 * doing so ends the loop. Pending waits hold a shared_ptr to the listener, so it must itself be
 * owned by one; the retry timer does not keep it alive.
 */
#include "CallStatsListener.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "CallStatsSession.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/net/SocketHelpers.h"

namespace stats {

using zor::log::FlfTrace;

namespace {

// Errors of the one connection being taken: the next accept may succeed at
// once (accept(2) passes pending network errors of the new socket on).
bool OfTheConnection(const boost::system::error_code& error) {
    // The numbers below are errno values and mean that only in the system category; the same
    // number in another category is a different error.
    if (error.category() != boost::system::system_category()) {
        return false;
    }
    switch (error.value()) {
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENONET:
        case ENOPROTOOPT:
        case EOPNOTSUPP:
        case EINTR:
            return true;
        // Shortages such as EMFILE, ENFILE, ENOBUFS and ENOMEM end up here and lead to the
        // back-off.
        default:
            return false;
    }
}

}  // namespace

Listener::Listener(boost::asio::io_context& loop, zor::log::Category& log)
    : Listener(loop, log, std::make_shared<const CallStatsOptions>()) {}

// `options` must not be null: on_accept reads the connection limit from it.
Listener::Listener(boost::asio::io_context& loop, zor::log::Category& log,
                   std::shared_ptr<const CallStatsOptions> options)
    : m_log(log),
      m_loop(loop),
      m_acceptor(loop),
      m_options(std::move(options)),
      m_connections(std::make_shared<std::atomic<std::size_t>>(0)),
      m_retry(loop),
      m_sequence(loop) {
    FlfTrace trace(m_log, "Listener");
}

Listener::~Listener() {
    FlfTrace trace(m_log, "~Listener");
    // Lowered first, so a retry callback that is already queued does not run on a destroyed
    // listener.
    m_safety.SetNotAlive();
    // The overloads with an error code are used because nothing may be thrown out of a destructor.
    boost::system::error_code ignored;
    m_retry.cancel(ignored);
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
    // Has to precede bind, which is where address reuse takes effect.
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
    // Readiness may be gone by the accept: it must not block the loop.
    m_acceptor.non_blocking(true, error);
    if (error) {
        return error;
    }
    // Reached only when every step has succeeded; a failed run leaves no wait pending.
    do_accept();
    return {};
}

void Listener::close() {
    FlfTrace trace(m_log, "close");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    boost::system::error_code error;
    // Done before the early return, so a pending retry is cancelled even if the acceptor is
    // already closed.
    m_retry.cancel(error);
    if (!m_acceptor.is_open()) {
        return;
    }
    // Closing completes a pending wait with operation_aborted, which on_accept takes as the end of
    // the loop.
    m_acceptor.close(error);
    if (error) {
        throw boost::system::system_error(error);
    }
}

boost::asio::ip::tcp::endpoint Listener::local_endpoint() const {
    boost::system::error_code error;
    // An error, as when the acceptor is not open, gives a default endpoint instead of an
    // exception. After binding to port 0 this tells which port the system chose.
    return m_acceptor.local_endpoint(error);
}

void Listener::do_accept() {
    FlfTrace trace(m_log, "do_accept");
    // The socket passed on here is unopened, which suffices because on_accept returns on an error
    // before using it.
    if (m_acceptErrorForTest != 0) {
        m_acceptor.async_wait(
            boost::asio::ip::tcp::acceptor::wait_read,
            [self = shared_from_this()](const boost::system::error_code& error) {
                self->on_accept(error ? error
                                      : boost::system::error_code(self->m_acceptErrorForTest,
                                                                  boost::system::system_category()),
                                Socket(boost::asio::make_strand(self->m_loop)));
            });
        return;
    }
    // Readiness first, then accept4: the connection is close-on-exec from
    // the start, which Asio's own accept cannot give (a program started by
    // another thread meanwhile would keep it). Each connection gets its own
    // strand; the completion keeps the listener.
    m_acceptor.async_wait(boost::asio::ip::tcp::acceptor::wait_read,
                          [self = shared_from_this()](const boost::system::error_code& error) {
                              self->on_ready(error);
                          });
}

void Listener::on_ready(const boost::system::error_code& error) {
    // Made before the error check, since on_accept takes a socket in either case.
    Socket socket(boost::asio::make_strand(m_loop));
    if (error) {
        on_accept(error, std::move(socket));
        return;
    }
    boost::asio::ip::tcp::socket accepted(m_loop);
    boost::system::error_code taken = zor::net::accept_close_on_exec(m_acceptor, accepted);
    // Gone again before it was taken: wait for the next one.
    if (taken == boost::asio::error::would_block || taken == boost::asio::error::try_again) {
        do_accept();
        return;
    }
    if (!taken) {
        // Onto the connection's strand, the same descriptor.
        const boost::asio::ip::tcp protocol = accepted.local_endpoint().protocol();
        // After release no object owns the descriptor until assign succeeds, so a failed assign
        // has to close it by hand. The failure stays in `taken` and reaches on_accept like a
        // failed accept.
        const int fd = accepted.release();
        socket.assign(protocol, fd, taken);
        if (taken) {
            ::close(fd);
        }
    }
    on_accept(taken, std::move(socket));
}

void Listener::on_accept(const boost::system::error_code& error, Socket socket) {
    FlfTrace trace(m_log, "on_accept");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (error == boost::asio::error::operation_aborted) {
        // The acceptor was closed: the loop ends here.
        m_log.Error("%s", error.message().c_str());
        return;
    }
    if (!m_acceptor.is_open()) {
        return;  // closed after this connection was taken: not served
    }
    if (error) {
        if (!m_failing) {
            m_failing = true;
            m_log.Error("%s", error.message().c_str());
        }
        if (OfTheConnection(error)) {
            do_accept();
        } else {
            accept_later();
        }
        return;
    }
    // A success ends the run of failures: the next one is logged again and its back-off starts
    // from the first delay.
    m_failing = false;
    m_retryDelay = kAcceptRetryFirst;
    // The listener only reads this counter, which it hands to each session. With a limit of 2 and
    // two connections open, a third is taken and closed, so its client sees the end at once
    // instead of waiting in the queue.
    if (m_connections->load() >= m_options->maxConnections) {
        if (!m_full) {
            m_full = true;
            m_log.Warn("%s: %zu connections open; further ones are closed until one ends",
                       "on_accept", m_options->maxConnections);
        }
        boost::system::error_code ignored;
        socket.shutdown(boost::asio::socket_base::shutdown_both, ignored);
        socket.close(ignored);
        do_accept();
        return;
    }
    m_full = false;
    auto session = std::make_shared<Session>(std::move(socket), m_log, m_options, m_connections);
    // The session is already running when the signal hands it to the slots, and the slots finish
    // before the next accept is armed.
    session->run();
    session_started(session);
    do_accept();
}

void Listener::accept_later() {
    m_retry.expires_after(m_retryDelay);
    // Takes effect with the next failure: the waits run 50, 100, 200, 400, 800 and then 1000 ms,
    // where 1600 is capped.
    m_retryDelay = std::min(2 * m_retryDelay, kAcceptRetryMax);
    m_retry.async_wait(m_safety.Guard([this](const boost::system::error_code& error) {
        ZOR_DCHECK_SEQUENCE(m_sequence);
        // The timer may have expired just before close cancelled it; the callback then arrives
        // without an error, and only this test stops it.
        if (!error && m_acceptor.is_open()) {
            do_accept();
        }
    }));
}

}  // namespace stats
