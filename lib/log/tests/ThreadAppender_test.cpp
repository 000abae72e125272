#include "zor/log/ThreadAppender.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zor/base/Thread.h"
#include "zor/base/json/Value.h"
#include "zor/log/Category.h"

namespace zor::log {
namespace {

namespace json = base::json;

// What the test policies write, shared with the test. DoAppend can be held
// at the gate: entry number n (from 1) waits until n <= allowed.
struct Sink {
    std::mutex mutex;
    std::condition_variable cv;
    long entered = 0;
    long allowed = LONG_MAX;
    std::vector<std::string> records;  // lines and "<reopen>", "<close>"
    std::set<std::uint64_t> threads;
    std::set<std::string> threadNames;
    // Called on the logger thread after a line holding "DROP" is written.
    std::function<void()> onDrop;

    void Record(std::string what) {
        std::lock_guard lock(mutex);
        records.push_back(std::move(what));
        threads.insert(Event::CurrentThreadId());
        auto* thread = static_cast<base::Thread*>(base::Thread::m_pCurrentThread.Get());
        threadNames.insert(thread ? thread->GetName() : "");
    }
    void Allow(long n) {
        std::lock_guard lock(mutex);
        allowed = n;
        cv.notify_all();
    }
    // Waits (bounded) until DoAppend was entered n times.
    bool WaitEntered(long n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered >= n; });
    }
    std::vector<std::string> Records() {
        std::lock_guard lock(mutex);
        return records;
    }
};

Sink* g_sink = nullptr;

template <LoggerThreadOrd O>
class GatePolicy {
public:
    static constexpr LoggerThreadOrd Ordinal = O;
    static constexpr const char* TypeName = O == LoggerThreadSpare ? "testGate" : "testGateNet";

    GatePolicy(const Priority&, const json::Object& config) : m_sink(g_sink) {
        if (config.get("refuse").asBoolean().get(false)) {
            throw Appender::CreateException();
        }
    }
    void DoReopen() {
        m_sink->Record("<reopen>");
        if (m_throwOnReopen) {
            throw std::runtime_error("reopen failed");
        }
    }
    void DoClose() { m_sink->Record("<close>"); }
    void DoAppend(const Priority&, const std::string& text) {
        {
            std::unique_lock lock(m_sink->mutex);
            long me = ++m_sink->entered;
            m_sink->cv.notify_all();
            m_sink->cv.wait(lock, [&] { return me <= m_sink->allowed; });
        }
        m_sink->Record(text);
        if (text.find("DROP") != std::string::npos && m_sink->onDrop) {
            m_sink->onDrop();
        }
        if (text.find("THROW") != std::string::npos) {
            throw std::runtime_error("policy failure");
        }
    }
    void getConfiguration(json::Object& config) const { config.put("gate", json::Boolean(true)); }
    void UpdateConfiguration(const json::Object& config) {
        m_throwOnReopen = config.get("throwOnReopen").asBoolean().get(m_throwOnReopen);
    }

private:
    Sink* m_sink;
    bool m_throwOnReopen = false;
};

using Gate = GatePolicy<LoggerThreadSpare>;
using GateNet = GatePolicy<LoggerThreadNetwork>;
using GateAppender = ThreadAppender<Gate>;

ThreadAppenderFactory<Gate> g_gateFactory;

const SharedString kName = MakeSharedString("test.threaded");

EventPtr Text(const std::string& text, Priority p = Priority::Info) {
    return loging_event_factory::create(kName, p, text);
}

// The message part of a laid-out line.
std::string MessageOf(const std::string& line) {
    std::size_t colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

class ThreadAppenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_sink = &m_sink;
        ASSERT_FALSE(ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadSpare));
    }
    void TearDown() override {
        m_sink.Allow(LONG_MAX);
        g_sink = nullptr;
        EXPECT_FALSE(ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadSpare));
    }

    static std::unique_ptr<GateAppender> MakeGate(Priority p = Priority::NotSet) {
        return std::make_unique<GateAppender>(p, json::Object());
    }

    Sink m_sink;
};

