// Reports against a python3 HTTPS server on loopback that keeps each request.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "BridgeTestEngine.h"
#include "Core/Base/NotificationCenter.h"
#include "ReportTestSupport.h"
#include "TestHttpServer.h"

namespace {

using orvo::test::findPart;
using orvo::test::formParts;
using zor::webapi::test::ScriptedHttpServer;
using zor::webapi::test::TestPki;

// ASSERT_TRUE needs a function that returns void, which is why saveTo wraps this one to hand back
// the path. Missing parent folders are created first, as QFile does not make them.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString saveTo(const QString& path, const QByteArray& bytes) {
    writeFile(path, bytes);
    return path;
}

// Runs the manager, sender and settings together against a local server. A test starts its server,
// calls makeManager with the server's base URL, triggers a report and waits for the notifications
// gathered in heard_. The manager refers to the sender, and the sender's callbacks read the
// settings, so the members are declared in that order and destroyed in reverse, the manager first.
class FeedbackUploadRealPeer : public testing::Test {
protected:
    // A manager over a real sender whose settings name `server` (https) and
    // trust the test CA besides the system's.
    void makeManager(const std::string& base) {
        settings_.setString(QString::fromStdString(base) + QStringLiteral("/feedback"),
                            QString::fromLatin1(orvo::kFeedbackServerURLKey));
        settings_.setString(QString::fromStdString(base) + QStringLiteral("/crash"),
                            QString::fromLatin1(orvo::kCrashReportServerURLKey));
        settings_.setString(QString::fromStdString(pki_.File("ca.pem")),
                            QString::fromLatin1(orvo::kExtraCAFileKey));
        // The sender gets callbacks instead of values, so it reads the URL and CA file from the
        // settings when it asks for them, not when it is built.
        sender_ = std::make_unique<orvo::FeedbackDataSender>(
            [this] { return settings_.feedbackServerURL(); },
            [this] { return settings_.extraCAFile(); });
        orvo::FeedbackEnvironment env;
        // The log, cache and report folders all lie under the temporary directory, so a test sees
        // only files it wrote itself and leaves none behind.
        env.logFolder = dir_.filePath(QStringLiteral("logs/MediaEngineDebugLogs"));
        env.cacheFolder = dir_.filePath(QStringLiteral("cache"));
        env.reportsFolder = reports();
        env.osReleasePath = QStringLiteral("/etc/os-release");
        env.crashFilesReadme = QStringLiteral("About these files.");
        env.bundleVersion = QStringLiteral("1.2.3");
        manager_ = std::make_unique<orvo::ZVFeedbackManager>(settings_, *sender_, env);
        for (const char* name : {orvo::kFeedbackMessageSendingDidFinishNotification,
                                 orvo::kFeedbackMessageSendingDidFailNotification}) {
            orvo::NotificationCenter::defaultCenter().observe(
                QString::fromLatin1(name), manager_.get(),
                [this](const orvo::Notification& n) { heard_ << n.name; });
        }
    }
    QString reports() const { return dir_.filePath(QStringLiteral("run/Orvo/Reports")); }
    // True as soon as at least this many notifications came; a test that needs the exact number
    // compares heard_ afterwards.
    bool waitHeard(int count) {
        return orvo::test::waitUntil([&] { return heard_.size() >= count; }, 20000);
    }

    TestPki pki_;
    // Must stay above settings_, whose initialiser already asks this directory for a path.
    QTemporaryDir dir_;
    orvo::AppSettings settings_{dir_.filePath(QStringLiteral("Orvo.conf"))};
    std::unique_ptr<orvo::FeedbackDataSender> sender_;
    std::unique_ptr<orvo::ZVFeedbackManager> manager_;
    QStringList heard_;
};

