// The device page over fake media controls on the manual clock: the lists
// and values a reading brings, the choices and switches passed back, the
// sliders following the engine, the 4-second test sound and the one refresh
// per burst of device changes.
#include "Settings/HVNDeviceSettingsViewController.h"
#include "Settings/HVNDeviceSettingsViewModel.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "CapturedLog.h"
#include "EnglishCatalog.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/HVNSlider.h"
#include "ZVME/ZVMEDevice.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Runs the page and its model without an engine: a fake takes the place of the media controls,
// writes each command it gets into a log and parks each request for a reading until the test
// answers it. A test acts through the widgets, a notification or the clock, then compares the log
// taken since the last check with the exact commands expected. An empty log is a result too,
// showing that values coming from the engine were not sent back to it. Notifications and clock
// steps take effect before the call returns, so these tests need no waiting.
class FakeEngineDevice final : public ZVMEDevice {
public:
    FakeEngineDevice(std::string id, std::string name)
        : id_(std::move(id)), name_(std::move(name)) {}
    std::string description() const override { return name_; }
    bool isImplementedBy(const void*) const override { return false; }
    std::string uniqueId() const override { return id_; }
    std::string name() const override { return name_; }
    std::string compositeIdentifier() const override { return id_; }
    std::string driverVersion() const override { return {}; }
    std::int32_t type() const override { return 0; }
    bool isExcluded() const override { return false; }
    bool isInternal() const override { return false; }
    std::int32_t indicators() const override { return 0; }
    ZVMEErrorPtr editProperties(std::int64_t) override { return nullptr; }
    ZVMEErrorPtr enableMetering(std::int32_t) override { return nullptr; }
    ZVMEErrorPtr disableMetering(std::int32_t) override { return nullptr; }
    double queryMeteringValue(std::int32_t, ZVMEErrorPtr*) const override { return -100; }
    bool isMeteringEnabled(std::int32_t, ZVMEErrorPtr*) const override { return false; }

private:
    std::string id_, name_;
};

// Wraps the fake as the page's device type, so list entries pass through the same bridge code as
// an engine's devices.
ZVDevicePtr device(const char* id, const char* name) {
    return makeZVDevice(std::make_shared<FakeEngineDevice>(id, name));
}

// Logs what the page asks; each reading waits until the test answers it.
class FakeMediaControls final : public DeviceSettingsMediaControls {
public:
    // Holding the handler back lets a test count requests, change the state before the answer, or
    // answer after the model is gone.
    void allDevicesByTypeAsync(ZVMediaControls::AllDevicesHandler handler) override {
        pending.push_back(std::move(handler));
    }
    void setCurrentVideoCaptureDevice(const ZVDevicePtr& d) override { said("camera", d); }
    void setStoredVideoCaptureDevice(const ZVDevicePtr& d) override { said("stored camera", d); }
    void setCurrentAudioInputDevice(const ZVDevicePtr& d) override { said("microphone", d); }
    void setStoredAudioInputDevice(const ZVDevicePtr& d) override { said("stored microphone", d); }
    void setCurrentAudioOutputDevice(const ZVDevicePtr& d) override { said("speaker", d); }
    void setStoredAudioOutputDevice(const ZVDevicePtr& d) override { said("stored speaker", d); }
    bool microphoneGainControl() const override { return gainControl; }
    void setMicrophoneGainControl(bool on) override {
        gainControl = on;
        // The switch is logged as a number: true gives "gain 1", false "gain 0".
        said(QStringLiteral("gain %1").arg(on));
    }
    void setAcousticEchoCancellation(bool on) override {
        // There is no getter for this one: the page learns the value through the next reading.
        // Gain control and mirroring have getters as well.
        echoCancellation = on;
        said(QStringLiteral("echo %1").arg(on));
    }
    std::int64_t audioInputVolume() const override { return inputVolume; }
    void setAudioInputVolume(std::int64_t v) override {
        inputVolume = v;
        said(QStringLiteral("input volume %1").arg(v));
    }
    std::int64_t audioOutputVolume() const override { return outputVolume; }
    void setAudioOutputVolume(std::int64_t v) override {
        outputVolume = v;
        said(QStringLiteral("output volume %1").arg(v));
    }
    // Keeps no state, as the page takes this value from AppSettings; the log shows that the engine
    // was told.
    void setVideoAccelerationEnabled(bool on) override {
        said(QStringLiteral("acceleration %1").arg(on));
    }
    bool isCameraMirror() const override { return mirror; }
    void setCameraMirror(bool on) override {
        mirror = on;
        said(QStringLiteral("mirror %1").arg(on));
    }
    std::int32_t aspectRatio() const override { return ratio; }
    // Logs the request even when canPlay refuses it, so a test can tell "asked but not playing"
    // from "not asked".
    void playRingtone() override {
        said("play");
        playing = canPlay;
    }
    void stopRingtone() override {
        said("stop");
        // With canStop off, a playing sound goes on after the request; with it on, the result is
        // false whatever it was before.
        playing = playing && !canStop;
    }
    bool isRingtonePlaying() const override { return playing; }

