/*
 * Runs one client-side TURN allocation as a state machine on a single dispatcher sequence. An
 * unauthenticated Allocate goes to the usable relays, the first accepted 401 answer fixes the
 * server and the credentials, and a signed Allocate then yields the relayed address. After that,
 * permissions or a channel binding open the path to peers while a second timer refreshes the
 * allocation. OnData sorts incoming datagrams into control answers, relayed media and direct
 * traffic, and sendTURNData picks the matching outgoing framing. Phase, transaction ID and attempt
 * counter change together in switch_phase, which retry logic and answer matching depend on.
 */
#include "zor/medialib/turn/IETF_Allocation.h"

#include "AllocationCommon.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zor/base/Random.h"
#include "zor/base/SettingsIO.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/turn/AllocationOwner.h"
#include "zor/medialib/turn/TCP.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"
#include "zor/net/ZBuffer.h"

namespace zor::medialib::turn {

using zor::fwt::STUN_Message;
using zor::net::ConnectionDesc;
using zor::net::inet_address;

namespace {

// First retransmission interval for both Allocate rounds over UDP. It is constant, with no
// back-off: with a limit of three retries, the signed Allocate goes out at 0, 800, 1600 and 2400
// ms, and the expiry at 3200 ms reports failure.
constexpr unsigned kInitialRetransmitMs = 800;
// The start delay is a random number modulo this value, so it falls between 0 and 399 ms.
constexpr unsigned kStartSpreadMs = 400;
constexpr unsigned kRefreshRetransmitMs = 1000;
constexpr unsigned kPermissionRetransmitMs = 1000;
// Used only once each outstanding permission request has been answered. While answers are missing,
// the timer runs at the one-second retransmission interval instead.
constexpr unsigned kPermissionRenewalMs = 200000;
constexpr unsigned kChannelBindRetransmitMs = 1000;
// Channel refresh. A ChannelBind also refreshes the peer's permission, and
// permissions are not renewed separately once a channel is bound; they last
// 300 s (RFC 5766 section 8), so the channel is refreshed before that.
constexpr unsigned kChannelRefreshMs = 200000;
constexpr std::uint64_t kDefaultLifetimeSeconds = 600;
// Replaces the configured number of initial attempts when a relay answers 437, to give it time to
// drop an earlier allocation.
constexpr std::uint32_t kMaxInitialAttemptsOn437 = 5;
constexpr std::size_t kMaxDiscardLines = 10;
constexpr std::uint8_t kUdpProtocol = 17;
constexpr std::uint32_t kAllMethods = 0xFFFFFFFFu;
// Bytes that may wait in the TCP connection before throttled channel data is dropped instead of
// queued.
constexpr std::size_t kTcpChannelQueueLimit = 5000;

// Indexed by the numeric phase, so the order must match the Phase enumeration. That order also
// carries meaning: checks such as "phase <= ALLOC_REQ" and "ALLOCATED to CHANNEL_BINDED" compare
// phases as numbers, so a new phase has to be placed with those ranges in mind.
const char* const kPhaseNames[] = {"TCP_CONNECT",     "HTTP_CONNECT",   "INITIAL_REQ",
                                   "ALLOC_REQ",       "ALLOCATED",      "PERMISSION_REQ",
                                   "CHANNEL_BINDING", "CHANNEL_BINDED", "INOP"};

bool same_id(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b) {
    // Only the 12 transaction bytes; the cookie is not compared.
    return std::memcmp(a.data() + 4, b.data() + 4, 12) == 0;
}

const char* transport_text(bool tcp) {
    return tcp ? "TCP" : "UDP";
}

ConnectionDesc make_desc(zor::net::InetTransportType transport, const inet_address& local,
                         const inet_address& remote, bool unthrottled, const inet_address& base,
                         std::uint8_t control) {
    return ConnectionDesc{transport, local, remote, unthrottled, base, control};
}

}  // namespace

// A timer separate from the one the class inherits. The inherited timer drives the current phase
// and is restarted at each step, whereas the allocation must be refreshed on its own schedule
// whatever phase is active.
struct IETF_Allocation::RefreshTimer
    : zor::base::MemberFunctionTimer<IETF_Allocation, &IETF_Allocation::on_refresh> {
    using MemberFunctionTimer::MemberFunctionTimer;
};

const char* IETF_Allocation::phase2str(std::uint32_t phase) {
    return phase <= INOP ? kPhaseNames[phase] : "???";
}

// Both credentials are needed because the key for the signed Allocate is derived from them. The
// port is not checked here; the UDP sender does that itself.
bool IETF_Allocation::is_good_turn_relay(const zor::fwt::MediaRelayInfo& relay) {
    return !relay.addresses.empty() && relay.type == zor::fwt::MEDIA_RELAY_TURN &&
           !relay.username.empty() && !relay.password.empty();
}

// The object is handed to the holder before start() runs. Commands and timer expiries lock m_self
// to keep the allocation alive, which works only once a shared_ptr owns it, and that cannot be
// arranged inside the constructor.
void IETF_Allocation::Create(std::shared_ptr<Allocation>& holder, RelayListPtr relays,
                             std::uint8_t transports, zor::base::Dispatcher& dispatcher,
                             AllocationOwner* owner, zor::fwt::MsStreamType streamType,
                             ResultCallback callback) {
    auto* allocation = new IETF_Allocation(std::move(relays), transports, dispatcher, owner,
                                           streamType, std::move(callback));
    // A failing control block deletes the (complete) object.
    holder.reset(static_cast<Allocation*>(allocation));
    allocation->m_self = holder;
    allocation->start();
}

// The owner must not be null, since its name is read here to build the log category. Both
// transaction IDs are randomized at once so that no message goes out with an uninitialized ID.
IETF_Allocation::IETF_Allocation(RelayListPtr relays, std::uint8_t transports,
                                 zor::base::Dispatcher& dispatcher, AllocationOwner* owner,
                                 zor::fwt::MsStreamType streamType, ResultCallback callback)
    : DispatcherTimer(dispatcher),
      Allocation(owner),
      m_log(zor::log::Category::GetInstance(
          zor::log::Category::concat("medialib.turn.ietf", owner->ownerName()))),
      m_refreshTimer(std::make_unique<RefreshTimer>(dispatcher, this)),
      m_relays(std::move(relays)),
      m_callback(std::move(callback)),
      m_streamType(streamType),
      m_transports(transports),
      m_sequence(dispatcher) {
    STUN_Message::randomTID(m_tid.data());
    STUN_Message::randomTID(m_refreshTid.data());
}

IETF_Allocation::~IETF_Allocation() {
    // No expiry may run into the members below while they go.
    Shutdown();
    // The refresh timer holds a raw pointer to this object, so it is destroyed while the members
    // its handler uses still exist.
    m_refreshTimer.reset();
    m_safety.SetNotAlive();
    m_candidates.clear();
}

// When postConnect returns false, the inherited timer starts the UDP path: its first expiry sends
// the initial requests. Nothing is sent directly from here.
void IETF_Allocation::start() {
    if (!postConnect(GetDispatcher(), m_transports)) {
        // Spreads the first requests of the many allocations a call makes.
        expires_from_now(
            static_cast<unsigned long long>(zor::base::Random::fast_32() % kStartSpreadMs));
    }
}

void IETF_Allocation::post(TURN_Command::Code code) {
    postCommand(GetDispatcher(), code);
}

// One setting feeds two limits. They are kept apart because a 437 answer changes the limit of the
// initial phase alone.
void IETF_Allocation::loadKnowledge(const zor::base::SettingsIO& settings) {
    const int retries = settings.ReadInt("TurnConnectRetries", 1, 2147483647, 3);
    m_maxRetries = static_cast<std::uint32_t>(retries);
    m_maxInitialAttempts = m_maxRetries;
}

bool IETF_Allocation::IsOperative() const {
    return m_phase.load() != INOP;
}

// Depends on the phase order: ALLOCATED, PERMISSION_REQ, CHANNEL_BINDING and CHANNEL_BINDED count
// as allocated, while INOP lies above the range and does not.
bool IETF_Allocation::isAllocated() const {
    const std::uint32_t phase = m_phase.load();
    return phase >= ALLOCATED && phase <= CHANNEL_BINDED;
}

// The new transaction ID makes late answers to the previous phase's requests fail the ID check in
// gotMessage. The attempt counter restarts at 1, so callers that need another value must set it
// afterwards. The timer is left alone; callers stop or rearm it themselves.
void IETF_Allocation::switch_phase(Phase phase) {
    m_log.Trace("switch allocation from %s to %s phase", phase2str(m_phase.load()),
                phase2str(phase));
    m_attempt = 1;
    m_phase.store(phase);
    STUN_Message::randomTID(m_tid.data());
    if (phase == INITIAL_REQ) {
        // A new initial round accepts answers only from the addresses it sends to itself, not from
        // those of an earlier round.
        m_requestTargets.clear();
    }
}

void IETF_Allocation::stop_timers() {
    stop();
    m_refreshTimer->stop();
}

// Runs posted commands on the dispatcher and is also called directly to end the allocation. Any
// code without a case of its own falls through to the termination steps below. The local
// shared_ptr keeps the object alive if a callback makes the owner drop its reference.
void IETF_Allocation::onCommand(TURN_Command::Code code) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    switch (code) {
        case TURN_Command::SET_DESTINATION:
            on_set_dst_command();
            return;
        case TURN_Command::SET_PERMISSIONS:
            on_set_permissions_command();
            return;
        case TURN_Command::CONNECT_TCP:
            start_tcp_connect();
            return;
        case TURN_Command::CONNECT_HTTP:
            start_http_connect();
            return;
        default:
            break;
    }
    destroy_candidates();
    // The release goes out before the connection closes, so that a relay
    // over TCP frees the allocation too.
    if (isAllocated()) {
        m_log.Trace("sending REFRESH with zero lifetime");
        // A new ID separates the release from a refresh that may still be unanswered.
        STUN_Message::randomTID(m_refreshTid.data());
        send_refesh_request(true);
    }
    if (isTCP()) {
        owner()->closeTcp();
    }
    // Must follow the release, because send_refesh_request arms the refresh timer. The phase
    // changes last, since isAllocated() above decides from it whether there is anything to
    // release.
    stop_timers();
    switch_phase(INOP);
}

