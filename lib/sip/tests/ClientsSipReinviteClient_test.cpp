#include <gtest/gtest.h>

#include "ClientsTestSupport.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipByeClient.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipReinviteClient.h"

namespace zor::sip::test {
namespace {

class TestReinviteClient : public SipReinviteClient {
public:
    using SipReinviteClient::SipReinviteClient;
    std::vector<std::string> events;

protected:
    void OnProvisionalStatus(const SipStatusCode& s) override {
        events.push_back("provisional " + std::to_string(s.GetCode()));
    }
    void OnReinviteSucceeded(bool remoteOffer) override {
        events.push_back(std::string("succeeded ") +
                         (remoteOffer ? "remote-offer" : "local-offer"));
    }
    void OnReinviteFinished() override { events.push_back("finished"); }
    void OnReinviteTimeout() override { events.push_back("timeout"); }
    void OnReinviteFailed(const SipStatusCode& s) override {
        events.push_back("failed " + std::to_string(s.GetCode()));
    }
};

class TestByeClient : public SipByeClient {
public:
    using SipByeClient::SipByeClient;
    std::vector<std::string> events;

protected:
    void OnByeResponse(const std::shared_ptr<SipResponse>& r) override {
        events.push_back("response " + std::to_string(r->GetStatus().GetCode()));
    }
    void OnByeFailed() override { events.push_back("failed"); }
};

class ReinviteClientTest : public ClientsFixture {
protected:
    void SetUp() override {
        ClientsFixture::SetUp();
        OnLoop([&] { MakeDialog(); });
    }
    void TearDown() override {
        OnLoop([&] {
            reinvite.reset();
            bye.reset();
        });
        FinishTransactions();
        ClientsFixture::TearDown();
    }
    void Reinvite(std::shared_ptr<SipPayload> payload) {
        OnLoop([&] {
            reinvite = std::make_shared<TestReinviteClient>(*dialog);
            reinvite->Reinvite(payload);
        });
    }
    void Bye(int code, const std::string& text) {
        OnLoop([&] {
            bye = std::make_shared<TestByeClient>(*dialog);
            bye->Bye(code, text);
        });
    }
    static std::shared_ptr<SipPayload> Sdp() {
        return std::shared_ptr<SipPayload>(MakeSdpPayload(kSdp, SipMediaType::SUBTYPE_SDP));
    }

