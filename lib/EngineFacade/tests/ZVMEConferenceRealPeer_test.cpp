// Conferences through the facade alone on an engine root on a profile,
// inside the test's network namespace, with SIPp as the CSTA conference
// engine: the services switched on, a conference joined by URI and
// conversation, found again by its ID as a new object, and its refusals of
// a flavour without layouts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConferencePeerParts.h"
#include "EngineFacade/ValidationErrorsBase.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "SippConferenceEngine.h"
#include "StateEventJournal.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "endpoint/NetworkingImpl.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;
using Strings = std::vector<std::string>;

// Evaluates the predicate on the engine's default dispatcher, where the state it reads belongs,
// and repeats every 50 ms. The predicate runs at least once, even with a limit of zero, because
// the deadline is looked at only after a false answer. The wait can overrun the limit by about one
// pause and one call.
bool WaitOnDefDisp(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!MediaEngine::DefaultDispatcher::Get()->SyncCall(done)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// One handler for both collections, so that a single list shows how service and conference events
// follow each other.
struct CollectionEvents : ZVMEConferencesEvents, ZVMEConferenceServicesEvents {
    void OnConferenceCreated(const std::shared_ptr<ZVMEConference>& c) override {
        lines.push_back("created " + c->conversationID());
    }
    void OnConferenceServiceCreated(const std::shared_ptr<ZVMEConferenceService>& s) override {
        lines.push_back("service " + s->URI() + " " + std::to_string(s->type()));
    }
    Strings lines;
};

// Joins by URI and then approaches the same conference and its service from other sides: by ID, by
// index and by adding the URI again. Facade pointers differ each time while IDs, URIs and counts
// stay the same.
TEST(ZVMEConferenceRealPeer, AConferenceJoinedByURIIsFoundAgainByItsID) {
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    zor::test::TempDir dir;
    conference::test::EngineOptions options;
    options.seconds = 30;
    conference::test::SippConferenceEngine engine(dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();

    auto queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    // A null error is success throughout the facade, so comparing with nullptr asserts that the
    // call worked.
    ASSERT_EQ(root->initialize("ConferenceRealPeer"), nullptr);
    std::shared_ptr<ZVMEEndpoint> endpoint = root->endpoint();
    ASSERT_NE(endpoint, nullptr);
    ASSERT_TRUE(WaitOnDefDisp(
        [] {
            // The instance pointer may still be null while the root is starting, so it is tested
            // before its state is read.
            const auto networking = endpoint::NetworkingImpl::getInstancePtr();
            return networking != nullptr && networking->GetState() == KDNS_Up;
        },
        30s));
    {
        ASSERT_EQ(endpoint->CSTASessions()->setCSTASettings(true), nullptr);
        const auto services = endpoint->conferenceServices();
        const auto conferences = endpoint->conferences();
        ASSERT_NE(services, nullptr);
        ASSERT_NE(conferences, nullptr);
        EXPECT_EQ(endpoint->conferences(), conferences);  // kept by the endpoint
        services->setEnabled(true);
        EXPECT_TRUE(services->enabled());
        auto events = std::make_shared<CollectionEvents>();
        // Both handlers are added before the join, which creates a service and a conference; a
        // later handler would miss their events.
        conferences->addEventHandler(events);
        services->addEventHandler(events);

        // Preset to a failure: the check for null after the join then shows that a successful call
        // resets it.
        ZVMEErrorPtr error = facade::MakeFailure();
        const auto joined = conferences->join(engine.Uri(), std::string("conv-1"), &error);
        ASSERT_NE(joined, nullptr) << Describe(error);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(joined->conversationID(), "conv-1");
        EXPECT_EQ(joined->URI(), engine.Uri());
        EXPECT_FALSE(joined->ID().empty());
        EXPECT_EQ(conferences->count(), 1u);
        const auto found = conferences->objectForKey(joined->ID(), &error);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(error, nullptr);
        // Two facade objects for one conference: the addresses differ, the IDs agree. Callers must
        // therefore compare IDs and not pointers.
        EXPECT_NE(found.get(), joined.get());
        EXPECT_EQ(found->ID(), joined->ID());
        EXPECT_NE(joined->participants(), nullptr);
        // The service that serves it, made for its URI.
        ASSERT_EQ(services->count(), 1u);
        const auto service = services->objectAtIndex(0, &error);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->type(), ZVMEConferenceServiceTypeCSTA);

        // Adding the URI again hands out the same service, announced once.
        const auto again = services->add(service->URI(), ZVMEConferenceServiceTypeCSTA, &error);
        ASSERT_NE(again, nullptr) << Describe(error);
        // A new facade object again, but the URI is the same and the count stays at 1, so no
        // second service was made for the URI.
        EXPECT_NE(again.get(), service.get());
        EXPECT_EQ(again->URI(), service->URI());
        EXPECT_EQ(services->count(), 1u);
        // Removing a URI that no service has is a success without effect, as the unchanged count
        // shows.
        EXPECT_EQ(Describe(services->removeService(std::string("sip:nobody@127.0.0.1"))), "ok");
        EXPECT_EQ(services->count(), 1u);
        // Waits for the two expected lines and then drains the queue, so a surplus event, such as
        // a second "service" line from the repeated add, would show in the comparison.
        ASSERT_TRUE(queue->RunUntil([&] { return events->lines.size() == 2; }, 10s));
        queue->RunPending();
        // The service comes first because joining makes the service and then the conference on it.
        // The 0 is the service's type as printed by the handler.
        EXPECT_EQ(events->lines, (Strings{"service " + service->URI() + " 0", "created conv-1"}));

        conferences->removeEventHandler(events);
        services->removeEventHandler(events);
    }  // every facade object goes before the root
    endpoint.reset();
    root.reset();
    queue->RunPending();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(30s));
}

