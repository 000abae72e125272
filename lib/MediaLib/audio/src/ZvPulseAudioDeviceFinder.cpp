/*
 * Lists PulseAudio sinks and sources and turns them into device objects carrying a name, a default
 * flag and, where one applies, a composite identifier. Enumeration and the default lookup both
 * read the devices of the finder's own direction, those of the opposite direction and the server's
 * default name, then build each result through createZvDeviceWithDetails. The index and name
 * lookups keep no cache: each takes a fresh listing, so an index is only as current as the listing
 * it came from. Query failures are logged and surface as empty lists or strings, which the lookups
 * turn into their "not found" values. Initialization of this unit registers the finder and device
 * factories.
 */
#include "zor/medialib/ZvPulseAudioDeviceFinder.h"

#include <algorithm>

#include "zor/log/Category.h"
#include "zor/medialib/LinuxUsbUtility.h"
#include "zor/medialib/ZvCompositeDevice.h"
#include "zor/medialib/ZvPulseAudioDevice.h"
#include "zor/platform/PulseIntrospect.h"

namespace {

using zor::platform::kPulseNoIndex;
using zor::platform::PulseConnection;
using zor::platform::PulseDeviceDetails;
using zor::platform::PulseTransport;

// The reference is bound on the first call, so logging does not depend on the order in which
// namespace-scope objects are initialized.
zor::log::Category& Log() {
    static zor::log::Category& log = zor::log::Category::GetInstance("ZvPulseAudioDeviceFinder");
    return log;
}

// Every sink or source, monitors included, by index.
bool ListAll(bool playback, std::vector<PulseDeviceDetails>& devices) {
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    if (!connection ||
        !zor::platform::ListPulseDeviceDetails(*connection, playback, devices, error)) {
        // Reached both when no connection was acquired and when the listing failed; error is
        // passed to both calls and carries the reason.
        Log().Error("%s: Pulse audio available devices were not found: %s", "scanPulseDevices",
                    error.c_str());
        // Callers in this file ignore the return value, so a failed listing must leave an empty
        // vector rather than a partly filled one.
        devices.clear();
        return false;
    }
    // Ordering by index makes the result independent of the order in which the server answers.
    // Related returns the first match, so this order also decides which device becomes the
    // partner.
    std::sort(
        devices.begin(), devices.end(),
        [](const PulseDeviceDetails& a, const PulseDeviceDetails& b) { return a.index < b.index; });
    return true;
}

// Drops the monitor sources, which carry a sink's output rather than a capture device. The vector
// is taken by value so that a caller can move its list in and get the same storage back.
std::vector<PulseDeviceDetails> Accepted(std::vector<PulseDeviceDetails> devices) {
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [](const PulseDeviceDetails& d) { return d.IsMonitor(); }),
                  devices.end());
    return devices;
}

// Asks the server for its default sink or source by name. An empty result covers both a failed
// query and a server that reports no default, so callers test for empty before comparing names.
std::string DefaultName(bool playback) {
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    PulseConnection::ServerInfo info;
    if (!connection || !connection->GetServerInfo(info, error)) {
        Log().Error("%s. Server info not read: %s", "GetDefaultDevice", error.c_str());
        return {};
    }
    return playback ? info.defaultSink : info.defaultSource;
}

// Finds the first non-monitor device of the other direction on the same card. The result points
// into otherDirection and is valid only while that vector lives unchanged.
const PulseDeviceDetails* Related(const PulseDeviceDetails& device,
                                  const std::vector<PulseDeviceDetails>& otherDirection) {
    // Devices without a card share kPulseNoIndex, so without this check two unrelated cardless
    // devices would count as a pair.
    if (device.card == kPulseNoIndex) {
        return nullptr;
    }
    for (auto& other : otherDirection) {
        if (!other.IsMonitor() && other.card == device.card) {
            return &other;
        }
    }
    return nullptr;
}

}  // namespace

