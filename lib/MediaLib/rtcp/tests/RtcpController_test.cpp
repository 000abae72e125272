/*
 * Drives an RtcpController on a simulated clock and checks what it sends, what it passes to its
 * handlers and what it logs. A report test starts the controller, moves time on with Advance and
 * takes with Sent the compounds that left since the last call, so each Sent also clears the way
 * for the next count. Receive feeds in a peer's packets, whose results appear in feedback_ and
 * stats. Settings of a started controller are changed on the dispatcher through SyncCall, apart
 * from SetEndpointURL, which one test calls from its own thread. The interval arithmetic is
 * checked on its own from value tables.
 */
#include "zor/medialib/RtcpController.h"

#include "zor/base/SettingsIO.h"
#include "zor/medialib/SettingKeys.h"

#include "LogCapture.h"
#include "RtcpControllerTestSupport.h"
#include "TestFiles.h"

#include <thread>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using test::RtcpControllerFixture;
using zor::base::NtpTime;
using Packets = std::vector<std::unique_ptr<ControlPacket>>;

// --- interval ---

struct MinimumCase {
    // Zero is a legal input and gives the 500 ms floor, not the 5 s ceiling that a very low
    // bitrate such as 1 gets.
    unsigned kbps;
    std::chrono::nanoseconds minimum;
};

class MinimumInterval : public ::testing::TestWithParam<MinimumCase> {};

// The formula meets the floor at 720 kbit/s (360 / 720 = 0.5 s) and the ceiling at 72 (360 / 72 =
// 5 s). One step below 720, 360 / 719 gives 500.695410 ms, which shows that the result keeps its
// nanoseconds. 64 would give 5.625 s and is cut to 5 s.
TEST_P(MinimumInterval, FollowsTheTransmitBitrate) {
    RtcpController c("interval");
    c.SetTransmitBitrate(GetParam().kbps);
    EXPECT_EQ(c.get_minimum_send_interval(), GetParam().minimum);
    // The maximum stays at 500 ms for every bitrate and can lie below the minimum. It is no upper
    // limit: next_send_interval uses its distance from the minimum as the width of the random
    // part.
    EXPECT_EQ(c.get_maximum_send_interval(), 500ms);
}

// 360 / kbit/s seconds within [500 ms, 5 s]; 0 counts as too small.
INSTANTIATE_TEST_SUITE_P(Table, MinimumInterval,
                         ::testing::Values(MinimumCase{0, 500ms}, MinimumCase{720, 500ms},
                                           MinimumCase{100000, 500ms},
                                           MinimumCase{719, 500695410ns}, MinimumCase{500, 720ms},
                                           MinimumCase{72, 5s}, MinimumCase{64, 5s},
                                           MinimumCase{1, 5s}));

// The random value is an argument, so the result is fixed for a given row and the edges of the
// span can be hit exactly.
struct NextCase {
    std::chrono::nanoseconds minimum, maximum;
    std::uint32_t random;
    std::chrono::nanoseconds next;
};

class NextInterval : public ::testing::TestWithParam<NextCase> {};

// The span is minimum less maximum in whole milliseconds, and random is taken modulo that span.
// For 720 ms and 500 ms the span is 220: random 219 gives 720 + 219 = 939 ms, while 220 wraps
// round to 720 ms.
TEST_P(NextInterval, IsTheMinimumPlusTheRandomPartOfTheSpan) {
    const NextCase c = GetParam();
    EXPECT_EQ(RtcpController::next_send_interval(c.minimum, c.maximum, c.random), c.next);
}

