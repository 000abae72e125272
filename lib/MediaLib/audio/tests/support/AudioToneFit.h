#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <type_traits>
#include <vector>

namespace zor::medialib::test {

// `frames` samples of a sine, rounded for integer samples.
template <class Sample>
std::vector<Sample> MakeTone(unsigned rate, double hz, double amplitude, std::size_t frames) {
    std::vector<Sample> v(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double x =
            amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        if constexpr (std::is_floating_point_v<Sample>) {
            v[i] = static_cast<Sample>(x);
        } else {
            v[i] = static_cast<Sample>(std::lround(x));
        }
    }
    return v;
}

struct ToneFit {
    double amplitude;
    double residual;  // energy left after the fitted tone, relative to the signal's
};

// Least-squares fit of a sine and cosine of `hz` to x[from..].
template <class Sample>
ToneFit FitTone(const std::vector<Sample>& x, std::size_t from, unsigned rate, double hz) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, xx = 0;
    for (std::size_t i = from; i < x.size(); ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double s = std::sin(w), c = std::cos(w), v = x[i];
        ss += s * s, sc += s * c, cc += c * c, xs += v * s, xc += v * c, xx += v * v;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    const double fitted = a * xs + b * xc;
    return {std::hypot(a, b), xx > 0 ? (xx - fitted) / xx : 0};
}

// Root mean square of x[from..].
template <class Sample>
double Rms(const std::vector<Sample>& x, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < x.size(); ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return x.size() > from ? std::sqrt(sum / static_cast<double>(x.size() - from)) : 0;
}

struct ToneEstimate {
    double hz = 0;         // the fitted frequency; 0 when no tone was found
    double amplitude = 0;  // of the fitted sine
    double rms = 0;        // of the whole stretch
    double residual = 1;   // as FitTone's
};

// The frequency of the one tone in x[from, to) (clamped), fitted by least
// squares near the rate of its rising zero crossings, with its amplitude
// and the stretch's level: what a listener found in a recording window.
template <class Sample>
ToneEstimate EstimateTone(const std::vector<Sample>& x, std::size_t from, std::size_t to,
                          unsigned rate) {
    to = std::min(to, x.size());
    from = std::min(from, to);
    const std::vector<Sample> part(x.begin() + static_cast<std::ptrdiff_t>(from),
                                   x.begin() + static_cast<std::ptrdiff_t>(to));
    ToneEstimate e;
    e.rms = Rms(part, 0);
    double first = -1, last = -1;
    long rises = 0;
    for (std::size_t i = 1; i < part.size(); ++i) {
        if (part[i - 1] < 0 && part[i] >= 0) {
            const double at = static_cast<double>(i - 1) +
                              static_cast<double>(part[i - 1]) / (part[i - 1] - part[i]);
            first = first < 0 ? at : first;
            last = at;
            ++rises;
        }
    }
    if (rises < 3 || e.rms == 0) {
        return e;
    }
    const double coarse = rate * static_cast<double>(rises - 1) / (last - first);
    // Golden-section search of the best fit within 3 % of the coarse value.
    const auto fit = [&](double hz) { return FitTone(part, 0, rate, hz).amplitude; };
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = coarse * 0.97, b = coarse * 1.03;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = fit(c), fd = fit(d);
    while (b - a > 0.01) {
        if (fc > fd) {
            b = d, d = c, fd = fc, c = b - g * (b - a), fc = fit(c);
        } else {
            a = c, c = d, fc = fd, d = a + g * (b - a), fd = fit(d);
        }
    }
    e.hz = (a + b) / 2;
    const ToneFit best = FitTone(part, 0, rate, e.hz);
    e.amplitude = best.amplitude;
    e.residual = best.residual;
    return e;
}

}  // namespace zor::medialib::test