TEST_F(ThreadAppenderTest, WritesInOrderOnTheLoggerThread) {
    auto appender = MakeGate();
    EXPECT_STREQ(appender->getType(), "testGate");
    for (int i = 0; i < 100; ++i) {
        appender->Append(Text("line " + std::to_string(i)));
    }
    appender->SyncLogger();
    std::vector<std::string> records = m_sink.Records();
    ASSERT_EQ(records.size(), 101u);
    EXPECT_EQ(records[0], "<reopen>");
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(MessageOf(records[i + 1]), "line " + std::to_string(i) + "\n");
    }
    EXPECT_EQ(m_sink.threads.size(), 1u);
    EXPECT_EQ(m_sink.threads.count(Event::CurrentThreadId()), 0u);
    EXPECT_EQ(m_sink.threadNames, std::set<std::string>{"tLogger"});
}

TEST_F(ThreadAppenderTest, AppenderThresholdAndPreformattedLines) {
    auto appender = MakeGate(Priority::Info);
    appender->Append(Text("debug", Priority::Debug));
    appender->Append(Text("info", Priority::Info));
    appender->Append(std::make_shared<PreformattedEvent>("as it is\n"));
    appender->SyncLogger();
    std::vector<std::string> records = m_sink.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(MessageOf(records[1]), "info\n");
    EXPECT_EQ(records[2], "as it is\n");
}

TEST_F(ThreadAppenderTest, DestructionWritesQueuedEventsThenCloses) {
    auto appender = MakeGate();
    for (int i = 0; i < 500; ++i) {
        appender->Append(Text(std::to_string(i)));
    }
    appender.reset();  // no sync: the destructor must drain
    std::vector<std::string> records = m_sink.Records();
    ASSERT_EQ(records.size(), 502u);
    EXPECT_EQ(records.front(), "<reopen>");
    EXPECT_EQ(MessageOf(records[500]), "499\n");
    EXPECT_EQ(records.back(), "<close>");
}

TEST_F(ThreadAppenderTest, StalledLoggerAcceptsExactly10001ThenReportsLoss) {
    m_sink.Allow(0);
    auto appender = MakeGate();
    appender->Append(Text("held"));
    ASSERT_TRUE(m_sink.WaitEntered(1));  // the logger took it and waits at the gate
    EXPECT_EQ(appender->GetPendingForTest(), 0);

    for (int i = 1; i <= 10001; ++i) {
        appender->Append(Text("e" + std::to_string(i)));
    }
    EXPECT_EQ(appender->GetPendingForTest(), 10001);
    EXPECT_EQ(appender->GetDroppedForTest(), 0);
    for (int i = 0; i < 5; ++i) {
        appender->Append(Text("lost"));
    }
    EXPECT_EQ(appender->GetDroppedForTest(), 5);
    appender->Close();  // commands are never dropped
    appender->Reopen();
    EXPECT_EQ(appender->GetPendingForTest(), 10003);

    // Let the logger write "held" and e1..e4999; it then holds e5000, with
    // e5001..e10001 and the two commands (5,003 records) waiting.
    m_sink.Allow(5000);
    ASSERT_TRUE(m_sink.WaitEntered(5001));
    EXPECT_EQ(appender->GetPendingForTest(), 5003);
    m_sink.Allow(5001);
    ASSERT_TRUE(m_sink.WaitEntered(5002));
    EXPECT_EQ(appender->GetPendingForTest(), 5002);
    appender->Append(Text("lost"));
    EXPECT_EQ(appender->GetDroppedForTest(), 6);

    // Taking e5003 leaves 5,000 waiting; the loss is reported when the next
    // record is taken at that backlog.
    m_sink.Allow(5003);
    ASSERT_TRUE(m_sink.WaitEntered(5004));
    EXPECT_EQ(appender->GetPendingForTest(), 5000);
    EXPECT_EQ(appender->GetDroppedForTest(), 6);

    // Taking e5004: the notice is queued at the back and posting resumes.
    m_sink.Allow(5004);
    ASSERT_TRUE(m_sink.WaitEntered(5005));
    EXPECT_EQ(appender->GetDroppedForTest(), 0);
    EXPECT_EQ(appender->GetPendingForTest(), 5000);  // 4,999 records and the notice
    appender->Append(Text("after"));
    EXPECT_EQ(appender->GetPendingForTest(), 5001);

    m_sink.Allow(LONG_MAX);
    appender->SyncLogger();
    std::vector<std::string> records = m_sink.Records();
    // reopen, held, e1..e10001, close, reopen, notice, after
    ASSERT_EQ(records.size(), 1u + 1u + 10001u + 2u + 1u + 1u);
    EXPECT_EQ(MessageOf(records[1]), "held\n");
    EXPECT_EQ(MessageOf(records[2]), "e1\n");
    EXPECT_EQ(MessageOf(records[10002]), "e10001\n");
    EXPECT_EQ(records[10003], "<close>");
    EXPECT_EQ(records[10004], "<reopen>");
    const std::string& notice = records[10005];
    EXPECT_NE(notice.find("] ThreadAppenderLogger error: 6 log messages deleted\n"),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find("[tLogger["), std::string::npos) << notice;
    EXPECT_EQ(MessageOf(records[10006]), "after\n");
    for (const std::string& r : records) {
        EXPECT_EQ(r.find("lost"), std::string::npos);
    }
}

