#pragma once

// Colour and layout conversions to and from planar 4:2:0 (I420), part of the
// image kit under the raw-video filters. Every function returns 0 or a
// negative SignalStatus (SignalPrimitives.h); on failure nothing is written.
// These are our own code: the engine exports C functions of the same names
// as other libraries (libyuv) do, so none of this may bind to those.

#include "zor/platform/SignalPrimitives.h"

#include <cstdint>

namespace zor::platform {

// Chroma planes of I420 are (width / 2) x (height / 2) here, an odd last
// column or row of luma having no chroma of its own. The RGB layouts are as
// they lie in memory: RGB24 B, G, R; ARGB B, G, R, A; RGB565 one
// little-endian 16-bit word per pixel, red in the top five bits. All YCbCr
// is ITU-R BT.601 studio range (Y 16..235, Cb and Cr 16..240).

int NV12ToI420_8u(const std::uint8_t* y, int yStep, const std::uint8_t* uv, int uvStep,
                  std::uint8_t* dstY, int dstYStep, std::uint8_t* dstU, int dstUStep,
                  std::uint8_t* dstV, int dstVStep, IppiSize size);
// As NV12ToI420_8u with every row reversed (left becomes right), in one pass.
int NV12ToI420Mirror_8u(const std::uint8_t* y, int yStep, const std::uint8_t* uv, int uvStep,
                        std::uint8_t* dstY, int dstYStep, std::uint8_t* dstU, int dstUStep,
                        std::uint8_t* dstV, int dstVStep, IppiSize size);
// Reverses the first `width` bytes of each of `height` rows in place.
void MirrorPlaneInPlace_8u(std::uint8_t* plane, int step, int width, int height);
// Packed Y0 Cb Y1 Cr; each chroma sample the rounded mean of two rows.
int YUY2ToI420_8u(const std::uint8_t* yuy2, int step, std::uint8_t* dstY, int dstYStep,
                  std::uint8_t* dstU, int dstUStep, std::uint8_t* dstV, int dstVStep,
                  IppiSize size);
// Each chroma sample from the rounded mean of its 2x2 pixels' colour.
int RGB565ToI420_8u(const std::uint8_t* rgb, int step, std::uint8_t* dstY, int dstYStep,
                    std::uint8_t* dstU, int dstUStep, std::uint8_t* dstV, int dstVStep,
                    IppiSize size);
int RGB24ToI420_8u(const std::uint8_t* bgr, int step, std::uint8_t* dstY, int dstYStep,
                   std::uint8_t* dstU, int dstUStep, std::uint8_t* dstV, int dstVStep,
                   IppiSize size);
int ARGBToI420_8u(const std::uint8_t* bgra, int step, std::uint8_t* dstY, int dstYStep,
                  std::uint8_t* dstU, int dstUStep, std::uint8_t* dstV, int dstVStep,
                  IppiSize size);
// I420 to RGB: each chroma sample serves its 2x2 pixels (an odd last column
// or row reuses the chroma before it); results rounded and limited to 0..255.
int I420ToRGB565_8u(const std::uint8_t* y, int yStep, const std::uint8_t* u, int uStep,
                    const std::uint8_t* v, int vStep, std::uint8_t* rgb, int step, IppiSize size);
// Three bytes per pixel: B, G, R.
int I420ToRGB24_8u(const std::uint8_t* y, int yStep, const std::uint8_t* u, int uStep,
                   const std::uint8_t* v, int vStep, std::uint8_t* bgr, int step, IppiSize size);
// Four bytes per pixel: B, G, R, A with A = 255.
int I420ToARGB_8u(const std::uint8_t* y, int yStep, const std::uint8_t* u, int uStep,
                  const std::uint8_t* v, int vStep, std::uint8_t* bgra, int step, IppiSize size);
// Four bytes per pixel: R, G, B, A with A = 255 (the order GL_RGBA uploads).
int I420ToRGBA_8u(const std::uint8_t* y, int yStep, const std::uint8_t* u, int uStep,
                  const std::uint8_t* v, int vStep, std::uint8_t* rgba, int step, IppiSize size);

}  // namespace zor::platform
