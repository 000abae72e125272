/*
 * Tests how TextRTPInput turns RTP packets of T.140 text into frames. Deliver hands packets in, a
 * media clock tick sends the collected frames to the connected sink, and a simulated clock moves
 * time for the rules on silent senders. The tests then compare frames, pin events, statistics and
 * log lines. The last test puts the real T140Depacketizer behind the input.
 */
#include "zor/medialib/TextRTPInput.h"

#include "zor/medialib/Media.h"
#include "zor/medialib/T140Depacketizer.h"

#include "LogCapture.h"
#include "RtpInputTestSupport.h"
#include "SimulatedClock.h"
#include "T140TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using test::Deliver;

// Two payload types are registered for the same T.140 class, so that a test can switch between
// them while a stream is running.
constexpr std::uint8_t kT140 = 98;
constexpr std::uint8_t kOtherT140 = 99;

// By default a packet carries the marker and 4 bytes; tests pass false for a part that does not
// end its message.
std::shared_ptr<Packet> Text(std::uint16_t seq, std::uint32_t stamp, std::uint32_t ssrc,
                             bool marker = true, std::uint8_t pt = kT140,
                             std::uint32_t length = 4) {
    auto p = test::MakeRtp(pt, seq, stamp, ssrc, length);
    p->marker = marker;
    return p;
}

// The clock and the sinks are declared ahead of m_input, so they are constructed before it and
// destroyed after it.
class TextRTPInputTest : public ::testing::Test {
protected:
    zor::base::test::SimulatedClock m_sim;
    test::FrameSink m_frames;
    test::StatRecorder m_stats;
    TextRTPInput m_input{MEDIA_STREAM_TEXT, "text"};
    zor::net::test::LogCapture m_log{"rtpinput.text", zor::log::Priority::Info};

    void SetUp() override {
        test::ConnectSinks(m_input, m_frames, m_stats);
        m_input.add_media_properties(CompressedMedia(true, PayloadClass::T140, kT140, 1000, 0));
        m_input.add_media_properties(
            CompressedMedia(true, PayloadClass::T140, kOtherT140, 1000, 0));
        m_input.enable();
    }
    // Delivering alone pushes no frame; tests call this to have the collected packets sent
    // downstream.
    void Tick() { m_input.on_media_clock_event({}); }
    // (timestamp, sequence numbers) of every delivered frame.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>> Frames() const {
        std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>> out;
        for (const auto& f : m_frames.frames) {
            std::vector<std::uint16_t> seqs;
            for (const auto& b : f.blocks) {
                seqs.push_back(b.sequence_number);
            }
            // The blocks of a frame share one timestamp, so the first block's stands for the
            // frame. A frame without blocks is listed with 0.
            out.emplace_back(f.blocks.empty() ? 0 : f.blocks[0].timestamp, seqs);
        }
        return out;
    }
};

using FrameList = std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>>;

TEST_F(TextRTPInputTest, GroupsOneTicksPacketsIntoFramesByStampOldestFirst) {
    // Packet 3 arrives first but belongs to the newer stamp 200. It therefore follows the frame of
    // stamp 100 and shares its own frame with packet 4, whose marker stays on its own block.
    Deliver(m_input, Text(3, 200, 5, false));
    Deliver(m_input, Text(1, 100, 5));
    Deliver(m_input, Text(4, 200, 5));
    EXPECT_TRUE(m_frames.frames.empty());
    Tick();
    EXPECT_EQ(Frames(), (FrameList{{100, {1}}, {200, {3, 4}}}));
    EXPECT_EQ(m_frames.events, (std::vector<std::string>{"change", "start", "frame", "frame"}));
    EXPECT_EQ(m_frames.frames[1].blocks[0].flags & MEMBLK_FLAG_MARKER, 0u);
    EXPECT_NE(m_frames.frames[1].blocks[1].flags & MEMBLK_FLAG_MARKER, 0u);
    EXPECT_EQ(m_input.get_current_ssrc(), 5u);
    EXPECT_EQ(m_stats.frames, 2u);
    EXPECT_EQ(m_input.get_frame_count(), 0u);
    // Stamps compare across the wrap.
    Deliver(m_input, Text(6, 5, 5));
    // Stamp 5 lies 21 ticks after 0xFFFFFFF0 modulo 2^32, so the numerically larger stamp is the
    // older one and is delivered first.
    Deliver(m_input, Text(5, 0xFFFFFFF0u, 5));
    Tick();
    EXPECT_EQ(Frames()[2], (FrameList::value_type{0xFFFFFFF0u, {5}}));
    EXPECT_EQ(Frames()[3], (FrameList::value_type{5, {6}}));
}

// Zero is an ordinary RTP timestamp and must not be taken for "no timestamp".
TEST_F(TextRTPInputTest, AcceptsTimeStampZero) {
    Deliver(m_input, Text(1, 0, 5));
    Tick();
    EXPECT_EQ(Frames(), (FrameList{{0, {1}}}));
    EXPECT_EQ(m_input.get_statistics().received, 1u);
}

