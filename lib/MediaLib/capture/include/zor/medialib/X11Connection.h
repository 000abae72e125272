// One connection to the X server: the engine's screen and window capture,
// and the application's window and display lists (one Connection per thread
// that talks to X).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>


namespace zor::screencapturelib {
struct ScreenImage;
}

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

// Where a window is and whether it is shown.
struct WindowGeometry {
    Rect bounds;  // inside the border, root coordinates
    long border = 0;
    bool viewable = false;
    bool overrideRedirect = false;
};

// A window property as the server holds it. Format 8 values are in `bytes`;
// format 32 values in `items`, each item's low 32 bits (the wire value).
struct PropertyValue {
    unsigned long type = 0;  // atom
    int format = 0;          // 8, 16 or 32
    std::string bytes;
    std::vector<std::uint32_t> items;
    bool truncated = false;  // longer than the length asked for
};

// A RandR 1.5 monitor: its name atom (never 0) and its area.
struct MonitorInfo {
    unsigned long name = 0;
    Rect bounds;
    bool primary = false;
};

// Resources the server holds for clients.
struct ClientResources {
    long windows = 0;
    long pixmaps = 0;
    long gcs = 0;
    long total = 0;
};

// What changed since the last DrainChanges.
struct WindowChange {
    enum Kind { Property, Geometry, Destroyed };
    Kind kind = Property;
    // 0 for a Geometry change of a child of the root (a window manager's
    // frame, or an unmanaged top-level) reported through WatchTopLevels.
    unsigned long window = 0;
    unsigned long atom = 0;  // of a Property change
};

// A shrunk picture: rows of width * 4 bytes, B,G,R,A (premultiplied).
struct ThumbnailPixels {
    long width = 0;
    long height = 0;
    bool opaque = true;  // alpha 255 throughout
    std::vector<std::uint8_t> bytes;
};

