/*
 * Checks that methods of GUI-bound objects abort the process when another thread calls them. The
 * parameterised test takes one table entry, builds the objects in a death-test child process and
 * runs the entry's call there on a new thread. The child's standard error must then match the
 * expected message. Builds with NDEBUG skip the test.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <thread>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/CrashReportService.h"
#include "App/Bridge/FeedbackDataSender.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVConference.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "App/Bridge/ZVParticipant.h"

namespace {

// The GUI-bound objects, made on the GUI thread and used on another.
struct Objects {
    // Members are built in this order and destroyed in reverse, so the folder comes first: the
    // crash service, the settings and the feedback manager use paths inside it.
    QTemporaryDir dir;
    orvo::CrashReportService crashes{dir.filePath(QStringLiteral("cache")), {}};
    orvo::ZVParticipant participant{nullptr};
    orvo::ZVConference conference{nullptr};
    std::shared_ptr<orvo::ZVCallSession> session =
        orvo::ZVCallSession::create(nullptr, orvo::ZVP2PCallRoom::create(nullptr));
    orvo::AppSettings settings{dir.filePath(QStringLiteral("Orvo.conf"))};
    orvo::FeedbackDataSender sender{{}, {}};
    orvo::ZVFeedbackManager feedback{settings, sender, [this] {
                                         orvo::FeedbackEnvironment env;
                                         env.cacheFolder = dir.filePath(QStringLiteral("cache"));
                                         env.logFolder = dir.filePath(QStringLiteral("logs"));
                                         return env;
                                     }()};
};

// One entry of each class, called off the GUI thread.
struct Entry {
    const char* name;
    std::function<void(Objects&)> call;
};

const Entry kEntries[] = {
    {"CrashReportService::start", [](Objects& o) { o.crashes.start(); }},
    {"CrashReportService::setUserConfirmationHandler",
     [](Objects& o) { o.crashes.setUserConfirmationHandler({}); }},
    {"ZVParticipant::hold", [](Objects& o) { o.participant.hold(); }},
    {"ZVConference::muteAll", [](Objects& o) { o.conference.muteAll(); }},
    {"ZVCallSession::sendDTMFTone", [](Objects& o) { o.session->sendDTMFTone(1); }},
    {"ZVFeedbackManager::setFeedbackUserName",
     [](Objects& o) { o.feedback.setFeedbackUserName(QStringLiteral("a"), {}); }},
    {"ZVFeedbackManager::tarnwickDidFinishSendingFeedback",
     [](Objects& o) { o.feedback.tarnwickDidFinishSendingFeedback(); }},
};

class GuiThreadChecksTest : public testing::TestWithParam<Entry> {};

TEST_P(GuiThreadChecksTest, OffTheGuiThreadAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled out";
#else
    // This style starts the test binary afresh for the child instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Entry& entry = GetParam();
    // The objects are made inside the statement, so they live in the child alone. A call that
    // returns normally lets the statement finish, which fails the test.
    EXPECT_DEATH(
        {
            Objects objects;
            std::thread([&] { entry.call(objects); }).join();
        },
        "called off the GUI thread")
        << entry.name;
#endif
}

INSTANTIATE_TEST_SUITE_P(Entries, GuiThreadChecksTest, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<Entry>& info) {
                             // gtest accepts only letters, digits and underscores here, so
                             // "ZVConference::muteAll" becomes "ZVConference_muteAll". An entry
                             // name without "::" would make replace throw.
                             std::string name = info.param.name;
                             name.replace(name.find("::"), 2, "_");
                             return name;
                         });

}  // namespace
