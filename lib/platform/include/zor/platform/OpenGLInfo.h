#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zor::platform {

// What a temporary OpenGL context of this machine reports. A text the driver
// does not give is absent.
struct OpenGLInfo {
    std::optional<std::string> renderer;
    std::optional<std::string> vendor;
    std::optional<std::string> version;
    std::uint32_t maxTextureUnits = 0;
    std::uint32_t maxTextureSize = 0;
    std::uint32_t max3DTextureSize = 0;
    std::uint32_t maxCubeMapTextureSize = 0;
};

// Makes a temporary context (GLX on $DISPLAY, else an EGL pbuffer) in a
// helper process and reads it there, so the driver is never loaded in this
// process and no context of the caller changes. Nothing when neither gives a
// context, or the helper fails or takes more than 20 s.
std::optional<OpenGLInfo> QueryOpenGLInfo();

}  // namespace zor::platform
