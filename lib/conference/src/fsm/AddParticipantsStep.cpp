/*
 * Announces that participants can be added, or asks to start adding them and waits until the
 * operation manager has freed its resources. Either way the step ends by calling Update on its
 * state.
 */
#include "conference/fsm/AddParticipantsStep.h"

#include "conference/ConferenceStateEvents.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateMachine.h"
#include "zor/log/Category.h"

namespace conference::fsm {

AddParticipantsStep::AddParticipantsStep(State* state, std::shared_ptr<StateContextBase> context,
                                         bool canStart)
    : HandlerStep(state, std::move(context)), m_canStart(canStart) {
    m_category.Debug("%s. AddParticipantsStep constructed", "AddParticipantsStep");
}

AddParticipantsStep::~AddParticipantsStep() {
    Unregister();
    m_category.Debug("%s. AddParticipantsStep destroyed", "~AddParticipantsStep");
}

void AddParticipantsStep::Execute() {
    ConfProvisionStep::Execute();
    StateMachine* machine = GetState()->GetMachine();
    if (machine == nullptr) {
        return;
    }
    if (m_canStart) {
        machine->RaiseEvent(internal::events::CanStartAddingParticipantsEvent());
        GetState()->Update();
        return;
    }
    // Registered before the event is raised, so a reply that comes during RaiseEvent is not
    // missed.
    machine->StateMachine::Events::AddHandler(this);
    machine->RaiseEvent(internal::events::StartAddingParticipantsEvent());
}

void AddParticipantsStep::OnParaticipantsOperationManagerFreedResources() {
    // Unregistered before Update(), so no further notification arrives once the state moves on.
    Unregister();
    GetState()->Update();
}

void AddParticipantsStep::Unregister() {
    if (StateMachine* machine = GetState()->GetMachine()) {
        machine->StateMachine::Events::RemoveHandler(this);
    }
}

}  // namespace conference::fsm
