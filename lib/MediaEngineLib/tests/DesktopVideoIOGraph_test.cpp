#include "MediaEngineLib/DesktopVideoIOGraph.h"

#include "FilterGraphs/VideoCodecGraph.h"
#include "MediaEngineLib/FrameShutterFilter.h"
#include "recording/MultimediaRecorder.h"
#include "zor/base/Clock.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/AvailableCaptureResolution.h"
#include "zor/medialib/CameraLookup.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/DualStreamCaptureBase.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/H264AvcToUcConverter.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/PutBufferPinSplitter.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/V4l2DualStreamCameraCapture.h"
#include "zor/medialib/VideoView.h"
#include "zor/medialib/ZvAreaCaptureDevice.h"
#include "zor/medialib/ZvFileSourceDevice.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/ZvWindowCaptureDevice.h"

#include "DesktopVideoTestSinks.h"
#include "DispatcherFixture.h"
#include "EglPbufferView.h"
#include "LogCapture.h"
#include "ScopedDisplay.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using zor::medialib::Error;
using zor::medialib::desktop_video_test::PictureSink;
namespace ml = zor::medialib;

// Finds every camera at one node; nothing opens it until capture starts.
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

class TestCamera : public ZvVideoDevice {
public:
    TestCamera(bool h264, bool dual)
        : ZvVideoDevice("cam-1", "Test Camera"), m_h264(h264), m_dual(dual) {}
    bool HasAcceleratedH264Support() const override { return m_h264; }
    bool HasDualStreamSupport() const override { return m_dual; }

private:
    bool m_h264;
    bool m_dual;
};

// A camera with its own H.264 in a dual stream, at one 16:9 mode.
class DualStreamCamera : public TestCamera {
public:
    DualStreamCamera() : TestCamera(true, true) {}
    void GetH264CaptureResolutions(ml::AvailableCaptureResolutions& modes) const override {
        modes = {{640, 360, 30, 30}};
    }
};

// The camera side of a dual-stream capture: the test pushes the camera's
// access units into the H.264 output the capture hands it.
class FakeDualStream : public ml::DualStreamCaptureBase {
public:
    void FillFrameRates(ml::VideoSourceInfo&) override {}
    void TransmitIFrame() override {}
    void SetBitRate(unsigned) override {}
    zor::base::NtpTime GetTimeOfLastUpdate() override {
        zor::base::NtpTime now;
        now.set_time(zor::base::MonotonicNow());
        return now;
    }
    void StartCapture(const std::shared_ptr<ZvVideoDevice>&, const ml::MJPGGraphConfig&,
                      const ml::H264GraphConfig& h264, bool) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_output = h264.output;
        m_changed.notify_all();
    }
    void Stop() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_output = nullptr;
    }
    Error ReleaseSource() override { return Error::Success; }
    Error AcquireReleasedSource() override { return Error::Success; }

    // Delivers one access unit once the capture has started; none when it
    // did not start in time.
    std::optional<Error> Push(mem_block& au) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(20),
                                [&] { return m_output != nullptr; })) {
            return std::nullopt;
        }
        return m_output->DeliverFrame(&au);
    }

    // Starts the H.264 output with a descriptor, as a camera does when its
    // stream begins, and stops it, as when the stream ends.
    Error Begin(const ml::Media& media) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(20),
                                [&] { return m_output != nullptr; })) {
            return Error::NotCarriedOut;
        }
        const Error e = m_output->DeliverMediaChange(media);
        return e != Error::Success ? e : m_output->DeliverStart();
    }
    void End() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_output != nullptr) {
            m_output->DeliverStop();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    ml::MLPushInterface* m_output = nullptr;
};

// One access unit: a single IDR slice of the given size.
struct AccessUnit {
    explicit AccessUnit(std::size_t size) : bytes(size, 0x5a) {
        bytes[0] = 0x65;
        block.data = bytes.data();
        block.length = static_cast<std::uint32_t>(size);
        block.flags = MEMBLK_FLAG_MARKER;
    }
    std::vector<std::uint8_t> bytes;
    mem_block block;
};

using Units = std::vector<std::vector<std::uint8_t>>;

// Keeps every chain that reaches it, block by block.
class ChainSink : public ml::filter_with_in_pin<ml::PutBufferPin, ml::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "ChainSink"; }
    Error OnMediaChange(ml::IMediaPin*, const ml::Media&) override { return Error::Success; }
    Error OnStart(ml::IMediaPin*) override { return Error::Success; }
    void OnStop(ml::IMediaPin*) override {}
    Error OnFrame(ml::IPutBufferPin*, mem_block* chain) override {
        Units units;
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            units.emplace_back(b->data, b->data + b->length);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_chains.push_back(std::move(units));
        m_changed.notify_all();
        return Error::Success;
    }
    std::vector<Units> Chains() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_chains;
    }
    bool WaitChains(std::size_t total) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return m_chains.size() >= total; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Units> m_chains;
};

