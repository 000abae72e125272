// The boxed inputs: the border's normal, focus and error colours as a
// transition table (also painted at scale 1 and 2), the error label, the
// secure switch keeping text, delegate and tab place, the placeholder of the
// multi-line view, keys and the accessible name.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "MarkupProbe.h"
#include "UIControls/HVNBorderedTextView.h"
#include "UIControls/HVNComboBox.h"
#include "UIControls/HVNTextFieldView.h"

namespace {

using namespace orvo;
using zvcontrols::test::borderMidpointsAre;
using zvcontrols::test::renderAt;

// One action on the view or its surroundings. Disable goes through the view's own method where it
// has one, DisableAsWidget through the QWidget base, and the two must end in the same state.
enum class Step { Focus, Blur, Error, EmptyError, Clear, Disable, DisableAsWidget, EnableAsWidget };

// Written out here instead of read from the view, so a changed default shows up as a failure.
const QColor kNormal(0xE4, 0xE6, 0xEA), kFocus(0x15, 0x90, 0xD4), kError(0xF9, 0x3B, 0x3D);

// The steps run in order on a fresh, unfocused view; the border colour and error flag are checked
// only after the last one.
struct Transition {
    const char* name;
    std::vector<Step> steps;
    QColor border;
    bool errorOn;
    bool singleLineOnly;
};

// The rules the rows pin down: an error outranks focus, and losing focus does not end it. Clearing
// an error returns to the normal border even in a focused field, so Focus, Error, Clear ends
// normal, and the focus colour returns only with the next focus. A disabled single-line view shows
// the normal border but remembers its error.
const Transition kTransitions[] = {
    {"normal", {}, kNormal, false, false},
    {"focus", {Step::Focus}, kFocus, false, false},
    {"focus lost", {Step::Focus, Step::Blur}, kNormal, false, false},
    {"error", {Step::Error}, kError, true, false},
    {"empty message is an error", {Step::EmptyError}, kError, true, false},
    {"error kept on focus", {Step::Error, Step::Focus}, kError, true, false},
    {"error while focused", {Step::Focus, Step::Error}, kError, true, false},
    {"error kept on focus loss", {Step::Focus, Step::Error, Step::Blur}, kError, true, false},
    {"cleared while focused: normal",
     {Step::Focus, Step::Error, Step::Clear},
     kNormal,
     false,
     false},
    {"cleared, next focus",
     {Step::Focus, Step::Error, Step::Clear, Step::Blur, Step::Focus},
     kFocus,
     false,
     false},
    {"cleared", {Step::Error, Step::Clear}, kNormal, false, false},
    {"disabled while focused", {Step::Focus, Step::Disable}, kNormal, false, true},
    {"disabled keeps the error flag", {Step::Error, Step::Disable}, kNormal, true, true},
    {"disabled as a widget while focused",
     {Step::Focus, Step::DisableAsWidget},
     kNormal,
     false,
     true},
    {"disabled as a widget keeps the error flag",
     {Step::Error, Step::DisableAsWidget},
     kNormal,
     true,
     true},
    {"enabled again shows the kept error",
     {Step::Error, Step::DisableAsWidget, Step::EnableAsWidget},
     kError,
     true,
     true},
};

// Runs the table on a view: `make` builds it in the window and returns the
// widget taking the focus; the accessors read the view's state.
template <class View>
void runTransitions(bool singleLine, const std::function<QWidget*(View&)>& focusWidget,
                    const std::function<void(View&)>& disable) {
    // Every row builds a new window, so no focus or error state carries over.
    for (const Transition& row : kTransitions) {
        if (row.singleLineOnly && !singleLine) {
            continue;
        }
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new View;
        view->setMinimumSize(200, 60);
        auto* label = new QLabel(QStringLiteral("old"));
        auto* other = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(label);
        layout->addWidget(other);
        view->setErrorLabel(label);
        // Starting with the focus in the neighbouring field leaves the view unfocused and gives
        // the Blur step somewhere to move the focus. The row's steps mean nothing if this fails,
        // hence the assertion.
        ASSERT_TRUE(zvcontrols::test::focus(*other)) << row.name;
        for (const Step step : row.steps) {
            switch (step) {
                case Step::Focus:
                    focusWidget(*view)->setFocus(Qt::TabFocusReason);
                    break;
                case Step::Blur:
                    other->setFocus(Qt::TabFocusReason);
                    break;
                case Step::Error:
                    view->setErrorMessage(QStringLiteral("Wrong"));
                    break;
                case Step::EmptyError:
                    view->setErrorMessage(QStringLiteral(""));
                    break;
                case Step::Clear:
                    // A null string is what clears an error. The EmptyError step passes a non-null
                    // one, which raises it.
                    view->setErrorMessage(QString());
                    break;
                case Step::Disable:
                    disable(*view);
                    break;
                case Step::DisableAsWidget:
                    // QWidget::setEnabled is not virtual, so the cast bypasses any method of that
                    // name in the view. The view has to notice the change through Qt's own
                    // notification.
                    static_cast<QWidget*>(view)->setEnabled(false);
                    // Disabling a widget disables its children, so the inner input must refuse
                    // entry too.
                    EXPECT_FALSE(focusWidget(*view)->isEnabled()) << row.name;
                    break;
                case Step::EnableAsWidget:
                    static_cast<QWidget*>(view)->setEnabled(true);
                    break;
            }
        }
        EXPECT_EQ(view->backgroundView()->borderColor(), row.border) << row.name;
        EXPECT_EQ(view->isErrorOn(), row.errorOn) << row.name;
        // The label shows the last message ("" once cleared); untouched without one.
        QString shown = QStringLiteral("old");
        // Replays the steps to work out the expected text: the last message step wins, and focus
        // or enabling never changes it. Focus, Error, Blur therefore leaves "Wrong".
        for (const Step step : row.steps) {
            if (step == Step::Error)
                shown = QStringLiteral("Wrong");
            if (step == Step::EmptyError || step == Step::Clear)
                shown = QStringLiteral("");
        }
        // The label follows the error flag and not the border: "disabled keeps the error flag"
        // expects a normal border with the label still visible. With no steps at all the label
        // must be hidden as well, though it holds text.
        const bool labelShown = !row.steps.empty() && row.errorOn;
        EXPECT_EQ(label->isVisible(), labelShown) << row.name;
        EXPECT_EQ(label->text(), shown) << row.name;
        // The getter alone would pass even if the view kept painting an old colour, so the border
        // is also read from rendered pixels.
        for (const qreal dpr : {1.0, 2.0}) {
            EXPECT_TRUE(
                borderMidpointsAre(renderAt(*view, dpr), QRectF(view->rect()), 1, row.border))
                << row.name;
        }
    }
}

// The only run that includes the single-line rows, so the only one whose `disable` function is
// called.
TEST(HVNTextFieldViewTest, BorderTransitions) {
    runTransitions<HVNTextFieldView>(
        true, [](HVNTextFieldView& v) -> QWidget* { return v.textField(); },
        [](HVNTextFieldView& v) { v.setEnabled(false); });
}

// Every row with a Disable step is marked single-line only and skipped here, so the empty
// `disable` function never runs.
TEST(HVNBorderedTextViewTest, BorderTransitions) {
    runTransitions<HVNBorderedTextView>(
        false, [](HVNBorderedTextView& v) -> QWidget* { return v.textView(); },
        [](HVNBorderedTextView&) {});
}

// Skips the disabling rows, because a disabled combo box keeps its border;
// DisablingKeepsTheBorderAndTheNameIsThePlaceholder covers that.
TEST(HVNComboBoxViewTest, BorderTransitions) {
    runTransitions<HVNComboBoxView>(
        false, [](HVNComboBoxView& v) -> QWidget* { return v.comboBox(); },
        [](HVNComboBoxView&) {});
}

// An error message may hold what the user or a server gave: its label shows
// it as it came, markup and all, and follows no picture in it.
template <class View>
void errorShowsAsItCame(const char* name) {
    // Adds the view's name to any failure inside this shared function, which would otherwise not
    // tell which of the three views failed.
    SCOPED_TRACE(name);
    orvo::test::MarkupProbe probe;
    ASSERT_TRUE(probe.ok());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new View;
    auto* label = new QLabel;
    layout->addWidget(view);
    layout->addWidget(label);
    view->setErrorLabel(label);
    // The plain prefix makes the message a mix of ordinary text and markup, and both parts must
    // come back unchanged from the label.
    view->setErrorMessage(QStringLiteral("Not valid: ") + probe.text());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Grabbing forces the window to paint, so a label that treated the message as rich text would
    // have tried to load the picture before the probe is asked.
    window.grab();
    EXPECT_FALSE(probe.pictureOpened());
    EXPECT_EQ(orvo::test::shownText(*label).toStdString(),
              (QStringLiteral("Not valid: ") + probe.text()).toStdString());
}

TEST(BoxedInputs, ErrorMessagesShowAsTheyCame) {
    errorShowsAsItCame<HVNTextFieldView>("text field");
    errorShowsAsItCame<HVNBorderedTextView>("bordered text view");
    errorShowsAsItCame<HVNComboBoxView>("combo box");
}

TEST(HVNComboBoxViewTest, DisablingKeepsTheBorderAndTheNameIsThePlaceholder) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new HVNComboBoxView;
    layout->addWidget(view);
    view->setPlaceholder(QStringLiteral("Server"));
    view->setErrorMessage(QStringLiteral("Unknown"));
    // Unlike the single-line field, which falls back to the normal border, the combo box stays in
    // its error colour while disabled.
    view->setEnabled(false);
    EXPECT_EQ(view->backgroundView()->borderColor(), kError);
    view->setEnabled(true);
    ASSERT_TRUE(zvcontrols::test::focus(*view->comboBox()));
    view->setErrorMessage(QString());
    // The combo box has the focus here, yet clearing the error gives the normal border, as in the
    // transition table.
    EXPECT_EQ(view->backgroundView()->borderColor(), kNormal);
    view->setText(QString());
    // Setting a null text must not make the getter return null, so callers cannot tell the two
    // apart by isNull().
    EXPECT_FALSE(view->text().isNull());
    // Asked of the inner combo box and not the outer view, since the inner widget is the one that
    // takes the focus.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view->comboBox());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ComboBox);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Server"));
    EXPECT_TRUE(iface->state().focused);
}

