#pragma once

// One call-statistics WebSocket connection in the server role: the upgrade
// request judged (token, origin), the handshake, a read loop that discards
// what the client sends, one write in flight at a time, and an asynchronous
// bounded close. Plain ws, or wss over TLS when the options carry a context.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include "stats/CallStatsAdmission.h"
#include "stats/CallStatsService.h"
#include "zor/base/SequenceGuard.h"

namespace zor::log {
class Category;
}

namespace stats {

class Session : public std::enable_shared_from_this<Session> {
public:
    // The connection's strand as the streams' own executor type, so no
    // operation goes through a type-erased executor; no deflate code, as
    // compression is never negotiated.
    using Executor = boost::asio::strand<boost::asio::io_context::executor_type>;
    using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, Executor>;
    using TcpStream = boost::beast::basic_stream<boost::asio::ip::tcp, Executor>;
    using PlainStream = boost::beast::websocket::stream<TcpStream, false>;
    using TlsStream = boost::beast::websocket::stream<boost::beast::ssl_stream<TcpStream>, false>;

    Session(Socket socket, zor::log::Category& log);
    Session(Socket socket, zor::log::Category& log,
            std::shared_ptr<const CallStatsOptions> options);
    // As above, counted in `connections` from now until the connection drops.
    Session(Socket socket, zor::log::Category& log, std::shared_ptr<const CallStatsOptions> options,
            std::shared_ptr<std::atomic<std::size_t>> connections);
    ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Sets the time-outs and starts the opening handshake.
    void run();
    // Sends the text as one message once the connection is open; dropped
    // before. A text arriving while a write is in flight waits for it; a
    // later one replaces it.
    void async_write(const std::string& text);
    // As above, sending the shared text itself: the service hands one
    // document to every session without a copy per session.
    void async_write(std::shared_ptr<const std::string> text);
    // Open: sends an empty close frame and lets the closing handshake finish
    // in the background within the close time-out. In the handshake: drops
    // the connection. Otherwise nothing.
    void close();

    bool is_open() const { return m_state == State::Open; }

    boost::signals2::signal<void(const std::shared_ptr<Session>&, const std::string&)>
        session_closed;

private:
    enum class State { Accepted, Handshake, Open, Closing, Closed };

    template <class F>
    void with_stream(F&& f);

    void on_tls_handshake(const boost::system::error_code& error);
    void read_request();
    void on_request(const boost::system::error_code& error, std::size_t bytes);
    // The admitted upgrade request answered: the WebSocket handshake.
    void accept_upgrade();
    void on_refused(const boost::system::error_code& error, std::size_t bytes);
    void on_accept(const boost::system::error_code& error);
    void do_read();
    void on_read(const boost::system::error_code& error, std::size_t bytes);
    void start_write(std::shared_ptr<const std::string> text);
    void on_write(const boost::system::error_code& error, std::size_t bytes);
    void on_close(const boost::system::error_code& error);
    void handshake_failed(const std::string& reason);
    void drop_connection();
    TcpStream& tcp();

    std::variant<std::unique_ptr<PlainStream>, std::unique_ptr<TlsStream>> m_ws;
    // The message being written; null between writes.
    std::shared_ptr<const std::string> m_outgoing;
    zor::log::Category& m_log;
    std::shared_ptr<const CallStatsOptions> m_options;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    UpgradeRequest m_request;
    std::optional<HandshakeResponse> m_refusal;
    std::optional<boost::asio::steady_timer> m_closeTimer;
    std::shared_ptr<const std::string> m_pending;
    // Null once this connection no longer counts.
    std::shared_ptr<std::atomic<std::size_t>> m_connections;
    State m_state = State::Accepted;
    bool m_writing = false;
    bool m_lastBinary = false;
    zor::base::SequenceGuard m_sequence;
};

// Applies `f` to the WebSocket stream, plain or over TLS.
template <class F>
void Session::with_stream(F&& f) {
    std::visit([&](auto& ws) { f(*ws); }, m_ws);
}

}  // namespace stats
