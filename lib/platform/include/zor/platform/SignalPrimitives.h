#pragma once

// Vector and signal-processing primitives of the audio and video paths.
// Every function returns a status: 0 on success, one of the negative
// SignalStatus values otherwise. Buffers come from AlignedMemory.h.

#include <complex>
#include <cstddef>
#include <cstdint>

namespace zor::platform {

enum SignalStatus : int {
    kSignalOk = 0,
    kSignalSizeError = -6,        // a count, width or height out of range
    kSignalNullPointer = -8,      // a required pointer is null
    kSignalMemoryError = -9,      // state memory could not be had
    kSignalStepError = -14,       // a row step smaller than the row
    kSignalInterpError = -22,     // an unknown interpolation mode
    kSignalOrderError = -25,      // a filter order out of range
    kSignalFrequencyError = -27,  // a relative frequency outside [0, 0.5)
    kSignalRippleError = -28,     // a non-positive pass-band ripple
};

// Width and height of an image region in pixels.
struct IppiSize {
    int width = 0;
    int height = 0;
};

// --- aligned allocation (AlignedMalloc / AlignedFree underneath) ---

// `count` elements aligned to kBufferAlignment; null when count is 0 or the
// memory cannot be had. Free with AlignedFree.
std::int16_t* AlignedMalloc16s(std::uint32_t count);
float* AlignedMalloc32f(std::uint32_t count);

// --- fill and copy ---

int arrayZero_8u(std::uint8_t* destination, std::uint32_t count);
int arrayZero_16s(std::int16_t* destination, std::uint32_t count);
int arrayZero_32f(float* destination, std::uint32_t count);
int arraySet_8u(std::uint8_t value, std::uint8_t* destination, std::uint32_t count);
int arraySet_16s(std::int16_t value, std::int16_t* destination, std::uint32_t count);
int arraySet_32f(float value, float* destination, std::uint32_t count);
// Byte copies use CopyRows (AlignedMemory.h) or memcpy.
int arrayCopy_16s(const std::int16_t* source, std::int16_t* destination, std::uint32_t count);
int arrayCopy_32f(const float* source, float* destination, std::uint32_t count);

// Fills a one-channel 8-bit region of `size` whose rows are `step` bytes apart.
int array_iSet_8u_C1R(std::uint8_t value, std::uint8_t* destination, int step, IppiSize size);
// Copies a one-channel 8-bit region row by row.
int array_iCopy_8u_C1R(const std::uint8_t* source, int sourceStep, std::uint8_t* destination,
                       int destinationStep, IppiSize size);

// --- measures ---

// Largest absolute value of `count` samples; |-32768| saturates to 32767.
int arrayMaxAbs_16s(const std::int16_t* source, int count, std::int16_t* result);
// Sum of a[i] * b[i] in 64 bits (with a == b: the sum of squares).
int DotProd_16s64s(const std::int16_t* a, const std::int16_t* b, int count, std::int64_t* result);

// Swaps the two bytes of every 16-bit word.
int SwapBytes_16u(const std::uint16_t* source, std::uint16_t* destination, int count);
int SwapBytes_16u_I(std::uint16_t* sourceDestination, int count);

// --- Goertzel ---

// The DFT value sum x[n] * exp(-j 2 pi f n) of the window at two frequencies,
// each given as a fraction of the sampling rate in [0, 1).
int GoertzTwo_64f(const double* source, int count, std::complex<double> values[2],
                  const double relativeFrequencies[2]);

// --- IIR filters ---

enum class IirFilterType : int { Butterworth = 0, Chebyshev1 = 1 };

inline constexpr int kIirMaxOrder = 12;

// Designs a digital low-pass of `order` (1..kIirMaxOrder) with its cut-off at
// `relativeCutoff` of the sampling rate (0 < f < 0.5) by the bilinear
// transform. `taps` receives 2 * (order + 1) values: b0..bN, then a0..aN with
// a0 = 1. A Chebyshev type I design has `rippleDb` of pass-band ripple and
// reaches its peak gain 1 in the pass band; Butterworth ignores the ripple.
int IIRGenLowpass_64f(double relativeCutoff, double rippleDb, int order, double* taps,
                      IirFilterType type);

// Opaque filter state; one filter, used by one thread at a time.
struct IirState;

// A direct-form filter of `order` from taps as IIRGenLowpass_64f writes them
// (a0 need not be 1: the taps are normalized by it). `delayLine` (order
// values) may be null for a zero history.
int IIRInitAlloc64f_16s(IirState** state, const double* taps, int order, const double* delayLine);
// A cascade of `biquads` second-order sections, six taps each (b0 b1 b2 a0 a1
// a2). `delayLine` (2 values per section) may be null.
int IIRInitAlloc64f_BiQuad_16s(IirState** state, const double* taps, int biquads,
                               const double* delayLine);
// Filters in place in double precision; each output is scaled by 2^-scale,
// rounded to nearest and saturated to 16 bits. The history carries over.
int IIR64f_16s_ISfs(std::int16_t* sourceDestination, int count, IirState* state, int scale);
// Releases a state; null is allowed.
int IIRFree64f_16s(IirState* state);

// Selects the processor-specific code paths; nothing to select here.
int SignalInitStatic();

}  // namespace zor::platform
