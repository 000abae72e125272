// The C3P service client against SIPp playing the conference factory as
// the outbound proxy on loopback, one scenario per answer: SIPp checks the
// SERVICE's body and its type and answers; the handler notes what the
// client raises.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConfServiceTestSupport.h"
#include "RootCapture.h"
#include "SippPeer.h"
#include "UcPeerFixture.h"
#include "WireCapture.h"
#include "zor/msproto/C3PServiceClient.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;
using test::NotingProtoHandler;

// The check in kChecks holds this same text with its XML special characters escaped and anchored
// at both ends, so a change to one has to be made to the other or SIPp fails the call.
const char kRequest[] = R"(<request xmlns="urn:ietf:params:xml:ns:cccp" C3PVersion="1" requestId="1"><addConference/></request>)";

// The patterns sit in XML attributes, hence &lt; and &quot; for the markup of the body. The type
// may follow spaces but nothing may come after it, so a parameter such as a charset fails the
// check. The Reference element counts as a use of the two variables, which SIPp otherwise rejects
// as assigned and never used.
const char kChecks[] = R"(  <recv request="SERVICE">
    <action>
      <ereg regexp="^ *application/cccp\+xml$" search_in="hdr" header="Content-Type:" check_it="true" assign_to="type"/>
      <ereg regexp="^&lt;request xmlns=&quot;urn:ietf:params:xml:ns:cccp&quot; C3PVersion=&quot;1&quot; requestId=&quot;1&quot;&gt;&lt;addConference/&gt;&lt;/request&gt;$" search_in="body" check_it="true" assign_to="body"/>
    </action>
  </recv>
  <Reference variables="type,body"/>
)";

class C3PServiceClientPeer : public test::UcPeerFixture {
protected:
    C3PServiceClientPeer() : UcPeerFixture("factory", kChecks) {}
    void Release() override { Drop(); }
    // Clearing the events matters as much as letting the client go: the next case waits for the
    // list to become non-empty, and a leftover event would end that wait at once. Runs on the
    // loop, where the events are written.
    void Drop() {
        test::ReleaseClient(m_client, &m_handler);
        m_handler.events.clear();
    }

    // Makes a new client for each call, all on the loop. The target is an example.com address, so
    // it is the proxy that leads the SERVICE to SIPp on loopback. The handler is added before the
    // request goes out, so it can't miss the answer.
    void Send() {
        OnLoop([&] {
            SipURL proxy = PeerProxy();
            m_client = std::make_shared<C3PServiceClient>(
                &m_endpoint, Address("<sip:alice@example.com>"),
                Address("<sip:alice@example.com;gruu;opaque=app:conf:focusfactory>"), &proxy,
                nullptr);
            m_client->AddHandler(&m_handler);
            m_client->SendServiceRequest(kRequest);
        });
    }

    NotingProtoHandler m_handler;
    std::shared_ptr<C3PServiceClient> m_client;
};

// Among these cases only a status other than 200 without a body becomes an error: an empty 200 is
// still a response, noted with "-", and a 403 with a body reaches the handler as a response too.
TEST_F(C3PServiceClientPeer, TheFinalAnswerReachesTheHandlers) {
    struct Case {
        const char* name;
        const char* status;
        std::string body;
        std::string expected;
        // Whether the log line about a status other than 200 is expected; it goes with the status,
        // not with the kind of event raised.
        bool notice;
    };
    const std::string success = R"(<response requestId="1" code="success"/>)";
    const std::string denied = R"(<response requestId="1" code="failure" reason="denied"/>)";
    const Case cases[] = {
        {"ok", "200 OK", success, "response 200 " + success, false},
        {"ok-without-body", "200 OK", "", "response 200 -", false},
        // A body is the handler's to judge, whatever the status.
        {"forbidden-with-body", "403 Forbidden", denied, "response 403 " + denied, true},
        {"timeout-without-body", "408 Request Timeout", "", "error 408", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and before the request is sent, so the count below covers this
        // case's lines only.
        zor::log::test::RootCapture log("c3p-service");
        auto peer = Server(c.name, test::SippAnswer(c.status, "application/cccp+xml", c.body));
        Send();
        ASSERT_TRUE(WaitFor([&] { return !m_handler.events.empty(); }, 20s)) << peer->Failure();
        // The whole list is compared, so a second event raised by now, such as an error after the
        // response, fails the case too.
        EXPECT_EQ(OnLoop([&] { return m_handler.events; }),
                  (std::vector<std::string>{c.expected}));
        const auto lines = log.Messages();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "OnServiceResponse: response status is not 200"),
                  c.notice ? 1 : 0);
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        OnLoop([&] { Drop(); });
    }
}

