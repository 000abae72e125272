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

namespace detail {

// |DFT|^2 of `windowed` at `hz` (Goertzel).
inline double Power(const std::vector<double>& windowed, unsigned rate, double hz) {
    const double c = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double s1 = 0, s2 = 0;
    for (const double v : windowed) {
        const double s0 = v + c * s1 - s2;
        s2 = s1, s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

}  // namespace detail

// The frequency of the strongest tone in x[from, to) (clamped), its fitted
// amplitude and the stretch's level: what a listener found in a recording
// window. The peak of a scan over a short head of the window, then least-
// squares fits over ever longer heads, each within the last one's error.
template <class Sample>
ToneEstimate EstimateTone(const std::vector<Sample>& x, std::size_t from, std::size_t to,
                          unsigned rate) {
    to = std::min(to, x.size());
    from = std::min(from, to);
    const std::vector<Sample> part(x.begin() + static_cast<std::ptrdiff_t>(from),
                                   x.begin() + static_cast<std::ptrdiff_t>(to));
    ToneEstimate e;
    e.rms = Rms(part, 0);
    if (part.size() < 64 || e.rms == 0) {
        return e;
    }
    std::size_t n = std::min<std::size_t>(part.size(), 4096);
    const double step = static_cast<double>(rate) / n;
    std::vector<double> windowed(n);  // Hann
    for (std::size_t i = 0; i < n; ++i) {
        windowed[i] =
            (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n)) * part[i];
    }
    double hz = 0, best = -1;
    for (double f = step; f < rate / 2.0; f += step / 2) {
        const double p = detail::Power(windowed, rate, f);
        if (p > best) {
            best = p, hz = f;
        }
    }
    double error = step;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (;;) {
        const std::vector<Sample> head(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
        const auto fit = [&](double f) { return FitTone(head, 0, rate, f).amplitude; };
        double a = hz - error, b = hz + error;
        double c = b - g * (b - a), d = a + g * (b - a);
        double fc = fit(c), fd = fit(d);
        while (b - a > 1e-4 * hz) {
            if (fc > fd) {
                b = d, d = c, fd = fc, c = b - g * (b - a), fc = fit(c);
            } else {
                a = c, c = d, fc = fd, d = a + g * (b - a), fd = fit(d);
            }
        }
        hz = (a + b) / 2;
        if (n == part.size()) {
            break;
        }
        // Within a quarter of the main lobe of this head: safe in the next.
        error = static_cast<double>(rate) / n / 4;
        n = std::min(part.size(), n * 3);
    }
    e.hz = hz;
    const ToneFit fitted = FitTone(part, 0, rate, hz);
    e.amplitude = fitted.amplitude;
    e.residual = fitted.residual;
    return e;
}

}  // namespace zor::medialib::test
