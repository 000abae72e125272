#include "zor/platform/ColorConversion.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zor::platform {
namespace {

constexpr int kMaxSide = 16384;

inline std::uint8_t Clamp255(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// BT.601 studio range, 8-bit coefficients (x 256).
inline std::uint8_t RgbToY(int r, int g, int b) {
    return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
inline std::uint8_t RgbToU(int r, int g, int b) {
    return static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline std::uint8_t RgbToV(int r, int g, int b) {
    return static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// Inverse of the above in 16-bit fixed point, rounded. The Cb to blue gain
// is 2.0 rather than BT.601's 2.018, as in libyuv (whose exported names these
// conversions share), so both agree within one step in every channel.
constexpr int kYuvY = 76309;   // 1.164
constexpr int kYuvRV = 104597; // 1.596
constexpr int kYuvGU = 25675;  // 0.392
constexpr int kYuvGV = 53279;  // 0.813
constexpr int kYuvBU = 131072; // 2.0
inline void YuvToRgb(int y, int u, int v, int& r, int& g, int& b) {
    const int yy = (y - 16) * kYuvY + 32768;
    const int cb = u - 128;
    const int cr = v - 128;
    r = Clamp255((yy + kYuvRV * cr) >> 16);
    g = Clamp255((yy - kYuvGU * cb - kYuvGV * cr) >> 16);
    b = Clamp255((yy + kYuvBU * cb) >> 16);
}

bool SizeOk(IppiSize s) {
    return s.width > 0 && s.height > 0 && s.width <= kMaxSide && s.height <= kMaxSide;
}

// Checks shared by every conversion: the packed side has `bytesPerPixel`
// bytes a pixel (0: planar, one byte), chroma planes (width / 2) bytes.
int CheckI420(const void* y, int yStep, const void* u, int uStep, const void* v, int vStep,
              IppiSize size) {
    if (y == nullptr || u == nullptr || v == nullptr) {
        return kSignalNullPointer;
    }
    if (!SizeOk(size)) {
        return kSignalSizeError;
    }
    const int cw = size.width / 2;
    if (yStep < size.width || uStep < cw || vStep < cw) {
        return kSignalStepError;
    }
    return kSignalOk;
}

int CheckPacked(const void* p, int step, int rowBytes) {
    if (p == nullptr) {
        return kSignalNullPointer;
    }
    return step < rowBytes ? kSignalStepError : kSignalOk;
}

template <class T>
T* Row(T* base, int step, int row) {
    return base + static_cast<std::ptrdiff_t>(step) * row;
}

// Reads one pixel's R, G, B of a packed layout.
struct Bgr24 {
    static constexpr int kBytes = 3;
    static void Read(const std::uint8_t* p, int& r, int& g, int& b) {
        b = p[0];
        g = p[1];
        r = p[2];
    }
};
struct Bgra32 {
    static constexpr int kBytes = 4;
    static void Read(const std::uint8_t* p, int& r, int& g, int& b) {
        b = p[0];
        g = p[1];
        r = p[2];
    }
};
struct Rgb565 {
    static constexpr int kBytes = 2;
    static void Read(const std::uint8_t* p, int& r, int& g, int& b) {
        const unsigned w = p[0] | (static_cast<unsigned>(p[1]) << 8);
        const unsigned r5 = w >> 11;
        const unsigned g6 = (w >> 5) & 63;
        const unsigned b5 = w & 31;
        r = static_cast<int>((r5 << 3) | (r5 >> 2));
        g = static_cast<int>((g6 << 2) | (g6 >> 4));
        b = static_cast<int>((b5 << 3) | (b5 >> 2));
    }
};

template <class Layout>
int PackedToI420(const std::uint8_t* src, int step, std::uint8_t* dstY, int dstYStep,
                 std::uint8_t* dstU, int dstUStep, std::uint8_t* dstV, int dstVStep,
                 IppiSize size) {
    if (int s = CheckI420(dstY, dstYStep, dstU, dstUStep, dstV, dstVStep, size); s != 0) {
        return s;
    }
    if (int s = CheckPacked(src, step, size.width * Layout::kBytes); s != 0) {
        return s;
    }
    for (int row = 0; row < size.height; ++row) {
        const std::uint8_t* in = Row(src, step, row);
        std::uint8_t* out = Row(dstY, dstYStep, row);
        for (int x = 0; x < size.width; ++x) {
            int r, g, b;
            Layout::Read(in + x * Layout::kBytes, r, g, b);
            out[x] = RgbToY(r, g, b);
        }
    }
    const int cw = size.width / 2;
    const int ch = size.height / 2;
    for (int row = 0; row < ch; ++row) {
        const std::uint8_t* in0 = Row(src, step, 2 * row);
        const std::uint8_t* in1 = Row(src, step, 2 * row + 1);
        std::uint8_t* u = Row(dstU, dstUStep, row);
        std::uint8_t* v = Row(dstV, dstVStep, row);
        for (int x = 0; x < cw; ++x) {
            int r = 0, g = 0, b = 0;
            const std::uint8_t* pixels[4] = {
                in0 + 2 * x * Layout::kBytes, in0 + (2 * x + 1) * Layout::kBytes,
                in1 + 2 * x * Layout::kBytes, in1 + (2 * x + 1) * Layout::kBytes};
            for (const std::uint8_t* p : pixels) {
                int pr, pg, pb;
                Layout::Read(p, pr, pg, pb);
                r += pr;
                g += pg;
                b += pb;
            }
            r = (r + 2) >> 2;
            g = (g + 2) >> 2;
            b = (b + 2) >> 2;
            u[x] = RgbToU(r, g, b);
            v[x] = RgbToV(r, g, b);
        }
    }
    return kSignalOk;
}

// Writes one pixel of a packed layout from R, G, B.
struct WriteBgr24 {
    static constexpr int kBytes = 3;
    static void Write(std::uint8_t* p, int r, int g, int b) {
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
    }
};
struct WriteRgba32 {
    static constexpr int kBytes = 4;
    static void Write(std::uint8_t* p, int r, int g, int b) {
        p[0] = static_cast<std::uint8_t>(r);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(b);
        p[3] = 255;
    }
};
struct WriteBgra32 {
    static constexpr int kBytes = 4;
    static void Write(std::uint8_t* p, int r, int g, int b) {
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
        p[3] = 255;
    }
};
struct WriteRgb565 {
    static constexpr int kBytes = 2;
    static void Write(std::uint8_t* p, int r, int g, int b) {
        const unsigned w = (static_cast<unsigned>(r >> 3) << 11) |
                           (static_cast<unsigned>(g >> 2) << 5) | static_cast<unsigned>(b >> 3);
        p[0] = static_cast<std::uint8_t>(w & 0xFF);
        p[1] = static_cast<std::uint8_t>(w >> 8);
    }
};

template <class Layout>
int I420ToPacked(const std::uint8_t* y, int yStep, const std::uint8_t* u, int uStep,
                 const std::uint8_t* v, int vStep, std::uint8_t* dst, int step, IppiSize size) {
    if (int s = CheckI420(y, yStep, u, uStep, v, vStep, size); s != 0) {
        return s;
    }
    if (int s = CheckPacked(dst, step, size.width * Layout::kBytes); s != 0) {
        return s;
    }
    const int cw = size.width / 2;
    const int ch = size.height / 2;
    for (int row = 0; row < size.height; ++row) {
        const std::uint8_t* inY = Row(y, yStep, row);
        std::uint8_t* out = Row(dst, step, row);
        // An odd last row or column has no chroma of its own and takes the
        // one before it; a picture one pixel across has none at all.
        const int crow = row / 2 < ch ? row / 2 : ch - 1;
        const std::uint8_t* inU = cw > 0 && ch > 0 ? Row(u, uStep, crow) : nullptr;
        const std::uint8_t* inV = cw > 0 && ch > 0 ? Row(v, vStep, crow) : nullptr;
        for (int x = 0; x < size.width; ++x) {
            int cb = 128;
            int cr = 128;
            if (inU != nullptr) {
                const int cx = x / 2 < cw ? x / 2 : cw - 1;
                cb = inU[cx];
                cr = inV[cx];
            }
            int r, g, b;
            YuvToRgb(inY[x], cb, cr, r, g, b);
            Layout::Write(out + x * Layout::kBytes, r, g, b);
        }
    }
    return kSignalOk;
}

}  // namespace

namespace {

// Row kernels of the NV12 and mirror paths: 16 bytes at a time with SSSE3
// where the processor has it, the rest byte by byte.
void DeinterleaveRowScalar(const std::uint8_t* uv, std::uint8_t* u, std::uint8_t* v, int from,
                           int n) {
    for (int x = from; x < n; ++x) {
        u[x] = uv[2 * x];
        v[x] = uv[2 * x + 1];
    }
}

// u[x] = Cb of pair n-1-x, v likewise.
void DeinterleaveRowMirrorScalar(const std::uint8_t* uv, std::uint8_t* u, std::uint8_t* v, int from,
                                 int n) {
    for (int x = from; x < n; ++x) {
        u[x] = uv[2 * (n - 1 - x)];
        v[x] = uv[2 * (n - 1 - x) + 1];
    }
}

void ReverseRowScalar(const std::uint8_t* src, std::uint8_t* dst, int from, int n) {
    for (int x = from; x < n; ++x) {
        dst[x] = src[n - 1 - x];
    }
}

#if defined(__x86_64__)
bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

__attribute__((target("ssse3"))) void DeinterleaveRowSsse3(const std::uint8_t* uv, std::uint8_t* u,
                                                           std::uint8_t* v, int n) {
    // Even bytes (Cb) to the low half, odd bytes (Cr) to the high half.
    const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i a =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 2 * x)), split);
        const __m128i b = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 2 * x + 16)), split);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), _mm_unpacklo_epi64(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), _mm_unpackhi_epi64(a, b));
    }
    DeinterleaveRowScalar(uv, u, v, x, n);
}

