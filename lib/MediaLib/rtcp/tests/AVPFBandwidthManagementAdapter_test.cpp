/*
 * Drives the AVPF adapter through a controller and inspects the datagrams it sends. StartAvpf
 * wires the controller with a factory for the adapter; the tests then report losses, received
 * packets or statistics, and SentFeedback parses what reached the sink since the last call. Direct
 * calls on the adapter run through SyncCall on the dispatcher, and Advance moves the time, so
 * timer limits can be tested to the millisecond. The cases cover key-frame requests, TMMBR and
 * TMMBN handling, the receive-rate control and decoding by tshark.
 */
#include "zor/medialib/AVPFBandwidthManagementAdapter.h"

#include "zor/base/SettingsIO.h"
#include "zor/medialib/SettingKeys.h"

#include "RtcpControllerTestSupport.h"
#include "TestFiles.h"
#include "TsharkTestSupport.h"

#include <limits>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Adapter = RtcpController::AVPFBandwidthManagementAdapter;
using test::RtcpControllerFixture;

// The lower of the two SSRCs that ActiveInput reports at first, which is the one TMMBR and TMMBN
// are expected to name.
constexpr std::uint32_t kPeerSsrc = 0x5000;

// A received stream the test turns on and off.
class ActiveInput : public test::StatsInput {
public:
    ssrc_set get_active_ssrc_set(bool) const override { return active; }
    ssrc_set active{kPeerSsrc + 2, kPeerSsrc};
};

// One feedback datagram as sent: alone, never inside a compound.
struct Feedback {
    unsigned type;
    unsigned fmt;
    std::uint32_t sender;
    std::uint32_t ssrc;  // media source (PLI) or the FCI's SSRC at octet 12
    std::uint32_t fci;
    std::vector<std::uint8_t> bytes;
};

class AvpfAdapterTest : public RtcpControllerFixture {
protected:
    void StartAvpf(std::uint32_t feedback) {
        // Returning null for other kinds means that only the AVPF adapter can come from this
        // factory.
        controller.set_adapter_factory(
            [](RtcpController& c, RtcpController::adapter_kind kind)
                -> std::unique_ptr<RtcpController::BandwidthManagementAdapter> {
                if (kind != RtcpController::adapter_kind::avpf) {
                    return nullptr;
                }
                return std::make_unique<Adapter>(c);
            });
        m_dispatcher->SyncCall([&] {
            transceiver.set_destination(destination);
            controller.connect_rtp_input(&active);
            controller.connect_rtp_output(output);
            controller.connect_rtcp_transceiver(&transceiver);
            controller.set_bandwidth_feedback_handler(&feedback_);
            controller.set_feedback_type(feedback);
            controller.SetEndpointURL("a@b");
            controller.Start(m_dispatcher.get());
        });
        // The controller owns the adapter, so this pointer holds only until Stop destroys it. The
        // cast gives null, and the check fails, if no adapter of this type was created.
        adapter = dynamic_cast<Adapter*>(controller.adapter());
        ASSERT_NE(adapter, nullptr);
    }
    // The feedback datagrams sent since the last call; reports are skipped.
    std::vector<Feedback> SentFeedback() {
        std::vector<std::vector<std::uint8_t>> raw;
        {
            std::lock_guard<std::mutex> lock(sink.mutex);
            // Swapping under the lock empties the sink, so the next call sees only datagrams sent
            // after this one.
            raw.swap(sink.got);
        }
        std::vector<Feedback> out;
        RtcpParser parser;
        for (const auto& d : raw) {
            const auto compound = parser.Parse(d.data(), static_cast<unsigned>(d.size()));
            if (!compound) {
                // ADD_FAILURE records the failure and lets the loop go on; a fatal assertion
                // cannot be used in a function that returns a value.
                ADD_FAILURE() << "unparsable datagram";
                continue;
            }
            const std::vector<unsigned> types = Types(*compound);
            if (types.front() == ControlPacket::SR || types.front() == ControlPacket::RR) {
                continue;
            }
            EXPECT_EQ(types.size(), 1u) << "feedback leaves alone";
            const auto* fb = dynamic_cast<const AvpfPacket*>(&*compound->begin());
            if (fb == nullptr) {
                ADD_FAILURE() << "not a feedback packet";
                continue;
            }
            // The low five bits of the first octet hold the FMT: 0x84 gives 4, a FIR.
            out.push_back(
                {fb->packet_type, d[0] & 0x1Fu, fb->sender_ssrc, fb->second_ssrc, fb->fci_word, d});
        }
        return out;
    }
    // Goes straight to the adapter, past the controller's merging of reports, so each call can
    // send its own datagram.
    void ReportLoss(std::uint32_t ssrc) {
        m_dispatcher->SyncCall([&] { adapter->report_packet_loss(ssrc, 0); });
    }
    // Builds a request (fmt 3) or a notification (fmt 4) as coming from the peer; ssrc is the
    // stream it concerns.
    static std::unique_ptr<ControlPacket> Tmmb(unsigned fmt, std::uint32_t ssrc,
                                               std::uint32_t fci) {
        auto p = std::make_unique<AvpfPacket>(ControlPacket::RTPFB, kPeerSsrc, ssrc, fci);
        p->fmt = fmt;
        return p;
    }
    void Statistics(bool newStream, unsigned lost, unsigned spot, double delay) {
        m_dispatcher->SyncCall([&] {
            controller.on_updated_input_statistics(newStream, 100, lost, 1000000, spot, delay);
        });
    }
    // Reads a big-endian word. The octets are widened before shifting, as a shift by 24 on a
    // promoted int could overflow. The caller makes sure that four octets are there.
    static std::uint32_t Read32(const std::vector<std::uint8_t>& b, std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
               std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    }

