// The Lync conference service and its service factory on an endpoint in the
// Lync compatibility mode, with a conference factory that stands for the
// Lync conference's: which focus URI finds the service, which invitations
// and calls become conferences, and how the provisioning outcomes reach the
// application and the conferences waiting for them.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "UaFixture.h"
#include "ConfInvitationScenario.h"
#include "ConfServiceTestSupport.h"
#include "zor/sip/SipServer.h"
#include "ConferenceTestEndpoint.h"
#include "CstaFactoriesFixture.h"
#include "conference/ConferenceFactory.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/InviteSession.h"
#include "conference/lync/ConferenceServiceFactory.h"
#include "conference/lync/LyncConfInviteService.h"
#include "conference/lync/LyncConferenceService.h"
#include "conference/lync/LyncConference.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/OperationFactories.h"
#include "conference/lync/OperationManagers.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointEvents.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::test {
namespace {

// The two differ only by the ":id:5" tail, and that tail is what makes a URI a focus. The lookup
// test expects the bare factory URI to find nothing.
const char kFactoryUri[] = "sip:alice@example.com;gruu;opaque=app:conf:focus";
const char kFocus[] = "sip:alice@example.com;gruu;opaque=app:conf:focus:id:5";

// A received invitation offering what the row says.
class OfferedInvitation : public InviteSession {
public:
    OfferedInvitation(bool audio, bool video, bool im) : m_audio(audio), m_video(video), m_im(im) {}
    bool IsAudioAvailable() const override { return m_audio; }
    bool IsVideoAvailable() const override { return m_video; }
    bool IsInstantMessagingAvailable() const override { return m_im; }
    // Both answers are fixed. The focus is on the factory's host, and a call joins this
    // invitation's conversation when a test sets its conversationId to "conversation-invited".
    std::string GetFocusURI() const override { return kFocus; }
    std::string GetConversationID() const override { return "conversation-invited"; }
    void Accept() override {}
    void Reject() override {}
    // Only a refusal leaves a trace. Accept, Reject and Bye do nothing here, so an empty `refused`
    // shows that no status was sent, not that the invitation was accepted.
    void Refuse(const SipStatusCode& status) override { refused.push_back(status.GetCode()); }
    void Bye() override {}

    std::vector<int> refused;

private:
    bool m_audio;
    bool m_video;
    bool m_im;
};

// Stands for the Lync conference factory: a fake conference for each
// invitation and each focus call, its conversation the invitation's or the
// call's.
class FocusConferences : public ConferenceFactory {
public:
    std::shared_ptr<Conference> NewInstance_OnIncomingInvitation(
        const std::shared_ptr<InviteSession>& session) override {
        // Counted and kept before the branch, so both kinds of conference are recorded alike. Both
        // also get the ID "invited", by which the tests remove them again.
        ++invitations;
        lastInvite = session;
        if (!lyncInvitations) {
            return std::make_shared<FakeConference>(endpoint, service.lock(), "invited");
        }
        // As the Lync factory makes it: over an incoming context.
        auto lync = std::make_shared<LyncConference>(endpoint, service.lock(),
                                                     AddressOf("sip:me@example.com"), "invited",
                                                     session->GetConversationID());
        // The context is attached before the conference is handed out, because the correlated call
        // is kept there. A test that reads GetCorrelatedCall therefore needs lyncInvitations
        // switched on.
        lync->AssocStateContext(
            std::make_shared<fsm::lync::IncomingConferenceStateContext>(nullptr));
        lastLync = lync;
        return lync;
    }
    std::shared_ptr<Conference> NewInstance_OnReceivedCallFromConference(
        const std::shared_ptr<EndpointCall>& call) override {
        // The ID is copied at this moment. Comparing it later with the call's own ID shows that
        // the service had replaced the conversation before it asked for the conference.
        conversations.push_back(call->conversationId);
        return std::make_shared<FakeConference>(endpoint, service.lock(), "called");
    }

