/*
 * Fetches the focus factory URI of a Lync endpoint through a provisioning subscription and turns
 * it into a LyncConferenceService in the service collection. Registration changes are merely
 * recorded; the new-call-allowed notification then either starts the subscription or, when the
 * network is down, takes the service away. The answer arrives later in OnResponse, which stores
 * the data, adds the service and announces that conferences are allowed, while the OnError
 * overloads announce a failure. m_client stands for the running subscription: as long as it is
 * set, no second one is started.
 */
#include "conference/lync/ConferenceServiceFactory.h"

#include <cstring>

#include "../SipUriCheck.h"
#include "ProvisioningClient.h"
#include "conference/ConferenceService.h"
#include "conference/ConferenceServices.h"
#include "conference/EndpointConferenceEvents.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "conference/IConferenceEndpoint.h"
#include "conference/lync/LyncConferenceService.h"
#include "endpoint/EndpointBase.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/log/Category.h"
#include "zor/msproto/ConfProvisioningSubscribeClient.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"

namespace conference::lync {

namespace {

constexpr const char kFocusIdMark[] = "opaque=app:conf:focus:id";

}  // namespace

ConferenceServiceFactory::ConferenceServiceFactory(ConferenceServices* services,
                                                   const zor::base::SettingsIO& settings,
                                                   IConferenceEndpoint* endpoint)
    : conference::ConferenceServiceFactory(
          services, settings, endpoint != nullptr ? &endpoint->GetEndpointBase() : nullptr),
      m_conferenceEndpoint(endpoint) {
    m_log.Debug("%s. lync::ConferenceServiceFactory constructed", "ConferenceServiceFactory");
}

ConferenceServiceFactory::~ConferenceServiceFactory() {
    // Setup registered this object as a handler of the client, so the client has to be let go
    // before the object is gone.
    CleanupConferenceServiceDataClient();
    m_log.Debug("%s. lync::ConferenceServiceFactory distroyed", "~ConferenceServiceFactory");
}

void ConferenceServiceFactory::OnSIPRegistrationState(
    zor::sip::KDSIPRegistrationState state, zor::sip::KDSIPRegistrationReasonCode, long,
    const std::shared_ptr<zor::net::CertificateWrapper>&, const std::string&) {
    // Every state other than KD_Registered clears the flag. Nothing is announced here; the flag
    // takes effect at the next OnNewCallAllowedState.
    m_registered = state == zor::sip::KD_Registered;
}

void ConferenceServiceFactory::OnNewCallAllowedState(bool, KDNewCallAllowedReasonCode reason) {
    if (m_collection == nullptr || !m_collection->IsForwarding()) {
        return;
    }
    const KDNewConferenceAllowedReasonCode translated = ToKDNCARC(reason);
    if (translated == KDNCARC_NetworkDown) {
        // With the flag cleared, a later success is answered with KDNCARC_SIPNotRegistered until a
        // new registration has been reported.
        m_registered = false;
        // The service is looked up by the URI of the last provisioning answer. If it stayed in the
        // collection, the next OnResponse with the same URI would find it and stop before adding a
        // new one.
        if (const std::shared_ptr<ConferenceService> service =
                m_collection->FindAndRemoveService(m_provisioning.focusFactoryUri)) {
            service->Terminate(0);
        }
        m_conferenceEndpoint->AnnounceConferenceAllowed(false, KDNCARC_NetworkDown);
        return;
    }
    if (translated == KDNCARC_Success) {
        // Even a success is announced as not allowed at this point: new conferences need the
        // service, and only OnResponse announces true.
        KDNewConferenceAllowedReasonCode reported = KDNCARC_SIPNotRegistered;
        if (m_registered) {
            ObtainConferenceServiceData();
            // The provisioning answers later.
            reported = KDNCARC_ConferenceServiceDataPending;
        }
        m_conferenceEndpoint->AnnounceConferenceAllowed(false, reported);
        return;
    }
    m_conferenceEndpoint->AnnounceConferenceAllowed(false, translated);
}

bool ConferenceServiceFactory::ObtainConferenceServiceData() {
    const bool setup = SetupConferenceServiceDataClient(this);
    if (setup) {
        m_client->Subscribe();
    }
    return setup;
}

bool ConferenceServiceFactory::SetupConferenceServiceDataClient(
    zor::msproto::ProtoEventHandler* handler) {
    // A subscription is already running. Returning false keeps ObtainConferenceServiceData from
    // subscribing a second time on the same client.
    if (m_client) {
        return false;
    }
    m_client = NewProvisioningClient(m_endpoint, m_conferenceEndpoint->GetLocalIdentityAddress());
    if (!m_client) {
        m_conferenceEndpoint->AnnounceConferenceAllowed(false, KDNCARC_SIPNotRegistered);
        return false;
    }
    // The handler is attached before the caller subscribes, so that no answer can arrive without a
    // receiver.
    m_client->AddHandler(handler);
    return true;
}

void ConferenceServiceFactory::CleanupConferenceServiceDataClient() {
    ReleaseProvisioningClient(m_client, this);
}

void ConferenceServiceFactory::OnResponse(const std::string&) {
    // The local reference keeps the client alive to the end of this method, although the cleanup
    // below gives up m_client.
    const std::shared_ptr<zor::msproto::ConfProvisioningSubscribeClient> client = m_client;
    if (!client) {
        return;
    }
    // The data is copied into the member before the client is released; the uri reference below
    // points into that member and not into the client.
    m_provisioning = client->GetProvisioningData();
    CleanupConferenceServiceDataClient();
    const std::string& uri = m_provisioning.focusFactoryUri;
    m_log.Debug("%s. Set conference factory URI as Lync conference service URI. URI = %s",
                "OnResponse", uri.c_str());
    if (m_collection == nullptr || m_endpoint == nullptr) {
        return;
    }
    std::shared_ptr<ConferenceService> existing;
    // The URIs are compared as exact text. A repeated answer with a known URI therefore adds no
    // duplicate service.
    for (const std::shared_ptr<ConferenceService>& service : m_collection->Snapshot()) {
        if (service->GetURI() == uri) {
            existing = service;
        }
    }
    if (existing) {
        return;
    }
    const std::shared_ptr<ConferenceService> service =
        LyncConferenceService::Factory::NewInstance(m_conferenceEndpoint, uri);
    m_collection->Add(service);
    // The service is in the collection before the event and the announcement go out, so a listener
    // that reacts at once can already find it there.
    RaiseEndpointConferenceEvent(*m_endpoint, ConferenceServiceProvisionedEvent(), service);
    m_conferenceEndpoint->AnnounceConferenceAllowed(true, KDNCARC_Success);
}

void ConferenceServiceFactory::OnError(long code) {
    // Zero is not taken as a failure: the subscription is kept and nothing is announced.
    if (code == 0) {
        return;
    }
    m_conferenceEndpoint->AnnounceConferenceAllowed(
        false, KDNCARC_ObtainingConferenceProvisioningDataFailed);
    CleanupConferenceServiceDataClient();
}

void ConferenceServiceFactory::OnError(const SipStatusCode&) {
    CleanupConferenceServiceDataClient();
    m_conferenceEndpoint->AnnounceConferenceAllowed(
        false, KDNCARC_ObtainingConferenceProvisioningDataFailed);
}

std::shared_ptr<ConferenceService> ConferenceServiceFactory::FindSuitableConferenceProvider(
    const std::string& uri) const {
    constexpr std::size_t kMarkLength = sizeof(kFocusIdMark) - 1;
    // The mark has 24 characters, so a URI of 23 or fewer is turned down by its length before any
    // search. An empty or absent collection gives null as well.
    if (uri.size() <= kMarkLength - 1 || uri.find(kFocusIdMark) == std::string::npos ||
        m_collection == nullptr || m_collection->GetCount() == 0) {
        return nullptr;
    }
    std::shared_ptr<ConferenceService> first;
    // Only the first service of the collection is considered. It is returned if both URIs parse
    // and name the same host, so a focus on another host gets null.
    m_collection->GetItem(0u, first);
    SipURL serviceUrl;
    SipURL focusUrl;
    if (!first || !ParseSipURL(first->GetURI(), serviceUrl) || !ParseSipURL(uri, focusUrl) ||
        !serviceUrl.GetHost().IsSet() || serviceUrl.GetHost() != focusUrl.GetHost()) {
        return nullptr;
    }
    return first;
}

// Services come into being in OnResponse, from provisioned data, so a request for one by URI gives
// null whatever the URI.
std::shared_ptr<ConferenceService> ConferenceServiceFactory::NewInstance(const std::string&) {
    return nullptr;
}

void ConferenceServiceFactory::Terminate() {
    CleanupConferenceServiceDataClient();
    conference::ConferenceServiceFactory::Terminate();
}

}  // namespace conference::lync
