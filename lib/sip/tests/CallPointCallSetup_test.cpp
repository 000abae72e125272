// Setting a point call up: the outgoing INVITE and its answers (forks, offers
// in the 2xx, calls placed on hold), the incoming INVITE answered, refused,
// redirected or cancelled, the ACK and its time-out, the ring timer.

#include <gtest/gtest.h>

#include "CallFixture.h"
#include "zor/base/NtpTime.h"
#include "zor/sip/SipPrivateHeaders.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

class PointCallSetupTest : public CallFixture {
protected:
    void TearDown() override {
        FinishTransactions();
        CallFixture::TearDown();
    }
    // An outgoing call whose INVITE is on the wire.
    TestPointCall* Placed(bool remoteOffer = false) {
        TestPointCall* call = Outgoing();
        OnLoop([&] {
            call->SetUseRemoteOffer(remoteOffer);
            EXPECT_TRUE(call->Invite());
        });
        invite = LastSent("INVITE");
        EXPECT_TRUE(invite);
        return call;
    }
    void Answer(int code, const std::string& tag, const std::string& sdp = "") {
        ASSERT_TRUE(DeliverResponse(Reply(invite, code, tag, sdp))) << code << " " << tag;
    }

    std::shared_ptr<SipRequest> invite;
};

TEST_F(PointCallSetupTest, OutgoingCallIsEstablishedBeforeItsAck) {
    TestPointCall* call = Placed();
    EXPECT_EQ(Body(invite), PcmuSdp("sendrecv"));
    OnLoop([&] {
        EXPECT_EQ(call->Take(), (Strings{"prepareActiveState PASR_INVITE 0",
                                         "state CALL_PREPARING acks=0", "startActiveState",
                                         "state CALL_INVITING acks=0", "createActiveSession 1"}));
    });
    Answer(180, "b1");
    Answer(183, "b1");
    OnLoop([&] { EXPECT_EQ(call->Take(), Strings{"state CALL_RINGING acks=0"}); });

    Answer(200, "b1", PcmuSdp("sendrecv", "192.0.2.2"));
    OnLoop([&] {
        EXPECT_EQ(call->Take(),
                  (Strings{"updateActiveState UASR_INVITE_SUCCEEDED 0",
                           "process_cli_invite_successed", "state ESTABLISHED acks=0"}));
        EXPECT_EQ(call->mode, KDCallMode_Active);
        EXPECT_EQ(call->nextMode, KDCallMode_Invalid);
        EXPECT_FALSE(call->currentClient);
    });
    ASSERT_EQ(Sent("ACK"), 1U);
    EXPECT_EQ(Body(LastSent("ACK")), "");
    EXPECT_EQ(Sent("BYE"), 0U);
}

TEST_F(PointCallSetupTest, InviteOnlyFromIdleAndWhenTheMediaIsReady) {
    TestPointCall* call = Outgoing();
    OnLoop([&] {
        call->ready = false;
        EXPECT_FALSE(call->Invite());
        call->ready = true;
        call->prepares = false;
        EXPECT_FALSE(call->Invite());
        EXPECT_EQ(call->state, IDLE);
        EXPECT_EQ(call->Take(), Strings{"prepareActiveState PASR_INVITE 0"});
        call->internalSetState(ESTABLISHED);
        call->Take();
        EXPECT_FALSE(call->Invite());
        EXPECT_EQ(call->Take(), Strings{"onError 2"});
    });
    EXPECT_EQ(Sent("INVITE"), 0U);
}

TEST_F(PointCallSetupTest, SecondForkIsAckedThenHungUp) {
    TestPointCall* call = Placed();
    Answer(180, "b1");
    Answer(180, "b2");
    Answer(200, "b1", PcmuSdp("sendrecv", "192.0.2.2"));
    Answer(200, "b2", PcmuSdp("sendrecv", "192.0.2.3"));
    OnLoop([&] {
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_EQ(call->activeDialog->GetContext()->remote.tag, "b1");
        // The second fork's ACK goes before its BYE.
        EXPECT_EQ(call->TakeOnly("sendBye"), Strings{"sendBye acks=2"});
    });
    auto acks = SentRequests("ACK");
    ASSERT_EQ(acks.size(), 2U);
    auto bye = LastSent("BYE");
    ASSERT_TRUE(bye);
    EXPECT_NE(bye->ToString().find("tag=b2"), std::string::npos);
}

