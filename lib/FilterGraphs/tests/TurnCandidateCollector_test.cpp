/*
 * Feeds made-up address allocation results to a collector and checks the ICE candidates, status
 * and bandwidth answer that reach the owner. A test wraps a recording owner in a query, hands the
 * query to the collector with the number of reports to expect, and calls onAllocDone once per
 * report. The outcome arrives on the owner's dispatcher, so Settle must run between the last
 * report and the checks. The recorded fields are then read under the owner's mutex.
 */
#include "FilterGraphs/TurnCandidateCollector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "IceTestDoubles.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/MSBandwidthConfiguration.h"
#include "zor/fwt/MediaRelayInfo.h"

namespace FilterGraphs {
namespace {

using test::IceTestStream;
using test::MakeIceOwner;
using test::RecordingIceOwner;
using zor::fwt::FWT_Addresses;
using zor::fwt::IceCandidate;
using zor::net::inet_address;
using zor::net::InetTransportType;

inet_address A(const char* text) {
    return inet_address::from_string(text);
}

// What one candidate is compared on.
using Seen = std::tuple<int, InetTransportType, int, std::string, std::string, std::string,
                        InetTransportType>;

// The element order must match Seen. Component and type are both int, and the three addresses are
// all strings, so a swapped pair would still compile and only show up as a failed comparison.
Seen Of(const IceCandidate& c) {
    return {c.component,           c.transportType,           c.type,
            c.address.to_string(), c.baseAddress.to_string(), c.relatedAddress.to_string(),
            c.carrierTransport};
}

FWT_Addresses Udp() {
    FWT_Addresses r;
    r.transport = 1;
    r.related = A("127.0.0.1:5000");
    r.base = A("127.0.0.1:5000");
    return r;
}

// Differs from Udp in its transport value and its port, 5100 instead of 5000, so an expected
// candidate shows which of the two results it was built from.
FWT_Addresses Tcp() {
    FWT_Addresses r;
    r.transport = 3;
    r.related = A("127.0.0.1:5100");
    r.base = A("127.0.0.1:5100");
    return r;
}

class TurnCandidateCollectorTest : public ::testing::Test {
protected:
    // Held by the fixture, so it outlives the references to an owner that a test body keeps in its
    // local variables.
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("ice-owner", zor::base::Thread::Normal);