    // Not owned. It and `service` have to be set after the service is built and before an
    // invitation or focus call arrives, since each new conference is given both.
    IConferenceEndpoint* endpoint = nullptr;
    // Weak because the service itself holds this factory, and a strong pointer back would keep
    // both alive for good. Once the service is gone, lock() yields null.
    std::weak_ptr<ConferenceService> service;
    int invitations = 0;
    // A strong reference that keeps the session alive after the service is done with it. Tests
    // with a real peer must drop it on the loop.
    std::shared_ptr<InviteSession> lastInvite;
    std::vector<std::string> conversations;
    bool lyncInvitations = false;
    std::shared_ptr<LyncConference> lastLync;
};

// Also notes the invitations and provisioned services.
class LyncRecorder : public GlobalRecorder {
public:
    void OnIncomingInvitationToConference(const std::shared_ptr<Conference>& conference,
                                          const std::string&, const std::string&,
                                          const std::shared_ptr<EndpointCall>& call) override {
        // The record reads "invitation <conference> <call>", with "-" when no call was correlated.
        // Conference "invited" without a call gives "invitation invited -".
        events.push_back("invitation " + conference->GetID() + " " +
                         (call != nullptr ? call->GetCallId() : std::string("-")));
    }
    void OnConferenceServiceProvisioned(const std::shared_ptr<ConferenceService>& service) override {
        // The tests that expect an empty record after a provisioning answer rely on this entry: a
        // service made by mistake would show up here.
        events.push_back("provisioned " + service->GetURI());
    }
};

// Notes each provisioning outcome a waiting conference would see.
class ProvisioningWaiter : public ConferenceServiceEventHandler {
public:
    void OnProvisioningDataReceived(const std::shared_ptr<ConferenceService>&) override {
        events.push_back("data");
    }
    void OnProvisioningDataError(const std::shared_ptr<ConferenceService>& service,
                                 const SipStatusCode& status) override {
        // The text keeps both the code and whether a service came along. Status 408 with a service
        // gives "error 408 from the service".
        events.push_back("error " + std::to_string(status.GetCode()) +
                         (service != nullptr ? " from the service" : " from nobody"));
    }
    std::vector<std::string> events;
};

// Drives the service without a network: tests raise endpoint events or call the service directly
// and compare the strings that `global` has collected. Each test starts without a Lync service and
// calls MakeService when it wants one, so the factory can also be tested on its own.
class LyncConferenceServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        parts = std::make_shared<ConferenceTestParts>();
        endpoint = std::make_shared<ConferenceTestEndpoint>("lync", store, parts);
        endpoint->Create();
        // The mode is Lync before the services exist and before calls are allowed. The cast at the
        // end of SetUp fails the test if the services did not end up with the Lync factory.
        parts->networking->mode = KDCM_LyncServer;
        endpoint->EndpointEvents::AddHandler(&global);
        services = std::make_shared<ConferenceServices>(
            store.CreateSubkeySettingsIO(ConferenceServices::SETTINGS_KEY), endpoint.get());
        // The endpoint shares ownership of the services, while they get only its plain pointer.
        // TearDown has to undo this by hand before it destroys the endpoint.
        endpoint->services = services;
        conferences = std::make_shared<Conferences>(endpoint.get());
        endpoint->conferences = conferences;
        Allow(true, 0);
        factory = std::dynamic_pointer_cast<lync::ConferenceServiceFactory>(services->GetFactory());
        ASSERT_NE(factory, nullptr);
        // Take returns the records and empties the list. Whatever the set-up caused is thrown away
        // here, so a test compares only its own events.
        global.Take();
    }
    void TearDown() override {
        // The test's own reference goes first, then the conferences and services are terminated
        // while the endpoint still exists, and only then does the endpoint let go of them.
        service.reset();
        conferences->Terminate();
        services->Terminate();
        endpoint->conferences.reset();
        endpoint->services.reset();
        // `global` is the last member and so is destroyed first. Left registered, its address
        // would remain in the endpoint's handler list after its end.
        endpoint->EndpointEvents::RemoveHandler(&global);
        endpoint->Destroy();
    }
    void Allow(bool allowed, int reason) {
        endpoint->EndpointEvents::RaiseEvent(endpoint::events::NewCallAllowedStateEvent(), allowed,
                                             reason);
    }
    void Register(zor::sip::KDSIPRegistrationState state) {
        endpoint->EndpointEvents::RaiseEvent(endpoint::events::SIPRegistrationStateEvent(), state,
                                             zor::sip::KDSR_Success, 200L, nullptr, std::string());
    }
    // The Lync service as the provisioning makes it, over the stand-in
    // conference factory, listed in the endpoint's services.
    std::shared_ptr<LyncConferenceService> MakeService(const std::string& uri = kFactoryUri) {
        LyncConferenceService::Factories made;
        // Only the conference factory is given. The other members of `made` stay at their
        // defaults, and the service is still expected to hold the Lync operation factories.
        made.conference = focus;
        auto lync = std::make_shared<LyncConferenceService>(endpoint.get(), uri, made);
        // The factory is handed to the service before it can know that service, so the way back is
        // filled in here, ahead of the first invitation or call.
        focus->endpoint = endpoint.get();
        focus->service = lync;
        // Listing the service is what lets a lookup through the services find it by a focus URI.
        services->Add(lync);
        return lync;
    }
    CallPtr IncomingCall(const std::string& focusUri) {
        // The call is only created. A test can still change it and then raises IncomingCallEvent
        // itself, or leaves it as a candidate for an invitation to correlate.
        CallPtr call = endpoint->CreateCall("sip:someone@example.com", zor::sip::SIP_STANDARD);
        call->focusUri = AddressOf(focusUri);
        // A marker value: if it is still "before" afterwards, the service did not take the call
        // into a conference.
        call->conversationId = "before";
        return call;
    }

    // Members are built in this order and destroyed in reverse. The clock and the dispatcher come
    // first so that they outlive the endpoint and services, and `directory` precedes `store`,
    // whose initializer uses its path.
    zor::base::test::SimulatedClock clock;
    std::unique_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::CreateSameThread();
    zor::test::TempDir directory;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json"));
    std::shared_ptr<ConferenceTestParts> parts;
    std::shared_ptr<ConferenceTestEndpoint> endpoint;
    std::shared_ptr<ConferenceServices> services;
    std::shared_ptr<Conferences> conferences;
    std::shared_ptr<lync::ConferenceServiceFactory> factory;
    std::shared_ptr<FocusConferences> focus = std::make_shared<FocusConferences>();
    std::shared_ptr<LyncConferenceService> service;
    LyncRecorder global;
};

