#include "MediaEngineLib/DesktopVideoIOGraph.h"

#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/PutBufferPinSplitter.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/X11WindowView.h"
#include "zor/medialib/ZvAreaCaptureDevice.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/ZvWindowCaptureDevice.h"
#include "zor/net/IOChannelDispatcher.h"

#include "DesktopVideoTestSinks.h"
#include "EglPbufferView.h"
#include "LogCapture.h"
#include "ScopedDisplay.h"
#include "XlogoWindows.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using zor::medialib::Error;
using zor::medialib::desktop_video_test::PictureSink;
namespace ml = zor::medialib;
using Size = std::pair<std::uint32_t, std::uint32_t>;

}  // namespace

// Reachable for the leak checker; external, so it is kept.
zor::medialib::X11WindowView* g_desktopVideoKeepDriverLoaded = nullptr;

namespace {

constexpr int kWindowWidth = 240;
constexpr int kWindowHeight = 160;

// A private Xvfb with one window of known size; the graphs run on an engine
// thread of their own in real time.
class DesktopVideoIOGraphRealPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<zor::platform::test::XvfbServer>("640x480x24");
        if (!s_server->Display().empty()) {
            // Mesa's driver leaks a little at every unload: one connection
            // with a context keeps it loaded for the process (never freed).
            g_desktopVideoKeepDriverLoaded =
                ml::X11WindowView::Create(s_server->Display(), 0, 0, 16, 16).release();
        }
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        if (s_server->Display().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        m_display.emplace(s_server->Display());
        m_view =
            ml::X11WindowView::Create(s_server->Display(), 100, 80, kWindowWidth, kWindowHeight);
        ASSERT_TRUE(m_view && m_view->ok()) << (m_view ? m_view->error() : "no view");
        m_view->ProcessEvents();
        m_engine = zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal);
    }

    void TearDown() override {
        if (m_engine) {
            m_engine->SyncCall([&] { m_graph.reset(); });
        }
        m_engine.reset();
        m_view.reset();
        m_display.reset();
    }

    template <class F>
    auto On(F&& f) {
        return m_engine->SyncCall(std::forward<F>(f));
    }

    void Make(ml::MediaStreamType type) {
        DesktopVideoIOGraph::Platform platform;
        platform.ui = m_ui;
        On([&] {
            m_graph = std::make_unique<DesktopVideoIOGraph>(type, 0, nullptr, platform);
            // The encoder's place, and a watcher of the camera preview.
            ASSERT_EQ(ml::connect_out_to_in(m_graph->OutgoingSplitter(), OUT_PIN_NAME, IN_PIN_NAME,
                                            m_encoder),
                      Error::Success);
            ASSERT_EQ(m_graph->PreviewSplitter().add_pin_to_back("watch", false), Error::Success);
            ASSERT_EQ(
                ml::connect_out_to_in(m_graph->PreviewSplitter(), "watch", IN_PIN_NAME, m_preview),
                Error::Success);
            ASSERT_EQ(m_graph->PreviewSplitter().enable("watch"), Error::Success);
        });
    }

    std::shared_ptr<ZvDevice> Window() const {
        return std::make_shared<ZvWindowCaptureDevice>(ZvDevice::VIDEO_CAPTURE,
                                                       static_cast<std::int64_t>(m_view->window()));
    }

    static inline std::unique_ptr<zor::platform::test::XvfbServer> s_server;
    std::optional<zor::mediaengine::test::ScopedDisplay> m_display;
    std::unique_ptr<ml::X11WindowView> m_view;
    std::shared_ptr<ml::test::ManualUiExecutor> m_ui =
        std::make_shared<ml::test::ManualUiExecutor>();
    PictureSink m_encoder;
    PictureSink m_preview;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_engine;
    std::unique_ptr<DesktopVideoIOGraph> m_graph;
};

