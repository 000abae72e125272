#pragma once

// The endpoint's conference services. Conferencing is active while the
// endpoint allows new calls or has CSTA sessions enabled and the application
// has not disabled it: on activation the collection makes the flavour's
// service factory by the SIP compatibility mode of that moment (the Lync one
// for KDCM_LyncServer, the CSTA one otherwise), hands it the endpoint events
// that decide whether conferencing is possible, and drops it with every
// service on deactivation. The factory makes, finds and persists services;
// the collection keeps them in order, announces additions and removals and
// checks the application's calls.
//
// Made by the desktop endpoint, used on the engine's default dispatcher.

#include <memory>
#include <string>
#include <vector>

#include "conference/ConferenceError.h"
#include "conference/ConferenceServiceTypes.h"
#include "conference/ConferenceServicesEventHandler.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"
#include "endpoint/EndpointEventHandler.h"
#include "zor/base/EventSource.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"

namespace zor::log {
class Category;
}

namespace conference {

class ConferenceService;
class ConferenceServiceFactory;
class IConferenceEndpoint;

class ConferenceServices
    : public zor::base::NonCopyable,
      public events::GenericEventsSource::EventsHandlerAdapter<ConferenceServicesEventHandler*>,
      public EndpointEventHandlerDefaultImpl,
      public EndpointCSTASessionsEventHandlerDefaultImpl {
public:
    using ServiceEvents =
        events::GenericEventsSource::EventsHandlerAdapter<ConferenceServicesEventHandler*>;
    using ConferenceServiceCollection = std::vector<std::shared_ptr<ConferenceService>>;

    // The subkey of the endpoint's settings the endpoint passes in.
    static const char* const SETTINGS_KEY;
    // The most services the factory makes for engines nobody configured.
    static constexpr std::size_t kMaxOnDemandServices = 16;

    // Listens to the endpoint and to the CSTA-session collection it has by
    // then, from here on.
    ConferenceServices(const zor::base::SettingsIO& settings, IConferenceEndpoint* endpoint);
    ~ConferenceServices() override;

    // Drops the services unterminated, each no longer reaching the endpoint,
    // and stops listening.
    void Terminate();

    bool SetEnabled(bool enabled);
    bool IsEnabled() const;

    // The service of the URI's canonical form and that type, made by the
    // factory and saved when there is none.
    std::shared_ptr<ConferenceService> Add(const std::string& uri, KDConferenceServiceType type);
    // A service the factory made or restored; nothing when one of its URI and
    // type is listed.
    void Add(const std::shared_ptr<ConferenceService>& service);
    bool RemoveService(const std::string& uri);
    bool RemoveService(unsigned index);
    void GetItem(unsigned index, std::shared_ptr<ConferenceService>& out) const;
    // By the text as given, then by its canonical form; empty when none.
    void GetItem(const std::string& uri, std::shared_ptr<ConferenceService>& out) const;
    unsigned GetCount() const;
    // Takes every service of that URI out, untouched; the first one or empty.
    std::shared_ptr<ConferenceService> FindAndRemoveService(const std::string& uri);
    // Takes every service out, untouched, each announced as removed.
    ConferenceServiceCollection RemoveAllServices();
    std::shared_ptr<ConferenceService> FindSuitableConferenceProvider(const std::string& uri) const;

    // A copy of the list, oldest first.
    ConferenceServiceCollection Snapshot() const { return m_services; }
    const ConferenceError& GetError() const { return m_error; }
    // Empty while conferencing is inactive.
    const std::shared_ptr<ConferenceServiceFactory>& GetFactory() const { return m_factory; }

    // ---- EndpointEventHandler
    void OnIncomingCall(const std::shared_ptr<EndpointCall>& call) override;
    void OnNewCallAllowedState(bool allowed, KDNewCallAllowedReasonCode reason) override;
    // ---- EndpointCSTASessionsEventHandler
    void OnCSTASettingsChanged(bool enabled) override;
    void FireCSTASettingsChangedEvent(bool enabled) { OnCSTASettingsChanged(enabled); }
    void ApplyNewCSTASettings(bool enabled) { OnCSTASettingsChanged(enabled); }

    // True while this collection hands the factory an allowed-state or a
    // CSTA-settings event: the factory acts on those only then, although the
    // endpoint also reports them to it directly.
    bool IsForwarding() const { return m_forwarding > 0; }

    // The canonical text of a SIP URI; throws SipParsingException.
    static std::string CanonicalURI(const std::string& uri);

private:
    // By the compatibility mode; defined with both flavours' factories.
    void CreateServiceFactory();
    void DestroyServiceFactory();
    void FireConferenceServiceCreatedEvent(const std::shared_ptr<ConferenceService>& service);
    void FireConferenceServiceRemovedEvent(const std::shared_ptr<ConferenceService>& service);
    void Add_ValidateParameters(const std::string& uri, KDConferenceServiceType type) const;
    void RemoveService_ValidateParameters(const std::string& uri) const;
    void GetItem_ValidateParameters(unsigned index) const;
    void GetItem_ValidateParameters(const std::string& uri) const;
    void ServiceURI_Validate(const std::string& uri) const;
    std::shared_ptr<ConferenceService> Find(const std::string& uri,
                                            KDConferenceServiceType type) const;
    std::shared_ptr<ConferenceService> FindExact(const std::string& uri) const;
    // Removes every service of that URI, keeping the others' order.
    void EraseURI(const std::string& uri);
    void RemoveFound(const std::shared_ptr<ConferenceService>& service);
    template <class Call>
    void Forward(Call call);

    events::GenericEventsSource m_events;
    ConferenceServiceCollection m_services;
    zor::log::Category& m_log;
    IConferenceEndpoint* m_endpoint;
    mutable ConferenceError m_error;
    std::shared_ptr<ConferenceServiceFactory> m_factory;
    bool m_enabled = true;
    zor::base::SettingsIO m_settings;
    // Whether the CSTA-session collection has us, so that we leave it.
    bool m_onCstaSessions = false;
    int m_forwarding = 0;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace conference
