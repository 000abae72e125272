#pragma once

// The service factory of the Lync flavour: it makes no service on request.
// Once calls are possible and the endpoint is registered it fetches the
// conference provisioning data; the first answer makes the one Lync
// conference service, named by the provisioned focus factory URI, and
// announces that conferences are possible.
//
// Made and used by the conference-service collection on the engine's
// default dispatcher.

#include <memory>
#include <string>

#include "conference/ConferenceServiceFactory.h"
#include "zor/msproto/ProtoEventHandler.h"
#include "zor/msproto/ProvisioningData.h"

namespace zor::msproto {
class ConfProvisioningSubscribeClient;
}

namespace conference {
class IConferenceEndpoint;
}

namespace conference::lync {

class ConferenceServiceFactory : public conference::ConferenceServiceFactory,
                                 public zor::msproto::ProtoEventHandlerDefaultImpl {
public:
    ConferenceServiceFactory(ConferenceServices* services, const zor::base::SettingsIO& settings,
                             IConferenceEndpoint* endpoint);
    ~ConferenceServiceFactory() override;

    void OnSIPRegistrationState(zor::sip::KDSIPRegistrationState state,
                                zor::sip::KDSIPRegistrationReasonCode reason, long sipCode,
                                const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
                                const std::string& stsUri) override;
    // Acted on only as the collection forwards it.
    void OnNewCallAllowedState(bool allowed, KDNewCallAllowedReasonCode reason) override;

    // Sets up the provisioning client and subscribes; the setup's result.
    bool ObtainConferenceServiceData();

    void OnResponse(const std::string& text) override;
    using zor::msproto::ProtoEventHandlerDefaultImpl::OnResponse;
    void OnError(long code) override;
    void OnError(const SipStatusCode& status) override;

    // The first service when `uri` names a focus ("opaque=app:conf:focus:id")
    // on that service's very host; else empty.
    std::shared_ptr<ConferenceService> FindSuitableConferenceProvider(
        const std::string& uri) const override;
    // A Lync service never comes from a URI the user gives.
    std::shared_ptr<ConferenceService> NewInstance(const std::string& uri) override;
    void Terminate() override;

    bool IsRegistered() const { return m_registered; }
    bool IsSubscribing() const { return m_client != nullptr; }
    const zor::msproto::ProvisioningData& GetProvisioningData() const { return m_provisioning; }

private:
    bool SetupConferenceServiceDataClient(zor::msproto::ProtoEventHandler* handler);
    void CleanupConferenceServiceDataClient();

    // Never null: the collection makes factories only for its endpoint.
    IConferenceEndpoint* m_conferenceEndpoint;
    bool m_registered = false;
    std::shared_ptr<zor::msproto::ConfProvisioningSubscribeClient> m_client;
    zor::msproto::ProvisioningData m_provisioning;
};

}  // namespace conference::lync
