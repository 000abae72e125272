/*
 * Plays the endpoint from plain public fields that a test sets before or between calls, and
 * records what the code under test does in return. Provisioning clients made here hold a reference
 * to the endpoint and write their steps into its log, handler slot and live count. Those records
 * therefore outlast each client, but the endpoint itself has to outlive every client it made.
 */
#pragma once

// The endpoint as the firewall traversal sees it, every answer the test's.

#include <memory>
#include <string>
#include <vector>

#include "FakeEndpointInfo.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipURL.h"

namespace zor::fwt::test {

class FakeRegistration : public EdgeRegistration {
public:
    bool IsRegistered() const override { return registered; }
    SipAddress GetAOR() const override { return Address(aor); }
    SipContact GetLocalContact() const override { return SipContact(); }
    // An empty string means no proxy and gives null; otherwise each call parses a fresh object
    // that the caller owns.
    std::unique_ptr<SipURL> GetOutboundProxy() const override {
        if (outboundProxy.empty()) {
            return nullptr;
        }
        auto url = std::make_unique<SipURL>();
        url->FromString(outboundProxy);
        return url;
    }
    SipAddress GetRegistrar() const override {
        return registrar.empty() ? SipAddress() : Address(registrar);
    }
    std::shared_ptr<SipAuthentication> GetAuthentication() const override { return nullptr; }

    static SipAddress Address(const std::string& uri) {
        // The brackets keep any URI parameters part of the URI: "sip:a@b;lr" is parsed as
        // "<sip:a@b;lr>", so lr does not become a header parameter.
        return zor::sip::SipAddressParser("<" + uri + ">").GetAddress();
    }

    bool registered = true;
    std::string aor = "sip:alice@example.com";
    std::string registrar = "sip:example.com";
    std::string outboundProxy;
};

class FakeProvisioning;

class FakeIceEndpoint : public IceEndpoint {
public:
    const zor::sip::IEndpointInfo& GetEndpointInfo() const override { return info; }
    EdgeRegistration* GetSIPRegistration() override {
        // Null stands for an endpoint without a registration; the pointer is to a member, so
        // callers must not delete it.
        return hasRegistration ? &registration : nullptr;
    }
    EndpointEventSource& GetEventSource() override { return events; }
    void SetProvisioningData(const ProvisioningData& data) override {
        // One entry per call, repeats included, so the size also tells how often data arrived.
        provisioningData.push_back(data.mrasUri);
    }
    std::unique_ptr<ProvisioningSubscribeClient> CreateProvisioningClient(
        const SipAddress&, const SipContact&, const SipURL*,
        const std::shared_ptr<SipAuthentication>&) override;

    zor::sip::test::FakeEndpointInfo info;
    FakeRegistration registration;
    bool hasRegistration = true;
    EndpointEventSource events;
    std::vector<std::string> provisioningData;
    // Made, subscribed, handlers added and removed, destroyed.
    std::vector<std::string> provisioningLog;
    // Not owned. The clients share this one slot: the latest add wins, and a remove through any
    // client clears it.
    ProvisioningEventHandler* provisioningHandler = nullptr;
    // Replacing a client by making the new one first takes this from 1 to 2 and back to 1.
    int liveProvisioningClients = 0;
};

class FakeProvisioning : public ProvisioningSubscribeClient {
public:
    explicit FakeProvisioning(FakeIceEndpoint& endpoint) : m_endpoint(endpoint) {
        ++m_endpoint.liveProvisioningClients;
        m_endpoint.provisioningLog.push_back("made");
    }
    ~FakeProvisioning() override {
        --m_endpoint.liveProvisioningClients;
        m_endpoint.provisioningLog.push_back("destroyed");
    }
    void Subscribe() override { m_endpoint.provisioningLog.push_back("subscribe"); }
    void AddEventHandler(ProvisioningEventHandler* handler) override {
        m_endpoint.provisioningHandler = handler;
        m_endpoint.provisioningLog.push_back("add handler");
    }
    void RemoveEventHandler() override {
        m_endpoint.provisioningHandler = nullptr;
        m_endpoint.provisioningLog.push_back("remove handler");
    }

private:
    FakeIceEndpoint& m_endpoint;
};

// Defined down here because make_unique needs the complete client type; inline lets several test
// sources include the header.
inline std::unique_ptr<ProvisioningSubscribeClient> FakeIceEndpoint::CreateProvisioningClient(
    const SipAddress&, const SipContact&, const SipURL*,
    const std::shared_ptr<SipAuthentication>&) {
    return std::make_unique<FakeProvisioning>(*this);
}

}  // namespace zor::fwt::test
