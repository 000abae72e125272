/*
 * Represents the AcceptPending state, which starts nothing on entry and records success when left.
 */
#include "conference/fsm/AcceptPendingState.h"

#include "conference/fsm/StateContextBase.h"
#include "zor/log/Category.h"

namespace conference::fsm {

AcceptPendingState::AcceptPendingState(StateMachine* machine,
                                       std::shared_ptr<StateContextBase> context)
    : State(machine, KDCCS_AcceptPending, std::move(context)) {}

void AcceptPendingState::Release() {
    m_released = true;
}

void AcceptPendingState::Enter(State* previous) {
    State::Enter(previous);
    m_category.Trace("Enter");
}

void AcceptPendingState::Exit(State* /*next*/) {
    // Leaving counts as success whatever state follows, since the next state is ignored: reason
    // KDCCRC_Success and code 200 go into the context.
    GetContext()->SetReasonCode(KDCCRC_Success);
    GetContext()->SetErrorCode(200);
    m_category.Trace("Exit");
    Release();
}

}  // namespace conference::fsm