class NullView : public ml::VideoView {
public:
    void AttachLayer(const std::shared_ptr<ml::GLVideoLayer>&) override {}
    void DetachLayer(const std::shared_ptr<ml::GLVideoLayer>&) override {}
    bool MakeCurrent() override { return false; }
    void RequestRedraw() override {}
    Bounds GetBounds() const override { return {}; }
    double GetScale() const override { return 1; }
};

class DesktopVideoIOGraphTest : public zor::net::test::DispatcherFixture {
protected:
    void TearDown() override {
        m_dispatcher->SyncCall([&] {
            main.reset();
            presentation.reset();
        });
    }

    std::unique_ptr<DesktopVideoIOGraph> Make(ml::MediaStreamType type, bool cameras = true) {
        DesktopVideoIOGraph::Platform platform;
        if (cameras) {
            platform.cameras = std::make_shared<AnyCameraLookup>();
            platform.dualStreamCameras = std::make_shared<NoDualStreamCameras>();
        }
        platform.dualStreamControl = dualStream;
        platform.ui = ui;
        return m_dispatcher->SyncCall(
            [&] { return std::make_unique<DesktopVideoIOGraph>(type, 0, nullptr, platform); });
    }

    template <class F>
    auto On(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // The main graph capturing a dual-stream camera's own H.264, which reaches
    // `sink` from the pre-encoded output.
    void CaptureDualStream(ChainSink& sink) {
        dualStream = std::make_shared<FakeDualStream>();
        main = Make(ml::MEDIA_STREAM_VIDEO);
        On([&] {
            main->EnableAcceleratedH264Encoding(true);
            ASSERT_EQ(main->SetVideoCapDevice(std::make_shared<DualStreamCamera>()),
                      Error::Success);
            ASSERT_EQ(ml::connect_out_to_in(main->PreencodedOutput(), IN_PIN_NAME, &sink),
                      Error::Success);
            main->StartCapture();
        });
        ASSERT_EQ(main->CaptureControlName(), "DualStreamH264MJPGCapture");
    }

    // No display: no screen source is valid.
    zor::mediaengine::test::ScopedDisplay noDisplay{""};
    // The graph logs on an instance category below this one.
    zor::net::test::LogCapture log{"desktop.video"};
    std::shared_ptr<ml::test::ManualUiExecutor> ui = std::make_shared<ml::test::ManualUiExecutor>();
    std::unique_ptr<DesktopVideoIOGraph> main;
    std::unique_ptr<DesktopVideoIOGraph> presentation;
    std::shared_ptr<FakeDualStream> dualStream;
    zor::test::TempDir dir;
};

std::shared_ptr<ZvDevice> Simulated() {
    return std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE);
}

TEST_F(DesktopVideoIOGraphTest, FailedSourceChangesKeepThePreviousSourceRunning) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ZvDevice>()> device;
        Error result;
        const char* logged;
    };
    const std::string file = dir.Write("clip.mp4", "not really a movie");
    const Case cases[] = {
        {"missing device", [] { return nullptr; }, Error::InvalidInput,
         "desktop.video.io_graph: no media device"},
        {"not a media device", [] { return std::make_shared<ZvDevice>(ZvDevice::HUMAN_INTERFACE); },
         Error::InvalidInput, "desktop.video.io_graph: no media device"},
        {"image capture",
         [] {
             return std::make_shared<ZvMediaDevice>(ZvDevice::VIDEO_CAPTURE,
                                                    ZvMediaDevice::SOURCE_IMAGE_CAPTURE);
         },
         Error::UnknownSourceType, "desktop.video.io_graph: Unknown device source type"},
        {"invalid window",
         [] { return std::make_shared<ZvWindowCaptureDevice>(ZvDevice::VIDEO_CAPTURE, 0x7ffffff); },
         Error::InvalidCaptureSource, "desktop.video.io_graph: window handle is invalid"},
        {"invalid monitor",
         [] { return std::make_shared<ZvMonitorCaptureDevice>(ZvDevice::VIDEO_CAPTURE, 3); },
         Error::InvalidCaptureSource, "desktop.video.io_graph: monitor number is invalid"},
        {"empty area",
         [] { return std::make_shared<ZvAreaCaptureDevice>(ZvDevice::VIDEO_CAPTURE); },
         Error::InvalidCaptureSource, "desktop.video.io_graph: area data is invalid"},
    };
    main = Make(ml::MEDIA_STREAM_VIDEO);
    const std::shared_ptr<ZvDevice> running = Simulated();
    ASSERT_EQ(On([&] { return main->SetVideoCapDevice(running); }), Error::Success);
    On([&] { main->StartCapture(); });
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(On([&] { return main->SetVideoCapDevice(c.device()); }), c.result) << c.name;
        EXPECT_EQ(log.Count(c.logged), 1u) << c.name;
        EXPECT_EQ(main->GetCaptureDevice(), running) << c.name;
        EXPECT_EQ(main->CaptureControlName(), "VideoPatternGenerator") << c.name;
        EXPECT_TRUE(main->IsCaptureStarted()) << c.name;
    }
}

