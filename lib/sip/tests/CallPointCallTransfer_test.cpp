// Transfer by REFER on both sides of a point call: the transferor's REFER,
// its answer and the transferee's NOTIFYs (RFC 3515, RFC 4488 norefersub),
// and the transferee's offer, acceptance, rejection, time-out and reports.

#include <gtest/gtest.h>

#include "CallFixture.h"
#include "zor/base/NtpTime.h"
#include "zor/sip/SipSubscription.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

// Gives 0 when the message has no CSeq header.
std::uint32_t CSeqNumberOf(const SipMessagePart& message) {
    const auto* cseq = ::CSeqOf(message.m_Headers);
    return cseq != nullptr ? cseq->m_CSeq.m_nNumber : 0;
}

// Reads the header from the message text. The leading line break ties the match to the start of a
// line, and 11 is the length of that break plus "Call-ID: ". Without the header the result is
// empty.
std::string CallIdOf(SipMessage& message) {
    const std::string text = message.ToString();
    const std::size_t at = text.find("\r\nCall-ID: ");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + 11;
    return text.substr(from, text.find("\r\n", from) - from);
}

SipAddress Carol() {
    return MakeAddress("sip:carol@192.0.2.3");
}

// Keeps the REFER in `refer`, on which AnswerRefer() and Notify() build. A test must therefore
// call Transferring(), or set `refer` itself, before using them.
class PointCallTransferTest : public CallFixture {
protected:
    void TearDown() override {
        FinishTransactions();
        CallFixture::TearDown();
    }
    // An established call held by this side; bob answers the hold with
    // `farDirection`.
    TestPointCall* HeldCall(const std::string& farDirection = "recvonly") {
        TestPointCall* call = Established();
        OnLoop([&] { EXPECT_TRUE(call->Hold(MODE_OFFERING)); });
        AnswerLast("INVITE", 200, PcmuSdp(farDirection, "192.0.2.2"));
        OnLoop([&] {
            EXPECT_EQ(call->state, ESTABLISHED);
            // The mode is a local hold for "inactive" as well as for "recvonly": it tells what
            // this side did, not what bob answered.
            EXPECT_EQ(call->mode, KDCallMode_LocalHold);
            // Clears the records of the set-up and the hold, so tests see only what the transfer
            // adds.
            call->Take();
        });
        return call;
    }

    // A held call transferred to carol: the REFER is on the wire.
    TestPointCall* Transferring() {
        TestPointCall* call = HeldCall();
        // The call is on hold already, so the REFER needs no re-INVITE before it and is on the
        // wire when this returns.
        OnLoop([&] { EXPECT_TRUE(call->Transfer(Carol())); });
        refer = LastSent("REFER");
        EXPECT_TRUE(refer);
        return call;
    }

    // Bob's answer to the REFER with extra header lines.
    void AnswerRefer(int code, const std::string& extra = "") {
        std::string text = Reply(refer, code, "b1")->ToString();
        // Inserts the lines directly after the status line. Each line in `extra` must end in its
        // own line break; an empty `extra` changes nothing.
        text.insert(text.find("\r\n") + 2, extra);
        ASSERT_TRUE(DeliverResponse(FromWire<SipResponse>(text)));
    }

    // Bob's NOTIFY of the refer subscription.
    void Notify(TestPointCall* call, const std::string& state, const std::string& body,
                const std::string& type = "message/sipfrag", bool withEvent = true) {
        std::string lines;
        if (withEvent) {
            // The id of a refer subscription is the CSeq number of the REFER that made it (RFC
            // 3515), so a REFER with CSeq 3 is reported on with "id=3".
            lines += "Event: refer;id=" + std::to_string(CSeqNumberOf(*refer)) + "\r\n";
        }
        // An empty state leaves the header out altogether, which is a case of its own and not the
        // same as an empty value.
        if (!state.empty()) {
            lines += "Subscription-State: " + state + "\r\n";
        }
        if (!body.empty()) {
            lines += "Content-Type: " + type + "\r\n";
        }
        // Counts up before use: the first NOTIFY has CSeq 11 and each later one a higher number,
        // as requests within a dialog must.
        ASSERT_TRUE(
            DeliverRequest(PeerHop(), FromBobWith(call, "NOTIFY", ++notifyCSeq, lines, body)));
    }

    // Null when the call has no active dialog or the dialog no subscription, so it also answers
    // whether one still exists. The shared pointer stays usable after the dialog has let the
    // subscription go. Enters the loop itself, so it is called from outside.
    std::shared_ptr<ClientSubscription> Subscription(TestPointCall* call) {
        // The return type is spelled out because one path returns nullptr and the other a shared
        // pointer, which cannot be deduced to one type.
        return OnLoop([&]() -> std::shared_ptr<ClientSubscription> {
            if (!call->activeDialog || call->activeDialog->clientSubscriptions.empty()) {
                return nullptr;
            }
            return call->activeDialog->clientSubscriptions.front();
        });
    }

    std::shared_ptr<SipRequest> refer;
    int notifyCSeq = 10;
};

// ---- this side transferring

