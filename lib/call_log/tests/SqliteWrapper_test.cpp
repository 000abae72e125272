#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "SqliteCli.h"
#include "TestFiles.h"
#include "zor/sqlite/CppSQLite3Buffer.h"
#include "zor/sqlite/CppSQLite3DB.h"

namespace {

using zor::sqlite::CppSQLite3DB;
using zor::sqlite::CppSQLite3Exception;
using zor::sqlite::CppSQLite3Query;
using zor::sqlite::CppSQLite3Statement;
using zor::sqlite::CppSQLite3Table;

// The message a call raises, or "no error".
template <class F>
std::string ErrorOf(F&& call) {
    try {
        call();
    } catch (const CppSQLite3Exception& e) {
        return e.errorMessage();
    }
    return "no error";
}

template <class F>
int CodeOf(F&& call) {
    try {
        call();
    } catch (const CppSQLite3Exception& e) {
        return e.errorCode();
    }
    return -12345;
}

// The result codes sqlite3.h defines, from "#define SQLITE_OK" to
// "#define SQLITE_DONE".
std::map<int, std::string> HeaderResultCodes() {
    std::ifstream header(VELMORA_SQLITE3_HEADER);
    const std::regex define(R"(^#define (SQLITE_[A-Z_]+) +(\d+)\b)");
    std::map<int, std::string> codes;
    bool inside = false;
    for (std::string line; std::getline(header, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, define)) {
            continue;
        }
        if (m[1] == "SQLITE_OK") {
            inside = true;
        }
        if (inside) {
            codes.emplace(std::stoi(m[2]), m[1]);
        }
        if (m[1] == "SQLITE_DONE") {
            break;
        }
    }
    return codes;
}

struct WrapperTest : ::testing::Test {
    void SetUp() override {
        path = dir.Path("w.db");
        db.open(path.c_str());
        db.execDML("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, value INTEGER);");
    }
    zor::test::TempDir dir;
    std::string path;
    CppSQLite3DB db;
};

TEST(SqliteWrapperNames, ErrorCodeNamesAgreeWithTheHeader) {
    const std::map<int, std::string> header = HeaderResultCodes();
    ASSERT_EQ(header.at(5), "SQLITE_BUSY");
    ASSERT_EQ(header.at(101), "SQLITE_DONE");
    ASSERT_GE(header.size(), 31u);
    for (int code = -2; code <= 1002; ++code) {
        const auto it = header.find(code);
        const std::string expected = code == 1000        ? "CPPSQLITE_ERROR"
                                     : it != header.end() ? it->second
                                                          : "UNKNOWN_ERROR";
        EXPECT_EQ(CppSQLite3Exception::errorCodeAsString(code), expected) << code;
    }
    EXPECT_STREQ(CppSQLite3Exception::errorCodeAsString(99), "UNKNOWN_ERROR");
    EXPECT_STREQ(CppSQLite3Exception::errorCodeAsString(-1), "UNKNOWN_ERROR");
}

TEST(SqliteWrapperNames, MessageNamesCodeAndDetailAndSurvivesCopies) {
    CppSQLite3Exception error(zor::sqlite::CPPSQLITE_ERROR, "Database not open");
    EXPECT_STREQ(error.errorMessage(), "CPPSQLITE_ERROR[1000]: Database not open");
    const CppSQLite3Exception copy = error;
    CppSQLite3Exception assigned(5, nullptr);
    EXPECT_STREQ(assigned.errorMessage(), "SQLITE_BUSY[5]: ");
    assigned = copy;
    EXPECT_EQ(assigned.errorCode(), 1000);
    EXPECT_STREQ(assigned.errorMessage(), error.errorMessage());
}

TEST(SqliteWrapperNames, BufferHoldsFormattedText) {
    zor::sqlite::CppSQLite3Buffer buffer;
    EXPECT_EQ(buffer.text(), nullptr);
    EXPECT_STREQ(buffer.format("%d-%s", 5, "x"), "5-x");
    EXPECT_STREQ(buffer.format("%u", 7u), "7");
    buffer.clear();
    EXPECT_EQ(buffer.text(), nullptr);
}

