// Media controls: preferred, excluded and active devices, and the choice of
// the active device of each type.

#include <string>

#include "MediaControlsInternal.h"
#include "MediaEngineLib/HidManager.h"
#include "MediaEngineLib/MediaDeviceHelper.h"
#include "MediaEngineLib/SWEPHandler.h"
#include "endpoint/MediaControls.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace endpoint {

namespace {

const std::string kPreferredHID = "PreferredHID";
const std::string kNoKey;

}  // namespace

// Returns a reference, so each result is an object with static lifetime. Types without a
// preference get kNoKey, which set_preferred_device must test for before it writes.
const std::string& MediaControls::preferred_key(KDDeviceType type) {
    switch (type) {
        case KDDeviceType_VideoCapture:
            return g_sPreferredVI;
        case KDDeviceType_AudioCapture:
            return g_sPreferredAI;
        case KDDeviceType_AudioRender:
            return g_sPreferredAO;
        case KDDeviceType_HumanInterface:
            return kPreferredHID;
        default:
            return kNoKey;
    }
}

using controls::DeviceText;
using controls::NameOf;

// --- preferences ---

bool MediaControls::SetPreferredDevice(KDDeviceType type, const std::shared_ptr<ZvDevice>& device) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetPreferredDevice", "%s \"%s\"", to_string(type), NameOf(device));
    // The result of storing is kept for the return value only: the composite device is updated for
    // the two audio types even when the write failed.
    const bool stored = set_preferred_device(type, DeviceText(device));
    if (type == KDDeviceType_AudioCapture || type == KDDeviceType_AudioRender) {
        update_composite_device(type, device);
    }
    return stored;
}

// The store behind both other setters. An unchanged text returns true early, with no write, no
// notification and no new device choice; a failed write also leaves the active device as it is.
bool MediaControls::set_preferred_device(KDDeviceType type, const std::string& text) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "set_preferred_device", "%s \"%s\"", to_string(type), text.c_str());
    const std::string& key = preferred_key(type);
    if (key.empty()) {
        // The empty key names the whole subkey: writing it would replace every setting.
        log->Warn("%s: no preference for device type %d", "set_preferred_device",
                  static_cast<int>(type));
        return false;
    }
    if (settings.ReadString(key) == text) {
        log->Trace("%s Device \"%s\" is already set as preferred", "set_preferred_device",
                   text.c_str());
        return true;
    }
    long last_error = 0;
    if (!settings.WriteString(key, text, last_error)) {
        log->Warn("%s failed, last error %d", "set_preferred_device", static_cast<int>(last_error));
        return false;
    }
    // The notification comes before the new choice, so whatever it runs still finds the earlier
    // active device in the handler.
    device_preferred_changed();
    update_active_device(type);
    return true;
}

// Builds the stored text from its parts: id "a1" and name "Mic" give "a1;Mic", and an empty name
// gives just "a1". An empty id gives an empty text whatever the name is, which clears the
// preference.
bool MediaControls::set_preferred_device(KDDeviceType type, const std::string& id,
                                         const std::string& name) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "set_preferred_device", "%s \"%s\" \"%s\"", to_string(type), id.c_str(),
                   name.c_str());
    std::string text;
    if (!id.empty()) {
        text = name.empty() ? id : id + ";" + name;
    }
    return set_preferred_device(type, text);
}

// Reverses the joining done by set_preferred_device: Split takes the stored text apart into id and
// name.
DeviceIdAndName MediaControls::GetPreferredDeviceId(KDDeviceType type) const {
    DeviceIdAndName id;
    Split(settings.ReadString(preferred_key(type)), id);
    return id;
}

// Resolves the stored preference against the devices listed now. The list is a local copy; the
// returned shared_ptr keeps the device alive after it is gone.
std::shared_ptr<ZvDevice> MediaControls::preferred_device(KDDeviceType type) const {
    FlfTrace trace(*log, "preferred_device", "%s", to_string(type));
    const DeviceIdAndName id = GetPreferredDeviceId(type);
    const DeviceList list = listed_devices(type);
    return GetDeviceByUniqueIdAndName(MediaDeviceHelper::ToDeviceCategory(type), id, &list);
}

// --- exclusions ---

