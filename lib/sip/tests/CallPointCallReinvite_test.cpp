// The far end's re-INVITEs: holds answered at once, media changes handed to
// the endpoint's call, offerless ones answered with our offer, refusals, and
// the exchange completed by the ACK.

#include <gtest/gtest.h>

#include "CallFixture.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

// Each test starts from an established call and plays bob's side. His re-INVITEs are numbered from
// 2 upwards, and an ACK repeats the number of the INVITE it completes.
class PointCallReinviteTest : public CallFixture {
protected:
    void TearDown() override {
        FinishTransactions();
        CallFixture::TearDown();
    }
};

TEST_F(PointCallReinviteTest, FarEndHoldIsAnsweredAndTakesEffectOnTheAck) {
    TestPointCall* call = Established();
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), FromBob(call, "INVITE", 2, PcmuSdp("sendonly", "192.0.2.2"))));
    OnLoop([&] {
        // The whole event list is compared, so the order counts: the state changes before the
        // session is created.
        EXPECT_EQ(call->Take(), (Strings{"updateActiveState UASR_INCOMING_REINVITE 1",
                                         "state MODE_REPLYING acks=1", "createActiveSession 0"}));
        // Between the 200 and the ACK the new mode is parked in nextMode while mode keeps its old
        // value; the ACK moves it over and resets nextMode to Invalid.
        EXPECT_EQ(call->nextMode, KDCallMode_RemoteHold);
        EXPECT_EQ(call->mode, KDCallMode_Active);
    });
    EXPECT_EQ(SentCodes().back(), 200);
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBob(call, "ACK", 2)));
    OnLoop([&] {
        EXPECT_EQ(call->mode, KDCallMode_RemoteHold);
        EXPECT_EQ(call->nextMode, KDCallMode_Invalid);
        EXPECT_EQ(call->state, ESTABLISHED);
    });
}

// Without an offer in the INVITE, ours travels in the 200 and bob's answer in the ACK. As this
// side holds the call, the offer must be sendonly; sendrecv would lift the hold.
TEST_F(PointCallReinviteTest, OfferlessReinviteOnALocallyHeldCallStaysHeld) {
    TestPointCall* call = Established();
    OnLoop([&] { call->Hold(MODE_OFFERING); });
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    // Discards the events of the hold itself, so the check below sees those of bob's re-INVITE
    // alone.
    OnLoop([&] { call->Take(); });
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBob(call, "INVITE", 2)));
    OnLoop([&] {
        EXPECT_EQ(call->TakeOnly("create"), Strings{"createHeldSession 0"});
        EXPECT_EQ(call->state, MODE_REPLYING);
    });
    EXPECT_EQ(Body(LastResponse(200)), PcmuSdp("sendonly"));
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), FromBob(call, "ACK", 2, PcmuSdp("recvonly", "192.0.2.2"))));
    OnLoop([&] {
        EXPECT_EQ(call->mode, KDCallMode_LocalHold);
        EXPECT_EQ(call->state, ESTABLISHED);
    });
}

TEST_F(PointCallReinviteTest, MediaChangeWaitsForTheEndpointsAnswer) {
    TestPointCall* call = Established();
    // Leaves the decision open, so the test can first refuse and then accept in the endpoint's
    // place.
    OnLoop([&] { call->autoAcceptReinvite = false; });
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), FromBob(call, "INVITE", 2, PcmuSdp("sendrecv", "192.0.2.7"))));
    OnLoop([&] {
        EXPECT_EQ(call->Take(), (Strings{"onReinvite", "updateActiveState UASR_INCOMING_REINVITE 1",
                                         "state MODE_REPLYING acks=1", "onReinviteAccept"}));
        EXPECT_TRUE(call->CanAcceptReinvite());
        call->ReinviteReject(SipStatusCode(488));
        EXPECT_FALSE(call->CanAcceptReinvite());
        // Back to what the call was.
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_EQ(call->nextMode, KDCallMode_Invalid);
    });
    EXPECT_EQ(SentCodes().back(), 488);

    // A refused change must not block the next one: number 2 ended with 488, and number 3, with
    // another media address, is accepted with 200.
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), FromBob(call, "INVITE", 3, PcmuSdp("sendrecv", "192.0.2.8"))));
    OnLoop([&] {
        call->Take();
        call->ReinviteAccept();
    });
    EXPECT_EQ(Body(LastResponse(200)), PcmuSdp("sendrecv"));
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBob(call, "ACK", 3)));
    OnLoop([&] {
        EXPECT_EQ(call->mode, KDCallMode_Active);
        EXPECT_EQ(call->state, ESTABLISHED);
    });
}

