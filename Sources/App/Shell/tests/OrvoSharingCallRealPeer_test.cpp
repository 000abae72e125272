// The sharing call's set-up: before anything is shared the far end's
// slides receiver takes nothing, while what the far address does receive
// on its slides port it writes as frames.
#include <gtest/gtest.h>

#include <QProcess>

#include "Compositor.h"
#include "FfmpegRtpSender.h"
#include "FrameCheck.h"
#include "IsolatedNetwork.h"
#include "OrvoSharingCallFixture.h"

namespace {

using orvo::test::OrvoSharingCallFixture;

class OrvoSharingCallRealPeer : public OrvoSharingCallFixture {};

TEST_F(OrvoSharingCallRealPeer, SlidesReceiverGetsNothingBeforeAShare) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(prepareSharing());
    if (IsSkipped()) {
        return;
    }
    EXPECT_TRUE(orvo::test::compositorRunning(*session_));
    ASSERT_NO_FATAL_FAILURE(send({audio()}));
    // The call is up, its audio flowing: no slides come to the far end.
    EXPECT_FALSE(receiver_->waitForFrame([](const QImage&) { return true; }, 6000))
        << sharingLogs();
    EXPECT_TRUE(receiver_->running()) << sharingLogs();
    EXPECT_TRUE(receiver_->frames().isEmpty());

    // What reaches the far slides port from our address is taken: the
    // receiver listens where the program sends slides.
    const auto sender = orvo::test::sendRtp(
        *session_,
        {orvo::test::RtpStream{orvo::test::mosaicSource({{0, 0, 320, 240, "0xFF0000"},
                                                         {320, 0, 320, 240, "0x00FF00"},
                                                         {0, 240, 320, 240, "0x0000FF"},
                                                         {320, 240, 320, 240, "0xFFFF00"}}),
                               true, kSlidesType, 7014,
                               QStringLiteral("%1:%2")
                                   .arg(QLatin1String(zor::net::test::IsolatedVeth::kPeerAddress))
                                   .arg(kFarSlides)}},
        QLatin1String(zor::net::test::IsolatedVeth::kAddress), 20);
    ASSERT_EQ(sender->state(), QProcess::Running) << sharingLogs();
    QRect area;
    const auto shown = waitForSharedWindow(orvo::test::DesktopSession::kPatienceMs, 0, &area);
    ASSERT_TRUE(shown) << sharingLogs();
    EXPECT_EQ(area, QRect(0, 0, 640, 480));
    EXPECT_TRUE(orvo::test::noPixelOf(receiver_->frame(*shown), kOutlineColour, 40));

    ASSERT_NO_FATAL_FAILURE(leave());
}

// The user shares the quadrant window from the call window's picker and
// answers the warning: the far end's slides show the window's four colours,
// without the outline around it.
TEST_F(OrvoSharingCallRealPeer, ThePickedWindowIsTheFarEndsSlides) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(prepareSharing());
    if (IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(send({audio()}));
    ASSERT_TRUE(appears(QStringLiteral("Share Screen"))) << sharingLogs();
    ASSERT_TRUE(press(QStringLiteral("Share Screen"))) << sharingLogs();
    ASSERT_TRUE(appears(QStringLiteral("Applications"))) << sharingLogs();
    ASSERT_TRUE(click(QStringLiteral("Applications"))) << sharingLogs();
    const QString item = QStringLiteral("orvo_quadrant_window - ") + QLatin1String(kQuadrantsTitle);
    ASSERT_TRUE(appears(item)) << sharingLogs();
    ASSERT_TRUE(click(item)) << sharingLogs();
    ASSERT_TRUE(waitFor([&] { return enabled(QStringLiteral("Share application")); }))
        << sharingLogs();
    ASSERT_TRUE(press(QStringLiteral("Share application"))) << sharingLogs();
    ASSERT_TRUE(appears(QStringLiteral("OK"))) << sharingLogs();
    ASSERT_TRUE(press(QStringLiteral("OK"))) << sharingLogs();

    QRect area;
    const auto shown = waitForSharedWindow(orvo::test::DesktopSession::kPatienceMs, 0, &area);
    ASSERT_TRUE(shown) << sharingLogs();
    const QImage frame = receiver_->frame(*shown);
    EXPECT_TRUE(orvo::test::showsQuadrants(frame, area, orvo::test::kQuadrantColours)) << sharingLogs();
    EXPECT_TRUE(orvo::test::noPixelOf(frame, kOutlineColour, 40));

    ASSERT_NO_FATAL_FAILURE(leave());
}

}  // namespace
