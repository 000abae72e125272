// The point call's states and modes: names, the transition table, the
// primitives that change them, the ring timer, and when an ended call may go.

#include <gtest/gtest.h>

#include "CallFixture.h"
#include "zor/base/NtpTime.h"
#include "zor/sip/PointCall.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

// Only the hooks the state machine itself reaches record anything.
class MinimalPointCall : public PointCall {
public:
    using PointCall::PointCall;

    void onNewState() override { events.push_back(std::string("state ") + getStateName(state)); }
    void onError(Error error) override { events.push_back("onError " + std::to_string(error)); }
    void onRingTimerExpired(RingTimer*) override { events.push_back("ring"); }
    void OnCSTAResponseFailed(const std::shared_ptr<SipRequest>& request) override {
        events.push_back("cstaFailed " + request->m_pPayload->GetData());
    }

    void doHangup(bool, int, const std::string&) override {}
    void onUpdatedContext() override {}
    PayloadPtr OnInvitePayloadRequested(InviteClient*) override { return nullptr; }
    void onConnectionError(SipInviteClient*, SipFullClient::ConnectionError) override {}
    void onGenericFailure(SipInviteClient*, const std::shared_ptr<SipResponse>&) override {}
    void onSipTransportSelected(SipInviteClient*, const Hop&) override {}
    void onSipLocalAddressSelected(SipInviteClient*, const Hop&) override {}
    void onReinviteSucceeded(SipReinviteClient*, bool) override {}
    void onReinviteTimeout(SipReinviteClient*) override {}
    void onReinviteFailed(SipReinviteClient*, const SipStatusCode&) override {}
    bool retryOnIncompatibleTransportProtocol() override { return false; }
    void onCliInviteProvisional(Dialog*, const SipStatusCode&) override {}
    void onCliInviteSucceeded(Dialog*, bool) override {}
    void onCliInviteFinished(Dialog*) override {}
    void onCliInviteTimeout(Dialog*) override {}
    void onCliInviteFailed(Dialog*, const std::shared_ptr<SipResponse>&) override {}
    void onSrvInvite(Dialog*) override {}
    void onSrvInviteCancelled(Dialog*) override {}
    void onSrvAck(Dialog*) override {}
    void onSrvAckTimeout(Dialog*) override {}
    void onSrvReinvite(Dialog*) override {}
    void onSrvReinviteAck(Dialog*) override {}
    void onBye(Dialog*, const std::shared_ptr<SipRequest>&) override {}
    void onInfo(Dialog*) override {}
    void onOptions(Dialog*) override {}
    void onRefer(Dialog*) override {}
    void onNotify(Dialog*) override {}
    void onInfoResponse(InfoClient*, const std::shared_ptr<SipResponse>&) override {}
    void onInfoFailed(InfoClient*) override {}
    void onOptionsResponse(OptionsClient*, const std::shared_ptr<SipResponse>&) override {}
    void onOptionsFailed(OptionsClient*) override {}
    void onReferResponse(ReferClient*, const std::shared_ptr<SipResponse>&) override {}
    void onReferFailed(ReferClient*) override {}
    PayloadPtr createHeldSession(bool) override { return nullptr; }
    PayloadPtr createActiveSession(bool) override { return nullptr; }
    PayloadPtr resumeActiveSession() override { return nullptr; }
    bool isHeldSession(const PayloadPtr&, bool) const override { return false; }
    bool isActiveSession(const PayloadPtr&) const override { return false; }
    void onInvite(const PayloadPtr&) override {}
    void onReinvite() override {}
    void onReinviteAccept() override {}
    void onReinviteCancel() override {}
    bool readyForActiveState() override { return true; }
    bool prepareActiveState(PrepareActiveStateReason, bool) override { return true; }
    bool updateActiveState(UpdateActiveStateReason, const PayloadPtr&, bool) override {
        return true;
    }
    void startActiveState() override {}
    void stopActiveState() override {}
    void cleanupActiveState() override {}
    void onMarkAsDeletable() override {}
    bool hasEmptySDP(const PayloadPtr&) const override { return false; }
    PayloadPtr createEmptySession() override { return nullptr; }
    void onTransferOffered() override {}

    std::vector<std::string> events;
};

zor::base::NtpTime Seconds(unsigned seconds) {
    zor::base::NtpTime time;
    time.SetTimeSeconds(seconds);
    return time;
}

