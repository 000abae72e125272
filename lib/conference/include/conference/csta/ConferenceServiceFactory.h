#pragma once

// The service factory of the CSTA flavour: it makes CSTA services while the
// endpoint has CSTA sessions enabled, keeps the configured ones in the
// settings (one subkey per canonical service URI) and restores them when
// conferencing becomes possible, finds the service for a conference URI, and
// announces whether new conferences are possible.
//
// Made and used by the conference-service collection on the engine's
// default dispatcher.

#include <memory>
#include <string>
#include <vector>

#include "conference/ConferenceServiceFactory.h"

namespace conference {
class IConferenceEndpoint;
}

namespace conference::csta {

class ConferenceServiceFactory : public conference::ConferenceServiceFactory {
public:
    ConferenceServiceFactory(ConferenceServices* services, const zor::base::SettingsIO& settings,
                             IConferenceEndpoint* endpoint);
    ~ConferenceServiceFactory() override;

    // Empty while the endpoint has CSTA sessions disabled.
    std::shared_ptr<ConferenceService> NewInstance(const std::string& uri) override;
    // For a ";confid=" URI the first listed service of the same host; for
    // another URI with a user part the listed CSTA service of that engine,
    // made when missing while fewer than the most on-demand services exist.
    std::shared_ptr<ConferenceService> FindSuitableConferenceProvider(
        const std::string& uri) const override;
    void SaveSettings(const std::shared_ptr<ConferenceService>& service) override;
    void DeleteSettings(const std::shared_ptr<ConferenceService>& service) override;
    void Terminate() override;

    // A CSTA service for every stored URI not listed yet.
    void ReadSettingsAndCreateServices();

    // Acted on only as the collection forwards them.
    void OnNewCallAllowedState(bool allowed, KDNewCallAllowedReasonCode reason) override;
    void OnCSTASettingsChanged(bool enabled) override;

    // Same scheme, user, host and port; an empty or unparsable URI matches
    // nothing.
    static bool SameEngine(const std::string& a, const std::string& b);

private:
    bool CstaSessionsEnabled() const;
    std::shared_ptr<ConferenceService> MakeService(const std::string& uri) const;
    std::shared_ptr<ConferenceService> FindCSTAService(const std::string& uri) const;
    // Terminates every listed and on-demand service with `error`.
    void EndServices(KDConferenceError error);

    // Never null: the collection makes factories only for its endpoint.
    IConferenceEndpoint* m_conferenceEndpoint;
    // The services made for engines nobody configured.
    mutable std::vector<std::shared_ptr<ConferenceService>> m_onDemand;
};

}  // namespace conference::csta
