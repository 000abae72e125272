/*
 * Checks the signal routines against results that can be worked out independently: direct sums,
 * textbook coefficients, and measured peaks. The tests cover aligned memory, region fills and
 * copies, 16-bit arithmetic, Goertzel values, filter design and filtering. Filters are used in a
 * fixed order: coefficients are designed or written out, a state is allocated from them, blocks
 * are filtered in place through that state, and the state is freed. Wrong arguments are expected
 * to come back as status codes.
 */
#include "zor/platform/SignalPrimitives.h"

#include "zor/platform/AlignedMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace zor::platform {
namespace {

TEST(SignalPrimitives, TypedAllocationsAreAlignedAndSized) {
    std::int16_t* s = AlignedMalloc16s(1001);
    float* f = AlignedMalloc32f(333);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % kBufferAlignment, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % kBufferAlignment, 0u);
    EXPECT_EQ(arraySet_16s(-7, s, 1001), kSignalOk);  // ASan checks the size
    EXPECT_EQ(arraySet_32f(0.5f, f, 333), kSignalOk);
    // The last element of each odd-sized block is read, so a fill that stops short of the tail
    // shows up.
    EXPECT_EQ(s[1000], -7);
    EXPECT_EQ(f[332], 0.5f);
    EXPECT_EQ(arrayZero_16s(s, 1001), kSignalOk);
    EXPECT_EQ(s[500], 0);
    AlignedFree(s);
    AlignedFree(f);
    // A length of zero gives a null pointer, not an empty block.
    EXPECT_EQ(AlignedMalloc16s(0), nullptr);
    EXPECT_EQ(AlignedMalloc32f(0), nullptr);
}

TEST(SignalPrimitives, RegionFillAndCopyTouchOnlyTheRegion) {
    int pitch = 0;
    std::uint8_t* image = PitchedMalloc(10, 4, pitch);
    ASSERT_NE(image, nullptr);
    std::vector<std::uint8_t> plain(static_cast<std::size_t>(pitch) * 4, 0xAA);
    // Fills whole rows including the padding up to the pitch, so a stray write there is noticed as
    // well.
    ASSERT_EQ(arraySet_8u(0xAA, image, static_cast<std::uint32_t>(pitch * 4)), kSignalOk);
    // Starting at column 1, three wide and two high, the region covers columns 1 to 3 of rows 0
    // and 1.
    ASSERT_EQ(array_iSet_8u_C1R(0x10, image + 1, pitch, IppiSize{3, 2}), kSignalOk);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < pitch; ++col) {
            const bool inside = row < 2 && col >= 1 && col < 4;
            EXPECT_EQ(image[row * pitch + col], inside ? 0x10 : 0xAA) << row << "," << col;
        }
    }
    // Copy a 3x2 region into a buffer with a 5-byte step.
    std::vector<std::uint8_t> out(5 * 2, 0);
    ASSERT_EQ(array_iCopy_8u_C1R(image + 1, pitch, out.data(), 5, IppiSize{3, 2}), kSignalOk);
    // The last two bytes of each 5-byte row lie outside the region and keep their zeros.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x10, 0x10, 0x10, 0, 0, 0x10, 0x10, 0x10, 0, 0}));
    // Faults leave everything as it was.
    EXPECT_EQ(array_iSet_8u_C1R(0, image, 2, IppiSize{3, 1}), kSignalStepError);
    EXPECT_EQ(array_iSet_8u_C1R(0, image, pitch, IppiSize{0, 1}), kSignalSizeError);
    EXPECT_EQ(array_iSet_8u_C1R(0, nullptr, pitch, IppiSize{1, 1}), kSignalNullPointer);
    EXPECT_EQ(array_iCopy_8u_C1R(image, pitch, out.data(), 2, IppiSize{3, 1}), kSignalStepError);
    // The refused copy would have put 0xAA here, from column 0 of the image.
    EXPECT_EQ(out[0], 0x10);
    AlignedFree(image);
}

