// The device panel over a fake of the engine's media controls and fake
// engine devices, on the manual clock: one listing per burst of device
// notifications, the pickers' choices, the volume's threshold, rounding and
// test sound, the microphone switch on a worker, the level meter, the stop
// that leaves metering as it found it, and the group plates' colour.
#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "Call/MediaControlsCoordinator.h"
#include "Core/Base/GuiExecutor.h"
#include "FakeMediaControls.h"
#include "UIControls/ColoredView.h"
#include "UIControls/DiscreteLevelIndicator.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNSlider.h"
#include "ZVME/ZVMEDevice.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
namespace px = zvcontrols::test;

using test::Device;
using test::FakeService;

// The whole panel on fakes, already started: a new Panel has a listing scheduled on the clock but
// not yet asked for. Members are destroyed in reverse order, so the clock, executor, center and
// settings, which the coordinator gets as plain pointers, outlive it.
struct Panel {
    explicit Panel(bool playTestSound = false) {
        MediaControlsViewModel::Environment environment;
        environment.service = service;
        environment.clock = &clock;
        environment.executor = &executor;
        environment.center = &center;
        environment.settings = &settings;
        coordinator = std::make_unique<MediaControlsCoordinator>(environment);
        coordinator->setPlayTestSoundOnVolumeChanged(playTestSound);
        view = coordinator->createRootViewController();
        view->resize(320, 300);
        coordinator->start();
    }
    MediaControlsViewModel& model() const { return *view->viewModel(); }
    // Answers the pending listing with the given stored devices and lists.
    void list(const Device& speaker, std::vector<const Device*> speakers, const Device& mic,
              std::vector<const Device*> mics, const Device& camera,
              std::vector<const Device*> cameras, std::int64_t volume = 50) {
        // The service is asked only once the delay has passed, and exactly one request must then
        // be waiting. Call this only after a start or a device notification; otherwise nothing is
        // pending and the assertion fails.
        clock.advance(MediaControlsViewModel::kListingDelay);
        ASSERT_EQ(service->pending.size(), 1u);
        // The stored device and its entry in the list come from separate calls of view(), so the
        // panel has to match them by id and not by pointer.
        const auto views = [](const std::vector<const Device*>& devices) {
            ZVDeviceList list;
            for (const Device* d : devices) {
                list << d->view();
            }
            return list;
        };
        // The handler is taken out and the queue emptied before the call. A request made from
        // inside the handler then stays in the queue for the test to see, and the running handler
        // does not sit in a vector that may grow.
        auto handler = std::move(service->pending.front());
        service->pending.clear();
        handler(speaker.view(), views(speakers), mic.view(), views(mics), camera.view(),
                views(cameras), true, volume, true, 50);
    }
    // The first device of each kind is the stored one and the volume is 50, so choosing index 1
    // afterwards is a change.
    void listDefaults() {
        list(speakerA, {&speakerA, &speakerB}, micA, {&micA, &micB}, camera1, {&camera1, &camera2});
    }
    // Setting the index alone does not stand for a user's choice, so activated is sent as well.
    // Calling it with the index already shown still sends the signal.
    static void choose(HVNPopUpButtonView& picker, int index) {
        picker.popUpButton()->setCurrentIndex(index);
        emit picker.popUpButton()->activated(index);
    }

    QTemporaryDir folder;
    AppSettings settings{folder.filePath("settings.ini")};
    ManualAppClock clock;
    GuiExecutor executor;
    NotificationCenter center;
    // Shared with the environment, so a test can set what the fake answers and read what it was
    // told while the model uses it.
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::unique_ptr<MediaControlsCoordinator> coordinator;
    MediaControlsViewController* view = nullptr;
    Device speakerA{"sink-a", "Sink A"}, speakerB{"sink-b", "Sink B"};
    Device micA{"mic-a", "Mic A", true}, micB{"mic-b", "Mic B", true};
    Device camera1{"cam-1", "Camera 1"}, camera2{"cam-2", "Camera 2"};
};

