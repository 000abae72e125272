// The whole program on a private desktop: a launch URL that names no
// meeting (an empty target) or that cannot be read (a port past 65535, a
// line break), given at the first start or handed over to a running Orvo,
// shows the join screen's error for an empty meeting address and asks
// nothing; a good URL handed over after them still asks.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QThread>

#include "DesktopSession.h"
#include "OrvoProgramFixture.h"

namespace {

using orvo::test::DesktopSession;

using OrvoLaunchURLRealPeer = orvo::test::OrvoProgramFixture;

const QString kEmptyAddress = QStringLiteral("Please enter a meeting address");
const QString kRefusedLine = QStringLiteral("Launch request names no meeting address");

// Mended fault: such URLs asked "A link asks to join  as …" with an empty
// target, or were dropped with a log line only.
TEST_F(OrvoLaunchURLRealPeer, AURLNamingNoMeetingShowsTheEmptyAddressErrorAndAsksNothing) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!openDesktop()) {
        return;
    }
    DesktopSession& session = *session_;
    // The main window's shown texts and whether a question shows anywhere.
    const auto shownTexts = [&] { return text(read({QStringLiteral("Orvo:frame:shown texts")})); };
    const auto showsError = [&] {
        return shownTexts().find(kEmptyAddress.toStdString()) != std::string::npos;
    };
    const auto asks = [&] { return shows(launchJoin()); };

    // First start with the scheme alone.
    ASSERT_NO_FATAL_FAILURE(startOrvoAsked({QStringLiteral("sip:")}));
    ASSERT_TRUE(waitFor([&] { return showsError(); }, DesktopSession::kPatienceMs))
        << shownTexts() << log();
    EXPECT_TRUE(session.log(ORVO_PROGRAM).contains(kRefusedLine)) << log();
    EXPECT_FALSE(asks()) << log();
    session.keepCapture(window_, QStringLiteral("orvo-launch-url-empty-first-start"));
    endsOnSigterm(*orvo_);
    ASSERT_TRUE(session.waitForNoWindow(QStringLiteral("Orvo")));

    // A running Orvo without an error takes the URLs over (the screen
    // reader's bus still runs).
    ASSERT_NO_FATAL_FAILURE(startOrvoAsked({}));
    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM, "New call allowed state is")) << log();
    ASSERT_FALSE(showsError()) << shownTexts();
    const QStringList refused = {
        QStringLiteral("sip:room@127.0.0.1:99999999999999999999"),
        QStringLiteral("sip:@"),
        QStringLiteral("halvern-121:"),
        QStringLiteral("sip:room@127.0.0.1\n"),
    };
    for (const QString& url : refused) {
        SCOPED_TRACE(url.toStdString());
        const qsizetype before = session.log(ORVO_PROGRAM).size();
        // Requests less than a second apart are ignored.
        QThread::msleep(1200);
        auto second = session.start(ORVO_PROGRAM, {url});
        ASSERT_TRUE(second->waitForFinished(DesktopSession::kPatienceMs)) << log();
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0) << log();
        EXPECT_TRUE(
            session.waitForLog(ORVO_PROGRAM, kRefusedLine, DesktopSession::kPatienceMs, before))
            << log();
        EXPECT_TRUE(showsError()) << shownTexts();
        EXPECT_FALSE(asks()) << log();
        if (&url == &refused.front()) {
            session.keepCapture(window_, QStringLiteral("orvo-launch-url-refused-hand-over"));
        }
    }
    EXPECT_EQ(session.countWindows("Orvo"), 1) << log();

    // A good URL still asks.
    QThread::msleep(1200);
    auto good = session.start(ORVO_PROGRAM, {QStringLiteral("sip:room@127.0.0.1")});
    ASSERT_TRUE(good->waitForFinished(DesktopSession::kPatienceMs)) << log();
    EXPECT_TRUE(appears(launchJoin())) << log();
    endsOnSigterm(*orvo_);
}

}  // namespace
