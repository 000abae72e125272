/*
 * Lets a step undo its own registrations in OnRelease while m_context is still set.
 */
#include "conference/fsm/HandlerStep.h"

namespace conference::fsm {

void HandlerStep::Release() {
    OnRelease();
    ConfProvisionStep::Release();
}

}  // namespace conference::fsm
