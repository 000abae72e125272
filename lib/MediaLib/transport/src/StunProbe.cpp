/*
 * Runs ICE connectivity checks as STUN binding requests that a timer repeats until a reply, a
 * failure or a timeout ends them. A request enters through probe(), which checks it and queues
 * createProbe(); that builds the STUN_Probe, arms its timer and stores it in m_probes, which owns
 * it. From then on OnExpired() sends and re-arms, gotReply() judges the answer, and finish() hands
 * the handler back with a result and destroys the probe. Everything that touches m_probes here
 * expects to run on m_sequence, while the members that probe() reads are copied under m_mutex.
 */
#include "StunProbes.h"

#include "zor/base/Dispatcher.h"
#include "zor/base/Hex.h"
#include "zor/base/Random.h"
#include "zor/base/StringUtils.h"
#include "zor/base/priority_queue.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/stun/STUN_Message.h"

#include <cstring>
#include <utility>

namespace zor::medialib {

using zor::fwt::IceConnectivityProbeHandler;
using zor::fwt::ICEError;
using zor::fwt::STUN_Message;
using zor::log::Priority;

namespace {

// Attempt limits for a probe whose handlers are not provisional. For UDP, 59 waits of 400 to 499
// ms and a last one of 900 ms give up after roughly 24.5 to 30.3 seconds; for TCP, 14 waits of 550
// to 749 ms plus 950 ms make about 8.7 to 11.4 seconds.
constexpr std::uint16_t kUdpLimit = 60;
constexpr std::uint16_t kTcpLimit = 15;
// Serves both as the wait of a deferred probe and as the pause between looks at a probe that has
// run out of attempts while the handlers are still provisional.
constexpr unsigned kDeferredWaitMs = 10000;
constexpr unsigned kUndeferredWaitMs = 950;

std::string Describe(const zor::fwt::IceCandidatePair& pair, const std::string& tid) {
    const zor::fwt::IceCandidate& local = pair.local;
    const zor::fwt::IceCandidate& remote = pair.remote;
    if (local.type == zor::fwt::ICE_HOST_CANDIDATE) {
        return zor::base::stringprintf(
            "%s/%s-->%s/%s (%s), tid=%s", local.address.to_string().c_str(),
            zor::fwt::to_string(local.type), remote.address.to_string().c_str(),
            zor::fwt::to_string(remote.type), zor::net::ToString(local.transportType), tid.c_str());
    }
    // Other candidate types print the base address, which send_probe() uses as the source, and add
    // the related address after "via".
    return zor::base::stringprintf(
        "%s/%s-->%s/%s (%s) via %s, tid=%s", local.baseAddress.to_string().c_str(),
        zor::fwt::to_string(local.type), remote.address.to_string().c_str(),
        zor::fwt::to_string(remote.type), zor::net::ToString(local.transportType),
        local.relatedAddress.to_string().c_str(), tid.c_str());
}

}  // namespace

// --- STUN_Probe ---

STUN_Probe::STUN_Probe(boost::asio::io_context& loop, STUNFilterRx* filter,
                       std::unique_ptr<IceConnectivityProbeHandler> handler,
                       const std::uint8_t* tid)
    : Timer(loop), m_filter(filter), m_handler(std::move(handler)), m_sequence(loop) {
    // Describe() reads the pair through m_handler, so the handler must be non-null and already
    // moved into place.
    newTid(tid);
}

STUN_Probe::~STUN_Probe() {
    Shutdown();
}

// Copies m_tid.size() bytes, so the caller must supply at least that many. The description
// contains the tid and is rebuilt with it, as a new string rather than by changing the old one.
void STUN_Probe::newTid(const std::uint8_t* tid) {
    std::memcpy(m_tid.data(), tid, m_tid.size());
    m_tidText = zor::base::bytes2hex(m_tid.data(), m_tid.size());
    m_description = std::make_shared<const std::string>(Describe(*m_handler->pair, m_tidText));
}

bool STUN_Probe::isUdp() const {
    return m_handler->pair->local.transportType == zor::net::ITT_UDP;
}

bool STUN_Probe::nominated() const {
    return m_handler->pair->nominated;
}

// Nominated pairs are checked at once, others are staggered by transport. Passive TCP gets 0
// because its first expiry sends nothing and merely defers the probe.
unsigned STUN_Probe::firstDelay() const {
    if (nominated()) {
        return 0;
    }
    switch (m_handler->pair->local.transportType) {
        case zor::net::ITT_TCP_ACTIVE:
            return 48;
        case zor::net::ITT_UDP:
            return 32;
        default:
            return 0;
    }
}

void STUN_Probe::arm(unsigned milliseconds) {
    expires_from_now(static_cast<unsigned long long>(milliseconds));
}

// Takes the handler out before unregistering, because unregister_probe() deletes this object.
// Callers must return, or drop their pointer, straight afterwards.
void STUN_Probe::finish(int result) {
    m_handler->result = static_cast<ICEError>(result);
    IceConnectivityProbeHandler::Complete(std::move(m_handler));
    m_filter->unregister_probe(this);  // destroys this
}

// Ends the probe without calling Complete(): the handler is simply released. The probe is gone
// when this returns.
void STUN_Probe::terminate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_filter->m_log.Trace("onTerminated() probe %s", m_description->c_str());
    stop();
    m_handler.reset();
    m_filter->unregister_probe(this);
}

