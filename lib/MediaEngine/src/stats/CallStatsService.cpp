/*
 * Sends the statistics of a call to every connected session as one rendered text. run() opens a
 * listener and connects two signals: a started session enters m_sessions, and collected statistics
 * are serialized once and handed to each entry there. A session leaves the map when it reports its
 * close, or all at once in stop(). The signal slots hold shared references to the service, so it
 * must be owned by a shared_ptr, and stop() is what releases those references. The methods that
 * change this state expect to be called on one sequence, checked through m_sequence.
 */
#include "stats/CallStatsService.h"

#include <exception>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "CallStatsListener.h"
#include "CallStatsSession.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointCall.h"
#include "stats/CallStatsSerializer.h"
#include "zor/base/json/Value.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/net/Certificate.h"

namespace stats {

using zor::log::FlfTrace;

namespace {

// Room for a call with all three streams, so that rendering never grows it.
constexpr std::size_t kTextReserve = 12 * 1024;

}  // namespace

// Returns null when the key does not match the certificate or the certificate cannot be applied to
// the context. A null result stored as the tls option makes run() refuse to listen on the network.
std::shared_ptr<boost::asio::ssl::context> CallStatsOptions::ServerTls(
    const zor::net::Certificate& certificate) {
    if (!certificate.HasMatchingKey()) {
        return nullptr;
    }
    auto context =
        std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    // The generic TLS method negotiates a version, so the old ones are switched off one by one,
    // which leaves TLS 1.2 and newer.
    context->set_options(
        boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
        boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
        boost::asio::ssl::context::no_tlsv1_1 | boost::asio::ssl::context::single_dh_use);
    if (!certificate.ApplyTo(context->native_handle())) {
        return nullptr;
    }
    return context;
}

CallStatsService::CallStatsService(boost::asio::io_context& loop)
    : CallStatsService(loop, CallStatsOptions{}) {}

CallStatsService::CallStatsService(boost::asio::io_context& loop, CallStatsOptions options)
    : m_log(zor::log::Category::GetInstance("stats.service")),
      m_loop(loop),
      m_options(std::make_shared<const CallStatsOptions>(std::move(options))),
      m_sequence(loop) {
    FlfTrace trace(m_log, "CallStatsService");
}

CallStatsService::~CallStatsService() {
    FlfTrace trace(m_log, "~CallStatsService");
    // An exception that escaped a destructor would terminate the process, so it is logged here
    // instead.
    try {
        stop();
    } catch (const std::exception& e) {
        m_log.Error("%s: %s", "~CallStatsService", e.what());
    }
}

bool CallStatsService::run(HardwareHandler* handler, const std::string& address,
                           unsigned int port) {
    FlfTrace trace(m_log, "run");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A second call succeeds without looking at its arguments; to move to another address or port,
    // call stop() first.
    if (m_listener) {
        return true;
    }
    auto listener = std::make_shared<Listener>(m_loop, m_log, m_options);
    // Throws boost::system::system_error for a text that is no IP address.
    const boost::asio::ip::address given = boost::asio::ip::make_address(address);
    boost::asio::ip::address bound = given;
    if (!m_options->listenOnNetwork) {
        // Only local clients, whatever address the endpoint has.
        bound = given.is_v6() ? boost::asio::ip::address(boost::asio::ip::address_v6::loopback())
                              : boost::asio::ip::address(boost::asio::ip::address_v4::loopback());
    } else if (!m_options->tls) {
        m_log.Error("%s: %s", "run",
                    "Listening on the network is served as wss only: no certificate");
        return false;
    }
    // Only the low 16 bits of the port are used. Port 0 lets the system choose a free one, which
    // local_port() then reports.
    const boost::asio::ip::tcp::endpoint endpoint(bound,
                                                  static_cast<unsigned short>(port & 0xFFFFu));
    listener->SetAcceptErrorForTest(m_acceptErrorForTest);
    if (const boost::system::error_code error = listener->run(endpoint)) {
        m_log.Error("%s: %s", "run", error.message().c_str());
        return false;
    }
    // Stored only after the listener has started, so a failed run() leaves the service stopped and
    // it can be tried again.
    m_listener = std::move(listener);
    m_listenerConnection = m_listener->session_started.connect(
        [self = shared_from_this()](const std::shared_ptr<Session>& session) {
            self->on_session_started(session);
        });
    // The slot's shared reference keeps the service alive while it is connected, so dropping the
    // outside references is not enough to end it: stop() has to disconnect first.
    m_statisticsConnection = handler->statistics_collected.connect(
        [self = shared_from_this()](endpoint::IEndpointCall* call) {
            self->on_call_stats_updated(call);
        });
    m_log.Trace("%s: CallStatsService started. Addr: [%s] Port: [%d]", "run", address.c_str(),
                static_cast<int>(port));
    // The trace above shows what was asked for, this line what was bound. They differ when
    // loopback replaced the given address or when port 0 was passed.
    m_log.Debug("%s: listening on [%s]:%u%s", "run", bound.to_string().c_str(),
                static_cast<unsigned>(m_listener->local_endpoint().port()),
                m_options->tls ? " (wss)" : "");
    return true;
}

// May be called repeatedly or before run(): with nothing connected, no sessions and no listener,
// there is nothing left to do.
void CallStatsService::stop() {
    FlfTrace trace(m_log, "stop");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Both sources are cut first, so that no new session or statistics arrive while the rest is
    // taken down.
    m_statisticsConnection.disconnect();
    m_listenerConnection.disconnect();
    // Closing a session may lead back into on_session_closed(), which erases from m_sessions.
    // Looping over a local map keeps the iterators valid, and the lookup there simply finds
    // nothing.
    auto sessions = std::move(m_sessions);
    m_sessions.clear();
    for (auto& [session, connection] : sessions) {
        session->close();
        connection.disconnect();
    }
    if (m_listener) {
        const std::shared_ptr<Listener> listener = std::move(m_listener);
        m_listener.reset();
        listener->close();
    }
}

// Gives 0 while the service is not listening.
unsigned short CallStatsService::local_port() const {
    return m_listener ? m_listener->local_endpoint().port() : 0;
}

void CallStatsService::SetAcceptErrorForTest(int error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Kept as well as forwarded, so that a value set before run() reaches the listener created
    // there.
    m_acceptErrorForTest = error;
    if (m_listener) {
        m_listener->SetAcceptErrorForTest(error);
    }
}

void CallStatsService::on_session_started(const std::shared_ptr<Session>& session) {
    FlfTrace trace(m_log, "on_session_started");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The map key is a shared reference, so the session stays alive at least until it is removed
    // here or in stop().
    m_sessions[session] = session->session_closed.connect(
        [self = shared_from_this()](const std::shared_ptr<Session>& closed,
                                    const std::string& reason) {
            self->on_session_closed(closed, reason);
        });
}

void CallStatsService::on_call_stats_updated(endpoint::IEndpointCall* call) {
    FlfTrace trace(m_log, "on_call_stats_updated");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Without a receiver the cost of rendering is saved.
    if (m_sessions.empty()) {
        return;
    }
    auto* endpointCall = dynamic_cast<EndpointCall*>(call);
    // The cast gives null both for a null call and for another implementation of the interface.
    if (endpointCall == nullptr) {
        m_log.Debug("%s: Call pointer is null. Nothing to do", "on_call_stats_updated");
        return;
    }
    const std::shared_ptr<EndpointObject::CallInfo> info = endpointCall->GetCallInfoPtr();
    // One text for all: each session keeps a reference until its write ends.
    if (m_text == nullptr || m_text.use_count() != 1) {
        m_text = std::make_shared<std::string>();
        m_text->reserve(kTextReserve);
    }
    CallStatsSerializer::render(info, *m_text);
    const std::shared_ptr<const std::string> text = m_text;
    for (const auto& [session, connection] : m_sessions) {
        session->async_write(text);
    }
}

void CallStatsService::on_session_closed(const std::shared_ptr<Session>& session,
                                         const std::string& reason) {
    FlfTrace trace(m_log, "on_session_closed");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("%s: Session closed by reason - %s", "on_session_closed", reason.c_str());
    const auto it = m_sessions.find(session);
    // The session is absent when stop() has already taken the map.
    if (it != m_sessions.end()) {
        it->second.disconnect();
        m_sessions.erase(it);
    }
}

}  // namespace stats
