/*
 * Drives a Profiler under a simulated clock, so a job lasts exactly as long as the test advances
 * time between StartJob and EndJob. The fixture's helpers take a job through its warm-up first,
 * because runs made before that leave its count and total at zero. Later cases reuse the fixture
 * to compare whole report texts, then check how report paths are built, how the global instance is
 * shared, and how settings lead to a CSV file on disk.
 */
#include "zor/medialib/Profiler.h"

#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/SettingKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

class ProfilerTest : public ::testing::Test {
protected:
    // The profiler is never handed this clock, yet measures by it. Declared first, it is in place
    // before the profiler is constructed and outlives it.
    zor::base::test::SimulatedClock m_clock;
    Profiler m_profiler;

    // Gives one run of exactly this length, provided the job is not already open; inside an open
    // run it would only nest.
    void Run(unsigned job, std::chrono::nanoseconds takes) {
        m_profiler.StartJob(job);
        m_clock.Advance(takes);
        m_profiler.EndJob(job);
    }
    // A job past its warm-up runs.
    unsigned WarmJob(const std::string& name) {
        const unsigned job = m_profiler.CreateJob(name);
        // One second dwarfs the millisecond runs the tests use, so a warm-up run that leaked into
        // a total or an average would be obvious.
        for (int i = 0; i < Profiler::kWarmUpRuns; ++i) {
            Run(job, 1s);
        }
        return job;
    }
    // Looks the job up afresh on each call, so call it again after every change. For an empty slot
    // the check fails without ending the test, and the placeholder keeps the caller's expression
    // valid.
    Profiler::Job Record(unsigned job) const {
        auto record = m_profiler.GetJob(job);
        EXPECT_TRUE(record.has_value());
        return record.value_or(Profiler::Job(Profiler::kNoJob, ""));
    }
};

TEST_F(ProfilerTest, MeasuresOnlyAfterEightWarmUpRuns) {
    const unsigned job = m_profiler.CreateJob("encoder");
    // The literal 8 pins the warm-up length; WarmJob uses the constant and would follow a change
    // to it unnoticed.
    for (int i = 0; i < 8; ++i) {
        Run(job, 5ms);
    }
    EXPECT_EQ(Record(job).count, 0u);
    EXPECT_EQ(Record(job).total, zor::base::NtpTime::ZERO_TIME);
    Run(job, 5ms);
    EXPECT_EQ(Record(job).count, 1u);
    EXPECT_NEAR(Record(job).last.TotalSeconds(), 0.005, 1e-6);
}

TEST_F(ProfilerTest, NestedRunsRecordOneDurationFromFirstStartToLastEnd) {
    const unsigned job = WarmJob("nested");
    m_profiler.StartJob(job);
    m_clock.Advance(10ms);
    m_profiler.StartJob(job);
    m_clock.Advance(10ms);
    // Closes only the inner run: depth drops from 2 to 1 and nothing is recorded.
    m_profiler.EndJob(job);
    EXPECT_EQ(Record(job).count, 0u) << "the outer run is still open";
    m_clock.Advance(10ms);
    m_profiler.EndJob(job);
    EXPECT_EQ(Record(job).count, 1u);
    // 10 + 10 + 10 ms: the inner start neither restarts the measurement nor adds a duration of its
    // own.
    EXPECT_NEAR(Record(job).last.TotalSeconds(), 0.030, 1e-6);
    EXPECT_EQ(Record(job).depth, 0);
}

TEST_F(ProfilerTest, UnmatchedEndAndCancelRecordNothing) {
    const unsigned job = WarmJob("unmatched");
    // With no run open, depth has to stay at 0 rather than fall to -1, so that later start and end
    // pairs still balance.
    m_profiler.EndJob(job);
    EXPECT_EQ(Record(job).depth, 0);
    EXPECT_EQ(Record(job).count, 0u);
    m_profiler.StartJob(job);
    m_clock.Advance(3ms);
    m_profiler.CancelJob(job);
    // The first cancel dropped the open run and its 3 ms; this one finds nothing open and must
    // change nothing.
    m_profiler.CancelJob(job);
    EXPECT_EQ(Record(job).depth, 0);
    EXPECT_EQ(Record(job).count, 0u);
    Run(job, 2ms);
    EXPECT_EQ(Record(job).count, 1u);
    m_profiler.ResetJob(job);
    EXPECT_EQ(Record(job).count, 0u);
    EXPECT_TRUE(Record(job).history.empty());
    Run(job, 2ms);
    EXPECT_EQ(Record(job).count, 1u) << "a reset does not repeat the warm-up";
}

