/*
 * Checks the shared base of the RTP inputs through a minimal subclass: payload type registration,
 * the active codec, broadcast copies, the new stream decision, block chains, jitter, and the queue
 * between the receiving and the clock thread. A delivered packet is forwarded to the broadcast
 * output if its type is registered, and is queued in any case while the input is enabled. A media
 * clock tick then reports the drops and empties the queue. Registration has to come before
 * activation, and enabling before delivery. The queue is also tested alone, with several
 * producers, because its bound and its per-thread order must hold under contention.
 */
#include "zor/medialib/RTPInputBase.h"

#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/Frame.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/Media.h"
#include "zor/net/IOChannelDispatcher.h"

#include "RtpInputTestSupport.h"
#include "RtpOutputTestSupport.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using test::Deliver;
using test::MakeRtp;

// The smallest concrete input: a fixed SSRC set; each tick reports the
// hand-over drops and takes every queued packet.
class TestInput : public RTPInputBase {
public:
    using RTPInputBase::RTPInputBase;
    // Disabling has to happen here and not in the base destructor, where virtual calls would no
    // longer reach the overrides of this class.
    ~TestInput() override {
        if (enabled) {
            disable();
        }
    }
    const char* GetFilterName() const override { return "TestInput"; }
    // The flag is ignored, so the active set and the full set are the same and a case controls
    // both through ssrcs.
    ssrc_set get_active_ssrc_set(bool) const override { return ssrcs; }
    void query_reception_statistics(std::map<std::uint32_t, reception_stats>&) const override {}
    ssrc_set get_ssrc_set() const override { return ssrcs; }
    void update_reception_statistics(const Packet&) override {}
    // Stands in for a real tick. The drops are reported before the queue is drained, and the loop
    // ends when pop returns null.
    void on_media_clock_event(media_clock_time_point) override {
        report_handover_drops();
        while (auto p = packet_queue.pop()) {
            taken.push_back(p);
        }
    }
    // Sets the state directly, without the start of a real stream, so that the start and stop
    // rules can be checked in isolation.
    void mark_started() { started = true; }

    ssrc_set ssrcs;
    // Holds a reference to each packet taken, in the order it left the queue.
    std::vector<std::shared_ptr<Packet>> taken;
};

CompressedMedia MakeMedia(PayloadClass payloadClass, unsigned payloadType, unsigned clockRate,
                          unsigned bitrate = 0) {
    return CompressedMedia(true, payloadClass, payloadType, clockRate, bitrate);
}

TEST(RTPInputBaseTest, PinsAreRegisteredInOrderAndCategoryCarriesTheName) {
    TestInput input(MEDIA_STREAM_AUDIO, "mic");
    EXPECT_NE(input.find_pin(IN_PIN_NAME), nullptr);
    EXPECT_TRUE(input.find_pin(IN_PIN_NAME)->is_input_pin());
    EXPECT_FALSE(input.find_pin(OUT_PIN_NAME)->is_input_pin());
    EXPECT_EQ(input.find_pin(STAT_PIN_NAME)->pin_kind(), PIN_KIND_OUTPUT);
    EXPECT_EQ(input.name, "mic");
    // The codec value is payload class * 256 + payload type. 0x00FF stands for none, as 0xFF
    // cannot be a 7-bit payload type.
    EXPECT_EQ(input.get_active_codec(), 0x00FF);
    EXPECT_FALSE(input.is_enabled());
}

// Two views are kept. The list holds every registration in order, while the lookup by payload type
// holds the latest one, so 96 ends up as MJPG although H264 is still listed.
TEST(RTPInputBaseTest, LaterRegistrationOfAPayloadTypeWinsAndBothAreKept) {
    TestInput input(MEDIA_STREAM_VIDEO, "v");
    input.add_media_properties(MakeMedia(PayloadClass::H264, 96, 90000));
    input.add_media_properties(MakeMedia(PayloadClass::MJPG, 96, 90000));
    ASSERT_EQ(input.get_registered_media().size(), 2u);
    EXPECT_EQ(input.get_registered_media()[0]->payload_class, PayloadClass::H264);
    ASSERT_TRUE(input.get_media_by_ptype()[96]);
    EXPECT_EQ(input.get_media_by_ptype()[96]->payload_class, PayloadClass::MJPG);
    EXPECT_EQ(input.get_media_ptypes().at(96), PayloadClass::MJPG);
    // The registration is a copy, not the caller's object.
    CompressedMedia original = MakeMedia(PayloadClass::H264, 97, 90000);
    input.add_media_properties(original);
    EXPECT_NE(input.get_media_by_ptype()[97].get(), &original);

    // The call returns true only if the active description really changes. A repeat, an
    // unregistered number and a value with bit 7 set (0xE1 is 0x80 | 97) all give false and leave
    // the codec alone.
    ASSERT_TRUE(input.set_active_media_properties(97));
    EXPECT_EQ(input.get_active_codec(), static_cast<unsigned>(PayloadClass::H264) * 256 + 97);
    EXPECT_FALSE(input.set_active_media_properties(97));    // already active
    EXPECT_FALSE(input.set_active_media_properties(98));    // nothing registered
    EXPECT_FALSE(input.set_active_media_properties(0xE1));  // bit 7

    // Set so that the clear has something to undo: it drops the FEC types and the active codec
    // together with the registrations.
    input.fec_ptypes.set(100);
    input.clear_media_properties();
    EXPECT_TRUE(input.get_registered_media().empty());
    EXPECT_TRUE(input.get_media_ptypes().empty());
    EXPECT_FALSE(input.get_media_by_ptype()[96]);
    EXPECT_FALSE(input.get_active_media());
    EXPECT_EQ(input.get_active_codec(), 0x00FF);
    EXPECT_FALSE(input.fec_ptypes.any());
}