TEST(MediaControlsPanel, ABurstOfDeviceNotificationsGivesOneListing) {
    Panel panel;
    // The notifications fall at 0, 20, 40, 60 and 80 ms, and the loop ends at 100, 20 ms after the
    // last. Adding the delay less 21 ms stops 1 ms short of a full delay since the last one, so
    // the next 1 ms must bring the request.
    for (int i = 0; i < 5; ++i) {
        panel.center.post(QString::fromLatin1(ZVEngineDeviceListChangedNotification));
        panel.clock.advance(20ms);
    }
    // The start's reading was folded into the burst too.
    panel.clock.advance(MediaControlsViewModel::kListingDelay - 21ms);
    EXPECT_TRUE(panel.service->pending.empty());
    panel.clock.advance(1ms);
    EXPECT_EQ(panel.service->pending.size(), 1u);
    // A second more brings no further request: the earlier notifications left no timers behind and
    // the listing does not repeat.
    panel.clock.advance(1s);
    EXPECT_EQ(panel.service->pending.size(), 1u);
}

TEST(MediaControlsPanel, PickersListTheDevicesAndShowTheStoredOnes) {
    Panel panel;
    // The stored camera is a fresh view of the second one.
    panel.list(panel.speakerB, {&panel.speakerA, &panel.speakerB}, panel.micA,
               {&panel.micA, &panel.micB}, panel.camera2, {&panel.camera1, &panel.camera2}, 37);
    const struct {
        HVNPopUpButtonView* picker;
        QStringList names;
        int selected;
    } rows[] = {
        {panel.view->videoDevicePopupButtonView(), {"Camera 1", "Camera 2"}, 1},
        {panel.view->audioInputDevicePopupButtonView(), {"Mic A", "Mic B"}, 0},
        {panel.view->audioOutputDevicePopupButtonView(), {"Sink A", "Sink B"}, 1},
    };
    for (const auto& row : rows) {
        QStringList names;
        for (int i = 0; i < row.picker->popUpButton()->count(); ++i) {
            names << row.picker->popUpButton()->itemText(i);
        }
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(row.picker->indexOfSelectedItem(), row.selected);
        EXPECT_FALSE(row.picker->accessibleName().isEmpty());
    }
    // The engine's 37 is 0.37 in the model and 370 on the slider, which counts in thousandths.
    EXPECT_DOUBLE_EQ(panel.model().audioOutputVolume(), 0.37);
    EXPECT_EQ(panel.view->audioOutputDeviceVolumeSlider()->value(), 370);
    // Filling the pickers and the slider from a listing must not count as a user's choice, or each
    // listing would write the devices and the volume back to the engine.
    EXPECT_TRUE(panel.service->take().empty());

    // The selected camera removed: the next listing shows the stored one.
    panel.center.post(QString::fromLatin1(ZVEngineDeviceListChangedNotification));
    panel.list(panel.speakerB, {&panel.speakerA, &panel.speakerB}, panel.micA,
               {&panel.micA, &panel.micB}, panel.camera1, {&panel.camera1});
    EXPECT_EQ(panel.view->videoDevicePopupButtonView()->popUpButton()->count(), 1);
    // The selected cam-2 is no longer in the list, so the selection has to fall to the stored
    // cam-1 and not keep a device that is gone.
    EXPECT_EQ(panel.model().selectedVideoDevice()->uniqueId(), "cam-1");
}

TEST(MediaControlsPanel, PickingASinkOrCameraMakesItCurrentAndStored) {
    Panel panel;
    panel.listDefaults();
    Panel::choose(*panel.view->audioOutputDevicePopupButtonView(), 1);
    // take() hands over the calls recorded so far and empties the record, so each check sees just
    // what happened since the one before. The device is made current first and stored second.
    EXPECT_EQ(panel.service->take(),
              (std::vector<QString>{"speaker sink-b", "stored speaker sink-b"}));
    Panel::choose(*panel.view->videoDevicePopupButtonView(), 1);
    EXPECT_EQ(panel.service->take(), (std::vector<QString>{"camera cam-2", "stored camera cam-2"}));
    // Choosing the shown one again changes nothing.
    Panel::choose(*panel.view->videoDevicePopupButtonView(), 1);
    EXPECT_TRUE(panel.service->take().empty());
}

