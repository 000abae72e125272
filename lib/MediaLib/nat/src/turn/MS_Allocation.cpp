/*
 * Runs one MS-TURN allocation as a state machine over m_phase, from the first request to the
 * release. Commands, timer expiries, relay messages and TCP events drive it on one dispatcher
 * sequence. The usual path is INITIAL_REQ, whose 401 challenge yields nonce and key, then
 * ALLOC_REQ, ALLOCATED, an optional BW_COMMIT, SETTING_DST and DST_SET; TCP or proxy connecting
 * comes before it. m_tid ties a request to its answer, and m_bwConfig decides whether bandwidth
 * Updates or plain refreshes keep the allocation up. INOP is the end state.
 */
#include "zor/medialib/turn/MS_Allocation.h"

#include "AllocationCommon.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zor/base/Hex.h"
#include "zor/base/Random.h"
#include "zor/base/SecureWipe.h"
#include "zor/base/SettingsIO.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"
#include "zor/medialib/turn/AllocationOwner.h"
#include "zor/medialib/turn/DirectTCP.h"
#include "zor/medialib/turn/HTTPProxy.h"
#include "zor/medialib/turn/MS_TCP_Depacketization.h"
#include "zor/net/EngineClock.h"
#include "zor/net/ProxyInfo.h"

namespace zor::medialib::turn {

using zor::fwt::STUN_Message;
using zor::net::inet_address;

namespace {

constexpr std::uint32_t kAllMethods = 0xFFFFFFFFu;

// Indexed by phase value, so the order here has to follow the phase enumeration; a new phase needs
// its name at the same position.
const char* const kPhaseNames[] = {"INITIAL_REQ", "ALLOC_REQ",   "ALLOCATED",       "BW_COMMIT",
                                   "SETTING_DST", "DST_SET",     "LOCAL_BW_COMMIT", "LOCAL_BW_KEEP",
                                   "INOP",        "TCP_CONNECT", "HTTP_CONNECT"};

const char* transport_text(bool tcp) {
    return tcp ? "TCP" : "UDP";
}

// Gives the wildcard address of the same family with port 0. It stands for "no address" where the
// family still has to be known.
inet_address any_of_family(const inet_address& a) {
    return inet_address::any_from(a.is_v6() ? AF_INET6 : AF_INET, 0);
}

}  // namespace

const char* MS_Allocation::phase2str(std::uint32_t phase) {
    return phase <= HTTP_CONNECT ? kPhaseNames[phase] : "???";
}

bool MS_Allocation::usable_over_udp(const zor::fwt::MediaRelayInfo& relay) {
    return !relay.addresses.empty() && relay.udpPort != 0;
}

bool MS_Allocation::usable_over_tcp(const zor::fwt::MediaRelayInfo& relay) {
    return !relay.addresses.empty() && relay.tcpPort != 0;
}

// The order matters: the slot owns the object first, then m_self is set from it, and start() comes
// last, because connections and callbacks take their references from m_self.
void MS_Allocation::Create(
    std::shared_ptr<Allocation>& slot, RelayListPtr relays, std::uint8_t transports,
    zor::base::Dispatcher& dispatcher, AllocationOwner* owner, std::uint32_t bandwidth,
    zor::fwt::MsStreamType streamType,
    std::shared_ptr<zor::fwt::MSBandwidthConfiguration> bandwidthConfiguration,
    ResultCallback callback) {
    auto* allocation =
        new MS_Allocation(std::move(relays), transports, dispatcher, owner, bandwidth, streamType,
                          std::move(bandwidthConfiguration), std::move(callback));
    slot.reset(static_cast<Allocation*>(allocation));
    allocation->m_self = slot;
    allocation->start();
}

// The owner must not be null, as its name is read for the log category. The transaction id is
// drawn here, since the first round of requests uses m_tid without drawing one.
MS_Allocation::MS_Allocation(
    RelayListPtr relays, std::uint8_t transports, zor::base::Dispatcher& dispatcher,
    AllocationOwner* owner, std::uint32_t bandwidth, zor::fwt::MsStreamType streamType,
    std::shared_ptr<zor::fwt::MSBandwidthConfiguration> bandwidthConfiguration,
    ResultCallback callback)
    : DispatcherTimer(dispatcher),
      Allocation(owner),
      m_log(zor::log::Category::GetInstance(
          zor::log::Category::concat("medialib.turn.ms", owner->ownerName()))),
      m_bandwidth(bandwidth),
      m_bwConfig(std::move(bandwidthConfiguration)),
      m_streamType(streamType),
      m_relays(std::move(relays)),
      m_callback(std::move(callback)),
      m_transports(transports),
      m_sequence(dispatcher) {
    new_tid();
}

MS_Allocation::~MS_Allocation() {
    // No expiry may run into the members below while they go.
    Shutdown();
    m_safety.SetNotAlive();
    m_pending.clear();
    // Key and password are overwritten before their memory is given back.
    zor::base::SecureWipe(m_key);
    zor::base::SecureWipe(m_password);
}

// If postConnect() has posted a connect command, TCP or proxy set-up takes over. Otherwise the
// timer does the first send: its expiry in INITIAL_REQ runs send_initial_round(). The delay lies
// between 0 and kStartSpreadMs - 1.
void MS_Allocation::start() {
    if (!postConnect(GetDispatcher(), m_transports)) {
        // Spreads the first requests of the many allocations a call makes.
        m_startDelayMs = zor::base::Random::fast_32() % kStartSpreadMs;
        expires_from_now(static_cast<unsigned long long>(m_startDelayMs));
    }
}

void MS_Allocation::post(TURN_Command::Code code) {
    postCommand(GetDispatcher(), code);
}

void MS_Allocation::new_tid() {
    STUN_Message::randomTID(m_tid.data());
}

void MS_Allocation::loadKnowledge(const zor::base::SettingsIO& settings) {
    m_connectRetries =
        static_cast<std::uint32_t>(settings.ReadInt("TurnConnectRetries", 1, 2147483647, 3));
}

bool MS_Allocation::IsOperative() const {
    return m_phase.load() != INOP;
}

// Relies on the order of the phases: everything from ALLOCATED to LOCAL_BW_KEEP holds something at
// the relay, while the request, connect and INOP phases lie outside that range.
bool MS_Allocation::isAllocated() const {
    const std::uint32_t phase = m_phase.load();
    return phase >= ALLOCATED && phase <= LOCAL_BW_KEEP;
}

// --- commands ---

void MS_Allocation::onCommand(TURN_Command::Code code) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Owner callbacks may drop the last outside reference; keep defers the destruction to the end
    // of the method.
    const std::shared_ptr<Allocation> keep = m_self.lock();
    const std::uint32_t phase = m_phase.load();
    switch (code) {
        case TURN_Command::SET_DESTINATION:
            if (phase == INITIAL_REQ || phase == ALLOC_REQ) {
                m_log.Debug("setting active destination request in phase=%s, DEFERRED",
                            phase2str(phase));
                // The destination cannot be set before the relay has granted the allocation, so
                // on_allocate_answer() picks the flag up on success.
                m_deferredDestination = true;
            } else if (phase == ALLOCATED) {
                stop();
                m_log.Debug("setting active destination, phase=ALLOCATED");
                start_set_destination();
            } else {
                m_log.Debug("setting active destination request is ignored in phase=%s",
                            phase2str(phase));
            }
            return;
        case TURN_Command::COMMIT_LOCAL_BW:
            if (phase == ALLOCATED) {
                // Without a bandwidth configuration there is nothing to commit, and the command
                // has no effect.
                if (m_bwConfig) {
                    stop();
                    m_log.Debug("committing to local bandwidth, phase=ALLOCATED");
                    setRelayedAddress(any_of_family(relayedAddress()));
                    setRelayedAddress6(inet_address::v6_any(0));
                    // The phase has to change before the request is built, because sendAllocReq()
                    // leaves out the local relay address in the two local bandwidth phases.
                    m_phase.store(LOCAL_BW_COMMIT);
                    m_attempt = 1;
                    new_tid();
                    sendAllocReq(zor::fwt::MS_BWM_RESERVATION_COMMIT, retransmit_ms(), false);
                }
            } else {
                m_log.Debug("committing to local bandwidth request is ignored in phase=%s",
                            phase2str(phase));
            }
            return;
        case TURN_Command::CONNECT_TCP:
            StartTcp();
            return;
        case TURN_Command::CONNECT_HTTP:
            start_http();
            return;
        default:
            break;
    }
    // TERMINATE ends up here, as does any code without a case above. Repeating it does no harm to
    // the relay side: in INOP isAllocated() is false and no second release goes out.
    destroy_pending();
    stop();
    if (isAllocated()) {
        m_log.Debug("sending ALLOC with zero lifetime");
        new_tid();
        // A lifetime of 0 asks the relay to free the allocation. Retransmission time 0 arms no
        // timer, as nobody waits for the answer, and the request has to leave before the TCP
        // connection is closed below.
        sendAllocReq(zor::fwt::MS_BWM_RESERVATION_UPDATE, 0, true);
    }
    if (isTCP()) {
        owner()->closeTcp();
    }
    m_phase.store(INOP);
}

