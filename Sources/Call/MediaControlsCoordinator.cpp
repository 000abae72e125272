/*
 * Connects the call's device pickers, level meter and volume slider to the engine. A pick in the
 * view goes to the view model, which updates its selection and calls the service wrapper. Engine
 * changes arrive as notifications, lead to a delayed listing or a volume reading, and reach the
 * view through its delegate calls. The view owns the view model, while the coordinator holds the
 * view through a pointer that clears itself. Metering and the engine's level flag are borrowed:
 * their found state is recorded before they are changed and put back on reset.
 */
#include "Call/MediaControlsCoordinator.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <exception>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/DiscreteLevelIndicator.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNSlider.h"
#include "UIControls/Utilities.h"
#include "ZVME/ZVMEDevice.h"
#include "ZVME/ZVMEMediaControls.h"

namespace orvo {

namespace {

// The engine's media controls; the microphone switch goes to the facade,
// which any thread may call.
class EngineMediaControlsService final : public MediaControlsService {
public:
    // Dereferences controls at once to fetch the facade, so it must not be null;
    // makeMediaControlsService checks that before constructing.
    explicit EngineMediaControlsService(ZVMediaControls* controls)
        : controls_(controls), facade_(controls->mediaControls()) {}

    // Once controls_ has become null the handler is dropped uncalled, so a caller must not count
    // on an answer; the view model then simply keeps its present lists.
    void allDevicesByTypeAsync(AllDevicesHandler handler) override {
        if (controls_) {
            controls_->allDevicesByTypeAsyncWithHandler(std::move(handler));
        }
    }
    void setCurrentVideoCaptureDevice(const ZVDevicePtr& d) override {
        if (controls_) {
            controls_->setCurrentVideoCaptureDevice(d);
        }
    }
    void setStoredVideoCaptureDevice(const ZVDevicePtr& d) override {
        if (controls_) {
            controls_->setStoredVideoCaptureDevice(d);
        }
    }
    void setCurrentAudioOutputDevice(const ZVDevicePtr& d) override {
        if (controls_) {
            controls_->setCurrentAudioOutputDevice(d);
        }
    }
    void setStoredAudioOutputDevice(const ZVDevicePtr& d) override {
        if (controls_) {
            controls_->setStoredAudioOutputDevice(d);
        }
    }
    void switchAudioInputDevice(const ZVDevicePtr& d) override {
        // Works from facade_ and the device and leaves controls_ alone: this runs on the worker,
        // where a QPointer could be cleared by the GUI thread between the test and the use.
        if (!facade_ || !d || !d->proxyObject()) {
            return;
        }
        // The engine can fail by returning an error or by throwing. Both end in the log and the
        // caller is told nothing. The catch also matters because an exception leaving the worker's
        // thread function would terminate the process.
        try {
            if (auto error = facade_->setPreferredDevice(
                    ZVDevice::engineType(QString::fromLatin1(ZVDeviceTypeAudioCapture)),
                    d->proxyObject())) {
                ORVO_APP_LOG(2, QStringLiteral("microphone switch failed: %1")
                                    .arg(QString::fromStdString(error->description())));
            }
        } catch (const std::exception& e) {
            ORVO_APP_LOG(2, QStringLiteral("microphone switch failed: %1").arg(e.what()));
        }
    }
    void setStoredAudioInputDevice(const ZVDevicePtr& d) override {
        if (controls_) {
            controls_->setStoredAudioInputDevice(d);
        }
    }
    std::int64_t audioOutputVolume() const override {
        return controls_ ? controls_->audioOutputVolume() : 0;
    }
    void setAudioOutputVolume(std::int64_t volume) override {
        if (controls_) {
            controls_->setAudioOutputVolume(volume);
        }
    }
    bool enableAudioInputLevel() const override {
        return controls_ && controls_->enableAudioInputLevel();
    }
    void setEnableAudioInputLevel(bool enable) override {
        if (controls_) {
            controls_->setEnableAudioInputLevel(enable);
        }
    }
    bool isPersonifyBlurSupported() override {
        return controls_ && controls_->isPersonifyBlurSupported();
    }
    void enablePersonifyBlur() override {
        if (controls_) {
            controls_->enablePersonifyBlur(1);
        }
    }
    void enablePersonifyBackground(const QString& path) override {
        if (controls_) {
            controls_->enablePersonifyBackground(path);
        }
    }
    void playTestSound() override {
        if (controls_) {
            controls_->ringtonePlayer().play();
        }
    }
    void stopTestSound() override {
        if (controls_) {
            controls_->ringtonePlayer().stop();
        }
    }

private:
    // Becomes null when the engine's object is destroyed; from then on the calls that use it do
    // nothing, or return 0 or false.
    QPointer<ZVMediaControls> controls_;
    // Shared ownership keeps the facade alive while a microphone switch is still running on the
    // worker.
    std::shared_ptr<ZVMEMediaControls> facade_;
};

// Whether the engine meters the device already, whoever started it.
bool engineMetering(const ZVDevice& device) {
    const auto& engine = device.proxyObject();
    if (!engine || engine->indicators() == 0) {
        return false;
    }
    try {
        ZVMEErrorPtr error;
        // A query that fails counts as not metering, so meter() notes the device as found off and
        // will switch it off when finished with it.
        return engine->isMeteringEnabled(engine->indicators(), &error) && !error;
    } catch (const std::exception&) {
        return false;
    }
}

// Compares by unique id, because a new listing can bring a different object for the same hardware.
// Two nulls are the same device; a null and a real device are not.
bool sameDevice(const ZVDevicePtr& a, const ZVDevicePtr& b) {
    return a == b || (a && b && a->uniqueId() == b->uniqueId());
}

}  // namespace

std::shared_ptr<MediaControlsService> makeMediaControlsService(ZVMediaControls* controls) {
    if (!controls) {
        return nullptr;
    }
    return std::make_shared<EngineMediaControlsService>(controls);
}

// --- view model ---

std::unique_ptr<MediaControlsViewModel> MediaControlsViewModel::create(Environment environment) {
    // Service, clock and executor are used later without null checks, so they are required here.
    // The other members may be missing: the center gets a default, and without settings or
    // backgrounds the matching background effects are skipped.
    if (!environment.service || !environment.clock || !environment.executor) {
        return nullptr;
    }
    return std::unique_ptr<MediaControlsViewModel>(
        new MediaControlsViewModel(std::move(environment)));
}

MediaControlsViewModel::MediaControlsViewModel(Environment environment)
    : env_(std::move(environment)) {
    if (!env_.center) {
        env_.center = &NotificationCenter::defaultCenter();
    }
    // The flag must be read before it is set, or the state to restore in
    // resetMediaControlsConfiguration() would be lost.
    engineLevelFound_ = env_.service->enableAudioInputLevel();
    env_.service->setEnableAudioInputLevel(true);
    deviceListToken_ =
        env_.center->observe(QString::fromLatin1(ZVEngineDeviceListChangedNotification), this,
                             [this](const Notification&) { updateMediaControlsConfiguration(); });
    volumeToken_ = env_.center->observe(
        QString::fromLatin1(ZVEngineAudioOutputVolumeChangedNotification), this,
        [this](const Notification&) {
            // Goes through the internal setter so that a volume changed elsewhere does not play
            // the test sound. The engine counts in whole percent, so 45 becomes 0.45.
            internalSetAudioOutputVolume(static_cast<double>(env_.service->audioOutputVolume()) /
                                         100.0);
            if (view_) {
                view_->audioOutputVolumeDidChange();
            }
        });
}

MediaControlsViewModel::~MediaControlsViewModel() {
    // Destroying a joinable std::thread terminates the process, so the worker is waited for first,
    // and the GUI thread blocks until its switch ends. The step it posted may still be queued; its
    // guard is null by the time it runs.
    joinSwitch();
    resetMediaControlsConfiguration();
    env_.center->removeObserver(deviceListToken_);
    env_.center->removeObserver(volumeToken_);
}

void MediaControlsViewModel::joinSwitch() {
    if (switch_.joinable()) {
        switch_.join();
    }
}

void MediaControlsViewModel::updateMediaControlsConfiguration() {
    ORVO_DCHECK_GUI_THREAD();
    // Empty after a reset, so starting again records the engine's flag afresh. While a value is
    // held it is left alone, since by now the engine would report this model's own true.
    if (!engineLevelFound_) {
        engineLevelFound_ = env_.service->enableAudioInputLevel();
        env_.service->setEnableAudioInputLevel(true);
    }
    // Each call restarts the delay. Calls at 0, 40 and 90 ms lead to a single listing at 190 ms.
    env_.clock->cancel(listingTimer_);
    listingTimer_ = env_.clock->singleShot(kListingDelay, this, [this] {
        listingTimer_ = 0;
        updateMediaControlsConfigurationDeferred();
    });
}

void MediaControlsViewModel::updateMediaControlsConfigurationDeferred() {
    const ZVDevicePtr previous = selectedAudioInput_;
    // The answer comes later and the view model may be gone by then; the guard turns that late
    // answer into a no-op.
    QPointer<MediaControlsViewModel> guard(this);
    env_.service->allDevicesByTypeAsync([guard, previous](
                                            ZVDevicePtr audioOutput, ZVDeviceList audioOutputs,
                                            ZVDevicePtr audioInput, ZVDeviceList audioInputs,
                                            ZVDevicePtr video, ZVDeviceList videos, bool,
                                            std::int64_t outputVolume, bool, std::int64_t) {
        if (!guard) {
            return;
        }
        MediaControlsViewModel& self = *guard;
        self.selectedAudioOutput_ = std::move(audioOutput);
        self.selectedAudioInput_ = std::move(audioInput);
        self.selectedVideo_ = std::move(video);
        self.audioOutputDevices_ = std::move(audioOutputs);
        self.audioInputDevices_ = std::move(audioInputs);
        self.videoDevices_ = std::move(videos);
        // Percent to fraction, kept in range: 45 gives 0.45 and 130 would give 1. The value is
        // stored directly, without sending it back to the engine.
        self.audioOutputVolume_ = std::clamp(static_cast<double>(outputVolume) / 100.0, 0.0, 1.0);
        // If the listing returned the same microphone as a new object, the old one's metering is
        // left on here, so that meter() can hand its entry over to the new object with foundOn
        // intact.
        if (self.selectedAudioInput_ && !sameDevice(self.selectedAudioInput_, previous)) {
            self.meter(previous, false);
        }
        if (self.view_) {
            self.view_->videoDevcesListDidChange();
            self.view_->audioInputDevcesListDidChange();
            self.view_->audioOutputDevcesListDidChange();
            self.view_->audioOutputVolumeDidChange();
        }
        self.updateInputDeviceStatus();
    });
}

// Keeps metered_ in step with what this model switched on. Entries are found by object when
// switching off, but by device id when switching on, so one microphone does not get two entries.
void MediaControlsViewModel::meter(const ZVDevicePtr& device, bool on) {
    if (!device) {
        return;
    }
    const auto mine = std::find_if(metered_.begin(), metered_.end(),
                                   [&](const Metered& m) { return m.device == device; });
    if (on) {
        const auto same = std::find_if(metered_.begin(), metered_.end(), [&](const Metered& m) {
            return sameDevice(m.device, device);
        });
        if (mine == metered_.end() && same != metered_.end()) {
            // A fresh view of a microphone metered already takes over.
            device->setMeteringEnabled(true);
            // Only the object is replaced. foundOn keeps its first value, since asking the engine
            // now would find the metering that this model started itself.
            same->device = device;
            return;
        }
        if (mine == metered_.end() && !device->isMeteringEnabled()) {
            // Asked before switching on, because afterwards the answer would be yes in either
            // case. A device that already reports metering without an entry here is not recorded,
            // and so is not switched off by this model.
            const bool foundOn = engineMetering(*device);
            device->setMeteringEnabled(true);
            // Recorded only if the switch took effect, so there is no entry to undo for a device
            // that refused.
            if (device->isMeteringEnabled()) {
                metered_.push_back({device, foundOn});
            }
        }
    } else if (mine != metered_.end()) {
        // Metering someone else started stays on.
        if (!mine->foundOn) {
            device->setMeteringEnabled(false);
        }
        metered_.erase(mine);
    }
}

void MediaControlsViewModel::updateInputDeviceStatus() {
    // Metering comes first because the timer below is started only for a device that really
    // meters. Without one the timer stays off and isLevelRefreshing() is false.
    meter(selectedAudioInput_, true);
    env_.clock->cancel(levelTimer_);
    levelTimer_ = 0;
    if (selectedAudioInput_ && selectedAudioInput_->isMeteringEnabled()) {
        // Every 50 ms, that is 20 times a second, the view is told to read the level again; the
        // level itself is not cached here.
        levelTimer_ = env_.clock->repeating(kLevelRefresh, this, [this] {
            if (view_) {
                view_->audioInputLevelDidUpdate();
            }
        });
    }
}

void MediaControlsViewModel::resetMediaControlsConfiguration() {
    ORVO_DCHECK_GUI_THREAD();
    env_.clock->cancel(listingTimer_);
    listingTimer_ = 0;
    env_.clock->cancel(levelTimer_);
    levelTimer_ = 0;
    // Walks a copy, because meter() erases from metered_ and would invalidate the iteration.
    for (const Metered& m : std::vector<Metered>(metered_)) {
        meter(m.device, false);
    }
    // Emptying the value after restoring it makes a second reset harmless, such as stop() followed
    // by the destructor, and lets the next update record the flag anew.
    if (engineLevelFound_) {
        env_.service->setEnableAudioInputLevel(*engineLevelFound_);
        engineLevelFound_.reset();
    }
    if (testSoundTimer_ != 0) {
        stopTestSound();
    }
    selectedVideo_.reset();
    selectedAudioInput_.reset();
    selectedAudioOutput_.reset();
    videoDevices_.clear();
    audioInputDevices_.clear();
    audioOutputDevices_.clear();
}

void MediaControlsViewModel::setSelectedVideoDevice(const ZVDevicePtr& device) {
    ORVO_DCHECK_GUI_THREAD();
    // Compares objects, not ids, so a new object for the same camera is still passed to the
    // engine.
    if (device == selectedVideo_) {
        return;
    }
    selectedVideo_ = device;
    env_.service->setCurrentVideoCaptureDevice(device);
    env_.service->setStoredVideoCaptureDevice(device);
    // The background effect is applied again after the camera is set. Blur takes precedence over
    // an image, and an image without a stored path changes nothing. This support check gates both
    // effects.
    if (!env_.service->isPersonifyBlurSupported() || !env_.settings) {
        return;
    }
    if (env_.settings->isBlurBackgroundEnabled()) {
        env_.service->enablePersonifyBlur();
    } else if (env_.settings->isBackgroundImageEnabled() && env_.backgrounds) {
        if (const auto path = env_.backgrounds->getSelectedBackgroundImagePath()) {
            env_.service->enablePersonifyBackground(*path);
        }
    }
}

void MediaControlsViewModel::setSelectedAudioInputDevice(const ZVDevicePtr& device) {
    ORVO_DCHECK_GUI_THREAD();
    if (sameDevice(device, selectedAudioInput_)) {
        return;
    }
    const ZVDevicePtr previous = selectedAudioInput_;
    // The selection changes at once, so the getters and a following listing see the new microphone
    // while the engine is still switching.
    selectedAudioInput_ = device;
    meter(previous, false);
    // Assigning to a joinable std::thread would terminate the process. Waiting also keeps quick
    // picks in order: the first switch has ended and posted its step before the second begins. The
    // price is that the GUI thread waits for the earlier one.
    joinSwitch();
    GuiExecutor* executor = env_.executor;
    // The worker holds its own reference to the service and only copies the guard; the guard is
    // tested back on the GUI thread, where the view model lives.
    switch_ = std::thread(
        [service = env_.service, device, executor, guard = QPointer<MediaControlsViewModel>(this)] {
            service->switchAudioInputDevice(device);
            executor->Post([guard, device] {
                if (!guard) {
                    return;
                }
                // The choice is stored and metering started only after the switch attempt, whether
                // or not it succeeded, since failures are only logged. The stored device is the
                // one captured with this pick, whereas metering follows the current selection.
                guard->env_.service->setStoredAudioInputDevice(device);
                guard->updateInputDeviceStatus();
                if (guard->view_) {
                    guard->view_->audioInputLevelDidUpdate();
                }
            });
        });
}

void MediaControlsViewModel::setSelectedAudioOutputDevice(const ZVDevicePtr& device) {
    ORVO_DCHECK_GUI_THREAD();
    if (device == selectedAudioOutput_) {
        return;
    }
    selectedAudioOutput_ = device;
    env_.service->setCurrentAudioOutputDevice(device);
    env_.service->setStoredAudioOutputDevice(device);
}

double MediaControlsViewModel::audioInputLevel() const {
    if (!selectedAudioInput_) {
        return 0;
    }
    // Shifts decibels into 0 to 1: -40 dB gives 0.6. Anything below -100 or above 0 is clamped to
    // the ends.
    return std::clamp((selectedAudioInput_->meteringValue() + 100.0) / 100.0, 0.0, 1.0);
}

bool MediaControlsViewModel::internalSetAudioOutputVolume(double volume) {
    // Differences under 0.01 are dropped, which also absorbs the engine's rounding. A volume of
    // 0.456 is sent as 46 but cached as 0.456; when the engine reports 46, the difference is 0.004
    // and nothing is sent again.
    if (std::fabs(volume - audioOutputVolume_) < 0.01) {
        return false;
    }
    audioOutputVolume_ = volume;
    env_.service->setAudioOutputVolume(std::llround(volume * 100.0));
    return true;
}

void MediaControlsViewModel::setAudioOutputVolume(double volume) {
    ORVO_DCHECK_GUI_THREAD();
    // The sound plays only for a change that was accepted, so repeating the current volume stays
    // silent.
    if (internalSetAudioOutputVolume(volume) && playTestSound_) {
        playTestSound();
    }
}

void MediaControlsViewModel::setPlayTestSoundOnVolumeChanged(bool play) {
    if (play == playTestSound_) {
        return;
    }
    playTestSound_ = play;
    // The view has to choose again between live slider updates and one update on release.
    if (view_) {
        view_->visualSettingsDidChange();
    }
}

void MediaControlsViewModel::playTestSound() {
    // The old timer must go first, or it would cut the new sound short: with changes at 0 and 600
    // ms the sound is stopped at 1600 ms, not at 1000.
    env_.clock->cancel(testSoundTimer_);
    env_.service->stopTestSound();
    env_.service->playTestSound();
    testSoundTimer_ = env_.clock->singleShot(kTestSoundLength, this, [this] { stopTestSound(); });
}

void MediaControlsViewModel::stopTestSound() {
    env_.clock->cancel(testSoundTimer_);
    // Zero means no sound is playing; isTestSoundPlaying() and the reset both rely on it.
    testSoundTimer_ = 0;
    env_.service->stopTestSound();
}

// --- view ---

namespace {

// Hands back the box and, through content, its layout with the caption already in place. The
// layout belongs to the box, so callers only add their controls below the caption.
ColoredView* makeGroup(QWidget* parent, const QString& title, const QColor& fill,
                       QVBoxLayout*& content) {
    auto* group = new ColoredView(parent);
    group->setBackgroundColor(fill);
    group->setCornerRadius(4);
    group->setAccessibleName(title);
    content = new QVBoxLayout(group);
    content->setContentsMargins(8, 8, 8, 8);
    content->setSpacing(6);
    auto* caption = new QLabel(title, group);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    caption->setPalette(palette);
    content->addWidget(caption);
    return group;
}

// The wrapper and its inner button both get the name and the fill, so that the picker blends into
// its group and either widget can be identified by accessibility tools.
HVNPopUpButtonView* makePicker(QWidget* parent, const QString& name, const QColor& fill) {
    auto* picker = new HVNPopUpButtonView(parent);
    picker->setAccessibleName(name);
    picker->popUpButton()->setAccessibleName(name);
    picker->backgroundView()->setBackgroundColor(fill);
    picker->backgroundView()->setBorderColor(fill);
    picker->popUpButton()->setBackgroundColor(fill);
    picker->popUpButton()->setBorderColor(fill);
    picker->popUpButton()->setTextColor(Qt::white);
    picker->popUpButton()->setFocusPolicy(Qt::StrongFocus);
    return picker;
}

}  // namespace

MediaControlsViewController::MediaControlsViewController(QWidget* parent)
    : QWidget(parent),
      groupBackground_(darkBackgroundColor()),
      beforeKnob_(waterBlueColor()),
      afterKnob_(steelColor()) {
    //% "Device settings"
    setAccessibleName(qtTrId("CallUI_Device_Settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    // Reused for the three groups: each makeGroup() call points it at the new group's layout, so a
    // control must be added before the next group is made.
    QVBoxLayout* content = nullptr;

    //% "Camera"
    const QString camera = qtTrId("CallUI_Devices_Camera");
    videoGroup_ = makeGroup(this, camera, groupBackground_, content);
    videoPicker_ = makePicker(videoGroup_, camera, groupBackground_);
    content->addWidget(videoPicker_);
    column->addWidget(videoGroup_);

    //% "Microphone"
    const QString microphone = qtTrId("CallUI_Devices_Microphone");
    audioInputGroup_ = makeGroup(this, microphone, groupBackground_, content);
    audioInputPicker_ = makePicker(audioInputGroup_, microphone, groupBackground_);
    content->addWidget(audioInputPicker_);
    level_ = new DiscreteLevelIndicator(audioInputGroup_);
    //% "Microphone level"
    level_->setAccessibleName(qtTrId("CallUI_Devices_Microphone_Level"));
    level_->setMinimumHeight(8);
    content->addWidget(level_);
    column->addWidget(audioInputGroup_);

    //% "Speaker"
    const QString speaker = qtTrId("CallUI_Devices_Speaker");
    audioOutputGroup_ = makeGroup(this, speaker, groupBackground_, content);
    audioOutputPicker_ = makePicker(audioOutputGroup_, speaker, groupBackground_);
    content->addWidget(audioOutputPicker_);
    slider_ = new HVNSlider(audioOutputGroup_);
    //% "Speaker volume"
    slider_->setAccessibleName(qtTrId("CallUI_Devices_Speaker_Volume"));
    slider_->setOrientation(Qt::Horizontal);
    slider_->setRange(0, kSliderSteps);
    // With 1000 steps for the full range, an arrow key moves 10 steps, or 1 percent, and a page
    // key 100 steps, or 10 percent.
    slider_->setSingleStep(kSliderSteps / 100);
    slider_->setPageStep(kSliderSteps / 10);
    slider_->setFocusPolicy(Qt::StrongFocus);
    content->addWidget(slider_);
    column->addWidget(audioOutputGroup_);

    slider_->setBeforeKnobColor(beforeKnob_);
    slider_->setAfterKnobColor(afterKnob_);
    level_->cell().setActiveMarkColor(beforeKnob_);
    level_->cell().setInactiveMarkColor(afterKnob_);
    // No warning or critical marks: every lit one in the active colour (the
    // meter's thresholds at its minimum would light them all as critical).
    level_->setWarningValue(level_->maxValue());
    level_->setCriticalValue(level_->maxValue());
    level_->setDoubleValue(level_->minValue());

    videoPicker_->setAction([this](QObject*) { didChangeVideoDevice(); });
    audioInputPicker_->setAction([this](QObject*) { didChangeAudioInputDevice(); });
    audioOutputPicker_->setAction([this](QObject*) { didChangeAudioOutputDevice(); });
    connect(slider_, &QSlider::valueChanged, this, [this] {
        // filling_ is set while setSliderValue() moves the handle, so only the user's moves are
        // passed on to the model.
        if (!filling_) {
            didChangeAudioOutputVolume();
        }
    });
    visualSettingsDidChange();
}

MediaControlsViewController::~MediaControlsViewController() {
    // Detached before anything is torn down, so the model cannot call into a view being destroyed.
    // Resetting it here, while the child widgets still exist, may wait for a running microphone
    // switch.
    if (model_) {
        model_->setViewDelegate(nullptr);
    }
    model_.reset();
}

void MediaControlsViewController::setViewModel(std::unique_ptr<MediaControlsViewModel> model) {
    if (model_) {
        model_->setViewDelegate(nullptr);
    }
    // Destroys the earlier model, which was detached just above. With no new model the pickers are
    // emptied, while the slider keeps its position.
    model_ = std::move(model);
    if (model_) {
        model_->setViewDelegate(this);
    }
    videoDevcesListDidChange();
    audioInputDevcesListDidChange();
    audioOutputDevcesListDidChange();
    audioOutputVolumeDidChange();
    visualSettingsDidChange();
}

void MediaControlsViewController::fill(HVNPopUpButtonView& picker, const ZVDeviceList& devices,
                                       const ZVDevicePtr& selected) {
    QStringList names;
    qsizetype current = -1;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        // A null device still gets an empty row, so that row numbers match list indexes; the
        // didChange handlers depend on that.
        names << (devices[i] ? devices[i]->name() : QString());
        // The first match wins. With no selection, or one missing from the list, current stays -1.
        if (current < 0 && selected && sameDevice(devices[i], selected)) {
            current = i;
        }
    }
    filling_ = true;
    picker.populateWithValues(names, current);
    filling_ = false;
}

void MediaControlsViewController::videoDevcesListDidChange() {
    fill(*videoPicker_, model_ ? model_->videoDevices() : ZVDeviceList{},
         model_ ? model_->selectedVideoDevice() : nullptr);
}

void MediaControlsViewController::audioInputDevcesListDidChange() {
    fill(*audioInputPicker_, model_ ? model_->audioInputDevices() : ZVDeviceList{},
         model_ ? model_->selectedAudioInputDevice() : nullptr);
}

void MediaControlsViewController::audioOutputDevcesListDidChange() {
    fill(*audioOutputPicker_, model_ ? model_->audioOutputDevices() : ZVDeviceList{},
         model_ ? model_->selectedAudioOutputDevice() : nullptr);
}

void MediaControlsViewController::audioInputLevelDidUpdate() {
    if (!model_) {
        return;
    }
    const double low = level_->minValue();
    const double high = level_->maxValue();
    // Stretches the level over the indicator's own range: on a scale from 0 to 10, a level of 0.6
    // shows as 6.
    level_->setDoubleValue(low + (high - low) * model_->audioInputLevel());
}

void MediaControlsViewController::setSliderValue(double volume) {
    filling_ = true;
    // Rounded to the nearest step, so 0.456 becomes 456. QSlider signals the change inside
    // setValue(), which is why the flag only needs to surround this call.
    slider_->setValue(static_cast<int>(std::lround(volume * kSliderSteps)));
    filling_ = false;
}

double MediaControlsViewController::sliderValue() const {
    return static_cast<double>(slider_->value()) / kSliderSteps;
}

void MediaControlsViewController::audioOutputVolumeDidChange() {
    if (model_) {
        setSliderValue(model_->audioOutputVolume());
    }
}

void MediaControlsViewController::visualSettingsDidChange() {
    // With the test sound, the volume (and its sound) goes once, on release.
    slider_->setTracking(!(model_ && model_->isPlayTestSoundOnVolumeChanged()));
}

void MediaControlsViewController::didChangeVideoDevice() {
    const qsizetype index = videoPicker_->indexOfSelectedItem();
    // The picker's rows can outlast the model's list, because a reset clears the lists without
    // telling the view; the range check covers that as well as an index of -1.
    if (model_ && index >= 0 && index < model_->videoDevices().size()) {
        model_->setSelectedVideoDevice(model_->videoDevices()[index]);
    }
}

void MediaControlsViewController::didChangeAudioInputDevice() {
    const qsizetype index = audioInputPicker_->indexOfSelectedItem();
    if (model_ && index >= 0 && index < model_->audioInputDevices().size()) {
        model_->setSelectedAudioInputDevice(model_->audioInputDevices()[index]);
    }
}

void MediaControlsViewController::didChangeAudioOutputDevice() {
    const qsizetype index = audioOutputPicker_->indexOfSelectedItem();
    if (model_ && index >= 0 && index < model_->audioOutputDevices().size()) {
        model_->setSelectedAudioOutputDevice(model_->audioOutputDevices()[index]);
    }
}

void MediaControlsViewController::didChangeAudioOutputVolume() {
    if (!model_) {
        return;
    }
    const double value = sliderValue();
    model_->setAudioOutputVolume(value);
    // A move too small for the model leaves the handle where the user put it. From 0.500 to 0.505
    // the model stays at 0.500; going on to 0.512 then exceeds the threshold and is accepted.
    if (std::fabs(model_->audioOutputVolume() - value) >= 0.01) {
        setSliderValue(model_->audioOutputVolume());
    }
}

// --- coordinator ---

MediaControlsCoordinator::MediaControlsCoordinator(MediaControlsViewModel::Environment environment)
    : env_(std::move(environment)) {}

MediaControlsCoordinator::~MediaControlsCoordinator() {
    // The view and its model can outlive this object when the view has a parent, so the model's
    // raw pointer back here must be cleared.
    if (root_ && root_->viewModel()) {
        root_->viewModel()->setCoordinatorDelegate(nullptr);
    }
    // A parent widget owns its children, so only a view without one is deleted here.
    if (root_ && !root_->parent()) {
        delete root_.data();
    }
}

void MediaControlsCoordinator::setPlayTestSoundOnVolumeChanged(bool play) {
    // Remembered even without a view; createRootViewController() passes it to the model it makes.
    playTestSound_ = play;
    if (root_ && root_->viewModel()) {
        root_->viewModel()->setPlayTestSoundOnVolumeChanged(play);
    }
}

MediaControlsViewController* MediaControlsCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    // root_ clears itself if the view is destroyed elsewhere, and the next call then builds a new
    // one.
    if (root_) {
        return root_;
    }
    // A service made below goes into this copy, not into env_, so a later view asks the engine for
    // its media controls again.
    MediaControlsViewModel::Environment environment = env_;
    if (!environment.service) {
        auto* engine = ZVEngine::sharedEngine();
        environment.service = makeMediaControlsService(engine ? engine->mediaControls() : nullptr);
    }
    auto model = MediaControlsViewModel::create(std::move(environment));
    auto* view = new MediaControlsViewController;
    if (model) {
        // Set before the model joins the view, because setViewModel() reads this setting to decide
        // the slider's tracking. If no model could be made, the view is still returned, with empty
        // pickers.
        model->setPlayTestSoundOnVolumeChanged(playTestSound_);
        model->setCoordinatorDelegate(this);
    }
    view->setViewModel(std::move(model));
    root_ = view;
    return view;
}

// Requests the first listing, as building the panel does not. It has no effect before
// createRootViewController() or without a model.
void MediaControlsCoordinator::start() {
    if (root_ && root_->viewModel()) {
        root_->viewModel()->updateMediaControlsConfiguration();
    }
}

// Ends metering and the test sound but keeps the view and model, so start() can be called again.
void MediaControlsCoordinator::stop() {
    if (root_ && root_->viewModel()) {
        root_->viewModel()->resetMediaControlsConfiguration();
    }
}

}  // namespace orvo
