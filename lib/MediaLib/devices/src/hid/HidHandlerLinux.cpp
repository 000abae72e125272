#include "HID/HidHandlerLinux.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "HID/HidPathBuilder.h"
#include "HID/HidText.h"
#include "zor/log/Category.h"
#include "zor/medialib/LinuxUsbUtility.h"
#include "zor/platform/HidRaw.h"
#include "zor/platform/HidReportDescriptor.h"

namespace HID {

namespace {

using zor::platform::HidReportDescriptor;
using zor::platform::HidReportKind;

constexpr int kReadTimeoutMs = 50;
constexpr std::uint16_t kPageTelephony = 0x0B;
constexpr std::uint16_t kPageButton = 0x09;
constexpr std::uint16_t kUsageProgrammableButton = 0x07;
constexpr const char* kDialPadFilteredProduct = "Jabra DIAL 550";

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

EReportType typeOf(HidReportKind kind) {
    switch (kind) {
        case HidReportKind::Output:
            return kReportTypeOutput;
        case HidReportKind::Feature:
            return kReportTypeFeature;
        default:
            return kReportTypeInput;
    }
}

// One device of the list with what its descriptor says.
struct Examined {
    zor::platform::HidRawDeviceInfo info;
    std::optional<HidReportDescriptor> descriptor;
    std::vector<std::string> paths;  // telephony first, then vendor
};

}  // namespace

struct HidHandlerLinux::Impl {
    zor::log::Category& log = zor::log::Category::GetInstance("HidHandlerLinux");
    std::shared_ptr<zor::platform::HidTransport> transport;

    // The open device; written by openDevice/closeDevice on the owner's thread.
    std::optional<zor::platform::HidRawDeviceInfo> info;
    std::unique_ptr<zor::platform::HidConnection> connection;
    std::optional<HidReportDescriptor> descriptor;
    std::vector<HIDP_BUTTON_CAPS> caps;
    std::map<std::pair<int, std::uint8_t>, std::vector<std::uint8_t>> buffers;
    std::string productName;

    // Element values: the reader thread writes input ones.
    mutable std::mutex valuesMutex;
    std::vector<std::int64_t> values;

    // Held while the reader thread calls the callback.
    std::mutex callbackMutex;
    IDeviceCallback* callback = nullptr;

    std::thread reader;
    std::atomic<bool> stop{false};

    Examined examine(const zor::platform::HidRawDeviceInfo& device) {
        Examined e{device, HidReportDescriptor::Parse(transport->ReportDescriptor(device)), {}};
        if (!e.descriptor) {
            log.Debug("%s: no usable report descriptor for %s", "examine", device.node.c_str());
            return e;
        }
        std::string base;
        // A device without a vendor or product id has no path.
        if (!device.usbDevice.empty() && device.vendorId != 0 && device.productId != 0) {
            const zor::platform::SysfsTree tree(device.sysfsRoot);
            base = LinuxUsbUtility::getUsbPath(
                tree, std::filesystem::path(device.usbDevice).filename().string());
        }
        if (base.empty())
            return e;
        for (std::uint32_t page : {kDeviceTypeTelephony, kDeviceTypeVendor}) {
            bool found = false;
            for (const auto& c : e.descriptor->Applications())
                found = found || c.usagePage == page;
            for (const auto& el : e.descriptor->Elements())
                found = found || el.usagePage == page;
            if (found)
                e.paths.push_back(HidPathBuilder(page, base).getPath());
        }
        return e;
    }

    void startReader() {
        const std::size_t length = descriptor->MaxInputLength();
        if (length == 0)
            return;
        stop = false;
        reader = std::thread([this, length] { readLoop(length); });
    }

    void stopReader() {
        stop = true;
        if (reader.joinable())
            reader.join();
    }

