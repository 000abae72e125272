/*
 * Puts a GUI-thread front on the engine's media facade, turning its devices, error pointers and
 * thrown exceptions into the application's own types. Calls go through small guards that check for
 * a missing facade and answer a std::exception with a fallback value or an error. Device roles
 * travel as engine type numbers: the helpers read the preferred or active device of a role, wrap
 * it, and fall back on the remembered device kept in a mutex-protected store. That store is shared
 * with the threads of the asynchronous device report, which send their result back through a relay
 * that stops delivering once the controls are destroyed. The background effects need the
 * frameworks path to be set before support is asked for.
 */
#include "App/Bridge/ZVMediaControls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>

#include <ZVME/ZVMEMediaControls.h>
#include <ZVME/ZVMEWindowHandles.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"
#include "Core/Base/ZVException.h"

namespace orvo {

namespace {

constexpr const char* kClass = "ZVMediaControls";
// The engine's device type numbers. They are compared with what ZVDevice::engineType returns and
// with ZVMEDevice::type(), so they must stay equal to the engine's values. The first three are the
// roles that have a preferred device, an active device and a stored slot here.
constexpr std::int32_t kVideo = 1;
constexpr std::int32_t kAudioInput = 2;
constexpr std::int32_t kAudioOutput = 3;
constexpr std::int32_t kHumanInterface = 4;

using Facade = ZVMEMediaControls;
using FacadeDevice = std::shared_ptr<ZVMEDevice>;

// Wraps the exception's text in a ZVException, so a foreign exception is dumped in the same form
// as the application's own.
void dumpThrown(const std::exception& thrown) {
    dump(ZVException(QStringLiteral("std::exception"), QString::fromUtf8(thrown.what())), kClass);
}

// The facade reports failures as values; anything thrown is logged and
// answered with the fallback. `note` also writes the information line.
template <typename T, typename F>
T guarded(T fallback, F&& work, bool note = false) {
    // T comes from the fallback unless it is named, so guarded(false, …) answers a bool. Only
    // std::exception and its descendants are caught; a thrown value of another type passes through
    // to the caller.
    try {
        return work();
    } catch (const std::exception& thrown) {
        dumpThrown(thrown);
        if (note) {
            ORVO_APP_LOG(6,
                         QStringLiteral("*** exception: %1").arg(QString::fromUtf8(thrown.what())));
        }
        return fallback;
    }
}

template <typename F>
void guardedVoid(F&& work) {
    // The zeros only give guarded a value to return; a caller cannot tell from this whether the
    // work threw.
    guarded(0, [&] {
        work();
        return 0;
    });
}

// The plain error has code 0 and an empty userInfo; a description is entered only when one is
// given. Callers that must not expose the engine's details return this and leave the details in
// the log.
AppError cocoaError(const QString& description = {}) {
    AppError error{QString::fromLatin1(kCocoaErrorDomain), 0, {}};
    if (!description.isEmpty()) {
        error.userInfo.insert(QString::fromLatin1(kLocalizedDescriptionKey), description);
    }
    return error;
}

// A null facade error means success and becomes nullopt, so callers test the result with
// has_value() or as a condition.
Error toError(const ZVMEErrorPtr& error) {
    return error ? Error(appErrorFromFacade(*error)) : std::nullopt;
}

// A command whose failure only matters to the log.
void logged(const ZVMEErrorPtr& error) {
    if (error) {
        dump(appErrorFromFacade(*error), kClass);
    }
}

// An NSError-returning operation: the facade's error as it comes; a thrown
// exception as the plain Cocoa error.
template <typename F>
Error answered(F&& work) {
    try {
        return toError(work());
    } catch (const std::exception& thrown) {
        dumpThrown(thrown);
        return cocoaError();
    }
}

// Types outside the three roles, such as kHumanInterface or an unknown type string, yield null
// rather than an error.
FacadeDevice preferredOf(const Facade& facade, std::int32_t type) {
    switch (type) {
        case kVideo:
            return facade.preferredVideoInput();
        case kAudioInput:
            return facade.preferredAudioInput();
        case kAudioOutput:
            return facade.preferredAudioOutput();
        default:
            return nullptr;
    }
}

// The device the engine has in use for the role, which may exist when no preferred one is set;
// settled and saveDeviceData fall back on it.
FacadeDevice activeOf(const Facade& facade, std::int32_t type) {
    switch (type) {
        case kVideo:
            return facade.activeVideoInput();
        case kAudioInput:
            return facade.activeAudioInput();
        case kAudioOutput:
            return facade.activeAudioOutput();
        default:
            return nullptr;
    }
}

// The role setters (video, audio input, audio output).
void setPreferredOf(Facade& facade, std::int32_t type, const ZVDevicePtr& device) {
    // A null device and a device without an engine object are treated alike. For the two audio
    // roles nothing happens then, so the engine keeps its present choice.
    const FacadeDevice proxy = device ? device->proxyObject() : nullptr;
    if (proxy) {
        logged(facade.setPreferredDevice(type, proxy));
        // Ringing follows the speaker: choosing an audio output also replaces the preferred
        // ringing device.
        if (type == kAudioOutput) {
            logged(facade.setPreferredRingingDevice(proxy));
        }
    } else if (type == kVideo) {
        // Clearing the camera means simulating one. The audio roles are simulated along with it
        // only where no device is preferred: with a preferred microphone but no preferred speaker
        // the call is simulateDevices(true, false, true).
        logged(facade.simulateDevices(true, facade.preferredAudioInput() == nullptr,
                                      facade.preferredAudioOutput() == nullptr));
    }
}

// A null list gives an empty result and null entries are skipped, so callers may dereference each
// element. New ZVDevice objects are made on each call, which is why devices from two lists have to
// be compared by unique id and not by pointer.
ZVDeviceList wrapped(const Facade::DeviceList& list,
                     const std::function<bool(const ZVMEDevice&)>& keep = {}) {
    ZVDeviceList devices;
    if (list) {
        for (const FacadeDevice& device : *list) {
            if (device && (!keep || keep(*device))) {
                devices.push_back(std::make_shared<ZVDevice>(device));
            }
        }
    }
    return devices;
}

ZVDeviceList devicesOf(const Facade& facade, std::int32_t type) {
    switch (type) {
        case kVideo:
            return wrapped(facade.availableVideoInputDevices());
        case kAudioInput:
            return wrapped(facade.availableAudioInputDevices());
        case kAudioOutput:
            return wrapped(facade.availableAudioOutputDevices());
        default:
            return {};
    }
}

// Relies on the list holding no null pointers, which wrapped ensures.
bool idsContain(const ZVDeviceList& devices, const QString& id) {
    return std::any_of(devices.begin(), devices.end(),
                       [&](const ZVDevicePtr& device) { return device->uniqueId() == id; });
}

// Settles one role: the current device, else the one in use; when that is
// none or no longer of the role, the remembered one, made current again.
ZVDevicePtr settled(Facade& facade, std::int32_t type, const ZVDevicePtr& stored) {
    // The engine's preferred device wins over the active one. An active device that is picked here
    // is only returned, not made preferred.
    FacadeDevice proxy = preferredOf(facade, type);
    if (!proxy) {
        proxy = activeOf(facade, type);
    }
    ZVDevicePtr device = makeZVDevice(proxy);
    // A device whose type string maps to another number no longer fits the role. For kVideo, a
    // device that now maps to anything but 1 is replaced by the stored one, and the result is null
    // when nothing was stored.
    if (!device || ZVDevice::engineType(device->type()) != type) {
        device = stored;
        if (device) {
            setPreferredOf(facade, type, device);
        }
    }
    return device;
}

}  // namespace

// --- ZVRingtonePlayer ---

QString soundResourcePath(const QString& name) {
    // Without this check an empty name would go on to look for files called just ".wav" or ".mp3".
    if (name.isEmpty()) {
        return {};
    }
    QStringList folders;
    // applicationDirPath needs an application object; without one only the data folders are
    // searched.
    if (QCoreApplication::instance()) {
        folders << QCoreApplication::applicationDirPath() + QStringLiteral("/sounds");
    }
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        folders << data + QStringLiteral("/Zelvane/Orvo/sounds");
    }
    // The empty extension comes first, so a name that already carries its extension is found as it
    // stands. "ring" is tried as ring, ring.wav, ring.mp3, ring.aiff and ring.caf in one folder
    // before the next folder is looked at, so the folder order outweighs the extension order.
    static const char* const kExtensions[] = {"", ".wav", ".mp3", ".aiff", ".caf"};
    for (const QString& folder : folders) {
        for (const char* extension : kExtensions) {
            const QFileInfo file(QDir(folder).filePath(name + QString::fromLatin1(extension)));
            if (file.isFile()) {
                return file.absoluteFilePath();
            }
        }
    }
    return {};
}

