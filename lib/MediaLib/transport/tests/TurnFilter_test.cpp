/*
 * Drives the relay receive filter and its transmit twin with hand-made datagrams and checks what
 * reaches the allocations, the callbacks and the next pin. The fixture's factory answers a request
 * with a FakeAllocation, and the test plays the relay's part by calling Finish or
 * notify_initial_callback. A transport mask of 1 asks for UDP, 2 for TCP and 3 for both; with 3
 * the UDP allocation comes first, so Created(0) is UDP and Created(1) is TCP. The created list
 * shares ownership of the fakes, so they can be inspected after the filter has dropped them.
 */
#include "zor/medialib/transport/TurnFilter.h"

#include "zor/fwt/FWT_Addresses.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/MSBandwidthConfiguration.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/transport/MediaFlowController.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/medialib/turn/IETF_Allocation.h"
#include "zor/medialib/turn/MS_Allocation.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/IOChannelDispatcher.h"

#include "DispatcherFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using zor::fwt::FWT_Addresses;
using zor::net::ConnectionDesc;
using zor::net::inet_address;

const inet_address kHost({127, 0, 0, 1}, 40000);
const inet_address kRelayedUdp({127, 0, 0, 10}, 50000);
const inet_address kRelayedTcp({127, 0, 0, 11}, 50001);
const inet_address kPeer({127, 0, 0, 20}, 6000);
// Has the same port as kPeer, so a filter that compared ports alone would let it through.
const inet_address kStranger({127, 0, 0, 21}, 6000);

FWT_Addresses Result(const inet_address& relayed, std::uint32_t transport) {
    FWT_Addresses r;
    r.relayed = relayed;
    r.transport = transport;
    return r;
}

// An allocation whose results and relayed address the test sets.
class FakeAllocation : public turn::Allocation {
public:
    FakeAllocation(turn::AllocationOwner* owner, std::uint8_t transports)
        : Allocation(owner), transports(transports) {}

    // Ends the request as an answer or a failure would. The address and result are set before the
    // owner is told, because the filter may collect them inside notifyOnAllocDone. With filled
    // false nothing is stored, but the owner is still notified, since the filter holds its report
    // back until both allocations have answered.
    void Finish(const inet_address& relayed, bool filled) {
        if (filled) {
            setRelayedAddress(relayed);
            setFirstResult(Result(relayed, isTCP() ? 3 : 1));
        }
        owner()->notifyOnAllocDone();
    }

    void loadKnowledge(const zor::base::SettingsIO&) override { ++knowledge; }
    void onCommand(TURN_Command::Code) override {}
    void localBwCommit(bool) override {}
    void setBandwidth(const zor::fwt::MsBWMReservationAmount& amount) override {
        bandwidth.push_back(amount);
    }
    void onSetBandwidth(const zor::fwt::MsBWMReservationAmount&) override {}
    void setPermissions(const std::set<inet_address>& peers) override { permissions = peers; }
    void setDestination(const inet_address& peer, bool relay) override {
        destinations.push_back({peer, relay});
    }
    Error sendTURNData(void*, std::size_t length, const ConnectionDesc&) override {
        sentBytes += length;
        sentOffDispatcher += dispatcher && !dispatcher->IsOwnThread() ? 1 : 0;
        return Error::Success;
    }
    Error OnData(void*, std::size_t, const packet_ext_info&, const ConnectionDesc&) override {
        ++received;
        return Error::Success;
    }
    void onTcpFailed(turn::TCP*) override {}
    void onTcpConnected(turn::TCP*) override {}
    void onTcpHangup(turn::TCP*) override {}
    bool isTCP() const override { return (transports & TRANSPORT_UDP) == 0; }
    bool gotMessage(zor::fwt::STUN_Message&, zor::fwt::STUN_ErrorCode, const inet_address&,
                    const inet_address&) override {
        return true;
    }
    Error userDataOut(void*, std::size_t, const inet_address&) const override {
        return Error::Success;
    }
    bool IsOperative() const override { return !terminated; }
    bool isAllocated() const override { return relayedAddress().is_specified(); }
    void terminate() override { terminated = true; }
    void terminate_blocking(std::shared_ptr<Allocation>& holder) override {
        terminated = true;
        holder.reset();
    }
    void onSocketClosed() override {}