// With bandwidth management the reservation is committed first and on_bandwidth_answer() sends the
// destination later; without it the destination goes out at once. The new id makes a late answer
// to an earlier refresh fail the id check.
void MS_Allocation::start_set_destination() {
    m_attempt = 1;
    new_tid();
    if (m_bwConfig) {
        m_phase.store(BW_COMMIT);
        sendAllocReq(zor::fwt::MS_BWM_RESERVATION_COMMIT, retransmit_ms(), false);
    } else {
        m_phase.store(SETTING_DST);
        sendSetDst();
    }
}

void MS_Allocation::terminate() {
    terminateOn(GetDispatcher());
}

void MS_Allocation::terminate_blocking(std::shared_ptr<Allocation>& holder) {
    terminateBlockingOn(GetDispatcher(), holder);
}

// Unlike termination by command, this sends no release, since the socket it would use is closed.
// An allocation still being set up is reported as failed, a finished one as a relay failure.
void MS_Allocation::onSocketClosed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    if (!IsOperative()) {
        return;
    }
    m_log.Warn("media socket closed, allocation ends");
    destroy_pending();
    stop();
    if (isAllocated()) {
        // Set before the owner is told, so that a TERMINATE it issues in reply finds nothing left
        // to release.
        m_phase.store(INOP);
        relay_failed("media socket closed");
    } else {
        notifyAllocationFailed();
    }
}

void MS_Allocation::relay_failed(const char* reason) {
    m_log.Warn("relay failed: %s", reason);
    owner()->onRelayFailure(*this, reason);
}

// The owner hears of the failure first and may end the allocation during that call; the check
// keeps termination from running a second time.
void MS_Allocation::fail_and_terminate(const char* reason) {
    relay_failed(reason);
    if (IsOperative()) {
        onCommand(TURN_Command::TERMINATE);
    }
}

// The owner learns of a refused first allocation through the allocation result, and of a refused
// refresh through the relay failure. Mixing them up would report a second result for an allocation
// already handed out.
void MS_Allocation::fail_answer(bool wasAllocated, const char* reason) {
    if (wasAllocated) {
        fail_and_terminate(reason);
    } else {
        onCommand(TURN_Command::TERMINATE);
        notifyAllocationFailed();
    }
}

// Dropping m_bwConfig switches bandwidth management off for all later requests: they carry no
// reservation attributes, and plain refreshes replace the Updates.
void MS_Allocation::bandwidth_refused(const zor::fwt::STUN_Message& message) {
    m_log.Debug("got error %u '%s' in Bandwidth Commit reply",
                static_cast<unsigned>(message.attr.errorCode), message.attr.errorReason.c_str());
    m_bwConfig.reset();
}

void MS_Allocation::notifyInitialRequestCallback(const RelayListPtr& relays) {
    common::CallOnce(m_callback, relays, m_transports);
}

// Final exit for an allocation that did not come about. The null relay list tells the callback
// about the failure, then the owner is told that the attempt is over. INOP is stored last, so the
// old phase is still visible during both calls.
void MS_Allocation::notifyAllocationFailed() {
    destroy_pending();
    stop();
    notifyInitialRequestCallback(nullptr);
    owner()->notifyOnAllocDone();
    if (isTCP()) {
        owner()->closeTcp();
    }
    m_phase.store(INOP);
}

bool MS_Allocation::is_request_target(const inet_address& from) const {
    // A message on our own TCP connection comes from the relay it goes to.
    if (isTCP()) {
        return true;
    }
    return std::find(m_requestTargets.begin(), m_requestTargets.end(), from) !=
           m_requestTargets.end();
}

// --- sending ---

STUN_Message MS_Allocation::make_message(zor::fwt::STUN_MsgMethod method) const {
    // The message takes the current m_tid, so a caller that needs a new transaction must call
    // new_tid() first; a retransmission keeps the id and can be satisfied by the answer to any
    // earlier copy.
    STUN_Message message(method, zor::fwt::STUN_REQUEST, zor::fwt::STUN_COMPAT_MS_TURN,
                         m_tid.data());
    message.logCategory = owner()->packetCategory();
    message.traceMethodMask = kAllMethods;
    return message;
}

Error MS_Allocation::sendUdp(void* data, std::size_t length, const inet_address& to) {
    return owner()->sendUdp(data, length, to, false);
}

