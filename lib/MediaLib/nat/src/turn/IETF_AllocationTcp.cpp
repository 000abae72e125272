// Connection set-up of an IETF allocation over TCP: straight to the relays,
// or through the HTTP CONNECT proxies the system names for them.

#include <algorithm>

#include "AllocationCommon.h"

#include "zor/fwt/MediaRelayInfo.h"
#include "zor/log/Category.h"
#include "zor/medialib/turn/AllocationOwner.h"
#include "zor/medialib/turn/DirectTCP.h"
#include "zor/medialib/turn/HTTPProxy.h"
#include "zor/medialib/turn/IETF_Allocation.h"
#include "zor/medialib/turn/IETF_TCP_Depacketization.h"
#include "zor/medialib/turn/TCP.h"
#include "zor/net/ProxyInfo.h"

namespace zor::medialib::turn {

using zor::net::inet_address;

namespace {

// One limit covers a whole round of parallel attempts rather than a single candidate; the direct
// round and the proxy round each arm the timer with it afresh.
constexpr unsigned long long kConnectPhaseMs = 5000;

}  // namespace

// Opens one direct connection per usable relay, all at the same time, and lets them race:
// onTcpConnected() keeps the first that reports success, onTcpFailed() takes failed ones out. A
// null or empty relay list, or one without TCP ports, leaves no candidate and fails the allocation
// at once.
void IETF_Allocation::start_tcp_connect() {
    switch_phase(TCP_CONNECT);
    m_candidates.clear();
    if (m_relays) {
        for (const zor::fwt::MediaRelayInfo& relay : *m_relays) {
            if (!is_good_turn_relay(relay) || relay.tcpPort == 0) {
                continue;
            }
            // The connection gets the address of the list element, not a copy, so the list behind
            // m_relays has to outlive the candidates.
            common::AddCandidate<IETF_TCP_Depacketization>(
                m_candidates,
                std::make_unique<DirectTCP>(m_self, &relay, flowControl(), m_transports), this);
        }
    }
    if (!m_candidates.empty()) {
        expires_from_now(kConnectPhaseMs);
        return;
    }
    m_log.Debug("no good TCP severs, TURN failed");
    notify_allocation_failed();
}

// onTcpFailed() comes here once the direct candidates are gone. The round refills the same
// m_candidates, so both connect phases share the TCP callbacks.
void IETF_Allocation::start_http_connect() {
    m_log.Trace("attempt to allocate via HTTPS proxy");
    switch_phase(HTTP_CONNECT);
    m_candidates.clear();
    if (m_relays) {
        for (const zor::fwt::MediaRelayInfo& relay : *m_relays) {
            if (!is_good_turn_relay(relay) || relay.tcpPort == 0) {
                continue;
            }
            // A relay for which no proxy list comes back is passed over; if that happens to all of
            // them, the allocation fails below.
            const zor::net::ProxyInfo::ListPtr proxies = common::ProxiesForRelay(m_log, relay);
            if (!proxies) {
                continue;
            }
            common::AddCandidate<IETF_TCP_Depacketization>(
                m_candidates,
                std::make_unique<HTTPProxy>(m_self, &relay, flowControl(), proxies, m_transports),
                this);
        }
    }
    if (!m_candidates.empty()) {
        expires_from_now(kConnectPhaseMs);
        return;
    }
    notify_allocation_failed();
}

void IETF_Allocation::onTcpConnected(TCP* connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The owner is called further down and may let go of its reference; keep holds the object
    // until the method returns.
    const std::shared_ptr<Allocation> keep = m_self.lock();
    const std::uint32_t phase = m_phase.load();
    if (phase != TCP_CONNECT && phase != HTTP_CONNECT) {
        return;
    }
    // A connection that is no longer a candidate, such as a loser of the race reporting late,
    // yields null and changes nothing.
    std::unique_ptr<TCP> chosen = common::TakeCandidate(m_candidates, connection);
    if (!chosen) {
        return;
    }
    // The others go; the chosen one belongs to the transmit side from now on.
    m_candidates.clear();
    // Read the local address before the move, after which chosen is empty.
    m_tcpLocal = chosen->localAddress();
    owner()->setActiveTcp(std::move(chosen));
    switch_phase(INITIAL_REQ);
    send_initial_allocation_request(inet_address());
}

void IETF_Allocation::onTcpHangup(TCP* connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Logged before the hand-over, because onTcpFailed() may destroy the connection.
    m_log.Error("%s: encountered a TCP hangup on connection to %s", "onTcpHangup",
                connection->remoteAddress().to_string().c_str());
    onTcpFailed(connection);
}

void IETF_Allocation::onTcpFailed(TCP* connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    const std::uint32_t phase = m_phase.load();
    if (phase == TCP_CONNECT || phase == HTTP_CONNECT) {
        // With two candidates the first failure returns here and the other goes on; the second
        // failure falls through to the next round or to the final failure.
        if (!common::DropCandidate(m_candidates, connection)) {
            return;
        }
        stop();
        m_log.Debug("all %s connections failed", phase == TCP_CONNECT ? "TCP" : "HTTP");
        if (phase == TCP_CONNECT && (m_transports & TRANSPORT_HTTP_PROXY) != 0) {
            start_http_connect();
        } else {
            notify_allocation_failed();
        }
        return;
    }
    m_log.Debug("lost TCP connection, disabling channel, phase=%s", phase2str(phase));
    stop();
    if (owner()->activeTcp() == connection) {
        owner()->closeTcp();
    } else {
        // Matched by pointer, so an unknown connection removes nothing. A match is destroyed here,
        // and connection must not be used afterwards.
        m_candidates.erase(
            std::remove_if(m_candidates.begin(), m_candidates.end(),
                           [&](const std::unique_ptr<TCP>& c) { return c.get() == connection; }),
            m_candidates.end());
    }
    if (!IsOperative()) {
        return;
    }
    // Who hears of the loss depends on how far things got: while requests are open it is a failed
    // allocation, later a failed relay. INOP is set before relay_failed(), so the owner is told
    // about an allocation that already counts as ended.
    if (phase == INITIAL_REQ || phase == ALLOC_REQ) {
        notify_allocation_failed();
    } else if (isAllocated()) {
        // Nothing can be refreshed without the connection.
        stop_timers();
        switch_phase(INOP);
        relay_failed("lost TCP connection");
    }
}

}  // namespace zor::medialib::turn
