#include "HID/CDevice_Linux.h"

#include <stdexcept>

#include "HID/CDeviceEnumerator_Linux.h"
#include "HID/HidHandlerLinux.h"
#include "HID/HidPathBuilder.h"
#include "zor/log/Category.h"

namespace HID {

namespace {

// Copies a text with its terminator; false (buffer emptied) when it is empty
// or does not fit.
bool copyText(const std::optional<std::wstring>& text, wchar_t* buffer, std::size_t size,
              zor::log::Category& log) {
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = L'\0';
    if (!text || text->empty() || text->size() + 1 > size) {
        log.Trace("Buffer size is too small");
        return false;
    }
    text->copy(buffer, text->size());
    buffer[text->size()] = L'\0';
    return true;
}

}  // namespace

CDevice_Linux::CDevice_Linux(std::shared_ptr<zor::platform::HidTransport> transport)
    : m_log(zor::log::Category::GetInstance("CDevice_Linux")),
      m_handler(std::make_unique<HidHandlerLinux>(std::move(transport))) {}

CDevice_Linux::~CDevice_Linux() {
    Close();
}

bool CDevice_Linux::Open(const std::string& path) {
    m_log.Trace("%s device path: %s", "Open", path.c_str());
    if (!m_handler->openDevice(path))
        return false;
    m_deviceType = HidPathBuilder(path).getDeviceType();
    return true;
}

bool CDevice_Linux::GetAttributes(std::uint16_t& vendorId, std::uint16_t& productId) const {
    return m_handler->getAttributes(vendorId, productId);
}

bool CDevice_Linux::GetManufacturer(wchar_t* buffer, std::size_t size) const {
    return copyText(m_handler->getManufacturer(), buffer, size, m_log);
}

bool CDevice_Linux::GetProduct(wchar_t* buffer, std::size_t size) const {
    return copyText(m_handler->getProduct(), buffer, size, m_log);
}

bool CDevice_Linux::GetSerialNumber(wchar_t* buffer, std::size_t size) const {
    return copyText(m_handler->getSerialNumber(), buffer, size, m_log);
}

bool CDevice_Linux::GetIndexedString(int index, wchar_t* buffer, std::size_t size) const {
    auto text = m_handler->getIndexedString(index);
    if (text && size > 0 && text->size() > size - 1)
        text->resize(size - 1);  // at most size - 1 characters
    return copyText(text, buffer, size, m_log);
}

bool CDevice_Linux::GetUsageAndPage(TUsageAndPage& usageAndPage) const {
    if (m_deviceType == kDeviceTypeVendor)
        usageAndPage = {static_cast<std::uint16_t>(kDeviceTypeVendor), 0};
    else if (m_deviceType == kDeviceTypeTelephony)
        usageAndPage = {static_cast<std::uint16_t>(kDeviceTypeTelephony),
                        m_handler->getTelephonyUsage()};
    else
        usageAndPage = m_handler->getDeviceUsageAndPage();
    return true;
}

bool CDevice_Linux::HasUsagePage(std::uint16_t) const {
    return false;
}

bool CDevice_Linux::HasButton(EReportType, TUsageAndPage usage) const {
    return m_handler->hasElement(usage);
}

bool CDevice_Linux::GetButton(EReportType, TUsageAndPage usage, bool& on) const {
    std::int64_t value = 0;
    if (!m_handler->getElementValue(usage, value))
        return false;
    on = value != 0;
    return true;
}

bool CDevice_Linux::SetButton(EReportType, TUsageAndPage usage, bool on) {
    if (!m_handler->hasElement(usage))
        return false;
    if (!m_handler->setElementValue(usage, on ? 1 : 0)) {
        m_log.Trace("%s can't set value", "SetButton");
        return false;
    }
    m_log.Trace("%s: UsagePage: %04lX:%04lX the button set to %d", "SetButton",
                static_cast<long>(usage.usagePage), static_cast<long>(usage.usage), on ? 1 : 0);
    return true;
}

bool CDevice_Linux::SetButtons(EReportType type, const TValue* values, std::size_t count) {
    bool all = true;
    for (std::size_t i = 0; i < count; ++i)
        all = SetButton(type, values[i].usageAndPage, values[i].value != 0) && all;
    return all;
}

bool CDevice_Linux::HasValue(EReportType, TUsageAndPage) const {
    return false;
}

bool CDevice_Linux::GetValue(EReportType, TUsageAndPage, long&) const {
    return false;
}

bool CDevice_Linux::SetValue(EReportType, TUsageAndPage, long) {
    return false;
}

bool CDevice_Linux::GetReport(EReportType type, TUsageAndPage usage,
                              std::vector<std::uint8_t>*& buffer) {
    if (m_deviceType == kDeviceTypeNone)
        return false;
    auto* found = m_handler->getReportBuffer(type, usage);
    if (found == nullptr)
        return false;
    buffer = found;
    return true;
}

bool CDevice_Linux::WriteReport(EReportType type, const std::vector<std::uint8_t>& buffer) {
    if (m_deviceType == kDeviceTypeNone)
        return false;
    return m_handler->writeReport(type, buffer);
}

bool CDevice_Linux::Activate(IDeviceCallback* callback) {
    if (callback == nullptr) {
        m_log.Error("invalid callback pointer");
        return true;
    }
    if (m_deviceType == kDeviceTypeTelephony)
        m_handler->registerInputCallback(callback);
    return true;
}

void CDevice_Linux::Deactivate() {
    if (m_deviceType == kDeviceTypeTelephony)
        m_handler->unregisterInputCallback();
}

void CDevice_Linux::Close() {
    Deactivate();
    m_handler->closeDevice();
    m_deviceType = kDeviceTypeNone;
}

bool IDevice::Create(std::shared_ptr<IDevice>& device) {
    device = std::make_shared<CDevice_Linux>();
    return device != nullptr;
}

CDeviceEnumerator_Linux::CDeviceEnumerator_Linux(
    std::shared_ptr<zor::platform::HidTransport> transport)
    : m_transport(std::move(transport)) {}

void CDeviceEnumerator_Linux::Enumerate(IDeviceEnumeratorCallback* callback) {
    auto& log = zor::log::Category::GetInstance("CDeviceEnumerator_Linux");
    std::vector<std::string> paths;
    try {
        HidHandlerLinux handler(m_transport);
        paths = handler.getHidDevices();
    } catch (const std::runtime_error& e) {
        log.Error("Error: %s", e.what());
        return;
    }
    if (callback == nullptr)
        return;
    for (const auto& path : paths)
        callback->OnDeviceEnumerated(path.c_str(), nullptr);
}

bool IDeviceEnumerator::Create(std::shared_ptr<IDeviceEnumerator>& enumerator) {
    enumerator = std::make_shared<CDeviceEnumerator_Linux>();
    return enumerator != nullptr;
}

}  // namespace HID
