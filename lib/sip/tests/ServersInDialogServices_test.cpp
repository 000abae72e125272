#include <gtest/gtest.h>

#include "ServersTestSupport.h"
#include "zor/sip/SipByeService.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipMessageService.h"
#include "zor/sip/SipNotifyService.h"
#include "zor/sip/SipOptionsService.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipReinviteService.h"

namespace zor::sip::test {
namespace {

using Events = std::vector<std::string>;

class TestReinvite : public SipReinviteService {
public:
    TestReinvite(SipServer& server, Events* events)
        : SipReinviteService(server), m_events(events) {}
    void OnSrvReinvite() override { m_events->push_back("reinvite"); }
    void OnSrvReinviteCancelled() override {
        // The service has answered 487 already and is established again.
        m_events->push_back(std::string("reinvite cancelled in ") +
                            GetStateName(GetContext()->dialogState));
    }
    void OnSrvReinviteAck() override { m_events->push_back("reinvite ack"); }
    void OnSrvReinviteAckTimeout() override { m_events->push_back("reinvite ack timeout"); }

private:
    Events* m_events;
};

class TestBye : public SipByeService {
public:
    TestBye(SipServer& server, Events* events) : SipByeService(server), m_events(events) {}
    void OnBye(const std::shared_ptr<SipRequest>& /*request*/) override {
        m_events->push_back("bye");
        if (answerAtOnce) {
            ReplyResponse(SipStatusCode(200));
        }
    }
    bool answerAtOnce = true;

private:
    Events* m_events;
};

class TestInfo : public SipInfoService {
public:
    TestInfo(SipServer& server, Events* events) : SipInfoService(server), m_events(events) {}
    void OnInfo() override { m_events->push_back("info"); }

private:
    Events* m_events;
};

class TestOptions : public SipOptionsService {
public:
    TestOptions(SipServer& server, Events* events) : SipOptionsService(server), m_events(events) {}
    void OnOptions() override {
        m_events->push_back("options");
        ReplyResponse(SipStatusCode(200));
    }

private:
    Events* m_events;
};

class TestNotify : public SipNotifyService {
public:
    TestNotify(SipServer& server, Events* events) : SipNotifyService(server), m_events(events) {}
    void OnNotify() override { m_events->push_back("notify"); }

private:
    Events* m_events;
};

class TestBeNotify : public SipBeNotifyService {
public:
    TestBeNotify(SipServer& server, Events* events)
        : SipBeNotifyService(server), m_events(events) {}
    void OnBeNotify() override { m_events->push_back("benotify"); }

private:
    Events* m_events;
};

class InDialogServicesTest : public ServersFixture {
protected:
    void SetUp() override {
        ServersFixture::SetUp();
        OnLoop([&] {
            context = std::make_shared<SipCallContext>(&endpoint, MakeContact("sip:bob@192.0.2.2"),
                                                       "b1", false);
            context->Init(PeerHop(), PeerRequest().Build(), false);
            context->dialogState = CallDialogState::ESTABLISHED;
            CallElement element(context);
            server = std::make_unique<SipDialogServer>(element);
            reinvite = new TestReinvite(*server, &events);
            bye = new TestBye(*server, &events);
            info = new TestInfo(*server, &events);
            options = new TestOptions(*server, &events);
            notify = new TestNotify(*server, &events);
            benotify = new TestBeNotify(*server, &events);
        });
    }
    void TearDown() override {
        OnLoop([&] { server.reset(); });
        FinishTransactions();
        ServersFixture::TearDown();
    }

    PeerRequest InDialog(const std::string& method) {
        PeerRequest request;
        request.method = method;
        request.toTag = "b1";
        request.cseq = ++cseq;
        request.branch = "z9hG4bKd" + std::to_string(cseq);
        return request;
    }
    CallDialogState State() const { return context->dialogState; }