TEST(MediaControlsPanel, PickersAndSliderWorkFromTheKeyboard) {
    Panel panel;
    panel.listDefaults();
    panel.view->show();
    // The key goes to the button inside the picker's view, as that is the widget that holds the
    // focus.
    QWidget* picker = panel.view->audioOutputDevicePopupButtonView()->popUpButton();
    picker->setFocus();
    // One key press moves from Sink A to Sink B and is a choice by itself; unlike choose(), no
    // signal is sent by hand.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(panel.service->take(),
              (std::vector<QString>{"speaker sink-b", "stored speaker sink-b"}));
    HVNSlider* slider = panel.view->audioOutputDeviceVolumeSlider();
    slider->setFocus();
    // A page step is a tenth of the range: from 500 to 600 on the slider, which the engine gets as
    // 60.
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(panel.service->take(), std::vector<QString>{"volume 60"});
}

TEST(MediaControlsPanel, ANewCameraTakesTheBackgroundEffectOfTheSettings) {
    struct Background : IBackgroundImageFileManager {
        std::optional<QString> getSelectedBackgroundImagePath() const override {
            return QStringLiteral("/img/beach.png");
        }
    };
    // In order: without blur support neither effect is applied, even with both switched on; with
    // both off nothing is sent; with both on blur wins over the image; the image is used only when
    // blur is off.
    const struct {
        bool supported, blur, image;
        std::vector<QString> effect;
    } rows[] = {
        {false, true, true, {}},
        {true, false, false, {}},
        {true, true, true, {"blur"}},
        {true, false, true, {"background /img/beach.png"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.supported << row.blur << row.image);
        // A settings file of its own for each row, so the switches of one row do not reach the
        // next.
        QTemporaryDir folder;
        AppSettings settings(folder.filePath("s.ini"));
        settings.setBlurBackgroundEnabled(row.blur);
        settings.setBackgroundImageEnabled(row.image);
        ManualAppClock clock;
        GuiExecutor executor;
        auto service = std::make_shared<FakeService>();
        service->blurSupported = row.supported;
        // The model is made without a coordinator or view, and the notification center is null:
        // choosing a camera needs neither.
        auto model = MediaControlsViewModel::create(
            {service, &clock, &executor, nullptr, &settings, std::make_shared<Background>()});
        ASSERT_NE(model, nullptr);
        model->setSelectedVideoDevice(Device("cam-9", "Nine").view());
        std::vector<QString> expected{"camera cam-9", "stored camera cam-9"};
        // The effect comes after the camera was made current and stored, so its calls are appended
        // to the two device calls.
        expected.insert(expected.end(), row.effect.begin(), row.effect.end());
        EXPECT_EQ(service->take(), expected);
    }
}

TEST(MediaControlsPanel, VolumeMovesOnlyPastItsThresholdAndRounds) {
    // A move of 0.005 sends nothing and plays nothing, yet the slider stays at 505 where the user
    // left it. Past the threshold the value is rounded to whole percent for the engine only: 0.999
    // is sent as 100 while the slider keeps 999.
    const struct {
        double from, to;
        bool testSound;
        std::vector<QString> said;
        int slider;
    } rows[] = {
        {0.5, 0.505, false, {}, 505},
        {0.5, 0.505, true, {}, 505},
        {0.5, 0.37, false, {"volume 37"}, 370},
        {0.5, 0.37, true, {"volume 37", "play"}, 370},
        {0.5, 0.999, false, {"volume 100"}, 999},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.to << " sound " << row.testSound);
        Panel panel(row.testSound);
        panel.list(panel.speakerA, {&panel.speakerA}, panel.micA, {&panel.micA}, panel.camera1,
                   {&panel.camera1}, std::llround(row.from * 100));
        // Empties the record, so that the comparison below covers the slider's move alone.
        panel.service->take();
        // With tracking off, a Qt slider reports its value when the drag ends and not at each
        // step; with the test sound on, each reported step past the threshold would restart the
        // sound.
        EXPECT_EQ(panel.view->audioOutputDeviceVolumeSlider()->hasTracking(), !row.testSound);
        panel.view->audioOutputDeviceVolumeSlider()->setValue(static_cast<int>(row.to * 1000));
        EXPECT_EQ(panel.service->take(), row.said);
        EXPECT_EQ(panel.view->audioOutputDeviceVolumeSlider()->value(), row.slider);
    }
}