ZVRingtonePlayer::ZVRingtonePlayer(ZVMediaControls* mediaControls)
    : mediaControls_(mediaControls) {}

void ZVRingtonePlayer::play() {
    ORVO_DCHECK_GUI_THREAD();
    if (!isPlaying_ && mediaControls_) {
        // The flag is set only when the start returned no error, so a failed start can be tried
        // again and a later stop() stays silent. While it is set, further calls do not start the
        // ringing a second time.
        isPlaying_ = !mediaControls_->startRinging().has_value();
    }
}

void ZVRingtonePlayer::stop() {
    ORVO_DCHECK_GUI_THREAD();
    // A player that is not ringing posts nothing, so observers get one notification for each
    // ringing that was started.
    if (!isPlaying_) {
        return;
    }
    if (mediaControls_) {
        mediaControls_->stopRinging();
    }
    // Cleared before the notification, so an observer that starts the player again from its
    // callback finds it stopped. An error from stopRinging does not keep the flag set.
    isPlaying_ = false;
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ZVRingtonePlayerDidStoppedNotification));
}

void ZVRingtonePlayer::playFromResource(const QString& name) {
    // A name without a matching file becomes an empty path, which is still handed on to the
    // facade.
    playFromFile(soundResourcePath(name));
}

void ZVRingtonePlayer::playFromFile(const QString& path) {
    ORVO_DCHECK_GUI_THREAD();
    if (mediaControls_) {
        mediaControls_->playAudioFile(path);
    }
}

// --- ZVMediaControls ---

