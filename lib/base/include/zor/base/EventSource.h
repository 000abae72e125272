#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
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
// address, with at most one priority handler. Handlers are added and removed
// on the owner's thread; events may also be raised on another (the endpoint's
// call-log events come on the call log's write-queue thread), so the handler
// set and the list of raises in progress are guarded, and no lock is held
// while a handler runs. Destroying a source while another thread raises on it
// stays the owner's error.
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
        // destroyed it. Moved out first, so a handler that removes itself
        // from its Release finds nothing left to remove.
        std::set<H> handlers;
        {
            std::lock_guard lock(m_mutex);
            for (RaiseScope* scope = m_raising; scope != nullptr; scope = scope->outer) {
                scope->destroyed = true;
            }
            m_raising = nullptr;
            handlers = std::move(m_handlers);
            m_handlers.clear();
        }
        for (H handler : handlers) {
            handler->Release();
        }
    }

    void AddHandler(H handler) {
        if (handler == nullptr) {
            return;
        }
        std::lock_guard lock(m_mutex);
        if (m_handlers.count(handler) != 0) {
            return;
        }
        if (handler->IsPriorityHandler() && FindPriorityHandler() != nullptr) {
            return;  // the first priority handler keeps the role
        }
        handler->AddRef();
        m_handlers.insert(handler);
    }

    void RemoveHandler(H handler) {
        std::size_t erased = 0;
        {
            std::lock_guard lock(m_mutex);
            erased = m_handlers.erase(handler);
        }
        if (erased != 0) {
            handler->Release();
        }
    }

    // Lets every handler go, releasing each once.
    void RemoveAllHandlers() {
        std::set<H> handlers;
        {
            std::lock_guard lock(m_mutex);
            handlers = std::move(m_handlers);
            m_handlers.clear();
        }
        for (H handler : handlers) {
            handler->Release();
        }
    }

    bool HasHandler(H handler) const {
        std::lock_guard lock(m_mutex);
        return m_handlers.count(handler) != 0;
    }
    std::size_t HandlerCount() const {
        std::lock_guard lock(m_mutex);
        return m_handlers.size();
    }

    template <class Event, class... Args>
    void RaiseEvent(Event&& event, Args&&... args) {
        using Declared = typename detail::EventInterface<std::decay_t<Event>>::type;
        using Target = std::conditional_t<std::is_void_v<Declared>, Interface, Declared>;

        RaiseScope scope(*this);
        H priority = nullptr;
        {
            std::lock_guard lock(m_mutex);
            priority = FindPriorityHandler();
        }
        if (priority != nullptr) {
            if (auto* target = Cast<Target>(priority)) {
                priority->OnBeforeEvent();
                event(target, args...);
                if (scope.destroyed || !priority->IsEventPropagationAllowed()) {
                    return;
                }
            }
        }
        std::vector<H> snapshot;
        {
            std::lock_guard lock(m_mutex);
            snapshot.reserve(m_handlers.size());
            for (H handler : m_handlers) {
                if (!handler->IsPriorityHandler()) {
                    snapshot.push_back(handler);
                }
            }
        }
        for (H handler : snapshot) {
            if (!HasHandler(handler)) {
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
    // One per raise in progress, linked newest first over every thread; the
    // source's destructor marks them. Each unlinks itself wherever it stands,
    // since raises on two threads end in any order.
    struct RaiseScope {
        explicit RaiseScope(EventSource& source) : source(source) {
            std::lock_guard lock(source.m_mutex);
            outer = source.m_raising;
            source.m_raising = this;
        }
        ~RaiseScope() {
            if (destroyed) {
                return;  // the source is gone
            }
            std::lock_guard lock(source.m_mutex);
            for (RaiseScope** link = &source.m_raising; *link != nullptr; link = &(*link)->outer) {
                if (*link == this) {
                    *link = outer;
                    break;
                }
            }
        }
        RaiseScope(const RaiseScope&) = delete;
        RaiseScope& operator=(const RaiseScope&) = delete;

        EventSource& source;
        RaiseScope* outer = nullptr;
        std::atomic<bool> destroyed = false;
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

    mutable std::mutex m_mutex;
    std::set<H> m_handlers;           // guarded by m_mutex
    RaiseScope* m_raising = nullptr;  // guarded by m_mutex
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