    std::shared_ptr<TestReinviteClient> reinvite;
    std::shared_ptr<TestByeClient> bye;
};

TEST_F(ReinviteClientTest, OnlyLyncModeWithAConversationAddsItsIdentifier) {
    const struct {
        KDSIPCompatibilityMode mode;
        std::string conversation;
        std::string expect;
    } cases[] = {{KDCM_LyncServer, "conv-9", "conv-9"},
                 {KDCM_LyncServer, "", "(none)"},
                 {KDCM_Standard, "conv-9", "(none)"}};
    for (const auto& c : cases) {
        endpoint.mode = c.mode;
        OnLoop([&] { MakeDialog(c.conversation); });
        if (c.mode == KDCM_LyncServer && c.conversation.empty()) {
            OnLoop([&] { Context().conversationId.clear(); });  // none was generated
        }
        Reinvite(Sdp());
        const std::string text = LastSent("INVITE");
        EXPECT_EQ(HeaderValue(text, "Ms-Conversation-ID"), c.expect);
        for (const char* absent : {"Priority", "Geolocation", "P-Preferred-Identity"}) {
            EXPECT_EQ(HeaderValue(text, absent), "(none)");
        }
        EXPECT_NE(HeaderValue(text, "Allow").find("REFER"), std::string::npos);
        EXPECT_EQ(text.rfind("INVITE sip:bob@192.0.2.2:5060 ", 0), 0u);
        EXPECT_NE(HeaderValue(text, "To").find("tag=bt"), std::string::npos);
        EXPECT_EQ(State(), CallDialogState::REINVITE_PENDING);
        OnLoop([&] { reinvite.reset(); });
    }
}

TEST_F(ReinviteClientTest, TheOfferSideFollowsTheReinviteBody) {
    const struct {
        bool withSdp;
        const char* expect;
    } cases[] = {{false, "succeeded remote-offer"}, {true, "succeeded local-offer"}};
    for (const auto& c : cases) {
        OnLoop([&] { MakeDialog(); });
        Reinvite(c.withSdp ? Sdp() : nullptr);
        ASSERT_TRUE(Answer("INVITE", 200, "", "", kSdp));
        EXPECT_EQ(reinvite->events, std::vector<std::string>{c.expect});
        EXPECT_EQ(State(), CallDialogState::ESTABLISHED);
        OnLoop([&] { EXPECT_TRUE(Context().newSessions->responseSession); });
    }
}

TEST_F(ReinviteClientTest, AGlareRefusalRestoresTheDialogAndDropsTheOffer) {
    Reinvite(Sdp());
    ASSERT_TRUE(Answer("INVITE", 491));
    EXPECT_EQ(reinvite->events, std::vector<std::string>{"failed 491"});
    EXPECT_EQ(State(), CallDialogState::ESTABLISHED);
    OnLoop([&] {
        EXPECT_FALSE(Context().newSessions);
        EXPECT_EQ(Context().pendingTransactions, 0u);
    });
}

TEST_F(ReinviteClientTest, AnAnsweredChallengeSendsTheSameOfferAgainUnreported) {
    authentication = std::make_shared<SipAuthentication>();
    authentication->AddUserIdentity("sip:alice@example.com", "alice", "secret");
    OnLoop([&] { MakeDialog(); });
    OnLoop([&] { Context().pendingTransactions = 1; });  // some other open transaction
    Reinvite(Sdp());
    ASSERT_TRUE(Answer("INVITE", 407, "",
                       "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"x\"\r\n"));
    EXPECT_TRUE(reinvite->events.empty());
    const auto invites = SentTexts("INVITE");
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(HeaderValue(invites[0], "CSeq"), "1 INVITE");
    EXPECT_EQ(HeaderValue(invites[1], "CSeq"), "2 INVITE");
    EXPECT_EQ(Body(invites[1]), kSdp);
    EXPECT_NE(HeaderValue(invites[1], "Proxy-Authorization").find("Digest"), std::string::npos);
    EXPECT_EQ(State(), CallDialogState::REINVITE_PENDING);
    OnLoop([&] { EXPECT_EQ(Context().pendingTransactions, 2u); });
}

TEST_F(ReinviteClientTest, AByeDuringTheReinviteFinishesTheDialogWhenTheReinviteEnds) {
    const struct { const char* how; } cases[] = {{"failure"}, {"timeout"}, {"finish"}};
    for (const auto& c : cases) {
        OnLoop([&] { MakeDialog(); });
        Reinvite(Sdp());
        if (std::string(c.how) == "finish") {
            ASSERT_TRUE(Answer("INVITE", 200));
        }
        Bye(0, "");
        EXPECT_EQ(State(), CallDialogState::FINISHED_PENDING) << c.how;
        if (std::string(c.how) == "failure") {
            ASSERT_TRUE(Answer("INVITE", 500));
        } else {
            RunForMs(33000, 1000);
        }
        EXPECT_EQ(State(), CallDialogState::FINISHED) << c.how;
        OnLoop([&] {
            reinvite.reset();
            bye.reset();
        });
        RunForMs(33000, 1000);
    }
}

TEST_F(ReinviteClientTest, ARetransmitted2xxIsReAckedOnlyWithAStoredAckAndWhenAsked) {
    Reinvite(Sdp());
    OnLoop([&] { reinvite->ShouldReAckResponses(true); });
    ASSERT_TRUE(Answer("INVITE", 200));
    ASSERT_TRUE(Answer("INVITE", 200));
    EXPECT_TRUE(SentTexts("ACK").empty());  // nothing stored yet
    OnLoop([&] { reinvite->TransmitAck(nullptr); });
    ASSERT_EQ(SentTexts("ACK").size(), 1u);
    EXPECT_EQ(LastSent("ACK").rfind("ACK sip:bob@192.0.2.2:5060 ", 0), 0u);
    ASSERT_TRUE(Answer("INVITE", 200));
    ASSERT_EQ(SentTexts("ACK").size(), 2u);
    EXPECT_EQ(SentTexts("ACK")[0], SentTexts("ACK")[1]);
    OnLoop([&] { reinvite->ShouldReAckResponses(false); });
    ASSERT_TRUE(Answer("INVITE", 200));
    EXPECT_EQ(SentTexts("ACK").size(), 2u);
    EXPECT_EQ(reinvite->events, std::vector<std::string>{"succeeded local-offer"});
}

TEST_F(ReinviteClientTest, A2xxAfterTheTimeOutIsAckedButNotTakenUp) {
    Reinvite(Sdp());
    ASSERT_TRUE(Answer("INVITE", 180));
    RunForMs(60000, 1000);  // the proceeding wait of the transaction
    ASSERT_EQ(reinvite->events, (std::vector<std::string>{"provisional 180", "timeout"}));
    EXPECT_EQ(State(), CallDialogState::ESTABLISHED);
    ASSERT_TRUE(Answer("INVITE", 200, "", "", kSdp));
    EXPECT_EQ(reinvite->events.size(), 2u);
    ASSERT_EQ(SentTexts("ACK").size(), 1u);
    EXPECT_EQ(HeaderValue(LastSent("ACK"), "CSeq"), "1 ACK");
    OnLoop([&] { EXPECT_FALSE(Context().newSessions); });
    // Also once the owner has released the client.
    OnLoop([&] { reinvite.reset(); });
    ASSERT_TRUE(Answer("INVITE", 200, "", "", kSdp));
    EXPECT_EQ(SentTexts("ACK").size(), 2u);
    EXPECT_TRUE(SentTexts("BYE").empty());
}

TEST_F(ReinviteClientTest, CancelSendsNothingBeforeAReinviteAndCancelsOneInProgress) {
    OnLoop([&] {
        reinvite = std::make_shared<TestReinviteClient>(*dialog);
        reinvite->Cancel();
    });
    EXPECT_TRUE(env->sent.empty());
    OnLoop([&] { reinvite->Reinvite(Sdp()); });
    ASSERT_TRUE(Answer("INVITE", 100));
    OnLoop([&] { reinvite->Cancel(); });
    EXPECT_EQ(HeaderValue(LastSent("CANCEL"), "CSeq"), "1 CANCEL");
    EXPECT_EQ(State(), CallDialogState::REINVITE_PENDING);
    ASSERT_TRUE(Answer("INVITE", 487));
    EXPECT_EQ(reinvite->events, (std::vector<std::string>{"provisional 100", "failed 487"}));
    EXPECT_EQ(State(), CallDialogState::ESTABLISHED);
}

// RFC 3261 9.1: no CANCEL before a provisional response. One asked for earlier
// waits for the first 1xx; a final response first drops it, and the exchange
// ends as that response says, with no retry on a challenge.
TEST_F(ReinviteClientTest, ACancelWaitsForAProvisionalResponse) {
    const std::string challenge = "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"y\"\r\n";
    const struct {
        const char* name;
        int before;  // answered before the Cancel (0: none)
        std::vector<int> after;
        size_t cancelsAtOnce;
        size_t cancels;
        std::vector<std::string> events;
    } cases[] = {
        {"1xx after the cancel", 0, {180, 487}, 0, 1, {"failed 487"}},
        {"4xx first", 0, {486}, 0, 0, {"failed 486"}},
        {"2xx first", 0, {200}, 0, 0, {"succeeded local-offer"}},
        {"401 first", 0, {401}, 0, 0, {"failed 401"}},
        {"cancel after a 1xx", 100, {487}, 1, 1, {"provisional 100", "failed 487"}},
        {"401 after the sent cancel", 100, {401}, 1, 1, {"provisional 100", "failed 401"}},
    };
    for (const auto& c : cases) {
        authentication = std::make_shared<SipAuthentication>();
        authentication->AddUserIdentity("sip:alice@example.com", "alice", "secret");
        OnLoop([&] { MakeDialog(); });
        env->sent.clear();
        Reinvite(Sdp());
        if (c.before != 0) {
            ASSERT_TRUE(Answer("INVITE", c.before)) << c.name;
        }
        OnLoop([&] { reinvite->Cancel(); });
        EXPECT_EQ(SentTexts("CANCEL").size(), c.cancelsAtOnce) << c.name;
        for (int code : c.after) {
            ASSERT_TRUE(Answer("INVITE", code, "", code == 401 ? challenge : "")) << c.name;
        }
        const auto cancels = SentTexts("CANCEL");
        ASSERT_EQ(cancels.size(), c.cancels) << c.name;
        if (!cancels.empty()) {
            EXPECT_EQ(CancelMismatches(LastSent("INVITE"), cancels[0]), "") << c.name;
        }
        EXPECT_EQ(SentTexts("INVITE").size(), 1u) << c.name;
        EXPECT_EQ(reinvite->events, c.events) << c.name;
        EXPECT_EQ(State(), CallDialogState::ESTABLISHED) << c.name;
        if (c.after.back() == 200) {
            OnLoop([&] { reinvite->TransmitAck(nullptr); });
            EXPECT_EQ(SentTexts("ACK").size(), 1u) << c.name;
        }
        OnLoop([&] { reinvite.reset(); });
        FinishTransactions();  // the next row's answers are for its own
    }
}

// RFC 3261 9.1: the CANCEL repeats what identifies the re-INVITE, as it went.
TEST_F(ReinviteClientTest, ACancelCarriesTheReinvitesIdentifyingFields) {
    const struct {
        const char* name;
        std::string identity;
        const char* fromHas;
    } cases[] = {
        {"named identity", "<sip:alice@example.com>", "sip:alice@example.com"},
        {"anonymous From", "<sip:192.0.2.1:5070>", "anonymous.invalid"},
    };
    for (const auto& c : cases) {
        env->sent.clear();
        OnLoop([&] {
            MakeDialog();
            Context().local.identities = {Address(c.identity)};
            Context().local.tag = "at";
        });
        Reinvite(Sdp());
        ASSERT_TRUE(Answer("INVITE", 100)) << c.name;
        OnLoop([&] { reinvite->Cancel(); });
        const std::string invite = LastSent("INVITE");
        const std::string cancel = LastSent("CANCEL");
        ASSERT_FALSE(cancel.empty()) << c.name  << invite;
        EXPECT_NE(HeaderValue(invite, "From").find(c.fromHas), std::string::npos) << c.name;
        EXPECT_EQ(CancelMismatches(invite, cancel), "") << c.name << "\n" << invite << cancel;
        ASSERT_TRUE(Answer("CANCEL", 200)) << c.name;
        ASSERT_TRUE(Answer("INVITE", 487)) << c.name;
        OnLoop([&] { reinvite.reset(); });
        FinishTransactions();  // the next row's answers are for its own
    }
}

TEST_F(ReinviteClientTest, OnlyANegativeByeCodeTravelsWithItsText) {
    const struct {
        int code;
        std::string expect;
    } cases[] = {{-3, "-3 \"Media failed\""}, {0, "(none)"}, {7, "(none)"}};
    for (const auto& c : cases) {
        OnLoop([&] { MakeDialog(); });
        Bye(c.code, "Media failed");
        EXPECT_EQ(HeaderValue(LastSent("BYE"), "Zelvane.ErrorCode"), c.expect) << c.code;
        EXPECT_EQ(State(), CallDialogState::FINISHED);
    }
}

TEST_F(ReinviteClientTest, AByeChallengeIsAnsweredWithoutTheErrorCodeAndUnreported) {
    authentication = std::make_shared<SipAuthentication>();
    authentication->AddUserIdentity("sip:alice@example.com", "alice", "secret");
    OnLoop([&] { MakeDialog(); });
    Bye(-3, "Media failed");
    ASSERT_TRUE(
        Answer("BYE", 401, "", "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"y\"\r\n"));
    EXPECT_TRUE(bye->events.empty());
    const auto byes = SentTexts("BYE");
    ASSERT_EQ(byes.size(), 2u);
    EXPECT_EQ(HeaderValue(byes[1], "Zelvane.ErrorCode"), "(none)");
    EXPECT_EQ(HeaderValue(byes[1], "CSeq"), "2 BYE");
    EXPECT_NE(HeaderValue(byes[1], "Authorization").find("Digest"), std::string::npos);
    ASSERT_TRUE(Answer("BYE", 481));
    EXPECT_EQ(bye->events, std::vector<std::string>{"response 481"});
}

TEST_F(ReinviteClientTest, AByeThatTimesOutIsReported) {
    Bye(0, "");
    RunForMs(33000, 1000);
    EXPECT_EQ(bye->events, std::vector<std::string>{"failed"});
    EXPECT_EQ(State(), CallDialogState::FINISHED);
}

}  // namespace
}  // namespace zor::sip::test
