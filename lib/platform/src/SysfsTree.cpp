#include "zor/platform/SysfsTree.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zor::platform {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kMaxFile = 1 << 20;

std::vector<std::string> sortedNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> readSmall(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(kMaxFile, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}
}  // namespace

SysfsTree::SysfsTree(std::string root) : m_root(std::move(root)) {}

std::vector<std::string> SysfsTree::UsbDevices() const {
    std::vector<std::string> devices;
    for (auto& name : sortedNames(fs::path(m_root) / "bus/usb/devices")) {
        if (name.find(':') == std::string::npos)
            devices.push_back(name);
    }
    return devices;
}

std::optional<std::string> SysfsTree::Attribute(const std::string& device,
                                                const std::string& name) const {
    auto text = readSmall(fs::path(m_root) / "bus/usb/devices" / device / name);
    if (!text)
        return std::nullopt;
    while (!text->empty() && std::isspace(static_cast<unsigned char>(text->back())))
        text->pop_back();
    return text;
}

std::optional<std::string> SysfsTree::FindUsbDevice(std::uint16_t vendor,
                                                    std::uint16_t product) const {
    auto matches = [](const std::optional<std::string>& text, std::uint16_t value) {
        if (!text || text->empty() || text->size() > 4)
            return false;
        try {
            std::size_t used = 0;
            const unsigned long v = std::stoul(*text, &used, 16);
            return used == text->size() && v == value;
        } catch (const std::exception&) {
            return false;
        }
    };
    for (const auto& device : UsbDevices()) {
        if (matches(Attribute(device, "idVendor"), vendor) &&
            matches(Attribute(device, "idProduct"), product)) {
            return device;
        }
    }
    return std::nullopt;
}

std::vector<std::uint8_t> SysfsTree::Descriptors(const std::string& device) const {
    auto text = readSmall(fs::path(m_root) / "bus/usb/devices" / device / "descriptors");
    if (!text)
        return {};
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

std::vector<std::string> SysfsTree::ClassNodes(const std::string& cls) const {
    return sortedNames(fs::path(m_root) / "class" / cls);
}

std::vector<std::string> SysfsTree::VideoNodes(const std::string& device) const {
    std::vector<std::string> nodes;
    const fs::path base = fs::path(m_root) / "bus/usb/devices" / device;
    for (const auto& entry : sortedNames(base)) {
        if (entry.rfind(device + ":", 0) != 0)
            continue;
        for (auto& node : sortedNames(base / entry / "video4linux"))
            nodes.push_back(node);
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

}  // namespace zor::platform

namespace zor::platform {

std::optional<std::string> SysfsTree::UsbDeviceOf(const std::string& path) const {
    std::error_code ec;
    const fs::path root = fs::canonical(m_root, ec);
    if (ec)
        return std::nullopt;
    fs::path dir = fs::canonical(root / fs::path(path).relative_path(), ec);
    if (ec)
        return std::nullopt;
    auto inside = [&](const fs::path& p) {
        const auto rel = p.lexically_relative(root);
        return !rel.empty() && *rel.begin() != ".." && rel != ".";
    };
    // A USB device folder holds its bus number, devpath and ids; its
    // interface folders do not.
    for (; inside(dir); dir = dir.parent_path()) {
        if (fs::is_regular_file(dir / "idVendor", ec) && fs::is_regular_file(dir / "busnum", ec) &&
            fs::is_regular_file(dir / "devpath", ec)) {
            const std::string name = dir.filename().string();
            if (fs::exists(root / "bus/usb/devices" / name, ec))
                return name;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> SysfsTree::UsbDeviceOfClassNode(const std::string& cls,
                                                           const std::string& node) const {
    return UsbDeviceOf("class/" + cls + "/" + node);
}

}  // namespace zor::platform
