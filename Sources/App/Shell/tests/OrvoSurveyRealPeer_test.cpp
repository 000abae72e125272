// The whole program's call-quality survey on a private desktop: with the
// survey due, leaving a call with baresip (the far end in the test's own
// network namespace) asks for a rating, and Send posts the report to the
// feedback server, a python3 HTTPS server whose certificate only the
// profile's extra CA file makes trusted.
#include <gtest/gtest.h>

#include <QString>

#include <string>

#include "DesktopSession.h"
#include "OrvoProgramFixture.h"
#include "ReportTestSupport.h"
#include "TestHttpServer.h"

namespace {

using orvo::test::DesktopSession;
using zor::webapi::test::ScriptedHttpServer;
using zor::webapi::test::TestPki;

using OrvoSurveyRealPeer = orvo::test::OrvoCallFixture;

// With one call left before the survey, Leave shows it instead of the join
// view; four stars, a comment and Send post "Call Quality Feedback ****",
// CR LF, "<address>, <comment>" to the feedback server; the thank-you page
// follows, and its Done returns to the join view.
TEST_F(OrvoSurveyRealPeer, LeavingADueCallSendsItsRatingToTheFeedbackServer) {
    VELMORA_NET_ISOLATED(.veth = true);
    const TestPki pki;
    ScriptedHttpServer server(pki.File("localhost.pem"), pki.File("localhost.key"));
    server.Route("/feedback", 200, "OK");
    const auto prepare = [&] {
        orvo::test::makeSurveyDue(settingsFile(), server.Base(), pki.File("ca.pem"));
    };
    if (!callWithVideo(prepare)) {
        return;
    }
    DesktopSession& session = *session_;
    // Leave, clicked with the pointer.
    const std::optional<QRect> leave = extents(QStringLiteral("Leave"), "push button");
    ASSERT_TRUE(leave) << log();
    ASSERT_TRUE(clickAt(*leave)) << log();
    EXPECT_TRUE(far_->event("CALL_CLOSED", kPeerWait)) << log();
    const QString send = QStringLiteral("Send");
    ASSERT_TRUE(waitFor([&] { return shows(send, "push button"); })) << log();
    EXPECT_FALSE(shows(QStringLiteral("Join"), "push button")) << log();
    // The survey is a dialog of its own over the main window.
    const unsigned long survey = session.waitForWindow(QStringLiteral("Call Quality"));
    ASSERT_NE(survey, 0u) << log();
    session.keepCapture(survey, "orvo-survey");

    // Four stars by the keyboard, a comment, Send.
    const QString comment = QStringLiteral("echo on the line");
    ASSERT_NO_FATAL_FAILURE(rateFourStarsAndSend(comment, [&] { return log(); }));

    ASSERT_EQ(server.WaitForSaved(1), 1u) << log();
    const auto parts = orvo::test::formParts(server.Head(0), server.Body(0));
    const auto* message = orvo::test::findPart(parts, QStringLiteral("message"));
    ASSERT_NE(message, nullptr) << server.Body(0);
    const std::string address = far_->uri().substr(4);
    EXPECT_EQ(message->data.toStdString(),
              "Call Quality Feedback ****\r\n" + address + ", " + comment.toStdString());

    const QString done = QStringLiteral("Done");
    ASSERT_TRUE(waitFor([&] { return shows(done, "push button"); })) << log();
    EXPECT_TRUE(shows(QStringLiteral("Thank you!"), "label")) << log();
    session.keepCapture(survey, "orvo-survey-thanks");
    ASSERT_TRUE(press(done)) << log();
    EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("Join"), "push button"); })) << log();
    endsOnSigterm(*orvo_);
}

}  // namespace
