/*
 * Keeps the endpoint's list of conference services and the factory that makes them. The factory
 * exists only while services are enabled: SetEnabled creates it, and the call-allowed and
 * CSTA-settings events create or destroy it as conditions change, each time passing the news on to
 * it. Adding and removing go through parameter checks that record failures in m_error before
 * throwing, then change the list, and then raise an event to the ServiceEvents handlers. Terminate
 * undoes the subscriptions made in the constructor and clears m_endpoint, after which the endpoint
 * events are ignored. The public methods are bound to one sequence by the ZOR_DCHECK_SEQUENCE
 * checks.
 */
#include "conference/ConferenceServices.h"

#include <algorithm>

#include "SipUriCheck.h"

#include "conference/ConferenceException.h"
#include "conference/ConferenceService.h"
#include "conference/ConferenceServiceFactory.h"
#include "conference/ConferenceServicesEventHandler.h"
#include "conference/ConferencesEventHandler.h"
#include "conference/EndpointConferenceEvents.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "conference/IConferenceEndpoint.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCSTASessions.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURLParser.h"

namespace conference {

const char* const ConferenceServices::SETTINGS_KEY = "CSTAConferenceServices";

ConferenceServices::ConferenceServices(const zor::base::SettingsIO& settings,
                                       IConferenceEndpoint* endpoint)
    : ServiceEvents(m_events),
      m_log(zor::log::Category::GetInstance("conference.ConferenceServices")),
      m_endpoint(endpoint),
      m_error(m_log),
      m_settings(settings) {
    if (m_endpoint != nullptr) {
        EndpointBase& base = m_endpoint->GetEndpointBase();
        base.EndpointEvents::AddHandler(this);
        // The sessions object may be absent, so m_onCstaSessions records whether a handler was
        // really added and Terminate knows whether to remove one.
        if (const auto sessions = EndpointCSTASessions::Of(base)) {
            sessions->SessionsEvents::AddHandler(this);
            m_onCstaSessions = true;
        }
    }
    m_log.Trace("ConferenceServices");
}

ConferenceServices::~ConferenceServices() {
    m_log.Trace("~ConferenceServices");
    Terminate();
}

// Shuts the list down without raising removed events. A second call finds an empty list and no
// endpoint and returns early, so the destructor may follow an explicit call.
void ConferenceServices::Terminate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Moving the services into a local empties the member first, so code reached from
    // ForgetEndpoint sees no services, and keeps them alive until this method returns.
    const ConferenceServiceCollection dropped = std::move(m_services);
    m_services.clear();
    for (const std::shared_ptr<ConferenceService>& service : dropped) {
        service->ForgetEndpoint();
    }
    if (m_endpoint == nullptr) {
        return;
    }
    EndpointBase& base = m_endpoint->GetEndpointBase();
    if (m_onCstaSessions) {
        if (const auto sessions = EndpointCSTASessions::Of(base)) {
            sessions->SessionsEvents::RemoveHandler(this);
        }
        m_onCstaSessions = false;
    }
    base.EndpointEvents::RemoveHandler(this);
    // The move leaves m_factory empty before the factory's Terminate runs, so nothing called from
    // there can reach the factory through this object.
    if (const std::shared_ptr<ConferenceServiceFactory> factory = std::move(m_factory)) {
        factory->Terminate();
    }
    m_endpoint = nullptr;
    m_events.RemoveAllHandlers();
}

// ---- activation

template <class Call>
void ConferenceServices::Forward(Call call) {
    // The local copy keeps the factory alive for the whole call even if the callback leads to
    // m_factory being reset. Callers must make sure that m_factory is set, since it is
    // dereferenced without a test.
    const std::shared_ptr<ConferenceServiceFactory> factory = m_factory;
    ++m_forwarding;
    try {
        call(*factory);
    } catch (...) {
        // The count has to drop on the throwing path as well, or m_forwarding would stay raised
        // after the exception.
        --m_forwarding;
        throw;
    }
    --m_forwarding;
}

