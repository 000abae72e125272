// The camera preview over a fake engine port and a fake device service, on
// the manual clock: shown and hidden it registers and unregisters its
// picture only after camera access is granted, once per view, never after
// it went away or was turned off meanwhile; the device panel sits below the
// picture with its spacer last and leaves and comes back with the flag.
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QTest>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Call/VideoPreviewCoordinator.h"
#include "Core/Base/GuiExecutor.h"
#include "UIControls/HVNSlider.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Plays the engine's side of the preview. A camera request is either answered inside the call or
// queued until the test answers it, and the log keeps additions and removals in the order they
// came.
class FakePreviewPort final : public VideoPreviewMediaPort {
public:
    void requestAccessForCamera(std::function<void(bool)> completion) override {
        ++requests;
        if (answerAtOnce) {
            completion(granted);
        } else {
            pending.push_back(std::move(completion));
        }
    }
    void addPreview(QWidget* view) override { log.push_back({"add", view}); }
    void removePreview(QWidget* view) override { log.push_back({"remove", view}); }
    // Answers the oldest request from another thread.
    void answerFromWorker(bool grant) {
        // The queue must not be empty. The completion is taken out before it runs, so a request
        // made from inside it would find the queue in order.
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        // After the join the completion has returned, but what it handed over to the GUI thread
        // still waits for the event loop, hence the drain() that follows in the tests.
        std::thread([completion, grant] { completion(grant); }).join();
    }

    struct Entry {
        QString what;
        QWidget* view;
        // Compares the widgets by address, so whole logs can be checked with one comparison and an
        // entry may name a widget that is already destroyed.
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> log;
    std::vector<std::function<void(bool)>> pending;
    int requests = 0;
    bool answerAtOnce = true;
    bool granted = true;
};

// A device service without devices: it counts the listings and remembers the input level switch,
// and its other setters and actions do nothing. The listing handler is dropped, so no listing ever
// completes.
class QuietService final : public MediaControlsService {
public:
    void allDevicesByTypeAsync(AllDevicesHandler) override { ++listings; }
    void setCurrentVideoCaptureDevice(const ZVDevicePtr&) override {}
    void setStoredVideoCaptureDevice(const ZVDevicePtr&) override {}
    void setCurrentAudioOutputDevice(const ZVDevicePtr&) override {}
    void setStoredAudioOutputDevice(const ZVDevicePtr&) override {}
    void switchAudioInputDevice(const ZVDevicePtr&) override {}
    void setStoredAudioInputDevice(const ZVDevicePtr&) override {}
    std::int64_t audioOutputVolume() const override { return 50; }
    void setAudioOutputVolume(std::int64_t) override {}
    bool enableAudioInputLevel() const override { return level; }
    void setEnableAudioInputLevel(bool on) override { level = on; }
    bool isPersonifyBlurSupported() override { return false; }
    void enablePersonifyBlur() override {}
    void enablePersonifyBackground(const QString&) override {}
    void playTestSound() override {}
    void stopTestSound() override {}
    int listings = 0;
    bool level = false;
};

struct Preview {
    // The environment takes raw pointers to the clock, the executor and the center, while the port
    // and the service are shared.
    Preview() {
        VideoPreviewCoordinator::Environment environment;
        environment.preview = port;
        environment.mediaControls.service = service;
        environment.mediaControls.clock = &clock;
        environment.mediaControls.executor = &executor;
        environment.mediaControls.center = &center;
        coordinator = std::make_unique<VideoPreviewCoordinator>(environment);
    }
    VideoPreviewViewController& make() {
        // The view belongs to this struct, not to the coordinator. A test can therefore drop it
        // first and watch what the coordinator and the port do.
        view.reset(coordinator->createRootViewController());
        return *view;
    }
    // Turns the event loop for 20 ms so that work queued for the GUI thread runs; the manual clock
    // does not move meanwhile.
    void drain() { QTest::qWait(20); }
    // The stack's widgets in order.
    std::vector<QWidget*> stack() const {
        std::vector<QWidget*> widgets;
        for (int i = 0; i < view->contentStackView()->count(); ++i) {
            // A layout item that holds no widget would appear here as null, so comparing the stack
            // also shows stray spacers.
            widgets.push_back(view->contentStackView()->itemAt(i)->widget());
        }
        return widgets;
    }

    // These come before the coordinator and the view, so they are destroyed after them and the
    // pointers in the environment stay valid to the end.
    ManualAppClock clock;
    GuiExecutor executor;
    NotificationCenter center;
    std::shared_ptr<FakePreviewPort> port = std::make_shared<FakePreviewPort>();
    std::shared_ptr<QuietService> service = std::make_shared<QuietService>();
    std::unique_ptr<VideoPreviewCoordinator> coordinator;
    std::unique_ptr<VideoPreviewViewController> view;
};

using Entries = std::vector<FakePreviewPort::Entry>;

TEST(VideoPreview, ShownAndHiddenItRegistersOnlyWithCameraAccess) {
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        Preview p;
        p.port->granted = granted;
        QWidget* picture = p.make().videoView();
        p.coordinator->didShowViewController();
        // Registered on a later turn, never inside the request.
        EXPECT_TRUE(p.port->log.empty());
        EXPECT_EQ(p.view->viewModel()->currentPreviewView(), nullptr);
        p.drain();
        EXPECT_EQ(p.port->log, (granted ? Entries{{"add", picture}} : Entries{}));
        EXPECT_EQ(p.view->viewModel()->currentPreviewView(), granted ? picture : nullptr);
        EXPECT_TRUE(p.view->viewModel()->isVisible());
        // Leaves only what hiding adds to the log. With access denied nothing was registered, so
        // hiding must not unregister anything either.
        p.port->log.clear();
        p.coordinator->didHideViewController();
        EXPECT_EQ(p.port->log, (granted ? Entries{{"remove", picture}} : Entries{}));
        EXPECT_FALSE(p.view->viewModel()->isVisible());
    }
}

