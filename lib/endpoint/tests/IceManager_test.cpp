/*
 * Checks the ICE manager from pairing through probing to keep-alives, with time moved by hand. A
 * typical test gathers on one or more fake streams, adds remote users, calls probeCandidates() on
 * the dispatcher, then compares the check lists, the stream states, the calls recorded by the fake
 * graph and the completion results. Table tests rebuild the manager or clear the result vectors
 * for each row, since results otherwise pile up in the fixture. Timer tests step just short of an
 * expiry and then onto it, which pins the interval from both sides.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "IceManagerTestSupport.h"
#include "zor/fwt/IceCheckList.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;
using zor::fwt::ICE_HOST_CANDIDATE;
using zor::fwt::ICE_RELAY_CANDIDATE;
using zor::fwt::ICE_RTCP;
using zor::fwt::ICE_RTP;
using zor::fwt::ICE_SRFLX_CANDIDATE;

class IceManagerTest : public IceFixture {
protected:
    // One gathered stream of a kind, its check list still empty.
    std::shared_ptr<FakeStream> GatheredStream(
        MediaStreamType kind = zor::medialib::MEDIA_STREAM_AUDIO, int mediaType = 1) {
        auto stream = AddStream(kind, mediaType);
        // Must be set before Gather(), which reads them. A test that wants other local candidates
        // replaces these afterwards with SetLocal().
        stream->hosts = {Host(ICE_RTP, "198.18.0.1:50000"), Host(ICE_RTCP, "198.18.0.1:50001")};
        Gather();
        // An EXPECT and not an ASSERT, because ASSERT macros return without a value and so cannot
        // be used in a function that returns one.
        EXPECT_EQ(stream->State(), zor::fwt::KDIS_Queried);
        return stream;
    }

    std::vector<std::string> Pairs(const std::shared_ptr<Stream>& stream) {
        std::vector<std::string> texts;
        Run([&] {
            auto handler = manager->FindEventHandlerByStream(stream);
            if (!handler) {
                return;
            }
            const auto& list = handler->GetCheckList();
            for (const auto* pairs : {&list.getCandidatePairs(), &list.getValidPairs()}) {
                for (const auto& p : *pairs) {
                    texts.push_back(p->local.address.to_string() + "->" +
                                    p->remote.address.to_string() + " " +
                                    p->remoteCredentials.username);
                }
            }
        });
        std::sort(texts.begin(), texts.end());
        return texts;
    }
};

// One row of the pairing table. Expected pairs have to be written in sorted order, because they
// are compared with the sorted output of Pairs().
struct PairCase {
    const char* name;
    std::vector<IceCandidate> local;
    std::vector<IceCandidate> remote;
    bool rtcpMux;
    std::vector<std::string> pairs;  // empty: the final phase fails
};

// The rows cover type, component, address family and rtcp-mux. With two components on each side,
// 50000 pairs with 60000 and 50001 with 60001, two pairs and not the four that free combination
// would give. In the last row the local base is IPv6 but the relayed address is IPv4, and the pair
// still forms with the IPv4 remote relay.
TEST_F(IceManagerTest, PairsFormOnlyBetweenMatchingCandidatesAndOnlyOnce) {
    const std::vector<PairCase> cases = {
        {"host to host",
         {Host(ICE_RTP, "198.18.0.1:50000")},
         {Host(ICE_RTP, "198.18.0.2:60000")},
         false,
         {"198.18.0.1:50000->198.18.0.2:60000 peer"}},
        {"server-reflexive local never paired",
         {Candidate(ICE_SRFLX_CANDIDATE, ICE_RTP, "203.0.113.1:50000", "198.18.0.1:50000")},
         {Host(ICE_RTP, "198.18.0.2:60000")},
         false,
         {}},
        {"rtcp-mux leaves the RTCP candidate out",
         {Host(ICE_RTP, "198.18.0.1:50000"), Host(ICE_RTCP, "198.18.0.1:50001")},
         {Host(ICE_RTP, "198.18.0.2:60000"), Host(ICE_RTCP, "198.18.0.2:60001")},
         true,
         {"198.18.0.1:50000->198.18.0.2:60000 peer"}},
        {"components pair with their own",
         {Host(ICE_RTP, "198.18.0.1:50000"), Host(ICE_RTCP, "198.18.0.1:50001")},
         {Host(ICE_RTP, "198.18.0.2:60000"), Host(ICE_RTCP, "198.18.0.2:60001")},
         false,
         {"198.18.0.1:50000->198.18.0.2:60000 peer", "198.18.0.1:50001->198.18.0.2:60001 peer"}},
        {"another address family is never paired",
         {Host(ICE_RTP, "198.18.0.1:50000")},
         {Host(ICE_RTP, "[2001:db8::2]:60000")},
         false,
         {}},
        {"two relays pair across the base's family",
         {Candidate(ICE_RELAY_CANDIDATE, ICE_RTP, "203.0.113.9:7000", "[2001:db8::1]:50000")},
         {Candidate(ICE_RELAY_CANDIDATE, ICE_RTP, "198.51.100.9:8000")},
         false,
         {"203.0.113.9:7000->198.51.100.9:8000 peer"}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new manager, session and stream, so no pair, phase or completion of the
        // previous row can satisfy its checks.
        MakeManager(true);
        session = std::make_shared<Session>();
        streams.clear();
        channels.clear();
        completed.clear();
        auto stream = GatheredStream();
        // Overwrites the two gathered hosts with the row's own candidates. This and the mux flag
        // must be in place before probing, which is when pairs are formed.
        stream->SetLocal(c.local);
        stream->SetRtcpMuxInUse(c.rtcpMux);
        stream->AddRemoteUser("peer", "peerpasswordpeerpasswor", c.remote);
        Run([&] { manager->probeCandidates(session); });
        // The session is not marked provisional, so probing goes straight to the final phase, and
        // it does so even when no pair can be formed.
        EXPECT_EQ(manager->GetPhase(), IceManager::ICE_PHASE_FINAL);
        if (c.pairs.empty()) {
            EXPECT_EQ(stream->State(), zor::fwt::KDIS_Failed);
            // With nothing to check, the failure is raised at once, without any time being
            // advanced, and exactly once.
            EXPECT_EQ(completed, std::vector<zor::fwt::ICEError>{zor::fwt::ICE_NO_CANDIDATE_PAIRS});
            continue;
        }
        EXPECT_EQ(stream->State(), zor::fwt::KDIS_FinalRunning);
        EXPECT_EQ(Pairs(stream), c.pairs);
        // A restarted final phase forms the same pairs again: nothing is added.
        Run([&] { manager->finalProbeCandidates(session); });
        EXPECT_EQ(Pairs(stream), c.pairs);
        EXPECT_TRUE(completed.empty());
    }
}

// Two remote users stand for two parties that answered the same call. While the session is
// provisional both are checked; when it stops being so, the same probeCandidates() call moves to
// the final phase and narrows the stream to one user.
TEST_F(IceManagerTest, ProvisionalPhaseChecksEveryAnsweringPartyAndTheFinalOneKeepsTheFirst) {
    auto stream = GatheredStream();
    stream->AddRemoteUser("alice", "alicepasswordalicepassw", {Host(ICE_RTP, "198.18.0.2:60000")});
    stream->AddRemoteUser("bobby", "bobbypasswordbobbypassw", {Host(ICE_RTP, "198.18.0.3:60000")});
    FakeGraph& graph = ChannelOf(stream).graph;

    session->SetProvisionalIce(true);
    Run([&] { manager->probeCandidates(session); });
    EXPECT_EQ(manager->GetPhase(), IceManager::ICE_PHASE_PROVISIONAL);
    EXPECT_EQ(stream->State(), zor::fwt::KDIS_ProvisionalRunning);
    EXPECT_EQ(graph.users, (std::unordered_set<std::string>{"alice", "bobby"}));
    EXPECT_EQ(Pairs(stream).size(), 2u);
    // One call carried the candidates of both users: 1 + 1 = 2.
    EXPECT_EQ(graph.appliedRemote, std::vector<std::size_t>{2});

    // The first user is read from the container, so the test does not depend on how the entries
    // are ordered. The name is copied before the final phase, which may change the container.
    const std::string first = stream->Ice().remoteCredentials.begin()->second.userFragment;
    session->SetProvisionalIce(false);
    Run([&] { manager->probeCandidates(session); });
    EXPECT_EQ(manager->GetPhase(), IceManager::ICE_PHASE_FINAL);
    EXPECT_EQ(manager->GetPreviousPhase(), IceManager::ICE_PHASE_PROVISIONAL);
    EXPECT_EQ(stream->State(), zor::fwt::KDIS_FinalRunning);
    EXPECT_EQ(graph.users, std::unordered_set<std::string>{first});
    // Probes were stopped once, for the user that is kept; there is no such call for the one left
    // out.
    EXPECT_EQ(graph.stopped, std::vector<std::string>{first});
    const std::vector<std::string> pairs = Pairs(stream);
    // An ASSERT, since the next check reads pairs[0] and would run off an empty vector. The user
    // name is part of the text, so finding it there shows whose pair stayed.
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_NE(pairs[0].find(first), std::string::npos);
}

// The probe timer paces one check per stream per expiry, 10 ms per check.
TEST_F(IceManagerTest, ProbeTimerPacesChecksAcrossStreams) {
    std::vector<std::shared_ptr<FakeStream>> three;
    for (auto kind : {zor::medialib::MEDIA_STREAM_AUDIO, zor::medialib::MEDIA_STREAM_VIDEO,
                      zor::medialib::MEDIA_STREAM_TEXT}) {
        auto stream = AddStream(kind);
        stream->hosts = {Host(ICE_RTP, "198.18.0.1:50000")};
        // With RTCP sharing the RTP socket, the single RTP host is enough and no RTCP pairs
        // disturb the count.
        stream->SetRtcpMuxInUse(true);
        stream->AddRemoteUser("peer", "peerpasswordpeerpasswor",
                              {Host(ICE_RTP, "198.18.0.2:60000"), Host(ICE_RTP, "198.18.0.2:60002"),
                               Host(ICE_RTP, "198.18.0.2:60004")});
        three.push_back(stream);
    }
    // One Gather() after all streams are added; GatheredStream() would query again for every
    // stream.
    Gather();
    Run([&] { manager->probeCandidates(session); });
    auto sent = [&] {
        std::size_t n = 0;
        for (const auto& s : three) {
            n += ChannelOf(s).graph.probes.size();
        }
        return n;
    };
    EXPECT_EQ(sent(), 0u);
    Advance(9ms);
    EXPECT_EQ(sent(), 0u);
    Advance(1ms);  // 10 ms: a controlling agent's first expiry
    EXPECT_EQ(sent(), 3u);
    Advance(29ms);
    EXPECT_EQ(sent(), 3u);
    Advance(1ms);  // 3 checks sent: 30 ms later
    EXPECT_EQ(sent(), 6u);
    Advance(30ms);
    EXPECT_EQ(sent(), 9u);
    Advance(30ms);  // nothing left to send: every 10 ms in the final phase
    EXPECT_EQ(sent(), 9u);
    // The fake graph answers no check, so the final phase is still waiting: the timer goes on
    // after the last check was sent, and no result has been raised.
    EXPECT_TRUE(manager->IsProbeTimerStarted());
    EXPECT_TRUE(completed.empty());
}

// The controlling side gives up after 30 s and the controlled side after 40 s. As no check is
// answered, the timeout is the one way this probing can end.
TEST_F(IceManagerTest, FinalProbingTimesOutAfterThirtyOrFortySeconds) {
    for (const auto& [controlling, limit] : {std::pair{true, 30s}, std::pair{false, 40s}}) {
        SCOPED_TRACE(controlling ? "controlling" : "controlled");
        MakeManager(controlling);
        session = std::make_shared<Session>();
        streams.clear();
        channels.clear();
        completed.clear();
        auto stream = GatheredStream();
        stream->AddRemoteUser("peer", "peerpasswordpeerpasswor",
                              {Host(ICE_RTP, "198.18.0.2:60000")});
        Run([&] { manager->probeCandidates(session); });
        std::chrono::milliseconds elapsed{0};
        // The 60 s bound keeps the loop finite if no result comes; the comparison below then fails
        // instead of the test hanging.
        while (completed.empty() && elapsed < 60s) {
            Advance(250ms);
            elapsed += 250ms;
        }
        EXPECT_EQ(completed, std::vector<zor::fwt::ICEError>{zor::fwt::ICE_PROBE_TIMEOUT});
        EXPECT_GT(elapsed, limit);
        // Time is seen in 250 ms steps, so for the 30 s limit the accepted readings are 30.25,
        // 30.5 and 30.75 s. The slack leaves room for the timer expiry that notices the limit.
        EXPECT_LE(elapsed, limit + 750ms);
        EXPECT_TRUE(manager->GetHandlers().empty());
    }
}

// The timeout is 500 until settings are loaded, and 1000 once they are loaded without a usable
// value. Values from 100 to 10000 are taken as they are, both ends included. One outside is not
// clamped to the nearest bound: 50 gives 1000, not 100, and 20000 gives 1000, not 10000.
TEST_F(IceManagerTest, CheckListTimeoutSetting) {
    EXPECT_EQ(manager->GetCheckListTimeout(), 500);
    const std::string path = ::testing::TempDir() + "/ice-manager-settings.json";
    // A file left by an earlier run could hold a value for the key and spoil the first row, which
    // expects none.
    std::filesystem::remove(path);
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateFileSettingsIO(path);
    const char* key = "MorlundVDIWorkaround1_ICECLTimeout_ms";
    struct Row {
        int stored;  // 0: absent
        int timeout;
    };
    for (const Row& row : {Row{0, 1000}, Row{50, 1000}, Row{20000, 1000}, Row{100, 100},
                           Row{10000, 10000}, Row{2500, 2500}}) {
        long error = 0;
        if (row.stored == 0) {
            // The result is not checked, because in the first row there is no value to delete yet.
            settings.DeleteValue(key, error);
        } else {
            ASSERT_TRUE(settings.WriteInt(key, row.stored, error));
        }
        Run([&] { manager->loadKnowledge(settings); });
        EXPECT_EQ(manager->GetCheckListTimeout(), row.timeout) << row.stored;
    }
    std::filesystem::remove(path);
}

// Arguments go send before receive for each side. Each side gets its own policy object, and the
// pair is returned by value with both attached.
IceCandidatePair PolicyPair(std::uint32_t localSend, std::uint32_t localReceive,
                            std::uint32_t remoteSend, std::uint32_t remoteReceive) {
    IceCandidatePair pair(Host(ICE_RTP, "198.18.0.1:50000"), Host(ICE_RTP, "198.18.0.2:60000"),
                          {"peer", "pw"}, true);
    auto policy = [](std::uint32_t send, std::uint32_t receive) {
        auto p = std::make_shared<zor::fwt::IceBandwidthPolicy>();
        p->maxSendBandwidth = send;
        p->maxReceiveBandwidth = receive;
        return p;
    };
    pair.local.bandwidthPolicy = policy(localSend, localReceive);
    pair.remote.bandwidthPolicy = policy(remoteSend, remoteReceive);
    return pair;
}

// Each direction is the smaller of what one side sends and the other receives, less a margin of 10
// for audio, 5 for video and 0 for FECC and BFCP. First row: receive is min(600, 400) - 10 = 390
// and send is min(500, 300) - 10 = 290. In the last audio row, 8 and 5 are both below 10, so both
// directions give 0.
TEST_F(IceManagerTest, BandwidthDecisionKeepsTheStreamKindsMargin) {
    struct Row {
        MediaStreamType kind;
        std::uint32_t localSend, localReceive, remoteSend, remoteReceive;
        std::uint32_t receive, send;
    };
    const std::vector<Row> rows = {
        {zor::medialib::MEDIA_STREAM_AUDIO, 500, 600, 400, 300, 390, 290},
        {zor::medialib::MEDIA_STREAM_VIDEO, 500, 600, 400, 300, 395, 295},
        {zor::medialib::MEDIA_STREAM_FECC, 500, 600, 400, 300, 400, 300},
        {zor::medialib::MEDIA_STREAM_BFCP, 500, 600, 400, 300, 400, 300},
        {zor::medialib::MEDIA_STREAM_AUDIO, 200, 200, 200, 200, 190, 190},
        {zor::medialib::MEDIA_STREAM_FECC, 200, 200, 200, 200, 200, 200},
        // A limit below the margin gives 0, not a wrapped value.
        {zor::medialib::MEDIA_STREAM_AUDIO, 5, 8, 8, 5, 0, 0},
    };
    for (const Row& row : rows) {
        // Cleared for each row so that decisions[0] is this row's; the size check below guards the
        // access.
        decisions.clear();
        auto stream = AddStream(row.kind);
        stream->SetIceRtpPair(
            PolicyPair(row.localSend, row.localReceive, row.remoteSend, row.remoteReceive));
        Run([&] { manager->updateMaxBandwidth(stream); });
        ASSERT_EQ(decisions.size(), 1u);
        EXPECT_EQ(decisions[0].receive, row.receive) << Stream::KindText(row.kind);
        EXPECT_EQ(decisions[0].send, row.send) << Stream::KindText(row.kind);
    }
    decisions.clear();
    // A stream without a chosen pair has no policies to compare, so no decision is raised for it.
    auto plain = AddStream(zor::medialib::MEDIA_STREAM_AUDIO);
    Run([&] { manager->updateMaxBandwidth(plain); });
    EXPECT_TRUE(decisions.empty());
}

// Probing is skipped: both streams are put into the completed state by hand, and one success is
// reported for the audio stream. The second stream is there to show that timers last until the
// final handler is gone.
TEST_F(IceManagerTest, KeepAlivesEverySixteenSecondsUntilTheLastStreamTerminates) {
    auto audio = GatheredStream();
    auto rdp = AddStream(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 6);
    rdp->hosts = {Host(ICE_RTP, "198.18.0.1:50010")};
    rdp->SetRtcpMuxInUse(true);
    Gather();
    const IceCandidatePair pair(Host(ICE_RTP, "198.18.0.1:50000"),
                                Host(ICE_RTP, "198.18.0.2:60000"), {"peer", "pw"}, true);
    int completions = 0;
    Run([&] {
        manager->AddAdditionalSuccessfulProbeCompletionFunction([&] { ++completions; });
        for (const auto& s : {audio, rdp}) {
            s->SetState(zor::fwt::KDIS_Completed);
            s->SetIceRtpPair(pair);
            // The same pair serves as RTCP pair, so the audio stream has two pairs to keep alive
            // and each 16 s round adds two entries.
            s->SetIceRtcpPair(pair);
        }
        manager->OnIceProbeSucceeded(manager->FindEventHandlerByStream(audio));
    });
    EXPECT_EQ(completed, std::vector<zor::fwt::ICEError>{zor::fwt::ICE_SUCCEEDED});
    EXPECT_EQ(completions, 1);
    // The function ran once and was then dropped, so a later success would not call it again.
    EXPECT_FALSE(manager->HasCompletionFunction());
    EXPECT_EQ(endpoint.states.back(), zor::fwt::KDIS_Completed);

    FakeGraph& audioGraph = ChannelOf(audio).graph;
    Advance(15999ms);
    EXPECT_TRUE(audioGraph.keepAlives.empty());
    Advance(1ms);
    EXPECT_EQ(audioGraph.keepAlives.size(), 2u);  // RTP and RTCP
    Advance(16s);
    EXPECT_EQ(audioGraph.keepAlives.size(), 4u);
    // The second stream holds the same two pairs, yet no keep-alive is sent for it.
    EXPECT_TRUE(ChannelOf(rdp).graph.keepAlives.empty());

    Run([&] {
        // Registered anew to see what termination does with a waiting function: it is dropped
        // without being run, which is why completions is still 1 at the end.
        manager->AddAdditionalSuccessfulProbeCompletionFunction([&] { ++completions; });
        manager->TerminateIce(audio);
    });
    // One handler is left, so the keep-alive timer has to go on.
    EXPECT_TRUE(manager->IsKeepAliveTimerStarted());
    Run([&] { manager->TerminateIce(rdp); });
    EXPECT_TRUE(manager->GetHandlers().empty());
    EXPECT_FALSE(manager->IsKeepAliveTimerStarted());
    EXPECT_FALSE(manager->IsProbeTimerStarted());
    EXPECT_FALSE(manager->HasCompletionFunction());
    EXPECT_EQ(audio->State(), zor::fwt::KDIS_Failed);
    EXPECT_TRUE(audio->Ice().localPassword.empty());
    EXPECT_EQ(audioGraph.turnTerminated, 1);
    // Two full intervals pass without a new entry, so the timer has really stopped and is not
    // merely reported as stopped.
    Advance(32s);
    EXPECT_EQ(audioGraph.keepAlives.size(), 4u);
    EXPECT_EQ(completions, 1);
}

}  // namespace
}  // namespace endpoint::test
