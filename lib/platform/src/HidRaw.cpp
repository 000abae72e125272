#include "zor/platform/HidRaw.h"

#include "zor/platform/SysfsTree.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace zor::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDescriptor = 4096;
constexpr std::size_t kMaxUevent = 8192;
constexpr std::size_t kMaxString = 256;

std::string readSmallText(const fs::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// HID_ID=0003:00000B0E:0000348E (bus, vendor, product in hexadecimal).
bool parseHidId(const std::string& uevent, std::uint16_t& vendor, std::uint16_t& product) {
    const std::string key = "HID_ID=";
    std::size_t at = 0;
    while (at < uevent.size()) {
        std::size_t end = uevent.find('\n', at);
        if (end == std::string::npos)
            end = uevent.size();
        const std::string_view line(uevent.data() + at, end - at);
        at = end + 1;
        if (line.substr(0, key.size()) != key)
            continue;
        const auto v = line.substr(key.size());
        const auto c1 = v.find(':');
        const auto c2 = c1 == std::string_view::npos ? c1 : v.find(':', c1 + 1);
        if (c2 == std::string_view::npos)
            return false;
        const std::string vs(v.substr(c1 + 1, c2 - c1 - 1)), ps(v.substr(c2 + 1));
        if (vs.empty() || ps.empty() || vs.size() > 8 || ps.size() > 8 ||
            vs.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
            ps.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        vendor = static_cast<std::uint16_t>(std::stoul(vs, nullptr, 16));
        product = static_cast<std::uint16_t>(std::stoul(ps, nullptr, 16));
        return true;
    }
    return false;
}

class HidapiConnection : public HidConnection {
public:
    explicit HidapiConnection(hid_device* device) : m_device(device) {}
    ~HidapiConnection() override { hid_close(m_device); }

    int Write(std::span<const std::uint8_t> report) override {
        return hid_write(m_device, report.data(), report.size());
    }
    int SendFeatureReport(std::span<const std::uint8_t> report) override {
        return hid_send_feature_report(m_device, report.data(), report.size());
    }
    int GetFeatureReport(std::span<std::uint8_t> report) override {
        return hid_get_feature_report(m_device, report.data(), report.size());
    }
    int Read(std::span<std::uint8_t> report, int timeoutMs) override {
        return hid_read_timeout(m_device, report.data(), report.size(), timeoutMs);
    }
    std::optional<std::wstring> Manufacturer() override {
        return text(
            [&](wchar_t* b, std::size_t n) { return hid_get_manufacturer_string(m_device, b, n); });
    }
    std::optional<std::wstring> Product() override {
        return text(
            [&](wchar_t* b, std::size_t n) { return hid_get_product_string(m_device, b, n); });
    }
    std::optional<std::wstring> SerialNumber() override {
        return text([&](wchar_t* b, std::size_t n) {
            return hid_get_serial_number_string(m_device, b, n);
        });
    }
    std::optional<std::wstring> IndexedString(int index) override {
        return text([&](wchar_t* b, std::size_t n) {
            return hid_get_indexed_string(m_device, index, b, n);
        });
    }

private:
    template <typename F>
    static std::optional<std::wstring> text(F get) {
        wchar_t buffer[kMaxString] = {};
        if (get(buffer, kMaxString) != 0)
            return std::nullopt;
        buffer[kMaxString - 1] = L'\0';
        return std::wstring(buffer, wcsnlen(buffer, kMaxString));
    }

    hid_device* m_device;
};

class SystemTransport : public HidTransport {
public:
    std::vector<HidRawDeviceInfo> Enumerate() override { return ListHidRawDevices("/sys"); }
    std::vector<std::uint8_t> ReportDescriptor(const HidRawDeviceInfo& device) override {
        return ReadHidReportDescriptor(device.hidDevice);
    }
    std::unique_ptr<HidConnection> Open(const HidRawDeviceInfo& device) override {
        hid_device* d = hid_open_path(device.node.c_str());
        if (d == nullptr)
            return nullptr;
        return std::make_unique<HidapiConnection>(d);
    }
};

std::mutex g_transportMutex;
std::shared_ptr<HidTransport> g_testTransport;

}  // namespace

std::vector<HidRawDeviceInfo> ListHidRawDevices(const std::string& sysfsRoot) {
    std::vector<HidRawDeviceInfo> devices;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(sysfsRoot, ec);
    for (const auto& name : SysfsTree(sysfsRoot).ClassNodes("hidraw")) {
        std::error_code e;
        // class/hidraw/<node> links to <hid device>/hidraw/<node>.
        const fs::path node = fs::canonical(fs::path(sysfsRoot) / "class" / "hidraw" / name, e);
        if (e)
            continue;
        const fs::path hid = node.parent_path().parent_path();
        HidRawDeviceInfo info;
        info.node = "/dev/" + name;
        info.hidDevice = hid.string();
        info.sysfsRoot = sysfsRoot;
        if (!parseHidId(readSmallText(hid / "uevent", kMaxUevent), info.vendorId, info.productId))
            continue;
        // The USB device is the nearest parent with ids that is no interface.
        for (fs::path p = hid.parent_path(); p.has_relative_path() && p != root;
             p = p.parent_path()) {
            if (fs::exists(p / "idVendor", e) && !fs::exists(p / "bInterfaceNumber", e)) {
                info.usbDevice = p.string();
                break;
            }
        }
        devices.push_back(std::move(info));
    }
    return devices;
}

std::vector<std::uint8_t> ReadHidReportDescriptor(const std::string& hidDevice) {
    const std::string text =
        readSmallText(fs::path(hidDevice) / "report_descriptor", kMaxDescriptor + 1);
    if (text.size() > kMaxDescriptor)
        return {};
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::shared_ptr<HidTransport> SystemHidTransport() {
    std::lock_guard lock(g_transportMutex);
    if (g_testTransport)
        return g_testTransport;
    static const auto system = std::make_shared<SystemTransport>();
    return system;
}

void SetHidTransportForTest(std::shared_ptr<HidTransport> transport) {
    std::lock_guard lock(g_transportMutex);
    g_testTransport = std::move(transport);
}

}  // namespace zor::platform
