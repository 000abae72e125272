#include "zor/sip/SipChannel.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>

#include "zor/base/Ascii.h"
#include "zor/base/SafetyFlag.h"
#include "zor/net/address_exception.h"
#include "zor/sip/SipChannelOwner.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

using zor::net::inet_address;
using zor::net::ZBuffer;
using zor::sip::Hop;

SipChannelOwner* SipChannelOwner::g_pChannelOwner = nullptr;

SipChannelOwner::SipChannelOwner() {
    g_pChannelOwner = this;
}

SipChannelOwner::~SipChannelOwner() {
    if (g_pChannelOwner == this) {
        g_pChannelOwner = nullptr;
    }
}

namespace {

SipChannelOwner& Owner() {
    return *SipChannelOwner::g_pChannelOwner;
}

}  // namespace

// --- work queue ---

class SipChannel::WorkQueue {
public:
    explicit WorkQueue(boost::asio::io_context& loop) : m_loop(loop) {}

    // On the loop's thread only.
    void push(std::function<void()> call) {
        const bool first = m_calls.empty();
        m_calls.push_back(std::move(call));
        if (first) {
            boost::asio::post(m_loop, m_safety.Guard([this] { run(); }));
        }
    }

private:
    void run() {
        const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
        while (!m_calls.empty()) {
            std::function<void()> call = std::move(m_calls.front());
            m_calls.pop_front();
            call();
            if (!alive.IsAlive()) {
                return;  // the channel went inside the call
            }
        }
    }

    boost::asio::io_context& m_loop;
    zor::base::SafetyFlag m_safety;
    std::deque<std::function<void()>> m_calls;
};

// --- timers ---

SipChannel::KeepAlivePingTimer::KeepAlivePingTimer(SipChannel* channel)
    : Timer(Owner().GetChannelLoop()), m_pChannel(channel) {}

SipChannel::KeepAlivePingTimer::~KeepAlivePingTimer() {
    Shutdown();
}

void SipChannel::KeepAlivePingTimer::Restart() {
    unsigned interval = m_nInterval;
    if (interval == 0) {
        static thread_local std::mt19937 engine{std::random_device{}()};
        std::uniform_int_distribution<std::uint32_t> draw(0, 2147483647u);
        const double r = draw(engine);
        interval =
            static_cast<unsigned>(r / 2147483647.0 * kKeepAliveMinInterval + kKeepAliveMinInterval);
    }
    expires_from_now(static_cast<unsigned long long>(interval));
}

void SipChannel::KeepAlivePingTimer::OnExpired() {
    SipChannel* channel = m_pChannel;
    if (!channel->IsDatagram()) {
        channel->m_logOut.Debug("keep-alive");
        channel->SendKeepAlivePing();
    }
    if (Owner().GetLyncServerMode() == 1) {
        channel->OnKeepAlive();
    } else {
        channel->StartKeepAlivePongTimer();
    }
}

SipChannel::KeepAlivePongTimer::KeepAlivePongTimer(SipChannel* channel)
    : Timer(Owner().GetChannelLoop()), m_pChannel(channel) {}

SipChannel::KeepAlivePongTimer::~KeepAlivePongTimer() {
    Shutdown();
}

void SipChannel::KeepAlivePongTimer::OnExpired() {
    // The peer stopped answering: the connection is closed and its loss
    // reported, whatever the keep-alive setting.
    m_pChannel->OnKeepAliveTimeout();
}

// --- retransmission data ---

ZBuffer SipChannel::RetransmitDataHolder::get_message_with_new_port(unsigned newPort) {
    const auto size = static_cast<std::size_t>(last_sent_message.size());
    if (size == 0) {
        return last_sent_message;
    }
    const std::string_view text(reinterpret_cast<const char*>(last_sent_message.data()), size);
    const std::size_t via = text.find("Via:");
    if (via == std::string_view::npos) {
        return last_sent_message;
    }
    char oldPattern[24];
    char newPattern[24];
    std::snprintf(oldPattern, sizeof oldPattern, ":%u;", previous_port);
    std::snprintf(newPattern, sizeof newPattern, ":%u;", newPort);
    const std::size_t at = text.find(oldPattern, via + 4);
    if (at == std::string_view::npos) {
        return last_sent_message;
    }
    const std::size_t oldLength = std::strlen(oldPattern);
    const std::size_t newLength = std::strlen(newPattern);
    if (oldLength == newLength) {
        std::memcpy(last_sent_message.data() + at, newPattern, newLength);
        return last_sent_message;
    }
    std::string result;
    result.reserve(size - oldLength + newLength);
    result.append(text.substr(0, at));
    result.append(newPattern, newLength);
    result.append(text.substr(at + oldLength));
    return ZBuffer(std::move(result));
}

// --- channel ---