// Composes and sends one message over the transport in use, then arms the timer if retransmitMs is
// not 0. A false return means memory ran out and the phase is already INOP; a message that cannot
// be composed or sent still gives true, and the timer leads to the next attempt.
bool MS_Allocation::sendStunMessage(const STUN_Message& message, unsigned retransmitMs,
                                    const inet_address& to) {
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        m_log.Trace("send TURN message %s %s to %s %s phase=%s", "MS_Allocation",
                    zor::fwt::stun_method2str(message.method, message.compatibility),
                    transport_text(isTCP()),
                    (to.is_address_specified() ? to : m_localAddress).to_string().c_str(),
                    phase2str(m_phase.load()));
    }
    try {
        // compose() writes into a buffer sized by the message itself; a result of 0 means that
        // nothing was written.
        std::vector<std::uint8_t> buffer(message.size(), 0);
        const std::size_t length = message.compose(buffer.data(), buffer.size());
        if (length == 0) {
            m_log.Error("cannot compose TURN message %s",
                        zor::fwt::stun_method2str(message.method, message.compatibility));
        } else if (isTCP()) {
            (void)sendTcp(buffer.data(), length);
        } else {
            // Each UDP destination is noted once. on_challenge() and on_allocate_answer() later
            // use the list to ignore answers from elsewhere.
            if (std::find(m_requestTargets.begin(), m_requestTargets.end(), to) ==
                m_requestTargets.end()) {
                m_requestTargets.push_back(to);
            }
            // A send error drops this datagram only; the timer goes on.
            (void)sendUdp(buffer.data(), length, to);
        }
        // With 0 a timer that is already running stays as it is; onTcpConnected() and
        // renew_nonce() depend on that.
        if (retransmitMs != 0) {
            expires_from_now(static_cast<unsigned long long>(retransmitMs));
        }
        return true;
    } catch (const std::bad_alloc&) {
        stop();
        m_phase.store(INOP);
        return false;
    }
}

// The first request goes out without realm, nonce or integrity: those come from the challenge it
// is meant to provoke.
STUN_Message MS_Allocation::initial_allocate(const std::string& userName) const {
    STUN_Message message = make_message(zor::fwt::STUN_METHOD_ALLOCATE);
    message.msVersion(zor::fwt::MS_ICE2_SHA256_IPv6);
    message.userName(userName);
    message.bandwidth(m_bandwidth);
    message.msServiceQuality(m_streamType, m_streamType == zor::fwt::MS_STREAM_DATA
                                               ? STUN_Message::MS_QUALITY_RELIABLE
                                               : STUN_Message::MS_QUALITY_BEST_EFFORT);
    return message;
}

// Sends the first request to one known server, either over a fresh TCP connection or again after a
// stale nonce. The target list is emptied first, and sendStunMessage() puts the UDP server back
// in.
void MS_Allocation::sendInitialAllocationRequest(const std::string& userName,
                                                 unsigned retransmitMs) {
    m_attempt = 1;
    m_phase.store(INITIAL_REQ);
    m_requestTargets.clear();
    STUN_Message message = initial_allocate(userName);
    const inet_address server = serverAddress();
    // Only the id in the message is adjusted; m_tid stays the common base that on_challenge()
    // compares with. Over TCP there is no adjustment, and the matching source check is skipped
    // there too.
    if (!isTCP()) {
        STUN_Message::adjustTID(message.tid.data(), server);
    }
    sendStunMessage(message, retransmitMs, server);
}

// Asks every resolved address of every UDP relay at once, and the first valid challenge picks the
// server. The result is false if there was nobody to ask, for example with a null list. All rounds
// share m_tid, so an answer to an earlier round still counts.
bool MS_Allocation::send_initial_round() {
    m_serverVersion = 2;
    bool sent = false;
    if (!m_relays) {
        return false;
    }
    for (const zor::fwt::MediaRelayInfo& relay : *m_relays) {
        if (!usable_over_udp(relay)) {
            continue;
        }
        // Puts the relay's host name into the log context for the requests of this pass.
        zor::log::Context context(relay.hostName);
        STUN_Message message = initial_allocate(relay.username);
        for (const inet_address& resolved : relay.addresses) {
            inet_address destination = resolved;
            destination.port(relay.udpPort);
            // Each copy names its destination in its id; the answer's source
            // must match it.
            message.tid = m_tid;
            STUN_Message::adjustTID(message.tid.data(), destination);
            // Memory ran out and the allocation is in INOP. True keeps the caller from reporting
            // missing relays; it checks IsOperative() before arming the timer.
            if (!sendStunMessage(message, 0, destination)) {
                return true;
            }
            sent = true;
        }
    }
    return sent;
}

// Builds the authenticated ALLOCATE that serves as allocation request, refresh, bandwidth commit,
// Update and release. The type matters only with a bandwidth configuration. It needs the user name
// and key that on_challenge() has stored.
void MS_Allocation::sendAllocReq(zor::fwt::MsBWMMessageType type, unsigned retransmitMs,
                                 bool zeroLifetime) {
    STUN_Message message = make_message(zor::fwt::STUN_METHOD_ALLOCATE);
    message.msVersion(static_cast<zor::fwt::MSVersion>(m_serverVersion));
    message.userName(m_userName);
    message.bandwidth(m_bwConfig ? m_bwConfig->amount.maxTx : m_bandwidth);
    if (zeroLifetime) {
        message.lifetime(0);
    }
    message.msServiceQuality(m_streamType, m_streamType == zor::fwt::MS_STREAM_DATA
                                               ? STUN_Message::MS_QUALITY_RELIABLE
                                               : STUN_Message::MS_QUALITY_BEST_EFFORT);
    if (!m_realm.empty()) {
        message.realm(m_realm);
    }
    if (!m_nonce.empty()) {
        message.nonce(m_nonce);
    }
    // Once the relay has started numbering, each send gets the next number, retransmissions
    // included: after an answer carrying 5 the next request has 6.
    if (m_sequenceNumbering) {
        message.msSequenceNumber(m_connectionId.data(), ++m_sequenceNumber);
    }
    if (m_bwConfig) {
        const zor::fwt::MSBandwidthConfiguration& config = *m_bwConfig;
        message.msBWMMessageType(type);
        // A release hands back the reservation by asking for an empty amount.
        message.msBWMReservationAmount(zeroLifetime ? zor::fwt::MsBWMReservationAmount{}
                                                    : config.amount);
        // An Update refers to the reservation by the identifier from the commit answer. Check and
        // commit describe the two ends by their addresses instead, as no identifier may exist yet.
        if (type == zor::fwt::MS_BWM_RESERVATION_UPDATE) {
            message.setBWMReservationIdentifier(m_reservationId.data());
        } else {
            message.msRemoteSiteAddress(config.remoteSite);
            if (config.remoteRelaySite.is_address_specified() && m_remoteRelay.load()) {
                message.msRemoteRelaySiteAddress(config.remoteRelaySite);
            }
            // The wildcard of the server's family goes to find_best_ip() together with the server;
            // whatever address comes out, the port is the one configured for the local site.
            inet_address local = any_of_family(serverAddress());
            zor::net::find_best_ip(local, serverAddress());
            local.port(config.localSite.port());
            message.msLocalSiteAddress(local);
            const std::uint32_t phase = m_phase.load();
            const inet_address relayed = relayedAddress();
            // A local bandwidth commit is for media that does not use the relay, so the relayed
            // address stays out of the request.
            if (relayed.is_address_specified() && phase != LOCAL_BW_COMMIT &&
                phase != LOCAL_BW_KEEP) {
                message.msLocalRelaySiteAddress(relayed);
            }
            message.msLocation(
                zor::fwt::MS_LOCATION_UNKNOWN,
                m_relayLocation ? zor::fwt::MS_LOCATION_INTERNET : zor::fwt::MS_LOCATION_INTRANET,
                zor::fwt::MS_FEDERATION_NONE);
            if (type == zor::fwt::MS_BWM_RESERVATION_CHECK) {
                message.SipCallId(config.sipCallId);
            }
        }
    }
    // The integrity goes in after the other attributes, because in STUN it is computed over what
    // precedes it.
    message.msFrob(1);
    message.messageIntegrity(m_key);
    sendStunMessage(message, retransmitMs, serverAddress());
}

