// The media controls' video options, capture sources and background effects
// over the real desktop hardware handler, fake device finders and, for
// windows and monitors, a private X server.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FakeDevices.h"
#include "FakeVideoView.h"
#include "LogCapture.h"
#include "MediaControlsFixture.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "RefusingSettingsStore.h"
#include "ScopedDisplay.h"
#include "TestFiles.h"
#include "XlogoDesktop.h"
#include "XlogoWindows.h"
#include "XvfbServer.h"
#include "endpoint/MediaControls.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/LinuxDeviceMonitor.h"
#include "zor/medialib/PsySegFilter.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/ZvAreaCaptureDevice.h"
#include "zor/medialib/ZvFileSourceDevice.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/ZvWindowCaptureDevice.h"

namespace {

using namespace std::chrono_literals;
using endpoint::MediaControls;
using zor::mediadescription::VideoResolution;
using zor::mediaengine::test::DeviceId;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakeFinderRegistry;
using zor::mediaengine::test::MakeView;
using zor::mediaengine::test::MediaControlsFixture;
namespace ml = zor::medialib;

constexpr auto kWait = 10s;
constexpr const char* kHandlerName = "test.mediacontrols.video";
const std::string kWindowId = ZvWindowCaptureDevice::ID_WINDOWCAPTURE_INPUT;
const std::string kMonitorId = ZvMonitorCaptureDevice::ID_MONITORCAPTURE_INPUT;

// The desktop handler, recording what reaches its background operations.
class TestHandler : public DesktopSWEPHandler {
public:
    explicit TestHandler(zor::base::SettingsIO settings)
        : DesktopSWEPHandler(kHandlerName, std::move(settings)) {}

    bool enable_personify_blur(std::uint8_t strength) override {
        blurLevels.push_back(strength);
        return DesktopSWEPHandler::enable_personify_blur(strength);
    }
    bool enable_personify_background(const std::wstring& path) override {
        backgrounds.push_back(path);
        return DesktopSWEPHandler::enable_personify_background(path);
    }
    std::shared_ptr<DesktopVideoIOGraph> Graph(ml::MediaStreamType type) const {
        return video_graphs.find(type, 0);
    }
    void AddPresentationGraph() {
        video_graphs.set(
            ml::MEDIA_STREAM_SECONDARY_VIDEO, 0,
            std::make_shared<DesktopVideoIOGraph>(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0, nullptr));
    }
    const std::shared_ptr<ZvDevice>& PresentationDevice() const {
        return presentation_capture_device;
    }

    using HardwareHandler::Settings;
    using SWEPHandler::crop_video_16x9;
    using SWEPHandler::layout_orientation;
    using SWEPHandler::video_renderer;

    std::vector<unsigned> blurLevels;
    std::vector<std::wstring> backgrounds;
};

class MediaControlsVideoTest : public MediaControlsFixture<TestHandler> {
protected:
    void SetUp() override {
        auto& system = m_finders.System();
        system.Set(ZvDevice::VIDEO_CAPTURE, {{"cam-a", "Webcam"}});
        system.Set(ZvDevice::AUDIO_CAPTURE, {{"mic-a", "Microphone"}});
        system.Set(ZvDevice::AUDIO_RENDER, {{"spk-a", "Speakers"}});
    }
    void TearDown() override { DestroyControls(); }

    // The handler and the controls as the endpoint makes them, with a
    // monitor that only scans the fake finders; `init` runs the first
    // enumeration.
    void Create(bool init = true) {
        OnEngine([&] {
            MakeControls([this](zor::base::Dispatcher* dispatcher,
                                const std::shared_ptr<ZvDeviceConfig>& config)
                             -> std::unique_ptr<DeviceMonitor> {
                ml::LinuxDeviceMonitor::Options options;
                options.hotplug = ml::LinuxDeviceMonitor::Hotplug::None;
                options.pulse = false;
                auto monitor =
                    std::make_unique<ml::LinuxDeviceMonitor>(dispatcher, config, options);
                m_monitor = monitor.get();
                return monitor;
            });
            m_controls->device_preferred_changed.connect([this] { ++m_preferred; });
        });
        if (init) {
            OnEngine([this] { m_controls->init(); });
            ASSERT_NE(m_monitor, nullptr);
            ASSERT_TRUE(m_monitor->WaitListeningForTest(kWait));
            Settle();
        }
    }
    void HardwareInit() {
        OnEngine([this] { m_handler->HardwareInit(false); });
        ASSERT_TRUE(OnEngine([this] { return bool(m_handler->Graph(ml::MEDIA_STREAM_VIDEO)); }));
    }
    std::shared_ptr<ZvDevice> Active(KDDeviceType type) {
        return OnEngine([&] { return m_handler->get_media_device(type); });
    }
    void Store(const std::string& key, long value) {
        long error = 0;
        ASSERT_TRUE(m_settings.WriteLong(key, value, error)) << key;
    }

