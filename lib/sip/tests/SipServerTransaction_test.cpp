#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TransactionFixture.h"

namespace zor::sip::test {
namespace {

struct InviteOwner : SipServerInviteTransaction::Callback {
    void OnCancelRequest() override { ++cancels; }
    int cancels = 0;
};

struct AckOwner : SipServerAckTransaction::Callback {
    void OnConfirmed(const std::shared_ptr<SipRequest>& ack) override {
        events.push_back("confirmed " + ack->GetMethod().GetToken());
        times.push_back(env->NowMs());
    }
    void OnAckTimeout() override {
        events.push_back("timeout");
        times.push_back(env->NowMs());
    }
    FakeEnvironment* env = nullptr;
    std::vector<std::string> events;
    std::vector<long long> times;
};

struct GenericOwner : SipServerGenericTransaction::Callback {
    void OnCancelRequest() override { ++cancels; }
    int cancels = 0;
};

template <class T>
std::shared_ptr<SipTransaction::Callback> Unowned(T& owner) {
    return std::shared_ptr<SipTransaction::Callback>(&owner, empty_deleter());
}

class ServerTransactionTest : public TransactionFixture {
protected:
    std::shared_ptr<SipRequest> Request(const std::string& method,
                                        const std::string& cseqMethod = "") {
        return std::static_pointer_cast<SipRequest>(
            Parse(RequestText(method, "z9hG4bKa1", cseqMethod)));
    }
    std::shared_ptr<SipResponse> Response(int code, const std::shared_ptr<SipRequest>& request) {
        return std::make_shared<SipResponse>(SipStatusCode(code), request, SipToken("local"));
    }
    SipServerInviteTransaction* NewInvite(const Hop& hop) {
        return OnLoop([&] {
            auto* t =
                new SipServerInviteTransaction(invite, hop, "local", nullptr, Unowned(inviteOwner));
            t->Start();
            return t;
        });
    }
    // Offers a request to the registered server transactions, as the core does.
    bool Offer(const std::shared_ptr<SipRequest>& request, const Hop& hop) {
        return OnLoop([&] {
            for (SipRequestHandler* handler : env->servers) {
                if (handler->MatchRequest(request)) {
                    handler->OnRequest(hop, request);
                    return true;
                }
            }
            return false;
        });
    }
    bool Alive() const { return !env->servers.empty(); }