ZVDevicePtr* ZVMediaControls::Stored::slot(std::int32_t engineType) {
    // The pointer leads into the shared store, so the caller must hold its mutex for as long as it
    // uses the pointer. The ringing device has no slot here, and types outside the three roles
    // give null, which callers taking a type string must check.
    switch (engineType) {
        case kVideo:
            return &videoCapture;
        case kAudioInput:
            return &audioInput;
        case kAudioOutput:
            return &audioOutput;
        default:
            return nullptr;
    }
}

// Carries work from the report threads to the GUI thread. The controls and each running thread
// share ownership of it, so a thread can still call post after the controls have given up the
// executor.
struct ZVMediaControls::Relay {
    std::mutex mutex;
    // Made and dropped on the GUI thread: work posted runs only while the
    // controls live.
    std::unique_ptr<GuiExecutor> executor = std::make_unique<GuiExecutor>();

    void post(std::function<void()> work) {
        // Held across the Post call, so the destructor cannot take the executor away between the
        // check and its use. Work that arrives after that is dropped silently.
        const std::lock_guard lock(mutex);
        if (executor) {
            executor->Post(std::move(work));
        }
    }
};

ZVMediaControls::ZVMediaControls(std::shared_ptr<ZVMEMediaControls> mediaControls, QObject* parent)
    : QObject(parent),
      mediaControls_(std::move(mediaControls)),
      relay_(std::make_shared<Relay>()),
      ringtonePlayer_(std::make_unique<ZVRingtonePlayer>(this)) {}

ZVMediaControls::~ZVMediaControls() {
    // Done first, while the facade is still held, so no view of this object stays registered with
    // the engine.
    removeAllPreviews();
    std::unique_ptr<GuiExecutor> executor;
    {
        // Moving the executor out under the lock closes the relay: a report that finishes from
        // here on finds none and drops its handler call. The executor itself is destroyed at the
        // end of this body, after the joins and outside the lock.
        const std::lock_guard lock(relay_->mutex);
        executor = std::move(relay_->executor);
    }
    // A report still running is waited for; its handler is dropped. Its
    // facade calls never wait for this thread.
    for (Worker& worker : workers_) {
        // Needed for finished threads too, because destroying a std::thread that is still joinable
        // terminates the process.
        worker.thread.join();
    }
}

// The body of a getter: it contains the return, so nothing may follow it. The fallback answers
// both a missing facade and a thrown exception, so a caller cannot tell these from a real value
// equal to it.
#define ORVO_GET(type, fallback, expression)                              \
    ORVO_DCHECK_GUI_THREAD();                                             \
    return guarded<type>(fallback, [&]() -> type {                        \
        return mediaControls_ ? static_cast<type>(expression) : fallback; \
    })
// The expression must yield the facade's error pointer, which goes to the log and not to the
// caller. It does not return, so a setter can go on after it, even when the call failed.
#define ORVO_SET(expression)    \
    ORVO_DCHECK_GUI_THREAD();   \
    guardedVoid([&] {           \
        if (mediaControls_) {   \
            logged(expression); \
        }                       \
    })

std::int32_t ZVMediaControls::aspectRatio() const {
    // Maps the engine's crop switch to a number: 1 when video is cropped to 16:9, 0 when it is not
    // or cannot be read.
    ORVO_GET(std::int32_t, 0, mediaControls_->cropVideoTo16X9() ? 1 : 0);
}

void ZVMediaControls::setAspectRatio(std::int32_t ratio) {
    // Only 1 switches cropping on; another ratio, say 2, switches it off just as 0 does.
    ORVO_SET(mediaControls_->setCropVideoTo16X9(ratio == 1));
    // Posted regardless of the outcome, so observers should read the value again instead of
    // assuming the requested one took effect.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ZVMediaControlsChangedNotification), this);
}