TEST_F(TextRTPInputTest, FollowsOneSenderAndLetsAnotherTakeOverAfterFiveSilentSeconds) {
    Deliver(m_input, Text(1, 100, 0xA));
    Tick();
    // B and C while A is heard: dropped, each logged once, nothing restarts.
    for (std::uint16_t i = 0; i < 3; ++i) {
        // The senders are written in hex and logged in decimal: 0xA is 10, 0xB is 11 and 0xC is
        // 12. Their packets must not touch the statistics of the followed sender, whose received
        // count stays at 1.
        Deliver(m_input, Text(static_cast<std::uint16_t>(50 + i), 300 + i, 0xB));
        Deliver(m_input, Text(static_cast<std::uint16_t>(70 + i), 300 + i, 0xC));
    }
    Tick();
    EXPECT_EQ(m_log.Count("packets of SSRC 11 dropped while SSRC 10 is followed"), 1u);
    EXPECT_EQ(m_log.Count("packets of SSRC 12 dropped while SSRC 10 is followed"), 1u);
    EXPECT_EQ(Frames(), (FrameList{{100, {1}}}));
    EXPECT_EQ(m_input.get_statistics().received, 1u);

    // One millisecond short of five seconds the packet of 0xB is still refused; at exactly 5000 ms
    // the next one takes over.
    m_sim.Advance(4999ms);
    Deliver(m_input, Text(60, 400, 0xB));
    Tick();
    EXPECT_EQ(Frames().size(), 1u);

    m_sim.Advance(1ms);  // A silent for 5 s
    Deliver(m_input, Text(61, 500, 0xB));
    // The former sender speaks again right after the takeover and is now itself the one that is
    // dropped. A change of sender stops the output and starts it anew, as the events below show.
    Deliver(m_input, Text(2, 200, 0xA));
    Tick();
    EXPECT_EQ(m_log.Count("SSRC 11 takes over from SSRC 10, silent for 5000 ms"), 1u);
    EXPECT_EQ(m_input.get_current_ssrc(), 0xBu);
    EXPECT_EQ(Frames(), (FrameList{{100, {1}}, {500, {61}}}));
    EXPECT_EQ(m_frames.events, (std::vector<std::string>{"change", "start", "frame", "stop",
                                                         "change", "start", "frame"}));
    EXPECT_EQ(m_log.Count("packets of SSRC 10 dropped while SSRC 11 is followed"), 1u);
    // The new sender's record starts afresh.
    EXPECT_EQ(m_input.get_statistics().received, 1u);
    // Packet 60 was refused before the takeover, so the new record begins with 61 alone.
    EXPECT_EQ(m_input.get_statistics().highest_sequence, 61);
}

TEST_F(TextRTPInputTest, CountsPacketsAndWrapsForTheReport) {
    std::map<std::uint32_t, reception_stats> report;
    m_input.query_reception_statistics(report);
    EXPECT_TRUE(report.empty());
    // The numbers run 65534, 65535, 0, which makes one wrap: the extended highest is 65536 + 0.
    // The late 65533 raises the packet count to 4 but leaves the highest as it is.
    Deliver(m_input, Text(65534, 100, 9));
    Deliver(m_input, Text(65535, 200, 9));
    Deliver(m_input, Text(0, 300, 9));
    Deliver(m_input, Text(65533, 50, 9));  // older: counted, not the highest
    Tick();
    m_input.query_reception_statistics(report);
    ASSERT_EQ(report.count(9), 1u);
    EXPECT_EQ(report[9].received_packets, 4u);
    EXPECT_EQ(report[9].extended_highest_sequence, 65536u);
    EXPECT_TRUE(report[9].new_stream);
    m_input.query_reception_statistics(report);
    // The first query reports the stream as new; the second one no longer does.
    EXPECT_FALSE(report[9].new_stream);
    EXPECT_EQ(m_stats.packets, 4u);
}

