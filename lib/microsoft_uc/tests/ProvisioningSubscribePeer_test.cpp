// The provisioning subscription against SIPp playing the UC server, as the
// outbound proxy on loopback, one scenario per answer: SIPp checks the
// SUBSCRIBE (its headers in order and its body) and answers; the client
// turns the answer into a record or a failure. Silence ends in the
// transaction's time-out on the simulated clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ProvisioningSubscribeTestSupport.h"
#include "ProvisioningTestSupport.h"
#include "SippPeer.h"
#include "UcPeerFixture.h"
#include "WireCapture.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;
using test::NotingSubscribeClient;

// SIPp fails the call unless the SUBSCRIBE carries these headers and the
// request body. The three Supported keep their order; the core prints
// headers of different names in its own order (RFC 3261 section 7.3.1).
const std::string kChecks = test::UcSubscribeChecks(
    "vnd-microsoft-provisioning-v2", R"(application/vnd-microsoft-roaming-provisioning-v2\+xml)",
    R"(^&lt;provisioningGroupList subnet=&quot;[0-9.]*&quot; xmlns=&quot;http://schemas\.microsoft\.com/2006/09/sip/provisioninggrouplist&quot;&gt;[[:space:]]+&lt;provisioningGroup name=&quot;locationPolicy&quot;/&gt;[[:space:]]+&lt;provisioningGroup name=&quot;meetingPolicy&quot;/&gt;[[:space:]]+&lt;provisioningGroup name=&quot;ServerConfiguration&quot;/&gt;[[:space:]]+&lt;/provisioningGroupList&gt;)");

// The server's answer, with its Contact and Expires 0.
std::string Answer(const std::string& status, const std::string& body) {
    return test::SippAnswer(status, "application/vnd-microsoft-roaming-provisioning-v2+xml", body,
                            "Contact: <sip:ucserver@[local_ip]:[local_port]>\nExpires: 0\n");
}

const std::string kNamespace =
    R"( xmlns="http://schemas.microsoft.com/2006/09/sip/provisiongrouplist-notification")";

class ProvisioningSubscribePeer : public test::UcPeerFixture {
protected:
    ProvisioningSubscribePeer() : UcPeerFixture("ucserver", kChecks) {}
    void Release() override { m_client.reset(); }

    // Makes the client with the peer as outbound proxy and asks.
    void Request() {
        OnLoop([&] {
            SipURL proxy = PeerProxy();
            m_client = std::make_shared<NotingSubscribeClient>(
                &m_endpoint, Address("<sip:alice@example.com>"), OurContact(), &proxy, nullptr);
            m_client->requestProvisioning();
        });
    }
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_client->events; });
    }
    bool Reported() {
        return WaitFor([&] { return !m_client->events.empty(); }, 20s);
    }

    std::shared_ptr<NotingSubscribeClient> m_client;
};

TEST_F(ProvisioningSubscribePeer, AWholeDocumentIn200BecomesTheRecord) {
    auto peer = Server("full", Answer("200 OK", test::kFullProvisioningDocument));
    Request();
    ASSERT_TRUE(Reported()) << peer->Failure();
    EXPECT_EQ(Events(), (std::vector<std::string>{"got"}));
    OnLoop([&] {
        ASSERT_TRUE(m_client->record);
        EXPECT_EQ(test::Fields(*m_client->record), test::kFullProvisioningRecord);
        EXPECT_EQ(m_client->GetRequestHop().getRemoteAddress().port(), m_peerPort);
    });
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    // On the wire: each header once (Supported three times, in order).
    std::vector<std::string> lines =
        HeaderLines(ReceivedRequest("full", "SUBSCRIBE"),
                    {"Event:", "Supported:", "Proxy-Require:", "Accept:", "Expires:"});
    const std::vector<std::string> supported = {"Supported: com.microsoft.autoextend",
                                                "Supported: ms-benotify",
                                                "Supported: ms-piggyback-first-notify"};
    std::vector<std::string> inOrder;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(inOrder),
                 [](const std::string& l) { return l.rfind("Supported:", 0) == 0; });
    EXPECT_EQ(inOrder, supported);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Accept: application/vnd-microsoft-roaming-provisioning-v2+xml",
                         "Event: vnd-microsoft-provisioning-v2", "Expires: 0",
                         "Proxy-Require: ms-benotify", "Supported: com.microsoft.autoextend",
                         "Supported: ms-benotify", "Supported: ms-piggyback-first-notify"}));
}

// tshark finds nothing malformed and no expert item in the exchange.
TEST_F(ProvisioningSubscribePeer, TheExchangeDissectsWithoutErrors) {
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap is not installed";
    }
    auto peer = Server("wire", Answer("200 OK", test::kFullProvisioningDocument));
    endpoint::test::WireCapture wire(m_dir, "udp port " + std::to_string(m_peerPort));
    ASSERT_TRUE(wire.Seen(1));
    Request();
    ASSERT_TRUE(Reported()) << peer->Failure();
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    ASSERT_TRUE(wire.Seen(2));
    wire.Stop();
    const auto messages = wire.Fields("sip", {"sip.Method", "sip.Status-Code", "sip.Expires"});
    EXPECT_EQ(messages, (std::vector<std::vector<std::string>>{{"SUBSCRIBE", "", "0"},
                                                               {"", "200", "0"}}));
    EXPECT_TRUE(wire.Fields("_ws.malformed || _ws.expert", {"frame.number"})
                    .empty())
        << wire.Decoded("sip");
}

TEST_F(ProvisioningSubscribePeer, AnAnswerWithoutAUsableDocumentIsAFailure) {
    struct Case {
        const char* name;
        const char* status;
        std::string body;
    };
    const Case cases[] = {
        {"accepted", "202 Accepted", test::kFullProvisioningDocument},
        {"not-found", "404 Not Found", ""},
        {"no-body", "200 OK", ""},
        {"malformed", "200 OK", "<provisionGroupList" + kNamespace + "><provisionGroup>\n"},
        {"wrong-root", "200 OK",
         R"(<provisioningGroupList xmlns="http://schemas.microsoft.com/2006/09/sip/provisioninggrouplist"/>)"
         "\n"},
        {"meeting-without-instance", "200 OK",
         "<provisionGroupList" + kNamespace +
             R"(><provisionGroup name="ServerConfiguration"><mrasUri>sip:mras@example.com</mrasUri></provisionGroup><provisionGroup name="meetingPolicy"><property name="AllowIPAudio">true</property></provisionGroup></provisionGroupList>)"
             "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Server(c.name, Answer(c.status, c.body));
        Request();
        ASSERT_TRUE(Reported()) << peer->Failure();
        EXPECT_EQ(Events(), (std::vector<std::string>{"failed"}));
        EXPECT_FALSE(OnLoop([&] { return m_client->record.has_value(); }));
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        OnLoop([&] { m_client.reset(); });
    }
}

// A server that never answers: the SUBSCRIBE's transaction gives up after
// 64 * T1 on the simulated clock, and only then the client fails.
TEST_F(ProvisioningSubscribePeer, ASilentServerEndsInTheTransactionTimeOut) {
    ExpectTransactionTimeOut("SUBSCRIBE sip:", [&] { Request(); }, [&] { return Events(); },
                             {"failed"});
}

}  // namespace
}  // namespace zor::msproto
