/*
 * Carries out one HTTP exchange on the I/O loop: resolve, connect, TLS handshake for https, write,
 * read the header, read the body, close. Each step is an asynchronous call whose handler starts
 * the next one and holds a shared pointer that keeps the session alive. Two deadlines run beside
 * the steps, one for connection set-up and one for the whole exchange. Whichever outcome comes
 * first goes through complete, which sets m_done and calls the completion handler; later arrivals
 * see m_done and return. That handler must be set before a verb method is called.
 */
#include "session.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/version.hpp>
#include <type_traits>

#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/webapi/http_error.h"

namespace zor::webapi {

namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = boost::asio::ip::tcp;
using zor::net::EngineClock;

template <class Protocol>
session_base<Protocol>::session_base(zor::net::IOChannelDispatcher& loop,
                                     std::shared_ptr<boost::asio::ssl::context> context,
                                     session_settings settings)
    : m_loop(loop),
      m_settings(settings),
      m_resolver(loop),
      m_context(std::move(context)),
      m_connect_deadline(loop),
      m_exchange_deadline(loop) {
    // The TLS stream is built from the context, so https needs a non-null one; plain http does not
    // use it and may be given null.
    if constexpr (std::is_same_v<Protocol, protocol::https>) {
        m_stream.emplace(loop, *m_context);
    } else {
        m_stream.emplace(loop);
    }
    m_parser.header_limit(kHeaderLimit);
    m_parser.body_limit(kBodyLimit);
}

template <class Protocol>
session_base<Protocol>::~session_base() = default;

template <class Protocol>
tcp::socket& session_base<Protocol>::socket() {
    if constexpr (std::is_same_v<Protocol, protocol::https>) {
        return m_stream->next_layer();
    } else {
        return *m_stream;
    }
}

template <class Protocol>
void session_base<Protocol>::GET(const std::string& host, const std::string& port,
                                 const std::string& target, const field_list& fields) {
    build_request(http::verb::get, host, target, fields, nullptr);
    perform_request(host, port);
}

template <class Protocol>
void session_base<Protocol>::DELETE(const std::string& host, const std::string& port,
                                    const std::string& target, const field_list& fields) {
    build_request(http::verb::delete_, host, target, fields, nullptr);
    perform_request(host, port);
}

template <class Protocol>
void session_base<Protocol>::POST(const std::string& host, const std::string& port,
                                  const std::string& target, const field_list& fields,
                                  const std::string& body) {
    build_request(http::verb::post, host, target, fields, &body);
    perform_request(host, port);
}

template <class Protocol>
void session_base<Protocol>::PUT(const std::string& host, const std::string& port,
                                 const std::string& target, const field_list& fields,
                                 const std::string& body) {
    build_request(http::verb::put, host, target, fields, &body);
    perform_request(host, port);
}

template <class Protocol>
void session_base<Protocol>::build_request(http::verb verb, const std::string& host,
                                           const std::string& target, const field_list& fields,
                                           const std::string* body) {
    m_request.method(verb);
    m_request.target(target);
    m_request.version(11);
    // The host as parsed: lower case, without the port.
    m_request.set(http::field::host, host);
    m_request.set(http::field::user_agent, BOOST_BEAST_VERSION_STRING);
    // A caller's field equal to one already there goes once; any other is
    // added behind the last field of its name, so both lines are sent.
    for (const auto& [name, value] : fields) {
        bool present = false;
        for (auto range = m_request.equal_range(name); range.first != range.second; ++range.first) {
            if (range.first->value() == value) {
                present = true;
                break;
            }
        }
        if (!present) {
            m_request.insert(name, value);
        }
    }
    // GET and DELETE pass null and skip the payload step, so no Content-Length is added for them;
    // POST and PUT pass a body, even an empty one.
    if (body != nullptr) {
        if (!body->empty()) {
            m_request.body() = *body;
        }
        m_request.prepare_payload();  // "Content-Length", 0 for an empty body
    }
}

template <class Protocol>
void session_base<Protocol>::perform_request(const std::string& host, const std::string& port) {
    // Written before the post, since start reads them on the I/O loop. The request is complete by
    // then too, and the caller must leave the session alone after the post.
    m_host = host;
    m_port = port;
    boost::asio::post(m_loop, [self = this->shared_from_this()] { self->start(); });
}

template <class Protocol>
error_code session_base<Protocol>::prepare_tls() {
    if constexpr (std::is_same_v<Protocol, protocol::https>) {
        SSL* ssl = m_stream->native_handle();
        error_code parse;
        boost::asio::ip::make_address(m_host, parse);
        const bool literal = !parse;
        // RFC 6066 section 3: no address literal in the server name.
        if (!literal && SSL_set_tlsext_host_name(ssl, m_host.c_str()) != 1) {
            return {static_cast<int>(::ERR_get_error()), boost::asio::error::get_ssl_category()};
        }
        if (m_settings.verify_host) {
            // RFC 6125: the reference identity is the host of the URL; a
            // wildcard stands for one whole left-most label only.
            SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            const int set = literal
                                ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), m_host.c_str())
                                : SSL_set1_host(ssl, m_host.c_str());
            if (set != 1) {
                return {static_cast<int>(::ERR_get_error()),
                        boost::asio::error::get_ssl_category()};
            }
        }
    }
    return {};
}