TEST_F(DesktopVideoIOGraphRealPeer, MonitorWindowAndAreaSwitchThePresentationGraph) {
    Make(ml::MEDIA_STREAM_SECONDARY_VIDEO);
    zor::net::test::LogCapture log("desktop.presentation");
    ASSERT_EQ(On([&] {
                  return m_graph->SetVideoCapDevice(
                      std::make_shared<ZvMonitorCaptureDevice>(ZvDevice::VIDEO_CAPTURE, 0));
              }),
              Error::Success);
    On([&] {
        m_graph->StartCapture();
        EXPECT_EQ(m_graph->StartTransmitting(), Error::Success);
    });
    EXPECT_EQ(m_graph->CaptureControlName(), "X11MonitorCaptureFilter");
    EXPECT_TRUE(m_encoder.WaitPictures(2, Size{640, 480}));

    const std::shared_ptr<ZvDevice> window = Window();
    ASSERT_EQ(On([&] { return m_graph->SetVideoCapDevice(window); }), Error::Success);
    EXPECT_EQ(m_graph->CaptureControlName(), "X11WindowCaptureFilter");
    EXPECT_TRUE(m_graph->IsCaptureStarted());
    EXPECT_TRUE(m_encoder.WaitPictures(2, Size{kWindowWidth, kWindowHeight}));

    // A window that is not there: refused, and the shared window goes on.
    EXPECT_EQ(On([&] {
                  return m_graph->SetVideoCapDevice(
                      std::make_shared<ZvWindowCaptureDevice>(ZvDevice::VIDEO_CAPTURE, 0x7ffffff));
              }),
              Error::InvalidCaptureSource);
    EXPECT_EQ(log.Count("desktop.presentation.io_graph: window handle is invalid"), 1u);
    EXPECT_EQ(m_graph->GetCaptureDevice(), window);
    EXPECT_EQ(m_graph->CaptureControlName(), "X11WindowCaptureFilter");
    EXPECT_TRUE(m_graph->IsCaptureStarted());
    EXPECT_TRUE(m_encoder.WaitPictures(2, Size{kWindowWidth, kWindowHeight}));

    // Lending applies to cameras only.
    On([&] { m_graph->ReleaseCaptureSource(); });
    EXPECT_EQ(log.Count("ReleaseCaptureSource() : the camera is not physical device"), 1u);

    auto area = std::make_shared<ZvAreaCaptureDevice>(ZvDevice::VIDEO_CAPTURE);
    area->SetAreaData({0, 0, 320, 240, 0});
    ASSERT_EQ(On([&] { return m_graph->SetVideoCapDevice(area); }), Error::Success);
    EXPECT_EQ(m_graph->CaptureControlName(), "X11AreaCaptureFilter");
    const std::uint64_t before = m_encoder.Frames();
    EXPECT_TRUE(m_encoder.WaitTotal(before + 2));

    // A presentation graph shows nothing locally.
    EXPECT_EQ(m_preview.Frames(), 0u);
    On([&] {
        m_graph->StopCapture();
        m_graph->StopTransmitting();
    });
}

TEST_F(DesktopVideoIOGraphRealPeer, AnAreaIsScaledOntoItsMonitorBetweenBars) {
    // An 800x600 area on a 1920x1080 monitor: scaled to 1440x1080, centred
    // between black bars of 240 pixels.
    zor::platform::test::XvfbServer wide("1920x1080x24");
    ASSERT_FALSE(wide.Display().empty());
    zor::mediaengine::test::ScopedDisplay display(wide.Display());
    zor::mediaengine::test::XlogoWindows windows(wide.Display());
    ASSERT_NE(windows.Open("AreaContent", "800x600+0+0"), 0u);
    Make(ml::MEDIA_STREAM_SECONDARY_VIDEO);
    auto area = std::make_shared<ZvAreaCaptureDevice>(ZvDevice::VIDEO_CAPTURE);
    area->SetAreaData({0, 0, 800, 600, 0});
    ASSERT_EQ(On([&] {
                  const Error e = m_graph->SetVideoCapDevice(area);
                  m_graph->StartCapture();
                  EXPECT_EQ(m_graph->StartTransmitting(), Error::Success);
                  return e;
              }),
              Error::Success);
    // The window may paint a little after the first pictures: a few more
    // are looked at until its white and black fill the scaled area.
    std::vector<std::uint8_t> row;
    std::uint8_t bar = 0;
    bool content = false;
    for (int n = 0; n < 20 && !content; ++n) {
        ASSERT_TRUE(m_encoder.WaitPictures(1, Size{1920, 1080})) << n;
        row = m_encoder.MiddleRow();
        ASSERT_EQ(row.size(), 1920u);
        bar = row[0];
        content = std::count(row.begin() + 240, row.begin() + 1680, bar) != 1440;
    }
    EXPECT_TRUE(content) << int(bar);
    for (std::size_t x = 0; x < 240; ++x) {
        ASSERT_EQ(row[x], bar) << x;
        ASSERT_EQ(row[1919 - x], bar) << 1919 - x;
    }
    // The window's white starts right after its one-pixel border, scaled.
    const auto white = std::find_if(row.begin() + 240, row.end(), [&](auto y) { return y != bar; });
    EXPECT_LT(white - row.begin(), 245);
    On([&] {
        m_graph->StopCapture();
        m_graph->StopTransmitting();
        m_graph.reset();
    });
}