// The bandwidth adapter and the graph read the active codec on their own
// threads while the clock thread switches it.
TEST(RTPInputBaseTest, ActiveCodecReadOnAnotherThreadWhileItSwitchesIsAWholeValue) {
    TestInput input(MEDIA_STREAM_VIDEO, "v");
    input.add_media_properties(MakeMedia(PayloadClass::H264, 96, 90000));
    input.add_media_properties(MakeMedia(PayloadClass::MJPG, 97, 90000));
    // The three values a reader may see: none, or one of the two codecs as a pair. A class read
    // from one codec and a payload type from the other, such as H264 with 97, would not be in the
    // set.
    const std::set<unsigned> whole = {0x00FF, static_cast<unsigned>(PayloadClass::H264) * 256 + 96,
                                      static_cast<unsigned>(PayloadClass::MJPG) * 256 + 97};
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        for (int i = 0; i < 2000; ++i) {
            input.set_active_media_properties(i % 2 == 0 ? 96 : 97);
        }
        done = true;
    });
    std::set<unsigned> seen;
    // The reads overlap the switches without a lock. The values are only gathered here and judged
    // after the join, where a set leaves each distinct value once.
    while (!done) {
        seen.insert(input.get_active_codec());
    }
    switcher.join();
    for (const unsigned codec : seen) {
        EXPECT_TRUE(whole.count(codec)) << codec;
    }
}

// Being supported is wider than being in the payload map. A type marked as FEC counts even without
// a description, but 122 | 0x80 does not, since the number with bit 7 set is not a payload type.
TEST(RTPInputBaseTest, FecRegistrationStaysOutOfThePayloadMapButIsSupported) {
    TestInput input(MEDIA_STREAM_VIDEO, "v");
    input.fec_ptypes.set(122);
    input.add_media_properties(MakeMedia(PayloadClass::ULPFEC, 122, 90000));
    EXPECT_EQ(input.get_media_ptypes().count(122), 0u);
    EXPECT_TRUE(input.is_supported_stream(122));

    input.fec_ptypes.set(123);  // FEC without any description
    EXPECT_TRUE(input.is_supported_stream(123));
    EXPECT_FALSE(input.is_supported_stream(124));
    EXPECT_FALSE(input.is_supported_stream(122 | 0x80));
}

TEST(RTPInputBaseTest, ClockRateFallsBackByStreamType) {
    struct Case {
        MediaStreamType type;
        std::uint8_t payloadType;
        std::uint32_t expected;
    };
    // Bit 7 is cleared before the lookup, so 200 becomes 72, which is not registered. A missing
    // entry and an entry with rate 0 both fall back to the stream type: 48000 for audio and 90000
    // for either kind of video.
    const Case cases[] = {
        {MEDIA_STREAM_AUDIO, 200, 48000},  // bit 7 set
        {MEDIA_STREAM_VIDEO, 200, 90000},
        {MEDIA_STREAM_AUDIO, 0, 8000},     // registered
        {MEDIA_STREAM_AUDIO, 72, 48000},   // bit 7 of 200 cleared: not registered
        {MEDIA_STREAM_AUDIO, 101, 48000},  // registered with rate 0
        {MEDIA_STREAM_SECONDARY_VIDEO, 101, 90000},
    };
    for (const Case& c : cases) {
        TestInput input(c.type, "r");
        input.add_media_properties(MakeMedia(PayloadClass::PCMU, 0, 8000));
        input.add_media_properties(MakeMedia(PayloadClass::TELEPHONE_EVENT, 101, 0));
        // The two small fields are cast to int because a std::uint8_t would be printed as a
        // character.
        EXPECT_EQ(input.get_media_clock_rate(c.payloadType), c.expected)
            << "type " << int(c.type) << " pt " << int(c.payloadType);
    }
}

// Fixture with the broadcast output connected.
class BroadcastTest : public ::testing::Test {
protected:
    // Declared before the input so that it is destroyed after it; the input keeps a connection to
    // this sink until its own end.
    test::PacketSink m_sink;
    TestInput m_input{MEDIA_STREAM_VIDEO, "bc"};

    void SetUp() override {
        ASSERT_EQ(m_input.find_pin(BROADCAST_OUT_PIN_NAME)->connect(&m_sink.in), Error::Success);
    }
};