bool ZVMediaControls::audioInputMute() const {
    ORVO_GET(bool, false, mediaControls_->audioInputMute());
}
void ZVMediaControls::setAudioInputMute(bool mute) {
    ORVO_SET(mediaControls_->setAudioInputMute(mute));
}
bool ZVMediaControls::audioOutputMute() const {
    ORVO_GET(bool, false, mediaControls_->audioOutputMute());
}
void ZVMediaControls::setAudioOutputMute(bool mute) {
    ORVO_SET(mediaControls_->setAudioOutputMute(mute));
}
bool ZVMediaControls::videoMute() const {
    ORVO_GET(bool, false, mediaControls_->videoMute());
}
void ZVMediaControls::setVideoMute(bool mute) {
    ORVO_SET(mediaControls_->setVideoMute(mute));
}
std::int64_t ZVMediaControls::audioInputVolume() const {
    ORVO_GET(std::int64_t, 0, mediaControls_->audioInputVolume());
}
void ZVMediaControls::setAudioInputVolume(std::int64_t volume) {
    ORVO_SET(mediaControls_->setAudioInputVolume(volume));
}
std::int64_t ZVMediaControls::audioOutputVolume() const {
    ORVO_GET(std::int64_t, 0, mediaControls_->audioOutputVolume());
}
void ZVMediaControls::setAudioOutputVolume(std::int64_t volume) {
    ORVO_SET(mediaControls_->setAudioOutputVolume(volume));
}
std::int64_t ZVMediaControls::audioInputLevel() const {
    ORVO_GET(std::int64_t, 0, mediaControls_->audioInputLevel());
}
bool ZVMediaControls::enableAudioInputLevel() const {
    ORVO_GET(bool, false, mediaControls_->enableAudioInputLevel());
}
void ZVMediaControls::setEnableAudioInputLevel(bool enable) {
    // Written out because ORVO_SET would pass the call's result to logged; here only a thrown
    // exception reaches the log. The setters for echo cancellation and gain control follow the
    // same pattern.
    ORVO_DCHECK_GUI_THREAD();
    guardedVoid([&] {
        if (mediaControls_) {
            mediaControls_->setEnableAudioInputLevel(enable);
        }
    });
}
bool ZVMediaControls::acousticEchoCancellation() const {
    ORVO_GET(bool, false, mediaControls_->acousticEchoCancellation());
}
void ZVMediaControls::setAcousticEchoCancellation(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    guardedVoid([&] {
        if (mediaControls_) {
            mediaControls_->setAcousticEchoCancellation(on);
        }
    });
}
bool ZVMediaControls::microphoneGainControl() const {
    ORVO_GET(bool, false, mediaControls_->microphoneGainControl());
}
void ZVMediaControls::setMicrophoneGainControl(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    guardedVoid([&] {
        if (mediaControls_) {
            mediaControls_->setMicrophoneGainControl(on);
        }
    });
}
bool ZVMediaControls::startCallsWithVideoMuteOn() const {
    ORVO_GET(bool, false, mediaControls_->startCallsWithVideoMuteOn());
}
void ZVMediaControls::setStartCallsWithVideoMuteOn(bool on) {
    ORVO_SET(mediaControls_->setStartCallsWithVideoMuteOn(on));
}
bool ZVMediaControls::optimizeDataSharing() const {
    ORVO_GET(bool, false, mediaControls_->optimizeDataSharing());
}
void ZVMediaControls::setOptimizeDataSharing(bool on) {
    ORVO_SET(mediaControls_->setOptimizeDataSharing(on));
}
bool ZVMediaControls::isVideoAccelerationEnabled() const {
    ORVO_GET(bool, false, mediaControls_->videoAccelerationEnabled());
}
void ZVMediaControls::setVideoAccelerationEnabled(bool on) {
    ORVO_SET(mediaControls_->setVideoAccelerationEnabled(on));
}
// The facade's answer is discarded, so a failure shows in the log only when it is thrown.
void ZVMediaControls::synchronizeVideoAccelerationState() {
    ORVO_DCHECK_GUI_THREAD();
    guardedVoid([&] {
        if (mediaControls_) {
            (void)mediaControls_->synchronizeVideoAccelerationState();
        }
    });
}
bool ZVMediaControls::isCameraMirror() const {
    ORVO_GET(bool, false, mediaControls_->cameraMirror());
}
void ZVMediaControls::setCameraMirror(bool on) {
    ORVO_SET(mediaControls_->setCameraMirror(on));
}

bool ZVMediaControls::isMonochromaticFrozenFramesOn() const {
    ORVO_DCHECK_GUI_THREAD();
    return guarded(
        false,
        [&] {
            bool on = false;
            if (!mediaControls_) {
                return false;
            }
            // An error outranks whatever the call left in the out value: the answer is then false.
            if (const ZVMEErrorPtr error = mediaControls_->isMonochromaticFrozenFramesOn(&on)) {
                logged(error);
                return false;
            }
            return on;
        },
        true);
}

void ZVMediaControls::setMonochromaticFrozenFramesOn(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    guarded(
        0,
        [&] {
            ZVMEErrorPtr error;
            // Failure is told by the false return, with the error as detail; logged accepts a null
            // one. The trailing true of guarded adds the information line for a thrown exception.
            if (mediaControls_ && !mediaControls_->setMonochromaticFrozenFramesOn(on, &error)) {
                logged(error);
            }
            return 0;
        },
        true);
}

// --- devices ---

ZVDevicePtr ZVMediaControls::currentAudioInputDevice() const {
    // "Current" in these getters means the device preferred in the engine; the one really in use
    // comes from activeDeviceWithType and activeHIDevice.
    ORVO_GET(ZVDevicePtr, nullptr, makeZVDevice(mediaControls_->preferredAudioInput()));
}
ZVDevicePtr ZVMediaControls::currentAudioOutputDevice() const {
    ORVO_GET(ZVDevicePtr, nullptr, makeZVDevice(mediaControls_->preferredAudioOutput()));
}
ZVDevicePtr ZVMediaControls::currentVideoCaptureDevice() const {
    ORVO_GET(ZVDevicePtr, nullptr, makeZVDevice(mediaControls_->preferredVideoInput()));
}
ZVDevicePtr ZVMediaControls::currentRingingDevice() const {
    ORVO_GET(ZVDevicePtr, nullptr, makeZVDevice(mediaControls_->preferredRingingDevice()));
}
ZVDevicePtr ZVMediaControls::currentHIDevice() const {
    ORVO_GET(ZVDevicePtr, nullptr, makeZVDevice(mediaControls_->preferredHID()));
}