    ActiveInput active;
    Adapter* adapter = nullptr;
};

// --- key-frame requests ---

struct KeyFrameCase {
    const char* name;
    // Bits as the table uses them: 0x1 for PLI, 0x2 for FIR, 0x4 for TMMBR, and 0x1000 for the
    // peer flag.
    std::uint32_t feedback;
    bool supported;
    unsigned fmt;  // 0: nothing sent
};

class AvpfKeyFrame : public AvpfAdapterTest, public ::testing::WithParamInterface<KeyFrameCase> {};

// With both PLI and FIR on offer FIR is chosen, unless the peer flag is set, which turns 0x3 into
// PLI. The flag does not enable PLI by itself: 0x1002 still gives FIR.
TEST_P(AvpfKeyFrame, ChoosesPliOrFirByTheFeedbackType) {
    const KeyFrameCase& c = GetParam();
    StartAvpf(c.feedback);
    EXPECT_EQ(adapter->supports_iframe_requests(), c.supported);
    EXPECT_EQ(controller.takes_loss_reports(), c.supported);
    SendMedia();
    for (unsigned i = 0; i < 3; ++i) {
        ReportLoss(0xABCD);
    }
    const std::vector<Feedback> sent = SentFeedback();
    // TMMBR alone cannot ask for a key frame, so the loss reports must leave no datagram.
    if (c.fmt == 0) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_EQ(sent.size(), 3u);
    for (unsigned i = 0; i < sent.size(); ++i) {
        const Feedback& f = sent[i];
        EXPECT_EQ(f.type, unsigned{ControlPacket::PSFB});
        EXPECT_EQ(f.fmt, c.fmt);
        EXPECT_EQ(f.sender, OurSsrc());
        EXPECT_EQ(f.ssrc, 0xABCDu);
        if (c.fmt == 1) {
            ASSERT_EQ(f.bytes.size(), 12u);
            EXPECT_EQ(Read32(f.bytes, 8), 0xABCDu);
        } else {
            // FIR: media source 0, the SSRC at FCI octet 12, sequence 0, 1, 2.
            ASSERT_EQ(f.bytes.size(), 20u);
            // 0x84CE0004 reads as version 2 with FMT 4, packet type 206 and a length of 4, which
            // means five 32-bit words or 20 octets.
            EXPECT_EQ(Read32(f.bytes, 0), 0x84CE0004u);
            EXPECT_EQ(Read32(f.bytes, 8), 0u);
            EXPECT_EQ(Read32(f.bytes, 12), 0xABCDu);
            // The sequence number sits in the top octet and the other three are zero.
            EXPECT_EQ(Read32(f.bytes, 16), i << 24);
        }
    }
    // The fir_out counter covers PLI as well as FIR, so it is 3 in each row that sends.
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return controller.counters().fir_out; }), 3u);
}