    const std::uint8_t transports;
    int knowledge = 0;
    bool terminated = false;
    std::vector<std::pair<inet_address, bool>> destinations;
    std::set<inet_address> permissions;
    std::vector<zor::fwt::MsBWMReservationAmount> bandwidth;
    std::size_t sentBytes = 0;
    int sentOffDispatcher = 0;
    zor::net::IOChannelDispatcher* dispatcher = nullptr;
    int received = 0;
};

class RecordingDone : public zor::fwt::STUN_TURN_AllocDone {
public:
    void onAllocDone(std::int32_t component, const FWT_Addresses& first,
                     const FWT_Addresses& second) override {
        calls.push_back({component, first, second});
    }
    struct Call {
        std::int32_t component;
        FWT_Addresses first;
        FWT_Addresses second;
    };
    std::vector<Call> calls;
};

// End of both directions: the pin data takes what the transmit filter passes on, the pin received
// what the receive filter passes on. The two OnData overloads differ in their pin type and fill
// sent and got, so a packet that went the wrong way would show up in the other list.
class Sink : public Filter, public IDataPinOwner, public IReceivedDataPinOwner {
public:
    Sink()
        : data(static_cast<IDataPinOwner*>(this)),
          received(static_cast<IReceivedDataPinOwner*>(this)) {}
    const char* GetFilterName() const override { return "Sink"; }
    Error OnData(IDataPin*, void*, std::size_t, const ConnectionDesc& c) override {
        sent.push_back(c);
        return Error::Success;
    }
    Error OnData(IReceivedDataPin*, void*, std::size_t, const packet_ext_info&,
                 const ConnectionDesc& c) override {
        got.push_back(c);
        return Error::Success;
    }
    DataPin data;
    ReceivedDataPin received;
    std::vector<ConnectionDesc> sent;
    std::vector<ConnectionDesc> got;
};

std::shared_ptr<const zor::fwt::MediaRelayInfoList> Relays(std::int32_t type) {
    auto list = std::make_shared<zor::fwt::MediaRelayInfoList>();
    zor::fwt::MediaRelayInfo relay;
    relay.type = type;
    relay.hostName = "relay.test";
    relay.udpPort = 3478;
    relay.tcpPort = 3478;
    relay.addresses = {inet_address({127, 0, 0, 5}, 0)};
    list->push_back(relay);
    return list;
}

class TurnFilterTest : public zor::net::test::DispatcherFixture {
protected:
    // Both factories are the same function, so created lists the fakes in the order they were
    // asked for, whatever the relay type. Assigning slot gives the filter its own reference to the
    // fake.
    TurnFilterTest() {
        auto factory = [this](std::shared_ptr<turn::Allocation>& slot, turn::AllocationOwner* owner,
                              const TURNFilterRx::AllocationRequest& request) {
            auto allocation = std::make_shared<FakeAllocation>(owner, request.transports);
            allocation->dispatcher = request.dispatcher;
            created.push_back(allocation);
            slot = allocation;
        };
        rx.setIetfAllocationFactory(factory);
        rx.setMsAllocationFactory(factory);
        rx.SetDispatcher(dispatcher);
        rx.find_pin(OUT_PIN_NAME)->connect(&sink.received);
        tx.find_pin(OUT_PIN_NAME)->connect(&sink.data);
    }