void ZVMediaControls::setCurrentAudioInputDevice(const ZVDevicePtr& device) {
    // Going through setPreferredDevice brings in the rules of setPreferredOf: null leaves an audio
    // role unchanged, null for video turns on simulation, and an audio output also takes over
    // ringing.
    setPreferredDevice(device, QString::fromLatin1(ZVDeviceTypeAudioCapture));
}
void ZVMediaControls::setCurrentAudioOutputDevice(const ZVDevicePtr& device) {
    setPreferredDevice(device, QString::fromLatin1(ZVDeviceTypeAudioRender));
}
void ZVMediaControls::setCurrentVideoCaptureDevice(const ZVDevicePtr& device) {
    setPreferredDevice(device, QString::fromLatin1(ZVDeviceTypeVideoCapture));
}

void ZVMediaControls::setCurrentHIDevice(const ZVDevicePtr& device) {
    // This one bypasses the role rules: a null device is passed on to the facade as null.
    ORVO_SET(mediaControls_->setPreferredHID(device ? device->proxyObject() : nullptr));
}

ZVDevicePtr ZVMediaControls::activeDeviceWithType(const QString& type) const {
    ORVO_DCHECK_GUI_THREAD();
    return guarded<ZVDevicePtr>(
        nullptr,
        [&] {
            return mediaControls_
                       ? makeZVDevice(activeOf(*mediaControls_, ZVDevice::engineType(type)))
                       : nullptr;
        },
        true);
}

ZVDevicePtr ZVMediaControls::activeHIDevice() const {
    ORVO_DCHECK_GUI_THREAD();
    return guarded<ZVDevicePtr>(
        nullptr,
        [&] { return mediaControls_ ? makeZVDevice(mediaControls_->activeHID()) : nullptr; }, true);
}

ZVDeviceList ZVMediaControls::devicesWithType(const QString& type) const {
    ORVO_DCHECK_GUI_THREAD();
    return guarded<ZVDeviceList>(
        {},
        [&] {
            return mediaControls_ ? devicesOf(*mediaControls_, ZVDevice::engineType(type))
                                  : ZVDeviceList();
        },
        true);
}

ZVDeviceList ZVMediaControls::allAvailableDevices() const {
    ORVO_DCHECK_GUI_THREAD();
    return guarded<ZVDeviceList>(
        {},
        [&] {
            return mediaControls_ ? wrapped(mediaControls_->availableDevices()) : ZVDeviceList();
        },
        true);
}

ZVDeviceList ZVMediaControls::HIDevices() const {
    ORVO_DCHECK_GUI_THREAD();
    return guarded<ZVDeviceList>(
        {},
        [&] {
            // Picked out of the full list by type number, since devicesOf covers only the three
            // roles and gives an empty list for this type.
            return mediaControls_ ? wrapped(mediaControls_->availableDevices(),
                                            [](const ZVMEDevice& device) {
                                                return device.type() == kHumanInterface;
                                            })
                                  : ZVDeviceList();
        },
        true);
}

void ZVMediaControls::enumerateAllAvailableDevicesWithHandler(
    const std::function<void(ZVDeviceList)>& handler) const {
    // Runs the handler before returning, on the calling thread; allDevicesByTypeAsyncWithHandler
    // is the variant that does not block.
    if (handler) {
        handler(allAvailableDevices());
    }
}

// Generates a getter and setter that lock the store, because the threads of the device report read
// and write the same members. Nothing here reaches the engine: storing a device only remembers it.
#define ORVO_STORED(getter, setter, member)            \
    ZVDevicePtr ZVMediaControls::getter() const {      \
        const std::lock_guard lock(stored_->mutex);    \
        return stored_->member;                        \
    }                                                  \
    void ZVMediaControls::setter(ZVDevicePtr device) { \
        const std::lock_guard lock(stored_->mutex);    \
        stored_->member = std::move(device);           \
    }
ORVO_STORED(storedAudioInputDevice, setStoredAudioInputDevice, audioInput)
ORVO_STORED(storedAudioOutputDevice, setStoredAudioOutputDevice, audioOutput)
ORVO_STORED(storedAudioRingingDevice, setStoredAudioRingingDevice, audioRinging)
ORVO_STORED(storedVideoCaptureDevice, setStoredVideoCaptureDevice, videoCapture)
#undef ORVO_STORED

ZVDevicePtr ZVMediaControls::storedDeviceOfType(const QString& type) const {
    const std::lock_guard lock(stored_->mutex);
    ZVDevicePtr* slot = stored_->slot(ZVDevice::engineType(type));
    // The pointer is copied while the lock is held, so the caller keeps a valid device even if the
    // slot is overwritten afterwards.
    return slot ? *slot : nullptr;
}

void ZVMediaControls::setStoredDevice(ZVDevicePtr device, const QString& type) {
    const std::lock_guard lock(stored_->mutex);
    // A type without a slot is ignored and the device is released. The ringing device can be
    // stored only through its own setter.
    if (ZVDevicePtr* slot = stored_->slot(ZVDevice::engineType(type))) {
        *slot = std::move(device);
    }
}

ZVDevicePtr ZVMediaControls::preferredDeviceOfType(const QString& type) const {
    ORVO_GET(ZVDevicePtr, nullptr,
             makeZVDevice(preferredOf(*mediaControls_, ZVDevice::engineType(type))));
}

void ZVMediaControls::setPreferredDevice(const ZVDevicePtr& device, const QString& type) {
    ORVO_DCHECK_GUI_THREAD();
    guardedVoid([&] {
        if (mediaControls_) {
            setPreferredOf(*mediaControls_, ZVDevice::engineType(type), device);
        }
    });
}