__attribute__((target("ssse3"))) void DeinterleaveRowMirrorSsse3(const std::uint8_t* uv,
                                                                 std::uint8_t* u, std::uint8_t* v,
                                                                 int n) {
    // The pairs of 16 bytes in reverse order, Cb then Cr.
    const __m128i split = _mm_setr_epi8(14, 12, 10, 8, 6, 4, 2, 0, 15, 13, 11, 9, 7, 5, 3, 1);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        // Output x.. takes pairs n-1-x down to n-16-x.
        const std::uint8_t* last = uv + 2 * (n - x);
        const __m128i a =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last - 16)), split);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last - 32)), split);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), _mm_unpacklo_epi64(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), _mm_unpackhi_epi64(a, b));
    }
    DeinterleaveRowMirrorScalar(uv, u, v, x, n);
}

__attribute__((target("ssse3"))) inline __m128i Reversed16(__m128i a) {
    return _mm_shuffle_epi8(a, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

__attribute__((target("ssse3"))) void ReverseRowSsse3(const std::uint8_t* src, std::uint8_t* dst,
                                                      int n) {
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - x - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), Reversed16(a));
    }
    ReverseRowScalar(src, dst, x, n);
}

// Swaps 16-byte blocks from both ends, each reversed, until they would
// meet; the middle is reversed byte by byte.
__attribute__((target("ssse3"))) void ReverseRowInPlaceSsse3(std::uint8_t* row, int n) {
    int left = 0;
    int right = n;
    while (right - left >= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + left));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + right - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + left), Reversed16(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + right - 16), Reversed16(a));
        left += 16;
        right -= 16;
    }
    for (--right; left < right; ++left, --right) {
        const std::uint8_t t = row[left];
        row[left] = row[right];
        row[right] = t;
    }
}
#endif