TEST_F(PointCallTransferTest, HeldCallSendsTheReferAtOnceAndEndsOnTheFinalNotify) {
    TestPointCall* call = Transferring();
    const std::string text = refer->ToString();
    EXPECT_NE(text.find("Refer-To: <sip:carol@192.0.2.3>"), std::string::npos) << text;
    // No Refer-Sub header is sent, so the far end is left to create the implicit subscription.
    EXPECT_EQ(text.find("Refer-Sub"), std::string::npos);
    EXPECT_EQ(text.find("Referred-By"), std::string::npos);
    OnLoop([&] {
        EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS);
        ASSERT_TRUE(call->transferContext);
        EXPECT_EQ(call->transferContext->preTransferMode, KDCallMode_LocalHold);
    });
    // The subscription exists as soon as the REFER is sent, before any answer. Its watchdog starts
    // only with the 202, as the check after AnswerRefer() shows.
    auto subscription = Subscription(call);
    ASSERT_TRUE(subscription);
    EXPECT_EQ(subscription->GetEventPackage().GetId(), std::to_string(CSeqNumberOf(*refer)));
    EXPECT_FALSE(subscription->IsWatchdogRunning());

    AnswerRefer(202);
    EXPECT_TRUE(subscription->IsWatchdogRunning());

    // The first active NOTIFY only confirms, even when it reports 200.
    Notify(call, "active;expires=60", "SIP/2.0 200 OK\r\n");
    // Had the 200 in this report counted as the result, the call would be finished here.
    OnLoop([&] {
        EXPECT_EQ(subscription->m_State, SUBSCRIPTION_STATE_ACTIVE);
        EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS);
    });
    Notify(call, "active;expires=60", "SIP/2.0 180 Ringing\r\n");
    EXPECT_EQ(Sent("BYE"), 0U);
    Notify(call, "terminated;reason=noresource", "SIP/2.0 200 OK\r\n");
    // One 200 for each of the three NOTIFYs, the last included although it ends the call.
    EXPECT_EQ(SentCodes(), (std::vector<int>{200, 200, 200}));
    EXPECT_EQ(Sent("BYE"), 1U);
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_FALSE(call->transferContext);
    });
}

struct NotifyCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* state;  // empty: no Subscription-State header
    const char* body;
    const char* type;
    // 's' success (BYE), 'f' failure (resumed), '-' nothing
    char outcome;
};

class PointCallTransferNotifyTest : public PointCallTransferTest,
                                    public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(PointCallTransferNotifyTest, FinalNotifyDecides) {
    const NotifyCase& c = GetParam();
    TestPointCall* call = Transferring();
    AnswerRefer(202);
    // Uses up the first active NOTIFY, which only confirms the subscription. Without it an active
    // report in the table would be taken as that confirmation and its content would not be tested.
    Notify(call, "active", "SIP/2.0 100 Trying\r\n");
    Notify(call, c.state, c.body, c.type);
    // Asked before the block below, because Subscription() enters the loop itself.
    const bool subscribed = Subscription(call) != nullptr;
    OnLoop([&] {
        switch (c.outcome) {
            case 's':
                EXPECT_EQ(call->state, FINISHED);
                EXPECT_FALSE(subscribed);
                break;
            case 'f':
                // The context and the subscription are gone and the call
                // left the transfer (a held call is resumed on the way back).
                EXPECT_FALSE(call->transferContext);
                EXPECT_FALSE(subscribed);
                EXPECT_NE(call->state, TRANSFER_IN_PROGRESS);
                break;
            // Nothing may have changed: the transfer goes on and a later NOTIFY can still decide
            // it.
            default:
                EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS);
                EXPECT_TRUE(call->transferContext);
                EXPECT_TRUE(subscribed);
        }
    });
    // Only a success ends the call, so a failed or undecided transfer must not send a BYE.
    EXPECT_EQ(Sent("BYE"), c.outcome == 's' ? 1U : 0U);
}

// State and content decide together. A 486 in a terminated report fails the transfer, a 603 in an
// active one does not; a 202 or an unreadable line decides nothing even when terminated. A body
// that is not a sipfrag fails at once, also in an active report.
INSTANTIATE_TEST_SUITE_P(
    Notifies, PointCallTransferNotifyTest,
    ::testing::Values(NotifyCase{"NoSubscriptionStateCountsAsTerminated", "", "SIP/2.0 200 OK\r\n",
                                 "message/sipfrag", 's'},
                      NotifyCase{"Terminated202ChangesNothing", "terminated",
                                 "SIP/2.0 202 Accepted\r\n", "message/sipfrag", '-'},
                      NotifyCase{"UnreadableSipfragChangesNothing", "terminated", "garbage\r\n",
                                 "message/sipfrag", '-'},
                      NotifyCase{"Busy486Fails", "terminated;reason=rejected",
                                 "SIP/2.0 486 Busy Here\r\n", "message/sipfrag", 'f'},
                      NotifyCase{"ProgressReportIsRead", "active", "SIP/2.0 603 Decline\r\n",
                                 "message/sipfrag", '-'},
                      NotifyCase{"NotSipfragFails", "active", "hello", "text/plain", 'f'}),
    [](const ::testing::TestParamInfo<NotifyCase>& info) { return std::string(info.param.name); });

TEST_F(PointCallTransferTest, FailureOfAnActiveCallResumesIt) {
    TestPointCall* call = Transferring();
    // As if the call had been active when the transfer began.
    OnLoop([&] { call->transferContext->preTransferMode = KDCallMode_Active; });
    AnswerRefer(202);
    Notify(call, "active", "SIP/2.0 100 Trying\r\n");
    // Counted after the hold, so the one INVITE more can only be the one that resumes the call.
    const std::size_t invites = Sent("INVITE");
    Notify(call, "terminated", "SIP/2.0 486 Busy Here\r\n");
    EXPECT_EQ(Sent("INVITE"), invites + 1);
    EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("sendrecv"));
    OnLoop([&] {
        EXPECT_EQ(call->state, MODE_OFFERING);
        // The context is already gone while the resuming re-INVITE is still open, which is why a
        // second failure finds nothing to act on.
        EXPECT_FALSE(call->transferContext);
        // A second failure for the same transfer acts no more.
        call->Take();
        call->onTransferFailed();
        EXPECT_EQ(call->Take(), Strings{});
    });
}

TEST_F(PointCallTransferTest, NotifyForNoSubscriptionGets481) {
    // The id 999 does not match the REFER's CSeq number, so the NOTIFY gets 481. The transfer
    // itself goes on untouched.
    TestPointCall* call = Transferring();
    AnswerRefer(202);
    ASSERT_TRUE(DeliverRequest(
        PeerHop(), FromBobWith(call, "NOTIFY", 40,
                               "Event: refer;id=999\r\nSubscription-State: active\r\n", "")));
    EXPECT_EQ(SentCodes(), (std::vector<int>{481}));
    OnLoop([&] { EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS); });
}

