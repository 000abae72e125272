/*
 * Keeps the current device lists and turns picks, switch changes and slider moves into calls on
 * the media controls, reporting state back through a view delegate that may be null. didLoadView()
 * starts the observers and asks for the devices; the reply fills the lists first and then has the
 * view reread them. Indices coming from the view refer to those stored lists. Engine notifications
 * lead to a delayed refresh of the lists or to a volume update. Two one-shot timers, for that
 * delay and for the end of the test sound, are held as ids where 0 means none is pending.
 */
#include "Settings/HVNDeviceSettingsViewModel.h"

#include <QPointer>

#include <functional>
#include <utility>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr int kInfo = 6;

// Media controls found anew at each call.
class EngineDeviceSettingsMediaControls final : public DeviceSettingsMediaControls {
public:
    // The finder may return null at one call and a valid pointer at the next. While it returns
    // null, setters do nothing and getters give false or 0, so callers need no null checks of
    // their own.
    explicit EngineDeviceSettingsMediaControls(std::function<ZVMediaControls*()> find)
        : find_(std::move(find)) {}

    void allDevicesByTypeAsync(ZVMediaControls::AllDevicesHandler handler) override {
        // Without controls the handler is dropped and never called, so a caller must not count on
        // a reply.
        with([&](ZVMediaControls& c) { c.allDevicesByTypeAsyncWithHandler(std::move(handler)); });
    }
    void setCurrentVideoCaptureDevice(const ZVDevicePtr& d) override {
        with([&](ZVMediaControls& c) { c.setCurrentVideoCaptureDevice(d); });
    }
    void setStoredVideoCaptureDevice(const ZVDevicePtr& d) override {
        with([&](ZVMediaControls& c) { c.setStoredVideoCaptureDevice(d); });
    }
    void setCurrentAudioInputDevice(const ZVDevicePtr& d) override {
        with([&](ZVMediaControls& c) { c.setCurrentAudioInputDevice(d); });
    }
    void setStoredAudioInputDevice(const ZVDevicePtr& d) override {
        with([&](ZVMediaControls& c) { c.setStoredAudioInputDevice(d); });
    }
    void setCurrentAudioOutputDevice(const ZVDevicePtr& d) override {
        with([&](ZVMediaControls& c) { c.setCurrentAudioOutputDevice(d); });
    }
    void setStoredAudioOutputDevice(const ZVDevicePtr& d) override {
        with([&](ZVMediaControls& c) { c.setStoredAudioOutputDevice(d); });
    }
    bool microphoneGainControl() const override {
        // Missing controls read as gain control off, which leaves the volume slider enabled as
        // long as input is.
        const ZVMediaControls* c = find_();
        return c && c->microphoneGainControl();
    }
    void setMicrophoneGainControl(bool on) override {
        with([&](ZVMediaControls& c) { c.setMicrophoneGainControl(on); });
    }
    void setAcousticEchoCancellation(bool on) override {
        with([&](ZVMediaControls& c) { c.setAcousticEchoCancellation(on); });
    }
    std::int64_t audioInputVolume() const override {
        const ZVMediaControls* c = find_();
        return c ? c->audioInputVolume() : 0;
    }
    void setAudioInputVolume(std::int64_t volume) override {
        with([&](ZVMediaControls& c) { c.setAudioInputVolume(volume); });
    }
    std::int64_t audioOutputVolume() const override {
        const ZVMediaControls* c = find_();
        return c ? c->audioOutputVolume() : 0;
    }
    void setAudioOutputVolume(std::int64_t volume) override {
        with([&](ZVMediaControls& c) { c.setAudioOutputVolume(volume); });
    }
    void setVideoAccelerationEnabled(bool on) override {
        with([&](ZVMediaControls& c) { c.setVideoAccelerationEnabled(on); });
    }
    bool isCameraMirror() const override {
        const ZVMediaControls* c = find_();
        return c && c->isCameraMirror();
    }
    void setCameraMirror(bool on) override {
        with([&](ZVMediaControls& c) { c.setCameraMirror(on); });
    }
    std::int32_t aspectRatio() const override {
        const ZVMediaControls* c = find_();
        return c ? c->aspectRatio() : 0;
    }
    void playRingtone() override {
        // Gives no sign of whether a sound began, so the caller has to ask isRingtonePlaying()
        // afterwards.
        with([](ZVMediaControls& c) { c.ringtonePlayer().play(); });
    }
    void stopRingtone() override {
        with([](ZVMediaControls& c) { c.ringtonePlayer().stop(); });
    }
    bool isRingtonePlaying() const override {
        ZVMediaControls* c = find_();
        return c && c->ringtonePlayer().isPlaying();
    }

private:
    // Looks the controls up once and runs the work before returning, which is why the lambdas
    // above can capture their arguments by reference. Work that outlives the call must own what it
    // uses, as the moved handler does.
    template <typename Work>
    void with(Work&& work) {
        if (ZVMediaControls* c = find_()) {
            work(*c);
        }
    }