    FakeFinderRegistry m_finders;
    ml::LinuxDeviceMonitor* m_monitor = nullptr;
    int m_preferred = 0;  // engine thread
};

// --- stored options ---

TEST_F(MediaControlsVideoTest, StoredTuningValuesReadWithinTheirRanges) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, long>> stored;
        VideoResolution capture;
        bool captureForced;
        VideoResolution transmit;
        bool transmitForced;
        long rate;
        bool rateForced;
    };
    const Case cases[] = {
        {"fresh profile", {}, {0, 0}, false, {0, 0}, false, 0, false},
        {"width without height",
         {{"ForcedCaptureFrameWidth", 1280}},
         {1280, 0},
         true,
         {0, 0},
         false,
         0,
         false},
        {"width out of range",
         {{"ForcedCaptureFrameWidth", 2000}, {"ForcedCaptureFrameHeight", 0}},
         {0, 0},
         false,
         {0, 0},
         false,
         0,
         false},
        {"largest size",
         {{"ForcedCaptureFrameWidth", 1920}, {"ForcedCaptureFrameHeight", 1080}},
         {1920, 1080},
         true,
         {0, 0},
         false,
         0,
         false},
        {"height out of range",
         {{"ForcedCaptureFrameHeight", 1081}},
         {0, 0},
         false,
         {0, 0},
         false,
         0,
         false},
        {"transmit size",
         {{"ForcedTransmitFrameWidth", 640}, {"ForcedTransmitFrameHeight", 360}},
         {0, 0},
         false,
         {640, 360},
         true,
         0,
         false},
        {"negative transmit height",
         {{"ForcedTransmitFrameHeight", -1}},
         {0, 0},
         false,
         {0, 0},
         false,
         0,
         false},
        {"rate 75", {{"ForcedFrameRate", 75}}, {0, 0}, false, {0, 0}, false, 0, false},
        {"rate 60", {{"ForcedFrameRate", 60}}, {0, 0}, false, {0, 0}, false, 60, true},
        {"rate 15", {{"ForcedFrameRate", 15}}, {0, 0}, false, {0, 0}, false, 15, true},
    };
    Create(false);
    for (const Case& c : cases) {
        for (const char* key :
             {"ForcedCaptureFrameWidth", "ForcedCaptureFrameHeight", "ForcedTransmitFrameWidth",
              "ForcedTransmitFrameHeight", "ForcedFrameRate"}) {
            long error = 0;
            m_settings.DeleteValue(key, error);
        }
        for (const auto& [key, value] : c.stored) {
            Store(key, value);
        }
        VideoResolution capture{7, 7};
        VideoResolution transmit{7, 7};
        long rate = 7;
        std::uint32_t fps = 7;
        EXPECT_EQ(m_controls->GetForcedCaptureFrameSize(capture), c.captureForced) << c.name;
        EXPECT_EQ(capture, c.capture) << c.name;
        EXPECT_EQ(m_controls->GetForcedTransmitFrameSize(transmit), c.transmitForced) << c.name;
        EXPECT_EQ(transmit, c.transmit) << c.name;
        EXPECT_EQ(m_controls->GetForcedFrameRate(rate), c.rateForced) << c.name;
        EXPECT_EQ(rate, c.rate) << c.name;
        // The handler reads the rate through the interface.
        const endpoint::IMediaControls& controls = *m_controls;
        EXPECT_EQ(controls.GetForcedFrameRate(fps), c.rateForced) << c.name;
        EXPECT_EQ(fps, static_cast<std::uint32_t>(c.rate)) << c.name;
    }
}

TEST_F(MediaControlsVideoTest, RenderingModeCropAndCameraH264Defaults) {
    Create(false);
    EXPECT_EQ(m_controls->GetVideoRenderingMode(), 2);
    EXPECT_TRUE(m_controls->GetCropVideoTo16X9());
    {
        zor::net::test::LogCapture log("MediaControls");
        EXPECT_FALSE(m_controls->GetHardwareAcceleratedH264Enabled());
        EXPECT_EQ(
            log.Count("GetHardwareAcceleratedH264Enabled: DisableHardwareAcceleratedH264 is 1"),
            1u);
    }
    Store("DisableHardwareAcceleratedH264", 0);
    EXPECT_TRUE(m_controls->GetHardwareAcceleratedH264Enabled());
    // A stored value outside 0..2 reads as the default.
    Store("VideoRenderingMode", 5);
    EXPECT_EQ(m_controls->GetVideoRenderingMode(), 2);
    Store("VideoRenderingMode", 1);
    EXPECT_EQ(m_controls->GetVideoRenderingMode(), 1);
}

