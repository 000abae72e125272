/*
 * Describes the call log tables as data and brings a SQLite file to that form when it is opened.
 * The same column lists feed both CREATE TABLE for missing tables and ALTER TABLE for columns that
 * older files lack. The Version table decides whether existing tables are completed, and the whole
 * pass runs in one transaction, so a failure surfaces from the constructor with the changes rolled
 * back.
 */
#include "calllog/db/Database.h"

#include <span>
#include <string>

#include "zor/log/Category.h"

namespace calllog::db {

namespace {

// In SQLite this makes the column an alias of the rowid, so these tables hold at most one row per
// id.
const char* const kKey = "INTEGER PRIMARY KEY";
// SQLite accepts a NOT NULL column in ALTER TABLE only with a non-null default; rows already in
// the file then read as 0.
const char* const kInteger = "INTEGER NOT NULL DEFAULT 0";
const char* const kReal = "REAL NOT NULL DEFAULT 0";
// Comparisons and indexes on these columns ignore the case of ASCII letters unless a query names
// another collation.
const char* const kText = "TEXT COLLATE NOCASE";

// One column of the 1.8 form; `since` is the minor version (of major 1)
// that brought it.
struct Column {
    const char* name;
    const char* declaration;
    // 0 marks a column of the first form. Upgrade steps start at 1, so such a column comes only
    // with CREATE TABLE and is not added to an existing table.
    int since;
};

struct Table {
    const char* name;
    // A view of one of the static arrays below, which therefore have to outlive the table list.
    std::span<const Column> columns;
    const char* primaryKey;  // a last element of the column list, or null
};

// A new column needs a `since` equal to the new minor version, and SCHEMA_VERSION_MINOR raised to
// match: the upgrade loop stops at that constant, and files already at the current version are not
// examined.
const Column kCallInfo[] = {
    {"id", kKey, 0},
    {"outbound", kInteger, 0},
    {"callID", kText, 0},
    {"localURL", kText, 0},
    {"localDisplayName", kText, 0},
    {"localAddress", kText, 0},
    {"remoteURL", kText, 0},
    {"remoteDisplayName", kText, 0},
    {"remoteAddress", kText, 0},
    {"remoteContact", kText, 0},
    {"start", kReal, 0},
    {"accept", kReal, 0},
    {"finish", kReal, 0},
    {"sipConnection", kText, 0},
    {"audioConnection", kText, 0},
    {"videoConnection", kText, 0},
    {"lastError", kInteger, 0},
    {"previousCallID", kText, 1},
    {"synchronizationPending", kInteger, 2},
    {"metaData", kText, 3},
    {"isSecured", kInteger, 3},
    {"secondaryVideoConnection", kText, 4},
    {"receiveBitrate", kInteger, 6},
    {"sendBitrate", kInteger, 6},
};

const Column kSignalingInfo[] = {
    {"call_id", kKey, 0},
    {"sipInviteResponseCode", kInteger, 0},
    {"sipInviteResponseMessage", kText, 0},
    {"sipInviteWarnCode", kInteger, 0},
    {"sipInviteWarnMessage", kText, 0},
    {"sipInviteWarnHost", kText, 0},
    {"firewallType", kInteger, 0},
    {"firewallTraversalServer", kText, 0},
    {"sipRoute", kText, 0},
    {"sipVias", kText, 0},
    {"remoteSIPServer", kText, 0},
    {"remoteSIPUserAgent", kText, 0},
};

const Column kMediaInfo[] = {
    {"call_id", kKey, 0},
    {"audioCaptureDevice", kText, 0},
    {"audioTransmitSamplingRate", kInteger, 0},
    {"audioPlaybackDevice", kText, 0},
    {"audioReceiveSamplingRate", kInteger, 0},
    {"videoCaptureDevice", kText, 0},
    {"videoCaptureWidth", kInteger, 0},
    {"videoCaptureHeight", kInteger, 0},
    {"videoCapturePictureAspectRatioNum", kInteger, 0},
    {"videoCapturePictureAspectRatioDenom", kInteger, 0},
    {"videoCaptureNominalRate", kReal, 0},
    {"videoCaptureCurrentRate", kReal, 0},
    {"videoCaptureAverageRate", kReal, 0},
    {"videoPlaybackMethod", kText, 0},
    {"videoPlaybackWidth", kInteger, 0},
    {"videoPlaybackHeight", kInteger, 0},
    {"videoPlaybackPictureAspectRatioNum", kInteger, 0},
    {"videoPlaybackPictureAspectRatioDenom", kInteger, 0},
    {"videoPlaybackCurrentRate", kReal, 0},
    {"videoPlaybackAverageRate", kReal, 0},
    {"secondaryVideoCaptureDevice", kText, 4},
    {"secondaryVideoCaptureWidth", kInteger, 4},
    {"secondaryVideoCaptureHeight", kInteger, 4},
    {"secondaryVideoCapturePictureAspectRatioNum", kInteger, 4},
    {"secondaryVideoCapturePictureAspectRatioDenom", kInteger, 4},
    {"secondaryVideoCaptureNominalRate", kReal, 4},
    {"secondaryVideoCaptureCurrentRate", kReal, 4},
    {"secondaryVideoCaptureAverageRate", kReal, 4},
    {"secondaryVideoPlaybackMethod", kText, 4},
    {"secondaryVideoPlaybackWidth", kInteger, 4},
    {"secondaryVideoPlaybackHeight", kInteger, 4},
    {"secondaryVideoPlaybackPictureAspectRatioNum", kInteger, 4},
    {"secondaryVideoPlaybackPictureAspectRatioDenom", kInteger, 4},
    {"secondaryVideoPlaybackCurrentRate", kReal, 4},
    {"secondaryVideoPlaybackAverageRate", kReal, 4},
    {"videoCaptureFormat", kText, 6},
    {"microphoneAudioLevel", kReal, 6},
    {"residualEcho", kReal, 6},
    {"echoAttenuation", kReal, 6},
    {"echoCoupling", kReal, 6},
    {"AudioEchoCancelationResets", kInteger, 6},
};

// Here call_id repeats across stream types, so the key is the pair given in the table list instead
// of a column declaration.
const Column kStreamInfo[] = {
    {"call_id", kInteger, 0},
    {"stream_type", kInteger, 0},
    {"initialized", kInteger, 0},
    {"localPort", kInteger, 0},
    {"remoteHost", kText, 0},
    {"remotePort", kInteger, 0},
};

// A new file gets its columns in this order, while ALTER TABLE appends. RestoredPackets thus sits
// mid-table in a new file but after the older columns in an upgraded one, so statements should
// name columns and not rely on position.
const Column kStatisticsInfo[] = {
    {"call_id", kInteger, 0},
    {"type", kInteger, 0},
    {"codec", kText, 5},
    {"WireRate", kInteger, 0},
    {"PayloadRate", kInteger, 0},
    {"FrameRate", kInteger, 0},
    {"PacketRate", kInteger, 0},
    {"Jitter", kInteger, 0},
    {"LostPackets", kInteger, 0},
    {"LatePackets", kInteger, 0},
    {"RestoredPackets", kInteger, 8},
    {"DroppedPackets", kInteger, 0},
    {"DroppedFrames", kInteger, 0},
    {"SkippedFrames", kInteger, 0},
    {"DroppedEncyptedPackets", kInteger, 0},
    {"ProtectedPayloadRate", kInteger, 7},
};

const Column kTotalStatisticsInfo[] = {
    {"call_id", kInteger, 0},
    {"type", kInteger, 0},
    {"Frames", kInteger, 0},
    {"Packets", kInteger, 0},
    {"WireKBytes", kInteger, 0},
    {"PayloadKBytes", kInteger, 0},
    {"Duration", kInteger, 0},
    {"LostPackets", kInteger, 0},
    {"LatePackets", kInteger, 0},
    {"RestoredPackets", kInteger, 8},
    {"DroppedPackets", kInteger, 0},
    {"DroppedFrames", kInteger, 0},
    {"SkippedFrames", kInteger, 0},
    {"DroppedEncyptedPackets", kInteger, 0},
};

// In the order of creation, which is also the order of the columns each
// upgrade step adds.
const Table kTables[] = {
    {"CallInfo", kCallInfo, nullptr},
    {"SignalingInfo", kSignalingInfo, nullptr},
    {"MediaInfo", kMediaInfo, nullptr},
    {"StreamInfo", kStreamInfo, "PRIMARY KEY (call_id, stream_type)"},
    {"StatisticsInfo", kStatisticsInfo, "PRIMARY KEY (call_id, type)"},
    {"TotalStatisticsInfo", kTotalStatisticsInfo, "PRIMARY KEY (call_id, type)"},
};

// The step to 1.4 brought the secondary video columns of MediaInfo; files
// of 1.3 and before gain them ahead of every other step's columns.
constexpr int kSecondaryVideoStep = 4;

// Builds the text between the parentheses of CREATE TABLE. For StreamInfo it starts "call_id
// INTEGER NOT NULL DEFAULT 0, stream_type INTEGER NOT NULL DEFAULT 0" and ends with ", PRIMARY KEY
// (call_id, stream_type)", since SQL wants table constraints after the columns.
std::string ColumnList(const Table& table) {
    std::string list;
    for (const Column& column : table.columns) {
        if (!list.empty()) {
            list += ", ";
        }
        list += column.name;
        list += ' ';
        list += column.declaration;
    }
    if (table.primaryKey) {
        list += ", ";
        list += table.primaryKey;
    }
    return list;
}

// Whether a stored version is one whose columns the upgrade completes.
bool NeedsUpgrade(int major, int minor) {
    // Without this case 10.2 would compare as newer than the current version and be left alone.
    if (major == 10 && minor == 2) {
        return true;  // written as 1.0
    }
    // 1.3 is below 1.8 and is upgraded; 1.8 itself is not, and neither is a later version such as
    // 1.9 or 2.0, whose file keeps its version number.
    return major < Database::SCHEMA_VERSION_MAJOR ||
           (major == Database::SCHEMA_VERSION_MAJOR && minor < Database::SCHEMA_VERSION_MINOR);
}

}  // namespace

Database::Database(const std::string& path)
    : zor::db::Database(path, zor::log::Category::GetInstance("calllog.db.Database")) {
    CreateTables();
}

Database::~Database() = default;

bool Database::TableExists(const char* table) {
    return GetScalar<int>("select count(*) from sqlite_master where type='table' and name=?;",
                          table) > 0;
}

bool Database::ColumnExists(const char* table, const char* column) {
    return GetScalar<int>(
               "SELECT count(*) FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE;", table,
               column) > 0;
}

// Checks the presence of every column it would add, so it needs no starting version and can run on
// complete tables without changing them. A 1.5 file gains the step 6 columns of CallInfo, then
// those of MediaInfo, then ProtectedPayloadRate, and last RestoredPackets in both statistics
// tables. The tables have to exist already.
void Database::AddMissingColumns() {
    auto add = [this](const Table& table, const Column& column) {
        if (!ColumnExists(table.name, column.name)) {
            Log().Debug("%s: adding column %s.%s", "CreateTables", table.name, column.name);
            // SQL parameters cannot stand for identifiers or declarations, so these are formatted
            // into the text; they come from the constant lists above.
            ExecDMLf("ALTER TABLE %s ADD COLUMN %s %s;", table.name, column.name,
                     column.declaration);
        }
    };
    // Index 2 is MediaInfo; reordering kTables has to change this too.
    const Table& media = kTables[2];
    for (const Column& column : media.columns) {
        if (column.since == kSecondaryVideoStep) {
            add(media, column);
        }
    }
    for (int step = 1; step <= SCHEMA_VERSION_MINOR; ++step) {
        for (const Table& table : kTables) {
            // These columns were already handled by the loop above.
            if (step == kSecondaryVideoStep && &table == &media) {
                continue;
            }
            for (const Column& column : table.columns) {
                if (column.since == step) {
                    add(table, column);
                }
            }
        }
    }
}

void Database::CreateTables() {
    // One transaction: a failing open leaves the file as it was, and a
    // writer elsewhere cannot slip between the checks and the changes.
    Exec("BEGIN IMMEDIATE;");
    try {
        for (const Table& table : kTables) {
            // An existing table is skipped whatever its columns are; AddMissingColumns completes
            // it later if the version calls for that.
            if (TableExists(table.name)) {
                continue;
            }
            ExecDMLf("CREATE TABLE %s (%s);", table.name, ColumnList(table).c_str());
            // The indexes are made only along with a new CallInfo table, so an existing one does
            // not gain them here.
            if (&table == &kTables[0]) {
                Exec("CREATE INDEX \"IDX_CallInfo_callID\" on CallInfo (callID ASC);"
                     "CREATE INDEX \"IDX_CallInfo_remoteDisplayName\" on CallInfo "
                     "(remoteDisplayName ASC);");
            }
        }
        // Unsigned copies, to match the %u conversions below.
        const unsigned major = SCHEMA_VERSION_MAJOR;
        const unsigned minor = SCHEMA_VERSION_MINOR;
        // Looked up after the other tables are made, so in a brand-new file the completion below
        // finds every column present and only the version row is added.
        if (!TableExists("Version")) {
            Exec("CREATE TABLE Version(Major INT, Minor INT);");
            // Tables found without a version are completed like an old file.
            AddMissingColumns();
            ExecDMLf("INSERT INTO Version (Major, Minor) VALUES (%u,%u);", major, minor);
        } else {
            const int storedMajor = GetScalar<int>("SELECT Major from Version;");
            const int storedMinor = GetScalar<int>("SELECT Minor from Version;");
            if (NeedsUpgrade(storedMajor, storedMinor)) {
                Log().Info("%s: upgrading schema %d.%d to %u.%u", "CreateTables", storedMajor,
                           storedMinor, major, minor);
                AddMissingColumns();
                ExecDMLf("UPDATE Version SET Major = %u , Minor = %u;", major, minor);
            }
        }
        // Inside the try block, so a commit that fails is rolled back as well.
        Exec("COMMIT;");
    } catch (...) {
        try {
            // A failing rollback is swallowed here so that the rethrow below still passes on the
            // error that stopped the upgrade.
            Connection().execDML("ROLLBACK;");
        } catch (const zor::sqlite::CppSQLite3Exception&) {
            // SQLite ended the transaction itself.
        }
        throw;
    }
}

}  // namespace calllog::db
