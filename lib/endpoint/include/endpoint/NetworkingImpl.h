#pragma once

// The process's one networking core, installed both as lib/sdp's
// endpoint::Networking (the interfaces and addresses streams read, and the
// host addresses of their ICE candidates) and as
// lib/sip's INetworking (what the registration reads). Created by the first
// endpoint, released by the engine root at termination. It follows the
// system's address and route changes and its sleep and wake-up.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "endpoint/DeferredNetworkingChanges.h"
#include "endpoint/NetworkingCore.h"
#include "zor/base/DispatcherTimer.h"
#include "zor/endpoint/IAllowedHostAddresses.h"
#include "zor/endpoint/Networking.h"
#include "zor/net/NetworkMonitor.h"
#include "zor/net/PowerMonitor.h"
#include "zor/sip/INetworking.h"

namespace endpoint {

class NetworkingImpl : public NetworkingCore,
                       public endpoint::Networking,
                       public endpoint::IAllowedHostAddresses,
                       public zor::sip::INetworking,
                       public std::enable_shared_from_this<NetworkingImpl>,
                       public zor::net::NetworkMonitorListener,
                       public zor::net::PowerMonitorListener {
public:
    // Creates the instance and installs it in both slots, unless one is
    // installed already; returns the installed one either way.
    static std::shared_ptr<NetworkingImpl> Create(
        zor::base::SettingsIO& store,
        std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
        std::shared_ptr<zor::net::CertificateProvider> certificateProvider);
    // Creates, starts (or with `delay` schedules the start) and installs the
    // instance; when one is installed, only clears its pending reset.
    static void init(zor::base::SettingsIO& store,
                     std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                     std::shared_ptr<zor::net::CertificateProvider> certificateProvider,
                     bool delay);
    // The installed instance, or null. Safe from any thread.
    static std::shared_ptr<NetworkingImpl> getInstancePtr();
    static NetworkingImpl* getInstance() { return getInstancePtr().get(); }
    // Shuts the installed instance down and removes it from both slots.
    static void Release();

    NetworkingImpl(zor::base::SettingsIO& store,
                   std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                   std::shared_ptr<zor::net::CertificateProvider> certificateProvider);
    ~NetworkingImpl() override;

    // Stops the monitors, clears the core and leaves both slots.
    void shutdown() override;
    void StopMonitors();

    zor::sip::INetworkingCore* GetNetworkingCore() override { return this; }
    zor::net::NetworkInterfaceList GetNetworkInterfaces() const override {
        return NetworkingCore::GetNetworkInterfaces();
    }
    using NetworkingCore::GetNetworkInterfaces;
    zor::net::inet_address get_IPv4_address() const override {
        return NetworkingCore::get_IPv4_address();
    }
    zor::net::inet_address get_IPv6_address() const override {
        return NetworkingCore::get_IPv6_address();
    }
    // The host addresses ICE gathers on.
    void query_allowed_host_addresses(std::vector<zor::net::inet_address>& addresses) override {
        NetworkingCore::query_allowed_host_addresses(addresses);
    }

    // ---- network and power changes
    // On the network monitor's thread: posts the decision to the dispatcher.
    void onNetworkAddressChange() override;
    // On the power monitor's thread: false before sleep, true after wake-up.
    void onPowerStateChange(bool poweredOn) override;
    // Resets now, after the last call, or not at all.
    void handleNetworkChange();
    bool HasNetworkActivities() const;
    // Runs the reset that waited for the calls once none is left.
    void DoPendingReset();
    bool IsResetPending() const { return m_bResetPending; }
    // When the re-initialisation after a wake-up is due; none while idle.
    std::optional<zor::base::Timer::time_point> GetPowerUpDue() const {
        if (m_powerUpTimer && m_powerUpTimer->is_started()) {
            return m_powerUpTimer->get_expiration_time();
        }
        return std::nullopt;
    }
    bool is_address_available(const zor::net::inet_address& address);
    void SetCurrentSIPProxy(const std::string& proxy) override;

    KDNetworkingReasonCode GetIP() override;
    zor::net::inet_address discover_ip_address() override;
    int get_current_network_interfaces(zor::net::NetworkInterfaceList& list,
                                       zor::net::ip_address_family family) override;
    void doResetNetwork() override;

    // ---- settings changes that wait for every un-registration
    using NetworkingCore::SetDualVideo;
    using NetworkingCore::SetPreferredInterface;
    using NetworkingCore::SetRTP;
    using NetworkingCore::SetRTPDefaults;
    using NetworkingCore::SetSecureSIPDefaults;
    using NetworkingCore::SetSecureSIPSettings;
    using NetworkingCore::SetSIPDefaults;
    using NetworkingCore::SetSIPProxy;
    using NetworkingCore::SetSIPSettings;
    bool SetSIPSettings(std::optional<std::string> displayName, std::optional<long> port,
                        std::optional<long> transport, std::optional<long> maxRequestSize);
    bool SetSecureSIPSettings(std::optional<long> port, std::optional<long> transport,
                              std::optional<bool> incomingTLS, std::optional<bool> outgoingTLS);
    // Throws zor::base::InvalidStringParameterException for a proxy that is
    // no SIP URL in proxy mode 1.
    bool SetSIPProxy(std::optional<long> mode, std::optional<std::string> sipProxy,
                     std::optional<std::string> alternativeSipProxy,
                     std::optional<std::string> user, std::optional<std::string> password,
                     std::optional<bool> domainCallsOnly, std::optional<bool> rememberPassword);
    bool SetPreferredInterface(std::optional<std::string> interface,
                               std::optional<bool> allowOther);
    bool SetPreferredIpAddressFamily(std::optional<zor::net::ip_address_family> family,
                                     std::optional<bool> useOther);
    bool SetSIPDefaults(std::optional<std::string> displayName, std::optional<long> port,
                        std::optional<long> transport, std::optional<long> maxRequestSize);
    bool SetSecureSIPDefaults(std::optional<long> port, std::optional<long> transport,
                              std::optional<bool> incomingTLS, std::optional<bool> outgoingTLS);
    bool SetSIPCompatibilityMode(KDSIPCompatibilityMode mode) override;
    // Straight to the core.
    bool SetRTP(std::optional<long> firstPort, std::optional<long> lastPort,
                std::optional<long> maxPacketSize, std::optional<long> audioTOS,
                std::optional<long> videoTOS, std::optional<long> rtcpTOS);
    bool SetRTPDefaults(std::optional<long> firstPort, std::optional<long> lastPort,
                        std::optional<long> maxPacketSize, std::optional<long> audioTOS,
                        std::optional<long> videoTOS, std::optional<long> rtcpTOS);
    bool SetDualVideo(std::optional<bool> tollan, std::optional<bool> favorPrimaryVideo,
                      std::optional<bool> bfcp);
    static void SetSIPProxy_Validate(const std::optional<long>& mode,
                                     const std::optional<std::string>& sipProxy,
                                     const std::optional<std::string>& alternativeSipProxy);

    // Completions, after the last un-registration of a pass.
    virtual void OnUnRegistrationFinishedSetSip();
    virtual void OnUnRegistrationFinishedSetSipSecure();
    virtual void OnUnRegistrationFinishedSetSipProxy();
    virtual void OnUnRegistrationFinishedSetPreferredInterface();
    virtual void on_unregistration_finished_set_preferred_address_family();
    virtual void OnUnRegistrationFinishedSetSipDefaults();
    virtual void OnUnRegistrationFinishedSetSecureSipDefaults();
    virtual void OnUnRegistrationFinishedSetCompatibilityMode();
    void Complete(DeferredChange kind);

    void ContinueSetSipSettings(const SipSettings& t);
    void ContinueSetSecureSipSettings(const SecureSipSettings& t);
    void ContinueSetSipProxy(const SipProxySettings& t);
    void ContinueSetPreferredInterface(const PreferredInterfaceSettings& t);
    void continue_set_preferred_address_family(const PreferredAddressFamilySettings& t);
    void ContinueSetSipDefaults(const SipSettings& t);
    void ContinueSetSecureSipDefaults(const SecureSipSettings& t);
    void ContinueSetCompatibilityMode(KDSIPCompatibilityMode mode);

    // Pending values first.
    std::uint32_t GetPreferredSIPPort() const override;
    std::uint32_t GetPreferredSecureSIPPort() const override;
    std::uint32_t GetSIPTransport() const override;
    std::uint32_t GetSecureSIPTransport() const override;
    bool GetEnableBestEffortIncomingTLS() const override;
    bool GetEnableBestEffortOutgoingTLS() const override;
    std::uint32_t GetMaximumSIPRequestSizeForUDP() const override;
    int GetSIPProxyMode() const override;
    std::string GetSIPProxy() const override;
    std::string GetAlternativeSIPProxy() const override;
    std::string GetSIPProxyUser() const override;
    std::string GetSIPProxyPassword() const override;
    bool GetSIPProxyDomainCallsOnly() const override;
    // The mode last asked for: a change waiting for the un-registrations,
    // else the mode in force (which the engine itself goes by).
    int GetRequestedSIPCompatibilityMode() const {
        return m_pendingCompatibilityMode != -1 ? m_pendingCompatibilityMode
                                                : GetSIPCompatibilityMode();
    }

private:
    // Un-registers every attached endpoint that has a registration; with
    // none the change completes at once.
    void BeginSipDeregistration(UnRegistrationEventListener& listener);
    UnRegistrationEventListener& Listener(DeferredChange kind) {
        return *m_unRegistrationListeners[static_cast<std::size_t>(kind)];
    }
    void onPowerUp();
    void onPowerDown();
    // On the dispatcher: hangs the calls up, then takes the networking
    // down once they have finished or after a bounded wait.
    void PowerDown();
    void OnPowerDownStep();
    void FinishPowerDown();

    // Where the power monitor's thread waits in onPowerDown; shared with
    // the dispatcher's tasks, which may outlive this object.
    struct PowerDownGate;

    zor::net::IOChannelDispatcher* const m_pDispatcher;
    std::unique_ptr<zor::net::NetworkMonitor> m_pNetworkMonitor;
    std::unique_ptr<zor::net::PowerMonitor> m_pPowerMonitor;
    bool m_bResetPending = false;
    std::unique_ptr<zor::base::Timer> m_powerUpTimer;
    // Steps of the wait for the hang-ups before sleep.
    std::unique_ptr<zor::base::Timer> m_powerDownTimer;
    int m_powerDownSteps = 0;
    std::vector<std::function<void()>> m_powerDownDone;
    const std::shared_ptr<PowerDownGate> m_powerDownGate;
    std::array<std::unique_ptr<UnRegistrationEventListener>, 8> m_unRegistrationListeners;
    SipSettings m_pendingSipSettings;
    SecureSipSettings m_pendingSecureSipSettings;
    SipProxySettings m_pendingSipProxy;
    PreferredInterfaceSettings m_pendingPreferredInterface;
    PreferredAddressFamilySettings m_pendingPreferredAddressFamily;
    SipSettings m_pendingSipDefaults;
    SecureSipSettings m_pendingSecureSipDefaults;
    std::int32_t m_pendingCompatibilityMode = -1;
};

}  // namespace endpoint
