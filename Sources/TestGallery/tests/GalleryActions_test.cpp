// The gallery's actions in process: the custom controls window's pop-ups
// filled with "Two" chosen, the custom pop-up taking its chosen item's
// title, the error toggle setting and clearing the errors of the fields and
// the text view; the dialogs window's dialogs, their texts and the keys that
// end them with their answers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

#include "App/Bridge/ErrorPopupDialogCoordinator.h"
#include "TestGallery/DialogWindow.h"
#include "TestGallery/GalleryWindows.h"
#include "UIControls/HVNBorderedTextView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNTextFieldView.h"

namespace {

using namespace orvo;

// The window's log appends to `lines`, so each check on an action reads the text the gallery would
// print. Controls are found by title and cast to their expected class; a missing or differently
// typed one gives null and stops the test before it is used.
TEST(GalleryActionsTest, PopUpsAndErrorToggle) {
    QStringList lines;
    HVNTestCustomControlsWindowController window([&](const QString& line) { lines << line; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto* view = dynamic_cast<HVNPopUpButtonView*>(window.control("Pop-up"));
    auto* plain = dynamic_cast<QComboBox*>(window.control("Plain pop-up"));
    auto* custom = dynamic_cast<HVNPopUpButton*>(window.control("Custom pop-up"));
    ASSERT_TRUE(view && plain && custom);
    // The casts give the braced list a single element type, without which the loop would not
    // compile. The first control wraps its combo box, so that box is fetched through
    // `popUpButton()`; the other two are combo boxes themselves.
    for (const QComboBox* box :
         {static_cast<const QComboBox*>(view->popUpButton()), static_cast<const QComboBox*>(plain),
          static_cast<const QComboBox*>(custom)}) {
        ASSERT_EQ(box->count(), 3);
        EXPECT_EQ(box->itemText(0), "One");
        EXPECT_EQ(box->itemText(2), "Three");
        EXPECT_EQ(box->currentText(), "Two");
    }
    EXPECT_EQ(custom->title(), "Two");
    // A user's choice: its index logged, its title taken.
    custom->setFocus();
    // Down steps the closed box from index 1, "Two", to index 2, "Three". The logged number is
    // this zero-based index.
    QTest::keyClick(custom, Qt::Key_Down);
    EXPECT_TRUE(lines.contains("action Custom pop-up 2")) << lines.join('\n').toStdString();
    EXPECT_EQ(custom->title(), "Three");

    const auto* word = dynamic_cast<HVNTextFieldView*>(window.control("Word field"));
    const auto* name = dynamic_cast<HVNTextFieldView*>(window.control("Name field"));
    const auto* password = dynamic_cast<HVNTextFieldView*>(window.control("Password field"));
    const auto* text = dynamic_cast<HVNBorderedTextView*>(window.control("Text view"));
    auto* toggle = dynamic_cast<QAbstractButton*>(window.control("Error toggle"));
    ASSERT_TRUE(word && name && password && text && toggle);
    // The password field begins with its error on, before any toggling, so for it the first click
    // changes nothing and the second is the one that clears.
    EXPECT_TRUE(password->isErrorOn());
    // The order matters: the toggle starts off, so the clicks give on, off, on. The third shows
    // that an error can be set again after being cleared.
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        toggle->click();
        EXPECT_EQ(lines.last(), on ? "action Error toggle on" : "action Error toggle off");
        for (const bool error :
             {word->isErrorOn(), name->isErrorOn(), password->isErrorOn(), text->isErrorOn()}) {
            EXPECT_EQ(error, on);
        }
    }
}

// What a dialog shows: an error popup in the window, else an alert or the
// modal dialog window.
void expectErrorPopup(QWidget* shown, QWidget& window) {
    auto* popup = qobject_cast<ErrorPopupDialogViewController*>(shown);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->parentWidget(), &window);
    // The popup is a child widget, so its geometry is in the window's own coordinates. In a window
    // of 800 by 600 it would sit at (240, 148).
    EXPECT_EQ(popup->geometry(),
              QRect((window.width() - 320) / 2, (window.height() - 304) / 2, 320, 304));
    EXPECT_EQ(popup->messageTextField()->text(), "Hello Error!!!");
    EXPECT_EQ(popup->titleLabel()->text(), "Warning");
    // The key rows rest on this: keys go to the focused widget, so Return and Space reach OK, and
    // Tab starts from it.
    EXPECT_EQ(QApplication::focusWidget(), popup->okButton());
}

struct AlertTexts {
    QMessageBox::Icon icon;
    Qt::WindowModality modality;
    const char* title;
    const char* text;
    const char* informative;
    // Listed in sorted order, since `expectAlert` sorts the shown texts before comparing.
    QStringList buttons;
    const char* suppression;  // none: no box
};

// A failed ASSERT leaves only this helper, not the test that called it, and the caller carries on
// to the keys.
void expectAlert(QWidget* shown, QWidget& window, const AlertTexts& wanted) {
    auto* box = qobject_cast<QMessageBox*>(shown);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), wanted.icon);
    EXPECT_EQ(box->windowModality(), wanted.modality);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowTitle(), wanted.title);
    EXPECT_EQ(box->text(), wanted.text);
    EXPECT_EQ(box->informativeText(), wanted.informative);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    QStringList buttons;
    for (const QAbstractButton* b : box->buttons()) {
        buttons << b->text();
    }
    // The order of `buttons()` may follow the platform's layout, so sorting keeps the comparison
    // to the set of texts.
    buttons.sort();
    EXPECT_EQ(buttons, wanted.buttons);
    // A box without a default button yields an empty string, which fails the comparison instead of
    // dereferencing null.
    EXPECT_EQ(box->defaultButton() ? box->defaultButton()->text() : QString(), "OK");
    if (wanted.suppression == nullptr) {
        EXPECT_EQ(box->checkBox(), nullptr);
    } else {
        ASSERT_NE(box->checkBox(), nullptr);
        EXPECT_EQ(box->checkBox()->text(), wanted.suppression);
        // The rows answering "suppress 0" depend on the box starting unchecked, as they never
        // touch it.
        EXPECT_FALSE(box->checkBox()->isChecked());
    }
}

