// Ending a point call: what a hang-up sends in each state, 2xx responses
// that arrive after it, the far end's BYE with its disconnection reasons,
// and the order in which deferred work takes the freed client slot.

#include <gtest/gtest.h>

#include "CallFixture.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

class PointCallTeardownTest : public CallFixture {
protected:
    void TearDown() override {
        // The transactions are run out while the fixture still stands; the base teardown comes
        // last because it takes down what they use.
        FinishTransactions();
        CallFixture::TearDown();
    }
};

TEST_F(PointCallTeardownTest, HangupOfAnUnansweredIncomingCall) {
    // The refusal code depends on the endpoint's mode: the same hang-up answers 486 in standard
    // mode and 603 in Lync mode. The mode is set before the INVITE arrives, so the call lives
    // under it from the start.
    const std::pair<KDSIPCompatibilityMode, int> cases[] = {{KDCM_Standard, 486},
                                                            {KDCM_LyncServer, 603}};
    int n = 0;
    for (const auto& [mode, code] : cases) {
        endpoint.mode = mode;
        TestPointCall* call = Incoming("", "in-hangup-" + std::to_string(++n));
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            // Drops what the set-up recorded, so the two errors below can come from the hang-up
            // alone.
            call->Take();
            EXPECT_TRUE(call->Hangup());
            EXPECT_EQ(call->state, FINISHED);
            EXPECT_EQ(call->TakeOnly("onError"), (Strings{"onError 0", "onError 0"}));
        });
        const auto codes = SentCodes();
        EXPECT_EQ(codes.back(), code);
        // A finished call must send no second final response. The whole list of codes is compared,
        // so an extra one of the same value would show too.
        OnLoop([&] { call->Hangup(); });
        EXPECT_EQ(SentCodes(), codes);
    }
}

// A hang-up while ringing cancels; one before any response holds the
// CANCEL back (RFC 3261 section 9.1). Either way a 2xx that comes anyway is
// acknowledged and ended, and its dialog does not keep the ended call.
TEST_F(PointCallTeardownTest, HangupBeforeTheAnswerAndA2xxCrossingItIsAckedAndEnded) {
    for (const bool rings : {true, false}) {
        SCOPED_TRACE(rings ? "ringing" : "no response yet");
        // Both rounds share one list of sent messages, so every later check adds to these starting
        // counts instead of using absolute numbers.
        const std::size_t cancels = Sent("CANCEL");
        const std::size_t acks = Sent("ACK");
        const std::size_t byes = Sent("BYE");
        TestPointCall* call = Outgoing(rings ? "out-ringing" : "out-silent");
        OnLoop([&] { call->Invite(); });
        lastInvite = LastSent("INVITE");
        if (rings) {
            ASSERT_TRUE(DeliverResponse(Reply(lastInvite, 180, "b1")));
        }
        OnLoop([&] {
            EXPECT_EQ(call->state, rings ? CALL_RINGING : CALL_INVITING);
            call->Hangup();
            EXPECT_EQ(call->state, FINISHED);
            EXPECT_FALSE(call->activeDialog);
        });
        // With the 180 the CANCEL goes out at once, without it none may be sent yet. No BYE in
        // either case, as no 2xx has confirmed a dialog.
        EXPECT_EQ(Sent("CANCEL"), cancels + (rings ? 1 : 0));
        EXPECT_EQ(Sent("BYE"), byes);
        // Empties the records, so a sendBye found below must have been caused by the late 2xx.
        OnLoop([&] { call->Take(); });

        // The far end answered before it saw the CANCEL (or without ringing).
        ASSERT_TRUE(
            DeliverResponse(Reply(lastInvite, 200, "b1", PcmuSdp("sendrecv", "192.0.2.2"))));
        OnLoop([&] {
            EXPECT_EQ(call->state, FINISHED);
            // The record carries the number of ACKs sent when the BYE was asked for. With acks at
            // 0 before the round it must read "sendBye acks=1", which proves that the ACK went
            // first; a BYE sent too early would read acks=0.
            EXPECT_EQ(call->TakeOnly("sendBye"),
                      Strings{"sendBye acks=" + std::to_string(acks + 1)});
        });
        EXPECT_EQ(Sent("ACK"), acks + 1);
        ASSERT_EQ(Sent("BYE"), byes + 1);
        ASSERT_TRUE(DeliverResponse(Reply(LastSent("BYE"), 200, "b1")));
        RunForMs(33000, 500);
        // Asked only after the BYE is answered and 33 s have been run through: the dialog made by
        // the late 2xx must not hold the ended call any longer.
        OnLoop([&] { EXPECT_TRUE(call->isDeletable(false)); });
    }
}

