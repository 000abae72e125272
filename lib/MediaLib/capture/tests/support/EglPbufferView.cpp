/*
 * Gives a GL video layer an off-screen surface to draw in. The constructor makes a pbuffer and a
 * compatibility context on a display shared by the process, and a redraw request draws the
 * attached layer there before it returns. Construction stops at the first step that fails, leaving
 * a reason in the error text and the handles made so far to the destructor. The executor beside it
 * holds work posted from other threads until the test's thread calls RunAll.
 */
#include "EglPbufferView.h"

#include "zor/medialib/GLVideoLayer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

namespace zor::medialib::test {

namespace {

// One display for the process, never terminated: the driver stays loaded
// (terminating and reloading it per view leaks inside the driver). The
// software rasterizer draws on the calling thread and keeps no shader cache,
// so no driver thread is left running at exit, where the leak checker stops
// every thread (dozens of idle workers made its tracer crash now and then).
EGLDisplay SurfacelessDisplay() {
    // The lambda runs once, on first use, and its result is kept. A failure is kept too, so later
    // views report the same error without another try.
    static const EGLDisplay display = [] {
        // Both variables have to be set before eglInitialize, since the driver reads its settings
        // as it loads. The last argument, 1, replaces values already in the environment.
        setenv("LP_NUM_THREADS", "0", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) {
            return EGL_NO_DISPLAY;
        }
        EGLDisplay dpy =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) {
            return EGL_NO_DISPLAY;
        }
        return dpy;
    }();
    return display;
}

}  // namespace

EglPbufferView::EglPbufferView(int width, int height)
    : m_width(width), m_height(height), m_bounds{double(width), double(height)} {
    EGLDisplay dpy = SurfacelessDisplay();
    if (dpy == EGL_NO_DISPLAY) {
        m_error = "no surfaceless EGL display";
        return;
    }
    // Stored only once the display is usable; the destructor takes a null display to mean there is
    // nothing to release.
    m_display = dpy;
    const EGLint config_attrs[] = {EGL_SURFACE_TYPE,
                                   EGL_PBUFFER_BIT,
                                   EGL_RED_SIZE,
                                   8,
                                   EGL_GREEN_SIZE,
                                   8,
                                   EGL_BLUE_SIZE,
                                   8,
                                   EGL_ALPHA_SIZE,
                                   8,
                                   EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_BIT,
                                   EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    // eglChooseConfig succeeds with n = 0 when no config matches, so both the result and the count
    // are tested.
    if (!eglChooseConfig(dpy, config_attrs, &config, 1, &n) || n < 1) {
        m_error = "no RGBA8 pbuffer config";
        return;
    }
    const EGLint surface_attrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(dpy, config, surface_attrs);
    if (surface == EGL_NO_SURFACE) {
        m_error = "no pbuffer";
        return;
    }
    m_surface = surface;
    // Must come before eglCreateContext, which makes a context for the API currently bound; the
    // default is OpenGL ES, not desktop GL.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint context_attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, context_attrs);
    if (context == EGL_NO_CONTEXT) {
        m_error = "no GL compatibility context";
        return;
    }
    m_context = context;
    m_ok = MakeCurrent();
    if (!m_ok) {
        m_error = "eglMakeCurrent failed";
        return;
    }
    // Pixels read before the first draw are then transparent black instead of undefined.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

EglPbufferView::~EglPbufferView() {
    // The layer goes first, while the context still exists and MakeCurrent can still succeed.
    if (auto attached = layer()) {
        DetachLayer(attached);
    }
    if (m_display != nullptr) {
        // EGL puts off destroying a context or surface that is still current, so both are released
        // from this thread first.
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != nullptr) {
            eglDestroyContext(m_display, m_context);
        }
        if (m_surface != nullptr) {
            eglDestroySurface(m_display, m_surface);
        }
    }
}

bool EglPbufferView::MakeCurrent() {
    return m_context != nullptr &&
           eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE;
}

void EglPbufferView::RequestRedraw() {
    // The layer draws at the pbuffer's pixel size, not at the bounds, and only a draw reported as
    // done is counted.
    if (DrawLayer(m_width, m_height)) {
        ++m_redraws;
    }
}

void EglPbufferView::Present() {
    // A pbuffer has no back buffer to swap; waiting for GL to finish is all that presenting needs.
    glFinish();
}

void EglPbufferView::SetBounds(double width, double height) {
    // Stored before the layer is told, so a GetBounds call made during the notification already
    // returns the new size.
    m_bounds = {width, height};
    SetLayerBounds(width, height);
}

void EglPbufferView::SetScale(double scale) {
    m_scale = scale;
    SetLayerScale(scale);
}

std::vector<std::uint8_t> EglPbufferView::ReadPixels() {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(m_width) * m_height * 4);
    if (!MakeCurrent()) {
        return {};
    }
    std::vector<std::uint8_t> raw(out.size());
    // Rows are written without padding, whatever pack alignment was set before; the copy below
    // relies on rows of exactly width * 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    const std::size_t row = static_cast<std::size_t>(m_width) * 4;
    // GL returns the bottom row first. With a height of 4, output row 0 comes from raw row 3 and
    // output row 3 from raw row 0.
    for (int y = 0; y < m_height; ++y) {
        std::memcpy(out.data() + row * y, raw.data() + row * (m_height - 1 - y), row);
    }
    return out;
}

std::string EglPbufferView::GlVersion() {
    if (!MakeCurrent()) {
        return {};
    }
    const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return v ? v : "";
}

void ManualUiExecutor::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(work));
}

// Takes one item at a time until the queue is found empty, so an item that keeps posting another
// keeps this loop going.
int ManualUiExecutor::RunAll() {
    int n = 0;
    for (;;) {
        std::function<void()> item;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty()) {
                return n;
            }
            // The item is taken out under the lock but runs after the lock is released. The mutex
            // is not recursive, so an item calling Post or pending would otherwise deadlock.
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        item();
        ++n;
    }
}

// An item being run has already left the queue and is not counted.
std::size_t ManualUiExecutor::pending() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

}  // namespace zor::medialib::test
