/*
 * Checks that a copy taken from the pool equals its source record, shares no child record with it,
 * and keeps nothing from the blank or the former copy it was built in. Builder functions make
 * records of different shapes, the cases put them through refill, copy, release and reuse, and
 * ExpectCopyOf compares the outcome field by field. Other cases look at who may still hold a
 * record when it returns to the pool, and at the pool's end before that of its copies. Two cases
 * have threads copy while another thread refills, and one goes through a real call log with its
 * write thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "FourStreamCall.h"
#include "TestFiles.h"
#include "calllog/CallLog.h"
#include "calllog/CopyPool.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/MediaStreamType.h"

namespace {

using calllog::CopyPool;
using EndpointObject::CallInfo;
using EndpointObject::RTPInfo;
using EndpointObject::RTPStreamInfo;
using zor::medialib::MediaStreamType;

// Puts a new stream into the call's table at the given type and index and returns the same object,
// so what a caller sets on it afterwards is part of the call.
std::shared_ptr<RTPStreamInfo> Stream(std::shared_ptr<CallInfo>& info, MediaStreamType type,
                                      int index) {
    auto stream = std::make_shared<RTPStreamInfo>(type, index);
    info->rtpInfo->SetItem(type, index, stream);
    return stream;
}

// Calls of different stream tables and texts.
std::shared_ptr<CallInfo> Empty() {
    return std::make_shared<CallInfo>();
}
std::shared_ptr<CallInfo> AudioOnly() {
    auto info = std::make_shared<CallInfo>();
    info->callId = "a@example.org";
    // A text the empty and the cleared shapes lack: if a reused record were not wiped, it would
    // turn up in their copies.
    info->metaData = "left behind";
    auto audio = Stream(info, zor::medialib::MEDIA_STREAM_AUDIO, 0);
    audio->remoteIP = "2001:db8::1234:5678:9abc";
    audio->currentSending->codec = "PCMU";
    return info;
}
// Every text longer than any room a blank has, statistics of all four
// records, a missing statistics record, and a row with empty slots.
std::shared_ptr<CallInfo> Full() {
    auto info = calllog::test::MakeFourStreamCall(7);
    const std::string longText(300, 'x');
    // The running number makes the eight long texts differ at their end, "-1" to "-8". Two fields
    // swapped by a copy would otherwise compare equal.
    int n = 0;
    for (std::string* text :
         {&info->previousCallId, &info->localUrl, &info->localDisplayName, &info->localAddress,
          &info->remoteAddress, &info->remoteContact, &info->sipConnection, &info->metaData}) {
        *text = longText + "-" + std::to_string(++n);
    }
    // Appended and not assigned, so the call id keeps its own beginning and is still longer than
    // 300 characters.
    info->callId += longText;
    info->outbound = false;
    info->secured = true;
    info->remoteSupportsTransfer = true;
    info->synchronizationPending = true;
    info->acceptTime = zor::base::NtpTime::FromTimeT(1800000003);
    // Larger than 32 bits can hold, so a narrowing copy would show.
    info->receiveBitrate = 5000000000LL;
    info->sendBitrate = 700;
    info->error = 21;
    info->reasonCode = 4;
    info->callLogRowId = 12;
    info->signalingInfo->inviteResponseCode = 183;
    info->signalingInfo->sipVias = longText + " vias";
    info->signalingInfo->warningHost = "proxy.example.org";
    info->signalingInfo->iceIsActive = true;
    info->mediaInfo->audioCaptureDevice = longText + " mic";
    info->mediaInfo->videoCaptureWidth = 1280;
    info->mediaInfo->micAudioLevel = -12.5;
    info->rtpInfo->callQuality = 3;
    // A variable named text, but a video stream: it goes to index 2 of its row, and the row then
    // has to reach that far. Null slots below it must stay null in a copy.
    auto text = Stream(info, zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, 2);
    text->initialized = true;
    text->localRTPPort = 50002;
    text->remoteRTCPPort = 40003;
    text->remoteIP = "198.51.100.200";
    text->currentReceiving->jitter = 4.5;
    text->currentReceiving->codec = "H264 with a long codec description";
    text->currentSending->lostPackets = 9;
    // 8589934592 bytes, beyond 32 bits. The comparison looks at both wireByteTotal and wireBytes
    // after this call.
    text->totalReceiving->SetWireByteTotal(1ULL << 33);
    text->totalSending->droppedFrames = 77;
    // Depends on the four-stream call having an audio stream at index 1. The source has no record
    // here, while the copy is expected to hold a new one with default values.
    info->rtpInfo->find(zor::medialib::MEDIA_STREAM_AUDIO, 1)->totalSending.reset();
    return info;
}

// Not symmetric: a is the copy and b the source. A statistics record may be missing in b but not
// in a.
void ExpectSameStream(const RTPStreamInfo& a, const RTPStreamInfo& b, const std::string& at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(a.mediaType, b.mediaType);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.initialized, b.initialized);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.localRTPPort, b.localRTPPort);
    EXPECT_EQ(a.localRTCPPort, b.localRTCPPort);
    EXPECT_EQ(a.remoteIP, b.remoteIP);
    EXPECT_EQ(a.remoteRTPPort, b.remoteRTPPort);
    EXPECT_EQ(a.remoteRTCPPort, b.remoteRTCPPort);
    // Each record of `a` its own, with the values of `b`'s (a new record's
    // where `b` has none).
    const auto same = [](const auto& x, const auto& y, const auto& fields) {
        // A failed ASSERT leaves just this lambda, which is enough to keep the null pointer from
        // being dereferenced below; the other records are still compared.
        ASSERT_TRUE(x);
        using Record = std::decay_t<decltype(*x)>;
        fields(*x, y ? *y : Record());
        // Compares the pointers, not the values: equal addresses would mean that a later change to
        // the source reaches the copy.
        EXPECT_NE(x, y);
    };
    const auto current = [](const EndpointObject::RTPStatisticsInfo& x,
                            const EndpointObject::RTPStatisticsInfo& y) {
        EXPECT_EQ(x.codec, y.codec);
        EXPECT_EQ(x.jitter, y.jitter);
        EXPECT_EQ(x.lostPackets, y.lostPackets);
    };
    const auto total = [](const EndpointObject::RTPTotalInfo& x,
                          const EndpointObject::RTPTotalInfo& y) {
        EXPECT_EQ(x.wireByteTotal, y.wireByteTotal);
        EXPECT_EQ(x.wireBytes, y.wireBytes);
        EXPECT_EQ(x.droppedFrames, y.droppedFrames);
    };
    same(a.currentReceiving, b.currentReceiving, current);
    same(a.currentSending, b.currentSending, current);
    same(a.totalReceiving, b.totalReceiving, total);
    same(a.totalSending, b.totalSending, total);
}

// `copy` holds the values of `record` and shares none of its records.
void ExpectCopyOf(const CallInfo& copy, const CallInfo& record) {
    EXPECT_EQ(copy.outbound, record.outbound);
    EXPECT_EQ(copy.remoteSupportsTransfer, record.remoteSupportsTransfer);
    EXPECT_EQ(copy.secured, record.secured);
    EXPECT_EQ(copy.synchronizationPending, record.synchronizationPending);
    // Pointers to members let one loop cover all eleven texts. A text added to CallInfo has to be
    // added here, or a copy that loses it goes unnoticed.
    for (std::string CallInfo::*text :
         {&CallInfo::callId, &CallInfo::previousCallId, &CallInfo::localUrl,
          &CallInfo::localDisplayName, &CallInfo::localAddress, &CallInfo::remoteUrl,
          &CallInfo::remoteDisplayName, &CallInfo::remoteAddress, &CallInfo::remoteContact,
          &CallInfo::sipConnection, &CallInfo::metaData}) {
        EXPECT_EQ(copy.*text, record.*text);
    }
    EXPECT_EQ(copy.startTime, record.startTime);
    EXPECT_EQ(copy.acceptTime, record.acceptTime);
    EXPECT_EQ(copy.endTime, record.endTime);
    EXPECT_EQ(copy.receiveBitrate, record.receiveBitrate);
    EXPECT_EQ(copy.sendBitrate, record.sendBitrate);
    EXPECT_EQ(copy.error, record.error);
    EXPECT_EQ(copy.reasonCode, record.reasonCode);
    EXPECT_EQ(copy.callLog, record.callLog);
    EXPECT_EQ(copy.callLogRowId, record.callLogRowId);
    // The one part that is not copied: whatever the source has pending, a copy starts with a count
    // of zero, no deletion, and a counter object of its own.
    EXPECT_EQ(copy.unwrittenSaves->count, 0);
    EXPECT_FALSE(copy.unwrittenSaves->deletion);
    EXPECT_NE(copy.unwrittenSaves, record.unwrittenSaves);

    const auto& sa = *copy.signalingInfo;
    const auto& sb = *record.signalingInfo;
    EXPECT_EQ(sa.inviteResponseCode, sb.inviteResponseCode);
    EXPECT_EQ(sa.sipVias, sb.sipVias);
    EXPECT_EQ(sa.warningHost, sb.warningHost);
    EXPECT_EQ(sa.iceIsActive, sb.iceIsActive);
    EXPECT_NE(copy.signalingInfo, record.signalingInfo);
    EXPECT_EQ(copy.mediaInfo->audioCaptureDevice, record.mediaInfo->audioCaptureDevice);
    EXPECT_EQ(copy.mediaInfo->videoCaptureWidth, record.mediaInfo->videoCaptureWidth);
    EXPECT_EQ(copy.mediaInfo->micAudioLevel, record.mediaInfo->micAudioLevel);
    EXPECT_NE(copy.mediaInfo, record.mediaInfo);

    // Asserted, since with a shared table each comparison below would set an object against
    // itself.
    ASSERT_NE(copy.rtpInfo, record.rtpInfo);
    EXPECT_EQ(copy.rtpInfo->callQuality, record.rtpInfo->callQuality);
    for (std::size_t type = 0; type < RTPInfo::kStreamTypeCount; ++type) {
        const auto kind = static_cast<MediaStreamType>(type);
        const auto& x = copy.rtpInfo->row(kind);
        const auto& y = record.rtpInfo->row(kind);
        // The loop indexes both rows by the size of the first, so unequal sizes must stop the
        // function here.
        ASSERT_EQ(x.size(), y.size()) << "type " << type;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Empty slots have to match as well: a stream at index 2 may not move down to fill a
            // gap. The assertion also guards the dereference of y[i] below.
            ASSERT_EQ(x[i] == nullptr, y[i] == nullptr) << "type " << type << " index " << i;
            if (x[i]) {
                EXPECT_NE(x[i], y[i]);
                ExpectSameStream(*x[i], *y[i], std::to_string(type) + "/" + std::to_string(i));
            }
        }
    }
}

// The function pointer builds a new record at each call, so a model, a source and a blank do not
// share children by accident.
struct Shape {
    const char* name;
    std::shared_ptr<CallInfo> (*make)();
};
const Shape kShapes[] = {{"empty", Empty}, {"audio only", AudioOnly}, {"full", Full}};

// Three shapes of blank times three of record, nine pairs. They cover a blank with too few
// streams, one with too many, and one that fits.
TEST(CallLogCopyPoolTest, APooledCopyHoldsTheRecordWhateverTheBlanksWereShapedLike) {
    for (const Shape& model : kShapes) {
        for (const Shape& record : kShapes) {
            SCOPED_TRACE(std::string(record.name) + " into a blank shaped like " + model.name);
            CopyPool pool(2);
            pool.Refill(*model.make());
            ASSERT_EQ(pool.Size(), 2u);
            const auto source = record.make();
            const auto copy = pool.Copy(*source);
            // Each copy uses up one blank, so the size goes 2, 1, 0. The third copy finds the pool
            // empty and must come out just as complete.
            EXPECT_EQ(pool.Size(), 1u);
            ExpectCopyOf(*copy, *source);
            // A second copy from the same pool after the first went its way.
            const auto again = pool.Copy(*source);
            EXPECT_EQ(pool.Size(), 0u);
            ExpectCopyOf(*again, *source);
            // The pool drained, a copy is still made.
            ExpectCopyOf(*pool.Copy(*source), *source);
        }
    }
}

TEST(CallLogCopyPoolTest, ARefillTopsUpToTheCapacity) {
    // Below, at and past the number of blanks a refill hands over at once.
    for (const std::size_t capacity : {3u, 16u, 41u}) {
        SCOPED_TRACE(capacity);
        CopyPool pool(capacity);
        EXPECT_EQ(pool.Size(), 0u);
        pool.Refill(*Full());
        EXPECT_EQ(pool.Size(), capacity);
        // The returned copy is dropped at the end of the statement, so its record may be back in
        // the pool before the next line runs.
        pool.Copy(*AudioOnly());
        // Held while the refill runs, given back after it.
        auto held = pool.Copy(*AudioOnly());
        pool.Refill(*AudioOnly());
        EXPECT_EQ(pool.Size(), capacity);
        // The refill has already filled the gap the held copy left. With a capacity of 3 its
        // record would be a fourth blank, and the size has to stay 3.
        held.reset();
        EXPECT_EQ(pool.Size(), capacity);
    }
}

// Keeps the records the write thread announces.
struct Kept : calllog::EventHandler {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<CallInfo>> records;
    // Keeps the shared pointer beyond the event, so the record cannot go back for reuse while the
    // test still wants to look at it. The mutex is needed because the events arrive on the write
    // thread.
    void OnCreate(const calllog::CallLogRecord& r) override {
        std::lock_guard lock(mutex);
        records.push_back(r.info);
        changed.notify_all();
    }
    void WaitFor(std::size_t n) {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so an announcement that came ahead of this
        // call is not missed.
        changed.wait(lock, [&] { return records.size() >= n; });
    }
};

TEST(CallLogCopyPoolTest, SavedCopiesOutliveRefillsTheWriteThreadAndTheCallLog) {
    zor::test::TempDir dir;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"))
            .CreateSubkeySettingsIO("CallLog");
    // Declared before the call log's scope, so it outlives the log that has its address.
    Kept kept;
    std::vector<std::shared_ptr<CallInfo>> sources;
    {
        calllog::CallLog log(dir.Path("CallLog.db"), settings, false);
        log.GetEventManager().AddHandler(&kept);
        log.Start();
        // Each save after the first is copied into a record the write thread
        // made after the save before it.
        for (int i = 0; i < 4; ++i) {
            sources.push_back(i % 2 ? Full() : AudioOnly());
            // Full builds the same call each time, so without the number the second and fourth
            // saves would carry the same call id, as would the first and third.
            sources.back()->callId += std::to_string(i);
            log.SaveOrUpdate(sources.back(), 0, nullptr);
            // Waits for save i to be announced before making the next, so the saves go through the
            // write thread one at a time.
            kept.WaitFor(static_cast<std::size_t>(i + 1));
        }
        // Terminated before the handler is removed, so that announcements for saves already made
        // still find it.
        log.Terminate();
        log.GetEventManager().RemoveHandler(&kept);
    }
    // The call log is gone by now and no thread adds records any more, so they are read without
    // the mutex.
    ASSERT_EQ(kept.records.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        // The row id is given when the row is written, after the copy was taken, so the source
        // does not have it. It is carried over so that the comparison covers all the other fields.
        sources[i]->callLogRowId = kept.records[i]->callLogRowId;
        ExpectCopyOf(*kept.records[i], *sources[i]);
    }
}

TEST(CallLogCopyPoolTest, CopiesTakenWhileTheWriteThreadRefillsAreWholeAndRaceFree) {
    CopyPool pool(8);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const auto model = Full();
        while (!stop.load())
            pool.Refill(*model);
    });
    std::vector<std::thread> callers;
    // Sized before the threads start: each caller appends to its own inner vector, and the outer
    // one no longer changes.
    std::vector<std::vector<std::shared_ptr<CallInfo>>> copies(2);
    const std::shared_ptr<CallInfo> sources[] = {Full(), AudioOnly()};
    for (std::size_t c = 0; c < copies.size(); ++c) {
        // The index is captured by value because the loop changes it while the thread runs; the
        // rest is shared by reference.
        callers.emplace_back([&, c] {
            // The two callers take the sources in opposite turns, caller 0 beginning with the full
            // call and caller 1 with the audio-only one.
            for (int i = 0; i < 300; ++i)
                copies[c].push_back(pool.Copy(*sources[(c + i) % 2]));
        });
    }
    for (auto& caller : callers)
        caller.join();
    // Set after both callers are joined, so that refills go on during all 600 copies.
    stop = true;
    writer.join();
    for (std::size_t c = 0; c < copies.size(); ++c) {
        // An odd step alternates between the two sources. It gives nine samples for each caller:
        // 0, 37, 74 and so on up to 296.
        for (std::size_t i = 0; i < copies[c].size(); i += 37) {
            SCOPED_TRACE(std::to_string(c) + "/" + std::to_string(i));
            ExpectCopyOf(*copies[c][i], *sources[(c + i) % 2]);
        }
    }
}

// A Full call whose every value is cleared, its stream slots kept: copied
// into a record that held a Full call, any value left behind shows.
std::shared_ptr<CallInfo> FullCleared() {
    // Reset takes the values but leaves the streams in place, which makes this the shape where
    // stale values have somewhere to hide. The call id is set afresh so the record is still a
    // recognisable call.
    auto info = Full();
    info->Reset();
    info->callId = "cleared@example.org";
    return info;
}

TEST(CallLogCopyPoolTest, ARecycledRecordKeepsNothingOfItsFormerCopy) {
    const Shape shapes[] = {{"empty", Empty},
                            {"audio only", AudioOnly},
                            {"full", Full},
                            {"full cleared", FullCleared}};
    for (const Shape& before : shapes) {
        for (const Shape& after : shapes) {
            SCOPED_TRACE(std::string(after.name) + " into a record that held " + before.name);
            // With room for one record, the second copy has to reuse the record the first one gave
            // back.
            CopyPool pool(1);
            pool.Refill(*Full());
            auto first = pool.Copy(*before.make());
            // Kept for its address alone; it is not dereferenced once the first copy has been
            // released.
            const CallInfo* block = first.get();
            first.reset();
            ASSERT_EQ(pool.Recycled(), 1u);
            ASSERT_EQ(pool.Size(), 1u);
            const auto source = after.make();
            const auto copy = pool.Copy(*source);
            // Proves that the record was in fact reused. Without this, a newly made record would
            // pass the comparison and the case would show nothing.
            EXPECT_EQ(copy.get(), block);
            ExpectCopyOf(*copy, *source);
        }
    }
}

// Where each text of a record keeps its characters, streams' addresses
// included.
std::vector<const void*> TextStorage(const CallInfo& info) {
    // Lists addresses in a fixed order, so two lists from records with the same streams can be
    // compared entry by entry. An equal entry means the text kept its buffer. The addresses are
    // compared as values and not read through.
    std::vector<const void*> at;
    for (std::string CallInfo::*text :
         {&CallInfo::callId, &CallInfo::previousCallId, &CallInfo::localUrl,
          &CallInfo::localDisplayName, &CallInfo::localAddress, &CallInfo::remoteUrl,
          &CallInfo::remoteDisplayName, &CallInfo::remoteAddress, &CallInfo::remoteContact,
          &CallInfo::sipConnection, &CallInfo::metaData}) {
        at.push_back((info.*text).data());
    }
    const auto& s = *info.signalingInfo;
    for (const std::string* text :
         {&s.inviteResponseMessage, &s.warningMessage, &s.warningHost, &s.sipRoute, &s.sipVias,
          &s.remoteSipServer, &s.remoteSipUserAgent}) {
        at.push_back(text->data());
    }
    const auto& m = *info.mediaInfo;
    for (const std::string* text :
         {&m.audioCaptureDevice, &m.audioPlaybackDevice, &m.videoCaptureDevice,
          &m.videoCaptureFormat, &m.videoPlaybackMethod, &m.presentationVideoCaptureDevice,
          &m.presentationVideoCaptureFormat, &m.presentationVideoPlaybackMethod}) {
        at.push_back(text->data());
    }
    for (std::size_t type = 0; type < RTPInfo::kStreamTypeCount; ++type) {
        for (const auto& stream : info.rtpInfo->row(static_cast<MediaStreamType>(type))) {
            // Empty slots add no entry, so the length of the list depends on how many streams the
            // call has.
            if (stream) {
                at.push_back(stream->remoteIP.data());
            }
        }
    }
    return at;
}

// FullCleared's streams, every text `length` characters long.
std::shared_ptr<CallInfo> FullWithTexts(std::size_t length) {
    auto info = FullCleared();
    // Each text gets the next character. The 11 call, 7 signaling and 8 media texts use up 'a' to
    // 'z', and the streams go on with '{' and what follows. A text copied into the wrong field
    // therefore shows.
    char fill = 'a';
    for (std::string* text :
         {&info->callId, &info->previousCallId, &info->localUrl, &info->localDisplayName,
          &info->localAddress, &info->remoteUrl, &info->remoteDisplayName, &info->remoteAddress,
          &info->remoteContact, &info->sipConnection, &info->metaData}) {
        *text = std::string(length, fill++);
    }
    auto& s = *info->signalingInfo;
    for (std::string* text : {&s.inviteResponseMessage, &s.warningMessage, &s.warningHost,
                              &s.sipRoute, &s.sipVias, &s.remoteSipServer, &s.remoteSipUserAgent}) {
        *text = std::string(length, fill++);
    }
    auto& m = *info->mediaInfo;
    for (std::string* text :
         {&m.audioCaptureDevice, &m.audioPlaybackDevice, &m.videoCaptureDevice,
          &m.videoCaptureFormat, &m.videoPlaybackMethod, &m.presentationVideoCaptureDevice,
          &m.presentationVideoCaptureFormat, &m.presentationVideoPlaybackMethod}) {
        *text = std::string(length, fill++);
    }
    for (std::size_t type = 0; type < RTPInfo::kStreamTypeCount; ++type) {
        for (const auto& stream : info->rtpInfo->row(static_cast<MediaStreamType>(type))) {
            if (stream) {
                stream->remoteIP = std::string(length, fill++);
            }
        }
    }
    return info;
}

TEST(CallLogCopyPoolTest, TextsOfUsualLengthFillABlankInPlaceWhereItsModelHadNone) {
    // An IPv6 address or a short URI, longer than a string holds in itself.
    constexpr std::size_t kUsual = 40;
    CopyPool pool(1);
    pool.Refill(*FullCleared());
    auto first = pool.Copy(*FullCleared());
    // Taken while the first copy is alive. Its texts are empty or short apart from what the
    // cleared call sets, so the room measured here comes from the blank and not from long
    // contents.
    const std::vector<const void*> storage = TextStorage(*first);
    first.reset();
    ASSERT_EQ(pool.Recycled(), 1u);
    const auto source = FullWithTexts(kUsual);
    const auto copy = pool.Copy(*source);
    // Equal lists mean that no text had to move to a new buffer to take its 40 characters, and
    // also that the same record was used again.
    EXPECT_EQ(TextStorage(*copy), storage);
    ExpectCopyOf(*copy, *source);
    // ExpectCopyOf does not look at this field or at the user agent below, so these two are
    // compared here.
    EXPECT_EQ(copy->mediaInfo->presentationVideoPlaybackMethod,
              source->mediaInfo->presentationVideoPlaybackMethod);
    EXPECT_EQ(copy->signalingInfo->remoteSipUserAgent, source->signalingInfo->remoteSipUserAgent);
}

TEST(CallLogCopyPoolTest, ARecordWhoseChildIsStillHeldIsNotRecycled) {
    CopyPool pool(1);
    pool.Refill(*Full());
    auto copy = pool.Copy(*Full());
    // Holds one stream and the signaling record, but not the call. Reusing the record now would
    // overwrite objects that are still being read.
    const std::shared_ptr<RTPStreamInfo> kept =
        copy->rtpInfo->find(zor::medialib::MEDIA_STREAM_VIDEO, 0);
    const auto statistics = copy->signalingInfo;
    copy.reset();
    // Both counts stay at 0: the record was not taken back, and the pool of one has nothing left.
    EXPECT_EQ(pool.Recycled(), 0u);
    EXPECT_EQ(pool.Size(), 0u);
    // What was kept still reads as the copy had it.
    EXPECT_EQ(kept->mediaType, zor::medialib::MEDIA_STREAM_VIDEO);
    EXPECT_EQ(statistics->inviteResponseCode, 183);
    // Made while the children are still held. If the new copy used their memory, the audio call
    // would show through in the kept video stream.
    const auto next = pool.Copy(*AudioOnly());
    ExpectCopyOf(*next, *AudioOnly());
    EXPECT_EQ(kept->mediaType, zor::medialib::MEDIA_STREAM_VIDEO);
}

struct Companion {
    // In the initializer the parameter hides the member of the same name, so this moves from the
    // argument.
    explicit Companion(std::shared_ptr<CallInfo> info) : info(std::move(info)) {}
    std::shared_ptr<CallInfo> info;
    char payload[64] = {};
};
// One byte more than a companion slot offers, so it cannot fit even before the bookkeeping of a
// shared pointer is added.
struct OversizedCompanion {
    char payload[CopyPool::kCompanionBytes + 1] = {};
};

TEST(CallLogCopyPoolTest, TheRecordComesBackOnceTheCopyAndItsCompanionAreReleased) {
    CopyPool pool(2);
    pool.Refill(*Full());
    CopyPool::Lease lease = pool.Take(*Full());
    // allocate_shared puts the companion and its reference counts into memory taken from the
    // lease's allocator. The call record moves along, so from here on the companion holds the sole
    // reference to it.
    auto companion = std::allocate_shared<Companion>(lease.companion, std::move(lease.info));
    // A second companion does not fit the slot: it comes from the heap.
    auto other = std::allocate_shared<OversizedCompanion>(lease.companion);
    // Three things now stand between the record and the pool: this second reference, the
    // companion's own one, and the companion's memory.
    auto copy = companion->info;
    companion->info.reset();
    copy.reset();
    // Nobody refers to the call record any more, but the companion still lives in memory that
    // belongs to it, so it may not be handed out yet.
    EXPECT_EQ(pool.Recycled(), 0u);
    // The oversized companion has memory of its own, so its release has no effect on the record.
    other.reset();
    EXPECT_EQ(pool.Recycled(), 0u);
    companion.reset();
    // The last tie is gone and the record returns at once, although the lease and its allocator
    // are still in scope. With the untouched blank that makes two.
    EXPECT_EQ(pool.Recycled(), 1u);
    EXPECT_EQ(pool.Size(), 2u);
}

TEST(CallLogCopyPoolTest, CopiesOutliveTheirPool) {
    // Declared outside the pool's scope, so it is both read and finally released after the pool
    // has been destroyed.
    std::shared_ptr<CallInfo> copy;
    const auto source = Full();
    {
        CopyPool pool(1);
        pool.Refill(*AudioOnly());
        copy = pool.Copy(*source);
    }
    ExpectCopyOf(*copy, *source);
}

// Callers copy on their threads, another thread checks and drops the copies
// as the write thread does, so records go round between the threads.
TEST(CallLogCopyPoolTest, RecordsRecycledAcrossThreadsAreWholeAndRaceFree) {
    CopyPool pool(8);
    const std::shared_ptr<CallInfo> sources[] = {Full(), AudioOnly(), FullCleared()};
    std::mutex mutex;
    std::condition_variable handed;
    // Pairs each copy with the address of its source. The sources are declared before the threads
    // and outlive them, so the plain pointer stays valid.
    std::vector<std::pair<std::shared_ptr<CallInfo>, const CallInfo*>> queue;
    int callersLeft = 2;
    std::thread writer([&] {
        const auto model = Full();
        for (;;) {
            std::vector<std::pair<std::shared_ptr<CallInfo>, const CallInfo*>> taken;
            {
                std::unique_lock lock(mutex);
                // Wakes for work or for the end. Both conditions are read under the mutex that
                // guards them.
                handed.wait(lock, [&] { return !queue.empty() || callersLeft == 0; });
                // The queue is looked at first, so copies queued by a caller that has since
                // finished are still checked. Empty at this point means that no caller is left.
                if (queue.empty())
                    break;
                // Swapping empties the queue in one step and lets go of the mutex, so callers are
                // not held up while the copies are compared.
                taken.swap(queue);
            }
            for (auto& [copy, source] : taken) {
                ExpectCopyOf(*copy, *source);
                // Dropped before the refill, so the records go back to the pool from this thread
                // and the refill adds just what is missing.
                copy.reset();
            }
            pool.Refill(*model);
        }
    });
    std::vector<std::thread> callers;
    for (int c = 0; c < 2; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < 400; ++i) {
                const CallInfo& source = *sources[(c + i) % 3];
                auto copy = pool.Copy(source);
                // Locked after the copy has been made, so the callers meet inside the pool and are
                // not lined up by this mutex.
                std::lock_guard lock(mutex);
                queue.emplace_back(std::move(copy), &source);
                handed.notify_one();
            }
            std::lock_guard lock(mutex);
            // Lowered under the mutex, so the writer cannot miss it between checking its condition
            // and going to sleep.
            --callersLeft;
            handed.notify_one();
        });
    }
    for (auto& caller : callers)
        caller.join();
    writer.join();
    // How many records come round depends on the scheduling, so the test asks for at least one.
    EXPECT_GT(pool.Recycled(), 0u);
}

}  // namespace
