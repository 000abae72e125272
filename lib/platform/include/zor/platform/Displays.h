#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zor::platform {

// One connected RandR output that drives a CRTC.
struct DisplayOutput {
    std::string name;        // "HDMI-1", "eDP-1", ...
    unsigned long crtc = 0;  // outputs on one CRTC show the same picture
    int x = 0;               // position and size of the CRTC on the screen
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    double refreshHz = 0;            // 0 when the mode carries no timing
    bool primary = false;            // the primary output, else the first one
    std::string provider;            // name of the RandR provider (graphics driver), if known
    std::vector<std::uint8_t> edid;  // the monitor's EDID block, empty when it gives none
};

struct DisplayReport {
    std::vector<DisplayOutput> outputs;  // in the server's order
    // The screen's default visual in the form "--------RRRRRRRRGGGGGGGGBBBBBBBB"
    // (most significant bit first, P for indexed colour); see PixelEncoding.
    std::string pixelEncoding;
    bool glx = false;  // the server offers OpenGL (GLX)
};

// Asks the X server named by displayName (or $DISPLAY when null) through
// XRandR. libX11 and libXrandr are loaded at run time, so the engine runs
// without them. None when they are missing, no server answers, or the server
// lacks RandR 1.2.
std::optional<DisplayReport> ReadDisplays(const char* displayName = nullptr);

// Visual classes as X numbers them (StaticGray 0 ... DirectColor 5).
std::string PixelEncoding(int visualClass, unsigned bitsPerPixel, unsigned long redMask,
                          unsigned long greenMask, unsigned long blueMask);

// What a monitor's EDID base block says of itself.
struct EdidInfo {
    std::uint32_t vendor = 0;   // manufacturer ID, the three packed letters (bytes 8-9, big-endian)
    std::uint32_t product = 0;  // product code (bytes 10-11, little-endian)
    std::string name;           // monitor name descriptor (tag 0xFC), empty when none
};

// None unless the data starts with a 128-byte block with the EDID header.
std::optional<EdidInfo> ParseEdid(std::span<const std::uint8_t> data);

}  // namespace zor::platform