// One timer step: drop the probe, defer it, time it out, or send and re-arm. Any path that
// unregisters or finishes must return at once, since the probe no longer exists.
void STUN_Probe::OnExpired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Category& log = m_filter->m_log;
    if (!m_handler) {
        log.Trace("no handler for probe timer %s, attempt=%u", m_description->c_str(),
                  unsigned{attempt});
        return;
    }
    log.Trace("probe timer %s, attempt=%u", m_description->c_str(), unsigned{attempt});
    const zor::fwt::IceCandidatePair& pair = *m_handler->pair;
    // The pair was marked failed while the probe waited, so it is dropped with no result and no
    // further request.
    if (pair.state == zor::fwt::ICE_PAIR_FAILED) {
        log.Trace("DISABLE FAILED probe %s, attempt=%u", m_description->c_str(), unsigned{attempt});
        m_filter->unregister_probe(this);
        return;
    }
    const auto handlers = m_filter->handlers();
    // These gates apply before the first request only. A probe that has already sent one keeps
    // repeating even if probing is disabled meanwhile.
    if (attempt == 0 && !deferred) {
        if (!m_filter->isEnabled() || !handlers) {
            log.Trace("probing disabled... %s, attempt=%u", m_description->c_str(),
                      unsigned{attempt});
            m_filter->unregister_probe(this);
            return;
        }
        // A passive TCP candidate cannot open the connection itself, so it waits for the peer to
        // connect; undeferProbes() then sends the request. A nominated pair skips the wait.
        if (pair.local.transportType == zor::net::ITT_TCP_PASSIVE && !pair.nominated) {
            deferred = true;
            arm(kDeferredWaitMs);
            log.Trace("probe %s DEFERRED.", m_description->c_str());
            return;
        }
    }
    // Without handlers on the filter, the owner held by this probe decides.
    const bool provisional =
        handlers ? handlers->IsProvisional() : m_handler->owner->IsProvisional();
    const std::uint16_t limit = isUdp() ? kUdpLimit : kTcpLimit;
    // A deferred probe that gets here was not released during its wait. It waits another 10000 ms
    // while provisional; otherwise it times out with attempt still 0.
    if (attempt >= limit || deferred) {
        if (provisional) {
            log.Trace("probe %s, next attempt in %u ms", m_description->c_str(), kDeferredWaitMs);
            arm(kDeferredWaitMs);
            return;
        }
        log.Trace("probe%s %s TIMED OUT after %u attempts.", pair.nominated ? "+" : "",
                  m_description->c_str(), unsigned{attempt});
        finish(zor::fwt::ICE_PROBE_TIMEOUT);
        return;
    }
    // While provisional, the count stops at 1, so repeats do not use up the limit. Once that state
    // ends, counting goes on from 1.
    if (attempt == 0 || !provisional) {
        ++attempt;
    }
    // Only a missing TCP connection ends the probe here. Other send errors are left to the next
    // timer step, which tries again.
    if (m_filter->send_probe(*m_handler, this, m_tid.data()) ==
        static_cast<int>(Error::TcpNotEstablished)) {
        finish(zor::fwt::ICE_NO_CONNECTION);
        return;
    }
    unsigned next;
    // The random part keeps probes from repeating in step. The last counted attempt, 60 for UDP,
    // fails this test and gets the fixed wait, as provisional repeats do.
    if (!provisional && attempt <= limit - 1) {
        next = isUdp() ? 400 + zor::base::Random::fast_16() % 100
                       : 550 + zor::base::Random::fast_16() % 200;
    } else {
        next = isUdp() ? 900 : 950;
    }
    log.Trace("probe %s, next attempt in %u ms", m_description->c_str(), next);
    arm(next);
}

