#pragma once

namespace zor::sip {

// What the SIP stack asks of the endpoint.
class IEndpointInfo {
public:
    virtual ~IEndpointInfo() = default;
    // IP family of SIP signalling: 1 for IPv4, 2 for IPv6.
    virtual int get_sip_ip_address_family() const = 0;
};

}  // namespace zor::sip
