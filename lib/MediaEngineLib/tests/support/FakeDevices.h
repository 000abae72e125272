/*
 * Declares devices that exist only as data, and the table and registry that make device finders
 * report them. A test creates the registry before the code under test makes its finders, then
 * changes the table through System() to imitate plugging and unplugging. The table only answers
 * scans and notifies nobody, so a change is seen when something enumerates again.
 */
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/medialib/ZvHumanInterfaceDevice.h"

namespace zor::mediaengine::test {

// A device of any category with a settable identity.
class FakeDevice : public ZvDevice {
public:
    FakeDevice(DeviceCategory category, const std::string& id, const std::string& name,
               bool internal = false);
    bool IsInternal() const override { return m_internal; }

private:
    const bool m_internal;
};

// A call-control HID that counts its connections.
class FakeHidDevice : public ZvHumanInterfaceDevice {
public:
    // The path serves as the unique ID, which is what FakeSystem::Remove matches entries by.
    FakeHidDevice(const std::string& path, const std::string& name);

    int Connects() const { return m_connects.load(); }
    int Disconnects() const { return m_disconnects.load(); }

    void SetHidDevice(std::shared_ptr<HID::IDevice>) override {}
    std::uint16_t GetVendorID() const override { return 0x047f; }
    std::uint16_t GetProductID() const override { return 0xc056; }
    std::string GetManufacturer() const override { return "Fake"; }
    // Follows the name, so the product string and the device name agree.
    std::string GetProduct() const override { return GetName(); }
    std::string GetSerialNumber() const override { return {}; }
    bool IsSpeakerphone() const override { return false; }
    bool IsHandset() const override { return false; }
    // Of the three kinds, only headset is claimed, and the type is telephony.
    bool IsHeadset() const override { return true; }
    ZvHidType GetHidType() const override { return ZvHidType::Telephony; }
    void Connect() override { ++m_connects; }
    void Disconnect() override { ++m_disconnects; }
    // Claims no buttons, LEDs or text fields, and the setters that return a result report false;
    // FakeHid is the fake that accepts LEDs.
    bool HasButton(ZvHidButton) override { return false; }
    bool HasLED(ZvHidLED) override { return false; }
    bool HasLCDTextField(ZvHidLCDTextField) override { return false; }
    bool SetLCDTextField(ZvHidLCDTextField, const std::string&) override { return false; }
    bool SetLED(ZvHidLED, bool) override { return false; }
    void SetButtons(const HID::TValue*, std::size_t) override {}
    bool SetDisplaySetupInfo(std::uint16_t, std::uint8_t, std::uint8_t) override { return false; }
    bool SetIcons(std::uint8_t, bool, bool, bool, bool) override { return false; }
    bool SetDisplayControl(std::uint8_t, bool, bool, bool) override { return false; }

private:
    // Atomic so that a test can read the counts while another thread connects or disconnects. The
    // two are separate, so reading both is not one snapshot.
    std::atomic<int> m_connects{0};
    std::atomic<int> m_disconnects{0};
};

// What the fake finders of one category see; shared by every finder made
// while the registry lives. Safe on any thread.
class FakeSystem {
public:
    // Plain data from which enumeration builds a device. Editing the table never alters devices
    // already handed out.
    struct Entry {
        std::string id;
        std::string name;
        bool internal = false;
    };
    void Set(ZvDevice::DeviceCategory category, std::vector<Entry> entries);
    void Add(ZvDevice::DeviceCategory category, Entry entry);
    void Remove(ZvDevice::DeviceCategory category, const std::string& id);
    // New device objects for the entries (FakeHidDevice for category 4).
    void Enumerate(ZvDevice::DeviceCategory category, ZvDeviceList& out) const;
    // How often the category was scanned since the table was made; comparing the value before and
    // after an action shows whether it caused a rescan.
    int Enumerations(ZvDevice::DeviceCategory category) const;

private:
    // Mutable, like the counts below, because the const Enumerate must lock and count.
    mutable std::mutex m_mutex;
    std::map<int, std::vector<Entry>> m_entries;
    mutable std::map<int, int> m_enumerations;
};

// Installs fake finder factories for categories 1-4 over one FakeSystem;
// restores "no factory" on destruction.
class FakeFinderRegistry {
public:
    // Keep one registry alive at a time: the destructor clears the factories without checking
    // which registry installed them.
    FakeFinderRegistry();
    ~FakeFinderRegistry();
    // The reference stays valid while the registry lives.
    FakeSystem& System() { return *m_system; }

private:
    std::shared_ptr<FakeSystem> m_system;
};

}  // namespace zor::mediaengine::test
