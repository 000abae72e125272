// The support and feedback page driven in-process against a python3 HTTPS
// server on loopback playing the feedback service, through the real feedback
// manager and sender; the test CA is trusted through the settings' extra CA
// file.
#include "Settings/HVNSupportSettingsViewController.h"
#include "Settings/HVNSupportSettingsViewModel.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/FeedbackDataSender.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "BridgeTestEngine.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "ReportTestSupport.h"
#include "TestHttpServer.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/UploadFileSize.h"
#include "ZVControls/ZVFlatButton.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using test::findPart;
using test::formParts;
using zor::webapi::test::ScriptedHttpServer;
using zor::webapi::test::TestPki;

// Creates missing parent folders, writes the bytes and then, if a size is given, grows or cuts the
// file to that length. So 10000001 with empty bytes makes a file of that size without holding it
// in memory. A failure here is an EXPECT: the test goes on and still gets the URL.
QUrl writeFile(const QString& path, const QByteArray& bytes, qint64 size = -1) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The default -1 keeps the length just written, while 0 counts as a size and would empty the
    // file.
    if (size >= 0) {
        EXPECT_TRUE(file.resize(size));
    }
    return QUrl::fromLocalFile(path);
}

// The members are declared in the order they depend on each other: server_ takes its certificate
// from pki_, settings_ its file from dir_, and the page comes last. Destruction runs the other
// way, so moving a declaration can leave a later member using a dead one.
class SupportSettingsPageRealPeer : public testing::Test {
protected:
    void SetUp() override {
        server_.Route("/feedback", 200, "OK");
        // setString takes the value first and the key second. The server's base address exists
        // only once server_ is running, so it is stored here and not as a constant.
        settings_.setString(QString::fromStdString(server_.Base()) + QStringLiteral("/feedback"),
                            QString::fromLatin1(kFeedbackServerURLKey));
        settings_.setString(QString::fromStdString(pki_.File("ca.pem")),
                            QString::fromLatin1(kExtraCAFileKey));
        writeFile(dir_.filePath(QStringLiteral("logs/Console.Logs/a.log")), "a line\n");
        // The sender gets functions instead of values, and they read settings_ whenever they are
        // called. They hold this, so settings_ has to outlive sender_.
        sender_ =
            std::make_unique<FeedbackDataSender>([this] { return settings_.feedbackServerURL(); },
                                                 [this] { return settings_.extraCAFile(); });
        FeedbackEnvironment env;
        env.logFolder = dir_.filePath(QStringLiteral("logs"));
        env.cacheFolder = dir_.filePath(QStringLiteral("cache"));
        env.reportsFolder = dir_.filePath(QStringLiteral("reports"));
        env.osReleasePath = QStringLiteral("/etc/os-release");
        env.bundleVersion = QStringLiteral("1.2.3");
        manager_ = std::make_unique<ZVFeedbackManager>(settings_, *sender_, env);
        // The fields go in by position. This fixture gives an empty join name and no account-name
        // function, as the tests type the name themselves.
        model_ =
            std::make_shared<HVNSupportSettingsViewModel>(HVNSupportSettingsViewModel::Environment{
                manager_.get(), &settings_, [] { return QString(); }, nullptr});
        page_ = std::make_unique<HVNSupportSettingsViewController>(model_, clock_);
        // Stands in for the file dialog. It returns chosen_ as it is at the moment of the click,
        // so a test sets chosen_ before pressing the upload button.
        page_->setFileChooser([this](QWidget*) { return chosen_; });
        page_->resize(278, 900);
        page_->show();
    }
    // Takes the page down before the model, and both while the manager, sender, settings and clock
    // they were built on still exist.
    void TearDown() override {
        page_.reset();
        model_.reset();
    }

    HVNSupportSettingsHeadCellView& head() { return *page_->headerCell(); }
    HVNSupportSettingsTailCellView& tail() { return *page_->tailCell(); }

