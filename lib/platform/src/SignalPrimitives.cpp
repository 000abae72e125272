/*
 * Provides array, dot-product, byte-order, two-frequency DFT and IIR filter routines that report
 * problems through status codes. Arguments are checked before output is written. For filtering,
 * IIRGenLowpass_64f produces coefficients in the layout IIRInitAlloc64f_16s reads, an init
 * function turns them into a heap-allocated IirState, and IIR64f_16s_ISfs runs samples through it
 * in place. The state carries its delay values from call to call, so a signal can be fed in
 * consecutive blocks, and it must be released with IIRFree64f_16s.
 */
#include "zor/platform/SignalPrimitives.h"

#include "zor/platform/AlignedMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

namespace zor::platform {

namespace {

// Returns null for a zero count as well as for a byte size that would not fit std::size_t, so null
// does not always mean that memory ran out.
template <class T>
T* AlignedArray(std::uint32_t count) {
    if (count == 0 || count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
        return nullptr;
    }
    return reinterpret_cast<T*>(AlignedMalloc(static_cast<std::size_t>(count) * sizeof(T)));
}

// The pointer is checked before the count: null is an error even for zero elements, while a valid
// pointer with count 0 succeeds and writes nothing.
template <class T>
int Fill(T value, T* destination, std::uint32_t count) {
    if (destination == nullptr) {
        return kSignalNullPointer;
    }
    std::fill_n(destination, count, value);
    return kSignalOk;
}

template <class T>
int Copy(const T* source, T* destination, std::uint32_t count) {
    if (source == nullptr || destination == nullptr) {
        return kSignalNullPointer;
    }
    // memmove lets source and destination overlap.
    if (count != 0) {
        std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(T));
    }
    return kSignalOk;
}

std::int16_t SaturateRound(double v) {
    if (!(v > -32768.5)) {  // also catches NaN
        return v != v ? 0 : -32768;
    }
    if (v >= 32767.5) {
        return 32767;
    }
    return static_cast<std::int16_t>(std::nearbyint(v));
}

}  // namespace

std::int16_t* AlignedMalloc16s(std::uint32_t count) {
    return AlignedArray<std::int16_t>(count);
}

float* AlignedMalloc32f(std::uint32_t count) {
    return AlignedArray<float>(count);
}

int arrayZero_8u(std::uint8_t* destination, std::uint32_t count) {
    return Fill<std::uint8_t>(0, destination, count);
}
int arrayZero_16s(std::int16_t* destination, std::uint32_t count) {
    return Fill<std::int16_t>(0, destination, count);
}
int arrayZero_32f(float* destination, std::uint32_t count) {
    return Fill<float>(0.0f, destination, count);
}
int arraySet_8u(std::uint8_t value, std::uint8_t* destination, std::uint32_t count) {
    return Fill(value, destination, count);
}
int arraySet_16s(std::int16_t value, std::int16_t* destination, std::uint32_t count) {
    return Fill(value, destination, count);
}
int arraySet_32f(float value, float* destination, std::uint32_t count) {
    return Fill(value, destination, count);
}
int arrayCopy_16s(const std::int16_t* source, std::int16_t* destination, std::uint32_t count) {
    return Copy(source, destination, count);
}
int arrayCopy_32f(const float* source, float* destination, std::uint32_t count) {
    return Copy(source, destination, count);
}

// step is the distance in bytes between row starts and may exceed the width; with width 5 and step
// 8, the last 3 bytes of each row stay untouched. A step below the width, including a negative
// one, is rejected because rows would overlap.
int array_iSet_8u_C1R(std::uint8_t value, std::uint8_t* destination, int step, IppiSize size) {
    if (destination == nullptr) {
        return kSignalNullPointer;
    }
    if (size.width <= 0 || size.height <= 0) {
        return kSignalSizeError;
    }
    if (step < size.width) {
        return kSignalStepError;
    }
    for (int row = 0; row < size.height; ++row) {
        // The row index is widened before multiplying so that the offset of a large image does not
        // overflow int.
        std::memset(destination + static_cast<std::ptrdiff_t>(row) * step, value,
                    static_cast<std::size_t>(size.width));
    }
    return kSignalOk;
}