void DeinterleaveRow(const std::uint8_t* uv, std::uint8_t* u, std::uint8_t* v, int n) {
#if defined(__x86_64__)
    if (HaveSsse3()) {
        return DeinterleaveRowSsse3(uv, u, v, n);
    }
#endif
    DeinterleaveRowScalar(uv, u, v, 0, n);
}

void DeinterleaveRowMirror(const std::uint8_t* uv, std::uint8_t* u, std::uint8_t* v, int n) {
#if defined(__x86_64__)
    if (HaveSsse3()) {
        return DeinterleaveRowMirrorSsse3(uv, u, v, n);
    }
#endif
    DeinterleaveRowMirrorScalar(uv, u, v, 0, n);
}

void ReverseRow(const std::uint8_t* src, std::uint8_t* dst, int n) {
#if defined(__x86_64__)
    if (HaveSsse3()) {
        return ReverseRowSsse3(src, dst, n);
    }
#endif
    ReverseRowScalar(src, dst, 0, n);
}

void ReverseRowInPlace(std::uint8_t* row, int n) {
#if defined(__x86_64__)
    if (HaveSsse3()) {
        return ReverseRowInPlaceSsse3(row, n);
    }
#endif
    for (int left = 0, right = n - 1; left < right; ++left, --right) {
        const std::uint8_t t = row[left];
        row[left] = row[right];
        row[right] = t;
    }
}