// Turns events of the conference and of its participants into short lines, so that waits can be
// written as plain text searches.
struct ConferenceEvents : ZVMEConferenceEvents, ZVMEParticipantsEvents {
    void OnNewConferenceConnectionState(const Conference&, std::int32_t state,
                                        std::int32_t reason) override {
        lines.push_back("state " + std::to_string(state) + " " + std::to_string(reason));
    }
    // The three flags are printed without gaps: focus and remote set but self clear gives "101",
    // and with reason 0 the line for bob's connection is "mute c-2 101 0".
    void OnMuteParticipant(const Conference&, const Participant& p, bool focus, bool self,
                           bool remote, std::int32_t reason) override {
        lines.push_back("mute " + (p ? p->callID() : std::string("nil")) + " " +
                        std::to_string(focus) + std::to_string(self) + std::to_string(remote) +
                        " " + std::to_string(reason));
    }
    void OnParticipantCreated(std::shared_ptr<ZVMEConference>, std::shared_ptr<ZVMEParticipant> p,
                              std::int32_t state, std::int32_t reason) override {
        lines.push_back("created " + p->URI() + " " + std::to_string(state) + " " +
                        std::to_string(reason));
    }
    // Searches the whole list and not just its end, since other events may arrive between the one
    // awaited and the moment of looking.
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    Strings lines;
};

// Wraps an event body with the monitor cross reference that the scripted engine uses, which ties
// the event to its monitor.
std::string EngineEv(const std::string& root, const std::string& inner) {
    return conference::test::EventDocument(root, inner, conference::test::kMonitorCrossRefId);
}