TEST_F(PointCallTeardownTest, HangupOfAnEstablishedCallSendsOneByeUnlessUnreachable) {
    TestPointCall* call = Established();
    OnLoop([&] {
        call->Hangup();
        // The second hang-up meets a finished call and must do nothing, so one sendBye is recorded
        // and one BYE counted.
        call->Hangup();
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_EQ(call->TakeOnly("sendBye"), Strings{"sendBye acks=1"});
    });
    EXPECT_EQ(Sent("BYE"), 1U);

    TestPointCall* unreachable = Established("out-2");
    OnLoop([&] {
        // With false as first argument the call finishes without a BYE. The count of 1 below is
        // still the one of the first call.
        unreachable->doHangup(false, 3, "");
        EXPECT_EQ(unreachable->state, FINISHED);
    });
    EXPECT_EQ(Sent("BYE"), 1U);
}

TEST_F(PointCallTeardownTest, HangupDuringAReinviteCancelsItAndSaysBye) {
    TestPointCall* call = Established();
    OnLoop([&] { EXPECT_TRUE(call->Hold(MODE_OFFERING)); });
    ASSERT_EQ(Sent("INVITE"), 2U);
    // This provisional response is what allows the CANCEL. The BYE need not wait then, unlike in
    // the next test, where the re-INVITE has had no response.
    ASSERT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), 100, "b1")));
    OnLoop([&] { call->Hangup(); });
    EXPECT_EQ(Sent("CANCEL"), 1U);
    EXPECT_EQ(Sent("BYE"), 1U);
    OnLoop([&] { EXPECT_EQ(call->state, FINISHED); });
}

// Before any provisional response the re-INVITE cannot be cancelled (RFC
// 3261 section 9.1): the BYE waits for its final response, and a 2xx is
// acknowledged before it (section 13.2.2.4).
TEST_F(PointCallTeardownTest, HangupDuringAnUnansweredReinviteSaysByeAfterItsAnswer) {
    // Both answers give the same sequence, because a final response other than 2xx is acknowledged
    // as well; what matters is that the BYE never precedes the ACK.
    const struct {
        int code;
        Strings wire;  // after the re-INVITE
    } cases[] = {{200, {"ACK", "BYE"}}, {500, {"ACK", "BYE"}}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // An empty method selects requests of all methods. The index marks where this round begins
        // in a list that also holds the previous round.
        const std::size_t before = SentRequests("").size();
        TestPointCall* call = Established("out-silent-" + std::to_string(++n));
        OnLoop([&] { EXPECT_TRUE(call->Hold(MODE_OFFERING)); });
        const auto reinvite = LastSent("INVITE");
        OnLoop([&] {
            call->Hangup();
            EXPECT_EQ(call->state, FINISHED);
        });
        ASSERT_TRUE(DeliverResponse(Reply(reinvite, c.code, "b1", PcmuSdp("sendonly", "192.0.2.2"))));
        Strings wire;
        const auto sent = SentRequests("");
        bool after = false;
        for (std::size_t i = before; i < sent.size(); ++i) {
            if (after) {
                wire.push_back(sent[i]->GetMethod().GetToken());
            }
            // The flag is raised after the push, so the re-INVITE itself stays out of the result.
            // It also skips the INVITE and ACK that set this round's call up, which lie between
            // the starting index and the re-INVITE.
            after = after || sent[i] == reinvite;
        }
        EXPECT_EQ(wire, c.wire);
        // Ends the round's BYE, so the next round starts with no transaction of this one running.
        ASSERT_TRUE(DeliverResponse(Reply(LastSent("BYE"), 200, "b1")));
        FinishTransactions();
    }
}

TEST_F(PointCallTeardownTest, HangupBeforeTheAckSendsTheByeOnlyOnceTheAckCame) {
    TestPointCall* call = Incoming(PcmuSdp("sendrecv", "192.0.2.2"), "in-accepting", true);
    ASSERT_NE(call, nullptr);
    // The ACK is built before the hang-up, while the active dialog is there to supply its context.
    // It has the CSeq number of the INVITE, 1.
    auto ack = OnLoop([&] {
        EXPECT_EQ(call->state, RECV_ACCEPTING);
        return PeerRequest("ACK", *call->activeDialog->GetContext(), 1);
    });
    OnLoop([&] {
        call->Hangup();
        EXPECT_EQ(call->state, FINISHED);
    });
    // The called side may not send a BYE before the ACK has come (RFC 3261 section 15), so the
    // finished call has to keep it back.
    EXPECT_EQ(Sent("BYE"), 0U);
    ASSERT_TRUE(DeliverRequest(PeerHop(), ack));
    EXPECT_EQ(Sent("BYE"), 1U);
}

