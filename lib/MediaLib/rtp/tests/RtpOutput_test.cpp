/*
 * Drives an RtpOutput from outside, through its pins, and checks the packets, statistics and log
 * lines that come out. Blocks enter at the input pin, become RTP packets with an SSRC, sequence
 * number and timestamp, and reach a recording sink together with the destination in force. The
 * fixture connects, configures and enables the output but leaves OnStart to the test bodies, since
 * several of them check the state before a start or after a stop. Time comes from a simulated
 * clock that moves on request, so limits such as 500 ms can be hit exactly. Two further sinks
 * replace the recording one where a test needs long runs or calls back into the output.
 */
#include "zor/medialib/RtpOutput.h"

#include "zor/base/Clock.h"
#include "zor/medialib/ByteOrder.h"

#include "LogCapture.h"
#include "RtpOutputTestSupport.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using test::PacketSink;
using test::StatSink;
using test::TestBlock;
using zor::log::Priority;

// Wires one output to its sinks with a media type and destination already set. The defaults
// (payload type 96, 90000 Hz) are what the expected numbers in the tests rest on: 1 ms is 90
// ticks.
class RtpOutputTest : public ::testing::Test {
protected:
    explicit RtpOutputTest(MediaStreamType type = MEDIA_STREAM_VIDEO, unsigned clockRate = 90000,
                           PayloadClass payloadClass = PayloadClass::H264, unsigned pt = 96)
        : output(type, "graph") {
        // The sinks are declared after the output, yet they exist by now because all members are
        // constructed before the constructor body runs.
        EXPECT_EQ(output.get_pin(OUT_PIN_NAME)->connect(&sink.in), Error::Success);
        EXPECT_EQ(output.get_pin(STAT_PIN_NAME)->connect(&stats.in), Error::Success);
        in = static_cast<IPutBufferPin*>(output.get_pin(IN_PIN_NAME));
        // Supplies the payload type and clock rate that packets, codec queries and tick
        // calculations use later.
        EXPECT_EQ(in->OnMediaChange(CompressedMedia(true, payloadClass, pt, clockRate, 512000)),
                  Error::Success);
        destination = zor::net::make_connection_desc(
            zor::net::ITT_UDP, zor::net::inet_address::from_string("127.0.0.1:5004"),
            zor::net::inet_address::from_string("127.0.0.1:6004"));
        // Kept in a member as well, so that tests can compare it with the connection a packet was
        // sent on, or alter a copy.
        output.set_destination(destination);
        output.enable();
    }

    // A block captured now (or `capture` ns of the process clock).
    Error Send(TestBlock& b) {
        // Zero serves as "not set", so a test cannot ask for capture time 0. The chosen time is
        // written into the block, so a block sent twice keeps its first capture time.
        if (b.block.time == 0) {
            b.block.time = zor::base::MonotonicNow().count();
        }
        return in->OnFrame(&b.block);
    }
    // Flags come first here, but TestBlock takes the length first.
    Error SendOne(std::uint32_t flags = 0, std::uint32_t length = 100) {
        TestBlock b(length, flags);
        return Send(b);
    }
    // The sink must have received a packet already, as back() on an empty container is undefined.
    const Packet& Last() const { return *sink.sent.back().packet; }

    // Declared before the output so that simulated time is in place while the output is
    // constructed and until after it is destroyed.
    zor::base::test::SimulatedClock clock;
    RtpOutput output;
    PacketSink sink;
    StatSink stats;
    // Borrowed from the output and usable for as long as the output lives.
    IPutBufferPin* in = nullptr;
    zor::net::ConnectionDesc destination;
};

TEST_F(RtpOutputTest, PinsAndNames) {
    EXPECT_STREQ(output.GetFilterName(), "RtpOutput");
    // The braced list needs a single element type, which is why the literal is wrapped in
    // std::string like the named constants.
    for (const std::string& pin : {IN_PIN_NAME, std::string("dtmfin"), NEGO_IN_PIN_NAME,
                                   BROADCAST_IN_PIN_NAME, OUT_PIN_NAME, STAT_PIN_NAME}) {
        EXPECT_NE(output.find_pin(pin), nullptr) << pin;
    }
    // Later tests cast this pin to packet_pin, which relies on this kind.
    EXPECT_EQ(output.find_pin(BROADCAST_IN_PIN_NAME)->pin_kind(), PIN_KIND_PACKET);
}

