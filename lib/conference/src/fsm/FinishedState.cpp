/*
 * Ends the conference: entering this state reports Finished and then hangs up or rejects the call,
 * depending on which state was left. No cleanup of its own is needed, so Release is empty.
 */
#include "conference/fsm/FinishedState.h"

#include "conference/fsm/StateContextBase.h"
#include "zor/log/Category.h"

namespace conference::fsm {

FinishedState::FinishedState(StateMachine* machine, std::shared_ptr<StateContextBase> context)
    : State(machine, KDCCS_Finished, std::move(context)) {}

void FinishedState::Release() {}

void FinishedState::Enter(State* previous) {
    // A null previous, as when AddState enters the state directly, maps to Invalid and so touches
    // no call.
    const KDConferenceConnectionState left =
        previous != nullptr ? previous->GetStateValue() : KDCCS_Invalid;
    // The context outlives a handler that lets the conference go.
    const std::shared_ptr<StateContextBase> context = GetContext();
    State::Enter(previous);
    m_category.Trace("Enter");
    RaiseConnectionStateChanged(KDCCS_Finished);
    switch (left) {
    case KDCCS_Initializing:
    case KDCCS_Accepting:
    case KDCCS_Active:
        context->Hangup();
        break;
    // An invitation not yet accepted is refused rather than hung up.
    case KDCCS_AcceptPending:
        context->Reject();
        break;
    default:
        break;
    }
    Release();
}

void FinishedState::Exit(State* /*next*/) {
    Release();
}

}  // namespace conference::fsm
