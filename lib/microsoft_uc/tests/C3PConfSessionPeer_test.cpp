// The C3P control session against SIPp playing a conference focus on
// loopback: the INVITE with the first C3P request, early and confirmed
// dialog, queued C3P INFOs one at a time, the focus's own C3P request
// answered by the owner, the requests the session refuses, and the BYE that
// ends it; and an INVITE the focus declines. SIPp fails its call on any
// message its scenario does not expect.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SippPeer.h"
#include "UcPeerFixture.h"
#include "zor/msproto/C3PConfSession.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;

// The owner: notes every call with the session's state at that moment.
class NotingOwner : public APPService {
public:
    void onRequest(std::shared_ptr<SipRequest> request) override {
        requests.push_back(request);
        Note("request " + Body(request));
    }
    void SendC3PResponse(std::shared_ptr<SipRequest>, const std::string&) override {}
    void onResponse(std::shared_ptr<SipRequest> request,
                    std::shared_ptr<SipResponse> response) override {
        Note("response " + request->GetMethod().GetToken() + " " +
             std::to_string(response->GetStatus().GetCode()) + " " + Body(response));
    }
    void onResponseFailed(std::shared_ptr<SipRequest> request,
                          const SipStatusCode& status) override {
        Note("failed " + (request ? request->GetMethod().GetToken() : std::string("none")) + " " +
             std::to_string(status.GetCode()));
    }
    void onInviteFailed(const SipStatusCode& status) override {
        Note("invite failed " + std::to_string(status.GetCode()));
    }
    void onNewState() override {
        Note(std::string("state ") + ConfSession::StateName(session->GetState()));
    }
    void onError(KDTError error) override { errors.push_back(error.GetCode()); }

    static std::string Body(const std::shared_ptr<SipMessage>& message) {
        const auto& payload = message->GetMainPart()->m_pPayload;
        return payload ? payload->GetData() : std::string("-");
    }
    void Note(std::string event) { events.push_back(std::move(event)); }

    C3PConfSession* session = nullptr;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<SipRequest>> requests;
    std::vector<int> errors;
};

// An answer of the focus to our last request; `body` a C3P body. Requests
// of the dialog already carry the focus's tag.
std::string Reply(const std::string& status, const std::string& body = "",
                  bool inDialog = false) {
    std::string out = "  <send><![CDATA[\nSIP/2.0 " + status +
                      "\n[last_Via:]\n[last_From:]\n[last_To:]" +
                      (inDialog ? "" : ";tag=focus1") +
                      "\n[last_Call-ID:]\n"
                      "[last_CSeq:]\nContact: <sip:focus@[local_ip]:[local_port]>\n";
    if (body.empty()) {
        return out + "Content-Length: 0\n\n]]></send>\n";
    }
    return out + "Content-Type: application/cccp+xml\nContent-Length: [len]\n\n" + body +
           "]]></send>\n";
}

// A request of the focus in the dialog, with `extra` headers and a body of
// `type` (none when empty).
std::string Request(const std::string& method, int cseq, const std::string& extra = "",
                    const std::string& type = "", const std::string& body = "",
                    const std::string& branch = "[branch]") {
    std::string out = "  <send><![CDATA[\n" + method + " [$contact] SIP/2.0\n" +
                      "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=" + branch +
                      "\nFrom: <sip:focus@example.com>;tag=focus1\nTo:[$from]\n"
                      "Call-ID: [call_id]\nCSeq: " +
                      std::to_string(cseq) + " " + method +
                      "\nContact: <sip:focus@[local_ip]:[local_port]>\nMax-Forwards: 70\n" + extra;
    if (type.empty()) {
        return out + "Content-Length: 0\n\n]]></send>\n";
    }
    return out + "Content-Type: " + type + "\nContent-Length: [len]\n\n" + body + "]]></send>\n";
}

// Our answer to a request of the focus, after a 100 when we sent one.
std::string Expect(const std::string& response, const std::string& check = "") {
    return "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"" + response +
           "\">" + check + "</recv>\n";
}

