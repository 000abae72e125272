#include "conference/fsm/lync/ConfProvisioningSubscriptionStep.h"

#include "conference/ConferenceService.h"
#include "conference/fsm/State.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/LyncConferenceService.h"
#include "zor/log/Category.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm::lync {

ConfProvisioningSubscriptionStep::ConfProvisioningSubscriptionStep(
    State* state, const std::shared_ptr<StateContextBase>& context)
    : ConfProvisionStep(state, context) {
    m_category.Debug("%s. ConfProvisioningSubscriptionStep constructed",
                     "ConfProvisioningSubscriptionStep");
}

ConfProvisioningSubscriptionStep::~ConfProvisioningSubscriptionStep() {
    // The service may outlive the step.
    LeaveService();
    m_category.Debug("%s. ConfProvisioningSubscriptionStep destroyed",
                     "~ConfProvisioningSubscriptionStep");
}

void ConfProvisioningSubscriptionStep::Execute() {
    const std::shared_ptr<StateContextBase> held = GetContext();
    if (dynamic_cast<OutgoingConferenceStateContext*>(held.get()) == nullptr) {
        return;
    }
    ConfProvisionStep::Execute();
    const std::shared_ptr<LyncConferenceService> service =
        std::dynamic_pointer_cast<LyncConferenceService>(held->GetConferenceService());
    LeaveService();
    m_service = service;
    if (service) {
        service->AddHandler(&m_relay);
        service->ObtainConferenceServiceData();
    }
    m_category.Debug("%s. Subscribe for conference provisioning data", "Execute");
}

void ConfProvisioningSubscriptionStep::LeaveService() {
    if (const std::shared_ptr<LyncConferenceService> service = m_service.lock()) {
        m_service.reset();
        service->RemoveHandler(&m_relay);
    }
}

void ConfProvisioningSubscriptionStep::Release() {
    LeaveService();
    ConfProvisionStep::Release();
}

void ConfProvisioningSubscriptionStep::OnProvisioningDataReceived(
    const std::shared_ptr<ConferenceService>& service) {
    const std::shared_ptr<StateContextBase> held = GetContext();
    auto* context = dynamic_cast<OutgoingConferenceStateContext*>(held.get());
    auto lync = std::dynamic_pointer_cast<LyncConferenceService>(service);
    if (!lync) {
        lync = m_service.lock();
    }
    if (context == nullptr || !lync) {
        return;
    }
    Release();
    const zor::msproto::ProvisioningData& data = lync->GetProvisioningData();
    context->SetFocusFactoryURI(data.focusFactoryUri);
    context->SetPstnConferencingEnabled(data.EnablePSTNConferencing);
    m_category.Debug(
        "%s. Set focus factory URI in conference state context. URI = %s. Is PSTN Conferencing "
        "Enabled = %s",
        "OnProvisioningDataReceived", data.focusFactoryUri.c_str(),
        data.EnablePSTNConferencing ? "True" : "False");
    if (State* state = GetState()) {
        state->Update();
    }
}

void ConfProvisioningSubscriptionStep::OnProvisioningDataError(
    const std::shared_ptr<ConferenceService>& /*service*/, const SipStatusCode& status) {
    if (!GetContext()) {
        return;
    }
    Release();
    if (State* state = GetState()) {
        state->OnStepError(this, KDCCRC_Err_ObtainingConferenceProvisioningDataFailed, status);
    }
}

}  // namespace conference::fsm::lync
