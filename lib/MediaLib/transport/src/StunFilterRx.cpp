#include "zor/medialib/transport/StunFilter.h"

#include "StunProbes.h"

#include "zor/base/Dispatcher.h"
#include "zor/base/Random.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/priority_queue.h"
#include "zor/endpoint/Stream.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/transport/AuthenticatedSourceListener.h"
#include "zor/net/EngineClock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace zor::medialib {

using zor::fwt::STUN_Message;
using zor::log::Priority;

const std::array<std::uint8_t, 44> kMSKeepAliveDatagram = {
    0x00, 0x01, 0x00, 0x18, 0xe6, 0xaf, 0xa9, 0x7e, 0x7b, 0x39, 0x43, 0x3c, 0x3c, 0x50, 0x2b,
    0xd9, 0x7c, 0xf7, 0xbb, 0x78, 0x00, 0x08, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

const std::array<std::uint8_t, 12> kH46019KeepAliveDatagram = {0x80, 0xFE, 0, 0, 0, 0,
                                                               0,    0,    0, 0, 0, 0};

namespace {

std::int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(zor::base::MonotonicNow()).count();
}

// ICE user fragments are no passwords, but USERNAME is kept out of traces all
// the same: only its length shows.
std::string Masked(const std::string& secret) {
    return "<" + std::to_string(secret.size()) + " bytes>";
}

bool IsNotStun(zor::fwt::STUN_ErrorCode result) {
    return result == zor::fwt::STUN_ERR_TOO_SHORT || result == zor::fwt::STUN_ERR_NOT_STUN ||
           result == zor::fwt::STUN_ERR_FINGERPRINT;
}

bool IsResponse(const STUN_Message& m) {
    return m.msgClass == zor::fwt::STUN_SUCCESS_RESPONSE ||
           m.msgClass == zor::fwt::STUN_ERROR_RESPONSE;
}

std::string TypeName(const STUN_Message& m) {
    return std::string(zor::fwt::stun_method2str(m.method, m.compatibility)) + " " +
           zor::fwt::stun_class2str(m.msgClass);
}

zor::net::ConnectionDesc Outgoing(zor::net::InetTransportType transport,
                                  const zor::net::inet_address& local,
                                  const zor::net::inet_address& remote) {
    return zor::net::ConnectionDesc{transport, local, remote, true, local, 0};
}

}  // namespace

// --- print_keep_alive_info ---

void STUNFilterRx::print_keep_alive_info::reset() {
    print = true;
    first_nomination_us = kUnset;
    print_until_us = std::numeric_limits<std::int64_t>::max();
}

void STUNFilterRx::print_keep_alive_info::on_nomination(std::int64_t now_us) {
    if (first_nomination_us == kUnset) {
        first_nomination_us = now_us;
        print_until_us = now_us + period_after_use_candidate_sec * 1000000;
    }
}

void STUNFilterRx::print_keep_alive_info::on_answered(std::int64_t now_us) {
    if (print) {
        print = print_always || now_us < print_until_us;
    }
}

// --- configuration snapshot ---

struct STUNFilterRx::IceConfig {
    bool enabled = false;
    zor::fwt::STUN_Compatibility compatibility = zor::fwt::STUN_COMPAT_RFC5389;
    std::string localUser;
    std::string localPassword;
    std::shared_ptr<zor::fwt::IceCandidateHandlers> handlers;
    bool print = true;
};

// --- construction ---

STUNFilterRx::STUNFilterRx(const std::string& filterName, STUNFilterTx* transmitter,
                           zor::fwt::IceComponentType component, STUNFilterRx* partner)
    : m_name(filterName),
      m_in(this),
      m_out(this),
      m_tx(transmitter),
      m_partner(partner),
      m_component(component),
      m_log(zor::log::Category::concat("medialib.stun", filterName)),
      m_packetLog(zor::log::Category::GetInstance("medialib.stun.pkt")),
      m_expectedSource(zor::net::inet_address::default_any()) {
    name = filterName;
    AddPin(IN_PIN_NAME, &m_in);
    AddPin(OUT_PIN_NAME, &m_out);
}