TEST_F(DesktopVideoIOGraphTest, ACameraThatCannotBeFoundRestoresThePreviousSource) {
    main = Make(ml::MEDIA_STREAM_VIDEO, /*cameras=*/false);
    const std::shared_ptr<ZvDevice> running = Simulated();
    ASSERT_EQ(On([&] { return main->SetVideoCapDevice(running); }), Error::Success);
    On([&] { main->StartCapture(); });
    const Error e =
        On([&] { return main->SetVideoCapDevice(std::make_shared<TestCamera>(false, false)); });
    EXPECT_NE(e, Error::Success);
    EXPECT_EQ(main->GetCaptureDevice(), running);
    EXPECT_EQ(main->CaptureControlName(), "VideoPatternGenerator");
    EXPECT_TRUE(main->IsCaptureStarted());
}

TEST_F(DesktopVideoIOGraphTest, SourceTypesSelectTheirControls) {
    const std::string file = dir.Write("clip.mp4", "bytes");
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ZvDevice>()> device;
        const char* control;
        const char* switching;
    };
    const Case cases[] = {
        {"simulated", Simulated, "VideoPatternGenerator",
         "Switching to simulated device with name Simulated Video Input Device"},
        {"file",
         [&] { return std::make_shared<ZvFileSourceDevice>(ZvDevice::VIDEO_CAPTURE, file); },
         "FileSourceFilter", nullptr},
        {"camera", [] { return std::make_shared<TestCamera>(false, false); }, "CameraCapture",
         "Switching to physical device with name Test Camera"},
    };
    main = Make(ml::MEDIA_STREAM_VIDEO);
    for (const Case& c : cases) {
        log.Clear();
        const std::shared_ptr<ZvDevice> device = c.device();
        EXPECT_EQ(On([&] { return main->SetVideoCapDevice(device); }), Error::Success) << c.name;
        EXPECT_EQ(main->CaptureControlName(), c.control) << c.name;
        EXPECT_EQ(main->GetCaptureDevice(), device) << c.name;
        EXPECT_FALSE(main->IsCaptureStarted()) << c.name;
        if (c.switching != nullptr) {
            EXPECT_EQ(log.Count(c.switching), 1u) << c.name;
        }
        // The same object again changes nothing.
        EXPECT_EQ(On([&] { return main->SetVideoCapDevice(device); }), Error::Success) << c.name;
        EXPECT_EQ(log.Count("this media device already set"), 1u) << c.name;
    }
}

TEST_F(DesktopVideoIOGraphTest, TheSameDeviceAgainKeepsCaptureRunning) {
    main = Make(ml::MEDIA_STREAM_VIDEO);
    const std::shared_ptr<ZvDevice> device = Simulated();
    ASSERT_EQ(On([&] { return main->SetVideoCapDevice(device); }), Error::Success);
    On([&] { main->StartCapture(); });
    log.Clear();
    EXPECT_EQ(On([&] { return main->SetVideoCapDevice(device); }), Error::Success);
    EXPECT_TRUE(main->IsCaptureStarted());
    EXPECT_EQ(log.Count("capture stopped"), 0u);
}

TEST_F(DesktopVideoIOGraphTest, CameraModesFollowTheAcceleratedWish) {
    struct Case {
        const char* name;
        bool h264;
        bool dual;
        bool wish;
        const char* control;
        bool supported;
    };
    const Case cases[] = {
        {"own H.264 and dual stream, wished", true, true, true, "DualStreamH264MJPGCapture", true},
        {"own H.264 and dual stream, not wished", true, true, false, "CameraCapture", true},
        {"own H.264 without dual stream", true, false, true, "CameraCapture", true},
        {"raw camera", false, false, true, "CameraCapture", false},
    };
    for (const Case& c : cases) {
        main = Make(ml::MEDIA_STREAM_VIDEO);
        On([&] { main->EnableAcceleratedH264Encoding(c.wish); });
        const auto camera = std::make_shared<TestCamera>(c.h264, c.dual);
        ASSERT_EQ(On([&] { return main->SetVideoCapDevice(camera); }), Error::Success) << c.name;
        EXPECT_EQ(main->CaptureControlName(), c.control) << c.name;
        EXPECT_EQ(main->IsAcceleratedH264EncodingSupported(), c.supported) << c.name;
        On([&] { main.reset(); });
    }
}

TEST_F(DesktopVideoIOGraphTest, DisablingTheCamerasOwnH264WhileStoppedOnlySwitchesTheControl) {
    main = Make(ml::MEDIA_STREAM_VIDEO);
    On([&] { main->EnableAcceleratedH264Encoding(true); });
    ASSERT_EQ(On([&] { return main->SetVideoCapDevice(std::make_shared<TestCamera>(true, true)); }),
              Error::Success);
    ASSERT_EQ(main->CaptureControlName(), "DualStreamH264MJPGCapture");
    log.Clear();
    On([&] { main->EnableAcceleratedH264Encoding(false); });
    EXPECT_EQ(main->CaptureControlName(), "CameraCapture");
    EXPECT_FALSE(main->IsCaptureStarted());
    EXPECT_EQ(log.Count("Disabling accelerated H.264 encoding"), 1u);
    EXPECT_EQ(log.Count("capture started"), 0u);
}

