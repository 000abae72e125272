#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "EngineFacade/Dispatch.h"
#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/ValidationErrorsBase.h"
#include "ZVME/ZVMEError.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"

namespace facade {

// The fixed texts of one facade class.
struct FacadeIdentity {
    const char* className;    // "ZVMEEndpointImpl"
    const char* logCategory;  // "Endpoint"
    const char* implementor;  // "Endpoint"
    // Null for the classes without a validation collector.
    const char* interfaceName = nullptr;  // "ZVMEEndpoint"
    const char* interfaceID = nullptr;    // its UUID
};

// "sel:" of "-[Class sel:]"; a name of another form as it is.
std::string_view SelectorOf(std::string_view fullName);

// The code-0 error of an object whose root is gone.
ZVMEErrorPtr EngineTerminated();

// Engine text as facade text: the bytes up to the first zero byte, each byte
// that does not begin a well-formed UTF-8 sequence replaced by U+FFFD.
std::string TextFromEngine(std::string_view bytes);

// "Class: %s, Superclass: ZVMEObject, Implementor: name=%s, ptr=%p".
std::string DescribeFacadeObject(const FacadeIdentity& identity, const void* engineObject);

// Posts `work` to `dispatcher` without waiting; on the dispatcher itself it
// runs at once.
void PostToDispatcher(zor::net::IOChannelDispatcher& dispatcher, std::function<void()> work);

// The factory of every facade class: null for an empty engine reference.
template <class Impl, class Engine>
std::shared_ptr<Impl> MakeFacade(std::shared_ptr<Engine> engine,
                                 std::shared_ptr<const FacadeContext> context) {
    if (!engine) {
        return nullptr;
    }
    return std::make_shared<Impl>(std::move(engine), std::move(context));
}

// The shape every facade object shares: the engine object it wraps (shared),
// the context of its root, its log category and its validation collector,
// and the eight operation shapes. Every operation runs its engine work in one
// block on "DefDisp"; an object whose root is gone answers its gone value
// without a dispatch. The engine reference is given to "DefDisp" at release,
// so the engine object's last release happens there: without waiting while
// the root lives, and waiting once it is gone (the last object then ends
// "DefDisp" on its own thread, never leaving it running past the program).
//
// Names: getters pass their full name ("-[ZVMEEndpointImpl calls]", also
// their trace record); every shape logs an engine exception at debug with the
// name it was given; validation errors carry its selector.
template <class Engine>
class FacadeObject {
public:
    FacadeObject(const FacadeObject&) = delete;
    FacadeObject& operator=(const FacadeObject&) = delete;

    // A copy of the engine reference (empty only after TakeImpl).
    std::shared_ptr<Engine> Impl() const { return m_impl; }
    const std::shared_ptr<const FacadeContext>& Context() const { return m_context; }
    const FacadeIdentity& Identity() const { return m_identity; }
    // Null for classes without one.
    ValidationErrorsBase* Errors() const { return m_errors.get(); }

    std::string Describe() const { return DescribeFacadeObject(m_identity, m_impl.get()); }
    bool ImplementedBy(const void* engineObject) const {
        return engineObject != nullptr && engineObject == m_impl.get();
    }

protected:
    FacadeObject(std::shared_ptr<Engine> impl, std::shared_ptr<const FacadeContext> context,
                 const FacadeIdentity& identity)
        : m_log(zor::log::Category::GetInstance(identity.logCategory)),
          m_impl(std::move(impl)),
          m_context(std::move(context)),
          m_identity(identity) {
        if (identity.interfaceName != nullptr) {
            m_errors = std::make_unique<ValidationErrorsBase>(
                identity.interfaceID ? identity.interfaceID : "", identity.interfaceName);
        }
    }

