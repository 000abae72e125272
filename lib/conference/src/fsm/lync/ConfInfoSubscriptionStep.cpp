#include "conference/fsm/lync/ConfInfoSubscriptionStep.h"

#include "conference/ConferenceInfo.h"
#include "conference/fsm/State.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/ConferenceInfoUtilities.h"
#include "zor/log/Category.h"
#include "zor/msproto/ConfInfoSubscribeClient.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm::lync {

namespace {

using conference::lync::ConferenceInfoUtilities;

ConferenceStateContext* LyncContext(const std::shared_ptr<StateContextBase>& context) {
    return dynamic_cast<ConferenceStateContext*>(context.get());
}

// The code a document that cannot be read is reported with.
constexpr long kUnreadableDocument = 4;
// The subscriber's own failure code ("Message Failed."), also used when no
// subscriber may be made toward the conference URI.
constexpr long kSubscriptionFailed = 10003;

}  // namespace

ConfInfoSubscriptionStep::ConfInfoSubscriptionStep(State* state,
                                                   const std::shared_ptr<StateContextBase>& context)
    : ConfProvisionStep(state, context) {
    m_category.Debug("%s. ConfInfoSubscriptionStep constructed", "ConfInfoSubscriptionStep");
}

ConfInfoSubscriptionStep::~ConfInfoSubscriptionStep() {
    m_category.Debug("%s. ConfInfoSubscriptionStep destroyed", "~ConfInfoSubscriptionStep");
}

void ConfInfoSubscriptionStep::Execute() {
    ConferenceStateContext* context = LyncContext(GetContext());
    if (context == nullptr) {
        return;
    }
    ConfProvisionStep::Execute();
    std::shared_ptr<zor::msproto::ConfInfoSubscribeClient> subscriber =
        context->CreateConfInfoSubscriber();
    context->SetConfInfoSubscriber(subscriber);
    if (!subscriber) {
        // The conference URI is not one a subscription may go to.
        Fail(kSubscriptionFailed);
        return;
    }
    context->AddConfInfoSubscriberEventHandler(this);
    subscriber->Subscribe(-1);
    m_category.Debug("%s. Subscribe for conference info", "Execute");
}

void ConfInfoSubscriptionStep::Release() {
    if (ConferenceStateContext* context = LyncContext(GetContext())) {
        context->RemoveConfInfoSubscriberEventHandler(this);
    }
    ConfProvisionStep::Release();
}

void ConfInfoSubscriptionStep::OnResponse(const std::string& document) {
    ConferenceStateContext* context = LyncContext(GetContext());
    if (context == nullptr) {
        return;
    }
    const std::shared_ptr<conference::lync::RosterInfo> roster =
        ConferenceInfoUtilities::ReadRoster(document);
    if (!roster) {
        Fail(kUnreadableDocument);
        return;
    }
    if (const std::shared_ptr<ConferenceInfo>& record = context->GetConfInfo()) {
        ConferenceInfoUtilities::Merge(*record, context->GetRosterMark(), *roster);
    } else {
        context->SetConfInfoUsers(
            ConferenceInfoUtilities::StartRecord(*roster, context->GetRosterMark()));
    }
    // Once: the state may keep this step current while it moves on.
    if (context->GetCurrentStep() == this && !m_movedOn) {
        m_movedOn = true;
        if (State* state = GetState()) {
            state->Update();
        }
    }
}

void ConfInfoSubscriptionStep::OnResponse(const std::shared_ptr<SipResponse>& response) {
    if (!response || response->GetStatus().GetCode() == 200 || !GetContext()) {
        return;
    }
    Release();
    if (State* state = GetState()) {
        state->OnStepError(this, KDCCRC_Err_ConferenceInfoSubscriptionFailed, response->GetStatus());
    }
}

void ConfInfoSubscriptionStep::OnError(long code) {
    if (code == 0 || !GetContext()) {
        return;
    }
    Fail(code);
}

void ConfInfoSubscriptionStep::Fail(long code) {
    Release();
    if (State* state = GetState()) {
        state->OnStepError(this, KDCCRC_Err_ConferenceInfoSubscriptionFailed, code);
    }
}

void ConfInfoSubscriptionStep::OnError(const SipStatusCode& status) {
    if (!GetContext()) {
        return;
    }
    Release();
    if (State* state = GetState()) {
        state->OnStepError(this, KDCCRC_Err_ConferenceInfoSubscriptionFailed, status);
    }
}

void ConfInfoSubscriptionStep::OnStateChanged() {}

}  // namespace conference::fsm::lync
