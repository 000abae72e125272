/*
 * Smooths a sliding window of integer samples into one estimate. Changes to the window set
 * is_dirty, and the one-argument getEstimate recomputes from the mean and median while that flag
 * is set. The three-argument overload instead looks for the densest sample, and keeps its result
 * and dirty flag in the caller's variables.
 */
#include "zor/medialib/KernelDensityEstimator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zor::medialib {

void KernelDensityEstimator::add_value(int value) {
    is_dirty = true;
    window.push_back(value);
    if (window.size() > kWindow) {
        window.pop_front();
    }
}

void KernelDensityEstimator::update_last_value(int value) {
    if (window.empty()) {
        return;
    }
    is_dirty = true;
    window.back() = value;
}

void KernelDensityEstimator::reset() {
    window.clear();
    is_dirty = true;
}

void KernelDensityEstimator::reset_to_value(unsigned value) {
    // The whole window is filled, so later samples push the preset value out one at a time.
    window.assign(kWindow, static_cast<std::int32_t>(value));
    is_dirty = true;
}

int KernelDensityEstimator::Median() const {
    if (window.empty()) {
        return 0;
    }
    std::vector<std::int32_t> sorted(window.begin(), window.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    if (n % 2 == 1) {
        return sorted[n / 2];
    }
    // 64-bit sum: two bandwidths near 2^31 must not overflow.
    return static_cast<int>((static_cast<std::int64_t>(sorted[n / 2 - 1]) + sorted[n / 2]) / 2);
}

int KernelDensityEstimator::getEstimate(bool) {
    if (!is_dirty) {
        return cached;
    }
    if (window.size() <= 4) {
        // Four samples or fewer yield 0, and is_dirty stays set so the next call looks at the
        // window again.
        cached = 0;
        return 0;
    }
    std::int64_t sum = 0;
    for (const std::int32_t v : window) {
        sum += v;
    }
    const auto mean = static_cast<int>(sum / static_cast<std::int64_t>(window.size()));
    // The smaller value keeps the estimate low: 100, 100, 100, 100, 600 has mean 200 and median
    // 100, and gives 100.
    cached = std::min(mean, Median());
    is_dirty = false;
    return cached;
}

int KernelDensityEstimator::getEstimate(std::size_t minimumCount, int& estimate,
                                        bool& dirty) const {
    if (!dirty) {
        return estimate;
    }
    if (window.size() < minimumCount) {
        estimate = Median();
    } else if (!window.empty()) {
        std::vector<std::int32_t> points(window.begin(), window.end());
        std::sort(points.begin(), points.end());
        // The kernel width is a tenth of the sample range; samples from 100 to 200 give h = 10,
        // and each anchor gathers the points within 5 of it.
        const double h = (static_cast<double>(points.back()) - points.front()) / 10.0;
        if (h <= 0.0) {
            // All samples equal: the kernel has no width; they are the mode.
            estimate = points.front();
        } else {
            std::vector<double> density(points.size(), 0.0);
            double best = 0.0;
            bool haveBest = false;
            for (const std::int32_t anchor : points) {
                const double low = anchor - h / 2;
                const double high = anchor + h / 2;
                const auto first = std::lower_bound(points.begin(), points.end(), low,
                                                    [](std::int32_t p, double v) { return p < v; });
                const auto last = std::upper_bound(points.begin(), points.end(), high,
                                                   [](double v, std::int32_t p) { return v < p; });
                const auto n = static_cast<double>(last - first);
                for (auto x = first; x != last; ++x) {
                    double sum = 0.0;
                    for (auto w = first; w != last; ++w) {
                        // Triangular weight: 1 at distance 0, falling to 0 at distance h. Points
                        // around one anchor are at most h apart, so it does not go negative.
                        sum += 1.0 - std::fabs(static_cast<double>(*x) - *w) / h;
                    }
                    double& d = density[static_cast<std::size_t>(x - points.begin())];
                    d += sum / (n * h);
                    // Density adds up over overlapping anchors and does not shrink, so comparing
                    // after each addition still finds the final peak. On a tie the value that got
                    // there first stays.
                    if (!haveBest || d > best) {
                        haveBest = true;
                        best = d;
                        estimate = *x;
                    }
                }
            }
        }
    }
    dirty = false;
    return estimate;
}

}  // namespace zor::medialib
