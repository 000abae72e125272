// The survey over a real feedback manager whose sender keeps the reports;
// the tests end each upload through the manager's sender callbacks.
#include "Call/CallQualityCoordinator.h"

#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/RecordingFeedbackSender.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "Call/HVNRatingControl.h"
#include "EnglishCatalog.h"
#include "OpenedUrls.h"
#include "UIControls/HVNBorderedTextView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

using zvcontrols::test::over;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

// Counts the closings reported by the coordinator. The fixture keeps one for the whole test, so
// tests that loop over rows set count back to 0 themselves.
class Closings final : public CallQualityCoordinatorDelegate {
public:
    void didCloseCallQualityDialog() override { ++count; }
    int count = 0;
};

// Holds the settings, the recording sender and the closings for one test, while open() builds the
// manager, the coordinator and the window. Tests then act on the page shown and report the end of
// an upload by calling the manager.
class CallQualitySurvey : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its catalog or its folders.
        ASSERT_TRUE(english_.installed());
        env_ = feedbackEnvironmentUnder(dir_.path(), QStringLiteral("Ann"));
        ASSERT_FALSE(env_.logFolder.isEmpty());
    }
    // The survey shown, after `storedEmail` (none: null) was stored.
    void open(const QString& storedEmail = QString()) {
        // Null and empty differ here: open() leaves the settings alone, while an empty but
        // non-null string would be stored.
        if (!storedEmail.isNull()) {
            settings_.setFeedbackUserEmail(storedEmail);
        }
        // A second open() in the same test replaces the manager, the coordinator and the window.
        // What settings_, sender_ and closings_ hold carries over, so a loop over rows has to
        // clear what it depends on.
        manager_ = std::make_unique<ZVFeedbackManager>(settings_, sender_, env_);
        coordinator_ = std::make_unique<CallQualityCoordinator>(&settings_);
        coordinator_->setDelegate(closings_);
        coordinator_->setCallNumber(QStringLiteral("4455@meet.example.org"));
        main_ = coordinator_->createRootViewController();
        // Given after the survey exists: it reaches the survey too.
        coordinator_->setFeedbackManager(manager_.get());
        main_->resize(600, 560);
        main_->show();
    }
    CallQualityViewController* survey() const {
        // The cast gives null when another page is shown, so the tests also use survey() and
        // done() to ask which page is up.
        return qobject_cast<CallQualityViewController*>(main_->contentViewController());
    }
    CallQualityDoneViewController* done() const {
        return qobject_cast<CallQualityDoneViewController*>(main_->contentViewController());
    }
    // Presses and releases the pointer on star `n` (from 1).
    void clickStar(int n) {
        HVNRatingControl& stars = *survey()->ratingIndicator();
        // The control counts stars from 0 while n counts from 1: clickStar(4) clicks at position
        // 3. The offset moves the point from the star's corner into the star.
        const QPointF at = stars.pointOfStarAtPosition(n - 1, false) + QPointF(4, 8);
        QTest::mouseClick(&stars, Qt::LeftButton, {}, at.toPoint());
    }
    void typeEmail(const QString& text) {
        survey()->emailValueTextFieldView()->textField()->setText(text);
    }

    test::EnglishCatalog english_;
    // Must stay above settings_, whose initializer asks dir_ for the file's path; members are
    // initialized in the order they are declared.
    QTemporaryDir dir_;
    AppSettings settings_{dir_.filePath(QStringLiteral("Orvo.conf"))};
    FeedbackEnvironment env_;
    RecordingFeedbackSender sender_;
    std::unique_ptr<ZVFeedbackManager> manager_;
    std::shared_ptr<Closings> closings_ = std::make_shared<Closings>();
    // Declared after the manager it is given, so at the end of a test the coordinator goes first.
    std::unique_ptr<CallQualityCoordinator> coordinator_;
    // A guarded pointer that becomes null when the window is deleted, which lets a test see that
    // the window went with its coordinator.
    QPointer<CallQualityMainViewController> main_;
};

