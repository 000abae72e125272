// The Lync endpoint against kamailio as registrar and outbound proxy with
// digest and a scripted focus behind it: alice registers, and what the
// endpoint sends toward the focus side travels through kamailio with the
// registration's credentials and reaches the focus peer.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LyncFocusConferenceFixture.h"
#include "conference/Conference.h"
#include "conference/ConferenceEventHandler.h"
#include "conference/ConferenceService.h"
#include "conference/Participant.h"
#include "conference/ParticipantOperationManager.h"
#include "conference/Participants.h"
#include "conference/ParticipantsOperationManager.h"
#include "conference/fsm/AsyncOperation.h"
#include "conference/lync/ConferenceServiceFactory.h"
#include "conference/lync/User.h"

namespace conference::test {
namespace {

const std::string kNewFocus = "sip:alice@127.0.0.2;gruu;opaque=app:conf:focus:id:NEWCONF";
// The audio-video MCU and chat of the new conference.
const std::string kMcu = "sip:mcu@127.0.0.2;gruu;opaque=app:conf:audio-video:id:NEWCONF";
const std::string kChat = "sip:alice@127.0.0.2;gruu;opaque=app:conf:chat:id:NEWCONF";

// The first full document: the subject, the MCU and chat URIs, ourselves as
// presenter and two attendees.
std::string FirstRoster() {
    return FullRoster(kNewFocus, 1, {kMcu, kChat},
                      RosterMember("alice", "Alice", "full", "presenter") +
                          RosterMember("bob", "Bob", "full") +
                          RosterMember("carol", "Carol", "full"),
                      "Weekly");
}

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
        EXPECT_EQ(m_services->Snapshot().front()->GetURI(), kLyncFactory);
        EXPECT_EQ(Factory()->GetProvisioningData().focusFactoryUri, kLyncFactory);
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
           PeerJson(body) + "}";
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
    rule += ", \"then_after\": " + PeerJson(m_dir.Path("provisioned")) + ", \"then\": [" +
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
    rule += ", \"then_after\": " + PeerJson(m_dir.Path("provisioned")) + ", \"then\": [" +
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
    rule += ", \"then_after\": " + PeerJson(m_dir.Path("provisioned")) +
            ", \"then\": [{\"method\": \"NOTIFY\", \"outside\": true, \"event\": "
            "\"conference\", \"headers\": {\"Subscription-State\": \"active;expires=3600\"}, "
            "\"content_type\": \"application/conference-info+xml\", \"body\": " +
            PeerJson(document) + "}]}";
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
        ", \"content_type\": \"application/cccp+xml\", \"body\": " + PeerJson(c.body) + "}";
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

class LyncFocusKamailioRosterRealPeer : public LyncFocusConferenceFixture {
protected:
    // The participants read muted from their endpoints' media.
    LyncFocusKamailioRosterRealPeer()
        : LyncFocusConferenceFixture(kNewFocus, true, MuteReading::EndpointMedia) {}
};

// The conference's roster follows the focus's documents: the first full
// one in the SUBSCRIBE's answer, then a joiner, a mute, a deleted user; a
// repeated version and another conference's document change nothing; the
// subscription's end without a document disconnects the conference with
// 10003, and its call is hung up.
TEST_F(LyncFocusKamailioRosterRealPeer, TheRosterFollowsTheFocusDocuments) {
    VELMORA_NET_ISOLATED(.veth = true);
    const std::string subscription = ConferenceSubscribeRule(
        FirstRoster(),
        RosterNotify(m_dir.Path("n2"),
                     PartialRoster(kNewFocus, 2, RosterMember("dave", "Dave", "full"))) +
            ", " +
            RosterNotify(m_dir.Path("n3"), PartialRoster(kNewFocus, 3,
                                                         RosterMember("bob", "Bob", "partial",
                                                                      "attendee", "block"))) +
            ", " +
            RosterNotify(m_dir.Path("n4"),
                         PartialRoster(kNewFocus, 4, RosterMember("carol", "Carol", "deleted"))) +
            ", " +
            RosterNotify(
                m_dir.Path("n5"),
                PartialRoster(kNewFocus, 3, RosterMember("carol", "Carol Again", "full"))) +
            ", " +
            RosterNotify(m_dir.Path("n6"),
                         PartialRoster("sip:alice@127.0.0.2;gruu;opaque=app:conf:focus:id:OTHER", 5,
                                       RosterMember("mallory", "Mallory", "full"))) +
            ", " + RosterNotify(m_dir.Path("n7"), ""));
    ASSERT_NO_FATAL_FAILURE(Create(subscription));
    ASSERT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Active; }))
        << States() << PeerLog() << KamailioLog() << Mcu();
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob", "Carol"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    m_dir.Write("n2", "");
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob", "Carol", "Dave"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    m_dir.Write("n3", "");
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob muted", "Carol", "Dave"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    m_dir.Write("n4", "");
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob muted", "Carol gone", "Dave"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    // The repeated version 3 is answered and dropped.
    m_dir.Write("n5", "");
    ASSERT_TRUE(WaitFor([&] {
        return PeerLines({"\"dir\": \"in\"", "\"start\": \"SIP/2.0 200 ", " NOTIFY\"]"}).size() ==
               4u;
    })) << PeerLog();
    EXPECT_EQ(Roster(),
              (std::vector<std::string>{"Alice self", "Bob muted", "Carol gone", "Dave"}));
    // So is a document of another conference.
    m_dir.Write("n6", "");
    ASSERT_TRUE(WaitFor([&] {
        return PeerLines({"\"dir\": \"in\"", "\"start\": \"SIP/2.0 200 ", " NOTIFY\"]"}).size() ==
               5u;
    })) << PeerLog();
    EXPECT_EQ(Roster(),
              (std::vector<std::string>{"Alice self", "Bob muted", "Carol gone", "Dave"}));
    m_dir.Write("n7", "");
    ASSERT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Finished; }))
        << PeerLog();
    OnDispatcher([&] {
        EXPECT_EQ(m_conference->GetConnectionReasonCode(), KDCCRC_ForceDisconnect);
        EXPECT_EQ(m_conference->GetSIPResultCode(), 10003);
    });
    // The MCU took the conference call and its BYE.
    EXPECT_EQ(m_mcu->Wait(std::chrono::seconds(20)), 0) << Mcu();
}