int array_iCopy_8u_C1R(const std::uint8_t* source, int sourceStep, std::uint8_t* destination,
                       int destinationStep, IppiSize size) {
    if (source == nullptr || destination == nullptr) {
        return kSignalNullPointer;
    }
    if (size.width <= 0 || size.height <= 0) {
        return kSignalSizeError;
    }
    if (sourceStep < size.width || destinationStep < size.width) {
        return kSignalStepError;
    }
    // Any non-zero result from CopyRows is reported as a step error.
    return CopyRows(source, sourceStep, destination, destinationStep, size.width, size.height) == 0
               ? kSignalOk
               : kSignalStepError;
}

int arrayMaxAbs_16s(const std::int16_t* source, int count, std::int16_t* result) {
    if (source == nullptr || result == nullptr) {
        return kSignalNullPointer;
    }
    if (count <= 0) {
        return kSignalSizeError;
    }
    // The maximum is kept as int because the magnitude of -32768 is 32768, which does not fit the
    // 16-bit result; it is stored as 32767.
    int best = 0;
    for (int i = 0; i < count; ++i) {
        best = std::max(best, std::abs(static_cast<int>(source[i])));
    }
    *result = static_cast<std::int16_t>(std::min(best, 32767));
    return kSignalOk;
}

int DotProd_16s64s(const std::int16_t* a, const std::int16_t* b, int count, std::int64_t* result) {
    if (a == nullptr || b == nullptr || result == nullptr) {
        return kSignalNullPointer;
    }
    if (count <= 0) {
        return kSignalSizeError;
    }
    std::int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        // One factor is widened first, so product and sum are 64-bit. A product is at most 2^30
        // and count is below 2^31, so the sum stays under 2^61 and cannot overflow.
        sum += static_cast<std::int64_t>(a[i]) * b[i];
    }
    *result = sum;
    return kSignalOk;
}

int SwapBytes_16u(const std::uint16_t* source, std::uint16_t* destination, int count) {
    if (source == nullptr || destination == nullptr) {
        return kSignalNullPointer;
    }
    if (count <= 0) {
        return kSignalSizeError;
    }
    for (int i = 0; i < count; ++i) {
        const std::uint16_t v = source[i];
        // For 0x1234 the shifts give 0x12 and 0x123400; the cast keeps the low 16 bits, 0x3412.
        // Since v is read before the write, source and destination may be the same array, which
        // SwapBytes_16u_I relies on.
        destination[i] = static_cast<std::uint16_t>((v >> 8) | (v << 8));
    }
    return kSignalOk;
}

int SwapBytes_16u_I(std::uint16_t* sourceDestination, int count) {
    return SwapBytes_16u(sourceDestination, sourceDestination, count);
}