SipChannel::SipChannel(const Hop& hop, bool listener)
    : m_log(zor::log::Category::GetInstance("sip.transport")),
      m_logOut(zor::log::Category::GetInstance("sip.transport.out")),
      m_logIn(zor::log::Category::GetInstance("sip.transport.in")),
      m_hop(hop),
      m_bListener(listener),
      m_messageHandler(hop.getTransport().GetType() == SipTransportType::UDP),
      m_sequence(Owner().GetChannelLoop()) {
    m_messageHandler.m_listeners.insert(static_cast<SipMessageListener*>(this));
    m_pPingTimer = std::make_unique<KeepAlivePingTimer>(this);
    m_pPongTimer = std::make_unique<KeepAlivePongTimer>(this);
    m_pWorkQueue = std::make_unique<WorkQueue>(Owner().GetChannelLoop());
}

SipChannel::~SipChannel() {
    m_pPingTimer.reset();
    m_pPongTimer.reset();
    m_pWorkQueue.reset();
    m_messageHandler.m_listeners.erase(static_cast<SipMessageListener*>(this));
}

Hop& SipChannel::GetHop() {
    return m_hop;
}

void SipChannel::Receive(const boost::asio::const_buffer& data) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The bytes are traced per framed message (masked), not per chunk.
    m_messageHandler.OnInput(data);
}

void SipDatagramChannel::Receive(const Hop& hop, const boost::asio::const_buffer& data) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetHop().setRemote(hop);
    SipChannel::Receive(data);
}

void SipChannel::OnRequest(const std::shared_ptr<SipRequest>& request) {
    LogIncoming(*request);
    if (IsDatagram()) {
        // A datagram's message keeps the hop it arrived on: sender and
        // arrival interface of that very datagram.
        m_pWorkQueue->push([hop = m_hop, request] {
            hop.updateIncomingRequestVia(*request);
            Owner().onRequest(hop, request);
        });
        return;
    }
    m_pWorkQueue->push([this, request] { DispatchRequest(request); });
}

void SipChannel::OnResponse(const std::shared_ptr<SipResponse>& response) {
    LogIncoming(*response);
    if (IsDatagram()) {
        m_pWorkQueue->push([this, hop = m_hop, response] {
            if (!hop.checkIncomingResponseVia(*response)) {
                m_log.Notice("Response ignored because of wrong topmost Via");
                return;
            }
            Owner().onResponse(hop, response);
        });
        return;
    }
    m_pWorkQueue->push([this, response] { DispatchResponse(response); });
}

void SipChannel::OnExceptions(const std::vector<SipParsingException>& exceptions) {
    m_pWorkQueue->push([this, exceptions] { DispatchExceptions(exceptions); });
}

void SipChannel::OnKeepAlive() {
    if (!m_bKeepAlive) {
        return;
    }
    StopKeepAlivePongTimer();
    StartKeepAlivePingTimer();
}

void SipChannel::DispatchRequest(const std::shared_ptr<SipRequest>& request) {
    GetHop().updateIncomingRequestVia(*request);
    Owner().onRequest(GetHop(), request);
}

void SipChannel::DispatchResponse(const std::shared_ptr<SipResponse>& response) {
    if (!GetHop().checkIncomingResponseVia(*response)) {
        m_log.Notice("Response ignored because of wrong topmost Via");
        return;
    }
    Owner().onResponse(GetHop(), response);
}

void SipChannel::DispatchExceptions(const std::vector<SipParsingException>& exceptions) {
    m_log.Error("Exceptions received...");
    Owner().onExceptions(this, exceptions);
}

void SipChannel::LogIncoming(SipMessage& message) const {
    if (m_logIn.IsEnabledFor(zor::log::Priority::Debug)) {
        m_logIn.Debug("%s", MaskTrace(message.ToString()).c_str());
    }
}

void SipChannel::LogOutgoing(const ZBuffer& data) const {
    if (m_logOut.IsEnabledFor(zor::log::Priority::Debug)) {
        const std::string text(reinterpret_cast<const char*>(data.data()),
                               static_cast<std::size_t>(data.size()));
        m_logOut.Debug("%s", MaskTrace(text).c_str());
    }
}

std::string SipChannel::MaskTrace(const std::string& text) {
    return SipHeader::MaskMessageForTrace(text);
}

void SipChannel::UpdateHopRemoteAddress(const SipHost& host, const SipPort& port,
                                        const inet_address& address) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_hop.setRemote(host, port, address);
}

void SipChannel::UpdateHopLocalAddress(const SipHost& host, const SipPort& port,
                                       const inet_address& address) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_hop.setLocal(host, port, address);
}

void SipChannel::UpdateHopLocalAddress(const inet_address& address) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_hop.setLocal(address);
}