    // Answers every waiting reading with the current state.
    int answer() {
        // Empties the queue before calling the handlers, so a request made from inside one waits
        // for the next answer and does not disturb this loop.
        const auto handlers = std::exchange(pending, {});
        for (const auto& handler : handlers) {
            // Passes the state as it is now, not as it was when the reading was requested, so
            // changes made in between are part of the answer.
            handler(speaker, speakers, microphone, microphones, camera, cameras, echoCancellation,
                    outputVolume, gainControl, inputVolume);
        }
        return static_cast<int>(handlers.size());
    }
    void said(const QString& what, const ZVDevicePtr& d = nullptr) {
        // A null device leaves the bare word: cam1 gives "camera cam1", no device gives "camera".
        // Tests use this to see a choice being cleared.
        log.push_back(d ? what + " " + d->uniqueId() : what);
    }
    // Clears the log as it returns it, so the next check sees just what came after this one.
    std::vector<QString> take() { return std::exchange(log, {}); }

    ZVDeviceList cameras{device("cam1", "Cam One"), device("cam2", "Cam Two")};
    ZVDeviceList microphones{device("mic", "Built-in Mic"), device("mic2", "USB Mic")};
    ZVDeviceList speakers{device("spk", "Built-in Speaker"), device("spk2", "USB Speaker")};
    // The current devices are taken from the lists above, which must be declared first. Rows 1, 0
    // and 1 make sure that a page leaving its pop-ups on the first row is noticed.
    ZVDevicePtr camera = cameras[1];
    ZVDevicePtr microphone = microphones[0];
    ZVDevicePtr speaker = speakers[1];
    bool echoCancellation = true;
    bool gainControl = false;
    // The two volumes differ, so sliders filled with each other's value would fail.
    std::int64_t inputVolume = 30;
    std::int64_t outputVolume = 70;
    bool mirror = true;
    std::int32_t ratio = 1;
    bool canPlay = true;
    bool canStop = true;
    bool playing = false;
    std::vector<ZVMediaControls::AllDevicesHandler> pending;
    std::vector<QString> log;
};

// SetUp builds the model and the page but does not show it, so tests can act before the view
// loads. Those that need a filled page call open() first.
class DeviceSettingsPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The tests compare English texts such as "Play" and "None", which depend on this catalog.
        ASSERT_TRUE(english.installed());
        // The model gets this fixture's own notification center, so nothing posted elsewhere in
        // the process can start a refresh here.
        model = std::make_shared<HVNDeviceSettingsViewModel>(
            HVNDeviceSettingsViewModel::Environment{fake, &clock, &center});
        model->setAppSettings(&settings);
        page = std::make_unique<HVNDeviceSettingsViewController>(model);
    }
    // Shows the page and answers its first reading.
    void open() {
        page->show();
        ASSERT_TRUE(page->isViewLoaded());
        // Exactly one request must be waiting: none would mean that showing the page reads
        // nothing, two that it reads twice.
        ASSERT_EQ(fake->answer(), 1);
        // Throws away what loading may have logged, so a test's first check covers its own
        // actions.
        fake->take();
    }
    void post(const char* name) { center.post(QString::fromLatin1(name)); }
    // Segment 0 is the switch's "on" side and segment 1 its "off" side, as the expected commands
    // show.
    static void click(HVNSegmentedControl* control, int segment) {
        QTest::mouseClick(segment == 0 ? control->button1() : control->button2(), Qt::LeftButton);
    }
    // Sets the row and then emits activated by hand, because Qt sends that signal for a user's
    // pick and not for setCurrentIndex.
    static void choose(HVNPopUpButtonView* popUp, int index) {
        popUp->popUpButton()->setCurrentIndex(index);
        emit popUp->popUpButton()->activated(index);
    }
    static QStringList items(HVNPopUpButtonView* popUp) {
        QStringList names;
        for (int i = 0; i < popUp->popUpButton()->count(); ++i) {
            names.append(popUp->popUpButton()->itemText(i));
        }
        return names;
    }

    test::EnglishCatalog english;
    QTemporaryDir dir;
    // Uses dir's path, so dir has to stay declared before it. A folder per test keeps one test's
    // settings out of the next.
    AppSettings settings{dir.filePath(QStringLiteral("Orvo.conf"))};
    ManualAppClock clock;
    NotificationCenter center;
    std::shared_ptr<FakeMediaControls> fake = std::make_shared<FakeMediaControls>();
    std::shared_ptr<HVNDeviceSettingsViewModel> model;
    std::unique_ptr<HVNDeviceSettingsViewController> page;
};