TEST_F(DesktopVideoIOGraphTest, TransmittingOpensTheShutterOnce) {
    main = Make(ml::MEDIA_STREAM_VIDEO);
    EXPECT_FALSE(main->CaptureFrameShutter().is_open());
    EXPECT_EQ(On([&] { return main->StartTransmitting(); }), Error::Success);
    EXPECT_TRUE(main->CaptureFrameShutter().is_open());
    log.Clear();
    EXPECT_EQ(On([&] { return main->StartTransmitting(); }), Error::Success);
    EXPECT_EQ(log.Count("enable capture splitter"), 0u);
    On([&] { main->StopTransmitting(); });
    EXPECT_FALSE(main->CaptureFrameShutter().is_open());
    EXPECT_FALSE(main->IsTransmitting());
}

TEST(FrameShutterFilterTest, DropsFramesWhileClosed) {
    FrameShutterFilter shutter;
    PictureSink sink;
    ASSERT_EQ(ml::connect_out_to_in(shutter, OUT_PIN_NAME, IN_PIN_NAME, sink), Error::Success);
    auto* in = static_cast<ml::IPutBufferPin*>(shutter.get_pin(IN_PIN_NAME));
    yuv420_block_buffer frame(16, 16);
    EXPECT_EQ(in->OnStart(), Error::Success);
    EXPECT_EQ(in->OnFrame(&frame), Error::NotPassedOn);
    shutter.set_open(true);
    EXPECT_EQ(in->OnFrame(&frame), Error::Success);
    shutter.set_open(false);
    EXPECT_EQ(in->OnFrame(&frame), Error::NotPassedOn);
    EXPECT_EQ(sink.Frames(), 1u);
}

TEST_F(DesktopVideoIOGraphTest, PreviewRequests) {
    main = Make(ml::MEDIA_STREAM_VIDEO);
    presentation = Make(ml::MEDIA_STREAM_SECONDARY_VIDEO);
    const VideoTarget a(std::make_shared<NullView>());
    const VideoTarget b(std::make_shared<NullView>());
    struct Case {
        const char* name;
        bool onPresentation;
        bool add;
        const VideoTarget* target;
        Error result;
        std::size_t count;
    };
    const Case cases[] = {
        {"add a", false, true, &a, Error::Success, 1},
        {"add a again", false, true, &a, Error::NameInUse, 1},
        {"add b", false, true, &b, Error::Success, 2},
        {"remove a never added to presentation", true, false, &a, Error::NotCarriedOut, 0},
        {"add to presentation", true, true, &a, Error::NotCarriedOut, 0},
        {"remove a", false, false, &a, Error::Success, 1},
        {"remove a again", false, false, &a, Error::NoSuchOutput, 1},
        {"remove b", false, false, &b, Error::Success, 0},
    };
    for (const Case& c : cases) {
        DesktopVideoIOGraph& graph = c.onPresentation ? *presentation : *main;
        const Error e = On(
            [&] { return c.add ? graph.AddPreview(*c.target) : graph.RemovePreview(*c.target); });
        EXPECT_EQ(e, c.result) << c.name;
        EXPECT_EQ(graph.previewsCount(), c.count) << c.name;
    }
    EXPECT_EQ(presentation->previewsCount(), 0u);
}

TEST_F(DesktopVideoIOGraphTest, BackgroundEffectOnlyOnTheMainGraph) {
    main = Make(ml::MEDIA_STREAM_VIDEO);
    presentation = Make(ml::MEDIA_STREAM_SECONDARY_VIDEO);
    EXPECT_TRUE(On([&] { return presentation->set_personify_frameworks_path("/opt/psy"); }));
    EXPECT_TRUE(On([&] { return main->set_personify_frameworks_path("/opt/psy"); }));
    EXPECT_FALSE(On([&] { return presentation->enable_personify_blur(50); }));
    EXPECT_FALSE(On([&] { return presentation->is_personify_enabled(); }));
    EXPECT_FALSE(On([&] { return presentation->is_personify_supported(); }));
    EXPECT_FALSE(On([&] { return main->is_personify_allowed(); }));  // no settings store
}