// The focus's C3P response to our INFO `request` carrying `attributes`; with
// `requestId`, the one our request named.
std::string FocusC3PInfo(const std::string& request, const std::string& attributes,
                         const std::string& requestId = "{requestId}") {
    return "{\"method\": \"INFO\", \"content_type\": \"application/cccp+xml\", \"body\": " +
           PeerJson("<response xmlns=\"urn:ietf:params:xml:ns:cccp\" requestId=\"" + requestId +
                    "\" C3PVersion=\"1\" from=\"" + kNewFocus + "\" to=\"" + kLyncSelf + "\" " +
                    attributes + "><" + request + "/></response>") +
           "}";
}

struct LockCase {
    const char* name;
    // Our INFO's answer and its C3P body, then the focus's INFOs.
    int status;
    std::string body;
    std::vector<std::string> responses;
    KDConferenceControlReasonCode reason;
};

class LyncFocusKamailioLockRealPeer : public LyncFocusKamailioRosterRealPeer,
                                      public ::testing::WithParamInterface<LockCase> {};

// Locking the conference through kamailio: the C3P response in the 200 to
// our modifyConferenceLock INFO decides, a 202 is success at once, and a
// 200 without one fails, whatever INFO of the focus follows.
TEST_P(LyncFocusKamailioLockRealPeer, TheAnswerToTheLockRequestDecides) {
    VELMORA_NET_ISOLATED(.veth = true);
    const LockCase& c = GetParam();
    const std::string subscription =
        ConferenceSubscribeRule(FirstRoster(), RosterNotify(m_dir.Path("end"), ""));
    std::string lock =
        "{\"method\": \"INFO\", \"contains\": \"modifyConferenceLock\", "
        "\"status\": " +
        std::to_string(c.status) + ", \"reason\": \"" + (c.status == 202 ? "Accepted" : "OK") +
        "\"" +
        (c.body.empty()
             ? std::string()
             : ", \"content_type\": \"application/cccp+xml\", \"body\": " + PeerJson(c.body)) +
        ", \"then\": [";
    for (std::size_t i = 0; i < c.responses.size(); ++i) {
        lock += (i ? ", " : "") + c.responses[i];
    }
    lock += "]}";
    ASSERT_NO_FATAL_FAILURE(Create(subscription + ", " + lock));
    ASSERT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Active; }))
        << States() << PeerLog() << KamailioLog() << Mcu();
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob", "Carol"}))
        << ::testing::PrintToString(Roster());
    OnDispatcher([&] {
        ASSERT_TRUE(m_conference->GetCanModifyConferenceLock());
        // A reason no case ends with, so the completion shows.
        m_conference->SetControlReasonCode(KDCCLRC_InvalidDeviceState);
        EXPECT_TRUE(m_conference->ModifyLock(true));
    });
    // Every INFO of the focus answered by us.
    ASSERT_TRUE(WaitFor([&] {
        return PeerLines({"\"dir\": \"in\"", "\"start\": \"SIP/2.0 200 ", " INFO\"]"}).size() ==
               c.responses.size();
    })) << PeerLog();
    EXPECT_TRUE(WaitFor([&] { return m_conference->GetControlReasonCode() == c.reason; }))
        << PeerLog();
    EXPECT_NE(PeerLines({"\"dir\": \"in\"", "\"start\": \"INFO ", "modifyConferenceLock"}).size(),
              0u);
    // The focus ends the conference; the MCU takes the BYE.
    m_dir.Write("end", "");
    EXPECT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Finished; }))
        << PeerLog();
    EXPECT_EQ(m_mcu->Wait(std::chrono::seconds(20)), 0) << Mcu();
}