    void Allocate(std::uint8_t transports, std::int32_t relayType = zor::fwt::MEDIA_RELAY_TURN,
                  TURNFilterRx* filter = nullptr,
                  std::shared_ptr<TCPMediaFlowController> flow = {}) {
        (filter != nullptr ? filter : &rx)
            ->allocateChannel(
                &done, [this](const TURNFilterRx::RelayListPtr& r) { initial.push_back(r); }, 512,
                zor::fwt::MsStreamType{}, nullptr, transports, Relays(relayType), nullptr, flow);
    }

    std::shared_ptr<FakeAllocation> Created(std::size_t i) { return created.at(i); }

    // The deleter does nothing because m_dispatcher remains the owner; a normal deleter would
    // delete the same object twice.
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher{
        m_dispatcher.get(), [](zor::net::IOChannelDispatcher*) {}};
    // The receive filter outlives its transmit twin, as in the graphs.
    TURNFilterRx rx{"rtp", &tx, zor::fwt::ICE_RTP, nullptr};
    TURNFilterTx tx{"rtp", &rx, nullptr};
    Sink sink;
    RecordingDone done;
    std::vector<TURNFilterRx::RelayListPtr> initial;
    std::vector<std::shared_ptr<FakeAllocation>> created;
};

struct MergeCase {
    const char* what;
    bool udpFilled;
    bool tcpFilled;
    std::uint32_t firstTransport;  // 0: empty
    bool udpTerminated;
    bool tcpTerminated;
};

class TurnFilterMerge : public TurnFilterTest, public ::testing::WithParamInterface<MergeCase> {};

// The filter reports after the second answer and puts the UDP result first when there is one. In
// the row "tcp only" Created(0) answers empty and nothing is reported yet; Created(1) then answers
// with transport 3, which moves up to first, and Created(0) ends up terminated.
TEST_P(TurnFilterMerge, ReportsOnceWithUdpFirstAndEndsEmptyAllocations) {
    const MergeCase& c = GetParam();
    Allocate(3);
    ASSERT_EQ(created.size(), 2u);
    Created(0)->Finish(kRelayedUdp, c.udpFilled);
    EXPECT_TRUE(done.calls.empty()) << "waits for both";
    Created(1)->Finish(kRelayedTcp, c.tcpFilled);
    ASSERT_EQ(done.calls.size(), 1u);
    EXPECT_EQ(done.calls[0].component, zor::fwt::ICE_RTP);
    EXPECT_EQ(done.calls[0].first.transport, c.firstTransport) << c.what;
    if (c.firstTransport != 0) {
        EXPECT_EQ(done.calls[0].first.relayed, c.udpFilled ? kRelayedUdp : kRelayedTcp);
    }
    EXPECT_EQ(Created(0)->terminated, c.udpTerminated) << c.what;
    EXPECT_EQ(Created(1)->terminated, c.tcpTerminated) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Results, TurnFilterMerge,
                         ::testing::Values(MergeCase{"both", true, true, 1, false, false},
                                           MergeCase{"tcp only", false, true, 3, true, false},
                                           MergeCase{"udp only", true, false, 1, false, true},
                                           MergeCase{"none", false, false, 0, true, true}));

// Uses a filter of its own without the fake factories, so the real allocation classes are created
// and dynamic_cast can tell which one the relay type chose. The second request replaces the first
// allocation in the same slot.
TEST_F(TurnFilterTest, TheRelayListPicksTheAllocationKind) {
    TURNFilterRx plain{"plain", nullptr, zor::fwt::ICE_RTP, nullptr};
    plain.SetDispatcher(dispatcher);
    EXPECT_FALSE(plain.hasAllocations());
    plain.allocateChannel(&done, {}, 512, zor::fwt::MsStreamType{}, nullptr, 1,
                          Relays(zor::fwt::MEDIA_RELAY_TURN), nullptr, {});
    EXPECT_NE(dynamic_cast<turn::IETF_Allocation*>(plain.udpAllocation().get()), nullptr);
    EXPECT_TRUE(plain.hasAllocations());
    plain.allocateChannel(&done, {}, 512, zor::fwt::MsStreamType{}, nullptr, 1,
                          Relays(zor::fwt::MEDIA_RELAY_MS_EDGE), nullptr, {});
    EXPECT_NE(dynamic_cast<turn::MS_Allocation*>(plain.udpAllocation().get()), nullptr);
    plain.cleanup();
    EXPECT_EQ(plain.udpAllocation(), nullptr);
    EXPECT_FALSE(plain.hasAllocations());
}

