#include "MediaEngineLib/SWEPHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FakeVideoView.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/PresentationChannel.h"
#include "FilterGraphs/VideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "LogCapture.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "TestFiles.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/CameraLookup.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/V4l2DualStreamCameraCapture.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/sip/PointCall.h"

namespace {

namespace ml = zor::medialib;
using State = HardwareHandler::State;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::MakeView;

constexpr const char* kHandlerName = "test.swep.video";

// Finds every camera at a node nobody opens.
class AnyCameraLookup : public ml::CameraLookup {
public:
    std::optional<std::string> NodeOf(const std::string&) const override {
        return "/dev/video-none";
    }
    std::optional<std::string> DefaultCamera() const override { return std::nullopt; }
    std::optional<UsbId> UsbIdOf(const std::string&) const override { return std::nullopt; }
};

class NoDualStreamCameras : public ml::DualStreamCameraLookup {
public:
    std::optional<Camera> Find(const std::string&) override { return std::nullopt; }
};

// The desktop handler with the camera's modes and the capture resolutions it
// chooses under the test's control.
class VideoTestHandler : public DesktopSWEPHandler {
public:
    explicit VideoTestHandler(const zor::base::SettingsIO& settings)
        : DesktopSWEPHandler(kHandlerName, settings) {}

    void GetVideoCaptureResolutions(ml::AvailableCaptureResolutions& out) override {
        out.insert(out.end(), modes.begin(), modes.end());
    }
    void set_capture_resolution(const std::shared_ptr<DesktopVideoIOGraph>& graph,
                                const ml::CaptureResolution& resolution) override {
        captureResolutions.push_back(resolution);
        SWEPHandler::set_capture_resolution(graph, resolution);
    }

    std::shared_ptr<DesktopVideoIOGraph> Graph(ml::MediaStreamType type) const {
        return video_graphs.find(type, 0);
    }
    void SetGraph(ml::MediaStreamType type, std::shared_ptr<DesktopVideoIOGraph> graph) {
        video_graphs.set(type, 0, std::move(graph));
    }
    void SetCrop(bool crop) { crop_video_16x9 = crop; }
    int CenterRemoteVideo() const { return center_remote_video; }
    bool AcceleratedBeforeMute() const { return accelerated_h264_before_mute; }

    bool process_video_source_request(const std::shared_ptr<const VSRVideoState>& state) override {
        ++sourceRequests;
        return DesktopSWEPHandler::process_video_source_request(state);
    }

    bool SizeConnected() const { return rendering_resolution_connection.connected(); }
    const std::shared_ptr<ZvDevice>& PresentationDevice() const {
        return presentation_capture_device;
    }
    void SelectCamera(std::shared_ptr<ZvDevice> camera) {
        devices[KDDeviceType_VideoCapture] = std::move(camera);
    }

    ml::AvailableCaptureResolutions modes;
    std::vector<ml::CaptureResolution> captureResolutions;
    int sourceRequests = 0;
};

class SWEPHandlerVideoTest : public zor::net::test::DispatcherFixture {
protected:
    SWEPHandlerVideoTest() {
        endpoint.policy.audio = true;
        endpoint.policy.video = true;
        endpoint.policy.presentation = true;
        m_dispatcher->SyncCall([this] {
            handler = std::make_unique<VideoTestHandler>(settings);
            handler->SetEndpoint(&endpoint);
        });
    }
    ~SWEPHandlerVideoTest() override {
        m_dispatcher->SyncCall([this] {
            handler.reset();
            call.channelHolder.reset();
        });
    }

    template <class F>
    auto On(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // Hardware ready, the main graph capturing from the simulated camera.
    void Ready() {
        On([this] {
            handler->HardwareInit(false);
            ASSERT_TRUE(handler->Graph(ml::MEDIA_STREAM_VIDEO));
            ASSERT_EQ(handler->Graph(ml::MEDIA_STREAM_VIDEO)
                          ->SetVideoCapDevice(
                              std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE)),
                      ml::Error::Success);
        });
    }

    // Replaces the camera graph by one whose camera is a physical device
    // (never opened), so it can be lent away.
    void UsePhysicalCamera() {
        On([this] {
            DesktopVideoIOGraph::Platform platform;
            platform.cameras = std::make_shared<AnyCameraLookup>();
            platform.dualStreamCameras = std::make_shared<NoDualStreamCameras>();
            auto graph =
                std::make_shared<DesktopVideoIOGraph>(ml::MEDIA_STREAM_VIDEO, 0, nullptr, platform);
            auto camera = std::make_shared<ZvVideoDevice>("cam-1", "Camera");
            ASSERT_EQ(graph->SetVideoCapDevice(camera), ml::Error::Success);
            handler->SetGraph(ml::MEDIA_STREAM_VIDEO, graph);
            // Selected, so the channel hooks keep it.
            handler->SelectCamera(camera);
        });
    }

