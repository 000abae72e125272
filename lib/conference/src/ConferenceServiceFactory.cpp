/*
 * Base for the service factories: it subscribes to the endpoint's events for its lifetime and
 * supplies defaults for the rest. The defaults create and find no service and store no settings,
 * so a factory that really offers services has to replace them. ConferenceServices::Add treats an
 * empty result from NewInstance as an incompatible service type.
 */
#include "conference/ConferenceServiceFactory.h"

#include "endpoint/EndpointBase.h"
#include "zor/log/Category.h"

namespace conference {

ConferenceServiceFactory::ConferenceServiceFactory(ConferenceServices* collection,
                                                   const zor::base::SettingsIO& settings,
                                                   EndpointBase* endpoint)
    : m_settings(settings),
      m_endpoint(endpoint),
      m_collection(collection),
      m_log(zor::log::Category::GetInstance("conference.ConferenceServiceFactory")) {
    if (m_endpoint != nullptr) {
        // The cast picks the EndpointEventHandler base, and Terminate uses the same cast so that
        // the pointer removed equals the one added.
        m_endpoint->GetEventsSource().AddHandler(static_cast<EndpointEventHandler*>(this));
    }
}

ConferenceServiceFactory::~ConferenceServiceFactory() {
    // The qualified name pins the call to this class's Terminate; parts of a derived factory are
    // already destroyed here.
    ConferenceServiceFactory::Terminate();
}

std::shared_ptr<ConferenceService> ConferenceServiceFactory::NewInstance(const std::string&) {
    return nullptr;
}

std::shared_ptr<ConferenceService> ConferenceServiceFactory::FindSuitableConferenceProvider(
    const std::string&) const {
    return nullptr;
}

void ConferenceServiceFactory::SaveSettings(const std::shared_ptr<ConferenceService>&) {}

void ConferenceServiceFactory::DeleteSettings(const std::shared_ptr<ConferenceService>&) {}

void ConferenceServiceFactory::Terminate() {
    if (m_endpoint != nullptr) {
        m_endpoint->GetEventsSource().RemoveHandler(static_cast<EndpointEventHandler*>(this));
        // Clearing the pointer makes a second call, such as the destructor's after an explicit
        // Terminate, do nothing.
        m_endpoint = nullptr;
    }
}

KDNewConferenceAllowedReasonCode ConferenceServiceFactory::ToKDNCARC(
    KDNewCallAllowedReasonCode reason) {
    // Reasons 3 and 4 fold into one result, so the mapping can't be reversed. A value outside 0 to
    // 4, say 7, becomes KDNCARC_Err.
    switch (reason) {
        case 0:
            return KDNCARC_Success;
        case 1:
            return KDNCARC_NetworkDown;
        case 2:
            return KDNCARC_FirewallTraversalNotConnected;
        case 3:
        case 4:
            return KDNCARC_SIPNotRegistered;
        default:
            return KDNCARC_Err;
    }
}

}  // namespace conference