TEST_F(PointCallTransferTest, DeclinedSubscriptionEndsTheTransferAsDone) {
    TestPointCall* call = Transferring();
    // Fetched before the answer, since the dialog drops the subscription with it. The kept pointer
    // then allows a look at the watchdog.
    auto subscription = Subscription(call);
    // It takes both headers to decline the subscription; the next test leaves out Supported and
    // keeps it.
    AnswerRefer(202, "Supported: norefersub\r\nRefer-Sub: false\r\n");
    EXPECT_FALSE(Subscription(call));
    EXPECT_FALSE(subscription->IsWatchdogRunning());
    // Nothing else would end it: the far end took the transfer on.
    EXPECT_EQ(Sent("BYE"), 1U);
    OnLoop([&] { EXPECT_FALSE(call->transferContext); });
}

TEST_F(PointCallTransferTest, ReferSubFalseWithoutNorefersubKeepsTheSubscription) {
    TestPointCall* call = Transferring();
    AnswerRefer(202, "Refer-Sub: false\r\n");
    // The 202 is treated as a plain one: the watchdog runs and the transfer waits for NOTIFYs.
    auto subscription = Subscription(call);
    ASSERT_TRUE(subscription);
    EXPECT_TRUE(subscription->IsWatchdogRunning());
    OnLoop([&] { EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS); });
}

TEST_F(PointCallTransferTest, RefusedReferReturnsTheCall) {
    TestPointCall* call = Transferring();
    // The call goes back to how it was before the transfer, on hold, and no re-INVITE is left in
    // the client slot. The subscription made with the REFER goes too.
    AnswerRefer(603);
    OnLoop([&] {
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_EQ(call->mode, KDCallMode_LocalHold);
        EXPECT_FALSE(call->transferContext);
        EXPECT_FALSE(call->currentClient);
        EXPECT_EQ(call->TakeOnly("hook"), Strings{"hook OnTransferNegativeResponse"});
    });
    EXPECT_FALSE(Subscription(call));
}

TEST_F(PointCallTransferTest, SilentWatchdogAndUnansweredReferEndTheTransfer) {
    TestPointCall* call = Transferring();
    AnswerRefer(202);
    // The watchdog allows 50 s without a NOTIFY: after 49 s the transfer is still on, after 51 s
    // it is over.
    RunForMs(49000, 1000);
    OnLoop([&] { EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS); });
    RunForMs(2000, 500);
    OnLoop([&] {
        EXPECT_NE(call->state, TRANSFER_IN_PROGRESS);
        EXPECT_FALSE(call->transferContext);
    });
    EXPECT_FALSE(Subscription(call));

    // A second transfer whose REFER is never answered.
    OnLoop([&] {
        // The state is set by hand, because the failed transfer may have left the call in another
        // one and Transfer() needs an established call.
        call->internalSetState(ESTABLISHED);
        call->Take();
        EXPECT_TRUE(call->Transfer(Carol()));
    });
    RunForMs(40000, 1000);
    OnLoop([&] {
        // The missing answer is reported as error 14. Here the call goes back to ESTABLISHED, with
        // no subscription watchdog involved.
        EXPECT_EQ(call->TakeOnly("onError"), Strings{"onError 14"});
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_FALSE(call->transferContext);
    });
}

TEST_F(PointCallTransferTest, WrongModesAndStatesRefuseTheTransfer) {
    // Held by both sides: nobody would carry the media.
    TestPointCall* call = HeldCall("inactive");
    OnLoop([&] {
        // The mode alone would allow this, as HeldCall() has checked for a local hold. It is bob's
        // "inactive" that makes the transfer fail.
        EXPECT_FALSE(call->Transfer(Carol()));
        EXPECT_FALSE(call->transferContext);
        EXPECT_EQ(call->TakeOnly("onError"), Strings{"onError 2"});
        // The modes are set directly, with the call still established, so each refusal is due to
        // the mode alone. Neither kind of transfer may leave a context behind.
        for (KDCallMode m :
             {KDCallMode_RemoteHold, KDCallMode_ActiveNoMedia, KDCallMode_Loopback}) {
            call->mode = m;
            EXPECT_FALSE(call->Transfer(Carol()));
            EXPECT_FALSE(call->DualTransfer(Carol(), Carol()));
            EXPECT_FALSE(call->transferContext);
        }
        call->mode = KDCallMode_LocalHold;
        // The reverse case: a mode that allows a transfer in a state that does not.
        call->internalSetState(MODE_OFFERING);
        EXPECT_FALSE(call->Transfer(Carol()));
        call->Take();
        // refer() outside a transfer.
        EXPECT_FALSE(call->refer());
        EXPECT_EQ(call->TakeOnly("onError"), Strings{"onError 2"});
    });
    EXPECT_EQ(Sent("REFER"), 0U);
}

TEST_F(PointCallTransferTest, DualTransferCallsMyTargetThenRefersThePeer) {
    TestPointCall* call = HeldCall();
    TestPointCall* next = OnLoop([&] {
        TestPointCall* made = MakeOutgoing("next-1");
        // Both links are needed: the first call finds the new one through nextCall, and the new
        // one reports back through previousCall.
        call->nextCall = made;
        made->previousCall = call;
        return made;
    });
    OnLoop([&] {
        // The first argument is who this side calls, the second whom bob is referred to. The call
        // is held already, so the new call is placed at once and the REFER waits.
        EXPECT_TRUE(call->DualTransfer(MakeAddress("sip:dave@192.0.2.4"), Carol()));
        EXPECT_EQ(next->TakeOnly("hook"), Strings{"hook setRemoteAddress sip:dave@192.0.2.4"});
        EXPECT_EQ(next->state, CALL_INVITING);
    });
    EXPECT_EQ(Sent("REFER"), 0U);
    // Dave answered: the far end is asked to call carol; a refusal hangs
    // dave up again.
    OnLoop([&] { EXPECT_TRUE(call->refer()); });
    refer = LastSent("REFER");
    ASSERT_TRUE(refer);
    EXPECT_NE(refer->ToString().find("carol"), std::string::npos);
    // Set by hand, as no answer from dave has been delivered. It gives the refusal an answered
    // call to hang up.
    OnLoop([&] { next->internalSetState(ESTABLISHED); });
    AnswerRefer(403);
    OnLoop([&] {
        EXPECT_EQ(next->state, FINISHED);
        EXPECT_EQ(call->state, ESTABLISHED);
    });
}

