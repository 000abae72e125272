/*
 * Gives callers control of an engine's media side: devices, volumes, mutes, ringing, simulated or
 * file sources, video options and background effects. Most methods name themselves and pass a
 * lambda to an inherited helper, while private templates add what devices, volumes and levels
 * need. Devices coming out are filtered and wrapped as ZVMEDevice; devices going in are unwrapped
 * to the engine's own object first. Volumes are checked against 0 to 100 before the engine call,
 * and level getters fall back to a fixed silence value. No setting is cached here, so a getter
 * shows what the engine holds at that moment.
 */
#include "EngineFacade/ZVMEMediaControlsImpl.h"

#include <utility>
#include <vector>

#include "EngineFacade/ZVMEDeviceImpl.h"
#include "EngineFacade/ZVMEWindowHandlesImpl.h"
#include "MediaEngineLib/KDDeviceType.h"
#include "endpoint/MediaControls.h"
#include "zor/medialib/ZvDevice.h"

namespace {

using Controls = endpoint::MediaControls;

// The level of silence, also given where nothing is measured.
constexpr std::int64_t kSilence = -100;

// Changes the type and checks nothing, so a number outside the enumeration reaches the engine as
// given.
KDDeviceType Type(std::int32_t type) {
    return static_cast<KDDeviceType>(type);
}

// The engine's placeholder for "no device" (no unique identifier) is none.
std::shared_ptr<ZvDevice> Present(std::shared_ptr<ZvDevice> device) {
    // Tests the pointer first, so a null device is accepted and stays null. List and Device both
    // filter through this, which keeps placeholders from reaching callers as devices.
    return device && !device->GetUniqueId().empty() ? device : nullptr;
}

// A path "not given" is the empty text, which the engine refuses.
std::string PathOf(const std::optional<std::string>& path) {
    // Returns a string of its own, so the lambdas that store it do not depend on the caller's
    // argument.
    return path.value_or(std::string());
}

}  // namespace

const facade::FacadeIdentity ZVMEMediaControlsImpl::kIdentity = {
    "ZVMEMediaControlsImpl", "endpoint::MediaControls", "endpoint::MediaControls",
    "ZVMEMediaControls", "9387A44C-8E9C-4803-AF90-778C04FC3E5E"};

// The way to obtain a facade for an engine object; the shared pointers are moved through to the
// constructor.
std::shared_ptr<ZVMEMediaControlsImpl> ZVMEMediaControlsImpl::CreateFromMediaControls(
    std::shared_ptr<endpoint::MediaControls> controls,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEMediaControlsImpl>(std::move(controls), std::move(context));
}

ZVMEMediaControlsImpl::ZVMEMediaControlsImpl(std::shared_ptr<endpoint::MediaControls> controls,
                                             std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(controls), std::move(context), kIdentity) {}

// Lists write no trace record; the engine list is copied in one block and
// its empty entries are left out.
template <class Read>
ZVMEMediaControls::DeviceList ZVMEMediaControlsImpl::List(const char* name, Read&& read) const {
    // The local pointer keeps the engine object alive for the whole read, even if this facade's
    // own reference goes away meanwhile.
    std::shared_ptr<Controls> controls = Impl();
    // Tested by hand because Run is called directly here. An empty optional means the list could
    // not be read, while an empty list means that it was read and holds no device.
    if (!controls || RootGone()) {
        return std::nullopt;
    }
    Controls::DeviceList devices;
    if (Run(name, [&] {
            read(*controls, devices);
            for (auto& device : devices) {
                // Done inside Run because it calls GetUniqueId on each device, so trouble there
                // counts as a failed read. Placeholders become null but keep their slot for now.
                device = Present(std::move(device));
            }
        })) {
        // Run gave back an error, so a partly filled list is dropped and not returned.
        return std::nullopt;
    }
    std::vector<std::shared_ptr<ZVMEDevice>> list;
    // Sized for the unfiltered list, so it may be more than needed but avoids growing. With two
    // devices and one placeholder it reserves 3 and fills 2.
    list.reserve(devices.size());
    for (auto& device : devices) {
        if (device) {
            // Wrapping keeps the engine's order. The engine pointer is moved into the wrapper,
            // which leaves the slot in devices empty.
            list.push_back(ZVMEDeviceImpl::CreateFromDevice(std::move(device), Context()));
        }
    }
    return list;
}