// The sysfs tree is held as a member so that the USB lookups read from the tree given here.
ZvPulseAudioDeviceFinder::ZvPulseAudioDeviceFinder(ZvDevice::DeviceCategory category,
                                                   std::shared_ptr<ZvDeviceConfig> config,
                                                   zor::platform::SysfsTree tree)
    : ZvDeviceFinder(category, std::move(config)), m_tree(std::move(tree)) {}

// Builds the string that ties a capture and a render device of one piece of hardware together;
// empty means the device stands alone. Bluetooth and built-in devices are paired by card, USB
// devices through sysfs. For a source "in" and a sink "out" on one card, the render side returns
// related "in" + own "out" and the capture side own "in" + related "out", so both give "inout".
std::string ZvPulseAudioDeviceFinder::CompositeIdentifier(
    ZvDevice::DeviceCategory category, const PulseDeviceDetails& device,
    const std::vector<PulseDeviceDetails>& otherDirection, const zor::platform::SysfsTree& tree) {
    switch (zor::platform::PulseTransportOf(device.bus, device.formFactor)) {
        case PulseTransport::Bluetooth:
        case PulseTransport::BuiltIn:
            if (const PulseDeviceDetails* related = Related(device, otherDirection)) {
                // Both halves of a pair carry one identifier, capture half first.
                return category == ZvDevice::AUDIO_RENDER ? related->name + device.name
                                                          : device.name + related->name;
            }
            return {};
        case PulseTransport::Usb:
            // The USB device behind the card's sysfs path.
            if (!device.sysfsPath.empty() &&
                LinuxUsbUtility::isComposite(category, device.sysfsPath, tree)) {
                // The path identifies the USB device itself rather than one direction of it, so no
                // partner from otherDirection is needed here.
                return LinuxUsbUtility::getDeviceUsbPath(category, device.sysfsPath, tree);
            }
            return {};
        case PulseTransport::Other:
            return {};
    }
    // Covers a transport value outside the listed enumerators; the switch has no default case.
    return {};
}

ZvPulseAudioDeviceFinder::~ZvPulseAudioDeviceFinder() = default;

// Returns null for a category that is not audio. Otherwise the caller receives a newly allocated
// finder, with the sysfs tree left at its default argument.
ZvPulseAudioDeviceFinder* ZvPulseAudioDeviceFinder::Create(ZvDevice::DeviceCategory category,
                                                           std::shared_ptr<ZvDeviceConfig> config) {
    if (!ZvMediaDevice::isAudioCategory(category)) {
        return nullptr;
    }
    return new ZvPulseAudioDeviceFinder(category, std::move(config));
}

// Hands over both factories together, so that finders and the devices made for them come from the
// same backend. The device factory applies the same category check as Create.
void ZvPulseAudioDeviceFinder::Install() {
    InstallAudioDeviceFinderFactory(&ZvPulseAudioDeviceFinder::Create);
    InstallAudioDeviceFactory([](ZvDevice::DeviceCategory category) -> ZvAudioDevice* {
        return ZvMediaDevice::isAudioCategory(category) ? new ZvPulseAudioDevice(category)
                                                        : nullptr;
    });
}

// Prefers the active port's description and falls back to the device's own when there is none. The
// result can still be empty if both are, and createZvDeviceWithDetails then refuses the device.
std::string ZvPulseAudioDeviceFinder::DisplayName(const PulseDeviceDetails& device) {
    return device.activePortDescription.empty() ? device.description : device.activePortDescription;
}

std::vector<PulseDeviceDetails> ZvPulseAudioDeviceFinder::scanPulseDevices(
    ZvDevice::DeviceCategory category) {
    Log().Trace("%s:", "scanPulseDevices");
    std::vector<PulseDeviceDetails> devices;
    // Every category other than AUDIO_RENDER lists sources.
    ListAll(category == ZvDevice::AUDIO_RENDER, devices);
    devices = Accepted(std::move(devices));
    Log().Trace("%s. Devices Count = %d. DevCategory = %s", "scanPulseDevices",
                static_cast<int>(devices.size()), ZvDeviceCategoryName(category));
    return devices;
}

