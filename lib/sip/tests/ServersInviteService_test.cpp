#include "zor/sip/SipInviteService.h"

#include <gtest/gtest.h>

#include "ServersTestSupport.h"
#include "zor/sip/SipByeService.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipPrivateHeaders.h"

namespace zor::sip::test {
namespace {

const char* const kSdp =
    "v=0\r\no=- 1 1 IN IP4 192.0.2.2\r\ns=-\r\nc=IN IP4 192.0.2.2\r\nt=0 0\r\n"
    "m=audio 4000 RTP/AVP 0\r\n";

class InviteServiceTest : public ServersFixture {
protected:
    void SetUp() override {
        ServersFixture::SetUp();
        OnLoop([&] {
            server = std::make_unique<SipStandaloneServer>(
                &endpoint, MakeContact("sip:bob@192.0.2.2"), anyRequestUri);
            service = new TestInviteService(*server);
        });
    }
    void TearDown() override {
        OnLoop([&] {
            if (service != nullptr) {
                service->acceptor.reset();
            }
            server.reset();
        });
        FinishTransactions();
        ServersFixture::TearDown();
    }

    // An INVITE with SDP, taken by an acceptor that rings.
    RecordingAcceptor& Ring() {
        PeerRequest invite;
        invite.contentType = "application/sdp";
        invite.body = kSdp;
        EXPECT_EQ(Route(invite), "server");
        EXPECT_TRUE(service->acceptor);
        return *service->acceptor;
    }
    PeerRequest Ack() const {
        PeerRequest ack;
        ack.method = "ACK";
        ack.toTag = service->acceptor->GetContext()->local.tag;
        ack.branch = "z9hG4bKack";
        return ack;
    }
    CallDialogState State() const { return service->acceptor->GetContext()->dialogState; }
    unsigned Pending() const { return service->acceptor->GetContext()->pendingTransactions; }
    std::vector<long long> TimesOf(int code) const {
        std::vector<long long> times;
        for (const auto& s : SentWithCode(code)) {
            times.push_back(s.atMs);
        }
        return times;
    }

