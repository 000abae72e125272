// What the call coordinator gives the call view it makes: the self view on
// by the user's choice, its clock to the view and the view model, the
// device panel with the executor, the screen sharing of the call, and the
// background panel and share picker of the modules that make them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BridgeTestEngine.h"
#include "Call/CallCoordinator.h"
#include "Call/CallSessionController.h"
#include "Call/MediaControlsCoordinator.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "EnglishCatalog.h"
#include "FakeCallPanels.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

struct Window final : CallCoordinatorDelegate {
    void didSelectHangup() override {}
};

using Log = std::vector<std::string>;

class Sharing final : public IScreenSharingController {
public:
    explicit Sharing(Log& log) : log_(log) {}
    void setCallSessionController(std::shared_ptr<CallSessionController> controller) override {
        log_.push_back(controller ? "session" : "no session");
    }
    void addObserver(const std::shared_ptr<ScreenSharingObserver>&) override {
        log_.push_back("observed");
    }
    void removeObserver(const ScreenSharingObserver*) override { log_.push_back("unobserved"); }
    void start() override { log_.push_back("start"); }
    void stop() override { log_.push_back("stop"); }
    bool isSharing() const override { return sharing; }
    void stopSharing() override { log_.push_back("stop sharing"); }
    bool isAnnotationActive() const override { return false; }
    void setIsAnnotationActive(bool) override {}
    qint64 displayNumber() const override { return 0; }
    qint64 windowNumber() const override { return 0; }
    bool startDisplaySharing(qint64) override { return true; }
    bool startWindowSharing(qint64) override { return true; }
    void stopSharingInternal() override {}

    bool sharing = false;

private:
    Log& log_;
};

class Monitor final : public IWindowListMonitor {
public:
    explicit Monitor(Log& log) : log_(log) {}
    void start() override { log_.push_back("monitor start"); }
    void stop() override { log_.push_back("monitor stop"); }

private:
    Log& log_;
};

class BackgroundPanels final : public IBackgroundImageCoordinator {
public:
    explicit BackgroundPanels(Log& log) : log_(log) {}
    ~BackgroundPanels() override {
        log_.push_back("panels gone");
        delete panel_.data();
    }
    void setDelegate(std::weak_ptr<BackgroundImageCoordinatorDelegate> d) override {
        delegate = std::move(d);
    }
    void setCallSessionController(std::shared_ptr<CallSessionController> c) override {
        log_.push_back(c ? "session" : "no session");
    }
    QWidget* createRootViewController() override {
        log_.push_back("panel made");
        panel_ = new test::FakeBackgroundPanel;
        return panel_;
    }
    QWidget* rootViewController() const override { return panel_; }
    test::FakeBackgroundPanel* panel() const { return panel_; }

    std::weak_ptr<BackgroundImageCoordinatorDelegate> delegate;

private:
    Log& log_;
    QPointer<test::FakeBackgroundPanel> panel_;
};

struct Screen {
    explicit Screen(bool withClock = true) {
        coordinator.setDelegate(window);
        if (withClock) {
            coordinator.setClock(&clock);
        }
        coordinator.setCallSessionController(session);
    }
    CallViewController& make() {
        view.reset(coordinator.createRootViewController());
        return *view;
    }

    const test::EnglishCatalog english;
    ManualAppClock clock;
    std::shared_ptr<Window> window = std::make_shared<Window>();
    // Over no session: a call not yet up.
    std::shared_ptr<CallSessionController> session =
        std::make_shared<CallSessionController>(nullptr, nullptr, clock);
    CallCoordinator coordinator;
    std::unique_ptr<CallViewController> view;
};

// The self view starts on by the user's choice: the first press of its
// button turns it off.
TEST(CallCoordinator, SelfViewStartsOnAsTheUsersChoice) {
    Screen s;
    const auto model = s.make().viewModel();
    EXPECT_EQ(model->previewState(), PreviewStateUserOn);
    model->didPressSelfViewButton();
    EXPECT_EQ(model->previewState(), PreviewStateUserOff);
}

// The view's delays and the view model's hang-up run on the clock given.
TEST(CallCoordinator, ViewAndViewModelRunOnTheClockGiven) {
    Screen s;
    CallViewController& view = s.make();
    const auto model = view.viewModel();
    model->didCopyLink();
    EXPECT_TRUE(view.isFlashMessageVisible());
    s.clock.advance(CallViewController::kFlashShown + CallViewController::kPanelSlide);
    EXPECT_FALSE(view.isFlashMessageVisible());

    model->hangup();
    test::drainPosted();
    EXPECT_FALSE(model->isCallEnded());
    s.clock.advance(0ms);
    EXPECT_TRUE(model->isCallEnded());
}

// With an executor the media-controls button opens the device panel (a
// forced hang-up closes it); without one there is none.
TEST(CallCoordinator, DevicePanelComesWithTheExecutor) {
    for (const bool withExecutor : {false, true}) {
        SCOPED_TRACE(withExecutor);
        GuiExecutor executor;
        Screen s;
        if (withExecutor) {
            s.coordinator.setExecutor(&executor);
        }
        CallViewController& view = s.make();
        view.resize(800, 600);
        view.show();
        view.toggleShowMediaControls();
        EXPECT_EQ(view.shownMediaControlsCoordinator() != nullptr, withExecutor);
        s.coordinator.forceHangup();
        EXPECT_EQ(view.shownMediaControlsCoordinator(), nullptr);
        test::drainPosted();
    }
}

