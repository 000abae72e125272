/*
 * Checks stream statistics from the bottom up: the counters of one direction, the channel sets
 * built on them, the table that holds channels by type and index, and the filter that feeds them
 * from its pins. Counts enter through calls on connected pins, go into a running period and into
 * totals, and reach the table when a query closes the period. A simulated clock moves only when a
 * test advances it, so period lengths and bitrates come out exact. The filter tests build on rules
 * checked alone further up, such as the loss base that survives a reset.
 */
#include "zor/medialib/StatisticsFilter.h"

#include "SimulatedClock.h"
#include "zor/medialib/ChannelStat.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/StreamSupportPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::base::NtpTime;

// Used for instants and for spans alike, since NtpTime stands for both in these tests.
NtpTime Seconds(double value) {
    NtpTime t;
    t.SetTimeSeconds(value);
    return t;
}

// --- Stat ---

TEST(StatTest, LatePacketNeverTakesLossBelowZero) {
    // A late packet takes back one loss, as it did arrive after all. With no loss on record there
    // is nothing to take back, and the unsigned counters must stay at 0 instead of wrapping to a
    // huge value.
    Stat stat(true);
    stat.OnLatePacket();
    EXPECT_EQ(stat.late_packets, 1u);
    EXPECT_EQ(stat.cumulative_lost, 0u);
    EXPECT_EQ(stat.period_lost, 0u);

    // Two lost and one late leave one lost; the late count itself goes on rising.
    stat.OnLostPackets(2);
    stat.OnLatePacket();
    EXPECT_EQ(stat.late_packets, 2u);
    EXPECT_EQ(stat.cumulative_lost, 1u);
    EXPECT_EQ(stat.period_lost, 1u);
}

TEST(StatTest, ReceiverReportsCountPeriodLossFromTheLostBase) {
    Stat stat(false);
    // A receiver report carries a running count, not an increment. Reset() therefore moves the 4
    // into lost_base, so that the next report is measured from there and old losses are not
    // counted again.
    stat.OnReceiverReport(0.0, 4, 0ns, 0);
    stat.Reset();
    EXPECT_FALSE(stat.incoming);
    EXPECT_EQ(stat.lost_base, 4u);
    EXPECT_EQ(stat.cumulative_lost, 0u);

    struct Report {
        std::uint32_t cumulative;
        std::uint32_t periodLost;
    };
    // 3: the peer restarted its counts.
    for (const Report& r : {Report{10, 6}, Report{3, 0}, Report{4, 0}}) {
        stat.OnReceiverReport(0.25, r.cumulative, 3ms, 40);
        EXPECT_EQ(stat.period_lost, r.periodLost) << r.cumulative;
        EXPECT_EQ(stat.cumulative_lost, r.cumulative);
        EXPECT_DOUBLE_EQ(stat.last_jitter, 0.003);
    }
}

TEST(StatTest, ReceiverReportsKeepTheLastMeasuredRoundTrip) {
    Stat stat(false);
    EXPECT_EQ(stat.round_trip_ms, 0u);
    struct Report {
        std::uint32_t rtt;
        std::uint32_t kept;
    };
    // 0: the report measured none; the last one stays.
    for (const Report& r : {Report{0, 0}, Report{40, 40}, Report{0, 40}, Report{7, 7}}) {
        stat.OnReceiverReport(0.0, 0, 0ns, r.rtt);
        EXPECT_EQ(stat.round_trip_ms, r.kept) << r.rtt;
    }
    // Reports without a round trip still count as reports, so all four are here although only two
    // brought a new value.
    EXPECT_EQ(stat.receiver_reports, 4u);
    stat.Reset();
    EXPECT_EQ(stat.round_trip_ms, 0u);
    EXPECT_EQ(stat.receiver_reports, 0u);
}

