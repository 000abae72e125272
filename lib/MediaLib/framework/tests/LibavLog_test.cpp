// FFmpeg's messages land in our log, at our priorities, not on stderr.

#include "zor/medialib/LibavLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zor::medialib {
namespace {

using zor::log::Priority;
using zor::net::test::LogCapture;

TEST(LibavLog, MessagesReachTheCategoryAtMappedPriorities) {
    InstallLibavLogging();
    InstallLibavLogging();  // a second call changes nothing
    // Captures are set up before the first message, so both the category and stderr see all four.
    LogCapture log("medialib.libav");
    testing::internal::CaptureStderr();
    av_log(nullptr, AV_LOG_ERROR, "broken %d\n", 7);
    av_log(nullptr, AV_LOG_WARNING, "odd\n");
    // INFO is expected one step lower, at Debug, and DEBUG at Trace. The arguments are formatted
    // before they reach the log, and the closing newline is gone: "Qavg: %.3f\n" with 95.781
    // arrives as "Qavg: 95.781".
    av_log(nullptr, AV_LOG_INFO, "Qavg: %.3f\n", 95.781);
    av_log(nullptr, AV_LOG_DEBUG, "detail\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.Messages(Priority::Error), (std::vector<std::string>{"broken 7"}));
    EXPECT_EQ(log.Messages(Priority::Warn), (std::vector<std::string>{"odd"}));
    EXPECT_EQ(log.Messages(Priority::Debug), (std::vector<std::string>{"Qavg: 95.781"}));
    EXPECT_EQ(log.Messages(Priority::Trace), (std::vector<std::string>{"detail"}));
}

}  // namespace
}  // namespace zor::medialib
