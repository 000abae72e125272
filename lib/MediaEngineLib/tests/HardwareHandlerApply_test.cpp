// Session application, channel start/stop and the transmit gate of the
// hardware handler, over recording channels and the test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallFakes.h"
#include "ChannelFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "LogCapture.h"
#include "LoopbackSockets.h"
#include "MediaEngineLib/EndpointObject.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/TxChannelsHandler.h"
#include "ScriptedSessions.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/Timer.h"
#include "zor/endpoint/AudioPayload.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/FecType.h"
#include "zor/medialib/H264Option.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"

namespace {

using namespace std::chrono_literals;
using MediaSession = HardwareHandler::MediaSession;
using SessionPtr = HardwareHandler::SessionPtr;
using State = HardwareHandler::State;
using TransportData = MediaSession::TransportData;
using zor::mediaengine::test::AllMedia;
using zor::mediaengine::test::ChannelJournal;
using zor::mediaengine::test::FakeChannels;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::kAllKinds;
using zor::mediaengine::test::LoopbackSession;
using zor::mediaengine::test::ScriptedCodec;
using zor::mediaengine::test::ScriptedSessionHandler;
using zor::medialib::Codec;
using zor::medialib::PayloadClass;

// The log category the scripted handler is built with. The LogCapture objects listen on the same
// name, so the two must stay equal or the counts of log lines drop to zero.
constexpr const char* kName = "test.apply";
constexpr auto kAudio = zor::medialib::MEDIA_STREAM_AUDIO;
constexpr auto kVideo = zor::medialib::MEDIA_STREAM_VIDEO;
constexpr auto kPresentation = zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
constexpr auto kFecc = zor::medialib::MEDIA_STREAM_FECC;
constexpr auto kText = zor::medialib::MEDIA_STREAM_TEXT;

// Makes a new profile object at each call. Tests that need "the same keys" reuse one pointer, and
// those that need different keys pass different strings.
std::shared_ptr<const zor::sip::SRTPProfile> Srtp(const std::string& key) {
    auto p = std::make_shared<zor::sip::SRTPProfile>();
    p->suite = "AES_CM_128_HMAC_SHA1_80";
    p->key = std::make_shared<zor::sip::SRTPKey>(key);
    return p;
}

// Starts from a fresh loopback session each time, so an edit made for one case can't leak into the
// next, and two sessions with equal content are still separate objects.
SessionPtr Edited(const std::function<void(MediaSession&)>& edit) {
    auto s = LoopbackSession();
    edit(*s);
    return s;
}

// A handler whose negotiated sessions come from the test.
class ScriptedHandler : public ScriptedSessionHandler {
public:
    ScriptedHandler() : ScriptedSessionHandler(kName) {}

    using HardwareHandler::on_start_channel;
    // Notes which hook was entered, then runs the real one, so the handler's behaviour stays as it
    // is and the order of hooks can be checked afterwards.
    int on_start_channel(bool receive, const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                         const SessionPtr& session) override {
        hooks.push_back(receive ? "video rx hook" : "video tx hook");
        return HardwareHandler::on_start_channel(receive, c, session);
    }
    int on_start_presentation_over_video(const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                                         const SessionPtr& session) override {
        hooks.push_back("presentation over video hook");
        return HardwareHandler::on_start_presentation_over_video(c, session);
    }

    // Counts the timer's calls in place of collecting, so the statistics interval can be tested
    // without any channel being asked.
    void CollectStatistics() override { ++collections; }

    std::vector<std::string> hooks;
    int collections = 0;

protected:
    // Lets one handler take its session either from the test or from the call's negotiated
    // endpoint session, switched by fromCall at run time. A test can thus become active on a
    // scripted session first and change over later.
    SessionPtr BuildMediaSession(endpoint::IEndpointCall& call,
                                 endpoint::IEndpointBase& endpoint) override {
        return fromCall ? HardwareHandler::BuildMediaSession(call, endpoint)
                        : ScriptedSessionHandler::BuildMediaSession(call, endpoint);
    }

public:
    // Build from the call's negotiated session, as outside tests.
    bool fromCall = false;
};

// Common ground of the handler tests: one handler between a fake endpoint, a fake call and
// recording channels. Everything touching the handler goes through On, which runs it on the
// dispatcher thread. Activate brings the handler to MediaActive, Apply hands it a follow-up
// session, and the journal then tells which channel sides were stopped or started.
class ApplyTest : public zor::net::test::DispatcherFixture {
public:
    using DispatcherFixture::Advance;
    using DispatcherFixture::Settle;

    // The call gets its channel holder before the handler exists, so the holder is in place by the
    // time media initialisation needs the channels.
    ApplyTest() {
        endpoint.policy = AllMedia();
        call.channelHolder = channels->holder;
        On([this] {
            handler = std::make_unique<ScriptedHandler>();
            handler->SetEndpoint(&endpoint);
        });
    }
    // The handler goes first, since it was given the addresses of the endpoint and the call. The
    // call's reference to the holder follows, then the channels themselves, all on the dispatcher
    // thread and before the members are destroyed.
    ~ApplyTest() override {
        On([this] {
            handler.reset();
            call.channelHolder.reset();
            channels.reset();
        });
    }