TEST_F(BroadcastTest, RenumbersCopiesToThePredefinedPayloadTypeAndLeavesThePacket) {
    // H.264 without parameters counts as baseline: predefined number 110.
    m_input.add_media_properties(MakeMedia(PayloadClass::H264, 96, 90000));
    m_input.add_media_properties(MakeMedia(PayloadClass::PCMU, 0, 8000));
    m_input.enable();

    // Type 96 has to become 110, so this packet is copied for the broadcast. The header is new but
    // the payload is shared, which keeps the copy cheap and the received packet unchanged for the
    // clock thread.
    auto packet = MakeRtp(96, 1000, 3000, 0x1234);
    packet->marker = true;
    EXPECT_EQ(Deliver(m_input, packet), Error::Success);
    auto pcmu = MakeRtp(0, 5, 160, 0x99);
    Deliver(m_input, pcmu);
    Deliver(m_input, MakeRtp(97, 6, 160, 0x99));  // nothing registered: not forwarded

    // The packet with type 97 is missing here because it has no description. It is still handed to
    // the clock thread, as the count of three further down shows.
    ASSERT_EQ(m_sink.sent.size(), 2u);
    const auto& copy = m_sink.sent[0];
    EXPECT_NE(copy.packet, packet);
    EXPECT_EQ(copy.packet->payload_type, 110);
    EXPECT_EQ(copy.packet->sequence_number, 1000);
    EXPECT_TRUE(copy.packet->marker);
    EXPECT_EQ(copy.packet->payload.get(), packet->payload.get());  // bytes shared
    ASSERT_TRUE(copy.media);
    EXPECT_EQ(copy.media->payload_type, 110u);
    EXPECT_EQ(packet->payload_type, 96);  // the received packet is untouched

    EXPECT_EQ(m_sink.sent[1].packet, pcmu);  // same number: the packet itself
    EXPECT_EQ(m_sink.sent[1].media->payload_type, 0u);

    // All three were queued for the clock thread, unmodified.
    m_input.on_media_clock_event({});
    ASSERT_EQ(m_input.taken.size(), 3u);
    EXPECT_EQ(m_input.taken[0], packet);
    EXPECT_EQ(m_input.taken[0]->payload_type, 96);
}

// The broadcast table is indexed by the received number and holds the description with the
// predefined one. The profile byte 0x64 in 640028 means High profile, so 97 maps to 111, while 96
// without parameters stays with the baseline number 110.
TEST_F(BroadcastTest, H264ParametersOfTheOptionChooseThePredefinedNumber) {
    CompressedMedia baseline = MakeMedia(PayloadClass::H264, 96, 90000);
    CompressedMedia high = MakeMedia(PayloadClass::H264, 97, 90000);
    auto option = std::make_shared<H264Option>();
    ASSERT_TRUE(option->parameters.parse("profile-level-id=640028"));
    // The option must be attached before the registration, which stores a copy of the description.
    high.options = option;
    m_input.add_media_properties(baseline);
    m_input.add_media_properties(high);
    const auto& table = m_input.get_broadcast_media_by_ptype();
    ASSERT_TRUE(table[96] && table[97]);
    EXPECT_EQ(table[96]->payload_type, 110u);
    EXPECT_EQ(table[97]->payload_type, 111u);
}

// The input is never enabled. The packet's type is registered, so the empty queue and the silent
// sink come from the switch alone.
TEST_F(BroadcastTest, DisabledInputTakesNothing) {
    m_input.add_media_properties(MakeMedia(PayloadClass::PCMU, 0, 8000));
    Deliver(m_input, MakeRtp(0, 1, 160, 7));
    EXPECT_EQ(m_input.queued_packets(), 0u);
    EXPECT_TRUE(m_sink.sent.empty());
}