// Here the conference is created on an added service, not joined by URI. The scripted engine plays
// our own connection and then bob's, and the test follows bob from creation through connected to
// muted before it leaves.
TEST(ZVMEConferenceRealPeer, AJoinedConferenceGoesActiveAndItsParticipantsAnswer) {
    using namespace conference::test;
    FACADE_SIPP_PULSE_OR_SKIP(pulse);
    facade::test::PulseSoundDevices sound;
    zor::test::TempDir dir;
    auto queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    ASSERT_EQ(root->initialize("ConferenceRealPeerActive"), nullptr);
    std::shared_ptr<ZVMEEndpoint> endpoint = root->endpoint();
    ASSERT_TRUE(WaitOnDefDisp(
        [] {
            const auto networking = endpoint::NetworkingImpl::getInstancePtr();
            return networking != nullptr && networking->GetState() == KDNS_Up;
        },
        30s));
    {
        // The scripted join events name our contact address. It exists only once networking is up,
        // which is why the root is started before the peer in this test.
        const std::string us = endpoint->networking()->contactURL();
        EngineOptions options;
        options.dialogs = 2;
        // Bob's mute is answered, then reported by the engine.
        options.answers.insert(
            options.answers.begin(),
            {"SetSpeakerMute",
             200,
             CstaDocument("SetSpeakerMuteResponse"),
             {EngineEv(
                 "SpeakerMuteEvent",
                 "<auditoryApparatus>c-2</auditoryApparatus><speakerMuteOn>true</speakerMuteOn>" +
                     Ext("<AudioMuteType><mutedViaFocus>true</mutedViaFocus><selfMute>false"
                         "</selfMute><remoteMute>true</remoteMute></AudioMuteType>"))}});
        // Our own connection c-self is played first; the events for bob's connection c-2 are
        // appended behind it.
        options.events = JoinEvents("c-self", FocusUriTemplate(), us, "");
        options.events.push_back(EngineEv(
            "OriginatedEvent",
            Conn("originatedConnection", "c-2") + Dev("calledDevice", "sip:bob@127.0.0.1") +
                "<localConnectionInfo>connected</localConnectionInfo><correlatorData><private "
                "xmlns=\"\"><ParticipantID>p-2</ParticipantID></private></correlatorData>"
                "<cause>newCall</cause>"));
        // Takes the same connection c-2 to established. Bob's state is awaited as connected before
        // he is muted.
        options.events.push_back(
            EngineEv("EstablishedEvent", Conn("establishedConnection", "c-2") +
                                             Dev("callingDevice", FocusUriTemplate()) +
                                             Dev("calledDevice", "sip:bob@127.0.0.1") +
                                             "<localConnectionInfo>connected</localConnectionInfo>"
                                             "<cause>normal</cause>"));
        SippConferenceEngine engine(dir, options);
        ASSERT_TRUE(engine.Started()) << engine.Failure();

        ASSERT_EQ(endpoint->CSTASessions()->setCSTASettings(true), nullptr);
        endpoint->conferenceServices()->setEnabled(true);
        ZVMEErrorPtr error = facade::MakeFailure();
        // The service is added by hand so that createNewConference can be given a definite one,
        // which is then looked up again by its URI.
        ASSERT_NE(endpoint->conferenceServices()->add(engine.Uri(), ZVMEConferenceServiceTypeCSTA,
                                                      &error),
                  nullptr)
            << Describe(error);
        const auto services = endpoint->conferenceServices();
        const auto conference = endpoint->conferences()->createNewConference(
            services->objectForKey(engine.Uri(), &error), &error);
        ASSERT_NE(conference, nullptr) << Describe(error);
        auto events = std::make_shared<ConferenceEvents>();
        // Handlers go on before initialize: the state and participant events follow from it and
        // are not repeated for late handlers.
        conference->addEventHandler(events);
        conference->participants()->addEventHandler(events);
        std::shared_ptr<ZVMECall> call;
        ASSERT_EQ(conference->initialize(&call), nullptr);
        ASSERT_NE(call, nullptr);
        // The result is kept in a variable so that the assertion can print the recorded lines and
        // the engine's failure text together.
        const bool active = queue->RunUntil(
            [&] { return events->Has("state " + std::to_string(KDCCS_Active) + " 0"); }, 30s);
        ASSERT_TRUE(active) << ::testing::PrintToString(events->lines) << engine.Failure();
        ASSERT_TRUE(
            queue->RunUntil([&] { return events->Has("created sip:bob@127.0.0.1 0 0"); }, 20s))
            << ::testing::PrintToString(events->lines) << engine.Failure();

        // Two snapshots: new objects of equal IDs, in the engine's order.
        const auto participants = conference->participants();
        const auto first = participants->allObjects();
        const auto second = participants->allObjects();
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // size of the first.
        ASSERT_EQ(first.size(), second.size());
        ASSERT_GE(first.size(), 2u);
        std::shared_ptr<ZVMEParticipant> bob;
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_NE(first[i].get(), second[i].get());
            EXPECT_EQ(first[i]->ID(), second[i]->ID());
            // Bob is picked by his connection ID, since the place of a participant in the list is
            // not fixed by this test.
            if (first[i]->callID() == "c-2") {
                bob = first[i];
            }
        }
        ASSERT_NE(bob, nullptr);
        EXPECT_EQ(bob->URI(), "sip:bob@127.0.0.1");
        ASSERT_TRUE(queue->RunUntil([&] { return bob->state() == KDPS_Connected; }, 20s));
        EXPECT_EQ(participants->objectForKey(bob->ID(), &error)->callID(), "c-2");

        // A null answer says only that the command went through; the effect is awaited as an
        // event, which the scripted engine sends after its answer.
        ASSERT_EQ(bob->mute(), nullptr);
        ASSERT_TRUE(queue->RunUntil([&] { return events->Has("mute c-2 101 0"); }, 20s))
            << ::testing::PrintToString(events->lines) << engine.Failure();
        std::size_t mutes = 0;
        // Counts the mute requests that reached the engine. Its own answer,
        // SetSpeakerMuteResponse, also contains the text "<SetSpeakerMute", so the test for
        // received entries is what keeps it out of the count. Exactly one means that the command
        // was not sent twice.
        for (const auto& entry : engine.Trace()) {
            if (entry.received && entry.startLine.rfind("INFO ", 0) == 0 &&
                entry.text.find("<SetSpeakerMute") != std::string::npos &&
                entry.text.find("c-2") != std::string::npos) {
                ++mutes;
            }
        }
        EXPECT_EQ(mutes, 1u);

        EXPECT_EQ(conference->leave(), nullptr);
        // The scripted engine ends with 0 when its scenario has run through, so this also confirms
        // that leaving completed the exchange.
        EXPECT_EQ(engine.Wait(20s), 0) << engine.Failure();
        conference->removeEventHandler(events);
        participants->removeEventHandler(events);
        EXPECT_TRUE(queue->RunUntil([&] { return call->state() == 17; }, 10s));
    }  // every facade object goes before the root
    // Same order of release as in the test above: endpoint, root, pending tasks, and last the wait
    // for the engine's threads to end.
    endpoint.reset();
    root.reset();
    queue->RunPending();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(30s));
}

}  // namespace