    const Hop udp = MakeHop(SipTransportType::UDP);
    const Hop tcp = MakeHop(SipTransportType::TCP);
    std::shared_ptr<SipRequest> invite = Request("INVITE");
    InviteOwner inviteOwner;
};

TEST_F(ServerTransactionTest, RepeatedProvisionalGoesOutEveryMinuteUntilStopped) {
    auto* t = NewInvite(udp);
    OnLoop([&] { t->TransmitProvisionalResponse(Response(180, invite), true); });
    RunForMs(180000, 5000);
    EXPECT_EQ(SendTimes("SIP/2.0 180"), (std::vector<long long>{0, 60000, 120000, 180000}));
    OnLoop([&] { t->TransmitProvisionalResponse(Response(183, invite), false); });
    RunForMs(120000, 5000);
    EXPECT_EQ(SendTimes("SIP/2.0 180").size(), 4u);
    EXPECT_EQ(SendTimes("SIP/2.0 183"), std::vector<long long>{180000});
    OnLoop([&] { delete t; });  // its owner gives it up
}

TEST_F(ServerTransactionTest, NegativeOverUdpIsResentUntilTheAckWaitEnds) {
    auto* t = NewInvite(udp);
    OnLoop([&] { t->TransmitNegativeResponse(Response(486, invite)); });
    RunForMs(31900);
    EXPECT_TRUE(Alive());
    RunForMs(200);
    EXPECT_FALSE(Alive());
    EXPECT_EQ(SendTimes("SIP/2.0 486"),
              (std::vector<long long>{0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500,
                                      31500}));
}

TEST_F(ServerTransactionTest, NegativeOverTcpIsSentOnce) {
    auto* t = NewInvite(tcp);
    OnLoop([&] { t->TransmitNegativeResponse(Response(486, invite)); });
    RunForMs(31900, 500);
    EXPECT_TRUE(Alive());
    RunForMs(200);
    EXPECT_FALSE(Alive());
    EXPECT_EQ(SendTimes("SIP/2.0 486"), std::vector<long long>{0});
}

TEST_F(ServerTransactionTest, AckStopsTheResendsAndStartsTheLinger) {
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "normal");
        env->timeout = SipTimeout(fast);
        env->sent.clear();
        env->start = zor::base::MonotonicNow();
        auto* t = NewInvite(udp);
        OnLoop([&] { t->TransmitNegativeResponse(Response(486, invite)); });
        RunForMs(1000);
        zor::net::test::LogCapture log("sip.transaction");
        auto ack = Request("ACK", "ACK");
        ack->RemoveAllHeaders(SipHeader::HDR_TO);
        // The ACK carries the To tag of the response.
        for (const auto& h : env->sent.front().message->m_Headers) {
            if (h->GetType() == SipHeader::HDR_TO) {
                ack->m_Headers.push_back(std::shared_ptr<SipHeader>(h->Clone()));
            }
        }
        ASSERT_TRUE(Offer(ack, udp));
        EXPECT_EQ(t->GetState(), SipServerInviteTransaction::Confirmed);
        ASSERT_TRUE(Offer(ack, udp));
        EXPECT_EQ(log.Count("Duplicate ACK received"), 1u);
        RunForMs(31900);
        EXPECT_TRUE(Alive());
        RunForMs(200);
        EXPECT_FALSE(Alive());
        const std::vector<long long> expected =
            fast ? std::vector<long long>{0, 500, 1000} : std::vector<long long>{0, 500};
        EXPECT_EQ(SendTimes("SIP/2.0 486"), expected);
    }
}

TEST_F(ServerTransactionTest, RepeatedInviteBeforeAnyResponseHasNothingToResend) {
    auto* t = NewInvite(udp);
    zor::net::test::LogCapture log("sip.transaction");
    ASSERT_TRUE(Offer(Request("INVITE"), udp));
    EXPECT_EQ(log.Count("Duplicate INVITE received, retransmitting last response"), 1u);
    EXPECT_EQ(log.Count("TransmitResponse: no response to transmit"), 1u);
    EXPECT_TRUE(env->sent.empty());
    OnLoop([&] { delete t; });  // its owner gives it up
}

TEST_F(ServerTransactionTest, CancelIsAnsweredAndReachesTheOwnerOnlyWhileProceeding) {
    auto* t = NewInvite(udp);
    ASSERT_TRUE(Offer(Request("CANCEL"), udp));
    EXPECT_EQ(inviteOwner.cancels, 1);
    ASSERT_EQ(env->sent.size(), 1u);
    EXPECT_EQ(env->sent[0].text.rfind("SIP/2.0 200", 0), 0u);
    EXPECT_NE(env->sent[0].text.find("CSeq: 7 CANCEL"), std::string::npos);
    EXPECT_NE(env->sent[0].text.find("tag=local"), std::string::npos);

    OnLoop([&] { t->TransmitNegativeResponse(Response(487, invite)); });
    ASSERT_TRUE(Offer(Request("CANCEL"), udp));
    EXPECT_EQ(inviteOwner.cancels, 1);
    EXPECT_EQ(env->sent.back().text.rfind("SIP/2.0 200", 0), 0u);
    FinishTransactions();
}

TEST_F(ServerTransactionTest, PositiveResponseEndsTheInviteTransaction) {
    auto* t = NewInvite(udp);
    OnLoop([&] { t->TransmitPositiveResponse(Response(200, invite)); });
    EXPECT_FALSE(Alive());
    EXPECT_EQ(SendTimes("SIP/2.0 200").size(), 1u);
}