TEST_F(RtpOutputTest, SsrcChoiceFollowsRangeAndPolicy) {
    // One combination of range and policy. With the full range the value is random; with the
    // narrow one it is the first of the range.
    struct Case {
        std::pair<std::uint32_t, std::uint32_t> range;
        SSRCChangingPolicy policy;
        // Also true for policy 0 with the narrow range: the SSRC is cleared at stop, but the next
        // start picks 4096 again, so one distinct value is seen.
        bool keptAcrossRestart;
        std::uint32_t exact;  // 0: random
    };
    const Case cases[] = {
        {{1, 0xFFFFFFFF}, 2, true, 0},  {{1, 0xFFFFFFFF}, 0, false, 0},
        {{1, 0xFFFFFFFF}, 1, false, 0}, {{4096, 4351}, 2, true, 4096},
        {{4096, 4351}, 0, true, 4096},  // the range's first value every time
    };
    for (const Case& c : cases) {
        RtpOutput o(MEDIA_STREAM_AUDIO, "ssrc");
        o.ssrc_range(c.range);
        o.set_ssrc_changing_policy(c.policy);
        auto* pin = static_cast<IMediaPin*>(o.get_pin(IN_PIN_NAME));
        // Zero means no SSRC has been chosen yet; the choice is made at start, after range and
        // policy are set.
        EXPECT_EQ(o.get_ssrc(), 0u);
        std::set<std::uint32_t> seen;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pin->OnStart(), Error::Success);
            EXPECT_NE(o.get_ssrc(), 0u);
            if (c.exact != 0) {
                EXPECT_EQ(o.get_ssrc(), c.exact);
            }
            seen.insert(o.get_ssrc());
            pin->OnStop();
        }
        // The expectation of three distinct values rests on random draws from about 2^32 numbers
        // not colliding.
        EXPECT_EQ(seen.size(), c.keptAcrossRestart ? 1u : 3u) << c.range.first << " " << c.policy;
        // Read after the last stop. This separates a value that was really kept from one that was
        // cleared and would be chosen again.
        EXPECT_EQ(o.get_ssrc() != 0, c.policy == SSRC_KEEP) << "cleared at stop unless kept";
    }
}

TEST_F(RtpOutputTest, ARangeChangeTakesEffectAtTheNextStartWhenStopped) {
    output.set_ssrc_changing_policy(SSRC_KEEP);
    output.ssrc_range({100, 199});
    in->OnStart();
    EXPECT_EQ(output.get_ssrc(), 100u);
    // The new range is remembered even though the current SSRC stays, which is why setting the
    // same pair again further down counts as no change.
    output.ssrc_range({200, 299});  // started: kept
    EXPECT_EQ(output.get_ssrc(), 100u);
    in->OnStop();
    in->OnStart();
    EXPECT_EQ(output.get_ssrc(), 100u) << "policy 2 keeps it over a restart";
    in->OnStop();
    output.ssrc_range({200, 299});  // equal pair: nothing changes
    EXPECT_EQ(output.get_ssrc(), 100u);
    output.ssrc_range({300, 399});  // stopped: chosen anew at the next start
    // A changed range drops even a kept SSRC while stopped: it reads 0 until the next start picks
    // 300.
    EXPECT_EQ(output.get_ssrc(), 0u);
    in->OnStart();
    EXPECT_EQ(output.get_ssrc(), 300u);

    // Another policy: a change while started shows after the next stop.
    output.set_ssrc_changing_policy(0);
    // Policy 0 clears the SSRC at stop, so the pending range is used by the following start
    // without another call.
    output.ssrc_range({400, 499});
    EXPECT_EQ(output.get_ssrc(), 300u);
    in->OnStop();
    in->OnStart();
    EXPECT_EQ(output.get_ssrc(), 400u);
}