TEST(StatTest, PacketJitterExtremesStartFromTheFirstPacket) {
    struct Case {
        std::vector<std::chrono::nanoseconds> jitters;
        double min, max, last, sum;
    };
    const Case cases[] = {
        {{2ms}, 0.002, 0.002, 0.002, 0.002},
        {{0ns}, 0.0, 0.0, 0.0, 0.0},  // a send path reports no jitter
        {{5ms, 1ms, 3ms}, 0.001, 0.005, 0.003, 0.009},
    };
    for (const Case& c : cases) {
        Stat stat(true);
        // -1 marks that no packet has come yet. Zero could not serve as the mark, because it is a
        // valid jitter: the case with 0ns must end with a minimum of 0.0.
        EXPECT_EQ(stat.min_jitter, -1.0);
        for (auto jitter : c.jitters) {
            stat.OnPacket(100, 142, false, 20ms, jitter);
        }
        EXPECT_DOUBLE_EQ(stat.min_jitter, c.min);
        EXPECT_DOUBLE_EQ(stat.max_jitter, c.max);
        EXPECT_DOUBLE_EQ(stat.last_jitter, c.last);
        // Jitter and delay are summed in seconds as floating point, so the sums are compared with
        // a tolerance. The third case adds 5, 1 and 3 ms to 0.009.
        EXPECT_NEAR(stat.jitter_sum, c.sum, 1e-12);
        EXPECT_NEAR(stat.delay_sum, 0.020 * c.jitters.size(), 1e-12);
        EXPECT_EQ(stat.octets, 100u * c.jitters.size());
        EXPECT_EQ(stat.network_octets, 142u * c.jitters.size());
    }
}

TEST(StatTest, ResetClearsAllButDirectionAndKeepsLossAsBase) {
    Stat stat(true);
    stat.OnPacket(1200, 1242, true, 1ms, 2ms);
    // These 7 losses must come back as lost_base after the reset, while cumulative_lost returns to
    // 0.
    stat.OnLostPackets(7);
    stat.OnDroppedEncryptedPackets(2);
    stat.OnProtectedData(500);
    stat.duration = Seconds(3);
    stat.Reset();
    EXPECT_TRUE(stat.incoming);
    EXPECT_EQ(stat.packets, 0u);
    EXPECT_EQ(stat.retransmitted_packets, 0u);
    EXPECT_EQ(stat.octets, 0u);
    EXPECT_EQ(stat.protected_octets, 0u);
    EXPECT_EQ(stat.cumulative_lost, 0u);
    EXPECT_EQ(stat.lost_base, 7u);
    // Back to the mark for no packet, so the next packet sets the minimum afresh.
    EXPECT_EQ(stat.min_jitter, -1.0);
    EXPECT_EQ(stat.max_jitter, 0.0);
    EXPECT_EQ(stat.duration, NtpTime::ZERO_TIME);
}

TEST(StatTest, DurationIncludesARunningSpan) {
    Stat stat(true);
    const NtpTime t0 = Seconds(1000);
    stat.Start(t0);
    // The span is still open here, so its length is measured up to the instant passed in.
    EXPECT_EQ(stat.Duration(t0 + Seconds(1.5)), Seconds(1.5));
    stat.Stop(t0 + Seconds(2));
    // A zero start time means that no span is running; the closed 2 s are kept in the duration.
    EXPECT_EQ(stat.start_time, NtpTime::ZERO_TIME);
    EXPECT_EQ(stat.Duration(), Seconds(2));
    stat.Start(t0 + Seconds(10));
    // The closed span and the open one add up: 2 + 0.25 = 2.25 s. The 8 s between Stop() and the
    // second Start() do not count.
    EXPECT_EQ(stat.Duration(t0 + Seconds(10.25)), Seconds(2.25));
}

// --- ChannelStat ---

TEST(ChannelStatTest, CountsReachTheTotalAtOnceAndTheCurrentSetWhenThePeriodCloses) {
    // A channel keeps three sets. Each event goes into `total` and `period` together; closing the
    // period turns `period` into `current` and starts an empty one, so `current` holds the last
    // closed period and never a half-filled one.
    ChannelStat stat(true, MEDIA_STREAM_VIDEO, 0);
    stat.OnFrame();
    stat.OnPacket(1000, 1042, false, 0ns, 0ns);
    EXPECT_EQ(stat.total.frames, 1u);
    EXPECT_EQ(stat.total.packets, 1u);
    EXPECT_EQ(stat.period.packets, 1u);
    EXPECT_EQ(stat.current.packets, 0u);

    stat.RefreshCurrentStatistics(Seconds(1));
    EXPECT_EQ(stat.current.packets, 1u);
    EXPECT_EQ(stat.current.frames, 1u);
    EXPECT_EQ(stat.period.packets, 0u);
    EXPECT_EQ(stat.total.packets, 1u);

    stat.OnPacket(1000, 1042, false, 0ns, 0ns);
    stat.RefreshCurrentStatistics(Seconds(2));
    EXPECT_EQ(stat.current.packets, 1u);
    EXPECT_EQ(stat.total.packets, 2u);
    // The argument is the length of the period being closed. It replaces the current duration and
    // is added to the total: 1 + 2 = 3 s.
    EXPECT_EQ(stat.current.duration, Seconds(2));
    EXPECT_EQ(stat.total.duration, Seconds(3));
}