// A focus belongs to the service when its host equals the host of the service's factory URI and
// its opaque part names a focus with an ID. The user part does not count.
TEST_F(LyncConferenceServiceTest, OnlyAFocusIdOnTheFirstServicesHostFindsIt) {
    struct Case {
        const char* uri;
        bool found;
    };
    // "bob" matches although the factory URI says "alice", and "EXAMPLE.com" matches because case
    // is ignored. The host is compared whole: neither a name in front of example.com nor one
    // behind it matches. The last rows lack the focus ID, name another kind of application, or are
    // no SIP URI.
    const Case cases[] = {
        {"sip:alice@example.com;gruu;opaque=app:conf:focus:id:42", true},
        {"sip:bob@example.com;gruu;opaque=app:conf:focus:id:7", true},
        {"sip:alice@EXAMPLE.com;gruu;opaque=app:conf:focus:id:42", true},
        {"sip:alice@other.example.com;gruu;opaque=app:conf:focus:id:42", false},
        {"sip:alice@sub.example.com;gruu;opaque=app:conf:focus:id:42", false},
        {"sip:alice@example.com.evil.test;gruu;opaque=app:conf:focus:id:42", false},
        {"sip:alice@example.com;gruu;opaque=app:conf:focus", false},
        {"sip:alice@example.com;gruu;opaque=app:conf:audio-video:id:42", false},
        {"opaque=app:conf:focus:id", false},
        {"", false},
    };
    // While no service is listed, even the rows marked as found give null. The factory has no host
    // of its own to compare with and must cope with the malformed rows too.
    for (const Case& c : cases) {
        EXPECT_EQ(factory->FindSuitableConferenceProvider(c.uri), nullptr) << "no service: " << c.uri;
    }
    service = MakeService();
    for (const Case& c : cases) {
        // This time the lookup goes through the services, the way an application would ask, and
        // must return the very object that MakeService listed.
        const auto found = services->FindSuitableConferenceProvider(c.uri);
        EXPECT_EQ(found, c.found ? std::static_pointer_cast<ConferenceService>(service) : nullptr)
            << c.uri;
    }
    // A Lync service never comes from a URI the user gives.
    EXPECT_EQ(factory->NewInstance(kFactoryUri), nullptr);
}

// Besides the types of the factories and managers, this checks that building the service connects
// it to the endpoint and that Terminate disconnects it again.
TEST_F(LyncConferenceServiceTest, TheServiceHoldsTheLyncFactoriesAndInstallsItsInvitations) {
    service = MakeService();
    EXPECT_EQ(service->GetType(), KDCST_Lync);
    EXPECT_EQ(service->GetConferenceFactory(), focus);
    EXPECT_NE(std::dynamic_pointer_cast<participant::lync::OperationFactory>(
                  service->GetParticipantOperationFactory()),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<lync::ConferenceControlOperationFactory>(
                  service->GetConferenceControlOperationFactory()),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<participant::lync::OperationManager>(
                  service->NewParticipantOperationManager()),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<lync::ConferenceControlOperationManager>(
                  service->NewConferenceControlOperationManager()),
              nullptr);
    EXPECT_NE(service->NewParticipantsOperationManager(), nullptr);
    ASSERT_NE(service->GetInviteService(), nullptr);
    // The endpoint and the service must name the same invitation service, as the endpoint's slot
    // is the way invitations come in. Terminate has to clear both sides.
    EXPECT_EQ(endpoint->GetConfInviteService(), service->GetInviteService());
    EXPECT_TRUE(service->IsListeningToEndpoint());
    // Counted after the service was connected, so Terminate must lower it by exactly one. A larger
    // drop would mean that it removed somebody else's handler, such as the recorder.
    const std::size_t handlers = endpoint->GetEventsSource().HandlerCount();
    service->Terminate(0);
    EXPECT_EQ(endpoint->GetConfInviteService(), nullptr);
    EXPECT_FALSE(service->IsListeningToEndpoint());
    EXPECT_EQ(endpoint->GetEventsSource().HandlerCount(), handlers - 1);
    EXPECT_EQ(service->GetInviteService(), nullptr);
}