// The roles that are saved and restored, in this order; ringing and human interface devices are
// not among them.
static const std::int32_t kRoles[] = {kAudioInput, kAudioOutput, kVideo};

void ZVMediaControls::saveDeviceData() {
    ORVO_DCHECK_GUI_THREAD();
    for (const std::int32_t role : kRoles) {
        const QString type = ZVDevice::deviceTypeStringValue(role);
        ZVDevicePtr device = preferredDeviceOfType(type);
        // With neither a preferred nor an active device, null is stored, which wipes what was
        // remembered for that role. restoreDeviceData then leaves the role alone.
        setStoredDevice(device ? device : activeDeviceWithType(type), type);
    }
}

void ZVMediaControls::restoreDeviceData() {
    ORVO_DCHECK_GUI_THREAD();
    // The guard surrounds the whole loop: an exception in one role skips the roles after it, while
    // those already restored stay restored.
    try {
        for (const std::int32_t role : kRoles) {
            const QString type = ZVDevice::deviceTypeStringValue(role);
            const ZVDevicePtr device = storedDeviceOfType(type);
            // A device object keeps its type after an unplug: the engine
            // still has it when it lists it.
            if (device && device->type() != QLatin1String(ZVDeviceTypeUnknown) && mediaControls_ &&
                idsContain(devicesOf(*mediaControls_, role), device->uniqueId())) {
                // Reached only for a remembered device that the engine still lists, so an
                // unplugged one never replaces the engine's present choice.
                setPreferredOf(*mediaControls_, role, device);
            }
        }
    } catch (const std::exception& thrown) {
        ORVO_APP_LOG(6, QStringLiteral("ERROR:%1").arg(QString::fromUtf8(thrown.what())));
        dumpThrown(thrown);
    }
}

void ZVMediaControls::validateVideoDevicesWithHandler(const VideoHandler& handler) {
    ORVO_DCHECK_GUI_THREAD();
    if (!handler || !mediaControls_) {
        return;
    }
    // May change the engine's preferred device as a side effect, which is why the list is read
    // afterwards. The result goes to the handler but is not stored; only the asynchronous report
    // writes settled devices back.
    const ZVDevicePtr device = settled(*mediaControls_, kVideo, storedVideoCaptureDevice());
    handler(device, devicesWithType(QString::fromLatin1(ZVDeviceTypeVideoCapture)));
}

void ZVMediaControls::validateAudioInputDevicesWithHandler(const AudioHandler& handler) {
    ORVO_DCHECK_GUI_THREAD();
    if (!handler || !mediaControls_) {
        return;
    }
    const ZVDevicePtr device = settled(*mediaControls_, kAudioInput, storedAudioInputDevice());
    // The last two arguments depend on the direction: gain control and input volume here, echo
    // cancellation and output volume in the audio output variant.
    handler(device, devicesWithType(QString::fromLatin1(ZVDeviceTypeAudioCapture)),
            microphoneGainControl(), audioInputVolume());
}

void ZVMediaControls::validateAudioOutputDevicesWithHandler(const AudioHandler& handler) {
    ORVO_DCHECK_GUI_THREAD();
    if (!handler || !mediaControls_) {
        return;
    }
    const ZVDevicePtr device = settled(*mediaControls_, kAudioOutput, storedAudioOutputDevice());
    handler(device, devicesWithType(QString::fromLatin1(ZVDeviceTypeAudioRender)),
            acousticEchoCancellation(), audioOutputVolume());
}

