#pragma once

#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/stun/STUN_Types.h"
#include "zor/log/Category.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/turn/AllocationOwner.h"
#include "zor/net/inet_address.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zor::base {
class SettingsIO;
}  // namespace zor::base

namespace zor::net {
class IOChannelDispatcher;
}  // namespace zor::net

namespace zor::fwt {
class STUN_TURN_AllocDone;
struct FWT_Addresses;
struct IceCandidatePair;
struct MediaRelayInfo;
struct MSBandwidthConfiguration;
using MediaRelayInfoList = std::vector<MediaRelayInfo>;
}  // namespace zor::fwt

namespace zor::medialib {

class ErrorListener;
class TCPMediaFlowController;
class TURNFilterTx;

// `ConnectionDesc::send_hint` of a TURN allocation's own control traffic
// (kSendHintRtcp, 1, marks muxed RTCP).
inline constexpr std::uint8_t kSendHintTurnControl = 2;

// Receive side of a media path's TURN relaying: owns the stream component's
// allocations (at most one over UDP, one over TCP), merges their results for
// the candidate collector, steers them as ICE selects pairs and hands every
// received datagram to the UDP allocation. It is the allocations' owner
// (turn::AllocationOwner), the transmit side reached through its twin.
class TURNFilterRx : public Filter, public IReceivedDataPinOwner, public turn::AllocationOwner {
public:
    using RelayListPtr = std::shared_ptr<const zor::fwt::MediaRelayInfoList>;
    using InitialCallback = std::function<void(const RelayListPtr&)>;
    // What creating an allocation needs (IETF or MS-TURN by the relay list).
    struct AllocationRequest {
        RelayListPtr relays;
        std::uint8_t transports = 0;
        zor::net::IOChannelDispatcher* dispatcher = nullptr;
        std::uint32_t bandwidth = 0;
        zor::fwt::MsStreamType streamType{};
        std::shared_ptr<zor::fwt::MSBandwidthConfiguration> bandwidthConfiguration;
        std::function<void(const RelayListPtr&, std::uint8_t)> callback;
    };
    using AllocationFactory =
        std::function<void(std::shared_ptr<turn::Allocation>& slot, turn::AllocationOwner* owner,
                           const AllocationRequest& request)>;

    TURNFilterRx(const std::string& filterName, TURNFilterTx* transmitter,
                 zor::fwt::IceComponentType component, TURNFilterRx* partner);
    ~TURNFilterRx() override;

    const char* GetFilterName() const override { return m_name.c_str(); }

    // The dispatcher the allocations run on (the graph's for the output pin).
    void SetDispatcher(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher);
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher() const;
    // Replaces the creators (tests).
    void setIetfAllocationFactory(AllocationFactory factory);
    void setMsAllocationFactory(AllocationFactory factory);
    // Told of every relay failure of a working allocation, for fail-over.
    void setRelayFailureCallback(std::function<void(bool tcp, const char* reason)> callback);

    // Ends the current allocations (waiting for them) and starts new ones for
    // `transports` (bit 0 UDP, the other bits TCP); the merged result reaches
    // `done` once.
    void allocateChannel(zor::fwt::STUN_TURN_AllocDone* done, InitialCallback initial,
                         std::uint32_t bandwidth, zor::fwt::MsStreamType streamType,
                         std::shared_ptr<zor::fwt::MSBandwidthConfiguration> bandwidthConfiguration,
                         std::uint8_t transports, const RelayListPtr& relays,
                         const zor::base::SettingsIO* settings,
                         const std::shared_ptr<TCPMediaFlowController>& flowController);
    void notify_initial_callback(const RelayListPtr& relays, std::uint8_t source);
    void apply_ice_remote_addresses(const std::set<zor::net::inet_address>& peers);
    // Signalled addresses (no ICE): over UDP, while nothing has come from the
    // signalled source, the first well-formed RTP (RTCP on the RTCP
    // component) from another source is latched as the expected source
    // (peers behind NAT or multi-homed send from another address than they
    // signal); once only: later sources are dropped, except the signalled
    // one, which takes its place back.
    void setAddresses(const zor::net::ConnectionDesc& desc, bool relay);
    // A selected ICE pair: only its remote address passes, nothing is latched.
    void setAddresses(const zor::fwt::IceCandidatePair& pair);
    void cleanup();

