// What the call coordinator gives the call view it makes: the self view on
// by the user's choice, its clock to the view and the view model, the
// device panel with the executor, and the screen sharing of the call.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Call/CallCoordinator.h"
#include "Call/CallSessionController.h"
#include "Call/MediaControlsCoordinator.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "EnglishCatalog.h"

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
    bool isSharing() const override { return false; }
    void stopSharing() override { log_.push_back("stop sharing"); }
    bool isAnnotationActive() const override { return false; }
    void setIsAnnotationActive(bool) override {}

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
    QApplication::processEvents();
    EXPECT_FALSE(model->isCallEnded());
    s.clock.advance(0ms);
    EXPECT_TRUE(model->isCallEnded());
}

// With an executor the media-controls button opens the device panel; without
// one there is none.
TEST(CallCoordinator, DevicePanelComesWithTheExecutor) {
    for (const bool withExecutor : {false, true}) {
        SCOPED_TRACE(withExecutor);
        GuiExecutor executor;
        Screen s;
        if (withExecutor) {
            s.coordinator.setExecutor(&executor);
        }
        CallViewController& view = s.make();
        view.toggleShowMediaControls();
        EXPECT_EQ(view.shownMediaControlsCoordinator() != nullptr, withExecutor);
        view.hideMediaControls();
        QApplication::processEvents();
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

}  // namespace
}  // namespace orvo
