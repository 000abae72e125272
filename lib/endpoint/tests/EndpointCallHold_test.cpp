// Local hold of an endpoint call against the fake SIP core and the scripted
// media session control, with real sockets in a network namespace: the
// state a hold waits in while its re-INVITE is out.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "EndpointCallMediaTestSupport.h"
#include "IsolatedNetwork.h"

namespace endpoint::test {
namespace {

class CallHoldTest : public CallMediaTest {
protected:
    // The handler is becoming ready: the first media is made active by hand.
    void SetUp() override {
        CallMediaTest::SetUp();
        OnLoop([&] { handler->SetState(HardwareHandler::State::HardwareInitializing); });
    }

    // Our call to bob, established.
    std::shared_ptr<MediaCall> Established() {
        auto call = Outgoing("hold");
        OnLoop([&] { EXPECT_TRUE(call->Invite()); });
        OnLoop([&] { handler->SetState(HardwareHandler::State::MediaActive); });
        const auto invite = LastSent("INVITE");
        EXPECT_NE(invite, nullptr);
        if (invite != nullptr) {
            EXPECT_TRUE(
                DeliverResponse(Reply(invite, 200, "b1", AudioOnlyAnswerTo(Body(invite), "sendrecv"))));
        }
        EXPECT_EQ(OnLoop([&] { return call->GetState(); }), zor::sip::ESTABLISHED);
        return call;
    }
};

TEST_F(CallHoldTest, HoldWaitsOnlyInAStateItsReinviteLeavesFrom) {
    VELMORA_NET_ISOLATED(.veth = true);
    auto call = Established();
    ASSERT_FALSE(HasFailure());
    // No hold re-INVITE leaves from MODE_PREPARING: refused, nothing changes.
    OnLoop([&] {
        EXPECT_FALSE(call->Hold(zor::sip::MODE_PREPARING));
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(call->GetMode(), zor::sip::KDCallMode_Active);
    });
    EXPECT_EQ(Sent("INVITE"), 1u);

    OnLoop([&] {
        EXPECT_TRUE(call->Hold(zor::sip::MODE_OFFERING));
        EXPECT_EQ(call->GetState(), zor::sip::MODE_OFFERING);
    });
    ASSERT_EQ(Sent("INVITE"), 2u);
    const auto reinvite = LastSent("INVITE");
    EXPECT_NE(Body(reinvite).find("a=sendonly"), std::string::npos) << Body(reinvite);
    ASSERT_TRUE(DeliverResponse(Reply(reinvite, 200, "b1", AudioOnlyAnswerTo(Body(reinvite), "recvonly"))));
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(call->GetMode(), zor::sip::KDCallMode_LocalHold);
        EXPECT_FALSE(call->ownsHardware());
        call->Hangup();
    });
    FinishTransactions();
}

// A session with a record for every medium and nothing to start.
HardwareHandler::SessionPtr IdleSession() {
    auto session = zor::mediaengine::test::LoopbackSession();
    for (auto kind : zor::mediaengine::test::kAllKinds) {
        auto& t = session->transport.at(kind, 0);
        t.is_set = t.receive_rtp = t.transmit_rtp = t.rtcp = false;
    }
    return session;
}

// Resuming from a local hold makes media active again on the released
// handler and ends in the active mode; when the handler cannot apply the
// call's session, the resume ends the call instead of waiting for media.
TEST_F(CallHoldTest, ResumeEndsInTheActiveModeOrEndsTheCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    struct Case {
        const char* name;
        bool applicable;
    };
    const Case cases[] = {{"media applies", true}, {"media cannot be applied", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnLoop([&] { handler->SetState(HardwareHandler::State::HardwareInitializing); });
        auto call = Established();
        ASSERT_FALSE(HasFailure());
        const std::size_t invites = Sent("INVITE");
        OnLoop([&] { EXPECT_TRUE(call->Hold(zor::sip::MODE_OFFERING)); });
        ASSERT_EQ(Sent("INVITE"), invites + 1);
        const auto hold = LastSent("INVITE");
        ASSERT_TRUE(DeliverResponse(Reply(hold, 200, "b1", AudioOnlyAnswerTo(Body(hold), "recvonly"))));
        OnLoop([&] {
            EXPECT_EQ(call->GetMode(), zor::sip::KDCallMode_LocalHold);
            EXPECT_EQ(handler->GetState(), HardwareHandler::State::HardwareReady);
            handler->next = c.applicable ? IdleSession() : nullptr;
            call->Resume();
        });
        if (c.applicable) {
            OnLoop([&] {
                EXPECT_EQ(call->GetState(), zor::sip::MODE_OFFERING);
                EXPECT_EQ(handler->GetState(), HardwareHandler::State::MediaActive);
            });
            ASSERT_EQ(Sent("INVITE"), invites + 2);
            const auto resume = LastSent("INVITE");
            EXPECT_EQ(Body(resume).find("a=sendonly"), std::string::npos) << Body(resume);
            ASSERT_TRUE(
                DeliverResponse(Reply(resume, 200, "b1", AudioOnlyAnswerTo(Body(resume), "sendrecv"))));
            OnLoop([&] {
                EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
                EXPECT_EQ(call->GetMode(), zor::sip::KDCallMode_Active);
                EXPECT_TRUE(call->ownsHardware());
                call->Hangup();
            });
        } else {
            OnLoop([&] {
                EXPECT_EQ(call->GetState(), zor::sip::FINISHED);
                EXPECT_EQ(call->GetError().GetCode(), 20009);
                EXPECT_FALSE(call->ownsHardware());
                EXPECT_EQ(handler->GetState(), HardwareHandler::State::HardwareReady);
            });
            EXPECT_EQ(Sent("INVITE"), invites + 1);
        }
        FinishTransactions();
        OnLoop([&] { handler->next = nullptr; });
    }
}

}  // namespace
}  // namespace endpoint::test
