/*
 * Tests a call record and the records it owns: signalling, media and a table of RTP streams, each
 * stream with current and total statistics for both directions. One group sends saves, changes and
 * deletions through RecordingCallLog, which completes a save at once or keeps the completion so
 * that a test can run it after the record has changed, moved or gone. Others set the in-place
 * Reset against the deep Clone, and check stream lookup and keys, KiB counters derived from byte
 * totals, and records filled from a negotiated stream or from JSON. Many tests are tables of cases
 * whose expected values carry the rule. The TOS test creates and releases the process-wide
 * networking, so it needs none to exist when it starts.
 */
#include "endpoint/EndpointObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "endpoint/CallInfoProperties.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/base/json/Reader.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace endpoint {
namespace {

using EndpointObject::CallInfo;
using EndpointObject::RTPInfo;
using EndpointObject::RTPStreamInfo;
using EndpointObject::RTPTotalInfo;
using zor::base::NtpTime;
using zor::medialib::MediaStreamType;
using zor::medialib::StreamSupportPolicy;
namespace ms = zor::medialib;

// Whole seconds with a zero fraction. A case that depends on the fraction builds its NtpTime
// itself, as with NtpTime(0, 1).
NtpTime At(std::uint32_t seconds) {
    return NtpTime(seconds, 0);
}

// Records what a record asks of its call log.
class RecordingCallLog : public calllog::ICallLog {
public:
    // Notes the row id and the record, then either runs the completion before returning or queues
    // it. In the queued mode the caller comes back with its save still in flight, and the test
    // later calls pending.front() with an outcome of its own choosing.
    void SaveOrUpdate(const std::shared_ptr<CallInfo>& record, std::int64_t rowId,
                      Completion done) override {
        rows.push_back(rowId);
        // A raw pointer is enough to compare identities and does not keep the record alive, which
        // the "gone" case below depends on.
        records.push_back(record.get());
        if (answerAtOnce) {
            done(succeed, 42);
        } else {
            // The completion is moved into the queue and runs no earlier than the test asks for
            // it.
            pending.push_back(std::move(done));
        }
    }
    void UpdateMetaData(long long id, const std::string& text) override {
        calls.push_back("meta " + std::to_string(id) + " " + text);
    }
    void UpdateSynchronizationPending(long long id, bool pending) override {
        // The flag is written as a digit, so setting it for row 9 reads "sync 9 1" and clearing it
        // "sync 9 0".
        calls.push_back("sync " + std::to_string(id) + " " + (pending ? "1" : "0"));
    }
    bool DeleteCallLog(long long id) override {
        calls.push_back("delete " + std::to_string(id));
        return deleteResult;
    }
    // Shares its text prefix with the overload by row id; the tests tell the two apart by what
    // follows, "delete 9" against "delete call-1".
    bool DeleteCallLog(const std::string& callID) override {
        calls.push_back("delete " + callID);
        return deleteResult;
    }

