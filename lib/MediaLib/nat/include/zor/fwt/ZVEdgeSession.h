#pragma once

// The Microsoft edge relays after registration: the watcher follows the
// registration and the in-band provisioning answer (which names the edge
// server), the session asks the edge server for relays through the edge
// credential client and retries every 120 s after a failure.
//
// Everything here runs on the engine's default dispatcher.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/ZvedgeaClient.h"

namespace zor::base {
class Timer;
}

namespace zor::fwt {

// What one series of requests is made from.
struct ZVEdgeContext {
    SipAddress edge;  // the edge URI, no display name or parameters
    SipAddress aor;   // the registration's address of record
    // The registration's outbound proxy, else its registrar: the requests
    // never take another route.
    std::shared_ptr<SipURL> route;
    std::shared_ptr<SipAuthentication> authentication;
};

class IceFirewallTraversal::RegistrationEventWatcher : public EndpointEventHandler,
                                                       public ProvisioningEventHandler {
public:
    explicit RegistrationEventWatcher(IceFirewallTraversal& owner) : m_owner(owner) {}
    ~RegistrationEventWatcher() override;

    void OnSIPRegistrationState(zor::sip::KDSIPRegistrationState state,
                                zor::sip::KDSIPRegistrationReasonCode reason,
                                std::int64_t sipStatus,
                                const std::shared_ptr<zor::net::CertificateWrapper>& certificate,
                                const std::string& stsUri) override;

    void CreateProvisioningClient();
    void DestroyProvisioningClient();
    void AddProvisioningEventHandler(ProvisioningEventHandler* handler);
    void RemoveProvisioningEventHandler(ProvisioningEventHandler* handler);

    void OnResponse(const ProvisioningData& data) override;
    void OnError(long error) override;
    void OnError(const SipStatusCode& status) override;

    bool HasProvisioningClient() const { return m_provisioning != nullptr; }

private:
    // The client may be calling us: it goes on the next turn.
    void ReleaseProvisioningClient();

    IceFirewallTraversal& m_owner;
    std::unique_ptr<ProvisioningSubscribeClient> m_provisioning;
    // Set when an answer named the edge server (and so started its session).
    bool m_edgeTaken = false;
    zor::base::SafetyFlag m_safety;
};

class IceFirewallTraversal::ZVEdgeSession {
public:
    static constexpr std::chrono::seconds kRetryDelay{120};

    class ZVEdgeClient;

    ZVEdgeSession(const zor::sip::IEndpointInfo& endpoint, IceFirewallTraversal& owner,
                  EdgeSender send);
    ~ZVEdgeSession();

    ZVEdgeSession(const ZVEdgeSession&) = delete;
    ZVEdgeSession& operator=(const ZVEdgeSession&) = delete;

    void Start(std::shared_ptr<ZVEdgeContext> context);
    void RequestMediaRelays();
    void OnRequestTimerExpired();
    void Stop();

    bool IsRequesting() const { return m_client != nullptr; }
    bool IsRetryPending() const;
    // The edge address of the context; empty while stopped.
    std::string GetEdgeAddress() const;
    // The route of the requests (the registration's outbound proxy or
    // registrar); empty while stopped.
    std::string GetRoute() const;

private:
    friend class ZVEdgeClient;
    void OnObtained(ZVEdgeClient* client, const std::shared_ptr<MediaRelayInfoList>& list);
    void OnFailed(ZVEdgeClient* client);
    void StopLogged(bool log);

    const zor::sip::IEndpointInfo& m_endpoint;
    IceFirewallTraversal& m_owner;
    std::unique_ptr<ZVEdgeClient> m_client;
    std::shared_ptr<ZVEdgeContext> m_context;
    std::unique_ptr<zor::base::Timer> m_requestTimer;
    zor::log::Category& m_log;
    EdgeSender m_send;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

// One request of the session; orphaned when the session lets it go, it then
// destroys itself at its result.
class IceFirewallTraversal::ZVEdgeSession::ZVEdgeClient : public ZvedgeaClient {
public:
    ZVEdgeClient(const zor::sip::IEndpointInfo& endpoint, std::shared_ptr<ZVEdgeContext> context,
                 ZVEdgeSession* session);

    void Orphan() { m_session = nullptr; }
    bool IsOrphaned() const { return m_session == nullptr; }

    // The results as the edge server's answer gives them.
    void OnMediaRelayInfoListObtained(const std::shared_ptr<MediaRelayInfoList>& list) override;
    void OnMediaRelayRequestFailed() override;

private:
    std::shared_ptr<ZVEdgeContext> m_context;  // keeps the route the request uses
    ZVEdgeSession* m_session;
};

}  // namespace zor::fwt