    std::function<ZVMediaControls*()> find_;
};

// A missing device gives the translated text for "None", whereas namesOf() gives an empty string
// for a null entry.
QString nameOf(const ZVDevicePtr& device) {
    //% "None"
    return device ? device->name() : qtTrId("None");
}

// Null entries keep their place, so that a row in the picker has the same index as its device. A
// list of A, null, B gives "A", "" and "B", and row 2 is still B; skipping the null would make row
// 1 select the wrong device.
QStringList namesOf(const ZVDeviceList& devices) {
    QStringList names;
    names.reserve(devices.size());
    for (const ZVDevicePtr& device : devices) {
        names.append(device ? device->name() : QString());
    }
    return names;
}

// Negative: no choice (nullopt); beyond the list: no device.
std::optional<ZVDevicePtr> pick(const ZVDeviceList& devices, qsizetype index) {
    if (index < 0) {
        return std::nullopt;
    }
    // With two devices, index 1 gives the second one, while index 2 gives an optional that does
    // hold a value, namely a null device. Only a negative index leaves the optional empty.
    return index < devices.size() ? devices[index] : nullptr;
}

void logSwitch(bool on) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(on ? 1 : 0));
}

}  // namespace

std::shared_ptr<DeviceSettingsMediaControls> makeDeviceSettingsMediaControls(
    ZVMediaControls* controls) {
    // QPointer turns null when the controls are destroyed, so later calls do nothing instead of
    // using a dangling pointer. The caller keeps ownership.
    QPointer<ZVMediaControls> held(controls);
    return std::make_shared<EngineDeviceSettingsMediaControls>([held] { return held.data(); });
}

// The engine is looked up at each call, so the object can be made before the engine exists and
// follows it if it is replaced.
std::shared_ptr<DeviceSettingsMediaControls> engineDeviceSettingsMediaControls() {
    return std::make_shared<EngineDeviceSettingsMediaControls>([]() -> ZVMediaControls* {
        ZVEngine* engine = ZVEngine::sharedEngine();
        return engine ? engine->mediaControls() : nullptr;
    });
}

// Only the media controls and the notification centre get a fallback here. The clock is used later
// without a null test, so the environment must supply one.
HVNDeviceSettingsViewModel::HVNDeviceSettingsViewModel(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (!env_.mediaControls) {
        env_.mediaControls = engineDeviceSettingsMediaControls();
    }
    if (!env_.center) {
        env_.center = &NotificationCenter::defaultCenter();
    }
}

HVNDeviceSettingsViewModel::~HVNDeviceSettingsViewModel() {
    // The timer goes with this object: without this the sound rang on.
    if (ringingTimer_ != 0) {
        stopRingingTimer();
        // Reached only while the test sound's timer is pending, so a ring that was not started by
        // the test button is not cut off here.
        env_.mediaControls->stopRingtone();
    }
    if (deferredUpdate_ != 0) {
        env_.clock->cancel(deferredUpdate_);
    }
    // Runs even if didLoadView() never did; the tokens then still have their initial values.
    env_.center->removeObserver(deviceListToken_);
    env_.center->removeObserver(outputVolumeToken_);
    env_.center->removeObserver(inputVolumeToken_);
    env_.center->removeObserver(ringtoneStoppedToken_);
}

void HVNDeviceSettingsViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    // Guards the registration only. A second call adds no observers, which would double each
    // reaction, but still resends the enabled state and asks for the devices again.
    if (!observing_) {
        observing_ = true;
        deviceListToken_ = env_.center->observe(
            QString::fromLatin1(ZVEngineDeviceListChangedNotification), this,
            [this](const Notification&) { onEngineDeviceListChangedNotification(); });
        // The notification serves only as a signal: the volume is read from the controls when it
        // arrives and narrowed from 64 bits to int for the view.
        outputVolumeToken_ = env_.center->observe(
            QString::fromLatin1(ZVEngineAudioOutputVolumeChangedNotification), this,
            [this](const Notification&) {
                if (viewDelegate_) {
                    viewDelegate_->setSpeakersVolume(
                        static_cast<int>(env_.mediaControls->audioOutputVolume()));
                }
            });
        inputVolumeToken_ = env_.center->observe(
            QString::fromLatin1(ZVEngineAudioInputVolumeChangedNotification), this,
            [this](const Notification&) {
                if (viewDelegate_) {
                    viewDelegate_->setMicrophoneVolume(
                        static_cast<int>(env_.mediaControls->audioInputVolume()));
                }
            });
        // A ring stopped elsewhere ends the test sound: the timer would
        // otherwise stop a ring started after it (an incoming call's).
        ringtoneStoppedToken_ =
            env_.center->observe(QString::fromLatin1(ZVRingtonePlayerDidStoppedNotification), this,
                                 [this](const Notification&) { onRingtoneStopped(); });
    }
    if (viewDelegate_) {
        // Sent before the device request so that the slider state in the reply comes later and has
        // the last word.
        viewDelegate_->setAudioVideoControlsEnabled(isInputEnabled_);
    }
    updateDevices();
}

void HVNDeviceSettingsViewModel::updateDevices() {
    ORVO_DCHECK_GUI_THREAD();
    // The reply may come after this object is gone, so the handler holds a weak pointer and tests
    // it first. It changes members without a lock and calls the view, so it has to run on the GUI
    // thread.
    QPointer<HVNDeviceSettingsViewModel> weak(this);
    env_.mediaControls->allDevicesByTypeAsync(
        [weak](ZVDevicePtr speaker, ZVDeviceList speakers, ZVDevicePtr microphone,
               ZVDeviceList microphones, ZVDevicePtr camera, ZVDeviceList cameras,
               bool echoCancellation, std::int64_t outputVolume, bool gainControl,
               std::int64_t inputVolume) {
            HVNDeviceSettingsViewModel* self = weak.data();
            if (!self) {
                return;
            }
            // Counted before the view is tested, so replies that arrive with no view attached
            // count as well.
            ++self->deviceUpdates_;
            // All three lists and current devices are stored before the first view call, because
            // the view's update methods carry no data and have to read the names back from here.
            self->currentSpeakerDevice_ = std::move(speaker);
            self->speakerDevices_ = std::move(speakers);
            self->currentMicrophoneDevice_ = std::move(microphone);
            self->microphoneDevices_ = std::move(microphones);
            self->currentCameraDevice_ = std::move(camera);
            self->cameraDevices_ = std::move(cameras);
            // Without a view the lists are still refreshed, so later picks by index use the new
            // devices.
            HVNDeviceSettingsViewModelViewDelegate* view = self->viewDelegate_;
            if (!view) {
                return;
            }
            view->updateMicrophones();
            view->updateSpeakers();
            view->updateCameras();
            view->setEchoCancellationOn(echoCancellation);
            view->setSpeakersVolume(static_cast<int>(outputVolume));
            view->setMicrophoneAutoControlOn(gainControl);
            // The slider is usable only when gain control is off and input is enabled. Gain
            // control off with input disabled gives true && false, so it stays disabled.
            view->setMicrophoneVolumeSliderEnabled(!gainControl && self->isInputEnabled_);
            view->setMicrophoneVolume(static_cast<int>(inputVolume));
            // Taken from the app settings, not from the reply; with no settings object the switch
            // shows off.
            view->setHardwareAccelerationOn(self->appSettings_ &&
                                            self->appSettings_->isVideoAccelerationEnabled());
            // The reply has no mirror value, so it is read from the controls at this moment.
            view->setCameraMirrorOn(self->env_.mediaControls->isCameraMirror());
        });
}

// Each notification cancels the pending refresh and starts the delay again. Three notifications,
// each less than kDeviceListDelay after the one before, lead to one refresh, kDeviceListDelay
// after the third.
void HVNDeviceSettingsViewModel::onEngineDeviceListChangedNotification() {
    if (deferredUpdate_ != 0) {
        env_.clock->cancel(deferredUpdate_);
    }
    deferredUpdate_ =
        env_.clock->singleShot(kDeviceListDelay, this, [this] { updateDeviceListDeferred(); });
}

void HVNDeviceSettingsViewModel::updateDeviceListDeferred() {
    // The shot has fired, so its id is cleared before anything else; otherwise the next
    // notification or the destructor would cancel a timer that no longer exists.
    deferredUpdate_ = 0;
    updateDevices();
}