void STUN_Probe::gotReply(STUN_Message& message, const zor::net::ConnectionDesc& connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::Category& log = m_filter->m_log;
    // Nothing has been sent yet, so this cannot answer a request of ours. The timer is left
    // running and the probe carries on.
    if (attempt == 0) {
        log.Trace("Got STUN probe reply with tid %s before sending a probe?!!", m_tidText.c_str());
        return;
    }
    // Stops the pending repeat; every path below must either finish the probe or arm the timer
    // again.
    stop();
    zor::fwt::IceCandidatePair& pair = *m_handler->pair;
    if (message.msgClass == zor::fwt::STUN_SUCCESS_RESPONSE) {
        // A reply from another address than the one checked fails the check
        // (RFC 8445 section 7.2.5.2.1): the peer does not send from there.
        if (connection.transport == zor::net::ITT_UDP &&
            pair.local.type != zor::fwt::ICE_RELAY_CANDIDATE &&
            !(connection.remote ==
              static_cast<const zor::net::inet_address&>(pair.remote.address))) {
            log.Debug("probe %s: reply from %s, not the address checked; check failed",
                      m_description->c_str(), connection.remote.to_string().c_str());
            finish(zor::fwt::ICE_PROBE_ERROR);
            return;
        }
        if (message.has(zor::fwt::STUN_ATTR_XOR_MAPPED_ADDRESS)) {
            m_handler->mappedAddress =
                zor::fwt::IceInetAddress(message.attr.xorMappedAddress, false);
        }
        // An active TCP socket gets its local port when it connects, so the pair takes the real
        // port from the connection. This must precede finish(), which gives the handler away.
        if (pair.local.transportType == zor::net::ITT_TCP_ACTIVE &&
            pair.local.type == zor::fwt::ICE_HOST_CANDIDATE) {
            pair.local.address.port(connection.local.port());
            pair.local.baseAddress.port(connection.local.port());
            pair.local.address.SetFlag(false);
            pair.local.baseAddress.SetFlag(false);
        }
        log.Trace("probe%s SUCCESS! %s, attempt=%u", pair.nominated ? "+" : "",
                  m_description->c_str(), unsigned{attempt});
        finish(zor::fwt::ICE_SUCCEEDED);
        return;
    }
    // A reply without an ERROR-CODE attribute yields 0, which ends below as a plain
    // ICE_PROBE_ERROR.
    const std::uint32_t code = message.has(zor::fwt::STUN_ATTR_ERROR_CODE)
                                   ? static_cast<std::uint32_t>(message.attr.errorCode)
                                   : 0;
    if (code == zor::fwt::STUN_ERR_ROLE_CONFLICT) {
        // RFC 5245 section 7.1.3.1: take the other role and check again, as a
        // new transaction.
        log.Debug("probe %s: 487, switching to %s and repeating", m_description->c_str(),
                  sentControlling ? "controlled" : "controlling");
        // The new role is the opposite of the one this request carried, not of the owner's present
        // one. If two probes sent as controlling both get a 487, both ask for controlled; flipping
        // the current role would undo the first switch.
        m_handler->owner->SwitchRole(!sentControlling);
        std::array<std::uint8_t, 16> tid{};
        do {
            STUN_Message::randomTID(tid.data());
        } while (m_filter->tidInUse(tid.data()));
        newTid(tid.data());
        // The count is capped rather than checked, so the repeat goes out even at the limit. A UDP
        // probe at 60 stays at 60, and its next expiry times out unless the handlers are
        // provisional.
        if (attempt < (isUdp() ? kUdpLimit : kTcpLimit)) {
            ++attempt;
        }
        if (m_filter->send_probe(*m_handler, this, m_tid.data()) ==
            static_cast<int>(Error::TcpNotEstablished)) {
            finish(zor::fwt::ICE_NO_CONNECTION);
            return;
        }
        // The timer was stopped on entry, so without this the repeated check would never be
        // retried or time out.
        arm(isUdp() ? 400 + zor::base::Random::fast_16() % 100
                    : 550 + zor::base::Random::fast_16() % 200);
        return;
    }
    int result = zor::fwt::ICE_PROBE_ERROR;
    if (code == zor::fwt::STUN_ERR_UNAUTHORIZED ||
        code == zor::fwt::STUN_ERR_INTEGRITY_CHECK_FAILURE) {
        result = zor::fwt::ICE_PROBE_UNAUTHORIZED;
    } else if (code == zor::fwt::STUN_ERR_DISABLE_CANDIDATE) {
        result = zor::fwt::ICE_LOCAL_CANDIDATE_DISABLED;
    }
    log.Trace("probe FAILED: %s, attempt=%u", m_description->c_str(), unsigned{attempt});
    finish(result);
}

