#pragma once

// The service factory of the CSTA flavour: it makes CSTA services while the
// endpoint has CSTA sessions enabled, keeps the configured ones in the
// settings (one subkey per canonical service URI) and restores them when
// conferencing becomes possible, finds the service for a conference URI, and
// announces whether new conferences are possible. It also recognises the
// calls of conference engines: an incoming one when it arrives, an outgoing
// one (or one an accepted transfer made) when it is first established
// active, and hands each to the engine's CSTA service.
//
// Made and used by the conference-service collection on the engine's
// default dispatcher.

#include <memory>
#include <string>
#include <vector>

#include "conference/ConferenceServiceFactory.h"
#include "endpoint/EndpointCallEventHandler.h"

namespace conference {
class IConferenceEndpoint;
}

namespace conference::csta {

class ConferenceServiceFactory : public conference::ConferenceServiceFactory,
                                 public EndpointCallEventHandlerDefaultImpl {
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

    // A call of a conference engine becomes the conference of its CSTA
    // service; every incoming call is then announced, with its conference
    // or none.
    void OnIncomingCall(const std::shared_ptr<EndpointCall>& call) override;
    // Outgoing calls and the calls of accepted transfers are watched until
    // they are established active or end.
    void OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) override;
    void OnCallTransferAccepted(const std::shared_ptr<EndpointCall>& call) override;
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long sipResultCode) override;

    // The listed CSTA service of the engine at `uri`, else a new on-demand
    // one while fewer than the most exist; empty otherwise.
    std::shared_ptr<ConferenceService> FindOrCreateService(const std::string& uri) const;
    // Its contact announces a conference API version and, with a proxy
    // configured, it came through the proxy, the registrar or the
    // registration's flow.
    bool IsFromConferenceEngine(const EndpointCall& call) const;

    // Same scheme, user, host and port; an empty or unparsable URI matches
    // nothing.
    static bool SameEngine(const std::string& a, const std::string& b);

private:
    bool CstaSessionsEnabled() const;
    void Watch(const std::shared_ptr<EndpointCall>& call);
    void StopWatching(const std::shared_ptr<EndpointCall>& call);
    // Every call it watches that still exists.
    void StopWatchingCalls();
    std::shared_ptr<ConferenceService> MakeService(const std::string& uri) const;
    std::shared_ptr<ConferenceService> FindCSTAService(const std::string& uri) const;
    // Terminates every listed and on-demand service with `error`.
    void EndServices(KDConferenceError error);

    // Never null: the collection makes factories only for its endpoint.
    IConferenceEndpoint* m_conferenceEndpoint;
    // The services made for engines nobody configured.
    mutable std::vector<std::shared_ptr<ConferenceService>> m_onDemand;
    // The calls it registered on, also those the endpoint no longer lists.
    std::vector<std::weak_ptr<EndpointCall>> m_watched;
};

}  // namespace conference::csta
