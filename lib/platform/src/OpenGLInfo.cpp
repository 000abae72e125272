#include "zor/platform/OpenGLInfo.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdlib>

#ifndef GL_MAX_TEXTURE_UNITS
#define GL_MAX_TEXTURE_UNITS 0x84E2
#endif
#ifndef GL_MAX_3D_TEXTURE_SIZE
#define GL_MAX_3D_TEXTURE_SIZE 0x8073
#endif
#ifndef GL_MAX_CUBE_MAP_TEXTURE_SIZE
#define GL_MAX_CUBE_MAP_TEXTURE_SIZE 0x851C
#endif

namespace zor::platform {
namespace {

std::optional<std::string> Text(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

std::uint32_t Integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return static_cast<std::uint32_t>(value);
}

// Read on the context current now.
OpenGLInfo Read() {
    OpenGLInfo info;
    info.renderer = Text(GL_RENDERER);
    info.vendor = Text(GL_VENDOR);
    info.version = Text(GL_VERSION);
    info.maxTextureUnits = Integer(GL_MAX_TEXTURE_UNITS);
    info.maxTextureSize = Integer(GL_MAX_TEXTURE_SIZE);
    info.max3DTextureSize = Integer(GL_MAX_3D_TEXTURE_SIZE);
    info.maxCubeMapTextureSize = Integer(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    return info;
}

std::optional<OpenGLInfo> QueryGlx() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return std::nullopt;
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        return std::nullopt;
    }
    std::optional<OpenGLInfo> result;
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
            Display* previousDisplay = glXGetCurrentDisplay();
            const GLXContext previous = glXGetCurrentContext();
            const GLXDrawable previousDraw = glXGetCurrentDrawable();
            const GLXDrawable previousRead = glXGetCurrentReadDrawable();
            if (glXMakeCurrent(display, window, context) == True) {
                result = Read();
            }
            if (previous != nullptr) {
                glXMakeContextCurrent(previousDisplay, previousDraw, previousRead, previous);
            } else {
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

std::optional<OpenGLInfo> QueryEgl() {
    const EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        return std::nullopt;
    }
    std::optional<OpenGLInfo> result;
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    const EGLenum previousApi = eglQueryAPI();
    if (eglChooseConfig(display, attributes, &config, 1, &count) == EGL_TRUE && count > 0 &&
        eglBindAPI(EGL_OPENGL_API) == EGL_TRUE) {
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        const EGLSurface surface = eglCreatePbufferSurface(display, config, size);
        const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT) {
            const EGLDisplay previousDisplay = eglGetCurrentDisplay();
            const EGLContext previous = eglGetCurrentContext();
            const EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
            const EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
            if (eglMakeCurrent(display, surface, surface, context) == EGL_TRUE) {
                result = Read();
            }
            if (previous != EGL_NO_CONTEXT) {
                eglMakeCurrent(previousDisplay, previousDraw, previousRead, previous);
            } else {
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
        }
        if (context != EGL_NO_CONTEXT) {
            eglDestroyContext(display, context);
        }
        if (surface != EGL_NO_SURFACE) {
            eglDestroySurface(display, surface);
        }
        eglBindAPI(previousApi);
    }
    // The display stays initialised: terminating it would end what other
    // users of the default display hold.
    return result;
}

}  // namespace

std::optional<OpenGLInfo> QueryOpenGLInfo() {
    if (auto info = QueryGlx()) {
        return info;
    }
    return QueryEgl();
}

}  // namespace zor::platform
