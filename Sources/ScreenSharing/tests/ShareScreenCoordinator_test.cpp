// The picker's coordinator: what it hands the model, the view it builds,
// the model's answers passed to the call, and closing under the warning.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include "Call/CallViewController.h"
#include "Call/CallViewModel.h"
#include "Core/Base/AppClock.h"
#include "ScreenSharing/ShareScreenCollectionViewController.h"
#include "ScreenSharing/ShareScreenCoordinator.h"
#include "ShareScreenPickerFakes.h"

namespace orvo {
namespace {

using test::FakeShareScreenViewModel;

// Reports whatever numbers a test puts in and accepts each start without doing anything. A share
// counts as running while either number is not zero.
struct SharingController final : IScreenSharingController {
    void setCallSessionController(std::shared_ptr<CallSessionController>) override {}
    void addObserver(const std::shared_ptr<ScreenSharingObserver>&) override {}
    void removeObserver(const ScreenSharingObserver*) override {}
    void start() override {}
    void stop() override {}
    bool isSharing() const override { return window != 0 || display != 0; }
    void stopSharing() override {}
    bool isAnnotationActive() const override { return false; }
    void setIsAnnotationActive(bool) override {}
    qint64 displayNumber() const override { return display; }
    qint64 windowNumber() const override { return window; }
    bool startDisplaySharing(qint64) override { return true; }
    bool startWindowSharing(qint64) override { return true; }
    void stopSharingInternal() override {}
    qint64 display = 0;
    qint64 window = 0;
};

// Does nothing; the tests only check that the same object reaches the model's parts.
struct Monitor final : IWindowListMonitor {
    void start() override {}
    void stop() override {}
};

// Stands for the call and writes down what it hears as text, in order, so one comparison checks
// both the calls and their numbers.
struct CallSide final : ShareScreenCoordinatorDelegate {
    void didSelectCloseSharingSetup() override { calls << QStringLiteral("close"); }
    void didStartSharingWindow(qint64 number) override {
        calls << QStringLiteral("window %1").arg(number);
    }
    void didStartSharingScreen(qint64 number) override {
        calls << QStringLiteral("screen %1").arg(number);
    }
    QStringList calls;
};

// Sets up a coordinator whose model factory keeps the parts it was given and returns a fake model.
// The factory runs only when a test has the picker built, so the controller's numbers can be
// changed until then.
struct Picker {
    Picker() {
        // The list has to exist before the factory is first called, as the factory writes into it
        // through this object.
        auto made = std::make_shared<std::vector<ShareScreenViewModelParts>>();
        asked = made;
        coordinator = std::make_unique<ShareScreenCoordinator>(
            [this](const ShareScreenViewModelParts& parts) {
                asked->push_back(parts);
                model = std::make_shared<FakeShareScreenViewModel>();
                // The hook keeps a plain pointer to the model that owns it. A shared pointer here
                // would make the model hold itself, and it would never be freed.
                model->onLoad = [m = model.get()] {
                    m->view->setScreenTitle(QStringLiteral("loaded"));
                };
                return model;
            });
        coordinator->setDelegate(callSide);
        coordinator->setScreenSharingController(controller);
        coordinator->setWindowListMonitor(monitor);
        coordinator->setAppSettings(nullptr);
    }
    std::shared_ptr<SharingController> controller = std::make_shared<SharingController>();
    std::shared_ptr<Monitor> monitor = std::make_shared<Monitor>();
    std::shared_ptr<CallSide> callSide = std::make_shared<CallSide>();
    std::shared_ptr<std::vector<ShareScreenViewModelParts>> asked;
    std::shared_ptr<FakeShareScreenViewModel> model;
    // Declared last, so it is destroyed first, while the members that its factory reaches through
    // this object still exist.
    std::unique_ptr<ShareScreenCoordinator> coordinator;
};

TEST(ShareScreenCoordinator, BuildsThePickerOverAModelOfTheRunningShare) {
    // Each pair is a window number and a display number: a shared window, a shared display, and no
    // share at all.
    const std::pair<qint64, qint64> shares[] = {{42, 0}, {0, 301}, {0, 0}};
    for (const auto& [window, display] : shares) {
        Picker s;
        s.controller->window = window;
        s.controller->display = display;
        EXPECT_EQ(s.coordinator->rootViewController(), nullptr);
        QWidget* root = s.coordinator->createRootViewController();
        ASSERT_NE(root, nullptr);
        // Asking again returns the same picker, and the single entry in the list below shows that
        // no second model was made for it.
        EXPECT_EQ(s.coordinator->createRootViewController(), root);  // once
        EXPECT_EQ(s.coordinator->rootViewController(), root);
        ASSERT_EQ(s.asked->size(), 1u);
        const ShareScreenViewModelParts& parts = s.asked->front();
        EXPECT_EQ(parts.windowID, window);
        EXPECT_EQ(parts.displayID, display);
        EXPECT_EQ(parts.screenSharingController, s.controller);
        EXPECT_EQ(parts.windowListMonitor, s.monitor);
        auto* controller = qobject_cast<ShareScreenCollectionViewController*>(root);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->viewModel(), s.model);
        EXPECT_EQ(s.model->viewDelegate(), controller);
        // The model heard that the view is there, once, with its delegate set.
        EXPECT_EQ(s.model->calls, QStringList{"didLoadView"});
        // The title is set by the model's load hook through its view, so this text proves that the
        // view delegate was in place before the model heard of the load.
        EXPECT_EQ(controller->titleLabel()->text(), QStringLiteral("loaded"));
    }
}

TEST(ShareScreenCoordinator, ModelAnswersReachTheCallUntilTheCoordinatorGoes) {
    Picker s;
    s.coordinator->createRootViewController();
    // The parts hold this delegate weakly. Locking it gives the test a reference of its own, as a
    // model busy with an answer would have, and keeps the object alive after the coordinator is
    // gone.
    const std::shared_ptr<ShareScreenViewModelCoordinatorDelegate> answers =
        s.asked->front().coordinatorDelegate.lock();
    ASSERT_NE(answers, nullptr);
    answers->didStartSharingWindow(42);
    answers->didStartSharingScreen(301);
    answers->didSelectCloseSharingSetup();
    EXPECT_EQ(s.callSide->calls, (QStringList{"window 42", "screen 301", "close"}));

    QPointer<QWidget> root = s.coordinator->rootViewController();
    // The picker is destroyed together with the coordinator and not by a posted deletion, so the
    // pointer is checked without running any.
    s.coordinator.reset();
    EXPECT_FALSE(root);  // the picker goes with it
    EXPECT_EQ(s.model->viewDelegate(), nullptr);
    // A late answer of a model still held reaches no one.
    answers->didStartSharingWindow(7);
    // The call's side is still alive and would have recorded a fourth entry, so the silence comes
    // from the coordinator's end.
    EXPECT_EQ(s.callSide->calls.size(), 3);

    // A call window gone first: nothing to tell.
    Picker t;
    t.coordinator->createRootViewController();
    // Gives up the test's reference to the call's side before the answer comes. The step passes if
    // the answer returns without a crash.
    t.callSide.reset();
    t.asked->front().coordinatorDelegate.lock()->didSelectCloseSharingSetup();
}

TEST(ShareScreenCoordinator, HideDialogsClosesTheWarningWithoutAnAnswer) {
    Picker s;
    auto* controller = qobject_cast<ShareScreenCollectionViewController*>(
        s.coordinator->createRootViewController());
    ASSERT_NE(controller, nullptr);
    controller->show();
    s.model->calls.clear();
    s.model->view->showShareScreenWarningDialog();
    QPointer<ShareScreenWarningWindowController> warning =
        controller->shareScreenWarningWindowController();
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->isVisible());
    // Goes through the coordinator this time, which has to pass the request on to the picker it
    // built.
    s.coordinator->hideDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(warning);
    EXPECT_TRUE(s.model->calls.isEmpty()) << s.model->calls.join(',').toStdString();
    s.coordinator->hideDialogs();  // nothing shown: nothing happens
}

