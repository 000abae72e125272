// The upgrade request judged and a refusal written. The session's
// operations on its two kinds of stream are spread over several files, whose
// heavy instantiations then compile in parallel.
#include "CallStatsSession.h"

#include <boost/beast/http/write.hpp>

namespace stats {

namespace http = boost::beast::http;

void Session::on_request(const boost::system::error_code& error, std::size_t /*bytes*/) {
    if (m_state != State::Handshake) {
        return;
    }
    if (error) {
        handshake_failed(error.message());
        return;
    }
    m_request = m_parser->release();
    m_parser.reset();
    const Admission admission = Admit(m_request, *m_options);
    if (admission != Admission::Accepted) {
        m_refusal = Refusal(admission, m_request);
        with_stream([&](auto& ws) {
            http::async_write(
                ws.next_layer(), *m_refusal,
                [self = shared_from_this()](const boost::system::error_code& e, std::size_t bytes) {
                    self->on_refused(e, bytes);
                });
        });
        return;
    }
    accept_upgrade();
}

}  // namespace stats
