/*
 * Sends and receives media through TURN allocations where they exist and directly otherwise.
 * allocateChannel has a factory create at most one UDP and one TCP allocation, whose results are
 * merged into one answer for the caller. Incoming datagrams go to the published UDP allocation or,
 * without one, are compared with an expected source that address updates set and latching can
 * move. Outgoing data whose local address is a relayed one goes through its allocation on the
 * dispatcher. Creation and teardown work on private slots, while other threads use copies guarded
 * by m_mutex.
 */
#include "zor/medialib/transport/TurnFilter.h"

#include "zor/base/SettingsIO.h"
#include "zor/fwt/FWT_Addresses.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/MSBandwidthConfiguration.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/transport/MediaFlowController.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/medialib/turn/IETF_Allocation.h"
#include "zor/medialib/turn/MS_Allocation.h"
#include "zor/medialib/turn/TCP.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/ZBuffer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zor::medialib {

namespace {

// Gives the wildcard of the same family with port 0; whatever is not IPv6 gets the IPv4 one.
zor::net::inet_address AnyOf(const zor::net::inet_address& address) {
    return address.is_v6() ? zor::net::inet_address::v6_any(0) : zor::net::inet_address::v4_any(0);
}

// A version-2 RTP packet with at least a fixed header, or an RTCP packet
// (second byte 192..223, RFC 5761); on the RTCP component RTCP only.
bool IsLatchableMedia(const void* data, std::size_t length, zor::fwt::IceComponentType component) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr || length < 8 || (bytes[0] & 0xC0) != 0x80) {
        return false;
    }
    // With a second byte of 200, an RTCP sender report, 8 bytes are enough on either component.
    // With a second byte of 0 the packet counts as RTP and needs 12 bytes and the RTP component.
    const bool rtcp = bytes[1] >= 192 && bytes[1] <= 223;
    return rtcp || (component == zor::fwt::ICE_RTP && length >= 12);
}

bool IsMsRelayList(const zor::fwt::MediaRelayInfoList& relays) {
    // A single MS Edge entry sends the whole list to the MS factory; an empty list counts as IETF.
    return std::any_of(relays.begin(), relays.end(), [](const zor::fwt::MediaRelayInfo& r) {
        return r.type == zor::fwt::MEDIA_RELAY_MS_EDGE;
    });
}

// These two functions are the default factories, and the setters below can replace them. A factory
// returns its allocation through the slot, which allocateChannel checks for null before use.
void CreateIetf(std::shared_ptr<turn::Allocation>& slot, turn::AllocationOwner* owner,
                const TURNFilterRx::AllocationRequest& request) {
    turn::IETF_Allocation::Create(slot, request.relays, request.transports, *request.dispatcher,
                                  owner, request.streamType, request.callback);
}

void CreateMs(std::shared_ptr<turn::Allocation>& slot, turn::AllocationOwner* owner,
              const TURNFilterRx::AllocationRequest& request) {
    turn::MS_Allocation::Create(slot, request.relays, request.transports, *request.dispatcher,
                                owner, request.bandwidth, request.streamType,
                                request.bandwidthConfiguration, request.callback);
}

}  // namespace

// --- TURNFilterRx ---

TURNFilterRx::TURNFilterRx(const std::string& filterName, TURNFilterTx* transmitter,
                           zor::fwt::IceComponentType component, TURNFilterRx* partner)
    : m_name(filterName),
      m_in(this),
      m_out(this),
      m_tx(transmitter),
      m_partner(partner),
      m_component(component),
      m_log(zor::log::Category::concat("medialib.turn", filterName)),
      m_packetLog(zor::log::Category::GetInstance("medialib.turn.pkt")),
      m_expectedSource(zor::net::inet_address::v4_any(0)),
      m_ietfFactory(CreateIetf),
      m_msFactory(CreateMs) {
    name = filterName;
    AddPin(IN_PIN_NAME, &m_in);
    AddPin(OUT_PIN_NAME, &m_out);
}