    void readLoop(std::size_t length) {
        pthread_setname_np(pthread_self(), "HidInput");
        // Sized from the descriptor; the decoder reads only what it declares.
        std::vector<std::uint8_t> report(length + 1);
        zor::platform::HidInputDecoder decoder(*descriptor);
        std::vector<zor::platform::HidInputValue> changes(descriptor->Elements().size() + 1);
        while (!stop.load()) {
            const int n = connection->Read(report, kReadTimeoutMs);
            if (n < 0) {
                log.Debug("%s: read failed, input ends", "readLoop");
                return;
            }
            if (n == 0)
                continue;
            const std::size_t count =
                decoder.Decode(std::span(report.data(), static_cast<std::size_t>(n)), changes);
            for (std::size_t i = 0; i < count; ++i)
                deliver(changes[i]);
        }
    }

    void deliver(const zor::platform::HidInputValue& v) {
        {
            std::lock_guard lock(valuesMutex);
            const auto& elements = descriptor->Elements();
            for (std::size_t i = 0; i < elements.size(); ++i) {
                if (elements[i].kind == HidReportKind::Input &&
                    elements[i].usagePage == v.usagePage && elements[i].usage == v.usage) {
                    values[i] = v.value;
                    break;
                }
            }
        }
        if (v.usagePage != kPageTelephony)
            return;
        std::lock_guard lock(callbackMutex);
        if (callback == nullptr)
            return;
        if (v.usage == kUsageProgrammableButton && v.isButton) {
            log.Trace(
                "%s: Cancel button callback sent: usagepage:usage: 0x%04lX:0x%04lX value: %ld",
                "inputValueCallback", static_cast<long>(v.usagePage), static_cast<long>(v.usage),
                static_cast<long>(v.value));
            callback->OnInput(kPageButton, kUsageProgrammableButton, v.value, v.isAbsolute);
            return;
        }
        if (v.usage >= 0xB0 && v.usage <= 0xBB && v.value != 0 &&
            productName == kDialPadFilteredProduct) {
            log.Trace("%s: Skip dial pad button: usagepage:usage: 0x%04lX:0x%04lX value: %ld",
                      "inputValueCallback", static_cast<long>(v.usagePage),
                      static_cast<long>(v.usage), static_cast<long>(v.value));
            return;
        }
        log.Trace("%s: Button pressed: usagepage:usage: 0x%04lX:0x%04lX value: %ld",
                  "inputValueCallback", static_cast<long>(v.usagePage), static_cast<long>(v.usage),
                  static_cast<long>(v.value));
        callback->OnInput(v.usagePage, v.usage, v.value, v.isAbsolute);
    }

    const zor::platform::HidElement* findElement(TUsageAndPage u, std::size_t* index = nullptr,
                                                 std::optional<HidReportKind> kind = {}) const {
        if (!descriptor)
            return nullptr;
        const auto& elements = descriptor->Elements();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const auto& e = elements[i];
            if (e.usagePage == u.usagePage && e.usage == u.usage && (!kind || e.kind == *kind)) {
                if (index)
                    *index = i;
                return &e;
            }
        }
        return nullptr;
    }
};

HidHandlerLinux::HidHandlerLinux(std::shared_ptr<zor::platform::HidTransport> transport)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->transport = transport ? std::move(transport) : zor::platform::SystemHidTransport();
}

HidHandlerLinux::~HidHandlerLinux() {
    closeDevice();
}

std::vector<std::string> HidHandlerLinux::getHidDevices() {
    std::vector<std::string> paths;
    for (const auto& device : m_impl->transport->Enumerate()) {
        const Examined e = m_impl->examine(device);
        for (const auto& path : e.paths) {
            m_impl->log.Info("%s: Adding constructed path: %s for hid: %s", "getHiDevices",
                             path.c_str(), device.node.c_str());
            paths.push_back(path);
        }
    }
    return paths;
}