// Reads one device and wraps it. The placeholder is turned into null in the reading step, so
// GetObject sees "no device" and not an object without an identifier.
template <class Read>
std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::Device(const char* fullName, Read&& read) const {
    return GetObject(
        fullName, [&read](Controls& controls) { return Present(read(controls)); },
        [this](std::shared_ptr<ZvDevice> device) -> std::shared_ptr<ZVMEDevice> {
            // The wrapper gets this object's context, as in List, so devices from either path
            // belong to the same one.
            return ZVMEDeviceImpl::CreateFromDevice(std::move(device), Context());
        });
}

// Shared path for methods that take a device. The checking step turns the public device into the
// engine's object and leaves it in engineDevice; the action step then passes it to op. index is
// the position of the device among the public method's arguments, counted from 1.
template <class Op>
ZVMEErrorPtr ZVMEMediaControlsImpl::ActOnDevice(const char* name, std::uint64_t index,
                                                const std::shared_ptr<ZVMEDevice>& device,
                                                Op&& op) const {
    // Lives outside both lambdas because the first fills it and the second reads it. It stays null
    // for no device and for a foreign one; the recorded error is what tells them apart.
    std::shared_ptr<ZvDevice> engineDevice;
    return Validate(
        name,
        [&](facade::ValidationErrorsBase& errors) {
            // No device is a permitted argument and not an error, so op receives a null pointer
            // and must pass that case on to the engine.
            if (!device) {
                return;  // no device
            }
            // The public type may have other implementations, and just ZVMEDeviceImpl gives access
            // to an engine device. The cast yields null for any other kind.
            auto own = std::dynamic_pointer_cast<ZVMEDeviceImpl>(device);
            if (!own) {
                // Reported as a wrong argument type, since the device exists but cannot be
                // unwrapped.
                errors.AddInvalidArg(index, "device",
                                     zor::base::InvalidParameterException::InvalidArgumentType);
                return;
            }
            engineDevice = own->impl();
        },
        [&] { return Act(name, [&](Controls& controls) { return op(controls, engineDevice); }); });
}

// Shared path for the three volume setters. The range is checked in full 64 bits, so the later
// cast to long cannot lose anything.
template <class Op>
ZVMEErrorPtr ZVMEMediaControlsImpl::SetVolume(const char* name, std::int64_t volume,
                                              Op&& op) const {
    return Validate(
        name,
        [volume](facade::ValidationErrorsBase&) {
            // Both ends are allowed: 0 and 100 pass, -1 and 101 do not.
            if (volume < 0 || volume > 100) {
                // Thrown and not added to the error collection, whose parameter is left unnamed
                // for that reason. The 1 is the argument's position. The value travels as
                // unsigned, so -1 is handed over as 18446744073709551615.
                throw zor::base::InvalidIntegerParameterException(
                    zor::base::InvalidParameterException::IntegerOutOfRange, 1, "volume",
                    static_cast<std::uint64_t>(volume), 0, 100);
            }
        },
        [&] {
            return Act(name,
                       [&](Controls& controls) { return op(controls, static_cast<long>(volume)); });
        });
}

// Reads a sound level with one fallback for every obstacle, so callers such as a level meter need
// no error handling. The price is that silence and a failed read look the same.
template <class Read>
std::int64_t ZVMEMediaControlsImpl::Level(const char* fullName, Read&& read) const {
    // Written before the engine is looked up, so the call leaves a trace even when there is no
    // engine to ask.
    m_log.Trace("%s", fullName);
    std::shared_ptr<Controls> controls = Impl();
    if (!controls || RootGone()) {
        return kSilence;
    }
    // Starts at the fallback so that it has a defined value even if read is never reached.
    std::int64_t level = kSilence;
    // A non-null result from Run is an error, and then the local value is ignored whatever it
    // holds.
    if (Run(fullName, [&] { level = read(*controls); })) {
        return kSilence;
    }
    return level;
}