void ZVMediaControls::allDevicesByTypeAsyncWithHandler(AllDevicesHandler handler) {
    ORVO_DCHECK_GUI_THREAD();
    if (!handler || !mediaControls_) {
        return;
    }
    // Finished reports leave their threads.
    std::erase_if(workers_, [](Worker& worker) {
        // The flag is the last thing a report thread sets, so the join below hardly waits, and a
        // report still running is left in the list.
        if (!*worker.done) {
            return false;
        }
        worker.thread.join();
        return true;
    });
    // The thread holds the facade, the remembered devices and the relay,
    // never this object, which may go while it runs.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Everything the thread uses is captured by value or shared pointer, so it stays alive for the
    // whole run. Stored is touched only under its mutex.
    std::thread thread([handler = std::move(handler), facade = mediaControls_, stored = stored_,
                        relay = relay_, done] {
        // A failure ends the report with nothing found, never the process.
        try {
            // These four values are read before the roles are settled, so they describe the engine
            // as it was before the loop below may switch devices.
            const std::int64_t inputVolume = facade->audioInputVolume();
            const bool gainControl = facade->microphoneGainControl();
            const bool echoCancellation = facade->acousticEchoCancellation();
            const std::int64_t outputVolume = facade->audioOutputVolume();
            for (const std::int32_t role : {kVideo, kAudioInput, kAudioOutput}) {
                ZVDevicePtr remembered;
                {
                    // The lock covers only the copy. settled calls the engine without it, so a
                    // getter on the GUI thread does not have to wait for those calls.
                    const std::lock_guard lock(stored->mutex);
                    remembered = *stored->slot(role);
                }
                ZVDevicePtr device = settled(*facade, role, remembered);
                // The settled device becomes the remembered one, null included when nothing was
                // found.
                const std::lock_guard lock(stored->mutex);
                *stored->slot(role) = std::move(device);
            }
            ZVDeviceList inputs, videos, outputs;
            // Listed after settling and sorted into roles by type; devices of other types are left
            // out of the report.
            for (const ZVDevicePtr& device : wrapped(facade->availableDevices())) {
                switch (ZVDevice::engineType(device->type())) {
                    case kAudioInput:
                        inputs.push_back(device);
                        break;
                    case kVideo:
                        videos.push_back(device);
                        break;
                    case kAudioOutput:
                        outputs.push_back(device);
                        break;
                    default:
                        break;
                }
            }
            // Built-in devices first, each group in the engine's order.
            const auto internalFirst = [](const ZVDevicePtr& device) {
                return device->isInternal();
            };
            // A list of external A, built-in B, external C becomes B, A, C. The cameras are not
            // regrouped and keep the engine's order.
            std::stable_partition(inputs.begin(), inputs.end(), internalFirst);
            std::stable_partition(outputs.begin(), outputs.end(), internalFirst);
            ZVDevicePtr storedInput, storedOutput, storedVideo;
            {
                // Read again under one lock, so the three devices come from the same moment and
                // include a change the GUI made since the loop.
                const std::lock_guard lock(stored->mutex);
                storedInput = stored->audioInput;
                storedOutput = stored->audioOutput;
                storedVideo = stored->videoCapture;
            }
            // The handler runs on the GUI thread with copies of all results, and not at all once
            // the controls are being destroyed.
            relay->post([=] {
                handler(storedOutput, outputs, storedInput, inputs, storedVideo, videos,
                        echoCancellation, outputVolume, gainControl, inputVolume);
            });
        } catch (...) {
            // An exception that left the thread function would terminate the process, so all types
            // are caught here, unlike in guarded.
            ORVO_APP_LOG(2, QStringLiteral("The device report failed: ") +
                                asZVException(std::current_exception()).reason());
            // The caller still gets its answer, in the same argument order: no devices, empty
            // lists, switches false and volumes 0.
            relay->post(
                [handler] { handler(nullptr, {}, nullptr, {}, nullptr, {}, false, 0, false, 0); });
        }
        *done = true;
    });
    // Kept so that the thread can be joined, by a later report request or by the destructor. The
    // shared flag tells the later request whether it has finished.
    workers_.push_back(Worker{std::move(thread), std::move(done)});
}

Error ZVMediaControls::simulateDevices(bool videoInput, bool audioInput, bool audioOutput) {
    ORVO_DCHECK_GUI_THREAD();
    // Null stands for no error, so without a facade this returns nullopt, as do the ringing and
    // playback calls.
    return answered([&]() -> ZVMEErrorPtr {
        return mediaControls_ ? mediaControls_->simulateDevices(videoInput, audioInput, audioOutput)
                              : nullptr;
    });
}

void ZVMediaControls::addPreview(const View& view) {
    ORVO_DCHECK_GUI_THREAD();
    guardedVoid([&] {
        const auto handles = mediaControls_ ? mediaControls_->previewWindowHandles() : nullptr;
        // At most one view is attached through here: while one is registered, a further view is
        // ignored. To change the view, remove the old one first.
        if (handles && handles->count() == 0) {
            logged(handles->add(view));
        }
    });
}

void ZVMediaControls::removePreview(const View& view) {
    ORVO_DCHECK_GUI_THREAD();
    guardedVoid([&] {
        const auto handles = mediaControls_ ? mediaControls_->previewWindowHandles() : nullptr;
        if (handles && handles->count() > 0) {
            logged(handles->remove(view));
        }
    });
}

void ZVMediaControls::removeAllPreviews() {
    ORVO_DCHECK_GUI_THREAD();
    guardedVoid([&] {
        const auto handles = mediaControls_ ? mediaControls_->previewWindowHandles() : nullptr;
        // With nothing registered the engine is not called, so repeated calls are harmless; the
        // destructor relies on this too.
        if (handles && handles->count() > 0) {
            logged(handles->removeAll());
        }
    });
}

// --- sounds, permissions, background effects ---

Error ZVMediaControls::startRinging() {
    ORVO_DCHECK_GUI_THREAD();
    return answered([&]() -> ZVMEErrorPtr {
        return mediaControls_ ? mediaControls_->startRinging() : nullptr;
    });
}

Error ZVMediaControls::stopRinging() {
    ORVO_DCHECK_GUI_THREAD();
    return answered(
        [&]() -> ZVMEErrorPtr { return mediaControls_ ? mediaControls_->stopRinging() : nullptr; });
}

Error ZVMediaControls::playAudioFile(const QString& path) {
    ORVO_DCHECK_GUI_THREAD();
    return answered([&]() -> ZVMEErrorPtr {
        return mediaControls_ ? mediaControls_->playbackTestAudio(path.toStdString()) : nullptr;
    });
}

bool ZVMediaControls::isMediaAuthorized(const QString& mediaType) {
    // No permission prompt is involved: the answer is true exactly for the video and audio type
    // names and false for other text.
    return mediaType == QLatin1String(kMediaTypeVideo) ||
           mediaType == QLatin1String(kMediaTypeAudio);
}

