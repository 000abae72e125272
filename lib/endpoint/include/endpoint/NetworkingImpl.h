#pragma once

// The process's one networking core, installed both as lib/sdp's
// endpoint::Networking (the interfaces and addresses streams read) and as
// lib/sip's INetworking (what the registration reads). Created by the first
// endpoint, released by the engine root at termination. It follows the
// system's address and route changes and its sleep and wake-up.

#include <memory>

#include "endpoint/NetworkingCore.h"
#include "zor/base/DispatcherTimer.h"
#include "zor/endpoint/Networking.h"
#include "zor/net/NetworkMonitor.h"
#include "zor/net/PowerMonitor.h"
#include "zor/sip/INetworking.h"

namespace endpoint {

class NetworkingImpl : public NetworkingCore,
                       public endpoint::Networking,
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
    bool is_address_available(const zor::net::inet_address& address);
    void SetCurrentSIPProxy(const std::string& proxy) override;

    KDNetworkingReasonCode GetIP() override;
    zor::net::inet_address discover_ip_address() override;
    int get_current_network_interfaces(zor::net::NetworkInterfaceList& list,
                                       zor::net::ip_address_family family) override;
    void doResetNetwork() override;

private:
    void onPowerUp();
    void onPowerDown();

    zor::net::IOChannelDispatcher* const m_pDispatcher;
    std::unique_ptr<zor::net::NetworkMonitor> m_pNetworkMonitor;
    std::unique_ptr<zor::net::PowerMonitor> m_pPowerMonitor;
    bool m_bResetPending = false;
    std::unique_ptr<zor::base::Timer> m_powerUpTimer;
};

}  // namespace endpoint
