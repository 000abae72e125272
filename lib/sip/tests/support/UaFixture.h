#pragma once

// Shared by the user-agent tests (call elements, contexts, clients, servers,
// dialogs, calls, registration): the transactions on the simulated clock
// (TransactionFixture), the fake core and endpoint, and builders of
// addresses and messages as they would arrive from the wire.
//
// Typical use:
//
//     class MyTest : public zor::sip::test::UaFixture {};
//     TEST_F(MyTest, X) {
//         OnLoop([&] {
//             auto context = MakeOutgoingContext("sip:alice@192.0.2.1", "sip:bob@192.0.2.2");
//             ...
//         });
//         RunForMs(500);           // timers of the transactions
//         auto sent = SentRequests("INVITE");
//     }

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeEndpointInfo.h"
#include "FakeUaCore.h"
#include "SipFramingHelpers.h"
#include "TransactionFixture.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipLocalEndpoint.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/UaCore.h"

namespace zor::sip::test {

// ---- builders

SipURL MakeUrl(const std::string& text);
// "sip:alice@example.com" or "\"Alice\" <sip:alice@example.com>;p=1".
SipAddress MakeAddress(const std::string& text);
SipContact MakeContact(const std::string& text);

// The peer's response to a request this side sent (after its transaction
// put a Via on it): To gets `toTag` unless tagged; `extraLines` are added
// ("Contact: <sip:bob@192.0.2.2>\r\n"). Read back as from the wire.
std::shared_ptr<SipResponse> ResponseTo(const std::shared_ptr<SipRequest>& request, int code,
                                        const std::string& toTag = "peer-tag",
                                        const std::string& extraLines = "");

// The printed form of a message (its headers in their list order).
std::string Printed(const std::shared_ptr<SipMessage>& message);

// Names of the headers of a message in list order ("Via", "To", ...).
std::vector<std::string> HeaderNames(const SipMessagePart& message);
// Every header of one type, printed as values.
std::vector<std::string> HeaderValues(const SipMessagePart& message, SipHeader::Type type);
std::string HeaderValue(const SipMessagePart& message, SipHeader::Type type);

// ---- fixture

class UaFixture : public TransactionFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // An outgoing context from alice to bob over a UDP hop that exists.
    std::shared_ptr<SipCallContext> MakeOutgoingContext(
        const std::string& localIdentity = "sip:alice@192.0.2.1",
        const std::string& remoteIdentity = "sip:bob@192.0.2.2",
        const std::string& localContact = "sip:alice@192.0.2.1:5070");

    // The requests sent by transactions (and the core) whose start line
    // begins with `method` (any when empty), in the order sent.
    std::vector<std::shared_ptr<SipRequest>> SentRequests(const std::string& method) const;
    std::vector<std::shared_ptr<SipResponse>> SentResponses() const;
    // Codes of the responses sent so far, in order.
    std::vector<int> SentCodes() const;

    // Hands a response to the client transaction that matches it, as the
    // core would; false when none does.
    bool DeliverResponse(const std::shared_ptr<SipResponse>& response);
    // The same, for a test already running on the loop's thread.
    bool DeliverResponseHere(const std::shared_ptr<SipResponse>& response);
    // Hands a request to the server transaction that matches it; false when
    // none does.
    bool DeliverToServerTransaction(const Hop& hop, const std::shared_ptr<SipRequest>& request);
    // Where the core would hand the request: "transaction", "dialog",
    // "setup", "server" or "" (the core itself answers). Runs the handler.
    std::string Route(const std::shared_ptr<SipRequest>& request, const Hop& hop);
    std::string RouteHere(const std::shared_ptr<SipRequest>& request, const Hop& hop);
    // Routes a request of the peer as the core does; false when nothing
    // takes it.
    bool DeliverRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
        return !Route(request, hop).empty();
    }

    FakeEndpointInfo endpoint;
    std::unique_ptr<FakeUaCore> core;
};

}  // namespace zor::sip::test