TEST_F(DesktopVideoIOGraphTest, AlternateAndLendingRequestsThatDoNothing) {
    main = Make(ml::MEDIA_STREAM_VIDEO);
    const std::shared_ptr<ZvDevice> running = Simulated();
    ASSERT_EQ(On([&] { return main->SetVideoCapDevice(running); }), Error::Success);
    On([&] { main->StartCapture(); });
    struct Case {
        const char* name;
        std::function<void(DesktopVideoIOGraph&)> call;
        const char* logged;
    };
    const Case cases[] = {
        {"alternate window that is not there",
         [](DesktopVideoIOGraph& g) {
             EXPECT_EQ(g.SetAltVideoCapDevice(std::make_shared<ZvWindowCaptureDevice>(
                           ZvDevice::VIDEO_CAPTURE, 0x7ffffff)),
                       Error::InvalidCaptureSource);
         },
         "desktop.video.io_graph: window handle is invalid"},
        {"alternate simulated device",
         [](DesktopVideoIOGraph& g) {
             EXPECT_EQ(g.SetAltVideoCapDevice(Simulated()), Error::InvalidCaptureSource);
         },
         "desktop.video.io_graph: Unknown device source type"},
        {"start without alternate device", [](DesktopVideoIOGraph& g) { g.StartAltCapture(); },
         "desktop.video.io_graph: No alt capture device"},
        {"reset without alternate device",
         [](DesktopVideoIOGraph& g) { EXPECT_EQ(g.ResetAltVideoCapDevice(), Error::Success); },
         nullptr},
        {"lend a simulated camera", [](DesktopVideoIOGraph& g) { g.ReleaseCaptureSource(); },
         "ReleaseCaptureSource() : the camera is not physical device"},
        {"take back what was not lent",
         [](DesktopVideoIOGraph& g) { g.AcquireReleasedCaptureSource(); },
         "AcquireReleasedCaptureSource() : the camera was not released"},
        {"ticks for a simulated camera",
         [](DesktopVideoIOGraph& g) { g.SetPresentationTicksPerFrame(3000); },
         "desktop.video.io_graph: wrong device type"},
    };
    for (const Case& c : cases) {
        log.Clear();
        On([&] { c.call(*main); });
        if (c.logged != nullptr) {
            EXPECT_EQ(log.Count(c.logged), 1u) << c.name;
        }
        EXPECT_EQ(main->GetCaptureDevice(), running) << c.name;
        EXPECT_FALSE(main->GetAltCaptureDevice()) << c.name;
        EXPECT_TRUE(main->IsCaptureStarted()) << c.name;
        EXPECT_FALSE(main->IsCameraReleased()) << c.name;
        EXPECT_EQ(main->CaptureControlName(), "VideoPatternGenerator") << c.name;
    }
}

TEST_F(DesktopVideoIOGraphTest, SimulatedCameraReachesThePreviewAndTheEncoderWhenTransmitting) {
    main = Make(ml::MEDIA_STREAM_VIDEO);
    PictureSink preview;
    PictureSink encoder;
    On([&] {
        ASSERT_EQ(main->PreviewSplitter().add_pin_to_back("watch", false), Error::Success);
        ASSERT_EQ(ml::connect_out_to_in(main->PreviewSplitter(), "watch", IN_PIN_NAME, preview),
                  Error::Success);
        ASSERT_EQ(main->PreviewSplitter().enable("watch"), Error::Success);
        // The encoder's place.
        ASSERT_EQ(
            ml::connect_out_to_in(main->OutgoingSplitter(), OUT_PIN_NAME, IN_PIN_NAME, encoder),
            Error::Success);
        ASSERT_EQ(main->SetVideoCapDevice(Simulated()), Error::Success);
        main->SetCaptureResolution({320, 240, 30});
        main->StartCapture();
    });
    // Each step makes one pattern picture, which the dispatched source hands on.
    for (std::uint64_t n = 1; n <= 3; ++n) {
        Advance(std::chrono::milliseconds(40));
        ASSERT_TRUE(preview.WaitTotal(n)) << n;
    }
    EXPECT_GE(preview.Frames(), 3u);
    EXPECT_EQ(preview.Size(), (std::pair<std::uint32_t, std::uint32_t>{320, 240}));
    EXPECT_EQ(encoder.Frames(), 0u);  // not transmitting: the splitter's output is off
    ASSERT_EQ(On([&] { return main->StartTransmitting(); }), Error::Success);
    for (std::uint64_t n = 1; n <= 3; ++n) {
        Advance(std::chrono::milliseconds(40));
        ASSERT_TRUE(encoder.WaitTotal(n)) << n;
    }
    EXPECT_GE(encoder.Frames(), 3u);
    On([&] {
        main->StopCapture();
        main->StopTransmitting();
    });
}