// ---- transfer offered by the far end

class PointCallTransfereeTest : public PointCallTransferTest {
protected:
    // An established call held by this side that bob asks to call carol.
    TestPointCall* Offered(const std::string& extra = "") {
        // The call is on hold before the offer, so accepting it needs no hold of its own. Any
        // `extra` header lines must end in a line break.
        TestPointCall* call = HeldCall();
        EXPECT_TRUE(DeliverRequest(
            PeerHop(),
            FromBobWith(call, "REFER", 5, "Refer-To: <sip:carol@192.0.2.3>\r\n" + extra, "")));
        return call;
    }
    // The call that carries the transfer out, linked to `call`.
    TestPointCall* Next(TestPointCall* call) {
        // Links the calls in both directions by hand; the tests then call callTransferTarget()
        // themselves where the new call is to be placed.
        return OnLoop([&] {
            TestPointCall* made = MakeOutgoing("next-1");
            call->nextCall = made;
            made->previousCall = call;
            return made;
        });
    }
    // Final codes sent (the REFER's transaction may add its own 100).
    std::vector<int> FinalCodes() const {
        std::vector<int> out;
        for (int code : SentCodes()) {
            // Codes of 100 and 202 give just 202, so the checks do not depend on whether a 100 was
            // sent.
            if (code >= 200) {
                out.push_back(code);
            }
        }
        return out;
    }
    std::vector<std::string> NotifyLines() const {
        std::vector<std::string> out;
        const SipRequest* last = nullptr;
        for (const auto& notify : SentRequests("NOTIFY")) {
            // A repeated sending shows up as the same message object. Only neighbours are
            // compared, which is enough for repeats that follow each other directly.
            if (notify.get() == last) {
                continue;  // a retransmission
            }
            last = notify.get();
            const std::string text = notify->ToString();
            const std::size_t at = text.find("Subscription-State: ");
            // Yields one line for each NOTIFY, such as "active;expires=50 | SIP/2.0 100 Trying ".
            // The 20 is the length of "Subscription-State: ", and a missing header gives "-".
            std::string line = at == std::string::npos
                                   ? "-"
                                   : text.substr(at + 20, text.find("\r\n", at) - at - 20);
            out.push_back(line + " | " + Body(notify));
        }
        return out;
    }
};

TEST_F(PointCallTransfereeTest, OfferIsAnsweredProvisionallyAndTimesOutWith408) {
    TestPointCall* call = Offered();
    EXPECT_EQ(SentCodes().back(), 100);
    EXPECT_EQ(FinalCodes(), std::vector<int>{});
    OnLoop([&] {
        EXPECT_EQ(call->state, TRANSFER_OFFERED);
        EXPECT_EQ(call->TakeOnly("hook"), Strings{"hook onTransferOffered"});
        EXPECT_EQ(call->GetTransferTargetURL(), "sip:carol@192.0.2.3");
        // The test starts the timer itself, with 20 s. At 19 s no final response may be out, at 21
        // s the 408 must be.
        call->startReferTimer(zor::base::NtpTime(20, 0));
    });
    RunForMs(19000, 1000);
    EXPECT_EQ(FinalCodes(), std::vector<int>{});
    RunForMs(2000, 500);
    EXPECT_EQ(FinalCodes(), std::vector<int>{408});
    OnLoop([&] {
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_FALSE(call->transferContext);
        EXPECT_EQ(call->TakeOnly("onError"), Strings{"onError 13"});
        // The target goes away with the transfer, so the URL is empty and not the old one.
        EXPECT_EQ(call->GetTransferTargetURL(), "");
    });
}

TEST_F(PointCallTransfereeTest, RejectionCancelsTheTimer) {
    TestPointCall* call = Offered();
    OnLoop([&] {
        call->startReferTimer(zor::base::NtpTime(20, 0));
        EXPECT_TRUE(call->RejectTransfer());
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_EQ(call->TakeOnly("hook"),
                  (Strings{"hook onTransferOffered", "hook OnTransferRejected"}));
        // Nothing is offered any longer, so a second rejection is refused and must send nothing.
        EXPECT_FALSE(call->RejectTransfer());
    });
    // Runs beyond the 20 s of the timer. If the rejection had left it running, a 408 would follow
    // the 487.
    RunForMs(25000, 1000);
    EXPECT_EQ(FinalCodes(), std::vector<int>{487});
}

TEST_F(PointCallTransfereeTest, AcceptedTransferReportsTheNewCallsProgress) {
    TestPointCall* call = Offered();
    TestPointCall* next = Next(call);
    OnLoop([&] {
        // Starts as true so the check below shows that AcceptTransfer() wrote to it. The result is
        // false because the call was on hold already and no hold had to be started.
        bool held = true;
        EXPECT_TRUE(call->AcceptTransfer(held));
        EXPECT_FALSE(held);
        EXPECT_EQ(call->state, TRANSFER_ACCEPTED);
        call->callTransferTarget();
        EXPECT_EQ(next->state, CALL_INVITING);
        // Reported on the new call but sent in the first call's dialog, where bob's subscription
        // lives.
        next->ReportSubscriptionStatus(SipStatusCode(180));
    });
    EXPECT_EQ(FinalCodes(), std::vector<int>{202});
    // Each NOTIFY is answered before the next goes out.
    ASSERT_EQ(Sent("NOTIFY"), 2U);
    EXPECT_NE(LastSent("NOTIFY")->ToString().find("Accept:"), std::string::npos);
    OnLoop([&] { next->ReportSubscriptionStatus(SipStatusCode(200)); });
    EXPECT_EQ(NotifyLines(), (Strings{"active;expires=50 | SIP/2.0 100 Trying ",
                                      "active;expires=50 | SIP/2.0 180 Ringing ",
                                      "terminated;reason=noresource | SIP/2.0 200 OK "}));
    // The id is the CSeq number of bob's REFER, which Offered() sends as 5.
    EXPECT_NE(LastSent("NOTIFY")->ToString().find("Event: refer;id=5"), std::string::npos);
    OnLoop([&] {
        // The final report removes the subscription, so the 486 reported next has nowhere to go
        // and the count stays at 3.
        EXPECT_TRUE(call->activeDialog->serverSubscriptions.empty());
        // Only the first final report reaches the transferor.
        next->ReportSubscriptionStatus(SipStatusCode(486));
    });
    EXPECT_EQ(Sent("NOTIFY"), 3U);
}

