// The add-self step against SIPp playing the focus: its INVITE carries the
// addUser request for the local user with the step's role, and each answer
// of the focus ends in one report to the step's state, after the step has
// let go of the user session. The session letting go of the step is not
// the step's release.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LyncFocusPeerFixture.h"
#include "ReleaseCounting.h"
#include "SimulatedClock.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateMachine.h"
#include "conference/fsm/lync/AddSelfStep.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using fsm::lync::AddSelfStep;

class LyncAddSelfStepRealPeer
    : public LyncStepPeerFixture<fsm::lync::ConferenceStateContext,
                                 ReleaseCounting<AddSelfStep>> {
protected:
    void LetGo(fsm::lync::ConferenceStateContext& context) override {
        context.SetUserSession(nullptr);
    }
    // The step of a state over a context toward the focus; on the loop.
    void Make() {
        m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
        m_context->SetLocalUserURI(Alice());
        m_context->SetConferenceURI(FocusUri());
        MakeStep("presenter");
    }
    void Execute() {
        OnLoop([&] {
            Make();
            m_step->Execute();
            EXPECT_EQ(m_context->GetCurrentStep(), m_step.get());
            ASSERT_NE(m_context->GetUserSession(), nullptr);
            EXPECT_TRUE(m_context->GetUserSession()->HasHandler(m_step->SessionHandler()));
        });
    }
};

std::string Answer(const std::string& status, const std::string& code) {
    return Reply(status, code.empty() ? "" : "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" "
                                             "requestId=\"1\" C3PVersion=\"1\" code=\"" +
                                                 code + "\"><addUser/></response>");
}

TEST_F(LyncAddSelfStepRealPeer, EachAnswerToTheAddUserInviteEndsInOneReport) {
    struct Case {
        const char* name;
        std::string answer;
        std::string report;
    };
    const Case cases[] = {
        {"success", Answer("200 OK", "success") + "  <recv request=\"ACK\"/>\n", "update"},
        {"pending", Answer("200 OK", "pending") + "  <recv request=\"ACK\"/>\n",
         "participant 213 0"},
        {"failure", Answer("200 OK", "failure") + "  <recv request=\"ACK\"/>\n",
         "participant 207 0"},
        {"accepted", Answer("202 Accepted", "success") + "  <recv request=\"ACK\"/>\n",
         "conference 3 status 202"},
        {"busy", Reply("486 Busy Here") + "  <recv request=\"ACK\"/>\n",
         "conference 3 status 486"},
        {"early then busy", Reply("183 Session Progress") + Reply("486 Busy Here") +
                                "  <recv request=\"ACK\"/>\n",
         "conference 3 status 486"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor::log::test::RootCapture capture("addself");
        auto focus = Focus(
            "  <recv request=\"INVITE\">\n    <action>\n"
            "      <ereg regexp=\"&lt;ci:user entity=&quot;sip:alice@127\\.0\\.0\\.1:[0-9]+&quot;&gt;"
            ".*&lt;ci:entry&gt;presenter&lt;/ci:entry&gt;\" search_in=\"body\" check_it=\"true\" "
            "assign_to=\"user\"/>\n    </action>\n  </recv>\n"
            "  <Reference variables=\"user\"/>\n" +
            c.answer);
        Execute();
        EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
        ASSERT_TRUE(WaitFor([&] { return !m_state->reports.empty(); }));
        OnLoop([&] {
            EXPECT_EQ(m_state->reports, std::vector<std::string>{c.report});
            // Let go of before the report: a later error of the session
            // reaches it no more.
            EXPECT_FALSE(m_context->GetUserSession()->HasHandler(m_step->SessionHandler()));
            EXPECT_EQ(m_context->GetCurrentStep(), nullptr);
            EXPECT_EQ(m_step->releases, 1);
            m_context->GetUserSession()->onError(KDTError::FailConnect);
            EXPECT_EQ(m_state->reports.size(), 1u);
        });
        const std::vector<std::string> lines = CategoryLines(capture, "conference.provisionStep");
        EXPECT_EQ(lines, (std::vector<std::string>{"AddSelfStep. AddSelfStep constructed",
                                                   "Execute. Sending an add user request"}));
        OnLoop([&] { Drop(); });
    }
}

// An error code of 0 is no failure: the step stays registered and waits.
TEST_F(LyncAddSelfStepRealPeer, ErrorZeroLeavesTheStepWaiting) {
    auto focus = Focus("  <recv request=\"INVITE\"/>\n" + Answer("200 OK", "success") +
                       "  <recv request=\"ACK\"/>\n");
    OnLoop([&] {
        Make();
        m_step->OnError(0L);
        m_step->Execute();
        m_step->OnError(0L);
        EXPECT_TRUE(m_state->reports.empty());
        EXPECT_TRUE(m_context->GetUserSession()->HasHandler(m_step->SessionHandler()));
    });
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    ASSERT_TRUE(WaitFor([&] { return !m_state->reports.empty(); }));
    EXPECT_EQ(Reports(), std::vector<std::string>{"update"});
}

// The context dropping the session the step waits on (it goes on the next
// turn) neither releases nor ends the step; its own release later finds the
// session gone.
TEST_F(LyncAddSelfStepRealPeer, TheSessionGoingAwayDoesNotReleaseTheStep) {
    auto focus = Focus("  <recv request=\"INVITE\"/>\n");
    Execute();
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    std::weak_ptr<conference::lync::UserSession> session;
    OnLoop([&] {
        session = m_context->GetUserSession();
        m_context->SetUserSession(nullptr);
    });
    ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return session.expired(); }); }));
    OnLoop([&] {
        EXPECT_EQ(m_step->releases, 0);
        EXPECT_EQ(m_context->GetCurrentStep(), m_step.get());
        EXPECT_NE(m_step->GetContext(), nullptr);
        EXPECT_TRUE(m_state->reports.empty());
        m_step->Release();
        EXPECT_EQ(m_step->releases, 1);
        EXPECT_EQ(m_context->GetCurrentStep(), nullptr);
    });
}

}  // namespace
}  // namespace conference::test
