#pragma once

#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/webapi/url.h"

namespace boost::asio::ssl {
class context;
}
namespace zor::log {
class Category;
}

namespace zor::webapi {

class http_client;
class http_client_manager;

// Told of the end of an exchange, on the dispatcher thread that called
// execute. A complete response of any status is a success; failures are
// transport, TLS, time-out and parser errors (get_error_string names them).
// The client never owns or deletes its callback.
class http_client_callback {
public:
    virtual void on_success(http_client* client) = 0;
    virtual void on_failure(http_client* client) = 0;

protected:
    ~http_client_callback() = default;
};

// One HTTP or HTTPS request and the outcome of its latest exchange.
//
// Made by http_client_manager::CreateHttpClient (always held by a shared
// pointer). The owner sets it up, calls execute on a thread that runs a
// dispatcher, and reads the result in its callback, which runs on that same
// dispatcher. The exchange runs on the manager's I/O thread and refers to the
// client only weakly: releasing the client cancels the delivery, not the
// exchange. One exchange per client at a time; a client may be executed
// again when its callback has run.
//
// Safety defaults: HTTPS verifies the chain against the default trust
// locations (SSL_CERT_FILE / SSL_CERT_DIR apply) and the extra CA file, and
// the host name (RFC 6125);
// Basic credentials (any "Authorization" field) go only over HTTPS unless
// allowed; the whole exchange and its connection set-up are timed out. One
// connection per request, no proxy, redirects not followed.
class http_client {
public:
    enum method : int {
        GET = 0,
        POST = 1,
        PUT = 2,
        DELETE = 3,
    };

    // Ordered fields; names compare without regard to case.
    using header_list = std::vector<std::pair<std::string, std::string>>;

    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30'000};
    static constexpr std::chrono::milliseconds kDefaultExchangeTimeout{120'000};

    // "GET", "POST", "PUT", "DELETE"; "<unsupported HTTP method>" otherwise.
    static const char* get_method_name(int method);
    // A PEM file of CA certificates that every HTTPS request trusts beside
    // the default locations (the application's extra CA file), read by each
    // later request; empty for none. A file that cannot be read adds no
    // anchor and logs a warning. Any thread.
    static void set_extra_ca_file(const std::string& path);
    static std::string get_extra_ca_file();

    http_client(http_client_manager* manager, http_client_callback* callback);
    ~http_client();

    http_client(const http_client&) = delete;
    http_client& operator=(const http_client&) = delete;

    // Parses the text (see url) in place of the previous URL.
    void set_url(const std::string& text);
    void set_method(method m) { m_method = m; }
    // "Authorization: Basic base64(user ":" password)", replacing an earlier one.
    void set_credentials(const std::string& user, const std::string& password);
    // Removes every field of that name (case ignored) and appends this one.
    void set_header(const std::string& name, const std::string& value);
    // Empties the field list, "Authorization" and "Cookie" included.
    void clear_headers() { m_headers.clear(); }
    void set_data_to_send(const std::string& data) { m_data_to_send = data; }
    // Read by the next HTTPS execute; turning either off logs a warning.
    void set_verify_host(bool flag);
    void set_verify_cert(bool flag);
    // Lets an "Authorization" field go over plain HTTP.
    void set_allow_plain_credentials(bool flag) { m_allow_plain_credentials = flag; }
    // Name resolution, connection and TLS handshake together.
    void set_connect_timeout(std::chrono::milliseconds timeout) { m_connect_timeout = timeout; }
    // The whole exchange, from execute to the end of the response.
    void set_exchange_timeout(std::chrono::milliseconds timeout) { m_exchange_timeout = timeout; }

    // Starts the exchange; the callback follows on the calling thread's
    // dispatcher. False, with nothing sent and no callback, for a method
    // outside the enumeration, a URL whose scheme is neither http nor https
    // and that names no port, or a calling thread that runs no dispatcher.
    // The argument changes nothing. Throws std::bad_weak_ptr for a client not
    // held by a shared pointer.
    bool execute(bool flag = false);

    // Body of the latest response; empty after a failure.
    const std::string& get_received_string() const { return m_received; }
    const char* get_received_buffer() const { return m_received.data(); }
    std::size_t get_received_size() const { return m_received.size(); }
    // Status of the latest response; 0 after a failure, before any response,
    // and for a status the HTTP library does not know.
    int get_response_code() const { return m_response_code; }
    // The latest response's "Content-Type"; true when not empty.
    bool get_response_content_type(std::string& out) const;
    // The URL text as given to set_url.
    void get_url(std::string& out) const { out = m_url.url_string(); }
    // After a failure the error's own message; otherwise "HTTP ", the status,
    // " " and its reason phrase ("HTTP 404 Not Found").
    void get_error_string(std::string& out) const;
    // The error of the latest exchange; clear after a success.
    boost::system::error_code get_error() const { return m_error; }

    method get_method() const { return m_method; }
    const header_list& get_headers() const { return m_headers; }
    bool get_verify_host() const { return m_verify_host; }
    bool get_verify_cert() const { return m_verify_cert; }

    // The TLS client context of an HTTPS request: version-flexible (no SSL 2
    // or 3, no compression, no unencrypted, anonymous or export suites), the
    // default trust locations and the extra CA file, peer verification
    // unless verify_cert is off.
    std::shared_ptr<boost::asio::ssl::context> init_ssl_context();

private:
    friend class http_client_manager;
    friend struct exchange;

    std::weak_ptr<http_client> m_self;
    http_client_manager* const m_manager;
    http_client_callback* const m_callback;
    method m_method = GET;
    url m_url;
    std::string m_data_to_send;
    std::string m_received;
    int m_response_code = 0;
    std::string m_content_type;
    boost::system::error_code m_error;
    header_list m_headers;
    bool m_verify_cert = true;
    bool m_verify_host = true;
    bool m_allow_plain_credentials = false;
    std::chrono::milliseconds m_connect_timeout = kDefaultConnectTimeout;
    std::chrono::milliseconds m_exchange_timeout = kDefaultExchangeTimeout;
    std::shared_ptr<boost::asio::ssl::context> m_ssl_context;
    zor::log::Category& m_log;
};

}  // namespace zor::webapi