void IETF_Allocation::terminate() {
    terminateOn(GetDispatcher());
}

void IETF_Allocation::terminate_blocking(std::shared_ptr<Allocation>& holder) {
    terminateBlockingOn(GetDispatcher(), holder);
}

// Unlike termination by command, this sends no zero-lifetime Refresh, because the socket it would
// use is gone. An established allocation reports a relay failure; an earlier one reports that
// allocation failed.
void IETF_Allocation::onSocketClosed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    if (!IsOperative()) {
        return;
    }
    m_log.Warn("media socket closed, allocation ends");
    if (isAllocated()) {
        destroy_candidates();
        stop_timers();
        // INOP is set before the owner is told, so anything the owner calls in response already
        // finds the allocation inoperative.
        switch_phase(INOP);
        relay_failed("media socket closed");
    } else {
        destroy_candidates();
        notify_allocation_failed();
    }
}

// Only logs and reports. Moving to INOP and stopping the timers is left to the caller, some of
// which do it before this call and some after.
void IETF_Allocation::relay_failed(const char* reason) {
    m_log.Warn("relay failed: %s", reason);
    owner()->onRelayFailure(*this, reason);
}

void IETF_Allocation::notify_initial_request_callback(const RelayListPtr& relays) {
    common::CallOnce(m_callback, relays, m_transports);
}

// Reports failure before an allocation existed: a null relay list is the failure value for the
// result callback. The owner is notified as well and may end the allocation from that call, so the
// phase is tested again before it is switched.
void IETF_Allocation::notify_allocation_failed() {
    notify_initial_request_callback(nullptr);
    owner()->notifyOnAllocDone();
    stop_timers();
    if (IsOperative()) {
        switch_phase(INOP);
    }
}

// Guards the error answers that change the server, nonce or realm and that arrive without a
// verified integrity check. During the initial phase several relays may have been asked, so the
// whole target list counts; later only the chosen server does.
bool IETF_Allocation::is_request_target(const inet_address& from) const {
    // A message on our own TCP connection comes from the relay it goes to.
    if (isTCP()) {
        return true;
    }
    if (m_phase.load() == INITIAL_REQ) {
        return std::find(m_requestTargets.begin(), m_requestTargets.end(), from) !=
               m_requestTargets.end();
    }
    return from == serverAddress();
}

// Accepts either attribute, but only with a real address. An unspecified address counts as no
// alternate, and "out" is then left unchanged.
bool IETF_Allocation::alternate_of(const STUN_Message& message, inet_address& out) const {
    if ((message.has(zor::fwt::STUN_ATTR_MS_ALTERNATE_SERVER) ||
         message.has(zor::fwt::STUN_ATTR_ALTERNATE_SERVER)) &&
        message.attr.alternateServer.is_address_specified()) {
        out = message.attr.alternateServer;
        return true;
    }
    return false;
}

// Gives outgoing messages the same compatibility mode and packet logging. Indications pass a null
// transaction ID, as no answer has to be matched to them.
STUN_Message IETF_Allocation::make_message(std::uint16_t method, std::uint8_t msgClass,
                                           const std::uint8_t* tid) const {
    STUN_Message message(static_cast<zor::fwt::STUN_MsgMethod>(method),
                         static_cast<zor::fwt::STUN_MsgClass>(msgClass),
                         zor::fwt::STUN_COMPAT_RFC5389, tid);
    message.logCategory = owner()->packetCategory();
    message.traceMethodMask = kAllMethods;
    return message;
}

// --- sending control messages ---

bool IETF_Allocation::send_stun_message(const STUN_Message& message, unsigned timeoutMs,
                                        const inet_address& to) {
    // Destination order: the explicit address, then the chosen server, then the local TCP address.
    // Initial requests need the explicit one because no server has been chosen yet.
    const inet_address server = serverAddress();
    const inet_address target = to.is_specified()               ? to
                                : server.is_address_specified() ? server
                                                                : m_tcpLocal;
    const char* className = zor::fwt::stun_class2str(message.msgClass);
    const char* methodName = zor::fwt::stun_method2str(message.method, message.compatibility);
    try {
        // A lost TCP connection is not an error to the caller. The message is dropped, but the
        // timer below is still armed when requested, so failure is reported through the ordinary
        // timeout.
        if (isTCP() && owner()->activeTcp() == nullptr) {
            m_log.Debug("TCP connection closed, cannot send TURN message %s %s to %s %s phase=%s",
                        className, methodName, "TCP", target.to_string().c_str(),
                        phase2str(m_phase.load()));
        } else {
            const inet_address base = firstResult().base;
            if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
                const inet_address source = isTCP() ? m_tcpLocal : base;
                if (message.method == zor::fwt::STUN_METHOD_ALLOCATE ||
                    message.method == zor::fwt::STUN_METHOD_REFRESH) {
                    m_log.Debug("send TURN message %s %s to %s %s (from %s) phase=%s, lifetime=%u",
                                className, methodName, transport_text(isTCP()),
                                target.to_string().c_str(), source.to_string().c_str(),
                                phase2str(m_phase.load()),
                                static_cast<unsigned>(message.attr.lifetime));
                } else {
                    m_log.Trace("send TURN message %s %s to %s %s (from %s) phase=%s", className,
                                methodName, transport_text(isTCP()), target.to_string().c_str(),
                                source.to_string().c_str(), phase2str(m_phase.load()));
                }
            }
            // The message is sized first and then composed into a buffer of exactly that size. A
            // composed length of 0 means nothing can be sent, and again the timeout deals with it.
            std::vector<std::uint8_t> buffer(message.size(), 0);
            const std::size_t length = message.compose(buffer.data(), buffer.size());
            if (length == 0) {
                m_log.Error("cannot compose TURN message %s %s", className, methodName);
            } else if (isTCP()) {
                (void)owner()->sendTcp(buffer.data(), length);
            } else {
                // Remembers where requests went, for is_request_target. Retransmissions go to the
                // same addresses, so each one is stored once.
                if (message.msgClass == zor::fwt::STUN_REQUEST &&
                    std::find(m_requestTargets.begin(), m_requestTargets.end(), target) ==
                        m_requestTargets.end()) {
                    m_requestTargets.push_back(target);
                }
                // A send error drops this datagram only; the retransmission
                // timer below goes on.
                if (base.is_address_specified()) {
                    (void)owner()->send(buffer.data(), length,
                                        make_desc(zor::net::ITT_UDP, base, target, true, base, 1));
                } else {
                    (void)owner()->sendUdp(buffer.data(), length, target, true);
                }
            }
        }
        // Zero leaves the inherited timer as it is, rather than stopping it. Refreshes and
        // permission requests rely on this: the former use their own timer, and the latter have
        // already armed this one for the whole batch.
        if (timeoutMs != 0) {
            expires_from_now(static_cast<unsigned long long>(timeoutMs));
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Out of memory ends the allocation. False tells send_permission_requests to abandon the
        // rest of its batch, because the phase is now INOP.
        stop_timers();
        switch_phase(INOP);
        return false;
    }
}