    // Outcome handed to a completion that runs at once. Queued completions ignore it and take the
    // arguments the test passes.
    bool succeed = true;
    bool answerAtOnce = true;
    // Answer of both DeleteCallLog overloads; false stands for a log that found nothing to delete.
    bool deleteResult = true;
    // Runs parallel to records, with one entry for each SaveOrUpdate. A 0 here means that the
    // record had no row yet.
    std::vector<std::int64_t> rows;
    std::vector<const CallInfo*> records;
    std::vector<Completion> pending;
    // Metadata, flag and deletion requests in the order they arrived. Saves are not listed here
    // but in rows, so a test can compare this list without counting them.
    std::vector<std::string> calls;
};

// Gives a table with one audio slot, one video slot and two slots for incoming multistream video,
// while the other kinds stay off.
StreamSupportPolicy AudioVideoAndTwoMultistream() {
    StreamSupportPolicy policy;
    policy.audio = policy.video = true;
    policy.multistream_incoming_video = 2;
    return policy;
}

// A built record: outbound, no call log, its policy's streams, none counted.
TEST(CallInfoTest, NewRecordHoldsThePolicysStreamsUncounted) {
    const CallInfo none{StreamSupportPolicy()};
    EXPECT_TRUE(none.outbound);
    EXPECT_EQ(none.GetType(), KDCT_Outbound);
    EXPECT_EQ(none.rtpInfo->GetCount(), 0u);
    EXPECT_EQ(none.callLog, nullptr);
    // Walks the type values from 0 up, including the unknown type, so the empty policy is shown to
    // give no row a slot.
    for (std::size_t type = 0; type < RTPInfo::kStreamTypeCount; ++type) {
        EXPECT_TRUE(none.rtpInfo->row(static_cast<MediaStreamType>(type)).empty());
    }

    const CallInfo some(AudioVideoAndTwoMultistream());
    // The policy's count of 2 becomes the slots 0 and 1 of a single row, not two rows.
    const std::vector<std::pair<MediaStreamType, int>> present = {
        {ms::MEDIA_STREAM_AUDIO, 0},
        {ms::MEDIA_STREAM_VIDEO, 0},
        {ms::MEDIA_STREAM_MULTISTREAM_VIDEO, 0},
        {ms::MEDIA_STREAM_MULTISTREAM_VIDEO, 1}};
    for (const auto& [type, index] : present) {
        const auto record = some.rtpInfo->find(type, index);
        // Fatal, because the lines after it dereference the record. The cast makes the type print
        // as a number.
        ASSERT_TRUE(record) << int(type) << " " << index;
        EXPECT_EQ(record->mediaType, type);
        EXPECT_EQ(record->index, index);
        EXPECT_FALSE(record->initialized);
    }
    EXPECT_FALSE(some.rtpInfo->find(ms::MEDIA_STREAM_SECONDARY_VIDEO, 0));
    EXPECT_EQ(some.rtpInfo->find(ms::MEDIA_STREAM_MULTISTREAM_VIDEO, 1)->name, "multistream video");
    // The count covers initialized records, so four present slots still count as 0.
    EXPECT_EQ(some.rtpInfo->GetCount(), 0u);
}

// Outbound wins whatever the times say. An inbound call is missed when it has an end but no accept
// time, and inbound otherwise, even while neither time is set. An accept time of NtpTime(0, 1) has
// zero whole seconds and is there to show that the fraction alone must not be overlooked.
TEST(CallInfoTest, TypeFollowsDirectionAcceptAndEnd) {
    const struct Case {
        bool outbound;
        NtpTime accept;
        NtpTime end;
        KDCallType type;
    } cases[] = {
        {true, {}, {}, KDCT_Outbound},     {true, {}, At(100), KDCT_Outbound},
        {false, {}, At(100), KDCT_Missed}, {false, At(50), At(100), KDCT_Inbound},
        {false, At(50), {}, KDCT_Inbound}, {false, NtpTime(0, 1), {}, KDCT_Inbound},
        {false, {}, {}, KDCT_Inbound},
    };
    for (const Case& c : cases) {
        CallInfo info;
        info.outbound = c.outbound;
        info.acceptTime = c.accept;
        info.endTime = c.end;
        EXPECT_EQ(info.GetType(), c.type)
            << c.outbound << " " << c.accept.TotalSeconds() << " " << c.end.TotalSeconds();
    }
}

// Position and name lookups treat slots differently: counting, listing and access by number pass
// over the whole table but see initialized records only, while a name looks at slot 0 of its row.
TEST(RTPInfoTest, LookupsByPositionAndByName) {
    CallInfo info(AudioVideoAndTwoMultistream());
    RTPInfo& table = *info.rtpInfo;
    // A stream added later, past an empty slot.
    table.SetItem(ms::MEDIA_STREAM_TEXT, 2,
                  std::make_shared<RTPStreamInfo>(ms::MEDIA_STREAM_TEXT, 2));
    // Storing at index 2 grows the row to three slots, and the slots 0 and 1 stay empty.
    EXPECT_EQ(table.row(ms::MEDIA_STREAM_TEXT).size(), 3u);

    std::shared_ptr<RTPStreamInfo> out;
    // The video slot exists but is not initialized yet, so GetItem yields nothing although
    // HasItemWithKey already says yes.
    table.GetItem("VIDEO", out);
    EXPECT_FALSE(out);
    EXPECT_TRUE(table.HasItemWithKey("video"));

    // Marked in another order than the table's, so the expected list below shows that the order
    // comes from type and index and not from when a stream was initialized.
    for (const auto& [type, index] :
         {std::pair{ms::MEDIA_STREAM_TEXT, 2}, std::pair{ms::MEDIA_STREAM_MULTISTREAM_VIDEO, 1},
          std::pair{ms::MEDIA_STREAM_VIDEO, 0}}) {
        table.find(type, index)->initialized = true;
    }
    EXPECT_EQ(table.GetCount(), 3u);
    // Starts with an unrelated record, so the comparison below also proves that the call replaces
    // the vector's contents instead of appending.
    std::vector<std::shared_ptr<RTPStreamInfo>> all{
        std::make_shared<RTPStreamInfo>(ms::MEDIA_STREAM_AUDIO, 9)};
    table.get_all_streams_info(all);
    const std::vector<std::shared_ptr<RTPStreamInfo>> expected = {
        table.find(ms::MEDIA_STREAM_VIDEO, 0), table.find(ms::MEDIA_STREAM_MULTISTREAM_VIDEO, 1),
        table.find(ms::MEDIA_STREAM_TEXT, 2)};
    // Shared pointers compare by address, so this demands the table's own records and not equal
    // copies.
    EXPECT_EQ(all, expected);
    // The position counts initialized records across rows: 0 is video, 1 is multistream video at
    // index 1, 2 is text at index 2.
    for (std::uint32_t i = 0; i < 3; ++i) {
        table.GetItem(i, out);
        EXPECT_EQ(out, expected[i]) << i;
    }
    // The position must be below GetCount(); with three initialized records, 3 is the first one
    // refused.
    EXPECT_THROW(table.GetItem(3u, out), std::out_of_range);

    // A name answers for slot 0 alone. Multistream video has an initialized slot 1 and text an
    // initialized slot 2, yet neither is found by name. The member has tells whether slot 0 holds
    // a record, initialized or not.
    const struct Case {
        const char* key;
        std::shared_ptr<RTPStreamInfo> found;
        bool has;
    } cases[] = {
        {"VIDEO", table.find(ms::MEDIA_STREAM_VIDEO, 0), true},
        {"Video", table.find(ms::MEDIA_STREAM_VIDEO, 0), true},
        {"audio", nullptr, true},              // present, not initialized
        {"multistream video", nullptr, true},  // slot 0 not initialized
        {"text", nullptr, false},              // slot 0 empty
        {"secondary video", nullptr, false},   // no row
        {"FECC", nullptr, false},
        {"", nullptr, false},
        {"unknown", nullptr, false},
    };
    for (const Case& c : cases) {
        // Preloaded with a foreign record, so a miss has to clear the output and cannot pass by
        // leaving it alone.
        out = std::make_shared<RTPStreamInfo>(ms::MEDIA_STREAM_AUDIO, 5);
        table.GetItem(c.key, out);
        EXPECT_EQ(out, c.found) << c.key;
        EXPECT_EQ(table.HasItemWithKey(c.key), c.has) << c.key;
    }
}

// Type and name map onto each other for 1 to 8. The values 0 and 9 lie outside the named range and
// give an empty name.
TEST(RTPInfoTest, StreamNamesBothWays) {
    const struct Case {
        // A plain byte rather than the enumeration, so that a value past the last type can be
        // tried.
        std::uint8_t type;
        const char* name;
    } cases[] = {
        {0, ""},
        {1, "audio"},
        {2, "video"},
        {3, "secondary video"},
        {4, "FECC"},
        {5, "multistream video"},
        {6, "multistream outgoing video"},
        {7, "BFCP"},
        {8, "text"},
        {9, ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(EndpointObject::StreamName(c.type), c.name) << int(c.type);
        // An empty name belongs to more than one type value, so there is no single type to expect
        // on the way back.
        if (c.name[0] != '\0') {
            EXPECT_EQ(EndpointObject::StreamTypeFromName(c.name), c.type);
        }
    }
    // The lookup ignores case but does not trim: "audio " with its trailing space is unknown.
    EXPECT_EQ(EndpointObject::StreamTypeFromName("fecc"), ms::MEDIA_STREAM_FECC);
    EXPECT_EQ(EndpointObject::StreamTypeFromName("Audio"), ms::MEDIA_STREAM_AUDIO);
    EXPECT_EQ(EndpointObject::StreamTypeFromName("audio "), ms::MEDIA_STREAM_UNKNOWN);
    EXPECT_EQ(EndpointObject::StreamTypeFromName("unknown"), ms::MEDIA_STREAM_UNKNOWN);
}

// A stream key is the index shifted left by 8 bits plus the type: video at index 1 gives 1 * 256 +
// 2 = 258, and multistream video at index 3 gives 0x305. Index and type must both be in range, the
// index within 0 to 255, or there is no key.
TEST(RTPStreamInfoTest, StreamAndStatisticsKeys) {
    const struct Case {
        std::uint8_t type;
        int index;
        std::optional<std::int32_t> key;
    } cases[] = {
        {1, 0, 1},
        {2, 1, 258},
        {8, 255, 0xFF08},
        {5, 3, 0x305},
        {1, 256, std::nullopt},  // would run into the totals bit
        {1, -1, std::nullopt},
        {0, 0, std::nullopt},
        {9, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RTPStreamInfo::StreamKey(c.type, c.index), c.key)
            << int(c.type) << " " << c.index;
    }
    const RTPStreamInfo second(ms::MEDIA_STREAM_VIDEO, 1);
    ASSERT_EQ(second.StreamKey(), 258);
    using R = RTPStreamInfo;
    // The statistics key sets bits above the stream key: 0x10000 for totals and 0x1000000 for
    // sending. As 258 is 0x102, its sending totals get 0x1010102. The four keys of a stream
    // differ, and the low 16 bits still give back the stream.
    EXPECT_EQ(R::StatisticsKey(258, R::kCurrentReceiving), 258);
    EXPECT_EQ(R::StatisticsKey(258, R::kTotalReceiving), 0x10102);
    EXPECT_EQ(R::StatisticsKey(258, R::kCurrentSending), 0x1000102);
    EXPECT_EQ(R::StatisticsKey(258, R::kTotalSending), 0x1010102);
    EXPECT_EQ(R::StatisticsKey(1, R::kTotalSending), 0x1010001);
}

// Reset clears the record and its children where they are: whoever holds
// one of them sees the cleared record. The call log is let go.
TEST(CallInfoTest, ResetDetachesAndClearsChildRecordsInPlace) {
    StreamSupportPolicy policy;
    policy.audio = policy.video = true;
    CallInfo info(policy);
    RecordingCallLog log;
    info.callLog = &log;
    info.callLogRowId = 7;
    info.outbound = false;
    info.callId = "abc";
    info.metaData = "m";
    info.secured = info.synchronizationPending = info.remoteSupportsTransfer = true;
    info.startTime = info.acceptTime = info.endTime = At(5);
    // Two to the 40th does not fit in 32 bits, so the bitrates have to be 64 bits wide.
    info.receiveBitrate = info.sendBitrate = std::int64_t{1} << 40;
    info.error = 10003;
    info.reasonCode = 4;
    info.signalingInfo->inviteResponseCode = 486;
    info.signalingInfo->iceIsActive = true;
    info.mediaInfo->audioCaptureDevice = "mic";
    info.mediaInfo->presentationVideoTransmitWidth = 1920;
    info.rtpInfo->callQuality = 4;
    // Second references taken before the reset. They serve to compare addresses afterwards and to
    // read the cleared values the way an outside holder would.
    const auto signaling = info.signalingInfo;
    const auto media = info.mediaInfo;
    const auto table = info.rtpInfo;
    const auto audio = table->find(ms::MEDIA_STREAM_AUDIO, 0);
    const auto totals = audio->totalSending;
    const auto current = audio->currentReceiving;
    audio->initialized = true;
    audio->remoteIP = "192.0.2.1";
    audio->localRTPPort = audio->remoteRTCPPort = 4000;
    totals->packets = 3;
    current->codec = "PCMU";

    info.Reset();
    EXPECT_EQ(info.callLog, nullptr);
    EXPECT_EQ(info.callLogRowId, 0);
    // The default direction is outbound, so a reset turns an inbound record back to true rather
    // than to false.
    EXPECT_TRUE(info.outbound);
    EXPECT_EQ(info.callId, "");
    EXPECT_EQ(info.metaData, "");
    EXPECT_FALSE(info.secured || info.synchronizationPending || info.remoteSupportsTransfer);
    EXPECT_EQ(info.startTime, NtpTime());
    EXPECT_EQ(info.acceptTime, NtpTime());
    EXPECT_EQ(info.endTime, NtpTime());
    EXPECT_EQ(info.receiveBitrate + info.sendBitrate + info.error + info.reasonCode, 0);

    EXPECT_EQ(info.signalingInfo, signaling);
    EXPECT_EQ(signaling->inviteResponseCode, 0);
    EXPECT_FALSE(signaling->iceIsActive);
    EXPECT_EQ(info.mediaInfo, media);
    EXPECT_EQ(media->audioCaptureDevice, "");
    EXPECT_EQ(media->presentationVideoTransmitWidth, 0);
    EXPECT_EQ(info.rtpInfo, table);
    // The call quality is the exception: it lives in the table and keeps its value through a
    // reset.
    EXPECT_EQ(table->callQuality, 4);
    EXPECT_EQ(table->find(ms::MEDIA_STREAM_AUDIO, 0), audio);
    // The table keeps its shape. Slots that the policy created remain, with their records cleared
    // and uninitialized.
    ASSERT_TRUE(table->find(ms::MEDIA_STREAM_VIDEO, 0));
    EXPECT_FALSE(audio->initialized);
    EXPECT_EQ(audio->remoteIP, "");
    EXPECT_EQ(audio->localRTPPort + audio->remoteRTCPPort, 0);
    // The name follows from the stream's type, so it stays while the negotiated addresses and
    // ports are cleared.
    EXPECT_EQ(audio->name, "audio");
    EXPECT_EQ(audio->totalSending, totals);
    EXPECT_EQ(totals->packets, 0u);
    EXPECT_EQ(audio->currentReceiving, current);
    EXPECT_EQ(current->codec, "");
}

// The three record operations go to the attached call log: by row id once
// the row is known, the deletion by Call-ID before; detached, only the
// record changes.
TEST(CallInfoTest, RecordOperationsReachTheAttachedCallLog) {
    // A detached record reports its deletion as done, since there is no log to ask. An attached
    // record without a row sends neither metadata nor flag, because those requests need a row id,
    // but still asks for the deletion by Call-ID. When a log is asked, its answer becomes the
    // result.
    const struct Case {
        bool attached;
        std::int64_t row;
        bool deleteResult;
        std::vector<std::string> calls;
        bool deleted;
    } cases[] = {
        {false, 0, false, {}, true},
        {false, 9, false, {}, true},
        {true, 0, false, {"delete call-1"}, false},
        {true, 0, true, {"delete call-1"}, true},
        {true, 9, true, {"meta 9 it's -- x", "sync 9 1", "sync 9 0", "delete 9"}, true},
        {true, 9, false, {"meta 9 it's -- x", "sync 9 1", "sync 9 0", "delete 9"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.attached) + " " + std::to_string(c.row));
        // Declared before the record that points to it, so the log outlives the record in each
        // round.
        RecordingCallLog log;
        log.deleteResult = c.deleteResult;
        CallInfo info;
        info.callId = "call-1";
        info.callLog = c.attached ? &log : nullptr;
        info.callLogRowId = c.row;
        // Setting a value succeeds in each case, with or without a log or a row; whether a request
        // went out shows only in log.calls.
        EXPECT_TRUE(info.SetMetaData("it's -- x"));
        EXPECT_TRUE(info.SetSynchronizationPending(true));
        EXPECT_TRUE(info.SetSynchronizationPending(false));
        EXPECT_EQ(info.DeleteFromCallLog(), c.deleted);
        EXPECT_EQ(info.metaData, "it's -- x");
        EXPECT_FALSE(info.synchronizationPending);
        // Compares the order as well: metadata, flag on, flag off, deletion.
        EXPECT_EQ(log.calls, c.calls);
    }
}

// The record goes to its call log with its row: inserted first, updated
// after; a failed write keeps the row it had; without a call log nothing.
TEST(CallInfoTest, SavesToItsCallLogAndKeepsTheRowId) {
    // Held by a shared pointer because a save takes the record's own pointer as its argument.
    auto info = std::make_shared<CallInfo>();
    info->SaveOrUpdateCallLog(info);  // no call log: nothing
    EXPECT_EQ(info->callLogRowId, 0);

    RecordingCallLog log;
    info->callLog = &log;
    info->SaveOrUpdateCallLog(info);
    // From here the log reports failure, so the second save must leave the row id from the first
    // one in place.
    log.succeed = false;
    info->SaveOrUpdateCallLog(info);
    // The first save carried row 0, an insert. Its completion stored 42, and the second save
    // therefore went out as an update of row 42.
    EXPECT_EQ(log.rows, (std::vector<std::int64_t>{0, 42}));
    EXPECT_EQ(log.records.front(), info.get());
    EXPECT_EQ(info->callLogRowId, 42);

    // Another record's pointer is not this record's own: nothing.
    info->SaveOrUpdateCallLog(std::make_shared<CallInfo>());
    EXPECT_EQ(log.rows.size(), 2u);
}

// A save that completes after the record was reset or moved to another call
// log leaves the record's row alone; one whose record is gone does nothing.
TEST(CallInfoTest, LateSaveCompletionKeepsToItsAttachment) {
    // Both logs live outside the loop and so outlast the records and the queued completions that
    // refer to them.
    RecordingCallLog log;
    RecordingCallLog other;
    log.answerAtOnce = false;
    const struct Case {
        const char* name;
        std::int64_t row;  // after the completion
    } cases[] = {{"attached", 42}, {"reset", 0}, {"moved", 0}, {"gone", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = std::make_shared<CallInfo>();
        info->callLog = &log;
        // Row 0 goes out and the completion stays queued, so each case below changes the record
        // with its first save still in flight.
        info->SaveOrUpdateCallLog(info);
        ASSERT_EQ(log.pending.size(), 1u);
        const std::string name = c.name;
        if (name == "reset") {
            info->Reset();
        } else if (name == "moved") {
            // The row id 42 belongs to the first log. Taking it over now would make the record
            // address a foreign row in the other one.
            info->callLog = &other;
        }
        std::weak_ptr<CallInfo> weak = info;
        // Drops the last strong reference. The queued completion must not hold one either, or the
        // weak pointer below would not expire.
        if (name == "gone") {
            info.reset();
        }
        // Runs the late completion as a success, so a row id that stays 0 comes from the changed
        // attachment and not from a failed write.
        log.pending.front()(true, 42);
        // The log is shared by the cases, and the next one expects to find exactly one queued
        // completion.
        log.pending.clear();
        // The row -1 marks the case without a record, where info is null and must not be
        // dereferenced.
        if (c.row >= 0) {
            EXPECT_EQ(info->callLogRowId, c.row);
        } else {
            EXPECT_TRUE(weak.expired());
        }
    }
}

// What changes while a save is in flight reaches the row: by row id at once
// when the row is known; else once the save reports the new row, as the
// metadata and flag of that moment (when they differ from what was saved)
// or as the deletion asked for meanwhile. A failed save leaves no row to
// change.
TEST(CallInfoTest, ChangesDuringTheFirstSaveFollowTheRow) {
    const auto metaData = [](CallInfo& i) { i.SetMetaData("it's -- late"); };
    const auto flag = [](CallInfo& i) { i.SetSynchronizationPending(true); };
    // Ends at the value that was saved, so no request is due once the row is known. What counts is
    // the state at completion, not the number of changes.
    const auto flagAndBack = [](CallInfo& i) {
        i.SetSynchronizationPending(true);
        i.SetSynchronizationPending(false);
    };
    // Returns true although this log answers false: with a save in flight the deletion is
    // remembered and carried out when the row arrives.
    const auto deletion = [](CallInfo& i) { EXPECT_TRUE(i.DeleteFromCallLog()); };
    const auto both = [](CallInfo& i) {
        i.SetMetaData("late");
        i.SetSynchronizationPending(true);
    };
    using Requests = std::vector<std::string>;
    const struct Case {
        const char* name;
        std::int64_t row;  // when saved
        bool succeed;
        std::function<void(CallInfo&)> change;
        // Both lists are cumulative, since log.calls is not cleared between the two checks. In the
        // deletion case the second list repeats "delete call-1" and adds "delete 42"; for the
        // known row both are equal because nothing is sent twice.
        Requests before;  // the requests until the completion
        Requests after;   // and after it
        std::int64_t rowAfter;
    } cases[] = {
        {"nothing", 0, true, [](CallInfo&) {}, {}, {}, 42},
        {"metadata", 0, true, metaData, {}, {"meta 42 it's -- late"}, 42},
        {"flag", 0, true, flag, {}, {"sync 42 1"}, 42},
        {"flag and back", 0, true, flagAndBack, {}, {}, 42},
        {"deletion", 0, true, deletion, {"delete call-1"}, {"delete call-1", "delete 42"}, 42},
        {"metadata, failed", 0, false, metaData, {}, {}, 0},
        {"deletion, failed", 0, false, deletion, {"delete call-1"}, {"delete call-1"}, 0},
        {"known row", 7, true, both, {"meta 7 late", "sync 7 1"}, {"meta 7 late", "sync 7 1"}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCallLog log;
        log.answerAtOnce = false;
        log.deleteResult = false;  // nothing of that Call-ID stored yet
        auto info = std::make_shared<CallInfo>();
        info->callId = "call-1";
        // The metadata that the save takes along. The later text differs from it and therefore
        // needs its own request.
        info->metaData = "saved";
        info->callLog = &log;
        info->callLogRowId = c.row;
        info->SaveOrUpdateCallLog(info);
        ASSERT_EQ(log.pending.size(), 1u);
        c.change(*info);
        EXPECT_EQ(log.calls, c.before);
        // Reports the known row for an update, 42 for an insert and 0 for a failure. After a
        // failed insert the record stays at row 0, and the changes kept for it are not sent.
        log.pending.front()(c.succeed, c.succeed ? (c.row != 0 ? c.row : 42) : 0);
        EXPECT_EQ(log.calls, c.after);
        EXPECT_EQ(info->callLogRowId, c.rowAfter);
    }
}

// A deletion asked for while no save is in flight and nothing of the
// Call-ID is stored reports that nothing was deleted: so for a copy of a
// record whose save is in flight, and after a save that completed while the
// record was attached elsewhere.
TEST(CallInfoTest, DeletionWithoutSaveInFlightOrRowIsRefused) {
    // Each of the three attempts reaches the log as a deletion by Call-ID and returns the log's
    // refusal, because none of them has a save in flight to wait for.
    RecordingCallLog log;
    RecordingCallLog other;
    log.deleteResult = false;
    log.answerAtOnce = false;
    auto info = std::make_shared<CallInfo>();
    info->callId = "call-1";
    info->callLog = &log;
    EXPECT_FALSE(info->DeleteFromCallLog());
    info->SaveOrUpdateCallLog(info);
    // The clone takes over log and row id but not the pending save, so it cannot promise a
    // deletion that the original's completion would carry out.
    EXPECT_FALSE(info->Clone()->DeleteFromCallLog());
    // With the record attached elsewhere, the completion of the first log is ignored. Going back
    // to that log afterwards does not bring the row id back.
    info->callLog = &other;
    log.pending.front()(true, 42);
    info->callLog = &log;
    EXPECT_EQ(info->callLogRowId, 0);
    EXPECT_FALSE(info->DeleteFromCallLog());
    EXPECT_EQ(log.calls, (std::vector<std::string>(3, "delete call-1")));
}

// Writes a set of values derived from n into the record and its children. The record needs an
// audio slot at index 0, as the result of find is dereferenced, and n must not be negative because
// it becomes string lengths. For 17 the metadata has 17 characters and the codec 17 % 10 = 7.
void Fill(CallInfo& info, int n) {
    info.callId = "call-" + std::to_string(n);
    info.metaData = std::string(static_cast<std::size_t>(n % 50), 'm');
    info.receiveBitrate = n;
    info.signalingInfo->sipRoute = std::string(static_cast<std::size_t>(n % 40), 'r');
    info.mediaInfo->videoCaptureDevice = std::string(static_cast<std::size_t>(n % 30), 'c');
    info.mediaInfo->videoCaptureWidth = n;
    info.rtpInfo->callQuality = n;
    const auto audio = info.rtpInfo->find(ms::MEDIA_STREAM_AUDIO, 0);
    audio->remoteIP = std::string(static_cast<std::size_t>(n % 20), 'i');
    // The shift makes n MiB, so the derived KiB counter is n * 1024.
    audio->totalSending->SetWireByteTotal(static_cast<std::uint64_t>(n) << 20);
    audio->currentReceiving->codec = std::string(static_cast<std::size_t>(n % 10), 'p');
    audio->totalReceiving->codec = audio->currentReceiving->codec;
}

// A clone has everything of the record in records of its own.
TEST(CallInfoTest, CloneCopiesEveryRecordAndSharesNone) {
    StreamSupportPolicy policy;
    policy.audio = true;
    CallInfo info(policy);
    RecordingCallLog log;
    info.callLog = &log;
    info.callLogRowId = 3;
    Fill(info, 17);
    const auto audio = info.rtpInfo->find(ms::MEDIA_STREAM_AUDIO, 0);
    audio->totalSending->averageJitter = 2.5;
    audio->currentSending->jitter = 1.5;
    // Leaves video slot 0 empty in front of a filled slot 1, so the clone has to carry over a gap
    // as well.
    info.rtpInfo->SetItem(ms::MEDIA_STREAM_VIDEO, 1,
                          std::make_shared<RTPStreamInfo>(ms::MEDIA_STREAM_VIDEO, 1));

    const std::shared_ptr<CallInfo> copy = info.Clone();
    EXPECT_EQ(copy->callId, "call-17");
    // The call log is referenced and not owned, so the clone points to the same one.
    EXPECT_EQ(copy->callLog, &log);
    EXPECT_EQ(copy->callLogRowId, 3);
    EXPECT_NE(copy->signalingInfo, info.signalingInfo);
    EXPECT_EQ(copy->signalingInfo->sipRoute, info.signalingInfo->sipRoute);
    EXPECT_NE(copy->mediaInfo, info.mediaInfo);
    EXPECT_EQ(copy->mediaInfo->videoCaptureWidth, 17);
    EXPECT_NE(copy->rtpInfo, info.rtpInfo);
    EXPECT_EQ(copy->rtpInfo->callQuality, 17);
    // Two slots with the first one empty: positions are kept, not closed up.
    EXPECT_EQ(copy->rtpInfo->row(ms::MEDIA_STREAM_VIDEO).size(), 2u);
    EXPECT_FALSE(copy->rtpInfo->find(ms::MEDIA_STREAM_VIDEO, 0));
    const auto copied = copy->rtpInfo->find(ms::MEDIA_STREAM_AUDIO, 0);
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, audio);
    for (const auto& [mine, theirs] :
         {std::pair{copied->totalSending.get(), audio->totalSending.get()},
          std::pair{copied->totalReceiving.get(), audio->totalReceiving.get()}}) {
        EXPECT_NE(mine, theirs);
    }
    EXPECT_NE(copied->currentSending, audio->currentSending);
    EXPECT_NE(copied->currentReceiving, audio->currentReceiving);
    EXPECT_EQ(copied->totalSending->wireByteTotal, 17u << 20);
    EXPECT_EQ(copied->totalSending->averageJitter, 2.5);
    EXPECT_EQ(copied->currentSending->jitter, 1.5);
    EXPECT_EQ(copied->currentReceiving->codec, "ppppppp");

    // Overwrites the original once more. Unchanged values in the copy show that no child record is
    // shared.
    Fill(info, 18);
    EXPECT_EQ(copy->callId, "call-17");
    EXPECT_EQ(copied->totalSending->wireByteTotal, 17u << 20);
}

// The call log reads its copy on its own thread while the call goes on
// changing the live record (ThreadSanitizer watches).
TEST(CallInfoTest, CopyIsReadOnAnotherThreadWhileTheRecordChanges) {
    StreamSupportPolicy policy;
    policy.audio = true;
    CallInfo live(policy);
    Fill(live, 1);
    for (int round = 0; round < 20; ++round) {
        // Cloned on the thread that writes the live record and before the reader starts, so the
        // copying itself never runs beside a change.
        const std::shared_ptr<const CallInfo> copy = live.Clone();
        std::atomic<bool> stop{false};
        std::size_t seen = 0;
        std::thread reader([&] {
            // The body runs at least once even if stop is already set, and the Call-ID is never
            // empty, so the sum is above 0 in each round.
            do {
                const auto audio = copy->rtpInfo->find(ms::MEDIA_STREAM_AUDIO, 0);
                seen += copy->callId.size() + copy->metaData.size() +
                        copy->signalingInfo->sipRoute.size() +
                        copy->mediaInfo->videoCaptureDevice.size() + audio->remoteIP.size() +
                        audio->currentReceiving->codec.size() +
                        static_cast<std::size_t>(audio->totalSending->wireBytes);
            } while (!stop.load());
        });
        for (int n = 0; n < 200; ++n) {
            // The changing string lengths make the live strings grow and shrink, so a buffer
            // shared with the copy would show up as a race.
            Fill(live, round * 200 + n);
        }
        live.Reset();
        Fill(live, round);
        stop = true;
        // The plain counter seen is written by the reader alone and may be read here because join
        // orders the two threads.
        reader.join();
        EXPECT_GT(seen, 0u);
        // The copy holds what was filled last before cloning: 1 in round 0, then the previous
        // round's number. Round 5 therefore expects 4 * 1024 = 4096 KiB, although the live record
        // has moved on.
        EXPECT_EQ(copy->rtpInfo->find(ms::MEDIA_STREAM_AUDIO, 0)->totalSending->wireBytes,
                  static_cast<std::uint32_t>(round == 0 ? 1 : round - 1) * 1024u);
    }
}

// The KiB counter is the byte total divided by 1024, rounded down and held at the 32-bit maximum.
// 2^32 + 1024 bytes give 4194304 + 1 = 4194305 KiB, so the upper half must not be lost, and 2^42
// bytes give 2^32, one too many. The byte total itself stays exact.
TEST(RTPTotalInfoTest, ByteTotalsGiveTheirKiBFromAll64Bits) {
    const struct Case {
        std::uint64_t bytes;
        std::uint32_t kib;
    } cases[] = {
        {0, 0},
        {1023, 0},
        {1048576, 1024},
        {(std::uint64_t{1} << 32) + 1024, 4194305},
        {std::uint64_t{1} << 42, std::numeric_limits<std::uint32_t>::max()},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint32_t>::max()},
    };
    for (const Case& c : cases) {
        RTPTotalInfo total;
        total.SetWireByteTotal(c.bytes);
        total.SetPayloadByteTotal(c.bytes);
        EXPECT_EQ(total.wireBytes, c.kib) << c.bytes;
        EXPECT_EQ(total.payloadBytes, c.kib) << c.bytes;
        EXPECT_EQ(total.wireByteTotal, c.bytes);
        EXPECT_EQ(total.payloadByteTotal, c.bytes);
    }
}

// Into an empty total the other's duration is taken; without a duration
// both averages stay 0.
TEST(RTPTotalInfoTest, AddStatsDurationAndAveragesAtTheEdges) {
    RTPTotalInfo empty;
    RTPTotalInfo other;
    other.packets = 5;
    // 12800 bytes are 102400 bits; over 10 seconds that makes 10240 bits a second, and divided by
    // 1024 the expected rate of 10. Half the bytes as payload give 5.
    other.SetWireByteTotal(12800);
    other.SetPayloadByteTotal(6400);
    other.duration.SetTimeSeconds(10);
    empty.AddStats(other);
    EXPECT_EQ(empty.duration, other.duration);
    EXPECT_DOUBLE_EQ(empty.averageWireDataRate, 10);
    EXPECT_DOUBLE_EQ(empty.averagePayloadDataRate, 5);

    RTPTotalInfo target;
    RTPTotalInfo none;
    none.packets = 5;
    none.SetWireByteTotal(12800);
    // Bytes without a duration: the averages must stay at 0 instead of dividing by zero.
    target.AddStats(none);
    EXPECT_EQ(target.duration, NtpTime());
    EXPECT_EQ(target.averageWireDataRate, 0);
    EXPECT_EQ(target.averagePayloadDataRate, 0);
}

// The KiB counters of a sum follow from the summed byte totals: partial
// KiB add up, and a sum beyond the counters' range stays at their maximum.
TEST(RTPTotalInfoTest, AddStatsDerivesKiBFromTheSummedTotals) {
    // Held in 64 bits so that the shift back to bytes in the table does not overflow.
    constexpr std::uint64_t kMaxKiB = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
    // 1536 + 1536 bytes make 3 KiB, where adding the rounded counters would give 1 + 1 = 2. Twice
    // 3 * 2^41 bytes make 3 * 2^32 KiB, whose low 32 bits are zero, so cutting off would show 0
    // instead of the maximum. In the last case the byte total itself would wrap and is held at the
    // 64-bit maximum.
    const struct Case {
        std::uint64_t first, second;
        std::uint32_t kib;
        std::uint64_t total;
    } cases[] = {
        {512, 512, 1, 1024},
        {1023, 1, 1, 1024},
        {1536, 1536, 3, 3072},
        {0, 0, 0, 0},
        {kMaxKiB << 10, 1024, std::numeric_limits<std::uint32_t>::max(), (kMaxKiB + 1) << 10},
        {std::uint64_t{3} << 41, std::uint64_t{3} << 41, std::numeric_limits<std::uint32_t>::max(),
         std::uint64_t{3} << 42},
        {kMax64 - 10, 100, std::numeric_limits<std::uint32_t>::max(), kMax64},
    };
    for (const Case& c : cases) {
        // Starts empty and takes both parts through AddStats, so the first addition also covers
        // adding to an empty total.
        RTPTotalInfo sum;
        for (const std::uint64_t bytes : {c.first, c.second}) {
            RTPTotalInfo part;
            part.packets = 1;
            part.SetWireByteTotal(bytes);
            part.SetPayloadByteTotal(bytes);
            sum.AddStats(part);
        }
        EXPECT_EQ(sum.wireBytes, c.kib) << c.first << " + " << c.second;
        EXPECT_EQ(sum.payloadBytes, c.kib) << c.first << " + " << c.second;
        EXPECT_EQ(sum.wireByteTotal, c.total) << c.first << " + " << c.second;
        EXPECT_EQ(sum.payloadByteTotal, c.total) << c.first << " + " << c.second;
    }
}

TEST(ChannelStatisticsInfoTest, PairsHoldBothRecordsAndResetThem) {
    // A const stream fixes its pointers but not the statistics behind them, which is why the test
    // can still write through them.
    const RTPStreamInfo stream(ms::MEDIA_STREAM_AUDIO, 0);
    const auto receiving = stream.receiving();
    const auto sending = stream.sending();
    // The pair refers to the stream's own records, so anything done through the pair reaches the
    // stream.
    EXPECT_EQ(receiving.current, stream.currentReceiving);
    EXPECT_EQ(receiving.total, stream.totalReceiving);
    EXPECT_EQ(sending.current, stream.currentSending);
    EXPECT_EQ(sending.total, stream.totalSending);
    stream.totalSending->packets = 4;
    stream.currentSending->codec = "G722";
    // Resets through a temporary pair; the effect remains because the records are shared.
    stream.sending().Reset();
    EXPECT_EQ(stream.totalSending->packets, 0u);
    EXPECT_EQ(stream.currentSending->codec, "");

    EndpointObject::SessionStatisticsInfo session;
    // Each of the three pairs comes with both of its records already created, so they can be
    // filled without further setup.
    for (auto* pair : {&session.first, &session.second, &session.third}) {
        ASSERT_TRUE(pair->current && pair->total);
        pair->current->packets = 2;
        pair->total->frames = 3;
    }
    session.Reset();
    for (auto* pair : {&session.first, &session.second, &session.third}) {
        EXPECT_EQ(pair->current->packets + pair->total->frames, 0u);
    }
}

// A minimal concrete payload with fixed answers, used to give PlainStream one entry in each of its
// payload lists.
class AnyPayload : public Payload {
public:
    AnyPayload() : Payload(96, PRIORITY_ORDER_DEFAULT) {}
    MediaConstants::PayloadMediaType GetMediaType() const override { return MediaConstants::AUDIO; }
    zor::medialib::PayloadClass GetPayloadClass() const override {
        return zor::medialib::PayloadClass{};
    }
    unsigned int GetClockRate() const override { return 8000; }
    unsigned int GetChannels() const override { return 1; }
};

// A stream in its negotiated state without any negotiation: the constructor puts in the payloads
// and the remote addresses, then has the actual media mode worked out. It is built without
// transport channels, so the plain cases expect local ports of 0.
class PlainStream : public Stream {
public:
    PlainStream(MediaStreamType kind, KDMediaMode mode, const char* remote)
        : Stream(kind, 0, NULL_CODEC_SETTINGS, StreamTransportChannels::nothing(), mode,
                 "RTP/AVP") {
        GetSendablePayloads().push_back(std::make_shared<AnyPayload>());
        GetReceivablePayloads().push_back(std::make_shared<AnyPayload>());
        SetRemoteRtpAddress(zor::net::inet_address::from_string(remote));
        // Always port 5005, one above the RTP port of the plain cases. The mux case expects 5004
        // and so shows that this address is then passed over.
        SetRemoteRtcpAddress(zor::net::inet_address::from_string("192.0.2.10:5005"));
        ResetActualMediaMode(false);
    }
    int GetMediaType() const override { return 0; }
    // Empty, so the lists keep what the constructor put into them.
    void make_payload_list() override {}
};

// Builds a candidate pair from two "address:port" texts; nothing but the addresses is set.
zor::fwt::IceCandidatePair Pair(const char* local, const char* remote) {
    zor::fwt::IceCandidate l;
    l.address = zor::fwt::IceInetAddress(zor::net::inet_address::from_string(local), false);
    zor::fwt::IceCandidate r;
    r.address = zor::fwt::IceInetAddress(zor::net::inet_address::from_string(remote), false);
    zor::fwt::IceCandidatePair pair;
    pair.local = l;
    pair.remote = r;
    return pair;
}

TEST(RTPStreamInfoTest, FilledFromAUsableNegotiatedStream) {
    // With ICE the remote address and all ports come from the candidate pairs and not from the
    // stream's own remote address. With mux the RTCP ports repeat the RTP ones, so the second
    // pair's 41001 and 6001 are not used. An inactive stream, or one whose remote port is 0,
    // leaves the record as it was, even with ICE pairs present.
    const struct Case {
        const char* name;
        KDMediaMode mode;
        const char* remote;
        bool ice;
        bool mux;
        bool filled;
        const char* remoteIP;
        std::uint16_t localRtp, localRtcp, remoteRtp, remoteRtcp;
    } cases[] = {
        {"plain", KDMM_SENDRECV, "192.0.2.10:5004", false, false, true, "192.0.2.10", 0, 0, 5004,
         5005},
        {"plain mux", KDMM_SENDRECV, "192.0.2.10:5004", false, true, true, "192.0.2.10", 0, 0, 5004,
         5004},
        {"ice", KDMM_RECVONLY, "192.0.2.10:5004", true, false, true, "198.51.100.7", 41000, 41001,
         6000, 6001},
        {"ice mux", KDMM_SENDONLY, "192.0.2.10:5004", true, true, true, "198.51.100.7", 41000,
         41000, 6000, 6000},
        {"inactive", KDMM_INACTIVE, "192.0.2.10:5004", true, false, false, "", 0, 0, 0, 0},
        {"no remote port", KDMM_SENDRECV, "192.0.2.10:0", true, false, false, "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainStream stream(ms::MEDIA_STREAM_VIDEO, c.mode, c.remote);
        stream.SetRtcpMuxInUse(c.mux);
        if (c.ice) {
            // The first pair is for RTP and the second for RTCP.
            stream.SetIcePairs(Pair("10.0.0.2:41000", "198.51.100.7:6000"),
                               Pair("10.0.0.2:41001", "198.51.100.7:6001"));
        }
        RTPStreamInfo record(ms::MEDIA_STREAM_VIDEO, 0);
        record.InitFromStream(&stream);
        EXPECT_EQ(record.initialized, c.filled);
        EXPECT_EQ(record.remoteIP, c.remoteIP);
        EXPECT_EQ(record.localRTPPort, c.localRtp);
        EXPECT_EQ(record.localRTCPPort, c.localRtcp);
        EXPECT_EQ(record.remoteRTPPort, c.remoteRtp);
        EXPECT_EQ(record.remoteRTCPPort, c.remoteRtcp);
        // Set from the type at construction, so it holds for the streams that were not filled as
        // well.
        EXPECT_EQ(record.name, "video");
    }
    RTPStreamInfo record(ms::MEDIA_STREAM_AUDIO, 0);
    // A null stream is accepted and leaves the record uninitialized.
    record.InitFromStream(nullptr);
    EXPECT_FALSE(record.initialized);
}

// The TOS bytes come from the process networking's settings: audio or video
// TOS by the stream's kind, none for the others; RTCP's for every kind.
TEST(RTPStreamInfoTest, TosBytesFollowTheProcessNetworking) {
    const RTPStreamInfo audio(ms::MEDIA_STREAM_AUDIO, 0);
    // The networking is a process-wide instance. One left over from another test would make the
    // zeros below meaningless, so the test stops here.
    ASSERT_EQ(endpoint::NetworkingImpl::getInstancePtr(), nullptr);
    EXPECT_EQ(audio.GetSendingMediaTOS(), 0);
    EXPECT_EQ(audio.GetSendingControlTOS(), 0);

    zor::test::TempDir directory;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json"));
    {
        // The values are written under the networking subkey in a scope of their own, before the
        // networking is created from the same store.
        NetworkingSettings stored(store.CreateSubkeySettingsIO(NW_SUBKEY), true);
        ASSERT_TRUE(stored.SetAudioTOS(0xB8));
        ASSERT_TRUE(stored.SetVideoTOS(0x88));
        ASSERT_TRUE(stored.SetRtcpTOS(0x68));
    }
    const auto dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    // Runs the body on the dispatcher and waits for it, so capturing the locals by reference is
    // fine.
    dispatcher->SyncCall([&] {
        ASSERT_NE(endpoint::NetworkingImpl::Create(store, nullptr, nullptr), nullptr);
        const struct Case {
            MediaStreamType type;
            std::uint8_t media;
        } cases[] = {
            {ms::MEDIA_STREAM_UNKNOWN, 0},
            {ms::MEDIA_STREAM_AUDIO, 0xB8},
            {ms::MEDIA_STREAM_VIDEO, 0x88},
            {ms::MEDIA_STREAM_SECONDARY_VIDEO, 0x88},
            {ms::MEDIA_STREAM_FECC, 0},
            {ms::MEDIA_STREAM_MULTISTREAM_VIDEO, 0x88},
            {ms::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, 0x88},
            {ms::MEDIA_STREAM_BFCP, 0},
            {ms::MEDIA_STREAM_TEXT, 0},
        };
        for (const Case& c : cases) {
            const RTPStreamInfo stream(c.type, 0);
            EXPECT_EQ(stream.GetSendingMediaTOS(), c.media) << int(c.type);
            EXPECT_EQ(stream.GetSendingControlTOS(), 0x68) << int(c.type);
        }
        // Takes the instance down again, then deletes the core and clears its pointer, so later
        // tests find neither.
        endpoint::NetworkingImpl::Release();
        delete ::SipCore::g_pCore;
        ::SipCore::g_pCore = nullptr;
    });
    // The same record that gave 0 at the start does so again: the TOS is looked up at each call
    // and not stored in the record.
    EXPECT_EQ(audio.GetSendingMediaTOS(), 0);
}

// ---- JSON properties

zor::base::json::Object Parse(const std::string& text) {
    // Collects the reader's messages but does not print them; a failure shows the JSON text
    // instead.
    zor::base::json::ErrorLog errors;
    zor::base::json::Object object = zor::base::json::Reader().readString(text, errors);
    // Not fatal, because a fatal check returns without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(object.isDefined()) << text;
    return object;
}

// Starts from an empty policy, so any stream in the result comes from the JSON.
CallInfo Applied(const std::string& callInfoJson) {
    CallInfo info{StreamSupportPolicy()};
    EndpointObject::SetCallInfoPropertyValues(info, Parse(callInfoJson));
    return info;
}

// A start time of 0 is taken as the first second of 1970, while an accept or end time of 0 means
// not set. With an accept time of 0 taken literally, the second case would be inbound instead of
// missed. The type number only sets the direction: 1 is outbound, 0 and 2 are inbound, and missed
// follows from the times.
TEST(CallInfoPropertiesTest, TimesTypeAndWrongTypes) {
    const NtpTime epoch1970 = NtpTime::FromTimeT(0);
    // NTP seconds count from 1900, 2208988800 seconds before the Unix epoch.
    ASSERT_EQ(epoch1970, NtpTime(2208988800u, 0));
    const struct Case {
        const char* json;
        bool outbound;
        NtpTime start, accept, end;
        KDCallType type;
    } cases[] = {
        {R"({"CALL_INFO_START_TIME": 0, "CALL_INFO_ACCEPT_TIME": 0, "CALL_INFO_END_TIME": 0})",
         true,
         epoch1970,
         {},
         {},
         KDCT_Outbound},
        {R"({"CALL_INFO_TYPE": 0, "CALL_INFO_ACCEPT_TIME": 0, "CALL_INFO_END_TIME": 1700000000})",
         false,
         {},
         {},
         NtpTime::FromTimeT(1700000000),
         KDCT_Missed},
        {R"({"CALL_INFO_TYPE": 2, "CALL_INFO_START_TIME": 10, "CALL_INFO_ACCEPT_TIME": 11})",
         false,
         NtpTime::FromTimeT(10),
         NtpTime::FromTimeT(11),
         {},
         KDCT_Inbound},
        {R"({"CALL_INFO_TYPE": 1})", true, {}, {}, {}, KDCT_Outbound},
        // Times keep 32 bits of seconds.
        {R"({"CALL_INFO_START_TIME": 9223372036854775807, "CALL_INFO_END_TIME": -1})",
         true,
         NtpTime(NtpTime::kEpochOffset - 1, 0),
         {},
         NtpTime(NtpTime::kEpochOffset - 1, 0),
         KDCT_Outbound},
        // Wrong JSON types leave the members as they were.
        {R"({"CALL_INFO_TYPE": "0", "CALL_INFO_START_TIME": 10.5, "CALL_INFO_END_TIME": "9"})",
         true,
         {},
         {},
         {},
         KDCT_Outbound},
        {R"({"CALL_INFO_TYPE": 0.0, "CALL_INFO_ACCEPT_TIME": true})",
         true,
         {},
         {},
         {},
         KDCT_Outbound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const CallInfo info = Applied(c.json);
        EXPECT_EQ(info.outbound, c.outbound);
        EXPECT_EQ(info.startTime, c.start);
        EXPECT_EQ(info.acceptTime, c.accept);
        EXPECT_EQ(info.endTime, c.end);
        EXPECT_EQ(info.GetType(), c.type);
    }
}

// An integer member accepts JSON integers only: the text "399" and the number 720.0 both leave 0
// behind. Floating-point members take fractions such as 29.5. An integer too wide for its member
// keeps the low 32 bits, so 4294968576 = 2^32 + 1280 becomes a width of 1280.
TEST(CallInfoPropertiesTest, MembersOfTheCallSignallingAndMedia) {
    const CallInfo info = Applied(R"({
        "CALL_INFO_CALL_ID": "id;'--",
        "CALL_INFO_REMOTE_URL": "sip:bob@example.com",
        "CALL_INFO_REMOTE_CONTACT": "<sip:bob@192.0.2.1>",
        "CALL_INFO_REMOTE_DISPLAY_NAME": "Bob",
        "CALL_INFO_LOCAL_DISPLAY_NAME": "Alice",
        "CALL_INFO_LOCAL_URL": "sip:alice@example.com",
        "CALL_INFO_END_REASON_CODE": 4,
        "CALL_INFO_SECURED": true,
        "CALL_INFO_PREVIOUS_CALL_ID": "before",
        "CALL_INFO_REMOTE_SUPPORTS_TRANSFER": 1,
        "CALL_INFO_SIGNALING_INFO": {
            "CALL_SIGNALING_INFO_SIP_ROUTE": "route",
            "CALL_SIGNALING_INFO_SIP_VIAS": "vias",
            "CALL_SIGNALING_INFO_REMOTE_SIP_SERVER": "server",
            "CALL_SIGNALING_INFO_REMOTE_SIP_USER_AGENT": "agent",
            "CALL_SIGNALING_INFO_SIP_INVITE_RESPONSE_CODE": 486,
            "CALL_SIGNALING_INFO_SIP_INVITE_WARNING_CODE": "399",
            "CALL_SIGNALING_INFO_SIP_INVITE_WARNING_HOST": "host",
            "CALL_SIGNALING_INFO_SIP_INVITE_WARNING_MESSAGE": "warning",
            "CALL_SIGNALING_INFO_SIP_INVITE_RESPONSE_MESSAGE": "Busy Here"},
        "CALL_INFO_MEDIA_INFO": {
            "CALL_MEDIA_INFO_AUDIO_CAPTURE_DEVICE": "mic",
            "CALL_MEDIA_INFO_AUDIO_TRANSMIT_SAMPLING_RATE": 48000,
            "CALL_MEDIA_INFO_AUDIO_RECEPTION_STATUS": 4,
            "CALL_MEDIA_INFO_VIDEO_CAPTURE_WIDTH": 4294968576,
            "CALL_MEDIA_INFO_VIDEO_CAPTURE_HEIGHT": 720.0,
            "CALL_MEDIA_INFO_VIDEO_CAPTURE_NOMINAL_RATE": 30,
            "CALL_MEDIA_INFO_VIDEO_CAPTURE_CURRENT_RATE": 29.5,
            "VideoCaptureFormat": "NV12",
            "CALL_MEDIA_INFO_RECEIVE_RESOLUTION_CONSTRAINT": 1,
            "CALL_MEDIA_INFO_TRANSMIT_RESOLUTION_CONSTRAINT": 2,
            "CALL_MEDIA_INFO_PRESENTATION_TRANSMIT_RESOLUTION_CONSTRAINT": 5,
            "CALL_MEDIA_INFO_PRESENTATION_VIDEO_TRANSMIT_WIDTH": 1920,
            "CALL_MEDIA_INFO_VIDEO_RECEPTION_STATUS": 6,
            "CALL_MEDIA_INFO_AEC_RESETS": 3,
            "CALL_MEDIA_INFO_ECHO_COUPLING": 0.25}
    })");
    // Quotes, semicolons and dashes are kept as ordinary text.
    EXPECT_EQ(info.callId, "id;'--");
    EXPECT_EQ(info.remoteUrl, "sip:bob@example.com");
    EXPECT_EQ(info.remoteContact, "<sip:bob@192.0.2.1>");
    EXPECT_EQ(info.remoteDisplayName, "Bob");
    EXPECT_EQ(info.localDisplayName, "Alice");
    EXPECT_EQ(info.localUrl, "sip:alice@example.com");
    EXPECT_EQ(info.reasonCode, 4);
    EXPECT_TRUE(info.secured);
    EXPECT_EQ(info.previousCallId, "before");
    EXPECT_FALSE(info.remoteSupportsTransfer);  // an integer is not a boolean
    const auto& s = *info.signalingInfo;
    // Joins four members with different texts, so an exchange of any two of them would show.
    EXPECT_EQ(s.sipRoute + s.sipVias + s.remoteSipServer + s.remoteSipUserAgent,
              "routeviasserveragent");
    EXPECT_EQ(s.inviteResponseCode, 486);
    EXPECT_EQ(s.warningCode, 0);
    EXPECT_EQ(s.warningHost + s.warningMessage + s.inviteResponseMessage, "hostwarningBusy Here");
    const auto& m = *info.mediaInfo;
    EXPECT_EQ(m.audioCaptureDevice, "mic");
    EXPECT_EQ(m.audioTransmitSamplingRate, 48000);
    EXPECT_EQ(m.audioReceptionStatus, MEARS_HighPacketLoss);
    EXPECT_EQ(m.videoCaptureWidth, 1280);  // the low 32 bits
    EXPECT_EQ(m.videoCaptureHeight, 0);
    EXPECT_EQ(m.videoCaptureNominalRate, 30);
    EXPECT_EQ(m.videoCaptureCurrentRate, 29.5);
    EXPECT_EQ(m.videoCaptureFormat, "NV12");
    EXPECT_EQ(m.receiveResolutionConstraint, 1);
    // Two keys feed this member: the plain transmit constraint gives 2 and the presentation one
    // gives 5.
    EXPECT_EQ(m.transmitResolutionConstraint, 5);  // the later key wins
    EXPECT_EQ(m.presentationVideoTransmitWidth, 1920);
    EXPECT_EQ(m.videoReceptionStatus, MEVRS_Interference);
    EXPECT_EQ(m.AECResets, 3);
    EXPECT_EQ(m.echoCoupling, 0.25);
}

// Array entries that are no object, have no media type or name another kind than audio, video or
// secondary video are skipped without stopping the rest. Names match whatever their case. Video is
// not mentioned, so its record exists but stays uninitialized.
TEST(CallInfoPropertiesTest, StreamsByNameWithTheirStatistics) {
    const CallInfo info = Applied(R"({"CALL_INFO_RTP_INFO": {"CallRTPStreamInfo": [
        7,
        {"CALL_RTP_STREAM_INFO_LOCAL_RTP_PORT": 1},
        {"CALL_RTP_STREAM_INFO_MEDIA_TYPE": "Audio",
         "CALL_RTP_STREAM_INFO_LOCAL_RTP_PORT": 4000,
         "CALL_RTP_STREAM_INFO_LOCAL_RTCP_PORT": 4001,
         "CALL_RTP_STREAM_INFO_REMOTE_IP": "192.0.2.7",
         "CALL_RTP_STREAM_INFO_REMOTE_RTP_PORT": 5000,
         "CALL_RTP_STREAM_INFO_REMOTE_RTCP_PORT": "5001",
         "CALL_RTP_STREAM_INFO_CURRENT_SENDING": {
             "CALL_RTP_CURRENT_INFO_CODEC": "opus",
             "CALL_RTP_CURRENT_INFO_WIRE_DATA_RATE": 40.5,
             "CALL_RTP_CURRENT_INFO_PACKET_RATE": 50,
             "CALL_RTP_CURRENT_INFO_JITTER": 1.25,
             "CALL_RTP_CURRENT_INFO_PROTECTED_PAYLOAD_DATA_RATE": 2},
         "CALL_RTP_STREAM_INFO_TOTAL_SENDING": {
             "CALL_RTP_TOTAL_INFO_DURATION": 12.5,
             "CALL_RTP_TOTAL_INFO_WIRE_BYTES": 1048576,
             "CALL_RTP_TOTAL_INFO_PAYLOAD_BYTES": 4294968320,
             "CALL_RTP_TOTAL_INFO_PACKETS": 4294967297,
             "CALL_RTP_TOTAL_INFO_LOST_PACKETS": -1,
             "CALL_RTP_TOTAL_INFO_LATE_PACKETS": 2.0,
             "CALL_RTP_TOTAL_INFO_SKIPPED_FRAMES": 9,
             "CALL_RTP_TOTAL_INFO_AVERAGE_JITTER": 3},
         "CALL_RTP_STREAM_INFO_TOTAL_RECEIVING": "none"},
        {"CALL_RTP_STREAM_INFO_MEDIA_TYPE": "FECC", "CALL_RTP_STREAM_INFO_LOCAL_RTP_PORT": 2},
        {"CALL_RTP_STREAM_INFO_MEDIA_TYPE": "text", "CALL_RTP_STREAM_INFO_LOCAL_RTP_PORT": 3},
        {"CALL_RTP_STREAM_INFO_MEDIA_TYPE": "camera", "CALL_RTP_STREAM_INFO_LOCAL_RTP_PORT": 4},
        {"CALL_RTP_STREAM_INFO_MEDIA_TYPE": "SECONDARY VIDEO"}
    ]}})");
    const RTPInfo& table = *info.rtpInfo;
    // Audio and secondary video. The latter has nothing but its name, which is enough to
    // initialize it.
    EXPECT_EQ(table.GetCount(), 2u);
    EXPECT_FALSE(table.find(ms::MEDIA_STREAM_FECC, 0));
    EXPECT_FALSE(table.find(ms::MEDIA_STREAM_TEXT, 0));
    ASSERT_TRUE(table.find(ms::MEDIA_STREAM_VIDEO, 0));
    EXPECT_FALSE(table.find(ms::MEDIA_STREAM_VIDEO, 0)->initialized);
    EXPECT_TRUE(table.find(ms::MEDIA_STREAM_SECONDARY_VIDEO, 0)->initialized);

