/*
 * Tests how the handler chooses capture and transmit sizes, applies them to a call's video
 * channel, measures codec capabilities and decides whether a second video stream fits.
 * PolicyHandler sets the inputs directly and answers the codec measurements with fixed, counted
 * values, while a fake camera and fake controls supply modes and overrides. The base fixture asks
 * for decisions without a call; derived fixtures bind a call with a video channel, or one whose
 * session has just a presentation stream. Handler calls run on the dispatcher. The processor count
 * is global to the process, so tests that depend on it write a fake cpuinfo, and teardown restores
 * the default paths.
 */
#include "MediaEngineLib/SWEPHandler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/VideoChannel.h"
#include "LogCapture.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/MaximumTransmitResolution.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "TestFiles.h"
#include "zor/base/CPUInfo.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/platform/SystemPaths.h"

namespace {

using zor::mediaengine::test::FakeEndpointBase;
using zor::medialib::AvailableCaptureResolutions;
using zor::medialib::CaptureResolution;
using zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
using zor::medialib::MEDIA_STREAM_VIDEO;
using zor::medialib::PayloadClass;
using zor::medialib::VideoDecoder;
using zor::medialib::VideoEncoder;

// Gives a mode as one string such as 640x360@25, so a failed comparison shows size and rate
// together.
std::string Text(const CaptureResolution& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "@" +
           std::to_string(r.frame_rate);
}

// A camera with two fixed mode lists, raw and H.264. Either may be empty, and tests give the lists
// different modes to see which one was used.
class ModeCamera : public ZvVideoDevice {
public:
    ModeCamera(AvailableCaptureResolutions raw, AvailableCaptureResolutions h264)
        : ZvVideoDevice("cam-respolicy", "Policy camera"),
          m_raw(std::move(raw)),
          m_h264(std::move(h264)) {}
    void GetVideoCaptureResolutions(AvailableCaptureResolutions& modes) const override {
        modes = m_raw;
    }
    void GetH264CaptureResolutions(AvailableCaptureResolutions& modes) const override {
        modes = m_h264;
    }

private:
    AvailableCaptureResolutions m_raw;
    AvailableCaptureResolutions m_h264;
};

// The policy's inputs set directly; the codec measurements counted.
class PolicyHandler : public DesktopSWEPHandler {
public:
    explicit PolicyHandler(const zor::base::SettingsIO& settings)
        : DesktopSWEPHandler("test.respolicy.handler", settings) {}

    void SetCamera(std::shared_ptr<ZvDevice> camera) {
        // Fills the video capture slot directly, without going through device selection.
        devices[KDDeviceType_VideoCapture] = std::move(camera);
    }
    void SetCrop(bool crop) { crop_video_16x9 = crop; }
    // Forgets what the constructor measured (before these overrides existed).
    void ForgetCapabilities() {
        // With the three flags false, the next getPerformanceInfo measures again, this time
        // through the counting overrides below.
        main_encoder_caps_valid = false;
        presentation_encoder_caps_valid = false;
        decoder_caps_valid = false;
    }
    // The rotation is in degrees: 90 stands for a portrait layout.
    void SetLayout(int rotation) { layout_orientation = rotation; }
    // The session in force and a camera graph, as a running call has them.
    void Adopt(std::shared_ptr<MediaSession> session) {
        SetMediaSession(std::move(session));
        // ChooseCaptureResolution needs a graph in this slot and throws std::out_of_range without
        // one.
        video_graphs.set(MEDIA_STREAM_VIDEO, 0,
                         std::make_shared<DesktopVideoIOGraph>(MEDIA_STREAM_VIDEO, 0, nullptr));
    }
    std::uint32_t Constraint() const { return transmit_resolution_constraint; }
    // A null entry counts as a missing graph for the handler's lookup.
    void DropCameraGraph() { video_graphs.set(MEDIA_STREAM_VIDEO, 0, nullptr); }
    void SetMainCaps(const VideoEncoder::capabilities_t& caps) { main_encoder_caps = caps; }
    void SetPresentationCaps(const VideoEncoder::capabilities_t& caps) {
        presentation_encoder_caps = caps;
    }

