// The notification service over its three real agents and fakes of the
// endpoint: starting and stopping, and where each report goes.

#include "recording/NotificationService.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "LogCapture.h"
#include "NoticeFakes.h"
#include "NoticeServiceEvents.h"

namespace recording::notice_test {
namespace {

using zor::net::test::LogCapture;

constexpr int kEstablished = call_state::kEstablished;

class NotificationServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeEndpoint> endpoint = std::make_shared<FakeEndpoint>();
    std::vector<std::string> events;
    NoticeServiceEvents handler{events};
    std::unique_ptr<NotificationService> service = [this] {
        auto made = std::make_unique<NotificationService>(endpoint);
        made->AddHandler(&handler);
        return made;
    }();
};

TEST_F(NotificationServiceTest, StartsOnceAndStopsAlways) {
    EXPECT_TRUE(service->Stop());  // never started
    EXPECT_FALSE(service->IsStarted());
    auto call = endpoint->AddCall("call-1", kEstablished);
    ASSERT_TRUE(service->Start());
    EXPECT_TRUE(service->IsStarted());
    EXPECT_EQ(endpoint->sessions.size(), 1u);
    EXPECT_TRUE(service->Start());  // creates nothing
    EXPECT_EQ(endpoint->sessions.size(), 1u);
    EXPECT_EQ(call->HandlerCount(), 1u);
    EXPECT_TRUE(service->Stop());
    EXPECT_FALSE(service->IsStarted());
    EXPECT_TRUE(endpoint->sessions.empty());
    EXPECT_EQ(call->HandlerCount(), 0u);
    EXPECT_EQ(endpoint->HandlerCount(), 0u);
    EXPECT_EQ(endpoint->conferences->HandlerCount(), 0u);
    // And again, with new agents.
    ASSERT_TRUE(service->Start());
    EXPECT_EQ(endpoint->sessions.size(), 1u);
}

TEST_F(NotificationServiceTest, EndpointGoneAtStartIsFalse) {
    endpoint.reset();
    EXPECT_FALSE(service->Start());
    EXPECT_FALSE(service->IsStarted());
}

// An agent that cannot activate: the failure is logged and rethrown and
// nothing stays subscribed.
struct StartFailureCase {
    const char* name;
    bool csta;
    bool conferences;
    const char* reason;
};

class NotificationServiceStartFailureTest : public NotificationServiceTest,
                                            public ::testing::WithParamInterface<StartFailureCase> {
};

TEST_P(NotificationServiceStartFailureTest, LeavesNothingSubscribed) {
    const StartFailureCase& c = GetParam();
    endpoint->cstaEnabled = c.csta;
    auto conferences = endpoint->conferences;
    if (!c.conferences) {
        endpoint->conferences.reset();
    }
    auto call = endpoint->AddCall("call-1", kEstablished);
    LogCapture log("recording.nfservice", zor::log::Priority::Error);
    try {
        service->Start();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.reason);
    }
    EXPECT_EQ(
        log.Messages(zor::log::Priority::Error),
        std::vector<std::string>{std::string("Start: Can't start service. Reason - ") + c.reason});
    EXPECT_FALSE(service->IsStarted());
    EXPECT_EQ(endpoint->HandlerCount(), 0u);
    EXPECT_EQ(call->HandlerCount(), 0u);
    EXPECT_TRUE(endpoint->sessions.empty());
    EXPECT_EQ(conferences->HandlerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationServiceStartFailureTest,
    ::testing::Values(
        // "EnableCSTA" off (its default) keeps the whole service from starting.
        StartFailureCase{"CstaDisabled", false, true, "Can't activate. CSTA is disabled"},
        // The remote agent activated first and is undone again.
        StartFailureCase{"NoConferences", true, false, "Can't activate. No conferences"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationServiceTest, FarEndReportReachesTheHandlersOnly) {
    auto call = endpoint->AddCall("call-1", kEstablished);
    auto self = std::make_shared<FakeParticipant>(true, participant_state::kConnected);
    endpoint->conferences->Add(std::make_shared<FakeConference>(conference_state::kActive, self));
    ASSERT_TRUE(service->Start());
    endpoint->SessionOf(call.get())->Receive(1, "RecordEvent callID=call-1 cause=3");
    EXPECT_EQ(events, std::vector<std::string>{"remote 1 0"});
    EXPECT_EQ(handler.subjects, std::vector<const void*>{call.get()});
    EXPECT_TRUE(self->notifications.empty());
}

TEST_F(NotificationServiceTest, ConferenceReportsGoToTheirOwnEvents) {
    auto conference = std::make_shared<FakeConference>(conference_state::kActive);
    endpoint->conferences->Add(conference);
    ASSERT_TRUE(service->Start());
    auto participant = std::make_shared<FakeParticipant>(false, participant_state::kConnected);
    conference->Recording(participant, KDRSS_Recording, KDRSSRC_None);
    conference->Recording(nullptr, KDRSS_Stopped, KDRSSRC_None);
    EXPECT_EQ(events, (std::vector<std::string>{"participant 1 0", "conference 3 0"}));
    EXPECT_EQ(handler.subjects, (std::vector<const void*>{participant.get(), conference.get()}));
}

TEST_F(NotificationServiceTest, FailingHandlerIsLoggedAndOthersStillReceive) {
    std::vector<std::string> second;
    NoticeServiceEvents failing(events, "a:");
    NoticeServiceEvents other(second, "b:");
    failing.fails = true;
    other.fails = true;
    service->AddHandler(&failing);
    service->AddHandler(&other);
    auto conference = std::make_shared<FakeConference>(conference_state::kActive);
    endpoint->conferences->Add(conference);
    ASSERT_TRUE(service->Start());
    LogCapture log("recording.notoficationevents", zor::log::Priority::Error);
    conference->Recording(nullptr, KDRSS_Recording, KDRSSRC_None);
    EXPECT_EQ(second, std::vector<std::string>{"b:conference 1 0"});
    EXPECT_EQ(log.Count("Failed: Failed to raise OnConferenceRecordingStateChanged event"), 2u);
    service->RemoveHandler(&failing);
    service->RemoveHandler(&other);
}

TEST_F(NotificationServiceTest, AfterStopNothingIsReported) {
    auto conference = std::make_shared<FakeConference>(conference_state::kActive);
    endpoint->conferences->Add(conference);
    ASSERT_TRUE(service->Start());
    service->Stop();
    conference->Recording(nullptr, KDRSS_Recording, KDRSSRC_None);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(conference->HandlerCount(), 0u);
}

}  // namespace
}  // namespace recording::notice_test
