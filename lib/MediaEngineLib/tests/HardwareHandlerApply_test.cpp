// Session application, channel start/stop and the transmit gate of the
// hardware handler, over recording channels and the test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallFakes.h"
#include "ChannelFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "LogCapture.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/TxChannelsHandler.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/Timer.h"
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
using zor::mediaengine::test::ChannelJournal;
using zor::mediaengine::test::FakeChannels;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;
using zor::medialib::Codec;
using zor::medialib::PayloadClass;

constexpr const char* kName = "test.apply";
constexpr auto kAudio = zor::medialib::MEDIA_STREAM_AUDIO;
constexpr auto kVideo = zor::medialib::MEDIA_STREAM_VIDEO;
constexpr auto kPresentation = zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
constexpr auto kFecc = zor::medialib::MEDIA_STREAM_FECC;
constexpr auto kText = zor::medialib::MEDIA_STREAM_TEXT;
constexpr zor::medialib::MediaStreamType kKinds[] = {kAudio, kVideo, kPresentation, kFecc, kText};

zor::medialib::StreamSupportPolicy AllMedia() {
    zor::medialib::StreamSupportPolicy policy;
    policy.audio = policy.video = policy.presentation = policy.fecc = policy.text = true;
    return policy;
}

Codec MakeCodec(PayloadClass cls, std::uint8_t pt, std::uint32_t clock, std::uint32_t bitrate = 0) {
    Codec c;
    c.payload_class = cls;
    c.payload_type = pt;
    c.clock_rate = clock;
    c.bitrate = bitrate;
    return c;
}

std::shared_ptr<const zor::sip::SRTPProfile> Srtp(const std::string& key) {
    auto p = std::make_shared<zor::sip::SRTPProfile>();
    p->suite = "AES_CM_128_HMAC_SHA1_80";
    p->key = std::make_shared<zor::sip::SRTPKey>(key);
    return p;
}

// Every medium sending and receiving to 127.0.0.1 with RTCP, plain RTP.
SessionPtr FullSession() {
    auto s = std::make_shared<MediaSession>(AllMedia());
    std::uint16_t port = 30000;
    for (auto kind : kKinds) {
        auto& t = s->transport.at(kind, 0);
        t.is_set = t.receive_rtp = t.transmit_rtp = t.rtcp = true;
        t.remote_rtp_address =
            zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(port));
        t.remote_rtcp_address =
            zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(port + 1));
        port += 2;
    }
    s->audio.transmit_codec = MakeCodec(PayloadClass::PCMU, 0, 8000, 64000);
    s->audio.receive_codecs = {s->audio.transmit_codec};
    for (auto kind : {kVideo, kPresentation}) {
        auto& v = s->video.at(kind, 0);
        v.transmit_codec = MakeCodec(PayloadClass::H264, 96, 90000, 512000);
        v.receive_codecs = {v.transmit_codec};
    }
    s->application.h224_payload_type = 100;
    s->application.receive_codecs = {MakeCodec(PayloadClass::H224, 100, 4800)};
    s->text.transmit_codec = MakeCodec(PayloadClass::T140, 98, 1000);
    s->text.receive_codecs = {s->text.transmit_codec};
    return s;
}

SessionPtr Edited(const std::function<void(MediaSession&)>& edit) {
    auto s = FullSession();
    edit(*s);
    return s;
}

// A handler whose negotiated sessions come from the test.
class ScriptedHandler : public HardwareHandler {
public:
    ScriptedHandler()
        : HardwareHandler(kName, zor::base::SettingsIO::CreateDummySettingsIO("ap")) {}

    SessionPtr next;

protected:
    SessionPtr BuildMediaSession(endpoint::IEndpointCall&, endpoint::IEndpointBase&) override {
        return next;
    }
};

class ApplyTest : public zor::net::test::DispatcherFixture {
protected:
    ApplyTest() {
        endpoint.policy = AllMedia();
        call.channelHolder = channels->holder;
        On([this] {
            handler = std::make_unique<ScriptedHandler>();
            handler->SetEndpoint(&endpoint);
        });
    }
    ~ApplyTest() override {
        On([this] {
            handler.reset();
            call.channelHolder.reset();
            channels.reset();
        });
    }