int CheckNV12(const std::uint8_t* y, int yStep, const std::uint8_t* uv, int uvStep,
              std::uint8_t* dstY, int dstYStep, std::uint8_t* dstU, int dstUStep,
              std::uint8_t* dstV, int dstVStep, IppiSize size) {
    if (int s = CheckI420(dstY, dstYStep, dstU, dstUStep, dstV, dstVStep, size); s != 0) {
        return s;
    }
    if (y == nullptr || uv == nullptr) {
        return kSignalNullPointer;
    }
    if (yStep < size.width || uvStep < 2 * (size.width / 2)) {
        return kSignalStepError;
    }
    return kSignalOk;
}

}  // namespace

int NV12ToI420_8u(const std::uint8_t* y, int yStep, const std::uint8_t* uv, int uvStep,
                  std::uint8_t* dstY, int dstYStep, std::uint8_t* dstU, int dstUStep,
                  std::uint8_t* dstV, int dstVStep, IppiSize size) {
    if (int s =
            CheckNV12(y, yStep, uv, uvStep, dstY, dstYStep, dstU, dstUStep, dstV, dstVStep, size);
        s != 0) {
        return s;
    }
    for (int row = 0; row < size.height; ++row) {
        std::memcpy(Row(dstY, dstYStep, row), Row(y, yStep, row),
                    static_cast<std::size_t>(size.width));
    }
    for (int row = 0; row < size.height / 2; ++row) {
        DeinterleaveRow(Row(uv, uvStep, row), Row(dstU, dstUStep, row), Row(dstV, dstVStep, row),
                        size.width / 2);
    }
    return kSignalOk;
}

int NV12ToI420Mirror_8u(const std::uint8_t* y, int yStep, const std::uint8_t* uv, int uvStep,
                        std::uint8_t* dstY, int dstYStep, std::uint8_t* dstU, int dstUStep,
                        std::uint8_t* dstV, int dstVStep, IppiSize size) {
    if (int s =
            CheckNV12(y, yStep, uv, uvStep, dstY, dstYStep, dstU, dstUStep, dstV, dstVStep, size);
        s != 0) {
        return s;
    }
    for (int row = 0; row < size.height; ++row) {
        ReverseRow(Row(y, yStep, row), Row(dstY, dstYStep, row), size.width);
    }
    for (int row = 0; row < size.height / 2; ++row) {
        DeinterleaveRowMirror(Row(uv, uvStep, row), Row(dstU, dstUStep, row),
                              Row(dstV, dstVStep, row), size.width / 2);
    }
    return kSignalOk;
}

void MirrorPlaneInPlace_8u(std::uint8_t* plane, int step, int width, int height) {
    for (int row = 0; row < height; ++row) {
        ReverseRowInPlace(Row(plane, step, row), width);
    }
}

int YUY2ToI420_8u(const std::uint8_t* yuy2, int step, std::uint8_t* dstY, int dstYStep,
                  std::uint8_t* dstU, int dstUStep, std::uint8_t* dstV, int dstVStep,
                  IppiSize size) {
    if (int s = CheckI420(dstY, dstYStep, dstU, dstUStep, dstV, dstVStep, size); s != 0) {
        return s;
    }
    // A row holds whole pairs: an odd width still has the last pair's bytes.
    if (int s = CheckPacked(yuy2, step, ((size.width + 1) / 2) * 4); s != 0) {
        return s;
    }
    for (int row = 0; row < size.height; ++row) {
        const std::uint8_t* in = Row(yuy2, step, row);
        std::uint8_t* out = Row(dstY, dstYStep, row);
        for (int x = 0; x < size.width; ++x) {
            out[x] = in[2 * x];
        }
    }
    const int cw = size.width / 2;
    for (int row = 0; row < size.height / 2; ++row) {
        const std::uint8_t* in0 = Row(yuy2, step, 2 * row);
        const std::uint8_t* in1 = Row(yuy2, step, 2 * row + 1);
        std::uint8_t* u = Row(dstU, dstUStep, row);
        std::uint8_t* v = Row(dstV, dstVStep, row);
        for (int x = 0; x < cw; ++x) {
            u[x] = static_cast<std::uint8_t>((in0[4 * x + 1] + in1[4 * x + 1] + 1) >> 1);
            v[x] = static_cast<std::uint8_t>((in0[4 * x + 3] + in1[4 * x + 3] + 1) >> 1);
        }
    }
    return kSignalOk;
}