TEST_F(PointCallTeardownTest, ByeOfTheFarEndReportsItsDisconnectionReason) {
    // The reason text is compared with regard to case: the first two rows differ only in their
    // first letter, yet the second gives error 0, like a BYE without the header.
    const std::pair<std::string, std::string> cases[] = {
        {"Conference was terminated by the host", "onError 29"},
        {"conference was terminated by the host", "onError 0"},
        {"Participant was alone in the conference", "onError 27"},
        {"Conference host has not arrived or left conference", "onError 32"},
        {"", "onError 0"},
    };
    int n = 0;
    for (const auto& [reason, error] : cases) {
        SCOPED_TRACE(reason);
        TestPointCall* call = Established("out-reason-" + std::to_string(++n));
        auto bye = OnLoop([&] {
            return PeerRequest(
                "BYE", *call->activeDialog->GetContext(), 2,
                reason.empty() ? "" : "Zelvane-Disconnection-Reason: " + reason + "\r\n");
        });
        const std::size_t byes = Sent("BYE");
        const std::size_t oks = Count(200);
        ASSERT_TRUE(DeliverRequest(PeerHop(), bye));
        OnLoop([&] {
            EXPECT_EQ(call->state, FINISHED);
            EXPECT_EQ(call->TakeOnly("onError"), Strings{error});
        });
        // The far end's BYE is answered with one 200 and not returned with a BYE of our own.
        EXPECT_EQ(Sent("BYE"), byes);
        EXPECT_EQ(Count(200), oks + 1);
    }
}

TEST_F(PointCallTeardownTest, FreedSlotGoesToTheHoldBeforeTheReinvite) {
    TestPointCall* call = Established();
    OnLoop([&] {
        // The INFO takes the only client slot, so the re-INVITE and the hold can just be noted as
        // pending. Both still return true although nothing is sent.
        call->send_info_message(SdpPayload(PcmuSdp("sendrecv")), false);
        EXPECT_TRUE(call->currentClient);
        EXPECT_TRUE(call->Reinvite());
        EXPECT_TRUE(call->Hold(MODE_OFFERING));
        EXPECT_TRUE(call->pendingHold);
        EXPECT_TRUE(call->pendingReinvite);
    });
    EXPECT_EQ(Sent("INVITE"), 1U);
    AnswerLast("INFO", 200);
    RunForMs(100);
    ASSERT_EQ(Sent("INVITE"), 2U);
    // The hold was asked for second but goes first. Had the re-INVITE taken the slot, this body
    // would be "sendrecv".
    EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("sendonly"));
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    RunForMs(100);
    OnLoop([&] {
        // The ACK counts show the order: the hold starts with 1 ACK sent, is settled once its own
        // ACK makes 2, and the waiting re-INVITE starts straight after, still at 2.
        EXPECT_EQ(call->TakeOnly("state"),
                  (Strings{"state MODE_OFFERING acks=1", "state ESTABLISHED acks=2",
                           "state MODE_OFFERING acks=2"}));
        EXPECT_EQ(call->mode, KDCallMode_LocalHold);
    });
    // The plain re-INVITE of a held call offers the held session.
    ASSERT_EQ(Sent("INVITE"), 3U);
    EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("sendonly"));
}

TEST_F(PointCallTeardownTest, FinishedAsksDeletabilityFirst) {
    TestPointCall* call = Incoming("", "in-deletable");
    ASSERT_NE(call, nullptr);
    OnLoop([&] {
        call->Take();
        call->Refuse(SipStatusCode(486));
        // The refused INVITE's dialog is gone: nothing keeps the call.
        EXPECT_EQ(call->TakeOnly("on"), (Strings{"onError 0", "onMarkAsDeletable"}));
    });
    TestPointCall* established = Established("out-deletable");
    // Unlike the refused call above, this one has a BYE to see through, so finishing only cleans
    // up its active state.
    OnLoop([&] {
        established->Hangup();
        // The BYE is still running.
        EXPECT_EQ(established->TakeOnly("cleanup"), Strings{"cleanupActiveState"});
    });
}

}  // namespace
}  // namespace zor::sip::test