// The focus's C3P answer to our lock request, in its 200.
std::string LockAnswer(const std::string& attributes) {
    return "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" requestId=\"1\" C3PVersion=\"1\" "
           "from=\"" +
           kNewFocus + "\" to=\"" + kLyncSelf + "\" " + attributes +
           "><modifyConferenceLock/></response>";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LyncFocusKamailioLockRealPeer,
    ::testing::Values(
        LockCase{"SuccessInThe200", 200, LockAnswer("code=\"success\""), {}, KDCCLRC_Success},
        LockCase{"UnauthorizedInThe200",
                 200,
                 LockAnswer("code=\"failure\" reason=\"unauthorized\""),
                 {},
                 KDCCLRC_Err_Unauthorized},
        LockCase{"Accepted", 202, "", {}, KDCCLRC_Success},
        LockCase{"NoBodyThenTheFocusInfo",
                 200,
                 "",
                 {FocusC3PInfo("modifyConferenceLock", "code=\"success\"")},
                 KDCCLRC_Err}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

// `request` (a peer request) held until the file `path` exists.
std::string After(std::string request, const std::string& path) {
    request.pop_back();
    return request + ", \"after\": " + PeerJson(path) + "}";
}

// The public events of the participants whose URI holds `uri`, one line each:
// "mute <audio><video><text> <reason>", "state <state> <reason>", "leave ...".
class ParticipantEvents : public ConferenceEventHandlerDefaultImpl {
public:
    explicit ParticipantEvents(std::string uri) : m_uri(std::move(uri)) {}
    void OnMuteParticipant(const std::shared_ptr<Conference>&,
                           const std::shared_ptr<Participant>& p, bool audio, bool video, bool text,
                           KDParticipantReasonCode reason) override {
        Add(p, "mute " + std::to_string(audio) + std::to_string(video) + std::to_string(text) +
                   " " + std::to_string(reason));
    }
    void OnParticipantStateChanged(const std::shared_ptr<Conference>&,
                                   const std::shared_ptr<Participant>& p, KDParticipantState state,
                                   KDParticipantReasonCode reason) override {
        Add(p, "state " + std::to_string(state) + " " + std::to_string(reason));
    }
    // "leave <the participant's reason> <its last result>"
    void OnParticipantLeaveConference(const std::shared_ptr<Conference>&,
                                      const std::shared_ptr<Participant>& p) override {
        Add(p, "leave " + std::to_string(p->GetReasonCode()) + " " +
                   std::to_string(p->GetLastResult()));
    }
    std::vector<std::string> lines;

private:
    void Add(const std::shared_ptr<Participant>& p, const std::string& line) {
        if (p != nullptr && p->GetURI().find(m_uri) != std::string::npos) {
            lines.push_back(line);
        }
    }
    std::string m_uri;
};

// The conference's participant operations through kamailio, each C3P
// request in an INFO to the focus peer.
class LyncFocusKamailioParticipantFixture : public LyncFocusKamailioRosterRealPeer {
protected:
    void TearDown() override {
        if (m_conference != nullptr) {
            OnDispatcher([this] {
                for (auto* events : m_followed) {
                    m_conference->Events::RemoveHandler(events);
                }
            });
        }
        LyncFocusKamailioRosterRealPeer::TearDown();
    }
    // The conference active with its first roster, `requests` (peer rules
    // for our INFOs) beside the subscription, which sends `notifies` (each
    // a RosterNotify) and then, once the file "end" exists, ends.
    void Activate(const std::string& requests, const std::vector<std::string>& notifies = {}) {
        std::string then;
        for (const std::string& notify : notifies) {
            then += notify + ", ";
        }
        const std::string subscription =
            ConferenceSubscribeRule(FirstRoster(), then + RosterNotify(m_dir.Path("end"), ""));
        ASSERT_NO_FATAL_FAILURE(Create(subscription + ", " + requests));
        ASSERT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Active; }))
            << States() << PeerLog() << KamailioLog() << Mcu();
        ASSERT_TRUE(RosterBecomes({"Alice self", "Bob", "Carol"}))
            << ::testing::PrintToString(Roster()) << PeerLog();
    }
    // The public events of the participant `name` followed from now on.
    ParticipantEvents& Follow(const std::string& name) {
        m_events.push_back(std::make_unique<ParticipantEvents>("sip:" + name + "@127.0.0.2"));
        ParticipantEvents* events = m_events.back().get();
        OnDispatcher([&] { m_conference->Events::AddHandler(events); });
        m_followed.push_back(events);
        return *events;
    }
    std::vector<std::string> EventsOf(const ParticipantEvents& events) {
        std::vector<std::string> out;
        OnDispatcher([&] { out = events.lines; });
        return out;
    }
    Conference::ParticipantPtr Named(const std::string& display) {
        const std::shared_ptr<Participants>& participants = m_conference->GetParticipants();
        for (unsigned i = 0; participants != nullptr && i < participants->GetCount(); ++i) {
            Conference::ParticipantPtr participant;
            participants->GetItem(i, participant);
            if (participant->GetDisplayName() == display) {
                return participant;
            }
        }
        return nullptr;
    }
    // The state of the last operation started on the participant `display`.
    fsm::AsyncOperationState LastOperation(const std::string& display) {
        fsm::AsyncOperationState state = fsm::AsyncOperationState::Created;
        OnDispatcher([&] {
            const Conference::ParticipantPtr participant = Named(display);
            ASSERT_NE(participant, nullptr);
            ASSERT_NE(participant->GetOperationManager(), nullptr);
            ASSERT_FALSE(participant->GetOperationManager()->GetOperations().empty());
            state = participant->GetOperationManager()->GetOperations().back()->GetState();
        });
        return state;
    }
    bool OperationEnds(const std::string& display) {
        return WaitFor([&] {
            const Conference::ParticipantPtr participant = Named(display);
            return participant != nullptr && participant->GetOperationManager() != nullptr &&
                   !participant->GetOperationManager()->GetOperations().empty() &&
                   participant->GetOperationManager()->GetOperations().back()->IsFinished();
        });
    }
    // How many of our INFOs reached the peer, and of the peer's INFOs we
    // answered 200.
    std::size_t InfosSent() { return PeerLines({"\"dir\": \"in\"", "\"start\": \"INFO "}).size(); }
    std::size_t InfosAnswered() {
        return PeerLines({"\"dir\": \"in\"", "\"start\": \"SIP/2.0 200 ", " INFO\"]"}).size();
    }
    // Ends the conference through the focus; the MCU takes the BYE.
    void End() {
        m_dir.Write("end", "");
        EXPECT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Finished; }))
            << PeerLog();
        EXPECT_EQ(m_mcu->Wait(std::chrono::seconds(20)), 0) << Mcu();
    }

    std::vector<std::unique_ptr<ParticipantEvents>> m_events;
    std::vector<ParticipantEvents*> m_followed;
};

