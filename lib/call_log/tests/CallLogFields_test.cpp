/*
 * Checks the walks that show a row's columns one by one to a visitor, and with them the visitors
 * that collect names, bind a statement and read a result row. Insert and Read build their SQL from
 * the names a walk gives and then run the same kind of walk again to move the values, so both
 * depend on the walk's order being stable. Because an error made both ways would cancel out, the
 * sqlite3 program also reads the stored rows. The remaining cases cover key arithmetic, null
 * columns, visitors that fail midway and records that lack their call information.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SqliteCli.h"
#include "TestFiles.h"
#include "calllog/CallLogRecord.h"
#include "calllog/db/Database.h"
#include "calllog/db/Fields.h"
#include "zor/sqlite/CppSQLite3Exception.h"

namespace {

using calllog::CallLogRecord;
using calllog::db::FieldSelection;
using calllog::db::FieldVisitor;
using calllog::db::RowKey;
using calllog::test::ReadOnlyCli;
using EndpointObject::RTPStreamInfo;
using Walk = std::function<void(FieldVisitor&, FieldSelection)>;

// Runs the walk with a visitor that takes down names, so the values in the row play no part and
// default ones will do.
std::vector<std::string> Names(const Walk& walk, FieldSelection selection) {
    std::vector<std::string> names;
    calllog::db::ColumnNameCollector collector(names);
    walk(collector, selection);
    return names;
}

// Inserts the walked columns; the new row id.
std::int64_t Insert(calllog::db::Database& db, const char* table, const Walk& walk) {
    const std::vector<std::string> names = Names(walk, calllog::db::AllFields);
    std::string marks;
    // One mark for each name with commas between: three columns give "?,?,?".
    for (std::size_t i = 0; i < names.size(); ++i)
        marks += i ? ",?" : "?";
    const std::string sql = std::string("INSERT INTO ") + table + " (" +
                            calllog::db::JoinColumns(names, "", ",") + ") VALUES (" + marks + ")";
    zor::sqlite::CppSQLite3Statement statement = db.Connection().compileStatement(sql.c_str());
    calllog::db::StatementBinder binder(statement);
    // The values are bound by position, so this second walk has to visit the columns in the order
    // in which the first one named them.
    walk(binder, calllog::db::AllFields);
    // A walk that bound fewer values than it named would leave the remaining marks null without an
    // error from the database.
    EXPECT_EQ(binder.Count(), static_cast<int>(names.size()));
    EXPECT_EQ(statement.execDML(), 1);
    return db.LastRowId();
}

// Reads the row the walk's keys pick into the walk's members.
void Read(calllog::db::Database& db, const char* table, const Walk& keys, const Walk& walk) {
    // The keys of a stream row, for example, give "WHERE call_id=? AND stream_type=?".
    const std::string sql =
        std::string("SELECT * FROM ") + table + " WHERE " +
        calllog::db::JoinColumns(Names(keys, calllog::db::KeyFields), "=?", " AND ");
    zor::sqlite::CppSQLite3Statement statement = db.Connection().compileStatement(sql.c_str());
    calllog::db::StatementBinder binder(statement);
    // Binds the keys before anything is read, so the same row object can serve as both the key and
    // the target.
    keys(binder, calllog::db::KeyFields);
    zor::sqlite::CppSQLite3Query query = statement.execQuery();
    // Ends this function alone when there is no such row. The caller goes on, and its own
    // comparisons then fail as well.
    ASSERT_FALSE(query.eof());
    calllog::db::RowReader reader(query);
    walk(reader, calllog::db::AllFields);
}

// Upper case, as SQLite's hex() writes it, so that the two can be compared as text. The byte 0x2D
// gives "2D".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The byte has to be unsigned: a negative char would shift to a negative index into the
    // digits.
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A line break after every name, the last included, which is also how TableColumns ends its lines.
std::string Lines(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += n + "\n";
    return out;
}

// The table's columns as the sqlite3 program lists them, without those the
// walks leave alone.
std::string TableColumns(const std::string& path, const std::string& table) {
    // Sorting by cid gives the columns in the order of the table's declaration, and that is the
    // order a walk has to follow.
    std::istringstream in(
        ReadOnlyCli(path, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid;"));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // Five columns exist in the schema but are not written by the walks. They are dropped by
        // name, so any other difference between table and walk still fails the comparison.
        if (line == "audioConnection" || line == "videoConnection" ||
            line == "secondaryVideoConnection" || line == "firewallType" ||
            line == "firewallTraversalServer") {
            continue;
        }
        out += line + "\n";
    }
    return out;
}

struct Rows {
    // Comes with call information already in place, because walking more than the key of a record
    // without it throws.
    CallLogRecord record{0, std::make_shared<EndpointObject::CallInfo>()};
    RowKey key;
    EndpointObject::SignalingInfo signaling;
    EndpointObject::MediaInfo media;
    RTPStreamInfo stream{zor::medialib::MEDIA_STREAM_VIDEO, 1};
    EndpointObject::RTPStatisticsInfo statistics;
    EndpointObject::RTPTotalInfo total;

    Walk CallInfo() {
        // The walk refers to this object and copies nothing, so it sees later changes to the
        // record and must not outlive it.
        return [this](FieldVisitor& v, FieldSelection s) { calllog::db::Fields(v, record, s); };
    }
    template <class Row>
    Walk Child(Row& row) {
        // All child rows share one key. Changing it between two inserts stores the same values
        // under another key.
        return [this, &row](FieldVisitor& v, FieldSelection s) {
            calllog::db::Fields(v, key, row, s);
        };
    }
};

TEST(CallLogFields, WalksListTheSchemasColumnsInItsOrder) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    { calllog::db::Database db(path); }
    Rows rows;
    // The counts are written out and do not come from the schema, so a column dropped from both
    // the table and the walk is noticed too.
    const struct {
        const char* table;
        Walk walk;
        std::size_t count;
    } cases[] = {
        {"CallInfo", rows.CallInfo(), 21},
        {"SignalingInfo", rows.Child(rows.signaling), 10},
        {"MediaInfo", rows.Child(rows.media), 41},
        {"StreamInfo", rows.Child(rows.stream), 6},
        {"StatisticsInfo", rows.Child(rows.statistics), 16},
        {"TotalStatisticsInfo", rows.Child(rows.total), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::vector<std::string> all = Names(c.walk, calllog::db::AllFields);
        EXPECT_EQ(all.size(), c.count);
        EXPECT_EQ(Lines(all), TableColumns(path, c.table));
        std::vector<std::string> split = Names(c.walk, calllog::db::KeyFields);
        const std::vector<std::string> values = Names(c.walk, calllog::db::ValueFields);
        // Keys followed by values must give the full list again: no column in both parts, none in
        // neither, and the keys in front.
        split.insert(split.end(), values.begin(), values.end());
        EXPECT_EQ(split, all);
    }
    EXPECT_EQ(Names(rows.CallInfo(), calllog::db::KeyFields), std::vector<std::string>{"id"});
    EXPECT_EQ(Names(rows.Child(rows.stream), calllog::db::KeyFields),
              (std::vector<std::string>{"call_id", "stream_type"}));
    EXPECT_EQ(Names(rows.Child(rows.stream), calllog::db::ValueFields),
              (std::vector<std::string>{"initialized", "localPort", "remoteHost", "remotePort"}));
}

TEST(CallLogFields, JoinColumnsPutsSuffixAfterAndSeparatorBetweenNames) {
    // The suffix follows every name while the separator stands just between names, so there is
    // none at the end; no names give an empty text. The two longer "=?" cases are the shapes of a
    // SET list and a WHERE clause.
    const struct {
        std::vector<std::string> names;
        const char* suffix;
        const char* separator;
        const char* joined;
    } cases[] = {
        {{}, "=?", ",", ""},
        {{"id"}, "", ",", "id"},
        {{"a", "b", "c"}, "", ",", "a,b,c"},
        {{"a", "b"}, "=?", ",", "a=?,b=?"},
        {{"call_id", "type"}, "=?", " AND ", "call_id=? AND type=?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calllog::db::JoinColumns(c.names, c.suffix, c.separator), c.joined);
    }
}

TEST(CallLogFields, CallRecordIsStoredVerbatimAndReadBack) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    // The length is given because the literal has a zero byte inside: 29 characters, the zero, and
    // the 4 of "tail". Without it the string would end at the zero and the rest would go untested.
    const std::string hostile = std::string("it's; DROP TABLE CallInfo; --\0tail", 34);
    // 1099511627783, beyond 32 bits. It is stored as it is in one bitrate and negated in the
    // other.
    const std::int64_t big = (std::int64_t{1} << 40) + 7;
    Rows rows;
    EndpointObject::CallInfo& c = *rows.record.info;
    c.outbound = false;
    c.callId = hostile;
    c.localUrl = "sip:a@example.com";
    c.localDisplayName = "A";
    c.localAddress = "192.0.2.1";
    c.remoteUrl = "sip:b@example.com";
    c.remoteDisplayName = "";
    c.remoteAddress = "192.0.2.2";
    c.remoteContact = "<sip:b@192.0.2.2>";
    // Quarters and halves are exact in binary, so these times can be compared for equality after
    // the trip through the database.
    c.startTime.SetTimeSeconds(2000000000.25);
    c.acceptTime.SetTimeSeconds(2000000003.5);
    c.endTime.SetTimeSeconds(2000000063.0);
    c.sipConnection = "udp";
    c.error = 20002;
    c.previousCallId = "prev";
    c.synchronizationPending = true;
    // Ends in a zero byte, which is added as a string of length one because a literal would stop
    // in front of it.
    c.metaData = "{\"k\":\"--'\"}" + std::string(1, '\0');
    c.secured = true;
    c.receiveBitrate = big;
    c.sendBitrate = -big;
    {
        calllog::db::Database db(path);
        // The record's id is still 0 here and the database picks the row id, 1. An id that is set,
        // 42 in the next insert, is kept.
        EXPECT_EQ(Insert(db, "CallInfo", rows.CallInfo()), 1);
        rows.record.id = 42;
        EXPECT_EQ(Insert(db, "CallInfo", rows.CallInfo()), 42);
    }
    // What both rows have in common after the id. The two texts with zero bytes are compared as
    // hex, since printed output could be cut at the zero. The word "text" shows that an empty name
    // is stored as an empty string and not as null.
    const std::string row = "|0|" + Hex(hostile) +
                            "|1099511627783|-1099511627783|20002|2000000000.25|2000000003.5|"
                            "text|" +
                            Hex(c.metaData) + "|1\n";
    EXPECT_EQ(ReadOnlyCli(path,
                          "SELECT id, outbound, hex(callID), receiveBitrate, sendBitrate, "
                          "lastError, start, accept, typeof(remoteDisplayName), "
                          "hex(metaData), audioConnection IS NULL FROM CallInfo;\n"
                          "PRAGMA integrity_check;"),
              "1" + row + "42" + row + "ok\n");

    calllog::db::Database db(path);
    for (const std::int64_t id : {std::int64_t{1}, std::int64_t{42}}) {
        // A fresh object with nothing but the id set, so each value compared below has to come
        // from the row.
        Rows back;
        back.record.id = id;
        Read(db, "CallInfo", back.CallInfo(), back.CallInfo());
        const EndpointObject::CallInfo& b = *back.record.info;
        EXPECT_EQ(back.record.id, id);
        EXPECT_EQ(b.outbound, false);
        EXPECT_EQ(b.callId, hostile);
        EXPECT_EQ(b.localUrl, c.localUrl);
        EXPECT_EQ(b.localDisplayName, "A");
        EXPECT_EQ(b.localAddress, c.localAddress);
        EXPECT_EQ(b.remoteUrl, c.remoteUrl);
        EXPECT_EQ(b.remoteDisplayName, "");
        EXPECT_EQ(b.remoteAddress, c.remoteAddress);
        EXPECT_EQ(b.remoteContact, c.remoteContact);
        EXPECT_EQ(b.startTime.TotalSeconds(), 2000000000.25);
        EXPECT_EQ(b.acceptTime.TotalSeconds(), 2000000003.5);
        EXPECT_EQ(b.endTime.TotalSeconds(), 2000000063.0);
        EXPECT_EQ(b.sipConnection, "udp");
        EXPECT_EQ(b.error, 20002);
        EXPECT_EQ(b.previousCallId, "prev");
        EXPECT_TRUE(b.synchronizationPending);
        EXPECT_EQ(b.metaData, c.metaData);
        EXPECT_TRUE(b.secured);
        EXPECT_EQ(b.receiveBitrate, big);
        EXPECT_EQ(b.sendBitrate, -big);
    }
}

TEST(CallLogFields, ChildRowsAreStoredUnderTheirKeysAndReadBack) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    calllog::db::Database db(path);
    Rows rows;
    rows.record.info->callId = "c";
    // The child rows refer to the call by the row id that this insert returns.
    rows.key.callId = Insert(db, "CallInfo", rows.CallInfo());
    rows.signaling.inviteResponseCode = 486;
    rows.signaling.inviteResponseMessage = "Busy Here";
    rows.signaling.warningCode = 399;
    rows.signaling.warningMessage = "w'";
    rows.signaling.warningHost = "h";
    rows.signaling.sipRoute = "<sip:p;lr>";
    rows.signaling.sipVias = "SIP/2.0/UDP x";
    rows.signaling.remoteSipServer = "srv";
    rows.signaling.remoteSipUserAgent = "ua";
    Insert(db, "SignalingInfo", rows.Child(rows.signaling));
    rows.media.audioCaptureDevice = "mic";
    rows.media.audioTransmitSamplingRate = 48000;
    rows.media.videoCaptureWidth = 1280;
    // 8589934592, which would be lost in a 32-bit column binding.
    rows.media.videoCapturePictureAspectRatioNum = std::int64_t{1} << 33;
    rows.media.videoPlaybackAverageRate = 29.97;
    rows.media.presentationVideoCaptureDevice = "screen";
    rows.media.presentationVideoPlaybackHeight = 1080;
    rows.media.videoCaptureFormat = "I420";
    rows.media.micAudioLevel = -12.5;
    rows.media.AECResets = 3;
    Insert(db, "MediaInfo", rows.Child(rows.media));

    rows.stream.initialized = true;
    rows.stream.localRTPPort = 50000;
    rows.stream.remoteIP = "198.51.100.9";
    rows.stream.remoteRTPPort = 65535;
    // The key is optional and is dereferenced directly, which is fine for this stream: video at
    // index 1 has the key 258.
    rows.key.key = *rows.stream.StreamKey();
    Insert(db, "StreamInfo", rows.Child(rows.stream));
    // Put aside because the shared key is overwritten for each statistics row, and each of those
    // keys starts from the stream's key and not from the previous one.
    const std::int32_t streamKey = rows.key.key;
    rows.statistics.codec = "H264";
    rows.statistics.wireDataRate = 1.5;
    rows.statistics.packetRate = 3.0;
    rows.statistics.droppedEncryptedPackets = 4;
    rows.statistics.protectedPayloadDataRate = 2.25;
    rows.key.key = RTPStreamInfo::StatisticsKey(streamKey, RTPStreamInfo::kCurrentReceiving);
    Insert(db, "StatisticsInfo", rows.Child(rows.statistics));
    // The same values under a second key: 258 for receiving, and 258 with 0x1000000 added,
    // 16777474, for sending.
    rows.key.key = RTPStreamInfo::StatisticsKey(streamKey, RTPStreamInfo::kCurrentSending);
    Insert(db, "StatisticsInfo", rows.Child(rows.statistics));
    rows.total.frames = 3000000000u;
    // The largest unsigned 32-bit value. Passed on as a signed 32-bit number it would be stored as
    // -1.
    rows.total.wireBytes = 4294967295u;
    rows.total.duration.SetTimeSeconds(61.5);
    rows.total.droppedEncryptedPackets = 2;
    rows.key.key = RTPStreamInfo::StatisticsKey(streamKey, RTPStreamInfo::kTotalReceiving);
    Insert(db, "TotalStatisticsInfo", rows.Child(rows.total));
    rows.key.key = RTPStreamInfo::StatisticsKey(streamKey, RTPStreamInfo::kTotalSending);
    Insert(db, "TotalStatisticsInfo", rows.Child(rows.total));

    // The column names do not all match the member names: the presentation video members sit in
    // the secondaryVideo columns, and DroppedEncyptedPackets has to be spelled as the schema has
    // it. The firewall columns are not bound by the walk and show what the schema gives them, 0
    // and null.
    EXPECT_EQ(ReadOnlyCli(path,
                          "SELECT call_id, stream_type, initialized, localPort, remoteHost, "
                          "remotePort FROM StreamInfo;\n"
                          "SELECT type, codec, WireRate, PacketRate, DroppedEncyptedPackets, "
                          "ProtectedPayloadRate FROM StatisticsInfo ORDER BY type;\n"
                          "SELECT type, Frames, WireKBytes, Duration FROM TotalStatisticsInfo "
                          "ORDER BY type;\n"
                          "SELECT sipInviteResponseCode, sipInviteWarnMessage, firewallType, "
                          "firewallTraversalServer IS NULL FROM SignalingInfo;\n"
                          "SELECT videoCapturePictureAspectRatioNum, secondaryVideoCaptureDevice, "
                          "secondaryVideoPlaybackHeight, microphoneAudioLevel FROM MediaInfo;\n"
                          "PRAGMA integrity_check;"),
              "1|258|1|50000|198.51.100.9|65535\n"
              "258|H264|1.5|3|4|2.25\n16777474|H264|1.5|3|4|2.25\n"
              "65794|3000000000|4294967295|61.5\n16843010|3000000000|4294967295|61.5\n"
              "486|w'|0|1\n8589934592|screen|1080|-12.5\nok\n");

    Rows back;
    back.key = {rows.key.callId, 0};
    Read(db, "SignalingInfo", back.Child(back.signaling), back.Child(back.signaling));
    EXPECT_EQ(back.signaling.inviteResponseCode, 486);
    EXPECT_EQ(back.signaling.inviteResponseMessage, "Busy Here");
    EXPECT_EQ(back.signaling.warningCode, 399);
    EXPECT_EQ(back.signaling.warningMessage, "w'");
    EXPECT_EQ(back.signaling.remoteSipUserAgent, "ua");
    Read(db, "MediaInfo", back.Child(back.media), back.Child(back.media));
    EXPECT_EQ(back.media.audioCaptureDevice, "mic");
    EXPECT_EQ(back.media.audioTransmitSamplingRate, 48000);
    EXPECT_EQ(back.media.videoCaptureWidth, 1280);
    EXPECT_EQ(back.media.videoCapturePictureAspectRatioNum, std::int64_t{1} << 33);
    EXPECT_EQ(back.media.videoPlaybackAverageRate, 29.97);
    EXPECT_EQ(back.media.presentationVideoCaptureDevice, "screen");
    EXPECT_EQ(back.media.presentationVideoPlaybackHeight, 1080);
    EXPECT_EQ(back.media.micAudioLevel, -12.5);
    EXPECT_EQ(back.media.AECResets, 3);
    // Written as a number and not computed with StreamKey, so a change to the key scheme, which
    // would orphan stored rows, fails here.
    back.key.key = 258;
    Read(db, "StreamInfo", back.Child(back.stream), back.Child(back.stream));
    EXPECT_TRUE(back.stream.initialized);
    EXPECT_EQ(back.stream.localRTPPort, 50000);
    EXPECT_EQ(back.stream.remoteIP, "198.51.100.9");
    EXPECT_EQ(back.stream.remoteRTPPort, 65535);
    // The sending side of the current statistics. The key is compared again after the read,
    // because the walk reads the key columns back as well.
    back.key.key = 0x1000000 | 258;
    Read(db, "StatisticsInfo", back.Child(back.statistics), back.Child(back.statistics));
    EXPECT_EQ(back.key.key, 0x1000000 | 258);
    EXPECT_EQ(back.statistics.codec, "H264");
    EXPECT_EQ(back.statistics.wireDataRate, 1.5);
    EXPECT_EQ(back.statistics.packetRate, 3.0);
    EXPECT_EQ(back.statistics.droppedEncryptedPackets, 4);
    EXPECT_EQ(back.statistics.protectedPayloadDataRate, 2.25);
    // Both bits set: the totals of the sending side, 16843010 in the listing above.
    back.key.key = 0x1010000 | 258;
    Read(db, "TotalStatisticsInfo", back.Child(back.total), back.Child(back.total));
    EXPECT_EQ(back.total.frames, 3000000000u);
    EXPECT_EQ(back.total.wireBytes, 4294967295u);
    EXPECT_EQ(back.total.duration.TotalSeconds(), 61.5);
    EXPECT_EQ(back.total.droppedEncryptedPackets, 2u);
}

TEST(CallLogFields, StreamAndStatisticsKeys) {
    // The index goes into the second byte and the type into the lowest. Video at index 1 gives 256
    // + 2 = 258, and index 255 is the highest that stays below the totals bit 0x10000.
    const struct {
        zor::medialib::MediaStreamType type;
        int index;
        std::int32_t stream;
    } cases[] = {
        {zor::medialib::MEDIA_STREAM_AUDIO, 0, 1},
        {zor::medialib::MEDIA_STREAM_VIDEO, 1, 258},
        {zor::medialib::MEDIA_STREAM_TEXT, 255, 0xff08},
    };
    for (const auto& c : cases) {
        const RTPStreamInfo stream(c.type, c.index);
        ASSERT_EQ(stream.StreamKey(), c.stream);
        // The four kinds are two independent bits over the stream's key: 0x10000 for totals and
        // 0x1000000 for sending. Current receiving has neither, so its key equals that of the
        // stream.
        EXPECT_EQ(RTPStreamInfo::StatisticsKey(c.stream, RTPStreamInfo::kCurrentReceiving),
                  c.stream);
        EXPECT_EQ(RTPStreamInfo::StatisticsKey(c.stream, RTPStreamInfo::kTotalReceiving),
                  c.stream | 0x10000);
        EXPECT_EQ(RTPStreamInfo::StatisticsKey(c.stream, RTPStreamInfo::kCurrentSending),
                  c.stream | 0x1000000);
        EXPECT_EQ(RTPStreamInfo::StatisticsKey(c.stream, RTPStreamInfo::kTotalSending),
                  c.stream | 0x1010000);
    }
    // Index 256 would run into the totals bit: it has no key, so no row.
    EXPECT_FALSE(RTPStreamInfo(zor::medialib::MEDIA_STREAM_AUDIO, 256).StreamKey().has_value());
}

TEST(CallLogFields, NullColumnsReadAsZeroFalseAndEmpty) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    { calllog::db::Database db(path); }
    // Written from outside while no connection is open here, so the columns without a value hold
    // what the schema gives them and not what a binder would have bound.
    calllog::test::WriteCli(path, "INSERT INTO CallInfo (id) VALUES (7);");
    calllog::db::Database db(path);
    Rows rows;
    rows.record.id = 7;
    EndpointObject::CallInfo& c = *rows.record.info;
    // The members start with other values on purpose: a reader that skipped null columns would
    // leave them standing and fail below.
    c.outbound = true;
    c.callId = "x";
    c.metaData = "m";
    c.startTime.SetTimeSeconds(5.5);
    c.error = 3;
    c.receiveBitrate = 9;
    Read(db, "CallInfo", rows.CallInfo(), rows.CallInfo());
    EXPECT_EQ(rows.record.id, 7);
    EXPECT_FALSE(c.outbound);
    EXPECT_EQ(c.callId, "");
    EXPECT_EQ(c.metaData, "");
    EXPECT_EQ(c.startTime.TotalSeconds(), 0.0);
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(c.receiveBitrate, 0);
    EXPECT_EQ(ReadOnlyCli(path, "PRAGMA integrity_check;"), "ok\n");
}

// Changes every value it is shown, then fails on the first Real.
class ScribblingVisitor : public FieldVisitor {
public:
    void Key64(const char*, std::int64_t& v, bool) override { v = 99; }
    void Key32(const char*, std::int32_t& v, bool) override { v = 99; }
    // Flipping instead of setting makes sure the flag differs from what it was, whichever value it
    // had.
    void Flag(const char*, bool& v, bool) override { v = !v; }
    void Int32(const char*, std::int32_t& v, bool) override { v = 99; }
    void Int64(const char*, std::int64_t& v, bool) override { v = 99; }
    // Changes the value before it throws, so a test can tell whether a change made just before the
    // failure still reaches the record.
    void Real(const char*, double& v, bool) override {
        v = 99.5;
        throw std::runtime_error("row lacks the column");
    }
    void Text(const char*, std::string& v, bool) override { v = "99"; }
};

TEST(CallLogFields, WritingWalksLeaveTheRecordUntouched) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("CallLog.db");
    calllog::db::Database db(path);
    Rows rows;
    rows.record.id = 5;
    // Whole seconds and fraction need 63 bits together, more than the 53 of a double. Had the walk
    // converted the time to seconds and written it back, the last bits would be gone and the
    // comparison below would fail.
    rows.record.info->startTime = zor::base::NtpTime(2000000000u, 0x80000001u);
    rows.record.info->error = 7;
    rows.total.duration = zor::base::NtpTime(3u, 0x12345678u);
    rows.total.wireBytes = 4000000000u;
    rows.key = {5, 1};
    std::vector<std::string> names;
    calllog::db::ColumnNameCollector collector(names);
    calllog::db::Fields(collector, rows.record, calllog::db::AllFields);
    // No column names are given, so the 14 values land by position alone and the walk must follow
    // the order of the table.
    zor::sqlite::CppSQLite3Statement statement = db.Connection().compileStatement(
        "INSERT INTO TotalStatisticsInfo VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    calllog::db::StatementBinder binder(statement);
    calllog::db::Fields(binder, rows.key, rows.total, calllog::db::AllFields);
    EXPECT_EQ(binder.Count(), 14);
    // Fields takes the record by non-const reference, since the same walk also serves reading.
    // After the collector and the binder everything has to be as it was set.
    EXPECT_EQ(rows.record.id, 5);
    EXPECT_EQ(rows.record.info->startTime, zor::base::NtpTime(2000000000u, 0x80000001u));
    EXPECT_EQ(rows.record.info->error, 7);
    EXPECT_EQ(rows.total.duration, zor::base::NtpTime(3u, 0x12345678u));
    EXPECT_EQ(rows.total.wireBytes, 4000000000u);
    EXPECT_EQ(statement.execDML(), 1);
    // The expected duration is computed by the sqlite3 program too, as 3 + 0x12345678 / 2^32, so
    // both numbers are printed by the same rules. Its output brings the line break that follows.
    EXPECT_EQ(ReadOnlyCli(path,
                          "SELECT WireKBytes, Duration FROM TotalStatisticsInfo;\n"
                          "PRAGMA integrity_check;"),
              "4000000000|" + ReadOnlyCli(path, "SELECT 3 + 305419896 / 4294967296.0;") + "ok\n");
}

TEST(CallLogFields, ConvertedValuesAreWrittenBackWhenTheVisitorFails) {
    Rows rows;
    ScribblingVisitor scribbler;
    rows.record.info->startTime.SetTimeSeconds(1.0);
    EXPECT_THROW(calllog::db::Fields(scribbler, rows.record, calllog::db::AllFields),
                 std::runtime_error);
    // Whatever comes before the first Real has been changed by the visitor, and these changes stay
    // in the record after the exception.
    EXPECT_EQ(rows.record.id, 99);
    EXPECT_EQ(rows.record.info->callId, "99");
    // The time is shown to the visitor as seconds and has to be converted back. That must happen
    // although the visitor threw, which is why 99.5 is expected and not the 1.0 set above.
    EXPECT_EQ(rows.record.info->startTime.TotalSeconds(), 99.5);
    EXPECT_EQ(rows.record.info->error, 0);  // after the failing column

    EXPECT_THROW(calllog::db::Fields(scribbler, rows.key, rows.total, calllog::db::AllFields),
                 std::runtime_error);
    // The same for a child row: the counters in front of the duration are changed, the duration is
    // converted back, and lostPackets, which comes later, keeps its 0.
    EXPECT_EQ(rows.total.frames, 99u);
    EXPECT_EQ(rows.total.payloadBytes, 99u);
    EXPECT_EQ(rows.total.duration.TotalSeconds(), 99.5);
    EXPECT_EQ(rows.total.lostPackets, 0u);
}

TEST(CallLogFields, ReadingARowWithoutAWalkedColumnFails) {
    zor::test::TempDir dir;
    calllog::db::Database db(dir.Path("CallLog.db"));
    // A result row with a single column: enough for the first key of a stream row and for nothing
    // after it.
    zor::sqlite::CppSQLite3Query query = db.Connection().execQuery("SELECT 1 AS call_id");
    calllog::db::RowReader reader(query);
    Rows rows;
    EXPECT_THROW(calllog::db::Fields(reader, rows.key, rows.stream, calllog::db::AllFields),
                 zor::sqlite::CppSQLite3Exception);
    // The key was read before the missing column was reached, so a failed read leaves the row
    // partly filled. Callers cannot count on the old values after the exception.
    EXPECT_EQ(rows.key.callId, 1);
    // Starting at the value fields gets no further, as none of a call's value columns is in this
    // row.
    EXPECT_THROW(calllog::db::Fields(reader, rows.record, calllog::db::ValueFields),
                 zor::sqlite::CppSQLite3Exception);
}

TEST(CallLogFields, RecordWithoutCallInformationIsRefused) {
    // Made without call information, unlike the records in Rows.
    CallLogRecord record;
    std::vector<std::string> names;
    calllog::db::ColumnNameCollector collector(names);
    // The key is a member of the record itself, so a walk over the keys alone works without call
    // information. A walk that also wants the values is refused with invalid_argument and does not
    // follow the empty pointer.
    calllog::db::Fields(collector, record, calllog::db::KeyFields);
    EXPECT_EQ(names, std::vector<std::string>{"id"});
    EXPECT_THROW(calllog::db::Fields(collector, record, calllog::db::AllFields),
                 std::invalid_argument);
}

}  // namespace
