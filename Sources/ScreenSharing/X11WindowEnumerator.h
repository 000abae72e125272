// The managed top-level windows of the X server, front to back, with their
// records; properties and geometry are read once and again only after the
// server said they changed, so an unchanged list costs one request. One
// enumerator per connection, used on that one's thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ScreenSharing/X11WindowRecord.h"

namespace orvo::x11 {

using zor::screencapturelib::x11::Connection;
using zor::screencapturelib::x11::WindowGeometry;

struct WindowEntry {
    unsigned long id = 0;
    WindowRecord record;
    WindowGeometry geometry;
    long pid = 0;           // _NET_WM_PID, else the X client's process
    std::string ownerName;  // WM_CLASS class, else /proc/<pid>/comm
};

class WindowEnumerator {
public:
    explicit WindowEnumerator(Connection& connection);

    // Every managed top-level window, shown or not.
    std::vector<WindowEntry> enumerate();

private:
    struct Cached {
        WindowRecord record;
        long pid = 0;
        std::string ownerName;
        std::optional<WindowGeometry> geometry;  // none: read it again
    };
    Cached& cached(unsigned long id);
    bool isWatchedProperty(unsigned long atom) const;

    Connection& connection_;
    WindowAtoms atoms_;
    std::map<unsigned long, Cached> cache_;
};

// The text of /proc/<pid>/comm without its line feed; empty when unknown.
std::string ProcessName(long pid);

}  // namespace orvo::x11