TEST_F(MediaControlsVideoTest, RenderingModeSetterRefusesValuesOutsideItsRange) {
    struct Case {
        int mode;
        bool accepted;
        int reads;
    };
    const Case cases[] = {{0, true, 0},   {1, true, 1}, {2, true, 2},       {3, false, 2},
                          {-1, false, 2}, {0, true, 0}, {INT_MAX, false, 0}};
    Create(false);
    for (const Case& c : cases) {
        zor::net::test::LogCapture log("MediaControls");
        EXPECT_EQ(
            m_controls->SetVideoRenderingMode(static_cast<endpoint::KDVideoRenderingMode>(c.mode)),
            c.accepted)
            << c.mode;
        EXPECT_EQ(m_controls->GetVideoRenderingMode(), c.reads) << c.mode;
        const std::string warning =
            "SetVideoRenderingMode: rendering mode " + std::to_string(c.mode) + " is out of range";
        EXPECT_EQ(log.Count(warning), c.accepted ? 0u : 1u) << c.mode;
    }
}

TEST_F(MediaControlsVideoTest, StoredModeAndCropReachTheHandlerAtHardwareInit) {
    Create(false);
    OnEngine([this] {
        EXPECT_TRUE(m_controls->SetVideoRenderingMode(endpoint::KDVideoRenderingMode_OpenGL));
        // Applied at once as well.
        EXPECT_TRUE(m_controls->SetCropVideoTo16X9(true));
        EXPECT_TRUE(m_handler->crop_video_16x9);
        m_handler->HardwareInit(false);
        EXPECT_EQ(m_handler->video_renderer, 1);
        EXPECT_TRUE(m_handler->crop_video_16x9);
        EXPECT_TRUE(m_controls->SetCropVideoTo16X9(false));
        EXPECT_FALSE(m_handler->crop_video_16x9);
    });
    EXPECT_FALSE(m_settings.ReadBoolean("CropVideoTo16x9", true));
    EXPECT_EQ(m_settings.ReadLong("VideoRenderingMode", -1), 1);
}

TEST_F(MediaControlsVideoTest, FailedWritesWarnAndChangeNothing) {
    m_settings =
        zor::base::SettingsIO(std::make_unique<zor::test::RefusingSettingsStore>("refuse"));
    Create(false);
    zor::net::test::LogCapture log("MediaControls");
    OnEngine([this] {
        m_handler->SetVideoCropTo16X9(true);
        EXPECT_FALSE(m_controls->SetCropVideoTo16X9(false));
        EXPECT_TRUE(m_handler->crop_video_16x9);
        EXPECT_FALSE(m_controls->SetVideoRenderingMode(endpoint::KDVideoRenderingMode_Default));
    });
    EXPECT_EQ(log.Count("SetCropVideoTo16X9: Failed to write value to registry (5)"), 1u);
    EXPECT_EQ(log.Count("SetVideoRenderingMode: Failed to write value to registry (5)"), 1u);
}

// --- the handler's options ---

TEST_F(MediaControlsVideoTest, HandlerOptionsAreForwarded) {
    Create(false);
    OnEngine([this] {
        MediaControls& c = *m_controls;
        TestHandler& h = *m_handler;
        EXPECT_TRUE(c.SetStartCallsWithVideoMuteOn(true));
        EXPECT_TRUE(h.GetStartCallsWithVideoMuteOn());
        EXPECT_TRUE(c.GetStartCallsWithVideoMuteOn());
        EXPECT_TRUE(c.SetCenterRemoteVideo(false));
        EXPECT_FALSE(h.GetCenterRemoteVideo());
        EXPECT_FALSE(c.GetCenterRemoteVideo());
        EXPECT_TRUE(c.GetOptimizeDataSharing());
        EXPECT_TRUE(c.SetOptimizeDataSharing(false));
        EXPECT_FALSE(c.GetOptimizeDataSharing());
        // No call: the video mute is off and cannot be set, but succeeds.
        EXPECT_TRUE(c.SetVideoMute(true));
        EXPECT_FALSE(c.GetVideoMute());
        EXPECT_FALSE(c.IsMonochromaticFrozenFramesOn());
        EXPECT_TRUE(c.SetMonochromaticFrozenFramesOn(true));
        EXPECT_TRUE(c.IsMonochromaticFrozenFramesOn());
        EXPECT_EQ(c.GetPreviewWindowHandles(), h.GetPreviewControls());
    });
}

