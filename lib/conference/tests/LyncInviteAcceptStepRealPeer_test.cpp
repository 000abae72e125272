// The invitation-accept step on the real SIP core, SIPp inviting us to a
// conference: the step answers the invitation's INVITE with 200 and
// reports to its state once the ACK made the session established; an
// invitation that can no longer be accepted ends in one failure report.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LyncFocusPeerFixture.h"
#include "LyncInvitationPeerFixture.h"
#include "conference/InviteSession.h"
#include "conference/fsm/lync/ConferenceInviteAcceptStep.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/LyncInviteSession.h"
#include "zor/msproto/ConfInviteSession.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using fsm::lync::ConferenceInviteAcceptStep;
using fsm::lync::IncomingConferenceStateContext;
using zor::msproto::ConfInviteSession;
using zor::msproto::test::Invitation;
using zor::msproto::test::kAck;

const char kFocus[] = "sip:alice@127.0.0.1;gruu;opaque=app:conf:focus:id:9";

class LyncInviteAcceptStepRealPeer : public LyncInvitationPeerFixture {
protected:
    void TearDown() override {
        OnLoop([&] {
            if (m_step) {
                m_step->Release();
            }
            m_step.reset();
            m_state.reset();
            m_machine.reset();
            m_context.reset();
        });
        LyncInvitationPeerFixture::TearDown();
    }
    // Waits for the invitation, then makes the step of an accepting state
    // over an incoming context holding it; on the loop from then on.
    void MakeOnInvitation() {
        ASSERT_TRUE(WaitFor([&] { return !m_service.sessions.empty(); }));
        OnLoop([&] {
            m_context = std::make_shared<IncomingConferenceStateContext>(nullptr);
            m_context->SetInviteSession(m_service.sessions[0]);
            m_machine = std::make_shared<fsm::StateMachine>(m_context);
            m_state = std::make_unique<ReportingState>(m_machine.get(), m_context, KDCCS_Accepting);
            m_step = std::make_unique<ConferenceInviteAcceptStep>(m_state.get(), m_context);
        });
    }
    // Between the rows of a table; on the loop.
    void Forget() {
        m_step.reset();
        m_state.reset();
        m_machine.reset();
        m_context.reset();
        m_service.sessions.clear();
    }
    ConfInviteSession& Session() {
        return *std::dynamic_pointer_cast<LyncInviteSession>(m_service.sessions[0])->GetSession();
    }

    std::shared_ptr<IncomingConferenceStateContext> m_context;
    std::shared_ptr<fsm::StateMachine> m_machine;
    std::unique_ptr<ReportingState> m_state;
    std::unique_ptr<ConferenceInviteAcceptStep> m_step;
};

TEST_F(LyncInviteAcceptStepRealPeer, TheInvitationIsAnsweredAndTheStepReportsOnceItsAckCame) {
    zor::log::test::RootCapture capture("accept");
    // The ACK waits a little: the answered session is not established yet.
    auto caller = Caller(Invitation(kFocus) +
                         "  <recv response=\"180\"/>\n  <recv response=\"180\" optional=\"true\"/>\n"
                         "  <recv response=\"200\"/>\n  <pause milliseconds=\"300\"/>\n" +
                         kAck + "  <pause milliseconds=\"200\"/>\n");
    MakeOnInvitation();
    ASSERT_NE(m_step, nullptr);
    OnLoop([&] {
        m_step->Execute();
        EXPECT_EQ(m_context->GetCurrentStep(), m_step.get());
        EXPECT_TRUE(Session().HasHandler(m_step.get()));
        // Answered, awaiting the ACK: a state change that does not count.
        EXPECT_EQ(Session().GetState(), ConfInviteSession::Connecting);
        EXPECT_TRUE(m_state->reports.empty());
    });
    ASSERT_TRUE(WaitFor([&] { return !m_state->reports.empty(); }));
    OnLoop([&] {
        EXPECT_EQ(m_state->reports, std::vector<std::string>{"update"});
        EXPECT_EQ(Session().GetState(), ConfInviteSession::Established);
        EXPECT_FALSE(Session().HasHandler(m_step.get()));
        EXPECT_EQ(m_context->GetCurrentStep(), nullptr);
    });
    EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
    std::vector<std::string> lines;
    for (const auto& event : capture.Events()) {
        if (event->GetCategoryName() == "conference.provisionStep") {
            lines.emplace_back(event->data(), event->size());
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                  "ConferenceInviteAcceptStep. ConferenceInviteAcceptStep constructed",
                  "Execute. Accepting conference invite"}));
}

// An invitation declined before the step runs can no longer be
// accepted: the session's wrong-state error (10002) is the one report.
TEST_F(LyncInviteAcceptStepRealPeer, AnInvitationDeclinedFailsTheStepOnce) {
    auto caller = Caller(Invitation(kFocus) +
                         "  <recv response=\"180\"/>\n  <recv response=\"180\" optional=\"true\"/>\n"
                         "  <recv response=\"603\"/>\n" +
                         kAck);
    MakeOnInvitation();
    ASSERT_NE(m_step, nullptr);
    OnLoop([&] {
        m_service.sessions[0]->Reject();
        m_step->Execute();
        EXPECT_EQ(m_state->reports, std::vector<std::string>{"conference 2 10002"});
        EXPECT_FALSE(Session().HasHandler(m_step.get()));
        EXPECT_EQ(m_context->GetCurrentStep(), nullptr);
        // Released: later errors of the session reach it no more.
        m_step->OnError(20002L);
        m_step->OnError(SipStatusCode(487));
        EXPECT_EQ(m_state->reports.size(), 1u);
    });
    EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
}

// Errors of the session while the step waits: 0 is none; a number or a
// SIP status fails the step once.
TEST_F(LyncInviteAcceptStepRealPeer, SessionErrorsEndInOneReport) {
    struct Case {
        const char* name;
        std::function<void(ConferenceInviteAcceptStep&)> raise;
        std::string report;
    };
    const Case cases[] = {
        {"number", [](ConferenceInviteAcceptStep& s) { s.OnError(20006L); },
         "conference 2 20006"},
        {"status", [](ConferenceInviteAcceptStep& s) { s.OnError(SipStatusCode(481)); },
         "conference 2 status 481"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto caller = Caller(Invitation(kFocus) +
                             "  <recv response=\"180\"/>\n  <recv response=\"180\" "
                             "optional=\"true\"/>\n  <recv response=\"200\"/>\n" +
                             kAck);
        MakeOnInvitation();
        ASSERT_NE(m_step, nullptr);
        OnLoop([&] {
            m_step->Execute();
            m_step->OnError(0L);
            EXPECT_TRUE(m_state->reports.empty());
            EXPECT_TRUE(Session().HasHandler(m_step.get()));
            c.raise(*m_step);
            EXPECT_EQ(m_state->reports, std::vector<std::string>{c.report});
            EXPECT_FALSE(Session().HasHandler(m_step.get()));
        });
        EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
        // The ACK that makes the session established reaches it no more.
        OnLoop([&] {
            EXPECT_EQ(m_state->reports.size(), 1u);
            Forget();
        });
    }
}

}  // namespace
}  // namespace conference::test
