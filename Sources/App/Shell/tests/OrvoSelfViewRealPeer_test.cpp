// The self view of the whole program in a call against real peers: the
// program, its camera a video file played by the engine's file source, calls
// baresip from the join view; our camera's pictures show in the self view at
// the video area's bottom right while baresip's move on the primary surface.
#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <string>

#include "OrvoJoinViewCallFixture.h"
#include "TestFiles.h"

namespace {

// Our camera's colour, a lilac that baresip's test pattern has nowhere: a
// self view that does not show falls back on the far end's picture, lit too.
const QColor kCamera = QColor::fromRgb(200, 120, 200);

class OrvoSelfViewRealPeer : public orvo::test::OrvoJoinViewCallFixture {
protected:
    // A 16:9 picture of our camera's colour, which the engine's file source
    // plays in a loop.
    std::string makeCamera() {
        const std::string clip = files_.Path("camera.y4m");
        const zor::test::ToolResult made = zor::test::RunTool(
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0x" +
            kCamera.name().mid(1).toStdString() +
            ":size=320x180:rate=30:duration=2 -pix_fmt yuv420p " + zor::test::ShellQuote(clip));
        EXPECT_EQ(made.status, 0) << made.output;
        return clip;
    }
    // The self view, the bottom-right 160 x 120 of the video area `area`.
    static QRect selfViewOf(const QRect& area) {
        return QRect(area.right() + 1 - kSelfView.width(), area.bottom() + 1 - kSelfView.height(),
                     kSelfView.width(), kSelfView.height());
    }
    // Inside the namespace: the call from the join view with our camera as
    // the program's; the video area, once it shows, into `area`.
    void callWithOurCamera(QRect& area) {
        const std::string camera = makeCamera();
        ASSERT_FALSE(HasFailure());
        ASSERT_NO_FATAL_FAILURE(callFromTheJoinView(camera));
        if (IsSkipped()) {
            return;
        }
        area = videoArea();
        ASSERT_FALSE(area.isEmpty()) << logs();
    }
    // Whether our camera shows in `selfView` within the desktop's patience:
    // at least half of it lit (luma above 30) and in our camera's colour.
    ::testing::AssertionResult cameraShows(const QRect& selfView) const {
        double lit = 0;
        double ours = 0;
        if (waitFor([&] {
                const QImage screen = session_->captureScreen();
                lit = zvcontrols::test::litShare(screen, selfView);
                ours = zvcontrols::test::shareNear(screen, selfView, kCamera, 25);
                return lit >= 0.5 && ours >= 0.5;
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "of the self view " << lit * 100 << " % lit, "
                                             << ours * 100 << " % our camera's colour";
    }
};

// The self view, the video area's bottom-right 160 x 120 (the video area
// found by its accessible name and extents), is lit (at least half of it
// above luma 30) by our camera's pictures, which the simulated camera would
// leave black; baresip's pictures still move on the primary surface. The
// Self View button turns it off (the far end's picture shows there) and on.
TEST_F(OrvoSelfViewRealPeer, OurCameraShowsAtTheBottomRightAndSelfViewTurnsItOffAndOn) {
    VELMORA_NET_ISOLATED(.veth = true);
    QRect area;
    ASSERT_NO_FATAL_FAILURE(callWithOurCamera(area));
    if (IsSkipped()) {
        return;
    }
    const QRect selfView = selfViewOf(area);
    EXPECT_TRUE(cameraShows(selfView)) << logs();
    session_->keepCapture(window_, "orvo-call-self-view");
    EXPECT_TRUE(videoMoves(area)) << logs();

    const QString button = QStringLiteral("Self View");
    ASSERT_TRUE(click(button)) << logs();
    double ours = 1;
    EXPECT_TRUE(waitFor([&] {
        ours = zvcontrols::test::shareNear(session_->captureScreen(), selfView, kCamera, 25);
        return ours < 0.01;
    })) << "turned off, still "
        << ours * 100 << " % our camera's colour";
    session_->keepCapture(window_, "orvo-call-self-view-off");
    ASSERT_TRUE(click(button)) << logs();
    EXPECT_TRUE(cameraShows(selfView)) << "turned on again\n" << logs();
}

// baresip ends the call; called again from the join view, it shows our
// camera in the self view again (the engine takes one preview at a time:
// the first call's self view is given back).
TEST_F(OrvoSelfViewRealPeer, ASecondCallShowsOurCameraAgain) {
    VELMORA_NET_ISOLATED(.veth = true);
    QRect area;
    ASSERT_NO_FATAL_FAILURE(callWithOurCamera(area));
    if (IsSkipped()) {
        return;
    }
    ASSERT_TRUE(cameraShows(selfViewOf(area))) << logs();

    ASSERT_TRUE(far_->bob().Hangup().ok) << logs();
    const QString join = QStringLiteral("Join");
    ASSERT_TRUE(appears(join)) << logs();
    ASSERT_TRUE(click(join)) << logs();
    ASSERT_TRUE(far_->event("CALL_INCOMING", orvo::test::kPeerWait)) << logs();
    ASSERT_TRUE(far_->bob().Accept().ok) << logs();
    ASSERT_TRUE(far_->event("CALL_ESTABLISHED", orvo::test::kPeerWait)) << logs();
    ASSERT_NO_FATAL_FAILURE(widenTheWindow());
    area = videoArea();
    ASSERT_FALSE(area.isEmpty()) << logs();
    EXPECT_TRUE(cameraShows(selfViewOf(area))) << logs();
    session_->keepCapture(window_, "orvo-second-call-self-view");
    EXPECT_TRUE(videoMoves(area)) << logs();
}

}  // namespace