    bool query_encoder_capabilities(bool accelerated, VideoEncoder::quality_preset_t preset,
                                    VideoEncoder::capabilities_t& caps) override {
        // Counted before the answer is decided, so failed measurements are counted as well.
        ++encoder_queries[{preset, accelerated}];
        if (!encoder_answers) {
            return false;
        }
        caps.flags = VideoEncoder::has_max_fs | (accelerated ? VideoEncoder::pm0_supported : 0);
        // The presets get different sizes, so a test can tell which measurement filled which
        // record: normal gives the main video's 3600, any other preset the presentation's 8160.
        caps.max_fs = preset == VideoEncoder::normal ? 3600 : 8160;
        return true;
    }
    bool query_decoder_capabilities(bool accelerated, VideoDecoder::capabilities_t& caps) override {
        // Decoder queries succeed even when encoder_answers is false; that switch affects the
        // encoder alone.
        ++decoder_queries[accelerated];
        caps.flags = VideoDecoder::has_max_mbps;
        caps.max_mbps = 244800;
        return true;
    }

    int EncoderQueries(VideoEncoder::quality_preset_t preset, bool accelerated) const {
        // Uses find because operator[] would add an entry and cannot be called in a const method.
        // A pair never asked for counts as 0.
        const auto it = encoder_queries.find({preset, accelerated});
        return it != encoder_queries.end() ? it->second : 0;
    }
    int DecoderQueries(bool accelerated) const {
        const auto it = decoder_queries.find(accelerated);
        return it != decoder_queries.end() ? it->second : 0;
    }

    std::map<std::pair<int, bool>, int> encoder_queries;
    std::map<bool, int> decoder_queries;
    bool encoder_answers = true;
};

// Media controls whose answers are plain fields. A test can change them between two decisions
// without building a new handler.
class PolicyControls : public zor::mediaengine::test::FakeMediaControls {
public:
    bool GetHardwareAcceleratedH264Enabled() const override { return cameraH264; }
    bool GetForcedCaptureFrameSize(zor::mediadescription::VideoResolution& size) const override {
        size = forcedCapture;
        // Both dimensions zero means that nothing is forced; one dimension other than zero is
        // enough to count. The size is written either way, so callers go by the return value.
        return size.width != 0 || size.height != 0;
    }
    bool GetForcedFrameRate(std::uint32_t& fps) const override {
        fps = forcedFrameRate;
        // A rate of 0 means that no frame rate is forced.
        return fps != 0;
    }
    bool cameraH264 = false;
    zor::mediadescription::VideoResolution forcedCapture;
    std::uint32_t forcedFrameRate = 0;
};

// Builds a session whose main video would be sent with the given codec class and bitrate. The
// transmit flag is left alone, so a test that needs a sending session sets it itself.
std::shared_ptr<HardwareHandler::MediaSession> Session(PayloadClass cls, std::uint32_t bitrate) {
    zor::medialib::StreamSupportPolicy policy{};
    // The policy decides which stream records the session has; looking up a stream it leaves out
    // throws std::out_of_range.
    policy.audio = true;
    policy.video = true;
    policy.presentation = true;
    auto session = std::make_shared<HardwareHandler::MediaSession>(policy);
    auto& codec = session->video.at(MEDIA_STREAM_VIDEO, 0).transmit_codec;
    codec.payload_class = cls;
    codec.payload_type = 96;
    codec.clock_rate = 90000;
    // Acts as an upper limit on the bitrate that is computed from the chosen mode.
    codec.bitrate = bitrate;
    return session;
}

class SWEPHandlerResolutionTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        m_dispatcher->SyncCall([this] {
            // Built and destroyed on the dispatcher, where its methods are also called.
            handler = std::make_unique<PolicyHandler>(settings);
            handler->SetEndpoint(&endpoint);
        });
    }
    void TearDown() override {
        m_dispatcher->SyncCall([this] { handler.reset(); });
        // Without this, the core count faked by one test would reach later tests in the same
        // process.
        CPUInfo::ResetForTest(zor::platform::SystemPaths{});
    }
    // A machine with that many physical cores.
    void Cores(unsigned count) {
        std::string text;
        // Each processor gets its own core id under one physical id, so all count as separate
        // physical cores. Cores(2), for example, writes processors 0 and 1 with core ids 0 and 1.
        for (unsigned i = 0; i < count; ++i) {
            text += "processor : " + std::to_string(i) +
                    "\nphysical id : 0\ncore id : " + std::to_string(i) + "\n\n";
        }
        m_tree.Write("proc/cpuinfo", text);
        // Comes after the write, so that the new file is the one CPUInfo reads.
        CPUInfo::ResetForTest(
            zor::platform::SystemPaths{m_tree.Path("proc"), m_tree.Path("sys"), ""});
    }
    template <class F>
    auto On(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // Must be declared before `settings`, whose initialiser takes a path inside this directory.
    zor::test::TempDir m_tree;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(m_tree.Path("settings.json"));
    FakeEndpointBase endpoint;
    std::unique_ptr<PolicyHandler> handler;
};

