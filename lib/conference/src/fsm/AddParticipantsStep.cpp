#include "conference/fsm/AddParticipantsStep.h"

#include "conference/ConferenceStateEvents.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateMachine.h"
#include "zor/log/Category.h"

namespace conference::fsm {

namespace events = conference::internal::events;

AddParticipantsStep::AddParticipantsStep(State* state, std::shared_ptr<StateContextBase> context,
                                         bool canStart)
    : ConfProvisionStep(state, std::move(context)), m_canStart(canStart) {
    m_category.Debug("%s. AddParticipantsStep constructed", "AddParticipantsStep");
}

AddParticipantsStep::~AddParticipantsStep() {
    Unregister();
    m_category.Debug("%s. AddParticipantsStep destroyed", "~AddParticipantsStep");
}

void AddParticipantsStep::Execute() {
    ConfProvisionStep::Execute();
    StateMachine* machine = GetState()->GetMachine();
    if (m_canStart) {
        if (machine != nullptr) {
            machine->RaiseEvent(events::CanStartAddingParticipantsEvent());
        }
        GetState()->Update();
        return;
    }
    if (machine == nullptr) {
        return;
    }
    machine->AddHandler(&m_events);
    m_registeredOn.emplace(machine, machine->GetSafetyFlag());
    machine->RaiseEvent(events::StartAddingParticipantsEvent());
}

void AddParticipantsStep::OnParaticipantsOperationManagerFreedResources() {
    if (!m_registeredOn) {
        return;
    }
    Unregister();
    GetState()->Update();
}

void AddParticipantsStep::Release() {
    Unregister();
    ConfProvisionStep::Release();
}

void AddParticipantsStep::Unregister() {
    if (m_registeredOn) {
        if (StateMachine* machine = m_registeredOn->get()) {
            machine->RemoveHandler(&m_events);
        }
        m_registeredOn.reset();
    }
}

}  // namespace conference::fsm