    // Ready, with a bound call in MediaActive whose video channels have their
    // graphs.
    void InCall() {
        if (On([this] { return handler->GetState(); }) == State::Inactive) {
            Ready();
        }
        On([this] {
            call.channelHolder = handler->CreateCallMediaHolder(&call);
            handler->SetCurrentCall(&call);
            handler->MediaInit();
        });
        Settle();
        On([this] {
            ASSERT_EQ(handler->GetState(), State::MediaReady);
            // No negotiated session is applied here: the state alone moves on.
            handler->SetState(State::MediaActive);
            if (!handler->Graph(ml::MEDIA_STREAM_SECONDARY_VIDEO)) {
                handler->SetGraph(ml::MEDIA_STREAM_SECONDARY_VIDEO,
                                  std::make_shared<DesktopVideoIOGraph>(
                                      ml::MEDIA_STREAM_SECONDARY_VIDEO, 0, nullptr));
            }
            if (auto video = Video(); video && !video->GetVideoIOGraph()) {
                video->SetVideoIOGraph(handler->Graph(ml::MEDIA_STREAM_VIDEO));
            }
            if (auto presentation = Presentation();
                presentation && !presentation->GetVideoIOGraph()) {
                presentation->SetVideoIOGraph(handler->Graph(ml::MEDIA_STREAM_SECONDARY_VIDEO));
            }
        });
    }

    std::shared_ptr<FilterGraphs::VideoChannel> Video() const {
        return std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
            handler->GetMediaChannel(ml::MEDIA_STREAM_VIDEO, 0));
    }
    std::shared_ptr<FilterGraphs::VideoChannel> Presentation() const {
        return std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
            handler->GetMediaChannel(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0));
    }
    DesktopVideoIOGraph& Main() const { return *handler->Graph(ml::MEDIA_STREAM_VIDEO); }

    zor::test::TempDir dir;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    FakeEndpointBase endpoint;
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::unique_ptr<VideoTestHandler> handler;
};

}  // namespace

namespace {

TEST_F(SWEPHandlerVideoTest, VideoMuteHandsAcceleratedEncodingBackAtUnmute) {
    struct Case {
        const char* name;
        bool acceleratedAtStart;
        std::vector<bool> requests;  // true mutes
        bool muted;
        bool accelerated;
        std::size_t enables;  // "Enabling accelerated H.264 encoding" lines
    };
    const Case cases[] = {
        {"mute with acceleration on", true, {true}, true, false, 0},
        {"mute then un-mute", true, {true, false}, false, true, 1},
        {"mute twice, un-mute once", true, {true, true, false}, false, true, 1},
        {"un-mute without a mute", false, {false}, false, false, 0},
        {"mute with acceleration off", false, {true, false}, false, false, 0},
    };
    InCall();
    for (const Case& c : cases) {
        On([&] { Main().EnableAcceleratedH264Encoding(c.acceleratedAtStart); });
        zor::net::test::LogCapture graphLog("desktop.video");
        On([&] {
            for (bool mute : c.requests) {
                handler->SetVideoMute(mute);
            }
        });
        EXPECT_EQ(On([&] { return handler->GetVideoMute(); }), c.muted) << c.name;
        EXPECT_EQ(Main().IsAcceleratedH264EncodingEnabled(), c.accelerated) << c.name;
        EXPECT_EQ(graphLog.Count("Enabling accelerated H.264 encoding"), c.enables) << c.name;
        On([&] { handler->SetVideoMute(false); });
    }
}

TEST_F(SWEPHandlerVideoTest, VideoMuteWithoutMainVideo) {
    zor::net::test::LogCapture log(kHandlerName);
    Ready();
    // No call: nothing to mute, and the state reads false.
    On([&] {
        handler->SetVideoMute(true);
        EXPECT_FALSE(handler->GetVideoMute());
    });
    EXPECT_EQ(log.Count("m_VideoChannel does not contains MST_MAIN_VIDEO - nothing to mute!"), 1u);
}

TEST_F(SWEPHandlerVideoTest, VideoMuteIsIgnoredInAudioAndPresentationMode) {
    zor::net::test::LogCapture log(kHandlerName);
    call.compatibilityMode = 2;
    InCall();
    On([&] {
        Main().EnableAcceleratedH264Encoding(true);
        handler->SetVideoMute(true);
        EXPECT_FALSE(handler->GetVideoMute());
    });
    EXPECT_TRUE(Main().IsAcceleratedH264EncodingEnabled());
    EXPECT_EQ(log.Count("NO video mode - mute is ignored"), 1u);
}

TEST_F(SWEPHandlerVideoTest, VideoMuteChecksTheGraphBeforeMuting) {
    InCall();
    On([&] {
        auto graph = handler->Graph(ml::MEDIA_STREAM_VIDEO);
        handler->SetGraph(ml::MEDIA_STREAM_VIDEO, nullptr);
        EXPECT_THROW(handler->SetVideoMute(true), std::out_of_range);
        // The channel was left as it was.
        EXPECT_FALSE(handler->GetVideoMute());
        handler->SetGraph(ml::MEDIA_STREAM_VIDEO, graph);
    });
}

}  // namespace

