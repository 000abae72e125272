// Media controls: members, life cycle, the inventory's signals and the
// device lists.

#include "endpoint/MediaControls.h"

#include <stdexcept>

#include "MediaEngineLib/HidManager.h"
#include "MediaEngineLib/MediaDeviceHelper.h"
#include "MediaEngineLib/SWEPHandler.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/X11ScreenCaptureFilter.h"
#include "zor/medialib/ZvHumanInterfaceDevice.h"

const std::string g_sPreferredVI = "PreferredVideoInputDev";
const std::string g_sPreferredAI = "PreferredAudioInputDev";
const std::string g_sPreferredAO = "PreferredAudioOutputDev";
const std::string g_sPreferredRingDev = "PreferredRingingDev";
const std::string g_sRenderingMode = "VideoRenderingMode";
const std::string g_sDisableHardwareAcceleratedH264 = "DisableHardwareAcceleratedH264";
const std::string gs_AEC_KEY = "AcousticEchoCancellation";
const std::string gs_MGC_KEY = "MicrophoneGainControl";
const std::string gs_CROP_VIDEO_TO_16X9 = "CropVideoTo16x9";

// The switch has no default; a value outside the enumeration falls through to the last return, so
// the result is never null and can go straight into a log format.
const char* to_string(KDDeviceType type) {
    switch (type) {
        case KDDeviceType_Undefined:
            return "UnknownDeviceType";
        case KDDeviceType_VideoCapture:
            return "VideoCapture";
        case KDDeviceType_AudioCapture:
            return "AudioCapture";
        case KDDeviceType_AudioRender:
            return "AudioRender";
        case KDDeviceType_HumanInterface:
            return "HumanInterface";
    }
    return "<undefined device type>";
}

namespace endpoint {

namespace {

// Turns a failed wait into an exception, so code after the call can count on holding the lock.
void WaitOrThrow(zor::base::MutexSemaphore& lock) {
    if (!lock.Wait()) {
        throw std::runtime_error("MediaControls: devices lock not taken");
    }
}

// Releases a lock that is already held, on each way out of the scope, exceptions included. Create
// it only after WaitOrThrow has returned, and don't copy it, since each copy would unlock again.
struct Unlock {
    zor::base::MutexSemaphore& lock;
    ~Unlock() { lock.Unlock(); }
};

}  // namespace

const std::string MediaControls::SETTINGS_KEY = "MediaControls";

// Only the mixer monitor is started here. The device inventory has to wait for init, because
// shared_from_this doesn't work until a shared_ptr owns the object.
MediaControls::MediaControls(SWEPHandler& handler, const zor::base::SettingsIO& settings_,
                             MediaDevices::MonitorFactory monitor_factory_)
    : log(&zor::log::Category::GetInstance("MediaControls")),
      settings(settings_),
      hardware_handler(handler),
      monitor_factory(std::move(monitor_factory_)) {
    FlfTrace trace(*log, "MediaControls");
    // The monitor gets a plain pointer to this object, which is why deinit stops and joins it
    // before anything else is torn down.
    mixer_monitor = CreateMixerControlMonitor(this);
}

// Covers objects on which deinit was never called; after an explicit call the destroyed flag makes
// this one return at once.
MediaControls::~MediaControls() {
    FlfTrace trace(*log, "~MediaControls");
    deinit();
}

// The object must already be owned by a shared_ptr. The handlers connected below keep a strong
// reference to it, so once init has run, dropping the outside references isn't enough to destroy
// it: deinit has to be called to break the cycle.
void MediaControls::init() {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "init");
    excluded_devices.clear();
    std::shared_ptr<MediaControls> self = shared_from_this();
    // With an inventory in place a repeated call connects nothing twice, though the exclusion list
    // has already been cleared.
    if (media_devices) {
        return;
    }
    media_devices = monitor_factory ? std::make_shared<MediaDevices>(settings, monitor_factory)
                                    : std::make_shared<MediaDevices>(settings);
    pnp_connection = media_devices->m_DevicePnP.connect(
        [self](const std::shared_ptr<ZvDevice>& device, bool added) {
            self->on_device_pnp(device, added);
        });
    default_device_connection = media_devices->m_DefaultDeviceChanged.connect(
        [self](const std::shared_ptr<ZvDevice>& device, bool a, bool b) {
            self->on_default_device_changed(device, a, b);
        });
    default_communication_devices_connection =
        media_devices->m_DefaultCommunicationDevicesChanged.connect(
            [self](const std::shared_ptr<ZvDevice>& device, bool a, bool b) {
                self->on_default_communication_devices_changed(device, a, b);
            });
    enumeration_completed_connection = media_devices->m_DeviceEnumerationCompleted.connect(
        [self] { self->on_device_enumeration_completed(); });
    // Comes last so that signals raised while the inventory starts up find their handlers
    // connected.
    media_devices->init();
}

