// The conference agent on fakes of the conference collection, conferences
// and participants: which conferences it watches, whom it tells the local
// state, and what it reports.

#include "recording/ConferenceRecordingNotificationAgent.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "NoticeFakes.h"
#include "NoticeReports.h"

namespace recording::notice_test {
namespace {

using details::ConferenceRecordingNotificationAgent;

constexpr int kConnecting = 5;
constexpr int kActive = conference_state::kActive;
constexpr int kFinished = conference_state::kFinished;
constexpr int kConnected = participant_state::kConnected;
constexpr int kPending = 0;

class ConferenceAgentTest : public ::testing::Test {
protected:
    void Activate() {
        agent = std::make_unique<ConferenceRecordingNotificationAgent>(endpoint);
        reports = std::make_unique<NoticeReports>(*agent);
        agent->activate();
    }
    std::shared_ptr<FakeConference> AddConference(int state, bool selfConnected) {
        auto self = std::make_shared<FakeParticipant>(true, selfConnected ? kConnected : kPending);
        auto conference = std::make_shared<FakeConference>(state, self);
        endpoint->conferences->Add(conference);
        return conference;
    }

    std::shared_ptr<FakeEndpoint> endpoint = std::make_shared<FakeEndpoint>();
    std::unique_ptr<ConferenceRecordingNotificationAgent> agent;
    std::unique_ptr<NoticeReports> reports;
};

struct ActivationCase {
    const char* name;
    bool endpoint;
    bool csta;
    bool conferences;
    const char* error;
};

class ConferenceAgentActivationTest : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(ConferenceAgentActivationTest, RefusesWithoutEndpointCstaOrConferences) {
    const ActivationCase& c = GetParam();
    auto endpoint = std::make_shared<FakeEndpoint>();
    endpoint->cstaEnabled = c.csta;
    auto conferences = endpoint->conferences;
    if (!c.conferences) {
        endpoint->conferences.reset();
    }
    std::weak_ptr<EndpointView> weak;
    if (c.endpoint) {
        weak = endpoint;
    }
    ConferenceRecordingNotificationAgent agent(weak);
    try {
        agent.activate();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(conferences->HandlerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConferenceAgentActivationTest,
                         ::testing::Values(ActivationCase{"EndpointGone", false, true, true,
                                                          "Can't activate. Endpoint is null"},
                                           ActivationCase{"CstaDisabled", true, false, true,
                                                          "Can't activate. CSTA is disabled"},
                                           ActivationCase{"NoConferences", true, true, false,
                                                          "Can't activate. No conferences"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConferenceAgentTest, WatchesUnfinishedConferencesAndNewOnesUntilTheyEnd) {
    auto active = AddConference(kActive, true);
    auto connecting = AddConference(kConnecting, false);
    auto finished = AddConference(kFinished, false);
    auto invalid = AddConference(conference_state::kInvalid, false);
    Activate();
    EXPECT_EQ(endpoint->conferences->HandlerCount(), 1u);
    EXPECT_EQ(active->HandlerCount(), 1u);
    EXPECT_EQ(connecting->HandlerCount(), 1u);
    EXPECT_EQ(finished->HandlerCount(), 0u);
    EXPECT_EQ(invalid->HandlerCount(), 0u);

    auto later = std::make_shared<FakeConference>(kConnecting);
    endpoint->conferences->Create(later);
    EXPECT_EQ(later->HandlerCount(), 1u);
    endpoint->conferences->Remove(later);
    EXPECT_EQ(later->HandlerCount(), 0u);

    // Finished: its later reports are not seen.
    active->Change(kFinished);
    EXPECT_EQ(active->HandlerCount(), 0u);
    active->Recording(nullptr, KDRSS_Recording, KDRSSRC_None);
    EXPECT_TRUE(reports->reports.empty());
    connecting->Change(kActive);
    EXPECT_EQ(connecting->HandlerCount(), 1u);

    reports.reset();
    agent.reset();
    EXPECT_EQ(endpoint->conferences->HandlerCount(), 0u);
    EXPECT_EQ(connecting->HandlerCount(), 0u);
}

// notify: only the first active conference is told, through a connected
// self participant; the flag is set for Recording only.
struct NotifyCase {
    const char* name;
    std::vector<std::pair<int, bool>> conferences;  // state, self connected
    KDRecordingSessionState state;
    std::vector<std::vector<bool>> told;  // per conference
};

class ConferenceAgentNotifyTest : public ConferenceAgentTest,
                                  public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(ConferenceAgentNotifyTest, TellsTheFirstActiveConference) {
    const NotifyCase& c = GetParam();
    std::vector<std::shared_ptr<FakeConference>> list;
    for (const auto& [state, connected] : c.conferences) {
        list.push_back(AddConference(state, connected));
    }
    Activate();
    agent->notify(c.state, KDRSSRC_InsufficientDiskSpace);
    std::vector<std::vector<bool>> told;
    for (const auto& conference : list) {
        told.push_back(conference->self->notifications);
    }
    EXPECT_EQ(told, c.told);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConferenceAgentNotifyTest,
    ::testing::Values(NotifyCase{"Recording", {{kActive, true}}, KDRSS_Recording, {{true}}},
                      NotifyCase{"Paused", {{kActive, true}}, KDRSS_Paused, {{false}}},
                      NotifyCase{"Stopped", {{kActive, true}}, KDRSS_Stopped, {{false}}},
                      NotifyCase{"StillConnecting", {{kConnecting, true}}, KDRSS_Recording, {{}}},
                      NotifyCase{"SelfNotConnected", {{kActive, false}}, KDRSS_Recording, {{}}},
                      NotifyCase{"TwoActiveFirstOnly",
                                 {{kConnecting, true}, {kActive, true}, {kActive, true}},
                                 KDRSS_Recording,
                                 {{}, {true}, {}}},
                      // The first active one is chosen even when its self participant
                      // cannot be told.
                      NotifyCase{"FirstActiveNotConnected",
                                 {{kActive, false}, {kActive, true}},
                                 KDRSS_Recording,
                                 {{}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConferenceAgentTest, NotifyFailuresReachTheCaller) {
    auto conference = AddConference(kActive, true);
    conference->self->during = [] { throw std::runtime_error("incompatible"); };
    Activate();
    EXPECT_THROW(agent->notify(KDRSS_Recording, KDRSSRC_None), std::runtime_error);
    endpoint.reset();
    try {
        agent->notify(KDRSS_Recording, KDRSSRC_None);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't notify. Endpoint is null");
    }
}

TEST_F(ConferenceAgentTest, ReportsTheMeetingOrOneParticipant) {
    auto conference = AddConference(kActive, true);
    Activate();
    auto other = std::make_shared<FakeParticipant>(false, kConnected);
    conference->Recording(nullptr, KDRSS_Recording, KDRSSRC_None);
    conference->Recording(other, KDRSS_Stopped, KDRSSRC_InsufficientDiskSpace);
    EXPECT_EQ(reports->reports,
              (std::vector<NoticeReport>{
                  {2, conference.get(), KDRSS_Recording, KDRSSRC_None},
                  {3, other.get(), KDRSS_Stopped, KDRSSRC_InsufficientDiskSpace}}));
    EXPECT_TRUE(reports->fromItself);
}

TEST_F(ConferenceAgentTest, SelfConnectingWithoutRecordingTellsNothing) {
    auto conference = AddConference(kActive, false);
    Activate();
    conference->ParticipantChanged(conference->self, kConnected);
    EXPECT_TRUE(conference->self->notifications.empty());
}

}  // namespace
}  // namespace recording::notice_test