namespace {

TEST_F(SWEPHandlerVideoTest, PreviewsAreCameraUsersThatCannotDrift) {
    Ready();
    const VideoTarget a(MakeView());
    const VideoTarget b(MakeView());
    const VideoTarget never(MakeView());
    struct Step {
        const char* name;
        bool add;
        const VideoTarget* target;
        ml::Error result;
        int count;
        bool capturing;
    };
    const Step steps[] = {
        {"add a", true, &a, ml::Error::Success, 1, true},
        {"add a again", true, &a, ml::Error::NameInUse, 1, true},
        {"add b", true, &b, ml::Error::Success, 2, true},
        {"remove a", false, &a, ml::Error::Success, 1, true},
        {"remove a again", false, &a, ml::Error::NoSuchOutput, 1, true},
        {"remove one never added", false, &never, ml::Error::NoSuchOutput, 1, true},
        {"remove b", false, &b, ml::Error::Success, 0, false},
        {"remove b again", false, &b, ml::Error::NoSuchOutput, 0, false},
    };
    for (const Step& s : steps) {
        const ml::Error e = On([&] {
            return s.add ? handler->OnAddVideoPreview(*s.target)
                         : handler->OnRemoveVideoPreview(*s.target);
        });
        EXPECT_EQ(e, s.result) << s.name;
        EXPECT_EQ(On([&] { return handler->get_capture_count(); }), s.count) << s.name;
        EXPECT_EQ(Main().IsCaptureStarted(), s.capturing) << s.name;
    }
    // The capture resolution is chosen only when the first user starts it.
    EXPECT_EQ(handler->captureResolutions.size(), 1u);
}

TEST_F(SWEPHandlerVideoTest, PreviewCountsAndLogsOnTheCaptureCountCategory) {
    zor::net::test::LogCapture counts("endpoint.capturecount");
    zor::net::test::LogCapture log(kHandlerName);
    Ready();
    const VideoTarget a(MakeView());
    On([&] {
        EXPECT_EQ(handler->OnAddVideoPreview(a), ml::Error::Success);
        EXPECT_EQ(handler->OnRemoveVideoPreview(a), ml::Error::Success);
    });
    EXPECT_EQ(counts.Count("increment: refcount is 1"), 1u);
    EXPECT_EQ(counts.Count("decrement: refcount is 0"), 1u);
    EXPECT_EQ(log.Count("start video capture"), 1u);
    EXPECT_EQ(log.Count("stop capture"), 1u);
}

TEST_F(SWEPHandlerVideoTest, PreviewErrorsAreReturnedAndLogged) {
    zor::net::test::LogCapture log(kHandlerName);
    Ready();
    const VideoTarget a(MakeView());
    On([&] {
        EXPECT_EQ(handler->OnRemoveVideoPreview(a), ml::Error::NoSuchOutput);
        EXPECT_EQ(handler->OnAddVideoPreview(a), ml::Error::Success);
        EXPECT_EQ(handler->OnAddVideoPreview(a), ml::Error::NameInUse);
    });
    EXPECT_EQ(log.Count("RemovePreview failed, 33"), 1u);
    EXPECT_EQ(log.Count("AddPreview failed, 30"), 1u);
    // Without a camera graph removal answers 5.
    On([&] {
        auto graph = handler->Graph(ml::MEDIA_STREAM_VIDEO);
        handler->SetGraph(ml::MEDIA_STREAM_VIDEO, nullptr);
        EXPECT_EQ(handler->OnRemoveVideoPreview(a), ml::Error::NotCarriedOut);
        EXPECT_EQ(handler->get_capture_count(), 1);
        handler->SetGraph(ml::MEDIA_STREAM_VIDEO, graph);
        EXPECT_EQ(handler->OnRemoveVideoPreview(a), ml::Error::Success);
    });
}

TEST_F(SWEPHandlerVideoTest, APreviewBeforeHardwareInitialisationInitialisesFirst) {
    const VideoTarget a(MakeView());
    On([&] {
        ASSERT_EQ(handler->GetState(), State::Inactive);
        ASSERT_FALSE(handler->Graph(ml::MEDIA_STREAM_VIDEO));
        EXPECT_EQ(handler->OnAddVideoPreview(a), ml::Error::Success);
        ASSERT_TRUE(handler->Graph(ml::MEDIA_STREAM_VIDEO));
        EXPECT_EQ(Main().previewsCount(), 1u);
        EXPECT_EQ(handler->OnRemoveVideoPreview(a), ml::Error::Success);
    });
}

TEST_F(SWEPHandlerVideoTest, PreviewCaptureResolution) {
    struct Case {
        const char* name;
        ml::AvailableCaptureResolutions modes;
        bool crop;
        bool useMax;
        ml::CaptureResolution expected;
    };
    const Case cases[] = {
        {"no camera modes", {}, false, true, {640, 480, 30}},
        {"no camera modes, cropping", {}, true, true, {640, 360, 30}},
        {"landscape camera, largest mode",
         {{640, 480, 5, 30}, {1920, 1080, 5, 30}, {1280, 720, 5, 30}},
         false,
         true,
         {1920, 1080, 30}},
        {"landscape camera, default size", {{1920, 1080, 5, 30}}, false, false, {640, 480, 30}},
        {"landscape camera, default size cropped",
         {{1920, 1080, 5, 30}},
         true,
         false,
         {640, 360, 30}},
        {"portrait camera always its largest", {{720, 1280, 5, 30}}, false, false, {720, 1280, 30}},
        {"slow modes pruned",
         {{1920, 1080, 5, 15}, {1280, 720, 5, 30}},
         false,
         true,
         {1280, 720, 30}},
        {"only slow modes kept", {{1920, 1080, 5, 15}}, false, true, {1920, 1080, 15}},
        {"empty largest mode", {{0, 0, 0, 30}}, false, true, {640, 480, 30}},
        {"non-square pixels pruned",
         {{704, 576, 5, 30}, {640, 480, 5, 25}},
         false,
         true,
         {640, 480, 25}},
    };
    Ready();
    for (const Case& c : cases) {
        handler->modes = c.modes;
        handler->captureResolutions.clear();
        long error = 0;
        settings.WriteBoolean(settingkeys::USE_MAX_RESOLUTION_FOR_PREVIEW, c.useMax, error);
        const VideoTarget a(MakeView());
        On([&] {
            handler->SetCrop(c.crop);
            EXPECT_EQ(handler->OnAddVideoPreview(a), ml::Error::Success) << c.name;
            EXPECT_EQ(handler->OnRemoveVideoPreview(a), ml::Error::Success) << c.name;
        });
        ASSERT_EQ(handler->captureResolutions.size(), 1u) << c.name;
        EXPECT_EQ(handler->captureResolutions[0], c.expected) << c.name;
    }
}

TEST_F(SWEPHandlerVideoTest, APreviewTakesBackTheCameraOfMutedVideo) {
    Ready();
    UsePhysicalCamera();
    InCall();
    const VideoTarget a(MakeView());
    const VideoTarget b(MakeView());
    On([&] {
        // Another user holds the camera, lent away while the video is muted.
        ASSERT_EQ(handler->OnAddVideoPreview(a), ml::Error::Success);
        handler->SetVideoMute(true);
        Main().ReleaseCaptureSource();
        ASSERT_TRUE(Main().IsCameraReleased());
        ASSERT_EQ(handler->OnAddVideoPreview(b), ml::Error::Success);
        EXPECT_FALSE(Main().IsCameraReleased());
        EXPECT_EQ(handler->OnRemoveVideoPreview(b), ml::Error::Success);
        EXPECT_EQ(handler->OnRemoveVideoPreview(a), ml::Error::Success);
        EXPECT_FALSE(Main().IsCaptureStarted());
    });
}

}  // namespace