    ~FacadeObject() {
        m_errors.reset();
        if (!m_impl) {
            return;
        }
        zor::net::IOChannelDispatcher* dispatcher = m_context ? m_context->Dispatcher() : nullptr;
        if (dispatcher == nullptr) {
            return;  // no engine thread left: the reference goes here
        }
        if (RootGone()) {
            // Nothing of the root runs any more: the release waits, and the
            // context goes here, so that the last object ends "DefDisp" on
            // this thread instead of leaving it running.
            std::shared_ptr<Engine> impl = std::move(m_impl);
            (void)DispatchBlockInDefaultDispatcher([&impl] { impl.reset(); }, "dealloc", m_log);
            return;
        }
        // The context rides along, so "DefDisp" lives until the reference is
        // gone.
        PostToDispatcher(*dispatcher, [impl = std::move(m_impl), context = m_context]() mutable {
            impl.reset();
            context.reset();
        });
    }

    // Gives the engine reference to the caller (the root releases its engine
    // object itself).
    std::shared_ptr<Engine> TakeImpl() { return std::move(m_impl); }

    bool RootGone() const { return !m_context || !m_context->RootAlive(); }

    // The root may go between the caller's check and the block's turn on
    // "DefDisp": the block asks again there and, the root gone, leaves the
    // engine object alone ("engine terminated"). The root's release waits for
    // a block that found it alive.
    ZVMEErrorPtr Run(std::string_view name, const std::function<void()>& block) const {
        bool gone = false;
        ZVMEErrorPtr error = DispatchBlockInDefaultDispatcher(
            [&] {
                if (RootGone()) {
                    gone = true;
                    return;
                }
                block();
            },
            name, m_log, m_errors.get());
        return gone ? EngineTerminated() : error;
    }

    // 1. Value getter: 0, false or the enumeration's 0 when gone or failed.
    template <class T, class F>
    T GetValue(const char* fullName, F&& read) const {
        m_log.Trace("%s", fullName);
        T value{};
        if (!m_impl || RootGone()) {
            return T{};
        }
        Engine& engine = *m_impl;
        if (Run(fullName, [&] { value = read(engine); })) {
            return T{};
        }
        return value;
    }

    // 2. Text getter: "" when gone or failed.
    template <class F>
    std::string GetText(const char* fullName, F&& read) const {
        m_log.Trace("%s", fullName);
        if (!m_impl || RootGone()) {
            return std::string();
        }
        std::string text;
        Engine& engine = *m_impl;
        if (Run(fullName, [&] { text = read(engine); })) {
            return std::string();
        }
        return TextFromEngine(text);
    }

    // 3. Object getter: `read` yields a shared engine reference; `make` turns
    // a non-empty one into the facade object on the calling thread. Null when
    // gone, failed or empty.
    template <class F, class Make>
    auto GetObject(const char* fullName, F&& read, Make&& make) const
        -> decltype(make(read(std::declval<Engine&>()))) {
        m_log.Trace("%s", fullName);
        using Result = decltype(make(read(std::declval<Engine&>())));
        if (!m_impl || RootGone()) {
            return Result();
        }
        decltype(read(std::declval<Engine&>())) sub;
        Engine& engine = *m_impl;
        if (Run(fullName, [&] { sub = read(engine); }) || !sub) {
            return Result();
        }
        return make(std::move(sub));
    }

    // 4. Action: `op` answers the engine's true or false. Null on true; the
    // code-0 error on false (kEngineRefused), without an engine object
    // (kNoEngineObject), or ("engine terminated") once the root is gone; an
    // engine exception's error.
    template <class F>
    ZVMEErrorPtr Act(const char* name, F&& op) const {
        if (!m_impl) {
            return MakeFailure(0, kNoEngineObject);
        }
        if (RootGone()) {
            return EngineTerminated();
        }
        bool ok = false;
        Engine& engine = *m_impl;
        if (ZVMEErrorPtr error = Run(name, [&] { ok = op(engine); })) {
            return error;
        }
        return ok ? nullptr : MakeFailure(0, kEngineRefused);
    }

