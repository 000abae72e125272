#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HID/IDevice.h"

namespace zor::platform {
class HidTransport;
}

namespace HID {

// Talks to hidraw for one device object or one enumeration: lists the HID
// collections as paths, opens one device, keeps its elements (from our
// report-descriptor parser) and its report buffers, and runs the "HidInput"
// reader thread that delivers input values while a callback is registered.
class HidHandlerLinux {
public:
    struct HIDP_BUTTON_CAPS {
        std::uint16_t usagePage = 0;
        std::uint16_t usage = 0;
        std::uint32_t reportId = 0;
        EReportType reportType = kReportTypeInput;
        std::int32_t reportSize = 0;  // bits
    };

    // A null transport takes the system's (hidapi over hidraw).
    explicit HidHandlerLinux(std::shared_ptr<zor::platform::HidTransport> transport = nullptr);
    ~HidHandlerLinux();
    HidHandlerLinux(const HidHandlerLinux&) = delete;
    HidHandlerLinux& operator=(const HidHandlerLinux&) = delete;

    // Full paths of every telephony and vendor collection, in list order.
    std::vector<std::string> getHidDevices();
    // Opens the device one of whose paths equals `path` (ASCII case ignored).
    bool openDevice(const std::string& path);
    void closeDevice();
    bool isOpen() const;

    bool getAttributes(std::uint16_t& vendorId, std::uint16_t& productId) const;
    std::optional<std::wstring> getManufacturer() const;
    std::optional<std::wstring> getProduct() const;
    std::optional<std::wstring> getSerialNumber() const;
    std::optional<std::wstring> getIndexedString(int index) const;
    // The first top-level collection's page and usage; zeros when none.
    TUsageAndPage getDeviceUsageAndPage() const;
    // The usage of the first telephony top-level collection; 0 when none.
    std::uint16_t getTelephonyUsage() const;
    const std::string& getCurrentProductName() const;

    const std::vector<HIDP_BUTTON_CAPS>& getElements() const;
    bool hasElement(TUsageAndPage usage) const;
    // The last value of the first element with the usage.
    bool getElementValue(TUsageAndPage usage, std::int64_t& value) const;
    // Sets the first element with the usage and writes its report. False
    // when there is no such element, it is an input, or the write failed.
    bool setElementValue(TUsageAndPage usage, std::int64_t value);
    // The buffer of the report that holds the first element of that kind.
    std::vector<std::uint8_t>* getReportBuffer(EReportType type, TUsageAndPage usage);
    bool writeReport(EReportType type, const std::vector<std::uint8_t>& buffer);

    // Input values go to the callback until it is unregistered; no call is
    // in progress once unregisterInputCallback returns.
    void registerInputCallback(IDeviceCallback* callback);
    void unregisterInputCallback();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace HID
