#include "zor/medialib/video_conversions.h"

#include "zor/log/Category.h"
#include "zor/platform/ColorConversion.h"

namespace {

int Report(int status, const char* function, const char* operation) {
    if (status != 0) {
        zor::log::Category::GetInstance("medialib")
            .Error("%s: %s failed, status %d", function, operation, status);
    }
    return status;
}

}  // namespace

extern "C" {

int NV12ToI420(const std::uint8_t* srcY, int srcYStride, const std::uint8_t* srcUV, int srcUVStride,
               std::uint8_t* dstY, int dstYStride, std::uint8_t* dstU, int dstUStride,
               std::uint8_t* dstV, int dstVStride, int width, int height) {
    return Report(
        zor::platform::NV12ToI420_8u(srcY, srcYStride, srcUV, srcUVStride, dstY, dstYStride, dstU,
                                     dstUStride, dstV, dstVStride, {width, height}),
        "NV12ToI420", "NV12ToI420_8u");
}

int YUY2ToI420(const std::uint8_t* srcYUY2, int srcStride, std::uint8_t* dstY, int dstYStride,
               std::uint8_t* dstU, int dstUStride, std::uint8_t* dstV, int dstVStride, int width,
               int height) {
    return Report(zor::platform::YUY2ToI420_8u(srcYUY2, srcStride, dstY, dstYStride, dstU,
                                               dstUStride, dstV, dstVStride, {width, height}),
                  "YUY2ToI420", "YUY2ToI420_8u");
}

int RGB565ToI420(const std::uint8_t* srcRGB565, int srcStride, std::uint8_t* dstY, int dstYStride,
                 std::uint8_t* dstU, int dstUStride, std::uint8_t* dstV, int dstVStride, int width,
                 int height) {
    return Report(zor::platform::RGB565ToI420_8u(srcRGB565, srcStride, dstY, dstYStride, dstU,
                                                 dstUStride, dstV, dstVStride, {width, height}),
                  "RGB565ToI420", "RGB565ToI420_8u");
}

int RGB24ToI420(const std::uint8_t* srcRGB24, int srcStride, std::uint8_t* dstY, int dstYStride,
                std::uint8_t* dstU, int dstUStride, std::uint8_t* dstV, int dstVStride, int width,
                int height) {
    return Report(zor::platform::RGB24ToI420_8u(srcRGB24, srcStride, dstY, dstYStride, dstU,
                                                dstUStride, dstV, dstVStride, {width, height}),
                  "RGB24ToI420", "RGB24ToI420_8u");
}

int ARGBToI420(const std::uint8_t* srcARGB, int srcStride, std::uint8_t* dstY, int dstYStride,
               std::uint8_t* dstU, int dstUStride, std::uint8_t* dstV, int dstVStride, int width,
               int height) {
    return Report(zor::platform::ARGBToI420_8u(srcARGB, srcStride, dstY, dstYStride, dstU,
                                               dstUStride, dstV, dstVStride, {width, height}),
                  "ARGBToI420", "ARGBToI420_8u");
}

int I420ToRGB565(const std::uint8_t* srcY, int srcYStride, const std::uint8_t* srcU, int srcUStride,
                 const std::uint8_t* srcV, int srcVStride, std::uint8_t* dstRGB565, int dstStride,
                 int width, int height) {
    return Report(zor::platform::I420ToRGB565_8u(srcY, srcYStride, srcU, srcUStride, srcV,
                                                 srcVStride, dstRGB565, dstStride, {width, height}),
                  "I420ToRGB565", "I420ToRGB565_8u");
}

int I420ToRGB24(const std::uint8_t* srcY, int srcYStride, const std::uint8_t* srcU, int srcUStride,
                const std::uint8_t* srcV, int srcVStride, std::uint8_t* dstRGB24, int dstStride,
                int width, int height) {
    return Report(zor::platform::I420ToRGB24_8u(srcY, srcYStride, srcU, srcUStride, srcV,
                                                srcVStride, dstRGB24, dstStride, {width, height}),
                  "I420ToRGB24", "I420ToRGB24_8u");
}

int I420ToARGB(const std::uint8_t* srcY, int srcYStride, const std::uint8_t* srcU, int srcUStride,
               const std::uint8_t* srcV, int srcVStride, std::uint8_t* dstARGB, int dstStride,
               int width, int height) {
    return Report(zor::platform::I420ToARGB_8u(srcY, srcYStride, srcU, srcUStride, srcV, srcVStride,
                                               dstARGB, dstStride, {width, height}),
                  "I420ToARGB", "I420ToARGB_8u");
}

}  // extern "C"
