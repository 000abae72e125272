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

#include "FakeEndpointInfo.h"
#include "SimulatedClock.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipAddressParser.h"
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

class ConfInviteSessionPeer : public zor::sip::test::SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        m_endpoint.mode = zor::sip::KDCM_LyncServer;
        m_peerPort = zor::sip::test::FreeSipPort();
        ASSERT_NE(m_peerPort, 0);
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        options.address = "0.0.0.0";
        ASSERT_TRUE(StartCore(options));
    }
    void TearDown() override {
        OnLoop([&] {
            if (m_session) {
                m_session->RemoveHandler(&m_handler);
            }
            m_session.reset();
        });
        SipCorePeerFixture::TearDown();
    }

    std::unique_ptr<zor::sip::test::SippPeer> Invitee(const std::string& body,
                                                      const std::string& variables) {
        const std::string path = m_dir.Path("invitee.xml");
        zor::test::WriteWholeFile(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
                                        "<scenario name=\"invitee\">\n" +
                                            body + "  <Reference variables=\"" + variables +
                                            "\"/>\n</scenario>\n");
        return zor::sip::test::StartSippFile(path, m_peerPort, Trace(), 60);
    }
    std::string Trace() const { return m_dir.Path("invitee.log"); }

    // The invitation to the participant, set up as the conference control does.
    void MakeSession() {
        OnLoop([&] {
            m_session = std::make_shared<ConfInviteSession>("", &m_endpoint);
            m_handler.session = m_session.get();
            m_session->AddHandler(&m_handler);
            m_session->setLocalAddress(
                zor::sip::SipAddressParser("<sip:alice@" + Me() + ">").GetAddress());
            m_session->localContact =
                zor::sip::SipAddressParser("<sip:alice@" + Me() + ">").GetAddress();
            ASSERT_TRUE(m_session->setRemoteAddress(
                "sip:bob@127.0.0.1:" + std::to_string(m_peerPort), ""));
            m_session->SetVideoAvailable(false);
        });
    }
    bool Saw(const std::string& event) {
        const bool seen = WaitFor(
            [&] {
                return std::find(m_handler.events.begin(), m_handler.events.end(), event) !=
                       m_handler.events.end();
            },
            20s);
        if (!seen) {
            ADD_FAILURE() << "no \"" << event << "\" in "
                          << ::testing::PrintToString(Events()) << "\n"
                          << zor::test::ReadWholeFile(Trace());
        }
        return seen;
    }
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_handler.events; });
    }

    zor::sip::test::FakeEndpointInfo m_endpoint;
    std::uint16_t m_peerPort = 0;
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
    const auto trace = zor::sip::test::ReadSippTrace(Trace());
    const auto invite = std::find_if(trace.begin(), trace.end(), [](const auto& e) {
        return e.received && e.startLine.rfind("INVITE ", 0) == 0;
    });
    ASSERT_NE(invite, trace.end());
    // The trace ends lines in "\n"; the body's own lines are CR LF.
    std::string lines = body;
    for (auto at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at + 1)) {
        lines.replace(at, 2, "\n");
    }
    // Our body as it stands: the blank line ending the headers, then the
    // body's own leading empty line.
    EXPECT_NE(invite->text.find("Content-Length: " + std::to_string(body.size()) + "\n"),
              std::string::npos)
        << invite->text;
    EXPECT_NE(invite->text.find("\n\n" + lines), std::string::npos) << invite->text;
}

// Nobody answers for 180 s of the test clock: the INVITE is cancelled and the
// handlers learn of the time-out.
TEST_F(ConfInviteSessionPeer, AnInvitationUnansweredFor180SecondsIsCancelled) {
    zor::base::test::SimulatedClock clock;
    const auto run = [&](std::chrono::milliseconds total) {
        for (std::chrono::milliseconds done{0}; done < total; done += 1000ms) {
            clock.Advance(1000ms);
            OnLoop([] {});
        }
    };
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
            for (const auto& e : zor::sip::test::ReadSippTrace(Trace())) {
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
