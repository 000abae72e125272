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
           "\"times\": " +
           std::to_string(times) +
           ", "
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
// credentials, which kamailio checks, and is relayed to the focus side, whose answer names the
// focus factory and the PSTN flag.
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
    EXPECT_TRUE(has("seen REGISTER from alice credentials none"))
        << ::testing::PrintToString(proxy);
    EXPECT_TRUE(has("seen REGISTER from alice credentials www")) << ::testing::PrintToString(proxy);
    EXPECT_TRUE(has("seen SUBSCRIBE from alice credentials www"))
        << ::testing::PrintToString(proxy);
    EXPECT_TRUE(has("authenticated SUBSCRIBE from alice")) << ::testing::PrintToString(proxy);
    // The focus side got it once, its credentials taken off by the proxy.
    const auto received = PeerLines({"\"dir\": \"in\"", "\"start\": \"SUBSCRIBE "});
    ASSERT_EQ(received.size(), 1u) << PeerLog();
    EXPECT_NE(received[0].find("vnd-microsoft-provisioning-v2"), std::string::npos);
    EXPECT_EQ(received[0].find("Proxy-Authorization"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Pstn, LyncFocusKamailioRealPeer, ::testing::Bool());

// A conferencing invitation to `focus` with the media `available` as the
// focus peer's request in no dialog.
std::string InvitationRequest(const std::string& focus, bool audio, bool video,
                              bool cancel = false) {
    const auto flag = [](bool on) { return on ? std::string("true") : std::string("false"); };
    const std::string body =
        "<c:Conferencing xmlns:c=\"urn:x-conf\" version=\"2.0\"><c:focus-uri>" + focus +
        "</c:focus-uri><c:conversation-id>conv-7</c:conversation-id><c:audio available=\"" +
        flag(audio) + "\"/><c:video available=\"" + flag(video) +
        "\"/><c:im available=\"true\"/></c:Conferencing>";
    return "{\"method\": \"INVITE\", \"outside\": true, \"cancel\": " +
           std::string(cancel ? "true" : "false") +
           ", \"content_type\": "
           "\"application/ms-conf-invite+xml\", \"body\": " +
           Json(body) + "}";
}

// Invitations wait until the provisioning answer made the Lync service
// (the peer waits for the file "provisioned").
class LyncFocusKamailioInvitingFixture : public LyncFocusKamailioFixture {
protected:
    void InviteOnceProvisioned() {
        ASSERT_TRUE(WaitFor([&] { return m_services->GetCount() > 0; })) << PeerLog();
        m_dir.Write("provisioned", "");
    }
};

struct InvitationCase {
    const char* name;
    bool audio;
    bool video;
    // Our final answer; 0: none, the invitation waits for the user.
    int status;
};

class LyncFocusKamailioInvitationRealPeer : public LyncFocusKamailioInvitingFixture,
                                            public ::testing::WithParamInterface<InvitationCase> {};

class LyncFocusKamailioInvitationCancelRealPeer : public LyncFocusKamailioInvitingFixture {};

// A conferencing invitation from the focus side reaches us by our
// registration: with audio or video it becomes a conference waiting to be
// accepted, with "im" only it is refused with 488.
TEST_P(LyncFocusKamailioInvitationRealPeer, AnInvitationBecomesAConferenceOrIsRefused) {
    VELMORA_NET_ISOLATED(.veth = true);
    const InvitationCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    std::string rule = ProvisioningRule(true);
    rule.pop_back();
    rule += ", \"then_after\": " + Json(m_dir.Path("provisioned")) + ", \"then\": [" +
            InvitationRequest(kNewFocus, c.audio, c.video) + "]}";
    ASSERT_NO_FATAL_FAILURE(StartPeer("[" + rule + "]"));
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_TRUE(Registered()) << KamailioLog();
    ASSERT_NO_FATAL_FAILURE(InviteOnceProvisioned());
    const std::vector<std::string> inviting = {"\"dir\": \"in\"", "\"start\": \"SIP/2.0 ",
                                               " INVITE\"]"};
    if (c.status != 0) {
        ASSERT_TRUE(WaitFor([&] {
            for (const std::string& line : PeerLines(inviting)) {
                if (line.find("\"start\": \"SIP/2.0 1") == std::string::npos) {
                    return true;
                }
            }
            return false;
        })) << PeerLog()
            << KamailioLog();
        bool found = false;
        for (const std::string& line : PeerLines(inviting)) {
            found = found || line.find("\"start\": \"SIP/2.0 " + std::to_string(c.status) + " ") !=
                                 std::string::npos;
        }
        EXPECT_TRUE(found) << PeerLog();
        OnDispatcher([&] { EXPECT_EQ(m_conferences->GetCount(), 0u); });
        return;
    }
    ASSERT_TRUE(WaitFor([&] { return m_conferences->GetCount() > 0; }))
        << PeerLog() << KamailioLog();
    OnDispatcher([&] {
        ASSERT_EQ(m_conferences->GetCount(), 1u);
        std::shared_ptr<Conference> conference = m_conferences->Snapshot().front();
        EXPECT_EQ(conference->GetURI(), kNewFocus);
        EXPECT_EQ(conference->GetConnectionState(), KDCCS_AcceptPending);
    });
}

INSTANTIATE_TEST_SUITE_P(Invitations, LyncFocusKamailioInvitationRealPeer,
                         ::testing::Values(InvitationCase{"AudioAndVideo", true, true, 0},
                                           InvitationCase{"ImOnly", false, false, 488}),
                         [](const ::testing::TestParamInfo<InvitationCase>& info) {
                             return info.param.name;
                         });

// An invitation CANCELled before it is answered: we end its transaction
// with 487, and its conference ends with the cancellation's reason.
TEST_F(LyncFocusKamailioInvitationCancelRealPeer, AnInvitationCancelledBeforeAnswerEnds) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    std::string rule = ProvisioningRule(true);
    rule.pop_back();
    rule += ", \"then_after\": " + Json(m_dir.Path("provisioned")) + ", \"then\": [" +
            InvitationRequest(kNewFocus, true, false, true) + "]}";
    ASSERT_NO_FATAL_FAILURE(StartPeer("[" + rule + "]"));
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_TRUE(Registered()) << KamailioLog();
    ASSERT_NO_FATAL_FAILURE(InviteOnceProvisioned());
    ASSERT_TRUE(WaitFor([&] {
        return !PeerLines({"\"dir\": \"in\"", "\"start\": \"SIP/2.0 487 ", " INVITE\"]"}).empty();
    })) << PeerLog()
        << KamailioLog();
    EXPECT_FALSE(PeerLines({"\"dir\": \"in\"", "\"start\": \"SIP/2.0 200 ", " CANCEL\"]"}).empty())
        << PeerLog();
    ASSERT_TRUE(WaitFor([&] {
        return m_conferences->GetCount() > 0 &&
               m_conferences->Snapshot().front()->GetConnectionState() == KDCCS_Finished;
    })) << PeerLog();
    OnDispatcher([&] {
        EXPECT_EQ(m_conferences->Snapshot().front()->GetConnectionReasonCode(),
                  KDCCRC_Err_IncomingInviteCanceled);
    });
}