    bool anyRequestUri = false;
    std::unique_ptr<SipStandaloneServer> server;
    TestInviteService* service = nullptr;
};

TEST_F(InviteServiceTest, TaggedInviteIs481AndTheOwnerIsNotAsked) {
    OnLoop([&] {
        server.reset();
        server = std::make_unique<SipStandaloneServer>(&endpoint, MakeContact("sip:bob@192.0.2.2"),
                                                       true);
        service = new TestInviteService(*server);
    });
    PeerRequest invite;
    invite.toTag = "x";
    EXPECT_EQ(Route(invite), "server");
    EXPECT_EQ(SentCodes(), std::vector<int>{481});
    EXPECT_EQ(service->asked, 0);
}

TEST_F(InviteServiceTest, OwnersDecisionIsSentOrTakesTheCall) {
    struct Case {
        int decision;
        bool acceptor;
        std::vector<int> sent;
    };
    const Case cases[] = {
        {486, false, {486}}, {180, true, {100}}, {200, true, {100}}, {302, false, {302}}};
    unsigned cseq = 1;
    for (const Case& c : cases) {
        OnLoop([&] { service->acceptor.reset(); });  // answers its INVITE 500
        env->sent.clear();
        service->decision = c.decision;
        PeerRequest invite;
        invite.callId = "call" + std::to_string(cseq);
        invite.cseq = cseq++;
        Route(invite);
        EXPECT_EQ(SentCodes(), c.sent) << c.decision;
        EXPECT_EQ(service->acceptor != nullptr, c.acceptor) << c.decision;
    }
}

TEST_F(InviteServiceTest, NoAcceptorIs406) {
    service->createAcceptor = false;
    Route(PeerRequest());
    EXPECT_EQ(SentCodes(), std::vector<int>{406});
}

TEST_F(InviteServiceTest, ArrivalMakesTheDialogEarlyAndSends100WithTheNewTag) {
    RecordingAcceptor& acceptor = Ring();
    EXPECT_EQ(service->events, (std::vector<std::string>{"context", "invite"}));
    const std::string tag = acceptor.GetContext()->local.tag;
    EXPECT_FALSE(tag.empty());
    EXPECT_TRUE(server->GetContext()->local.tag.empty());
    ASSERT_EQ(SentCodes(), std::vector<int>{100});
    EXPECT_EQ(ToTag(*LastResponse()), tag);
    EXPECT_EQ(State(), CallDialogState::EARLY);
    EXPECT_EQ(Pending(), 1U);
    EXPECT_EQ(acceptor.GetContext()->callId, "c1@192.0.2.1");
    ASSERT_TRUE(acceptor.GetContext()->currentSessions);
    EXPECT_TRUE(acceptor.GetContext()->currentSessions->requestSession);
}

TEST_F(InviteServiceTest, RingingRepeatsOnlyWhenAsked) {
    RecordingAcceptor& acceptor = Ring();
    OnLoop([&] { acceptor.InviteNotify(SipStatusCode(180), true, nullptr); });
    RunForMs(125000, 1000);
    EXPECT_EQ(TimesOf(180), (std::vector<long long>{0, 60000, 120000}));
    OnLoop([&] { acceptor.InviteNotify(SipStatusCode(183), false, nullptr); });
    RunForMs(125000, 1000);
    EXPECT_EQ(TimesOf(183).size(), 1U);
    EXPECT_EQ(TimesOf(180).size(), 3U);
}

TEST_F(InviteServiceTest, Unacknowledged200IsResentUntil64T1ThenReported) {
    RecordingAcceptor& acceptor = Ring();
    env->start = zor::base::MonotonicNow();
    OnLoop([&] {
        acceptor.InviteAccept(std::make_shared<SdpTextPayload>(kSdp, SipMediaType::SUBTYPE_SDP));
    });
    EXPECT_EQ(State(), CallDialogState::SERVER_ACCEPTED);
    RunForMs(31900, 100);
    const std::vector<long long> expected = {0,     500,   1500,  3500,  7500, 11500,
                                             15500, 19500, 23500, 27500, 31500};
    EXPECT_EQ(TimesOf(200), expected);
    EXPECT_EQ(State(), CallDialogState::SERVER_ACCEPTED);
    RunForMs(200, 100);
    EXPECT_EQ(State(), CallDialogState::SERVER_TIMED_OUT);
    EXPECT_EQ(Pending(), 0U);
    EXPECT_EQ(std::count(service->events.begin(), service->events.end(), "ack timeout"), 1);
    RunForMs(10000, 1000);
    EXPECT_EQ(TimesOf(200), expected);
}

TEST_F(InviteServiceTest, AckEstablishesTheDialog) {
    RecordingAcceptor& acceptor = Ring();
    OnLoop([&] { acceptor.InviteAccept(nullptr); });
    PeerRequest ack = Ack();
    ack.contentType = "application/sdp";
    ack.body = kSdp;
    EXPECT_EQ(Route(ack), "transaction");
    EXPECT_EQ(State(), CallDialogState::ESTABLISHED);
    EXPECT_EQ(Pending(), 0U);
    EXPECT_EQ(service->events.back(), "ack");
    EXPECT_TRUE(acceptor.GetContext()->currentSessions->ackSession);
    RunForMs(5000, 500);
    EXPECT_EQ(SentWithCode(200).size(), 1U);
}

TEST_F(InviteServiceTest, CancelWhileRingingLeavesThe487ToTheOwner) {
    Ring();
    PeerRequest cancel;
    cancel.method = "CANCEL";
    EXPECT_EQ(Route(cancel), "transaction");
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 200}));
    EXPECT_EQ(service->events.back(), "cancelled");
    OnLoop([&] { service->acceptor->InviteReject(SipStatusCode(487), nullptr); });
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 200, 487}));
    EXPECT_EQ(State(), CallDialogState::FINISHED);
}