TEST_F(TextRTPInputTest, DropsDuplicatesUnknownTypesOutOfRangeSendersAndOversizedFrames) {
    Deliver(m_input, Text(5, 100, 7));
    Deliver(m_input, Text(5, 100, 7));
    Deliver(m_input, Text(6, 100, 7, true, 111));
    Tick();
    EXPECT_EQ(m_log.Count("failed to insert packet, seq 5, marker, discarded 0, duplicated 1"), 1u);
    EXPECT_EQ(m_log.Count("Received packet with unrecognized ptype 111"), 1u);
    EXPECT_EQ(Frames(), (FrameList{{100, {5}}}));

    // 47 packets of 1400 bytes are over 64 KiB.
    for (std::uint16_t i = 0; i < 47; ++i) {
        // 46 packets would make 64400 bytes and stay below the limit; the 47th brings the frame to
        // 65800. The whole frame is dropped and counted as one.
        Deliver(m_input, Text(static_cast<std::uint16_t>(10 + i), 200, 7, i == 46, kT140, 1400));
    }
    Tick();
    EXPECT_EQ(m_log.Count("frame ts:200 over 65536 bytes, discarded"), 1u);
    EXPECT_EQ(Frames().size(), 1u);
    EXPECT_EQ(m_stats.dropped_frames, 1u);

    TextRTPInput restricted(MEDIA_STREAM_TEXT, "restricted");
    zor::net::test::LogCapture log("rtpinput.restricted");
    test::FrameSink frames;
    test::StatRecorder stats;
    test::ConnectSinks(restricted, frames, stats);
    restricted.add_media_properties(CompressedMedia(true, PayloadClass::T140, kT140, 1000, 0));
    restricted.ssrc_range({100, 200});
    restricted.enable();
    // Sender 99 lies just below the range and must not become the followed one, so 150 is accepted
    // right after it.
    Deliver(restricted, Text(1, 100, 99));
    Deliver(restricted, Text(2, 200, 150));
    restricted.on_media_clock_event({});
    EXPECT_EQ(log.Count("packet's SSRC (99) is outside SSRC range [100, 200]"), 1u);
    ASSERT_EQ(frames.frames.size(), 1u);
    EXPECT_EQ(restricted.get_current_ssrc(), 150u);
}

TEST_F(TextRTPInputTest, ARefusedFrameIsRetriedAfterACallbackSwitchAndElseLoggedAsDropped) {
    m_frames.frame_result = Error::DeserializationFailed;
    Deliver(m_input, Text(1, 100, 7));
    Tick();
    EXPECT_EQ(m_log.Count("98(t140) frame dropped ts:100 seq(1-1), reason:87"), 1u);
    EXPECT_EQ(m_stats.dropped_frames, 1u);

    // A downstream callback that switches the payload type and asks again.
    class Switching : public test::FrameSink {
    public:
        Error OnFrame(IPutBufferPin* pin, mem_block* block) override {
            // The base class records the frame first, so the size is 1 on the first offer and 2 on
            // the retry. Its return value is ignored, because this override decides the result.
            test::FrameSink::OnFrame(pin, block);
            if (frames.size() == 1) {
                // The refusing sink leaves a callback on the block, which the input runs before it
                // gives the frame up. The callback requests payload type 99, the output restarts
                // with that media, and the same frame is offered again.
                block->callback = [](MediaChainProcessor* p) {
                    p->process(MediaChainProcessor::request{std::nullopt, kOtherT140});
                    return 1;
                };
                return Error::DeserializationFailed;
            }
            return Error::Success;
        }
    } switching;
    m_input.find_pin(OUT_PIN_NAME)->connect(&switching.in);
    Deliver(m_input, Text(2, 200, 7));
    Tick();
    EXPECT_EQ(switching.events,
              (std::vector<std::string>{"frame", "stop", "change", "start", "frame"}));
    EXPECT_EQ(m_input.get_active_media()->payload_type, kOtherT140);
    // Still 1 from the first half of the test: the frame accepted on the retry is not counted as
    // dropped.
    EXPECT_EQ(m_stats.dropped_frames, 1u);
}

TEST_F(TextRTPInputTest, WithTheDepacketizerAMessageIsDeliveredOnceOnItsMarker) {
    T140Depacketizer depacketizer;
    test::CopyingSink text;
    m_input.find_pin(OUT_PIN_NAME)->connect(depacketizer.find_pin(IN_PIN_NAME));
    depacketizer.find_pin(OUT_PIN_NAME)->connect(&text.in);
    // One message over two ticks, then an unmarked frame the next one ends.
    Deliver(m_input, Text(1, 1000, 7, false));
    Tick();
    Deliver(m_input, Text(2, 1000, 7, true));
    Tick();
    Deliver(m_input, Text(3, 2000, 7, false));
    Tick();
    // Sequence number 4 is missing and the stamp has moved on, so the unmarked text of stamp 2000
    // yields no chain of its own; the next chain starts with stamp 3000.
    Deliver(m_input, Text(5, 3000, 7, true));
    Tick();
    m_sim.Advance(3s);
    Deliver(m_input, Text(6, 4000, 7, false));
    Tick();
    m_sim.Advance(2s);
    // The parts of stamp 4000 are two seconds apart, and the test expects no chain for them even
    // though the second one has the marker. The count therefore stays at 2.
    Deliver(m_input, Text(7, 4000, 7, true));
    Tick();
    ASSERT_EQ(text.chains.size(), 2u);
    EXPECT_EQ(text.chains[0][0].bytes.size(), 8u);
    EXPECT_EQ(text.chains[0][0].timestamp, 1000u);
    EXPECT_EQ(text.chains[1][0].timestamp, 3000u);
    EXPECT_EQ(text.events, (std::vector<std::string>{"change", "start", "frame", "frame"}));
}

}  // namespace
}  // namespace zor::medialib
