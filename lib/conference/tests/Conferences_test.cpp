/*
 * Drives the conference collection with fake conferences, a fake service and a test endpoint, and
 * checks what it lists, whom it tells and which errors it throws and keeps. The fixture builds
 * endpoint, services and collection in that order and hooks a recorder to the collection's events.
 * Conferences enter through the service's factory or straight through AddConference; the tests
 * then compare the listed ids, event lines such as "created c1" and counters on the fakes. Taking
 * the recorder's lines also empties it, so several tests take once after their setup to keep only
 * the events of the step they check.
 */
#include "conference/Conferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "ConferenceTestEndpoint.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceServices.h"
#include "endpoint/EndpointEvents.h"
#include "recording/ConferenceRecordingNotificationAgent.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"

namespace conference::test {
namespace {

using ConferencePtr = std::shared_ptr<Conference>;

// The recording agents' view of the collection.
class ViewRecorder : public recording::ConferencesViewEventHandler {
public:
    // Shared pointers, so a conference noted here lives as long as this recorder, even after the
    // collection has let it go.
    std::vector<std::shared_ptr<recording::ConferenceView>> created;
    std::vector<std::shared_ptr<recording::ConferenceView>> removed;
    void OnConferenceCreated(const std::shared_ptr<recording::ConferenceView>& c) override {
        created.push_back(c);
    }
    void OnConferenceRemoved(const std::shared_ptr<recording::ConferenceView>& c) override {
        removed.push_back(c);
    }
};

class ConferencesTest : public ::testing::Test {
protected:
    // The order matters: the services, the collection and the fake service are all built with the
    // raw endpoint pointer, so the endpoint is made and created first. The endpoint is then given
    // the collection twice, in its field and by SetConferences, and TearDown has to clear both.
    void SetUp() override {
        endpoint = std::make_shared<ConferenceTestEndpoint>(
            "confs", store, std::make_shared<ConferenceTestParts>());
        endpoint->Create();
        services = std::make_shared<ConferenceServices>(
            store.CreateSubkeySettingsIO(ConferenceServices::SETTINGS_KEY), endpoint.get());
        endpoint->services = services;
        conferences = std::make_shared<Conferences>(endpoint.get());
        endpoint->conferences = conferences;
        endpoint->SetConferences(conferences);
        // Qualified to pick the handler list of ConferenceEvents; the agents' view has its own
        // registration, AddConferencesHandler.
        conferences->ConferenceEvents::AddHandler(&recorder);
        service = std::make_shared<FakeConferenceService>("sip:engine@e.example.com", KDCST_CSTA,
                                                          endpoint.get());
    }
    // Runs in the reverse sense of SetUp: the collection and the services end while the endpoint
    // still exists, the endpoint then lets go of them, and only then is it destroyed. A test may
    // have terminated the collection already, so a second Terminate has to be harmless.
    void TearDown() override {
        conferences->Terminate();
        services->Terminate();
        endpoint->SetConferences(nullptr);
        endpoint->conferences.reset();
        endpoint->services.reset();
        endpoint->Destroy();
    }
    std::shared_ptr<FakeConference> Make(const std::string& id,
                                         KDConferenceConnectionState state = KDCCS_Finished) {
        auto conference = std::make_shared<FakeConference>(endpoint.get(), service, id,
                                                           "sip:" + id + "@focus.example.com");
        conference->state = state;
        return conference;
    }
    // The ids of the listed conferences, in order.
    std::vector<std::string> Listed() const {
        std::vector<std::string> ids;
        for (const ConferencePtr& conference : conferences->Snapshot()) {
            ids.push_back(conference->GetID());
        }
        return ids;
    }
    // Runs `call`, expects an E with this code and description, and then expects the collection to
    // have kept the same pair as its last error. An exception of an unrelated type is not caught
    // here and fails the test through gtest. E is named by the caller, because it cannot be
    // deduced from the arguments.
    template <class E, class F>
    void ExpectRecordedThrow(F call, std::int64_t code, const std::string& description) {
        try {
            call();
            ADD_FAILURE() << description;
        } catch (const E& e) {
            EXPECT_EQ(e.GetCode(), code);
            EXPECT_EQ(std::string(e.GetDescription()), description);
        }
        // Read after the catch, so it shows that the error outlives the exception and stays
        // readable from the collection.
        EXPECT_EQ(conferences->GetError().code, code) << description;
        EXPECT_EQ(conferences->GetError().description, description);
    }

