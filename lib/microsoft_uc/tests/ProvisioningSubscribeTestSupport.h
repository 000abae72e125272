#pragma once

// A provisioning subscription client that notes its outcome.

#include <optional>
#include <string>
#include <vector>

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

}  // namespace zor::msproto::test