    // 5. Query with an error argument: `*error` (when given) is null after
    // the block returned, else the code-0 error (without an engine object,
    // root gone) or the engine exception's error; the value is then empty.
    template <class T, class F>
    T Query(const char* name, ZVMEErrorPtr* error, F&& read) const {
        ZVMEErrorPtr failure;
        T value{};
        if (!m_impl) {
            failure = MakeFailure(0, kNoEngineObject);
        } else if (RootGone()) {
            failure = EngineTerminated();
        } else {
            Engine& engine = *m_impl;
            failure = Run(name, [&] { value = read(engine); });
        }
        if (error) {
            *error = failure;
        }
        return failure ? T{} : std::move(value);
    }

    // 6. Validated operation: under the collector's lock for its whole run,
    // `check` adds an entry per rejected argument (an engine check's
    // parameter exception that escapes it is added too); any entry gives the
    // code -1 error named after the selector without calling the engine;
    // else `then` runs (an action or query of this object).
    template <class Check, class Then>
    auto Validate(const char* name, Check&& check, Then&& then) const -> decltype(then()) {
        std::lock_guard lock(m_errors->Mutex());
        try {
            check(*m_errors);
        } catch (const zor::base::InvalidParameterException& e) {
            m_errors->AddInvalidArg(&e);
        }
        if (m_errors->ErrorCount() > 0) {
            ZVMEErrorPtr error = m_errors->InvalidArgs(std::string(SelectorOf(name)));
            if constexpr (std::is_same_v<decltype(then()), ZVMEErrorPtr>) {
                return error;
            } else {
                return decltype(then())();
            }
        }
        return then();
    }

    // 7. Setter without result: nothing when gone; a failure is only logged.
    template <class F>
    void Set(const char* name, F&& write) const {
        if (!m_impl || RootGone()) {
            return;
        }
        Engine& engine = *m_impl;
        (void)Run(name, [&] { write(engine); });
    }

    // 8. Out-argument getter: the code-0 error and nothing written for a
    // null pointer, without an engine object or once the root is gone ("engine
    // terminated"); the engine exception's error; else the value is written
    // (text converted) and the result is null.
    template <class T, class F>
    ZVMEErrorPtr GetInto(const char* name, T* out, F&& read) const {
        if (out == nullptr) {
            return MakeFailure(0, kNoPlaceForResult);
        }
        if (!m_impl) {
            return MakeFailure(0, kNoEngineObject);
        }
        if (RootGone()) {
            return EngineTerminated();
        }
        T value{};
        Engine& engine = *m_impl;
        if (ZVMEErrorPtr error = Run(name, [&] { value = read(engine); })) {
            return error;
        }
        if constexpr (std::is_same_v<T, std::string>) {
            *out = TextFromEngine(value);
        } else {
            *out = std::move(value);
        }
        return nullptr;
    }

    // addEventHandler: and removeEventHandler: over the event source that
    // `sourceOf(engine)` answers, changed on "DefDisp"; nothing for null,
    // without an engine object or once the root is gone.
    template <class Bridge, class Handler, class SourceOf>
    void AddHandler(const char* name, std::shared_ptr<Handler> handler, SourceOf&& sourceOf) const {
        if (!handler || !m_impl || RootGone()) {
            return;
        }
        Engine& engine = *m_impl;
        (void)Run(name, [&] {
            facadeevents::AddFacadeEventHandler<Bridge>(sourceOf(engine), std::move(handler),
                                                        m_context);
        });
    }
    template <class Bridge, class Handler, class SourceOf>
    void RemoveHandler(const char* name, const std::shared_ptr<Handler>& handler,
                       SourceOf&& sourceOf) const {
        if (!handler || !m_impl || RootGone()) {
            return;
        }
        Engine& engine = *m_impl;
        (void)Run(name, [&] {
            facadeevents::RemoveFacadeEventHandler<Bridge>(sourceOf(engine), handler.get());
        });
    }

    zor::log::Category& m_log;

private:
    std::shared_ptr<Engine> m_impl;
    const std::shared_ptr<const FacadeContext> m_context;
    const FacadeIdentity& m_identity;
    std::unique_ptr<ValidationErrorsBase> m_errors;
};

}  // namespace facade
