#include "zor/log/MemoryAppender.h"

#include <gtest/gtest.h>

#include <memory>

#include "JsonText.h"
#include "zor/log/Appender.h"
#include "zor/log/Event.h"

namespace zor::log {
namespace {

using zor::test::CompactJson;
using zor::test::ParseJson;

EventPtr Line(std::string text) {
    return std::make_shared<PreformattedEvent>(std::move(text));
}

std::unique_ptr<MemoryAppender> MakeMemory(const std::string& config) {
    std::unique_ptr<Appender> appender = AppenderFactory::create(ParseJson(config));
    auto* memory = dynamic_cast<MemoryAppender*>(appender.get());
    if (memory == nullptr) {
        return nullptr;
    }
    appender.release();
    return std::unique_ptr<MemoryAppender>(memory);
}

std::string CurrentLog(const MemoryAppender& appender) {
    std::string log;
    EXPECT_TRUE(appender.GetCurrentLog(log));
    return log;
}

TEST(MemoryAppenderTest, WritesLaidOutLinesIntoTheRingOnItsLoggerThread) {
    auto appender = MakeMemory(
        R"({"type":"memory","size":100,"priority":"trace","tag":"_GenericMemoryMapper_"})");
    ASSERT_TRUE(appender);
    EXPECT_STREQ(appender->getType(), "memory");
    EXPECT_EQ(appender->GetOrdinal(), LoggerThreadMemory);
    EXPECT_EQ(CompactJson(appender->getConfiguration()),
              R"({type:"memory",priority:"trace",tag:"_GenericMemoryMapper_",size:100})");

    appender->Append(Line("abc"));
    appender->Append(std::make_shared<event_with_string>(MakeSharedString("mem.test"),
                                                         Priority::Debug, "through layout"));
    appender->SyncLogger();
    std::string log = CurrentLog(*appender);
    EXPECT_EQ(log.rfind("abc", 0), 0u);
    EXPECT_NE(log.find("through layout"), std::string::npos);
    EXPECT_EQ(appender->GetCurrentLogSize(), log.size());
}

TEST(MemoryAppenderTest, AbsentSizeGivesTwoMebibytes) {
    auto appender = MakeMemory(R"({"type":"memory"})");
    ASSERT_TRUE(appender);
    EXPECT_EQ(CompactJson(appender->getConfiguration()),
              R"({type:"memory",priority:"<not set>",size:2097152})");
}

TEST(MemoryAppenderTest, UpdateKeepsLogForSameSizeAndEmptiesItForAnother) {
    auto appender = MakeMemory(R"({"type":"memory","size":100})");
    ASSERT_TRUE(appender);
    appender->Append(Line("kept"));
    appender->SyncLogger();
    appender->UpdateConfiguration(ParseJson(R"({"size":100,"priority":"info"})"));
    EXPECT_EQ(CurrentLog(*appender), "kept");
    EXPECT_EQ(appender->GetPriority().GetLevel(), Priority::Info);

    appender->UpdateConfiguration(ParseJson(R"({"size":200})"));
    EXPECT_EQ(CurrentLog(*appender), "");
    EXPECT_EQ(appender->GetRegionForTest().size(), 200u + 102);
}

// "size": -1 reads as the largest unsigned number; it must be refused, not
// allocated.
TEST(MemoryAppenderTest, OversizedRingIsRefused) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MakeMemory(R"({"type":"memory","size":-1})"), nullptr);
    EXPECT_EQ(MakeMemory(R"({"type":"memory","size":1073741825})"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("above the limit"), std::string::npos);

    auto appender = MakeMemory(R"({"type":"memory","size":100})");
    ASSERT_TRUE(appender);
    appender->Append(Line("kept"));
    appender->SyncLogger();
    testing::internal::CaptureStderr();
    EXPECT_THROW(appender->UpdateConfiguration(ParseJson(R"({"size":-1})")),
                 Appender::CreateException);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(CurrentLog(*appender), "kept");
}

TEST(MemoryAppenderTest, DestructionWipesTheMarkersOnTheLoggerThread) {
    auto appender = MakeMemory(R"({"type":"memory","size":100})");
    ASSERT_TRUE(appender);
    appender->Append(Line("last words"));
    std::string released;
    appender->SetReleaseObserverForTest([&](std::string_view region) { released = region; });
    appender.reset();
    ASSERT_EQ(released.size(), 202u);
    EXPECT_EQ(released.substr(0, 35), std::string(35, '0'));
    EXPECT_EQ(released.substr(166, 35), std::string(35, '0'));
    EXPECT_NE(released.find("last words"), std::string::npos) << "queued text written first";
}

}  // namespace
}  // namespace zor::log