INSTANTIATE_TEST_SUITE_P(Table, AvpfKeyFrame,
                         ::testing::Values(KeyFrameCase{"nack_pli", 0x1, true, 1},
                                           KeyFrameCase{"ccm_fir", 0x2, true, 4},
                                           KeyFrameCase{"both", 0x3, true, 4},
                                           KeyFrameCase{"both_peer_flag", 0x1003, true, 1},
                                           KeyFrameCase{"fir_peer_flag", 0x1002, true, 4},
                                           KeyFrameCase{"tmmbr_only", 0x4, false, 0},
                                           KeyFrameCase{"pli_tmmbr", 0x5, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sequence number is one octet, so 255 is followed by 0. It also advances for a request that
// could not leave: number 1 is used up while no stream is active, so the second datagram carries
// 2. Of the 257 reports, 256 are sent.
TEST_F(AvpfAdapterTest, FirSequenceWrapsAndAdvancesWithoutAnActiveStream) {
    StartAvpf(0x2);
    SendMedia();
    ReportLoss(7);  // 0
    active.active.clear();
    ReportLoss(7);  // 1, not sent
    active.active = {kPeerSsrc};
    for (int i = 0; i < 254; ++i) {
        ReportLoss(7);  // 2 .. 255
    }
    ReportLoss(7);  // 0 again
    const std::vector<Feedback> sent = SentFeedback();
    ASSERT_EQ(sent.size(), 256u);
    EXPECT_EQ(sent[0].fci, 0u);
    EXPECT_EQ(sent[1].fci, 2u << 24);
    EXPECT_EQ(sent[254].fci, 255u << 24);
    EXPECT_EQ(sent[255].fci, 0u);
}

TEST_F(AvpfAdapterTest, ControllerLossReportsOfOneTickLeaveAsOnePerSsrc) {
    StartAvpf(0x1);
    SendMedia();
    {
        // Both are queued before the tick the first one wakes can run.
        zor::net::test::Blocker busy(*m_dispatcher);
        controller.report_packet_loss(0x1234, 96, PayloadClass::H264, 0);
        controller.report_packet_loss(0x1234, 96, PayloadClass::H264, 0);
    }
    Settle();
    std::vector<Feedback> sent = SentFeedback();
    ASSERT_EQ(sent.size(), 1u);  // one per SSRC per tick
    EXPECT_EQ(sent[0].fmt, 1u);
    EXPECT_EQ(sent[0].ssrc, 0x1234u);
    // One within a period of the last waits for the tick a period after it.
    controller.report_packet_loss(0x1234, 96, PayloadClass::H264, 0);
    // One nanosecond short of the period nothing may leave; the next nanosecond completes it and
    // releases the request.
    Advance(RtcpController::kPacketLossPeriod - std::chrono::nanoseconds(1));
    EXPECT_TRUE(SentFeedback().empty());
    Advance(std::chrono::nanoseconds(1));
    sent = SentFeedback();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ssrc, 0x1234u);
}

// --- TMMBR and TMMBN ---

TEST(AvpfTmmbrWords, FciWordOfARequest) {
    // The word packs a 6-bit exponent, a 17-bit mantissa and a 9-bit overhead. With exponent 10,
    // 1000000 / 1024 is cut to 976, which reads back as 976 x 1024 = 999424, and anything under
    // 1024 becomes 0. At 2^27 the mantissa would need 18 bits, so exponent 11 is used with
    // 0x10000.
    struct Case {
        std::uint32_t bitrate, exponent, mantissa, reads;
    };
    const Case cases[] = {
        {1000000, 10, 976, 999424},  // the peer reads 976 x 2^10
        {1023, 10, 0, 0},
        {(1u << 27) - 1, 10, 0x1FFFF, 0x1FFFFu << 10},
        // Past the 17-bit mantissa at exponent 10 the exponent grows, so the
        // mantissa never spills into it.
        {1u << 27, 11, 0x10000, 1u << 27},
        {0xFFFFFFFFu, 15, 0x1FFFF, 0x1FFFFu << 15},
    };
    for (const Case& c : cases) {
        const std::uint32_t w = Adapter::TmmbrFciWord(c.bitrate);
        EXPECT_EQ(w >> 26, c.exponent) << c.bitrate;
        EXPECT_EQ((w >> 9) & 0x1FFFF, c.mantissa) << c.bitrate;
        EXPECT_EQ(w & 0x1FF, 20u) << c.bitrate;
        EXPECT_EQ(Adapter::TmmbrBitrate(w), c.reads) << c.bitrate;
    }
}

// The fields can express far more than 32 bits: 0x1FFFF x 2^16 is already about 8.6 billion and
// gives the maximum. A mantissa of 0 stays 0 even with the largest exponent.
TEST(AvpfTmmbrWords, BitrateOfAReceivedRequest) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::uint32_t exponent, mantissa, bitrate;
    };
    const Case cases[] = {
        {10, 976, 999424},
        // Always mantissa x 2^exponent: no kbit/s reading of exponent 13.
        {13, 1500, 12288000},
        {0, 0x1FFFF, 0x1FFFF},
        {0, 0, 0},
        {15, 0x1FFFF, 0x1FFFFu << 15},
        // Beyond 32 bits saturates instead of wrapping to a small cap.
        {16, 0x1FFFF, kMax},
        {31, 1, 1u << 31},
        {32, 1, kMax},
        {63, 0x1FFFF, kMax},
        {63, 0, 0},
    };
    for (const Case& c : cases) {
        // All nine overhead bits are set to show that they do not leak into the bitrate.
        const std::uint32_t w = c.exponent << 26 | c.mantissa << 9 | 0x1FF;
        EXPECT_EQ(Adapter::TmmbrBitrate(w), c.bitrate) << c.exponent << " " << c.mantissa;
    }
}

