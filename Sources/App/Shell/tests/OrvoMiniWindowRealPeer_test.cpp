// The whole program's mini call window on a private desktop: baresip, the
// far end in the test's own network namespace, sends a moving test pattern;
// taking the main window from the screen during the call leaves the call in a small panel
// kept above the other windows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "DesktopSession.h"
#include "OrvoProgramFixture.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::xdotool;

using OrvoMiniWindowRealPeer = orvo::test::OrvoCallFixture;

// The panel's size on the screen (scale 1).
constexpr int kMiniWidth = 320;
constexpr int kMiniHeight = 240;
// Its title bar and its buttons' row, around the video.
constexpr int kMiniTitleHeight = 28;
constexpr int kMiniButtonsHeight = 48;

// During the call the main window is titled with the far end's address and
// the call's duration; taking it from the screen (iconified: its close
// button asks to leave the call) shows the mini window, kept above
// (_NET_WM_STATE_ABOVE) and showing the far end's moving video; a double
// click on the panel brings the main window back and takes the panel away.
TEST_F(OrvoMiniWindowRealPeer, HidingTheMainWindowKeepsTheCallAboveInTheMiniWindow) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!callWithVideo()) {
        return;
    }
    DesktopSession& session = *session_;
    // "sip:bob@host…" shown without its scheme; the duration counts on.
    const QString address = QString::fromStdString(far_->uri()).mid(4);
    const auto seconds = [&](const QString& title) {
        return orvo::test::callTitleSeconds(title, address);
    };
    const std::optional<QString> first =
        session.waitForTitle(main_, [&](const QString& title) { return seconds(title) >= 0; });
    ASSERT_TRUE(first) << xprop(main_, "_NET_WM_NAME").toStdString() << log();
    EXPECT_TRUE(xprop(main_, "_NET_WM_NAME").contains(*first)) << first->toStdString();
    const std::optional<QString> later = session.waitForTitle(
        main_, [&](const QString& title) { return seconds(title) > seconds(*first); });
    EXPECT_TRUE(later) << first->toStdString() << log();

    // The main window goes from the screen: iconified, as its title bar's
    // minimize button does (its close button asks to leave the call).
    ASSERT_TRUE(xdotool(session, {"windowminimize", "--sync", QString::number(main_)})) << log();
    unsigned long mini = 0;
    ASSERT_TRUE(waitFor([&] {
        const QList<unsigned long> windows = programWindows();
        if (windows.contains(main_)) {
            return false;
        }
        for (const unsigned long id : windows) {
            const auto area = session.geometry(id);
            if (area && area->width == kMiniWidth && area->height == kMiniHeight) {
                mini = id;
                return true;
            }
        }
        return false;
    })) << session.describeWindows().toStdString()
        << log();
    // Kept above, as the window manager records it once it manages the panel.
    const auto above = [&] {
        return xprop(mini, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
    };
    EXPECT_TRUE(waitFor(above)) << xprop(mini, "_NET_WM_STATE").toStdString() << log();

    // The video between the title and the buttons: lit and moving.
    const QRect video(0, kMiniTitleHeight, kMiniWidth,
                      kMiniHeight - kMiniTitleHeight - kMiniButtonsHeight);
    DesktopSession::Motion motion;
    EXPECT_TRUE(session.waitForMotion(
        mini, video,
        [](const DesktopSession::Motion& m) { return m.lit >= 0.5 && m.changed >= 0.05; },
        DesktopSession::kPatienceMs, &motion))
        << "lit " << motion.lit << ", changed " << motion.changed << log();
    session.keepCapture(mini, "orvo-mini-window");
    EXPECT_TRUE(above()) << xprop(mini, "_NET_WM_STATE").toStdString();

    // A double click on the video (its clicks reach the panel).
    const auto area = session.geometry(mini);
    ASSERT_TRUE(area);
    ASSERT_TRUE(
        clickAt(QRect(area->x + video.x(), area->y + video.y(), video.width(), video.height()), 2))
        << log();
    EXPECT_TRUE(waitFor([&] {
        const QList<unsigned long> windows = programWindows();
        return windows.contains(main_) && !windows.contains(mini);
    })) << session.describeWindows().toStdString()
        << log();
    EXPECT_TRUE(session.waitForTitle(main_, [&](const QString& title) {
        return seconds(title) >= 0;
    })) << log();
    // The far end's video is back in the main window, moving in its middle
    // (a call window wider than the picture's aspect leaves bars at the sides).
    const auto back = session.geometry(main_);
    ASSERT_TRUE(back);
    EXPECT_TRUE(session.waitForMotion(
        main_, QRect(back->width / 4, back->height / 4, back->width / 2, back->height / 2),
        [](const DesktopSession::Motion& m) { return m.lit >= 0.5 && m.changed >= 0.05; },
        DesktopSession::kPatienceMs, &motion))
        << "lit " << motion.lit << ", changed " << motion.changed << log();
    session.keepCapture(main_, "orvo-main-after-mini");

    ASSERT_TRUE(far_->bob().Hangup().ok) << log();
    endsOnSigterm(*orvo_);
}

}  // namespace