TEST_F(DesktopVideoIOGraphRealPeer, AlternateCaptureSendsTheWindowWhileThePreviewShowsTheCamera) {
    Make(ml::MEDIA_STREAM_VIDEO);
    On([&] {
        ASSERT_EQ(m_graph->SetVideoCapDevice(
                      std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE)),
                  Error::Success);
        m_graph->SetCaptureResolution({320, 240, 30});
        m_graph->StartCapture();
        EXPECT_EQ(m_graph->StartTransmitting(), Error::Success);
    });
    EXPECT_TRUE(m_encoder.WaitPictures(3, Size{320, 240}));
    EXPECT_TRUE(m_preview.WaitPictures(3, Size{320, 240}));

    ASSERT_EQ(On([&] {
                  const Error e = m_graph->SetAltVideoCapDevice(Window());
                  m_graph->StartAltCapture();
                  return e;
              }),
              Error::Success);
    EXPECT_EQ(m_graph->AltCaptureControlName(), "X11WindowCaptureFilter");
    EXPECT_TRUE(m_graph->IsCaptureStarted());
    EXPECT_TRUE(m_graph->IsAltCaptureStarted());
    EXPECT_TRUE(m_encoder.WaitPictures(2, Size{kWindowWidth, kWindowHeight}));
    // The camera keeps feeding the preview, and only the preview.
    EXPECT_TRUE(m_preview.WaitPictures(3, Size{320, 240}));
    EXPECT_EQ(m_encoder.Size(), (Size{kWindowWidth, kWindowHeight}));

    EXPECT_EQ(On([&] { return m_graph->ResetAltVideoCapDevice(); }), Error::Success);
    EXPECT_FALSE(m_graph->GetAltCaptureDevice());
    EXPECT_FALSE(m_graph->IsAltCaptureStarted());
    EXPECT_TRUE(m_encoder.WaitPictures(3, Size{320, 240}));
    On([&] {
        m_graph->StopCapture();
        m_graph->StopTransmitting();
    });
}

// Keeps the errors the graph's sources report, from their threads.
class RecordingErrorListener : public ml::ErrorListener {
public:
    void OnMediaLibError(const Error& error) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(error);
        m_changed.notify_all();
    }
    bool WaitFor(Error error) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(m_errors.begin(), m_errors.end(), error) != m_errors.end();
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Error> m_errors;
};

TEST_F(DesktopVideoIOGraphRealPeer, ASharedWindowThatGoesAwayIsReportedToTheListener) {
    Make(ml::MEDIA_STREAM_SECONDARY_VIDEO);
    RecordingErrorListener listener;
    On([&] {
        m_graph->SetErrorListener(&listener);
        ASSERT_EQ(m_graph->SetVideoCapDevice(Window()), Error::Success);
        m_graph->StartCapture();
        EXPECT_EQ(m_graph->StartTransmitting(), Error::Success);
    });
    ASSERT_TRUE(m_encoder.WaitPictures(2, Size{kWindowWidth, kWindowHeight}));
    m_view.reset();  // the window is destroyed
    EXPECT_TRUE(listener.WaitFor(Error::ScreenWindowLost));
    On([&] {
        m_graph->StopCapture();
        m_graph->StopTransmitting();
    });
}

}  // namespace