TEST_F(RtpOutputTest, AChainBecomesPacketsOfOneTimestampWithConsecutiveSequenceNumbers) {
    // The narrow range makes the SSRC predictable: 4096 for the main stream.
    output.ssrc_range({4096, 4351});
    in->OnStart();
    // Lengths 10, 20 and 30 and fill bytes 1, 2 and 3 let the loop below identify each packet by
    // its index. Only the last block has the marker flag.
    TestBlock a(10, 0, 1), b(20, 0, 2), c(30, MEMBLK_FLAG_MARKER, 3);
    // Linking the blocks makes them one frame: a single OnFrame call on the head sends all three.
    a.block.next = &b.block;
    b.block.next = &c.block;
    ASSERT_EQ(Send(a), Error::Success);
    ASSERT_EQ(sink.sent.size(), 3u);
    const Packet& p0 = *sink.sent[0].packet;
    for (int i = 0; i < 3; ++i) {
        const Packet& p = *sink.sent[i].packet;
        EXPECT_EQ(p.timestamp, p0.timestamp);
        // The sum is computed as int, so the cast brings it back to 16 bits, where 65535 is
        // followed by 0.
        EXPECT_EQ(p.sequence_number, static_cast<std::uint16_t>(p0.sequence_number + i));
        EXPECT_EQ(p.ssrc, 4096u);
        EXPECT_EQ(p.marker, i == 2);
        EXPECT_EQ(p.payload_type, 96);
        EXPECT_EQ(p.payload_length, 10u * (i + 1));
        EXPECT_EQ(p.payload.get()[0], i + 1);
        EXPECT_TRUE(zor::net::same_connection(sink.sent[i].connection, destination));
        EXPECT_EQ(sink.sent[i].media->payload_type, 96u);
    }
    // A start between 0 and 32767 leaves at least 32768 packets before the number wraps.
    EXPECT_EQ(p0.sequence_number & 0x8000, 0) << "initial sequence numbers are 15-bit";
    // The blocks carry the timestamp they were sent with.
    EXPECT_EQ(a.block.timestamp, p0.timestamp);
    EXPECT_EQ(c.block.timestamp, p0.timestamp);
    // Three packets sharing one timestamp count as one frame.
    EXPECT_EQ(stats.frames, 1u);
    EXPECT_EQ(stats.packets, 3u);
    // The payload is 10 + 20 + 30 = 60 bytes, and the fixed RTP header adds 12 per packet: 96 in
    // total.
    EXPECT_EQ(stats.bytes, 60u + 3 * 12);
    // This counter adds a further 42 bytes per packet: 60 + 162 = 222.
    EXPECT_EQ(stats.udpBytes, 60u + 3 * (12 + 42));
}

TEST_F(RtpOutputTest, OwnTimestampsAndTheSecondaryStream) {
    output.ssrc_range({4096, 4351});
    in->OnStart();
    SendOne();
    const std::uint16_t mainSeq = Last().sequence_number;

    // With this flag the block's timestamp goes out as it stands instead of being derived from the
    // capture time. The sequence number still comes from the main stream.
    TestBlock own(5, MEMBLK_FLAG_OWN_TIMESTAMP);
    own.block.timestamp = 123456;
    Send(own);
    EXPECT_EQ(Last().timestamp, 123456u);
    EXPECT_EQ(Last().sequence_number, static_cast<std::uint16_t>(mainSeq + 1));

    SendOne(MEMBLK_FLAG_SECONDARY_STREAM);
    // The secondary stream uses the main SSRC plus one and has a sequence of its own.
    EXPECT_EQ(Last().ssrc, 4097u);
    const std::uint16_t secondSeq = Last().sequence_number;
    SendOne(MEMBLK_FLAG_SECONDARY_STREAM);
    EXPECT_EQ(Last().sequence_number, static_cast<std::uint16_t>(secondSeq + 1));
    SendOne();
    EXPECT_EQ(Last().ssrc, 4096u);
    EXPECT_EQ(Last().sequence_number, static_cast<std::uint16_t>(mainSeq + 2))
        << "the secondary stream does not advance the main sequence";
}

// Counts packets and checks each sequence number follows the last.
class SequenceSink : public Filter, public packet_pin_owner {
public:
    SequenceSink() : in(this) {}
    const char* GetFilterName() const override { return "SequenceSink"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc&,
                    const std::shared_ptr<const CompressedMedia>&) override {
        // The first packet has no predecessor and is skipped. A step from 65535 to 0 is not a gap,
        // because the cast turns 65536 into 0.
        if (count != 0 && packet->sequence_number != static_cast<std::uint16_t>(last + 1)) {
            ++gaps;
        }
        // Must run before last is overwritten, since it needs the previous number. Once set, the
        // flag stays set.
        wrapped = wrapped || (count != 0 && packet->sequence_number == 0 && last == 65535);
        last = packet->sequence_number;
        ++count;
        return Error::Success;
    }
    packet_filter_pin in;
    std::uint16_t last = 0;
    unsigned count = 0;
    unsigned gaps = 0;
    bool wrapped = false;
};

