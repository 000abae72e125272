#pragma once

// The process's one networking core, installed both as lib/sdp's
// endpoint::Networking (the interfaces and addresses streams read) and as
// lib/sip's INetworking (what the registration reads). Created by the first
// endpoint, released by the engine root at termination.

#include <memory>

#include "endpoint/NetworkingCore.h"
#include "zor/endpoint/Networking.h"
#include "zor/sip/INetworking.h"

namespace endpoint {

class NetworkingImpl : public NetworkingCore,
                       public endpoint::Networking,
                       public zor::sip::INetworking {
public:
    // Creates the instance and installs it in both slots, unless one is
    // installed already; returns the installed one either way.
    static std::shared_ptr<NetworkingImpl> Create(
        zor::base::SettingsIO& store,
        std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
        std::shared_ptr<zor::net::CertificateProvider> certificateProvider);
    // The installed instance, or null. Safe from any thread.
    static std::shared_ptr<NetworkingImpl> getInstancePtr();
    // Shuts the installed instance down and removes it from both slots.
    static void Release();

    NetworkingImpl(zor::base::SettingsIO& store,
                   std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                   std::shared_ptr<zor::net::CertificateProvider> certificateProvider);
    ~NetworkingImpl() override;

    void shutdown() override;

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
};

}  // namespace endpoint
