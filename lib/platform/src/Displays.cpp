#include "zor/platform/Displays.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

// Types only: every function is looked up at run time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace zor::platform {

std::string PixelEncoding(int visualClass, unsigned bitsPerPixel, unsigned long redMask,
                          unsigned long greenMask, unsigned long blueMask) {
    if (bitsPerPixel == 0 || bitsPerPixel > 64) {
        return {};
    }
    if (visualClass != TrueColor && visualClass != DirectColor) {
        return std::string(bitsPerPixel, 'P');  // indexed or grey: every bit a palette index
    }
    std::string encoding;
    for (unsigned bit = bitsPerPixel; bit-- > 0;) {
        unsigned long mask = 1UL << bit;
        encoding.push_back((redMask & mask)     ? 'R'
                           : (greenMask & mask) ? 'G'
                           : (blueMask & mask)  ? 'B'
                                                : '-');
    }
    return encoding;
}

std::optional<EdidInfo> ParseEdid(std::span<const std::uint8_t> data) {
    static const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (data.size() < 128 || !std::equal(header, header + 8, data.begin())) {
        return std::nullopt;
    }
    EdidInfo info;
    info.vendor = (std::uint32_t{data[8]} << 8) | data[9];
    info.product = std::uint32_t{data[10]} | (std::uint32_t{data[11]} << 8);
    // Four 18-byte descriptors; a display descriptor has a zero pixel clock.
    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        auto d = data.subspan(offset, 18);
        if (d[0] != 0 || d[1] != 0 || d[3] != 0xFC) {
            continue;
        }
        // Up to 13 bytes, ended by a line feed and padded with blanks.
        std::string name;
        for (std::size_t i = 5; i < 18 && d[i] != 0x0A; ++i) {
            name.push_back(static_cast<char>(d[i]));
        }
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        info.name = std::move(name);
        break;
    }
    return info;
}

namespace {

// The X entry points we use, looked up once per process. The libraries stay
// loaded: unloading libX11 is not safe while other code may hold its symbols.
struct XApi {
    bool ok = false;
    decltype(&::XOpenDisplay) XOpenDisplay = nullptr;
    decltype(&::XCloseDisplay) XCloseDisplay = nullptr;
    decltype(&::XDefaultScreen) XDefaultScreen = nullptr;
    decltype(&::XRootWindow) XRootWindow = nullptr;
    decltype(&::XDefaultVisual) XDefaultVisual = nullptr;
    decltype(&::XDefaultDepth) XDefaultDepth = nullptr;
    decltype(&::XListPixmapFormats) XListPixmapFormats = nullptr;
    decltype(&::XQueryExtension) XQueryExtension = nullptr;
    decltype(&::XInternAtom) XInternAtom = nullptr;
    decltype(&::XFree) XFree = nullptr;
    decltype(&::XSync) XSync = nullptr;
    decltype(&::XSetErrorHandler) XSetErrorHandler = nullptr;