STUNFilterRx::~STUNFilterRx() {
    m_safety.SetNotAlive();
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    {
        std::lock_guard lock(m_mutex);
        dispatcher = m_dispatcher;
    }
    // Probes and discovery timers live on the dispatcher: end them there, which
    // also waits for a handler of ours that is running now.
    auto teardown = [this] {
        m_probeQueue.reset();
        m_probes.clear();
        m_alloc.reset();
    };
    if (dispatcher && !dispatcher->IsOwnThread()) {
        dispatcher->SyncCall(teardown);
    } else {
        teardown();
    }
}

void STUNFilterRx::loadKnowledge(const zor::base::SettingsIO& settings) {
    std::lock_guard lock(m_mutex);
    m_print.print_always = settings.ReadBoolean(settingkeys::PRINT_OF_STUN_KEEP_ALIVE, false);
}

void STUNFilterRx::SetDispatcher(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher) {
    std::shared_ptr<zor::base::high_priority_queue> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::move(m_probeQueue);
        m_dispatcher = std::move(dispatcher);
        if (m_dispatcher) {
            m_probeQueue = std::make_shared<zor::base::high_priority_queue>("high_priority_queue",
                                                                            *m_dispatcher);
            m_sequence.Bind(m_dispatcher.get());
        } else {
            m_handlers.reset();
        }
    }
    // Queued probe requests of the old queue are dropped without a report.
    old.reset();
}

void STUNFilterRx::setCompatibility(zor::fwt::STUN_Compatibility compatibility) {
    std::lock_guard lock(m_mutex);
    if (!m_enabled) {
        m_compatibility = compatibility;
    }
}

zor::fwt::STUN_Compatibility STUNFilterRx::compatibility() const {
    std::lock_guard lock(m_mutex);
    return m_compatibility;
}

void STUNFilterRx::enable(std::shared_ptr<zor::fwt::IceCandidateHandlers> handlers) {
    m_log.Debug("enable stun filter");
    std::lock_guard lock(m_mutex);
    if (handlers) {
        const zor::fwt::UsernamePassword credentials = handlers->GetConnCheckCredentials();
        m_localUser = credentials.username;
        m_localPassword = credentials.password;
        m_filteredRemoteCandidates = handlers->GetFilteredRemoteCandidates();
        m_disabledLocalAddresses = handlers->GetFilteredLocalAddresses();
    }
    m_handlers = std::move(handlers);
    m_enabled = true;
    m_enabledFlag.store(true, std::memory_order_release);
    m_print.reset();
}

bool STUNFilterRx::isEnabled() const {
    return m_enabledFlag.load(std::memory_order_acquire);
}

void STUNFilterRx::disable(const std::string& remoteUser) {
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    {
        std::lock_guard lock(m_mutex);
        dispatcher = m_dispatcher;
        if (!dispatcher) {
            m_handlers.reset();
            return;
        }
    }
    dispatcher->SyncCall([this, &remoteUser] { disableOnDispatcher(remoteUser); });
}

void STUNFilterRx::disableOnDispatcher(const std::string& remoteUser) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<zor::base::high_priority_queue> queue;
    {
        std::lock_guard lock(m_mutex);
        queue = m_probeQueue;
    }
    if (queue) {
        queue->process_all_immediately();
    }
    if (!remoteUser.empty()) {
        for (std::size_t i = m_probes.size(); i-- > 0;) {
            STUN_Probe* p = m_probes[i].get();
            if (p->handler() == nullptr ||
                p->handler()->pair->remoteCredentials.username != remoteUser) {
                p->terminate();
            }
        }
        return;
    }
    m_log.Debug("stop probing");
    {
        std::lock_guard lock(m_mutex);
        m_handlers.reset();
    }
    while (!m_probes.empty()) {
        m_probes.back()->terminate();
    }
    m_alloc.reset();
    m_discovering.store(false, std::memory_order_release);
}