TEST(CallQualityTexts, RatingTextByWholeStars) {
    const test::EnglishCatalog english;
    // Fractions are cut off and not rounded: 2.9 reads "Not bad", the text for two stars, and not
    // "Good". A value past five stars has a text of its own, "Unknown".
    const struct {
        float rating;
        const char* text;
    } rows[] = {{0, "No rating"}, {1, "Bad"},       {2.9f, "Not bad"}, {3, "Good"},
                {4, "Very good"}, {5, "Excellent"}, {6, "Unknown"}};
    for (const auto& row : rows) {
        EXPECT_EQ(CallQualityViewController::textForCallQuality(row.rating),
                  QString::fromUtf8(row.text))
            << row.rating;
    }
}

TEST_F(CallQualitySurvey, AStoredAddressHidesTheFieldAndAllowsSendAtOnce) {
    open(QStringLiteral("old@example.org"));
    EXPECT_FALSE(survey()->emailValueTextFieldView()->isVisible());
    EXPECT_TRUE(survey()->sendButton()->isEnabled());
    survey()->sendButton()->click();
    ASSERT_EQ(sender_.sent.size(), 1u);
    // With no star chosen, words take the place of the asterisks. With no comment typed, the
    // message ends after the call's address, without a comma.
    EXPECT_EQ(sender_.sent[0].data.message,
              QStringLiteral("Call Quality Feedback No rating selected\r\n4455@meet.example.org"));
    // The stored address is kept as it was.
    EXPECT_EQ(settings_.feedbackUserEmail(), QStringLiteral("old@example.org"));
}

TEST_F(CallQualitySurvey, SendFollowsTheTypedAddress) {
    open();
    EXPECT_TRUE(survey()->emailValueTextFieldView()->isVisible());
    // The steps run in turn on one field, so the button has to go off again as well as on: "ann@"
    // follows a complete address and disables Send, and the last step enables it once more.
    const struct {
        const char* typed;
        bool enabled;
    } steps[] = {{"", false},
                 {"ann", false},
                 {"ann@example.org", true},
                 {"ann@", false},
                 {"ann@example.org", true}};
    EXPECT_FALSE(survey()->sendButton()->isEnabled());
    for (const auto& step : steps) {
        typeEmail(QString::fromUtf8(step.typed));
        EXPECT_EQ(survey()->sendButton()->isEnabled(), step.enabled) << step.typed;
    }
}

