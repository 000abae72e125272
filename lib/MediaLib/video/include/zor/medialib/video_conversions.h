#pragma once

// Conversions between I420 and the other pixel layouts, exported from the
// engine library with C linkage. Arguments: source plane(s), each followed
// by its stride; destination plane(s), each followed by its stride; then the
// width and height converted. Each returns 0, or the failing image-kit
// status after logging it in "medialib".
//
// RGB layouts as they lie in memory: RGB24 B, G, R; ARGB B, G, R, A (alpha
// ignored on input, 255 on output); RGB565 one little-endian 16-bit word,
// red in the top five bits. YCbCr is ITU-R BT.601 studio range throughout.
//
// Inside the engine call these through their zor::platform forms
// (ImageResize.h): other libraries export the same unmangled names, and a
// call by this name may bind to theirs.

#include <cstdint>

extern "C" {

int NV12ToI420(const std::uint8_t* srcY, int srcYStride, const std::uint8_t* srcUV, int srcUVStride,
               std::uint8_t* dstY, int dstYStride, std::uint8_t* dstU, int dstUStride,
               std::uint8_t* dstV, int dstVStride, int width, int height);
int YUY2ToI420(const std::uint8_t* srcYUY2, int srcStride, std::uint8_t* dstY, int dstYStride,
               std::uint8_t* dstU, int dstUStride, std::uint8_t* dstV, int dstVStride, int width,
               int height);
int RGB565ToI420(const std::uint8_t* srcRGB565, int srcStride, std::uint8_t* dstY, int dstYStride,
                 std::uint8_t* dstU, int dstUStride, std::uint8_t* dstV, int dstVStride, int width,
                 int height);
int RGB24ToI420(const std::uint8_t* srcRGB24, int srcStride, std::uint8_t* dstY, int dstYStride,
                std::uint8_t* dstU, int dstUStride, std::uint8_t* dstV, int dstVStride, int width,
                int height);
int ARGBToI420(const std::uint8_t* srcARGB, int srcStride, std::uint8_t* dstY, int dstYStride,
               std::uint8_t* dstU, int dstUStride, std::uint8_t* dstV, int dstVStride, int width,
               int height);
int I420ToRGB565(const std::uint8_t* srcY, int srcYStride, const std::uint8_t* srcU, int srcUStride,
                 const std::uint8_t* srcV, int srcVStride, std::uint8_t* dstRGB565, int dstStride,
                 int width, int height);
int I420ToRGB24(const std::uint8_t* srcY, int srcYStride, const std::uint8_t* srcU, int srcUStride,
                const std::uint8_t* srcV, int srcVStride, std::uint8_t* dstRGB24, int dstStride,
                int width, int height);
int I420ToARGB(const std::uint8_t* srcY, int srcYStride, const std::uint8_t* srcU, int srcUStride,
               const std::uint8_t* srcV, int srcVStride, std::uint8_t* dstARGB, int dstStride,
               int width, int height);

}  // extern "C"
