/*
 * Runs the conference while it is active: entry reports the URI, the connection state and the
 * users gathered so far, then listens to the call and starts an idle timer. Notifications of an
 * established, active call refresh the offer flags in the context, and expiry of the timer calls
 * the machine's OnIdle. Exit and destruction both go through Release, after which m_released makes
 * the call, expiry and update callbacks do nothing.
 */
#include "conference/fsm/ActiveState.h"

#include "conference/ConferenceInfo.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/ConferenceStateEvents.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::fsm {

ActiveState::ActiveState(StateMachine* machine, std::shared_ptr<StateContextBase> context)
    : State(machine, KDCCS_Active, std::move(context)),
      Timer(*zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {}

ActiveState::~ActiveState() {
    // No expiry may reach a state being destroyed, nor a call report.
    Shutdown();
    Release();
}

void ActiveState::Enter(State* previous) {
    State::Enter(previous);
    const std::shared_ptr<StateContextBase>& context = GetContext();
    Raise<conference::internal::events::ConferenceURIChangedEvent>(
        std::string(context->GetConferenceURI()));
    RaiseConnectionStateChanged(KDCCS_Active);
    if (const std::shared_ptr<ConferenceInfo> info = context->GetConfInfo()) {
        // The users collected before the conference became active, once.
        Raise<conference::internal::events::UsersStateChangedEvent>(UserCollection(info->users));
        // The event got its own copy of the list, so clearing here does not empty what the
        // handlers received.
        if (!KeepsReportedUsers()) {
            info->users.clear();
        }
    }
    // A handler of the reports above may have finished the conference.
    if (m_released) {
        return;
    }
    OnConferenceInfoConsumerCreating();
    // Tested again because a handler registered after Release() would not be removed: a second
    // Release() returns at once.
    if (m_released) {
        return;
    }
    CopyOfferFlags();
    context->AddCallEventHandler(&m_callEvents);
    // Remembered so that Release() unregisters from this very call, even if the context holds
    // another one by then.
    m_registeredCall = context->GetCall();
    expires_from_now(ON_IDLE_DELAY);
    m_category.Trace("Enter");
}

void ActiveState::CopyOfferFlags() {
    // Without a call the flags stay as they were given.
    if (const std::shared_ptr<EndpointCall>& call = GetContext()->GetCall()) {
        GetContext()->SetOfferAudio(call->IsOfferAudio());
        GetContext()->SetOfferVideo(call->IsOfferVideo());
    }
}

void ActiveState::OnCallState(const std::shared_ptr<EndpointCall>& /*call*/,
                              zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                              zor::sip::KDCallMode /*nextMode*/, KDCallReasonCode /*reason*/,
                              long /*code*/) {
    if (!m_released && state == zor::sip::ESTABLISHED && mode == zor::sip::KDCallMode_Active) {
        CopyOfferFlags();
    }
}

void ActiveState::OnExpired() {
    if (m_released) {
        return;
    }
    if (StateMachine* machine = GetMachine()) {
        machine->OnIdle();
    }
}

void ActiveState::Update() {
    if (!m_released) {
        m_category.Trace("Update");
    }
}

void ActiveState::OnStepError(ConfProvisionStep* /*step*/, KDConferenceConnectionReasonCode reason,
                              long code) {
    // Stored before the transition, so the context already holds them when the Finished state is
    // entered.
    GetContext()->SetReasonCode(reason);
    GetContext()->SetErrorCode(code);
    TransitionTo(KDCCS_Finished);
}

void ActiveState::Exit(State* /*next*/) {
    Release();
    m_category.Trace("Exit");
}

void ActiveState::Release() {
    if (m_released) {
        return;
    }
    // Set first so that a second call, such as the destructor's after Exit, does nothing.
    m_released = true;
    if (const std::shared_ptr<EndpointCall> call = m_registeredCall.lock()) {
        call->EndpointCall::CallEvents::RemoveHandler(&m_callEvents);
    }
    m_registeredCall.reset();
    stop();
}

}  // namespace conference::fsm