// Carries no credentials; the expected answer is a 401 that supplies nonce and realm. Over TCP
// there is no retransmission, so no timer is set here.
void IETF_Allocation::send_initial_allocation_request(const inet_address& to) {
    STUN_Message message =
        make_message(zor::fwt::STUN_METHOD_ALLOCATE, zor::fwt::STUN_REQUEST, m_tid.data());
    message.reqTransport(kUdpProtocol);
    send_stun_message(message, isTCP() ? 0 : kInitialRetransmitMs, to);
}

// All copies share one transaction ID, so an answer from any relay matches. The result says
// whether a usable relay was found, not whether a datagram left; false lets the caller fail at
// once rather than wait for answers that cannot come.
bool IETF_Allocation::send_initial_requests_to_all_relays() {
    bool sent = false;
    if (!m_relays) {
        return false;
    }
    for (const zor::fwt::MediaRelayInfo& relay : *m_relays) {
        if (!is_good_turn_relay(relay) || relay.udpPort == 0) {
            continue;
        }
        zor::log::Context context(relay.hostName);
        for (const inet_address& resolved : relay.addresses) {
            // Works on a copy because the relay list is shared and the resolved address has to
            // take the relay's UDP port.
            inet_address address = resolved;
            address.port(relay.udpPort);
            send_initial_allocation_request(address);
        }
        sent = true;
    }
    return sent;
}

// Credentials are added from ALLOC_REQ onward, so the phase must be switched before this is
// called. Retransmissions reuse m_tid, which lets an answer to any of the copies complete the
// phase.
void IETF_Allocation::send_allocate(unsigned timeoutMs) {
    STUN_Message message =
        make_message(zor::fwt::STUN_METHOD_ALLOCATE, zor::fwt::STUN_REQUEST, m_tid.data());
    message.reqTransport(kUdpProtocol);
    if (!m_realm.empty()) {
        message.realm(m_realm);
    }
    if (m_phase.load() >= ALLOC_REQ) {
        message.messageIntegrity(m_key);
        message.userName(m_userName);
    }
    if (!m_nonce.empty()) {
        message.nonce(m_nonce);
    }
    send_stun_message(message, timeoutMs, serverAddress());
}

// Retransmissions keep m_refreshTid; callers choose a new ID when a new refresh begins. With
// zeroLifetime the message releases the allocation instead of extending it.
void IETF_Allocation::send_refesh_request(bool zeroLifetime) {
    STUN_Message message =
        make_message(zor::fwt::STUN_METHOD_REFRESH, zor::fwt::STUN_REQUEST, m_refreshTid.data());
    if (zeroLifetime) {
        message.lifetime(0);
    }
    message.realm(m_realm);
    message.nonce(m_nonce);
    message.userName(m_userName);
    message.messageIntegrity(m_key);
    // Armed before sending and on the refresh timer, so the phase timer keeps its own deadline. A
    // caller that wants no retry must stop the timers afterwards.
    m_refreshTimer->expires_from_now(static_cast<unsigned long long>(kRefreshRetransmitMs));
    send_stun_message(message, 0, serverAddress());
}

// --- timers ---

void IETF_Allocation::OnExpired() {
    // Expiry of the phase timer. What it means depends entirely on the phase: a retransmission is
    // due, a renewal is due, or the attempts are used up.
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    const std::uint32_t phase = m_phase.load();
    m_log.Trace("timer attempt=%u phase=%s", m_attempt, phase2str(phase));
    switch (phase) {
        case TCP_CONNECT:
        case HTTP_CONNECT: {
            m_log.Info("%s TURN connection(s) timed out", phase == TCP_CONNECT ? "TCP" : "HTTP");
            bool trying = false;
            // Candidates with another address to try move on to it and the others are erased. The
            // iterator advances only when the element stays, since erase already returns the next
            // one.
            for (auto it = m_candidates.begin(); it != m_candidates.end();) {
                if (*it && (*it)->canUseNextAddress()) {
                    (*it)->tryNextAddress();
                    trying = true;
                    ++it;
                } else {
                    it = m_candidates.erase(it);
                }
            }
            if (trying) {
                // The remaining candidates share one new five-second deadline. The HTTP proxy is
                // tried only when none is left, and only after the TCP phase, so an HTTP timeout
                // ends the allocation.
                expires_from_now(5000ULL);
            } else if (phase == TCP_CONNECT && (m_transports & TRANSPORT_HTTP_PROXY) != 0) {
                start_http_connect();
            } else {
                notify_allocation_failed();
            }
            return;
        }
        case INITIAL_REQ:
            // The old counter value is compared and then raised. After switch_phase with a limit
            // of three, the expiries that find 1, 2 and 3 send again and the one that finds 4
            // fails. Over TCP the stream handles retransmission, so the first expiry is final.
            if (m_attempt++ > m_maxInitialAttempts || isTCP()) {
                m_log.Trace("attempt to communicate with TURN server failed (timeout)");
                notify_allocation_failed();
            } else if (send_initial_requests_to_all_relays()) {
                expires_from_now(static_cast<unsigned long long>(kInitialRetransmitMs));
            } else {
                notify_allocation_failed();
            }
            return;
        case ALLOC_REQ:
            // Same counting as in the initial phase, except that one request has already gone out
            // on entry. A limit of three therefore means four requests in all.
            if (m_attempt++ > m_maxRetries || isTCP()) {
                m_log.Trace("allocation on TURN server failed (timeout)");
                notify_allocation_failed();
            } else {
                send_allocate(kInitialRetransmitMs);
            }
            return;
        case PERMISSION_REQ:
            // The list holds requests still unanswered, so an empty list means this expiry is the
            // scheduled renewal and not a missing answer. Renewal starts with a full set of
            // attempts.
            if (m_permissionIds.empty()) {
                // The renewal of a complete set.
                m_attempt = 1;
            } else if (m_attempt++ > m_maxRetries) {
                m_log.Error("permission requests on TURN server unanswered (timeout)");
                // Reported while still allocated; the termination that follows can then release
                // the allocation at the relay.
                relay_failed("permission requests unanswered");
                onCommand(TURN_Command::TERMINATE);
                return;
            }
            m_log.Trace("send permission requests on TURN server");
            send_permission_requests();
            return;
        case CHANNEL_BINDING:
            // Running out of attempts is not fatal here. Media falls back to Send and Data
            // indications, for which only permissions are needed.
            if (m_attempt++ > m_maxRetries || isTCP()) {
                m_log.Error(
                    "attempt to bind channel %x on TURN server failed, switch to data indication "
                    "mode (timeout)",
                    static_cast<unsigned>(m_channel));
                start_permissions();
            } else {
                send_channel_binding();
            }
            return;
        case CHANNEL_BINDED:
            // A successful binding leaves the counter at 0, so it counts refreshes sent. With a
            // limit of three, the expiries that find 0, 1 and 2 send, one second apart, and the
            // one that finds 3 gives up the channel. Over TCP a single unanswered refresh is
            // enough.
            if (!isTCP() && m_attempt < m_maxRetries) {
                ++m_attempt;
                send_channel_binding();
            } else if (isTCP() && m_attempt == 0) {
                m_attempt = 1;
                send_channel_binding();
            } else {
                m_log.Error(
                    "attempt to refresh channel %x on TURN server failed, switch to data "
                    "indication mode (timeout)",
                    static_cast<unsigned>(m_channel));
                start_permissions();
            }
            return;
        default:
            return;
    }
}

// Handles both the scheduled refresh and its retransmissions. The phase test makes an expiry
// harmless once the allocation has ended.
void IETF_Allocation::on_refresh() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    if (!isAllocated()) {
        return;
    }
    // m_refreshAttempts is 0 while no refresh is outstanding. With a limit of three, requests go
    // out as it becomes 1, 2 and 3, and the next expiry ends the allocation. Over TCP one request
    // is sent and the following expiry is the end.
    if (!isTCP() && m_refreshAttempts < m_maxRetries) {
        ++m_refreshAttempts;
        send_refesh_request(false);
    } else if (isTCP() && m_refreshAttempts == 0) {
        m_refreshAttempts = 1;
        send_refesh_request(false);
    } else {
        m_log.Error("attempt to refresh allocation failed (timeout)... terminating");
        stop_timers();
        switch_phase(INOP);
        relay_failed("refresh timed out");
    }
}

