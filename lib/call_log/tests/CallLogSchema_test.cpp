/*
 * Checks the call log database's open code against SQLite files made on the spot: new ones, ones
 * of earlier schema versions, and ones whose open must fail. Column lists and small builders
 * produce SQL text that serves twice, as the script that makes an old file and as the exact text
 * `.schema` should print afterwards. A typical test writes a file through the CLI, lets a Database
 * object open it inside an inner scope, then reads the result back with the read-only CLI. Upgrade
 * tests also capture the open's log lines, to learn which columns were added and in what order.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "SqliteCli.h"
#include "TestFiles.h"
#include "calllog/db/Database.h"
#include "zor/log/Category.h"

namespace {

using calllog::test::ReadOnlyCli;
using calllog::test::WriteCli;

// Columns as "<name> <kind>": K key, I integer, R real, T text.
using Columns = std::vector<std::string>;

// NOT NULL comes with a DEFAULT because SQLite refuses to add a NOT NULL column to an existing
// table without a non-null default, and these definitions also go into ALTER TABLE. Text columns
// may be null, and NOCASE makes comparisons on them ignore ASCII case.
std::string Declaration(char kind) {
    switch (kind) {
        case 'K': return "INTEGER PRIMARY KEY";
        case 'I': return "INTEGER NOT NULL DEFAULT 0";
        case 'R': return "REAL NOT NULL DEFAULT 0";
        default: return "TEXT COLLATE NOCASE";
    }
}

// Cuts off the last two characters, the space and the kind letter: "start R" becomes "start REAL
// NOT NULL DEFAULT 0". An entry must therefore end in exactly one space and one letter.
std::string Definition(const std::string& column) {
    return column.substr(0, column.size() - 2) + " " + Declaration(column.back());
}

// The result is compared character by character with `.schema` output, so spacing counts.
// Create("X", {"a I", "b T"}) gives "CREATE TABLE X (a INTEGER NOT NULL DEFAULT 0, b TEXT COLLATE
// NOCASE);". A key clause, when given, follows the last column. No newline is added; callers
// append it.
std::string Create(const std::string& table, const Columns& columns, const char* key = nullptr) {
    std::string text = "CREATE TABLE " + table + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        text += (i ? ", " : "") + Definition(columns[i]);
    }
    return text + (key ? std::string(", ") + key : "") + ");";
}

// One statement per column, since SQLite's ADD COLUMN takes a single column. Kind K can't be used
// here, because SQLite won't add a primary key column to an existing table.
std::string Alter(const std::string& table, const Columns& columns) {
    std::string text;
    for (const std::string& c : columns) {
        text += "ALTER TABLE " + table + " ADD COLUMN " + Definition(c) + ";\n";
    }
    return text;
}

// Keeps the order of the parts and any duplicates. Columns is a plain vector of strings, so this
// also joins lists of qualified names such as those in UpgradedFixtures.
Columns Join(std::initializer_list<Columns> parts) {
    Columns all;
    for (const Columns& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Schema 1.0, then the columns of each later step.
const Columns kCallInfo10 = {
    "id K",          "outbound I",      "callID T",          "localURL T",
    "localDisplayName T", "localAddress T", "remoteURL T",  "remoteDisplayName T",
    "remoteAddress T", "remoteContact T", "start R",          "accept R",
    "finish R",      "sipConnection T", "audioConnection T", "videoConnection T",
    "lastError I"};
// The order matters: a new file's CallInfo lists these after the 1.0 columns, and an upgraded file
// gets them appended in the same order, so CallInfoTable() describes both.
const Columns kCallInfoAfter10 = {"previousCallID T", "synchronizationPending I", "metaData T",
                                  "isSecured I",      "secondaryVideoConnection T",
                                  "receiveBitrate I", "sendBitrate I"};
// Used for old and new files alike, as this table has the same columns at 1.0 and 1.8.
const Columns kSignalingInfo = {
    "call_id K",         "sipInviteResponseCode I", "sipInviteResponseMessage T",
    "sipInviteWarnCode I", "sipInviteWarnMessage T", "sipInviteWarnHost T",
    "firewallType I",    "firewallTraversalServer T", "sipRoute T",
    "sipVias T",         "remoteSIPServer T",       "remoteSIPUserAgent T"};
const Columns kMediaInfo10 = {
    "call_id K",
    "audioCaptureDevice T",
    "audioTransmitSamplingRate I",
    "audioPlaybackDevice T",
    "audioReceiveSamplingRate I",
    "videoCaptureDevice T",
    "videoCaptureWidth I",
    "videoCaptureHeight I",
    "videoCapturePictureAspectRatioNum I",
    "videoCapturePictureAspectRatioDenom I",
    "videoCaptureNominalRate R",
    "videoCaptureCurrentRate R",
    "videoCaptureAverageRate R",
    "videoPlaybackMethod T",
    "videoPlaybackWidth I",
    "videoPlaybackHeight I",
    "videoPlaybackPictureAspectRatioNum I",
    "videoPlaybackPictureAspectRatioDenom I",
    "videoPlaybackCurrentRate R",
    "videoPlaybackAverageRate R"};
// Kept apart from the 1.6 columns because the upgrade adds CallInfo and StatisticsInfo columns
// between the two groups, which the expected log order has to show.
const Columns kMediaInfo14 = {
    "secondaryVideoCaptureDevice T",
    "secondaryVideoCaptureWidth I",
    "secondaryVideoCaptureHeight I",
    "secondaryVideoCapturePictureAspectRatioNum I",
    "secondaryVideoCapturePictureAspectRatioDenom I",
    "secondaryVideoCaptureNominalRate R",
    "secondaryVideoCaptureCurrentRate R",
    "secondaryVideoCaptureAverageRate R",
    "secondaryVideoPlaybackMethod T",
    "secondaryVideoPlaybackWidth I",
    "secondaryVideoPlaybackHeight I",
    "secondaryVideoPlaybackPictureAspectRatioNum I",
    "secondaryVideoPlaybackPictureAspectRatioDenom I",
    "secondaryVideoPlaybackCurrentRate R",
    "secondaryVideoPlaybackAverageRate R"};
const Columns kMediaInfo16 = {"videoCaptureFormat T", "microphoneAudioLevel R", "residualEcho R",
                              "echoAttenuation R",    "echoCoupling R",
                              "AudioEchoCancelationResets I"};
const Columns kStreamInfo = {"call_id I",   "stream_type I",  "initialized I",
                             "localPort I", "remoteHost T",   "remotePort I"};
const Columns kStatisticsInfo10 = {"call_id I",      "type I",          "WireRate I",
                                   "PayloadRate I",  "FrameRate I",     "PacketRate I",
                                   "Jitter I",       "LostPackets I",   "LatePackets I",
                                   "DroppedPackets I", "DroppedFrames I", "SkippedFrames I",
                                   "DroppedEncyptedPackets I"};
// The layout of a new file, with codec third and RestoredPackets in the middle. An upgraded file
// has the same columns in another order, so this list can't be built by appending to the 1.0 one;
// see UpgradedStatistics.
const Columns kStatisticsInfo18 = {
    "call_id I",     "type I",           "codec T",         "WireRate I",
    "PayloadRate I", "FrameRate I",      "PacketRate I",    "Jitter I",
    "LostPackets I", "LatePackets I",    "RestoredPackets I", "DroppedPackets I",
    "DroppedFrames I", "SkippedFrames I", "DroppedEncyptedPackets I", "ProtectedPayloadRate I"};
const Columns kTotalStatisticsInfo10 = {
    "call_id I",     "type I",          "Frames I",        "Packets I",
    "WireKBytes I",  "PayloadKBytes I", "Duration I",      "LostPackets I",
    "LatePackets I", "DroppedPackets I", "DroppedFrames I", "SkippedFrames I",
    "DroppedEncyptedPackets I"};
const Columns kTotalStatisticsInfo18 = {
    "call_id I",     "type I",          "Frames I",          "Packets I",
    "WireKBytes I",  "PayloadKBytes I", "Duration I",        "LostPackets I",
    "LatePackets I", "RestoredPackets I", "DroppedPackets I", "DroppedFrames I",
    "SkippedFrames I", "DroppedEncyptedPackets I"};

const char* const kStreamKey = "PRIMARY KEY (call_id, stream_type)";
const char* const kStatisticsKey = "PRIMARY KEY (call_id, type)";
// Each statement ends in its own newline, so users of this text add none after it.
const char* const kIndexes =
    "CREATE INDEX \"IDX_CallInfo_callID\" on CallInfo (callID ASC);\n"
    "CREATE INDEX \"IDX_CallInfo_remoteDisplayName\" on CallInfo (remoteDisplayName ASC);\n";

// Holds for new and upgraded files, as does MediaInfoTable: columns appended by the upgrade land
// where a new file has them.
std::string CallInfoTable() { return Create("CallInfo", Join({kCallInfo10, kCallInfoAfter10})); }
std::string MediaInfoTable() {
    return Create("MediaInfo", Join({kMediaInfo10, kMediaInfo14, kMediaInfo16}));
}

// What `.schema` prints for a file made at 1.8.
std::string NewSchema() {
    // The order of the pieces is the order in which the tables are created. Version must stay
    // last, because VersionsFrom18OnAreLeftAsFound cuts the text at that statement.
    return CallInfoTable() + "\n" + kIndexes + Create("SignalingInfo", kSignalingInfo) + "\n" +
           MediaInfoTable() + "\n" + Create("StreamInfo", kStreamInfo, kStreamKey) + "\n" +
           Create("StatisticsInfo", kStatisticsInfo18, kStatisticsKey) + "\n" +
           Create("TotalStatisticsInfo", kTotalStatisticsInfo18, kStatisticsKey) + "\n" +
           "CREATE TABLE Version(Major INT, Minor INT);\n";
}

// `.schema` of the statistics tables in a file upgraded from 1.0 to 1.4:
// the later columns stand at the end, in the order of the steps.
std::string UpgradedStatistics() {
    // The key clause stays behind the added columns: SQLite inserts a new column's text after the
    // last column and before the table constraints.
    return Create("StatisticsInfo",
                  Join({kStatisticsInfo10,
                        {"codec T", "ProtectedPayloadRate I", "RestoredPackets I"}}),
                  kStatisticsKey) +
           "\n" +
           Create("TotalStatisticsInfo", Join({kTotalStatisticsInfo10, {"RestoredPackets I"}}),
                  kStatisticsKey) +
           "\n";
}

// A 1.0 file's tables and indexes, without MediaInfo when asked.
std::string Schema10(bool withMediaInfo = true) {
    // Leaves out the Version table, so that a caller can add a row with VersionRow, an empty
    // table, or nothing at all.
    return Create("CallInfo", kCallInfo10) + "\n" + kIndexes +
           Create("SignalingInfo", kSignalingInfo) + "\n" +
           (withMediaInfo ? Create("MediaInfo", kMediaInfo10) + "\n" : "") +
           Create("StreamInfo", kStreamInfo, kStreamKey) + "\n" +
           Create("StatisticsInfo", kStatisticsInfo10, kStatisticsKey) + "\n" +
           Create("TotalStatisticsInfo", kTotalStatisticsInfo10, kStatisticsKey) + "\n";
}

// The first four entries of kCallInfoAfter10, in the same order. Any other order would make the
// upgraded CallInfo differ from CallInfoTable().
std::string Steps11To13() {
    return Alter("CallInfo", {"previousCallID T", "synchronizationPending I", "metaData T",
                              "isSecured I"});
}

// Creates the table as well as the row, so a script can use it only once and must not already hold
// a Version table. The numbers go in unquoted: "1" and "3" give VALUES (1,3).
std::string VersionRow(const char* major, const char* minor) {
    return std::string("CREATE TABLE Version(Major INT, Minor INT);\n") +
           "INSERT INTO Version (Major, Minor) VALUES (" + major + "," + minor + ");\n";
}

// Upper-case digits match the output of SQLite's hex(). Bytes are taken as unsigned so that those
// above 127 don't give a negative index; 'a' (0x61) becomes "61".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Everything the file holds (schema and rows) and its schema cookie, which
// every schema change moves; the header's change counter is left out, as
// the page-size and vacuum settings of each open move it.
std::string ContentOf(const std::string& path) {
    return ReadOnlyCli(path, ".dump\nPRAGMA schema_version;");
}

// Also prints the table's indexes. The name has to match as a whole, so asking for StatisticsInfo
// doesn't bring in TotalStatisticsInfo.
std::string SchemaOf(const std::string& path, const char* table) {
    return ReadOnlyCli(path, std::string(".schema ") + table);
}

// The columns the open adds, in order, from its debug lines.
struct AddedColumns {
    AddedColumns() : category(zor::log::Category::GetInstance("calllog.db.Database")) {
        auto recorder =
            std::make_unique<zor::log::test::RecordingAppender>(zor::log::Priority::NotSet,
                                                                "schema-test");
        // The raw pointer is taken before the move, which hands ownership to the category. It is
        // for use only while this object is alive.
        appender = recorder.get();
        category.AddAppender(std::move(recorder));
        category.SetPriority(zor::log::Priority::Trace);
    }
    ~AddedColumns() {
        category.remove_appender_by_type("schema-test");
        category.SetPriority(zor::log::Priority::NotSet);
    }
    // Picks the messages that start with the prefix and keeps the rest of each: "CreateTables:
    // adding column CallInfo.metaData" yields "CallInfo.metaData". This ties the tests to the
    // wording of that log line.
    std::vector<std::string> Added() const {
        const std::string prefix = "CreateTables: adding column ";
        std::vector<std::string> added;
        for (const std::string& m : appender->Messages()) {
            if (m.rfind(prefix, 0) == 0) {
                added.push_back(m.substr(prefix.size()));
            }
        }
        return added;
    }
    zor::log::Category& category;
    zor::log::test::RecordingAppender* appender;
};

// Turns column entries into the form the log uses: table "CallInfo" and "metaData T" give
// "CallInfo.metaData".
std::vector<std::string> Qualified(const std::string& table, const Columns& columns) {
    std::vector<std::string> names;
    for (const std::string& c : columns) {
        names.push_back(table + "." + c.substr(0, c.size() - 2));
    }
    return names;
}

// Compares the stored SQL text, the creation order, the file settings and the column details, then
// opens the file again to check that the open is idempotent.
TEST(CallLogSchema, NewFileHoldsTheSevenTablesIndexesAndVersion) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    { calllog::db::Database db(path); }
    EXPECT_EQ(ReadOnlyCli(path, ".schema"), NewSchema());
    // The sqlite_autoindex entries are the indexes SQLite makes itself for the three composite
    // primary keys. Tables with an INTEGER PRIMARY KEY get none, as that column is the rowid.
    EXPECT_EQ(ReadOnlyCli(path, "SELECT type || ' ' || name FROM sqlite_master ORDER BY rowid;"),
              "table CallInfo\nindex IDX_CallInfo_callID\nindex IDX_CallInfo_remoteDisplayName\n"
              "table SignalingInfo\ntable MediaInfo\ntable StreamInfo\n"
              "index sqlite_autoindex_StreamInfo_1\ntable StatisticsInfo\n"
              "index sqlite_autoindex_StatisticsInfo_1\ntable TotalStatisticsInfo\n"
              "index sqlite_autoindex_TotalStatisticsInfo_1\ntable Version\n");
    // Page size and auto-vacuum mode are stored in the file, so a separate CLI process can read
    // what the open chose; 1 means full auto-vacuum.
    EXPECT_EQ(ReadOnlyCli(path, "PRAGMA page_size;\nPRAGMA auto_vacuum;\nSELECT * FROM Version;\n"
                                "PRAGMA integrity_check;"),
              "512\n1\n1|8\nok\n");
    // CallInfo has 17 columns from 1.0 plus 7 later ones, 24 in all; MediaInfo has 20 + 15 + 6 =
    // 41. The table_info rows read position, name, type, not-null, default and place in the
    // primary key, so call_id ends in 1 and type in 2. codec has an empty default field.
    EXPECT_EQ(ReadOnlyCli(path, "SELECT count(*) FROM pragma_table_info('CallInfo');\n"
                                "SELECT count(*) FROM pragma_table_info('MediaInfo');\n"
                                "PRAGMA table_info(StatisticsInfo);"),
              "24\n41\n"
              "0|call_id|INTEGER|1|0|1\n1|type|INTEGER|1|0|2\n2|codec|TEXT|0||0\n"
              "3|WireRate|INTEGER|1|0|0\n4|PayloadRate|INTEGER|1|0|0\n5|FrameRate|INTEGER|1|0|0\n"
              "6|PacketRate|INTEGER|1|0|0\n7|Jitter|INTEGER|1|0|0\n8|LostPackets|INTEGER|1|0|0\n"
              "9|LatePackets|INTEGER|1|0|0\n10|RestoredPackets|INTEGER|1|0|0\n"
              "11|DroppedPackets|INTEGER|1|0|0\n12|DroppedFrames|INTEGER|1|0|0\n"
              "13|SkippedFrames|INTEGER|1|0|0\n14|DroppedEncyptedPackets|INTEGER|1|0|0\n"
              "15|ProtectedPayloadRate|INTEGER|1|0|0\n");
    // A second open finds nothing to do.
    const std::string before = ContentOf(path);
    { calllog::db::Database again(path); }
    EXPECT_EQ(ContentOf(path), before);
}

// One old file for OlderCallLogFile. The name also becomes part of the test's name, so names must
// stay distinct once their punctuation is replaced by underscores.
struct Fixture {
    const char* name;
    std::string script;
    // The columns the open adds, in order.
    std::vector<std::string> added;
};

std::vector<Fixture> UpgradedFixtures() {
    // The order is that of the log, not of the version numbers: the fifteen 1.4 MediaInfo columns
    // come before the CallInfo columns of 1.1 to 1.3. The whole list has 15 + 8 + 6 + 3 = 32
    // names.
    const std::vector<std::string> from10 =
        Join({Qualified("MediaInfo", kMediaInfo14),
              {"CallInfo.previousCallID", "CallInfo.synchronizationPending", "CallInfo.metaData",
               "CallInfo.isSecured", "CallInfo.secondaryVideoConnection", "StatisticsInfo.codec",
               "CallInfo.receiveBitrate", "CallInfo.sendBitrate"},
              Qualified("MediaInfo", kMediaInfo16),
              {"StatisticsInfo.ProtectedPayloadRate", "StatisticsInfo.RestoredPackets",
               "TotalStatisticsInfo.RestoredPackets"}});
    // The same as from10 without the four CallInfo columns that Steps11To13 has already put in the
    // script, which leaves 28.
    const std::vector<std::string> from13 =
        Join({Qualified("MediaInfo", kMediaInfo14),
              {"CallInfo.secondaryVideoConnection", "StatisticsInfo.codec",
               "CallInfo.receiveBitrate", "CallInfo.sendBitrate"},
              Qualified("MediaInfo", kMediaInfo16),
              {"StatisticsInfo.ProtectedPayloadRate", "StatisticsInfo.RestoredPackets",
               "TotalStatisticsInfo.RestoredPackets"}});
    // 10.2 is expected to gain the same columns as 1.0 and to end at 1.8, while 2.0 in
    // VersionsFrom18OnAreLeftAsFound stays as it is.
    return {
        {"1.0", Schema10() + VersionRow("1", "0"), from10},
        {"10.2", Schema10() + VersionRow("10", "2"), from10},
        {"1.3", Schema10() + Steps11To13() + VersionRow("1", "3"), from13},
        // MediaInfo is made at 1.8; its 1.6 columns are there already.
        {"1.5 without MediaInfo",
         Schema10(false) + Steps11To13() +
             Alter("CallInfo", {"secondaryVideoConnection T"}) +
             Alter("StatisticsInfo", {"codec T"}) + VersionRow("1", "5"),
         {"CallInfo.receiveBitrate", "CallInfo.sendBitrate",
          "StatisticsInfo.ProtectedPayloadRate", "StatisticsInfo.RestoredPackets",
          "TotalStatisticsInfo.RestoredPackets"}},
        // Tables without a version, or of a version before 1.0, gain what
        // they lack.
        {"no Version", Schema10(), from10},
        {"0.9", Schema10() + VersionRow("0", "9"), from10},
    };
}

class OlderCallLogFile : public ::testing::TestWithParam<Fixture> {};

// Whatever the starting point, the file must end with the same schema, version 1.8, and pass
// SQLite's integrity check.
TEST_P(OlderCallLogFile, ReachesSchema18) {
    const Fixture& fixture = GetParam();
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    WriteCli(path, fixture.script);
    // Created after the script has run and before the open, so it records just the first open's
    // additions.
    AddedColumns log;
    { calllog::db::Database db(path); }
    EXPECT_EQ(log.Added(), fixture.added);
    EXPECT_EQ(SchemaOf(path, "CallInfo"), CallInfoTable() + "\n" + kIndexes);
    EXPECT_EQ(SchemaOf(path, "MediaInfo"), MediaInfoTable() + "\n");
    // The statistics tables are compared with UpgradedStatistics() rather than the new-file
    // layout, since their added columns stand at the end.
    EXPECT_EQ(SchemaOf(path, "StatisticsInfo") + SchemaOf(path, "TotalStatisticsInfo"),
              UpgradedStatistics());
    EXPECT_EQ(SchemaOf(path, "SignalingInfo"), Create("SignalingInfo", kSignalingInfo) + "\n");
    EXPECT_EQ(SchemaOf(path, "StreamInfo"), Create("StreamInfo", kStreamInfo, kStreamKey) + "\n");
    EXPECT_EQ(ReadOnlyCli(path, "SELECT * FROM Version;\nPRAGMA integrity_check;"), "1|8\nok\n");
    // A second open changes nothing more.
    const std::string before = ContentOf(path);
    { calllog::db::Database again(path); }
    EXPECT_EQ(ContentOf(path), before);
}

INSTANTIATE_TEST_SUITE_P(Versions, OlderCallLogFile, ::testing::ValuesIn(UpgradedFixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "1.5 without MediaInfo" becomes
                             // "1_5_without_MediaInfo". The cast is needed because isalnum is
                             // undefined for negative char values.
                             std::string name;
                             for (char c : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The 1.9 and 2.0 files hold only the 1.0 columns. That they gain nothing shows that the version
// row decides, not the columns found.
TEST(CallLogSchema, VersionsFrom18OnAreLeftAsFound) {
    const std::string schema18 = NewSchema();
    const std::vector<std::pair<const char*, std::string>> fixtures = {
        {"1.8", schema18.substr(0, schema18.rfind("CREATE TABLE Version")) + VersionRow("1", "8")},
        {"1.9", Schema10() + VersionRow("1", "9")},
        {"2.0", Schema10() + VersionRow("2", "0")},
    };
    for (const auto& [name, script] : fixtures) {
        SCOPED_TRACE(name);
        zor::test::TempDir dir;
        const std::string path = dir.Path("CallLog.db");
        WriteCli(path, script);
        const std::string before = ContentOf(path);
        AddedColumns log;
        { calllog::db::Database db(path); }
        EXPECT_TRUE(log.Added().empty());
        // The compared text includes the schema cookie, so even a schema change that was undone by
        // a second one would show.
        EXPECT_EQ(ContentOf(path), before);
    }
}

// The trigger makes the update of the version row fail, so the open has to undo everything it did
// before that. Leaving MediaInfo out of the script means that a created table, and not just added
// columns, must be rolled back.
TEST(CallLogSchema, FailedUpgradeLeavesTheFileAsItWas) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    WriteCli(path, Schema10(false) + VersionRow("1", "0") +
                       "CREATE TRIGGER refuse BEFORE UPDATE ON Version BEGIN "
                       "SELECT RAISE(ABORT, 'refused'); END;");
    const std::string schema = ReadOnlyCli(path, ".schema");
    try {
        calllog::db::Database db(path);
        FAIL() << "opened";
    } catch (const zor::db::Exception& e) {
        // 19 is SQLITE_CONSTRAINT, the code SQLite reports for RAISE(ABORT), and the trigger's own
        // text reaches the exception message.
        EXPECT_EQ(e.GetCode(), 19);
        EXPECT_STREQ(e.GetMessage(), "SQLITE_CONSTRAINT[19]: refused");
    }
    // Neither MediaInfo nor a column was added, and the version is 1.0.
    EXPECT_EQ(ReadOnlyCli(path, ".schema"), schema);
    EXPECT_EQ(ReadOnlyCli(path, "SELECT * FROM Version;\nPRAGMA integrity_check;"), "1|0\nok\n");
}

// A Version table without a row is an error, unlike a file with no Version table at all, which the
// "no Version" fixture expects to be upgraded.
TEST(CallLogSchema, EmptyVersionTableFailsTheOpen) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    WriteCli(path, Schema10() + "CREATE TABLE Version(Major INT, Minor INT);");
    try {
        calllog::db::Database db(path);
        FAIL() << "opened";
    } catch (const zor::db::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1000);
        EXPECT_STREQ(e.GetMessage(), "Invalid scalar query");
    }
}

TEST(CallLogSchema, TextValuesAreStoredVerbatimAndFoundIgnoringCase) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    // The values cover a quote, SQL text, an embedded NUL and upper-case letters. The explicit
    // length 10 (3 + 1 + 6) keeps the part after the NUL, where a plain literal would end at
    // "nul".
    const std::vector<std::string> callIds = {
        "a'b@host", "x'; DROP TABLE CallInfo; --", std::string("nul\0inside", 10), "UPPER@Host"};
    {
        calllog::db::Database db(path);
        // Declared after db in the same scope, so it is destroyed first and doesn't outlive its
        // connection.
        zor::sqlite::CppSQLite3Statement insert = db.Connection().compileStatement(
            "INSERT INTO CallInfo (callID, metaData) VALUES (?, ?);");
        for (const std::string& id : callIds) {
            // Parameter numbers start at 1. The string_view carries its length, so the embedded
            // NUL doesn't cut the value short.
            insert.bind(1, std::string_view(id));
            insert.bind(2, std::string_view(id + "--meta;'"));
            insert.execDML();
        }
        // One vector serves all the lookups, so the comparisons hold only if each call replaces
        // the earlier contents. Row ids in the new table start at 1 and follow the insert order,
        // hence i + 1.
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < callIds.size(); ++i) {
            EXPECT_EQ(db.GetObjectIDs(ids, "SELECT id FROM CallInfo WHERE callID = ?;",
                                      callIds[i]),
                      1u);
            EXPECT_EQ(ids, std::vector<std::int64_t>{static_cast<std::int64_t>(i + 1)});
        }
        // callID is declared COLLATE NOCASE, so the lower-case text finds "UPPER@Host", the fourth
        // row.
        EXPECT_EQ(db.GetObjectIDs(ids, "SELECT id FROM CallInfo WHERE callID = ?;", "upper@host"),
                  1u);
        EXPECT_EQ(ids, std::vector<std::int64_t>{4});
    }
    std::string expected;
    for (const std::string& id : callIds) {
        expected += Hex(id) + " " + Hex(id + "--meta;'") + "\n";
    }
    // Compared as hex because the CLI's plain text output would end at the NUL byte. Equal hex
    // shows that each byte was stored, with the original letter case.
    EXPECT_EQ(ReadOnlyCli(path, "SELECT hex(callID) || ' ' || hex(metaData) FROM CallInfo "
                                "ORDER BY id;\nPRAGMA integrity_check;"),
              expected + "ok\n");
}

// SQLite creates a missing database file but not a missing directory, so the open fails with 14,
// SQLITE_CANTOPEN.
TEST(CallLogSchema, MissingDirectoryFailsWithCantOpen) {
    zor::test::TempDir dir;
    try {
        calllog::db::Database db(dir.Path("absent/CallLog.db"));
        FAIL() << "opened";
    } catch (const zor::db::Exception& e) {
        EXPECT_EQ(e.GetCode(), 14);
    }
}

}  // namespace
