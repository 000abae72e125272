#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zor::platform {

// One hidraw node as sysfs describes it.
struct HidRawDeviceInfo {
    std::string node;       // "/dev/hidraw0"
    std::string hidDevice;  // sysfs folder of the HID device behind the node
    std::string usbDevice;  // sysfs folder of its USB device; empty when not on USB
    std::string sysfsRoot;  // the tree the device was listed from ("/sys")
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// An open HID device. Reports carry their report id in byte 0 (0 when the
// device does not number its reports), as hidapi takes and gives them.
class HidConnection {
public:
    virtual ~HidConnection() = default;
    // Bytes written, or -1.
    virtual int Write(std::span<const std::uint8_t> report) = 0;
    virtual int SendFeatureReport(std::span<const std::uint8_t> report) = 0;
    // Bytes read into `report` (byte 0 set to the wanted id by the caller), or -1.
    virtual int GetFeatureReport(std::span<std::uint8_t> report) = 0;
    // Bytes of one input report, 0 when none came within the time-out, -1 on error.
    virtual int Read(std::span<std::uint8_t> report, int timeoutMs) = 0;
    virtual std::optional<std::wstring> Manufacturer() = 0;
    virtual std::optional<std::wstring> Product() = 0;
    virtual std::optional<std::wstring> SerialNumber() = 0;
    virtual std::optional<std::wstring> IndexedString(int index) = 0;
};

// Lists, describes and opens HID devices. Tests put a fake in its place.
class HidTransport {
public:
    virtual ~HidTransport() = default;
    virtual std::vector<HidRawDeviceInfo> Enumerate() = 0;
    // The report descriptor; empty when it cannot be read.
    virtual std::vector<std::uint8_t> ReportDescriptor(const HidRawDeviceInfo& device) = 0;
    virtual std::unique_ptr<HidConnection> Open(const HidRawDeviceInfo& device) = 0;
};

// The hidraw nodes of a sysfs tree (class/hidraw), sorted by node name, with
// their HID and USB device folders and ids.
std::vector<HidRawDeviceInfo> ListHidRawDevices(const std::string& sysfsRoot = "/sys");
// The `report_descriptor` file of a HID device folder, at most 4096 bytes
// (the kernel's HID_MAX_DESCRIPTOR_SIZE); empty when missing or longer.
std::vector<std::uint8_t> ReadHidReportDescriptor(const std::string& hidDevice);

// hidraw through hidapi for I/O and strings, sysfs for the list and the
// report descriptors. Shared: every HID device object holds it.
std::shared_ptr<HidTransport> SystemHidTransport();
// Replaces what SystemHidTransport gives (null restores the system one).
void SetHidTransportForTest(std::shared_ptr<HidTransport> transport);

}  // namespace zor::platform