// The first and last rows have a span of zero whole milliseconds, where a modulo would divide by
// zero. The minimum must come back unchanged there, whatever the random value is.
INSTANTIATE_TEST_SUITE_P(
    Table, NextInterval,
    ::testing::Values(NextCase{500ms, 500ms, 12345, 500ms},              // >= 720 kbit/s
                      NextCase{720ms, 500ms, 0, 720ms},                  // 500 kbit/s
                      NextCase{720ms, 500ms, 219, 939ms},                // [720, 940)
                      NextCase{720ms, 500ms, 220, 720ms},                //
                      NextCase{5s, 500ms, 4499, 9499ms},                 // 64 kbit/s: [5 s, 9.5 s)
                      NextCase{5s, 500ms, 0xFFFFFFFF, 5s + 795ms},       // 2^32-1 mod 4500
                      NextCase{500695410ns, 500ms, 777, 500695410ns}));  // span under 1 ms

// --- reports ---

class RtcpControllerTest : public RtcpControllerFixture {};
class RtcpInputStatisticsTest : public RtcpControllerFixture {};

// At the 500 ms minimum the random span is empty, so the report time is exact. One nanosecond
// before the limit nothing may have left, and the second report is timed from the first in the
// same way.
TEST_F(RtcpControllerTest, TheFirstReportLeavesOneIntervalAfterStartThenEvery500Ms) {
    Start();
    Advance(500ms - 1ns);
    EXPECT_TRUE(Sent().empty());
    Advance(1ns);
    auto first = Sent();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(Types(*first[0]), (std::vector<unsigned>{ControlPacket::RR, ControlPacket::SDES}));
    Advance(499ms);
    EXPECT_TRUE(Sent().empty());
    Advance(1ms);
    EXPECT_EQ(Sent().size(), 1u);
}

// The first report is expected to hold an RR alone. Once SetEndpointURL has been called, the next
// one must add an SDES with exactly one chunk and one item, so neither an old CNAME nor a second
// one may linger.
TEST_F(RtcpControllerTest, TheCompoundCarriesTheCnameOfOurSsrcAndNothingWithoutUrl) {
    Start(0, "");
    Advance(500ms);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Types(*sent[0]), std::vector<unsigned>{ControlPacket::RR});

    controller.SetEndpointURL("sip:alice@example.com");  // from this thread
    // Media sent in this interval turns the leading packet into an SR. The SDES is therefore
    // looked up as the packet after the first, whatever kind the first one is.
    SendMedia();
    Advance(500ms);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* sdes = dynamic_cast<const SDESPacket*>(sent[0]->First()->next);
    ASSERT_NE(sdes, nullptr);
    ASSERT_EQ(sdes->chunks.size(), 1u);
    EXPECT_EQ(sdes->chunks[0].ssrc, OurSsrc());
    ASSERT_EQ(sdes->chunks[0].items.size(), 1u);
    EXPECT_EQ(sdes->chunks[0].items[0].type, SDESPacket::CNAME);
    EXPECT_EQ(sdes->chunks[0].items[0].text, "sip:alice@example.com");
}

// Runs three intervals: with media, without and with media again. The middle one must fall back to
// an RR, which shows that the choice is made anew for each report and is not kept once an SR has
// gone out.
TEST_F(RtcpControllerTest, AnSrGoesOutOnlyWhenMediaWasSentSinceTheLastOne) {
    Start();
    SendMedia();
    SendMedia();
    Advance(500ms);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* sr = dynamic_cast<const SRPacket*>(sent[0]->First());
    ASSERT_NE(sr, nullptr);
    ASSERT_TRUE(sr->sender_info);
    EXPECT_EQ(sr->sender_info->ssrc, OurSsrc());
    // Two SendMedia calls count as 2 packets and 200 octets, so 100 octets for each packet.
    EXPECT_EQ(sr->sender_info->packet_count, 2u);
    EXPECT_EQ(sr->sender_info->octet_count, 200u);

    Advance(500ms);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->First()->packet_type, ControlPacket::RR) << "nothing sent since";

    SendMedia();
    Advance(500ms);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->First()->packet_type, ControlPacket::SR);
}

// One pair of input statistics at two successive reports, with the loss figures that the second
// report must carry.
struct BlockCase {
    const char* what;
    reception_stats before, after;
    // Lost packets of the interval as a share of 256, cut to a whole number and held at 255
    // because the field on the wire is one octet.
    std::uint32_t fraction;
    // The total as sent, not the loss of the interval. Only the fraction is computed from the
    // difference between the two reports.
    std::uint32_t cumulative;
};