// Refusal needs instant messaging offered with neither audio nor video. An invitation offering
// nothing at all is still taken, which the last row pins down.
TEST_F(LyncConferenceServiceTest, InvitationsOfferingMediaBecomeConferencesAndImOnlyIsRefused) {
    service = MakeService();
    struct Case {
        const char* name;
        bool audio;
        bool video;
        bool im;
        bool conference;
    };
    const Case cases[] = {
        {"im only", false, false, true, false},
        {"im and audio", true, false, true, true},
        {"video only", false, true, false, true},
        {"nothing offered", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focus->invitations = 0;
        // The count is compared with this value rather than with zero, so a conference left over
        // from an earlier row would not distort the result.
        const unsigned before = conferences->GetCount();
        auto invite = std::make_shared<OfferedInvitation>(c.audio, c.video, c.im);
        service->OnInviteSessionCreated(invite);
        EXPECT_EQ(focus->invitations, c.conference ? 1 : 0);
        EXPECT_EQ(conferences->GetCount(), before + (c.conference ? 1u : 0u));
        // 488 is SIP's "Not Acceptable Here". For the row with im only, the refusal list is {488},
        // the factory count stays 0 and the application hears nothing.
        EXPECT_EQ(invite->refused, c.conference ? std::vector<int>{} : std::vector<int>{488});
        EXPECT_EQ(global.Take(), c.conference ? std::vector<std::string>{"invitation invited -"}
                                              : std::vector<std::string>{});
        // Each accepted row makes a conference with the same ID, so it has to go before the next
        // one. After a refused row there is nothing to remove.
        conferences->RemoveConference("invited");
    }
}

// Four calls are set up so that a simpler rule would choose wrongly: an ended one of the right
// conversation comes first, then one of another conversation, then two that qualify. The older of
// those two must win.
TEST_F(LyncConferenceServiceTest, AnInvitationCorrelatesTheFirstUnfinishedCallOfItsConversation) {
    service = MakeService();
    const CallPtr finished = IncomingCall("");
    finished->conversationId = "conversation-invited";
    // Created earliest on purpose. If the search took the first match without looking at the
    // state, it would return this call.
    finished->internalSetState(zor::sip::FINISHED);
    const CallPtr other = IncomingCall("");
    const CallPtr first = IncomingCall("");
    first->conversationId = "conversation-invited";
    const CallPtr second = IncomingCall("");
    second->conversationId = "conversation-invited";
    // Discards whatever making the calls and changing their state has recorded, so that the
    // invitation's record stands alone.
    global.Take();
    focus->lyncInvitations = true;
    service->OnInviteSessionCreated(std::make_shared<OfferedInvitation>(true, false, false));
    EXPECT_EQ(global.Take(), std::vector<std::string>{"invitation invited " + first->GetCallId()});
    // The conference keeps it in its incoming context.
    ASSERT_NE(focus->lastLync, nullptr);
    EXPECT_EQ(focus->lastLync->GetCorrelatedCall(), first);

    // No call of the conversation: none is kept.
    conferences->RemoveConference("invited");
    // Now all three calls of the conversation are finished, and the one still open belongs to
    // "before". Nothing is left to correlate, so "-" and null are expected.
    first->internalSetState(zor::sip::FINISHED);
    second->internalSetState(zor::sip::FINISHED);
    // Cleared so that the check after the second invitation can pass only with a newly made
    // conference.
    focus->lastLync.reset();
    service->OnInviteSessionCreated(std::make_shared<OfferedInvitation>(true, false, false));
    EXPECT_EQ(global.Take(), std::vector<std::string>{"invitation invited -"});
    ASSERT_NE(focus->lastLync, nullptr);
    EXPECT_EQ(focus->lastLync->GetCorrelatedCall(), nullptr);
    // The factory's reference is the test's last hold on the conference. It is given up before
    // TearDown terminates the conferences and destroys the endpoint.
    focus->lastLync.reset();
}

// The decision rests on the focus URI that the call carries, compared with the factory's host
// example.com. A call that fails the comparison must still be reported to the application, only
// without a conference.
TEST_F(LyncConferenceServiceTest, OnlyACallNamingAFocusOnTheFactorysHostLeadsIntoAConference) {
    service = MakeService();
    struct Case {
        const char* name;
        std::string focusUri;
        bool conference;
    };
    const Case cases[] = {
        {"no focus", "", false},
        {"focus of the factory", kFocus, true},
        {"focus of a stranger", "sip:alice@127.0.0.2;gruu;opaque=app:conf:focus:id:5", false},
        {"focus on a subdomain", "sip:alice@sub.example.com;gruu;opaque=app:conf:focus:id:5",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focus->conversations.clear();
        const CallPtr call = IncomingCall(c.focusUri);
        global.Take();
        // The event goes to the endpoint's handlers, the service among them. The recorder's last
        // word then tells the outcome: "called" is the ID of the factory's conference, "-" means
        // none.
        endpoint->EndpointEvents::RaiseEvent(endpoint::events::IncomingCallEvent(), call);
        EXPECT_EQ(global.Take(), std::vector<std::string>{"incoming " + call->GetCallId() + " " +
                                                          (c.conference ? "called" : "-")});
        if (c.conference) {
            // A fresh conversation, given before the conference was made.
            ASSERT_EQ(focus->conversations.size(), 1u);
            // The service replaces the conversation ID first and asks the factory afterwards. The
            // ID that the factory noted must therefore equal the call's new one and not "before".
            EXPECT_NE(call->conversationId, "before");
            EXPECT_EQ(focus->conversations[0], call->conversationId);
            // The service must go on listening to a call it led into a conference. The cast
            // selects the base class whose address the call's handler list holds.
            EXPECT_TRUE(call->GetEventsSource().HasHandler(
                static_cast<EndpointCallEventHandler*>(service.get())));
            conferences->RemoveConference("called");
        } else {
            // An ordinary call must pass untouched: the factory is not asked and the conversation
            // stays as it was.
            EXPECT_TRUE(focus->conversations.empty());
            EXPECT_EQ(call->conversationId, "before");
        }
    }
}

// The focus here is the one that leads into a conference in the test above. The configured proxy
// is the only difference, so it alone must keep the call ordinary.
TEST_F(LyncConferenceServiceTest, WithAProxyAFocusCallFromElsewhereStaysAnOrdinaryCall) {
    service = MakeService();
    zor::base::SettingsIO networkingStore = store.CreateSubkeySettingsIO("process");
    const auto networking = std::make_shared<ProxyNetworking>(networkingStore, nullptr, nullptr);
    // The instance is set through a static function and would outlast this test. It is put back to
    // null before the results are checked.
    zor::sip::INetworking::SetInstance(networking);
    ASSERT_TRUE(networking->setSipProxyMode(KDPM_ConfiguredProxy));
    // No dialog: the call came from no hop of the proxy.
    const CallPtr call = IncomingCall(kFocus);
    global.Take();
    endpoint->EndpointEvents::RaiseEvent(endpoint::events::IncomingCallEvent(), call);
    zor::sip::INetworking::SetInstance(nullptr);
    EXPECT_EQ(global.Take(), std::vector<std::string>{"incoming " + call->GetCallId() + " -"});
    EXPECT_TRUE(focus->conversations.empty());
    EXPECT_EQ(conferences->GetCount(), 0u);
}

// Follows the outcomes on the service's side, which go to handlers added to the service itself.
// The application's recorder must stay empty throughout.
TEST_F(LyncConferenceServiceTest, EveryProvisioningFailureReachesTheWaitingConferences) {
    service = MakeService();
    ProvisioningWaiter waiter;
    service->AddHandler(&waiter);
    // No outbound proxy: nothing is asked, nobody is told.
    EXPECT_FALSE(service->ObtainConferenceServiceData());
    EXPECT_FALSE(service->IsSubscribing());
    struct Case {
        const char* name;
        bool numeric;
        int code;
        std::vector<std::string> events;
    };
    // `numeric` chooses between the two forms of OnError. Number 0 means success and tells nobody,
    // while 10003 brings no SIP status and is passed on as 408. A real status such as 403 is
    // handed on unchanged.
    const Case cases[] = {
        {"no error", true, 0, {}},
        {"failed without a status", true, 10003, {"error 408 from the service"}},
        {"refused", false, 403, {"error 403 from the service"}},
        {"timed out", false, 408, {"error 408 from the service"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.numeric) {
            // The cast selects the overload that takes a plain number, and the branch below builds
            // a SipStatusCode to reach the other one.
            service->OnError(static_cast<long>(c.code));
        } else {
            service->OnError(SipStatusCode(c.code));
        }
        EXPECT_EQ(waiter.events, c.events);
        waiter.events.clear();
    }
    // An answer without a subscription carries no data.
    service->OnResponse(std::string("<provisionGroupList/>"));
    EXPECT_TRUE(waiter.events.empty());
    // The waiter lives on the stack and is registered by address, so it must be taken out before
    // the test returns.
    service->RemoveHandler(&waiter);
    EXPECT_TRUE(global.Take().empty());
}

// The same failures on the factory's side, before any service exists. There is no waiting
// conference to tell, so the application hears that conferences are not allowed. Number and status
// give the same record, "allowed 0 4", and number 0 gives none.
TEST_F(LyncConferenceServiceTest, TheFactoryReportsProvisioningFailuresAsNotAllowed) {
    factory->OnError(0L);
    EXPECT_TRUE(global.Take().empty());
    factory->OnError(10003L);
    EXPECT_EQ(global.Take(), std::vector<std::string>{"allowed 0 4"});
    factory->OnError(SipStatusCode(404));
    EXPECT_EQ(global.Take(), std::vector<std::string>{"allowed 0 4"});
    // An answer without a subscription makes no service.
    factory->OnResponse(std::string("<provisionGroupList/>"));
    EXPECT_TRUE(global.Take().empty());
    // The empty record alone would not rule out a service added silently, so the list is counted
    // as well.
    EXPECT_EQ(services->GetCount(), 0u);
}

// Registration and permission to call are both present, yet without an outbound proxy there is
// nobody to subscribe to. Each Take follows both events, so the records are compared as one
// sequence: two refusals when registered, one when not.
TEST_F(LyncConferenceServiceTest, RegisteredWithoutAnOutboundProxyNoSubscriptionIsMade) {
    Register(zor::sip::KD_Registered);
    Allow(true, 0);
    EXPECT_EQ(global.Take(), (std::vector<std::string>{"allowed 0 1", "allowed 0 3"}));
    EXPECT_FALSE(factory->IsSubscribing());
    Register(zor::sip::KD_NotRegistered);
    Allow(true, 0);
    EXPECT_EQ(global.Take(), std::vector<std::string>{"allowed 0 1"});
}

// Covers an ending order that TearDown does not use: the services are terminated first and the
// service itself is dropped after that.
TEST_F(LyncConferenceServiceTest, AServiceDroppedAfterTheEndpointForgotItLeavesNothingDangling) {
    service = MakeService();
    // A plain pointer taken while the service is alive, used at the end to look at the same object
    // once the service is gone.
    zor::msproto::AppInviteService* slot = endpoint->GetConfInviteService();
    ASSERT_NE(slot, nullptr);
    services->Terminate();
    service.reset();
    // The endpoint still reaches what it points to; nothing answers for the
    // gone service.
    const CallPtr call = IncomingCall(kFocus);
    global.Take();
    endpoint->EndpointEvents::RaiseEvent(endpoint::events::IncomingCallEvent(), call);
    // Not even an "incoming" record appears, unlike in the tests above where the services were
    // still running when the event was raised.
    EXPECT_TRUE(global.Take().empty());
    // dynamic_cast reads the object behind the pointer. The check therefore needs the invitation
    // service to live on after the conference service that installed it.
    EXPECT_NE(dynamic_cast<LyncConfInviteService*>(slot), nullptr);
    EXPECT_TRUE(focus->conversations.empty());
}


// SIPp as a stranger calling us with an INVITE that names a focus: the
// provisioned focus factory is on 127.0.0.1. Neither a focus of the
// stranger's own host nor the factory's focus sent around the configured
// proxy leads into a conference: the call stays ordinary and nothing
// (SUBSCRIBE, INFO, credentials) goes back toward the stranger.
class LyncFocusCallRealPeer : public zor::sip::test::SipCorePeerFixture {
protected:
    void SetUp() override {
        // Decided before the core starts. `endpoint` is then still null, and TearDown uses that to
        // leave out its own steps.
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        ASSERT_TRUE(StartCore(options));
        // Everything from here on belongs to the core's loop and is built there, not on the test's
        // thread. A failed ASSERT inside such a lambda leaves only the lambda.
        OnLoop([&] {
            parts = std::make_shared<ConferenceTestParts>();
            endpoint = std::make_shared<ConferenceTestEndpoint>(
                "lync", zor::base::SettingsIO::CreateDummySettingsIO("lync"), parts);
            endpoint->Create();
            parts->networking->mode = KDCM_LyncServer;
            endpoint->EndpointEvents::AddHandler(&global);
            services = std::make_shared<ConferenceServices>(
                zor::base::SettingsIO::CreateDummySettingsIO("services"), endpoint.get());
            endpoint->services = services;
            conferences = std::make_shared<Conferences>(endpoint.get());
            endpoint->conferences = conferences;
            endpoint->EndpointEvents::RaiseEvent(endpoint::events::NewCallAllowedStateEvent(),
                                                 true, 0);
            endpoint->sipIdentity.emplace(zor::sip::test::MakeAddress("sip:bob@" + Me()),
                                          zor::sip::test::MakeContact("sip:bob@" + Me()));
            LyncConferenceService::Factories made;
            made.conference = focus;
            service = std::make_shared<LyncConferenceService>(
                endpoint.get(), "sip:focus@127.0.0.1;gruu;opaque=app:conf:focus", made);
            focus->endpoint = endpoint.get();
            focus->service = service;
            services->Add(service);
            m_info.mode = zor::sip::KDCM_LyncServer;
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_info, zor::sip::test::MakeContact("sip:bob@" + Me()), false);
            m_server->AddIdentity(zor::sip::test::MakeAddress("sip:bob@" + Me()));
            // Nothing in the fixture deletes this object. The pointer is cleared whenever m_server
            // is about to be reset or replaced, so it must not be used past the server's life.
            m_calls = new ReceivedCallService(*m_server, *endpoint, *parts->calls);
            global.Take();
        });
    }
    void TearDown() override {
        // The endpoint is null when the set-up was skipped or the core did not start. Only the
        // base class has something to clean up then.
        if (endpoint != nullptr) {
            OnLoop([&] {
                zor::sip::INetworking::SetInstance(nullptr);
                // The calls go before the server that received them, and both go before the
                // services and the endpoint that the calls refer to.
                parts->calls->calls.clear();
                m_calls = nullptr;
                m_server.reset();
                service.reset();
                conferences->Terminate();
                services->Terminate();
                endpoint->conferences.reset();
                endpoint->services.reset();
                endpoint->EndpointEvents::RemoveHandler(&global);
                endpoint->Destroy();
                // Released here and not left to the fixture's destructor, which would run on the
                // test's thread after the loop has ended.
                conferences.reset();
                services.reset();
                endpoint.reset();
                parts.reset();
            });
        }
        // Comes last because the steps above still need a running loop.
        SipCorePeerFixture::TearDown();
    }

    std::shared_ptr<ConferenceTestParts> parts;
    std::shared_ptr<ConferenceTestEndpoint> endpoint;
    std::shared_ptr<ConferenceServices> services;
    std::shared_ptr<Conferences> conferences;
    std::shared_ptr<FocusConferences> focus = std::make_shared<FocusConferences>();
    std::shared_ptr<LyncConferenceService> service;
    LyncRecorder global;
    zor::sip::test::FakeEndpointInfo m_info;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
    ReceivedCallService* m_calls = nullptr;
};

// The stranger's INVITE naming `focusHost`'s focus; we answer and hang up.
std::string StrangerCall(const std::string& to, const std::string& focusHost) {
    // SIPp fills in the words in square brackets. `to` is our address and `focusHost` goes only
    // into the ms-focus-uri header, so caller and focus can be on different hosts. rrs="true"
    // keeps the route and contact of the 200 for the ACK's [next_url]. The scenario then waits for
    // a BYE, so the call must be ended from our side or SIPp does not finish.
    return "  <send retrans=\"500\"><![CDATA[\n"
           "INVITE sip:bob@" + to + " SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:mallory@[local_ip]:[local_port]>;tag=[pid]stranger[call_number]\n"
           "To: <sip:bob@" + to + ">\n"
           "Call-ID: [call_id]\nCSeq: 1 INVITE\n"
           "Contact: <sip:mallory@[local_ip]:[local_port]>\n"
           "ms-focus-uri: <sip:mallory@" + focusHost + ";gruu;opaque=app:conf:focus:id:7>\n"
           "Max-Forwards: 70\nContent-Type: application/sdp\nContent-Length: [len]\n\n"
           "v=0\no=stranger 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
           "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n]]></send>\n"
           "  <recv response=\"100\" optional=\"true\"/>\n"
           "  <recv response=\"180\" optional=\"true\"/>\n"
           "  <recv response=\"200\" rrs=\"true\"/>\n"
           "  <send><![CDATA[\n"
           "ACK [next_url] SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:mallory@[local_ip]:[local_port]>;tag=[pid]stranger[call_number]\n"
           "To: <sip:bob@" + to + ">[peer_tag_param]\n"
           "Call-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\nContent-Length: 0\n\n]]></send>\n"
           "  <recv request=\"BYE\"/>\n"
           "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
           "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
}

// Plays the two refusals over a real socket, and lets the call run its full course so that the
// trace can show anything sent to the caller besides the normal call traffic.
TEST_F(LyncFocusCallRealPeer, AStrangersFocusCallStaysOrdinaryAndGetsNothingBack) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        const char* address;    // the stranger's
        const char* focusHost;  // of the focus its INVITE names
        bool proxy;             // a proxy on 127.0.0.3 configured
    };
    const Case cases[] = {
        {"its own host", "127.0.0.2", "127.0.0.2", false},
        {"the factory's host around the proxy", "127.0.0.2", "127.0.0.1", true},
    };
    zor::base::SettingsIO networkingStore = zor::base::SettingsIO::CreateDummySettingsIO("process");
    // Made and dropped on the loop it belongs to.
    std::shared_ptr<ProxyNetworking> networking;
    OnLoop([&] {
        networking = std::make_shared<ProxyNetworking>(networkingStore, nullptr, nullptr);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnLoop([&] {
            if (c.proxy) {
                zor::sip::INetworking::SetInstance(networking);
                ASSERT_TRUE(networking->setSipProxyMode(KDPM_ConfiguredProxy));
                networking->SetCurrentSIPProxy("sip:127.0.0.3:5060");
            } else {
                zor::sip::INetworking::SetInstance(nullptr);
            }
        });
        zor::sip::test::SippOptions options;
        options.directory = m_dir.Path();
        options.name = c.proxy ? "around" : "own";
        options.scenario = zor::sip::test::SippScenario(StrangerCall(Me(), c.focusHost), "stranger");
        options.target = Me();
        // SIPp's -i sets its local address, so that the INVITE really arrives from the stranger's
        // host.
        options.extra = {"-i", c.address};
        // Bound on the stranger's address, which the wait for a listening
        // port does not look at; the call it places is waited for instead.
        options.port = zor::sip::test::FreeSipPort();
        ASSERT_NE(options.port, 0);
        options.waitListening = false;
        auto stranger = std::make_unique<zor::sip::test::SippPeer>(options);
        ASSERT_TRUE(stranger->Started()) << stranger->Failure();
        // The test's thread polls while each look at the call runs on the loop, where its state
        // changes.
        ASSERT_TRUE(WaitFor([&] {
            return OnLoop([&] {
                return m_calls->last != nullptr &&
                       m_calls->last->GetState() == zor::sip::RECV_RINGING;
            });
        })) << stranger->Failure();
        std::shared_ptr<EndpointCall> call;
        OnLoop([&] {
            call = m_calls->last;
            // Emptied so that the wait in the next row cannot be satisfied by this row's call.
            m_calls->last.reset();
            // Shows that the header was read. Without this check, a call whose focus was lost on
            // the way would also be recorded with "-" and pass.
            ASSERT_NE(call->focusUri.GetURL(), nullptr);
            EXPECT_EQ(global.Take(),
                      std::vector<std::string>{"incoming " + call->GetCallId() + " -"});
            EXPECT_EQ(conferences->GetCount(), 0u);
            EXPECT_TRUE(focus->conversations.empty());
            EXPECT_TRUE(call->Answer());
        });
        // The call counts as established once the ACK has arrived. Hanging up only then sends the
        // BYE at the point where the scenario expects it.
        ASSERT_TRUE(WaitFor([&] {
            return OnLoop([&] { return call->GetState() == zor::sip::ESTABLISHED; });
        })) << stranger->Failure();
        OnLoop([&] { EXPECT_TRUE(call->Hangup()); });
        // SIPp exits with 0 only if its scenario ran to the end. Waiting for the exit also means
        // that the trace is complete when it is read.
        EXPECT_EQ(stranger->Wait(20s), 0) << stranger->Failure();
        for (const zor::sip::test::SippTraceEntry& entry :
             zor::sip::test::ReadSippTrace(stranger->TracePath())) {
            // The trace is written from the stranger's side, so "received" marks what we sent. The
            // stranger's own messages are skipped.
            if (!entry.received) {
                continue;
            }
            // rfind with position 0 tests only the start of the line: "SUBSCRIBE sip:..." gives 0,
            // and a line that starts otherwise gives npos.
            EXPECT_EQ(entry.startLine.rfind("SUBSCRIBE", 0), std::string::npos) << entry.text;
            EXPECT_EQ(entry.startLine.rfind("INFO", 0), std::string::npos) << entry.text;
            // Searched in the whole message, so a "Proxy-Authorization:" header is caught as well.
            EXPECT_EQ(entry.text.find("Authorization:"), std::string::npos) << entry.text;
        }
        // This may be the last reference to the call, so it is released on the loop.
        OnLoop([&] { call.reset(); });
    }
    OnLoop([&] {
        zor::sip::INetworking::SetInstance(nullptr);
        networking.reset();
    });
}

// The same endpoint taking conferencing invitations through its Lync
// service's invitation service: one naming the factory's focus is the
// factory's only when no proxy is configured or it came through it.
class LyncFocusInvitationRealPeer : public LyncFocusCallRealPeer {
protected:
    void SetUp() override {
        LyncFocusCallRealPeer::SetUp();
        // A skip or failure in the base SetUp returns only from that function. Without this check
        // the code below would use a service that was not made.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        OnLoop([&] {
            // The call service belonged to the server replaced on the next line, so its pointer is
            // cleared first. From here on, requests are to reach the Lync service's invitation
            // service.
            m_calls = nullptr;
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_info, zor::sip::test::MakeContact("sip:bob@" + Me()), false);
            ASSERT_NE(service->GetInviteService(), nullptr);
            new zor::msproto::test::InviteDispatchService(*m_server, *service->GetInviteService());
        });
    }
    void TearDown() override {
        if (endpoint != nullptr) {
            // A test that stopped early may still hold a session. It is let go on the loop, before
            // the base class takes the server and the endpoint apart.
            OnLoop([&] { focus->lastInvite.reset(); });
        }
        LyncFocusCallRealPeer::TearDown();
    }
};

