#pragma once

#include <string>

namespace zor::sip {

class SipLocalEndpoint;

// How far the endpoint bends towards a Microsoft server.
enum KDSIPCompatibilityMode : int {
    KDCM_Standard = 0,
    KDCM_LyncServer = 1,
};

// What the SIP stack asks of the endpoint. The defaults describe a standard
// endpoint without CSTA and without a standalone SIP server.
class IEndpointInfo {
public:
    virtual ~IEndpointInfo() = default;
    // IP family of SIP signalling: 1 for IPv4, 2 for IPv6.
    virtual int get_sip_ip_address_family() const = 0;

    virtual KDSIPCompatibilityMode get_sip_compatibility_mode() const { return KDCM_Standard; }
    // Whether CSTA XML in INFO is accepted and CSTA responses are passed on.
    virtual bool IsCSTAEnabled() const { return false; }
    virtual bool IsTollanDualVideoEnabled() const { return false; }
    // Identities and contact of the endpoint's standalone SIP server; null
    // when the endpoint has none.
    virtual const SipLocalEndpoint* get_local_contact() const { return nullptr; }
    // May be empty; calls append it to their log category.
    virtual std::string get_endpoint_name() const { return {}; }
};

}  // namespace zor::sip