TEST_F(DeviceSettingsPage, NothingIsReadUntilThePageIsShown) {
    EXPECT_TRUE(fake->pending.empty());
    post(ZVEngineDeviceListChangedNotification);
    // Gives a delayed refresh time to run, so the empty queue proves that the notice was ignored
    // and not merely postponed.
    clock.advance(1s);
    EXPECT_TRUE(fake->pending.empty());
    page->show();
    EXPECT_EQ(fake->pending.size(), 1u);
    // Showing the page again must not queue a second request; the first is still unanswered here.
    page->hide();
    page->show();
    EXPECT_EQ(fake->pending.size(), 1u);
}

// A screen reader tells the three choosers apart by their labels' names.
TEST_F(DeviceSettingsPage, EachChooserIsNamedByItsLabel) {
    open();
    const std::pair<HVNPopUpButtonView*, const char*> choosers[] = {
        {page->camerasPopUpButton(), "Camera"},
        {page->microphonesPopUpButton(), "Microphone"},
        {page->speakersPopUpButton(), "Speaker"},
    };
    for (const auto& [popUp, name] : choosers) {
        EXPECT_EQ(popUp->popUpButton()->accessibleName(), QString::fromLatin1(name)) << name;
    }
}

TEST_F(DeviceSettingsPage, AReadingFillsTheListsAndTheValues) {
    // Hardware acceleration is read from the settings, not from the engine, so it is set there
    // before the first reading.
    settings.setVideoAccelerationEnabled(true);
    open();
    EXPECT_EQ(items(page->camerasPopUpButton()), (QStringList{"Cam One", "Cam Two"}));
    EXPECT_EQ(items(page->microphonesPopUpButton()), (QStringList{"Built-in Mic", "USB Mic"}));
    EXPECT_EQ(items(page->speakersPopUpButton()), (QStringList{"Built-in Speaker", "USB Speaker"}));
    EXPECT_EQ(page->camerasPopUpButton()->indexOfSelectedItem(), 1);
    EXPECT_EQ(page->microphonesPopUpButton()->indexOfSelectedItem(), 0);
    EXPECT_EQ(page->speakersPopUpButton()->indexOfSelectedItem(), 1);
    // On is segment 0 and off is 1: echo cancellation starts true and gives 0, gain control starts
    // false and gives 1.
    EXPECT_EQ(page->echoCancellationSwitch()->selectedSegmentIndex(), 0);
    EXPECT_EQ(page->microphoneAutoControlSwitch()->selectedSegmentIndex(), 1);
    EXPECT_EQ(page->hardwareAccelerationSwitch()->selectedSegmentIndex(), 0);
    EXPECT_EQ(page->cameraMirrorSwitch()->selectedSegmentIndex(), 0);
    EXPECT_EQ(page->microphoneVolumeSlider()->value(), 30);
    EXPECT_EQ(page->speakersVolumeSlider()->value(), 70);
    // The slider can be used because gain control is off; when it is on, the level is not the
    // user's to set.
    EXPECT_TRUE(page->microphoneVolumeSlider()->isEnabled());
    EXPECT_EQ(model->cameraAspectRatio(), "16x9");
    // The ratio is asked from the controls at each call, so the change shows without another
    // reading: 1 gives "16x9" and 0 gives "4x3".
    fake->ratio = 0;
    EXPECT_EQ(model->cameraAspectRatio(), "4x3");
    // Filling the controls tells the engine nothing.
    EXPECT_TRUE(fake->take().empty());

    // The opposite values, read again.
    settings.setVideoAccelerationEnabled(false);
    fake->echoCancellation = false;
    fake->gainControl = true;
    fake->mirror = false;
    model->updateDevices();
    // The flags changed above reach the page with this answer; each switch must flip, which rules
    // out a value fixed at loading.
    ASSERT_EQ(fake->answer(), 1);
    EXPECT_EQ(page->echoCancellationSwitch()->selectedSegmentIndex(), 1);
    EXPECT_EQ(page->microphoneAutoControlSwitch()->selectedSegmentIndex(), 0);
    EXPECT_EQ(page->hardwareAccelerationSwitch()->selectedSegmentIndex(), 1);
    EXPECT_EQ(page->cameraMirrorSwitch()->selectedSegmentIndex(), 1);
    EXPECT_FALSE(page->microphoneVolumeSlider()->isEnabled());
    // Flipping the switches from a reading must not look like a user's click, or the page would
    // send the engine's values straight back to it.
    EXPECT_TRUE(fake->take().empty());
}

