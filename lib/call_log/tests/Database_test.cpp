#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RecordingAppender.h"
#include "SqliteCli.h"
#include "TestFiles.h"
#include "zor/db/Database.h"
#include "zor/db/Exception.h"
#include "zor/log/Category.h"

namespace {

using zor::db::Database;
using zor::log::Priority;

// The database's log lines while it lives, each "<level> <text>".
struct CapturedLog {
    explicit CapturedLog(const char* name) : category(zor::log::Category::GetInstance(name)) {
        auto recorder = std::make_unique<zor::log::test::RecordingAppender>(Priority::NotSet,
                                                                             "db-test");
        appender = recorder.get();
        category.AddAppender(std::move(recorder));
        category.SetPriority(Priority::Trace);
    }
    ~CapturedLog() {
        category.remove_appender_by_type("db-test");
        category.SetPriority(Priority::NotSet);
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& event : appender->Events()) {
            lines.push_back(std::to_string(event->GetPriority().GetLevel()) + " " +
                            std::string(event->data(), event->size()));
        }
        return lines;
    }
    zor::log::Category& category;
    zor::log::test::RecordingAppender* appender;
};

template <class F>
std::pair<std::int64_t, std::string> DbErrorOf(F&& call) {
    try {
        call();
    } catch (const zor::db::Exception& e) {
        return {e.GetCode(), e.GetMessage()};
    }
    return {-1, "no error"};
}

struct DatabaseTest : ::testing::Test {
    DatabaseTest() : log("test.zor.db"), path(dir.Path("d.db")), db(path, log.category) {
        db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, value REAL);");
    }
    zor::test::TempDir dir;
    CapturedLog log;
    std::string path;
    Database db;
};

TEST(DatabaseConnect, MissingDirectoryIsLoggedCriticalAndRaisedWithItsCode) {
    zor::test::TempDir dir;
    CapturedLog log("test.zor.db.connect");
    const std::string path = dir.Path("none/CallLog.db");
    const auto [code, message] = DbErrorOf([&] { Database db(path, log.category); });
    EXPECT_EQ(code, 14);
    EXPECT_EQ(message, "SQLITE_CANTOPEN[14]: unable to open database file");
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"2 Connect: Failed to open database '" + path +
                                       "'! Exception: " + message});
}

TEST(DatabaseConnect, NewFileTakesPageSizeAndAutoVacuum) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("p.db");
    {
        Database db;
        db.Connect(path);
        db.Exec("CREATE TABLE t (x);");
    }
    EXPECT_EQ(calllog::test::ReadOnlyCli(path, "PRAGMA page_size;\nPRAGMA auto_vacuum;"),
              "512\n1\n");
}

// The process's file-creation mask for one scope.
struct ScopedUmask {
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    const mode_t previous;
};

// Under the usual mask 022: the file, its rollback journal during a write
// and its WAL and shared-memory files are the owner's alone, and a file an
// earlier run left readable by others is narrowed and still read.
TEST(DatabaseConnect, TheFileAndItsJournalsAreTheOwnersAlone) {
    const ScopedUmask mask(022);
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    std::vector<std::pair<std::string, int>> modes;
    const auto note = [&](const char* suffix) {
        modes.emplace_back(suffix, zor::test::ModeOf(path + suffix));
    };
    {
        Database db;
        db.Connect(path);
        db.Exec("CREATE TABLE t (x);");
        note("");
        db.Exec("BEGIN IMMEDIATE;");
        db.Exec("INSERT INTO t VALUES (1);");
        note("-journal");
        db.Exec("COMMIT;");
        db.Exec("PRAGMA journal_mode=WAL;");
        db.Exec("INSERT INTO t VALUES (2);");
        note("-wal");
        note("-shm");
    }
    const std::string older = dir.Path("Older.db");
    calllog::test::WriteCli(older, "CREATE TABLE t (x);\nINSERT INTO t VALUES (7);");
    const int olderBefore = zor::test::ModeOf(older);
    {
        Database db;
        db.Connect(older);
    }
    modes.emplace_back("older", zor::test::ModeOf(older));
    const std::vector<std::pair<std::string, int>> expected = {
        {"", 0600}, {"-journal", 0600}, {"-wal", 0600}, {"-shm", 0600}, {"older", 0600}};
    EXPECT_EQ(modes, expected);
    EXPECT_EQ(olderBefore, 0644);
    EXPECT_EQ(calllog::test::ReadOnlyCli(older, "select x from t;"), "7\n");
}