// A null list is answered at once with an empty result and touches nothing else, unlike a request
// with a list, which replaces the running allocations.
TEST_F(TurnFilterTest, NullRelayListReportsEmptyAndLeavesAllocationsRunning) {
    Allocate(1);
    ASSERT_EQ(created.size(), 1u);
    rx.allocateChannel(&done, {}, 512, zor::fwt::MsStreamType{}, nullptr, 1, nullptr, nullptr, {});
    ASSERT_EQ(done.calls.size(), 1u);
    EXPECT_FALSE(done.calls[0].first.filled());
    EXPECT_FALSE(Created(0)->terminated);
    EXPECT_EQ(rx.udpAllocation(), Created(0));
}

TEST_F(TurnFilterTest, NewAllocateChannelEndsTheEarlierAllocations) {
    Allocate(3);
    Allocate(1);
    ASSERT_EQ(created.size(), 3u);
    EXPECT_TRUE(Created(0)->terminated);
    EXPECT_TRUE(Created(1)->terminated);
    EXPECT_EQ(rx.udpAllocation(), Created(2));
    EXPECT_EQ(rx.tcpAllocation(), nullptr);
}

// On the RTCP component a TCP request to an MS_EDGE relay creates nothing. Mask 2 therefore leaves
// no allocation to wait for, and the empty report has to come from allocateChannel itself, or it
// would never come. Mask 3 is cut down to UDP and creates one fake.
TEST_F(TurnFilterTest, RtcpGetsNoMsTurnTcpAllocation) {
    TURNFilterTx rtcpTx{"rtcp", nullptr, &tx};
    TURNFilterRx rtcp{"rtcp", &rtcpTx, zor::fwt::ICE_RTCP, nullptr};
    rtcp.setMsAllocationFactory([this](std::shared_ptr<turn::Allocation>& slot,
                                       turn::AllocationOwner* owner,
                                       const TURNFilterRx::AllocationRequest& request) {
        auto allocation = std::make_shared<FakeAllocation>(owner, request.transports);
        created.push_back(allocation);
        slot = allocation;
    });
    rtcp.SetDispatcher(dispatcher);
    Allocate(2, zor::fwt::MEDIA_RELAY_MS_EDGE, &rtcp);
    EXPECT_TRUE(created.empty());
    ASSERT_EQ(done.calls.size(), 1u) << "nothing created: reported at once";
    Allocate(3, zor::fwt::MEDIA_RELAY_MS_EDGE, &rtcp);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->transports, turn::Allocation::TRANSPORT_UDP);
    rtcp.cleanup();
}

// For this relay type the filter adds the pseudo-TLS bit to a TCP request, so mask 2 reaches the
// factory as TCP plus pseudo-TLS. The flow controller handed in is passed on to the allocation and
// given the rate limit, scaled by 1000: 512 becomes 512000.
TEST_F(TurnFilterTest, MsTurnTcpOpensWithPseudoTlsAndFlowControlGetsTheBandwidth) {
    auto flow = std::make_shared<TCPMediaFlowController>();
    Allocate(2, zor::fwt::MEDIA_RELAY_MS_EDGE, nullptr, flow);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->transports,
              turn::Allocation::TRANSPORT_TCP | turn::Allocation::TRANSPORT_PSEUDO_TLS);
    EXPECT_EQ(flow->max_tx_bitrate(), 512000u) << "the bandwidth asked for";
    EXPECT_EQ(created[0]->flowControl(), flow);

    auto configuration = std::make_shared<zor::fwt::MSBandwidthConfiguration>();
    // Competes with the 512 passed below: 2000 * 1000 = 2000000 has to replace the 512000 that the
    // same flow object still carries from the first request.
    configuration->amount.maxTx = 2000;
    rx.allocateChannel(&done, {}, 512, zor::fwt::MsStreamType{}, configuration, 2,
                       Relays(zor::fwt::MEDIA_RELAY_MS_EDGE), nullptr, flow);
    EXPECT_EQ(flow->max_tx_bitrate(), 2000000u) << "the reservation's maxTx wins";
}

