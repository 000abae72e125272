/*
 * Loads Xlib and its extension libraries at run time and uses them to grab the screen, single
 * windows and thumbnails as 32-bit pixels, to read and change window properties, stacking and
 * shapes, and to collect window and pointer events. Connection::Open checks the server once and
 * fills Impl, whose display and capability flags the methods rely on. X errors arrive through the
 * thread-local t_lastError: a method zeroes it, sends its requests, waits for a reply or XSync,
 * then tests it. A window must be redirected before its pixmap can be named. The blending, scaling
 * and filling helpers work on plain memory.
 */
#include "zor/medialib/X11Connection.h"

#include "zor/medialib/ScreenCaptureFilter.h"

#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

// Types only: every function is looked up at run time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/XInput2.h>

#include <libyuv/scale_argb.h>

namespace zor::screencapturelib::x11 {

namespace {

// Function pointers grouped by library, with a flag for each optional group. A flag is true when
// its whole group was found; when it is false, some pointers of that group are null and must not
// be called. XSendEvent, XChangeProperty and XFlush have no flag, so the pointer itself has to be
// tested.
struct XApi {
    // Covers the core Xlib group. Connection::Open refuses to go on without it, so the methods of
    // a Connection call those functions unchecked.
    bool ok = false;
    bool shm = false;
    bool composite = false;
    bool randr = false;
    bool xres = false;
    // decltype takes the signature from the X headers without referring to the symbol, so these
    // declarations create no link-time dependency on the library.
    decltype(&::XOpenDisplay) XOpenDisplay = nullptr;
    decltype(&::XCloseDisplay) XCloseDisplay = nullptr;
    decltype(&::XDefaultScreen) XDefaultScreen = nullptr;
    decltype(&::XRootWindow) XRootWindow = nullptr;
    decltype(&::XDefaultVisual) XDefaultVisual = nullptr;
    decltype(&::XDefaultDepth) XDefaultDepth = nullptr;
    decltype(&::XDisplayWidth) XDisplayWidth = nullptr;
    decltype(&::XDisplayHeight) XDisplayHeight = nullptr;
    decltype(&::XListPixmapFormats) XListPixmapFormats = nullptr;
    decltype(&::XInternAtom) XInternAtom = nullptr;
    decltype(&::XFree) XFree = nullptr;
    decltype(&::XSync) XSync = nullptr;
    decltype(&::XSetErrorHandler) XSetErrorHandler = nullptr;
    decltype(&::XGetImage) XGetImage = nullptr;
    decltype(&::XGetWindowAttributes) XGetWindowAttributes = nullptr;
    decltype(&::XTranslateCoordinates) XTranslateCoordinates = nullptr;
    decltype(&::XGetWindowProperty) XGetWindowProperty = nullptr;
    decltype(&::XQueryTree) XQueryTree = nullptr;
    decltype(&::XFreePixmap) XFreePixmap = nullptr;
    decltype(&::XFetchName) XFetchName = nullptr;
    decltype(&::XPending) XPending = nullptr;
    decltype(&::XNextEvent) XNextEvent = nullptr;
    decltype(&::XSelectInput) XSelectInput = nullptr;
    decltype(&::XGetSelectionOwner) XGetSelectionOwner = nullptr;
    decltype(&::XConnectionNumber) XConnectionNumber = nullptr;

    decltype(&::XResQueryClients) XResQueryClients = nullptr;
    decltype(&::XResQueryClientResources) XResQueryClientResources = nullptr;
    decltype(&::XResQueryClientIds) XResQueryClientIds = nullptr;
    decltype(&::XResGetClientPid) XResGetClientPid = nullptr;
    decltype(&::XResClientIdsDestroy) XResClientIdsDestroy = nullptr;

    decltype(&::XShmQueryExtension) XShmQueryExtension = nullptr;
    decltype(&::XShmCreateImage) XShmCreateImage = nullptr;
    decltype(&::XShmAttach) XShmAttach = nullptr;
    decltype(&::XShmDetach) XShmDetach = nullptr;
    decltype(&::XShmGetImage) XShmGetImage = nullptr;

    decltype(&::XCompositeQueryExtension) XCompositeQueryExtension = nullptr;
    decltype(&::XCompositeRedirectWindow) XCompositeRedirectWindow = nullptr;
    decltype(&::XCompositeUnredirectWindow) XCompositeUnredirectWindow = nullptr;
    decltype(&::XCompositeNameWindowPixmap) XCompositeNameWindowPixmap = nullptr;

    decltype(&::XRRQueryVersion) XRRQueryVersion = nullptr;
    decltype(&::XRRGetMonitors) XRRGetMonitors = nullptr;
    decltype(&::XRRFreeMonitors) XRRFreeMonitors = nullptr;

    // Stacking, state and shape of an overlay.
    bool shape = false;
    decltype(&::XSendEvent) XSendEvent = nullptr;
    decltype(&::XChangeProperty) XChangeProperty = nullptr;
    decltype(&::XFlush) XFlush = nullptr;
    decltype(&::XShapeQueryExtension) XShapeQueryExtension = nullptr;
    decltype(&::XShapeCombineRectangles) XShapeCombineRectangles = nullptr;
    decltype(&::XShapeCombineMask) XShapeCombineMask = nullptr;

    // The pointer monitor: its position, and XInput2 raw events.
    bool pointer = false;
    // True only together with `pointer`, because raw events need XGetEventData and XFreeEventData
    // from libX11 as well as the two libXi calls.
    bool xi = false;
    decltype(&::XQueryPointer) XQueryPointer = nullptr;
    decltype(&::XQueryExtension) XQueryExtension = nullptr;
    decltype(&::XGetEventData) XGetEventData = nullptr;
    decltype(&::XFreeEventData) XFreeEventData = nullptr;
    decltype(&::XIQueryVersion) XIQueryVersion = nullptr;
    decltype(&::XISelectEvents) XISelectEvents = nullptr;
};

// Looks up one symbol and casts it to the pointer's own type. A null `lib` gives a null pointer
// and false, so a failed dlopen needs no separate branch: the && chains below stop at their first
// Bind and leave the group's flag false.
template <class F>
bool Bind(void* lib, const char* name, F& f) {
    f = lib ? reinterpret_cast<F>(::dlsym(lib, name)) : nullptr;
    return f != nullptr;
}

// X errors are reported to the thread whose request caused them.
thread_local int t_lastError = 0;

// The process-wide Xlib error handler. Xlib's default handler ends the process, while this one
// keeps the code and lets the request fail. A request without a reply, such as a pixmap free, has
// its error delivered during some later exchange with the server, which is why callers XSync
// before they read t_lastError. Xlib ignores the returned value.
int RecordXError(Display*, XErrorEvent* event) {
    t_lastError = event->error_code;
    return 0;
}

// Fills the table on first use and returns the same one afterwards; call_once makes threads that
// arrive together wait for the one doing the loading. Missing core symbols leave `ok` false, while
// a missing extension library just leaves its own flag false.
const XApi& Api() {
    static XApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        // The libraries stay loaded: unloading libX11 is not safe.
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!x11) {
            return;
        }
        // && stops at the first symbol that is missing, so the pointers after it stay null. The
        // early return below then skips the extensions and the error handler too.
        bool ok =
            Bind(x11, "XOpenDisplay", api.XOpenDisplay) &&
            Bind(x11, "XCloseDisplay", api.XCloseDisplay) &&
            Bind(x11, "XDefaultScreen", api.XDefaultScreen) &&
            Bind(x11, "XRootWindow", api.XRootWindow) &&
            Bind(x11, "XDefaultVisual", api.XDefaultVisual) &&
            Bind(x11, "XDefaultDepth", api.XDefaultDepth) &&
            Bind(x11, "XDisplayWidth", api.XDisplayWidth) &&
            Bind(x11, "XDisplayHeight", api.XDisplayHeight) &&
            Bind(x11, "XListPixmapFormats", api.XListPixmapFormats) &&
            Bind(x11, "XInternAtom", api.XInternAtom) && Bind(x11, "XFree", api.XFree) &&
            Bind(x11, "XSync", api.XSync) && Bind(x11, "XSetErrorHandler", api.XSetErrorHandler) &&
            Bind(x11, "XGetImage", api.XGetImage) &&
            Bind(x11, "XGetWindowAttributes", api.XGetWindowAttributes) &&
            Bind(x11, "XTranslateCoordinates", api.XTranslateCoordinates) &&
            Bind(x11, "XGetWindowProperty", api.XGetWindowProperty) &&
            Bind(x11, "XQueryTree", api.XQueryTree) && Bind(x11, "XFreePixmap", api.XFreePixmap) &&
            Bind(x11, "XFetchName", api.XFetchName) && Bind(x11, "XPending", api.XPending) &&
            Bind(x11, "XNextEvent", api.XNextEvent) &&
            Bind(x11, "XSelectInput", api.XSelectInput) &&
            Bind(x11, "XGetSelectionOwner", api.XGetSelectionOwner) &&
            Bind(x11, "XConnectionNumber", api.XConnectionNumber);
        // XDestroyImage is a macro over the image's own function table.
        if (!ok) {
            return;
        }
        void* xext = ::dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
        // A null `xext` is fine here, since Bind turns it into false. This says only that the
        // client library is present; Open still asks the server whether it supports the extension.
        api.shm = Bind(xext, "XShmQueryExtension", api.XShmQueryExtension) &&
                  Bind(xext, "XShmCreateImage", api.XShmCreateImage) &&
                  Bind(xext, "XShmAttach", api.XShmAttach) &&
                  Bind(xext, "XShmDetach", api.XShmDetach) &&
                  Bind(xext, "XShmGetImage", api.XShmGetImage);
        void* xcomposite = ::dlopen("libXcomposite.so.1", RTLD_NOW | RTLD_LOCAL);
        api.composite =
            Bind(xcomposite, "XCompositeQueryExtension", api.XCompositeQueryExtension) &&
            Bind(xcomposite, "XCompositeRedirectWindow", api.XCompositeRedirectWindow) &&
            Bind(xcomposite, "XCompositeUnredirectWindow", api.XCompositeUnredirectWindow) &&
            Bind(xcomposite, "XCompositeNameWindowPixmap", api.XCompositeNameWindowPixmap);
        void* xrandr = ::dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
        api.randr = Bind(xrandr, "XRRQueryVersion", api.XRRQueryVersion) &&
                    Bind(xrandr, "XRRGetMonitors", api.XRRGetMonitors) &&
                    Bind(xrandr, "XRRFreeMonitors", api.XRRFreeMonitors);
        void* xres = ::dlopen("libXRes.so.1", RTLD_NOW | RTLD_LOCAL);
        api.xres = Bind(xres, "XResQueryClients", api.XResQueryClients) &&
                   Bind(xres, "XResQueryClientResources", api.XResQueryClientResources) &&
                   Bind(xres, "XResQueryClientIds", api.XResQueryClientIds) &&
                   Bind(xres, "XResGetClientPid", api.XResGetClientPid) &&
                   Bind(xres, "XResClientIdsDestroy", api.XResClientIdsDestroy);
        // These results are dropped on purpose of the table's design: an absent symbol leaves a
        // null pointer and does not clear `ok`. SendToRoot tests XSendEvent, and the property
        // writers test XChangeProperty, before calling.
        Bind(x11, "XSendEvent", api.XSendEvent);
        Bind(x11, "XChangeProperty", api.XChangeProperty);
        Bind(x11, "XFlush", api.XFlush);
        api.shape = Bind(xext, "XShapeQueryExtension", api.XShapeQueryExtension) &&
                    Bind(xext, "XShapeCombineRectangles", api.XShapeCombineRectangles) &&
                    Bind(xext, "XShapeCombineMask", api.XShapeCombineMask);
        api.pointer = Bind(x11, "XQueryPointer", api.XQueryPointer) &&
                      Bind(x11, "XQueryExtension", api.XQueryExtension) &&
                      Bind(x11, "XGetEventData", api.XGetEventData) &&
                      Bind(x11, "XFreeEventData", api.XFreeEventData);
        void* xi = ::dlopen("libXi.so.6", RTLD_NOW | RTLD_LOCAL);
        api.xi = api.pointer && Bind(xi, "XIQueryVersion", api.XIQueryVersion) &&
                 Bind(xi, "XISelectEvents", api.XISelectEvents);
        // Installed before `ok` is set, so a Connection, which needs `ok`, cannot exist without
        // the handler. It applies to the whole process, including displays opened by other code.
        api.XSetErrorHandler(&RecordXError);
        api.ok = true;
    });
    return api;
}