    unsigned cseq = 1;
    Events events;
    std::shared_ptr<SipCallContext> context;
    std::unique_ptr<SipDialogServer> server;
    TestReinvite* reinvite = nullptr;
    TestBye* bye = nullptr;
    TestInfo* info = nullptr;
    TestOptions* options = nullptr;
    TestNotify* notify = nullptr;
    TestBeNotify* benotify = nullptr;
};

TEST_F(InDialogServicesTest, ReinviteOutsideEstablishedIsRefusedByState) {
    const std::pair<CallDialogState, int> cases[] = {{CallDialogState::SERVER_ACCEPTED, 491},
                                                     {CallDialogState::REINVITE_PENDING, 491},
                                                     {CallDialogState::REINVITE_ACCEPTED, 491},
                                                     {CallDialogState::FINISHED_PENDING, 487},
                                                     {CallDialogState::FINISHED, 487},
                                                     {CallDialogState::INITIAL, 480},
                                                     {CallDialogState::EARLY, 480},
                                                     {CallDialogState::SERVER_TIMED_OUT, 480}};
    for (const auto& [state, code] : cases) {
        context->dialogState = state;
        env->sent.clear();
        Route(InDialog("INVITE"));
        EXPECT_EQ(SentCodes(), std::vector<int>{code}) << GetStateName(state);
        EXPECT_EQ(State(), state);
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(InDialogServicesTest, AcceptedReinviteWaitsForItsAck) {
    PeerRequest request = InDialog("INVITE");
    Route(request);
    EXPECT_EQ(State(), CallDialogState::REINVITE_PENDING);
    EXPECT_EQ(SentCodes(), std::vector<int>{100});
    EXPECT_EQ(context->pendingTransactions, 1U);
    OnLoop([&] { reinvite->ReinviteAccept(nullptr); });
    EXPECT_EQ(State(), CallDialogState::REINVITE_ACCEPTED);
    PeerRequest ack = request;
    ack.method = "ACK";
    ack.branch = "z9hG4bKack";
    EXPECT_EQ(Route(ack), "transaction");
    EXPECT_EQ(State(), CallDialogState::ESTABLISHED);
    EXPECT_EQ(context->pendingTransactions, 0U);
    EXPECT_EQ(events, (Events{"reinvite", "reinvite ack"}));
}

TEST_F(InDialogServicesTest, LostReinviteAckLeavesTheDialogEstablished) {
    Route(InDialog("INVITE"));
    OnLoop([&] { reinvite->ReinviteAccept(nullptr); });
    RunForMs(31900, 100);
    EXPECT_EQ(State(), CallDialogState::REINVITE_ACCEPTED);
    RunForMs(1000, 100);
    EXPECT_EQ(State(), CallDialogState::ESTABLISHED);
    EXPECT_EQ(context->pendingTransactions, 0U);
    EXPECT_EQ(events, (Events{"reinvite", "reinvite ack timeout"}));
}

TEST_F(InDialogServicesTest, CancelledReinviteIsAnswered487BeforeTheOwnerHears) {
    PeerRequest request = InDialog("INVITE");
    Route(request);
    PeerRequest cancel = request;
    cancel.method = "CANCEL";
    EXPECT_EQ(Route(cancel), "transaction");
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 200, 487}));
    EXPECT_EQ(events, (Events{"reinvite", "reinvite cancelled in ESTABLISHED"}));
    EXPECT_EQ(context->pendingTransactions, 0U);
    EXPECT_FALSE(context->newSessions);
}

TEST_F(InDialogServicesTest, ByeDuringAReinviteWaitsForItsEnd) {
    Route(InDialog("INVITE"));
    Route(InDialog("BYE"));
    EXPECT_EQ(State(), CallDialogState::FINISHED_PENDING);
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 200}));
    OnLoop([&] { reinvite->ReinviteReject(SipStatusCode(487), nullptr); });
    EXPECT_EQ(State(), CallDialogState::FINISHED);
}

TEST_F(InDialogServicesTest, ByeBeforeTheDialogIsConfirmedEndsIt) {
    // Early (our INVITE answer pending) and before the ACK of our 2xx.
    for (CallDialogState state : {CallDialogState::EARLY, CallDialogState::SERVER_ACCEPTED}) {
        context->dialogState = state;
        context->pendingTransactions = 1;
        env->sent.clear();
        Route(InDialog("BYE"));
        EXPECT_EQ(State(), CallDialogState::FINISHED_PENDING) << GetStateName(state);
        EXPECT_EQ(SentCodes(), std::vector<int>{200});
    }
    context->dialogState = CallDialogState::INITIAL;
    env->sent.clear();
    Route(InDialog("BYE"));
    EXPECT_EQ(SentCodes(), std::vector<int>{480});
    EXPECT_EQ(State(), CallDialogState::INITIAL);
}

TEST_F(InDialogServicesTest, EveryAnswerTakesTheHopOfItsRequest) {
    // The dialog's hop is alice's UDP address; these come over TCP.
    EXPECT_EQ(Route(InDialog("OPTIONS").Build(), OtherHop()), "dialog");
    EXPECT_EQ(Route(InDialog("BYE").Build(), OtherHop()), "dialog");
    EXPECT_EQ(Route(InDialog("MESSAGE").Build(), OtherHop()), "dialog");
    ASSERT_EQ(SentCodes(), (std::vector<int>{200, 200, 405}));
    for (const auto& sent : env->sent) {
        EXPECT_EQ(sent.hop, OtherHop());
    }
    // An OPTIONS moves nothing: the dialog's requests still go to alice.
    EXPECT_EQ(context->remote.hop, PeerHop());
}