TEST_F(AvpfAdapterTest, TmmbrForOurStreamIsAnsweredOnceWithTheLatestWord) {
    StartAvpf(0x7);
    SendMedia();
    // This word asks for 976 x 2^10 = 999424 bit/s, the next one for 1500 x 2^13 = 12288000.
    const std::uint32_t first = 10u << 26 | 976u << 9 | 20;
    const std::uint32_t latest = 13u << 26 | 1500u << 9 | 33;
    // A compound of several packets starts with a report.
    std::vector<std::unique_ptr<ControlPacket>> two;
    two.push_back(Rr(OurSsrc()));
    two.push_back(Tmmb(3, OurSsrc(), first));
    two.push_back(Tmmb(3, OurSsrc(), latest));
    EXPECT_EQ(Receive(std::move(two)), Error::Success);
    Settle();
    const std::vector<Feedback> sent = SentFeedback();
    // Two requests in one compound give one TMMBN, while the feedback handler hears both bitrates
    // in order, as checked below.
    ASSERT_EQ(sent.size(), 1u);
    const Feedback& n = sent[0];
    EXPECT_EQ(n.type, unsigned{ControlPacket::RTPFB});
    EXPECT_EQ(n.fmt, 4u);
    EXPECT_EQ(n.sender, OurSsrc());
    EXPECT_EQ(n.ssrc, kPeerSsrc);  // the lowest received source
    EXPECT_EQ(n.fci, latest);
    ASSERT_EQ(n.bytes.size(), 20u);
    // The media source field is 0; the stream concerned is named inside the FCI, at octet 12.
    EXPECT_EQ(Read32(n.bytes, 8), 0u);
    EXPECT_EQ(Read32(n.bytes, 12), kPeerSsrc);
    // Exponent 13 with mantissa 1500 stays 12,288,000 bit/s.
    EXPECT_EQ(feedback_.tmmbr, (std::vector<unsigned>{999424, 12288000}));
    // The answer does not repeat.
    Advance(2s);
    EXPECT_TRUE(SentFeedback().empty());
}

