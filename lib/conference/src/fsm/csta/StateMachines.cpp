#include "conference/fsm/csta/StateMachines.h"

#include <utility>

#include "conference/fsm/AddParticipantsStep.h"
#include "conference/fsm/CallStep.h"
#include "conference/fsm/FinishedState.h"
#include "conference/fsm/csta/ActiveState.h"
#include "conference/fsm/csta/RequestResponseStep.h"
#include "conference/fsm/csta/SwitchSessionStep.h"

namespace conference::fsm::csta {

void FocusCallAcceptPendingState::Enter(State* previous) {
    AcceptPendingState::Enter(previous);
}

void FocusCallInitializationPendingState::Enter(State* previous) {
    InitializationPendingState::Enter(previous);
}

void InitializingState::OnStepCollectionCreating() {
    const std::shared_ptr<StateContextBase>& context = GetContext();
    AddStep(std::make_shared<SystemStatusStep>(this, context));
    AddStep(std::make_shared<GetCSTAFeaturesStep>(this, context));
    AddStep(std::make_shared<MakeConnectionStep>(this, context));
    AddStep(std::make_shared<AddParticipantsStep>(this, context, true));
    AddStep(std::make_shared<AddParticipantsStep>(this, context, false));
    AddStep(std::make_shared<MakeCallStep>(this, context));
    AddStep(std::make_shared<SwitchSessionStep>(this, context));
    AddStep(std::make_shared<SystemStatusStep>(this, context));
    ResetSteps();
}

void FocusCallAcceptingState::OnStepCollectionCreating() {
    const std::shared_ptr<StateContextBase>& context = GetContext();
    AddStep(std::make_shared<CallAnswerStep>(this, context));
    AddStep(std::make_shared<SwitchSessionStep>(this, context));
    AddStep(std::make_shared<SystemStatusStep>(this, context));
    AddStep(std::make_shared<GetCSTAFeaturesStep>(this, context));
    ResetSteps();
}

void FocusCallInitializingState::OnStepCollectionCreating() {
    const std::shared_ptr<StateContextBase>& context = GetContext();
    AddStep(std::make_shared<SwitchSessionStep>(this, context));
    AddStep(std::make_shared<SystemStatusStep>(this, context));
    AddStep(std::make_shared<GetCSTAFeaturesStep>(this, context));
    ResetSteps();
}

void JoinToConferenceInitializingState::OnStepCollectionCreating() {
    const std::shared_ptr<StateContextBase>& context = GetContext();
    AddStep(std::make_shared<MakeCallStep>(this, context));
    AddStep(std::make_shared<SwitchSessionStep>(this, context));
    AddStep(std::make_shared<SystemStatusStep>(this, context));
    AddStep(std::make_shared<GetCSTAFeaturesStep>(this, context));
    ResetSteps();
}

namespace {

// Finished, Active and the setup state first, then the pending state made
// current (and entered).
template <class Setup, class Pending>
void Register(StateMachine& machine, const std::shared_ptr<StateContextBase>& context) {
    machine.AddState(std::make_shared<FinishedState>(&machine, context), false);
    machine.AddState(std::make_shared<ActiveState>(&machine, context), false);
    machine.AddState(std::make_shared<Setup>(&machine, context), false);
    machine.AddState(std::make_shared<Pending>(&machine, context), true);
}

}  // namespace

NewConferenceStateMachine::NewConferenceStateMachine(std::shared_ptr<StateContextBase> context)
    : StateMachine(context) {
    Register<InitializingState, InitializationPendingState>(*this, context);
}

OnReceivedCallFromConferenceStateMachine::OnReceivedCallFromConferenceStateMachine(
    std::shared_ptr<StateContextBase> context)
    : StateMachine(context) {
    Register<FocusCallAcceptingState, FocusCallAcceptPendingState>(*this, context);
}

OnCalledIntoConferenceStateMachine::OnCalledIntoConferenceStateMachine(
    std::shared_ptr<StateContextBase> context)
    : StateMachine(context) {
    Register<FocusCallInitializingState, FocusCallInitializationPendingState>(*this, context);
}

OnJoinToConferenceStateMachine::OnJoinToConferenceStateMachine(
    std::shared_ptr<StateContextBase> context)
    : StateMachine(context) {
    Register<JoinToConferenceInitializingState, InitializationPendingState>(*this, context);
}

}  // namespace conference::fsm::csta
