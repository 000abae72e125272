// The dialog element: its own context, the kind of acceptor it holds, the
// sessions it applies, the services that forward to it, and the SIP core's
// shutdown deleting its server first.

#include <gtest/gtest.h>

#include "CallFixture.h"
#include "zor/sip/SipDialog.h"
#include "zor/sip/SipInviteClient.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipReferService.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipSubscribeClient.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

class RecordingDialog : public SipDialog {
public:
    using SipDialog::SipDialog;

    void OnCliContextInitialized() override { events.push_back("CliContextInitialized"); }
    void OnCliInviteProvisional(const SipStatusCode& s) override {
        events.push_back("CliInviteProvisional " + std::to_string(s.GetCode()));
    }
    void OnCliInviteSucceeded(bool remoteOffer) override {
        events.push_back("CliInviteSucceeded " + std::to_string(remoteOffer));
    }
    void OnCliInviteFinished() override { events.push_back("CliInviteFinished"); }
    void OnCliInviteTimeout() override { events.push_back("CliInviteTimeout"); }
    void OnCliInviteFailed(const std::shared_ptr<SipResponse>&) override {
        events.push_back("CliInviteFailed");
    }
    void OnActivate() override { events.push_back("Activate"); }
    void OnSrvContextInitialized() override { events.push_back("SrvContextInitialized"); }
    void OnSrvInvite() override { events.push_back("SrvInvite"); }
    void OnSrvInviteCancelled() override { events.push_back("SrvInviteCancelled"); }
    void OnSrvAck() override { events.push_back("SrvAck"); }
    void OnSrvAckTimeout() override { events.push_back("SrvAckTimeout"); }
    void OnSrvReinvite() override { events.push_back("SrvReinvite"); }
    void OnSrvReinviteCancelled() override { events.push_back("SrvReinviteCancelled"); }
    void OnSrvReinviteAck() override { events.push_back("SrvReinviteAck"); }
    void OnSrvReinviteAckTimeout() override { events.push_back("SrvReinviteAckTimeout"); }
    void OnReferContextInitialized() override { events.push_back("ReferContextInitialized"); }
    void OnRefer() override { events.push_back("Refer"); }
    void OnBye(const std::shared_ptr<SipRequest>&) override { events.push_back("Bye"); }
    void OnInfo() override { events.push_back("Info"); }
    void OnOptions() override { events.push_back("Options"); }
    void OnNotify() override { events.push_back("Notify"); }

    std::vector<std::string> events;
};

// An INVITE client that owns nothing but its request.
class BareInviteClient : public SipInviteClient {
public:
    explicit BareInviteClient(IEndpointInfo* endpoint)
        : SipInviteClient(endpoint, "dlg-call", MakeAddress("sip:alice@192.0.2.1"),
                          MakeContact("sip:alice@192.0.2.1:5070"), MakeAddress("sip:bob@192.0.2.2"),
                          SipAddress(), true, SipAddress(), nullptr, nullptr, "", false, "") {}

protected:
    std::shared_ptr<SipPayload> OnInvitePayloadRequested() override { return nullptr; }
    SipInviteResponseAcceptor* CreateInviteResponseAcceptor() override { return nullptr; }
    void OnFinished() override {}
    void onConnectionError(ConnectionError) override {}
    void OnGenericFailure(const std::shared_ptr<SipResponse>&) override {}
    void OnSipTransportSelected(const Hop&, const std::shared_ptr<SipRequest>&) override {}
    void OnSipLocalAddressSelected(const Hop&) override {}
};

// Takes every INVITE; the test makes the acceptor's dialog.
class TakingInviteService : public SipInviteService {
public:
    using SipInviteService::SipInviteService;
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(180);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop&, const std::shared_ptr<SipRequest>&) override {
        dialog = std::make_unique<RecordingDialog>(*this);
        return std::shared_ptr<SipInviteRequestAcceptor>(std::shared_ptr<void>(),
                                                         dialog->GetInviteRequestAcceptor());
    }
    std::unique_ptr<RecordingDialog> dialog;
};

class CallSipDialogTest : public CallFixture {
protected:
    void TearDown() override {
        FinishTransactions();
        CallFixture::TearDown();
    }
};