// One allocation with a relay list is enough to run the callback, and the other's call is then
// ignored. A null list does not count as an answer until both allocations have given one; the
// callback then runs once with null. The second argument names the allocation, 1 for UDP and 2 for
// TCP. A new request arms the callback again.
TEST_F(TurnFilterTest, InitialCallbackRunsOnceWithTheFirstRelayList) {
    Allocate(3);
    auto list = Relays(zor::fwt::MEDIA_RELAY_TURN);
    rx.notify_initial_callback(list, 1);
    rx.notify_initial_callback(list, 2);
    ASSERT_EQ(initial.size(), 1u);
    EXPECT_EQ(initial[0], list);

    Allocate(3);
    rx.notify_initial_callback(nullptr, 1);
    EXPECT_EQ(initial.size(), 1u) << "the TCP allocation is still out";
    rx.notify_initial_callback(nullptr, 2);
    ASSERT_EQ(initial.size(), 2u);
    EXPECT_EQ(initial[1], nullptr) << "every allocation gave up";
}

// A completed host pair of kHost and kPeer over UDP.
zor::fwt::IceCandidatePair HostPair() {
    zor::fwt::IceCandidatePair pair;
    pair.local.transportType = zor::net::ITT_UDP;
    pair.local.baseAddress = zor::fwt::IceInetAddress(kHost, false);
    pair.remote.address = zor::fwt::IceInetAddress(kPeer, false);
    // setAddresses ignores a pair that has only been validated, so without this state the filter
    // would have no selected source.
    pair.state = zor::fwt::ICE_PAIR_COMPLETED;
    return pair;
}

// Without an allocation the receive filter itself compares the sender with the selected remote
// address. A foreign datagram is dropped yet OnData returns Success, so the empty sink and the log
// are what give the drop away.
TEST_F(TurnFilterTest, WithoutUdpAllocationOnlyTheSelectedPairsSourcePasses) {
    zor::net::test::LogCapture log("medialib.turn", zor::log::Priority::Debug);
    rx.setAddresses(HostPair());
    auto* pin = static_cast<IReceivedDataPin*>(rx.find_pin(IN_PIN_NAME));
    std::uint8_t rtp[12] = {0x80};
    // Eleven drops go one beyond the limit of ten logged lines, so the count below shows that the
    // eleventh is silent.
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(pin->OnData(rtp, sizeof rtp, {},
                              zor::net::make_connection_desc(zor::net::ITT_UDP, kHost, kStranger)),
                  Error::Success);
    }
    EXPECT_TRUE(sink.got.empty());
    std::size_t lines = 0;
    for (const auto& m : log.Messages()) {
        lines += m.find("source address mismatch") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 10u);
    pin->OnData(rtp, sizeof rtp, {},
                zor::net::make_connection_desc(zor::net::ITT_UDP, kHost, kPeer));
    EXPECT_EQ(sink.got.size(), 1u);
}

