/*
 * Keeps the latest kLossHistory loss fractions and stores their mean as a percentage rounded up,
 * never below 0: 0.01 and 0.02 average to 1.5 and give 2.
 */
#include "zor/medialib/AudioEncoderFilter.h"

#include <cmath>
#include <numeric>

namespace zor::medialib {

void AudioEncoderFilter::set_fraction_lost(double fraction) {
    std::lock_guard<std::mutex> lock(m_lossMutex);
    m_losses.push_back(fraction);
    while (m_losses.size() > kLossHistory) {
        m_losses.pop_front();
    }
    const double mean = std::accumulate(m_losses.begin(), m_losses.end(), 0.0) /
                        static_cast<double>(m_losses.size());
    const double percent = std::ceil(100.0 * mean);
    m_expectedLoss.store(percent <= 0.0 ? 0u : static_cast<std::uint32_t>(percent));
}

}  // namespace zor::medialib
