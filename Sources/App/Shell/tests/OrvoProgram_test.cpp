#include <PixelRules.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "DesktopSession.h"
#include "IsolatedNetwork.h"

namespace {

using orvo::test::DesktopSession;

// The whole program on a private desktop with its own HOME and XDG folders:
// one window titled "Orvo", 305 wide and fixed (minimum and maximum size
// alike), painted, its menu bar's text legible on the bare desktop (no
// theme); its engine starts on the profile in the session's data
// folder; SIGTERM quits it normally and its window goes.
TEST(OrvoProgram, StartsInItsFixedWindowWithTheEngineOnTheSessionsProfile) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    auto orvo = session.start(ORVO_PROGRAM);
    const auto log = [&] { return session.log(ORVO_PROGRAM).toStdString(); };
    ASSERT_EQ(orvo->state(), QProcess::Running) << log();

    const unsigned long window = session.waitForWindow("Orvo");
    ASSERT_NE(window, 0u) << log() << "\nwindows:\n" << session.describeWindows().toStdString();
    EXPECT_EQ(session.countWindows("Orvo"), 1);
    const auto area = session.geometry(window);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->width, 305);
    const auto hints = session.sizeHints(window);
    ASSERT_TRUE(hints.has_value());
    EXPECT_EQ(hints->minWidth, 305);
    EXPECT_EQ(hints->maxWidth, 305);
    EXPECT_GT(hints->minHeight, 0);
    EXPECT_EQ(hints->maxHeight, hints->minHeight);
    EXPECT_EQ(area->height, hints->minHeight);
    EXPECT_TRUE(session.waitForContent(window));
    session.keepCapture(window, "orvo-started");
    // The menu bar's top rows, against its empty right end.
    const QImage pixels = session.capture(window);
    EXPECT_TRUE(zvcontrols::test::textContrasts(pixels, QRectF(0, 0, pixels.width(), 16),
                                                pixels.pixelColor(pixels.width() - 3, 8)));

    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM, "Media engine DID start")) << log();
    const QDir profile(session.xdgFolder("XDG_DATA_HOME") + "/Zelvane/Orvo");
    for (const char* file : {"settings.conf", "Profile.lck"}) {
        EXPECT_TRUE(QFileInfo::exists(profile.filePath(file))) << file;
    }

    ::kill(static_cast<pid_t>(orvo->processId()), SIGTERM);
    ASSERT_TRUE(orvo->waitForFinished(DesktopSession::kPatienceMs));
    EXPECT_EQ(orvo->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvo->exitCode(), 0) << log();
    EXPECT_TRUE(session.waitForNoWindow("Orvo"));
}

// A launcher that reads the program's output and then goes (a terminal
// closed, `gio open` run through a pipe): the program's later log lines meet
// a pipe nobody reads, which must not end it; its window maps, its engine
// starts, and SIGTERM ends it with 0.
TEST(OrvoProgram, OutputIntoAPipeNobodyReadsDoesNotEndIt) {
    VELMORA_NET_ISOLATED();
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    int output[2] = {-1, -1};
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    QProcess orvo;
    orvo.setProcessEnvironment(session.environment());
    orvo.setWorkingDirectory(session.home());
    orvo.setChildProcessModifier([write = output[1]] {
        ::dup2(write, STDOUT_FILENO);
        ::dup2(write, STDERR_FILENO);
    });
    orvo.start(ORVO_PROGRAM);
    ASSERT_TRUE(orvo.waitForStarted(DesktopSession::kPatienceMs));
    ::close(output[0]);
    ::close(output[1]);

    // The engine starts after the window's first paint.
    const QString lock = session.xdgFolder("XDG_DATA_HOME") + "/Zelvane/Orvo/Profile.lck";
    QDeadlineTimer deadline(DesktopSession::kPatienceMs);
    while (!QFileInfo::exists(lock) && orvo.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        orvo.waitForFinished(20);
    }
    ASSERT_EQ(orvo.state(), QProcess::Running)
        << "exit status " << orvo.exitStatus() << ", code " << orvo.exitCode();
    EXPECT_TRUE(QFileInfo::exists(lock));
    EXPECT_NE(session.waitForWindow("Orvo"), 0u) << session.describeWindows().toStdString();

    ::kill(static_cast<pid_t>(orvo.processId()), SIGTERM);
    ASSERT_TRUE(orvo.waitForFinished(DesktopSession::kPatienceMs));
    EXPECT_EQ(orvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvo.exitCode(), 0);
}

}  // namespace