// Ends the object's work once and for all. The caller should hold its own shared_ptr during the
// call, because the handlers released here may carry the last other references.
void MediaControls::deinit() {
    FlfTrace trace(*log, "deinit");
    // Tested before the sequence check, so a destructor running after an explicit deinit isn't
    // bound to the sequence.
    if (destroyed) {
        log->Trace("already destroyed");
        return;
    }
    ZOR_DCHECK_SEQUENCE(sequence);
    if (mixer_monitor) {
        mixer_monitor->RequestStop();
        // Waits for the monitor to finish, so that OnMixerControlChanged can't be called from it
        // while the rest is taken down.
        mixer_monitor->Join();
        mixer_monitor.reset();
    }
    if (media_devices) {
        media_devices->shutdown();
        media_devices.reset();
    }
    pnp_connection.disconnect();
    default_device_connection.disconnect();
    default_communication_devices_connection.disconnect();
    enumeration_completed_connection.disconnect();
    destroyed = true;
}

void MediaControls::OnMixerControlChanged(unsigned long volume_control_id) {
    FlfTrace trace(*log, "OnMixerControlChanged", "volume_control_id = %d",
                   static_cast<int>(volume_control_id));
    hardware_handler.MixerControlChanged(volume_control_id);
}

// --- inventory handlers ---

void MediaControls::on_device_enumeration_completed() {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "on_device_enumeration_completed");
    DeviceList all;
    if (media_devices) {
        media_devices->getAvailableDevices(all);
    }
    // Has to precede the choice of active devices and the final signal, so that both work with the
    // stored exclusions in place.
    apply_stored_exclusions();
    if (all.empty()) {
        log->Info("No available devices");
    }
    for (const auto& device : all) {
        log->Info("%s: device [%p]: %d, %s, %s, %s", "on_device_enumeration_completed",
                  static_cast<const void*>(device.get()), static_cast<int>(device->GetCategory()),
                  device->GetName().c_str(), device->GetName().c_str(),
                  device->GetUniqueId().c_str());
    }
    if (hid_manager) {
        // The list is rebuilt from scratch, which also drops devices that are gone and avoids
        // adding one twice.
        hid_manager->remove_all_hids();
        for (const auto& device : all) {
            if (device->GetCategory() != ZvDevice::HUMAN_INTERFACE) {
                continue;
            }
            // The category alone doesn't prove the type, so a device that fails the cast is passed
            // over.
            if (auto hid = std::dynamic_pointer_cast<ZvHumanInterfaceDevice>(device)) {
                hid_manager->add_hid(hid);
            }
        }
    }
    for (KDDeviceType type : {KDDeviceType_VideoCapture, KDDeviceType_AudioCapture,
                              KDDeviceType_AudioRender, KDDeviceType_HumanInterface}) {
        update_active_device(type);
    }
    update_active_ringing_device();
    // Raised last, so listeners find the active and ringing devices already updated.
    device_enumeration_completed();
}

void MediaControls::on_device_pnp(const std::shared_ptr<ZvDevice>& device, bool added) {
    ZOR_DCHECK_SEQUENCE(sequence);
    if (!device) {
        return;
    }
    FlfTrace trace(*log, "on_device_pnp", "device: %s, added: %s", device->GetName().c_str(),
                   added ? "true" : "false");
    if (added) {
        // Before the handlers read the lists; an arrival may list more
        // devices than the one announced (an audio rescan).
        apply_stored_exclusions();
    }
    // Listeners are told before the HID list and the active device are updated, for arrivals and
    // removals alike. A handler that asks for the active device here still sees the earlier
    // choice.
    device_pnp(device, added);
    const auto category = device->GetCategory();
    if (category == ZvDevice::HUMAN_INTERFACE && hid_manager) {
        if (added) {
            if (auto hid = std::dynamic_pointer_cast<ZvHumanInterfaceDevice>(device)) {
                hid_manager->add_hid(hid);
                // A device plugged in while the microphone is muted would otherwise show the wrong
                // state until the next mute change.
                if (hardware_handler.GetAudioInputMute()) {
                    log->Info("Muting arrived HID");
                    hid->SetLED(ZvHidLED::Mute, true);
                }
            }
        } else {
            hid_manager->remove_hid(device);
        }
    }
    // Only the kind of device that changed is chosen again, unlike the full pass after an
    // enumeration.
    update_active_device(MediaDeviceHelper::ToDeviceType(category));
    // Ringing uses the audio render devices too, so its choice can change with them.
    if (category == ZvDevice::AUDIO_RENDER) {
        update_active_ringing_device();
    }
}

