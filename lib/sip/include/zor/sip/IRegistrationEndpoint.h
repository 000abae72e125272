#pragma once

// The endpoint services the registration relies on: its state hook, its
// identity and contact helpers and its server authentication. The endpoint
// base implements it.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/KDSIPRegistrationState.h"

class SipAddress;
class SipContact;
class SipURL;
class SipAuthentication;

namespace zor::net {
struct CertificateWrapper;
}

namespace zor::sip {

class IEndpointNetworking;

class IRegistrationEndpoint : public IEndpointInfo {
public:
    virtual void OnSIPRegistrationState(
        KDSIPRegistrationState state, KDSIPRegistrationReasonCode reason, std::int64_t sipStatus,
        const std::shared_ptr<zor::net::CertificateWrapper>& serverCertificate,
        const std::string& stsUri) = 0;
    // In Lync server mode adds the endpoint's "epid"; otherwise nothing.
    virtual void AddInstanceToAOR(SipAddress& address) = 0;
    // The local contact for the local SIP URL of a hop; `secure` for TLS.
    virtual SipContact CreateLocalContact(const SipURL& url, bool secure) = 0;
    virtual void SetServerIdentity(const SipAddress& address) = 0;
    virtual void SetServerAuthentication(const std::shared_ptr<SipAuthentication>& auth) = 0;
    // 0 standard, 1 Lync server.
    virtual int SIP_compatibility_mode() const = 0;
    // The endpoint's networking; null when it has none.
    virtual IEndpointNetworking* GetEndpointNetworking() = 0;
};

}  // namespace zor::sip