TEST_F(CallSipDialogTest, ClientDialogStartsAfreshWithAResponseAcceptor) {
    OnLoop([&] {
        auto client = std::make_shared<BareInviteClient>(&endpoint);
        client->GetContext()->dialogState = CallDialogState::ESTABLISHED;
        client->GetContext()->acceptSdp = true;
        client->GetContext()->acceptCsta = true;
        RecordingDialog dialog(*client);
        EXPECT_NE(dialog.GetInviteResponseAcceptor(), nullptr);
        EXPECT_EQ(dialog.GetInviteRequestAcceptor(), nullptr);
        EXPECT_NE(dialog.GetContext(), client->GetContext());
        EXPECT_EQ(dialog.GetDialogState(), CallDialogState::INITIAL);
        EXPECT_EQ(dialog.GetContext()->callId, "dlg-call");
        EXPECT_FALSE(dialog.GetContext()->acceptSdp);
        EXPECT_FALSE(dialog.GetContext()->acceptCsta);
        EXPECT_NE(dialog.GetReferAcceptor(), nullptr);
        EXPECT_NE(dialog.GetReinviteService(), nullptr);
        EXPECT_NE(dialog.GetByeService(), nullptr);
        EXPECT_NE(dialog.GetInfoService(), nullptr);
        EXPECT_NE(dialog.GetOptionsService(), nullptr);
        EXPECT_NE(dialog.GetNotifyService(), nullptr);
        // Re-INVITE, BYE, INFO, OPTIONS, REFER and NOTIFY.
        EXPECT_EQ(dialog.GetServer()->GetServiceCount(), 6u);
        EXPECT_EQ(core->dialogServers.count(dialog.GetServer()), 1u);
    });
}

TEST_F(CallSipDialogTest, ApplyNewSessionsMovesThemToCurrent) {
    OnLoop([&] {
        auto client = std::make_shared<BareInviteClient>(&endpoint);
        RecordingDialog dialog(*client);
        auto sessions = std::make_shared<SipSessions>();
        dialog.GetNewSessions() = sessions;
        dialog.ApplyNewSessions();
        EXPECT_EQ(dialog.GetCurrentSessions(), sessions);
        EXPECT_FALSE(dialog.GetNewSessions());
        dialog.ApplyNewSessions();
        EXPECT_FALSE(dialog.GetCurrentSessions());
    });
}

TEST_F(CallSipDialogTest, CoreShutdownDeletesTheServerAndTheDialogLeavesItAlone) {
    OnLoop([&] {
        auto client = std::make_shared<BareInviteClient>(&endpoint);
        auto dialog = std::make_unique<RecordingDialog>(*client);
        SipDialogServer* server = dialog->GetServer();
        server->OnCoreShutdown();  // tells the dialog, then deletes itself
        EXPECT_EQ(dialog->GetServer(), nullptr);
        EXPECT_EQ(dialog->GetByeService(), nullptr);
        EXPECT_EQ(dialog->GetInfoService(), nullptr);
        dialog.reset();  // must not delete the server again
    });
}

