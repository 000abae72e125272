// The call screens' on/off buttons through a screen reader: Press and
// Toggle each do what a click does (the prompt's full-screen button, the
// PIN's show and hide, the muted-state popup's check box).
#include <gtest/gtest.h>

#include <ReaderAction.h>
#include <ZVControls/ZVBevelButton.h>
#include <ZVControls/ZVButtonAccessibility.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "Call/HVNIncomingCallViewController.h"
#include "Call/MuteStatusPopupCoordinator.h"
#include "Call/SecurityPinPopupCoordinator.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNTextFieldView.h"

namespace orvo {
namespace {

struct FullScreenHeard final : HVNIncomingCallViewControllerDelegate {
    void incomingCallViewControllerDidEndWithResult(HVNIncomingCallViewController&, int) override {}
    void didPressFullScreenButton() override { ++presses; }
    int presses = 0;
};

// One screen with one on/off button, and what its click has done so far.
struct Screen {
    virtual ~Screen() = default;
    virtual QAbstractButton* button() = 0;
    // The click's effect, once per click: a count or the state it set.
    virtual int clicks() = 0;
};

struct PromptScreen final : Screen {
    PromptScreen() : prompt(QStringLiteral("Ann"), false) { prompt.setDelegate(heard); }
    QAbstractButton* button() override { return prompt.fullScreenButton(); }
    int clicks() override { return heard->presses; }
    HVNIncomingCallViewController prompt;
    std::shared_ptr<FullScreenHeard> heard = std::make_shared<FullScreenHeard>();
};

struct PinScreen final : Screen {
    PinScreen() : popup(coordinator.createRootViewController()) {}
    QAbstractButton* button() override { return popup->showHidePasswordButton(); }
    // The PIN shown, hidden, shown: each click flips the field.
    int clicks() override {
        const bool shown = !popup->securityPinTextField()->secure();
        flips += shown != lastShown;
        lastShown = shown;
        return flips;
    }
    SecurityPinPopupCoordinator coordinator;
    std::unique_ptr<SecurityPinPopupViewController> popup;
    bool lastShown = false;
    int flips = 0;
};

struct MutedScreen final : Screen {
    MutedScreen()
        : settings(dir.filePath(QStringLiteral("Orvo.conf"))),
          coordinator(&settings, &clock),
          view(coordinator.createRootViewController(true, true, false)) {}
    QAbstractButton* button() override { return view->skipMediaMutedWarningButton(); }
    // The setting follows each click of the box at once.
    int clicks() override {
        const bool skip = settings.isSkipMediaMutedWarning();
        writes += skip != lastSkip;
        lastSkip = skip;
        return writes;
    }
    QTemporaryDir dir;
    AppSettings settings;
    ManualAppClock clock;
    MuteStatusPopupCoordinator coordinator;
    std::unique_ptr<MuteStatusPopupViewController> view;
    bool lastSkip = false;
    int writes = 0;
};

TEST(CallButtonsReader, PressAndToggleOfEachOnOffButtonDoWhatAClickDoes) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    // As the application does at its start.
    zvcontrols::installButtonAccessibility();
    const struct {
        const char* name;
        std::function<std::unique_ptr<Screen>()> make;
    } rows[] = {
        {"incoming prompt's full screen", [] { return std::make_unique<PromptScreen>(); }},
        {"PIN show and hide", [] { return std::make_unique<PinScreen>(); }},
        {"muted-state don't show again", [] { return std::make_unique<MutedScreen>(); }},
    };
    for (const auto& row : rows) {
        for (const QString& action : {QAccessibleActionInterface::toggleAction(),
                                      QAccessibleActionInterface::pressAction()}) {
            const std::unique_ptr<Screen> screen = row.make();
            // The same screen clicked, beside it.
            const std::unique_ptr<Screen> clicked = row.make();
            QAbstractButton* button = screen->button();
            ASSERT_TRUE(button->isCheckable()) << row.name;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(iface, nullptr) << row.name;
            ASSERT_NE(iface->actionInterface(), nullptr) << row.name;
            ASSERT_TRUE(iface->actionInterface()->actionNames().contains(action))
                << row.name << " " << action.toStdString();
            for (int n = 1; n <= 2; ++n) {
                zvcontrols::test::readerAction(iface, action);
                clicked->button()->click();
                EXPECT_EQ(screen->clicks(), n) << row.name << " " << action.toStdString();
                EXPECT_EQ(clicked->clicks(), n) << row.name;
                EXPECT_EQ(button->isChecked(), clicked->button()->isChecked()) << row.name;
                EXPECT_EQ(iface->state().checked, button->isChecked()) << row.name;
            }
        }
    }
}

}  // namespace
}  // namespace orvo
