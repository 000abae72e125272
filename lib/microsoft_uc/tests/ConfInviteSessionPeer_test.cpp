// An outgoing conference invitation against SIPp playing the invitee on
// loopback: the INVITE carries our invitation document, the answer reaches
// the handlers, and an invitation left unanswered for 180 s on the test
// clock is cancelled. SIPp fails its call on any message it does not expect.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SippPeer.h"
#include "UcPeerFixture.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;

// Notes every event with the session's state at that moment.
class NotingHandler : public ProtoEventHandlerDefaultImpl {
public:
    void OnError(long code) override { events.push_back("error " + std::to_string(code)); }
    void OnError(const SipStatusCode& status) override {
        events.push_back("status " + std::to_string(status.GetCode()));
    }
    void OnResponse(const std::shared_ptr<SipResponse>& response) override {
        events.push_back("response " + std::to_string(response->GetStatus().GetCode()));
    }
    void OnStateChanged() override {
        events.push_back("state " + std::to_string(static_cast<int>(session->GetState())));
    }
    ConfInviteSession* session = nullptr;
    std::vector<std::string> events;
};

// An answer of the invitee to the INVITE.
std::string Answer(const std::string& status) {
    return "  <send><![CDATA[\nSIP/2.0 " + status +
           "\n[last_Via:]\n[last_From:]\n[last_To:];tag=bob1\n[last_Call-ID:]\n[last_CSeq:]\n"
           "Contact: <sip:bob@[local_ip]:[local_port]>\nContent-Length: 0\n\n]]></send>\n";
}

const char kInvite[] = R"(  <recv request="INVITE">
    <action>
      <ereg regexp="application/ms-conf-invite\+xml" search_in="hdr" header="Content-Type:" check_it="true" assign_to="type"/>
      <ereg regexp="[0-9]+" search_in="hdr" header="CSeq:" assign_to="cseq"/>
    </action>
  </recv>
)";

class ConfInviteSessionPeer : public test::UcPeerFixture {
protected:
    void Release() override {
        if (m_session) {
            m_session->RemoveHandler(&m_handler);
        }
        m_session.reset();
    }

    std::unique_ptr<zor::sip::test::SippPeer> Invitee(const std::string& body,
                                                      const std::string& variables) {
        return Peer("invitee", "invitee",
                    body + "  <Reference variables=\"" + variables + "\"/>\n");
    }

    // The invitation to the participant, set up as the conference control does.
    void MakeSession() {
        OnLoop([&] {
            m_session = std::make_shared<ConfInviteSession>("", &m_endpoint);
            m_handler.session = m_session.get();
            m_session->AddHandler(&m_handler);
            m_session->setLocalAddress(OurAddress());
            m_session->localContact = OurContact();
            ASSERT_TRUE(m_session->setRemoteAddress(
                "sip:bob@127.0.0.1:" + std::to_string(m_peerPort), ""));
            m_session->SetVideoAvailable(false);
        });
    }
    bool Saw(const std::string& event) { return SawEvent(m_handler.events, event, "invitee"); }
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_handler.events; });
    }

    NotingHandler m_handler;
    std::shared_ptr<ConfInviteSession> m_session;
};

