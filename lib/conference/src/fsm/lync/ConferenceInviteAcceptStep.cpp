#include "conference/fsm/lync/ConferenceInviteAcceptStep.h"

#include "conference/fsm/State.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/LyncInviteSession.h"
#include "zor/log/Category.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm::lync {

namespace {

IncomingConferenceStateContext* IncomingContext(const std::shared_ptr<StateContextBase>& context) {
    return dynamic_cast<IncomingConferenceStateContext*>(context.get());
}

}  // namespace

ConferenceInviteAcceptStep::ConferenceInviteAcceptStep(
    State* state, const std::shared_ptr<StateContextBase>& context)
    : ConfProvisionStep(state, context) {
    m_category.Debug("%s. ConferenceInviteAcceptStep constructed", "ConferenceInviteAcceptStep");
}

ConferenceInviteAcceptStep::~ConferenceInviteAcceptStep() {
    m_category.Debug("%s. ConferenceInviteAcceptStep destroyed", "~ConferenceInviteAcceptStep");
}

void ConferenceInviteAcceptStep::Execute() {
    // Held here: removing the handler from the session releases the step.
    const std::shared_ptr<StateContextBase> held = GetContext();
    IncomingConferenceStateContext* context = IncomingContext(held);
    if (context == nullptr) {
        return;
    }
    ConfProvisionStep::Execute();
    context->AddInviteSessionEventHandler(this);
    if (const std::shared_ptr<InviteSession>& invite = context->GetInviteSession()) {
        invite->Accept();
    }
    m_category.Debug("%s. Accepting conference invite", "Execute");
}

void ConferenceInviteAcceptStep::Unregister() {
    if (IncomingConferenceStateContext* context = IncomingContext(GetContext())) {
        context->RemoveInviteSessionEventHandler(this);
    }
}

void ConferenceInviteAcceptStep::Release() {
    Unregister();
    ConfProvisionStep::Release();
}

void ConferenceInviteAcceptStep::OnStateChanged() {
    const std::shared_ptr<StateContextBase> held = GetContext();
    IncomingConferenceStateContext* context = IncomingContext(held);
    if (context == nullptr) {
        return;
    }
    auto* invite = dynamic_cast<LyncInviteSession*>(context->GetInviteSession().get());
    if (invite == nullptr || !invite->GetSession() ||
        invite->GetSession()->GetState() != zor::msproto::ConfInviteSession::Established) {
        return;
    }
    Release();
    if (State* state = GetState()) {
        state->Update();
    }
}

void ConferenceInviteAcceptStep::OnError(long code) {
    if (code == 0 || !GetContext()) {
        return;
    }
    Release();
    if (State* state = GetState()) {
        state->OnStepError(this, KDCCRC_Err_IncomingInviteAcceptFailed, code);
    }
}

void ConferenceInviteAcceptStep::OnError(const SipStatusCode& status) {
    if (!GetContext()) {
        return;
    }
    Release();
    if (State* state = GetState()) {
        state->OnStepError(this, KDCCRC_Err_IncomingInviteAcceptFailed, status);
    }
}

}  // namespace conference::fsm::lync