TEST(RTPInputBaseTest, NewStreamDecision) {
    constexpr std::uint8_t kCn = 13, kFec = 122, kOpus = 111, kH264 = 96, kLayered = 98;
    struct Case {
        const char* what;
        MediaStreamType type;
        bool started;
        bool sfu;
        // Zero is used as "none" here, so payload type 0 cannot be the active one in this table.
        std::uint8_t active;  // 0: none
        std::set<std::uint32_t> known;
        std::uint8_t payloadType;
        std::uint32_t ssrc;
        bool expected;
    };
    // Comfort noise on audio and FEC on started audio or on video never open a stream, even with
    // an unknown SSRC. Otherwise a missing active codec or another payload type does, except that
    // in SFU mode the type change alone is not enough. With the type unchanged the SSRC decides: a
    // plain codec needs an unknown one, and a layered codec only opens when no SSRC is known yet.
    // In SFU mode a layered codec instead opens next to a known neighbour: 6 with 5 or 7, but not
    // with 9.
    const Case cases[] = {
        {"CN before audio starts", MEDIA_STREAM_AUDIO, false, false, 0, {}, kCn, 5, false},
        {"FEC before audio starts", MEDIA_STREAM_AUDIO, false, false, kOpus, {5}, kFec, 5, true},
        {"CN on started audio", MEDIA_STREAM_AUDIO, true, false, kOpus, {}, kCn, 6, false},
        {"FEC on started audio", MEDIA_STREAM_AUDIO, true, false, kOpus, {}, kFec, 6, false},
        {"FEC on video", MEDIA_STREAM_VIDEO, false, false, 0, {}, kFec, 6, false},
        {"CN on video is media", MEDIA_STREAM_VIDEO, true, false, kH264, {5}, kCn, 5, true},
        {"nothing active", MEDIA_STREAM_AUDIO, false, false, 0, {5}, kOpus, 5, true},
        {"payload type change", MEDIA_STREAM_VIDEO, true, false, kH264, {5}, kLayered, 5, true},
        {"SFU: payload type change alone",
         MEDIA_STREAM_VIDEO,
         true,
         true,
         kH264,
         {5},
         kLayered,
         5,
         false},
        {"known SSRC", MEDIA_STREAM_AUDIO, true, false, kOpus, {5}, kOpus, 5, false},
        {"new SSRC", MEDIA_STREAM_AUDIO, true, false, kOpus, {5}, kOpus, 6, true},
        {"layered, first SSRC", MEDIA_STREAM_VIDEO, true, false, kLayered, {}, kLayered, 6, true},
        {"layered, another layer",
         MEDIA_STREAM_VIDEO,
         true,
         false,
         kLayered,
         {5},
         kLayered,
         6,
         false},
        {"SFU layered, SSRC-1 known",
         MEDIA_STREAM_VIDEO,
         true,
         true,
         kLayered,
         {5},
         kLayered,
         6,
         true},
        {"SFU layered, SSRC+1 known",
         MEDIA_STREAM_VIDEO,
         true,
         true,
         kLayered,
         {7},
         kLayered,
         6,
         true},
        {"SFU layered, unrelated",
         MEDIA_STREAM_VIDEO,
         true,
         true,
         kLayered,
         {9},
         kLayered,
         6,
         false},
    };
    // A new input is built for each case, so no active codec or started state carries over.
    for (const Case& c : cases) {
        TestInput input(c.type, "ns");
        input.cn_ptypes.set(kCn);
        input.fec_ptypes.set(kFec);
        input.add_media_properties(MakeMedia(PayloadClass::CN, kCn, 8000));
        input.add_media_properties(MakeMedia(PayloadClass::OPUS, kOpus, 48000));
        input.add_media_properties(MakeMedia(PayloadClass::H264, kH264, 90000));
        input.add_media_properties(MakeMedia(PayloadClass::H264UC, kLayered, 90000));
        // This has to follow the registrations above, since an unregistered type cannot be made
        // active.
        if (c.active != 0) {
            ASSERT_TRUE(input.set_active_media_properties(c.active));
        }
        if (c.started) {
            input.mark_started();
        }
        input.sfu_mode = c.sfu;
        input.ssrcs = c.known;
        EXPECT_EQ(input.is_new_stream(*MakeRtp(c.payloadType, 1, 1, c.ssrc)), c.expected) << c.what;
    }
}

// Without a range set, zero is refused and the largest value is accepted. A set range includes
// both ends, so 103 belongs to {100, 103} and 104 does not.
TEST(RTPInputBaseTest, SsrcRangeAndNackSet) {
    TestInput input(MEDIA_STREAM_VIDEO, "r");
    EXPECT_FALSE(input.is_ssrc_in_range(0));
    EXPECT_TRUE(input.is_ssrc_in_range(0xFFFFFFFFu));
    input.ssrc_range({100, 103});
    EXPECT_TRUE(input.is_ssrc_in_range(100));
    EXPECT_TRUE(input.is_ssrc_in_range(103));
    EXPECT_FALSE(input.is_ssrc_in_range(104));

    input.nack_ptypes({96, 97});
    // The second call starts from an empty set, so 96 and 97 are gone. 200 does not fit in 7 bits
    // and is skipped, which leaves 98 alone.
    input.nack_ptypes({98, 200});  // replaces the set; 200 cannot be one
    const auto& set = input.get_nack_ptypes();
    EXPECT_EQ(set.count(), 1u);
    EXPECT_TRUE(set.test(98));
}

// --- block chains ---

class ExtractTest : public ::testing::Test {
protected:
    TestInput m_input{MEDIA_STREAM_VIDEO, "x"};
    void SetUp() override {
        m_input.add_media_properties(MakeMedia(PayloadClass::H264, 96, 90000));
        m_input.cn_ptypes.set(13);
        m_input.fec_ptypes.set(122);
    }
};

