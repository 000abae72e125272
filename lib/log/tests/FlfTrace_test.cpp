/*
 * Checks the lines that a scoped FlfTrace object logs when it is constructed and when it goes out
 * of scope. The fixture attaches a recording appender to one category, and each test sets that
 * category's priority before creating a trace. Traces live in inner blocks, so their exit lines
 * are written before the messages are compared.
 */
#include "zor/log/FlfTrace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RecordingAppender.h"

namespace zor::log {
namespace {

class FlfTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Category::GetRoot().Reset();
        auto appender = std::make_unique<test::RecordingAppender>();
        // Taken before the move below, which leaves the unique_ptr null.
        m_record = appender.get();
        m_category.AddAppender(std::move(appender));
    }
    void TearDown() override { Category::GetRoot().Reset(); }

    Category& m_category = Category::GetInstance("flftrace.test");
    test::RecordingAppender* m_record = nullptr;
};

TEST_F(FlfTraceTest, EnterAndExitAtTrace) {
    m_category.SetPriority(Priority::Trace);
    {
        FlfTrace trace(m_category, "OnStart");
        // The trace is still in scope here, so only its enter line may exist.
        EXPECT_EQ(m_record->Messages(), std::vector<std::string>{"OnStart(): enter"});
    }
    { FlfTrace trace(m_category, "OnFrame", "pt %d len %u", 8, 160u); }
    {
        FlfTrace trace(m_category, "Find");
        trace.SetExitDetail("item was found");
    }
    EXPECT_EQ(m_record->Messages(),
              (std::vector<std::string>{"OnStart(): enter", "OnStart(): exit",
                                        "OnFrame(): enter - pt 8 len 160", "OnFrame(): exit",
                                        "Find(): enter", "Find(): exit - item was found"}));
}

TEST_F(FlfTraceTest, SilentBelowTraceAndDetailBounded) {
    m_category.SetPriority(Priority::Debug);
    { FlfTrace trace(m_category, "OnStop"); }
    EXPECT_EQ(m_record->Count(), 0u);

    m_category.SetPriority(Priority::Trace);
    const std::string longText(1000, 'x');
    { FlfTrace trace(m_category, "Op", "%s", longText.c_str()); }
    const auto messages = m_record->Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The limit applies to the detail alone: the "Op(): enter - " prefix comes on top of the
    // kMaxDetail - 1 characters kept.
    EXPECT_EQ(messages[0], "Op(): enter - " + std::string(FlfTrace::kMaxDetail - 1, 'x'));
}

}  // namespace
}  // namespace zor::log
