#include "conference/fsm/csta/SwitchSessionStep.h"

#include <utility>

#include "conference/fsm/State.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"

namespace conference::fsm::csta {

SwitchSessionStep::SwitchSessionStep(State* state, std::shared_ptr<StateContextBase> context)
    : ConfProvisionStep(state, context),
      m_csta(std::dynamic_pointer_cast<ConferenceStateContext>(std::move(context))) {
    m_category.Trace("SwitchSessionStep");
}

SwitchSessionStep::~SwitchSessionStep() {
    Unregister();
    m_category.Trace("~SwitchSessionStep");
}

void SwitchSessionStep::Execute() {
    ConfProvisionStep::Execute();
    const std::shared_ptr<EndpointCall> call = m_csta ? m_csta->GetCall() : nullptr;
    // Without a call there is no dialog to move onto.
    const zor::sip::KDCallState state = call ? call->GetState() : zor::sip::INVALID;
    switch (state) {
    case zor::sip::INVALID:
    case zor::sip::IDLE:
    case zor::sip::FINISHED:
        GetState()->OnStepError(this, KDCCRC_Err_InvalidCallState, 0L);
        break;
    case zor::sip::ESTABLISHED:
        SwitchSession(*m_csta);
        break;
    default:
        call->EndpointCall::CallEvents::AddHandler(&m_callEvents);
        m_registeredCall = call;
        break;
    }
}

void SwitchSessionStep::OnCallState(const std::shared_ptr<EndpointCall>& call,
                                    zor::sip::KDCallState state, zor::sip::KDCallMode /*mode*/,
                                    zor::sip::KDCallMode /*nextMode*/, KDCallReasonCode /*reason*/,
                                    long /*sipResultCode*/) {
    if (!call || call != m_registeredCall.lock()) {
        return;
    }
    switch (state) {
    case zor::sip::INVALID:
    case zor::sip::IDLE:
    case zor::sip::FINISHED:
        Unregister();
        GetState()->OnStepError(this, KDCCRC_Err_InvalidCallState, 0L);
        break;
    case zor::sip::ESTABLISHED:
        Unregister();
        SwitchSession(*m_csta);
        break;
    default:
        break;
    }
}

void SwitchSessionStep::SwitchSession(ConferenceStateContext& context) {
    std::shared_ptr<EndpointCSTASession> session = context.CreateSessionForCall(context.GetCall());
    if (!session) {
        context.SetFailureResponse(true);
        GetState()->OnStepError(this, KDCCRC_Err_CreatingCSTASessionForCallFailed, 0L);
        return;
    }
    if (const std::shared_ptr<EndpointCSTASession> old = context.GetCSTASession();
        old && old != session) {
        old->ReleaseHandlers();
        old->Hangup();
        old->Remove();
    }
    context.SetCSTASession(std::move(session));
    GetState()->Update();
}

void SwitchSessionStep::Release() {
    Unregister();
    ConfProvisionStep::Release();
}

void SwitchSessionStep::Unregister() {
    if (const std::shared_ptr<EndpointCall> call = m_registeredCall.lock()) {
        call->EndpointCall::CallEvents::RemoveHandler(&m_callEvents);
    }
    m_registeredCall.reset();
}

}  // namespace conference::fsm::csta
