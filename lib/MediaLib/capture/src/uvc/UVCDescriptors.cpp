/*
 * Searches raw USB descriptor bytes, a device descriptor followed by its configurations, for the
 * unit id of a UVC extension unit with a given GUID. ControlInterfaceDescriptors() cuts out one
 * configuration after another with ConfigurationBlock() and collects the class-specific
 * descriptors of the first video control interface. FindExtensionUnit() then searches such a list,
 * comparing the text that GuidText() makes. Malformed or truncated data leads to an empty or
 * shortened result.
 */
#include "zor/medialib/UVCDescriptors.h"

#include <algorithm>
#include <cstdio>

namespace zor::medialib::uvc_descriptors {

namespace {
constexpr std::size_t kDeviceDescriptor = 18;

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
}  // namespace

int ConfigurationCount(const Bytes& raw) {
    if (raw.size() < kDeviceDescriptor || raw[1] != 1)
        return 0;
    return raw[17];
}

Bytes ConfigurationBlock(const Bytes& raw, int index) {
    if (index < 0 || ConfigurationCount(raw) == 0)
        return {};
    std::size_t pos = kDeviceDescriptor;
    // The bound lets the type and the total length be read. Blocks are skipped by total length:
    // after a first block of 34 bytes, the second starts at 18 + 34 = 52.
    for (int i = 0; pos + 4 <= raw.size(); ++i) {
        if (raw[pos + 1] != 2)
            return {};  // not a configuration descriptor
        const std::size_t total = le16(&raw[pos + 2]);
        // A total of 0 would keep pos in place and the loop would go round without moving.
        if (total < 4)
            return {};
        // A block that runs past the data is returned as far as it goes.
        const std::size_t end = std::min(raw.size(), pos + total);
        if (i == index)
            return Bytes(raw.begin() + static_cast<std::ptrdiff_t>(pos),
                         raw.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end;
    }
    return {};
}

std::vector<Bytes> ControlInterfaceDescriptors(const Bytes& raw) {
    const int count = ConfigurationCount(raw);
    for (int c = 0; c < count; ++c) {
        const Bytes block = ConfigurationBlock(raw, c);
        std::vector<Bytes> found;
        bool inControl = false;
        std::size_t pos = 0;
        // len is checked against the rest, so pos cannot pass the end and this unsigned
        // subtraction cannot wrap.
        while (block.size() - pos > 2) {
            const std::size_t len = block[pos];
            if (len == 0 || len > block.size() - pos)
                break;
            const std::uint8_t type = block[pos + 1];
            // Length 7 covers the class and subclass bytes read below. A further interface
            // descriptor, even an alternate setting, ends the control interface.
            if (type == 4 && len >= 7) {
                if (inControl)
                    return found;
                inControl = block[pos + 5] == 0x0E && block[pos + 6] == 0x01;
            } else if (inControl && type == 0x24) {
                found.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(pos),
                                   block.begin() + static_cast<std::ptrdiff_t>(pos + len));
            }
            pos += len;
        }
        if (inControl)
            return found;
    }
    return {};
}

std::string GuidText(const std::uint8_t* g) {
    // The first three groups are stored little-endian, the rest in byte order: a GUID starting 01
    // 02 03 04 prints as 04030201.
    char text[40];
    std::snprintf(text, sizeof text, "%8.8x-%4.4x-%4.4x-%4.4x-%12.12llx", le32(g), le16(g + 4),
                  le16(g + 6), static_cast<unsigned>(g[8] << 8 | g[9]),
                  static_cast<unsigned long long>(g[10]) << 40 |
                      static_cast<unsigned long long>(g[11]) << 32 |
                      static_cast<unsigned long long>(g[12]) << 24 |
                      static_cast<unsigned long long>(g[13]) << 16 |
                      static_cast<unsigned long long>(g[14]) << 8 | g[15]);
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::optional<std::uint8_t> FindExtensionUnit(const std::vector<Bytes>& descriptors,
                                              const std::string& guid) {
    for (const auto& d : descriptors) {
        // The GUID fills bytes 4 to 19, hence the minimum of 20. The comparison is exact, so guid
        // must be lower case with dashes.
        if (d.size() < 20 || d[2] != 6)
            continue;
        if (GuidText(&d[4]) == guid)
            return d[3];
    }
    return std::nullopt;
}

}  // namespace zor::medialib::uvc_descriptors
