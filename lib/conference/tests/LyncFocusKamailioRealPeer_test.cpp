// The Lync endpoint against kamailio as registrar and outbound proxy with
// digest and a scripted focus behind it: alice registers, and what the
// endpoint sends toward the focus side travels through kamailio with the
// registration's credentials and reaches the focus peer.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LyncFocusKamailioFixture.h"
#include "conference/Conference.h"
#include "conference/ConferenceService.h"
#include "conference/lync/ConferenceServiceFactory.h"

namespace conference::test {
namespace {

// The focus factory of the provisioning answer.
const std::string kFactory = "sip:alice@127.0.0.2;gruu;opaque=app:conf:focusfactory";

std::string ProvisioningDocument(bool pstn) {
    return "<provisionGroupList xmlns=\\\"http://schemas.microsoft.com/2006/09/sip/"
           "provisiongrouplist-notification\\\"><provisionGroup name=\\\"ServerConfiguration\\\">"
           "<focusFactoryUri>" +
           kFactory +
           "</focusFactoryUri></provisionGroup><provisionGroup name=\\\"meetingPolicy\\\">"
           "<instance><property name=\\\"EnablePSTNConferencing\\\">" +
           std::string(pstn ? "true" : "false") +
           "</property></instance></provisionGroup></provisionGroupList>";
}

// The focus side's answer to the provisioning SUBSCRIBE, as a peer rule.
std::string ProvisioningRule(bool pstn, int times = 1) {
    return "{\"method\": \"SUBSCRIBE\", \"event\": \"vnd-microsoft-provisioning-v2\", "
           "\"times\": " + std::to_string(times) + ", "
           "\"status\": 200, \"headers\": {\"Expires\": \"0\"}, \"content_type\": "
           "\"application/vnd-microsoft-roaming-provisioning-v2+xml\", \"body\": \"" +
           ProvisioningDocument(pstn) + "\"}";
}

// `text` as a JSON string.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// The focus factory's C3P answer: `attributes` on the response, `content`
// inside.
std::string FactoryAnswer(const std::string& attributes, const std::string& content) {
    return "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" "
           "xmlns:ci=\"urn:ietf:params:xml:ns:conference-info\" requestId=\"1\" "
           "C3PVersion=\"1\" from=\"sip:alice@127.0.0.2\" " +
           attributes + ">" + content + "</response>";
}

const std::string kNewFocus = "sip:alice@127.0.0.2;gruu;opaque=app:conf:focus:id:NEWCONF";

class LyncFocusKamailioRealPeer : public LyncFocusKamailioFixture,
                                  public ::testing::WithParamInterface<bool> {
protected:
    std::shared_ptr<lync::ConferenceServiceFactory> Factory() {
        return std::dynamic_pointer_cast<lync::ConferenceServiceFactory>(m_services->GetFactory());
    }
};

// Registered through kamailio's digest challenge, the endpoint fetches the
// conference provisioning data: the SUBSCRIBE carries the registration's
// credentials, which kamailio checks, and is relayed to the focus side, whose answer names the focus factory and the PSTN flag.
TEST_P(LyncFocusKamailioRealPeer, RegisteredTheProvisioningSubscribeCarriesTheCredentials) {
    VELMORA_NET_ISOLATED(.veth = true);
    const bool pstn = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    ASSERT_NO_FATAL_FAILURE(StartPeer("[" + ProvisioningRule(pstn) + "]"));
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_TRUE(Registered()) << KamailioLog();
    ASSERT_NE(Factory(), nullptr);
    // The answer makes the one Lync conference service, at the factory.
    ASSERT_TRUE(WaitFor([&] { return m_services->GetCount() > 0; })) << PeerLog() << KamailioLog();
    OnDispatcher([&] {
        ASSERT_EQ(m_services->GetCount(), 1u);
        EXPECT_EQ(m_services->Snapshot().front()->GetURI(), kFactory);
        EXPECT_EQ(Factory()->GetProvisioningData().focusFactoryUri, kFactory);
        EXPECT_EQ(Factory()->GetProvisioningData().EnablePSTNConferencing, pstn);
    });
    const std::vector<std::string> proxy = ProxyLines();
    const auto has = [&](const std::string& line) {
        return std::find(proxy.begin(), proxy.end(), line) != proxy.end();
    };
    EXPECT_TRUE(has("seen REGISTER from alice credentials none")) << ::testing::PrintToString(proxy);
    EXPECT_TRUE(has("seen REGISTER from alice credentials www")) << ::testing::PrintToString(proxy);
    EXPECT_TRUE(has("seen SUBSCRIBE from alice credentials www")) << ::testing::PrintToString(proxy);
    EXPECT_TRUE(has("authenticated SUBSCRIBE from alice")) << ::testing::PrintToString(proxy);
    // The focus side got it once, its credentials taken off by the proxy.
    const auto received = PeerLines({"\"dir\": \"in\"", "\"start\": \"SUBSCRIBE "});
    ASSERT_EQ(received.size(), 1u) << PeerLog();
    EXPECT_NE(received[0].find("vnd-microsoft-provisioning-v2"), std::string::npos);
    EXPECT_EQ(received[0].find("Proxy-Authorization"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Pstn, LyncFocusKamailioRealPeer, ::testing::Bool());

struct ServiceCase {
    const char* name;
    int status;
    std::string body;
    // The conference's reason once finished; -1: it went on to add the
    // local user at the new focus.
    int reason;
};

class LyncFocusKamailioServiceRealPeer : public LyncFocusKamailioFixture,
                                         public ::testing::WithParamInterface<ServiceCase> {};

// A new conference: the addConference SERVICE goes through kamailio with the
// registration's credentials to the focus factory; its answer either names
// the new focus, whose addUser INVITE follows through kamailio, or ends the
// conference with the factory's reason.
TEST_P(LyncFocusKamailioServiceRealPeer, TheFactorysAnswerToAddConferenceDecides) {
    VELMORA_NET_ISOLATED(.veth = true);
    const ServiceCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    const std::string service = "{\"method\": \"SERVICE\", \"status\": " +
                                std::to_string(c.status) +
                                ", \"content_type\": \"application/cccp+xml\", \"body\": " +
                                Json(c.body) + "}";
    ASSERT_NO_FATAL_FAILURE(StartPeer("[" + ProvisioningRule(true, 3) + ", " + service + "]"));
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_TRUE(Registered()) << KamailioLog();
    ASSERT_TRUE(WaitFor([&] { return m_services->GetCount() > 0; })) << PeerLog() << KamailioLog();
    std::shared_ptr<Conference> conference;
    OnDispatcher([&] {
        conference = m_conferences->CreateNewConference(m_services->Snapshot().front());
        ASSERT_NE(conference, nullptr);
        conference->Initialize();
    });
    ASSERT_NE(conference, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        return !PeerLines({"\"dir\": \"in\"", "\"start\": \"SERVICE "}).empty();
    })) << PeerLog() << KamailioLog();
    const std::vector<std::string> proxy = ProxyLines();
    EXPECT_NE(std::find(proxy.begin(), proxy.end(), "authenticated SERVICE from alice"),
              proxy.end())
        << ::testing::PrintToString(proxy);
    EXPECT_NE(PeerLines({"\"dir\": \"in\"", "\"start\": \"SERVICE "})[0].find("addConference"),
              std::string::npos);
    if (c.reason < 0) {
        ASSERT_TRUE(WaitFor([&] {
            return !PeerLines({"\"dir\": \"in\"", "\"start\": \"INVITE " + kNewFocus}).empty();
        })) << PeerLog() << KamailioLog();
        EXPECT_FALSE(PeerLines({"\"start\": \"INVITE " + kNewFocus, "addUser"}).empty())
            << PeerLog();
        return;
    }
    ASSERT_TRUE(WaitFor([&] { return conference->GetConnectionState() == KDCCS_Finished; }))
        << PeerLog();
    OnDispatcher([&] { EXPECT_EQ(conference->GetConnectionReasonCode(), c.reason); });
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LyncFocusKamailioServiceRealPeer,
    ::testing::Values(
        ServiceCase{"Created", 200,
                    FactoryAnswer("code=\"success\"",
                                  "<addConference><ci:conference-info entity=\"" + kNewFocus +
                                      "\"/></addConference>"),
                    -1},
        ServiceCase{"PstnBridgeNotEnabled", 200,
                    FactoryAnswer("code=\"failure\" reason=\"pstnBridgeNotEnabled\"",
                                  "<addConference/>"),
                    KDCCRC_PstnBridgeNotEnabled},
        ServiceCase{"Forbidden", 403,
                    FactoryAnswer("code=\"failure\"", "<addConference reason=\"forbidden\"/>"),
                    KDCCRC_Forbidden}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace conference::test