class ReportBlocks : public RtcpControllerFixture,
                     public ::testing::WithParamInterface<BlockCase> {};

// Gives each case the same sequence number and jitter, which the test then expects unchanged in
// the block. Only the loss figures and the new-stream mark vary from case to case.
reception_stats Rs(std::uint32_t lost, std::uint32_t received, bool fresh = false) {
    reception_stats s;
    s.cumulative_lost = lost;
    s.received_packets = received;
    s.extended_highest_sequence = 0x10005;
    s.jitter = 33;
    s.new_stream = fresh;
    return s;
}

// The first report only sets the baseline from the before figures, and the Sent call after it
// throws that compound away. The second report then covers the step from before to after, which is
// what the fraction is computed from.
TEST_P(ReportBlocks, FractionLostOverTheInterval) {
    const BlockCase c = GetParam();
    input.stats = {{0xABC, c.before}};
    Start();
    Advance(500ms);
    Sent();
    input.stats = {{0xABC, c.after}};
    Advance(500ms);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* rr = dynamic_cast<const ReceiversPacket*>(sent[0]->First());
    ASSERT_NE(rr, nullptr);
    ASSERT_EQ(rr->report_count, 1u);
    const ReceiverInfo* b = rr->Receivers();
    EXPECT_EQ(b->ssrc, 0xABCu);
    EXPECT_EQ(b->fraction_lost, c.fraction) << c.what;
    EXPECT_EQ(b->cumulative_lost, c.cumulative) << c.what;
    EXPECT_EQ(b->extended_highest_sequence, 0x10005u);
    EXPECT_EQ(b->jitter, 33u);
    EXPECT_EQ(b->last_sr, 0u);
    EXPECT_EQ(b->delay_since_last_sr, 0u) << "no SR from the peer yet";
}

// Fraction = lost x 256 / (lost + received), both as differences: 10 x 256 / 100 = 25.6 gives 25,
// and 40 x 256 / 40 = 256 is held at 255. A new stream counts from zero, 10 x 256 / 40 = 64. In
// the last row 0x900000 of 0x1000000 gives 144, and the total keeps its low 23 bits, 0x100000.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportBlocks,
    ::testing::Values(BlockCase{"10 of 100", Rs(0, 0), Rs(10, 90), 25, 10},
                      BlockCase{"no change", Rs(5, 50), Rs(5, 50), 0, 5},
                      BlockCase{"all lost reports 255", Rs(0, 50), Rs(40, 50), 255, 40},
                      BlockCase{"loss count went back", Rs(40, 50), Rs(30, 90), 0, 30},
                      BlockCase{"new stream against zero", Rs(100, 1000), Rs(10, 30, true), 64, 10},
                      BlockCase{"23 bits of cumulative loss", Rs(0, 0), Rs(0x900000, 0x700000), 144,
                                0x100000}));

// The peer's SR arrives at 100 ms and our report leaves at 500 ms, so the block must state a delay
// of 0.4 s in units of 1/65536 s, about 26214.
TEST_F(RtcpControllerTest, BlocksEchoThePeersLastSrAndTheDelaySinceIt) {
    input.stats = {{0xABC, Rs(0, 10)}};
    Start();
    Advance(100ms);
    auto sr = std::make_unique<SRPacket>();
    // The block echoes the middle 32 bits of this NTP time: the low half of the seconds, 0x5678,
    // followed by the high half of the fraction, 0x9ABC.
    sr->SetSender(new SenderInfo(0xABC, NtpTime(0x12345678, 0x9ABCDEF0), 1, 2, 3));
    Packets p;
    p.push_back(std::move(sr));
    ASSERT_EQ(Receive(std::move(p)), Error::Success);
    // Drops whatever has been sent up to now, so that the count below covers the report at 500 ms
    // alone.
    Sent();
    Advance(400ms);  // the report at 500 ms
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* rr = dynamic_cast<const ReceiversPacket*>(sent[0]->First());
    ASSERT_NE(rr, nullptr);
    ASSERT_EQ(rr->report_count, 1u);
    EXPECT_EQ(rr->Receivers()->last_sr, 0x56789ABCu);
    EXPECT_NEAR(rr->Receivers()->delay_since_last_sr, 0.4 * 65536, 1.0);
}