class LyncFocusKamailioStrayNotifyRealPeer : public LyncFocusKamailioInvitingFixture {};

// A conference NOTIFY on no subscription of ours, relayed by our
// registration, is answered 481 and makes nothing.
TEST_F(LyncFocusKamailioStrayNotifyRealPeer, ANotifyOnNoSubscriptionGets481) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    const std::string document =
        "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" entity=\"" + kNewFocus +
        "\" state=\"full\" version=\"1\"/>";
    std::string rule = ProvisioningRule(true);
    rule.pop_back();
    rule += ", \"then_after\": " + Json(m_dir.Path("provisioned")) +
            ", \"then\": [{\"method\": \"NOTIFY\", \"outside\": true, \"event\": "
            "\"conference\", \"headers\": {\"Subscription-State\": \"active;expires=3600\"}, "
            "\"content_type\": \"application/conference-info+xml\", \"body\": " +
            Json(document) + "}]}";
    ASSERT_NO_FATAL_FAILURE(StartPeer("[" + rule + "]"));
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_TRUE(Registered()) << KamailioLog();
    ASSERT_NO_FATAL_FAILURE(InviteOnceProvisioned());
    ASSERT_TRUE(WaitFor([&] {
        return !PeerLines({"\"dir\": \"in\"", "\"start\": \"SIP/2.0 ", " NOTIFY\"]"}).empty();
    })) << PeerLog()
        << KamailioLog();
    EXPECT_FALSE(PeerLines({"\"dir\": \"in\"", "\"start\": \"SIP/2.0 481 ", " NOTIFY\"]"}).empty())
        << PeerLog();
    OnDispatcher([&] { EXPECT_EQ(m_conferences->GetCount(), 0u); });
}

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
    const std::string service =
        "{\"method\": \"SERVICE\", \"status\": " + std::to_string(c.status) +
        ", \"content_type\": \"application/cccp+xml\", \"body\": " + Json(c.body) + "}";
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
    })) << PeerLog()
        << KamailioLog();
    const std::vector<std::string> proxy = ProxyLines();
    EXPECT_NE(std::find(proxy.begin(), proxy.end(), "authenticated SERVICE from alice"),
              proxy.end())
        << ::testing::PrintToString(proxy);
    EXPECT_NE(PeerLines({"\"dir\": \"in\"", "\"start\": \"SERVICE "})[0].find("addConference"),
              std::string::npos);
    if (c.reason < 0) {
        ASSERT_TRUE(WaitFor([&] {
            return !PeerLines({"\"dir\": \"in\"", "\"start\": \"INVITE " + kNewFocus}).empty();
        })) << PeerLog()
            << KamailioLog();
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
    ::testing::Values(ServiceCase{"Created", 200,
                                  FactoryAnswer("code=\"success\"",
                                                "<addConference><ci:conference-info entity=\"" +
                                                    kNewFocus + "\"/></addConference>"),
                                  -1},
                      ServiceCase{"PstnBridgeNotEnabled", 200,
                                  FactoryAnswer("code=\"failure\" reason=\"pstnBridgeNotEnabled\"",
                                                "<addConference/>"),
                                  KDCCRC_PstnBridgeNotEnabled},
                      ServiceCase{"Forbidden", 403,
                                  FactoryAnswer("code=\"failure\"",
                                                "<addConference reason=\"forbidden\"/>"),
                                  KDCCRC_Forbidden}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace conference::test