    // Waits until the function has run, which is why callers can capture locals by reference and
    // read the results straight after.
    template <class F>
    void On(F&& f) {
        m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // Sessions carry the call's network dispatcher, as built from a call.
    SessionPtr WithNetwork(SessionPtr s) {
        // Null is passed through unchanged, so Apply(nullptr) can stand for a negotiation that
        // gave no session.
        if (s) {
            s->dispatcher = network;
        }
        return s;
    }

    // MediaActive with `first` applied; the journal starts empty afterwards.
    void Activate(SessionPtr first) {
        first = WithNetwork(std::move(first));
        On([&] {
            handler->HardwareInit(false);
            handler->SetCurrentCall(&call);
            handler->MediaInit();
            ASSERT_EQ(handler->GetState(), State::MediaReady);
            handler->next = std::move(first);
            ASSERT_EQ(handler->MediaActive(), KDTError::OK);
            ASSERT_EQ(handler->GetState(), State::MediaActive);
        });
        // Must come before the clear: an entry still on its way would otherwise land in the
        // emptied journal and look like an effect of the next step.
        Settle();
        journal().clear();
    }

    int Apply(SessionPtr next) {
        next = WithNetwork(std::move(next));
        // A value the handler's results in these tests don't use, so a call that never ran can't
        // be taken for success (0) or for one of the expected error codes.
        int r = -100;
        On([&] {
            handler->next = std::move(next);
            r = handler->OnUpdatedMediaSession();
        });
        return r;
    }

    // Hands out the live journal, not a copy. A reference kept by a test also shows the entries
    // added later, but reading it needs the dispatcher to be at rest.
    ChannelJournal& journal() { return *channels->journal; }

    FakeEndpointBase endpoint;
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    // Declared before the channels because their initialiser takes it; members are initialised in
    // the order of declaration.
    std::shared_ptr<zor::net::IOChannelDispatcher> network =
        zor::net::IOChannelDispatcher::Create("network", zor::base::Thread::Normal);
    std::unique_ptr<FakeChannels> channels = std::make_unique<FakeChannels>(network);
    std::unique_ptr<ScriptedHandler> handler;
};

// The ten entries expected when each of the five media has both sides handled, such as "audio rx
// start". They are sorted because the order across the media is not what the tests fix; compare
// them with Sorted(journal()).
std::vector<std::string> AllOps(const char* op) {
    std::vector<std::string> out;
    for (const char* m : {"audio", "video", "presentation", "application", "text"}) {
        for (const char* d : {"rx", "tx"}) {
            out.push_back(std::string(m) + " " + d + " " + op);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// --- least disturbance ---

TEST_F(ApplyTest, FirstApplicationStartsEveryNegotiatedSide) {
    On([&] {
        handler->HardwareInit(false);
        handler->SetCurrentCall(&call);
        handler->MediaInit();
        handler->next = WithNetwork(LoopbackSession());
        EXPECT_EQ(handler->MediaActive(), KDTError::OK);
        EXPECT_NE(handler->GetStatisticsTimer(), nullptr);
        EXPECT_TRUE(handler->GetStatisticsTimer()->is_started());
    });
    EXPECT_EQ(Sorted(journal()), AllOps("start"));
    // The statistics interval is five seconds: nothing is collected at 4999 ms, and the first
    // collection comes at 5000 ms.
    Advance(4999ms);
    On([&] { EXPECT_EQ(handler->collections, 0); });
    Advance(1ms);
    On([&] { EXPECT_EQ(handler->collections, 1); });
}

// The two sessions are separate objects with equal content, so the handler has to compare what
// they say, not their addresses, to leave the channels running.
TEST_F(ApplyTest, SameSessionTwiceLeavesChannelsAlone) {
    zor::net::test::LogCapture log(kName);
    Activate(LoopbackSession());
    EXPECT_EQ(Apply(LoopbackSession()), 0);
    // The message after the check is evaluated only when the check fails, so front() is never
    // called on an empty journal.
    EXPECT_TRUE(journal().empty()) << journal().front();
    // The capture began before Activate and covers both applications. This line fits just the
    // second, which finds video already running on both sides; the transport line below is
    // expected from each of the two.
    EXPECT_EQ(log.Count("Video        rx:true=>true, tx:true=>true, session changed rx/tx:false/"
                        "false, presentation over video tx:false=>false"),
              1u);
    EXPECT_EQ(log.Count("Text transport:         +RxRTP +TxRTP to 127.0.0.1:30008/127.0.0.1:30009 "
                        "no Tx encryption no Rx encryption"),
              2u);
}

// Each case applies a plain session and then one with a single difference, and names the exact
// journal that may follow. An empty list means the difference is not worth a restart.
TEST_F(ApplyTest, ChangesRestartOnlyTheSideTheyTouch) {
    struct Case {
        const char* name;
        std::function<void(MediaSession&)> edit;
        std::vector<std::string> expected;
    };
    // Receive and transmit are judged by different measures: a clock rate of 16000 restarts the
    // audio transmit side, while the same change in the receive list does nothing. Changed
    // feedback flags on a receive codec do restart that receive side.
    const Case cases[] = {
        {"video port",
         [](MediaSession& s) {
             s.transport.at(kVideo, 0).remote_rtp_address =
                 zor::net::inet_address::from_string("127.0.0.1:31000");
         },
         {"video tx stop", "video tx start"}},
        {"audio codec",
         [](MediaSession& s) {
             s.audio.transmit_codec = ScriptedCodec(PayloadClass::OPUS, 111, 48000);
         },
         {"audio tx stop", "audio tx start"}},
        {"audio transmit clock rate",
         [](MediaSession& s) { s.audio.transmit_codec.clock_rate = 16000; },
         {"audio tx stop", "audio tx start"}},
        {"video transmit max-fs",
         [](MediaSession& s) {
             auto option = std::make_shared<zor::medialib::H264Option>();
             option->parameters.set_defaults();
             // The codec itself stays the same here; a changed option inside it is enough to
             // restart the transmit side.
             option->parameters.set_max_fs(8160);
             s.video.at(kVideo, 0).transmit_codec.options = option;
         },
         {"video tx stop", "video tx start"}},
        {"receive list differs only in clock rate",
         [](MediaSession& s) { s.audio.receive_codecs[0].clock_rate = 16000; },
         {}},
        {"receive feedback flags of one codec",
         [](MediaSession& s) { s.video.at(kVideo, 0).receive_codecs[0].flags = 8; },
         {"video rx stop", "video rx start"}},
        {"text gone",
         [](MediaSession& s) { s.transport.at(kText, 0) = TransportData(); },
         {"text rx stop", "text tx stop"}},
        {"audio becomes receive-only",
         [](MediaSession& s) { s.transport.at(kAudio, 0).transmit_rtp = false; },
         {"audio tx stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Activate(LoopbackSession());
        EXPECT_EQ(Apply(Edited(c.edit)), 0);
        // Compared unsorted on purpose: the stop has to come before the start of the same side.
        EXPECT_EQ(journal(), c.expected);
        // Takes the handler out of the active state so that Activate can go through the whole
        // start-up again for the next case. What the cleanup writes into the journal is cleared
        // there too.
        On([&] { handler->SetCurrentCall(nullptr); });
    }
}

TEST_F(ApplyTest, HoldStopsEverythingAndResumeStartsItAgain) {
    Activate(LoopbackSession());
    // The transport records still say that media is sent and received; the hold flag alone has to
    // stop both sides of all five media.
    auto held = Edited([](MediaSession& s) { s.local_hold = true; });
    EXPECT_EQ(Apply(held), 0);
    EXPECT_EQ(Sorted(journal()), AllOps("stop"));
    On([&] {
        // Hold also takes away the statistics timer and the RTCP of the audio stream, not just the
        // media.
        EXPECT_EQ(handler->GetStatisticsTimer(), nullptr);
        EXPECT_FALSE(channels->audio->GetRTPGraph()->IsRtcpStarted());
    });
    journal().clear();
    EXPECT_EQ(Apply(LoopbackSession()), 0);
    EXPECT_EQ(Sorted(journal()), AllOps("start"));
}

TEST_F(ApplyTest, ResumedAudioWithKeysWaitsForThePeer) {
    Activate(LoopbackSession());
    EXPECT_EQ(Apply(Edited([](MediaSession& s) { s.local_hold = true; })), 0);
    journal().clear();
    // Only audio gets a transmit key, so only audio has reason to hold back; video, without keys,
    // serves as the comparison and starts at once.
    auto resumed = Edited([](MediaSession& s) {
        s.transport.at(kAudio, 0).transmit_srtp = Srtp("a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5");
    });
    EXPECT_EQ(Apply(resumed), 0);
    auto& j = journal();
    EXPECT_EQ(std::count(j.begin(), j.end(), "audio tx start"), 0);
    EXPECT_EQ(std::count(j.begin(), j.end(), "video tx start"), 1);
    // Without a sign from the peer the wait ends by itself after 800 ms: not yet at 799, started
    // at 800.
    Advance(799ms);
    EXPECT_EQ(std::count(j.begin(), j.end(), "audio tx start"), 0);
    Advance(1ms);
    EXPECT_EQ(std::count(j.begin(), j.end(), "audio tx start"), 1);
}

TEST_F(ApplyTest, SwitchToPresentationOverVideoRestartsVideoTransmit) {
    Activate(LoopbackSession());
    // Nothing else in the session changes, so the restart of video transmit comes from the flag
    // alone, and the presentation channel is left as it was.
    auto over = Edited([](MediaSession& s) { s.presentation_over_video = true; });
    EXPECT_EQ(Apply(over), 0);
    EXPECT_EQ(journal(), (std::vector<std::string>{"video tx stop", "video tx start"}));
    On([&] { EXPECT_EQ(handler->GetDualVideoMode(), HardwareHandler::PresentationOverVideo); });
}

TEST_F(ApplyTest, TheCallsNegotiatedSessionBecomesTheSessionInForce) {
    // The stream is given no transport channels. That makes it negotiated but unusable for media,
    // which the checks further down depend on.
    auto audio = std::make_shared<endpoint::AudioStream>(
        std::make_shared<endpoint::CodecSettings>(
            zor::base::SettingsIO::CreateDummySettingsIO(endpoint::CodecSettings::SETTINGS_KEY)),
        endpoint::StreamTransportChannels::nothing(), KDMM_ALL);
    auto payload = std::make_shared<endpoint::G711_ULAW>();
    audio->GetSendablePayloads().assign({payload});
    audio->GetReceivablePayloads().assign({payload});
    audio->SetChannelNumber(0);
    audio->SetRemoteRtpAddress(zor::net::inet_address::from_string("192.0.2.10:5004"));
    audio->SetRemoteRtcpAddress(zor::net::inet_address::from_string("192.0.2.10:5005"));
    auto ice = std::make_shared<endpoint::IceStream>();
    // Without ICE in use, the remote addresses set above are the ones that count.
    ice->state = endpoint::IceStream::NOT_USED;
    audio->SetIceStream(ice);
    audio->ResetActualMediaMode(false);
    call.session = std::make_shared<endpoint::Session>();
    call.session->AddStream(audio);
    // The session built from the call takes its dispatcher from here, as the check on
    // s->dispatcher shows. Scripted sessions get the same one through WithNetwork.
    call.networkDispatcher = network;

    Activate(LoopbackSession());
    On([&] {
        // Switched on only now: the activation above still needed the scripted session, and this
        // update is the first to be built from the call.
        handler->fromCall = true;
        EXPECT_EQ(handler->OnUpdatedMediaSession(), 0);
        const auto& s = handler->GetMediaSession();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->dispatcher, network);
        const auto& t = s->transport.at(kAudio, 0);
        EXPECT_TRUE(t.is_set);
        EXPECT_EQ(t.remote_rtp_address.to_string(), "192.0.2.10:5004");
        EXPECT_EQ(s->audio.transmit_codec.payload_class, PayloadClass::PCMU);
        // No local port on that stream: its media is off, every other medium gone.
        EXPECT_FALSE(t.transmit_rtp);
    });
    // Audio stops because its stream lost its media, the other four because the call's session
    // doesn't contain them. Together that is each side that was running.
    EXPECT_EQ(Sorted(journal()), AllOps("stop"));
}

// Collecting needs three things: a call the far end isn't holding, a video record that is set, and
// media running in at least one direction. Receive-only video is therefore still collected.
TEST_F(ApplyTest, StatisticsComeOnlyFromRunningMediaOfAnUnheldCall) {
    struct Row {
        const char* name;
        zor::sip::KDCallMode mode;
        std::function<void(MediaSession&)> edit;
        bool collected;
    };
    const Row rows[] = {
        {"active", zor::sip::KDCallMode_Active, [](MediaSession&) {}, true},
        {"far end holds", zor::sip::KDCallMode_RemoteHold, [](MediaSession&) {}, false},
        {"receive only", zor::sip::KDCallMode_Active,
         [](MediaSession& s) { s.transport.at(kVideo, 0).transmit_rtp = false; }, true},
        {"no media on video", zor::sip::KDCallMode_Active,
         [](MediaSession& s) {
             s.transport.at(kVideo, 0).transmit_rtp = s.transport.at(kVideo, 0).receive_rtp = false;
         },
         false},
        {"record not set", zor::sip::KDCallMode_Active,
         [](MediaSession& s) { s.transport.at(kVideo, 0).is_set = false; }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Activate(Edited(r.edit));
        On([&] {
            // Set after Activate, so the media is up in each row and the call's mode is judged at
            // the moment of collecting.
            call.mode = r.mode;
            zor::medialib::CombinedStatistics statistics(AllMedia());
            // The first argument is the direction, true for receive. The two sides get different
            // sizes, so mixing them up would show: width 640 must appear as transmitted and height
            // 180 as played back.
            statistics.getChannelStat(false, kVideo, 0)->resolution = {640, 360};
            statistics.getChannelStat(true, kVideo, 0)->resolution = {320, 180};
            EndpointObject::MediaInfo info;
            handler->OnCollectStatistics(
                std::shared_ptr<FilterGraphs::VideoChannel>(channels->video), statistics, info);
            // Activate left the journal empty, so a single entry means the channel was asked once.
            // For a row that is not collected the channel isn't asked at all, and the sizes stay
            // 0.
            EXPECT_EQ(journal().size(), r.collected ? 1u : 0u);
            EXPECT_EQ(info.videoTransmitWidth, r.collected ? 640 : 0);
            EXPECT_EQ(info.videoPlaybackHeight, r.collected ? 180 : 0);
            // Put back before the call is released, so the next row's activation doesn't begin
            // with a held call.
            call.mode = zor::sip::KDCallMode_Active;
            handler->SetCurrentCall(nullptr);
        });
    }
}

TEST_F(ApplyTest, TransportConnectsWhileTheMediumIsInUseAndLetsGoAfter) {
    // Real sockets on 127.0.0.1 for the audio stream.
    const auto pair = FilterGraphs::test::BindLoopbackRtpPair(network, "audio", false);
    // One object shared by the sessions of this test. The second application thus sees the very
    // same sockets and has no reason to reconnect.
    const auto channelsIO = std::make_shared<endpoint::StreamTransportChannels>(
        zor::net::ITT_UDP, network, pair.rtp, pair.rtcp);
    const auto withSockets = [&](MediaSession& s) {
        s.transport.at(kAudio, 0).transport_channels = channelsIO;
    };
    Activate(Edited(withSockets));
    auto* graph = channels->audio->GetRTPGraph();
    On([&] {
        EXPECT_TRUE(graph->IsConnected());
        // The port comes from the bound socket pair, which proves that the graph uses these
        // sockets and didn't open others.
        EXPECT_EQ(graph->local_ipv4_rtp_port(), pair.RtpAddress().port());
    });
    // Unchanged: the graph keeps its connection.
    EXPECT_EQ(Apply(Edited(withSockets)), 0);
    On([&] { EXPECT_TRUE(graph->IsConnected()); });
    // No RTP, RTCP or ICE left on the stream: the sockets are let go.
    EXPECT_EQ(Apply(Edited([&](MediaSession& s) {
                  withSockets(s);
                  auto& t = s.transport.at(kAudio, 0);
                  // All three have to be off before the sockets are released. RTCP alone would
                  // still be a use of the stream.
                  t.receive_rtp = t.transmit_rtp = t.rtcp = false;
              })),
              0);
    On([&] {
        EXPECT_FALSE(graph->IsConnected());
        EXPECT_FALSE(graph->IsRtcpStarted());
    });
}

// A port change hands the graph other sockets; its RTCP goes on over them.
TEST_F(ApplyTest, NewSocketsKeepTheRtcpLayerRunning) {
    const auto first = FilterGraphs::test::BindLoopbackRtpPair(network, "audio", false);
    const auto second = FilterGraphs::test::BindLoopbackRtpPair(network, "audio", false);
    // Wraps a socket pair once and returns an edit that holds the wrapper by value, so the wrapper
    // lives as long as the edit does and each pair gives its own transport object.
    const auto on = [&](const FilterGraphs::test::LoopbackRtpPair& pair) {
        const auto io = std::make_shared<endpoint::StreamTransportChannels>(
            zor::net::ITT_UDP, network, pair.rtp, pair.rtcp);
        return [io](MediaSession& s) { s.transport.at(kAudio, 0).transport_channels = io; };
    };
    Activate(Edited(on(first)));
    auto* graph = channels->audio->GetRTPGraph();
    On([&] { EXPECT_TRUE(graph->IsRtcpStarted()); });
    EXPECT_EQ(Apply(Edited(on(second))), 0);
    On([&] {
        EXPECT_TRUE(graph->IsConnected());
        // The second pair's port, so the graph has really moved and not merely stayed connected to
        // the first sockets.
        EXPECT_EQ(graph->local_ipv4_rtp_port(), second.RtpAddress().port());
        EXPECT_TRUE(graph->IsRtcpStarted());
    });
    // Nothing was stopped or started for it.
    EXPECT_TRUE(journal().empty()) << journal().front();
}

// --- failures ---

TEST_F(ApplyTest, FailedTransmitStartEscalatesWithTheMappedCode) {
    zor::net::test::LogCapture log(kName);
    Activate(LoopbackSession());
    // Set after the activation, which has to succeed. The error is met only when a later change
    // makes the audio transmit side start again.
    On([&] { channels->audio->fake.transmitResult = zor::medialib::Error::NetworkFailure; });
    auto moved = Edited([](MediaSession& s) {
        // A moved remote address is what forces that restart; an unchanged session would leave the
        // channel alone and never reach the failure.
        s.transport.at(kAudio, 0).remote_rtp_address =
            zor::net::inet_address::from_string("127.0.0.1:32000");
    });
    // The caller gets the raw start result 13, while the log line below carries the code it is
    // mapped to, 40008. StartFailureMap holds the same pair.
    EXPECT_EQ(Apply(moved), 13);
    On([&] {
        // One failing side ends the media of the whole session: the handler falls back behind
        // media initialisation, not just to a silent audio channel.
        EXPECT_EQ(handler->GetState(), State::HardwareReady);
        EXPECT_EQ(handler->GetLastError(), KDTError::OK);  // the cleanup hook's result
    });
    EXPECT_EQ(log.Count("Hardware failure detected, error code = 40008"), 1u);
    EXPECT_EQ(log.Count("Session Cleanup. State: MediaCleanup, KDTError: " +
                        std::string(KDTError(40008).GetString())),
              1u);
}

TEST_F(ApplyTest, FailedReceiveStartStopsBeforeLaterMedia) {
    zor::net::test::LogCapture log(kName);
    // Set before the first session, so the very first audio receive start is refused. Activate
    // can't be used, because it asserts success.
    On([&] { channels->audio->fake.receiveResult = zor::medialib::Error::CoderRefused; });
    On([&] {
        handler->HardwareInit(false);
        handler->SetCurrentCall(&call);
        handler->MediaInit();
        handler->next = WithNetwork(LoopbackSession());
        // MediaActive returns the raw result 37 as well; the mapped 20024 appears in the log.
        EXPECT_EQ(handler->MediaActive(), KDTError(37));
        EXPECT_EQ(handler->GetState(), State::HardwareReady);
    });
    auto& j = journal();
    // Counts entries that begin with "video" and contain "start". Audio is started before video,
    // so after the audio failure no video side may have been touched.
    EXPECT_EQ(std::count_if(j.begin(), j.end(),
                            [](const std::string& e) {
                                return e.rfind("video", 0) == 0 && e.find("start") != e.npos;
                            }),
              0);
    EXPECT_EQ(log.Count("Hardware failure detected, error code = 20024"), 1u);
}

TEST_F(ApplyTest, SessionLackingRecordsFailsBeforeAnythingStops) {
    zor::net::test::LogCapture log(kName);
    Activate(LoopbackSession());
    auto broken = Edited([](MediaSession& s) {
        // The video record is removed while the transport still says that video runs, so the
        // session contradicts itself and must be refused as a whole.
        s.video.set(kVideo, 0, nullptr);
        // A change that an application would carry out by stopping audio transmit. It is here so
        // that a check made too late leaves a trace in the journal.
        s.transport.at(kAudio, 0).transmit_rtp = false;
    });
    EXPECT_NE(Apply(broken), 0);
    EXPECT_EQ(log.Count("Hardware failure detected, error code = 20009"), 1u);
    On([&] { EXPECT_EQ(handler->GetState(), State::HardwareReady); });
    // The cleanup stops both running transmit sides alike; an application
    // that had begun would have stopped the changed audio side once more.
    auto& j = journal();
    const auto audioStops = std::count(j.begin(), j.end(), "audio tx stop");
    EXPECT_GT(audioStops, 0);
    // Compares the two counts with each other and not with a fixed number, so it doesn't depend on
    // how often the cleanup stops a side.
    EXPECT_EQ(audioStops, std::count(j.begin(), j.end(), "video tx stop"));
}

// Three ways to have nothing to work with: no media initialisation, no session, no call. Each
// gives result 3, and unlike a failed start it triggers no cleanup.
TEST_F(ApplyTest, WithoutCallOrSessionNothingIsTouched) {
    // Before media initialisation there are no channels to apply it to.
    On([&] {
        handler->HardwareInit(false);
        handler->SetCurrentCall(&call);
        handler->next = WithNetwork(LoopbackSession());
        EXPECT_EQ(handler->OnUpdatedMediaSession(), 3);
        EXPECT_EQ(handler->GetMediaSession(), nullptr);
        EXPECT_EQ(handler->GetStatisticsTimer(), nullptr);
        handler->SetCurrentCall(nullptr);
    });
    Activate(LoopbackSession());
    EXPECT_EQ(Apply(nullptr), 3);
    EXPECT_TRUE(journal().empty());
    On([&] {
        // The missing session was reported but the running media stays up, so a failed negotiation
        // doesn't end the call's media.
        EXPECT_EQ(handler->GetState(), State::MediaActive);
        handler->SetCurrentCall(nullptr);
    });
    // Releasing the call has written its own stops; they must not be taken for effects of the
    // Apply that follows.
    journal().clear();
    EXPECT_EQ(Apply(LoopbackSession()), 3);
    EXPECT_TRUE(journal().empty());
    On([&] { EXPECT_EQ(handler->GetState(), State::HardwareReady); });
}

// Without ICE the remote RTP address decides, and an RTCP address that moves alone is not a
// change. With ICE the selected pair decides, and the signalled address is ignored. Going from no
// ICE to ICE counts as a change even if the addresses are equal.
TEST(ApplyRules, RemoteAddressChange) {
    const auto a = zor::net::inet_address::from_string("127.0.0.1:5004");
    const auto b = zor::net::inet_address::from_string("127.0.0.1:6004");
    struct Row {
        const char* name;
        bool iceA, iceB;
        zor::net::inet_address rtpA, rtpB, pairA, pairB, rtcpA, rtcpB;
        bool changed;
    };
    // Columns after the name: ICE before and after, signalled RTP before and after, ICE pair
    // before and after, RTCP before and after, expected result. The first row sets the pair to b
    // and the rest to a, to show that an unused pair doesn't matter.
    const Row rows[] = {
        {"same plain", false, false, a, a, b, b, a, a, false},
        {"plain rtp moved", false, false, a, b, a, a, a, a, true},
        {"plain rtcp moved only", false, false, a, a, a, a, a, b, false},
        {"ice starts", false, true, a, a, a, a, a, a, true},
        {"ice pair moved", true, true, a, a, a, b, a, a, true},
        {"ice, signalled address moved only", true, true, a, b, a, a, a, a, false},
    };
    for (const auto& r : rows) {
        TransportData x;
        TransportData y;
        x.ice = r.iceA;
        y.ice = r.iceB;
        x.remote_rtp_address = r.rtpA;
        y.remote_rtp_address = r.rtpB;
        x.remote_rtcp_address = r.rtcpA;
        y.remote_rtcp_address = r.rtcpB;
        x.ice_rtp_pair.remote.address = zor::fwt::IceInetAddress(r.pairA, false);
        y.ice_rtp_pair.remote.address = zor::fwt::IceInetAddress(r.pairB, false);
        EXPECT_EQ(HardwareHandler::HasRemoteAddressChanged(x, y), r.changed) << r.name;
    }
}

TEST_F(ApplyTest, VideoModeFollowsWhatIsSent) {
    using M = HardwareHandler::DualVideoMode;
    struct Row {
        const char* name;
        bool video, presentation, overVideo;
        M expected;
    };
    // Applied in this order: a row that names no mode keeps the previous one.
    const Row rows[] = {
        {"both", true, true, false, HardwareHandler::DualVideo},
        {"main video only", true, false, false, HardwareHandler::MainVideoOnly},
        {"presentation inside the main video", true, false, true,
         HardwareHandler::PresentationOverVideo},
        {"presentation only", false, true, false, HardwareHandler::PresentationOnly},
        {"nothing sent keeps the mode", false, false, false, HardwareHandler::PresentationOnly},
    };
    // All rows run on one handler without a reset between them, because the last row depends on
    // the mode that the fourth has set.
    On([&] {
        for (const auto& r : rows) {
            auto s = Edited([&](MediaSession& m) {
                m.transport.at(kVideo, 0).transmit_rtp = r.video;
                m.transport.at(kPresentation, 0).transmit_rtp = r.presentation;
                m.presentation_over_video = r.overVideo;
            });
            // The pair is old session and new session. No old one is given, so the mode has to
            // follow from the new session alone.
            handler->UpdateVideoMode({nullptr, s.get()});
            EXPECT_EQ(handler->GetDualVideoMode(), r.expected) << r.name;
        }
    });
}

// Results without a code of their own end up at 20009; -1, 3, 36 and 43 show it. The neighbours 42
// and 43 differ, so the codes go by single results and not by a range.
TEST(ApplyRules, StartFailureMap) {
    const std::pair<int, int> rows[] = {{-1, 20009}, {9, 40006},  {12, 40003}, {13, 40008},
                                        {16, 10007}, {17, 10007}, {37, 20024}, {42, 20024},
                                        {45, 40005}, {36, 20009}, {3, 20009},  {43, 20009}};
    for (auto [r, code] : rows) {
        EXPECT_EQ(HardwareHandler::MapStartFailure(r).GetCode(), code) << r;
    }
}

// Decides whether encrypted sending is held back until the peer shows it is ready. Plain sending
// never waits, nor does a first session without a predecessor. Otherwise the rows wait when
// sending was already on, when a key or RTCP profile changed, or when the receive side is only now
// starting.
TEST(ApplyRules, WaitDecision) {
    // Two different keys, each made once: rows that reuse a pointer mean unchanged keys, rows that
    // pair keyA with keyB mean a change.
    const auto keyA = Srtp("QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB");
    const auto keyB = Srtp("QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJC");
    struct Row {
        const char* name;
        // Passes a null pointer as the old transport, in which case the other "old" columns have
        // no effect.
        bool oldMissing;
        bool oldTx;
        bool oldRx;
        std::shared_ptr<const zor::sip::SRTPProfile> oldSrtp, oldSrtcp;
        bool newRx;
        std::shared_ptr<const zor::sip::SRTPProfile> newSrtp, newSrtcp;
        bool wait;
    };
    const Row rows[] = {
        {"old missing", true, false, false, nullptr, nullptr, true, keyA, nullptr, false},
        {"new plain", false, true, true, keyA, nullptr, true, nullptr, nullptr, false},
        {"old was transmitting", false, true, false, keyA, nullptr, false, keyA, nullptr, true},
        {"new keys", false, false, true, keyA, nullptr, true, keyB, nullptr, true},
        {"same keys, rtcp profile appears", false, false, true, keyA, nullptr, true, keyA, keyA,
         true},
        {"same keys, rtcp profiles differ", false, false, true, keyA, keyA, true, keyA, keyB, true},
        {"same keys, receive side already on", false, false, true, keyA, keyA, true, keyA, keyA,
         false},
        {"same keys, receive side starts", false, false, false, keyA, nullptr, true, keyA, nullptr,
         true},
        {"first keys, receive side starts", false, false, false, nullptr, nullptr, true, keyA,
         nullptr, true},
        {"first keys, no receive", false, false, false, nullptr, nullptr, false, keyA, nullptr,
         false},
    };
    for (const auto& r : rows) {
        TransportData old;
        old.transmit_rtp = r.oldTx;
        old.receive_rtp = r.oldRx;
        old.transmit_srtp = r.oldSrtp;
        old.transmit_srtcp = r.oldSrtcp;
        TransportData next;
        next.receive_rtp = r.newRx;
        next.transmit_srtp = r.newSrtp;
        next.transmit_srtcp = r.newSrtcp;
        // Only the receive flag and the profiles of the new transport are filled in; its transmit
        // flag is left at its default, so the decision can't rest on it here.
        EXPECT_EQ(HardwareHandler::ShouldWaitForTransmit(r.oldMissing ? nullptr : &old, &next),
                  r.wait)
            << r.name;
    }
}

// The line goes to the log, so of a profile with a key it shows the suite followed by "|..." and
// nothing of the key text.
TEST(ApplyRules, TransportLineNeverHoldsTheKey) {
    TransportData t;
    t.receive_rtp = true;
    t.remote_rtp_address = zor::net::inet_address::from_string("127.0.0.1:5004");
    t.remote_rtcp_address = zor::net::inet_address::from_string("127.0.0.1:5005");
    t.transmit_srtp = Srtp("c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0");
    // A suite without a key, as while the keys are still being agreed on. It is printed as
    // pending, and the missing key must not be read.
    auto pending = std::make_shared<zor::sip::SRTPProfile>();
    pending->suite = "AES_CM_128_HMAC_SHA1_32";
    t.receive_srtp = pending;
    EXPECT_EQ(HardwareHandler::DescribeTransport(t),
              "+RxRTP -TxRTP to 127.0.0.1:5004/127.0.0.1:5005 Tx:AES_CM_128_HMAC_SHA1_80|... "
              "Rx:AES_CM_128_HMAC_SHA1_32|Key exchange pending...");
}

// --- the transmit gate ---

// Receive-only media: every transmit start in these tests goes through the
// gate by hand.
SessionPtr ReceiveOnly() {
    return Edited([](MediaSession& s) {
        for (auto kind : kAllKinds) {
            s.transport.at(kind, 0).transmit_rtp = false;
        }
    });
}

// Starts from a session in which all media only receive, so no transmit side runs and the gate is
// idle. Each wait and each release in these tests is then caused by the test itself.
class GateTest : public ApplyTest {
public:
    GateTest() { Activate(ReceiveOnly()); }

    // Lives inside the handler, so it is valid only as long as the handler is. Apart from
    // OnIncomingSrtpPacket, the tests use it on the dispatcher thread.
    HardwareHandler::TxChannelsHandler& gate() { return handler->GetTxChannelsHandler(); }

    // Audio waits from now, video from 500 ms later.
    void TwoWaiting() {
        // The last argument asks the gate to wait; with false the channel starts at once. On
        // return 500 ms of the 800 ms delay have passed, counted from the audio start, so 300 ms
        // remain for both channels.
        On([&] {
            EXPECT_EQ(gate().StartSending(channels->audio, handler->GetMediaSession(), true), 0);
        });
        Advance(500ms);
        On([&] {
            EXPECT_EQ(gate().StartSending(channels->video, handler->GetMediaSession(), true), 0);
        });
        Settle();
    }

    // Reads the flag on the dispatcher thread, where the channels are started and stopped.
    bool Sending(const zor::mediaengine::test::FakeChannelState& c) {
        bool b = false;
        On([&] { b = c.transmitting; });
        return b;
    }
};

// The gate waits as one: whichever sign comes first, all waiting channels start together, the
// delay ends and no channel is left marked as waiting.
TEST_F(GateTest, OneEventReleasesEveryWaitingChannel) {
    const char* kSrtp = "Incoming (first) SRTP packet.";
    const char* kDelay =
        "Delay timer expired and not received the remote acknowledgment, start media sending.";
    struct Case {
        const char* name;
        std::function<void(GateTest&)> release;
        // Null where the release has no log line to be checked.
        const char* line;
    };
    const Case cases[] = {
        {"first decrypted SRTP packet, on a media thread",
         [](GateTest& t) {
             // The packet notice comes from a thread other than the dispatcher's. The thread is
             // joined before the captured reference goes out of scope, and Settle then lets the
             // work passed on to the dispatcher finish.
             std::thread media([&] { t.gate().OnIncomingSrtpPacket(); });
             media.join();
             t.Settle();
         },
         kSrtp},
        {"the call's ACK", [](GateTest& t) { t.On([&] { t.handler->OnMediaAcknowledged(); }); },
         nullptr},
        // 800 ms after the first: the second start did not prolong the wait.
        {"the delay", [](GateTest& t) { t.Advance(300ms); }, kDelay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the count of one line doesn't include the cases before
        // it.
        zor::net::test::LogCapture log(kName);
        TwoWaiting();
        EXPECT_FALSE(Sending(channels->audio->fake));
        EXPECT_FALSE(Sending(channels->video->fake));
        // Waiting is a normal state and must not be reported as an error.
        EXPECT_TRUE(log.Messages(zor::log::Priority::Error).empty());
        c.release(*this);
        EXPECT_TRUE(Sending(channels->audio->fake));
        EXPECT_TRUE(Sending(channels->video->fake));
        On([&] {
            EXPECT_FALSE(gate().IsWaiting(kAudio));
            EXPECT_FALSE(gate().is_started());
        });
        if (c.line != nullptr) {
            EXPECT_EQ(log.Count(c.line), 1u);
        }
        // Nothing is released twice.
        Advance(1s);
        auto& j = journal();
        EXPECT_EQ(std::count(j.begin(), j.end(), "audio tx start"), 1);
        On([&] {
            // Both channels are stopped and the journal emptied, so the next case begins with the
            // gate idle and nothing sending.
            handler->StopSending(channels->audio, handler->GetMediaSession());
            handler->StopSending(channels->video, handler->GetMediaSession());
        });
        j.clear();
    }
}

// Leaving the gate takes just the one channel out. The others keep their original deadline: video
// still starts at 500 + 300 = 800 ms after the first wait began.
TEST_F(GateTest, StopSendingWhileWaitingSendsNothingLater) {
    TwoWaiting();
    On([&] { handler->StopSending(channels->audio, handler->GetMediaSession()); });
    On([&] {
        EXPECT_FALSE(gate().IsWaiting(kAudio));
        EXPECT_TRUE(gate().IsWaiting(kVideo));
    });
    Advance(300ms);
    EXPECT_FALSE(Sending(channels->audio->fake));
    EXPECT_TRUE(Sending(channels->video->fake));
    auto& j = journal();
    EXPECT_EQ(std::count(j.begin(), j.end(), "audio tx start"), 0);

    // The last waiting channel leaving stops the delay as well.
    On([&] {
        // Video has been released by now, so text is the only one waiting, and stopping it has to
        // end the delay timer too.
        EXPECT_EQ(gate().StartSending(channels->text, handler->GetMediaSession(), true), 0);
        handler->StopSending(channels->text, handler->GetMediaSession());
        EXPECT_FALSE(gate().is_started());
    });
    // A late packet finds nobody waiting. It must not bring back the text channel that was
    // stopped, and neither must the second that passes afterwards.
    std::thread media([&] { gate().OnIncomingSrtpPacket(); });
    media.join();
    Advance(1s);
    EXPECT_EQ(std::count(j.begin(), j.end(), "text tx start"), 0);
}

TEST_F(GateTest, SendNowNeedsChannelAndSession) {
    // Result 3 again means that something needed is missing, here the channel or the session. The
    // last call, with both present and no wait, starts audio before it returns.
    On([&] {
        EXPECT_EQ(gate().SendNow(std::shared_ptr<FilterGraphs::AudioChannel>(),
                                 handler->GetMediaSession()),
                  3);
        EXPECT_EQ(gate().SendNow(channels->audio, nullptr), 3);
        EXPECT_EQ(gate().StartSending(channels->audio, handler->GetMediaSession(), false), 0);
        EXPECT_TRUE(channels->audio->fake.transmitting);
    });
}

TEST_F(GateTest, PresentationOverVideoUsesItsOwnHooks) {
    std::vector<bool> videoStarted;
    // Declared after the vector it writes to, so it is disconnected first when the test ends and
    // the slot can't outlive its target.
    boost::signals2::scoped_connection connection;
    On([&] {
        connection = handler->video_started.connect([&](bool rx) { videoStarted.push_back(rx); });
        // The activation has already run the video receive hook; without the clear it would stand
        // in the list below.
        handler->hooks.clear();
        // Handed straight to the gate and never applied, so the choice of hook depends on the
        // session passed in, not on the one in force.
        auto over = WithNetwork(Edited([](MediaSession& s) { s.presentation_over_video = true; }));
        EXPECT_EQ(gate().StartSending(channels->video, over, false), 0);
    });
    EXPECT_EQ(handler->hooks, std::vector<std::string>{"presentation over video hook"});
    // The presentation hook replaces the ordinary video transmit hook, yet the video signal is
    // still raised, once and with false for transmit.
    EXPECT_EQ(videoStarted, std::vector<bool>{false});
    EXPECT_TRUE(Sending(channels->video->fake));
}

// An empty codec is found before the channel is touched: result 36, one log line, and no start in
// the journal.
TEST_F(GateTest, PresentationWithoutCodecFailsUntouched) {
    zor::net::test::LogCapture log(kName);
    On([&] {
        auto unknown = WithNetwork(
            Edited([](MediaSession& s) { s.video.at(kPresentation, 0).transmit_codec = Codec(); }));
        EXPECT_EQ(gate().StartSending(
                      std::shared_ptr<FilterGraphs::PresentationChannel>(channels->presentation),
                      unknown, false),
                  36);
    });
    EXPECT_EQ(log.Count("Presentation codec is UNKNOWN"), 1u);
    auto& j = journal();
    EXPECT_EQ(std::count(j.begin(), j.end(), "presentation tx start"), 0);
}

// --- the video transmit hook ---

std::shared_ptr<zor::medialib::H264Option> H264(int level, unsigned maxFs) {
    auto option = std::make_shared<zor::medialib::H264Option>();
    option->parameters.set_defaults();
    // Zero stands for a peer that signalled no max-fs, which leaves the defaults in place.
    if (maxFs != 0) {
        option->parameters.set_max_fs(maxFs);
    }
    // The level as signalled, whatever max-fs says.
    option->parameters.zor::sip::SdpH264Parameters::set_level(
        static_cast<zor::sip::SdpH264Parameters::Level>(level));
    return option;
}

// A peer counts as legacy when its level is below 2.0 and no larger max-fs lifts it: 1.0 with 99
// is legacy, 1.2 with 1200 is not. From level 2.0 on, max-fs plays no part. The SVC class follows
// the same rule. The rows don't fix where between 99 and 1200 the limit lies.
TEST_F(ApplyTest, H264LevelRuleMarksLegacyPeers) {
    struct Row {
        const char* name;
        PayloadClass cls;
        int level;
        unsigned maxFs;
        bool legacy;
    };
    const Row rows[] = {
        {"1.3 without max-fs", PayloadClass::H264, 13, 0, true},
        {"1.0 with 99", PayloadClass::H264, 10, 99, true},
        {"1.2 with max-fs 1200", PayloadClass::H264, 12, 1200, false},
        {"3.1 with small max-fs", PayloadClass::H264, 31, 300, false},
        {"2.0 without max-fs", PayloadClass::H264, 20, 0, false},
        {"SVC class 1.3", PayloadClass::H264_SVC, 13, 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        zor::net::test::LogCapture log(kName);
        On([&] {
            // A new handler for each row, because the legacy mark stays until the next media
            // initialisation and would carry over. It is replaced on the dispatcher thread, and
            // the hook is called directly, without a call or an activation.
            handler = std::make_unique<ScriptedHandler>();
            auto s = Edited([&](MediaSession& m) {
                auto& codec = m.video.at(kVideo, 0).transmit_codec;
                codec.payload_class = r.cls;
                codec.options = H264(r.level, r.maxFs);
            });
            EXPECT_EQ(handler->on_start_channel(false, channels->video, s), 0);
            EXPECT_EQ(handler->IsPeerLegacy(), r.legacy);
        });
        // The level is logged in each row; the change to 4:3 only for a legacy peer.
        EXPECT_EQ(
            log.Count("The H.264 level indicated by the other side is " + std::to_string(r.level)),
            1u);
        EXPECT_EQ(log.Count("Changing video encoder chain's aspect ratio to 4:3"),
                  r.legacy ? 1u : 0u);
    }
}

TEST_F(ApplyTest, LegacyPeerIsForgottenAtTheNextMediaInitialisation) {
    // Level 1.3 without max-fs, the first legacy row above, this time reached through a normal
    // activation instead of a direct call of the hook.
    Activate(Edited(
        [](MediaSession& m) { m.video.at(kVideo, 0).transmit_codec.options = H264(13, 0); }));
    On([&] {
        EXPECT_TRUE(handler->IsPeerLegacy());
        // Releasing the call first lets MediaInit run a second time. No session is applied after
        // it, so the cleared mark can only come from this sequence.
        handler->SetCurrentCall(nullptr);
        handler->SetCurrentCall(&call);
        handler->MediaInit();
        EXPECT_FALSE(handler->IsPeerLegacy());
    });
}

// With negative acknowledgements lost packets are sent again, so the redundant packets are dropped
// for H.264. X-H264UC keeps them even with NACK, and so does H.264 when the peer gave no such
// feedback.
TEST_F(ApplyTest, RetransmissionReplacesForwardErrorCorrection) {
    constexpr std::uint32_t kNack = 8;
    struct Row {
        const char* name;
        PayloadClass cls;
        std::uint32_t feedback;
        zor::medialib::FecType expected;
    };
    const Row rows[] = {
        {"H.264 with NACK", PayloadClass::H264, kNack, zor::medialib::FecType::none},
        {"X-H264UC with NACK", PayloadClass::H264UC, kNack, zor::medialib::FecType::x_ulpfecuc},
        {"H.264 without NACK", PayloadClass::H264, 0, zor::medialib::FecType::x_ulpfecuc},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        On([&] {
            auto s = Edited([&](MediaSession& m) {
                auto& d = m.video.at(kVideo, 0);
                d.transmit_codec.payload_class = r.cls;
                d.transmit_codec.flags = r.feedback;
                // The same error correction is negotiated in all rows, so the codec class and the
                // feedback flags alone decide whether it is used.
                d.fec_type = 1;
                d.fec_payload_type = 120;
            });
            EXPECT_EQ(handler->on_start_channel(false, channels->video, s), 0);
            EXPECT_EQ(channels->video->fec_type(), r.expected);
        });
    }
}

TEST_F(ApplyTest, BaseHooksRaiseTheMediumSignals) {
    std::vector<std::string> events;
    // Declared after events, so the connections are gone before the vector their slots write to.
    std::vector<boost::signals2::scoped_connection> connections;
    On([&] {
        const std::pair<HardwareHandler::started_signal*, const char*> signals[] = {
            {&handler->audio_started, "audio+"},
            {&handler->audio_stopped, "audio-"},
            {&handler->application_started, "application+"},
            {&handler->application_stopped, "application-"},
            {&handler->text_started, "text+"},
        };
        for (auto [signal, name] : signals) {
            // The slot keeps its own copy of the name, since the loop variable ends with each
            // round, while events is shared by reference.
            connections.emplace_back(signal->connect([&events, name = std::string(name)](bool rx) {
                events.push_back(name + (rx ? "rx" : "tx"));
            }));
        }
    });
    // Comes after the connecting, so the very first starts are seen. The result is sorted because
    // the order between the media is not under test.
    Activate(LoopbackSession());
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"application+rx", "application+tx", "audio+rx",
                                                "audio+tx", "text+rx", "text+tx"}));
    // The camera control subscriber exists while the application medium runs and is gone once hold
    // has stopped that medium.
    On([&] { EXPECT_NE(handler->GetFECCStateSubscriber(), nullptr); });
    events.clear();
    EXPECT_EQ(Apply(Edited([](MediaSession& s) { s.local_hold = true; })), 0);
    std::sort(events.begin(), events.end());
    // No text entries here, because only the text start signal was connected above, not its stop.
    EXPECT_EQ(events, (std::vector<std::string>{"application-rx", "application-tx", "audio-rx",
                                                "audio-tx"}));
    On([&] {
        EXPECT_EQ(handler->GetFECCStateSubscriber(), nullptr);
        // Disconnected on the dispatcher thread, where the signals are raised, and before the
        // fixture's cleanup stops anything further.
        connections.clear();
    });
}

}  // namespace