// A fork first heard once the call is established (its 180 or its 2xx
// makes a new dialog then) must not displace the answered dialog.
TEST_F(PointCallSetupTest, ForkFirstHeardAfterTheAnswerLeavesTheCallAlone) {
    TestPointCall* call = Placed();
    Answer(180, "b1");
    Answer(200, "b1", PcmuSdp("sendrecv", "192.0.2.2"));
    OnLoop([&] { call->Take(); });
    Answer(180, "b3");
    Answer(200, "b2", PcmuSdp("sendrecv", "192.0.2.3"));
    OnLoop([&] {
        EXPECT_EQ(call->state, ESTABLISHED);
        EXPECT_EQ(call->mode, KDCallMode_Active);
        ASSERT_TRUE(call->activeDialog);
        EXPECT_EQ(call->activeDialog->GetContext()->remote.tag, "b1");
        EXPECT_EQ(call->activeDialog->GetDialogState(), CallDialogState::ESTABLISHED);
        // Only the late 2xx's ACK and BYE: no error, no state change.
        EXPECT_EQ(call->Take(), Strings{"sendBye acks=2"});
    });
    ASSERT_EQ(Sent("BYE"), 1U);
    EXPECT_NE(LastSent("BYE")->ToString().find("tag=b2"), std::string::npos);
    EXPECT_NE(SentRequests("ACK").back()->ToString().find("tag=b2"), std::string::npos);
}

TEST_F(PointCallSetupTest, OfferInTheAnswerIsAnsweredInTheAck) {
    struct Case {
        const char* direction;
        KDCallMode mode;
        const char* answer;
    };
    for (const Case& c : {Case{"sendrecv", KDCallMode_Active, "sendrecv"},
                          Case{"sendonly", KDCallMode_RemoteHold, "sendonly"}}) {
        SCOPED_TRACE(c.direction);
        env->sent.clear();
        core->transmitted.clear();
        TestPointCall* call = Placed(true);
        // Without SDP: the far end offers in its 2xx.
        EXPECT_EQ(Body(invite), "");
        Answer(200, std::string("b-") + c.direction, PcmuSdp(c.direction, "192.0.2.2"));
        OnLoop([&] {
            EXPECT_EQ(call->state, ESTABLISHED);
            EXPECT_EQ(call->mode, c.mode);
        });
        EXPECT_EQ(Body(LastSent("ACK")), PcmuSdp(c.answer));
        OnLoop([&] { outgoing.clear(); });
    }
}

TEST_F(PointCallSetupTest, UnusableAnswerIsAckedBeforeTheBye) {
    TestPointCall* call = Placed();
    OnLoop([&] { call->updates = false; });
    Answer(200, "b1", PcmuSdp("sendrecv", "192.0.2.2"));
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_EQ(call->TakeOnly("sendBye"), Strings{"sendBye acks=1"});
    });
    EXPECT_EQ(Sent("BYE"), 1U);
}