// SIPp fails unless the message's body matches.
std::string BodyIs(std::string regexp) {
    for (const auto& [raw, escaped] : {std::pair<std::string, std::string>{"<", "&lt;"},
                                       std::pair<std::string, std::string>{">", "&gt;"},
                                       std::pair<std::string, std::string>{"\"", "&quot;"}}) {
        for (auto at = regexp.find(raw); at != std::string::npos;
             at = regexp.find(raw, at + escaped.size())) {
            regexp.replace(at, raw.size(), escaped);
        }
    }
    return "<action><ereg regexp=\"" + regexp +
           "\" search_in=\"body\" check_it=\"true\" assign_to=\"b\"/></action>";
}

std::string InfoWithRequest(const std::string& id) {
    return "  <recv request=\"INFO\">" +
           BodyIs("^<request C3PVersion=\"1\" requestId=\"" + id + "\"/>") +
           "</recv>\n" + Reply("200 OK", "<response requestId=\"" + id + "\" code=\"success\"/>", true);
}

const char kInviteChecks[] = R"(  <recv request="INVITE">
    <action>
      <ereg regexp="application/cccp\+xml" search_in="hdr" header="Content-Type:" check_it="true" assign_to="type"/>
      <ereg regexp="^&lt;request C3PVersion=&quot;1&quot; requestId=&quot;1&quot;/&gt;" search_in="body" check_it="true" assign_to="body"/>
      <ereg regexp=".*" search_in="hdr" header="From:" assign_to="from"/>
      <ereg regexp="sip:[^&gt;]*" search_in="hdr" header="Contact:" assign_to="contact"/>
    </action>
  </recv>
)";

class C3PConfSessionPeer : public test::UcPeerFixture {
protected:
    void SetUp() override {
        m_endpoint.cstaEnabled = true;
        UcPeerFixture::SetUp();
    }
    void Release() override { m_session.reset(); }

    // `variables`: those the scenario assigns and does not use.
    std::unique_ptr<zor::sip::test::SippPeer> Focus(const std::string& body,
                                                    const std::string& variables) {
        return Peer("focus", "focus",
                    body + (variables.empty()
                                ? std::string()
                                : "  <Reference variables=\"" + variables + "\"/>\n"));
    }

    // The session to the focus, its remote address set as its owner does.
    void MakeSession() {
        OnLoop([&] {
            m_session = std::make_shared<C3PConfSession>("", &m_owner, &m_endpoint);
            m_owner.session = m_session.get();
            m_session->setLocalAddress(OurAddress());
            m_session->localContact = OurContact();
            ASSERT_TRUE(m_session->setRemoteAddress(
                "sip:focus@127.0.0.1:" + std::to_string(m_peerPort), ""));
        });
    }
    bool Saw(const std::string& event) { return SawEvent(m_owner.events, event, "focus"); }
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_owner.events; });
    }

    NotingOwner m_owner;
    std::shared_ptr<C3PConfSession> m_session;
};