bool HidHandlerLinux::openDevice(const std::string& path) {
    closeDevice();
    for (const auto& device : m_impl->transport->Enumerate()) {
        Examined e = m_impl->examine(device);
        const bool match = std::any_of(e.paths.begin(), e.paths.end(), [&](const std::string& p) {
            return equalsIgnoringCase(p, path);
        });
        if (!match)
            continue;
        auto connection = m_impl->transport->Open(device);
        if (!connection) {
            m_impl->log.Debug("%s: cannot open %s", "openDevice", device.node.c_str());
            return false;
        }
        m_impl->connection = std::move(connection);
        m_impl->info = device;
        m_impl->descriptor = std::move(e.descriptor);
        m_impl->productName = WideToUtf8(m_impl->connection->Product().value_or(L""));
        const auto& elements = m_impl->descriptor->Elements();
        m_impl->values.assign(elements.size(), 0);
        const bool ids = m_impl->descriptor->UsesReportIds();
        for (const auto& el : elements) {
            HIDP_BUTTON_CAPS c{el.usagePage, el.usage, el.reportId, typeOf(el.kind), el.bitSize};
            m_impl->log.Trace(
                "%s: Caps inserted: usagepage:usage: 0x%02lX:0x%02lX, rep type: %d, rep id: %u",
                "getButtonCaps", static_cast<long>(c.usagePage), static_cast<long>(c.usage),
                static_cast<int>(c.reportType), c.reportId);
            m_impl->caps.push_back(c);
            if (el.kind == HidReportKind::Input)
                continue;
            auto& buffer = m_impl->buffers[{static_cast<int>(el.kind), el.reportId}];
            if (buffer.empty()) {
                // Sized from the descriptor; byte 0 is the report id (0 without ids).
                buffer.assign(
                    m_impl->descriptor->ReportLength(el.kind, el.reportId) + (ids ? 0 : 1), 0);
                buffer[0] = el.reportId;
            }
        }
        m_impl->log.Trace("%s: Opened device with path: %s", "openDevice", path.c_str());
        m_impl->startReader();
        return true;
    }
    return false;
}

void HidHandlerLinux::closeDevice() {
    unregisterInputCallback();
    m_impl->stopReader();
    m_impl->connection.reset();
    m_impl->info.reset();
    m_impl->descriptor.reset();
    m_impl->caps.clear();
    m_impl->buffers.clear();
    m_impl->productName.clear();
    std::lock_guard lock(m_impl->valuesMutex);
    m_impl->values.clear();
}

bool HidHandlerLinux::isOpen() const {
    return m_impl->connection != nullptr;
}

bool HidHandlerLinux::getAttributes(std::uint16_t& vendorId, std::uint16_t& productId) const {
    vendorId = m_impl->info ? m_impl->info->vendorId : 0;
    productId = m_impl->info ? m_impl->info->productId : 0;
    m_impl->log.Trace("%s vid: 0x%04lX", "getAttributes", static_cast<long>(vendorId));
    m_impl->log.Trace("%s pid: 0x%04lX", "getAttributes", static_cast<long>(productId));
    return vendorId != 0 && productId != 0;
}

std::optional<std::wstring> HidHandlerLinux::getManufacturer() const {
    return m_impl->connection ? m_impl->connection->Manufacturer() : std::nullopt;
}
std::optional<std::wstring> HidHandlerLinux::getProduct() const {
    return m_impl->connection ? m_impl->connection->Product() : std::nullopt;
}
std::optional<std::wstring> HidHandlerLinux::getSerialNumber() const {
    return m_impl->connection ? m_impl->connection->SerialNumber() : std::nullopt;
}
std::optional<std::wstring> HidHandlerLinux::getIndexedString(int index) const {
    return m_impl->connection ? m_impl->connection->IndexedString(index) : std::nullopt;
}

TUsageAndPage HidHandlerLinux::getDeviceUsageAndPage() const {
    if (!m_impl->descriptor || m_impl->descriptor->Applications().empty())
        return {};
    const auto& c = m_impl->descriptor->Applications().front();
    return {c.usagePage, c.usage};
}

std::uint16_t HidHandlerLinux::getTelephonyUsage() const {
    if (!m_impl->descriptor)
        return 0;
    for (const auto& c : m_impl->descriptor->Applications())
        if (c.usagePage == kPageTelephony && c.usage != 0)
            return c.usage;
    return 0;
}

