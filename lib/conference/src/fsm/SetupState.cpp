/*
 * Runs the provisioning steps of a setup state in order and moves the machine to Active after the
 * last one, or to Finished on the first error. Enter starts the first step, and each Update starts
 * the next. m_released closes the state: once it is set, late updates and errors are ignored.
 */
#include "conference/fsm/SetupState.h"

#include "conference/ConferenceTypes.h"
#include "conference/fsm/ConfProvisionStep.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/ConferenceStateEvents.h"
#include "zor/log/Category.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm {

SetupState::SetupState(StateMachine* machine, KDConferenceConnectionState state,
                       std::shared_ptr<StateContextBase> context, const Traits& traits)
    : MultiStepState(machine, state, std::move(context)), m_traits(traits) {}

void SetupState::Enter(State* previous) {
    if (m_traits.logEnterFirst) {
        m_category.Trace("Enter");
    }
    MultiStepState::Enter(previous);
    OnStepCollectionCreating();
    // Reported before the first step starts: a step that ends at once moves
    // the machine on, and its report must come after this one, or the
    // conference would be left in the setup state.
    RaiseConnectionStateChanged(GetStateValue());
    // A listener to the report above may already have ended this state, in which case no step may
    // start.
    if (!m_released) {
        if (const std::shared_ptr<ConfProvisionStep> first = GetFirstStep()) {
            first->Execute();
        } else {
            // With no steps there is nothing to wait for, so this transition nests inside the
            // machine's call to Enter.
            TransitionTo(KDCCS_Active);
        }
    }
    if (!m_traits.logEnterFirst) {
        m_category.Trace("Enter");
    }
}

void SetupState::Update() {
    if (m_released) {
        return;
    }
    // With two steps, the first Update runs the second step; the next Update gets null and goes to
    // Active.
    if (const std::shared_ptr<ConfProvisionStep> next = MoveToNextStep()) {
        // Clears the codes before the step runs, so that an error it reports at once is not
        // overwritten.
        GetContext()->SetReasonCode(KDCCRC_Success);
        GetContext()->SetErrorCode(200);
        next->Execute();
        m_category.Trace(zor::log::RuntimeFormat{m_traits.nextStepLine}, "Update");
    } else {
        TransitionTo(KDCCS_Active);
    }
}

// Must run before the transition: the Finished report reads both codes from the context, and
// m_released stops further errors raised along the way.
void SetupState::Fail(KDConferenceConnectionReasonCode reason, long code) {
    m_released = true;
    GetContext()->SetReasonCode(reason);
    GetContext()->SetErrorCode(code);
}

void SetupState::OnStepError(ConfProvisionStep* /*step*/, KDConferenceConnectionReasonCode reason,
                             long code) {
    if (m_released) {
        return;
    }
    Fail(reason, code);
    if (m_traits.logErrors) {
        m_category.Debug("%s. Error occurred while step executing. ReasonCode = %s. ErrorCode = %ld",
                         "OnStepError", ConnectionReasonCode::ToString(reason), code);
    }
    // Raised before the transition, so listeners hear of the cancelled participants ahead of the
    // Finished report.
    Raise<conference::internal::events::CancelAddingParticipantsEvent>();
    TransitionTo(KDCCS_Finished);
}

void SetupState::OnStepError(ConfProvisionStep* /*step*/, KDConferenceConnectionReasonCode reason,
                             const SipStatusCode& status) {
    if (m_released) {
        return;
    }
    Fail(reason, status.GetCode());
    if (m_traits.logErrors) {
        m_category.Debug(
            "%s. Error occurred while step executing. ReasonCode = %s. SipCode = %d. SipMessage = %s",
            "OnStepError", ConnectionReasonCode::ToString(reason), status.GetCode(),
            status.GetReason().c_str());
    }
    Raise<conference::internal::events::CancelAddingParticipantsEvent>();
    TransitionTo(KDCCS_Finished);
}

// A participant error ends the whole setup. The connection reason becomes AddUserFailed, while the
// participant's own reason travels in the event.
void SetupState::OnStepError(ConfProvisionStep* /*step*/, KDParticipantReasonCode reason,
                             long code) {
    if (m_released) {
        return;
    }
    // Both setup states keep the participant's error code.
    Fail(KDCCRC_Err_AddUserFailed, code);
    Raise<conference::internal::events::AddingParticipantSelfFailedEvent>(reason);
    TransitionTo(KDCCS_Finished);
}

void SetupState::Exit(State* /*next*/) {
    Release();
    m_category.Trace("Exit");
}

// Steps are released first and may still report; a repeated call finds an empty list.
void SetupState::Release() {
    ReleaseSteps();
    m_released = true;
}

}  // namespace conference::fsm