TEST_F(ServerTransactionTest, AckTransactionResendsTheTwoHundredOnEveryTransport) {
    for (const Hop& hop : {udp, tcp}) {
        for (bool acked : {false, true}) {
            SCOPED_TRACE(testing::Message() << hop.isReliable() << acked);
            env->sent.clear();
            env->start = zor::base::MonotonicNow();
            AckOwner owner;
            owner.env = env.get();
            auto ok = Response(200, invite);
            OnLoop([&] {
                auto* t =
                    new SipServerAckTransaction(invite, hop, "local", ok, nullptr, Unowned(owner));
                t->Start();
            });
            if (acked) {
                RunForMs(8000);
                auto ack = Request("ACK", "ACK");
                ack->RemoveAllHeaders(SipHeader::HDR_TO);
                for (const auto& h : ok->m_Headers) {
                    if (h->GetType() == SipHeader::HDR_TO) {
                        ack->m_Headers.push_back(std::shared_ptr<SipHeader>(h->Clone()));
                    }
                }
                ASSERT_TRUE(Offer(ack, hop));
                EXPECT_EQ(owner.events, std::vector<std::string>{"confirmed ACK"});
                EXPECT_FALSE(Alive());
                EXPECT_EQ(SendTimes("SIP/2.0 200"),
                          (std::vector<long long>{500, 1500, 3500, 7500}));
            } else {
                RunForMs(33000);
                EXPECT_EQ(owner.events, std::vector<std::string>{"timeout"});
                EXPECT_EQ(owner.times, std::vector<long long>{32000});
                EXPECT_FALSE(Alive());
                EXPECT_EQ(SendTimes("SIP/2.0 200").size(), 10u);  // 0.5 ... 31.5 s
            }
        }
    }
}

TEST_F(ServerTransactionTest, NonInviteAnswersRepeatsWithItsLastResponseUntilTheLingerEnds) {
    auto request = Request("OPTIONS");
    GenericOwner owner;
    auto* t = OnLoop([&] {
        auto* t = new SipServerGenericTransaction(request, udp, "local", nullptr, Unowned(owner));
        t->Start();
        return t;
    });
    ASSERT_TRUE(Offer(Request("OPTIONS"), udp));
    EXPECT_TRUE(env->sent.empty());  // ignored while trying
    OnLoop([&] { t->TransmitProvisionalResponse(Response(100, request)); });
    ASSERT_TRUE(Offer(Request("OPTIONS"), udp));
    EXPECT_EQ(SendTimes("SIP/2.0 100").size(), 2u);
    OnLoop([&] { t->TransmitFinalResponse(Response(200, request)); });
    RunForMs(3000);
    ASSERT_TRUE(Offer(Request("OPTIONS"), udp));
    EXPECT_EQ(SendTimes("SIP/2.0 200"), (std::vector<long long>{0, 3000}));
    RunForMs(1000);
    EXPECT_FALSE(Alive());
}

TEST_F(ServerTransactionTest, FailedFinalSendStillEndsByItsOwnTimer) {
    env->transmitResult = false;
    auto request = Request("OPTIONS");
    auto* g = OnLoop([&] {
        auto* t = new SipServerGenericTransaction(request, udp, "local", nullptr, nullptr);
        t->Start();
        return t;
    });
    auto* i = NewInvite(udp);
    OnLoop([&] {
        g->TransmitFinalResponse(Response(200, request));
        i->TransmitNegativeResponse(Response(486, invite));
    });
    RunForMs(4000);
    EXPECT_EQ(env->servers.size(), 1u);  // the INVITE waits for its ACK
    RunForMs(28000);
    EXPECT_FALSE(Alive());
    // A failed resend stops the resends; the ACK wait still ends it.
    EXPECT_EQ(SendTimes("SIP/2.0 486"), (std::vector<long long>{0, 500}));
}

TEST_F(ServerTransactionTest, HopFollowingDependsOnTheTransport) {
    const struct {
        Hop hop;
        Hop other;
        bool moves;
    } cases[] = {
        {udp, MakeHop(SipTransportType::UDP, "192.0.2.9:5080"), false},
        {tcp, MakeHop(SipTransportType::TCP, "192.0.2.2:40000"), true},
    };
    for (const auto& c : cases) {
        env->sent.clear();
        auto* t = NewInvite(c.hop);
        OnLoop([&] { t->TransmitNegativeResponse(Response(486, invite)); });
        ASSERT_TRUE(Offer(Request("INVITE"), c.other));
        ASSERT_EQ(env->sent.size(), 2u);
        EXPECT_TRUE(env->sent[1].hop == c.other);  // the repeat is answered where it came from
        EXPECT_EQ(t->getHop() == c.other, c.moves);
        OnLoop([&] { delete static_cast<SipTransaction*>(t); });
    }
}