TEST_F(C3PConfSessionPeer, AFocusDialogCarriesC3PBothWaysAndRefusesTheRest) {
    const std::string c3p = "application/cccp+xml";
    auto focus = Focus(
        std::string(kInviteChecks) + Reply("183 Session Progress") +
        "  <pause milliseconds=\"300\"/>\n" +
        Reply("200 OK", "<response requestId=\"1\" code=\"success\"/>") +
        "  <recv request=\"ACK\"/>\n" + InfoWithRequest("2") + InfoWithRequest("3") +
        InfoWithRequest("4") +
        // The focus's own C3P request, answered by the owner.
        Request("INFO", 1, "", c3p, "<request C3PVersion=\"1\" requestId=\"100\"/>") +
        Expect("200", BodyIs("^<response requestId=\"100\"/>")) +
        Request("INFO", 2, "", "application/csta+xml", "<MonitorStart/>") + Expect("415") +
        Request("INFO", 3) + Expect("200") +
        Request("INVITE", 4, "", "", "", "z9hG4bK-reinvite-[call_number]") + Expect("488") +
        Request("ACK", 4, "", "", "", "z9hG4bK-reinvite-[call_number]") +
        Request("OPTIONS", 5) + Expect("488") +
        Request("REFER", 6, "Refer-To: <sip:bob@example.com>\n") + Expect("488") +
        Request("NOTIFY", 7, "Event: conference\nSubscription-State: active\n") + Expect("488") +
        Request("BYE", 8) + Expect("200"),
        "type,body,b");
    MakeSession();
    OnLoop([&] {
        EXPECT_EQ(m_session->GetState(), ConfSession::Idle);
        EXPECT_TRUE(m_session->Invite("<request C3PVersion=\"1\" requestId=\"1\"/>"));
        EXPECT_FALSE(m_session->Invite("<request C3PVersion=\"1\" requestId=\"9\"/>"));
        // Queued behind the INVITE, sent one at a time in this order.
        for (const char* id : {"2", "3", "4"}) {
            m_session->SendC3PRequest("<request C3PVersion=\"1\" requestId=\"" + std::string(id) +
                                      "\"/>");
        }
    });
    ASSERT_TRUE(Saw("request <request C3PVersion=\"1\" requestId=\"100\"/>"));
    OnLoop([&] {
        ASSERT_EQ(m_owner.requests.size(), 1u);
        m_session->SendC3PResponse(m_owner.requests[0], "<response requestId=\"100\"/>");
        // Answered already: nothing more goes out.
        m_session->SendC3PResponse(m_owner.requests[0], "<response requestId=\"101\"/>");
    });
    ASSERT_TRUE(Saw("state Finished"));
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    EXPECT_EQ(Events(),
              (std::vector<std::string>{
                  "state Connecting", "state Established", "state Established",
                  "response INVITE 200 <response requestId=\"1\" code=\"success\"/>",
                  "response INFO 200 <response requestId=\"2\" code=\"success\"/>",
                  "response INFO 200 <response requestId=\"3\" code=\"success\"/>",
                  "response INFO 200 <response requestId=\"4\" code=\"success\"/>",
                  "request <request C3PVersion=\"1\" requestId=\"100\"/>", "state Finished"}));
    OnLoop([&] {
        EXPECT_EQ(m_session->GetState(), ConfSession::Finished);
        EXPECT_FALSE(m_session->Invite("<request/>"));
        // Hanging up a finished session does nothing.
        m_session->doHangup(true, 0, "");
        EXPECT_EQ(m_owner.events.size(), 9u);
    });
}

// A declined INVITE ends the session: before any dialog as a failed
// request, within an early dialog as a failed INVITE and then as that
// failed request too, so an owner that reads only failed requests hears
// it. The C3P request queued behind it cannot be sent and is reported as
// failed.
TEST_F(C3PConfSessionPeer, ADeclinedInviteEndsTheSessionAndFailsWhatWasQueued) {
    struct Case {
        const char* name;
        std::string answers;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"busy", Reply("486 Busy Here"),
         {"state Connecting", "state Finished", "failed INVITE 486", "failed none 481"}},
        {"early then busy", Reply("183 Session Progress") + Reply("486 Busy Here"),
         {"state Connecting", "state Established", "state Finished", "invite failed 486",
          "failed INVITE 486", "failed none 481"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto focus = Focus(std::string(kInviteChecks) + c.answers + "  <recv request=\"ACK\"/>\n",
                           "type,body,from,contact");
        MakeSession();
        OnLoop([&] {
            m_owner.events.clear();
            EXPECT_TRUE(m_session->Invite("<request C3PVersion=\"1\" requestId=\"1\"/>"));
            m_session->SendC3PRequest("<request C3PVersion=\"1\" requestId=\"2\"/>");
        });
        ASSERT_TRUE(Saw("failed none 481"));
        EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
        EXPECT_EQ(Events(), c.events);
        OnLoop([&] { m_session.reset(); });
    }
}

// An INVITE without a body when the first request is empty; the session
// hung up before the answer cancels it.
TEST_F(C3PConfSessionPeer, AnEmptyFirstRequestSendsABodilessInvite) {
    auto focus = Focus(R"(  <recv request="INVITE">
    <action>
      <ereg regexp="[0-9]+" search_in="hdr" header="CSeq:" assign_to="cseq"/>
    </action>
  </recv>
)" + Reply("180 Ringing") + "  <recv request=\"CANCEL\"/>\n" + Reply("200 OK", "", true) +
                       "  <send><![CDATA[\nSIP/2.0 487 Request Terminated\n[last_Via:]\n"
                       "[last_From:]\n[last_To:];tag=focus1\n[last_Call-ID:]\nCSeq: [$cseq] INVITE\n"
                       "Content-Length: 0\n\n]]></send>\n  <recv request=\"ACK\"/>\n",
                       "");
    MakeSession();
    OnLoop([&] { EXPECT_TRUE(m_session->Invite("")); });
    ASSERT_TRUE(Saw("state Established"));
    OnLoop([&] { m_session->doHangup(true, 0, ""); });
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    OnLoop([&] { EXPECT_EQ(m_session->GetState(), ConfSession::Finished); });
    const std::string invite = ReceivedRequest("focus", "INVITE");
    ASSERT_FALSE(invite.empty());
    EXPECT_NE(invite.find("\nContent-Length: 0"), std::string::npos) << invite;
    EXPECT_EQ(invite.find("Content-Type:"), std::string::npos) << invite;
}

