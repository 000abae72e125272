// The location profile request against SIPp playing the UC server, as the
// outbound proxy on loopback, one scenario per answer: SIPp checks the
// SERVICE (its request URI, Accept, body type and the one-space body) and
// answers; the handler gets the description or hears that telephony is not
// supported.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeEndpointInfo.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "zor/msproto/LocationProfileClient.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipURL.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;

const char kChecks[] = R"(  <recv request="SERVICE">
    <action>
      <ereg regexp="^SERVICE sip:alice@[^;>]*;opaque=app:locationprofile:get;default SIP/2\.0" search_in="msg" check_it="true" assign_to="uri"/>
      <ereg regexp="Accept: application/ms-location-profile-definition\+xml[[:space:]]" search_in="msg" check_it="true" assign_to="accept"/>
      <ereg regexp="application/ms-location-profile-definition\+xml"
            search_in="hdr" header="Content-Type:" check_it="true" assign_to="type"/>
      <ereg regexp="Content-Length: *1[[:space:]]" search_in="msg" check_it="true" assign_to="length"/>
    </action>
  </recv>
  <Reference variables="uri,accept,type,length"/>
)";

std::string Answer(const std::string& status, const std::string& type, const std::string& body) {
    std::string out = R"(  <send><![CDATA[
SIP/2.0 )" + status + R"(
[last_Via:]
[last_From:]
[last_To:];tag=uc2
[last_Call-ID:]
[last_CSeq:]
)";
    if (body.empty()) {
        out += "Content-Length: 0\n\n]]></send>\n";
    } else {
        out += "Content-Type: " + type + "\nContent-Length: [len]\n\n" + body + "]]></send>\n";
    }
    return out;
}

const char kProfileType[] = "application/ms-location-profile-definition+xml";

const char kThreeRules[] =
    R"(<LocationProfileDescription xmlns="http://schemas.microsoft.com/2007/03/locationProfileDescription">)"
    "<Name>Site A</Name>"
    "<Rule><Pattern>^(\\d{4})$</Pattern><Translation>+4930123$1</Translation>"
    "<InternalEnterpriseExtension>true</InternalEnterpriseExtension></Rule>"
    "<Rule><Pattern>^0(\\d+)$</Pattern>"
    "<InternalEnterpriseExtension>false</InternalEnterpriseExtension></Rule>"
    "<Rule><Pattern>^00(\\d+)$</Pattern><Translation>+$1</Translation>"
    "<InternalEnterpriseExtension>True</InternalEnterpriseExtension></Rule>"
    "</LocationProfileDescription>\n";

class NotingHandler : public LocationProfileEventHandler {
public:
    void OnGotLocationProfileDescription(const LocationProfileDescription& d) override {
        events.push_back("got");
        description = d;
    }
    void OnTelephonyNotSupported() override { events.push_back("not-supported"); }

    std::vector<std::string> events;
    std::optional<LocationProfileDescription> description;
};

class LocationProfilePeer : public zor::sip::test::SipCorePeerFixture {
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

    // Our own contact with the location-profile parameters is the target.
    void Request() {
        OnLoop([&] {
            m_handler = NotingHandler();
            SipURL proxy;
            ASSERT_TRUE(proxy.FromString("sip:127.0.0.1:" + std::to_string(m_peerPort)));
            const std::string target = "<sip:alice@" + Me() + ";" +
                                       LocationProfileClient::OPAQUE_PARAM_NAME + "=" +
                                       LocationProfileClient::OPAQUE_PARAM_VALUE + ";default>";
            m_client = std::make_shared<LocationProfileClient>(
                &m_endpoint, zor::sip::SipAddressParser("<sip:alice@example.com>").GetAddress(),
                zor::sip::SipAddressParser(target).GetAddress(), &proxy, nullptr);
            m_client->m_pEventHandler = &m_handler;
            m_client->RequestLocationProfile();
        });
    }
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_handler.events; });
    }
    bool Reported() {
        return WaitFor([&] { return OnLoop([&] { return !m_handler.events.empty(); }); }, 20s);
    }

    zor::sip::test::FakeEndpointInfo m_endpoint;
    std::uint16_t m_peerPort = 0;
    NotingHandler m_handler;
    std::shared_ptr<LocationProfileClient> m_client;
};

TEST_F(LocationProfilePeer, ThreeRulesIn200GiveTheNameAndTheTwoCompleteRules) {
    auto peer = Server("three-rules", Answer("200 OK", kProfileType, kThreeRules));
    Request();
    ASSERT_TRUE(Reported()) << peer->Failure();
    EXPECT_EQ(Events(), (std::vector<std::string>{"got"}));
    OnLoop([&] {
        ASSERT_TRUE(m_handler.description);
        const LocationProfileDescription& d = *m_handler.description;
        EXPECT_EQ(d.name, "Site A");
        ASSERT_EQ(d.rules.size(), 2u);
        EXPECT_EQ(d.rules[0].pattern, "^(\\d{4})$");
        EXPECT_EQ(d.rules[0].translation, "+4930123$1");
        EXPECT_TRUE(d.rules[0].internalEnterpriseExtension);
        EXPECT_EQ(d.rules[1].pattern, "^00(\\d+)$");
        EXPECT_EQ(d.rules[1].translation, "+$1");
        EXPECT_FALSE(d.rules[1].internalEnterpriseExtension);
    });
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
}

TEST_F(LocationProfilePeer, AnAnswerWithoutAProfileMeansTelephonyIsNotSupported) {
    const struct {
        const char* name;
        const char* status;
        const char* type;
        const char* body;
    } cases[] = {
        {"unavailable", "480 Temporarily Unavailable", "", ""},
        {"text-plain", "200 OK", "text/plain", kThreeRules},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Server(c.name, Answer(c.status, c.type, c.body));
        Request();
        ASSERT_TRUE(Reported()) << peer->Failure();
        EXPECT_EQ(Events(), (std::vector<std::string>{"not-supported"}));
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        OnLoop([&] { m_client.reset(); });
    }
}

}  // namespace
}  // namespace zor::msproto
