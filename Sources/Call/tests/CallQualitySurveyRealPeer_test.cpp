// The survey's Send against a python3 HTTPS server on loopback whose
// certificate only the test's settings trust: the shell's feedback post
// carries the report, a refused post leaves the survey with Retry.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "BridgeTestEngine.h"
#include "Call/CallQualityCoordinator.h"
#include "Call/CallSessionController.h"
#include "Call/HVNRatingControl.h"
#include "EnglishCatalog.h"
#include "ReportTestSupport.h"
#include "TestHttpServer.h"
#include "UIControls/HVNBorderedTextView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNTextFieldView.h"

namespace orvo {
namespace {

using zor::webapi::test::ScriptedHttpServer;
using zor::webapi::test::TestPki;

// Counts how often the coordinator reports the dialog closed. The test holds it in a shared
// pointer, so the count can be read after the coordinator has been given it.
class Closings final : public CallQualityCoordinatorDelegate {
public:
    void didCloseCallQualityDialog() override { ++count; }
    int count = 0;
};

TEST(CallQualitySurveyRealPeer, SendReachesTheFeedbackServerAndRetriesAfterARefusal) {
    const test::EnglishCatalog english;
    TestPki pki;
    ScriptedHttpServer server(pki.File("localhost.pem"), pki.File("localhost.key"));
    // The first answer is a refusal. The same route is given a 200 further down, so the retry goes
    // to the same address and meets a different answer.
    server.Route("/feedback", 503, "busy");
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    // setString takes the value first and the key second.
    settings.setString(QString::fromStdString(server.Base()) + QStringLiteral("/feedback"),
                       QString::fromLatin1(kFeedbackServerURLKey));
    settings.setString(QString::fromStdString(pki.File("ca.pem")),
                       QString::fromLatin1(kExtraCAFileKey));
    // The sender is given functions instead of strings, and they read the settings when called.
    // They capture settings by reference, so settings has to outlive the sender.
    FeedbackDataSender sender([&settings] { return settings.feedbackServerURL(); },
                              [&settings] { return settings.extraCAFile(); });
    FeedbackEnvironment env;
    // Logs, cache and reports all lie under the temporary folder; of the paths set here, just the
    // os-release file is the system's own.
    env.logFolder = dir.filePath(QStringLiteral("logs/MediaEngineDebugLogs"));
    env.cacheFolder = dir.filePath(QStringLiteral("cache"));
    env.reportsFolder = dir.filePath(QStringLiteral("run/Orvo/Reports"));
    env.osReleasePath = QStringLiteral("/etc/os-release");
    env.loginUserName = [] { return QStringLiteral("Ann"); };
    // QFile::open does not create missing folders, so the log folder has to exist before the log
    // is written.
    QDir().mkpath(env.logFolder);
    {
        // The inner block closes the file, which flushes its line to disk before a report can pack
        // the folder.
        QFile log(env.logFolder + QStringLiteral("/a.log"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("a line\n");
    }
    ZVFeedbackManager manager(settings, sender, env);

    auto closings = std::make_shared<Closings>();
    CallQualityCoordinator coordinator(&settings);
    coordinator.setDelegate(closings);
    coordinator.setFeedbackManager(&manager);
    // The call's address as the survey is given it: without the PIN.
    coordinator.setCallNumber(
        remoteURLDisplayAddress(QStringLiteral("sip:4455:9876@meet.example.org")));
    CallQualityMainViewController* main = coordinator.createRootViewController();
    main->resize(600, 560);
    main->show();
    auto* page = qobject_cast<CallQualityViewController*>(main->contentViewController());
    ASSERT_NE(page, nullptr);

    page->emailValueTextFieldView()->textField()->setText(QStringLiteral("ann@example.org"));
    HVNRatingControl& stars = *page->ratingIndicator();
    // Positions count from 0, so 3 is the fourth star, and the offset moves the click from the
    // star's corner into the star. The message checked below has four asterisks for it.
    QTest::mouseClick(&stars, Qt::LeftButton, {},
                      (stars.pointOfStarAtPosition(3, false) + QPointF(4, 8)).toPoint());
    page->textView()->setText(QStringLiteral("echo on the line"));
    page->sendButton()->click();
    // The post travels over a real connection, so the test waits for its outcome, up to 20
    // seconds.
    ASSERT_TRUE(test::waitUntil([&] { return page->errorLabel()->isVisible(); }, 20000));
    // This is the standard phrase for status 503; the body "busy" is not what is looked for.
    EXPECT_TRUE(page->errorLabel()->text().contains(QStringLiteral("Service Unavailable")));
    EXPECT_EQ(page->sendButton()->text(), QStringLiteral("Retry"));
    EXPECT_EQ(closings->count, 0);

    // The route is changed before the second click. The form is not filled in again, so the retry
    // has to send what the page still holds.
    server.Route("/feedback", 200, "OK");
    page->sendButton()->click();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return qobject_cast<CallQualityDoneViewController*>(main->contentViewController()) !=
                   nullptr;
        },
        20000));
    // The server also keeps the request it refused, so two are expected, and the loop holds both
    // to the same contents.
    ASSERT_EQ(server.WaitForSaved(2), 2u);
    for (std::size_t n = 0; n < 2; ++n) {
        const auto parts = test::formParts(server.Head(n), server.Body(n));
        const auto* message = test::findPart(parts, QStringLiteral("message"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(
            message->data,
            QByteArray("Call Quality Feedback ****\r\n4455@meet.example.org, echo on the line"));
        EXPECT_EQ(test::findPart(parts, QStringLiteral("email"))->data,
                  QByteArray("ann@example.org"));
        EXPECT_EQ(test::findPart(parts, QStringLiteral("topic"))->data, QByteArray("5"));
        // The box for attaching logs starts out checked and is left so, which is why both posts
        // must carry the archive.
        EXPECT_NE(test::findPart(parts, QStringLiteral("-logs.zip"), true), nullptr);
    }
    auto* done = qobject_cast<CallQualityDoneViewController*>(main->contentViewController());
    done->doneButton()->click();
    // Neither the refusal nor the accepted post closes the dialog; the one closing comes from the
    // Done button.
    EXPECT_EQ(closings->count, 1);
}

}  // namespace
}  // namespace orvo