// Accepts null so that error paths can call it without a test. For an image from XGetImage this
// also frees the pixel buffer, which is why headers over shared memory in ShrinkInto drop their
// data pointer first.
void DestroyImage(XImage* image) {
    if (image) {
        XDestroyImage(image);
    }
}

// Pixmap images carry no colour masks; their window's visual was checked.
bool IsBgrx(const XImage* image) {
    if (!image) {
        return false;
    }
    // Either the usual 0xRRGGBB masks or none at all. The second case is what a grab from a pixmap
    // returns, so rejecting it would make every window grab fail.
    bool masks =
        (image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF) ||
        (image->red_mask == 0 && image->green_mask == 0 && image->blue_mask == 0);
    // 32 bits per pixel, least significant byte first, puts the bytes in memory as blue, green,
    // red, then padding or alpha. A red pixel 0x00FF0000 is stored as 00 00 FF 00, the order
    // BlendOver and MakeOpaque index by.
    return image->bits_per_pixel == 32 && masks && image->byte_order == LSBFirst;
}

// Copies an XImage's rows, checked against its stated size, into `image`
// at (dx, dy).
bool CopyRows(const XImage* source, ScreenCaptureFilter::Image& image, long dx, long dy) {
    // Everything is checked before the first byte is written, so a false result leaves the target
    // untouched. A source 100 pixels wide placed at dx 30 needs a target at least 130 wide. The
    // stride test keeps the row copy inside the source's own rows.
    if (!IsBgrx(source) || source->width < 0 || source->height < 0 ||
        source->bytes_per_line < source->width * 4 || dx < 0 || dy < 0 ||
        dx + source->width > image.width || dy + source->height > image.height) {
        return false;
    }
    std::size_t rowBytes = std::size_t(source->width) * 4;
    for (int row = 0; row < source->height; ++row) {
        // The two strides are independent, so rows are copied one by one; a single memcpy of the
        // whole picture would skew it whenever the strides differ.
        std::memcpy(image.pixels.get() + std::size_t(dy + row) * image.stride + dx * 4,
                    source->data + std::size_t(row) * source->bytes_per_line, rowBytes);
    }
    return true;
}

// Makes `image` a 32-bit buffer of exactly this size. A matching buffer is kept with its old
// pixels, so a caller that does not overwrite the full picture has to clear it first, as GrabRoot
// does.
bool Ensure(ScreenCaptureFilter::Image& image, long width, long height) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    if (image.width == width && image.height == height && image.bitsPerPixel == 32 &&
        image.pixels) {
        return true;
    }
    return image.allocate(static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
}

// The thumbnail grabs' shared memory, kept while it is large enough. The
// server detaches it when the connection closes.
struct ThumbSegment {
    // `bytes` other than zero means the segment is mapped at info.shmaddr; `attached` means the
    // server has it mapped as well. Image sets both together after the server has accepted the
    // segment, and Release clears both.
    XShmSegmentInfo info{};
    std::size_t bytes = 0;
    bool attached = false;

    ThumbSegment() = default;
    ThumbSegment(const ThumbSegment&) = delete;
    ThumbSegment& operator=(const ThumbSegment&) = delete;
    // Only unmaps this process's side, because no display is at hand. As a member of Impl it runs
    // after the body of ~Impl, by which time the connection is closed and the server has let go.
    ~ThumbSegment() {
        if (bytes) {
            ::shmdt(info.shmaddr);
        }
    }

    void Release(const XApi& x, Display* display) {
        // The server detaches first, and the sync makes sure it has handled the request before the
        // memory is unmapped here and `info` is wiped.
        if (attached) {
            x.XShmDetach(display, &info);
            x.XSync(display, False);
        }
        if (bytes) {
            ::shmdt(info.shmaddr);
        }
        info = {};
        bytes = 0;
        attached = false;
    }

    // A header over the segment for a w x h picture of `depth`; null when
    // shared memory fails (the caller reads over the socket).
    XImage* Image(const XApi& x, Display* display, Visual* visual, int depth, unsigned w,
                  unsigned h) {
        // Four bytes per pixel, computed in size_t. A 1920 x 1080 picture needs 8,294,400 bytes,
        // and a following 800 x 600 one needs 1,920,000 and so reuses the same segment.
        const std::size_t needed = std::size_t(w) * h * 4;
        if (bytes < needed) {
            Release(x, display);
            int id = ::shmget(IPC_PRIVATE, needed, IPC_CREAT | 0600);
            if (id < 0) {
                return nullptr;
            }
            // The id is marked for removal straight after this call, whether or not the mapping
            // worked, so the kernel frees the memory once the last process lets go, even after a
            // crash. Linux still accepts an attach by id in that state, which the server's attach
            // below relies on.
            void* address = ::shmat(id, nullptr, 0);
            ::shmctl(id, IPC_RMID, nullptr);
            if (address == reinterpret_cast<void*>(-1)) {
                return nullptr;
            }
            info.shmid = id;
            info.shmaddr = static_cast<char*>(address);
            info.readOnly = False;
            bytes = needed;
            t_lastError = 0;
            // XShmAttach merely queues the request, so its true result does not mean that the
            // server agreed. The sync brings a refusal back into t_lastError, and the comma
            // expression tests that value after the sync has finished.
            if (!x.XShmAttach(display, &info) || (x.XSync(display, False), t_lastError != 0)) {
                ::shmdt(info.shmaddr);
                // Back to the empty state, so the destructor does not unmap the address a second
                // time and the next call starts afresh.
                info = {};
                bytes = 0;
                return nullptr;
            }
            attached = true;
        }
        // A new header is made on each call, even when the segment is reused. It owns no pixels;
        // the caller destroys the header and the segment stays.
        XImage* image =
            x.XShmCreateImage(display, visual, unsigned(depth), ZPixmap, info.shmaddr, &info, w, h);
        // The header's stride is chosen by Xlib and may exceed w * 4. If the picture would then
        // run past the segment, it is refused and the caller reads over the socket.
        if (image && std::size_t(image->bytes_per_line) * image->height > bytes) {
            image->data = nullptr;
            DestroyImage(image);
            return nullptr;
        }
        return image;
    }
};

// `drawable`'s (sx, sy, sw, sh) shrunk by the box filter to what `fit` gives.
bool ShrinkInto(const XApi& x, Display* display, Visual* visual, bool shm, ThumbSegment& segment,
                Drawable drawable, int depth, long sx, long sy, long sw, long sh,
                const ThumbnailFit& fit, ThumbnailPixels& out) {
    // Bounds the size before it is cast to unsigned and int and multiplied into a buffer size. X11
    // carries sizes in 16 bits, and 0x7FFF, or 32767, also fits the signed half of that range.
    if (sw <= 0 || sh <= 0 || sw > 0x7FFF || sh > 0x7FFF) {
        return false;
    }
    // An unset `fit` keeps the source size. Otherwise it receives the size really being grabbed,
    // which may be smaller than what the caller first asked for.
    auto [dw, dh] = fit ? fit(sw, sh) : std::pair<long, long>(sw, sh);
    if (dw <= 0 || dh <= 0) {
        return false;
    }
    // Thumbnails are never enlarged. For a 200 x 100 source, a fit of 400 x 200 is cut back to 200
    // x 100. The axes are limited separately, so keeping the aspect ratio is up to `fit`.
    dw = std::min(dw, sw);
    dh = std::min(dh, sh);
    t_lastError = 0;
    XImage* image = nullptr;
    bool shared = false;
    // The shared header is built with the default visual, which Open has checked to be 24 bits
    // deep. Windows of depth 32 take the XGetImage path.
    if (shm && depth == 24) {
        image = segment.Image(x, display, visual, depth, unsigned(sw), unsigned(sh));
        if (image) {
            shared = true;
            // This call waits for the server's reply, so an earlier error, such as one for a
            // pixmap that could not be named, has reached t_lastError by the time it is tested. A
            // failure ends the grab instead of repeating it over the socket.
            if (!x.XShmGetImage(display, drawable, image, int(sx), int(sy), AllPlanes) ||
                t_lastError != 0) {
                // The pixels belong to the segment, so the header gives them up before it is
                // destroyed.
                image->data = nullptr;
                DestroyImage(image);
                return false;
            }
        }
    }
    // Reached when shared memory is off, the depth is not 24, or the segment could not be set up.
    if (!image) {
        image = x.XGetImage(display, drawable, int(sx), int(sy), unsigned(sw), unsigned(sh),
                            AllPlanes, ZPixmap);
        x.XSync(display, False);
        if (!image || t_lastError != 0) {
            DestroyImage(image);
            return false;
        }
    }
    // The size and stride are compared with what was requested because the copy and the scaler
    // below read sh rows of sw pixels with no checks of their own.
    bool ok = IsBgrx(image) && image->width == sw && image->height == sh &&
              image->bytes_per_line >= sw * 4;
    if (ok) {
        out.width = dw;
        out.height = dh;
        out.bytes.resize(std::size_t(dw) * dh * 4);
        const auto* source = reinterpret_cast<const std::uint8_t*>(image->data);
        // No scaling needed. Rows are still copied singly because the output is packed at dw * 4
        // bytes per row while the source stride may be larger.
        if (dw == sw && dh == sh) {
            for (long row = 0; row < sh; ++row) {
                std::memcpy(out.bytes.data() + std::size_t(row) * dw * 4,
                            source + std::size_t(row) * image->bytes_per_line, std::size_t(dw) * 4);
            }
        } else {
            // ARGBScale returns 0 on success. The box filter averages the source pixels behind
            // each output pixel, so thin lines and text fade instead of dropping out as they would
            // with nearest-pixel sampling.
            ok =
                libyuv::ARGBScale(source, image->bytes_per_line, int(sw), int(sh), out.bytes.data(),
                                  int(dw * 4), int(dw), int(dh), libyuv::kFilterBox) == 0;
        }
    }
    // Done after the last read of `source`, which points into the same memory.
    if (shared) {
        image->data = nullptr;
    }
    DestroyImage(image);
    // Set even when the grab fails, so the caller has to go by the returned value before using
    // `out`.
    out.opaque = depth == 24;
    if (ok && out.opaque) {
        // The fourth byte of a depth-24 pixel is padding.
        auto* pixel = reinterpret_cast<std::uint32_t*>(out.bytes.data());
        for (std::size_t i = 0, n = out.bytes.size() / 4; i < n; ++i) {
            // On a little-endian machine the top byte of the word is the fourth byte in memory, so
            // 0x00336699 becomes 0xFF336699 with its colours unchanged.
            pixel[i] |= 0xFF000000u;
        }
    }
    return ok;
}

}  // namespace