void HVNDeviceSettingsViewModel::setInputEnabled(bool enabled) {
    ORVO_DCHECK_GUI_THREAD();
    // Stored even with no view attached; didLoadView() passes it on later.
    isInputEnabled_ = enabled;
    if (viewDelegate_) {
        viewDelegate_->setAudioVideoControlsEnabled(enabled);
    }
    // Must follow the call above. If that call enables the slider along with the other controls,
    // this one disables it again when gain control is on.
    updateAudioInputParameters();
}

// Sends the microphone state straight from the controls, without waiting for a device reply and
// without touching the lists.
void HVNDeviceSettingsViewModel::updateAudioInputParameters() {
    if (!viewDelegate_) {
        return;
    }
    const bool gainControl = env_.mediaControls->microphoneGainControl();
    viewDelegate_->setMicrophoneAutoControlOn(gainControl);
    viewDelegate_->setMicrophoneVolumeSliderEnabled(!gainControl && isInputEnabled_);
    viewDelegate_->setMicrophoneVolume(static_cast<int>(env_.mediaControls->audioInputVolume()));
}

QStringList HVNDeviceSettingsViewModel::cameraNames() const {
    return namesOf(cameraDevices_);
}

QStringList HVNDeviceSettingsViewModel::microphonesNames() const {
    return namesOf(microphoneDevices_);
}

QStringList HVNDeviceSettingsViewModel::speakersNames() const {
    return namesOf(speakerDevices_);
}

QString HVNDeviceSettingsViewModel::currentCameraName() const {
    return nameOf(currentCameraDevice_);
}

QString HVNDeviceSettingsViewModel::currentMicrophoneName() const {
    return nameOf(currentMicrophoneDevice_);
}

QString HVNDeviceSettingsViewModel::currentSpeakerName() const {
    return nameOf(currentSpeakerDevice_);
}

QString HVNDeviceSettingsViewModel::cameraAspectRatio() const {
    // Any value other than 0 counts as wide. Missing controls also read as 0 and so give "4x3".
    return env_.mediaControls->aspectRatio() != 0 ? QStringLiteral("16x9") : QStringLiteral("4x3");
}

// The index refers to the list from the latest reply. After a device change the old list stays in
// force until the refresh is answered.
void HVNDeviceSettingsViewModel::didSelectCameraWithIndex(qsizetype index) {
    ORVO_DCHECK_GUI_THREAD();
    // This tests whether a choice was made, not whether there is a device: an index past the end
    // passes and selects null.
    if (const auto device = pick(cameraDevices_, index)) {
        selectCamera(*device);
    }
}

void HVNDeviceSettingsViewModel::didSelectMicrophoneWithIndex(qsizetype index) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto device = pick(microphoneDevices_, index)) {
        selectMicrophone(*device);
    }
}

void HVNDeviceSettingsViewModel::didSelectSpeakerWithIndex(qsizetype index) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto device = pick(speakerDevices_, index)) {
        selectSpeaker(*device);
    }
}

// Sets the device in use and the stored choice together, null included. currentCameraDevice_ is
// left alone, so currentCameraName() gives the earlier name until the next device reply.
void HVNDeviceSettingsViewModel::selectCamera(const ZVDevicePtr& device) {
    ORVO_APP_LOG(kInfo, QStringLiteral("Name: %1").arg(device ? device->name() : QString()));
    env_.mediaControls->setCurrentVideoCaptureDevice(device);
    env_.mediaControls->setStoredVideoCaptureDevice(device);
}

void HVNDeviceSettingsViewModel::selectMicrophone(const ZVDevicePtr& device) {
    ORVO_APP_LOG(kInfo, QStringLiteral("Name: %1").arg(device ? device->name() : QString()));
    // The same device goes to both calls; leaving one out would let the microphone in use and the
    // stored choice drift apart.
    env_.mediaControls->setCurrentAudioInputDevice(device);
    env_.mediaControls->setStoredAudioInputDevice(device);
}

void HVNDeviceSettingsViewModel::selectSpeaker(const ZVDevicePtr& device) {
    ORVO_APP_LOG(kInfo, QStringLiteral("Name: %1").arg(device ? device->name() : QString()));
    env_.mediaControls->setCurrentAudioOutputDevice(device);
    env_.mediaControls->setStoredAudioOutputDevice(device);
}

