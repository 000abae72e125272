// The desktop endpoint's call-log bridge: every stored change of its call
// log reaches the endpoint's handlers as one event, on the call log's
// write-queue thread, with the identifiers the database shows; and the
// static helpers that open and close a call log.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EndpointTestSupport.h"
#include "RootCapture.h"
#include "ThreadNames.h"
#include "calllog/CallLog.h"
#include "zor/medialib/MediaStreamType.h"

namespace mediaengine::test {
namespace {

using Journal = std::vector<std::string>;

// What the sqlite3 program prints for `sql` on the database, read-only.
std::string Sqlite(const std::string& path, const std::string& sql) {
    const zor::test::ToolResult result =
        zor::test::RunTool("sqlite3 -bail -readonly " + zor::test::ShellQuote(path) + " " +
                           zor::test::ShellQuote(sql) + " 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

std::shared_ptr<EndpointObject::CallInfo> Call(const std::string& callId, const char* name) {
    auto info = std::make_shared<EndpointObject::CallInfo>();
    info->callId = callId;
    info->outbound = true;
    info->remoteDisplayName = name;
    info->startTime = zor::base::NtpTime::FromTimeT(1800000000);
    info->rtpInfo->SetItem(
        zor::medialib::MEDIA_STREAM_AUDIO, 0,
        std::make_shared<EndpointObject::RTPStreamInfo>(zor::medialib::MEDIA_STREAM_AUDIO, 0));
    return info;
}

class EndpointCallLogTest : public EndpointFixture {
protected:
    void SetUp() override {
        Construct();
        Start();
        AddJournal(journal);
        OnDispatcher([&] { log = endpoint->GetCallLog(); });
        ASSERT_NE(log, nullptr);
        database = dir.Path("a/b/CallLog.db");
    }
    void TearDown() override { log.reset(); }

    // Waits until the journal holds `count` events beyond AddRef.
    void WaitEvents(std::size_t count) { ASSERT_TRUE(journal.WaitForCallLog(count)); }

    std::shared_ptr<calllog::CallLog> log;
    std::string database;
};

TEST_F(EndpointCallLogTest, ChangesArriveWithTheDatabasesIdentifiersOnTheWriteThread) {
    log->SaveOrUpdate(Call("call-1", "Alice"), 0, nullptr);
    WaitEvents(1);
    EXPECT_EQ(Sqlite(database, "select id, callID, remoteDisplayName from CallInfo;"),
              "1|call-1|Alice\n");
    EXPECT_EQ(journal.SignalEvents(), Journal{"created 1 call-1"});

    auto renamed = Call("call-1", "Alice B");
    log->SaveOrUpdate(renamed, 1, nullptr);
    WaitEvents(2);
    EXPECT_EQ(Sqlite(database, "select id, remoteDisplayName from CallInfo;"), "1|Alice B\n");
    EXPECT_EQ(journal.Events().back(), "updated 1 call-1");

    ASSERT_TRUE(log->DeleteCallLog(1));
    WaitEvents(3);
    EXPECT_EQ(Sqlite(database, "select count(*) from CallInfo;"), "0\n");
    EXPECT_EQ(journal.Events().back(), "deleted 1");

    for (const char* id : {"call-2", "call-3", "call-4"}) {
        log->SaveOrUpdate(Call(id, "Bob"), 0, nullptr);
    }
    WaitEvents(6);
    EXPECT_EQ(Sqlite(database, "select group_concat(id, ' ') from CallInfo order by id;"),
              "1 2 3\n");
    ASSERT_TRUE(log->Purge());
    WaitEvents(7);
    EXPECT_EQ(journal.SignalEvents(),
              (Journal{"created 1 call-1", "updated 1 call-1", "deleted 1", "created 1 call-2",
                       "created 2 call-3", "created 3 call-4", "deleted 1 2 3"}));
    EXPECT_EQ(Sqlite(database, "select count(*) from CallInfo;"), "0\n");
    // The kernel keeps 15 characters of "CallLogActionQueue".
    EXPECT_EQ(journal.CallLogThreads(), std::vector<std::string>(7, "CallLogActionQu"));
}

TEST_F(EndpointCallLogTest, EachHandlerGetsTheChangeAndDestroyEndsTheBridge) {
    AddJournal(other);
    log->SaveOrUpdate(Call("call-1", "Alice"), 0, nullptr);
    WaitEvents(1);
    ASSERT_TRUE(other.WaitForCallLog(1));
    EXPECT_EQ(other.SignalEvents(), Journal{"created 1 call-1"});

    // Destroy lets the call log go: its thread ends and nothing more arrives.
    Stop();
    OnDispatcher([&] { EXPECT_EQ(endpoint->GetCallLog(), nullptr); });
    log->Start();
    std::promise<bool> saved;
    log->SaveOrUpdate(Call("call-2", "Bob"), 0,
                      [&saved](bool ok, std::int64_t) { saved.set_value(ok); });
    ASSERT_TRUE(saved.get_future().get());
    log->Terminate();
    EXPECT_EQ(Sqlite(database, "select count(*) from CallInfo;"), "2\n");
    EXPECT_EQ(journal.SignalEvents(), Journal{"created 1 call-1"});
}

// Counts its references and the call-log events it hears after its removal
// returned.
class ChurnHandler : public EndpointEventHandlerDefaultImpl {
public:
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    void OnCallLogRecordCreated(long long, std::shared_ptr<EndpointObject::CallInfo>) override {
        late += removed.load() ? 1 : 0;
    }

    std::atomic<int> refs{0};
    std::atomic<int> late{0};
    std::atomic<bool> removed{false};
};

TEST_F(EndpointCallLogTest, HandlersComeAndGoOnTheDispatcherWhileTheWriteThreadRaises) {
    constexpr int kRecords = 40;
    std::vector<ChurnHandler> churn(8);
    std::atomic<bool> saving{true};
    std::thread writer([&] {
        for (int i = 0; i < kRecords; ++i) {
            log->SaveOrUpdate(Call("call-" + std::to_string(i), "Alice"), 0, nullptr);
        }
        saving = false;
    });
    int rounds = 0;
    while (saving || journal.CallLogThreads().size() < static_cast<std::size_t>(kRecords)) {
        OnDispatcher([&] {
            auto& source = endpoint->GetEventsSource();
            for (ChurnHandler& h : churn) {
                h.removed = false;
                source.AddHandler(&h);
            }
            for (ChurnHandler& h : churn) {
                source.RemoveHandler(&h);
                h.removed = true;
            }
        });
        ++rounds;
        if (rounds > 100000) {
            break;
        }
    }
    writer.join();
    ASSERT_TRUE(journal.WaitForCallLog(kRecords));
    EXPECT_EQ(journal.CallLogThreads(), std::vector<std::string>(kRecords, "CallLogActionQu"));
    for (const ChurnHandler& h : churn) {
        EXPECT_EQ(h.refs, 0);
        EXPECT_EQ(h.late, 0);
    }
}

class CallLogHelpersTest : public ::testing::Test {
protected:
    zor::test::TempDir dir;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"));
};

TEST_F(CallLogHelpersTest, TheDatabaseLiesBesideTheSettingsFileOrInAPathWithoutSlash) {
    dir.MakeDirectory("profile");
    char previous[4096] = {};
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    struct Case {
        std::string path;
        std::string database;
    };
    for (const Case& c : {Case{dir.Path("profile/settings.conf"), dir.Path("profile/CallLog.db")},
                          Case{"profile", dir.Path("profile/CallLog.db")}}) {
        SCOPED_TRACE(c.path);
        std::filesystem::remove(c.database);
        auto log = Endpoint::CreateCallLog(c.path, store, false);
        ASSERT_NE(log, nullptr);
        EXPECT_TRUE(log->IsRunning());
        EXPECT_TRUE(std::filesystem::is_regular_file(c.database));
        Endpoint::DestroyCallLog(log);
        EXPECT_EQ(log, nullptr);
    }
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(zor::base::test::CountThreadsNamed("CallLogActionQu"), 0);

    std::shared_ptr<calllog::CallLog> none;
    Endpoint::DestroyCallLog(none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(CallLogHelpersTest, AnUnopenableDatabaseGivesNoLogAndOneErrorLine) {
    const std::string blocker = dir.Write("blocker", "not a directory\n");
    zor::log::test::RootCapture capture("endpoint-call-log");
    EXPECT_EQ(Endpoint::CreateCallLog(blocker + "/sub/settings.conf", store, false), nullptr);
    int lines = 0;
    for (const std::string& line : capture.Messages()) {
        lines += line.rfind("Cannot create/open CallLog database: ", 0) == 0;
    }
    EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace mediaengine::test