TEST(SignalPrimitives, MaxAbsSaturatesAndDotProductDoesNotOverflow) {
    std::int16_t result = 0;
    const std::vector<std::int16_t> a{3, -100, 42};
    ASSERT_EQ(arrayMaxAbs_16s(a.data(), 3, &result), kSignalOk);
    EXPECT_EQ(result, 100);
    const std::vector<std::int16_t> b{5, -32768, 32767};
    ASSERT_EQ(arrayMaxAbs_16s(b.data(), 3, &result), kSignalOk);
    // The magnitude of -32768 is 32768, which has no signed 16-bit form, so the result is held at
    // 32767.
    EXPECT_EQ(result, 32767);
    EXPECT_EQ(arrayMaxAbs_16s(b.data(), 0, &result), kSignalSizeError);

    // 8192 full-scale squares exceed 32 bits by far.
    const std::vector<std::int16_t> loud(8192, -32768);
    std::int64_t sum = 0;
    ASSERT_EQ(DotProd_16s64s(loud.data(), loud.data(), 8192, &sum), kSignalOk);
    // Each square is 2^30, so two already overflow a signed 32-bit sum; all 8192 make 2^43. The LL
    // suffix keeps the expected value in 64 bits too.
    EXPECT_EQ(sum, 8192LL * 32768 * 32768);
    const std::vector<std::int16_t> c{1, 2, 3};
    const std::vector<std::int16_t> d{-4, 5, 6};
    ASSERT_EQ(DotProd_16s64s(c.data(), d.data(), 3, &sum), kSignalOk);
    // -4 + 10 + 18 = 24, so negative products are subtracted properly.
    EXPECT_EQ(sum, 24);
}

TEST(SignalPrimitives, SwapBytesCopyingAndInPlace) {
    const std::vector<std::uint16_t> in{0x1234, 0xABCD, 0x00FF};
    std::vector<std::uint16_t> out(3, 0);
    ASSERT_EQ(SwapBytes_16u(in.data(), out.data(), 3), kSignalOk);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{0x3412, 0xCDAB, 0xFF00}));
    // Swapping twice restores the input, which checks the in-place form against the copying one.
    ASSERT_EQ(SwapBytes_16u_I(out.data(), 3), kSignalOk);
    EXPECT_EQ(out, in);
}

TEST(SignalPrimitives, GoertzelGivesTheDftValue) {
    // 106 samples at 8 kHz, as the DTMF detector takes them: a 770 Hz tone of
    // amplitude 1000 plus a 1336 Hz one of 500.
    constexpr int n = 106;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 1000.0 * std::sin(2 * std::numbers::pi * 770.0 * i / 8000.0) +
               500.0 * std::cos(2 * std::numbers::pi * 1336.0 * i / 8000.0 + 0.3);
    }
    // Frequencies are fractions of the sampling rate. They need not be whole DFT bins: 770 Hz
    // makes about 10.2 cycles in 106 samples.
    const double freqs[2] = {770.0 / 8000.0, 1540.0 / 8000.0};
    std::complex<double> values[2];
    ASSERT_EQ(GoertzTwo_64f(x.data(), n, values, freqs), kSignalOk);
    for (int k = 0; k < 2; ++k) {
        // The reference is the plain sum over x[i] * e^(-2*pi*j*f*i), so the phase of the result
        // is checked along with its size.
        std::complex<double> dft = 0.0;
        for (int i = 0; i < n; ++i) {
            dft += x[i] * std::polar(1.0, -2 * std::numbers::pi * freqs[k] * i);
        }
        EXPECT_NEAR(values[k].real(), dft.real(), 1e-6 * n * 1000) << k;
        EXPECT_NEAR(values[k].imag(), dft.imag(), 1e-6 * n * 1000) << k;
    }
    // The tone's own bin holds about half its energy per sample, its
    // harmonic little.
    EXPECT_NEAR(std::abs(values[0]), 1000.0 * n / 2, 1000.0 * n * 0.05);
    EXPECT_LT(std::abs(values[1]), 0.1 * std::abs(values[0]));
    // One frequency out of range is enough for the call to be refused, although the other is
    // valid.
    const double bad[2] = {0.1, 1.0};
    EXPECT_EQ(GoertzTwo_64f(x.data(), n, values, bad), kSignalFrequencyError);
}