// Neither a neighbouring SSRC nor 0 counts as ours, so 0 is no wildcard: no answer is sent and the
// handler hears no bitrate.
TEST_F(AvpfAdapterTest, TmmbrForAnotherSsrcIsIgnored) {
    StartAvpf(0x4);
    SendMedia();
    std::vector<std::unique_ptr<ControlPacket>> p;
    p.push_back(Rr(OurSsrc()));
    p.push_back(Tmmb(3, OurSsrc() + 1, 10u << 26 | 976u << 9 | 20));
    p.push_back(Tmmb(3, 0, 10u << 26 | 500u << 9 | 20));
    EXPECT_EQ(Receive(std::move(p)), Error::Success);
    Settle();
    EXPECT_TRUE(SentFeedback().empty());
    EXPECT_TRUE(feedback_.tmmbr.empty());
}

TEST_F(AvpfAdapterTest, TmmbrWithoutAReceivedStreamIsNotAnswered) {
    StartAvpf(0x4);
    SendMedia();
    // With no received source there is no SSRC to name in the TMMBN. The request is then dropped
    // whole: the handler is not told either.
    active.active.clear();
    std::vector<std::unique_ptr<ControlPacket>> p;
    p.push_back(Tmmb(3, OurSsrc(), 10u << 26 | 976u << 9 | 20));
    EXPECT_EQ(Receive(std::move(p)), Error::Success);
    Settle();
    EXPECT_TRUE(SentFeedback().empty());
    EXPECT_TRUE(feedback_.tmmbr.empty());
}

TEST_F(AvpfAdapterTest, TmmbrRepeatsEvery500msUntilTheTmmbn) {
    StartAvpf(0x4);
    SendMedia();
    m_dispatcher->SyncCall([&] { adapter->MaximumMediaBitrateRequest(1000000); });
    Settle();
    std::vector<Feedback> sent = SentFeedback();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fmt, 3u);
    EXPECT_EQ(sent[0].sender, OurSsrc());
    EXPECT_EQ(sent[0].ssrc, kPeerSsrc);
    EXPECT_EQ(sent[0].fci, 10u << 26 | 976u << 9 | 20);
    // Checked on both sides of the 500 ms limit: nothing at 499 ms, a repeat one millisecond
    // later, and another 500 ms after that.
    Advance(499ms);
    EXPECT_TRUE(SentFeedback().empty());
    Advance(1ms);
    EXPECT_EQ(SentFeedback().size(), 1u);
    Advance(500ms);
    EXPECT_EQ(SentFeedback().size(), 1u);
    std::vector<std::unique_ptr<ControlPacket>> p;
    // The notification ends the repetition; the two seconds after it would otherwise hold four
    // more repeats.
    p.push_back(Tmmb(4, OurSsrc(), sent[0].fci));
    EXPECT_EQ(Receive(std::move(p)), Error::Success);
    Advance(2s);
    EXPECT_TRUE(SentFeedback().empty());
}

TEST_F(AvpfAdapterTest, StoppingWithAnswerAndRequestDueSendsNothing) {
    StartAvpf(0x4);
    SendMedia();
    // Request, answer and Stop share one call on the dispatcher, so neither timer can run between
    // them. Afterwards the adapter is gone and its timers must not fire.
    m_dispatcher->SyncCall([&] {
        adapter->MaximumMediaBitrateRequest(500000);
        adapter->ProcessTmmbrRequest(10u << 26 | 976u << 9 | 20);
        controller.Stop();  // destroys the adapter with both timers due
    });
    adapter = nullptr;
    Advance(2s);
    EXPECT_TRUE(SentFeedback().empty());
}