TEST(PointCallNames, StatesModesAndReasons) {
    EXPECT_STREQ(PointCall::getStateName(IDLE), "IDLE");
    EXPECT_STREQ(PointCall::getStateName(TRANSFER_IN_PROGRESS), "TRANSFER_IN_PROGRESS");
    EXPECT_STREQ(PointCall::getStateName(FINISHED), "FINISHED");
    for (int unnamed : {2, 6, 18, -1}) {
        EXPECT_STREQ(PointCall::getStateName(static_cast<KDCallState>(unnamed)), "<unknown>");
    }
    EXPECT_STREQ(PointCall::getModeName(KDCallMode_ActiveNoMedia), "ActiveNoMedia");
    EXPECT_STREQ(PointCall::getModeName(KDCallMode_Loopback), "Loopback");
    EXPECT_STREQ(PointCall::getModeName(static_cast<KDCallMode>(7)), "<unknown>");
    EXPECT_STREQ(PointCall::ReasonToString(static_cast<PointCall::PrepareActiveStateReason>(5)),
                 "<<unknown>>");
    EXPECT_STREQ(PointCall::ReasonToString(PointCall::PASR_ICE_REINVITE), "PASR_ICE_REINVITE");
    EXPECT_STREQ(PointCall::ReasonToString(PointCall::UASR_REINVITE_ACK), "UASR_REINVITE_ACK");
    EXPECT_STREQ(PointCall::ReasonToString(static_cast<PointCall::UpdateActiveStateReason>(6)),
                 "<<unknown>>");

    const std::pair<KDCallMode, bool> modes[] = {
        {KDCallMode_Invalid, false},   {KDCallMode_Idle, false},
        {KDCallMode_Active, true},     {KDCallMode_LocalHold, false},
        {KDCallMode_RemoteHold, true}, {KDCallMode_ActiveNoMedia, true},
        {KDCallMode_Loopback, true},
    };
    for (const auto& [mode, active] : modes) {
        EXPECT_EQ(PointCall::isActiveStateMode(mode), active) << mode;
    }
}

TEST(PointCallNames, TransitionTable) {
    int allowed = 0;
    for (int from = 0; from < 18; ++from) {
        for (int to = 0; to < 18; ++to) {
            const bool ok = PointCall::isTransitionAllowed(static_cast<KDCallState>(from),
                                                           static_cast<KDCallState>(to));
            allowed += ok;
            if (from == INVALID || from == FINISHED) {
                EXPECT_FALSE(ok) << from << "->" << to;
            } else if (to == FINISHED) {
                EXPECT_TRUE(ok) << from << "->" << to;
            }
        }
    }
    // Every allowed pair, counted row by row from the table.
    EXPECT_EQ(allowed, 5 + 2 + 2 + 4 + 3 + 2 + 2 + 2 + 3 + 7 + 2 + 3 + 4 + 6 + 7 + 8);
    EXPECT_TRUE(PointCall::isTransitionAllowed(ESTABLISHED, ESTABLISHED));
    EXPECT_TRUE(PointCall::isTransitionAllowed(TRANSFER_IN_PROGRESS, TRANSFER_IN_PROGRESS));
    EXPECT_TRUE(PointCall::isTransitionAllowed(TRANSFER_OFFERED, CALL_INVITING));
    EXPECT_TRUE(PointCall::isTransitionAllowed(RECV_ACCEPTING, TRANSFER_IN_PROGRESS));
    EXPECT_FALSE(PointCall::isTransitionAllowed(IDLE, ESTABLISHED));
    EXPECT_FALSE(PointCall::isTransitionAllowed(MODE_PREPARING, ESTABLISHED));
    EXPECT_FALSE(PointCall::isTransitionAllowed(TRANSFER_ACCEPTED, TRANSFER_ACCEPTED));
    EXPECT_FALSE(PointCall::isTransitionAllowed(static_cast<KDCallState>(18), FINISHED));
}

class PointCallTest : public CallFixture {
protected:
    MinimalPointCall* NewCall() {
        return OnLoop([&] {
            pointCalls.push_back(std::make_unique<MinimalPointCall>("", &endpoint, SIP_STANDARD));
            return pointCalls.back().get();
        });
    }
    void TearDown() override {
        OnLoop([&] { pointCalls.clear(); });
        FinishTransactions();
        CallFixture::TearDown();
    }
    std::vector<std::unique_ptr<MinimalPointCall>> pointCalls;
};