// Each call view gets its own sharing, given the session; the view model
// starts and stops it. Without a factory the call shares nothing.
TEST(CallCoordinator, ScreenSharingIsMadeForEachCallView) {
    Log log;
    Screen s;
    int made = 0;
    s.coordinator.setScreenSharingFactory([&] {
        ++made;
        return CallScreenSharing{std::make_shared<Sharing>(log), std::make_shared<Monitor>(log)};
    });
    s.make();
    EXPECT_EQ(made, 1);
    ASSERT_NE(s.coordinator.screenSharingController(), nullptr);
    ASSERT_NE(s.coordinator.windowListMonitor(), nullptr);
    EXPECT_EQ(log, (Log{"session", "start", "observed"}));
    log.clear();
    s.coordinator.forceHangup();
    EXPECT_EQ(log, (Log{"stop", "monitor stop"}));

    const auto first = s.coordinator.screenSharingController();
    s.make();
    EXPECT_EQ(made, 2);
    EXPECT_NE(s.coordinator.screenSharingController(), first);

    Screen none;
    none.make();
    EXPECT_EQ(none.coordinator.screenSharingController(), nullptr);
    EXPECT_EQ(none.coordinator.windowListMonitor(), nullptr);
}

// The background button opens the panel with the self-view state of the
// moment and closes the open one; its close button closes it too. Without a
// module that makes it, the button does nothing.
TEST(CallCoordinator, BackgroundPanelTogglesWithTheCallsSelfViewState) {
    Log log;
    Screen s;
    BackgroundPanels* panels = nullptr;
    s.coordinator.setBackgroundImageCoordinatorFactory([&] {
        auto made = std::make_unique<BackgroundPanels>(log);
        panels = made.get();
        return made;
    });
    CallViewController& view = s.make();
    view.resize(800, 600);
    s.coordinator.didSelectBackgroundWithPreviewState(PreviewStateUserOn);
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(log, (Log{"session", "panel made"}));
    QPointer<test::FakeBackgroundPanel> panel = panels->panel();
    EXPECT_EQ(panel->stored, PreviewStateUserOn);
    EXPECT_EQ(view.backgroundImageViewController(), panel);
    panel->preview = &view;

    s.coordinator.didSelectBackgroundWithPreviewState(PreviewStateUserOff);
    EXPECT_EQ(panel->preview, nullptr);
    EXPECT_EQ(s.coordinator.backgroundImageCoordinator(), nullptr);
    test::drainPosted();
    EXPECT_EQ(log.back(), "panels gone");

    s.coordinator.didSelectBackgroundWithPreviewState(PreviewStateAutoOff);
    ASSERT_NE(s.coordinator.backgroundImageCoordinator(), nullptr);
    EXPECT_EQ(panels->panel()->stored, PreviewStateAutoOff);
    panels->delegate.lock()->didSelectCloseBackgroundImage();
    EXPECT_EQ(s.coordinator.backgroundImageCoordinator(), nullptr);
    test::drainPosted();

    Screen none;
    none.make();
    none.coordinator.didSelectBackgroundWithPreviewState(PreviewStateUserOn);
    EXPECT_EQ(none.coordinator.backgroundImageCoordinator(), nullptr);
    EXPECT_EQ(none.view->backgroundImageViewController(), nullptr);
}

// The share button opens the picker over the call and starts the window
// list; each of the picker's answers closes it, the list stopping unless a
// share runs. A hang-up closes it too.
TEST(CallCoordinator, SharePickerOpensAndEachAnswerClosesIt) {
    const struct {
        const char* name;
        bool sharing;
        std::function<void(ShareScreenCoordinatorDelegate&)> answer;
        Log log;
    } rows[] = {
        {"closed", false, [](auto& d) { d.didSelectCloseSharingSetup(); }, {"monitor stop"}},
        {"a window shared", true, [](auto& d) { d.didStartSharingWindow(7); }, {}},
        {"a screen shared", true, [](auto& d) { d.didStartSharingScreen(1); }, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Log log;
        Screen s;
        auto sharing = std::make_shared<Sharing>(log);
        sharing->sharing = row.sharing;
        s.coordinator.setScreenSharingFactory([&] {
            return CallScreenSharing{sharing, std::make_shared<Monitor>(log)};
        });
        test::FakeShareScreenCoordinator* picker = nullptr;
        s.coordinator.setShareScreenCoordinatorFactory([&] {
            auto made = std::make_unique<test::FakeShareScreenCoordinator>();
            picker = made.get();
            return made;
        });
        CallViewController& view = s.make();
        view.resize(800, 600);
        view.show();
        log.clear();
        s.coordinator.didSelectShareScreen();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(log, Log{"monitor start"});
        const std::vector<QWidget*> shown = view.presentedViewControllers();
        EXPECT_NE(std::find(shown.begin(), shown.end(), picker->rootViewController()), shown.end());
        log.clear();
        row.answer(*picker->delegate.lock());
        EXPECT_EQ(log, row.log);
        EXPECT_EQ(picker->dialogsHidden, 1);
        EXPECT_EQ(s.coordinator.shareScreenCoordinator(), nullptr);
        test::drainPosted();
    }

    Screen s;
    s.coordinator.setShareScreenCoordinatorFactory(
        [] { return std::make_unique<test::FakeShareScreenCoordinator>(); });
    s.make();
    s.coordinator.didSelectShareScreen();
    ASSERT_NE(s.coordinator.shareScreenCoordinator(), nullptr);
    s.coordinator.forceHangup();
    EXPECT_EQ(s.coordinator.shareScreenCoordinator(), nullptr);
    test::drainPosted();
}

}  // namespace
}  // namespace orvo
