/*
 * Drives the conference and service collections from a second thread and checks that nothing is
 * lost on the way. Setting up, adding, counting and taking down each run inside a synchronous call
 * on one dispatcher, so neither thread touches the collections outside it. The main thread waits
 * for the second to finish before it counts, and the pointers are declared outside the calls so
 * that a later call can use and release what an earlier one made.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "ConferenceFakes.h"
#include "ConferenceTestEndpoint.h"
#include "TestFiles.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "endpoint/EndpointEvents.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::test {
namespace {

// The facade's way: another thread posts each call to the engine's
// dispatcher and waits for it.
TEST(ConferenceCollectionsOnTheDispatcher, AnotherThreadDrivesThemThroughTheDispatcher) {
    const auto dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    zor::test::TempDir directory;
    std::shared_ptr<ConferenceTestParts> parts;
    std::shared_ptr<ConferenceTestEndpoint> endpoint;
    std::shared_ptr<FakeConferenceService> service;
    ServicesRecorder recorder;
    dispatcher->SyncCall([&] {
        parts = std::make_shared<ConferenceTestParts>();
        endpoint = std::make_shared<ConferenceTestEndpoint>(
            "threads", zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json")),
            parts);
        endpoint->Create();
        endpoint->services = std::make_shared<ConferenceServices>(
            endpoint->GetSettingsIO(ConferenceServices::SETTINGS_KEY), endpoint.get());
        endpoint->conferences = std::make_shared<Conferences>(endpoint.get());
        endpoint->services->ServiceEvents::AddHandler(&recorder);
        parts->cstaSessions->SetCSTASettings(true);
        service = std::make_shared<FakeConferenceService>("sip:engine@e.example.com", KDCST_CSTA,
                                                          endpoint.get());
    });
    constexpr int kRounds = 20;
    std::thread facade([&] {
        for (int i = 0; i < kRounds; ++i) {
            const std::string id = std::to_string(i);
            dispatcher->SyncCall([&] {
                endpoint->services->Add("sip:conf" + id + "@e.example.com", KDCST_CSTA);
                auto conference = std::make_shared<FakeConference>(endpoint.get(), service, id);
                // Even rounds are finished and odd ones active, so of 20 conferences the ten
                // numbered 0, 2 and so on to 18 are removed and 10 remain.
                conference->state = i % 2 == 0 ? KDCCS_Finished : KDCCS_Active;
                endpoint->conferences->AddConference(conference, true);
            });
        }
        dispatcher->SyncCall([&] { endpoint->conferences->RemoveFinishedConferences(); });
    });
    // All rounds and the removal are done once this returns, so the counts below are final.
    facade.join();
    dispatcher->SyncCall([&] {
        EXPECT_EQ(endpoint->services->GetCount(), static_cast<unsigned>(kRounds));
        EXPECT_EQ(recorder.Take().size(), static_cast<std::size_t>(kRounds));
        EXPECT_EQ(endpoint->conferences->GetCount(), static_cast<unsigned>(kRounds / 2));
        // The collections were built with a plain pointer to the endpoint, so they are terminated
        // and released before it is destroyed.
        endpoint->conferences->Terminate();
        endpoint->services->Terminate();
        endpoint->conferences.reset();
        endpoint->services.reset();
        service.reset();
        endpoint->Destroy();
        endpoint.reset();
        parts.reset();
    });
}

}  // namespace
}  // namespace conference::test