    Error OnData(IReceivedDataPin* pin, void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;

    std::shared_ptr<turn::Allocation> udpAllocation() const;
    // Whether either allocation is published, without the lock.
    bool hasAllocations() const noexcept { return m_published.load(std::memory_order_acquire); }
    std::shared_ptr<turn::Allocation> tcpAllocation() const;

    // turn::AllocationOwner
    zor::log::Category* packetCategory() override { return &m_packetLog; }
    zor::log::Category& filterCategory() override { return m_log; }
    std::string ownerName() const override { return m_name; }
    std::int32_t component() const override { return m_component; }
    Error send(void* data, std::size_t length, const zor::net::ConnectionDesc& desc) override;
    Error sendUdp(void* data, std::size_t length, const zor::net::inet_address& to,
                  bool control) override;
    Error sendTcp(const void* data, std::size_t length) override;
    void closeTcp() override;
    turn::TCP* activeTcp() const override;
    void setActiveTcp(std::unique_ptr<turn::TCP> connection) override;
    Error deliver(void* data, std::size_t length, const packet_ext_info& info,
                  const zor::net::ConnectionDesc& desc) override;
    bool hasPartner() const override { return m_partner != nullptr; }
    Error deliverToPartner(void* data, std::size_t length, const packet_ext_info& info,
                           const zor::net::ConnectionDesc& desc) override;
    zor::net::inet_address expectedSource() const override;
    std::uint32_t countDiscard() override;
    void notifyOnAllocDone() override;

    // The RTP filter of a selected ICE pair tells this listener once per
    // setAddresses, with Error::NetworkFailure, when datagrams have kept
    // coming from another address than the selected one for
    // kMismatchReportDelay and none from that one: the peer's media would
    // otherwise be dropped silently.
    void SubscribeToErrors(ErrorListener* listener) {
        m_errors.store(listener, std::memory_order_release);
    }
    static constexpr std::chrono::seconds kMismatchReportDelay{5};

    // While `when` answers true, datagrams from other sources than the
    // expected one pass on instead of being dropped: the chain behind
    // authenticates them (SRTP) and drops what fails. Set while no datagrams
    // flow; empty = always drop.
    void setForeignSourcesPass(std::function<bool()> when) { m_passForeign = std::move(when); }
    // While `when` answers true the chain behind authenticates every datagram
    // (SRTP and SRTCP required): with signalled addresses, datagrams from any
    // source pass on instead of being latched. Set while no datagrams flow.
    void setAuthenticatedBehind(std::function<bool()> when) {
        m_authenticatedBehind = std::move(when);
    }
    void onRelayFailure(turn::Allocation& allocation, const char* reason) override;

private:
    // Publishes the slots for readers on other threads.
    void publish();
    void endAllocations();
    void applyAddresses(const zor::net::ConnectionDesc& desc, bool relay, bool latchable);
    // Whether a datagram from another source than the expected one becomes
    // the expected source (see setAddresses); latches it when so.
    bool latch(const void* data, std::size_t length, const zor::net::inet_address& source);
    void reportEmpty(zor::fwt::STUN_TURN_AllocDone* done);

    const std::string m_name;
    ReceivedDataPin m_in;
    ReceivedDataOutputPin m_out;
    TURNFilterTx* const m_tx;
    TURNFilterRx* const m_partner;
    const zor::fwt::IceComponentType m_component;
    zor::log::Category m_log;
    zor::log::Category& m_packetLog;

    // The holders the allocations are created into and terminated from;
    // touched only by allocateChannel, cleanup and destruction.
    std::shared_ptr<turn::Allocation> m_udpSlot;
    std::shared_ptr<turn::Allocation> m_tcpSlot;

    mutable std::mutex m_mutex;
    std::shared_ptr<turn::Allocation> m_udp;
    std::shared_ptr<turn::Allocation> m_tcp;
    std::atomic<bool> m_published{false};  // m_udp or m_tcp set; changed under m_mutex
    std::int32_t m_pending = 0;
    zor::fwt::STUN_TURN_AllocDone* m_done = nullptr;
    InitialCallback m_initial;
    std::uint8_t m_pendingInitialSources = 0;
    zor::net::inet_address m_expectedSource;
    // The signalled source of a latchable setAddresses (unspecified when
    // not latchable); m_latched once another source has been latched.
    zor::net::inet_address m_signalledSource;
    bool m_latched = false;
    std::shared_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    AllocationFactory m_ietfFactory;
    AllocationFactory m_msFactory;
    std::function<void(bool, const char*)> m_relayFailure;
    std::atomic<std::uint32_t> m_discards{0};
    void onMismatch();
    std::atomic<ErrorListener*> m_errors{nullptr};
    std::function<bool()> m_passForeign;
    std::function<bool()> m_authenticatedBehind;
    // Since the last setAddresses: a datagram of the expected source passed,
    // the first mismatch (steady ns, 0 = none), the report made.
    std::atomic<bool> m_expectedSeen{false};
    std::atomic<std::int64_t> m_firstMismatch{0};
    std::atomic<bool> m_mismatchReported{false};
};

// Transmit side: sends packets whose local address is a relayed one through
// the allocation holding it, and is the allocations' way out (UDP datagrams
// to the output, TURN frames onto the active TCP connection).
class TURNFilterTx : public Filter, public IDataPinOwner {
public:
    TURNFilterTx(const std::string& filterName, TURNFilterRx* receiver, TURNFilterTx* alternate);
    ~TURNFilterTx() override;

    const char* GetFilterName() const override { return m_name.c_str(); }

    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& connection) override;
    Error send(void* data, std::size_t length, const zor::net::ConnectionDesc& desc);
    Error sendUdp(void* data, std::size_t length, const zor::net::inet_address& to, bool control);
    Error sendTcp(const void* data, std::size_t length);
    void closeTcp();
    turn::TCP* activeTcp() const;
    void setActiveTcp(std::unique_ptr<turn::TCP> connection);

private:
    const std::string m_name;
    DataPin m_in;
    DataOutputPin m_out;
    TURNFilterRx* const m_rx;
    TURNFilterTx* const m_alternate;
    zor::log::Category m_log;
    mutable std::mutex m_tcpMutex;
    std::unique_ptr<turn::TCP> m_activeTcp;
};

}  // namespace zor::medialib
