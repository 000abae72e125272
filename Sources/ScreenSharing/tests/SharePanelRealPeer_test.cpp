// The share panel's levels on a real X server (Xvfb and openbox): shown at
// 999, floating (unfollowWindow, followWindow: 0) it carries
// _NET_WM_STATE_ABOVE as `xprop` reads it, following a window it does not.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <iostream>
#include <memory>

#include <PixelRules.h>
#include "DesktopSession.h"
#include "EnglishCatalog.h"
#include "ScreenSharing/SharePanelWindowController.h"
#include "TestFiles.h"

namespace orvo {
namespace {

using test::DesktopSession;

// The parent's go-ahead for step `n`: a file in the folder it names.
constexpr const char* kStepsVariable = "ORVO_SHARE_PANEL_STEPS";
QString stepFile(const QString& folder, int n) {
    return QDir(folder).filePath(QStringLiteral("share-panel-step-%1").arg(n));
}

// Run by the test below on its desktop (the xcb platform): shows the panel
// as the call coordinator does, then takes each step once the parent has
// read the one before, logging it.
TEST(SharePanelRealPeer, DISABLED_OnTheDesktop) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const test::EnglishCatalog english;
    const char* steps = std::getenv(kStepsVariable);
    ASSERT_NE(steps, nullptr);
    const QString home = QString::fromLocal8Bit(steps);
    SharePanelWindowController controller;
    QWidget* window = controller.window();
    const auto shown = [&] {
        controller.setLevel(ISharePanelWindowController::kShownLevel);
        window->show();
        window->raise();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    };
    shown();
    std::cout << "shown " << window->winId() << std::endl;
    const auto step = [&](int n) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(stepFile(home, n)); },
                                    DesktopSession::kPatienceMs));
    };
    step(1);
    controller.unfollowWindow();
    std::cout << "unfollowed" << std::endl;
    step(2);
    controller.followWindow(42);
    std::cout << "followed 42" << std::endl;
    step(3);
    controller.followWindow(0);
    std::cout << "followed 0" << std::endl;
    step(4);
    controller.followWindow(7);
    std::cout << "followed 7" << std::endl;
    step(5);
    window->hide();
    window->close();
    shown();
    std::cout << "shown again " << window->winId() << std::endl;
    step(6);
    // Ordered out only: the same X window, withdrawn and mapped again.
    window->hide();
    shown();
    std::cout << "shown after a hide" << std::endl;
    QTest::qWait(DesktopSession::kPatienceMs);
}

TEST(SharePanelRealPeer, FloatingPanelIsKeptAboveAndAFollowingOneIsNot) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    const QString self = QCoreApplication::applicationFilePath();
    QProcessEnvironment folder;
    folder.insert(QString::fromLatin1(kStepsVariable), session.home());
    auto child = session.start(self,
                               {QStringLiteral("--gtest_also_run_disabled_tests"),
                                QStringLiteral("--gtest_filter=SharePanelRealPeer.DISABLED_*")},
                               folder);
    struct Ending {
        QProcess& process;
        ~Ending() {
            process.kill();
            process.waitForFinished(DesktopSession::kPatienceMs);
        }
    } ending{*child};
    const auto log = [&] {
        return session.log(self).toStdString() + session.describeWindows().toStdString();
    };
    ASSERT_TRUE(session.waitForLog(self, QStringLiteral("shown "))) << log();
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("^shown (\\d+)$"), QRegularExpression::MultilineOption)
            .match(session.log(self));
    ASSERT_TRUE(id.hasMatch()) << log();
    unsigned long window = id.captured(1).toULong();

    // What xprop reads of the window's _NET_WM_STATE.
    const auto state = [&] {
        const auto r =
            zor::test::RunTool("env DISPLAY=" + session.display().toStdString() + " xprop -id " +
                                   std::to_string(window) + " _NET_WM_STATE",
                               30);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    };
    // The window manager takes the request on its own turn.
    const auto above = [&](bool wanted) {
        std::string last;
        const bool reached = QTest::qWaitFor(
            [&] {
                last = state();
                return (last.find("_NET_WM_STATE_ABOVE") != std::string::npos) == wanted;
            },
            DesktopSession::kPatienceMs);
        return ::testing::AssertionResult(reached) << "xprop: " << last << "\n" << log();
    };
    EXPECT_TRUE(above(true)) << "shown at 999";
    // Shown without taking the focus from what the user works in.
    const auto active = zor::test::RunTool(
        "env DISPLAY=" + session.display().toStdString() + " xdotool getactivewindow", 30);
    EXPECT_EQ(active.output.find(std::to_string(window)), std::string::npos) << active.output;

    // The panel as the screen shows it: mostly its dark body.
    const QImage pixels = session.capture(window);
    ASSERT_FALSE(pixels.isNull()) << log();
    session.keepCapture(window, QStringLiteral("share-panel"));
    EXPECT_GT(
        zvcontrols::test::shareNear(pixels, QRectF(pixels.rect()), QColor(0x1C, 0x22, 0x2D), 8),
        0.6);

    const struct {
        const char* line;
        bool above;
    } steps[] = {
        {"unfollowed", true},  {"followed 42", false}, {"followed 0", true},
        {"followed 7", false}, {"shown again", true},  {"shown after a hide", true},
    };
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        const qsizetype from = session.log(self).size();
        QFile go(stepFile(session.home(), ++n));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        ASSERT_TRUE(session.waitForLog(self, QString::fromLatin1(s.line),
                                       DesktopSession::kPatienceMs, from))
            << log();
        if (s.line == std::string("shown again")) {
            // Closed, the panel shows in a new X window.
            const QRegularExpressionMatch again =
                QRegularExpression(QStringLiteral("^shown again (\\d+)$"),
                                   QRegularExpression::MultilineOption)
                    .match(session.log(self));
            ASSERT_TRUE(again.hasMatch()) << log();
            window = again.captured(1).toULong();
        }
        EXPECT_TRUE(above(s.above));
    }
}

}  // namespace
}  // namespace orvo
