/*
 * Feeds device discovery from a table in memory. The registry installs one factory for the audio,
 * video and HID finders; each finder it makes holds the shared table and, when asked to enumerate,
 * has the table build fresh device objects for its category. A test edits the table through the
 * registry, and the next enumeration shows the change. One mutex covers both the entries and the
 * enumeration counts.
 */
#include "FakeDevices.h"

#include <algorithm>

namespace zor::mediaengine::test {

FakeDevice::FakeDevice(DeviceCategory category, const std::string& id, const std::string& name,
                       bool internal)
    : ZvDevice(category), m_internal(internal) {
    SetUniqueId(id);
    SetName(name);
}

FakeHidDevice::FakeHidDevice(const std::string& path, const std::string& name) {
    SetUniqueId(path);
    SetName(name);
}

// Replaces the whole list of the category; an empty vector leaves it without devices. Other
// categories are untouched.
void FakeSystem::Set(ZvDevice::DeviceCategory category, std::vector<Entry> entries) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[category] = std::move(entries);
}

// Does not check for an ID already listed, so adding one twice makes enumeration yield two devices
// with that ID.
void FakeSystem::Add(ZvDevice::DeviceCategory category, Entry entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[category].push_back(std::move(entry));
}

// Erases every entry with this ID, duplicates included; an unknown ID changes no device.
void FakeSystem::Remove(ZvDevice::DeviceCategory category, const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& list = m_entries[category];
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Entry& e) { return e.id == id; }),
               list.end());
}

// Appends to `out` without clearing it. Each call makes new objects, so the same entry enumerated
// twice gives two devices equal by ID but not by pointer.
void FakeSystem::Enumerate(ZvDevice::DeviceCategory category, ZvDeviceList& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted before the lookup, so a scan of a category without entries counts too.
    ++m_enumerations[category];
    auto it = m_entries.find(category);
    if (it == m_entries.end()) {
        return;
    }
    for (const auto& e : it->second) {
        // HID entries need the HID class, which takes no internal flag, so `internal` has no
        // effect for them.
        if (category == ZvDevice::HUMAN_INTERFACE) {
            out.push_back(std::make_shared<FakeHidDevice>(e.id, e.name));
        } else {
            out.push_back(std::make_shared<FakeDevice>(category, e.id, e.name, e.internal));
        }
    }
}

int FakeSystem::Enumerations(ZvDevice::DeviceCategory category) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looks up with find rather than operator[], so that asking about a category never scanned
    // gives 0 without adding a key.
    auto it = m_enumerations.find(category);
    return it == m_enumerations.end() ? 0 : it->second;
}

namespace {

class FakeFinder : public ZvDeviceFinder {
public:
    FakeFinder(ZvDevice::DeviceCategory category, std::shared_ptr<ZvDeviceConfig> config,
               std::shared_ptr<FakeSystem> system)
        : ZvDeviceFinder(category, std::move(config)), m_system(std::move(system)) {}
    std::shared_ptr<ZvDevice> GetDefaultDevice() const override { return nullptr; }
    void EnumerateDevices(ZvDeviceList& devices) const override {
        m_system->Enumerate(GetCategory(), devices);
    }

private:
    std::shared_ptr<FakeSystem> m_system;
};

}  // namespace

FakeFinderRegistry::FakeFinderRegistry() : m_system(std::make_shared<FakeSystem>()) {
    // The factory captures this shared pointer and not `this`, so finders that outlive the
    // registry still have a valid table.
    auto system = m_system;
    auto factory = [system](ZvDevice::DeviceCategory category,
                            std::shared_ptr<ZvDeviceConfig> config) -> ZvDeviceFinder* {
        return new FakeFinder(category, std::move(config), system);
    };
    InstallAudioDeviceFinderFactory(factory);
    InstallVideoDeviceFinderFactory(factory);
    InstallHIDFinderFactory(factory);
}

// An empty function takes the place of each factory. Finders already made keep working, since each
// shares ownership of the table.
FakeFinderRegistry::~FakeFinderRegistry() {
    InstallAudioDeviceFinderFactory({});
    InstallVideoDeviceFinderFactory({});
    InstallHIDFinderFactory({});
}

}  // namespace zor::mediaengine::test