// The media may fail while the 2xx is taken in (the device does not start,
// and the call hangs up as the endpoint's reset does): the 2xx is still
// acknowledged before the BYE that ends the call.
TEST_F(PointCallSetupTest, HangupWhileTheAnswerIsTakenInAcksBeforeTheBye) {
    const struct {
        const char* name;
        const char* hook;
    } cases[] = {{"update", "updateActiveState UASR_INVITE_SUCCEEDED"},
                 {"established", "state ESTABLISHED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t acks = Sent("ACK");
        const std::size_t byes = Sent("BYE");
        TestPointCall* call = Outgoing(std::string("out-") + c.name);
        OnLoop([&] {
            call->probe = [this, acks, byes] {
                return "acks=" + std::to_string(Sent("ACK") - acks) +
                       " byes=" + std::to_string(Sent("BYE") - byes);
            };
            const std::string hook = c.hook;
            call->onRecord = [call, hook, done = false](const std::string& event) mutable {
                if (!done && event.rfind(hook, 0) == 0) {
                    done = true;
                    call->doHangup(false, 0, "");
                }
            };
            EXPECT_TRUE(call->Invite());
        });
        invite = LastSent("INVITE");
        ASSERT_TRUE(invite);
        Answer(200, "b1", PcmuSdp("sendrecv", "192.0.2.2"));
        OnLoop([&] {
            EXPECT_EQ(call->state, FINISHED);
            const auto byeCalls = call->TakeOnly("sendBye");
            ASSERT_FALSE(byeCalls.empty());
            EXPECT_EQ(byeCalls.back(), "sendBye acks=1 byes=0");
        });
        EXPECT_EQ(Sent("ACK") - acks, 1U);
        EXPECT_EQ(Sent("BYE") - byes, 1U);
        AnswerLast("BYE", 200);
    }
}

TEST_F(PointCallSetupTest, CallPlacedOnHoldNeedsAHeldAnswer) {
    TestPointCall* call = Outgoing();
    OnLoop([&] {
        EXPECT_TRUE(call->Hold(MODE_OFFERING));
        EXPECT_EQ(call->nextMode, KDCallMode_LocalHold);
        EXPECT_TRUE(call->Invite());
        EXPECT_EQ(call->state, CALL_INVITING);
    });
    invite = LastSent("INVITE");
    EXPECT_EQ(Body(invite), PcmuSdp("sendonly"));
    Answer(200, "b1", PcmuSdp("sendrecv", "192.0.2.2"));
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        auto events = call->Take();
        EXPECT_NE(std::find(events.begin(), events.end(), "onError 8"), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "sendBye acks=1"), events.end());
    });

    env->sent.clear();
    core->transmitted.clear();
    TestPointCall* held = Outgoing("out-2");
    OnLoop([&] {
        held->Hold(MODE_OFFERING);
        held->Invite();
    });
    invite = LastSent("INVITE");
    Answer(200, "b2", PcmuSdp("recvonly", "192.0.2.2"));
    OnLoop([&] {
        // recvonly is the far end's answer to our sendonly: not a hold of us.
        EXPECT_EQ(held->state, FINISHED);
    });
}

TEST_F(PointCallSetupTest, FailureResponseEndsTheCall) {
    TestPointCall* call = Placed();
    Answer(180, "b1");
    Answer(486, "b1");
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_EQ(call->TakeOnly("onError"), Strings{"onError 6"});
        EXPECT_FALSE(call->activeDialog);
    });
    EXPECT_EQ(Sent("BYE"), 0U);
    EXPECT_EQ(Sent("CANCEL"), 0U);
}

TEST_F(PointCallSetupTest, SipsTargetThroughAPlainProxySendsNothing) {
    TestPointCall* call = Outgoing();
    OnLoop([&] {
        call->setRemoteAddress("sips:bob@192.0.2.2", "");
        SipURL proxy = MakeUrl("sip:proxy.example.com");
        call->setOutboundProxy(&proxy);
        EXPECT_TRUE(call->Invite());
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_EQ(call->TakeOnly("onError"), Strings{"onError 20"});
    });
    EXPECT_EQ(Sent("INVITE"), 0U);
}

// ---- incoming calls

TEST_F(PointCallSetupTest, IncomingCallAnsweredAndAcked) {
    TestPointCall* call = Incoming(PcmuSdp("sendrecv", "192.0.2.2"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 180}));
    OnLoop([&] {
        EXPECT_EQ(call->state, RECV_RINGING);
        EXPECT_EQ(call->nextMode, KDCallMode_Active);
        EXPECT_EQ(call->Take(), Strings{"onInvite sdp"});
        EXPECT_TRUE(call->Answer());
        EXPECT_EQ(call->Take(), (Strings{"prepareActiveState PASR_ANSWER 1",
                                         "state RECV_PREPARING acks=0", "startActiveState",
                                         "state RECV_ACCEPTING acks=0", "createActiveSession 0"}));
        EXPECT_EQ(call->mode, KDCallMode_Active);
    });
    EXPECT_EQ(Body(LastResponse(200)), PcmuSdp("sendrecv"));
    const SipCallContext& context = *call->activeDialog->GetContext();
    ASSERT_TRUE(DeliverRequest(PeerHop(), PeerRequest("ACK", context, 1)));
    OnLoop([&] {
        EXPECT_EQ(call->Take(), (Strings{"onAck", "state ESTABLISHED acks=0"}));
        EXPECT_FALSE(call->Answer());
    });
}

