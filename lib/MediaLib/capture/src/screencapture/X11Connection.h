#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zor/medialib/ScreenCaptureFilter.h"

namespace zor::screencapturelib::x11 {

struct Rect {
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
};

struct WindowInfo {
    unsigned long id = 0;
    Rect bounds;           // inside the border, root coordinates
    long border = 0;       // border width around it
    double opacity = 1.0;  // _NET_WM_WINDOW_OPACITY, 1 when unset
    long pid = 0;          // _NET_WM_PID, 0 when unset
    std::string name;      // _NET_WM_NAME, else WM_NAME
};

// One connection to the X server (libX11 and its extensions loaded at run
// time). Used by one thread at a time: the engine thread while the filter is
// stopped, the capture thread while it runs.
class Connection {
public:
    // None without the libraries, without a server, or when the screen is not
    // a 24-bit TrueColor visual of 32 bits a pixel (reason says which).
    static std::unique_ptr<Connection> Open(std::string* reason = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Rect Screen() const;
    // RandR 1.5 monitors, else the screen as one monitor.
    std::vector<Rect> Monitors();
    // Root pixels of `area` into `image` (allocated to the area's size, 32
    // bpp B,G,R,X); parts off the screen are black.
    bool GrabRoot(const Rect& area, ScreenCaptureFilter::Image& image);
    std::optional<WindowInfo> Window(unsigned long id);
    // Client windows bottom to top.
    std::vector<WindowInfo> ClientWindows();
    // Keeps the window's contents off screen from now on; the application
    // repaints what was covered, so redirect before the first grab.
    void Redirect(unsigned long id);
    // The window's own contents, also where others cover it.
    bool GrabWindow(unsigned long id, ScreenCaptureFilter::Image& image);

private:
    struct Impl;
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

// The monitor an area is shown on: the one under its origin, or the one to
// its right when the area's middle lies beyond the first one's right edge.
bool MonitorForArea(const std::vector<Rect>& monitors, const Rect& area, Rect& monitor);

// Nearest-neighbour scaling of 32-bit pixels.
void ScaleInto(const ScreenCaptureFilter::Image& source, ScreenCaptureFilter::Image& target, long x,
               long y, long width, long height);

// Fills a rectangle (clipped) with opaque (r,g,b).
void FillRect(ScreenCaptureFilter::Image& image, long x, long y, long width, long height,
              std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace zor::screencapturelib::x11