// Each round delivers an SR together with an RR from another SSRC. The count must end at 2 and the
// last SSRC at 0xDEF, so 0x999 may touch neither figure. Before the first SR both read 0.
TEST_F(RtcpControllerTest, CountsThePeersSenderReportsAndKeepsTheLastSsrc) {
    Start();
    EXPECT_EQ(controller.sender_reports_received(), 0u);
    EXPECT_EQ(controller.last_sender_report_ssrc(), 0u);
    for (std::uint32_t ssrc : {0xABCu, 0xDEFu}) {
        auto sr = std::make_unique<SRPacket>();
        sr->SetSender(new SenderInfo(ssrc, NtpTime(1, 0), 1, 2, 3));
        Packets p;
        p.push_back(std::move(sr));
        // A receiver report alone is no sender report.
        p.push_back(Rr(0x999));
        ASSERT_EQ(Receive(std::move(p)), Error::Success);
    }
    EXPECT_EQ(controller.sender_reports_received(), 2u);
    EXPECT_EQ(controller.last_sender_report_ssrc(), 0xDEFu);
}

// The report count in an RTCP header has five bits, so one packet holds at most 31 blocks. The 33
// sources split into 31 and 2, and the SDES still comes last in the compound.
TEST_F(RtcpControllerTest, MoreThan31SourcesGoIntoAnAdditionalRrOfTheSameCompound) {
    for (std::uint32_t s = 1; s <= 33; ++s) {
        input.stats[s] = Rs(0, 10);
    }
    Start();
    Advance(500ms);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Types(*sent[0]),
              (std::vector<unsigned>{ControlPacket::RR, ControlPacket::RR, ControlPacket::SDES}));
    const auto* first = dynamic_cast<const ReceiversPacket*>(sent[0]->First());
    const auto* second = dynamic_cast<const ReceiversPacket*>(sent[0]->First()->next);
    EXPECT_EQ(first->report_count, 31u);
    ASSERT_EQ(second->report_count, 2u);
    // The blocks run in ascending SSRC order, so the second packet starts with source 32.
    EXPECT_EQ(second->Receivers()->ssrc, 32u);
    EXPECT_EQ(second->Receivers()->next->ssrc, 33u);
}

TEST_F(RtcpControllerTest, RoundTripTimeFromTheEchoedSenderReport) {
    Start();
    SendMedia();
    Advance(500ms);
    auto sent = Sent();
    const auto* sr = dynamic_cast<const SRPacket*>(sent.at(0)->First());
    ASSERT_NE(sr, nullptr);
    const NtpTime ntp = sr->sender_info->ntp;
    // Rebuilds the value a peer would echo. The shift pushes the upper 16 bits of the seconds out
    // of the 32-bit word, and the upper 16 bits of the fraction fill the lower half.
    const std::uint32_t lsr = (ntp.seconds << 16) | (ntp.fraction >> 16);

    struct Step {
        std::chrono::milliseconds after;  // since the SR left
        std::uint32_t dlsr;               // 1/65536 s
        int rtt, average;                 // ms to the handler
        // What the statistics callback gets: the single sample, not the smoothed average, so the
        // second step expects 100 here and 190 in the average.
        std::uint32_t statisticsRtt;
    };
    // 300 - 100 = 200; then 0.9 x 200 + 0.1 x 100 = 190; a DLSR not
    // below the elapsed time gives 1 ms, to the statistics too (their 0 is
    // "not measured").
    const Step steps[] = {
        {300ms, 6554, 200, 200, 200}, {400ms, 19661, 100, 190, 100}, {500ms, 65536, 1, 171, 1}};
    std::chrono::milliseconds elapsed = 0ms;
    for (const Step& s : steps) {
        // The steps count from the moment the SR left, so the clock moves only by the difference
        // to the step before: 300 ms, then 100 ms, then 100 ms.
        m_clock.Advance(s.after - elapsed);
        elapsed = s.after;
        SendMedia();
        std::vector<std::unique_ptr<ControlPacket>> p;
        p.push_back(Rr(OurSsrc(), lsr, s.dlsr));
        ASSERT_EQ(Receive(std::move(p)), Error::Success);
        ASSERT_FALSE(feedback_.rtts.empty());
        EXPECT_EQ(feedback_.rtts.back().first, std::chrono::milliseconds(s.rtt));
        EXPECT_EQ(feedback_.rtts.back().second, std::chrono::milliseconds(s.average));
        ASSERT_FALSE(stats.reports.empty());
        EXPECT_EQ(stats.reports.back().rtt, s.statisticsRtt);
    }
    EXPECT_EQ(feedback_.rtts.size(), 3u);
}