TEST_F(PointCallTransfereeTest, FailedNewCallRejectsAndRestoresTheFirstCall) {
    // Set before the call exists, so every NOTIFY of this test is written in Lync mode.
    endpoint.mode = KDCM_LyncServer;
    TestPointCall* call = Offered();
    TestPointCall* next = Next(call);
    OnLoop([&] {
        bool held = false;
        EXPECT_TRUE(call->AcceptTransfer(held));
        call->callTransferTarget();
        call->Take();
        // One call does all of it: bob gets the failure, the new call ends and the first call is
        // established again without its transfer.
        next->InvalidateTransferAttempt(SipStatusCode(486));
        EXPECT_FALSE(call->transferContext);
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_EQ(next->state, FINISHED);
        EXPECT_TRUE(call->activeDialog->serverSubscriptions.empty());
    });
    const Strings lines = NotifyLines();
    // The first line is the 100 sent on acceptance, the second the failure.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines.back(),
              "terminated;reason=rejected | SIP/2.0 486 " + SipStatusCode(486).GetReason() + " ");
    // Lync's front end refuses NOTIFYs with Accept.
    for (const auto& notify : SentRequests("NOTIFY")) {
        EXPECT_EQ(notify->ToString().find("Accept:"), std::string::npos);
    }
}

TEST_F(PointCallTransfereeTest, DeclinedSubscriptionSendsNoNotify) {
    // Bob declines the subscription himself this time. The acceptance has to confirm it with
    // "Refer-Sub: false" in the 202, and no report is sent although the target is called.
    TestPointCall* call = Offered("Refer-Sub: false\r\nSupported: norefersub\r\n");
    Next(call);
    OnLoop([&] {
        bool held = false;
        EXPECT_TRUE(call->AcceptTransfer(held));
        call->callTransferTarget();
    });
    EXPECT_EQ(Sent("NOTIFY"), 0U);
    EXPECT_NE(LastResponse(202)->ToString().find("Refer-Sub: false"), std::string::npos);
}

TEST_F(PointCallTransfereeTest, RefusedNotifyFailsTheTransfer) {
    TestPointCall* call = Offered();
    Next(call);
    OnLoop([&] {
        bool held = false;
        EXPECT_TRUE(call->AcceptTransfer(held));
        call->callTransferTarget();
    });
    // Bob no longer knows the subscription. The transfer is given up and the first call returns to
    // ESTABLISHED.
    AnswerLast("NOTIFY", 481);
    OnLoop([&] {
        EXPECT_TRUE(call->activeDialog->serverSubscriptions.empty());
        EXPECT_FALSE(call->transferContext);
        EXPECT_EQ(call->state, ESTABLISHED);
    });
}

}  // namespace
}  // namespace zor::sip::test

namespace zor::sip::test {
namespace {

TEST_F(PointCallTransferTest, ActiveCallIsHeldBeforeTheRefer) {
    TestPointCall* call = Established();
    OnLoop([&] {
        EXPECT_TRUE(call->Transfer(Carol()));
        // The call counts as transferring from the start, while its hold is still under way, and
        // does not pass through MODE_OFFERING.
        EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS);
    });
    EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("sendonly"));
    EXPECT_EQ(Sent("REFER"), 0U);
    // Kept because the REFER and ACK that follow are measured against its CSeq number.
    const auto hold = LastSent("INVITE");
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    OnLoop([&] {
        EXPECT_EQ(call->mode, KDCallMode_LocalHold);
        EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS);
    });
    // The hold's 2xx is acknowledged, then the REFER goes out at once.
    ASSERT_EQ(Sent("ACK"), 2U);
    // An ACK repeats the CSeq number of its INVITE, so this one is the hold's and not the first
    // INVITE's. The REFER, a new request, must have a higher one.
    EXPECT_EQ(CSeqNumberOf(*LastSent("ACK")), CSeqNumberOf(*hold));
    refer = LastSent("REFER");
    ASSERT_TRUE(refer);
    EXPECT_GT(CSeqNumberOf(*refer), CSeqNumberOf(*hold));
    EXPECT_NE(refer->ToString().find("Refer-To: <sip:carol@192.0.2.3>"), std::string::npos);
    AnswerRefer(202);
    RunForMs(1000, 100);
    Notify(call, "active;expires=60", "SIP/2.0 100 Trying\r\n");
    Notify(call, "active;expires=60", "SIP/2.0 180 Ringing\r\n");
    RunForMs(5000, 500);
    // Neither the 180 nor the time after it may end the call; that takes the terminated report
    // below.
    EXPECT_EQ(Sent("BYE"), 0U);
    Notify(call, "terminated;reason=noresource", "SIP/2.0 200 OK\r\n");
    EXPECT_EQ(Sent("BYE"), 1U);
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_FALSE(call->transferContext);
    });
}