struct ParticipantCase {
    const char* name;
    // "mute" or "hangup" of Bob.
    const char* operation;
    // The answer to our INFO and its C3P body.
    int status;
    std::string body;
    // The focus's INFOs after it; those from `held` on wait for the file
    // "final".
    std::vector<std::string> infos;
    std::size_t held;
    bool succeeded;
    // Bob's public events once the operation ended.
    std::vector<std::string> events;
    // The roster once the focus's document after a success applied.
    std::vector<std::string> roster;
    // For a hang-up: Bob's reason and last result, "<reason> <result>".
    std::string result;
};

class LyncFocusKamailioParticipantRealPeer : public LyncFocusKamailioParticipantFixture,
                                             public ::testing::WithParamInterface<ParticipantCase> {
};

// Muting and hanging up Bob through kamailio: the answer to our INFO and
// the focus's INFOs carrying the C3P response to our request decide; a
// "pending" answer keeps the operation waiting for the final one. After a
// success the focus's next document shows its effect in the roster; after
// a failure the roster stays.
TEST_P(LyncFocusKamailioParticipantRealPeer, TheFocussAnswersDecideTheOperation) {
    VELMORA_NET_ISOLATED(.veth = true);
    const ParticipantCase& c = GetParam();
    const bool mute = std::string(c.operation) == "mute";
    const std::string element = mute ? "modifyEndpointMedia" : "deleteUser";
    std::string rule =
        "{\"method\": \"INFO\", \"contains\": \"" + element +
        "\", \"status\": " + std::to_string(c.status) + ", \"reason\": \"" +
        (c.status == 202 ? "Accepted" : "OK") + "\"" +
        (c.body.empty()
             ? std::string()
             : ", \"content_type\": \"application/cccp+xml\", \"body\": " + PeerJson(c.body)) +
        ", \"then\": [";
    for (std::size_t i = 0; i < c.infos.size(); ++i) {
        rule +=
            (i ? ", " : "") + (i == c.held ? After(c.infos[i], m_dir.Path("final")) : c.infos[i]);
    }
    rule += "]}";
    const std::string effect =
        mute ? PartialRoster(kNewFocus, 2,
                             RosterMember("bob", "Bob", "partial", "attendee", "block"))
             : PartialRoster(kNewFocus, 2, RosterMember("bob", "Bob", "deleted"));
    std::vector<std::string> notifies;
    if (c.succeeded) {
        notifies.push_back(RosterNotify(m_dir.Path("effect"), effect));
    }
    ASSERT_NO_FATAL_FAILURE(Activate(rule, notifies));
    ParticipantEvents& bob = Follow("bob");
    OnDispatcher([&] {
        const Conference::ParticipantPtr participant = Named("Bob");
        ASSERT_NE(participant, nullptr);
        EXPECT_TRUE(mute ? participant->Mute() : participant->Hangup());
    });
    // Our INFO answered and the focus's INFOs before the held ones.
    ASSERT_TRUE(WaitFor([&] {
        return InfosSent() == 1u && InfosAnswered() == std::min(c.held, c.infos.size());
    })) << PeerLog();
    if (c.held < c.infos.size()) {
        // Still waiting for the final answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(LastOperation("Bob"), fsm::AsyncOperationState::Executing);
        EXPECT_EQ(EventsOf(bob), std::vector<std::string>{});
        m_dir.Write("final", "");
        ASSERT_TRUE(WaitFor([&] { return InfosAnswered() == c.infos.size(); })) << PeerLog();
    }
    ASSERT_TRUE(OperationEnds("Bob")) << PeerLog();
    EXPECT_EQ(LastOperation("Bob"),
              c.succeeded ? fsm::AsyncOperationState::Succeeded : fsm::AsyncOperationState::Failed);
    EXPECT_EQ(EventsOf(bob), c.events);
    if (!mute) {
        OnDispatcher([&] {
            const Conference::ParticipantPtr participant = Named("Bob");
            ASSERT_NE(participant, nullptr);
            EXPECT_EQ(std::to_string(participant->GetReasonCode()) + " " +
                          std::to_string(participant->GetLastResult()),
                      c.result);
        });
    }
    EXPECT_EQ(PeerLines({"\"dir\": \"in\"", "\"start\": \"INFO ", element}).size(), 1u);
    if (c.succeeded) {
        m_dir.Write("effect", "");
        EXPECT_TRUE(RosterBecomes(c.roster)) << ::testing::PrintToString(Roster()) << PeerLog();
    } else {
        EXPECT_EQ(Roster(), c.roster);
    }
    End();
}

