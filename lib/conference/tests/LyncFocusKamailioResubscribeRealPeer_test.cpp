// A Lync conference against kamailio and the scripted focus that skips
// versions of its roster: the partial document after the gap changes
// nothing, the endpoint refreshes its conference subscription through
// kamailio, and the full document the focus answers with replaces the
// roster. SIPp plays the audio-video MCU.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LyncFocusKamailioFixture.h"
#include "SippPeer.h"
#include "conference/Conference.h"
#include "conference/ConferenceService.h"
#include "conference/Participant.h"
#include "conference/Participants.h"

namespace conference::test {
namespace {

const std::string kFactory = "sip:alice@127.0.0.2;gruu;opaque=app:conf:focusfactory";
const std::string kFocus = "sip:alice@127.0.0.2;gruu;opaque=app:conf:focus:id:GAPCONF";
// kamailio sends requests for user "mcu" to SIPp.
const std::string kMcu = "sip:mcu@127.0.0.2;gruu;opaque=app:conf:audio-video:id:GAPCONF";
const std::string kSelf = "sip:alice@127.0.0.2";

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

// A roster user: `state` of the user element, the role, the audio's
// ingress filter.
std::string Member(const std::string& name, const std::string& state,
                   const std::string& role = "attendee", const std::string& filter = "unblock") {
    std::string display = name;
    display[0] = static_cast<char>(display[0] - 'a' + 'A');
    return "<user entity=\"sip:" + name + "@127.0.0.2\" state=\"" + state + "\"><display-text>" +
           display + "</display-text><roles><entry>" + role + "</entry></roles><endpoint entity=\"{" +
           name +
           "-1}\"><status>connected</status><media id=\"1\"><type>audio</type><status>sendrecv"
           "</status><msci:media-ingress-filter>" +
           filter + "</msci:media-ingress-filter></media></endpoint></user>";
}

std::string Document(const std::string& state, int version, const std::string& inner) {
    return "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
           "xmlns:msci=\"http://schemas.microsoft.com/rtc/2005/08/confinfoextensions\" "
           "entity=\"" +
           kFocus + "\" state=\"" + state + "\" version=\"" + std::to_string(version) + "\">" +
           inner + "</conference-info>";
}

// A full document with the MCU and the organizer.
std::string Full(int version, const std::string& users) {
    return Document("full", version,
                    "<conference-description><conf-uris><entry><uri>" + kMcu +
                        "</uri><purpose>audio-video</purpose></entry></conf-uris><msci:organizer>"
                        "<msci:display-name>Alice</msci:display-name><msci:entity>" +
                        kSelf + "</msci:entity></msci:organizer></conference-description>"
                                "<users state=\"full\">" +
                        users + "</users>");
}

std::string Partial(int version, const std::string& users) {
    return Document("partial", version, "<users state=\"partial\">" + users + "</users>");
}

// The focus's answer to a conference SUBSCRIBE carrying `document`, then
// its requests `then`.
std::string SubscribeRule(const std::string& document, const std::string& then) {
    return "{\"method\": \"SUBSCRIBE\", \"event\": \"conference\", \"status\": 200, \"headers\": "
           "{\"Expires\": \"3600\"}, \"content_type\": \"application/conference-info+xml\", "
           "\"body\": " +
           Json(document) + ", \"then\": [" + then + "]}";
}

// A NOTIFY in the subscription's dialog once the file `after` exists;
// without `document`, the subscription's end.
std::string Notify(const std::string& after, const std::string& document) {
    std::string out = "{\"method\": \"NOTIFY\", \"event\": \"conference\", \"after\": " +
                      Json(after) + ", \"headers\": {\"Subscription-State\": ";
    if (document.empty()) {
        return out + "\"terminated;reason=deactivated\"}}";
    }
    return out + "\"active;expires=3600\"}, \"content_type\": "
                 "\"application/conference-info+xml\", \"body\": " +
           Json(document) + "}";
}

// The rules before the subscription: provisioning, AddConference, addUser.
std::string SetupRules() {
    const std::string provisioning =
        "<provisionGroupList xmlns=\"http://schemas.microsoft.com/2006/09/sip/"
        "provisiongrouplist-notification\"><provisionGroup name=\"ServerConfiguration\">"
        "<focusFactoryUri>" +
        kFactory +
        "</focusFactoryUri></provisionGroup><provisionGroup name=\"meetingPolicy\"><instance>"
        "<property name=\"EnablePSTNConferencing\">false</property></instance></provisionGroup>"
        "</provisionGroupList>";
    const std::string conference =
        "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" "
        "xmlns:ci=\"urn:ietf:params:xml:ns:conference-info\" requestId=\"1\" C3PVersion=\"1\" "
        "from=\"" +
        kSelf + "\" code=\"success\"><addConference><ci:conference-info entity=\"" + kFocus +
        "\"/></addConference></response>";
    return "{\"method\": \"SUBSCRIBE\", \"event\": \"vnd-microsoft-provisioning-v2\", "
           "\"times\": 3, \"status\": 200, \"headers\": {\"Expires\": \"0\"}, \"content_type\": "
           "\"application/vnd-microsoft-roaming-provisioning-v2+xml\", \"body\": " +
           Json(provisioning) +
           "}, {\"method\": \"SERVICE\", \"status\": 200, \"content_type\": "
           "\"application/cccp+xml\", \"body\": " +
           Json(conference) +
           "}, {\"method\": \"INVITE\", \"contains\": \"addUser\", \"status\": 200, "
           "\"content_type\": \"application/cccp+xml\", \"body\": " +
           Json("<response xmlns=\"urn:ietf:params:xml:ns:cccp\" requestId=\"1\" "
                "C3PVersion=\"1\" code=\"success\"><addUser/></response>") +
           "}";
}

// SIPp as the MCU: answers the conference call with SDP and takes its BYE.
std::string McuScenario() {
    const std::string sdp =
        "v=0\no=mcu 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
        "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n";
    return "  <recv request=\"INVITE\"/>\n"
           "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=mcu1\n"
           "[last_Call-ID:]\n[last_CSeq:]\n[last_Record-Route:]\n"
           "Contact: <sip:mcu@[local_ip]:[local_port]>\nContent-Type: application/sdp\n"
           "Content-Length: [len]\n\n" +
           sdp +
           "]]></send>\n"
           "  <recv request=\"ACK\"/>\n"
           "  <recv request=\"BYE\"/>\n"
           "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
           "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
}

// The value of header `name` in one line of the peer's log.
std::string Header(const std::string& line, const std::string& name) {
    const std::string key = "[\"" + name + "\", \"";
    const auto at = line.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + key.size();
    return line.substr(start, line.find('"', start) - start);
}

class LyncFocusKamailioResubscribeRealPeer : public LyncFocusKamailioFixture {
protected:
    void SetUp() override {
        LyncFocusKamailioFixture::SetUp();
        if (!IsSkipped() && !zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
    void TearDown() override {
        if (m_conference != nullptr) {
            OnDispatcher([this] { m_conference.reset(); });
        }
        LyncFocusKamailioFixture::TearDown();
        m_mcu.reset();
    }

    // kamailio, the MCU, the focus with `subscriptions` after the setup's
    // rules, the endpoint; then a new conference with its call, initialized.
    void Create(const std::string& subscriptions) {
        ASSERT_NO_FATAL_FAILURE(StartKamailio(true));
        zor::sip::test::SippOptions options;
        options.directory = m_dir.Path();
        options.name = "mcu";
        options.scenario = zor::sip::test::SippScenario(McuScenario(), "mcu");
        options.port = m_mcuPort;
        options.seconds = 90;
        m_mcu = std::make_unique<zor::sip::test::SippPeer>(options);
        ASSERT_TRUE(m_mcu->Started());
        ASSERT_NO_FATAL_FAILURE(StartPeer("[" + SetupRules() + ", " + subscriptions +
                                              ", {\"method\": \"BYE\", \"times\": 2}]",
                                          80));
        ASSERT_NO_FATAL_FAILURE(StartEndpoint());
        ASSERT_TRUE(Registered()) << KamailioLog();
        ASSERT_TRUE(WaitFor([&] { return m_services->GetCount() > 0; }))
            << PeerLog() << KamailioLog();
        OnDispatcher([&] {
            m_conference = m_conferences->CreateNewConference(m_services->Snapshot().front());
            ASSERT_NE(m_conference, nullptr);
            ASSERT_NE(m_conference->CreateCall(), nullptr);
            m_conference->Initialize();
        });
        ASSERT_NE(m_conference, nullptr);
    }

    // The participants, sorted: display name, then " self", " muted" (the
    // participant reads muted), " gone".
    std::vector<std::string> RosterHere() {
        std::vector<std::string> out;
        const std::shared_ptr<Participants>& participants = m_conference->GetParticipants();
        for (unsigned i = 0; participants != nullptr && i < participants->GetCount(); ++i) {
            Conference::ParticipantPtr participant;
            participants->GetItem(i, participant);
            std::string line = participant->GetDisplayName();
            line += participant->IsSelf() ? " self" : "";
            line += participant->IsAudioMuted() ? " muted" : "";
            line += participant->GetState() == KDPS_Disconnected ? " gone" : "";
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> Roster() {
        std::vector<std::string> out;
        OnDispatcher([&] { out = RosterHere(); });
        return out;
    }
    bool RosterBecomes(const std::vector<std::string>& expected) {
        return WaitFor([&] { return RosterHere() == expected; });
    }
    // The conference SUBSCRIBEs the focus received.
    std::vector<std::string> Subscribes() const {
        return PeerLines({"\"dir\": \"in\"", "\"start\": \"SUBSCRIBE ", "[\"Event\", \"conference"});
    }
    std::string States() {
        std::string out;
        OnDispatcher([&] {
            out = "state " + std::to_string(m_conference->GetConnectionState()) + " reason " +
                  std::to_string(m_conference->GetConnectionReasonCode()) + " sip " +
                  std::to_string(m_conference->GetSIPResultCode()) + "\n";
        });
        return out;
    }

    std::unique_ptr<zor::sip::test::SippPeer> m_mcu;
    std::shared_ptr<Conference> m_conference;
};

// Version 1 full and 2 partial apply; 6 skips 3 to 5: it changes nothing
// (Erin never shows up) and a refresh of the subscription, in its dialog,
// reaches the focus through kamailio; the full version 7 it answers with
// replaces the roster: Carol, gone meanwhile, leaves, Frank comes in, Bob's
// blocked audio reads muted. No further SUBSCRIBE follows; the
// subscription's end disconnects the conference.
TEST_F(LyncFocusKamailioResubscribeRealPeer,
       AVersionGapBringsARefreshWhoseFullDocumentReplacesTheRoster) {
    VELMORA_NET_ISOLATED(.veth = true);
    const std::string first =
        SubscribeRule(Full(1, Member("alice", "full", "presenter") + Member("bob", "full") +
                                  Member("carol", "full")),
                      Notify(m_dir.Path("n2"), Partial(2, Member("dave", "full"))) + ", " +
                          Notify(m_dir.Path("n6"), Partial(6, Member("erin", "full"))));
    const std::string refreshed =
        SubscribeRule(Full(7, Member("alice", "full", "presenter") +
                                  Member("bob", "full", "attendee", "block") +
                                  Member("dave", "full") + Member("frank", "full")),
                      Notify(m_dir.Path("end"), ""));
    ASSERT_NO_FATAL_FAILURE(Create(first + ", " + refreshed));
    ASSERT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Active; }))
        << States() << PeerLog() << KamailioLog();
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob", "Carol"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    m_dir.Write("n2", "");
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob", "Carol", "Dave"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    EXPECT_EQ(Subscribes().size(), 1u) << PeerLog();

    m_dir.Write("n6", "");
    ASSERT_TRUE(WaitFor([&] { return Subscribes().size() == 2u; })) << PeerLog() << KamailioLog();
    ASSERT_TRUE(RosterBecomes({"Alice self", "Bob muted", "Carol gone", "Dave", "Frank"}))
        << ::testing::PrintToString(Roster()) << PeerLog();
    // The refresh is the subscription's own: its Call-ID, the focus's tag.
    const std::vector<std::string> subscribes = Subscribes();
    EXPECT_EQ(Header(subscribes[1], "Call-ID"), Header(subscribes[0], "Call-ID"));
    EXPECT_NE(Header(subscribes[1], "To").find(";tag="), std::string::npos) << subscribes[1];
    // The 200 to the gap's NOTIFY came from us.
    EXPECT_EQ(PeerLines({"\"dir\": \"in\"", "\"start\": \"SIP/2.0 200 ", " NOTIFY\"]"}).size(), 2u)
        << PeerLog();

    m_dir.Write("end", "");
    ASSERT_TRUE(WaitFor([&] { return m_conference->GetConnectionState() == KDCCS_Finished; }))
        << PeerLog();
    OnDispatcher([&] {
        EXPECT_EQ(m_conference->GetConnectionReasonCode(), KDCCRC_ForceDisconnect);
        EXPECT_EQ(m_conference->GetSIPResultCode(), 10003);
    });
    EXPECT_EQ(Subscribes().size(), 2u) << PeerLog();
    EXPECT_EQ(m_mcu->Wait(std::chrono::seconds(20)), 0) << m_mcu->Failure();
}

}  // namespace
}  // namespace conference::test