TEST_F(DeviceSettingsPage, WithoutACurrentDeviceTheListShowsNoneChosen) {
    // The lists stay full and just the current device is missing, so the rows must still be there
    // with none selected.
    fake->camera = nullptr;
    fake->speaker = nullptr;
    open();
    EXPECT_EQ(model->currentCameraName(), "None");
    EXPECT_EQ(model->currentSpeakerName(), "None");
    EXPECT_EQ(items(page->camerasPopUpButton()).size(), 2);
    EXPECT_EQ(page->camerasPopUpButton()->indexOfSelectedItem(), -1);
    EXPECT_EQ(page->speakersPopUpButton()->indexOfSelectedItem(), -1);
    // The microphone still has a current device, so a missing one elsewhere must not clear its
    // selection.
    EXPECT_EQ(page->microphonesPopUpButton()->indexOfSelectedItem(), 0);
}

TEST_F(DeviceSettingsPage, AChoiceReachesTheEngineAsCurrentAndStored) {
    open();
    const test::CapturedLog log;
    struct Case {
        const char* kind;
        HVNPopUpButtonView* popUp;
        // Used when popUp is null. Indexes outside the list cannot be picked in the widget, so
        // those cases call the model directly.
        void (HVNDeviceSettingsViewModel::*select)(qsizetype);
        qsizetype index;
        std::vector<QString> said;
    };
    const Case cases[] = {
        {"camera", page->camerasPopUpButton(), nullptr, 0, {"camera cam1", "stored camera cam1"}},
        {"microphone",
         page->microphonesPopUpButton(),
         nullptr,
         1,
         {"microphone mic2", "stored microphone mic2"}},
        {"speaker", page->speakersPopUpButton(), nullptr, 0, {"speaker spk", "stored speaker spk"}},
        // Past the list: no device; negative: nothing.
        {"camera",
         nullptr,
         &HVNDeviceSettingsViewModel::didSelectCameraWithIndex,
         2,
         {"camera", "stored camera"}},
        {"microphone",
         nullptr,
         &HVNDeviceSettingsViewModel::didSelectMicrophoneWithIndex,
         5,
         {"microphone", "stored microphone"}},
        {"speaker",
         nullptr,
         &HVNDeviceSettingsViewModel::didSelectSpeakerWithIndex,
         2,
         {"speaker", "stored speaker"}},
        {"camera", nullptr, &HVNDeviceSettingsViewModel::didSelectCameraWithIndex, -1, {}},
        {"speaker", nullptr, &HVNDeviceSettingsViewModel::didSelectSpeakerWithIndex, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.index));
        if (c.popUp) {
            // For a row the widget offers, the whole path is tested: signal, page, model,
            // controls.
            choose(c.popUp, static_cast<int>(c.index));
            // The page keeps the user's pick and reads nothing.
            EXPECT_EQ(c.popUp->indexOfSelectedItem(), c.index);
        } else {
            (model.get()->*c.select)(c.index);
        }
        // The order counts: the device becomes current first and is stored second. Index 2 in a
        // list of two gives both commands without a device, while -1 gives no command.
        EXPECT_EQ(fake->take(), c.said);
        // A choice must not trigger a reading, whose answer could put the selection back to the
        // fake's unchanged current device.
        EXPECT_TRUE(fake->pending.empty());
    }
    // The model logs the name of a device that was picked. The cases without a device add no such
    // line, so each name appears once.
    EXPECT_EQ(log.count("Name: Cam One"), 1);
    EXPECT_EQ(log.count("Name: USB Mic"), 1);
    EXPECT_EQ(log.count("Name: Built-in Speaker"), 1);
}