TEST_F(PointCallSetupTest, IncomingWithoutOfferTakesTheAnswerFromTheAck) {
    TestPointCall* call = Incoming("");
    ASSERT_NE(call, nullptr);
    OnLoop([&] {
        EXPECT_TRUE(call->Answer());
        EXPECT_EQ(call->TakeOnly("create"), Strings{"createActiveSession 1"});
        EXPECT_EQ(call->mode, KDCallMode_Idle);
    });
    const SipCallContext& context = *call->activeDialog->GetContext();
    ASSERT_TRUE(DeliverRequest(PeerHop(),
                               PeerRequest("ACK", context, 1, "Content-Type: application/sdp\r\n",
                                           PcmuSdp("sendonly", "192.0.2.2"))));
    OnLoop([&] {
        EXPECT_EQ(call->TakeOnly("update"), Strings{"updateActiveState UASR_ACK 0"});
        EXPECT_EQ(call->mode, KDCallMode_RemoteHold);
        EXPECT_EQ(call->state, ESTABLISHED);
    });
}

TEST_F(PointCallSetupTest, OfferWithoutMediaIsAnsweredWithAnEmptySession) {
    TestPointCall* call = Incoming(EmptySdp("192.0.2.2"), "in-empty", true);
    ASSERT_NE(call, nullptr);
    OnLoop([&] {
        EXPECT_EQ(call->mode, KDCallMode_ActiveNoMedia);
        EXPECT_EQ(call->TakeOnly("create"), Strings{"createEmptySession"});
    });
    EXPECT_EQ(Body(LastResponse(200)), EmptySdp());
}

TEST_F(PointCallSetupTest, AnswerWhoseMediaCannotBePreparedIsRefused) {
    const std::pair<std::string, int> cases[] = {{PcmuSdp("sendrecv", "192.0.2.2"), 406},
                                                 {"", 500}};
    int n = 0;
    for (const auto& [sdp, code] : cases) {
        TestPointCall* call = Incoming(sdp, "in-prep-" + std::to_string(++n));
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            call->prepares = false;
            EXPECT_TRUE(call->Answer());
            EXPECT_EQ(call->state, FINISHED);
            EXPECT_FALSE(call->activeDialog);
        });
        EXPECT_EQ(SentCodes().back(), code);
    }
}

TEST_F(PointCallSetupTest, RefusalsAndTheErrorsTheyReport) {
    struct Case {
        int code;
        KDSIPCompatibilityMode mode;
        Strings errors;
    };
    const Case cases[] = {
        {486, KDCM_Standard, {"onError 0"}},
        {500, KDCM_Standard, {}},
        {488, KDCM_LyncServer, {}},
        {488, KDCM_Standard, {"onError 0"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        endpoint.mode = c.mode;
        TestPointCall* call = Incoming("", "in-refuse-" + std::to_string(++n));
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            call->Take();
            EXPECT_TRUE(call->Refuse(SipStatusCode(c.code)));
            EXPECT_EQ(call->TakeOnly("onError"), c.errors);
            EXPECT_EQ(call->state, FINISHED);
            EXPECT_FALSE(call->Refuse(SipStatusCode(c.code)));
        });
        EXPECT_EQ(SentCodes().back(), c.code);
    }
}

TEST_F(PointCallSetupTest, RefusalWithAnErrorCodeCarriesTheHeader) {
    TestPointCall* call = Incoming("");
    ASSERT_NE(call, nullptr);
    OnLoop([&] { EXPECT_TRUE(call->Refuse(SipStatusCode(480), 42, "busy here")); });
    auto refused = LastResponse(480);
    ASSERT_TRUE(refused);
    const std::string text = refused->ToString();
    EXPECT_NE(text.find("42"), std::string::npos) << text;
    EXPECT_NE(text.find("busy here"), std::string::npos) << text;
}