    // Runs one file through the upload button until it has loaded or failed. Both results end the
    // wait, so the caller has to check which one it got. A failed ASSERT leaves only this helper,
    // not the calling test.
    void attach(const QUrl& url) {
        chosen_ = {url};
        head().uploadFilesButton()->click();
        // The manual clock moves only when told to, so the page's delay is stepped by hand. The
        // loading after it takes real time, hence the wait that follows.
        clock_.advance(500ms);
        ASSERT_TRUE(test::waitUntil([&] {
            const auto record = page_->structure().attachmentRecordAtIndex(
                page_->structure().indexOfAttachmentRecordForURL(url));
            // The record is tested before it is read: while the URL has no row yet, the wait
            // simply goes on.
            return record &&
                   (record->isLoaded() || record->errorReason() != SupportRecordErrorReason::None);
        }));
    }
    void fill() {
        head().setUserName(QStringLiteral("Bob Ross"));
        head().setEmail(QStringLiteral("bob@example.org"));
        head().setRoomNumber(QStringLiteral("4711@meet.example.org"));
        head().setMessage(QStringLiteral("The picture froze"));
        head().setTopicType(HVNSupportTopicNetwork);
    }
    // Idle means that the spinner is off, which is also true before a send. Call it only after
    // checking that the spinner has started, or it returns at once and proves nothing.
    bool waitIdle() {
        return test::waitUntil([&] { return !tail().isProgressAnimating(); }, 20000);
    }
    QString save(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    test::EnglishCatalog english_;
    TestPki pki_;
    ScriptedHttpServer server_{pki_.File("localhost.pem"), pki_.File("localhost.key")};
    QTemporaryDir dir_;
    AppSettings settings_{dir_.filePath(QStringLiteral("Orvo.conf"))};
    std::unique_ptr<FeedbackDataSender> sender_;
    std::unique_ptr<ZVFeedbackManager> manager_;
    ManualAppClock clock_;
    QList<QUrl> chosen_;
    std::shared_ptr<HVNSupportSettingsViewModel> model_;
    std::unique_ptr<HVNSupportSettingsViewController> page_;
};

// One page and one server go through all four pairs of log box and answer, so each row starts from
// the state the previous one left.
TEST_F(SupportSettingsPageRealPeer, TheServiceGetsTheFormAndItsFiles) {
    const struct {
        bool logs;
        int status;
    } rows[] = {{true, 200}, {false, 500}, {true, 500}, {false, 200}};
    // Counts the finished rows. It is also the zero-based index of this row's request on the
    // server and keeps file names apart: the first row sends note-0.txt and reads request 0.
    std::size_t n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.logs << " " << row.status);
        server_.Route("/feedback", row.status, row.status == 200 ? "OK" : "failed");
        const QUrl file = writeFile(dir_.filePath(QStringLiteral("files/note-%1.txt").arg(n)),
                                    "note " + QByteArray::number(qulonglong(n)));
        attach(file);
        fill();
        // The button toggles, so it is clicked only when the box differs from the row. The box
        // keeps its state from row to row.
        if (tail().isLogFileAttachedOn() != row.logs) {
            tail().attachLogFilesButton()->click();
        }
        tail().sendButton()->click();
        // Had validation stopped the form, the spinner would be off and waitIdle() would pass
        // without any request. This check makes such a stop show up here.
        ASSERT_TRUE(tail().isProgressAnimating());
        ASSERT_TRUE(waitIdle());
        // The count must equal n + 1, so for the first row one request and not two. Only then is
        // index n known to be this row's request.
        ASSERT_EQ(server_.WaitForSaved(n + 1), n + 1);
        const auto parts = formParts(server_.Head(n), server_.Body(n));
        // The topic travels as a code in text form: fill() picks the network topic, which is sent
        // as 3.
        const std::pair<const char*, const char*> fields[] = {{"topic", "3"},
                                                              {"room", "4711@meet.example.org"},
                                                              {"name", "Bob Ross"},
                                                              {"email", "bob@example.org"},
                                                              {"message", "The picture froze"}};
        for (const auto& [name, value] : fields) {
            const auto* part = findPart(parts, QString::fromLatin1(name));
            ASSERT_NE(part, nullptr) << name;
            EXPECT_EQ(part->data, QByteArray(value)) << name;
        }
        const auto* note = findPart(parts, file.fileName(), true);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->data, "note " + QByteArray::number(qulonglong(n)));
        const auto* logs = findPart(parts, QStringLiteral("-logs.zip"), true);
        // Checked both ways: a ticked box has to bring an archive, and an unticked one must bring
        // none.
        EXPECT_EQ(logs != nullptr, row.logs);
        if (logs) {
            const QString zip = save(QStringLiteral("received-%1.zip").arg(n), logs->data);
            QProcess unzip;
            // With -t the tool checks the archive's contents without unpacking them. It has to be
            // installed on the machine; if it can't start, waitForFinished() returns false and the
            // test stops.
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
            ASSERT_TRUE(unzip.waitForFinished(20000));
            EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
        }
        if (row.status == 200) {
            EXPECT_EQ(tail().sendingStatus(), qtTrId("Feedback_SendingSuccessfullyCompleted_Text"));
            EXPECT_EQ(head().message(), QString());
            EXPECT_EQ(head().topicType(), HVNSupportTopicOther);
            EXPECT_EQ(page_->structure().indexOfAttachmentRecordForURL(file),
                      HVNSupportSettingsStructure::kNotFound);
        } else {
            EXPECT_EQ(tail().sendingStatus(), qtTrId("Feedback_SendingCompletedWithError_Text"));
            EXPECT_EQ(head().message(), QStringLiteral("The picture froze"));
            EXPECT_EQ(head().topicType(), HVNSupportTopicNetwork);
            EXPECT_NE(page_->structure().indexOfAttachmentRecordForURL(file),
                      HVNSupportSettingsStructure::kNotFound);
            // A failed send keeps its file. Without this, note-1.txt would still be attached when
            // the next row sends note-2.txt.
            page_->clearAttachments();
        }
        // The name stays after a success as well as after a failure, unlike the message and the
        // topic.
        EXPECT_EQ(head().userName(), QStringLiteral("Bob Ross"));
        ++n;
    }
}