// --- receiving ---

bool IETF_Allocation::gotMessage(STUN_Message& message, zor::fwt::STUN_ErrorCode code,
                                 const inet_address& from, const inet_address& to) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Handlers below call out to the owner, which may release the allocation; this reference keeps
    // the members valid until the method returns.
    const std::shared_ptr<Allocation> keep = m_self.lock();
    const auto msgClass = message.msgClass;
    if (msgClass != zor::fwt::STUN_INDICATION && msgClass != zor::fwt::STUN_SUCCESS_RESPONSE &&
        msgClass != zor::fwt::STUN_ERROR_RESPONSE) {
        m_log.Trace("message is not response or indication -- ignoring");
        return true;
    }
    // Data indications carry peer traffic and match no request, so they are separated before the
    // transaction ID checks.
    if (message.method == zor::fwt::STUN_METHOD_DATA) {
        if (msgClass == zor::fwt::STUN_INDICATION) {
            on_data_message(message, from, to);
        } else {
            m_log.Trace("data message is not indication -- ignoring");
        }
        return true;
    }
    if (msgClass == zor::fwt::STUN_INDICATION) {
        m_log.Trace("not data indication -- ignoring");
        return true;
    }
    if (message.method == zor::fwt::STUN_METHOD_REFRESH) {
        // Refresh answers are matched against their own ID, and only while a refresh is
        // outstanding. A duplicate answer after a successful refresh finds the counter at 0 and is
        // dropped.
        if (m_refreshAttempts == 0) {
            m_log.Trace("unexpected refresh message -- ignoring");
            return true;
        }
        if (!same_id(message.tid, m_refreshTid)) {
            m_log.Trace("refresh message TID mismatch -- ignoring");
            return true;
        }
    } else if (message.method != zor::fwt::STUN_METHOD_CREATE_PERMISSION &&
               !same_id(message.tid, m_tid)) {
        // CreatePermission is exempt from this check because each peer's request has its own ID;
        // on_permission_message looks those up.
        m_log.Trace("message TID mismatch -- ignoring");
        return true;
    }
    const char* className = zor::fwt::stun_class2str(msgClass);
    const char* methodName = zor::fwt::stun_method2str(message.method, message.compatibility);
    m_log.Trace("got TURN message %s %s from %s %s (to %s) errc=%u phase=%s", className, methodName,
                transport_text(isTCP()), from.to_string().c_str(), to.to_string().c_str(),
                static_cast<unsigned>(code), phase2str(m_phase.load()));

    const bool isError =
        msgClass == zor::fwt::STUN_ERROR_RESPONSE && message.has(zor::fwt::STUN_ATTR_ERROR_CODE);
    const unsigned errorCode = isError ? static_cast<unsigned>(message.attr.errorCode) : 0;
    // Handled ahead of the per-method code, which would treat the error as a refusal. The relay
    // only wants the request repeated with a newer nonce.
    if (errorCode == zor::fwt::STUN_ERR_STALE_NONCE) {
        if (!is_request_target(from)) {
            m_log.Trace("'stale nonce' from %s, where no request went -- ignoring",
                        from.to_string().c_str());
            return true;
        }
        handle_stale_nonce(message);
        return true;
    }

    bool ok = true;
    switch (message.method) {
        case zor::fwt::STUN_METHOD_ALLOCATE:
            ok = on_allocate_message(message, from, to);
            break;
        case zor::fwt::STUN_METHOD_REFRESH:
            ok = on_refresh_message(message, to);
            break;
        case zor::fwt::STUN_METHOD_CREATE_PERMISSION:
            on_permission_message(message);
            return true;
        case zor::fwt::STUN_METHOD_CHANNEL_BIND:
            on_chnl_binding_message(message);
            return true;
        default:
            m_log.Trace("ignoring messages in %s phase", phase2str(m_phase.load()));
            return true;
    }
    if (ok) {
        return true;
    }
    // Returning without stopping the timer lets its next expiry send the request again. Counting
    // from 1, the fifth send leaves m_attempt at 6, so a 437 to that request no longer passes this
    // test and the allocation fails.
    if (m_phase.load() == INITIAL_REQ && errorCode == zor::fwt::STUN_ERR_ALLOCATION_MISMATCH &&
        m_attempt <= kMaxInitialAttemptsOn437) {
        m_maxInitialAttempts = kMaxInitialAttemptsOn437;
        m_log.Trace(
            "got 437 error in INITIAL_REQ phase, attempt#%d, looks like need to wait, while TURN "
            "close previous allocation, max attempts count increased to %d, waiting...",
            static_cast<int>(m_attempt), static_cast<int>(kMaxInitialAttemptsOn437));
        return true;
    }
    // Reached when a handler returned false. The phase timer stops first so that no retransmission
    // follows the failure.
    stop();
    if (m_phase.load() <= ALLOC_REQ) {
        // Not reported yet: the owner hears of the failure now.
        notify_allocation_failed();
    } else if (isAllocated()) {
        relay_failed("error answer from relay");
    }
    // After a failed set-up the phase is already INOP, so this sends no release. A relay failure
    // can still be in an allocated phase here, and then the zero-lifetime Refresh goes out.
    onCommand(TURN_Command::TERMINATE);
    return true;
}

