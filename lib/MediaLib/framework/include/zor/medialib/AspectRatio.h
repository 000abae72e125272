#pragma once

#include "zor/mediadescription/VideoResolution.h"

#include <cstdint>
#include <iosfwd>
#include <utility>

namespace zor::medialib {

// A shape as width:height. A zero part makes it invalid; 0:0 stands for no
// shape at all.
struct AspectRatio {
    std::uint32_t horizontal = 0;
    std::uint32_t vertical = 0;

    friend constexpr bool operator==(const AspectRatio&, const AspectRatio&) = default;

    // Lowest terms; n:0 becomes 1:0, 0:n becomes 0:1, 0:0 stays.
    void reduce();
    // 2:3, 4:3, 3:2, 3:4, 9:16 and 16:9 exactly as they stand.
    bool is_common_ar() const;
    bool is_invalid() const { return horizontal == 0 || vertical == 0; }

    static const AspectRatio R16_9;
    static const AspectRatio R9_16;
    static const AspectRatio R4_3;
    static const AspectRatio R3_4;
    static const AspectRatio R3_2;
    static const AspectRatio R2_3;
    static const AspectRatio R1_1;
    static const AspectRatio R0_0;
};

inline constexpr AspectRatio AspectRatio::R16_9{16, 9};
inline constexpr AspectRatio AspectRatio::R9_16{9, 16};
inline constexpr AspectRatio AspectRatio::R4_3{4, 3};
inline constexpr AspectRatio AspectRatio::R3_4{3, 4};
inline constexpr AspectRatio AspectRatio::R3_2{3, 2};
inline constexpr AspectRatio AspectRatio::R2_3{2, 3};
inline constexpr AspectRatio AspectRatio::R1_1{1, 1};
inline constexpr AspectRatio AspectRatio::R0_0{0, 0};

// The pixel shape GetAspectRatio gives when no exact one explains the size.
inline constexpr AspectRatio NO_PIXEL_ASPECT_RATIO{0xFFFFFFFFu, 1};

// Writes "num:den".
std::ostream& operator<<(std::ostream& os, const AspectRatio& ratio);

// (display shape, pixel shape). Callers that only need the shape of the
// picture read it through the conversion to AspectRatio.
struct DisplayPixelAspectRatio : std::pair<AspectRatio, AspectRatio> {
    using std::pair<AspectRatio, AspectRatio>::pair;
    constexpr operator AspectRatio() const { return first; }
    constexpr const AspectRatio& display() const { return first; }
    constexpr const AspectRatio& pixel() const { return second; }
};

// Euclid; b = 0 gives a.
unsigned greatest_common_denominator(unsigned a, unsigned b);

// (width:height reduced, 1:1); (0:0, 0:0) when a side is 0.
DisplayPixelAspectRatio GetRawAspectRatio(const zor::mediadescription::VideoResolution& size);

// One of the six common display shapes and the pixel shape that explains the
// size; NO_PIXEL_ASPECT_RATIO for the nearest shape when none does; (0:0, 0:0)
// when a side is 0.
DisplayPixelAspectRatio GetAspectRatio(const zor::mediadescription::VideoResolution& size);

// The largest centred crop of `size` with shape a:b for a landscape picture
// and c:d for a portrait one, both sides even.
zor::mediadescription::VideoResolution find_crop_dimensions(
    const zor::mediadescription::VideoResolution& size, unsigned a, unsigned b, unsigned c,
    unsigned d);

}  // namespace zor::medialib