// This LSR belongs to no SR we sent, so no round trip can be computed. Loss and jitter do not
// depend on it and must still reach the handler and the statistics: 64 / 256 = 0.25, and 9000 /
// 90000 s = 100 ms.
TEST_F(RtcpControllerTest, AnUnknownLsrGivesNoRoundTripButTheOtherFigures) {
    Start();
    SendMedia();
    std::vector<std::unique_ptr<ControlPacket>> p;
    p.push_back(Rr(OurSsrc(), 0x12345678, 0, 9000, 64, 0xFFFFFF));
    ASSERT_EQ(Receive(std::move(p)), Error::Success);
    EXPECT_TRUE(feedback_.rtts.empty());
    ASSERT_EQ(feedback_.fractions.size(), 1u);
    EXPECT_DOUBLE_EQ(feedback_.fractions[0], 0.25);
    ASSERT_EQ(stats.reports.size(), 1u);
    // 0xFFFFFF is -1 as a signed 24-bit number, which duplicates can cause. It is reported as 0
    // instead of a huge loss.
    EXPECT_EQ(stats.reports[0].lost, 0u) << "negative cumulative loss";
    EXPECT_EQ(stats.reports[0].jitter, 100ms) << "9000 at 90 kHz";
    EXPECT_EQ(stats.reports[0].rtt, 0u);
}

TEST_F(RtcpControllerTest, SmoothingKeepsNinetyPercent) {
    // 16000 ms average, then a 1 ms sample: trunc(14400 + 0.1) = 14400.
    Start();
    SendMedia();
    Advance(500ms);
    auto sent = Sent();
    const auto* sr = dynamic_cast<const SRPacket*>(sent.at(0)->First());
    ASSERT_NE(sr, nullptr);
    const std::uint32_t lsr =
        (sr->sender_info->ntp.seconds << 16) | (sr->sender_info->ntp.fraction >> 16);
    m_clock.Advance(16s);
    SendMedia();
    std::vector<std::unique_ptr<ControlPacket>> p;
    p.push_back(Rr(OurSsrc(), lsr, 0));
    Receive(std::move(p));
    p.clear();
    // A DLSR of 16 s equals the whole time since the SR, which leaves nothing for the round trip,
    // so the sample becomes the 1 ms minimum.
    p.push_back(Rr(OurSsrc(), lsr, 16u << 16));
    Receive(std::move(p));
    ASSERT_EQ(feedback_.rtts.size(), 2u);
    EXPECT_EQ(feedback_.rtts[0].second, 16000ms);
    EXPECT_EQ(feedback_.rtts[1].first, 1ms);
    EXPECT_EQ(feedback_.rtts[1].second, 14400ms);
}