TEST_F(FeedbackUploadRealPeer, FeedbackCarriesTheLogArchive) {
    ScriptedHttpServer server(pki_.File("localhost.pem"), pki_.File("localhost.key"));
    server.Route("/feedback", 200, "OK");
    makeManager(server.Base());
    // The log has to be on disk before the message is sent, since the archive is made from what
    // the folder holds then.
    writeFile(dir_.filePath(QStringLiteral("logs/MediaEngineDebugLogs/Console.Logs/a.log")),
              "a line\n");
    manager_->setFeedbackUserName(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    manager_->sendMessageWithText(QStringLiteral("hello"), 2, QStringLiteral("room-9"), true);
    ASSERT_TRUE(waitHeard(1));
    // Comparing the whole list also rules out a failure notification and a second finish.
    EXPECT_EQ(heard_, QStringList{orvo::kFeedbackMessageSendingDidFinishNotification});
    ASSERT_EQ(server.WaitForSaved(1), 1u);
    EXPECT_EQ(server.PathOf(0), "/feedback");
    const auto parts = formParts(server.Head(0), server.Body(0));
    // The values come from three places: the message call (topic 2 arrives as the text "2"), the
    // stored sender name and address, and the environment, whose bundleVersion arrives as
    // appVersion.
    const struct {
        const char* field;
        const char* value;
    } fields[] = {{"pathPrefix", "linux/"}, {"osPlatform", "Linux"},      {"topic", "2"},
                  {"name", "Ann"},          {"email", "ann@example.org"}, {"message", "hello"},
                  {"room", "room-9"},       {"appVersion", "1.2.3"}};
    for (const auto& f : fields) {
        const auto* part = findPart(parts, QString::fromLatin1(f.field));
        ASSERT_NE(part, nullptr) << f.field;
        EXPECT_EQ(part->data, QByteArray(f.value)) << f.field;
    }
    const auto* logs = findPart(parts, QStringLiteral("-logs.zip"), true);
    ASSERT_NE(logs, nullptr);
    // The received bytes are written to a file first, because the listing is made from an archive
    // on disk. A readable listing also shows that the upload did not damage the archive.
    const QString listing = orvo::test::unzipListing(
        saveTo(dir_.filePath(QStringLiteral("received-logs.zip")), logs->data));
    EXPECT_TRUE(listing.contains(QStringLiteral("Console.Logs/a.log"))) << listing.toStdString();
    // The archive left the private folder once sent.
    EXPECT_EQ(QDir(reports()).entryList(QDir::Files), QStringList());
}

TEST_F(FeedbackUploadRealPeer, ConsentedCrashReportArrives) {
    ScriptedHttpServer server(pki_.File("localhost.pem"), pki_.File("localhost.key"));
    server.Route("/feedback", 200, "OK");
    server.Route("/crash", 200, "OK");
    // The crash file's name doubles as the incident identifier: it comes back as a form field and,
    // with ".plcrash" added, as the name of the uploaded file and of the archive entry.
    const QString id = QStringLiteral("0F5C2A44-1D2B-4E3A-9C1B-7A5D3E2F1B00");
    const QString crashFile = dir_.filePath(QStringLiteral("cache/CrashFiles/") + id);
    // The file must exist before start(), which is the call that leads to the crash dialog.
    writeFile(crashFile, "Signal 11 in crashingFunction\n");
    makeManager(server.Base());
    // The dialog starts with the stored sender (Send needs a valid address).
    manager_->setFeedbackUserName(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    manager_->start();
    // The dialog does not have to be there when start() returns, so the test waits for its
    // controller before using it.
    ASSERT_TRUE(orvo::test::waitUntil(
        [&] { return manager_->crashReporterWindowController() != nullptr; }, 5000));
    // Nothing leaves before the answer.
    EXPECT_EQ(server.Saved(), 0u);
    auto* view = manager_->crashReporterWindowController()->crashReporterViewController();
    ASSERT_NE(view, nullptr);
    view->commentsValueTextField()->setPlainText(QStringLiteral("it broke"));
    view->sendButton()->click();
    // One answer causes two uploads, but a notification is awaited only for the feedback message.
    // The end of the crash upload is seen by the crash file disappearing, so both waits are needed
    // before the requests are counted.
    ASSERT_TRUE(waitHeard(1));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !QFile::exists(crashFile); }, 20000));
    ASSERT_EQ(server.WaitForSaved(2), 2u);
    // The two uploads may arrive in either order, so each request is recognised by its path and
    // not by its position.
    for (std::size_t n = 0; n < 2; ++n) {
        const auto parts = formParts(server.Head(n), server.Body(n));
        if (server.PathOf(n) == "/feedback") {
            // The user picks no topic in the crash dialog; a report from there is sent with topic
            // 6.
            EXPECT_EQ(findPart(parts, QStringLiteral("topic"))->data, QByteArray("6"));
            const auto* zip = findPart(parts, QStringLiteral("-crashFiles.zip"), true);
            ASSERT_NE(zip, nullptr);
            const QString listing = orvo::test::unzipListing(
                saveTo(dir_.filePath(QStringLiteral("received-crash.zip")), zip->data));
            EXPECT_TRUE(
                listing.contains(QStringLiteral("CrashFiles/") + id + QStringLiteral(".plcrash")))
                << listing.toStdString();
            EXPECT_TRUE(listing.contains(QStringLiteral("CrashFiles/README.txt")));
            // The log archive goes along with a crash report although this test wrote no log file.
            EXPECT_NE(findPart(parts, QStringLiteral("-logs.zip"), true), nullptr);
        } else {
            EXPECT_EQ(server.PathOf(n), "/crash");
            EXPECT_EQ(findPart(parts, QStringLiteral("incidentIdentifier"))->data, id.toUtf8());
            const auto* crash = findPart(parts, id + QStringLiteral(".plcrash"), true);
            ASSERT_NE(crash, nullptr);
            // The crash upload carries the file's exact bytes next to the form fields, while the
            // feedback upload carries the same report packed in an archive.
            EXPECT_EQ(crash->data, QByteArray("Signal 11 in crashingFunction\n"));
            // The answers from the dialog travel as a JSON object in an attached file, not as form
            // fields of their own.
            const auto* info = findPart(parts, QStringLiteral("info.txt"), true);
            ASSERT_NE(info, nullptr);
            const QJsonObject answers = QJsonDocument::fromJson(info->data).object();
            EXPECT_EQ(answers.value(QStringLiteral("reporterName")).toString(),
                      QStringLiteral("Ann"));
            EXPECT_EQ(answers.value(QStringLiteral("reporterEmail")).toString(),
                      QStringLiteral("ann@example.org"));
            EXPECT_EQ(answers.value(QStringLiteral("comments")).toString(),
                      QStringLiteral("it broke"));
            // No secret is configured: none is sent.
            EXPECT_EQ(findPart(parts, QStringLiteral("appSecret")), nullptr);
        }
    }
    EXPECT_EQ(QDir(reports()).entryList(QDir::Files), QStringList());
}

