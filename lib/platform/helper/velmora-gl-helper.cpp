// velmora-gl-helper
//
// Makes a temporary OpenGL context (GLX on $DISPLAY, else an EGL pbuffer),
// reads what it reports and prints it as NUL-ended name and value pairs
// ("renderer", "vendor", "version" when the driver gives them, then
// "maxTextureUnits", "maxTextureSize", "max3DTextureSize",
// "maxCubeMapTextureSize" in decimal). Exit status 0 when a context was read,
// 1 when neither gave one.
//
// It runs in a process of its own because the driver stays: Mesa's LLVM
// cannot be unloaded, and would hold some 50 MB of the engine's memory for
// the rest of its run after one look.

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "zor/platform/FileDescriptor.h"

#ifndef GL_MAX_TEXTURE_UNITS
#define GL_MAX_TEXTURE_UNITS 0x84E2
#endif
#ifndef GL_MAX_3D_TEXTURE_SIZE
#define GL_MAX_3D_TEXTURE_SIZE 0x8073
#endif
#ifndef GL_MAX_CUBE_MAP_TEXTURE_SIZE
#define GL_MAX_CUBE_MAP_TEXTURE_SIZE 0x851C
#endif

namespace {

void Add(std::string& report, const char* name, const std::string& value) {
    report += name;
    report += '\0';
    report += value;
    report += '\0';
}

void AddText(std::string& report, const char* name, GLenum which) {
    if (const auto* text = reinterpret_cast<const char*>(glGetString(which))) {
        Add(report, name, text);
    }
}

void AddInteger(std::string& report, const char* name, GLenum which) {
    GLint value = 0;
    glGetIntegerv(which, &value);
    Add(report, name, std::to_string(static_cast<std::uint32_t>(value)));
}

// Read on the context current now.
std::string Read() {
    std::string report;
    AddText(report, "renderer", GL_RENDERER);
    AddText(report, "vendor", GL_VENDOR);
    AddText(report, "version", GL_VERSION);
    AddInteger(report, "maxTextureUnits", GL_MAX_TEXTURE_UNITS);
    AddInteger(report, "maxTextureSize", GL_MAX_TEXTURE_SIZE);
    AddInteger(report, "max3DTextureSize", GL_MAX_3D_TEXTURE_SIZE);
    AddInteger(report, "maxCubeMapTextureSize", GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    return report;
}

std::optional<std::string> QueryGlx() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return std::nullopt;
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> result;
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
    const int screen = DefaultScreen(display);
    if (XVisualInfo* visual = glXChooseVisual(display, screen, attributes)) {
        // A small window that is never mapped carries the context.
        XSetWindowAttributes windowAttributes{};
        windowAttributes.colormap =
            XCreateColormap(display, RootWindow(display, screen), visual->visual, AllocNone);
        const Window window =
            XCreateWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, visual->depth,
                          InputOutput, visual->visual, CWColormap, &windowAttributes);
        const GLXContext context = glXCreateContext(display, visual, nullptr, True);
        if (context != nullptr) {
            if (glXMakeCurrent(display, window, context) == True) {
                result = Read();
                glXMakeCurrent(display, None, nullptr);
            }
            glXDestroyContext(display, context);
        }
        XDestroyWindow(display, window);
        XFreeColormap(display, windowAttributes.colormap);
        XFree(visual);
    }
    XCloseDisplay(display);
    return result;
}

std::optional<std::string> QueryEgl() {
    const EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        return std::nullopt;
    }
    std::optional<std::string> result;
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, &config, 1, &count) == EGL_TRUE && count > 0 &&
        eglBindAPI(EGL_OPENGL_API) == EGL_TRUE) {
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        const EGLSurface surface = eglCreatePbufferSurface(display, config, size);
        const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT &&
            eglMakeCurrent(display, surface, surface, context) == EGL_TRUE) {
            result = Read();
        }
    }
    return result;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        return 2;
    }
    std::optional<std::string> report = QueryGlx();
    if (!report) {
        report = QueryEgl();
    }
    // The driver's state is left to the process's end, without exit handlers
    // (Mesa's are slow, and a leak check has nothing to say about them).
    if (!report || !zor::platform::WriteAll(STDOUT_FILENO, report->data(), report->size())) {
        ::_exit(1);
    }
    ::_exit(0);
}
