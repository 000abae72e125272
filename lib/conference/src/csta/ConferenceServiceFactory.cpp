#include "conference/csta/ConferenceServiceFactory.h"

#include <algorithm>

#include "../SipUriCheck.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceService.h"
#include "conference/EndpointConferenceEvents.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/IConferenceEndpoint.h"
#include "conference/csta/CSTAConferenceService.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointBaseParts.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointSipServices.h"
#include "endpoint/IncomingPolicy.h"
#include "zor/sip/SipRemoteEndpoint.h"
#include "zor/log/Category.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURLParser.h"

namespace conference::csta {

namespace {

constexpr const char* kConfIdParameter = ";confid=";
constexpr const char* kDescriptionKey = "Description";
constexpr const char* kDescription = "Conference Center URI";

bool HasSeparator(const std::string& name) {
    return name.find(zor::base::SettingsIO::SEPARATOR) != std::string::npos;
}

bool HasSubkey(const zor::base::SettingsIO& store, const std::string& name) {
    std::vector<std::string> names;
    store.EnumSubkeysSettingsIO(names);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The URL of the call's remote address: the engine's URI.
std::string RemoteURI(const EndpointCall& call) {
    const SipURLBase* url = call.remoteAddress.GetURL();
    return url != nullptr ? url->ToString() : std::string();
}

}  // namespace

ConferenceServiceFactory::ConferenceServiceFactory(ConferenceServices* services,
                                                   const zor::base::SettingsIO& settings,
                                                   IConferenceEndpoint* endpoint)
    : conference::ConferenceServiceFactory(
          services, settings, endpoint != nullptr ? &endpoint->GetEndpointBase() : nullptr),
      m_conferenceEndpoint(endpoint) {
    m_log.Trace("ConferenceServiceFactory");
}

ConferenceServiceFactory::~ConferenceServiceFactory() {
    m_log.Trace("~ConferenceServiceFactory");
    StopWatchingCalls();
}

bool ConferenceServiceFactory::SameEngine(const std::string& a, const std::string& b) {
    SipURL left;
    SipURL right;
    if (!ParseSipURL(a, left) || !ParseSipURL(b, right)) {
        return false;
    }
    return left.IsSecure() == right.IsSecure() && left.GetUser() == right.GetUser() &&
           left.GetHost() == right.GetHost() && SipPortEqual(left.GetPort(), right.GetPort());
}

bool ConferenceServiceFactory::CstaSessionsEnabled() const {
    const auto& sessions = m_conferenceEndpoint->GetEndpointBase().GetCSTASessions();
    return sessions != nullptr && sessions->IsEnabled();
}

std::shared_ptr<ConferenceService> ConferenceServiceFactory::NewInstance(const std::string& uri) {
    return MakeService(uri);
}

std::shared_ptr<ConferenceService> ConferenceServiceFactory::MakeService(
    const std::string& uri) const {
    if (!CstaSessionsEnabled()) {
        return nullptr;
    }
    return CSTAConferenceService::Factory::NewInstance(m_conferenceEndpoint, uri);
}

std::shared_ptr<ConferenceService> ConferenceServiceFactory::FindCSTAService(
    const std::string& uri) const {
    for (const std::shared_ptr<ConferenceService>& service : m_collection->Snapshot()) {
        if (service->GetType() == KDCST_CSTA && SameEngine(service->GetURI(), uri)) {
            return service;
        }
    }
    return nullptr;
}

std::shared_ptr<ConferenceService> ConferenceServiceFactory::FindSuitableConferenceProvider(
    const std::string& uri) const {
    if (m_collection == nullptr) {
        return nullptr;
    }
    if (uri.find(kConfIdParameter) != std::string::npos) {
        SipURL wanted;
        if (!ParseSipURL(uri, wanted)) {
            return nullptr;
        }
        for (const std::shared_ptr<ConferenceService>& service : m_collection->Snapshot()) {
            SipURL url;
            if (ParseSipURL(service->GetURI(), url) && url.GetHost() == wanted.GetHost()) {
                return service;
            }
        }
        return nullptr;
    }
    if (uri.find('@') == std::string::npos) {
        return nullptr;
    }
    return FindOrCreateService(uri);
}

std::shared_ptr<ConferenceService> ConferenceServiceFactory::FindOrCreateService(
    const std::string& uri) const {
    if (m_collection == nullptr) {
        return nullptr;
    }
    if (std::shared_ptr<ConferenceService> found = FindCSTAService(uri)) {
        return found;
    }
    std::string canonical;
    try {
        canonical = ConferenceServices::CanonicalURI(uri);
    } catch (const SipParsingException&) {
        return nullptr;
    }
    if (HasSeparator(canonical)) {
        return nullptr;
    }
    if (m_onDemand.size() >= ConferenceServices::kMaxOnDemandServices) {
        m_log.Error("%s. No further conference service made for an unknown engine",
                    "FindOrCreateService");
        return nullptr;
    }
    std::shared_ptr<ConferenceService> service = MakeService(canonical);
    if (service == nullptr) {
        return nullptr;
    }
    m_onDemand.push_back(service);
    m_collection->Add(service);
    return service;
}

bool ConferenceServiceFactory::IsFromConferenceEngine(const EndpointCall& call) const {
    if (call.remoteContact.m_nConferenceApiVersion == 0) {
        return false;
    }
    const zor::sip::SipRemoteEndpoint* remote = call.get_remote_endpoint();
    const zor::sip::Hop hop = remote != nullptr ? remote->hop : zor::sip::Hop();
    return endpoint::IncomingPolicy::IsFromProxy(m_conferenceEndpoint->GetEndpointBase().GetSipServices(),
                                                 hop);
}

void ConferenceServiceFactory::Watch(const std::shared_ptr<EndpointCall>& call) {
    if (call != nullptr) {
        call->GetEventsSource().AddHandler(static_cast<EndpointCallEventHandler*>(this));
        std::erase_if(m_watched,
                      [](const std::weak_ptr<EndpointCall>& weak) { return weak.expired(); });
        m_watched.push_back(call);
    }
}

void ConferenceServiceFactory::StopWatching(const std::shared_ptr<EndpointCall>& call) {
    if (call != nullptr) {
        call->GetEventsSource().RemoveHandler(static_cast<EndpointCallEventHandler*>(this));
    }
}

void ConferenceServiceFactory::StopWatchingCalls() {
    const std::vector<std::weak_ptr<EndpointCall>> watched = std::move(m_watched);
    m_watched.clear();
    for (const std::weak_ptr<EndpointCall>& weak : watched) {
        StopWatching(weak.lock());
    }
}

void ConferenceServiceFactory::OnIncomingCall(const std::shared_ptr<EndpointCall>& call) {
    if (m_endpoint == nullptr) {
        return;
    }
    std::shared_ptr<Conference> conference;
    if (call != nullptr && IsFromConferenceEngine(*call)) {
        try {
            const auto service = std::dynamic_pointer_cast<CSTAConferenceService>(
                FindOrCreateService(RemoteURI(*call)));
            if (service != nullptr) {
                conference = service->OnReceivedCallFromConference(call);
            } else {
                m_log.Notice("%s. No conference service for the engine's call; it stays a call",
                             "OnIncomingCall");
            }
        } catch (const ConferenceException& e) {
            m_log.Error("%s. Err code = %ld. %s", "OnIncomingCall", e.GetCode(),
                        e.GetDescription());
        }
    }
    RaiseEndpointConferenceEvent(*m_endpoint, IncomingCallEvent(), call, conference);
}

void ConferenceServiceFactory::OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) {
    Watch(call);
}

void ConferenceServiceFactory::OnCallTransferAccepted(const std::shared_ptr<EndpointCall>& call) {
    if (call != nullptr) {
        Watch(call->GetNextEndpointCall());
    }
}

void ConferenceServiceFactory::OnCallState(const std::shared_ptr<EndpointCall>& call,
                                           zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                                           zor::sip::KDCallMode, KDCallReasonCode, long) {
    if (call == nullptr) {
        return;
    }
    if (state == zor::sip::INVALID || state == zor::sip::FINISHED) {
        StopWatching(call);
        return;
    }
    if (state != zor::sip::ESTABLISHED || mode != zor::sip::KDCallMode_Active ||
        call->IsPresentationReinviteDeferred()) {
        return;
    }
    StopWatching(call);
    if (m_endpoint == nullptr || !IsFromConferenceEngine(*call)) {
        return;
    }
    // A conference's own call is announced as outgoing too: it is no new
    // conference.
    const std::shared_ptr<Conferences> conferences =
        m_conferenceEndpoint != nullptr ? m_conferenceEndpoint->GetConferenceCollection() : nullptr;
    if (conferences != nullptr && conferences->GetConferenceByCallID(call->GetCallId()) != nullptr) {
        return;
    }
    try {
        const auto service = std::dynamic_pointer_cast<CSTAConferenceService>(
            FindOrCreateService(RemoteURI(*call)));
        if (service != nullptr) {
            service->OnCalledIntoConference(call);
        } else {
            m_log.Notice("%s. No conference service for the engine's call; it stays a call",
                         "OnCallState");
        }
    } catch (const ConferenceException& e) {
        m_log.Error("%s. Err code = %ld. %s", "OnCallState", e.GetCode(), e.GetDescription());
    }
}

void ConferenceServiceFactory::SaveSettings(const std::shared_ptr<ConferenceService>& service) {
    if (service == nullptr || service->GetURI().empty() || HasSeparator(service->GetURI()) ||
        HasSubkey(m_settings, service->GetURI())) {
        return;
    }
    zor::base::SettingsIO key = m_settings.CreateSubkeySettingsIO(service->GetURI());
    long error = 0;
    if (!key.WriteString(kDescriptionKey, kDescription, error)) {
        m_log.Error("%s failed: error %ld", "SaveSettings", error);
    }
}

void ConferenceServiceFactory::DeleteSettings(const std::shared_ptr<ConferenceService>& service) {
    if (service == nullptr || HasSeparator(service->GetURI()) ||
        !HasSubkey(m_settings, service->GetURI())) {
        return;
    }
    m_settings.DeleteSubkeySettingsIO(service->GetURI());
    m_log.Debug("%s. Removed key of the service  = %s from the SettingsIO", "DeleteSettings",
                service->GetURI().c_str());
}

void ConferenceServiceFactory::ReadSettingsAndCreateServices() {
    if (m_collection == nullptr) {
        return;
    }
    std::vector<std::string> names;
    m_settings.EnumSubkeysSettingsIO(names);
    for (const std::string& name : names) {
        if (name.empty()) {
            continue;
        }
        // A key holding the separator was never written by us.
        if (HasSeparator(name)) {
            m_log.Error("%s. Skipped a stored service with an invalid URI",
                        "ReadSettingsAndCreateServices");
            continue;
        }
        if (FindCSTAService(name) != nullptr) {
            continue;
        }
        if (std::shared_ptr<ConferenceService> service =
                CSTAConferenceService::Factory::NewInstance(m_conferenceEndpoint, name)) {
            m_collection->Add(service);
        }
    }
}

void ConferenceServiceFactory::EndServices(KDConferenceError error) {
    ConferenceServices::ConferenceServiceCollection ended = m_collection->RemoveAllServices();
    std::vector<std::shared_ptr<ConferenceService>> onDemand = std::move(m_onDemand);
    m_onDemand.clear();
    for (const std::shared_ptr<ConferenceService>& service : ended) {
        service->Terminate(error);
    }
    for (const std::shared_ptr<ConferenceService>& service : onDemand) {
        service->Terminate(error);
    }
}

void ConferenceServiceFactory::OnNewCallAllowedState(bool, KDNewCallAllowedReasonCode reason) {
    if (m_collection == nullptr || !m_collection->IsForwarding()) {
        return;
    }
    const KDNewConferenceAllowedReasonCode translated = ToKDNCARC(reason);
    switch (translated) {
        case KDNCARC_NetworkDown:
            EndServices(11);
            m_conferenceEndpoint->AnnounceConferenceAllowed(false, KDNCARC_NetworkDown);
            break;
        case KDNCARC_Success:
            if (CstaSessionsEnabled()) {
                ReadSettingsAndCreateServices();
                m_conferenceEndpoint->AnnounceConferenceAllowed(true, KDNCARC_Success);
            } else {
                m_conferenceEndpoint->AnnounceConferenceAllowed(false, KDNCARC_CSTASessionDisabled);
            }
            break;
        default:
            m_conferenceEndpoint->AnnounceConferenceAllowed(false, translated);
            break;
    }
}

void ConferenceServiceFactory::OnCSTASettingsChanged(bool enabled) {
    if (m_collection == nullptr || !m_collection->IsForwarding() ||
        !m_conferenceEndpoint->GetEndpointBase().GetNewCallAllowed()) {
        return;
    }
    if (enabled) {
        ReadSettingsAndCreateServices();
        m_conferenceEndpoint->AnnounceConferenceAllowed(true, KDNCARC_Success);
    } else {
        EndServices(12);
        m_conferenceEndpoint->AnnounceConferenceAllowed(false, KDNCARC_CSTASessionDisabled);
    }
}

void ConferenceServiceFactory::Terminate() {
    std::vector<std::shared_ptr<ConferenceService>> onDemand = std::move(m_onDemand);
    m_onDemand.clear();
    for (const std::shared_ptr<ConferenceService>& service : onDemand) {
        service->Terminate(0);
    }
    StopWatchingCalls();
    conference::ConferenceServiceFactory::Terminate();
}

}  // namespace conference::csta