// Builds one device from a listing entry, or returns null when it has no name to serve as unique
// id or no text to display. otherDirection may include monitors, since Related skips them.
std::shared_ptr<ZvDevice> ZvPulseAudioDeviceFinder::createZvDeviceWithDetails(
    const PulseDeviceDetails& device, const std::vector<PulseDeviceDetails>& otherDirection,
    const std::string& defaultName) const {
    const std::string& uid = device.name;
    if (uid.empty()) {
        return nullptr;
    }
    const PulseTransport transport = zor::platform::PulseTransportOf(device.bus, device.formFactor);
    const std::string composite =
        CompositeIdentifier(GetCategory(), device, otherDirection, m_tree);
    const std::string name = DisplayName(device);
    if (name.empty()) {
        return nullptr;
    }
    auto audio = std::make_shared<ZvPulseAudioDevice>(GetCategory());
    audio->SetInternal(transport == PulseTransport::BuiltIn);
    // The PulseAudio name is both the unique id and the name used to address the device, which is
    // why getAudioDeviceIDFromUID can search by name.
    audio->SetUniqueId(uid);
    audio->SetPulseName(uid);
    audio->SetName(name);
    // The first test keeps an unread default from matching anything.
    audio->SetDefault(!defaultName.empty() && defaultName == uid);
    std::shared_ptr<ZvDevice> result = audio;
    // Only a device with an identifier gets composite information; for the others the log line
    // below prints whatever GetCompositeIdentifier returns by default.
    if (!composite.empty()) {
        ZvCompositeDevice::AddCompositeInfoToDevice(false, result, composite.c_str());
    }
    Log().Info(
        "%s: Added %s device: name = %s, data_source_name = %s, UniqueId = %s, "
        "composite_id = %s",
        "createZvDeviceWithDeviceID", ZvDeviceCategoryName(GetCategory()),
        device.description.c_str(), device.activePortDescription.c_str(), uid.c_str(),
        result->GetCompositeIdentifier().c_str());
    return result;
}

// Appends to devices without clearing it, so entries already there stay. The opposite direction
// and the default name are read once before the loop instead of once per device.
void ZvPulseAudioDeviceFinder::EnumerateDevices(
    std::vector<std::shared_ptr<ZvDevice>>& devices) const {
    Log().Trace("%s(): enter", "EnumerateDevices");
    const auto own = scanPulseDevices(GetCategory());
    std::vector<PulseDeviceDetails> other;
    ListAll(!PlaybackFinder(), other);
    const std::string defaultName = DefaultName(PlaybackFinder());
    for (const auto& device : own) {
        // A device that cannot be built is skipped and the rest are still added.
        if (auto made = createZvDeviceWithDetails(device, other, defaultName)) {
            devices.push_back(std::move(made));
        }
    }
}

// Matches the server's default name against an unfiltered listing, so a monitor source set as
// default is found here although EnumerateDevices leaves it out. Null means that no default was
// read, that it is not in the listing, or that it could not be built.
std::shared_ptr<ZvDevice> ZvPulseAudioDeviceFinder::GetDefaultDevice() const {
    Log().Trace("%s(): enter", "GetDefaultDevice");
    const std::string defaultName = DefaultName(PlaybackFinder());
    if (defaultName.empty()) {
        return nullptr;
    }
    // The default is not filtered by the scan's rules.
    std::vector<PulseDeviceDetails> own;
    std::vector<PulseDeviceDetails> other;
    ListAll(PlaybackFinder(), own);
    ListAll(!PlaybackFinder(), other);
    for (const auto& device : own) {
        if (device.name == defaultName) {
            return createZvDeviceWithDetails(device, other, defaultName);
        }
    }
    return nullptr;
}

// Maps an index to the PulseAudio name. Sinks and sources are numbered separately, so playback
// must match the direction the index came from.
std::string ZvPulseAudioDeviceFinder::getAudioDeviceUniqueID(std::uint32_t index, bool playback) {
    std::vector<PulseDeviceDetails> devices;
    ListAll(playback, devices);
    for (auto& device : devices) {
        if (device.index == index) {
            return device.name;
        }
    }
    return {};
}

