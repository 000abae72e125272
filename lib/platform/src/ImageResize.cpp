/*
 * Scales single-channel 8-bit images with one of four methods: bilinear, handed to libyuv, or
 * cubic, Lanczos and area averaging, done here. Callers first ask a GetBufferSize function how
 * large a work buffer is needed, allocate it, then pass it to the matching resize function with
 * the same sizes. The methods done here share one path: a table of source positions and weights is
 * built per direction, rows are filtered into floats, then columns are filtered and rounded to
 * bytes. Arguments are checked only in the public functions; the helpers rely on that. Nothing is
 * kept between calls, so all working state lives in the caller's buffer.
 */
#include "zor/platform/ImageResize.h"

#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>

namespace zor::platform {
namespace {

constexpr std::size_t kAlign = 64;
// Largest side handled; keeps every size product far inside int.
constexpr int kMaxSide = 16384;
// Bilinear runs in libyuv, which keeps its row memory itself; a token size
// keeps the callers' work-buffer logic uniform.
constexpr int kLinearBufferSize = 64;

// Rounds up to a multiple of kAlign, so 65 becomes 128 while 64 and 0 stay as they are. The mask
// works only while kAlign is a power of two.
std::size_t Align(std::size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}

// Besides bounding the products, this rules out zero sides, which would otherwise be divisors in
// the scale computations.
bool SizeOk(IppiSize s) {
    return s.width > 0 && s.height > 0 && s.width <= kMaxSide && s.height <= kMaxSide;
}

enum class Kernel { Cubic, Lanczos3, Area };

double Sinc(double x) {
    // The limit at zero is 1; the formula below would give 0/0, a NaN that would spread through
    // the weight sum.
    if (x == 0.0) {
        return 1.0;
    }
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// Catmull-Rom (Keys, a = -0.5).
double CubicWeight(double x) {
    x = std::fabs(x);
    if (x < 1.0) {
        return (1.5 * x - 2.5) * x * x + 1.0;
    }
    if (x < 2.0) {
        return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    }
    return 0.0;
}

double LanczosWeight(double x) {
    x = std::fabs(x);
    return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

// Taps of one direction: for every output position a first source index
// and `taps` weights (later ones 0 where fewer are needed), summing to 1.
int TapCount(Kernel kernel, int source, int destination) {
    // Above 1 means a reduction. Both the size query and the filter call this function, so the
    // buffer layout agrees only if the result depends on nothing but these arguments.
    const double scale = static_cast<double>(source) / destination;
    switch (kernel) {
        case Kernel::Cubic:
            // The cubic kernel spans 4 source pixels when enlarging and 4 * scale when reducing;
            // the extra tap leaves room for a window that starts between pixels. A scale of 2.5
            // gives 11 taps.
            return scale > 1.0 ? static_cast<int>(std::ceil(4.0 * scale)) + 1 : 4;
        case Kernel::Lanczos3:
            return scale > 1.0 ? static_cast<int>(std::ceil(6.0 * scale)) + 1 : 6;
        case Kernel::Area:
            // A span of 2.5 pixels can touch four of them, as 2.9 to 5.4 touches pixels 2 to 5,
            // hence ceil(2.5) + 1 = 4.
            return static_cast<int>(std::ceil(scale)) + 1;
    }
    return 0;
}

// Room for one direction: the first indices, then the weights, each part rounded up separately
// because Separable aligns its pointer after each.
std::size_t TableBytes(int destination, int taps) {
    return Align(sizeof(std::int32_t) * static_cast<std::size_t>(destination)) +
           Align(sizeof(float) * static_cast<std::size_t>(destination) * taps);
}

std::size_t BufferBytes(Kernel kernel, IppiSize s, IppiSize d) {
    const int tx = TapCount(kernel, s.width, d.width);
    const int ty = TapCount(kernel, s.height, d.height);
    // These terms mirror the pieces Separable carves from the buffer: two tables, the row-filtered
    // image of destination width by source height, and one output line. The final kAlign pays for
    // aligning the caller's pointer. Going from 1920x1080 to 960x540, the row-filtered image alone
    // takes 960 * 1080 * 4 = 4147200 bytes. Any change here must be made there too.
    return TableBytes(d.width, tx) + TableBytes(d.height, ty) +
           Align(sizeof(float) * static_cast<std::size_t>(d.width) * s.height) +
           Align(sizeof(float) * static_cast<std::size_t>(d.width)) + kAlign;
}

// Fills `first` with `destination` entries and `weights` with `destination * taps`. A first index
// may be negative, and first + taps may pass the source end; Separable clamps the positions when
// reading.
void BuildTaps(Kernel kernel, int source, int destination, int taps, std::int32_t* first,
               float* weights) {
    const double scale = static_cast<double>(source) / destination;
    for (int o = 0; o < destination; ++o) {
        float* w = weights + static_cast<std::ptrdiff_t>(o) * taps;
        std::fill(w, w + taps, 0.0f);
        int start = 0;
        if (kernel == Kernel::Area) {
            // Output pixel o covers the source span lo to hi, and each weight is the share of that
            // span lying in one source pixel. For 10 to 4 pixels, o = 1 covers 2.5 to 5.0, so
            // start is 2 and the weights are 0.2, 0.4, 0.4 and 0. They sum to 1 without a separate
            // normalising step.
            const double lo = o * scale;
            const double hi = lo + scale;
            start = static_cast<int>(std::floor(lo));
            for (int k = 0; k < taps; ++k) {
                const double a = std::max(lo, static_cast<double>(start + k));
                const double b = std::min(hi, static_cast<double>(start + k + 1));
                // Rounding can push hi slightly beyond the last pixel; the second test keeps a
                // sliver of weight from landing outside the source.
                if (b > a && start + k < source) {
                    w[k] = static_cast<float>((b - a) / scale);
                }
            }
        } else {
            // Reductions widen the kernel so that it also limits the band.
            const double stretch = std::max(1.0, scale);
            const double support = (kernel == Kernel::Cubic ? 2.0 : 3.0) * stretch;
            // Maps pixel centres onto pixel centres, hence the two halves. Enlarging 4 to 8,
            // output 0 has its centre at -0.25, and with support 2 the taps start at floor(-2.25)
            // + 1 = -2.
            const double centre = (o + 0.5) * scale - 0.5;
            start = static_cast<int>(std::floor(centre - support)) + 1;
            double sum = 0.0;
            for (int k = 0; k < taps; ++k) {
                // Dividing by stretch brings the distance back to the units of the unwidened
                // kernel.
                const double x = (start + k - centre) / stretch;
                const double v = kernel == Kernel::Cubic ? CubicWeight(x) : LanczosWeight(x);
                w[k] = static_cast<float>(v);
                sum += v;
            }
            // Taps past an edge fall on the edge pixel (repeated border).
            for (int k = 0; k < taps; ++k) {
                // Sampled weights need not add up to 1, above all when widened; dividing by the
                // sum keeps a flat area at its own brightness.
                w[k] = static_cast<float>(w[k] / sum);
            }
        }
        first[o] = start;
    }
}

inline int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Expects checked arguments and a buffer of at least BufferBytes for the same kernel and sizes;
// its length can't be tested here. Rows are filtered first, and the vertical pass then reads only
// the float image, never the source.
int Separable(Kernel kernel, const std::uint8_t* source, int sourceStep, IppiSize s,
              std::uint8_t* destination, int destinationStep, IppiSize d, std::uint8_t* buffer) {
    const int tx = TapCount(kernel, s.width, d.width);
    const int ty = TapCount(kernel, s.height, d.height);
    // Moves up to the next 64-byte boundary, using at most 63 of the spare kAlign bytes.
    std::uint8_t* p = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(buffer) + kAlign - 1) & ~std::uintptr_t{kAlign - 1});
    auto* xFirst = reinterpret_cast<std::int32_t*>(p);
    p += Align(sizeof(std::int32_t) * d.width);
    auto* xWeights = reinterpret_cast<float*>(p);
    p += Align(sizeof(float) * static_cast<std::size_t>(d.width) * tx);
    auto* yFirst = reinterpret_cast<std::int32_t*>(p);
    p += Align(sizeof(std::int32_t) * d.height);
    auto* yWeights = reinterpret_cast<float*>(p);
    p += Align(sizeof(float) * static_cast<std::size_t>(d.height) * ty);
    auto* rows = reinterpret_cast<float*>(p);
    BuildTaps(kernel, s.width, d.width, tx, xFirst, xWeights);
    BuildTaps(kernel, s.height, d.height, ty, yFirst, yWeights);

    const int lastX = s.width - 1;
    // Every source row is filtered, even when the height shrinks, because the vertical taps may
    // refer to any of them.
    for (int r = 0; r < s.height; ++r) {
        const std::uint8_t* in = source + static_cast<std::ptrdiff_t>(r) * sourceStep;
        float* out = rows + static_cast<std::ptrdiff_t>(r) * d.width;
        for (int o = 0; o < d.width; ++o) {
            const float* w = xWeights + static_cast<std::ptrdiff_t>(o) * tx;
            const int start = xFirst[o];
            float acc = 0.0f;
            // When the whole window lies inside the row, the clamp per tap can be skipped.
            // Trailing zero weights count as part of the window, so some positions near the right
            // edge take the slower branch with the same result.
            if (start >= 0 && start + tx <= s.width) {
                for (int k = 0; k < tx; ++k) {
                    acc += w[k] * in[start + k];
                }
            } else {
                for (int k = 0; k < tx; ++k) {
                    acc += w[k] * in[Clamp(start + k, 0, lastX)];
                }
            }
            out[o] = acc;
        }
    }
    // The output line lies right behind the row-filtered image, the last piece counted by
    // BufferBytes.
    p += Align(sizeof(float) * static_cast<std::size_t>(d.width) * s.height);
    auto* line = reinterpret_cast<float*>(p);
    const int lastY = s.height - 1;
    for (int o = 0; o < d.height; ++o) {
        const float* w = yWeights + static_cast<std::ptrdiff_t>(o) * ty;
        const int start = yFirst[o];
        std::fill(line, line + d.width, 0.0f);
        // Sums whole rows scaled by their weight instead of walking down each column, so memory is
        // read in sequence.
        for (int k = 0; k < ty; ++k) {
            const float wk = w[k];
            // A zero weight adds nothing, so the pass over that row is saved.
            if (wk == 0.0f) {
                continue;
            }
            const float* in =
                rows + static_cast<std::ptrdiff_t>(Clamp(start + k, 0, lastY)) * d.width;
            for (int c = 0; c < d.width; ++c) {
                line[c] += wk * in[c];
            }
        }
        std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(o) * destinationStep;
        for (int c = 0; c < d.width; ++c) {
            // Adding 0.5 makes the truncating cast round to nearest: 127.6 becomes 128.1 and then
            // 128. The bounds are tested before the cast because converting an out-of-range float
            // to an integer type is undefined.
            const float v = line[c] + 0.5f;
            out[c] = v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<std::uint8_t>(v));
        }
    }
    return kSignalOk;
}

// Linear is not known here, so callers must handle it first. On false, `kernel` is left unset and
// must not be used.
bool KernelOf(int interpolation, Kernel& kernel) {
    if (interpolation == kInterCubicSmoothEdge) {
        kernel = Kernel::Cubic;
        return true;
    }
    if (interpolation == kInterLanczos) {
        kernel = Kernel::Lanczos3;
        return true;
    }
    return false;
}

// On a size error *bufferSize keeps its old value.
int StoreSize(std::size_t bytes, int* bufferSize) {
    if (bytes > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return kSignalSizeError;
    }
    *bufferSize = static_cast<int>(bytes);
    return kSignalOk;
}

int CheckPlanes(const std::uint8_t* source, int sourceStep, IppiSize s, std::uint8_t* destination,
                int destinationStep, IppiSize d) {
    if (source == nullptr || destination == nullptr) {
        return kSignalNullPointer;
    }
    if (!SizeOk(s) || !SizeOk(d)) {
        return kSignalSizeError;
    }
    // A step is the distance in bytes between row starts and may include padding. Negative steps,
    // as used for bottom-up images, are refused by the same test.
    if (sourceStep < s.width || destinationStep < d.width) {
        return kSignalStepError;
    }
    return kSignalOk;
}

}  // namespace