TEST(HVNTextFieldViewTest, DefaultsTextAndInsets) {
    HVNTextFieldView view;
    view.resize(200, 44);
    view.show();
    EXPECT_EQ(view.normalBorderColor(), kNormal);
    EXPECT_EQ(view.focusBorderColor(), kFocus);
    EXPECT_EQ(view.errorBorderColor(), kError);
    EXPECT_EQ(view.backgroundView()->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(view.backgroundView()->cornerRadius(), 4);
    EXPECT_EQ(view.backgroundView()->borderWidth(), 1);
    EXPECT_EQ(view.backgroundView()->geometry(), view.rect());
    // Default insets of 10 on each side: 200 - 20 = 180 wide and 44 - 20 = 24 high.
    EXPECT_EQ(view.textField()->geometry(), QRect(10, 10, 180, 24));
    EXPECT_FALSE(view.textField()->hasFrame());
    view.setText(QString());
    EXPECT_FALSE(view.text().isNull());
    // Insets are stored only until the next constraint update.
    view.setEdgeInsets(QMarginsF(30, 2, 4, 6));
    EXPECT_EQ(view.textField()->geometry(), QRect(10, 10, 180, 24));
    view.updateConstraints();
    // Left 30 and top 2 give the position; the size is 200 - 30 - 4 = 166 by 44 - 2 - 6 = 36.
    EXPECT_EQ(view.textField()->geometry(), QRect(30, 2, 166, 36));
    view.resize(300, 44);
    // A resize alone lays the field out again with the insets already applied: 300 - 34 = 266
    // wide, the height unchanged.
    EXPECT_EQ(view.textField()->geometry(), QRect(30, 2, 266, 36));
}

// Changing `secure` replaces the inner line edit with a new object, so whatever must survive has
// to be moved across by the view. Code that keeps the pointer from textField() over such a change
// holds the wrong field.
TEST(HVNTextFieldViewTest, SecureSwitchKeepsTextDelegateAndTabPlace) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* view = new HVNTextFieldView;
    auto* after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(view);
    layout->addWidget(after);
    QObject delegate;
    view->setTextFieldDelegate(&delegate);
    view->setText(QStringLiteral("s3cret"));
    view->setPlaceholder(QStringLiteral("Password"));
    ASSERT_TRUE(zvcontrols::test::focus(*before));
    // The repeated `true` checks that setting the current value again keeps the same field; the
    // later values switch it both ways.
    for (const bool secure : {true, true, false, true}) {
        // Only compared by address afterwards and never dereferenced, because the switch may have
        // destroyed the field.
        QLineEdit* const old = view->textField();
        // Must be read before setSecure, which overwrites the state it compares with.
        const bool changes = secure != view->secure();
        view->setSecure(secure);
        EXPECT_EQ(view->textField() == old, !changes) << secure;
        EXPECT_EQ(view->textField()->echoMode(), secure ? QLineEdit::Password : QLineEdit::Normal);
        EXPECT_EQ(view->text(), QStringLiteral("s3cret"));
        EXPECT_EQ(view->textFieldDelegate(), &delegate);
        // The focus reaches the field after `before` and leaves it for `after`.
        before->setFocus(Qt::TabFocusReason);
        // A real Tab key press follows the window's tab chain. A new field left at the end of that
        // chain would not come next after `before`, which a direct setFocus on it would hide.
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_TRUE(view->textField()->hasFocus()) << secure;
        // The new field must also be wired to the border, or its focus would no longer change the
        // colour.
        EXPECT_EQ(view->backgroundView()->borderColor(), kFocus);
        QTest::keyClick(view->textField(), Qt::Key_Tab);
        EXPECT_TRUE(after->hasFocus()) << secure;
        EXPECT_EQ(view->backgroundView()->borderColor(), kNormal);
    }
    // The placeholder is not carried over to a new field.
    EXPECT_TRUE(view->placeholder().isEmpty());
}