std::string ZvPulseAudioDeviceFinder::getAudioDeviceName(std::uint32_t index, bool playback) {
    std::vector<PulseDeviceDetails> devices;
    ListAll(playback, devices);
    for (auto& device : devices) {
        if (device.index == index) {
            return DisplayName(device);
        }
    }
    return {};
}

// The reverse of getAudioDeviceUniqueID. kPulseNoIndex stands for "not found", because zero is a
// valid index.
std::uint32_t ZvPulseAudioDeviceFinder::getAudioDeviceIDFromUID(const std::string& uid,
                                                                bool playback) {
    std::vector<PulseDeviceDetails> devices;
    ListAll(playback, devices);
    for (auto& device : devices) {
        if (device.name == uid) {
            return device.index;
        }
    }
    return kPulseNoIndex;
}

std::string ZvPulseAudioDeviceFinder::getAudioDeviceModelUniqueID(std::uint32_t index,
                                                                  bool playback) {
    std::vector<PulseDeviceDetails> devices;
    ListAll(playback, devices);
    for (auto& device : devices) {
        if (device.index == index) {
            return device.productId;
        }
    }
    return {};
}

// An index that is not listed gives Other, the same answer as a device whose transport is not
// recognised.
PulseTransport ZvPulseAudioDeviceFinder::getAudioDeviceTransportType(std::uint32_t index,
                                                                     bool playback) {
    std::vector<PulseDeviceDetails> devices;
    ListAll(playback, devices);
    for (auto& device : devices) {
        if (device.index == index) {
            return zor::platform::PulseTransportOf(device.bus, device.formFactor);
        }
    }
    return PulseTransport::Other;
}

// Returns the index of the partner in the opposite direction, which is meaningful only with
// playback inverted.
std::uint32_t ZvPulseAudioDeviceFinder::get_related_device(std::uint32_t index, bool playback) {
    std::vector<PulseDeviceDetails> own;
    std::vector<PulseDeviceDetails> other;
    ListAll(playback, own);
    ListAll(!playback, other);
    for (auto& device : own) {
        if (device.index == index) {
            if (const PulseDeviceDetails* related = Related(device, other)) {
                return related->index;
            }
            // The device was found but has no partner; leaving the loop reaches the same log line
            // and result as an unknown index.
            break;
        }
    }
    Log().Info("%s: could not get related devices: device_id: %X, status: %u", "get_related_device",
               index, 0u);
    return kPulseNoIndex;
}

// An empty uid is rejected first, since it would equal the empty name DefaultName returns on
// failure.
bool ZvPulseAudioDeviceFinder::isDefault(const std::string& uid, bool playback) {
    return !uid.empty() && DefaultName(playback) == uid;
}

// Gives the indexes in ascending order with monitors left out, as the scan sorts and filters them.
std::vector<std::uint32_t> ZvPulseAudioDeviceFinder::CaptureDeviceIds() {
    std::vector<std::uint32_t> ids;
    for (auto& device : scanPulseDevices(ZvDevice::AUDIO_CAPTURE)) {
        ids.push_back(device.index);
    }
    return ids;
}

// An empty uniqueId selects the server's current default. PulseAudio's "no index" value is
// translated to kNoAudioDevice here, so callers test for that one constant only.
std::uint32_t ZvPulseAudioDeviceFinder::DeviceIdOfUniqueId(bool renderer,
                                                           const std::string& uniqueId) {
    const std::string name = uniqueId.empty() ? DefaultName(renderer) : uniqueId;
    const std::uint32_t index =
        name.empty() ? kPulseNoIndex : getAudioDeviceIDFromUID(name, renderer);
    return index == kPulseNoIndex ? kNoAudioDevice : index;
}

std::string ZvPulseAudioDeviceFinder::DeviceName(bool renderer, std::uint32_t id) {
    return getAudioDeviceName(id, renderer);
}

std::string ZvPulseAudioDeviceFinder::DeviceModelUniqueId(bool renderer, std::uint32_t id) {
    return getAudioDeviceModelUniqueID(id, renderer);
}

namespace {

// The process's audio finders and devices are PulseAudio's from the start.
const bool g_installed = [] {
    ZvPulseAudioDeviceFinder::Install();
    return true;
}();

}  // namespace
