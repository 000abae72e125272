#pragma once

// The service factory of the Lync flavour: it makes no service on request
// (its one service comes from the provisioning), remembers whether the
// endpoint is registered and announces whether new conferences are possible.
//
// Made and used by the conference-service collection on the engine's
// default dispatcher.

#include "conference/ConferenceServiceFactory.h"

namespace conference {
class IConferenceEndpoint;
}

namespace conference::lync {

class ConferenceServiceFactory : public conference::ConferenceServiceFactory {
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

    bool IsRegistered() const { return m_registered; }

private:
    // Never null: the collection makes factories only for its endpoint.
    IConferenceEndpoint* m_conferenceEndpoint;
    bool m_registered = false;
};

}  // namespace conference::lync