TEST_F(PointCallSetupTest, RedirectPermanentOrNot) {
    int n = 0;
    for (bool permanent : {true, false}) {
        TestPointCall* call = Incoming("", "in-redirect-" + std::to_string(++n));
        ASSERT_NE(call, nullptr);
        OnLoop([&] {
            EXPECT_TRUE(call->Redirect(MakeAddress("sip:carol@192.0.2.9"), permanent));
            EXPECT_EQ(call->state, FINISHED);
        });
        auto response = SentResponses().back();
        EXPECT_EQ(response->GetStatus().GetCode(), permanent ? 301 : 302);
        EXPECT_NE(response->ToString().find("sip:carol@192.0.2.9"), std::string::npos);
    }
}

TEST_F(PointCallSetupTest, CancelledWhileRinging) {
    TestPointCall* call = Incoming(PcmuSdp("sendrecv", "192.0.2.2"), "in-cancel");
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), RequestFromWire(IncomingInviteText("in-cancel", "", "CANCEL"))));
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_EQ(call->TakeOnly("onError"), Strings{"onError 9"});
    });
    auto codes = SentCodes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 487), codes.end());
}

TEST_F(PointCallSetupTest, RingTimerRefusesTheUnansweredCallUnlessWaiting) {
    TestPointCall* call = Incoming("", "in-ring");
    ASSERT_NE(call, nullptr);
    OnLoop([&] { call->startRingTimer(zor::base::NtpTime(60, 0)); });
    RunForMs(60100, 1000);
    OnLoop([&] { EXPECT_EQ(call->state, FINISHED); });
    EXPECT_EQ(SentCodes().back(), 408);

    TestPointCall* waiting = Incoming("", "in-wait");
    ASSERT_NE(waiting, nullptr);
    OnLoop([&] {
        waiting->startRingTimer(zor::base::NtpTime(60, 0));
        EXPECT_TRUE(waiting->wait());
    });
    RunForMs(61000, 1000);
    OnLoop([&] {
        EXPECT_EQ(waiting->state, RECV_RINGING);
        EXPECT_TRUE(waiting->Refuse(SipStatusCode(486)));  // the INVITE ends
    });
}

TEST_F(PointCallSetupTest, MissingAckEndsTheCallWithABye) {
    TestPointCall* call = Incoming(PcmuSdp("sendrecv", "192.0.2.2"), "in-noack", true);
    ASSERT_NE(call, nullptr);
    OnLoop([&] { EXPECT_EQ(call->state, RECV_ACCEPTING); });
    RunForMs(32500, 500);
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        auto events = call->Take();
        EXPECT_EQ(std::count(events.begin(), events.end(), "onError 10"), 1);
        EXPECT_EQ(std::count(events.begin(), events.end(), "sendBye acks=0"), 1);
    });
    EXPECT_GE(Sent("BYE"), 1U);
}

TEST_F(PointCallSetupTest, ByeBeforeTheAnswerGets487ForTheInvite) {
    TestPointCall* call = Incoming("", "in-early-bye");
    ASSERT_NE(call, nullptr);
    auto bye = PeerRequest("BYE", *call->activeDialog->GetContext(), 2);
    ASSERT_TRUE(DeliverRequest(PeerHop(), bye));
    OnLoop([&] { EXPECT_EQ(call->state, FINISHED); });
    auto codes = SentCodes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 487), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), 200), codes.end());
}

TEST_F(PointCallSetupTest, ByeBeforeTheAckStopsThe2xxAndEndsTheCall) {
    TestPointCall* call = Incoming("", "in-accepted-bye", true);
    ASSERT_NE(call, nullptr);
    OnLoop([&] { EXPECT_EQ(call->state, RECV_ACCEPTING); });
    auto bye = PeerRequest("BYE", *call->activeDialog->GetContext(), 2);
    ASSERT_TRUE(DeliverRequest(PeerHop(), bye));
    OnLoop([&] { EXPECT_EQ(call->state, FINISHED); });
    const std::size_t oks = Count(200);
    RunForMs(33000, 500);
    // No more retransmissions of the 2xx and no BYE of ours.
    EXPECT_EQ(Count(200), oks);
    EXPECT_EQ(Sent("BYE"), 0U);
    OnLoop([&] { EXPECT_TRUE(call->isDeletable(false)); });
}