// The first round trip seeds the average (RFC 6298's SRTT); later samples
// move it by a tenth of their difference, however small, so a steady round
// trip a few milliseconds above the first is reached.
TEST_F(RtcpControllerTest, TheAverageReachesASteadyRoundTripJustAboveTheFirst) {
    Start();
    SendMedia();
    Advance(500ms);
    auto sent = Sent();
    const auto* sr = dynamic_cast<const SRPacket*>(sent.at(0)->First());
    ASSERT_NE(sr, nullptr);
    const std::uint32_t lsr =
        (sr->sender_info->ntp.seconds << 16) | (sr->sender_info->ntp.fraction >> 16);
    // The DLSR is 0, so the whole time since the SR counts as round trip. A failed ASSERT leaves
    // only this lambda; the test goes on, and the size checks further down catch a missing sample.
    const auto receive = [&] {
        SendMedia();
        std::vector<std::unique_ptr<ControlPacket>> p;
        p.push_back(Rr(OurSsrc(), lsr, 0));
        ASSERT_EQ(Receive(std::move(p)), Error::Success);
    };
    m_clock.Advance(100ms);
    receive();
    ASSERT_EQ(feedback_.rtts.size(), 1u);
    EXPECT_EQ(feedback_.rtts[0].second, 100ms) << "seeded by the first";
    m_clock.Advance(9ms);
    // Sixty samples shrink the 9 ms gap to 9 x 0.9^60, about 0.016 ms. The average must keep its
    // fraction between samples: cut to whole milliseconds it would stay at 100, since 0.9 x 100 +
    // 0.1 x 109 = 100.9.
    for (int i = 0; i < 60; ++i) {
        receive();
    }
    ASSERT_EQ(feedback_.rtts.size(), 61u);
    EXPECT_EQ(feedback_.rtts.back().first, 109ms);
    EXPECT_EQ(feedback_.rtts.back().second, 109ms);
}

// Asking for an early report removes the random part only. The report leaves exactly 5 s after the
// start, or after the report before it, instead of somewhere up to 9.5 s.
TEST_F(RtcpControllerTest, ExpireAsapKeepsTheMinimumSpacing) {
    m_dispatcher->SyncCall([&] { controller.SetTransmitBitrate(64); });  // 5 s .. 9.5 s
    Start();
    m_dispatcher->SyncCall([&] { controller.expire_timer_asap(); });
    Advance(5s - 1ns);
    EXPECT_TRUE(Sent().empty());
    Advance(1ns);
    EXPECT_EQ(Sent().size(), 1u);
    m_dispatcher->SyncCall([&] { controller.expire_timer_asap(); });
    Advance(5s - 1ns);
    EXPECT_TRUE(Sent().empty()) << "never earlier than the minimum after the last report";
    Advance(1ns);
    EXPECT_EQ(Sent().size(), 1u);
}

// Walks through three kinds of failure. A dropped datagram is counted but not logged, while a
// network failure and a missing destination are each logged with their code. No failure may stop
// the timer.
TEST_F(RtcpControllerTest, SendFailuresAreLoggedAndTheReportsGoOn) {
    zor::net::test::LogCapture log("medialib.rtcpcontroller.graph", zor::log::Priority::Error);
    Start();
    sink.result = Error::DatagramDropped;
    Advance(500ms);
    Advance(500ms);
    EXPECT_EQ(transceiver.dropped_datagrams(), 2u);
    EXPECT_TRUE(log.Messages(zor::log::Priority::Error).empty());
    sink.result = Error::NetworkFailure;
    Advance(500ms);
    EXPECT_EQ(log.Count("Unable to send RTCP packet, error code 13"), 1u);
    m_dispatcher->SyncCall([&] { transceiver.set_destination({}); });
    Advance(500ms);
    EXPECT_EQ(log.Count("Unable to send RTCP packet, error code 6"), 1u);
    // Four reports fell due, but the one without a destination never reached the sink: two dropped
    // and one failed make three.
    EXPECT_EQ(Sent().size(), 3u);
}

