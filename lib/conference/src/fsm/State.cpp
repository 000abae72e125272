/*
 * Common base of the conference states: it ties a state to its machine and context, and gives
 * default bodies that do nothing for updates, release and step errors. Enter records the state as
 * the context's current one, so an override has to call it.
 */
#include "conference/fsm/State.h"

#include "conference/fsm/StateContextBase.h"
#include "conference/ConferenceStateEvents.h"
#include "zor/log/Category.h"

namespace conference::fsm {

State::State(StateMachine* machine, KDConferenceConnectionState state,
             std::shared_ptr<StateContextBase> context)
    : m_category(zor::log::Category::GetInstance("conference.state")),
      m_machine(machine, machine->GetSafetyFlag()),
      m_state(state),
      m_context(std::move(context)) {}

State::~State() {
    // By now another state may be current, and its entry must not be cleared.
    if (m_context && m_context->GetCurrentState() == this) {
        m_context->SetCurrentState(nullptr);
    }
}

void State::Update() {}

void State::Release() {}

void State::Enter(State* /*previous*/) {
    m_context->SetCurrentState(this);
}

void State::OnStepError(ConfProvisionStep*, KDConferenceConnectionReasonCode, long) {}

void State::OnStepError(ConfProvisionStep*, KDConferenceConnectionReasonCode,
                        const SipStatusCode&) {}

void State::OnStepError(ConfProvisionStep*, KDParticipantReasonCode, long) {}

void State::OnStepError(ConfProvisionStep*, KDParticipantReasonCode,
                        const SipStatusCode&) {}

void State::RaiseConnectionStateChanged(KDConferenceConnectionState state) {
    // Reason and error code are read from the context at this moment, so they must be set before
    // the call.
    Raise<conference::internal::events::ConnectionStateChangedEvent>(
        state, m_context->GetReasonCode(), static_cast<long>(m_context->GetErrorCode()));
}

}  // namespace conference::fsm