const std::string& HidHandlerLinux::getCurrentProductName() const {
    return m_impl->productName;
}

const std::vector<HidHandlerLinux::HIDP_BUTTON_CAPS>& HidHandlerLinux::getElements() const {
    return m_impl->caps;
}

bool HidHandlerLinux::hasElement(TUsageAndPage usage) const {
    return m_impl->findElement(usage) != nullptr;
}

bool HidHandlerLinux::getElementValue(TUsageAndPage usage, std::int64_t& value) const {
    std::size_t index = 0;
    if (!m_impl->findElement(usage, &index))
        return false;
    std::lock_guard lock(m_impl->valuesMutex);
    value = m_impl->values[index];
    return true;
}

bool HidHandlerLinux::setElementValue(TUsageAndPage usage, std::int64_t value) {
    std::size_t index = 0;
    const zor::platform::HidElement* e = m_impl->findElement(usage, &index);
    if (e == nullptr || e->kind == HidReportKind::Input)
        return false;
    auto it = m_impl->buffers.find({static_cast<int>(e->kind), e->reportId});
    if (it == m_impl->buffers.end())
        return false;
    auto& buffer = it->second;
    const auto& field = m_impl->descriptor->Fields()[e->field];
    std::int64_t slot = value;
    if (e->isArray) {
        // An array slot holds the selector of its usage, or a value outside
        // the logical range for none.
        const auto position = index - field.firstElement;
        slot = value != 0 ? field.logicalMin + static_cast<std::int64_t>(position)
                          : (field.logicalMin > 0 ? 0 : field.logicalMax + 1);
    }
    zor::platform::HidWriteSlot(std::span(buffer).subspan(1), e->bitOffset, e->bitSize, slot);
    {
        std::lock_guard lock(m_impl->valuesMutex);
        m_impl->values[index] = value;
    }
    return writeReport(typeOf(e->kind), buffer);
}

std::vector<std::uint8_t>* HidHandlerLinux::getReportBuffer(EReportType type, TUsageAndPage usage) {
    if (!m_impl->descriptor || type == kReportTypeInput)
        return nullptr;
    const auto kind = type == kReportTypeOutput ? HidReportKind::Output : HidReportKind::Feature;
    const auto* e = m_impl->findElement(usage, nullptr, kind);
    if (e == nullptr)
        return nullptr;
    auto it = m_impl->buffers.find({static_cast<int>(kind), e->reportId});
    return it == m_impl->buffers.end() ? nullptr : &it->second;
}

bool HidHandlerLinux::writeReport(EReportType type, const std::vector<std::uint8_t>& buffer) {
    if (buffer.empty()) {
        m_impl->log.Trace("%s: repSize = %d", "writeReport", 0);
        return false;
    }
    int written = -1;
    if (m_impl->connection && type == kReportTypeOutput)
        written = m_impl->connection->Write(buffer);
    else if (m_impl->connection && type == kReportTypeFeature)
        written = m_impl->connection->SendFeatureReport(buffer);
    if (written != static_cast<int>(buffer.size())) {
        m_impl->log.Debug("%s: Can't set report: report type: %d rep id: %ld size: %d",
                          "writeReport", static_cast<int>(type), static_cast<long>(buffer[0]),
                          static_cast<int>(buffer.size()));
        return false;
    }
    return true;
}

void HidHandlerLinux::registerInputCallback(IDeviceCallback* callback) {
    std::lock_guard lock(m_impl->callbackMutex);
    if (m_impl->callback == nullptr)
        m_impl->callback = callback;
}

void HidHandlerLinux::unregisterInputCallback() {
    std::lock_guard lock(m_impl->callbackMutex);
    if (m_impl->callback != nullptr)
        m_impl->log.Trace("%s: input callback value unscheduled", "unregisterInputCallback");
    m_impl->callback = nullptr;
}

}  // namespace HID
