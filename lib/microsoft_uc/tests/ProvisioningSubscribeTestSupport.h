#pragma once

// A provisioning subscription client that notes its outcome, and a handler
// of the NAT traversal's provisioning client that notes each call.

#include <optional>
#include <string>
#include <vector>

#include "zor/fwt/IceEndpoint.h"
#include "zor/msproto/SipMsSubscribeClient.h"

namespace zor::msproto::test {

class NotingSubscribeClient : public SipMsSubscribeClient {
public:
    using SipMsSubscribeClient::SipMsSubscribeClient;

    std::vector<std::string> events;
    std::optional<ProvisioningData> record;

protected:
    void onGotProvisioning(const ProvisioningData& data) override {
        events.push_back("got");
        record = data;
    }
    void onFailed() override { events.push_back("failed"); }
};

// Notes "<name> <relay URI> verified|unverified[ bw]" and "<name> error
// <code>"; without a name the lines start with the URI or "error".
class NotingRelayHandler : public zor::fwt::ProvisioningEventHandler {
public:
    explicit NotingRelayHandler(const std::string& name = "")
        : m_prefix(name.empty() ? name : name + " ") {}
    void OnResponse(const zor::fwt::ProvisioningData& d) override {
        calls.push_back(m_prefix + d.mrasUri + (d.overVerifiedTls ? " verified" : " unverified") +
                        (d.enableBWPolicyCheck ? " bw" : ""));
    }
    void OnError(long code) override { calls.push_back(m_prefix + "error " + std::to_string(code)); }
    void OnError(const SipStatusCode& /*status*/) override { calls.push_back(m_prefix + "status"); }

    std::vector<std::string> calls;

private:
    std::string m_prefix;
};

}  // namespace zor::msproto::test
