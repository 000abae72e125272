#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "EngineFacade/FacadeContext.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/UiExecutor.h"

namespace facadeevents {

// The application's handler object, held strongly while its bridge is
// registered; deliveries already queued hold it weakly. Once given up, a
// queued delivery runs only while the application still holds the object.
template <class Handler>
class FacadeTarget {
public:
    FacadeTarget(std::shared_ptr<Handler> handler,
                 std::shared_ptr<const facade::FacadeContext> context)
        : m_handler(std::move(handler)),
          m_context(std::move(context)),
          m_givenUp(std::make_shared<std::atomic<bool>>(false)) {}

    // Identity of the handler object (null once given up).
    const Handler* Get() const { return m_handler.get(); }

    // Posts `block` to the main executor; it runs with the handler object
    // when that still exists and the root still lives, else it is dropped.
    // `block` is called with a Handler&; it is type-erased once, with the
    // rest of the post.
    template <class Block>
    void PerformBlockInMainThreadAsync(Block block) const {
        std::weak_ptr<Handler> weak = m_handler;
        m_context->PostToMain(
            [weak = std::move(weak), givenUp = m_givenUp, block = std::move(block)] {
                std::shared_ptr<Handler> handler = weak.lock();
                if (!handler) {
                    return;
                }
                // Given up: whoever took the reference (a bridge's pending
                // deletion, queued behind this) and this block hold it; with
                // no other holder the application has let it go.
                if (givenUp->load() && handler.use_count() <= 2) {
                    return;
                }
                block(*handler);
            });
    }

    // Gives up the strong reference to the caller, who keeps it until every
    // delivery posted before has run.
    std::shared_ptr<Handler> Take() {
        m_givenUp->store(true);
        return std::move(m_handler);
    }

    const std::shared_ptr<const facade::FacadeContext>& Context() const { return m_context; }

private:
    std::shared_ptr<Handler> m_handler;
    const std::shared_ptr<const facade::FacadeContext> m_context;
    const std::shared_ptr<std::atomic<bool>> m_givenUp;
};

class FacadeEventsHandlerBase {
public:
    virtual ~FacadeEventsHandlerBase() = default;
};

// The base of every bridge: an engine handler of `Interface` that stands for
// one application handler object of `Handler`. The source that holds it lets
// it go once (Release); the bridge then deletes itself on the main executor,
// after every delivery posted before (each delivered only while the
// application still holds its handler object), and the handler object is
// released there too, never on the engine thread.
template <class Interface, class Handler>
class FacadeEventsHandler : public Interface, public FacadeEventsHandlerBase {
public:
    FacadeEventsHandler(std::shared_ptr<Handler> handler,
                        std::shared_ptr<const facade::FacadeContext> context)
        : m_target(std::move(handler), std::move(context)) {
        m_target.Context()->BindToEngine(m_sequence);
        ZOR_DCHECK_SEQUENCE(m_sequence);  // made where its source lives
    }

    void AddRef() override {}
    void Release() override { DeleteThisAsync(); }
    void OnBeforeEvent() override {}
    bool IsEventPropagationAllowed() const override { return true; }
    bool IsPriorityHandler() const override { return false; }

    bool IsTargetOf(const Handler* handler) const {
        return handler != nullptr && m_target.Get() == handler;
    }

    // Event methods call it on "DefDisp", where the engine raises them.
    template <class Block>
    void DispatchBlockInMainThreadAsync(Block block) const {
        ZOR_DCHECK_SEQUENCE(m_sequence);
        m_target.PerformBlockInMainThreadAsync(std::move(block));
    }
    // Posts the application handler's `event` with `values`, each kept in
    // the block until it runs.
    template <class Event, class... Values>
    void Deliver(Event event, Values... values) const {
        DispatchBlockInMainThreadAsync([event, ... values = std::move(values)](Handler& handler) {
            std::invoke(event, handler, values...);
        });
    }

    // The posted work owns the bridge, so an executor that is destroyed
    // without running it still deletes it; without an executor it goes here.
    void DeleteThisAsync() {
        std::shared_ptr<Handler> handler = m_target.Take();
        std::shared_ptr<const facade::FacadeContext> context = m_target.Context();
        std::shared_ptr<FacadeEventsHandler> self(this);
        context->PostOrRunHere([self = std::move(self), handler = std::move(handler)]() mutable {
            handler.reset();
            self.reset();
        });
    }

protected:
    // The context of the root the bridge was made for (facade objects of the
    // events are made with it).
    const std::shared_ptr<const facade::FacadeContext>& Context() const {
        return m_target.Context();
    }

private:
    FacadeTarget<Handler> m_target;
    zor::base::SequenceGuard m_sequence;
};

// On "DefDisp": registers a new bridge of class Bridge for `handler` with
// `source` (every call makes one, so an object added twice hears each event
// twice). Null is ignored.
template <class Bridge, class Source, class Handler>
void AddFacadeEventHandler(Source& source, std::shared_ptr<Handler> handler,
                           const std::shared_ptr<const facade::FacadeContext>& context) {
    if (!handler) {
        return;
    }
    source.AddHandler(new Bridge(std::move(handler), context));
}

// On "DefDisp": removes the first bridge of class Bridge in `source` (in the
// source's order) whose target is that very object; the source releases it,
// and it goes on the main executor. Nothing for null or an object without
// such a bridge.
template <class Bridge, class Source, class Handler>
void RemoveFacadeEventHandler(Source& source, const Handler* handler) {
    if (handler == nullptr) {
        return;
    }
    auto found = source.FindHandler([handler](auto* candidate) {
        const auto* bridge = dynamic_cast<const Bridge*>(candidate);
        return bridge != nullptr && bridge->IsTargetOf(handler);
    });
    if (found != nullptr) {
        source.RemoveHandler(found);
    }
}

}  // namespace facadeevents