TEST_F(CallQualitySurvey, SendPostsTheReportAndThanksOnlyOnceTaken) {
    // The rows differ in the checkbox alone: one file goes with the report when it is checked,
    // none when it is not.
    const struct {
        bool attachLogs;
        int files;
    } rows[] = {{true, 1}, {false, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.attachLogs);
        // The first row leaves a report, a closing and a stored address behind. The address
        // matters most: if it stayed, the survey would hide the e-mail field in the second row.
        sender_.sent.clear();
        closings_->count = 0;
        settings_.setFeedbackUserEmail(std::nullopt);
        open();
        EXPECT_TRUE(survey()->attachLogsBox()->isChecked());
        EXPECT_FALSE(survey()->sendsLabel()->text().isEmpty());
        survey()->attachLogsBox()->setChecked(row.attachLogs);
        typeEmail(QStringLiteral("ann@example.org"));
        // The rating's text follows the release on the stars, not the press.
        HVNRatingControl& stars = *survey()->ratingIndicator();
        const QPoint fourth = (stars.pointOfStarAtPosition(3, false) + QPointF(4, 8)).toPoint();
        QTest::mousePress(&stars, Qt::LeftButton, {}, fourth);
        // The press alone already sets the control's rating to 4, while the label still has its
        // old text.
        EXPECT_EQ(stars.rating(), 4);
        EXPECT_EQ(survey()->ratingLabel()->text(), QStringLiteral("No rating"));
        QTest::mouseRelease(&stars, Qt::LeftButton, {}, fourth);
        EXPECT_EQ(survey()->ratingLabel()->text(), QStringLiteral("Very good"));
        survey()->textView()->setText(QStringLiteral("echo on the line"));
        survey()->sendButton()->click();

        ASSERT_EQ(sender_.sent.size(), 1u);
        const FeedbackData& data = sender_.sent[0].data;
        // Four asterisks stand for the four stars. The call's address begins the second line, and
        // the typed comment follows it after a comma.
        EXPECT_EQ(data.message,
                  QStringLiteral("Call Quality Feedback ****\r\n4455@meet.example.org, echo on "
                                 "the line"));
        EXPECT_EQ(data.topic, 5u);
        EXPECT_EQ(data.name, QStringLiteral("Ann"));
        EXPECT_EQ(data.email, QStringLiteral("ann@example.org"));
        EXPECT_EQ(sender_.sent[0].files.size(), row.files);
        // Sending stores the typed address, which the next survey would then use without asking.
        EXPECT_EQ(settings_.feedbackUserEmail(), QStringLiteral("ann@example.org"));
        // On its way: still the survey, Send off, a second press posts nothing.
        ASSERT_NE(survey(), nullptr);
        EXPECT_FALSE(survey()->sendButton()->isEnabled());
        // click() does nothing on a disabled button, so the count of reports stays at 1.
        survey()->sendButton()->click();
        EXPECT_EQ(sender_.sent.size(), 1u);

        // The recording sender does not finish an upload itself, so the test reports the end. The
        // page changes within this call, with no waiting.
        manager_->tarnwickDidFinishSendingFeedback();
        ASSERT_NE(done(), nullptr);
        EXPECT_EQ(done()->titleLabel()->text(), QStringLiteral("Thank you!"));
        // A report that was taken brings up the thank-you page but does not close the dialog; that
        // needs the Done button.
        EXPECT_EQ(closings_->count, 0);
        done()->doneButton()->click();
        EXPECT_EQ(closings_->count, 1);
    }
}

TEST_F(CallQualitySurvey, AFailedPostShowsTheErrorAndRetrySendsAgain) {
    open(QStringLiteral("ann@example.org"));
    clickStar(2);
    survey()->sendButton()->click();
    ASSERT_EQ(sender_.sent.size(), 1u);
    // Only the "description" entry is expected on the page, as a second line below the general
    // sentence; the domain and the code do not appear there.
    const AppError refused{QStringLiteral("ZVReportUploadErrorDomain"),
                           3,
                           {{QStringLiteral("description"), QStringLiteral("HTTP status 503")}}};
    manager_->tarnwickDidFailWithError(&refused);
    ASSERT_NE(survey(), nullptr);
    EXPECT_TRUE(survey()->errorLabel()->isVisible());
    EXPECT_EQ(survey()->errorLabel()->text(),
              QStringLiteral("Your feedback could not be sent. Check the connection and try "
                             "again.\nHTTP status 503"));
    EXPECT_EQ(survey()->sendButton()->text(), QStringLiteral("Retry"));
    // After a failure Send has to come back on, or the user could not retry without editing the
    // form.
    EXPECT_TRUE(survey()->sendButton()->isEnabled());
    EXPECT_EQ(closings_->count, 0);

    survey()->sendButton()->click();
    ASSERT_EQ(sender_.sent.size(), 2u);
    // The form was not touched between the two posts, so equal messages show that the failure left
    // the rating and the comment in place.
    EXPECT_EQ(sender_.sent[1].data.message, sender_.sent[0].data.message);
    // Starting the new post takes the old error away, before its outcome is known.
    EXPECT_FALSE(survey()->errorLabel()->isVisible());
    // A failure the sender did not describe still leaves the survey open.
    manager_->tarnwickDidFailWithError(nullptr);
    ASSERT_NE(survey(), nullptr);
    // With a null error there is no description to add, so the text ends after the general
    // sentence.
    EXPECT_EQ(survey()->errorLabel()->text(),
              QStringLiteral("Your feedback could not be sent. Check the connection and try "
                             "again."));
    // A third post after two failures shows that retrying is not limited to one attempt.
    survey()->sendButton()->click();
    manager_->tarnwickDidFinishSendingFeedback();
    EXPECT_NE(done(), nullptr);
}