std::string DeleteUserAnswer(const std::string& attributes) {
    return "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" requestId=\"1\" C3PVersion=\"1\" "
           "from=\"" +
           kNewFocus + "\" to=\"" + kLyncSelf + "\" " + attributes + "><deleteUser/></response>";
}

const std::string kUnauthorizedCode = "code=\"failure\" reason=\"unauthorized\"";

INSTANTIATE_TEST_SUITE_P(
    Answers, LyncFocusKamailioParticipantRealPeer,
    ::testing::Values(ParticipantCase{"MuteDone",
                                      "mute",
                                      200,
                                      "",
                                      {FocusC3PInfo("modifyEndpointMedia", "code=\"success\"")},
                                      1,
                                      true,
                                      {},
                                      {"Alice self", "Bob muted", "Carol"}},
                      ParticipantCase{"MutePendingThenDone",
                                      "mute",
                                      200,
                                      "",
                                      {FocusC3PInfo("modifyEndpointMedia", "code=\"pending\""),
                                       FocusC3PInfo("modifyEndpointMedia", "code=\"success\"")},
                                      1,
                                      true,
                                      {},
                                      {"Alice self", "Bob muted", "Carol"}},
                      ParticipantCase{"MutePendingThenRefused",
                                      "mute",
                                      200,
                                      "",
                                      {FocusC3PInfo("modifyEndpointMedia", "code=\"pending\""),
                                       FocusC3PInfo("modifyEndpointMedia", kUnauthorizedCode)},
                                      1,
                                      false,
                                      {"mute 000 5"},
                                      {"Alice self", "Bob", "Carol"}},
                      ParticipantCase{"MuteAcceptedThenRefused",
                                      "mute",
                                      202,
                                      "",
                                      {FocusC3PInfo("modifyEndpointMedia", kUnauthorizedCode)},
                                      1,
                                      false,
                                      {"mute 000 5"},
                                      {"Alice self", "Bob", "Carol"}},
                      ParticipantCase{"HangupDoneInThe200",
                                      "hangup",
                                      200,
                                      DeleteUserAnswer("code=\"success\""),
                                      {},
                                      0,
                                      true,
                                      {"state 3 0"},
                                      {"Alice self", "Bob gone", "Carol"},
                                      "0 200"},
                      ParticipantCase{"HangupPendingThenDone",
                                      "hangup",
                                      200,
                                      DeleteUserAnswer("code=\"pending\""),
                                      {FocusC3PInfo("deleteUser", "code=\"success\"")},
                                      0,
                                      true,
                                      {"state 3 0"},
                                      {"Alice self", "Bob gone", "Carol"},
                                      "0 200"},
                      ParticipantCase{"HangupAcceptedOnly",
                                      "hangup",
                                      202,
                                      "",
                                      {FocusC3PInfo("deleteUser", kUnauthorizedCode)},
                                      1,
                                      false,
                                      {},
                                      {"Alice self", "Bob", "Carol"},
                                      "207 202"}),
    [](const ::testing::TestParamInfo<ParticipantCase>& info) { return info.param.name; });

class LyncFocusKamailioTwoMutesRealPeer : public LyncFocusKamailioParticipantFixture {};

