#include "zor/log/LogInterface.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RecordingAppender.h"
#include "zor/log/Category.h"

namespace zor::log {
namespace {

using test::RecordingAppender;

class LogInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { Category::GetRoot().Reset(); }
    void TearDown() override {
        Appender::m_bNoLogging = false;
        Category::GetRoot().Reset();
    }

    static RecordingAppender* Record(Category& c) {
        auto appender = std::make_unique<RecordingAppender>();
        RecordingAppender* raw = appender.get();
        c.AddAppender(std::move(appender));
        return raw;
    }
};

TEST_F(LogInterfaceTest, ExportedUnderPlainNames) {
    const char* names[] = {"LogFatal",  "LogCritical", "LogError",          "LogWarn",
                           "LogNotice", "LogInfo",     "LogDebug",          "LogTrace",
                           "LogV",      "LogVL",       "FindAppenderByTag", "setNoLogging"};
    for (const char* name : names) {
        EXPECT_NE(::dlsym(RTLD_DEFAULT, name), nullptr) << name;
    }
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "LogFatal"), reinterpret_cast<void*>(&LogFatal));
}

TEST_F(LogInterfaceTest, EachFunctionLogsAtItsLevel) {
    Category& c = Category::GetInstance("ci.levels");
    c.SetPriority(Priority::Trace);
    RecordingAppender* rec = Record(c);
    LogFatal("ci.levels", "%s", "f");
    LogCritical("ci.levels", "%s", "c");
    LogError("ci.levels", "%s", "e");
    LogWarn("ci.levels", "%s", "w");
    LogNotice("ci.levels", "%s", "n");
    LogInfo("ci.levels", "%s", "i");
    LogDebug("ci.levels", "%s", "d");
    LogTrace("ci.levels", "%s=%d", "t", 8);
    std::vector<int> levels;
    for (const EventPtr& e : rec->Events()) {
        levels.push_back(e->GetPriority());
        EXPECT_EQ(e->GetCategoryName(), "ci.levels");
    }
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(rec->Messages().back(), "t=8");
}

TEST_F(LogInterfaceTest, ThresholdOfTheNamedCategory) {
    Category& c = Category::GetInstance("ci.thr");
    RecordingAppender* rec = Record(c);
    c.SetPriority(Priority::Debug);
    LogTrace("ci.thr", "dropped");
    EXPECT_EQ(rec->Count(), 0u);
    c.SetPriority(Priority::Trace);
    LogTrace("ci.thr", "kept");
    EXPECT_EQ(rec->Count(), 1u);
}

TEST_F(LogInterfaceTest, LevelNumbersOfLogV) {
    Category& c = Category::GetInstance("ci.v");
    c.SetPriority(Priority::Trace);
    RecordingAppender* rec = Record(c);
    for (int level = 0; level <= 7; ++level) {
        LogVL(level, "ci.v", "level %d", level);
    }
    ASSERT_EQ(rec->Count(), 8u);
    for (int level = 0; level <= 7; ++level) {
        EXPECT_EQ(rec->Events()[level]->GetPriority(), level + 1);
        EXPECT_EQ(rec->Messages()[level], "level " + std::to_string(level));
    }

    EXPECT_EQ(Category::GetNamePriorityMap().count("ci.vnew8"), 0u);
    LogVL(8, "ci.vnew8", "nothing");
    LogVL(-1, "ci.vnewneg", "nothing");
    EXPECT_EQ(rec->Count(), 8u);
    EXPECT_EQ(Category::GetNamePriorityMap().count("ci.vnew8"), 1u);
    EXPECT_EQ(Category::GetNamePriorityMap().count("ci.vnewneg"), 1u);
}

TEST_F(LogInterfaceTest, EmptyNameLogsOnRoot) {
    RecordingAppender* rec = Record(Category::GetRoot());
    LogError("", "on root %d", 1);
    LogError("ROOT", "on root %d", 2);
    ASSERT_EQ(rec->Count(), 2u);
    EXPECT_EQ(rec->Events()[0]->GetCategoryName(), "root");
}

TEST_F(LogInterfaceTest, FindAppenderByTag) {
    auto appender = std::make_unique<RecordingAppender>();
    appender->SetTag("_GenericMemoryMapper_");
    Appender* raw = appender.get();
    Category::GetRoot().AddAppender(std::move(appender));
    EXPECT_EQ(FindAppenderByTag("_GenericMemoryMapper_"), raw);
    EXPECT_EQ(FindAppenderByTag("nobody registered this"), nullptr);
    EXPECT_EQ(FindAppenderByTag(nullptr), nullptr);
}

TEST_F(LogInterfaceTest, NoLoggingSwitchPrintsItsState) {
    Category& c = Category::GetInstance("ci.nolog");
    RecordingAppender* rec = Record(c);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(setNoLogging(2), 0);
    std::string off = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(off, "Logging is off.\n");
    LogError("ci.nolog", "dropped");
    EXPECT_EQ(rec->Count(), 0u);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(setNoLogging(0), 0);
    EXPECT_EQ(setNoLogging(0), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Logging is on.\nLogging is on.\n");
    LogError("ci.nolog", "kept");
    EXPECT_EQ(rec->Count(), 1u);
}

TEST_F(LogInterfaceTest, ManyThreadsAtOnce) {
    RecordingAppender* rec = Record(Category::GetInstance("ci.mt"));
    Category::GetInstance("ci.mt").SetPriority(Priority::Info);
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string own = "ci.mt.t" + std::to_string(t);
            for (int i = 0; i < kEach; ++i) {
                LogInfo("ci.mt", "thread %d message %d", t, i);
                LogInfo(own.c_str(), "sub %d", i);  // new categories while others log
                LogDebug("ci.mt", "filtered %d", i);
                LogVL(5, "ci.mt", "vl %d %d", t, i);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::vector<std::string> messages = rec->Messages();
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kEach * 3));
    std::set<std::string> unique(messages.begin(), messages.end());
    EXPECT_EQ(unique.count("thread 3 message 499"), 1u);
    EXPECT_EQ(unique.count("vl 7 0"), 1u);
    EXPECT_EQ(unique.count("sub 0"), 1u);
}

}  // namespace
}  // namespace zor::log