    // Declared first and so destroyed last: the endpoint and the services' settings are made from
    // it.
    zor::base::SettingsIO store = zor::base::SettingsIO::CreateDummySettingsIO("confs");
    std::shared_ptr<ConferenceTestEndpoint> endpoint;
    std::shared_ptr<ConferenceServices> services;
    std::shared_ptr<Conferences> conferences;
    std::shared_ptr<FakeConferenceService> service;
    // Only its address is given to the collection. It is destroyed before the other members, by
    // which time Terminate in TearDown has dropped the handlers.
    ConferencesRecorder recorder;
};

TEST_F(ConferencesTest, ANewConferenceIsListedAndAnnounced) {
    ViewRecorder view;
    conferences->AddConferencesHandler(&view);
    const auto made = Make("c1", KDCCS_InitializationPending);
    // The factory hands out a conference the test already holds, so the pointers can be compared
    // for identity below.
    service->factory->make = [&] { return made; };
    EXPECT_EQ(conferences->CreateNewConference(service), made);
    EXPECT_EQ(made->addedToCollection, 1);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"created c1"});
    // Asserted, not just expected, because the next line reads element 0.
    ASSERT_EQ(view.created.size(), 1u);
    EXPECT_EQ(view.created[0], made);
    EXPECT_EQ(endpoint->GetConferences()->GetList().size(), 1u);
    ConferencePtr found;
    conferences->GetItem("c1", found);
    EXPECT_EQ(found, made);
    EXPECT_EQ(conferences->GetConferenceByURI("sip:c1@focus.example.com"), made);
    // A well-formed URI that no conference has gives null, whereas a malformed one throws, as
    // ConferenceURIsAreChecked shows.
    EXPECT_EQ(conferences->GetConferenceByURI("sip:c2@focus.example.com"), nullptr);
    // The view is a local and goes before TearDown terminates the collection, so it is taken off
    // while it still exists.
    conferences->RemoveConferencesHandler(&view);
}

TEST_F(ConferencesTest, TheConferenceRecordingAgentFollowsTheCollection) {
    // Turned on before the agent is built.
    ASSERT_TRUE(endpoint->SetCSTASettings(true));
    const auto before = Make("before", KDCCS_Active);
    const auto finished = Make("finished", KDCCS_Finished);
    // Both are listed before the agent exists, so it can learn of them only from the collection's
    // present content, not from a creation notice.
    conferences->AddConference(before, true);
    conferences->AddConference(finished, true);
    {
        recording::details::ConferenceRecordingNotificationAgent agent(endpoint);
        // Activation watches the unfinished conference and passes over the finished one.
        // Conferences added later reach the agent through the collection's notices, and a removal
        // makes it leave the conference again.
        agent.activate();
        EXPECT_EQ(before->viewHandlers.size(), 1u);
        EXPECT_TRUE(finished->viewHandlers.empty());
        const auto added = Make("added", KDCCS_InitializationPending);
        conferences->AddConference(added, true);
        EXPECT_EQ(added->viewHandlers.size(), 1u);
        conferences->RemoveConference("added");
        EXPECT_TRUE(added->viewHandlers.empty());
    }
    // The agent left every conference it watched.
    EXPECT_TRUE(before->viewHandlers.empty());
}

TEST_F(ConferencesTest, AListedConferenceIsNotAddedAgain) {
    const auto conference = Make("c1");
    conferences->AddConference(conference, true);
    // The second add is dropped whole: no second entry, no second call of the conference's own
    // hook and no second event.
    conferences->AddConference(conference, true);
    EXPECT_EQ(Listed(), std::vector<std::string>{"c1"});
    EXPECT_EQ(conference->addedToCollection, 1);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"created c1"});
}