void STUNFilterRx::updateICERemoteUsers(const std::unordered_set<std::string>& users) {
    std::lock_guard lock(m_mutex);
    std::unordered_set<std::string> copy(users);
    copy.max_load_factor(users.max_load_factor());
    m_remoteUsers = std::move(copy);
}

bool STUNFilterRx::isICEUserExists(const std::string& user) const {
    std::lock_guard lock(m_mutex);
    return !user.empty() && m_remoteUsers.count(user) != 0;
}

bool STUNFilterRx::isRemoteCandidateFiltered(const std::string& candidateId) const {
    std::lock_guard lock(m_mutex);
    return !candidateId.empty() &&
           std::find(m_filteredRemoteCandidates.begin(), m_filteredRemoteCandidates.end(),
                     candidateId) != m_filteredRemoteCandidates.end();
}

bool STUNFilterRx::isLocalAddressFiltered(const zor::net::inet_address& address) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(
        m_disabledLocalAddresses.begin(), m_disabledLocalAddresses.end(),
        [&](const zor::net::inet_address& a) { return a.ip_address() == address.ip_address(); });
}

void STUNFilterRx::setAuthenticatedSourceListener(AuthenticatedSourceListener* listener) {
    std::lock_guard lock(m_mutex);
    m_sourceListener = listener;
}

void STUNFilterRx::setExpectedSource(const zor::net::inet_address& remote) {
    std::lock_guard lock(m_mutex);
    m_expectedSource = remote;
    m_checkSource.store(remote.is_specified(), std::memory_order_release);
}

std::shared_ptr<zor::fwt::IceCandidateHandlers> STUNFilterRx::handlers() const {
    std::lock_guard lock(m_mutex);
    return m_handlers;
}

bool STUNFilterRx::onDispatcher() const {
    std::lock_guard lock(m_mutex);
    return m_dispatcher && m_dispatcher->IsOwnThread();
}

std::size_t STUNFilterRx::probeCountForTest() const {
    return m_probes.size();
}

bool STUNFilterRx::discoveringForTest() const {
    return m_discovering.load(std::memory_order_acquire);
}

// --- receiving ---

Error STUNFilterRx::OnData(IReceivedDataPin*, void* data, std::size_t length,
                           const packet_ext_info& info,
                           const zor::net::ConnectionDesc& connection) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (length == kMSKeepAliveDatagram.size() &&
        std::memcmp(bytes, kMSKeepAliveDatagram.data(), length) == 0) {
        return Error::Success;
    }
    const bool discovering = m_discovering.load(std::memory_order_acquire);
    const bool enabled = m_enabledFlag.load(std::memory_order_acquire);
    // STUN's first two bits are zero (RFC 7983); media never gets parsed.
    const bool maybeStun = length >= 20 && (bytes[0] & 0xC0) == 0;
    if (maybeStun && (discovering || enabled)) {
        std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
        zor::fwt::STUN_Compatibility compatibility;
        {
            std::lock_guard lock(m_mutex);
            dispatcher = m_dispatcher;
            compatibility = m_compatibility;
        }
        if (!dispatcher || dispatcher->IsOwnThread()) {
            if (processStun(bytes, length, connection, false)) {
                return Error::Success;
            }
        } else {
            // Off the dispatcher: decide without its state whether the filter
            // would consume the datagram, and if so hand a copy over.
            bool consume = false;
            unsigned consumed = 0;
            if (discovering) {
                STUN_Message probe(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST,
                                   compatibility);
                consume = probe.parse(bytes, length, consumed, compatibility) ==
                              zor::fwt::STUN_ERR_SUCCESS &&
                          IsResponse(probe);
            }
            if (!consume && enabled) {
                STUN_Message probe(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST,
                                   compatibility);
                probe.fingerprintRequired = true;
                consume = !IsNotStun(probe.parse(bytes, length, consumed, compatibility));
            }
            if (consume) {
                auto copy = std::make_shared<std::vector<std::uint8_t>>(bytes, bytes + length);
                dispatcher->Post(m_safety.Guard([this, copy, info, connection] {
                    if (!processStun(copy->data(), copy->size(), connection, false)) {
                        (void)m_out.OnData(copy->data(), copy->size(), info, connection);
                    }
                }));
                return Error::Success;
            }
        }
    }
    if (m_checkSource.load(std::memory_order_acquire)) {
        bool expected;
        {
            std::lock_guard lock(m_mutex);
            expected = m_expectedSource == connection.remote;
        }
        if (!expected) {
            if (m_unexpectedDrops.fetch_add(1, std::memory_order_relaxed) == 0) {
                m_log.Warn("dropping media from %s: not the selected pair's remote address",
                           connection.remote.to_string().c_str());
            }
            return Error::Success;
        }
    }
    return m_out.OnData(data, length, info, connection);
}