// Ends each service, reports its removal and only then lets go of the factory. Saved settings are
// not deleted here, unlike in RemoveFound, so what was stored stays for a later factory.
void ConferenceServices::DestroyServiceFactory() {
    // Loops over a copy because Terminate and the event handlers may change m_services, which
    // would invalidate the iterators.
    const ConferenceServiceCollection services = m_services;
    for (const std::shared_ptr<ConferenceService>& service : services) {
        service->Terminate(0);
        FireConferenceServiceRemovedEvent(service);
    }
    m_services.clear();
    if (const std::shared_ptr<ConferenceServiceFactory> factory = std::move(m_factory)) {
        factory->Terminate();
    }
}

// While services are enabled, an allowed state makes sure a factory exists before forwarding. A
// refused state is forwarded first, so the factory hears the reason before it is destroyed.
void ConferenceServices::OnNewCallAllowedState(bool allowed, KDNewCallAllowedReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_endpoint == nullptr) {
        return;
    }
    if (allowed) {
        if (!m_enabled) {
            return;
        }
        if (m_factory == nullptr) {
            CreateServiceFactory();
        }
        Forward([&](ConferenceServiceFactory& f) { f.OnNewCallAllowedState(true, reason); });
    } else if (m_factory != nullptr) {
        Forward([&](ConferenceServiceFactory& f) { f.OnNewCallAllowedState(false, reason); });
        DestroyServiceFactory();
    }
}

// Follows the same pattern as OnNewCallAllowedState. Both can create the factory, so each tests
// m_factory first and an existing factory with its services is kept.
void ConferenceServices::OnCSTASettingsChanged(bool enabled) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_endpoint == nullptr) {
        return;
    }
    if (enabled) {
        if (!m_enabled) {
            return;
        }
        if (m_factory == nullptr) {
            CreateServiceFactory();
        }
        Forward([](ConferenceServiceFactory& f) { f.OnCSTASettingsChanged(true); });
    } else if (m_factory != nullptr) {
        Forward([](ConferenceServiceFactory& f) { f.OnCSTASettingsChanged(false); });
        DestroyServiceFactory();
    }
}

// Switching on creates the factory and then replays the current registration and call-allowed
// state to it, since it missed the earlier events. Switching off destroys the factory and
// announces that conferences are not allowed. Without an endpoint only the flag changes.
bool ConferenceServices::SetEnabled(bool enabled) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (enabled == m_enabled) {
        return true;
    }
    if (m_endpoint != nullptr) {
        EndpointBase& base = m_endpoint->GetEndpointBase();
        if (enabled) {
            m_log.Trace("Conference services Enabled");
            CreateServiceFactory();
            // These defaults stand when the endpoint has no registration, so the factory is still
            // told a definite state.
            zor::sip::KDSIPRegistrationState state = zor::sip::KD_NotRegistered;
            zor::sip::KDSIPRegistrationReasonCode registrationReason = zor::sip::KDSR_Success;
            if (const auto& registration = base.GetRegistration()) {
                state = registration->GetContext().m_nState;
                registrationReason = registration->GetContext().m_nReasonCode;
            }
            m_factory->OnSIPRegistrationState(state, registrationReason, 0, nullptr, std::string());
            const bool allowed = base.GetNewCallAllowed();
            const KDNewCallAllowedReasonCode reason = base.GetNewCallAllowedReason();
            // Goes straight to Forward, not through OnNewCallAllowedState, so a refused state is
            // reported without destroying the factory just created.
            Forward([&](ConferenceServiceFactory& f) { f.OnNewCallAllowedState(allowed, reason); });
        } else {
            m_log.Trace("Conference services Disabled");
            DestroyServiceFactory();
            m_endpoint->AnnounceConferenceAllowed(false, KDNCARC_ConferenceServicesDisabled);
        }
    }
    // Set last: code called from the steps above still sees the old value, and an exception there
    // leaves the flag unchanged.
    m_enabled = enabled;
    return true;
}

bool ConferenceServices::IsEnabled() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_enabled;
}

void ConferenceServices::OnIncomingCall(const std::shared_ptr<EndpointCall>& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A held factory hands incoming calls on itself.
    if (m_factory != nullptr || m_endpoint == nullptr) {
        return;
    }
    // Without a factory the call is reported with an empty conference pointer, so handlers must
    // test that argument.
    RaiseEndpointConferenceEvent(m_endpoint->GetEndpointBase(), IncomingCallEvent(), call,
                                 std::shared_ptr<Conference>());
}

// ---- the list