TEST_F(ProfilerTest, KeepsTheLatest129Durations) {
    const unsigned job = WarmJob("history");
    // Each run has its own length, so the values left in the history show which runs were dropped.
    for (int i = 1; i <= 130; ++i) {
        Run(job, std::chrono::milliseconds(i));
    }
    const Profiler::Job record = Record(job);
    EXPECT_EQ(record.count, 130u);
    // Fatal on mismatch, because front() and back() below need a history that is not empty.
    ASSERT_EQ(record.history.size(), Profiler::kHistory);
    // Of 130 runs only the oldest, 1 ms, has been pushed out, so the history starts at 2 ms.
    EXPECT_NEAR(record.history.front().TotalSeconds(), 0.002, 1e-6);
    EXPECT_NEAR(record.history.back().TotalSeconds(), 0.130, 1e-6);
    // The total still covers all 130 runs, including the dropped one: 130 * 131 / 2 = 8515 ms, or
    // 8.515 s. The tolerance is wider because rounding can add up over the sum.
    EXPECT_NEAR(record.total.TotalSeconds(), 130 * 131 / 2 / 1000.0, 1e-5);
}

TEST_F(ProfilerTest, DeletedSlotsAreReusedAndEmptySlotsIgnored) {
    EXPECT_EQ(m_profiler.CreateJob("a"), 0u);
    EXPECT_EQ(m_profiler.CreateJob("b"), 1u);
    EXPECT_EQ(m_profiler.CreateJob("c"), 2u);
    m_profiler.DeleteJob(0);
    m_profiler.StartJob(0);  // an empty slot
    m_profiler.StartJob(7);  // outside the table
    EXPECT_FALSE(m_profiler.GetJob(0).has_value());
    EXPECT_EQ(m_profiler.GetJobs().size(), 2u);
    // The freed slot is filled before the table grows, so a job number kept after DeleteJob may
    // come to mean another job.
    EXPECT_EQ(m_profiler.CreateJob("d"), 0u);
    // Jobs are listed by slot, not by age: "d" is the newest but comes first.
    EXPECT_EQ(m_profiler.GetJobs().front()->name, "d");
    m_profiler.Reset();
    EXPECT_TRUE(m_profiler.GetJobs().empty());
}

TEST_F(ProfilerTest, DisabledCreatesAndMeasuresNothing) {
    const unsigned job = WarmJob("x");
    m_profiler.SetEnabled(false);
    EXPECT_EQ(m_profiler.CreateJob("y"), Profiler::kNoJob);
    // CreateJob hands out kNoJob while disabled, so callers can pass it on without checking.
    m_profiler.StartJob(Profiler::kNoJob);
    m_profiler.EndJob(Profiler::kNoJob);
    // The job is already warm, so this run would raise the count to 1 if it were measured.
    Run(job, 1ms);
    EXPECT_EQ(Record(job).count, 0u);
    m_profiler.DeleteJob(job);  // deleting works while disabled
    EXPECT_TRUE(m_profiler.GetJobs().empty());
}

// The reports give true durations in seconds, whole seconds included.
struct ReportCase {
    const char* name;
    std::vector<std::chrono::milliseconds> runs;
    std::string text;
    std::string csv;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class ProfilerReports : public ProfilerTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ProfilerReports, WriteTrueDurationsWithThreeDigits) {
    const unsigned job = WarmJob("H264Encoder");
    for (auto d : GetParam().runs) {
        Run(job, d);
    }
    EXPECT_EQ(GetFormattedJobTotals(m_profiler), GetParam().text);
    EXPECT_EQ(GetCSVFormattedJobTotals(m_profiler), GetParam().csv);
}