TURNFilterRx::~TURNFilterRx() {
    cleanup();
}

void TURNFilterRx::SetDispatcher(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher) {
    std::lock_guard lock(m_mutex);
    m_dispatcher = std::move(dispatcher);
}

std::shared_ptr<zor::net::IOChannelDispatcher> TURNFilterRx::dispatcher() const {
    std::lock_guard lock(m_mutex);
    return m_dispatcher;
}

void TURNFilterRx::setIetfAllocationFactory(AllocationFactory factory) {
    std::lock_guard lock(m_mutex);
    m_ietfFactory = std::move(factory);
}

void TURNFilterRx::setMsAllocationFactory(AllocationFactory factory) {
    std::lock_guard lock(m_mutex);
    m_msFactory = std::move(factory);
}

void TURNFilterRx::setRelayFailureCallback(std::function<void(bool, const char*)> callback) {
    std::lock_guard lock(m_mutex);
    m_relayFailure = std::move(callback);
}

std::shared_ptr<turn::Allocation> TURNFilterRx::udpAllocation() const {
    // The caller gets a counted reference, so the allocation stays alive during use even if
    // endAllocations() drops the published copy meanwhile.
    std::lock_guard lock(m_mutex);
    return m_udp;
}

std::shared_ptr<turn::Allocation> TURNFilterRx::tcpAllocation() const {
    std::lock_guard lock(m_mutex);
    return m_tcp;
}

// Shows the finished slots to other threads. The slots are worked on without the lock, so code on
// other threads must use these copies.
void TURNFilterRx::publish() {
    std::lock_guard lock(m_mutex);
    m_udp = m_udpSlot;
    m_tcp = m_tcpSlot;
    m_published.store(m_udp || m_tcp, std::memory_order_release);
}

void TURNFilterRx::endAllocations() {
    {
        // Readers lose their copies first, so the last reference goes on
        // the allocation's dispatcher.
        std::lock_guard lock(m_mutex);
        m_udp.reset();
        m_tcp.reset();
        m_published.store(false, std::memory_order_release);
    }
    // Done outside m_mutex: an allocation's callbacks, such as notifyOnAllocDone, take that mutex,
    // and waiting for them while holding it could block for good.
    if (m_udpSlot) {
        m_udpSlot->terminate_blocking(m_udpSlot);
    }
    if (m_tcpSlot) {
        m_tcpSlot->terminate_blocking(m_tcpSlot);
    }
    m_udpSlot.reset();
    m_tcpSlot.reset();
}

void TURNFilterRx::cleanup() {
    endAllocations();
}

void TURNFilterRx::reportEmpty(zor::fwt::STUN_TURN_AllocDone* done) {
    if (done != nullptr) {
        done->onAllocDone(m_component, zor::fwt::FWT_Addresses{}, zor::fwt::FWT_Addresses{});
    }
}

