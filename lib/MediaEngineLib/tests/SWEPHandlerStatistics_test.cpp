/*
 * Checks how the engine handler turns packet counts, session state and watchdog reports into
 * reception verdicts, and how it translates and delivers media library errors. The first two tests
 * feed tables to static functions; the rest drive a real handler attached to a fake endpoint and a
 * fake call. A typical test rebuilds the call's session, hops to the dispatcher thread through
 * OnDispatcher to collect statistics, and compares the MediaInfo that comes back. Watchdog reports
 * count once a media session has been applied, so ApplySession has to precede Report. Errors are
 * raised straight from the test thread, so Settle must run before their effects are checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FakeDevices.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/PresentationChannel.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/UdpVideoChannel.h"
#include "FilterGraphs/VideoChannel.h"
#include "LogCapture.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/EndpointObject.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioPayload.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/medialib/WatchdogSource.h"
#include "zor/sip/PointCall.h"

namespace {

namespace zm = zor::medialib;
using namespace std::chrono_literals;
using zor::mediaengine::test::FakeDevice;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;
using zor::net::inet_address;

// Serves both as the handler's name and as the filter for LogCapture, so the two uses must stay
// the same or the log counts in the error tests drop to zero.
constexpr const char* kHandlerName = "test.stats.swephandler";
constexpr auto kAudio = zm::MEDIA_STREAM_AUDIO;
constexpr auto kVideo = zm::MEDIA_STREAM_VIDEO;

// --- the pure decisions ---

TEST(SWEPHandlerLoss, HighLossIsMoreThanFifteenHundredthsOfAllPackets) {
    struct Row {
        std::uint64_t received, lost;
        bool high;
    };
    // The share is lost / (received + lost), not lost / received. With 85 received and 15 lost it
    // is exactly 15 of 100, which is still acceptable; 84 and 16 give 16 of 100, which is high.
    // 100 received and 20 lost give 20 of 120, about 16.7 percent.
    const std::vector<Row>
        rows =
            {
                {100, 160, true}, {100, 150, true}, {100, 20, true},  {100, 10, false},
                {85, 15, false},  {84, 16, true},   {1000, 0, false}, {0, 0, false},
                {0, 50, false},  // nothing received: the watchdog's verdict, not loss
            };
    for (const auto& r : rows) {
        // The function takes lost first and received second, the reverse of the row's order. Both
        // are plain integers, so a swap would compile unnoticed.
        EXPECT_EQ(SWEPHandler::IsHighPacketLoss(r.lost, r.received), r.high)
            << r.received << " received, " << r.lost << " lost";
    }
}

TEST(SWEPHandlerErrors, MediaLibraryCodesMapToEngineErrors) {
    struct Row {
        std::uint32_t medialib;
        std::int32_t engine;
        const char* text;  // null: no text of its own
    };
    // Codes 16 and 17 share one engine error. The rows for 0, 5, 39 and 41 pin the fallback to
    // 40002; 39 and 41 lie right beside the specially mapped 38 and 40, so a mapping by range
    // instead of by exact code would fail here.
    const std::vector<Row> rows = {
        {9, 40006, "Possible device failure: No video coming from camera."},
        {12, 40003, "Possible network problem: no media data is being received."},
        {13, 40008, "Network failure encountered during media transmission."},
        {16, 10007, "Invalid presentation device. The outgoing presentation was stopped."},
        {17, 10007, "Invalid presentation device. The outgoing presentation was stopped."},
        {38, 40009, nullptr},
        {40, 40010, nullptr},
        {45, 40005, "Test Video Capture Error."},
        {79, 40015, "No exist active TCP connections"},
        {0, 40002, "DSP Other Failure."},
        {5, 40002, "DSP Other Failure."},
        {39, 40002, "DSP Other Failure."},
        {41, 40002, "DSP Other Failure."},
    };
    for (const auto& r : rows) {
        const KDTError e = SWEPHandler::MapMediaLibError(static_cast<zm::Error>(r.medialib));
        EXPECT_EQ(e.GetCode(), r.engine) << r.medialib;
        // EXPECT_STREQ treats a null expectation as a demand for a null string, so rows without a
        // text have to skip the comparison.
        if (r.text != nullptr) {
            EXPECT_STREQ(e.GetString(), r.text) << r.medialib;
        }
    }
}

// --- the handler ---

class NamedSource : public zm::WatchdogSource {
public:
    explicit NamedSource(std::string name) : m_name(std::move(name)) {}
    std::string get_name() const override { return m_name; }
    // A default time point is enough because these tests tell sources apart by get_name; the age
    // of a block is measured from the moment of the report.
    time_point get_time_of_last_update() const override { return {}; }
    void reset_last_update_time() override {}

private:
    std::string m_name;
};

// A real desktop handler with its two camera failure hooks replaced by counters, and with
// inherited members republished through using declarations so that tests can set devices, graphs
// and the resolution constraint directly. The counters are plain ints without a lock, so tests
// read them on the dispatcher thread after Settle.
class StatsHandler : public DesktopSWEPHandler {
public:
    StatsHandler()
        : DesktopSWEPHandler(kHandlerName, zor::base::SettingsIO::CreateDummySettingsIO("stats")) {}

    void OnVideoCaptureFailed() override { ++captureFailures; }
    void OnVideoCaptureStartFailed() override { ++captureStartFailures; }

    using HardwareHandler::SetMediaSession;
    using SWEPHandler::devices;
    using SWEPHandler::video_graphs;

    // The graph the presentation channel's hook would have made.
    void MakePresentationGraph() {
        // Stored under secondary video, index 0, the same pair by which the test fetches the
        // presentation channel from the call's holder.
        video_graphs.set(
            zm::MEDIA_STREAM_SECONDARY_VIDEO, 0,
            std::make_shared<DesktopVideoIOGraph>(zm::MEDIA_STREAM_SECONDARY_VIDEO, 0, nullptr));
    }
    using SWEPHandler::transmit_resolution_constraint;

    int captureFailures = 0;
    int captureStartFailures = 0;
};

// Returns a new object on every call, so the audio and video streams of a session don't share
// codec settings.
std::shared_ptr<endpoint::CodecSettings> Codecs() {
    return std::make_shared<endpoint::CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(endpoint::CodecSettings::SETTINGS_KEY));
}

// Brings a stream into the state the good verdicts need. A stream left at CHANNEL_NONE counts as
// no session, and so does a sending and receiving video stream without a remote address; the
// verdict tests undo these settings one at a time.
template <class S>
void Prepare(S& stream) {
    stream.SetChannelNumber(0);
    stream.SetRemoteRtpAddress(inet_address::from_string("192.0.2.10:5004"));
    stream.SetRemoteRtcpAddress(inet_address::from_string("192.0.2.10:5005"));
    auto ice = std::make_shared<endpoint::IceStream>();
    // ICE is marked as unused, so the stream's peer is given by the fixed remote addresses set
    // above.
    ice->state = endpoint::IceStream::NOT_USED;
    stream.SetIceStream(ice);
    stream.ResetActualMediaMode(false);
}

class SWEPHandlerStatisticsTest : public zor::net::test::DispatcherFixture {
protected:
    SWEPHandlerStatisticsTest() {
        // The policy is switched on before anything is built from it. Each CombinedStatistics is
        // constructed from this policy, and the intra frame test dereferences the video entry
        // without a null check.
        endpoint.policy.audio = endpoint.policy.video = endpoint.policy.presentation = true;
        ResetSession();
        // The handler is built on the dispatcher thread, where the tests also use it. The call
        // receives its channel holder before it becomes the current call, so the handler never
        // sees a current call without one.
        OnDispatcher([this] {
            handler = std::make_unique<StatsHandler>();
            handler->SetEndpoint(&endpoint);
            handler->HardwareInit(false);
            call.channelHolder = handler->CreateCallMediaHolder(&call);
            handler->SetCurrentCall(&call);
        });
    }
    // Tears down on the dispatcher thread, handler first and then the holder it created. This has
    // to happen in the destructor body, while the base fixture's dispatcher and the endpoint and
    // call, which the handler was given by raw pointer, are still alive.
    ~SWEPHandlerStatisticsTest() override {
        OnDispatcher([this] {
            handler.reset();
            call.channelHolder.reset();
        });
    }

    // A fresh session of one audio and one main video stream, both sending and
    // receiving to a peer address.
    void ResetSession() {
        // Replacing the whole session discards mismatch flags, added payloads and deleted streams
        // from an earlier table row. It does not touch the handler: an applied media session and a
        // recorded block survive, which is why the watchdog test clears those itself.
        call.session = std::make_shared<endpoint::Session>();
        audioStream = std::make_shared<endpoint::AudioStream>(
            Codecs(), endpoint::StreamTransportChannels::nothing(), KDMM_ALL);
        Prepare(*audioStream);
        videoStream = std::make_shared<endpoint::VideoStream>(
            kVideo, 0, Codecs(), endpoint::StreamTransportChannels::nothing(), KDMM_ALL,
            std::make_shared<endpoint::MaxPerformanceInfo>());
        Prepare(*videoStream);
        call.session->AddStream(audioStream);
        call.session->AddStream(videoStream);
    }

    template <class F>
    void OnDispatcher(F&& f) {
        // Callers capture locals by reference and read results on the next line, so the function
        // must have finished running before this returns. A posting call that doesn't wait would
        // leave those references dangling.
        m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // The cast yields an empty pointer if the holder has no such channel or one of another type.
    // CollectAudio then passes that on as a missing channel, and the verdict becomes
    // MEARS_NoAudioSession.
    std::shared_ptr<FilterGraphs::AudioChannel> AudioChannel() const {
        return std::dynamic_pointer_cast<FilterGraphs::AudioChannel>(
            call.channelHolder->GetMediaChannel(kAudio, 0));
    }
    std::shared_ptr<FilterGraphs::VideoChannel> VideoChannel() const {
        return std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
            call.channelHolder->GetMediaChannel(kVideo, 0));
    }

    // A session applied to the handler, so that the watchdog reports count.
    void ApplySession(bool comfortNoise) {
        if (comfortNoise) {
            // Comfort noise is RTP payload type 13 with a clock of 8000 Hz. It has to be in the
            // session before the media session is built from it below. The same payload object
            // goes into both the receivable and the sendable list.
            auto cn = std::make_shared<endpoint::CNAudio>(
                13, 8000, endpoint::Payload::PRIORITY_ORDER_DEFAULT);
            audioStream->GetReceivablePayloads().push_back(cn);
            audioStream->GetSendablePayloads().push_back(cn);
        }
        OnDispatcher([this] {
            handler->SetMediaSession(std::make_shared<HardwareHandlerTypes::MediaSession>(
                endpoint.policy, nullptr, *call.session));
        });
    }

    void Report(const std::string& source) {
        // The source lives on this stack frame and the handler gets its address, so it is valid
        // just for the duration of the synchronous call.
        NamedSource s(source);
        OnDispatcher([&] { handler->OnReceiveWatchdogEvent(&s); });
    }

    EndpointObject::MediaInfo CollectAudio(std::uint32_t received = 0, std::uint32_t lost = 0,
                                           bool withChannel = true) {
        zm::CombinedStatistics stats(endpoint.policy);
        // The counters stay untouched if the policy yields no entry for the channel. With the
        // default arguments both are zero, which is not high loss, so a recorded block can show
        // through.
        if (auto* stat = stats.getChannelStat(true, kAudio, 0)) {
            stat->current.packets = received;
            stat->current.period_lost = lost;
        }
        EndpointObject::MediaInfo info;
        OnDispatcher([&] {
            // The conditional has the type of AudioChannel's result even when nullptr is chosen,
            // so the handler receives an empty audio channel pointer and not a bare null.
            handler->OnCollectStatistics(withChannel ? AudioChannel() : nullptr, stats, info);
        });
        return info;
    }

    EndpointObject::MediaInfo CollectVideo(std::uint32_t received = 0, std::uint32_t lost = 0,
                                           bool withChannel = true) {
        zm::CombinedStatistics stats(endpoint.policy);
        // Mirrors CollectAudio for main video. Statistics and info are fresh on each call, so no
        // counter or verdict carries over from an earlier collection; what persists is the state
        // inside the handler and the call.
        if (auto* stat = stats.getChannelStat(true, kVideo, 0)) {
            stat->current.packets = received;
            stat->current.period_lost = lost;
        }
        EndpointObject::MediaInfo info;
        OnDispatcher([&] {
            handler->OnCollectStatistics(withChannel ? VideoChannel() : nullptr, stats, info);
        });
        return info;
    }

    FakeEndpointBase endpoint;
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::shared_ptr<endpoint::AudioStream> audioStream;
    std::shared_ptr<endpoint::VideoStream> videoStream;
    std::unique_ptr<StatsHandler> handler;
};

TEST_F(SWEPHandlerStatisticsTest, AudioVerdicts) {
    struct Row {
        const char* name;
        std::function<void()> setup;
        std::uint32_t received, lost;
        MEAudioReceptionStatus expected;
    };
    // The mismatch row loses 160 of 260 packets, which alone would be high loss, so it proves that
    // the mismatch is decided later and wins. The three session rows use a clean 100 received and
    // 0 lost, leaving the session as the sole reason for their verdict.
    const std::vector<Row> rows = {
        {"good", [] {}, 100, 10, MEARS_GoodReception},
        {"high loss", [] {}, 100, 160, MEARS_HighPacketLoss},
        {"loss of 150 in 250", [] {}, 100, 150, MEARS_HighPacketLoss},
        {"codec mismatch overrides loss", [this] { call.session->SetAudioCodecMismatch(true); },
         100, 160, MEARS_AudioCodecMismatch},
        {"unmatched stream",
         [this] { audioStream->SetChannelNumber(endpoint::Stream::CHANNEL_NONE); }, 100, 0,
         MEARS_NoAudioSession},
        {"no audio stream", [this] { call.session->DeleteStream(audioStream); }, 100, 0,
         MEARS_NoAudioSession},
        {"no session", [this] { call.session.reset(); }, 100, 0, MEARS_NoAudioSession},
    };
    for (const auto& row : rows) {
        // Needed before each setup, since a setup may delete a stream or drop the session
        // entirely. The handler isn't told about the replacement, so its verdict has to come from
        // the session the call holds at collection time.
        ResetSession();
        row.setup();
        EXPECT_EQ(CollectAudio(row.received, row.lost).audioReceptionStatus, row.expected)
            << row.name;
    }
}

TEST_F(SWEPHandlerStatisticsTest, AudioWithoutChannelHasNoSession) {
    // 100 packets without loss would be a good reception; the missing channel alone turns it into
    // no session.
    EXPECT_EQ(CollectAudio(100, 0, false).audioReceptionStatus, MEARS_NoAudioSession);
}

TEST_F(SWEPHandlerStatisticsTest, AudioDeviceNamesAreCopied) {
    OnDispatcher([this] {
        // The names expected below are the third constructor argument; the short second one must
        // not show up in the info.
        handler->devices[KDDeviceType_AudioCapture] =
            std::make_shared<FakeDevice>(ZvDevice::AUDIO_CAPTURE, "m", "Desk microphone");
        handler->devices[KDDeviceType_AudioRender] =
            std::make_shared<FakeDevice>(ZvDevice::AUDIO_RENDER, "s", "Desk speaker");
    });
    const auto info = CollectAudio(10, 0);
    EXPECT_EQ(info.audioCaptureDevice, "Desk microphone");
    EXPECT_EQ(info.audioPlaybackDevice, "Desk speaker");
}

TEST_F(SWEPHandlerStatisticsTest, ABlockLastsTenSecondsUnlessReset) {
    ApplySession(false);
    // Starts the ten second window. At 5 s the block is visible, and at 5 + 6 = 11 s it has
    // lapsed, although no packet was counted in either collection.
    Report("udp.audio.rtp");
    Advance(5s);
    EXPECT_EQ(CollectAudio(0, 0).audioReceptionStatus, MEARS_IncomingPacketsBlocked);
    // A later verdict still overrides it.
    EXPECT_EQ(CollectAudio(10, 100).audioReceptionStatus, MEARS_HighPacketLoss);
    Advance(6s);
    EXPECT_EQ(CollectAudio(0, 0).audioReceptionStatus, MEARS_GoodReception);

    // The first window has expired, so this report opens a new one, and the reset below must end
    // it at once without any time passing.
    Report("udp.audio.rtp");
    EXPECT_EQ(CollectAudio(0, 0).audioReceptionStatus, MEARS_IncomingPacketsBlocked);
    OnDispatcher([this] { handler->OnResetWatchdogEventData(); });
    EXPECT_EQ(CollectAudio(0, 0).audioReceptionStatus, MEARS_GoodReception);

    // The window includes its last instant.
    Report("udp.video.rtp");
    // At exactly 10 s the block still holds, even with 10 packets received and none lost, so
    // arriving packets don't lift it. One more millisecond ends it.
    Advance(10s);
    EXPECT_EQ(CollectVideo(10, 0).videoReceptionStatus, MEVRS_IncomingPacketsBlocked);
    Advance(1ms);
    EXPECT_EQ(CollectVideo(10, 0).videoReceptionStatus, MEVRS_GoodReception);
}

TEST_F(SWEPHandlerStatisticsTest, WatchdogReportsByName) {
    struct Row {
        const char* source;
        bool comfortNoise;
        bool withSession;
        bool audioBlocked;
        bool videoBlocked;
    };
    // A source sets at most its own medium's block: the presentation source leaves both audio and
    // video unblocked, and comfort noise excuses silent audio but not missing video.
    const std::vector<Row> rows = {
        {"udp.audio.rtp", false, true, true, false},
        {"udp.audio.rtp", true, true, false, false},  // the peer may stay silent with CN
        {"udp.video.rtp", false, true, false, true},
        {"udp.video.rtp", true, true, false, true},
        {"udp.presentation.rtp", false, true, false, false},
        {"udp.audio.rtp", false, false, false, false},  // no session: ignored
    };
    for (const auto& r : rows) {
        ResetSession();
        // No time advances between rows, so a block from the previous row would still be inside
        // its ten seconds. The media session is removed too, otherwise the last row would not run
        // without one.
        OnDispatcher([this] {
            handler->SetMediaSession(nullptr);
            handler->OnResetWatchdogEventData();
        });
        if (r.withSession) {
            ApplySession(r.comfortNoise);
        }
        Report(r.source);
        // Compares a yes or no instead of a full status, so a row states whether the block was
        // recorded and leaves the remaining verdict open. The 10 packets without loss keep high
        // loss from hiding a block.
        EXPECT_EQ(CollectAudio(10, 0).audioReceptionStatus == MEARS_IncomingPacketsBlocked,
                  r.audioBlocked)
            << r.source << " cn " << r.comfortNoise << " session " << r.withSession;
        EXPECT_EQ(CollectVideo(10, 0).videoReceptionStatus == MEVRS_IncomingPacketsBlocked,
                  r.videoBlocked)
            << r.source << " cn " << r.comfortNoise << " session " << r.withSession;
    }
}

TEST_F(SWEPHandlerStatisticsTest, VideoVerdicts) {
    struct Row {
        const char* name;
        std::function<void()> setup;
        std::uint32_t received, lost;
        MEVideoReceptionStatus expected;
    };
    // 10 lost of 110 is about 9 percent and passes; 20 lost of 120 is about 16.7 percent and does
    // not. The remaining rows have no loss, so their outcome rests on what the setup changed.
    const std::vector<Row> rows = {
        {"good", [] {}, 100, 10, MEVRS_GoodReception},
        {"high loss", [] {}, 100, 20, MEVRS_HighPacketLoss},
        {"codec mismatch", [this] { call.session->SetVideoCodecMismatch(true); }, 100, 0,
         MEVRS_VideoCodecMismatch},
        {"sendrecv without remote address",
         [this] { videoStream->SetRemoteRtpAddress(inet_address::default_any()); }, 100, 0,
         MEVRS_NoVideoSession},
        {"recvonly without remote address",
         [this] {
             videoStream->SetRemoteRtpAddress(inet_address::default_any());
             videoStream->UpdateActualMediaMode(KDMM_SENDONLY, false);
         },
         100, 0, MEVRS_GoodReception},
        {"unmatched stream",
         [this] { videoStream->SetChannelNumber(endpoint::Stream::CHANNEL_NONE); }, 100, 0,
         MEVRS_NoVideoSession},
        {"no session", [this] { call.session.reset(); }, 100, 0, MEVRS_NoVideoSession},
    };
    for (const auto& row : rows) {
        ResetSession();
        row.setup();
        EXPECT_EQ(CollectVideo(row.received, row.lost).videoReceptionStatus, row.expected)
            << row.name;
    }
}

// An RTP graph still waiting for an intra frame.
class IntraMissingGraph : public FilterGraphs::UdpRtpGraph {
public:
    IntraMissingGraph() : UdpRtpGraph("udp.video", kVideo, 0) {}
    // Fixes the condition as permanently true, so any other verdict in the test below must have
    // overridden it.
    bool is_intra_frame_missing() const override { return true; }
};

TEST_F(SWEPHandlerStatisticsTest, AMissingIntraFrameGivesWayToLaterVerdicts) {
    struct Row {
        std::uint32_t received, lost;
        bool mismatch;
        MEVideoReceptionStatus expected;
    };
    // The missing frame shows when nothing else is wrong. 20 lost of 120 replaces it with high
    // loss, and a codec mismatch replaces it without any loss, so the handler must check for the
    // frame before both.
    const std::vector<Row> rows = {
        {100, 0, false, MEVRS_IntraFrameMissing},
        {100, 20, false, MEVRS_HighPacketLoss},
        {100, 0, true, MEVRS_VideoCodecMismatch},
    };
    for (const auto& r : rows) {
        ResetSession();
        call.session->SetVideoCodecMismatch(r.mismatch);
        zm::CombinedStatistics stats(endpoint.policy);
        stats.getChannelStat(true, kVideo, 0)->current.packets = r.received;
        stats.getChannelStat(true, kVideo, 0)->current.period_lost = r.lost;
        EndpointObject::MediaInfo info;
        OnDispatcher([&] {
            // The channel is built by hand because the one in the call's holder would not contain
            // the fake graph. It goes to the handler in place of the holder's channel, while the
            // session still comes from the call.
            auto channel =
                std::make_shared<FilterGraphs::UdpVideoChannel>(new IntraMissingGraph, false);
            handler->OnCollectStatistics(channel, stats, info);
        });
        EXPECT_EQ(info.videoReceptionStatus, r.expected) << r.received << "/" << r.lost;
    }
}

TEST_F(SWEPHandlerStatisticsTest, VideoWithoutChannelKeepsTheTransmitConstraint) {
    OnDispatcher([this] {
        // The constraint and the camera belong to the handler, not to the receiving channel, so
        // both have to reach the info even though the verdict is no session.
        handler->transmit_resolution_constraint = 2;
        handler->devices[KDDeviceType_VideoCapture] =
            std::make_shared<FakeDevice>(ZvDevice::VIDEO_CAPTURE, "c", "Desk camera");
    });
    const auto info = CollectVideo(0, 0, false);
    EXPECT_EQ(info.videoReceptionStatus, MEVRS_NoVideoSession);
    EXPECT_EQ(info.transmitResolutionConstraint, 2);
    EXPECT_EQ(info.videoCaptureDevice, "Desk camera");
}

TEST_F(SWEPHandlerStatisticsTest, PresentationSuppliesTheReceiveConstraintWithoutMainVideo) {
    // Nothing has arrived yet: not H.264, so the decoder is the limit.
    constexpr std::int32_t kCodecConstraint = 2;
    // The camera name and status are put into the info beforehand because the presentation fields
    // are filled from them; the handler has no capture device here. Whoever reuses one info must
    // therefore collect main video before presentation.
    const auto collect = [this] {
        zm::CombinedStatistics stats(endpoint.policy);
        EndpointObject::MediaInfo info;
        info.videoCaptureDevice = "Desk camera";
        info.videoCaptureDeviceStatus = 3;
        OnDispatcher([&] {
            handler->MakePresentationGraph();
            const auto channel = std::dynamic_pointer_cast<FilterGraphs::PresentationChannel>(
                call.channelHolder->GetMediaChannel(zm::MEDIA_STREAM_SECONDARY_VIDEO, 0));
            // A failed assertion returns from this inner lambda alone. The outer one still returns
            // the info with its initial values, so the later expectations would fail as well.
            ASSERT_TRUE(channel);
            handler->OnCollectStatistics(channel, stats, info);
        });
        return info;
    };
    // The handler's channels are the call's once media is initialised.
    const auto initialise = [this] {
        // Initialisation finishes through queued work, so the state is checked after Settle and in
        // a separate dispatcher call, not right after MediaInit.
        OnDispatcher([this] { handler->MediaInit(); });
        Settle();
        OnDispatcher(
            [this] { ASSERT_EQ(handler->GetState(), HardwareHandler::State::MediaReady); });
    };
    initialise();
    auto info = collect();
    EXPECT_EQ(info.presentationVideoCaptureDevice, "Desk camera");
    EXPECT_EQ(info.presentationVideoCaptureDeviceStatus, 3);
    EXPECT_EQ(info.receiveResolutionConstraint, 0);  // the main video's to give

    // Audio and presentation only.
    OnDispatcher([this] {
        // The call is detached while its mode and holder change, and attached again once both are
        // in place. The mode is set before the holder is created so that the new holder is made
        // for a call without main video.
        handler->SetCurrentCall(nullptr);
        call.compatibilityMode = 2;
        call.channelHolder = handler->CreateCallMediaHolder(&call);
        handler->SetCurrentCall(&call);
    });
    initialise();
    info = collect();
    EXPECT_EQ(info.receiveResolutionConstraint, kCodecConstraint);
    // Without a session there is nothing to judge.
    call.session.reset();
    // The graph and channel are still there and gave 2 a moment ago, so the zero comes from the
    // missing session alone.
    EXPECT_EQ(collect().receiveResolutionConstraint, 0);
}

TEST_F(SWEPHandlerStatisticsTest, AnErrorIsDeliveredOncePerPendingReport) {
    zor::net::test::LogCapture log(kHandlerName);
    const std::string delivered =
        "Receiving a media error 40002, but swallowing it as it is "
        "non-fatal";
    {
        // Held, the engine thread delivers nothing until all three are in.
        zor::net::test::Blocker hold(*m_dispatcher);
        // Raised from the test thread while the dispatcher is held, so all three reports pile up
        // before the first delivery. The hold must end with this block, or Settle could not drain
        // the queue.
        for (int i = 0; i < 3; ++i) {
            handler->OnMediaLibError(zm::Error::NotCarriedOut);
        }
    }
    Settle();
    EXPECT_EQ(log.Count(delivered), 1u);
    // Each report is logged on arrival, before identical pending ones are merged: three arrivals
    // of code 5, one delivery as 40002, the fallback of the mapping table.
    EXPECT_EQ(log.Count("OnMediaLibError received MediaLib error code 5"), 3u);

    // Delivery clears the pending mark, so the same error raised afterwards is delivered again and
    // the count rises from 1 to 2.
    handler->OnMediaLibError(zm::Error::NotCarriedOut);
    Settle();
    EXPECT_EQ(log.Count(delivered), 2u);
}

TEST_F(SWEPHandlerStatisticsTest, PresentationSourceLossIsDeliveredEveryTime) {
    {
        zor::net::test::Blocker hold(*m_dispatcher);
        // The same code twice and then a different one: merging by code would give 2 stops and
        // merging by engine error would give 1, so the expected 3 shows that these errors bypass
        // the merging.
        handler->OnMediaLibError(zm::Error::ScreenWindowLost);
        handler->OnMediaLibError(zm::Error::ScreenWindowLost);
        handler->OnMediaLibError(zm::Error::ScreenSourceLost);
    }
    Settle();
    EXPECT_EQ(call.presentationStops, 3);
    OnDispatcher([this] { EXPECT_EQ(handler->GetLastError().GetCode(), 10007); });
}

TEST_F(SWEPHandlerStatisticsTest, CameraErrorsGoToTheCameraHooks) {
    zor::net::test::LogCapture log(kHandlerName);
    handler->OnMediaLibError(zm::Error::CameraWatchdog);
    handler->OnMediaLibError(zm::Error::CaptureObjectsFailed);
    Settle();
    OnDispatcher([this] {
        // Two errors and one call of each hook: neither error reaches both hooks, and neither is
        // dropped.
        EXPECT_EQ(handler->captureFailures, 1);
        EXPECT_EQ(handler->captureStartFailures, 1);
    });
    // The general delivery path logs a message with this text, so its absence shows that camera
    // errors are handed to the hooks instead of that path, not in addition to it.
    for (const auto& m : log.Messages()) {
        EXPECT_EQ(m.find("Receiving a media error"), std::string::npos) << m;
    }
}

}  // namespace