// Three digits means significant digits, not decimals: 1250 + 2 + 1 ms is 1.253 s and prints as
// 1.25, while the average, 1.253 / 3 = 0.41766, prints as 0.418. With no measured runs the average
// is 0, not the result of a division by zero. CSV rows end in a comma, the header does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilerReports,
    ::testing::Values(ReportCase{"TwentyMilliseconds",
                                 {20ms},
                                 "Task H264Encoder (#0):\n"
                                 "    Num captures:           1\n"
                                 "    Total QPC count:        0.02\n"
                                 "    Avg QPC time:           0.02\n"
                                 "    Last QPC delta:         0.02\n"
                                 "    Avg time per instance:  0.02\n"
                                 "    Last time:              0.02\n",
                                 "Task name,Count,Last QPC time,Total QPC time\n"
                                 "H264Encoder,1,0.02,0.02,\n"},
                      ReportCase{"OverASecond",
                                 {1250ms, 2ms, 1ms},
                                 "Task H264Encoder (#0):\n"
                                 "    Num captures:           3\n"
                                 "    Total QPC count:        1.25\n"
                                 "    Avg QPC time:           0.418\n"
                                 "    Last QPC delta:         0.001\n"
                                 "    Avg time per instance:  0.418\n"
                                 "    Last time:              0.001\n",
                                 "Task name,Count,Last QPC time,Total QPC time\n"
                                 "H264Encoder,3,0.001,1.25,\n"},
                      ReportCase{"NotYetMeasured",
                                 {},
                                 "Task H264Encoder (#0):\n"
                                 "    Num captures:           0\n"
                                 "    Total QPC count:        0\n"
                                 "    Avg QPC time:           0\n"
                                 "    Last QPC delta:         0\n"
                                 "    Avg time per instance:  0\n"
                                 "    Last time:              0\n",
                                 "Task name,Count,Last QPC time,Total QPC time\n"
                                 "H264Encoder,0,0,0,\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfilerReport, EmptyProfilerGivesEmptyTexts) {
    Profiler p;
    EXPECT_EQ(GetFormattedJobTotals(p), "");
    // Without jobs even the CSV header is left out.
    EXPECT_EQ(GetCSVFormattedJobTotals(p), "");
}

struct PathCase {
    const char* folder;
    const char* path;
};

class ProfilerReportPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProfilerReportPaths, TrimTheFolderAndNameTheFileByTime) {
    EXPECT_EQ(ProfilerReportPath(GetParam().folder, "03-07-2026--1405"), GetParam().path);
}

// Whitespace goes from both ends, and a trailing slash is not doubled. A folder that is blank
// after trimming gives an empty path, not a file in the root directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilerReportPaths,
    ::testing::Values(PathCase{"/tmp/prof ", "/tmp/prof/Profiler-03-07-2026--1405.csv"},
                      PathCase{"/tmp/prof/", "/tmp/prof/Profiler-03-07-2026--1405.csv"},
                      PathCase{"\t\r\n\f logs", "logs/Profiler-03-07-2026--1405.csv"},
                      PathCase{"", ""}, PathCase{" \t\n", ""}));

TEST(GlobalProfiler, IsSharedUntilCleared) {
    const std::shared_ptr<Profiler> first = GetGlobalProfiler();
    EXPECT_EQ(GetGlobalProfiler(), first);
    EXPECT_TRUE(first->IsEnabled());
    ClearGlobalProfiler();
    const std::shared_ptr<Profiler> second = GetGlobalProfiler();
    // Holding the first instance keeps its address from being reused, so differing pointers prove
    // that a new profiler was made.
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->IsEnabled()) << "a holder keeps the old one";
}

TEST(ProfilerSettings, EnableFromSettingsAndDumpTheCsvIntoTheFolder) {
    zor::base::test::SimulatedClock clock;
    zor::test::TempDir dir;
    auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"));
    Profiler p;
    LoadProfilerSettings(p, settings);
    EXPECT_FALSE(p.IsEnabled()) << "off by default";
    long error = 0;
    ASSERT_TRUE(settings.WriteBoolean(settingkeys::ENABLE_PROFILER, true, error));
    // The report gets a folder apart from settings.conf, so the file count below sees nothing
    // else. It must exist beforehand, since dumping does not create it.
    std::filesystem::create_directory(dir.Path("out"));
    ASSERT_TRUE(settings.WriteString(settingkeys::PROFILER_PATH, dir.Path("out") + " ", error));
    LoadProfilerSettings(p, settings);
    ASSERT_TRUE(p.IsEnabled());
    const unsigned job = p.CreateJob("scaler");
    // Eight warm-up runs plus one that is measured, hence the count of 1 in the CSV.
    for (int i = 0; i < 9; ++i) {
        p.StartJob(job);
        clock.Advance(4ms);
        p.EndJob(job);
    }
    DumpProfiler(p, settings);
    EXPECT_TRUE(p.IsEnabled());
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("out"))) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    // rfind with position 0 is a prefix test; the rest of the name depends on the time of the
    // dump.
    EXPECT_EQ(files[0].filename().string().rfind("Profiler-", 0), 0u);
    EXPECT_EQ(files[0].extension(), ".csv");
    std::ifstream in(files[0]);
    std::stringstream content;
    content << in.rdbuf();
    // The file holds the CSV report plus one more newline, which gives the blank line at the end.
    EXPECT_EQ(content.str(),
              "Task name,Count,Last QPC time,Total QPC time\nscaler,1,0.004,0.004,\n\n");

    // A folder that does not exist: nothing written, nothing thrown.
    ASSERT_TRUE(settings.WriteString(settingkeys::PROFILER_PATH, dir.Path("missing"), error));
    DumpProfiler(p, settings);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing")));
}

}  // namespace
}  // namespace zor::medialib