// Replaces the previous allocations and starts new ones. The answer to done comes from
// notifyOnAllocDone, except where nothing can be started: without a relay list, dispatcher,
// factory, usable transport or enough memory, an empty result is reported before returning.
void TURNFilterRx::allocateChannel(
    zor::fwt::STUN_TURN_AllocDone* done, InitialCallback initial, std::uint32_t bandwidth,
    zor::fwt::MsStreamType streamType,
    std::shared_ptr<zor::fwt::MSBandwidthConfiguration> bandwidthConfiguration,
    std::uint8_t transports, const RelayListPtr& relays, const zor::base::SettingsIO* settings,
    const std::shared_ptr<TCPMediaFlowController>& flowController) {
    // Checked first, so a null list leaves existing allocations and their callbacks untouched.
    if (!relays) {
        reportEmpty(done);
        return;
    }
    const bool ms = IsMsRelayList(*relays);
    // The old allocations must be finished before the counters below are reset, or a late
    // completion would be counted against the new request.
    endAllocations();
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    AllocationFactory factory;
    {
        std::lock_guard lock(m_mutex);
        m_pending = 0;
        m_done = done;
        m_initial = std::move(initial);
        m_pendingInitialSources = 0;
        // Dispatcher and factory are copied out because the factory runs without the lock: a new
        // allocation may call back into methods that take it.
        dispatcher = m_dispatcher;
        factory = ms ? m_msFactory : m_ietfFactory;
    }
    if (!dispatcher || !factory) {
        {
            std::lock_guard lock(m_mutex);
            m_done = nullptr;
        }
        reportEmpty(done);
        return;
    }
    AllocationRequest request;
    request.relays = relays;
    request.dispatcher = dispatcher.get();
    request.bandwidth = bandwidth;
    request.streamType = streamType;
    request.bandwidthConfiguration = std::move(bandwidthConfiguration);
    // Captures a plain pointer to the filter; the destructor ends the allocations through
    // cleanup() before the filter goes away.
    request.callback = [this](const RelayListPtr& list, std::uint8_t source) {
        notify_initial_callback(list, source);
    };
    std::int32_t created = 0;
    try {
        if ((transports & turn::Allocation::TRANSPORT_UDP) != 0) {
            request.transports = turn::Allocation::TRANSPORT_UDP;
            {
                std::lock_guard lock(m_mutex);
                // Registered before the factory runs. An allocation may report while it is still
                // being created, and notify_initial_callback ignores sources whose bit is not set.
                m_pendingInitialSources |= request.transports;
                ++m_pending;
            }
            factory(m_udpSlot, this, request);
            if (m_udpSlot && settings != nullptr) {
                m_udpSlot->loadKnowledge(*settings);
            }
            ++created;
        }
        const std::uint8_t tcpBits =
            static_cast<std::uint8_t>(transports & ~turn::Allocation::TRANSPORT_UDP);
        // RTCP gets no MS-TURN TCP allocation.
        if (tcpBits != 0 && (!ms || m_component == zor::fwt::ICE_RTP)) {
            if (flowController) {
                // Read from the request because the parameter was moved into it above. The
                // configured maxTx takes precedence over the plain bandwidth, and the limit is
                // passed on times 1000, so 512 becomes 512000.
                const std::uint32_t kbps = request.bandwidthConfiguration
                                               ? request.bandwidthConfiguration->amount.maxTx
                                               : bandwidth;
                flowController->maxTxBitrate(1000u * kbps);
            }
            // The widened set is also what the initial callback waits for: empty answers have to
            // cover all of these bits before it fires.
            request.transports =
                ms ? static_cast<std::uint8_t>(tcpBits | turn::Allocation::TRANSPORT_PSEUDO_TLS)
                   : tcpBits;
            {
                std::lock_guard lock(m_mutex);
                m_pendingInitialSources |= request.transports;
                ++m_pending;
            }
            factory(m_tcpSlot, this, request);
            if (m_tcpSlot) {
                if (settings != nullptr) {
                    m_tcpSlot->loadKnowledge(*settings);
                }
                m_tcpSlot->setFlowControl(flowController);
            }
            ++created;
        }
    } catch (const std::bad_alloc&) {
        m_udpSlot.reset();
        m_tcpSlot.reset();
        {
            std::lock_guard lock(m_mutex);
            m_udp.reset();
            m_tcp.reset();
            m_published.store(false, std::memory_order_release);
            // Cleared before the report below, so that an allocation finishing late finds no
            // receiver and the caller is not answered twice.
            m_done = nullptr;
            m_pending = 0;
        }
        reportEmpty(done);
        return;
    }
    // Published only after settings and flow control are applied, so media threads do not meet a
    // half-configured allocation.
    publish();
    // Happens, for instance, when only TCP transports are requested for the RTCP component with MS
    // relays: the condition above skips TCP and no allocation is left to report.
    if (created == 0) {
        {
            std::lock_guard lock(m_mutex);
            m_done = nullptr;
        }
        reportEmpty(done);
    }
}