// Names the peer that the relay should exchange media with. OnExpired() calls this again for a
// retransmission: the id stays the same, while the sequence number, if used, goes up.
void MS_Allocation::sendSetDst() {
    STUN_Message message = make_message(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);
    message.msVersion(static_cast<zor::fwt::MSVersion>(m_serverVersion));
    message.userName(m_userName);
    message.destAddress(destination());
    if (m_sequenceNumbering) {
        message.msSequenceNumber(m_connectionId.data(), ++m_sequenceNumber);
    }
    message.messageIntegrity(m_key);
    sendStunMessage(message, retransmit_ms(), serverAddress());
}

// --- timer ---

bool MS_Allocation::count_attempt() {
    // Compares before counting up. With m_attempt starting at 1 and m_connectRetries at 3, the
    // expiries see 1, 2 and 3 and may send again; the fourth sees 4 and gives up.
    return m_attempt++ > m_connectRetries;
}

// Arms the timer for the time left until m_refreshDue, not for a full interval. A due time in the
// past gives 0 and an immediate refresh; a lifetime of 0 means that no refresh is scheduled.
void MS_Allocation::arm_refresh() {
    if (m_lifetime == 0) {
        return;
    }
    const auto now = zor::net::SteadyNow();
    const auto left =
        m_refreshDue > now
            ? std::chrono::duration_cast<std::chrono::milliseconds>(m_refreshDue - now).count()
            : 0;
    expires_from_now(static_cast<unsigned long long>(left));
}

// One timer serves start delay, retransmission, Updates, refresh and connect limit; the phase
// tells which of them has run out. Over TCP the request phases give up at the first expiry, since
// the transport already repeats lost data.
void MS_Allocation::OnExpired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    const std::uint32_t phase = m_phase.load();
    m_log.Debug("timer attempt=%u phase=%s set_dst=%d", m_attempt, phase2str(phase),
                m_deferredDestination ? 1 : 0);
    switch (phase) {
        case INITIAL_REQ:
            if (count_attempt() || isTCP()) {
                m_log.Debug("attempt to communicate with TURN server failed");
                notifyAllocationFailed();
            } else if (send_initial_round()) {
                // Sending may have run out of memory and set INOP; a timer armed then would only
                // wake a finished allocation.
                if (IsOperative()) {
                    expires_from_now(static_cast<unsigned long long>(kUdpRetransmitMs));
                }
            } else {
                notifyAllocationFailed();
            }
            return;
        case ALLOC_REQ:
            if (count_attempt() || isTCP()) {
                m_log.Debug("attempt to communicate with TURN server failed");
                notifyAllocationFailed();
            } else {
                sendAllocReq(zor::fwt::MS_BWM_RESERVATION_CHECK, kUdpRetransmitMs, false);
            }
            return;
        case BW_COMMIT:
        case LOCAL_BW_COMMIT:
            if (count_attempt() || isTCP()) {
                m_log.Debug("attempt to communicate with TURN server failed");
                fail_and_terminate("bandwidth commit unanswered");
            } else {
                sendAllocReq(zor::fwt::MS_BWM_RESERVATION_COMMIT, kUdpRetransmitMs, false);
            }
            return;
        case SETTING_DST:
            if (count_attempt() || isTCP()) {
                m_log.Debug("attempt to communicate with TURN server failed");
                fail_and_terminate("set active destination unanswered");
            } else {
                sendSetDst();
            }
            return;
        case DST_SET:
        case LOCAL_BW_KEEP:
            if (m_bwConfig) {
                // Updates keep their 19 s cadence; too many without an answer
                // in a row mean the relay is gone.
                if (m_unansweredUpdates > (isTCP() ? 0 : m_connectRetries)) {
                    m_log.Debug("attempt to communicate with TURN server failed");
                    fail_and_terminate("bandwidth updates unanswered");
                    return;
                }
                ++m_unansweredUpdates;
                // Each Update is a new transaction, so only the answer to the latest one resets
                // the counter.
                new_tid();
                sendAllocReq(zor::fwt::MS_BWM_RESERVATION_UPDATE, kUpdateIntervalMs, false);
                return;
            }
            [[fallthrough]];
        case ALLOCATED:
            // The first expiry starts the refresh and sets m_refreshing; later ones are
            // retransmissions until an answer clears the flag. DST_SET without bandwidth
            // management shares this code.
            if (m_refreshing) {
                if (count_attempt() || isTCP()) {
                    m_log.Debug("attempt to communicate with TURN server failed");
                    fail_and_terminate("refresh timed out");
                } else {
                    sendAllocReq(zor::fwt::MS_BWM_RESERVATION_CHECK, kUdpRetransmitMs, false);
                }
            } else if (m_lifetime != 0) {
                m_log.Debug("refreshing the allocation");
                m_refreshing = true;
                m_attempt = 1;
                new_tid();
                sendAllocReq(zor::fwt::MS_BWM_RESERVATION_CHECK, retransmit_ms(), false);
            }
            return;
        case TCP_CONNECT:
        case HTTP_CONNECT: {
            m_log.Info("%s TURN connection(s) timed out", phase == TCP_CONNECT ? "TCP" : "HTTP");
            bool kept = false;
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                // A candidate with another address to try stays in the race and gets a new time
                // limit; the others are destroyed. The proxies get their turn when no candidate is
                // left.
                if (*it && (*it)->canUseNextAddress()) {
                    (*it)->tryNextAddress();
                    kept = true;
                    ++it;
                } else {
                    it = m_pending.erase(it);
                }
            }
            if (kept) {
                expires_from_now(static_cast<unsigned long long>(kConnectTimeoutMs));
            } else if (phase == TCP_CONNECT && (m_transports & TRANSPORT_HTTP_PROXY) != 0) {
                start_http();
            } else {
                notifyAllocationFailed();
            }
            return;
        }
        default:
            return;
    }
}

// --- replies ---

