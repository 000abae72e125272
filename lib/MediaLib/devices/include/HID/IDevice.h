#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Access to USB telephony headsets and handsets through HID.
namespace HID {

// The report kinds, numbered as the HID layer below numbers them.
enum EReportType : std::int32_t {
    kReportTypeInput = 0,
    kReportTypeOutput = 1,
    kReportTypeFeature = 2,
};

struct TUsageAndPage {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
};

struct TValue {
    TUsageAndPage usageAndPage;
    std::int64_t value = 0;  // buttons and LEDs: non-zero is on
};

// Device types of an opened device, taken from its path's collection suffix.
inline constexpr std::uint32_t kDeviceTypeNone = 0;
inline constexpr std::uint32_t kDeviceTypeTelephony = 0x0B;
inline constexpr std::uint32_t kDeviceTypeVendor = 0xFF99;

class IDeviceCallback {
public:
    virtual ~IDeviceCallback() = default;
    // Called on the device's "HidInput" reader thread; must not block.
    virtual void OnInput(std::uint16_t usagePage, std::uint16_t usage, std::int64_t value,
                         bool isAbsolute) = 0;
};

class IDevice {
public:
    virtual ~IDevice() = default;

    virtual bool Open(const std::string& path) = 0;
    virtual bool GetAttributes(std::uint16_t& vendorId, std::uint16_t& productId) const = 0;
    // Texts into a wide buffer of `size` characters, with the terminator.
    virtual bool GetManufacturer(wchar_t* buffer, std::size_t size) const = 0;
    virtual bool GetProduct(wchar_t* buffer, std::size_t size) const = 0;
    virtual bool GetSerialNumber(wchar_t* buffer, std::size_t size) const = 0;
    virtual bool GetIndexedString(int index, wchar_t* buffer, std::size_t size) const = 0;
    virtual bool GetUsageAndPage(TUsageAndPage& usageAndPage) const = 0;
    virtual bool HasUsagePage(std::uint16_t usagePage) const = 0;
    virtual bool HasButton(EReportType type, TUsageAndPage usage) const = 0;
    virtual bool GetButton(EReportType type, TUsageAndPage usage, bool& on) const = 0;
    // False when the element is missing or its report could not be written.
    virtual bool SetButton(EReportType type, TUsageAndPage usage, bool on) = 0;
    virtual bool SetButtons(EReportType type, const TValue* values, std::size_t count) = 0;
    virtual bool HasValue(EReportType type, TUsageAndPage usage) const = 0;
    virtual bool GetValue(EReportType type, TUsageAndPage usage, long& value) const = 0;
    virtual bool SetValue(EReportType type, TUsageAndPage usage, long value) = 0;
    // The report buffer (byte 0 the report id) of the report that holds the
    // usage; it lives as long as the device stays open.
    virtual bool GetReport(EReportType type, TUsageAndPage usage,
                           std::vector<std::uint8_t>*& buffer) = 0;
    virtual bool WriteReport(EReportType type, const std::vector<std::uint8_t>& buffer) = 0;
    virtual bool Activate(IDeviceCallback* callback) = 0;
    virtual void Deactivate() = 0;
    virtual void Close() = 0;

    // A new platform device. Throws std::runtime_error when the platform's
    // HID access cannot be set up.
    static bool Create(std::shared_ptr<IDevice>& device);
};

class IDeviceEnumeratorCallback {
public:
    virtual ~IDeviceEnumeratorCallback() = default;
    virtual void OnDeviceEnumerated(const char* path, const char* second) = 0;
};

class IDeviceEnumerator {
public:
    virtual ~IDeviceEnumerator() = default;
    virtual void Enumerate(IDeviceEnumeratorCallback* callback) = 0;

    static bool Create(std::shared_ptr<IDeviceEnumerator>& enumerator);
};

}  // namespace HID