void ZVMediaControls::requestAccessForMedia(const QString& mediaType,
                                            const std::function<void(bool)>& completion) {
    if (completion) {
        // The completion runs synchronously, before this call returns, so callers must be ready
        // for it while still in their own code.
        completion(isMediaAuthorized(mediaType));
    }
}

void ZVMediaControls::requestAccessForCameraCompletion(
    const std::function<void(bool)>& completion) {
    requestAccessForMedia(QString::fromLatin1(kMediaTypeVideo), completion);
}

void ZVMediaControls::requestAccessForMicrophoneCompletion(
    const std::function<void(bool)>& completion) {
    requestAccessForMedia(QString::fromLatin1(kMediaTypeAudio), completion);
}

Error ZVMediaControls::setPersonifyFrameworksPath(const QString& path) {
    ORVO_DCHECK_GUI_THREAD();
    try {
        const ZVMEErrorPtr error =
            mediaControls_ ? mediaControls_->setPersonifyFrameworksPath(path.toStdString())
                           : nullptr;
        if (error) {
            // Turns the engine's error into an exception so that it leaves by the same route as a
            // thrown one: the detail is logged and the caller gets the plain Cocoa error.
            throw ZVException(QString::fromLatin1(kZVEngineValidationException),
                              localizedDescription(appErrorFromFacade(*error)));
        }
        // Opens the way for isPersonifyBlurSupported, which answers false until this is set. A
        // later failed call does not reset it.
        personifyFrameworksPathSet_ = true;
        return std::nullopt;
    } catch (const ZVException& exception) {
        dump(exception, this);
    } catch (const std::exception& thrown) {
        dumpThrown(thrown);
    }
    return cocoaError();
}

void ZVMediaControls::setPersonifyBlurAllowed(bool allowed) {
    ORVO_DCHECK_GUI_THREAD();
    guardedVoid([&] {
        if (!mediaControls_) {
            return;
        }
        logged(mediaControls_->setPersonifyAllowed(allowed));
        bool supported = false;
        // Refreshes the cached answer after the switch. If the query fails, the earlier answer
        // stays. personifySupportAsked_ is not touched, so the first isPersonifyBlurSupported call
        // still asks the engine itself.
        if (const ZVMEErrorPtr error = mediaControls_->isPersonifySupported(&supported)) {
            logged(error);
        } else {
            personifyBlurSupported_ = supported;
        }
    });
}

bool ZVMediaControls::isPersonifyBlurAllowed() const {
    ORVO_GET(bool, false, mediaControls_->personifyAllowed());
}

bool ZVMediaControls::isPersonifyBlurSupported() {
    ORVO_DCHECK_GUI_THREAD();
    // Leaves before the single query is used up, so asking too early does not fix the answer at
    // false.
    if (!personifyFrameworksPathSet_) {
        return false;
    }
    if (!personifySupportAsked_) {
        // Set before the query, so one that fails or throws is not repeated; afterwards only
        // setPersonifyBlurAllowed can change the cached answer.
        personifySupportAsked_ = true;
        guardedVoid([&] {
            bool supported = false;
            const ZVMEErrorPtr error =
                mediaControls_ ? mediaControls_->isPersonifySupported(&supported) : nullptr;
            personifyBlurSupported_ = mediaControls_ && !error && supported;
        });
    }
    return personifyBlurSupported_;
}

Error ZVMediaControls::performMediaControlsOperationUsingBlock(
    const std::function<Error(ZVMEMediaControls&)>& block) {
    ORVO_DCHECK_GUI_THREAD();
    // The support check comes first and may itself make the one engine query. Unlike the other
    // operations, a missing facade is an error here and not a silent success.
    if (!isPersonifyBlurSupported() || !mediaControls_) {
        return cocoaError(QStringLiteral("Background blur not supported"));
    }
    try {
        // The block's own error goes only to the log, and the caller receives the plain one. The
        // "not supported" error above is the only one from here with a description.
        if (const Error error = block(*mediaControls_)) {
            dump(*error, this);
            return cocoaError();
        }
        return std::nullopt;
    } catch (const std::exception& thrown) {
        dumpThrown(thrown);
        return cocoaError();
    }
}

Error ZVMediaControls::enablePersonifyBlur(std::int64_t strength) {
    return performMediaControlsOperationUsingBlock([strength](ZVMEMediaControls& facade) {
        // The outcome is judged by the error alone; the call's return value is discarded. The
        // background variant does the same.
        ZVMEErrorPtr error;
        (void)facade.enablePersonifyBlur(strength, &error);
        return toError(error);
    });
}

Error ZVMediaControls::enablePersonifyBackground(const QString& imagePath) {
    // Capturing the path by reference is enough, because the block is run before this method
    // returns.
    return performMediaControlsOperationUsingBlock([&imagePath](ZVMEMediaControls& facade) {
        ZVMEErrorPtr error;
        (void)facade.enablePersonifyBackground(imagePath.toStdString(), &error);
        return toError(error);
    });
}

Error ZVMediaControls::disablePersonify() {
    return performMediaControlsOperationUsingBlock([](ZVMEMediaControls& facade) {
        // Only there to receive the out value; success is decided by the returned error.
        bool disabled = false;
        return toError(facade.disablePersonify(&disabled));
    });
}

#undef ORVO_GET
#undef ORVO_SET

}  // namespace orvo
