#pragma once

// The endpoint-wide STUN/TURN configuration and the two relay lists built
// from it: the IETF relays (configured servers, or a TURN token's) and the
// Microsoft edge relays (obtained after registration). One per endpoint.
//
// Threads: the facade, endpoint events and the edge session run on the
// engine's default dispatcher; relay builds and the token updater run on the
// worker "IceFireWall". The configuration and the IETF relays are shared
// between them under locks; published lists are never changed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zor/base/SettingsIO.h"
#include "zor/fwt/IceConfiguration.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/fwt/MediaRelayInfo.h"

namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::fwt {

class ZvedgeaClient;
struct ZVEdgeContext;

// Sends an edge session's credential request.
using EdgeSender = std::function<void(ZvedgeaClient& client, const ZVEdgeContext& context)>;

class IceFirewallTraversal {
public:
    class TurnToken;
    struct IceServer;
    class TurnTokenUpdater;
    class RegistrationEventWatcher;
    class ZVEdgeSession;

    using ConfigurationPtr = std::shared_ptr<const IceConfiguration>;

    IceFirewallTraversal(IceEndpoint& endpoint, const zor::base::SettingsIO& settings);
    ~IceFirewallTraversal();

    IceFirewallTraversal(const IceFirewallTraversal&) = delete;
    IceFirewallTraversal& operator=(const IceFirewallTraversal&) = delete;

    bool IsIceEnabled() const;
    // Saves the flag only; relays and the token updater follow at the next
    // apply. False when writing it failed.
    bool EnableICE(bool enable);
    std::string GetConfiguredStunServer() const;
    std::string GetConfiguredTurnServer() const;
    std::string GetUsername() const;
    std::string GetPassword() const;
    int GetTransportTypes() const;
    std::string GetZVEdgeURI() const;
    void SetZVEdgeURI(const std::string& uri);

    // Stores what differs, saves it and rebuilds the IETF relays before it
    // returns. Throws zor::base::InvalidStringParameterException (code 2) for
    // an invalid host, changing nothing.
    bool SetFirewallTraversal(const std::optional<std::string>& stunServer,
                              const std::optional<std::string>& turnServer,
                              const std::optional<std::string>& username,
                              const std::optional<std::string>& password,
                              const std::optional<long>& transportTypes);
    // Whether `text` is one server the relays take: a host name or dotted
    // IPv4 address with an optional port; no list, scheme or IPv6 literal.
    static bool IsValidServer(std::string_view text);
    // A present, non-empty server must be a host name or dotted IPv4 address
    // with an optional port; IPv6 literals are refused.
    void SetFirewallTraversal_Validate(const std::optional<std::string>& stunServer,
                                       const std::optional<std::string>& turnServer) const;

    // Makes the configuration current and rebuilds the IETF relays on the
    // worker; the first form waits for it.
    void ApplyIETFMediaRelays(ConfigurationPtr configuration);
    void ApplyIETFMediaRelaysAsync(ConfigurationPtr configuration);
    // Builds and publishes the IETF relays on the calling thread (resolving
    // blocks). True when a relay was added or nothing was attempted.
    bool apply_ietf_media_relays(const std::vector<ConfigurationPtr>& configurations);
    // The same for a token's servers: publishes, and answers true, only when
    // at least one relay came out of them.
    bool ApplyTokenMediaRelays(const std::vector<ConfigurationPtr>& configurations);
    // On the worker: switches the token updater on or off.
    void start_stop_turn_updater();
    bool save_config(const IceConfiguration& configuration, std::uint32_t mask);

    MediaRelayInfoListPtr GetMediaRelays() const;
    void SetMediaRelays(MediaRelayInfoListPtr relays);
    // False, with `ready` dropped, when no build of the IETF relays is queued
    // or running; else true, and `ready` runs on the worker once the last
    // queued build has published its list.
    bool WhenMediaRelaysBuilt(std::function<void()> ready);
    MediaRelayInfoListPtr GetMSEdgeMediaRelays() const;
    void SetMSEdgeMediaRelays(MediaRelayInfoListPtr relays);
    void OnMSEdgeMediaRelayInfoListObtained(MediaRelayInfoListPtr relays);

    void OnRegistered();
    void OnDeregistered();
    void OnIceStateChanged(KDIceState state);
    // The endpoint-wide state last recorded by OnIceStateChanged.
    KDIceState GetIceState() const { return m_lastIceState; }
    // Set from the Microsoft in-band provisioning data: calls then ask the
    // edge relays for bandwidth reservations.
    bool IsBandwidthManagementEnabled() const {
        return m_bandwidthManagement.load(std::memory_order_acquire);
    }
    void SetBandwidthManagementEnabled(bool enabled) {
        m_bandwidthManagement.store(enabled, std::memory_order_release);
    }
    void StartZVEdgeSession();

    // A snapshot of the current configuration.
    ConfigurationPtr GetConfiguration() const;
    // Keeps a token text in the configuration (in memory).
    void SetTurnTokenText(const std::string& text);
    IceEndpoint& GetEndpoint() { return m_endpoint; }
    zor::net::IOChannelDispatcher& GetWorker() { return *m_worker; }
    // On the worker thread, or after it has stopped.
    TurnTokenUpdater* GetTurnTokenUpdater() const;
    ZVEdgeSession* GetZVEdgeSession() const { return m_edgeSession.get(); }
    RegistrationEventWatcher& GetRegistrationWatcher() { return *m_watcher; }
    // Tests stand in for the edge server: the sessions made from now on send
    // through this instead of SIP.
    void SetEdgeSenderForTest(EdgeSender send) { m_edgeSender = std::move(send); }

private:
    bool TokenServiceConfigured(const IceConfiguration& configuration) const;
    bool BuildMediaRelays(const std::vector<ConfigurationPtr>& configurations, bool onlyWhenAdded);
    // Around every build the worker is given.
    void BuildQueued();
    void BuildDone();
    void StopTurnUpdater();
    // Copies the configuration, lets `change` edit the copy and makes it
    // current.
    template <class F>
    void ChangeConfiguration(F&& change);

    IceEndpoint& m_endpoint;
    zor::base::SettingsIO m_settings;  // written under m_configMutex
    ConfigurationPtr m_configuration;  // guarded by m_configMutex
    std::shared_ptr<RegistrationEventWatcher> m_watcher;
    MediaRelayInfoListPtr m_msEdgeRelays;  // guarded by m_relayMutex
    MediaRelayInfoListPtr m_ietfRelays;    // guarded by m_relayMutex
    int m_queuedBuilds = 0;                // guarded by m_relayMutex
    std::vector<std::function<void()>> m_builtWaiters;  // guarded by m_relayMutex
    std::shared_ptr<ZVEdgeSession> m_edgeSession;
    EdgeSender m_edgeSender;
    std::shared_ptr<TurnTokenUpdater> m_turnUpdater;  // guarded by m_configMutex
    KDIceState m_lastIceState = KDIS_Idle;
    std::atomic<bool> m_bandwidthManagement{false};
    zor::log::Category& m_log;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_worker;
    mutable std::mutex m_relayMutex;
    mutable std::mutex m_configMutex;
};

}  // namespace zor::fwt
