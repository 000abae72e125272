// Hold, resume and the re-INVITEs this side sends: what each offers, how the
// answers move the call, waiting for the client slot, and glare (491)
// retried after the RFC 3261 delay.

#include <gtest/gtest.h>

#include "CallFixture.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

// Drives the hold and resume paths of the point call against a simulated peer and clock. Most
// tests follow one pattern: start an operation inside OnLoop, answer the request it sent, then
// compare the call's event log, state and mode.
class PointCallHoldTest : public CallFixture {
protected:
    // Transactions are finished while the fixture's environment still exists, hence before the
    // base class tears down.
    void TearDown() override {
        FinishTransactions();
        CallFixture::TearDown();
    }
    // First send times of this side's INVITEs (retransmissions left out),
    // in ms of the simulated clock.
    std::vector<long long> InviteTimes() const {
        std::vector<long long> out;
        // A resend carries the same message object, so comparing pointers rather than text tells
        // it from a new INVITE. The pointers stay valid because the entries of env->sent hold the
        // messages.
        std::vector<const SipMessage*> seen;
        for (const auto& s : env->sent) {
            if (s.isRequest && s.text.rfind("INVITE ", 0) == 0 &&
                std::find(seen.begin(), seen.end(), s.message.get()) == seen.end()) {
                seen.push_back(s.message.get());
                out.push_back(s.atMs);
            }
        }
        return out;
    }
};

TEST_F(PointCallHoldTest, HoldOffersAHeldSessionAndEndsOnLocalHold) {
    TestPointCall* call = Established();
    OnLoop([&] {
        EXPECT_TRUE(call->Hold(MODE_OFFERING));
        EXPECT_EQ(call->state, MODE_OFFERING);
        // The state changes before the session is stored, and the current session is stored before
        // the held one is created, so a refusal has something to go back to.
        EXPECT_EQ(call->Take(), (Strings{"onError 0", "state MODE_OFFERING acks=1",
                                         "storeCurrentSession", "createHeldSession 0"}));
    });
    EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("sendonly"));
    // Our sendonly offer is matched by recvonly. Only this 200 turns the mode into LocalHold;
    // nextMode is cleared and the client slot freed with it.
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    OnLoop([&] {
        // The count goes from 1 (call set-up) to 2, so the ACK is already out when ESTABLISHED is
        // reported.
        EXPECT_EQ(call->Take(), (Strings{"state ESTABLISHED acks=2", "stopActiveState"}));
        EXPECT_EQ(call->mode, KDCallMode_LocalHold);
        EXPECT_EQ(call->nextMode, KDCallMode_Invalid);
        EXPECT_FALSE(call->currentClient);
    });
    // The INVITE carried the offer and the 200 the answer, which leaves nothing for the ACK to
    // carry.
    EXPECT_EQ(Body(LastSent("ACK")), "");
}

TEST_F(PointCallHoldTest, HoldBeforeTheCallIsSetUpSendsNothing) {
    TestPointCall* call = Outgoing();
    TestPointCall* incoming = Incoming("", "in-hold");
    ASSERT_NE(incoming, nullptr);
    OnLoop([&] {
        // Hold succeeds in both calls without a request. The ringing one remembers the wish in
        // nextMode, and Answer() below uses it to choose the held session.
        EXPECT_TRUE(call->Hold(MODE_OFFERING));
        EXPECT_TRUE(incoming->Hold(MODE_OFFERING));
        EXPECT_EQ(call->state, IDLE);
        EXPECT_EQ(incoming->state, RECV_RINGING);
        EXPECT_EQ(incoming->nextMode, KDCallMode_LocalHold);
        // Answered on hold: 200 with a held session at once.
        incoming->Take();
        EXPECT_TRUE(incoming->Answer());
        EXPECT_EQ(incoming->TakeOnly("create"), Strings{"createHeldSession 0"});
        EXPECT_EQ(incoming->state, RECV_ACCEPTING);
    });
    EXPECT_EQ(Sent("INVITE"), 0U);
    EXPECT_EQ(Body(LastResponse(200)), PcmuSdp("sendonly"));
    OnLoop([&] {
        call->Take();
        // The state is forced to one where a hold is not accepted: the call returns false and
        // reports an error instead of keeping the wish.
        incoming->internalSetState(CALL_RINGING);
        EXPECT_FALSE(incoming->Hold(MODE_OFFERING));
        EXPECT_EQ(incoming->TakeOnly("onError"), Strings{"onError 2"});
    });
}