TEST_F(CallQualitySurvey, SkipCloseAndEscapeEndTheSurveyWithoutSending) {
    const struct {
        const char* how;
        std::function<void(CallQualityViewController&)> act;
    } rows[] = {
        {"skip", [](CallQualityViewController& p) { p.skipButton()->click(); }},
        {"close", [](CallQualityViewController& p) { p.closeButton()->click(); }},
        {"escape", [](CallQualityViewController& p) { QTest::keyClick(&p, Qt::Key_Escape); }},
    };
    // Each row opens a survey of its own, because the one before has been ended by its action.
    for (const auto& row : rows) {
        closings_->count = 0;
        open();
        row.act(*survey());
        EXPECT_EQ(closings_->count, 1) << row.how;
    }
    // Checked once after the loop: the sender is shared by the rows, so a report from any of the
    // three ways would show here.
    EXPECT_TRUE(sender_.sent.empty());
}

TEST_F(CallQualitySurvey, AnUploadEndingAfterTheSurveyWentReachesNothing) {
    open(QStringLiteral("ann@example.org"));
    survey()->sendButton()->click();
    // Destroys the coordinator while the upload is still open. The window goes with it, as the
    // guarded pointer shows, but the manager lives on.
    coordinator_.reset();
    EXPECT_TRUE(main_.isNull());
    // The manager now reports to a survey that is gone. It must not call the destroyed
    // coordinator, and no closing may be counted.
    manager_->tarnwickDidFinishSendingFeedback();
    EXPECT_EQ(closings_->count, 0);
}

TEST_F(CallQualitySurvey, KeyboardAndAccessibleNames) {
    open();
    CallQualityViewController& page = *survey();
    // The keys below go to the stars, and the walk with Tab starts from them, so they need the
    // focus first.
    ASSERT_TRUE(zvcontrols::test::focus(*page.ratingIndicator()));
    // End jumps to the highest rating, five stars, and Left takes one off, which gives four.
    QTest::keyClick(page.ratingIndicator(), Qt::Key_End);
    EXPECT_EQ(page.ratingLabel()->text(), QStringLiteral("Excellent"));
    QTest::keyClick(page.ratingIndicator(), Qt::Key_Left);
    EXPECT_EQ(page.ratingLabel()->text(), QStringLiteral("Very good"));
    // Tab walks the form in reading order.
    std::vector<QWidget*> order{page.textView()->textView(),
                                page.emailValueTextFieldView()->textField(), page.attachLogsBox(),
                                page.skipButton()};
    // Tab is sent to whichever widget has the focus, so each step depends on the one before. Send
    // is not in the list: no address has been typed yet, and a disabled button cannot take the
    // focus.
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // The box starts checked, so Space clears it. The view model is asked instead of the box, to
    // show that the change has reached the value behind it.
    QTest::keyClick(page.attachLogsBox(), Qt::Key_Space);
    EXPECT_FALSE(page.viewModel()->attachLogs());

    const struct {
        QWidget* widget;
        const char* name;
    } named[] = {
        {page.ratingIndicator(), "Rating"},
        {page.textView()->textView(), "Comment"},
        {page.emailValueTextFieldView()->textField(), "Your e-mail address"},
        {page.attachLogsBox(), "Attach the application's log files"},
        {page.skipButton(), "Skip"},
        {page.sendButton(), "Send"},
        {page.closeButton(), "Close"},
        {page.joinCommunityButton(),
         "Questions? Our community answers them on the product's web "
         "site."},
    };
    // These are the names a screen reader is given, so the text fields need one as much as the
    // buttons do.
    for (const auto& row : named) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row.widget);
        ASSERT_NE(a, nullptr) << row.name;
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(row.name));
    }

    // The thank-you page takes the focus on Done, which Space presses.
    typeEmail(QStringLiteral("ann@example.org"));
    // The address typed above has enabled Send. From the next call on the thank-you page is shown,
    // so the test goes through done() and no longer uses page.
    page.sendButton()->click();
    manager_->tarnwickDidFinishSendingFeedback();
    ASSERT_NE(done(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), done()->doneButton());
    // The casts give the list a single element type, which the loop over a braced list needs.
    for (QWidget* widget : {static_cast<QWidget*>(done()->doneButton()),
                            static_cast<QWidget*>(done()->joinCommunityButton())}) {
        EXPECT_FALSE(
            QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).isEmpty());
    }
    QTest::keyClick(done()->doneButton(), Qt::Key_Space);
    EXPECT_EQ(closings_->count, 1);
}

