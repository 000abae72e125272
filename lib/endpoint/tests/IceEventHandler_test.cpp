/*
 * Feeds check results and gathered candidates straight into the event handler of a stream and
 * follows the effect on its check list, the stream, the manager's timers and the reports to the
 * fixture. Running brings a stream to the final phase for tests on probing; Querying stops with a
 * query open, so that the test itself gives the answer. From there, OnProbeSucceded stands for an
 * answer to our own check, OnProbed for a check by the peer and OnProbeFailed for a lost one.
 * Handler calls mostly go through Run, and Advance moves the time on which grace period and
 * nomination depend.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "IceManagerTestSupport.h"
#include "zor/fwt/IceCheckList.h"
#include "zor/fwt/MSBandwidthConfiguration.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;
using zor::fwt::ICE_HOST_CANDIDATE;
using zor::fwt::ICE_PRFLX_CANDIDATE;
using zor::fwt::ICE_RELAY_CANDIDATE;
using zor::fwt::ICE_RTCP;
using zor::fwt::ICE_RTP;
using zor::fwt::ICE_SRFLX_CANDIDATE;
using zor::fwt::IceCandidatePairPtr;

// Goes into the first field of a site's bandwidth response; the rows that call a site invalid have
// 0 there.
constexpr std::uint32_t VALID = 0x80000000u;
constexpr const char* PEER_PASSWORD = "peerpasswordpeerpasswor";

// Builds a host candidate for RTP with its priority and foundation set by hand, as the peer would
// signal them. The priorities decide which pair is the better one: an address given 2000 ranks
// before one given 1000.
IceCandidate Remote(const char* address, std::uint32_t priority, const char* foundation) {
    IceCandidate c = Host(ICE_RTP, address);
    c.priority = priority;
    c.foundation = foundation;
    return c;
}

// Turns a list into text that keeps its order, so one comparison covers content and sorting. Two
// host candidates give "host/RTP host/RTCP", and an empty list gives an empty text.
std::string Describe(const IceStream::CandidateList& candidates) {
    std::string text;
    for (const auto& c : candidates) {
        text += std::string(text.empty() ? "" : " ") + zor::fwt::to_string(c->type) + "/" +
                zor::fwt::to_string(c->component);
    }
    return text;
}

class IceEventHandlerTest : public IceFixture {
protected:
    // An audio stream in the final phase with one local host and the peer's
    // candidates; gathering and probing done on a manager of that role.
    std::shared_ptr<FakeStream> Running(bool controlling, const std::vector<IceCandidate>& remote,
                                        bool rtcpMux = true) {
        // Everything is rebuilt here, so a test may call Running once per row without seeing
        // streams or handlers of the row before.
        MakeManager(controlling);
        session = std::make_shared<Session>();
        streams.clear();
        channels.clear();
        auto stream = AddStream(zor::medialib::MEDIA_STREAM_AUDIO);
        stream->hosts = {Host(ICE_RTP, "198.18.0.1:50000")};
        // Has to be set before gathering, because a set of candidates without RTCP is kept only
        // when RTCP shares the RTP port.
        stream->SetRtcpMuxInUse(rtcpMux);
        Gather();
        // The remote user comes after gathering and before probing, as probeCandidates forms the
        // pairs from the local and remote candidates it finds at that time.
        stream->AddRemoteUser("peer", PEER_PASSWORD, remote);
        Run([&] { manager->probeCandidates(session); });
        EXPECT_EQ(stream->State(), zor::fwt::KDIS_FinalRunning);
        return stream;
    }
    // A query left pending on the media path, for the test to answer.
    std::shared_ptr<FakeStream> Querying(bool rtcpMux) {
        // With an empty relay list in force, the candidates in these tests are just the ones the
        // test hands to the handler.
        firewall->SetMediaRelays(std::make_shared<const zor::fwt::MediaRelayInfoList>());
        auto stream = AddStream(zor::medialib::MEDIA_STREAM_AUDIO);
        stream->hosts = {Host(ICE_RTP, "198.18.0.1:50000")};
        stream->SetRtcpMuxInUse(rtcpMux);
        Run([&] { manager->query_candidates(Lookup(), session); });
        // Discards the request the fake path has recorded, so nothing but the test can answer it.
        // The stream stays in KDIS_Querying, as checked next.
        Run([&] { ChannelOf(stream).graph.queries.clear(); });
        EXPECT_EQ(stream->State(), zor::fwt::KDIS_Querying);
        return stream;
    }
    // Finds a pair by its remote address and returns null when there is none. The search does not
    // stop at a match, so with several local candidates the last pair in the list is returned.
    IceCandidatePairPtr PairTo(const std::shared_ptr<Stream>& stream, const char* remote) {
        IceCandidatePairPtr found;
        Run([&] {
            for (const auto& p : HandlerOfLocked(stream)->GetCheckList().getCandidatePairs()) {
                if (p->remote.address.to_string() == remote) {
                    found = p;
                }
            }
        });
        return found;
    }
    // Looks the handler up directly, without a Run of its own, so that it can be called from code
    // that is already inside one.
    IceManager::IceEventHandlerPtr HandlerOfLocked(const std::shared_ptr<Stream>& stream) {
        return manager->FindEventHandlerByStream(stream);
    }
    // The peer's check on our host from `remote`.
    IceCandidatePair PeerCheck(const char* remote, const char* user, bool nominated) {
        IceCandidatePair probe;
        probe.local = Host(ICE_RTP, "198.18.0.1:50000");
        // An incoming check tells addresses but not candidate types, so both ends are marked
        // unknown and the handler has to match them itself.
        probe.local.type = zor::fwt::ICE_UNKNOWN_CANDIDATE;
        probe.remote = Host(ICE_RTP, remote);
        probe.remote.type = zor::fwt::ICE_UNKNOWN_CANDIDATE;
        // The priority carried by the check. A peer-reflexive candidate learned from it must take
        // over exactly this value.
        probe.remote.priority = 0x6E0001FF;
        // Only the user name is filled in; the password has to come from the credentials signalled
        // earlier.
        probe.remoteCredentials.username = user;
        probe.nominated = nominated;
        return probe;
    }
};

// Needs no fixture, since ComputePriorities works on a plain list. RTCP lies one below RTP, a
// second IP address lowers the local preference by one (9FFF becomes 9FFE in the relay row), and
// another port on the same IP lowers nothing.
TEST(IcePriorityTest, WorkedPriorities) {
    IceCandidate activeSrflx = Candidate(ICE_SRFLX_CANDIDATE, ICE_RTP, "203.0.113.1:40000",
                                         "198.18.0.1:50000", zor::net::ITT_TCP_ACTIVE);
    activeSrflx.carrierTransport = zor::net::ITT_TCP_ACTIVE;
    struct Row {
        const char* name;
        std::vector<IceCandidate> list;  // the last one is checked
        std::uint32_t priority;
    };
    const std::vector<Row> rows = {
        {"UDP host IPv4, RTP", {Host(ICE_RTP, "198.18.0.1:50000")}, 0x1E9FFFFF},
        {"UDP host IPv4, RTCP", {Host(ICE_RTCP, "198.18.0.1:50001")}, 0x1E9FFFFE},
        {"UDP host IPv6, RTP", {Host(ICE_RTP, "[2001:db8::1]:50000")}, 0x1E7FFFFF},
        {"UDP relay IPv4 at the second address",
         {Host(ICE_RTP, "198.18.0.1:50000"),
          Candidate(ICE_RELAY_CANDIDATE, ICE_RTP, "203.0.113.9:3478")},
         0x189FFEFF},
        {"active-TCP server-reflexive IPv4", {activeSrflx}, 0x03DFFFFF},
        {"same IP, another port: same local preference",
         {Host(ICE_RTP, "198.18.0.1:50000"), Host(ICE_RTP, "198.18.0.1:50002")},
         0x1E9FFFFF},
    };
    for (const Row& row : rows) {
        IceStream::CandidateList list;
        for (const IceCandidate& c : row.list) {
            list.push_back(std::make_shared<IceCandidate>(c));
        }
        // The whole list is computed although one entry is checked, because the local preference
        // of the last candidate depends on the addresses before it.
        IceManager::ComputePriorities(list);
        EXPECT_EQ(list.back()->priority, row.priority) << row.name;
    }
}

// A candidate is stored only if its kind was gathered for every component. The relay here has RTP
// alone, so it is dropped without multiplexing and kept with it; the reflexive pair with both
// components stays in either case.
TEST_F(IceEventHandlerTest, GatheredCandidatesNeedEveryComponentUnlessMultiplexed) {
    const IceCandidate hostRtp = Host(ICE_RTP, "198.18.0.1:50000");
    const IceCandidate hostRtcp = Host(ICE_RTCP, "198.18.0.1:50001");
    const IceCandidate relayRtp = Candidate(ICE_RELAY_CANDIDATE, ICE_RTP, "203.0.113.9:3478");
    const IceCandidate srflxRtp =
        Candidate(ICE_SRFLX_CANDIDATE, ICE_RTP, "203.0.113.1:40000", "198.18.0.1:50000");
    const IceCandidate srflxRtcp =
        Candidate(ICE_SRFLX_CANDIDATE, ICE_RTCP, "203.0.113.1:40001", "198.18.0.1:50001");
    struct Row {
        bool rtcpMux;
        std::vector<IceCandidate> gathered;
        const char* stored;  // in priority order
    };
    const std::vector<Row> rows = {
        {false, {hostRtp, hostRtcp, relayRtp}, "host/RTP host/RTCP"},
        {true, {hostRtp, hostRtcp, relayRtp}, "host/RTP host/RTCP relay/RTP"},
        {false,
         {hostRtp, hostRtcp, srflxRtp, srflxRtcp, relayRtp},
         "host/RTP host/RTCP srflx/RTP srflx/RTCP"},
    };
    for (const Row& row : rows) {
        session = std::make_shared<Session>();
        streams.clear();
        channels.clear();
        auto stream = Querying(row.rtcpMux);
        Run([&] {
            std::vector<IceCandidate> gathered = row.gathered;
            // The null second argument means that no bandwidth response came with the candidates,
            // so only the component rule filters here.
            HandlerOfLocked(stream)->OnCandidateQuerySucceeded(gathered, nullptr);
        });
        EXPECT_EQ(Describe(stream->Ice().localCandidates), row.stored);
        EXPECT_EQ(stream->State(), zor::fwt::KDIS_Queried);
    }
}

// An invalid local relay removes the relay candidate at once, while an invalid local site keeps
// the hosts in the list and only records their two addresses as filtered. Remote candidates are
// recorded in the same way. If both entries of one side are invalid, no path is left and gathering
// fails.
TEST_F(IceEventHandlerTest, BandwidthManagementPoliciesFilterCandidates) {
    struct Row {
        const char* name;
        std::uint32_t localSite, localRelay, remoteSite, remoteRelay;
        const char* stored;  // "" when gathering fails
        std::size_t filteredLocal;
        std::size_t filteredRemote;
        bool restricted;
    };
    const std::vector<Row> rows = {
        {"all valid", VALID, VALID, VALID, VALID, "host/RTP host/RTCP relay/RTP", 0, 0, false},
        {"local site invalid", 0, VALID, VALID, VALID, "host/RTP host/RTCP relay/RTP", 2, 0, true},
        {"local relay invalid", VALID, 0, VALID, VALID, "host/RTP host/RTCP", 0, 0, true},
        {"remote relay invalid", VALID, VALID, VALID, 0, "host/RTP host/RTCP relay/RTP", 0, 1,
         true},
        {"remote site invalid", VALID, VALID, 0, VALID, "host/RTP host/RTCP relay/RTP", 0, 1, true},
        {"both local invalid", 0, 0, VALID, VALID, "", 0, 0, false},
        {"both remote invalid", VALID, VALID, 0, 0, "", 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeManager(true);
        session = std::make_shared<Session>();
        streams.clear();
        channels.clear();
        allocationFailed.clear();
        queriesFinished = 0;
        // Multiplexing is on because the gathered relay has no RTCP candidate; without it the
        // component rule would drop the relay and hide the effect of the policy.
        auto stream = Querying(true);
        stream->AddRemoteUser("peer", PEER_PASSWORD,
                              {Remote("10.0.0.7:4000", 100, "r1"),
                               Candidate(ICE_RELAY_CANDIDATE, ICE_RTP, "203.0.113.77:3478")});
        // Gives the relay candidate a foundation of its own, different from the "r1" of the host.
        stream->Ice().remoteCredentials.begin()->second.candidates[1]->foundation = "r2";
        auto response = std::make_shared<zor::fwt::MSBandwidthConfigurationResponse>();
        response->localSite = {row.localSite, 500, 600};
        response->localRelaySite = {row.localRelay, 300, 300};
        response->remoteSite = {row.remoteSite, 400, 300};
        response->remoteRelaySite = {row.remoteRelay, 200, 200};
        IceManager::IceEventHandlerPtr handler;
        Run([&] {
            // The handler is kept outside the lambda since its filter lists are examined after the
            // answer.
            handler = HandlerOfLocked(stream);
            std::vector<IceCandidate> gathered = {
                Host(ICE_RTP, "198.18.0.1:50000"), Host(ICE_RTCP, "198.18.0.1:50001"),
                Candidate(ICE_RELAY_CANDIDATE, ICE_RTP, "203.0.113.9:3478")};
            handler->OnCandidateQuerySucceeded(gathered, response);
        });
        // A failed gathering is reported as an allocation failure and not as a finished query, so
        // exactly one of the two counters moves. The filter counts in these rows are not compared.
        if (*row.stored == '\0') {
            EXPECT_EQ(stream->State(), zor::fwt::KDIS_Failed);
            EXPECT_TRUE(stream->Ice().localCandidates.empty());
            EXPECT_EQ(allocationFailed.size(), 1u);
            EXPECT_EQ(queriesFinished, 0);
            continue;
        }
        EXPECT_EQ(Describe(stream->Ice().localCandidates), row.stored);
        EXPECT_EQ(handler->GetFilteredLocalAddresses().size(), row.filteredLocal);
        EXPECT_EQ(handler->GetFilteredRemoteCandidates().size(), row.filteredRemote);
        EXPECT_EQ(handler->IsBandwidthRestricted(), row.restricted);
        for (const auto& c : stream->Ice().localCandidates) {
            // The bandwidth policy is attached to RTP candidates only, so RTCP ones must have
            // none.
            if (c->component != ICE_RTP) {
                EXPECT_EQ(c->bandwidthPolicy, nullptr);
                continue;
            }
            ASSERT_NE(c->bandwidthPolicy, nullptr);
            EXPECT_EQ(c->bandwidthPolicy->relay, c->type == ICE_RELAY_CANDIDATE);
            // The limit is the second number of the matching local entry: 500 from the local site
            // for a host, 300 from the local relay site for a relay. The remote site's lower 400
            // does not reduce it.
            EXPECT_EQ(c->bandwidthPolicy->maxSendBandwidth,
                      c->type == ICE_RELAY_CANDIDATE ? 300u : 500u);
        }
    }
}

// Controlled agent: completed pairs for every component arm a 2000 ms grace
// period that later results do not push back; with rtcp-mux the selected RTP
// pair is listed for RTCP too.
TEST_F(IceEventHandlerTest, ControlledAgentCompletesAfterTheGracePeriod) {
    // Two remote candidates are needed: the lower pair completes while the better one is still
    // unchecked, which is why the agent waits instead of finishing at once.
    auto stream = Running(
        false, {Remote("198.18.0.2:60000", 2000, "r1"), Remote("198.18.0.3:60000", 1000, "r2")});
    IceCandidatePairPtr low = PairTo(stream, "198.18.0.3:60000");
    ASSERT_NE(low, nullptr);
    Run([&] {
        auto handler = HandlerOfLocked(stream);
        // Completion takes both steps. Our own successful check validates the pair, and the peer's
        // nominating check then completes it; the first alone would leave it at VALIDATED.
        handler->OnProbeSucceded(low, low->local.address);
        EXPECT_EQ(low->state, zor::fwt::ICE_PAIR_VALIDATED);
        handler->OnProbed(PeerCheck("198.18.0.3:60000", "peer", true));
        EXPECT_EQ(low->state, zor::fwt::ICE_PAIR_COMPLETED);
        EXPECT_TRUE(handler->IsCompletionPending());
    });
    Advance(1500ms);
    // A second nomination at 1500 ms must not restart the period. At 1500 + 499 = 1999 ms the
    // stream still runs, and one millisecond later it is completed; a restarted period would last
    // until 3500 ms.
    Run([&] { HandlerOfLocked(stream)->OnProbed(PeerCheck("198.18.0.3:60000", "peer", true)); });
    Advance(499ms);
    EXPECT_EQ(stream->State(), zor::fwt::KDIS_FinalRunning);
    EXPECT_TRUE(completed.empty());
    Advance(1ms);
    EXPECT_EQ(stream->State(), zor::fwt::KDIS_Completed);
    EXPECT_EQ(completed, std::vector<zor::fwt::ICEError>{zor::fwt::ICE_SUCCEEDED});
    const IceStream& ice = stream->Ice();
    // Two entries from a single RTP check: the chosen pair and its copy with the component set to
    // RTCP. The stream's own RTCP pair nevertheless stays FROZEN.
    ASSERT_EQ(ice.candidatePairs.size(), 2u);
    EXPECT_EQ(ice.candidatePairs[0].local.component, ICE_RTP);
    EXPECT_EQ(ice.candidatePairs[1].local.component, ICE_RTCP);
    EXPECT_EQ(stream->GetIceRtpPair().remote.address.to_string(), "198.18.0.3:60000");
    EXPECT_EQ(stream->GetIceRtcpPair().state, zor::fwt::ICE_PAIR_FROZEN);
    EXPECT_EQ(stream->GetRemoteRtpAddress().to_string(), "198.18.0.3:60000");
    EXPECT_EQ(Describe(ice.localCandidates), "host/RTP");
    EXPECT_EQ(endpoint.states.back(), zor::fwt::KDIS_Completed);
    // Checks end with completion, but the chosen path still has to be kept open, so one timer
    // stops and the other runs.
    EXPECT_FALSE(manager->IsProbeTimerStarted());
    EXPECT_TRUE(manager->IsKeepAliveTimerStarted());
}

// Controlling agent: valid pairs for every stream nominate 2000 ms after the
// latest success, or at once when the best pairs are validated.
TEST_F(IceEventHandlerTest, ControllingAgentNominates) {
    struct Row {
        const char* name;
        const char* secondSuccess;  // remote of the pair that succeeds at +1000 ms
        std::chrono::milliseconds nominatedAt;
    };
    // In the first row the lower pair succeeds at 0 and again at 1000 ms, so the wait counts from
    // the later success and ends at 1000 + 2000 = 3000 ms. In the second row the best pair
    // succeeds at 1000 ms and nothing better can follow, so nomination is immediate.
    for (const Row& row : {Row{"lower pair again", "198.18.0.3:60000", 3000ms},
                           Row{"best pair validated", "198.18.0.2:60000", 1000ms}}) {
        SCOPED_TRACE(row.name);
        auto stream = Running(
            true, {Remote("198.18.0.2:60000", 2000, "r1"), Remote("198.18.0.3:60000", 1000, "r2")});
        auto nominating = [&] {
            bool on = false;
            Run([&] { on = HandlerOfLocked(stream)->GetCheckList().isNominating(); });
            return on;
        };
        IceCandidatePairPtr low = PairTo(stream, "198.18.0.3:60000");
        Run([&] { HandlerOfLocked(stream)->OnProbeSucceded(low, low->local.address); });
        EXPECT_TRUE(manager->IsNominationTimerStarted());
        Advance(1000ms);
        EXPECT_FALSE(nominating());
        IceCandidatePairPtr second = PairTo(stream, row.secondSuccess);
        Run([&] { HandlerOfLocked(stream)->OnProbeSucceded(second, second->local.address); });
        // Starts at 1000 because that much time has already been advanced. An immediate nomination
        // skips the loop and leaves this value unchanged.
        std::chrono::milliseconds now = 1000ms;
        // Steps of 100 ms set the precision of the result. The limit ends the loop when nomination
        // does not come, and the comparison then fails with 5000 instead of hanging.
        while (!nominating() && now < 5000ms) {
            Advance(1ms * 100);
            now += 100ms;
        }
        EXPECT_EQ(now, row.nominatedAt);
    }
}

// A check from an address that was not signalled adds a pair only if its user name is known and it
// arrived on one of our own candidates. Each of the two negative rows breaks one of these
// conditions.
TEST_F(IceEventHandlerTest, RemotePeerReflexivePairsOnlyForSignalledUsers) {
    struct Row {
        const char* name;
        const char* user;
        const char* local;
        bool added;
    };
    const std::vector<Row> rows = {
        {"signalled user", "peer", "198.18.0.1:50000", true},
        {"unknown user", "intruder", "198.18.0.1:50000", false},
        {"unknown local address", "peer", "198.18.0.1:50099", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto stream = Running(false, {Remote("198.18.0.2:60000", 2000, "r1")});
        IceCandidatePair probe = PeerCheck("198.18.0.9:7777", row.user, false);
        probe.local.address = IceInetAddress(inet_address::from_string(row.local), false);
        // The base must follow the changed address, or the row with the unknown local address
        // would still carry our real host in the probe.
        probe.local.baseAddress = probe.local.address;
        Run([&] { HandlerOfLocked(stream)->OnProbed(probe); });
        IceCandidatePairPtr pair = PairTo(stream, "198.18.0.9:7777");
        ASSERT_EQ(pair != nullptr, row.added);
        if (pair) {
            // WAITING, not validated: the peer's check reaching us does not prove the way back, so
            // our own check still has to run.
            EXPECT_EQ(pair->state, zor::fwt::ICE_PAIR_WAITING);
            EXPECT_EQ(pair->remote.type, ICE_PRFLX_CANDIDATE);
            EXPECT_EQ(pair->remote.priority, 0x6E0001FFu);
            // The probe brought no password, so this one can only come from the remote user
            // signalled before. It is needed for our own check on the new pair.
            EXPECT_EQ(pair->remoteCredentials.password, PEER_PASSWORD);
        }
    }
}

// An answer that names an address other than the local candidate's reveals a mapping on the way.
// The handler then makes a local candidate for that address, fails the checked pair and puts a new
// pair for the same remote in its place.
TEST_F(IceEventHandlerTest, MappedAddressMakesALocalPeerReflexiveCandidate) {
    auto stream = Running(false, {Remote("198.18.0.2:60000", 2000, "r1")});
    IceCandidatePairPtr checked = PairTo(stream, "198.18.0.2:60000");
    const IceInetAddress mapped(inet_address::from_string("203.0.113.50:40000"), false);
    // Taken before the answer, so that the check at the end counts only what the new candidate
    // added to the manager's table.
    const std::size_t foundationsBefore = manager->GetFoundations().size();
    IceCandidatePairPtr replacement;
    Run([&] {
        auto handler = HandlerOfLocked(stream);
        handler->OnProbeSucceded(checked, mapped);
        ASSERT_EQ(handler->GetLocalPeerReflexiveCandidates().size(), 1u);
        const IceCandidate& made = *handler->GetLocalPeerReflexiveCandidates()[0];
        EXPECT_EQ(made.type, ICE_PRFLX_CANDIDATE);
        EXPECT_EQ(made.address, mapped);
        // The related address leads back to the host from which the check was sent; foundation and
        // priority are taken over from that host as well.
        EXPECT_EQ(made.relatedAddress.to_string(), "198.18.0.1:50000");
        EXPECT_EQ(made.foundation, checked->local.foundation);
        EXPECT_EQ(made.priority, checked->local.priority);
        EXPECT_EQ(checked->state, zor::fwt::ICE_PAIR_FAILED);
        // The replacement is recognised by its local address, since its remote address equals that
        // of the failed pair.
        for (const auto& p : handler->GetCheckList().getCandidatePairs()) {
            if (p->local.address == mapped) {
                replacement = p;
            }
        }
        ASSERT_NE(replacement, nullptr);
        EXPECT_EQ(replacement->state, zor::fwt::ICE_PAIR_WAITING);
        // A late answer to the replaced pair changes nothing.
        handler->OnProbeSucceded(checked, mapped);
        EXPECT_EQ(handler->GetLocalPeerReflexiveCandidates().size(), 1u);
        // The replacement's own answer names its address: an ordinary success.
        handler->OnProbeSucceded(replacement, mapped);
        EXPECT_EQ(replacement->state, zor::fwt::ICE_PAIR_VALIDATED);
        // Yet another mapped address: the same candidate, a duplicate pair.
        handler->OnProbeSucceded(
            replacement, IceInetAddress(inet_address::from_string("203.0.113.51:40000"), false));
        EXPECT_EQ(handler->GetLocalPeerReflexiveCandidates().size(), 1u);
    });
    // One new foundation for the whole sequence; neither the late answer nor the second mapped
    // address adds another.
    EXPECT_EQ(manager->GetFoundations().size(), foundationsBefore + 1);
}

// With the remote relay ruled out by the bandwidth response, a failure of the remaining checks is
// put down to that restriction: ICE_BWM_CANDIDATES_DISABLED is reported although each pair failed
// with ICE_PROBE_TIMEOUT.
TEST_F(IceEventHandlerTest, FailedChecksUnderBandwidthManagementReportItsError) {
    auto stream = Querying(true);
    stream->AddRemoteUser("peer", PEER_PASSWORD,
                          {Remote("198.18.0.2:60000", 2000, "r1"),
                           Candidate(ICE_RELAY_CANDIDATE, ICE_RTP, "203.0.113.77:3478")});
    auto response = std::make_shared<zor::fwt::MSBandwidthConfigurationResponse>();
    response->localSite = {VALID, 500, 600};
    response->localRelaySite = {VALID, 300, 300};
    response->remoteSite = {VALID, 400, 300};
    response->remoteRelaySite = {0, 200, 200};
    Run([&] {
        std::vector<IceCandidate> gathered = {Host(ICE_RTP, "198.18.0.1:50000")};
        HandlerOfLocked(stream)->OnCandidateQuerySucceeded(gathered, response);
    });
    Run([&] { manager->probeCandidates(session); });
    IceCandidatePairPtr pair = PairTo(stream, "198.18.0.2:60000");
    ASSERT_NE(pair, nullptr);
    Run([&] {
        auto handler = HandlerOfLocked(stream);
        // Iterates over a copy, because a failure can change the check list, and the last one
        // makes the manager drop the handler.
        for (const auto& p :
             std::vector<IceCandidatePairPtr>(handler->GetCheckList().getCandidatePairs())) {
            handler->OnProbeFailed(p, zor::fwt::ICE_PROBE_TIMEOUT);
        }
    });
    EXPECT_EQ(completed, std::vector<zor::fwt::ICEError>{zor::fwt::ICE_BWM_CANDIDATES_DISABLED});
    EXPECT_TRUE(manager->GetHandlers().empty());
    EXPECT_FALSE(manager->IsProbeTimerStarted());
}

// While the session's ICE is provisional, a valid pair is noted by the handler but not yet passed
// on. The switch to the final phase passes it on without another successful check.
TEST_F(IceEventHandlerTest, ProvisionalPairsAreReportedWhenTheFinalPhaseStarts) {
    auto stream = AddStream(zor::medialib::MEDIA_STREAM_AUDIO);
    stream->hosts = {Host(ICE_RTP, "198.18.0.1:50000")};
    stream->SetRtcpMuxInUse(true);
    Gather();
    stream->AddRemoteUser("peer", PEER_PASSWORD, {Remote("198.18.0.2:60000", 2000, "r1")});
    session->SetProvisionalIce(true);
    Run([&] { manager->probeCandidates(session); });
    IceCandidatePairPtr pair = PairTo(stream, "198.18.0.2:60000");
    Run([&] { HandlerOfLocked(stream)->OnProbeSucceded(pair, pair->local.address); });
    // The flag is set here although the stream's RTP pair is untouched and no callback was made;
    // both of these follow with the second probeCandidates.
    EXPECT_TRUE(HandlerOfLocked(stream)->AreValidPairsReported());
    EXPECT_EQ(stream->GetIceRtpPair().state, zor::fwt::ICE_PAIR_FROZEN);
    EXPECT_TRUE(provisional.empty());

    session->SetProvisionalIce(false);
    // Probing is started again on the same session with the provisional mark cleared, which is
    // what triggers the report.
    Run([&] { manager->probeCandidates(session); });
    EXPECT_EQ(provisional, std::vector<std::shared_ptr<Stream>>{stream});
    EXPECT_EQ(stream->GetIceRtpPair().remote.address.to_string(), "198.18.0.2:60000");
    EXPECT_TRUE(decisions.empty());  // the pair carries no bandwidth policy
}

TEST_F(IceEventHandlerTest, SuccessIsReportedOnceEveryStreamCompleted) {
    MakeManager(false);
    std::vector<std::shared_ptr<FakeStream>> both;
    int port = 50000;
    for (auto kind : {zor::medialib::MEDIA_STREAM_AUDIO, zor::medialib::MEDIA_STREAM_VIDEO}) {
        // The kind doubles as the media type argument, so the two streams differ in both.
        auto stream = AddStream(kind, kind);
        stream->hosts = {Host(ICE_RTP, ("198.18.0.1:" + std::to_string(port)).c_str())};
        stream->SetRtcpMuxInUse(true);
        both.push_back(stream);
        port += 2;
    }
    Gather();
    both[0]->AddRemoteUser("peer", PEER_PASSWORD, {Remote("198.18.0.2:60000", 2000, "r1")});
    both[1]->AddRemoteUser("peer", PEER_PASSWORD, {Remote("198.18.0.2:60002", 2000, "r2")});
    Run([&] { manager->probeCandidates(session); });
    port = 50000;
    int remotePort = 60000;
    for (const auto& stream : both) {
        const std::string remote = "198.18.0.2:" + std::to_string(remotePort);
        IceCandidatePairPtr pair = PairTo(stream, remote.c_str());
        ASSERT_NE(pair, nullptr);
        Run([&] {
            auto handler = HandlerOfLocked(stream);
            handler->OnProbeSucceded(pair, pair->local.address);
            IceCandidatePair check = PeerCheck(remote.c_str(), "peer", true);
            // PeerCheck fills in port 50000, which fits only the first stream. Taking the local
            // candidate from the pair makes the check match the second stream on port 50002 too.
            check.local = pair->local;
            handler->OnProbed(check);
        });
        // No time is advanced: with a single remote candidate there is no better pair to wait for,
        // so the grace period does not apply.
        EXPECT_EQ(stream->State(), zor::fwt::KDIS_Completed);
        // After the first stream nothing is reported yet; the one report comes with the second,
        // when no stream is left running.
        EXPECT_EQ(completed.size(), stream == both[0] ? 0u : 1u);
        remotePort += 2;
    }
    EXPECT_EQ(completed, std::vector<zor::fwt::ICEError>{zor::fwt::ICE_SUCCEEDED});
}

// A success arms the nomination, then every pair fails before it is due. The timer must stop with
// the failure, so that no nomination happens on a handler the manager has already given up.
TEST_F(IceEventHandlerTest, FailureDropsAPendingNomination) {
    auto stream = Running(
        true, {Remote("198.18.0.2:60000", 2000, "r1"), Remote("198.18.0.3:60000", 1000, "r2")});
    IceCandidatePairPtr low = PairTo(stream, "198.18.0.3:60000");
    IceCandidatePairPtr high = PairTo(stream, "198.18.0.2:60000");
    Run([&] { HandlerOfLocked(stream)->OnProbeSucceded(low, low->local.address); });
    EXPECT_TRUE(manager->IsNominationTimerStarted());
    // Held by the test, because after the failures the manager no longer lists it and its check
    // list is still examined at the end.
    auto handler = HandlerOf(stream);
    Run([&] {
        handler->OnProbeFailed(high, zor::fwt::ICE_PROBE_TIMEOUT);
        // This pair had been validated, yet a later failure still counts against it. With it the
        // last pair is gone and the failure is reported, once and with the plain probe error.
        handler->OnProbeFailed(low, zor::fwt::ICE_PROBE_TIMEOUT);
    });
    EXPECT_EQ(completed, std::vector<zor::fwt::ICEError>{zor::fwt::ICE_PROBE_TIMEOUT});
    EXPECT_FALSE(manager->IsNominationTimerStarted());
    EXPECT_TRUE(manager->GetHandlers().empty());
    // Goes beyond the 2000 ms after which the pending nomination would have come.
    Advance(3s);
    // Starts as true so that the check below can pass only if the lambda really ran and read the
    // value.
    bool nominating = true;
    Run([&] { nominating = handler->GetCheckList().isNominating(); });
    EXPECT_FALSE(nominating);
}

TEST_F(IceEventHandlerTest, AMappedAddressOfThePeersHostIsAMisroutedResponse) {
    auto stream = Running(
        false, {Remote("198.18.0.2:60000", 2000, "r1"), Remote("198.18.0.3:60000", 1000, "r2")});
    IceCandidatePairPtr checked = PairTo(stream, "198.18.0.2:60000");
    // Saved instead of compared with a constant, as the state depends on how far probing has
    // already got with this pair.
    const auto before = checked->state;
    Run([&] {
        auto handler = HandlerOfLocked(stream);
        handler->OnProbeSucceded(
            checked, IceInetAddress(inet_address::from_string("198.18.0.3:60000"), false));
        EXPECT_TRUE(handler->GetLocalPeerReflexiveCandidates().empty());
        EXPECT_EQ(checked->state, before);
        EXPECT_TRUE(handler->GetCheckList().isInCandidatePairs(checked));
    });
}

}  // namespace
}  // namespace endpoint::test