TEST_F(InviteServiceTest, CstaAnswerIsASignalRequiredByTheReceiver) {
    RecordingAcceptor& acceptor = Ring();
    OnLoop([&] { acceptor.InviteAccept(std::make_shared<SipCstaPayload>("<csta/>")); });
    auto ok = LastResponse();
    EXPECT_EQ(HeaderValue(*ok, SipHeader::HDR_CONTENT_DISPOSITION), "signal;handling=required");
    EXPECT_EQ(HeaderValue(*ok, SipHeader::HDR_ACCEPT), "application/zelvane_chat");

    env->sent.clear();
    OnLoop([&] { service->acceptor.reset(); });
    PeerRequest second;
    second.callId = "c2@192.0.2.1";
    Route(second);
    OnLoop([&] {
        service->acceptor->InviteAccept(
            std::make_shared<SdpTextPayload>(kSdp, SipMediaType::SUBTYPE_SDP));
    });
    EXPECT_EQ(HeaderValue(*LastResponse(), SipHeader::HDR_CONTENT_DISPOSITION), "");
}

TEST_F(InviteServiceTest, RejectBeforeRingingFinishesWithNothingPending) {
    RecordingAcceptor& acceptor = Ring();
    OnLoop([&] { acceptor.InviteReject(SipStatusCode(603), 42, "busy here", nullptr); });
    EXPECT_EQ(State(), CallDialogState::FINISHED);
    EXPECT_EQ(Pending(), 0U);
    auto decline = LastResponse();
    EXPECT_EQ(decline->GetStatus().GetCode(), 603);
    EXPECT_EQ(HeaderValue(*decline, SipHeader::HDR_ZELVANE_ERROR_CODE), "42 \"busy here\"");
    // The error code comes before the Accept header.
    auto names = HeaderNames(*decline);
    auto error = std::find(names.begin(), names.end(), std::string("Zelvane.ErrorCode"));
    auto accept = std::find(names.begin(), names.end(), std::string("Accept"));
    EXPECT_LT(error - names.begin(), accept - names.begin());
    // A second answer has nothing to answer.
    OnLoop([&] { acceptor.InviteAccept(nullptr); });
    EXPECT_EQ(SentWithCode(200).size(), 0U);
}

TEST_F(InviteServiceTest, RedirectCarriesTheTargetAndNoAccept) {
    RecordingAcceptor& acceptor = Ring();
    OnLoop(
        [&] { acceptor.InviteRedirect(SipStatusCode(302), MakeAddress("sip:carol@192.0.2.9")); });
    auto moved = LastResponse();
    EXPECT_EQ(moved->GetStatus().GetCode(), 302);
    EXPECT_EQ(HeaderValue(*moved, SipHeader::HDR_CONTACT), "<sip:carol@192.0.2.9>");
    EXPECT_EQ(HeaderValue(*moved, SipHeader::HDR_ACCEPT), "");
    EXPECT_EQ(State(), CallDialogState::FINISHED);
}

// The owner may let go of its acceptor in any hook: the service holds it
// only for the hand-over, and an INVITE left without answer gets one.
TEST_F(InviteServiceTest, AcceptorDroppedInItsOwnHookStillAnswersTheInvite) {
    service->dropInHook = true;
    auto request = PeerRequest().Build();
    EXPECT_EQ(Route(request, PeerHop()), "server");
    EXPECT_FALSE(service->acceptor);
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 500}));
    // A retransmitted INVITE is absorbed by the transaction, which then ends
    // on its own.
    EXPECT_EQ(Route(request, PeerHop()), "transaction");
    RunForMs(40000, 500);
    EXPECT_TRUE(env->servers.empty());
}

