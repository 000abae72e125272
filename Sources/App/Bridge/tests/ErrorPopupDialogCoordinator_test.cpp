// The error popup: what the coordinator wires, the view's set-up, the
// message as it was when the view loaded, the answers of its buttons, and
// the menu item's product-name template.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include <ZVControls/ZVHyperlinkTextField.h>

#include "App/Bridge/ErrorPopupDialogCoordinator.h"
#include "App/Bridge/TemplateMenuItem.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/Utilities.h"

namespace {

using namespace orvo;

// Records the answers in the order they arrive, so a test can compare the whole list and notice a
// missing or doubled one.
class Screen : public QObject, public ErrorPopupDialogCoordinatorDelegate {
public:
    void didSelectErrorPopupDialogOk() override { answers.push_back("ok"); }
    void didSelectErrorPopupDialogFeedback() override { answers.push_back("feedback"); }
    std::vector<std::string> answers;
};

TEST(ErrorPopupDialog, TheCoordinatorWiresViewModelAndView) {
    ErrorPopupDialogCoordinator coordinator;
    EXPECT_EQ(coordinator.rootViewController(), nullptr);
    // With no popup there is no view model to hold the text, so the value is dropped and
    // messageText() stays null.
    coordinator.setMessageText("ignored");
    EXPECT_TRUE(coordinator.messageText().isNull());

    ErrorPopupDialogViewController* popup =
        coordinator.createRootViewControllerWithMessageText("The recording failed.");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(coordinator.rootViewController(), popup);
    ASSERT_NE(popup->viewModel(), nullptr);
    EXPECT_EQ(popup->viewModel()->viewDelegate(), popup);
    auto* model = dynamic_cast<ErrorPopupDialogViewModel*>(popup->viewModel().get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->coordinatorDelegate(), &coordinator);
    EXPECT_EQ(coordinator.messageText(), "The recording failed.");
    // Creating the popup does not build its view. Its labels and buttons exist only after loading,
    // so a test must show the popup or call loadViewIfNeeded() before it touches them.
    EXPECT_FALSE(popup->isViewLoaded());

    // Released, the coordinator takes its popup with it.
    QPointer<ErrorPopupDialogViewController> kept = popup;
    {
        // The inner coordinator dies at the closing brace, and the QPointer turns null only if the
        // popup was really destroyed with it.
        ErrorPopupDialogCoordinator other;
        kept = other.createRootViewControllerWithMessageText("x");
    }
    EXPECT_TRUE(kept.isNull());
}

TEST(ErrorPopupDialog, TheViewShowsTheMessageItHadWhenItLoaded) {
    ErrorPopupDialogCoordinator coordinator;
    ErrorPopupDialogViewController* popup =
        coordinator.createRootViewControllerWithMessageText("first <b>text</b>");
    coordinator.setMessageText("before loading");
    QWidget screen;
    // Putting the popup into a window and showing that window is what loads the view here; nothing
    // calls loadViewIfNeeded().
    popup->setParent(&screen);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    ASSERT_TRUE(popup->isViewLoaded());
    EXPECT_EQ(popup->messageTextField()->text(), "before loading");
    // Plain text keeps markup in a message, such as the <b> in the first one, from being rendered.
    EXPECT_EQ(popup->messageTextField()->textFormat(), Qt::PlainText);
    // The model takes the new text but the label does not follow: the view copies the message
    // once, on loading. A caller that changes the text later will not see it on screen.
    coordinator.setMessageText("after loading");
    EXPECT_EQ(coordinator.messageText(), "after loading");
    EXPECT_EQ(popup->messageTextField()->text(), "before loading");

    // The set-up.
    EXPECT_EQ(popup->rootView()->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(popup->rootView()->cornerRadius(), 8);
    EXPECT_EQ(popup->okButton()->text(), qtTrId("WarningDialog_OK_Button_Text"));
    EXPECT_EQ(popup->okButton()->buttonColor(), waterBlueColor());
    EXPECT_EQ(popup->feedbackButton()->text(), qtTrId("WarningDialog_Feedback_Button_Text"));
    EXPECT_EQ(popup->feedbackButton()->borderWidth(), 1);
    EXPECT_EQ(popup->feedbackButton()->iconColor(), QColor(Qt::white));
    EXPECT_EQ(popup->feedbackButton()->activeIconColor(), QColor(Qt::white));
    EXPECT_EQ(popup->messageTextField()->palette().color(QPalette::WindowText), steelColor());
    EXPECT_EQ(popup->titleLabel()->text(), qtTrId("Warning_Caption_Text"));
    EXPECT_EQ(popup->footerLabel()->plainText(),
              qtTrId("WarningDialog_JoinToCommunity_Text_I") + " " +
                  qtTrId("WarningDialog_JoinToCommunity_Text_II") + " " +
                  qtTrId("WarningDialog_JoinToCommunity_Text_III"));
    EXPECT_FALSE(popup->joinCommunityTextField()->linkString().isEmpty());
    EXPECT_TRUE(popup->joinCommunityTextField()->linkString().startsWith("https://"));
    // The popup must leave the window before the scope ends. The window was declared last and so
    // is destroyed first, and as a parent it would delete the popup that the coordinator still
    // owns.
    popup->setParent(nullptr);
}

// At the popup's size in its users (320 x 304) each of its texts shows
// whole: a wrapping one needs no more height than it has, any other no
// more width.
TEST(ErrorPopupDialog, EachTextShowsWholeAt320By304) {
    ErrorPopupDialogCoordinator coordinator;
    ErrorPopupDialogViewController* popup =
        coordinator.createRootViewControllerWithMessageText("The recording failed.");
    QWidget screen;
    screen.resize(400, 400);
    popup->setParent(&screen);
    // The popup ends at 360 by 352, inside the 400 by 400 window, so the window does not clip it.
    popup->setGeometry(40, 48, 320, 304);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    const QLabel* labels[] = {popup->titleLabel(), popup->messageTextField(),
                              popup->joinCommunityTextField(), popup->footerLabel()};
    for (const QLabel* label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        // A wrapping label can always fit its width by adding lines, so its height is what may
        // overflow. A label on one line is checked by the width it asks for.
        if (label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
        } else {
            EXPECT_LE(label->sizeHint().width(), label->width());
        }
    }
    popup->setParent(nullptr);
}

// Closing the popup counts as accepting it: the delegate hears "ok" for both buttons, and feedback
// is the one separate answer. Each row has its own coordinator and screen, so no answer carries
// over to the next.
TEST(ErrorPopupDialog, CloseAndOkGiveTheSameAnswer) {
    struct Row {
        const char* button;
        std::vector<std::string> answers;
    };
    const Row rows[] = {{"ok", {"ok"}}, {"close", {"ok"}}, {"feedback", {"feedback"}}};
    for (const Row& row : rows) {
        Screen screen;
        ErrorPopupDialogCoordinator coordinator;
        coordinator.setDelegate(&screen);
        ErrorPopupDialogViewController* popup =
            coordinator.createRootViewControllerWithMessageText("m");
        // Builds the buttons without showing a window, which is enough for the simulated clicks
        // below.
        popup->loadViewIfNeeded();
        QAbstractButton* button = std::string(row.button) == "ok"      ? popup->okButton()
                                  : std::string(row.button) == "close" ? popup->closeButton()
                                                                       : popup->feedbackButton();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(screen.answers, row.answers) << row.button;
    }
    // A delegate that is gone hears nothing (and nothing breaks).
    ErrorPopupDialogCoordinator coordinator;
    {
        Screen gone;
        // The delegate is destroyed at the end of this block while still set. The coordinator must
        // notice that by itself, since nobody calls setDelegate(nullptr), and delegate() reads as
        // null afterwards.
        coordinator.setDelegate(&gone);
    }
    coordinator.createRootViewControllerWithMessageText("m")->loadViewIfNeeded();
    QTest::mouseClick(coordinator.rootViewController()->okButton(), Qt::LeftButton);
    EXPECT_EQ(coordinator.delegate(), nullptr);
}

TEST(TemplateMenuItem, TheFirstProductNameOfTheInterfaceTitleIsReplaced) {
    const std::string name = bundleName().toStdString();
    struct Row {
        const char* title;
        std::string shown;
    };
    // The expected titles show the limits of the replacement: a second placeholder stays as it is,
    // and one without its closing brace is not recognised.
    const Row rows[] = {{"About {PRODUCT_NAME}", "About " + name},
                        {"{PRODUCT_NAME} and {PRODUCT_NAME}", name + " and {PRODUCT_NAME}"},
                        {"Quit", "Quit"},
                        {"{PRODUCT_NAME", "{PRODUCT_NAME"}};
    for (const Row& row : rows) {
        TemplateMenuItem item(row.title);
        EXPECT_EQ(item.text().toStdString(), row.shown) << row.title;
        // The template applies to the constructor's title alone; text set later is shown
        // unchanged, even with a placeholder in it.
        item.setText("Hide {PRODUCT_NAME}");
        EXPECT_EQ(item.text(), "Hide {PRODUCT_NAME}");
    }
    // The rows build their expected text from the same bundleName() call, so a wrong or empty name
    // would pass them. This line pins the actual value.
    EXPECT_EQ(name, "Orvo");
}

}  // namespace