TEST(SqliteWrapperConnection, LinkedLibraryIsSerializedAndReportsItsOwnVersion) {
    zor::test::TempDir dir;
    CppSQLite3DB db;
    db.open(dir.Path("v.db").c_str());
    EXPECT_TRUE(db.isSerialized());
    const zor::test::ToolResult cli = zor::test::RunTool("sqlite3 --version");
    ASSERT_EQ(cli.status, 0);
    const std::string version = CppSQLite3DB::SQLiteVersion();
    EXPECT_EQ(cli.output.substr(0, cli.output.find(' ')), version);
    EXPECT_NE(version, "3.32.0");
}

TEST(SqliteWrapperConnection, MissingDirectoryGivesCantOpen) {
    zor::test::TempDir dir;
    CppSQLite3DB db;
    const std::string path = dir.Path("missing/CallLog.db");
    EXPECT_EQ(CodeOf([&] { db.open(path.c_str()); }), 14);
    EXPECT_EQ(ErrorOf([&] { db.open(path.c_str()); }),
              "SQLITE_CANTOPEN[14]: unable to open database file");
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(ErrorOf([&] { db.execDML("SELECT 1;"); }),
              "CPPSQLITE_ERROR[1000]: Database not open");
}

TEST_F(WrapperTest, QueriesReadRowsFieldsAndNulls) {
    db.execDML("INSERT INTO t (name, value) VALUES ('a', 1), (NULL, NULL);");
    CppSQLite3Query query = db.execQuery("SELECT id, name, value FROM t ORDER BY id;");
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(query.numFields(), 3);
    EXPECT_EQ(query.fieldIndex("name"), 1);
    EXPECT_EQ(ErrorOf([&] { query.fieldIndex("ID"); }),
              "CPPSQLITE_ERROR[1000]: Invalid field name requested");
    EXPECT_EQ(ErrorOf([&] { query.fieldIndex(nullptr); }),
              "CPPSQLITE_ERROR[1000]: Invalid field name requested");
    EXPECT_EQ(ErrorOf([&] { query.fieldValue(3); }),
              "CPPSQLITE_ERROR[1000]: Invalid field index requested");
    EXPECT_STREQ(query.fieldDeclType(2), "INTEGER");
    EXPECT_STREQ(query.getStringField("name"), "a");
    EXPECT_EQ(query.getIntField(2, -1), 1);
    query.nextRow();
    ASSERT_FALSE(query.eof());
    EXPECT_TRUE(query.fieldIsNull("value"));
    EXPECT_EQ(query.getIntField("value", -7), -7);
    int stored = 99;
    query.getFieldValue(2, stored);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(query.fieldValue(1), nullptr);
    EXPECT_STREQ(query.getStringField(1, "none"), "none");
    query.nextRow();
    EXPECT_TRUE(query.eof());

    EXPECT_TRUE(db.execQuery("SELECT * FROM t WHERE id < 0;").eof());
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM t WHERE id < 0;"), 0);
    EXPECT_EQ(ErrorOf([&] { db.execScalar("SELECT id FROM t WHERE id < 0;"); }),
              "CPPSQLITE_ERROR[1000]: Invalid scalar query");
}

TEST_F(WrapperTest, TableExistsBindsTheName) {
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_FALSE(db.tableExists("missing"));
    EXPECT_FALSE(db.tableExists("t' or '1'='1"));
    const std::string longName(200, 'n');
    db.execDML(("CREATE TABLE " + longName + " (x);").c_str());
    EXPECT_TRUE(db.tableExists(longName.c_str()));
}

TEST_F(WrapperTest, StatementRunsAgainAfterExecDmlWithNewBinds) {
    CppSQLite3Statement insert = db.compileStatement("INSERT INTO t (name, value) VALUES (?, ?);");
    for (int i = 0; i < 3; ++i) {
        insert.bind(1, ("n" + std::to_string(i)).c_str());
        insert.bind(2, i * 10);
        EXPECT_EQ(insert.execDML(), 1);
        EXPECT_EQ(db.lastRowId(), i + 1);
    }
    EXPECT_EQ(db.execScalar("SELECT sum(value) FROM t;"), 30);
    insert.bindNull(2);
    EXPECT_EQ(insert.execDML(), 1);
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM t WHERE value IS NULL;"), 1);
    // A failing step resets the statement; it runs again.
    CppSQLite3Statement duplicate = db.compileStatement("INSERT INTO t (id) VALUES (?);");
    duplicate.bind(1, 1);
    EXPECT_EQ(CodeOf([&] { duplicate.execDML(); }), 19);
    duplicate.bind(1, 100);
    EXPECT_EQ(duplicate.execDML(), 1);
}

