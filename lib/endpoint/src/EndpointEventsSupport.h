#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "zor/log/Category.h"

namespace endpoint::events::detail {

// The operation every event line names.
inline constexpr const char* kOperator = "operator()";

// The lines print handler and object addresses with %x: their low 32 bits.
inline unsigned Bits(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Stands in for a secret in a log line.
inline const char* EmptyOrNot(const std::string& secret) {
    return secret.empty() ? "empty" : "not empty";
}

// The Call-ID a call event's trace line shows (any call type: this header
// leaves EndpointCall.h to the sources that use it).
template <class Call>
const char* CallIdOf(const Call& call) {
    return call.GetCallId().c_str();
}

// What an event needs set before it calls its handler, and the error line it
// writes when that is missing. The first four need the handler alone; the
// last two also the call or session the event is about.
enum class Needs { Handler, HandlerDot, HandlerNull, HandlerUnlogged, Call, Session };

// The trace step of an event that has no trace line.
struct NoTrace {
    void operator()() const noexcept {}
};

// Raises one event to one handler, in the steps every event takes:
//  1. a null handler, or with Needs::Call or Needs::Session a null `object`,
//     writes the error line `needs` names and calls nothing;
//  2. `trace` writes the event's trace line; it runs only after the check,
//     so it may read the object;
//  3. `call` calls the handler member; anything it throws is caught and
//     written as the error line `failed`, whose %s is the operation's name.
// The event source runs this once per handler and decides who comes next.
template <class Trace, class Call>
void Raise(zor::log::Category& log, Needs needs, const void* handler, const void* object,
           Trace&& trace, zor::log::FormatString<const char*> failed, Call&& call) noexcept {
    const bool needsObject = needs == Needs::Call || needs == Needs::Session;
    if (handler == nullptr || (needsObject && object == nullptr)) {
        switch (needs) {
            case Needs::Handler:
                log.Error("%s: Invalid arguments. Handler = %x", kOperator, Bits(handler));
                break;
            case Needs::HandlerDot:
                log.Error("%s: Invalid arguments. Handler = %x.", kOperator, Bits(handler));
                break;
            case Needs::HandlerNull:
                log.Error("%s: Invalid arguments. Handler = NULL", kOperator);
                break;
            case Needs::HandlerUnlogged:
                break;
            case Needs::Call:
                log.Error("%s: Invalid arguments. Handler = %x. Call = %x", kOperator,
                          Bits(handler), Bits(object));
                break;
            case Needs::Session:
                log.Error("%s: Invalid arguments. Handler = %x. Session = %x", kOperator,
                          Bits(handler), Bits(object));
                break;
        }
        return;
    }
    std::forward<Trace>(trace)();
    try {
        std::forward<Call>(call)();
    } catch (...) {
        log.Error(failed, kOperator);
    }
}

}  // namespace endpoint::events::detail
