// The support and feedback page over a real feedback manager whose sender
// only records, on the manual clock: validation, what a send hands on, the
// outcome of the page's own request, attachments loaded under the size
// limits, and the cells' sizing rules at the panel's width.
#include "Settings/HVNSupportSettingsViewController.h"
#include "Settings/HVNSupportSettingsViewModel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/FeedbackAttachmentRow.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "BridgeTestEngine.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "MarkupProbe.h"
#include "OpenedUrls.h"
#include "Settings/HVNSettingsCoordinator.h"
#include "UIControls/HVNBorderedTextView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/UploadFileSize.h"
#include "ZVControls/ZVFlatButton.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Replaces only the sending step: the real manager still builds the data and the file list, and
// they end up in a vector. No outcome ever comes back by itself, so a test has to deliver it with
// outcome(), or the page stays in its sending state.
class RecordingSender final : public FeedbackDataSender {
public:
    // Both functions return an empty optional, so the base class gets neither a server address nor
    // an extra CA file.
    RecordingSender()
        : FeedbackDataSender([] { return std::optional<QString>(); },
                             [] { return std::optional<QString>(); }) {}
    struct Sent {
        FeedbackData data;
        QStringList files;
    };
    void sendFeedbackData(const FeedbackData& data, const QStringList& files) override {
        // Stores copies, so a test can read them after the manager's own data is gone. A later
        // send may move the vector's elements, so don't keep a reference to one across another
        // send.
        sent.push_back({data, files});
    }
    std::vector<Sent> sent;
};

// Needs an installed EnglishCatalog to give the English text; with no translation found, qtTrId
// returns the id itself.
QString text(const char* id) {
    return qtTrId(id);
}

// Each test gets a fresh page, manager and settings file. Time moves only through clock_ and
// outcomes come only through outcome(), while files are loaded for real and have to be waited for.
class SupportSettingsPage : public testing::Test {
protected:
    void SetUp() override {
        writeFile(dir_.filePath(QStringLiteral("logs/Console.Logs/a.log")), 8);
        FeedbackEnvironment env;
        env.logFolder = dir_.filePath(QStringLiteral("logs"));
        env.cacheFolder = dir_.filePath(QStringLiteral("cache"));
        env.reportsFolder = dir_.filePath(QStringLiteral("reports"));
        env.osReleasePath = QStringLiteral("/etc/os-release");
        env.bundleVersion = QStringLiteral("1.2.3");
        settings_.setString(QStringLiteral("example.org"),
                            QString::fromLatin1(kDefaultSIPDomainKey));
        manager_ = std::make_unique<ZVFeedbackManager>(settings_, sender_, env);
        // Stored before the page is built, as the page takes its first name and e-mail from the
        // manager.
        manager_->setFeedbackUserName(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
        // The two functions read joinName_ and accountName_ when called, so a test can change
        // those members and have the page read them again through didShowTab().
        model_ =
            std::make_shared<HVNSupportSettingsViewModel>(HVNSupportSettingsViewModel::Environment{
                manager_.get(), &settings_, [this] { return joinName_; },
                [this] { return accountName_; }, nullptr});
        page_ = std::make_unique<HVNSupportSettingsViewController>(model_, clock_);
        page_->setFileChooser([this](QWidget*) { return chosen_; });
        page_->resize(278, 900);
        page_->show();
    }
    // The page goes first, then the model, while the manager, the settings and the clock are still
    // alive.
    void TearDown() override {
        page_.reset();
        model_.reset();
    }

    HVNSupportSettingsHeadCellView& head() { return *page_->headerCell(); }
    HVNSupportSettingsTailCellView& tail() { return *page_->tailCell(); }

    // Opening for writing empties an existing file, and resize() then fills it with zero bytes up
    // to the size. The tests using it care about a file's length and name, not its contents.
    QUrl writeFile(const QString& path, qint64 size) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return QUrl::fromLocalFile(path);
    }
    // Puts the file into one shared folder, so names sort as written, and the same name gives the
    // same URL again.
    QUrl file(const char* name, qint64 size = 100) {
        return writeFile(dir_.filePath(QStringLiteral("files/") + QString::fromLatin1(name)), size);
    }
    // Name, e-mail and room are always valid here, which leaves the message and the topic as the
    // values under test. It also overwrites the stored Ann with Bob.
    void fill(const QString& message, int topic = HVNSupportTopicNetwork) {
        head().setUserName(QStringLiteral("Bob"));
        head().setEmail(QStringLiteral("bob@example.org"));
        head().setRoomNumber(QStringLiteral("1234"));
        head().setMessage(message);
        head().setTopicType(topic);
    }
    // Chooses files through the upload button and waits until each has loaded or failed.
    void attach(const QList<QUrl>& urls) {
        chosen_ = urls;
        head().uploadFilesButton()->click();
        // Long enough for the page to hand the files on.
        // AFileRemovedBeforeItIsHandedOnIsNotAttached shows that 100 ms is still too early.
        clock_.advance(500ms);
        ASSERT_TRUE(test::waitUntil([&] {
            // Every URL has to be settled, by loading or by failing. A URL given twice is just
            // looked up twice, and an empty list ends the wait at once.
            for (const QUrl& url : urls) {
                const qsizetype row = page_->structure().indexOfAttachmentRecordForURL(url);
                const auto record = page_->structure().attachmentRecordAtIndex(row);
                if (!record || !(record->isLoaded() ||
                                 record->errorReason() != SupportRecordErrorReason::None)) {
                    return false;
                }
            }
            return true;
        }));
    }
    // Lists the files in the order of their rows, so comparing the result also checks the sorting.
    QList<QUrl> fileRows() const {
        QList<QUrl> urls;
        page_->structure().enumerateAttachmentRecordsUsingBlock(
            [&](const auto& r, bool&) { urls << r->url(); });
        return urls;
    }
    // Goes through the button and not the page's own methods, so a disabled button holds the
    // message back as it would for a user.
    void send() { tail().sendButton()->click(); }
    // Plays the answer to a request by calling the manager's callbacks directly. The call names no
    // request: the manager has to match it to what was sent, in order. With two sends pending, the
    // first outcome belongs to the first send.
    void outcome(bool succeeded) {
        if (succeeded) {
            manager_->tarnwickDidFinishSendingFeedback();
        } else {
            // The error lives only inside this branch, so whoever receives the pointer has to take
            // what it needs during the call.
            const AppError error{
                QString::fromLatin1(kReportUploadErrorDomain), kReportUploadErrorTransfer, {}};
            manager_->tarnwickDidFailWithError(&error);
        }
        // Delivers queued events before the test looks at the page.
        QCoreApplication::processEvents();
    }
    // The cast gives null when the row holds another kind of view, so callers check the result
    // before using it.
    HVNSupportSettingsSummaryCellView* summaryCell() const {
        return qobject_cast<HVNSupportSettingsSummaryCellView*>(
            page_->viewForRow(page_->structure().summaryRecordIndex()));
    }

