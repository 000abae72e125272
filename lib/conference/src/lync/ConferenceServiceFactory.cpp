#include "conference/lync/ConferenceServiceFactory.h"

#include "conference/ConferenceServices.h"
#include "conference/IConferenceEndpoint.h"
#include "endpoint/EndpointBase.h"
#include "zor/log/Category.h"

namespace conference::lync {

ConferenceServiceFactory::ConferenceServiceFactory(ConferenceServices* services,
                                                   const zor::base::SettingsIO& settings,
                                                   IConferenceEndpoint* endpoint)
    : conference::ConferenceServiceFactory(
          services, settings, endpoint != nullptr ? &endpoint->GetEndpointBase() : nullptr),
      m_conferenceEndpoint(endpoint) {
    m_log.Debug("%s. lync::ConferenceServiceFactory constructed", "ConferenceServiceFactory");
}

ConferenceServiceFactory::~ConferenceServiceFactory() = default;

void ConferenceServiceFactory::OnSIPRegistrationState(
    zor::sip::KDSIPRegistrationState state, zor::sip::KDSIPRegistrationReasonCode, long,
    const std::shared_ptr<zor::net::CertificateWrapper>&, const std::string&) {
    m_registered = state == zor::sip::KD_Registered;
}

void ConferenceServiceFactory::OnNewCallAllowedState(bool, KDNewCallAllowedReasonCode reason) {
    if (m_collection == nullptr || !m_collection->IsForwarding()) {
        return;
    }
    const KDNewConferenceAllowedReasonCode translated = ToKDNCARC(reason);
    if (translated == KDNCARC_Success) {
        // The provisioning of the Lync service answers later.
        m_conferenceEndpoint->AnnounceConferenceAllowed(
            false, m_registered ? KDNCARC_ConferenceServiceDataPending : KDNCARC_SIPNotRegistered);
    } else {
        m_conferenceEndpoint->AnnounceConferenceAllowed(false, translated);
    }
}

}  // namespace conference::lync
