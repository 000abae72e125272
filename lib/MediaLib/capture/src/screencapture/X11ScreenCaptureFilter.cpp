/*
 * Captures a monitor, a screen area or a single window from an X server into 32-bit images.
 * GetRGBImage drives a capture: it opens the shared connection on first use, then calls the
 * subclass's CaptureImage, and on failure logs the text a step left in m_failureReason. The source
 * has to be set first, as the setters store the coordinates or ids that CaptureImage works from.
 * Monitor and area captures end up with masked windows painted grey, while window capture blends
 * this process's annotation overlay onto the window. The free functions at the end create the
 * filters and check sources over short-lived connections of their own.
 */
#include "zor/medialib/X11ScreenCaptureFilter.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "zor/medialib/X11Connection.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/SettingKeys.h"

namespace zor::screencapturelib {

using zor::medialib::Error;

namespace {

// Opaque grey of masked windows (0.53 of full scale).
constexpr std::uint8_t kMaskGrey = 135;

// A window of this process's that lies over what is shared: the sharing
// outline with its annotation canvas.
bool IsOwnOverlay(const x11::WindowInfo& window) {
    // Both tests are needed: the pid alone would match any window of this process, the title alone
    // a window of another program that has the same name. A window without a pid property reports
    // 0 and so never matches.
    return window.pid == ::getpid() && window.name == "Annotation-Editor";
}

}  // namespace

// ---- X11ScreenCaptureFilter ----

X11ScreenCaptureFilter::X11ScreenCaptureFilter(CaptureFilterType type)
    : ScreenCaptureFilter(type) {}

X11ScreenCaptureFilter::~X11ScreenCaptureFilter() = default;

// A failed open leaves m_connection null, so the next call tries again. The pointer handed out
// stays owned by m_connection.
x11::Connection* X11ScreenCaptureFilter::connection() {
    if (!m_connection) {
        std::string reason;
        m_connection = x11::Connection::Open(&reason);
        if (!m_connection) {
            m_failureReason = reason;
        }
    }
    return m_connection.get();
}

Error X11ScreenCaptureFilter::Start() {
    // Opening here makes a missing display fail the start with an error of its own, before the
    // base class begins anything.
    if (!connection()) {
        m_log.Warn("%s: no X display (%s)", "Start", m_failureReason.c_str());
        return Error::CaptureObjectsFailed;
    }
    return ScreenCaptureFilter::Start();
}

bool X11ScreenCaptureFilter::GetRGBImage(Image& back) {
    // The order matters: the CaptureImage overrides use connection() without testing it for null,
    // so it has to be known good before they run.
    if (!connection() || !CaptureImage(back)) {
        m_log.Warn("GetCGImage failed, %s problem", m_failureReason.c_str());
        return false;
    }
    return true;
}

// x, y, w and h give the part of the root window that the image shows. The image may have another
// size, so each mask is scaled from root units to image pixels. Callers give up the frame when
// this returns false.
bool X11ScreenCaptureFilter::ShadowMaskedWindows(Image& image, long x, long y, long w, long h) {
    std::vector<unsigned long> handles;
    GetMaskedWindowHandles(handles);
    if (handles.empty()) {
        return true;
    }
    // Tested after the empty list, so a capture without masks passes whatever its size. From here
    // on w and h are divisors and must be positive.
    if (w <= 0 || h <= 0) {
        return false;
    }
    for (unsigned long handle : handles) {
        auto info = connection()->Window(handle);
        if (!info) {
            // Never send a frame that shows what should be hidden.
            m_failureReason = "Masked Window";
            m_frameDropped = true;
            m_log.Error("%s: masked window 0x%lx not found, frame dropped", "ShadowMaskedWindows",
                        handle);
            return false;
        }
        // The whole window, its border included.
        long bx = info->bounds.x - info->border;
        long by = info->bounds.y - info->border;
        // Multiplying before dividing keeps the precision of the integer arithmetic. With x = 100,
        // w = 800 and an image 400 wide, a window whose outer left edge is at 300 gets mx = (300 -
        // 100) * 400 / 800 = 100. A window that begins left of the captured part gives a negative
        // mx, which FillRect clips.
        long mx = (bx - x) * image.width / w;
        long my = (by - y) * image.height / h;
        long mw = (info->bounds.width + 2 * info->border) * image.width / w;
        long mh = (info->bounds.height + 2 * info->border) * image.height / h;
        x11::FillRect(image, mx, my, mw, mh, kMaskGrey, kMaskGrey, kMaskGrey);
    }
    return true;
}

// A window or monitor that is gone stops the output pin and is reported. An area has no source
// that can vanish, so it needs just the connection and returns before that handling.
bool X11ScreenCaptureFilter::IsValidCaptureSource() {
    bool valid = false;
    switch (m_captureType) {
        case Area:
            return connection() != nullptr;
        case Window:
            valid = IsValidWindow(static_cast<unsigned long>(m_sourceNumber));
            break;
        case Monitor:
            valid = IsValidMonitorNumber(m_sourceNumber);
            break;
    }
    if (!valid) {
        // The pin may be missing or of another type; the cast then yields null and the source is
        // still reported.
        if (auto* pin = dynamic_cast<zor::medialib::MediaOutputPin*>(find_pin(OUT_PIN_NAME))) {
            pin->OnStop();
        }
        ReportInvalidSource();
    }
    return valid;
}

// ---- monitor ----

X11MonitorCaptureFilter::X11MonitorCaptureFilter() : X11ScreenCaptureFilter(Monitor) {}
// Stopping has to happen here, because once this destructor has finished m_overlays is gone and a
// call from a base destructor could not reach this class's Stop.
X11MonitorCaptureFilter::~X11MonitorCaptureFilter() {
    Stop();
}

// The number is a zero-based index into Monitors(). It is stored twice: m_display serves the
// capture, m_sourceNumber the check in IsValidCaptureSource. Both are set before the resolution is
// worked out.
void X11MonitorCaptureFilter::SetMonitorNumber(long monitor) {
    m_display = monitor;
    m_sourceNumber = monitor;
    SetResolutionToTransmit();
}

// The rectangle starts at 0,0 wherever the monitor lies on the root: one of 1920x1080 at x = 1920
// gives {0, 0, 1920, 1080}. The area and window filters return root coordinates instead.
bool X11MonitorCaptureFilter::GetContainerRectangle(SCRect& rect) {
    auto* c = connection();
    if (!c) {
        return false;
    }
    auto monitors = c->Monitors();
    if (m_display < 0 || std::size_t(m_display) >= monitors.size() ||
        monitors[m_display].width < 1 || monitors[m_display].height < 1) {
        m_failureReason = "Container Rectangle";
        return false;
    }
    const auto& m = monitors[m_display];
    rect = SCRect{0, 0, m.width, m.height};
    return true;
}

bool X11MonitorCaptureFilter::CaptureImage(Image& image) {
    // The monitors are read anew for every frame, so a changed layout takes effect at the next
    // capture, and an index past the end of the list fails the frame.
    auto monitors = connection()->Monitors();
    if (m_display < 0 || std::size_t(m_display) >= monitors.size()) {
        m_failureReason = "Container Rectangle";
        return false;
    }
    const auto& m = monitors[m_display];
    if (!connection()->GrabRoot(m, image)) {
        m_failureReason = "Display Image";
        return false;
    }
    // Overlays are taken out before the masks go on. In the other order, repainting the pixels
    // beneath an overlay could put masked content back over the grey.
    LeaveOutOverlays(image, m);
    return ShadowMaskedWindows(image, m.x, m.y, m.width, m.height);
}

// Replaces this process's overlays in the grabbed image with what lies beneath them. The window
// list is searched only while m_overlays is empty; after that the remembered ids are used, which
// spares a search per frame.
void X11MonitorCaptureFilter::LeaveOutOverlays(Image& image, const x11::Rect& monitor) {
    x11::Connection* c = connection();
    if (m_overlays.empty()) {
        for (const x11::WindowInfo& w : c->ClientWindows()) {
            if (IsOwnOverlay(w)) {
                m_overlays.push_back(w.id);
            }
        }
    }
    // The loop header has no increment because erase already returns the next element; both
    // branches that erase therefore skip the ++it at the end.
    for (auto it = m_overlays.begin(); it != m_overlays.end();) {
        auto where = c->Geometry(*it);
        if (!where) {
            it = m_overlays.erase(it);  // gone: searched again at the next capture
            continue;
        }
        // Its outline where it names one, else all of it; only where it shows.
        auto shape = c->BoundingShape(*it);
        // An overlay that is not viewable, or whose shape is empty, hides nothing, so the image is
        // left alone and the id is kept for later frames.
        if (where->viewable && shape && !shape->empty()) {
            const std::vector<x11::Rect> ring =
                c->CaptureExcludedAreas(*it).value_or(*shape);
            std::vector<x11::Rect> areas;
            for (const x11::Rect& r : ring) {
                // The named areas are cut to the shape, since outside its shape a window covers
                // nothing. Without named areas the shape is intersected with itself and so counts
                // in full.
                for (const x11::Rect& s : *shape) {
                    const x11::Rect part = x11::Intersection(r, s);
                    if (part.width > 0) {
                        // The parts are relative to the overlay and are moved to root coordinates
                        // here: with the overlay at (100, 50), a part at (10, 0) becomes (110,
                        // 50).
                        areas.push_back({where->bounds.x + part.x, where->bounds.y + part.y,
                                         part.width, part.height});
                    }
                }
            }
            // A failure forgets this overlay but does not fail the frame. Once the list has run
            // empty, the next capture searches again.
            if (!c->PaintWithout(*it, areas, monitor, image)) {
                it = m_overlays.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void X11MonitorCaptureFilter::Stop() {
    X11ScreenCaptureFilter::Stop();
    // Cleared after the base class has stopped, because CaptureImage works on this list while the
    // filter runs. The next start then searches afresh.
    m_overlays.clear();
}

// ---- area ----

X11AreaCaptureFilter::X11AreaCaptureFilter() : X11ScreenCaptureFilter(Area) {}
X11AreaCaptureFilter::~X11AreaCaptureFilter() {
    Stop();
}

// With a window that can be found, left and top count from its corner; otherwise they are taken as
// root coordinates. The window's position is remembered so that CaptureImage can move the area
// along with it.
void X11AreaCaptureFilter::SetAreaData(const AreaCaptureData& data) {
    m_window = static_cast<unsigned long>(data.window) & 0xFFFFFFFFul;
    m_windowRelative = false;
    if (m_window != 0 && connection()) {
        if (auto info = connection()->Window(m_window)) {
            m_windowX = info->bounds.x;
            m_windowY = info->bounds.y;
            m_windowW = info->bounds.width;
            m_windowH = info->bounds.height;
            m_windowRelative = true;
        }
    }
    // With the window at (200, 100), left = 10 and top = 20 give an area that starts at (210, 120)
    // on the root.
    m_areaX = data.left + (m_windowRelative ? m_windowX : 0);
    m_areaY = data.top + (m_windowRelative ? m_windowY : 0);
    m_areaW = data.width;
    m_areaH = data.height;
    SetResolutionToTransmit();
}

bool X11AreaCaptureFilter::GetContainerRectangle(SCRect& rect) {
    // Only negative sizes fail here. A zero size passes and is turned down in CaptureImage, where
    // it would be a divisor.
    if (m_areaW < 0 || m_areaH < 0) {
        m_failureReason = "AreaPresentation. GetContainerRectangle";
        return false;
    }
    if (m_windowRelative) {
        // SCRect holds edges, not sizes, hence the sums for right and bottom.
        rect = SCRect{m_windowX, m_windowY, m_windowX + m_windowW, m_windowY + m_windowH};
        return true;
    }
    x11::Rect monitor;
    if (!connection() || !x11::MonitorForArea(connection()->Monitors(),
                                              {m_areaX, m_areaY, m_areaW, m_areaH}, monitor)) {
        m_failureReason = "GetMonitorRectangleByCapturedArea";
        return false;
    }
    rect = SCRect{monitor.x, monitor.y, monitor.x + monitor.width, monitor.y + monitor.height};
    return true;
}

bool X11AreaCaptureFilter::CaptureImage(Image& image) {
    if (m_windowRelative) {
        if (auto info = connection()->Window(m_window)) {
            // Shifts the area by the distance the window has moved: from x = 200 to 250 adds 50.
            // The stored position has to follow, or the same distance would be added again at the
            // next frame. If the window is not found, the last position stays in use.
            if (info->bounds.x != m_windowX || info->bounds.y != m_windowY) {
                m_areaX += info->bounds.x - m_windowX;
                m_areaY += info->bounds.y - m_windowY;
                m_windowX = info->bounds.x;
                m_windowY = info->bounds.y;
            }
        }
    }
    long containerW = m_containerRect.right - m_containerRect.left;
    long containerH = m_containerRect.bottom - m_containerRect.top;
    if (m_areaW <= 0 || m_areaH <= 0 || containerW <= 0 || containerH <= 0) {
        m_failureReason = "Scale Image";
        return false;
    }
    // An area that fits is enlarged to the container, keeping its proportions. In a 1920x1080
    // container a 480x540 area has s = min(1080/540, 1920/480) = 2, which makes 960x1080 with a
    // 480 pixel bar on each side. An area larger than the container in either direction gets a
    // canvas of its own size, so s is 1.
    bool fits = m_areaW <= containerW && m_areaH <= containerH;
    long canvasW = fits ? containerW : m_areaW;
    long canvasH = fits ? containerH : m_areaH;
    float s = std::min(float(canvasH) / float(m_areaH), float(canvasW) / float(m_areaW));
    long scaledW = long(std::trunc(m_areaW * s));
    long scaledH = long(std::trunc(m_areaH * s));
    if (!connection()->GrabRoot({m_areaX, m_areaY, m_areaW, m_areaH}, m_grab)) {
        m_failureReason = "Display Image";
        return false;
    }
    // Masks go on the grab, so scaling keeps them over their windows.
    if (!ShadowMaskedWindows(m_grab, m_areaX, m_areaY, m_areaW, m_areaH)) {
        return false;
    }
    // The buffer is reused from frame to frame as long as its size and depth still match.
    if (image.width != canvasW || image.height != canvasH || image.bitsPerPixel != 32 ||
        !image.pixels) {
        if (!image.allocate(unsigned(canvasW), unsigned(canvasH), 32)) {
            m_failureReason = "Scale Image";
            return false;
        }
    }
    // ScaleInto fills just the scaled rectangle, so without this the bars of a reused buffer would
    // show what an earlier frame left there.
    std::fill(image.pixels.get(), image.pixels.get() + std::size_t(image.stride) * image.height,
              std::uint8_t{0});
    x11::ScaleInto(m_grab, image, (canvasW - scaledW) / 2, (canvasH - scaledH) / 2, scaledW,
                   scaledH);
    return true;
}

// ---- window ----

X11WindowCaptureFilter::X11WindowCaptureFilter() : X11ScreenCaptureFilter(Window) {
    m_mode = 0;
}
X11WindowCaptureFilter::~X11WindowCaptureFilter() {
    Stop();
}

// The usable flag is reset before the early return, so loading settings with dumping switched off
// cannot keep an earlier true. The folder is examined once here, not for each dumped image.
void X11WindowCaptureFilter::load_knowledge(const zor::base::SettingsIO& settings) {
    m_mode = settings.ReadLong(settingkeys::SCREEN_SHARING_WINDOW_CAPTURING_MODE, 0, 4, 4);
    m_separate = m_mode == 1 || m_mode == 3 || m_mode == 4;
    m_dumpEnabled = settings.ReadBoolean(settingkeys::DUMP_CAPTURED_WINDOW, false);
    m_dumpFolderUsable = false;
    if (!m_dumpEnabled) {
        return;
    }
    m_dumpFolder = settings.ReadString(settingkeys::MEDIA_DUMP_FOLDER, "");
    m_dumpFolderUsable = !m_dumpFolder.empty() && IsSafeDumpFolder(m_dumpFolder);
}

void X11WindowCaptureFilter::SetWindowHandle(long handle) {
    m_log.Trace("%s: shared window id = %d", "SetWindowHandle", static_cast<int>(handle));
    auto value = static_cast<unsigned long>(handle);
    // The handle packs two ids: the low 32 bits are the shared window, the high 32 bits its
    // annotation window. 0x500000003 gives window 3 and annotation 5. A high half of zero makes
    // the method search for the overlay itself.
    m_window = value & 0xFFFFFFFFul;
    m_annotation = (value >> 32) & 0xFFFFFFFFul;
    m_sourceNumber = static_cast<long>(m_window);
    if (connection()) {
        connection()->Redirect(m_window);
    }
    SetResolutionToTransmit();
    if (m_annotation == 0) {
        FindAnnotationWindow();
    }
}

// Client windows are listed bottom to top, so starting just behind the shared window considers
// only overlays that lie above it, and the lowest of these is taken. If the shared window is not
// in the list, m_annotation stays 0.
void X11WindowCaptureFilter::FindAnnotationWindow() {
    m_annotation = 0;
    if (m_window == 0 || !connection()) {
        return;
    }
    auto windows = connection()->ClientWindows();
    auto shared = std::find_if(windows.begin(), windows.end(),
                               [&](const x11::WindowInfo& w) { return w.id == m_window; });
    if (shared == windows.end()) {
        return;
    }
    for (auto it = shared + 1; it != windows.end(); ++it) {
        if (IsOwnOverlay(*it)) {
            m_annotation = it->id;
            break;
        }
    }
    m_log.Trace("%s: annotation window id = %d", "FindAnnotationWindow",
                static_cast<int>(m_annotation));
}

bool X11WindowCaptureFilter::GetContainerRectangle(SCRect& rect) {
    auto info = connection() ? connection()->Window(m_window) : std::nullopt;
    if (!info) {
        m_failureReason = "Window Rectangle";
        return false;
    }
    x11::Rect monitor;
    // The monitor found is not used further; the call is there to fail for a window that lies on
    // no monitor.
    if (!x11::MonitorForArea(connection()->Monitors(), info->bounds, monitor)) {
        m_failureReason = "GetMonitorRectangleByCapturedArea";
        return false;
    }
    rect = SCRect{info->bounds.x, info->bounds.y, info->bounds.x + info->bounds.width,
                  info->bounds.y + info->bounds.height};
    return true;
}

bool X11WindowCaptureFilter::CaptureImage(Image& image) {
    if (m_window == 0) {
        m_failureReason = "Window ID Null";
        return false;
    }
    // The overlay can appear after sharing has begun, so the search is repeated at each frame
    // until one is found.
    if (m_annotation == 0) {
        FindAnnotationWindow();
    }
    auto info = connection()->Window(m_window);
    // A window with an opacity of 0.1 or less counts as not visible and fails the frame. For the
    // overlay below, the same limit merely leaves it out.
    if (!info || info->opacity <= 0.1 || !connection()->GrabWindow(m_window, image)) {
        m_failureReason = "Window Rectangle. CreateCGImage";
        return false;
    }
    // Dumped before blending, so that this file shows the window alone and ResultImage the blended
    // picture.
    DumpImage(image, static_cast<unsigned>(m_window), "CapturedWindow");
    if (m_annotation != 0) {
        auto annotation = connection()->Window(m_annotation);
        if (annotation && annotation->opacity > 0.1 &&
            connection()->GrabWindow(m_annotation, m_annotationImage)) {
            DumpImage(m_annotationImage, static_cast<unsigned>(m_annotation), "CapturedWindow");
            // The overlay is drawn where it lies over the window (root
            // coordinates), source over: its transparent parts keep the
            // window's pixels; nothing of it leaves the window's area.
            x11::BlendOver(image, m_annotationImage, annotation->bounds.x - info->bounds.x,
                      annotation->bounds.y - info->bounds.y);
            DumpImage(image, 0, "ResultImage");
        }
    }
    return true;
}

Error X11WindowCaptureFilter::Start() {
    m_log.Debug("%s: window capture mode %d", "Start", static_cast<int>(m_mode));
    m_log.Debug("%s: windows shots dumping %s (result path '%s')", "Start",
                dumpUsable() ? "ENABLED" : "DISABLED", m_dumpFolder.c_str());
    return X11ScreenCaptureFilter::Start();
}

// Forgetting the overlay makes CaptureImage look for it again after a restart. m_window is kept,
// so the same window can be started again.
void X11WindowCaptureFilter::Stop() {
    X11ScreenCaptureFilter::Stop();
    m_annotation = 0;
}

// Writes the image as an 8-bit RGB PNG and returns false when dumping is off or a step fails. The
// captures ignore the result, so a failed dump does not cost a frame.
bool X11WindowCaptureFilter::DumpImage(const Image& image, unsigned number, const char* name) {
    if (!image.pixels || !dumpUsable()) {
        return false;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char file[256];
    // Milliseconds and the address of this filter are part of the name, which keeps apart the
    // dumps of filters that run side by side.
    std::snprintf(file, sizeof file, "%s-_%u-_%02d-%02d-%02d.%03lld-_%p.png", name, number,
                  local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(now.tv_nsec / 1000000), static_cast<const void*>(this));
    std::string path = m_dumpFolder + "/" + file;
    // O_EXCL refuses a name that already exists, so a dump never overwrites a file; a second one
    // with the same name is skipped. Mode 0600 leaves the file to its owner.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it still has to
    // be closed by hand.
    FILE* volatile const out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Set inside the setjmp block and read after a longjmp.
    volatile bool ok = false;
    // Built before setjmp, so a longjmp out of libpng does not jump past its destructor.
    std::vector<png_byte> row(std::size_t(image.width) * 3);
    // With no error handler given, libpng reports an error by jumping back here with a non-zero
    // value. The block is then left and the cleanup below still runs.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (unsigned y = 0; y < image.height; ++y) {
            const std::uint8_t* p = image.pixels.get() + std::size_t(y) * image.stride;
            for (unsigned x = 0; x < image.width; ++x) {
                // Pixels are stored as B,G,R,X and PNG wants R,G,B, so red comes from offset 2 and
                // the fourth byte is dropped.
                row[x * 3] = p[x * 4 + 2];
                row[x * 3 + 1] = p[x * 4 + 1];
                row[x * 3 + 2] = p[x * 4];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose stands first so that it runs even when writing has failed. It also flushes the
    // buffer, so an error at this point, such as a full disk, turns the result false.
    ok = (std::fclose(out) == 0) && ok;
    return ok;
}

// ---- factory and checks ----

std::unique_ptr<ScreenCaptureFilter> CreateMonitorCaptureFilter() {
    return std::make_unique<X11MonitorCaptureFilter>();
}

std::unique_ptr<ScreenCaptureFilter> CreateWindowCaptureFilter() {
    return std::make_unique<X11WindowCaptureFilter>();
}

std::unique_ptr<ScreenCaptureFilter> CreateAreaCaptureFilter() {
    return std::make_unique<X11AreaCaptureFilter>();
}

// An unknown type yields null, which the caller has to check for.
std::unique_ptr<ScreenCaptureFilter> CreateCaptureFilter(int type) {
    switch (type) {
        case ScreenCaptureFilter::Monitor:
            return CreateMonitorCaptureFilter();
        case ScreenCaptureFilter::Window:
            return CreateWindowCaptureFilter();
        case ScreenCaptureFilter::Area:
            return CreateAreaCaptureFilter();
        default:
            return nullptr;
    }
}

// Opens a connection for this one call, so it can be used without a filter. The range is tested
// before the list is indexed.
bool IsValidMonitorNumber(long monitor) {
    auto c = x11::Connection::Open();
    if (!c) {
        return false;
    }
    auto monitors = c->Monitors();
    return monitor >= 0 && std::size_t(monitor) < monitors.size() && monitors[monitor].width > 1 &&
           monitors[monitor].height > 1;
}

bool IsValidWindow(unsigned long window) {
    auto c = x11::Connection::Open();
    // The same cut as in SetWindowHandle, so a handle that also carries an annotation id can be
    // passed unchanged.
    unsigned long id = window & 0xFFFFFFFFul;
    return c && id != 0 && c->Window(id).has_value();
}

// A zero size is accepted; apart from the signs, what is checked is that the X server can be
// opened.
bool IsValidArea(long width, long height) {
    return width >= 0 && height >= 0 && x11::Connection::Open() != nullptr;
}

bool IsSafeDumpFolder(const std::string& folder) {
    struct stat st {};
    // lstat describes a link rather than its target, so a path naming a symbolic link fails the
    // directory test. The folder must also belong to the effective user and be writable by nobody
    // else: 0755 passes, 0775 does not.
    if (::lstat(folder.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

}  // namespace zor::screencapturelib