// A focus that never answers: when the INVITE's transaction gives up (the
// SIP layer's no-connection), the owner hears the engine's connect failure
// and the session ends.
TEST_F(C3PConfSessionPeer, AnUnansweredInviteReportsNoResponseToTheOwner) {
    zor::base::test::SimulatedClock clock;
    auto focus = Focus(std::string(kInviteChecks) + "  <pause milliseconds=\"3000\"/>\n",
                       "type,body,from,contact");
    MakeSession();
    OnLoop([&] {
        EXPECT_TRUE(m_session->Invite("<request C3PVersion=\"1\" requestId=\"1\"/>"));
        m_owner.events.clear();
    });
    // Failures and errors only, in the order they came.
    const auto raised = [&] {
        return OnLoop([&] {
            std::vector<std::string> out;
            for (int code : m_owner.errors) {
                out.push_back("error " + std::to_string(code));
            }
            for (const std::string& event : m_owner.events) {
                if (event.rfind("state ", 0) != 0) {
                    out.push_back(event);
                }
            }
            return out;
        });
    };
    ASSERT_TRUE(PeerReceived("focus", "INVITE sip:"));
    RunClock(clock, 31s);
    EXPECT_TRUE(raised().empty());
    RunClock(clock, 1500ms);
    EXPECT_EQ(raised(), std::vector<std::string>{"error 20000"});
    OnLoop([&] { EXPECT_EQ(m_session->GetState(), ConfSession::Finished); });
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
}

// A focus that leaves an INFO unanswered: when its transaction gives up, the
// owner hears it failed (408), and the requests queued behind it are dropped
// unsent, each reported failed alike; a request sent afterwards goes out.
TEST_F(C3PConfSessionPeer, AnUnansweredInfoDropsTheRequestsQueuedBehindIt) {
    zor::base::test::SimulatedClock clock;
    auto focus = Focus(std::string(kInviteChecks) +
                           Reply("200 OK", "<response requestId=\"1\" code=\"success\"/>") +
                           "  <recv request=\"ACK\"/>\n"
                           "  <recv request=\"INFO\">" +
                           BodyIs("^<request C3PVersion=\"1\" requestId=\"2\"/>") + "</recv>\n" +
                           InfoWithRequest("5") + "  <recv request=\"BYE\"/>\n" +
                           Reply("200 OK", "", true),
                       "type,body,from,contact,b");
    MakeSession();
    OnLoop([&] {
        EXPECT_TRUE(m_session->Invite("<request C3PVersion=\"1\" requestId=\"1\"/>"));
        for (const char* id : {"2", "3", "4"}) {
            m_session->SendC3PRequest("<request C3PVersion=\"1\" requestId=\"" + std::string(id) +
                                      "\"/>");
        }
    });
    ASSERT_TRUE(PeerReceived("focus", "requestId=\"2\""));
    RunClock(clock, 33s);
    ASSERT_TRUE(Saw("failed none 408"));
    OnLoop([&] { m_session->SendC3PRequest("<request C3PVersion=\"1\" requestId=\"5\"/>"); });
    ASSERT_TRUE(Saw("response INFO 200 <response requestId=\"5\" code=\"success\"/>"));
    OnLoop([&] { m_session->doHangup(true, 0, ""); });
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    std::vector<std::string> heard;
    for (const std::string& event : Events()) {
        if (event.rfind("state ", 0) != 0) {
            heard.push_back(event);
        }
    }
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "response INVITE 200 <response requestId=\"1\" code=\"success\"/>",
                         "failed INFO 408", "failed none 408", "failed none 408",
                         "response INFO 200 <response requestId=\"5\" code=\"success\"/>"}));
}

}  // namespace
}  // namespace zor::msproto