TEST_F(RtpOutputTest, SequenceNumbersRunOnAcrossRestartsAndWrap) {
    SequenceSink seq;
    // From here on packets go to the counting sink instead of the fixture's recording one.
    ASSERT_EQ(output.get_pin(OUT_PIN_NAME)->connect(&seq.in), Error::Success);
    output.get_pin(STAT_PIN_NAME)->connect(nullptr);
    in->OnStart();
    SendOne(0, 1);
    // At most 65536 packets reach the wrap from a 15-bit start.
    for (int i = 0; i < 65540 && !seq.wrapped; ++i) {
        // Restarts after every 1000 passes or so; a sequence that began afresh at a start would
        // show up as a gap.
        if (i % 1000 == 999) {
            in->OnStop();
            in->OnStart();
        }
        SendOne(0, 1);
    }
    EXPECT_TRUE(seq.wrapped);
    EXPECT_EQ(seq.gaps, 0u);
}

TEST_F(RtpOutputTest, TimestampsFollowTheCaptureClockAtTheMediaRate) {
    in->OnStart();
    TestBlock first(1), second(1);
    // Explicit nonzero times stop Send from filling in the current time, so the distance between
    // the frames is exactly 40 ms.
    first.block.time = 1'000'000'000'000;
    second.block.time = first.block.time + 40'000'000;  // 40 ms later
    Send(first);
    Send(second);
    const std::uint32_t t0 = sink.sent[0].packet->timestamp;
    // 0.040 s at 90000 Hz is 3600 ticks. Unsigned subtraction gives the right distance even if the
    // count wraps between the two stamps.
    EXPECT_EQ(sink.sent[1].packet->timestamp - t0, 3600u);
    EXPECT_EQ(t0, RtpOutput::RtpTimestampOf(first.block.time, 90000));
    // Every microsecond phase, half-tick instants among them: 40 ms is 3600
    // ticks wherever it starts.
    for (std::int64_t us = 0; us < 20000; ++us) {
        const std::int64_t at = first.block.time + us * 1000;
        // Rounding the 40 ms distance on its own would hide phase errors, so both ends are
        // converted separately and then subtracted, at 20000 starting points 1 microsecond apart.
        ASSERT_EQ(RtpOutput::RtpTimestampOf(at + 40'000'000, 90000) -
                      RtpOutput::RtpTimestampOf(at, 90000),
                  3600u)
            << us;
    }

    const std::uint32_t a0 = RtpOutput::RtpTimestampOf(first.block.time, 48000);
    EXPECT_EQ(RtpOutput::RtpTimestampOf(first.block.time + 20'000'000, 48000) - a0, 960u);
    // The base has to stay the same between calls, or stamps taken at different moments could not
    // be compared.
    EXPECT_EQ(RtpOutput::TimestampBase(), RtpOutput::TimestampBase());
}