// --- the filter's probe operations ---

void STUNFilterRx::probe(std::unique_ptr<IceConnectivityProbeHandler> handler) {
    if (!handler) {
        return;
    }
    std::shared_ptr<zor::base::high_priority_queue> queue;
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    std::shared_ptr<zor::fwt::IceCandidateHandlers> handlers;
    {
        // The shared pointers are copied so that the checks, and any completion they trigger, run
        // without m_mutex held.
        std::lock_guard lock(m_mutex);
        queue = m_probeQueue;
        dispatcher = m_dispatcher;
        handlers = m_handlers;
    }
    auto refuse = [&handler](ICEError result) {
        handler->result = result;
        IceConnectivityProbeHandler::Complete(std::move(handler));
    };
    if (!dispatcher || !queue) {
        refuse(zor::fwt::ICE_IOCHAN_NOT_ATTACHED);
        return;
    }
    const zor::fwt::UsernamePassword local = handler->owner->GetConnCheckCredentials();
    // Both names are needed because send_probe() joins them into the USERNAME attribute.
    if (handler->pair->remoteCredentials.username.empty() || local.username.empty()) {
        refuse(zor::fwt::ICE_NO_REMOTE_CREDS);
        return;
    }
    if (!handlers) {
        m_log.Debug("** trying to send probe while STUN is disabled");
        refuse(zor::fwt::ICE_PROBING_DISABLED);
        return;
    }
    if (isLocalAddressFiltered(handler->pair->local.baseAddress)) {
        m_log.Debug("Refusing to initiate probe with disabled local address");
        refuse(zor::fwt::ICE_LOCAL_CANDIDATE_DISABLED);
        return;
    }
    // The queue's tasks are copyable functions; the handler rides in a shared
    // holder and is dropped with the task when the queue goes.
    auto holder =
        std::make_shared<std::unique_ptr<IceConnectivityProbeHandler>>(std::move(handler));
    queue->push(m_safety.Guard([this, holder] { createProbe(std::move(*holder)); }));
}

