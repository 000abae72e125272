// The WebSocket handshake accepted, with the session's options.
#include "CallStatsSession.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/option.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream_base.hpp>

namespace stats {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

// What a client sends is discarded; a huge message is not read whole.
constexpr std::size_t kReadMessageMax = 64 * 1024;

}  // namespace

void Session::accept_upgrade() {
    tcp().expires_never();
    with_stream([&](auto& ws) {
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = m_options->timeouts.handshake;
        timeout.idle_timeout = m_options->timeouts.idle;
        timeout.keep_alive_pings = m_options->timeouts.keepAlivePings;
        ws.set_option(timeout);
        // Per-message compression is never negotiated.
        websocket::permessage_deflate deflate;
        deflate.server_enable = false;
        deflate.client_enable = false;
        ws.set_option(deflate);
        ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, kCallStatsServerName);
        }));
        ws.read_message_max(kReadMessageMax);
        // Each document leaves as one frame in one write, whatever its size.
        ws.auto_fragment(false);
        ws.async_accept(m_request, [self = shared_from_this()](const boost::system::error_code& e) {
            self->on_accept(e);
        });
    });
}

}  // namespace stats
