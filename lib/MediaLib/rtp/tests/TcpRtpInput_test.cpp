#include "zor/medialib/TcpRtpInput.h"

#include "zor/medialib/Media.h"

#include "LogCapture.h"
#include "RtpInputTestSupport.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using test::Deliver;
using test::MakeRtp;

class TcpRtpInputTest : public ::testing::Test {
protected:
    zor::base::test::SimulatedClock m_sim;
    test::FrameSink m_frames;
    test::StatRecorder m_stats;
    TcpRtpInput m_input{MEDIA_STREAM_VIDEO, "tcp"};

    void SetUp() override {
        test::ConnectSinks(m_input, m_frames, m_stats);
        m_input.add_media_properties(CompressedMedia(true, PayloadClass::H264, 96, 90000, 0));
        m_input.add_media_properties(CompressedMedia(true, PayloadClass::H264, 97, 90000, 0));
        m_input.enable();
    }
    void Tick() { m_input.on_media_clock_event({}); }
    std::vector<std::uint16_t> FrameSequences() const {
        std::vector<std::uint16_t> out;
        for (const auto& f : m_frames.frames) {
            for (const auto& b : f.blocks) {
                out.push_back(b.sequence_number);
            }
        }
        return out;
    }
};

TEST_F(TcpRtpInputTest, FirstRegistrationBecomesActiveAndTheFirstPacketStartsTheChain) {
    EXPECT_EQ(m_input.get_active_media()->payload_type, 96u);
    EXPECT_EQ(m_input.get_active_ssrc_set(true), RTPInputBase::ssrc_set{0});
    EXPECT_TRUE(m_input.get_ssrc_set().empty());

    Deliver(m_input, MakeRtp(96, 100, 9000, 0xABC));
    EXPECT_TRUE(m_frames.events.empty());  // nothing before the tick
    Tick();
    EXPECT_EQ(m_frames.events, (std::vector<std::string>{"change", "start", "frame"}));
    EXPECT_TRUE(m_input.is_started());
    EXPECT_EQ(m_input.get_current_ssrc(), 0xABCu);
    EXPECT_EQ(m_input.get_active_ssrc_set(false), RTPInputBase::ssrc_set{0xABC});
    ASSERT_EQ(m_frames.media_changes.size(), 1u);
    EXPECT_EQ(static_cast<CompressedMedia&>(*m_frames.media_changes[0]).payload_type, 96u);
}

