// The whole program on a private desktop: another interface language chosen
// on the general settings page and Restart pressed in the question end the
// program; the relaunch helper beside it starts a new Orvo process once the
// old one has gone, and the new one shows its join screen in that language.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QRect>
#include <QThread>

#include <optional>

#include "App/Bridge/AppSettings.h"
#include "DesktopSession.h"
#include "OrvoProgramFixture.h"

namespace {

using orvo::test::DesktopSession;

// Whether the process has ended (gone, or a zombie: reaped when ours).
bool ended(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z') {
        ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
        return true;
    }
    return false;
}

// Ends a program the test did not start itself, by its pid.
void endProgram(qint64 pid) {
    if (pid <= 0 || ended(pid)) {
        return;
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    QDeadlineTimer deadline(DesktopSession::kPatienceMs);
    while (!ended(pid) && !deadline.hasExpired()) {
        QThread::msleep(50);
    }
    if (!ended(pid)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

using OrvoRelaunchRealPeer = orvo::test::OrvoProgramFixture;

TEST_F(OrvoRelaunchRealPeer, ChoosingALanguageAndRestartStartsANewProcessInIt) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!openDesktop()) {
        return;
    }
    const QString accessibility = session_->startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    startOrvo();
    const qint64 first = session_->processOf(window_);
    ASSERT_GT(first, 0) << log();

    ASSERT_TRUE(appears(QStringLiteral("Settings"))) << log();
    session_->keepCapture(window_, QStringLiteral("orvo-join"));
    ASSERT_TRUE(press(QStringLiteral("Settings"))) << log();
    ASSERT_TRUE(appears(QStringLiteral("Language"))) << log();
    // The panel slides in: its place settles first.
    const QString combo = QStringLiteral("combo box");
    std::optional<QRect> place;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<QRect> now = extents(QStringLiteral("Language"), combo);
        const bool settled = now && place && *now == *place && !now->isEmpty();
        place = now;
        return settled;
    })) << log();
    session_->keepCapture(window_, QStringLiteral("orvo-settings-general"));
    ASSERT_TRUE(click(QStringLiteral("Language"), combo)) << log();
    // The list opens; English is the current language, Deutsch the other.
    ASSERT_TRUE(appears(QStringLiteral("Deutsch"))) << log();
    ASSERT_TRUE(click(QStringLiteral("Deutsch"))) << log();
    ASSERT_TRUE(appears(QStringLiteral("Restart"))) << log();
    ASSERT_TRUE(press(QStringLiteral("Restart"))) << log();

    ASSERT_TRUE(orvo_->waitForFinished(DesktopSession::kPatienceMs)) << log();
    EXPECT_EQ(orvo_->exitStatus(), QProcess::NormalExit) << log();
    const unsigned long again = session_->waitForWindow(QStringLiteral("Orvo"));
    ASSERT_NE(again, 0u) << log();
    const qint64 second = session_->processOf(again);
    EXPECT_GT(second, 0) << log();
    EXPECT_NE(second, first);
    EXPECT_TRUE(appears(QStringLiteral("Einstellungen"))) << log();
    const orvo::AppSettings settings(session_->xdgFolder("XDG_CONFIG_HOME") +
                                     QStringLiteral("/Zelvane/Orvo.conf"));
    EXPECT_EQ(settings.appLanguageID(), QStringLiteral("de"));
    endProgram(second);
}

}  // namespace