namespace {

TEST_F(SWEPHandlerVideoTest, AcceleratedCameraRestartsAtANewResolution) {
    zor::net::test::LogCapture log(kHandlerName);
    InCall();
    const VideoTarget a(MakeView());
    struct Case {
        const char* name;
        bool accelerated;
        bool captureUser;
        bool restarts;
    };
    const Case cases[] = {
        {"without accelerated encoding", false, true, false},
        {"accelerated, camera in use", true, true, true},
        {"accelerated, nobody uses the camera", true, false, false},
    };
    for (const Case& c : cases) {
        On([&] {
            Main().EnableAcceleratedH264Encoding(c.accelerated);
            if (c.captureUser) {
                ASSERT_EQ(handler->OnAddVideoPreview(a), ml::Error::Success);
            }
        });
        log.Clear();
        handler->captureResolutions.clear();
        On([&] { handler->ReconfigureAcceleratedH264Camera(); });
        EXPECT_EQ(log.Count("stop video capture"), c.restarts ? 1u : 0u) << c.name;
        EXPECT_EQ(log.Count("start video capture"), c.restarts ? 1u : 0u) << c.name;
        EXPECT_EQ(handler->captureResolutions.size(), c.restarts ? 1u : 0u) << c.name;
        EXPECT_EQ(Main().IsCaptureStarted(), c.captureUser) << c.name;
        if (c.captureUser) {
            On([&] { ASSERT_EQ(handler->OnRemoveVideoPreview(a), ml::Error::Success); });
        }
    }
}

TEST_F(SWEPHandlerVideoTest, PreviewCollectionHoldsTheWindowsItsHandlerAccepted) {
    zor::net::test::LogCapture log(kHandlerName);
    Ready();
    const std::shared_ptr<SWEPHandler::SWEPPreview> preview = handler->GetPreviewControls();
    const VideoTarget a(MakeView()), b(MakeView()), c(MakeView()), never(MakeView());
    On([&] {
        EXPECT_TRUE(preview->Add(a));
        EXPECT_TRUE(preview->Add(b));
        EXPECT_TRUE(preview->Add(c));
        // The graph refuses a second preview of a view: the window is not
        // kept twice.
        EXPECT_FALSE(preview->Add(a));
    });
    EXPECT_EQ(preview->Count(), 3u);
    std::vector<VideoTarget> all;
    preview->GetAll(all);
    EXPECT_EQ(all, (std::vector<VideoTarget>{a, b, c}));
    EXPECT_EQ(preview->At(1), b);
    EXPECT_EQ(On([&] { return handler->get_capture_count(); }), 3);

    EXPECT_FALSE(On([&] { return preview->Remove(never); }));
    EXPECT_EQ(log.Count("Remove: Preview Window is not found"), 1u);
    EXPECT_EQ(On([&] { return handler->get_capture_count(); }), 3);

    try {
        preview->At(3);
        ADD_FAILURE() << "no exception";
    } catch (const zor::base::InvalidIntegerParameterException& e) {
        EXPECT_EQ(e.GetCode(), 6);
        EXPECT_STREQ(e.GetDescription(), "Integer out of range");
        EXPECT_STREQ(e.GetName(), "INDEX");
        EXPECT_EQ(e.GetPosition(), 1u);
        EXPECT_EQ(e.GetValue(), 3u);
        EXPECT_EQ(e.GetMaximum(), 2u);
    }

    // b's preview disappears behind the collection's back: RemoveAll still
    // removes every window, and says that not every removal succeeded.
    On([&] { ASSERT_EQ(Main().RemovePreview(b), ml::Error::Success); });
    EXPECT_FALSE(On([&] { return preview->RemoveAll(); }));
    EXPECT_EQ(preview->Count(), 0u);
    EXPECT_EQ(On([&] { return handler->get_capture_count(); }), 1);  // b's use stays held
    EXPECT_TRUE(Main().IsCaptureStarted());
    EXPECT_TRUE(On([&] { return preview->RemoveAll(); }));
}

TEST_F(SWEPHandlerVideoTest, PreviewCollectionForgetsAWindowWhoseAddThrew) {
    Ready();
    const std::shared_ptr<SWEPHandler::SWEPPreview> preview = handler->GetPreviewControls();
    On([&] {
        const auto graph = handler->Graph(ml::MEDIA_STREAM_VIDEO);
        handler->SetGraph(ml::MEDIA_STREAM_VIDEO, nullptr);
        EXPECT_THROW(preview->Add(VideoTarget(MakeView())), std::out_of_range);
        handler->SetGraph(ml::MEDIA_STREAM_VIDEO, graph);
    });
    EXPECT_EQ(preview->Count(), 0u);
}

TEST_F(SWEPHandlerVideoTest, PreviewCollectionOutlivesItsHandler) {
    Ready();
    const std::shared_ptr<SWEPHandler::SWEPPreview> preview = handler->GetPreviewControls();
    const VideoTarget a(MakeView());
    ASSERT_TRUE(On([&] { return preview->Add(a); }));
    On([&] {
        handler->GetPreviewControls()->Remove(a);
        handler.reset();
    });
    EXPECT_FALSE(preview->Handler());
    EXPECT_FALSE(preview->Add(a));
    EXPECT_EQ(preview->Count(), 0u);
    EXPECT_FALSE(preview->Remove(a));
    EXPECT_FALSE(preview->RemoveAll());
}

// Records the window events of a preview collection; may be told to throw.
class WindowEventsRecorder : public WindowHandlesEventHandler {
public:
    void OnWindowHandleAdded(const VideoTarget& window) override {
        events.emplace_back("added", window);
        if (throws) {
            throw std::runtime_error("handler failed");
        }
    }
    void OnWindowHandleRemoved(const VideoTarget& window) override {
        events.emplace_back("removed", window);
        if (throws) {
            throw std::runtime_error("handler failed");
        }
    }
    std::vector<std::pair<std::string, VideoTarget>> events;
    bool throws = false;
};

// The collection tells its handlers of each window the handler accepted or
// let go, in order; refused, unknown or failed windows raise nothing, and a
// handler that throws does not keep the event from the others.
TEST_F(SWEPHandlerVideoTest, PreviewCollectionRaisesEventsForAcceptedWindows) {
    zor::net::test::LogCapture events("mediaenginelib::events");
    Ready();
    const std::shared_ptr<SWEPHandler::SWEPPreview> preview = handler->GetPreviewControls();
    WindowEventsRecorder first, second;
    first.throws = true;
    WindowHandles& handles = *preview;
    handles.AddHandler(&first);
    handles.AddHandler(&second);
    const VideoTarget a(MakeView()), b(MakeView()), never(MakeView());
    using Events = std::vector<std::pair<std::string, VideoTarget>>;
    On([&] {
        EXPECT_TRUE(handles.Add(a));
        EXPECT_TRUE(handles.Add(b));
        EXPECT_FALSE(handles.Add(a));  // refused by the graph: no event
        EXPECT_FALSE(handles.Remove(never));
        // b's preview disappears behind the collection's back: its removal
        // fails and raises nothing.
        ASSERT_EQ(Main().RemovePreview(b), ml::Error::Success);
        EXPECT_FALSE(handles.RemoveAll());
    });
    const Events expected = {{"added", a}, {"added", b}, {"removed", a}};
    EXPECT_EQ(first.events, expected);
    EXPECT_EQ(second.events, expected);
    EXPECT_EQ(events.Count("operator(): Failed to raise OnWindowHandleAdded event"), 2u);
    EXPECT_EQ(events.Count("operator(): Failed to raise OnWindowHandleRemoved event"), 1u);
    EXPECT_EQ(events.Count("operator(). => Try raise OnWindowHandleAdded event."), 4u);
    EXPECT_EQ(events.Count("operator(). => Try raise OnWindowHandleRemoved event."), 2u);
    // Without a handler the events do nothing.
    events.Clear();
    WindowHandleAddedEvent()(nullptr, a);
    WindowHandleRemovedEvent()(nullptr, a);
    EXPECT_TRUE(events.Messages().empty());
    handles.RemoveHandler(&first);
    handles.RemoveHandler(&second);
}

TEST_F(SWEPHandlerVideoTest, RemoteViewReportsItsSizeOnlyWhileSet) {
    zor::net::test::LogCapture graphLog("desktop.video");
    Ready();
    // No call: nothing to draw into.
    On([&] { handler->set_video_target(VideoTarget(MakeView())); });
    EXPECT_FALSE(handler->SizeConnected());
    InCall();
    graphLog.Clear();
    On([&] {
        handler->set_video_target(VideoTarget(MakeView()));
        EXPECT_TRUE(handler->SizeConnected());
        handler->set_video_target(VideoTarget());
        EXPECT_FALSE(handler->SizeConnected());
    });
    EXPECT_EQ(graphLog.Count("set_video_target(): enter window"), 1u);
    EXPECT_EQ(graphLog.Count("reset_video_target(): enter"), 1u);
}

TEST_F(SWEPHandlerVideoTest, PresentationViewHasNoSizeReport) {
    zor::net::test::LogCapture graphLog("desktop.presentation");
    InCall();
    graphLog.Clear();
    VideoTarget consumer;
    consumer.type = VideoTargetType::consumer;
    consumer.object1 = std::make_shared<int>(1);
    On([&] {
        handler->set_presentation_video_target(consumer);
        EXPECT_FALSE(handler->SizeConnected());
        handler->set_presentation_video_target(VideoTarget());
    });
    EXPECT_EQ(graphLog.Count("set_video_target(): enter consumer"), 1u);
    EXPECT_EQ(graphLog.Count("reset_video_target(): enter"), 1u);
}

TEST_F(SWEPHandlerVideoTest, CenterRemoteVideoIsALetterBoxMode) {
    zor::net::test::LogCapture log(kHandlerName);
    On([&] {
        EXPECT_TRUE(handler->GetCenterRemoteVideo());
        EXPECT_EQ(handler->CenterRemoteVideo(), ml::LETTERBOX_CENTERED);
        handler->SetCenterRemoteVideo(false);
        EXPECT_FALSE(handler->GetCenterRemoteVideo());
        EXPECT_EQ(handler->CenterRemoteVideo(), ml::LETTERBOX_ALIGNED);
        handler->SetCenterRemoteVideo(true);
        EXPECT_EQ(handler->CenterRemoteVideo(), ml::LETTERBOX_CENTERED);
    });
    EXPECT_EQ(log.Count("SetCenterRemoteVideo: false"), 1u);
    EXPECT_EQ(log.Count("SetCenterRemoteVideo: true"), 1u);
}

TEST_F(SWEPHandlerVideoTest, LayoutOrientationRotatesBothGraphsOnce) {
    zor::net::test::LogCapture mainLog("desktop.video");
    zor::net::test::LogCapture presentationLog("desktop.presentation");
    InCall();
    On([&] {
        handler->set_layout_orientation(90);
        handler->set_layout_orientation(90);
    });
    // The main graph twice (the desktop handler rotates it again), the
    // presentation graph once; the second request changes nothing.
    EXPECT_EQ(mainLog.Count("SetRotation 90"), 2u);
    EXPECT_EQ(presentationLog.Count("SetRotation 90"), 1u);
    // The transmit limits are re-decided by the base and again with a video
    // channel.
    EXPECT_EQ(handler->sourceRequests, 2);
}

TEST_F(SWEPHandlerVideoTest, OptimizeDataSharingIsPersistedUnderTheMediaControls) {
    const zor::base::SettingsIO stored = settings.CreateSubkeySettingsIO("MediaControls");
    On([&] { EXPECT_TRUE(handler->OptimizeDataSharing()); });
    // Seeded from the member.
    ASSERT_TRUE(stored.IsValueExist("OptimizeDataSharing"));
    EXPECT_TRUE(stored.ReadBoolean("OptimizeDataSharing", false));
    zor::base::SettingsIO writable = stored;
    long error = 0;
    writable.WriteBoolean("OptimizeDataSharing", false, error);
    On([&] { EXPECT_FALSE(handler->OptimizeDataSharing()); });
    On([&] { handler->OptimizeDataSharing(true); });
    EXPECT_TRUE(stored.ReadBoolean("OptimizeDataSharing", false));
}

TEST_F(SWEPHandlerVideoTest, OptimizeDataSharingSetsThePresentationFrameRateDuringMedia) {
    InCall();
    struct Case {
        bool optimize;
        std::uint32_t fps;
    };
    for (const Case c : {Case{false, 15}, Case{true, 5}}) {
        On([&] {
            handler->OptimizeDataSharing(c.optimize);
            EXPECT_EQ(Presentation()->GetCodecGraph().get_framerate(), c.fps) << c.optimize;
        });
    }
}

TEST_F(SWEPHandlerVideoTest, ContentSourceIsStoredOnlyWhenTheGraphTakesIt) {
    InCall();
    int changes = 0;
    handler->device_selection_changed.connect([&] { ++changes; });
    auto simulated = std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE);
    auto notMedia = std::make_shared<ZvDevice>(ZvDevice::VIDEO_CAPTURE);
    On([&] {
        EXPECT_EQ(handler->SetPresentationCapDevice(simulated), ml::Error::Success);
        EXPECT_EQ(handler->PresentationDevice(), simulated);
        EXPECT_EQ(handler->Graph(ml::MEDIA_STREAM_SECONDARY_VIDEO)->GetCaptureDevice(), simulated);
        // The same device again touches nothing.
        EXPECT_EQ(handler->SetPresentationCapDevice(
                      std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE)),
                  ml::Error::Success);
        EXPECT_EQ(handler->PresentationDevice(), simulated);
        EXPECT_EQ(handler->SetPresentationCapDevice(notMedia), ml::Error::InvalidInput);
        EXPECT_EQ(handler->PresentationDevice(), simulated);
    });
    EXPECT_EQ(changes, 1);
    // Carried over the main video, the source goes to the camera graph's
    // alternate input, which takes screens only.
    On([&] {
        const auto& session = handler->GetMediaSession();
        ASSERT_TRUE(session);
        session->presentation_over_video = true;
        auto other = std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_CAPTURE);
        EXPECT_EQ(handler->SetPresentationCapDevice(other), ml::Error::InvalidCaptureSource);
        EXPECT_EQ(handler->PresentationDevice(), simulated);
        session->presentation_over_video = false;
    });
    EXPECT_EQ(changes, 1);
}

}  // namespace