TEST_F(TcpRtpInputTest, PacketsOfOneTimestampAreSeparateFramesOnTheSameTick) {
    Deliver(m_input, MakeRtp(96, 1, 3000, 7));
    Deliver(m_input, MakeRtp(96, 2, 3000, 7));
    Tick();
    ASSERT_EQ(m_frames.frames.size(), 2u);
    EXPECT_EQ(FrameSequences(), (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(m_stats.frames, 2u);
    EXPECT_EQ(m_stats.packets, 2u);
    EXPECT_EQ(m_input.get_frame_count(), 0u);
}

TEST_F(TcpRtpInputTest, ABurstIsTakenAHundredPacketsPerTick) {
    for (int i = 0; i < 250; ++i) {
        Deliver(m_input, MakeRtp(96, static_cast<std::uint16_t>(i), 3000u * i, 7));
    }
    const std::size_t expected[] = {100, 200, 250, 250};
    for (std::size_t n : expected) {
        Tick();
        EXPECT_EQ(m_frames.frames.size(), n);
        EXPECT_EQ(m_input.get_frame_count(), 0u);
    }
    const auto seqs = FrameSequences();
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        ASSERT_EQ(seqs[i], i);
    }
}

TEST_F(TcpRtpInputTest, StatisticsCountPacketsAndWrapsButNoJitterOrLoss) {
    std::map<std::uint32_t, reception_stats> report;
    m_input.query_reception_statistics(report);
    EXPECT_TRUE(report.empty());

    // Irregular arrivals would give jitter; this input does not compute it.
    const std::uint16_t seqs[] = {65534, 65535, 0, 1, 3};
    for (int i = 0; i < 5; ++i) {
        m_sim.Advance(std::chrono::milliseconds(7 * i * i));
        Deliver(m_input, MakeRtp(96, seqs[i], 3000u * i, 9));
    }
    Deliver(m_input, MakeRtp(96, 2, 9000, 9));  // older than the highest
    Tick();
    m_input.query_reception_statistics(report);
    ASSERT_EQ(report.count(9), 1u);
    EXPECT_EQ(report[9].received_packets, 6u);
    EXPECT_EQ(report[9].extended_highest_sequence, 0x10003u);
    EXPECT_EQ(report[9].cumulative_lost, 0u);
    EXPECT_EQ(report[9].jitter, 0u);
    EXPECT_TRUE(report[9].new_stream);
    m_input.query_reception_statistics(report);
    EXPECT_FALSE(report[9].new_stream);
}

TEST_F(TcpRtpInputTest, ANewSourceRestartsTheChainAndItsRecord) {
    Deliver(m_input, MakeRtp(96, 10, 100, 1));
    Deliver(m_input, MakeRtp(96, 11, 200, 1));
    Deliver(m_input, MakeRtp(96, 500, 900, 2));   // new SSRC
    Deliver(m_input, MakeRtp(97, 501, 1000, 2));  // payload type change
    Tick();
    // A tick processes its packets first and plays the frames afterwards.
    EXPECT_EQ(m_frames.events,
              (std::vector<std::string>{"change", "start", "stop", "change", "start", "stop",
                                        "change", "start", "frame", "frame", "frame", "frame"}));
    EXPECT_EQ(m_input.get_active_media()->payload_type, 97u);
    EXPECT_EQ(m_input.get_statistics().received, 2u);  // cleared on the SSRC change only
    EXPECT_EQ(m_input.get_statistics().highest_sequence, 501);
}

TEST_F(TcpRtpInputTest, RefusedMediaChangeLeavesItStoppedButFramesFlow) {
    m_frames.change_result = Error::MediaNotSupported;
    zor::net::test::LogCapture log("rtpinput.tcp");
    Deliver(m_input, MakeRtp(96, 1, 100, 4));
    Deliver(m_input, MakeRtp(96, 2, 200, 4));
    Tick();
    EXPECT_EQ(m_frames.events, (std::vector<std::string>{"change", "frame", "frame"}));
    EXPECT_FALSE(m_input.is_started());
    EXPECT_EQ(log.Count("Received error code 0x24 from OnMediaChange"), 1u);
    EXPECT_EQ(log.Count("OnStop/OnMediaChange/OnStart failed with err: 24, resetting"), 1u);
}

TEST_F(TcpRtpInputTest, UnknownPayloadTypeIsDroppedAndAnEmptyPacketIsAnEmptyFrame) {
    zor::net::test::LogCapture log("rtpinput.tcp");
    Deliver(m_input, MakeRtp(98, 1, 100, 4));
    Deliver(m_input, MakeRtp(96, 2, 100, 4, 0));
    Tick();
    EXPECT_EQ(log.Count("Received packet with unrecognized ptype 98"), 1u);
    ASSERT_EQ(m_frames.frames.size(), 1u);
    EXPECT_TRUE(m_frames.frames[0].blocks.empty());
    // An empty frame is refused by the pin and reported as dropped.
    EXPECT_EQ(m_stats.packets, 1u);
}

TEST_F(TcpRtpInputTest, TimestampZeroIsAnOrdinaryPacket) {
    Deliver(m_input, MakeRtp(96, 40, 0, 4));
    Deliver(m_input, MakeRtp(96, 41, 3000, 4));
    Tick();
    EXPECT_EQ(FrameSequences(), (std::vector<std::uint16_t>{40, 41}));
    ASSERT_EQ(m_frames.frames.size(), 2u);
    EXPECT_EQ(m_frames.frames[0].blocks[0].timestamp, 0u);
    EXPECT_TRUE(m_input.is_started());
}

TEST_F(TcpRtpInputTest, DownstreamResultsAreCounted) {
    Deliver(m_input, MakeRtp(96, 1, 100, 4));
    Tick();
    m_frames.frame_result = Error::NotPassedOn;
    Deliver(m_input, MakeRtp(96, 2, 200, 4));
    Tick();
    m_frames.frame_result = Error::InvalidInput;
    Deliver(m_input, MakeRtp(96, 3, 300, 4));
    Tick();
    EXPECT_EQ(m_stats.skipped, 1u);
    EXPECT_EQ(m_stats.dropped, 1u);
    EXPECT_EQ(m_stats.dropped_frames, 1u);
}

TEST_F(TcpRtpInputTest, MediaTimeFollowsTheTimestamps) {
    std::vector<std::shared_ptr<Packet>> packets = {
        MakeRtp(96, 1, 90000, 4), MakeRtp(96, 2, 135000, 4), MakeRtp(96, 3, 90000 - 9, 4)};
    for (auto& p : packets) {
        Deliver(m_input, p);
    }
    Tick();
    // The first packet counts from timestamp 0 of a fresh input.
    EXPECT_EQ(packets[0]->media_time, 1000000000);
    EXPECT_EQ(packets[1]->media_time, 1500000000);
    EXPECT_EQ(packets[2]->media_time, 1500000000 - 500100000);
}

TEST_F(TcpRtpInputTest, HandOverOverflowIsReportedAndDisableEmptiesEverything) {
    for (int i = 0; i < 4003; ++i) {
        Deliver(m_input, MakeRtp(96, static_cast<std::uint16_t>(i), 0, 4));
    }
    Tick();
    EXPECT_EQ(m_stats.dropped_reports, std::vector<std::uint32_t>{3});
    EXPECT_EQ(m_frames.frames.size(), 100u);
    m_input.disable();
    EXPECT_EQ(m_input.queued_packets(), 0u);
    // Without a media clock the chain is not told.
    EXPECT_EQ(m_frames.events.back(), "frame");
    EXPECT_FALSE(m_input.is_started());
    // Disabled: delivering and ticking do nothing.
    Deliver(m_input, MakeRtp(96, 9, 0, 4));
    Tick();
    EXPECT_EQ(m_frames.frames.size(), 100u);
    m_input.enable();
    EXPECT_EQ(m_input.get_active_ssrc_set(true), RTPInputBase::ssrc_set{0});
}

}  // namespace
}  // namespace zor::medialib
