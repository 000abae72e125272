/*
 * Installs sinks that record what they receive and checks the category, level and formatted text
 * of each line. The current sink is shared state: SetLogSink swaps it and returns the one before,
 * so a test must put that one back.
 */
#include "zor/base/LogSink.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogSinkCapture.h"
#include "zor/base/Thread.h"

namespace zor::base {
namespace {

// Ends at once, since only the lines logged while starting matter.
class NamedThread : public Thread {
public:
    explicit NamedThread(const char* name) : Thread(name, Normal) {}

protected:
    int Run() override { return 0; }
};

TEST(LogSinkTest, ThreadStartLinesReachTheSinkOnCategoryThread) {
    test::LogSinkCapture capture("thread");
    NamedThread thread("fallback");
    // Must come before Start: the refused creation is what makes it fall back to default
    // scheduling and log the first line.
    Thread::FailNextCreateForTest(EPERM);
    thread.Start();
    thread.Join();
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{
                  "debug: Thread \"fallback\": round-robin scheduling not permitted, starting it "
                  "with the default scheduling",
                  "debug: Starting thread \"fallback\""}));
}

// Takes lines up to `threshold` and keeps "<category>|<level>|<text>".
class ThresholdSink final : public LogSink {
public:
    explicit ThresholdSink(LogLevel threshold) : m_threshold(threshold) {}
    // Smaller numbers are more severe: with Warn (4) as the threshold, Error (3) passes and Debug
    // does not.
    bool IsEnabled(const char*, LogLevel level) const override { return level <= m_threshold; }
    void Write(const char* category, LogLevel level, std::string_view text) override {
        lines.push_back(std::string(category) + "|" + std::to_string(static_cast<int>(level)) +
                        "|" + std::string(text));
    }
    std::vector<std::string> lines;

private:
    LogLevel m_threshold;
};

TEST(LogSinkTest, LinesAboveTheSinkThresholdAreNotWritten) {
    ThresholdSink sink(LogLevel::Warn);
    LogSink* const previous = SetLogSink(&sink);
    LogLine("a.b", LogLevel::Error, "%d %s", 7, "x");
    LogLine("a.b", LogLevel::Debug, "%d", 8);
    LogLine("c", LogLevel::Warn, "w");
    // Removing the sink hands back the one installed above; the next line then has nowhere to go.
    EXPECT_EQ(SetLogSink(nullptr), &sink);
    LogLine("a.b", LogLevel::Fatal, "dropped without a sink");
    EXPECT_EQ(SetLogSink(previous), nullptr);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"a.b|3|7 x", "c|4|w"}));
}

}  // namespace
}  // namespace zor::base
