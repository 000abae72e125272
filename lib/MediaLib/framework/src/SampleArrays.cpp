#include "zor/medialib/SampleArrays.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Both conversions clamp before converting: the bounds are whole numbers,
// so this equals converting and then limiting, and keeps the integer
// conversion in range.
inline float Clamp16(float x) {
    return std::min(std::max(x, -32768.0f), 32767.0f);
}

}  // namespace

extern "C" {

void arrayAdd_32f(const float* a, const float* b, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = a[i] + b[i];
    }
}

void arrayAdd_32f_I(const float* src, float* srcdst, int n) {
    for (int i = 0; i < n; ++i) {
        srcdst[i] += src[i];
    }
}

void arraySub_32f(const float* a, const float* b, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = a[i] - b[i];
    }
}

void arrayMulC_32f_I(float value, float* srcdst, int n) {
    for (int i = 0; i < n; ++i) {
        srcdst[i] *= value;
    }
}

float SquareSum(const float* p, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        sum += p[i] * p[i];
    }
    return sum;
}

void ConvertShortToFloat(const short* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = static_cast<float>(src[i]);
    }
}

void ConvertFloatToTruncatedShort(const float* src, short* dst, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 lo = _mm_set1_ps(-32768.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    for (; i + 8 <= n; i += 8) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + i), lo), hi);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + i + 4), lo), hi);
        const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
    }
#endif
    for (; i < n; ++i) {
        dst[i] = static_cast<short>(std::trunc(Clamp16(src[i])));
    }
}

void ConvertFloatToRoundedShort(const float* src, short* dst, int n) {
    int i = 0;
#if defined(__SSE2__)
    // _mm_cvtps_epi32 rounds in the current mode: to nearest, ties to even.
    const __m128 lo = _mm_set1_ps(-32768.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    for (; i + 8 <= n; i += 8) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + i), lo), hi);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + i + 4), lo), hi);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
    }
#endif
    for (; i < n; ++i) {
        dst[i] = static_cast<short>(std::nearbyint(Clamp16(src[i])));
    }
}

float arrayMin_32f(const float* p, int n) {
    float m = std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) {
        m = std::min(m, p[i]);
    }
    return m;
}

float arrayMax_32f(const float* p, int n) {
    float m = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) {
        m = std::max(m, p[i]);
    }
    return m;
}

}  // extern "C"