template <class Protocol>
void session_base<Protocol>::start() {
    // Both deadlines are armed before the first step that can fail, so they cover name resolution
    // too. The connect limit ends when m_established is set, the exchange limit when complete
    // runs.
    m_connect_deadline.expires_after(m_settings.connect_timeout);
    m_connect_deadline.async_wait([self = this->shared_from_this()](const error_code& error) {
        self->handle_deadline(error, true);
    });
    m_exchange_deadline.expires_after(m_settings.exchange_timeout);
    m_exchange_deadline.async_wait([self = this->shared_from_this()](const error_code& error) {
        self->handle_deadline(error, false);
    });

    if (const error_code error = prepare_tls()) {
        fail(error);
        return;
    }
    m_resolver.async_resolve(
        m_host, m_port, tcp::resolver::flags(),
        [self = this->shared_from_this()](const error_code& error,
                                          const tcp::resolver::results_type& results) {
            self->handle_resolve(error, results);
        });
}

template <class Protocol>
void session_base<Protocol>::handle_deadline(const error_code& error, bool connect) {
    // A deadline cancelled after its expiry was queued still arrives without
    // an error: the state decides.
    if (error || m_done) {
        return;
    }
    // The connect timer is armed again for the close, so an expiry left over from set-up may still
    // arrive here. With a limit of 10 s and the close begun at 10.1 s, the new expiry is 20.1 s; a
    // leftover handled at 10.2 s is early and ignored. The exchange deadline completes at once.
    if (m_closing) {
        // The response is complete; a peer that never answers our
        // close_notify does not make it a failure.
        if (!connect || EngineClock::now() >= m_connect_deadline.expiry()) {
            complete({}, m_parser.release());
        }
        return;
    }
    // A leftover of the set-up deadline, arriving after the connection was established; only the
    // exchange limit counts now.
    if (connect && m_established) {
        return;
    }
    fail(connect ? http_error::connect_timeout : http_error::exchange_timeout);
}

template <class Protocol>
void session_base<Protocol>::handle_resolve(const error_code& error,
                                            const tcp::resolver::results_type& results) {
    if (m_done) {
        return;
    }
    if (error) {
        fail(error);
        return;
    }
    // Kept in a member, because the attempts run one after another after this handler has
    // returned.
    m_endpoints.assign(results.begin(), results.end());
    // The error passed here is the one reported when the resolver gave no endpoint at all.
    connect_to(0, boost::asio::error::not_found);
}

// Each endpoint in the resolver's order until one accepts; the last error
// counts when none does. Each attempt gets a fresh close-on-exec socket
// (Asio's connect would open one without the flag).
template <class Protocol>
void session_base<Protocol>::connect_to(std::size_t index, const error_code& last) {
    if (m_done) {
        return;
    }
    // With two endpoints, a refusal of the first leads to index 1; if that fails too, index 2
    // equals the size and the second error is passed on.
    if (index >= m_endpoints.size()) {
        handle_connect(last);
        return;
    }
    tcp::socket& s = socket();
    error_code ignored;
    // Drops the socket of the attempt before; the helper below then opens one for this endpoint's
    // own protocol, IPv4 or IPv6.
    s.close(ignored);
    const tcp::endpoint& endpoint = m_endpoints[index];
    error_code opened;
    zor::net::open_close_on_exec(s, endpoint.protocol(), opened);
    if (opened) {
        // An address family for which no socket can be opened counts as a failed attempt, and the
        // next endpoint gets its turn.
        connect_to(index + 1, opened);
        return;
    }
    s.async_connect(endpoint, [self = this->shared_from_this(), index](const error_code& error) {
        if (error) {
            self->connect_to(index + 1, error);
        } else {
            self->handle_connect(error);
        }
    });
}

