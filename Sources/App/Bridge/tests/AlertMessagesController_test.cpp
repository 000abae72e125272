// The standard alerts, run modal on the offscreen platform and answered by
// a click or a key queued before they open: buttons and their texts, the
// default and the Escape button, which handler runs, plain-text titles and
// messages, and the temporary alert on the manual clock.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/EngineErrors.h"
#include "Core/Base/AppClock.h"

namespace {

using namespace orvo;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// What an alert showed.
struct Shown {
    std::string caption;
    std::string title;
    std::string message;
    Strings buttons;
    std::string defaultButton;
    bool plainText = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

std::string s(const QString& text) {
    return text.toStdString();
}

Shown read(QMessageBox& box) {
    Shown shown{
        s(box.windowTitle()), s(box.text()), s(box.informativeText()), {}, {}, false, box.icon()};
    for (QAbstractButton* b : box.buttons()) {
        shown.buttons.push_back(s(b->text()));
    }
    // Buttons in the order they were added (the box lays them out by role).
    std::sort(shown.buttons.begin(), shown.buttons.end());
    shown.defaultButton = box.defaultButton() ? s(box.defaultButton()->text()) : "";
    // QMessageBox makes this label only once it has informative text, so a missing one passes. The
    // label has a text format of its own, which textFormat() does not report, hence the lookup by
    // Qt's internal object name.
    const auto* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel");
    shown.plainText = box.textFormat() == Qt::PlainText &&
                      (informative == nullptr || informative->textFormat() == Qt::PlainText);
    return shown;
}

// How the user ends the alert: a button by its text, or a key.
struct Answer {
    std::string button;  // "" : `key`
    Qt::Key key = Qt::Key_unknown;
};

// Queues the answer for the next modal alert; `shown` gets what it showed.
void answerNextAlert(const Answer& answer, Shown* shown, int attempts = 200) {
    // A modal alert blocks its caller, so the answer is posted before the alert opens and the
    // alert's own event loop runs it. The lambda copies the answer but keeps the raw `shown`
    // pointer, which has to stay valid until then.
    QMetaObject::invokeMethod(
        qApp,
        [=] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No message box is active yet: post again, up to 200 more times, so that other queued
            // events can run in between. After that the answer is given up.
            if (box == nullptr) {
                if (attempts > 0) {
                    answerNextAlert(answer, shown, attempts - 1);
                }
                return;
            }
            *shown = read(*box);
            if (!answer.button.empty()) {
                for (QAbstractButton* b : box->buttons()) {
                    if (s(b->text()) == answer.button) {
                        b->click();
                        return;
                    }
                }
                // A missing button fails the test but still ends the alert, whose event loop would
                // otherwise keep the test waiting.
                ADD_FAILURE() << "no button " << answer.button;
                box->done(0);
                return;
            }
            QTest::keyClick(box, answer.key);
            // A key that ends nothing: the alert stays; close it through its
            // first button, which the test then sees as "still open".
            QPointer<QMessageBox> open = box;
            // Posted rather than checked at once, so that events the key has queued run first. The
            // marker is appended after read() has sorted the texts, so it comes last, and the
            // click runs that button's handler.
            QMetaObject::invokeMethod(
                qApp,
                [=] {
                    if (open && open->isVisible()) {
                        shown->buttons.push_back("<still open>");
                        open->buttons().front()->click();
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Initialized before main, when no translator is installed and qtTrId returns the id itself. The
// comparisons with alert texts therefore hold only while the alerts see the untranslated ids too.
const std::string kOk = s(qtTrId("WarningDialog_OK_Button_Text"));
const std::string kFeedback = s(qtTrId("WarningDialog_Feedback_Button_Text"));
const std::string kCaption = s(qtTrId("Application_Title"));

// Expected button lists need the same order as those from read(), which sorts them by text.
Strings sorted(Strings v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Without a handler OK is the only button; with one the feedback button joins it. OK stays the
// default, so Return leaves the count at 0, as Escape does, and only the click on feedback makes
// it 1.
TEST(AlertMessagesController, AlertWithFeedbackRunsTheHandlerOnlyForFeedback) {
    struct Row {
        bool handler;
        Answer answer;
        Strings buttons;
        int runs;
    };
    const Row rows[] = {
        {false, {kOk}, {kOk}, 0},
        {false, {"", Qt::Key_Escape}, {kOk}, 0},
        {true, {kOk}, {kOk, kFeedback}, 0},
        {true, {kFeedback}, {kOk, kFeedback}, 1},
        {true, {"", Qt::Key_Escape}, {kOk, kFeedback}, 0},
        {true, {"", Qt::Key_Return}, {kOk, kFeedback}, 0},
    };
    for (const Row& row : rows) {
        int runs = 0;
        Shown shown;
        answerNextAlert(row.answer, &shown);
        AlertMessagesController::showAlertWithTitle(
            QString("<b>Title</b>"), QString("Message & <i>more</i>"),
            row.handler ? AlertHandler([&] { ++runs; }) : AlertHandler());
        const std::string what = row.answer.button + std::to_string(row.answer.key);
        EXPECT_EQ(shown.buttons, sorted(row.buttons)) << what;
        EXPECT_EQ(shown.defaultButton, kOk) << what;
        EXPECT_EQ(runs, row.runs) << what;
        EXPECT_EQ(shown.caption, kCaption);
        // The tags have to come back character for character; with the plain-text check below this
        // shows that they are displayed and not interpreted.
        EXPECT_EQ(shown.title, "<b>Title</b>");
        EXPECT_EQ(shown.message, "Message & <i>more</i>");
        EXPECT_TRUE(shown.plainText);
        EXPECT_EQ(shown.icon, QMessageBox::Warning);
    }
}

TEST(AlertMessagesController, TitlesAndMessagesOfTheAlertKinds) {
    struct Row {
        const char* name;
        std::function<void()> show;
        std::string title;
        std::string message;
    };
    // The failure reason becomes the message: here "Busy here" goes with the title "The call
    // failed". The second error has no reason, so the unknown-reason text takes its place.
    const AppError withReason{
        "ZVEngineErrorDomain",
        4,
        {{kLocalizedDescriptionKey, "The call failed"}, {"NSLocalizedFailureReason", "Busy here"}}};
    const AppError withoutReason{"ZVEngineErrorDomain", 4, {{kLocalizedDescriptionKey, "Lost"}}};
    const Row rows[] = {
        {"defaults", [] { AlertMessagesController::showAlertWithTitle({}, {}, {}); },
         s(qtTrId("No Title")), s(qtTrId("No Message"))},
        {"error", [&] { AlertMessagesController::showErrorAlert(withReason, {}); },
         "The call failed", "Busy here"},
        {"error without reason",
         [&] { AlertMessagesController::showErrorAlert(withoutReason, {}); }, "Lost",
         s(qtTrId("Unknown reason."))},
        {"exception",
         [] {
             AlertMessagesController::showExceptionAlert(
                 ZVException("ZVEngineException", "EngineNotStarted"), {});
         },
         s(qtTrId("ZVEngineException")), s(qtTrId("EngineNotStarted"))},
        {"camera", [] { AlertMessagesController::cameraAccessDenied(); },
         s(qtTrId("MacOS_Permissions_Error_Title")),
         s(qtTrId("MacOS_Permissions_Error_Camera_Access_Text"))},
        {"microphone", [] { AlertMessagesController::microphoneAccessDenied(); },
         s(qtTrId("MacOS_Permissions_Error_Title")),
         s(qtTrId("MacOS_Permissions_Error_Microphone_Access_Text"))},
    };
    for (const Row& row : rows) {
        Shown shown;
        answerNextAlert({kOk}, &shown);
        row.show();
        EXPECT_EQ(shown.title, row.title) << row.name;
        EXPECT_EQ(shown.message, row.message) << row.name;
        EXPECT_EQ(shown.buttons, Strings{kOk}) << row.name;
        EXPECT_EQ(shown.caption, kCaption) << row.name;
    }
}

// An empty title makes no button, yet the handlers keep their places: with "", "Two", "Three" a
// click on "Three" runs the third handler, not the second. The first button made is the default,
// and three empty titles give a lone OK that runs no handler.
TEST(AlertMessagesController, ThreeButtonAlertGivesHandlersThePlacesOfTheButtonsMade) {
    struct Row {
        Strings titles;
        Answer answer;
        Strings buttons;
        std::string defaultButton;
        Strings ran;
    };
    // Where Escape meets only "One" and "Two" the key ends nothing, so the queued follow-up adds
    // the marker and clicks the front button; that click is why "first" has run.
    const Row rows[] = {
        {{"One", "Two", "Three"}, {"Three"}, {"One", "Two", "Three"}, "One", {"third"}},
        {{"One", "Two", "Three"}, {"", Qt::Key_Return}, {"One", "Two", "Three"}, "One", {"first"}},
        {{"", "Two", "Three"}, {"Two"}, {"Two", "Three"}, "Two", {"second"}},
        {{"", "Two", "Three"}, {"Three"}, {"Two", "Three"}, "Two", {"third"}},
        {{"One", "", "Three"}, {"Three"}, {"One", "Three"}, "One", {"third"}},
        // Escape ends through a button titled "Cancel" only.
        {{"Settings", "Cancel", ""},
         {"", Qt::Key_Escape},
         {"Settings", "Cancel"},
         "Settings",
         {"second"}},
        {{"One", "Two", ""},
         {"", Qt::Key_Escape},
         {"One", "Two", "<still open>"},
         "One",
         {"first"}},
        {{"", "", ""}, {kOk}, {kOk}, kOk, {}},
    };
    for (const Row& row : rows) {
        Strings ran;
        Shown shown;
        answerNextAlert(row.answer, &shown);
        AlertMessagesController::showAlertWithTitle(
            QString("T"), QString("M"), QString("Caption"), QString::fromStdString(row.titles[0]),
            [&] { ran.push_back("first"); }, QString::fromStdString(row.titles[1]),
            [&] { ran.push_back("second"); }, QString::fromStdString(row.titles[2]),
            [&] { ran.push_back("third"); });
        const std::string what =
            row.titles[0] + "|" + row.titles[1] + "|" + row.titles[2] + " " + row.answer.button;
        Strings expected = row.buttons;
        // The marker is taken off before sorting and put back after it: "<" sorts before capital
        // letters, so it would move to the front, while in `shown` it is last.
        const bool stillOpen = !expected.empty() && expected.back() == "<still open>";
        if (stillOpen) {
            expected.pop_back();
        }
        expected = sorted(expected);
        if (stillOpen) {
            expected.push_back("<still open>");
        }
        EXPECT_EQ(shown.buttons, expected) << what;
        EXPECT_EQ(shown.defaultButton, row.defaultButton) << what;
        EXPECT_EQ(ran, row.ran) << what;
        EXPECT_EQ(shown.caption, "Caption");
    }
}

// This alert returns at once instead of blocking, so the test drives it directly and queues no
// answer. The timeout has to close it without running the handler, which only a click does.
TEST(AlertMessagesController, TemporaryAlertClosesOnTheClockWithoutItsHandler) {
    struct Row {
        double timeout;
        std::chrono::milliseconds pressAfter;  // negative: never pressed
        // Clock time from opening to the final check, with the wait before the press included.
        std::chrono::milliseconds watched;
        bool closed;
        int runs;
    };
    // Timeouts are in seconds, and 0 means none: that alert is still open after an hour. For 5 the
    // limit is exact, open at 4999 ms and gone at 5000 ms.
    const Row rows[] = {
        {0, -1ms, 3600s, false, 0},
        {5, -1ms, 4999ms, false, 0},
        {5, -1ms, 5000ms, true, 0},
        {5, 2000ms, 10s, true, 1},
        {0, 100ms, 1s, true, 1},
        // Beyond any clock: it stays.
        {1e30, -1ms, 3600s, false, 0},
    };
    for (const Row& row : rows) {
        ManualAppClock clock;
        QMainWindow window;
        window.show();
        int runs = 0;
        // The QPointer turns null once the alert is deleted, which is how the test tells closed
        // from open.
        QPointer<QMessageBox> alert = AlertMessagesController::showTemporatyOkAlertWithTitle(
            "Recording", "Recording stopped", row.timeout, [&] { ++runs; }, &window, clock);
        ASSERT_FALSE(alert.isNull());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->parentWidget(), &window);
        const Shown shown = read(*alert);
        EXPECT_EQ(shown.buttons, Strings{kOk});
        EXPECT_EQ(shown.caption, kCaption);
        EXPECT_EQ(shown.icon, QMessageBox::Information);
        EXPECT_TRUE(alert->isVisible());
        if (row.pressAfter >= 0ms) {
            clock.advance(row.pressAfter);
            ASSERT_FALSE(alert.isNull());
            alert->buttons().front()->click();
        }
        // Only the rest is advanced: 10 s less 2000 ms leaves 8000 ms, which takes the clock past
        // the 5 s timeout of an alert already pressed, and the count must stay 1. For -1 ms the
        // maximum is 0, so the full time is advanced.
        clock.advance(row.watched - std::max(row.pressAfter, 0ms));
        // No event loop runs here, so deletions put off with deleteLater() would stay pending
        // without this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(alert.isNull(), row.closed) << row.timeout << " " << row.watched.count();
        EXPECT_EQ(runs, row.runs) << row.timeout << " " << row.watched.count();
        // Removes an alert that stayed open while `runs`, which its handler captures by reference,
        // still exists. For a closed one the pointer is null and delete does nothing.
        delete alert.data();
    }
}

}  // namespace