TEST_F(MediaControlsVideoTest, AccelerationSwitchesAllThreeAndSynchronises) {
    Create(false);
    const std::string keys[] = {settingkeys::ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING,
                                settingkeys::ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING,
                                settingkeys::ENABLE_HARDWARE_ACCELERATED_DECODING};
    OnEngine([&] {
        EXPECT_TRUE(m_controls->GetvideoAccelerationEnabled());
        m_controls->SetVideoAccelerationEnabled(false);
        EXPECT_FALSE(m_controls->GetvideoAccelerationEnabled());
        for (const auto& key : keys) {
            EXPECT_FALSE(m_handler->Settings().ReadBoolean(key, true)) << key;
        }
        // One switch on, the others off: synchronising turns all off.
        long error = 0;
        m_handler->Settings().WriteBoolean(keys[1], true, error);
        EXPECT_TRUE(m_controls->GetvideoAccelerationEnabled());
        EXPECT_TRUE(m_controls->synchronizeVideoAccelerationState());
        EXPECT_FALSE(m_controls->GetvideoAccelerationEnabled());
    });
}

TEST_F(MediaControlsVideoTest, CameraGraphOptionsNeedTheCameraGraph) {
    Create(false);
    OnEngine([this] {
        EXPECT_THROW(m_controls->SetCameraMirror(true), std::out_of_range);
        EXPECT_THROW(m_controls->GetCameraMirror(), std::out_of_range);
        EXPECT_THROW(m_controls->SetOrientation(90), std::out_of_range);
        EXPECT_EQ(m_controls->GetOrientation(), 0);
    });
    HardwareInit();
    OnEngine([this] {
        m_controls->SetCameraMirror(true);
        EXPECT_TRUE(m_controls->GetCameraMirror());
        EXPECT_TRUE(m_handler->Settings().ReadBoolean(settingkeys::ENABLE_CAMERA_MIRROR, false));
        m_controls->SetCameraMirror(false);
        EXPECT_FALSE(m_controls->GetCameraMirror());
        EXPECT_TRUE(m_controls->SetOrientation(90));
        EXPECT_EQ(m_controls->GetOrientation(), 90);
        EXPECT_EQ(m_handler->layout_orientation, 90);
    });
}

TEST_F(MediaControlsVideoTest, PreviewTargetIsReplacedAndAnEmptyOneOnlyRemoves) {
    Create();
    HardwareInit();
    zor::net::test::LogCapture counts("endpoint.capturecount");
    const VideoTarget a(MakeView());
    const VideoTarget b(MakeView());
    auto previews = [this] {
        return OnEngine(
            [this] { return m_handler->Graph(ml::MEDIA_STREAM_VIDEO)->previewsCount(); });
    };
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreviewVideoTarget(a); }));
    EXPECT_EQ(previews(), 1u);
    // The same target again is removed and added again.
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreviewVideoTarget(a); }));
    EXPECT_EQ(previews(), 1u);
    EXPECT_EQ(counts.Count("increment: refcount is 1"), 2u);
    EXPECT_EQ(counts.Count("decrement: refcount is 0"), 1u);
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreviewVideoTarget(b); }));
    EXPECT_EQ(previews(), 1u);
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreviewVideoTarget(VideoTarget()); }));
    EXPECT_EQ(previews(), 0u);
    EXPECT_EQ(OnEngine([this] { return m_handler->get_capture_count(); }), 0);
    // Nothing stored: nothing to remove.
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreviewVideoTarget(VideoTarget()); }));
    EXPECT_EQ(counts.Count("decrement: refcount is 0"), 3u);
}

// --- capture sources ---

