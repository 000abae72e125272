/*
 * Sends one HTTP or HTTPS request for a client object and hands the outcome to its callback. A
 * call to execute, on a thread that has a dispatcher, adds the jar's cookies, checks the request
 * and starts a session on the manager's I/O loop. When the session ends, exchange::complete stores
 * the result in the client on the I/O thread, then posts exchange::deliver to the starting
 * dispatcher, where the callback runs. Both reach the client through a weak pointer, so the
 * outcome for a destroyed client is dropped. URL, headers and body must be set before execute.
 */
#include "zor/webapi/http_client.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>
#include <mutex>
#include <string_view>

#include "session.h"
#include "zor/base/Ascii.h"
#include "zor/base/Base64.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/webapi/http_client_manager.h"
#include "zor/webapi/http_error.h"

namespace zor::webapi {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// Control characters would split the request line or a field (request
// smuggling, header injection); space and DEL have no place in the request
// line either.
bool UnfitForRequestLine(std::string_view text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would compare as negative and be refused
    // without the cast. Empty text passes, so execute tests for that itself.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

bool UnfitForField(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

// The URL as logged: without the query (web tickets travel there), the
// fragment, or user information before the host.
std::string LoggedUrl(const std::string& text) {
    std::string shown = text.substr(0, text.find_first_of("?#"));
    const std::size_t separator = shown.find("://");
    const std::size_t hostStart = separator == std::string::npos ? 0 : separator + 3;
    const std::size_t at = shown.find('@', hostStart);
    if (at != std::string::npos && at < shown.find('/', hostStart)) {
        shown.erase(hostStart, at + 1 - hostStart);
    }
    return shown;
}

}  // namespace

// The steps of an exchange that run outside the client's own calls.
struct exchange {
    // Wipes the body, content type and status too, so that a client used again cannot show an
    // earlier response beside a new failure.
    static void store_failure(http_client& client, const error_code& error) {
        client.m_error = error;
        client.m_received.clear();
        client.m_content_type.clear();
        client.m_response_code = 0;
    }

    // On the manager's I/O thread.
    static void complete(const std::weak_ptr<http_client>& weak, http_client* address,
                         zor::net::IOChannelDispatcher* dispatcher, const url& requestUrl,
                         const error_code& error, response_type&& response) {
        // The locked pointer keeps the client alive through this function even if the manager
        // drops it meanwhile. Null means it has gone, and nothing is stored.
        const std::shared_ptr<http_client> client = weak.lock();
        if (!client || client->m_manager->is_stopping()) {
            return;
        }
        if (client->m_callback == nullptr) {
            client->m_log.Error("http callback is not set");
            return;
        }
        if (error) {
            store_failure(*client, error);
        } else {
            std::vector<std::string> setCookies;
            for (auto range = response.equal_range(http::field::set_cookie);
                 range.first != range.second; ++range.first) {
                setCookies.emplace_back(range.first->value());
            }
            if (!setCookies.empty()) {
                // The jar is filled before the callback is posted, so a request started from the
                // callback can already carry these cookies.
                client->m_manager->update_cookies(requestUrl, setCookies);
            }
            client->m_error.clear();
            client->m_received = std::move(response.body());
            const unsigned status = response.result_int();
            // A status Beast does not know is stored as 0: 404 stays 404, 299 becomes 0.
            client->m_response_code =
                http::int_to_status(status) == http::status::unknown ? 0 : static_cast<int>(status);
            client->m_content_type = std::string(response[http::field::content_type]);
        }
        // Posted after the writes above, so the callback reads them safely.
        dispatcher->Post([weak, address, error] { deliver(weak, address, error); });
    }

    // On the dispatcher that started the exchange.
    static void deliver(const std::weak_ptr<http_client>& weak, http_client* address,
                        const error_code& error) {
        // Held until the callback returns: it may remove its client.
        const std::shared_ptr<http_client> client = weak.lock();
        if (!client) {
            return;
        }
        if (client->m_callback == nullptr) {
            client->m_log.Error("http callback is not set");
            return;
        }
        if (error) {
            client->m_log.Error("on http response failed: (%p) %s %d", static_cast<void*>(address),
                                error.message().c_str(), error.value());
            client->m_callback->on_failure(client.get());
        } else {
            client->m_log.Debug("http response succeed: (%p) status-code: %d, size=%u",
                                static_cast<void*>(address), client->m_response_code,
                                static_cast<unsigned>(client->m_received.size()));
            client->m_callback->on_success(client.get());
        }
    }
};

const char* http_client::get_method_name(int method) {
    switch (method) {
        case GET:
            return "GET";
        case POST:
            return "POST";
        case PUT:
            return "PUT";
        case DELETE:
            return "DELETE";
        default:
            return "<unsupported HTTP method>";
    }
}

http_client::http_client(http_client_manager* manager, http_client_callback* callback)
    : m_manager(manager),
      m_callback(callback),
      m_log(zor::log::Category::GetInstance("webapi.http")) {}

http_client::~http_client() = default;

void http_client::set_url(const std::string& text) {
    m_url = url(text);
}

// The receiver splits the decoded text at the first colon, so a user name must not contain one; a
// password may. Over plain HTTP, execute refuses the resulting field unless
// m_allow_plain_credentials is set.
void http_client::set_credentials(const std::string& user, const std::string& password) {
    const std::string joined = user + ":" + password;
    set_header("Authorization", "Basic " + zor::base::b64_encode(joined.data(), joined.size()));
}

// Leaves one entry for the name, compared without regard to case: after "X-Id" and then "x-id"
// only the second remains. The text is not checked here but in execute.
void http_client::set_header(const std::string& name, const std::string& value) {
    std::erase_if(m_headers, [&name](const auto& field) {
        return zor::base::ascii::EqualsIgnoreCase(field.first, name);
    });
    m_headers.emplace_back(name, value);
}

void http_client::set_verify_host(bool flag) {
    m_verify_host = flag;
    if (!flag) {
        m_log.Warn("(%p) TLS host name verification turned off", static_cast<void*>(this));
    }
}

// Read by init_ssl_context for each TLS exchange. OpenSSL checks the host name as part of
// certificate verification, so with this off a name mismatch does not end the handshake either,
// whatever set_verify_host says.
void http_client::set_verify_cert(bool flag) {
    m_verify_cert = flag;
    if (!flag) {
        m_log.Warn("(%p) TLS certificate verification turned off", static_cast<void*>(this));
    }
}

bool http_client::get_response_content_type(std::string& out) const {
    out = m_content_type;
    return !out.empty();
}

// A stored error comes first, because the status is 0 then. Otherwise the text is built from the
// status: 404 gives "HTTP 404 Not Found".
void http_client::get_error_string(std::string& out) const {
    if (m_error) {
        out = m_error.message();
        return;
    }
    const auto reason = http::obsolete_reason(http::int_to_status(m_response_code));
    out = "HTTP " + std::to_string(m_response_code) + " " + std::string(reason);
}

namespace {

std::mutex& ExtraCaMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& ExtraCaFile() {
    static std::string path;
    return path;
}

}  // namespace

void http_client::set_extra_ca_file(const std::string& path) {
    std::lock_guard lock(ExtraCaMutex());
    ExtraCaFile() = path;
}

std::string http_client::get_extra_ca_file() {
    std::lock_guard lock(ExtraCaMutex());
    return ExtraCaFile();
}

// Runs for each TLS exchange, so a changed CA file or verification flag holds from the next one
// on. The extra file adds to the default anchors; if it cannot be read, the exchange goes on
// without it.
std::shared_ptr<boost::asio::ssl::context> http_client::init_ssl_context() {
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_compression);
    // Versions below TLS 1.2 are refused. TLS 1.3 suites all encrypt and
    // authenticate; this list governs TLS 1.2.
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(context->native_handle(), "DEFAULT:!aNULL:!eNULL:!EXPORT:!LOW");
    // Honours SSL_CERT_FILE and SSL_CERT_DIR. Without anchors verification
    // fails, which is the safe outcome.
    error_code ignored;
    context->set_default_verify_paths(ignored);
    const std::string extra = get_extra_ca_file();
    if (!extra.empty()) {
        error_code unread;
        context->load_verify_file(extra, unread);
        if (unread) {
            m_log.Warn("(%p) no CA certificate read from %s: %s", static_cast<void*>(this),
                       extra.c_str(), unread.message().c_str());
        }
    }
    // A stream takes the mode over when it is built from the context, so this must be set before
    // the session is made.
    context->set_verify_mode(m_verify_cert ? ssl::verify_peer : ssl::verify_none);
    return context;
}

// Returns false when nothing was started and no callback will come: a bad method, no dispatcher on
// this thread, or no known port. True means the outcome, a refused request included, arrives later
// through the callback, provided the client still exists. The parameter is ignored.
bool http_client::execute(bool) {
    const std::shared_ptr<http_client> self(m_self);  // std::bad_weak_ptr when not shared
    if (m_method < GET || m_method > DELETE) {
        return false;
    }
    zor::net::IOChannelDispatcher* const dispatcher =
        zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        m_log.Error("(%p) execute on a thread without a dispatcher", static_cast<void*>(this));
        return false;
    }