// The setters take kbit/s and the getter returns bit/s. Lowering the cap cuts the current value at
// once. A cap of 0 means no limit, but the rate rises only with the next SetReceiveBitrate.
TEST_F(RtcpControllerTest, ReceiveBitrateCap) {
    m_dispatcher->SyncCall([&] {
        controller.SetReceiveBitrate(2000);
        EXPECT_EQ(controller.get_receive_bitrate(), 2000000u);
        controller.SetMaximumReceiveBitrate(1500);
        EXPECT_EQ(controller.get_receive_bitrate(), 1500000u);
        controller.SetReceiveBitrate(1800);
        EXPECT_EQ(controller.get_receive_bitrate(), 1500000u) << "capped";
        controller.SetMaximumReceiveBitrate(0);
        EXPECT_EQ(controller.get_receive_bitrate(), 1500000u) << "not raised";
        controller.SetReceiveBitrate(1800);
        EXPECT_EQ(controller.get_receive_bitrate(), 1800000u);
    });
}

TEST_F(RtcpControllerTest, SettingsAreReadOnce) {
    zor::test::TempDir dir;
    auto io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    long error = 0;
    io.WriteBoolean(settingkeys::ENABLE_BANDWIDTH_ADAPTATION, false, error);
    io.WriteDouble(settingkeys::DELAY_DIFF_UPPER_THRESHOLD, 0.7, error);
    m_dispatcher->SyncCall([&] {
        EXPECT_TRUE(controller.is_bandwidth_adaptation_enabled());
        controller.LoadKnowledge(io);
        EXPECT_FALSE(controller.is_bandwidth_adaptation_enabled());
        EXPECT_DOUBLE_EQ(controller.delay_diff_upper_threshold(), 0.7);
        // This key is not written to the file, so the built-in default must survive the load.
        EXPECT_DOUBLE_EQ(controller.packet_loss_upper_threshold(), 0.03);
        EXPECT_NE(controller.bandwidth_test_settings(), nullptr);
    });
    // Changes the file after the first load. The second LoadKnowledge must not pick the change up,
    // so the value stays false.
    io.WriteBoolean(settingkeys::ENABLE_BANDWIDTH_ADAPTATION, true, error);
    m_dispatcher->SyncCall([&] {
        controller.LoadKnowledge(io);
        EXPECT_FALSE(controller.is_bandwidth_adaptation_enabled());
    });
}

// A set of negotiated feedback bits and the adapter kind they must lead to.
struct AdapterCase {
    std::uint32_t feedback;
    int kind;  // -1: base stays
};

class AdapterChoice : public RtcpControllerFixture,
                      public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(AdapterChoice, ByTheNegotiatedFeedback) {
    Start(GetParam().feedback);
    m_dispatcher->SyncCall([&] {
        ASSERT_NE(controller.adapter(), nullptr);
        const int kind = GetParam().kind;
        // A kind of -1 stands for the base adapter, whose own kind reads 0. That row also expects
        // takes_loss_reports to be false, which a plain 0 in the table could not express.
        EXPECT_EQ(static_cast<int>(controller.adapter()->kind()), kind < 0 ? 0 : kind);
        EXPECT_EQ(controller.takes_loss_reports(), kind >= 0) << "fakes support key frames";
        const bool microsoft = kind == static_cast<int>(RtcpController::adapter_kind::microsoft);
        EXPECT_EQ(transceiver.parser().GetProfileExtensionParser() != nullptr, microsoft);
    });
}

// 0x80 alone gives kind 1, but together with 0x40 (0xC0) it gives kind 2, so 0x40 has precedence.
// The rows with a single bit fix the kind for each of the others.
INSTANTIATE_TEST_SUITE_P(Table, AdapterChoice,
                         ::testing::Values(AdapterCase{0, -1}, AdapterCase{0x1, 1},
                                           AdapterCase{0x8, 1}, AdapterCase{0x40, 2},
                                           AdapterCase{0x100, 2}, AdapterCase{0xC0, 2},
                                           AdapterCase{0x80, 1}));