bool MS_Allocation::gotMessage(STUN_Message& message, zor::fwt::STUN_ErrorCode code,
                               const inet_address& from, const inet_address& to) {
    // Sends each message to the handler for the current phase. The result is true even for ignored
    // messages, so a stray one does not count as an error for the caller.
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    const std::uint32_t phase = m_phase.load();
    const bool data = message.method == zor::fwt::STUN_METHOD_MS_DATA;
    // Data indications carry relayed packets and would add a log line per packet, so they are left
    // out.
    if (!data && m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("got TURN message %s %s from %s %s errc=%u phase=%s",
                    zor::fwt::stun_class2str(message.msgClass),
                    zor::fwt::stun_method2str(message.method, message.compatibility),
                    transport_text(isTCP()), from.to_string().c_str(), static_cast<unsigned>(code),
                    phase2str(phase));
    }
    const auto method = message.method;
    switch (phase) {
        case INITIAL_REQ:
            on_challenge(message, from);
            break;
        case ALLOC_REQ:
            if (method == zor::fwt::STUN_METHOD_ALLOCATE) {
                on_allocate_answer(message, from, to);
            } else {
                m_log.Debug("message method is not ALLOCATE -- ignoring");
            }
            break;
        case ALLOCATED:
            if (method == zor::fwt::STUN_METHOD_ALLOCATE) {
                on_allocate_answer(message, from, to);
            } else if (data) {
                on_data_indication(message, to);
            } else {
                m_log.Debug("server reply is not an ALLOCATE or DATA -- ignoring");
            }
            break;
        case SETTING_DST:
            if (data) {
                on_data_indication(message, to);
            } else if (method == zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION) {
                on_set_dst_answer(message);
            } else {
                m_log.Debug("expected reply to Set Active Destination -- got %s, ignoring",
                            zor::fwt::stun_method2str(method, message.compatibility));
            }
            break;
        // These phases share one handler for ALLOCATE answers, which covers commits, Updates and
        // refreshes. LOCAL_BW_KEEP takes no data, as the relayed path has been given up there.
        case BW_COMMIT:
        case DST_SET:
        case LOCAL_BW_COMMIT:
        case LOCAL_BW_KEEP:
            if (method == zor::fwt::STUN_METHOD_ALLOCATE) {
                on_bandwidth_answer(message);
            } else if (data && phase != LOCAL_BW_KEEP) {
                on_data_indication(message, to);
            } else {
                m_log.Debug("expected reply to Bandwidth Commit/Update -- got %s, ignoring",
                            zor::fwt::stun_method2str(method, message.compatibility));
            }
            break;
        default:
            m_log.Debug("ignoring messages in %s phase", phase2str(phase));
            break;
    }
    return true;
}

// Handles the 401 that answers the first request: picks the server, derives the key and sends the
// real allocation request. Messages that fail the checks up to the error code are dropped with the
// timer still running, so a proper challenge from another relay can still win.
void MS_Allocation::on_challenge(const STUN_Message& message, const inet_address& from) {
    // Only bytes 4 to 11 are compared, since the id sent over UDP was adjusted per destination.
    // The adjustment is checked separately below, against the address the answer came from.
    if (std::memcmp(message.tid.data() + 4, m_tid.data() + 4, 8) != 0) {
        if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
            m_log.Debug("message TID mismatch: local tid %s, remote tid %s -- ignoring",
                        zor::base::bytes2hex(m_tid.data() + 4, 8).c_str(),
                        zor::base::bytes2hex(message.tid.data() + 4, 8).c_str());
        }
        return;
    }
    if (!isTCP() && !STUN_Message::verityTID(message.tid.data(), from)) {
        if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
            m_log.Debug(
                "message address check mismatch: remote tid %s, remote address %s -- "
                "ignoring",
                zor::base::bytes2hex(message.tid.data() + 4, 8).c_str(),
                from.to_address_string().c_str());
        }
        return;
    }
    // The source must also be an address that was asked; a matching id alone is not enough.
    if (!is_request_target(from)) {
        m_log.Trace("answer from %s, where no request went -- ignoring", from.to_string().c_str());
        return;
    }
    if (message.method != zor::fwt::STUN_METHOD_ALLOCATE) {
        m_log.Debug("message method is not ALLOCATE -- ignoring");
        return;
    }
    if (message.msgClass != zor::fwt::STUN_ERROR_RESPONSE ||
        !message.has(zor::fwt::STUN_ATTR_ERROR_CODE) ||
        message.attr.errorCode != zor::fwt::STUN_ERR_UNAUTHORIZED) {
        m_log.Debug("got error other than 401... dropping");
        return;
    }
    // Without a nonce no authenticated request can be built, so the attempt ends here instead of
    // waiting for the retries to run out.
    if (!message.has(zor::fwt::STUN_ATTR_NONCE)) {
        stop();
        m_log.Debug(
            "got no NONCE... this usually means that MS-TURN server already has an allocated "
            "channel");
        m_log.Debug(
            "    associated with our UDP addr:port, can't do anything about it -- "
            "stopping TURN client");
        onCommand(TURN_Command::TERMINATE);
        notifyAllocationFailed();
        return;
    }
    // The relay entry supplies the credentials. The pointer leads into a relay list, which is why
    // replaced lists are kept in m_oldRelays.
    const zor::fwt::MediaRelayInfo* relay = match_relay_by_address(from);
    if (relay == nullptr) {
        m_log.Debug("no good media relays found (how did this happen?), stopping TURN client");
        onCommand(TURN_Command::TERMINATE);
        notifyAllocationFailed();
        return;
    }
    // 0x8023 is read like MS-ALTERNATE-SERVER (which wins when both come).
    const bool hasAlternate = (message.has(zor::fwt::STUN_ATTR_MS_ALTERNATE_SERVER) ||
                               message.has(zor::fwt::STUN_ATTR_ALTERNATE_SERVER)) &&
                              message.attr.alternateServer.is_address_specified();
    const inet_address alternate = message.attr.alternateServer;
    m_phase.store(ALLOC_REQ);
    inet_address server = hasAlternate ? alternate : from;
    // An alternate given without a port takes the one of the relay that named it: with tcpPort 443
    // on a TCP connection, port 0 becomes 443.
    if (hasAlternate && server.port() == 0) {
        server.port(isTCP() ? relay->tcpPort : relay->udpPort);
    }
    setServerAddress(server);
    m_attempt = 1;
    stop();
    m_log.Debug("got nonce from %s, set server to %s%s", from.to_string().c_str(),
                server.to_string().c_str(), hasAlternate ? "(alternate)" : "");
    m_nonce = message.attr.nonce;
    if (message.has(zor::fwt::STUN_ATTR_REALM)) {
        m_realm = message.attr.realm;
    }
    // Has to be read before the key is derived: above version 2 the nonce goes into the digest, up
    // to 2 it does not. Without the attribute the earlier value stays, which is 2 after a UDP
    // round.
    if (message.has(zor::fwt::STUN_ATTR_MS_VERSION)) {
        m_serverVersion = static_cast<std::int32_t>(message.attr.msVersion);
    }
    // Credentials are taken before the relay list may be replaced below.
    m_key = m_serverVersion > 2
                ? STUN_Message::keyDigest(relay->username, m_realm, relay->password, m_nonce)
                : STUN_Message::keyDigest(relay->username, m_realm, relay->password);
    m_userName = relay->username;
    zor::base::SecureWipe(m_password);
    m_password = relay->password;
    m_relayLocation = relay->isInternet;
    if (hasAlternate) {
        if (RelayListPtr list = common::AlternateOnlyList(m_relays, *relay, alternate)) {
            // The active connection may still point into the old list.
            m_oldRelays.push_back(m_relays);
            m_relays = std::move(list);
        }
    }
    // After a stale nonce the callback has already had its list from the first challenge, so it is
    // not called again.
    if (!m_staleNonce) {
        notifyInitialRequestCallback(m_relays);
    }
    m_attempt = 1;
    new_tid();
    // From here on one server counts. Error answers from the other relays of the first round are
    // ignored by on_allocate_answer().
    m_requestTargets.assign(1, server);
    sendAllocReq(zor::fwt::MS_BWM_RESERVATION_CHECK, retransmit_ms(), false);
}