TEST_F(WrapperTest, MovedFromStatementAndQueryHoldNoStatement) {
    CppSQLite3Statement first = db.compileStatement("SELECT 1;");
    CppSQLite3Statement second = std::move(first);
    const std::string noVm = "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer";
    EXPECT_EQ(ErrorOf([&] { first.execQuery(); }), noVm);
    EXPECT_EQ(ErrorOf([&] { first.bind(1, 1); }), noVm);
    CppSQLite3Query query = db.execQuery("SELECT 1;");
    CppSQLite3Query taken = std::move(query);
    EXPECT_EQ(ErrorOf([&] { query.eof(); }), noVm);
    EXPECT_FALSE(taken.eof());
    EXPECT_FALSE(second.execQuery().eof());
}

TEST_F(WrapperTest, QueryOutlivingItsStatementReadsNothing) {
    db.execDML("INSERT INTO t (name) VALUES ('a'), ('b');");
    CppSQLite3Query query;
    {
        CppSQLite3Statement statement = db.compileStatement("SELECT name FROM t ORDER BY id;");
        query = statement.execQuery();
        EXPECT_STREQ(query.getStringField(0), "a");
    }
    const std::string noVm = "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer";
    EXPECT_EQ(ErrorOf([&] { query.nextRow(); }), noVm);
    EXPECT_EQ(ErrorOf([&] { query.getStringField(0); }), noVm);
}