bool IETF_Allocation::on_allocate_message(const STUN_Message& message, const inet_address& from,
                                          const inet_address& to) {
    // Serves both Allocate rounds: in INITIAL_REQ a 401 is the useful answer, in ALLOC_REQ a
    // success is. False makes gotMessage end the attempt, apart from its 437 exception; true means
    // handled or ignored.
    const std::uint32_t phase = m_phase.load();
    if (phase != INITIAL_REQ && phase != ALLOC_REQ) {
        m_log.Trace("ignoring allocate response in %s phase", phase2str(phase));
        return true;
    }
    const bool isError = message.msgClass == zor::fwt::STUN_ERROR_RESPONSE;
    const unsigned errorCode = isError && message.has(zor::fwt::STUN_ATTR_ERROR_CODE)
                                   ? static_cast<unsigned>(message.attr.errorCode)
                                   : 0;
    inet_address alternate;
    if (isError && errorCode == zor::fwt::STUN_ERR_TRY_ALTERNATE &&
        alternate_of(message, alternate)) {
        if (!is_request_target(from)) {
            m_log.Trace("'try alternate' from %s, where no request went -- ignoring",
                        from.to_string().c_str());
            return true;
        }
        return try_alternate_server(alternate, from);
    }
    if (phase == ALLOC_REQ) {
        if (message.msgClass != zor::fwt::STUN_SUCCESS_RESPONSE) {
            m_log.Error("got error %u... terminating", errorCode);
            return false;
        }
        // A success that fails the integrity check is ignored instead of ending the attempt, so
        // the timer keeps running and a valid answer can still arrive.
        if (!message.authenticate(m_key)) {
            m_log.Trace("message authentication failed -- ignoring");
            return true;
        }
        if (!message.has(zor::fwt::STUN_ATTR_XOR_RELAYED_ADDRESS)) {
            m_log.Trace("server reply has no MAPPED-ADDRESS... terminating");
            return false;
        }
        stop();
        // The phase changes before addresses are published and the owner is told, so calls made
        // from that notification already see an allocated relay.
        switch_phase(ALLOCATED);
        const inet_address relayed = message.attr.relayedAddress;
        setRelayedAddress(relayed);
        m_lifetime = message.has(zor::fwt::STUN_ATTR_LIFETIME) ? message.attr.lifetime
                                                               : kDefaultLifetimeSeconds;
        m_log.Debug("successfully allocated addr=%s, local addr=%s, lifetime=%u",
                    relayed.to_string().c_str(), to.to_string().c_str(),
                    static_cast<unsigned>(m_lifetime));
        zor::fwt::FWT_Addresses result;
        result.relayed = relayed;
        result.relayed6 = relayedAddress6();
        result.related = m_tcpLocal.is_address_specified() ? m_tcpLocal : to;
        // The mapped address is taken over UDP, or over TCP for a data stream. Otherwise the
        // result gets an unspecified address of the relayed address's family, so that field still
        // has a valid family.
        if (message.has(zor::fwt::STUN_ATTR_XOR_MAPPED_ADDRESS) &&
            (!isTCP() || m_streamType == zor::fwt::MS_STREAM_DATA)) {
            result.reflexive = message.attr.xorMappedAddress;
        } else {
            result.reflexive = inet_address::any_from(relayed.is_v6() ? AF_INET6 : AF_INET, 0);
        }
        result.base = to;
        result.transport = isTCP() ? 3 : 1;
        setFirstResult(result);
        owner()->notifyOnAllocDone();
        // The notification may have ended the allocation. Going on would restart phases and timers
        // on an inoperative object.
        if (!IsOperative()) {
            return true;
        }
        // Requests that came in during set-up are carried out now. If both are waiting, the
        // permission requests leave first and the channel binding then takes over the phase and
        // its timer; on_permission_message ignores their answers from then on.
        if (m_deferredPermissions) {
            m_log.Trace("executing deferred permissions request");
            m_deferredPermissions = false;
            start_permissions();
        }
        if (m_deferredDestination) {
            m_log.Trace("executing deferred channel binding request");
            m_deferredDestination = false;
            start_channel_binding();
        }
        // A lifetime of 0 gives no interval to schedule from. The counter is cleared so that the
        // coming expiry counts as the first attempt.
        if (m_lifetime != 0) {
            m_refreshAttempts = 0;
            STUN_Message::randomTID(m_refreshTid.data());
            m_refreshTimer->expires_from_now(refreshDelayMs(m_lifetime));
        }
        return true;
    }

    // INITIAL_REQ
    if (errorCode != zor::fwt::STUN_ERR_UNAUTHORIZED) {
        m_log.Trace("got error other than 401...");
        return false;
    }
    if (!is_request_target(from)) {
        m_log.Trace("401 from %s, where no request went -- ignoring", from.to_string().c_str());
        return true;
    }
    if (!message.has(zor::fwt::STUN_ATTR_NONCE)) {
        m_log.Trace("got no NONCE -- stopping TURN client");
        return false;
    }
    const bool hasAlternate = alternate_of(message, alternate);
    const zor::fwt::MediaRelayInfo* relay = match_relay_by_address(from);
    if (relay == nullptr) {
        m_log.Error("no good media relays found (how did this happen?), stopping TURN client");
        return false;
    }
    // The first accepted 401 wins. Changing the transaction ID here makes answers from the other
    // relays mismatch, and the signed Allocate goes to one server alone.
    switch_phase(ALLOC_REQ);
    inet_address server = hasAlternate ? alternate : from;
    // An alternate given without a port inherits the UDP port of the relay that named it. For
    // example, if that relay uses port 3478, the alternate is contacted on 3478 as well.
    if (hasAlternate && !server.is_port_specified()) {
        server.port(relay->udpPort);
    }
    setServerAddress(server);
    m_log.Trace("got nonce from %s, set server to %s%s", from.to_string().c_str(),
                server.to_string().c_str(), hasAlternate ? "(alternate)" : "");
    m_nonce = message.attr.nonce;
    if (message.has(zor::fwt::STUN_ATTR_REALM)) {
        m_realm = message.attr.realm;
    }
    // The key is derived before the relay list may be replaced below.
    m_key = STUN_Message::keyDigest(relay->username, m_realm, relay->password);
    // Copied for the same reason as the key: the entry "relay" points to may belong to the list
    // that is replaced next.
    m_userName = relay->username;
    if (hasAlternate) {
        // A null result keeps the present list, so the relay list is never lost through a failed
        // replacement.
        if (RelayListPtr list = common::AlternateOnlyList(m_relays, *relay, alternate)) {
            m_relays = std::move(list);
        }
    }
    // A stale nonce is accepted only after the initial phase, by which point this callback has had
    // its turn. The flag keeps a later return to the initial phase from reporting again.
    if (!m_nonceRenewed) {
        notify_initial_request_callback(m_relays);
    }
    send_allocate(isTCP() ? 0 : kInitialRetransmitMs);
    return true;
}

// Finds whose credentials belong to the answering address. Over TCP the connection knows its
// relay, which is preferred; if its remote address differs, the list is searched as for UDP.
const zor::fwt::MediaRelayInfo* IETF_Allocation::match_relay_by_address(
    const inet_address& from) const {
    if (!m_relays) {
        return nullptr;
    }
    if (isTCP()) {
        const TCP* tcp = owner()->activeTcp();
        if (tcp != nullptr && tcp->relay() != nullptr && tcp->remoteAddress() == from) {
            m_log.Trace("matched media relay (TCP) %s", tcp->relay()->hostName.c_str());
            return tcp->relay();
        }
    }
    return common::RelayForAddress(m_log, zor::log::Priority::Trace, m_relays, from,
                                   is_good_turn_relay);
}

// Starts again from the initial phase with a list built for the alternate server. False means the
// redirecting address belongs to no usable relay, so there are no credentials to carry over.
bool IETF_Allocation::try_alternate_server(const inet_address& alternate,
                                           const inet_address& from) {
    m_log.Trace("got Try Alternate Server %s from %s", alternate.to_string().c_str(),
                from.to_string().c_str());
    stop();
    const zor::fwt::MediaRelayInfo* match = common::RelayWithIp(m_relays, from, is_good_turn_relay);
    if (match == nullptr) {
        m_log.Trace("try alternate server '%s' fail", alternate.to_string().c_str());
        return false;
    }
    if (isTCP()) {
        owner()->closeTcp();
    }
    // Drops the old targets and transaction ID, so late answers from the redirecting server no
    // longer match. Server address, nonce and realm are cleared too, because they belong to that
    // server and the new one has to issue its own challenge.
    switch_phase(INITIAL_REQ);
    setServerAddress(inet_address::any_from(from.is_v6() ? AF_INET6 : AF_INET, 0));
    m_nonce.clear();
    m_realm.clear();
    STUN_Message::randomTID(m_tid.data());
    unsigned port = 0;
    // "match" may point into the current list. The new list is built completely before the
    // assignment releases the old one.
    m_relays = common::RedirectedList(*match, alternate, isTCP(), port);
    m_log.Trace("trying to use alternate server %s:%u...", alternate.to_address_string().c_str(),
                port);
    // Without a connection to set up, the expiry is immediate and sends the first request. The
    // random start delay is not applied again.
    if (!postConnect(GetDispatcher(), m_transports)) {
        expires_now();
    }
    return true;
}

// Repeats the refused request with the server's new nonce. Early phases and INOP are excluded
// because no signed request is waiting there.
void IETF_Allocation::handle_stale_nonce(const STUN_Message& message) {
    m_log.Debug("got 'stale nonce' response from server");
    if (!message.has(zor::fwt::STUN_ATTR_NONCE)) {
        m_log.Debug("no NONCE -- ignoring");
        return;
    }
    const std::uint32_t phase = m_phase.load();
    if (phase <= INITIAL_REQ || phase == INOP) {
        m_log.Debug("ignoring 'stale nonce' response in %s phase", phase2str(phase));
        return;
    }
    // The repeat is chosen before any state changes. If method and phase do not fit together it
    // stays empty, and the answer is ignored with the current nonce intact.
    std::function<void()> retry;
    switch (message.method) {
        case zor::fwt::STUN_METHOD_ALLOCATE:
            if (phase == ALLOC_REQ) {
                // Over TCP nothing is retransmitted, so the timer only bounds the wait: five
                // seconds, after which the expiry reports failure.
                retry = [this] { send_allocate(isTCP() ? 5000 : kInitialRetransmitMs); };
            }
            break;
        case zor::fwt::STUN_METHOD_REFRESH:
            if (phase >= ALLOCATED) {
                retry = [this] {
                    STUN_Message::randomTID(m_refreshTid.data());
                    // Set to 1 because the repeat itself is an outstanding refresh. At 0,
                    // gotMessage would discard its answer as unexpected.
                    m_refreshAttempts = 1;
                    send_refesh_request(false);
                };
            }
            break;
        case zor::fwt::STUN_METHOD_CREATE_PERMISSION:
            if (phase == PERMISSION_REQ) {
                retry = [this] { send_permission_requests(); };
            }
            break;
        case zor::fwt::STUN_METHOD_CHANNEL_BIND:
            if (phase == CHANNEL_BINDING || phase == CHANNEL_BINDED) {
                retry = [this] { send_channel_binding(); };
            }
            break;
        default:
            break;
    }
    if (!retry) {
        m_log.Debug("unexpected 'stale nonce' response in %s phase -- ignoring", phase2str(phase));
        return;
    }
    m_nonce = message.attr.nonce;
    m_nonceRenewed = true;
    // The repeat is a new transaction, so a second answer to the refused request no longer
    // matches. The attempt counter stays as it is here.
    STUN_Message::randomTID(m_tid.data());
    retry();
}