// Every rate's stamps run on evenly where the 90 kHz count crosses 2^31
// and wraps at 2^32 (once every 13 h 15 min, at a moment the process's base
// decides).
TEST_F(RtpOutputTest, TimestampsRunOnWhereTheVideoCountCrossesItsHalfAndWraps) {
    const std::int64_t start = 1'000'000'000'000;
    const std::uint32_t s0 = RtpOutput::RtpTimestampOf(start, 90000);
    for (const std::uint64_t crossing : {std::uint64_t{1} << 31, std::uint64_t{1} << 32}) {
        // 0.1 s before the crossing.
        const std::uint32_t ahead = static_cast<std::uint32_t>(crossing - 9000u - s0);
        // Widened to 64 bits before multiplying: the largest product, about 4.3e18, still fits.
        // The division rounds down, so the instant may fall slightly early.
        const std::int64_t before =
            start + static_cast<std::int64_t>(ahead) * 1'000'000'000 / 90000;
        const std::uint32_t v = RtpOutput::RtpTimestampOf(before, 90000);
        // Checks that the stamp lies 1 to 9001 ticks before the crossing. Subtracting 1 turns a
        // distance of 0 into 4294967295, so a stamp exactly on the crossing fails too; the extra
        // tick allows for rounding.
        ASSERT_LE(static_cast<std::uint32_t>(crossing - v) - 1, 9000u) << crossing;
        // Each step is 20 ms at its rate, for example 48000 * 0.02 = 960.
        for (const auto& [rate, step] : {std::pair{48000u, 960u}, std::pair{16000u, 320u},
                                         std::pair{8000u, 160u}, std::pair{1000u, 20u}}) {
            // Ten steps of 20 ms span 200 ms, which puts the crossing, about 100 ms in, near the
            // middle.
            for (int i = 0; i < 10; ++i) {
                const std::int64_t at = before + i * 20'000'000;
                EXPECT_EQ(RtpOutput::RtpTimestampOf(at + 20'000'000, rate) -
                              RtpOutput::RtpTimestampOf(at, rate),
                          step)
                    << "rate " << rate << " at the " << crossing << " crossing, step " << i;
            }
        }
    }
}

TEST_F(RtpOutputTest, ActiveSsrcIsTheFirstWithAFrameWithinHalfASecond) {
    output.ssrc_range({4096, 4351});
    in->OnStart();
    // With no frame sent yet, the answer falls back to the output's own SSRC.
    EXPECT_EQ(output.get_active_ssrc(), 4096u);
    EXPECT_FALSE(output.is_active_ssrc(4097));
    SendOne(MEMBLK_FLAG_SECONDARY_STREAM);
    EXPECT_EQ(output.get_active_ssrc(), 4097u);
    // The limit is inclusive: a frame exactly 500 ms old still counts, and one more millisecond
    // ends it.
    clock.Advance(500ms);
    EXPECT_EQ(output.get_active_ssrc(), 4097u);
    EXPECT_TRUE(output.is_active_ssrc(4097));
    clock.Advance(1ms);
    EXPECT_EQ(output.get_active_ssrc(), 4096u);
    EXPECT_FALSE(output.is_active_ssrc(4097));
    // Both streams now have a frame of the same age, so the order of SSRCs decides, not which was
    // sent last.
    SendOne();
    SendOne(MEMBLK_FLAG_SECONDARY_STREAM);
    EXPECT_EQ(output.get_active_ssrc(), 4096u) << "ascending SSRC order";
}

TEST_F(RtpOutputTest, CurrentCodecOnlyWhileStarted) {
    // 255 stands for "no codec" before the start and after the stop, although the media type is
    // already set.
    EXPECT_EQ(output.get_current_codec(), 255);
    in->OnStart();
    // The payload class sits above the low 8 bits, which hold the payload type.
    EXPECT_EQ(output.get_current_codec(), (static_cast<unsigned>(PayloadClass::H264) << 8) | 96);
    EXPECT_EQ(output.GetMediaClockRate(), 90000u);
    EXPECT_EQ(output.GetPType(), 96);
    in->OnStop();
    EXPECT_EQ(output.get_current_codec(), 255);
}