int ResizeGetBufferSize(IppiSize sourceSize, IppiSize destinationSize, int interpolation,
                        int* bufferSize) {
    if (bufferSize == nullptr) {
        return kSignalNullPointer;
    }
    if (!SizeOk(sourceSize) || !SizeOk(destinationSize)) {
        return kSignalSizeError;
    }
    if (interpolation == kInterLinear) {
        *bufferSize = kLinearBufferSize;
        return kSignalOk;
    }
    Kernel kernel;
    if (!KernelOf(interpolation, kernel)) {
        return kSignalInterpError;
    }
    return StoreSize(BufferBytes(kernel, sourceSize, destinationSize), bufferSize);
}

int Resize_8u_C1R(const std::uint8_t* source, int sourceStep, IppiSize sourceSize,
                  std::uint8_t* destination, int destinationStep, IppiSize destinationSize,
                  int interpolation, std::uint8_t* buffer) {
    if (const int status = CheckPlanes(source, sourceStep, sourceSize, destination, destinationStep,
                                       destinationSize);
        status != kSignalOk) {
        return status;
    }
    // This path never touches `buffer`, so it may be null here; the other interpolations require
    // it.
    if (interpolation == kInterLinear) {
        libyuv::ScalePlane(source, sourceStep, sourceSize.width, sourceSize.height, destination,
                           destinationStep, destinationSize.width, destinationSize.height,
                           libyuv::kFilterBilinear);
        return kSignalOk;
    }
    Kernel kernel;
    if (!KernelOf(interpolation, kernel)) {
        return kSignalInterpError;
    }
    if (buffer == nullptr) {
        return kSignalNullPointer;
    }
    return Separable(kernel, source, sourceStep, sourceSize, destination, destinationStep,
                     destinationSize, buffer);
}