TEST_F(InDialogServicesTest, ProvisionalInfoAnswerAndItsFinalShareATransaction) {
    PeerRequest request = InDialog("INFO");
    request.contentType = "application/csta+xml";
    request.body = "<x/>";
    Route(request);
    auto stored = info->GetRequest();
    ASSERT_TRUE(stored);
    EXPECT_EQ(info->GetPayload()->GetData(), "<x/>");
    OnLoop([&] {
        // Without a provisional answer there is no transaction to finish.
        info->ReplyResponse(SipStatusCode(200), stored);
    });
    EXPECT_TRUE(SentCodes().empty());
    OnLoop([&] {
        info->ReplyProvisionalResponse(SipStatusCode(100));
        info->ReplyProvisionalResponse(SipStatusCode(183));
    });
    EXPECT_EQ(context->pendingTransactions, 1U);
    OnLoop([&] {
        info->ReplyResponse(SipStatusCode(200), std::make_shared<SipCstaPayload>("<ok/>"), stored);
    });
    ASSERT_EQ(SentCodes(), (std::vector<int>{100, 183, 200}));
    EXPECT_EQ(context->pendingTransactions, 0U);
    auto ok = LastResponse();
    EXPECT_EQ(ok->m_pPayload->GetData(), "<ok/>");
    EXPECT_EQ(HeaderValue(*ok, SipHeader::HDR_CONTENT_DISPOSITION), "signal;handling=required");
    // A retransmitted INFO gets the 200 again from the transaction.
    EXPECT_EQ(Route(request), "transaction");
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 183, 200, 200}));
    // Answering twice sends nothing more.
    OnLoop([&] { info->ReplyResponse(SipStatusCode(500), stored); });
    EXPECT_EQ(SentCodes().size(), 4U);
    EXPECT_EQ(context->pendingTransactions, 0U);
}

TEST_F(InDialogServicesTest, InfoLeftProvisionalGetsAFinalAnswerWhenTheServerGoes) {
    Route(InDialog("INFO"));
    OnLoop([&] { info->ReplyProvisionalResponse(SipStatusCode(100)); });
    PeerRequest byeRequest = InDialog("BYE");
    bye->answerAtOnce = false;
    Route(byeRequest);
    OnLoop([&] { server.reset(); });
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 500, 500}));
    RunForMs(5000, 500);
    EXPECT_TRUE(env->servers.empty());
}

TEST_F(InDialogServicesTest, NotifyNeedsAnEventAndBeNotifyIsNeverAnswered) {
    Route(InDialog("NOTIFY"));
    EXPECT_EQ(SentCodes(), std::vector<int>{489});
    PeerRequest withEvent = InDialog("NOTIFY");
    withEvent.extra = "Event: refer\r\nSubscription-State: active\r\n";
    withEvent.contentType = "message/sipfrag";
    withEvent.body = "SIP/2.0 100 Trying\r\n";
    Route(withEvent);
    EXPECT_EQ(events, Events{"notify"});
    EXPECT_EQ(notify->GetPayload()->GetData(), "SIP/2.0 100 Trying\r\n");
    OnLoop([&] { notify->ReplyResponse(SipStatusCode(200)); });
    EXPECT_EQ(SentCodes(), (std::vector<int>{489, 200}));

    Route(InDialog("BENOTIFY"));
    PeerRequest beWithEvent = InDialog("BENOTIFY");
    beWithEvent.extra = "Event: presence\r\n";
    Route(beWithEvent);
    EXPECT_EQ(SentCodes(), (std::vector<int>{489, 200, 489}));
    EXPECT_EQ(events, (Events{"notify", "benotify"}));
}

// ---------------------------------------------------------------- MESSAGE

class TestMessage : public SipMessageService {
public:
    using SipMessageService::SipMessageService;
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(decision);
    }
    void OnIncomingMessage(const std::string& text, const SipAddress& from,
                           const SipAddress& to) override {
        messages.push_back(text + " from " + from.ToString() + " to " + to.ToString());
    }
    int decision = 202;
    std::vector<std::string> messages;
};

TEST_F(ServersFixture, MessageIsAnswered200OrRefusedWithWhatWeAccept) {
    std::unique_ptr<SipStandaloneServer> server;
    TestMessage* service = nullptr;
    OnLoop([&] {
        server = std::make_unique<SipStandaloneServer>(&endpoint, MakeContact("sip:bob@192.0.2.2"),
                                                       false);
        service = new TestMessage(*server);
    });
    PeerRequest message;
    message.method = "MESSAGE";
    message.contentType = "text/plain";
    message.body = "hello";
    Route(message);
    EXPECT_EQ(SentCodes(), std::vector<int>{200});
    EXPECT_EQ(HeaderValue(*LastResponse(), SipHeader::HDR_CONTACT), "");
    EXPECT_EQ(service->messages,
              std::vector<std::string>{"hello from <sip:alice@192.0.2.1> to <sip:bob@192.0.2.2>"});

    service->decision = 415;
    message.branch = "z9hG4bKm2";
    Route(message);
    EXPECT_EQ(SentCodes(), (std::vector<int>{200, 415}));
    EXPECT_EQ(HeaderValue(*LastResponse(), SipHeader::HDR_ACCEPT), "text/plain");
    EXPECT_EQ(service->messages.size(), 1U);
    OnLoop([&] { server.reset(); });
    FinishTransactions();
}

}  // namespace
}  // namespace zor::sip::test