TEST_F(WrapperTest, StepFailureInNextRowLeavesTheStatementUsable) {
    db.execDML("INSERT INTO t (value) VALUES (1), (2), (3);");
    // abs() of the smallest integer fails at run time, on the second row.
    CppSQLite3Statement statement = db.compileStatement(
        "SELECT CASE WHEN value = ? THEN abs(-9223372036854775807 - 1) ELSE value END FROM t "
        "ORDER BY id;");
    statement.bind(1, 2);
    CppSQLite3Query query = statement.execQuery();
    EXPECT_EQ(query.getIntField(0), 1);
    EXPECT_EQ(ErrorOf([&] { query.nextRow(); }), "SQLITE_ERROR[1]: integer overflow");
    EXPECT_EQ(ErrorOf([&] { query.eof(); }),
              "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    statement.bind(1, 0);
    CppSQLite3Query again = statement.execQuery();
    int rows = 0;
    while (!again.eof()) {
        ++rows;
        again.nextRow();
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(WrapperTest, CompileFailureCarriesSqliteCodeAndText) {
    EXPECT_EQ(ErrorOf([&] { db.compileStatement("SELEC 1;"); }),
              "SQLITE_ERROR[1]: near \"SELEC\": syntax error");
    EXPECT_EQ(ErrorOf([&] { db.execQuery("-- nothing"); }),
              "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    EXPECT_EQ(ErrorOf([&] { db.execDML("INSERT INTO missing VALUES (1);"); }),
              "SQLITE_ERROR[1]: no such table: missing");
}

TEST_F(WrapperTest, CompiledStatementSurvivesSchemaChangeByAnotherProcess) {
    CppSQLite3Statement count = db.compileStatement("SELECT count(*) FROM t WHERE value > ?;");
    count.bind(1, 0);
    EXPECT_EQ(count.execQuery().getIntField(0), 0);
    count.reset();
    calllog::test::WriteCli(path, "ALTER TABLE t ADD COLUMN extra INTEGER;\n"
                                  "INSERT INTO t (value) VALUES (5);");
    // Recompiled against the new schema, with its bindings.
    EXPECT_EQ(count.execQuery().getIntField(0), 1);
}

TEST_F(WrapperTest, StatementOutlivingItsConnectionReleasesIt) {
    CppSQLite3DB other;
    other.open(path.c_str());
    CppSQLite3Statement statement = other.compileStatement("SELECT count(*) FROM t;");
    EXPECT_EQ(statement.execQuery().getIntField(0), 0);
    other.close();
    EXPECT_FALSE(other.isOpen());
    // Finalizing the last statement frees the closed connection.
    statement.finalize();
}

TEST_F(WrapperTest, ConnectionServesSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRows = 200;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                CppSQLite3Statement insert =
                    db.compileStatement("INSERT INTO t (name, value) VALUES (?, ?);");
                for (int i = 0; i < kRows; ++i) {
                    insert.bind(1, "thread");
                    insert.bind(2, t);
                    insert.execDML();
                    CppSQLite3Statement count =
                        db.compileStatement("SELECT count(*) FROM t WHERE value = ?;");
                    count.bind(1, t);
                    if (count.execQuery().getIntField(0) != i + 1) {
                        ++failures;
                    }
                }
            } catch (const CppSQLite3Exception&) {
                ++failures;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM t;"), kThreads * kRows);
}

TEST_F(WrapperTest, TablesHoldWholeResults) {
    db.execDML("INSERT INTO t (name, value) VALUES ('a', 5), ('b', NULL);");
    CppSQLite3Table table = db.getTable("SELECT name, value FROM t ORDER BY id;");
    EXPECT_EQ(table.numFields(), 2);
    EXPECT_EQ(table.numRows(), 2);
    EXPECT_STREQ(table.fieldName(1), "value");
    EXPECT_STREQ(table.fieldValue("name"), "a");
    EXPECT_EQ(table.getIntField(1), 5);
    table.setRow(1);
    EXPECT_TRUE(table.fieldIsNull("value"));
    EXPECT_EQ(table.getIntField("value", -3), -3);
    EXPECT_EQ(ErrorOf([&] { table.setRow(2); }),
              "CPPSQLITE_ERROR[1000]: Invalid row index requested");
    EXPECT_EQ(ErrorOf([&] { table.fieldValue(2); }),
              "CPPSQLITE_ERROR[1000]: Invalid field index requested");
    CppSQLite3Table moved = std::move(table);
    EXPECT_EQ(ErrorOf([&] { table.numRows(); }), "CPPSQLITE_ERROR[1000]: Null Results pointer");
    EXPECT_EQ(moved.numRows(), 2);
}

TEST_F(WrapperTest, TableWithoutRowsHasNoFields) {
    // Column names come with the first row.
    CppSQLite3Table table = db.getTable("SELECT name, value FROM t;");
    EXPECT_EQ(table.numRows(), 0);
    EXPECT_EQ(table.numFields(), 0);
    EXPECT_EQ(ErrorOf([&] { table.fieldValue(0); }),
              "CPPSQLITE_ERROR[1000]: Invalid field index requested");
    EXPECT_EQ(ErrorOf([&] { table.getIntField("value"); }),
              "CPPSQLITE_ERROR[1000]: Invalid field name requested");
    EXPECT_EQ(ErrorOf([&] { table.setRow(0); }),
              "CPPSQLITE_ERROR[1000]: Invalid row index requested");
}

TEST_F(WrapperTest, BlobsAndTextsKeepEveryByte) {
    const std::string text("a'b;c--d\0e", 10);
    const unsigned char blob[] = {0, 1, 39, 255};
    CppSQLite3Statement insert = db.compileStatement("INSERT INTO t (name, value) VALUES (?, ?);");
    insert.bind(1, std::string_view(text));
    insert.bind(2, blob, 4);
    insert.execDML();
    CppSQLite3Query query = db.execQuery("SELECT name, value FROM t;");
    EXPECT_EQ(query.getTextField("name"), text);
    int length = 0;
    const unsigned char* bytes = query.getBlobField(1, length);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::string(bytes, bytes + 4), std::string(blob, blob + 4));
    EXPECT_EQ(calllog::test::ReadOnlyCli(path, "SELECT hex(name), hex(value) FROM t;"),
              "6127623B632D2D640065|000127FF\n");
}

using calllog::test::LockedFile;

// Real seconds against the sqlite3 program.
using WrapperLockRealPeer = WrapperTest;

TEST_F(WrapperLockRealPeer, LockedFileIsWaitedForWithinTheBusyTimeout) {
    const std::string marker = dir.Path("held");
    LockedFile lock(path, marker);
    ASSERT_GE(zor::test::ModeOf(marker), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(db.execDML("INSERT INTO t (name) VALUES ('after');"), 1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM t;"), 1);
}

TEST_F(WrapperLockRealPeer, ShortBusyTimeoutGivesBusy) {
    const std::string marker = dir.Path("held");
    LockedFile lock(path, marker);
    ASSERT_GE(zor::test::ModeOf(marker), 0);
    db.setBusyTimeout(50);
    EXPECT_EQ(ErrorOf([&] { db.execDML("INSERT INTO t (name) VALUES ('x');"); }),
              "SQLITE_BUSY[5]: database is locked");
    CppSQLite3Statement insert = db.compileStatement("INSERT INTO t (name) VALUES ('y');");
    EXPECT_EQ(CodeOf([&] { insert.execDML(); }), 5);
}

}  // namespace
