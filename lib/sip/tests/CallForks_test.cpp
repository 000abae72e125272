// The call's dialogs: one per fork of the outgoing INVITE, the active one
// chosen among them, REFER before any dialog exists, BYE per dialog, and the
// call's own handling of context initialisation and re-INVITE ACK time-outs.

#include <gtest/gtest.h>

#include "CallFixture.h"
#include "zor/log/Category.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipByeService.h"
#include "zor/sip/SipInviteClient.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipSubscription.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

class CallForksTest : public CallFixture {
protected:
    void TearDown() override {
        OnLoop([&] { invite.reset(); });  // the client lives on the loop
        FinishTransactions();
        CallFixture::TearDown();
    }

    // An outgoing call whose INVITE is on the wire.
    void Invite() {
        call = NewOutgoingCall();
        OnLoop([&] { invite = call->StartInvite(); });
        sentInvite = LastSent("INVITE");
        ASSERT_TRUE(sentInvite);
    }

    void Answer(int code, const std::string& toTag) {
        auto response = ResponseTo(sentInvite, code, toTag, "Contact: <sip:bob@192.0.2.2>\r\n");
        ASSERT_TRUE(DeliverResponse(response)) << code << " " << toTag;
    }

    Call::Dialog* Active() { return call->activeDialog.get(); }
    std::vector<const Call::Dialog*> Inactive() {
        std::vector<const Call::Dialog*> out;
        for (const auto& dialog : call->inactiveDialogs) {
            out.push_back(dialog.get());
        }
        return out;
    }

    RecordingCall* call = nullptr;
    std::shared_ptr<Call::InviteClient> invite;
    std::shared_ptr<SipRequest> sentInvite;
};

TEST_F(CallForksTest, EachForkGetsADialogAndTheLastToAnswerIsActive) {
    Invite();
    Answer(180, "A");
    Call::Dialog* a = Active();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(call->inactiveDialogs.empty());

    Answer(180, "B");
    Call::Dialog* b = Active();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Inactive(), (std::vector<const Call::Dialog*>{a}));

    // A second provisional response does not activate the early fork again.
    Answer(183, "A");
    EXPECT_EQ(Active(), b);

    Answer(200, "A");
    EXPECT_EQ(Active(), a);
    EXPECT_EQ(Inactive(), (std::vector<const Call::Dialog*>{b}));
    OnLoop([&] {
        EXPECT_EQ(call->Name(a), "A");
        EXPECT_EQ(call->Name(b), "B");
        EXPECT_EQ(call->Take(),
                  (Strings{"onUpdatedContext", "onCliInviteProvisional A 180", "onUpdatedContext",
                           "onCliInviteProvisional B 180", "onCliInviteProvisional A 183",
                           "onUpdatedContext", "onCliInviteSucceeded A 1"}));
        // Each dialog has its own context, carrying its fork's tag.
        EXPECT_EQ(a->GetContext()->remote.tag, "A");
        EXPECT_EQ(b->GetContext()->remote.tag, "B");
        EXPECT_NE(a->GetContext(), invite->GetContext());
    });
}

TEST_F(CallForksTest, ForksStayWhereTheyAreWhenActivationIsRefused) {
    Invite();
    Answer(180, "A");
    Call::Dialog* a = Active();
    Answer(180, "B");
    Call::Dialog* b = Active();
    OnLoop([&] { call->canActivate = false; });
    Answer(200, "A");
    EXPECT_EQ(Active(), b);
    EXPECT_EQ(Inactive(), (std::vector<const Call::Dialog*>{a}));

    // Activating the active dialog does nothing, whatever the answer.
    OnLoop([&] {
        call->canActivate = true;
        call->OnActivateDialog(b);
    });
    EXPECT_EQ(Active(), b);
    EXPECT_EQ(Inactive(), (std::vector<const Call::Dialog*>{a}));
}