TEST_F(PointCallTransferTest, RingingCallIsAnsweredOnHoldAndReferredAfterTheAck) {
    TestPointCall* call = Incoming(PcmuSdp("sendrecv", "192.0.2.2"));
    ASSERT_NE(call, nullptr);
    OnLoop([&] {
        // One request does two things: it answers the ringing call, with "sendonly" in the 200,
        // and notes the transfer for later.
        EXPECT_TRUE(call->Transfer(Carol()));
        EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS);
    });
    EXPECT_EQ(Body(LastResponse(200)), PcmuSdp("sendonly"));
    EXPECT_EQ(Sent("REFER"), 0U);
    const SipCallContext& context = *call->activeDialog->GetContext();
    // The ACK completes the set-up and lets the REFER out; until then none may be sent.
    ASSERT_TRUE(DeliverRequest(PeerHop(), PeerRequest("ACK", context, 1)));
    OnLoop([&] {
        EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS);
        EXPECT_EQ(call->mode, KDCallMode_LocalHold);
    });
    refer = LastSent("REFER");
    ASSERT_TRUE(refer);
    EXPECT_NE(refer->ToString().find("Refer-To: <sip:carol@192.0.2.3>"), std::string::npos);
    AnswerRefer(202);
    // A terminated NOTIFY decides even when it is the first. Only an active first one is taken as
    // a mere confirmation.
    Notify(call, "terminated;reason=noresource", "SIP/2.0 200 OK\r\n");
    EXPECT_EQ(Sent("BYE"), 1U);
    OnLoop([&] { EXPECT_EQ(call->state, FINISHED); });
}

TEST_F(PointCallTransferTest, RefusedTransferHoldEndsTheTransfer) {
    TestPointCall* call = Established();
    TestPointCall* next = OnLoop([&] {
        TestPointCall* made = MakeOutgoing("next-1");
        call->nextCall = made;
        made->previousCall = call;
        return made;
    });
    OnLoop([&] { EXPECT_TRUE(call->DualTransfer(Carol(), Carol())); });
    // Bob refuses the hold, so the call keeps its active mode and the transfer ends before any
    // REFER or new call.
    AnswerLast("INVITE", 488);
    OnLoop([&] {
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_EQ(call->mode, KDCallMode_Active);
        EXPECT_FALSE(call->transferContext);
        // The two calls are told different things: the new one that the hold for the transfer
        // failed, the first one that its negotiation did.
        EXPECT_EQ(next->TakeOnly("onError"),
                  Strings{"onError " + std::to_string(Call::ERROR_TRANSFER_HOLD_FAILED)});
        EXPECT_EQ(call->TakeOnly("onError"),
                  (Strings{"onError " + std::to_string(Call::ERROR_NONE),
                           "onError " + std::to_string(Call::ERROR_NEGOTIATION_FAILED)}));
    });
    EXPECT_EQ(Sent("REFER"), 0U);
}

TEST_F(PointCallTransferTest, DualTransferRefersOnceTheNewCallIsAnswered) {
    TestPointCall* call = Established();
    TestPointCall* next = OnLoop([&] {
        TestPointCall* made = MakeOutgoing("next-1");
        call->nextCall = made;
        made->previousCall = call;
        return made;
    });
    // Bob is referred to what the endpoint names for him, carol is called
    // from here.
    const SipAddress forBob = MakeAddress("sip:carol-for-bob@192.0.2.3");
    OnLoop([&] { EXPECT_TRUE(call->DualTransfer(Carol(), forBob)); });
    EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("sendonly"));
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    // The hold succeeded: the new call goes to carol, no REFER yet.
    auto invite = LastSent("INVITE");
    ASSERT_TRUE(invite);
    // The hold was an INVITE too; the Call-ID shows that the latest one belongs to the new call.
    EXPECT_EQ(CallIdOf(*invite), "next-1");
    EXPECT_EQ(Sent("REFER"), 0U);
    OnLoop([&] {
        EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS);
        EXPECT_EQ(next->state, CALL_INVITING);
        // Named when the transfer started, and again as its INVITE left.
        EXPECT_EQ(next->TakeOnly("hook setRemoteAddress"),
                  Strings(2, "hook setRemoteAddress sip:carol@192.0.2.3"));
    });
    // Ringing is not enough: the REFER must wait for the 200 of the new call, since bob is only
    // sent on once carol has answered here.
    ASSERT_TRUE(DeliverResponse(Reply(invite, 180, "c1")));
    RunForMs(2000, 500);
    EXPECT_EQ(Sent("REFER"), 0U);
    ASSERT_TRUE(DeliverResponse(Reply(invite, 200, "c1", PcmuSdp("sendrecv", "192.0.2.3"))));
    OnLoop([&] { EXPECT_EQ(next->state, ESTABLISHED); });
    refer = LastSent("REFER");
    ASSERT_TRUE(refer);
    // The REFER goes to bob in the first call's dialog, not to carol in the new one.
    EXPECT_EQ(CallIdOf(*refer), "out-1");
    EXPECT_NE(refer->ToString().find("Refer-To: <sip:carol-for-bob@192.0.2.3>"), std::string::npos)
        << refer->ToString();
    AnswerRefer(202);
    Notify(call, "terminated;reason=noresource", "SIP/2.0 200 OK\r\n");
    const auto byes = SentRequests("BYE");
    // Success ends the first call alone. The new call with carol stays established.
    ASSERT_EQ(byes.size(), 1U);
    EXPECT_EQ(CallIdOf(*byes.front()), "out-1");
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_EQ(next->state, ESTABLISHED);
    });
}

// The new call of an active call's dual transfer names its target while
// the hold runs; a target it refuses ends the transfer before the hold.
TEST_F(PointCallTransferTest, DualTransferNamesMyTargetBeforeTheHold) {
    // An accepted target starts the transfer with one hold; a refused one makes DualTransfer()
    // return false with no INVITE sent.
    const struct {
        bool accepts;
        bool started;
        std::size_t holds;
    } rows[] = {{true, true, 1}, {false, false, 0}};
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.accepts);
        const std::string id = std::to_string(++index);
        TestPointCall* call = Established("out-" + id);
        const std::size_t invites = Sent("INVITE");
        TestPointCall* next = OnLoop([&] {
            TestPointCall* made = MakeOutgoing("next-" + id);
            // Changed after the call is made, so the refusal affects the address set by the
            // transfer.
            made->acceptsAddress = row.accepts;
            call->nextCall = made;
            made->previousCall = call;
            return made;
        });
        OnLoop([&] {
            EXPECT_EQ(call->DualTransfer(MakeAddress("sip:dave@192.0.2.4"), Carol()), row.started);
            EXPECT_EQ(next->TakeOnly("hook setRemoteAddress"),
                      Strings{"hook setRemoteAddress sip:dave@192.0.2.4"});
            if (row.accepts) {
                EXPECT_EQ(next->remoteAddress.GetURL()->ToString(), "sip:dave@192.0.2.4");
                EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS);
            } else {
                EXPECT_EQ(call->TakeOnly("onError"),
                          Strings{"onError " + std::to_string(Call::ERROR_INCORRECT_FORMAT)});
                EXPECT_EQ(call->state, ESTABLISHED);
                EXPECT_FALSE(call->transferContext);
            }
            // Idle in both rows: either the hold is still unanswered or the transfer has ended.
            EXPECT_EQ(next->state, IDLE);
        });
        EXPECT_EQ(Sent("INVITE"), invites + row.holds);
    }
}

