/*
 * Ties an X11 window, created here or passed in by id, to a GLX context so that an attached layer
 * can be drawn into it. Both ways of building a view open their own display connection and end in
 * Init, which checks the window, builds a context for its visual and makes that current. Failures
 * are reported through m_error. Resizes and repaints are noticed only while ProcessEvents is being
 * called, and Present brings the drawn picture to the screen.
 */
#include "zor/medialib/X11WindowView.h"

#include "zor/medialib/GLVideoLayer.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zor::medialib {

struct X11WindowView::X {
    Display* display = nullptr;
    GLXContext context = nullptr;
};

// The returned view is never null: a failed step yields a view with m_error set, so callers must
// check its state before drawing.
std::unique_ptr<X11WindowView> X11WindowView::Create(const std::string& display, int x, int y,
                                                     int width, int height) {
    std::unique_ptr<X11WindowView> view(new X11WindowView());
    view->m_x = std::make_unique<X>();
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) {
        view->m_error = "cannot open display " + display;
        return view;
    }
    view->m_x->display = dpy;
    // GLX_RGBA and GLX_DOUBLEBUFFER are flags without a value; the three sizes are minimum bits
    // per channel, and None ends the list.
    int attrs[] = {GLX_RGBA, GLX_RED_SIZE,     8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
                   8,        GLX_DOUBLEBUFFER, None};
    XVisualInfo* vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
    if (vi == nullptr) {
        view->m_error = "no GLX RGBA visual";
        return view;
    }
    XSetWindowAttributes swa{};
    // The chosen visual may differ from the root window's. XCreateWindow then fails with BadMatch
    // unless a colormap and a border pixel are supplied.
    swa.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
    swa.background_pixel = 0;
    swa.border_pixel = 0;
    swa.override_redirect = True;  // placed where asked, no decoration
    const Window w =
        XCreateWindow(dpy, RootWindow(dpy, vi->screen), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, vi->depth, InputOutput, vi->visual,
                      CWColormap | CWBackPixel | CWBorderPixel | CWOverrideRedirect, &swa);
    XFree(vi);
    XMapRaised(dpy, w);
    XSync(dpy, False);
    view->Init(w, true);
    return view;
}

X11WindowView::X11WindowView(const std::string& display, unsigned long window) {
    m_x = std::make_unique<X>();
    m_x->display = XOpenDisplay(display.c_str());
    if (m_x->display == nullptr) {
        m_error = "cannot open display " + display;
        return;
    }
    Init(window, false);
}

namespace {

// X errors of one request sequence on the UI thread: a window id from
// outside may name nothing, which must fail the view, not the process.
int g_x_error = 0;
// Xlib's default handler ends the process; this one only records the code. Xlib ignores the return
// value.
int TrapXError(Display*, XErrorEvent* e) {
    g_x_error = e->error_code;
    return 0;
}

}  // namespace

bool X11WindowView::Init(unsigned long window, bool own) {
    m_window = window;
    m_ownWindow = own;
    // Flushes out errors of earlier requests first, so they go to the previous handler and are not
    // blamed on this window.
    XSync(m_x->display, False);
    g_x_error = 0;
    auto* previous = XSetErrorHandler(TrapXError);
    XWindowAttributes wa{};
    const Status got = XGetWindowAttributes(m_x->display, window, &wa);
    // X errors arrive asynchronously, so wait for the server before the old handler is put back.
    XSync(m_x->display, False);
    XSetErrorHandler(previous);
    if (got == 0 || g_x_error != 0 || wa.visual == nullptr) {
        m_error = "no such window";
        m_ownWindow = own;
        return false;
    }
    m_bounds = {static_cast<double>(wa.width), static_cast<double>(wa.height)};
    XVisualInfo tmpl{};
    tmpl.visualid = XVisualIDFromVisual(wa.visual);
    int n = 0;
    XVisualInfo* vi = XGetVisualInfo(m_x->display, VisualIDMask, &tmpl, &n);
    if (vi == nullptr || n < 1) {
        m_error = "window visual not found";
        return false;
    }
    int use_gl = 0;
    glXGetConfig(m_x->display, vi, GLX_USE_GL, &use_gl);
    // The context is built from the window's own visual, because glXMakeCurrent needs the two to
    // match. An adopted window may have a visual without GL support.
    if (use_gl) {
        m_x->context = glXCreateContext(m_x->display, vi, nullptr, True);
    }
    XFree(vi);
    if (m_x->context == nullptr) {
        m_error = "no GLX context for the window's visual";
        return false;
    }
    XSelectInput(m_x->display, window, StructureNotifyMask | ExposureMask);
    m_ok = MakeCurrent();
    if (!m_ok) {
        m_error = "glXMakeCurrent failed";
    }
    return m_ok;
}

X11WindowView::~X11WindowView() {
    // The layer is detached while the context and the display connection still exist.
    if (auto attached = layer()) {
        DetachLayer(attached);
    }
    if (m_x && m_x->display != nullptr) {
        if (m_x->context != nullptr) {
            // A context that is still current is not really destroyed until it is released, so
            // release it first.
            glXMakeCurrent(m_x->display, None, nullptr);
            glXDestroyContext(m_x->display, m_x->context);
        }
        // An adopted window belongs to someone else and stays open.
        if (m_ownWindow && m_window != 0) {
            XDestroyWindow(m_x->display, m_window);
        }
        XCloseDisplay(m_x->display);
    }
}

bool X11WindowView::MakeCurrent() {
    return m_x && m_x->context != nullptr &&
           glXMakeCurrent(m_x->display, m_window, m_x->context) == True;
}

void X11WindowView::RequestRedraw() {
    DrawLayer(static_cast<int>(m_bounds.width), static_cast<int>(m_bounds.height));
}

void X11WindowView::Present() {
    glXSwapBuffers(m_x->display, m_window);
    glFinish();
    // Other clients (a grabber) see the picture once the server has it.
    XSync(m_x->display, False);
}

void X11WindowView::ProcessEvents() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_x || m_x->display == nullptr) {
        return;
    }
    bool redraw = false;
    // XNextEvent blocks on an empty queue; asking XPending first keeps this call from waiting.
    while (XPending(m_x->display) > 0) {
        XEvent e;
        XNextEvent(m_x->display, &e);
        if (e.type == ConfigureNotify && e.xconfigure.window == static_cast<Window>(m_window)) {
            const Bounds b{static_cast<double>(e.xconfigure.width),
                           static_cast<double>(e.xconfigure.height)};
            // ConfigureNotify also comes for plain moves, which keep the size and need no new
            // layer bounds.
            if (b.width != m_bounds.width || b.height != m_bounds.height) {
                m_bounds = b;
                SetLayerBounds(b.width, b.height);
            }
        } else if (e.type == Expose) {
            redraw = true;
        }
    }
    // Several Expose events end in one redraw, made after the loop so that it uses the latest
    // bounds.
    if (redraw) {
        RequestRedraw();
    }
}

}  // namespace zor::medialib