TEST_F(CallForksTest, DialogListOperations) {
    Invite();
    Answer(180, "A");
    Answer(180, "B");
    Answer(180, "C");
    Call::Dialog* c = Active();
    ASSERT_EQ(call->inactiveDialogs.size(), 2u);
    Call::Dialog* a = call->inactiveDialogs[0].get();
    Call::Dialog* b = call->inactiveDialogs[1].get();

    OnLoop([&] {
        call->inactivateDialog();
        EXPECT_EQ(Active(), nullptr);
        EXPECT_EQ(Inactive(), (std::vector<const Call::Dialog*>{a, b, c}));
        call->inactivateDialog();  // nothing active: nothing
        EXPECT_EQ(call->inactiveDialogs.size(), 3u);

        call->makeInactiveDialogActive(b);
        EXPECT_EQ(Active(), b);
        EXPECT_EQ(Inactive(), (std::vector<const Call::Dialog*>{a, c}));
        EXPECT_TRUE(call->isInactiveDialog(a));
        EXPECT_FALSE(call->isInactiveDialog(b));

        // Unknown dialogs change nothing.
        call->makeInactiveDialogActive(b);
        call->deleteInactiveDialog(b);
        EXPECT_EQ(Active(), b);
        EXPECT_EQ(call->inactiveDialogs.size(), 2u);

        SipInviteResponseAcceptor* forkA = a->GetInviteResponseAcceptor();
        call->deleteInactiveDialog(a);
        EXPECT_EQ(Inactive(), (std::vector<const Call::Dialog*>{c}));
        // The fork's acceptor is no longer the INVITE client's.
        const auto& acceptors = invite->GetAcceptors();
        EXPECT_EQ(std::count(acceptors.begin(), acceptors.end(), forkA), 0);
        EXPECT_EQ(acceptors.size(), 2u);
        call->cleanupInactiveDialogs();
        EXPECT_TRUE(call->inactiveDialogs.empty());
    });
    Answer(486, "C");  // the INVITE ends
}

TEST_F(CallForksTest, DeletedForkNoLongerReachesTheCall) {
    Invite();
    Answer(180, "A");
    Answer(180, "B");
    Call::Dialog* a = call->inactiveDialogs[0].get();
    OnLoop([&] {
        call->deleteInactiveDialog(a);
        call->Take();
    });
    RunForMs(10);  // the dialog is released on a later turn
    // A further response of fork A makes a new dialog rather than reaching
    // the destroyed one (under ASan a stale acceptor would be caught here).
    Answer(200, "A");
    OnLoop([&] {
        ASSERT_TRUE(call->activeDialog);
        EXPECT_EQ(call->activeDialog->GetContext()->remote.tag, "A");
    });
}

TEST_F(CallForksTest, ByeRunsBesideTheCurrentClientAndKeepsTheCallAlive) {
    Invite();
    Answer(180, "A");
    Answer(200, "A");
    OnLoop([&] {
        call->sendBye(call->activeDialog.get(), 0, "");
        EXPECT_EQ(call->currentClient, invite);
        EXPECT_EQ(call->retiredClients.size(), 1u);
        call->activeDialog.reset();
        call->deleteClient(invite.get());
        invite.reset();
        EXPECT_FALSE(call->isDeletable(false));
    });
    auto bye = LastSent("BYE");
    ASSERT_TRUE(bye);
    EXPECT_EQ(HeaderValue(*bye, SipHeader::HDR_ZELVANE_ERROR_CODE), "");
    ASSERT_TRUE(DeliverResponse(ResponseTo(bye, 200, "A")));
    OnLoop([&] {
        EXPECT_TRUE(call->retiredClients.empty());
        EXPECT_TRUE(call->isDeletable(false));
    });
}

TEST_F(CallForksTest, ByeFailureAlsoRemovesTheByeClient) {
    Invite();
    Answer(200, "A");
    OnLoop([&] { call->sendBye(call->activeDialog.get(), 0, ""); });
    RunForMs(33000);
    OnLoop([&] { EXPECT_TRUE(call->retiredClients.empty()); });
}

TEST_F(CallForksTest, ReferBeforeAnyDialogCreatesTheMainDialog) {
    Invite();
    OnLoop([&] { call->Take(); });
    std::shared_ptr<SipCallContext> context = invite->GetContext();
    // The peer's REFER inside the dialog being set up: our tag in To, its
    // own in From, no dialog yet.
    std::string text =
        "REFER sip:alice@192.0.2.1:5070 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bKref1\r\n"
        "From: <sip:bob@192.0.2.2>;tag=early\r\n"
        "To: <sip:alice@192.0.2.1>;tag=" +
        context->local.tag + "\r\nCall-ID: " + context->callId +
        "\r\nCSeq: 1 REFER\r\nContact: <sip:bob@192.0.2.2>\r\n"
        "Refer-To: <sip:carol@192.0.2.3>\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    ASSERT_TRUE(DeliverRequest(PeerHop(), RequestFromWire(text)));
    OnLoop([&] {
        ASSERT_TRUE(call->activeDialog);
        EXPECT_EQ(call->activeDialog->GetReferAcceptor()->GetRequest()->GetMethod(),
                  SipMethod(SipMethod::REFER));
        auto events = call->Take();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "onRefer A");
        // A second request for a dialog through the same path is refused.
        EXPECT_EQ(call->getOrCreateReferAcceptor(nullptr), nullptr);
    });
}

