/*
 * Keeps the queue of participant operations and moves them through their states: Queue takes one
 * in, BeginQueued begins those still Created, and ExecuteAllBegan executes those in Began, holding
 * back the ones that wait for an active context. The functions that work on m_operations check
 * m_sequence, so they belong on one sequence; the overloads that take a list touch just that list.
 */
#include "conference/ParticipantsOperationManager.h"

#include <algorithm>

#include "conference/fsm/State.h"
#include "conference/fsm/StateContextBase.h"

namespace conference::participants {

using fsm::AsyncOperationState;

void OperationManager::BeginQueued(const Operations& operations) {
    // A snapshot: an operation that completes inside Begin may queue another.
    const Operations snapshot = operations;
    for (const OperationPtr& operation : snapshot) {
        // The state is read as the loop reaches each entry, so one that was begun meanwhile by an
        // earlier Begin is not begun again.
        if (operation && operation->GetState() == AsyncOperationState::Created) {
            operation->Begin();
        }
    }
}

std::vector<OperationManager::CallPtr> OperationManager::GetTransferredCalls(
    const Operations& operations) {
    std::vector<CallPtr> calls;
    for (const OperationPtr& operation : operations) {
        if (operation && operation->IsCallTransfer() && !operation->IsFinished()) {
            calls.push_back(operation->GetTransferredCall());
        }
    }
    return calls;
}

std::vector<OperationManager::CallPtr> OperationManager::GetTransferredCalls() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return GetTransferredCalls(m_operations);
}

void OperationManager::BeginQueued() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    BeginQueued(m_operations);
}

void OperationManager::ExecuteAllBegan() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Execute may lead to a change of m_operations, which would invalidate a direct loop's
    // iterators; the copy also keeps the operations alive.
    const Operations snapshot = m_operations;
    for (const OperationPtr& operation : snapshot) {
        if (operation->GetState() != AsyncOperationState::Began) {
            continue;
        }
        // A skipped operation stays in Began, so a later call picks it up once its context is
        // active.
        if (operation->IsWaitsForActive() && !IsActive(operation->GetContext())) {
            continue;
        }
        operation->Execute();
    }
}

bool OperationManager::HasIncompleteAsyncOperationForTarget(const std::string& target) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Only unfinished operations keep a target busy, wherever they queue.
    return std::any_of(m_operations.begin(), m_operations.end(),
                       [&](const OperationPtr& operation) {
                           return !operation->IsFinished() && operation->GetTarget() == target;
                       });
}

bool OperationManager::IsActive(const Context& context) {
    const fsm::State* state = context ? context->GetCurrentState() : nullptr;
    return state != nullptr && state->GetStateValue() == KDCCS_Active;
}

void OperationManager::Queue(const Context& context, const OperationPtr& operation, bool executeNow,
                             bool holdBegin) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Both flags matter for an active context alone. Otherwise the operation is just stored, after
    // finished entries are purged so that they do not pile up.
    if (IsActive(context)) {
        EnqueueOperation(operation, executeNow, holdBegin);
        return;
    }
    m_operations.erase(
        std::remove_if(m_operations.begin(), m_operations.end(),
                       [](const OperationPtr& queued) { return queued->IsFinished(); }),
        m_operations.end());
    m_operations.push_back(operation);
}

}  // namespace conference::participants
