#pragma once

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

}  // namespace zor::medialib::test