// Passes on the first non-empty relay list, or an empty one once all the sources have answered
// without relays. If UDP and TCP are pending and UDP reports an empty list, nothing is called yet;
// a list from TCP then fires the callback. Reports after that fail the first test, since no bit is
// left.
void TURNFilterRx::notify_initial_callback(const RelayListPtr& relays, std::uint8_t source) {
    InitialCallback callback;
    {
        std::lock_guard lock(m_mutex);
        if ((m_pendingInitialSources & source) == 0) {
            return;
        }
        if (relays && !relays->empty()) {
            m_pendingInitialSources = 0;
        } else {
            m_pendingInitialSources = static_cast<std::uint8_t>(m_pendingInitialSources & ~source);
        }
        if (!m_initial || m_pendingInitialSources != 0) {
            return;
        }
        callback = m_initial;
    }
    // Called on a copy without the lock, so the callback may use the filter again.
    callback(relays);
}

void TURNFilterRx::notifyOnAllocDone() {
    std::shared_ptr<turn::Allocation> udp;
    std::shared_ptr<turn::Allocation> tcp;
    zor::fwt::STUN_TURN_AllocDone* done;
    {
        std::lock_guard lock(m_mutex);
        // Each allocation reports its end here, and only the last one goes on, because the results
        // of both are needed for the choice below.
        if (--m_pending > 0) {
            return;
        }
        udp = m_udp;
        tcp = m_tcp;
        done = m_done;
        // Taken out of the member so that one request is answered once.
        m_done = nullptr;
    }
    const zor::fwt::FWT_Addresses none;
    const zor::fwt::FWT_Addresses udpFirst = udp ? udp->firstResult() : none;
    const zor::fwt::FWT_Addresses udpSecond = udp ? udp->secondResult() : none;
    const zor::fwt::FWT_Addresses tcpFirst = tcp ? tcp->firstResult() : none;
    const zor::fwt::FWT_Addresses tcpSecond = tcp ? tcp->secondResult() : none;
    if (udp && !udpFirst.filled() && !udpSecond.filled()) {
        // An allocation without a relayed address in either result serves no purpose any more. The
        // non-blocking call is used because an allocation itself calls this method, and waiting
        // for it here could block on itself.
        udp->terminate();
    }
    if (tcp && !tcpFirst.filled() && !tcpSecond.filled()) {
        tcp->terminate();
    }
    // UDP is preferred for each result separately, so the first may come from UDP and the second
    // from TCP.
    const zor::fwt::FWT_Addresses& first = udpFirst.filled() ? udpFirst : tcpFirst;
    const zor::fwt::FWT_Addresses& second = udpSecond.filled() ? udpSecond : tcpSecond;
    if (done != nullptr) {
        done->onAllocDone(m_component, first, second);
    }
}

void TURNFilterRx::onRelayFailure(turn::Allocation& allocation, const char* reason) {
    // Only logs and forwards the failure; the published allocations stay as they are.
    m_log.Warn("TURN relay failed (%s): %s", allocation.isTCP() ? "TCP" : "UDP", reason);
    std::function<void(bool, const char*)> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_relayFailure;
    }
    if (callback) {
        callback(allocation.isTCP(), reason);
    }
}

void TURNFilterRx::apply_ice_remote_addresses(const std::set<zor::net::inet_address>& peers) {
    for (const auto& allocation : {udpAllocation(), tcpAllocation()}) {
        // An allocation that is not operative yet is skipped and the set is not stored in the
        // filter, so its peers have to come from a later call.
        if (allocation && allocation->IsOperative()) {
            allocation->setPermissions(peers);
        }
    }
}

void TURNFilterRx::setAddresses(const zor::net::ConnectionDesc& desc, bool relay) {
    // Only addresses given this way over UDP may latch to another source; the candidate-pair
    // overload passes false.
    applyAddresses(desc, relay, desc.transport == zor::net::ITT_UDP);
}