int RGB565ToI420_8u(const std::uint8_t* rgb, int step, std::uint8_t* dstY, int dstYStep,
                    std::uint8_t* dstU, int dstUStep, std::uint8_t* dstV, int dstVStep,
                    IppiSize size) {
    return PackedToI420<Rgb565>(rgb, step, dstY, dstYStep, dstU, dstUStep, dstV, dstVStep, size);
}

int RGB24ToI420_8u(const std::uint8_t* bgr, int step, std::uint8_t* dstY, int dstYStep,
                   std::uint8_t* dstU, int dstUStep, std::uint8_t* dstV, int dstVStep,
                   IppiSize size) {
    return PackedToI420<Bgr24>(bgr, step, dstY, dstYStep, dstU, dstUStep, dstV, dstVStep, size);
}

int ARGBToI420_8u(const std::uint8_t* bgra, int step, std::uint8_t* dstY, int dstYStep,
                  std::uint8_t* dstU, int dstUStep, std::uint8_t* dstV, int dstVStep,
                  IppiSize size) {
    return PackedToI420<Bgra32>(bgra, step, dstY, dstYStep, dstU, dstUStep, dstV, dstVStep, size);
}

int I420ToRGB565_8u(const std::uint8_t* y, int yStep, const std::uint8_t* u, int uStep,
                    const std::uint8_t* v, int vStep, std::uint8_t* rgb, int step, IppiSize size) {
    return I420ToPacked<WriteRgb565>(y, yStep, u, uStep, v, vStep, rgb, step, size);
}

int I420ToRGB24_8u(const std::uint8_t* y, int yStep, const std::uint8_t* u, int uStep,
                   const std::uint8_t* v, int vStep, std::uint8_t* bgr, int step, IppiSize size) {
    return I420ToPacked<WriteBgr24>(y, yStep, u, uStep, v, vStep, bgr, step, size);
}

int I420ToARGB_8u(const std::uint8_t* y, int yStep, const std::uint8_t* u, int uStep,
                  const std::uint8_t* v, int vStep, std::uint8_t* bgra, int step, IppiSize size) {
    return I420ToPacked<WriteBgra32>(y, yStep, u, uStep, v, vStep, bgra, step, size);
}

#if defined(__x86_64__)
namespace {

__attribute__((target("avx2"))) inline __m256i RgbaPixelsAvx2(const std::uint8_t* y, __m256i rv,
                                                              __m256i gv, __m256i bv) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k255 = _mm256_set1_epi32(255);
    const __m256i yv = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)));
    const __m256i yy = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_sub_epi32(yv, _mm256_set1_epi32(16)), _mm256_set1_epi32(kYuvY)),
        _mm256_set1_epi32(32768));
    __m256i r = _mm256_srai_epi32(_mm256_add_epi32(yy, rv), 16);
    __m256i g = _mm256_srai_epi32(_mm256_sub_epi32(yy, gv), 16);
    __m256i b = _mm256_srai_epi32(_mm256_add_epi32(yy, bv), 16);
    r = _mm256_min_epi32(_mm256_max_epi32(r, zero), k255);
    g = _mm256_min_epi32(_mm256_max_epi32(g, zero), k255);
    b = _mm256_min_epi32(_mm256_max_epi32(b, zero), k255);
    return _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                           _mm256_or_si256(_mm256_slli_epi32(b, 16),
                                           _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
}