TEST_F(MediaControlsVideoTest, CaptureSourcesStoreTheirReferencesAsPreferredDevices) {
    const std::string video = m_dir.Write("clip.y4m", "YUV4MPEG2 W2 H2 F1:1\n");
    const std::string audio = m_dir.Write("tone.wav", "RIFF");
    struct Case {
        const char* name;
        std::function<bool(MediaControls&)> call;
        std::string key;
        std::string stored;
        KDDeviceType type;
        std::string activeId;
    };
    const Case cases[] = {
        {"window 4711", [](MediaControls& c) { return c.SetVideoWindowCapture(4711); },
         "PreferredVideoInputDev", kWindowId + ";4711", KDDeviceType_VideoCapture, kWindowId},
        {"monitor 1", [](MediaControls& c) { return c.SetVideoMonitorCapture(1); },
         "PreferredVideoInputDev", kMonitorId + ";1", KDDeviceType_VideoCapture, kMonitorId},
        {"monitor beyond 32 bits",
         [](MediaControls& c) { return c.SetVideoMonitorCapture(0x100000002L); },
         "PreferredVideoInputDev", kMonitorId + ";2", KDDeviceType_VideoCapture, kMonitorId},
        {"video file", [&](MediaControls& c) { return c.SetVideoSourceFile(video); },
         "PreferredVideoInputDev",
         std::string(ZvFileSourceDevice::ID_FILESOURCE_VIDEO_INPUT) + ";" + video,
         KDDeviceType_VideoCapture, ZvFileSourceDevice::ID_FILESOURCE_VIDEO_INPUT},
        {"audio file", [&](MediaControls& c) { return c.SetAudioSourceFile(audio); },
         "PreferredAudioInputDev",
         std::string(ZvFileSourceDevice::ID_FILESOURCE_AUDIO_INPUT) + ";" + audio,
         KDDeviceType_AudioCapture, ZvFileSourceDevice::ID_FILESOURCE_AUDIO_INPUT},
    };
    Create();
    for (const Case& c : cases) {
        const int before = OnEngine([this] { return m_preferred; });
        EXPECT_TRUE(OnEngine([&] { return c.call(*m_controls); })) << c.name;
        EXPECT_EQ(m_settings.ReadString(c.key), c.stored) << c.name;
        EXPECT_EQ(DeviceId(Active(c.type)), c.activeId) << c.name;
        // The same reference again: true, nothing re-selected.
        EXPECT_TRUE(OnEngine([&] { return c.call(*m_controls); })) << c.name;
        EXPECT_EQ(OnEngine([this] { return m_preferred; }), before + 1) << c.name;
    }
    auto window = std::dynamic_pointer_cast<ZvWindowCaptureDevice>(
        OnEngine([this] { return m_controls->preferred_device(KDDeviceType_VideoCapture); }));
    EXPECT_FALSE(window);  // the last video source was the file
    OnEngine([this] { m_controls->SetVideoWindowCapture(-12); });
    window = std::dynamic_pointer_cast<ZvWindowCaptureDevice>(Active(KDDeviceType_VideoCapture));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->GetWindowNumber(), -12);
}

TEST_F(MediaControlsVideoTest, EmptyFilePathsAreRefusedWithoutChange) {
    Create();
    OnEngine([this] {
        EXPECT_FALSE(m_controls->SetVideoSourceFile(""));
        EXPECT_FALSE(m_controls->SetAudioSourceFile(""));
        EXPECT_EQ(m_preferred, 0);
    });
    EXPECT_EQ(m_settings.ReadString("PreferredVideoInputDev"), "");
    EXPECT_EQ(DeviceId(Active(KDDeviceType_VideoCapture)), "cam-a");
    EXPECT_EQ(DeviceId(Active(KDDeviceType_AudioCapture)), "mic-a");
}

TEST_F(MediaControlsVideoTest, SimulationOffKeepsARealDeviceAndClearsASimulatedOne) {
    struct Case {
        KDDeviceType type;
        std::string key;
        std::string simulatedId;
        std::string realId;
        bool (MediaControls::*simulate)(bool);
    };
    const Case cases[] = {
        {KDDeviceType_VideoCapture, "PreferredVideoInputDev",
         ZvSimulatedDevice::ID_SIMULATED_VIDEO_INPUT, "cam-a",
         &MediaControls::SimulateVideoInputDevice},
        {KDDeviceType_AudioCapture, "PreferredAudioInputDev",
         ZvSimulatedDevice::ID_SIMULATED_AUDIO_INPUT, "mic-a",
         &MediaControls::SimulateAudioInputDevice},
        {KDDeviceType_AudioRender, "PreferredAudioOutputDev",
         ZvSimulatedDevice::ID_SIMULATED_AUDIO_OUTPUT, "spk-a",
         &MediaControls::SimulateAudioOutputDevice},
    };
    Create();
    for (const Case& c : cases) {
        auto simulate = [&](bool on) {
            return OnEngine([&] { return (m_controls.get()->*c.simulate)(on); });
        };
        EXPECT_TRUE(simulate(false)) << c.key;
        EXPECT_EQ(DeviceId(Active(c.type)), c.realId) << c.key;
        EXPECT_EQ(m_settings.ReadString(c.key), "") << c.key;
        EXPECT_EQ(OnEngine([this] { return m_preferred; }), 0) << c.key;

        EXPECT_TRUE(simulate(true)) << c.key;
        EXPECT_EQ(m_settings.ReadString(c.key), c.simulatedId) << c.key;
        const auto active = std::dynamic_pointer_cast<ZvMediaDevice>(Active(c.type));
        ASSERT_TRUE(active) << c.key;
        EXPECT_EQ(active->GetSourceType(), ZvMediaDevice::SOURCE_SIMULATED) << c.key;

        EXPECT_TRUE(simulate(false)) << c.key;
        EXPECT_EQ(m_settings.ReadString(c.key), "") << c.key;
        EXPECT_EQ(DeviceId(Active(c.type)), c.realId) << c.key;
        OnEngine([this] { m_preferred = 0; });
    }
}