    test::EnglishCatalog english_;
    QTemporaryDir dir_;
    AppSettings settings_{dir_.filePath(QStringLiteral("Orvo.conf"))};
    RecordingSender sender_;
    std::unique_ptr<ZVFeedbackManager> manager_;
    ManualAppClock clock_;
    QString joinName_ = QStringLiteral("joiner");
    QString accountName_;
    QList<QUrl> chosen_;
    std::shared_ptr<HVNSupportSettingsViewModel> model_;
    std::unique_ptr<HVNSupportSettingsViewController> page_;
};

// The tag is the menu's value and the code is what gets sent, and the two differ: tag 5 becomes
// code 2 and tag 0 becomes code 7. Unknown tags such as 6 and -1 also give code 7 but have no
// title, which separates them from the real "other" topic.
TEST(SupportSettingsValues, TopicCodesAndTitles) {
    test::EnglishCatalog english;
    const struct {
        int tag;
        unsigned code;
        const char* title;
    } rows[] = {{1, 0, "SupportSettingsTopic_AudioQuality_Text"},
                {2, 1, "SupportSettingsTopic_VideoQuality_Text"},
                {3, 3, "SupportSettingsTopic_Network_Text"},
                {4, 4, "SupportSettingsTopic_DroppedCall_Text"},
                {5, 2, "SupportSettingsTopic_ScreenShare_Text"},
                {0, 7, "SupportSettingsTopic_Other_Text"},
                {6, 7, nullptr},
                {-1, 7, nullptr}};
    for (const auto& row : rows) {
        EXPECT_EQ(HVNSupportSettingsViewModel::topicCode(row.tag), row.code) << row.tag;
        EXPECT_EQ(HVNSupportSettingsHeadCellView::localizedStringForTopicType(row.tag),
                  row.title ? text(row.title) : QString())
            << row.tag;
    }
}

