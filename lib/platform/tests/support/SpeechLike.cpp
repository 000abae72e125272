#include "SpeechLike.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zor::test {

namespace {

// Two-pole resonator at `frequency` with `bandwidth`, unity peak gain.
struct Resonator {
    double y1 = 0.0;
    double y2 = 0.0;
    double Step(double x, double frequency, double bandwidth, double rate) {
        const double r = std::exp(-std::numbers::pi * bandwidth / rate);
        const double c = 2.0 * r * std::cos(2.0 * std::numbers::pi * frequency / rate);
        const double y = (1.0 - r) * x + c * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace

std::vector<std::int16_t> SpeechLikeSignal(int sampleRate, int samples, unsigned seed) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::max(samples, 0)));
    std::uint32_t noise = seed * 2654435761u + 1;
    const double rate = sampleRate;
    Resonator f1, f2, f3;
    double phase = 0.0;
    std::vector<double> raw(out.size());
    double peak = 1e-9;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 160.0 + 60.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t + seed);
        phase += pitch / rate;
        double excitation = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            excitation = 1.0;
        }
        noise = noise * 1664525u + 1013904223u;
        const double breath = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.08;
        const double syllable = std::fmod(t + 0.05 * seed, 0.25);
        const double envelope = syllable < 0.2 ? std::sin(std::numbers::pi * syllable / 0.2) : 0.0;
        const double x = (excitation + breath) * envelope;
        const double nyquist = rate / 2.0 - 200.0;
        const double v1 =
            f1.Step(x, std::min(500.0 + 250.0 * std::sin(3.1 * t), nyquist), 90.0, rate);
        const double v2 =
            f2.Step(x, std::min(1500.0 + 600.0 * std::sin(2.3 * t + 1.0), nyquist), 120.0, rate);
        const double v3 =
            f3.Step(x, std::min(2600.0 + 300.0 * std::sin(1.7 * t), nyquist), 160.0, rate);
        raw[i] = v1 + 0.6 * v2 + 0.3 * v3 + 0.2 * breath * envelope;
        peak = std::max(peak, std::abs(raw[i]));
    }
    const double gain = 16000.0 / peak;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(std::lround(raw[i] * gain));
    }
    return out;
}

}  // namespace zor::test
