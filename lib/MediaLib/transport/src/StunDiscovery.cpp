#include "StunProbes.h"

#include "zor/base/Dispatcher.h"
#include "zor/base/Random.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/fwt/stun/STUN_Message.h"

#include <cstring>
#include <utility>

namespace zor::medialib {

using zor::fwt::STUN_Message;

namespace {

zor::net::inet_address AnyOf(const zor::net::inet_address& address) {
    return address.is_v6() ? zor::net::inet_address::v6_any(0) : zor::net::inet_address::v4_any(0);
}

}  // namespace

// --- STUN_AllocProbe ---

const char* STUN_AllocProbe::phase2str(Phase phase) {
    switch (phase) {
        case INITIAL_REQ:
            return "INITIAL_REQ";
        case ALLOCATED:
            return "ALLOCATED";
    }
    return "UNKNOWN";
}

STUN_AllocProbe::STUN_AllocProbe(boost::asio::io_context& loop, STUNFilterRx* filter,
                                 const zor::fwt::MediaRelayInfo* entry, bool tcp)
    : Timer(loop), m_filter(filter), m_entry(entry), m_tcp(tcp), m_sequence(loop) {
    STUN_Message::randomTID(m_tid.data());
}

STUN_AllocProbe::~STUN_AllocProbe() {
    Shutdown();
}

void STUN_AllocProbe::OnExpired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (phase != INITIAL_REQ) {
        return;
    }
    zor::log::Category& log = m_filter->m_log;
    if (m_server.is_specified()) {
        log.Warn("communication with %s(%s) failed", m_entry->hostName.c_str(),
                 m_server.to_string().c_str());
    }
    if (m_index >= m_entry->addresses.size()) {
        log.Warn("%u attempt to communicate with STUN server failed", m_attempts);
        results = zor::fwt::FWT_Addresses{};
        m_filter->m_alloc.onAllocDone(*m_filter);  // may destroy this
        return;
    }
    // Each probe keeps to its slot: UDP to the UDP port, TCP (active) to the
    // TCP port.
    m_server = m_entry->addresses[m_index];
    m_server.port(m_tcp ? m_entry->tcpPort : m_entry->udpPort);
    ++m_attempts;
    ++m_attemptsOnAddress;
    log.Trace("start communication with %s(%s) phase=%s", m_entry->hostName.c_str(),
              m_server.to_string().c_str(), phase2str(phase));
    const zor::net::inet_address local = AnyOf(m_server);
    (void)m_filter->sendAllocProbe(
        this, zor::net::ConnectionDesc{m_tcp ? zor::net::ITT_TCP_ACTIVE : zor::net::ITT_UDP, local,
                                       m_server, true, local, 0});
    unsigned next;
    if (m_attempts % 5 == 0) {
        ++m_index;
        m_attemptsOnAddress = 0;
        next = timeouts_table[0];
    } else {
        next = timeouts_table[static_cast<std::size_t>(m_attemptsOnAddress)];
    }
    expires_from_now(static_cast<unsigned long long>(next));
}

void STUN_AllocProbe::gotReply(STUN_Message& message, const zor::net::ConnectionDesc& connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (phase != INITIAL_REQ) {
        return;
    }
    stop();
    zor::net::inet_address mapped = AnyOf(connection.remote);
    if (message.has(zor::fwt::STUN_ATTR_XOR_MAPPED_ADDRESS)) {
        mapped = message.attr.xorMappedAddress;
    } else if (message.has(zor::fwt::STUN_ATTR_MAPPED_ADDRESS)) {
        mapped = message.attr.mappedAddress;
    }
    results.reflexive = mapped;
    results.base = connection.local;
    results.related = connection.local;
    // A filled record is one with a transport (1 UDP, 3 TCP).
    results.transport = m_tcp ? zor::net::ITT_TCP_ACTIVE : zor::net::ITT_UDP;
    phase = ALLOCATED;
    m_filter->m_alloc.onAllocDone(*m_filter);  // may destroy this
}

// --- alloc_struct ---

void STUNFilterRx::alloc_struct::onAllocDone(STUNFilterRx& filter) {
    if (--pending > 0) {
        return;
    }
    // Keep the probes until the report is out; they go with this frame.
    std::shared_ptr<STUN_AllocProbe> u = std::move(udp);
    std::shared_ptr<STUN_AllocProbe> t = std::move(tcp);
    zor::fwt::STUN_TURN_AllocDone* target = done;
    reset();
    filter.m_discovering.store(false, std::memory_order_release);
    if (target != nullptr) {
        target->onAllocDone(filter.m_component, u ? u->results : zor::fwt::FWT_Addresses{},
                            t ? t->results : zor::fwt::FWT_Addresses{});
    }
}

