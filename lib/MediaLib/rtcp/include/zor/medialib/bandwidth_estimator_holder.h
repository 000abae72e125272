#pragma once

#include <memory>
#include <mutex>

namespace zor::medialib {

class BandwidthEstimator;

// The per-call place where the video channel puts the call's send-bitrate
// estimator, so that the presentation channel and the video encoder chain
// find the same one. The holder never owns it: the creator keeps the strong
// reference that set_bandwidth_estimator returns, and once it drops that,
// get_bandwidth_estimator answers empty. Shared by reference count between
// the call's graphs, hence used through a shared_ptr.
class bandwidth_estimator_holder {
public:
    // Makes `estimator` the call's estimator and returns the only strong
    // reference to it (empty for null, which also clears the holder). A new
    // estimator takes over the listeners of the one it replaces while that
    // is still alive.
    std::shared_ptr<BandwidthEstimator> set_bandwidth_estimator(
        std::unique_ptr<BandwidthEstimator> estimator);
    // The current estimator, or empty when none is set or it was destroyed.
    std::shared_ptr<BandwidthEstimator> get_bandwidth_estimator() const;

private:
    std::weak_ptr<BandwidthEstimator> m_estimator;
    mutable std::mutex m_mutex;
};

}  // namespace zor::medialib
