/*
 * Checks that the record mapper stores a call with its child rows, reads it back unchanged, and
 * writes either the whole call or nothing. Filler puts a running number into the non-key fields,
 * Dumper turns the same field walk into text, and a stored call is judged by comparing its dump
 * with the dump of what Load returns. The sqlite3 program looks at the file from outside, and also
 * deletes rows or adds triggers behind the mapper's back. The mappers of one test share the
 * fixture's context, whose events the fixture's handler records.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SqliteCli.h"
#include "TestFiles.h"
#include "calllog/Context.h"
#include "calllog/EventManager.h"
#include "calllog/db/Fields.h"
#include "calllog/db/RecordMapper.h"
#include "zor/base/SettingsIO.h"
#include "zor/db/Exception.h"
#include "zor/medialib/MediaStreamType.h"

namespace {

using calllog::CallLogRecord;
using calllog::db::FieldSelection;
using calllog::db::FieldVisitor;
using calllog::db::RowKey;
using calllog::test::ReadOnlyCli;
using calllog::test::WriteCli;
using EndpointObject::RTPStreamInfo;
using zor::medialib::MediaStreamType;

// Gives every non-key column its own value.
class Filler : public FieldVisitor {
public:
    // The counter runs on across Fields calls, so one Filler passed over several objects gives
    // them different numbers, and a column read into the wrong field shows up in the dump.
    explicit Filler(int seed) : m_next(seed) {}
    void Key64(const char*, std::int64_t&, bool) override {}
    void Key32(const char*, std::int32_t&, bool) override {}
    // Flags follow the parity of the counter, so two flags filled one after the other differ. With
    // the counter at 100 the first is false and the next true.
    void Flag(const char*, bool& v, bool isKey) override {
        if (!isKey)
            v = (m_next++ % 2) != 0;
    }
    void Int32(const char*, std::int32_t& v, bool isKey) override {
        if (!isKey)
            v = m_next++ % 60000;
    }
    // Values start at 2^40, so a column or cast that holds only 32 bits would lose the upper part
    // and fail the comparison.
    void Int64(const char*, std::int64_t& v, bool isKey) override {
        if (!isKey)
            v = (std::int64_t{1} << 40) + m_next++;
    }
    // The half makes a conversion to an integer visible. It is exact in binary, so 12 becomes 12.5
    // and is dumped as 12.500000 before and after the round trip.
    void Real(const char*, double& v, bool isKey) override {
        if (!isKey)
            v = m_next++ + 0.5;
    }
    // The quote and comment mark would break a statement built by pasting the text in, and the
    // zero byte would end a text handled as a C string. The number comes after the zero byte, so a
    // cut text loses it and no longer matches.
    void Text(const char* name, std::string& v, bool isKey) override {
        if (!isKey)
            v = std::string(name) + "'; --" + std::string(1, '\0') + std::to_string(m_next++);
    }

private:
    int m_next;
};

// Every walked column as "name=value" lines.
class Dumper : public FieldVisitor {
public:
    std::string out;
    void Key64(const char* n, std::int64_t& v, bool) override { Add(n, std::to_string(v)); }
    void Key32(const char* n, std::int32_t& v, bool) override { Add(n, std::to_string(v)); }
    void Flag(const char* n, bool& v, bool) override { Add(n, v ? "1" : "0"); }
    void Int32(const char* n, std::int32_t& v, bool) override { Add(n, std::to_string(v)); }
    void Int64(const char* n, std::int64_t& v, bool) override { Add(n, std::to_string(v)); }
    void Real(const char* n, double& v, bool) override { Add(n, std::to_string(v)); }
    void Text(const char* n, std::string& v, bool) override { Add(n, v); }

private:
    void Add(const char* n, const std::string& v) { out += std::string(n) + "=" + v + "\n"; }
};

// Keeps the ids in the order they were announced, so a test can tell a missing event from a
// repeated one or one for another call.
struct Counter : calllog::EventHandler {
    std::vector<std::int64_t> created;
    std::vector<std::int64_t> updated;
    void OnCreate(const CallLogRecord& r) override { created.push_back(r.id); }
    void OnUpdate(const CallLogRecord& r) override { updated.push_back(r.id); }
};

// Builds a stream whose own fields and four statistics objects are filled from one running
// counter, then puts it in the call at the given type and index. The tests space their seeds 1000
// apart to keep the numbers of different streams apart. The returned pointer is the stored stream
// itself, so changes made through it reach the record.
std::shared_ptr<RTPStreamInfo> AddStream(EndpointObject::CallInfo& info, int type, int index,
                                         int seed) {
    auto stream = std::make_shared<RTPStreamInfo>(static_cast<MediaStreamType>(type), index);
    RowKey key;
    Filler f(seed);
    calllog::db::Fields(f, key, *stream, calllog::db::AllFields);
    calllog::db::Fields(f, key, *stream->currentReceiving, calllog::db::AllFields);
    calllog::db::Fields(f, key, *stream->totalReceiving, calllog::db::AllFields);
    calllog::db::Fields(f, key, *stream->currentSending, calllog::db::AllFields);
    calllog::db::Fields(f, key, *stream->totalSending, calllog::db::AllFields);
    info.rtpInfo->SetItem(static_cast<MediaStreamType>(type), index, stream);
    return stream;
}

// The id stays 0, as Filler skips keys, until an Insert succeeds. The record has no streams; a
// test adds those it needs with AddStream.
CallLogRecord MakeRecord(int seed) {
    CallLogRecord record{0, std::make_shared<EndpointObject::CallInfo>()};
    Filler f(seed);
    calllog::db::Fields(f, record, calllog::db::AllFields);
    RowKey key;
    calllog::db::Fields(f, key, *record.info->signalingInfo, calllog::db::AllFields);
    calllog::db::Fields(f, key, *record.info->mediaInfo, calllog::db::AllFields);
    return record;
}

// Every stored column of the record and its children, streams by type and index.
std::string Dump(CallLogRecord& record) {
    Dumper d;
    calllog::db::Fields(d, record, calllog::db::AllFields);
    RowKey key{record.id, 0};
    calllog::db::Fields(d, key, *record.info->signalingInfo, calllog::db::AllFields);
    calllog::db::Fields(d, key, *record.info->mediaInfo, calllog::db::AllFields);
    // Covers types 0 to 8; the tests here use types up to 8, and a stream of a higher type would
    // be left out of both dumps unnoticed.
    for (int type = 0; type < 9; ++type) {
        for (const auto& s : record.info->rtpInfo->row(static_cast<MediaStreamType>(type))) {
            // A row can have empty slots: a stream at index 3 alone, or one dropped by Load,
            // leaves gaps before or between the others.
            if (!s)
                continue;
            // The position gets a line of its own, so a stream loaded into another slot changes
            // the dump even if its values are right.
            d.out += "stream " + std::to_string(type) + "/" + std::to_string(s->index) + "\n";
            calllog::db::Fields(d, key, *s, calllog::db::ValueFields);
            calllog::db::Fields(d, key, *s->currentReceiving, calllog::db::ValueFields);
            calllog::db::Fields(d, key, *s->totalReceiving, calllog::db::ValueFields);
            calllog::db::Fields(d, key, *s->currentSending, calllog::db::ValueFields);
            calllog::db::Fields(d, key, *s->totalSending, calllog::db::ValueFields);
        }
    }
    return d.out;
}

// Writes two upper-case digits a byte, the form of SQLite's hex(), so a text holding a zero byte
// can be compared through the program's printed output. The loop takes bytes as unsigned because a
// negative char would index before the digit table.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class RecordMapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = std::make_shared<calllog::Context>(Db(), settings, false);
        context->GetEventManager().AddHandler(&events);
    }
    // The handler is removed while the context still exists, because the context was given a plain
    // pointer to a member of the fixture. The fixture then gives up its context before the file is
    // checked from outside.
    void TearDown() override {
        context->GetEventManager().RemoveHandler(&events);
        context.reset();
        EXPECT_EQ(ReadOnlyCli(Db(), "PRAGMA integrity_check;"), "ok\n");
    }
    std::string Db() const { return dir.Path("CallLog.db"); }
    calllog::db::RecordMapper Mapper() { return {context->GetDatabase(), context}; }
    // Load gets a record with an empty CallInfo already in place. Its exceptions pass through to
    // the caller, which the tests for missing rows rely on.
    CallLogRecord Loaded(std::int64_t id) {
        CallLogRecord out{0, std::make_shared<EndpointObject::CallInfo>()};
        Mapper().Load(out, id);
        return out;
    }
    std::string DumpLoaded(std::int64_t id) {
        CallLogRecord back = Loaded(id);
        return Dump(back);
    }
    std::string Counts() { return calllog::test::RowCounts(Db()); }

    // Must stay ahead of the settings, whose initializer asks it for a path. Members are destroyed
    // in reverse order, so the directory also outlives the context.
    zor::test::TempDir dir;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"))
            .CreateSubkeySettingsIO("CallLog");
    std::shared_ptr<calllog::Context> context;
    Counter events;
};

TEST_F(RecordMapperTest, InsertedCallLoadsBackWithAllItsRows) {
    CallLogRecord record = MakeRecord(100);
    AddStream(*record.info, 1, 0, 1000);
    AddStream(*record.info, 1, 1, 2000);
    AddStream(*record.info, 2, 0, 3000);
    AddStream(*record.info, 7, 0, 4000);
    AddStream(*record.info, 8, 3, 5000);
    Mapper().Insert(record);
    ASSERT_GT(record.id, 0);
    EXPECT_EQ(events.created, std::vector<std::int64_t>{record.id});

    CallLogRecord back = Loaded(record.id);
    EXPECT_EQ(back.id, record.id);
    EXPECT_EQ(Dump(back), Dump(record));
    // Calls, signaling, media, streams, then the two statistics tables: five streams with a
    // receiving and a sending row in each table give ten and ten.
    EXPECT_EQ(Counts(), "1|1|1|5|10|10\n");
    // Statistics keys of the second audio stream (key 257).
    EXPECT_EQ(ReadOnlyCli(Db(), "select type from StatisticsInfo where type & 255 = 1 and "
                                "(type >> 8) & 255 = 1 order by type;"),
              "257\n16777473\n");
    // A statistics key holds the type in bits 0 to 7 and the index in bits 8 to 15. Bit 16 is set
    // in the keys of the totals table, and bit 24 tells a stream's two rows in one table apart.
    // For type 2, index 0 that gives 65536 + 2 = 65538 and 16777216 + 65538 = 16842754.
    EXPECT_EQ(ReadOnlyCli(Db(), "select type from TotalStatisticsInfo where type & 65535 = 2 "
                                "order by type;"),
              "65538\n16842754\n");
    // Texts with quotes, comment marks and zero bytes are stored whole.
    EXPECT_EQ(ReadOnlyCli(Db(), "select hex(callID) from CallInfo;"),
              Hex(record.info->callId) + "\n");
}

TEST_F(RecordMapperTest, LoadRestoresByteTotalsFromTheKiBColumns) {
    CallLogRecord record = MakeRecord(1);
    auto stream = AddStream(*record.info, 1, 0, 10);
    // The total does not fit in 32 bits, but its KiB count does: (4294967296 + 1024) / 1024 =
    // 4194305. It is a whole multiple of 1024, so multiplying back gives the exact byte count.
    stream->totalReceiving->SetWireByteTotal((std::uint64_t{1} << 32) + 1024);
    stream->totalSending->SetPayloadByteTotal(1048576);
    Mapper().Insert(record);
    CallLogRecord back = Loaded(record.id);
    const auto s = back.info->rtpInfo->find(zor::medialib::MEDIA_STREAM_AUDIO, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->totalReceiving->wireBytes, 4194305u);
    EXPECT_EQ(s->totalReceiving->wireByteTotal, (std::uint64_t{1} << 32) + 1024);
    EXPECT_EQ(s->totalSending->payloadBytes, 1024u);
    EXPECT_EQ(s->totalSending->payloadByteTotal, 1048576u);
}

TEST_F(RecordMapperTest, UpdateRewritesTheCallAndStoresStreamsAddedLater) {
    CallLogRecord record = MakeRecord(100);
    AddStream(*record.info, 1, 0, 1000);
    Mapper().Insert(record);
    // One stream is stored by Insert and two are first seen by Update, so Update has to rewrite
    // existing rows and add new ones in the same call.
    AddStream(*record.info, 1, 1, 2000);
    AddStream(*record.info, 3, 0, 3000);
    record.info->signalingInfo->sipRoute = "changed";
    record.info->rtpInfo->find(zor::medialib::MEDIA_STREAM_AUDIO, 0)->remoteIP = "10.0.0.9";
    Mapper().Update(record);
    EXPECT_EQ(events.updated, std::vector<std::int64_t>{record.id});
    EXPECT_EQ(DumpLoaded(record.id), Dump(record));
    EXPECT_EQ(Counts(), "1|1|1|3|6|6\n");
}

TEST_F(RecordMapperTest, UpdateOfADeletedCallWritesNothingAndStillAnnounces) {
    CallLogRecord record = MakeRecord(100);
    AddStream(*record.info, 1, 0, 1000);
    Mapper().Insert(record);
    // The rows vanish through another connection, so the mapper gets no word of it. Update must
    // not bring back child rows for a call that is gone, yet it does not throw.
    WriteCli(Db(), "delete from CallInfo; delete from SignalingInfo; delete from MediaInfo; "
                   "delete from StreamInfo; delete from StatisticsInfo; delete from "
                   "TotalStatisticsInfo;");
    Mapper().Update(record);
    EXPECT_EQ(events.updated.size(), 1u);
    EXPECT_EQ(Counts(), "0|0|0|0|0|0\n");
}

TEST_F(RecordMapperTest, FailedChildInsertLeavesNoPartOfTheCallAndNoEvent) {
    CallLogRecord first = MakeRecord(1);
    Mapper().Insert(first);
    // The trigger matches one totals row of type 2, index 0. Calls without that stream are stored
    // as usual, while a call with it fails after other rows of it may have been written.
    WriteCli(Db(), "CREATE TRIGGER refuse BEFORE INSERT ON TotalStatisticsInfo WHEN NEW.type = "
                   "16842754 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    CallLogRecord record = MakeRecord(100);
    AddStream(*record.info, 1, 0, 1000);
    AddStream(*record.info, 2, 0, 2000);
    EXPECT_THROW(Mapper().Insert(record), zor::db::Exception);
    // The id is given to the record only if the whole call was stored, so a caller can still tell
    // a failed record from a stored one.
    EXPECT_EQ(record.id, 0);
    EXPECT_EQ(events.created, std::vector<std::int64_t>{first.id});
    EXPECT_EQ(Counts(), "1|1|1|0|0|0\n");

    // A failed update leaves the stored rows as they were.
    CallLogRecord stored = MakeRecord(100);
    // This call is stored without the refused stream, so the trigger lets it through. Adding the
    // type 2 stream afterwards makes the Update fail, and the changed sipRoute must be undone with
    // it.
    AddStream(*stored.info, 1, 0, 1000);
    Mapper().Insert(stored);
    const std::string before = DumpLoaded(stored.id);
    stored.info->signalingInfo->sipRoute = "changed";
    AddStream(*stored.info, 2, 0, 2000);
    EXPECT_THROW(Mapper().Update(stored), zor::db::Exception);
    EXPECT_EQ(events.updated.size(), 0u);
    EXPECT_EQ(DumpLoaded(stored.id), before);
    EXPECT_EQ(Counts(), "2|2|2|1|2|2\n");
}

TEST_F(RecordMapperTest, LoadDropsOnlyStreamsMissingARow) {
    CallLogRecord record = MakeRecord(100);
    AddStream(*record.info, 1, 0, 1000);
    AddStream(*record.info, 1, 1, 2000);
    AddStream(*record.info, 1, 2, 3000);
    AddStream(*record.info, 3, 0, 4000);
    Mapper().Insert(record);
    // Audio 1 loses one statistics row.
    WriteCli(Db(), "delete from TotalStatisticsInfo where type = 16843009;");
    CallLogRecord back = Loaded(record.id);
    const auto& audio = back.info->rtpInfo->row(zor::medialib::MEDIA_STREAM_AUDIO);
    // The row keeps its length: the incomplete stream leaves an empty slot, so index 2 is still
    // found at position 2.
    ASSERT_EQ(audio.size(), 3u);
    EXPECT_TRUE(audio[0]);
    EXPECT_FALSE(audio[1]);
    EXPECT_TRUE(audio[2]);
    EXPECT_TRUE(back.info->rtpInfo->find(static_cast<MediaStreamType>(3), 0));
}

TEST_F(RecordMapperTest, StreamIndexBeyondTheKeysIsNotStored) {
    CallLogRecord record = MakeRecord(100);
    AddStream(*record.info, 1, 0, 1000);
    // The index has 8 bits in the statistics key, so 255 is the highest that fits. Index 256 would
    // carry into bit 16: 256 * 256 + 1 = 65537, which is the key of a totals row of type 1, index
    // 0. Insert skips such a stream and stores the rest of the call.
    AddStream(*record.info, 1, 256, 2000);
    Mapper().Insert(record);
    EXPECT_EQ(Counts(), "1|1|1|1|2|2\n");
    EXPECT_EQ(ReadOnlyCli(Db(), "select stream_type from StreamInfo;"), "1\n");
}

TEST_F(RecordMapperTest, MissingCallSignallingOrMediaRowIsNotFound) {
    EXPECT_THROW(Loaded(42), zor::db::RecordNotFoundException);
    // Each round empties only one table and then loads the call just inserted, so the named table
    // is the only one lacking a row for it.
    for (const char* table : {"SignalingInfo", "MediaInfo"}) {
        CallLogRecord record = MakeRecord(100);
        Mapper().Insert(record);
        WriteCli(Db(), std::string("delete from ") + table + ";");
        try {
            Loaded(record.id);
            ADD_FAILURE() << table;
        } catch (const zor::db::RecordNotFoundException& e) {
            EXPECT_STREQ(e.GetMessage(), "Record not found!");
        }
    }
}

TEST_F(RecordMapperTest, DeleteAndSelectIdsByCondition) {
    // Starts with stale ids to show that SelectIdsWhere replaces the list, even when nothing
    // matches.
    std::vector<std::int64_t> ids{7, 8};
    EXPECT_EQ(Mapper().SelectIdsWhere(ids, "start < ?", 1e12), 0u);
    EXPECT_TRUE(ids.empty());
    std::vector<std::int64_t> stored;
    for (int i = 0; i < 3; ++i) {
        CallLogRecord record = MakeRecord(100 * i);
        Mapper().Insert(record);
        stored.push_back(record.id);
    }
    EXPECT_EQ(Mapper().SelectIdsWhere(ids, "start < ?", 1e12), 3u);
    EXPECT_EQ(ids, stored);
    // DeleteWhere returns the number of calls deleted. The ids rise in insertion order, so the
    // second id as upper bound takes the first two calls and leaves the third.
    EXPECT_EQ(Mapper().DeleteWhere("ID<=?", stored[1]), 2);
    EXPECT_EQ(Mapper().DeleteWhere("ID=?", stored[2]), 1);
    EXPECT_EQ(ReadOnlyCli(Db(), "select count(*) from CallInfo;"), "0\n");
}

TEST_F(RecordMapperTest, ConditionTooLongForTheStatementIsRefusedUncut) {
    CallLogRecord record = MakeRecord(100);
    Mapper().Insert(record);
    // Cut at 511 characters this would read "ID>?", matching every row.
    std::string condition = "ID>?";
    // The statement up to the question mark has 31 characters, so 480 spaces fill it to exactly
    // 511 and the narrowing part falls wholly behind that point. Uncut, the condition matches no
    // row.
    condition += std::string(511 - std::string("delete from CallInfo where ID>?").size(), ' ');
    condition += " AND ID<0";
    EXPECT_THROW(Mapper().DeleteWhere(condition.c_str(), 0), zor::db::Exception);
    std::vector<std::int64_t> ids;
    EXPECT_THROW(Mapper().SelectIdsWhere(ids, condition.c_str(), 0), zor::db::Exception);
    EXPECT_EQ(ReadOnlyCli(Db(), "select count(*) from CallInfo;"), "1\n");
}

TEST_F(RecordMapperTest, FailingWriteOnOneThreadLeavesAnotherThreadsWritesWhole) {
    WriteCli(Db(), "CREATE TRIGGER refuse BEFORE INSERT ON TotalStatisticsInfo WHEN NEW.type = "
                   "16842754 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    constexpr int kCalls = 30;
    int refused = 0;
    // Both threads write through the same context and database, so undoing a refused call must not
    // take along rows the other thread is writing. The counter of refusals is read only after the
    // join.
    std::thread failing([&] {
        for (int i = 0; i < kCalls; ++i) {
            CallLogRecord record = MakeRecord(100);
            AddStream(*record.info, 1, 0, 1000);
            AddStream(*record.info, 2, 0, 2000);
            try {
                calllog::db::RecordMapper(context->GetDatabase(), context).Insert(record);
            } catch (const zor::db::Exception&) {
                ++refused;
            }
        }
    });
    int lost = 0;
    for (int i = 0; i < kCalls; ++i) {
        CallLogRecord record = MakeRecord(100);
        AddStream(*record.info, 1, 0, 1000);
        try {
            Mapper().Insert(record);
        } catch (const zor::db::Exception&) {
            ++lost;
        }
    }
    failing.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(refused, kCalls);
    EXPECT_EQ(events.created.size(), static_cast<std::size_t>(kCalls));
    // Only the main thread's calls remain: 30 calls with one stream each, and two rows a stream in
    // each statistics table. Any leftover of a refused call would raise the stream or statistics
    // counts.
    EXPECT_EQ(Counts(), "30|30|30|30|60|60\n");
}

// The sqlite3 program reads in an open transaction for about a second, so
// a commit meanwhile finds the file busy; the marker shows when it reads.
struct ReaderInTransaction {
    // BEGIN alone takes no lock in SQLite; the SELECT does, so the marker is touched after it. The
    // constructor waits until the marker exists or 20 seconds have passed, and the caller must
    // check for the marker itself. The marker must not exist beforehand, or the wait ends at once.
    ReaderInTransaction(const std::string& path, const std::string& marker) {
        holder = std::thread([path, marker] {
            zor::test::RunTool(
                "sh -c " + zor::test::ShellQuote("printf '%s\\n' 'BEGIN;' 'SELECT count(*) FROM "
                                                 "CallInfo;' '.shell touch " +
                                                 marker + "' '.shell sleep 1' 'COMMIT;' | "
                                                 "sqlite3 " + path + " >/dev/null"));
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (zor::test::ModeOf(marker) < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Waits for the sqlite3 program to finish, so its read lock is gone once the object goes out
    // of scope.
    ~ReaderInTransaction() { holder.join(); }
    std::thread holder;
};

// Real seconds against the sqlite3 program.
using RecordMapperRealPeer = RecordMapperTest;

// The alias gives this slower test a suite name of its own, so a test filter can pick it or leave
// it out.
TEST_F(RecordMapperRealPeer, RefusedCommitLeavesNoPartOfTheCallBehind) {
    // 50 ms is far less than the second the reader holds its transaction, so the commit gives up
    // while the file is still busy.
    context->GetDatabase().Connection().setBusyTimeout(50);
    {
        ReaderInTransaction reader(Db(), dir.Path("reading"));
        ASSERT_GE(zor::test::ModeOf(dir.Path("reading")), 0);
        CallLogRecord refused = MakeRecord(100);
        AddStream(*refused.info, 1, 0, 1000);
        EXPECT_THROW(Mapper().Insert(refused), zor::db::Exception);
        EXPECT_EQ(refused.id, 0);
    }
    // The file is free again here. If the refused call's transaction had stayed open, its rows
    // would be committed together with this one; the refused call had a stream and this one has
    // none, so the zero stream count shows that nothing was carried over.
    CallLogRecord next = MakeRecord(200);
    Mapper().Insert(next);
    EXPECT_EQ(events.created, std::vector<std::int64_t>{next.id});
    EXPECT_EQ(Counts(), "1|1|1|0|0|0\n");
}

}  // namespace