// The size (width, height) a picture of the given size is shrunk to.
using ThumbnailFit = std::function<std::pair<long, long>(long width, long height)>;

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
    bool GrabRoot(const Rect& area, ScreenImage& image);
    std::optional<WindowInfo> Window(unsigned long id);
    // Client windows bottom to top.
    std::vector<WindowInfo> ClientWindows();
    // Keeps the window's contents off screen from now on; the application
    // repaints what was covered, so redirect before the first grab.
    void Redirect(unsigned long id);
    // The window's own contents, also where others cover it.
    bool GrabWindow(unsigned long id, ScreenImage& image);

    unsigned long Root() const;
    // 0 when `onlyIfExists` and the server has no such atom.
    unsigned long InternAtom(const char* name, bool onlyIfExists = false);
    // At most `maxItems` 32-bit units of the value; none when absent, on an
    // error, or for a gone window. The server's buffer is freed before return.
    std::optional<PropertyValue> Property(unsigned long window, unsigned long atom,
                                          long maxItems = 1 << 16);
    std::optional<WindowGeometry> Geometry(unsigned long id);
    // Managed top-level client windows, front to back:
    // _NET_CLIENT_LIST_STACKING, else the root's children carrying WM_STATE.
    std::vector<unsigned long> TopLevelsFrontToBack();
    // From now on DrainChanges reports the window's property changes, its
    // moves, resizes, maps and unmaps (also the window manager's synthetic
    // ConfigureNotify for a frame moved) and its destruction. Selecting
    // again is harmless.
    void WatchWindow(unsigned long id);
    // From now on DrainChanges also reports the moves, resizes, maps and
    // unmaps of the root's children: a frame hidden or moved by the window
    // manager changes its client without an event on the client itself.
    // The root's other selections stay.
    void WatchTopLevels();
    std::vector<WindowChange> DrainChanges();
    // The process of the client that made the window (X-Resource 1.2), 0
    // when unknown.
    long ClientPid(unsigned long window);
    // Windows, pixmaps and GCs of every client of process `pid`.
    std::optional<ClientResources> ResourcesOfProcess(long pid);
    // RandR 1.5 monitors in server order; empty without RandR 1.5.
    std::vector<MonitorInfo> RandrMonitors();
    bool HasComposite() const;
    // Whether a compositing manager owns _NET_WM_CM_S<screen>.
    bool CompositeManagerRunning();
    // The connection's socket, for a caller that waits for its events.
    int Fd() const;

    // An overlay's stacking, state and shape. The first two ask the window
    // manager (EWMH client messages to the root); false when not sent.
    // Restacks `window` just above `sibling` (_NET_RESTACK_WINDOW).
    bool RestackAbove(unsigned long window, unsigned long sibling);
    // Adds or removes a _NET_WM_STATE atom (e.g. "_NET_WM_STATE_ABOVE");
    // an unmapped window's property is also written, which the manager reads
    // when it maps the window. False for a gone window or an X error.
    bool SetNetWmState(unsigned long window, const char* state, bool on);
    // Viewable and not _NET_WM_STATE_HIDDEN.
    bool IsOnScreen(unsigned long window);
    bool HasShape() const;
    // The window's bounding shape becomes the union of `rects` (window
    // coordinates; empty rects are skipped, none leaves nothing shown).
    bool SetShape(unsigned long window, const std::vector<Rect>& rects);
    // Back to the window's plain rectangle.
    bool ClearShape(unsigned long window);
    // The bounding shape's rectangles in window coordinates (the plain
    // rectangle, border included, when unshaped); none without the Shape
    // extension or for a gone window.
    std::optional<std::vector<Rect>> BoundingShape(unsigned long window);

    // What screen capture leaves out of a window of ours (its outline, say):
    // rectangles in window coordinates, held on the window as the property
    // kCaptureExcludedAreas (CARDINAL x, y, width, height each). An empty
    // list leaves nothing out.
    bool SetCaptureExcludedAreas(unsigned long window, const std::vector<Rect>& rects);
    // None when the window holds no such list (or a malformed one).
    std::optional<std::vector<Rect>> CaptureExcludedAreas(unsigned long window);
    // Repaints `areas` (root coordinates) of `image`, which shows the root's
    // `shown`, as the screen would show them without `window`: the root's
    // other viewable children, bottom to top, each from its own contents
    // (redirected automatically: nothing changes on the screen), over black.
    // A child redirected by this call is black there this once (its
    // application has not repainted yet). False when `window` is gone.
    bool PaintWithout(unsigned long window, const std::vector<Rect>& areas, const Rect& shown,
                      ScreenImage& image);

    // Activation of another client's window and the pointer watched on the
    // root (XInput2), for the sharing controller.
    // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW as
    // a pager sends it); false when the request could not be sent.
    bool ActivateWindow(unsigned long id);
    // From now on DrainPointerEvents counts raw pointer motion and releases
    // of buttons 1 and 3, wherever the pointer is; false without XInput 2.
    bool SelectRawPointerEvents();
    // Reads every queued event; how many were raw pointer events selected
    // above.
    int DrainPointerEvents();
    // Where the pointer is on the root; none on an error.
    std::optional<std::pair<long, long>> PointerPosition();
    // Annotation screenshots: copies into plain B,G,R,X rows (stride width * 4).
    struct ShotPixels {
        long width = 0;
        long height = 0;
        std::vector<std::uint8_t> bgrx;
    };
    // The window's own contents by XComposite (none of what covers it).
    bool CopyWindowContents(unsigned long id, ShotPixels& out);
    // The root's pixels of `area` as the screen shows them.
    bool CopyRootArea(const Rect& area, ShotPixels& out);
    // Share picker thumbnails: the window's own contents (its Composite
    // pixmap, named and freed within the call) or the root's pixels of
    // `area`, read through MIT-SHM where the depth allows and shrunk by
    // libyuv's box filter to the size `fit` gives (never larger than the
    // source). False for a gone, unmapped or foreign-visual window, an area
    // off the screen, or an empty size.
    bool GrabWindowThumbnail(unsigned long id, const ThumbnailFit& fit, ThumbnailPixels& out);
    bool GrabAreaThumbnail(const Rect& area, const ThumbnailFit& fit, ThumbnailPixels& out);

    // Pointer input of an overlay.
    // The window's input shape becomes the union of `rects` (window
    // coordinates; none lets every press pass to what is below). The server
    // takes input only inside the bounding shape as well.
    bool SetInputShape(unsigned long window, const std::vector<Rect>& rects);
    // Input over the whole window again (inside its bounding shape).
    bool ClearInputShape(unsigned long window);
    // The input shape's rectangles in window coordinates; none without the
    // Shape extension or for a gone window.
    std::optional<std::vector<Rect>> InputShape(unsigned long window);
    // The window's parent: the root, or a window manager's frame; 0 for a
    // gone window.
    unsigned long Parent(unsigned long window);
    // An unmanaged, unmapped input-only window that takes the pointer over an
    // area where a shaped window shows only part of itself; 0 on failure.
    unsigned long CreateInputWindow();
    // Maps it over `area` (root coordinates) just above the top-level of
    // `sibling` (its frame when managed), or unmaps it for an empty area.
    bool PlaceInputWindow(unsigned long window, const Rect& area, unsigned long sibling);
    void DestroyInputWindow(unsigned long window);
    struct InputEvent {
        enum Kind { Press, Release, Motion };
        Kind kind = Motion;
        unsigned long window = 0;
        int button = 0;          // 1 left, 2 middle, 3 right; 0 for a move
        unsigned int state = 0;  // buttons and modifiers before the event
        long rootX = 0;
        long rootY = 0;
    };
    // Reads every queued event (as the other Drain calls do): the pointer
    // events of the input windows made above, in order.
    std::vector<InputEvent> DrainInputEvents();

private:
    struct Impl;
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

// The property that holds a window's capture-excluded areas.
inline constexpr const char* kCaptureExcludedAreas = "_VELMORA_CAPTURE_EXCLUDED";

// The monitor an area is shown on: the one under its origin, or the one to
// its right when the area's middle lies beyond the first one's right edge.
bool MonitorForArea(const std::vector<Rect>& monitors, const Rect& area, Rect& monitor);

// The common part of two rectangles; empty (all zero) when they do not meet.
Rect Intersection(const Rect& a, const Rect& b);

// Premultiplied B,G,R,A `overlay` whose origin lies at (x, y) of `image`
// (B,G,R,X), source over, clipped to the image.
void BlendOver(ScreenImage& image, const ScreenImage& overlay,
               long x, long y);

// Nearest-neighbour scaling of 32-bit pixels.
void ScaleInto(const ScreenImage& source, ScreenImage& target, long x,
               long y, long width, long height);

// Fills a rectangle (clipped) with opaque (r,g,b).
void FillRect(ScreenImage& image, long x, long y, long width, long height,
              std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace zor::screencapturelib::x11