// The state of one connection. It owns the display, both shared-memory buffers and the
// redirections it has made. There is no lock in it: shmImage, thumbs and `redirected` are changed
// without protection, so calls on one Connection must not overlap.
struct Connection::Impl {
    const XApi& x = Api();
    Display* display = nullptr;
    ::Window root = 0;
    int screen = 0;
    Visual* visual = nullptr;
    // Starts as the server's answer in Open and can turn false later, when ShmImage finds that the
    // server cannot attach our memory. From then on both full grabs and thumbnails use XGetImage.
    bool shm = false;
    bool composite = false;
    // -1 means there is no RandR 1.5 or newer, and so no monitor list. Test it with >= 0, since
    // version 2.0 would store 0.
    int randrMinor = -1;
    bool shape = false;
    // The shared image for full grabs, kept for one exact size. Non-null means fully set up:
    // mapped here, attached by the server and described by shmInfo.
    XImage* shmImage = nullptr;
    XShmSegmentInfo shmInfo{};
    // Windows redirected through this connection. It keeps Redirect from asking twice, tells
    // PaintWithout whether a window's pixmap is new, and lists what the destructor has to undo.
    std::set<unsigned long> redirected;
    int xiOpcode = -1;  // XInput's major opcode once raw events are selected
    ThumbSegment thumbs;

    // The order matters: FreeShm and the unredirect calls need an open display, so closing comes
    // last. This also cleans up when Open gives up after connecting, and when XOpenDisplay failed,
    // in which case there is nothing to release and `display` is null.
    ~Impl() {
        FreeShm();
        if (display) {
            for (unsigned long id : redirected) {
                // A listed window may be long gone. The server then reports an error, which
                // RecordXError absorbs.
                x.XCompositeUnredirectWindow(display, id, CompositeRedirectAutomatic);
            }
            x.XSync(display, False);
            x.XCloseDisplay(display);
        }
    }

    // Detaches the server, waits until that is done, then drops the header and the mapping. The
    // header has to outlive neither the segment nor the other way round, but shmImage must become
    // null so that a second call does nothing.
    void FreeShm() {
        if (!shmImage) {
            return;
        }
        x.XShmDetach(display, &shmInfo);
        x.XSync(display, False);
        DestroyImage(shmImage);
        ::shmdt(shmInfo.shmaddr);
        shmImage = nullptr;
    }

    // Returns the cached image when the size matches exactly, otherwise replaces it. Grabbing 800
    // x 600 over and over sets up one segment, while alternating between 800 x 600 and 640 x 480
    // builds a new one on each call. Null sends Grab to the socket path.
    XImage* ShmImage(unsigned width, unsigned height) {
        if (shmImage && unsigned(shmImage->width) == width &&
            unsigned(shmImage->height) == height) {
            return shmImage;
        }
        FreeShm();
        shmInfo = {};
        // Created without pixel memory at first, because the segment's size depends on the stride
        // that Xlib picks for this width.
        XImage* image =
            x.XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &shmInfo, width, height);
        if (!image) {
            return nullptr;
        }
        int id = ::shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height,
                          IPC_CREAT | 0600);
        if (id < 0) {
            DestroyImage(image);
            return nullptr;
        }
        shmInfo.shmid = id;
        shmInfo.shmaddr = image->data = static_cast<char*>(::shmat(id, nullptr, 0));
        // Removed now: the segment lives while attached, and never outlives us.
        ::shmctl(id, IPC_RMID, nullptr);
        // shmat signals failure with -1, not null. The value was already stored in image->data, so
        // it is cleared before the header is destroyed.
        if (shmInfo.shmaddr == reinterpret_cast<char*>(-1)) {
            image->data = nullptr;
            DestroyImage(image);
            return nullptr;
        }
        shmInfo.readOnly = False;
        t_lastError = 0;
        // The attach is asynchronous, so the sync has to come before the error test; otherwise a
        // refusal would show up in a later, unrelated call.
        if (!x.XShmAttach(display, &shmInfo) || (x.XSync(display, False), t_lastError != 0)) {
            ::shmdt(shmInfo.shmaddr);
            image->data = nullptr;
            DestroyImage(image);
            shm = false;  // e.g. a server on another host
            return nullptr;
        }
        // Stored only after every step has worked, so FreeShm never meets a half-built image.
        shmImage = image;
        return image;
    }

    // Pixels of `drawable` (x, y, w, h) at (dx, dy) of `image`.
    bool Grab(Drawable drawable, long sx, long sy, long w, long h,
              ScreenCaptureFilter::Image& image, long dx, long dy, bool useShm) {
        t_lastError = 0;
        // `useShm` is the caller's choice and must be false for pixmaps that may be 32 bits deep,
        // because ShmImage builds its header for depth 24. If ShmImage returns null, control falls
        // through to XGetImage.
        if (useShm && shm) {
            if (XImage* img = ShmImage(unsigned(w), unsigned(h))) {
                // XShmGetImage is a round trip, so no sync is needed before the test. When it
                // fails, for example because the drawable has gone, the grab fails without a
                // second try.
                if (x.XShmGetImage(display, drawable, img, int(sx), int(sy), AllPlanes) &&
                    t_lastError == 0) {
                    return CopyRows(img, image, dx, dy);
                }
                return false;
            }
        }
        XImage* img = x.XGetImage(display, drawable, int(sx), int(sy), unsigned(w), unsigned(h),
                                  AllPlanes, ZPixmap);
        x.XSync(display, False);
        // DestroyImage below runs on success and failure alike and accepts the null that a failed
        // XGetImage returns.
        bool ok = img && t_lastError == 0 && CopyRows(img, image, dx, dy);
        DestroyImage(img);
        return ok;
    }

    // Reads a property as a list of longs. `out` is written only on success: Window passes the
    // same vector twice, and a failed second read leaves the first one's values in it, so the
    // result must be tested before the vector.
    bool Property(::Window w, const char* name, Atom type, std::vector<unsigned long>& out) {
        // True means "only if it exists". A name that no client has interned cannot be set on any
        // window, so the read can be skipped.
        Atom atom = x.XInternAtom(display, name, True);
        if (atom == None) {
            return false;
        }
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        t_lastError = 0;
        // The length is counted in 32-bit units, so 1 << 16 allows 65,536 items of format 32.
        // Anything beyond that is cut off without notice.
        if (x.XGetWindowProperty(display, w, atom, 0, 1 << 16, False, type, &actual, &format,
                                 &count, &remaining, &data) != Success ||
            !data) {
            return false;
        }
        // When the stored type differs from the requested one, Xlib still reports success, with
        // the real type and no items. Comparing the type turns that into a failure.
        bool ok = format == 32 && actual == type;
        if (ok) {
            // Format 32 items are longs in the client.
            auto* items = reinterpret_cast<unsigned long*>(data);
            out.assign(items, items + count);
        }
        x.XFree(data);
        return ok;
    }

    // Prefers the UTF-8 title and falls back to the older WM_NAME. Returns an empty string when
    // neither is set, so an empty name is not an error.
    std::string Name(::Window w) {
        Atom utf8 = x.XInternAtom(display, "UTF8_STRING", False);
        Atom netName = x.XInternAtom(display, "_NET_WM_NAME", False);
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::string name;
        // 1024 units of four bytes, so a title longer than 4096 bytes is cut there, possibly
        // inside a multi-byte character.
        if (x.XGetWindowProperty(display, w, netName, 0, 1024, False, utf8, &actual, &format,
                                 &count, &remaining, &data) == Success &&
            data) {
            if (format == 8 && actual == utf8) {
                name.assign(reinterpret_cast<char*>(data), count);
            }
            x.XFree(data);
        }
        // Also taken when _NET_WM_NAME exists but is empty or has another type.
        if (name.empty()) {
            char* wmName = nullptr;
            if (x.XFetchName(display, w, &wmName) && wmName) {
                name = wmName;
                x.XFree(wmName);
            }
        }
        return name;
    }
};

Connection::Connection(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
Connection::~Connection() = default;

// Connects and decides once what the server can do. The steps run from what is essential to what
// is optional: a missing library, display or usable visual returns null with a reason, while
// missing extensions only leave flags unset. `reason` may be null and is not touched on success.
std::unique_ptr<Connection> Connection::Open(std::string* reason) {
    auto fail = [&](const char* why) {
        if (reason) {
            *reason = why;
        }
        return std::unique_ptr<Connection>();
    };
    const XApi& x = Api();
    if (!x.ok) {
        return fail("X11 libraries");
    }
    auto impl = std::make_unique<Impl>();
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    impl->display = x.XOpenDisplay(nullptr);
    if (!impl->display) {
        return fail("No Display");
    }
    impl->screen = x.XDefaultScreen(impl->display);
    impl->root = x.XRootWindow(impl->display, impl->screen);
    impl->visual = x.XDefaultVisual(impl->display, impl->screen);
    int depth = x.XDefaultDepth(impl->display, impl->screen);
    int bpp = 0;
    int count = 0;
    // Depth and storage size are separate: a 24-bit depth may be stored in 24 or 32 bits per
    // pixel, and the server's format list tells which. `bpp` stays 0 when the default depth is not
    // listed, and the check below then fails.
    if (XPixmapFormatValues* formats = x.XListPixmapFormats(impl->display, &count)) {
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == depth) {
                bpp = formats[i].bits_per_pixel;
            }
        }
        x.XFree(formats);
    }
    Visual* v = impl->visual;
    // The grabbing code assumes four-byte pixels laid out as 0xRRGGBB, so other screens are turned
    // away here instead of failing at each grab. The display is already open at this point;
    // destroying `impl` closes it.
    if (depth != 24 || bpp != 32 || v->c_class != TrueColor || v->red_mask != 0xFF0000 ||
        v->green_mask != 0xFF00 || v->blue_mask != 0xFF) {
        return fail("Visual");
    }
    // Both halves are needed: the client library's functions and the server's extension. The &&
    // also keeps a null pointer from being called.
    impl->shm = x.shm && x.XShmQueryExtension(impl->display);
    int event = 0, error = 0;
    impl->composite = x.composite && x.XCompositeQueryExtension(impl->display, &event, &error);
    int major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5. A server with 1.4 leaves randrMinor at -1, one with 1.6
    // stores 6.
    if (x.randr && x.XRRQueryVersion(impl->display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        impl->randrMinor = minor;
    }
    impl->shape = x.shape && x.XShapeQueryExtension(impl->display, &event, &error);
    return std::unique_ptr<Connection>(new Connection(std::move(impl)));
}

// Xlib answers this from the data it holds for the connection, so it costs no round trip. The
// origin is 0, 0, which makes root coordinates and screen coordinates the same.
Rect Connection::Screen() const {
    return Rect{0, 0, m->x.XDisplayWidth(m->display, m->screen),
                m->x.XDisplayHeight(m->display, m->screen)};
}