// Two servers that must not receive a report. The http one is refused because of its URL, before
// any transfer, while the stranger's certificate is refused during the connection, so the two end
// with different error codes.
TEST_F(FeedbackUploadRealPeer, RefusedServers) {
    ScriptedHttpServer plain("", "");
    ScriptedHttpServer stranger(pki_.File("stranger.pem"), pki_.File("stranger.key"));
    const struct {
        const char* what;
        ScriptedHttpServer* server;
        qint64 code;
    } rows[] = {
        {"http", &plain, orvo::kReportUploadErrorNotHttps},
        {"stranger certificate", &stranger, orvo::kReportUploadErrorTransfer},
    };
    for (const auto& row : rows) {
        row.server->Route("/feedback", 200, "OK");
        row.server->Route("/crash", 200, "OK");
        heard_.clear();
        // A new sender and manager for each row; the settings object stays and its URLs are
        // overwritten.
        makeManager(row.server->Base());
        struct Failure : QObject, orvo::TarnwickDelegate {
            void tarnwickWillStartSendingFeedback() override {}
            void tarnwickDidFinishSendingFeedback() override { ++finished; }
            void tarnwickDidFailWithError(const orvo::AppError* e) override {
                if (e) {
                    codes << e->code;
                }
            }
            QList<qint64> codes;
            int finished = 0;
        } failure;
        manager_->sendMessageWithText(QStringLiteral("hello"), 1, QString(), false);
        // The delegate is set after the message was queued and still hears the failure, so the
        // error must be reported later from the event loop and not from within the send call.
        sender_->setDelegate(&failure);
        ASSERT_TRUE(orvo::test::waitUntil([&] { return !failure.codes.isEmpty(); }, 20000))
            << row.what;
        // The full list is compared, so a retry that failed a second time before this point would
        // show up as an extra code.
        EXPECT_EQ(failure.codes, QList<qint64>{row.code}) << row.what;
        EXPECT_EQ(failure.finished, 0);
        EXPECT_EQ(row.server->Saved(), 0u) << row.what;
        // This matters for the http row alone: a crash URL that is not https must leave the crash
        // service unconfigured. For the stranger the second operand is false, so the check passes
        // whatever the service says.
        EXPECT_FALSE(manager_->crashReportService().isConfigured() && row.server == &plain);
    }
}

}  // namespace