// Both rows name a focus on the factory's host, so the proxy setting alone makes the difference.
// The host comparison cannot be what refuses the first row.
TEST_F(LyncFocusInvitationRealPeer, OnlyAnInvitationThroughTheProxyReachesTheService) {
    using namespace std::chrono_literals;
    const std::string focusUri = "sip:alice@127.0.0.1;gruu;opaque=app:conf:focus:id:9";
    struct Case {
        const char* name;
        bool proxy;  // a proxy on 127.0.0.3 configured, which the caller is not
        std::string answer;
    };
    // The replies are part of the caller's scenario. Around the proxy a 403 comes without the
    // factory being asked. With no proxy the invitation rings with 180 until the test rejects it,
    // and the caller then sees 603, SIP's "Decline".
    const Case cases[] = {
        {"around the proxy", true,
         "  <recv response=\"180\" optional=\"true\"/>\n  <recv response=\"403\"/>\n"},
        {"no proxy configured", false,
         "  <recv response=\"180\"/>\n  <recv response=\"180\" optional=\"true\"/>\n"
         "  <recv response=\"603\"/>\n"},
    };
    zor::base::SettingsIO networkingStore = zor::base::SettingsIO::CreateDummySettingsIO("process");
    std::shared_ptr<ProxyNetworking> networking;
    OnLoop([&] {
        networking = std::make_shared<ProxyNetworking>(networkingStore, nullptr, nullptr);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnLoop([&] {
            if (c.proxy) {
                zor::sip::INetworking::SetInstance(networking);
                ASSERT_TRUE(networking->setSipProxyMode(KDPM_ConfiguredProxy));
                networking->SetCurrentSIPProxy("sip:127.0.0.3:5060");
            } else {
                zor::sip::INetworking::SetInstance(nullptr);
            }
            focus->invitations = 0;
        });
        // The scenario is joined from the INVITE, the row's expected replies and the closing ACK.
        // A different final reply makes SIPp fail, which the exit code reports below.
        auto caller = zor::msproto::test::InvitationCaller(
            m_dir.Path(), m_port,
            zor::msproto::test::Invitation(focusUri) + c.answer + zor::msproto::test::kAck);
        // Only this row has a session to wait for. In the other row the refusal comes from our
        // side by itself, and the caller's exit is the sign that it has happened.
        if (!c.proxy) {
            ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return focus->lastInvite != nullptr; }); }))
                << caller->Failure();
            OnLoop([&] {
                EXPECT_EQ(global.Take(), std::vector<std::string>{"invitation invited -"});
                // Has to come before the wait for the caller, whose scenario ends only after the
                // 603 that this rejection produces.
                focus->lastInvite->Reject();
                focus->lastInvite.reset();
                conferences->RemoveConference("invited");
            });
        }
        EXPECT_EQ(caller->Wait(20s), 0) << caller->Failure();
        OnLoop([&] {
            // Checked once the caller has finished, so an invitation that reached the factory late
            // would still be counted. The recorder was emptied above and must not have gained
            // anything since.
            EXPECT_EQ(focus->invitations, c.proxy ? 0 : 1);
            EXPECT_TRUE(global.Take().empty());
        });
    }
    OnLoop([&] {
        zor::sip::INetworking::SetInstance(nullptr);
        networking.reset();
    });
}

}  // namespace
}  // namespace conference::test