// The start count is read before Stop, while the controller still holds the adapter. The 2 s
// afterwards would have covered four reports at the 500 ms spacing.
TEST_F(RtcpControllerTest, StopDropsTheAdapterAndTheTimers) {
    Start(0x1);
    ASSERT_NE(made, nullptr);
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(made->starts, 1);
        controller.Stop();
        EXPECT_EQ(controller.adapter(), nullptr);
        EXPECT_FALSE(controller.is_started());
    });
    Advance(2s);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

TEST_F(RtcpInputStatisticsTest, TheBaseAdapterKeepsTheReceiveLossAndCapacity) {
    Start();
    m_dispatcher->SyncCall([&] {
        auto* a = controller.adapter();
        ASSERT_NE(a, nullptr);
        controller.on_updated_input_statistics(true, 100, 0, 4000, 800000, 0.0);
        // The second call comes within the same second: the capacity moves on to 4100, but the
        // loss history takes no second sample and stays at one entry.
        controller.on_updated_input_statistics(false, 101, 0, 4100, 800000, 0.0);  // < 1 s
        EXPECT_EQ(a->capacity(), 4100u);
        EXPECT_EQ(a->receive_loss().size(), 1u);
    });
    // Moves well past the one-second limit, so that the next call is taken as a new loss sample.
    m_clock.Advance(10s);
    m_dispatcher->SyncCall([&] {
        controller.on_updated_input_statistics(false, 580, 20, 4100, 800000, 0.0);
        EXPECT_EQ(controller.adapter()->receive_loss().get_level(), 1u) << "20 of 1440 + 20";
    });
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

TEST_F(RtcpInputStatisticsTest, PacketCountersAreLoggedEveryFiveSecondsAtDebug) {
    // Must stand before the controller below, which decides at construction whether to count. The
    // last part of the logger name is the name given to that controller.
    zor::net::test::LogCapture log("medialib.rtcpcontroller.counted", zor::log::Priority::Debug);
    RtcpController counted("counted");  // counts: debug was on when it was made
    RRPacket rr(0x77);
    // Writes an RR out and parses it back to get a compound as it would arrive from the network.
    // The test keeps it and passes the same one in ten times.
    std::vector<std::uint8_t> bytes(rr.Length());
    rr.Fill(bytes.data());
    const auto compound = RtcpParser().Parse(bytes.data(), static_cast<unsigned>(bytes.size()));
    ASSERT_TRUE(compound);
    m_dispatcher->SyncCall([&] {
        counted.Start(m_dispatcher.get());
        for (int i = 0; i < 10; ++i) {
            counted.OnRtcpPacket(compound.get());
        }
    });
    // One report tick per step: the simulated clock jumps, the ticks follow.
    for (int i = 0; i < 9; ++i) {
        Advance(500ms);
    }
    // Nine steps make 4.5 s, so nothing may be logged yet. The tenth completes the period, and 10
    // packets over 5 s read as 2 pps.
    EXPECT_EQ(log.Count("incoming packets: 10 (2 pps), outgoing packets: 0 (0 pps)"), 0u);
    Advance(500ms);
    EXPECT_EQ(log.Count("incoming packets: 10 (2 pps), outgoing packets: 0 (0 pps)"), 1u);
    EXPECT_EQ(log.Count("incoming nack packets: 0, outgoing nack packets: 0"), 1u);
    EXPECT_EQ(log.Count("incoming fir packets: 0, outgoing fir packets: 0"), 1u);
    for (int i = 0; i < 10; ++i) {
        Advance(500ms);
    }
    EXPECT_EQ(log.Count("incoming packets: 0 (0 pps), outgoing packets: 0 (0 pps)"), 1u)
        << "cleared for the next period";
    // Stops the local controller on its dispatcher before it goes out of scope, so that no timer
    // tick is left to reach it.
    m_dispatcher->SyncCall([&] { counted.Stop(); });
}

}  // namespace
}  // namespace zor::medialib