// Sets the source expected by OnData, restarts the mismatch bookkeeping, and then either points
// the operative allocations at the new destination or terminates them.
void TURNFilterRx::applyAddresses(const zor::net::ConnectionDesc& desc, bool relay,
                                  bool latchable) {
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        m_log.Trace("setAddresses request, local %s %s remote %s %srelay)",
                    zor::net::ToString(desc.transport), desc.local.to_string().c_str(),
                    desc.remote.to_string().c_str(), relay ? "" : "not ");
    }
    {
        std::lock_guard lock(m_mutex);
        // For TCP the expected source returns to a wildcard like the constructor's, so no
        // particular UDP sender is pinned.
        m_expectedSource = desc.transport == zor::net::ITT_UDP ? desc.remote : AnyOf(desc.remote);
        // An unspecified value here turns latching off in latch() and allows onMismatch() to
        // report a failure.
        m_signalledSource = latchable && !relay ? desc.remote : zor::net::inet_address();
        m_latched = false;
    }
    // The drop count and the report delay start afresh, so a problem with the new addresses is
    // logged and reported again.
    m_discards.store(0, std::memory_order_relaxed);
    m_expectedSeen.store(false, std::memory_order_relaxed);
    m_firstMismatch.store(0, std::memory_order_relaxed);
    m_mismatchReported.store(false, std::memory_order_relaxed);
    const auto udp = udpAllocation();
    if (udp && udp->IsOperative()) {
        // UDP and TCP differ when the local address is specified but not relayed: the UDP
        // allocation is kept without a new destination, while the TCP one below is terminated.
        if (!desc.local.is_address_specified()) {
            udp->terminate();
        } else if (udp->isRelayedAddress(desc.local)) {
            udp->setDestination(desc.remote, relay);
        }
    }
    const auto tcp = tcpAllocation();
    if (tcp && tcp->IsOperative()) {
        if (desc.local.is_address_specified() && tcp->isRelayedAddress(desc.local)) {
            tcp->setDestination(desc.remote, relay);
        } else {
            tcp->terminate();
        }
    }
}

void TURNFilterRx::setAddresses(const zor::fwt::IceCandidatePair& pair) {
    bool relay = false;
    if (pair.hasMSBandwidthManagementPolicy()) {
        relay = pair.remote.bandwidthPolicy->relay;
        const zor::fwt::IcePairBandwidthLimits limits = pair.getBandwidthPolicy();
        zor::fwt::MsBWMReservationAmount amount{};
        // Minimum and maximum are set alike, so the pair's limits ask for a fixed amount: a send
        // limit of 300 gives minTx = maxTx = 300.
        amount.minTx = amount.maxTx = limits.send;
        amount.minRx = amount.maxRx = limits.receive;
        const auto allocation =
            pair.local.transportType == zor::net::ITT_UDP ? udpAllocation() : tcpAllocation();
        if (allocation) {
            allocation->setBandwidth(amount);
        }
    }
    // The bandwidth above is applied in every pair state, the addresses only when the pair is
    // completed, so ICE checks in progress do not move the expected source.
    if (pair.state != zor::fwt::ICE_PAIR_COMPLETED) {
        return;
    }
    // The base address serves as the local one because applyAddresses compares it with the relayed
    // address, and a relayed candidate is its own base.
    applyAddresses(zor::net::ConnectionDesc{pair.local.transportType, pair.local.baseAddress,
                                            pair.remote.address, relay, pair.local.baseAddress, 0},
                   relay, false);
}

