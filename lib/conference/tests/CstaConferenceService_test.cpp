// The CSTA conference service: its factories, the calls of its engine
// turned into listed conferences, and its end.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CstaFactoriesFixture.h"
#include "conference/ConferenceException.h"
#include "conference/csta/CSTAConferenceService.h"
#include "conference/csta/ConferenceFactory.h"
#include "conference/csta/ConferenceInfoFactory.h"
#include "conference/csta/OperationFactories.h"
#include "conference/csta/OperationManagers.h"

namespace conference::test {
namespace {

using CstaConferenceServiceTest = CstaFactoriesFixture;

// Counts the deliveries it is offered.
class CountingEndpointHandler : public EndpointEventHandlerDefaultImpl {
public:
    // Counting in this hook rather than in one event's method lets the tests compare totals
    // without naming the event that came.
    void OnBeforeEvent() override { ++offered; }
    // Starts at zero and is not reset, so a reader takes a snapshot and compares against it later.
    int offered = 0;
};

// True for exactly 16 lowercase hex digits. The ID "before" used further down fails on length (6)
// and on its letters "o" and "r"; an empty string fails on length, and uppercase digits fail too.
bool IsConversationId(const std::string& id) {
    return id.size() == 16 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Getters and makers are told apart by pointer: a repeated Get must return the same object, a
// repeated New a different one.
TEST_F(CstaConferenceServiceTest, TheServiceKeepsItsFactoriesForItsLife) {
    const ServicePtr service = Service("sip:conf@engine.example.com");
    EXPECT_EQ(service->GetType(), KDCST_CSTA);
    EXPECT_EQ(service->GetURI(), "sip:conf@engine.example.com");
    const auto conferencesMade = service->GetConferenceFactory();
    const auto infosMade = service->GetConferenceInfoFactory();
    // The cast yields null both for a missing factory and for one of another type, so one check
    // covers both.
    EXPECT_NE(std::dynamic_pointer_cast<csta::ConferenceFactory>(conferencesMade), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<csta::ConferenceInfoFactory>(infosMade), nullptr);
    EXPECT_EQ(service->GetConferenceFactory(), conferencesMade);
    EXPECT_EQ(service->GetConferenceInfoFactory(), infosMade);

    const auto participantOperations = service->GetParticipantOperationFactory();
    const auto participantsOperations = service->GetParticipantsOperationFactory();
    const auto controlOperations = service->GetConferenceControlOperationFactory();
    EXPECT_NE(std::dynamic_pointer_cast<participant::csta::OperationFactory>(participantOperations),
              nullptr);
    EXPECT_NE(
        std::dynamic_pointer_cast<participants::csta::OperationFactory>(participantsOperations),
        nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<csta::ConferenceControlOperationFactory>(controlOperations),
              nullptr);
    EXPECT_EQ(service->GetParticipantOperationFactory(), participantOperations);
    EXPECT_EQ(service->GetParticipantsOperationFactory(), participantsOperations);
    EXPECT_EQ(service->GetConferenceControlOperationFactory(), controlOperations);

    // Each request for a manager makes a new one of the flavour.
    const auto participantManager = service->NewParticipantOperationManager();
    const auto participantsManager = service->NewParticipantsOperationManager();
    const auto controlManager = service->NewConferenceControlOperationManager();
    EXPECT_NE(std::dynamic_pointer_cast<participant::csta::OperationManager>(participantManager),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<participants::csta::OperationManager>(participantsManager),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<csta::ConferenceControlOperationManager>(controlManager),
              nullptr);
    // The first manager is still held here, so a new one cannot reuse its address, and unequal
    // pointers prove a separate object.
    EXPECT_NE(service->NewParticipantOperationManager(), participantManager);
    EXPECT_NE(service->NewParticipantsOperationManager(), participantsManager);
    EXPECT_NE(service->NewConferenceControlOperationManager(), controlManager);
}

// Runs both entry points twice on one call. Each round must add a conference and give the call a
// fresh conversation ID that the conference shares.
TEST_F(CstaConferenceServiceTest, EngineCallsBecomeListedConferencesUnderNewConversations) {
    const ServicePtr service = Service("sip:conf@engine.example.com");
    // A raw, unchecked view of the object that service owns, so it is valid only while service
    // holds it.
    auto* csta = static_cast<CSTAConferenceService*>(service.get());
    CountingEndpointHandler plain;
    endpoint->EndpointEvents::AddHandler(&plain);
    struct Case {
        const char* name;
        bool received;
        bool followed;
    };
    // The received path is expected to leave the service registered on the call's events, the
    // other path not.
    const Case cases[] = {{"received", true, true}, {"called into", false, false}};
    for (const Case& c : cases) {
        const CallPtr call = Call("sip:room@engine.example.com;confid=4", "", 1);
        // Conferences of the first case stay listed during the second, so counts are relative:
        // from an empty list, the first case goes 0 to 2 and the second 2 to 4.
        const unsigned before = conferences->GetCount();
        // The call's own announcement as outgoing went to every handler.
        const int offered = plain.offered;
        std::vector<std::string> ids;
        for (int round = 0; round < 2; ++round) {
            std::shared_ptr<Conference> conference;
            if (c.received) {
                conference = csta->OnReceivedCallFromConference(call);
            } else {
                csta->OnCalledIntoConference(call);
                // This path's result is read from the end of the list, which relies on new
                // conferences being appended there.
                conference = conferences->Snapshot().back();
            }
            ASSERT_NE(conference, nullptr) << c.name;
            EXPECT_TRUE(IsConversationId(call->conversationId)) << c.name;
            EXPECT_EQ(conference->GetConversationID(), call->conversationId) << c.name;
            EXPECT_EQ(conference->GetService(), service) << c.name;
            // Kept as a copy, because the next round overwrites the call's ID.
            ids.push_back(call->conversationId);
            // Taken in each round: the second round again expects a single announcement, so the
            // first one must be gone from the record by then.
            const std::vector<std::string> announced = global.Take();
            if (c.received) {
                EXPECT_TRUE(announced.empty()) << c.name;
            } else {
                EXPECT_EQ(announced, std::vector<std::string>{"called into " + call->GetCallId() +
                                                              " " + conference->GetID()})
                    << c.name;
            }
        }
        EXPECT_NE(ids[0], ids[1]) << c.name;
        EXPECT_EQ(conferences->GetCount(), before + 2) << c.name;
        // The cast selects the handler base explicitly, since a base's address can differ from the
        // object's own where a class has several bases.
        EXPECT_EQ(call->GetEventsSource().HasHandler(
                      static_cast<EndpointCallEventHandler*>(csta)),
                  c.followed)
            << c.name;
        // Has to follow the check above, which looks for this very registration. It also runs for
        // the case that registered nothing.
        call->CallEvents::RemoveHandler(csta);
        // The announcement reaches global handlers only.
        EXPECT_EQ(plain.offered, offered) << c.name;
    }
    endpoint->EndpointEvents::RemoveHandler(&plain);
}

// Two causes of failure, each with its own exception: a URI without a user part, then CSTA
// settings switched off. Neither may leave a trace on the call, in the conference list or in the
// announcements.
TEST_F(CstaConferenceServiceTest, AFailedConferenceLeavesTheCallAsItWas) {
    const ServicePtr service = Service("sip:conf@engine.example.com");
    auto* csta = static_cast<CSTAConferenceService*>(service.get());
    const CallPtr nameless = Call("sip:engine.example.com", "", 1);
    EXPECT_THROW(csta->OnReceivedCallFromConference(nameless), ConferenceURINotFoundException);
    const CallPtr call = Call("sip:room@engine.example.com;confid=4", "", 1);
    // Switched off after the nameless call was tried, so that call fails on its URI while the
    // settings are untouched. From here both entry points must throw.
    ASSERT_TRUE(parts->cstaSessions->SetCSTASettings(false));
    EXPECT_THROW(csta->OnReceivedCallFromConference(call), UnsupportedServiceTypeException);
    EXPECT_THROW(csta->OnCalledIntoConference(call), UnsupportedServiceTypeException);
    for (const CallPtr& tried : {nameless, call}) {
        // Still the ID the call had before the attempts, not a generated one of 16 digits.
        EXPECT_EQ(tried->conversationId, "before");
        EXPECT_FALSE(tried->GetEventsSource().HasHandler(
            static_cast<EndpointCallEventHandler*>(csta)));
    }
    EXPECT_EQ(conferences->GetCount(), 0u);
    EXPECT_TRUE(global.Take().empty());
}

// A second service with its own call and conference acts as the control, showing that ending one
// service leaves the other's conference alone.
TEST_F(CstaConferenceServiceTest, TerminateStopsFollowingCallsAndEndsItsConferences) {
    const ServicePtr service = Service("sip:conf@engine.example.com");
    const ServicePtr other = Service("sip:conf@other.example.com");
    auto* csta = static_cast<CSTAConferenceService*>(service.get());
    const CallPtr call = Call("sip:room@engine.example.com;confid=4", "", 1);
    // Uses the received path because it makes the service follow the call, which gives Terminate a
    // registration to remove.
    const std::shared_ptr<Conference> mine = csta->OnReceivedCallFromConference(call);
    const CallPtr otherCall = Call("sip:room@other.example.com;confid=5", "", 1);
    const std::shared_ptr<Conference> theirs =
        static_cast<CSTAConferenceService*>(other.get())->OnReceivedCallFromConference(otherCall);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);

    service->Terminate(0);
    EXPECT_FALSE(call->GetEventsSource().HasHandler(static_cast<EndpointCallEventHandler*>(csta)));
    EXPECT_EQ(mine->GetConnectionState(), KDCCS_Finished);
    // Still waiting for acceptance, so the end of the first service did not reach it.
    EXPECT_EQ(theirs->GetConnectionState(), KDCCS_AcceptPending);
    // The service has let go of its endpoint, so the repeated Terminate below runs without one.
    EXPECT_EQ(service->GetEndpoint(), nullptr);
    service->Terminate(0);  // a second time changes nothing
    // Comes last, as the check on theirs needs its service still running.
    other->Terminate(0);
}

}  // namespace
}  // namespace conference::test