void STUNFilterRx::createProbe(std::unique_ptr<IceConnectivityProbeHandler> handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    {
        // Read again because the dispatcher may have been detached between queueing and running
        // this task.
        std::lock_guard lock(m_mutex);
        dispatcher = m_dispatcher;
    }
    if (!handler || !dispatcher) {
        return;
    }
    std::array<std::uint8_t, 16> tid{};
    unsigned draws = 0;
    // Replies are told apart by transaction id, so an id that another probe holds is drawn again.
    do {
        STUN_Message::randomTID(tid.data());
        ++draws;
    } while (tidInUse(tid.data()));
    if (draws > 1) {
        m_log.Trace("Creating probe TID required %u attempts.", draws);
    }
    auto probe = std::make_unique<STUN_Probe>(*dispatcher, this, std::move(handler), tid.data());
    const unsigned delay = probe->firstDelay();
    m_log.Trace("created probe %s... delay %u ms", probe->description().c_str(), delay);
    // Arming and registering happen in the same task on the sequence. The probe has to be in
    // m_probes by its first expiry, since OnExpired() may unregister it.
    probe->arm(delay);
    register_probe(std::move(probe));
}

void STUNFilterRx::register_probe(std::unique_ptr<STUN_Probe> probe) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_probes.push_back(std::move(probe));
}

// Fills the gap with the last entry, so order is not kept: removing A from [A, B, C] leaves [C,
// B]. Loops that index m_probes must look at the same slot again.
void STUNFilterRx::unregister_probe(STUN_Probe* probe) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (auto& entry : m_probes) {
        if (entry.get() == probe) {
            // Holding the probe in a local delays its destructor until the vector is consistent
            // again.
            std::unique_ptr<STUN_Probe> gone = std::move(entry);
            entry = std::move(m_probes.back());
            m_probes.pop_back();
            return;  // `gone` destroys the probe
        }
    }
    m_log.Error("cannot unregister probe with tid %s", probe->tidText().c_str());
}

// Builds and sends one binding request, returning the transmit result or an Error value as int.
// The caller sets attempt beforehand and arms the timer afterwards.
int STUNFilterRx::send_probe(IceConnectivityProbeHandler& handler, STUN_Probe* probe,
                             const std::uint8_t* tid) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const zor::fwt::IceCandidatePair& pair = *handler.pair;
    zor::fwt::IceCandidateHandlers& owner = *handler.owner;
    const zor::fwt::STUN_Compatibility compatibility = this->compatibility();
    STUN_Message message(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST, compatibility, tid);
    // Packet tracing covers attempt 1, which includes provisional repeats because their count
    // stays at 1.
    if (probe->attempt == 1) {
        message.logCategory = &m_packetLog;
        message.traceMethodMask = ~0u;
    }
    const zor::fwt::UsernamePassword local = owner.GetConnCheckCredentials();
    message.userName(pair.remoteCredentials.username + ":" + local.username);
    const bool controlling = owner.IsControlling();
    // Remembered for gotReply(), which needs the role of this very request if a role conflict
    // comes back.
    probe->sentControlling = controlling;
    if (controlling) {
        message.iceControlling(owner.GetTieBreaker());
    } else {
        message.iceControlled(owner.GetTieBreaker());
    }
    std::uint32_t preference = 0;
    switch (pair.local.transportType) {
        case zor::net::ITT_UDP:
            preference = 0x10000000;
            break;
        case zor::net::ITT_TCP_ACTIVE:
            preference = 0x01000000;
            break;
        default:
            break;
    }
    if (pair.local.carrierTransport == zor::net::ITT_UDP) {
        preference += 0x08000000;
    }
    if (pair.local.address.is_v4()) {
        preference |= 0x04800000;
    } else if (pair.local.address.is_v6()) {
        preference |= 0x04600000;
    } else {
        preference |= 0x04000000;
    }
    // The candidate's top byte is replaced and its low 24 bits are kept, then merged with the
    // preference bits. For UDP over a UDP carrier on IPv4 the preference is 0x1C800000, so a
    // priority of 0x7E001EFF is sent as 0x1C801EFF.
    message.icePriority((pair.local.priority & 0x00FFFFFF) | preference);
    if (pair.nominated) {
        message.mark(zor::fwt::STUN_ATTR_USE_CANDIDATE);
        noteNomination();
    }
    if (compatibility == zor::fwt::STUN_COMPAT_LEGACY_ICE) {
        message.msCandidateId(pair.local.foundation);
        message.msImplVersion(zor::fwt::MS_ICE2_SHA256);
    }
    // Keyed with the remote password, since the peer verifies the request with its own
    // credentials.
    message.messageIntegrity(pair.remoteCredentials.password);
    message.mark(zor::fwt::STUN_ATTR_FINGERPRINT);
    std::vector<std::uint8_t> buffer(message.size());
    const std::size_t written = message.compose(buffer.data(), buffer.size());
    if (written == 0) {
        return static_cast<int>(Error::ResourceFailure);
    }
    // Attempts 1, 11, 21 and so on are logged at Debug, the rest at Trace, to keep long checks
    // from flooding the log.
    const Priority level = probe->attempt % 10 == 1 ? Priority::Debug : Priority::Trace;
    if (m_log.IsEnabledFor(level)) {
        m_log.Log(level, "sending STUN probe%s %s, attempt=%u", pair.nominated ? "+" : "",
                  probe->description().c_str(), unsigned{probe->attempt});
    }
    if (m_tx == nullptr) {
        return static_cast<int>(Error::NotConnected);
    }
    return static_cast<int>(m_tx->OnData(
        buffer.data(), written,
        zor::net::ConnectionDesc{pair.local.transportType, pair.local.baseAddress,
                                 pair.remote.address, true, pair.local.baseAddress, 0}));
}