TEST_F(CallSipDialogTest, IncomingInviteAndInDialogRequestsReachTheDialog) {
    std::shared_ptr<SipStandaloneServer> server;
    TakingInviteService* service = nullptr;
    OnLoop([&] {
        server = std::make_shared<SipStandaloneServer>(
            &endpoint, MakeContact("sip:alice@192.0.2.1:5070"), false);
        server->AddIdentity(MakeAddress("sip:alice@192.0.2.1"));
        service = new TakingInviteService(*server);
    });
    auto invite = RequestFromWire(
        "INVITE sip:alice@192.0.2.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bKin1\r\n"
        "From: <sip:bob@192.0.2.2>;tag=bobtag\r\nTo: <sip:alice@192.0.2.1>\r\n"
        "Call-ID: in-call\r\nCSeq: 1 INVITE\r\nContact: <sip:bob@192.0.2.2>\r\n"
        "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(DeliverRequest(PeerHop(), invite));
    RecordingDialog* dialog = service->dialog.get();
    ASSERT_NE(dialog, nullptr);
    OnLoop([&] {
        EXPECT_NE(dialog->GetInviteRequestAcceptor(), nullptr);
        EXPECT_EQ(dialog->GetInviteResponseAcceptor(), nullptr);
        EXPECT_EQ(dialog->events, (Strings{"SrvContextInitialized", "SrvInvite"}));
        dialog->events.clear();
        dialog->GetInviteRequestAcceptor()->InviteAccept(nullptr);
    });
    const SipCallContext& context = *dialog->GetContext();
    EXPECT_EQ(context.callId, "in-call");
    ASSERT_TRUE(DeliverRequest(PeerHop(), PeerRequest("ACK", context, 1)));
    ASSERT_TRUE(DeliverRequest(PeerHop(), PeerRequest("INFO", context, 2)));
    ASSERT_TRUE(DeliverRequest(PeerHop(), PeerRequest("OPTIONS", context, 3)));
    ASSERT_TRUE(DeliverRequest(PeerHop(), PeerRequest("NOTIFY", context, 4, "Event: dialog\r\n")));
    ASSERT_TRUE(DeliverRequest(PeerHop(), PeerRequest("BYE", context, 5)));
    OnLoop([&] {
        EXPECT_EQ(dialog->events, (Strings{"SrvAck", "Info", "Options", "Notify", "Bye"}));
        service->dialog.reset();
        server.reset();
    });
}

class BareSubscribeClient : public SipSubscribeClient {
public:
    using SipSubscribeClient::SipSubscribeClient;
    void onConnectionError(ConnectionError) override {}
    void OnGenericFailure(const std::shared_ptr<SipResponse>&) override {}
};

TEST_F(CallSipDialogTest, AcceptorsHeldElsewhereReachNobodyOnceTheDialogIsGone) {
    OnLoop([&] {
        auto client = std::make_shared<BareInviteClient>(&endpoint);
        auto dialog = std::make_unique<RecordingDialog>(*client);
        std::shared_ptr<SipReferRequestAcceptor> refer = dialog->GetReferAcceptorPtr();
        std::shared_ptr<SipInviteResponseAcceptor> fork = dialog->GetInviteResponseAcceptorPtr();
        ASSERT_TRUE(refer && fork);
        EXPECT_EQ(fork.get(), dialog->GetInviteResponseAcceptor());
        EXPECT_FALSE(dialog->GetInviteRequestAcceptorPtr());
        refer->OnRefer();
        EXPECT_EQ(dialog->events, Strings{"Refer"});
        dialog.reset();
        // Under ASan a stale back pointer would be caught here.
        refer->OnReferContextInitialized();
        refer->OnRefer();
        fork->OnTimeout(*client);
    });
}

class RecordingSubscribeDialog : public SipSubscribeDialog {
public:
    using SipSubscribeDialog::SipSubscribeDialog;
    void OnNotify(const std::shared_ptr<SipPayload>& payload) override {
        events.push_back("Notify " + (payload ? payload->GetData() : std::string("<none>")));
    }
    void OnBeNotify(const std::shared_ptr<SipPayload>& payload) override {
        events.push_back("BeNotify " + (payload ? payload->GetData() : std::string("<none>")));
    }
    std::vector<std::string> events;
};

TEST_F(CallSipDialogTest, SubscribeDialogHandsOnBodiesAndSurvivesShutdown) {
    std::shared_ptr<BareSubscribeClient> client;
    std::unique_ptr<RecordingSubscribeDialog> dialog;
    OnLoop([&] {
        client = std::make_shared<BareSubscribeClient>(
            &endpoint, MakeAddress("sip:alice@192.0.2.1"), MakeContact("sip:alice@192.0.2.1:5070"),
            static_cast<const SipURL*>(nullptr), nullptr);
        client->GetContext()->remote.tag = "srv";
        dialog = std::make_unique<RecordingSubscribeDialog>(*client);
        EXPECT_EQ(dialog->GetContext(), client->GetContext());
        EXPECT_EQ(dialog->GetServer()->GetServiceCount(), 2u);
    });
    const SipCallContext& context = *client->GetContext();
    ASSERT_TRUE(
        DeliverRequest(PeerHop(), PeerRequest("NOTIFY", context, 1, "Event: presence\r\n")));
    ASSERT_TRUE(DeliverRequest(
        PeerHop(),
        PeerRequest("BENOTIFY", context, 2,
                    "Event: presence\r\nContent-Type: application/pidf+xml\r\n", "<p/>")));
    OnLoop([&] {
        EXPECT_EQ(dialog->events, (Strings{"Notify <none>", "BeNotify <p/>"}));
        // A new server replaces the old one.
        // (The new one may take the old one's address.)
        const std::size_t servers = core->dialogServers.size();
        dialog->CreateServer();
        EXPECT_NE(dialog->GetServer(), nullptr);
        EXPECT_EQ(core->dialogServers.size(), servers);
        EXPECT_EQ(core->dialogServers.count(dialog->GetServer()), 1u);
        dialog->GetServer()->OnCoreShutdown();
        EXPECT_EQ(dialog->GetServer(), nullptr);
        EXPECT_EQ(dialog->GetNotifyService(), nullptr);
        dialog.reset();
        client.reset();
    });
}

}  // namespace
}  // namespace zor::sip::test