// Common test for answers to authenticated requests: the full id, a response class and the
// integrity under m_key. A false result leaves timer and phase alone, so the true answer can still
// come.
bool MS_Allocation::answer_acceptable(const STUN_Message& message) const {
    if (message.tid != m_tid) {
        m_log.Debug("message TID mismatch -- ignoring");
        return false;
    }
    if (message.msgClass != zor::fwt::STUN_SUCCESS_RESPONSE &&
        message.msgClass != zor::fwt::STUN_ERROR_RESPONSE) {
        m_log.Debug("message is not a reply -- ignoring");
        return false;
    }
    if (!message.authenticate(m_key)) {
        m_log.Debug("message authentication failed -- ignoring");
        return false;
    }
    return true;
}

// Serves both the first allocation and a refresh while ALLOCATED; wasAllocated tells them apart.
// Success answers must carry an integrity made with m_key, while error answers are matched by id
// and source address.
void MS_Allocation::on_allocate_answer(const STUN_Message& message, const inet_address& from,
                                       const inet_address& to) {
    if (message.tid != m_tid) {
        m_log.Debug("message TID mismatch -- ignoring");
        return;
    }
    if (message.msgClass != zor::fwt::STUN_SUCCESS_RESPONSE &&
        message.msgClass != zor::fwt::STUN_ERROR_RESPONSE) {
        m_log.Debug("message is not a reply -- ignoring");
        return;
    }
    const bool wasAllocated = m_phase.load() == ALLOCATED;
    // A stale nonce during a refresh is solved by sending again with the new one. This has to come
    // before the general error branch, which would start over with an unauthenticated request.
    if (wasAllocated && m_refreshing && renew_nonce(message)) {
        return;
    }
    if (message.msgClass == zor::fwt::STUN_ERROR_RESPONSE) {
        if (!is_request_target(from)) {
            m_log.Trace("error answer from %s, where no request went -- ignoring",
                        from.to_string().c_str());
            return;
        }
        // Stopped only now, when the answer is taken; doing it earlier would let an ignored
        // message end the retransmissions.
        stop();
        // An error answer without an error code counts as 0, which matches none of the special
        // cases and ends the allocation.
        const unsigned errorCode = message.has(zor::fwt::STUN_ATTR_ERROR_CODE)
                                       ? static_cast<unsigned>(message.attr.errorCode)
                                       : 0;
        // If the sender is not in the relay list, tryAlternateServer() returns false and the
        // redirect is treated as an ordinary error.
        if (errorCode == zor::fwt::STUN_ERR_TRY_ALTERNATE &&
            (message.has(zor::fwt::STUN_ATTR_MS_ALTERNATE_SERVER) ||
             message.has(zor::fwt::STUN_ATTR_ALTERNATE_SERVER)) &&
            message.attr.alternateServer.is_address_specified() &&
            tryAlternateServer(message.attr.alternateServer, from)) {
            return;
        }
        if (errorCode == zor::fwt::STUN_ERR_STALE_NONCE) {
            handleStaleNonce();
            return;
        }
        m_log.Error("got error %u... terminating", errorCode);
        fail_answer(wasAllocated, "error answer from relay");
        return;
    }
    if (!message.authenticate(m_key)) {
        m_log.Debug("message authentication failed -- ignoring");
        return;
    }
    stop();
    // Here MAPPED-ADDRESS carries the relayed address; without it there is nothing to hand out.
    if (!message.has(zor::fwt::STUN_ATTR_MAPPED_ADDRESS)) {
        m_log.Debug("server reply has no MAPPED-ADDRESS... terminating");
        fail_answer(wasAllocated, "refresh answer without address");
        return;
    }
    setRelayedAddress(message.attr.mappedAddress);
    setRelayedAddress6(message.has(zor::fwt::STUN_ATTR_MS_ALTERNATE_MAPPED_ADDRESS)
                           ? message.attr.msAltMappedAddress
                           : inet_address::v6_any(0));
    // A missing lifetime becomes 0, and the allocation is then kept without refreshes.
    m_lifetime = message.has(zor::fwt::STUN_ATTR_LIFETIME) ? message.attr.lifetime : 0;
    // The relay switches numbering on by sending a number of its own; later requests count up from
    // it and return its connection id.
    if (message.has(zor::fwt::STUN_ATTR_MS_SEQUENCE_NUMBER)) {
        m_sequenceNumbering = true;
        m_connectionId = message.attr.msConnectionId;
        m_sequenceNumber = message.attr.msSequenceNumber;
    }
    std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse> response;
    const bool lcl = message.has(zor::fwt::STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP);
    const bool lclRelay = message.has(zor::fwt::STUN_ATTR_MS_LCL_RELAY_ADDRESS_RESP);
    const bool rmt = message.has(zor::fwt::STUN_ATTR_MS_RMT_SITE_ADDRESS_RESP);
    const bool rmtRelay = message.has(zor::fwt::STUN_ATTR_MS_RMT_RELAY_ADDRESS_RESP);
    if (lcl || lclRelay || rmt || rmtRelay) {
        response = std::make_shared<zor::fwt::MSBandwidthConfigurationResponse>();
        if (lcl) {
            response->localSite = message.attr.msLocalSiteResponse;
        }
        if (lclRelay) {
            response->localRelaySite = message.attr.msLocalRelaySiteResponse;
        }
        if (rmt) {
            response->remoteSite = message.attr.msRemoteSiteResponse;
        }
        if (rmtRelay) {
            response->remoteRelaySite = message.attr.msRemoteRelaySiteResponse;
        }
    } else {
        // No site address in the answer means the relay takes no part in bandwidth management.
        // Clearing the configuration makes start_set_destination() skip the commit.
        m_bwConfig.reset();
    }
    m_refreshing = false;
    m_refreshDue = zor::net::SteadyNow() + std::chrono::milliseconds(refreshDelayMs(m_lifetime));
    if (!wasAllocated) {
        zor::fwt::FWT_Addresses result;
        result.relayed = relayedAddress();
        result.relayed6 = relayedAddress6();
        // Over TCP this is the local end noted when the connection came up; otherwise it is the
        // address the answer arrived at.
        result.related = m_localAddress.is_address_specified() ? m_localAddress : to;
        if (message.has(zor::fwt::STUN_ATTR_MS_XOR_MAPPED_ADDRESS) &&
            (!isTCP() || m_streamType == zor::fwt::MS_STREAM_DATA)) {
            result.reflexive = message.attr.xorMappedAddress;
        } else {
            // Without a usable reflexive address the field gets a wildcard of the relayed family
            // instead of staying unset.
            result.reflexive = any_of_family(result.relayed);
        }
        result.base = to;
        result.transport = isTCP() ? 3 : 1;
        result.bandwidthResponse = response;
        if (isTCP()) {
            setSecondResult(result);
        } else {
            setFirstResult(result);
        }
        // Stored before the owner is told, so that it finds an allocated object when it asks for
        // the result.
        m_phase.store(ALLOCATED);
        owner()->notifyOnAllocDone();
        // The owner may have ended the allocation in that call. Without this check the store below
        // would turn INOP back into ALLOCATED.
        if (!IsOperative()) {
            return;
        }
    }
    m_phase.store(ALLOCATED);
    if (m_deferredDestination) {
        m_deferredDestination = false;
        m_log.Debug("executing deferred setting active destination request (just got ALLOCATED)");
        start_set_destination();
    } else if (m_lifetime != 0) {
        // The new id belongs to the coming refresh; a repeated copy of the answer just handled no
        // longer matches it.
        m_attempt = 1;
        new_tid();
        arm_refresh();
    }
}

