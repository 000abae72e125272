// The custom controls window's actions in process: the pop-ups filled with
// "Two" chosen, the custom pop-up taking its chosen item's title, the error
// toggle setting and clearing the errors of the fields and the text view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTest>

#include "TestGallery/GalleryWindows.h"
#include "UIControls/HVNBorderedTextView.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNTextFieldView.h"

namespace {

using namespace orvo;

TEST(GalleryActionsTest, PopUpsAndErrorToggle) {
    QStringList lines;
    HVNTestCustomControlsWindowController window([&](const QString& line) { lines << line; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto* view = dynamic_cast<HVNPopUpButtonView*>(window.control("Pop-up"));
    auto* plain = dynamic_cast<QComboBox*>(window.control("Plain pop-up"));
    auto* custom = dynamic_cast<HVNPopUpButton*>(window.control("Custom pop-up"));
    ASSERT_TRUE(view && plain && custom);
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
    QTest::keyClick(custom, Qt::Key_Down);
    EXPECT_TRUE(lines.contains("action Custom pop-up 2")) << lines.join('\n').toStdString();
    EXPECT_EQ(custom->title(), "Three");

    const auto* word = dynamic_cast<HVNTextFieldView*>(window.control("Word field"));
    const auto* name = dynamic_cast<HVNTextFieldView*>(window.control("Name field"));
    const auto* password = dynamic_cast<HVNTextFieldView*>(window.control("Password field"));
    const auto* text = dynamic_cast<HVNBorderedTextView*>(window.control("Text view"));
    auto* toggle = dynamic_cast<QAbstractButton*>(window.control("Error toggle"));
    ASSERT_TRUE(word && name && password && text && toggle);
    EXPECT_TRUE(password->isErrorOn());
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

}  // namespace
