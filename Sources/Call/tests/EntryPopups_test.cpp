// The PIN and room number popups: which entries are sent and which show
// which error, the field emptied or kept, the focus after an error, show and
// hide of the PIN, the end-call link, the keys, the join button's colour at
// scale 1 and 2 and every control's accessible name.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include "Call/RoomNumberPopupCoordinator.h"
#include "Call/SecurityPinPopupCoordinator.h"
#include "EnglishCatalog.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

// Serves both popups. Entries and closings go into one list, with a closing written as "<end>", so
// a single comparison checks what was sent, how often and in what order.
struct Heard final : SecurityPinPopupCoordinatorDelegate, RoomNumberPopupCoordinatorDelegate {
    void securityPinDidEnter(const QString& pin) override { entries.push_back(pin); }
    void securityPinPopupDidClose() override { entries.push_back(QStringLiteral("<end>")); }
    void roomNumberDidEnter(const QString& room) override { entries.push_back(room); }
    void roomNumberPopupDidClose() override { entries.push_back(QStringLiteral("<end>")); }
    std::vector<QString> entries;
};

// Enters text the way a user would, through the inner edit, so the popup's own handling of input
// takes part. It does not submit; the caller chooses Return or the button.
void type(QWidget& popup, HVNTextFieldView& field, const QString& text) {
    popup.show();
    // Tests call this more than once on the same field, so whatever an earlier entry left is
    // removed first.
    field.setText(QString());
    field.textField()->setFocus();
    // QTest types ASCII only; other text is pasted in.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; })) {
        QTest::keyClicks(field.textField(), text);
    } else {
        field.textField()->insert(text);
    }
}

TEST(SecurityPinPopup, DigitsOnlyAreSentAndTheFieldEmptiesEveryTime) {
    const test::EnglishCatalog english;
    // Looked up after the catalog is created, because qtTrId gives back the bare id when no
    // translation is loaded.
    const QString formatError = qtTrId("DialView_Validation_PIN_Format_Message");
    // A PIN is taken exactly as typed. The leading space in " 1234" makes it invalid, while the
    // room number popup trims its input. An empty PIN gets the same format message as one with
    // letters.
    const struct {
        QString typed;
        bool sent;
    } rows[] = {
        {QStringLiteral("1234"), true},
        {QStringLiteral("0"), true},
        {QStringLiteral("12a4"), false},
        {QStringLiteral(" 1234"), false},
        {QStringLiteral(""), false},
        // Other scripts' digits are not tones.
        {QString::fromUtf8("\u0661\u0662"), false},
        {QString::fromUtf8("\uff11\uff12"), false},
    };
    // Coordinator, delegate and popup are made anew for each row, so neither an error nor a sent
    // entry carries over to the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        SecurityPinPopupCoordinator coordinator;
        auto heard = std::make_shared<Heard>();
        coordinator.setDelegate(heard);
        std::unique_ptr<SecurityPinPopupViewController> popup(
            coordinator.createRootViewController());
        EXPECT_EQ(coordinator.rootViewController(), popup.get());
        HVNTextFieldView& field = *popup->securityPinTextField();
        type(*popup, field, row.typed);
        // Return in the field joins, as the button does.
        QTest::keyClick(field.textField(), Qt::Key_Return);
        // For "1234" the list must hold that one entry. For "12a4" it must be empty, so a refused
        // PIN is not passed on even in part.
        EXPECT_EQ(heard->entries,
                  row.sent ? std::vector<QString>{row.typed} : std::vector<QString>{});
        EXPECT_EQ(field.isErrorOn(), !row.sent);
        if (!row.sent) {
            EXPECT_EQ(field.errorLabel()->text(), formatError);
        }
        // The PIN is cleared whether it was sent or refused, so the user starts again from an
        // empty field.
        EXPECT_EQ(field.text(), QString());
        // A valid entry after an error clears it.
        type(*popup, field, QStringLiteral("42"));
        QTest::mouseClick(popup->joinMeetingButton(), Qt::LeftButton);
        // Only the last entry is compared, since the list holds two after an accepted row ("1234",
        // "42") and one after a refused row.
        EXPECT_EQ(heard->entries.back(), QStringLiteral("42"));
        EXPECT_FALSE(field.isErrorOn());
    }
}

