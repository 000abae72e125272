// The notification service's bridge over the engine's own call, conference
// and participant: each event carries a new facade object over the engine
// object it names (null for none), on the main queue, in raise order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConferenceFakes.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "EngineFacade/ZVMERecordingNotificationServiceImpl.h"
#include "FacadeTestEngine.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/Endpoint.h"
#include "ZVME/ZVME.h"
#include "conference/Participant.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointCall.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace std::chrono_literals;

// Runs work on the engine's default dispatcher and returns its result once it is done. Because the
// call is synchronous, lambdas may capture the test's locals by reference, and what they assign is
// ready on the next line.
template <class F>
decltype(auto) OnDefDisp(F&& work) {
    return MediaEngine::DefaultDispatcher::Get()->SyncCall(std::forward<F>(work));
}

// The object is held as the common base type, so one list can keep calls, conferences,
// participants and sessions in the order they arrived. A null object stays null here.
struct Reported {
    std::shared_ptr<ZVMEObject> object;
    std::string text;
};

// Turns the four kinds of event into one sequence of entries such as "conference 2/0". Every
// callback goes through Note, which also checks the thread, so the order across different kinds
// can be compared.
struct Journal : ZVMERecordingNotificationServiceEvents {
    void OnLocalRecordingStateChanged(const std::shared_ptr<ZVMERecordingSession>& session,
                                      std::int32_t state, std::int32_t reason) override {
        Note(session, "local", state, reason);
    }
    void OnRemoteEndpointRecordingStateChanged(const std::shared_ptr<ZVMECall>& call,
                                               std::int32_t state, std::int32_t reason) override {
        Note(call, "remote", state, reason);
    }
    void OnConferenceRecordingStateChanged(const std::shared_ptr<ZVMEConference>& conference,
                                           std::int32_t state, std::int32_t reason) override {
        Note(conference, "conference", state, reason);
    }
    void OnParticipantRecordingStateChanged(const std::shared_ptr<ZVMEParticipant>& participant,
                                            std::int32_t state, std::int32_t reason) override {
        Note(participant, "participant", state, reason);
    }
    void Note(std::shared_ptr<ZVMEObject> object, const char* what, int state, int reason) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        reported.push_back({std::move(object), std::string(what) + " " + std::to_string(state) +
                                                   "/" + std::to_string(reason)});
    }
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<Reported> reported;
};

TEST(RecordingNotificationEventsTest, EachEventCarriesANewObjectOverTheEnginesOwn) {
    auto queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("RecordingEvents"), nullptr);
    std::shared_ptr<ZVMEEndpoint> endpoint = root->endpoint();
    ASSERT_NE(endpoint, nullptr);
    Endpoint* engine = std::dynamic_pointer_cast<ZVMEEndpointImpl>(endpoint)->Impl().get();
    std::shared_ptr<ZVMERecordingNotificationService> service =
        endpoint->recordingNotificationService();
    ASSERT_NE(service, nullptr);
    // The engine's service is reached through the facade's implementation class, because the test
    // raises the events itself and never starts the service.
    recording::NotificationService* engineService =
        std::dynamic_pointer_cast<ZVMERecordingNotificationServiceImpl>(service)->Impl().get();
    auto journal = std::make_shared<Journal>();
    service->addEventHandler(journal);

    // Declared outside the lambda so that the engine objects outlive it. Their addresses are
    // compared later, and they have to be released on the dispatcher again.
    std::shared_ptr<EndpointCall> call;
    std::shared_ptr<conference::test::FakeConference> conference;
    std::shared_ptr<conference::Participant> participant;
    OnDefDisp([&] {
        call = std::dynamic_pointer_cast<endpoint::Calls>(engine->GetCalls())
                   ->CreateCall("recording-events-call", zor::sip::SIP_STANDARD);
        auto focus = std::make_shared<conference::test::FakeConferenceService>(
            "sip:focus@example.com", KDCST_CSTA, engine);
        conference = std::make_shared<conference::test::FakeConference>(engine, focus, "c1");
        participant = std::make_shared<conference::Participant>(
            std::static_pointer_cast<conference::Conference>(conference), "sip:p@example.com", "P",
            false, false, false);
        // To the facade's bridges alone.
        engineService->RaiseEvent([&](recording::NotificationServiceEventHandler* handler) {
            // RaiseEvent offers each registered handler in turn. The cast picks out the facade's
            // bridge, and handlers of another type are passed over, so they never see these
            // made-up events.
            auto* bridge = dynamic_cast<FacadeRecordingNotificationServiceEventHandler*>(handler);
            if (bridge == nullptr) {
                return;
            }
            // The aliasing constructor gives a pointer to the call's recording view that shares
            // ownership of the call itself. The call therefore stays alive as long as the view
            // pointer does, and the facade object can be traced back to the call.
            bridge->OnRemoteEndpointRecordingStateChanged(
                std::shared_ptr<recording::CallView>(call, &call->GetRecordingView()),
                KDRSS_Recording, KDRSSRC_None);
            bridge->OnConferenceRecordingStateChanged(conference, KDRSS_Paused, KDRSSRC_None);
            bridge->OnParticipantRecordingStateChanged(participant->AsView(), KDRSS_Stopped,
                                                       KDRSSRC_InsufficientDiskSpace);
            // Events that name no engine object must still arrive, with a null facade object, and
            // must not be dropped.
            bridge->OnLocalRecordingStateChanged(nullptr, KDRSS_Recording, KDRSSRC_None);
            bridge->OnParticipantRecordingStateChanged(nullptr, KDRSS_Idle, KDRSSRC_None);
        });
    });
    // One registration and five raised events make five entries. The events are raised on the
    // dispatcher and delivered only while this thread runs the queue.
    ASSERT_TRUE(queue->RunUntil([&] { return journal->reported.size() == 5; }, 10s));
    // The text holds the numeric values of the constants raised above: KDRSS_Stopped with
    // KDRSSRC_InsufficientDiskSpace, for example, becomes "participant 3/1".
    const std::vector<std::pair<const void*, std::string>> expected = {
        {call.get(), "remote 1/0"},
        {conference.get(), "conference 2/0"},
        {participant.get(), "participant 3/1"},
        {nullptr, "local 1/0"},
        {nullptr, "participant 0/0"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].second);
        const Reported& got = journal->reported[i];
        EXPECT_EQ(got.text, expected[i].second);
        if (expected[i].first == nullptr) {
            EXPECT_EQ(got.object, nullptr);
        } else {
            // An assertion that ends the test, because the next line dereferences the object.
            ASSERT_NE(got.object, nullptr);
            EXPECT_TRUE(got.object->isImplementedBy(expected[i].first));
        }
    }

    service->removeEventHandler(journal);
    // Drops the facade objects the journal still holds before the engine objects beneath them are
    // released.
    journal->reported.clear();
    queue->RunPending();
    OnDefDisp([&] {
        // The participant is terminated and released ahead of the conference it was constructed
        // with, on the dispatcher where both were created.
        participant->Terminate();
        participant.reset();
        conference.reset();
        call.reset();
    });
    service.reset();
    endpoint.reset();
    root.reset();
    queue->RunPending();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(20s));
}

}  // namespace
