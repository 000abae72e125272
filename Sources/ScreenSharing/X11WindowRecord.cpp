/*
 * Decodes the raw properties of a window into a WindowRecord. BuildRecord() checks the format of
 * each property before using it and otherwise leaves the record's default, so one odd property
 * does not spoil the others. Text goes through the UTF-8 and Latin-1 converters, icon data through
 * NearestIcon(). The functions work on their arguments alone, with no server requests and no
 * shared state.
 */
#include "ScreenSharing/X11WindowRecord.h"

#include <cstdlib>

namespace orvo::x11 {

namespace {

// The value is split into groups of six bits from the low end, with the length marked in the first
// byte: 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// True guarantees at least one item, so callers may read items[0].
bool HasItems(const std::optional<PropertyValue>& p, unsigned long type) {
    return p && p->format == 32 && p->type == type && !p->items.empty();
}

std::optional<std::string> Text(const std::optional<PropertyValue>& p, const WindowAtoms& atoms) {
    if (!p || p->format != 8) {
        return std::nullopt;
    }
    std::string text = p->type == atoms.string ? Latin1ToUtf8(p->bytes) : ValidUtf8(p->bytes);
    // Empty text counts as absent, which lets BuildRecord() fall back from an empty _NET_WM_NAME
    // to WM_NAME.
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0) {
            break;
        }
        if (b < 0x80) {
            out.push_back(char(b));
            ++i;
            continue;
        }
        int length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        std::uint32_t c = length == 4 ? b & 0x07u : length == 3 ? b & 0x0Fu : b & 0x1Fu;
        // The length is checked against the end first, so a sequence cut off there is not read
        // past the input.
        bool ok = length != 0 && i + std::size_t(length) <= bytes.size();
        for (int k = 1; ok && k < length; ++k) {
            auto n = static_cast<unsigned char>(bytes[i + std::size_t(k)]);
            ok = (n & 0xC0) == 0x80;
            c = (c << 6) | (n & 0x3Fu);
        }
        // No overlong forms, surrogates or values past U+10FFFF.
        ok = ok && !(length == 3 && c < 0x800) && !(length == 4 && (c < 0x10000 || c > 0x10FFFF)) &&
             !(c >= 0xD800 && c <= 0xDFFF);
        // A good sequence is copied as it stands. After a bad one only a single byte is skipped,
        // so the text after it survives: C3 41 gives U+FFFD and then "A".
        if (ok) {
            out.append(bytes.substr(i, std::size_t(length)));
            i += std::size_t(length);
        } else {
            AppendUtf8(out, 0xFFFD);
            ++i;
        }
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b == 0) {
            break;
        }
        // Latin-1 byte values equal their Unicode code points, so no table is needed; bytes from
        // 0x80 up become two bytes.
        AppendUtf8(out, b);
    }
    return out;
}

std::optional<IconPixels> NearestIcon(const std::vector<std::uint32_t>& items, int side) {
    std::size_t best = 0;
    // items.size() stands for "none found", since no entry can start there.
    std::size_t bestAt = items.size();
    int bestSide = 0;
    std::size_t i = 0;
    while (i + 2 <= items.size()) {
        std::uint32_t w = items[i];
        std::uint32_t h = items[i + 1];
        // Without a believable size the start of the next entry is unknown, so the walk ends,
        // keeping the best icon found so far. The limit also holds the pixel count to 1024 x 1024.
        if (w == 0 || h == 0 || w > std::uint32_t(kMaxIconSide) ||
            h > std::uint32_t(kMaxIconSide)) {
            break;
        }
        std::size_t count = std::size_t(w) * h;
        // The loop condition ensures i + 2 is within the list, so this subtraction cannot wrap.
        if (count > items.size() - i - 2) {
            break;  // truncated
        }
        int larger = int(w > h ? w : h);
        int distance = std::abs(larger - side);
        int bestDistance = std::abs(bestSide - side);
        // With side 64, icons of 16, 48 and 128 lie 48, 16 and 64 away, so 48 is chosen. Between
        // 48 and 80, both 16 away, 80 wins.
        if (bestAt == items.size() || distance < bestDistance ||
            (distance == bestDistance && larger > bestSide)) {
            bestAt = i;
            bestSide = larger;
            best = count;
        }
        // Skips two size words and the pixels: 258 items for a 16 x 16 icon.
        i += 2 + count;
    }
    if (bestAt == items.size()) {
        return std::nullopt;
    }
    IconPixels icon;
    icon.width = int(items[bestAt]);
    icon.height = int(items[bestAt + 1]);
    icon.argb.assign(items.begin() + std::ptrdiff_t(bestAt + 2),
                     items.begin() + std::ptrdiff_t(bestAt + 2 + best));
    return icon;
}

WindowRecord BuildRecord(const WindowProperties& p, const WindowAtoms& atoms) {
    WindowRecord record;
    // _NET_WM_NAME counts only when its type is UTF8_STRING; otherwise WM_NAME is tried.
    record.title = p.netWmName && p.netWmName->type == atoms.utf8String ? Text(p.netWmName, atoms)
                                                                        : std::nullopt;
    if (!record.title) {
        record.title = Text(p.wmName, atoms);
    }
    if (p.wmClass && p.wmClass->format == 8) {
        // "instance\0class\0"; either NUL may be missing.
        const std::string& bytes = p.wmClass->bytes;
        std::size_t nul = bytes.find('\0');
        if (nul != std::string::npos) {
            // "xterm\0XTerm\0" gives "XTerm": the rest starts after the first NUL and the
            // converter stops at the next. With no NUL at all the class stays empty.
            std::string_view rest = std::string_view(bytes).substr(nul + 1);
            record.className = p.wmClass->type == atoms.string ? Latin1ToUtf8(rest)
                                                               : ValidUtf8(rest);
        }
    }
    if (HasItems(p.netWmPid, atoms.cardinal)) {
        record.pid = long(p.netWmPid->items[0]);
    }
    if (HasItems(p.opacity, atoms.cardinal)) {
        // The full 32-bit range maps to 0 to 1: 0xFFFFFFFF gives 1.0 and 0x7FFFFFFF about 0.5.
        // Without the property alpha stays 1.0.
        record.alpha = double(p.opacity->items[0]) / 4294967295.0;
    }
    if (p.windowType && p.windowType->format == 32 && p.windowType->type == atoms.atom &&
        !p.windowType->items.empty()) {
        // The first type the window names is the one it means.
        std::uint32_t type = p.windowType->items[0];
        // A window naming another type first and NORMAL second is not normal; one naming no type
        // keeps the default, true.
        record.normalType = type == atoms.typeNormal || type == atoms.typeDialog;
    }
    if (p.state && p.state->format == 32 && p.state->type == atoms.atom) {
        for (std::uint32_t s : p.state->items) {
            // The zero test keeps an empty item from matching a stateHidden atom that is itself 0.
            record.hidden = record.hidden || (s != 0 && s == atoms.stateHidden);
        }
    }
    if (HasItems(p.icon, atoms.cardinal)) {
        if (auto icon = NearestIcon(p.icon->items)) {
            // Copies of the record share this one constant pixel buffer, so copying a window list
            // does not copy its icons.
            record.icon = std::make_shared<const IconPixels>(std::move(*icon));
        }
    }
    return record;
}

}  // namespace orvo::x11
