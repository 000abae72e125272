/*
 * Holds picture sizes as a small compile-time value type with named constants, which compare by
 * value and print through the stream operator.
 */
#pragma once

#include <cstdint>
#include <iosfwd>

namespace zor::mediadescription {

// A picture size in pixels; written as width "x" height.
struct VideoResolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    constexpr VideoResolution() = default;
    constexpr VideoResolution(std::uint32_t w, std::uint32_t h) : width(w), height(h) {}

    // Compares width, then height, so 640x360 differs from 360x640; != follows from this operator,
    // but no ordering by size is defined.
    friend constexpr bool operator==(const VideoResolution&, const VideoResolution&) = default;
};

std::ostream& operator<<(std::ostream& out, const VideoResolution& resolution);

// Equal to a default-constructed value; a size with one zero side, such as 640x0, does not compare
// equal to it.
inline constexpr VideoResolution EMPTY_RESOLUTION{0, 0};
// Highest frame rate any stream runs at.
inline constexpr std::uint32_t MAX_FPS = 60;
inline constexpr VideoResolution UHD8K_RESOLUTION{7680, 4320};
inline constexpr VideoResolution UHD4K_RESOLUTION{3840, 2160};
// 16:10, as is 1920x1200 below; the width alone does not identify a size, since the next entry is
// also 2560 wide.
inline constexpr VideoResolution WQXGA_RESOLUTION{2560, 1600};
inline constexpr VideoResolution HD1440_RESOLUTION{2560, 1440};
inline constexpr VideoResolution QWXGA_RESOLUTION{2048, 1152};
inline constexpr VideoResolution WUXGA_RESOLUTION{1920, 1200};
inline constexpr VideoResolution HD1080_RESOLUTION{1920, 1080};
inline constexpr VideoResolution HD720_RESOLUTION{1280, 720};
inline constexpr VideoResolution HD360_RESOLUTION{640, 360};
inline constexpr VideoResolution HD180_RESOLUTION{320, 180};
inline constexpr VideoResolution HD90_RESOLUTION{160, 90};
inline constexpr VideoResolution VGA_RESOLUTION{640, 480};
inline constexpr VideoResolution QVGA_RESOLUTION{320, 240};
inline constexpr VideoResolution QQVGA_RESOLUTION{160, 120};
// Four times CIF on each side (4 * 352 by 4 * 288), so the number counts area: 16 times the
// pixels, and CIF4 has 4 times.
inline constexpr VideoResolution CIF16_RESOLUTION{1408, 1152};
inline constexpr VideoResolution CIF4_RESOLUTION{704, 576};
inline constexpr VideoResolution CIF_RESOLUTION{352, 288};
inline constexpr VideoResolution QCIF_RESOLUTION{176, 144};
inline constexpr VideoResolution SQCIF_RESOLUTION{128, 96};

}  // namespace zor::mediadescription
