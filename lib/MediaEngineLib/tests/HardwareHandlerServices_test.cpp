#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/PresentationChannel.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/VideoChannel.h"
#include "LogCapture.h"
#include "MediaEngineLib/EndpointObject.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "TestVideoIOGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/Timer.h"
#include "zor/endpoint/AudioPayload.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/Error.h"
#include "zor/sip/PointCall.h"

namespace {

using namespace std::chrono_literals;
using State = HardwareHandler::State;
using MediaSession = HardwareHandler::MediaSession;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;
using zor::medialib::MSVideoSourceRequest;

constexpr const char* kName = "test.hwservices";
constexpr auto kAudio = zor::medialib::MEDIA_STREAM_AUDIO;
constexpr auto kVideo = zor::medialib::MEDIA_STREAM_VIDEO;
constexpr auto kPresentation = zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;

class ServicesHandler : public HardwareHandler {
public:
    ServicesHandler()
        : HardwareHandler(kName, zor::base::SettingsIO::CreateDummySettingsIO("hw")) {}

    bool process_video_source_request(const std::shared_ptr<const VSRVideoState>& state) override {
        processed.push_back(state->request);
        return accept;
    }
    KDTError OnHardwareInit(bool) override {
        ++hardwareInits;
        return KDTError::OK;
    }
    void OnCollectStatistics(const std::shared_ptr<FilterGraphs::AudioChannel>& c,
                             zor::medialib::CombinedStatistics& s,
                             EndpointObject::MediaInfo& i) override {
        collected.push_back(c ? "audio" : "no audio");
        HardwareHandler::OnCollectStatistics(c, s, i);
    }
    void OnCollectStatistics(const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                             zor::medialib::CombinedStatistics& s,
                             EndpointObject::MediaInfo& i) override {
        collected.push_back(c ? "video" : "no video");
        HardwareHandler::OnCollectStatistics(c, s, i);
    }
    void OnCollectStatistics(const std::shared_ptr<FilterGraphs::PresentationChannel>& c,
                             zor::medialib::CombinedStatistics& s,
                             EndpointObject::MediaInfo& i) override {
        collected.push_back(c ? "presentation" : "no presentation");
        HardwareHandler::OnCollectStatistics(c, s, i);
    }

    using HardwareHandler::SetMediaSession;

    std::vector<MSVideoSourceRequest> processed;
    std::vector<std::string> collected;
    bool accept = true;
    int hardwareInits = 0;
};

// A session whose audio, main video and presentation transmit and receive.
std::shared_ptr<MediaSession> SendingSession() {
    zor::medialib::StreamSupportPolicy policy;
    policy.audio = policy.video = policy.presentation = true;
    auto session = std::make_shared<MediaSession>(policy);
    for (auto kind : {kAudio, kVideo, kPresentation}) {
        auto t = session->transport.find(kind, 0);
        t->is_set = t->transmit_rtp = t->receive_rtp = true;
    }
    return session;
}

MSVideoSourceRequest Vsr(std::uint16_t id, bool source, bool keyFrame, std::size_t entries = 1) {
    MSVideoSourceRequest r;
    r.request_id = id;
    r.msi_present = source;
    r.source_id = source ? 100 : 0xFFFFFFFF;
    r.key_frame = keyFrame;
    r.entries.resize(entries);
    return r;
}

class HardwareHandlerServicesTest : public zor::net::test::DispatcherFixture {
protected:
    HardwareHandlerServicesTest() {
        endpoint.policy.audio = endpoint.policy.video = endpoint.policy.presentation = true;
        OnDispatcher([this] {
            handler = std::make_unique<ServicesHandler>();
            handler->SetEndpoint(&endpoint);
        });
    }
    ~HardwareHandlerServicesTest() override {
        OnDispatcher([this] {
            handler.reset();
            call.channelHolder.reset();
            cameraGraph.reset();
        });
    }