// The result is never empty: without RandR 1.5, or when the query yields nothing, the whole screen
// stands in as a single monitor. RandrMonitors is the variant without that fallback.
std::vector<Rect> Connection::Monitors() {
    std::vector<Rect> monitors;
    if (m->randrMinor >= 0) {
        int count = 0;
        // True asks for active monitors only.
        if (XRRMonitorInfo* info = m->x.XRRGetMonitors(m->display, m->root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                monitors.push_back(Rect{info[i].x, info[i].y, info[i].width, info[i].height});
            }
            m->x.XRRFreeMonitors(info);
        }
    }
    if (monitors.empty()) {
        monitors.push_back(Screen());
    }
    return monitors;
}

// Fills `image` with exactly `area`, in root coordinates, even where it hangs off the screen;
// those parts are zero. With x = -100 and width 400 on a 1920-wide screen, left is 0 and right is
// 300, so 300 columns are grabbed and written from column 100 on.
bool Connection::GrabRoot(const Rect& area, ScreenCaptureFilter::Image& image) {
    if (!Ensure(image, area.width, area.height)) {
        return false;
    }
    Rect screen = Screen();
    long left = std::max(area.x, screen.x);
    long top = std::max(area.y, screen.y);
    long right = std::min(area.x + area.width, screen.x + screen.width);
    long bottom = std::min(area.y + area.height, screen.y + screen.height);
    bool partial = left != area.x || top != area.y || right != area.x + area.width ||
                   bottom != area.y + area.height;
    if (partial) {
        // The grab will not cover the whole buffer, and Ensure may have kept the pixels of an
        // earlier picture.
        std::memset(image.pixels.get(), 0, std::size_t(image.stride) * image.height);
    }
    // An area entirely off the screen counts as success and gives an all-zero picture.
    if (right <= left || bottom <= top) {
        return true;
    }
    // Shared memory is used only for an unclipped area. ShmImage keeps one exact size, so an area
    // sliding over the screen edge would make it build a new segment for every clipped width.
    return m->Grab(m->root, left, top, right - left, bottom - top, image, left - area.x,
                   top - area.y, /*useShm=*/!partial);
}

// A snapshot of one window, or nullopt when it no longer exists. It costs several round trips, so
// Geometry is the cheaper choice where name, process and opacity are not needed.
std::optional<WindowInfo> Connection::Window(unsigned long id) {
    if (id == 0) {
        return std::nullopt;
    }
    XWindowAttributes attributes{};
    t_lastError = 0;
    if (!m->x.XGetWindowAttributes(m->display, id, &attributes) || t_lastError != 0) {
        return std::nullopt;
    }
    int rx = 0, ry = 0;
    ::Window child = 0;
    // attributes.x and y are relative to the parent, which is often a window manager's frame.
    // Translating the window's own 0, 0 gives the root position of its contents, inside the
    // border.
    if (!m->x.XTranslateCoordinates(m->display, id, m->root, 0, 0, &rx, &ry, &child)) {
        return std::nullopt;
    }
    WindowInfo info;
    info.id = id;
    info.bounds = Rect{rx, ry, attributes.width, attributes.height};
    info.border = attributes.border_width;
    std::vector<unsigned long> values;
    if (m->Property(id, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL, values) && !values.empty()) {
        // The property spans 0 to 0xFFFFFFFF, so 0x80000000 comes out at about 0.5. The mask drops
        // the upper half of a 64-bit long, which could otherwise hold sign bits.
        info.opacity = double(values[0] & 0xFFFFFFFFu) / 0xFFFFFFFFu;
    }
    // This is what the client wrote about itself. ClientPid asks the server instead.
    if (m->Property(id, "_NET_WM_PID", XA_CARDINAL, values) && !values.empty()) {
        info.pid = long(values[0]);
    }
    info.name = m->Name(id);
    return info;
}

// Lists windows from bottom to top. It uses the window manager's list of clients when there is one
// and otherwise the root's direct children, which may include frames and helper windows.
std::vector<WindowInfo> Connection::ClientWindows() {
    std::vector<unsigned long> ids;
    if (!m->Property(m->root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, ids)) {
        ::Window rootReturn = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (m->x.XQueryTree(m->display, m->root, &rootReturn, &parent, &children, &count)) {
            ids.assign(children, children + count);  // bottom to top
            if (children) {
                m->x.XFree(children);
            }
        }
    }
    std::vector<WindowInfo> windows;
    for (unsigned long id : ids) {
        // A window can close between the listing and this query; it is then left out.
        if (auto info = Window(id)) {
            windows.push_back(std::move(*info));
        }
    }
    return windows;
}

// Gives a window its own off-screen pixmap, so that its contents can be read while other windows
// cover it. Automatic mode leaves the server painting it on the screen as before. The set makes
// repeated calls free of server traffic, and the destructor undoes the redirection.
void Connection::Redirect(unsigned long id) {
    if (m->composite && id != 0 && m->redirected.insert(id).second) {
        t_lastError = 0;
        m->x.XCompositeRedirectWindow(m->display, id, CompositeRedirectAutomatic);
        m->x.XSync(m->display, False);
    }
}

namespace {

// A window whose contents a grab can take: viewable, 24 or 32 bits of
// TrueColor in the server's usual order.
bool GrabbableWindow(const XApi& x, Display* display, unsigned long id,
                     XWindowAttributes& attributes) {
    // `attributes` is an output for the caller as well, and is meaningful only when this returns
    // true. Unmapped windows are refused because the Composite extension gives a pixmap to
    // viewable windows only.
    t_lastError = 0;
    if (!x.XGetWindowAttributes(display, id, &attributes) || t_lastError != 0 ||
        attributes.map_state != IsViewable) {
        return false;
    }
    const Visual* v = attributes.visual;
    // Depth 32 is accepted for windows with an alpha channel. The masks are tested here because
    // the image read from the pixmap carries none, as IsBgrx allows.
    return (attributes.depth == 24 || attributes.depth == 32) && v && v->c_class == TrueColor &&
           v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
}

}  // namespace

namespace {

// The fourth byte of a depth-24 pixel is padding, not alpha: such a window
// is opaque.
void MakeOpaque(ScreenCaptureFilter::Image& image, long width, long height) {
    for (long row = 0; row < height; ++row) {
        std::uint8_t* p = image.pixels.get() + std::size_t(row) * image.stride;
        for (long col = 0; col < width; ++col) {
            // Offset 3 is the alpha position in blue, green, red, alpha order; colours stay as
            // they are.
            p[col * 4 + 3] = 0xFF;
        }
    }
}

}  // namespace

// Reads a window's contents through its Composite pixmap, without the border. The order is fixed:
// check the window, redirect it, name the pixmap, copy, free the pixmap. Without Composite it
// returns false and does not fall back to the screen.
bool Connection::GrabWindow(unsigned long id, ScreenCaptureFilter::Image& image) {
    if (!m->composite || id == 0) {
        return false;
    }
    XWindowAttributes attributes{};
    if (!GrabbableWindow(m->x, m->display, id, attributes)) {
        return false;
    }
    Redirect(id);
    t_lastError = 0;
    // The returned id is picked on the client side, so it is nonzero even when the server refuses
    // the request. The sync and the error test are what show whether the pixmap exists.
    Pixmap pixmap = m->x.XCompositeNameWindowPixmap(m->display, id);
    m->x.XSync(m->display, False);
    if (t_lastError != 0 || pixmap == 0) {
        return false;
    }
    // The pixmap includes the border, so with a border of 2 the contents start at 2, 2. Shared
    // memory is off because the pixmap may be 32 bits deep.
    bool ok = Ensure(image, attributes.width, attributes.height) &&
              m->Grab(pixmap, attributes.border_width, attributes.border_width, attributes.width,
                      attributes.height, image, 0, 0, false);
    // The pixmap is a reference of its own and has to be freed even when the copy failed, or the
    // server would keep the memory.
    m->x.XFreePixmap(m->display, pixmap);
    if (ok && attributes.depth == 24) {
        MakeOpaque(image, attributes.width, attributes.height);
    }
    return ok;
}

unsigned long Connection::Root() const {
    return m->root;
}

// With onlyIfExists an unknown name gives 0, which Property rejects, so the result can be handed
// on without a test.
unsigned long Connection::InternAtom(const char* name, bool onlyIfExists) {
    return m->x.XInternAtom(m->display, name, onlyIfExists ? True : False);
}

// Reads a property of unknown type and hands back type and format for the caller to check. nullopt
// means a bad argument, a gone window or an absent property; a property that exists but is empty
// gives a value with no content.
std::optional<PropertyValue> Connection::Property(unsigned long window, unsigned long atom,
                                                  long maxItems) {
    if (window == 0 || atom == 0 || maxItems <= 0) {
        return std::nullopt;
    }
    ::Atom actual = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    t_lastError = 0;
    // maxItems counts 32-bit units whatever the format. A limit of 64 allows 64 items of format
    // 32, but 256 characters of format 8.
    int status = m->x.XGetWindowProperty(m->display, window, atom, 0, maxItems, False,
                                         AnyPropertyType, &actual, &format, &count, &remaining,
                                         &data);
    // A missing property is not an X error: the call succeeds and reports the type None.
    if (status != Success || t_lastError != 0 || actual == None) {
        if (data) {
            m->x.XFree(data);
        }
        return std::nullopt;
    }
    PropertyValue value;
    value.type = actual;
    value.format = format;
    // `remaining` is the number of bytes left unread, so any nonzero value means that maxItems was
    // too small.
    value.truncated = remaining != 0;
    if (data) {
        if (format == 8) {
            value.bytes.assign(reinterpret_cast<const char*>(data), count);
        } else if (format == 16) {
            // Format 16 items are shorts in the client; their raw bytes are kept in the machine's
            // own byte order.
            value.bytes.assign(reinterpret_cast<const char*>(data), count * sizeof(short));
        } else if (format == 32) {
            // Format 32 items are longs in the client.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            value.items.resize(count);
            for (unsigned long i = 0; i < count; ++i) {
                // Cuts a 64-bit long back to the 32 bits that were sent. An item of -1 is stored
                // as 0xFFFFFFFF, and a reader who expects signed values casts it back, as
                // CaptureExcludedAreas does.
                value.items[i] = static_cast<std::uint32_t>(items[i] & 0xFFFFFFFFul);
            }
        }
        m->x.XFree(data);
    }
    return value;
}

// Position in root coordinates, size without the border, and map state, with no property reads.
// The window can vanish between the two requests, so the error is tested after both.
std::optional<WindowGeometry> Connection::Geometry(unsigned long id) {
    if (id == 0) {
        return std::nullopt;
    }
    XWindowAttributes attributes{};
    t_lastError = 0;
    if (!m->x.XGetWindowAttributes(m->display, id, &attributes) || t_lastError != 0) {
        return std::nullopt;
    }
    int rx = 0, ry = 0;
    ::Window child = 0;
    if (!m->x.XTranslateCoordinates(m->display, id, m->root, 0, 0, &rx, &ry, &child) ||
        t_lastError != 0) {
        return std::nullopt;
    }
    WindowGeometry g;
    g.bounds = Rect{rx, ry, attributes.width, attributes.height};
    g.border = attributes.border_width;
    // IsViewable also requires the ancestors to be mapped, so a mapped window inside an unmapped
    // frame is not viewable.
    g.viewable = attributes.map_state == IsViewable;
    g.overrideRedirect = attributes.override_redirect != 0;
    return g;
}