int SuperSampleGetBufferSize(IppiSize sourceSize, IppiSize destinationSize, int* bufferSize) {
    if (bufferSize == nullptr) {
        return kSignalNullPointer;
    }
    // Both sides must shrink; an equal width or height is already an error. SuperSample_8u_C1R
    // applies the same rule.
    if (!SizeOk(sourceSize) || !SizeOk(destinationSize) ||
        destinationSize.width >= sourceSize.width || destinationSize.height >= sourceSize.height) {
        return kSignalSizeError;
    }
    return StoreSize(BufferBytes(Kernel::Area, sourceSize, destinationSize), bufferSize);
}

int SuperSample_8u_C1R(const std::uint8_t* source, int sourceStep, IppiSize sourceSize,
                       std::uint8_t* destination, int destinationStep, IppiSize destinationSize,
                       std::uint8_t* buffer) {
    if (const int status = CheckPlanes(source, sourceStep, sourceSize, destination, destinationStep,
                                       destinationSize);
        status != kSignalOk) {
        return status;
    }
    if (destinationSize.width >= sourceSize.width || destinationSize.height >= sourceSize.height) {
        return kSignalSizeError;
    }
    if (buffer == nullptr) {
        return kSignalNullPointer;
    }
    return Separable(Kernel::Area, source, sourceStep, sourceSize, destination, destinationStep,
                     destinationSize, buffer);
}

}  // namespace zor::platform