TEST_F(SWEPHandlerResolutionTest, NoCameraGivesSimulatedVideo) {
    Cores(4);
    const auto session = Session(PayloadClass::H264, 2000000);
    const auto d = On([&] {
        // Cropping is on and no camera is set, so the 640x360 below comes from the fallback and
        // not from a camera mode.
        handler->SetCrop(true);
        return handler->GetMaximumTransmitResolution(*session, HardwareHandler::MainVideoOnly,
                                                     nullptr);
    });
    EXPECT_EQ(Text(d.transmit), "640x360@25");
    EXPECT_EQ(d.constraint, TX_CONSTRAINT_CODEC);
}

TEST_F(SWEPHandlerResolutionTest, MissingMainVideoDataThrowsStreamItemNotFound) {
    // Only audio is allowed, so the session has no main video record for the decision to look up.
    zor::medialib::StreamSupportPolicy policy{};
    policy.audio = true;
    const auto audio_only = std::make_shared<HardwareHandler::MediaSession>(policy);
    On([&] {
        // Caught inside the lambda, so the exception is examined where it is thrown and does not
        // have to cross the dispatcher.
        try {
            handler->GetMaximumTransmitResolution(*audio_only, HardwareHandler::MainVideoOnly,
                                                  nullptr);
            ADD_FAILURE() << "no throw";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "stream item not found");
        }
    });
}

TEST_F(SWEPHandlerResolutionTest, LegacyPeerOrNoCroppingPrunesTo4x3) {
    Cores(4);
    const auto session = Session(PayloadClass::H264, 2000000);
    // One 16:9 mode and one 4:3 mode. Without cropping the larger 16:9 mode drops out and 640x480
    // wins; with cropping 1280x720 stays and is preferred.
    const AvailableCaptureResolutions modes = {{1280, 720, 5, 30}, {640, 480, 5, 30}};
    const auto d = On([&] {
        handler->SetCamera(std::make_shared<ModeCamera>(modes, AvailableCaptureResolutions{}));
        handler->SetCrop(false);
        return handler->GetMaximumTransmitResolution(*session, HardwareHandler::MainVideoOnly,
                                                     nullptr);
    });
    EXPECT_EQ(Text(d.capture), "640x480@25");
    EXPECT_EQ(d.transmit.size(), zor::mediadescription::VideoResolution(640, 480));
    // Same handler, camera and session as before, so the crop flag alone explains the different
    // result.
    const auto wide = On([&] {
        handler->SetCrop(true);
        return handler->GetMaximumTransmitResolution(*session, HardwareHandler::MainVideoOnly,
                                                     nullptr);
    });
    EXPECT_EQ(Text(wide.capture), "1280x720@25");
}

TEST_F(SWEPHandlerResolutionTest, CameraH264ModesComeFirstWhenTheControlsAllowThem) {
    Cores(4);
    const auto session = Session(PayloadClass::H264, 2000000);
    auto controls = std::make_shared<PolicyControls>();
    endpoint.mediaControls = controls;
    // Asks afresh each time, so changes to the controls or the session show in the next decision.
    const auto decide = [&] {
        return On([&] {
            return handler->GetMaximumTransmitResolution(*session, HardwareHandler::MainVideoOnly,
                                                         nullptr);
        });
    };
    On([&] {
        // The two lists share no mode, so the chosen size tells which was used: 640x480 is raw and
        // 1280x720 is H.264.
        handler->SetCamera(
            std::make_shared<ModeCamera>(AvailableCaptureResolutions{{640, 480, 5, 30}},
                                         AvailableCaptureResolutions{{1280, 720, 5, 30}}));
        handler->SetCrop(true);
    });
    EXPECT_EQ(Text(decide().capture), "640x480@25");
    controls->cameraH264 = true;
    EXPECT_EQ(Text(decide().capture), "1280x720@25");
    // Not for a codec outside the H.264 classes: no policy, no decision.
    session->video.at(MEDIA_STREAM_VIDEO, 0).transmit_codec.payload_class = PayloadClass::PCMU;
    // An empty decision is the normal answer for a codec without a policy, not an exception.
    EXPECT_TRUE(decide().is_empty());
}