    decltype(&::XRRQueryExtension) XRRQueryExtension = nullptr;
    decltype(&::XRRQueryVersion) XRRQueryVersion = nullptr;
    decltype(&::XRRGetScreenResources) XRRGetScreenResources = nullptr;
    decltype(&::XRRGetScreenResourcesCurrent) XRRGetScreenResourcesCurrent = nullptr;
    decltype(&::XRRFreeScreenResources) XRRFreeScreenResources = nullptr;
    decltype(&::XRRGetOutputInfo) XRRGetOutputInfo = nullptr;
    decltype(&::XRRFreeOutputInfo) XRRFreeOutputInfo = nullptr;
    decltype(&::XRRGetCrtcInfo) XRRGetCrtcInfo = nullptr;
    decltype(&::XRRFreeCrtcInfo) XRRFreeCrtcInfo = nullptr;
    decltype(&::XRRGetOutputPrimary) XRRGetOutputPrimary = nullptr;
    decltype(&::XRRGetOutputProperty) XRRGetOutputProperty = nullptr;
    decltype(&::XRRGetProviderResources) XRRGetProviderResources = nullptr;
    decltype(&::XRRFreeProviderResources) XRRFreeProviderResources = nullptr;
    decltype(&::XRRGetProviderInfo) XRRGetProviderInfo = nullptr;
    decltype(&::XRRFreeProviderInfo) XRRFreeProviderInfo = nullptr;
};

template <class F>
bool Bind(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(::dlsym(lib, name));
    return f != nullptr;
}

const XApi& LoadXApi() {
    static XApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* xrandr = x11 ? ::dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!xrandr) {
            return;
        }
        bool ok = Bind(x11, "XOpenDisplay", api.XOpenDisplay) &&
                  Bind(x11, "XCloseDisplay", api.XCloseDisplay) &&
                  Bind(x11, "XDefaultScreen", api.XDefaultScreen) &&
                  Bind(x11, "XRootWindow", api.XRootWindow) &&
                  Bind(x11, "XDefaultVisual", api.XDefaultVisual) &&
                  Bind(x11, "XDefaultDepth", api.XDefaultDepth) &&
                  Bind(x11, "XListPixmapFormats", api.XListPixmapFormats) &&
                  Bind(x11, "XQueryExtension", api.XQueryExtension) &&
                  Bind(x11, "XInternAtom", api.XInternAtom) && Bind(x11, "XFree", api.XFree) &&
                  Bind(x11, "XSync", api.XSync) &&
                  Bind(x11, "XSetErrorHandler", api.XSetErrorHandler) &&
                  Bind(xrandr, "XRRQueryExtension", api.XRRQueryExtension) &&
                  Bind(xrandr, "XRRQueryVersion", api.XRRQueryVersion) &&
                  Bind(xrandr, "XRRGetScreenResources", api.XRRGetScreenResources) &&
                  Bind(xrandr, "XRRGetScreenResourcesCurrent", api.XRRGetScreenResourcesCurrent) &&
                  Bind(xrandr, "XRRFreeScreenResources", api.XRRFreeScreenResources) &&
                  Bind(xrandr, "XRRGetOutputInfo", api.XRRGetOutputInfo) &&
                  Bind(xrandr, "XRRFreeOutputInfo", api.XRRFreeOutputInfo) &&
                  Bind(xrandr, "XRRGetCrtcInfo", api.XRRGetCrtcInfo) &&
                  Bind(xrandr, "XRRFreeCrtcInfo", api.XRRFreeCrtcInfo) &&
                  Bind(xrandr, "XRRGetOutputPrimary", api.XRRGetOutputPrimary) &&
                  Bind(xrandr, "XRRGetOutputProperty", api.XRRGetOutputProperty) &&
                  Bind(xrandr, "XRRGetProviderResources", api.XRRGetProviderResources) &&
                  Bind(xrandr, "XRRFreeProviderResources", api.XRRFreeProviderResources) &&
                  Bind(xrandr, "XRRGetProviderInfo", api.XRRGetProviderInfo) &&
                  Bind(xrandr, "XRRFreeProviderInfo", api.XRRFreeProviderInfo);
        api.ok = ok;
    });
    return api;
}

// Default Xlib error handling ends the process; a request about an output
// that went away in the meantime must not.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

double RefreshRate(const XRRModeInfo& mode) {
    if (mode.hTotal == 0 || mode.vTotal == 0) {
        return 0;
    }
    double vTotal = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan) {
        vTotal *= 2;
    }
    if (mode.modeFlags & RR_Interlace) {
        vTotal /= 2;
    }
    return static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * vTotal);
}

std::vector<std::uint8_t> ReadEdid(const XApi& x, Display* display, RROutput output,
                                   Atom edidAtom) {
    std::vector<std::uint8_t> edid;
    if (edidAtom == None) {
        return edid;
    }
    unsigned char* data = nullptr;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    // 100 longs = 400 bytes: the base block and a few extensions.
    if (x.XRRGetOutputProperty(display, output, edidAtom, 0, 100, False, False, AnyPropertyType,
                               &type, &format, &count, &remaining, &data) == Success &&
        data) {
        if (format == 8) {
            edid.assign(data, data + count);
        }
    }
    if (data) {
        x.XFree(data);
    }
    return edid;
}

void ReadScreen(const XApi& x, Display* display, DisplayReport& report) {
    int screen = x.XDefaultScreen(display);
    Visual* visual = x.XDefaultVisual(display, screen);
    int depth = x.XDefaultDepth(display, screen);
    unsigned bitsPerPixel = 0;
    int formatCount = 0;
    if (XPixmapFormatValues* formats = x.XListPixmapFormats(display, &formatCount)) {
        for (int i = 0; i < formatCount; ++i) {
            if (formats[i].depth == depth) {
                bitsPerPixel = static_cast<unsigned>(formats[i].bits_per_pixel);
            }
        }
        x.XFree(formats);
    }
    if (visual) {
        report.pixelEncoding = PixelEncoding(visual->c_class, bitsPerPixel, visual->red_mask,
                                             visual->green_mask, visual->blue_mask);
    }
    int opcode = 0, event = 0, error = 0;
    report.glx = x.XQueryExtension(display, "GLX", &opcode, &event, &error) != 0;
}

