/*
 * Drives candidate gathering through an IceManager on a fake media path and checks what ends up in
 * each stream: candidates, credentials, priorities, foundations and the Microsoft bandwidth
 * configuration. A test fills a fake stream's hosts, starts query_candidates inside Run, then
 * calls Gather to let the fake path answer; between the two the stream has to be in KDIS_Querying,
 * afterwards in KDIS_Queried. Two tests hold the firewall's worker so that a query falls into a
 * relay build that has not finished. The fixture's manager, session, streams, channels and
 * counters are shared state, so a test that loops over rows rebuilds them for each row.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "IceManagerTestSupport.h"
#include "RecordingAppender.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/fwt/MSBandwidthConfiguration.h"
#include "zor/log/Category.h"

namespace endpoint::test {
namespace {

using zor::fwt::ICE_HOST_CANDIDATE;
using zor::fwt::ICE_RELAY_CANDIDATE;
using zor::fwt::ICE_RTCP;
using zor::fwt::ICE_RTP;
using zor::fwt::ICE_SRFLX_CANDIDATE;
using zor::log::Priority;

// The length must match exactly and each character must be a letter, a digit, '+' or '/'. An empty
// text therefore passes only for length 0, and a padding '=' fails.
bool IsIceText(const std::string& text, std::size_t length) {
    return text.size() == length &&
           text.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/") ==
               std::string::npos;
}

// Every ICE line of the test, at trace level.
class IceLog {
public:
    IceLog() : m_category(zor::log::Category::GetInstance("ice")) {
        // The type name given here is the key by which the destructor finds the appender again, so
        // the two strings have to stay equal.
        auto recorder =
            std::make_unique<zor::log::test::RecordingAppender>(Priority::NotSet, "ice-recording");
        // The raw pointer must be taken before the move below, which leaves the local unique_ptr
        // null.
        m_recorder = recorder.get();
        // Saved before the change to Trace, because the category comes from GetInstance by name
        // and its priority would otherwise stay changed after the test.
        m_previous = m_category.GetPriority();
        m_category.AddAppender(std::move(recorder));
        m_category.SetPriority(Priority::Trace);
    }
    ~IceLog() {
        m_category.SetPriority(m_previous);
        m_category.remove_appender_by_type("ice-recording");
    }
    std::vector<std::string> Messages() const { return m_recorder->Messages(); }

private:
    zor::log::Category& m_category;
    // Not owned: the appender was handed to the category, and this pointer must not be used once
    // the destructor has removed it.
    zor::log::test::RecordingAppender* m_recorder;
    Priority m_previous;
};

using IceCandidateQueryTest = IceFixture;

// Two streams with two components each are gathered beside a disabled one. The disabled stream
// must neither hold up the end of the query nor cause a second report.
TEST_F(IceCandidateQueryTest, GatheringStoresCandidatesWithStrongCredentialsAndReportsOnce) {
    IceLog log;
    auto audio = AddStream(zor::medialib::MEDIA_STREAM_AUDIO);
    audio->hosts = {Host(ICE_RTP, "198.18.0.1:50000"), Host(ICE_RTCP, "198.18.0.1:50001")};
    auto video = AddStream(zor::medialib::MEDIA_STREAM_VIDEO, 2);
    video->hosts = {Host(ICE_RTP, "198.18.0.1:50002"), Host(ICE_RTCP, "198.18.0.1:50003")};
    session->AddStream(std::make_shared<DisabledStream>(zor::medialib::MEDIA_STREAM_TEXT, 0));

    Run([&] { manager->query_candidates(Lookup(), session); });
    EXPECT_EQ(audio->State(), zor::fwt::KDIS_Querying);
    // Starting the query must not report its end, as the media path has not answered yet. The
    // counter may move only with Gather.
    EXPECT_EQ(queriesFinished, 0);
    Gather();

    EXPECT_EQ(queriesFinished, 1);
    // Collects both texts of both streams, so that the size check after the loop proves that no
    // fragment or password is shared: 2 streams times 2 texts gives 4.
    std::set<std::string> texts;
    for (const auto& stream : {audio, video}) {
        const IceStream& ice = stream->Ice();
        EXPECT_EQ(stream->State(), zor::fwt::KDIS_Queried);
        EXPECT_TRUE(IsIceText(ice.localUserFragment, 7)) << ice.localUserFragment;
        EXPECT_TRUE(IsIceText(ice.localPassword, 23));
        texts.insert(ice.localUserFragment);
        texts.insert(ice.localPassword);
        ASSERT_EQ(ice.localCandidates.size(), 2u);
        // The list is sorted by priority, so RTP comes first. The two values differ only in the
        // last byte, FF for RTP and FE for RTCP, which is how the component enters the priority.
        EXPECT_EQ(ice.localCandidates[0]->priority, 0x1E9FFFFFu);
        EXPECT_EQ(ice.localCandidates[1]->priority, 0x1E9FFFFEu);
    }
    EXPECT_EQ(texts.size(), 4u);
    // Two streams went through the same states, yet the endpoint sees each change once, because it
    // is told the state of the whole session.
    EXPECT_EQ(endpoint.states,
              (std::vector<zor::fwt::KDIceState>{zor::fwt::KDIS_Querying, zor::fwt::KDIS_Queried}));

    // Printing goes through every candidate; no line carries a password.
    Run([&] {
        manager->assign_foundations(session);
        manager->printLocalCandidates(audio);
    });
    const std::vector<std::string> messages = log.Messages();
    EXPECT_FALSE(messages.empty());
    for (const std::string& message : messages) {
        for (const auto& stream : {audio, video}) {
            EXPECT_EQ(message.find(stream->Ice().localPassword), std::string::npos) << message;
        }
    }
}

// A query while the configured relays are being built (a TURN server set
// just now, the first build after start) gathers with the new list, not the
// list in force before or none.
TEST_F(IceCandidateQueryTest, AQueryDuringARelayBuildGathersWithTheBuiltRelays) {
    auto audio = AddStream(zor::medialib::MEDIA_STREAM_AUDIO);
    audio->hosts = {Host(ICE_RTP, "198.18.0.1:50000"), Host(ICE_RTCP, "198.18.0.1:50001")};
    std::promise<void> release;
    // Occupies the worker until the promise is set, so the build requested below cannot finish and
    // the query is sure to fall inside it. The future is shared to make the lambda copyable, which
    // a plain std::future capture would prevent.
    firewall->GetWorker().Post([held = release.get_future().share()] { held.wait(); });
    auto configuration = std::make_shared<zor::fwt::IceConfiguration>();
    configuration->Enabled = true;
    configuration->TurnServer = "127.0.0.1:3478";
    configuration->TransportTypes = zor::fwt::ICE_TRANSPORT_UDP_RELAY;
    configuration->Username = "user";
    configuration->Password = "secret";
    firewall->ApplyIETFMediaRelaysAsync(configuration);

    Run([&] { manager->query_candidates(Lookup(), session); });
    // Work already posted gets its chance to run first; without this the empty query list would
    // prove little, since a gathering begun too early might not have shown up yet.
    Settle();
    EXPECT_TRUE(ChannelOf(audio).graph.queries.empty()) << "gathering started before the build";
    EXPECT_EQ(audio->State(), zor::fwt::KDIS_Querying);
    EXPECT_EQ(queriesFinished, 0);

    release.set_value();
    // An empty synchronous call serves as a barrier: it comes back after the worker has got
    // through the tasks queued before it, the relay build among them. Settle then lets the results
    // reach the manager.
    firewall->GetWorker().SyncCall([] {});
    Settle();
    Run([&] {
        auto& queries = ChannelOf(audio).graph.queries;
        // A failed ASSERT inside this lambda leaves only the lambda, not the test, but it still
        // keeps the lines below from indexing an empty list.
        ASSERT_EQ(queries.size(), 1u);
        ASSERT_TRUE(queries[0]->relays);
        ASSERT_EQ(queries[0]->relays->size(), 1u);
        EXPECT_EQ(queries[0]->relays->front().hostName, "127.0.0.1");
        EXPECT_EQ(queries[0]->relays->front().udpPort, 3478);
    });
    Gather();
    EXPECT_EQ(queriesFinished, 1);
    EXPECT_EQ(audio->State(), zor::fwt::KDIS_Queried);
}

// A manager gone while the relays are built starts nothing afterwards.
TEST_F(IceCandidateQueryTest, AManagerGoneDuringARelayBuildStartsNoGathering) {
    auto audio = AddStream(zor::medialib::MEDIA_STREAM_AUDIO);
    audio->hosts = {Host(ICE_RTP, "198.18.0.1:50000")};
    std::promise<void> release;
    firewall->GetWorker().Post([held = release.get_future().share()] { held.wait(); });
    // Applying the configuration already in force is enough here, as only a pending build matters
    // and not its result.
    firewall->ApplyIETFMediaRelaysAsync(firewall->GetConfiguration());
    // The query and the reset share one Run, so nothing else on the loop comes between them and
    // the manager goes while its query still waits for the relays.
    Run([&] {
        manager->query_candidates(Lookup(), session);
        manager.reset();
    });
    release.set_value();
    firewall->GetWorker().SyncCall([] {});
    Settle();
    // The fake channel belongs to the fixture and outlives the manager, so it can still show
    // whether a gathering was started.
    Run([&] { EXPECT_TRUE(ChannelOf(audio).graph.queries.empty()); });
}

// Repeated generation guards against a fixed or poorly seeded source: 64 passwords must give 64
// different set entries. User names are checked for form only, not for uniqueness.
TEST_F(IceCandidateQueryTest, CredentialsComeFromTheIceCharacterSet) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const zor::fwt::UsernamePassword credentials = IceManager::GenerateCredentials();
        EXPECT_TRUE(IsIceText(credentials.username, 7)) << credentials.username;
        EXPECT_TRUE(IsIceText(credentials.password, 23)) << credentials.password;
        seen.insert(credentials.password);
    }
    EXPECT_EQ(seen.size(), 64u);
}

// Each of the three streams is left out for its own reason: one is disabled, one already has local
// candidates, one has no media channel.
TEST_F(IceCandidateQueryTest, NothingToQueryFinishesAtOnce) {
    session->AddStream(std::make_shared<DisabledStream>(zor::medialib::MEDIA_STREAM_AUDIO, 0));
    auto queried = AddStream(zor::medialib::MEDIA_STREAM_VIDEO, 2);
    queried->SetLocal({Host(ICE_RTP, "198.18.0.1:50002")});
    auto idle = AddStream(zor::medialib::MEDIA_STREAM_TEXT);
    // Acts on the last channel added, so this line has to follow directly after the AddStream of
    // the idle stream.
    channels.back().reset();  // no media channel: not queried
    int finishedInside = -1;
    Run([&] {
        manager->query_candidates(Lookup(), session);
        // Read inside the same Run as the query, which proves that the end was reported before
        // query_candidates returned and not by a task posted for later.
        finishedInside = queriesFinished;
    });
    EXPECT_EQ(finishedInside, 1);
    EXPECT_TRUE(manager->GetHandlers().empty());
    EXPECT_EQ(idle->State(), zor::fwt::KDIS_Idle);
    EXPECT_EQ(endpoint.states.back(), zor::fwt::KDIS_Completed);
}

TEST_F(IceCandidateQueryTest, FoundationsFollowTypeTransportAndBaseAddressAcrossStreams) {
    auto audio = AddStream(zor::medialib::MEDIA_STREAM_AUDIO);
    auto video = AddStream(zor::medialib::MEDIA_STREAM_VIDEO, 2);
    struct Row {
        std::shared_ptr<FakeStream> stream;
        IceCandidate candidate;
        const char* foundation;
    };
    const std::vector<Row> rows = {
        {audio, Host(ICE_RTP, "198.18.0.1:50000"), "1"},
        {audio, Host(ICE_RTCP, "198.18.0.1:50001"), "1"},  // only the port differs
        {audio, Candidate(ICE_SRFLX_CANDIDATE, ICE_RTP, "203.0.113.1:40000", "198.18.0.1:50000"),
         "2"},
        {audio, Candidate(ICE_RELAY_CANDIDATE, ICE_RTP, "203.0.113.9:3478", "203.0.113.9:3478"),
         "3"},
        {video, Host(ICE_RTP, "198.18.0.1:50002"), "1"},  // the audio host's key
        {video,
         Candidate(ICE_HOST_CANDIDATE, ICE_RTP, "198.18.0.1:50004", nullptr,
                   zor::net::ITT_TCP_PASSIVE),
         "4"},
    };
    std::vector<IceCandidate> audioLocal, videoLocal;
    for (const Row& row : rows) {
        (row.stream == audio ? audioLocal : videoLocal).push_back(row.candidate);
    }
    audio->SetLocal(audioLocal);
    video->SetLocal(videoLocal);
    // Priorities run from 1 to 4 for audio and 5 to 6 for video. As the expected numbers follow
    // the order before the sort, foundations must be given out first; after sorting, the audio
    // relay would come first and take "1".
    std::uint32_t priority = 1;
    for (const auto& s : {audio, video}) {
        for (const auto& c : s->Ice().localCandidates) {
            c->priority = priority++;  // rising: the sort reverses the list
        }
    }
    Run([&] { manager->assign_foundations(session); });
    for (const Row& row : rows) {
        bool found = false;
        for (const auto& c : row.stream->Ice().localCandidates) {
            // Candidates are found by address and component instead of by index, because
            // assign_foundations has reordered the lists.
            if (c->address == row.candidate.address && c->component == row.candidate.component) {
                EXPECT_EQ(c->foundation, row.foundation) << c->address.to_string();
                found = true;
            }
        }
        EXPECT_TRUE(found);
    }
    for (const auto& s : {audio, video}) {
        const auto& list = s->Ice().localCandidates;
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a->priority > b->priority;
        }));
    }
    // The table lives with the manager: a later run keeps the numbers.
    video->SetLocal(
        {Candidate(ICE_SRFLX_CANDIDATE, ICE_RTP, "203.0.113.1:40002", "198.18.0.1:50002")});
    // The new video candidate differs from the audio reflexive one in its ports only, so it has
    // the same key and must get that key's "2" again.
    Run([&] { manager->assign_foundations(session); });
    EXPECT_EQ(video->Ice().localCandidates[0]->foundation, "2");
}

// The query builds a bandwidth configuration only with the firewall's flag set, a remote user
// known and a media kind that takes part. Amounts depend on the media type as well as the kind:
// secondary video starts at 70 as type 6 but at 40 as type 2.
TEST_F(IceCandidateQueryTest, MicrosoftBandwidthConfigurationByStream) {
    struct Row {
        const char* name;
        MediaStreamType kind;
        int mediaType;
        bool flag;
        bool remoteUser;
        bool remoteHost;
        // Expected; minTx 0: no configuration.
        zor::fwt::MsBWMReservationAmount amount;
    };
    const std::vector<Row> rows = {
        {"audio", zor::medialib::MEDIA_STREAM_AUDIO, 1, true, true, true, {40, 200, 40, 200}},
        {"video", zor::medialib::MEDIA_STREAM_VIDEO, 2, true, true, true, {40, 12000, 40, 12000}},
        {"application sharing",
         zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO,
         6,
         true,
         true,
         true,
         {70, 12000, 70, 12000}},
        {"presentation video",
         zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO,
         2,
         true,
         true,
         true,
         {40, 12000, 40, 12000}},
        {"FECC", zor::medialib::MEDIA_STREAM_FECC, 5, true, true, true, {}},
        {"before any answer", zor::medialib::MEDIA_STREAM_AUDIO, 1, true, false, true, {}},
        {"flag clear", zor::medialib::MEDIA_STREAM_AUDIO, 1, false, true, true, {}},
        {"no remote host",
         zor::medialib::MEDIA_STREAM_AUDIO,
         1,
         true,
         true,
         false,
         {40, 200, 40, 200}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new manager, session and stream list keep one row's handler and remote user from
        // leaking into the next.
        MakeManager(true);
        session = std::make_shared<Session>();
        streams.clear();
        channels.clear();
        manager->SetMicrosoftMode(true);
        firewall->SetBandwidthManagementEnabled(row.flag);
        auto stream = AddStream(row.kind, row.mediaType);
        stream->hosts = {Host(ICE_RTP, "198.18.0.1:50000")};
        stream->SetRemoteRtpAddress(inet_address::from_string("198.51.100.5:7000"));
        if (row.remoteUser) {
            std::vector<IceCandidate> remote = {
                Candidate(ICE_RELAY_CANDIDATE, ICE_RTP, "203.0.113.9:3478"),
                Candidate(ICE_SRFLX_CANDIDATE, ICE_RTP, "203.0.113.7:4000", "10.0.0.7:4000")};
            if (row.remoteHost) {
                remote.push_back(Host(ICE_RTP, "10.0.0.7:4000"));
                remote.push_back(Host(ICE_RTCP, "10.0.0.7:4001"));
            }
            stream->AddRemoteUser("peer", "peerpasswordpeerpasswor", remote);
        }
        Run([&] { manager->query_candidates(Lookup(), session); });
        auto handler = HandlerOf(stream);
        // A handler exists even in rows that expect no configuration: the query itself goes ahead,
        // only without bandwidth data.
        ASSERT_NE(handler, nullptr);
        const auto configuration = handler->GetBandwidthConfiguration();
        if (row.amount.minTx == 0) {
            EXPECT_EQ(configuration, nullptr);
            continue;
        }
        ASSERT_NE(configuration, nullptr);
        EXPECT_EQ(configuration->amount, row.amount);
        // The peer's RTP host candidate wins, and its RTCP port 4001 must not be chosen. Without a
        // host candidate the stream's current remote RTP address is used instead.
        EXPECT_EQ(configuration->remoteSite.to_string(),
                  row.remoteHost ? "10.0.0.7:4000" : "198.51.100.5:7000");
        EXPECT_EQ(configuration->remoteRelaySite.to_string(), "203.0.113.9:3478");
        EXPECT_EQ(configuration->sipCallId, "call-id@test");
    }
}

// Queries a running stream twice. A remote user name the media path already knows changes nothing,
// while an unknown one restarts the stream and hands the controlling role to the peer.
TEST_F(IceCandidateQueryTest, RemoteRestartQueriesTheStreamAgainAsControlled) {
    auto stream = AddStream(zor::medialib::MEDIA_STREAM_AUDIO);
    stream->hosts = {Host(ICE_RTP, "198.18.0.1:50000")};
    Gather();
    const std::string oldPassword = stream->Ice().localPassword;
    FakeGraph& graph = ChannelOf(stream).graph;

    // Running with a remote user the media path knows: no restart.
    stream->SetState(zor::fwt::KDIS_FinalRunning);
    stream->AddRemoteUser("first", "firstpasswordfirstpassw", {Host(ICE_RTP, "198.18.0.2:60000")});
    // Stands for the user names the media path knows; it matches the remote user just added, so
    // the next query must leave the stream running.
    graph.users = {"first"};
    Run([&] { manager->query_candidates(Lookup(), session); });
    EXPECT_EQ(stream->State(), zor::fwt::KDIS_FinalRunning);
    EXPECT_TRUE(manager->IsControlling());

    // The peer's new user name is unknown there: a restart.
    stream->Ice().remoteCredentials.clear();
    stream->AddRemoteUser("again", "againpasswordagainpassw", {Host(ICE_RTP, "198.18.0.2:60002")});
    // Kept for the comparison below, which shows that the restart made a new handler instead of
    // reusing this one.
    auto before = HandlerOf(stream);
    Run([&] { manager->query_candidates(Lookup(), session); });
    EXPECT_FALSE(manager->IsControlling());
    EXPECT_EQ(graph.remoteAddressResets, 1);
    EXPECT_EQ(graph.stopped, std::vector<std::string>{""});
    // The old remote address belongs to the previous run, so the restart has to clear it before
    // new checks choose another.
    EXPECT_FALSE(stream->GetRemoteRtpAddress().is_address_specified());
    EXPECT_EQ(stream->State(), zor::fwt::KDIS_Querying);
    EXPECT_NE(HandlerOf(stream), before);
    Gather();
    EXPECT_EQ(stream->State(), zor::fwt::KDIS_Queried);
    EXPECT_NE(stream->Ice().localPassword, oldPassword);
    // The new handler must have taken over the manager's changed role, otherwise both sides would
    // act as controlling.
    EXPECT_FALSE(HandlerOf(stream)->IsControlling());
}

}  // namespace
}  // namespace endpoint::test