TEST_F(SWEPHandlerResolutionTest, PortraitLayoutTurnsTheCameraModes) {
    Cores(4);
    const auto session = Session(PayloadClass::H264, 2000000);
    auto state = std::make_shared<VSRVideoState>();
    zor::medialib::MSVideoSourceRequest::Entry entry;
    // Matches the payload type of the session's codec, so the entry applies to the stream being
    // sent.
    entry.payload_type = 96;
    entry.max_width = 1280;
    entry.max_height = 720;
    // The peer's limits are given in landscape: 1280 by 720, or 921600 pixels.
    entry.max_number_of_pixels = 1280 * 720;
    entry.min_bitrate = 1500000;
    state->request.entries.push_back(entry);
    const auto d = On([&] {
        handler->SetCamera(std::make_shared<ModeCamera>(
            AvailableCaptureResolutions{{1280, 720, 5, 30}, {640, 360, 5, 30}},
            AvailableCaptureResolutions{}));
        handler->SetCrop(true);
        // Turns the camera's modes by a quarter.
        handler->SetLayout(90);
        return handler->GetMaximumTransmitResolution(*session, HardwareHandler::MainVideoOnly,
                                                     state);
    });
    // 1280x720 comes out as 720x1280. The pixel count is still 921600, so the turned mode stays
    // within the request's pixel limit.
    EXPECT_EQ(Text(d.transmit), "720x1280@25");
    EXPECT_EQ(Text(d.capture), "720x1280@25");
}

TEST_F(SWEPHandlerResolutionTest, SingleCoreKeepsQvgaAndSharesTheEncoder) {
    const auto session = Session(PayloadClass::H264, 2000000);
    const auto decide = [&] {
        return On([&] {
            return handler->GetMaximumTransmitResolution(*session, HardwareHandler::DualVideo,
                                                         nullptr);
        });
    };
    On([&] {
        handler->SetCamera(std::make_shared<ModeCamera>(
            AvailableCaptureResolutions{{640, 480, 5, 30}, {320, 240, 5, 30}},
            AvailableCaptureResolutions{}));
    });
    Cores(4);
    // With four cores both modes are open and the larger one is taken. This is the reference for
    // the single core result below.
    EXPECT_EQ(Text(decide().capture), "640x480@25");
    // Only the QVGA mode is left; the 4:3 policy answers with its floor.
    Cores(1);
    EXPECT_EQ(Text(decide().capture), "512x384@25");
    const auto shares = On([&] {
        endpoint.favorPrimaryVideo = true;
        // Both shares are read into a pair before the flag changes, since the handler reads the
        // flag from the endpoint on each call.
        const auto favoured = std::make_pair(handler->GetVideoCPUPercentage(),
                                             handler->GetPresentationCPUPercentage());
        endpoint.favorPrimaryVideo = false;
        return std::make_pair(favoured, std::make_pair(handler->GetVideoCPUPercentage(),
                                                       handler->GetPresentationCPUPercentage()));
    });
    // With one core the two encoders split the processor 65 to 35, and the flag decides which
    // video gets the larger part. The shares add up to 1 either way.
    EXPECT_DOUBLE_EQ(shares.first.first, 0.65);
    EXPECT_DOUBLE_EQ(shares.first.second, 0.35);
    EXPECT_DOUBLE_EQ(shares.second.first, 0.35);
    EXPECT_DOUBLE_EQ(shares.second.second, 0.65);
}