TEST_F(DatabaseTest, FailedStatementIsLoggedAndRaised) {
    const auto [code, message] = DbErrorOf([&] { db.Exec("INSERT INTO absent VALUES (1);"); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(message, "SQLITE_ERROR[1]: no such table: absent");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"3 Exec: Failed to execute query 'INSERT INTO "
                                                    "absent VALUES (1);'! Exception: " +
                                                    message});
}

TEST_F(DatabaseTest, FormattedStatementsHaveNoLengthLimit) {
    // "INSERT INTO t (name) VALUES ('" + text + "');" is 33 characters
    // around the text.
    for (std::size_t total : {2047u, 2048u, 5000u}) {
        const std::string text(total - 33, 'x');
        EXPECT_EQ(db.ExecDMLf("INSERT INTO t (name) VALUES ('%s');", text.c_str()), 1) << total;
        EXPECT_EQ(db.GetScalar<std::int64_t>("SELECT length(name) FROM t WHERE id = ?;",
                                             db.LastRowId()),
                  static_cast<std::int64_t>(text.size()));
    }
    EXPECT_EQ(db.ExecDMLf("UPDATE t SET value = %d WHERE id > %u;", 7, 1u), 2);
}

TEST_F(DatabaseTest, ScalarsReadTheFirstColumnInTheirType) {
    db.Exec("INSERT INTO t (name, value) VALUES ('a', 2.5), ('b', NULL);");
    EXPECT_EQ(db.GetScalar<int>("SELECT count(*) FROM t;"), 2);
    EXPECT_EQ(db.GetScalar<double>("SELECT value FROM t WHERE id = ?;", 1), 2.5);
    EXPECT_EQ(db.GetScalar<double>("SELECT value FROM t WHERE id = ?;", 2), 0.0);
    EXPECT_EQ(db.GetScalar<std::int64_t>("SELECT 5000000000;"), 5000000000);
    EXPECT_EQ(db.GetScalar<int>("SELECT count(*) FROM t WHERE name = ?;", std::string("b")), 1);
}

TEST_F(DatabaseTest, ScalarOverNoRowsRaisesWithoutLogging) {
    const auto [code, message] = DbErrorOf([&] { db.GetScalar<int>("SELECT id FROM t;"); });
    EXPECT_EQ(code, 1000);
    EXPECT_EQ(message, "Invalid scalar query");
    EXPECT_TRUE(log.Lines().empty());

    const auto failed = DbErrorOf([&] { db.GetScalar<int>("SELECT nope FROM t;"); });
    EXPECT_EQ(failed.first, 1);
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"3 GetScalar: Failed to GetScalar(SELECT nope FROM t;)! "
                                       "Exception: " +
                                       failed.second});
}

TEST_F(DatabaseTest, ObjectIdsReplaceOrAppend) {
    db.Exec("INSERT INTO t (name) VALUES ('a'), ('b'), ('a');");
    std::vector<std::int64_t> ids = {42};
    EXPECT_EQ(db.GetObjectIDs(ids, "SELECT id FROM t WHERE name = ? ORDER BY id;", "a"), 2u);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(db.GetObjectIDs(ids, "SELECT id FROM t WHERE name = ?;", "z"), 0u);
    EXPECT_TRUE(ids.empty());

    ids = {9};
    zor::sqlite::CppSQLite3Statement statement =
        db.Connection().compileStatement("SELECT id FROM t WHERE id > ?;");
    statement.bind(1, 1);
    EXPECT_EQ(db.GetObjectIDs(ids, statement), 3u);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{9, 2, 3}));
}

TEST(DatabaseExceptions, CopiesKeepMessageAndCode) {
    const zor::db::Exception error(std::string("SQLITE_BUSY[5]: database is locked"), 5);
    std::unique_ptr<zor::base::Exception> clone(error.Clone());
    EXPECT_STREQ(clone->GetDescription(), "SQLITE_BUSY[5]: database is locked");
    EXPECT_EQ(clone->GetCode(), 5);
    EXPECT_NE(dynamic_cast<zor::db::Exception*>(clone.get()), nullptr);

    const zor::db::RecordNotFoundException missing;
    EXPECT_STREQ(missing.GetMessage(), "Record not found!");
    EXPECT_EQ(missing.GetCode(), 0);
    try {
        missing.Throw();
    } catch (const zor::db::RecordNotFoundException&) {
        FAIL() << "a thrown copy is a plain database exception";
    } catch (const zor::db::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Record not found!");
    }
}

}  // namespace