TEST_F(PointCallHoldTest, RefusedHoldRestoresTheSession) {
    TestPointCall* call = Established();
    OnLoop([&] { call->Hold(MODE_OFFERING); });
    AnswerLast("INVITE", 488);
    OnLoop([&] {
        // The filter matches from the start of an event: storeCurrentSession and createHeldSession
        // also contain "re" but are not expected here.
        EXPECT_EQ(call->TakeOnly("re"), Strings{"restoreCurrentSession"});
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_EQ(call->mode, KDCallMode_Active);
        EXPECT_EQ(call->nextMode, KDCallMode_Invalid);
    });
    // A refused hold does not block the next one. Take() drops what Hold itself logged, including
    // its "onError 0", so only the refusal's error is left.
    OnLoop([&] {
        call->Hold(MODE_OFFERING);
        call->Take();
    });
    AnswerLast("INVITE", 488);
    OnLoop([&] { EXPECT_EQ(call->TakeOnly("onError"), Strings{"onError 8"}); });
}

TEST_F(PointCallHoldTest, GlareIsRetriedAfterTheOwnersDelayThenGivenUp) {
    TestPointCall* call = Established();
    OnLoop([&] {
        call->Hold(MODE_OFFERING);
        call->Take();
    });
    for (int refusal = 1; refusal <= 3; ++refusal) {
        SCOPED_TRACE(refusal);
        const auto times = InviteTimes();
        // One INVITE set the call up and one offered the hold, so the first refusal sees 2, the
        // second 3 and the third 4.
        ASSERT_EQ(times.size(), static_cast<std::size_t>(refusal + 1));
        AnswerLast("INVITE", 491);
        OnLoop([&] {
            // No error while the retry waits; the call is still being held.
            EXPECT_EQ(call->TakeOnly("onError"), refusal < 3 ? Strings{} : Strings{"onError 8"});
            EXPECT_EQ(call->state, refusal < 3 ? MODE_OFFERING : ESTABLISHED);
        });
        if (refusal == 3) {
            break;
        }
        // We made the Call-ID, so RFC 3261 asks for a delay of 2.1 to 4 s in 10 ms units. Nothing
        // may go out in the first 2000 ms; the next 2010 ms reach 4010 ms, just past the upper
        // limit.
        RunForMs(2000, 10);
        EXPECT_EQ(InviteTimes().size(), times.size()) << "retried before 2.1 s";
        RunForMs(2010, 10);
        const auto after = InviteTimes();
        ASSERT_EQ(after.size(), times.size() + 1) << "not retried within 4 s";
        EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("sendonly"));
    }
    // Longer than the longest delay, so a further retry would show up. The total stays at 4:
    // set-up, hold and two retries.
    RunForMs(5000, 100);
    EXPECT_EQ(InviteTimes().size(), 4U);
    OnLoop([&] { EXPECT_EQ(call->mode, KDCallMode_Active); });
}

TEST_F(PointCallHoldTest, GlareRetryOfTheCalledSideWithinTwoSeconds) {
    TestPointCall* call = Incoming(PcmuSdp("sendrecv", "192.0.2.2"), "in-glare", true);
    ASSERT_NE(call, nullptr);
    // Our 200 needs bob's ACK before the call counts as established and can be held.
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBob(call, "ACK", 1)));
    OnLoop([&] {
        EXPECT_EQ(call->state, ESTABLISHED);
        call->Hold(MODE_OFFERING);
    });
    auto reinvite = LastSent("INVITE");
    ASSERT_TRUE(reinvite);
    ASSERT_TRUE(DeliverResponse(Reply(reinvite, 491, "x")));
    // The Call-ID is bob's, so the delay lies between 0 and 2 s. Both INVITEs counted are ours,
    // the hold and its retry, since the one that set the call up came in.
    RunForMs(2010, 10);
    ASSERT_EQ(InviteTimes().size(), 2U);
    auto retried = LastSent("INVITE");
    ASSERT_NE(retried, reinvite);
    ASSERT_TRUE(DeliverResponse(Reply(retried, 200, "x", PcmuSdp("recvonly", "192.0.2.2"))));
    OnLoop([&] {
        EXPECT_EQ(call->mode, KDCallMode_LocalHold);
        EXPECT_EQ(call->state, ESTABLISHED);
        // Filtered on the full text because the "onError 0" logged by Hold has not been taken from
        // the log.
        EXPECT_EQ(call->TakeOnly("onError 8"), Strings{});
    });
}