namespace {

const std::string kMainEncoding = settingkeys::ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING;
const std::string kPresentationEncoding =
    settingkeys::ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING;
const std::string kDecoding = settingkeys::ENABLE_HARDWARE_ACCELERATED_DECODING;

TEST_F(SWEPHandlerVideoTest, HardwareAccelerationSettings) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> stored;
        bool enabled;
        bool mixed;  // synchronising turns all three off
    };
    const Case cases[] = {
        {"nothing stored", {}, true, false},
        {"main encoding off", {{kMainEncoding, false}}, true, true},
        {"decoding off", {{kDecoding, false}}, true, true},
        {"all off",
         {{kMainEncoding, false}, {kPresentationEncoding, false}, {kDecoding, false}},
         false,
         false},
        {"all on",
         {{kMainEncoding, true}, {kPresentationEncoding, true}, {kDecoding, true}},
         true,
         false},
    };
    for (const Case& c : cases) {
        long error = 0;
        for (const std::string& key : {kMainEncoding, kPresentationEncoding, kDecoding}) {
            settings.DeleteValue(key, error);
        }
        for (const auto& [key, value] : c.stored) {
            settings.WriteBoolean(key, value, error);
        }
        zor::net::test::LogCapture log(kHandlerName, zor::log::Priority::Info);
        On([&] {
            EXPECT_EQ(handler->is_video_hardware_acceleration_enabled(), c.enabled) << c.name;
            handler->synchronize_video_hardware_acceleration_state();
        });
        EXPECT_EQ(log.Messages().size(), c.mixed ? 3u : 0u) << c.name;
        if (c.mixed) {
            for (const std::string& key : {kMainEncoding, kPresentationEncoding, kDecoding}) {
                ASSERT_TRUE(settings.IsValueExist(key)) << c.name;
                EXPECT_FALSE(settings.ReadBoolean(key, true)) << c.name << " " << key;
            }
            EXPECT_FALSE(On([&] { return handler->is_video_hardware_acceleration_enabled(); }));
        }
    }
}