TEST(HVNTextFieldViewTest, ReturnRunsTheActionAndTheNameIsThePlaceholder) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new HVNTextFieldView;
    layout->addWidget(view);
    view->setPlaceholder(QStringLiteral("Room number"));
    std::vector<QObject*> senders;
    // Held by pointer so that the test can destroy it while the view still has the action.
    auto target = std::make_unique<QObject>();
    view->setTarget(target.get(), [&](QObject* sender) { senders.push_back(sender); });
    ASSERT_TRUE(zvcontrols::test::focus(*view->textField()));
    QTest::keyClicks(view->textField(), QStringLiteral("42"));
    QTest::keyClick(view->textField(), Qt::Key_Return);
    // Return runs the action once, and the sender it gets is the inner line edit, not the view
    // around it.
    EXPECT_EQ(senders, std::vector<QObject*>{view->textField()});
    EXPECT_EQ(view->text(), QStringLiteral("42"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view->textField());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Room number"));
    EXPECT_TRUE(iface->state().focused);
    // A gone target gets nothing.
    target.reset();
    QTest::keyClick(view->textField(), Qt::Key_Return);
    // Still 1, the entry from the first Return: the second key press found its target destroyed
    // and ran nothing.
    EXPECT_EQ(senders.size(), 1u);
}