// Window ids with the topmost first. The window manager's list is preferred; without it, the
// root's children that carry WM_STATE are taken. An empty result means that there are no such
// windows or that neither source was available.
std::vector<unsigned long> Connection::TopLevelsFrontToBack() {
    std::vector<unsigned long> ids;
    ::Atom stacking = m->x.XInternAtom(m->display, "_NET_CLIENT_LIST_STACKING", True);
    if (stacking != None) {
        if (auto value = Property(m->root, stacking, 1 << 16);
            value && value->format == 32 && value->type == XA_WINDOW) {
            // The list is kept from bottom to top, so it is copied in reverse. An empty list is
            // accepted as an answer and does not lead to the fallback.
            ids.assign(value->items.rbegin(), value->items.rend());
            return ids;
        }
    }
    ::Atom wmState = m->x.XInternAtom(m->display, "WM_STATE", True);
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    t_lastError = 0;
    // Without the atom no window can carry WM_STATE, so the test comes first and spares the tree
    // query.
    if (wmState == None ||
        !m->x.XQueryTree(m->display, m->root, &rootReturn, &parent, &children, &count)) {
        return ids;
    }
    std::vector<unsigned long> bottomToTop(children, children + count);
    if (children) {
        m->x.XFree(children);
    }
    for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it) {
        // Window managers set WM_STATE on the client windows they manage, so this leaves out
        // tooltips, menus and other bare children of the root.
        if (Property(*it, wmState, 2)) {
            ids.push_back(*it);
        }
    }
    return ids;
}

// Asks for property and structure events, which DrainChanges reports under the window's own id.
// The selection replaces whatever this connection had selected on that window before. No sync
// follows, so an error for a gone window arrives during a later call.
void Connection::WatchWindow(unsigned long id) {
    if (id != 0) {
        t_lastError = 0;
        m->x.XSelectInput(m->display, id, PropertyChangeMask | StructureNotifyMask);
    }
}

void Connection::WatchTopLevels() {
    XWindowAttributes attributes{};
    t_lastError = 0;
    if (!m->x.XGetWindowAttributes(m->display, m->root, &attributes) || t_lastError != 0) {
        return;
    }
    // XSelectInput replaces the mask, so the events already selected on the root are read back and
    // kept. Leaving out your_event_mask would silently end them.
    m->x.XSelectInput(m->display, m->root, attributes.your_event_mask | SubstructureNotifyMask);
}

// Empties the queue and turns the events into changes, in order of arrival. Events of other kinds
// are thrown away, and so they are in DrainPointerEvents and DrainInputEvents, so a connection
// should be read through one of the three.
std::vector<WindowChange> Connection::DrainChanges() {
    std::vector<WindowChange> changes;
    // XNextEvent would block on an empty queue; XPending guards against that and also reads what
    // is waiting on the socket.
    while (m->x.XPending(m->display) > 0) {
        XEvent event{};
        m->x.XNextEvent(m->display, &event);
        switch (event.type) {
        case PropertyNotify:
            changes.push_back(
                {WindowChange::Property, event.xproperty.window, event.xproperty.atom});
            break;
        case DestroyNotify:
            changes.push_back({WindowChange::Destroyed, event.xdestroywindow.window, 0});
            break;
        case ConfigureNotify:
            // An event that came through the root's own selection is reported as window 0:
            // something among the top-level windows moved or changed order. With both watches set,
            // one move of a watched child of the root can give two entries, one with its id and
            // one with 0.
            changes.push_back({WindowChange::Geometry,
                               event.xconfigure.event == m->root ? 0 : event.xconfigure.window, 0});
            break;
        case MapNotify:
            changes.push_back({WindowChange::Geometry,
                               event.xmap.event == m->root ? 0 : event.xmap.window, 0});
            break;
        case UnmapNotify:
            changes.push_back({WindowChange::Geometry,
                               event.xunmap.event == m->root ? 0 : event.xunmap.window, 0});
            break;
        case ReparentNotify:
            changes.push_back({WindowChange::Geometry,
                               event.xreparent.event == m->root ? 0 : event.xreparent.window, 0});
            break;
        case GravityNotify:
            changes.push_back({WindowChange::Geometry,
                               event.xgravity.event == m->root ? 0 : event.xgravity.window, 0});
            break;
        default:
            break;
        }
    }
    return changes;
}

// Asks the server which process owns the connection that created `window`, so it does not depend
// on _NET_WM_PID. Returns 0 when that is unknown, for instance without the XRes extension.
long Connection::ClientPid(unsigned long window) {
    if (!m->x.xres || window == 0) {
        return 0;
    }
    // The id serves only to find the client, so any resource of that client will do;
    // ResourcesOfProcess passes a client's resource base.
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    t_lastError = 0;
    long pid = 0;
    if (m->x.XResQueryClientIds(m->display, 1, &spec, &count, &values) == Success &&
        t_lastError == 0) {
        for (long i = 0; i < count; ++i) {
            pid_t p = m->x.XResGetClientPid(&values[i]);
            // Entries that hold no process id give -1 and are passed over.
            if (p > 0) {
                pid = p;
            }
        }
    }
    if (values) {
        m->x.XResClientIdsDestroy(count, values);
    }
    return pid;
}

// Adds up the server resources of every connection that belongs to `pid`, since one process may
// hold several. nullopt means that the question could not be asked; zero counts mean that no
// client matched. Passing 0 would match the clients whose process is unknown.
std::optional<ClientResources> Connection::ResourcesOfProcess(long pid) {
    if (!m->x.xres) {
        return std::nullopt;
    }
    int clientCount = 0;
    XResClient* clients = nullptr;
    t_lastError = 0;
    if (!m->x.XResQueryClients(m->display, &clientCount, &clients) || t_lastError != 0) {
        return std::nullopt;
    }
    // Copied so that Xlib's array can be freed before the loop sends further requests.
    std::vector<XResClient> list(clients, clients + clientCount);
    if (clients) {
        m->x.XFree(clients);
    }
    ::Atom window = m->x.XInternAtom(m->display, "WINDOW", False);
    ::Atom pixmap = m->x.XInternAtom(m->display, "PIXMAP", False);
    ::Atom gc = m->x.XInternAtom(m->display, "GC", False);
    ClientResources total;
    for (const XResClient& client : list) {
        // One round trip per client, made before the more costly resource query, which runs only
        // for matching clients.
        if (ClientPid(client.resource_base) != pid) {
            continue;
        }
        int typeCount = 0;
        XResType* types = nullptr;
        if (m->x.XResQueryClientResources(m->display, client.resource_base, &typeCount, &types)) {
            for (int i = 0; i < typeCount; ++i) {
                long n = types[i].count;
                // Counts types beyond the three listed below, so `total` can exceed the sum of
                // windows, pixmaps and graphics contexts.
                total.total += n;
                if (types[i].resource_type == window) {
                    total.windows += n;
                } else if (types[i].resource_type == pixmap) {
                    total.pixmaps += n;
                } else if (types[i].resource_type == gc) {
                    total.gcs += n;
                }
            }
        }
        if (types) {
            m->x.XFree(types);
        }
    }
    return total;
}

// Like Monitors, but with the name atom and the primary flag, and with an empty list when RandR
// 1.5 is missing. The caller can therefore tell "unknown" from a real single monitor.
std::vector<MonitorInfo> Connection::RandrMonitors() {
    std::vector<MonitorInfo> monitors;
    if (m->randrMinor < 0) {
        return monitors;
    }
    int count = 0;
    if (XRRMonitorInfo* info = m->x.XRRGetMonitors(m->display, m->root, True, &count)) {
        for (int i = 0; i < count; ++i) {
            monitors.push_back(MonitorInfo{info[i].name,
                                           Rect{info[i].x, info[i].y, info[i].width,
                                                info[i].height},
                                           info[i].primary != 0});
        }
        m->x.XRRFreeMonitors(info);
    }
    return monitors;
}

bool Connection::HasComposite() const {
    return m->composite;
}

// A compositing manager announces itself by owning a selection named after the screen,
// _NET_WM_CM_S0 for screen 0. This is separate from HasComposite, which tells whether the server
// supports the extension.
bool Connection::CompositeManagerRunning() {
    std::string name = "_NET_WM_CM_S" + std::to_string(m->screen);
    ::Atom selection = m->x.XInternAtom(m->display, name.c_str(), False);
    return m->x.XGetSelectionOwner(m->display, selection) != None;
}

// Meant for waiting with poll. Xlib may already have read events into its own queue, where poll
// cannot see them, so drain the events before waiting on the descriptor.
int Connection::Fd() const {
    return m->x.XConnectionNumber(m->display);
}

