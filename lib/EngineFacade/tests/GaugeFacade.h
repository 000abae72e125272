/*
 * Lets tests drive calls through a facade and see what the engine object went through. A method of
 * ZVMEGaugeImpl passes a lambda and its own name to a FacadeObject helper, and the lambda receives
 * the shared Gauge. Touch then counts the call, notes the thread and throws or answers by the mode
 * the test has set. Events travel the other way, from the gauge's source through
 * FacadeGaugeEventHandler to the application's ZVMEGaugeEvents.
 */
#pragma once

// A facade class over a small engine object, with one operation of each
// shape and an event source, for the tests of the facade pattern.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "zor/base/EventSource.h"
#include "zor/base/Exception.h"

namespace gauge {

// The engine's handler interface and the application's protocol for it.
struct PingHandler : events::EventsHandler {
    // Empty bodies instead of pure virtuals let a handler override just the event it cares about.
    virtual void OnPing(int) {}
    virtual void OnPong(int) {}
};

struct ZVMEGaugeEvents {
    virtual ~ZVMEGaugeEvents() = default;
    virtual void OnPing(int) {}
    virtual void OnPong(int) {}
};

class FacadeGaugeEventHandler
    : public facadeevents::FacadeEventsHandler<PingHandler, ZVMEGaugeEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;
    // The block is dispatched asynchronously and may run after this method has returned, so n is
    // captured by value.
    void OnPing(int n) override {
        DispatchBlockInMainThreadAsync([n](ZVMEGaugeEvents& handler) { handler.OnPing(n); });
    }
    void OnPong(int n) override {
        DispatchBlockInMainThreadAsync([n](ZVMEGaugeEvents& handler) { handler.OnPong(n); });
    }
};

// The engine object; touched on "DefDisp" only.
struct Gauge {
    enum class Mode { Normal, False, Parameter, Other };

    ~Gauge() {
        // The report is optional. When set, the atomic must outlive the gauge; it is atomic
        // because the last reference may go on a different thread from the one that reads it.
        if (destroyedOn) {
            destroyedOn->store(std::this_thread::get_id());
        }
    }
    // One engine call: throws or answers as the mode says.
    bool Touch() {
        // Counted and recorded before the switch, so a call that throws leaves its trace too.
        ++calls;
        thread = std::this_thread::get_id();
        switch (mode) {
            case Mode::Parameter:
                // The value 101 lies one past the 0 to 100 that setVolume accepts.
                throw zor::base::InvalidIntegerParameterException(
                    zor::base::InvalidParameterException::IntegerOutOfRange, 2, "volume", 101, 0,
                    100);
            case Mode::Other:
                throw zor::base::InvalidOperationException("busy", 42);
            case Mode::False:
                return false;
            case Mode::Normal:
                break;
        }
        return true;
    }

    Mode mode = Mode::Normal;
    int calls = 0;
    std::thread::id thread;
    bool muted = false;
    // The byte 0xFF never occurs in valid UTF-8, so every reader of the label meets text that is
    // not well formed.
    std::string label = "gauge\xff";
    std::shared_ptr<Gauge> child;
    std::atomic<std::thread::id>* destroyedOn = nullptr;
    events::EventSource<PingHandler*> source;
};

inline const facade::FacadeIdentity kGaugeIdentity = {
    "ZVMEGaugeImpl", "Gauge", "Gauge", "ZVMEGauge", "6A0C2F4E-1B7D-4C39-9E51-0D8B2A7F3C64"};

class ZVMEGaugeImpl : public facade::FacadeObject<Gauge> {
public:
    ZVMEGaugeImpl(std::shared_ptr<Gauge> gauge,
                  std::shared_ptr<const facade::FacadeContext> context)
        : FacadeObject(std::move(gauge), std::move(context), kGaugeIdentity) {}

    // 1-3: getters.
    int level() const {
        // Touch's answer is ignored here, so Mode::False still yields 7; only the two throwing
        // modes keep the lambda from reaching its return. The other getters and find work alike,
        // whereas reset and setVolume pass the answer on.
        return GetValue<int>("-[ZVMEGaugeImpl level]", [](Gauge& g) {
            g.Touch();
            return 7;
        });
    }
    std::string label() const {
        return GetText("-[ZVMEGaugeImpl label]", [](Gauge& g) {
            g.Touch();
            return g.label;
        });
    }
    std::shared_ptr<ZVMEGaugeImpl> child() const {
        // Works in two steps: the first lambda fetches the child engine object, the second wraps
        // it in a new facade that shares this one's context.
        return GetObject(
            "-[ZVMEGaugeImpl child]",
            [](Gauge& g) {
                g.Touch();
                return g.child;
            },
            [this](std::shared_ptr<Gauge> sub) {
                return facade::MakeFacade<ZVMEGaugeImpl>(std::move(sub), Context());
            });
    }
    // 4: action.
    ZVMEErrorPtr reset() const {
        return Act("-[ZVMEGaugeImpl reset]", [](Gauge& g) { return g.Touch(); });
    }
    // 5: query.
    int find(ZVMEErrorPtr* error) const {
        return Query<int>("-[ZVMEGaugeImpl find:]", error, [](Gauge& g) {
            g.Touch();
            return 9;
        });
    }
    // 6: validated action; volume 0-100.
    ZVMEErrorPtr setVolume(int volume) const {
        // The first lambda only looks at the argument: -1 or 101 adds an error for argument 1,
        // while 0 and 100 add none. The volume is not stored anywhere; the action itself just
        // calls Touch.
        return Validate(
            "-[ZVMEGaugeImpl setVolume:]",
            [volume](facade::ValidationErrorsBase& errors) {
                if (volume < 0 || volume > 100) {
                    errors.AddInvalidArg(1, "volume", KDVE_IntegerOutOfRange);
                }
            },
            [this] {
                return Act("-[ZVMEGaugeImpl setVolume:]", [](Gauge& g) { return g.Touch(); });
            });
    }
    // 7: setter.
    void setMuted(bool muted) const {
        // Touch comes first, so when it throws, muted keeps its old value.
        Set("-[ZVMEGaugeImpl setMuted:]", [muted](Gauge& g) {
            g.Touch();
            g.muted = muted;
        });
    }
    // 8: out-argument getter.
    ZVMEErrorPtr getLabel(std::string* label) const {
        return GetInto("-[ZVMEGaugeImpl getLabel:]", label, [](Gauge& g) {
            g.Touch();
            return g.label;
        });
    }

    void addEventHandler(std::shared_ptr<ZVMEGaugeEvents> handler) const {
        // The explicit reference return type matters: with a plain deduced type the lambda would
        // return a copy of the source, not the gauge's own one.
        AddHandler<FacadeGaugeEventHandler>(
            "-[ZVMEGaugeImpl addEventHandler:]", std::move(handler),
            [](Gauge & g) -> auto& { return g.source; });
    }
    void removeEventHandler(const std::shared_ptr<ZVMEGaugeEvents>& handler) const {
        // Names the same adapter type and the same source as addEventHandler; the two have to stay
        // in step.
        RemoveHandler<FacadeGaugeEventHandler>(
            "-[ZVMEGaugeImpl removeEventHandler:]", handler,
            [](Gauge & g) -> auto& { return g.source; });
    }
};

}  // namespace gauge