TEST(ChannelStatTest, BitrateOfEachClosedPeriodAndItsMaximum) {
    struct Period {
        std::uint32_t octets;
        double seconds;
        double current, maximum;
    };
    // Two queries within one clock tick close a period of no length: no rate.
    const Period periods[] = {
        {250000, 2.0, 1000000, 1000000},
        {50000, 1.0, 400000, 1000000},
        {10000, 0.0, 0, 1000000},
        {375000, 0.5, 6000000, 6000000},
    };
    ChannelStat stat(true, MEDIA_STREAM_AUDIO, 0);
    for (const Period& p : periods) {
        // The network octets are 42 larger than the payload, so a rate computed from them would
        // miss the expected value.
        stat.OnPacket(p.octets, p.octets + 42, false, 0ns, 0ns);
        stat.RefreshCurrentStatistics(Seconds(p.seconds));
        // Dividing by the zero length of the third period would give infinity, and the maximum
        // could never come down from it.
        EXPECT_TRUE(std::isfinite(stat.current_bitrate)) << p.octets;
        EXPECT_DOUBLE_EQ(stat.current_bitrate, p.current) << p.octets;
        EXPECT_DOUBLE_EQ(stat.max_bitrate, p.maximum) << p.octets;
        EXPECT_EQ(stat.current.octets, p.octets);
    }
    // The period of no length adds nothing: 2 + 1 + 0 + 0.5.
    EXPECT_EQ(stat.total.duration, Seconds(3.5));
}

TEST(ChannelStatTest, PeriodLossOfReportsRestartsAtEachClosedPeriod) {
    ChannelStat stat(false, MEDIA_STREAM_VIDEO, 0);
    stat.OnReceiverReport(0, 5, 0ns, 0);
    stat.RefreshCurrentStatistics(Seconds(1));
    EXPECT_EQ(stat.current.period_lost, 5u);
    stat.OnReceiverReport(0, 8, 0ns, 0);
    // The period measures from the last report, 8 - 5 = 3, while the total measures from its own
    // base of 0 and so shows all 8.
    EXPECT_EQ(stat.period.period_lost, 3u);
    EXPECT_EQ(stat.total.period_lost, 8u);
    EXPECT_EQ(stat.total.cumulative_lost, 8u);

    // Periods without a report measure the next one's loss from the last
    // report, not from zero.
    stat.RefreshCurrentStatistics(Seconds(1));
    stat.RefreshCurrentStatistics(Seconds(1));
    stat.RefreshCurrentStatistics(Seconds(1));
    EXPECT_EQ(stat.current.period_lost, 0u);
    // The base has to pass through the empty periods unchanged. It is still 8, so this report
    // gives 11 - 8 = 3; a base taken from an empty period's count of 0 would give 11.
    stat.OnReceiverReport(0, 11, 0ns, 0);
    stat.RefreshCurrentStatistics(Seconds(1));
    EXPECT_EQ(stat.current.period_lost, 3u);
    EXPECT_EQ(stat.current.cumulative_lost, 11u);
}

TEST(ChannelStatTest, ResetKeepsNamesAndPayloadType) {
    ChannelStat stat(false, MEDIA_STREAM_VIDEO, 1);
    stat.codec_display_name = "H.264";
    stat.codec_encoding_name = "H264";
    stat.payload_type = 96;
    stat.resolution = {1280, 720};
    stat.OnPacket(1000, 1042, false, 0ns, 0ns);
    stat.RefreshCurrentStatistics(Seconds(1));
    // Names and payload type describe the channel and stay. The resolution is cleared together
    // with the counts and rates.
    stat.Reset();
    EXPECT_EQ(stat.codec_display_name, "H.264");
    EXPECT_EQ(stat.codec_encoding_name, "H264");
    EXPECT_EQ(stat.payload_type, 96);
    EXPECT_EQ(stat.resolution, zor::mediadescription::EMPTY_RESOLUTION);
    EXPECT_EQ(stat.current_bitrate, 0.0);
    EXPECT_EQ(stat.max_bitrate, 0.0);
    EXPECT_EQ(stat.total.packets, 0u);
    EXPECT_EQ(stat.current.packets, 0u);
    EXPECT_EQ(stat.total.duration, NtpTime::ZERO_TIME);
}