namespace {

// An EWMH request to the window manager: a client message about `window`
// sent to the root.
bool SendToRoot(const XApi& x, Display* display, ::Window root, ::Window window,
                ::Atom type, const long (&data)[5]) {
    // Catches the cases that need no server: no XSendEvent, no window, or an atom that could not
    // be interned.
    if (!x.XSendEvent || window == 0 || type == None) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.send_event = True;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    // Five longs are the fixed payload of a format 32 client message, and the array reference in
    // the signature enforces that count at compile time.
    for (int i = 0; i < 5; ++i) {
        event.xclient.data.l[i] = data[i];
    }
    t_lastError = 0;
    // These two masks deliver the message to whoever selected substructure events on the root,
    // which is how a window manager receives requests.
    Status sent = x.XSendEvent(display, root, False,
                               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    x.XSync(display, False);
    // True means that the server accepted and passed on the event. Whether the window manager
    // acted on it is not known here.
    return sent != 0 && t_lastError == 0;
}

}  // namespace

bool Connection::RestackAbove(unsigned long window, unsigned long sibling) {
    // Source 2: a pager-like request, which window managers honour.
    const long data[5] = {2, long(sibling), Above, 0, 0};
    // The order is source, sibling, then detail. The request goes through the window manager
    // because configuring a managed window directly would be redirected to it anyway.
    return SendToRoot(m->x, m->display, m->root, window,
                      m->x.XInternAtom(m->display, "_NET_RESTACK_WINDOW", False), data);
}

// Turns one _NET_WM_STATE entry on or off. A mapped window is changed by asking the window
// manager. For an unmapped one the property is rewritten as well, since a window manager need not
// handle requests for windows it does not manage yet.
bool Connection::SetNetWmState(unsigned long window, const char* state, bool on) {
    if (window == 0 || state == nullptr) {
        return false;
    }
    XWindowAttributes attributes{};
    t_lastError = 0;
    if (!m->x.XGetWindowAttributes(m->display, window, &attributes) || t_lastError != 0) {
        return false;
    }
    const ::Atom netWmState = m->x.XInternAtom(m->display, "_NET_WM_STATE", False);
    const ::Atom wanted = m->x.XInternAtom(m->display, state, False);
    // The window manager reads an unmapped window's property when it maps it.
    if (attributes.map_state == IsUnmapped && m->x.XChangeProperty) {
        std::vector<unsigned long> atoms;
        if (auto value = Property(window, netWmState, 1024);
            value && value->format == 32 && value->type == XA_ATOM) {
            for (std::uint32_t item : value->items) {
                // The wanted atom is filtered out first and added back only for `on`. Turning a
                // state on twice therefore leaves one entry, and turning it off removes duplicates
                // too.
                if (item != wanted) {
                    atoms.push_back(item);
                }
            }
        }
        if (on) {
            atoms.push_back(wanted);
        }
        // Replaces the whole list, so the entries read above must be part of it or they would be
        // lost. The vector holds longs because Xlib expects format 32 data in that form.
        m->x.XChangeProperty(m->display, window, netWmState, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*>(atoms.data()),
                             static_cast<int>(atoms.size()));
    }
    // _NET_WM_STATE_ADD or _REMOVE, from an application.
    const long data[5] = {on ? 1L : 0L, long(wanted), 0, 1, 0};
    // Sent in both cases. The payload is the action, the state, no second state, and source 1 for
    // a normal application.
    return SendToRoot(m->x, m->display, m->root, window, netWmState, data);
}

// True for a viewable window that is not marked hidden. The state matters because some window
// managers keep minimised windows mapped, so the map state alone does not settle it.
bool Connection::IsOnScreen(unsigned long window) {
    auto geometry = Geometry(window);
    if (!geometry || !geometry->viewable) {
        return false;
    }
    ::Atom hidden = m->x.XInternAtom(m->display, "_NET_WM_STATE_HIDDEN", True);
    // If nobody has interned the atom, no window can carry it.
    if (hidden == None) {
        return true;
    }
    auto states = Property(window, m->x.XInternAtom(m->display, "_NET_WM_STATE", False), 64);
    // A missing or unreadable state list says nothing about hiding, so the map state decides.
    if (!states || states->format != 32) {
        return true;
    }
    return std::find(states->items.begin(), states->items.end(), std::uint32_t(hidden)) ==
           states->items.end();
}

bool Connection::HasShape() const {
    return m->shape;
}

// Limits the visible part of a window to `rects`, relative to its own origin. An empty list leaves
// nothing visible; ClearShape is the way back to the full rectangle.
bool Connection::SetShape(unsigned long window, const std::vector<Rect>& rects) {
    if (!m->shape || window == 0) {
        return false;
    }
    std::vector<XRectangle> xrects;
    xrects.reserve(rects.size());
    for (const Rect& r : rects) {
        if (r.width <= 0 || r.height <= 0) {
            continue;
        }
        // The protocol holds positions in signed and sizes in unsigned 16 bits. Without the limits
        // a width of 70000 would wrap to 4464; here it becomes 65535.
        xrects.push_back(XRectangle{short(std::clamp<long>(r.x, -32768, 32767)),
                                    short(std::clamp<long>(r.y, -32768, 32767)),
                                    static_cast<unsigned short>(std::min<long>(r.width, 65535)),
                                    static_cast<unsigned short>(std::min<long>(r.height, 65535))});
    }
    t_lastError = 0;
    // ShapeSet replaces the old shape instead of adding to it, and Unsorted makes no promise about
    // the order of the rectangles.
    m->x.XShapeCombineRectangles(m->display, window, ShapeBounding, 0, 0, xrects.data(),
                                 int(xrects.size()), ShapeSet, Unsorted);
    m->x.XSync(m->display, False);
    return t_lastError == 0;
}

bool Connection::ClearShape(unsigned long window) {
    if (!m->shape || window == 0) {
        return false;
    }
    t_lastError = 0;
    // A mask of None removes the shape, which gives the window its default rectangle again.
    m->x.XShapeCombineMask(m->display, window, ShapeBounding, 0, 0, None, ShapeSet);
    m->x.XSync(m->display, False);
    return t_lastError == 0;
}

bool Connection::ActivateWindow(unsigned long id) {
    // Source 2: a pager's request, which window managers obey.
    const long data[5] = {2, CurrentTime, 0, 0, 0};
    return SendToRoot(m->x, m->display, m->root, id,
                      m->x.XInternAtom(m->display, "_NET_ACTIVE_WINDOW", False), data);
}

// Subscribes to raw motion and button releases on the root, so they arrive wherever the pointer
// is. Call it before DrainPointerEvents, which otherwise discards everything it reads. A failure
// leaves xiOpcode unchanged.
bool Connection::SelectRawPointerEvents() {
    const XApi& p = m->x;
    if (!p.xi) {
        return false;
    }
    int opcode = 0, event = 0, error = 0;
    if (!p.XQueryExtension(m->display, "XInputExtension", &opcode, &event, &error)) {
        return false;
    }
    // The client states that it speaks version 2.0 and the server writes back what it supports.
    // This handshake has to come before the event selection.
    int major = 2, minor = 0;
    if (p.XIQueryVersion(m->display, &major, &minor) != Success || major < 2) {
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonRelease);
    // Raw events come from the physical (slave) devices, XTEST's among them.
    XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
    t_lastError = 0;
    p.XISelectEvents(m->display, m->root, &mask, 1);
    m->x.XSync(m->display, False);
    if (t_lastError != 0) {
        return false;
    }
    // XInput events share one generic event type with other extensions. The opcode is what tells
    // them apart, and it is kept only once the selection has succeeded.
    m->xiOpcode = opcode;
    return true;
}

// Empties the queue and returns how much pointer activity it held: one for each raw motion and one
// for each release of button 1 or 3. Three motions, a left release and a wheel step on button 4
// give 4.
int Connection::DrainPointerEvents() {
    const XApi& p = m->x;
    int count = 0;
    while (m->x.XPending(m->display) > 0) {
        XEvent event{};
        m->x.XNextEvent(m->display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        // XGetEventData comes last, so it runs only for events of our extension. Where it
        // succeeds, the data belongs to us and must be given back with XFreeEventData; the events
        // skipped here have nothing to free.
        if (!p.xi || m->xiOpcode < 0 || cookie->type != GenericEvent ||
            cookie->extension != m->xiOpcode || !p.XGetEventData(m->display, cookie)) {
            continue;
        }
        if (cookie->evtype == XI_RawMotion) {
            ++count;
        } else if (cookie->evtype == XI_RawButtonRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            count += raw->detail == Button1 || raw->detail == Button3 ? 1 : 0;
        }
        p.XFreeEventData(m->display, cookie);
    }
    return count;
}

// The pointer in root coordinates. nullopt means that the functions are missing or that the
// pointer is on another screen of the display.
std::optional<std::pair<long, long>> Connection::PointerPosition() {
    const XApi& p = m->x;
    if (!p.pointer) {
        return std::nullopt;
    }
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    if (!p.XQueryPointer(m->display, m->root, &root, &child, &rootX, &rootY, &x, &y, &buttons)) {
        return std::nullopt;
    }
    return std::make_pair(long(rootX), long(rootY));
}

namespace {

// Packs an image into a plain buffer without row padding. Five pixels take 20 bytes per row in the
// output, whatever the image's stride is.
bool CopyOut(const ScreenCaptureFilter::Image& image, Connection::ShotPixels& out) {
    if (!image.pixels || image.bitsPerPixel != 32) {
        return false;
    }
    const std::size_t row = std::size_t(image.width) * 4;
    out.width = image.width;
    out.height = image.height;
    out.bgrx.resize(row * image.height);
    for (unsigned y = 0; y < image.height; ++y) {
        std::memcpy(out.bgrx.data() + row * y, image.pixels.get() + std::size_t(image.stride) * y,
                    row);
    }
    return true;
}

}  // namespace

// The && makes sure that pixels are copied only after a successful grab; on failure `out` stays as
// it was.
bool Connection::CopyWindowContents(unsigned long id, ShotPixels& out) {
    ScreenCaptureFilter::Image image;
    return GrabWindow(id, image) && CopyOut(image, out);
}

bool Connection::CopyRootArea(const Rect& area, ShotPixels& out) {
    // Rejected here before the temporary image is touched. Areas that merely hang off the screen
    // are accepted and padded by GrabRoot.
    if (area.width <= 0 || area.height <= 0) {
        return false;
    }
    ScreenCaptureFilter::Image image;
    return GrabRoot(area, image) && CopyOut(image, out);
}

// Draws `overlay` over `image` with its top left corner at x, y, which may be negative. The
// colours of `overlay` must already be multiplied by its alpha. Parts outside the image are
// clipped, and the image's own fourth byte is left alone.
void BlendOver(ScreenCaptureFilter::Image& image, const ScreenCaptureFilter::Image& overlay,
               long x, long y) {
    if (!image.pixels || !overlay.pixels || image.bitsPerPixel != 32 ||
        overlay.bitsPerPixel != 32) {
        return;
    }
    long left = std::max(0L, x);
    long top = std::max(0L, y);
    long right = std::min<long>(image.width, x + long(overlay.width));
    long bottom = std::min<long>(image.height, y + long(overlay.height));
    for (long row = top; row < bottom; ++row) {
        std::uint8_t* dst = image.pixels.get() + std::size_t(row) * image.stride;
        // `row` counts in the image and row - y in the overlay. With y = -10, image row 0 reads
        // overlay row 10.
        const std::uint8_t* src =
            overlay.pixels.get() + std::size_t(row - y) * overlay.stride;
        for (long col = left; col < right; ++col) {
            const std::uint8_t* s = src + (col - x) * 4;
            std::uint8_t* d = dst + col * 4;
            // The share of the old pixel that remains: 0 under an opaque pixel, 255 under a fully
            // transparent one.
            unsigned keep = 255u - s[3];
            for (int c = 0; c < 3; ++c) {
                // Premultiplied: a colour never exceeds its alpha, but a
                // foreign window's pixels may; clamp.
                unsigned v = s[c] + (d[c] * keep + 127u) / 255u;
                // The 127 added before the division rounds to the nearest value. With colour 100,
                // alpha 128 and an old value of 200, keep is 127, the old part is (25400 + 127) /
                // 255 = 100, and the result is 200.
                d[c] = static_cast<std::uint8_t>(std::min(v, 255u));
            }
        }
    }
}

namespace {

// Right and bottom edges do not belong to a monitor. With two 1920-wide monitors side by side, x =
// 1920 lies on the second one. The first match wins when monitors overlap or mirror each other.
const Rect* MonitorAt(const std::vector<Rect>& monitors, double px, double py) {
    for (const Rect& r : monitors) {
        if (px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace

// Picks the monitor an area belongs to, judged along its top edge. False means that the top left
// corner, or a later probe point, lies on no monitor; `monitor` is then unchanged.
bool MonitorForArea(const std::vector<Rect>& monitors, const Rect& area, Rect& monitor) {
    const Rect* d1 = MonitorAt(monitors, area.x, area.y);
    if (!d1) {
        return false;
    }
    // The first monitor wins when it reaches at least to the middle of the area. For an area at x
    // 1800 of width 400 the middle is 2000, so a monitor that ends at 1920 does not qualify.
    if (d1->x + d1->width >= area.x + 0.5 * area.width) {
        monitor = *d1;
        return true;
    }
    const Rect* d2 = MonitorAt(monitors, area.x + area.width, area.y);
    if (!d2) {
        return false;
    }
    // The monitor under the top right corner follows directly on the first one, so it holds the
    // larger part. In the example above, the right corner at 2200 lies on the monitor that starts
    // at 1920.
    if (d2->x == d1->x + d1->width) {
        monitor = *d2;
        return true;
    }
    // The area spans a monitor in between, and the one just left of the last is taken. With
    // monitors at 0, 1000 and 2000, each 1000 wide, an area at 900 of width 1500 ends at 2400; the
    // probe at 1980 finds the middle one.
    const Rect* d3 = MonitorAt(monitors, d2->x - 20, area.y);
    if (!d3) {
        return false;
    }
    monitor = *d3;
    return true;
}

// Stretches or shrinks `source` to the given rectangle of `target` by picking the nearest pixel,
// without blending. Both images must be 32 bits per pixel, because rows are read and written as
// whole 32-bit words, alpha included.
void ScaleInto(const ScreenCaptureFilter::Image& source, ScreenCaptureFilter::Image& target, long x,
               long y, long width, long height) {
    if (width <= 0 || height <= 0 || source.width == 0 || source.height == 0) {
        return;
    }
    for (long row = 0; row < height; ++row) {
        long ty = y + row;
        // Rows outside the target are skipped instead of shrinking the rectangle, so the scale
        // stays the same when the picture is partly off the edge.
        if (ty < 0 || ty >= target.height) {
            continue;
        }
        // Maps a target row to a source row. For a source 100 high drawn 50 high, row 10 reads
        // source row 20. The minimum keeps the index on the last source row.
        long sy = std::min<long>(row * source.height / height, source.height - 1);
        const auto* src = reinterpret_cast<const std::uint32_t*>(source.pixels.get() +
                                                                 std::size_t(sy) * source.stride);
        auto* dst =
            reinterpret_cast<std::uint32_t*>(target.pixels.get() + std::size_t(ty) * target.stride);
        for (long col = 0; col < width; ++col) {
            long tx = x + col;
            if (tx < 0 || tx >= target.width) {
                continue;
            }
            long sx = std::min<long>(col * source.width / width, source.width - 1);
            dst[tx] = src[sx];
        }
    }
}

// Fills a rectangle, limited to the image's bounds, with an opaque colour. The image must be 32
// bits per pixel.
void FillRect(ScreenCaptureFilter::Image& image, long x, long y, long width, long height,
              std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    long left = std::max(0L, x);
    long top = std::max(0L, y);
    long right = std::min<long>(image.width, x + width);
    long bottom = std::min<long>(image.height, y + height);
    // Red 0x12, green 0x34 and blue 0x56 give 0xFF123456, which a little-endian machine stores in
    // the blue, green, red, alpha order used elsewhere.
    std::uint32_t pixel = 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    for (long row = top; row < bottom; ++row) {
        auto* dst =
            reinterpret_cast<std::uint32_t*>(image.pixels.get() + std::size_t(row) * image.stride);
        std::fill(dst + left, dst + right, pixel);
    }
}

// Share picker thumbnails.

bool Connection::GrabWindowThumbnail(unsigned long id, const ThumbnailFit& fit,
                                     ThumbnailPixels& out) {
    // The same path as GrabWindow as far as the pixmap, but the picture is shrunk at once and no
    // full-size image is handed out. It uses the separate thumbnail segment, so it does not
    // disturb the cached image for full grabs.
    if (!m->composite || id == 0) {
        return false;
    }
    XWindowAttributes attributes{};
    if (!GrabbableWindow(m->x, m->display, id, attributes)) {
        return false;
    }
    Redirect(id);
    t_lastError = 0;
    // No round trip of its own: an error naming the pixmap reaches the
    // handler before the grab's reply.
    Pixmap pixmap = m->x.XCompositeNameWindowPixmap(m->display, id);
    if (pixmap == 0) {
        return false;
    }
    // The border offset skips the frame that the pixmap includes. ShrinkInto tests t_lastError
    // after its first reply, so a pixmap that could not be named fails there.
    bool ok = ShrinkInto(m->x, m->display, m->visual, m->shm, m->thumbs, pixmap, attributes.depth,
                         attributes.border_width, attributes.border_width, attributes.width,
                         attributes.height, fit, out);
    m->x.XFreePixmap(m->display, pixmap);
    if (!ok) {
        // The errors of a pixmap never made end here, not in a later call.
        m->x.XSync(m->display, False);
    }
    return ok;
}

bool Connection::GrabAreaThumbnail(const Rect& area, const ThumbnailFit& fit,
                                   ThumbnailPixels& out) {
    // The area is cut to the screen without padding, so `fit` receives the visible size and the
    // thumbnail shows that part alone. An area completely off the screen fails, unlike in
    // GrabRoot.
    Rect screen = Screen();
    long left = std::max(area.x, screen.x);
    long top = std::max(area.y, screen.y);
    long right = std::min(area.x + area.width, screen.x + screen.width);
    long bottom = std::min(area.y + area.height, screen.y + screen.height);
    if (right <= left || bottom <= top) {
        return false;
    }
    // Depth 24 can be passed as a constant because Open accepts no other default depth, and the
    // root has the default depth.
    return ShrinkInto(m->x, m->display, m->visual, m->shm, m->thumbs, m->root, 24, left, top,
                      right - left, bottom - top, fit, out);
}

}  // namespace zor::screencapturelib::x11

// Window-manager states.
namespace zor::screencapturelib::x11 {


}  // namespace zor::screencapturelib::x11

// Pointer input of an overlay.
namespace zor::screencapturelib::x11 {

namespace {

// A second, smaller table for creating input windows and reading shapes. It is filled on first use
// and apart from Api, so its absence does not prevent a Connection from opening. `ok` covers the
// window functions, `shape` the single shape query.
struct InputApi {
    bool ok = false;
    bool shape = false;
    decltype(&::XCreateWindow) XCreateWindow = nullptr;
    decltype(&::XConfigureWindow) XConfigureWindow = nullptr;
    decltype(&::XMapWindow) XMapWindow = nullptr;
    decltype(&::XUnmapWindow) XUnmapWindow = nullptr;
    decltype(&::XDestroyWindow) XDestroyWindow = nullptr;
    decltype(&::XShapeGetRectangles) XShapeGetRectangles = nullptr;
};

const InputApi& Input() {
    static InputApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        // Opening an already loaded library returns the same library and adds a reference. The
        // handle is not closed, in line with Api.
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        api.ok = Bind(x11, "XCreateWindow", api.XCreateWindow) &&
                 Bind(x11, "XConfigureWindow", api.XConfigureWindow) &&
                 Bind(x11, "XMapWindow", api.XMapWindow) &&
                 Bind(x11, "XUnmapWindow", api.XUnmapWindow) &&
                 Bind(x11, "XDestroyWindow", api.XDestroyWindow);
        void* xext = ::dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
        api.shape = Bind(xext, "XShapeGetRectangles", api.XShapeGetRectangles);
    });
    return api;
}

// Limits a rectangle to the protocol's 16-bit fields. A negative size becomes 0 here, where a
// plain cast would turn -1 into 65535.
XRectangle ToXRectangle(const Rect& r) {
    return XRectangle{short(std::clamp<long>(r.x, -32768, 32767)),
                      short(std::clamp<long>(r.y, -32768, 32767)),
                      static_cast<unsigned short>(std::clamp<long>(r.width, 0, 65535)),
                      static_cast<unsigned short>(std::clamp<long>(r.height, 0, 65535))};
}

}  // namespace

// Limits where the window takes pointer input; elsewhere events go to what lies beneath, while the
// picture stays whole. An empty list lets all pointer input through. ClearInputShape restores the
// default.
bool Connection::SetInputShape(unsigned long window, const std::vector<Rect>& rects) {
    if (!m->shape || window == 0) {
        return false;
    }
    std::vector<XRectangle> xrects;
    xrects.reserve(rects.size());
    for (const Rect& r : rects) {
        if (r.width > 0 && r.height > 0) {
            xrects.push_back(ToXRectangle(r));
        }
    }
    t_lastError = 0;
    m->x.XShapeCombineRectangles(m->display, window, ShapeInput, 0, 0, xrects.data(),
                                 int(xrects.size()), ShapeSet, Unsorted);
    m->x.XSync(m->display, False);
    return t_lastError == 0;
}

bool Connection::ClearInputShape(unsigned long window) {
    if (!m->shape || window == 0) {
        return false;
    }
    t_lastError = 0;
    // None removes the input region set earlier, so the window takes input over its default area
    // again.
    m->x.XShapeCombineMask(m->display, window, ShapeInput, 0, 0, None, ShapeSet);
    m->x.XSync(m->display, False);
    return t_lastError == 0;
}

namespace {

// The rectangles of the window's shape of `kind` (ShapeInput, ShapeBounding);
// none without the Shape extension or for a gone window.
template <class Impl>
std::optional<std::vector<Rect>> ShapeRectangles(Impl& m, const InputApi& api,
                                                 unsigned long window, int kind) {
    if (!m.shape || !api.shape || window == 0) {
        return std::nullopt;
    }
    t_lastError = 0;
    int count = 0, ordering = 0;
    // Returns the count through a pointer and may return null. XSync afterwards collects an error
    // for a window that has gone.
    XRectangle* rects = api.XShapeGetRectangles(m.display, window, kind, &count, &ordering);
    m.x.XSync(m.display, False);
    std::optional<std::vector<Rect>> out;
    // Two kinds of "nothing" are kept apart: nullopt when the query failed, an empty list when the
    // shape has no area.
    if (t_lastError == 0) {
        out.emplace();
        for (int i = 0; rects && i < count; ++i) {
            out->push_back(Rect{rects[i].x, rects[i].y, rects[i].width, rects[i].height});
        }
    }
    if (rects) {
        m.x.XFree(rects);
    }
    return out;
}

}  // namespace

std::optional<std::vector<Rect>> Connection::InputShape(unsigned long window) {
    return ShapeRectangles(*m, Input(), window, ShapeInput);
}

// For a window without a shape the server reports its default rectangle, which includes the border
// and so can start at negative coordinates.
std::optional<std::vector<Rect>> Connection::BoundingShape(unsigned long window) {
    return ShapeRectangles(*m, Input(), window, ShapeBounding);
}

// Publishes areas of a window as a property, four numbers per rectangle, which
// CaptureExcludedAreas reads back. An empty list still writes the property with no items, and the
// reader then gets an empty list instead of nullopt.
bool Connection::SetCaptureExcludedAreas(unsigned long window, const std::vector<Rect>& rects) {
    if (window == 0 || !m->x.XChangeProperty) {
        return false;
    }
    // Format 32 items are longs in the client; the wire keeps their low 32
    // bits, x and y as two's complement.
    std::vector<long> items;
    items.reserve(rects.size() * 4);
    for (const Rect& r : rects) {
        if (r.width <= 0 || r.height <= 0) {
            continue;
        }
        const long values[4] = {std::clamp<long>(r.x, -32768, 32767),
                                std::clamp<long>(r.y, -32768, 32767),
                                std::min<long>(r.width, 65535), std::min<long>(r.height, 65535)};
        for (long v : values) {
            // Passing through uint32_t keeps the two's complement bits without sign extension: -5
            // becomes 0xFFFFFFFB, and the reader's int32_t cast turns it back into -5.
            items.push_back(long(std::uint32_t(v)));
        }
    }
    t_lastError = 0;
    m->x.XChangeProperty(m->display, window, InternAtom(kCaptureExcludedAreas), XA_CARDINAL, 32,
                         PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()),
                         int(items.size()));
    m->x.XSync(m->display, False);
    return t_lastError == 0;
}

// The counterpart of SetCaptureExcludedAreas. As another client may have written the property, its
// type, format and length are checked, and data that does not fit is rejected as a whole.
std::optional<std::vector<Rect>> Connection::CaptureExcludedAreas(unsigned long window) {
    // 256 rectangles make 1024 items. A longer list sets `truncated` and gives nullopt, not a
    // partial list.
    constexpr long kMaxRects = 256;
    const unsigned long atom = InternAtom(kCaptureExcludedAreas, true);
    if (atom == 0) {
        return std::nullopt;
    }
    auto value = Property(window, atom, kMaxRects * 4);
    // A count that is not a multiple of 4 would make the loop below read past the end in its last
    // round.
    if (!value || value->type != XA_CARDINAL || value->format != 32 || value->truncated ||
        value->items.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<Rect> rects;
    for (std::size_t i = 0; i < value->items.size(); i += 4) {
        rects.push_back(Rect{std::int32_t(value->items[i]), std::int32_t(value->items[i + 1]),
                             std::int32_t(value->items[i + 2]), std::int32_t(value->items[i + 3])});
    }
    return rects;
}

// The common part of two rectangles; callers test for width > 0. Two 100 x 100 squares at 0, 0 and
// 50, 50 share 50, 50 with size 50 x 50. Rectangles that only touch have no common part.
Rect Intersection(const Rect& a, const Rect& b) {
    const long left = std::max(a.x, b.x);
    const long top = std::max(a.y, b.y);
    const long right = std::min(a.x + a.width, b.x + b.width);
    const long bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) {
        return Rect{};
    }
    return Rect{left, top, right - left, bottom - top};
}

// Removes `window` from parts of a finished picture. The areas are first painted black, then the
// other windows' contents are blended in from bottom to top. `areas` and `shown` are in root
// coordinates, and image pixel 0, 0 corresponds to the corner of `shown`. False means that nothing
// was changed.
bool Connection::PaintWithout(unsigned long window, const std::vector<Rect>& areas,
                              const Rect& shown, ScreenCaptureFilter::Image& image) {
    // The window's ancestor among the root's children.
    unsigned long top = window;
    // Window managers often wrap a window in a frame, so the id has to be traced up to the child
    // of the root before it can be compared with the stacking list.
    unsigned long parent = Parent(top);
    while (parent != 0 && parent != m->root) {
        top = parent;
        parent = Parent(top);
    }
    // A parent of 0 means that the window is gone or a query failed. Without the right ancestor,
    // the loop below could not leave the window out.
    if (parent == 0 || !image.pixels || image.bitsPerPixel != 32) {
        return false;
    }
    // `shown` may be larger than the buffer, so the smaller of both sizes bounds everything that
    // follows.
    const Rect inImage{shown.x, shown.y, std::min<long>(shown.width, image.width),
                       std::min<long>(shown.height, image.height)};
    std::vector<Rect> clipped;
    for (const Rect& area : areas) {
        const Rect r = Intersection(area, inImage);
        if (r.width > 0) {
            clipped.push_back(r);
            // Black comes first so that, whatever fails later, the window's own pixels are already
            // gone from these areas.
            FillRect(image, r.x - shown.x, r.y - shown.y, r.width, r.height, 0, 0, 0);
        }
    }
    // Without Composite the other windows cannot be read. The black areas are then the final
    // result and still count as success, as they do when the tree query fails.
    if (clipped.empty() || !m->composite) {
        return true;
    }
    ::Window rootReturn = 0, parentReturn = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    t_lastError = 0;
    if (!m->x.XQueryTree(m->display, m->root, &rootReturn, &parentReturn, &children, &count)) {
        return true;
    }
    const std::vector<unsigned long> stack(children, children + count);  // bottom to top
    if (children) {
        m->x.XFree(children);
    }
    ScreenCaptureFilter::Image piece;
    // Bottom to top, so a window nearer the front is blended over those behind it, with its
    // transparency taken into account.
    for (unsigned long id : stack) {
        XWindowAttributes a{};
        if (id == top || !GrabbableWindow(m->x, m->display, id, a)) {
            continue;  // InputOnly windows have depth 0
        }
        // x, y: the outer corner; the contents pixmap holds the border too.
        const Rect outer{a.x, a.y, a.width + 2L * a.border_width, a.height + 2L * a.border_width};
        std::vector<Rect> pieces;
        // Windows that touch none of the areas are dropped here, before they cost a shape query or
        // a redirection.
        for (const Rect& r : clipped) {
            if (Intersection(r, outer).width > 0) {
                pieces.push_back(r);
            }
        }
        if (pieces.empty()) {
            continue;
        }
        // Where the window shows: its bounding shape, relative to its inside.
        std::vector<Rect> shape = BoundingShape(id).value_or(std::vector<Rect>{
            Rect{-a.border_width, -a.border_width, outer.width, outer.height}});
        // Has to be read before Redirect, which adds the id to the set.
        const bool fresh = m->redirected.count(id) == 0;
        Redirect(id);
        std::vector<Rect> parts;
        for (const Rect& s : shape) {
            // Shape coordinates start inside the border, so the border is added to reach the root
            // position. The default shape begins at -2 for a border of 2, which lands back on a.x.
            const Rect onRoot{s.x + a.x + a.border_width, s.y + a.y + a.border_width, s.width,
                              s.height};
            for (const Rect& r : pieces) {
                // The part that is at once visible by shape, inside an area to be repainted, and
                // within the pixmap. The last condition keeps the grab from asking for pixels
                // outside it, which the server would reject.
                const Rect part = Intersection(Intersection(onRoot, r), outer);
                if (part.width > 0) {
                    parts.push_back(part);
                }
            }
        }
        // A window redirected just now is painted black in this picture and read from its pixmap
        // in the next call.
        if (fresh) {
            // Its pixmap may still hold what the screen showed there.
            for (const Rect& part : parts) {
                FillRect(image, part.x - shown.x, part.y - shown.y, part.width, part.height, 0, 0,
                         0);
            }
            continue;
        }
        t_lastError = 0;
        const Pixmap pixmap = m->x.XCompositeNameWindowPixmap(m->display, id);
        m->x.XSync(m->display, False);
        if (t_lastError != 0 || pixmap == 0) {
            // Gone, or a new window under a reused id: redirected anew next time.
            m->redirected.erase(id);
            continue;
        }
        for (const Rect& part : parts) {
            // The pixmap starts at the window's outer corner, so a part at root x 150 of a window
            // at 100 is read from column 50. A part that cannot be grabbed is skipped and the rest
            // goes on.
            if (!Ensure(piece, part.width, part.height) ||
                !m->Grab(pixmap, part.x - a.x, part.y - a.y, part.width, part.height, piece, 0, 0,
                         false)) {
                continue;
            }
            // Without this the padding byte would act as alpha in BlendOver, and what lies below
            // would shine through.
            if (a.depth == 24) {
                MakeOpaque(piece, part.width, part.height);
            }
            BlendOver(image, piece, part.x - shown.x, part.y - shown.y);
        }
        m->x.XFreePixmap(m->display, pixmap);
    }
    return true;
}

// Returns 0 for a failed query, for window 0 and for the root, which has no parent. Loops that
// climb the tree therefore stop at 0 as well as at the root.
unsigned long Connection::Parent(unsigned long window) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    t_lastError = 0;
    const bool ok = window != 0 &&
                    m->x.XQueryTree(m->display, window, &root, &parent, &children, &count);
    if (children) {
        m->x.XFree(children);
    }
    return ok && t_lastError == 0 ? parent : 0;
}

// Creates an invisible window that only receives button and motion events, read with
// DrainInputEvents. It is 1 x 1 and stays unmapped until PlaceInputWindow. The caller keeps the id
// and passes it to DestroyInputWindow. 0 means failure.
unsigned long Connection::CreateInputWindow() {
    const InputApi& api = Input();
    if (!api.ok) {
        return 0;
    }
    XSetWindowAttributes attributes{};
    // Keeps the window manager from framing, placing or restacking the window.
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    t_lastError = 0;
    // An InputOnly window must have a border and a depth of 0, or the server rejects it.
    const ::Window window =
        api.XCreateWindow(m->display, m->root, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &attributes);
    m->x.XSync(m->display, False);
    return t_lastError == 0 ? window : 0;
}

// Moves the input window over `area` in root coordinates, puts it just above `sibling` and shows
// it. An empty area hides it instead, and a later call can show it again. A sibling of 0 leaves
// the stacking as it is.
bool Connection::PlaceInputWindow(unsigned long window, const Rect& area, unsigned long sibling) {
    const InputApi& api = Input();
    if (!api.ok || window == 0) {
        return false;
    }
    t_lastError = 0;
    if (area.width <= 0 || area.height <= 0) {
        api.XUnmapWindow(m->display, window);
        m->x.XSync(m->display, False);
        return t_lastError == 0;
    }
    // The sibling's ancestor among the root's children.
    unsigned long top = sibling;
    // The server accepts a sibling only if both windows have the same parent, and the input window
    // is a child of the root. For a sibling of 0, Parent returns 0 and `top` stays 0.
    for (unsigned long parent = Parent(top); parent != 0 && parent != m->root;
         parent = Parent(top)) {
        top = parent;
    }
    XWindowChanges changes{};
    changes.x = int(area.x);
    changes.y = int(area.y);
    changes.width = int(std::clamp<long>(area.width, 1, 65535));
    changes.height = int(std::clamp<long>(area.height, 1, 65535));
    unsigned int mask = CWX | CWY | CWWidth | CWHeight;
    // The sibling is set only together with its flags, because the server rejects a sibling
    // without a stacking mode. A window cannot be stacked against itself either.
    if (top != 0 && top != window) {
        changes.sibling = top;
        changes.stack_mode = Above;
        mask |= CWSibling | CWStackMode;
    }
    // Parent resets and may set t_lastError, so it is cleared again for the two requests that
    // count.
    t_lastError = 0;
    // Configured before it is mapped, so the window does not take input at its old place for a
    // moment.
    api.XConfigureWindow(m->display, window, mask, &changes);
    api.XMapWindow(m->display, window);
    m->x.XSync(m->display, False);
    return t_lastError == 0;
}

void Connection::DestroyInputWindow(unsigned long window) {
    const InputApi& api = Input();
    if (!api.ok || window == 0) {
        return;
    }
    // An id that no longer exists merely causes an error that RecordXError keeps; the sync makes
    // it arrive here and not in a later call.
    api.XDestroyWindow(m->display, window);
    m->x.XSync(m->display, False);
}

// Empties the queue and returns button and motion events with root coordinates, in order of
// arrival. The event's window is kept, so several input windows on one connection can be told
// apart.
std::vector<Connection::InputEvent> Connection::DrainInputEvents() {
    std::vector<InputEvent> events;
    while (m->x.XPending(m->display) > 0) {
        XEvent event{};
        m->x.XNextEvent(m->display, &event);
        InputEvent e;
        switch (event.type) {
            case ButtonPress:
            case ButtonRelease:
                e.kind = event.type == ButtonPress ? InputEvent::Press : InputEvent::Release;
                e.window = event.xbutton.window;
                e.button = int(event.xbutton.button);
                e.state = event.xbutton.state;
                e.rootX = event.xbutton.x_root;
                e.rootY = event.xbutton.y_root;
                break;
            case MotionNotify:
                e.kind = InputEvent::Motion;
                e.window = event.xmotion.window;
                // Motion carries no button number, so `button` keeps its default; held buttons
                // show in `state`.
                e.state = event.xmotion.state;
                e.rootX = event.xmotion.x_root;
                e.rootY = event.xmotion.y_root;
                break;
            default:
                // `continue` acts on the while loop, not the switch, so an event of another kind
                // is dropped before the push_back below.
                continue;
        }
        events.push_back(e);
    }
    return events;
}

}  // namespace zor::screencapturelib::x11