// Transmitting starts and stops the encoder side while the camera runs: the
// encoder, and the black pictures sent at the stop, take calls only on the
// thread the camera's frames come on.
TEST_F(DesktopVideoIOGraphTest, TransmittingStartsAndStopsWhileTheCameraRuns) {
    ASSERT_TRUE(ml::Codecs::load(MEDIA_SESSION_PEER_CODECS_DIR));
    main = Make(ml::MEDIA_STREAM_VIDEO);
    FilterGraphs::VideoCodecGraph codec("udp.video", ml::MEDIA_STREAM_VIDEO, 0);
    ChainSink encoded;
    PictureSink preview;
    ml::Codec h264;
    h264.payload_class = ml::PayloadClass::H264;
    h264.clock_rate = 90000;
    h264.bitrate = 256000;
    h264.payload_type = 96;
    auto option = std::make_shared<ml::H264Option>();
    option->parameters.set_level(zor::sip::SdpH264Parameters::LEVEL_3_1);
    h264.options = option;
    On([&] {
        codec.SetEncoderCodec(h264);
        codec.set_maximum_transmit_resolution({320, 240});
        ASSERT_EQ(
            ml::connect_out_to_in(&codec.encoded_output(), OUT_PIN_NAME, IN_PIN_NAME, &encoded),
            Error::Success);
        main->ConnectWith(codec);
        ASSERT_EQ(main->PreviewSplitter().add_pin_to_back("watch", true), Error::Success);
        ASSERT_EQ(ml::connect_out_to_in(main->PreviewSplitter(), "watch", IN_PIN_NAME, preview),
                  Error::Success);
        ASSERT_EQ(main->SetVideoCapDevice(Simulated()), Error::Success);
        main->SetCaptureResolution({320, 240, 30});
        main->StartCapture();
    });
    Advance(std::chrono::milliseconds(40));
    ASSERT_TRUE(preview.WaitTotal(1));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(On([&] { return main->StartTransmitting(); }), Error::Success);
        const std::size_t before = encoded.Chains().size();
        for (std::size_t n = 1; n <= 2; ++n) {
            Advance(std::chrono::milliseconds(40));
            ASSERT_TRUE(encoded.WaitChains(before + n)) << n;
        }
        On([&] { main->StopTransmitting(); });
        EXPECT_FALSE(main->IsTransmitting());
        // Capture goes on for the preview; nothing more reaches the encoder.
        const std::size_t stopped = encoded.Chains().size();
        const std::uint64_t previewed = preview.Frames();
        for (std::uint64_t n = 1; n <= 2; ++n) {
            Advance(std::chrono::milliseconds(40));
            ASSERT_TRUE(preview.WaitTotal(previewed + n)) << n;
        }
        EXPECT_EQ(encoded.Chains().size(), stopped);
    }
    On([&] {
        main->StopCapture();
        main->DisconnectFrom(codec);
        main.reset();
    });
}

TEST_F(DesktopVideoIOGraphTest, RecorderTapsGoToTheRecorderInputOfTheirGraph) {
    using Disconnect = void (recording::MultimediaRecorder::*)();
    const Disconnect primary = &recording::MultimediaRecorder::disconnect_primary_video;
    const Disconnect secondary = &recording::MultimediaRecorder::disconnect_secondary_video;
    const Disconnect outgoing = &recording::MultimediaRecorder::disconnect_outgoing_video;
    struct Case {
        const char* name;
        bool onPresentation;
        bool incoming;
        Disconnect input;
    };
    const Case cases[] = {
        {"presentation, incoming", true, true, secondary},
        {"presentation, outgoing", true, false, secondary},
        {"main, incoming", false, true, primary},
        {"main, outgoing", false, false, outgoing},
    };
    main = Make(ml::MEDIA_STREAM_VIDEO);
    presentation = Make(ml::MEDIA_STREAM_SECONDARY_VIDEO);
    for (const Case& c : cases) {
        DesktopVideoIOGraph& graph = c.onPresentation ? *presentation : *main;
        recording::MultimediaRecorder recorder;
        ml::IPin* tap = (c.incoming ? graph.IncomingSplitter() : graph.OutgoingSplitter())
                            .find_pin("multimedia_recorder");
        ASSERT_NE(tap, nullptr) << c.name;
        EXPECT_EQ(On([&] { return graph.connect_with(recorder, c.incoming); }), Error::Success)
            << c.name;
        ASSERT_TRUE(tap->is_connected()) << c.name;
        // Letting go of the other inputs leaves the tap in place.
        for (Disconnect other : {primary, secondary, outgoing}) {
            if (other != c.input) {
                (recorder.*other)();
            }
        }
        EXPECT_TRUE(tap->is_connected()) << c.name;
        On([&] { graph.disconnect_from(recorder, c.incoming); });
        EXPECT_FALSE(tap->is_connected()) << c.name;
    }
}

TEST_F(DesktopVideoIOGraphTest, BackgroundEffectPermissionIsStoredInTheSettings) {
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    main = Make(ml::MEDIA_STREAM_VIDEO);
    presentation = Make(ml::MEDIA_STREAM_SECONDARY_VIDEO);
    for (DesktopVideoIOGraph* graph : {main.get(), presentation.get()}) {
        On([&] { graph->UseSettingsIO(&settings); });
        for (bool allowed : {true, false}) {
            On([&] { graph->set_personify_allowed(allowed); });
            EXPECT_EQ(On([&] { return graph->is_personify_allowed(); }), allowed);
            EXPECT_EQ(settings.ReadBoolean("EnablePersonify", !allowed), allowed);
        }
    }
}

TEST_F(DesktopVideoIOGraphTest, CodecGraphTakesTheDecoderOutputAndFeedsTheEncoder) {
    for (bool fec : {false, true}) {
        main = Make(ml::MEDIA_STREAM_VIDEO);
        FilterGraphs::VideoCodecGraph codec("udp.video", ml::MEDIA_STREAM_VIDEO, 0);
        ml::IPin* toEncoder = main->OutgoingSplitter().find_pin(OUT_PIN_NAME);
        ml::IPin* fromDecoder = main->IncomingSplitter().find_pin(IN_PIN_NAME);
        ASSERT_NE(toEncoder, nullptr);
        ASSERT_NE(fromDecoder, nullptr);
        On([&] {
            if (fec) {
                main->set_fec_type(ml::FecType::x_ulpfecuc);
            }
            main->ConnectWith(codec);
        });
        EXPECT_TRUE(toEncoder->is_connected()) << fec;
        EXPECT_TRUE(fromDecoder->is_connected()) << fec;
        On([&] { main->DisconnectFrom(codec); });
        EXPECT_FALSE(toEncoder->is_connected()) << fec;
        EXPECT_FALSE(fromDecoder->is_connected()) << fec;
        On([&] { main.reset(); });
    }
}