    template <class F>
    void On(F&& f) {
        m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // Sessions carry the call's network dispatcher, as built from a call.
    SessionPtr WithNetwork(SessionPtr s) {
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
        Settle();
        journal().clear();
    }

    int Apply(SessionPtr next) {
        next = WithNetwork(std::move(next));
        int r = -100;
        On([&] {
            handler->next = std::move(next);
            r = handler->OnUpdatedMediaSession();
        });
        return r;
    }

    ChannelJournal& journal() { return *channels->journal; }

    FakeEndpointBase endpoint;
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::shared_ptr<zor::net::IOChannelDispatcher> network =
        zor::net::IOChannelDispatcher::Create("network", zor::base::Thread::Normal);
    std::unique_ptr<FakeChannels> channels = std::make_unique<FakeChannels>(network);
    std::unique_ptr<ScriptedHandler> handler;
};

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
        handler->next = WithNetwork(FullSession());
        EXPECT_EQ(handler->MediaActive(), KDTError::OK);
        EXPECT_NE(handler->GetStatisticsTimer(), nullptr);
        EXPECT_TRUE(handler->GetStatisticsTimer()->is_started());
    });
    EXPECT_EQ(Sorted(journal()), AllOps("start"));
}

TEST_F(ApplyTest, SameSessionTwiceLeavesChannelsAlone) {
    Activate(FullSession());
    EXPECT_EQ(Apply(FullSession()), 0);
    EXPECT_TRUE(journal().empty()) << journal().front();
}

TEST_F(ApplyTest, ChangesRestartOnlyTheSideTheyTouch) {
    struct Case {
        const char* name;
        std::function<void(MediaSession&)> edit;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"video port",
         [](MediaSession& s) {
             s.transport.at(kVideo, 0).remote_rtp_address =
                 zor::net::inet_address::from_string("127.0.0.1:31000");
         },
         {"video tx stop", "video tx start"}},
        {"audio codec",
         [](MediaSession& s) {
             s.audio.transmit_codec = MakeCodec(PayloadClass::OPUS, 111, 48000);
         },
         {"audio tx stop", "audio tx start"}},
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
        Activate(FullSession());
        EXPECT_EQ(Apply(Edited(c.edit)), 0);
        EXPECT_EQ(journal(), c.expected);
        On([&] { handler->SetCurrentCall(nullptr); });
    }
}

TEST_F(ApplyTest, HoldStopsEverythingAndResumeStartsItAgain) {
    Activate(FullSession());
    auto held = Edited([](MediaSession& s) { s.local_hold = true; });
    EXPECT_EQ(Apply(held), 0);
    EXPECT_EQ(Sorted(journal()), AllOps("stop"));
    On([&] {
        EXPECT_EQ(handler->GetStatisticsTimer(), nullptr);
        EXPECT_FALSE(channels->audio->GetRTPGraph()->IsRtcpStarted());
    });
    journal().clear();
    EXPECT_EQ(Apply(FullSession()), 0);
    EXPECT_EQ(Sorted(journal()), AllOps("start"));
}

TEST_F(ApplyTest, ResumedAudioWithKeysWaitsForThePeer) {
    Activate(FullSession());
    EXPECT_EQ(Apply(Edited([](MediaSession& s) { s.local_hold = true; })), 0);
    journal().clear();
    auto resumed = Edited([](MediaSession& s) {
        s.transport.at(kAudio, 0).transmit_srtp = Srtp("a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5");
    });
    EXPECT_EQ(Apply(resumed), 0);
    auto& j = journal();
    EXPECT_EQ(std::count(j.begin(), j.end(), "audio tx start"), 0);
    EXPECT_EQ(std::count(j.begin(), j.end(), "video tx start"), 1);
    Advance(799ms);
    EXPECT_EQ(std::count(j.begin(), j.end(), "audio tx start"), 0);
    Advance(1ms);
    EXPECT_EQ(std::count(j.begin(), j.end(), "audio tx start"), 1);
}

TEST_F(ApplyTest, SwitchToPresentationOverVideoRestartsVideoTransmit) {
    Activate(FullSession());
    auto over = Edited([](MediaSession& s) { s.presentation_over_video = true; });
    EXPECT_EQ(Apply(over), 0);
    EXPECT_EQ(journal(), (std::vector<std::string>{"video tx stop", "video tx start"}));
    On([&] { EXPECT_EQ(handler->GetDualVideoMode(), HardwareHandler::PresentationOverVideo); });
}

