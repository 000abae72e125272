// Media controls: the other parts of a composite USB device.

#include <algorithm>

#include "MediaEngineLib/HidManager.h"
#include "endpoint/MediaControls.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace endpoint {

namespace {

// Some HID of the list shares the device's composite identifier (empty
// identifiers compare equal).
bool TiedToHid(const std::shared_ptr<ZvDevice>& device, const MediaControls::DeviceList& hids) {
    return device && std::any_of(hids.begin(), hids.end(), [&](const auto& hid) {
               return hid && hid->GetCompositeIdentifier() == device->GetCompositeIdentifier();
           });
}

}  // namespace

// A newly preferred microphone or speaker takes the other direction and the
// HID along onto its composite device, or the other direction off a
// composite device when it is no part of one.
void MediaControls::update_composite_device(KDDeviceType type,
                                            const std::shared_ptr<ZvDevice>& device) {
    FlfTrace trace(*log, "update_composite_device", "%s \"%s\"", to_string(type),
                   device ? device->GetName().c_str() : "");
    bool hid_moved = false;
    if (type == KDDeviceType_AudioRender) {
        hid_moved = update_audio_device(KDDeviceType_AudioCapture, device);
    } else if (type == KDDeviceType_AudioCapture) {
        hid_moved = update_audio_device(KDDeviceType_AudioRender, device);
    }
    if (!hid_moved && hid_manager) {
        hid_manager->set_active_hid(nullptr);
    }
}

bool MediaControls::update_audio_device(KDDeviceType other,
                                        const std::shared_ptr<ZvDevice>& device) {
    FlfTrace trace(*log, "update_audio_device", "%s", to_string(other));
    if (!device) {
        return false;
    }
    DeviceList hids;
    GetAvailableDevices(KDDeviceType_HumanInterface, hids);
    const auto other_active = active_device(other);
    const std::string& composite = device->GetCompositeIdentifier();
    if (composite.empty()) {
        if (hids.empty() || !TiedToHid(other_active, hids)) {
            return false;
        }
        DeviceList candidates;
        GetAvailableDevices(other, candidates);
        for (const auto& candidate : candidates) {
            if (candidate && !TiedToHid(candidate, hids)) {
                set_preferred_device(other, candidate->GetUniqueId());
                break;
            }
        }
        return false;
    }
    DeviceList candidates;
    GetAvailableDevices(other, candidates);
    for (const auto& candidate : candidates) {
        if (candidate && candidate->GetCompositeIdentifier() == composite) {
            set_preferred_device(other, candidate->GetUniqueId());
            return update_hid_device(device);
        }
    }
    return false;
}

bool MediaControls::update_hid_device(const std::shared_ptr<ZvDevice>& device) {
    FlfTrace trace(*log, "update_hid_device");
    DeviceList hids;
    GetAvailableDevices(KDDeviceType_HumanInterface, hids);
    for (const auto& hid : hids) {
        if (hid && hid->GetCompositeIdentifier() == device->GetCompositeIdentifier()) {
            SetPreferredHID(hid);
            return true;
        }
    }
    return false;
}

}  // namespace endpoint