bool MediaControls::ExcludeDevice(const std::shared_ptr<ZvDevice>& device, bool exclude) {
    // Keeps the device's own flag and the two stored lists in step, then lets the active device be
    // chosen again. A null device is refused before anything is read.
    ZOR_DCHECK_SEQUENCE(sequence);
    if (!device) {
        return false;
    }
    FlfTrace trace(*log, "ExcludeDevice", "\"%s\", %d", device->GetName().c_str(), exclude ? 1 : 0);
    const KDDeviceType type = MediaDeviceHelper::ToDeviceType(device->GetCategory());
    const std::string& ids_key = MediaDeviceHelper::GetIdsExcludedDevicesRegistryKey(type);
    const std::string& names_key = MediaDeviceHelper::GetNamesExcludedDevicesRegistryKey(type);
    std::string ids = settings.ReadString(ids_key);
    std::string names = settings.ReadString(names_key);
    // Set only when the flag really changes, so excluding a device twice neither rewrites the
    // settings nor adds a second entry.
    bool write = false;
    if (exclude && !device->IsExcluded()) {
        device->SetExcluded(true);
        MediaDeviceHelper::AddDeviceToIDsAndNames(device, ids, names);
        write = true;
    } else if (!exclude && device->IsExcluded()) {
        device->SetExcluded(false);
        // A device that was excluded before it was found stays excluded.
        if (!device->IsExcluded()) {
            MediaDeviceHelper::RemoveDeviceFromIDsOrNames(device, ids, names);
            write = true;
        }
    }
    bool stored = true;
    if (write) {
        long last_error = 0;
        // The operands run in order: an empty key stops before any write, and the names are
        // written only once the ids were. A failure changes just the result: the device keeps its
        // new flag and the steps below still run.
        if (ids_key.empty() || !settings.WriteString(ids_key, ids, last_error) ||
            !settings.WriteString(names_key, names, last_error)) {
            log->Warn("%s: the excluded devices could not be stored, last error %d",
                      "ExcludeDevice", static_cast<int>(last_error));
            stored = false;
        }
    }
    // Reached even when nothing changed, so a repeated call still notifies and chooses again.
    device_excluded_changed();
    update_active_device(type);
    // Ringing plays on a render device, so only a change to that category can affect the ringing
    // choice.
    if (device->GetCategory() == ZvDevice::AUDIO_RENDER) {
        update_active_ringing_device();
    }
    return stored;
}

// Carries the stored lists over to the flags of the devices listed now. It only sets flags: it
// clears none, sends no notification and chooses no active device, which is left to the caller.
void MediaControls::apply_stored_exclusions() {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "apply_stored_exclusions");
    for (KDDeviceType type : {KDDeviceType_VideoCapture, KDDeviceType_AudioCapture,
                              KDDeviceType_AudioRender, KDDeviceType_HumanInterface}) {
        const std::string ids =
            settings.ReadString(MediaDeviceHelper::GetIdsExcludedDevicesRegistryKey(type));
        const std::string names =
            settings.ReadString(MediaDeviceHelper::GetNamesExcludedDevicesRegistryKey(type));
        // With nothing stored for the type no device can match, so the devices need not be listed
        // at all.
        if (ids.empty() && names.empty()) {
            continue;
        }
        for (const auto& device : listed_devices(type)) {
            // Id and name must both be found in the lists, so a device that shares only its name
            // with an excluded one stays usable.
            if (!device || device->IsExcluded() ||
                !MediaDeviceHelper::IsDeviceInIDsAndOrNames(
                    device, ids, names, MediaDeviceHelper::FIND_BY_ID_AND_NAME)) {
                continue;
            }
            device->SetExcluded(true);
            log->Info("%s: Device %s;%s is excluded by the stored lists", "apply_stored_exclusions",
                      device->GetUniqueId().c_str(), device->GetName().c_str());
        }
    }
}

// Appends to out without clearing it; a caller that wants only this type's devices passes an empty
// list.
void MediaControls::GetExcludedDevices(KDDeviceType type, DeviceList& out) const {
    FlfTrace trace(*log, "GetExcludedDevices", "%s", to_string(type));
    DeviceList list;
    GetAvailableDevices(type, list);
    for (const auto& device : list) {
        if (device && device->IsExcluded()) {
            out.push_back(device);
        }
    }
}

// Rebuilds excluded_devices for one type. The set is shared by all types and holds just the latest
// one, so is_excluded_device answers correctly only for the type passed here last.
void MediaControls::update_excluded_devices(KDDeviceType type) {
    FlfTrace trace(*log, "update_excluded_devices", "%s", to_string(type));
    excluded_devices.clear();
    DeviceList excluded;
    GetExcludedDevices(type, excluded);
    for (const auto& device : excluded) {
        const std::string text = DeviceText(device);
        excluded_devices.insert(text);
        log->Trace("%s: Device %s inserted to list of excluded devices", "update_excluded_devices",
                   text.c_str());
    }
}

// Looks in the set filled by update_excluded_devices, not at the device's own flag, and must use
// the same DeviceText form that was inserted there. Null counts as not excluded, so callers test
// for it themselves.
bool MediaControls::is_excluded_device(const std::shared_ptr<ZvDevice>& device) const {
    FlfTrace trace(*log, "is_excluded_device", "%s", NameOf(device));
    if (!device || excluded_devices.empty()) {
        return false;
    }
    return excluded_devices.count(DeviceText(device)) != 0;
}

// The test that select_device applies to its candidates: not null, not in the current excluded
// set, and not equal to the device to avoid. A null device_to_avoid rules nothing out.
bool MediaControls::is_acceptable(const std::shared_ptr<ZvDevice>& device,
                                  const std::shared_ptr<ZvDevice>& device_to_avoid) const {
    if (!device || is_excluded_device(device)) {
        return false;
    }
    return !device_to_avoid || !device_to_avoid->isEqual(device.get());
}

// --- active devices ---