    const auto& audio = table.at(ms::MEDIA_STREAM_AUDIO, 0);
    EXPECT_TRUE(audio.initialized);
    EXPECT_EQ(audio.localRTPPort, 4000);
    EXPECT_EQ(audio.localRTCPPort, 4001);
    EXPECT_EQ(audio.remoteIP, "192.0.2.7");
    EXPECT_EQ(audio.remoteRTPPort, 5000);
    // The port was given as the text "5001", which is not an integer, so it stays 0.
    EXPECT_EQ(audio.remoteRTCPPort, 0);
    const auto& current = *audio.currentSending;
    EXPECT_EQ(current.codec, "opus");
    EXPECT_EQ(current.wireDataRate, 40.5);
    EXPECT_EQ(current.packetRate, 50);
    EXPECT_EQ(current.jitter, 1.25);
    EXPECT_EQ(current.protectedPayloadDataRate, 2);
    const auto& total = *audio.totalSending;
    EXPECT_EQ(total.duration.TotalSeconds(), 12.5);
    EXPECT_EQ(total.wireByteTotal, 1048576u);
    EXPECT_EQ(total.wireBytes, 1024u);
    // Byte totals keep 64 bits: 4294968320 is 2^32 + 1024, and the KiB counter follows from the
    // whole value. The packet count 4294967297 below keeps 32 bits and becomes 1.
    EXPECT_EQ(total.payloadByteTotal, (std::uint64_t{1} << 32) + 1024);
    EXPECT_EQ(total.payloadBytes, 4194305u);
    EXPECT_EQ(total.packets, 1u);  // the low 32 bits
    // The value -1 is refused and does not turn into a huge unsigned count. The 2.0 for late
    // packets is refused as well, being no integer.
    EXPECT_EQ(total.lostPackets, 0u);
    EXPECT_EQ(total.latePackets, 0u);
    EXPECT_EQ(total.skippedFrames, 9u);
    EXPECT_EQ(total.averageJitter, 3);
    // The text "none" stands where an object belongs, so this record stays as it was built.
    EXPECT_EQ(audio.totalReceiving->codec, "");
    EXPECT_EQ(audio.currentReceiving->codec, "");
}