// Two mutes pending at once, their final answers in reverse order: each
// ends the mute whose requestId it carries, and a C3P response with a
// requestId of none of ours is answered and changes nothing.
TEST_F(LyncFocusKamailioTwoMutesRealPeer, EachFinalAnswerEndsItsOwnMute) {
    VELMORA_NET_ISOLATED(.veth = true);
    const std::string bobId = "{requestId of sip:bob@127.0.0.2}";
    const std::string pending = "code=\"pending\"";
    const std::string media = "modifyEndpointMedia";
    // Both INFOs are answered at once; the focus's own INFOs follow from
    // Carol's, once the file "answers" exists.
    const std::string bob = "{\"method\": \"INFO\", \"contains\": \"sip:bob@127.0.0.2\"}";
    const std::string carol =
        "{\"method\": \"INFO\", \"contains\": \"sip:carol@127.0.0.2\", \"then\": [" +
        After(FocusC3PInfo(media, pending, bobId), m_dir.Path("answers")) + ", " +
        FocusC3PInfo(media, pending) + ", " + FocusC3PInfo(media, kUnauthorizedCode, "unknown-77") +
        ", " + After(FocusC3PInfo(media, "code=\"success\""), m_dir.Path("carol-final")) + ", " +
        After(FocusC3PInfo(media, kUnauthorizedCode, bobId), m_dir.Path("bob-final")) + "]}";
    ASSERT_NO_FATAL_FAILURE(Activate(
        bob + ", " + carol,
        {RosterNotify(m_dir.Path("effect"), PartialRoster(kNewFocus, 2,
                                                          RosterMember("carol", "Carol", "partial",
                                                                       "attendee", "block")))}));
    ParticipantEvents& bobEvents = Follow("bob");
    ParticipantEvents& carolEvents = Follow("carol");
    const auto start = [&](const std::string& display) {
        OnDispatcher([&] {
            const Conference::ParticipantPtr participant = Named(display);
            ASSERT_NE(participant, nullptr);
            EXPECT_TRUE(participant->Mute());
        });
    };
    start("Bob");
    ASSERT_TRUE(WaitFor([&] { return InfosSent() == 1u; })) << PeerLog();
    start("Carol");
    ASSERT_TRUE(WaitFor([&] { return InfosSent() == 2u; })) << PeerLog();
    // Both pending, and the stranger's answer.
    m_dir.Write("answers", "");
    ASSERT_TRUE(WaitFor([&] { return InfosAnswered() == 3u; })) << PeerLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(LastOperation("Bob"), fsm::AsyncOperationState::Executing);
    EXPECT_EQ(LastOperation("Carol"), fsm::AsyncOperationState::Executing);
    EXPECT_EQ(EventsOf(bobEvents), std::vector<std::string>{});
    // Carol's final answer first: her mute ends, Bob's waits on.
    m_dir.Write("carol-final", "");
    ASSERT_TRUE(WaitFor([&] { return InfosAnswered() == 4u; })) << PeerLog();
    ASSERT_TRUE(OperationEnds("Carol")) << PeerLog();
    EXPECT_EQ(LastOperation("Carol"), fsm::AsyncOperationState::Succeeded);
    EXPECT_EQ(LastOperation("Bob"), fsm::AsyncOperationState::Executing);
    m_dir.Write("bob-final", "");
    ASSERT_TRUE(WaitFor([&] { return InfosAnswered() == 5u; })) << PeerLog();
    ASSERT_TRUE(OperationEnds("Bob")) << PeerLog();
    EXPECT_EQ(LastOperation("Bob"), fsm::AsyncOperationState::Failed);
    EXPECT_EQ(EventsOf(bobEvents), std::vector<std::string>{"mute 000 5"});
    EXPECT_EQ(EventsOf(carolEvents), std::vector<std::string>{});
    m_dir.Write("effect", "");
    EXPECT_TRUE(RosterBecomes({"Alice self", "Bob", "Carol muted"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    End();
}

// The focus's C3P response to the dial-out addUser, in an INFO.
std::string DialOutInfo(const std::string& attributes) {
    return FocusC3PInfo("addUser", attributes);
}

struct DialOutCase {
    const char* name;
    // The answer to our addUser INFO, then the focus's INFOs; those from
    // `held` on wait for the file "final".
    int status;
    std::vector<std::string> infos;
    std::size_t held;
    bool succeeded;
    // The public events of the participant added.
    std::vector<std::string> events;
};

class LyncFocusKamailioDialOutRealPeer : public LyncFocusKamailioParticipantFixture,
                                         public ::testing::WithParamInterface<DialOutCase> {
protected:
    // The state of the last add operation of the conference.
    std::optional<fsm::AsyncOperationState> LastAdd() {
        std::optional<fsm::AsyncOperationState> state;
        OnDispatcher([&] {
            const auto& manager = m_conference->GetParticipants()->GetOperationManager();
            if (manager != nullptr && !manager->GetOperations().empty()) {
                state = manager->GetOperations().back()->GetState();
            }
        });
        return state;
    }
};

// Adding a telephone number dials out: the addUser dial-out request goes
// through kamailio in an INFO to the focus; a 200 completes the add, a 202
// waits for the focus's C3P response in an INFO, a "pending" there waits
// on, and a failure ends the add with the invitation's failure and 405.
TEST_P(LyncFocusKamailioDialOutRealPeer, TheFocussAnswersDecideTheDialOut) {
    VELMORA_NET_ISOLATED(.veth = true);
    const DialOutCase& c = GetParam();
    std::string rule = "{\"method\": \"INFO\", \"contains\": \"addUser\", \"status\": " +
                       std::to_string(c.status) + ", \"reason\": \"" +
                       (c.status == 202 ? "Accepted" : "OK") + "\", \"then\": [";
    for (std::size_t i = 0; i < c.infos.size(); ++i) {
        rule +=
            (i ? ", " : "") + (i == c.held ? After(c.infos[i], m_dir.Path("final")) : c.infos[i]);
    }
    rule += "]}";
    ASSERT_NO_FATAL_FAILURE(Activate(rule));
    ParticipantEvents& eve = Follow("+15551234");
    OnDispatcher([&] {
        EXPECT_TRUE(m_conference->GetParticipants()->AddParticipant(
            "sip:+15551234@127.0.0.2;user=phone", std::string("Eve")));
    });
    ASSERT_TRUE(WaitFor([&] {
        return InfosSent() == 1u && InfosAnswered() == std::min(c.held, c.infos.size());
    })) << PeerLog();
    const std::vector<std::string> sent = PeerLines({"\"dir\": \"in\"", "\"start\": \"INFO "});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("addUser"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("+15551234"), std::string::npos) << sent[0];
    if (c.held < c.infos.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(LastAdd(), fsm::AsyncOperationState::Executing);
        m_dir.Write("final", "");
        ASSERT_TRUE(WaitFor([&] { return InfosAnswered() == c.infos.size(); })) << PeerLog();
    }
    ASSERT_TRUE(WaitFor([&] {
        const auto& manager = m_conference->GetParticipants()->GetOperationManager();
        return manager != nullptr && !manager->GetOperations().empty() &&
               manager->GetOperations().back()->IsFinished();
    })) << PeerLog();
    EXPECT_EQ(LastAdd(),
              c.succeeded ? fsm::AsyncOperationState::Succeeded : fsm::AsyncOperationState::Failed);
    EXPECT_EQ(EventsOf(eve), c.events);
    End();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LyncFocusKamailioDialOutRealPeer,
    ::testing::Values(
        DialOutCase{"Ok", 200, {}, 0, true, {"state 1 0"}},
        DialOutCase{
            "AcceptedThenDone", 202, {DialOutInfo("code=\"success\"")}, 1, true, {"state 1 0"}},
        DialOutCase{"AcceptedPendingThenDone",
                    202,
                    {DialOutInfo("code=\"pending\""), DialOutInfo("code=\"success\"")},
                    1,
                    true,
                    {"state 1 0"}},
        DialOutCase{"AcceptedThenRefused",
                    202,
                    {DialOutInfo("code=\"failure\" reason=\"unauthorized\"")},
                    1,
                    false,
                    {"leave 2 405"}}),
    [](const ::testing::TestParamInfo<DialOutCase>& info) { return info.param.name; });

struct AddSelfCase {
    const char* name;
    // The answer to our addUser INVITE and its C3P body.
    int status;
    std::string body;
    // -1: the conference goes active; else its reason and SIP result once
    // finished.
    int reason;
    long result;
};

class LyncFocusKamailioAddSelfRealPeer : public LyncFocusKamailioRosterRealPeer,
                                         public ::testing::WithParamInterface<AddSelfCase> {};

// The new conference's addUser INVITE through kamailio: the C3P response in
// the focus's 200 decides whether the conference goes on to its roster and
// call, or ends with the add-self failure; a 202 ends it with its status.
TEST_P(LyncFocusKamailioAddSelfRealPeer, TheFocussAnswerToAddUserDecides) {
    VELMORA_NET_ISOLATED(.veth = true);
    const AddSelfCase& c = GetParam();
    const std::string addUser =
        "{\"method\": \"INVITE\", \"contains\": \"addUser\", \"status\": " +
        std::to_string(c.status) + ", \"reason\": \"" + (c.status == 202 ? "Accepted" : "OK") +
        "\"" +
        (c.body.empty()
             ? std::string()
             : ", \"content_type\": \"application/cccp+xml\", \"body\": " + PeerJson(c.body)) +
        "}";
    const std::string subscription =
        ConferenceSubscribeRule(FirstRoster(), RosterNotify(m_dir.Path("end"), ""));
    ASSERT_NO_FATAL_FAILURE(Create(subscription, addUser));
    ASSERT_TRUE(WaitFor([&] {
        return !PeerLines({"\"dir\": \"in\"", "\"start\": \"INVITE " + kNewFocus, "addUser"})
                    .empty();
    })) << PeerLog()
        << KamailioLog();
    const std::vector<std::string> proxy = ProxyLines();
    EXPECT_NE(std::find(proxy.begin(), proxy.end(), "authenticated INVITE from alice"), proxy.end())
        << ::testing::PrintToString(proxy);
    if (c.reason < 0) {
        ASSERT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Active; }))
            << States() << PeerLog() << Mcu();
        EXPECT_TRUE(RosterBecomes({"Alice self", "Bob", "Carol"}))
            << ::testing::PrintToString(Roster());
        m_dir.Write("end", "");
        EXPECT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Finished; }))
            << PeerLog();
        EXPECT_EQ(m_mcu->Wait(std::chrono::seconds(20)), 0) << Mcu();
        return;
    }
    ASSERT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Finished; }))
        << States() << PeerLog();
    OnDispatcher([&] {
        EXPECT_EQ(m_conference->GetConnectionReasonCode(), c.reason);
        EXPECT_EQ(m_conference->GetSIPResultCode(), c.result);
    });
    // No roster subscription, no call to the MCU.
    EXPECT_TRUE(PeerLines({"\"dir\": \"in\"", "\"start\": \"SUBSCRIBE " + kNewFocus}).empty())
        << PeerLog();
}

