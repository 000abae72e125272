// The camera preview over a real engine: shown, its picture's surface is the
// engine's one preview (the simulated camera), gone when hidden or released;
// where the platform makes GL contexts (Xvfb with QT_QPA_PLATFORM=xcb) the
// picture shows the camera's pictures (ffmpeg's test pattern played by the
// engine's file source: the simulated camera's pictures are black).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <vector>

#include <PixelRules.h>
#include <ZVME/ZVMEEndpoint.h>
#include <ZVME/ZVMEMediaControls.h>
#include <ZVME/ZVMEWindowHandles.h>
#include "App/Bridge/ZVMediaControls.h"
#include "BridgeTestEngine.h"
#include "Call/VideoPreviewCoordinator.h"
#include "TestFiles.h"

namespace orvo {
namespace {

using Views = std::vector<std::shared_ptr<zor::medialib::VideoView>>;

// The preview as the shell makes it, over a real engine whose camera is the
// simulated one unless a test picks another source.
class VideoPreviewCamera : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(engine.error(), nullptr);
        facade = engine.root()->endpoint()->mediaControls();
        controls = std::make_unique<ZVMediaControls>(facade);
        ASSERT_FALSE(controls->simulateDevices(true, false, false));
        previews = facade->previewWindowHandles();
        ASSERT_NE(previews, nullptr);
        VideoPreviewCoordinator::Environment environment;
        environment.preview = makeEnginePreviewPort([this] { return controls.get(); });
        environment.mediaControls.service = makeMediaControlsService(controls.get());
        environment.mediaControls.clock = &clock;
        environment.mediaControls.executor = engine.executor().get();
        coordinator = std::make_unique<VideoPreviewCoordinator>(environment);
        view.reset(coordinator->createRootViewController());
        view->resize(480, 420);
    }
    void TearDown() override {
        view.reset();
        coordinator.reset();
        controls.reset();
        previews.reset();
        facade.reset();
    }

    test::BridgeTestEngine engine{"VideoPreviewCamera"};
    std::shared_ptr<ZVMEMediaControls> facade;
    std::unique_ptr<ZVMediaControls> controls;
    std::shared_ptr<ZVMEWindowHandles> previews;
    ManualAppClock clock;
    std::unique_ptr<VideoPreviewCoordinator> coordinator;
    std::unique_ptr<VideoPreviewViewController> view;
};

TEST_F(VideoPreviewCamera, ShownItsPictureIsTheEnginesOnePreviewUntilHidden) {
    coordinator->didShowViewController();
    ASSERT_TRUE(test::waitUntil([&] { return previews->count() > 0; }));
    EXPECT_EQ(previews->allObjects(), Views{view->videoView()->videoView()});
    coordinator->didHideViewController();
    EXPECT_EQ(previews->count(), 0u);
    // Shown again, the same picture comes back.
    coordinator->didShowViewController();
    ASSERT_TRUE(test::waitUntil([&] { return previews->count() > 0; }));
    EXPECT_EQ(previews->allObjects(), Views{view->videoView()->videoView()});
    view.reset();
    EXPECT_EQ(previews->count(), 0u);
}

TEST_F(VideoPreviewCamera, ShowsTheCameraWhereThePlatformHasGL) {
    if (!HVNDisplayedView::platformHasOpenGL()) {
        GTEST_SKIP() << "the " << QApplication::platformName().toStdString()
                     << " platform makes no OpenGL context";
    }
    const zor::test::TempDir dir;
    const std::string clip = dir.Path("testsrc.y4m");
    const zor::test::ToolResult made = zor::test::RunTool(
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=30:duration=2 "
        "-pix_fmt yuv420p " +
        zor::test::ShellQuote(clip));
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_EQ(facade->setVideoSourceFile(clip), nullptr);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    HVNDisplayedView* picture = view->videoView();
    // The picture in the clip's 4:3, so that no letterbox counts as black.
    view->resize(480, 720);
    ASSERT_TRUE(test::waitUntil([&] { return picture->height() > 180; }, 5000));
    view->resize(picture->height() * 4 / 3, view->height());
    ASSERT_TRUE(
        test::waitUntil([&] { return picture->width() * 3 == picture->height() * 4; }, 5000))
        << picture->width() << " x " << picture->height();
    ASSERT_NE(picture->canvas(), nullptr);
    // Nothing drawn into it yet: black.
    EXPECT_EQ(zvcontrols::test::litShare(picture->canvas()->grabFramebuffer()), 0);

    coordinator->didShowViewController();
    double share = 0;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            share = zvcontrols::test::litShare(picture->canvas()->grabFramebuffer());
            return share >= 0.5;
        },
        20000))
        << "only " << share * 100 << " % of the preview is brighter than luma 30";
    EXPECT_EQ(previews->allObjects(), Views{picture->videoView()});
    // The camera stops before its file goes.
    coordinator->didHideViewController();
}

}  // namespace
}  // namespace orvo