TEST_F(SWEPHandlerVideoTest, SettingHardwareAccelerationWritesAllThreeInOrder) {
    zor::net::test::LogCapture log(kHandlerName, zor::log::Priority::Info);
    On([&] { handler->set_video_hardware_acceleration_enabled(false); });
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "set_video_hardware_acceleration_enabled: video encoder acceleration is "
                  "disabled (error: 0)",
                  "set_video_hardware_acceleration_enabled: presentation encoder acceleration is "
                  "disabled (error: 0)",
                  "set_video_hardware_acceleration_enabled: video decoder acceleration is "
                  "disabled (error: 0)"}));
    for (const std::string& key : {kMainEncoding, kPresentationEncoding, kDecoding}) {
        EXPECT_FALSE(settings.ReadBoolean(key, true)) << key;
    }
    On([&] { handler->set_video_hardware_acceleration_enabled(true); });
    EXPECT_TRUE(On([&] { return handler->is_video_hardware_acceleration_enabled(); }));
}

TEST_F(SWEPHandlerVideoTest, CameraMirrorGoesToTheGraphAndIsPersisted) {
    zor::net::test::LogCapture log(kHandlerName);
    Ready();
    for (bool mirror : {false, true}) {
        On([&] {
            handler->set_camera_mirror(mirror);
            EXPECT_EQ(handler->is_camera_mirror(), mirror);
        });
        ASSERT_TRUE(settings.IsValueExist(settingkeys::ENABLE_CAMERA_MIRROR));
        EXPECT_EQ(settings.ReadBoolean(settingkeys::ENABLE_CAMERA_MIRROR, !mirror), mirror);
    }
    EXPECT_EQ(log.Count("NOT mirrored"), 1u);
    EXPECT_EQ(log.Count(" mirrored"), 1u);
}