std::map<RROutput, std::string> ReadProviders(const XApi& x, Display* display, Window root,
                                              XRRScreenResources* resources) {
    std::map<RROutput, std::string> names;
    XRRProviderResources* providers = x.XRRGetProviderResources(display, root);
    if (!providers) {
        return names;
    }
    for (int i = 0; i < providers->nproviders; ++i) {
        XRRProviderInfo* info = x.XRRGetProviderInfo(display, resources, providers->providers[i]);
        if (!info) {
            continue;
        }
        for (int o = 0; o < info->noutputs; ++o) {
            names.emplace(info->outputs[o], info->name ? info->name : "");
        }
        x.XRRFreeProviderInfo(info);
    }
    x.XRRFreeProviderResources(providers);
    return names;
}

void ReadOutputs(const XApi& x, Display* display, int minor, DisplayReport& report) {
    Window root = x.XRootWindow(display, x.XDefaultScreen(display));
    XRRScreenResources* resources = minor >= 3 ? x.XRRGetScreenResourcesCurrent(display, root)
                                               : x.XRRGetScreenResources(display, root);
    if (!resources) {
        return;
    }
    RROutput primary = x.XRRGetOutputPrimary(display, root);
    Atom edidAtom = x.XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    auto providers =
        minor >= 4 ? ReadProviders(x, display, root, resources) : std::map<RROutput, std::string>{};

    for (int i = 0; i < resources->noutput; ++i) {
        RROutput id = resources->outputs[i];
        XRROutputInfo* output = x.XRRGetOutputInfo(display, resources, id);
        if (!output) {
            continue;
        }
        XRRCrtcInfo* crtc = output->connection == RR_Connected && output->crtc != None
                                ? x.XRRGetCrtcInfo(display, resources, output->crtc)
                                : nullptr;
        if (crtc && crtc->mode != None) {
            DisplayOutput d;
            d.name.assign(output->name, static_cast<std::size_t>(std::max(output->nameLen, 0)));
            d.crtc = output->crtc;
            d.x = crtc->x;
            d.y = crtc->y;
            d.width = crtc->width;
            d.height = crtc->height;
            for (int m = 0; m < resources->nmode; ++m) {
                if (resources->modes[m].id == crtc->mode) {
                    d.refreshHz = RefreshRate(resources->modes[m]);
                }
            }
            d.primary = id == primary;
            if (auto p = providers.find(id); p != providers.end()) {
                d.provider = p->second;
            }
            d.edid = ReadEdid(x, display, id, edidAtom);
            report.outputs.push_back(std::move(d));
        }
        if (crtc) {
            x.XRRFreeCrtcInfo(crtc);
        }
        x.XRRFreeOutputInfo(output);
    }
    x.XRRFreeScreenResources(resources);

    // Without a primary output set, the server puts the first one first.
    bool anyPrimary = false;
    for (auto& d : report.outputs) {
        anyPrimary = anyPrimary || d.primary;
    }
    if (!anyPrimary && !report.outputs.empty()) {
        report.outputs.front().primary = true;
    }
}

}  // namespace

std::optional<DisplayReport> ReadDisplays(const char* displayName) {
    const char* name = displayName ? displayName : std::getenv("DISPLAY");
    if (!name || !*name) {
        return std::nullopt;  // no display: do not even load the libraries
    }
    const XApi& x = LoadXApi();
    if (!x.ok) {
        return std::nullopt;
    }
    // Xlib is not initialised for threads and its error handler is global: one
    // reader at a time.
    static std::mutex serial;
    std::lock_guard<std::mutex> guard(serial);
    Display* display = x.XOpenDisplay(name);
    if (!display) {
        return std::nullopt;
    }
    std::optional<DisplayReport> report;
    int event = 0, error = 0, major = 0, minor = 0;
    if (x.XRRQueryExtension(display, &event, &error) &&
        x.XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2))) {
        if (major > 1) {
            minor = 99;
        }
        auto previous = x.XSetErrorHandler(IgnoreXError);
        report.emplace();
        ReadScreen(x, display, *report);
        ReadOutputs(x, display, minor, *report);
        x.XSync(display, False);
        x.XSetErrorHandler(previous);
    }
    x.XCloseDisplay(display);
    return report;
}

}  // namespace zor::platform