// Evaluates the transfer function on the unit circle. The taps hold order + 1 numerator values
// followed by order + 1 denominator values, so for order 2 the denominator starts at taps[3].
double Magnitude(const double* taps, int order, double relativeFrequency) {
    std::complex<double> num = 0.0;
    std::complex<double> den = 0.0;
    for (int i = 0; i <= order; ++i) {
        const std::complex<double> z =
            std::polar(1.0, -2 * std::numbers::pi * relativeFrequency * i);
        num += taps[i] * z;
        den += taps[order + 1 + i] * z;
    }
    return std::abs(num / den);
}

TEST(SignalPrimitives, ButterworthDesignMatchesTheTextbookSecondOrder) {
    // Second order, cut-off at a quarter of the sampling rate.
    double taps[6];
    ASSERT_EQ(IIRGenLowpass_64f(0.25, 0.0, 2, taps, IirFilterType::Butterworth), kSignalOk);
    // At a quarter of the rate the prewarped cut-off tan(pi/4) is 1, so b0 = 1 / (2 + sqrt 2) =
    // 0.29289, b1 is twice that, a1 vanishes and a2 = (2 - sqrt 2) / (2 + sqrt 2) = 0.17157. The
    // ripple argument of 0.0 is accepted for this filter type.
    const double expected[6] = {0.29289321881, 0.58578643763, 0.29289321881,
                                1.0,           0.0,           0.17157287525};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(taps[i], expected[i], 1e-9) << i;
    }
}

TEST(SignalPrimitives, ChebyshevDesignIsEquirippleInThePassBand) {
    // The DTMF detector's low-pass: order 6, 0.1 dB, 3300 Hz at 16 kHz and 48 kHz.
    for (double rate : {16000.0, 48000.0}) {
        const double cutoff = 3300.0 / rate;
        double taps[14];
        ASSERT_EQ(IIRGenLowpass_64f(cutoff, 0.1, 6, taps, IirFilterType::Chebyshev1), kSignalOk);
        // Index 7 is a0 for order 6, and the design must be normalized to it.
        EXPECT_EQ(taps[7], 1.0);
        // 0.1 dB below 1 is about 0.98855. The pass band may move only between this and 1, and the
        // scan must find both limits.
        const double trough = std::pow(10.0, -0.1 / 20.0);
        double peak = 0.0;
        double low = 2.0;
        for (int i = 0; i <= 1000; ++i) {
            const double m = Magnitude(taps, 6, cutoff * i / 1000.0);
            peak = std::max(peak, m);
            low = std::min(low, m);
        }
        EXPECT_NEAR(peak, 1.0, 1e-6) << rate;
        EXPECT_NEAR(low, trough, 1e-6) << rate;
        // A Chebyshev filter of even order starts at the bottom of its ripple at zero frequency;
        // an odd one would start at 1.
        EXPECT_NEAR(Magnitude(taps, 6, 0.0), trough, 1e-9) << rate;  // even order
        EXPECT_NEAR(Magnitude(taps, 6, cutoff), trough, 1e-9) << rate;
        // Six poles: far down an octave above the cut-off.
        EXPECT_LT(Magnitude(taps, 6, std::min(2 * cutoff, 0.49)), std::pow(10.0, -40.0 / 20.0));
    }
    double taps[14];
    // Half the sampling rate, order 0 and, for this filter type, a ripple of 0 are each refused
    // with their own status.
    EXPECT_EQ(IIRGenLowpass_64f(0.5, 0.1, 6, taps, IirFilterType::Chebyshev1),
              kSignalFrequencyError);
    EXPECT_EQ(IIRGenLowpass_64f(0.2, 0.1, 0, taps, IirFilterType::Chebyshev1), kSignalOrderError);
    EXPECT_EQ(IIRGenLowpass_64f(0.2, 0.0, 6, taps, IirFilterType::Chebyshev1), kSignalRippleError);
}

std::vector<std::int16_t> Tone(double relativeFrequency, double amplitude, int n) {
    std::vector<std::int16_t> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * relativeFrequency * i)));
    }
    return x;
}

// Widened to int before abs, so -32768 counts as 32768. The start index lets callers skip the time
// a filter needs to settle.
int Peak(const std::vector<std::int16_t>& x, std::size_t from) {
    int peak = 0;
    for (std::size_t i = from; i < x.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(x[i])));
    }
    return peak;
}