std::string ConferenceServices::CanonicalURI(const std::string& uri) {
    zor::sip::SipURLParser parser(uri);
    SipURL url = parser.GetURL();
    // Service URIs name engines; a password never becomes part of a key.
    url.m_sPassword.clear();
    // The text is rebuilt from the parsed form and may differ from the input, which is why GetItem
    // looks up both spellings.
    return url.ToString();
}

// Creates a service through the factory, or returns the one already stored with the same canonical
// URI and type. In that case nothing is saved and no event is raised, so repeating a call is
// harmless to the list.
std::shared_ptr<ConferenceService> ConferenceServices::Add(const std::string& uri,
                                                           KDConferenceServiceType type) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Add_ValidateParameters(uri, type);
    if (m_factory == nullptr) {
        // ThrowRecorded must not return here, because m_factory is dereferenced further down.
        ThrowRecorded(m_error, IncompatibleConferenceServiceTypeException());
    }
    const std::string canonical = CanonicalURI(uri);
    if (std::shared_ptr<ConferenceService> found = Find(canonical, type)) {
        return found;
    }
    std::shared_ptr<ConferenceService> service = m_factory->NewInstance(canonical);
    if (service == nullptr) {
        ThrowRecorded(m_error, IncompatibleConferenceServiceTypeException());
    }
    // List and settings are updated before the event, so a handler that asks for the service
    // already finds it.
    m_services.push_back(service);
    m_factory->SaveSettings(service);
    FireConferenceServiceCreatedEvent(service);
    m_log.Trace(
        "%s. Added Conference service to the  collection. Service URI = %s, Service Type = %s",
        "Add", canonical.c_str(), service::Type::ToString(type));
    return service;
}

// Takes a service that has already been built. It skips the enabled check and URI validation,
// saves no settings, and ignores null or a service whose URI and type are already listed.
void ConferenceServices::Add(const std::shared_ptr<ConferenceService>& service) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (service == nullptr || Find(service->GetURI(), service->GetType()) != nullptr) {
        return;
    }
    m_services.push_back(service);
    FireConferenceServiceCreatedEvent(service);
}

bool ConferenceServices::RemoveService(const std::string& uri) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RemoveService_ValidateParameters(uri);
    std::shared_ptr<ConferenceService> service;
    GetItem(uri, service);
    // An unknown URI counts as success, so removing twice returns true both times but raises the
    // event once. An invalid URI, or disabled services, throws in the validation above.
    if (service == nullptr) {
        return true;
    }
    RemoveFound(service);
    m_log.Trace("%s. Removed conference service by URI %s", "RemoveService",
                service->GetURI().c_str());
    FireConferenceServiceRemovedEvent(service);
    return true;
}

bool ConferenceServices::RemoveService(unsigned index) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_error.Clear();
    std::shared_ptr<ConferenceService> service;
    // Throws on an index out of range, so service is set when RemoveFound uses it.
    GetItem(index, service);
    RemoveFound(service);
    m_log.Trace("%s. Removed conference service by Index = %d", "RemoveService",
                static_cast<int>(index));
    FireConferenceServiceRemovedEvent(service);
    return true;
}

// Shared tail of both RemoveService overloads. The caller must hold its own shared_ptr: erasing
// drops the list's reference, and the service is still needed for its settings, its Terminate and
// the event afterwards.
void ConferenceServices::RemoveFound(const std::shared_ptr<ConferenceService>& service) {
    EraseURI(service->GetURI());
    if (m_factory != nullptr) {
        m_factory->DeleteSettings(service);
    }
    service->Terminate(0);
}

void ConferenceServices::GetItem(unsigned index, std::shared_ptr<ConferenceService>& out) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "GetItem", "idx %u", index);
    GetItem_ValidateParameters(index);
    out = m_services[index];
}

void ConferenceServices::GetItem(const std::string& uri,
                                 std::shared_ptr<ConferenceService>& out) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetItem_ValidateParameters(uri);
    const std::string canonical = CanonicalURI(uri);
    FlfTrace trace(m_log, "GetItem", "uri %s", canonical.c_str());
    // The spelling as given wins, and the canonical form is tried only if it differs. out is empty
    // when neither matches, which is no error.
    out = FindExact(uri);
    if (out == nullptr && canonical != uri) {
        out = FindExact(canonical);
    }
    trace.SetExitDetail(out != nullptr ? "item was found" : "item was not found");
}

