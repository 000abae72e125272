/*
 * Tracks the life of an asynchronous operation, from begin through execution to success or
 * failure, and drops the shared context when it ends. Changes of state go through SetState, which
 * refuses them once IsFinished() holds, so the first ending stands. DelayedExecute posts the
 * execution to the dispatcher that was current at construction.
 */
#include "conference/fsm/AsyncOperation.h"

#include <utility>

#include "conference/fsm/StateContextBase.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace conference::fsm {

AsyncOperation::AsyncOperation(std::shared_ptr<StateContextBase> context)
    : m_category(zor::log::Category::GetInstance("conference.asyncoperation")),
      m_context(std::move(context)),
      m_operationId(SipCore::GenerateRandom()),
      m_dispatcher(zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {}

AsyncOperation::~AsyncOperation() = default;

bool AsyncOperation::SetState(AsyncOperationState state) {
    if (IsFinished()) {
        return false;
    }
    m_state = state;
    return true;
}

void AsyncOperation::Begin() {
    OnBegin();
}

// Cancelling has no state of its own here: it ends the operation as Failed through OnError().
void AsyncOperation::Cancel() {
    if (!IsFinished()) {
        OnError();
    }
}

void AsyncOperation::DelayedExecute() {
    if (m_dispatcher == nullptr) {
        m_category.Error("%s: no dispatcher to defer the execution to", "DelayedExecute");
        return;
    }
    // Only an operation not yet executing runs: one executed, cancelled or
    // ended meanwhile is not executed again.
    m_dispatcher->Post(m_safety.Guard([this] {
        // Tested when the posted task runs, not when it is posted, so of two queued requests the
        // second does nothing once the first has reached Executing.
        if (m_state == AsyncOperationState::Created || m_state == AsyncOperationState::Began) {
            Execute();
        }
    }));
}

void AsyncOperation::OnError() {
    if (SetState(AsyncOperationState::Failed)) {
        Release();
    }
}

void AsyncOperation::OnSucceeded() {
    if (SetState(AsyncOperationState::Succeeded)) {
        Release();
    }
}

void AsyncOperation::OnBegin() {
    SetState(AsyncOperationState::Began);
}

void AsyncOperation::OnExecute() {
    SetState(AsyncOperationState::Executing);
}

void AsyncOperation::OnTerminate() {
    if (!IsFinished()) {
        OnError();
    }
}

void AsyncOperation::Release() {
    m_context.reset();
}

}  // namespace conference::fsm
