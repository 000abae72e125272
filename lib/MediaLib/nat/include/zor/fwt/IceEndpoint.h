#pragma once

// What the firewall traversal needs of the endpoint it belongs to: its SIP
// identity, its registration, its event source and the in-band provisioning
// subscription. The endpoint base implements these; tests use fakes.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/EventSource.h"
#include "zor/sip/KDSIPRegistrationState.h"

class SipAddress;
class SipAuthentication;
class SipContact;
class SipStatusCode;
class SipURL;

namespace zor::net {
struct CertificateWrapper;
}
namespace zor::sip {
class IEndpointInfo;
class SIPRegistration;
}  // namespace zor::sip

namespace zor::fwt {

// The endpoint's ICE progress as reported to the application.
enum KDIceState : std::int32_t {
    KDIS_Idle = 0,
    KDIS_Querying = 1,
    KDIS_Queried = 2,
    KDIS_ProvisionalRunning = 3,
    KDIS_FinalRunning = 4,
    KDIS_Completed = 5,
    KDIS_Failed = 6,
};

// "IDLE" ... "FAILED"; "???" for other values.
const char* ToString(KDIceState state);

// The endpoint events the firewall traversal raises or listens to; the others
// stay with the endpoint.
class EndpointEventHandler : public events::EventsHandler {
public:
    virtual void OnSIPRegistrationState(
        zor::sip::KDSIPRegistrationState /*state*/,
        zor::sip::KDSIPRegistrationReasonCode /*reason*/, std::int64_t /*sipStatus*/,
        const std::shared_ptr<zor::net::CertificateWrapper>& /*certificate*/,
        const std::string& /*stsUri*/) {}
    virtual void OnIceStateChanged(KDIceState /*state*/) {}
};

using EndpointEventSource = events::EventSource<EndpointEventHandler*>;

// The SIP registration as the edge session reads it.
class EdgeRegistration {
public:
    virtual ~EdgeRegistration() = default;
    virtual bool IsRegistered() const = 0;
    virtual SipAddress GetAOR() const = 0;
    virtual SipContact GetLocalContact() const = 0;
    // Null when the registration uses none.
    virtual std::unique_ptr<SipURL> GetOutboundProxy() const = 0;
    virtual SipAddress GetRegistrar() const = 0;
    virtual std::shared_ptr<SipAuthentication> GetAuthentication() const = 0;
};

// The endpoint's SIPRegistration behind that view.
class SIPRegistrationEdge : public EdgeRegistration {
public:
    explicit SIPRegistrationEdge(zor::sip::SIPRegistration& registration)
        : m_registration(registration) {}
    bool IsRegistered() const override;
    SipAddress GetAOR() const override;
    SipContact GetLocalContact() const override;
    std::unique_ptr<SipURL> GetOutboundProxy() const override;
    SipAddress GetRegistrar() const override;
    std::shared_ptr<SipAuthentication> GetAuthentication() const override;

private:
    zor::sip::SIPRegistration& m_registration;
};

// The values of the in-band provisioning document read here.
struct ProvisioningData {
    std::string mrasUri;  // the edge server's URI
    // True only when the answer came over the registration's own TLS
    // connection with the server's certificate verified.
    bool overVerifiedTls = false;
    // The server asks for the bandwidth-policy check on relayed media.
    bool enableBWPolicyCheck = false;
};

class ProvisioningEventHandler {
public:
    virtual void OnResponse(const ProvisioningData& data) = 0;
    virtual void OnError(long error) = 0;
    virtual void OnError(const SipStatusCode& status) = 0;

protected:
    ~ProvisioningEventHandler() = default;
};

// One provisioning subscription.
class ProvisioningSubscribeClient {
public:
    virtual ~ProvisioningSubscribeClient() = default;
    virtual void Subscribe() = 0;
    virtual void AddEventHandler(ProvisioningEventHandler* handler) = 0;
    virtual void RemoveEventHandler() = 0;
};

class IceEndpoint {
public:
    virtual ~IceEndpoint() = default;
    // Its role in SIP; also gives the compatibility mode.
    virtual const zor::sip::IEndpointInfo& GetEndpointInfo() const = 0;
    // Null when the endpoint has no registration.
    virtual EdgeRegistration* GetSIPRegistration() = 0;
    virtual EndpointEventSource& GetEventSource() = 0;
    virtual void SetProvisioningData(const ProvisioningData& data) = 0;
    virtual std::unique_ptr<ProvisioningSubscribeClient> CreateProvisioningClient(
        const SipAddress& aor, const SipContact& localContact, const SipURL* outboundProxy,
        const std::shared_ptr<SipAuthentication>& authentication) = 0;
};

}  // namespace zor::fwt
