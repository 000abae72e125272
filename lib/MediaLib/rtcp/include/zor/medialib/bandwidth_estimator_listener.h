#pragma once

namespace zor::medialib {

// Told when a send-bitrate estimator has new bitrates; the listener reads
// them back from the estimator. Called with the estimator's listener lock
// held: a listener must not subscribe or unsubscribe from inside the call.
class bandwidth_estimator_listener {
public:
    virtual ~bandwidth_estimator_listener() = default;
    virtual void on_bandwidth_updated() = 0;
};

}  // namespace zor::medialib