// Completes SETTING_DST. Because answer_acceptable() comes before stop(), a foreign message does
// not end the retransmissions.
void MS_Allocation::on_set_dst_answer(const STUN_Message& message) {
    if (!answer_acceptable(message)) {
        return;
    }
    stop();
    if (message.msgClass == zor::fwt::STUN_ERROR_RESPONSE) {
        m_log.Debug("got error %u... closing TURN channel!",
                    static_cast<unsigned>(message.attr.errorCode));
        fail_and_terminate("set active destination refused");
        return;
    }
    m_phase.store(DST_SET);
    const inet_address peer = destination();
    m_log.Debug("TURN channel %s destination set to %s", local_for_peer(peer).to_string().c_str(),
                peer.to_string().c_str());
    // Updates keep a managed reservation alive, so they replace the refresh. Otherwise
    // m_refreshDue still dates from the allocation answer, and the time spent setting the
    // destination counts: 60 s then, 2 s used, 58 s left.
    if (m_bwConfig) {
        m_unansweredUpdates = 0;
        expires_from_now(static_cast<unsigned long long>(kUpdateIntervalMs));
    } else {
        arm_refresh();
    }
}

// Returns true if the message was a stale-nonce error for the current request and a new request is
// on its way. False means that nothing was changed and the caller has to handle the message
// itself.
bool MS_Allocation::renew_nonce(const STUN_Message& message) {
    // The relay's nonces expire during long calls: the refresh or Update
    // goes again with the new one instead of ending the relay.
    if (message.tid != m_tid || message.msgClass != zor::fwt::STUN_ERROR_RESPONSE ||
        !message.has(zor::fwt::STUN_ATTR_ERROR_CODE) ||
        message.attr.errorCode != zor::fwt::STUN_ERR_STALE_NONCE ||
        !message.has(zor::fwt::STUN_ATTR_NONCE) || message.attr.nonce.empty()) {
        return false;
    }
    m_log.Debug("got 'stale nonce' response, sending again with the new nonce");
    m_nonce = message.attr.nonce;
    if (message.has(zor::fwt::STUN_ATTR_REALM)) {
        m_realm = message.attr.realm;
    }
    // The key depends on the nonce only above version 2; for older versions the stored key remains
    // valid.
    if (m_serverVersion > 2) {
        m_key = STUN_Message::keyDigest(m_userName, m_realm, m_password, m_nonce);
    }
    // The refused request is finished, so the repeat is a new transaction. Keeping the old id
    // would let a second copy of the error set off another send.
    new_tid();
    if (m_refreshing) {
        m_attempt = 1;
        sendAllocReq(zor::fwt::MS_BWM_RESERVATION_CHECK, retransmit_ms(), false);
    } else {
        // The Update cadence goes on.
        sendAllocReq(zor::fwt::MS_BWM_RESERVATION_UPDATE, 0, false);
    }
    return true;
}

// Handles ALLOCATE answers in four phases: in DST_SET and LOCAL_BW_KEEP they belong to Updates or
// refreshes, in BW_COMMIT and LOCAL_BW_COMMIT to the commit. A refused commit does not end a
// relayed call, it just goes on without bandwidth management.
void MS_Allocation::on_bandwidth_answer(const STUN_Message& message) {
    const std::uint32_t current = m_phase.load();
    if ((current == DST_SET || current == LOCAL_BW_KEEP) && renew_nonce(message)) {
        return;
    }
    if (!answer_acceptable(message)) {
        return;
    }
    const std::uint32_t phase = m_phase.load();
    const bool isError = message.msgClass == zor::fwt::STUN_ERROR_RESPONSE;
    if (phase == DST_SET || phase == LOCAL_BW_KEEP) {
        // For a successful Update this reset is all there is to do: the timer set with the last
        // Update runs on and keeps the rhythm.
        m_unansweredUpdates = 0;
        if (m_refreshing) {
            // The answer to a refresh without bandwidth management.
            stop();
            m_refreshing = false;
            if (isError) {
                m_log.Error("got error %u... terminating",
                            static_cast<unsigned>(message.attr.errorCode));
                fail_and_terminate("refresh refused");
                return;
            }
            if (message.has(zor::fwt::STUN_ATTR_LIFETIME)) {
                m_lifetime = message.attr.lifetime;
            }
            m_refreshDue =
                zor::net::SteadyNow() + std::chrono::milliseconds(refreshDelayMs(m_lifetime));
            arm_refresh();
            return;
        }
        if (isError) {
            bandwidth_refused(message);
            if (phase == LOCAL_BW_KEEP) {
                // Nothing is held any longer.
                stop();
                m_phase.store(INOP);
            } else {
                // Refreshes without bandwidth management take over.
                m_refreshDue = zor::net::SteadyNow();
                arm_refresh();
            }
        }
        return;
    }
    if (isError) {
        bandwidth_refused(message);
    }
    // Skipped after an error, because bandwidth_refused() has cleared the configuration by then.
    if (m_bwConfig) {
        if (!message.has(zor::fwt::STUN_ATTR_MS_BWM_RSVP_ID)) {
            m_log.Debug("Bandwidth Commit reply has no reservation identifier");
            m_bwConfig.reset();
        } else {
            // Saved for the Updates and the release, which name the reservation by it. An
            // identifier of zeros is taken as "no reservation made".
            m_reservationId = message.attr.msBWMReservationId;
            if (std::all_of(m_reservationId.begin(), m_reservationId.end(),
                            [](std::uint8_t b) { return b == 0; })) {
                m_bwConfig.reset();
                m_log.Debug("Bandwidth is not being managed by the MS-TURN server");
                // With no reservation a local commit has nothing to keep. The phase stays as it
                // is, inside the isAllocated() range, so that termination still sends the release
                // to the relay.
                if (phase == LOCAL_BW_COMMIT) {
                    stop();
                    terminate();
                    return;
                }
            }
        }
    }
    stop();
    if (phase == LOCAL_BW_COMMIT) {
        // The relayed address was given up when the commit was sent, so a held reservation is the
        // one reason to go on.
        if (m_bwConfig) {
            m_phase.store(LOCAL_BW_KEEP);
            m_unansweredUpdates = 0;
            expires_from_now(static_cast<unsigned long long>(kUpdateIntervalMs));
        } else {
            m_phase.store(INOP);
        }
        return;
    }
    // BW_COMMIT: the destination follows whatever the outcome.
    m_phase.store(SETTING_DST);
    m_attempt = 1;
    new_tid();
    sendSetDst();
}