TEST_F(MediaControlsVideoTest, SimulateDevicesSetsAllThreeAndStopsAtTheFirstFailure) {
    Create();
    EXPECT_TRUE(OnEngine([this] { return m_controls->SimulateDevices(true, true, true); }));
    EXPECT_EQ(m_settings.ReadString("PreferredVideoInputDev"),
              ZvSimulatedDevice::ID_SIMULATED_VIDEO_INPUT);
    EXPECT_EQ(m_settings.ReadString("PreferredAudioInputDev"),
              ZvSimulatedDevice::ID_SIMULATED_AUDIO_INPUT);
    EXPECT_EQ(m_settings.ReadString("PreferredAudioOutputDev"),
              ZvSimulatedDevice::ID_SIMULATED_AUDIO_OUTPUT);
    EXPECT_TRUE(OnEngine([this] { return m_controls->SimulateDevices(false, false, false); }));
    EXPECT_EQ(DeviceId(Active(KDDeviceType_AudioRender)), "spk-a");
}

TEST_F(MediaControlsVideoTest, SimulateDevicesAttemptsNothingAfterAFailedWrite) {
    m_settings =
        zor::base::SettingsIO(std::make_unique<zor::test::RefusingSettingsStore>("refuse"));
    Create();
    zor::net::test::LogCapture log("MediaControls");
    EXPECT_FALSE(OnEngine([this] { return m_controls->SimulateDevices(true, true, true); }));
    EXPECT_EQ(log.Count("set_preferred_device failed, last error 5"), 1u);
    EXPECT_EQ(DeviceId(Active(KDDeviceType_VideoCapture)), "cam-a");
}

TEST_F(MediaControlsVideoTest, PresentationSourcesGoToTheCallsHandler) {
    Create();
    FakeEndpointCall call(zor::sip::ESTABLISHED);
    call.handler = nullptr;
    OnEngine([&] {
        call.handler = m_handler.get();
        EXPECT_TRUE(m_controls->SetPresentationWindowCapture(77, &call));
        auto window =
            std::dynamic_pointer_cast<ZvWindowCaptureDevice>(m_handler->PresentationDevice());
        ASSERT_TRUE(window);
        EXPECT_EQ(window->GetWindowNumber(), 77);

        EXPECT_TRUE(m_controls->SetPresentationMonitorCapture(2, &call));
        auto monitor =
            std::dynamic_pointer_cast<ZvMonitorCaptureDevice>(m_handler->PresentationDevice());
        ASSERT_TRUE(monitor);
        EXPECT_EQ(monitor->GetMonitorNumber(), 2);

        ml::AreaCaptureData area;
        area.left = 10;
        area.top = 20;
        area.width = 300;
        area.height = 200;
        area.window = 5;
        EXPECT_TRUE(m_controls->SetPresentationAreaCapture(area, &call));
        auto device =
            std::dynamic_pointer_cast<ZvAreaCaptureDevice>(m_handler->PresentationDevice());
        ASSERT_TRUE(device);
        EXPECT_EQ(device->GetAreaData().left, 10);
        EXPECT_EQ(device->GetAreaData().top, 20);
        EXPECT_EQ(device->GetAreaData().width, 300);
        EXPECT_EQ(device->GetAreaData().height, 200);
        EXPECT_EQ(device->GetAreaData().window, 5);
        EXPECT_EQ(m_preferred, 0);
    });
    // The controls' own choices are untouched.
    EXPECT_EQ(m_settings.ReadString("PreferredVideoInputDev"), "");
    EXPECT_EQ(DeviceId(Active(KDDeviceType_VideoCapture)), "cam-a");
}

TEST_F(MediaControlsVideoTest, PresentationSourcesNeedACallWithTheDesktopHandler) {
    Create();
    zor::mediaengine::test::FakeOtherHandler other;
    FakeEndpointCall call(zor::sip::ESTABLISHED);
    call.handler = &other;
    zor::net::test::LogCapture log("MediaControls");
    OnEngine([&] {
        EXPECT_FALSE(m_controls->SetPresentationWindowCapture(77, nullptr));
        EXPECT_FALSE(m_controls->SetPresentationMonitorCapture(0, &call));
        EXPECT_FALSE(m_controls->SetPresentationAreaCapture(ml::AreaCaptureData{}, &call));
        EXPECT_FALSE(m_handler->PresentationDevice());
    });
    EXPECT_EQ(log.Count("SetPresentationWindowCapture: the call has no desktop media session "
                        "control"),
              1u);
    EXPECT_EQ(log.Count("SetPresentationMonitorCapture: the call has no desktop media session "
                        "control"),
              1u);
    EXPECT_EQ(log.Count("SetPresentationWindowCapture(): enter - window 77, call = "), 1u);
}

TEST_F(MediaControlsVideoTest, PlaybackTestAudioNeedsAnAudioRenderer) {
    Create();
    // The fake speaker is no ZvAudioDevice.
    EXPECT_FALSE(OnEngine([this] { return m_controls->PlaybackTestAudio("/nonexistent.wav"); }));
}

