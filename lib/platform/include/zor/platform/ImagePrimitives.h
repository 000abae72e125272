#pragma once

// Picture conversions of the JPEG paths, on 8-bit planes with row steps in
// bytes. Each returns 0 or a negative SignalStatus (SignalPrimitives.h), in
// which case nothing is written. Planes come from PitchedMalloc and are
// copied with array_iCopy_8u_C1R.

#include "zor/platform/SignalPrimitives.h"

#include <cstdint>

namespace zor::platform {

// Planar 4:2:2 (chroma width / 2 by full height) to planar 4:2:0 (chroma
// width / 2 by height / 2, each rounded up) of the same `size` (the luma's):
// luma copied, each chroma row the rounded mean of two source rows (the last
// row of an odd height stands alone).
int YCbCr422ToYCbCr420_8u_P3R(const std::uint8_t* const source[3], const int sourceStep[3],
                              std::uint8_t* const destination[3], const int destinationStep[3],
                              IppiSize size);

// JPEG chroma down-sampling: by 2 across (H2V1) or by 2 in both directions
// (H2V2), each output the mean of its 2 or 4 inputs with the alternating
// rounding bias of the IJG coder (0,1,... across; 1,2,... for 2x2). A source
// edge short of twice the destination repeats its last column or row. The
// destination must be ceil(source / 2) in each halved direction and the
// source height in the other.
int SampleDownH2V1_JPEG_8u_C1R(const std::uint8_t* source, int sourceStep, IppiSize sourceSize,
                               std::uint8_t* destination, int destinationStep,
                               IppiSize destinationSize);
int SampleDownH2V2_JPEG_8u_C1R(const std::uint8_t* source, int sourceStep, IppiSize sourceSize,
                               std::uint8_t* destination, int destinationStep,
                               IppiSize destinationSize);

// Planar 4:2:0 full-range YCbCr (ITU-R BT.601 as JPEG uses it) to packed
// R, G, B bytes, rounded and limited to 0..255. `size` is the picture's;
// chroma planes are ceil(size / 2).
int YUV420ToRGB_8u_P3C3R(const std::uint8_t* const source[3], const int sourceStep[3],
                         std::uint8_t* destination, int destinationStep, IppiSize size);

}  // namespace zor::platform
