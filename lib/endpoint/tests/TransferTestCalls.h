#pragma once

// Endpoint calls for the transfer tests: errors and offered transfers reach
// the endpoint call's own handling, and a hold goes out at once.

#include <memory>
#include <string>

#include "EndpointCallTestCalls.h"

namespace endpoint::test {

class TransferCall : public SdpCall {
public:
    using SdpCall::SdpCall;
    void onError(Error error) override { EndpointCall::onError(error); }
    void onTransferOffered() override { EndpointCall::onTransferOffered(); }
    bool PrepareBeforeLocalHold() override { return true; }
};

class TransferEndpoint : public CallEndpoint {
public:
    using CallEndpoint::CallEndpoint;
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return std::make_shared<TransferCall>(*this, id, subType);
    }
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   SIPSubType subType) override {
        return std::make_shared<TransferCall>(*this, service, subType);
    }
};

}  // namespace endpoint::test
