#pragma once

// The base of the flavour factories that the conference-service collection
// creates by SIP compatibility mode. It receives the endpoint's events from
// its construction until Terminate.

#include <memory>
#include <string>

#include "conference/ConferenceServiceTypes.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"
#include "endpoint/EndpointEventHandler.h"
#include "zor/base/SettingsIO.h"

class EndpointBase;

namespace zor::log {
class Category;
}

namespace conference {

class ConferenceService;
class ConferenceServices;

class ConferenceServiceFactory : public EndpointEventHandlerDefaultImpl,
                                 public EndpointCSTASessionsEventHandlerDefaultImpl {
public:
    ~ConferenceServiceFactory() override;

    // A new service for the URI; empty here.
    virtual std::shared_ptr<ConferenceService> NewInstance(const std::string& uri);
    // The service that can host the conference at the URI; empty here.
    virtual std::shared_ptr<ConferenceService> FindSuitableConferenceProvider(
        const std::string& uri) const;
    virtual void SaveSettings(const std::shared_ptr<ConferenceService>& service);
    virtual void DeleteSettings(const std::shared_ptr<ConferenceService>& service);
    // Stops the endpoint's events; a flavour ends its own work first and
    // then runs this.
    virtual void Terminate();

    // The conference reason for the endpoint's reason why calls are (not)
    // allowed.
    static KDNewConferenceAllowedReasonCode ToKDNCARC(KDNewCallAllowedReasonCode reason);

protected:
    // Registers with the endpoint's events when there is an endpoint.
    ConferenceServiceFactory(ConferenceServices* collection, const zor::base::SettingsIO& settings,
                             EndpointBase* endpoint);

    zor::base::SettingsIO m_settings;
    EndpointBase* m_endpoint;
    ConferenceServices* m_collection;
    zor::log::Category& m_log;
};

}  // namespace conference