std::string AddUserAnswer(const std::string& attributes) {
    return "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" requestId=\"1\" C3PVersion=\"1\" "
           "from=\"" +
           kNewFocus + "\" to=\"" + kLyncSelf + "\" " + attributes + "><addUser/></response>";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LyncFocusKamailioAddSelfRealPeer,
    ::testing::Values(AddSelfCase{"Success", 200, AddUserAnswer("code=\"success\""), -1, 0},
                      AddSelfCase{"Pending", 200, AddUserAnswer("code=\"pending\""),
                                  KDCCRC_Err_AddUserFailed, 0},
                      AddSelfCase{"Unauthorized", 200, AddUserAnswer(kUnauthorizedCode),
                                  KDCCRC_Err_AddUserFailed, 0},
                      AddSelfCase{"Accepted", 202, "", KDCCRC_Err_AddUserFailed, 202}),
    [](const ::testing::TestParamInfo<AddSelfCase>& info) { return info.param.name; });

struct AnyWayCase {
    const char* name;
    // The answer to the dial-out addUser INFO that follows the 415.
    int status;
    bool succeeded;
    std::vector<std::string> events;
};

class LyncFocusKamailioAnyWaySwitchRealPeer : public LyncFocusKamailioParticipantFixture,
                                              public ::testing::WithParamInterface<AnyWayCase> {};