// --- device lists ---

ZVMEMediaControls::DeviceList ZVMEMediaControlsImpl::availableDevices() const {
    // The engine fills a list supplied by List instead of returning one; the other list getters
    // use the same form.
    return List("-[ZVMEMediaControlsImpl availableDevices]",
                [](Controls& c, Controls::DeviceList& out) { c.GetAvailableDevices(out); });
}

ZVMEMediaControls::DeviceList ZVMEMediaControlsImpl::availableVideoInputDevices() const {
    return List(
        "-[ZVMEMediaControlsImpl availableVideoInputDevices]",
        [](Controls& c, Controls::DeviceList& out) { c.GetAvailableVideoInputDevices(out); });
}

ZVMEMediaControls::DeviceList ZVMEMediaControlsImpl::availableAudioInputDevices() const {
    return List(
        "-[ZVMEMediaControlsImpl availableAudioInputDevices]",
        [](Controls& c, Controls::DeviceList& out) { c.GetAvailableAudioInputDevices(out); });
}

ZVMEMediaControls::DeviceList ZVMEMediaControlsImpl::availableAudioOutputDevices() const {
    return List(
        "-[ZVMEMediaControlsImpl availableAudioOutputDevices]",
        [](Controls& c, Controls::DeviceList& out) { c.GetAvailableAudioOutputDevices(out); });
}

ZVMEMediaControls::DeviceList ZVMEMediaControlsImpl::activeMediaDevices() const {
    // Unlike the three lists before it, this one follows what is in use and not what could be
    // chosen.
    return List("-[ZVMEMediaControlsImpl activeMediaDevices]",
                [](Controls& c, Controls::DeviceList& out) { c.GetActiveMediaDevices(out); });
}

ZVMEMediaControls::DeviceList ZVMEMediaControlsImpl::excludedVideoInputDevices() const {
    return List("-[ZVMEMediaControlsImpl excludedVideoInputDevices]",
                [](Controls& c, Controls::DeviceList& out) {
                    // Exclusion is kept per device type in the engine, so one call serves the
                    // three excluded lists and just the type differs.
                    c.GetExcludedDevices(KDDeviceType_VideoCapture, out);
                });
}

ZVMEMediaControls::DeviceList ZVMEMediaControlsImpl::excludedAudioInputDevices() const {
    return List("-[ZVMEMediaControlsImpl excludedAudioInputDevices]",
                [](Controls& c, Controls::DeviceList& out) {
                    // Capture is the input direction; audio output below uses the render type
                    // instead.
                    c.GetExcludedDevices(KDDeviceType_AudioCapture, out);
                });
}

ZVMEMediaControls::DeviceList ZVMEMediaControlsImpl::excludedAudioOutputDevices() const {
    return List("-[ZVMEMediaControlsImpl excludedAudioOutputDevices]",
                [](Controls& c, Controls::DeviceList& out) {
                    c.GetExcludedDevices(KDDeviceType_AudioRender, out);
                });
}

// --- preferred and active devices ---

std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::preferredVideoInput() const {
    // The engine looks up video, microphone and speaker preferences by device type. Null means
    // that there is none or that it could not be read.
    return Device("-[ZVMEMediaControlsImpl preferredVideoInput]",
                  [](Controls& c) { return c.preferred_device(KDDeviceType_VideoCapture); });
}

std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::preferredAudioInput() const {
    return Device("-[ZVMEMediaControlsImpl preferredAudioInput]",
                  [](Controls& c) { return c.preferred_device(KDDeviceType_AudioCapture); });
}

std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::preferredAudioOutput() const {
    return Device("-[ZVMEMediaControlsImpl preferredAudioOutput]",
                  [](Controls& c) { return c.preferred_device(KDDeviceType_AudioRender); });
}

std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::preferredRingingDevice() const {
    // Ringing has its own engine getter because it is not one of the device types used above, so
    // its device can differ from the audio output.
    return Device("-[ZVMEMediaControlsImpl preferredRingingDevice]",
                  [](Controls& c) { return c.GetPreferredRingingDevice(); });
}