    template <class F>
    void OnDispatcher(F&& f) {
        m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // MediaActive with the call's channels and `session` in force; the main
    // video's transmit side runs into a test camera graph that counts
    // I-frames.
    void Activate(std::shared_ptr<MediaSession> session = SendingSession()) {
        OnDispatcher([this, session] {
            handler->HardwareInit(false);
            call.channelHolder = handler->CreateCallMediaHolder(&call);
            handler->SetCurrentCall(&call);
            handler->MediaInit();
            ASSERT_EQ(handler->GetState(), State::MediaReady);
            handler->SetState(State::MediaActive);
            handler->SetMediaSession(session);
            auto video = std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
                handler->GetMediaChannel(kVideo, 0));
            cameraGraph = std::make_shared<FilterGraphs::test::TestVideoIOGraph>(
                zor::mediadescription::VideoResolution{320, 180});
            video->SetVideoIOGraph(cameraGraph);
            video->GetRTPGraph()->StartTransmitting();
            endpoint.states.clear();
        });
    }

    // Runs what a media thread posted and any timer that job made due at
    // once: the first round runs the job, the second is ordered behind the
    // timer it armed.
    void SettlePosted() {
        Settle();
        Settle();
    }

    int IFrames() {
        int n = 0;
        OnDispatcher([&] { n = cameraGraph->IframeRequests(); });
        return n;
    }

    // Moves the clock in 10 ms steps up to `ms` after construction.
    void AdvanceTo(std::chrono::milliseconds ms) {
        while (m_elapsed < ms) {
            Advance(10ms);
            m_elapsed += 10ms;
        }
    }

