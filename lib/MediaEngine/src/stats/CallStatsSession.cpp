/*
 * Takes one server-side WebSocket connection from an accepted socket to its end. run() starts a
 * chain of asynchronous steps in which each completion handler starts the next: TLS handshake
 * where configured, upgrade request, accept or refusal, then a read loop with writes beside it.
 * m_state tells each handler whether it may still act. Stream handlers hold a shared_ptr to the
 * session, so it must be owned by one before run() and lives until they have finished. State,
 * buffer and pending text have no lock, so calls must come on one sequence.
 */
#include "CallStatsSession.h"

#include <utility>

#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream_base.hpp>

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace stats {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using zor::log::FlfTrace;

Session::Session(Socket socket, zor::log::Category& log)
    : Session(std::move(socket), log, std::make_shared<const CallStatsOptions>()) {}

Session::Session(Socket socket, zor::log::Category& log,
                 std::shared_ptr<const CallStatsOptions> options)
    : Session(std::move(socket), log, std::move(options), nullptr) {}

Session::Session(Socket socket, zor::log::Category& log,
                 std::shared_ptr<const CallStatsOptions> options,
                 std::shared_ptr<std::atomic<std::size_t>> connections)
    : m_log(log), m_options(std::move(options)) {
    // The alternative stored here fixes the transport for good; later code asks the variant, not
    // the options.
    if (m_options->tls) {
        m_ws = std::make_unique<TlsStream>(std::move(socket), *m_options->tls);
    } else {
        m_ws = std::make_unique<PlainStream>(std::move(socket));
    }
    // Counted only after the stream exists. From here a non-null m_connections means one decrement
    // is still owed, which drop_connection() pays.
    if (connections) {
        connections->fetch_add(1);
        m_connections = std::move(connections);
    }
}

Session::~Session() {
    FlfTrace trace(m_log, "~Session");
    // Nothing of ours is pending once the last owner goes: just drop.
    drop_connection();
}

// Both kinds of stream end in the same TcpStream type, so deadlines, executor and socket are
// reached alike with or without TLS.
Session::TcpStream& Session::tcp() {
    return std::visit([](auto& ws) -> TcpStream& { return beast::get_lowest_layer(*ws); }, m_ws);
}

void Session::run() {
    FlfTrace trace(m_log, "run");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_state = State::Handshake;
    // Until the WebSocket layer takes over, the TCP stream bounds the TLS
    // handshake and the reading of the upgrade request.
    tcp().expires_after(m_options->timeouts.handshake);
    // TLS must be up before the request can be read, so this branch returns and on_tls_handshake()
    // goes on to read_request().
    if (auto* tls = std::get_if<std::unique_ptr<TlsStream>>(&m_ws)) {
        (*tls)->next_layer().async_handshake(
            boost::asio::ssl::stream_base::server,
            [self = shared_from_this()](const boost::system::error_code& error) {
                self->on_tls_handshake(error);
            });
        return;
    }
    read_request();
}

void Session::on_tls_handshake(const boost::system::error_code& error) {
    // close() may have ended the session meanwhile; the aborted handshake must not then be
    // reported as a failure.
    if (m_state != State::Handshake) {
        return;
    }
    if (error) {
        handshake_failed(error.message());
        return;
    }
    read_request();
}

void Session::read_request() {
    // The parser and buffer are members because async_read refers to them until on_request(). The
    // limits must be set before reading starts; a request above them arrives there as an error.
    m_parser.emplace();
    m_parser->header_limit(kUpgradeHeaderLimit);
    m_parser->body_limit(kUpgradeBodyLimit);
    with_stream([&](auto& ws) {
        http::async_read(
            ws.next_layer(), m_buffer, *m_parser,
            [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                self->on_request(error, bytes);
            });
    });
}

void Session::on_refused(const boost::system::error_code& /*error*/, std::size_t /*bytes*/) {
    if (m_state != State::Handshake) {
        return;
    }
    // The write's own result is ignored, as the session ends either way. A 403 answer means the
    // origin was refused; any other status is put down to the token.
    const char* reason = m_refusal && m_refusal->result() == http::status::forbidden
                             ? "Origin not allowed"
                             : "Missing or wrong bearer token";
    handshake_failed(reason);
}

void Session::on_accept(const boost::system::error_code& error) {
    FlfTrace trace(m_log, "on_accept");
    if (m_state != State::Handshake) {
        return;
    }
    if (error) {
        handshake_failed(error.message());
        return;
    }
    m_request = {};
    m_buffer.consume(m_buffer.size());
    // Open must be set before reading starts, because on_read() takes any other state for a close
    // under way.
    m_state = State::Open;
    do_read();
}

// State and connection are settled before the signal, so a slot that calls close() or
// async_write() finds a closed session, and the connection count is already lowered.
void Session::handshake_failed(const std::string& reason) {
    m_state = State::Closed;
    m_log.Error("%s: %s", "on_accept", reason.c_str());
    drop_connection();
    session_closed(shared_from_this(), reason);
}

void Session::on_read(const boost::system::error_code& error, std::size_t /*bytes*/) {
    FlfTrace trace(m_log, "on_read");
    if (error) {
        if (m_state != State::Open) {
            return;  // closing: on_close or the close timer drops it
        }
        // Whatever ended the read, the connection is of no more use; its
        // place goes to the next client at once, not at the next write.
        drop_connection();
        // The client's close was answered: the connection is gone.
        if (error == websocket::error::closed) {
            // A write still in flight may fail after this; on_write() then finds Closed and does
            // not emit the signal again.
            m_state = State::Closed;
            m_pending.reset();
            session_closed(shared_from_this(), error.message());
        }
        // Any other error ends reading only; the next write fails.
        return;
    }
    // The client's payload is dropped, but its kind is kept for start_write(). Without the
    // consume, messages would pile up in m_buffer.
    with_stream([&](auto& ws) { m_lastBinary = ws.got_binary(); });
    m_buffer.consume(m_buffer.size());
    do_read();
}

void Session::async_write(const std::string& text) {
    // The write finishes after this call returns, so it needs a copy that does not depend on the
    // caller's string.
    async_write(std::make_shared<const std::string>(text));
}

void Session::async_write(std::shared_ptr<const std::string> text) {
    FlfTrace trace(m_log, "async_write");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_state != State::Open || text == nullptr) {
        return;
    }
    // Beast allows one write at a time on a stream. With A in flight, B and then C arriving, C
    // takes B's place in the single slot and the client gets A, C.
    if (m_writing) {
        m_pending = std::move(text);
        return;
    }
    start_write(std::move(text));
}