// An RTP object without its array still gives the three uninitialized
// streams, replacing what the table held.
TEST(CallInfoPropertiesTest, RtpObjectAloneGivesThreeEmptyStreams) {
    StreamSupportPolicy policy;
    policy.audio = policy.fecc = true;
    for (const char* json :
         {R"({"CALL_INFO_RTP_INFO": {}})", R"({"CALL_INFO_RTP_INFO": {"CallRTPStreamInfo": []}})",
          R"({"CALL_INFO_RTP_INFO": {"CallRTPStreamInfo": {}}})"}) {
        SCOPED_TRACE(json);
        CallInfo info(policy);
        // Holding the old record also keeps its address in use, so the comparison below cannot be
        // fooled by a new record placed there.
        const auto before = info.rtpInfo->find(ms::MEDIA_STREAM_AUDIO, 0);
        EndpointObject::SetCallInfoPropertyValues(info, Parse(json));
        for (const MediaStreamType type :
             {ms::MEDIA_STREAM_AUDIO, ms::MEDIA_STREAM_VIDEO, ms::MEDIA_STREAM_SECONDARY_VIDEO}) {
            const auto record = info.rtpInfo->find(type, 0);
            ASSERT_TRUE(record);
            EXPECT_FALSE(record->initialized);
            EXPECT_EQ(record->totalReceiving->packets, 0u);
        }
        // Unlike a reset, applying the properties puts new records in the table; a holder of the
        // old one no longer sees the call's stream.
        EXPECT_NE(info.rtpInfo->find(ms::MEDIA_STREAM_AUDIO, 0), before);
        EXPECT_EQ(info.rtpInfo->GetCount(), 0u);
    }
    // A value that is no object leaves the table alone. The policy gave no video slot, so finding
    // none shows that the three streams were not created.
    CallInfo untouched(policy);
    EndpointObject::SetCallInfoPropertyValues(untouched, Parse(R"({"CALL_INFO_RTP_INFO": 1})"));
    EXPECT_FALSE(untouched.rtpInfo->find(ms::MEDIA_STREAM_VIDEO, 0));
}

}  // namespace
}  // namespace endpoint