// --- failures ---

TEST_F(ApplyTest, FailedTransmitStartEscalatesWithTheMappedCode) {
    zor::net::test::LogCapture log(kName);
    Activate(FullSession());
    On([&] { channels->audio->fake.transmitResult = zor::medialib::Error::NetworkFailure; });
    auto moved = Edited([](MediaSession& s) {
        s.transport.at(kAudio, 0).remote_rtp_address =
            zor::net::inet_address::from_string("127.0.0.1:32000");
    });
    EXPECT_EQ(Apply(moved), 13);
    On([&] {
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
    On([&] { channels->audio->fake.receiveResult = zor::medialib::Error::CoderRefused; });
    On([&] {
        handler->HardwareInit(false);
        handler->SetCurrentCall(&call);
        handler->MediaInit();
        handler->next = WithNetwork(FullSession());
        EXPECT_EQ(handler->MediaActive(), KDTError(37));
        EXPECT_EQ(handler->GetState(), State::HardwareReady);
    });
    auto& j = journal();
    EXPECT_EQ(std::count_if(j.begin(), j.end(),
                            [](const std::string& e) {
                                return e.rfind("video", 0) == 0 && e.find("start") != e.npos;
                            }),
              0);
    EXPECT_EQ(log.Count("Hardware failure detected, error code = 20024"), 1u);
}

TEST_F(ApplyTest, SessionLackingRecordsFailsBeforeAnythingStops) {
    zor::net::test::LogCapture log(kName);
    Activate(FullSession());
    auto broken = Edited([](MediaSession& s) {
        s.video.set(kVideo, 0, nullptr);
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
    EXPECT_EQ(audioStops, std::count(j.begin(), j.end(), "video tx stop"));
}

TEST_F(ApplyTest, WithoutCallOrSessionNothingIsTouched) {
    Activate(FullSession());
    EXPECT_EQ(Apply(nullptr), 3);
    EXPECT_TRUE(journal().empty());
    On([&] {
        EXPECT_EQ(handler->GetState(), State::MediaActive);
        handler->SetCurrentCall(nullptr);
    });
    journal().clear();
    EXPECT_EQ(Apply(FullSession()), 3);
    EXPECT_TRUE(journal().empty());
    On([&] { EXPECT_EQ(handler->GetState(), State::HardwareReady); });
}

TEST(ApplyRules, StartFailureMap) {
    const std::pair<int, int> rows[] = {{-1, 20009}, {9, 40006},  {12, 40003}, {13, 40008},
                                        {16, 10007}, {17, 10007}, {37, 20024}, {42, 20024},
                                        {45, 40005}, {36, 20009}, {3, 20009},  {43, 20009}};
    for (auto [r, code] : rows) {
        EXPECT_EQ(HardwareHandler::MapStartFailure(r).GetCode(), code) << r;
    }
}

TEST(ApplyRules, WaitDecision) {
    const auto keyA = Srtp("QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB");
    const auto keyB = Srtp("QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJC");
    struct Row {
        const char* name;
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
        EXPECT_EQ(HardwareHandler::ShouldWaitForTransmit(r.oldMissing ? nullptr : &old, &next),
                  r.wait)
            << r.name;
    }
}

TEST(ApplyRules, TransportLineNeverHoldsTheKey) {
    TransportData t;
    t.receive_rtp = true;
    t.remote_rtp_address = zor::net::inet_address::from_string("127.0.0.1:5004");
    t.remote_rtcp_address = zor::net::inet_address::from_string("127.0.0.1:5005");
    t.transmit_srtp = Srtp("c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0");
    auto pending = std::make_shared<zor::sip::SRTPProfile>();
    pending->suite = "AES_CM_128_HMAC_SHA1_32";
    t.receive_srtp = pending;
    EXPECT_EQ(HardwareHandler::DescribeTransport(t),
              "+RxRTP -TxRTP to 127.0.0.1:5004/127.0.0.1:5005 Tx:AES_CM_128_HMAC_SHA1_80|... "
              "Rx:AES_CM_128_HMAC_SHA1_32|Key exchange pending...");
}

}  // namespace
