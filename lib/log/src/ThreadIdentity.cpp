#include "ThreadIdentity.h"

#include "zor/base/Thread.h"

namespace zor::log::detail {

SharedString CurrentThreadName() {
    // The slot names the Thread whose thread function runs the caller; that
    // Thread lives at least as long as its Run.
    auto* thread = static_cast<base::Thread*>(base::Thread::m_pCurrentThread.Get());
    return thread != nullptr ? thread->GetSharedName() : nullptr;
}

}  // namespace zor::log::detail