// Each round makes five drops, one logged as a warning and four at debug level, and the counts run
// on: 1 and 4 after the first round, 2 and 8 after the second. Ten drops in all stay within the
// limit of ten lines, so that limit cannot hide one of them.
TEST_F(TurnFilterTest, TheFirstDropOfMediaFromAnotherSourceIsAWarning) {
    zor::net::test::LogCapture log("medialib.turn", zor::log::Priority::Debug);
    auto* pin = static_cast<IReceivedDataPin*>(rx.find_pin(IN_PIN_NAME));
    std::uint8_t rtp[12] = {0x80};
    const std::string text = "TURN filter discarded message from " + kStranger.to_string() +
                             " -> " + kHost.to_string() +
                             " (12 bytes) -- source address mismatch";
    const auto count = [&](zor::log::Priority p) {
        std::size_t n = 0;
        for (const auto& m : log.Messages(p)) {
            n += m.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    };
    // Each new choice of addresses warns again on its first drop.
    for (std::size_t round = 1; round <= 2; ++round) {
        rx.setAddresses(HostPair());
        for (int i = 0; i < 5; ++i) {
            pin->OnData(rtp, sizeof rtp, {},
                        zor::net::make_connection_desc(zor::net::ITT_UDP, kHost, kStranger));
        }
        EXPECT_EQ(count(zor::log::Priority::Warn), round);
        EXPECT_EQ(count(zor::log::Priority::Debug), 4 * round);
    }
    EXPECT_TRUE(sink.got.empty());
}

struct LatchStep {
    inet_address source;
    bool rtp;  // a version-2 RTP packet; otherwise a STUN-like datagram
    bool passes;
};

struct LatchCase {
    const char* name;
    bool icePair;  // a selected ICE pair instead of signalled addresses
    bool authenticatedBehind;
    std::vector<LatchStep> steps;
};

// Signalled addresses: the peer's RTP from another address than it signalled
// is latched once, before anything came from the signalled one; no later
// source takes it over, except the signalled one. A selected pair latches
// nothing; nor do signalled addresses whose chain behind authenticates
// every datagram.
TEST_F(TurnFilterTest, SignalledAddressesLatchTheFirstMediaSourceOnce) {
    const inet_address other({127, 0, 0, 22}, 7000);
    // In "signalled_takes_it_back" kStranger is latched by its first RTP packet, kPeer then comes
    // through as the signalled source and ends the latch, and kStranger is refused from there on.
    // In "signalled_first" the signalled source has already been heard, so kStranger gets no
    // latch. In "only_media_latches" the STUN-like datagram is dropped without using up the one
    // latch, and the RTP packet after it still gets it.
    const std::vector<LatchCase> cases = {
        {"another_address",
         false,
         false,
         {{kStranger, true, true}, {kStranger, true, true}, {other, true, false}}},
        {"signalled_takes_it_back",
         false,
         false,
         {{kStranger, true, true}, {kPeer, true, true}, {kStranger, true, false}}},
        {"signalled_first", false, false, {{kPeer, true, true}, {kStranger, true, false}}},
        {"only_media_latches", false, false, {{kStranger, false, false}, {kStranger, true, true}}},
        {"ice_pair", true, false, {{kStranger, true, false}, {kPeer, true, true}}},
        {"authenticated_behind",
         false,
         true,
         {{kStranger, true, true}, {other, true, true}, {kPeer, true, true}}},
        {"ice_pair_authenticated_behind", true, true, {{kStranger, true, false}}},
    };
    auto* pin = static_cast<IReceivedDataPin*>(rx.find_pin(IN_PIN_NAME));
    for (const LatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        rx.setAuthenticatedBehind(c.authenticatedBehind ? std::function<bool()>([] { return true; })
                                                        : std::function<bool()>());
        // Either call starts the choice of source over. Without that, the signalled source heard
        // in "signalled_first" would keep the next case from latching kStranger.
        if (c.icePair) {
            rx.setAddresses(HostPair());
        } else {
            rx.setAddresses(zor::net::make_connection_desc(zor::net::ITT_UDP, kHost, kPeer), false);
        }
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            // The two leading bytes make the difference: 0x80 carries RTP version 2 in its top
            // bits, while 0x00 0x01 has those bits clear, as a STUN message does. The remaining
            // bytes are zero in both kinds.
            std::uint8_t datagram[20] = {c.steps[i].rtp ? std::uint8_t{0x80} : std::uint8_t{0},
                                         c.steps[i].rtp ? std::uint8_t{0} : std::uint8_t{1}};
            sink.got.clear();
            EXPECT_EQ(pin->OnData(datagram, sizeof datagram, {},
                                  zor::net::make_connection_desc(zor::net::ITT_UDP, kHost,
                                                                 c.steps[i].source)),
                      Error::Success);
            EXPECT_EQ(sink.got.size(), c.steps[i].passes ? 1u : 0u);
        }
    }
}