bool STUNFilterRx::processStun(const std::uint8_t* data, std::size_t length,
                               const zor::net::ConnectionDesc& connection, bool) {
    const zor::fwt::STUN_Compatibility compatibility = this->compatibility();
    unsigned consumed = 0;
    if (m_discovering.load(std::memory_order_acquire)) {
        STUN_Message message(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST, compatibility);
        message.logCategory = &m_packetLog;
        message.traceMethodMask = ~0u;
        if (message.parse(data, length, consumed, compatibility) == zor::fwt::STUN_ERR_SUCCESS) {
            if (m_log.IsEnabledFor(Priority::Trace)) {
                m_log.Trace(
                    "received STUN %s from %s on %s %s, tid=%s", TypeName(message).c_str(),
                    connection.remote.to_string().c_str(), connection.local.to_string().c_str(),
                    zor::net::ToString(connection.transport), message.tid_as_hex_string().c_str());
            }
            if (message.method != zor::fwt::STUN_METHOD_BINDING) {
                m_log.Warn("Non-Binding method is not valid, STUN message discarded");
                return true;
            }
            if (IsResponse(message) && routeDiscoveryReply(message, connection)) {
                return true;
            }
        }
    }
    IceConfig config;
    {
        std::lock_guard lock(m_mutex);
        config.enabled = m_enabled;
        config.print = m_print.print;
    }
    if (!config.enabled) {
        return false;
    }
    STUN_Message message(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST, compatibility);
    message.logCategory = &m_packetLog;
    message.traceMethodMask = ~0u;
    message.fingerprintRequired = true;
    const zor::fwt::STUN_ErrorCode result = message.parse(data, length, consumed, compatibility);
    if (IsNotStun(result)) {
        return false;
    }
    if (result != zor::fwt::STUN_ERR_SUCCESS) {
        if (m_log.IsEnabledFor(Priority::Trace)) {
            m_log.Trace("Discarded bad STUN message from %s on %s %s",
                        connection.remote.to_string().c_str(), connection.local.to_string().c_str(),
                        zor::net::ToString(connection.transport));
        }
        return true;
    }
    const bool useCandidate = message.msgClass == zor::fwt::STUN_REQUEST &&
                              message.has(zor::fwt::STUN_ATTR_USE_CANDIDATE);
    if (config.print && m_log.IsEnabledFor(Priority::Trace)) {
        m_log.Trace("received STUN %s%s from %s on %s %s, tid=%s", TypeName(message).c_str(),
                    useCandidate ? "+" : "", connection.remote.to_string().c_str(),
                    connection.local.to_string().c_str(), zor::net::ToString(connection.transport),
                    message.tid_as_hex_string().c_str());
    }
    if (message.method != zor::fwt::STUN_METHOD_BINDING) {
        m_log.Warn("Non-Binding method is not valid, STUN message discarded");
    } else if (IsResponse(message)) {
        routeReply(message, connection);
    } else if (message.msgClass == zor::fwt::STUN_INDICATION) {
        m_log.Warn("Not a request/reply, STUN message discarded");
    } else {
        answerCheck(message, connection);
    }
    return true;
}