TEST_F(ThreadAppenderTest, FloodFromEightThreadsLosesNothingUnreported) {
    auto appender = MakeGate();
    constexpr int kThreads = 8;
    constexpr int kEach = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                appender->Append(Text(std::to_string(t)));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // A notice can be queued behind the sync record; a second sync writes it.
    appender->SyncLogger();
    appender->SyncLogger();
    EXPECT_EQ(appender->GetDroppedForTest(), 0);

    long written = 0;
    long reported = 0;
    for (const std::string& r : m_sink.Records()) {
        if (r == "<reopen>") {
            continue;
        }
        std::string message = MessageOf(r);
        if (message.find("log messages deleted") != std::string::npos) {
            reported += std::stol(message);
        } else {
            ++written;
        }
    }
    EXPECT_EQ(written + reported, static_cast<long>(kThreads) * kEach);
    RecordProperty("written", std::to_string(written));
    RecordProperty("reported", std::to_string(reported));
}

TEST_F(ThreadAppenderTest, OneLoggerPerOrdinal) {
    auto a = MakeGate();
    auto b = MakeGate();
    a->Append(Text("a"));
    a->SyncLogger();
    b->Append(Text("b"));
    b->SyncLogger();
    std::set<std::uint64_t> spare = m_sink.threads;
    EXPECT_EQ(spare.size(), 1u);
    auto other = std::make_unique<ThreadAppender<GateNet>>(Priority(), json::Object());
    other->Append(Text("other"));
    other->SyncLogger();
    EXPECT_EQ(m_sink.threads.size(), 2u);
    other.reset();
    EXPECT_FALSE(ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadNetwork));
}

TEST_F(ThreadAppenderTest, LastAppenderStopsTheThreadAndANewOneRestartsIt) {
    auto a = MakeGate();
    auto b = MakeGate();
    EXPECT_TRUE(ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadSpare));
    a.reset();
    EXPECT_TRUE(ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadSpare));
    b->Append(Text("still written"));
    b.reset();
    EXPECT_FALSE(ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadSpare));

    auto c = MakeGate();
    EXPECT_TRUE(ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadSpare));
    c->Append(Text("after restart"));
    c->SyncLogger();
    std::vector<std::string> records = m_sink.Records();
    EXPECT_EQ(MessageOf(records.back()), "after restart\n");
    bool found = false;
    for (const std::string& r : records) {
        found = found || MessageOf(r) == "still written\n";
    }
    EXPECT_TRUE(found);
}

