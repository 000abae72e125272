/*
 * Compares the text BasicLayout makes from log events with expected lines, byte for byte. An event
 * comes from loging_event_factory, Make pins its time, thread and context, and Format runs it
 * through a fresh layout. The expected times are in UTC, so the fixture changes the process's TZ
 * for the length of a test and then puts it back. The application name is static state of
 * BasicLayout and is cleared after each test for the same reason. A parameterized suite on top of
 * the same fixture covers how a message is cut into lines.
 */
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "zor/log/Context.h"
#include "zor/log/Event.h"
#include "zor/log/Layout.h"

namespace zor::log {
namespace {

// 16 December 2023, 16:40:04.123456 UTC.
Event::TimePoint ExampleTime() {
    // tm counts years from 1900 and months from 0, so 2023 is stored as 123 and December as 11.
    struct tm t = {};
    t.tm_year = 2023 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 16;
    t.tm_hour = 16;
    t.tm_min = 40;
    t.tm_sec = 4;
    // timegm reads the fields as UTC whatever TZ says, where mktime would shift them by the local
    // zone.
    time_t seconds = ::timegm(&t);
    // The microseconds go beyond what the layout prints: .123456 must come out as .123.
    return Event::TimePoint(std::chrono::seconds(seconds) + std::chrono::microseconds(123456));
}

class BasicLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // The value is copied because setenv below may invalidate the pointer that getenv
        // returned.
        m_savedTz = tz ? tz : "";
        // An unset TZ and an empty one both leave m_savedTz empty; this flag tells them apart, so
        // that TearDown unsets the variable only if it was unset before.
        m_hadTz = tz != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        // Without this a name set by one test would prefix the lines of the next.
        BasicLayout::SetApplicationName("");
        if (m_hadTz) {
            ::setenv("TZ", m_savedTz.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // An event as a given thread made it at the example time.
    static EventPtr Make(EventPtr event, const char* thread, const char* context = nullptr) {
        // These setters overwrite what the event recorded when it was made, so the output doesn't
        // depend on when or on which thread the test runs. The event is changed in place and the
        // same pointer returned. A null thread or context is passed on as a null string, which
        // leaves that part out of the line.
        event->SetTimeForTest(ExampleTime());
        event->SetThreadForTest(thread ? MakeSharedString(thread) : nullptr, 4711);
        event->SetContextForTest(context ? MakeSharedString(context) : nullptr);
        return event;
    }

    static std::string Format(const EventPtr& event) { return BasicLayout().Format(*event); }

    std::string m_savedTz;
    bool m_hadTz = false;
};

// The bracket reads thread[id], thread/context[id] or, with neither name, just the id.
TEST_F(BasicLayoutTest, WorkedExamplesAreByteExact) {
    auto endpoint = MakeSharedString("endpoint.endpoint");
    auto tcp = MakeSharedString("net.tcp");

    EXPECT_EQ(Format(Make(loging_event_factory::createFormatted(endpoint, Priority::Info,
                                                                "%s(): enter", "Initialize"),
                          "DefDisp")),
              "Dec 16 16:40:04.123 [DefDisp[4711]] endpoint.endpoint info: Initialize(): enter\n");

    // The context has a slash and spaces of its own, which are printed unchanged after the slash
    // that follows the thread name.
    std::string context = "Stop Tx audio/1";
    EXPECT_EQ(
        Format(Make(loging_event_factory::create(endpoint, Priority::Debug, "stopping"), "DefDisp",
                    context.c_str())),
        "Dec 16 16:40:04.123 [DefDisp/Stop Tx audio/1[4711]] endpoint.endpoint debug: stopping\n");

    EXPECT_EQ(Format(Make(loging_event_factory::createFormatted(tcp, Priority::Error,
                                                                "TCP accept failed: %s, error = %d",
                                                                "Bad file descriptor", 9),
                          nullptr)),
              "Dec 16 16:40:04.123 [4711] net.tcp error: TCP accept failed: Bad file descriptor, "
              "error = 9\n");

    // A message of two lines repeats the whole prefix, so each output line can be read alone.
    EXPECT_EQ(Format(Make(loging_event_factory::create(endpoint, Priority::Notice,
                                                       "first line\nsecond line"),
                          "DefDisp")),
              "Dec 16 16:40:04.123 [DefDisp[4711]] endpoint.endpoint notice: first line\n"
              "Dec 16 16:40:04.123 [DefDisp[4711]] endpoint.endpoint notice: second line\n");
}

// Without a thread name the context takes its place, with no slash in front.
TEST_F(BasicLayoutTest, ContextWithoutThreadName) {
    auto event = Make(loging_event_factory::create(MakeSharedString("a"), Priority::Warn, "x"),
                      nullptr, "ctx");
    EXPECT_EQ(Format(event), "Dec 16 16:40:04.123 [ctx[4711]] a warn: x\n");
}

TEST_F(BasicLayoutTest, ApplicationNamePrefixesEveryLine) {
    BasicLayout::SetApplicationName("Orvo");
    // The prefix holds the real process id, so the expected text has to be built at run time.
    std::string prefix = "Orvo[" + std::to_string(::getpid()) + "]: ";
    EXPECT_EQ(BasicLayout::GetApplicationPrefix(), prefix);
    auto event =
        Make(loging_event_factory::create(MakeSharedString("c"), Priority::Info, "one\ntwo"), "T");
    EXPECT_EQ(Format(event), prefix + "Dec 16 16:40:04.123 [T[4711]] c info: one\n" + prefix +
                                 "Dec 16 16:40:04.123 [T[4711]] c info: two\n");
    // The same event is formatted again, which shows that the name is looked up when formatting
    // and isn't stored in the event. Searching with rfind from position 0 can match only at the
    // start, so a result of 0 means the line begins with the date.
    BasicLayout::SetApplicationName("");
    EXPECT_EQ(Format(event).rfind("Dec 16", 0), 0u);
}

// An empty message still gives a full line, with the space after the colon. A message of nothing
// but line feeds is different and loses its prefix.
TEST_F(BasicLayoutTest, EmptyMessageEndsWithPriorityName) {
    auto event =
        Make(loging_event_factory::createFormatted(MakeSharedString("c"), Priority::Info, "%s", ""),
             "T");
    EXPECT_EQ(Format(event), "Dec 16 16:40:04.123 [T[4711]] c info: \n");
}

// A null name prints as nothing, but the spaces on both sides of it stay, hence the two before
// "info".
TEST_F(BasicLayoutTest, AbsentCategoryName) {
    auto event = Make(loging_event_factory::create(nullptr, Priority::Info, "m"), "T");
    EXPECT_EQ(Format(event), "Dec 16 16:40:04.123 [T[4711]]  info: m\n");
}

struct SplitCase {
    const char* name;
    // A std::string rather than a char pointer, since one case has a NUL inside the message.
    std::string message;
    std::vector<std::string> lines;  // message parts after the prefix, each with "\n"
};

// WithParamInterface adds only the parameter; the fixture already brings in ::testing::Test.
class LayoutSplitTest : public BasicLayoutTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(LayoutSplitTest, SplitsMessageLines) {
    const SplitCase& c = GetParam();
    auto event = Make(
        loging_event_factory::create(MakeSharedString("c"), Priority::Info, std::string(c.message)),
        "T");
    const std::string prefix = "Dec 16 16:40:04.123 [T[4711]] c info: ";
    std::string expected;
    for (const std::string& line : c.lines) {
        expected += prefix + line;
    }
    EXPECT_EQ(Format(event), expected);
}

// Empty lines before or between texts vanish. A CR LF between texts becomes a plain line feed, but
// one at the very end is kept, and a lone CR at the end turns into a line feed. The NUL case gives
// explicit lengths, 3 and 4, because a string built from the bare literal would stop after "a".
INSTANTIATE_TEST_SUITE_P(
    Rules, LayoutSplitTest,
    ::testing::Values(SplitCase{"Plain", "text", {"text\n"}},
                      SplitCase{"TrailingLfKept", "text\n", {"text\n"}},
                      SplitCase{"TrailingCrLfUnchanged", "text\r\n", {"text\r\n"}},
                      SplitCase{"TrailingCrRemoved", "text\r", {"text\n"}},
                      SplitCase{"CrLfBetweenTexts", "one\r\ntwo", {"one\n", "two\n"}},
                      SplitCase{"DoubleLfGivesNoEmptyLine", "one\n\ntwo", {"one\n", "two\n"}},
                      SplitCase{"LeadingLfLost", "\none", {"one\n"}},
                      SplitCase{"ThreeLinesTrailingLf", "a\nb\nc\n", {"a\n", "b\n", "c\n"}},
                      SplitCase{"EmbeddedNul", std::string("a\0b", 3), {std::string("a\0b\n", 4)}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST_F(BasicLayoutTest, OnlyLineFeedsGiveAnEmptyLine) {
    // Every line of the message was empty: the output is a bare line feed.
    auto event =
        Make(loging_event_factory::create(MakeSharedString("c"), Priority::Info, "\n\n\n"), "T");
    EXPECT_EQ(Format(event), "\n");
}

TEST_F(BasicLayoutTest, BinaryEventTakesCopyingPath) {
    // The array has no terminating NUL, so its length must be passed; the final CR becomes the
    // line feed, as it does for text.
    const char bytes[] = {'a', 'b', '\r'};
    auto event = Make(
        loging_event_factory::create(MakeSharedString("c"), Priority::Info, bytes, sizeof bytes),
        "T");
    EXPECT_TRUE(event->isBinaryData());
    EXPECT_EQ(Format(event), "Dec 16 16:40:04.123 [T[4711]] c info: ab\n");
}

TEST_F(BasicLayoutTest, EventOnPlainThreadShowsOnlyThreadId) {
    auto event = loging_event_factory::create(MakeSharedString("c"), Priority::Info, "m");
    // Only the time is pinned here; the thread id is the real one and is read back from the event.
    event->SetTimeForTest(ExampleTime());
    EXPECT_TRUE(event->GetThreadName().empty());
    std::string expected =
        "Dec 16 16:40:04.123 [" + std::to_string(event->GetThreadId()) + "] c info: m\n";
    EXPECT_EQ(Format(event), expected);
}

TEST_F(BasicLayoutTest, NestedContextsShowInnermost) {
    auto name = MakeSharedString("c");
    Context outer(std::string("outer"));
    EventPtr e1, e2, e3;
    {
        Context inner(std::string("inner"));
        e1 = loging_event_factory::create(name, Priority::Info, "m");
        {
            Context empty(std::string(""));  // changes nothing
            e2 = loging_event_factory::create(name, Priority::Info, "m");
        }
    }
    e3 = loging_event_factory::create(name, Priority::Info, "m");
    // Both inner scopes have ended by now, so "inner" can only come from what the events recorded
    // when they were made.
    EXPECT_EQ(e1->GetContext(), "inner");
    EXPECT_EQ(e2->GetContext(), "inner");
    EXPECT_EQ(e3->GetContext(), "outer");
}

}  // namespace
}  // namespace zor::log
