#pragma once

// The steps every conference event takes for one handler.

#include <utility>

#include "zor/log/Category.h"

namespace conference::events_detail {

// The operations the event lines name.
inline constexpr const char* kOperator = "operator()";
inline constexpr const char* kFailed = "Failed";

// The trace step of an event without a trace line.
struct NoTrace {
    void operator()() const noexcept {}
};

// Writes the event's trace line when trace is on (so no text is built
// otherwise), then calls the handler; anything the handler throws is
// reported by the event's Failed() and goes no further.
template <class Event, class Trace, class Call>
void Deliver(const Event& event, Trace&& trace, Call&& call) noexcept {
    if (event.Log().IsEnabledFor(zor::log::Priority::Trace)) {
        std::forward<Trace>(trace)();
    }
    try {
        std::forward<Call>(call)();
    } catch (...) {
        try {
            event.Failed();
        } catch (...) {
        }
    }
}

}  // namespace conference::events_detail
