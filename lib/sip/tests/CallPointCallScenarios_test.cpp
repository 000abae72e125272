// More point-call scenarios against SIPp on loopback, through the real core
// and channels in real time: our INVITE cancelled before any ringing (the
// CANCEL waits for the provisional, RFC 3261 section 9.1) or answered anyway,
// two forks answering one INVITE (the second 2xx is acknowledged and ended
// with a BYE), and a transfer offered without the implicit subscription
// (RFC 4488) carried out to a second SIPp (answering or refusing).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientsTestSupport.h"
#include "PointCallPeerFixture.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;

// The peer's response to the INVITE it received, with its own To tag
// (none when empty), extra header lines and a body.
std::string UasReply(const std::string& status, const std::string& tag,
                     const std::string& extra = "", const std::string& body = "") {
    return "  <send><![CDATA[\nSIP/2.0 " + status + "\n[last_Via:]\n[last_From:]\n[last_To:]" +
           (tag.empty() ? std::string() : ";tag=" + tag) +
           "\n[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:uas@[local_ip]:[local_port]>\n" + extra +
           (body.empty() ? "Content-Length: 0\n\n" : "Content-Length: [len]\n\n" + body) +
           "]]></send>\n";
}

std::string SdpReply(const std::string& status, const std::string& tag) {
    return UasReply(status, tag, "Content-Type: application/sdp\n",
                    std::string(kSdp) + "a=sendrecv\n");
}

// An action keeping the value of `header` of the message received in $variable.
std::string Capture(const std::string& header, const std::string& variable) {
    return "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"" + header + "\" assign_to=\"" +
           variable + "\"/>\n";
}

// A request received that must carry `pattern` in `header`.
std::string RecvChecked(const std::string& what, const std::string& header,
                        const std::string& pattern, const std::string& variable) {
    return "  <recv " + what + ">\n    <action><ereg regexp=\"" + pattern +
           "\" search_in=\"hdr\" header=\"" + header + "\" check_it=\"true\" assign_to=\"" +
           variable + "\"/></action>\n  </recv>\n  <Reference variables=\"" + variable + "\"/>\n";
}

// Our CANCEL of the INVITE received is taken: 200 to it, 487 to the INVITE,
// whose ACK must follow.
std::string CancelAccepted() {
    return "  <recv request=\"CANCEL\" timeout=\"5000\"/>\n" + UasReply("200 OK", "uas") +
           "  <send><![CDATA[\nSIP/2.0 487 Request Terminated\n[last_Via:]\n"
           "[last_From:]\n[last_To:];tag=uas\n[last_Call-ID:]\n"
           "CSeq: 1 INVITE\nContent-Length: 0\n\n]]></send>\n" +
           RecvChecked("request=\"ACK\"", "CSeq:", "1 ACK", "ackcseq");
}

// The peer calls and we answer at once; the peer acknowledges.
std::string CallSetUp() {
    return InviteMessage() + R"(  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="200" rrs="true"/>
)" + InDialog("ACK", 1);
}

class PointCallScenariosTest : public PointCallPeerFixture {
protected:
    void TearDown() override {
        m_dispatcher->SyncCall([&] { m_outgoing.reset(); });
        PointCallPeerFixture::TearDown();
    }

    // Our call to `user` at the SIPp on `port`, placed now, from `local`
    // (alice at this side when empty).
    void CallPeer(const std::string& user, unsigned short port, const std::string& local = "") {
        m_dispatcher->SyncCall([&] {
            m_outgoing = std::make_unique<TestPointCall>("scenario-out", &m_endpoint, SIP_STANDARD);
            m_outgoing->setLocalAddress(MakeAddress(local.empty() ? "sip:alice@" + m_me : local));
            m_outgoing->localContact = MakeContact("sip:alice@" + m_me);
            ASSERT_TRUE(m_outgoing->setRemoteAddress(
                "sip:" + user + "@127.0.0.1:" + std::to_string(port), ""));
            ASSERT_TRUE(m_outgoing->Invite());
        });
    }
    std::vector<std::string> OutgoingEvents() {
        return m_dispatcher->SyncCall([&] { return m_outgoing->events; });
    }
    // A second SIPp on its own port and files.
    std::unique_ptr<SippPeer> StartOther(const std::string& name, unsigned short port,
                                         const std::string& scenario) {
        zor::test::WriteWholeFile(m_dir.Path() + "/" + name + ".xml", scenario);
        return StartSippFile(m_dir.Path() + "/" + name + ".xml", port,
                             m_dir.Path() + "/" + name + ".log", 30, 1);
    }
    std::string LogOf(const std::string& name) {
        return zor::test::ReadWholeFile(m_dir.Path() + "/" + name + ".log");
    }