TEST_F(SWEPHandlerResolutionTest, CapabilitiesAreMeasuredOnceAndAgainAfterASettingChange) {
    const auto first = On([&] {
        handler->ForgetCapabilities();
        auto info = handler->getPerformanceInfo();
        // The second call must be served from the stored record; a repeated measurement would turn
        // the counts below into 2.
        handler->getPerformanceInfo();
        return info;
    });
    ASSERT_TRUE(first);
    // The main video is measured with the normal preset and the presentation with the high one,
    // each once.
    EXPECT_EQ(On([&] { return handler->EncoderQueries(VideoEncoder::normal, true); }), 1);
    EXPECT_EQ(On([&] { return handler->EncoderQueries(VideoEncoder::high, true); }), 1);
    EXPECT_EQ(On([&] { return handler->DecoderQueries(true); }), 1);
    // False selects the main video's limits and true the presentation's, so 3600 and 8160 prove
    // that the records are not mixed up.
    EXPECT_EQ(first->GetEncoderLimits(false).maxFrameSize, 3600u);
    EXPECT_EQ(first->GetEncoderLimits(true).maxFrameSize, 8160u);
    EXPECT_EQ(first->GetDecoderLimits().maxMacroblockRate, 244800u);
    On([&] {
        long error = 0;
        // Changes acceleration for the main video's encoder alone.
        settings.WriteBoolean(settingkeys::ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING, false,
                              error);
        handler->getPerformanceInfo();
    });
    // The main encoder is measured again without acceleration, while the presentation and decoder
    // counts stay as they were. A setting change therefore invalidates just the record that
    // depends on it.
    EXPECT_EQ(On([&] { return handler->EncoderQueries(VideoEncoder::normal, false); }), 1);
    EXPECT_EQ(On([&] { return handler->EncoderQueries(VideoEncoder::high, true); }), 1);
    EXPECT_EQ(On([&] { return handler->EncoderQueries(VideoEncoder::high, false); }), 0);
    EXPECT_EQ(On([&] { return handler->DecoderQueries(true); }), 1);
}

TEST_F(SWEPHandlerResolutionTest, FailedMeasurementKeepsThePreviousRecordAndIsTriedAgain) {
    zor::net::test::LogCapture log("test.respolicy.handler", zor::log::Priority::Error);
    On([&] {
        handler->ForgetCapabilities();
        // A failed measurement must not mark the record valid. Both calls below therefore ask the
        // encoder, which gives two queries and two error lines.
        handler->encoder_answers = false;
        handler->getPerformanceInfo();
        handler->getPerformanceInfo();
    });
    EXPECT_EQ(log.Count("failed to get H.264 main video encoder capabilities"), 2u);
    EXPECT_EQ(On([&] { return handler->EncoderQueries(VideoEncoder::normal, true); }), 2);
    const auto info = On([&] {
        // Once the encoder answers, the third call stores its limits without ForgetCapabilities
        // being called again.
        handler->encoder_answers = true;
        return handler->getPerformanceInfo();
    });
    EXPECT_EQ(info->GetEncoderLimits(false).maxFrameSize, 3600u);
}

TEST_F(SWEPHandlerResolutionTest, NoCallNoDualVideo) {
    // Without a current call the answer is a plain no.
    EXPECT_FALSE(On([&] { return handler->IsEnoughResourcesForDualVideo(); }));
}

// --- applied to the call's video channel ---

class SWEPHandlerChannelTest : public SWEPHandlerResolutionTest {
protected:
    void SetUp() override {
        SWEPHandlerResolutionTest::SetUp();
        // After the base setup, so the tests here run with four cores whatever the machine has.
        Cores(4);
    }
    void TearDown() override {
        On([this] {
            // The handler lets go of the call first, then is destroyed, and the holder goes last.
            // The base teardown then resets an empty pointer and restores the processor
            // information.
            handler->SetCurrentCall(nullptr);
            handler.reset();
            call.channelHolder.reset();
        });
        SWEPHandlerResolutionTest::TearDown();
    }
    // The call's channels bound to the handler with `session` in force.
    std::shared_ptr<FilterGraphs::VideoChannel> Bind(
        const std::shared_ptr<HardwareHandler::MediaSession>& session) {
        return On([&] {
            // The holder must be on the call before the call becomes current, since the handler
            // finds its channels through it.
            call.channelHolder = handler->CreateCallMediaHolder(&call);
            handler->SetCurrentCall(&call);
            handler->on_pre_mediainit();
            // Puts the session in force and installs the camera graph that ChooseCaptureResolution
            // looks up.
            handler->Adopt(session);
            handler->SetCamera(std::make_shared<ModeCamera>(
                AvailableCaptureResolutions{{1280, 720, 5, 30}, {640, 360, 5, 30}},
                AvailableCaptureResolutions{}));
            handler->SetCrop(true);
            // The result is null if the slot holds another kind of channel, so tests that use it
            // check it first.
            return std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
                handler->GetMediaChannel(MEDIA_STREAM_VIDEO, 0));
        });
    }

    zor::mediaengine::test::FakeEndpointCall call{zor::sip::ESTABLISHED};
};