void expectModalDialog(QWidget* shown, QWidget& window) {
    auto* dialog = dynamic_cast<HVNTestModalDialogWindowController*>(shown);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Modal dialog");
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->okButton()->text(), "OK");
    EXPECT_EQ(dialog->cancelButton()->text(), "Cancel");
    // Centring odd sizes rounds, so the centres may differ by one pixel along one axis: an offset
    // of (1, 0) passes, (1, 1) adds up to 2 and fails.
    EXPECT_LE((dialog->geometry().center() - window.geometry().center()).manhattanLength(), 1);
}

const AlertTexts kAlert{QMessageBox::Warning,
                        Qt::ApplicationModal,
                        "Orvo",
                        "Orvo",
                        "People will be able to see all the open windows of the program you "
                        "chose. Also, windows overlapping an app you're presenting might appear "
                        "as black rectangles.",
                        {"Cancel", "OK"},
                        "Do not show this message again"};
const AlertTexts kNetworkDown{QMessageBox::Critical, Qt::WindowModal, "Orvo", "Warning",
                              "Network is down",     {"OK"},          nullptr};

// A dialog opened by its button, checked, then ended by keys to the focused
// control (the suppression box checked first where asked).
struct DialogRow {
    // Serves both as the title that finds the control and as the name in its log lines.
    const char* button;
    std::function<void(QWidget* shown, QWidget& window)> expect;
    // Set only in rows whose dialog is a message box with a suppression box, because the test
    // casts and dereferences both.
    bool suppress;
    std::vector<Qt::Key> keys;
    // The rest of the closing log line after "action <button> ", compared exactly.
    const char* answer;
};

// Rows run in order in one window, and several repeat a button, so they also cover reopening after
// a close. Return and Escape give the alert different answers, 1000 and 1001, but the modal
// session the same one, -1000.
const std::vector<DialogRow>& dialogRows() {
    static const std::vector<DialogRow> rows = {
        {"Error popup", expectErrorPopup, false, {Qt::Key_Return}, "ok"},
        {"Error popup", expectErrorPopup, false, {Qt::Key_Space}, "ok"},
        {"Error popup", expectErrorPopup, false, {Qt::Key_Tab, Qt::Key_Return}, "feedback"},
        {"Alert",
         [](QWidget* shown, QWidget& window) { expectAlert(shown, window, kAlert); },
         false,
         {Qt::Key_Return},
         "1000, suppress 0"},
        {"Alert",
         [](QWidget* shown, QWidget& window) { expectAlert(shown, window, kAlert); },
         false,
         {Qt::Key_Escape},
         "1001, suppress 0"},
        {"Alert",
         [](QWidget* shown, QWidget& window) { expectAlert(shown, window, kAlert); },
         true,
         {Qt::Key_Return},
         "1000, suppress 1"},
        {"Modal session", expectModalDialog, false, {Qt::Key_Return}, "-1000"},
        {"Modal session", expectModalDialog, false, {Qt::Key_Escape}, "-1000"},
        {"Network down",
         [](QWidget* shown, QWidget& window) { expectAlert(shown, window, kNetworkDown); },
         false,
         {Qt::Key_Return},
         "1000"},
    };
    return rows;
}

// The lines of `lines` from `from` on that begin with `prefix`.
QStringList linesOf(const QStringList& lines, qsizetype from, const QString& prefix) {
    // When `from` equals the size of `lines`, `mid` is empty and so is the result, which is how a
    // row sees that nothing has been logged yet.
    QStringList of;
    for (const QString& line : lines.mid(from)) {
        if (line.startsWith(prefix)) {
            of << line;
        }
    }
    return of;
}

