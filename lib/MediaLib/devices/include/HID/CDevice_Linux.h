/*
 * Puts the IDevice interface on top of one HidHandlerLinux, which does the hidraw work for this
 * object. A path given to Open selects the device, and the attribute, element and report calls
 * then refer to it. Input reaches the callback passed to Activate on the handler's reader thread,
 * not on the caller's.
 */
#pragma once

#include <memory>

#include "HID/IDevice.h"

namespace zor::log {
class Category;
}
namespace zor::platform {
class HidTransport;
}

namespace HID {

class HidHandlerLinux;

// A HID collection of a hidraw device, opened by its path.
class CDevice_Linux : public IDevice {
public:
    // A null transport takes the system's.
    explicit CDevice_Linux(std::shared_ptr<zor::platform::HidTransport> transport = nullptr);
    // Must be defined where HidHandlerLinux is complete, since the unique_ptr deletes it and this
    // header only forward-declares it.
    ~CDevice_Linux() override;

    bool Open(const std::string& path) override;
    bool GetAttributes(std::uint16_t& vendorId, std::uint16_t& productId) const override;
    bool GetManufacturer(wchar_t* buffer, std::size_t size) const override;
    bool GetProduct(wchar_t* buffer, std::size_t size) const override;
    bool GetSerialNumber(wchar_t* buffer, std::size_t size) const override;
    bool GetIndexedString(int index, wchar_t* buffer, std::size_t size) const override;
    bool GetUsageAndPage(TUsageAndPage& usageAndPage) const override;
    bool HasUsagePage(std::uint16_t usagePage) const override;
    bool HasButton(EReportType type, TUsageAndPage usage) const override;
    bool GetButton(EReportType type, TUsageAndPage usage, bool& on) const override;
    bool SetButton(EReportType type, TUsageAndPage usage, bool on) override;
    bool SetButtons(EReportType type, const TValue* values, std::size_t count) override;
    bool HasValue(EReportType type, TUsageAndPage usage) const override;
    bool GetValue(EReportType type, TUsageAndPage usage, long& value) const override;
    bool SetValue(EReportType type, TUsageAndPage usage, long value) override;
    // Hands out a pointer, not a copy, so drop it before Close.
    bool GetReport(EReportType type, TUsageAndPage usage,
                   std::vector<std::uint8_t>*& buffer) override;
    bool WriteReport(EReportType type, const std::vector<std::uint8_t>& buffer) override;
    bool Activate(IDeviceCallback* callback) override;
    void Deactivate() override;
    void Close() override;

    std::uint32_t GetDeviceType() const { return m_deviceType; }

private:
    zor::log::Category& m_log;
    std::unique_ptr<HidHandlerLinux> m_handler;
    // Follows the path's collection suffix: "_0B" means 0x0B, telephony, and "_FF99" means 0xFF99,
    // vendor.
    std::uint32_t m_deviceType = kDeviceTypeNone;
};

}  // namespace HID