TEST_F(SWEPHandlerChannelTest, ChosenLimitsReachTheChannel) {
    const auto session = Session(PayloadClass::H264, 2000000);
    const auto channel = Bind(session);
    ASSERT_TRUE(channel);
    // The computed bitrate is 1.5 * 1030559 = 1545838.5, and the half is dropped. The codec's
    // 2000000 is higher and does not cut it.
    On([&] { handler->ChooseCaptureResolution(session, HardwareHandler::MainVideoOnly); });
    // Capture 1280x720 at 25: 1.5 * 1030559, below the codec's 2 Mbit/s.
    EXPECT_EQ(On([&] { return channel->GetNegotiatedBitRate(); }), 1545838u);
    EXPECT_EQ(On([&] { return handler->Constraint(); }), TX_CONSTRAINT_CODEC);
    // Now the codec's limit is below the computed 1545838, so the channel gets 1000000.
    session->video.at(MEDIA_STREAM_VIDEO, 0).transmit_codec.bitrate = 1000000;
    On([&] { handler->ChooseCaptureResolution(session, HardwareHandler::MainVideoOnly); });
    EXPECT_EQ(On([&] { return channel->GetNegotiatedBitRate(); }), 1000000u);
    // Presentation over video leaves the negotiated bitrate alone.
    session->video.at(MEDIA_STREAM_VIDEO, 0).transmit_codec.bitrate = 3000000;
    // With 3000000 allowed, a new computation would have raised the channel to 1545838. That it
    // stays at 1000000 shows that this mode did not touch it.
    On([&] { handler->ChooseCaptureResolution(session, HardwareHandler::PresentationOverVideo); });
    EXPECT_EQ(On([&] { return channel->GetNegotiatedBitRate(); }), 1000000u);
}

TEST_F(SWEPHandlerChannelTest, ForcedCaptureSizeAndFrameRateReplaceTheDecision) {
    const auto session = Session(PayloadClass::H264, 2000000);
    auto controls = std::make_shared<PolicyControls>();
    // The camera offers 1280x720 as well, which would give 1545838; the smaller bitrate below
    // shows that the forced size was used.
    controls->forcedCapture = {640, 360};
    endpoint.mediaControls = controls;
    const auto channel = Bind(session);
    On([&] { handler->ChooseCaptureResolution(session, HardwareHandler::MainVideoOnly); });
    // 1.5 * 390077, the bitrate of 640x360 at 25 fps.
    EXPECT_EQ(On([&] { return channel->GetNegotiatedBitRate(); }), 585115u);
    // The forced size stays in place, so just the rate changes. 1.5 * 418996 is exactly 628494,
    // about 7% more for 20% more frames, so the bitrate does not grow in proportion to the rate.
    controls->forcedFrameRate = 30;
    On([&] { handler->ChooseCaptureResolution(session, HardwareHandler::MainVideoOnly); });
    // 1.5 * 418996 at 30 fps.
    EXPECT_EQ(On([&] { return channel->GetNegotiatedBitRate(); }), 628494u);
}

TEST_F(SWEPHandlerChannelTest, NoPolicyLeavesTheChannelLimitsUnset) {
    // PCMU is an audio codec outside the H.264 classes, so no resolution policy applies to it.
    const auto session = Session(PayloadClass::PCMU, 2000000);
    const auto channel = Bind(session);
    ASSERT_TRUE(channel);
    zor::net::test::LogCapture log("test.respolicy.handler", zor::log::Priority::Warn);
    On([&] { handler->ChooseCaptureResolution(session, HardwareHandler::MainVideoOnly); });
    // Nothing has set a limit on this channel before, so 0 shows that the call left it untouched.
    EXPECT_EQ(On([&] { return channel->GetNegotiatedBitRate(); }), 0u);
    EXPECT_EQ(log.Count("ChooseCaptureResolution: no resolution decision, transmit limits left as "
                        "they are"),
              1u);
}

