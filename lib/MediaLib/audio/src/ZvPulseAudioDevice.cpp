/*
 * Presents one PulseAudio device for capture or playback, with volume, mute, file and tone
 * playback and an input level meter. Volume and device mute are looked up by device name on each
 * call, while the output mute flag and the remembered master volume live only in this object.
 * Files and tones share m_player, so either one keeps the other's state busy. m_meterLock makes
 * checking the meter and starting or stopping it one step.
 */
#include "zor/medialib/ZvPulseAudioDevice.h"

#include <cmath>

#include "zor/log/Category.h"
#include "zor/medialib/LocalNotifications.h"
#include "zor/medialib/PulseFilePlayer.h"
#include "zor/medialib/PulseInputMeter.h"
#include "zor/platform/PulseIntrospect.h"

namespace {

using zor::platform::PulseConnection;
using zor::platform::PulseDeviceDetails;

zor::log::Category& Log() {
    static zor::log::Category& log = zor::log::Category::GetInstance("ZvPulseAudioDevice");
    return log;
}

// Replaces a category that is not audio before the base class sees it.
ZvDevice::DeviceCategory AudioOrNone(ZvDevice::DeviceCategory category) {
    return ZvMediaDevice::isAudioCategory(category) ? category : ZvDevice::UNDEFINED;
}

// False covers both a missing connection and a failed lookup. The reason is logged here at debug
// level, so callers get no error text.
bool Details(const std::string& name, bool playback, PulseDeviceDetails& device) {
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    if (!connection ||
        !zor::platform::GetPulseDeviceDetails(*connection, playback, name, device, error)) {
        Log().Debug("%s: %s", name.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Used by the getters and by the setters when they read the current volume, so a setter compares
// against the same rounded figure that a getter reports.
long Percent(double scalar) {
    return zor::platform::PulseVolumePercent(zor::platform::PulseScalarToVolume(scalar));
}

}  // namespace

ZvPulseAudioDevice::ZvPulseAudioDevice(DeviceCategory category)
    : ZvAudioDevice(AudioOrNone(category)),
      m_player(std::make_unique<zor::medialib::PulseFilePlayer>([this] { OnPlaybackStopped(); },
                                                                "ZvPulseAudioDevice")),
      m_meter(std::make_unique<zor::medialib::PulseInputMeter>()) {}

// Playback is stopped while the object is still whole, because the player's callback captures
// this.
ZvPulseAudioDevice::~ZvPulseAudioDevice() {
    m_player->Stop();
    m_meter->Stop();
}

// A null pointer or a device of another class fails the cast and compares unequal.
bool ZvPulseAudioDevice::isEqual(const ZvDevice* other) const {
    auto* pulse = dynamic_cast<const ZvPulseAudioDevice*>(other);
    return pulse != nullptr && ZvDevice::isEqual(other) && pulse->GetUniqueId() == GetUniqueId();
}

std::uint32_t ZvPulseAudioDevice::GetAudioDeviceID(const std::string& name, bool playback) {
    Log().Trace("GetAudioDeviceID");
    PulseDeviceDetails device;
    if (!Details(name, playback, device)) {
        Log().Error("kAudioHardwarePropertyDeviceForUID");
        return zor::platform::kPulseNoIndex;
    }
    return device.index;
}

// A negative conversion result returns false but has already been stored in scalar, so callers may
// use it only after true.
bool ZvPulseAudioDevice::ReadScalar(bool playback, double& scalar) const {
    PulseDeviceDetails device;
    if (!Details(Name(), playback, device) || device.volumes.empty()) {
        return false;
    }
    scalar = zor::platform::PulseVolumeToScalar(device.MainVolume());
    return scalar >= 0.0;
}

bool ZvPulseAudioDevice::WriteScalar(bool playback, double scalar) const {
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    if (!connection ||
        !zor::platform::SetPulseDeviceVolume(*connection, playback, Name(),
                                             zor::platform::PulseScalarToVolume(scalar), error)) {
        Log().Error("%s: %s", Name().c_str(), error.c_str());
        return false;
    }
    return true;
}

bool ZvPulseAudioDevice::GetInputVolume(long& volume) {
    double scalar = 0;
    if (!Capture() || !ReadScalar(false, scalar)) {
        return false;
    }
    volume = Percent(scalar);
    return true;
}

bool ZvPulseAudioDevice::GetInputVolume(int& percent) {
    long volume = 0;
    if (!GetInputVolume(volume)) {
        return false;
    }
    percent = static_cast<int>(volume);
    return true;
}

bool ZvPulseAudioDevice::GetOutputVolume(long& volume) {
    double scalar = 0;
    if (!Playback() || !ReadScalar(true, scalar)) {
        return false;
    }
    volume = Percent(scalar);
    return true;
}

// Gives the scalar to write, normally requested / 100. If the current and requested percentages
// map to the same decibel value, the write would have no effect, so the target moves a full
// decibel in the wanted direction. If 50 and 51 both read as -18 dB, a request for 51 from 50 aims
// at -17 dB. A failed conversion falls back to the plain value.
double ZvPulseAudioDevice::InputVolumeTarget(long current, long requested,
                                             const std::function<bool(double, double&)>& toDb,
                                             const std::function<bool(double, double&)>& fromDb) {
    const double target = requested / 100.0;
    if (current == requested) {
        return target;
    }
    double currentDb = 0;
    double targetDb = 0;
    if (!toDb(current / 100.0, currentDb) || !toDb(target, targetDb)) {
        return target;
    }
    if (currentDb != targetDb) {
        return target;
    }
    // A one-percent step the device's coarse dB steps would swallow.
    double nudged = 0;
    if (!fromDb(currentDb + (requested > current ? 1.0 : -1.0), nudged)) {
        return target;
    }
    return nudged;
}

bool ZvPulseAudioDevice::SetInputVolume(long volume) {
    if (!Capture() || volume < 0 || volume > 100) {
        return false;
    }
    // If the volume cannot be read, current equals the request, and InputVolumeTarget then returns
    // the plain scalar.
    long current = volume;
    double scalar = 0;
    if (ReadScalar(false, scalar)) {
        current = Percent(scalar);
    }
    PulseDeviceDetails device;
    const bool decibel = Details(Name(), false, device) && device.decibelVolume;
    const double target = InputVolumeTarget(
        current, volume,
        [decibel](double s, double& dB) {
            // Failing here on a device without decibel volume makes InputVolumeTarget skip the
            // nudge.
            if (!decibel) {
                return false;
            }
            dB = zor::platform::PulseVolumeToDecibel(zor::platform::PulseScalarToVolume(s));
            // A value that is not finite, such as minus infinity for silence, cannot be compared
            // or stepped, so the plain scalar is written instead.
            return std::isfinite(dB);
        },
        [](double dB, double& s) {
            s = zor::platform::PulseVolumeToScalar(zor::platform::PulseDecibelToVolume(dB));
            return true;
        });
    return WriteScalar(false, target);
}

bool ZvPulseAudioDevice::SetOutputVolume(long volume) {
    double scalar = 0;
    if (!Playback() || !ReadScalar(true, scalar)) {
        return true;  // nothing to change
    }
    // An equal percentage skips the write and the notification, so listeners are told only after a
    // write that succeeded.
    if (Percent(scalar) == volume) {
        return true;
    }
    const double next = volume / 100.0;
    Log().Trace("%s: Output new volume : %.2f", "SetOutputVolume", next);
    const bool written = WriteScalar(true, next);
    if (written) {
        // The bus carries a Boolean only: the notification says "changed".
        zor::medialib::LocalNotifications::Post(kLyncVolumeNotification, true);
    }
    return written;
}

// Acts on this object's player and flag. The device's own mute is changed by SetMute.
bool ZvPulseAudioDevice::SetOutputMute(bool mute) {
    Log().Trace("%s: Set output mute to : %d", "SetOutputMute", mute ? 1 : 0);
    m_player->SetMuted(mute);
    // Stored before the post, so a listener that calls GetOutputMute in response gets the new
    // value.
    m_outputMute.store(mute);
    zor::medialib::LocalNotifications::Post(zor::medialib::kLyncMuteNotification, mute);
    return true;
}

bool ZvPulseAudioDevice::GetOutputMute(bool& mute) {
    mute = m_outputMute.load();
    return true;
}

bool ZvPulseAudioDevice::GetMasterOutputVolume(long& volume) {
    double scalar = 0;
    if (!Playback() || !ReadScalar(true, scalar)) {
        return false;
    }
    Log().Trace("%s: Master output volume: %.2f", "GetMasterOutputVolume", scalar);
    volume = Percent(scalar);
    return true;
}

// Only remembers the value, with 75 kept as 0.75. The device is not touched, and
// GetMasterOutputVolume goes on reading the live volume.
bool ZvPulseAudioDevice::SetMasterOutputVolume(long volume) {
    m_rememberedMasterVolume.store(static_cast<float>(volume) / 100.0f);
    Log().Trace("%s: Remember master volume to : %.2f", "SetMasterOutputVolume",
                static_cast<double>(m_rememberedMasterVolume.load()));
    return true;
}

bool ZvPulseAudioDevice::GetMasterOutputMute(bool& mute) {
    Log().Trace("%s:", "GetMute");
    mute = GetMute();
    Log().Trace("%s: Master output mute: %d", "GetMasterOutputMute", mute ? 1 : 0);
    return true;
}

bool ZvPulseAudioDevice::SetMasterOutputMute(bool) {
    return true;
}

// A capture device or a failed lookup reads as not muted, and GetMasterOutputMute passes that on
// while returning true.
bool ZvPulseAudioDevice::GetMute() {
    PulseDeviceDetails device;
    return Playback() && Details(Name(), true, device) && device.mute;
}

bool ZvPulseAudioDevice::SetMute(bool mute) {
    if (!Playback()) {
        return false;
    }
    Log().Trace("%s: Set device mute to : %d", "SetMute", mute ? 1 : 0);
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    if (!connection || !zor::platform::SetPulseDeviceMute(*connection, true, Name(), mute, error)) {
        Log().Error("%s: %s", Name().c_str(), error.c_str());
        return false;
    }
    return true;
}

bool ZvPulseAudioDevice::PlayAudioFile(const std::string& path, bool loop) {
    Log().Trace("%s:", "PlayAudioFile");
    if (!Playback()) {
        return false;
    }
    return m_player->Play(Name(), path, loop);
}

// The path is ignored: with a single player, this stops whatever is playing, file or tone.
bool ZvPulseAudioDevice::StopAudioFile(const std::string&) {
    return Playback() && m_player->Stop();
}

// Refuses while a file or tone is playing, so a tone does not replace it. On a device without
// playback, tones other than DialTone pass this check but are then turned down by PlayAudioFile.
bool ZvPulseAudioDevice::StartPlayingTone(ToneType tone, const std::string& path) {
    if ((tone == DialTone && !Playback()) || m_player->IsPlaying()) {
        return false;
    }
    return PlayAudioFile(path, true);
}

bool ZvPulseAudioDevice::StopPlayingTone() {
    return StopAudioFile({});
}

// Also true while an ordinary file plays, as the player does not tell the two apart here.
bool ZvPulseAudioDevice::IsTonePlaying() const {
    return Playback() && m_player->IsPlaying();
}

// Returns true even if the device is not found. The id is then 0, the same value that
// MixerUninitialize leaves.
bool ZvPulseAudioDevice::MixerInitialize() {
    const std::uint32_t index = GetAudioDeviceID(Name(), Playback());
    mixer_device_id.store(index == zor::platform::kPulseNoIndex
                              ? 0u
                              : zor::platform::PulseMixerControlId(Playback(), index));
    return true;
}

bool ZvPulseAudioDevice::MixerUninitialize() {
    mixer_device_id.store(0);
    return true;
}

int ZvPulseAudioDevice::GetIndicators() const {
    return Capture() ? INPUT_LEVEL : 0;
}

bool ZvPulseAudioDevice::EnableMetering(DeviceIndicator indicator) {
    Log().Trace("indicator: %s", ZvDeviceIndicatorName(indicator));
    if (indicator != INPUT_LEVEL || !Capture()) {
        return false;
    }
    // Held across the check and the start, so two callers cannot both start the meter.
    std::lock_guard lock(m_meterLock);
    // A running meter counts as success here, whereas DisableMetering returns false if there is
    // nothing to stop.
    if (m_meter->IsRunning()) {
        return true;
    }
    std::string error;
    const bool started = m_meter->Start(Name(), error);
    if (!started) {
        Log().Error("%s: %s", Name().c_str(), error.c_str());
    }
    // The device id is looked up just for this message, and only after a successful start.
    Log().Trace("indicator: %s; device ID = %u (enabled)", ZvDeviceIndicatorName(indicator),
                started ? GetAudioDeviceID(Name(), false) : 0u);
    return started;
}

double ZvPulseAudioDevice::QueryMeteringValue(DeviceIndicator indicator) const {
    if (indicator != INPUT_LEVEL || !Capture()) {
        return -100.0;
    }
    // Moves the level onto a scale that has 0 at full level: 0.75 gives -25, and 0 gives -100, the
    // same value returned for an unsupported indicator.
    return m_meter->Level() * 100.0 - 100.0;
}

bool ZvPulseAudioDevice::DisableMetering(DeviceIndicator indicator) {
    Log().Trace("indicator: %s; device ID = %s", ZvDeviceIndicatorName(indicator), Name().c_str());
    if (indicator != INPUT_LEVEL || !Capture()) {
        return false;
    }
    std::lock_guard lock(m_meterLock);
    if (!m_meter->IsRunning()) {
        return false;
    }
    m_meter->Stop();
    Log().Trace("indicator: %s (disabled)", ZvDeviceIndicatorName(indicator));
    return true;
}

bool ZvPulseAudioDevice::IsMeteringEnabled(DeviceIndicator indicator) const {
    if (indicator != INPUT_LEVEL || !Capture()) {
        return false;
    }
    std::lock_guard lock(m_meterLock);
    return m_meter->IsRunning();
}

// If the last shared owner is already gone, as when the destructor stops the player, lock gives
// null and the handler receives an empty pointer.
void ZvPulseAudioDevice::OnPlaybackStopped() {
    // On the play thread.
    playback_stopped(weak_from_this().lock());
}
