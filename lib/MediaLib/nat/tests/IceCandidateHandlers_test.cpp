/*
 * Runs IceCandidateHandlers against a fake stream, channel and graph, and checks both what the
 * handlers pass to the graph and what they report back. Operations run on the fixture's
 * dispatcher, and posted work is settled before results are read. The fake graph keeps the
 * queries, probes and keep-alives it is given, so a test can play the media path by filling in a
 * result and completing the object from another thread. Outcomes reach a recording subclass, which
 * turns each into a line of text and notes whether it arrived on the dispatcher.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DispatcherFixture.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceRtpGraph.h"

namespace {

using namespace zor::fwt;
using zor::medialib::MediaStreamType;
using zor::net::inet_address;

// The handlers only pass the relay list on: a stand-in that is never read.
std::shared_ptr<const MediaRelayInfoList> Relays() {
    // The returned pointer shares ownership of this int but is typed as a relay list. That gives a
    // non-null pointer that can be compared by identity; reading through it would treat an int as
    // a list.
    auto holder = std::make_shared<int>(0);
    return std::shared_ptr<const MediaRelayInfoList>(
        holder, reinterpret_cast<const MediaRelayInfoList*>(holder.get()));
}

// The base equals the address and the foundation stays unset, so candidates from here differ by
// component and address alone unless the test changes more.
IceCandidate Host(IceComponentType component, const char* address) {
    IceCandidate c;
    c.component = component;
    c.transportType = zor::net::ITT_UDP;
    c.address = IceInetAddress(inet_address::from_string(address), false);
    c.baseAddress = c.address;
    c.type = ICE_HOST_CANDIDATE;
    c.carrierTransport = zor::net::ITT_UDP;
    return c;
}

// The kind goes to the base class while the media type is held here, so a test can combine them
// freely, such as secondary video with media type 2 or 6.
class FakeStream : public endpoint::Stream {
public:
    FakeStream(MediaStreamType kind, int mediaType)
        : Stream(kind, 0, NULL_CODEC_SETTINGS, endpoint::StreamTransportChannels::nothing(),
                 KDMM_ALL, "RTP/AVP"),
          m_mediaType(mediaType) {}
    int GetMediaType() const override { return m_mediaType; }
    void make_payload_list() override {}
    // Answers during the call itself and passes on each entry, even several for one component. Any
    // choice between them is left to the handler.
    void QueryIceHostCandidates(IceCandidateQueryHandler& handler) override {
        for (const IceCandidate& c : hosts) {
            handler.AddCandidate(c);
        }
    }
    // Fill this before CandidateQuery runs; left empty, the stream offers no host candidate.
    std::vector<IceCandidate> hosts;

private:
    int m_mediaType;
};

// Nothing here locks. Tests read the members after the dispatcher has settled or the media thread
// has been joined.
class FakeGraph : public IceRtpGraph {
public:
    explicit FakeGraph(MediaStreamType kind) : m_kind(kind) {}
    MediaStreamType GetIceGraphKind() const override { return m_kind; }
    void EnableIceLegacyMode(bool legacy) override {
        calls.push_back(std::string("legacy ") + (legacy ? "on" : "off"));
    }
    // The graph becomes a second owner of the handlers. This makes no cycle, because the handlers
    // are given the channel as a weak pointer.
    void EnableIceConnChecks(std::shared_ptr<IceCandidateHandlers> handlers) override {
        calls.push_back("checks");
        enabled = std::move(handlers);
    }
    bool is_ice_user_exists(const std::string& userName) const override {
        return users.count(userName) != 0;
    }
    // Replaces the whole set, so a user missing from the latest update no longer exists.
    void updateICERemoteUsers(const std::unordered_set<std::string>& userNames) override {
        users = userNames;
    }
    // The probe is not run. It stays pending until a test moves it out, which leaves a null entry
    // and keeps the later indexes unchanged.
    void start_ice_probe(std::unique_ptr<IceConnectivityProbeHandler> probe) override {
        probes.push_back(std::move(probe));
    }
    void SubmitIceKeepAlive(std::shared_ptr<IceKeepAlive> keepAlive) override {
        keepAlives.push_back(std::move(keepAlive));
    }
    void StopIceProbes(const std::string& userName) override {
        calls.push_back("stop probes '" + userName + "'");
    }
    void TerminateTURNAllocations() override { calls.push_back("terminate turn"); }
    void ObtainStunTurnCandidates(std::unique_ptr<IceCandidateQueryHandler> query) override {
        queries.push_back(std::move(query));
    }
    void SetTransportAddresses(const IceCandidatePair& pair) override {
        calls.push_back("transport " + pair.toString());
    }

    std::vector<std::string> calls;
    std::shared_ptr<IceCandidateHandlers> enabled;
    std::unordered_set<std::string> users;
    std::vector<std::unique_ptr<IceConnectivityProbeHandler>> probes;
    std::vector<std::shared_ptr<IceKeepAlive>> keepAlives;
    std::vector<std::unique_ptr<IceCandidateQueryHandler>> queries;

private:
    MediaStreamType m_kind;
};

// Holds the graph by value, so dropping the last reference to the channel destroys the graph too.
// The "channel gone" cases rely on this.
class FakeChannel : public IceMediaChannel {
public:
    explicit FakeChannel(MediaStreamType kind) : graph(kind) {}
    IceRtpGraph* GetIceRtpGraph() override { return &graph; }
    FakeGraph graph;
};

// Records every outcome with the thread it came on.
class RecordingHandlers : public IceCandidateHandlers {
public:
    // Starts as controlling with a fixed tie breaker, and the first test reads both values back.
    RecordingHandlers(std::weak_ptr<IceMediaChannel> channel,
                      std::shared_ptr<endpoint::Stream> stream)
        : IceCandidateHandlers(std::move(channel), std::move(stream), true, 0x1122334455667788ull) {
    }

    // Keeps the candidates in the order received, so a test that compares the text also checks
    // their order.
    void OnCandidateQuerySucceeded(
        std::vector<IceCandidate>& candidates,
        std::shared_ptr<MSBandwidthConfigurationResponse> response) override {
        std::string text = "gathered";
        for (const IceCandidate& c : candidates) {
            text += " " + c.address.to_string() + "/" + to_string(c.type);
        }
        Record(text + (response ? " +bwm" : ""));
    }
    void OnCandidateQueryFailed(ICEError error) override {
        Record(std::string("gathering failed ") + iceError2str(error));
    }
    void OnProbed(const IceCandidatePair& probe) override { Record("probed " + probe.toString()); }
    // Names the pair by its local foundation, which is why Pair() takes a short label such as "a"
    // for it.
    void OnProbeSucceded(std::shared_ptr<IceCandidatePair> pair,
                         const IceInetAddress& mapped) override {
        Record("succeeded " + pair->local.foundation + " " + mapped.to_string());
    }
    void OnProbeFailed(std::shared_ptr<IceCandidatePair> pair, ICEError error) override {
        Record("failed " + pair->local.foundation + " " + iceError2str(error));
    }
    bool isApplicationSharing() const override { return false; }
    void OnRoleSwitched(bool controlling) override {
        Record(std::string("role ") + (controlling ? "controlling" : "controlled"));
    }

    std::vector<std::string> events;
    bool offDispatcher = false;

private:
    // Sets a flag instead of failing on the spot. The flag is never cleared, so one event on a
    // wrong thread makes every later Events() call on these handlers fail.
    void Record(const std::string& text) {
        offDispatcher |= !GetDispatcher().IsOwnThread();
        events.push_back(text);
    }
};

class IceCandidateHandlersTest : public zor::net::test::DispatcherFixture {
protected:
    // The handlers are constructed inside SyncCall, on the thread their events are later expected
    // on. A loop may call this again once TearDown has dropped the previous set.
    void Make(MediaStreamType kind = zor::medialib::MEDIA_STREAM_AUDIO, int mediaType = 1) {
        m_stream = std::make_shared<FakeStream>(kind, mediaType);
        m_channel = std::make_shared<FakeChannel>(kind);
        m_handlers = m_dispatcher->SyncCall(
            [&] { return std::make_shared<RecordingHandlers>(m_channel, m_stream); });
    }
    // Releases the handlers and the channel on the dispatcher. Looping tests also call it by hand;
    // the framework's own call afterwards then resets empty pointers, which does nothing.
    void TearDown() override {
        m_dispatcher->SyncCall([&] {
            m_handlers.reset();
            m_channel.reset();
        });
    }
    // SyncCall covers f itself, and Settle covers what f posted. Without the second step a test
    // could read the events too early.
    template <class F>
    void OnDispatcher(F f) {
        m_dispatcher->SyncCall(f);
        Settle();
    }
    // Reads on the dispatcher, where the events are written, and hands back a copy the test thread
    // can compare at leisure.
    std::vector<std::string> Events() {
        return m_dispatcher->SyncCall([&] {
            EXPECT_FALSE(m_handlers->offDispatcher);
            return m_handlers->events;
        });
    }
    // The label goes on the local candidate after construction and the remote foundation stays
    // unset, which matches the "{t:}" in the expected transport text below.
    std::shared_ptr<IceCandidatePair> Pair(const char* foundation, IceComponentType component) {
        auto pair = std::make_shared<IceCandidatePair>(Host(component, "127.0.0.1:5000"),
                                                       Host(component, "127.0.0.2:6000"),
                                                       UsernamePassword{"peer", "pw"}, true);
        pair->local.foundation = foundation;
        return pair;
    }

    std::shared_ptr<FakeStream> m_stream;
    std::shared_ptr<FakeChannel> m_channel;
    std::shared_ptr<RecordingHandlers> m_handlers;
};

// For most kinds the media type plays no visible part in the table. Secondary video is the
// exception: type 2 expects 12000 and stream type 3, type 6 expects 50000 and stream type 4.
TEST_F(IceCandidateHandlersTest, BandwidthAndMicrosoftStreamTypeByKind) {
    struct Case {
        MediaStreamType kind;
        int mediaType;
        std::uint32_t bandwidth;
        std::uint32_t msType;
    };
    const std::vector<Case> cases = {
        {zor::medialib::MEDIA_STREAM_AUDIO, 1, 200, 1},
        {zor::medialib::MEDIA_STREAM_VIDEO, 2, 12000, 2},
        {zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 2, 12000, 3},
        {zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 6, 50000, 4},
        {zor::medialib::MEDIA_STREAM_FECC, 5, 5, 1},
        {zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, 2, 12000, 2},
        {zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, 2, 12000, 2},
        {zor::medialib::MEDIA_STREAM_BFCP, 7, 16, 1},
        {zor::medialib::MEDIA_STREAM_TEXT, 4, 5, 1},
        {zor::medialib::MEDIA_STREAM_UNKNOWN, 0, 16, 1},
    };
    // Each case gets new handlers, so the provisional, inactive and controlling checks below apply
    // to the starting state and not to leftovers of the previous case.
    for (const Case& c : cases) {
        Make(c.kind, c.mediaType);
        EXPECT_EQ(m_handlers->GetBandwidth(), c.bandwidth) << int(c.kind) << "/" << c.mediaType;
        EXPECT_EQ(m_handlers->GetMsStreamType(), c.msType) << int(c.kind) << "/" << c.mediaType;
        EXPECT_TRUE(m_handlers->IsProvisional());
        EXPECT_FALSE(m_handlers->IsActive());
        EXPECT_TRUE(m_handlers->IsControlling());
        EXPECT_EQ(m_handlers->GetTieBreaker(), 0x1122334455667788ull);
        TearDown();
    }
}

TEST_F(IceCandidateHandlersTest, GatheringWithoutRelaysReportsHostsAfterTheCallReturned) {
    Make();
    // There are two RTP hosts and one RTCP host. The expected event has 5000 and 5001 but not
    // 5002, so one host per component is reported and the earlier RTP one wins.
    m_stream->hosts = {Host(ICE_RTP, "127.0.0.1:5000"), Host(ICE_RTP, "127.0.0.1:5002"),
                       Host(ICE_RTCP, "127.0.0.1:5001")};
    m_dispatcher->SyncCall([&] {
        m_handlers->CandidateQuery(nullptr, m_stream);
        // This runs in the same dispatcher task as the query. An outcome reported from inside
        // CandidateQuery would already be in the list here.
        EXPECT_TRUE(m_handlers->events.empty());
    });
    Settle();
    EXPECT_EQ(Events(),
              std::vector<std::string>{"gathered 127.0.0.1:5000/host 127.0.0.1:5001/host"});
    // With a null relay list the graph is not asked at all.
    EXPECT_TRUE(m_channel->graph.queries.empty());
}

TEST_F(IceCandidateHandlersTest, GatheringWithRelaysGoesThroughTheGraph) {
    Make();
    m_stream->hosts = {Host(ICE_RTP, "127.0.0.1:5000")};
    auto relays = Relays();
    OnDispatcher([&] { m_handlers->CandidateQuery(relays, m_stream); });
    // With relays the host candidates are held back until the graph's query completes, so there is
    // no early partial event.
    EXPECT_TRUE(Events().empty());
    ASSERT_EQ(m_channel->graph.queries.size(), 1u);
    std::unique_ptr<IceCandidateQueryHandler> query = std::move(m_channel->graph.queries[0]);
    EXPECT_TRUE(query->relays == relays);
    EXPECT_EQ(query->owner, m_handlers);
    // The query starts out as not completed, so whoever completes it has to set the result first.
    EXPECT_EQ(query->result, ICE_NOT_COMPLETED);
    // The media path completes from its own thread.
    std::thread media([&] {
        IceCandidate reflexive = Host(ICE_RTP, "192.0.2.7:40000");
        reflexive.type = ICE_SRFLX_CANDIDATE;
        query->AddCandidate(reflexive);
        query->result = ICE_SUCCEEDED;
        IceCandidateHandlers::CompleteCandidateQuery(std::move(query));
    });
    // Joining first guarantees that the completion has been handed over before Settle waits for
    // it.
    media.join();
    Settle();
    EXPECT_EQ(Events(),
              std::vector<std::string>{"gathered 127.0.0.1:5000/host 192.0.2.7:40000/srflx"});
}

// Two different causes lead to the same error: no host candidate although relays and graph are
// there, and a host candidate whose channel has expired.
TEST_F(IceCandidateHandlersTest, GatheringFailures) {
    struct Case {
        const char* what;
        bool hosts;
        bool channel;
    };
    for (const Case& c : {Case{"no host candidate, relays given", false, true},
                          Case{"channel gone", true, false}}) {
        Make();
        if (c.hosts) {
            m_stream->hosts = {Host(ICE_RTP, "127.0.0.1:5000")};
        }
        if (!c.channel) {
            // m_channel is the last owner at this point, so the channel is destroyed here, on the
            // dispatcher.
            m_dispatcher->SyncCall([&] { m_channel.reset(); });
        }
        auto relays = Relays();
        OnDispatcher([&] { m_handlers->CandidateQuery(relays, m_stream); });
        EXPECT_EQ(Events(),
                  std::vector<std::string>{"gathering failed ICE_NO_CANDIDATES_AVAILABLE"})
            << c.what;
        TearDown();
    }
}

TEST_F(IceCandidateHandlersTest, ChecksReportOnlyWhileEnabled) {
    Make();
    const auto pair = Pair("a", ICE_RTP);
    // Not enabled yet: the outcome is dropped.
    OnDispatcher([&] { m_handlers->ConnectivityProbe(pair); });
    // The probe goes to the graph even though checks are not enabled. What gets suppressed is the
    // report of its outcome.
    ASSERT_EQ(m_channel->graph.probes.size(), 1u);
    IceConnectivityProbeHandler::Complete(std::move(m_channel->graph.probes[0]));
    Settle();
    EXPECT_TRUE(Events().empty());

    bool enabled = false;
    OnDispatcher([&] { enabled = m_handlers->SetConnCheckCredentials("ufrag", "password"); });
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(m_handlers->IsActive());
    // The legacy mode has to be set before the checks are enabled, and comparing the vector fixes
    // that order.
    EXPECT_EQ(m_channel->graph.calls, (std::vector<std::string>{"legacy off", "checks"}));
    EXPECT_EQ(m_channel->graph.enabled, m_handlers);
    EXPECT_EQ(m_handlers->GetConnCheckCredentials(), (UsernamePassword{"ufrag", "password"}));

    OnDispatcher([&] {
        m_handlers->ConnectivityProbe(pair);
        m_handlers->ConnectivityProbe(Pair("b", ICE_RTCP));
    });
    // Entry 0 is the null left by the first probe, so the two new ones sit at 1 and 2.
    ASSERT_EQ(m_channel->graph.probes.size(), 3u);
    std::unique_ptr<IceConnectivityProbeHandler> success = std::move(m_channel->graph.probes[1]);
    std::unique_ptr<IceConnectivityProbeHandler> failure = std::move(m_channel->graph.probes[2]);
    EXPECT_EQ(success->result, ICE_NOT_COMPLETED);
    // The mapped address begins as the any-address with port 0 and gets a meaning once a success
    // fills it in.
    EXPECT_EQ(success->mappedAddress, IceInetAddress(inet_address::v4_any(0), false));
    std::thread media([&] {
        success->result = ICE_SUCCEEDED;
        success->mappedAddress = IceInetAddress(inet_address::from_string("192.0.2.9:7000"), false);
        IceConnectivityProbeHandler::Complete(std::move(success));
        // A failure needs no mapped address, since its event carries just the error. It is
        // completed after the success, and the expected events keep that order.
        failure->result = ICE_PROBE_TIMEOUT;
        IceConnectivityProbeHandler::Complete(std::move(failure));
    });
    media.join();
    Settle();
    EXPECT_EQ(Events(), (std::vector<std::string>{"succeeded a 192.0.2.9:7000",
                                                  "failed b ICE_PROBE_TIMEOUT"}));
}

TEST_F(IceCandidateHandlersTest, ChannelGoneFailsChecksAndCredentials) {
    Make();
    // Enables the checks while the channel still exists; otherwise the failure expected below
    // would be dropped instead of reported.
    OnDispatcher([&] { m_handlers->SetConnCheckCredentials("u", "p"); });
    m_dispatcher->SyncCall([&] { m_channel.reset(); });
    OnDispatcher([&] { m_handlers->ConnectivityProbe(Pair("a", ICE_RTP)); });
    EXPECT_EQ(Events(), std::vector<std::string>{"failed a ICE_NO_MEDIA_CHANNEL"});

    // Starts as true so that a lambda that never ran would fail the test. The || chain evaluates
    // its next call only after a false one, so a false result proves that all three returned
    // false.
    bool result = true;
    OnDispatcher([&] {
        result = m_handlers->SetConnCheckCredentials("u", "p") ||
                 m_handlers->updateICERemoteUsers({"peer"}) ||
                 m_handlers->is_remote_user_exists("peer");
        // These calls return nothing to check. They are here to show that each copes with the
        // missing graph, whose fake would otherwise have recorded them.
        m_handlers->IssueKeepAlive(*Pair("k", ICE_RTP));
        m_handlers->SetTransport(*Pair("t", ICE_RTP));
        m_handlers->terminateProbing("");
        m_handlers->terminateTURNAllocations();
        m_handlers->ConnectivityProbe(Pair("b", ICE_RTP));
    });
    EXPECT_FALSE(result);
    // The failed second SetConnCheckCredentials call also switched off the checks that the first
    // one had enabled.
    EXPECT_FALSE(m_handlers->IsActive());
    // Checks are off now: the second failure is not reported.
    EXPECT_EQ(Events(), std::vector<std::string>{"failed a ICE_NO_MEDIA_CHANNEL"});
}

TEST_F(IceCandidateHandlersTest, GraphOperationsAreForwarded) {
    Make();
    // Must come before SetConnCheckCredentials, which passes the legacy flag to the graph. With
    // this mode the expected call is "legacy on", where the earlier test without it expects
    // "legacy off".
    m_stream->sip_compatibility_mode(KDCM_LyncServer);
    bool exists = false;
    bool updated = false;
    OnDispatcher([&] {
        m_handlers->SetConnCheckCredentials("u", "p");
        updated = m_handlers->updateICERemoteUsers({"peer"});
        exists = m_handlers->is_remote_user_exists("peer") &&
                 !m_handlers->is_remote_user_exists("other");
        m_handlers->IssueKeepAlive(*Pair("k", ICE_RTCP));
        m_handlers->SetTransport(*Pair("t", ICE_RTP));
        m_handlers->terminateProbing("peer");
        m_handlers->terminateTURNAllocations();
    });
    EXPECT_TRUE(updated);
    EXPECT_TRUE(exists);
    EXPECT_EQ(m_channel->graph.calls,
              (std::vector<std::string>{
                  "legacy on", "checks",
                  "transport {t:} (RTP) UDP 127.0.0.1:5000/host -> 127.0.0.2:6000/host",
                  "stop probes 'peer'", "terminate turn"}));
    ASSERT_EQ(m_channel->graph.keepAlives.size(), 1u);
    const IceKeepAlive& keepAlive = *m_channel->graph.keepAlives[0];
    EXPECT_EQ(keepAlive.owner, m_handlers);
    EXPECT_EQ(keepAlive.pair.local.foundation, "k");
    EXPECT_EQ(keepAlive.mediaChannel, m_channel);
    // A keep-alive owns the channel, the channel holds the graph, and the graph stores the
    // keep-alive. Clearing the vector breaks this cycle; otherwise TearDown's resets would not
    // free the channel.
    m_dispatcher->SyncCall([&] { m_channel->graph.keepAlives.clear(); });
}

TEST_F(IceCandidateHandlersTest, IncomingChecksAndRoleSwitchesArriveOnTheDispatcher) {
    Make();
    const IceCandidatePair probe = *Pair("p", ICE_RTP);
    IceOnProbedNotification::Post(m_handlers, probe);
    Settle();
    EXPECT_TRUE(Events().empty()) << "not active yet";

    OnDispatcher([&] { m_handlers->SetConnCheckCredentials("u", "p"); });
    // Both operations are called off the dispatcher. The role itself changes at once, while its
    // event and the incoming check are delivered later in the order they were issued.
    std::thread media([&] {
        IceOnProbedNotification::Post(m_handlers, probe);
        m_handlers->SwitchRole(false);
        // Seen at once by the media path.
        EXPECT_FALSE(m_handlers->IsControlling());
        // Repeats the role already taken. The expected events hold a single "role controlled", so
        // a switch without a change reports nothing.
        m_handlers->SwitchRole(false);
    });
    media.join();
    Settle();
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"probed " + probe.toString(), "role controlled"}));
}

TEST_F(IceCandidateHandlersTest, FilterListsAndConfigurationAreCopies) {
    Make();
    m_dispatcher->SyncCall([&] {
        // The arguments are temporaries that are gone when the call returns, so the getters below
        // can succeed only if the values were copied.
        m_handlers->SetFilteredRemoteCandidates({"7", "9"});
        m_handlers->SetFilteredLocalAddresses({inet_address::from_string("127.0.0.3")});
        m_handlers->SetProvisional(false);
    });
    EXPECT_EQ(m_handlers->GetFilteredRemoteCandidates(), (std::vector<std::string>{"7", "9"}));
    EXPECT_EQ(m_handlers->GetFilteredLocalAddresses(),
              std::vector<inet_address>{inet_address::from_string("127.0.0.3")});
    EXPECT_FALSE(m_handlers->IsProvisional());
    EXPECT_EQ(m_handlers->GetBandwidthConfiguration(), nullptr);
}

TEST_F(IceCandidateHandlersTest, HandlersNotOwnedBySharedPointerThrow) {
    m_stream = std::make_shared<FakeStream>(zor::medialib::MEDIA_STREAM_AUDIO, 1);
    m_channel = std::make_shared<FakeChannel>(zor::medialib::MEDIA_STREAM_AUDIO);
    m_dispatcher->SyncCall([&] {
        // Lives on the stack with no shared owner, so no shared pointer to it can be obtained and
        // std::bad_weak_ptr results. Operations whose outcome comes later, or that enable the
        // graph, need such a pointer to keep the handlers alive.
        RecordingHandlers loose(m_channel, m_stream);
        EXPECT_THROW(loose.CandidateQuery(nullptr, m_stream), std::bad_weak_ptr);
        EXPECT_THROW(loose.ConnectivityProbe(Pair("a", ICE_RTP)), std::bad_weak_ptr);
        EXPECT_THROW(loose.IssueKeepAlive(*Pair("a", ICE_RTP)), std::bad_weak_ptr);
        EXPECT_THROW(loose.SetConnCheckCredentials("u", "p"), std::bad_weak_ptr);
    });
}

}  // namespace

namespace {

TEST_F(IceCandidateHandlersTest, OperationsOffTheDispatcherAbort) {
#ifdef NDEBUG
    GTEST_SKIP() << "sequence checks are compiled out in NDEBUG builds";
#endif
    // The threadsafe style runs the binary again for the child process instead of just forking.
    // That matters here because the fixture has a dispatcher thread, and a plain fork copies the
    // calling thread alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Make();
    // Called straight from the test thread, without SyncCall, which is the misuse under test. The
    // text is matched against what the dying child writes to stderr.
    EXPECT_DEATH(m_handlers->ConnectivityProbe(Pair("a", ICE_RTP)),
                 "IceCandidateHandlers::ConnectivityProbe called off its dispatcher");
}

}  // namespace