    const std::string scheme = m_url.protocol().empty() ? "http" : m_url.protocol();
    std::string port = m_url.port();
    if (port.empty()) {
        if (scheme == "http") {
            port = "80";
        } else if (scheme == "https") {
            port = "443";
        } else {
            m_log.Error("(%p) no port for the scheme \"%s\"", static_cast<void*>(this),
                        scheme.c_str());
            return false;
        }
    }
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("--> (%p) %s %s size=%u", static_cast<void*>(this), get_method_name(m_method),
                    LoggedUrl(m_url.url_string()).c_str(),
                    static_cast<unsigned>(m_data_to_send.size()));
    }

    const std::vector<std::string> cookies = m_manager->get_cookies(m_url);
    // The jar alone decides the Cookie field. When it has nothing to send, the field left in
    // m_headers by an earlier execute must go, or old cookies would be sent again.
    if (cookies.empty()) {
        std::erase_if(m_headers, [](const auto& field) {
            return zor::base::ascii::EqualsIgnoreCase(field.first, "Cookie");
        });
    } else {
        std::string joined;
        for (const std::string& pair : cookies) {
            if (!joined.empty()) {
                joined += "; ";
            }
            joined += pair;
        }
        set_header("Cookie", joined);
    }

    const bool tls = scheme == "https";
    const std::string host = m_url.host();
    const std::string target = m_url.target();
    error_code refused;
    // Runs after the Cookie field is in place, so text that came from a server is checked as well.
    // An empty host or field name holds no unfit character and needs its own test.
    if (host.empty() || UnfitForRequestLine(host) || UnfitForRequestLine(port) ||
        UnfitForRequestLine(target) ||
        std::any_of(m_headers.begin(), m_headers.end(), [](const auto& field) {
            return field.first.empty() || UnfitForRequestLine(field.first) ||
                   UnfitForField(field.second);
        })) {
        refused = http_error::invalid_request;
    } else if (!tls && !m_allow_plain_credentials &&
               std::any_of(m_headers.begin(), m_headers.end(), [](const auto& field) {
                   return zor::base::ascii::EqualsIgnoreCase(field.first, "Authorization");
               })) {
        refused = http_error::plain_credentials;
    }
    if (refused) {
        // Nothing goes out; the failure arrives like any other.
        exchange::store_failure(*this, refused);
        // Posted and not called directly, so the callback does not run inside execute, before the
        // caller has seen the return value.
        dispatcher->Post([weak = m_self, address = this, refused] {
            exchange::deliver(weak, address, refused);
        });
        return true;
    }

    const session_settings settings{m_connect_timeout, m_exchange_timeout, m_verify_host};
    // Holds the client weakly, so an exchange does not keep a removed client alive. The URL is
    // copied because response cookies belong to the request as sent, even if set_url is called
    // meanwhile.
    completion_handler handler = [weak = m_self, address = this, dispatcher, requestUrl = m_url](
                                     const error_code& error, response_type&& response) {
        exchange::complete(weak, address, dispatcher, requestUrl, error, std::move(response));
    };
    auto run = [&](auto session) {
        // Must come before the verb call, which posts the start to the I/O loop. The handler is
        // moved out, so run can be used once.
        session->set_completion_handler(std::move(handler));
        switch (m_method) {
            case GET:
                session->GET(host, port, target, m_headers);
                break;
            case DELETE:
                session->DELETE(host, port, target, m_headers);
                break;
            case POST:
                session->POST(host, port, target, m_headers, m_data_to_send);
                break;
            case PUT:
                session->PUT(host, port, target, m_headers, m_data_to_send);
                break;
        }
    };
    zor::net::IOChannelDispatcher& loop = m_manager->get_io_loop();
    if (tls) {
        m_ssl_context = init_ssl_context();
        run(std::make_shared<session_base<protocol::https>>(loop, m_ssl_context, settings));
    } else {
        run(std::make_shared<session_base<protocol::http>>(loop, nullptr, settings));
    }
    return true;
}

}  // namespace zor::webapi
