/*
 * Drives a frame logger and a packet logger through their pins and compares the exact text they
 * send to a log category. A RecordedCategory catches the messages under the name given to the
 * filter, a SimulatedClock supplies the time, and a sink behind the output pin shows that the
 * stream itself passes unchanged in number. The category has to exist at its final priority before
 * the filter is built, because the filter decides at construction whether it counts. Frames and
 * packets are pushed by hand, so each report falls on a known frame.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingAppender.h"
#include "RecordingSink.h"
#include "SimulatedClock.h"
#include "zor/log/Category.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/logging_source_filter.h"
#include "zor/net/ConnectionDesc.h"

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using test::RecordingSink;

// A category at debug with a recording appender, restored at the end.
class RecordedCategory {
public:
    // The category is looked up by name, so a filter built with the same name logs into this
    // appender. With debug false the priority stays at Info, which is how a filter that does not
    // count is obtained.
    explicit RecordedCategory(const char* name, bool debug = true)
        : category(zor::log::Category::GetInstance(name)) {
        category.SetPriority(debug ? zor::log::Priority::Debug : zor::log::Priority::Info);
        auto appender = std::make_unique<zor::log::test::RecordingAppender>();
        // The raw pointer is taken before the move, since the category owns the appender
        // afterwards. It stays usable until the destructor removes the appenders.
        record = appender.get();
        category.AddAppender(std::move(appender));
    }
    // The category is held by reference and is not destroyed here, so its appender and priority
    // have to be undone by hand. The text cases reuse one name in a loop and rely on starting
    // afresh each time.
    ~RecordedCategory() {
        category.remove_all_appenders();
        category.SetPriority(zor::log::Priority::NotSet);
    }
    std::vector<std::string> Messages() const { return record->Messages(); }

    zor::log::Category& category;
    zor::log::test::RecordingAppender* record = nullptr;
};

// Takes every frame from any thread.
class CountingSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CountingSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override {
        frames.fetch_add(1);
        return Error::Success;
    }
    // Atomic because two threads push through the same filter at once in the threading case.
    std::atomic<int> frames{0};
};

// The cast is unchecked: it fits filters whose input pin takes frames. The packet logger has a
// packet_filter_pin under the same name and needs its own cast.
PutBufferPin& InputOf(Filter& filter) {
    return *static_cast<PutBufferPin*>(filter.get_pin(IN_PIN_NAME));
}

TEST(LoggingSourceFilter, ReportsEveryFiveSecondsWithTheRateOverTheWholePeriod) {
    zor::base::test::SimulatedClock clock;
    RecordedCategory log("medialib.test.rate30");
    logging_source_filter filter("medialib.test.rate30", false);
    EXPECT_STREQ(filter.GetFilterName(), "logging_source_filter");
    RecordingSink sink;
    ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    PutBufferPin& in = InputOf(filter);
    ASSERT_EQ(in.OnStart(), Error::Success);
    mem_block block;
    // 30 frames a second for 12 s: frame k at k/30 s. The first frame at or
    // past 5 s (the 152nd) reports, then the first at or past 5 s later.
    const auto period = std::chrono::nanoseconds(1'000'000'000 / 30);
    // The period is cut to 33,333,333 ns, so 150 periods make 4,999,999,950 ns, just short of 5 s.
    // Frame 151 is therefore the first one due, with 152 frames counted from 0. The next report
    // comes another 151 frames later, at frame 302, and a third would need frame 453. Both rates
    // use 5 whole seconds: 152 / 5 and 151 / 5 give 30.
    for (int k = 0; k < 360; ++k) {
        ASSERT_EQ(in.OnFrame(&block), Error::Success);
        clock.Advance(period);
    }
    // The sink records the start as a call too, hence 360 frames plus one.
    EXPECT_EQ(sink.calls.size(), 361u);
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{"frames: 152 (30 fps)", "frames: 151 (30 fps)"}));
}

// The elapsed time is cut to whole seconds before the division. 50 frames over 7 s give 7 fps,
// while dividing by the real 7.9 s would give 6.
TEST(LoggingSourceFilter, AReportOverSevenPointNineSecondsCountsSevenSeconds) {
    zor::base::test::SimulatedClock clock;
    RecordedCategory log("medialib.test.rate79");
    logging_source_filter filter("medialib.test.rate79", false);
    CountingSink sink;
    ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(sink.get_pin(IN_PIN_NAME)), Error::Success);
    PutBufferPin& in = InputOf(filter);
    ASSERT_EQ(in.OnStart(), Error::Success);
    mem_block block;
    for (int k = 1; k <= 49; ++k) {  // 0.1 s .. 4.9 s: no report yet
        clock.Advance(100ms);
        ASSERT_EQ(in.OnFrame(&block), Error::Success);
    }
    clock.Advance(3000ms);  // 7.9 s after the start
    ASSERT_EQ(in.OnFrame(&block), Error::Success);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"frames: 50 (7 fps)"}));
}

// The cases fix the order in which the text is chosen. A source number wins and prints everything,
// then a sequence number or RTP stamp, then the capture time if the mode is on. With none of these
// only the count and rate remain.
TEST(LoggingSourceFilter, TheReportTextFollowsWhatTheLastBlockCarries) {
    struct Case {
        const char* name;
        std::uint32_t ssrc;
        std::uint64_t csrcs;
        std::uint16_t seq;
        std::uint32_t stamp;
        std::int64_t time;
        bool timestampMode;
    };
    const std::int64_t time = 3'723'000'000'000;  // some capture time
    char stamped[200];
    // The stamps are computed with the same conversion as the output uses, for both clock rates.
    // The buffer has to be filled before the table below, which copies it into a std::string.
    std::snprintf(stamped, sizeof stamped,
                  "frames: 1 (0 fps), current timestamp (int64): %lld, expected audio (opus) "
                  "stamp: %u, expected video stamp: %u",
                  static_cast<long long>(time), RtpOutput::RtpTimestampOf(time, 48000),
                  RtpOutput::RtpTimestampOf(time, 90000));
    // Only the low 32 bits of csrcs are printed: 0x500000009 shows as 9. In the first and third
    // case a capture time is present with the mode on, yet it does not appear, because the RTP
    // fields come first.
    const std::vector<std::pair<Case, std::string>> cases = {
        {{"ssrc", 7, 0, 3, 900, time, true},
         "frames: 1 (0 fps), current stamp: 900, seq: 3, ssrc: 7 of 0"},
        {{"csrc only", 0, 0x500000009, 0, 0, 0, false},
         "frames: 1 (0 fps), current stamp: 0, seq: 0, ssrc: 0 of 9"},
        {{"sequence", 0, 0, 12, 0, time, true}, "frames: 1 (0 fps), current stamp: 0, seq: 12"},
        {{"rtp stamp", 0, 0, 0, 44, 0, false}, "frames: 1 (0 fps), current stamp: 44, seq: 0"},
        {{"time stamp mode", 0, 0, 0, 0, time, true}, stamped},
        {{"time without the mode", 0, 0, 0, 0, time, false}, "frames: 1 (0 fps)"},
        {{"mode without a time", 0, 0, 0, 0, 0, true}, "frames: 1 (0 fps)"},
    };
    zor::base::test::SimulatedClock clock;
    for (const auto& [c, expected] : cases) {
        SCOPED_TRACE(c.name);
        RecordedCategory log("medialib.test.texts");
        // Not started: the first frame reports at once (the clock stands at
        // 1 h, so the rate over it is 0).
        logging_source_filter filter("medialib.test.texts", c.timestampMode);
        CountingSink sink;
        ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(sink.get_pin(IN_PIN_NAME)), Error::Success);
        mem_block block;
        block.ssrc = c.ssrc;
        block.csrcs = c.csrcs;
        block.sequence_number = c.seq;
        block.timestamp = c.stamp;
        block.time = c.time;
        ASSERT_EQ(InputOf(filter).OnFrame(&block), Error::Success);
        EXPECT_EQ(log.Messages(), std::vector<std::string>{expected});
    }
}

// The choice to count is made once, in the constructor. Lowering the category to Debug afterwards
// changes nothing, although 20 frames one second apart would cover several report periods. The
// frames still reach the sink.
TEST(LoggingSourceFilter, BuiltAboveDebugItNeverCountsEvenWhenLoweredLater) {
    zor::base::test::SimulatedClock clock;
    RecordedCategory log("medialib.test.quiet", false);
    logging_source_filter filter("medialib.test.quiet", true);
    EXPECT_FALSE(filter.is_enabled());
    log.category.SetPriority(zor::log::Priority::Debug);
    RecordingSink sink;
    ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    mem_block block;
    block.ssrc = 1;
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(InputOf(filter).OnFrame(&block), Error::Success);
        clock.Advance(1s);
    }
    EXPECT_EQ(sink.calls.size(), 20u);
    EXPECT_TRUE(log.Messages().empty());
}

// Four frames in 4 s are too early for a report. Stopping forgets the time of the last report but
// not the four frames, so the fifth one is due at once. Its rate is 0 because the period now
// reaches back over the clock's whole hour.
TEST(LoggingSourceFilter, StopClearsTheReportTimeButKeepsTheCount) {
    zor::base::test::SimulatedClock clock;
    RecordedCategory log("medialib.test.stop");
    logging_source_filter filter("medialib.test.stop", false);
    RecordingSink sink;
    ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    PutBufferPin& in = InputOf(filter);
    ASSERT_EQ(in.OnStart(), Error::Success);
    mem_block block;
    for (int k = 0; k < 4; ++k) {
        clock.Advance(1s);
        ASSERT_EQ(in.OnFrame(&block), Error::Success);
    }
    in.OnStop();
    EXPECT_TRUE(log.Messages().empty());
    // After the stop the next frame reports at once, with the frames before.
    ASSERT_EQ(in.OnFrame(&block), Error::Success);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"frames: 5 (0 fps)"});
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"start", "frame 0", "frame 0", "frame 0",
                                                    "frame 0", "stop", "frame 0"}));
}

// The clock stands still at 5 s while both threads push, so one of them makes the report and
// nobody else is due after it. How many frames that report covers depends on the interleaving, so
// only the sum of two reports is compared.
TEST(LoggingSourceFilter, TwoThreadsAtThePeriodEndMakeOneReportAndLoseNoFrame) {
    zor::base::test::SimulatedClock clock;
    RecordedCategory log("medialib.test.threads");
    logging_source_filter filter("medialib.test.threads", false);
    CountingSink sink;
    ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(sink.get_pin(IN_PIN_NAME)), Error::Success);
    PutBufferPin& in = InputOf(filter);
    ASSERT_EQ(in.OnStart(), Error::Success);
    clock.Advance(5s);
    constexpr int kPerThread = 2000;
    const auto push = [&in] {
        mem_block block;
        for (int k = 0; k < kPerThread; ++k) {
            in.OnFrame(&block);
        }
    };
    std::thread a(push);
    std::thread b(push);
    a.join();
    b.join();
    const std::vector<std::string> first = log.Messages();
    ASSERT_EQ(first.size(), 1u);
    unsigned counted = 0;
    ASSERT_EQ(std::sscanf(first[0].c_str(), "frames: %u", &counted), 1);
    // One more frame after another 5 s brings out the frames the first report missed. The two
    // counts must add up to 2 * 2000 + 1 = 4001.
    clock.Advance(5s);
    mem_block block;
    in.OnFrame(&block);
    const std::vector<std::string> all = log.Messages();
    ASSERT_EQ(all.size(), 2u);
    unsigned rest = 0;
    ASSERT_EQ(std::sscanf(all[1].c_str(), "frames: %u", &rest), 1);
    EXPECT_EQ(counted + rest, 2u * kPerThread + 1);
    EXPECT_EQ(sink.frames.load(), 2 * kPerThread + 1);
}

// Passes packets on; counts into the stream's wire shape.
class PacketSink : public filter_with_in_pin<packet_filter_pin, packet_pin_owner> {
public:
    const char* GetFilterName() const override { return "PacketSink"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>&, const zor::net::ConnectionDesc&,
                    const std::shared_ptr<const CompressedMedia>&) override {
        ++packets;
        return Error::Success;
    }
    int packets = 0;
};

// Without a start the first packet is due at once. The next report falls on k = 250, at 250 * 20
// ms = 5 s, and covers packets 1 to 250: 250 / 5 = 50 pps, stamp 160 * 250 = 40000, sequence 100 +
// 250 = 350.
TEST(LoggingPacketFilter, ReportsTheFirstPacketAtOnceThenOncePerFiveSeconds) {
    zor::base::test::SimulatedClock clock;
    RecordedCategory log("medialib.test.packets");
    logging_packet_filter filter("medialib.test.packets");
    // The packet logger answers with the same filter name as the frame logger.
    EXPECT_STREQ(filter.GetFilterName(), "logging_source_filter");
    PacketSink sink;
    ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(sink.get_pin(IN_PIN_NAME)), Error::Success);
    auto* in = static_cast<packet_filter_pin*>(filter.get_pin(IN_PIN_NAME));
    const zor::net::ConnectionDesc connection;
    for (int k = 0; k < 300; ++k) {  // 50 packets a second for 6 s
        auto packet = std::make_shared<Packet>();
        packet->sequence_number = static_cast<std::uint16_t>(100 + k);
        packet->timestamp = 160u * static_cast<std::uint32_t>(k);
        packet->ssrc = 0x1234;
        // Only the reported packet carries a contributing source, so "of 77" shows that the text
        // describes the last packet. Without one the "of" part is left out, unlike in the frame
        // logger, which prints "of 0".
        if (k == 250) {
            packet->csrcs.push_back(77);
        }
        ASSERT_EQ(in->on_packet(packet, connection, nullptr), Error::Success);
        clock.Advance(20ms);
    }
    EXPECT_EQ(sink.packets, 300);
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "packets: 1 (0 pps), current stamp: 0, seq: 100, ssrc: 4660",
                  "packets: 250 (50 pps), current stamp: 40000, seq: 350, ssrc: 4660 of 77"}));
}


// A logger that never counts lets frames and packets go past it.
TEST(LoggingFilters, OnlyThoseBuiltAtDebugTakeWhatPasses) {
    for (const bool debug : {false, true}) {
        RecordedCategory log("medialib.test.passing", debug);
        logging_source_filter frames("medialib.test.passing", false);
        logging_packet_filter packets("medialib.test.passing");
        // The list type is spelled out because the two addresses have different types and need
        // converting to the common base.
        for (Filter* f : std::initializer_list<Filter*>{&frames, &packets}) {
            const auto* in = static_cast<IInputPin*>(f->get_pin(IN_PIN_NAME));
            // A filter that does not count names its own output pin in passes_to, so callers can
            // go past it. One that counts must not, or it would miss the traffic.
            EXPECT_EQ(in->passes_to() == f->get_pin(OUT_PIN_NAME), !debug) << debug;
        }
    }
}

}  // namespace
}  // namespace zor::medialib