TEST_F(ConferencesTest, AFactoryFailureReachesTheCallerAsAPlainConferenceException) {
    // The return type is spelled out, since a lambda that only throws would deduce void and not
    // fit the factory's signature.
    service->factory->make = []() -> ConferencePtr { throw ConferenceURINotFoundException(); };
    // The derived type is caught first, or the base clause would take it too and hide the
    // difference. The collection has to throw a plain ConferenceException that keeps the code and
    // text of the failure, here 14 and "Conference URI not found".
    try {
        conferences->CreateNewConference(service);
        ADD_FAILURE();
    } catch (const ConferenceURINotFoundException&) {
        ADD_FAILURE() << "the kind went through";
    } catch (const ConferenceException& e) {
        EXPECT_EQ(e.GetCode(), 14);
        EXPECT_EQ(std::string(e.GetDescription()), "Conference URI not found");
    }
    EXPECT_EQ(conferences->GetError().code, 14);
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(ConferencesTest, CreationAndJoinRefusals) {
    // The typed empty pointer and the std::string below select between the overloads of
    // CreateNewConference. Both end in the same error, because a URI is first turned into a
    // service and a failed lookup gives none.
    ExpectRecordedThrow<zor::base::InvalidParameterException>(
        [&] { conferences->CreateNewConference(std::shared_ptr<ConferenceService>()); }, 12,
        "Null Pointer");
    // A URI that names no listed service is a missing service.
    ExpectRecordedThrow<zor::base::InvalidParameterException>(
        [&] { conferences->CreateNewConference(std::string("sip:engine@e.example.com")); }, 12,
        "Null Pointer");
    // Conferencing inactive: no provider.
    ExpectRecordedThrow<UnsupportedServiceTypeException>(
        [&] { conferences->Join("sip:room@e.example.com;confid=1", "conv"); }, 7,
        "Unsupported service type");
    // A factory that makes no conference this way.
    ExpectRecordedThrow<IncompatibleConferenceServiceTypeException>(
        [&] { conferences->CreateNewConference(service); }, 1,
        "Incompatible conference service type");
    // None of the four refusals leaves a half-made conference in the list.
    EXPECT_TRUE(Listed().empty());
}

TEST_F(ConferencesTest, ConferenceURIsAreChecked) {
    struct Case {
        std::string uri;
        std::int64_t code;
        std::string description;
    };
    // The empty string has code 0, the same number as "no error", so for that row only the
    // description tells a failure from a success. The three entry points below have to refuse a
    // bad URI alike, before any lookup.
    const Case cases[] = {{"", 0, "Empty string"}, {"focus", 2, "Invalid syntax"}};
    for (const Case& c : cases) {
        ExpectRecordedThrow<zor::base::InvalidParameterException>(
            [&] { conferences->Join(c.uri, "conv"); }, c.code, c.description);
        ExpectRecordedThrow<zor::base::InvalidParameterException>(
            [&] { conferences->GetConferenceByURI(c.uri); }, c.code, c.description);
        ExpectRecordedThrow<zor::base::InvalidParameterException>(
            [&] { conferences->CreateNewConference(c.uri); }, c.code, c.description);
    }
    // A call that succeeds clears the error left by the loop: "Invalid syntax" with code 2 becomes
    // code 0 with an empty text.
    conferences->GetCount();
    EXPECT_EQ(conferences->GetError().code, 0);
    EXPECT_TRUE(conferences->GetError().description.empty());
}

TEST_F(ConferencesTest, ItemsAreFoundByIndexAndID) {
    ConferencePtr found;
    // Indexes start at 0, so with nothing listed even 0 is out of range; after one add the same
    // index finds the conference. An empty id is refused as a parameter, while an unknown one is a
    // failed search with a different exception type.
    ExpectRecordedThrow<zor::base::InvalidIntegerParameterException>(
        [&] { conferences->GetItem(0u, found); }, 6, "Integer out of range");
    ExpectRecordedThrow<zor::base::InvalidParameterException>(
        [&] { conferences->GetItem(std::string(), found); }, 0, "Empty string");
    const auto conference = Make("c1");
    conferences->AddConference(conference, true);
    ExpectRecordedThrow<ItemNotFoundInCollectionException>(
        [&] { conferences->GetItem(std::string("c2"), found); }, 4,
        "Item not found in the collection");
    conferences->GetItem(0u, found);
    EXPECT_EQ(found, conference);
}

TEST_F(ConferencesTest, RemovingFinishedConferencesKeepsTheRestInOrder) {
    // Finished conferences stand first, in the middle and last, so removal while walking the list
    // is tried at both ends. From f1, a1, f2, p1, f3 the list has to become a1, p1, with the
    // removals announced in list order.
    const std::pair<const char*, KDConferenceConnectionState> listed[] = {
        {"f1", KDCCS_Finished},      {"a1", KDCCS_Active},   {"f2", KDCCS_Finished},
        {"p1", KDCCS_AcceptPending}, {"f3", KDCCS_Finished},
    };
    std::vector<std::shared_ptr<FakeConference>> made;
    for (const auto& [id, state] : listed) {
        made.push_back(Make(id, state));
        conferences->AddConference(made.back(), true);
    }
    ViewRecorder view;
    conferences->AddConferencesHandler(&view);
    // Discards the five "created" lines, so the next Take holds removals only.
    recorder.Take();
    EXPECT_TRUE(conferences->RemoveFinishedConferences());
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a1", "p1"}));
    EXPECT_EQ(conferences->CountAcceptPendingConferences(), 1u);
    EXPECT_EQ(recorder.Take(),
              (std::vector<std::string>{"removed f1", "removed f2", "removed f3"}));
    EXPECT_EQ(view.removed.size(), 3u);
    // Removal as finished also releases a conference, exactly once; those that stay are not
    // released.
    for (const auto& conference : made) {
        EXPECT_EQ(conference->released, conference->state == KDCCS_Finished ? 1 : 0)
            << conference->GetID();
    }
    // With nothing finished left it still reports success and announces nothing.
    EXPECT_TRUE(conferences->RemoveFinishedConferences());
    EXPECT_TRUE(recorder.Take().empty());
    conferences->RemoveConferencesHandler(&view);
}

TEST_F(ConferencesTest, RemovingAConferenceAnnouncesItOnce) {
    const auto first = Make("c1");
    const auto last = Make("c2");
    conferences->AddConference(first, true);
    conferences->AddConference(last, true);
    recorder.Take();
    EXPECT_TRUE(conferences->RemoveConference("c2"));
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"removed c2"});
    // Removal by id only unlists and announces. It does not release the conference, unlike
    // RemoveFinishedConferences.
    EXPECT_EQ(last->released, 0);
    // An unknown id counts as already removed: true, with no event.
    EXPECT_TRUE(conferences->RemoveConference("c9"));
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_EQ(Listed(), std::vector<std::string>{"c1"});
}