    // The muxed flag given to the stream has to agree with the one given to the collector, so each
    // test passes the same value to both.
    std::shared_ptr<RecordingIceOwner> Owner(bool muxed) {
        return MakeIceOwner(*m_dispatcher, std::make_shared<IceTestStream>(
                                               zor::medialib::MEDIA_STREAM_AUDIO, muxed));
    }
    // The result is preset to success because no real allocation runs here. The owner is later
    // told this value, so a test of a failure overwrites it before handing the query over.
    std::unique_ptr<zor::fwt::IceCandidateQueryHandler> Query(
        const std::shared_ptr<RecordingIceOwner>& owner) {
        auto query = std::make_unique<zor::fwt::IceCandidateQueryHandler>(
            owner, std::make_shared<zor::fwt::MediaRelayInfoList>());
        query->result = zor::fwt::ICE_SUCCEEDED;
        return query;
    }
    // Blocks until an empty task has run on the dispatcher, by which time work queued there
    // earlier has run too. Call it without holding the owner's mutex, which the dispatcher's
    // thread may need to record a result.
    void Settle() {
        m_dispatcher->SyncCall([] {});
    }
};

// Each row is one report to a new collector with a new owner, so candidates can't carry over from
// one row to the next.
TEST_F(TurnCandidateCollectorTest, EachResultBecomesTheCandidatesOfItsKind) {
    const auto kUdp = zor::net::ITT_UDP;
    const auto kAct = zor::net::ITT_TCP_ACTIVE;
    const auto kPass = zor::net::ITT_TCP_PASSIVE;
    const int kSrflx = zor::fwt::ICE_SRFLX_CANDIDATE;
    const int kRelay = zor::fwt::ICE_RELAY_CANDIDATE;
    struct Case {
        const char* name;
        bool muxed;
        int component;
        FWT_Addresses udp;
        FWT_Addresses tcp;
        std::vector<Seen> expected;
    };
    FWT_Addresses udpMapped = Udp();
    udpMapped.reflexive = A("198.51.100.1:4000");
    FWT_Addresses udpRelayed = Udp();
    udpRelayed.relayed = A("203.0.113.5:6000");
    udpRelayed.relayed6 = A("[2001:db8::5]:6002");
    FWT_Addresses tcpMapped = Tcp();
    tcpMapped.reflexive = A("198.51.100.2:4100");
    FWT_Addresses tcpRelayed = Tcp();
    tcpRelayed.relayed = A("203.0.113.6:6100");
    FWT_Addresses empty;  // transport 0: no result, whatever it holds
    empty.relayed = A("203.0.113.9:6900");
    empty.reflexive = A("198.51.100.9:4900");

    // Expected addresses take the same parse and print route as those in Of, so the comparison
    // doesn't depend on how to_string chooses to write an IPv6 address.
    const auto S = [](const char* text) { return A(text).to_string(); };
    const std::string relatedUdp = S("127.0.0.1:5000");
    const std::string relatedTcp = S("127.0.0.1:5100");
    const Case cases[] = {
        {"udp mapped",
         true,
         1,
         udpMapped,
         {},
         {{1, kUdp, kSrflx, S("198.51.100.1:4000"), relatedUdp, relatedUdp, kUdp}}},
        {"udp relayed and second relayed",
         true,
         1,
         udpRelayed,
         {},
         {{1, kUdp, kRelay, S("203.0.113.5:6000"), S("203.0.113.5:6000"), relatedUdp, kUdp},
          {1, kUdp, kRelay, S("[2001:db8::5]:6002"), S("[2001:db8::5]:6002"), relatedUdp, kUdp}}},
        {"udp relayed of the RTCP component",
         false,
         2,
         udpRelayed,
         {},
         {{2, kUdp, kRelay, S("203.0.113.5:6000"), S("203.0.113.5:6000"), relatedUdp, kUdp},
          {2, kUdp, kRelay, S("[2001:db8::5]:6002"), S("[2001:db8::5]:6002"), relatedUdp, kUdp}}},
        {"tcp mapped with rtcp-mux",
         true,
         1,
         {},
         tcpMapped,
         {{1, kAct, kSrflx, S("198.51.100.2:4100"), relatedTcp, relatedTcp, kAct}}},
        {"tcp mapped without rtcp-mux",
         false,
         1,
         {},
         tcpMapped,
         {{1, kAct, kSrflx, S("198.51.100.2:4100"), relatedTcp, relatedTcp, kAct},
          {2, kAct, kSrflx, S("198.51.100.2:4100"), relatedTcp, relatedTcp, kAct}}},
        {"tcp relayed with rtcp-mux",
         true,
         1,
         {},
         tcpRelayed,
         {{1, kAct, kRelay, S("203.0.113.6:6100"), S("203.0.113.6:6100"), relatedTcp, kAct},
          {1, kPass, kRelay, S("203.0.113.6:6100"), S("203.0.113.6:6100"), relatedTcp, kAct}}},
        {"tcp relayed without rtcp-mux",
         false,
         1,
         {},
         tcpRelayed,
         {{1, kAct, kRelay, S("203.0.113.6:6100"), S("203.0.113.6:6100"), relatedTcp, kAct},
          {1, kPass, kRelay, S("203.0.113.6:6100"), S("203.0.113.6:6100"), relatedTcp, kAct},
          {2, kPass, kRelay, S("203.0.113.6:6100"), S("203.0.113.6:6100"), relatedTcp, kAct},
          {2, kAct, kRelay, S("203.0.113.6:6100"), S("203.0.113.6:6100"), relatedTcp, kAct}}},
        {"a TCP result first, as a TURN receiver reports it",
         true,
         1,
         tcpRelayed,
         {},
         {{1, kAct, kRelay, S("203.0.113.6:6100"), S("203.0.113.6:6100"), relatedTcp, kAct},
          {1, kPass, kRelay, S("203.0.113.6:6100"), S("203.0.113.6:6100"), relatedTcp, kAct}}},
        {"results without transport", false, 1, empty, empty, {}},
        {"nothing obtained", true, 1, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = Owner(c.muxed);
        auto* collector = new TurnCandidateCollector(Query(owner), 1, c.muxed);
        // The collector was told to expect one report, so this call completes the query even when
        // the component is 2 or both results are empty.
        collector->onAllocDone(c.component, c.udp, c.tcp);
        Settle();
        std::lock_guard lock(owner->mutex);
        EXPECT_EQ(owner->queries, 1);
        EXPECT_EQ(owner->queryResult, zor::fwt::ICE_SUCCEEDED);
        std::vector<Seen> seen;
        for (const IceCandidate& candidate : owner->candidates) {
            seen.push_back(Of(candidate));
        }
        // Vectors compare element by element, so the order of the candidates counts as well as
        // their content. Without rtcp-mux the relayed TCP copies for component 2 come passive
        // first, the reverse of component 1.
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(TurnCandidateCollectorTest, CompletesAfterEveryComponentOnItsOwnersDispatcher) {
    auto owner = Owner(false);
    auto* collector = new TurnCandidateCollector(Query(owner), 2, false);
    FWT_Addresses rtp = Udp();
    rtp.relayed = A("203.0.113.5:6000");
    // Both answers are default-constructed, and comparing shared pointers compares identity, so
    // the final check can tell which report's answer was kept.
    rtp.bandwidthResponse = std::make_shared<zor::fwt::MSBandwidthConfigurationResponse>();
    FWT_Addresses rtcpTcp = Tcp();
    rtcpTcp.reflexive = A("198.51.100.2:4100");
    rtcpTcp.bandwidthResponse = std::make_shared<zor::fwt::MSBandwidthConfigurationResponse>();

    collector->onAllocDone(zor::fwt::ICE_RTP, rtp, {});
    Settle();
    {
        // The inner block releases the mutex before the next report. One of the two expected
        // reports is in, so the owner must not have heard anything yet.
        std::lock_guard lock(owner->mutex);
        EXPECT_EQ(owner->queries, 0);
    }
    // Reported from another thread, as the receive filters do.
    std::thread([&] { collector->onAllocDone(zor::fwt::ICE_RTCP, {}, rtcpTcp); }).join();
    // The join has already returned, so whatever the other thread's report queued is ahead of the
    // empty task Settle waits for.
    Settle();
    std::lock_guard lock(owner->mutex);
    EXPECT_EQ(owner->queries, 1);
    EXPECT_TRUE(owner->queryOnOwnDispatcher);
    // The RTCP report's reflexive TCP candidate and its component-2 copy are
    // one candidate: the query keeps one per component, transport and IP.
    ASSERT_EQ(owner->candidates.size(), 2u);
    EXPECT_EQ(owner->candidates[0].component, zor::fwt::ICE_RTP);
    EXPECT_EQ(owner->candidates[0].type, zor::fwt::ICE_RELAY_CANDIDATE);
    EXPECT_EQ(owner->candidates[1].component, zor::fwt::ICE_RTCP);
    EXPECT_EQ(owner->candidates[1].type, zor::fwt::ICE_SRFLX_CANDIDATE);
    // Each report's answer replaces the one before: its UDP answer, else
    // its TCP one.
    EXPECT_EQ(owner->bandwidthResponse, rtcpTcp.bandwidthResponse);
}

// An empty report still finishes the query, and the status set on it beforehand reaches the owner
// unchanged.
TEST_F(TurnCandidateCollectorTest, AFailedQueryReportsItsStatus) {
    auto owner = Owner(true);
    auto query = Query(owner);
    query->result = zor::fwt::ICE_NO_CANDIDATES_AVAILABLE;
    auto* collector = new TurnCandidateCollector(std::move(query), 1, true);
    collector->onAllocDone(zor::fwt::ICE_RTP, {}, {});
    Settle();
    std::lock_guard lock(owner->mutex);
    EXPECT_EQ(owner->queries, 1);
    EXPECT_EQ(owner->queryResult, zor::fwt::ICE_NO_CANDIDATES_AVAILABLE);
}

}  // namespace
}  // namespace FilterGraphs