TEST(MediaControlsPanel, TestSoundRestartsAndEndsASecondAfterTheLastChange) {
    Panel panel(true);
    panel.listDefaults();
    panel.service->take();
    panel.model().setAudioOutputVolume(0.8);
    // The first sound would end at 1000 ms. The change at 600 stops and restarts it, so nothing
    // may happen up to 1599, and the one stop comes at 1600. An end timer left from the first
    // sound would show up as an early stop.
    panel.clock.advance(600ms);
    panel.model().setAudioOutputVolume(0.6);
    // The new volume is sent before the old sound is stopped and the new one started.
    EXPECT_EQ(panel.service->take(),
              (std::vector<QString>{"volume 80", "play", "volume 60", "stop", "play"}));
    panel.clock.advance(999ms);
    EXPECT_TRUE(panel.service->take().empty());
    panel.clock.advance(1ms);
    EXPECT_EQ(panel.service->take(), std::vector<QString>{"stop"});
    EXPECT_FALSE(panel.model().isTestSoundPlaying());
}

TEST(MediaControlsPanel, TheEngineVolumeMovesTheSlider) {
    Panel panel;
    panel.listDefaults();
    // The notification is posted with its name only, so the panel has to read the volume from the
    // service: 20 there is 200 on the slider.
    panel.service->volume = 20;
    panel.center.post(QString::fromLatin1(ZVEngineAudioOutputVolumeChangedNotification));
    EXPECT_EQ(panel.view->audioOutputDeviceVolumeSlider()->value(), 200);
}

TEST(MediaControlsPanel, TheMeterFollowsTheChosenMicrophone) {
    Panel panel;
    panel.listDefaults();
    // The stored microphone is metered as soon as it is listed, without a choice by the user.
    EXPECT_TRUE(panel.micA.engine->metering);
    EXPECT_TRUE(panel.model().isLevelRefreshing());
    DiscreteLevelIndicator& meter = *panel.view->audioInputDeviceLevelView();
    const double low = meter.minValue(), high = meter.maxValue();
    // The scale is linear from -100 dB at the bottom to 0 dB at the top, so -50 is the middle. A
    // reading below the range, such as -130, is held at the bottom.
    const struct {
        double decibels, shown;
    } levels[] = {{-100, low}, {-50, low + (high - low) / 2}, {0, high}, {-130, low}};
    for (const auto& row : levels) {
        panel.micA.engine->level = row.decibels;
        panel.clock.advance(MediaControlsViewModel::kLevelRefresh);
        EXPECT_DOUBLE_EQ(meter.doubleValue(), row.shown) << row.decibels;
    }

    // The same microphone through another view: nothing happens.
    panel.model().setSelectedAudioInputDevice(panel.micA.view());
    EXPECT_TRUE(panel.service->take().empty());

    // Another one: chosen at once, switched on a worker, then metered.
    panel.micB.engine->level = 0;
    Panel::choose(*panel.view->audioInputDevicePopupButtonView(), 1);
    EXPECT_EQ(panel.model().selectedAudioInputDevice()->uniqueId(), "mic-b");
    // The old microphone goes off within the choice itself; only the new one waits for the worker.
    EXPECT_FALSE(panel.micA.engine->metering);
    // The wait runs the event loop, which the executor needs to deliver the worker's answer on the
    // GUI thread; a plain sleep would never see the metering go on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.micB.engine->metering; }, 10000));
    EXPECT_TRUE(panel.service->switchedOffGui);
    EXPECT_EQ(panel.service->take(),
              (std::vector<QString>{"microphone mic-b", "stored microphone mic-b"}));
    // The clock has not moved since the choice, so the level was read when the switch was done and
    // not by the refresh timer.
    EXPECT_DOUBLE_EQ(meter.doubleValue(), high);
}