// An appender whose last reference goes on its own logger thread (an output
// there, or a line the thread logs, held it) closes there with its queued
// lines written, without waiting for the thread from itself. Exits 0 when
// it did.
void DropOnTheLoggerThread(Sink& sink) {
    ::alarm(20);
    auto a = std::make_unique<GateAppender>(Priority::NotSet, json::Object());
    auto b = std::make_unique<GateAppender>(Priority::NotSet, json::Object());
    b->Append(Text("b's line"));
    sink.onDrop = [&b] { b.reset(); };
    a->Append(Text("DROP"));
    a->Append(Text("after"));
    a->SyncLogger();
    std::vector<std::string> messages;
    for (const std::string& r : sink.Records()) {
        messages.push_back(MessageOf(r));
    }
    const std::vector<std::string> expected{"<reopen>", "<reopen>", "b's line\n",
                                            "DROP\n",   "<close>",  "after\n"};
    a.reset();
    const bool stopped = !ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadSpare);
    std::exit(b == nullptr && messages == expected && stopped ? 0 : 1);
}

TEST_F(ThreadAppenderTest, LastReferenceDroppedOnTheLoggerThreadClosesThere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DropOnTheLoggerThread(m_sink), ::testing::ExitedWithCode(0), "");
}

TEST_F(ThreadAppenderTest, ThrowingPolicyDoesNotStopTheLogger) {
    auto appender = MakeGate();
    ::testing::internal::CaptureStderr();
    appender->Append(Text("before"));
    appender->Append(Text("THROW"));
    appender->Append(Text("after"));
    json::Object config;
    config.put("throwOnReopen", json::Boolean(true));
    appender->UpdateConfiguration(config);
    appender->Reopen();
    appender->Append(Text("after reopen"));
    appender->SyncLogger();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ThreadAppenderLogger: output failed: policy failure\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("ThreadAppenderLogger: output failed: reopen failed\n"), std::string::npos)
        << err;
    std::vector<std::string> records = m_sink.Records();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(MessageOf(records[3]), "after\n");
    EXPECT_EQ(MessageOf(records[5]), "after reopen\n");
}

TEST_F(ThreadAppenderTest, FactoryMakesAndRefuses) {
    json::Object config;
    config.put("type", json::String("TESTGATE"));
    config.put("priority", json::String("notice"));
    std::unique_ptr<Appender> made = AppenderFactory::create(config);
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<GateAppender*>(made.get()), nullptr);
    EXPECT_EQ(made->GetPriority(), Priority::Notice);
    json::Object reported = made->getConfiguration();
    EXPECT_EQ(reported.get("type").asString().get(), "testGate");
    EXPECT_EQ(reported.get("priority").asString().get(), "notice");
    EXPECT_TRUE(reported.get("gate").asBoolean().get(false));
    made.reset();

    // A refusing policy: no appender, and its logger thread never started.
    config.put("refuse", json::Boolean(true));
    EXPECT_FALSE(AppenderFactory::create(config));
    EXPECT_FALSE(ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadSpare));
    EXPECT_EQ(m_sink.Records(), (std::vector<std::string>{"<reopen>", "<close>"}));
}

TEST_F(ThreadAppenderTest, AttachedToACategory) {
    Category& c = Category::GetInstance("ta.category");
    c.SetPriority(Priority::Debug);
    auto appender = MakeGate();
    GateAppender* raw = appender.get();
    c.AddAppender(std::move(appender));
    c.Debug("value %d", 7);
    c.Trace("filtered");
    raw->SyncLogger();
    std::vector<std::string> records = m_sink.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[1].find(" ta.category debug: value 7\n"), std::string::npos);
    c.remove_all_appenders();  // destroys it: drains and closes
    EXPECT_EQ(m_sink.Records().back(), "<close>");
    c.Reset();
}

}  // namespace
}  // namespace zor::log