TEST(SecurityPinPopup, ADelegateThatEndsThePopupOnTheEntry) {
    // A delegate that owns the popup and deletes it inside the callback, as a caller might when a
    // PIN closes the dialog.
    struct Ending final : SecurityPinPopupCoordinatorDelegate {
        void securityPinDidEnter(const QString& pin) override {
            entries.push_back(pin);
            // The popup is destroyed here while its own joinMeetingAction() is still on the stack.
            // Code that runs after the delegate call must not touch the popup, its field or its
            // view model, so clearing the field has to come earlier or be guarded.
            popup.reset();
        }
        void securityPinPopupDidClose() override {}
        std::vector<QString> entries;
        std::unique_ptr<SecurityPinPopupViewController> popup;
    };
    SecurityPinPopupCoordinator coordinator;
    auto ending = std::make_shared<Ending>();
    coordinator.setDelegate(ending);
    ending->popup.reset(coordinator.createRootViewController());
    ending->popup->securityPinTextField()->setText(QStringLiteral("1234"));
    // Called directly instead of through a click, so no button is in the middle of handling an
    // event when the popup goes away.
    ending->popup->joinMeetingAction();
    EXPECT_EQ(ending->entries, std::vector<QString>{QStringLiteral("1234")});
    // The coordinator does not own the popup and must have noticed its deletion.
    EXPECT_EQ(coordinator.rootViewController(), nullptr);
}

TEST(SecurityPinPopup, ShowHideFlipsTheSecureFieldAndEndCallCloses) {
    SecurityPinPopupCoordinator coordinator;
    auto heard = std::make_shared<Heard>();
    coordinator.setDelegate(heard);
    std::unique_ptr<SecurityPinPopupViewController> popup(coordinator.createRootViewController());
    HVNTextFieldView& field = *popup->securityPinTextField();
    // The PIN starts out masked, with the button unchecked to match.
    EXPECT_TRUE(field.secure());
    EXPECT_FALSE(popup->showHidePasswordButton()->isChecked());
    type(*popup, field, QStringLiteral("77"));
    // Three clicks go from masked to shown, back, and to shown again. After each one the typed
    // text and the hint must still be there, because switching replaces the inner edit and both
    // have to be carried over.
    for (const bool shown : {true, false, true}) {
        QTest::mouseClick(popup->showHidePasswordButton(), Qt::LeftButton);
        EXPECT_EQ(field.secure(), !shown);
        EXPECT_EQ(popup->showHidePasswordButton()->isChecked(), shown);
        EXPECT_EQ(field.text(), QStringLiteral("77"));
        EXPECT_EQ(field.placeholder(), qtTrId("DialView_SecurePIN_Hint"));
    }
    // The replaced field still joins on Return.
    QTest::keyClick(field.textField(), Qt::Key_Return);
    // Exactly one entry proves that Return is connected once after three switches and that the
    // show and hide clicks sent nothing.
    EXPECT_EQ(heard->entries, std::vector<QString>{QStringLiteral("77")});
    QTest::mouseClick(popup->hangupButton(), Qt::LeftButton);
    EXPECT_EQ(heard->entries.back(), QStringLiteral("<end>"));
}

TEST(RoomNumberPopup, TrimmedDigitsUpToSeventyFiveAreSent) {
    const test::EnglishCatalog english;
    const QString empty = qtTrId("DialView_Validation_Room_Empty_Message");
    const QString tooLong = qtTrId("DialView_Validation_Room_Long_Message");
    const QString format = qtTrId("DialView_Validation_Room_Format_Message");
    // Each row fills either sent or error, and the empty one means "nothing sent" or "no error".
    // Spaces and # are dropped at the ends only: "  1234# " becomes "1234", "#" leaves nothing and
    // counts as empty, and the dash inside "12-34" is a format error. The limit lies between 75
    // and 76 digits.
    const struct {
        QString typed;
        QString sent;
        QString error;
    } rows[] = {
        {QStringLiteral("  1234# "), QStringLiteral("1234"), {}},
        {QStringLiteral("#42#"), QStringLiteral("42"), {}},
        {QStringLiteral("#"), {}, empty},
        {QStringLiteral("   "), {}, empty},
        {QStringLiteral(""), {}, empty},
        {QString(75, u'9'), QString(75, u'9'), {}},
        {QString(76, u'9'), {}, tooLong},
        {QStringLiteral("12-34"), {}, format},
        {QString::fromUtf8("\u0661\u0662"), {}, format},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        RoomNumberPopupCoordinator coordinator;
        auto heard = std::make_shared<Heard>();
        std::unique_ptr<RoomNumberPopupViewController> popup(
            coordinator.createRootViewController());
        // A delegate set later reaches the shown popup's view model.
        coordinator.setDelegate(heard);
        EXPECT_EQ(coordinator.roomNumberViewController(), popup.get());
        HVNTextFieldView& field = *popup->roomNumberTextField();
        type(*popup, field, row.typed);
        QTest::mouseClick(popup->joinMeetingButton(), Qt::LeftButton);
        EXPECT_EQ(heard->entries,
                  row.sent.isEmpty() ? std::vector<QString>{} : std::vector<QString>{row.sent});
        // An accepted number must leave the error off, and a refused one must turn it on.
        EXPECT_EQ(field.isErrorOn(), !row.error.isEmpty());
        if (!row.error.isEmpty()) {
            EXPECT_EQ(field.errorLabel()->text(), row.error);
            // The typed text stays, with the focus on it.
            EXPECT_EQ(field.text(), row.typed);
            // focusWidget() asks the popup which child holds its focus, so the check does not
            // depend on the window being active on the desktop. If the click moved the focus to
            // the button, the popup has to move it back.
            EXPECT_EQ(popup->focusWidget(), field.textField());
        }
    }
}