bool STUNFilterRx::routeDiscoveryReply(STUN_Message& message,
                                       const zor::net::ConnectionDesc& connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const auto& probe : {m_alloc.udp, m_alloc.tcp}) {
        if (probe && std::memcmp(probe->tid(), message.tid.data(), 16) == 0) {
            probe->gotReply(message, connection);
            return true;
        }
    }
    return false;
}

STUN_Probe* STUNFilterRx::find_probe_handler(const std::uint8_t* tid) const {
    for (const auto& probe : m_probes) {
        if (std::memcmp(probe->tid(), tid, 16) == 0) {
            return probe.get();
        }
    }
    return nullptr;
}

bool STUNFilterRx::tidInUse(const std::uint8_t* tid) const {
    return find_probe_handler(tid) != nullptr ||
           (m_partner != nullptr && m_partner->find_probe_handler(tid) != nullptr);
}

void STUNFilterRx::routeReply(STUN_Message& message, const zor::net::ConnectionDesc& connection) {
    STUN_Probe* probe = find_probe_handler(message.tid.data());
    if (probe == nullptr && connection.transport != zor::net::ITT_UDP && m_partner != nullptr) {
        probe = m_partner->find_probe_handler(message.tid.data());
    }
    if (probe == nullptr || probe->handler() == nullptr) {
        m_log.Warn("cannot match probe reply with tid %s, discarded",
                   message.tid_as_hex_string().c_str());
        return;
    }
    const zor::fwt::IceCandidatePair& pair = *probe->handler()->pair;
    zor::fwt::STUN_Compatibility detected = message.compatibility;
    if (!message.authenticate(pair.remoteCredentials.password, detected)) {
        m_log.Warn("authenticate failed on STUN reply - discarded");
        return;
    }
    message.integrityCompatibility = detected;
    const std::string user = pair.remoteCredentials.username;
    undeferProbes(connection, user);
    if (m_partner != nullptr) {
        m_partner->undeferProbes(connection, user);
    }
    probe->gotReply(message, connection);
}

