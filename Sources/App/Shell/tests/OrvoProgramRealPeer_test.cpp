// The whole program on a private desktop with a real peer (baresip) in a
// network namespace of its own: launch URLs dial it, a second instance hands
// its URL over, and a call from it shows the incoming view and holds a quit
// until the user confirms it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>

#include "BaresipCallPeer.h"
#include "DesktopSession.h"

namespace {

using orvo::test::BaresipCallPeer;
using orvo::test::DesktopSession;
using std::chrono::milliseconds;

constexpr milliseconds kPeerWait{DesktopSession::kPatienceMs};
constexpr int kPeerSeconds = 180;

// Runs xdotool on the session's display; whether it succeeded.
bool xdotool(const DesktopSession& session, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(session.environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(DesktopSession::kPatienceMs) &&
           tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Whether the window turns `width` wide within the session's patience.
bool waitForWidth(const DesktopSession& session, unsigned long window, int width) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < DesktopSession::kPatienceMs) {
        if (const auto area = session.geometry(window); area && area->width == width) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// `Orvo "sip:…"` alone dials baresip once its engine is up; a second
// `Orvo "sip:…;password=…"` of the same user hands its URL to the first and
// ends at once with 0; the first logs the request with the PIN masked and,
// with its call up, keeps that call (the request goes to the sign-in screen,
// which a call replaces).
TEST(OrvoProgramRealPeer, ALaunchURLDialsAndASecondInstanceHandsItsURLOver) {
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    BaresipCallPeer far(kPeerSeconds);
    ASSERT_TRUE(far.ready());
    zor::sip::test::BaresipPeer& bob = far.bob();
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    const auto log = [&] {
        return session.log(ORVO_PROGRAM).toStdString() + session.describeWindows().toStdString() +
               bob.Log();
    };

    const QString url = QString::fromStdString(bob.Uri());
    auto orvo = session.start(ORVO_PROGRAM, {url});
    ASSERT_EQ(orvo->state(), QProcess::Running) << log();
    const unsigned long window = session.waitForWindow("Orvo");
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(far.event("CALL_INCOMING", kPeerWait)) << log();
    EXPECT_TRUE(session.log(ORVO_PROGRAM).contains("Media engine DID start"));

    const qsizetype before = session.log(ORVO_PROGRAM).size();
    QElapsedTimer handOver;
    handOver.start();
    auto second = session.start(ORVO_PROGRAM, {url + QStringLiteral(";password=4321")});
    ASSERT_TRUE(second->waitForFinished(DesktopSession::kPatienceMs)) << log();
    const qint64 handOverMs = handOver.elapsed();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << log();
    EXPECT_LT(handOverMs, 2000);
    RecordProperty("hand_over_ms", static_cast<int>(handOverMs));
    std::cout << "second instance ended after " << handOverMs << " ms\n";
    EXPECT_TRUE(session.waitForLog(ORVO_PROGRAM, "pin: '***'", DesktopSession::kPatienceMs, before))
        << log();

    // The first call goes on: baresip answers it, and no second one came.
    ASSERT_TRUE(bob.Accept().ok) << log();
    ASSERT_TRUE(far.event("CALL_ESTABLISHED", kPeerWait)) << log();
    EXPECT_EQ(far.count("CALL_INCOMING"), 1) << log();
    EXPECT_FALSE(session.log(ORVO_PROGRAM).contains("4321")) << log();
    EXPECT_EQ(session.countWindows("Orvo"), 1) << log();
    session.keepCapture(window, "orvo-launch-url-call");

    // baresip ends the call (a quit during one asks first).
    ASSERT_TRUE(bob.Hangup().ok) << log();
    ASSERT_TRUE(far.event("CALL_CLOSED", kPeerWait)) << log();
    ::kill(static_cast<pid_t>(orvo->processId()), SIGTERM);
    ASSERT_TRUE(orvo->waitForFinished(DesktopSession::kPatienceMs)) << log();
    EXPECT_EQ(orvo->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvo->exitCode(), 0) << log();
}

// baresip calls the program: its window turns to the incoming view; once
// answered, a quit asks first: Cancel keeps the program and the call, Quit
// ends the call at baresip (BYE) and the program with 0.
TEST(OrvoProgramRealPeer, AnIncomingCallWidensTheWindowAndAQuitAsksFirst) {
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    BaresipCallPeer far(kPeerSeconds);
    ASSERT_TRUE(far.ready());
    zor::sip::test::BaresipPeer& bob = far.bob();
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    const auto log = [&] {
        return session.log(ORVO_PROGRAM).toStdString() + session.describeWindows().toStdString() +
               bob.Log();
    };
    auto orvo = session.start(ORVO_PROGRAM);
    const unsigned long window = session.waitForWindow("Orvo");
    ASSERT_NE(window, 0u) << log();
    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM, "New call allowed state is")) << log();

    // The engine listens on port 5060 of the namespace's own interface.
    ASSERT_TRUE(bob.Dial(BaresipCallPeer::engineUri()).ok) << log();
    ASSERT_TRUE(far.event("CALL_RINGING", kPeerWait)) << log();
    ASSERT_TRUE(waitForWidth(session, window, 872)) << log();
    EXPECT_TRUE(session.waitForContent(window));
    session.keepCapture(window, "orvo-incoming");
    // "Accept Audio Only": the middle of the bottom row.
    const auto area = session.geometry(window);
    ASSERT_TRUE(area.has_value());
    ASSERT_TRUE(xdotool(session, {"mousemove", "--window", QString::number(window),
                                  QString::number(area->width / 2),
                                  QString::number(area->height - 21), "click", "1"}));
    ASSERT_TRUE(far.event("CALL_ESTABLISHED", kPeerWait)) << log();

    const QString leave = QStringLiteral("Leave the call?");
    const QString id = QString::number(window);
    const auto quit = [&] {
        return xdotool(session,
                       {"windowactivate", "--sync", id, "key", "--clearmodifiers", "ctrl+q"});
    };
    ASSERT_TRUE(quit()) << log();
    unsigned long dialog = session.waitForWindow(leave);
    ASSERT_NE(dialog, 0u) << log();
    EXPECT_TRUE(session.waitForContent(dialog));
    session.keepCapture(dialog, "orvo-leave-the-call");
    // Cancel is the default button.
    ASSERT_TRUE(
        xdotool(session, {"windowactivate", "--sync", QString::number(dialog), "key", "Return"}));
    ASSERT_TRUE(session.waitForNoWindow(leave)) << log();
    EXPECT_EQ(orvo->state(), QProcess::Running);
    EXPECT_EQ(far.count("CALL_CLOSED"), 0) << log();

    ASSERT_TRUE(quit()) << log();
    dialog = session.waitForWindow(leave);
    ASSERT_NE(dialog, 0u) << log();
    // Focus moves from Cancel to Quit.
    ASSERT_TRUE(xdotool(
        session, {"windowactivate", "--sync", QString::number(dialog), "key", "Tab", "space"}));
    EXPECT_TRUE(far.event("CALL_CLOSED", kPeerWait)) << log();
    const auto messages = bob.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& message) {
        return message.StartsWith("BYE ");
    })) << log();
    ASSERT_TRUE(orvo->waitForFinished(DesktopSession::kPatienceMs)) << log();
    EXPECT_EQ(orvo->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvo->exitCode(), 0) << log();
    EXPECT_TRUE(session.waitForNoWindow("Orvo"));
}

}  // namespace
