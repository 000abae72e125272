// The Lync invitation machine on the real SIP core, SIPp inviting us to a
// conference: while the user has not answered, the inviter's CANCEL
// finishes the conference with IncomingInviteCanceled and nothing goes to
// the focus; the user's rejection declines the invitation with 603 once.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FsmTestSupport.h"
#include "LyncInvitationPeerFixture.h"
#include "conference/InviteSession.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/fsm/lync/StateMachines.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using fsm::lync::IncomingConferenceStateContext;
using zor::msproto::test::Invitation;

const char kFocus[] = "sip:alice@127.0.0.1;gruu;opaque=app:conf:focus:id:5";

// The inviter withdraws its INVITE a while after the ringing (the machine
// is built by then) and takes the 487.
const char kCancel[] = R"(  <send><![CDATA[
CANCEL sip:bob@[remote_ip]:[remote_port] SIP/2.0
[last_Via:]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
To: <sip:bob@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="180" optional="true"/>
  <recv response="200"/>
  <recv response="487"/>
  <send><![CDATA[
ACK sip:bob@[remote_ip]:[remote_port] SIP/2.0
[last_Via:]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)";

// The invitation session's error code for an INVITE its sender cancelled.
constexpr long kCancelledCode = 20002;

class LyncInvitationMachineRealPeer : public LyncInvitationPeerFixture {
protected:
    void TearDown() override {
        OnLoop([&] {
            if (m_machine) {
                m_machine->StateMachine::Events::RemoveHandler(&m_events);
                m_machine->Release();
            }
            m_machine.reset();
            m_context.reset();
        });
        LyncInvitationPeerFixture::TearDown();
    }
    // Waits for the invitation, then builds the machine over an incoming
    // context holding it.
    void BuildOnInvitation() {
        ASSERT_TRUE(WaitFor([&] { return !m_service.sessions.empty(); }));
        OnLoop([&] {
            m_context = std::make_shared<IncomingConferenceStateContext>(nullptr);
            m_context->SetInviteSession(m_service.sessions[0]);
            m_machine =
                std::make_unique<fsm::lync::OnIncomingInvitationToConferenceStateMachine>(m_context);
            m_machine->StateMachine::Events::AddHandler(&m_events);
            EXPECT_EQ(m_machine->GetCurrentStateValue(), KDCCS_AcceptPending);
        });
    }
    KDConferenceConnectionState Current() {
        return OnLoop([&] { return m_machine->GetCurrentStateValue(); });
    }

    std::shared_ptr<IncomingConferenceStateContext> m_context;
    std::unique_ptr<fsm::StateMachine> m_machine;
    std::vector<std::string> m_journal;
    fsm::test::EventJournal m_events{m_journal};
};

TEST_F(LyncInvitationMachineRealPeer, AWithdrawnInvitationFinishesWithInviteCanceled) {
    auto caller = Caller(Invitation(kFocus) +
                         "  <recv response=\"180\"/>\n  <pause milliseconds=\"500\"/>\n" + kCancel);
    ASSERT_NO_FATAL_FAILURE(BuildOnInvitation()) << caller->Failure();
    ASSERT_TRUE(WaitFor([&] { return Current() == KDCCS_Finished; }))
        << ::testing::PrintToString(OnLoop([&] { return m_journal; }));
    EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
    OnLoop([&] {
        EXPECT_EQ(m_journal, (std::vector<std::string>{
                                 "state KDCCS_Finished " +
                                 std::to_string(KDCCRC_Err_IncomingInviteCanceled) + " " +
                                 std::to_string(kCancelledCode)}));
        // Nothing was sent toward the focus.
        EXPECT_EQ(m_context->GetUserSession(), nullptr);
        EXPECT_EQ(m_context->GetConfInfoSubscriber(), nullptr);
    });
}

TEST_F(LyncInvitationMachineRealPeer, RejectDeclinesThePendingInvitationOnce) {
    auto caller = Caller(Invitation(kFocus) +
                         "  <recv response=\"180\"/>\n  <recv response=\"180\" optional=\"true\"/>\n"
                         "  <recv response=\"603\"/>\n" +
                         zor::msproto::test::kAck);
    ASSERT_NO_FATAL_FAILURE(BuildOnInvitation()) << caller->Failure();
    OnLoop([&] {
        m_machine->DelayTransitionTo(KDCCS_Finished);
        m_machine->DelayTransitionTo(KDCCS_Finished);
    });
    ASSERT_TRUE(WaitFor([&] { return Current() == KDCCS_Finished; }));
    EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
    OnLoop([&] {
        EXPECT_EQ(m_journal, (std::vector<std::string>{"state KDCCS_Finished 0 200"}));
    });
}

}  // namespace
}  // namespace conference::test