TEST_F(RtpOutputTest, StatisticsCountLatePacketsButNotAsFrames) {
    TransmissionStats before;
    before.packet_count = 77;
    output.QueryTransmissionStatistics(&before);
    EXPECT_EQ(before.packet_count, 77u) << "not started: untouched";
    in->OnStart();
    output.QueryTransmissionStatistics(nullptr);
    TransmissionStats none;
    // Preset to the opposite value, so the check proves that the query wrote the field.
    none.empty = false;
    output.QueryTransmissionStatistics(&none);
    EXPECT_TRUE(none.empty);

    TestBlock one(100, MEMBLK_FLAG_OWN_TIMESTAMP), late(50, MEMBLK_FLAG_OWN_TIMESTAMP),
        next(70, MEMBLK_FLAG_OWN_TIMESTAMP);
    one.block.timestamp = 10000;
    late.block.timestamp = 9000;
    next.block.timestamp = 13000;
    Send(one);
    clock.Advance(100ms);
    // Stamp 9000 is older than 10000 and arrives within 500 ms: the packet and its bytes count,
    // but the frame count and the reported timestamp stay.
    Send(late);
    EXPECT_EQ(stats.frames, 1u);
    EXPECT_EQ(stats.packets, 2u);
    TransmissionStats s;
    output.QueryTransmissionStatistics(&s);
    EXPECT_FALSE(s.empty);
    EXPECT_EQ(s.ssrc, output.get_ssrc());
    EXPECT_EQ(s.packet_count, 2u);
    // Payload bytes alone, 100 + 50; the headers counted by the statistics pin are left out.
    EXPECT_EQ(s.octet_count, 150u);
    EXPECT_EQ(s.rtp_timestamp, 10000u);
    const zor::base::NtpTime firstFrame = s.ntp_timestamp;
    Send(next);
    EXPECT_EQ(stats.frames, 2u);
    output.QueryTransmissionStatistics(&s);
    EXPECT_EQ(s.rtp_timestamp, 13000u);
    EXPECT_TRUE(firstFrame < s.ntp_timestamp);

    // An older timestamp after more than 500 ms starts a frame again.
    clock.Advance(501ms);
    Send(late);
    EXPECT_EQ(stats.frames, 3u);
    output.QueryTransmissionStatistics(&s);
    EXPECT_EQ(s.rtp_timestamp, 9000u);
}

TEST_F(RtpOutputTest, QueryGivesTheRecordWithTheLatestFrame) {
    output.ssrc_range({4096, 4351});
    in->OnStart();
    SendOne();
    clock.Advance(10ms);
    // The main and secondary streams have separate records; this frame is 10 ms newer, so its
    // record is the one returned.
    SendOne(MEMBLK_FLAG_SECONDARY_STREAM);
    TransmissionStats s;
    output.QueryTransmissionStatistics(&s);
    EXPECT_EQ(s.ssrc, 4097u);
    clock.Advance(10ms);
    TestBlock b(1);
    b.block.time = zor::base::MonotonicNow().count() + 1'000'000;  // a later stamp: new frame
    Send(b);
    output.QueryTransmissionStatistics(&s);
    EXPECT_EQ(s.ssrc, 4096u);
}

TEST_F(RtpOutputTest, DisabledOutputDropsInputQuietly) {
    zor::net::test::LogCapture log("rtpoutput.graph", Priority::Trace);
    in->OnStart();
    output.disable();
    EXPECT_EQ(SendOne(), Error::Success);
    auto ready = std::make_shared<Packet>();
    auto* broadcast = static_cast<packet_pin*>(output.get_pin(BROADCAST_IN_PIN_NAME));
    EXPECT_EQ(broadcast->on_packet(ready, destination, nullptr), Error::Success);
    EXPECT_TRUE(sink.sent.empty());
    // One message for the media block and one for the ready-made packet; both paths report success
    // to their caller.
    EXPECT_EQ(log.Count("ignore frame because rtp output disabled"), 2u);
    EXPECT_EQ(log.Count("disabled"), 1u);
    output.enable();
    EXPECT_EQ(SendOne(), Error::Success);
    // One packet, not three: input dropped while disabled is not held back for later.
    EXPECT_EQ(sink.sent.size(), 1u);
}

TEST_F(RtpOutputTest, BroadcastPacketsGoOutUnchangedToTheDestination) {
    in->OnStart();
    auto ready = std::make_shared<Packet>();
    ready->ssrc = 0xABCDEF01;
    ready->sequence_number = 999;
    ready->timestamp = 5;
    // A different remote address, to show that the connection passed in by the caller does not
    // decide where the packet goes.
    zor::net::ConnectionDesc elsewhere = destination;
    elsewhere.remote = zor::net::inet_address::from_string("10.0.0.1:9");
    auto* broadcast = static_cast<packet_pin*>(output.get_pin(BROADCAST_IN_PIN_NAME));
    EXPECT_EQ(broadcast->on_packet(ready, elsewhere, nullptr), Error::Success);
    ASSERT_EQ(sink.sent.size(), 1u);
    // Compares pointers: the same packet object is passed on, not a copy.
    EXPECT_EQ(sink.sent[0].packet, ready);
    EXPECT_EQ(ready->ssrc, 0xABCDEF01u);
    EXPECT_EQ(ready->sequence_number, 999);
    EXPECT_TRUE(zor::net::same_connection(sink.sent[0].connection, destination));
    EXPECT_TRUE(output.is_active_ssrc(0xABCDEF01u));
}