// Packet 11 has no payload and gives no block, but it still moves the expected sequence to 12.
// Since 12 is missing, block 13 carries the gap flag; had 11 been ignored, the test could not tell
// one lost packet from two. Block 14 follows directly and has no gap.
TEST_F(ExtractTest, ChainSharesPayloadsAndMarksGapsAndFlags) {
    const auto playout = Frame::time_point(5s);
    auto p10 = MakeRtp(96, 10, 9000, 77, 3);
    p10->csrcs = {1, 2, 3};
    auto p11 = MakeRtp(96, 11, 9000, 77, 0);  // no payload: no block, but sequence advances
    auto p13 = MakeRtp(96, 13, 9000, 77, 5);
    p13->marker = true;
    p13->retransmitted(true);
    p13->set_audio_level(0x85);
    p13->extensions.set(RTP_EXT_AUDIO_LEVEL, 1);
    auto p14 = MakeRtp(122, 14, 9000, 77, 2);

    Frame frame(p10, false, playout);
    // 13 goes in before 11 on purpose: the chain must follow the sequence numbers, not the order
    // of insertion.
    ASSERT_TRUE(frame.Insert(p13, false));
    ASSERT_TRUE(frame.Insert(p11, false));
    ASSERT_TRUE(frame.Insert(p14, true));

    auto chain = m_input.extract_coded(frame);
    ASSERT_TRUE(chain);
    std::vector<const mem_block*> blocks;
    // These are plain pointers into the chain and are valid only as long as it lives.
    for (const mem_block* b = chain.get(); b != nullptr; b = b->next) {
        blocks.push_back(b);
    }
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0]->type, 7);
    // The same address, not equal bytes: the block points into the packet's payload without
    // copying it.
    EXPECT_EQ(blocks[0]->data, p10->payload.get());
    EXPECT_EQ(blocks[0]->length, 3u);
    EXPECT_EQ(blocks[0]->csrcs, p10->get_short_csrc());
    // Pooled blocks also carry MEMBLK_FLAG_SHARED_DATA.
    auto own = [](const mem_block* b) { return b->flags & ~MEMBLK_FLAG_SHARED_DATA; };
    EXPECT_EQ(own(blocks[0]), 0u);
    EXPECT_EQ(blocks[1]->sequence_number, 13);
    EXPECT_EQ(own(blocks[1]), MEMBLK_FLAG_SEQUENCE_GAP | MEMBLK_FLAG_MARKER |
                                  MEMBLK_FLAG_RETRANSMITTED | MEMBLK_FLAG_AUDIO_LEVEL);
    EXPECT_EQ(blocks[1]->audio_level, 0x85);
    EXPECT_EQ(own(blocks[2]), MEMBLK_FLAG_PROTECTION);
    EXPECT_EQ(blocks[2]->payload_type, 122);
    for (const mem_block* b : blocks) {
        EXPECT_EQ(b->timestamp, 9000u);
        EXPECT_EQ(b->time, std::chrono::nanoseconds(5s).count());
        EXPECT_EQ(b->ssrc, 77u);
    }
    // The chain's first block carries the registered description itself, the same object the
    // lookup by payload type returns.
    EXPECT_EQ(chain->attached.get(), m_input.get_media_by_ptype()[96].get());

    // The payloads outlive the packets through the chain.
    const std::uint8_t* bytes = p13->payload.get();
    // The test gives up its own pointers and the ends of the frame, then reads the payload through
    // the address the block still holds.
    p13.reset();
    frame.first_packet.reset();
    frame.last_packet.reset();
    p10.reset();
    EXPECT_EQ(blocks[1]->data, bytes);
    EXPECT_EQ(bytes[0], 13);
}

// A comfort noise packet still yields a block, marked as auxiliary, but no description is attached
// because 13 was only flagged as noise and never registered. A frame whose only packet has no
// payload yields a null chain.
TEST_F(ExtractTest, ComfortNoiseIsAuxiliaryAndAnEmptyFrameHasNoChain) {
    Frame cn(MakeRtp(13, 1, 100, 5, 1), false, {});
    auto chain = m_input.extract_coded(cn);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->flags & ~MEMBLK_FLAG_SHARED_DATA, MEMBLK_FLAG_AUXILIARY);
    EXPECT_FALSE(chain->attached);  // no description for 13

    Frame empty(MakeRtp(96, 2, 200, 5, 0), false, {});
    EXPECT_FALSE(m_input.extract_coded(empty));
}

// --- reception record ---

TEST(ReceptionStatisticsTest, JitterFollowsRfc3550WithNanosecondArrivals) {
    const auto t0 = Packet::time_point(100s);
    // Each step gives the arrival, the RTP timestamp and the jitter expected afterwards. The
    // values build on each other, so the steps cannot be reordered.
    struct Step {
        std::chrono::nanoseconds arrival;  // after t0
        std::uint32_t timestamp;
        std::int32_t jitter;  // x16 after the step
    };
    // 48 kHz: 20.5 ms is 984 ticks exactly; whole milliseconds would see 960
    // and a transit change of 24 ticks.
    const Step steps[] = {
        {20500us, 984, 0},
        {41000us, 1968, 0},
        // 10 ms late: D = -480 -> 0 + 480 - 0
        {71500us, 2952, 480},
        // on time again: D = -480
        {82000us, 3936, 480 + 480 - ((480 + 8) >> 4)},
    };
    // With D the change in transit time, the jitter grows by |D| - ((jitter + 8) >> 4). It is kept
    // times 16 to stay in integers. The last step gives 480 + 480 - (488 >> 4) = 960 - 30 = 930,
    // which is about 58 ticks.
    RTPInputBase::ReceptionStatistics stats;
    stats.reset(*MakeRtp(111, 1, 0, 5, 1, t0));
    for (const Step& s : steps) {
        stats.update_jitter(*MakeRtp(111, 2, s.timestamp, 5, 1, t0 + s.arrival), 48000);
        EXPECT_EQ(stats.jitter, s.jitter) << s.arrival.count();
        EXPECT_EQ(stats.last_timestamp, s.timestamp);
        EXPECT_EQ(stats.last_arrival, t0 + s.arrival);
    }
}