// Computes one DFT value for each of two frequencies, given as fractions of the sample rate in [0,
// 1), with a second-order recursion that needs only one cosine per frequency. For frequency 0 and
// samples 1, 2 the recursion yields 1, then 4, and 4 - 1 = 3 is the plain sum.
int GoertzTwo_64f(const double* source, int count, std::complex<double> values[2],
                  const double relativeFrequencies[2]) {
    if (source == nullptr || values == nullptr || relativeFrequencies == nullptr) {
        return kSignalNullPointer;
    }
    if (count <= 0) {
        return kSignalSizeError;
    }
    // Both frequencies are checked before either result is written; the negated test also rejects
    // NaN.
    for (int k = 0; k < 2; ++k) {
        const double f = relativeFrequencies[k];
        if (!(f >= 0.0 && f < 1.0)) {
            return kSignalFrequencyError;
        }
    }
    for (int k = 0; k < 2; ++k) {
        const double w = 2.0 * std::numbers::pi * relativeFrequencies[k];
        const double c = 2.0 * std::cos(w);
        double s1 = 0.0;
        double s2 = 0.0;
        for (int n = 0; n < count; ++n) {
            const double s = source[n] + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // y = s[N-1] - exp(-jw) s[N-2] is the DFT value rotated by exp(jw(N-1)).
        const std::complex<double> y = s1 - std::polar(1.0, -w) * s2;
        // Undoes the rotation so that the phase refers to the first sample.
        values[k] = y * std::polar(1.0, -w * (count - 1));
    }
    return kSignalOk;
}

// Designs a digital low-pass filter from analog poles. taps must hold 2 * (order + 1) values: the
// numerator b[0..order], then the denominator a[0..order] with a[0] = 1. relativeCutoff is a
// fraction of the sample rate below one half, and rippleDb is used only for Chebyshev1. Order 1
// without ripple at cut-off 0.25 has warped = 2 and pole -1, so digitalGain = 2 / 4 and taps
// become 0.5, 0.5, 1, 0, apart from rounding.
int IIRGenLowpass_64f(double relativeCutoff, double rippleDb, int order, double* taps,
                      IirFilterType type) {
    if (taps == nullptr) {
        return kSignalNullPointer;
    }
    if (order < 1 || order > kIirMaxOrder) {
        return kSignalOrderError;
    }
    if (!(relativeCutoff > 0.0 && relativeCutoff < 0.5)) {
        return kSignalFrequencyError;
    }
    if (type == IirFilterType::Chebyshev1 && !(rippleDb > 0.0)) {
        return kSignalRippleError;
    }
    using C = std::complex<double>;
    const double pi = std::numbers::pi;
    // Analog prototype poles for a cut-off of 1 rad/s and its gain.
    std::vector<C> poles;
    double gain = 1.0;
    if (type == IirFilterType::Chebyshev1) {
        const double eps = std::sqrt(std::pow(10.0, rippleDb / 10.0) - 1.0);
        const double mu = std::asinh(1.0 / eps) / order;
        for (int k = 1; k <= order; ++k) {
            const double theta = pi * (2.0 * k - 1.0) / (2.0 * order);
            poles.emplace_back(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
        }
        // Multiplying the negated poles gives the gain that makes the response 1 at zero
        // frequency. Complex poles come in conjugate pairs, so the product is real up to rounding.
        C product = 1.0;
        for (const C& p : poles) {
            product *= -p;
        }
        gain = product.real();
        if (order % 2 == 0) {
            // Even orders start the pass band at the ripple's trough.
            gain /= std::sqrt(1.0 + eps * eps);
        }
    } else {
        // These poles are evenly spaced on the left half of the unit circle, the Butterworth
        // arrangement, whose gain stays 1.
        for (int k = 1; k <= order; ++k) {
            poles.push_back(std::polar(1.0, pi * (2.0 * k + order - 1.0) / (2.0 * order)));
        }
    }
    // Pre-warped cut-off, then the bilinear transform s = 2 (z - 1) / (z + 1).
    const double warped = 2.0 * std::tan(pi * relativeCutoff);
    C denominator = 1.0;
    std::vector<C> zPoles;
    for (const C& p : poles) {
        const C scaled = p * warped;
        zPoles.push_back((2.0 + scaled) / (2.0 - scaled));
        denominator *= (2.0 - scaled);
    }
    // Scaling every pole by warped scales the denominator by warped^order at zero frequency, and
    // this factor compensates.
    gain *= std::pow(warped, order);
    const double digitalGain = (gain / denominator).real();
    // a(z) from the poles, b(z) = gain * (1 + z^-1)^order.
    std::vector<C> a(static_cast<std::size_t>(order) + 1, 0.0);
    a[0] = 1.0;
    for (int i = 0; i < order; ++i) {
        // Multiplies the polynomial by (1 - pole * z^-1) in place. j runs downwards so that a[j -
        // 1] still holds its value from before this pole.
        for (int j = i + 1; j >= 1; --j) {
            a[static_cast<std::size_t>(j)] -=
                zPoles[static_cast<std::size_t>(i)] * a[static_cast<std::size_t>(j) - 1];
        }
    }
    double binomial = 1.0;
    for (int i = 0; i <= order; ++i) {
        taps[i] = digitalGain * binomial;
        // Steps to the next binomial coefficient; order 2 gives 1, 2, 1.
        binomial = binomial * (order - i) / (i + 1);
        taps[order + 1 + i] = a[static_cast<std::size_t>(i)].real();
    }
    return kSignalOk;
}

// A cascade of sections in which the output of one feeds the next. Filtering modifies the delay
// values, so separate signals need separate states.
struct IirState {
    struct Section {
        std::vector<double> b;
        std::vector<double> a;      // a[0] == 1
        std::vector<double> delay;  // transposed direct form II, size order
    };
    std::vector<Section> sections;
};

namespace {

// Writes the caller's pointer only on success; the caller then owns the state.
int MakeState(IirState** state, std::vector<IirState::Section> sections) {
    auto* s = new (std::nothrow) IirState;
    if (s == nullptr) {
        return kSignalMemoryError;
    }
    s->sections = std::move(sections);
    *state = s;
    return kSignalOk;
}

// Divides all coefficients by a[0] to make the stored a[0] equal 1, which the filter loop assumes;
// a zero a[0] is refused. b and a each supply order + 1 values, delay supplies order values, and a
// null delay starts the section from silence.
bool MakeSection(const double* b, const double* a, int order, const double* delay,
                 IirState::Section& section) {
    if (a[0] == 0.0) {
        return false;
    }
    section.b.assign(b, b + order + 1);
    section.a.assign(a, a + order + 1);
    for (int i = 0; i <= order; ++i) {
        section.b[static_cast<std::size_t>(i)] /= a[0];
        section.a[static_cast<std::size_t>(i)] /= a[0];
    }
    section.delay.assign(static_cast<std::size_t>(order), 0.0);
    if (delay != nullptr) {
        std::copy_n(delay, order, section.delay.begin());
    }
    return true;
}

}  // namespace

int IIRInitAlloc64f_16s(IirState** state, const double* taps, int order, const double* delayLine) {
    if (state == nullptr || taps == nullptr) {
        return kSignalNullPointer;
    }
    if (order < 1 || order > 4 * kIirMaxOrder) {
        return kSignalOrderError;
    }
    std::vector<IirState::Section> sections(1);
    if (!MakeSection(taps, taps + order + 1, order, delayLine, sections[0])) {
        return kSignalSizeError;
    }
    return MakeState(state, std::move(sections));
}

// Each biquad takes six taps, b0 b1 b2 a0 a1 a2, and two delay values; biquad 1 therefore starts
// at taps[6] and delayLine[2].
int IIRInitAlloc64f_BiQuad_16s(IirState** state, const double* taps, int biquads,
                               const double* delayLine) {
    if (state == nullptr || taps == nullptr) {
        return kSignalNullPointer;
    }
    if (biquads < 1 || biquads > 2 * kIirMaxOrder) {
        return kSignalOrderError;
    }
    std::vector<IirState::Section> sections(static_cast<std::size_t>(biquads));
    for (int i = 0; i < biquads; ++i) {
        const double* t = taps + 6 * i;
        if (!MakeSection(t, t + 3, 2, delayLine != nullptr ? delayLine + 2 * i : nullptr,
                         sections[static_cast<std::size_t>(i)])) {
            return kSignalSizeError;
        }
    }
    return MakeState(state, std::move(sections));
}

int IIR64f_16s_ISfs(std::int16_t* sourceDestination, int count, IirState* state, int scale) {
    if (sourceDestination == nullptr || state == nullptr) {
        return kSignalNullPointer;
    }
    if (count <= 0) {
        return kSignalSizeError;
    }
    // The result is multiplied by 2^-scale, so scale 3 divides by 8 and a negative scale
    // amplifies.
    const double factor = std::ldexp(1.0, -scale);
    for (int n = 0; n < count; ++n) {
        double x = sourceDestination[n];
        for (IirState::Section& s : state->sections) {
            const std::size_t order = s.delay.size();
            const double y = s.b[0] * x + s.delay[0];
            // Shifts the delay line in ascending order, because delay[i + 1] must be read before
            // it is overwritten. With order 1 the loop does not run and only the last element is
            // updated; the init functions ensure that order is at least 1.
            for (std::size_t i = 0; i + 1 < order; ++i) {
                s.delay[i] = s.b[i + 1] * x - s.a[i + 1] * y + s.delay[i + 1];
            }
            s.delay[order - 1] = s.b[order] * x - s.a[order] * y;
            x = y;
        }
        // Scaling, rounding and clamping happen only after the last section, so intermediate
        // values keep double precision.
        sourceDestination[n] = SaturateRound(x * factor);
    }
    return kSignalOk;
}

// Accepts null, since delete ignores it.
int IIRFree64f_16s(IirState* state) {
    delete state;
    return kSignalOk;
}

int SignalInitStatic() {
    return kSignalOk;
}

}  // namespace zor::platform