TEST_F(RtpOutputTest, PriorityAndProtectionFlags) {
    in->OnStart();
    SendOne(MEMBLK_FLAG_PRIORITY);
    EXPECT_TRUE(sink.sent.back().connection.unthrottled);
    // The priority flag affects its own packet and must not linger on the stored destination.
    SendOne();
    EXPECT_FALSE(sink.sent.back().connection.unthrottled);
    zor::net::ConnectionDesc urgent = destination;
    // Set on the destination itself, the property applies to blocks without the priority flag as
    // well.
    urgent.unthrottled = true;
    output.set_destination(urgent);
    SendOne();
    EXPECT_TRUE(sink.sent.back().connection.unthrottled);

    SendOne(MEMBLK_FLAG_PROTECTION, 40);
    // 40 payload bytes plus the 12-byte RTP header.
    EXPECT_EQ(stats.protectedBytes, 52u);
}

TEST_F(RtpOutputTest, AFailedPushIsLoggedAndStillCounted) {
    zor::net::test::LogCapture log("rtpoutput.graph", Priority::Error);
    in->OnStart();
    sink.result = Error::NetworkFailure;
    // The input side still sees success; the failure shows up in the log alone.
    EXPECT_EQ(SendOne(), Error::Success);
    EXPECT_EQ(log.Count("RtpOutput::Send error code 13."), 1u);
    TransmissionStats s;
    output.QueryTransmissionStatistics(&s);
    EXPECT_EQ(s.packet_count, 1u);
}

// A packet the chain below refuses because it is not connected left
// nothing on the wire: it is not counted, and its number goes to the next.
TEST_F(RtpOutputTest, APacketRefusedAsNotConnectedGivesItsNumberToTheNext) {
    in->OnStart();
    ASSERT_EQ(SendOne(), Error::Success);
    const std::uint16_t first = Last().sequence_number;
    sink.result = Error::NotConnected;
    EXPECT_EQ(SendOne(), Error::Success);
    // The secondary stream has to give its number back too, independently of the main one.
    EXPECT_EQ(SendOne(MEMBLK_FLAG_SECONDARY_STREAM), Error::Success);
    sink.result = Error::Success;
    ASSERT_EQ(SendOne(), Error::Success);
    EXPECT_EQ(Last().sequence_number, static_cast<std::uint16_t>(first + 1));
    // The sink records packets even when it refuses them: index 0 is the accepted packet, 1 the
    // refused main one and 2 the refused secondary one.
    const std::uint16_t secondary = sink.sent[2].packet->sequence_number;
    ASSERT_EQ(SendOne(MEMBLK_FLAG_SECONDARY_STREAM), Error::Success);
    EXPECT_EQ(Last().sequence_number, secondary);
    // Five packets were pushed and two refused, leaving three counted.
    EXPECT_EQ(stats.packets, 3u);
}