// tshark finds nothing malformed and no expert item in the exchange.
TEST_F(C3PServiceClientPeer, TheExchangeDissectsWithoutErrors) {
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap is not installed";
    }
    auto peer = Server("wire", test::SippAnswer("200 OK", "application/cccp+xml",
                                                R"(<response requestId="1" code="success"/>)"));
    endpoint::test::WireCapture wire(m_dir, "udp port " + std::to_string(m_peerPort));
    ASSERT_TRUE(wire.Seen(1));
    Send();
    ASSERT_TRUE(WaitFor([&] { return !m_handler.events.empty(); }, 20s)) << peer->Failure();
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    ASSERT_TRUE(wire.Seen(2));
    wire.Stop();
    // One row per SIP message in capture order; a field the message lacks is an empty string, so
    // the request has no status and the answer no method.
    EXPECT_EQ(wire.Fields("sip", {"sip.Method", "sip.Status-Code"}),
              (std::vector<std::vector<std::string>>{{"SERVICE", ""}, {"", "200"}}));
    // The filter is not limited to SIP, so a complaint about any layer of a captured packet
    // counts.
    EXPECT_TRUE(wire.Fields("_ws.malformed || _ws.expert", {"frame.number"}).empty())
        << wire.Decoded("sip");
}

// A factory that never answers: the SERVICE's transaction gives up after
// 64 * T1 on the simulated clock, and only then the error is raised.
TEST_F(C3PServiceClientPeer, ASilentFactoryEndsInAnErrorAfterTheTransactionTimeOut) {
    // With the usual T1 of 500 ms the wait is 64 * 0.5 = 32 simulated seconds. The code is -1
    // because no answer exists, unlike the 408 above, which the peer sends itself.
    ExpectTransactionTimeOut(
        "SERVICE sip:", [&] { Send(); }, [&] { return OnLoop([&] { return m_handler.events; }); },
        {"error -1"});
}

}  // namespace
}  // namespace zor::msproto

namespace zor::msproto {
namespace {

// A handler that lets the client go from inside its event.
class DroppingHandler : public test::NotingProtoHandler {
public:
    // Notes the event first, then gives up its pointer while the client is still inside the call
    // to this handler. The client must not depend on that pointer for the rest of its event.
    void OnResponse(const std::shared_ptr<SipResponse>& response) override {
        NotingProtoHandler::OnResponse(response);
        Drop();
    }
    void OnError(long code) override {
        NotingProtoHandler::OnError(code);
        Drop();
    }
    void Drop() { test::ReleaseClient(client, this); }
    // Becomes null when the handler has dropped the client, which is what the test waits for.
    std::shared_ptr<C3PServiceClient> client;
};

class C3PServiceDropPeer : public C3PServiceClientPeer {};

// The two answers take the two ways into the handler: the 200 ends in OnResponse, the 408 without
// a body in OnError.
TEST_F(C3PServiceDropPeer, AHandlerMayReleaseTheClientFromItsEvent) {
    struct Case {
        const char* name;
        const char* status;
        std::string body;
    };
    const Case cases[] = {
        {"ok", "200 OK", R"(<response requestId="1" code="success"/>)"},
        {"timeout-without-body", "408 Request Timeout", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DroppingHandler handler;
        auto peer = Server(c.name, test::SippAnswer(c.status, "application/cccp+xml", c.body));
        OnLoop([&] {
            SipURL proxy = PeerProxy();
            handler.client = std::make_shared<C3PServiceClient>(
                &m_endpoint, Address("<sip:alice@example.com>"),
                Address("<sip:factory@example.com>"), &proxy, nullptr);
            handler.client->AddHandler(&handler);
            handler.client->SendServiceRequest(kRequest);
        });
        ASSERT_TRUE(WaitFor([&] { return handler.client == nullptr; }, 20s)) << peer->Failure();
        EXPECT_EQ(OnLoop([&] { return handler.events.size(); }), 1u);
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        // An empty call that waits its turn on the loop: the event that dropped the client has
        // returned before the handler, a local of this pass, is destroyed.
        OnLoop([] {});
    }
}

}  // namespace
}  // namespace zor::msproto