void STUNFilterRx::alloc_struct::reset() {
    pending = 0;
    done = nullptr;
    udp.reset();
    tcp.reset();
    relays.reset();
}

// --- the filter's discovery operations ---

void STUNFilterRx::allocateChannel(zor::fwt::STUN_TURN_AllocDone* done,
                                   std::shared_ptr<const zor::fwt::MediaRelayInfoList> relays,
                                   unsigned flags) {
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    {
        std::lock_guard lock(m_mutex);
        dispatcher = m_dispatcher;
    }
    if (!dispatcher) {
        if (done != nullptr) {
            done->onAllocDone(m_component, zor::fwt::FWT_Addresses{}, zor::fwt::FWT_Addresses{});
        }
        return;
    }
    dispatcher->Post(m_safety.Guard([this, done, relays = std::move(relays), flags]() mutable {
        startDiscovery(done, std::move(relays), flags);
    }));
}

void STUNFilterRx::startDiscovery(zor::fwt::STUN_TURN_AllocDone* done,
                                  std::shared_ptr<const zor::fwt::MediaRelayInfoList> relays,
                                  unsigned flags) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    {
        std::lock_guard lock(m_mutex);
        dispatcher = m_dispatcher;
    }
    if (m_alloc.pending > 0) {
        // A new request replaces a running one, which then reports nothing.
        m_log.Debug("binding discovery restarted; the earlier one is cancelled");
        m_alloc.reset();
        m_discovering.store(false, std::memory_order_release);
    }
    m_alloc.relays = std::move(relays);
    if (m_alloc.relays && dispatcher) {
        for (const zor::fwt::MediaRelayInfo& entry : *m_alloc.relays) {
            if (entry.type != zor::fwt::MEDIA_RELAY_STUN || entry.addresses.empty() ||
                (entry.udpPort == 0 && entry.tcpPort == 0)) {
                continue;
            }
            if ((flags & 1u) != 0 && entry.udpPort != 0) {
                ++m_alloc.pending;
                m_alloc.done = done;
                m_alloc.udp = std::make_shared<STUN_AllocProbe>(*dispatcher, this, &entry, false);
            }
            if ((flags & 2u) != 0 && entry.tcpPort != 0) {
                ++m_alloc.pending;
                m_alloc.done = done;
                m_alloc.tcp = std::make_shared<STUN_AllocProbe>(*dispatcher, this, &entry, true);
            }
            break;
        }
    }
    if (m_alloc.pending == 0) {
        m_alloc.reset();
        if (done != nullptr) {
            done->onAllocDone(m_component, zor::fwt::FWT_Addresses{}, zor::fwt::FWT_Addresses{});
        }
        return;
    }
    m_discovering.store(true, std::memory_order_release);
    for (const auto& probe : {m_alloc.udp, m_alloc.tcp}) {
        if (probe) {
            probe->expires_from_now(30ull);
        }
    }
}

int STUNFilterRx::sendAllocProbe(STUN_AllocProbe* probe,
                                 const zor::net::ConnectionDesc& connection) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    STUN_Message message(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST, compatibility(),
                         probe->tid());
    message.logCategory = &m_packetLog;
    message.traceMethodMask = ~0u;
    std::vector<std::uint8_t> buffer(message.size());
    const std::size_t written = message.compose(buffer.data(), buffer.size());
    if (written == 0) {
        return static_cast<int>(Error::ResourceFailure);
    }
    m_log.Trace("Sending STUN %s allocation probe to %s, att=%u, tid=%s",
                zor::net::ToString(connection.transport), connection.remote.to_string().c_str(),
                probe->attempts(), message.tid_as_hex_string().c_str());
    if (m_tx == nullptr) {
        return static_cast<int>(Error::NotConnected);
    }
    return static_cast<int>(m_tx->OnData(buffer.data(), written, connection));
}

// --- keep-alives ---

KeepAliveTimer::KeepAliveTimer(boost::asio::io_context& loop, STUNFilterTx* transmitter,
                               zor::base::SafetyFlag::Token sending,
                               zor::net::InetTransportType transport,
                               const zor::net::inet_address& local,
                               const zor::net::inet_address& remote)
    : Timer(loop), m_tx(transmitter), m_sending(std::move(sending)), m_connection{transport, local,
                                                                                  remote,    true,
                                                                                  local,     0} {}

KeepAliveTimer::~KeepAliveTimer() {
    Shutdown();
}

void KeepAliveTimer::OnExpired() {
    // Stopped on this dispatcher: the chain below may be going.
    if (m_sending.IsAlive()) {
        std::size_t length = 0;
        const std::uint8_t* bytes = datagram(length);
        std::vector<std::uint8_t> copy(bytes, bytes + length);
        (void)m_tx->OnData(copy.data(), copy.size(), m_connection);
    }
    if (releaseSlot()) {
        delete this;
    }
}