// Only a non-zero lifetime counts as a renewal. It clears the attempt counter, draws the ID for
// the next refresh and restarts the timer from the lifetime the server granted.
bool IETF_Allocation::on_refresh_message(const STUN_Message& message, const inet_address& to) {
    if (!isAllocated()) {
        // The answer to the zero-lifetime Refresh at termination.
        return true;
    }
    if (message.has(zor::fwt::STUN_ATTR_LIFETIME) && message.attr.lifetime != 0) {
        if (message.msgClass == zor::fwt::STUN_ERROR_RESPONSE) {
            m_log.Error("got error %u on refresh request... terminating",
                        static_cast<unsigned>(message.attr.errorCode));
            return false;
        }
        m_lifetime = message.attr.lifetime;
        m_refreshAttempts = 0;
        STUN_Message::randomTID(m_refreshTid.data());
        m_refreshTimer->expires_from_now(refreshDelayMs(m_lifetime));
        m_log.Debug("successfully refreshed addr=%s, local addr=%s, lifetime=%u",
                    relayedAddress().to_string().c_str(), to.to_string().c_str(),
                    static_cast<unsigned>(m_lifetime));
        return true;
    }
    // The refresh timer is left running, so the request is repeated until a usable answer arrives
    // or on_refresh runs out of attempts.
    m_log.Error("no lifetime attribute, wrong refresh response... ignoring");
    return true;
}

// --- permissions and channel ---

void IETF_Allocation::setPermissions(const std::set<inet_address>& peers) {
    // The peer set is taken once: after a call has stored at least one peer, later calls change
    // nothing. If no address is IPv4 or IPv6 the set stays empty, and a later call can still fill
    // it.
    if (!IsOperative()) {
        return;
    }
    {
        std::lock_guard lock(m_peersMutex);
        if (!m_peers.empty()) {
            return;
        }
        for (const inet_address& peer : peers) {
            if (peer.is_v4() || peer.is_v6()) {
                m_peers.insert(peer);
            }
        }
    }
    // Posted after the lock is released. The dispatcher side takes the same mutex when it copies
    // the peers.
    post(TURN_Command::SET_PERMISSIONS);
}

void IETF_Allocation::setDestination(const inet_address& peer, bool) {
    // The atomic exchange lets just one caller set the destination, even when two call at once. An
    // inoperative allocation returns before the flag is touched.
    if (!IsOperative() || m_destinationSet.exchange(true)) {
        return;
    }
    // Stored before the command is posted, because the binding request reads the address when the
    // command runs.
    setDestinationAddress(peer);
    m_log.Trace("set active destination address %s", peer.to_string().c_str());
    post(TURN_Command::SET_DESTINATION);
}

// Before allocation there is no relay to ask, so the request is only noted and on_allocate_message
// carries it out on success.
void IETF_Allocation::on_set_permissions_command() {
    const std::uint32_t phase = m_phase.load();
    if (phase <= ALLOC_REQ) {
        m_log.Trace("setting permissions request in phase=%s, DEFERRED", phase2str(phase));
        m_deferredPermissions = true;
    } else if (phase <= CHANNEL_BINDED) {
        m_log.Trace("setting permissions, phase=ALLOCATED");
        start_permissions();
    } else {
        m_log.Warn("setting permissions is ignored in phase=%s", phase2str(phase));
    }
}

// Also the fallback from a failed channel. Leaving the channel phases is enough to make
// sendTURNData use indications again.
void IETF_Allocation::start_permissions() {
    switch_phase(PERMISSION_REQ);
    send_permission_requests();
}

// Binding may take over from PERMISSION_REQ, since a binding also covers the peer's permission. In
// the channel phases a binding is already under way or in place, so the command is ignored.
void IETF_Allocation::on_set_dst_command() {
    const std::uint32_t phase = m_phase.load();
    if (phase <= ALLOC_REQ) {
        m_log.Trace("binding channel request in phase=%s, DEFERRED", phase2str(phase));
        m_deferredDestination = true;
    } else if (phase == ALLOCATED || phase == PERMISSION_REQ) {
        start_channel_binding();
    } else {
        m_log.Trace("setting active destination request is ignored in phase=%s", phase2str(phase));
    }
}

void IETF_Allocation::start_channel_binding() {
    m_log.Trace("binding channel, phase=%s", phase2str(m_phase.load()));
    // The phase is switched before sending so that the request carries the new transaction ID,
    // which its retransmissions then share.
    switch_phase(CHANNEL_BINDING);
    m_channel = generate_random_channel_number();
    send_channel_binding();
}

// Layout: bit 14 is set, bits 11 to 13 hold the stream type shifted by 7 modulo 8, bit 10 marks
// component 2, and the low ten bits are random. Stream type 2, component 2 and a random 0x1234
// give 0x4000, 0x0800, 0x0400 and 0x0048, thus 0x4C48. The leading bits 01 are what OnData uses to
// recognize channel data.
std::uint16_t IETF_Allocation::generate_random_channel_number() const {
    const unsigned r = zor::base::Random::strong_16();
    unsigned number = 0x4000u | (((static_cast<unsigned>(m_streamType) + 7u) % 8u) << 11) |
                      (owner()->component() == 2 ? 0x0400u : 0u) | (r >> 6);
    // With all fields at their maximum the value would be 0x7FFF, so the top end is capped.
    if (number >= 0x7FFEu) {
        number = 0x7FFEu;
    }
    return static_cast<std::uint16_t>(number);
}

// Sends one request per peer, with a new ID each. Since the pending list is rebuilt, a
// retransmission asks again for all peers, including those already answered, and answers to the
// previous round no longer match.
void IETF_Allocation::send_permission_requests() {
    m_permissionIds.clear();
    expires_from_now(static_cast<unsigned long long>(kPermissionRetransmitMs));
    std::set<inet_address> peers;
    {
        // Copied so that the mutex is not held while messages are composed and sent.
        std::lock_guard lock(m_peersMutex);
        peers = m_peers;
    }
    for (const inet_address& peer : peers) {
        TransactionId id{};
        STUN_Message::randomTID(id.data());
        m_permissionIds.push_back(id);
        STUN_Message message = make_message(zor::fwt::STUN_METHOD_CREATE_PERMISSION,
                                            zor::fwt::STUN_REQUEST, id.data());
        message.userName(m_userName);
        message.realm(m_realm);
        message.nonce(m_nonce);
        message.messageIntegrity(m_key);
        message.peerAddress(peer);
        if (!send_stun_message(message, 0, serverAddress())) {
            return;
        }
    }
}

// Each accepted answer removes one pending ID. An unknown ID is ignored, which covers duplicates
// and answers to an earlier round, while a refusal for a single peer ends the whole allocation.
bool IETF_Allocation::on_permission_message(const STUN_Message& message) {
    const std::uint32_t phase = m_phase.load();
    if (phase != PERMISSION_REQ) {
        m_log.Trace("ignoring permission response in %s phase", phase2str(phase));
        return true;
    }
    TransactionId id{};
    std::copy(message.tid.begin(), message.tid.end(), id.begin());
    const auto it = std::find(m_permissionIds.begin(), m_permissionIds.end(), id);
    if (it == m_permissionIds.end()) {
        m_log.Trace("permission response TID mismatch -- ignoring");
        return true;
    }
    if (message.msgClass == zor::fwt::STUN_ERROR_RESPONSE) {
        m_log.Error("permission request refused by TURN server (error %u)... terminating",
                    static_cast<unsigned>(message.attr.errorCode));
        relay_failed("permission refused");
        onCommand(TURN_Command::TERMINATE);
        return true;
    }
    if (m_deferredDestination) {
        m_log.Trace("executing deferred channel binding request");
        m_deferredDestination = false;
        start_channel_binding();
        return true;
    }
    m_permissionIds.erase(it);
    // Any answer shows that the relay is reachable, so the remaining requests get a full set of
    // attempts again. Once none is pending, the timer changes from retransmission to renewal.
    m_attempt = 0;
    if (m_permissionIds.empty()) {
        expires_from_now(static_cast<unsigned long long>(kPermissionRenewalMs));
    }
    return true;
}