    std::unique_ptr<TestPointCall> m_outgoing;
};

// The hang-up comes while the INVITE has had no response at all: the CANCEL
// is held back until the 100 arrives (a CANCEL before it would be an
// unexpected message to the peer and fail its run), then the INVITE ends
// with 487, which we acknowledge.
TEST_F(PointCallScenariosTest, CancelBeforeAnyProvisionalWaitsForTheTrying) {
    auto peer = Start(Scenario("cancel before 180",
                               "  <recv request=\"INVITE\"/>\n"
                               "  <pause milliseconds=\"1500\"/>\n" +
                                   UasReply("100 Trying", "") + CancelAccepted()));
    // Started as a UAS: it waits for our INVITE.
    CallPeer("bob", m_peerPort);
    ASSERT_TRUE(WaitFor([&] { return m_outgoing->state == CALL_INVITING; }))
        << ::testing::PrintToString(OutgoingEvents());
    // Well inside the peer's pause before its 100.
    std::this_thread::sleep_for(300ms);
    m_dispatcher->SyncCall([&] {
        EXPECT_TRUE(m_outgoing->Hangup());
        EXPECT_EQ(m_outgoing->state, FINISHED);
    });
    EXPECT_EQ(peer->Wait(15s), 0) << Log();
    // The INVITE client is gone once its transaction ended: nothing keeps
    // the call.
    ASSERT_TRUE(WaitFor([&] { return m_outgoing->isDeletable(false); }, 5s))
        << ::testing::PrintToString(OutgoingEvents());
    const std::string log = Log();
    const auto cancelAt = log.find("CANCEL sip:");
    const auto tryingAt = log.find("SIP/2.0 100 Trying");
    ASSERT_NE(cancelAt, std::string::npos) << log;
    EXPECT_LT(tryingAt, cancelAt) << log;
    m_dispatcher->SyncCall([&] {
        EXPECT_TRUE(m_outgoing->TakeOnly("sendBye").empty());
        EXPECT_TRUE(m_outgoing->hangups.empty() ||
                    m_outgoing->hangups == std::vector<std::string>{"0 "});
    });
}

// The header of the first message in a SIPp log that starts with `start`.
std::string LoggedMessage(const std::string& log, const std::string& start) {
    const auto at = log.find(start);
    if (at == std::string::npos) {
        return {};
    }
    const auto end = log.find("\r\n\r\n", at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end + 4 - at);
}

// Our address is a bare IP, so the INVITE goes from anonymous.invalid
// (RFC 3323); its CANCEL repeats the INVITE's Request-URI, Call-ID, From,
// To, CSeq number and one Via as they went (RFC 3261 section 9.1).
TEST_F(PointCallScenariosTest, AnAnonymousCallersCancelRepeatsTheInvitesFields) {
    auto peer =
        Start(Scenario("anonymous cancel", "  <recv request=\"INVITE\"/>\n" +
                                               UasReply("100 Trying", "") + CancelAccepted()));
    CallPeer("bob", m_peerPort, "sip:" + m_me);
    ASSERT_TRUE(WaitFor([&] { return m_outgoing->state == CALL_INVITING; }))
        << ::testing::PrintToString(OutgoingEvents());
    m_dispatcher->SyncCall([&] { EXPECT_TRUE(m_outgoing->Hangup()); });
    EXPECT_EQ(peer->Wait(15s), 0) << Log();
    const std::string log = Log();
    const std::string invite = LoggedMessage(log, "INVITE sip:");
    const std::string cancel = LoggedMessage(log, "CANCEL sip:");
    ASSERT_FALSE(cancel.empty()) << log;
    EXPECT_NE(invite.find("\r\nFrom: <sip:anonymous@anonymous.invalid>"), std::string::npos)
        << invite;
    EXPECT_NE(invite.find("\r\nVia: "), std::string::npos) << invite;
    EXPECT_EQ(CancelMismatches(invite, cancel), "") << log;
    ASSERT_TRUE(WaitFor([&] { return m_outgoing->isDeletable(false); }, 5s))
        << ::testing::PrintToString(OutgoingEvents());
}

