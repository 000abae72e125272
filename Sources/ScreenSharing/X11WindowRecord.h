// One top-level window as read from its X properties, without Qt: what the
// window list and the slide-show follower know of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zor/medialib/X11Connection.h>

namespace orvo::x11 {

using zor::screencapturelib::x11::PropertyValue;

// The atoms the record is read with (of one connection).
struct WindowAtoms {
    unsigned long utf8String = 0;
    unsigned long string = 31;  // XA_STRING
    unsigned long cardinal = 6;  // XA_CARDINAL
    unsigned long atom = 4;      // XA_ATOM
    unsigned long netWmName = 0;
    unsigned long wmName = 39;   // XA_WM_NAME
    unsigned long wmClass = 67;  // XA_WM_CLASS
    unsigned long netWmPid = 0;
    unsigned long netWmWindowOpacity = 0;
    unsigned long netWmWindowType = 0;
    unsigned long typeNormal = 0;
    unsigned long typeDialog = 0;
    unsigned long netWmState = 0;
    unsigned long stateHidden = 0;
    unsigned long netWmIcon = 0;
};

// Non-premultiplied 0xAARRGGBB, row by row.
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

// The raw values, absent where the window has none.
struct WindowProperties {
    std::optional<PropertyValue> netWmName, wmName, wmClass, netWmPid, opacity, windowType,
        state, icon;
};

struct WindowRecord {
    std::optional<std::string> title;  // valid UTF-8
    std::string className;             // WM_CLASS class; may be empty
    long pid = 0;                      // _NET_WM_PID; 0 when unknown
    double alpha = 1.0;
    bool normalType = true;  // NORMAL, DIALOG or no type
    bool hidden = false;     // _NET_WM_STATE_HIDDEN
    std::shared_ptr<const IconPixels> icon;  // none when absent or malformed
};

// Icons larger than this a side are dropped.
constexpr int kMaxIconSide = 1024;

WindowRecord BuildRecord(const WindowProperties& properties, const WindowAtoms& atoms);
// Invalid sequences become U+FFFD; NULs end the text.
std::string ValidUtf8(std::string_view bytes);
std::string Latin1ToUtf8(std::string_view bytes);
// The icon of _NET_WM_ICON (width, height, pixels, ...) whose larger side
// is nearest `side` (the larger one on a tie); malformed entries end the
// list.
std::optional<IconPixels> NearestIcon(const std::vector<std::uint32_t>& items, int side = 64);

// The atoms above, interned on `connection`.
WindowAtoms InternWindowAtoms(zor::screencapturelib::x11::Connection& connection);

}  // namespace orvo::x11
