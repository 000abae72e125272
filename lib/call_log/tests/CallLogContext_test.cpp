/*
 * Runs the call log's context, its settings and its event manager against temporary files, a store
 * that refuses writes, and handlers that write into a shared vector. The context cases close the
 * context at the end of an inner scope and then look at the database file with the sqlite3
 * program. The event cases register handlers by address, fire events and compare the log line by
 * line, so order, repeats and gaps all show. The last case adds and removes a handler on one
 * thread while another fires.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RecordingAppender.h"
#include "RefusingSettingsStore.h"
#include "SqliteCli.h"
#include "TestFiles.h"
#include "calllog/Context.h"
#include "zor/base/json/Value.h"
#include "zor/db/Exception.h"

namespace {

TEST(CallLogContext, HistoryLimitsLiveInTheSettingsStoreAtFullWidth) {
    zor::test::TempDir dir;
    const std::string settingsPath = dir.Path("settings.json");
    zor::base::SettingsIO root = zor::base::SettingsIO::CreateFileSettingsIO(settingsPath);
    zor::base::SettingsIO callLog = root.CreateSubkeySettingsIO("CallLog");
    // 2147483653, six more than a signed 32-bit integer can hold. Cut to 32 bits it would come
    // back as -2147483643, so the comparisons below catch a narrowing anywhere between the setter
    // and the file. The shift needs a 64-bit long.
    const long wide = (1L << 31) + 5;
    {
        calllog::Context context(dir.Path("CallLog.db"), callLog, false);
        // With nothing stored yet both limits read as 0, and reading them creates no need for a
        // prior write.
        EXPECT_EQ(context.GetMaxEntries(), 0);
        EXPECT_EQ(context.GetMaxAge(), 0);
        EXPECT_FALSE(context.IsRecordOnly());
        EXPECT_TRUE(context.SetMaxEntries(wide));
        EXPECT_TRUE(context.SetMaxAge(30));
        EXPECT_EQ(context.GetMaxEntries(), wide);
        EXPECT_EQ(context.GetMaxAge(), 30);
    }
    EXPECT_EQ(calllog::test::ReadOnlyCli(dir.Path("CallLog.db"), "PRAGMA integrity_check;"),
              "ok\n");
    // Another handle on the same store sees them.
    zor::base::SettingsIO again =
        zor::base::SettingsIO::CreateFileSettingsIO(settingsPath).CreateSubkeySettingsIO("CallLog");
    // Reading the raw keys pins the names under which the limits are stored; a renamed key would
    // lose the limits users already have.
    EXPECT_EQ(again.ReadLong("MaxEntries", 0), wide);
    EXPECT_EQ(again.ReadLong("MaxAge", 0), 30);
    calllog::CallLogSettings settings(again);
    EXPECT_EQ(settings.GetMaxEntries(), wide);
    EXPECT_EQ(settings.GetMaxAge(), 30);
}

TEST(CallLogContext, FailedStoreWriteIsFalseAndLogged) {
    zor::log::Category& category = zor::log::Category::GetInstance("calllog.Settings");
    auto recorder = std::make_unique<zor::log::test::RecordingAppender>(zor::log::Priority::NotSet,
                                                                        "settings-test");
    // The pointer is taken before the move because the category owns the recorder afterwards. It
    // is used only up to the removal by name at the end of the test.
    zor::log::test::RecordingAppender* appender = recorder.get();
    category.AddAppender(std::move(recorder));
    category.SetPriority(zor::log::Priority::Debug);
    zor::base::SettingsIO store(std::make_unique<zor::test::RefusingSettingsStore>("refusing"));
    calllog::CallLogSettings settings(store);
    EXPECT_FALSE(settings.SetMaxEntries(3));
    EXPECT_FALSE(settings.SetMaxAge(4));
    EXPECT_EQ(settings.GetMaxEntries(), 0);
    // One line for each refused write, in call order, with the setter's name and the store's
    // error. The getter in between adds no line.
    EXPECT_EQ(appender->Messages(),
              (std::vector<std::string>{"SetMaxEntries: Failed! LastError : 5",
                                        "SetMaxAge: Failed! LastError : 5"}));
    // GetInstance hands out the category by name, so the appender and the priority are put back
    // for whatever else in this process logs to it.
    category.remove_appender_by_type("settings-test");
    category.SetPriority(zor::log::Priority::NotSet);
}

TEST(CallLogContext, HoldsTheOpenDatabaseOrFailsWithIt) {
    zor::test::TempDir dir;
    zor::base::SettingsIO store = zor::base::SettingsIO::CreateDummySettingsIO("CallLog");
    {
        calllog::Context context(dir.Path("CallLog.db"), store, true);
        EXPECT_TRUE(context.IsRecordOnly());
        // Read through the context's own connection while it is open. The sqlite3 program then
        // sees the same row after the close, major 1 and minor 8.
        EXPECT_EQ(context.GetDatabase().GetScalar<long long>("SELECT major FROM Version"), 1);
    }
    EXPECT_EQ(calllog::test::ReadOnlyCli(dir.Path("CallLog.db"),
                                         "SELECT * FROM Version;\nPRAGMA integrity_check;"),
              "1|8\nok\n");
    // The directory "missing" is not there, so the database file cannot be created. The failure
    // has to leave the constructor as an exception, so no context exists without its database.
    EXPECT_THROW(calllog::Context(dir.Path("missing/CallLog.db"), store, false),
                 zor::db::Exception);
}

// Writes what it receives as one line each.
class Recorder : public calllog::EventHandler {
public:
    // Keeps a reference to the log, which must outlive the recorder. Several recorders write to
    // one vector, and that makes the order between handlers visible.
    Recorder(const char* name, std::vector<std::string>& log) : m_name(name), m_log(log) {}
    void OnCreate(const calllog::CallLogRecord& r) override {
        m_log.push_back(m_name + " create " + std::to_string(r.id) + " " + r.info->callId);
    }
    void OnUpdate(const calllog::CallLogRecord& r) override {
        m_log.push_back(m_name + " update " + std::to_string(r.id));
    }
    void OnDelete(long long id) override {
        m_log.push_back(m_name + " delete " + std::to_string(id));
    }
    // The brackets tell the two deletion overloads apart: id 7 gives "delete 7", the batch 1, 2
    // gives "delete [ 1 2 ]" and an empty batch gives "delete [ ]".
    void OnDelete(const std::vector<long long>& ids) override {
        std::string line = m_name + " delete [";
        for (long long id : ids)
            line += " " + std::to_string(id);
        m_log.push_back(line + " ]");
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST(CallLogEvents, HandlersReceiveEveryEventInRegistrationOrder) {
    std::vector<std::string> log;
    calllog::EventManager events;
    calllog::CallLogRecord record{3, std::make_shared<EndpointObject::CallInfo>()};
    record.info->callId = "c-3";
    // Nobody is registered yet, so firing must simply do nothing.
    events.FireCreate(record);
    events.FireDelete(std::vector<long long>{});
    EXPECT_TRUE(log.empty());

    Recorder a("a", log), b("b", log);
    events.AddHandler(&a);
    events.AddHandler(&b);
    // A second registration of the same handler counts on its own: each event then reaches a, b
    // and a again.
    events.AddHandler(&a);
    events.FireCreate(record);
    events.FireUpdate(record);
    events.FireDelete(7);
    events.FireDelete(std::vector<long long>{1, 2});
    // An empty batch is delivered like the others and not dropped on the way, hence the three "[
    // ]" lines at the end.
    events.FireDelete(std::vector<long long>{});
    EXPECT_EQ(log, (std::vector<std::string>{"a create 3 c-3", "b create 3 c-3", "a create 3 c-3",
                                             "a update 3", "b update 3", "a update 3", "a delete 7",
                                             "b delete 7", "a delete 7", "a delete [ 1 2 ]",
                                             "b delete [ 1 2 ]", "a delete [ 1 2 ]", "a delete [ ]",
                                             "b delete [ ]", "a delete [ ]"}));
    // One call takes away one registration. Two were made for a, so two calls succeed, the third
    // finds nothing, and b alone hears the event that follows.
    EXPECT_TRUE(events.RemoveHandler(&a));
    EXPECT_TRUE(events.RemoveHandler(&a));
    EXPECT_FALSE(events.RemoveHandler(&a));
    log.clear();
    events.FireDelete(9);
    EXPECT_EQ(log, std::vector<std::string>{"b delete 9"});
}

// Runs `action` on its first event, then records like the others.
class Acting : public Recorder {
public:
    Acting(const char* name, std::vector<std::string>& log, std::function<void()> action)
        : Recorder(name, log), m_action(std::move(action)) {}
    // Records first and acts second, so the handler's own line stands in the log before any effect
    // of the change it makes.
    void OnDelete(long long id) override {
        Recorder::OnDelete(id);
        // The exchange empties the member before the callable runs, so the action happens once,
        // even if it led back here. The callable itself lives in a temporary until the call is
        // over.
        if (m_action)
            std::exchange(m_action, nullptr)();
    }

private:
    std::function<void()> m_action;
};

TEST(CallLogEvents, HandlersChangedDuringADeliveryAreHonouredInIt) {
    struct Case {
        const char* name;
        std::vector<std::string> first;
    };
    // Registered: x, y, z; x acts on its first event.
    const auto run = [](const char* what) {
        std::vector<std::string> log;
        calllog::EventManager events;
        Recorder y("y", log), z("z", log), late("late", log);
        // The action needs the address of x, which does not exist until x is built. The lambda
        // captures self by reference and so sees the value assigned further down.
        Acting* self = nullptr;
        Acting x("x", log, [&] {
            if (std::string(what) == "add")
                events.AddHandler(&late);
            if (std::string(what) == "remove self")
                events.RemoveHandler(self);
            if (std::string(what) == "remove next")
                events.RemoveHandler(&y);
            if (std::string(what) == "remove last")
                events.RemoveHandler(&z);
        });
        self = &x;
        events.AddHandler(&x);
        events.AddHandler(&y);
        events.AddHandler(&z);
        // The first event shows how a change acts within the running delivery, the second that it
        // lasts.
        events.FireDelete(1);
        events.FireDelete(2);
        return log;
    };
    const Case cases[] = {
        {"add", {"x delete 1", "y delete 1", "z delete 1", "late delete 1"}},
        {"remove self", {"x delete 1", "y delete 1", "z delete 1"}},
        {"remove next", {"x delete 1", "z delete 1"}},
        {"remove last", {"x delete 1", "y delete 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> log = run(c.name);
        // The log also holds the second delivery, so just its leading part is compared. For
        // "remove next" that is two lines of four: x and z for event 1, without x and z for event
        // 2.
        const std::vector<std::string> first(log.begin(),
                                             log.begin() + static_cast<long>(c.first.size()));
        EXPECT_EQ(first, c.first);
    }
    // The full log for the case in which x removes itself: y, the next in line, is not skipped in
    // the running delivery, and x is absent from event 2.
    EXPECT_EQ(run("remove self"),
              (std::vector<std::string>{"x delete 1", "y delete 1", "z delete 1", "y delete 2",
                                        "z delete 2"}));
}

// Count of events, safe to read from another thread afterwards.
class Counter : public calllog::EventHandler {
public:
    void OnDelete(long long) override { ++count; }
    std::atomic<int> count{0};
};

TEST(CallLogEvents, RegistrationFromAnotherThreadWaitsForDeliveries) {
    calllog::EventManager events;
    Counter steady, coming;
    events.AddHandler(&steady);
    constexpr int kEvents = 2000;
    std::thread registrar([&] {
        for (int i = 0; i < kEvents; ++i) {
            events.AddHandler(&coming);
            // Each round takes back its own registration, so true is expected every time, whatever
            // the firing thread is doing.
            EXPECT_TRUE(events.RemoveHandler(&coming));
        }
    });
    for (int i = 0; i < kEvents; ++i)
        events.FireDelete(i);
    registrar.join();
    // The steady handler is registered throughout and must get all 2000 events. The other one may
    // catch any number from none to 2000, depending on how the threads interleave, so it has just
    // an upper bound.
    EXPECT_EQ(steady.count.load(), kEvents);
    EXPECT_LE(coming.count.load(), kEvents);
    EXPECT_FALSE(events.RemoveHandler(&coming));
}

}  // namespace