void STUNFilterRx::answerCheck(STUN_Message& message, const zor::net::ConnectionDesc& connection) {
    std::string localUser;
    std::string localPassword;
    std::shared_ptr<zor::fwt::IceCandidateHandlers> handlers;
    bool knownUser = false;
    std::string remoteUser;
    bool print;
    AuthenticatedSourceListener* listener;
    {
        std::lock_guard lock(m_mutex);
        localUser = m_localUser;
        localPassword = m_localPassword;
        handlers = m_handlers;
        print = m_print.print;
        listener = m_sourceListener;
    }
    if (!message.has(zor::fwt::STUN_ATTR_USERNAME)) {
        m_log.Warn("Connectivity check rejected: no USERNAME");
        return;
    }
    const std::string& userName = message.attr.userName;
    if (userName.size() <= localUser.size() ||
        userName.compare(0, localUser.size(), localUser) != 0 ||
        userName[localUser.size()] != ':') {
        m_log.Warn("Bad username '%s'; should start as '%s', connectivity check rejected",
                   Masked(userName).c_str(), Masked(localUser).c_str());
        return;
    }
    remoteUser = userName.substr(localUser.size() + 1);
    if (remoteUser.empty()) {
        m_log.Warn("Bad username '%s'; no remote user, connectivity check rejected",
                   Masked(userName).c_str());
        return;
    }
    knownUser = isICEUserExists(remoteUser);
    if (!knownUser) {
        m_log.Warn("Not found remote user '%s', connectivity check rejected",
                   Masked(remoteUser).c_str());
        return;
    }
    if (!message.has(zor::fwt::STUN_ATTR_FINGERPRINT)) {
        m_log.Warn("Connectivity check rejected: no FINGERPRINT");
        return;
    }
    const std::uint32_t implVersion = message.has(zor::fwt::STUN_ATTR_MS_IMPL_VERSION)
                                          ? static_cast<std::uint32_t>(message.attr.msImplVersion)
                                          : 0u;

    auto reject = [&](zor::fwt::STUN_ErrorCode code, bool authenticated) {
        message.msgClass = zor::fwt::STUN_ERROR_RESPONSE;
        message.attributeMask = STUN_Message::bit(zor::fwt::STUN_ATTR_USERNAME);
        message.error(code, std::string());
        // Past the integrity check the peer can tell our answer from a forged
        // one only by its MESSAGE-INTEGRITY (RFC 5389 section 10.1.2).
        if (authenticated) {
            message.messageIntegrity(localPassword);
        }
        sendAnswer(message, connection, implVersion, print);
    };

    if (!message.has(zor::fwt::STUN_ATTR_MESSAGE_INTEGRITY)) {
        reject(zor::fwt::STUN_ERR_UNAUTHORIZED, false);
        return;
    }
    zor::fwt::STUN_Compatibility detected = message.compatibility;
    if (!message.authenticate(localPassword, detected)) {
        m_log.Warn("STUN message integrity check failed");
        reject(zor::fwt::STUN_ERR_INTEGRITY_CHECK_FAILURE, false);
        return;
    }
    message.integrityCompatibility = detected;
    const std::uint32_t priority =
        message.has(zor::fwt::STUN_ATTR_PRIORITY) ? message.attr.icePriority : 0;
    const bool useCandidate = message.has(zor::fwt::STUN_ATTR_USE_CANDIDATE);
    const std::string candidateId = message.has(zor::fwt::STUN_ATTR_MS_CANDIDATE_ID)
                                        ? message.attr.msCandidateId
                                        : std::string();
    if (isRemoteCandidateFiltered(candidateId)) {
        m_log.Warn("Remote candidate is filtered due to bandwidth management policy.");
        reject(zor::fwt::STUN_ERR_DISABLE_CANDIDATE, true);
        return;
    }
    if (isLocalAddressFiltered(connection.local)) {
        m_log.Warn(
            "Incoming probe is filtered as it arrived on an address prohibited due to bandwidth "
            "management policy.");
        reject(zor::fwt::STUN_ERR_DISABLE_CANDIDATE_PAIR, true);
        return;
    }
    // Role conflicts, RFC 5245 section 7.2.1.1: the larger tie-breaker keeps
    // or takes the controlling role.
    if (handlers) {
        const bool controlling = handlers->IsControlling();
        const std::uint64_t ours = handlers->GetTieBreaker();
        const std::uint64_t theirs = message.attr.iceTieBreaker;
        if (controlling && message.has(zor::fwt::STUN_ATTR_ICE_CONTROLLING)) {
            if (ours >= theirs) {
                m_log.Debug("role conflict: both controlling, ours wins; 487");
                reject(zor::fwt::STUN_ERR_ROLE_CONFLICT, true);
                return;
            }
            m_log.Debug("role conflict: both controlling, switching to controlled");
            handlers->SwitchRole(false);
        } else if (!controlling && message.has(zor::fwt::STUN_ATTR_ICE_CONTROLLED)) {
            if (ours >= theirs) {
                m_log.Debug("role conflict: both controlled, switching to controlling");
                handlers->SwitchRole(true);
            } else {
                m_log.Debug("role conflict: both controlled, theirs wins; 487");
                reject(zor::fwt::STUN_ERR_ROLE_CONFLICT, true);
                return;
            }
        }
    }

    message.msgClass = zor::fwt::STUN_SUCCESS_RESPONSE;
    message.attributeMask = STUN_Message::bit(zor::fwt::STUN_ATTR_USERNAME);
    message.xorMappedAddress(connection.remote);
    message.messageIntegrity(localPassword);
    if (useCandidate) {
        noteNomination();
    }
    sendAnswer(message, connection, implVersion, print);
    undeferProbes(connection, remoteUser);
    if (m_partner != nullptr) {
        m_partner->undeferProbes(connection, remoteUser);
    }
    if (listener != nullptr) {
        listener->OnAuthenticatedSource(connection);
    }
    if (!handlers) {
        return;
    }
    if (connection.transport == zor::net::ITT_UDP) {
        notifyOnProbed(zor::net::ITT_UDP, m_component, priority, candidateId, useCandidate,
                       connection, remoteUser, handlers);
    } else {
        notifyOnProbed(zor::net::ITT_TCP_PASSIVE, zor::fwt::ICE_RTP, priority, candidateId,
                       useCandidate, connection, remoteUser, handlers);
        const auto& stream = handlers->GetStream();
        if (!stream || !stream->IsRtcpMuxInUse()) {
            notifyOnProbed(zor::net::ITT_TCP_PASSIVE, zor::fwt::ICE_RTCP, priority, candidateId,
                           useCandidate, connection, remoteUser, handlers);
        }
    }
}