TEST_F(PointCallTest, StateChangesStopTheRingTimerOnlyWhenTheCallIsSettled) {
    auto* call = NewCall();
    OnLoop([&] {
        EXPECT_EQ(call->state, IDLE);
        EXPECT_EQ(call->mode, KDCallMode_Idle);
        EXPECT_EQ(call->nextMode, KDCallMode_Invalid);
        call->startRingTimer(Seconds(50));
        call->internalSetState(CALL_RINGING);
        EXPECT_EQ(call->previousState, IDLE);
    });
    RunForMs(50100);
    OnLoop([&] {
        EXPECT_EQ(call->events, (Strings{"state CALL_RINGING", "ring"}));
        call->events.clear();
        call->startRingTimer(Seconds(50));
        call->internalSetState(ESTABLISHED);
    });
    RunForMs(50100);
    OnLoop([&] {
        EXPECT_EQ(call->events, Strings{"state ESTABLISHED"});
        EXPECT_FALSE(call->ringTimer);
        call->setNextMode(KDCallMode_LocalHold);
        call->setMode(KDCallMode_Active);
        EXPECT_EQ(call->previousMode, KDCallMode_Idle);
        EXPECT_EQ(call->nextMode, KDCallMode_LocalHold);
    });
}

TEST_F(PointCallTest, OnlyTheSecondRingTimerFires) {
    auto* call = NewCall();
    OnLoop([&] {
        call->startRingTimer(Seconds(20));
        call->startRingTimer(Seconds(32));
    });
    RunForMs(31900);
    OnLoop([&] { EXPECT_EQ(call->events, Strings{}); });
    RunForMs(200);
    OnLoop([&] { EXPECT_EQ(call->events, Strings{"ring"}); });
}

TEST_F(PointCallTest, WaitOnlyWhileRinging) {
    auto* outgoing = NewCall();
    OnLoop([&] {
        outgoing->internalSetState(CALL_RINGING);
        outgoing->events.clear();
        EXPECT_FALSE(outgoing->wait());
        EXPECT_EQ(outgoing->events, Strings{"onError 2"});

        // An incoming call starts ringing: waiting stops its ring timer.
        outgoing->state = RECV_RINGING;
        outgoing->events.clear();
        outgoing->startRingTimer(Seconds(60));
        EXPECT_TRUE(outgoing->wait());
    });
    RunForMs(60100);
    OnLoop([&] { EXPECT_EQ(outgoing->events, Strings{}); });
}

TEST_F(PointCallTest, DeletableOnlyWhenIdleOrFinishedUnlessForced) {
    auto* call = NewCall();
    OnLoop([&] {
        call->internalSetState(ESTABLISHED);
        EXPECT_FALSE(call->isDeletable(false));
        EXPECT_TRUE(call->isDeletable(true));
        EXPECT_TRUE(call->CanActivateDialog(nullptr));
        call->internalSetState(FINISHED);
        EXPECT_FALSE(call->CanActivateDialog(nullptr));
        EXPECT_TRUE(call->isDeletable(false));
    });
}

TEST_F(PointCallTest, EndedCallIsNotKeptByInactiveDialogs) {
    auto* call = NewCall();
    OnLoop([&] {
        call->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
        call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
        call->setRemoteAddress("sip:bob@192.0.2.2", "");
        auto invite = std::make_shared<Call::InviteClient>(call);
        call->currentClient = invite;
        invite->Start();
    });
    auto invite = LastSent("INVITE");
    ASSERT_TRUE(invite);
    ASSERT_TRUE(DeliverResponse(ResponseTo(invite, 180, "A")));
    ASSERT_TRUE(DeliverResponse(ResponseTo(invite, 180, "B")));
    OnLoop([&] {
        call->internalSetState(FINISHED);
        call->activeDialog.reset();
        ASSERT_EQ(call->inactiveDialogs.size(), 1u);
        // The INVITE client is still current: not yet.
        EXPECT_FALSE(call->isDeletable(false));
        EXPECT_EQ(call->inactiveDialogs.size(), 1u);
        call->cancelAndRetireClient();
        ASSERT_EQ(call->retiredClients.size(), 1u);
        call->deleteClient(call->retiredClients.front().get());
        // Only the inactive dialog is left: it does not keep the call.
        EXPECT_EQ(call->inactiveDialogs.size(), 1u);
        EXPECT_TRUE(call->isDeletable(false));
        EXPECT_TRUE(call->inactiveDialogs.empty());
    });
    // The peer ends the cancelled INVITE.
    EXPECT_TRUE(DeliverResponse(ResponseTo(invite, 487, "B")));
}

TEST_F(PointCallTest, DroppedCstaRequestsAreReportedAsFailed) {
    endpoint.cstaEnabled = true;
    auto* call = NewCall();
    OnLoop([&] {
        call->send_csta_request("<MakeCall/>");
        call->send_info_message(
            std::make_shared<
                SipSimplePayload<SipMediaType::TYPE_TEXT, SipMediaType::SUBTYPE_PLAIN>>("not csta"),
            false);
        EXPECT_TRUE(call->infoQueue.empty());
        EXPECT_EQ(call->events, Strings{"cstaFailed <MakeCall/>"});
    });
}

}  // namespace
}  // namespace zor::sip::test
