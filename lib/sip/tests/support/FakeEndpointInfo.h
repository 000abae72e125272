#pragma once

// The endpoint as the user agent and the locator see it; every answer is the
// test's.

#include <string>

#include "zor/sip/IEndpointInfo.h"

namespace zor::sip::test {

class FakeEndpointInfo : public IEndpointInfo {
public:
    explicit FakeEndpointInfo(int family = 1) : family(family) {}

    int get_sip_ip_address_family() const override { return family; }
    KDSIPCompatibilityMode get_sip_compatibility_mode() const override { return mode; }
    bool IsCSTAEnabled() const override { return cstaEnabled; }
    bool IsTollanDualVideoEnabled() const override { return tollanDualVideo; }
    const SipLocalEndpoint* get_local_contact() const override { return localContact; }
    std::string get_endpoint_name() const override { return name; }

    int family;
    KDSIPCompatibilityMode mode = KDCM_Standard;
    bool cstaEnabled = false;
    bool tollanDualVideo = false;
    const SipLocalEndpoint* localContact = nullptr;
    std::string name;
};

}  // namespace zor::sip::test