// Adding a plain SIP address tries the conferencing invitation first; its
// 415 switches the add to dial-out, whose addUser INFO goes to the focus
// through kamailio; the dial-out's answer decides, a second 415 failing it.
TEST_P(LyncFocusKamailioAnyWaySwitchRealPeer, A415ToTheInvitationSwitchesToDialOut) {
    VELMORA_NET_ISOLATED(.veth = true);
    const AnyWayCase& c = GetParam();
    const std::string invitation =
        "{\"method\": \"INVITE\", \"contains\": \"Conferencing\", \"status\": 415, \"reason\": "
        "\"Unsupported Media Type\"}";
    const std::string dialOut = "{\"method\": \"INFO\", \"contains\": \"addUser\", \"status\": " +
                                std::to_string(c.status) + ", \"reason\": \"" +
                                (c.status == 200 ? "OK" : "Unsupported Media Type") + "\"}";
    ASSERT_NO_FATAL_FAILURE(Activate(invitation + ", " + dialOut));
    ParticipantEvents& invitee = Follow("invitee");
    OnDispatcher([&] {
        EXPECT_TRUE(m_conference->GetParticipants()->AddParticipant("sip:invitee@127.0.0.2",
                                                                    std::string("Invitee")));
    });
    ASSERT_TRUE(WaitFor([&] {
        const auto& manager = m_conference->GetParticipants()->GetOperationManager();
        return manager != nullptr && !manager->GetOperations().empty() &&
               manager->GetOperations().back()->IsFinished();
    })) << PeerLog()
        << KamailioLog();
    // The invitation went to the invitee and was refused; then the dial-out.
    const auto invited =
        PeerLines({"\"dir\": \"in\"", "\"start\": \"INVITE sip:invitee@", "Conferencing"});
    EXPECT_EQ(invited.size(), 1u) << PeerLog();
    EXPECT_EQ(PeerLines({"\"dir\": \"out\"", "\"start\": \"SIP/2.0 415 ", " INVITE\"]"}).size(), 1u)
        << PeerLog();
    const auto dialled = PeerLines({"\"dir\": \"in\"", "\"start\": \"INFO ", "addUser"});
    ASSERT_EQ(dialled.size(), 1u) << PeerLog();
    EXPECT_NE(dialled[0].find("sip:invitee@127.0.0.2"), std::string::npos) << dialled[0];
    OnDispatcher([&] {
        const auto operation =
            m_conference->GetParticipants()->GetOperationManager()->GetOperations().back();
        EXPECT_EQ(operation->GetState(), c.succeeded ? fsm::AsyncOperationState::Succeeded
                                                     : fsm::AsyncOperationState::Failed);
        EXPECT_EQ(operation->GetInviteMethod(), fsm::AddParticipantOperation::DialOut);
    });
    EXPECT_EQ(EventsOf(invitee), c.events);
    End();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LyncFocusKamailioAnyWaySwitchRealPeer,
    ::testing::Values(AnyWayCase{"DialOutAnswered", 200, true, {"state 1 0"}},
                      AnyWayCase{"DialOutRefusedAlike", 415, false, {"leave 2 415"}}),
    [](const ::testing::TestParamInfo<AnyWayCase>& info) { return info.param.name; });

}  // namespace
}  // namespace conference::test
