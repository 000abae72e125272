// The RTP graph's NAT-traversal and DTLS work over the UDP graph's filters:
// gathering by relay list, remote candidates, checks between two graphs on
// 127.0.0.1, DTLS between two graphs, and the failures reported later on
// the owner's dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DtlsTestSupport.h"
#include "FilterGraphs/RtpGraphChannelView.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "IceTestDoubles.h"
#include "LogCapture.h"
#include "LoopbackSockets.h"
#include "zor/dtls/DTLSFilter.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/ReceiveWatchdogFilter.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/transport/StunFilter.h"
#include "zor/medialib/transport/TurnFilter.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"

namespace FilterGraphs {
namespace {

using namespace std::chrono_literals;
using test::IceTestStream;
using test::MakeIceOwner;
using test::RecordingIceOwner;
using zor::fwt::MediaRelayInfo;
using zor::fwt::MediaRelayInfoList;
using zor::net::inet_address;

// The owner of a graph as a channel is: the views lock it.
struct GraphOwner {
    // A test can reset this while the owner lives on; GetRTPGraph then gives null to whoever asks
    // through a view.
    std::unique_ptr<UdpRtpGraph> graph;
    RTPGraph* GetRTPGraph() { return graph.get(); }
};

// Reaches the RTCP watchdog the receive chain runs through.
class ProbedUdpRtpGraph : public UdpRtpGraph {
public:
    using UdpRtpGraph::UdpRtpGraph;
    // Makes the protected member reachable, so a test can tell from the watchdog's update time
    // that RTCP has arrived.
    zor::medialib::ReceiveWatchdogFilter& rtcp_watchdog() { return *m_RtcpWatchdog; }
};

// Builds a relay whose usable ports are the two arguments, the address itself having port 0. A
// port of 0 means the relay does not offer that transport, so a relay with neither port yields no
// TURN request.
MediaRelayInfo Relay(zor::fwt::MediaRelayType type, std::uint16_t udp, std::uint16_t tcp) {
    MediaRelayInfo relay;
    relay.type = type;
    relay.udpPort = udp;
    relay.tcpPort = tcp;
    relay.username = "u";
    relay.password = "p";
    relay.addresses = {inet_address::from_string("127.0.0.1:0")};
    return relay;
}

class RTPGraphIceTest : public ::testing::Test {
protected:
    // Graph work and the owner's callbacks run on separate dispatchers, so a result delivered on
    // the wrong one can be noticed. Both are fixture members and therefore outlive the graphs and
    // owners local to a test.
    std::shared_ptr<zor::net::IOChannelDispatcher> m_graphs =
        zor::net::IOChannelDispatcher::Create("graphs", zor::base::Thread::Normal);
    std::unique_ptr<zor::net::IOChannelDispatcher> m_calls =
        zor::net::IOChannelDispatcher::Create("calls", zor::base::Thread::Normal);
};

// What the graph asked of its TURN receivers; every allocation reports an
// empty result on the dispatcher, unless held back for the test to release.
struct TurnAsks {
    struct Ask {
        bool rtcp;
        std::uint8_t transports;
        std::uint32_t bandwidth;
        std::uint16_t streamType;
        zor::medialib::TURNFilterRx::RelayListPtr relays;
        // A plain pointer into the graph's side of the allocation, to be used only while the graph
        // exists.
        zor::medialib::turn::AllocationOwner* owner;
        // The request's own callback, kept so that a test can decide when RTP settles and on which
        // relay list.
        std::function<void(const zor::medialib::TURNFilterRx::RelayListPtr&, std::uint8_t)> chosen;
    };
    // Replaces the allocation factories of both TURN receivers, so no relay is contacted. The
    // factories capture this object, which must therefore still exist whenever the graph asks for
    // an allocation.
    void Install(RTPGraph& graph, bool holdRtp) {
        for (const bool rtcp : {false, true}) {
            auto& rx = rtcp ? graph.turn_rtcp_rx() : graph.turn_rtp_rx();
            rx.setIetfAllocationFactory(
                [this, rtcp, holdRtp](std::shared_ptr<zor::medialib::turn::Allocation>&,
                                      zor::medialib::turn::AllocationOwner* owner,
                                      const zor::medialib::TURNFilterRx::AllocationRequest& r) {
                    // Runs on the graph's dispatcher, which is why tests read the list through
                    // SyncCall.
                    asks.push_back({rtcp, r.transports, r.bandwidth,
                                    static_cast<std::uint16_t>(r.streamType), r.relays, owner,
                                    r.callback});
                    // A held request stops after being recorded: neither the relay choice nor the
                    // completion is reported until the test does so from the saved entry. RTCP
                    // requests are not held.
                    if (!rtcp && holdRtp) {
                        return;
                    }
                    // Posted rather than called, so the receiver hears of the result only after
                    // the factory has returned. Everything needed is copied, as the request is
                    // only a reference.
                    r.dispatcher->Post([owner, callback = r.callback, relays = r.relays,
                                        transports = r.transports] {
                        // Settling comes before completion. It hands back the request's own relays
                        // and transports, which is what lets RTCP make its request when the stream
                        // is not muxed.
                        callback(relays, transports);
                        owner->notifyOnAllocDone();
                    });
                });
        }
    }
    // On the dispatcher.
    std::vector<Ask> asks;
};

// Runs each relay list through a fresh graph and compares the TURN requests made, in order, with
// the table. Every case must also end the query successfully, with or without any request.
TEST_F(RTPGraphIceTest, GatheringUsesStunOrTurnByTheRelayList) {
    struct Case {
        const char* name;
        std::vector<MediaRelayInfo> relays;
        bool muxed;
        // The TURN requests, RTP first: (rtcp, transport flags).
        std::vector<std::pair<bool, int>> turn;
    };
    const auto kStun = zor::fwt::MEDIA_RELAY_STUN;
    const auto kTurn = zor::fwt::MEDIA_RELAY_TURN;
    const auto kEdge = zor::fwt::MEDIA_RELAY_MS_EDGE;
    // A relay with a UDP port is asked with flag 1, and the relay with only a TCP port leads to
    // requests with 1 and then 6. Without rtcp-mux, RTCP repeats the request after RTP, giving
    // {false, 1}, {true, 1}.
    const Case cases[] = {
        {"empty relay list", {}, true, {}},
        {"relays without ports", {Relay(kTurn, 0, 0)}, false, {}},
        {"TURN over UDP, rtcp-mux", {Relay(kTurn, 3478, 0)}, true, {{false, 1}}},
        {"TURN over UDP, RTCP after RTP", {Relay(kTurn, 3478, 0)}, false, {{false, 1}, {true, 1}}},
        {"TURN over TCP beside a STUN server",
         {Relay(kStun, 3478, 0), Relay(kTurn, 0, 443)},
         true,
         {{false, 1}, {false, 6}}},
        {"an edge relay counts as TURN", {Relay(kEdge, 3478, 0)}, true, {}},
        {"an edge relay without rtcp-mux", {Relay(kEdge, 3478, 0)}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UdpRtpGraph graph("udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0);
        // An allocation needs a dispatcher to start; the next test leaves this call out on
        // purpose.
        graph.SetDispatcher(m_graphs);
        TurnAsks asks;
        asks.Install(graph, false);
        auto stream = std::make_shared<IceTestStream>(zor::medialib::MEDIA_STREAM_AUDIO, c.muxed);
        auto owner = MakeIceOwner(*m_calls, stream);
        auto relays = std::make_shared<MediaRelayInfoList>(c.relays);
        graph.ObtainStunTurnCandidates(
            std::make_unique<zor::fwt::IceCandidateQueryHandler>(owner, relays));
        // Waits for the completion even where nothing is gathered: an empty relay list must still
        // end the query, or the owner would wait forever.
        ASSERT_TRUE(owner->WaitFor([&] { return owner->queries == 1; }));
        std::vector<std::pair<bool, int>> turn;
        // The factory fills the list on this dispatcher, so it is read there, after the requests
        // queued earlier.
        m_graphs->SyncCall([&] {
            for (const auto& ask : asks.asks) {
                turn.emplace_back(ask.rtcp, ask.transports);
            }
        });
        // A prefix test on the case name: rfind with position 0 can match only at the start.
        // Renaming these cases therefore changes which check they get.
        if (std::string(c.name).rfind("an edge relay", 0) == 0) {
            // MS-TURN allocations have a factory of their own: none was
            // installed, so the receiver reports at once without asking.
            EXPECT_TRUE(turn.empty());
        } else {
            EXPECT_EQ(turn, c.turn);
        }
        // The owner's results are written on the calls dispatcher, so they are read under its
        // mutex.
        std::lock_guard lock(owner->mutex);
        EXPECT_EQ(owner->queryResult, zor::fwt::ICE_SUCCEEDED);
        EXPECT_TRUE(owner->queryOnOwnDispatcher);
    }
}

// An RTP allocation that cannot start (no dispatcher yet) reports at once
// without settling on a relay: RTCP is never asked, yet the query completes.
TEST_F(RTPGraphIceTest, TurnGatheringThatCannotStartStillCompletesTheQuery) {
    // No dispatcher is set on this graph, which is what keeps the allocation from starting.
    UdpRtpGraph graph("udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0);
    // The stream is not muxed, so a query that insisted on an RTCP result would never finish here.
    auto owner = MakeIceOwner(
        *m_calls, std::make_shared<IceTestStream>(zor::medialib::MEDIA_STREAM_AUDIO, false));
    auto relays = std::make_shared<MediaRelayInfoList>(
        std::vector<MediaRelayInfo>{Relay(zor::fwt::MEDIA_RELAY_TURN, 3478, 0)});
    graph.ObtainStunTurnCandidates(
        std::make_unique<zor::fwt::IceCandidateQueryHandler>(owner, relays));
    ASSERT_TRUE(owner->WaitFor([&] { return owner->queries == 1; }, 5s));
    std::lock_guard lock(owner->mutex);
    EXPECT_EQ(owner->queryResult, zor::fwt::ICE_SUCCEEDED);
    // Success describes the query, not its yield: it can complete without one candidate.
    EXPECT_TRUE(owner->candidates.empty());
}

TEST_F(RTPGraphIceTest, RtcpAllocatesOnTheRelayRtpChoseAndTheQueryWaitsForBoth) {
    UdpRtpGraph graph("udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0);
    graph.SetDispatcher(m_graphs);
    TurnAsks asks;
    // RTP is held back here so that the order between RTP's choice, RTCP's request and the final
    // completion can be checked step by step.
    asks.Install(graph, true);
    auto owner = MakeIceOwner(
        *m_calls, std::make_shared<IceTestStream>(zor::medialib::MEDIA_STREAM_AUDIO, false));
    auto relays = std::make_shared<MediaRelayInfoList>(std::vector<MediaRelayInfo>{
        Relay(zor::fwt::MEDIA_RELAY_TURN, 3478, 0), Relay(zor::fwt::MEDIA_RELAY_TURN, 3479, 0)});
    graph.ObtainStunTurnCandidates(
        std::make_unique<zor::fwt::IceCandidateQueryHandler>(owner, relays));
    // Lets queued work run first, so the single request counted next shows that RTCP is really
    // waiting and not merely late.
    m_graphs->SyncCall([] {});
    ASSERT_EQ(m_graphs->SyncCall([&] { return asks.asks.size(); }), 1u);
    const TurnAsks::Ask rtp = m_graphs->SyncCall([&] { return asks.asks[0]; });
    EXPECT_FALSE(rtp.rtcp);
    EXPECT_EQ(rtp.bandwidth, owner->GetBandwidth());
    // Pointer equality: RTP gets the very list the query was given, with both relays in it.
    EXPECT_EQ(rtp.relays, relays);

    // RTP settles on the second relay; only then does RTCP allocate, there.
    auto chosen = std::make_shared<MediaRelayInfoList>(
        std::vector<MediaRelayInfo>{Relay(zor::fwt::MEDIA_RELAY_TURN, 3479, 0)});
    // Plays the receiver settling, on the dispatcher where the real callback would run. The next
    // empty call gives any follow-up work time to finish.
    m_graphs->SyncCall([&] { rtp.chosen(chosen, 1); });
    m_graphs->SyncCall([] {});
    ASSERT_EQ(m_graphs->SyncCall([&] { return asks.asks.size(); }), 2u);
    const TurnAsks::Ask rtcp = m_graphs->SyncCall([&] { return asks.asks[1]; });
    EXPECT_TRUE(rtcp.rtcp);
    // RTCP is handed the list RTP settled on, not the original pair of relays, so both components
    // end up on one relay.
    EXPECT_EQ(rtcp.relays, chosen);
    // RTCP asks for a fixed 55, independent of the bandwidth RTP took from the owner.
    EXPECT_EQ(rtcp.bandwidth, 55u);
    EXPECT_EQ(rtcp.streamType, 1);
    EXPECT_EQ(rtcp.transports, 1);
    // The order matters: RTCP's completion runs on the graphs dispatcher, and a result it passed
    // on would be waiting on the calls dispatcher. Draining both makes the 0 below meaningful.
    m_graphs->SyncCall([] {});
    m_calls->SyncCall([] {});
    {
        std::lock_guard lock(owner->mutex);
        EXPECT_EQ(owner->queries, 0) << "RTCP reported, RTP not yet";
    }
    // Now RTP completes too, through the saved owner pointer, and the query may report, exactly
    // once.
    m_graphs->SyncCall([&] { rtp.owner->notifyOnAllocDone(); });
    ASSERT_TRUE(owner->WaitFor([&] { return owner->queries == 1; }));
}

// The test sees how candidates are sorted into components through the log, which the graph writes
// once per component.
TEST_F(RTPGraphIceTest, RemoteCandidatesGoToTheirComponentsTurnReceiverLoggedByComponent) {
    zor::net::test::LogCapture log("rtp.graph", zor::log::Priority::Debug);
    UdpRtpGraph graph("icegraph", zor::medialib::MEDIA_STREAM_AUDIO, 0);
    // An empty list must not even log a line with no addresses.
    graph.apply_ice_remote_candidates({});
    EXPECT_TRUE(log.Messages().empty());

    // Takes the component as an int, so a value that is neither RTP nor RTCP can be built as well.
    auto candidate = [](int component, const char* address) {
        auto c = std::make_shared<zor::fwt::IceCandidate>();
        c->component = static_cast<zor::fwt::IceComponentType>(component);
        c->transportType = zor::net::ITT_UDP;
        c->address = zor::fwt::IceInetAddress(inet_address::from_string(address), false);
        return c;
    };
    // Five candidates, out of order: component 3 belongs nowhere and is dropped with an error
    // while the others are still applied, and 9002 appears twice for RTP.
    graph.apply_ice_remote_candidates(
        {candidate(1, "127.0.0.1:9002"), candidate(2, "127.0.0.1:9003"),
         candidate(3, "127.0.0.1:9004"), candidate(1, "127.0.0.1:9000"),
         candidate(1, "127.0.0.1:9002")});
    // Formats the expected addresses with the library's own to_string, so the test does not depend
    // on its notation.
    const auto text = [](const char* a) { return inet_address::from_string(a).to_string(); };
    EXPECT_EQ(log.Messages(zor::log::Priority::Error),
              std::vector<std::string>{"bad ICE pair component ID, ignore"});
    // RTP's three entries, 9002, 9000 and 9002, come out as 9000, 9002: sorted and without the
    // duplicate. RTCP has only 9003.
    EXPECT_EQ(log.Messages(zor::log::Priority::Debug),
              (std::vector<std::string>{
                  "Apply ICE remote addresses for UDP RTP: " + text("127.0.0.1:9000") + ", " +
                      text("127.0.0.1:9002"),
                  "Apply ICE remote addresses for UDP RTCP: " + text("127.0.0.1:9003")}));
}

TEST_F(RTPGraphIceTest, LegacyModeChangesOnlyBeforeChecksAreEnabled) {
    UdpRtpGraph graph("udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0);
    graph.SetDispatcher(m_graphs);
    // Before checks start, the mode can be set, and it reaches the STUN filters of both
    // components.
    graph.EnableIceLegacyMode(true);
    EXPECT_EQ(graph.stun_rtp_rx().compatibility(), zor::fwt::STUN_COMPAT_LEGACY_ICE);
    EXPECT_EQ(graph.stun_rtcp_rx().compatibility(), zor::fwt::STUN_COMPAT_LEGACY_ICE);
    auto owner = MakeIceOwner(*m_calls, std::make_shared<IceTestStream>());
    graph.EnableIceConnChecks(owner);
    EXPECT_TRUE(graph.stun_rtp_rx().isEnabled());
    EXPECT_TRUE(graph.stun_rtcp_rx().isEnabled());
    // Ignored now that checks are enabled: both filters keep the legacy setting, so the mode
    // cannot change under running checks.
    graph.EnableIceLegacyMode(false);
    EXPECT_EQ(graph.stun_rtp_rx().compatibility(), zor::fwt::STUN_COMPAT_LEGACY_ICE);
    EXPECT_EQ(graph.stun_rtcp_rx().compatibility(), zor::fwt::STUN_COMPAT_LEGACY_ICE);
    // Ends the checks while the owner and the graph are both still there.
    graph.StopIceProbes("");
}

// An unknown component is an error the caller learns of later, through the normal result path.
// Reporting it inside the call would re-enter an owner that is still in the middle of starting the
// check.
TEST_F(RTPGraphIceTest, AProbeOrHandshakeOfAnotherComponentFailsLaterOnItsOwnersDispatcher) {
    auto holder = std::make_shared<GraphOwner>();
    holder->graph =
        std::make_unique<UdpRtpGraph>("udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0);
    holder->graph->SetDispatcher(m_graphs);
    // The view gives access to the graph without keeping its holder alive, as the end of this test
    // shows.
    auto view = RtpGraphChannelView::Of(holder);
    EXPECT_EQ(view->GetIceRtpGraph(), holder->graph.get());

    auto owner = MakeIceOwner(*m_calls, std::make_shared<IceTestStream>(), view);
    auto pair = std::make_shared<zor::fwt::IceCandidatePair>();
    // The value 3 is neither RTP nor RTCP, so the graph has no filter to send this check through.
    pair->local.component = static_cast<zor::fwt::IceComponentType>(3);
    m_calls->SyncCall([&] {
        // An ASSERT inside a lambda leaves only the lambda, not the test; the code after the
        // SyncCall still runs.
        ASSERT_TRUE(owner->SetConnCheckCredentials("ours", "password-of-ours-22"));
        owner->ConnectivityProbe(pair);
        std::lock_guard lock(owner->mutex);
        // This task occupies the owner's dispatcher, so a result delivered there properly cannot
        // have arrived yet. An outcome at this point could only come from a direct call.
        EXPECT_TRUE(owner->outcomes.empty()) << "reported on the caller's stack";
    });
    ASSERT_TRUE(owner->WaitFor([&] { return owner->outcomes.size() == 1; }));
    {
        std::lock_guard lock(owner->mutex);
        EXPECT_EQ(owner->outcomes[0].result, zor::fwt::ICE_BAD_CANDIDATE_TYPE);
        EXPECT_EQ(owner->outcomes[0].pair, pair);
        EXPECT_TRUE(owner->outcomes[0].onOwnDispatcher);
    }

    zor::dtls::test::StreamSetup setup;
    auto stream = zor::dtls::test::MakeStream(setup);
    // Declared outside the lambda because the handlers are built on the calls dispatcher but
    // needed by several later steps.
    std::shared_ptr<zor::dtls::test::RecordingHandlers> handlers;
    m_calls->SyncCall([&] {
        handlers = std::make_shared<zor::dtls::test::RecordingHandlers>(view, stream, true);
        ASSERT_TRUE(handlers->SetOurCredentials(zor::dtls::test::MakeCredentials()));
        // Setting our credentials is what switches the DTLS filters on, for both components at
        // once.
        EXPECT_TRUE(holder->graph->dtls_rtp_rx().enabled());
        EXPECT_TRUE(holder->graph->dtls_rtcp_rx().enabled());
        handlers->DoHandshaking(std::make_shared<zor::dtls::DtlsPacketIOState>(
            static_cast<zor::dtls::DtlsComponentType>(3), zor::net::ConnectionDesc{}));
        EXPECT_TRUE(handlers->failures.empty()) << "reported on the caller's stack";
    });
    // Waits for the failure that the handshake call queued; the next task can then count on it.
    m_calls->SyncCall([] {});
    m_calls->SyncCall([&] {
        ASSERT_EQ(handlers->failures.size(), 1u);
        EXPECT_EQ(handlers->failures[0].second, zor::dtls::DTLS_BAD_HANDSHAKING_TYPE);
        // Ending the handshake undoes the enabling, which the check on the RTP filter after this
        // call confirms.
        handlers->TerminateHandshaking();
    });
    EXPECT_FALSE(holder->graph->dtls_rtp_rx().enabled());

    // A view whose channel is gone gives no graph.
    holder.reset();
    // The view outlives the channel and answers null, so whoever uses a view has to test the
    // result before using it.
    EXPECT_EQ(view->GetIceRtpGraph(), nullptr);
    EXPECT_EQ(view->GetRTPGraph(), nullptr);
    // Lets the graphs dispatcher finish what the destroyed graph may have queued before the test's
    // locals go.
    m_graphs->SyncCall([] {});
}

// Describes a socket's own address as a UDP candidate for RTP. The base address equals the
// address, since a host candidate has no mapping in between.
zor::fwt::IceCandidate Host(const inet_address& address) {
    zor::fwt::IceCandidate c;
    c.component = zor::fwt::ICE_RTP;
    c.transportType = zor::net::ITT_UDP;
    c.type = zor::fwt::ICE_HOST_CANDIDATE;
    c.address = zor::fwt::IceInetAddress(address, false);
    c.baseAddress = c.address;
    c.foundation = "1";
    c.priority = 2130706431;
    c.carrierTransport = zor::net::ITT_UDP;
    return c;
}

// One side of a call's stream: sockets on 127.0.0.1, a graph, its view and
// ICE handlers on the call's dispatcher.
struct IceSide {
    test::LoopbackRtpPair sockets;
    std::shared_ptr<GraphOwner> holder = std::make_shared<GraphOwner>();
    std::shared_ptr<RtpGraphChannelView> view;
    std::shared_ptr<RecordingIceOwner> ice;
    // The same object the holder owns, kept under its probed type to reach the watchdog. It
    // dangles once the holder's graph is reset, so teardown uses it before that.
    ProbedUdpRtpGraph* graph = nullptr;
};

// Follows one nominated check from a to b, applies the pair on both graphs and then sends RTCP
// over it, using real sockets.
TEST_F(RTPGraphIceTest, ChecksBetweenTwoGraphsOnLoopbackNominateAPairThatCarriesRtcp) {
    IceSide a;
    IceSide b;
    for (IceSide* side : {&a, &b}) {
        side->sockets = test::BindLoopbackRtpPair(m_graphs, side == &a ? "a" : "b", true);
        auto graph =
            std::make_unique<ProbedUdpRtpGraph>("udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0);
        // Taken before the move below empties the local unique_ptr.
        side->graph = graph.get();
        side->holder->graph = std::move(graph);
        // A null RTCP channel goes with rtcp-mux: both components share the RTP socket.
        ASSERT_EQ(side->graph->ConnectChannels(side->sockets.rtp, nullptr, m_graphs),
                  Error::Success);
        side->view = RtpGraphChannelView::Of(side->holder);
        side->ice = MakeIceOwner(*m_calls, std::make_shared<IceTestStream>(), side->view,
                                 side == &a, side == &a ? 7 : 3);
    }
    m_calls->SyncCall([&] {
        ASSERT_TRUE(a.ice->SetConnCheckCredentials("aufrag", "apassword-long-enough"));
        ASSERT_TRUE(b.ice->SetConnCheckCredentials("bufrag", "bpassword-long-enough"));
        // Each side registers the name the other will use. An incoming check is matched against
        // this list, and a name that was not added is unknown.
        EXPECT_TRUE(a.ice->updateICERemoteUsers({"bufrag"}));
        EXPECT_TRUE(b.ice->updateICERemoteUsers({"aufrag"}));
        EXPECT_TRUE(b.ice->is_remote_user_exists("aufrag"));
        EXPECT_FALSE(b.ice->is_remote_user_exists("someone"));
    });

    // From a's point of view: local is a, remote is b, and the credentials are b's, because an ICE
    // check is authenticated with the receiving side's password.
    auto pair = std::make_shared<zor::fwt::IceCandidatePair>(
        Host(a.sockets.RtpAddress()), Host(b.sockets.RtpAddress()),
        zor::fwt::UsernamePassword{"bufrag", "bpassword-long-enough"}, true);
    // Set before the probe so that the check itself carries the nomination; b reads it from the
    // check further down.
    pair->nominated = true;
    m_calls->SyncCall([&] { a.ice->ConnectivityProbe(pair); });
    ASSERT_TRUE(a.ice->WaitFor([&] { return !a.ice->outcomes.empty(); }));
    // The two sides learn of the check separately: a gets an outcome, b an incoming probe. Waiting
    // for a alone would not guarantee that b has recorded its part.
    ASSERT_TRUE(b.ice->WaitFor([&] { return !b.ice->probed.empty(); }));
    {
        std::lock_guard lock(a.ice->mutex);
        EXPECT_EQ(a.ice->outcomes[0].result, zor::fwt::ICE_SUCCEEDED);
        // No address translation happens on loopback, so the address b reports back is a's own.
        // The cast compares just the address part.
        EXPECT_EQ(static_cast<const inet_address&>(a.ice->outcomes[0].mapped),
                  a.sockets.RtpAddress());
    }
    zor::fwt::IceCandidatePair seen;
    {
        std::lock_guard lock(b.ice->mutex);
        // Copied under the lock, so the rest of the test can use it without holding b's mutex.
        seen = b.ice->probed.back();
    }
    EXPECT_TRUE(seen.nominated);
    EXPECT_EQ(static_cast<const inet_address&>(seen.remote.address), a.sockets.RtpAddress());

    // Both apply the nominated pair (the answerer's as it saw the check).
    zor::fwt::IceCandidatePair answered = seen;
    // Keeps the remote address and nomination that b took from the check, and fills in its own
    // socket as the local end.
    answered.local = Host(b.sockets.RtpAddress());
    // Both graphs are changed on the dispatcher they run on, in one task, so both are switched
    // over when the call returns.
    m_graphs->SyncCall([&] {
        a.graph->SetTransportAddresses(*pair);
        b.graph->SetTransportAddresses(answered);
    });
    // Each output must point at the other side's RTP socket, which shows that the pair was applied
    // the right way round.
    EXPECT_EQ(a.graph->rtp_output().get_destination().remote, b.sockets.RtpAddress());
    EXPECT_EQ(b.graph->rtp_output().get_destination().remote, a.sockets.RtpAddress());

    // RTCP rides the pair (rtcp-mux) and is taken as the peer's.
    const auto before = b.graph->rtcp_watchdog().get_time_of_last_update();
    std::vector<std::uint8_t> report = {0x80, 201, 0, 1, 0, 0, 0x12, 0x34};
    // Sent on the graph's dispatcher through a's RTCP path; success here means only that it was
    // handed to the socket.
    EXPECT_EQ(m_graphs->SyncCall([&] {
        return a.graph->rtcp_transceiver().sendRTCPData(report.data(), report.size());
    }),
              Error::Success);
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The datagram crosses a real socket, so the test polls the watchdog's time for up to ten
    // seconds instead of assuming when it arrives. The value saved before sending is what makes a
    // change visible.
    while (b.graph->rtcp_watchdog().get_time_of_last_update() == before &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_NE(b.graph->rtcp_watchdog().get_time_of_last_update(), before);
    // The watchdog shows only that something came in; zero rejections show that the transceiver
    // also accepted a as the sender.
    EXPECT_EQ(m_graphs->SyncCall([&] { return b.graph->rtcp_transceiver().rejected_datagrams(); }),
              0u);

    for (IceSide* side : {&a, &b}) {
        // Checks stop and sockets are disconnected while the graph still exists; only then is it
        // destroyed.
        side->graph->StopIceProbes("");
        side->graph->DisconnectChannels();
        side->holder->graph.reset();
    }
    // Lets remaining callbacks to the owners run while both sides still exist.
    m_calls->SyncCall([] {});
}

// DTLS between two graphs without rtcp-mux: each component shakes hands on
// its own ports, the RTCP one through the RTCP-side filter.
TEST_F(RTPGraphIceTest, DtlsBetweenTwoGraphsKeysEachComponentOnItsOwnPath) {
    // One end of the handshake with everything it owns. Each side makes its own credentials, so a
    // mix-up between ours and the peer's would not go unnoticed.
    struct DtlsSide {
        test::LoopbackRtpPair sockets;
        std::shared_ptr<GraphOwner> holder = std::make_shared<GraphOwner>();
        std::shared_ptr<RtpGraphChannelView> view;
        std::shared_ptr<endpoint::Stream> stream;
        std::shared_ptr<zor::sip::TLSProfile> credentials = zor::dtls::test::MakeCredentials();
        std::shared_ptr<zor::dtls::test::RecordingHandlers> handlers;
    };
    DtlsSide client;
    DtlsSide server;
    for (DtlsSide* side : {&client, &server}) {
        // Without rtcp-mux each side binds two sockets, and the connect call below gets both.
        side->sockets = test::BindLoopbackRtpPair(m_graphs, side == &client ? "c" : "s", false);
        side->holder->graph =
            std::make_unique<UdpRtpGraph>("udp.video", zor::medialib::MEDIA_STREAM_VIDEO, 0);
        ASSERT_EQ(
            side->holder->graph->ConnectChannels(side->sockets.rtp, side->sockets.rtcp, m_graphs),
            Error::Success);
        side->view = RtpGraphChannelView::Of(side->holder);
    }
    // A second loop, because each side needs the other's addresses and credentials: both sides
    // must have been bound by the first.
    for (DtlsSide* side : {&client, &server}) {
        DtlsSide& peer = side == &client ? server : client;
        m_graphs->SyncCall([&] {
            EXPECT_TRUE(side->holder->graph->SetTransportAddresses(
                side->sockets.RtpAddress(), side->sockets.RtcpAddress(), peer.sockets.RtpAddress(),
                peer.sockets.RtcpAddress()));
        });
        zor::dtls::test::StreamSetup setup;
        setup.kind = zor::medialib::MEDIA_STREAM_VIDEO;
        setup.mux = false;
        setup.localRtp = side->sockets.RtpAddress();
        setup.localRtcp = side->sockets.RtcpAddress();
        setup.remoteRtp = peer.sockets.RtpAddress();
        setup.remoteRtcp = peer.sockets.RtcpAddress();
        setup.local = side->credentials;
        // What the other side may know of the peer's credentials, as opposed to the full set the
        // peer keeps for itself.
        setup.peer = zor::dtls::test::PeerView(*peer.credentials);
        side->stream = zor::dtls::test::MakeStream(setup);
        zor::dtls::DtlsManager::PrepareStream(side->stream);
        m_calls->SyncCall([&] {
            side->handlers = std::make_shared<zor::dtls::test::RecordingHandlers>(
                side->view, side->stream, side == &client);
            // Set before our own credentials, which switch the filters on, so the peer's are
            // already known when the first packets can come in.
            side->handlers->SetPeerCredentials(setup.peer);
            ASSERT_TRUE(side->handlers->SetOurCredentials(side->credentials));
        });
    }
    // Describes a component's connection as seen from one side. For the client's RTCP this is
    // client RTCP port to server RTCP port, and swapping the two arguments gives the server's
    // view.
    const auto path = [](DtlsSide& side, DtlsSide& peer, zor::dtls::DtlsComponentType component) {
        const bool rtcp = component == zor::dtls::DTLS_COMPONENT_RTCP;
        return std::make_shared<zor::dtls::DtlsPacketIOState>(
            component,
            zor::net::make_connection_desc(
                zor::net::ITT_UDP, rtcp ? side.sockets.RtcpAddress() : side.sockets.RtpAddress(),
                rtcp ? peer.sockets.RtcpAddress() : peer.sockets.RtpAddress()));
    };
    // Handler lists are written on the calls dispatcher, so every condition on them is evaluated
    // there.
    const auto onCalls = [this](const std::function<bool()>& test) {
        return m_calls->SyncCall(test);
    };
    // Polls a condition for up to 20 seconds. It sleeps between tries on the test's thread, so the
    // dispatcher stays free to carry on the handshake being waited for.
    const auto eventually = [&](const std::function<bool()>& test) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!onCalls(test)) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    };
    const zor::dtls::DtlsComponentType components[] = {zor::dtls::DTLS_COMPONENT_RTP,
                                                       zor::dtls::DTLS_COMPONENT_RTCP};
    m_calls->SyncCall([&] {
        for (auto component : components) {
            // Only the client starts, and it does so for both components in one task.
            client.handlers->DoHandshaking(path(client, server, component));
        }
    });
    // The server waits until two probes have reached it before it answers, so its side of the
    // handshakes begins in response to the client.
    ASSERT_TRUE(eventually([&] { return server.handlers->probes.size() >= 2; }));
    m_calls->SyncCall([&] {
        for (auto component : components) {
            server.handlers->DoHandshaking(path(server, client, component));
        }
    });
    // Failures count as well, so a failed handshake ends the wait at once and shows up in the
    // checks below instead of as a time-out.
    const auto done = [](const zor::dtls::test::RecordingHandlers& h) {
        return h.successes.size() + h.failures.size() >= 2;
    };
    ASSERT_TRUE(eventually([&] { return done(*client.handlers) && done(*server.handlers); }));

    using Success = zor::dtls::test::RecordingHandlers::Success;
    // Results may come in either order, so they are picked by component. If there is none, the
    // returned entry has empty keys, which the assertions below catch before its state is used.
    const auto byComponent = [](const std::vector<Success>& all, zor::dtls::DtlsComponentType c) {
        for (const Success& s : all) {
            if (s.state && s.state->component == c) {
                return s;
            }
        }
        return Success{};
    };
    std::vector<Success> clientOk;
    std::vector<Success> serverOk;
    // Takes copies on the dispatcher, so the comparisons can run on the test's thread without
    // further calls.
    m_calls->SyncCall([&] {
        EXPECT_TRUE(client.handlers->failures.empty());
        EXPECT_TRUE(server.handlers->failures.empty());
        clientOk = client.handlers->successes;
        serverOk = server.handlers->successes;
    });
    const Success cRtp = byComponent(clientOk, zor::dtls::DTLS_COMPONENT_RTP);
    const Success cRtcp = byComponent(clientOk, zor::dtls::DTLS_COMPONENT_RTCP);
    const Success sRtp = byComponent(serverOk, zor::dtls::DTLS_COMPONENT_RTP);
    const Success sRtcp = byComponent(serverOk, zor::dtls::DTLS_COMPONENT_RTCP);
    ASSERT_FALSE(cRtp.our.empty());
    ASSERT_FALSE(cRtcp.our.empty());
    // Both ends derive the same key pair, seen from opposite sides: what the client sends with,
    // the server receives with, and the reverse.
    EXPECT_EQ(cRtp.our, sRtp.peer);
    EXPECT_EQ(cRtp.peer, sRtp.our);
    EXPECT_EQ(cRtcp.our, sRtcp.peer);
    EXPECT_EQ(cRtcp.peer, sRtcp.our);
    // The RTCP component has keys of its own.
    EXPECT_NE(cRtcp.our, cRtp.our);
    // The RTCP path's handshake ran between the RTCP ports.
    EXPECT_EQ(cRtcp.state->connection.local, client.sockets.RtcpAddress());

    // The component-2 keys become the RTCP profiles of both directions.
    const auto profile = [](const Success& s, bool ours) {
        auto p = std::make_shared<zor::sip::SRTPProfile>();
        p->suite = s.profile;
        // Our key protects what we send and the peer's key opens what we receive, so the flag
        // decides which direction the profile serves.
        p->key = std::make_shared<zor::sip::SRTPKey>(ours ? s.our : s.peer);
        return std::shared_ptr<const zor::sip::SRTPProfile>(p);
    };
    // Installs one side's handshake results in its graph, RTP first and RTCP second in each pair.
    // Mixing up the order would give each component the other's keys.
    const auto apply = [&](UdpRtpGraph& graph, const Success& rtp, const Success& rtcp) {
        ASSERT_EQ(graph.SetTransmitSRTPProfile({profile(rtp, true), profile(rtcp, true)}),
                  Error::Success);
        ASSERT_EQ(graph.SetReceiveSRTPProfile({profile(rtp, false), profile(rtcp, false)}),
                  Error::Success);
        ASSERT_TRUE(graph.transmit_rtcp_context());
        ASSERT_TRUE(graph.receive_rtcp_context());
        // A separate RTCP profile must produce a separate context; sharing the RTP one would
        // ignore the second handshake.
        EXPECT_NE(graph.transmit_rtcp_context(), graph.transmit_rtp_context());
        EXPECT_NE(graph.receive_rtcp_context(), graph.receive_rtp_context());
    };
    apply(*client.holder->graph, cRtp, cRtcp);
    apply(*server.holder->graph, sRtp, sRtcp);
    // What one side's RTCP context protects, the other's opens, both ways;
    // the RTP keys do not open it.
    const auto opens = [](const std::shared_ptr<zor::encryption::SRTPContext>& sender,
                          const std::shared_ptr<zor::encryption::SRTPContext>& receiver) {
        std::vector<std::uint8_t> report = {0x80, 201, 0, 1, 0, 0, 0x12, 0x34};
        // Encryption works in place and adds a trailer, so the buffer is enlarged by the context's
        // padding first, while length still gives the 8 bytes in use.
        report.resize(report.size() + sender->rtcp_padding());
        unsigned long length = 8;
        if (!sender->encrypt_rtcp(report.data(), length)) {
            return false;
        }
        // The order of the two tests matters: decryption updates length, and only afterwards does
        // 8 mean that exactly the added bytes were removed.
        return receiver->decrypt_rtcp(report.data(), length) && length == 8;
    };
    UdpRtpGraph& c = *client.holder->graph;
    UdpRtpGraph& s = *server.holder->graph;
    EXPECT_TRUE(opens(c.transmit_rtcp_context(), s.receive_rtcp_context()));
    EXPECT_TRUE(opens(s.transmit_rtcp_context(), c.receive_rtcp_context()));
    // The counter-check: without it, the two lines above would also pass if every context had the
    // same key.
    EXPECT_FALSE(opens(c.transmit_rtp_context(), s.receive_rtcp_context()));

    m_calls->SyncCall([&] {
        // Handlers reach the graph through their view, so they end the handshake before the graphs
        // are destroyed below.
        client.handlers->TerminateHandshaking();
        server.handlers->TerminateHandshaking();
    });
    for (DtlsSide* side : {&client, &server}) {
        side->holder->graph->DisconnectChannels();
        side->holder->graph.reset();
    }
    // Runs whatever is still queued for the handlers while both sides exist.
    m_calls->SyncCall([] {});
}

}  // namespace
}  // namespace FilterGraphs