TEST_F(DeviceSettingsPage, TheUsersSwitchesReachTheEngine) {
    open();
    const test::CapturedLog log;
    struct Case {
        HVNSegmentedControl* control;
        int segment;
        QString said;
    };
    // The order matters, since pressing the selected segment does nothing. Echo cancellation
    // starts on, so it is switched off first; gain control starts off, so it is switched on first.
    const Case cases[] = {
        {page->echoCancellationSwitch(), 1, "echo 0"},
        {page->echoCancellationSwitch(), 0, "echo 1"},
        {page->microphoneAutoControlSwitch(), 0, "gain 1"},
        {page->microphoneAutoControlSwitch(), 1, "gain 0"},
        {page->hardwareAccelerationSwitch(), 0, "acceleration 1"},
        {page->cameraMirrorSwitch(), 1, "mirror 0"},
        {page->cameraMirrorSwitch(), 0, "mirror 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        click(c.control, c.segment);
        // Compares the whole log, so a press that sends its command twice or touches another
        // setting fails.
        EXPECT_EQ(fake->take(), std::vector<QString>{c.said});
    }
    // Acceleration has a second destination: besides the engine, the choice has to be kept in the
    // settings.
    EXPECT_TRUE(settings.isVideoAccelerationEnabled());
    click(page->hardwareAccelerationSwitch(), 1);
    EXPECT_FALSE(settings.isVideoAccelerationEnabled());
    // Adding up the presses: echo, gain, acceleration and mirror were each switched on once and
    // off once, the last being the acceleration press just above. That gives four of each.
    EXPECT_EQ(log.count("isOn: 1"), 4);
    EXPECT_EQ(log.count("isOn: 0"), 4);
    // Pressing the selected segment changes nothing.
    fake->take();
    // The mirror switch already stands on segment 0 after the cases above, so this press must send
    // nothing.
    click(page->cameraMirrorSwitch(), 0);
    EXPECT_TRUE(fake->take().empty());
}

TEST_F(DeviceSettingsPage, GainControlDisablesTheMicrophoneSliderUnlessInputIsOff) {
    open();
    EXPECT_TRUE(page->microphoneVolumeSlider()->isEnabled());
    // Automatic gain takes over the microphone level, so its slider is locked at once, without
    // waiting for a reading.
    click(page->microphoneAutoControlSwitch(), 0);
    EXPECT_FALSE(page->microphoneVolumeSlider()->isEnabled());
    click(page->microphoneAutoControlSwitch(), 1);
    EXPECT_TRUE(page->microphoneVolumeSlider()->isEnabled());

    // Turning input off must lock the whole page, whatever state the single controls were in.
    model->setInputEnabled(false);
    for (QWidget* control : std::initializer_list<QWidget*>{
             page->camerasPopUpButton(), page->microphonesPopUpButton(),
             page->speakersPopUpButton(), page->testSoundButton(), page->microphoneVolumeSlider(),
             page->speakersVolumeSlider()}) {
        EXPECT_FALSE(control->isEnabled());
    }
    for (HVNSegmentedControl* control : page->swithes()) {
        EXPECT_FALSE(control->isEnabled());
    }
    // A reading while input is off keeps the microphone slider off.
    model->updateDevices();
    // Gain control is off at this point, which alone would enable the slider, so a reading that
    // looked at gain control and not at the input state would unlock it.
    fake->answer();
    EXPECT_FALSE(page->microphoneVolumeSlider()->isEnabled());

    model->setInputEnabled(true);
    // Both conditions are met again: input is on and gain control is off.
    EXPECT_TRUE(page->microphoneVolumeSlider()->isEnabled());
    EXPECT_TRUE(page->testSoundButton()->isEnabled());
    for (HVNSegmentedControl* control : page->swithes()) {
        EXPECT_TRUE(control->isEnabled());
    }
    // Changed behind the page's back. Calling setInputEnabled(true) again, with input already on,
    // must still look at gain control anew and lock the slider.
    fake->gainControl = true;
    model->setInputEnabled(true);
    EXPECT_FALSE(page->microphoneVolumeSlider()->isEnabled());
}

TEST_F(DeviceSettingsPage, InputSwitchedOffBeforeTheViewLoadsHoldsWhenItLoads) {
    // No widgets have been shown yet, so the model has to remember the state and the page has to
    // apply it while loading, before and after the first reading.
    model->setInputEnabled(false);
    open();
    EXPECT_FALSE(page->camerasPopUpButton()->isEnabled());
    EXPECT_FALSE(page->speakersVolumeSlider()->isEnabled());
    EXPECT_FALSE(page->microphoneVolumeSlider()->isEnabled());
    EXPECT_FALSE(page->cameraMirrorSwitch()->isEnabled());
}

TEST_F(DeviceSettingsPage, TheSlidersFollowTheEngineAndTheUser) {
    open();
    // The notice carries a name and no value, so the page has to ask the controls for the new
    // volume.
    fake->outputVolume = 15;
    post(ZVEngineAudioOutputVolumeChangedNotification);
    EXPECT_EQ(page->speakersVolumeSlider()->value(), 15);
    fake->inputVolume = 85;
    post(ZVEngineAudioInputVolumeChangedNotification);
    EXPECT_EQ(page->microphoneVolumeSlider()->value(), 85);
    // The engine's own values are not written back.
    EXPECT_TRUE(fake->take().empty());

    page->speakersVolumeSlider()->setFocus();
    // One key press moves the slider by one, from 15 to 16, and unlike the notices above it must
    // be written to the engine, once.
    QTest::keyClick(page->speakersVolumeSlider(), Qt::Key_Right);
    EXPECT_EQ(fake->take(), std::vector<QString>{"output volume 16"});
    QTest::keyClick(page->microphoneVolumeSlider(), Qt::Key_Left);
    EXPECT_EQ(fake->take(), std::vector<QString>{"input volume 84"});
    // A value set on the slider from outside the page counts as a change to pass on; just the
    // page's own updates are kept from the engine.
    page->speakersVolumeSlider()->setValue(100);
    EXPECT_EQ(fake->take(), std::vector<QString>{"output volume 100"});
}

TEST_F(DeviceSettingsPage, TheTestSoundStopsAfterFourSeconds) {
    open();
    HVNFlatButton* button = page->testSoundButton();
    EXPECT_EQ(button->text(), "Play");
    EXPECT_EQ(button->iconColor(), QColor(0, 160, 122));
    EXPECT_FALSE(button->image().isNull());
    // Kept for two comparisons: the picture must change while the sound plays and return to this
    // one afterwards.
    const QImage playImage = button->image();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(fake->take(), std::vector<QString>{"play"});
    EXPECT_TRUE(model->isRingingTimerRunning());
    EXPECT_EQ(button->text(), "Stop");
    EXPECT_EQ(button->iconColor(), QColor(249, 59, 61));
    EXPECT_EQ(button->activeIconColor(), QColor(249, 59, 61));
    EXPECT_NE(button->image(), playImage);

    // One millisecond short of the length: the sound still plays and nothing more was asked. The
    // next step reaches the exact end.
    clock.advance(HVNDeviceSettingsViewModel::kTestSoundLength - 1ms);
    EXPECT_TRUE(fake->playing);
    EXPECT_TRUE(fake->take().empty());
    clock.advance(1ms);
    EXPECT_FALSE(fake->playing);
    // Exactly one stop, sent by the timer, and the button goes back without another press.
    EXPECT_EQ(fake->take(), std::vector<QString>{"stop"});
    EXPECT_FALSE(model->isRingingTimerRunning());
    EXPECT_EQ(button->text(), "Play");
    EXPECT_EQ(button->iconColor(), QColor(0, 160, 122));
    EXPECT_EQ(button->image(), playImage);
}

TEST_F(DeviceSettingsPage, ASecondPressStopsTheSoundAtOnce) {
    open();
    QTest::mouseClick(page->testSoundButton(), Qt::LeftButton);
    // Stops the sound well before its timer would, so the second press has a running timer to
    // cancel.
    clock.advance(1s);
    QTest::mouseClick(page->testSoundButton(), Qt::LeftButton);
    EXPECT_EQ(fake->take(), (std::vector<QString>{"play", "stop"}));
    EXPECT_FALSE(model->isRingingTimerRunning());
    EXPECT_EQ(page->testSoundButton()->text(), "Play");
    // Goes past the time at which the first sound would have ended. A timer still running would
    // send a second stop here.
    clock.advance(10s);
    EXPECT_TRUE(fake->take().empty());

    // Started again, it again lasts the whole four seconds.
    QTest::mouseClick(page->testSoundButton(), Qt::LeftButton);
    // If anything of the first timer were left, this second sound would end too early.
    clock.advance(HVNDeviceSettingsViewModel::kTestSoundLength - 1ms);
    EXPECT_TRUE(fake->playing);
    clock.advance(1ms);
    EXPECT_FALSE(fake->playing);
}

TEST_F(DeviceSettingsPage, ASoundThatCannotStartOrStopLeavesTheButton) {
    open();
    // The request is logged but the sound does not start, so the model has to check whether it
    // plays before it starts the timer and changes the button.
    fake->canPlay = false;
    QTest::mouseClick(page->testSoundButton(), Qt::LeftButton);
    EXPECT_EQ(fake->take(), std::vector<QString>{"play"});
    EXPECT_FALSE(model->isRingingTimerRunning());
    EXPECT_EQ(page->testSoundButton()->text(), "Play");

    fake->canPlay = true;
    // Now the start works and the stop does not. After the second press the fake still plays, and
    // a button showing "Play" would be untrue.
    fake->canStop = false;
    QTest::mouseClick(page->testSoundButton(), Qt::LeftButton);
    QTest::mouseClick(page->testSoundButton(), Qt::LeftButton);
    // Still playing: the button and the timer stay.
    EXPECT_TRUE(model->isRingingTimerRunning());
    EXPECT_EQ(page->testSoundButton()->text(), "Stop");
}

TEST_F(DeviceSettingsPage, ARingStoppedElsewhereEndsTheTestSound) {
    open();
    QTest::mouseClick(page->testSoundButton(), Qt::LeftButton);
    ASSERT_TRUE(model->isRingingTimerRunning());
    fake->take();
    // Stopped by someone else, then a ring of an incoming call starts.
    fake->playing = false;
    // The sound is really over here, so the notice ends the test sound without another command to
    // the engine.
    post(ZVRingtonePlayerDidStoppedNotification);
    EXPECT_FALSE(model->isRingingTimerRunning());
    EXPECT_EQ(page->testSoundButton()->text(), "Play");
    // This ring does not belong to the page. Had the notice left the timer running, its end would
    // send a stop and silence the call.
    fake->playing = true;
    clock.advance(HVNDeviceSettingsViewModel::kTestSoundLength);
    EXPECT_TRUE(fake->playing);
    EXPECT_TRUE(fake->take().empty());
    // A stop notice while the page's own sound still plays changes nothing.
    fake->playing = false;
    // The sound is off again, so this press starts a new one instead of stopping the ring.
    QTest::mouseClick(page->testSoundButton(), Qt::LeftButton);
    ASSERT_TRUE(fake->playing);
    // The same notice as before, but now the player reports that it plays. The model must go by
    // the player's state, not by the notice alone.
    post(ZVRingtonePlayerDidStoppedNotification);
    EXPECT_TRUE(model->isRingingTimerRunning());
    EXPECT_EQ(page->testSoundButton()->text(), "Stop");
}

TEST_F(DeviceSettingsPage, ReleasingThePageEndsItsTestSound) {
    open();
    QTest::mouseClick(page->testSoundButton(), Qt::LeftButton);
    ASSERT_TRUE(fake->playing);
    // Page and model share ownership of the model, so it goes away when both are reset. That must
    // stop the sound, as no button or timer would be left to do it.
    page.reset();
    model.reset();
    EXPECT_FALSE(fake->playing);
    EXPECT_EQ(fake->take(), (std::vector<QString>{"play", "stop"}));
    // The clock outlives the model, so a callback still registered there would run now on an
    // object that is gone.
    clock.advance(10s);
    EXPECT_TRUE(fake->take().empty());
}

TEST_F(DeviceSettingsPage, ABurstOfDeviceChangesRefreshesOnce) {
    open();
    // A microphone unplugged and plugged in again, in three notifications.
    const ZVDevicePtr usb = fake->microphones[1];
    // The first notice arrives with the microphone missing; the list is complete again before the
    // third. A refresh in between would show the short list.
    fake->microphones.removeLast();
    post(ZVEngineDeviceListChangedNotification);
    // Notices come at 0, 50 and 140 ms, and each starts the delay over. The reading is therefore
    // due at 140 ms plus kDeviceListDelay, and one millisecond earlier there must be none.
    clock.advance(50ms);
    post(ZVEngineDeviceListChangedNotification);
    clock.advance(90ms);
    fake->microphones.append(device("mic3", "Headset Mic"));
    post(ZVEngineDeviceListChangedNotification);
    clock.advance(HVNDeviceSettingsViewModel::kDeviceListDelay - 1ms);
    EXPECT_TRUE(fake->pending.empty());
    clock.advance(1ms);
    // One reading for three notices, and it shows the final list with the new microphone.
    ASSERT_EQ(fake->answer(), 1);
    EXPECT_EQ(items(page->microphonesPopUpButton()), (QStringList{"Built-in Mic", "Headset Mic"}));
    // Leaves room for a second refresh from the earlier notices, which must not come.
    clock.advance(1s);
    EXPECT_TRUE(fake->pending.empty());
    // One update from opening the page and one from the burst.
    EXPECT_EQ(model->deviceUpdates(), 2);

    // Each separate change refreshes once.
    for (int i = 0; i < 2; ++i) {
        post(ZVEngineDeviceListChangedNotification);
        // Lets the delay run out between the notices, so these two are not merged: 2 updates
        // become 4.
        clock.advance(HVNDeviceSettingsViewModel::kDeviceListDelay);
        EXPECT_EQ(fake->answer(), 1);
    }
    EXPECT_EQ(model->deviceUpdates(), 4);
}

TEST_F(DeviceSettingsPage, AReadingAfterTheModelIsGoneDoesNothing) {
    page->show();
    ASSERT_EQ(fake->pending.size(), 1u);
    // The reading is still open when page and model go. The handler is called all the same, so it
    // must notice that its model is gone and not touch it.
    page.reset();
    model.reset();
    EXPECT_EQ(fake->answer(), 1);
}

}  // namespace
}  // namespace orvo

