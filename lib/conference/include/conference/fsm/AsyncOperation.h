#pragma once

// A request the conference makes of its engine for a participant or for the
// whole conference: created by a flavour's factory, queued by a manager,
// begun, executed, and ended with success or failure. Succeeded and Failed
// are final: once there, the state no longer changes and the context is
// dropped.
//
// Used on the engine's dispatcher thread. A deferred execution holds the
// operation's liveness token, and does not run for an operation that has
// ended meanwhile (a cancelled one may already be swept from its manager).
// An operation made by std::make_shared holds itself through the reports it
// raises: a handler may let it go (its manager among them) and the
// operation only ends its life once it returns.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/NonCopyable.h"
#include "zor/base/SafetyFlag.h"

namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
}

namespace conference::fsm {

class StateContextBase;

enum class AsyncOperationState : std::int32_t {
    Created = 0,
    Began = 1,
    Executing = 2,
    Succeeded = 3,
    Failed = 4,
};

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation>,
                       private zor::base::NonCopyable {
public:
    explicit AsyncOperation(std::shared_ptr<StateContextBase> context);
    virtual ~AsyncOperation();

    virtual void Begin();
    // The operation's work: calls OnExecute first, and OnSucceeded or
    // OnError when it ends.
    virtual void Execute() = 0;
    // Fails an unfinished operation; a final one stays as it is.
    virtual void Cancel();
    // Execute from the loop of the thread that made the operation, unless it
    // is executing or ended by then.
    virtual void DelayedExecute();
    virtual void OnError();
    virtual void OnSucceeded();
    virtual void OnBegin();
    virtual void OnExecute();
    // Fails an unfinished operation; a final one stays as it is.
    virtual void OnTerminate();
    // Drops the context.
    virtual void Release();

    AsyncOperationState GetState() const { return m_state; }
    bool IsFinished() const {
        return m_state == AsyncOperationState::Succeeded || m_state == AsyncOperationState::Failed;
    }
    // The address acted on; empty unless the derived class sets it.
    const std::string& GetTarget() const { return m_target; }
    // 16 lower-case hexadecimal digits.
    const std::string& GetOperationID() const { return m_operationId; }
    const std::shared_ptr<StateContextBase>& GetContext() const { return m_context; }

protected:
    void SetTarget(std::string target) { m_target = std::move(target); }
    // This operation, held until the caller returns; null for one no shared
    // pointer owns.
    std::shared_ptr<AsyncOperation> Held() { return weak_from_this().lock(); }

    zor::log::Category& m_category;

private:
    // False when the operation has ended: a final state is never left.
    bool SetState(AsyncOperationState state);

    std::shared_ptr<StateContextBase> m_context;
    AsyncOperationState m_state = AsyncOperationState::Created;
    std::string m_target;
    const std::string m_operationId;
    zor::net::IOChannelDispatcher* m_dispatcher;
    zor::base::SafetyFlag m_safety;
};

}  // namespace conference::fsm
