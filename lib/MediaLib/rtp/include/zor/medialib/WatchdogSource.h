#pragma once

#include <chrono>
#include <string>

namespace zor::medialib {

// Something a WatchdogManager watches for silence: it tells when data last
// passed through it.
class WatchdogSource {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual std::string get_name() const = 0;
    virtual ~WatchdogSource() = default;
    virtual time_point get_time_of_last_update() const = 0;
    // Last update := now (the engine clock).
    virtual void reset_last_update_time() = 0;
};

}  // namespace zor::medialib
