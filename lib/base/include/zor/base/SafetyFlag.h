#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace zor::base {

template <class F>
class SafeHandler;

// The liveness of an owner, shared with the work it hands out: posted
// handlers, asio completion handlers, timer callbacks, callback objects that
// may outlive it. The owner keeps a SafetyFlag as a member; the flag is alive
// until SetNotAlive() or the flag's destruction. Work wrapped by Guard() runs
// only while the flag is alive; once it is dead the work is dropped: its
// arguments are ignored and its captures are destroyed with the handler.
//
//     zor::base::SafetyFlag m_safety;  // a member of the owner
//     boost::asio::post(loop, m_safety.Guard([this] { OnPosted(); }));
//     timer.async_wait(m_safety.Guard([this](const error_code& e) { OnTimer(e); }));
//
// Threading: the owner is destroyed on its dispatcher, and guarded work runs
// there too, so no destruction can come between the check and the call. The
// state is atomic, so reading it on another thread is no data race, but there
// it only says the owner was alive when it was read. GetToken() and Guard()
// may be called on any thread while the owner lives.
//
// An owner whose completions must see it as gone while its destructor still
// runs (before its members go) calls SetNotAlive() first thing there; else the
// flag dies with the member, in the order of the members.
//
// A check after a call that may destroy the owner (a listener's hook) keeps a
// Token: `auto alive = m_safety.GetToken(); Hook(); if (!alive.IsAlive()) return;`.
// A callback object that others share and that forwards to the owner holds a
// SafePtr (below) instead of a plain back pointer.
//
// A guarded handler hides the associated executor of what it wraps: bind an
// executor (a strand) around the guard, not inside it.
class SafetyFlag {
public:
    // A copyable observer of the flag; keeps the shared state, not the owner.
    // A default-constructed token is never alive.
    class Token {
    public:
        Token() noexcept = default;

        bool IsAlive() const noexcept {
            return m_state && m_state->load(std::memory_order_acquire);
        }

        template <class F>
        SafeHandler<std::decay_t<F>> Guard(F&& f) const {
            return SafeHandler<std::decay_t<F>>(*this, std::forward<F>(f));
        }

    private:
        friend class SafetyFlag;
        explicit Token(std::shared_ptr<const std::atomic<bool>> state) noexcept
            : m_state(std::move(state)) {}

        std::shared_ptr<const std::atomic<bool>> m_state;
    };

    SafetyFlag() : m_state(std::make_shared<std::atomic<bool>>(true)) {}
    ~SafetyFlag() { SetNotAlive(); }

    SafetyFlag(const SafetyFlag&) = delete;
    SafetyFlag& operator=(const SafetyFlag&) = delete;

    // Irreversible: work guarded before or after never runs from now on.
    void SetNotAlive() noexcept { m_state->store(false, std::memory_order_release); }
    bool IsAlive() const noexcept { return m_state->load(std::memory_order_acquire); }

    Token GetToken() const noexcept { return Token(m_state); }

    template <class F>
    SafeHandler<std::decay_t<F>> Guard(F&& f) const {
        return GetToken().Guard(std::forward<F>(f));
    }

private:
    const std::shared_ptr<std::atomic<bool>> m_state;
};

// A handler that calls F with the arguments it is given while its flag is
// alive, and does nothing after. Movable (copyable when F is); the result of
// F is discarded.
template <class F>
class SafeHandler {
public:
    template <class G>
    SafeHandler(SafetyFlag::Token token, G&& f)
        : m_token(std::move(token)), m_function(std::forward<G>(f)) {}

    template <class... Args>
    void operator()(Args&&... args) {
        if (m_token.IsAlive()) {
            (void)m_function(std::forward<Args>(args)...);
        }
    }
    template <class... Args>
    void operator()(Args&&... args) const {
        if (m_token.IsAlive()) {
            (void)m_function(std::forward<Args>(args)...);
        }
    }

private:
    SafetyFlag::Token m_token;
    F m_function;
};

// A back pointer that reads null once the flag it was made with is dead: for
// callback objects, shared with others, that forward to an owner which may go
// first.
template <class T>
class SafePtr {
public:
    SafePtr(T* object, const SafetyFlag& flag) : m_object(object), m_token(flag.GetToken()) {}

    T* get() const noexcept { return m_token.IsAlive() ? m_object : nullptr; }

private:
    T* m_object;
    SafetyFlag::Token m_token;
};

}  // namespace zor::base
