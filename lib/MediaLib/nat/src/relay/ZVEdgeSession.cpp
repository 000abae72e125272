#include "zor/fwt/ZVEdgeSession.h"

#include <utility>

#include "zor/base/Ascii.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipURL.h"

namespace zor::fwt {

namespace {

using SessionTimer =
    zor::base::MemberFunctionTimer<IceFirewallTraversal::ZVEdgeSession,
                                   &IceFirewallTraversal::ZVEdgeSession::OnRequestTimerExpired>;

std::string HostOf(const SipAddress& address) {
    const auto* url = dynamic_cast<const SipURL*>(address.GetURL());
    return url != nullptr ? url->GetHost().GetHost() : std::string();
}

// The domain the registration vouches for: its registrar's, else its AOR's.
std::string RegistrationDomain(const EdgeRegistration& registration) {
    std::string domain = HostOf(registration.GetRegistrar());
    return domain.empty() ? HostOf(registration.GetAOR()) : domain;
}

bool InDomain(const std::string& host, const std::string& domain) {
    using zor::base::ascii::EndsWithIgnoreCase;
    using zor::base::ascii::EqualsIgnoreCase;
    if (host.empty() || domain.empty()) {
        return false;
    }
    return EqualsIgnoreCase(host, domain) ||
           (host.size() > domain.size() && EndsWithIgnoreCase(host, "." + domain));
}

}  // namespace

// ---- ZVEdgeClient

IceFirewallTraversal::ZVEdgeSession::ZVEdgeClient::ZVEdgeClient(
    const zor::sip::IEndpointInfo& endpoint, std::shared_ptr<ZVEdgeContext> context,
    ZVEdgeSession* session)
    : ZvedgeaClient(&endpoint, context->aor, context->edge, context->route.get(),
                    context->authentication),
      m_context(std::move(context)),
      m_session(session) {}

void IceFirewallTraversal::ZVEdgeSession::ZVEdgeClient::OnMediaRelayInfoListObtained(
    const std::shared_ptr<MediaRelayInfoList>& list) {
    if (m_session == nullptr) {
        delete this;
        return;
    }
    m_session->OnObtained(this, list);
}

void IceFirewallTraversal::ZVEdgeSession::ZVEdgeClient::OnMediaRelayRequestFailed() {
    if (m_session == nullptr) {
        delete this;
        return;
    }
    m_session->OnFailed(this);
}

// ---- IceFirewallTraversal: starting the session

void IceFirewallTraversal::StartZVEdgeSession() {
    if (m_endpoint.GetEndpointInfo().get_sip_compatibility_mode() != zor::sip::KDCM_LyncServer) {
        return;
    }
    EdgeRegistration* registration = m_endpoint.GetSIPRegistration();
    if (registration == nullptr || !registration->IsRegistered()) {
        return;
    }
    // The relays obtained so far stay until the new answer replaces them.
    if (m_edgeSession) {
        m_edgeSession->Stop();
    }
    SipURL edgeUrl;
    if (!edgeUrl.FromString(GetZVEdgeURI())) {
        return;
    }
    if (!m_edgeSession) {
        m_edgeSession =
            std::make_shared<ZVEdgeSession>(m_endpoint.GetEndpointInfo(), *this, m_edgeSender);
    }
    auto context = std::make_shared<ZVEdgeContext>();
    context->edge = SipAddress(edgeUrl);
    context->aor = registration->GetAOR();
    if (std::unique_ptr<SipURL> proxy = registration->GetOutboundProxy()) {
        context->route = std::move(proxy);
    } else {
        const SipAddress registrar = registration->GetRegistrar();
        if (const auto* url = dynamic_cast<const SipURL*>(registrar.GetURL())) {
            context->route = std::shared_ptr<SipURL>(static_cast<SipURL*>(url->Clone()));
        } else {
            // Without a registrar the registration finds its hop from the
            // AOR's domain; so does the request.
            auto route = std::make_shared<SipURL>();
            if (!route->FromString("sip:" + HostOf(context->aor))) {
                return;
            }
            context->route = std::move(route);
        }
    }
    context->authentication = registration->GetAuthentication();
    m_edgeSession->Start(std::move(context));
}

// ---- RegistrationEventWatcher

IceFirewallTraversal::RegistrationEventWatcher::~RegistrationEventWatcher() {
    m_safety.SetNotAlive();
}

void IceFirewallTraversal::RegistrationEventWatcher::OnSIPRegistrationState(
    zor::sip::KDSIPRegistrationState state, zor::sip::KDSIPRegistrationReasonCode, std::int64_t,
    const std::shared_ptr<zor::net::CertificateWrapper>&, const std::string&) {
    if (state == zor::sip::KD_Registered) {
        CreateProvisioningClient();
        m_edgeTaken = false;
        if (m_provisioning) {
            // A client that holds the data already answers inside Subscribe.
            AddProvisioningEventHandler(this);
            m_provisioning->Subscribe();
        }
        // An answer that named the edge server has started its session.
        if (!m_edgeTaken) {
            m_owner.StartZVEdgeSession();
        }
    } else if (state == zor::sip::KD_NotRegistered) {
        if (m_provisioning) {
            m_provisioning->RemoveEventHandler();
        }
        ReleaseProvisioningClient();
        m_owner.OnDeregistered();
    }
}

void IceFirewallTraversal::RegistrationEventWatcher::CreateProvisioningClient() {
    ReleaseProvisioningClient();
    EdgeRegistration* registration = m_owner.GetEndpoint().GetSIPRegistration();
    if (registration == nullptr) {
        return;
    }
    std::unique_ptr<SipURL> proxy = registration->GetOutboundProxy();
    m_provisioning = m_owner.GetEndpoint().CreateProvisioningClient(
        registration->GetAOR(), registration->GetLocalContact(), proxy.get(),
        registration->GetAuthentication());
}

void IceFirewallTraversal::RegistrationEventWatcher::DestroyProvisioningClient() {
    ReleaseProvisioningClient();
}

void IceFirewallTraversal::RegistrationEventWatcher::AddProvisioningEventHandler(
    ProvisioningEventHandler* handler) {
    if (m_provisioning) {
        m_provisioning->AddEventHandler(handler);
    }
}

void IceFirewallTraversal::RegistrationEventWatcher::RemoveProvisioningEventHandler(
    ProvisioningEventHandler*) {
    if (m_provisioning) {
        m_provisioning->RemoveEventHandler();
    }
    ReleaseProvisioningClient();
}

void IceFirewallTraversal::RegistrationEventWatcher::ReleaseProvisioningClient() {
    if (!m_provisioning) {
        return;
    }
    std::shared_ptr<ProvisioningSubscribeClient> client(std::move(m_provisioning));
    if (auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
        dispatcher->Post([client = std::move(client)]() mutable { client.reset(); });
    }
}

void IceFirewallTraversal::RegistrationEventWatcher::OnResponse(const ProvisioningData& data) {
    EdgeRegistration* registration = m_owner.GetEndpoint().GetSIPRegistration();
    SipURL uri;
    const bool parsed = uri.FromString(data.mrasUri);
    // The edge server hands out TURN credentials: only a verified answer
    // from the registration's own domain may name it.
    if (registration != nullptr && data.overVerifiedTls && parsed &&
        InDomain(uri.GetHost().GetHost(), RegistrationDomain(*registration))) {
        m_edgeTaken = true;
        m_owner.SetZVEdgeURI(data.mrasUri);
    } else if (!data.mrasUri.empty()) {
        zor::log::Category::GetInstance("ice.zvedgesession")
            .Warn("%s: edge URI '%s' not taken: %s", "OnResponse", data.mrasUri.c_str(),
                  !data.overVerifiedTls ? "not over the verified TLS connection"
                                        : "outside the registration's domain");
    }
    m_owner.GetEndpoint().SetProvisioningData(data);
    ReleaseProvisioningClient();
}

void IceFirewallTraversal::RegistrationEventWatcher::OnError(long) {
    ReleaseProvisioningClient();
}

void IceFirewallTraversal::RegistrationEventWatcher::OnError(const SipStatusCode&) {
    ReleaseProvisioningClient();
}

// ---- ZVEdgeSession

IceFirewallTraversal::ZVEdgeSession::ZVEdgeSession(const zor::sip::IEndpointInfo& endpoint,
                                                   IceFirewallTraversal& owner, EdgeSender send)
    : m_endpoint(endpoint),
      m_owner(owner),
      m_log(zor::log::Category::GetInstance("ice.zvedgesession")),
      m_send(std::move(send)) {
    if (!m_send) {
        m_send = [](ZvedgeaClient& client, const ZVEdgeContext& context) {
            client.requestCredentials(context.aor);
        };
    }
}

IceFirewallTraversal::ZVEdgeSession::~ZVEdgeSession() {
    m_safety.SetNotAlive();
    StopLogged(false);
}

void IceFirewallTraversal::ZVEdgeSession::Start(std::shared_ptr<ZVEdgeContext> context) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_requestTimer.reset();
    if (auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
        m_requestTimer = std::make_unique<SessionTimer>(*dispatcher, this);
    }
    m_context = std::move(context);
    RequestMediaRelays();
}