TEST_F(PointCallSetupTest, EarlyDialogTerminatedIsDropped) {
    TestPointCall* call = Placed();
    Answer(180, "b1");
    OnLoop([&] { EXPECT_EQ(call->state, CALL_RINGING); });
    Answer(199, "b1");
    OnLoop([&] {
        EXPECT_FALSE(call->activeDialog);
        EXPECT_TRUE(call->inactiveDialogs.empty());
        EXPECT_EQ(call->state, CALL_RINGING);
    });
    Answer(486, "b1");  // the INVITE ends
}

TEST_F(PointCallSetupTest, UnansweredOutgoingCallIsCancelledByTheRingTimer) {
    TestPointCall* call = Placed();
    Answer(180, "b1");
    OnLoop([&] {
        call->startRingTimer(zor::base::NtpTime(50, 0));
        call->Take();
    });
    RunForMs(50100, 1000);
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_EQ(call->TakeOnly("onError"), Strings{"onError 4"});
    });
    EXPECT_EQ(Sent("CANCEL"), 1U);
    EXPECT_EQ(Sent("BYE"), 0U);
}

// 100 and 180, then silence, also to the CANCEL: the endpoint's one-day ring
// timer hangs up; 64 * T1 after the CANCEL the INVITE is given up and its
// early dialog ended with a BYE, and once that BYE has had its time the call
// holds no client or dialog any more.
TEST_F(PointCallSetupTest, SilentPeerAfterRingingIsHungUpAndReleased) {
    TestPointCall* call = Placed();
    Answer(100, "");
    Answer(180, "b1");
    OnLoop([&] {
        EXPECT_EQ(call->state, CALL_RINGING);
        call->startRingTimer(zor::base::NtpTime(86400, 0));
        call->Take();
    });
    RunForMs(86399000, 60000);
    OnLoop([&] { EXPECT_EQ(call->state, CALL_RINGING); });
    RunForMs(2000, 500);
    OnLoop([&] {
        EXPECT_EQ(call->state, FINISHED);
        EXPECT_EQ(call->TakeOnly("onError"), Strings{"onError 4"});
        EXPECT_FALSE(call->isDeletable(false));
    });
    EXPECT_GE(Sent("CANCEL"), 1U);
    // The CANCEL went at 86400 s; 64 * T1 later the INVITE ends.
    RunForMs(30000, 500);
    OnLoop([&] { EXPECT_EQ(call->inactiveDialogs.size(), 1U); });
    EXPECT_EQ(Sent("BYE"), 0U);
    RunForMs(2000, 500);
    OnLoop([&] {
        EXPECT_FALSE(call->activeDialog);
        EXPECT_TRUE(call->inactiveDialogs.empty());
        EXPECT_FALSE(call->isDeletable(false));
    });
    EXPECT_GE(Sent("BYE"), 1U);
    RunForMs(33000, 500);
    OnLoop([&] {
        EXPECT_FALSE(call->currentClient);
        EXPECT_TRUE(call->retiredClients.empty());
        EXPECT_TRUE(call->inactiveDialogs.empty());
        EXPECT_TRUE(call->isDeletable(false));
    });
}

TEST_F(PointCallSetupTest, MediaFailureWhileAnsweringRefuses500) {
    TestPointCall* call = Incoming(PcmuSdp("sendrecv", "192.0.2.2"), "in-media");
    ASSERT_NE(call, nullptr);
    OnLoop([&] {
        call->mediaStartsAtOnce = false;
        EXPECT_TRUE(call->Answer());
        EXPECT_EQ(call->state, RECV_PREPARING);
        call->Take();
        call->onActiveStateFailure();
        EXPECT_EQ(call->state, FINISHED);
        // A 500 reports no error of its own.
        EXPECT_EQ(call->TakeOnly("onError"), Strings{});
    });
    EXPECT_EQ(SentCodes().back(), 500);
}

TEST_F(PointCallSetupTest, MediaReadyAfterTheCallEndedIsOnlyCleanedUp) {
    TestPointCall* call = Outgoing();
    OnLoop([&] {
        call->mediaStartsAtOnce = false;
        EXPECT_TRUE(call->Invite());
        call->Hangup();
        EXPECT_EQ(call->state, FINISHED);
        call->Take();
        call->onActiveStateSuccess();
        EXPECT_EQ(call->Take(), Strings{"cleanupActiveState"});
    });
    EXPECT_EQ(Sent("INVITE"), 0U);
}

}  // namespace
}  // namespace zor::sip::test
