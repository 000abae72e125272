#include "endpoint/EndpointCallStatHelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "endpoint/EndpointObject.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/log/Category.h"
#include "zor/medialib/ChannelStat.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/StreamSupportPolicy.h"

namespace endpoint {
namespace {

using EndpointObject::RTPInfo;
using EndpointObject::RTPStreamInfo;
using EndpointObject::RTPTotalInfo;
using zor::medialib::BidirectionalChannelStat;
using zor::medialib::CombinedStatistics;
using zor::medialib::MEDIA_STREAM_AUDIO;
using zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
using zor::medialib::MEDIA_STREAM_VIDEO;
using zor::medialib::MediaStreamType;

constexpr const char* kCategory = "endpoint.call.#stats";

zor::base::NtpTime Seconds(double s) {
    zor::base::NtpTime t;
    t.SetTimeSeconds(s);
    return t;
}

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

class PlainStream : public Stream {
public:
    PlainStream(MediaStreamType kind, int index, KDMediaMode mode, bool disabled = false)
        : Stream(kind, index, NULL_CODEC_SETTINGS, StreamTransportChannels::nothing(), mode,
                 "RTP/AVP"),
          m_disabled(disabled) {
        GetSendablePayloads().push_back(std::make_shared<AnyPayload>());
        GetReceivablePayloads().push_back(std::make_shared<AnyPayload>());
        SetRemoteRtpAddress(zor::net::inet_address::from_string("192.0.2.10:5004"));
        SetRemoteRtcpAddress(zor::net::inet_address::from_string("192.0.2.10:5005"));
        SetChannelNumber(index);
        ResetActualMediaMode(false);
    }
    int GetMediaType() const override { return 0; }
    void make_payload_list() override {}
    bool IsDisabled() const override { return m_disabled; }

private:
    bool m_disabled;
};

// A whole-stream block: `packets` packets, `bytes` wire bytes (payload 80 %)
// over `seconds`.
zor::medialib::Stat Block(bool incoming, std::uint32_t packets, std::uint64_t bytes,
                          double seconds) {
    zor::medialib::Stat block(incoming);
    block.packets = packets;
    block.frames = packets;
    block.network_octets = bytes;
    block.octets = bytes / 10 * 8;
    block.duration = Seconds(seconds);
    return block;
}

BidirectionalChannelStat& Entry(CombinedStatistics& stats, MediaStreamType type, int index,
                                const std::string& codec) {
    if (!stats.find(type, index)) {
        stats.set(type, index, std::make_shared<BidirectionalChannelStat>(type, index));
    }
    auto& entry = *stats.find(type, index);
    entry.receive.codec_display_name = entry.send.codec_display_name = codec;
    return entry;
}

class CallStatHelperTest : public ::testing::Test {
protected:
    zor::log::Category& log = zor::log::Category::GetInstance(kCategory);
    CallStatHelper helper{log};
    RTPInfo table;
    zor::medialib::StreamSupportPolicy none;
};

// One block into the current record: rates in kbit/s of 1024 bits rounded
// down, per-second counts unrounded, loss over packets + losses, times in ms.
TEST_F(CallStatHelperTest, TheLastIntervalBecomesTheCurrentRecord) {
    struct Case {
        const char* name;
        std::uint64_t wire, payload, protectedBytes;
        double seconds;
        std::uint32_t frames, packets, lost, restored;
        double delaySum, lastJitter, minJitter, maxJitter;
        // expected
        double wireRate, payloadRate, protectedRate, frameRate, packetRate, loss, restoredShare,
            jitter, bufferDelay, minMs, maxMs;
    };
    const Case cases[] = {
        {"1,000,000 bytes in 8 s",
         1000000,
         800000,
         400000,
         8,
         200,
         400,
         100,
         25,
         8.0,
         0.004,
         -1,
         0.012,
         976,
         781,
         390,
         25,
         50,
         0.2,
         0.05,
         4,
         20,
         0,
         12},
        {"jitter seen", 1280, 1280, 0, 1, 3,  10, 0, 0, 0.05, 0.002, 0.001,
         0.003,         10,   10,   0, 3, 10, 0,  0, 2, 5,    1,     3},
        {"no duration, no packets",
         5000,
         4000,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         -1,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
    };
    table.SetItem(MEDIA_STREAM_AUDIO, 0, std::make_shared<RTPStreamInfo>(MEDIA_STREAM_AUDIO, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor::medialib::ChannelStat channel(true, MEDIA_STREAM_AUDIO, 0);
        channel.codec_display_name = "G.722";
        auto& b = channel.current;
        b.network_octets = c.wire;
        b.octets = c.payload;
        b.protected_octets = c.protectedBytes;
        b.duration = Seconds(c.seconds);
        b.frames = c.frames;
        b.packets = c.packets;
        b.period_lost = c.lost;
        b.retransmitted_packets = c.restored;
        b.delay_sum = c.delaySum;
        b.last_jitter = c.lastJitter;
        b.min_jitter = c.minJitter;
        b.max_jitter = c.maxJitter;
        ASSERT_TRUE(CallStatHelper::ApplyChannelStatistics(table, channel));
        const auto& r = *table.find(MEDIA_STREAM_AUDIO, 0)->currentReceiving;
        EXPECT_EQ(r.codec, "G.722");
        EXPECT_EQ(r.wireDataRate, c.wireRate);
        EXPECT_EQ(r.payloadDataRate, c.payloadRate);
        EXPECT_EQ(r.protectedPayloadDataRate, c.protectedRate);
        EXPECT_DOUBLE_EQ(r.frameRate, c.frameRate);
        EXPECT_DOUBLE_EQ(r.packetRate, c.packetRate);
        EXPECT_DOUBLE_EQ(r.packetLossFraction, c.loss);
        EXPECT_DOUBLE_EQ(r.restoredPacketsFraction, c.restoredShare);
        EXPECT_DOUBLE_EQ(r.jitter, c.jitter);
        EXPECT_DOUBLE_EQ(r.jitterBufferDelay, c.bufferDelay);
        EXPECT_DOUBLE_EQ(r.minJitter, c.minMs);
        EXPECT_DOUBLE_EQ(r.maxJitter, c.maxMs);
        EXPECT_EQ(r.lostPackets, c.lost);
    }
}

// The whole-stream block into the total record: KiB counts from the 64-bit
// byte counts (past 4 GiB too), average rates rounded down, the reported
// loss.
TEST_F(CallStatHelperTest, TheWholeStreamBecomesTheTotalRecord) {
    struct Case {
        std::uint64_t wire, payload;
        double seconds;
        std::uint32_t wireKiB, payloadKiB;
        double wireRate, payloadRate;
    };
    const Case cases[] = {
        {1000000, 800000, 8, 976, 781, 976, 781},
        {5000000000ull, 4294977536ull, 1000, 4882812, 4194314, 39062, 33554},
        {4096, 2048, 0, 4, 2, 0, 0},
    };
    table.SetItem(MEDIA_STREAM_VIDEO, 0, std::make_shared<RTPStreamInfo>(MEDIA_STREAM_VIDEO, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        zor::medialib::ChannelStat channel(false, MEDIA_STREAM_VIDEO, 0);
        channel.codec_display_name = "H.264";
        channel.total.network_octets = c.wire;
        channel.total.octets = c.payload;
        channel.total.duration = Seconds(c.seconds);
        channel.total.packets = 50;
        channel.total.delay_sum = 1.0;
        channel.total.cumulative_lost = 7;
        channel.total.period_lost = 3;
        ASSERT_TRUE(CallStatHelper::ApplyChannelStatistics(table, channel));
        const auto& t = *table.find(MEDIA_STREAM_VIDEO, 0)->totalSending;
        EXPECT_EQ(t.codec, "H.264");
        EXPECT_EQ(t.wireBytes, c.wireKiB);
        EXPECT_EQ(t.payloadBytes, c.payloadKiB);
        EXPECT_EQ(t.wireByteTotal, c.wire);
        EXPECT_EQ(t.payloadByteTotal, c.payload);
        EXPECT_EQ(t.averageWireDataRate, c.wireRate);
        EXPECT_EQ(t.averagePayloadDataRate, c.payloadRate);
        EXPECT_EQ(t.duration, Seconds(c.seconds));
        EXPECT_DOUBLE_EQ(t.averageJitter, 20);
        EXPECT_EQ(t.lostPackets, 7u);
    }
}

// A collection fills both directions of every stream with a record; an entry
// without one is skipped, logged once over all collections, and the entries
// after it still apply.
TEST_F(CallStatHelperTest, ACollectionFillsEveryRecordAndSkipsEntriesWithoutOne) {
    zor::net::test::LogCapture capture(kCategory, zor::log::Priority::Warn);
    for (MediaStreamType type : {MEDIA_STREAM_AUDIO, MEDIA_STREAM_SECONDARY_VIDEO}) {
        table.SetItem(type, 0, std::make_shared<RTPStreamInfo>(type, 0));
    }
    CombinedStatistics stats(none);
    Entry(stats, MEDIA_STREAM_AUDIO, 0, "OPUS").receive.total = Block(true, 10, 1000, 1);
    Entry(stats, MEDIA_STREAM_VIDEO, 1, "H.264");  // no record for video 1
    Entry(stats, MEDIA_STREAM_SECONDARY_VIDEO, 0, "H.264").send.total = Block(false, 20, 2000, 1);
    for (int collection = 0; collection < 2; ++collection) {
        helper.UpdateStatistics(table, stats);
    }
    const auto& audio = *table.find(MEDIA_STREAM_AUDIO, 0);
    for (const std::string& codec : {audio.currentReceiving->codec, audio.currentSending->codec,
                                     audio.totalReceiving->codec, audio.totalSending->codec}) {
        EXPECT_EQ(codec, "OPUS");
    }
    EXPECT_EQ(audio.totalReceiving->packets, 10u);
    EXPECT_EQ(table.find(MEDIA_STREAM_SECONDARY_VIDEO, 0)->totalSending->packets, 20u);
    EXPECT_EQ(capture.Messages(zor::log::Priority::Warn),
              std::vector<std::string>{
                  "UpdateStatistics: no stream record for video 1, its statistics are skipped"});
}

// A session update carries each stream's totals into its new record when
// the stream still uses that direction, by type and index; totals left
// behind are kept for the whole-call figures; a disabled stream takes
// nothing and keeps nothing.
TEST_F(CallStatHelperTest, TotalsCrossASessionUpdate) {
    struct Before {
        MediaStreamType type;
        int index;
        std::uint32_t packets;  // both directions
    };
    struct After {
        MediaStreamType type;
        int index;
        KDMediaMode mode;
        bool disabled;
        // packets in the new record's totals right after the update
        std::uint32_t receiving, sending;
        // filled from its stream (an inactive one leaves it as it was)
        bool filled = true;
    };
    const Before before[] = {
        {MEDIA_STREAM_AUDIO, 0, 100},
        {MEDIA_STREAM_AUDIO, 1, 40},
        {MEDIA_STREAM_VIDEO, 0, 300},
        {MEDIA_STREAM_SECONDARY_VIDEO, 0, 70},
    };
    const After after[] = {
        {MEDIA_STREAM_AUDIO, 0, KDMM_SENDRECV, false, 100, 100},
        {MEDIA_STREAM_AUDIO, 1, KDMM_RECVONLY, false, 40, 0},
        {MEDIA_STREAM_VIDEO, 0, KDMM_INACTIVE, false, 0, 0, false},
        {MEDIA_STREAM_SECONDARY_VIDEO, 0, KDMM_SENDRECV, true, 0, 0},
    };
    CombinedStatistics stats(none);
    for (const Before& b : before) {
        table.SetItem(b.type, b.index, std::make_shared<RTPStreamInfo>(b.type, b.index));
        auto& entry = Entry(stats, b.type, b.index, "codec");
        entry.receive.total = Block(true, b.packets, b.packets * 100ull, 10);
        entry.send.total = Block(false, b.packets, b.packets * 100ull, 10);
    }
    helper.UpdateStatistics(table, stats);

    Session session;
    for (const After& a : after) {
        session.AddStream(std::make_shared<PlainStream>(a.type, a.index, a.mode, a.disabled));
    }
    {
        zor::net::test::LogCapture capture(kCategory, zor::log::Priority::Trace);
        helper.OnSessionUpdated(table, session);
        EXPECT_EQ(capture.Messages(),
                  (std::vector<std::string>{
                      "RestoreStatistics some statistics remained  in savedInfo for audio:",
                      "SaveTotalStats info added to saved stats",
                      "RestoreStatistics some statistics remained  in savedInfo for video:",
                      "SaveTotalStats info added to saved stats"}));
    }
    for (const After& a : after) {
        SCOPED_TRACE(std::string(zor::medialib::ToString(a.type)) + " " + std::to_string(a.index));
        const auto record = table.find(a.type, a.index);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->initialized, a.filled);
        EXPECT_EQ(record->remoteIP, a.filled ? "192.0.2.10" : "");
        EXPECT_EQ(record->remoteRTCPPort, a.filled ? 5005 : 0);
        EXPECT_EQ(record->totalReceiving->packets, a.receiving);
        EXPECT_EQ(record->totalSending->packets, a.sending);
    }

    // Kept: audio 1's sending totals and both of video's; nothing of the
    // disabled presentation stream.
    MediaStreamType audio = MEDIA_STREAM_AUDIO, video = MEDIA_STREAM_VIDEO,
                    presentation = MEDIA_STREAM_SECONDARY_VIDEO;
    ASSERT_TRUE(helper.GetStreamInfo(audio));
    EXPECT_EQ(helper.GetStreamInfo(audio)->totalSending->packets, 40u);
    EXPECT_EQ(helper.GetStreamInfo(audio)->totalReceiving->packets, 0u);
    ASSERT_TRUE(helper.GetStreamInfo(video));
    EXPECT_EQ(helper.GetStreamInfo(video)->totalReceiving->packets, 300u);
    EXPECT_FALSE(helper.GetStreamInfo(presentation));

    // Whole-call totals: the live record plus what was kept.
    const auto audioTotals = helper.GetChannelTotalInfo(table, MEDIA_STREAM_AUDIO);
    EXPECT_EQ(audioTotals->totalReceiving->packets, 100u);
    EXPECT_EQ(audioTotals->totalSending->packets, 140u);
    EXPECT_EQ(audioTotals->totalSending->duration, Seconds(20));
    EXPECT_EQ(audioTotals->totalSending->averageWireDataRate, 14000.0 / 20 / 128);

    // The next collection overwrites the carried totals with the channel's.
    Entry(stats, MEDIA_STREAM_AUDIO, 0, "codec").receive.total = Block(true, 130, 13000, 13);
    helper.UpdateStatistics(table, stats);
    EXPECT_EQ(table.find(MEDIA_STREAM_AUDIO, 0)->totalReceiving->packets, 130u);
}

// Whole-call totals are copies; a live record not filled from a stream gives
// a copy of the kept totals; no live record is an error.
TEST_F(CallStatHelperTest, WholeCallTotalsAreCopies) {
    auto live = std::make_shared<RTPStreamInfo>(MEDIA_STREAM_VIDEO, 0);
    live->totalSending->codec = "H.264";
    live->totalSending->packets = 5;
    EXPECT_TRUE(helper.tryAddStreamInfo(*live));
    EXPECT_FALSE(helper.tryAddStreamInfo(*live));
    table.SetItem(MEDIA_STREAM_VIDEO, 0, std::make_shared<RTPStreamInfo>(MEDIA_STREAM_VIDEO, 0));

    MediaStreamType video = MEDIA_STREAM_VIDEO;
    const auto totals = helper.GetChannelTotalInfo(table, MEDIA_STREAM_VIDEO);
    EXPECT_NE(totals, helper.GetStreamInfo(video));
    EXPECT_EQ(totals->totalSending->packets, 5u);
    totals->totalSending->packets = 99;
    EXPECT_EQ(helper.GetStreamInfo(video)->totalSending->packets, 5u);

    EXPECT_THROW(helper.GetChannelTotalInfo(table, MEDIA_STREAM_AUDIO), std::out_of_range);
}

// Sums of two totals: counters and byte totals add, the durations add once
// the target has packets, the averages follow from the byte totals.
TEST(RTPTotalInfoTest, AddStatsSumsAndRecomputesTheAverages) {
    struct Case {
        std::uint32_t packets;
        double seconds;
        double expectedSeconds;
        double expectedRate;
    };
    for (const Case& c :
         {Case{10, 4, 12, 4096.0 * 3 / 12 / 128}, Case{0, 4, 8, 4096.0 * 3 / 8 / 128}}) {
        SCOPED_TRACE(c.packets);
        RTPTotalInfo target;
        target.packets = c.packets;
        target.wireByteTotal = 4096;
        target.duration = Seconds(c.seconds);
        target.averageJitter = 3;
        RTPTotalInfo other;
        other.codec = "PCMU";
        other.packets = 20;
        other.lostPackets = 2;
        other.wireByteTotal = 8192;
        other.duration = Seconds(8);
        other.averageJitter = 9;
        target.AddStats(other);
        EXPECT_EQ(target.codec, "PCMU");
        EXPECT_EQ(target.packets, c.packets + 20);
        EXPECT_EQ(target.lostPackets, 2u);
        EXPECT_EQ(target.wireByteTotal, 12288u);
        EXPECT_NEAR(target.duration.TotalSeconds(), c.expectedSeconds, 1e-6);
        EXPECT_NEAR(target.averageWireDataRate, c.expectedRate, 1e-6);
        EXPECT_EQ(target.averageJitter, 3);
    }
}

}  // namespace
}  // namespace endpoint
