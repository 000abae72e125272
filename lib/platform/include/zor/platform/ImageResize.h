#pragma once

// Resizing of 8-bit image planes, part of the image kit under the raw-video
// filters. Every function returns 0 or a negative
// SignalStatus (SignalPrimitives.h); on failure nothing is written.
//
// Resizes map pixel squares: destination pixel (x, y) samples the source at
// ((x + 0.5) / fx - 0.5, (y + 0.5) / fy - 0.5) with fx = destination width /
// source width (fy likewise); edges repeat the outermost pixels.

#include "zor/platform/SignalPrimitives.h"

#include <cstdint>

namespace zor::platform {

// Interpolation modes (values of the original image kit, passed through).
inline constexpr int kInterLinear = 2;
inline constexpr int kInterLanczos = 16;  // three lobes
inline constexpr int kInterCubicSmoothEdge = static_cast<int>(0x80000004u);

// Work-buffer size in bytes for resizing sourceSize to destinationSize with
// `interpolation`; kSignalSizeError for an empty size,
// kSignalInterpError for an unknown mode.
int ResizeGetBufferSize(IppiSize sourceSize, IppiSize destinationSize, int interpolation,
                        int* bufferSize);
// Resizes a whole plane into a whole plane; `buffer` holds at least the size
// ResizeGetBufferSize reported for the same arguments.
int Resize_8u_C1R(const std::uint8_t* source, int sourceStep, IppiSize sourceSize,
                  std::uint8_t* destination, int destinationStep, IppiSize destinationSize,
                  int interpolation, std::uint8_t* buffer);

// Area averaging for strict reductions (destination narrower and lower than
// the source): each destination pixel is the mean of the source area its
// footprint covers, partly covered pixels weighted by their share.
// kSignalSizeError unless the destination is smaller in both directions.
int SuperSampleGetBufferSize(IppiSize sourceSize, IppiSize destinationSize, int* bufferSize);
int SuperSample_8u_C1R(const std::uint8_t* source, int sourceStep, IppiSize sourceSize,
                       std::uint8_t* destination, int destinationStep, IppiSize destinationSize,
                       std::uint8_t* buffer);

}  // namespace zor::platform