TEST_F(DesktopVideoIOGraphTest, EncoderCodecSwitchesTheConverterAndThePacketiser) {
    // What leaves the pre-encoded output for one large IDR slice.
    enum class Out {
        AsItIs,  // neither converted nor packetised
        FuA,     // packetised: cut into fragmentation units
        Uc,      // converted, then passed on as the converter made it
    };
    struct Case {
        ml::PayloadClass codec;
        const char* logged;  // the converter's own line, or none
        Out out;
    };
    // The converter is off at first; the plain H.264 classes switch it off
    // again; only class 14 packetises.
    const Case cases[] = {
        {ml::PayloadClass::H264UC, "H264 converter from AVC to UC format is Enabled", Out::Uc},
        {ml::PayloadClass::H264, "H264 converter from AVC to UC format is Disabled", Out::AsItIs},
        {ml::PayloadClass::H264UC, "H264 converter from AVC to UC format is Enabled", Out::Uc},
        {ml::PayloadClass::H264_SVC, "H264 converter from AVC to UC format is Disabled", Out::FuA},
        {ml::PayloadClass::T140, nullptr, Out::FuA},
        {ml::PayloadClass::H264UC, "H264 converter from AVC to UC format is Enabled", Out::Uc},
        {ml::PayloadClass::T140, nullptr, Out::Uc},
        {ml::PayloadClass::H264UC, nullptr, Out::Uc},
        {ml::PayloadClass::H264, "H264 converter from AVC to UC format is Disabled", Out::AsItIs},
    };
    // The converter alone, fed the same units as the graph's converter.
    ml::H264AvcToUcConverter reference;
    ChainSink converted;
    ASSERT_EQ(ml::connect_out_to_in(reference, OUT_PIN_NAME, IN_PIN_NAME, converted),
              Error::Success);
    reference.Enable(true);
    zor::net::test::LogCapture converter("medialib.h264.AVC2UC", zor::log::Priority::Info);
    ChainSink sink;
    CaptureDualStream(sink);
    ASSERT_EQ(On([&] { return main->StartTransmitting(); }), Error::Success);
    AccessUnit au(3000);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        converter.Clear();
        ml::Codec codec;
        codec.payload_class = c.codec;
        codec.clock_rate = 90000;
        On([&] { main->SetEncoderCodec(codec); });
        const std::vector<std::string> lines = converter.Messages(zor::log::Priority::Info);
        if (c.logged == nullptr) {
            EXPECT_TRUE(lines.empty()) << i;
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{c.logged}) << i;
        }
        const std::size_t before = sink.Chains().size();
        ASSERT_EQ(dualStream->Push(au.block), Error::Success) << i;
        const std::vector<Units> all = sink.Chains();
        const std::vector<Units> got(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        switch (c.out) {
            case Out::AsItIs:
                EXPECT_EQ(got, std::vector<Units>{Units{au.bytes}}) << i;
                break;
            case Out::FuA: {
                ASSERT_EQ(got.size(), 1u) << i;
                ASSERT_EQ(got[0].size(), 3u) << i;  // 3000 bytes at 1380 a payload
                std::size_t payload = 0;
                for (const std::vector<std::uint8_t>& unit : got[0]) {
                    ASSERT_GE(unit.size(), 2u) << i;
                    EXPECT_EQ(unit[0], 0x60 | 28) << i;  // FU-A of the IDR's NRI
                    payload += unit.size() - 2;
                }
                EXPECT_EQ(payload, au.bytes.size() - 1) << i;
                break;
            }
            case Out::Uc: {
                const std::size_t from = converted.Chains().size();
                auto* in = static_cast<ml::IPutBufferPin*>(reference.get_pin(IN_PIN_NAME));
                ASSERT_EQ(in->OnFrame(&au.block), Error::Success) << i;
                const std::vector<Units> made = converted.Chains();
                EXPECT_EQ(got, std::vector<Units>(made.begin() + static_cast<std::ptrdiff_t>(from),
                                                  made.end()))
                    << i;
                EXPECT_NE(got, std::vector<Units>{Units{au.bytes}}) << i;
                break;
            }
        }
    }
    On([&] {
        main->StopCapture();
        main->StopTransmitting();
    });
}

TEST_F(DesktopVideoIOGraphTest, TheCamerasOwnH264IsDroppedUntilTransmitting) {
    ChainSink sink;
    CaptureDualStream(sink);
    AccessUnit au(200);
    const auto push = [&](int count, Error expected) {
        for (int n = 0; n < count; ++n) {
            EXPECT_EQ(dualStream->Push(au.block), expected) << n;
        }
    };
    push(2, Error::NotPassedOn);
    EXPECT_TRUE(sink.Chains().empty());
    ASSERT_EQ(On([&] { return main->StartTransmitting(); }), Error::Success);
    push(3, Error::Success);
    EXPECT_EQ(sink.Chains(), std::vector<Units>(3, Units{au.bytes}));
    On([&] { main->StopTransmitting(); });
    push(1, Error::NotPassedOn);
    EXPECT_EQ(sink.Chains().size(), 3u);
    On([&] { main->StopCapture(); });
}