// --- CombinedStatistics ---

TEST(CombinedStatisticsTest, EntriesFollowThePolicy) {
    // Flags left unset keep their kinds out of the table, which is why the secondary video and
    // FECC slots below are expected to be absent.
    StreamSupportPolicy policy;
    policy.audio = true;
    policy.video = true;
    // Two streams make indexes 0 and 1 valid. The single kinds have index 0 only.
    policy.multistream_incoming_video = 2;
    CombinedStatistics table(policy);

    struct Slot {
        MediaStreamType type;
        int index;
        bool present;
    };
    const Slot slots[] = {
        {MEDIA_STREAM_UNKNOWN, 0, false},
        {MEDIA_STREAM_AUDIO, 0, true},
        {MEDIA_STREAM_AUDIO, 1, false},
        {MEDIA_STREAM_VIDEO, 0, true},
        {MEDIA_STREAM_SECONDARY_VIDEO, 0, false},
        {MEDIA_STREAM_FECC, 0, false},
        {MEDIA_STREAM_MULTISTREAM_VIDEO, 0, true},
        {MEDIA_STREAM_MULTISTREAM_VIDEO, 1, true},
        {MEDIA_STREAM_MULTISTREAM_VIDEO, 2, false},
        {MEDIA_STREAM_MULTISTREAM_VIDEO, -1, false},
        {MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, 0, false},
        {MEDIA_STREAM_TEXT, 0, false},
        {static_cast<MediaStreamType>(9), 0, false},
    };
    for (const Slot& s : slots) {
        // A slot exists for both directions or for neither, even for multistream video, whose
        // count is named for the incoming side.
        for (bool incoming : {true, false}) {
            // The lookup answers null for an index of -1, an index past the row and a type value
            // of 9, so callers can probe freely but must check the result.
            const ChannelStat* stat = table.getChannelStat(incoming, s.type, s.index);
            ASSERT_EQ(stat != nullptr, s.present) << int(s.type) << "," << s.index;
            if (stat != nullptr) {
                EXPECT_EQ(stat->incoming, incoming);
                EXPECT_EQ(stat->stream_type, s.type);
                EXPECT_EQ(stat->stream_index, s.index);
            }
        }
    }
}

TEST(CombinedStatisticsTest, SingleKindsAndOutgoingMultistream) {
    StreamSupportPolicy policy;
    // This flag opens the secondary video slot.
    policy.presentation = true;
    policy.fecc = true;
    policy.multistream_outgoing_video = 3;
    const CombinedStatistics table(policy);
    // Audio was not asked for, so it is absent here although the other test finds it.
    EXPECT_EQ(table.getChannelStat(true, MEDIA_STREAM_AUDIO, 0), nullptr);
    EXPECT_NE(table.getChannelStat(true, MEDIA_STREAM_SECONDARY_VIDEO, 0), nullptr);
    EXPECT_NE(table.getChannelStat(false, MEDIA_STREAM_FECC, 0), nullptr);
    EXPECT_EQ(table.row(MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO).size(), 3u);
    EXPECT_TRUE(table.row(MEDIA_STREAM_MULTISTREAM_VIDEO).empty());
}

