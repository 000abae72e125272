/*
 * Checks how a manager leads the streams of a session through their handshakes, using fake graphs
 * that record each attempt instead of running it. Finish gives a recorded attempt its result and
 * delivers it, upon which the manager starts the next path, reports completion or fails the call.
 * Streams and channels have to be in place before Start, which begins the handshakes at once. Time
 * moves only through Advance, so the timeout can be tested to the millisecond. The manager is
 * made, used and released on the dispatcher.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "DtlsTestSupport.h"
#include "LogCapture.h"
#include "zor/dtls/DtlsCheckList.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/Session.h"
#include "zor/sip/SRTPProfile.h"

namespace zor::dtls {
namespace {

using namespace std::chrono_literals;
using namespace zor::dtls::test;

// Holds one call, one session and one manager per test, or per round where a test loops and
// replaces them. Graphs are kept in the order in which their streams were added.
class DtlsManagerTest : public zor::net::test::DispatcherFixture {
protected:
    static std::shared_ptr<zor::sip::TLSProfile> Ours() {
        static const auto c = MakeCredentials();
        return c;
    }
    static std::shared_ptr<zor::sip::TLSProfile> Theirs() {
        static const auto c = PeerView(*MakeCredentials());
        return c;
    }

    // Complete enough for a handshake to start, so a test can spoil a single thing and know that
    // this is the cause.
    StreamSetup Setup(zor::medialib::MediaStreamType kind = zor::medialib::MEDIA_STREAM_AUDIO) {
        StreamSetup setup;
        setup.kind = kind;
        setup.local = Ours();
        setup.peer = Theirs();
        return setup;
    }

    // A stream in the session with a recording graph behind its media channel.
    std::shared_ptr<endpoint::Stream> AddStream(const StreamSetup& setup, bool channel = true) {
        auto stream = MakeStream(setup);
        m_session->AddStream(stream);
        if (channel) {
            auto graph = std::make_shared<FakeGraph>(false);
            m_graphs.push_back(graph);
            // The call finds a channel by kind and index, so two streams of one kind need
            // different indexes or the second replaces the first.
            m_call.channels[{setup.kind, setup.index}] = std::make_shared<FakeMediaChannel>(graph);
        }
        return stream;
    }
    // A stream added without a channel has no graph, and at() throws for an index that was not
    // recorded.
    FakeGraph& Graph(std::size_t i = 0) { return *m_graphs.at(i); }

    void Start(bool client) {
        m_dispatcher->SyncCall([&] {
            m_manager = std::make_shared<DtlsManager>(m_call, client);
            m_manager->DoHandshaking(m_session);
        });
    }

    // Ends the oldest recorded attempt of a graph with `result`.
    void Finish(FakeGraph& graph, DtlsError result,
                const std::string& profile = "SRTP_AES128_CM_SHA1_80") {
        ASSERT_FALSE(graph.started.empty());
        // Taken out of the list before delivery, because delivering may start the next path and
        // append a new attempt to the same list.
        auto handler = std::move(graph.started.front());
        graph.started.erase(graph.started.begin());
        handler->result = result;
        handler->profile = profile;
        m_dispatcher->SyncCall([&] { DtlsHandshakingHandlers::Deliver(std::move(handler)); });
    }

    void Probe(const std::shared_ptr<endpoint::Stream>& stream, const DtlsPacketIOState& probe) {
        // Stands in for the receive filter's report of a first hello. The manager must have a
        // handler for the stream, since the result is used without a check.
        m_dispatcher->SyncCall(
            [&] { m_manager->FindEventHandlerByStream(stream)->OnHandshaked(probe); });
    }

    static DtlsPacketIOState RtpPathOf(const StreamSetup& s) {
        return DtlsPacketIOState(
            DTLS_COMPONENT_RTP,
            zor::net::make_connection_desc(zor::net::ITT_UDP, s.localRtp, s.remoteRtp));
    }

    void TearDown() override {
        // Released on the dispatcher like it was made; a test that has already done so leaves an
        // empty pointer, and the reset does nothing.
        m_dispatcher->SyncCall([&] { m_manager.reset(); });
    }

    FakeCall m_call;
    std::shared_ptr<endpoint::Session> m_session = std::make_shared<endpoint::Session>();
    std::vector<std::shared_ptr<FakeGraph>> m_graphs;
    std::shared_ptr<DtlsManager> m_manager;
};

TEST_F(DtlsManagerTest, DisabledStreamsAreSkippedSilently) {
    zor::net::test::LogCapture log("endpoint.DtlsManager", zor::log::Priority::Trace);
    m_session->AddStream(
        std::make_shared<endpoint::DisabledStream>(zor::medialib::MEDIA_STREAM_AUDIO, 0));
    Start(true);
    // Comparing the whole list, at Trace level, shows that no refusal was logged for the stream.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Beginning DTLS Handshaking..."});
    EXPECT_EQ(m_manager->handler_count(), 0u);
    EXPECT_TRUE(m_call.failures.empty());
    // With nothing to do, the call hears neither of a failure nor of a completion.
    EXPECT_EQ(m_call.completed, 0);
}

TEST_F(DtlsManagerTest, WithoutEndpointNothingHappens) {
    m_call.endpoint = false;
    auto stream = AddStream(Setup());
    Start(true);
    EXPECT_EQ(m_manager->handler_count(), 0u);
    // The stream itself is complete, so the missing endpoint alone keeps it idle.
    EXPECT_EQ(stream->GetDtlsStream()->state, IDLE);
    EXPECT_TRUE(Graph().started.empty());
}

// Every refusal is logged; a manager that refused every stream fails the call.
TEST_F(DtlsManagerTest, RefusedStreamsFailTheCallWhenNothingStarts) {
    const struct {
        const char* name;
        void (*change)(StreamSetup&);
        bool channel;
        const char* log;
    } cases[] = {
        {"no remote RTP",
         [](StreamSetup& s) { s.remoteRtp = zor::net::inet_address::default_any(); }, true,
         "Refusing to DTLS handshaking for the audio stream since we don't have remote RTP "
         "address/port or transport channel assigned"},
        {"no channels", [](StreamSetup& s) { s.channels = false; }, true,
         "Refusing to DTLS handshaking for the audio stream since we don't have remote RTP "
         "address/port or transport channel assigned"},
        {"no remote RTCP without mux",
         [](StreamSetup& s) {
             // Multiplexing has to be off here: with it, RTCP shares the RTP path and its own
             // address is not needed.
             s.mux = false;
             s.remoteRtcp = zor::net::inet_address::default_any();
         },
         true,
         "Refusing to DTLS handshaking for the audio stream since we don't use multiplexing and "
         "don't have remote RTCP address/port or transport channel assigned"},
        {"no peer credentials", [](StreamSetup& s) { s.peer = nullptr; }, true,
         "Refusing to DTLS handshaking audio stream since we don't have selected security "
         "profiles for both sides"},
        {"no local credentials", [](StreamSetup& s) { s.local = nullptr; }, true,
         "Refusing to DTLS handshaking audio stream since we don't have selected security "
         "profiles for both sides"},
        {"no media channel", [](StreamSetup&) {}, false,
         "No media channel is available for the audio stream"},
        {"ICE not completed", [](StreamSetup& s) { s.icePairsCompleted = false; }, true,
         "Will not DTLS handshaking for audio stream, because no endpoints defined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zor::net::test::LogCapture log("endpoint.DtlsManager", zor::log::Priority::Debug);
        m_session = std::make_shared<endpoint::Session>();
        m_call = FakeCall();
        m_graphs.clear();
        auto setup = Setup();
        c.change(setup);
        auto stream = AddStream(setup, c.channel);
        Start(true);
        EXPECT_EQ(log.Count(c.log), 1u);
        // The call gets the same error in all rows; the actual reason is found in the log only.
        EXPECT_EQ(m_call.failures, std::vector<DtlsError>{DTLS_NO_CANDIDATE_PAIRS});
        EXPECT_EQ(stream->GetDtlsStream()->state, FAILED);
        EXPECT_FALSE(m_manager->timer_running());
        // Released before the next round replaces the call and the session it was given.
        m_dispatcher->SyncCall([&] { m_manager.reset(); });
    }
}

// Without multiplexing the stream has two paths, handshaked one after the other: the RTCP attempt
// starts only when RTP has succeeded, and the call hears of completion after both.
TEST_F(DtlsManagerTest, ClientHandshakesRtpThenRtcpAndStoresTheKeys) {
    auto setup = Setup();
    setup.mux = false;
    auto stream = AddStream(setup);
    const auto listBefore = stream->GetOfferedSrtpProfiles().size();
    Start(true);
    EXPECT_EQ(stream->GetDtlsStream()->state, RUNNING);
    EXPECT_EQ(Graph().enables, 1);
    ASSERT_EQ(Graph().started.size(), 1u);
    EXPECT_EQ(Graph().started[0]->io_state->component, DTLS_COMPONENT_RTP);
    EXPECT_TRUE(Graph().started[0]->io_state->SamePath(RtpPathOf(setup)));
    EXPECT_EQ(Graph().started[0]->io_state->state, DTLS_STATE_IN_PROGRESS);
    Finish(Graph(), DTLS_SUCCEEDED);
    // Finish removed the RTP attempt, so the one now in the list is new.
    ASSERT_EQ(Graph().started.size(), 1u);
    EXPECT_EQ(Graph().started[0]->io_state->component, DTLS_COMPONENT_RTCP);
    EXPECT_EQ(m_call.completed, 0);
    Finish(Graph(), DTLS_SUCCEEDED);
    EXPECT_EQ(m_call.completed, 1);
    EXPECT_TRUE(m_call.failures.empty());
    EXPECT_EQ(stream->GetDtlsStream()->state, COMPLETED);
    EXPECT_EQ(Graph().stops, 1);
    EXPECT_FALSE(m_manager->timer_running());
    // Two more profiles per component, selected, named and tagged 0.
    EXPECT_EQ(stream->GetOfferedSrtpProfiles().size(), listBefore + 4);
    for (const auto& p : {stream->GetSelectedSrtpProfile(), stream->GetRemoteSrtpProfile(),
                          stream->GetLocalSrtpProfileRef(), stream->GetRemoteSrtpProfileRef()}) {
        ASSERT_TRUE(p);
        EXPECT_EQ(p->suite, "SRTP_AES128_CM_SHA1_80");
        EXPECT_EQ(p->tag, 0u);
        EXPECT_TRUE(p->key);
    }
    EXPECT_EQ(stream->GetDtlsStream()->localRtpProfile->suite, "SRTP_AES128_CM_SHA1_80");
    // A later run leaves a completed stream alone.
    m_dispatcher->SyncCall([&] { m_manager->DoHandshaking(m_session); });
    EXPECT_TRUE(Graph().started.empty());
    EXPECT_FALSE(DtlsManager::IsAnyState(*m_session, RUNNING));
    EXPECT_TRUE(DtlsManager::IsAnyState(*m_session, COMPLETED));
}

// A finished RTP path does not save the stream. The error of the RTCP attempt reaches the call
// unchanged, and the handlers, the graph and the timer are cleaned up as after any end.
TEST_F(DtlsManagerTest, RtcpFailureAfterRtpSuccessEndsTheCallWithItsError) {
    auto setup = Setup();
    setup.mux = false;
    auto stream = AddStream(setup);
    Start(true);
    Finish(Graph(), DTLS_SUCCEEDED);
    Finish(Graph(), DTLS_HANDSHAKING_ERROR);
    EXPECT_EQ(m_call.failures, std::vector<DtlsError>{DTLS_HANDSHAKING_ERROR});
    EXPECT_EQ(m_call.completed, 0);
    EXPECT_EQ(stream->GetDtlsStream()->state, FAILED);
    EXPECT_EQ(m_manager->handler_count(), 0u);
    EXPECT_EQ(Graph().stops, 1);
    EXPECT_FALSE(m_manager->timer_running());
}

// The timer measures 15000 ms from the last start, on both sides.
TEST_F(DtlsManagerTest, HandshakingTimesOutFifteenSecondsAfterTheLastStart) {
    for (const bool client : {true, false}) {
        SCOPED_TRACE(client ? "client" : "server");
        m_session = std::make_shared<endpoint::Session>();
        m_call = FakeCall();
        m_graphs.clear();
        AddStream(Setup());
        Start(client);
        // The server has started nothing, as it waits for a probe, yet its timer runs as well.
        EXPECT_EQ(Graph().started.size(), client ? 1u : 0u);
        Advance(14999ms);
        EXPECT_TRUE(m_call.failures.empty());
        // 14999 ms and 1 ms make the full 15000; the check before shows that nothing fires
        // earlier.
        Advance(1ms);
        EXPECT_EQ(m_call.failures, std::vector<DtlsError>{DTLS_HANDSHAKING_TIMEOUT});
        EXPECT_EQ(m_manager->handler_count(), 0u);
        EXPECT_EQ(Graph().stops, 1);
        // Two more periods pass without a second failure, so the timer does not start again.
        Advance(30s);
        EXPECT_EQ(m_call.failures.size(), 1u);
        m_dispatcher->SyncCall([&] { m_manager.reset(); });
    }
}

TEST_F(DtlsManagerTest, ServerHandshakesOnlyAProbedPathAndRestartsTheTimer) {
    auto setup = Setup();
    auto stream = AddStream(setup);
    Start(false);
    EXPECT_TRUE(Graph().started.empty());
    // Uses up 10 of the first 15 seconds, so that a restart of the timer can be told from none.
    Advance(10s);
    // A probe from another port matches nothing.
    auto stranger = RtpPathOf(setup);
    stranger.connection.remote.port(50099);
    Probe(stream, stranger);
    EXPECT_TRUE(Graph().started.empty());
    Probe(stream, RtpPathOf(setup));
    ASSERT_EQ(Graph().started.size(), 1u);
    // A path taken up because of a probe is marked as nominating, where the client's own start
    // marks it as in progress.
    EXPECT_EQ(Graph().started[0]->io_state->state, DTLS_STATE_NOMINATING);
    // By now 24999 ms have passed since Start, well beyond the first limit, but 1 ms less than
    // 15000 since the probe. Only a restarted timer stays quiet here.
    Advance(14999ms);
    EXPECT_TRUE(m_call.failures.empty());
    Finish(Graph(), DTLS_SUCCEEDED);
    EXPECT_EQ(m_call.completed, 1);
    Advance(30s);
    EXPECT_TRUE(m_call.failures.empty());
}

TEST_F(DtlsManagerTest, TwoStreamsReportCompletionOnceBothAreDone) {
    auto audio = AddStream(Setup());
    auto videoSetup = Setup(zor::medialib::MEDIA_STREAM_VIDEO);
    // Ports of its own keep the video path apart from the audio path.
    videoSetup.localRtp = Loopback(40010);
    videoSetup.remoteRtp = Loopback(50010);
    auto video = AddStream(videoSetup);
    Start(true);
    EXPECT_EQ(m_manager->handler_count(), 2u);
    Finish(Graph(0), DTLS_SUCCEEDED);
    EXPECT_EQ(m_call.completed, 0);
    EXPECT_TRUE(m_manager->timer_running());
    EXPECT_TRUE(DtlsManager::IsAnyState(*m_session, RUNNING));
    Finish(Graph(1), DTLS_SUCCEEDED);
    // Completion is reported once for the whole session, not once for each stream.
    EXPECT_EQ(m_call.completed, 1);
    EXPECT_FALSE(m_manager->timer_running());
    EXPECT_EQ(audio->GetDtlsStream()->state, COMPLETED);
    EXPECT_EQ(video->GetDtlsStream()->state, COMPLETED);
}

TEST_F(DtlsManagerTest, SuccessForAFailedPathStoresNoKeys) {
    auto stream = AddStream(Setup());
    Start(true);
    // Marks the path as failed while its attempt is still open, so the success delivered next
    // comes too late to count.
    Graph().started[0]->io_state->state = DTLS_STATE_FAILED;
    const auto before = stream->GetOfferedSrtpProfiles().size();
    Finish(Graph(), DTLS_SUCCEEDED);
    EXPECT_EQ(stream->GetOfferedSrtpProfiles().size(), before);
    EXPECT_FALSE(stream->GetSelectedSrtpProfile());
    EXPECT_EQ(m_call.completed, 0);
}

TEST_F(DtlsManagerTest, MediaChannelGoneBeforeTheNextPathEndsTheCall) {
    auto setup = Setup();
    // Multiplexing is off so that there is a next path, RTCP, for which the channel is needed
    // again.
    setup.mux = false;
    AddStream(setup);
    Start(true);
    // The handlers hold the channel weakly.
    m_call.channels.clear();
    Finish(Graph(), DTLS_SUCCEEDED);
    // The failure is read only after the dispatcher has worked off what the delivery left behind.
    Settle();
    EXPECT_EQ(m_call.failures, std::vector<DtlsError>{DTLS_NO_MEDIA_CHANNEL});
    EXPECT_TRUE(Graph().started.empty());
}

}  // namespace
}  // namespace zor::dtls
