/*
 * Waits for the conference to be started, and gives the states after it a clean result to report.
 */
#include "conference/fsm/InitializationPendingState.h"

#include "conference/fsm/StateContextBase.h"
#include "zor/log/Category.h"

namespace conference::fsm {

InitializationPendingState::InitializationPendingState(StateMachine* machine,
                                                       std::shared_ptr<StateContextBase> context)
    : State(machine, KDCCS_InitializationPending, std::move(context)) {}

void InitializationPendingState::Enter(State* previous) {
    State::Enter(previous);
    // The change is reported just when the context has a conference.
    if (GetContext()->GetConference() != nullptr) {
        RaiseConnectionStateChanged(KDCCS_InitializationPending);
    }
    m_category.Trace("Enter");
}

// Exit runs before the next state's Enter, so what that state reports starts from Success and 200
// unless it sets other codes first.
void InitializationPendingState::Exit(State* /*next*/) {
    GetContext()->SetReasonCode(KDCCRC_Success);
    GetContext()->SetErrorCode(200);
    m_category.Trace("Exit");
}

}  // namespace conference::fsm