TEST(CombinedStatisticsTest, ApplyReplacesOnlyItsOwnDirectionOfAnExistingEntry) {
    StreamSupportPolicy policy;
    policy.audio = true;
    policy.multistream_incoming_video = 2;
    CombinedStatistics table(policy);

    ChannelStat absent(true, MEDIA_STREAM_SECONDARY_VIDEO, 0);
    absent.OnFrame();
    // The policy allows no secondary video. apply() never adds a slot, so the entry is dropped
    // without an error.
    table.apply(absent);
    EXPECT_EQ(table.getChannelStat(true, MEDIA_STREAM_SECONDARY_VIDEO, 0), nullptr);

    ChannelStat received(true, MEDIA_STREAM_MULTISTREAM_VIDEO, 1);
    received.OnPacket(700, 742, false, 0ns, 0ns);
    received.RefreshCurrentStatistics(Seconds(1));
    received.codec_display_name = "H.264 UC";
    received.resolution = {640, 360};
    // The target is picked by the direction, type and index stored in the entry itself.
    table.apply(received);

    const ChannelStat* in = table.getChannelStat(true, MEDIA_STREAM_MULTISTREAM_VIDEO, 1);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->total.packets, 1u);
    EXPECT_EQ(in->current.octets, 700u);
    // 700 octets in 1 s give 700 * 8 = 5600.
    EXPECT_DOUBLE_EQ(in->current_bitrate, 5600);
    EXPECT_EQ(in->codec_display_name, "H.264 UC");
    EXPECT_EQ(in->resolution, (zor::mediadescription::VideoResolution{640, 360}));
    // The sending half of the same slot and the neighbour at index 0 must be untouched.
    EXPECT_EQ(table.getChannelStat(false, MEDIA_STREAM_MULTISTREAM_VIDEO, 1)->total.packets, 0u);
    EXPECT_EQ(table.getChannelStat(true, MEDIA_STREAM_MULTISTREAM_VIDEO, 0)->total.packets, 0u);

    // A copy of the table holds copies of its entries.
    CombinedStatistics copy = table;
    // Writing through the copy must not reach the first table, so a copy can serve as a snapshot.
    copy.getChannelStat(true, MEDIA_STREAM_MULTISTREAM_VIDEO, 1)->total.packets = 99;
    EXPECT_EQ(in->total.packets, 1u);
}

TEST(MediaStreamItemContainerTest, CheckedAccessAndGrowingRows) {
    media_stream_item_container<media_stream_by_ptr<int>> items;
    // Setting index 2 in an empty row grows it to three items; the gap at 0 and 1 is filled with
    // null pointers.
    items.set(MEDIA_STREAM_VIDEO, 2, std::make_shared<int>(7));
    ASSERT_EQ(items.row(MEDIA_STREAM_VIDEO).size(), 3u);
    EXPECT_EQ(items.row(MEDIA_STREAM_VIDEO)[0], nullptr);
    EXPECT_EQ(items.at(MEDIA_STREAM_VIDEO, 2), 7);
    // Three ways to miss: 0 is inside the row but null, 3 is past its end, and -1 is negative. All
    // must throw the same exception, and it is caught by hand so that its text can be checked too.
    for (int index : {0, 3, -1}) {
        try {
            items.at(MEDIA_STREAM_VIDEO, index);
            ADD_FAILURE() << index;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "stream item not found");
        }
    }
    // Rows grow with the index but not with the type: an unknown type throws.
    EXPECT_THROW(items.set(static_cast<MediaStreamType>(9), 0, nullptr), std::out_of_range);

    // By pointer, copies share the items.
    auto copy = items;
    // This differs from CombinedStatistics above, whose copies have entries of their own.
    copy.at(MEDIA_STREAM_VIDEO, 2) = 8;
    EXPECT_EQ(items.at(MEDIA_STREAM_VIDEO, 2), 8);
}

// --- StatisticsFilter ---

class StatisticsFilterTest : public ::testing::Test {
protected:
    StatisticsFilterTest() : filter(MEDIA_STREAM_VIDEO, 0), table(Policy()) {
        // The tests play the neighbouring filters: each output pin here feeds the input pin of
        // that name, and events are raised by calling it.
        EXPECT_EQ(in.connect(filter.find_pin("in")), Error::Success);
        EXPECT_EQ(out.connect(filter.find_pin("out")), Error::Success);
        EXPECT_EQ(srtp.connect(filter.find_pin("srtp_in")), Error::Success);
        EXPECT_EQ(rtcp.connect(filter.find_pin("rtcp_in")), Error::Success);
    }

    static StreamSupportPolicy Policy() {
        StreamSupportPolicy policy;
        policy.audio = true;
        // Video must be on, because Received() and Sent() dereference the video entry, and the
        // table holds it only if the policy asks for it.
        policy.video = true;
        return policy;
    }

    const ChannelStat& Received() const {
        // This reads the table as the last query left it, not the filter's live counts, so a test
        // has to query before it looks.
        return *table.getChannelStat(true, MEDIA_STREAM_VIDEO, 0);
    }
    const ChannelStat& Sent() const { return *table.getChannelStat(false, MEDIA_STREAM_VIDEO, 0); }

    // One packet each way, `op` after 2 s, then the table queried 1 s later.
    void OnePacketEachWayThen(void (StatisticsFilter::*op)()) {
        // Starts both periods now and clears what an earlier loop pass left behind. Afterwards a
        // direction that `op` touched shows a period of 1 s and the other one 3 s.
        filter.Reset();
        in.OnPacket(1000, 1042, false, 0ns, 0ns);
        out.OnPacket(500, 542, false, 0ns, 0ns);
        clock.Advance(2s);
        (filter.*op)();
        clock.Advance(1s);
        filter.QueryStatistics(&table);
    }