// Releases deferred probes that match a TCP connection and sends their first request over it. An
// empty user matches any remote username.
void STUNFilterRx::undeferProbes(const zor::net::ConnectionDesc& connection,
                                 const std::string& user) {
    if (connection.transport == zor::net::ITT_UDP) {
        return;
    }
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const zor::fwt::IceInetAddress local(connection.local, false);
    for (std::size_t i = 0; i < m_probes.size(); ++i) {
        STUN_Probe* probe = m_probes[i].get();
        if (!probe->deferred || probe->handler() == nullptr) {
            continue;
        }
        zor::fwt::IceCandidatePair& pair = *probe->handler()->pair;
        // The remote side is compared by IP alone, because the peer may connect from a port other
        // than the one in its candidate.
        if (!(pair.local.baseAddress == local) ||
            !zor::fwt::IsSameIpAddress(pair.remote.address, connection.remote) ||
            (!user.empty() && pair.remoteCredentials.username != user)) {
            continue;
        }
        if (pair.remote.type == zor::fwt::ICE_HOST_CANDIDATE ||
            pair.remote.type == zor::fwt::ICE_SRFLX_CANDIDATE) {
            // Takes the port the peer really uses, so that send_probe() addresses this connection.
            // Other remote candidate types keep their port.
            pair.remote.address.port(connection.remote.port());
            pair.remote.address.SetFlag(false);
        }
        probe->stop();
        m_log.Trace("Un-defer probe for %s %s/%s-->%s/%s",
                    zor::net::ToString(pair.local.transportType),
                    pair.local.address.to_string().c_str(), zor::fwt::to_string(pair.local.type),
                    pair.remote.address.to_string().c_str(), zor::fwt::to_string(pair.remote.type));
        // Must be cleared before the timer is armed, or the next expiry would treat the probe as
        // still deferred. Raising attempt to 1 also lets gotReply() accept the answer.
        probe->deferred = false;
        ++probe->attempt;
        if (send_probe(*probe->handler(), probe, probe->tid()) ==
            static_cast<int>(Error::TcpNotEstablished)) {
            probe->finish(zor::fwt::ICE_NO_CONNECTION);
            // finish() moved the last probe into this slot, so the index steps back to visit it.
            // At 0 the unsigned index wraps and the loop's increment brings it back to 0.
            --i;
            continue;
        }
        probe->arm(kUndeferredWaitMs);
    }
}

}  // namespace zor::medialib