TEST_F(SWEPHandlerVideoTest, FrozenFramesAreStoredAndSwitchARunningFreezer) {
    On([&] {
        EXPECT_FALSE(handler->is_monochromatic_frozen_frames_enabled());
        // Outside a call only the setting changes.
        EXPECT_TRUE(handler->set_monochromatic_frozen_frames_enabled(true));
        EXPECT_TRUE(handler->is_monochromatic_frozen_frames_enabled());
    });
    EXPECT_TRUE(settings.ReadBoolean(settingkeys::ENABLE_FREEZER, false));
    InCall();
    struct Case {
        bool enabled;
        int mode;  // 2 "send-frozen_video", 0 "pass-thru"
    };
    for (const Case c : {Case{false, 0}, Case{true, 2}, Case{false, 0}}) {
        On([&] {
            EXPECT_TRUE(handler->set_monochromatic_frozen_frames_enabled(c.enabled));
            EXPECT_EQ(Video()->GetCodecGraph().freezer_mode(), c.mode) << c.enabled;
        });
        EXPECT_EQ(settings.ReadBoolean(settingkeys::ENABLE_FREEZER, !c.enabled), c.enabled);
    }
}

TEST_F(SWEPHandlerVideoTest, BackgroundEffectsGoToTheCameraGraph) {
    // Before the first hardware initialisation there is no camera graph.
    On([&] {
        EXPECT_THROW(handler->is_personify_allowed(), std::out_of_range);
        EXPECT_THROW(handler->enable_personify_blur(10), std::out_of_range);
    });
    Ready();
    On([&] {
        EXPECT_FALSE(handler->is_personify_allowed());
        // Refused: the filter takes no effect.
        handler->set_personify_allowed(false);
        EXPECT_FALSE(handler->enable_personify_blur(5));
        EXPECT_FALSE(handler->is_personify_enabled());
        handler->set_personify_allowed(true);
        EXPECT_TRUE(handler->is_personify_allowed());
        // Allowed: the filter takes the effect (the vendor library is absent).
        EXPECT_FALSE(handler->is_personify_supported());
        EXPECT_TRUE(handler->enable_personify_blur(5));
        EXPECT_TRUE(handler->is_personify_enabled());
        EXPECT_TRUE(handler->disable_personify());
        EXPECT_FALSE(handler->is_personify_enabled());
        // Accepted and ignored: the library loads from the install folder only.
        EXPECT_TRUE(handler->set_personify_frameworks_path("/tmp/frameworks"));
    });
    EXPECT_TRUE(settings.ReadBoolean(settingkeys::ENABLE_PERSONIFY, false));
}

// A camera that may deliver H.264 itself.
class H264Camera : public ZvVideoDevice {
public:
    explicit H264Camera(bool h264) : ZvVideoDevice("cam-h264", "H.264 Camera"), m_h264(h264) {}
    bool HasAcceleratedH264Support() const override { return m_h264; }

private:
    bool m_h264;
};

TEST_F(SWEPHandlerVideoTest, AcceleratedH264SupportIsTheSelectedCamerasOwn) {
    struct Case {
        const char* name;
        std::shared_ptr<ZvDevice> camera;
        bool supported;
    };
    const Case cases[] = {
        {"no camera", nullptr, false},
        {"simulated camera", std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE), false},
        {"camera without H.264", std::make_shared<H264Camera>(false), false},
        {"camera with H.264", std::make_shared<H264Camera>(true), true},
    };
    for (const Case& c : cases) {
        On([&] {
            handler->SelectCamera(c.camera);
            EXPECT_EQ(handler->HasAcceleratedH264Support(), c.supported) << c.name;
        });
    }
}

}  // namespace