void Session::on_write(const boost::system::error_code& error, std::size_t /*bytes*/) {
    FlfTrace trace(m_log, "on_write");
    // Cleared first, since start_write() below sets it again for the pending text.
    m_writing = false;
    if (error) {
        m_pending.reset();
        // Reported once: not after the client's close nor while closing.
        if (m_state == State::Open) {
            m_state = State::Closed;
            drop_connection();
            session_closed(shared_from_this(), error.message());
        }
        return;
    }
    // The finished write read straight from this string, so it could not be released earlier.
    m_outgoing.reset();
    if (m_pending && m_state == State::Open) {
        start_write(std::move(m_pending));
    }
}

void Session::close() {
    FlfTrace trace(m_log, "close");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    switch (m_state) {
        case State::Accepted:
        case State::Handshake:
            // Not yet a client of the service: nothing to say goodbye to.
            m_state = State::Closed;
            // The operation cut off here still completes with an error, but its handler sees
            // Closed and returns, so session_closed is not emitted.
            drop_connection();
            return;
        case State::Open:
            break;
        case State::Closing:
        case State::Closed:
            return;
    }
    // From here async_write() refuses new texts and a failing read is left to the close in
    // progress.
    m_state = State::Closing;
    m_pending.reset();
    // On the stream's own strand, so the timer's handler never runs alongside the session's other
    // handlers.
    m_closeTimer.emplace(tcp().get_executor());
    m_closeTimer->expires_after(m_options->timeouts.close);
    // The weak pointer keeps the timer from prolonging the session's life. A cancelled wait
    // arrives with an error and does nothing.
    m_closeTimer->async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (!error && self) {
            // The client did not finish the closing handshake in time.
            self->drop_connection();
        }
    });
    with_stream([&](auto& ws) {
        // Beast applies the handshake time-out to the closing handshake too. This replaces the
        // values set at accept, and switches idle time-out and pings off.
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = m_options->timeouts.close;
        timeout.idle_timeout = websocket::stream_base::none();
        timeout.keep_alive_pings = false;
        ws.set_option(timeout);
        // close_code::none: a close frame with an empty payload.
        ws.async_close(websocket::close_code::none,
                       [self = shared_from_this()](const boost::system::error_code& error) {
                           self->on_close(error);
                       });
    });
}

void Session::on_close(const boost::system::error_code& /*error*/) {
    // Reached after a finished close and after one cut short by the timer; both end the same way.
    m_state = State::Closed;
    if (m_closeTimer) {
        m_closeTimer->cancel();
    }
    drop_connection();
}

// May be called repeatedly: a closed socket is skipped and m_connections is reset after its one
// decrement, so a count of 5 goes to 4 and stays there. Closing the socket makes pending
// operations complete with an error. Socket errors are ignored, as the peer may already be gone.
void Session::drop_connection() {
    auto& stream = tcp();
    boost::system::error_code ignored;
    if (stream.socket().is_open()) {
        stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        stream.socket().close(ignored);
    }
    if (m_connections) {
        m_connections->fetch_sub(1);
        m_connections.reset();
    }
}

}  // namespace stats