// YuvToRgb on two rows sharing one chroma row, 8 pixels of each (4 chroma
// pairs) at a time, in 32-bit lanes: the same products, shifts and limits,
// so the same bytes.
__attribute__((target("avx2"))) void RgbaRowPairAvx2(const std::uint8_t* y0, const std::uint8_t* y1,
                                                     const std::uint8_t* u, const std::uint8_t* v,
                                                     std::uint8_t* out0, std::uint8_t* out1,
                                                     int groups) {
    const __m256i k128 = _mm256_set1_epi32(128);
    const __m256i kRV = _mm256_set1_epi32(kYuvRV);
    const __m256i kGU = _mm256_set1_epi32(kYuvGU);
    const __m256i kGV = _mm256_set1_epi32(kYuvGV);
    const __m256i kBU = _mm256_set1_epi32(kYuvBU);
    for (int i = 0; i < groups; ++i) {
        std::int32_t cu, cv;
        std::memcpy(&cu, u + 4 * i, 4);
        std::memcpy(&cv, v + 4 * i, 4);
        const __m128i u2 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(cu), _mm_cvtsi32_si128(cu));
        const __m128i v2 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(cv), _mm_cvtsi32_si128(cv));
        const __m256i cb = _mm256_sub_epi32(_mm256_cvtepu8_epi32(u2), k128);
        const __m256i cr = _mm256_sub_epi32(_mm256_cvtepu8_epi32(v2), k128);
        const __m256i rv = _mm256_mullo_epi32(kRV, cr);
        // yy - 25675 cb - 53279 cr, as one subtrahend: same integer result.
        const __m256i gv =
            _mm256_add_epi32(_mm256_mullo_epi32(kGU, cb), _mm256_mullo_epi32(kGV, cr));
        const __m256i bv = _mm256_mullo_epi32(kBU, cb);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out0 + 32 * i),
                            RgbaPixelsAvx2(y0 + 8 * i, rv, gv, bv));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out1 + 32 * i),
                            RgbaPixelsAvx2(y1 + 8 * i, rv, gv, bv));
    }
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

}  // namespace
#endif

int I420ToRGBA_8u(const std::uint8_t* y, int yStep, const std::uint8_t* u, int uStep,
                  const std::uint8_t* v, int vStep, std::uint8_t* rgba, int step, IppiSize size) {
#if defined(__x86_64__)
    // The renderer converts every shown frame: rows in groups of 8 pixels,
    // the rest (and odd last rows and columns) by the common code.
    const int cw = size.width / 2;
    const int ch = size.height / 2;
    if (HaveAvx2() && ch > 0 && cw >= 4) {
        if (int s = CheckI420(y, yStep, u, uStep, v, vStep, size); s != 0) {
            return s;
        }
        if (int s = CheckPacked(rgba, step, size.width * 4); s != 0) {
            return s;
        }
        const int groups = cw / 4;
        const int done = groups * 8;
        for (int crow = 0; crow < ch; ++crow) {
            RgbaRowPairAvx2(Row(y, yStep, 2 * crow), Row(y, yStep, 2 * crow + 1),
                            Row(u, uStep, crow), Row(v, vStep, crow), Row(rgba, step, 2 * crow),
                            Row(rgba, step, 2 * crow + 1), groups);
        }
        // Columns after the groups on those rows, and an odd last row.
        if (done < size.width) {
            // An odd last column reuses the chroma before it.
            for (int row = 0; row < 2 * ch; ++row) {
                const std::uint8_t* inY = Row(y, yStep, row);
                const std::uint8_t* inU = Row(u, uStep, row / 2);
                const std::uint8_t* inV = Row(v, vStep, row / 2);
                std::uint8_t* out = Row(rgba, step, row);
                for (int x = done; x < size.width; ++x) {
                    const int cx = x / 2 < cw ? x / 2 : cw - 1;
                    int r, g, b;
                    YuvToRgb(inY[x], inU[cx], inV[cx], r, g, b);
                    WriteRgba32::Write(out + x * 4, r, g, b);
                }
            }
        }
        if (2 * ch < size.height) {
            const int row = size.height - 1;
            const std::uint8_t* inY = Row(y, yStep, row);
            const std::uint8_t* inU = Row(u, uStep, ch - 1);
            const std::uint8_t* inV = Row(v, vStep, ch - 1);
            std::uint8_t* out = Row(rgba, step, row);
            for (int x = 0; x < size.width; ++x) {
                const int cx = x / 2 < cw ? x / 2 : cw - 1;
                int r, g, b;
                YuvToRgb(inY[x], inU[cx], inV[cx], r, g, b);
                WriteRgba32::Write(out + x * 4, r, g, b);
            }
        }
        return kSignalOk;
    }
#endif
    return I420ToPacked<WriteRgba32>(y, yStep, u, uStep, v, vStep, rgba, step, size);
}

}  // namespace zor::platform
