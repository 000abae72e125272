#pragma once

#include <algorithm>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace events {

// Base of every handler interface. A source calls AddRef when it takes a
// handler and Release exactly once when it lets it go.
class EventsHandler {
public:
    virtual ~EventsHandler() = default;

    virtual void AddRef() {}
    virtual void Release() {}
    // Called just before an event is delivered to this handler.
    virtual void OnBeforeEvent() {}
    // Asked of the priority handler after it received an event; false keeps
    // the event from every other handler.
    virtual bool IsEventPropagationAllowed() const { return true; }
    virtual bool IsPriorityHandler() const { return false; }
};

namespace detail {

template <class E, class = void>
struct EventInterface {
    using type = void;
};
template <class E>
struct EventInterface<E, std::void_t<typename E::handler_type>> {
    using type = typename E::handler_type;
};

}  // namespace detail

// Keeps the handlers of one interface (H is a pointer to it), ordered by
// address, with at most one priority handler. Not synchronised: one source is
// used from one thread (the engine's dispatcher).
//
// An event is any callable taking (handler, args...). When it declares
// `using handler_type = I;` and I is not H's own interface, only handlers that
// implement I receive it; that is how a generic source serves several
// interfaces at once.
template <class H>
class EventSource {
    static_assert(std::is_pointer_v<H>, "EventSource takes a handler pointer type");
    using Interface = std::remove_pointer_t<H>;

public:
    EventSource() = default;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    virtual ~EventSource() {
        // A raise in progress on this source stops after the handler that
        // destroyed it.
        for (RaiseScope* scope = m_raising; scope != nullptr; scope = scope->outer) {
            scope->destroyed = true;
        }
        // Moved out first, so a handler that removes itself from its Release
        // finds nothing left to remove.
        std::set<H> handlers = std::move(m_handlers);
        m_handlers.clear();
        for (H handler : handlers) {
            handler->Release();
        }
    }

    void AddHandler(H handler) {
        if (handler == nullptr || m_handlers.count(handler) != 0) {
            return;
        }
        if (handler->IsPriorityHandler() && FindPriorityHandler() != nullptr) {
            return;  // the first priority handler keeps the role
        }
        handler->AddRef();
        m_handlers.insert(handler);
    }

    void RemoveHandler(H handler) {
        if (m_handlers.erase(handler) != 0) {
            handler->Release();
        }
    }

    // Lets every handler go, releasing each once.
    void RemoveAllHandlers() {
        std::set<H> handlers = std::move(m_handlers);
        m_handlers.clear();
        for (H handler : handlers) {
            handler->Release();
        }
    }

    bool HasHandler(H handler) const { return m_handlers.count(handler) != 0; }
    std::size_t HandlerCount() const { return m_handlers.size(); }

    template <class Event, class... Args>
    void RaiseEvent(Event&& event, Args&&... args) {
        using Declared = typename detail::EventInterface<std::decay_t<Event>>::type;
        using Target = std::conditional_t<std::is_void_v<Declared>, Interface, Declared>;

        RaiseScope scope(m_raising);
        if (H priority = FindPriorityHandler()) {
            if (auto* target = Cast<Target>(priority)) {
                priority->OnBeforeEvent();
                event(target, args...);
                if (scope.destroyed || !priority->IsEventPropagationAllowed()) {
                    return;
                }
            }
        }
        std::vector<H> snapshot;
        snapshot.reserve(m_handlers.size());
        for (H handler : m_handlers) {
            if (!handler->IsPriorityHandler()) {
                snapshot.push_back(handler);
            }
        }
        for (H handler : snapshot) {
            if (m_handlers.count(handler) == 0) {
                continue;  // removed during this raise
            }
            if (auto* target = Cast<Target>(handler)) {
                handler->OnBeforeEvent();
                event(target, args...);
                if (scope.destroyed) {
                    return;
                }
            }
        }
    }

private:
    // One per raise in progress, innermost first; the destructor marks them.
    struct RaiseScope {
        explicit RaiseScope(RaiseScope*& head) : head(head), outer(head) { head = this; }
        ~RaiseScope() {
            if (!destroyed) {
                head = outer;
            }
        }
        RaiseScope(const RaiseScope&) = delete;
        RaiseScope& operator=(const RaiseScope&) = delete;

        RaiseScope*& head;
        RaiseScope* outer;
        bool destroyed = false;
    };

    H FindPriorityHandler() const {
        for (H handler : m_handlers) {
            if (handler->IsPriorityHandler()) {
                return handler;
            }
        }
        return nullptr;
    }

    template <class Target>
    static Target* Cast(H handler) {
        if constexpr (std::is_same_v<Target, Interface> || std::is_base_of_v<Target, Interface>) {
            return handler;
        } else {
            return dynamic_cast<Target*>(handler);
        }
    }

    std::set<H> m_handlers;
    RaiseScope* m_raising = nullptr;
};

// One set of handlers of different interfaces.
class GenericEventsSource : public EventSource<EventsHandler*> {
public:
    // Offers a source of interface H on a generic source: handlers of H are
    // kept in the generic set, and events of H reach only handlers that
    // implement H.
    template <class H>
    class EventsHandlerAdapter {
        static_assert(std::is_pointer_v<H>, "EventsHandlerAdapter takes a handler pointer type");
        using Interface = std::remove_pointer_t<H>;

    public:
        explicit EventsHandlerAdapter(GenericEventsSource& source) : m_source(source) {}
        virtual ~EventsHandlerAdapter() = default;

        void AddHandler(H handler) { m_source.AddHandler(handler); }
        void RemoveHandler(H handler) { m_source.RemoveHandler(handler); }

        template <class Event, class... Args>
        void RaiseEvent(Event&& event, Args&&... args) {
            m_source.RaiseEvent(Typed<std::decay_t<Event>>{event}, std::forward<Args>(args)...);
        }

    private:
        template <class E>
        struct Typed {
            using handler_type = Interface;
            E& event;
            template <class... A>
            void operator()(Interface* handler, A&... args) {
                event(handler, args...);
            }
        };

        GenericEventsSource& m_source;
    };
};

}  // namespace events
