// The observer set of a long-lived controller: observers are held weakly and
// compared by identity; a broadcast is one invocation of one observer method,
// delivered on the GUI thread, on a later turn, to each observer that
// implements the method's interface.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvo {

class GuiExecutor;

// One call of one member function with its arguments, copied in when made
// (they outlive the caller's). A default-made invocation is empty: it calls
// nothing. Copies share the one call.
class AIInvocation {
public:
    AIInvocation() = default;

    // The method of `protocol` (an observer interface, its methods with empty
    // default bodies), no target; empty for a null method.
    template <typename Protocol, typename R, typename... Params, typename... Args>
    static AIInvocation invocationWithProtocol(R (Protocol::*method)(Params...), Args&&... args) {
        return make<Protocol>(method, std::forward<Args>(args)...);
    }
    // The same over a class's own method.
    template <typename Class, typename R, typename... Params, typename... Args>
    static AIInvocation invocationWithClass(R (Class::*method)(Params...), Args&&... args) {
        return make<Class>(method, std::forward<Args>(args)...);
    }
    // With the target set; the target implements the method by its type.
    template <typename Class, typename R, typename... Params, typename... Args>
    static AIInvocation invocationWithTarget(Class* target, R (Class::*method)(Params...),
                                             Args&&... args) {
        AIInvocation invocation = make<Class>(method, std::forward<Args>(args)...);
        invocation.setTarget(target);
        return invocation;
    }

    bool isEmpty() const { return !call_; }
    explicit operator bool() const { return !isEmpty(); }

    // Whether `object` implements the method's interface.
    bool respondsTo(QObject* object) const { return call_ && object && call_->responds(object); }
    // Calls the method on `object` when it responds; the result is dropped.
    // Answers whether it was called.
    bool invokeWithTarget(QObject* object) const;
    // invokeWithTarget on the target (none when unset or gone).
    bool invoke() const { return invokeWithTarget(target_.data()); }

    QObject* target() const { return target_.data(); }
    void setTarget(QObject* target) { target_ = target; }

private:
    struct Call {
        virtual ~Call() = default;
        virtual bool responds(QObject* object) const = 0;
        virtual void run(QObject* object) const = 0;
    };

    template <typename Interface, typename R, typename... Params, typename... Args>
    static AIInvocation make(R (Interface::*method)(Params...), Args&&... args) {
        static_assert(sizeof...(Params) == sizeof...(Args), "one argument per parameter");
        AIInvocation invocation;
        if (method == nullptr) {
            return invocation;
        }
        using Stored = std::tuple<std::decay_t<Params>...>;
        struct Typed final : Call {
            Typed(R (Interface::*m)(Params...), Stored a) : method(m), arguments(std::move(a)) {}
            bool responds(QObject* object) const override {
                return dynamic_cast<Interface*>(object) != nullptr;
            }
            void run(QObject* object) const override {
                Interface* receiver = dynamic_cast<Interface*>(object);
                std::apply([&](const auto&... a) { (receiver->*method)(a...); }, arguments);
            }
            R (Interface::*method)(Params...);
            Stored arguments;
        };
        invocation.call_ =
            std::make_shared<const Typed>(method, Stored(std::forward<Args>(args)...));
        return invocation;
    }

    std::shared_ptr<const Call> call_;
    QPointer<QObject> target_;
};

class AIObservable {
public:
    // Deliveries are posted through `executor`, which outlives this set.
    explicit AIObservable(GuiExecutor& executor);
    AIObservable(const AIObservable&) = delete;
    AIObservable& operator=(const AIObservable&) = delete;

    // Every operation may be called from any thread; changes are seen by
    // every later call from any thread.
    // An object is in the set at most once; a destroyed one leaves by itself.
    void addObserver(QObject* observer);
    void removeObserver(QObject* observer);
    bool containsObserver(QObject* observer) const;

    // Posts one delivery of `invocation` per observer in the set now, in the
    // order added, and returns; each runs on the GUI thread and is dropped
    // when its observer is destroyed first. An empty invocation reaches nobody.
    void notifyObservers(const AIInvocation& invocation);
    // One delivery, at once: calls the invocation on `observer` when it
    // implements the method's interface.
    static void notifyObserver(QObject* observer, const AIInvocation& invocation);

private:
    void pruneLocked() const;

    GuiExecutor& executor_;
    mutable std::mutex mutex_;
    mutable std::vector<QPointer<QObject>> observers_;
};

}  // namespace orvo