// Gets success from an accepted endpoint or the last error from connect_to. The set-up deadline
// still runs during the handshake, since m_established is set after it.
template <class Protocol>
void session_base<Protocol>::handle_connect(const error_code& error) {
    if (m_done) {
        return;
    }
    if constexpr (std::is_same_v<Protocol, protocol::https>) {
        if (error) {
            fail(error);
            return;
        }
        m_stream->async_handshake(boost::asio::ssl::stream_base::client,
                                  [self = this->shared_from_this()](const error_code& handshake) {
                                      self->handle_establish_session(handshake);
                                  });
    } else {
        handle_establish_session(error);
    }
}

template <class Protocol>
void session_base<Protocol>::handle_establish_session(const error_code& error) {
    if (m_done) {
        return;
    }
    if (error) {
        fail(error);
        return;
    }
    // The flag is needed besides the cancel: an expiry already queued comes without an error, and
    // handle_deadline recognises it by this.
    m_established = true;
    m_connect_deadline.cancel();
    http::async_write(
        *m_stream, m_request,
        [self = this->shared_from_this()](const error_code& error, std::size_t bytes) {
            self->handle_write(error, bytes);
        });
}

template <class Protocol>
void session_base<Protocol>::handle_write(const error_code& error, std::size_t) {
    if (m_done) {
        return;
    }
    if (error) {
        fail(error);
        return;
    }
    // The header first, on its own: a declared length over the limit is
    // refused before any body byte is taken in (and before the body's
    // storage is reserved).
    http::async_read_header(
        *m_stream, m_buffer, m_parser,
        [self = this->shared_from_this()](const error_code& error, std::size_t bytes) {
            self->handle_header(error, bytes);
        });
}

template <class Protocol>
void session_base<Protocol>::handle_header(const error_code& error, std::size_t) {
    if (m_done) {
        return;
    }
    if (error) {
        fail(error);
        return;
    }
    // A chunked response declares no length, so it passes here and the parser's own body limit
    // stops it while reading. A length of exactly kBodyLimit is allowed, one byte more is not.
    if (const auto length = m_parser.content_length(); length && *length > kBodyLimit) {
        fail(http::error::body_limit);
        return;
    }
    // Must go on with the same buffer and parser: the header read may already have taken in the
    // first bytes of the body.
    http::async_read(*m_stream, m_buffer, m_parser,
                     [self = this->shared_from_this()](const error_code& error, std::size_t bytes) {
                         self->handle_read(error, bytes);
                     });
}

template <class Protocol>
void session_base<Protocol>::handle_read(const error_code& error, std::size_t) {
    if (m_done) {
        return;
    }
    if (error) {
        fail(error);
        return;
    }
    // Plain http is done once the body is read. For https, m_closing marks the response as
    // complete, so that a deadline from here on ends in success.
    if constexpr (std::is_same_v<Protocol, protocol::https>) {
        // The close exchange gets the connection set-up time of its own.
        m_closing = true;
        m_connect_deadline.expires_after(m_settings.connect_timeout);
        m_connect_deadline.async_wait([self = this->shared_from_this()](const error_code& error) {
            self->handle_deadline(error, true);
        });
        m_stream->async_shutdown([self = this->shared_from_this()](const error_code& error) {
            self->handle_shutdown(error);
        });
    } else {
        complete({}, m_parser.release());
    }
}

template <class Protocol>
void session_base<Protocol>::handle_shutdown(error_code error) {
    if (m_done) {
        return;
    }
    // A server that closes the connection without its close_notify (or before
    // ours arrives) has still sent a complete response.
    if (error == boost::asio::error::eof || error == boost::asio::ssl::error::stream_truncated) {
        error = {};
    }
    complete(error, m_parser.release());
}

// The handler's signature wants a response, so an empty one goes along; exchange::complete in the
// client does not read it when an error is set.
template <class Protocol>
void session_base<Protocol>::fail(const error_code& error) {
    response_type empty;
    empty.version(11);
    empty.result(http::status::ok);
    complete(error, std::move(empty));
}

template <class Protocol>
void session_base<Protocol>::complete(const error_code& error, response_type&& response) {
    m_done = true;
    m_connect_deadline.cancel();
    m_exchange_deadline.cancel();
    m_resolver.cancel();
    // Pending steps end with the cancellation error and find m_done set.
    error_code ignored;
    socket().close(ignored);
    // Moved out and cleared before the call, so it cannot run twice, and what it captured is
    // released when this function returns.
    completion_handler handler = std::move(m_handler);
    m_handler = nullptr;
    if (handler) {
        handler(error, std::move(response));
    }
}

// The member functions are defined in this source file, not in a header, so other files can link
// against these two protocols only.
template class session_base<protocol::http>;
template class session_base<protocol::https>;

}  // namespace zor::webapi
