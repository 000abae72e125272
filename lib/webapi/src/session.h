#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zor/net/DeadlineTimer.h"

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::webapi {

using response_type = boost::beast::http::response<boost::beast::http::string_body>;
using completion_handler =
    std::function<void(const boost::system::error_code& error, response_type&& response)>;
using field_list = std::vector<std::pair<std::string, std::string>>;

namespace protocol {
struct http {
    using stream_type = boost::asio::ip::tcp::socket;
};
struct https {
    using stream_type = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
};
}  // namespace protocol

struct session_settings {
    std::chrono::nanoseconds connect_timeout;
    std::chrono::nanoseconds exchange_timeout;
    bool verify_host = true;  // HTTPS: check the certificate against the host
};

// One HTTP/1.1 exchange: resolve, connect, (TLS handshake), write the request,
// read one response, (TLS close), then one call of the completion handler.
//
// The request is built on the caller's thread; everything after runs on the
// loop given at construction (the manager's I/O thread), one step at a time,
// so the session needs no lock. Each pending step holds the session alive.
// Two deadlines run on the engine clock: connection set-up (resolution,
// connection, handshake) and the whole exchange; the first to expire ends the
// exchange with its time-out error. The handler is called exactly once,
// unless the loop is destroyed first.
template <class Protocol>
class session_base : public std::enable_shared_from_this<session_base<Protocol>> {
public:
    using stream_type = typename Protocol::stream_type;

    // Headers beyond this many bytes end the read with the parser's
    // header-limit error; bodies beyond kBodyLimit with its body-limit error
    // (a declared length beyond it already at the header).
    static constexpr std::uint32_t kHeaderLimit = 8192;
    static constexpr std::uint64_t kBodyLimit = 512ull * 1024 * 1024;

    // `context` is the TLS context of an HTTPS session (kept alive by the
    // session); null for plain HTTP.
    session_base(zor::net::IOChannelDispatcher& loop,
                 std::shared_ptr<boost::asio::ssl::context> context, session_settings settings);
    ~session_base();

    session_base(const session_base&) = delete;
    session_base& operator=(const session_base&) = delete;

    void set_completion_handler(completion_handler handler) { m_handler = std::move(handler); }

    void GET(const std::string& host, const std::string& port, const std::string& target,
             const field_list& fields);
    void DELETE(const std::string& host, const std::string& port, const std::string& target,
                const field_list& fields);
    void POST(const std::string& host, const std::string& port, const std::string& target,
              const field_list& fields, const std::string& body);
    void PUT(const std::string& host, const std::string& port, const std::string& target,
             const field_list& fields, const std::string& body);

private:
    void build_request(boost::beast::http::verb verb, const std::string& host,
                       const std::string& target, const field_list& fields,
                       const std::string* body);
    void perform_request(const std::string& host, const std::string& port);
    void start();
    boost::system::error_code prepare_tls();
    void handle_resolve(const boost::system::error_code& error,
                        const boost::asio::ip::tcp::resolver::results_type& results);
    void connect_to(std::size_t index, const boost::system::error_code& last);
    void handle_connect(const boost::system::error_code& error);
    void handle_establish_session(const boost::system::error_code& error);
    void handle_write(const boost::system::error_code& error, std::size_t bytes);
    void handle_header(const boost::system::error_code& error, std::size_t bytes);
    void handle_read(const boost::system::error_code& error, std::size_t bytes);
    void handle_shutdown(boost::system::error_code error);
    void handle_deadline(const boost::system::error_code& error, bool connect);
    void fail(const boost::system::error_code& error);
    void complete(const boost::system::error_code& error, response_type&& response);
    boost::asio::ip::tcp::socket& socket();

    zor::net::IOChannelDispatcher& m_loop;
    session_settings m_settings;
    std::string m_host;
    std::string m_port;
    boost::asio::ip::tcp::resolver m_resolver;
    std::vector<boost::asio::ip::tcp::endpoint> m_endpoints;  // resolved, tried in order
    boost::beast::flat_buffer m_buffer;
    boost::beast::http::request<boost::beast::http::string_body> m_request;
    boost::beast::http::response_parser<boost::beast::http::string_body> m_parser;
    completion_handler m_handler;
    std::shared_ptr<boost::asio::ssl::context> m_context;
    std::optional<stream_type> m_stream;
    zor::net::DeadlineTimer m_connect_deadline;
    zor::net::DeadlineTimer m_exchange_deadline;
    bool m_established = false;
    bool m_closing = false;  // HTTPS: response read, TLS close under way
    bool m_done = false;
};

extern template class session_base<protocol::http>;
extern template class session_base<protocol::https>;

}  // namespace zor::webapi