void IceFirewallTraversal::ZVEdgeSession::RequestMediaRelays() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_context) {
        return;
    }
    if (m_client) {
        m_client->Orphan();
        m_client->Cancel();
        m_client.release();  // destroys itself at its result
    }
    m_log.Debug("Initiating a media relay request to the ZV edge server located at %s",
                m_context->edge.ToString().c_str());
    m_client = std::make_unique<ZVEdgeClient>(m_endpoint, m_context, this);
    m_send(*m_client, *m_context);
}

void IceFirewallTraversal::ZVEdgeSession::OnRequestTimerExpired() {
    if (m_context) {
        RequestMediaRelays();
    }
}

bool IceFirewallTraversal::ZVEdgeSession::IsRetryPending() const {
    return m_requestTimer && m_requestTimer->is_started();
}

std::string IceFirewallTraversal::ZVEdgeSession::GetEdgeAddress() const {
    return m_context ? m_context->edge.ToString() : std::string();
}

std::string IceFirewallTraversal::ZVEdgeSession::GetRoute() const {
    return m_context && m_context->route ? m_context->route->ToString() : std::string();
}

void IceFirewallTraversal::ZVEdgeSession::OnObtained(
    ZVEdgeClient* client, const std::shared_ptr<MediaRelayInfoList>& list) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("Obtained a list of media relays from the ZV edge server");
    m_owner.SetMSEdgeMediaRelays(list);
    if (m_client.get() == client) {
        m_client.reset();
    }
}

void IceFirewallTraversal::ZVEdgeSession::OnFailed(ZVEdgeClient* client) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Info("Unable to obtain a list of media relays from the ZV edge server");
    if (m_client.get() == client) {
        m_client.reset();
    }
    if (m_requestTimer) {
        m_log.Debug("Will reattempt querying the ZV edge server in %u seconds",
                    static_cast<unsigned>(kRetryDelay.count()));
        m_requestTimer->expires_from_now(std::chrono::nanoseconds(kRetryDelay));
    }
}

void IceFirewallTraversal::ZVEdgeSession::Stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    StopLogged(true);
}

void IceFirewallTraversal::ZVEdgeSession::StopLogged(bool log) {
    if (log) {
        m_log.Debug("Stop polling for ZV edge server updates");
    }
    m_requestTimer.reset();
    if (m_client) {
        m_client->Orphan();
        m_client->Cancel();
        m_client.release();  // destroys itself at its result
    }
    m_context.reset();
}

}  // namespace zor::fwt