// The hang-up comes before any response and the peer answers with a 200 at
// once (no provisional, so no CANCEL may go): the 2xx still gets its ACK,
// then a BYE ends the dialog it made.
TEST_F(PointCallScenariosTest, AnswerAfterAnUnsentCancelIsAcknowledgedAndEnded) {
    auto peer = Start(
        Scenario("answer crossing the hang-up",
                 "  <recv request=\"INVITE\"/>\n  <pause milliseconds=\"1000\"/>\n" +
                     SdpReply("200 OK", "uas") +
                     RecvChecked("request=\"ACK\" timeout=\"5000\"", "To:", "tag=uas", "ack") +
                     RecvChecked("request=\"BYE\" timeout=\"5000\"", "To:", "tag=uas", "bye") +
                     UasReply("200 OK", "")));
    CallPeer("bob", m_peerPort);
    ASSERT_TRUE(WaitFor([&] { return m_outgoing->state == CALL_INVITING; }))
        << ::testing::PrintToString(OutgoingEvents());
    std::this_thread::sleep_for(200ms);
    m_dispatcher->SyncCall([&] { EXPECT_TRUE(m_outgoing->Hangup()); });
    EXPECT_EQ(peer->Wait(15s), 0) << Log();
    EXPECT_EQ(Log().find("CANCEL sip:"), std::string::npos) << Log();
    ASSERT_TRUE(WaitFor([&] { return m_outgoing->isDeletable(false); }, 5s))
        << ::testing::PrintToString(OutgoingEvents());
}

// The hang-up comes before any response and the peer never answers at all:
// the held CANCEL never goes, the INVITE times out and nothing keeps the
// ended call.
TEST_F(PointCallScenariosTest, CancelHeldForAPeerThatNeverAnswersEndsWithTheInvite) {
    // The INVITE transaction's time-out (timer B) shortened to 3.2 s.
    m_dispatcher->SyncCall([] { SipCore::g_pCore->m_defaultTimeout.TransactionTimeout = 3200; });
    auto peer = Start(Scenario("silent",
                               "  <recv request=\"INVITE\"/>\n"
                               "  <pause milliseconds=\"4500\"/>\n"));
    CallPeer("bob", m_peerPort);
    ASSERT_TRUE(WaitFor([&] { return m_outgoing->state == CALL_INVITING; }))
        << ::testing::PrintToString(OutgoingEvents());
    std::this_thread::sleep_for(200ms);
    m_dispatcher->SyncCall([&] { EXPECT_TRUE(m_outgoing->Hangup()); });
    ASSERT_TRUE(WaitFor([&] { return m_outgoing->isDeletable(false); }, 8s))
        << ::testing::PrintToString(OutgoingEvents());
    EXPECT_EQ(peer->Wait(10s), 0) << Log();
    EXPECT_EQ(Log().find("CANCEL sip:"), std::string::npos) << Log();
}