// Used for binding and for refreshing, with the same channel number and peer both times. The
// one-second timer set here replaces the long refresh interval until an answer arrives.
void IETF_Allocation::send_channel_binding() {
    STUN_Message message =
        make_message(zor::fwt::STUN_METHOD_CHANNEL_BIND, zor::fwt::STUN_REQUEST, m_tid.data());
    message.userName(m_userName);
    message.realm(m_realm);
    message.nonce(m_nonce);
    message.messageIntegrity(m_key);
    message.channelNumber(m_channel);
    message.peerAddress(destination());
    send_stun_message(message, kChannelBindRetransmitMs, serverAddress());
}

// The phase tells a first binding from a refresh. An error in either case returns to permissions,
// so media continues through indications.
bool IETF_Allocation::on_chnl_binding_message(const STUN_Message& message) {
    const std::uint32_t phase = m_phase.load();
    if (phase != CHANNEL_BINDING && phase != CHANNEL_BINDED) {
        m_log.Trace("ignoring channel binding response in %s phase", phase2str(phase));
        return true;
    }
    const char* word = phase == CHANNEL_BINDING ? "bind" : "refresh";
    const std::string peer = destination().to_string();
    if (message.msgClass == zor::fwt::STUN_ERROR_RESPONSE) {
        m_log.Error("attempt to %s channel %x to address %s failed, switch to data indication mode",
                    word, static_cast<unsigned>(m_channel), peer.c_str());
        m_channel = 0;
        // Listeners hear of a loss only if they were told of the channel before; a first binding
        // that fails was never announced.
        if (phase == CHANNEL_BINDED) {
            m_channelSignal(0);
        }
        start_permissions();
        return true;
    }
    m_log.Trace("attempt to %s channel %x to address %s is successfuly done", word,
                static_cast<unsigned>(m_channel), peer.c_str());
    // Announced for the first binding alone, as a refresh does not change the number.
    if (phase == CHANNEL_BINDING) {
        m_channelSignal(m_channel);
    }
    switch_phase(CHANNEL_BINDED);
    // Overrides the 1 set by switch_phase: no refresh has been sent yet, and the expiry handler
    // counts those from 0. The phase switch, made for refreshes too, also supplies the ID for the
    // next one.
    m_attempt = 0;
    expires_from_now(static_cast<unsigned long long>(kChannelRefreshMs));
    return true;
}

// --- media ---

Error IETF_Allocation::sendTURNData(void* data, std::size_t length, const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The local address in the descriptor selects the route. A relayed address goes through the
    // relay, by channel if one is bound to exactly this remote address and by Send indication
    // otherwise. Any other local address goes straight out through the owner.
    const std::uint32_t phase = m_phase.load();
    if (phase == INOP) {
        return Error::RelayInoperative;
    }
    if (phase >= ALLOCATED && isRelayedAddress(desc.local)) {
        if (phase == CHANNEL_BINDED && m_channel != 0 && desc.remote == destination()) {
            return send_channel(data, length, desc);
        }
        return send_indication(data, length, desc);
    }
    return owner()->send(data, length, desc);
}

// Once the first result is known, its base address fixes the local side of the datagram. Before
// that, the owner is left to send without one.
Error IETF_Allocation::sendUdp(void* data, std::size_t length, const inet_address& to,
                               bool control) {
    const inet_address base = firstResult().base;
    if (base.is_address_specified()) {
        return owner()->send(data, length,
                             make_desc(zor::net::ITT_UDP, base, to, true, base, control ? 1 : 0));
    }
    return owner()->sendUdp(data, length, to, control);
}

Error IETF_Allocation::send_indication(void* data, std::size_t length, const ConnectionDesc& desc) {
    // DATA carries a 16-bit length.
    if (length > 0xFFFF - 64) {
        // The limit is 65471 bytes, which keeps 64 of the 65535 for the remainder of the message.
        return Error::InvalidDestination;
    }
    try {
        STUN_Message message =
            make_message(zor::fwt::STUN_METHOD_SEND, zor::fwt::STUN_INDICATION, nullptr);
        message.peerAddress(desc.remote);
        message.data(data, static_cast<std::uint16_t>(length));
        // The buffer is shared by the sending methods and overwritten on each call, which works
        // because sending stays on one sequence.
        m_sendBuffer.assign(message.size(), 0);
        const std::size_t composed = message.compose(m_sendBuffer.data(), m_sendBuffer.size());
        if (composed == 0) {
            return Error::ResourceFailure;
        }
        const inet_address server = serverAddress();
        common::TraceForwarded(m_log, "Send-indication", desc, isTCP(), server, length, composed);
        if (isTCP()) {
            if (owner()->activeTcp() == nullptr) {
                return Error::TcpNotEstablished;
            }
            return owner()->sendTcp(m_sendBuffer.data(), composed);
        }
        return sendUdp(m_sendBuffer.data(), composed, server, false);
    } catch (const std::bad_alloc&) {
        return Error::ResourceFailure;
    }
}

Error IETF_Allocation::send_channel(void* data, std::size_t length, const ConnectionDesc& desc) {
    // The header has a 16-bit length field, so a larger payload cannot be described.
    if (length > 0xFFFF) {
        return Error::InvalidDestination;
    }
    // Four header bytes plus the payload rounded up to a multiple of four. A length of 5 gives 4 +
    // 8 = 12 and a length of 8 also gives 12. The header carries the unpadded length, which tells
    // the receiver where the payload ends.
    const std::size_t padded = 4 + ((length + 3) & ~std::size_t{3});
    try {
        const inet_address server = serverAddress();
        if (isTCP()) {
            TCP* tcp = owner()->activeTcp();
            if (tcp == nullptr) {
                return Error::TcpNotEstablished;
            }
            // Late media is worth less than current media, so a congested connection loses packets
            // instead of adding delay. Unthrottled descriptors bypass the limit.
            if (!desc.unthrottled && tcp->queued_bytes() > kTcpChannelQueueLimit) {
                // The connection is backed up: this packet is dropped.
                return Error::NotPassedOn;
            }
            zor::net::ZBuffer buffer(padded);
            auto* out = static_cast<std::uint8_t*>(buffer.data());
            write_channel_header(out, m_channel, length);
            std::memcpy(out + 4, data, length);
            // Fills the padding with zeros, three bytes for a length of 5, because the buffer goes
            // out whole.
            std::memset(out + 4 + length, 0, padded - 4 - length);
            tcp->Write(std::move(buffer));
            return Error::Success;
        }
        m_sendBuffer.assign(padded, 0);
        write_channel_header(m_sendBuffer.data(), m_channel, length);
        std::memcpy(m_sendBuffer.data() + 4, data, length);
        const inet_address any = inet_address::any_from(server.is_v6() ? AF_INET6 : AF_INET, 0);
        return owner()->send(m_sendBuffer.data(), padded,
                             make_desc(zor::net::ITT_UDP, any, server, desc.unthrottled, any, 0));
    } catch (const std::bad_alloc&) {
        return Error::ResourceFailure;
    }
}

// Both fields are big-endian. Channel 0x4C48 with 5 bytes becomes 4C 48 00 05. The caller must
// provide four bytes and have checked that the length fits 16 bits.
void IETF_Allocation::write_channel_header(std::uint8_t* out, std::uint16_t channel,
                                           std::size_t length) {
    out[0] = static_cast<std::uint8_t>(channel >> 8);
    out[1] = static_cast<std::uint8_t>(channel);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
}

// An IPv6 peer is paired with the IPv6 relayed address if there is one; every other case uses the
// primary relayed address.
inet_address IETF_Allocation::local_for_peer(const inet_address& peer) const {
    const inet_address relayed6 = relayedAddress6();
    if (relayed6.is_address_specified() && peer.is_v6()) {
        return relayed6;
    }
    return relayedAddress();
}

// Replaces the relay's addresses with those of the peer and the relayed endpoint, so the owner
// sees the packet as if the peer had sent it there directly. Channel framing names no peer, hence
// the bound destination is used.
Error IETF_Allocation::deliver_relayed(void* data, std::size_t length, const packet_ext_info& info,
                                       const ConnectionDesc& desc) {
    const inet_address peer = destination();
    return owner()->deliver(
        data, length, info,
        make_desc(desc.transport, local_for_peer(peer), peer, desc.unthrottled, desc.base, 0));
}