TEST_F(SupportSettingsPage, StartsWithTheStoredSenderAndTheLogBoxTicked) {
    QComboBox* menu = head().topicPopUpButtonView()->popUpButton();
    QList<int> tags;
    for (int i = 0; i < menu->count(); ++i) {
        tags << menu->itemData(i).toInt();
    }
    // The "other" topic, tag 0, stands last in the menu although it is the one selected at the
    // start.
    EXPECT_EQ(tags, (QList<int>{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(head().topicType(), 0);
    EXPECT_TRUE(tail().isLogFileAttachedOn());
    EXPECT_TRUE(model_->isLogFilesAttached());
    EXPECT_EQ(head().userName(), QStringLiteral("Ann"));
    EXPECT_EQ(head().email(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(head().uploadExplanationLabel()->text(),
              text("SupportSettings_UploadFilesInfo_Text").arg(FormatUploadFileSize(10000000)));
    // An edit not sent is replaced when the page is shown again; a blank
    // stored name falls back to the join name.
    head().setUserName(QStringLiteral("edited"));
    // Showing the tab reads the stored sender again, over whatever is in the fields.
    page_->didShowTab();
    EXPECT_EQ(head().userName(), QStringLiteral("Ann"));
    // The stored name here is only spaces and still counts as blank, so testing for an empty
    // string would not be enough.
    manager_->setFeedbackUserName(QStringLiteral("  "), QStringLiteral("ann@example.org"));
    page_->didShowTab();
    EXPECT_EQ(head().userName(), QStringLiteral("joiner"));
}

// The name field: the name last sent, else the signed-in account's display
// name, else the join name; the program's own name (what the SIP service
// shows for an account nobody named) is nobody's and leaves it empty.
TEST_F(SupportSettingsPage, TheNameIsTheSendersOrTheAccountsNeverTheProgramsName) {
    // Each row gives the three sources and the name expected from them. In the row Orvo, Ann
    // Example, Orvo, the sent name is the program's own and is skipped, so the account's name
    // wins. In the last row " Orvo " is skipped despite its spaces, and the join name is used.
    const struct {
        const char* sent;
        const char* account;
        const char* joined;
        const char* shown;
    } rows[] = {
        {"", "", "", ""},
        {"", "Ann Example", "", "Ann Example"},
        {"", "Ann Example", "joiner", "Ann Example"},
        {"", "", "joiner", "joiner"},
        {"Bob", "Ann Example", "joiner", "Bob"},
        {"", "Orvo", "", ""},
        {"", "Orvo", "Orvo", ""},
        {"Orvo", "", "", ""},
        {"Orvo", "Ann Example", "Orvo", "Ann Example"},
        {"", " Orvo ", "joiner", "joiner"},
    };
    for (const auto& row : rows) {
        manager_->setFeedbackUserName(QString::fromUtf8(row.sent),
                                      QStringLiteral("ann@example.org"));
        accountName_ = QString::fromUtf8(row.account);
        joinName_ = QString::fromUtf8(row.joined);
        // The sources are read only when the tab is shown, so all three have to be set before this
        // call.
        page_->didShowTab();
        EXPECT_EQ(head().userName(), QString::fromUtf8(row.shown))
            << row.sent << "|" << row.account << "|" << row.joined;
    }
}

TEST_F(SupportSettingsPage, FieldValidation) {
    // 5 characters of "1234@", 66 letters and 4 of ".org" make 75, the longest room address that
    // passes. One letter more makes 76, which fails.
    const QString room75 = QStringLiteral("1234@") + QString(66, u'a') + QStringLiteral(".org");
    const QString room76 = QStringLiteral("1234@") + QString(67, u'a') + QStringLiteral(".org");
    ASSERT_EQ(room75.size(), 75);
    // Blanks around a value don't count: the 75-character room with a space before and a newline
    // after it is 77 long and still passes, while a name or message of blanks alone fails. An
    // empty room is allowed, an empty e-mail is not.
    const struct {
        int type;
        QString input;
        const char* error;  // null: valid
    } rows[] = {
        {HVNSupportFieldUserName, QStringLiteral("Bob"), nullptr},
        {HVNSupportFieldUserName, QStringLiteral(" \n\t"), "UserName_Validation_Text"},
        {HVNSupportFieldEmail, QString(), "EmailEmpty_Validation_Text"},
        {HVNSupportFieldEmail, QStringLiteral("bob@"), "EMailAddress_Validation_Text"},
        {HVNSupportFieldEmail, QStringLiteral(" bob@example.org "), nullptr},
        {HVNSupportFieldRoomNumber, QString(), nullptr},
        {HVNSupportFieldRoomNumber, QStringLiteral("1234"), nullptr},
        {HVNSupportFieldRoomNumber, room75, nullptr},
        {HVNSupportFieldRoomNumber, QStringLiteral(" ") + room75 + QStringLiteral("\n"), nullptr},
        {HVNSupportFieldRoomNumber, room76, "Feedback_Invalid_Room_Address"},
        {HVNSupportFieldRoomNumber, QStringLiteral("a@b@c"), "Feedback_Invalid_Room_Address"},
        {HVNSupportFieldMessage, QStringLiteral("  \n \n"), "FeedbackMessage_Validation_Text"},
        {HVNSupportFieldMessage, QStringLiteral("hello"), nullptr},
        {HVNSupportFieldTopic, QString(), nullptr},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(model_->validateField(row.input, row.type), row.error == nullptr)
            << row.type << " " << row.input.toStdString();
    }
    // The error shows under its field and goes when the field passes.
    model_->validateField(QString(), HVNSupportFieldEmail);
    // validateField() does more than return a result: it also sets or clears the error on the
    // page's field.
    EXPECT_TRUE(head().emailTextField()->isErrorOn());
    model_->validateField(QStringLiteral("bob@example.org"), HVNSupportFieldEmail);
    EXPECT_FALSE(head().emailTextField()->isErrorOn());
}

TEST_F(SupportSettingsPage, ValidationStopsAtTheFirstFailingField) {
    // Name, e-mail and room are valid here, so the check gets as far as the message.
    fill(QStringLiteral("  \n "));
    send();
    EXPECT_TRUE(head().messageTextView()->isErrorOn());
    EXPECT_TRUE(sender_.sent.empty());
    // The e-mail field keeps an earlier error while the name stops the check.
    head().setEmail(QStringLiteral("bad"));
    send();
    ASSERT_TRUE(head().emailTextField()->isErrorOn());
    head().setUserName(QString());
    head().setEmail(QStringLiteral("bob@example.org"));
    send();
    // The message is still blank from the start of the test, yet the name is now the field that
    // stops the check.
    EXPECT_TRUE(head().userNameTextField()->isErrorOn());
    EXPECT_TRUE(head().emailTextField()->isErrorOn());
    EXPECT_TRUE(sender_.sent.empty());
    // Types other than the four fields change nothing.
    for (int type : {0, int(HVNSupportFieldTopic), 9}) {
        head().showError(QStringLiteral("x"), type);
    }
    EXPECT_FALSE(head().roomNumberTextField()->isErrorOn());
}

TEST_F(SupportSettingsPage, SendHandsOnTheFormAndASuccessClearsIt) {
    const QUrl a = file("a.txt");
    attach({a});
    // The blanks around the text matter: validation ignores them, but the message has to be sent
    // exactly as typed.
    fill(QStringLiteral(" It froze \n"));
    send();
    ASSERT_EQ(sender_.sent.size(), 1u);
    // A reference into the recorded vector, good only because nothing more is sent in this test.
    const FeedbackData& data = sender_.sent[0].data;
    EXPECT_EQ(data.message, QStringLiteral(" It froze \n"));
    EXPECT_EQ(data.topic, 3u);
    EXPECT_EQ(data.room, QStringLiteral("1234"));
    EXPECT_EQ(data.name, QStringLiteral("Bob"));
    EXPECT_EQ(data.email, QStringLiteral("bob@example.org"));
    // Sending also stores the address, so it is the one offered when the page is next shown.
    EXPECT_EQ(settings_.feedbackUserEmail(), QStringLiteral("bob@example.org"));
    const QStringList& files = sender_.sent[0].files;
    // An ASSERT, since the lines below index the list: the chosen file comes first and the log
    // archive after it.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0], a.toLocalFile());
    EXPECT_TRUE(files[1].endsWith(QStringLiteral("-logs.zip")));
    // Sending: spinner on, send off, the form as it was.
    EXPECT_TRUE(tail().isProgressAnimating());
    EXPECT_FALSE(tail().isSendingButtonEnabled());
    EXPECT_EQ(head().message(), QStringLiteral(" It froze \n"));

    outcome(true);
    EXPECT_FALSE(tail().isProgressAnimating());
    EXPECT_TRUE(tail().isSendingButtonEnabled());
    EXPECT_EQ(tail().sendingStatus(), text("Feedback_SendingSuccessfullyCompleted_Text"));
    // Success clears what belongs to this one message: text, topic and files. Name, e-mail and
    // room stay for the next one.
    EXPECT_EQ(head().message(), QString());
    EXPECT_EQ(head().topicType(), 0);
    EXPECT_TRUE(fileRows().isEmpty());
    // The manager keeps its own list of attachments beside the page's rows. If only the rows went,
    // the next message would carry the old file again.
    EXPECT_EQ(manager_->attachmentsCount(), 0);
    EXPECT_EQ(head().userName(), QStringLiteral("Bob"));
    EXPECT_EQ(head().email(), QStringLiteral("bob@example.org"));
    EXPECT_EQ(head().roomNumber(), QStringLiteral("1234"));
}

// The counterpart of a success: the form and its file stay, so the user can press send again.
TEST_F(SupportSettingsPage, AFailedSendKeepsTheForm) {
    const QUrl a = file("a.txt");
    attach({a});
    fill(QStringLiteral("It froze"), HVNSupportTopicScreenShare);
    // Unticked: no log archive.
    tail().attachLogFilesButton()->click();
    // The box starts ticked, so one click turns it off, and the model has to follow the button.
    EXPECT_FALSE(model_->isLogFilesAttached());
    send();
    ASSERT_EQ(sender_.sent.size(), 1u);
    // Compares the whole list, so a log archive sent in spite of the unticked box would fail here.
    EXPECT_EQ(sender_.sent[0].files, QStringList{a.toLocalFile()});
    // The screen-share topic has tag 5 and is sent as code 2.
    EXPECT_EQ(sender_.sent[0].data.topic, 2u);
    outcome(false);
    EXPECT_FALSE(tail().isProgressAnimating());
    EXPECT_TRUE(tail().isSendingButtonEnabled());
    EXPECT_EQ(tail().sendingStatus(), text("Feedback_SendingCompletedWithError_Text"));
    EXPECT_EQ(head().message(), QStringLiteral("It froze"));
    EXPECT_EQ(head().topicType(), HVNSupportTopicScreenShare);
    EXPECT_EQ(fileRows(), QList<QUrl>{a});
    EXPECT_EQ(manager_->attachmentsCount(), 1);
}

TEST_F(SupportSettingsPage, OnlyThePagesOwnOutcomeEndsItsSendingState) {
    // A call-quality rating goes first; the page's message follows it.
    manager_->sendCallQualityFeedback(4, QStringLiteral("1234"), QString(), false);
    fill(QStringLiteral("hello"));
    send();
    // The rating and the message go through the same sender, the rating as the first entry and the
    // page's message as the second.
    ASSERT_EQ(sender_.sent.size(), 2u);
    // This is the rating's outcome, as it was sent first. The page has to leave its spinner,
    // button, status and form alone.
    outcome(true);
    EXPECT_TRUE(tail().isProgressAnimating());
    EXPECT_FALSE(tail().isSendingButtonEnabled());
    EXPECT_EQ(tail().sendingStatus(), QString());
    EXPECT_EQ(head().message(), QStringLiteral("hello"));
    // While sending, the button gives no second message, also after a file
    // row changed the controls.
    attach({file("a.txt")});
    // A file that finishes loading makes the page work out its buttons again, and that must not
    // turn the send button on during a send.
    EXPECT_FALSE(tail().isSendingButtonEnabled());
    send();
    EXPECT_EQ(sender_.sent.size(), 2u);
    // The second outcome is the page's own, and only this one ends the sending state.
    outcome(false);
    EXPECT_FALSE(tail().isProgressAnimating());
    EXPECT_EQ(tail().sendingStatus(), text("Feedback_SendingCompletedWithError_Text"));
    // A later rating's outcome leaves the status line alone.
    manager_->sendCallQualityFeedback(4, QStringLiteral("1234"), QString(), false);
    // The page has nothing pending now, so its last status has to stay even though this outcome is
    // a success.
    outcome(true);
    EXPECT_EQ(tail().sendingStatus(), text("Feedback_SendingCompletedWithError_Text"));
}

TEST_F(SupportSettingsPage, TriggerTextsAreSentAsTextWithoutDeveloperTriggers) {
    // The rest of the test holds only with the triggers off, so it stops here if they are on.
    ASSERT_FALSE(HVNSupportSettingsViewModel::developerTriggersEnabled());
    const QString messages[] = {QStringLiteral(" -=BREAK UP=-\n"), QStringLiteral("-=STOP IT=-"),
                                QStringLiteral("-=break up=-")};
    for (const QString& message : messages) {
        // Emptied for each message, so that entry 0 is always the one just sent.
        sender_.sent.clear();
        fill(message);
        send();
        ASSERT_EQ(sender_.sent.size(), 1u) << message.toStdString();
        EXPECT_EQ(sender_.sent[0].data.message, message);
        // Ends the sending state. Without it the button would stay off and the next message would
        // never leave.
        outcome(true);
    }
}

// Sorting works within one choice of files: new files are sorted among themselves and added after
// the rows already there.
TEST_F(SupportSettingsPage, AttachmentsAreUniqueAndSorted) {
    const QUrl c = file("c.txt"), a = file("a.txt"), b = file("b.txt"), d = file("d.txt");
    attach({c});
    // Five URLs bring only three new rows: c has a row already and b is given twice. The result is
    // c, then a, b and d.
    attach({c, b, a, b, d});
    EXPECT_EQ(fileRows(), (QList<QUrl>{c, a, b, d}));
    EXPECT_EQ(manager_->attachmentsCount(), 4);
    // Rows: head, separator, four files, summary, tail.
    EXPECT_EQ(page_->numberOfRows(), 8);
    auto* cell = qobject_cast<HVNSupportSettingsFileToUploadCellView*>(page_->viewForRow(2));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->fileName(), QStringLiteral("c.txt"));
    EXPECT_EQ(cell->infoLabel()->text(), FormatUploadFileSize(100));
    cell->removeButton()->click();
    EXPECT_EQ(fileRows(), (QList<QUrl>{a, b, d}));
    // Removing a row has to take the file out of the manager's list too, which is the one that
    // gets sent.
    EXPECT_EQ(manager_->attachmentsCount(), 3);
    attach({c});
    // Once removed, c counts as new and goes to the end, although it sorts before d.
    EXPECT_EQ(fileRows(), (QList<QUrl>{a, b, d, c}));
    // Removing every file leaves head and tail only.
    while (!fileRows().isEmpty()) {
        // The cell is looked up again on each turn, because every removal moves the next file up
        // to row 2.
        qobject_cast<HVNSupportSettingsFileToUploadCellView*>(page_->viewForRow(2))
            ->removeButton()
            ->click();
    }
    // The separator and the summary go with the last file.
    EXPECT_EQ(page_->numberOfRows(), 2);
    EXPECT_EQ(manager_->attachmentsCount(), 0);
}

// The limit itself is still allowed: 10000000 bytes can be sent, one byte more can't.
TEST_F(SupportSettingsPage, TheSizeLimitHoldsBeforeSending) {
    const QString limitText =
        text("SupportSettings_UploadFilesError_Size_Text").arg(FormatUploadFileSize(10000000));
    const struct {
        qint64 size;
        bool fails;
    } rows[] = {{10000000, false}, {10000001, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        sender_.sent.clear();
        const QUrl url =
            writeFile(dir_.filePath(QStringLiteral("big-%1.bin").arg(row.size)), row.size);
        attach({url});
        EXPECT_EQ(tail().isSendingButtonEnabled(), !row.fails);
        // A file too large by itself turns off the upload button too. In
        // RemovingAFileRetriesTheOthersWithinTheLimit, where each file would fit alone, that
        // button stays on.
        EXPECT_EQ(head().isUploadFilesButtonEnabled(), !row.fails);
        ASSERT_NE(summaryCell(), nullptr);
        EXPECT_EQ(summaryCell()->errorString(), row.fails ? limitText : QString());
        // With a valid form, only the file's size can hold the message back.
        fill(QStringLiteral("hello"));
        send();
        EXPECT_EQ(sender_.sent.size(), row.fails ? 0u : 1u);
        if (!row.fails) {
            // Only a message that was sent gets an outcome; the row over the limit has none
            // pending.
            outcome(true);
        }
        // The file over the limit is still attached at this point and would block whatever
        // follows.
        page_->clearAttachments();
    }
}

TEST_F(SupportSettingsPage, RemovingAFileRetriesTheOthersWithinTheLimit) {
    // Each file fits under 10000000 alone, but together they make 12000000, so one loads and the
    // other is held back.
    const QUrl a = file("a.bin", 6000000), b = file("b.bin", 6000000);
    attach({a, b});
    EXPECT_FALSE(tail().isSendingButtonEnabled());
    // Says that a file is still waiting to be loaded, which the page needs to know when space
    // becomes free.
    EXPECT_NE(page_->minimalNotLoadedFileSize(), HVNSupportSettingsViewController::kNoSize);
    EXPECT_TRUE(head().isUploadFilesButtonEnabled());
    // Whichever loaded first stays; removing it lets the other load after 1 s.
    const qsizetype loadedRow = page_->structure().attachmentRecordAtIndex(2)->isLoaded() ? 2 : 3;
    // The two files are in rows 2 and 3, so 5 minus the loaded row gives the other one: 5 - 2 = 3
    // and 5 - 3 = 2. Its URL is taken before the removal shifts the rows.
    const QUrl kept = page_->structure().attachmentRecordAtIndex(5 - loadedRow)->url();
    qobject_cast<HVNSupportSettingsFileToUploadCellView*>(page_->viewForRow(loadedRow))
        ->removeButton()
        ->click();
    // 999 ms and then 1 ms pin the retry to a full second: at 999 ms nothing may have changed yet.
    clock_.advance(999ms);
    EXPECT_FALSE(tail().isSendingButtonEnabled());
    clock_.advance(1ms);
    // The retried file loads on the loader's worker; its states reach the
    // page later, so wait for the loaded state itself.
    ASSERT_TRUE(test::waitUntil([&] {
        // After the removal the remaining file is the only one and stands in row 2, whichever of
        // the two it was.
        return page_->structure().attachmentRecordAtIndex(2)->isLoaded() &&
               tail().isSendingButtonEnabled();
    }));
    EXPECT_EQ(fileRows(), QList<QUrl>{kept});
}

// The row appears at once, but the file is handed on only after a delay. Removing the row within
// that delay has to cancel the handing on as well.
TEST_F(SupportSettingsPage, AFileRemovedBeforeItIsHandedOnIsNotAttached) {
    const QUrl a = file("a.txt");
    chosen_ = {a};
    // Clicks the button itself because attach() would wait until the file had loaded, which is too
    // late for this case.
    head().uploadFilesButton()->click();
    clock_.advance(100ms);
    qobject_cast<HVNSupportSettingsFileToUploadCellView*>(page_->viewForRow(2))
        ->removeButton()
        ->click();
    // Well past the 500 ms that attach() needs, so a hand-on that was still pending would have
    // happened by now.
    clock_.advance(1s);
    EXPECT_EQ(manager_->attachmentsCount(), 0);
    fill(QStringLiteral("hello"));
    send();
    ASSERT_EQ(sender_.sent.size(), 1u);
    // Looks for this one file instead of an empty list, since the log box is ticked and an archive
    // may be sent.
    EXPECT_FALSE(sender_.sent[0].files.contains(a.toLocalFile()));
}

TEST_F(SupportSettingsPage, AMissingFileFailsInsteadOfBeingLeftOut) {
    // This path is never created. attach() still returns, because a failed load ends its wait too.
    const QUrl missing = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("gone.txt")));
    attach({missing});
    EXPECT_EQ(page_->structure().attachmentRecordAtIndex(2)->errorReason(),
              SupportRecordErrorReason::LoadingFailed);
    // A file that can't be read blocks sending, so the user learns of it before the message leaves
    // without it.
    EXPECT_FALSE(tail().isSendingButtonEnabled());
}

TEST_F(SupportSettingsPage, TheSupportLinkOpensTheCommunityPage) {
    // Has to exist before the click so that it can record what the click opens.
    test::OpenedUrls opened;
    tail().supportLinkButton()->click();
    ASSERT_EQ(opened.urls().size(), 1u);
    EXPECT_EQ(opened.urls()[0], QUrl(settings_.communityPageURL()));
}

TEST_F(SupportSettingsPage, ChoosingNothingReportsNothing) {
    chosen_ = {};
    head().uploadFilesButton()->click();
    clock_.advance(1s);
    // Only the head and the tail: cancelling the choice adds no file, separator or summary row.
    EXPECT_EQ(page_->numberOfRows(), 2);
}

TEST(SupportSettingsCells, FileRowLook) {
    test::EnglishCatalog english;
    // An error decides the look of the row: it hides the bar at any progress, even 0.9, and
    // changes the background. Without an error the bar needs real progress, so 0.0005 still counts
    // as none. With neither information nor error the label shows one space and stays visible,
    // which keeps the row's height.
    const struct {
        double progress;
        const char* info;
        const char* error;
        unsigned reason;
        const char* infoShown;  // null: hidden
        bool bar;
        bool errorBackground;
    } rows[] = {
        {0, nullptr, nullptr, 0, " ", false, false},
        {0.0005, nullptr, nullptr, 0, " ", false, false},
        {0.5, nullptr, nullptr, 0, " ", true, false},
        {0.5, "1 KB", nullptr, 0, "1 KB", true, false},
        {0.5, nullptr, "File loading failed.", 1, nullptr, false, true},
        {0.9, "1 KB", "too big", 2, "1 KB", false, true},
    };
    for (const auto& row : rows) {
        HVNSupportSettingsFileToUploadCellView cell;
        cell.validateWithProgress(
            row.progress, row.info ? QString::fromLatin1(row.info) : QString(),
            row.error ? QString::fromLatin1(row.error) : QString(), row.reason);
        SCOPED_TRACE(row.progress);
        // The cell is never put on screen, so isVisible() would be false for every part.
        // isHidden() tells whether the cell itself hid the part.
        EXPECT_EQ(cell.infoLabel()->isHidden(), row.infoShown == nullptr);
        if (row.infoShown) {
            EXPECT_EQ(cell.infoLabel()->text(), QString::fromLatin1(row.infoShown));
        }
        EXPECT_EQ(cell.errorLabel()->isHidden(), row.error == nullptr);
        EXPECT_EQ(cell.progressIndicator()->isHidden(), !row.bar);
        EXPECT_EQ(cell.backgroundColor(),
                  row.errorBackground ? cell.errorBackgroundColor() : cell.normalBackgroundColor());
        // Keeps a line of height with nothing to say.
        EXPECT_GT(cell.minimalCellViewHeightForWidth(278), 10);
    }
}

// What the cells say may name a file of the disk or carry a server's words:
// each shows it as it came and follows no picture in it.
TEST(SupportSettingsCells, TextsShowMarkupAsItCame) {
    // Each function builds one kind of cell inside the holder, gives it the text and returns the
    // label that should show it. The holder is the parent and deletes the cell with itself.
    const struct {
        const char* what;
        std::function<QLabel*(QWidget&, const QString&)> show;
    } rows[] = {
        {"file row, error",
         [](QWidget& holder, const QString& text) {
             auto* cell = new HVNSupportSettingsFileToUploadCellView(&holder);
             cell->validateWithProgress(0.5, QString(), text, 1);
             return cell->errorLabel();
         }},
        {"file row, information",
         [](QWidget& holder, const QString& text) {
             auto* cell = new HVNSupportSettingsFileToUploadCellView(&holder);
             cell->validateWithProgress(0.5, text, QString(), 0);
             return cell->infoLabel();
         }},
        {"summary, error",
         [](QWidget& holder, const QString& text) {
             auto* cell = new HVNSupportSettingsSummaryCellView(&holder);
             cell->setErrorString(text);
             return cell->errorLabel();
         }},
        {"summary, information",
         [](QWidget& holder, const QString& text) {
             auto* cell = new HVNSupportSettingsSummaryCellView(&holder);
             cell->setInfoString(text);
             return cell->infoLabel();
         }},
        {"sending status",
         [](QWidget& holder, const QString& text) {
             auto* cell = new HVNSupportSettingsTailCellView(&holder);
             // This cell is set up before its status is given; the file and summary cells above
             // are used as constructed.
             cell->setupView();
             cell->setSendingStatus(text);
             return cell->sendingStatusLabel();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::MarkupProbe probe;
        ASSERT_TRUE(probe.ok());
        QWidget holder;
        holder.resize(278, 400);
        // The order matters: the text goes in first, then the holder is shown and painted by
        // grab(). A label that followed the picture would have opened it by the time the probe is
        // asked.
        QLabel* label = row.show(holder, probe.text());
        holder.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
        holder.grab();
        EXPECT_FALSE(probe.pictureOpened());
        EXPECT_EQ(test::shownText(*label).toStdString(), probe.text().toStdString());
    }
}

TEST(SupportSettingsCells, SendButtonOpacity) {
    HVNSupportSettingsTailCellView cell;
    cell.setupView();
    EXPECT_EQ(cell.sendingButtonOpacity(), 1.0);
    cell.setSendingButtonEnabled(false);
    EXPECT_EQ(cell.sendingButtonOpacity(), 0.5);
    cell.stopProgressAnimation();
    // Enabled and opacity are two separate states: stopping the spinner turns the button on but
    // leaves the opacity at 0.5.
    EXPECT_TRUE(cell.isSendingButtonEnabled());
    EXPECT_EQ(cell.sendingButtonOpacity(), 0.5);
}

TEST(SupportSettingsCells, SummaryHidesEmptyTexts) {
    HVNSupportSettingsSummaryCellView cell;
    cell.setErrorString(QStringLiteral("limit"));
    EXPECT_FALSE(cell.errorLabel()->isHidden());
    // The information text was never set, so its label is hidden from the start.
    EXPECT_TRUE(cell.infoLabel()->isHidden());
    cell.setErrorString(QString());
    // A null and an empty QString compare equal, so this holds for either.
    EXPECT_EQ(cell.errorString(), QString(""));
    EXPECT_TRUE(cell.errorLabel()->isHidden());
}

TEST_F(SupportSettingsPage, FitsThePanelWidthWithAccessibleControls) {
    // A long status and field errors wrap rather than widen the page.
    page_->setSendingStatusText(
        QStringLiteral("The message could not be sent because the server "
                       "did not answer within the time allowed."));
    model_->validateField(QString(), HVNSupportFieldEmail);
    // The name is far wider than the panel, so the row has to wrap it.
    attach({file("a-file-with-a-rather-long-name-that-has-to-wrap-somewhere.txt")});
    // Lets pending layout work finish; the sizes read below would otherwise be out of date.
    QCoreApplication::processEvents();
    QScrollArea* scroll = page_->scrollView();
    // A maximum of 0 means there is nothing to scroll to sideways.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), 278);
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    for (QLabel* label : scroll->widget()->findChildren<QLabel*>()) {
        if (label->isVisibleTo(scroll->widget()) && !label->text().isEmpty()) {
            // geometry() is in the parent's coordinates, so each label is measured against its own
            // parent and not the page.
            EXPECT_LE(label->geometry().right(), label->parentWidget()->width())
                << label->text().toStdString();
        }
    }
    // Every row is as high as its content needs: nothing is cut off at its
    // bottom; an empty summary keeps one point.
    for (qsizetype row = 0; row < page_->numberOfRows(); ++row) {
        SelfSizedTableCellView* cell = page_->viewForRow(row);
        for (QWidget* w : cell->findChildren<QWidget*>()) {
            // Takes only direct children of the content view. A widget nested deeper has its
            // geometry relative to another parent, so comparing it with the cell's height would
            // mean nothing.
            if (w->isVisibleTo(cell) && w->parentWidget() == cell->contentView()) {
                EXPECT_LE(w->geometry().bottom(), cell->height())
                    << row << " " << w->metaObject()->className();
            }
        }
    }
    // An empty summary keeps one point.
    EXPECT_GE(page_->heightOfRow(page_->structure().summaryRecordIndex()), 1.0);
    int controls = 0;
    for (QWidget* w : scroll->widget()->findChildren<QWidget*>()) {
        // The kinds of widget a user can press or type into; each needs a name for a screen
        // reader.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QTextEdit*>(w) || qobject_cast<QComboBox*>(w);
        if (control && w->isVisibleTo(scroll->widget())) {
            ++controls;
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        }
    }
    // Without this count the loop would also pass if it found no controls at all.
    EXPECT_GE(controls, 10);
}

// Shows that settings and a clock are enough for the coordinator to build this page. The
// coordinator is declared last, so it is destroyed before the settings and clock it points to.
TEST(SupportSettingsCoordinator, TheSupportTabShowsThePage) {
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    ManualAppClock clock;
    HVNSettingsCoordinator coordinator;
    coordinator.setAppSettings(&settings);
    coordinator.setClock(&clock);
    // Has to come before the page is asked for; the returned view itself isn't needed here.
    coordinator.createRootViewController();
    auto* page = qobject_cast<HVNSupportSettingsViewController*>(
        coordinator.supportSettingsViewController());
    // The cast gives null if the coordinator returned another kind of view, and stopping here
    // keeps the next line from reading through it.
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->accessibleName(), qtTrId("Settings_SupportTab_Header_Text"));
}

}  // namespace
}  // namespace orvo
