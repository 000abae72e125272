#include <gtest/gtest.h>

#include "ClientsTestSupport.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInviteClient.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipURL.h"

namespace zor::sip::test {
namespace {

struct Events {
    std::vector<std::string> list;
    void Add(std::string e) { list.push_back(std::move(e)); }
    bool Has(const std::string& e) const {
        return std::find(list.begin(), list.end(), e) != list.end();
    }
};

// The fork's dialog in miniature: it owns nothing but records the hooks.
class Fork : public SipInviteResponseAcceptor {
public:
    Fork(const CallElement& dialog, SipInviteClient& client, Events& events, int index)
        : SipInviteResponseAcceptor(dialog, client),
          m_events(events),
          m_name("fork" + std::to_string(index)) {}

protected:
    void OnCliContextInitialized() override { m_events.Add(m_name + " initialized"); }
    void OnCliInviteProvisional(const SipStatusCode& s) override {
        m_events.Add(m_name + " provisional " + std::to_string(s.GetCode()));
    }
    void OnCliInviteSucceeded(bool remoteOffer) override {
        m_events.Add(m_name + " succeeded " + (remoteOffer ? "remote-offer" : "local-offer"));
    }
    void OnCliInviteFinished() override { m_events.Add(m_name + " finished"); }
    void OnCliInviteTimeout() override { m_events.Add(m_name + " timeout"); }
    void OnCliInviteFailed(const std::shared_ptr<SipResponse>& r) override {
        m_events.Add(m_name + " failed " + std::to_string(r->GetStatus().GetCode()));
    }
    void OnActivate() override { m_events.Add(m_name + " activate"); }

private:
    Events& m_events;
    std::string m_name;
};

struct InviteOptions {
    std::string identity = "<sip:alice@example.com>";
    bool referAllowed = true;
    bool emergency = false;
    std::string location;
    std::string preferred;
    std::string conversationId;
    std::shared_ptr<SipAuthentication> authentication;
};

class TestInviteClient : public SipInviteClient {
public:
    TestInviteClient(const IEndpointInfo* info, const InviteOptions& o, Events& events)
        : SipInviteClient(
              info, "call-1@192.0.2.1", SipAddressParser(o.identity).GetAddress(),
              Contact("<sip:alice@192.0.2.1:5070>"),
              SipAddressParser("<sip:bob@example.com>").GetAddress(), SipAddress(), o.referAllowed,
              o.preferred.empty() ? SipAddress() : SipAddressParser(o.preferred).GetAddress(),
              nullptr, o.authentication, o.conversationId, o.emergency, o.location),
          m_events(events) {}

    static SipContact Contact(const std::string& text) {
        SipContact c;
        c = SipAddressParser(text).GetAddress();
        return c;
    }

    std::shared_ptr<SipPayload> payload;
    std::vector<std::unique_ptr<Fork>> forks;
    size_t maxForks = 10;

protected:
    std::shared_ptr<SipPayload> OnInvitePayloadRequested() override { return payload; }
    SipInviteResponseAcceptor* CreateInviteResponseAcceptor() override {
        if (forks.size() >= maxForks) {
            return nullptr;
        }
        // As a dialog would: a copy of the client's context for the fork.
        CallElement dialog(std::make_shared<SipCallContext>(*GetContext(), true));
        forks.push_back(std::make_unique<Fork>(dialog, *this, m_events, int(forks.size())));
        return forks.back().get();
    }
    void OnFinished() override { m_events.Add("client finished"); }
    void onConnectionError(ConnectionError e) override {
        m_events.Add(std::string("connection error ") + GetConnectionErrorName(e));
    }
    void OnSipTransportSelected(const Hop&, const std::shared_ptr<SipRequest>&) override {}
    void OnSipLocalAddressSelected(const Hop&) override {}
    void OnGenericFailure(const std::shared_ptr<SipResponse>& r) override {
        m_events.Add("generic failure " + std::to_string(r->GetStatus().GetCode()));
    }

private:
    Events& m_events;
};

class InviteClientTest : public ClientsFixture {
protected:
    void TearDown() override {
        OnLoop([&] { client.reset(); });
        FinishTransactions();
        ClientsFixture::TearDown();
    }

