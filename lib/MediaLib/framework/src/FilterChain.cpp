/*
 * Connects filters by pin name, splices a filter in ahead of another, and marks a thread as
 * restarting a chain. Names are resolved with get_pin, so an unknown one throws Error::NoSuchPin;
 * the sequential form turns that into a result, and ShouldAlwaysSucceed_Func turns a failed result
 * into a throw.
 */
#include "zor/medialib/FilterChain.h"

#include "zor/base/ThreadLocalValue.h"
#include "zor/log/Category.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

namespace zor::medialib {

Error connect_out_to_in(Filter* a, const std::string& outName, const std::string& inName,
                        Filter* b) {
    IPin* out = a->get_pin(outName);
    IPin* in = b->get_pin(inName);
    return out->connect(in);
}

Error connect_out_to_in(IPin* out, const std::string& inName, Filter* b) {
    return out->connect(b->get_pin(inName));
}

// A failed link does not stop the later ones, and the first error is what the caller gets. Fewer
// than two filters give Success.
Error connect_out_to_in_sequentially(std::initializer_list<Filter*> filters) {
    Error first = Error::Success;
    Error last = Error::Success;
    auto it = filters.begin();
    for (; it != filters.end() && it + 1 != filters.end(); ++it) {
        try {
            last = connect_out_to_in(*it, OUT_PIN_NAME, IN_PIN_NAME, *(it + 1));
        } catch (const Error& e) {
            last = e;
        }
        if (first == Error::Success && last != Error::Success) {
            first = last;
        }
    }
    return first != Error::Success ? first : last;
}

// Turns A -> T into A -> F -> T. With no feeder on the target, only F -> T is made.
Error insert_filter_before(const std::string& inName, Filter* f, const std::string& outName,
                           const std::string& targetName, Filter* t) {
    IPin* target = t->get_pin(targetName);
    IPin* feeder = nullptr;
    // The cast below is valid for input pins only.
    if (target->is_input_pin()) {
        feeder = static_cast<IInputPin*>(target)->peer();
    }
    if (feeder != nullptr) {
        // Moving the feeder to F also disconnects it from T.
        if (Error e = feeder->connect(f->get_pin(inName)); e != Error::Success) {
            return e;
        }
    }
    // If this fails, the feeder stays connected to F.
    return f->get_pin(outName)->connect(target);
}

void ShouldAlwaysSucceed_Func(Error result, const char* expression, const char* file, int line) {
    if (result == Error::Success) {
        return;
    }
    static zor::log::Category& category = zor::log::Category::GetInstance("medialib.pins");
    category.Error("%s failed with error %u (%s:%d)", expression, static_cast<unsigned>(result),
                   file, line);
    throw result;
}

namespace {

// The calling thread's restart marker, or null.
zor::base::ThreadLocalValue& RestartMarker() {
    static zor::base::ThreadLocalValue marker;
    return marker;
}

// Created at start-up, before any media thread runs.
[[maybe_unused]] const bool kRestartMarkerReady = (RestartMarker(), true);

}  // namespace

// Only the outermost restarting guard on a thread sets the marker, so nested guards leave it
// alone. The guard must be destroyed on the thread that created it.
media_chain_restart::media_chain_restart(bool restart) {
    if (restart && RestartMarker().Get() == nullptr) {
        RestartMarker().Set(this);
        owns_marker = true;
    }
}

media_chain_restart::~media_chain_restart() {
    // An inner guard must not clear the marker while the outer one is still alive.
    if (owns_marker) {
        RestartMarker().Set(nullptr);
    }
}

bool media_chain_restart::is_restart() {
    return RestartMarker().Get() != nullptr;
}

}  // namespace zor::medialib
