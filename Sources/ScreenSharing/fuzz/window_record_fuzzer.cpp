// Fuzzes X property values into the window record: _NET_WM_ICON of any
// sizes and lengths, titles of any bytes, WM_CLASS without its NULs. The
// record's title is valid UTF-8; a kept icon is exactly its size and fits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ScreenSharing/X11WindowRecord.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Strict UTF-8 (no overlong forms, surrogates, or values past U+10FFFF).
bool IsUtf8(const std::string& s) {
    return orvo::x11::ValidUtf8(s) == s && s.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using orvo::x11::PropertyValue;
    orvo::x11::WindowAtoms atoms;
    atoms.utf8String = 300;
    atoms.netWmName = 301;
    atoms.netWmPid = 302;
    atoms.typeNormal = 303;
    atoms.typeDialog = 304;
    atoms.stateHidden = 305;
    // The input: a selector byte, then three text parts split at 0xFF bytes,
    // then the rest as 32-bit icon items.
    if (size < 1) {
        return 0;
    }
    std::uint8_t selector = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string parts[3];
    std::size_t at = 0;
    for (auto& part : parts) {
        std::size_t end = rest.find('\xFF', at);
        part = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? rest.size() : end + 1;
    }
    PropertyValue name{selector & 1 ? atoms.utf8String : atoms.string, 8, parts[0], {}, false};
    PropertyValue wmName{atoms.string, 8, parts[1], {}, false};
    PropertyValue wmClass{selector & 2 ? atoms.string : atoms.utf8String, 8, parts[2], {}, false};
    PropertyValue icon{atoms.cardinal, 32, {}, {}, false};
    std::size_t words = (rest.size() - at) / 4;
    icon.items.resize(words);
    if (words) {
        std::memcpy(icon.items.data(), rest.data() + at, words * 4);
    }
    orvo::x11::WindowProperties p;
    p.netWmName = name;
    if (selector & 4) {
        p.wmName = wmName;
    }
    p.wmClass = wmClass;
    p.icon = icon;
    if (selector & 8) {
        p.opacity = PropertyValue{atoms.cardinal, 32, {}, {icon.items.empty() ? 0u : icon.items[0]},
                                  false};
    }
    orvo::x11::WindowRecord record = orvo::x11::BuildRecord(p, atoms);
    if (record.title) {
        Check(IsUtf8(*record.title) && !record.title->empty());
    }
    Check(IsUtf8(record.className));
    Check(record.alpha >= 0.0 && record.alpha <= 1.0);
    if (record.icon) {
        Check(record.icon->width > 0 && record.icon->height > 0);
        Check(record.icon->width <= orvo::x11::kMaxIconSide &&
              record.icon->height <= orvo::x11::kMaxIconSide);
        Check(record.icon->argb.size() ==
              std::size_t(record.icon->width) * std::size_t(record.icon->height));
        Check(record.icon->argb.size() + 2 <= icon.items.size());
    }
    return 0;
}
