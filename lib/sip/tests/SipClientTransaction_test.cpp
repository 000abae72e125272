/*
 * Drives client transactions through a fake environment with its own clock and checks three
 * things: which messages go out and when, what the owner is told, and when the transaction ends. A
 * test starts a transaction on the loop, moves time forward, and feeds in parsed responses through
 * the environment's list of registered handlers. Recording owners note the callbacks, the INVITE
 * and generic ones with the clock reading as well. That handler list is shared state: Respond
 * needs exactly one entry in it, so loops over several cases must clear out one transaction before
 * starting the next.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TransactionFixture.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipValueHeaders.h"
#include "zor/sip/SipVia.h"

namespace zor::sip::test {
namespace {

// Turns callbacks into short strings such as "negative 404" or, where no response comes along,
// just "timeout", so that a test can compare a whole history in order with one vector.
struct InviteOwner : SipClientInviteTransaction::Callback {
    void OnProvisional(const std::shared_ptr<SipResponse>& r) override { Log("provisional", r); }
    void OnNegative(const std::shared_ptr<SipResponse>& r) override { Log("negative", r); }
    void OnTransactionTimeout() override { Log("timeout", nullptr); }
    void OnPositive(const std::shared_ptr<SipResponse>& r) override { Log("positive", r); }
    void OnTransactionFinished() override { Log("finished", nullptr); }
    // Both vectors grow together, so times[i] is the moment of events[i]. Clearing one without the
    // other breaks that pairing.
    void Log(const std::string& what, const std::shared_ptr<SipResponse>& r) {
        events.push_back(what + (r ? " " + std::to_string(r->GetStatus().GetCode()) : ""));
        times.push_back(env->NowMs());
    }
    // Borrowed from the fixture and null until SetUp fills it in; Log dereferences it, so it must
    // be set before the first callback.
    FakeEnvironment* env = nullptr;
    std::vector<std::string> events;
    std::vector<long long> times;
};

// Unlike the INVITE owner, this one has a single callback for final responses: a 200 and a 404
// both arrive as "final", while "failed" means that no answer came or the send was refused.
struct GenericOwner : SipClientGenericTransaction::Callback {
    void OnProvisionalResponse(const std::shared_ptr<SipResponse>& r) override {
        Log("provisional", r);
    }
    void OnFinalResponse(const std::shared_ptr<SipResponse>& r) override { Log("final", r); }
    void OnFailed() override { Log("failed", nullptr); }
    void Log(const std::string& what, const std::shared_ptr<SipResponse>& r) {
        events.push_back(what + (r ? " " + std::to_string(r->GetStatus().GetCode()) : ""));
        times.push_back(env->NowMs());
    }
    FakeEnvironment* env = nullptr;
    std::vector<std::string> events;
    std::vector<long long> times;
};

// Keeps no times and so needs no environment pointer, which lets a test create one as a plain
// local variable.
struct FastOwner : SipClientFastTransaction::Callback {
    void OnProvisionalResponse(const std::shared_ptr<SipResponse>& r) override {
        events.push_back("provisional " + std::to_string(r->GetStatus().GetCode()));
    }
    void OnFinalResponse(const std::shared_ptr<SipResponse>& r) override {
        events.push_back("final " + std::to_string(r->GetStatus().GetCode()));
    }
    std::vector<std::string> events;
};

// Owners hand themselves in without giving up ownership.
template <class T>
std::shared_ptr<SipTransaction::Callback> Unowned(T& owner) {
    // Every call makes a separate reference count that says nothing about the owner's real
    // lifetime, so the owner has to outlive the transaction or at least its last callback.
    return std::shared_ptr<SipTransaction::Callback>(&owner, empty_deleter());
}

class ClientTransactionTest : public TransactionFixture {
protected:
    // The base SetUp must run first, because the owners take their clock from the env it provides.
    void SetUp() override {
        TransactionFixture::SetUp();
        invite.env = env.get();
        generic.env = env.get();
    }

    // Creates and starts the transaction in a single loop turn. The returned pointer is good only
    // while the transaction lives: many tests end with it gone by itself, so a caller may delete
    // it only after checking Alive().
    SipClientInviteTransaction* StartInvite(SipTransportType::Type transport,
                                            std::shared_ptr<SipAuthentication> auth = nullptr) {
        return OnLoop([&] {
            auto* t = new SipClientInviteTransaction(
                std::static_pointer_cast<SipRequest>(Parse(RequestText("INVITE"))),
                MakeHop(transport), auth, Unowned(invite));
            t->Start();
            return t;
        });
    }
    // The adjust function runs between construction and Start, so changed timeouts are already in
    // place when the transaction begins to wait.
    SipClientGenericTransaction* StartGeneric(SipTransportType::Type transport,
                                              std::function<void(SipTimeout&)> adjust = {},
                                              std::shared_ptr<SipAuthentication> auth = nullptr) {
        return OnLoop([&] {
            auto* t = new SipClientGenericTransaction(
                std::static_pointer_cast<SipRequest>(Parse(RequestText("OPTIONS"))),
                MakeHop(transport), auth, Unowned(generic));
            // An empty std::function throws when called, and the default argument is empty.
            if (adjust) {
                adjust(t->GetTimeout());
            }
            t->Start();
            return t;
        });
    }
    // Hands a response to the one client transaction, as the core would.
    void Respond(int code, const std::string& method, const std::string& toTag = "t9") {
        // ASSERT macros return from this lambda, not from the test, so a failed precondition here
        // skips the delivery but the test body carries on.
        OnLoop([&] {
            // The branch has to equal the one in the request's Via, or MatchResponse refuses the
            // response. Tests pass an empty To tag for a 100.
            auto response = std::static_pointer_cast<SipResponse>(
                Parse(ResponseText(code, method, "z9hG4bKa1", toTag)));
            ASSERT_TRUE(response);
            // With two handlers registered, begin() would pick an arbitrary one, so the count is
            // checked first.
            ASSERT_EQ(env->clients.size(), 1u);
            SipResponseHandler* handler = *env->clients.begin();
            ASSERT_TRUE(handler->MatchResponse(response));
            // The handler may be gone once this returns, as with a final response over TCP, so it
            // must not be used afterwards.
            handler->OnResponse(response);
        });
    }
    bool Alive() const { return !env->clients.empty(); }

    InviteOwner invite;
    GenericOwner generic;
};

// The fast set lowers T2 from 4000 to 500 and the transaction timeout from 32000 to 4000; the
// other five values must stay equal in both sets.
TEST(SipTimeoutTest, FastSetShortensOnlyT2AndTransactionTimeout) {
    const SipTimeout normal(false), fast(true);
    const uint32_t normalValues[] = {normal.T1,
                                     normal.T2,
                                     normal.TransactionTimeout,
                                     normal.InviteCompletedTimeout,
                                     normal.ProceedingTimeout,
                                     normal.LingerTimeout,
                                     normal.ProvisionalRepeatInterval};
    const uint32_t fastValues[] = {fast.T1,
                                   fast.T2,
                                   fast.TransactionTimeout,
                                   fast.InviteCompletedTimeout,
                                   fast.ProceedingTimeout,
                                   fast.LingerTimeout,
                                   fast.ProvisionalRepeatInterval};
    const uint32_t expectNormal[] = {500, 4000, 32000, 32500, 60000, 4000, 60000};
    const uint32_t expectFast[] = {500, 500, 4000, 32500, 60000, 4000, 60000};
    // The index printed on failure is the position in the four parallel arrays, so 2 means
    // TransactionTimeout. A new field needs an entry in all four arrays and a higher bound here.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(normalValues[i], expectNormal[i]) << i;
        EXPECT_EQ(fastValues[i], expectFast[i]) << i;
    }
}

// The gaps double from T1 without a cap: 500, 1000, 2000, 4000, 8000 and 16000 add up to the last
// send at 31500. The next would be due at 63500, but the transaction gives up at 64 * 500 = 32000.
TEST_F(ClientTransactionTest, InviteOverUdpWithoutAnswerRetransmitsDoublingThenTimesOut) {
    StartInvite(SipTransportType::UDP);
    RunForMs(33000);
    EXPECT_EQ(SendTimes("INVITE"),
              (std::vector<long long>{0, 500, 1500, 3500, 7500, 15500, 31500}));
    EXPECT_EQ(invite.events, std::vector<std::string>{"timeout"});
    EXPECT_EQ(invite.times, std::vector<long long>{32000});
    EXPECT_FALSE(Alive());
}

// TCP delivers reliably, so there is nothing to retransmit, yet the wait for an answer is as long
// as over UDP.
TEST_F(ClientTransactionTest, InviteOverTcpIsSentOnceAndTimesOut) {
    StartInvite(SipTransportType::TCP);
    RunForMs(33000, 500);
    EXPECT_EQ(SendTimes("INVITE"), std::vector<long long>{0});
    EXPECT_EQ(invite.times, std::vector<long long>{32000});
    EXPECT_FALSE(Alive());
}

TEST_F(ClientTransactionTest,
       ProvisionalStartsProceedingWaitThenNegativeInTimedOutIsAckedSilently) {
    // The 100 arrives at 200 and replaces the 32000 limit by the proceeding wait of 60000, which
    // is why the time-out is due at 60200.
    StartInvite(SipTransportType::UDP);
    AdvanceMs(200);
    Respond(100, "INVITE", "");
    RunForMs(60000, 1000);  // 60200: the proceeding wait ends
    EXPECT_EQ(invite.events, (std::vector<std::string>{"provisional 100", "timeout"}));
    EXPECT_EQ(invite.times.back(), 60200);
    // Having told the owner, the transaction stays around for a while so that a late final
    // response can still be handled.
    EXPECT_TRUE(Alive());
    AdvanceMs(1000);
    // The 486 comes at 61200 and starts the completed wait of 32500, which ends at 93700. The two
    // runs below look at 93200, still alive, and at 94200, gone.
    Respond(486, "INVITE");
    EXPECT_EQ(invite.events.size(), 2u);  // the owner already heard of the time-out
    EXPECT_EQ(SendTimes("ACK").size(), 1u);
    RunForMs(32000, 1000);
    EXPECT_TRUE(Alive());
    RunForMs(1000);
    EXPECT_FALSE(Alive());
    // Only one INVITE: the 100 stopped the retransmissions.
    EXPECT_EQ(SendTimes("INVITE"), std::vector<long long>{0});
}

TEST_F(ClientTransactionTest, PositiveAfterTheProceedingTimeOutStillReachesTheOwner) {
    StartInvite(SipTransportType::TCP);
    // A 180 that is the first provisional response starts the proceeding wait just as a 100 does,
    // so the time-out falls at 60000.
    Respond(180, "INVITE");
    RunForMs(60000, 1000);
    ASSERT_EQ(invite.events, (std::vector<std::string>{"provisional 180", "timeout"}));
    // The owner, which gave up, must still ACK the dialog the 2xx made.
    Respond(200, "INVITE");
    // A provisional response that follows the 200 is dropped and leaves no event.
    Respond(183, "INVITE");
    EXPECT_EQ(invite.events,
              (std::vector<std::string>{"provisional 180", "timeout", "positive 200"}));
    // The ACK for a 2xx is the owner's task, so none may come from the transaction even in this
    // late state.
    EXPECT_TRUE(SendTimes("ACK").empty());
    // 4000 is the linger timeout of the normal set.
    RunForMs(4000);
    EXPECT_FALSE(Alive());
}

TEST_F(ClientTransactionTest, SecondProvisionalOtherThan100CancelsTheProceedingWait) {
    StartInvite(SipTransportType::TCP);
    Respond(100, "INVITE", "");
    Respond(180, "INVITE");
    // Twice the proceeding timeout goes by without a time-out event, since the 180 following the
    // 100 took that wait away. The called phone may ring for as long as it likes.
    RunForMs(120000, 5000);
    EXPECT_EQ(invite.events, (std::vector<std::string>{"provisional 100", "provisional 180"}));
    EXPECT_TRUE(Alive());
    Respond(200, "INVITE");
    EXPECT_EQ(invite.events.back(), "positive 200");
    FinishTransactions();
}

// RFC 3261 9.1: a cancelled INVITE whose final response never comes is
// given up 64 * T1 after its CANCEL, also when a provisional response other
// than 100 had stopped every other wait.
TEST_F(ClientTransactionTest, CancelledInviteWithoutFinalResponseEnds64T1AfterTheCancel) {
    for (auto transport : {SipTransportType::UDP, SipTransportType::TCP}) {
        SCOPED_TRACE(transport);
        invite.events.clear();
        invite.times.clear();
        // The clock is not reset between the two transports, so the second pass measures from its
        // own start.
        const long long start = env->NowMs();
        StartInvite(transport);
        Respond(100, "INVITE", "");
        Respond(180, "INVITE");
        AdvanceMs(1000);
        OnLoop([&] {
            // Nothing is said to the INVITE transaction directly: starting a CANCEL for the same
            // request must be enough to arm its wait. The CANCEL has no owner of its own, so
            // invite.events shows the INVITE's history alone.
            auto* cancel = new SipClientGenericTransaction(
                std::static_pointer_cast<SipRequest>(Parse(RequestText("CANCEL"))),
                MakeHop(transport), nullptr, nullptr);
            cancel->Start();
        });
        // The CANCEL goes out at 1000 and 64 * T1 is 32000, so the end is due at 33000. This run
        // stops at 32900 and the next one at 33100, on either side of it.
        RunForMs(31900, 100);
        EXPECT_EQ(invite.events, (std::vector<std::string>{"provisional 100", "provisional 180"}));
        RunForMs(200, 100);
        ASSERT_EQ(invite.events, (std::vector<std::string>{"provisional 100", "provisional 180",
                                                           "timeout"}));
        EXPECT_EQ(invite.times.back() - start, 33000);
        // The next pass calls Respond, which insists on a single registered handler, so nothing
        // may be left over.
        FinishTransactions();
        EXPECT_FALSE(Alive());
    }
}

TEST_F(ClientTransactionTest, NegativeOverUdpIsAckedFromTheInviteAndRepeatsAreAbsorbed) {
    StartInvite(SipTransportType::UDP);
    AdvanceMs(100);
    Respond(404, "INVITE");
    EXPECT_EQ(invite.events, std::vector<std::string>{"negative 404"});
    ASSERT_EQ(SendTimes("ACK").size(), 1u);
    // The ACK is the latest message sent, because the transaction sends it while handling the 404.
    auto ack = std::static_pointer_cast<SipRequest>(env->sent.back().message);
    EXPECT_EQ(ack->GetMethod().GetMethod(), SipMethod::ACK);
    // The To header has to come from the response: the tag t9 was added by the answering side.
    auto* to = static_cast<SipHdrTo*>(SipHeader::Find(SipHeader::HDR_TO, ack->m_Headers));
    ASSERT_TRUE(to);
    EXPECT_NE(to->ToString().find("tag=t9"), std::string::npos);
    auto* cseq = CSeqOf(ack->m_Headers);
    ASSERT_TRUE(cseq);
    // An ACK keeps the sequence number of its INVITE, here 7, and changes just the method.
    EXPECT_EQ(cseq->m_CSeq.m_nNumber, 7u);
    EXPECT_EQ(cseq->m_Method.GetMethod(), SipMethod::ACK);
    ASSERT_TRUE(ack->GetTopmostVia());
    // The ACK for a negative response belongs to the INVITE transaction and so repeats its branch.
    // With a new one the server could not match it and would go on repeating the 404.
    EXPECT_NE(env->sent.back().text.find("branch=z9hG4bKa1"), std::string::npos);

    AdvanceMs(1000);
    Respond(404, "INVITE");  // lost ACK: the 404 comes again
    EXPECT_EQ(invite.events.size(), 1u);
    EXPECT_EQ(SendTimes("ACK"), (std::vector<long long>{100, 1100}));
    // The repeated ACK must be the same text as the first, not a newly built variation.
    EXPECT_EQ(env->sent[env->sent.size() - 1].text, env->sent[env->sent.size() - 2].text);
    // No INVITE retransmission after the 404; the wait runs from the first.
    RunForMs(31400, 1000);
    EXPECT_TRUE(Alive());
    RunForMs(200);
    EXPECT_FALSE(Alive());
    EXPECT_EQ(SendTimes("INVITE"), std::vector<long long>{0});
    EXPECT_EQ(invite.events.size(), 1u);
}

TEST_F(ClientTransactionTest, NegativeOverTcpEndsAtOnce) {
    StartInvite(SipTransportType::TCP);
    // Over TCP no repeated response has to be absorbed, so the transaction sends its ACK and goes
    // without the completed wait.
    Respond(486, "INVITE");
    EXPECT_EQ(invite.events, std::vector<std::string>{"negative 486"});
    EXPECT_EQ(SendTimes("ACK").size(), 1u);
    EXPECT_FALSE(Alive());
}

TEST_F(ClientTransactionTest, EveryTwoHundredReachesTheOwnerThenTheTransactionFinishes) {
    StartInvite(SipTransportType::UDP);
    AdvanceMs(300);
    Respond(200, "INVITE");
    AdvanceMs(100);
    Respond(200, "INVITE", "other");  // a forked answer
    // After a 2xx a negative response is dropped: it gives neither an event nor an ACK.
    Respond(486, "INVITE");
    RunForMs(32500);
    EXPECT_EQ(invite.events,
              (std::vector<std::string>{"positive 200", "positive 200", "finished"}));
    // The wait runs from the first 200 at 300, giving 300 + 32500 = 32800. The forked answer at
    // 400 does not extend it.
    EXPECT_EQ(invite.times.back(), 32800);
    EXPECT_FALSE(Alive());
    EXPECT_TRUE(SendTimes("ACK").empty());  // the owner ACKs a 2xx
}

TEST_F(ClientTransactionTest, LostConnectionWhileProceedingLingersInTimedOut) {
    StartInvite(SipTransportType::TCP);
    Respond(180, "INVITE");
    // The owner has no callback for a lost connection and hears of it as a time-out. The
    // transaction then stays for the linger time of 4000 instead of vanishing inside the call.
    OnLoop([&] { (*env->clients.begin())->OnDisconnected(MakeHop(SipTransportType::TCP)); });
    EXPECT_EQ(invite.events, (std::vector<std::string>{"provisional 180", "timeout"}));
    EXPECT_TRUE(Alive());
    RunForMs(4000);
    EXPECT_FALSE(Alive());
}

TEST_F(ClientTransactionTest, NonInviteOverUdpRetransmitsCappedAtT2ThenFails) {
    StartGeneric(SipTransportType::UDP);
    RunForMs(33000);
    // Here the gaps double to 500, 1000, 2000 and 4000 and then stay at T2 = 4000, which makes
    // eleven sends where an INVITE makes seven.
    EXPECT_EQ(SendTimes("OPTIONS"), (std::vector<long long>{0, 500, 1500, 3500, 7500, 11500, 15500,
                                                            19500, 23500, 27500, 31500}));
    EXPECT_EQ(generic.events, std::vector<std::string>{"failed"});
    EXPECT_EQ(generic.times, std::vector<long long>{32000});
    EXPECT_FALSE(Alive());
}

TEST_F(ClientTransactionTest, NonInviteTimeOutFollowsTheOwnersSetting) {
    // 32000 is the normal default and 1000 a changed value, so the second case shows that the
    // owner's setting really decides.
    const struct { uint32_t timeout; } cases[] = {{32000}, {1000}};
    for (const auto& c : cases) {
        env->sent.clear();
        generic.events.clear();
        generic.times.clear();
        // Moving the start makes the clock read zero again, so the expected time is simply the
        // timeout itself in both rounds.
        env->start = zor::base::MonotonicNow();
        StartGeneric(SipTransportType::TCP,
                     [&](SipTimeout& t) { t.TransactionTimeout = c.timeout; });
        RunForMs(c.timeout + 500, 250);
        EXPECT_EQ(generic.times, std::vector<long long>{c.timeout}) << c.timeout;
        EXPECT_FALSE(Alive());
    }
}

TEST_F(ClientTransactionTest, NonInviteProvisionalStopsRetransmissionsFinalLingers) {
    StartGeneric(SipTransportType::UDP);
    // At 600 the sends at 0 and 500 are out and the next is due at 1500; the 100 must stop it.
    RunForMs(600);
    Respond(100, "OPTIONS", "");
    RunForMs(10000);
    EXPECT_EQ(SendTimes("OPTIONS"), (std::vector<long long>{0, 500}));
    // Captured from here on, so the count below covers just the two final responses.
    zor::net::test::LogCapture log("sip.transaction");
    Respond(200, "OPTIONS");
    EXPECT_EQ(generic.events, (std::vector<std::string>{"provisional 100", "final 200"}));
    Respond(200, "OPTIONS");
    EXPECT_EQ(log.Count("Duplicate response received, ignoring"), 1u);
    EXPECT_EQ(generic.events.size(), 2u);
    // The final response starts the linger time of 4000. At 3900 the transaction still absorbs
    // duplicates, 100 later it is gone.
    RunForMs(3900);
    EXPECT_TRUE(Alive());
    RunForMs(100);
    EXPECT_FALSE(Alive());
}

TEST_F(ClientTransactionTest, NonInviteFinalOverTcpEndsAtOnce) {
    StartGeneric(SipTransportType::TCP);
    // A 404 is an answer and arrives as "final", not as "failed".
    Respond(404, "OPTIONS");
    EXPECT_EQ(generic.events, std::vector<std::string>{"final 404"});
    EXPECT_FALSE(Alive());
}

// A failed first send is reported on a later turn, never inside Start, and
// the transaction ends with it.
TEST_F(ClientTransactionTest, FailedFirstSendIsReportedLaterAndEndsTheTransaction) {
    // The environment refuses each send but still records it, which is how the attempts can be
    // counted at the end.
    env->transmitResult = false;
    OnLoop([&] {
        auto* t = new SipClientInviteTransaction(
            std::static_pointer_cast<SipRequest>(Parse(RequestText("INVITE"))),
            MakeHop(SipTransportType::UDP), nullptr, Unowned(invite));
        t->Start();
        // Checked inside the same loop turn as Start: an owner called back from here would be
        // re-entered before it had even stored its new transaction.
        EXPECT_TRUE(invite.events.empty());
        auto* g = new SipClientGenericTransaction(
            std::static_pointer_cast<SipRequest>(Parse(RequestText("OPTIONS"))),
            MakeHop(SipTransportType::UDP), nullptr, Unowned(generic));
        g->Start();
        EXPECT_TRUE(generic.events.empty());
    });
    // Lets the queued turns run without moving the clock, hence the time 0 below.
    Settle();
    EXPECT_EQ(invite.events, std::vector<std::string>{"timeout"});
    EXPECT_EQ(generic.events, std::vector<std::string>{"failed"});
    EXPECT_EQ(invite.times, std::vector<long long>{0});
    EXPECT_FALSE(Alive());
    EXPECT_EQ(env->sent.size(), 2u);  // no retransmission of a refused send
}

// Signed responses: a failed check drops the response, except challenges,
// which always reach the owner, and a 403 before the association is
// established.
TEST_F(ClientTransactionTest, ResponsesFailingTheirSignatureCheck) {
    // The table pairs codes with the association state: 401 and 407 get through regardless, 403
    // only while nothing is established, and the other codes not at all.
    const struct {
        int code;
        bool established;
        bool reaches;
    } cases[] = {
        {200, true, false}, {200, false, false}, {486, true, false}, {180, true, false},
        {401, true, true},  {407, false, true},  {403, false, true}, {403, true, false},
    };
    env->responseVerdict = false;
    for (const auto& c : cases) {
        env->established = c.established;
        SCOPED_TRACE(testing::Message() << c.code << " established=" << c.established);

        invite.events.clear();
        auto* inv = StartInvite(SipTransportType::TCP, SomeAuthentication());
        Respond(c.code, "INVITE");
        EXPECT_EQ(invite.events.size(), c.reaches ? 1u : 0u);
        if (Alive()) {
            // A dropped response must leave no trace in the state either. Still in Calling, the
            // transaction can go on waiting for a genuine answer.
            EXPECT_EQ(inv->GetState(), SipClientInviteTransaction::Calling);
            // Removed by hand, because the next Respond needs the handler list to itself. A
            // response that reached the owner already ended its transaction.
            OnLoop([&] { delete inv; });
        }
        if (c.reaches && c.code >= 300) {
            EXPECT_EQ(invite.events[0], "negative " + std::to_string(c.code));
            // rfind with position 0 tests for a prefix. Even a challenge that failed its check is
            // acknowledged, or the server would keep repeating it.
            EXPECT_EQ(env->sent.back().text.rfind("ACK", 0), 0u);
        }

        generic.events.clear();
        auto* gen = StartGeneric(SipTransportType::TCP, {}, SomeAuthentication());
        Respond(c.code, "OPTIONS");
        EXPECT_EQ(generic.events.size(), c.reaches ? 1u : 0u);
        if (Alive()) {
            OnLoop([&] { delete gen; });
        }

        // Declared inside the loop, so the transaction has to be gone before the end of the pass:
        // its callback pointer does not keep this owner alive.
        FastOwner fast;
        auto* f = OnLoop([&] {
            auto* t = new SipClientFastTransaction(
                std::static_pointer_cast<SipRequest>(Parse(RequestText("REGISTER"))),
                MakeHop(SipTransportType::TCP), SomeAuthentication(), Unowned(fast));
            t->Start();
            return t;
        });
        Respond(c.code, "REGISTER");
        EXPECT_EQ(fast.events.size(), c.reaches ? 1u : 0u);
        if (Alive()) {
            OnLoop([&] { delete f; });
        }
    }
}

TEST_F(ClientTransactionTest, FastTransactionSendsThreeCopiesOverUdpAndNeverTimesOut) {
    FastOwner fast;
    OnLoop([&] {
        auto* t = new SipClientFastTransaction(
            std::static_pointer_cast<SipRequest>(Parse(RequestText("REGISTER"))),
            MakeHop(SipTransportType::UDP), nullptr, Unowned(fast));
        t->Start();
    });
    RunForMs(120000, 10000);
    // All three copies leave at once, in place of timed retransmissions, and nothing more is sent
    // in the following 120000.
    ASSERT_EQ(SendTimes("REGISTER"), (std::vector<long long>{0, 0, 0}));
    EXPECT_EQ(env->sent[0].text, env->sent[2].text);
    EXPECT_TRUE(Alive());
    Respond(100, "REGISTER", "");
    // The final response ends this kind at once even over UDP, with no linger time.
    Respond(200, "REGISTER");
    EXPECT_EQ(fast.events, (std::vector<std::string>{"provisional 100", "final 200"}));
    EXPECT_FALSE(Alive());
}

TEST_F(ClientTransactionTest, NumbersAndDescriptionsAreSharedAcrossKinds) {
    OnLoop([&] {
        auto request = std::static_pointer_cast<SipRequest>(Parse(RequestText("INVITE")));
        // Neither transaction is started; their numbers are given out on construction, so they
        // must be created back to back for the difference of one to hold.
        auto* a = new SipClientInviteTransaction(request, MakeHop(SipTransportType::UDP), nullptr,
                                                 nullptr);
        auto* b = new SipServerAckTransaction(request, MakeHop(SipTransportType::UDP), "x", nullptr,
                                              nullptr, nullptr);
        EXPECT_EQ(b->GetNumber(), a->GetNumber() + 1);
        EXPECT_EQ(a->GetDescription(), "Client INVITE " + std::to_string(a->GetNumber()));
        EXPECT_EQ(b->GetDescription(), "Server ACK " + std::to_string(b->GetNumber()));
        // A transaction that was never started does not end by itself, so the test deletes both.
        delete a;
        delete b;
    });
}

// Opens up the inherited list for inspection and adds no behaviour.
struct ListOwner : SipTransaction::Callback {
    const std::vector<SipTransaction*>& List() const { return m_Transactions; }
};

TEST_F(ClientTransactionTest, CallbackListsFindsByCSeqAndDetachesWhenDestroyed) {
    // Held apart from the handle, whose deleter does nothing, so that the test can destroy the
    // owner while its transactions live on.
    auto owner = std::make_unique<ListOwner>();
    std::shared_ptr<SipTransaction::Callback> handle(owner.get(), empty_deleter());
    SipClientGenericTransaction *a = nullptr, *b = nullptr;
    OnLoop([&] {
        auto request = std::static_pointer_cast<SipRequest>(Parse(RequestText("OPTIONS")));
        a = new SipClientGenericTransaction(request, MakeHop(SipTransportType::TCP), nullptr,
                                            handle);
        b = new SipClientGenericTransaction(request, MakeHop(SipTransportType::TCP), nullptr,
                                            handle);
    });
    // Both requests carry CSeq 7, and the search returns the one listed first. The 8 matches
    // nothing and gives null.
    EXPECT_EQ(owner->GetTransaction(7), a);
    EXPECT_EQ(owner->GetTransaction(8), nullptr);
    // The address belongs to no transaction; removing it must leave the list as it is, without an
    // error.
    owner->RemoveTransaction(reinterpret_cast<SipTransaction*>(&handle));  // not listed
    EXPECT_EQ(owner->List(), (std::vector<SipTransaction*>{a, b}));
    // The handle goes first so that it never points to a destroyed owner. Destroying the owner
    // must then clear the link that both transactions have to it.
    handle.reset();
    owner.reset();
    // Both live on and report to nobody.
    OnLoop([&] {
        a->Start();
        b->Start();
    });
    // Respond cannot be used with two handlers registered, so the response goes to both directly.
    // Over TCP a final response ends each of them, which empties the list.
    OnLoop([&] {
        auto response = std::static_pointer_cast<SipResponse>(Parse(ResponseText(200, "OPTIONS")));
        a->OnResponse(response);
        b->OnResponse(response);
    });
    EXPECT_TRUE(env->clients.empty());
}

}  // namespace
}  // namespace zor::sip::test