void MediaControls::GetActiveMediaDevices(DeviceList& out) const {
    // Appends in a fixed order: video capture, audio capture, audio render, ringing. The human
    // interface device is not among them.
    FlfTrace trace(*log, "GetActiveMediaDevices");
    out.push_back(hardware_handler.get_media_device(KDDeviceType_VideoCapture));
    out.push_back(hardware_handler.get_media_device(KDDeviceType_AudioCapture));
    out.push_back(hardware_handler.get_media_device(KDDeviceType_AudioRender));
    out.push_back(hardware_handler.get_ringing_device());
}

// Audio and video devices come from the hardware handler, the human interface device from
// hid_manager. Without a manager, or for another type, the result is null, which select_device
// treats as having no current device.
std::shared_ptr<ZvDevice> MediaControls::active_device(KDDeviceType type) const {
    switch (type) {
        case KDDeviceType_VideoCapture:
        case KDDeviceType_AudioCapture:
        case KDDeviceType_AudioRender:
            return hardware_handler.get_media_device(type);
        case KDDeviceType_HumanInterface:
            return hid_manager ? hid_manager->get_active_hid() : nullptr;
        default:
            return nullptr;
    }
}

std::shared_ptr<ZvDevice> MediaControls::GetDevice(const std::string& id, const std::string& name,
                                                   int type) const {
    if (id.empty()) {
        return nullptr;
    }
    FlfTrace trace(*log, "GetDevice");
    DeviceList list;
    GetAvailableDevices(static_cast<KDDeviceType>(type), list);
    for (const auto& device : list) {
        // Both id and name must be equal to the listed ones; a device that kept its id but was
        // renamed is not found.
        if (device && device->GetUniqueId() == id && device->GetName() == name) {
            return device;
        }
    }
    log->Warn("%s: GetDevice: Failed to find the device %s", "GetDevice", name.c_str());
    return nullptr;
}

// Chooses again and hands the result to its user. Video stops after the first part; audio types go
// on to the human interface device, because that choice is made again whenever an audio device may
// have changed. Undefined runs both parts.
void MediaControls::update_active_device(KDDeviceType type) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "update_active_device", "%s", to_string(type));
    if (type >= KDDeviceType_Undefined && type <= KDDeviceType_AudioRender) {
        hardware_handler.set_media_device(type, select_device(type, nullptr));
        if (type == KDDeviceType_VideoCapture) {
            return;
        }
    }
    if ((type == KDDeviceType_Undefined || type == KDDeviceType_AudioCapture ||
         type == KDDeviceType_AudioRender || type == KDDeviceType_HumanInterface) &&
        hid_manager) {
        // No match leaves the present human interface device active instead of clearing it.
        if (auto hid = select_hid()) {
            hid_manager->set_active_hid(hid);
        }
    }
}

// Tries the preferred device, then the current one, then the system default, then the first
// acceptable one listed. The result is never null: the last resort is an empty device of the
// category. For example, with the preferred headset excluded and the current speaker still listed,
// the speaker stays.
std::shared_ptr<ZvDevice> MediaControls::select_device(
    KDDeviceType type, const std::shared_ptr<ZvDevice>& device_to_avoid) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "select_device", "%s device_to_avoid \"%s\"", to_string(type),
                   NameOf(device_to_avoid));
    // Must come first: is_acceptable below reads the excluded set, which may still hold another
    // type's devices.
    update_excluded_devices(type);
    if (auto preferred = preferred_device(type); is_acceptable(preferred, device_to_avoid)) {
        return preferred;
    }
    DeviceList list;
    GetAvailableDevices(type, list);
    if (auto current = active_device(type); is_acceptable(current, device_to_avoid)) {
        // The handler may still hold a device that was unplugged, so the current one is kept only
        // while the list has its equal.
        for (const auto& device : list) {
            if (device && device->isEqual(current.get())) {
                return current;
            }
        }
    }
    const auto category = MediaDeviceHelper::ToDeviceCategory(type);
    if (auto fallback = GetDefaultDevice(category); is_acceptable(fallback, device_to_avoid)) {
        // The inventory's object of the default device, when it lists it.
        for (const auto& device : list) {
            if (device && device->isEqual(fallback.get())) {
                return device;
            }
        }
        return fallback;
    }
    // Neither preference, current device nor default would do: list order decides.
    for (const auto& device : list) {
        if (is_acceptable(device, device_to_avoid)) {
            return device;
        }
    }
    // A device with only a category stands for "none", so callers can use the result without a
    // null check.
    return std::make_shared<ZvDevice>(category);
}

// Used when a device must be left, for instance because it is going away: the same order of choice
// as select_device, with that device ruled out at each step.
std::shared_ptr<ZvDevice> MediaControls::select_another_device(
    std::shared_ptr<ZvDevice> device_to_avoid, KDDeviceType type) {
    FlfTrace trace(*log, "select_another_device", "\"%s\", %s", DeviceText(device_to_avoid).c_str(),
                   to_string(type));
    return select_device(type, device_to_avoid);
}

}  // namespace endpoint
