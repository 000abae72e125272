/*
 * Checks how a Frame collects packets: they hang in a singly linked chain through Packet::next,
 * kept in sequence order modulo 65536, with counts and arrival bounds updated as packets are
 * inserted. Hand-made packets cover ordering, duplicates, payload type rules, the lost-packet mask
 * and the release of a very long chain. The last test runs the same code on packets from a real
 * H.264 sender, which needs gst-launch-1.0 on the machine.
 */
#include "zor/medialib/Frame.h"

#include "zor/medialib/Packet.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using time_point = Frame::time_point;

// Timestamp and ssrc are the same for all packets made here, so tests vary just the sequence
// number, payload type and arrival time.
std::shared_ptr<Packet> MakePacket(std::uint16_t seq, std::uint8_t pt = 96,
                                   time_point arrival = time_point(1s)) {
    auto p = std::make_shared<Packet>();
    p->sequence_number = seq;
    p->payload_type = pt;
    p->timestamp = 3000;
    p->ssrc = 77;
    p->arrival_time = arrival;
    return p;
}

// Walks the chain from first_packet to the null link. Reading the links themselves, and not
// packet_count, reveals a packet that was counted but not linked, or linked in the wrong place.
std::vector<std::uint16_t> Order(const Frame& f) {
    std::vector<std::uint16_t> out;
    for (const Packet* p = f.first_packet.get(); p != nullptr; p = p->next.get()) {
        out.push_back(p->sequence_number);
    }
    return out;
}

TEST(Frame, TakesTheFirstPacketsFields) {
    const time_point playout(5s);
    // The flag leaves the payload type open to replacement, and the last argument is kept as the
    // frame's time. With one packet, both arrival bounds are its arrival and both ends of the
    // chain are the same packet.
    Frame f(MakePacket(10, 97, time_point(2s)), true, playout);
    EXPECT_EQ(f.ssrc, 77u);
    EXPECT_EQ(f.payload_type, 97);
    EXPECT_EQ(f.timestamp, 3000u);
    EXPECT_TRUE(f.payload_type_open);
    EXPECT_EQ(f.time, playout);
    EXPECT_EQ(f.earliest_arrival, time_point(2s));
    EXPECT_EQ(f.latest_arrival, time_point(2s));
    EXPECT_EQ(f.first_sequence_number, 10);
    EXPECT_EQ(f.last_sequence_number, 10);
    EXPECT_EQ(f.packet_count, 1u);
    EXPECT_EQ(f.first_packet, f.last_packet);
    EXPECT_FALSE(f.next);
    EXPECT_FALSE(f.skip);
    EXPECT_FALSE(f.late_by_adjustment);
}

// sequence must not be empty, since its first entry builds the frame. order lists each number
// once, so it also gives the expected packet_count: {4, 6, 5, 4, 5} leaves 3 packets and 2
// duplicates.
struct InsertCase {
    const char* name;
    std::vector<std::uint16_t> sequence;  // first makes the frame
    std::vector<std::uint16_t> order;
    std::uint32_t duplicates;
};

class FrameInserts : public testing::TestWithParam<InsertCase> {};