TEST_F(PointCallTransfereeTest, ActiveCallIsHeldWhenTheTransferIsAccepted) {
    TestPointCall* call = Established();
    ASSERT_TRUE(DeliverRequest(
        PeerHop(), FromBobWith(call, "REFER", 5, "Refer-To: <sip:carol@192.0.2.3>\r\n", "")));
    TestPointCall* next = Next(call);
    const std::size_t invites = Sent("INVITE");
    OnLoop([&] {
        bool held = false;
        EXPECT_TRUE(call->AcceptTransfer(held));
        // The true value tells the caller that a hold is under way, so the target cannot be called
        // yet. Compare the accepted offer on a held call, which gives false.
        EXPECT_TRUE(held);
        EXPECT_EQ(call->state, TRANSFER_ACCEPTED);
    });
    EXPECT_EQ(FinalCodes(), std::vector<int>{202});
    // The 202 goes out without waiting for the hold, which follows as one more INVITE.
    ASSERT_EQ(Sent("INVITE"), invites + 1);
    EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("sendonly"));
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    OnLoop([&] {
        // The hold's success places the call to the target.
        EXPECT_EQ(call->mode, KDCallMode_LocalHold);
        EXPECT_EQ(next->state, CALL_INVITING);
    });
    EXPECT_EQ(NotifyLines(), Strings{"active;expires=50 | SIP/2.0 100 Trying "});
}

TEST_F(PointCallTransfereeTest, AcceptedTransferCallsTheTargetAndEndsThisCall) {
    TestPointCall* call = Established();
    // Makes the test call accept the offer inside its callback, so the 202 is out as soon as the
    // REFER has been delivered.
    OnLoop([&] { call->acceptsTransfers = true; });
    ASSERT_TRUE(DeliverRequest(
        PeerHop(), FromBobWith(call, "REFER", 5, "Refer-To: <sip:carol@192.0.2.3>\r\n", "")));
    EXPECT_EQ(FinalCodes(), std::vector<int>{202});
    TestPointCall* target = OnLoop([&] {
        EXPECT_EQ(call->state, TRANSFER_ACCEPTED);
        EXPECT_EQ(call->TakeOnly("hook"),
                  (Strings{"hook onTransferOffered", "hook OnTransferAccepted"}));
        // The first call owns the call to the target; this plain pointer is valid only as long as
        // it does.
        return call->transferCall.get();
    });
    ASSERT_NE(target, nullptr);
    // Held first; the target is called once the hold succeeds.
    EXPECT_EQ(Body(LastSent("INVITE")), PcmuSdp("sendonly"));
    OnLoop([&] { EXPECT_EQ(target->state, IDLE); });
    AnswerLast("INVITE", 200, PcmuSdp("recvonly", "192.0.2.2"));
    auto invite = LastSent("INVITE");
    ASSERT_TRUE(invite);
    // The Call-ID tells this INVITE from the hold before it, and the request line shows that it
    // goes to carol.
    EXPECT_EQ(CallIdOf(*invite), "target-1");
    EXPECT_NE(invite->ToString().find("INVITE sip:carol@192.0.2.3"), std::string::npos);
    // Answered here and after each later report, so the next NOTIFY is not held up by an open one.
    AnswerLast("NOTIFY", 200);

    ASSERT_TRUE(DeliverResponse(Reply(invite, 180, "c1")));
    AnswerLast("NOTIFY", 200);
    RunForMs(3000, 500);
    // While the target only rings, the first call has to stay up, as the transfer can still fail.
    EXPECT_EQ(Sent("BYE"), 0U);
    ASSERT_TRUE(DeliverResponse(Reply(invite, 200, "c1", PcmuSdp("sendrecv", "192.0.2.3"))));
    EXPECT_EQ(NotifyLines(), (Strings{"active;expires=50 | SIP/2.0 100 Trying ",
                                      "active;expires=50 | SIP/2.0 180 Ringing ",
                                      "terminated;reason=noresource | SIP/2.0 200 OK "}));
    AnswerLast("NOTIFY", 200);
    const auto byes = SentRequests("BYE");
    // Here the transferee hangs up, once the target has answered, and only the first call gets the
    // BYE.
    ASSERT_EQ(byes.size(), 1U);
    EXPECT_EQ(CallIdOf(*byes.front()), "out-1");
    RunForMs(1000, 100);
    OnLoop([&] {
        EXPECT_EQ(call->hangups,
                  Strings{"51000 Call terminated by transferee on successful transfer"});
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_FALSE(call->transferContext);
        EXPECT_EQ(target->state, ESTABLISHED);
    });
}

