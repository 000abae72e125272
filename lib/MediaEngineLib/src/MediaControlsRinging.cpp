// Media controls: the ringing device and the human-interface device (HID).

#include <string>

#include "MediaControlsInternal.h"
#include "MediaEngineLib/HidManager.h"
#include "MediaEngineLib/SWEPHandler.h"
#include "endpoint/MediaControls.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace endpoint {

using controls::DeviceText;
using controls::NameOf;

// --- ringing device ---

std::shared_ptr<ZvDevice> MediaControls::GetPreferredRingingDevice() const {
    DeviceIdAndName id;
    Split(settings.ReadString(g_sPreferredRingDev), id);
    const DeviceList list = listed_devices(KDDeviceType_AudioRender);
    return GetDeviceByUniqueIdAndName(ZvDevice::AUDIO_RENDER, id, &list);
}

bool MediaControls::SetPreferredRingingDevice(const std::shared_ptr<ZvDevice>& device) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetPreferredRingingDevice", "\"%s\"", NameOf(device));
    if (device && device->GetCategory() != ZvDevice::AUDIO_RENDER) {
        log->Error("%s: Invalid device category (%d) for ringing device.",
                   "SetPreferredRingingDevice", static_cast<int>(device->GetCategory()));
        return false;
    }
    const std::string text = DeviceText(device);
    if (settings.ReadString(g_sPreferredRingDev) == text) {
        log->Trace("%s: Ringing device (%s) is already set as preferred. Skipped.",
                   "SetPreferredRingingDevice", text.c_str());
        return true;
    }
    long last_error = 0;
    if (!settings.WriteString(g_sPreferredRingDev, text, last_error)) {
        log->Warn("%s: Failed! LastError : %d", "SetPreferredRingingDevice",
                  static_cast<int>(last_error));
        return false;
    }
    device_preferred_changed();
    update_active_ringing_device();
    return true;
}

std::shared_ptr<ZvDevice> MediaControls::GetActiveRingingDevice() const {
    return hardware_handler.get_ringing_device();
}

void MediaControls::update_active_ringing_device() {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "update_active_ringing_device");
    hardware_handler.set_ringing_device(select_ringing_device());
}

std::shared_ptr<ZvDevice> MediaControls::select_ringing_device() {
    FlfTrace trace(*log, "select_ringing_device");
    update_excluded_devices(KDDeviceType_AudioRender);
    if (auto preferred = GetPreferredRingingDevice(); preferred && !is_excluded_device(preferred)) {
        return preferred;
    }
    return select_device(KDDeviceType_AudioRender, nullptr);
}

// --- HID ---

std::shared_ptr<ZvDevice> MediaControls::GetPreferredHID() const {
    if (!media_devices) {
        log->Warn("media devices is not defined!");
        return nullptr;
    }
    DeviceIdAndName id;
    Split(settings.ReadString(preferred_key(KDDeviceType_HumanInterface)), id);
    std::string composite;
    if (id.m_DeviceId.empty()) {
        const auto microphone = preferred_device(KDDeviceType_AudioCapture);
        const auto speaker = preferred_device(KDDeviceType_AudioRender);
        if (microphone && speaker &&
            microphone->GetCompositeIdentifier() == speaker->GetCompositeIdentifier()) {
            id.m_DeviceId = microphone->GetUniqueId();
            composite = microphone->GetCompositeIdentifier();
        }
    }
    if (!id.m_DeviceId.empty()) {
        log->Info("%s: preferred HID: %s", "GetPreferredHID", id.m_DeviceId.c_str());
    }
    DeviceList hids;
    media_devices->getAvailableDevices(KDDeviceType_HumanInterface, hids);
    for (const auto& hid : hids) {
        if (!hid) {
            continue;
        }
        if (hid->GetUniqueId() == id.m_DeviceId ||
            (!composite.empty() && hid->GetCompositeIdentifier() == composite)) {
            return hid;
        }
    }
    return nullptr;
}

bool MediaControls::SetPreferredHID(const std::shared_ptr<ZvDevice>& device) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetPreferredHID", "\"%s\"", NameOf(device));
    const std::string& key = preferred_key(KDDeviceType_HumanInterface);
    if (!device) {
        long ignored = 0;
        settings.WriteString(key, std::string(), ignored);
        if (hid_manager) {
            hid_manager->set_active_hid(nullptr);
        }
        return true;
    }
    if (device->GetCategory() != ZvDevice::HUMAN_INTERFACE) {
        log->Error("%s: Invalid device category (%d) for human interface device.",
                   "SetPreferredHID", static_cast<int>(device->GetCategory()));
        return false;
    }
    const bool mute = hardware_handler.GetAudioInputMute();
    const std::string text = DeviceText(device);
    if (settings.ReadString(key) == text) {
        hardware_handler.SetAudioInputMute(mute);
        log->Trace("%s: Human interface device (%s) is already set as preferred. Skipped.",
                   "SetPreferredHID", text.c_str());
        return true;
    }
    long last_error = 0;
    if (!settings.WriteString(key, text, last_error)) {
        log->Warn("%s: Failed! LastError : %d", "SetPreferredHID", static_cast<int>(last_error));
        return false;
    }
    device_preferred_changed();
    update_active_device(KDDeviceType_HumanInterface);
    // The new HID shows the microphone's mute state.
    hardware_handler.SetAudioInputMute(mute);
    return true;
}

std::shared_ptr<ZvDevice> MediaControls::GetActiveHID() const {
    return hid_manager ? hid_manager->get_active_hid() : nullptr;
}

std::shared_ptr<ZvDevice> MediaControls::select_hid() {
    FlfTrace trace(*log, "select_hid");
    update_excluded_devices(KDDeviceType_HumanInterface);
    if (auto preferred = GetPreferredHID(); preferred && !is_excluded_device(preferred)) {
        return preferred;
    }
    return nullptr;
}

}  // namespace endpoint
