/*
 * Learns the OpenGL renderer, vendor, version and limits by running a helper program and parsing
 * what it prints. QueryOpenGLInfo picks the environment variables that matter to the driver, runs
 * the helper with a time limit and passes its output to Parse. The result is all or nothing: a
 * helper that fails or a malformed report gives an empty optional.
 */
#include "zor/platform/OpenGLInfo.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "HelperProcess.h"

#ifndef VELMORA_GL_HELPER_BUILD_PATH
#define VELMORA_GL_HELPER_BUILD_PATH ""
#endif

extern char** environ;

namespace zor::platform {
namespace {

constexpr const char* kHelperName = "velmora-gl-helper";
constexpr const char* kHelperOverride = "VELMORA_GL_HELPER";
// A software driver on a loaded machine takes a second or two.
constexpr std::chrono::seconds kBound{20};

// What chooses the display and the driver, and where Mesa keeps its cache.
bool SteersTheDriver(std::string_view variable) {
    // The '=' is part of each name, so "DISPLAY=:0" matches but "DISPLAYX=1" does not. The second
    // list has no '=' and matches whole families of variables.
    for (std::string_view name : {"DISPLAY=", "XAUTHORITY=", "HOME=", "XDG_CACHE_HOME=",
                                  "XDG_RUNTIME_DIR=", "WAYLAND_DISPLAY=", "LD_LIBRARY_PATH="}) {
        if (variable.substr(0, name.size()) == name) {
            return true;
        }
    }
    for (std::string_view prefix :
         {"LIBGL_", "MESA_", "GALLIUM_", "LP_", "EGL_", "__GLX_", "__EGL_"}) {
        if (variable.substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return false;
}

std::optional<std::uint32_t> Unsigned(const std::string& text) {
    // strtoull would accept blanks and signs, so only digits pass. Ten digits are enough for
    // 4294967295 and can't overflow 64 bits; 4294967296 also has ten and is caught by the range
    // test below.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > 0xffffffffULL) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The helper's NUL-ended name and value pairs; nothing when they are not
// whole.
std::optional<OpenGLInfo> Parse(const std::string& report) {
    OpenGLInfo info;
    std::size_t at = 0;
    while (at < report.size()) {
        // Each round takes one pair. For "vendor", NUL, "X", NUL, nameEnd is 6, valueEnd is 8 and
        // the next pair starts at 9.
        const std::size_t nameEnd = report.find('\0', at);
        const std::size_t valueEnd =
            nameEnd == std::string::npos ? nameEnd : report.find('\0', nameEnd + 1);
        if (valueEnd == std::string::npos) {
            return std::nullopt;
        }
        const std::string name = report.substr(at, nameEnd - at);
        std::string value = report.substr(nameEnd + 1, valueEnd - nameEnd - 1);
        at = valueEnd + 1;
        if (name == "renderer") {
            info.renderer = std::move(value);
        } else if (name == "vendor") {
            info.vendor = std::move(value);
        } else if (name == "version") {
            info.version = std::move(value);
        } else {
            std::uint32_t* field = name == "maxTextureUnits"         ? &info.maxTextureUnits
                                   : name == "maxTextureSize"        ? &info.maxTextureSize
                                   : name == "max3DTextureSize"      ? &info.max3DTextureSize
                                   : name == "maxCubeMapTextureSize" ? &info.maxCubeMapTextureSize
                                                                     : nullptr;
            const std::optional<std::uint32_t> number = Unsigned(value);
            // An unknown name rejects the whole report, so a name added to the helper must be
            // added here as well. A name that is absent is not an error; its field keeps its
            // initial value.
            if (field == nullptr || !number) {
                return std::nullopt;
            }
            *field = *number;
        }
    }
    return info;
}

}  // namespace

std::optional<OpenGLInfo> QueryOpenGLInfo() {
    HelperCommand command;
    command.path = FindHelperProgram(kHelperName, kHelperOverride, VELMORA_GL_HELPER_BUILD_PATH);
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        if (SteersTheDriver(*variable)) {
            command.environment.emplace_back(*variable);
        }
    }
    // The steady clock keeps the limit unaffected by changes to the system time.
    const HelperResult run = RunHelperProcess(command, std::chrono::steady_clock::now() + kBound);
    if (!run.finished || run.exitCode != 0) {
        return std::nullopt;
    }
    return Parse(run.output);
}

}  // namespace zor::platform
