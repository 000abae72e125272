/*
 * Drives the crash report dialog as a user would, with typed keys and mouse clicks, and checks
 * what it shows, what it stores and what it answers. An Identity stands in for the stored name and
 * address and logs the writes made to it, while a Recorder is the delegate that collects results.
 * The dialog reads the identity when it is built and writes back as entries become usable. Results
 * reach the delegate through the event loop, so the tests pump events before they count them.
 * Tests that depend on focus or visibility first show the window and wait until it is exposed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include "App/Bridge/CrashReporterWindowController.h"
#include "ScopedCatalog.h"

namespace {

using orvo::CrashReporterViewController;
using orvo::CrashReporterWindowController;

// Keeps a log of writes next to the current values, so a test can tell "stored the same value
// again" from "stored nothing".
struct Identity : orvo::FeedbackUserIdentity {
    QString feedbackUserName() const override { return name; }
    QString feedbackUserEmail() const override { return email; }
    void setFeedbackUserName(const QString& n, const QString& e) override {
        name = n;
        email = e;
        stored.emplace_back(n, e);
    }
    QString name;
    QString email;
    std::vector<std::pair<QString, QString>> stored;
};

// Collects results and, with `drop` set, destroys the controller from inside its own callback, the
// hardest moment for the controller to go away.
class Recorder : public QObject, public orvo::CrashReporterWindowControllerDelegate {
public:
    void crashReporterWindowControllerDidFinishWithResult(CrashReporterWindowController* c,
                                                          unsigned result) override {
        // Without an owner the controller is compared with itself, which passes; tests that keep
        // the dialog on the stack leave `owner` null.
        EXPECT_EQ(c, owner ? owner->get() : c);
        results.push_back(result);
        if (owner && drop) {
            // Resets the test's own unique_ptr, so the controller is gone before this call returns
            // to it. The controller must not touch its members afterwards.
            owner->reset();
        }
    }
    std::vector<unsigned> results;
    std::unique_ptr<CrashReporterWindowController>* owner = nullptr;
    bool drop = false;
};

// Deferred deletes are sent explicitly because processEvents() alone does not run them outside an
// event loop. Three rounds let work that is posted by one round run in the next.
void processEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(CrashReporterDialog, TextsOfTheirKeys) {
    // The bracketed texts differ for each key, so a label that took a neighbour's key would fail.
    // The description has a %1, which is expected to be filled with "Orvo". The catalog is in
    // place before the dialog is built.
    const orvo::test::ScopedCatalog catalog({
        {"CrashReporter_Description_Format", "%1 crashed."},
        {"CrashReporter_Name_Title", "[name title]"},
        {"CrashReporter_Name_Placeholder", "[name placeholder]"},
        {"CrashReporter_Email_Title", "[email title]"},
        {"CrashReporter_Email_Placeholder", "[email placeholder]"},
        {"CrashReporter_Comment_Title", "[comment title]"},
        {"CrashReporter_Comment_Placeholder", "[comment placeholder]"},
        {"WarningDialog_Cancel_Button_Text", "[cancel]"},
        {"SupportSettingsSendFeedbackButton_Text", "[send]"},
    });
    Identity identity;
    CrashReporterWindowController dialog(&identity);
    const CrashReporterViewController* v = dialog.crashReporterViewController();
    ASSERT_NE(v, nullptr);
    const std::pair<QString, const char*> cases[] = {
        {v->descriptionTextField()->text(), "Orvo crashed."},
        {v->nameTitleTextField()->text(), "[name title]"},
        {v->nameValueTextField()->placeholderText(), "[name placeholder]"},
        {v->emailTitleTextField()->text(), "[email title]"},
        {v->emailValueTextField()->placeholderText(), "[email placeholder]"},
        {v->commentsTitleTextField()->text(), "[comment title]"},
        {v->commentsValueTextField()->placeholderText(), "[comment placeholder]"},
        {v->cancelButton()->text(), "[cancel]"},
        {v->sendButton()->text(), "[send]"},
    };
    for (const auto& [shown, expected] : cases) {
        EXPECT_EQ(shown, expected);
    }
}

TEST(CrashReporterDialog, PrefillsTheStoredNameAndAddress) {
    const struct {
        const char* name;
        const char* email;
        bool sendEnabled;
    } cases[] = {
        {"", "", false},
        {"Jane", "jane@example.com", true},
        {"", "jane@example.com", true},
        {"Jane", "jane@example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        Identity identity;
        identity.name = c.name;
        identity.email = c.email;
        CrashReporterWindowController dialog(&identity);
        const CrashReporterViewController* v = dialog.crashReporterViewController();
        EXPECT_EQ(v->nameValueTextField()->text(), c.name);
        EXPECT_EQ(v->emailValueTextField()->text(), c.email);
        EXPECT_EQ(dialog.reporterName(), c.name);
        EXPECT_EQ(dialog.reporterEmail(), c.email);
        EXPECT_EQ(v->sendButton()->isEnabled(), c.sendEnabled);
        // Filling the fields from the identity must not count as an edit and be written back.
        EXPECT_TRUE(identity.stored.empty());
    }
}

// The view gets a bare pointer to an identity that dies first. Typing a valid address and ending
// the name edit are the moments at which it would store, so both are done after the reset; a use
// of the old pointer there would touch freed memory.
TEST(CrashReporterDialog, AnIdentityGoneBeforeTheEntriesIsNotUsed) {
    // The QObject base gives a holder of the pointer a way to notice the destruction; a plain
    // Identity has none.
    struct ObjectIdentity : QObject, Identity {};
    auto identity = std::make_unique<ObjectIdentity>();
    identity->name = "Jane";
    CrashReporterViewController view(identity.get());
    identity.reset();
    QTest::keyClicks(view.emailValueTextField(), "jane@example.com");
    QTest::keyClicks(view.nameValueTextField(), "Ann");
    // Emitted by hand, since this view is never shown and has no focus to lose.
    emit view.nameValueTextField()->editingFinished();
    EXPECT_TRUE(view.sendButton()->isEnabled());
}

TEST(CrashReporterDialog, SendIsEnabledAtTheKeystrokeThatMakesTheAddressValid) {
    Identity identity;
    identity.name = "Jane";
    CrashReporterWindowController dialog(&identity);
    dialog.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.window()));
    CrashReporterViewController* v = dialog.crashReporterViewController();
    QLineEdit* email = v->emailValueTextField();
    email->setFocus();  // the name entry's editing ends: the same name, nothing stored
    const QString typed = "jane@example.co";
    for (qsizetype i = 0; i < typed.size(); ++i) {
        QTest::keyClick(email, typed[i].toLatin1());
        const bool last = i + 1 == typed.size();
        EXPECT_EQ(v->sendButton()->isEnabled(), last) << typed.left(i + 1).toStdString();
        // Storing happens at that same keystroke, and once: none of the 14 shorter texts is
        // written.
        EXPECT_EQ(identity.stored.size(), last ? 1u : 0u);
    }
    ASSERT_EQ(identity.stored.size(), 1u);
    EXPECT_EQ(identity.stored[0], std::make_pair(QString("Jane"), typed));
    QTest::keyClick(email, Qt::Key_Backspace);
    EXPECT_FALSE(v->sendButton()->isEnabled());
    EXPECT_EQ(identity.email, typed);
}

// Return ends the editing of the name. An empty field then stores nothing, so "Jane" survives,
// whereas "Jo" is stored together with the address, which was not edited.
TEST(CrashReporterDialog, AnEmptyNameLeavesTheStoredNameAlone) {
    Identity identity;
    identity.name = "Jane";
    identity.email = "jane@example.com";
    CrashReporterWindowController dialog(&identity);
    dialog.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.window()));
    QLineEdit* name = dialog.crashReporterViewController()->nameValueTextField();
    name->setFocus();
    name->clear();
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(identity.stored.empty());
    EXPECT_EQ(identity.name, "Jane");
    QTest::keyClicks(name, "Jo");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_EQ(identity.stored.size(), 1u);
    EXPECT_EQ(identity.stored[0], std::make_pair(QString("Jo"), QString("jane@example.com")));
}

// A child of a hidden window reports isVisible() as false whatever its own state, so the window
// has to be exposed before these checks mean anything.
TEST(CrashReporterDialog, CommentsHideBehindTheDisclosureButKeepTheirText) {
    Identity identity;
    CrashReporterWindowController dialog(&identity);
    CrashReporterViewController* v = dialog.crashReporterViewController();
    dialog.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.window()));
    v->commentsValueTextField()->setPlainText("It froze while sharing.");
    EXPECT_FALSE(v->commentsDisclosureButton()->isChecked());
    EXPECT_FALSE(v->commentsValueTextField()->isVisible());
    EXPECT_EQ(dialog.comments(), "It froze while sharing.");
    // The click and setCommentsFieldCollapsed() must keep button and field in step: checked goes
    // with visible, collapsed with unchecked. The text is the same in both states.
    QTest::mouseClick(v->commentsDisclosureButton(), Qt::LeftButton);
    EXPECT_TRUE(v->commentsValueTextField()->isVisible());
    v->setCommentsFieldCollapsed(true);
    EXPECT_FALSE(v->commentsDisclosureButton()->isChecked());
    EXPECT_FALSE(v->commentsValueTextField()->isVisible());
    EXPECT_EQ(v->comments(), "It froze while sharing.");
}

// The ways a user can end the dialog. Cancel and the window's close button give the same result,
// 0.
enum class Finish { Send, Cancel, CloseButton };

// Runs each way of finishing twice, once with a delegate that keeps the controller and once with
// one that destroys it in the callback.
TEST(CrashReporterDialog, ExactlyOneResultPerDialog) {
    const struct {
        Finish how;
        unsigned result;
    } cases[] = {
        {Finish::Send, 1},
        {Finish::Cancel, 0},
        {Finish::CloseButton, 0},
    };
    for (const auto& c : cases) {
        for (const bool drop : {false, true}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.how) << " drop " << drop);
            Identity identity;
            identity.email = "jane@example.com";
            // Declared before the dialog so that it is destroyed after it; the dialog holds a bare
            // pointer to its delegate.
            Recorder recorder;
            auto dialog = std::make_unique<CrashReporterWindowController>(&identity);
            recorder.owner = &dialog;
            recorder.drop = drop;
            dialog->setDelegate(&recorder);
            dialog->setContextInfo(QStringList{"report A", "report B"});
            dialog->showWindow();
            // A QPointer turns null when the widget is deleted, so the window can still be asked
            // about after its controller has gone.
            QPointer<QWidget> window = dialog->window();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            CrashReporterViewController* v = dialog->crashReporterViewController();
            switch (c.how) {
                case Finish::Send:
                    QTest::mouseClick(v->sendButton(), Qt::LeftButton);
                    break;
                case Finish::Cancel:
                    QTest::mouseClick(v->cancelButton(), Qt::LeftButton);
                    break;
                case Finish::CloseButton:
                    window->close();
                    break;
            }
            processEvents();
            EXPECT_EQ(recorder.results, std::vector<unsigned>{c.result});
            EXPECT_EQ(dialog == nullptr, drop);
            if (dialog) {
                EXPECT_FALSE(window->isVisible());
                EXPECT_FALSE(dialog->isNotifyDelegate());
                EXPECT_EQ(dialog->contextInfo().toStringList(),
                          QStringList({"report A", "report B"}));
                // Showing and closing the finished window again must add no second result;
                // isNotifyDelegate() is already false here.
                window->show();
                window->close();
                processEvents();
                EXPECT_EQ(recorder.results, std::vector<unsigned>{c.result});
            } else {
                EXPECT_TRUE(window == nullptr);  // removed with its controller
            }
        }
    }
}

// Width and height fall back separately, and zero and negative values both count as unset: {600,
// 0} gives 600 by 240, and {-5, 300} gives 520 by 300.
TEST(CrashReporterDialog, ContentSizeFallsBackTo520By240) {
    const struct {
        QSize preferred;
        QSize content;
    } cases[] = {
        {{520, 240}, {520, 240}},
        {{0, 0}, {520, 240}},
        {{600, 0}, {600, 240}},
        {{-5, 300}, {520, 300}},
    };
    for (const auto& c : cases) {
        // The size is set inside the factory, so the controller already finds it when it takes the
        // view and sizes the window.
        CrashReporterWindowController dialog([&]() {
            auto* v = new CrashReporterViewController(nullptr);
            v->setPreferredStartupContentSize(c.preferred);
            return v;
        });
        ASSERT_NE(dialog.window(), nullptr);
        EXPECT_EQ(dialog.window()->size(), c.content) << c.preferred.width();
    }
    EXPECT_EQ(CrashReporterViewController(nullptr).preferredStartupContentSize(), QSize(520, 240));
}

// With a factory that returns null there is no window to ask in, so showing the dialog answers 0
// by itself. The getters must cope with the missing view and give null or an empty string.
TEST(CrashReporterDialog, WithoutContentTheAnswerIsDoNotSend) {
    Recorder recorder;
    CrashReporterWindowController dialog([]() -> CrashReporterViewController* { return nullptr; });
    EXPECT_EQ(dialog.window(), nullptr);
    EXPECT_EQ(dialog.crashReporterViewController(), nullptr);
    EXPECT_EQ(dialog.reporterEmail(), QString());
    dialog.setDelegate(&recorder);
    dialog.showWindow();
    EXPECT_TRUE(recorder.results.empty());  // posted, not inside the caller's call
    processEvents();
    EXPECT_EQ(recorder.results, std::vector<unsigned>{0});
    // A second show posts nothing more: the one answer has been given.
    dialog.showWindow();
    processEvents();
    EXPECT_EQ(recorder.results, std::vector<unsigned>{0});
}

}  // namespace