TEST(VideoPreview, TurnedOnTwiceWithTheSameViewItRegistersOnce) {
    Preview p;
    // With the answer held back, the second call arrives while the first request is still open and
    // must join it instead of asking again.
    p.port->answerAtOnce = false;
    QWidget* picture = p.make().videoView();
    p.view->setPreviewOn(true);
    p.view->setPreviewOn(true);
    EXPECT_EQ(p.port->requests, 1);
    p.port->answerFromWorker(true);
    p.drain();
    // This third call comes after the registration: three calls in all, yet one request and one
    // addition.
    p.view->setPreviewOn(true);
    EXPECT_EQ(p.port->requests, 1);
    EXPECT_EQ(p.port->log, (Entries{{"add", picture}}));
}

TEST(VideoPreview, AnAnswerAfterTheViewModelOrThePreviewWentRegistersNothing) {
    // Two ways for the preview to go while the request is open: the view is destroyed, or it stays
    // and is turned off.
    const std::function<void(Preview&)> goes[] = {
        [](Preview& p) { p.view.reset(); },
        [](Preview& p) { p.view->setPreviewOn(false); },
    };
    for (const auto& go : goes) {
        Preview p;
        p.port->answerAtOnce = false;
        p.make();
        p.coordinator->didShowViewController();
        go(p);
        // Access is granted, so an empty log can only mean that the late answer was dropped, not
        // that it was a refusal.
        p.port->answerFromWorker(true);
        p.drain();
        EXPECT_TRUE(p.port->log.empty());
    }
}

TEST(VideoPreview, ReleasingTheViewModelUnregistersThePicture) {
    Preview p;
    QWidget* picture = p.make().videoView();
    p.coordinator->didShowViewController();
    p.drain();
    p.port->log.clear();
    // Held weakly, so that the test itself does not keep the model alive past the view.
    std::weak_ptr<VideoPreviewViewModel> model = p.view->viewModel();
    p.view.reset();
    EXPECT_TRUE(model.expired());
    ASSERT_EQ(p.port->log.size(), 1u);
    EXPECT_EQ(p.port->log.front().what, "remove");
    // The view is gone by now, so the picture's pointer is only compared, never dereferenced.
    EXPECT_EQ(p.port->log.front().view, picture);
}

TEST(VideoPreview, TheDevicePanelSitsBelowThePictureAndFollowsTheFlag) {
    Preview p;
    p.make();
    // Hidden is not the default: the panel is there from the start.
    QWidget* panel = p.view->accessoryView();
    ASSERT_NE(panel, nullptr);
    auto* devices = qobject_cast<MediaControlsViewController*>(panel);
    ASSERT_NE(devices, nullptr);
    ASSERT_NE(devices->viewModel(), nullptr);
    EXPECT_TRUE(devices->viewModel()->isPlayTestSoundOnVolumeChanged());
    // Without tracking a Qt slider reports a drag's value on release, so a test sound on volume
    // change does not start at every step of the drag.
    EXPECT_FALSE(devices->audioOutputDeviceVolumeSlider()->hasTracking());
    EXPECT_EQ(p.stack(),
              (std::vector<QWidget*>{p.view->videoView(), panel, p.view->constraintView()}));
    EXPECT_EQ(p.view->constraintView()->size(), QSize(10, 2));
    // The listing waits for its delay on the manual clock; advancing by exactly that much must
    // bring one listing.
    p.clock.advance(MediaControlsViewModel::kListingDelay);
    EXPECT_EQ(p.service->listings, 1);
    EXPECT_TRUE(p.service->level);

    // The flag takes the spacer away together with the panel, so the stack shrinks from three
    // widgets to the picture alone, and the input level is switched off.
    p.coordinator->setMediaControlsHidden(true);
    EXPECT_EQ(p.stack(), std::vector<QWidget*>{p.view->videoView()});
    EXPECT_EQ(p.view->accessoryView(), nullptr);
    EXPECT_FALSE(p.service->level);
    EXPECT_TRUE(p.view->viewModel()->isMediaControlsHidden());

    p.coordinator->setMediaControlsHidden(false);
    // The same panel pointer is expected back, between the picture and the spacer.
    EXPECT_EQ(p.stack(),
              (std::vector<QWidget*>{p.view->videoView(), panel, p.view->constraintView()}));
    p.clock.advance(MediaControlsViewModel::kListingDelay);
    // Showing the panel again lists the devices anew, one listing for each time it is shown.
    EXPECT_EQ(p.service->listings, 2);

    // Stopping drops the panel and switches the level off, but the view and its picture stay with
    // their owner.
    p.coordinator->stop();
    EXPECT_FALSE(p.coordinator->hasMediaControls());
    EXPECT_EQ(p.stack(), std::vector<QWidget*>{p.view->videoView()});
    EXPECT_FALSE(p.service->level);
}

}  // namespace
}  // namespace orvo