TEST(HVNBorderedTextViewTest, PlaceholderOnlyWhileEmptyAndUnfocused) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new HVNBorderedTextView;
    auto* other = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(other);
    view->setMinimumSize(200, 100);
    view->setPlaceholder(QStringLiteral("Comments"));
    EXPECT_EQ(view->placeholder(), QStringLiteral("Comments"));
    EXPECT_EQ(view->textView()->placeHolderColor(), QColor(0xAA, 0xAA, 0xAA));
    EXPECT_EQ(view->scrollView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Moves the focus away from the view first, since the placeholder would not show in a focused
    // one.
    ASSERT_TRUE(zvcontrols::test::focus(*other));
    // Measures how much of the text area is painted in or near the placeholder's grey, so the
    // checks cover the painting and not just the showsPlaceHolder flag.
    const auto placeholderInk = [&](qreal dpr) {
        const QRect area = view->textView()->geometry();
        return zvcontrols::test::shareNear(renderAt(*view, dpr), QRectF(area),
                                           QColor(0xAA, 0xAA, 0xAA), 40);
    };
    EXPECT_TRUE(view->textView()->showsPlaceHolder());
    // Thin letters cover little of the area, so a share above 0.002, or 2 pixels in 1000, is
    // enough to count as drawn.
    EXPECT_GT(placeholderInk(1), 0.002);
    EXPECT_GT(placeholderInk(2), 0.002);
    view->textView()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(view->textView()->showsPlaceHolder());
    // The text is still empty here, so focus alone must remove the placeholder, down to the last
    // grey pixel.
    EXPECT_EQ(placeholderInk(2), 0);
    other->setFocus();
    // Set while the focus is elsewhere, so only the content can be what hides the placeholder this
    // time.
    view->setText(QStringLiteral("fine"));
    EXPECT_FALSE(view->textView()->showsPlaceHolder());
    view->setText(QString());
    EXPECT_EQ(view->text(), QStringLiteral(""));
    // Empty and unfocused again, so the placeholder comes back without any focus change to trigger
    // it.
    EXPECT_TRUE(view->textView()->showsPlaceHolder());
}

}  // namespace