TEST_F(AvpfAdapterTest, StopEndsTheRepetition) {
    StartAvpf(0x4);
    m_dispatcher->SyncCall([&] { adapter->MaximumMediaBitrateRequest(500000); });
    Settle();
    EXPECT_EQ(SentFeedback().size(), 1u);
    // Stops only the adapter and leaves the controller up, so the silence comes from the adapter's
    // own stop.
    m_dispatcher->SyncCall([&] { adapter->stop(); });
    Advance(2s);
    EXPECT_TRUE(SentFeedback().empty());
}

// --- receive-rate control ---

// One statistics update after `advance`; `tmmbr` is the bitrate the update
// must request, 0 for none.
struct Step {
    // Time that passes before this update, so the steps of a row add up: 6000, 999 and 2 ms put
    // the third update at 7001 ms.
    std::chrono::milliseconds advance;
    bool new_stream;
    // A running count: a 3 that follows a 3 means no new loss.
    unsigned lost;
    unsigned spot;
    double delay;
    std::uint32_t tmmbr;
};

struct RateCase {
    const char* name;
    std::uint32_t feedback;
    std::vector<Step> steps;
    bool adaptation = true;
    double upper = 0.4;  // delay-difference upper threshold
};

class AvpfRateControl : public AvpfAdapterTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(AvpfRateControl, AsksForTheRateTheSituationCallsFor) {
    const RateCase& c = GetParam();
    zor::test::TempDir dir;
    auto io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    long error = 0;
    // The settings are written and loaded before StartAvpf, so the adapter starts with them.
    io.WriteBoolean(settingkeys::ENABLE_BANDWIDTH_ADAPTATION, c.adaptation, error);
    io.WriteDouble(settingkeys::DELAY_DIFF_UPPER_THRESHOLD, c.upper, error);
    m_dispatcher->SyncCall([&] { controller.LoadKnowledge(io); });
    StartAvpf(c.feedback);
    m_dispatcher->SyncCall([&] { controller.SetReceiveBitrate(2000); });  // rx 2 Mbit/s
    unsigned index = 0;
    for (const Step& s : c.steps) {
        Advance(s.advance);
        SentFeedback();  // repeats of earlier requests
        Statistics(s.new_stream, s.lost, s.spot, s.delay);
        Settle();
        const std::vector<Feedback> sent = SentFeedback();
        if (s.tmmbr == 0) {
            EXPECT_TRUE(sent.empty()) << "step " << index;
        } else {
            ASSERT_EQ(sent.size(), 1u) << "step " << index;
            EXPECT_EQ(sent[0].fmt, 3u);
            // The word on the wire loses precision while the stored bitrate does not: 800000 is
            // sent as 781 x 2^10 = 799744, yet get_last_request_bitrate returns 800000.
            EXPECT_EQ(sent[0].fci, Adapter::TmmbrFciWord(s.tmmbr)) << "step " << index;
            EXPECT_EQ(adapter->get_last_request_bitrate(), s.tmmbr);
            // The peer answers, so the next step sees no repeats.
            std::vector<std::unique_ptr<ControlPacket>> p;
            p.push_back(Tmmb(4, kPeerSsrc, sent[0].fci));
            Receive(std::move(p));
        }
        ++index;
    }
}

constexpr std::uint32_t kSpot = 800000;