TEST_F(PointCallHoldTest, ResumeOffersActiveMediaOnceTheMediaIsReady) {
    TestPointCall* call = Established();
    OnLoop([&] { call->Hold(MODE_OFFERING); });
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    OnLoop([&] {
        call->Take();
        // Media start now waits for the explicit onActiveStateSuccess() below; until then the call
        // stays in MODE_PREPARING and the offer is not created.
        call->mediaStartsAtOnce = false;
        EXPECT_TRUE(call->Resume());
        EXPECT_EQ(call->Take(), (Strings{"onError 0", "state MODE_PREPARING acks=2",
                                         "prepareActiveState PASR_RESUME 0", "startActiveState"}));
        call->onActiveStateSuccess();
        EXPECT_EQ(call->Take(), (Strings{"state MODE_OFFERING acks=2", "resumeActiveSession"}));
    });
    EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("sendrecv"));
    AnswerLast("INVITE", 200, PcmuSdp("sendrecv", "192.0.2.2"));
    OnLoop([&] {
        EXPECT_EQ(call->mode, KDCallMode_Active);
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_TRUE(call->Resume());
        // The single event comes from the 200. Resuming a call that is already active succeeds
        // without another state change.
        EXPECT_EQ(call->TakeOnly("state"), Strings{"state ESTABLISHED acks=3"});
    });
}

TEST_F(PointCallHoldTest, IceReinviteGoesBeforeThePlainOne) {
    TestPointCall* call = Established();
    OnLoop([&] {
        // The unanswered INFO occupies the client slot, so both re-INVITEs are accepted but only
        // marked as pending. The plain one is requested first, yet the ICE one must go first.
        call->send_info_message(SdpPayload(PcmuSdp("sendrecv")), false);
        EXPECT_TRUE(call->Reinvite());
        EXPECT_TRUE(call->ICEReinvite());
        call->Take();
    });
    AnswerLast("INFO", 200);
    RunForMs(100);
    OnLoop([&] {
        EXPECT_EQ(call->TakeOnly("prepare"), Strings{"prepareActiveState PASR_ICE_REINVITE 0"});
        EXPECT_TRUE(call->pendingReinvite);
        EXPECT_FALSE(call->pendingIceReinvite);
    });
    AnswerLast("INVITE", 200, PcmuSdp("sendrecv", "192.0.2.2"));
    RunForMs(100);
    OnLoop([&] {
        EXPECT_EQ(call->TakeOnly("prepare"), Strings{"prepareActiveState PASR_REINVITE 0"});
        EXPECT_FALSE(call->pendingReinvite);
        EXPECT_EQ(call->state, MODE_OFFERING);
    });
    // Set-up, ICE and plain: the two pending requests were not merged into one.
    EXPECT_EQ(Sent("INVITE"), 3U);
}

TEST_F(PointCallHoldTest, ReinviteWithoutOfferTakesTheAnswerToTheAck) {
    TestPointCall* call = Established();
    OnLoop([&] {
        call->SetUseRemoteOffer(true);
        EXPECT_TRUE(call->Reinvite());
        EXPECT_EQ(call->state, MODE_OFFERING);
    });
    EXPECT_EQ(Body(LastSent("INVITE")), "");
    // With no offer in the INVITE, the 200 carries bob's offer and our answer has to go in the
    // ACK. His sendonly puts the call in RemoteHold.
    AnswerLast("INVITE", 200, PcmuSdp("sendonly", "192.0.2.2"));
    OnLoop([&] {
        EXPECT_EQ(call->mode, KDCallMode_RemoteHold);
        EXPECT_EQ(call->state, ESTABLISHED);
    });
    EXPECT_EQ(Body(LastSent("ACK")), PcmuSdp("inactive"));
}

TEST_F(PointCallHoldTest, ReinviteTimeOutHangsUp) {
    TestPointCall* call = Established();
    OnLoop([&] { call->Reinvite(); });
    // Passes the 32 s (64 times 500 ms) after which an unanswered INVITE transaction times out by
    // default in RFC 3261.
    RunForMs(33000, 500);
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        auto events = call->Take();
        EXPECT_NE(std::find(events.begin(), events.end(), "onError 4"), events.end());
    });
    // Nobody answers the BYE, so resends may add to the count.
    EXPECT_GE(Sent("BYE"), 1U);
}

TEST_F(PointCallHoldTest, DroppedPreparationLeavesNoClient) {
    TestPointCall* call = Established();
    OnLoop([&] {
        // Makes the preparation fail. Reinvite() must then return false, go back to ESTABLISHED
        // and leave the slot empty, or later requests would wait for a client that never finishes.
        call->prepares = false;
        EXPECT_FALSE(call->Reinvite());
        EXPECT_FALSE(call->currentClient);
        EXPECT_EQ(call->state, ESTABLISHED);
    });
    // Only the INVITE that set up the call.
    EXPECT_EQ(Sent("INVITE"), 1U);
}

}  // namespace
}  // namespace zor::sip::test