    // Declared before the filter, whose first period starts at construction and so needs the
    // simulated time already in place.
    zor::base::test::SimulatedClock clock;
    StatisticsFilter filter;
    StatisticsOutputPin in{nullptr};
    StatisticsOutputPin out{nullptr};
    StatisticsOutputPin srtp{nullptr};
    StatisticsOutputPin rtcp{nullptr};
    CombinedStatistics table;
};

TEST_F(StatisticsFilterTest, NameAndPins) {
    EXPECT_STREQ(filter.GetFilterName(), "StatisticsFilter");
    for (const char* name : {"in", "out", "srtp_in", "rtcp_in"}) {
        IPin* pin = filter.find_pin(name);
        ASSERT_NE(pin, nullptr) << name;
        EXPECT_TRUE(pin->is_input_pin());
        EXPECT_EQ(pin->pin_kind(), PIN_KIND_STATISTICS);
        EXPECT_EQ(filter.get_pin_name(pin), name);
    }
}

// Which direction each call counts in, by the pin it comes from.
TEST_F(StatisticsFilterTest, CallsAreRoutedByTheirPin) {
    using Field = std::uint64_t (*)(const Stat&);
    using Call = void (*)(StatisticsOutputPin&);
    struct Case {
        const char* name;
        Call call;
        Field field;
        std::uint64_t expected;
        // Per pin "in", "out", "srtp_in", "rtcp_in": 'r' receive, 's' send, '-' ignored.
        const char* route;
    };
    // Traffic counts follow the pin, and the two side pins are ignored for them. Losses, late
    // packets and drops count as received whichever pin reports them. Receiver reports are taken
    // from "rtcp_in" alone and count as sent, since they describe what the peer got from this
    // side.
    const Case cases[] = {
        {"frame", [](auto& p) { p.OnFrame(); },
         [](const Stat& s) -> std::uint64_t { return s.frames; }, 1, "rs--"},
        {"packet", [](auto& p) { p.OnPacket(1200, 1242, true, 1ms, 1ms); },
         [](const Stat& s) {
             return s.packets + s.octets + s.network_octets + s.retransmitted_packets;
         },
         1 + 1200 + 1242 + 1, "rs--"},
        {"skipped", [](auto& p) { p.OnSkippedFrames(3); },
         [](const Stat& s) -> std::uint64_t { return s.skipped_frames; }, 3, "rs--"},
        {"protected", [](auto& p) { p.OnProtectedData(900); },
         [](const Stat& s) -> std::uint64_t { return s.protected_octets; }, 900, "rs--"},
        {"lost", [](auto& p) { p.OnLostPackets(4); },
         [](const Stat& s) -> std::uint64_t { return s.cumulative_lost; }, 4, "rrrr"},
        {"late", [](auto& p) { p.OnLatePacket(); },
         [](const Stat& s) -> std::uint64_t { return s.late_packets; }, 1, "rrrr"},
        {"dropped", [](auto& p) { p.OnDroppedPackets(5); },
         [](const Stat& s) -> std::uint64_t { return s.dropped_packets; }, 5, "rrrr"},
        {"encrypted", [](auto& p) { p.OnDroppedEncryptedPackets(6); },
         [](const Stat& s) -> std::uint64_t {
             // 606 stands for 6 dropped and 6 packets: a dropped encrypted packet also counts as a
             // packet.
             return s.dropped_encrypted_packets * 100 + s.packets;
         },
         606, "rrrr"},
        {"dropped frame", [](auto& p) { p.OnDroppedFrame(); },
         [](const Stat& s) -> std::uint64_t { return s.dropped_frames; }, 1, "rrrr"},
        {"report", [](auto& p) { p.OnReceiverReport(0.1, 12, 4ms, 30); },
         [](const Stat& s) -> std::uint64_t { return s.cumulative_lost * 100 + s.round_trip_ms; },
         1230, "---s"},
    };
    StatisticsOutputPin* pins[] = {&in, &out, &srtp, &rtcp};
    const char* pinNames[] = {"in", "out", "srtp_in", "rtcp_in"};
    for (const Case& c : cases) {
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(std::string(c.name) + " from " + pinNames[p]);
            // Each pairing of call and pin starts from zero, otherwise the counts of the previous
            // pin would carry over.
            filter.Reset();
            c.call(*pins[p]);
            clock.Advance(1s);
            filter.QueryStatistics(&table);
            // Both directions are checked each time, so a count on the wrong side, or on both
            // sides, fails.
            EXPECT_EQ(c.field(Received().total), c.route[p] == 'r' ? c.expected : 0u);
            EXPECT_EQ(c.field(Sent().total), c.route[p] == 's' ? c.expected : 0u);
        }
    }
}