TEST_F(PointCallTransfereeTest, RefusedTargetCallReportsAndRestoresTheFirstCall) {
    TestPointCall* call = Offered();
    OnLoop([&] {
        call->Take();
        // Accepts and calls in one step. The call is on hold, so the target's INVITE goes out
        // directly.
        call->AcceptAndCallTarget();
    });
    TestPointCall* target = OnLoop([&] { return call->transferCall.get(); });
    ASSERT_NE(target, nullptr);
    auto invite = LastSent("INVITE");
    ASSERT_TRUE(invite);
    EXPECT_EQ(CallIdOf(*invite), "target-1");
    AnswerLast("NOTIFY", 200);
    // The refusal comes over the wire this time, from the target itself, and has to reach bob
    // through both calls.
    ASSERT_TRUE(DeliverResponse(Reply(invite, 486, "c1")));
    RunForMs(1000, 100);
    const Strings lines = NotifyLines();
    ASSERT_EQ(lines.size(), 2U) << ::testing::PrintToString(lines);
    // The first 27 characters are "terminated;reason=rejected" and the space after it; the status
    // line that follows is not compared.
    EXPECT_EQ(lines.back().substr(0, 27), "terminated;reason=rejected ");
    OnLoop([&] {
        EXPECT_EQ(target->state, FINISHED);
        EXPECT_FALSE(call->transferContext);
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_TRUE(call->activeDialog->serverSubscriptions.empty());
    });
    // The first call is given back, not ended.
    EXPECT_EQ(Sent("BYE"), 0U);
}

}  // namespace
}  // namespace zor::sip::test

namespace zor::sip::test {
namespace {

TEST_F(PointCallTransferTest, SubscriptionOfADialogThatOutlivesItsCallReportsToNobody) {
    TestPointCall* call = Transferring();
    AnswerRefer(202);
    // A reference of the test's own keeps the dialog, and the subscription in it, alive after the
    // call is gone.
    std::shared_ptr<Call::Dialog> kept = OnLoop([&] { return call->activeDialog; });
    OnLoop([&] {
        // The call is finished first and then destroyed by clearing its owner. From here on `call`
        // must not be used.
        call->internalSetState(FINISHED);
        outgoing.clear();
    });
    // The watchdog (50 s) fires with the call gone.
    RunForMs(60000, 1000);
    OnLoop([&] {
        // The dialog has to know that its call is gone, as the watchdog would otherwise report to
        // a destroyed object.
        EXPECT_EQ(kept->GetCall(), nullptr);
        // Released on the loop, where the dialog was used, and not at the end of the test.
        kept.reset();
    });
}

TEST_F(PointCallTransfereeTest, SilentNewCallEndsTheSubscriptionWithATimeout) {
    TestPointCall* call = Offered();
    Next(call);
    OnLoop([&] {
        bool held = false;
        EXPECT_TRUE(call->AcceptTransfer(held));
        call->callTransferTarget();
    });
    AnswerLast("NOTIFY", 200);
    // The new call rings and rings: its INVITE stays unanswered.
    ASSERT_TRUE(DeliverResponse(Reply(LastSent("INVITE"), 180, "c1")));
    AnswerLast("NOTIFY", 200);
    // The subscription lasts 50 s. After 48 s there are only the reports of 100 and 180; 3 s more
    // bring the final one.
    RunForMs(48000, 1000);
    EXPECT_EQ(Sent("NOTIFY"), 2U);
    RunForMs(3000, 500);
    const Strings lines = NotifyLines();
    ASSERT_EQ(lines.size(), 3U) << ::testing::PrintToString(lines);
    // The transferee closes the subscription itself, with "timeout" as reason and 408 as result,
    // so bob is not left waiting.
    EXPECT_EQ(lines.back(),
              "terminated;reason=timeout | SIP/2.0 408 " + SipStatusCode(408).GetReason() + " ");
    OnLoop([&] {
        EXPECT_TRUE(call->activeDialog->serverSubscriptions.empty());
        // The first call is freed from the transfer although the new call never got a final
        // answer.
        EXPECT_FALSE(call->transferContext);
        EXPECT_EQ(call->state, ESTABLISHED);
    });
}

// ---- NOTIFYs that leave out the id (RFC 3515 2.4.6)

TEST_F(PointCallTransferTest, NotifyWithoutIdBelongsToTheOnlyReferSubscription) {
    TestPointCall* call = Transferring();
    AnswerRefer(202);
    // Used in place of Notify(), which would put the id into the Event header. It draws on the
    // same counter, so the CSeq numbers still rise.
    auto notify = [&](const std::string& state, const std::string& body) {
        ASSERT_TRUE(
            DeliverRequest(PeerHop(), FromBobWith(call, "NOTIFY", ++notifyCSeq,
                                                  "Event: refer\r\nSubscription-State: " + state +
                                                      "\r\nContent-Type: message/sipfrag\r\n",
                                                  body)));
    };
    notify("active;expires=60", "SIP/2.0 100 Trying\r\n");
    EXPECT_EQ(SentCodes(), (std::vector<int>{200}));
    OnLoop([&] { EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS); });
    notify("terminated;reason=noresource", "SIP/2.0 200 OK\r\n");
    // Both reports are taken although neither has an id, and the second ends the call just as one
    // with an id would.
    EXPECT_EQ(SentCodes(), (std::vector<int>{200, 200}));
    EXPECT_EQ(Sent("BYE"), 1U);
    OnLoop([&] { EXPECT_EQ(call->state, FINISHED); });
}

TEST_F(PointCallTransferTest, NotifyWithoutIdIsRefusedWhileTwoReferSubscriptionsRun) {
    TestPointCall* call = Transferring();
    AnswerRefer(202);
    OnLoop([&] {
        // Adds a second subscription by hand. Its id lies 7 above the REFER's CSeq number, so the
        // two differ and a NOTIFY without an id fits either.
        EXPECT_TRUE(call->createTransferorSubscription(SipCSeq(CSeqNumberOf(*refer) + 7)));
    });
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), FromBobWith(call, "NOTIFY", ++notifyCSeq,
                                              "Event: refer\r\nSubscription-State: active\r\n"
                                              "Content-Type: message/sipfrag\r\n",
                                              "SIP/2.0 100 Trying\r\n")));
    EXPECT_EQ(SentCodes(), (std::vector<int>{481}));
    // The refused NOTIFY must not touch the transfer that is running.
    OnLoop([&] { EXPECT_EQ(call->state, TRANSFER_IN_PROGRESS); });
}

}  // namespace
}  // namespace zor::sip::test