void STUNFilterRx::sendAnswer(STUN_Message& answer, const zor::net::ConnectionDesc& connection,
                              std::uint32_t implVersion, bool print) {
    if (implVersion != 0) {
        answer.msImplVersion(static_cast<zor::fwt::MSVersion>(implVersion));
    }
    answer.mark(zor::fwt::STUN_ATTR_FINGERPRINT);
    std::vector<std::uint8_t> buffer(answer.size());
    const std::size_t written = answer.compose(buffer.data(), buffer.size());
    if (written == 0) {
        return;
    }
    if (print && m_log.IsEnabledFor(Priority::Trace)) {
        m_log.Trace("responding STUN probe from %s on %s, tid=%s",
                    connection.remote.to_string().c_str(), connection.local.to_string().c_str(),
                    answer.tid_as_hex_string().c_str());
    }
    if (m_tx != nullptr) {
        (void)m_tx->OnData(buffer.data(), written,
                           Outgoing(connection.transport, connection.local, connection.remote));
    }
    std::lock_guard lock(m_mutex);
    m_print.on_answered(NowMicroseconds());
}

void STUNFilterRx::notifyOnProbed(zor::net::InetTransportType transport,
                                  zor::fwt::IceComponentType component, std::uint32_t priority,
                                  const std::string& candidateId, bool useCandidate,
                                  const zor::net::ConnectionDesc& connection,
                                  const std::string& remoteUser,
                                  const std::shared_ptr<zor::fwt::IceCandidateHandlers>& handlers) {
    zor::fwt::IceCandidatePair pair;
    pair.local.component = component;
    pair.local.transportType = transport;
    pair.local.address = zor::fwt::IceInetAddress(connection.local, false);
    pair.local.baseAddress = zor::fwt::IceInetAddress(connection.local, false);
    pair.local.relatedAddress = connection.base;
    pair.local.type = zor::fwt::ICE_UNKNOWN_CANDIDATE;
    pair.local.priority = 0;
    pair.remote.component = component;
    pair.remote.transportType = zor::net::InetOppositeTransport(transport);
    pair.remote.address = zor::fwt::IceInetAddress(connection.remote, false);
    pair.remote.type = zor::fwt::ICE_UNKNOWN_CANDIDATE;
    pair.remote.priority = priority;
    pair.remote.foundation = candidateId;
    pair.remoteCredentials.username = remoteUser;
    pair.nominated = useCandidate;
    pair.state = zor::fwt::ICE_PAIR_WAITING;
    pair.priority = 0;
    zor::fwt::IceOnProbedNotification::Post(handlers, pair);
}

void STUNFilterRx::noteNomination() {
    std::lock_guard lock(m_mutex);
    m_print.on_nomination(NowMicroseconds());
}

}  // namespace zor::medialib