TEST_F(StatisticsFilterTest, QueriesCloseOnePeriodPerInterval) {
    filter.Reset();
    in.OnPacket(250000, 250042, false, 0ns, 0ns);
    clock.Advance(2s);
    filter.QueryStatistics(&table);
    // 250000 * 8 / 2 s. The next period gives 50000 * 8 / 1 s = 400000 and leaves the maximum
    // alone.
    EXPECT_DOUBLE_EQ(Received().current_bitrate, 1000000);
    EXPECT_EQ(Received().current.duration, Seconds(2));

    in.OnPacket(50000, 50042, false, 0ns, 0ns);
    out.OnPacket(12500, 12542, false, 0ns, 0ns);
    clock.Advance(1s);
    filter.QueryStatistics(&table);
    EXPECT_DOUBLE_EQ(Received().current_bitrate, 400000);
    EXPECT_DOUBLE_EQ(Received().max_bitrate, 1000000);
    EXPECT_EQ(Received().total.octets, 300000u);
    EXPECT_EQ(Received().total.duration, Seconds(3));
    EXPECT_DOUBLE_EQ(Sent().current_bitrate, 100000);
    // Nothing was sent in the first period, but its 2 s still count towards the total duration.
    EXPECT_EQ(Sent().total.duration, Seconds(3));

    // A second query in the same tick: a period of no length, no rate.
    in.OnPacket(1000, 1042, false, 0ns, 0ns);
    filter.QueryStatistics(&table);
    EXPECT_EQ(Received().current_bitrate, 0.0);
    // The packet is not lost with the rate: its octets are in the closed period although that has
    // no length.
    EXPECT_EQ(Received().current.octets, 1000u);
    EXPECT_EQ(Received().current.duration, NtpTime::ZERO_TIME);
    EXPECT_DOUBLE_EQ(Received().max_bitrate, 1000000);
    EXPECT_EQ(Received().total.duration, Seconds(3));
}

TEST_F(StatisticsFilterTest, FirstPeriodRunsFromConstruction) {
    // There is no Reset() before this on purpose; construction alone must have started the period,
    // in both directions.
    out.OnFrame();
    clock.Advance(4s);
    filter.QueryStatistics(&table);
    EXPECT_EQ(Sent().current.duration, Seconds(4));
    EXPECT_EQ(Sent().current.frames, 1u);
    EXPECT_EQ(Received().total.duration, Seconds(4));
}

TEST_F(StatisticsFilterTest, QueryWithoutATableChangesNothing) {
    filter.Reset();
    in.OnPacket(1000, 1042, false, 0ns, 0ns);
    clock.Advance(2s);
    // Without a table the period must stay open. Had this call closed it, the next query would
    // show 1 s and no packet instead of 3 s and one packet.
    filter.QueryStatistics(nullptr);
    clock.Advance(1s);
    filter.QueryStatistics(table);
    EXPECT_EQ(Received().current.duration, Seconds(3));
    EXPECT_EQ(Received().current.packets, 1u);
}

TEST_F(StatisticsFilterTest, ResetStartsTheNextPeriod) {
    in.OnPacket(1000, 1042, false, 0ns, 0ns);
    // The 4 lost packets become the base when the filter is reset.
    rtcp.OnReceiverReport(0, 4, 0ns, 0);
    clock.Advance(5s);
    filter.Reset();
    clock.Advance(1s);
    filter.QueryStatistics(&table);
    EXPECT_EQ(Received().total.packets, 0u);
    EXPECT_EQ(Received().total.duration, Seconds(1));
    EXPECT_EQ(Sent().total.lost_base, 4u);

    // A running count of 10 over the base of 4 gives 6 lost since the reset. The query in between
    // closed a period without a report, and the base had to survive that as well.
    rtcp.OnReceiverReport(0, 10, 0ns, 0);
    clock.Advance(1s);
    filter.QueryStatistics(&table);
    EXPECT_EQ(Sent().total.period_lost, 6u);
    EXPECT_EQ(Sent().current.period_lost, 6u);
    EXPECT_EQ(Sent().total.cumulative_lost, 10u);
}