MSKeepAlive_Probe::~MSKeepAlive_Probe() {
    Shutdown();
}

const std::uint8_t* MSKeepAlive_Probe::datagram(std::size_t& length) const {
    length = kMSKeepAliveDatagram.size();
    return kMSKeepAliveDatagram.data();
}

bool MSKeepAlive_Probe::releaseSlot() {
    MSKeepAlive_Probe* self = this;
    return m_tx->ms_keep_alive.compare_exchange_strong(self, nullptr);
}

H46019KeepAlive_Probe::~H46019KeepAlive_Probe() {
    Shutdown();
}

const std::uint8_t* H46019KeepAlive_Probe::datagram(std::size_t& length) const {
    length = kH46019KeepAliveDatagram.size();
    return kH46019KeepAliveDatagram.data();
}

bool H46019KeepAlive_Probe::releaseSlot() {
    H46019KeepAlive_Probe* self = this;
    return m_tx->h46019_keep_alive.compare_exchange_strong(self, nullptr);
}

namespace {

template <class Probe>
bool Submit(const std::shared_ptr<zor::net::IOChannelDispatcher>& dispatcher, STUNFilterTx* tx,
            std::atomic<Probe*> STUNFilterTx::*slot, zor::net::InetTransportType transport,
            const zor::net::inet_address& local, const zor::net::inet_address& remote) {
    if (!dispatcher || tx == nullptr) {
        return false;
    }
    zor::base::SafetyFlag::Token sending = tx->keepAliveToken();
    if (!sending.IsAlive()) {
        return false;
    }
    auto timer =
        std::make_unique<Probe>(*dispatcher, tx, std::move(sending), transport, local, remote);
    Probe* expected = nullptr;
    if (!(tx->*slot).compare_exchange_strong(expected, timer.get())) {
        return false;
    }
    // 1 to 99 ms: never due at once, so a keep-alive is always pending (and
    // a second one refused) until its clock moves.
    timer.release()->expires_from_now(
        static_cast<unsigned long long>(1 + zor::base::Random::fast_16() % 99));
    return true;
}

}  // namespace

bool STUNFilterRx::submitKeepAlive(const std::shared_ptr<zor::fwt::IceKeepAlive>& keepAlive) {
    if (!keepAlive) {
        return false;
    }
    const zor::fwt::IceCandidatePair& pair = keepAlive->pair;
    return submitKeepAlive(pair.local.transportType, pair.local.baseAddress, pair.remote.address);
}

bool STUNFilterRx::submitKeepAlive(zor::net::InetTransportType transport,
                                   const zor::net::inet_address& local,
                                   const zor::net::inet_address& remote) {
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    {
        std::lock_guard lock(m_mutex);
        dispatcher = m_dispatcher;
    }
    return Submit<MSKeepAlive_Probe>(dispatcher, m_tx, &STUNFilterTx::ms_keep_alive, transport,
                                     local, remote);
}

bool STUNFilterRx::submitH46019KeepAlive(zor::net::InetTransportType transport,
                                         const zor::net::inet_address& local,
                                         const zor::net::inet_address& remote) {
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    {
        std::lock_guard lock(m_mutex);
        dispatcher = m_dispatcher;
    }
    return Submit<H46019KeepAlive_Probe>(dispatcher, m_tx, &STUNFilterTx::h46019_keep_alive,
                                         transport, local, remote);
}

// --- STUNFilterTx ---

STUNFilterTx::STUNFilterTx(const std::string& filterName)
    : m_name(zor::log::Category::concat("medialib.stun", filterName)) {
    name = m_name;
    // Media goes on unchanged; answers and probes enter at the output.
    in_pin.pass_through(&out_pin);
    startKeepAlives();
}

STUNFilterTx::~STUNFilterTx() {
    stopKeepAlives();
}

void STUNFilterTx::startKeepAlives() {
    std::lock_guard lock(m_keepAliveMutex);
    if (!m_keepAlives) {
        m_keepAlives = std::make_unique<zor::base::SafetyFlag>();
    }
}

void STUNFilterTx::stopKeepAlives() {
    {
        std::lock_guard lock(m_keepAliveMutex);
        m_keepAlives.reset();
    }
    // On the timers' dispatcher none runs now; elsewhere deleting waits for
    // one that runs (and no longer sends).
    delete ms_keep_alive.exchange(nullptr);
    delete h46019_keep_alive.exchange(nullptr);
}

zor::base::SafetyFlag::Token STUNFilterTx::keepAliveToken() const {
    std::lock_guard lock(m_keepAliveMutex);
    return m_keepAlives ? m_keepAlives->GetToken() : zor::base::SafetyFlag::Token();
}

}  // namespace zor::medialib