TEST(RoomNumberPopup, ReturnJoinsAndTheEndCallLinkCloses) {
    RoomNumberPopupCoordinator coordinator;
    auto heard = std::make_shared<Heard>();
    coordinator.setDelegate(heard);
    std::unique_ptr<RoomNumberPopupViewController> popup(coordinator.createRootViewController());
    type(*popup, *popup->roomNumberTextField(), QStringLiteral("55"));
    QTest::keyClick(popup->roomNumberTextField()->textField(), Qt::Key_Return);
    popup->hangupButton()->setFocus();
    // Space works the link from the keyboard; the PIN test covers the mouse.
    QTest::keyClick(popup->hangupButton(), Qt::Key_Space);
    // The whole list is compared, so the entry must come before the closing and neither may be
    // repeated.
    EXPECT_EQ(heard->entries,
              (std::vector<QString>{QStringLiteral("55"), QStringLiteral("<end>")}));
}

TEST(EntryPopups, JoinButtonIsBlueAtBothScalesAndEveryControlIsNamed) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    // The coordinators are declared before the popups, so the popups are destroyed first when the
    // test ends.
    SecurityPinPopupCoordinator pins;
    RoomNumberPopupCoordinator rooms;
    std::unique_ptr<SecurityPinPopupViewController> pin(pins.createRootViewController());
    std::unique_ptr<RoomNumberPopupViewController> room(rooms.createRootViewController());
    // The table holds plain pointers into the two popups, which the smart pointers above keep
    // alive through the loop.
    const struct {
        QWidget* popup;
        HVNFlatButton* join;
        std::vector<QWidget*> controls;
        std::vector<QLabel*> labels;
    } rows[] = {
        {pin.get(),
         pin->joinMeetingButton(),
         {pin->joinMeetingButton(), pin->hangupButton(), pin->showHidePasswordButton(),
          pin->securityPinTextField()->textField()},
         {pin->titleLabel(), pin->subtitleLabel()}},
        {room.get(),
         room->joinMeetingButton(),
         {room->joinMeetingButton(), room->hangupButton(),
          room->roomNumberTextField()->textField()},
         {room->titleLabel(), room->subtitleLabel()}},
    };
    for (const auto& row : rows) {
        // A fixed size gives both popups the same layout space, so the button is laid out before
        // its pixels are read.
        row.popup->resize(320, 260);
        row.popup->show();
        for (const qreal dpr : {1.0, 2.0}) {
            SCOPED_TRACE(dpr);
            const QImage image = zvcontrols::test::renderAt(*row.join, dpr);
            // The fill is sampled in a 12 by 8 patch starting 2 in from the button's top-left
            // corner. The text is then looked for over the whole button, against that same blue.
            EXPECT_TRUE(zvcontrols::test::regionIs(image, QRectF(2, 2, 12, 8), waterBlueColor()));
            EXPECT_TRUE(zvcontrols::test::textContrasts(image, QRectF(row.join->rect()),
                                                        waterBlueColor(), 4));
        }
        for (QWidget* control : row.controls) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(a, nullptr);
            const QString name = a->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty()) << control->metaObject()->className();
            // Translation ids contain underscores, as in DialView_SecurePIN_Hint, and an id
            // without a translation is shown as it is. An underscore in a name therefore means
            // that its text is missing from the catalog.
            EXPECT_FALSE(name.contains(u'_')) << name.toStdString();
            // Each listed control must also be reachable with the Tab key.
            EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0);
        }
        // Labels take no input, so only their text is checked, including for untranslated ids.
        for (QLabel* label : row.labels) {
            EXPECT_FALSE(label->text().isEmpty());
            EXPECT_FALSE(label->text().contains(u'_')) << label->text().toStdString();
        }
    }
}

}  // namespace
}  // namespace orvo