namespace orvo {
namespace {

// Without media controls given, the page asks the shared engine's; before
// the engine exists it reads nothing, tells nothing and starts no sound.
TEST(DeviceSettingsPageWithoutEngine, ThePageStaysEmptyAndStartsNoSound) {
    // The model falls back on the shared engine when it is given no controls, so one left over in
    // this process would change what the test proves.
    ASSERT_EQ(ZVEngine::sharedEngine(), nullptr);
    ManualAppClock clock;
    NotificationCenter center;
    auto model = std::make_shared<HVNDeviceSettingsViewModel>(
        HVNDeviceSettingsViewModel::Environment{nullptr, &clock, &center});
    HVNDeviceSettingsViewController page(model);
    page.show();
    center.post(QString::fromLatin1(ZVEngineDeviceListChangedNotification));
    // Lets a refresh started by the notice come due. It has no controls to ask, so the number of
    // finished readings stays 0.
    clock.advance(1s);
    EXPECT_EQ(model->deviceUpdates(), 0);
    EXPECT_EQ(page.speakersPopUpButton()->popUpButton()->count(), 0);
    // With no player there is nothing to start, so the timer must stay off and the button cannot
    // wait for a sound that does not exist.
    page.testSoundAction();
    EXPECT_FALSE(model->isRingingTimerRunning());
    // Row 0 of an empty list lies past its end, and there are no controls to tell. This call and
    // the next have to pass without using a null pointer.
    model->didSelectSpeakerWithIndex(0);
    model->setInputEnabled(true);
    EXPECT_EQ(page.microphoneVolumeSlider()->value(), 0);
    // Without controls the ratio has the same text as the engine's value 0.
    EXPECT_EQ(model->cameraAspectRatio(), "4x3");
}

}  // namespace
}  // namespace orvo