// The rows expect a request once the delay difference has risen above the threshold in two updates
// and the 7 s hold-off is over. In onset_too_early the second step falls at 6999 ms and the third
// at 7001 ms, where the request leaves. In cap_in_force the cap of 800000 is exactly 20000 above
// the rate of 780000 and still counts; at 770000 a new request goes out. In loss_holds_calm the
// loss count rises from 0 to 3 at 5001 ms after the request, and the raise to 2000000 comes
// another 5001 ms later.
INSTANTIATE_TEST_SUITE_P(
    Table, AvpfRateControl,
    ::testing::Values(
        // Delay difference rising above 0.4 twice, 7 s after creation.
        RateCase{
            "onset", 0x4, {{7001ms, false, 0, kSpot, 0.5, 0}, {0ms, false, 0, kSpot, 0.6, kSpot}}},
        // Within the hold-off of 5 + 2 s nothing leaves.
        RateCase{"onset_too_early",
                 0x4,
                 {{6000ms, false, 0, kSpot, 0.5, 0},
                  {999ms, false, 0, kSpot, 0.6, 0},
                  {2ms, false, 0, kSpot, 0.7, kSpot}}},
        // Falling or flat delay is no onset; a zero rate asks nothing.
        RateCase{"no_onset",
                 0x4,
                 {{8000ms, false, 0, kSpot, 0.6, 0},
                  {0ms, false, 0, kSpot, 0.5, 0},
                  {0ms, false, 0, kSpot, 0.5, 0},
                  {0ms, false, 0, 0, 0.7, 0}}},
        // A cap at most 20 kbit/s above the measured rate is in force; 2 s
        // later a rate 30 kbit/s under it asks again.
        RateCase{"cap_in_force",
                 0x4,
                 {{7001ms, false, 0, kSpot, 0.5, 0},
                  {0ms, false, 0, kSpot, 0.6, kSpot},
                  {2001ms, false, 0, kSpot - 20000, 0.7, 0},
                  {0ms, false, 0, kSpot - 30000, 0.8, kSpot - 30000}}},
        // 5 s calm and 5 s since the request, the cap at or below rx and the
        // rate: back to the configured 2 Mbit/s.
        RateCase{"calm_raises",
                 0x4,
                 {{7001ms, false, 0, kSpot, 0.5, 0},
                  {0ms, false, 0, kSpot, 0.6, kSpot},
                  {4999ms, false, 0, kSpot, 0.01, 0},
                  {2ms, false, 0, kSpot, 0.01, 2000000}}},
        // New loss is a congestion sign and holds the raise off.
        RateCase{"loss_holds_calm",
                 0x4,
                 {{7001ms, false, 0, kSpot, 0.5, 0},
                  {0ms, false, 0, kSpot, 0.6, kSpot},
                  {5001ms, false, 3, kSpot, 0.01, 0},
                  {4000ms, false, 3, kSpot, 0.01, 0},
                  {1001ms, false, 3, kSpot, 0.01, 2000000}}},
        // A rate under the cap keeps it.
        RateCase{"calm_below_cap",
                 0x4,
                 {{7001ms, false, 0, kSpot, 0.5, 0},
                  {0ms, false, 0, kSpot, 0.6, kSpot},
                  {10002ms, false, 0, kSpot - 1, 0.01, 0}}},
        // A new stream restarts the request clock: 7 s again.
        RateCase{"new_stream",
                 0x4,
                 {{6000ms, true, 0, kSpot, 0.5, 0},
                  {6000ms, false, 0, kSpot, 0.6, 0},
                  {1001ms, false, 0, kSpot, 0.7, kSpot}}},
        // Without "ccm tmmbr" nothing is asked.
        RateCase{"no_tmmbr_feedback",
                 0x3,
                 {{7001ms, false, 0, kSpot, 0.5, 0}, {0ms, false, 0, kSpot, 0.6, 0}}},
        // Nor with adaptation disabled.
        RateCase{"adaptation_disabled",
                 0x4,
                 {{7001ms, false, 0, kSpot, 0.5, 0}, {0ms, false, 0, kSpot, 0.6, 0}},
                 false},
        // The threshold comes from the settings.
        RateCase{"configured_threshold",
                 0x4,
                 {{7001ms, false, 0, kSpot, 0.5, 0},
                  {0ms, false, 0, kSpot, 0.6, 0},
                  {0ms, false, 0, kSpot, 0.8, 0},
                  {0ms, false, 0, kSpot, 0.9, kSpot}},
                 true,
                 0.7}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what Wireshark reads ---

// The adapter's PLI, FIR, TMMBR and TMMBN as tshark decodes them, one line
// per datagram.
TEST_F(AvpfAdapterTest, TsharkReadsTheFeedbackAsSent) {
    if (!test::HaveTools()) {
        GTEST_SKIP() << "tshark and text2pcap are not installed";
    }
    StartAvpf(0x7);
    SendMedia();
    ReportLoss(0x1111);  // FIR 0
    // Switching the feedback type of a running adapter makes the next loss a PLI: 0x1005 has no
    // FIR bit, while 0x7 above chose FIR.
    m_dispatcher->SyncCall([&] { controller.set_feedback_type(0x1005); });
    ReportLoss(0x2222);  // PLI
    m_dispatcher->SyncCall([&] {
        // One call sets up the request and the answer together, and Settle lets both leave, TMMBR
        // first as the expected lines show.
        adapter->MaximumMediaBitrateRequest(1000000);
        adapter->ProcessTmmbrRequest(10u << 26 | 976u << 9 | 20);
    });
    Settle();
    std::vector<Feedback> sent = SentFeedback();
    ASSERT_EQ(sent.size(), 4u);
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (const Feedback& f : sent) {
        datagrams.push_back(f.bytes);
    }
    zor::test::TempDir dir;
    const std::string in = dir.Write("fb.txt", test::HexDump(datagrams));
    const std::string pcap = dir.Path("fb.pcap");
    // text2pcap wraps each hex dump in a made-up UDP header with destination port 5005, which the
    // tshark call below is told to decode as RTCP.
    const auto made = zor::test::RunTool("text2pcap -q -u 40000,5005 " + zor::test::ShellQuote(in) +
                                             " " + zor::test::ShellQuote(pcap) + " 2>&1",
                                         test::kToolSeconds);
    ASSERT_EQ(made.status, 0) << made.output;
    // HOME points to the temporary directory, so personal tshark settings cannot change the
    // output.
    const auto table = zor::test::RunTool(
        "env HOME=" + zor::test::ShellQuote(dir.Path()) + " tshark -n -r " +
            zor::test::ShellQuote(pcap) +
            " -d udp.port==5005,rtcp -T fields -E separator=/t -E occurrence=a -E aggregator=, "
            "-e rtcp.pt -e rtcp.psfb.fmt -e rtcp.rtpfb.fmt -e rtcp.mediassrc "
            "-e rtcp.psfb.fir.fci.ssrc -e rtcp.psfb.fir.fci.csn -e rtcp.rtpfb.tmmbr.fci.ssrc "
            "-e rtcp.rtpfb.tmmbr.fci.exp -e rtcp.rtpfb.tmmbr.fci.mantissa "
            "-e rtcp.rtpfb.tmmbr.fci.measuredoverhead -e _ws.malformed -e _ws.expert "
            "2>/dev/null",
        test::kToolSeconds);
    ASSERT_EQ(table.status, 0);
    const std::vector<std::string> lines = test::Split(table.output, '\n');
    // The last two columns are the malformed and expert fields; they must stay empty, which means
    // tshark found nothing to object to. Types 206 and 205 are payload-specific and transport
    // feedback.
    const std::vector<std::string> want = {
        "206\t4\t\t0x00000000\t0x00001111\t0\t\t\t\t\t\t",
        "206\t1\t\t0x00002222\t\t\t\t\t\t\t\t",
        // TMMBR, then the TMMBN to the lowest received source.
        "205\t\t3\t0x00000000\t\t\t0x00005000\t10\t976\t20\t\t",
        "205\t\t4\t0x00000000\t\t\t0x00005000\t10\t976\t20\t\t",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(AvpfAdapterTest, NoRequestWithoutAReceivedStream) {
    StartAvpf(0x4);
    // The updates that follow match the onset row, which asks for 800000 on the second one; with
    // no received source there is no stream to ask about.
    active.active.clear();
    Advance(7001ms);
    Statistics(false, 0, kSpot, 0.5);
    Statistics(false, 0, kSpot, 0.6);
    Settle();
    EXPECT_TRUE(SentFeedback().empty());
}

}  // namespace
}  // namespace zor::medialib