// Resetting one direction leaves the other's counts and running period.
TEST_F(StatisticsFilterTest, ResettingOneDirectionKeepsTheOther) {
    struct Case {
        const char* name;
        void (StatisticsFilter::*reset)();
        bool incoming;  // the direction reset
    };
    const Case cases[] = {{"receiving", &StatisticsFilter::ResetReceiving, true},
                          {"sending", &StatisticsFilter::ResetSending, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two packets differ in size, 1000 octets in and 500 out, so the octet check below
        // shows that the right direction was kept.
        OnePacketEachWayThen(c.reset);
        const ChannelStat& reset = c.incoming ? Received() : Sent();
        const ChannelStat& kept = c.incoming ? Sent() : Received();
        EXPECT_EQ(reset.total.packets, 0u);
        // The period began again at the reset, 1 s before the query; the other direction ran on
        // for the full 3 s.
        EXPECT_EQ(reset.current.duration, Seconds(1));
        EXPECT_EQ(kept.total.packets, 1u);
        EXPECT_EQ(kept.total.octets, c.incoming ? 500u : 1000u);
        EXPECT_EQ(kept.current.duration, Seconds(3));
    }
}

// Restarting one direction's period keeps its totals, starts its next
// period now and leaves the other direction's period running.
TEST_F(StatisticsFilterTest, RestartingAPeriodKeepsTheTotals) {
    struct Case {
        const char* name;
        void (StatisticsFilter::*restart)();
        bool incoming;  // the direction restarted
    };
    const Case cases[] = {{"receiving", &StatisticsFilter::RestartReceivingPeriod, true},
                          {"sending", &StatisticsFilter::RestartSendingPeriod, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnePacketEachWayThen(c.restart);
        const ChannelStat& restarted = c.incoming ? Received() : Sent();
        const ChannelStat& kept = c.incoming ? Sent() : Received();
        EXPECT_EQ(restarted.total.packets, 1u);
        EXPECT_EQ(restarted.total.octets, c.incoming ? 1000u : 500u);
        // The packet came before the restart, so it belongs to no period that a query shows, yet
        // it stays in the totals checked above.
        EXPECT_EQ(restarted.current.packets, 0u);
        EXPECT_EQ(restarted.current.duration, Seconds(1));
        EXPECT_EQ(kept.current.packets, 1u);
        EXPECT_EQ(kept.current.duration, Seconds(3));
    }
}

// Receive, send and RTCP report on their own threads while the collector
// queries; the sums come out whole.
TEST_F(StatisticsFilterTest, ConcurrentReportsAndQueriesLoseNothing) {
    constexpr int kCount = 2000;
    std::thread receiver([&] {
        for (int i = 0; i < kCount; ++i) {
            in.OnPacket(100, 142, false, 1ms, 1ms);
            // These losses are increments and add up to kCount, unlike the running counts that the
            // reporter sends.
            in.OnLostPackets(1);
        }
    });
    std::thread sender([&] {
        for (int i = 0; i < kCount; ++i) {
            out.OnPacket(200, 242, false, 0ns, 0ns);
        }
    });
    std::thread reporter([&] {
        for (int i = 0; i < kCount; ++i) {
            rtcp.OnReceiverReport(0, static_cast<std::uint32_t>(i), 0ns, 0);
        }
    });
    for (int i = 0; i < 50; ++i) {
        // Each query closes periods while the other threads are counting. An event that falls
        // between copying a period and clearing it would be missing from the sums if the two were
        // not one step.
        filter.QueryStatistics(&table);
    }
    receiver.join();
    sender.join();
    reporter.join();
    // The threads have been joined, so this last query sees every event; the earlier ones may have
    // run before some of them.
    filter.QueryStatistics(&table);
    EXPECT_EQ(Received().total.packets, static_cast<std::uint32_t>(kCount));
    EXPECT_EQ(Received().total.cumulative_lost, static_cast<std::uint32_t>(kCount));
    EXPECT_EQ(Sent().total.octets, 200u * kCount);
    // Each report replaces the count, and the last one carries kCount - 1 = 1999.
    EXPECT_EQ(Sent().total.cumulative_lost, static_cast<std::uint32_t>(kCount - 1));
}

}  // namespace
}  // namespace zor::medialib