// Order has to follow the distance modulo 65536, not plain size: 0 is one step after 65535, so
// {65535, 0, 65534} must end as 65534, 65535, 0. A plain comparison would put 0 first.
TEST_P(FrameInserts, SequenceOrderModulo65536) {
    const InsertCase& c = GetParam();
    Frame f(MakePacket(c.sequence[0]), false, time_point());
    for (std::size_t i = 1; i < c.sequence.size(); ++i) {
        f.Insert(MakePacket(c.sequence[i]), false);
    }
    EXPECT_EQ(Order(f), c.order);
    EXPECT_EQ(f.duplicate_count, c.duplicates);
    EXPECT_EQ(f.packet_count, c.order.size());
    EXPECT_EQ(f.first_sequence_number, c.order.front());
    EXPECT_EQ(f.last_sequence_number, c.order.back());
    EXPECT_EQ(f.first_packet->sequence_number, c.order.front());
    EXPECT_EQ(f.last_packet->sequence_number, c.order.back());
    EXPECT_EQ(f.last_packet->next, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameInserts,
    testing::Values(InsertCase{"InOrder", {1, 2, 3}, {1, 2, 3}, 0},
                    InsertCase{"Reversed", {3, 2, 1}, {1, 2, 3}, 0},
                    InsertCase{"Middle", {1, 5, 3, 4, 2}, {1, 2, 3, 4, 5}, 0},
                    InsertCase{"AcrossTheWrap", {65535, 0, 65534}, {65534, 65535, 0}, 0},
                    InsertCase{"DuplicateAfterWrap", {65535, 0, 65534, 0}, {65534, 65535, 0}, 1},
                    InsertCase{"DuplicateFirstAndMiddle", {4, 6, 5, 4, 5}, {4, 5, 6}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Frame, PayloadTypeMismatchIsRefusedUnlessOpenOrAny) {
    Frame f(MakePacket(1, 96), false, time_point());
    // A refused packet raises rejected_count and stays out of the chain, so 2 is missing from the
    // order below.
    EXPECT_FALSE(f.Insert(MakePacket(2, 97), false));
    EXPECT_EQ(f.rejected_count, 1u);
    EXPECT_EQ(f.packet_count, 1u);
    EXPECT_TRUE(f.Insert(MakePacket(3, 97), true));  // FEC joins whatever its type
    EXPECT_EQ(f.payload_type, 96);
    EXPECT_EQ(Order(f), (std::vector<std::uint16_t>{1, 3}));
}

TEST(Frame, OpenPayloadTypeIsReplacedOnce) {
    Frame f(MakePacket(1, 120), true, time_point());  // started by an FEC packet
    EXPECT_TRUE(f.Insert(MakePacket(2, 121), true));  // any: no replacement
    EXPECT_EQ(f.payload_type, 120);
    EXPECT_TRUE(f.payload_type_open);
    // The first insert that is not "any" settles the type: 120 becomes 96 and the frame closes, so
    // 97 is refused afterwards. Had the FEC packet before it closed the frame, this media packet
    // would be turned away.
    EXPECT_TRUE(f.Insert(MakePacket(3, 96), false));
    EXPECT_EQ(f.payload_type, 96);
    EXPECT_FALSE(f.payload_type_open);
    EXPECT_FALSE(f.Insert(MakePacket(4, 97), false));
    EXPECT_EQ(f.rejected_count, 1u);
}

TEST(Frame, ArrivalBoundsTakeInEveryPacketDuplicatesToo) {
    Frame f(MakePacket(5, 96, time_point(10ms)), false, time_point());
    f.Insert(MakePacket(6, 96, time_point(30ms)), false);
    // The duplicate is not linked, but its 5 ms arrival still moves the lower bound down from 10
    // ms.
    f.Insert(MakePacket(5, 96, time_point(5ms)), false);  // duplicate, still an arrival
    EXPECT_EQ(f.earliest_arrival, time_point(5ms));
    EXPECT_EQ(f.latest_arrival, time_point(30ms));
    EXPECT_EQ(f.duplicate_count, 1u);
}

// The top bit of mask stands for previous + 1 and lower bits for the numbers after it; a set bit
// is a lost packet. With previous 9 and packets 10, 11 and 13, bits 15 and 14 stay clear and bit
// 13, for 12, is set. A previous of 0 means none is known, so counting starts at the first packet:
// for {4, 6}, bit 14 is 5.
struct LostCase {
    const char* name;
    std::vector<std::uint16_t> packets;
    std::uint16_t previous;
    std::uint16_t mask;
};

class FrameLostPackets : public testing::TestWithParam<LostCase> {};

TEST_P(FrameLostPackets, Mask) {
    const LostCase& c = GetParam();
    Frame f(MakePacket(c.packets[0]), false, time_point());
    for (std::size_t i = 1; i < c.packets.size(); ++i) {
        f.Insert(MakePacket(c.packets[i]), false);
    }
    // Neither start value is an expected result, so the checks prove that both outputs are
    // written.
    std::uint16_t mask = 0xAAAA;
    std::uint16_t firstLost = 0xAAAA;
    f.GetLostPacketsData(mask, firstLost, c.previous);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(firstLost, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameLostPackets,
                         testing::Values(LostCase{"GapBeforeLast", {10, 11, 13}, 9, 1u << 13},
                                         LostCase{"AcrossTheWrap", {65535, 1}, 65534, 1u << 14},
                                         LostCase{"NoneLost", {10, 11}, 9, 0},
                                         LostCase{"LeadingLoss", {12}, 9, (1u << 15) | (1u << 14)},
                                         LostCase{"NoPreviousStartsAtFirst", {4, 6}, 0, 1u << 14}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Frame, LostPacketsOfAnEmptyFrame) {
    // A null first packet makes an empty frame. With nothing received all 16 bits are set, and
    // firstLost is previous + 1 modulo 65536: 65535 gives 0 and 99 gives 100.
    Frame f(nullptr, false, time_point());
    std::uint16_t mask = 0;
    std::uint16_t firstLost = 0;
    f.GetLostPacketsData(mask, firstLost, 65535);
    EXPECT_EQ(mask, 0xFFFF);
    EXPECT_EQ(firstLost, 0);
    f.GetLostPacketsData(mask, firstLost, 99);
    EXPECT_EQ(firstLost, 100);
}

// A long frame is released without deep recursion; packets still held
// elsewhere keep their own link.
TEST(Frame, LongChainsAreReleasedIteratively) {
    std::shared_ptr<Packet> kept;
    {
        Frame f(MakePacket(0), false, time_point());
        Packet* tail = f.first_packet.get();
        // The chain is linked by hand because the numbers wrap several times in 200000 packets,
        // and Insert would take the repeats for duplicates. The raw tail stays valid because the
        // link before it owns the packet.
        for (std::uint32_t s = 1; s < 200000; ++s) {
            auto p = MakePacket(static_cast<std::uint16_t>(s));
            // The last packet but one is held from outside, so it outlives the frame, and the
            // release must leave its link to the final packet in place.
            if (s == 199998) {
                kept = p;
            }
            tail->next = p;
            tail = p.get();
        }
    }
    ASSERT_NE(kept->next, nullptr);
    // 199999 is cut to 16 bits: 199999 - 3 * 65536 = 3391.
    EXPECT_EQ(kept->next->sequence_number, static_cast<std::uint16_t>(199999));
}

// H.264 from a real packetiser (GStreamer's rtph264pay, small MTU so that
// frames span several packets), framed by RFC 4571 lengths in a file. The
// packets are parsed, reordered and partly duplicated (seeded), and assembled
// by timestamp: each frame must come out in sequence order with the marker on
// its last packet only, and frames must follow each other without gaps.
TEST(FrameFromRealSender, GStreamerH264PacketsAssembleIntoFrames) {
    zor::test::TempDir dir;
    const std::string file = dir.Path("h264.rtp");
    const auto run = zor::test::RunTool(
        "gst-launch-1.0 -q videotestsrc num-buffers=12 ! video/x-raw,width=320,height=240 ! "
        "x264enc key-int-max=4 ! rtph264pay mtu=300 pt=96 ! rtpstreampay ! filesink location=" +
            zor::test::ShellQuote(file) + " 2>&1",
        60);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string bytes = zor::test::ReadWholeFile(file);

    packet_object_pool pool;
    std::vector<std::shared_ptr<Packet>> packets;
    for (std::size_t pos = 0; pos + 2 <= bytes.size();) {
        // The length is two bytes, high byte first: 0x01 0x2C gives 300. The casts to uint8_t come
        // before the shift because plain char may be signed, and a byte from 0x80 up would
        // otherwise turn negative.
        const std::size_t length = (std::size_t{static_cast<std::uint8_t>(bytes[pos])} << 8) |
                                   static_cast<std::uint8_t>(bytes[pos + 1]);
        ASSERT_LE(pos + 2 + length, bytes.size());
        auto p = Packet::parse(reinterpret_cast<const std::uint8_t*>(bytes.data() + pos + 2),
                               static_cast<std::uint32_t>(length), {}, &pool);
        ASSERT_NE(p, nullptr) << "datagram at " << pos;
        EXPECT_EQ(p->payload_type, 96);
        EXPECT_LE(p->Length(), 300u);
        packets.push_back(p);
        pos += 2 + length;
    }
    // With 12 frames, more than 24 packets means more than two per frame on average, so ordering
    // within a frame is really exercised.
    ASSERT_GT(packets.size(), 24u);  // frames of several packets

    // Shuffle within windows of 8 and send every fifth packet twice.
    std::mt19937 rng(2024);
    std::vector<std::shared_ptr<Packet>> arriving;
    for (std::size_t i = 0; i < packets.size(); i += 8) {
        std::vector<std::shared_ptr<Packet>> window(
            packets.begin() + static_cast<std::ptrdiff_t>(i),
            packets.begin() + static_cast<std::ptrdiff_t>(std::min(i + 8, packets.size())));
        std::shuffle(window.begin(), window.end(), rng);
        arriving.insert(arriving.end(), window.begin(), window.end());
    }
    std::map<std::uint32_t, std::unique_ptr<Frame>> frames;
    std::uint32_t duplicates = 0;
    for (std::size_t i = 0; i < arriving.size(); ++i) {
        const int copies = i % 5 == 0 ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            // Each arrival is a separate object, because Insert links packets through their own
            // next field; the same object offered twice would not act as a second datagram.
            auto p = pool.clone(arriving[i]);
            auto it = frames.find(p->timestamp);
            if (it == frames.end()) {
                frames.emplace(p->timestamp, std::make_unique<Frame>(p, false, time_point()));
            } else if (!it->second->Insert(p, false)) {
                // Every packet has the same payload type, so a refusal here can only be a
                // duplicate. The second copy follows the first at once and always finds it in the
                // frame.
                ++duplicates;
            }
        }
    }
    EXPECT_EQ(frames.size(), 12u);

    std::uint32_t totalDuplicates = 0;
    std::size_t totalPackets = 0;
    const Frame* previous = nullptr;
    // The stream's timestamps grow; walk frames in timestamp order.
    for (const auto& [timestamp, frame] : frames) {
        totalDuplicates += frame->duplicate_count;
        totalPackets += frame->packet_count;
        EXPECT_EQ(frame->rejected_count, 0u);
        std::uint16_t expected = frame->first_sequence_number;
        for (const Packet* p = frame->first_packet.get(); p != nullptr; p = p->next.get()) {
            EXPECT_EQ(p->sequence_number, expected);
            EXPECT_EQ(p->marker, p->next == nullptr) << "marker only on the last packet";
            ++expected;
        }
        if (previous != nullptr) {
            // Frames must join without a gap; the cast brings last + 1 back into 16 bits, so 65535
            // is followed by 0.
            EXPECT_EQ(frame->first_sequence_number,
                      static_cast<std::uint16_t>(previous->last_sequence_number + 1));
        }
        // Both start at 1 so that the zeros expected below must have been written by the call.
        std::uint16_t mask = 1;
        std::uint16_t firstLost = 1;
        frame->GetLostPacketsData(mask, firstLost,
                                  static_cast<std::uint16_t>(frame->first_sequence_number - 1));
        EXPECT_EQ(mask, 0);  // complete: the walk ends at the last packet
        EXPECT_EQ(firstLost, 0);
        previous = frame.get();
    }
    EXPECT_EQ(totalDuplicates, duplicates);
    EXPECT_EQ(totalPackets, packets.size());
}

}  // namespace
}  // namespace zor::medialib
