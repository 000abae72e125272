/*
 * Converts a delay in seconds to whole milliseconds, rounding up so that 0.0004 s becomes 1 ms,
 * and hands the work to the clock.
 */
#include "App/Bridge/DispatchAfter.h"

#include <chrono>
#include <cmath>

namespace orvo {

void DispatchAfterOnMainQueue(AppClock& clock, QObject* context, std::function<void()> work,
                              double seconds) {
    // Negative and non-finite delays run at the next turn.
    const double ms = std::isfinite(seconds) && seconds > 0 ? std::ceil(seconds * 1000.0) : 0.0;
    // Capped before the cast, because converting a double beyond the range of long long is
    // undefined.
    const auto delay = std::chrono::milliseconds(ms > 1e15 ? static_cast<long long>(1e15)
                                                           : static_cast<long long>(ms));
    clock.singleShot(delay, context, std::move(work));
}

}  // namespace orvo