// As the call coordinator shows and closes it: a sheet of the call window,
// the warning over that window, closed under the warning without an answer.
TEST(ShareScreenCoordinator, PickerShownInTheCallWindowClosesUnderTheWarningSharingNothing) {
    Picker s;
    // Declared before the window that is given it, so it is destroyed after the window.
    ManualAppClock clock;
    CallViewController callWindow{nullptr};
    callWindow.setClock(clock);
    callWindow.resize(800, 600);
    callWindow.show();
    QWidget* root = s.coordinator->createRootViewController();
    ASSERT_NE(root, nullptr);
    callWindow.showShareScreen(root);
    // Moves the manual clock past the slide at once, so the test does not wait in real time.
    clock.advance(std::chrono::seconds(1));  // the sheet's slide
    QCoreApplication::processEvents();
    const std::vector<QWidget*> shown = callWindow.presentedViewControllers();
    EXPECT_NE(std::find(shown.begin(), shown.end(), root), shown.end());
    EXPECT_TRUE(root->isVisible());
    // The picker is embedded in the call window and is not a window of its own, which is why the
    // warning below has the call window as its parent.
    EXPECT_EQ(root->window(), &callWindow);

    s.model->calls.clear();
    s.model->view->showShareScreenWarningDialog();
    QPointer<ShareScreenWarningWindowController> warning =
        s.coordinator->shareScreenViewController()->shareScreenWarningWindowController();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->parentWidget(), &callWindow);
    EXPECT_EQ(warning->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(warning->isVisible());

    // The dialogs go first, then the sheet slides out, and the coordinator is destroyed last,
    // since it takes the picker with it. The clock moves on in between so that the slide has ended
    // by then.
    s.coordinator->hideDialogs();
    callWindow.hideShareScreen(root);
    clock.advance(std::chrono::seconds(1));
    // Taken while the picker still exists; the plain pointer could not tell afterwards whether it
    // was destroyed.
    QPointer<QWidget> picker = root;
    s.coordinator.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(warning);
    EXPECT_FALSE(picker);
    EXPECT_TRUE(s.model->calls.isEmpty()) << s.model->calls.join(',').toStdString();
    EXPECT_TRUE(callWindow.presentedViewControllers().empty());
}

TEST(ShareScreenCoordinator, FactoryMakesNoPickerWithoutAModel) {
    // Without a model factory there is not even a coordinator, so a caller has to check the result
    // for null.
    EXPECT_EQ(makeShareScreenCoordinatorFactory({})(), nullptr);
    // Here the factory exists but returns no model. The coordinator is made all the same, and the
    // failure shows only when its picker is asked for, as a null root view.
    auto make = makeShareScreenCoordinatorFactory([](const ShareScreenViewModelParts&) {
        return std::shared_ptr<ShareScreenViewModelType>();
    });
    std::unique_ptr<IShareScreenCoordinator> coordinator = make();
    ASSERT_NE(coordinator, nullptr);
    EXPECT_EQ(coordinator->createRootViewController(), nullptr);
    EXPECT_EQ(coordinator->rootViewController(), nullptr);
}

}  // namespace
}  // namespace orvo
