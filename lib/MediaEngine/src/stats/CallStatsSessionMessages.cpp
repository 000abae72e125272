// The open connection's reads, writes and closing handshake.
#include "CallStatsSession.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream_base.hpp>

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace stats {

namespace websocket = boost::beast::websocket;
using zor::log::FlfTrace;

// One read is pending at a time: on_read() empties the buffer and calls this again, until an error
// ends the loop.
void Session::do_read() {
    FlfTrace trace(m_log, "do_read");
    with_stream([&](auto& ws) {
        ws.async_read(m_buffer, [self = shared_from_this()](const boost::system::error_code& error,
                                                            std::size_t bytes) {
            self->on_read(error, bytes);
        });
    });
}

// Call only with no write in flight: m_outgoing owns the bytes that async_write merely refers to,
// and replacing it would free them too early.
void Session::start_write(std::shared_ptr<const std::string> text) {
    m_outgoing = std::move(text);
    m_writing = true;
    with_stream([&](auto& ws) {
        // Follows the kind of the client's latest message; text until one has arrived.
        ws.binary(m_lastBinary);
        ws.async_write(
            boost::asio::buffer(*m_outgoing),
            [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                self->on_write(error, bytes);
            });
    });
}

}  // namespace stats