TEST_F(ConfInviteSessionPeer, AnAnsweredInvitationCarriesOurDocumentAndEstablishes) {
    auto invitee = Invitee(std::string(kInvite) + Answer("180 Ringing") +
                               "  <pause milliseconds=\"200\"/>\n" + Answer("200 OK") +
                               "  <recv request=\"ACK\"/>\n  <recv request=\"BYE\"/>\n" +
                               "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
                               "[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n"
                               "]]></send>\n",
                           "type,cseq");
    MakeSession();
    std::string body;
    OnLoop([&] {
        body = m_session->ConstructXMLInvite("sip:alice@example.com;gruu;opaque=app:conf:focus:id:7",
                                             "conv-1");
        EXPECT_TRUE(m_session->Invite(body));
        EXPECT_FALSE(m_session->Invite(body));
    });
    ASSERT_TRUE(Saw("response 200"));
    OnLoop([&] {
        EXPECT_EQ(m_session->GetState(), ConfInviteSession::Established);
        m_session->Bye();
    });
    EXPECT_EQ(invitee->Wait(30s), 0) << invitee->Failure();
    EXPECT_EQ(Events(), (std::vector<std::string>{"state 2", "error 10002", "state 4", "state 4",
                                                  "response 200", "state 5"}));
    const std::string invite = ReceivedRequest("invitee", "INVITE");
    ASSERT_FALSE(invite.empty());
    // The trace ends lines in "\n"; the body's own lines are CR LF.
    std::string lines = body;
    for (auto at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at + 1)) {
        lines.replace(at, 2, "\n");
    }
    // Our body as it stands: the blank line ending the headers, then the
    // body's own leading empty line.
    EXPECT_NE(invite.find("Content-Length: " + std::to_string(body.size()) + "\n"),
              std::string::npos)
        << invite;
    EXPECT_NE(invite.find("\n\n" + lines), std::string::npos) << invite;
}

// Nobody answers for 180 s of the test clock: the INVITE is cancelled and the
// handlers learn of the time-out.
TEST_F(ConfInviteSessionPeer, AnInvitationUnansweredFor180SecondsIsCancelled) {
    zor::base::test::SimulatedClock clock;
    const auto run = [&](std::chrono::milliseconds total) { RunClock(clock, total, 1000ms); };
    // The invitee rings again every 50 s, as the INVITE transaction expects
    // of a ringing callee; SIPp's pauses are real time, so each 180 is
    // awaited before the test clock moves on.
    std::string ringing = Answer("180 Ringing");
    for (int i = 0; i < 3; ++i) {
        ringing += "  <pause milliseconds=\"2000\"/>\n" + Answer("180 Ringing");
    }
    auto invitee = Invitee(
        std::string(kInvite) + ringing + "  <recv request=\"CANCEL\"/>\n" +
            "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
            "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n"
            "  <send><![CDATA[\nSIP/2.0 487 Request Terminated\n[last_Via:]\n[last_From:]\n"
            "[last_To:];tag=bob1\n[last_Call-ID:]\nCSeq: [$cseq] INVITE\nContent-Length: 0\n\n"
            "]]></send>\n  <recv request=\"ACK\"/>\n",
        "type");
    const auto ringsSent = [&](std::size_t count) {
        return WaitFor([&] {
            std::size_t n = 0;
            for (const auto& e : zor::sip::test::ReadSippTrace(Trace("invitee"))) {
                n += !e.received && e.startLine.rfind("SIP/2.0 180", 0) == 0;
            }
            return n >= count;
        });
    };
    MakeSession();
    OnLoop([&] {
        EXPECT_TRUE(m_session->Invite(m_session->ConstructXMLInvite("sip:f@example.com", "c")));
    });
    ASSERT_TRUE(Saw("state 4"));  // the 180's early dialog
    for (std::size_t rings = 2; rings <= 4; ++rings) {
        run(50s);
        ASSERT_TRUE(ringsSent(rings));
        OnLoop([] {});
    }
    run(29s);
    EXPECT_EQ(Events(), (std::vector<std::string>{"state 2", "state 4"}));
    run(2s);
    ASSERT_TRUE(Saw("error 20001"));
    EXPECT_EQ(invitee->Wait(30s), 0) << invitee->Failure();
    OnLoop([&] { EXPECT_EQ(m_session->GetState(), ConfInviteSession::Finished); });
    const auto events = Events();
    ASSERT_GE(events.size(), 4u) << ::testing::PrintToString(events);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
              (std::vector<std::string>{"state 2", "state 4", "state 5", "error 20001"}));
}

}  // namespace
}  // namespace zor::msproto
