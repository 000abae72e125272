// The local-recording agent over a real recording manager and its sessions:
// what it reports, for which sessions, and that a session it followed can
// outlive it.

#include "recording/LocalRecordingNotificationAgent.h"

#include <gtest/gtest.h>

#include <chrono>

#include "NoticeManagerFixture.h"
#include "NoticeReports.h"

namespace recording::notice_test {
namespace {

using details::LocalRecordingNotificationAgent;
using namespace std::chrono_literals;

class LocalAgentTest : public NoticeManagerFixture {
protected:
    void Release() override {
        reports.reset();
        agent.reset();
        sessions.clear();
    }
    void Activate() {
        OnLoop([&] {
            agent = std::make_unique<LocalRecordingNotificationAgent>(endpoint);
            reports = std::make_unique<NoticeReports>(*agent);
            agent->activate();
        });
    }
    std::vector<NoticeReport> Reports() {
        return OnLoop([&] { return reports->reports; });
    }

    std::unique_ptr<LocalRecordingNotificationAgent> agent;
    std::unique_ptr<NoticeReports> reports;
    std::vector<std::shared_ptr<Session>> sessions;
};

TEST_F(LocalAgentTest, RecordingUnderWayIsReportedAtActivation) {
    OnLoop([&] {
        sessions.push_back(NewSession());  // stays Idle
        sessions.push_back(NewSession());
        ASSERT_TRUE(sessions[1]->Start());
        EXPECT_FALSE(agent);
    });
    Activate();
    EXPECT_EQ(Reports(),
              (std::vector<NoticeReport>{{0, sessions[1].get(), KDRSS_Recording, KDRSSRC_None}}));
    OnLoop([&] {
        EXPECT_TRUE(agent->is_local());
        EXPECT_TRUE(reports->fromItself);
        // The session that was still Idle is followed as well.
        EXPECT_EQ(agent->followed_session_count(), 2u);
        sessions[0]->Start();
    });
    EXPECT_EQ(Reports(),
              (std::vector<NoticeReport>{{0, sessions[1].get(), KDRSS_Recording, KDRSSRC_None},
                                         {0, sessions[0].get(), KDRSS_Recording, KDRSSRC_None}}));
}

TEST_F(LocalAgentTest, FollowsEverySessionCreatedAfterActivation) {
    Activate();
    OnLoop([&] {
        sessions.push_back(NewSession());
        sessions.push_back(NewSession());
        // A new session is not reported until it changes.
        EXPECT_TRUE(reports->reports.empty());
        // Both are followed: the second does not take the first's place.
        EXPECT_EQ(agent->followed_session_count(), 2u);
        sessions[0]->Start();
        sessions[1]->Start();
        sessions[0]->Pause();
    });
    EXPECT_EQ(Reports(),
              (std::vector<NoticeReport>{{0, sessions[0].get(), KDRSS_Recording, KDRSSRC_None},
                                         {0, sessions[1].get(), KDRSS_Recording, KDRSSRC_None},
                                         {0, sessions[0].get(), KDRSS_Paused, KDRSSRC_None}}));
}

TEST_F(LocalAgentTest, SessionCreatedAndDeletedUnstartedIsNeverReported) {
    Activate();
    OnLoop([&] {
        auto session = NewSession();
        EXPECT_TRUE(endpoint->manager->DeleteSession(session));
        EXPECT_EQ(agent->followed_session_count(), 0u);
        // Its changes after the deletion are not seen.
        session->set_state(KDRSS_Recording, KDRSSRC_None);
    });
    EXPECT_TRUE(Reports().empty());
}

TEST_F(LocalAgentTest, DiskRunningLowPausesWithReasonOneThenStopEndsTheReports) {
    Activate();
    OnLoop([&] {
        sessions.push_back(NewSession());
        sessions[0]->Start();
    });
    space.Set(200 * recording::test::FakeFreeSpace::kMiB);
    Advance(60s);
    OnLoop([&] {
        EXPECT_EQ(sessions[0]->GetState(), KDRSS_Paused);
        sessions[0]->Stop();
        EXPECT_EQ(agent->followed_session_count(), 0u);
        // Announced, but no longer followed.
        sessions[0]->set_state(KDRSS_Recording, KDRSSRC_None);
    });
    EXPECT_EQ(Reports(), (std::vector<NoticeReport>{
                             {0, sessions[0].get(), KDRSS_Recording, KDRSSRC_None},
                             {0, sessions[0].get(), KDRSS_Paused, KDRSSRC_InsufficientDiskSpace},
                             {0, sessions[0].get(), KDRSS_Stopped, KDRSSRC_None}}));
}

TEST_F(LocalAgentTest, DeletingARecordingSessionReportsItsStopOnly) {
    Activate();
    OnLoop([&] {
        auto first = NewSession();
        auto second = NewSession();
        sessions = {first, second};
        first->Start();
        second->Start();
        EXPECT_TRUE(endpoint->manager->DeleteSession(first));
        // The other session is still followed.
        EXPECT_EQ(agent->followed_session_count(), 1u);
        second->Pause();
    });
    EXPECT_EQ(Reports(),
              (std::vector<NoticeReport>{{0, sessions[0].get(), KDRSS_Recording, KDRSSRC_None},
                                         {0, sessions[1].get(), KDRSS_Recording, KDRSSRC_None},
                                         {0, sessions[0].get(), KDRSS_Stopped, KDRSSRC_None},
                                         {0, sessions[1].get(), KDRSS_Paused, KDRSSRC_None}}));
}

TEST_F(LocalAgentTest, SessionsOutliveTheAgentSafely) {
    Activate();
    OnLoop([&] {
        sessions.push_back(NewSession());
        sessions.push_back(NewSession());
        sessions[0]->Start();
        reports.reset();
        agent.reset();
        // Neither session's signal reaches the destroyed agent.
        sessions[0]->Pause();
        sessions[1]->Start();
        sessions.push_back(NewSession());
        endpoint->manager->DeleteSession(sessions[2]);
    });
}

TEST_F(LocalAgentTest, NoManagerNoSubscriptionAndNoError) {
    OnLoop([&] {
        auto manager = endpoint->manager;
        endpoint->manager.reset();
        agent = std::make_unique<LocalRecordingNotificationAgent>(endpoint);
        reports = std::make_unique<NoticeReports>(*agent);
        EXPECT_NO_THROW(agent->activate());
        sessions.push_back(manager->CreateSession(KDRST_LocalFiles));
        sessions[0]->Start();
        EXPECT_EQ(agent->followed_session_count(), 0u);
        EXPECT_TRUE(reports->reports.empty());
        // notify does nothing and never throws, endpoint or not.
        EXPECT_NO_THROW(agent->notify(KDRSS_Recording, KDRSSRC_None));
        endpoint->manager = manager;
    });
}

}  // namespace
}  // namespace recording::notice_test
