#include "zor/platform/ImagePrimitives.h"

#include "zor/platform/AlignedMemory.h"

#include <algorithm>
#include <cmath>

namespace zor::platform {

namespace {

bool Positive(IppiSize s) {
    return s.width > 0 && s.height > 0;
}

int Half(int n) {
    return (n + 1) / 2;
}

const std::uint8_t* Row(const std::uint8_t* plane, int step, int row) {
    return plane + static_cast<std::ptrdiff_t>(row) * step;
}

std::uint8_t* Row(std::uint8_t* plane, int step, int row) {
    return plane + static_cast<std::ptrdiff_t>(row) * step;
}

std::uint8_t Clamp(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

int YCbCr422ToYCbCr420_8u_P3R(const std::uint8_t* const source[3], const int sourceStep[3],
                              std::uint8_t* const destination[3], const int destinationStep[3],
                              IppiSize size) {
    if (source == nullptr || sourceStep == nullptr || destination == nullptr ||
        destinationStep == nullptr) {
        return kSignalNullPointer;
    }
    for (int p = 0; p < 3; ++p) {
        if (source[p] == nullptr || destination[p] == nullptr) {
            return kSignalNullPointer;
        }
    }
    if (!Positive(size)) {
        return kSignalSizeError;
    }
    const int chromaWidth = Half(size.width);
    if (sourceStep[0] < size.width || destinationStep[0] < size.width ||
        sourceStep[1] < chromaWidth || sourceStep[2] < chromaWidth ||
        destinationStep[1] < chromaWidth || destinationStep[2] < chromaWidth) {
        return kSignalStepError;
    }
    CopyRows(source[0], sourceStep[0], destination[0], destinationStep[0], size.width, size.height);
    for (int p = 1; p < 3; ++p) {
        for (int row = 0; row < Half(size.height); ++row) {
            const std::uint8_t* a = Row(source[p], sourceStep[p], 2 * row);
            const std::uint8_t* b =
                Row(source[p], sourceStep[p], std::min(2 * row + 1, size.height - 1));
            std::uint8_t* out = Row(destination[p], destinationStep[p], row);
            for (int col = 0; col < chromaWidth; ++col) {
                out[col] = static_cast<std::uint8_t>((a[col] + b[col] + 1) >> 1);
            }
        }
    }
    return kSignalOk;
}

int SampleDownH2V1_JPEG_8u_C1R(const std::uint8_t* source, int sourceStep, IppiSize sourceSize,
                               std::uint8_t* destination, int destinationStep,
                               IppiSize destinationSize) {
    if (source == nullptr || destination == nullptr) {
        return kSignalNullPointer;
    }
    if (!Positive(sourceSize) || destinationSize.width != Half(sourceSize.width) ||
        destinationSize.height != sourceSize.height) {
        return kSignalSizeError;
    }
    if (sourceStep < sourceSize.width || destinationStep < destinationSize.width) {
        return kSignalStepError;
    }
    const int last = sourceSize.width - 1;
    for (int row = 0; row < sourceSize.height; ++row) {
        const std::uint8_t* in = Row(source, sourceStep, row);
        std::uint8_t* out = Row(destination, destinationStep, row);
        int bias = 0;
        for (int col = 0; col < destinationSize.width; ++col) {
            const int a = in[2 * col];
            const int b = in[std::min(2 * col + 1, last)];
            out[col] = static_cast<std::uint8_t>((a + b + bias) >> 1);
            bias ^= 1;
        }
    }
    return kSignalOk;
}

int SampleDownH2V2_JPEG_8u_C1R(const std::uint8_t* source, int sourceStep, IppiSize sourceSize,
                               std::uint8_t* destination, int destinationStep,
                               IppiSize destinationSize) {
    if (source == nullptr || destination == nullptr) {
        return kSignalNullPointer;
    }
    if (!Positive(sourceSize) || destinationSize.width != Half(sourceSize.width) ||
        destinationSize.height != Half(sourceSize.height)) {
        return kSignalSizeError;
    }
    if (sourceStep < sourceSize.width || destinationStep < destinationSize.width) {
        return kSignalStepError;
    }
    const int lastCol = sourceSize.width - 1;
    const int lastRow = sourceSize.height - 1;
    for (int row = 0; row < destinationSize.height; ++row) {
        const std::uint8_t* in0 = Row(source, sourceStep, 2 * row);
        const std::uint8_t* in1 = Row(source, sourceStep, std::min(2 * row + 1, lastRow));
        std::uint8_t* out = Row(destination, destinationStep, row);
        int bias = 1;
        for (int col = 0; col < destinationSize.width; ++col) {
            const int c0 = 2 * col;
            const int c1 = std::min(2 * col + 1, lastCol);
            out[col] =
                static_cast<std::uint8_t>((in0[c0] + in0[c1] + in1[c0] + in1[c1] + bias) >> 2);
            bias ^= 3;
        }
    }
    return kSignalOk;
}

int YUV420ToRGB_8u_P3C3R(const std::uint8_t* const source[3], const int sourceStep[3],
                         std::uint8_t* destination, int destinationStep, IppiSize size) {
    if (source == nullptr || sourceStep == nullptr || destination == nullptr ||
        source[0] == nullptr || source[1] == nullptr || source[2] == nullptr) {
        return kSignalNullPointer;
    }
    if (!Positive(size) || size.width > (1 << 28)) {
        return kSignalSizeError;
    }
    const int chromaWidth = Half(size.width);
    if (sourceStep[0] < size.width || sourceStep[1] < chromaWidth || sourceStep[2] < chromaWidth ||
        destinationStep < 3 * size.width) {
        return kSignalStepError;
    }
    for (int row = 0; row < size.height; ++row) {
        const std::uint8_t* y = Row(source[0], sourceStep[0], row);
        const std::uint8_t* cb = Row(source[1], sourceStep[1], row / 2);
        const std::uint8_t* cr = Row(source[2], sourceStep[2], row / 2);
        std::uint8_t* out = Row(destination, destinationStep, row);
        for (int col = 0; col < size.width; ++col) {
            const double l = y[col];
            const double u = cb[col / 2] - 128.0;
            const double v = cr[col / 2] - 128.0;
            out[3 * col] = Clamp(l + 1.402 * v);
            out[3 * col + 1] = Clamp(l - 0.344136 * u - 0.714136 * v);
            out[3 * col + 2] = Clamp(l + 1.772 * u);
        }
    }
    return kSignalOk;
}

}  // namespace zor::platform