TEST_F(SWEPHandlerChannelTest, SourceRequestNeedsASendingUnheldSession) {
    auto session = Session(PayloadClass::H264, 2000000);
    Bind(session);
    auto state = std::make_shared<VSRVideoState>();
    zor::medialib::MSVideoSourceRequest::Entry entry;
    // Must match the payload type of the session's codec for the entry to apply.
    entry.payload_type = 96;
    entry.max_width = 960;
    entry.max_height = 540;
    // 518400 pixels, less than the camera's 1280x720 mode.
    entry.max_number_of_pixels = 960 * 540;
    entry.min_bitrate = 1500000;
    state->request.entries.push_back(entry);
    const auto apply = [&] {
        return On([&] { return handler->process_video_source_request(state); });
    };
    EXPECT_FALSE(apply());  // not sending video
    // The handler shares this session object, so changes made here take effect without binding
    // again.
    session->transport.at(MEDIA_STREAM_VIDEO, 0).transmit_rtp = true;
    EXPECT_TRUE(apply());
    // The reported reason is now the peer's request and no longer the codec.
    EXPECT_EQ(On([&] { return handler->Constraint(); }), TX_CONSTRAINT_REMOTE_CAPABILITY);
    // The hold alone is enough to refuse the request, although the transmit flag is still set.
    session->local_hold = true;
    EXPECT_FALSE(apply());
    session->local_hold = false;
    session->video.at(MEDIA_STREAM_VIDEO, 0).transmit_codec.payload_class = PayloadClass::PCMU;
    EXPECT_FALSE(apply());  // no decision, nothing applied
}

TEST_F(SWEPHandlerChannelTest, PresentationSizingNeedsThePresentationRecord) {
    zor::medialib::StreamSupportPolicy policy{};
    // Video without presentation, so the session has no presentation record.
    policy.video = true;
    const auto main_only = std::make_shared<HardwareHandler::MediaSession>(policy);
    Bind(main_only);
    On([&] {
        // In both modes the presentation has its own stream, so its missing record is looked up
        // and the lookup throws.
        for (auto mode : {HardwareHandler::DualVideo, HardwareHandler::PresentationOnly}) {
            EXPECT_THROW(handler->SetPresentationTicksPerFrame(main_only, mode), std::out_of_range);
            EXPECT_THROW(handler->SetMaximumPresentationPictureMBs(main_only, mode),
                         std::out_of_range);
        }
        // Over the main video the camera graph takes the period; the main
        // video's codec (none here) leaves the picture size alone.
        EXPECT_NO_THROW(handler->SetPresentationTicksPerFrame(
            main_only, HardwareHandler::PresentationOverVideo));
        EXPECT_NO_THROW(handler->SetMaximumPresentationPictureMBs(
            main_only, HardwareHandler::PresentationOverVideo));
    });
}

TEST_F(SWEPHandlerChannelTest, MissingCameraGraphThrowsStreamItemNotFound) {
    const auto session = Session(PayloadClass::H264, 2000000);
    Bind(session);
    On([&] {
        // Bind installed the graph, so it has to be removed afterwards.
        handler->DropCameraGraph();
        try {
            // The lookup's exception leaves the method unhandled, with the same text as for a
            // missing session record.
            handler->ChooseCaptureResolution(session, HardwareHandler::MainVideoOnly);
            ADD_FAILURE() << "no throw";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "stream item not found");
        }
    });
}

// --- room for a second video stream ---

class MjpgPayload : public endpoint::VideoPayload {
public:
    explicit MjpgPayload(unsigned int payloadType) : VideoPayload(payloadType, 0) {}
    // The payload class is what the resource check goes by; MJPG lies outside the H.264 classes.
    PayloadClass GetPayloadClass() const override { return PayloadClass::MJPG; }
};