// Over TCP the relay is known from the connection itself, provided its remote address is the
// sender. The search by address serves UDP and TCP senders that do not match.
const zor::fwt::MediaRelayInfo* MS_Allocation::match_relay_by_address(
    const inet_address& from) const {
    if (isTCP()) {
        const TCP* tcp = owner()->activeTcp();
        if (tcp != nullptr && tcp->relay() != nullptr && tcp->remoteAddress() == from) {
            m_log.Debug("matched media relay (TCP) %s", tcp->relay()->hostName.c_str());
            return tcp->relay();
        }
    }
    return common::RelayForAddress(
        m_log, zor::log::Priority::Debug, m_relays, from,
        [](const zor::fwt::MediaRelayInfo& relay) { return !relay.addresses.empty(); });
}

// Starts over with the server named in a redirect. All checks come before the first change of
// state, so a false result leaves the allocation as it was.
bool MS_Allocation::tryAlternateServer(const inet_address& alternate, const inet_address& from) {
    const zor::fwt::MediaRelayInfo* match =
        common::RelayWithIp(m_relays, from, [](const zor::fwt::MediaRelayInfo&) { return true; });
    if (match == nullptr) {
        return false;
    }
    if (isTCP()) {
        owner()->closeTcp();
    }
    m_phase.store(INITIAL_REQ);
    m_attempt = 1;
    setServerAddress(any_of_family(serverAddress()));
    // Nonce and realm belong to the old server; the new one sends its own challenge. The new id
    // and the empty target list shut out late answers from the old one.
    m_nonce.clear();
    m_realm.clear();
    new_tid();
    m_requestTargets.clear();
    unsigned port = 0;
    // match points into the current list, so the new list must be built before m_relays is
    // replaced. The old one is kept for pointers still leading into it.
    RelayListPtr list = common::RedirectedList(*match, alternate, isTCP(), port);
    m_oldRelays.push_back(m_relays);
    m_relays = std::move(list);
    m_log.Debug("trying to use alternate server %s:%u...", alternate.to_address_string().c_str(),
                port);
    // Over UDP no connect is posted; the immediate expiry in INITIAL_REQ sends the first round to
    // the new list.
    if (!postConnect(GetDispatcher(), m_transports)) {
        expires_now();
    }
    return true;
}

// Goes back to the unauthenticated first request at the same server to obtain a new nonce. The
// flag tells on_challenge() that the callback has been served.
void MS_Allocation::handleStaleNonce() {
    m_staleNonce = true;
    m_nonce.clear();
    new_tid();
    sendInitialAllocationRequest(m_userName, retransmit_ms());
}

// --- TCP and proxy set-up ---

void MS_Allocation::destroy_pending() {
    m_pending.clear();
}

// Opens a direct connection to each usable relay in parallel; the first to succeed wins in
// onTcpConnected(). Candidates left from an earlier round are destroyed first, so their reports
// can no longer match.
void MS_Allocation::StartTcp() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_phase.store(TCP_CONNECT);
    destroy_pending();
    if (m_relays) {
        for (const zor::fwt::MediaRelayInfo& relay : *m_relays) {
            if (!usable_over_tcp(relay)) {
                continue;
            }
            // Connects on its own; failures are reported from the loop.
            common::AddCandidate<MS_TCP_Depacketization>(
                m_pending, std::make_unique<DirectTCP>(m_self, &relay, flowControl(), m_transports),
                this);
        }
    }
    if (m_pending.empty()) {
        m_log.Debug("no good TCP severs, TURN failed");
        notifyAllocationFailed();
        return;
    }
    expires_from_now(static_cast<unsigned long long>(kConnectTimeoutMs));
}

// Second connect round, through the system's proxies. Relays without a proxy list are skipped, and
// an empty result fails the allocation, as no further way is tried after this one.
void MS_Allocation::start_http() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("attempt to allocate via HTTPS proxy");
    m_phase.store(HTTP_CONNECT);
    destroy_pending();
    if (m_relays) {
        for (const zor::fwt::MediaRelayInfo& relay : *m_relays) {
            if (!usable_over_tcp(relay)) {
                continue;
            }
            const zor::net::ProxyInfo::ListPtr proxies = common::ProxiesForRelay(m_log, relay);
            if (!proxies) {
                continue;
            }
            common::AddCandidate<MS_TCP_Depacketization>(
                m_pending,
                std::make_unique<HTTPProxy>(m_self, &relay, flowControl(), proxies, m_transports),
                this);
        }
    }
    if (m_pending.empty()) {
        notifyAllocationFailed();
        return;
    }
    expires_from_now(static_cast<unsigned long long>(kConnectTimeoutMs));
}

void MS_Allocation::onTcpConnected(TCP* connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    // Null means the connection is not pending any more, for instance because another one has won;
    // the report is then ignored.
    std::unique_ptr<TCP> chosen = common::TakeCandidate(m_pending, connection);
    if (!chosen) {
        return;
    }
    destroy_pending();
    // connection still points to the object that chosen owns, so address and user name are read
    // before it is handed to the owner.
    m_localAddress = connection->localAddress();
    const std::string userName =
        connection->relay() != nullptr ? connection->relay()->username : std::string();
    owner()->setActiveTcp(std::move(chosen));
    // Time 0 leaves the connect timer running, so its limit covers the wait for the challenge as
    // well. on_challenge() stops it; if it runs out first, OnExpired() fails the attempt.
    sendInitialAllocationRequest(userName, 0);
}

// While connecting, a failure removes one candidate, and the last one leads on to the proxies or
// to the end. Later it concerns the connection in use.
void MS_Allocation::onTcpFailed(TCP* connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<Allocation> keep = m_self.lock();
    const std::uint32_t phase = m_phase.load();
    if (phase == TCP_CONNECT || phase == HTTP_CONNECT) {
        if (common::DropCandidate(m_pending, connection)) {
            stop();
            m_log.Debug("all %s connections failed", phase == TCP_CONNECT ? "TCP" : "HTTP");
            if (phase == TCP_CONNECT && (m_transports & TRANSPORT_HTTP_PROXY) != 0) {
                start_http();
            } else {
                notifyAllocationFailed();
            }
        }
        return;
    }
    m_log.Debug("lost TCP connection, disabling channel, phase=%s", phase2str(phase));
    stop();
    // Compared by pointer, so a failure of some other connection does not close the active one.
    if (owner()->activeTcp() == connection) {
        owner()->closeTcp();
    }
    // No release is sent, as the connection that would carry it is gone. In INOP the loss has no
    // one left to interest and is just logged.
    if (isAllocated()) {
        m_phase.store(INOP);
        relay_failed("lost TCP connection");
    } else if (phase != INOP) {
        notifyAllocationFailed();
    }
}

void MS_Allocation::onTcpHangup(TCP* connection) {
    // Logged first, since the connection may no longer exist after onTcpFailed().
    m_log.Error("%s: encountered a TCP hangup on connection to %s", "onTcpHangup",
                connection->remoteAddress().to_string().c_str());
    onTcpFailed(connection);
}

}  // namespace zor::medialib::turn