TEST_F(PointCallReinviteTest, RefusalsByStateAndOffer) {
    TestPointCall* call = Established();
    // An offer the media cannot take.
    OnLoop([&] { call->updates = false; });
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), FromBob(call, "INVITE", 2, PcmuSdp("sendonly", "192.0.2.2"))));
    EXPECT_EQ(SentCodes().back(), 406);
    // No SDP in a mode that has nothing to offer.
    OnLoop([&] {
        // Media updates are allowed again, so the mode is the one remaining cause of the second
        // 406.
        call->updates = true;
        call->setMode(KDCallMode_ActiveNoMedia);
    });
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBob(call, "INVITE", 3)));
    EXPECT_EQ(SentCodes().back(), 406);
    // While this side's media is being prepared.
    OnLoop([&] {
        call->setMode(KDCallMode_Active);
        call->internalSetState(MODE_PREPARING);
    });
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), FromBob(call, "INVITE", 4, PcmuSdp("sendrecv", "192.0.2.2"))));
    EXPECT_EQ(SentCodes().back(), 480);
    // The refusal must leave this side's own preparation as it was.
    OnLoop([&] { EXPECT_EQ(call->state, MODE_PREPARING); });
}

// Both holds end up applied, one after the other: bob's retry puts the call in RemoteHold, then
// our repeated offer moves it to LocalHold.
TEST_F(PointCallReinviteTest, CrossingReinvitesTheFarEndsRetryGoesFirst) {
    TestPointCall* call = Established();
    OnLoop([&] { call->Hold(MODE_OFFERING); });
    // Ours is outstanding: the dialog's service refuses the far end's.
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), FromBob(call, "INVITE", 2, PcmuSdp("sendonly", "192.0.2.2"))));
    EXPECT_EQ(SentCodes().back(), 491);
    // Ours is refused as well; the far end's retry comes before ours is due
    // and is taken up.
    AnswerLast("INVITE", 491);
    // Clears the events up to our 491, so the onError checked below was recorded after it.
    OnLoop([&] { call->Take(); });
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), FromBob(call, "INVITE", 3, PcmuSdp("sendonly", "192.0.2.2"))));
    EXPECT_EQ(SentCodes().back(), 200);
    OnLoop([&] { EXPECT_EQ(call->state, MODE_REPLYING); });
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBob(call, "ACK", 3)));
    RunForMs(100);
    // Then ours goes again, now from a call the far end holds.
    OnLoop([&] {
        EXPECT_EQ(call->mode, KDCallMode_RemoteHold);
        EXPECT_EQ(call->state, MODE_OFFERING);
        EXPECT_EQ(call->TakeOnly("onError"), (Strings{"onError 0"}));
    });
    // Bob already holds the call, so adding our hold leaves no direction open: the offer is
    // inactive, not the sendonly of a hold on an active call.
    EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("inactive"));
    AnswerLast("INVITE", 200, PcmuSdp("inactive", "192.0.2.2"));
    OnLoop([&] {
        EXPECT_EQ(call->mode, KDCallMode_LocalHold);
        EXPECT_EQ(call->state, ESTABLISHED);
    });
}

TEST_F(PointCallReinviteTest, CancelledReinviteIsReported) {
    TestPointCall* call = Established();
    // Without the automatic answer the INVITE stays pending; once it had a final response, a
    // CANCEL would have no effect.
    OnLoop([&] { call->autoAcceptReinvite = false; });
    auto reinvite = FromBob(call, "INVITE", 2, PcmuSdp("sendrecv", "192.0.2.7"));
    ASSERT_TRUE(DeliverRequest(PeerHop(), reinvite));
    // A CANCEL must repeat the INVITE's Via, Call-ID, From, To and CSeq number, so it is made from
    // the INVITE's own text. Both method names have six letters, which is why the replacements
    // keep their length.
    std::string text = reinvite->ToString();
    text.replace(0, 6, "CANCEL");
    const std::size_t cseq = text.find("CSeq: 2 INVITE");
    ASSERT_NE(cseq, std::string::npos);
    text.replace(cseq, 14, "CSeq: 2 CANCEL");
    const std::size_t type = text.find("Content-Type");
    // Cuts the text at Content-Type to drop the SDP, which relies on the headers a CANCEL needs
    // standing before it.
    text = text.substr(0, type) + "Content-Length: 0\r\n\r\n";
    ASSERT_TRUE(DeliverRequest(PeerHop(), RequestFromWire(text)));
    OnLoop([&] { EXPECT_EQ(call->TakeOnly("onReinviteCancel"), Strings{"onReinviteCancel"}); });
    auto codes = SentCodes();
    // Searched for anywhere in the list, because the CANCEL gets a response of its own and the 487
    // need not be last.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 487), codes.end());
}

}  // namespace
}  // namespace zor::sip::test
