#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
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
// address, with at most one priority handler. Any thread may add, remove and
// raise; handlers are called without the source's lock held, so a handler may
// add, remove or raise on the same source. Once RemoveHandler (or
// RemoveAllHandlers) returns, the handler is not being called on another
// thread and will not be called again; a handler must therefore not wait for
// a thread that is removing it. Destruction waits for the raises of other
// threads; a raise on the destroying thread stops after the handler that
// destroyed the source.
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
        std::set<H> handlers;
        {
            std::unique_lock lock(m_mutex);
            // Raises of this thread stop after the handler that destroyed the
            // source; they touch nothing of it afterwards.
            const std::thread::id self = std::this_thread::get_id();
            for (RaiseScope** link = &m_raising; *link != nullptr;) {
                RaiseScope* scope = *link;
                if (scope->thread == self) {
                    scope->destroyed = true;
                    *link = scope->next;
                } else {
                    link = &scope->next;
                }
            }
            m_idle.wait(lock, [this] { return m_raising == nullptr; });
            // Moved out first, so a handler that removes itself from its
            // Release finds nothing left to remove.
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
        {
            std::unique_lock lock(m_mutex);
            if (m_handlers.erase(handler) == 0) {
                return;
            }
            m_idle.wait(lock, [&] { return !DeliveringElsewhere(handler); });
        }
        handler->Release();
    }

    // Lets every handler go, releasing each once.
    void RemoveAllHandlers() {
        std::set<H> handlers;
        {
            std::unique_lock lock(m_mutex);
            handlers = std::move(m_handlers);
            m_handlers.clear();
            m_idle.wait(lock, [&] {
                return std::none_of(handlers.begin(), handlers.end(),
                                    [this](H handler) { return DeliveringElsewhere(handler); });
            });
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

    // The first handler, in the set's order (ascending address), for which
    // `match` answers true; null when none does. `match` runs under the
    // source's lock and must not call back into the source.
    template <class Match>
    H FindHandler(Match&& match) const {
        std::lock_guard lock(m_mutex);
        for (H handler : m_handlers) {
            if (match(handler)) {
                return handler;
            }
        }
        return nullptr;
    }

    template <class Event, class... Args>
    void RaiseEvent(Event&& event, Args&&... args) {
        using Declared = typename detail::EventInterface<std::decay_t<Event>>::type;
        using Target = std::conditional_t<std::is_void_v<Declared>, Interface, Declared>;

        RaiseScope scope(*this);
        std::vector<H> snapshot;
        H priority = nullptr;
        {
            std::lock_guard lock(m_mutex);
            priority = FindPriorityHandler();
            snapshot.reserve(m_handlers.size());
            for (H handler : m_handlers) {
                if (handler != priority) {
                    snapshot.push_back(handler);
                }
            }
            scope.current = priority;
        }
        if (priority != nullptr) {
            if (auto* target = Cast<Target>(priority)) {
                priority->OnBeforeEvent();
                event(target, args...);
                if (scope.destroyed) {
                    return;
                }
                // A handler that removed itself may be gone; one still held is
                // kept alive by its reference and by `scope.current`.
                bool held = false;
                {
                    std::lock_guard lock(m_mutex);
                    held = m_handlers.count(priority) != 0;
                }
                if (held && !priority->IsEventPropagationAllowed()) {
                    return;
                }
            }
            // Handlers that the priority handler added hear this event too.
            std::lock_guard lock(m_mutex);
            scope.current = nullptr;
            m_idle.notify_all();
            snapshot.clear();
            for (H handler : m_handlers) {
                if (!handler->IsPriorityHandler()) {
                    snapshot.push_back(handler);
                }
            }
        }
        for (H handler : snapshot) {
            {
                std::lock_guard lock(m_mutex);
                scope.current = nullptr;
                m_idle.notify_all();
                if (m_handlers.count(handler) == 0) {
                    continue;  // removed during this raise
                }
                scope.current = handler;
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
    // One per raise in progress; the handler it is calling now, if any.
    struct RaiseScope {
        explicit RaiseScope(EventSource& source) : source(source) {
            std::lock_guard lock(source.m_mutex);
            next = source.m_raising;
            source.m_raising = this;
        }
        ~RaiseScope() {
            // Read without the lock: only this thread's own destruction of
            // the source sets it, and then the source is gone.
            if (destroyed) {
                return;
            }
            std::lock_guard lock(source.m_mutex);
            for (RaiseScope** link = &source.m_raising; *link != nullptr;
                 link = &(*link)->next) {
                if (*link == this) {
                    *link = next;
                    break;
                }
            }
            source.m_idle.notify_all();
        }
        RaiseScope(const RaiseScope&) = delete;
        RaiseScope& operator=(const RaiseScope&) = delete;

        EventSource& source;
        const std::thread::id thread = std::this_thread::get_id();
        RaiseScope* next = nullptr;
        H current = nullptr;
        bool destroyed = false;
    };

    // Under m_mutex: whether a raise of another thread is calling `handler`.
    bool DeliveringElsewhere(H handler) const {
        const std::thread::id self = std::this_thread::get_id();
        for (const RaiseScope* scope = m_raising; scope != nullptr; scope = scope->next) {
            if (scope->current == handler && scope->thread != self) {
                return true;
            }
        }
        return false;
    }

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

    mutable std::recursive_mutex m_mutex;
    std::condition_variable_any m_idle;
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
        // The first handler of interface H for which `match` answers true.
        template <class Match>
        H FindHandler(Match&& match) const {
            EventsHandler* found = m_source.FindHandler([&](EventsHandler* handler) {
                auto* typed = dynamic_cast<H>(handler);
                return typed != nullptr && match(typed);
            });
            return dynamic_cast<H>(found);
        }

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
