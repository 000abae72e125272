// Idle inhibition driven by the endpoint, call and conference events the
// controller listens to, on a logind mock and a screen saver mock each on a
// private bus. The endpoint's real call collection decides which calls are
// active.

#include "MediaEngine/SystemUiController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConferenceFakes.h"
#include "ConferenceTestEndpoint.h"
#include "MediaEngineLib/SystemUi.h"
#include "MockLogind.h"
#include "ThreadNames.h"
#include "conference/Conferences.h"
#include "endpoint/EndpointCall.h"

namespace {

using zor::test::MockLogind;
using zor::test::MockScreenSaver;

// The test endpoint's parts with the endpoint's own call collection.
class RealCallsParts : public endpoint::test::CstaTestEndpointParts {
public:
    std::shared_ptr<endpoint::EndpointBaseCalls> MakeCalls(EndpointBase& endpoint) override {
        return EndpointBaseParts::MakeCalls(endpoint);
    }
};

class SystemUiControllerRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_logind.Problem().empty() || !m_screenSaver.Problem().empty()) {
            GTEST_SKIP() << m_logind.Problem() << m_screenSaver.Problem();
        }
        SystemUi::Shutdown();
        m_endpoint = std::make_shared<conference::test::ConferenceTestEndpoint>(
            "idle", m_store, std::make_shared<RealCallsParts>());
        m_endpoint->Create();
        m_endpoint->EndpointBase::EndpointEvents::AddHandler(m_controller.get());
        m_conferences = std::make_shared<conference::Conferences>(m_endpoint.get());
        m_endpoint->conferences = m_conferences;
        m_conferences->ConferenceEvents::AddHandler(m_controller.get());
    }
    void TearDown() override {
        if (m_endpoint) {
            m_conferences->Terminate();
            m_endpoint->conferences.reset();
            m_endpoint->Destroy();
        }
        SystemUi::Shutdown();
    }

    std::shared_ptr<EndpointCall> Call(const std::string& user) {
        auto call = m_endpoint->CreateCall("sip:" + user + "@198.18.0.2", zor::sip::SIP_STANDARD);
        EXPECT_NE(call, nullptr);
        return call;
    }
    bool Follows(const std::shared_ptr<EndpointCall>& call) const {
        return call->GetEventsSource().HasHandler(
            static_cast<EndpointCallEventHandler*>(m_controller.get()));
    }
    int Inhibitors() const {
        const std::string listed = m_logind.Inhibitors();
        int count = 0;
        const std::string entry = "('idle', 'Velmora'";
        for (auto at = listed.find(entry); at != std::string::npos; at = listed.find(entry, at + 1)) {
            ++count;
        }
        return count;
    }
    // The logind lock, how often the screen saver was asked and released,
    // and the switch itself agree once the bus calls are done.
    void ExpectIdle(bool inhibited, int inhibits, int uninhibits) {
        EXPECT_EQ(SystemUi::Instance()->IsIdleInhibited(), inhibited);
        EXPECT_TRUE(SystemUi::Instance()->WaitUntilApplied());
        EXPECT_EQ(Inhibitors(), inhibited ? 1 : 0) << m_logind.Inhibitors();
        EXPECT_EQ(m_screenSaver.CallCount("Inhibit"), inhibits) << m_screenSaver.Calls();
        EXPECT_EQ(m_screenSaver.CallCount("UnInhibit"), uninhibits) << m_screenSaver.Calls();
    }

    MockLogind m_logind;
    MockScreenSaver m_screenSaver;
    zor::base::SettingsIO m_store = zor::base::SettingsIO::CreateDummySettingsIO("idle");
    std::shared_ptr<SystemUiController> m_controller = std::make_shared<SystemUiController>();
    std::shared_ptr<conference::test::ConferenceTestEndpoint> m_endpoint;
    std::shared_ptr<conference::Conferences> m_conferences;
};

TEST_F(SystemUiControllerRealPeer, OneCallTwoCallsAndTheirHangUps) {
    const auto first = Call("bob");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Follows(first));
    ExpectIdle(true, 1, 0);
    first->internalSetState(zor::sip::CALL_PREPARING);
    first->internalSetState(zor::sip::CALL_RINGING);
    first->internalSetState(zor::sip::ESTABLISHED);
    ExpectIdle(true, 1, 0);

    // A second call while the first is up: still one of each.
    const auto second = Call("carol");
    ASSERT_NE(second, nullptr);
    second->internalSetState(zor::sip::CALL_PREPARING);
    second->internalSetState(zor::sip::ESTABLISHED);
    ExpectIdle(true, 1, 0);

    first->internalSetState(zor::sip::FINISHED);
    EXPECT_FALSE(Follows(first));
    ExpectIdle(true, 1, 0);
    second->internalSetState(zor::sip::FINISHED);
    EXPECT_FALSE(Follows(second));
    EXPECT_TRUE(m_logind.WaitForInhibitor("Velmora", false)) << m_logind.Inhibitors();
    ExpectIdle(false, 1, 1);
}