// The fake has not been finished, so the mere existence of a UDP allocation is enough: the filter
// skips its own source check and leaves the datagram to the allocation. The fake passes nothing
// on, which is why sink stays empty.
TEST_F(TurnFilterTest, UdpAllocationTakesEveryReceivedDatagram) {
    Allocate(1);
    auto* pin = static_cast<IReceivedDataPin*>(rx.find_pin(IN_PIN_NAME));
    std::uint8_t rtp[12] = {0x80};
    pin->OnData(rtp, sizeof rtp, {},
                zor::net::make_connection_desc(zor::net::ITT_UDP, kHost, kStranger));
    EXPECT_EQ(Created(0)->received, 1);
    EXPECT_TRUE(sink.got.empty());
}

// Follows one pair through the filter. While it is merely validated nothing happens; once
// completed, its local base kRelayedTcp matches the TCP allocation, which gets kPeer as
// destination. When a host pair replaces it the TCP allocation is ended, but the UDP allocation
// keeps running and is given no destination.
TEST_F(TurnFilterTest, SelectedPairSteersTheAllocations) {
    Allocate(3);
    Created(0)->Finish(kRelayedUdp, true);
    Created(1)->Finish(kRelayedTcp, true);
    zor::fwt::IceCandidatePair pair;
    pair.local.transportType = zor::net::ITT_TCP_ACTIVE;
    pair.local.baseAddress = zor::fwt::IceInetAddress(kRelayedTcp, false);
    pair.remote.address = zor::fwt::IceInetAddress(kPeer, false);
    pair.state = zor::fwt::ICE_PAIR_VALIDATED;
    rx.setAddresses(pair);
    EXPECT_TRUE(Created(1)->destinations.empty()) << "only a completed pair counts";
    pair.state = zor::fwt::ICE_PAIR_COMPLETED;
    rx.setAddresses(pair);
    ASSERT_EQ(Created(1)->destinations.size(), 1u);
    EXPECT_EQ(Created(1)->destinations[0].first, kPeer);
    EXPECT_FALSE(Created(1)->terminated);

    pair.local.transportType = zor::net::ITT_UDP;
    pair.local.baseAddress = zor::fwt::IceInetAddress(kHost, false);
    rx.setAddresses(pair);
    EXPECT_TRUE(Created(1)->terminated) << "a host pair ends the TCP allocation";
    EXPECT_FALSE(Created(0)->terminated) << "and leaves the UDP one running";
    EXPECT_TRUE(Created(0)->destinations.empty());
}

// The transmit filter goes by the local address of the packet: kRelayedUdp is what Created(0) was
// given, so the packet goes into that allocation, while one from kHost goes straight on to the
// next pin.
TEST_F(TurnFilterTest, PacketsFromARelayedAddressGoThroughTheirAllocation) {
    Allocate(1);
    Created(0)->Finish(kRelayedUdp, true);
    auto* pin = static_cast<IDataPin*>(tx.find_pin(IN_PIN_NAME));
    std::uint8_t rtp[12] = {0x80};
    m_dispatcher->SyncCall([&] {
        pin->OnData(rtp, sizeof rtp,
                    zor::net::make_connection_desc(zor::net::ITT_UDP, kRelayedUdp, kPeer));
    });
    EXPECT_EQ(Created(0)->sentBytes, sizeof rtp);
    EXPECT_TRUE(sink.sent.empty());
    pin->OnData(rtp, sizeof rtp, zor::net::make_connection_desc(zor::net::ITT_UDP, kHost, kPeer));
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].remote, kPeer);
}