TEST_F(SupportSettingsPageRealPeer, AFileOverTheLimitFailsBeforeSending) {
    // One byte past the limit of 10000000.
    attach(writeFile(dir_.filePath(QStringLiteral("big.bin")), {}, 10000001));
    EXPECT_FALSE(tail().isSendingButtonEnabled());
    const auto summary = page_->structure().records().at(page_->structure().summaryRecordIndex());
    EXPECT_EQ(
        summary->errorString(),
        qtTrId("SupportSettings_UploadFilesError_Size_Text").arg(FormatUploadFileSize(10000000)));
    // The form is filled in with valid values, so the file's size is the one reason left for
    // nothing being sent.
    fill();
    tail().sendButton()->click();
    EXPECT_FALSE(tail().isProgressAnimating());
    EXPECT_EQ(sender_->pendingCount(), 0u);
    // Once it is gone the message leaves, and reaches the service alone.
    page_->clearAttachments();
    EXPECT_TRUE(tail().isSendingButtonEnabled());
    tail().sendButton()->click();
    ASSERT_TRUE(waitIdle());
    // A count of one also shows that the earlier click sent nothing, not even late.
    ASSERT_EQ(server_.WaitForSaved(1), 1u);
    EXPECT_EQ(
        findPart(formParts(server_.Head(0), server_.Body(0)), QStringLiteral("big.bin"), true),
        nullptr);
    EXPECT_EQ(tail().sendingStatus(), qtTrId("Feedback_SendingSuccessfullyCompleted_Text"));
}

}  // namespace
}  // namespace orvo
