/*
 * Finds telephony HID devices and wraps them as ZvUsbHid objects. EnumerateDevices hands a
 * callback to the HID enumerator; for a reported path the callback runs CreateDevice, which opens
 * the device, reads its texts and lets CreateHumanInterfaceDevice decide by usage whether to keep
 * it. Kept devices get the path as unique id and join the caller's list. A static initialiser
 * installs this finder in the factory table behind CreateHIDFinder.
 */
#include "zor/medialib/ZvHumanInterfaceDeviceFinder.h"

#include "HID/IDevice.h"
#include "zor/log/Category.h"
#include "zor/medialib/ZvCompositeDevice.h"
#include "zor/medialib/ZvUsbHid.h"

namespace {

// Holds references to the finder, the output list and the log, so it must not be used after the
// EnumerateDevices call that creates it on its stack.
class CDeviceEnumeratorCallback : public HID::IDeviceEnumeratorCallback {
public:
    CDeviceEnumeratorCallback(const ZvHumanInterfaceDeviceFinder& finder,
                              std::vector<std::shared_ptr<ZvDevice>>& devices,
                              zor::log::Category& log)
        : m_finder(finder), m_devices(devices), m_log(log) {}

    void OnDeviceEnumerated(const char* path, const char* second) override {
        m_log.Trace("%s(\"%s\", \"%s\")", "OnDeviceEnumerated", path ? path : "",
                    second ? second : "");
        if (path == nullptr)
            return;
        std::shared_ptr<ZvDevice> device;
        // A path that cannot be opened or is not wanted is left out of the list without reporting
        // an error to the enumerator.
        if (m_finder.CreateDevice(path, device) && device)
            m_devices.push_back(std::move(device));
    }

private:
    const ZvHumanInterfaceDeviceFinder& m_finder;
    std::vector<std::shared_ptr<ZvDevice>>& m_devices;
    zor::log::Category& m_log;
};

}  // namespace

ZvHumanInterfaceDeviceFinder::ZvHumanInterfaceDeviceFinder(std::shared_ptr<ZvDeviceConfig> config)
    : ZvDeviceFinder(ZvDevice::HUMAN_INTERFACE, std::move(config)),
      m_log(zor::log::Category::GetInstance("ZvHumanInterfaceDeviceFinder")) {}

ZvHumanInterfaceDeviceFinder::~ZvHumanInterfaceDeviceFinder() = default;

std::shared_ptr<ZvDevice> ZvHumanInterfaceDeviceFinder::GetDefaultDevice() const {
    return nullptr;
}

// Appends to devices without clearing it; if no enumerator can be created, the list stays as it
// was.
void ZvHumanInterfaceDeviceFinder::EnumerateDevices(
    std::vector<std::shared_ptr<ZvDevice>>& devices) const {
    m_log.Trace("EnumerateDevices");
    std::shared_ptr<HID::IDeviceEnumerator> enumerator;
    if (!HID::IDeviceEnumerator::Create(enumerator) || !enumerator) {
        m_log.Error("failed to create device enumerator");
        return;
    }
    CDeviceEnumeratorCallback callback(*this, devices, m_log);
    enumerator->Enumerate(&callback);
}

bool ZvHumanInterfaceDeviceFinder::CreateDevice(const std::string& path,
                                                std::shared_ptr<ZvDevice>& device) const {
    m_log.Trace("%s(\"%s\")", "CreateDevice", path.c_str());
    std::shared_ptr<HID::IDevice> hid;
    if (!HID::IDevice::Create(hid) || !hid) {
        m_log.Trace("failed to create device");
        return false;
    }
    if (!hid->Open(path)) {
        m_log.Trace("failed to open device");
        return false;
    }
    const std::string product = ZvUsbHid::GetProduct(hid);
    const std::string manufacturer = ZvUsbHid::GetManufacturer(hid);
    // Serial numbers identify a person's device: debug level only.
    m_log.Info("HID Device found: %s (%s)\n\n", product.c_str(), manufacturer.c_str());
    m_log.Debug("%s: SN:%s", product.c_str(), ZvUsbHid::GetSerialNumber(hid).c_str());
    // The ZvUsbHid made here shares ownership of hid, which keeps the opened device alive after
    // this method returns. On rejection the local reference goes, and device keeps the value the
    // caller passed in.
    auto made = CreateHumanInterfaceDevice(path, hid);
    if (!made)
        return false;
    made->SetUniqueId(path);
    made->SetName(product);
    ZvCompositeDevice::AddCompositeInfoToDevice(true, made, path.c_str());
    device = std::move(made);
    return true;
}

std::shared_ptr<ZvDevice> ZvHumanInterfaceDeviceFinder::CreateHumanInterfaceDevice(
    const std::string&, const std::shared_ptr<HID::IDevice>& hidDevice) const {
    std::uint16_t vid = 0, pid = 0;
    if (!hidDevice->GetAttributes(vid, pid)) {
        m_log.Error("failed to get device attributes");
        return nullptr;
    }
    HID::TUsageAndPage up;
    if (!hidDevice->GetUsageAndPage(up)) {
        m_log.Error("failed to get device usage and page");
        return nullptr;
    }
    // 0x0B is the telephony usage page of the HID standard. Usage 0x20 on it, required below, is
    // the hook switch that ZvUsbHid::ProcessInput reports as Hook; a telephony device without it
    // is skipped.
    if (up.usagePage != 0x0B) {
        m_log.Trace("Skip this non-telephony device");
        return nullptr;
    }
    if (!hidDevice->HasButton(HID::kReportTypeInput, {0x0B, 0x20}))
        return nullptr;
    return std::make_shared<ZvUsbHid>(hidDevice, ZvHidType::Telephony);
}

void ZvHumanInterfaceDeviceFinder::Install() {
    InstallHIDFinderFactory([](ZvDevice::DeviceCategory category,
                               std::shared_ptr<ZvDeviceConfig> config) -> ZvDeviceFinder* {
        if (category != ZvDevice::HUMAN_INTERFACE)
            return nullptr;
        return new ZvHumanInterfaceDeviceFinder(std::move(config));
    });
}

namespace {

// The process's human-interface finder is the hidraw one from the start.
const bool g_installed = [] {
    // Runs during static initialisation. The factory table is created on first use, so the order
    // against other files' initialisers does not matter. A later InstallHIDFinderFactory call
    // replaces this finder.
    ZvHumanInterfaceDeviceFinder::Install();
    return true;
}();

}  // namespace