TEST_F(CallForksTest, ReinviteAckTimeoutEndsTheCallOnlyForTheActiveDialog) {
    Invite();
    Answer(180, "A");
    Answer(180, "B");
    OnLoop([&] {
        call->Take();
        call->onSrvReinviteAckTimeout(call->inactiveDialogs[0].get());
        EXPECT_EQ(call->Take(), Strings{});
        call->onSrvReinviteAckTimeout(call->activeDialog.get());
        EXPECT_EQ(call->Take(), (Strings{"onError 10", "doHangup 0 0 "}));
    });
    Answer(486, "B");  // the INVITE ends
}

TEST_F(CallForksTest, ContextInitialisationFillsTheCallFromTheActiveDialogOnly) {
    Invite();
    const std::string givenCallId = call->callId;
    Answer(180, "A");
    OnLoop([&] {
        EXPECT_EQ(call->callId, givenCallId);
        EXPECT_EQ(call->remoteContact.GetURL()->ToString(), "sip:bob@192.0.2.2");
        // An inactive dialog's context is not taken.
        call->remoteContact = SipContact();
        call->inactivateDialog();
        call->Take();
        call->onContextInitialized(call->inactiveDialogs[0].get());
        EXPECT_EQ(call->remoteContact.GetURL(), nullptr);
        EXPECT_EQ(call->Take(), Strings{});
    });
}

TEST_F(CallForksTest, CancellingARingingInviteRetiresItsClient) {
    Invite();
    Answer(180, "A");
    OnLoop([&] {
        call->Take();
        call->cancelAndRetireClient();
        EXPECT_FALSE(call->currentClient);
        EXPECT_TRUE(call->isRetiredClient(invite.get()));
    });
    auto cancel = LastSent("CANCEL");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(HeaderValue(*cancel, SipHeader::HDR_CALL_ID), call->callId);
    RunForMs(10);
    OnLoop([&] { EXPECT_EQ(call->Take(), Strings{"onReadyForNewClient"}); });
    // The 487 ends the fork; the client stays retired until the call drops it.
    ASSERT_TRUE(DeliverResponse(ResponseTo(sentInvite, 487, "A")));
    OnLoop([&] {
        EXPECT_EQ(call->Take(), (Strings{"onCliInviteFailed A 487", "onGenericFailure 487"}));
        EXPECT_FALSE(call->isRetiredClient(invite.get()));
    });
}

TEST_F(CallForksTest, AuthenticationReachesTheActiveDialog) {
    Invite();
    Answer(200, "A");
    OnLoop([&] {
        auto authentication = std::make_shared<SipAuthentication>();
        call->setAuthentication(authentication);
        EXPECT_EQ(call->activeDialog->GetContext()->authentication, authentication);
        // The INVITE client's context is another one.
        EXPECT_NE(invite->GetContext()->authentication, authentication);
    });
}

TEST_F(CallForksTest, ResponsesAfterTheCallIsGoneReachNobody) {
    Invite();
    Answer(200, "A");
    OnLoop([&] {
        call->sendBye(call->activeDialog.get(), 0, "");
        call->send_options_request();
    });
    auto bye = LastSent("BYE");
    ASSERT_TRUE(bye);
    OnLoop([&] {
        calls.clear();
        invite.reset();
    });
    // The transactions outlive the call; their reports are dropped.
    EXPECT_TRUE(DeliverResponse(ResponseTo(bye, 200, "A")));
    RunForMs(40000);
}

TEST_F(CallForksTest, InviteClientOutlivingItsCallFindsNoDialogs) {
    Invite();
    Answer(180, "A");
    // Someone else keeps the INVITE client; the call and its dialogs go.
    OnLoop([&] { calls.clear(); });
    EXPECT_TRUE(invite->GetAcceptors().empty());
    // New and known forks alike reach nobody.
    EXPECT_TRUE(DeliverResponse(ResponseTo(sentInvite, 183, "A")));
    EXPECT_TRUE(DeliverResponse(ResponseTo(sentInvite, 200, "B")));
    OnLoop([&] { invite.reset(); });
    RunForMs(40000);
}

TEST_F(CallForksTest, ReinviteClientEndsThroughTheCall) {
    Invite();
    Answer(200, "A");
    OnLoop([&] {
        call->activeDialog->GetInviteResponseAcceptor()->TransmitAck(nullptr);
        call->deleteClient(invite.get());
        invite.reset();
        call->Take();
        auto reinvite = std::make_shared<Call::ReinviteClient>(call);
        call->currentClient = reinvite;
        reinvite->Reinvite(nullptr);
    });
    auto reinvite = LastSent("INVITE");
    ASSERT_TRUE(reinvite);
    EXPECT_NE(reinvite, sentInvite);
    ASSERT_TRUE(DeliverResponse(ResponseTo(reinvite, 200, "A")));
    RunForMs(33000);  // the transaction lingers after the 2xx, then finishes
    OnLoop([&] {
        EXPECT_FALSE(call->currentClient);
        auto events = call->Take();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), "onReinviteSucceeded 1");
        EXPECT_EQ(std::count(events.begin(), events.end(), "onReadyForNewClient"), 1);
    });
}