unsigned ConferenceServices::GetCount() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_error.Clear();
    return static_cast<unsigned>(m_services.size());
}

// Takes a service out of the list and hands it over alive: no Terminate and no deletion of
// settings, unlike RemoveService. Only the exact stored spelling matches.
std::shared_ptr<ConferenceService> ConferenceServices::FindAndRemoveService(
    const std::string& uri) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<ConferenceService> found = FindExact(uri);
    if (found == nullptr) {
        return nullptr;
    }
    EraseURI(found->GetURI());
    FireConferenceServiceRemovedEvent(found);
    return found;
}

ConferenceServices::ConferenceServiceCollection ConferenceServices::RemoveAllServices() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The list is emptied before the events go out, so handlers see no services while removed
    // keeps them alive for the caller.
    ConferenceServiceCollection removed = std::move(m_services);
    m_services.clear();
    for (const std::shared_ptr<ConferenceService>& service : removed) {
        FireConferenceServiceRemovedEvent(service);
    }
    return removed;
}

std::shared_ptr<ConferenceService> ConferenceServices::FindSuitableConferenceProvider(
    const std::string& uri) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_factory != nullptr ? m_factory->FindSuitableConferenceProvider(uri) : nullptr;
}

// Compares the URI text as it stands, so a caller wanting a canonical match must pass the
// canonical form, as Add does.
std::shared_ptr<ConferenceService> ConferenceServices::Find(const std::string& uri,
                                                            KDConferenceServiceType type) const {
    for (const std::shared_ptr<ConferenceService>& service : m_services) {
        if (service->GetURI() == uri && service->GetType() == type) {
            return service;
        }
    }
    return nullptr;
}

std::shared_ptr<ConferenceService> ConferenceServices::FindExact(const std::string& uri) const {
    for (const std::shared_ptr<ConferenceService>& service : m_services) {
        if (service->GetURI() == uri) {
            return service;
        }
    }
    return nullptr;
}

// Drops every entry with this URI, whatever its type.
void ConferenceServices::EraseURI(const std::string& uri) {
    std::erase_if(m_services, [&](const std::shared_ptr<ConferenceService>& service) {
        return service->GetURI() == uri;
    });
}

// ---- checks

void ConferenceServices::ServiceURI_Validate(const std::string& uri) const {
    // The canonical URI names a settings subkey: the store's separator would
    // split it.
    if (uri.find(zor::base::SettingsIO::SEPARATOR) != std::string::npos) {
        ThrowRecorded(m_error,
                      zor::base::InvalidStringParameterException(
                          zor::base::InvalidParameterException::InvalidCharacter, 1, "URI", uri));
    }
    ValidateSipURI(m_error, uri);
}

void ConferenceServices::Add_ValidateParameters(const std::string& uri,
                                                KDConferenceServiceType) const {
    m_error.Clear();
    if (!m_enabled) {
        ThrowRecorded(m_error, UnsupportedServiceTypeException());
    }
    ServiceURI_Validate(uri);
}

// Reuses the checks of Add, so removing by URI also requires services to be enabled. The type
// argument is not read there.
void ConferenceServices::RemoveService_ValidateParameters(const std::string& uri) const {
    Add_ValidateParameters(uri, KDCST_CSTA);
}

void ConferenceServices::GetItem_ValidateParameters(unsigned index) const {
    m_error.Clear();
    if (index >= m_services.size()) {
        ThrowRecorded(
            m_error, zor::base::InvalidIntegerParameterException(
                         zor::base::InvalidParameterException::IntegerOutOfRange, 1, "INDEX", index,
                         0, m_services.empty() ? 0 : m_services.size() - 1));
    }
}

void ConferenceServices::GetItem_ValidateParameters(const std::string& uri) const {
    m_error.Clear();
    ServiceURI_Validate(uri);
}

// ---- events

void ConferenceServices::FireConferenceServiceCreatedEvent(
    const std::shared_ptr<ConferenceService>& service) {
    ServiceEvents::RaiseEvent(ConferenceServiceCreatedEvent(), service);
}

void ConferenceServices::FireConferenceServiceRemovedEvent(
    const std::shared_ptr<ConferenceService>& service) {
    ServiceEvents::RaiseEvent(ConferenceServiceRemovedEvent(), service);
}

}  // namespace conference