    // Makes the client on the loop with its hop preset (the channel
    // exists), and starts it.
    void StartClient(const InviteOptions& options = {},
                     std::shared_ptr<SipPayload> payload = Sdp()) {
        OnLoop([&] {
            client = std::make_shared<TestInviteClient>(&endpoint, options, events);
            client->payload = payload;
            client->GetContext()->remote.setHop(UdpHop());
            client->Start();
        });
    }
    static std::shared_ptr<SipPayload> Sdp() {
        return std::shared_ptr<SipPayload>(MakeSdpPayload(kSdp, SipMediaType::SUBTYPE_SDP));
    }
    Fork& ForkAt(size_t i) { return *client->forks.at(i); }
    CallDialogState ForkState(size_t i) {
        return OnLoop([&] { return ForkAt(i).GetContext()->dialogState; });
    }

    Events events;
    std::shared_ptr<TestInviteClient> client;
};

TEST_F(InviteClientTest, StandardModeSendsNoMicrosoftHeadersAndDropsReferWhenNotAllowed) {
    InviteOptions o;
    o.referAllowed = false;
    o.emergency = true;
    o.location = "<presence/>";
    o.preferred = "<sip:boss@example.com>";
    o.conversationId = "conv";
    StartClient(o);
    const std::string invite = LastSent("INVITE");
    ASSERT_FALSE(invite.empty());
    const auto names = HeaderNames(invite);
    for (const char* absent : {"Ms-Conversation-ID", "Priority", "Supported", "Geolocation",
                               "P-Preferred-Identity", "Content-ID", "Content-Disposition"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
    }
    const std::string allow = HeaderValue(invite, "Allow");
    EXPECT_EQ(allow.find("REFER"), std::string::npos) << allow;
    EXPECT_NE(allow.find("INVITE"), std::string::npos) << allow;
    EXPECT_EQ(HeaderValue(invite, "Content-Type"), "application/sdp");
    EXPECT_EQ(Body(invite), kSdp);
    EXPECT_EQ(HeaderValue(invite, "Accept"), "application/zelvane_chat");
}

TEST_F(InviteClientTest, LyncModeAddsItsHeadersInOrderAndSendsTheLocationAsSecondPart) {
    endpoint.mode = KDCM_LyncServer;
    InviteOptions o;
    o.emergency = true;
    o.location = "<presence>here</presence>";
    o.preferred = "\"Boss\" <sip:boss@example.com>";
    o.conversationId = "conv-7";
    StartClient(o);
    const std::string invite = LastSent("INVITE");
    ASSERT_FALSE(invite.empty());
    auto names = HeaderNames(invite);
    auto at = [&](const std::string& n) {
        return std::find(names.begin(), names.end(), n) - names.begin();
    };
    const std::vector<std::string> ordered = {
        "To",          "Ms-Conversation-ID",   "Priority", "Supported",
        "Geolocation", "P-Preferred-Identity", "Accept"};
    for (size_t i = 1; i < ordered.size(); ++i) {
        EXPECT_LT(at(ordered[i - 1]), at(ordered[i])) << ordered[i - 1] << " " << ordered[i];
    }
    EXPECT_EQ(HeaderValue(invite, "Ms-Conversation-ID"), "conv-7");
    EXPECT_EQ(HeaderValue(invite, "Priority"), "emergency");
    EXPECT_EQ(HeaderValue(invite, "Supported"), "geolocation");
    EXPECT_EQ(HeaderValue(invite, "Geolocation"),
              "<cid:sip:alice@example.com>;inserted-by=\"sip:alice@example.com\"");
    EXPECT_EQ(HeaderValue(invite, "P-Preferred-Identity"),
              "<sip:alice@example.com>, \"Boss\" <sip:boss@example.com>");
    EXPECT_NE(HeaderValue(invite, "Content-Type").find("multipart/mixed"), std::string::npos);
    const std::string body = Body(invite);
    const size_t sdp = body.find("Content-Type: application/sdp");
    const size_t cid = body.find("Content-ID: <sip:alice@example.com>");
    const size_t pidf = body.find("Content-Type: application/pidf+xml");
    ASSERT_NE(sdp, std::string::npos) << body;
    ASSERT_NE(cid, std::string::npos) << body;
    ASSERT_NE(pidf, std::string::npos) << body;
    EXPECT_LT(sdp, cid);
    EXPECT_NE(body.find("<presence>here</presence>"), std::string::npos);
}

TEST_F(InviteClientTest, OnlyACstaBodyGetsASignalDisposition) {
    const struct {
        std::shared_ptr<SipPayload> payload;
        std::string disposition;
    } cases[] = {
        {std::make_shared<SipCstaPayload>("<MakeCall/>"), "signal;handling=required"},
        {std::shared_ptr<SipPayload>(MakeSdpPayload(kSdp, SipMediaType::SUBTYPE_SDP)), "(none)"},
        {nullptr, "(none)"},
    };
    for (const auto& c : cases) {
        env->sent.clear();
        StartClient({}, c.payload);
        EXPECT_EQ(HeaderValue(LastSent("INVITE"), "Content-Disposition"), c.disposition);
        OnLoop([&] { client.reset(); });
    }
}

TEST_F(InviteClientTest, EachNewToTagIsANewForkAndOnlyTheAnsweringForkIsEstablished) {
    StartClient();
    ASSERT_TRUE(Answer("INVITE", 100));
    EXPECT_TRUE(client->forks.empty());
    ASSERT_TRUE(Answer("INVITE", 180));       // no To tag yet
    ASSERT_TRUE(Answer("INVITE", 180, "a"));  // fork A
    ASSERT_TRUE(Answer("INVITE", 200, "b"));  // fork B answers
    ASSERT_EQ(client->forks.size(), 3u);
    OnLoop([&] { EXPECT_TRUE(ForkAt(0).GetContext()->remote.tag.empty()); });
    EXPECT_EQ(ForkState(0), CallDialogState::EARLY);
    EXPECT_EQ(ForkState(1), CallDialogState::EARLY);
    EXPECT_EQ(ForkState(2), CallDialogState::ESTABLISHED);
    EXPECT_EQ(client->GetClientState(), SipFullClient::ACCEPTED);
    EXPECT_TRUE(events.Has("fork2 succeeded local-offer"));
    EXPECT_FALSE(events.Has("fork0 succeeded local-offer"));
    EXPECT_FALSE(events.Has("fork1 succeeded local-offer"));
    // The 2xx retransmissions end; every fork hears that the INVITE is over.
    RunForMs(33000, 1000);
    EXPECT_TRUE(events.Has("fork0 finished"));
    EXPECT_TRUE(events.Has("fork2 finished"));
    EXPECT_TRUE(events.Has("client finished"));
    EXPECT_EQ(client->GetClientState(), SipFullClient::POSITIVE_FINISHED);
}

TEST_F(InviteClientTest, TheOfferSideFollowsTheInviteBody) {
    const struct {
        bool withSdp;
        const char* expect;
    } cases[] = {{true, "fork0 succeeded local-offer"}, {false, "fork0 succeeded remote-offer"}};
    for (const auto& c : cases) {
        events.list.clear();
        StartClient({}, c.withSdp ? Sdp() : nullptr);
        ASSERT_TRUE(Answer("INVITE", 200, "t", "", kSdp));
        EXPECT_TRUE(events.Has(c.expect)) << c.expect;
        OnLoop([&] {
            auto& sessions = ForkAt(0).GetContext()->currentSessions;
            ASSERT_TRUE(sessions);
            EXPECT_TRUE(sessions->responseSession);
            EXPECT_EQ(bool(sessions->requestSession), c.withSdp);
        });
        OnLoop([&] { client.reset(); });
    }
}

TEST_F(InviteClientTest, ARetransmitted2xxIsReAckedOnlyWhenAsked) {
    StartClient();
    ASSERT_TRUE(Answer("INVITE", 200, "t"));
    OnLoop([&] { ForkAt(0).TransmitAck(nullptr); });
    ASSERT_EQ(SentTexts("ACK").size(), 1u);
    const std::string ack = LastSent("ACK");
    EXPECT_EQ(HeaderValue(ack, "CSeq"), "1 ACK");
    EXPECT_NE(HeaderValue(ack, "To").find(";tag=t"), std::string::npos);

    ASSERT_TRUE(Answer("INVITE", 200, "t"));
    EXPECT_EQ(SentTexts("ACK").size(), 1u);
    OnLoop([&] { ForkAt(0).ShouldReAckResponses(true); });
    ASSERT_TRUE(Answer("INVITE", 200, "t"));
    ASSERT_EQ(SentTexts("ACK").size(), 2u);
    EXPECT_EQ(SentTexts("ACK")[1], ack);
    EXPECT_EQ(std::count(events.list.begin(), events.list.end(), "fork0 succeeded local-offer"), 1);
}

TEST_F(InviteClientTest, ACancelHeldUntilTheFirstProvisionalSkipsRedirectHandling) {
    StartClient();
    OnLoop([&] { client->Cancel(); });
    EXPECT_EQ(client->GetClientState(), SipFullClient::CANCEL_PENDING);
    EXPECT_TRUE(SentTexts("CANCEL").empty());
    ASSERT_TRUE(Answer("INVITE", 100));
    EXPECT_EQ(client->GetClientState(), SipFullClient::CANCELLING);
    ASSERT_EQ(SentTexts("CANCEL").size(), 1u);
    EXPECT_EQ(HeaderValue(LastSent("CANCEL"), "CSeq"), "1 CANCEL");
    // A redirect that crosses our CANCEL is not followed.
    ASSERT_TRUE(Answer("INVITE", 302, "t", "Contact: <sip:carol@example.com>\r\n"));
    EXPECT_TRUE(events.Has("generic failure 302"));
    RunForMs(1000);
    EXPECT_EQ(SentTexts("INVITE").size(), 1u);
}

// RFC 3261 9.1: the CANCEL repeats what identifies the INVITE, as it went.
TEST_F(InviteClientTest, ACancelCarriesTheInvitesIdentifyingFields) {
    const struct {
        const char* name;
        std::string identity;
        bool heldUntilTrying;
        int provisional;
        const char* toTag;
    } cases[] = {
        {"held until the 100", "<sip:alice@example.com>", true, 100, ""},
        {"after a tagged 180", "<sip:alice@example.com>", false, 180, "t"},
        {"anonymous From", "<sip:192.0.2.1:5070>", false, 180, "t"},
        {"anonymous From, held until the 100", "<sip:192.0.2.1:5070>", true, 100, ""},
    };
    for (const auto& c : cases) {
        env->sent.clear();
        InviteOptions options;
        options.identity = c.identity;
        StartClient(options);
        if (c.heldUntilTrying) {
            OnLoop([&] { client->Cancel(); });
        }
        ASSERT_TRUE(Answer("INVITE", c.provisional, c.toTag)) << c.name;
        if (!c.heldUntilTrying) {
            OnLoop([&] { client->Cancel(); });
        }
        const std::string invite = LastSent("INVITE");
        const std::string cancel = LastSent("CANCEL");
        ASSERT_FALSE(cancel.empty()) << c.name;
        EXPECT_EQ(CancelMismatches(invite, cancel), "") << c.name << "\n" << invite << cancel;
        if (c.identity.find('@') == std::string::npos) {
            EXPECT_NE(HeaderValue(invite, "From").find("anonymous.invalid"), std::string::npos)
                << c.name;
        }
        ASSERT_TRUE(Answer("CANCEL", 200)) << c.name;
        ASSERT_TRUE(Answer("INVITE", 487, "t")) << c.name;
        OnLoop([&] { client.reset(); });
        RunForMs(33000, 1000);
    }
}

TEST_F(InviteClientTest, ATimeOutCancelsAndTellsATryingOnlyCallFromARingingOne) {
    const struct {
        int provisional;  // 0: none
        long long waitMs;
        size_t cancels;
        const char* error;
        bool tryingCancelled;
    } cases[] = {
        {100, 60000, 1, "connection error ERR_CANCELLED", true},
        {180, 60000, 1, "connection error ERR_CANCELLED", false},
        // Nothing came back: no CANCEL (RFC 3261 §9.1), and no other hop.
        {0, 32000, 0, "connection error ERR_NO_CONNECTION", false},
    };
    for (const auto& c : cases) {
        events.list.clear();
        env->sent.clear();
        StartClient();
        if (c.provisional != 0) {
            ASSERT_TRUE(Answer("INVITE", c.provisional, "t"));
        }
        RunForMs(c.waitMs, 1000);
        EXPECT_EQ(SentTexts("CANCEL").size(), c.cancels) << c.provisional;
        EXPECT_TRUE(events.Has(c.error)) << c.provisional;
        EXPECT_EQ(client->IsTryingProvisionalCancelled(), c.tryingCancelled) << c.provisional;
        if (c.provisional == 180) {
            EXPECT_TRUE(events.Has("fork0 timeout"));
            EXPECT_EQ(ForkState(0), CallDialogState::FINISHED);
        }
        OnLoop([&] { client.reset(); });
        RunForMs(33000, 1000);
    }
}

TEST_F(InviteClientTest, A2xxAfterTheClientGaveUpIsAckedAndEnded) {
    StartClient();
    ASSERT_TRUE(Answer("INVITE", 180, "t"));
    RunForMs(60000, 1000);
    ASSERT_TRUE(events.Has("connection error ERR_CANCELLED"));
    const size_t before = events.list.size();
    // The callee answers after all.
    ASSERT_TRUE(Answer("INVITE", 200, "t", "Contact: <sip:bob@192.0.2.2:5060>\r\n"));
    EXPECT_EQ(events.list.size(), before);  // no fork hears of it
    ASSERT_EQ(SentTexts("ACK").size(), 1u);
    ASSERT_EQ(SentTexts("BYE").size(), 1u);
    EXPECT_EQ(LastSent("ACK").rfind("ACK sip:bob@192.0.2.2:5060 ", 0), 0u) << LastSent("ACK");
    EXPECT_NE(HeaderValue(LastSent("BYE"), "To").find(";tag=t"), std::string::npos);
    // On the INVITE's hop, although the client has moved off it.
    OnLoop([&] { EXPECT_FALSE(client->GetContext()->remote.hop.isRemoteDefined()); });
    EXPECT_EQ(core->transmitted.back().hop, UdpHop());
    // Its retransmission gets the ACK again but no second BYE.
    ASSERT_TRUE(Answer("INVITE", 200, "t", "Contact: <sip:bob@192.0.2.2:5060>\r\n"));
    EXPECT_EQ(SentTexts("ACK").size(), 2u);
    EXPECT_EQ(SentTexts("BYE").size(), 1u);
    // Still so once the owner has released the client.
    OnLoop([&] { client.reset(); });
    ASSERT_TRUE(Answer("INVITE", 200, "u", "Contact: <sip:bob@192.0.2.2:5060>\r\n"));
    EXPECT_EQ(SentTexts("ACK").size(), 3u);
    EXPECT_EQ(SentTexts("BYE").size(), 2u);
}

TEST_F(InviteClientTest, A2xxOfAForkTheOwnerDoesNotTakeIsAckedAndEnded) {
    StartClient();
    OnLoop([&] { client->maxForks = 1; });
    ASSERT_TRUE(Answer("INVITE", 200, "a"));
    ASSERT_TRUE(Answer("INVITE", 200, "b", "Contact: <sip:bob@192.0.2.5>\r\n"));
    EXPECT_EQ(client->forks.size(), 1u);
    ASSERT_EQ(SentTexts("ACK").size(), 1u);
    ASSERT_EQ(SentTexts("BYE").size(), 1u);
    EXPECT_EQ(LastSent("BYE").rfind("BYE sip:bob@192.0.2.5 ", 0), 0u) << LastSent("BYE");
    EXPECT_NE(HeaderValue(LastSent("BYE"), "To").find("tag=b"), std::string::npos);
}

TEST_F(InviteClientTest, A2xxCrossingOurCancelReachesItsFork) {
    StartClient();
    ASSERT_TRUE(Answer("INVITE", 180, "t"));
    OnLoop([&] { client->Cancel(); });
    ASSERT_EQ(SentTexts("CANCEL").size(), 1u);
    ASSERT_TRUE(Answer("INVITE", 200, "t"));
    EXPECT_TRUE(events.Has("fork0 succeeded local-offer"));
    OnLoop([&] { ForkAt(0).TransmitAck(nullptr); });
    EXPECT_EQ(SentTexts("ACK").size(), 1u);
}

TEST_F(InviteClientTest, AForkDestroyedByItsDialogIsNeverCalledAgain) {
    StartClient();
    ASSERT_TRUE(Answer("INVITE", 180, "a"));
    ASSERT_TRUE(Answer("INVITE", 180, "b"));
    ASSERT_EQ(client->forks.size(), 2u);
    // Fork A's dialog goes away without telling the client.
    OnLoop([&] { client->forks[0].reset(); });
    EXPECT_EQ(client->GetAcceptors().size(), 1u);
    ASSERT_TRUE(Answer("INVITE", 486, "b"));
    EXPECT_TRUE(events.Has("fork1 failed 486"));
    EXPECT_TRUE(events.Has("generic failure 486"));
}

TEST_F(InviteClientTest, RemovingAnUnknownForkChangesNothing) {
    StartClient();
    ASSERT_TRUE(Answer("INVITE", 180, "a"));
    ASSERT_TRUE(Answer("INVITE", 180, "b"));
    OnLoop([&] {
        auto before = client->GetAcceptors();
        client->RemoveInviteResponseAcceptors(nullptr);
        EXPECT_EQ(client->GetAcceptors(), before);
        client->RemoveInviteResponseAcceptors(before[0]);
        EXPECT_EQ(client->GetAcceptors(), std::vector<SipInviteResponseAcceptor*>{before[1]});
    });
    ASSERT_TRUE(Answer("INVITE", 486, "b"));  // the INVITE ends
}

TEST_F(InviteClientTest, AnAnsweredChallengeFinishesTheForksAndSendsANewInvite) {
    auto auth = std::make_shared<SipAuthentication>();
    auth->AddUserIdentity("sip:alice@example.com", "alice", "secret");
    InviteOptions o;
    o.authentication = auth;
    StartClient(o);
    ASSERT_TRUE(Answer("INVITE", 180, "a"));
    ASSERT_TRUE(Answer("INVITE", 401, "a",
                       "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"n1\"\r\n"));
    EXPECT_TRUE(events.Has("fork0 failed 401"));
    EXPECT_EQ(ForkState(0), CallDialogState::FINISHED);
    const auto invites = SentTexts("INVITE");
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(HeaderValue(invites[1], "CSeq"), "2 INVITE");
    EXPECT_EQ(HeaderValue(invites[1], "Call-ID"), HeaderValue(invites[0], "Call-ID"));
    EXPECT_EQ(HeaderValue(invites[1], "From"), HeaderValue(invites[0], "From"));
    EXPECT_NE(HeaderValue(invites[1], "Authorization").find("Digest"), std::string::npos);
    EXPECT_EQ(env->sent.back().hop, UdpHop());
    ASSERT_TRUE(Answer("INVITE", 180, "a"));
    ASSERT_EQ(client->forks.size(), 2u);
    EXPECT_EQ(ForkState(1), CallDialogState::EARLY);
}

TEST_F(InviteClientTest, ARedirectEndsTheForksAndInvitesTheNewTargetWithNewForks) {
    StartClient();
    ASSERT_TRUE(Answer("INVITE", 180, "a"));
    ASSERT_TRUE(Answer("INVITE", 302, "a", "Contact: <sip:carol@192.0.2.3:5062>\r\n"));
    EXPECT_TRUE(events.Has("fork0 failed 302"));
    EXPECT_EQ(ForkState(0), CallDialogState::FINISHED);
    Settle();  // the retry runs on the next turn
    const auto invites = SentTexts("INVITE");
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(invites[1].rfind("INVITE sip:carol@192.0.2.3:5062 ", 0), 0u) << invites[1];
    EXPECT_EQ(HeaderValue(invites[1], "CSeq"), "2 INVITE");
    EXPECT_EQ(env->sent.back().hop.getRemoteAddress().to_string(), "192.0.2.3:5062");
    ASSERT_TRUE(Answer("INVITE", 200, "c"));
    ASSERT_EQ(client->forks.size(), 2u);
    EXPECT_EQ(ForkState(1), CallDialogState::ESTABLISHED);
    EXPECT_TRUE(events.Has("fork1 succeeded local-offer"));
}

TEST_F(InviteClientTest, ANewLocalContactReachesTheInvitesRetransmissions) {
    StartClient();
    OnLoop([&] { client->UpdateLocalContact(Contact("<sip:alice@198.51.100.7:5070>")); });
    RunForMs(600);
    const auto invites = SentTexts("INVITE");
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(HeaderValue(invites[0], "Contact"), "<sip:alice@192.0.2.1:5070>");
    EXPECT_EQ(HeaderValue(invites[1], "Contact"), "<sip:alice@198.51.100.7:5070>");
}

}  // namespace
}  // namespace zor::sip::test
