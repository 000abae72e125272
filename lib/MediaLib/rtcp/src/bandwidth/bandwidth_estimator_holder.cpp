/*
 * Keeps only a weak reference to the current estimator, under a mutex: whoever keeps the setter's
 * result owns the estimator, and the getter returns null once it is gone.
 */
#include "zor/medialib/bandwidth_estimator_holder.h"

#include "zor/medialib/BandwidthEstimator.h"

#include <utility>

namespace zor::medialib {

std::shared_ptr<BandwidthEstimator> bandwidth_estimator_holder::set_bandwidth_estimator(
    std::unique_ptr<BandwidthEstimator> estimator) {
    std::shared_ptr<BandwidthEstimator> fresh(std::move(estimator));
    std::lock_guard lock(m_mutex);
    if (fresh) {
        // Listeners carry over only if the previous estimator is still alive.
        if (std::shared_ptr<BandwidthEstimator> previous = m_estimator.lock();
            previous && previous != fresh) {
            fresh->copy_listeners_from(*previous);
        }
    }
    m_estimator = fresh;
    return fresh;
}

std::shared_ptr<BandwidthEstimator> bandwidth_estimator_holder::get_bandwidth_estimator() const {
    std::lock_guard lock(m_mutex);
    return m_estimator.lock();
}

}  // namespace zor::medialib