Error IETF_Allocation::OnData(void* data, std::size_t length, const packet_ext_info& info,
                              const ConnectionDesc& desc) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    // on_data_message receives no packet info, so the receive time is made available to it through
    // m_datagramReceived.
    const common::DatagramReceiveTime received(m_datagramReceived, info.receive_time);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const inet_address server = serverAddress();
    const bool fromServer = desc.remote == server;
    const char* reason = nullptr;
    std::string reasonText;
    const std::uint32_t phase = m_phase.load();

    // Parses from the raw bytes on each call, and more than one branch may use it on the same
    // datagram.
    auto parse = [&](STUN_Message& message) {
        message.logCategory = owner()->packetCategory();
        message.traceMethodMask = kAllMethods;
        unsigned consumed = 0;
        return message.parse(bytes, length, consumed, zor::fwt::STUN_COMPAT_RFC5389) ==
               zor::fwt::STUN_ERR_SUCCESS;
    };

    bool toInop = false;
    switch (phase) {
        case INITIAL_REQ:
        case ALLOC_REQ:
        case ALLOCATED:
        case PERMISSION_REQ:
            // During set-up a message from any source is examined, as the answering server may not
            // be known yet. Once allocated, only the server's datagrams are control traffic;
            // others continue to the source check below and can be delivered as direct traffic.
            if (phase == INITIAL_REQ || phase == ALLOC_REQ ||
                (desc.remote.is_specified() && fromServer)) {
                STUN_Message message;
                if (parse(message) && message.method != zor::fwt::STUN_METHOD_BINDING) {
                    gotMessage(message, zor::fwt::STUN_ERR_SUCCESS, desc.remote, desc.local);
                    return Error::Success;
                }
                toInop = true;
            }
            break;
        case INOP:
            toInop = true;
            break;
        case CHANNEL_BINDING:
        case CHANNEL_BINDED:
            // In the channel phases only the server is accepted, so direct datagrams are discarded
            // here instead of being passed on.
            if (!fromServer) {
                reason = "not from TURN server";
            } else if (length < 4) {
                reason = "too short data";
            } else {
                // The top two bits of the first byte tell the formats apart: 00 is STUN, 01 is
                // channel data, and the other two values are rejected.
                switch (bytes[0] >> 6) {
                    case 0: {
                        STUN_Message message;
                        if (!parse(message)) {
                            reason = "can not parse STUN message";
                        } else if (message.method == zor::fwt::STUN_METHOD_BINDING) {
                            return deliver_relayed(data, length, info, desc);
                        } else {
                            gotMessage(message, zor::fwt::STUN_ERR_SUCCESS, desc.remote,
                                       desc.local);
                            return Error::Success;
                        }
                        break;
                    }
                    case 1: {
                        // The bytes 4C 48 00 05 mean channel 0x4C48 with 5 payload bytes. A padded
                        // datagram of 12 bytes passes, since 5 is within the 8 that follow the
                        // header, and only those 5 are delivered. The length test above keeps
                        // "length - 4" from wrapping.
                        const unsigned channel = (unsigned{bytes[0]} << 8) | bytes[1];
                        const std::size_t payload = (std::size_t{bytes[2]} << 8) | bytes[3];
                        if (m_channel == 0) {
                            reason =
                                "received channel data, while there was no successful channel "
                                "binding";
                        } else if (channel != m_channel) {
                            reason = "channel number mismatch";
                        } else if (payload > length - 4) {
                            reason = "claimed payload length is too large";
                        } else {
                            return deliver_relayed(static_cast<std::uint8_t*>(data) + 4, payload,
                                                   info, desc);
                        }
                        break;
                    }
                    default:
                        reason = "reserved channel number";
                        break;
                }
            }
            break;
        default:
            break;
    }
    // Lets peer data that is still on its way arrive after the allocation has ended: INOP lies
    // above ALLOCATED in the phase order, so on_data_message accepts it.
    if (toInop && fromServer) {
        STUN_Message message;
        if (parse(message) && message.method == zor::fwt::STUN_METHOD_DATA &&
            message.msgClass == zor::fwt::STUN_INDICATION) {
            owner()->filterCategory().Trace("Process data from TURN server in INOP mode.");
            on_data_message(message, desc.remote, desc.local);
            return Error::Success;
        }
    }
    if (reason == nullptr) {
        // A last check for traffic not yet rejected. The server is exempt, and without an expected
        // address any source passes.
        const inet_address expected = owner()->expectedSource();
        if (expected.is_address_specified() && !(expected == desc.remote) && !fromServer) {
            reasonText = "source address mismatch, expected=" + expected.to_string();
            reason = reasonText.c_str();
        }
    }
    if (reason != nullptr) {
        // Limits the log to the first few discards, so a steady stream of unwanted packets cannot
        // flood it. Success is returned because a dropped packet counts as handled.
        if (owner()->countDiscard() <= kMaxDiscardLines) {
            owner()->filterCategory().Info(
                "TURN filter discarded message from %s -> %s (%u bytes) -- %s",
                desc.remote.to_string().c_str(), desc.local.to_string().c_str(),
                static_cast<unsigned>(length), reason);
        }
        return Error::Success;
    }
    return owner()->deliver(data, length, info, desc);
}

// Unwraps one indication and delivers its payload under the peer's address. The result is true in
// each case, since a malformed indication is ignored and never ends the allocation.
bool IETF_Allocation::on_data_message(const STUN_Message& message, const inet_address&,
                                      const inet_address& to) {
    if (message.msgClass != zor::fwt::STUN_INDICATION) {
        m_log.Trace("got DATA %s -- ignoring", zor::fwt::stun_class2str(message.msgClass));
        return true;
    }
    const std::uint32_t phase = m_phase.load();
    // No permission has been requested before this point, so peer data is not expected yet.
    if (phase <= ALLOCATED) {
        m_log.Trace("got DATA indication in %s phase -- ignoring", phase2str(phase));
        return true;
    }
    if (!message.has(zor::fwt::STUN_ATTR_DATA)) {
        m_log.Trace("got data indication lacking DATA attribute -- ignoring");
        return true;
    }
    if (!message.has(zor::fwt::STUN_ATTR_XOR_PEER_ADDRESS) || message.attr.peerAddresses.empty()) {
        m_log.Trace("got data indication lacking peer address attribute -- ignoring");
        return true;
    }
    // If several peer addresses are present, the first is taken as the sender.
    const inet_address peer = message.attr.peerAddresses.front();
    void* payload = const_cast<std::uint8_t*>(message.attr.data1.data);
    const std::size_t length = message.attr.data1.length;
    const inet_address relayed = relayedAddress();
    // Over UDP even an empty payload is delivered, as an empty datagram is valid. The other path
    // requires at least one byte.
    if (!isTCP() && relayed.is_address_specified()) {
        packet_ext_info info;
        info.receive_time =
            common::DatagramReceiveTime::Or(m_datagramReceived, zor::net::SteadyNow());
        (void)owner()->deliver(
            payload, length, info,
            make_desc(zor::net::ITT_UDP, local_for_peer(peer), peer, false, to, 0));
    } else if (length != 0) {
        (void)userDataOut(payload, length, peer);
    } else {
        m_log.Trace("zero data length in data indication; discarded");
    }
    return true;
}

// Delivery path for data from a TCP relay, or for when no relayed address is known. The descriptor
// still says UDP, because that is how the peer's datagram reached the relay.
Error IETF_Allocation::userDataOut(void* data, std::size_t length,
                                   const inet_address& sender) const {
    packet_ext_info info;
    // A TCP stream has no receive time per datagram: timed from here.
    info.receive_time = common::DatagramReceiveTime::Or(m_datagramReceived, zor::net::SteadyNow());
    const ConnectionDesc desc =
        make_desc(zor::net::ITT_UDP, local_for_peer(sender), sender, false, m_tcpLocal, 0);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // With a partner present, packets whose first two bits are 10 and whose second byte is 200 or
    // 201 go to it; one starting 80 C8 is an example. The length test comes first so that both
    // bytes can be read.
    if (owner()->hasPartner() && length >= 2 && (bytes[0] & 0xC0) == 0x80 &&
        (bytes[1] == 200 || bytes[1] == 201)) {
        return owner()->deliverToPartner(data, length, info, desc);
    }
    return owner()->deliver(data, length, info, desc);
}

// --- TCP and proxy set-up: see IETF_AllocationTcp.cpp ---

void IETF_Allocation::destroy_candidates() {
    // Drops the connection attempts still in progress. The ending paths call this before they
    // report to the owner.
    m_candidates.clear();
}

}  // namespace zor::medialib::turn
