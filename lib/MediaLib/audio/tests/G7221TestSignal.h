// Speech-like test signal and SNR measure shared by the G.722.1 tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor::medialib::test {

// A voiced sound: a gliding pitch with harmonics shaped by three formants and a spectral
// tilt up to 45 % of the rate, a 4 Hz syllable envelope and a little noise.
inline std::vector<std::int16_t> G7221Speech(std::size_t samples, int rate) {
    std::vector<std::int16_t> out(samples);
    std::uint32_t seed = 1;
    double phase = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = 0.55 + 0.45 * std::sin(2 * M_PI * 4 * t);
        const double f0 = 130 + 25 * std::sin(2 * M_PI * 1.3 * t);
        phase += 2 * M_PI * f0 / rate;
        double v = 0;
        for (int h = 1; f0 * h <= rate * 0.45; ++h) {
            const double f = f0 * h;
            const double formants = 1 + 2 * std::exp(-std::pow((f - 500) / 200, 2)) +
                                    1.5 * std::exp(-std::pow((f - 1500) / 300, 2)) +
                                    std::exp(-std::pow((f - 2500) / 400, 2));
            v += formants / (1 + f / 800) * std::sin(h * phase + h * h * 0.7);
        }
        seed = seed * 1664525u + 1013904223u;
        v += ((seed >> 9) / 8388608.0 - 1.0) * 0.02;
        out[i] = static_cast<std::int16_t>(std::lround(3000 * envelope * v));
    }
    return out;
}

// SNR in dB of `test` against `reference`, `test` lagging by `delay` samples, from `skip`.
template <typename A, typename B>
double G7221Snr(const std::vector<A>& reference, const std::vector<B>& test, std::size_t delay,
                std::size_t skip) {
    double signal = 0;
    double error = 0;
    for (std::size_t i = skip; i < reference.size() && i + delay < test.size(); ++i) {
        const double r = reference[i];
        const double d = r - static_cast<double>(test[i + delay]);
        signal += r * r;
        error += d * d;
    }
    return 10 * std::log10(signal / (error + 1e-9));
}

}  // namespace zor::medialib::test
