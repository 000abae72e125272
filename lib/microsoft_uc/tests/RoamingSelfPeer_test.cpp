// The roaming-self subscription against SIPp playing the UC server, as the
// outbound proxy on loopback: SIPp checks the SUBSCRIBE (event, the three
// Supported and Proxy-Require, Accept and body type, Expires 0, the
// roamingList body) and answers; the handler gets the trimmed values, or
// nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ProvisioningTestSupport.h"
#include "RootCapture.h"
#include "SippPeer.h"
#include "UcPeerFixture.h"
#include "zor/msproto/SipMsSelfSubscribeClient.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;

// SIPp fails the call unless the SUBSCRIBE carries these headers and the
// request body.
const std::string kChecks = test::UcSubscribeChecks(
    "vnd-microsoft-roaming-self", R"(application/vnd-microsoft-roaming-self\+xml)",
    R"(^&lt;roamingList xmlns=&quot;http://schemas\.microsoft\.com/2006/09/sip/roaming-self&quot;&gt;[[:space:]]+&lt;roaming type=&quot;categories&quot;/&gt;[[:space:]]+&lt;/roamingList&gt;)");

// The server's answer, with its Contact and Expires 0.
std::string Answer(const std::string& status, const std::string& body) {
    return test::SippAnswer(status, "application/vnd-microsoft-roaming-self+xml", body,
                            "Contact: <sip:ucserver@[local_ip]:[local_port]>\nExpires: 0\n");
}

using test::kRoamingData;

class NotingHandler : public SelfSubscribeEventHandler {
public:
    void OnGotSelfSubscribeProvisioning(const std::string& mode, const std::string& line) override {
        calls.push_back(mode + "|" + line);
    }
    std::vector<std::string> calls;
};

class RoamingSelfPeer : public test::UcPeerFixture {
protected:
    RoamingSelfPeer() : UcPeerFixture("ucserver", kChecks) {}
    void Release() override { m_client.reset(); }

    void Request() {
        OnLoop([&] {
            SipURL proxy = PeerProxy();
            m_client = std::make_shared<SipMsSelfSubscribeClient>(
                &m_endpoint, Address("<sip:alice@example.com>"), OurContact(), &proxy, nullptr);
            m_client->m_pEventHandler = &m_handler;
            m_client->requestProvisioning();
        });
    }
    std::vector<std::string> Calls() {
        return OnLoop([&] { return m_handler.calls; });
    }

    NotingHandler m_handler;
    std::shared_ptr<SipMsSelfSubscribeClient> m_client;
};

TEST_F(RoamingSelfPeer, The200GivesTheTrimmedModeAndLineUri) {
    auto peer = Server("roaming", Answer("200 OK", kRoamingData));
    Request();
    ASSERT_TRUE(WaitFor([&] { return !Calls().empty(); }, 20s)) << peer->Failure();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"RemoteCallControl|tel:+493012345"}));
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
}

// The handler hears nothing of a failure; the client only logs it.
TEST_F(RoamingSelfPeer, A404OnlyLogs) {
    zor::log::test::RootCapture capture("roaming-404");
    auto peer = Server("not-found", Answer("404 Not Found", ""));
    Request();
    const auto logged = [&](const std::string& text) {
        const auto messages = capture.Messages();
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    };
    ASSERT_TRUE(WaitFor([&] { return logged("onFailed: entered"); }, 20s)) << peer->Failure();
    EXPECT_TRUE(logged("OnSubscribeResponse: response status is not 200, it is 404"));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
}

}  // namespace
}  // namespace zor::msproto