// A change of the system default is only traced; it doesn't lead to a new choice of active device.
void MediaControls::on_default_device_changed(const std::shared_ptr<ZvDevice>&, bool, bool) {
    FlfTrace trace(*log, "on_default_device_changed");
}

void MediaControls::on_default_communication_devices_changed(const std::shared_ptr<ZvDevice>&, bool,
                                                             bool) {
    FlfTrace trace(*log, "on_default_communication_devices_changed");
}

// --- device lists ---

void MediaControls::GetAvailableDevices(DeviceList& out) const {
    FlfTrace trace(*log, "GetAvailableDevices");
    WaitOrThrow(devices_lock);
    // Built right after the wait succeeds, so the early return below also gives the lock back.
    Unlock unlock{devices_lock};
    if (!media_devices) {
        log->Warn("%s: media device is not defined!", "GetAvailableDevices");
        // The caller's list is left untouched, so anything it held before the call is still in it.
        return;
    }
    media_devices->getAvailableDevices(out);
}

// Follows the same pattern as the overload without a type. The named getters below go through it,
// so they share its locking and its handling of a missing inventory.
void MediaControls::GetAvailableDevices(KDDeviceType type, DeviceList& out) const {
    FlfTrace trace(*log, "GetAvailableDevices", "type = %d", static_cast<int>(type));
    WaitOrThrow(devices_lock);
    Unlock unlock{devices_lock};
    if (!media_devices) {
        log->Warn("%s: media devices is not defined!", "GetAvailableDevices");
        return;
    }
    media_devices->getAvailableDevices(type, out);
}

// Returns the list by value, so without an inventory the caller gets an empty list instead of an
// untouched one.
MediaControls::DeviceList MediaControls::listed_devices(KDDeviceType type) const {
    DeviceList list;
    WaitOrThrow(devices_lock);
    Unlock unlock{devices_lock};
    if (!media_devices) {
        log->Warn("media devices is not defined!");
        return list;
    }
    media_devices->getAvailableDevices(type, list);
    return list;
}

void MediaControls::GetAvailableVideoInputDevices(DeviceList& out) const {
    FlfTrace trace(*log, "GetAvailableVideoInputDevices");
    GetAvailableDevices(KDDeviceType_VideoCapture, out);
}

MediaControls::DeviceList MediaControls::GetAvailableVideoInputDevices() const {
    DeviceList out;
    GetAvailableVideoInputDevices(out);
    return out;
}

void MediaControls::GetAvailableAudioInputDevices(DeviceList& out) const {
    FlfTrace trace(*log, "GetAvailableAudioInputDevices");
    GetAvailableDevices(KDDeviceType_AudioCapture, out);
}

void MediaControls::GetAvailableAudioOutputDevices(DeviceList& out) const {
    FlfTrace trace(*log, "GetAvailableAudioOutputDevices");
    GetAvailableDevices(KDDeviceType_AudioRender, out);
}

// Ringing devices are not a category of their own: this gives the same list as the audio output
// getter.
void MediaControls::GetAvailableAudioRingingDevices(DeviceList& out) const {
    FlfTrace trace(*log, "GetAvailableAudioRingingDevices");
    GetAvailableDevices(KDDeviceType_AudioRender, out);
}

void MediaControls::GetAvailableHumanInterfaceDevices(DeviceList& out) const {
    FlfTrace trace(*log, "GetAvailableHumanInterfaceDevices");
    GetAvailableDevices(KDDeviceType_HumanInterface, out);
}

// Without an inventory, before init or after deinit, the answer is false.
bool MediaControls::IsAsyncScanDevicesInProgress() const {
    return media_devices && media_devices->isAsyncScanDevicesInProgress();
}

int MediaControls::GetNumberOfMonitors() const {
    FlfTrace trace(*log, "GetNumberOfMonitors");
    // The displays of the X server, numbered from 0 without gaps.
    constexpr long kMaxMonitors = 64;
    long count = 0;
    // Probes numbers upwards until one is invalid: with 0 and 1 valid and 2 not, the count is 2.
    // The bound of 64 ends the loop even if each probe succeeds.
    while (count < kMaxMonitors && zor::screencapturelib::IsValidMonitorNumber(count)) {
        ++count;
    }
    return static_cast<int>(count);
}

}  // namespace endpoint