// --- background effects ---

TEST_F(MediaControlsVideoTest, BackgroundEffectsNeedTheCameraGraph) {
    Create(false);
    const std::vector<std::pair<const char*, std::function<void(MediaControls&)>>> calls = {
        {"GetPersonifyAllowed", [](MediaControls& c) { c.GetPersonifyAllowed(); }},
        {"SetPersonifyAllowed", [](MediaControls& c) { c.SetPersonifyAllowed(true); }},
        {"IsPersonifySupported", [](MediaControls& c) { c.IsPersonifySupported(); }},
        {"DisablePersonify", [](MediaControls& c) { c.DisablePersonify(); }},
        {"EnablePersonifyBlur", [](MediaControls& c) { c.EnablePersonifyBlur(5); }},
        {"EnablePersonifyBackground",
         [](MediaControls& c) { c.EnablePersonifyBackground("/a.png"); }},
        {"SetPersonifyFrameworksPath",
         [](MediaControls& c) { c.SetPersonifyFrameworksPath("/opt"); }},
    };
    OnEngine([&] {
        for (const auto& [name, call] : calls) {
            try {
                call(*m_controls);
                ADD_FAILURE() << name << " did not throw";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "stream item not found") << name;
            }
        }
    });
}

TEST_F(MediaControlsVideoTest, BlurLevelPassesItsLowEightBitsAndTheFilterLimitsIt) {
    struct Case {
        long level;
        unsigned passed;
        unsigned filterLevel;
    };
    const Case cases[] = {{0, 0, 1},    {9, 9, 9},   {20, 20, 10},  {257, 1, 1},
                          {15, 15, 10}, {256, 0, 1}, {-1, 255, 10}, {1, 1, 1}};
    Create(false);
    HardwareInit();
    OnEngine([&] {
        for (const Case& c : cases) {
            m_handler->blurLevels.clear();
            EXPECT_TRUE(m_controls->EnablePersonifyBlur(c.level)) << c.level;
            ASSERT_EQ(m_handler->blurLevels.size(), 1u) << c.level;
            EXPECT_EQ(m_handler->blurLevels[0], c.passed) << c.level;
            // What the camera graph's filter makes of it.
            ml::PsySegFilter filter;
            EXPECT_TRUE(filter.enable_blur(static_cast<std::uint8_t>(m_handler->blurLevels[0])));
            EXPECT_EQ(filter.get_blur_level(), c.filterLevel) << c.level;
        }
        EXPECT_TRUE(m_controls->DisablePersonify());
    });
}

TEST_F(MediaControlsVideoTest, AllowedSwitchIsStoredAndSwitchesTheEffects) {
    Create(false);
    HardwareInit();
    OnEngine([this] {
        EXPECT_FALSE(m_controls->GetPersonifyAllowed());
        m_controls->SetPersonifyAllowed(true);
        EXPECT_TRUE(m_controls->GetPersonifyAllowed());
        EXPECT_TRUE(m_controls->EnablePersonifyBlur(3));
        m_controls->SetPersonifyAllowed(false);
        EXPECT_FALSE(m_controls->GetPersonifyAllowed());
        // Switched off: the effects report false, disabling still works.
        EXPECT_FALSE(m_controls->EnablePersonifyBlur(3));
        EXPECT_FALSE(m_controls->IsPersonifySupported());
        EXPECT_TRUE(m_controls->DisablePersonify());
        EXPECT_TRUE(m_controls->SetPersonifyFrameworksPath("/opt/personify"));
    });
}