TEST_F(SystemUiControllerRealPeer, ALocalHoldReleasesAtItsNextStateChange) {
    const auto call = Call("bob");
    ASSERT_NE(call, nullptr);
    call->internalSetState(zor::sip::CALL_PREPARING);
    call->internalSetState(zor::sip::ESTABLISHED);
    ExpectIdle(true, 1, 0);
    // The hold is offered (still active), then the call is established on
    // local hold.
    call->internalSetState(zor::sip::MODE_OFFERING);
    call->setMode(zor::sip::KDCallMode_LocalHold);
    ExpectIdle(true, 1, 0);
    call->internalSetState(zor::sip::ESTABLISHED);
    ExpectIdle(false, 1, 1);
    EXPECT_TRUE(Follows(call));
    // Resuming makes it active again.
    call->internalSetState(zor::sip::MODE_OFFERING);
    ExpectIdle(true, 2, 1);
    call->setMode(zor::sip::KDCallMode_Active);
    call->internalSetState(zor::sip::ESTABLISHED);
    ExpectIdle(true, 2, 1);
    call->internalSetState(zor::sip::FINISHED);
    ExpectIdle(false, 2, 2);
}

TEST_F(SystemUiControllerRealPeer, AnIncomingCallStillRingingReleasesAtItsNextStateChange) {
    const auto call = Call("dave");
    ASSERT_NE(call, nullptr);
    call->internalSetState(zor::sip::FINISHED);
    ExpectIdle(false, 1, 1);
    const auto incoming = Call("erin");
    ASSERT_NE(incoming, nullptr);
    m_endpoint->DispatchOnIncomingCall(incoming.get());
    EXPECT_TRUE(Follows(incoming));
    ExpectIdle(true, 2, 1);
    incoming->internalSetState(zor::sip::RECV_RINGING);
    ExpectIdle(false, 2, 2);
}

TEST_F(SystemUiControllerRealPeer, AConferenceInhibitsUntilItGoesWithNoActiveCall) {
    auto service =
        std::make_shared<conference::test::FakeConferenceService>("sip:engine@e.example.com",
                                                                   KDCST_CSTA, m_endpoint.get());
    const auto make = [&](const std::string& id) {
        return std::make_shared<conference::test::FakeConference>(m_endpoint.get(), service, id);
    };
    m_conferences->AddConference(make("c1"), true);
    ExpectIdle(true, 1, 0);
    // Removing a conference while a call is established leaves it on.
    const auto call = Call("bob");
    ASSERT_NE(call, nullptr);
    call->internalSetState(zor::sip::CALL_PREPARING);
    call->internalSetState(zor::sip::ESTABLISHED);
    m_conferences->RemoveConference("c1");
    ExpectIdle(true, 1, 0);
    call->internalSetState(zor::sip::FINISHED);
    ExpectIdle(false, 1, 1);
    // Without an active call the removal turns it off.
    m_conferences->AddConference(make("c2"), true);
    ExpectIdle(true, 2, 1);
    m_conferences->RemoveConference("c2");
    ExpectIdle(false, 2, 2);
    m_conferences->RemoveConference("c2");
    ExpectIdle(false, 2, 2);
}

// A controller that goes before its calls leaves them: their later events
// reach no one.
TEST_F(SystemUiControllerRealPeer, AControllerThatGoesLeavesTheCallsItFollows) {
    // Another endpoint's controller keeps the inhibitor.
    const auto other = std::make_unique<SystemUiController>();
    const auto call = Call("bob");
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(Follows(call));
    m_endpoint->EndpointBase::EndpointEvents::RemoveHandler(m_controller.get());
    m_conferences->ConferenceEvents::RemoveHandler(m_controller.get());
    EndpointCallEventHandler* raw = m_controller.get();
    m_controller.reset();
    EXPECT_FALSE(call->GetEventsSource().HasHandler(raw));
    call->internalSetState(zor::sip::CALL_PREPARING);
    call->internalSetState(zor::sip::FINISHED);
    ExpectIdle(true, 1, 0);
}

// The last controller to go (the engine's end) releases the inhibitor and
// ends its worker thread; one that is not the last leaves them be.
TEST_F(SystemUiControllerRealPeer, TheLastControllerToGoReleasesTheInhibitorAndItsThread) {
    auto other = std::make_unique<SystemUiController>();
    const auto call = Call("bob");
    ASSERT_NE(call, nullptr);
    call->internalSetState(zor::sip::CALL_PREPARING);
    call->internalSetState(zor::sip::ESTABLISHED);
    ExpectIdle(true, 1, 0);
    EXPECT_EQ(zor::base::test::CountThreadsNamed("idle-inhibit"), 1);
    other.reset();
    ExpectIdle(true, 1, 0);
    m_endpoint->EndpointBase::EndpointEvents::RemoveHandler(m_controller.get());
    m_conferences->ConferenceEvents::RemoveHandler(m_controller.get());
    m_controller.reset();
    // Joined: the release was made first.
    EXPECT_EQ(zor::base::test::CountThreadsNamed("idle-inhibit"), 0);
    EXPECT_EQ(Inhibitors(), 0) << m_logind.Inhibitors();
    EXPECT_EQ(m_screenSaver.CallCount("Inhibit"), 1) << m_screenSaver.Calls();
    EXPECT_EQ(m_screenSaver.CallCount("UnInhibit"), 1) << m_screenSaver.Calls();
}

}  // namespace