std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::preferredHID() const {
    return Device("-[ZVMEMediaControlsImpl preferredHID]",
                  [](Controls& c) { return c.GetPreferredHID(); });
}

std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::activeVideoInput() const {
    // The active device is asked for separately from the preferred one and may be another, so do
    // not use one getter in place of the other.
    return Device("-[ZVMEMediaControlsImpl activeVideoInput]",
                  [](Controls& c) { return c.active_device(KDDeviceType_VideoCapture); });
}

std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::activeAudioInput() const {
    return Device("-[ZVMEMediaControlsImpl activeAudioInput]",
                  [](Controls& c) { return c.active_device(KDDeviceType_AudioCapture); });
}

std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::activeAudioOutput() const {
    return Device("-[ZVMEMediaControlsImpl activeAudioOutput]",
                  [](Controls& c) { return c.active_device(KDDeviceType_AudioRender); });
}

std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::activeRingingDevice() const {
    return Device("-[ZVMEMediaControlsImpl activeRingingDevice]",
                  [](Controls& c) { return c.GetActiveRingingDevice(); });
}

std::shared_ptr<ZVMEDevice> ZVMEMediaControlsImpl::activeHID() const {
    return Device("-[ZVMEMediaControlsImpl activeHID]",
                  [](Controls& c) { return c.GetActiveHID(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setPreferredDevice(std::int32_t type,
                                                       const std::shared_ptr<ZVMEDevice>& device) {
    // The device is the second argument here, after the type, hence 2. In the methods that take
    // the device first, the index is 1.
    return ActOnDevice("-[ZVMEMediaControlsImpl setPreferredDevice:device:]", 2, device,
                       [type](Controls& c, const std::shared_ptr<ZvDevice>& d) {
                           return c.SetPreferredDevice(Type(type), d);
                       });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setPreferredRingingDevice(
    const std::shared_ptr<ZVMEDevice>& device) {
    // A null device passes the check and goes to the engine as null, as with every setter that
    // uses ActOnDevice.
    return ActOnDevice("-[ZVMEMediaControlsImpl setPreferredRingingDevice:]", 1, device,
                       [](Controls& c, const std::shared_ptr<ZvDevice>& d) {
                           return c.SetPreferredRingingDevice(d);
                       });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setPreferredHID(const std::shared_ptr<ZVMEDevice>& device) {
    return ActOnDevice(
        "-[ZVMEMediaControlsImpl setPreferredHID:]", 1, device,
        [](Controls& c, const std::shared_ptr<ZvDevice>& d) { return c.SetPreferredHID(d); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::excludeDevice(const std::shared_ptr<ZVMEDevice>& device,
                                                  bool bExclude) {
    // One method works both ways: true excludes the device and false takes it back. Later reads of
    // the excluded lists show the effect.
    return ActOnDevice("-[ZVMEMediaControlsImpl excludeDevice:bExclude:]", 1, device,
                       [bExclude](Controls& c, const std::shared_ptr<ZvDevice>& d) {
                           return c.ExcludeDevice(d, bExclude);
                       });
}

// --- simulated, file and capture sources ---

ZVMEErrorPtr ZVMEMediaControlsImpl::simulateVideoInputDevice(bool on) {
    // The engine's answer is returned as it is, so a refusal to switch reaches the caller as an
    // error.
    return Act("-[ZVMEMediaControlsImpl simulateVideoInputDevice:]",
               [on](Controls& c) { return c.SimulateVideoInputDevice(on); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::simulateAudioInputDevice(bool on) {
    return Act("-[ZVMEMediaControlsImpl simulateAudioInputDevice:]",
               [on](Controls& c) { return c.SimulateAudioInputDevice(on); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::simulateAudioOutputDevice(bool on) {
    return Act("-[ZVMEMediaControlsImpl simulateAudioOutputDevice:]",
               [on](Controls& c) { return c.SimulateAudioOutputDevice(on); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::simulateDevices(bool videoInput, bool audioInput,
                                                    bool audioOutput) {
    // Sends all three switches in one engine call, so there is a single result for the set and not
    // one for each device.
    return Act("-[ZVMEMediaControlsImpl simulateDevices:audioInput:audioOutput:]",
               [=](Controls& c) { return c.SimulateDevices(videoInput, audioInput, audioOutput); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setVideoSourceFile(const std::optional<std::string>& path) {
    // The lambda owns its copy of the text. A path that was not given becomes empty and is refused
    // by the engine, so this cannot be used to clear the source.
    return Act("-[ZVMEMediaControlsImpl setVideoSourceFile:]",
               [text = PathOf(path)](Controls& c) { return c.SetVideoSourceFile(text); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setAudioSourceFile(const std::optional<std::string>& path) {
    return Act("-[ZVMEMediaControlsImpl setAudioSourceFile:]",
               [text = PathOf(path)](Controls& c) { return c.SetAudioSourceFile(text); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setVideoMonitorCapture(std::int64_t monitor) {
    // The number is converted in type alone and not compared with numberOfMonitors() here; judging
    // it is left to the engine.
    return Act("-[ZVMEMediaControlsImpl setVideoMonitorCapture:]", [monitor](Controls& c) {
        return c.SetVideoMonitorCapture(static_cast<long>(monitor));
    });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setVideoWindowCapture(std::int64_t window) {
    return Act("-[ZVMEMediaControlsImpl setVideoWindowCapture:]", [window](Controls& c) {
        return c.SetVideoWindowCapture(static_cast<long>(window));
    });
}

std::int64_t ZVMEMediaControlsImpl::numberOfMonitors() const {
    return GetValue<std::int64_t>("-[ZVMEMediaControlsImpl numberOfMonitors]",
                                  [](Controls& c) { return c.GetNumberOfMonitors(); });
}

std::shared_ptr<ZVMEWindowHandles> ZVMEMediaControlsImpl::previewWindowHandles() const {
    // Wraps the engine's handles with this object's context, in the same read-then-wrap form as
    // the devices.
    return GetObject(
        "-[ZVMEMediaControlsImpl previewWindowHandles]",
        [](Controls& c) { return c.GetPreviewWindowHandles(); },
        [this](std::shared_ptr<WindowHandles> handles) -> std::shared_ptr<ZVMEWindowHandles> {
            return ZVMEWindowHandlesImpl::CreateFromWindowHandles(std::move(handles), Context());
        });
}

// --- volumes, levels and mutes ---

std::int64_t ZVMEMediaControlsImpl::audioInputVolume() const {
    return GetValue<std::int64_t>("-[ZVMEMediaControlsImpl audioInputVolume]",
                                  [](Controls& c) { return c.GetAudioInputVolume(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setAudioInputVolume(std::int64_t volume) {
    // The lambda receives a volume already known to lie between 0 and 100, so it needs no check of
    // its own.
    return SetVolume("-[ZVMEMediaControlsImpl setAudioInputVolume:]", volume,
                     [](Controls& c, long v) { return c.SetAudioInputVolume(v); });
}

std::int64_t ZVMEMediaControlsImpl::audioOutputVolume() const {
    return GetValue<std::int64_t>("-[ZVMEMediaControlsImpl audioOutputVolume]",
                                  [](Controls& c) { return c.GetAudioOutputVolume(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setAudioOutputVolume(std::int64_t volume) {
    return SetVolume("-[ZVMEMediaControlsImpl setAudioOutputVolume:]", volume,
                     [](Controls& c, long v) { return c.SetAudioOutputVolume(v); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::getAudioMainOutputVolume(std::int64_t* volume) const {
    // Differs from the other volume getters in that a failure is returned and the number goes to
    // the caller's variable.
    return GetInto<std::int64_t>("-[ZVMEMediaControlsImpl getAudioMainOutputVolume:]", volume,
                                 [](Controls& c) { return c.GetAudioMainOutputVolume(); });
}

std::int64_t ZVMEMediaControlsImpl::ringingVolume() const {
    return GetValue<std::int64_t>("-[ZVMEMediaControlsImpl ringingVolume]",
                                  [](Controls& c) { return c.GetRingingVolume(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setRingingVolume(std::int64_t volume) {
    // Ringing has its own volume, so setting it leaves the audio output volume to its own setter.
    return SetVolume("-[ZVMEMediaControlsImpl setRingingVolume:]", volume,
                     [](Controls& c, long v) { return c.SetRingingVolume(v); });
}

std::int64_t ZVMEMediaControlsImpl::audioInputLevel() const {
    // Goes through Level and not GetValue, so the fallback is the silence level, -100. A default
    // of 0 would read as a loud signal on such a scale.
    return Level("-[ZVMEMediaControlsImpl audioInputLevel]",
                 [](Controls& c) { return c.GetAudioInputLevel(); });
}

bool ZVMEMediaControlsImpl::enableAudioInputLevel() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl enableAudioInputLevel]",
                          [](Controls& c) { return c.GetEnableAudioInputLevel(); });
}

void ZVMEMediaControlsImpl::setEnableAudioInputLevel(bool enable) {
    // The engine's result is dropped on purpose because the method returns nothing. A caller who
    // needs certainty can read enableAudioInputLevel() afterwards.
    Set("-[ZVMEMediaControlsImpl setEnableAudioInputLevel:]",
        [enable](Controls& c) { (void)c.SetEnableAudioInputLevel(enable); });
}

std::int64_t ZVMEMediaControlsImpl::averageSpeechLevel() const {
    return Level("-[ZVMEMediaControlsImpl averageSpeechLevel]",
                 [](Controls& c) { return c.GetAverageSpeechLevel(); });
}

bool ZVMEMediaControlsImpl::audioInputMute() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl audioInputMute]",
                          [](Controls& c) { return c.GetAudioInputMute(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setAudioInputMute(bool mute) {
    // Muting is a switch of its own and sends no volume, so the volume setter is not involved.
    return Act("-[ZVMEMediaControlsImpl setAudioInputMute:]",
               [mute](Controls& c) { return c.SetAudioInputMute(mute); });
}

bool ZVMEMediaControlsImpl::audioOutputMute() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl audioOutputMute]",
                          [](Controls& c) { return c.GetAudioOutputMute(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setAudioOutputMute(bool mute) {
    return Act("-[ZVMEMediaControlsImpl setAudioOutputMute:]",
               [mute](Controls& c) { return c.SetAudioOutputMute(mute); });
}

// --- ringing and audio processing ---

std::string ZVMEMediaControlsImpl::ringtoneFile() const {
    return GetText("-[ZVMEMediaControlsImpl ringtoneFile]",
                   [](Controls& c) { return c.GetRingtoneFile(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setRingtoneFile(const std::optional<std::string>& path) {
    // An empty optional does not restore a default ringtone; it becomes the empty text and is
    // refused.
    return Act("-[ZVMEMediaControlsImpl setRingtoneFile:]",
               [text = PathOf(path)](Controls& c) { return c.SetRingtoneFile(text); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::startRinging() {
    // Takes no file or device; those are set beforehand through setRingtoneFile and
    // setPreferredRingingDevice.
    return Act("-[ZVMEMediaControlsImpl startRinging]",
               [](Controls& c) { return c.StartRinging(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::stopRinging() {
    return Act("-[ZVMEMediaControlsImpl stopRinging]", [](Controls& c) { return c.StopRinging(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::playbackTestAudio(const std::optional<std::string>& path) {
    // Plays the file named in this call and does not touch the ringtone setting.
    return Act("-[ZVMEMediaControlsImpl playbackTestAudio:]",
               [text = PathOf(path)](Controls& c) { return c.PlaybackTestAudio(text); });
}

bool ZVMEMediaControlsImpl::acousticEchoCancellation() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl acousticEchoCancellation]",
                          [](Controls& c) { return c.GetAcousticEchoCancellation(); });
}

void ZVMEMediaControlsImpl::setAcousticEchoCancellation(bool on) {
    // Another setter without a result: a refusal by the engine is discarded here. setAECDefault
    // below does report one.
    Set("-[ZVMEMediaControlsImpl setAcousticEchoCancellation:]",
        [on](Controls& c) { (void)c.SetAcousticEchoCancellation(on); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setAECDefault(bool on) {
    return Act("-[ZVMEMediaControlsImpl setAECDefault:]",
               [on](Controls& c) { return c.SetAECDefault(on); });
}

bool ZVMEMediaControlsImpl::microphoneGainControl() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl microphoneGainControl]",
                          [](Controls& c) { return c.GetMicrophoneGainControl(); });
}

void ZVMEMediaControlsImpl::setMicrophoneGainControl(bool on) {
    // The engine's answer is dropped here as well, so the getter is the way to see whether the
    // change took hold.
    Set("-[ZVMEMediaControlsImpl setMicrophoneGainControl:]",
        [on](Controls& c) { (void)c.SetMicrophoneGainControl(on); });
}

// --- video options ---

bool ZVMEMediaControlsImpl::videoMute() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl videoMute]",
                          [](Controls& c) { return c.GetVideoMute(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setVideoMute(bool mute) {
    return Act("-[ZVMEMediaControlsImpl setVideoMute:]",
               [mute](Controls& c) { return c.SetVideoMute(mute); });
}

bool ZVMEMediaControlsImpl::startCallsWithVideoMuteOn() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl startCallsWithVideoMuteOn]",
                          [](Controls& c) { return c.GetStartCallsWithVideoMuteOn(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setStartCallsWithVideoMuteOn(bool on) {
    return Act("-[ZVMEMediaControlsImpl setStartCallsWithVideoMuteOn:]",
               [on](Controls& c) { return c.SetStartCallsWithVideoMuteOn(on); });
}

std::int32_t ZVMEMediaControlsImpl::orientation() const {
    // Just the low byte is handed out, so any higher bits the engine keeps are hidden from
    // callers: 258 would read as 2.
    return GetValue<std::int32_t>("-[ZVMEMediaControlsImpl orientation]",
                                  [](Controls& c) { return c.GetOrientation() & 0xFF; });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setOrientation(std::int32_t orientation) {
    // The whole number goes to the engine; the byte mask belongs to the getter alone.
    return Act("-[ZVMEMediaControlsImpl setOrientation:]",
               [orientation](Controls& c) { return c.SetOrientation(orientation); });
}

bool ZVMEMediaControlsImpl::optimizeDataSharing() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl optimizeDataSharing]",
                          [](Controls& c) { return c.GetOptimizeDataSharing(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setOptimizeDataSharing(bool on) {
    return Act("-[ZVMEMediaControlsImpl setOptimizeDataSharing:]",
               [on](Controls& c) { return c.SetOptimizeDataSharing(on); });
}

bool ZVMEMediaControlsImpl::centerRemoteVideo() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl centerRemoteVideo]",
                          [](Controls& c) { return c.GetCenterRemoteVideo(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setCenterRemoteVideo(bool on) {
    return Act("-[ZVMEMediaControlsImpl setCenterRemoteVideo:]",
               [on](Controls& c) { return c.SetCenterRemoteVideo(on); });
}

bool ZVMEMediaControlsImpl::cropVideoTo16X9() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl cropVideoTo16X9]",
                          [](Controls& c) { return c.GetCropVideoTo16X9(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setCropVideoTo16X9(bool on) {
    return Act("-[ZVMEMediaControlsImpl setCropVideoTo16X9:]",
               [on](Controls& c) { return c.SetCropVideoTo16X9(on); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::isMonochromaticFrozenFramesOn(bool* on) const {
    // The setting is written to the caller's variable, so a failed read is not mistaken for "off".
    return GetInto<bool>("-[ZVMEMediaControlsImpl isMonochromaticFrozenFramesOn:]", on,
                         [](Controls& c) { return c.IsMonochromaticFrozenFramesOn(); });
}

bool ZVMEMediaControlsImpl::setMonochromaticFrozenFramesOn(bool on, ZVMEErrorPtr* error) {
    // Returns the engine's bool and puts a failure in the error slot, unlike the neighbouring
    // setters, which return the error itself.
    return Query<bool>("-[ZVMEMediaControlsImpl setMonochromaticFrozenFramesOn:error:]", error,
                       [on](Controls& c) { return c.SetMonochromaticFrozenFramesOn(on); });
}

bool ZVMEMediaControlsImpl::videoAccelerationEnabled() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl videoAccelerationEnabled]",
                          [](Controls& c) { return c.GetvideoAccelerationEnabled(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setVideoAccelerationEnabled(bool on) {
    return Act("-[ZVMEMediaControlsImpl setVideoAccelerationEnabled:]", [on](Controls& c) {
        // The lambda does not use a result from this engine call.
        c.SetVideoAccelerationEnabled(on);
        // Act takes false for a refusal, so true is returned to mark the call as done. The same
        // pattern recurs in setCameraMirror and setPersonifyAllowed.
        return true;
    });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::synchronizeVideoAccelerationState() {
    // Here the engine's own result is passed on, so this step can report a refusal where
    // setVideoAccelerationEnabled does not.
    return Act("-[ZVMEMediaControlsImpl synchronizeVideoAccelerationState]",
               [](Controls& c) { return c.synchronizeVideoAccelerationState(); });
}

bool ZVMEMediaControlsImpl::cameraMirror() const {
    return GetValue<bool>("-[ZVMEMediaControlsImpl cameraMirror]",
                          [](Controls& c) { return c.GetCameraMirror(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setCameraMirror(bool on) {
    return Act("-[ZVMEMediaControlsImpl setCameraMirror:]", [on](Controls& c) {
        c.SetCameraMirror(on);
        // Reports that the call was made, not that the engine confirmed the new value;
        // cameraMirror() reads the value itself.
        return true;
    });
}

// --- background effects ---

bool ZVMEMediaControlsImpl::personifyAllowed() const {
    // Whether the effects are allowed is a setting, apart from whether they are supported, which
    // isPersonifySupported asks.
    return GetValue<bool>("-[ZVMEMediaControlsImpl personifyAllowed]",
                          [](Controls& c) { return c.GetPersonifyAllowed(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setPersonifyAllowed(bool allowed) {
    return Act("-[ZVMEMediaControlsImpl setPersonifyAllowed:]", [allowed](Controls& c) {
        c.SetPersonifyAllowed(allowed);
        // As with the mirror setting, completion of the call counts as success.
        return true;
    });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::isPersonifySupported(bool* supported) const {
    return GetInto<bool>("-[ZVMEMediaControlsImpl isPersonifySupported:]", supported,
                         [](Controls& c) { return c.IsPersonifySupported(); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::disablePersonify(bool* disabled) {
    // Uses the reading helper although it changes state, because the engine's bool is wanted as
    // data. A false answer therefore lands in the caller's variable, and the return value is left
    // for errors.
    return GetInto<bool>("-[ZVMEMediaControlsImpl disablePersonify:]", disabled,
                         [](Controls& c) { return c.DisablePersonify(); });
}

bool ZVMEMediaControlsImpl::enablePersonifyBlur(std::int64_t strength, ZVMEErrorPtr* error) {
    // The strength is not range-checked here, unlike the volumes, so limits are up to the engine.
    // The returned bool is the engine's answer and the error slot carries a failure.
    return Query<bool>(
        "-[ZVMEMediaControlsImpl enablePersonifyBlur:error:]", error,
        [strength](Controls& c) { return c.EnablePersonifyBlur(static_cast<long>(strength)); });
}

bool ZVMEMediaControlsImpl::enablePersonifyBackground(const std::optional<std::string>& imagePath,
                                                      ZVMEErrorPtr* error) {
    // An image path that was not given is sent as the empty text, not as a request to switch the
    // background off; disablePersonify is the call for that.
    return Query<bool>(
        "-[ZVMEMediaControlsImpl enablePersonifyBackground:error:]", error,
        [text = PathOf(imagePath)](Controls& c) { return c.EnablePersonifyBackground(text); });
}

ZVMEErrorPtr ZVMEMediaControlsImpl::setPersonifyFrameworksPath(
    const std::optional<std::string>& path) {
    // Reports through the returned error, while the two enabling calls above use an error slot
    // next to their bool.
    return Act("-[ZVMEMediaControlsImpl setPersonifyFrameworksPath:]",
               [text = PathOf(path)](Controls& c) { return c.SetPersonifyFrameworksPath(text); });
}