Error TURNFilterRx::OnData(IReceivedDataPin*, void* data, std::size_t length,
                           const packet_ext_info& info,
                           const zor::net::ConnectionDesc& connection) {
    // One lock for both: this runs for every datagram.
    std::shared_ptr<turn::Allocation> udp;
    zor::net::inet_address expected;
    {
        std::lock_guard lock(m_mutex);
        udp = m_udp;
        expected = m_expectedSource;
    }
    // A published UDP allocation takes every datagram, so the source checks below apply only
    // without one.
    if (udp) {
        return udp->OnData(data, length, info, connection);
    }
    if (expected.is_specified() && !(expected == connection.remote)) {
        // Asked before latch(): datagrams admitted by this hook neither move the expected source
        // nor count as discards.
        if (m_passForeign && m_passForeign()) {
            return m_out.OnData(data, length, info, connection);
        }
        if (latch(data, length, connection.remote)) {
            // Media accepted by latch() counts as expected, which keeps a further source from
            // latching and prevents the failure report.
            m_expectedSeen.store(true, std::memory_order_relaxed);
            return m_out.OnData(data, length, info, connection);
        }
        // The first drop since the addresses were set is worth a warning:
        // without TURN a peer sending from elsewhere gets no media through.
        const std::uint32_t discards = countDiscard();
        // Ten drops are logged after each address change, the first as a warning; later ones are
        // only counted, so a steady foreign stream does not fill the log.
        if (discards <= 10) {
            m_log.Log(discards == 1 ? zor::log::Priority::Warn : zor::log::Priority::Debug,
                      "TURN filter discarded message from %s -> %s (%u bytes) -- source "
                      "address mismatch",
                      connection.remote.to_string().c_str(), connection.local.to_string().c_str(),
                      static_cast<unsigned>(length));
        }
        onMismatch();
        return Error::Success;
    }
    // Read before writing, so that a running stream does not store to a shared atomic for every
    // datagram.
    if (expected.is_specified() && !m_expectedSeen.load(std::memory_order_relaxed)) {
        m_expectedSeen.store(true, std::memory_order_relaxed);
    }
    return m_out.OnData(data, length, info, connection);
}

// Decides whether a datagram from an unexpected source is accepted and, where needed, makes that
// source the expected one.
bool TURNFilterRx::latch(const void* data, std::size_t length,
                         const zor::net::inet_address& source) {
    zor::net::inet_address signalled;
    {
        std::lock_guard lock(m_mutex);
        if (!m_signalledSource.is_specified()) {
            return false;
        }
        signalled = m_signalledSource;
        // The hook runs under m_mutex, so it must not call methods of this filter that take the
        // lock. If it agrees, the datagram passes and the expected source stays unchanged.
        if (m_authenticatedBehind && m_authenticatedBehind()) {
            return true;
        }
        // Suppose A is signalled and media first comes from B: B becomes the expected source and
        // m_latched is set. When A speaks later, it becomes expected again. m_latched stays set,
        // so neither B nor a third source C can latch until the addresses are set anew.
        if (m_latched && source == m_signalledSource) {
            // The signalled source is trusted whenever it speaks.
            m_expectedSource = m_signalledSource;
        } else if (!m_latched && !m_expectedSeen.load(std::memory_order_relaxed) &&
                   IsLatchableMedia(data, length, m_component)) {
            m_expectedSource = source;
            m_latched = true;
        } else {
            return false;
        }
    }
    m_log.Info("media from %s instead of the signalled %s: %s", source.to_string().c_str(),
               signalled.to_string().c_str(),
               source == signalled ? "back to the signalled source" : "latched");
    return true;
}

void TURNFilterRx::onMismatch() {
    {
        std::lock_guard lock(m_mutex);
        if (m_signalledSource.is_specified()) {
            // Signalled addresses latch the peer's media instead.
            return;
        }
    }
    // Reports at most once per address change, only for RTP and only while nothing from the
    // expected source has been seen.
    if (m_component != zor::fwt::ICE_RTP ||
        m_expectedSeen.load(std::memory_order_relaxed) ||
        m_mismatchReported.load(std::memory_order_relaxed)) {
        return;
    }
    const std::int64_t now = zor::net::SteadyNow().time_since_epoch().count();
    std::int64_t first = 0;
    // Zero stands for no mismatch so far. The first call stores its time and leaves; in later
    // calls the failed exchange loads the stored time into first for the subtraction below.
    if (m_firstMismatch.compare_exchange_strong(first, now, std::memory_order_relaxed)) {
        return;
    }
    // No timer is involved: a report needs another mismatch after the delay has passed. The
    // exchange is reached only then, and lets just one of several concurrent threads continue.
    if (now - first < std::chrono::nanoseconds(kMismatchReportDelay).count() ||
        m_mismatchReported.exchange(true, std::memory_order_relaxed)) {
        return;
    }
    m_log.Error("media arrives only from other addresses than the selected one; reporting a "
                "media network failure");
    if (ErrorListener* listener = m_errors.load(std::memory_order_acquire)) {
        listener->OnMediaLibError(Error::NetworkFailure);
    }
}