TEST_F(ConferencesTest, AFinishedConferenceRemovesItselfEvenAfterItsServiceWent) {
    const auto finished = Make("finished", KDCCS_Finished);
    const auto active = Make("active", KDCCS_Active);
    conferences->AddConference(finished, true);
    conferences->AddConference(active, true);
    recorder.Take();
    // Drops the last strong reference. GetService giving null right after shows that the
    // conference does not keep its service alive, and Remove has to work without it.
    service.reset();
    EXPECT_EQ(finished->GetService(), nullptr);
    EXPECT_TRUE(finished->Remove());
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"removed finished"});
    // Remove records its outcome on the conference itself, not on the collection as in the other
    // tests.
    EXPECT_EQ(finished->GetError().code, 0);
    try {
        // Only a finished conference may remove itself. The active one throws with code 2, keeps
        // that code as its error and stays listed.
        active->Remove();
        ADD_FAILURE();
    } catch (const IllegalConferenceStateException& e) {
        EXPECT_EQ(e.GetCode(), 2);
    }
    EXPECT_EQ(active->GetError().code, 2);
    EXPECT_EQ(Listed(), std::vector<std::string>{"active"});
}

TEST_F(ConferencesTest, OnlyABusyOtherConferenceIsActive) {
    const auto call = endpoint->CreateCall("sip:focus@e.example.com", zor::sip::SIP_STANDARD);
    ASSERT_NE(call, nullptr);
    struct Case {
        const char* name;
        // An int, so that the last row can hold 8, a value outside the named states; it counts as
        // busy.
        int state;
        bool withCall;
        zor::sip::KDCallState callState;
        zor::sip::KDCallMode mode;
        bool active;
    };
    // Initializing, accepting and connecting are busy by themselves. An active conference is busy
    // only with a call that is up and not held, so without a call, on hold or with the call over
    // it does not count.
    const Case cases[] = {
        {"invalid", KDCCS_Invalid, false, zor::sip::IDLE, zor::sip::KDCallMode_Idle, false},
        {"pending", KDCCS_InitializationPending, false, zor::sip::IDLE, zor::sip::KDCallMode_Idle,
         false},
        {"initializing", KDCCS_Initializing, false, zor::sip::IDLE, zor::sip::KDCallMode_Idle,
         true},
        {"accept pending", KDCCS_AcceptPending, false, zor::sip::IDLE, zor::sip::KDCallMode_Idle,
         false},
        {"accepting", KDCCS_Accepting, false, zor::sip::IDLE, zor::sip::KDCallMode_Idle, true},
        {"connecting", KDCCS_Connecting, false, zor::sip::IDLE, zor::sip::KDCallMode_Idle, true},
        {"active, no call", KDCCS_Active, false, zor::sip::IDLE, zor::sip::KDCallMode_Idle, false},
        {"active, call up", KDCCS_Active, true, zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active,
         true},
        {"active, call held", KDCCS_Active, true, zor::sip::ESTABLISHED,
         zor::sip::KDCallMode_LocalHold, false},
        {"active, call over", KDCCS_Active, true, zor::sip::FINISHED, zor::sip::KDCallMode_Idle,
         false},
        {"finished", KDCCS_Finished, false, zor::sip::IDLE, zor::sip::KDCallMode_Idle, false},
        {"outside the states", 8, false, zor::sip::IDLE, zor::sip::KDCallMode_Idle, true},
    };
    for (const Case& c : cases) {
        const auto other = Make("other", static_cast<KDConferenceConnectionState>(c.state));
        // Connecting is itself a busy state, so the rows that expect false prove that the
        // conference asked about is left out. For the same reason the reverse question, asked for
        // "other", is true in every row.
        const auto self = Make("self", KDCCS_Connecting);
        if (c.withCall) {
            call->internalSetState(c.callState);
            call->setMode(c.mode);
            other->call = call;
        }
        conferences->AddConference(self, true);
        conferences->AddConference(other, true);
        EXPECT_EQ(conferences->HasActiveConf(self.get()), c.active) << c.name;
        EXPECT_TRUE(conferences->HasActiveConf(other.get())) << c.name;
        // Both leave the list, so each row starts empty and the null check after the loop sees no
        // conference at all.
        conferences->RemoveConference("other");
        conferences->RemoveConference("self");
    }
    EXPECT_FALSE(conferences->HasActiveConf(nullptr));
}