TEST(ReceptionStatisticsTest, RetransmissionsLeaveTheLastNonRetransmittedArrival) {
    // The clock must be in place before the record is built, because a new record dates its last
    // regular arrival 30 s before now.
    zor::base::test::SimulatedClock sim;
    RTPInputBase::ReceptionStatistics stats;
    const auto now = Packet::time_point(zor::base::MonotonicNow());
    EXPECT_EQ(stats.last_non_retransmitted_arrival, now - 30s);
    EXPECT_TRUE(stats.reset_pending);

    // The first packet is a retransmission. Its sequence number is taken over, but its arrival
    // must not count as a sign of regular traffic, so the old time stays until packet 501 arrives.
    auto resent = MakeRtp(96, 500, 9000, 5, 1, now + 1s);
    resent->retransmitted(true);
    stats.reset(*resent);
    EXPECT_EQ(stats.last_non_retransmitted_arrival, now - 30s);
    EXPECT_EQ(stats.highest_sequence, 500);
    stats.update_jitter(*MakeRtp(96, 501, 9000, 5, 1, now + 2s), 90000);
    EXPECT_EQ(stats.last_non_retransmitted_arrival, now + 2s);

    // Fields are given values that differ from a fresh record, so that the clear is visible. It
    // resets the counters and asks for a new reset, yet keeps the last regular arrival.
    stats.received = 9;
    stats.cycles = 2;
    stats.reset_pending = false;
    stats.clear();
    EXPECT_EQ(stats.received, 0u);
    EXPECT_EQ(stats.cycles, 0);
    EXPECT_EQ(stats.jitter, 0);
    EXPECT_TRUE(stats.reset_pending);
    EXPECT_EQ(stats.last_non_retransmitted_arrival, now + 2s);
}

// --- hand-over ---

TEST(RTPInputBaseTest, FullHandOverQueueRefusesAndTheNextTickReportsOnce) {
    // The sinks are declared before the input, so they still exist when the input's destructor
    // disables it.
    test::FrameSink frames;
    test::StatRecorder stats;
    TestInput input(MEDIA_STREAM_AUDIO, "flood");
    test::ConnectSinks(input, frames, stats);
    input.enable();
    auto packet = MakeRtp(0, 1, 160, 5);
    // The queue takes 4000 packets and refuses the last 5. The same packet is delivered each time,
    // as the queue counts entries and not distinct packets.
    for (int i = 0; i < 4005; ++i) {
        Deliver(input, packet);
    }
    EXPECT_EQ(input.queued_packets(), 4000u);
    input.on_media_clock_event({});
    EXPECT_EQ(input.taken.size(), 4000u);
    // The drops appear as one report with their sum, not as five. Reporting takes the counter back
    // to zero, so the second tick adds nothing.
    EXPECT_EQ(stats.dropped_reports, std::vector<std::uint32_t>{5});
    input.on_media_clock_event({});
    EXPECT_EQ(stats.dropped_reports.size(), 1u);
    // Room again after the tick.
    Deliver(input, packet);
    EXPECT_EQ(input.queued_packets(), 1u);
}

// A deque serves as the model: it receives what the queue accepts and must match it in size and in
// the order of removal. Round 1 fills the queue to 7 and takes 3, then round 2 pushes 11, of which
// 3 fit and 8 are refused.
TEST(RtpPacketQueueTest, KeepsArrivalOrderAcrossLapsAndRefusesExactlyAtTheBound) {
    // A bound that does not divide the laps evenly, filled and drained in
    // uneven steps so that every slot is reused at several offsets.
    rtp_packet_queue queue(7);
    std::deque<std::shared_ptr<Packet>> queued;
    std::uint16_t sequence = 0;
    std::uint32_t refused = 0;
    for (int round = 0; round < 50; ++round) {
        const int pushes = 1 + (round * 5) % 11;
        for (int i = 0; i < pushes; ++i) {
            auto p = MakeRtp(0, sequence++, 0, 1, 0);
            // Worked out before the push, so the model predicts the answer instead of copying it.
            const bool room = queued.size() < 7;
            ASSERT_EQ(queue.push(p), room);
            if (room) {
                queued.push_back(p);
            } else {
                ++refused;
                EXPECT_EQ(p.use_count(), 1);  // a refused packet is not kept
            }
        }
        EXPECT_EQ(queue.size(), queued.size());
        const int pops = (round * 3) % 8;
        for (int i = 0; i < pops && !queued.empty(); ++i) {
            ASSERT_EQ(queue.pop(), queued.front());
            queued.pop_front();
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(queue.dropped(), refused);
    // dropped only reads the counter, while take_dropped returns it and sets it to zero.
    EXPECT_EQ(queue.take_dropped(), refused);
    EXPECT_EQ(queue.dropped(), 0u);
    // Clearing lets go of every queued packet and leaves room for a new lap.
    ASSERT_FALSE(queued.empty());
    // After this only the model holds the packets, so each use count has to be exactly 1.
    queue.clear();
    for (const auto& p : queued) {
        EXPECT_EQ(p.use_count(), 1);
    }
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.pop());
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(queue.push(queued.front()));
    }
    EXPECT_FALSE(queue.push(queued.front()));
    EXPECT_EQ(queue.size(), 7u);
}

TEST(RtpPacketQueueTest, ATakenPacketIsNoLongerHeldByTheQueue) {
    rtp_packet_queue queue;
    auto packet = MakeRtp(0, 1, 0, 1, 0);
    // Goes far enough to pass the default capacity three times. A slot that kept its pointer after
    // a pop would show up in the use count at the end.
    for (int i = 0; i < 3 * static_cast<int>(rtp_packet_queue::kDefaultCapacity); ++i) {
        ASSERT_TRUE(queue.push(packet));
        ASSERT_EQ(queue.pop(), packet);
    }
    EXPECT_EQ(packet.use_count(), 1);
    EXPECT_TRUE(queue.empty());
}

