/*
 * Opens its own X connection and makes windows on it whose pixels and properties a test knows
 * exactly. Create remembers the visual of each window, and Paint needs it to build an image in the
 * same format. Xlib buffers requests, so the drawing, property and window calls end with XSync:
 * once they return, the server has handled them and other connections can see the result. Check
 * ok() before setting properties or unmapping, as those calls use the connection directly.
 */
#include "X11TestWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>

namespace zor::medialib::test {

struct X11TestWindows::Impl {
    Display* display = nullptr;
    std::map<unsigned long, XVisualInfo> visuals;
};

X11TestWindows::X11TestWindows(const std::string& display) : m(std::make_unique<Impl>()) {
    m->display = ::XOpenDisplay(display.c_str());
}

X11TestWindows::~X11TestWindows() {
    // Closing the connection also makes the server destroy the windows that were not destroyed
    // before.
    if (m->display) {
        ::XCloseDisplay(m->display);
    }
}

bool X11TestWindows::ok() const {
    return m->display != nullptr;
}

unsigned long X11TestWindows::Create(int depth, int x, int y, int w, int h,
                                     bool overrideRedirect) {
    XVisualInfo info{};
    if (!m->display ||
        !::XMatchVisualInfo(m->display, DefaultScreen(m->display), depth, TrueColor, &info)) {
        return 0;
    }
    XSetWindowAttributes a{};
    // A window whose visual differs from its parent's, as with depth 32 on a depth 24 root, needs
    // its own colormap and border pixel. The defaults are taken from the parent and would end in a
    // BadMatch error.
    a.colormap =
        ::XCreateColormap(m->display, DefaultRootWindow(m->display), info.visual, AllocNone);
    a.border_pixel = 0;
    a.background_pixel = 0;
    // With override-redirect a window manager leaves the window alone, so it is mapped exactly
    // where it was asked for.
    a.override_redirect = overrideRedirect ? True : False;
    ::Window window = ::XCreateWindow(
        m->display, DefaultRootWindow(m->display), x, y, unsigned(w), unsigned(h), 0, depth,
        InputOutput, info.visual, CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect,
        &a);
    if (!overrideRedirect) {
        // A window manager keeps the asked place.
        XSizeHints hints{};
        // Position and size are marked as chosen by both the user and the program.
        hints.flags = USPosition | USSize | PPosition | PSize;
        hints.x = x;
        hints.y = y;
        hints.width = w;
        hints.height = h;
        ::XSetWMNormalHints(m->display, window, &hints);
    }
    ::XMapRaised(m->display, window);
    ::XSync(m->display, False);
    m->visuals[window] = info;
    return window;
}

void X11TestWindows::Paint(unsigned long window, int w, int h,
                           const std::function<std::uint32_t(int, int)>& pixel) {
    // Ids that Create did not return, or that Destroy has removed, are ignored.
    auto it = m->visuals.find(window);
    if (it == m->visuals.end()) {
        return;
    }
    std::vector<std::uint32_t> data(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            data[std::size_t(y) * std::size_t(w) + std::size_t(x)] = pixel(x, y);
        }
    }
    // XCreateImage keeps the pointer instead of copying, so the vector must outlive the image.
    // Rows are w * 4 bytes without padding, matching the index used above.
    XImage* image = ::XCreateImage(m->display, it->second.visual, unsigned(it->second.depth),
                                   ZPixmap, 0, reinterpret_cast<char*>(data.data()), unsigned(w),
                                   unsigned(h), 32, w * 4);
    if (!image) {
        return;
    }
    GC gc = ::XCreateGC(m->display, window, 0, nullptr);
    ::XPutImage(m->display, window, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
    ::XFreeGC(m->display, gc);
    // XDestroyImage would otherwise free memory that it does not own, and the vector would free it
    // again.
    image->data = nullptr;  // the vector's
    XDestroyImage(image);
    ::XSync(m->display, False);
}

void X11TestWindows::SetCardinals(unsigned long window, const std::string& name,
                                  const std::vector<std::uint32_t>& values) {
    // For format 32 Xlib expects an array of long, even where long has 64 bits. Passing the 32-bit
    // values directly would make it read two of them as one item.
    std::vector<long> items(values.begin(), values.end());
    ::XChangeProperty(m->display, window, ::XInternAtom(m->display, name.c_str(), False),
                      XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(items.data()), int(items.size()));
    ::XSync(m->display, False);
}

void X11TestWindows::SetAtoms(unsigned long window, const std::string& name,
                              const std::vector<std::string>& atoms) {
    // Atoms are longs here for the same reason. Passing False to XInternAtom creates names the
    // server does not know yet.
    std::vector<long> items;
    for (const std::string& a : atoms) {
        items.push_back(long(::XInternAtom(m->display, a.c_str(), False)));
    }
    ::XChangeProperty(m->display, window, ::XInternAtom(m->display, name.c_str(), False), XA_ATOM,
                      32, PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()),
                      int(items.size()));
    ::XSync(m->display, False);
}

// The length is passed explicitly, so zero bytes inside the text are kept and no terminator is
// added.
void X11TestWindows::SetText(unsigned long window, const std::string& name,
                             const std::string& type, const std::string& bytes) {
    ::XChangeProperty(m->display, window, ::XInternAtom(m->display, name.c_str(), False),
                      ::XInternAtom(m->display, type.c_str(), False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    ::XSync(m->display, False);
}

void X11TestWindows::Unmap(unsigned long window) {
    ::XUnmapWindow(m->display, window);
    ::XSync(m->display, False);
}

void X11TestWindows::Destroy(unsigned long window) {
    ::XDestroyWindow(m->display, window);
    // The server can hand out an id again, so a stale entry could give a later window the wrong
    // visual.
    m->visuals.erase(window);
    ::XSync(m->display, False);
}

}  // namespace zor::medialib::test