// This and the following calls give allocations a way out through the paired transmit filter.
// Without one, the sending calls return NotConnected and the connection calls do nothing.
Error TURNFilterRx::send(void* data, std::size_t length, const zor::net::ConnectionDesc& desc) {
    return m_tx != nullptr ? m_tx->send(data, length, desc) : Error::NotConnected;
}

Error TURNFilterRx::sendUdp(void* data, std::size_t length, const zor::net::inet_address& to,
                            bool control) {
    return m_tx != nullptr ? m_tx->sendUdp(data, length, to, control) : Error::NotConnected;
}

Error TURNFilterRx::sendTcp(const void* data, std::size_t length) {
    return m_tx != nullptr ? m_tx->sendTcp(data, length) : Error::NotConnected;
}

void TURNFilterRx::closeTcp() {
    if (m_tx != nullptr) {
        m_tx->closeTcp();
    }
}

turn::TCP* TURNFilterRx::activeTcp() const {
    return m_tx != nullptr ? m_tx->activeTcp() : nullptr;
}

void TURNFilterRx::setActiveTcp(std::unique_ptr<turn::TCP> connection) {
    if (m_tx != nullptr) {
        m_tx->setActiveTcp(std::move(connection));
    }
}

Error TURNFilterRx::deliver(void* data, std::size_t length, const packet_ext_info& info,
                            const zor::net::ConnectionDesc& desc) {
    return m_out.OnData(data, length, info, desc);
}

Error TURNFilterRx::deliverToPartner(void* data, std::size_t length, const packet_ext_info& info,
                                     const zor::net::ConnectionDesc& desc) {
    // Goes straight to the partner's output pin, past the source check in the partner's OnData.
    // Without a partner the data leaves through this filter's own output.
    return m_partner != nullptr ? m_partner->m_out.OnData(data, length, info, desc)
                                : deliver(data, length, info, desc);
}

zor::net::inet_address TURNFilterRx::expectedSource() const {
    std::lock_guard lock(m_mutex);
    return m_expectedSource;
}

std::uint32_t TURNFilterRx::countDiscard() {
    // fetch_add returns the old value, so the first drop yields 1, which OnData tests to choose
    // the warning level.
    return m_discards.fetch_add(1, std::memory_order_relaxed) + 1;
}

// --- TURNFilterTx ---

TURNFilterTx::TURNFilterTx(const std::string& filterName, TURNFilterRx* receiver,
                           TURNFilterTx* alternate)
    : m_name(filterName),
      m_in(this),
      m_out(this),
      m_rx(receiver),
      m_alternate(alternate),
      m_log(zor::log::Category::concat("medialib.turn", filterName)) {
    name = filterName;
    AddPin(IN_PIN_NAME, &m_in);
    AddPin(OUT_PIN_NAME, &m_out);
}

TURNFilterTx::~TURNFilterTx() {
    if (m_rx != nullptr) {
        // The allocations send through this object, so they are ended while it is still intact.
        // The receiver must therefore still exist here; its own later cleanup() finds empty slots.
        m_rx->cleanup();
    }
    std::unique_ptr<turn::TCP> connection;
    {
        std::lock_guard lock(m_tcpMutex);
        connection = std::move(m_activeTcp);
    }
}