TEST_F(CallQualitySurvey, CommunityLinkOpensOnlyAWebPage) {
    const struct {
        const char* setting;
        bool opened;
    } rows[] = {{"https://community.example.org/", true}, {"file:///etc/passwd", false}};
    for (const auto& row : rows) {
        // These collect the opened addresses by scheme and live for one row, so the second row
        // starts with empty lists.
        test::OpenedUrls https;
        test::OpenedUrls file(QStringLiteral("file"));
        // Stored before open(), so the survey is created with the row's address already in place.
        settings_.setString(QString::fromUtf8(row.setting),
                            QString::fromLatin1(kCommunityPageURLKey));
        open(QStringLiteral("ann@example.org"));
        survey()->joinCommunityButton()->click();
        survey()->sendButton()->click();
        manager_->tarnwickDidFinishSendingFeedback();
        ASSERT_NE(done(), nullptr);
        done()->joinCommunityButton()->click();
        // The link is pressed on the survey and again on the thank-you page, so a web address is
        // expected twice. The file address is expected in neither list.
        const std::vector<QUrl> expected(row.opened ? 2 : 0, QUrl(QString::fromUtf8(row.setting)));
        EXPECT_EQ(https.urls(), expected) << row.setting;
        EXPECT_TRUE(file.urls().empty());
    }
}

TEST_F(CallQualitySurvey, Paint) {
    open();
    // At a ratio of 1, one pixel of the image is one unit of the window, so widget coordinates can
    // be used on the image directly.
    const QImage image = renderAt(*main_, 1, Qt::white);
    // Black at 0.8 around the page, the page white, Send water blue once enabled.
    EXPECT_TRUE(regionIs(image, QRectF(0, 0, 80, 80), over(QColor(0, 0, 0, 204), Qt::white)));
    const QRect page = survey()->geometry();
    EXPECT_TRUE(regionIs(image, QRectF(page.x() + 10, page.y() + 60, 40, 30), Qt::white));
    clickStar(4);
    typeEmail(QStringLiteral("ann@example.org"));
    // Rendered again, because the first image shows Send still disabled and no stars chosen.
    const QImage enabled = renderAt(*main_, 1, Qt::white);
    // The button's position is mapped to the window, because the image covers the window and not
    // just the page.
    const QRect send(survey()->sendButton()->mapTo(main_, QPoint(0, 0)),
                     survey()->sendButton()->size());
    // Left of the title.
    EXPECT_TRUE(regionIs(enabled, QRectF(send.x() + 2, send.y() + 4, 12, send.height() - 8),
                         waterBlueColor()));
    // Four stars of the active artwork, then one of the inactive.
    const HVNRatingControl& stars = *survey()->ratingIndicator();
    // clickStar(4) fills positions 0 to 3, so i = 4 is the one star left in the inactive colour.
    for (int i = 0; i < 5; ++i) {
        const QPointF centre =
            stars.mapTo(main_, (stars.pointOfStarAtPosition(i, true) + QPointF(14, 14)).toPoint());
        EXPECT_TRUE(regionIs(enabled, QRectF(centre - QPointF(4, 3), QSizeF(8, 8)),
                             i < 4 ? QColor(0xFF, 0xB4, 0x00) : QColor(0xDD, 0xE1, 0xE8)))
            << i;
    }
}

}  // namespace
}  // namespace orvo
