// The roaming-self subscription against SIPp playing the UC server, as the
// outbound proxy on loopback: SIPp checks the SUBSCRIBE (event, Accept and
// body type, Expires 0, the roamingList body) and answers; the handler gets
// the trimmed values, or nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeEndpointInfo.h"
#include "RootCapture.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "zor/msproto/SipMsSelfSubscribeClient.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipURL.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;

const char kChecks[] = R"(  <recv request="SUBSCRIBE">
    <action>
      <ereg regexp="Event: vnd-microsoft-roaming-self[[:space:]]" search_in="msg" check_it="true" assign_to="event"/>
      <ereg regexp="Accept: application/vnd-microsoft-roaming-self\+xml[[:space:]]" search_in="msg" check_it="true" assign_to="accept"/>
      <ereg regexp="Expires: 0[[:space:]]" search_in="msg" check_it="true" assign_to="expires"/>
      <ereg regexp="application/vnd-microsoft-roaming-self\+xml"
            search_in="hdr" header="Content-Type:" check_it="true" assign_to="type"/>
      <ereg regexp="^&lt;roamingList xmlns=&quot;http://schemas\.microsoft\.com/2006/09/sip/roaming-self&quot;&gt;[[:space:]]+&lt;roaming type=&quot;categories&quot;/&gt;[[:space:]]+&lt;/roamingList&gt;"
            search_in="body" check_it="true" assign_to="body"/>
    </action>
  </recv>
  <Reference variables="event,accept,expires,type,body"/>
)";

std::string Answer(const std::string& status, const std::string& body) {
    std::string out = R"(  <send><![CDATA[
SIP/2.0 )" + status + R"(
[last_Via:]
[last_From:]
[last_To:];tag=uc2
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:ucserver@[local_ip]:[local_port]>
Expires: 0
)";
    if (body.empty()) {
        out += "Content-Length: 0\n\n]]></send>\n";
    } else {
        out += "Content-Type: application/vnd-microsoft-roaming-self+xml\n"
               "Content-Length: [len]\n\n" + body + "]]></send>\n";
    }
    return out;
}

const char kRoamingData[] =
    R"(<roamingData xmlns="http://schemas.microsoft.com/2006/09/sip/roaming-self">)"
    R"(<categories xmlns="http://schemas.microsoft.com/2006/09/sip/categories">)"
    R"(<category name="userProperties"><userProperties>)"
    "<telephonyMode>\n  RemoteCallControl\t</telephonyMode>"
    "<lines><line lineServer=\"sip:pbx@example.com\">  tel:+493012345 \r\n</line></lines>"
    "</userProperties></category></categories></roamingData>\n";

class NotingHandler : public SelfSubscribeEventHandler {
public:
    void OnGotSelfSubscribeProvisioning(const std::string& mode, const std::string& line) override {
        calls.push_back(mode + "|" + line);
    }
    std::vector<std::string> calls;
};

class RoamingSelfPeer : public zor::sip::test::SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        m_endpoint.mode = zor::sip::KDCM_LyncServer;
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        options.address = "0.0.0.0";
        ASSERT_TRUE(StartCore(options));
    }
    void TearDown() override {
        OnLoop([&] { m_client.reset(); });
        SipCorePeerFixture::TearDown();
    }

    std::unique_ptr<zor::sip::test::SippPeer> Server(const std::string& name,
                                                     const std::string& rest) {
        m_peerPort = zor::sip::test::FreeSipPort();
        EXPECT_NE(m_peerPort, 0);
        const std::string path = m_dir.Path(name + ".xml");
        zor::test::WriteWholeFile(path, R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="ucserver">
)" + std::string(kChecks) + rest + "</scenario>\n");
        return zor::sip::test::StartSippFile(path, m_peerPort, m_dir.Path(name + ".log"), 60);
    }

    void Request() {
        OnLoop([&] {
            SipURL proxy;
            ASSERT_TRUE(proxy.FromString("sip:127.0.0.1:" + std::to_string(m_peerPort)));
            SipContact contact;
            contact = zor::sip::SipAddressParser("<sip:alice@" + Me() + ">").GetAddress();
            m_client = std::make_shared<SipMsSelfSubscribeClient>(
                &m_endpoint, zor::sip::SipAddressParser("<sip:alice@example.com>").GetAddress(),
                contact, &proxy, nullptr);
            m_client->m_pEventHandler = &m_handler;
            m_client->requestProvisioning();
        });
    }
    std::vector<std::string> Calls() {
        return OnLoop([&] { return m_handler.calls; });
    }

    zor::sip::test::FakeEndpointInfo m_endpoint;
    std::uint16_t m_peerPort = 0;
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