    FakeEndpointBase endpoint;
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::unique_ptr<ServicesHandler> handler;
    std::shared_ptr<FilterGraphs::test::TestVideoIOGraph> cameraGraph;
    std::chrono::milliseconds m_elapsed{0};
};

// --- I-frames asked of the far end ---

struct IFrameNeedCase {
    std::string name;
    // Times after the handler's construction, in ms.
    std::vector<int> needs;
    int establishAt;  // the call is fully established from then on (-1: from the start)
    std::vector<int> expectedRequests;
};

void PrintTo(const IFrameNeedCase& c, std::ostream* os) {
    *os << c.name;
}

class IFrameRequestSpacing : public HardwareHandlerServicesTest,
                             public ::testing::WithParamInterface<IFrameNeedCase> {};

TEST_P(IFrameRequestSpacing, RequestsLeaveAtMostEvery1500ms) {
    const IFrameNeedCase& c = GetParam();
    Activate();
    if (c.establishAt >= 0) {
        OnDispatcher([this] { call.state = zor::sip::MODE_PREPARING; });
    }
    std::vector<int> sent;
    std::size_t next = 0;
    for (int t = 0; t <= 14000; t += 10) {
        AdvanceTo(std::chrono::milliseconds(t));
        if (t == c.establishAt) {
            OnDispatcher([this] { call.state = zor::sip::ESTABLISHED; });
        }
        while (next < c.needs.size() && c.needs[next] == t) {
            // From a decoder's thread.
            handler->on_iframe_needed(0, 0);
            ++next;
        }
        SettlePosted();
        while (static_cast<int>(sent.size()) < call.intraframeRefreshRequests) {
            sent.push_back(t);
        }
    }
    EXPECT_EQ(sent, c.expectedRequests);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IFrameRequestSpacing,
    ::testing::Values(
        // The second need 100 ms later waits for 1.5 s after the first.
        IFrameNeedCase{"BurstLongAfterLastRequest", {10000, 10100}, -1, {10000, 11500}},
        // Two needs inside the interval give one request at its end.
        IFrameNeedCase{"NeedsInsideInterval", {10000, 10500, 10700}, -1, {10000, 11500}},
        // The construction counts as the last request.
        IFrameNeedCase{"RightAfterConstruction", {200}, -1, {1500}},
        // Dropped while the call is not established; the next need is not
        // delayed by it.
        IFrameNeedCase{"NotEstablished", {10000, 10300}, 10200, {10300}}),
    [](const auto& info) { return info.param.name; });

TEST_F(HardwareHandlerServicesTest, IFrameNeedOutsideMediaActiveIsDropped) {
    OnDispatcher([this] { handler->HardwareInit(false); });
    AdvanceTo(10000ms);
    handler->on_iframe_needed(1, 2);
    AdvanceTo(12000ms);
    EXPECT_EQ(call.intraframeRefreshRequests, 0);
}

// --- I-frames forced by the far end ---

struct PictureUpdateCase {
    std::string name;
    std::vector<int> requests;  // ms from the first
    std::vector<int> expectedIFrames;
};

void PrintTo(const PictureUpdateCase& c, std::ostream* os) {
    *os << c.name;
}

class PictureFastUpdateSpacing : public HardwareHandlerServicesTest,
                                 public ::testing::WithParamInterface<PictureUpdateCase> {};

TEST_P(PictureFastUpdateSpacing, AtMostOneIFramePerStreamPer1500ms) {
    const PictureUpdateCase& c = GetParam();
    Activate();
    const auto start = 10000ms;
    AdvanceTo(start);
    std::vector<int> sent;
    std::size_t next = 0;
    for (int t = 0; t <= 6000; t += 10) {
        AdvanceTo(start + std::chrono::milliseconds(t));
        while (next < c.requests.size() && c.requests[next] == t) {
            OnDispatcher([this] { handler->send_video_iframe(); });
            ++next;
        }
        Settle();
        while (static_cast<int>(sent.size()) < IFrames()) {
            sent.push_back(t);
        }
    }
    EXPECT_EQ(sent, c.expectedIFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PictureFastUpdateSpacing,
    ::testing::Values(PictureUpdateCase{"Single", {0}, {0}},
                      // Requests inside the window give one I-frame at its end.
                      PictureUpdateCase{"Burst", {0, 100, 1000}, {0, 1500}},
                      PictureUpdateCase{"Spaced", {0, 2000, 3600}, {0, 2000, 3600}},
                      PictureUpdateCase{"SecondWindow", {0, 1400, 1600, 2900}, {0, 1500, 3000}}),
    [](const auto& info) { return info.param.name; });

struct CanSendCase {
    std::string name;
    bool session;
    bool isSet;
    bool transmit;
    bool localHold;
    zor::sip::KDCallMode mode;
    bool expected;
};

void PrintTo(const CanSendCase& c, std::ostream* os) {
    *os << c.name;
}

class CanSendIFrame : public HardwareHandlerServicesTest,
                      public ::testing::WithParamInterface<CanSendCase> {};

TEST_P(CanSendIFrame, OnlyWhileTheStreamTransmitsAndNobodyHolds) {
    const CanSendCase& c = GetParam();
    auto session = SendingSession();
    auto t = session->transport.find(kVideo, 0);
    t->is_set = c.isSet;
    t->transmit_rtp = c.transmit;
    session->local_hold = c.localHold;
    Activate(c.session ? session : nullptr);
    OnDispatcher([&] {
        call.mode = c.mode;
        EXPECT_EQ(handler->can_we_send_iframe(kVideo), c.expected);
        handler->send_video_iframe(kVideo);
    });
    EXPECT_EQ(IFrames(), c.expected ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CanSendIFrame,
    ::testing::Values(
        CanSendCase{"Sending", true, true, true, false, zor::sip::KDCallMode_Active, true},
        CanSendCase{"NoSession", false, true, true, false, zor::sip::KDCallMode_Active, false},
        CanSendCase{"NotSet", true, false, true, false, zor::sip::KDCallMode_Active, false},
        CanSendCase{"NotTransmitting", true, true, false, false, zor::sip::KDCallMode_Active,
                    false},
        CanSendCase{"LocalHold", true, true, true, true, zor::sip::KDCallMode_Active, false},
        CanSendCase{"RemoteHold", true, true, true, false, zor::sip::KDCallMode_RemoteHold, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(HardwareHandlerServicesTest, PictureUpdateWindowsArePerStream) {
    Activate();
    std::shared_ptr<FilterGraphs::test::TestVideoIOGraph> presentationGraph;
    OnDispatcher([&] {
        auto presentation = std::dynamic_pointer_cast<FilterGraphs::PresentationChannel>(
            handler->GetMediaChannel(kPresentation, 0));
        presentationGraph = std::make_shared<FilterGraphs::test::TestVideoIOGraph>(
            zor::mediadescription::VideoResolution{320, 180}, "test.presentation", kPresentation);
        presentation->SetVideoIOGraph(presentationGraph);
        presentation->GetRTPGraph()->StartTransmitting();
    });
    auto presentationIFrames = [&] {
        int n = 0;
        OnDispatcher([&] { n = presentationGraph->IframeRequests(); });
        return n;
    };
    AdvanceTo(10000ms);
    OnDispatcher([this] { handler->send_video_iframe(); });
    Settle();
    EXPECT_EQ(IFrames(), 1);
    EXPECT_EQ(presentationIFrames(), 1);
    AdvanceTo(10100ms);
    OnDispatcher([this] { handler->send_video_iframe(); });
    AdvanceTo(11490ms);
    EXPECT_EQ(IFrames(), 1);
    EXPECT_EQ(presentationIFrames(), 1);
    AdvanceTo(11510ms);
    EXPECT_EQ(IFrames(), 2);
    EXPECT_EQ(presentationIFrames(), 2);
    OnDispatcher([&] {
        presentationGraph.reset();
        std::dynamic_pointer_cast<FilterGraphs::PresentationChannel>(
            handler->GetMediaChannel(kPresentation, 0))
            ->SetVideoIOGraph(nullptr);
    });
}

TEST_F(HardwareHandlerServicesTest, PictureUpdateOnLocalHoldSendsNothing) {
    Activate();
    AdvanceTo(10000ms);
    OnDispatcher([this] { handler->send_video_iframe(); });
    Settle();
    EXPECT_EQ(IFrames(), 1);
    auto held = SendingSession();
    held->local_hold = true;
    OnDispatcher([&] { handler->SetMediaSession(held); });
    AdvanceTo(12000ms);
    OnDispatcher([this] { handler->send_video_iframe(); });
    AdvanceTo(14000ms);
    EXPECT_EQ(IFrames(), 1);
}

// --- video source requests ---

TEST_F(HardwareHandlerServicesTest, VideoSourceRequests) {
    Activate();
    OnDispatcher([this] {
        // Without a source: stored, nothing processed.
        handler->on_video_source_request(Vsr(1, false, false));
        EXPECT_TRUE(handler->processed.empty());
        ASSERT_TRUE(handler->GetVsrState());
        EXPECT_EQ(handler->GetVsrState()->request.request_id, 1);

        handler->on_video_source_request(Vsr(2, true, false));
        ASSERT_EQ(handler->processed.size(), 1u);
        EXPECT_EQ(handler->processed[0].request_id, 2);

        // Rejected: the request in force before it stays.
        handler->accept = false;
        handler->on_video_source_request(Vsr(3, true, false));
        EXPECT_EQ(handler->processed.size(), 2u);
        EXPECT_EQ(handler->GetVsrState()->request.request_id, 2);
    });
    EXPECT_EQ(IFrames(), 0);
}

TEST_F(HardwareHandlerServicesTest, KeyFrameFollowsTheNewRequest) {
    Activate();
    OnDispatcher([this] { handler->on_video_source_request(Vsr(1, true, true)); });
    // The new request's K bit is acted on at once.
    EXPECT_EQ(IFrames(), 1);
    // The next request has none: the previous one's flag does not count.
    OnDispatcher([this] { handler->on_video_source_request(Vsr(2, true, false)); });
    EXPECT_EQ(IFrames(), 1);
}

TEST_F(HardwareHandlerServicesTest, VideoSourceRequestIgnoredWhileVideoDoesNotTransmit) {
    auto session = SendingSession();
    session->transport.find(kVideo, 0)->transmit_rtp = false;
    Activate(session);
    OnDispatcher([&] {
        handler->on_video_source_request(Vsr(7, true, true));
        EXPECT_TRUE(handler->processed.empty());
        auto held = SendingSession();
        held->local_hold = true;
        handler->SetMediaSession(held);
        handler->on_video_source_request(Vsr(8, true, true));
        EXPECT_TRUE(handler->processed.empty());
    });
    EXPECT_EQ(IFrames(), 0);
}

TEST_F(HardwareHandlerServicesTest, VideoSourceRequestFromMediaThreadIsPosted) {
    Activate();
    handler->on_video_source_request(Vsr(4, true, false));
    Settle();
    OnDispatcher([this] {
        ASSERT_EQ(handler->processed.size(), 1u);
        EXPECT_EQ(handler->processed[0].request_id, 4);
    });
}

struct ArtCase {
    std::uint32_t feedback;
    std::uint32_t expectedMinimum;
};

void PrintTo(const ArtCase& c, std::ostream* os) {
    *os << "feedback " << c.feedback;
}

class EstimatedVideoBitrate : public HardwareHandlerServicesTest,
                              public ::testing::WithParamInterface<ArtCase> {};

TEST_P(EstimatedVideoBitrate, WrittenIntoTheRequestOnlyWithArt) {
    auto session = SendingSession();
    session->video.find(kVideo, 0)->rtcp_feedback = GetParam().feedback;
    Activate(session);
    OnDispatcher([this] { handler->on_video_source_request(Vsr(1, false, false, 2)); });
    handler->OnEstimatedVideoBitrate(350000);
    Settle();
    OnDispatcher([this] {
        for (const auto& e : handler->GetVsrState()->request.entries) {
            EXPECT_EQ(e.min_bitrate, GetParam().expectedMinimum);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Table, EstimatedVideoBitrate,
                         ::testing::Values(ArtCase{0, 0}, ArtCase{0x40, 0}, ArtCase{0x80, 0},
                                           ArtCase{0xC0, 350000}, ArtCase{0x100, 350000}));

// --- audio bitrate limit ---

std::shared_ptr<endpoint::CodecSettings> Codecs() {
    return std::make_shared<endpoint::CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(endpoint::CodecSettings::SETTINGS_KEY));
}

struct AudioLimitCase {
    std::string name;
    std::uint32_t maximum;
    std::vector<bool> expectedActive;  // G.722, G.722.1 at 24000, PCMU
    bool reapplied;                    // the session in force was replaced
    bool active = true;                // MediaActive, else MediaReady
    std::uint32_t expectedBitrate = 64000;
};

void PrintTo(const AudioLimitCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioBitrateLimit : public HardwareHandlerServicesTest,
                          public ::testing::WithParamInterface<AudioLimitCase> {};

TEST_P(AudioBitrateLimit, DeactivatesPayloadsAboveTheLimit) {
    auto audio = std::make_shared<endpoint::AudioStream>(
        Codecs(), endpoint::StreamTransportChannels::nothing(), KDMM_ALL);
    auto& payloads = audio->GetSendablePayloads();
    payloads.clear();
    payloads.push_back(std::make_shared<endpoint::G722>());
    payloads.push_back(std::make_shared<endpoint::G7221>(121, false, 24000, 0));
    payloads.push_back(std::make_shared<endpoint::G711_ULAW>());
    // G.722 first, then G.722.1, then PCMU.
    for (int i = 0; i < 3; ++i) {
        payloads[i]->SetSendPriority(i + 1);
    }
    // An inactive payload stays so when nothing is re-evaluated.
    payloads[2]->SetActive(false);
    call.session = std::make_shared<endpoint::Session>();
    call.session->AddStream(audio);

    auto session = SendingSession();
    session->audio.transmit_codec.bitrate = 64000;
    Activate(session);
    if (!GetParam().active) {
        OnDispatcher([this] { handler->SetState(State::MediaReady); });
    }
    handler->OnNewMaximumAudioTransmitBitrate(GetParam().maximum);
    Settle();
    std::vector<bool> active;
    for (const auto& p : payloads) {
        active.push_back(p->IsActive());
    }
    EXPECT_EQ(active, GetParam().expectedActive);
    OnDispatcher([&] {
        EXPECT_EQ(handler->GetMediaSession() != session, GetParam().reapplied);
        ASSERT_TRUE(handler->GetMediaSession());
        EXPECT_EQ(handler->GetState(), GetParam().active ? State::MediaActive : State::MediaReady);
        // The codec in force: G.722.1 once G.722 is out.
        EXPECT_EQ(handler->GetMediaSession()->audio.transmit_codec.bitrate,
                  GetParam().expectedBitrate);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioBitrateLimit,
    ::testing::Values(AudioLimitCase{"Below", 24000, {false, true, false}, true, true, 24000},
                      // The payloads wait for the next application.
                      AudioLimitCase{"NotActive", 24000, {false, true, false}, false, false},
                      // Re-evaluated: payloads at the limit stay (or become) active.
                      AudioLimitCase{"AtTheCodecRate", 64000, {true, true, true}, true},
                      // The codec in use fits: nothing is re-evaluated.
                      AudioLimitCase{"Above", 96000, {true, true, false}, false}),
    [](const auto& info) { return info.param.name; });

// --- watchdog and errors ---

struct WatchdogCase {
    std::string name;
    State state;
    std::vector<State> expectedReports;
    int expectedHardwareInits;
};

void PrintTo(const WatchdogCase& c, std::ostream* os) {
    *os << c.name;
}

class CriticalWatchdog : public HardwareHandlerServicesTest,
                         public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(CriticalWatchdog, RecoversByState) {
    const WatchdogCase& c = GetParam();
    zor::net::test::LogCapture log(kName);
    if (c.state == State::MediaActive) {
        Activate();
    } else {
        OnDispatcher([&] {
            handler->HardwareInit(false);
            handler->SetState(c.state);
            endpoint.states.clear();
        });
    }
    OnDispatcher([this] {
        handler->hardwareInits = 0;
        handler->OnCriticalReceiveWatchdogEvent();
    });
    EXPECT_EQ(log.Count("Media flow appears to have stopped a long time."), 1u);
    EXPECT_EQ(endpoint.states, c.expectedReports);
    EXPECT_EQ(handler->hardwareInits, c.expectedHardwareInits);
    if (c.state == State::MediaActive) {
        EXPECT_EQ(log.Count("Session Cleanup. State: MediaCleanup, KDTError: Possible network "
                            "problem: no media data is being received."),
                  1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CriticalWatchdog,
    ::testing::Values(WatchdogCase{"MediaActive",
                                   State::MediaActive,
                                   {State::MediaCleanup, State::HardwareReady},
                                   0},
                      WatchdogCase{"HardwareReady", State::HardwareReady, {}, 1},
                      WatchdogCase{"HardwareInitializing", State::HardwareInitializing, {}, 0}),
    [](const auto& info) { return info.param.name; });

struct MediaLibErrorCase {
    zor::medialib::Error error;
    std::string expectedLine;
};

void PrintTo(const MediaLibErrorCase& c, std::ostream* os) {
    *os << "error " << static_cast<unsigned>(c.error);
}

class MediaLibErrors : public HardwareHandlerServicesTest,
                       public ::testing::WithParamInterface<MediaLibErrorCase> {};

TEST_P(MediaLibErrors, MapToKDTErrors) {
    zor::net::test::LogCapture log(kName);
    Activate();
    // From a media thread.
    handler->OnMediaLibError(GetParam().error);
    Settle();
    EXPECT_EQ(log.Count(GetParam().expectedLine), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaLibErrors,
    ::testing::Values(
        MediaLibErrorCase{zor::medialib::Error::TcpNotEstablished,
                          "Session Cleanup. State: MediaCleanup, KDTError: No exist active TCP "
                          "connections"},
        MediaLibErrorCase{zor::medialib::Error::NetworkFailure,
                          "Session Cleanup. State: MediaCleanup, KDTError: Network failure "
                          "encountered during media transmission."},
        MediaLibErrorCase{static_cast<zor::medialib::Error>(5),
                          "Receiving a media error 40002, but swallowing it as it is non-fatal"}));

// --- statistics ---

TEST_F(HardwareHandlerServicesTest, MediaChangeStartsStatisticsEvery5s) {
    Activate();
    int collected = 0;
    OnDispatcher([&] {
        handler->statistics_collected.connect([&](endpoint::IEndpointCall* c) {
            EXPECT_EQ(c, &call);
            ++collected;
        });
    });
    // Another kind of media description is ignored.
    zor::medialib::AudioMedia audioMedia;
    handler->OnMediaChanged(audioMedia);
    Settle();
    EXPECT_EQ(collected, 0);

    zor::medialib::VideoMedia media;
    handler->OnMediaChanged(media);
    SettlePosted();
    EXPECT_EQ(collected, 1);
    EXPECT_EQ(call.statisticsUpdates, 1);
    OnDispatcher([this] {
        EXPECT_EQ(handler->collected, (std::vector<std::string>{"audio", "video", "presentation"}));
    });
    const std::vector<std::pair<std::chrono::milliseconds, int>> steps = {
        {4990ms, 1}, {10ms, 2}, {4990ms, 2}, {10ms, 3}, {5000ms, 4}};
    for (const auto& [by, expected] : steps) {
        Advance(by);
        EXPECT_EQ(collected, expected);
    }
    EXPECT_EQ(call.statisticsUpdates, 4);
}

TEST_F(HardwareHandlerServicesTest, StatisticsStopWithoutCurrentCall) {
    int collected = 0;
    OnDispatcher([&] {
        handler->HardwareInit(false);
        handler->statistics_collected.connect([&](endpoint::IEndpointCall*) { ++collected; });
        handler->forwardOnMediaChanged(zor::medialib::VideoMedia{});
    });
    Settle();
    Advance(5000ms);
    Advance(5000ms);
    // One collection, dropped; the timer is not restarted.
    OnDispatcher([this] {
        EXPECT_EQ(handler->collected,
                  (std::vector<std::string>{"no audio", "no video", "no presentation"}));
    });
    EXPECT_EQ(collected, 0);
    EXPECT_EQ(call.statisticsUpdates, 0);
}

// --- lifetime ---

TEST_F(HardwareHandlerServicesTest, ReportsQueuedBehindTheHandlersEndAreDropped) {
    Activate();
    {
        zor::net::test::Blocker blocked(*m_dispatcher);
        m_dispatcher->Post([this] {
            handler.reset();
            call.channelHolder.reset();
            cameraGraph.reset();
        });
        // Media threads report while the handler goes.
        handler->on_iframe_needed(0, 0);
        handler->OnEstimatedVideoBitrate(300000);
        handler->OnNewMaximumAudioTransmitBitrate(8000);
        handler->OnMediaChanged(zor::medialib::VideoMedia{});
        handler->on_video_source_request(Vsr(1, true, true));
        handler->OnMediaLibError(zor::medialib::Error::NetworkFailure);
        handler->OnUpdatedFECCState();
    }
    Advance(5000ms);
    EXPECT_EQ(call.intraframeRefreshRequests, 0);
    EXPECT_EQ(call.statisticsUpdates, 0);
    EXPECT_EQ(call.feccStateUpdates, 0);
}

// --- accessors ---

TEST_F(HardwareHandlerServicesTest, PerformanceInfoAndLocalAddress) {
    endpoint.ipAddress = "127.0.0.1";
    OnDispatcher([this] {
        auto info = handler->getPerformanceInfo();
        ASSERT_TRUE(info);
        for (const auto& limits : {info->GetEncoderLimits(false), info->GetDecoderLimits()}) {
            EXPECT_EQ(limits.maxFrameSize, 32400u);
            EXPECT_EQ(limits.maxMacroblockRate, 972000u);
        }
        EXPECT_EQ(handler->get_media_stack_local_address(), "127.0.0.1");
    });
}

}  // namespace