bool SipChannel::UpdateHopLocalInetAddress(const inet_address& remote, const inet_address& local) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    inet_address r;
    inet_address l;
    try {
        if (remote.is_address_specified()) {
            r = remote;
        } else {
            r = inet_address::from_string(m_hop.getRemoteHost().GetHost());
        }
        if (local.is_address_specified()) {
            l = local;
        } else {
            l = inet_address::any_from(r.family(), local.port());
            zor::net::find_best_ip(l, r);
        }
        if (!l.is_port_specified()) {
            const int port = m_hop.getLocalPort().GetPort() > 0 ? m_hop.getLocalPort().GetPort()
                                                                : m_hop.getLocalAddress().port();
            l.port(static_cast<std::uint16_t>(port > 0 ? port : 0));
        }
    } catch (const zor::net::invalid_inet_address_exception&) {
        m_log.Warn("SipChannel::UpdateHopLocalInetAddress: failed(local = %s, remote = %s",
                   l.to_address_string().c_str(), r.to_address_string().c_str());
        return false;
    }
    m_hop.setLocal(l);
    return true;
}

ZBuffer SipChannel::PrepareTransmission(SipMessage& message, bool isRequest, const Hop& hop) const {
    if (isRequest) {
        const Hop* viaHop = &hop;
        if (m_hop.getLocalAddress().is_address_specified()) {
            viaHop = &m_hop;
        } else if (!hop.getLocalAddress().is_address_specified()) {
            m_log.Warn("hop local address is not defined.");
        }
        viaHop->addOutgoingRequestVia(static_cast<SipRequest&>(message));
    }
    message.Normalize();
    SipStringPrinter printer;
    printer.Reserve(4096);
    message.Print(printer, false);
    return ZBuffer(printer.TakeText());
}

void SipChannel::EnableKeepAlive(bool enable, unsigned interval) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!enable) {
        m_bKeepAlive = false;
        StopKeepAlivePingTimer();
        StopKeepAlivePongTimer();
        return;
    }
    if (interval != 0) {
        m_pPingTimer->m_nInterval = interval;
    }
    m_bKeepAlive = true;
    StartKeepAlivePingTimer();
}

void SipChannel::StartKeepAlivePingTimer() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pPingTimer->Restart();
}

void SipChannel::StopKeepAlivePingTimer() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pPingTimer->stop();
}

void SipChannel::StartKeepAlivePongTimer() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pPongTimer->expires_from_now(static_cast<unsigned long long>(kKeepAlivePongWait));
}

void SipChannel::StopKeepAlivePongTimer() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pPongTimer->stop();
}

unsigned SipChannel::PingTimerRemaining() const {
    if (!m_pPingTimer->is_started()) {
        return 0;
    }
    const auto left = m_pPingTimer->get_expiration_time() - zor::base::Timer::clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    return ms > 0 ? static_cast<unsigned>(ms) : 0;
}

void SipChannel::retransmit_message(ZBuffer message, unsigned previousPort) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_retransmitData.set_last_sent_message(message);
    m_retransmitData.set_previous_port(previousPort);
    m_bRetransmitPending = true;
}

void SipChannel::RetransmitAfterConnect(unsigned newPort) {
    if (!m_bRetransmitPending) {
        return;
    }
    m_bRetransmitPending = false;
    if (m_retransmitData.get_last_sent_message().empty()) {
        return;
    }
    m_log.Info("%s: retransmit last message", "OnConnected");
    ZBuffer message = m_retransmitData.get_message_with_new_port(newPort);
    static_cast<SipConnectionChannel*>(this)->Transmit(std::move(message));
}

// --- connection channels ---

class SipConnectionChannel::IdleTimer : public zor::base::Timer {
public:
    explicit IdleTimer(SipConnectionChannel* channel)
        : Timer(Owner().GetChannelLoop()), m_pChannel(channel) {}
    ~IdleTimer() override { Shutdown(); }

protected:
    void OnExpired() override { m_pChannel->OnIdle(); }

private:
    SipConnectionChannel* m_pChannel;
};

SipConnectionChannel::SipConnectionChannel(const Hop& hop) : SipChannel(hop, false) {}

SipConnectionChannel::~SipConnectionChannel() {
    m_pIdleTimer.reset();
}

const ZBuffer& SipConnectionChannel::KeepAlivePing() {
    static const ZBuffer ping(std::string("\r\n\r\n"));
    return ping;
}

void SipConnectionChannel::SendKeepAlivePing() {
    ZBuffer ping = KeepAlivePing();
    Transmit(std::move(ping));
}

void SipConnectionChannel::WatchIdle(std::shared_ptr<void> token) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pAcceptToken = std::move(token);
    m_pIdleTimer = std::make_unique<IdleTimer>(this);
    m_pIdleTimer->expires_from_now(static_cast<unsigned long long>(kIdleTimeout));
}

void SipConnectionChannel::NoteTraffic() {
    if (m_pIdleTimer) {
        m_pIdleTimer->expires_from_now(static_cast<unsigned long long>(kIdleTimeout));
    }
}

void SipConnectionChannel::OnIdle() {
    if (m_bKeepAlive || Owner().IsUsingChannel(m_hop)) {
        NoteTraffic();
        return;
    }
    m_log.Debug("%s: idle accepted connection from %s closed", "OnIdle",
                m_hop.getRemoteAddress().to_string().c_str());
    CloseChannel();
}