// Media threads send too: the allocation gets a copy on its dispatcher,
// in order.
TEST_F(TurnFilterTest, RelayedPacketsFromAnotherThreadAreSentOnTheDispatcher) {
    Allocate(1);
    Created(0)->Finish(kRelayedUdp, true);
    auto* pin = static_cast<IDataPin*>(tx.find_pin(IN_PIN_NAME));
    {
        zor::net::test::Blocker blocker(*m_dispatcher);
        std::vector<std::uint8_t> rtp(12, 0x80);
        for (std::size_t extra : {0u, 4u}) {
            rtp.resize(12 + extra);
            EXPECT_EQ(
                pin->OnData(rtp.data(), rtp.size(),
                            zor::net::make_connection_desc(zor::net::ITT_UDP, kRelayedUdp, kPeer)),
                Error::Success);
        }
        // The caller may reuse its buffer as soon as OnData has returned, so a queued packet must
        // not refer to it any more.
        rtp.assign(rtp.size(), 0);
    }
    Settle();
    EXPECT_EQ(Created(0)->sentBytes, 28u);
    EXPECT_EQ(Created(0)->sentOffDispatcher, 0);
    EXPECT_TRUE(sink.sent.empty());
}

// The RTCP transmit filter has no receive filter of its own and so no allocation; its third
// argument leads it to the one made for RTP. As the request was for TCP alone, Created(0) is the
// TCP allocation here.
TEST_F(TurnFilterTest, RtcpOnTcpIsSentByTheRtpTransmitFilter) {
    TURNFilterTx rtcpTx{"rtcp", nullptr, &tx};
    Allocate(2);
    Created(0)->Finish(kRelayedTcp, true);
    auto* pin = static_cast<IDataPin*>(rtcpTx.find_pin(IN_PIN_NAME));
    std::uint8_t rtcp[8] = {0x81, 200};
    m_dispatcher->SyncCall([&] {
        pin->OnData(rtcp, sizeof rtcp,
                    zor::net::make_connection_desc(zor::net::ITT_TCP_ACTIVE, kRelayedTcp, kPeer));
    });
    EXPECT_EQ(Created(0)->sentBytes, sizeof rtcp);
}

// sendUdp builds the address description itself: local and base stay the unspecified address with
// port 0, and the destination becomes remote. The last argument marks control traffic, which shows
// in send_hint; without it the hint is 0.
TEST_F(TurnFilterTest, SendUdpMarksControlTraffic) {
    std::uint8_t stun[20] = {0x00, 0x01};
    tx.sendUdp(stun, sizeof stun, kPeer, true);
    tx.sendUdp(stun, sizeof stun, kPeer, false);
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(sink.sent[0].local, inet_address::v4_any(0));
    EXPECT_EQ(sink.sent[0].base, inet_address::v4_any(0));
    EXPECT_EQ(sink.sent[0].remote, kPeer);
    EXPECT_TRUE(sink.sent[0].unthrottled);
    EXPECT_EQ(sink.sent[0].send_hint, kSendHintTurnControl);
    EXPECT_EQ(sink.sent[1].send_hint, 0);
    EXPECT_EQ(tx.sendTcp(stun, sizeof stun), Error::Success) << "no connection: dropped";
}

// Ending the fake directly leaves it in the filter's TCP slot, so the filter has to look at
// IsOperative before it passes permissions on.
TEST_F(TurnFilterTest, PermissionsGoToOperativeAllocations) {
    Allocate(3);
    Created(1)->terminate();
    rx.apply_ice_remote_addresses({kPeer});
    EXPECT_EQ(Created(0)->permissions, std::set<inet_address>{kPeer});
    EXPECT_TRUE(Created(1)->permissions.empty());
}

}  // namespace
}  // namespace zor::medialib