TEST(RtpPacketQueueTest, ASecondReceivingThreadSharesTheBoundWithTheFirst) {
    rtp_packet_queue queue(4);
    std::vector<std::shared_ptr<Packet>> first;
    std::vector<std::shared_ptr<Packet>> second;
    for (std::uint16_t i = 0; i < 5; ++i) {
        first.push_back(MakeRtp(0, i, 0, 1, 0));
        second.push_back(MakeRtp(0, i, 0, 2, 0));
    }
    // Every call starts a thread and joins it before returning, so the steps run strictly one
    // after another and accepted needs no lock. It begins again at second[0] each time.
    const auto pushFromAnotherThread = [&](std::size_t count) {
        std::vector<bool> accepted;
        std::thread([&] {
            for (std::size_t i = 0; i < count; ++i) {
                accepted.push_back(queue.push(second[i]));
            }
        }).join();
        return accepted;
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.push(first[i]));
    }
    // The first thread holds 3 of the 4 places, so the second gets one and is refused twice. The
    // next push of the first thread fails as well, which makes 3 drops in all.
    EXPECT_EQ(pushFromAnotherThread(3), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(queue.push(first[3]));
    EXPECT_EQ(queue.take_dropped(), 3u);
    EXPECT_EQ(queue.size(), 4u);
    std::vector<std::shared_ptr<Packet>> fromFirst;
    std::vector<std::shared_ptr<Packet>> fromSecond;
    // The packets are sorted by SSRC because only the order within one producing thread is
    // checked, not how the two mix.
    while (auto p = queue.pop()) {
        (p->ssrc == 1 ? fromFirst : fromSecond).push_back(p);
    }
    EXPECT_EQ(fromFirst, std::vector(first.begin(), first.begin() + 3));
    EXPECT_EQ(fromSecond, std::vector(second.begin(), second.begin() + 1));
    // Either thread may take the whole room while the other holds nothing.
    EXPECT_EQ(pushFromAnotherThread(5), (std::vector<bool>{true, true, true, true, false}));
    // The other thread now fills all 4 places, so the first finds no room although it holds
    // nothing itself.
    EXPECT_FALSE(queue.push(first[4]));
    EXPECT_EQ(queue.size(), 4u);
}