TEST(MediaControlsPanel, ARelistedMicrophoneStillGoesOffWhenAnotherIsChosen) {
    Panel panel;
    panel.listDefaults();
    // The notification schedules the second listing; without it listDefaults() would find no
    // request to answer.
    panel.center.post(QString::fromLatin1(ZVEngineDeviceListChangedNotification));
    panel.listDefaults();
    EXPECT_TRUE(panel.micA.engine->metering);
    // The model has met Mic A through two views by now, one from each listing. Metering switched
    // on through the first must still go off, or the microphone would stay metered after the panel
    // left it.
    panel.model().setSelectedAudioInputDevice(panel.micB.view());
    EXPECT_FALSE(panel.micA.engine->metering);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.micB.engine->metering; }, 10000));
    // Stopping has to switch off the microphone in use and must not switch the earlier one on
    // again.
    panel.coordinator->stop();
    EXPECT_FALSE(panel.micB.engine->metering);
    EXPECT_FALSE(panel.micA.engine->metering);
}

TEST(MediaControlsPanel, AnswerOfASwitchAfterTheModelIsGoneIsDropped) {
    ManualAppClock clock;
    GuiExecutor executor;
    NotificationCenter center;
    auto service = std::make_shared<FakeService>();
    Device mic("mic-b", "Mic B", true);
    auto model = MediaControlsViewModel::create({service, &clock, &executor, &center});
    // This starts the switch on a worker, and the model is destroyed right after, while the switch
    // may still be running.
    model->setSelectedAudioInputDevice(mic.view());
    model.reset();
    // The worker's answer is queued on the executor by now; it must not run.
    QTest::qWait(50);
    EXPECT_FALSE(mic.engine->metering);
    // The worker's own call is recorded. Storing the microphone and metering it belong to the
    // answer, so their absence shows that the answer was dropped.
    EXPECT_EQ(service->take(), std::vector<QString>{"microphone mic-b"});
}

TEST(MediaControlsPanel, StopLeavesMeteringAsItFoundIt) {
    // All four combinations, because stop must restore each state separately: simply switching
    // both off would pass only where both were off before.
    for (bool engineLevel : {false, true}) {
        for (bool micMetered : {false, true}) {
            SCOPED_TRACE(testing::Message() << engineLevel << micMetered);
            auto service = std::make_shared<FakeService>();
            service->engineLevel = engineLevel;
            Device mic("mic-a", "Mic A", true);
            // Metered by its own view elsewhere (the call's indicator).
            const ZVDevicePtr elsewhere = mic.view();
            if (micMetered) {
                elsewhere->setMeteringEnabled(true);
            }
            ManualAppClock clock;
            GuiExecutor executor;
            NotificationCenter center;
            MediaControlsCoordinator coordinator({service, &clock, &executor, &center});
            coordinator.setPlayTestSoundOnVolumeChanged(true);
            std::unique_ptr<MediaControlsViewController> view(
                coordinator.createRootViewController());
            coordinator.start();
            // In all four cases the engine's level is on while the panel runs, also where the
            // panel had to switch it on.
            EXPECT_TRUE(service->engineLevel);
            clock.advance(MediaControlsViewModel::kListingDelay);
            ASSERT_EQ(service->pending.size(), 1u);
            // The speaker and the camera are null with empty lists: the panel must take an answer
            // that holds only a microphone.
            service->pending.front()(nullptr, {}, mic.view(), {mic.view()}, nullptr, {}, true, 50,
                                     true, 50);
            EXPECT_TRUE(mic.engine->metering);
            // A move from 50 to 90 is past the threshold and starts the test sound, so stop has a
            // sound to end.
            view->viewModel()->setAudioOutputVolume(0.9);
            EXPECT_TRUE(service->playing);

            coordinator.stop();
            EXPECT_EQ(service->engineLevel, engineLevel);
            EXPECT_EQ(mic.engine->metering, micMetered);
            EXPECT_FALSE(service->playing);
            EXPECT_FALSE(view->viewModel()->isLevelRefreshing());
            EXPECT_TRUE(view->viewModel()->audioInputDevices().isEmpty());
            // The model's list is empty, but the picker keeps one row and is not left blank.
            EXPECT_EQ(view->audioInputDevicePopupButtonView()->popUpButton()->count(), 1);
        }
    }
}