TEST_F(ServerTransactionTest, RequestsFailingAuthenticationAreIgnored) {
    env->requestVerdict = false;
    auto* t = OnLoop([&] {
        auto* t = new SipServerInviteTransaction(invite, udp, "local", SomeAuthentication(),
                                                 Unowned(inviteOwner));
        t->Start();
        return t;
    });
    zor::net::test::LogCapture log("sip.transaction");
    ASSERT_TRUE(Offer(Request("CANCEL"), udp));
    EXPECT_EQ(inviteOwner.cancels, 0);
    EXPECT_TRUE(env->sent.empty());
    EXPECT_EQ(log.Count("OnRequest: response authentication failed, ignoring the response"), 1u);
    EXPECT_EQ(t->GetState(), SipServerInviteTransaction::Proceeding);
    OnLoop([&] { delete t; });  // its owner gives it up
}

TEST_F(ServerTransactionTest, ProvisionalRepeatAfterAFailedSendIsArmedForReferOnly) {
    env->transmitResult = false;
    auto refer = Request("REFER");
    const struct {
        const char* kind;
        bool armed;
    } cases[] = {{"INVITE", false}, {"REFER", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const bool isRefer = std::string(c.kind) == "REFER";
        auto* t = OnLoop([&]() -> SipServerInviteTransaction* {
            SipServerInviteTransaction* t =
                isRefer ? new SipServerReferTransaction(refer, udp, "local", nullptr,
                                                        Unowned(inviteOwner))
                        : new SipServerInviteTransaction(invite, udp, "local", nullptr,
                                                         Unowned(inviteOwner));
            t->Start();
            if (isRefer) {
                static_cast<SipServerReferTransaction*>(t)->TransmitProvisionalResponse(
                    Response(100, refer), true);
            } else {
                t->TransmitProvisionalResponse(Response(180, invite), true);
            }
            return t;
        });
        EXPECT_EQ(OnLoop([&] { return t->IsRetransmitArmed(); }), c.armed);
        EXPECT_FALSE(OnLoop([&] { return t->IsTimeoutArmed(); }));
        OnLoop([&] { delete t; });  // its owner gives it up
    }
}

TEST_F(ServerTransactionTest, ReferTakesTheInviteStatesAndIgnoresItsOwnRepeats) {
    auto refer = Request("REFER");
    auto* t = OnLoop([&] {
        auto* t = new SipServerReferTransaction(refer, udp, "local", nullptr, Unowned(inviteOwner));
        t->Start();
        return t;
    });
    EXPECT_EQ(t->GetState(), SipServerInviteTransaction::Proceeding);
    zor::net::test::LogCapture log("sip.transaction");
    ASSERT_TRUE(Offer(Request("REFER"), udp));
    EXPECT_EQ(log.Count("Duplicate REFER received, ignoring"), 1u);
    EXPECT_TRUE(env->sent.empty());

    ASSERT_TRUE(Offer(Request("CANCEL"), udp));
    EXPECT_EQ(inviteOwner.cancels, 1);
    EXPECT_EQ(SendTimes("SIP/2.0 200").size(), 1u);

    OnLoop([&] { t->TransmitNegativeResponse(Response(603, refer)); });
    EXPECT_EQ(t->GetState(), SipServerInviteTransaction::Completed);
    RunForMs(31900);
    EXPECT_TRUE(Alive());
    RunForMs(200);
    EXPECT_FALSE(Alive());
    EXPECT_EQ(SendTimes("SIP/2.0 603"),
              (std::vector<long long>{0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500,
                                      31500}));
}

}  // namespace
}  // namespace zor::sip::test