TEST(GalleryActionsTest, DialogsShowTheirTextsAndEndOnTheirKeys) {
    QStringList lines;
    HVNTestDialogWindowController window([&](const QString& line) { lines << line; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const DialogRow& row : dialogRows()) {
        SCOPED_TRACE(std::string(row.button) + " " + row.answer);
        auto* button = dynamic_cast<QAbstractButton*>(window.control(row.button));
        ASSERT_NE(button, nullptr);
        const QString prefix = QStringLiteral("action %1 ").arg(row.button);
        // Earlier rows may have logged under the same prefix, so only lines from here on count for
        // this row.
        const qsizetype from = lines.size();
        // The retries' context: none outlives the row.
        QObject scope;
        // Once the dialog shows (within the alert's and the session's own
        // loops): checked, then answered, by the keys or else by a rejection.
        bool answered = false;
        // Shared by both waits below. At 10 ms a retry, 500 attempts give about five seconds; the
        // next one stops waiting and goes on to the checks, so a dialog that never gets ready
        // fails instead of retrying forever.
        int attempts = 0;
        // A named `std::function`, captured by reference, so that the body can hand itself to the
        // next timer.
        std::function<void()> answer = [&] {
            // The error popup is found as a child of the window when no modal widget is active.
            QWidget* shown = QApplication::activeModalWidget();
            if (shown == nullptr) {
                shown = window.findChild<ErrorPopupDialogViewController*>();
            }
            const bool waited = ++attempts > 500;
            // Both signs are needed, the widget and its "shown" line, since the checks below read
            // the two together.
            if (!waited && (shown == nullptr || linesOf(lines, from, prefix).isEmpty())) {
                QTimer::singleShot(10, &scope, answer);
                return;
            }
            ASSERT_NE(shown, nullptr);
            // A window of its own takes the keys once active.
            QWidget* focused = QApplication::focusWidget();
            // `isAncestorOf` is false for the widget itself, hence the separate comparison with
            // `shown`.
            if (!waited &&
                (focused == nullptr || (focused != shown && !shown->isAncestorOf(focused)))) {
                shown->activateWindow();
                QTimer::singleShot(10, &scope, answer);
                return;
            }
            // The inner lambda confines a failed ASSERT: it returns from here with `answered`
            // still false, and the fallback below still runs.
            [&] {
                EXPECT_TRUE(shown->isVisible());
                row.expect(shown, window);
                EXPECT_EQ(linesOf(lines, from, prefix).join('|'), prefix + "shown");
                if (row.suppress) {
                    qobject_cast<QMessageBox*>(shown)->checkBox()->setChecked(true);
                }
                for (const Qt::Key key : row.keys) {
                    ASSERT_NE(QApplication::focusWidget(), nullptr);
                    // Focus is looked up again for each key because a key can move it: after Tab,
                    // Return goes to the next control and the popup answers "feedback".
                    QTest::keyClick(QApplication::focusWidget(), key);
                }
                answered = true;
            }();
            // The dialog must end even when the checks stopped early; otherwise its nested loop
            // would keep `click()` below from returning.
            if (!answered) {
                if (auto* dialog = qobject_cast<QDialog*>(shown)) {
                    dialog->reject();
                } else {
                    qobject_cast<ErrorPopupDialogViewController*>(shown)->okButtonAction();
                }
            }
        };
        // Queued before the click, because a modal dialog holds `click()` until it ends; the timer
        // then fires inside the dialog's own loop.
        QTimer::singleShot(0, &scope, answer);
        button->click();
        // The second line is the answer. A popup that does not block lets `click()` return with
        // only "shown" logged, so this also runs the event loop that answers it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return linesOf(lines, from, prefix).size() > 1; }));
        EXPECT_TRUE(answered);
        // For the first alert row this is "action Alert shown|action Alert 1000, suppress 0"; a
        // repeated or extra line would fail it.
        EXPECT_EQ(linesOf(lines, from, prefix).join('|'), prefix + "shown|" + prefix + row.answer);
        // Gone, and forgotten: the next opening shows a new one.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // Polled, as a closed dialog may be deleted later from the event loop. One left behind
            // could be picked up by the next row's search.
            return window.findChildren<ErrorPopupDialogViewController*>().isEmpty() &&
                   window.findChildren<QMessageBox*>().isEmpty() &&
                   window.findChildren<HVNTestModalDialogWindowController*>().isEmpty();
        }));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// One error popup at a time.
TEST(GalleryActionsTest, ASecondErrorPopupWaitsForTheFirstToEnd) {
    QStringList lines;
    HVNTestDialogWindowController window([&](const QString& line) { lines << line; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* button = dynamic_cast<QAbstractButton*>(window.control("Error popup"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines.contains("action Error popup shown"); }));
    button->click();
    // Delivers what the second click may have queued, so that a second popup would exist before
    // the count is taken.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(window.findChildren<ErrorPopupDialogViewController*>().size(), 1);
    EXPECT_EQ(lines.count("action Error popup shown"), 1);
    window.findChild<ErrorPopupDialogViewController*>()->okButton()->click();
    // Read with no event loop in between, so the answer has to be logged within the click itself.
    EXPECT_EQ(lines.last(), "action Error popup ok");
    button->click();
    // The count covers the first popup and this one, showing that ending the first lets another
    // open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lines.count("action Error popup shown") == 2; }));
}

}  // namespace