// Decides by what the player reports, not by what the button shows, so a press while any ringtone
// is playing stops it.
void HVNDeviceSettingsViewModel::didPressTestSoundButton() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QString());
    DeviceSettingsMediaControls& controls = *env_.mediaControls;
    if (controls.isRingtonePlaying()) {
        controls.stopRingtone();
        // If the sound goes on in spite of the stop, the timer and the button stay as they are. If
        // a stop notification has already been handled during the call, the timer id is 0 and the
        // view is just told false once more.
        if (!controls.isRingtonePlaying()) {
            stopRingingTimer();
            if (viewDelegate_) {
                viewDelegate_->setTestSoundButtonStateIsPlaying(false);
            }
        }
        return;
    }
    controls.playRingtone();
    // Playing may not have begun, for instance without media controls; then no timer starts and
    // the button keeps its state.
    if (controls.isRingtonePlaying()) {
        startRingingTimer();
        if (viewDelegate_) {
            viewDelegate_->setTestSoundButtonStateIsPlaying(true);
        }
    }
}

void HVNDeviceSettingsViewModel::startRingingTimer() {
    // Cancels an earlier timer first, so that it cannot cut the new sound short.
    stopRingingTimer();
    ringingTimer_ =
        env_.clock->singleShot(kTestSoundLength, this, [this] { ringingTimerElapsedAction(); });
}

void HVNDeviceSettingsViewModel::stopRingingTimer() {
    // Does nothing when no timer is pending, so callers need not check. Clearing the id also marks
    // the test sound as over for onRingtoneStopped().
    if (ringingTimer_ != 0) {
        env_.clock->cancel(ringingTimer_);
        ringingTimer_ = 0;
    }
}

void HVNDeviceSettingsViewModel::onRingtoneStopped() {
    // An id of 0 means that no test sound is being timed, so the notification concerns another
    // ring. If the player is still playing, the test sound is not treated as over and keeps its
    // timer.
    if (ringingTimer_ == 0 || env_.mediaControls->isRingtonePlaying()) {
        return;
    }
    stopRingingTimer();
    if (viewDelegate_) {
        viewDelegate_->setTestSoundButtonStateIsPlaying(false);
    }
}

void HVNDeviceSettingsViewModel::ringingTimerElapsedAction() {
    // Cleared before the stop, so that a stop notification delivered during that call finds 0 and
    // returns, and the view is told just once, below.
    ringingTimer_ = 0;
    env_.mediaControls->stopRingtone();
    if (viewDelegate_) {
        viewDelegate_->setTestSoundButtonStateIsPlaying(false);
    }
}

void HVNDeviceSettingsViewModel::didSelectMicrophoneAutoControlOn(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    logSwitch(on);
    env_.mediaControls->setMicrophoneGainControl(on);
    if (viewDelegate_) {
        // Uses the requested value and does not read it back from the controls. The volume itself
        // is not resent here; it reaches the view through the volume notification or the next
        // refresh.
        viewDelegate_->setMicrophoneVolumeSliderEnabled(!on && isInputEnabled_);
    }
}

void HVNDeviceSettingsViewModel::didSelectEchoCancellationOn(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    logSwitch(on);
    env_.mediaControls->setAcousticEchoCancellation(on);
}

void HVNDeviceSettingsViewModel::didSelectHardwareAccelerationOn(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    logSwitch(on);
    // The settings are what the next refresh shows, so the choice has to be written there as well
    // as to the engine. Without a settings object the engine still changes, but a refresh sets the
    // switch to off.
    if (appSettings_) {
        appSettings_->setVideoAccelerationEnabled(on);
    }
    env_.mediaControls->setVideoAccelerationEnabled(on);
}

void HVNDeviceSettingsViewModel::didSelectCameraMirrorOn(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    logSwitch(on);
    // The view is not told here; the next device reply reads the mirror state back and sets the
    // switch from it.
    env_.mediaControls->setCameraMirror(on);
}

void HVNDeviceSettingsViewModel::didChangeMicrophoneVolume(std::int32_t volume) {
    ORVO_DCHECK_GUI_THREAD();
    // Passed on as given, with no clamping here, so the range is up to the slider and the
    // controls.
    env_.mediaControls->setAudioInputVolume(volume);
}

void HVNDeviceSettingsViewModel::didChangeSpeakersVolume(std::int32_t volume) {
    ORVO_DCHECK_GUI_THREAD();
    // If this makes the engine post its output volume notification, the observer sends the value
    // back to the view. The view must not report that as a new move of the slider, or the two
    // would keep calling each other.
    env_.mediaControls->setAudioOutputVolume(volume);
}

}  // namespace orvo