TEST(SignalPrimitives, IirFilterPassesAndStopsAcrossCalls) {
    double taps[14];
    ASSERT_EQ(IIRGenLowpass_64f(3300.0 / 16000.0, 0.1, 6, taps, IirFilterType::Chebyshev1),
              kSignalOk);
    struct Case {
        double frequency;  // relative
        int scale;
        double low, high;  // expected settled peak
    };
    // In the pass band the gain lies between 0.98855 and 1, so a peak of 10000 stays close to
    // itself at scale 0 and is halved at scale 1. The 7000 Hz tone lies above the 3300 Hz cut-off
    // and must nearly vanish.
    for (const Case& c :
         {Case{1000.0 / 16000.0, 0, 9880, 10010}, Case{1000.0 / 16000.0, 1, 4940, 5005},
          Case{7000.0 / 16000.0, 0, 0, 20}}) {
        // A new state for each case, so that no history from the previous tone enters the next.
        IirState* state = nullptr;
        ASSERT_EQ(IIRInitAlloc64f_16s(&state, taps, 6, nullptr), kSignalOk);
        std::vector<std::int16_t> x = Tone(c.frequency, 10000.0, 1600);
        // In blocks of 160: the history carries over from one call to the next.
        for (std::size_t at = 0; at < x.size(); at += 160) {
            ASSERT_EQ(IIR64f_16s_ISfs(x.data() + at, 160, state, c.scale), kSignalOk);
        }
        // The first 800 of the 1600 samples are left out as settling time.
        const int peak = Peak(x, 800);
        EXPECT_GE(peak, c.low) << c.frequency << " " << c.scale;
        EXPECT_LE(peak, c.high) << c.frequency << " " << c.scale;
        IIRFree64f_16s(state);
    }
}

TEST(SignalPrimitives, IirFilterSaturatesAndBiquadCascadeEqualsDirectForm) {
    // y = 2x: full-scale input saturates at both ends.
    const double doubling[4] = {2.0, 0.0, 1.0, 0.0};
    IirState* state = nullptr;
    ASSERT_EQ(IIRInitAlloc64f_16s(&state, doubling, 1, nullptr), kSignalOk);
    std::vector<std::int16_t> x{20000, -20000, 100, -32768};
    ASSERT_EQ(IIR64f_16s_ISfs(x.data(), 4, state, 0), kSignalOk);
    EXPECT_EQ(x, (std::vector<std::int16_t>{32767, -32768, 200, -32768}));
    IIRFree64f_16s(state);

    // Two second-order sections against their product as one 4th-order filter.
    const double sections[12] = {0.2, 0.4, 0.2, 1.0, -0.5, 0.3, 0.3, 0.1, 0.3, 2.0, 0.4, 0.2};
    // Second section normalized by its a0 = 2.
    const double b2[3] = {0.15, 0.05, 0.15};
    const double a2[3] = {1.0, 0.2, 0.1};
    double direct[10] = {};
    // Multiplying the polynomials gives the equivalent single filter: terms i and j add to power i
    // + j, numerator in 0 to 4 and denominator in 5 to 9. For example direct[6] = 1.0 * 0.2 + -0.5
    // * 1.0 = -0.3.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            direct[i + j] += sections[i] * b2[j];
            direct[5 + i + j] += sections[3 + i] * a2[j];
        }
    }
    IirState* cascade = nullptr;
    IirState* single = nullptr;
    ASSERT_EQ(IIRInitAlloc64f_BiQuad_16s(&cascade, sections, 2, nullptr), kSignalOk);
    ASSERT_EQ(IIRInitAlloc64f_16s(&single, direct, 4, nullptr), kSignalOk);
    std::vector<std::int16_t> p = Tone(0.03, 8000.0, 400);
    // Copied before filtering, because the filter overwrites its input.
    std::vector<std::int16_t> q = p;
    ASSERT_EQ(IIR64f_16s_ISfs(p.data(), 400, cascade, 0), kSignalOk);
    ASSERT_EQ(IIR64f_16s_ISfs(q.data(), 400, single, 0), kSignalOk);
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The two forms do their arithmetic in a different order, so rounding to 16 bits may
        // differ by one.
        EXPECT_NEAR(p[i], q[i], 1) << i;
    }
    IIRFree64f_16s(cascade);
    IIRFree64f_16s(single);
    // Freeing a null state must be harmless.
    IIRFree64f_16s(nullptr);
}

}  // namespace
}  // namespace zor::platform