TEST_F(ConferencesTest, ConferencesAreFoundByTheCallOfTheirContextOnly) {
    const auto call = endpoint->CreateCall("sip:focus@e.example.com", zor::sip::SIP_STANDARD);
    const auto without = Make("without", KDCCS_Active);
    const auto with = Make("with", KDCCS_Active);
    with->call = call;
    // The conference without a call is listed first, so the search has to pass over it to reach
    // the other. It must not match the empty call id either.
    conferences->AddConference(without, true);
    conferences->AddConference(with, true);
    EXPECT_EQ(conferences->GetConferenceByCallID(call->GetCallId()), with);
    EXPECT_EQ(conferences->GetConferenceByCallID("unknown"), nullptr);
    EXPECT_EQ(conferences->GetConferenceByCallID(""), nullptr);
    EXPECT_EQ(conferences->CountAcceptPendingConferences(), 0u);
}

TEST_F(ConferencesTest, TerminateDropsConferencesAndHandlersSilently) {
    const auto conference = Make("c1");
    conferences->AddConference(conference, true);
    recorder.Take();
    conferences->Terminate();
    EXPECT_TRUE(Listed().empty());
    // Unlike the removals above, ending the collection just lets go: the conference is neither
    // released nor terminated, and no "removed" event is raised.
    EXPECT_EQ(conference->released, 0);
    EXPECT_TRUE(conference->terminated.empty());
    EXPECT_TRUE(recorder.Take().empty());
    // The handlers are gone too.
    conferences->AddConference(Make("c2"), true);
    EXPECT_TRUE(recorder.Take().empty());
}

}  // namespace
}  // namespace conference::test