TEST_F(MediaControlsVideoTest, BackgroundPathReachesTheHandlerAsUtf16WideText) {
    struct Case {
        const char* name;
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"ascii", "/pictures/beach.png", L"/pictures/beach.png"},
        {"latin letter", "/pictures/caf\xC3\xA9.png",
         std::wstring(L"/pictures/caf") + wchar_t(0xE9) + L".png"},
        {"cyrillic", "/\xD0\x96.png", std::wstring(L"/") + wchar_t(0x416) + L".png"},
        {"beyond U+FFFF", "/\xF0\x9F\x98\x80.png",
         std::wstring(L"/") + wchar_t(0xD83D) + wchar_t(0xDE00) + L".png"},
    };
    Create(false);
    HardwareInit();
    OnEngine([&] {
        for (const Case& c : cases) {
            m_handler->backgrounds.clear();
            // The picture does not exist: the filter refuses it.
            EXPECT_FALSE(m_controls->EnablePersonifyBackground(c.utf8)) << c.name;
            ASSERT_EQ(m_handler->backgrounds.size(), 1u) << c.name;
            EXPECT_EQ(m_handler->backgrounds[0], c.wide) << c.name;
        }
        // A picture path naming a directory is refused, not thrown out.
        const std::string folder = m_dir.Path();
        m_handler->backgrounds.clear();
        EXPECT_FALSE(m_controls->EnablePersonifyBackground(folder));
        ASSERT_EQ(m_handler->backgrounds.size(), 1u);
        EXPECT_EQ(m_handler->backgrounds[0], std::wstring(folder.begin(), folder.end()));
        // Not UTF-8: a stray byte, a truncated sequence, an encoded
        // surrogate, an overlong form, beyond U+10FFFF.
        for (const std::string bad :
             {std::string("/\xFF.png"), std::string("/\xC3"), std::string("/\xED\xA0\x80.png"),
              std::string("/\xC0\xAF"), std::string("/\xF4\x90\x80\x80")}) {
            m_handler->backgrounds.clear();
            try {
                m_controls->EnablePersonifyBackground(bad);
                ADD_FAILURE() << "no range_error";
            } catch (const std::range_error& e) {
                EXPECT_STREQ(e.what(), "wstring_convert: from_bytes error");
            }
            EXPECT_TRUE(m_handler->backgrounds.empty());
        }
    });
}

// --- windows and monitors of a real X server ---

using MediaControlsVideoRealPeer = zor::mediaengine::test::XlogoDesktopTest<MediaControlsVideoTest>;

TEST_F(MediaControlsVideoRealPeer, PresentationGraphTakesOnlyExistingWindowsMonitorsAndAreas) {
    const unsigned long window = m_windows->Open("SharedDocument", "200x150+10+10");
    ASSERT_NE(window, 0u);
    Create();
    FakeEndpointCall call(zor::sip::ESTABLISHED);
    OnEngine([&] {
        call.handler = m_handler.get();
        m_handler->AddPresentationGraph();
        EXPECT_TRUE(m_controls->SetPresentationWindowCapture(static_cast<long>(window), &call));
        auto shared =
            std::dynamic_pointer_cast<ZvWindowCaptureDevice>(m_handler->PresentationDevice());
        ASSERT_TRUE(shared);
        EXPECT_EQ(shared->GetWindowNumber(), static_cast<long>(window));
        // No such window or monitor: the graph refuses and keeps the window.
        EXPECT_FALSE(m_controls->SetPresentationWindowCapture(0x7ffffff, &call));
        EXPECT_FALSE(m_controls->SetPresentationMonitorCapture(7, &call));
        EXPECT_EQ(m_handler->PresentationDevice(), shared);
        EXPECT_TRUE(m_controls->SetPresentationMonitorCapture(0, &call));
        EXPECT_TRUE(
            std::dynamic_pointer_cast<ZvMonitorCaptureDevice>(m_handler->PresentationDevice()));
        // An area of negative size is refused; one on the screen is taken.
        ml::AreaCaptureData area;
        area.width = -1;
        EXPECT_FALSE(m_controls->SetPresentationAreaCapture(area, &call));
        area.left = 10;
        area.top = 10;
        area.width = 200;
        area.height = 100;
        EXPECT_TRUE(m_controls->SetPresentationAreaCapture(area, &call));
        auto shared_area =
            std::dynamic_pointer_cast<ZvAreaCaptureDevice>(m_handler->PresentationDevice());
        ASSERT_TRUE(shared_area);
        EXPECT_EQ(shared_area->GetAreaData().width, 200);
    });
}

TEST_F(MediaControlsVideoRealPeer, AWindowBecomesTheCameraImage) {
    const unsigned long window = m_windows->Open("CameraWindow", "160x120+20+20");
    ASSERT_NE(window, 0u);
    Create();
    HardwareInit();
    EXPECT_TRUE(
        OnEngine([&] { return m_controls->SetVideoWindowCapture(static_cast<long>(window)); }));
    auto active =
        std::dynamic_pointer_cast<ZvWindowCaptureDevice>(Active(KDDeviceType_VideoCapture));
    ASSERT_TRUE(active);
    EXPECT_EQ(active->GetWindowNumber(), static_cast<long>(window));
    // A window that does not exist is stored, but the camera graph refuses
    // it and the handler keeps the window it has.
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetVideoWindowCapture(0x7ffffff); }));
    EXPECT_EQ(m_settings.ReadString("PreferredVideoInputDev"), kWindowId + ";134217727");
    active = std::dynamic_pointer_cast<ZvWindowCaptureDevice>(Active(KDDeviceType_VideoCapture));
    ASSERT_TRUE(active);
    EXPECT_EQ(active->GetWindowNumber(), static_cast<long>(window));
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetVideoMonitorCapture(0); }));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<ZvMonitorCaptureDevice>(Active(KDDeviceType_VideoCapture)));
}

}  // namespace