TEST_F(InviteServiceTest, ByeBeforeTheAckStopsResendingThe200) {
    RecordingAcceptor& acceptor = Ring();
    OnLoop([&] { acceptor.InviteAccept(nullptr); });
    RunForMs(600, 100);
    EXPECT_EQ(SentWithCode(200).size(), 2U);
    OnLoop([&] {
        acceptor.SwitchToDialogState(CallDialogState::FINISHED_PENDING);
        acceptor.StopAckWait();
    });
    EXPECT_EQ(State(), CallDialogState::FINISHED);
    EXPECT_EQ(Pending(), 0U);
    RunForMs(40000, 500);
    EXPECT_EQ(SentWithCode(200).size(), 2U);
    EXPECT_EQ(std::count(service->events.begin(), service->events.end(), "ack timeout"), 0);
}

TEST_F(InviteServiceTest, AckTimeoutAfterAByeNeitherReopensNorReports) {
    RecordingAcceptor& acceptor = Ring();
    OnLoop([&] {
        acceptor.InviteAccept(nullptr);
        // What the BYE service does on a BYE before the ACK.
        acceptor.SwitchToDialogState(CallDialogState::FINISHED_PENDING);
    });
    RunForMs(33000, 500);
    EXPECT_EQ(State(), CallDialogState::FINISHED);
    EXPECT_EQ(Pending(), 0U);
    EXPECT_EQ(std::count(service->events.begin(), service->events.end(), "ack timeout"), 0);
}

// The dialog's BYE service hands the BYE to an owner that ends the INVITE
// exchange through the acceptor.
class EndingBye : public SipByeService {
public:
    EndingBye(SipServer& server, SipInviteRequestAcceptor* acceptor)
        : SipByeService(server), m_acceptor(acceptor) {}
    void OnBye(const std::shared_ptr<SipRequest>&) override {
        m_acceptor->EndByBye();
        ReplyResponse(SipStatusCode(200));
    }

private:
    SipInviteRequestAcceptor* m_acceptor;
};

TEST_F(InviteServiceTest, ByeBeforeConfirmationEndsTheInviteExchange) {
    for (bool answered : {false, true}) {
        OnLoop([&] { service->acceptor.reset(); });
        env->sent.clear();
        PeerRequest invite;
        invite.callId = answered ? "answered@192.0.2.1" : "ringing@192.0.2.1";
        Route(invite);
        std::unique_ptr<SipDialogServer> dialog;
        OnLoop([&] {
            if (answered) {
                service->acceptor->InviteAccept(nullptr);
            }
            dialog = std::make_unique<SipDialogServer>(*service->acceptor);
            new EndingBye(*dialog, service->acceptor.get());
        });
        PeerRequest bye = invite;
        bye.method = "BYE";
        bye.toTag = service->acceptor->GetContext()->local.tag;
        bye.cseq = 2;
        bye.branch = "z9hG4bKbye";
        EXPECT_EQ(Route(bye), "dialog");
        EXPECT_EQ(SentCodes(),
                  answered ? (std::vector<int>{100, 200, 200}) : (std::vector<int>{100, 487, 200}));
        EXPECT_EQ(State(), CallDialogState::FINISHED);
        EXPECT_EQ(Pending(), 0U);
        RunForMs(33000, 500);
        // No 2xx resent, no time-out reported.
        EXPECT_EQ(SentWithCode(200).size(), answered ? 2U : 1U);
        EXPECT_EQ(std::count(service->events.begin(), service->events.end(), "ack timeout"), 0);
        OnLoop([&] { dialog.reset(); });
    }
}

TEST_F(InviteServiceTest, AcceptorGoneBeforeTheAckHearsNothing) {
    RecordingAcceptor& acceptor = Ring();
    OnLoop([&] { acceptor.InviteAccept(nullptr); });
    PeerRequest ack = Ack();
    OnLoop([&] { service->acceptor.reset(); });
    service->events.clear();
    EXPECT_EQ(Route(ack), "transaction");
    RunForMs(40000, 1000);
    EXPECT_TRUE(service->events.empty());
}

}  // namespace
}  // namespace zor::sip::test