class TestClientSubscription : public ClientSubscription {
public:
    using ClientSubscription::ClientSubscription;
    void OnNotify(const std::shared_ptr<SipRequest>&) override {}
    void OnWatchdogExpired() override {}
};

class TestServerSubscription : public ServerSubscription {
public:
    using ServerSubscription::ServerSubscription;
    void OnNotifyResponse(const std::shared_ptr<SipResponse>&) override {}
    void OnNotifyFailed() override {}
    void OnExpired() override {}
};

EventPackage Package(const std::string& name, const std::string& id) {
    EventPackage package(name);
    package.m_sId = id;
    return package;
}

TEST_F(CallForksTest, DialogSubscriptionsAreFoundAndRemovedInOrder) {
    Invite();
    Answer(200, "A");
    OnLoop([&] {
        Call::Dialog& dialog = *call->activeDialog;
        auto refer1 = std::make_shared<TestClientSubscription>(Package("refer", "1"), 60);
        auto refer2 = std::make_shared<TestClientSubscription>(Package("refer", "2"), 60);
        auto presence = std::make_shared<TestClientSubscription>(Package("presence", ""), 60);
        dialog.clientSubscriptions = {refer1, refer2, presence};
        EXPECT_EQ(dialog.FindClientSubscription(Package("refer", "2")), refer2);
        EXPECT_EQ(dialog.FindClientSubscription(Package("refer", "")), nullptr);
        dialog.RemoveSubscription(refer1.get());
        dialog.RemoveSubscription(refer1.get());
        EXPECT_EQ(dialog.clientSubscriptions,
                  (std::vector<std::shared_ptr<ClientSubscription>>{refer2, presence}));

        SipCallID lower("abc", "host");
        SipCallID upper("ABC", "host");
        auto first =
            std::make_shared<TestServerSubscription>(Package("refer", "7"), dialog, lower, 60);
        auto second =
            std::make_shared<TestServerSubscription>(Package("refer", "8"), dialog, upper, 60);
        dialog.serverSubscriptions = {first, second};
        EXPECT_EQ(dialog.FindServerSubscription(upper), second);
        EXPECT_EQ(dialog.FindServerSubscription(SipCallID("abd", "host")), nullptr);
        dialog.RemoveSubscription(second.get());
        EXPECT_EQ(dialog.FindServerSubscription(upper), nullptr);
        EXPECT_EQ(dialog.FindServerSubscription(lower), first);
    });
}

TEST_F(CallForksTest, IncomingCallTakesItsCallIdAndAddressesFromTheInvite) {
    std::shared_ptr<SipStandaloneServer> server;
    CallMakingInviteService* service = nullptr;
    OnLoop([&] {
        server = std::make_shared<SipStandaloneServer>(
            &endpoint, MakeContact("sip:alice@192.0.2.1:5070"), false);
        server->AddIdentity(MakeAddress("sip:alice@192.0.2.1"));
        service = new CallMakingInviteService(*server, &endpoint);
    });
    auto invite = RequestFromWire(
        "INVITE sip:alice@192.0.2.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bKin7\r\n"
        "From: \"Bob\" <sip:bob@192.0.2.2>;tag=bobtag\r\nTo: <sip:alice@192.0.2.1>\r\n"
        "Call-ID: incoming-7\r\nCSeq: 1 INVITE\r\nContact: <sip:bob@192.0.2.2:5062>\r\n"
        "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(DeliverRequest(PeerHop(), invite));
    RecordingCall* in = service->call.get();
    ASSERT_NE(in, nullptr);
    OnLoop([&] {
        EXPECT_EQ(in->callId, "incoming-7");
        EXPECT_EQ(in->remoteAddress.GetDisplayName(), "Bob");
        EXPECT_EQ(in->remoteContact.GetURL()->ToString(), "sip:bob@192.0.2.2:5062");
        EXPECT_EQ(in->localAddress.GetURL()->ToString(), "sip:alice@192.0.2.1");
        EXPECT_EQ(in->Take(), (Strings{"onUpdatedContext", "onSrvInvite A"}));
        in->activeDialog->AcceptInvite(nullptr);
    });
    const SipCallContext& context = *in->activeDialog->GetContext();
    ASSERT_TRUE(DeliverRequest(PeerHop(), PeerRequest("ACK", context, 1)));
    ASSERT_TRUE(DeliverRequest(PeerHop(), PeerRequest("BYE", context, 2)));
    OnLoop([&] {
        EXPECT_EQ(in->Take(), (Strings{"onSrvAck A", "onBye A"}));
        in->activeDialog->GetByeService()->ReplyResponse(SipStatusCode(200));
        service->call.reset();
        server.reset();
    });
}

}  // namespace
}  // namespace zor::sip::test