// One INVITE, two 2xx with different To tags (as a forking proxy passes
// them on): the first makes the call, the second (from a fork that did not
// ring, arriving once the call is up) is acknowledged and ended with a BYE,
// and the first dialog stays until we hang up.
TEST_F(PointCallScenariosTest, SecondForkAnsweringIsAcknowledgedAndEnded) {
    auto peer = Start(Scenario(
        "two forks answer",
        "  <recv request=\"INVITE\">\n    <action>\n" + Capture("Via:", "via") +
            Capture("From:", "from") + Capture("To:", "to") + Capture("CSeq:", "cseq") +
            "    </action>\n  </recv>\n" + UasReply("180 Ringing", "fork1") +
            SdpReply("200 OK", "fork1") +
            RecvChecked("request=\"ACK\" timeout=\"5000\"", "To:", "tag=fork1", "ack1") +
            // The second fork is first heard with its 2xx, once the call is up.
            "  <send><![CDATA[\nSIP/2.0 200 OK\nVia: [$via]\nFrom: [$from]\nTo: [$to];tag=fork2\n"
            "Call-ID: [call_id]\nCSeq: [$cseq]\nContact: <sip:uas@[local_ip]:[local_port]>\n"
            "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
            kSdp + "a=sendrecv\n]]></send>\n" +
            RecvChecked("request=\"ACK\" timeout=\"5000\"", "To:", "tag=fork2", "ack2") +
            RecvChecked("request=\"BYE\" timeout=\"5000\"", "To:", "tag=fork2", "bye2") +
            UasReply("200 OK", "") +
            RecvChecked("request=\"BYE\" timeout=\"10000\"", "To:", "tag=fork1", "bye1") +
            UasReply("200 OK", "")));
    CallPeer("bob", m_peerPort);
    ASSERT_TRUE(WaitFor([&] { return m_outgoing->state == ESTABLISHED; }))
        << ::testing::PrintToString(OutgoingEvents()) << Log();
    // The second fork's BYE is answered.
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = Log();
        return log.find("BYE sip:") != std::string::npos &&
               log.find("SIP/2.0 200 OK", log.find("BYE sip:")) != std::string::npos;
    })) << Log();
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(m_outgoing->state, ESTABLISHED);
        EXPECT_EQ(m_outgoing->mode, KDCallMode_Active);
        ASSERT_TRUE(m_outgoing->activeDialog);
        EXPECT_EQ(m_outgoing->activeDialog->GetContext()->remote.tag, "fork1");
        EXPECT_EQ(m_outgoing->activeDialog->GetDialogState(), CallDialogState::ESTABLISHED);
        EXPECT_EQ(m_outgoing->TakeOnly("sendBye").size(), 1u);
        // The second fork is no error of the call.
        EXPECT_EQ(m_outgoing->TakeOnly("onError"), std::vector<std::string>{});
        EXPECT_TRUE(m_outgoing->Hangup());
    });
    EXPECT_EQ(peer->Wait(15s), 0) << Log();
    ASSERT_TRUE(WaitFor([&] { return m_outgoing->isDeletable(false); }, 5s))
        << ::testing::PrintToString(OutgoingEvents());
}

// The peer's part of a transfer it offers without subscription: it calls,
// we answer, it refers us to `target` with "Refer-Sub: false"; we accept
// (202 with Refer-Sub: false, after the re-INVITE that holds it, which it
// answers held); then `rest`. Any NOTIFY would be an unexpected message to
// its run.
std::string ReferWithoutSubscription(const std::string& target, const std::string& rest) {
    return Scenario(
        "refer without subscription",
        CallSetUp() +
            InDialog("REFER", 2,
                     "Refer-To: <" + target + ">\nRefer-Sub: false\nSupported: norefersub\n") +
            "  <recv response=\"100\" optional=\"true\"/>\n"
            "  <recv request=\"INVITE\" timeout=\"10000\">\n    <action>\n" +
            Capture("Via:", "via") + Capture("From:", "from") + Capture("To:", "to") +
            Capture("CSeq:", "cseq") + "    </action>\n  </recv>\n" +
            RecvChecked("response=\"202\"", "Refer-Sub:", "false", "sub") +
            "  <send><![CDATA[\nSIP/2.0 200 OK\nVia: [$via]\nFrom: [$from]\nTo: [$to]\n"
            "Call-ID: [call_id]\nCSeq: [$cseq]\nContact: <sip:bob@[local_ip]:[local_port]>\n"
            "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
            kSdp + "a=recvonly\n]]></send>\n  <recv request=\"ACK\" timeout=\"5000\"/>\n" + rest);
}

class PointCallReferWithoutSubscriptionTest : public PointCallScenariosTest {
protected:
    void SetUp() override {
        PointCallScenariosTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_dispatcher->SyncCall([&] {
            m_service->autoAnswer = true;
            m_service->onOffered = [](TestPointCall* call) { call->AcceptAndCallTarget(); };
        });
        m_carolPort = FreeSipPort();
        ASSERT_TRUE(m_carolPort != 0 && m_carolPort != m_port && m_carolPort != m_peerPort);
        m_target = "sip:carol@127.0.0.1:" + std::to_string(m_carolPort);
    }

    unsigned short m_carolPort = 0;
    std::string m_target;
};