// A negotiated session with only a presentation stream sending to
// 192.0.2.10, carrying `payload` (none: no codec agreed).
std::shared_ptr<endpoint::Session> PresentationOnlySession(
    std::shared_ptr<endpoint::Payload> payload) {
    auto stream = std::make_shared<endpoint::VideoStream>(
        MEDIA_STREAM_SECONDARY_VIDEO, 0,
        std::make_shared<endpoint::CodecSettings>(
            zor::base::SettingsIO::CreateDummySettingsIO(endpoint::CodecSettings::SETTINGS_KEY)),
        endpoint::StreamTransportChannels::nothing(), KDMM_ALL,
        std::make_shared<endpoint::MaxPerformanceInfo>());
    // Cleared so that nothing the stream may have put there itself can be agreed on; the test's
    // payload is the sole candidate.
    stream->GetSendablePayloads().clear();
    stream->GetReceivablePayloads().clear();
    if (payload) {
        stream->GetSendablePayloads().push_back(payload);
        stream->GetReceivablePayloads().push_back(payload);
    }
    stream->SetChannelNumber(0);
    stream->SetRemoteRtpAddress(zor::net::inet_address::from_string("192.0.2.10:5004"));
    stream->SetRemoteRtcpAddress(zor::net::inet_address::from_string("192.0.2.10:5005"));
    auto ice = std::make_shared<endpoint::IceStream>();
    ice->state = endpoint::IceStream::NOT_USED;
    stream->SetIceStream(ice);
    // Called once payloads, addresses and ICE state are in place, so the mode is reset on a
    // complete stream.
    stream->ResetActualMediaMode(false);
    auto session = std::make_shared<endpoint::Session>();
    session->AddStream(stream);
    return session;
}

class DualVideoResourcesTest : public SWEPHandlerResolutionTest {
protected:
    void SetUp() override {
        // Set before the base setup, which hands the endpoint to the new handler.
        endpoint.policy.audio = endpoint.policy.video = endpoint.policy.presentation = true;
        SWEPHandlerResolutionTest::SetUp();
    }
    void TearDown() override {
        // `call` belongs to this class and is destroyed before the base's members, so the handler
        // must not keep pointing at it.
        On([this] { handler->SetCurrentCall(nullptr); });
        SWEPHandlerResolutionTest::TearDown();
    }
    bool Enough(std::shared_ptr<endpoint::Payload> payload) {
        // A new session for each question, placed on the call before the call becomes current. A
        // null payload gives a session without an agreed codec.
        call.session = PresentationOnlySession(std::move(payload));
        return On([&] {
            handler->SetCurrentCall(&call);
            return handler->IsEnoughResourcesForDualVideo();
        });
    }

    zor::mediaengine::test::FakeEndpointCall call{zor::sip::ESTABLISHED};
};

TEST_F(DualVideoResourcesTest, CodecOutsideTheH264ClassesIsNeverRefused) {
    // 26 is the static RTP payload type for JPEG video.
    EXPECT_TRUE(Enough(std::make_shared<MjpgPayload>(26)));
}

TEST_F(DualVideoResourcesTest, UndefinedPresentationCodecIsRefusedWithTheErrorLine) {
    zor::net::test::LogCapture log("test.respolicy.handler", zor::log::Priority::Error);
    EXPECT_FALSE(Enough(nullptr));
    // Fatal on a wrong count, because the next check indexes the first message.
    ASSERT_EQ(log.Messages(zor::log::Priority::Error).size(), 1u);
    // rfind with position 0 finds the text only at the very start, so this is a prefix test. The
    // codec value that ends the message is left open.
    EXPECT_EQ(log.Messages(zor::log::Priority::Error)[0].rfind(
                  "IsEnoughResourcesForDualVideo: Codec for presentation stream is undefined "
                  "[outbound_codec.m_Codec == ",
                  0),
              0u);
}

TEST_F(DualVideoResourcesTest, H264WithoutAPresentationGraphAnswersNo) {
    zor::sip::SdpH264AVCParameters parameters;
    parameters.set_packetization_mode(1);
    zor::net::test::LogCapture log("test.respolicy.handler", zor::log::Priority::Error);
    // The codec is acceptable, but no presentation graph is installed. Unlike
    // ChooseCaptureResolution, this method turns the failed lookup into a logged error and a no
    // instead of letting the exception out.
    EXPECT_FALSE(Enough(std::make_shared<endpoint::H264>(96, parameters, 0)));
    EXPECT_EQ(log.Count("IsEnoughResourcesForDualVideo: stream item not found"), 1u);
}

}  // namespace
