#pragma once

// The queue every operation manager keeps: operations in the order they
// were queued, the finished ones swept out when the next is queued. A
// manager that goes cancels the operations it has not seen end.
//
// T is a shared pointer to AsyncOperation or to a class derived from it.
// Used on the engine's dispatcher thread, checked in debug builds.

#include <algorithm>
#include <vector>

#include "conference/fsm/AsyncOperation.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/SequenceGuard.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::fsm {

template <class T>
class AsyncOperationManager : private zor::base::NonCopyable {
public:
    AsyncOperationManager() : m_sequence(zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {}

    virtual ~AsyncOperationManager() {
        const std::vector<T> operations = std::move(m_operations);
        for (const T& operation : operations) {
            if (!operation->IsFinished()) {
                operation->Cancel();
            }
        }
    }

    // Asked before a queued operation is executed.
    virtual bool CanExecute() { return true; }

    // Begins the operation unless holdBegin defers it (executeNow overrides
    // that), then executes it at once or from the loop. Taken by value: the
    // caller's reference may be into the list this sweeps.
    void EnqueueOperation(T operation, bool executeNow, bool holdBegin) {
        ZOR_DCHECK_SEQUENCE(m_sequence);
        m_operations.erase(std::remove_if(m_operations.begin(), m_operations.end(),
                                          [](const T& queued) { return queued->IsFinished(); }),
                           m_operations.end());
        m_operations.push_back(operation);
        if (!holdBegin || executeNow) {
            operation->Begin();
        }
        if (CanExecute()) {
            if (executeNow) {
                operation->Execute();
            } else {
                operation->DelayedExecute();
            }
        }
    }

    const std::vector<T>& GetOperations() const { return m_operations; }

protected:
    // Queues an operation a factory made, executed at once when asked to;
    // an empty one (an action not offered) is left out. Returns it.
    T Started(T operation, bool executeNow) {
        if (operation) {
            EnqueueOperation(operation, executeNow, false);
        }
        return operation;
    }

    std::vector<T> m_operations;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace conference::fsm
