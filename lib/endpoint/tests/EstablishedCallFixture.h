#pragma once

// The SIP fixture with an endpoint call that bob answered: alice's call
// through the endpoint, its 200 delivered, the test call's media ready at once.

#include <memory>

#include "CallFixture.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"

namespace zor::sip::test {

class EstablishedCallFixture : public CallFixture {
protected:
    // Empty when the call did not become ESTABLISHED.
    std::shared_ptr<EndpointCall> EstablishedCall(EndpointBase& endpoint) {
        std::shared_ptr<EndpointCall> call = OnLoop([&] {
            std::shared_ptr<EndpointCall> made =
                endpoint.CreateCall("sip:bob@192.0.2.2", SIP_STANDARD);
            made->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
            made->localContact = MakeContact("sip:alice@192.0.2.1:5070");
            EXPECT_TRUE(made->Invite());
            made->onActiveStateSuccess();
            return made;
        });
        if (!LastSent("INVITE") ||
            !DeliverResponse(Reply(LastSent("INVITE"), 200, "b1", PcmuSdp("sendrecv")))) {
            return nullptr;
        }
        return OnLoop([&] { return call->GetState() == ESTABLISHED ? call : nullptr; });
    }
};

}  // namespace zor::sip::test
