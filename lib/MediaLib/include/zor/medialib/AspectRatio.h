#pragma once

#include "zor/mediadescription/VideoResolution.h"

#include <cstdint>

namespace zor::medialib {

// A picture's width:height in lowest terms; 0:0 for no size.
struct AspectRatio {
    std::uint32_t horizontal = 0;
    std::uint32_t vertical = 0;

    friend constexpr bool operator==(const AspectRatio&, const AspectRatio&) = default;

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

AspectRatio GetAspectRatio(const zor::mediadescription::VideoResolution& size);

}  // namespace zor::medialib