TEST(RtpPacketQueueTest, ConcurrentProducersOfAnUntakenQueueNeverGetPastTheBound) {
    for (const int producers : {2, 4}) {
        SCOPED_TRACE(producers);
        constexpr int kPerProducer = 10000;
        const std::size_t bound = rtp_packet_queue::kDefaultCapacity;
        rtp_packet_queue queue;
        auto packet = MakeRtp(0, 1, 0, 1, 0);
        std::atomic<int> ready{0};
        std::atomic<std::size_t> accepted{0};
        std::vector<std::thread> threads;
        for (int id = 0; id < producers; ++id) {
            threads.emplace_back([&] {
                ++ready;
                // Each thread waits here until all have started, so that the pushes really
                // overlap.
                while (ready < producers) {
                }
                std::size_t mine = 0;
                for (int i = 0; i < kPerProducer; ++i) {
                    mine += queue.push(packet) ? 1 : 0;
                }
                accepted += mine;
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_LE(accepted, bound);
        // Under contention a push may be refused a little before the queue is full, so an exact
        // count is not required. More than half the bound must still get in, and accepted plus
        // dropped has to equal the number of attempts.
        EXPECT_GT(accepted, bound / 2);
        EXPECT_EQ(accepted + queue.take_dropped(),
                  static_cast<std::size_t>(producers) * kPerProducer);
        std::size_t taken = 0;
        while (queue.pop()) {
            ++taken;
        }
        EXPECT_EQ(taken, accepted);
        // Nothing is left behind to hold room once taken.
        EXPECT_EQ(queue.size(), 0u);
        std::size_t refilled = 0;
        // One try more than the bound, from a single thread. Without contention the limit is
        // exact, so just the last push fails, and the use count is one per entry plus the local
        // pointer.
        for (std::size_t i = 0; i <= bound; ++i) {
            refilled += queue.push(packet) ? 1 : 0;
        }
        EXPECT_EQ(refilled, bound);
        EXPECT_EQ(packet.use_count(), static_cast<long>(bound) + 1);
    }
}

// Producers retry until a push succeeds, so all 4 * 20000 packets arrive in the end. The SSRC
// carries the producer and the timestamp its running number.
TEST(RtpPacketQueueTest, ConcurrentProducersLoseNothingAndKeepTheirOrder) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 20000;
    rtp_packet_queue queue(1000);
    std::atomic<int> ready{0};
    std::vector<std::thread> producers;
    // Each producer writes only its own element, and the sum is read after the threads have been
    // joined.
    std::vector<int> refused(kProducers, 0);
    for (int id = 0; id < kProducers; ++id) {
        producers.emplace_back([&, id] {
            ++ready;
            while (ready < kProducers) {
            }
            for (int i = 0; i < kPerProducer; ++i) {
                auto p = std::make_shared<Packet>();
                p->ssrc = static_cast<std::uint32_t>(id);
                p->timestamp = static_cast<std::uint32_t>(i);
                while (!queue.push(p)) {
                    ++refused[id];
                    std::this_thread::yield();
                }
            }
        });
    }
    // Starts at -1 in a signed type so that the first packet, with timestamp 0, already counts as
    // greater.
    std::vector<std::int64_t> last(kProducers, -1);
    int received = 0;
    while (received < kProducers * kPerProducer) {
        auto p = queue.pop();
        if (!p) {
            std::this_thread::yield();
            continue;
        }
        // Strictly greater rules out both a swap and a repeat within one producer. Together with
        // the full total this means that nothing was lost.
        ASSERT_GT(static_cast<std::int64_t>(p->timestamp), last[p->ssrc]);
        last[p->ssrc] = p->timestamp;
        ++received;
    }
    for (auto& t : producers) {
        t.join();
    }
    EXPECT_FALSE(queue.pop());
    int totalRefused = 0;
    for (int r : refused) {
        totalRefused += r;
    }
    // Every refused attempt counts as a drop, even though the same packet was accepted on a later
    // try.
    EXPECT_EQ(queue.take_dropped(), static_cast<std::uint32_t>(totalRefused));
    EXPECT_EQ(queue.size(), 0u);
}

// --- enable and disable on a real clock thread ---

class ClockedInputTest : public ::testing::Test {
protected:
    // The order of the members matters at the end: the input is last and goes first, while the
    // sinks, the clock and the simulated time it relies on still exist.
    zor::base::test::SimulatedClock m_sim;
    std::shared_ptr<DispatcherClock> m_clock =
        std::make_shared<DispatcherClock>(zor::base::Thread::Normal, "rtpinclk");
    test::FrameSink m_frames;
    test::StatRecorder m_stats;
    TestInput m_input{MEDIA_STREAM_AUDIO, "clocked"};

    void SetUp() override {
        test::ConnectSinks(m_input, m_frames, m_stats);
        // The clock has to be set before the input is enabled or disabled; without one, a disable
        // does not notify the sinks.
        m_input.media_clock = m_clock;
    }
};

TEST_F(ClockedInputTest, DisableFromAnotherThreadEmptiesTheQueueOnTheClockThread) {
    m_input.enable();
    // Marked as started so that the disable has a chain to stop. Without it no "stop" would be
    // recorded.
    m_input.mark_started();
    for (int i = 0; i < 10; ++i) {
        Deliver(m_input, MakeRtp(0, static_cast<std::uint16_t>(i), 0, 5));
    }
    EXPECT_EQ(m_input.queued_packets(), 10u);
    m_input.disable();
    // Returned only after the clock thread emptied the queue and stopped
    // the chain.
    EXPECT_EQ(m_input.queued_packets(), 0u);
    EXPECT_EQ(m_frames.events, std::vector<std::string>{"stop"});
    EXPECT_FALSE(m_input.is_started());
    // The ten packets were thrown away, not handed to a last tick.
    EXPECT_TRUE(m_input.taken.empty());
}

// Here the caller is the clock thread itself, so a disable that queued work there and waited for
// it would never return. The flag is read inside the call to show that the queue is empty by the
// time disable is back.
TEST_F(ClockedInputTest, DisableOnTheClockThreadRunsAtOnce) {
    m_input.enable();
    Deliver(m_input, MakeRtp(0, 1, 0, 5));
    bool emptied = false;
    m_clock->GetDispatcher()->SyncCall([&] {
        m_input.disable();
        emptied = m_input.queued_packets() == 0;
    });
    EXPECT_TRUE(emptied);
    EXPECT_TRUE(m_frames.events.empty());  // never started: no OnStop
}

// The receiving thread reads the switch while the graph flips it; once the
// receiver is gone, a last disable leaves nothing in the hand-over queue.
TEST_F(ClockedInputTest, ReceivingWhileTheGraphSwitchesLeavesNothingAfterTheLastDisable) {
    std::atomic<bool> receiving{true};
    std::thread receiver([&] {
        // The counter wraps from 65535 to 0, so the loop runs until the flag is cleared.
        for (std::uint16_t sequence = 0; receiving; ++sequence) {
            Deliver(m_input, MakeRtp(0, sequence, 0, 5));
        }
    });
    // A packet can pass the enabled check just before a disable empties the queue and be pushed
    // just after it. That is why the queue is not checked inside this loop.
    for (int i = 0; i < 50; ++i) {
        m_input.enable();
        m_input.disable();
    }
    receiving = false;
    receiver.join();
    // The input is already disabled at this point. The call must empty the queue all the same,
    // because the receiver may have left a packet behind after the last switch.
    m_input.disable();
    EXPECT_FALSE(m_input.is_enabled());
    EXPECT_EQ(m_input.queued_packets(), 0u);
}

// Without a clock there is no thread to hand the work to. The queue and the started state are
// cleared in the call itself, and no "stop" reaches the sink although the input was started.
TEST(RTPInputBaseTest, DisableWithoutAClockClearsWithoutNotifying) {
    test::FrameSink frames;
    test::StatRecorder stats;
    TestInput input(MEDIA_STREAM_AUDIO, "noclock");
    test::ConnectSinks(input, frames, stats);
    input.enable();
    input.mark_started();
    Deliver(input, MakeRtp(0, 1, 0, 5));
    input.disable();
    EXPECT_EQ(input.queued_packets(), 0u);
    EXPECT_FALSE(input.is_started());
    EXPECT_TRUE(frames.events.empty());
}

}  // namespace
}  // namespace zor::medialib