// Once carol answers, the transfer has succeeded: the peer gets our BYE
// (and, in the pause at the end of its run, no NOTIFY).
TEST_F(PointCallReferWithoutSubscriptionTest, TargetAnsweringEndsTheTransferWithoutANotify) {
    auto carol =
        StartOther("carol", m_carolPort,
                   Scenario("transfer target", "  <recv request=\"INVITE\" timeout=\"15000\"/>\n" +
                                                   UasReply("180 Ringing", "carol") +
                                                   SdpReply("200 OK", "carol") +
                                                   "  <recv request=\"ACK\" timeout=\"5000\"/>\n"
                                                   "  <recv request=\"BYE\" timeout=\"10000\"/>\n" +
                                                   UasReply("200 OK", "")));
    auto peer = Start(ReferWithoutSubscription(
        m_target, "  <recv request=\"BYE\" timeout=\"15000\"/>\n" + Answer("200 OK") +
                      "  <pause milliseconds=\"500\"/>\n"));
    EXPECT_EQ(peer->Wait(25s), 0) << Log() << LogOf("carol");
    ASSERT_TRUE(WaitFor([&] {
        TestPointCall* call = Call();
        return call != nullptr && call->state == FINISHED && call->transferCall &&
               call->transferCall->state == ESTABLISHED;
    })) << ::testing::PrintToString(Events())
        << LogOf("carol");
    EXPECT_EQ(Log().find("NOTIFY sip:"), std::string::npos) << Log();
    m_dispatcher->SyncCall([&] {
        TestPointCall* call = Call();
        EXPECT_EQ(call->hangups, std::vector<std::string>{
                                     "51000 Call terminated by transferee on successful transfer"});
        EXPECT_FALSE(call->transferContext);
        const auto errors = call->TakeOnly("onError");
        EXPECT_TRUE(std::all_of(errors.begin(), errors.end(), [](const std::string& e) {
            return e == "onError 0";
        })) << ::testing::PrintToString(errors);
        EXPECT_TRUE(call->transferCall->Hangup());
    });
    EXPECT_EQ(carol->Wait(15s), 0) << LogOf("carol");
    ASSERT_TRUE(WaitFor([&] { return Call()->transferCall->isDeletable(false); }, 5s));
}

// Carol refuses: the transfer has failed and ends there; we resume the
// peer (a re-INVITE offering sendrecv), still without a NOTIFY, and the
// call goes on until the peer hangs up.
TEST_F(PointCallReferWithoutSubscriptionTest, TargetRefusingResumesTheCallWithoutANotify) {
    auto carol = StartOther(
        "carol", m_carolPort,
        Scenario("transfer target refusing", "  <recv request=\"INVITE\" timeout=\"15000\"/>\n" +
                                                 UasReply("486 Busy Here", "carol") +
                                                 "  <recv request=\"ACK\" timeout=\"5000\"/>\n"));
    auto peer = Start(ReferWithoutSubscription(
        m_target,
        "  <recv request=\"INVITE\" timeout=\"15000\">\n    <action><ereg regexp=\"a=sendrecv\" "
        "search_in=\"body\" check_it=\"true\" assign_to=\"resumed\"/></action>\n  </recv>\n"
        "  <Reference variables=\"resumed\"/>\n" +
            Answer("200 OK", "Content-Type: application/sdp\n",
                   std::string(kSdp) + "a=sendrecv\n") +
            "  <recv request=\"ACK\" timeout=\"5000\"/>\n  <pause milliseconds=\"500\"/>\n" +
            InDialog("BYE", 3) + "  <recv response=\"200\"/>\n"));
    EXPECT_EQ(peer->Wait(25s), 0) << Log() << LogOf("carol");
    EXPECT_EQ(carol->Wait(15s), 0) << LogOf("carol");
    ASSERT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == FINISHED; }))
        << ::testing::PrintToString(Events());
    EXPECT_EQ(Log().find("NOTIFY sip:"), std::string::npos) << Log();
    m_dispatcher->SyncCall([&] {
        TestPointCall* call = Call();
        EXPECT_FALSE(call->transferContext);
        ASSERT_TRUE(call->transferCall);
        EXPECT_EQ(call->transferCall->state, FINISHED);
        // It went back to the active call before the peer's BYE.
        const auto& events = call->events;
        const auto accepted = std::find(events.begin(), events.end(), "state TRANSFER_ACCEPTED");
        ASSERT_NE(accepted, events.end()) << ::testing::PrintToString(events);
        EXPECT_NE(std::find(accepted, events.end(), "state ESTABLISHED"), events.end())
            << ::testing::PrintToString(events);
    });
}

}  // namespace
}  // namespace zor::sip::test