// The H.264 mute switch decides whether the camera's own H.264 ends with
// black pictures when the capture stops: on (as built) it does, off it only
// passes the stream through.
TEST_F(DesktopVideoIOGraphTest, H264MuteSwitchDecidesTheBlackPicturesAtTheStop) {
    for (const bool mute : {true, false}) {
        SCOPED_TRACE(mute);
        ChainSink sink;
        CaptureDualStream(sink);
        if (!mute) {
            On([&] { main->enableH264Mute(false); });
        }
        ml::Codec codec;
        codec.payload_class = ml::PayloadClass::H264;
        codec.clock_rate = 90000;
        On([&] { main->SetEncoderCodec(codec); });
        ASSERT_EQ(On([&] { return main->StartTransmitting(); }), Error::Success);
        ml::CompressedMedia media(true, ml::PayloadClass::H264, 96, 90000, 0);
        media.SetTicksPerFrame(3000);
        ASSERT_EQ(dualStream->Begin(media), Error::Success);
        AccessUnit au(200);
        ASSERT_EQ(dualStream->Push(au.block), Error::Success);
        dualStream->End();
        On([&] { main->StopCapture(); });
        const std::vector<Units> chains = sink.Chains();
        ASSERT_FALSE(chains.empty());
        EXPECT_EQ(chains.front(), Units{au.bytes});
        std::size_t black = 0;
        for (std::size_t i = 1; i < chains.size(); ++i) {
            for (const auto& unit : chains[i]) {
                black += unit.size();
            }
        }
        EXPECT_EQ(chains.size(), mute ? 4u : 1u);
        EXPECT_EQ(black > 0, mute);
        On([&] {
            main->StopTransmitting();
            main.reset();
        });
    }
}

TEST_F(DesktopVideoIOGraphTest, ReceivingEnablesTheClockOnce) {
    presentation = Make(ml::MEDIA_STREAM_SECONDARY_VIDEO);
    zor::net::test::LogCapture presentationLog("desktop.presentation");
    EXPECT_EQ(On([&] { return presentation->StartReceiving(); }), Error::Success);
    EXPECT_EQ(On([&] { return presentation->StartReceiving(); }), Error::Success);
    EXPECT_EQ(presentationLog.Count("enable RTP clock"), 1u);
    EXPECT_TRUE(presentation->IsReceiving());
    On([&] { presentation->StopReceiving(); });
    EXPECT_FALSE(presentation->IsReceiving());
    // A new clock: receiving can start again.
    EXPECT_EQ(On([&] { return presentation->StartReceiving(); }), Error::Success);
    EXPECT_EQ(presentationLog.Count("enable RTP clock"), 2u);
    On([&] { presentation->StopReceiving(); });
}

TEST_F(DesktopVideoIOGraphTest, LendingTheCameraRunsThePatternUntilItIsTakenBack) {
    main = Make(ml::MEDIA_STREAM_VIDEO);
    PictureSink preview;
    On([&] {
        ASSERT_EQ(main->PreviewSplitter().add_pin_to_back("watch", false), Error::Success);
        ASSERT_EQ(ml::connect_out_to_in(main->PreviewSplitter(), "watch", IN_PIN_NAME, preview),
                  Error::Success);
        ASSERT_EQ(main->PreviewSplitter().enable("watch"), Error::Success);
    });
    ASSERT_EQ(
        On([&] { return main->SetVideoCapDevice(std::make_shared<TestCamera>(false, false)); }),
        Error::Success);
    On([&] { main->ReleaseCaptureSource(); });  // not capturing: nothing to lend
    EXPECT_FALSE(main->IsCameraReleased());
    On([&] { main->StartCapture(); });
    log.Clear();
    On([&] { main->ReleaseCaptureSource(); });
    EXPECT_TRUE(main->IsCameraReleased());
    // The pattern stands in for the camera (which never opened here).
    for (std::uint64_t n = 1; n <= 2; ++n) {
        Advance(std::chrono::milliseconds(40));
        ASSERT_TRUE(preview.WaitTotal(n)) << n;
    }
    On([&] { main->ReleaseCaptureSource(); });
    EXPECT_EQ(log.Count("ReleaseCaptureSource() : the camera is released already"), 1u);
    On([&] { main->AcquireReleasedCaptureSource(); });
    EXPECT_FALSE(main->IsCameraReleased());
    const std::uint64_t lent = preview.Frames();
    Advance(std::chrono::milliseconds(200));
    On([] {});
    EXPECT_EQ(preview.Frames(), lent);
    EXPECT_TRUE(main->IsCaptureStarted());
    EXPECT_EQ(main->CaptureControlName(), "CameraCapture");
    On([&] { main->StopCapture(); });
}

}  // namespace