TEST(MediaControlsPanel, WithoutMediaControlsThereIsNoViewModel) {
    ManualAppClock clock;
    GuiExecutor executor;
    // Without a service there is nothing to build a model on. The view is still made, and start
    // and stop must run without a model.
    MediaControlsCoordinator coordinator({nullptr, &clock, &executor});
    std::unique_ptr<MediaControlsViewController> view(coordinator.createRootViewController());
    EXPECT_EQ(view->viewModel(), nullptr);
    coordinator.start();
    coordinator.stop();
    // A second call returns the view made by the first, so one owner deletes it once.
    EXPECT_EQ(coordinator.createRootViewController(), view.get());
}

TEST(MediaControlsPanel, GroupsSitOnTheirBackgroundColour) {
    Panel panel;
    panel.listDefaults();
    panel.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.view));
    for (qreal dpr : {1.0, 2.0}) {
        // The backdrop is a colour that stands out, so a group that painted nothing would show
        // magenta in the strip. The second pass at twice the pixel density catches a plate that is
        // right at one scale only.
        const QImage image = px::renderAt(*panel.view, dpr, Qt::magenta);
        for (QWidget* group : {panel.view->videoDeviceGroup(), panel.view->audioInputDeviceGroup(),
                               panel.view->audioOutputDeviceGroup()}) {
            const QRectF box = QRectF(group->geometry());
            // A strip of the group's right margin, clear of its content.
            const QRectF strip(box.right() - 7, box.top() + 10, 7, box.height() - 20);
            EXPECT_TRUE(px::regionIs(image, strip, panel.view->groupBackgroundColor()));
        }
    }
}

// Lit marks in the panel's blue at any level, low ones too, the rest in
// its grey: the meter shows no warning or critical colours.
TEST(MediaControlsPanel, TheMeterLightsItsMarksInThePanelsColours) {
    Panel panel;
    panel.listDefaults();
    panel.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.view));
    DiscreteLevelIndicator& meter = *panel.view->audioInputDeviceLevelView();
    // The levels come to 0.12, 0.57 and 1.0 of the scale. With ten marks, for example, that lights
    // one, six and all ten: the second mark's middle is at 0.15, the sixth's at 0.55.
    for (double decibels : {-88.0, -43.0, 0.0}) {
        panel.micA.engine->level = decibels;
        panel.clock.advance(MediaControlsViewModel::kLevelRefresh);
        const QImage image = px::renderAt(meter, 1.0, panel.view->groupBackgroundColor());
        const unsigned marks = static_cast<unsigned>(meter.cell().marksCount());
        // More than one mark is required, so that a low level can show lit and unlit ones
        // together; it also rules out the division by zero below.
        ASSERT_GT(marks, 1u);
        const double level = (decibels + 100) / 100;
        for (unsigned i = 0; i < marks; ++i) {
            // A mark is lit once the level reaches its middle.
            const bool lit = (i + 0.5) / marks <= level + 1e-9;
            // Each mark is compared 2 pixels in from its edges, so blended border pixels do not
            // spoil the match.
            EXPECT_TRUE(
                px::regionIs(image, meter.cell().rectOfTickMarkAtIndex(i).adjusted(2, 2, -2, -2),
                             lit ? panel.view->beforeKnobColor() : panel.view->afterKnobColor()))
                << decibels << " dB, mark " << i;
        }
    }
}

}  // namespace
}  // namespace orvo