Error TURNFilterTx::OnData(IDataPin*, void* data, std::size_t length,
                           const zor::net::ConnectionDesc& connection) {
    if (connection.transport != zor::net::ITT_UDP && m_alternate != nullptr) {
        return m_alternate->OnData(nullptr, data, length, connection);
    }
    if (m_rx != nullptr && m_rx->hasAllocations()) {
        for (const auto& allocation : {m_rx->udpAllocation(), m_rx->tcpAllocation()}) {
            // The local address decides the route: only data sent from a relayed address goes
            // through the allocation.
            if (allocation && allocation->isRelayedAddress(connection.local)) {
                // Relayed media runs on the allocation's dispatcher; RTP comes
                // from the media threads, so it is copied over.
                const auto dispatcher = m_rx->dispatcher();
                // On the dispatcher's own thread the data is sent at once and the caller gets the
                // real result. From other threads Success only means that the copy was posted.
                if (dispatcher == nullptr || dispatcher->IsOwnThread()) {
                    return allocation->sendTURNData(data, length, connection);
                }
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                // The weak pointer keeps a waiting packet from prolonging the allocation's life;
                // if the allocation is gone when the task runs, the packet is dropped.
                dispatcher->Post([weak = std::weak_ptr<turn::Allocation>(allocation),
                                  copy = std::vector<std::uint8_t>(bytes, bytes + length),
                                  connection]() mutable {
                    if (const auto relay = weak.lock()) {
                        (void)relay->sendTURNData(copy.data(), copy.size(), connection);
                    }
                });
                return Error::Success;
            }
        }
    }
    return m_out.OnData(data, length, connection);
}

Error TURNFilterTx::send(void* data, std::size_t length, const zor::net::ConnectionDesc& desc) {
    return m_out.OnData(data, length, desc);
}

Error TURNFilterTx::sendUdp(void* data, std::size_t length, const zor::net::inet_address& to,
                            bool control) {
    // The local side stays a wildcard of the destination's family. The control hint set below
    // keeps IsSymmetricRtpRedirectable() from accepting the relay's own requests, which must still
    // reach the TURN server.
    const zor::net::inet_address any = AnyOf(to);
    return m_out.OnData(data, length,
                        zor::net::ConnectionDesc{zor::net::ITT_UDP, any, to, true, any,
                                                 control ? kSendHintTurnControl : std::uint8_t{0}});
}

Error TURNFilterTx::sendTcp(const void* data, std::size_t length) {
    // Held during the write, so closeTcp() and setActiveTcp() cannot take the connection away in
    // the middle. Without a connection the data is dropped and Success returned.
    std::lock_guard lock(m_tcpMutex);
    if (!m_activeTcp) {
        return Error::Success;
    }
    m_activeTcp->Write(zor::net::ZBuffer(std::string(static_cast<const char*>(data), length)));
    return Error::Success;
}

void TURNFilterTx::closeTcp() {
    // Declared outside the locked block so that the connection is destroyed after the mutex is
    // released; its destructor may then run code that needs m_tcpMutex.
    std::unique_ptr<turn::TCP> connection;
    {
        std::lock_guard lock(m_tcpMutex);
        connection = std::move(m_activeTcp);
    }
}

turn::TCP* TURNFilterTx::activeTcp() const {
    std::lock_guard lock(m_tcpMutex);
    // The pointer is borrowed and stays valid only until closeTcp(), setActiveTcp() or the
    // destructor removes the connection.
    return m_activeTcp.get();
}

void TURNFilterTx::setActiveTcp(std::unique_ptr<turn::TCP> connection) {
    // Holds the replaced connection past the lock, for the same reason as in closeTcp(). Passing
    // null just removes the current one.
    std::unique_ptr<turn::TCP> old;
    {
        std::lock_guard lock(m_tcpMutex);
        old = std::move(m_activeTcp);
        m_activeTcp = std::move(connection);
    }
}

}  // namespace zor::medialib