TEST_F(RtpOutputTest, TransmissionOffsetIsTheDelayBehindTheFirstFramesPace) {
    in->OnStart();
    SendOne();
    EXPECT_FALSE(Last().has_transmission_offset()) << "not negotiated";
    EXPECT_EQ(Last().transmission_offset(), 0);

    output.set_header_extensions({{RTP_EXT_TRANSMISSION_OFFSET, 5}});
    const std::int64_t t0 = zor::base::MonotonicNow().count();
    TestBlock first(1);
    first.block.time = t0;
    Send(first);
    ASSERT_TRUE(Last().has_transmission_offset());
    EXPECT_EQ(Last().extensions.at(RTP_EXT_TRANSMISSION_OFFSET), 5);
    // Captured and sent at the same simulated instant, so there is no delay.
    EXPECT_EQ(Last().transmission_offset(), 0);

    // Captured 40 ms later, sent 50 ms later: 10 ms behind = 900 ticks.
    clock.Advance(50ms);
    TestBlock second(1);
    second.block.time = t0 + 40'000'000;
    Send(second);
    // The tolerance of one tick covers rounding in the time conversions.
    EXPECT_NEAR(Last().transmission_offset(), 900, 1);

    // A frame due in the future, and one stamped before the reference.
    TestBlock ahead(1);
    // Captured at +80 ms while the clock stands at +50 ms: due 30 ms from now, so the offset is
    // held at 0 rather than going negative.
    ahead.block.time = t0 + 80'000'000;
    Send(ahead);
    EXPECT_EQ(Last().transmission_offset(), 0);
    TestBlock before(1, MEMBLK_FLAG_OWN_TIMESTAMP);
    before.block.time = t0;
    // 9000 ticks, or 100 ms, before the reference stamp.
    before.block.timestamp = sink.sent[1].packet->timestamp - 9000;
    Send(before);
    EXPECT_EQ(Last().transmission_offset(), 0);

    // A restart sets a new reference at the next frame: stamped 10 s past
    // the old reference (which would put it in the future), captured
    // 10 ms ago.
    in->OnStop();
    in->OnStart();
    clock.Advance(1s);
    TestBlock later(1, MEMBLK_FLAG_OWN_TIMESTAMP);
    // The new reference is tied to the capture time, not the sending time, so even the first frame
    // after a restart reports its 10 ms, or 900 ticks.
    later.block.time = zor::base::MonotonicNow().count() - 10'000'000;
    later.block.timestamp = sink.sent[1].packet->timestamp + 900000;
    Send(later);
    EXPECT_NEAR(Last().transmission_offset(), 900, 1);

    // An empty set withdraws the extension again, and packets stop carrying it.
    output.set_header_extensions({});
    SendOne();
    EXPECT_FALSE(Last().has_transmission_offset());
}

TEST(RtpExtTimeOffsetStamp, NominalTimeAndOffset) {
    zor::base::test::SimulatedClock clock;
    rtp_ext_time_offset_stamp stamp;
    EXPECT_FALSE(stamp.is_set());
    zor::base::NtpTime now;
    now.set_time(zor::base::MonotonicNow());
    stamp.initialize(1000, now, 8000);
    EXPECT_TRUE(stamp.is_set());
    zor::base::NtpTime expected = now;
    // 1800 is 800 ticks past the reference stamp 1000, which is 100 ms at 8000 Hz.
    expected.AddTicks(800, 8000);
    EXPECT_EQ(stamp.get_nominal_time(1800), expected);
    clock.Advance(150ms);
    // 50 ms late at 8 ticks per millisecond gives 400.
    EXPECT_EQ(stamp.get_offset(1800), 400u);  // due at +100 ms, now +150 ms
    // 2000 ticks past the reference is 250 ms, still 100 ms ahead of the clock, so the result is 0
    // and not a wrapped unsigned number.
    EXPECT_EQ(stamp.get_offset(3000), 0u);    // due at +250 ms
    EXPECT_EQ(stamp.get_offset(999), 0u);     // before the reference
    stamp.reset();
    EXPECT_FALSE(stamp.is_set());
}

// Asks the output for its state while it pushes: the output must hold no
// lock while it calls its pins.
class ReentrantSink : public Filter, public packet_pin_owner {
public:
    explicit ReentrantSink(RtpOutput& output) : in(this), m_output(output) {}
    const char* GetFilterName() const override { return "ReentrantSink"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc&,
                    const std::shared_ptr<const CompressedMedia>&) override {
        TransmissionStats s;
        m_output.QueryTransmissionStatistics(&s);
        seen.push_back(m_output.get_active_ssrc() == packet->ssrc && m_output.GetPType() == 96);
        // Exercises a setter as well as the getters. The pair equals the one already set, so the
        // SSRC stays the same for the second packet.
        m_output.ssrc_range({4096, 4351});
        return Error::Success;
    }
    packet_filter_pin in;
    std::vector<bool> seen;

private:
    RtpOutput& m_output;
};

TEST_F(RtpOutputTest, PinsAreCalledWithoutTheLockHeld) {
    ReentrantSink reentrant(output);
    ASSERT_EQ(output.get_pin(OUT_PIN_NAME)->connect(&reentrant.in), Error::Success);
    output.ssrc_range({4096, 4351});
    in->OnStart();
    SendOne();
    SendOne();
    // Two entries show that both pushes returned from the nested calls; with a non-recursive lock
    // held, the test would hang instead of reaching this line.
    EXPECT_EQ(reentrant.seen, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace zor::medialib
