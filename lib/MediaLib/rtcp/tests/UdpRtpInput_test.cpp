#include "zor/medialib/UdpRtpInput.h"

#include "zor/medialib/FECHeader.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Frame.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/rtp_stream.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/inet_address.h"

#include "HeapBlockCount.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using time_point = RTPInputBase::time_point;

time_point Now() {
    return time_point(zor::base::MonotonicNow());
}

std::size_t CountWith(const zor::net::test::LogCapture& logs, const std::string& text) {
    std::size_t n = 0;
    for (const std::string& m : logs.Messages()) {
        n += m.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

bool Has(const zor::net::test::LogCapture& logs, const std::string& text) {
    return CountWith(logs, text) != 0;
}

struct PlayedFrame {
    std::uint32_t ssrc;
    std::uint32_t timestamp;
    std::vector<std::uint16_t> sequence;
    std::vector<std::uint32_t> flags;
    bool skipping;  // the skip pin was set during the call
    time_point when;
};

// The decoder chain: records frames, answers with queued result codes
// (Success once they run out).
class Decoder : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner>,
                public ISkipControlPinOwner {
public:
    Decoder() : skip_in(static_cast<ISkipControlPinOwner*>(this)) { AddPin("skip", &skip_in); }
    const char* GetFilterName() const override { return "Decoder"; }
    Error OnMediaChange(IMediaPin*, const Media&) override {
        calls.push_back("media");
        return media_result;
    }
    Error OnStart(IMediaPin*) override {
        calls.push_back("start");
        return start_result;
    }
    void OnStop(IMediaPin*) override { calls.push_back("stop"); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        PlayedFrame f{block->ssrc, block->timestamp, {}, {}, skipping, Now()};
        for (mem_block* b = block; b != nullptr; b = b->next) {
            f.sequence.push_back(b->sequence_number);
            f.flags.push_back(b->flags);
        }
        frames.push_back(f);
        if (on_frame) {
            on_frame(block);
        }
        if (results.empty()) {
            return Error::Success;
        }
        const Error r = results.front();
        results.pop_front();
        return r;
    }
    void OnSkipping(ISkipControlPin*, bool on) override { skipping = on; }

    PutBufferPin& input() { return in_pin; }
    SkipControlPin skip_in;
    std::vector<std::string> calls;
    std::vector<PlayedFrame> frames;
    std::deque<Error> results;
    Error media_result = Error::Success;
    Error start_result = Error::Success;
    bool skipping = false;
    std::function<void(mem_block*)> on_frame;
};

struct StatCounts {
    unsigned frames = 0, packets = 0, lost = 0, late = 0, dropped = 0, dropped_frames = 0,
             skipped = 0;
};

class Stats : public filter_with_in_pin<StatisticsPin, IStatisticsPinOwner> {
public:
    const char* GetFilterName() const override { return "Stats"; }
    void OnFrame(IStatisticsPin*) override { ++c.frames; }
    void OnPacket(IStatisticsPin*, std::uint32_t, std::uint32_t, bool, std::chrono::nanoseconds,
                  std::chrono::nanoseconds) override {
        ++c.packets;
    }
    void OnLostPackets(IStatisticsPin*, std::uint32_t n) override { c.lost += n; }
    void OnLatePacket(IStatisticsPin*) override { ++c.late; }
    void OnDroppedPackets(IStatisticsPin*, std::uint32_t n) override { c.dropped += n; }
    void OnDroppedEncryptedPackets(IStatisticsPin*, std::uint32_t) override {}
    void OnDroppedFrame(IStatisticsPin*) override { ++c.dropped_frames; }
    void OnSkippedFrames(IStatisticsPin*, std::uint32_t n) override { c.skipped += n; }
    void OnReceiverReport(IStatisticsPin*, double, std::uint32_t, std::chrono::nanoseconds,
                          std::uint32_t) override {}
    void OnProtectedData(IStatisticsPin*, std::uint32_t) override {}
    StatisticsPin& input() { return in_pin; }
    StatCounts c;
};

class Handler : public iframe_request_handler {
public:
    void on_iframe_requested(std::uint32_t ssrc) override { requests.push_back(ssrc); }
    std::vector<std::uint32_t> requests;
};

struct Pkt {
    std::uint16_t seq;
    std::uint32_t ts;
    bool marker = false;
    std::uint8_t pt = 0;  // 0: the fixture's main payload type
    std::uint32_t ssrc = 0;
    std::vector<std::uint8_t> payload = {1, 2, 3, 4};
};

class UdpRtpInputTest : public ::testing::Test {
protected:
    void Make(MediaStreamType type, PayloadClass cls = PayloadClass::NONE, std::uint8_t pt = 0,
              unsigned rate = 0) {
        if (cls == PayloadClass::NONE) {
            const bool audio = type == MEDIA_STREAM_AUDIO;
            cls = audio ? PayloadClass::PCMU : PayloadClass::H264;
            pt = audio ? 0 : 96;
            rate = audio ? 8000 : 90000;
        }
        main_pt = pt;
        input = std::make_unique<UdpRtpInput>(type, "test");
        input->iframe_handler = &handler;
        Register(cls, pt, rate);
        ASSERT_EQ(input->find_pin(OUT_PIN_NAME)->connect(&decoder.input()), Error::Success);
        ASSERT_EQ(input->find_pin(STAT_PIN_NAME)->connect(&stats.input()), Error::Success);
        ASSERT_EQ(input->find_pin("skip")->connect(&decoder.skip_in), Error::Success);
        input->enable();
    }
    void Register(PayloadClass cls, std::uint8_t pt, unsigned rate) {
        input->add_media_properties(CompressedMedia(true, cls, pt, rate, 0));
    }

    std::shared_ptr<Packet> Build(const Pkt& p, time_point arrival) const {
        auto packet = std::make_shared<Packet>();
        packet->sequence_number = p.seq;
        packet->timestamp = p.ts;
        packet->marker = p.marker;
        packet->payload_type = p.pt != 0 ? p.pt : main_pt;
        packet->ssrc = p.ssrc != 0 ? p.ssrc : 1000;
        packet->payload = std::shared_ptr<std::uint8_t>(new std::uint8_t[p.payload.size()],
                                                        std::default_delete<std::uint8_t[]>());
        std::memcpy(packet->payload.get(), p.payload.data(), p.payload.size());
        packet->payload_length = static_cast<std::uint32_t>(p.payload.size());
        packet->arrival_time = arrival;
        return packet;
    }
    void Send(const Pkt& p) { Deliver(Build(p, Now())); }
    void Deliver(const std::shared_ptr<Packet>& packet) {
        input->on_packet(nullptr, packet, zor::net::ConnectionDesc{}, nullptr);
    }
    void Tick() { input->on_media_clock_event(Now()); }
    // Advances in clock periods, ticking after each.
    void Run(std::chrono::milliseconds total, std::chrono::milliseconds period = 15ms) {
        for (auto t = 0ms; t < total; t += period) {
            clock.Advance(period);
            Tick();
        }
    }
    std::vector<std::uint32_t> PlayedStamps() const {
        std::vector<std::uint32_t> out;
        for (const auto& f : decoder.frames) {
            out.push_back(f.timestamp);
        }
        return out;
    }

    zor::base::test::SimulatedClock clock;
    Decoder decoder;
    Stats stats;
    Handler handler;
    std::unique_ptr<UdpRtpInput> input;
    std::uint8_t main_pt = 0;
};

// --- frame assembly ---

TEST_F(UdpRtpInputTest, ReorderedPacketsOfOneTimestampBecomeOneOrderedFrame) {
    Make(MEDIA_STREAM_VIDEO);
    zor::net::test::LogCapture logs("rtpinput.test");
    Send({5, 9000});
    Send({7, 9000, true});
    Send({6, 9000});
    Send({6, 9000});  // duplicate
    Tick();
    EXPECT_TRUE(Has(logs,
                    "enqueue: failed to insert packet, seq 6, not a marker, discarded 0, "
                    "duplicated 1"));
    Run(100ms);
    ASSERT_EQ(decoder.frames.size(), 1u);
    EXPECT_EQ(decoder.frames[0].sequence, (std::vector<std::uint16_t>{5, 6, 7}));
    EXPECT_TRUE(decoder.frames[0].flags[2] & MEMBLK_FLAG_MARKER);
    EXPECT_EQ(decoder.calls, (std::vector<std::string>{"media", "start"}));
    // The duplicate is counted as received, refused at assembly, reported at playout.
    EXPECT_EQ(input->get_source_statistics(1000).received, 4u);
    EXPECT_EQ(stats.c.dropped, 1u);
    EXPECT_EQ(stats.c.lost, 0u);
}

TEST_F(UdpRtpInputTest, PacketWithNewTimestampBehindPrecedingFrameIsDropped) {
    Make(MEDIA_STREAM_VIDEO);
    zor::net::test::LogCapture logs("rtpinput.test");
    Send({10, 3000, true});
    Send({12, 6000, true});
    Send({11, 9000, true});  // later stamp, sequence before frame 6000's last
    Tick();
    EXPECT_TRUE(Has(logs,
                    "dropping it(2), cur stamp: 6000, packet stamp: 9000, cur frame "
                    "last cseq: 12, packet cseq: 11"));
    EXPECT_EQ(stats.c.dropped, 1u);
    Run(300ms);
    EXPECT_EQ(PlayedStamps(), (std::vector<std::uint32_t>{3000, 6000}));
}

// --- acceptance ---

struct AcceptCase {
    const char* name;
    MediaStreamType type;
    bool started;  // a first media packet is played before
    Pkt packet;
    bool accepted;
    const char* log;  // expected line, or null
};

// The session's application sets the SSRC range on the control thread while
// the clock thread checks every H.264 UC packet against it; the range last set
// is the one in force.
TEST_F(UdpRtpInputTest, SsrcRangeSetWhilePacketsArriveIsTheOneInForce) {
    Make(MEDIA_STREAM_VIDEO, PayloadClass::H264UC, 122, 90000);
    std::atomic<bool> applying{true};
    std::thread control([&] {
        for (unsigned i = 0; applying.load(); ++i) {
            input->ssrc_range(i % 2 == 0 ? std::pair<std::uint32_t, std::uint32_t>{900, 1100}
                                         : std::pair<std::uint32_t, std::uint32_t>{1, 0xFFFFFFFFu});
        }
    });
    std::uint32_t ts = 0;
    for (std::uint16_t seq = 1; seq <= 200; ++seq, ts += 3000) {
        Send({seq, ts, true});
        Run(15ms);
    }
    applying.store(false);
    control.join();
    EXPECT_GT(stats.c.packets, 0u);
    input->ssrc_range({5000, 5010});
    const unsigned before = stats.c.packets;
    Send({201, ts, true});
    Run(15ms);
    EXPECT_EQ(stats.c.packets, before) << "outside the range set last";
}

class Acceptance : public UdpRtpInputTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(Acceptance, FollowsTheRules) {
    const AcceptCase& c = GetParam();
    Make(c.type);
    input->ssrc_range({5000, 5010});
    input->cn_ptypes.set(13);
    input->dtmf_ptypes.set(101);
    input->fec_ptypes.set(120);
    Register(PayloadClass::CN, 13, 8000);
    Register(PayloadClass::TELEPHONE_EVENT, 101, 8000);
    Register(PayloadClass::H264UC, 122, 90000);
    input->enable();
    zor::net::test::LogCapture logs("rtpinput.test");
    if (c.started) {
        Send({100, 16000, true});
        Tick();
        ASSERT_TRUE(input->is_started());
    }
    const unsigned before = stats.c.packets;
    Send(c.packet);
    Tick();
    EXPECT_EQ(stats.c.packets - before, c.accepted ? 1u : 0u);
    if (c.log != nullptr) {
        EXPECT_TRUE(Has(logs, c.log)) << c.log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    UdpRtpInput, Acceptance,
    ::testing::Values(
        AcceptCase{"UnknownPtype",
                   MEDIA_STREAM_AUDIO,
                   false,
                   {1, 160, false, 9},
                   false,
                   "Received packet with unrecognized ptype 9"},
        AcceptCase{"Bit7Ptype",
                   MEDIA_STREAM_VIDEO,
                   false,
                   {1, 160, false, 224},
                   false,
                   "Received packet with unrecognized ptype 224"},
        AcceptCase{"CnBeforeStart",
                   MEDIA_STREAM_AUDIO,
                   false,
                   {1, 160, false, 13},
                   false,
                   "Comfort noise packet is skipped because rtp input is not started"},
        AcceptCase{"CnFirstOfNewSsrc",
                   MEDIA_STREAM_AUDIO,
                   true,
                   {1, 160, false, 13, 2000},
                   false,
                   "Comfort noise packet is skipped because it is first packet in the new stream"},
        AcceptCase{
            "CnOfKnownSsrc", MEDIA_STREAM_AUDIO, true, {101, 16160, false, 13}, true, nullptr},
        AcceptCase{"DtmfBeforeStart",
                   MEDIA_STREAM_AUDIO,
                   false,
                   {1, 160, false, 101},
                   false,
                   "DTMF packet is skipped because rtp input is not started"},
        AcceptCase{"DtmfStartedBypassesQueue",
                   MEDIA_STREAM_AUDIO,
                   true,
                   {101, 16160, false, 101},
                   true,
                   "Skip DTMF event 01020304, digit: 1"},
        AcceptCase{"FecBeforeStart",
                   MEDIA_STREAM_VIDEO,
                   false,
                   {1, 160, false, 120},
                   false,
                   "FEC packet is skipped because rtp input is not started"},
        AcceptCase{"LayeredSsrcOutOfRange",
                   MEDIA_STREAM_VIDEO,
                   false,
                   {1, 160, false, 122, 9},
                   false,
                   "packet's SSRC (9) is outside SSRC range [5000, 5010]"},
        AcceptCase{"PlainSsrcOutOfRangePasses",
                   MEDIA_STREAM_VIDEO,
                   false,
                   {1, 160, false, 0, 9},
                   true,
                   nullptr},
        AcceptCase{"ZeroTimestampAccepted", MEDIA_STREAM_AUDIO, false, {1, 0}, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UdpRtpInputTest, ComfortNoiseWarningIsRateLimited) {
    Make(MEDIA_STREAM_AUDIO);
    input->cn_ptypes.set(13);
    Register(PayloadClass::CN, 13, 8000);
    zor::net::test::LogCapture logs("rtpinput.test");
    for (int i = 0; i < 20; ++i) {
        Send({static_cast<std::uint16_t>(i + 1), static_cast<std::uint32_t>(160 * (i + 1)), false,
              13});
        clock.Advance(100ms);
        Tick();
    }
    EXPECT_EQ(CountWith(logs, "Comfort noise packet is skipped because rtp input is not started"),
              1u);
    clock.Advance(4s);
    Send({100, 16000, false, 13});
    Tick();
    EXPECT_EQ(CountWith(logs, "Comfort noise packet is skipped because rtp input is not started"),
              2u);
}

// --- late packets and new sources ---

TEST_F(UdpRtpInputTest, TimestampJumpsRestartOnlyBeyondTenSecondsOfMedia) {
    struct Case {
        std::uint32_t jump;  // media time after the last played frame
        bool restart;
    };
    for (const Case c : {Case{12 * 8000, true}, Case{8 * 8000, false}}) {
        SCOPED_TRACE(c.jump);
        Make(MEDIA_STREAM_AUDIO);
        zor::net::test::LogCapture logs("rtpinput.test");
        Send({1, 8000});
        Run(90ms);
        ASSERT_EQ(decoder.frames.size(), 1u);
        logs.Clear();
        Send({2, 8000 + c.jump});
        Tick();
        EXPECT_EQ(Has(logs, "Receiving a new source"), c.restart);
        decoder.frames.clear();
        stats.c = {};
    }
}

TEST_F(UdpRtpInputTest, PacketsAtOrBehindThePlayedFrameAreLate) {
    Make(MEDIA_STREAM_AUDIO);
    zor::net::test::LogCapture logs("rtpinput.test");
    Send({10, 1600});
    Run(90ms);
    ASSERT_EQ(decoder.frames.size(), 1u);
    logs.Clear();
    Send({11, 1600});  // the played frame's timestamp, a later sequence number
    Send({9, 1440});   // behind in both
    Tick();
    EXPECT_EQ(stats.c.late, 2u);
    EXPECT_EQ(input->get_source_statistics(1000).received, 1u);
    EXPECT_TRUE(Has(logs,
                    "Discarding a late audio packet w/ timestamp 1600 and seq 11 (sequence "
                    "delta 1, timestamp delta 0)"));
    // A timestamp behind the reference with a later sequence number is a
    // jump of more than ten seconds of media: the source restarts.
    Send({12, 1440});
    Tick();
    EXPECT_EQ(stats.c.late, 2u);
    EXPECT_TRUE(Has(logs, "Receiving a new source"));
}

TEST_F(UdpRtpInputTest, PacketsOfDroppedFramesAreIgnoredForTwoSeconds) {
    Make(MEDIA_STREAM_VIDEO);
    Send({1, 3000, true});
    Run(150ms);
    Send({2, 6000});  // incomplete frame, then flushed by a reset
    Tick();
    auto* stream = const_cast<UdpRtpInput::rtp_stream*>(input->find_stream(1000));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(input->reset_stream(*stream), 1u);
    const unsigned late = stats.c.late;
    Send({2, 6000, true});
    Tick();
    EXPECT_EQ(stats.c.late, late + 1);
    clock.Advance(2100ms);
    Send({2, 6000, true});
    Tick();
    EXPECT_EQ(stats.c.late, late + 1);  // normal rules again: a first packet
    Run(150ms);
    EXPECT_EQ(PlayedStamps().back(), 6000u);
}

// Far-end camera control is quiet for long stretches: a packet after a
// silence of any length is played, whether its timestamp followed the wall
// clock through the silence or not; a packet at or behind the played one
// is still late.
TEST_F(UdpRtpInputTest, ControlPacketsAfterALongSilenceArePlayed) {
    struct Case {
        std::chrono::milliseconds silence;
        bool stampsFollowTheClock;
    };
    for (const Case c :
         {Case{5s, true}, Case{9s, true}, Case{11s, true}, Case{15s, true}, Case{16s, true},
          Case{40s, true}, Case{300s, true}, Case{15s, false}, Case{40s, false}}) {
        SCOPED_TRACE(std::to_string(c.silence.count()) + " ms, stamps " +
                     (c.stampsFollowTheClock ? "follow the clock" : "stand still"));
        Make(MEDIA_STREAM_FECC, PayloadClass::H224, 100, 4800);
        zor::net::test::LogCapture logs("rtpinput.test");
        std::uint16_t seq = 7;
        std::uint32_t ts = 48000;
        for (int i = 0; i < 5; ++i) {
            Send({seq++, ts, true});
            ts += 480;
            Run(100ms, 10ms);
        }
        Run(500ms, 10ms);
        ASSERT_EQ(decoder.frames.size(), 5u);
        const std::uint32_t lastPlayed = ts - 480;
        for (auto t = 0ms; t < c.silence; t += 1000ms) {
            clock.Advance(1000ms);
            Tick();
        }
        if (c.stampsFollowTheClock) {
            ts += static_cast<std::uint32_t>(c.silence.count() * 48 / 10);
        }
        Send({seq++, ts, true});
        Run(500ms, 10ms);
        ASSERT_EQ(decoder.frames.size(), 6u);
        EXPECT_EQ(decoder.frames.back().timestamp, ts);
        EXPECT_LE(decoder.frames.back().when - decoder.frames[4].when, c.silence + 1500ms);
        // The next one plays too; a duplicate and an older packet are late.
        const unsigned late = stats.c.late;
        Send({seq++, ts + 480, true});
        Run(500ms, 10ms);
        EXPECT_EQ(decoder.frames.size(), 7u);
        Send({static_cast<std::uint16_t>(seq - 1), ts + 480, true});
        Send({static_cast<std::uint16_t>(seq - 3), lastPlayed, true});
        Run(500ms, 10ms);
        EXPECT_EQ(decoder.frames.size(), 7u);
        EXPECT_EQ(stats.c.late, late + 2);
        decoder.frames.clear();
        stats.c = {};
    }
}

TEST_F(UdpRtpInputTest, SwitchingBetweenH264PayloadTypesKeepsTheChainRunning) {
    Make(MEDIA_STREAM_VIDEO);
    Register(PayloadClass::H264, 97, 90000);
    Register(PayloadClass::H224, 98, 90000);  // not H.264: restarts
    Send({1, 3000, true, 96});
    Tick();
    Send({2, 6000, true, 97});
    Tick();
    EXPECT_EQ(decoder.calls, (std::vector<std::string>{"media", "start"}));
    Send({3, 9000, true, 98});
    Tick();
    EXPECT_EQ(decoder.calls,
              (std::vector<std::string>{"media", "start", "stop", "media", "start"}));
}

TEST_F(UdpRtpInputTest, FailedMediaChangeResetsAndRetriesOnTheNextSource) {
    Make(MEDIA_STREAM_AUDIO);
    decoder.media_result = Error::NotCarriedOut;
    Send({1, 160});
    Tick();
    EXPECT_FALSE(input->is_started());
    EXPECT_EQ(input->stream_count(), 0u);
    decoder.media_result = Error::Success;
    Send({2, 320});
    Tick();
    EXPECT_TRUE(input->is_started());
}

// --- playout schedule ---

TEST_F(UdpRtpInputTest, AudioFrameIsPlayedFrameDelayAfterArrival) {
    Make(MEDIA_STREAM_AUDIO);
    const time_point start = Now();
    Send({1, 160});
    for (int i = 0; i < 10; ++i) {
        clock.Advance(5ms);
        Tick();
    }
    ASSERT_EQ(decoder.frames.size(), 1u);
    // Played on the first tick within 20 ms of 60 ms after arrival.
    EXPECT_GE(decoder.frames[0].when - start, 40ms);
    EXPECT_LE(decoder.frames[0].when - start, 45ms);
}

// Packets of other sources fill the hand-over queue only to three quarters
// while a source plays: the rest stays for the live source's packets.
TEST_F(UdpRtpInputTest, OtherSourcesLeaveRoomInTheHandOverQueueForTheLiveOne) {
    Make(MEDIA_STREAM_AUDIO);
    Send({1, 160, true});
    Run(100ms);
    ASSERT_EQ(decoder.frames.size(), 1u);
    const std::size_t capacity = rtp_packet_queue::kDefaultCapacity;
    for (std::size_t i = 0; i < capacity; ++i) {
        Send({static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(1000000 + i * 160), true, 0,
              2000});
    }
    EXPECT_EQ(input->queued_packets(), capacity - capacity / 4);
    Send({2, 320, true});
    EXPECT_EQ(input->queued_packets(), capacity - capacity / 4 + 1);
    Run(100ms);
    const auto played = PlayedStamps();
    EXPECT_NE(std::find(played.begin(), played.end(), 320u), played.end());
    EXPECT_GE(stats.c.dropped, capacity / 4);
}

TEST_F(UdpRtpInputTest, AudioFrameAheadIsPlayedOnlyAsTheFirstOfATick) {
    Make(MEDIA_STREAM_AUDIO);
    Send({1, 160});
    Send({2, 320});  // 20 ms after the first
    Send({3, 440});  // 15 ms after the second
    clock.Advance(60ms);
    Tick();  // frame 1 due; frame 2 is 20 ms ahead: not as a second frame
    EXPECT_EQ(PlayedStamps(), (std::vector<std::uint32_t>{160}));
    clock.Advance(1ms);
    Tick();  // frame 2 19 ms ahead, the first of this tick
    EXPECT_EQ(PlayedStamps(), (std::vector<std::uint32_t>{160, 320}));
}

struct HoldCase {
    const char* name;
    bool nack;
    std::chrono::milliseconds held;  // not played before this lateness
    // Without NACK nothing will fill the gap: the key frame is asked for
    // once the frame's end is known, before it plays.
    bool askedBeforePlayed;
};

class IncompleteVideo : public UdpRtpInputTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(IncompleteVideo, IsHeldUntilTheLatenessLimit) {
    Make(MEDIA_STREAM_VIDEO);
    if (GetParam().nack) {
        input->nack_ptypes({96});
    }
    Send({1, 3000, true});
    Run(90ms, 5ms);
    ASSERT_EQ(decoder.frames.size(), 1u);
    // Frame 6000 misses packet 3 inside; its time is 33 ms after frame 3000's.
    const time_point due = Now() + 33ms - 90ms + 60ms;
    Send({2, 6000});
    Send({4, 6000, true});
    // Later complete frames keep arriving (and the source active) meanwhile.
    std::uint16_t seq = 5;
    std::uint32_t stamp = 6000;
    std::size_t playedWhenAsked = 0;
    for (int i = 0; i < 400 && decoder.frames.size() < 2; ++i) {
        clock.Advance(5ms);
        if (i % 6 == 5) {
            Send({seq++, stamp += 3000, true});
        }
        Tick();
        if (playedWhenAsked == 0 && !handler.requests.empty()) {
            playedWhenAsked = decoder.frames.size();
        }
    }
    EXPECT_EQ(playedWhenAsked == 1, GetParam().askedBeforePlayed) << playedWhenAsked;
    ASSERT_GE(decoder.frames.size(), 2u);
    EXPECT_EQ(decoder.frames[1].timestamp, 6000u);
    const auto late = decoder.frames[1].when - due;
    EXPECT_GT(late, GetParam().held);
    EXPECT_LE(late, GetParam().held + 30ms);
    EXPECT_EQ(handler.requests, (std::vector<std::uint32_t>{1000}));  // loss found at playout
    EXPECT_EQ(stats.c.lost, 1u);
}

INSTANTIATE_TEST_SUITE_P(UdpRtpInput, IncompleteVideo,
                         ::testing::Values(HoldCase{"WithoutNack", false, 60ms, true},
                                           HoldCase{"WithNack", true, 500ms, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UdpRtpInputTest, FrameWithoutMarkerFollowedByNextSequenceIsComplete) {
    Make(MEDIA_STREAM_VIDEO);
    Send({1, 3000, true});
    Run(90ms, 5ms);
    Send({2, 6000});  // no marker
    Send({3, 9000, true});
    Run(20ms, 5ms);
    // 6000 is due 33 ms after 3000 and played on time, not held as incomplete.
    EXPECT_EQ(PlayedStamps(), (std::vector<std::uint32_t>{3000, 6000}));
}

TEST_F(UdpRtpInputTest, CompletePresentationFrameIsPlayedAheadExceptTheFirst) {
    Make(MEDIA_STREAM_SECONDARY_VIDEO);
    Send({1, 3000, true});
    Tick();
    EXPECT_TRUE(decoder.frames.empty());  // the first waits for its schedule
    Run(60ms, 5ms);
    ASSERT_EQ(decoder.frames.size(), 1u);
    Send({2, 900000, true});  // 10 s of media later, complete
    Tick();
    EXPECT_EQ(PlayedStamps(), (std::vector<std::uint32_t>{3000, 900000}));
}

TEST_F(UdpRtpInputTest, PresentationFrameMissingItsEndWaitsWhilePacketsKeepComing) {
    Make(MEDIA_STREAM_SECONDARY_VIDEO);
    zor::net::test::LogCapture logs("rtpinput.test");
    Send({1, 3000, true});
    Run(90ms, 5ms);
    ASSERT_EQ(decoder.frames.size(), 1u);
    // Frame 6000 grows by a packet every 30 ms, without its marker.
    std::uint16_t seq = 2;
    for (int i = 0; i < 20; ++i) {
        Send({seq++, 6000});
        Run(30ms, 5ms);
    }
    EXPECT_EQ(decoder.frames.size(), 1u);
    EXPECT_TRUE(
        Has(logs, "Still waiting incomplete presentation frame (timestamp 6000, seq no. 2-"));
    Run(100ms, 5ms);  // the sender went quiet: taken out as too old
    ASSERT_EQ(decoder.frames.size(), 2u);
    EXPECT_EQ(decoder.frames[1].sequence.size(), 20u);
    EXPECT_TRUE(Has(logs, "Dequeue too old incomplete video frame (timestamp 6000, seq no. 2-21"));
}

TEST_F(UdpRtpInputTest, TwoSourcesPlayInTimestampOrder) {
    for (const MediaStreamType type : {MEDIA_STREAM_AUDIO, MEDIA_STREAM_VIDEO}) {
        SCOPED_TRACE(int{type});
        decoder.frames.clear();
        Make(type);
        const std::uint32_t step = type == MEDIA_STREAM_AUDIO ? 160 : 3000;
        // Interleaved layers of one sender: SSRCs 1000 and 1001.
        for (std::uint32_t i = 0; i < 6; ++i) {
            const std::uint32_t ssrc = 1000 + (i % 2);
            Send({static_cast<std::uint16_t>(100 * (i % 2) + i / 2 + 1), step * (i + 10), true, 0,
                  ssrc});
            Run(5ms, 5ms);
        }
        Run(300ms, 5ms);
        const std::vector<std::uint32_t> stamps = PlayedStamps();
        EXPECT_FALSE(stamps.empty());
        EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
        input.reset();
    }
}

TEST_F(UdpRtpInputTest, ReducingTheDelayMarksOverdueCompleteFramesExceptEachTenth) {
    Make(MEDIA_STREAM_AUDIO);
    for (std::uint16_t i = 0; i < 12; ++i) {
        Send({static_cast<std::uint16_t>(i + 1), 160u * (i + 1), i == 11});  // last one ends
    }
    Tick();
    auto* stream = const_cast<UdpRtpInput::rtp_stream*>(input->find_stream(1000));
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->frame_count, 12u);
    const time_point reference = stream->last_playout_time;
    stream->adjust_playout_delay(-1s, Now());
    EXPECT_EQ(stream->last_playout_time, reference - 1s);
    std::vector<bool> skip;
    std::vector<bool> late;
    for (const Frame* f = stream->first_frame.get(); f != nullptr; f = f->next.get()) {
        skip.push_back(f->skip);
        late.push_back(f->late_by_adjustment);
    }
    // Frames 0-10 have an overdue complete successor; the tenth of them plays.
    EXPECT_EQ(skip, (std::vector<bool>{true, true, true, true, true, true, true, true, true, false,
                                       true, false}));
    EXPECT_EQ(late, std::vector<bool>(12, true));
    // Growing it again clears the mark of frames no longer overdue.
    stream->adjust_playout_delay(1s, Now());
    EXPECT_FALSE(stream->first_frame->late_by_adjustment);
}

TEST_F(UdpRtpInputTest, DecoderAskingToSkipMarksTheNextFrame) {
    Make(MEDIA_STREAM_AUDIO);
    for (std::uint16_t i = 0; i < 3; ++i) {
        Send({static_cast<std::uint16_t>(i + 1), 160u * (i + 1)});
    }
    decoder.results = {Error::SkipFrames, Error::SkipFrames};
    Run(150ms, 5ms);
    ASSERT_EQ(decoder.frames.size(), 3u);
    EXPECT_FALSE(decoder.frames[0].skipping);
    EXPECT_TRUE(decoder.frames[1].skipping);
    EXPECT_TRUE(decoder.frames[2].skipping);  // marked by the second answer
    EXPECT_FALSE(decoder.skipping);
    EXPECT_EQ(stats.c.skipped, 1u);  // the marked frame answered 2 again
}

// H.264 payloads: a key frame's sequence parameter set, picture parameter
// set and IDR slice, and a slice of another picture.
const std::vector<std::uint8_t> kSps = {0x67, 0x42, 0xC0, 0x1F};
const std::vector<std::uint8_t> kPps = {0x68, 0xCE, 0x3C, 0x80};
const std::vector<std::uint8_t> kIdr = {0x65, 0x88, 0x84, 0x00};
const std::vector<std::uint8_t> kSlice = {0x41, 0x9A, 0x02, 0x00};
// The first and last FU-A fragments of an IDR slice.
const std::vector<std::uint8_t> kIdrStart = {0x7C, 0x85, 0x88, 0x84};
const std::vector<std::uint8_t> kIdrEnd = {0x7C, 0x45, 0x00, 0x00};

// The payload of FEC packet `seq`: number `index` of the `count` FEC packets
// of the group of `media` packets from `base`.
std::vector<std::uint8_t> FecPayload(std::uint16_t seq, std::uint16_t base, unsigned media,
                                     unsigned index, unsigned count) {
    FECHeader h;
    h.distance = static_cast<std::uint16_t>(seq - base);
    h.level.protection_length = 4;
    h.level.mask(media);
    h.extension.word = static_cast<std::uint16_t>(count * 16 + index);
    std::vector<std::uint8_t> bytes(FECHeader::kSentLength + 4, 0);
    h.write(bytes.data());
    return bytes;
}

struct IntraCase {
    const char* name;
    std::vector<Pkt> queued;  // behind frame 3000, which the decoder refuses
    std::vector<std::uint32_t> played;
    unsigned requests;
    unsigned dropped_frames;
};

class IntraRefusal : public UdpRtpInputTest, public ::testing::WithParamInterface<IntraCase> {};

// A frame the decoder refuses for a missing intra frame drops the frames
// queued behind it up to a complete key frame, which plays next; with none
// queued the stream is reset and one key frame asked for. The next frame to
// decode ends the wait.
TEST_P(IntraRefusal, DropsTheQueueUpToACompleteKeyFrame) {
    const IntraCase& c = GetParam();
    Make(MEDIA_STREAM_VIDEO);
    input->fec_ptypes.set(120);
    Send({1, 3000, true, 0, 0, kSlice});
    for (const Pkt& p : c.queued) {
        Send(p);
    }
    decoder.results = {static_cast<Error>(66)};
    Run(250ms, 5ms);
    EXPECT_EQ(PlayedStamps(), c.played);
    EXPECT_EQ(input->is_intra_frame_missing(), c.requests != 0);
    EXPECT_EQ(handler.requests.size(), c.requests);
    EXPECT_EQ(stats.c.dropped_frames, c.dropped_frames);
    Send({7, 15000, true, 0, 0, kSlice});
    Run(150ms, 5ms);
    ASSERT_FALSE(decoder.frames.empty());
    EXPECT_EQ(decoder.frames.back().timestamp, 15000u);
    EXPECT_FALSE(input->is_intra_frame_missing());
}

INSTANTIATE_TEST_SUITE_P(UdpRtpInput, IntraRefusal,
                         ::testing::Values(IntraCase{"NoKeyFrameQueued",
                                                     {{2, 6000, true, 0, 0, kSlice},
                                                      {3, 9000, true, 0, 0, kSlice}},
                                                     {3000},
                                                     1,
                                                     2},
                                           IntraCase{"CompleteKeyFrameQueued",
                                                     {{2, 6000, true, 0, 0, kSlice},
                                                      {3, 9000, false, 0, 0, kSps},
                                                      {4, 9000, false, 0, 0, kPps},
                                                      {5, 9000, true, 0, 0, kIdr},
                                                      {6, 12000, true, 0, 0, kSlice}},
                                                     {3000, 9000, 12000},
                                                     0,
                                                     2},
                                           // Its first packet lost, rebuilt by FEC.
                                           IntraCase{"KeyFrameWithALostFirstPacketFecRebuilds",
                                                     {{2, 6000, true, 0, 0, kSlice},
                                                      {4, 9000, false, 0, 0, kIdr},
                                                      {5, 9000, true, 120, 0,
                                                       FecPayload(5, 3, 2, 0, 1)},
                                                      {6, 12000, true, 0, 0, kSlice}},
                                                     {3000, 9000, 12000},
                                                     0,
                                                     2},
                                           // Its aggregate of parameter sets lost, its IDR
                                           // slice in fragments.
                                           IntraCase{"FragmentedKeyFrameFecRebuilds",
                                                     {{2, 6000, true, 0, 0, kSlice},
                                                      {4, 9000, false, 0, 0, kIdrStart},
                                                      {5, 9000, false, 0, 0, kIdrEnd},
                                                      {6, 9000, true, 120, 0,
                                                       FecPayload(6, 3, 3, 0, 1)}},
                                                     {3000, 9000},
                                                     0,
                                                     2},
                                           // One key frame for the refusal, one for the
                                           // key frame's own loss as it came.
                                           IntraCase{"IncompleteKeyFrameQueued",
                                                     {{2, 6000, true, 0, 0, kSlice},
                                                      {3, 9000, false, 0, 0, kSps},
                                                      {5, 9000, true, 0, 0, kIdr},
                                                      {6, 12000, true, 0, 0, kSlice}},
                                                     {3000},
                                                     2,
                                                     3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The key frame dropped to after a refusal, its first packet lost and
// rebuilt by FEC, follows what was played from that packet on: when the
// decoder refuses it too, the rebuilt packet's loss counts.
TEST_F(UdpRtpInputTest, AKeyFrameDroppedToStartsAtItsRebuiltFirstPacket) {
    Make(MEDIA_STREAM_VIDEO);
    input->fec_ptypes.set(120);
    Send({1, 3000, true, 0, 0, kSlice});
    Send({2, 6000, true, 0, 0, kSlice});
    // Packet 3, the key frame's parameter sets, lost.
    Send({4, 9000, false, 0, 0, kIdr});
    Send({5, 9000, true, 120, 0, FecPayload(5, 3, 2, 0, 1)});
    Send({6, 12000, true, 0, 0, kSlice});
    decoder.results = {static_cast<Error>(66), static_cast<Error>(66)};
    Run(250ms, 5ms);
    EXPECT_EQ(PlayedStamps(), (std::vector<std::uint32_t>{3000, 9000, 12000}));
    EXPECT_EQ(stats.c.dropped_frames, 3u);  // 3000 and 9000 refused, 6000 dropped
    EXPECT_EQ(stats.c.lost, 1u);
}

// A key frame that came incomplete has its key frame asked for as it came;
// the decoder refusing it is the same loss and asks for no second one. The
// key frame that follows decodes, and a later, separate loss asks again.
TEST_F(UdpRtpInputTest, AKeyFrameIsAskedForOncePerLoss) {
    Make(MEDIA_STREAM_VIDEO);
    Send({1, 3000, true, 0, 0, kSlice});
    Run(90ms, 5ms);
    ASSERT_EQ(decoder.frames.size(), 1u);
    decoder.results = {static_cast<Error>(66)};
    Send({2, 6000, false, 0, 0, kSps});
    Send({4, 6000, true, 0, 0, kIdr});  // the picture parameter set lost
    Tick();
    EXPECT_EQ(handler.requests.size(), 1u) << "as it came";
    Run(300ms, 5ms);
    ASSERT_EQ(PlayedStamps(), (std::vector<std::uint32_t>{3000, 6000}));
    EXPECT_TRUE(input->is_intra_frame_missing());
    EXPECT_EQ(handler.requests.size(), 1u) << "after the refusal";

    Send({5, 9000, false, 0, 0, kSps});
    Send({6, 9000, false, 0, 0, kPps});
    Send({7, 9000, true, 0, 0, kIdr});
    Run(150ms, 5ms);
    EXPECT_FALSE(input->is_intra_frame_missing());
    Send({8, 12000, false, 0, 0, kSlice});
    Send({10, 12000, true, 0, 0, kSlice});  // packet 9 lost
    Tick();
    EXPECT_EQ(handler.requests.size(), 2u) << "the later loss, as it came";
    Run(300ms, 5ms);
    EXPECT_EQ(PlayedStamps(), (std::vector<std::uint32_t>{3000, 6000, 9000, 12000}));
    EXPECT_EQ(handler.requests.size(), 2u) << "in all";
}

struct RebuiltCase {
    const char* name;
    Error decoded;  // the decoder's answer to the frame that lost a packet
    unsigned lost;
    unsigned requests;
};

class FecCoveredLoss : public UdpRtpInputTest, public ::testing::WithParamInterface<RebuiltCase> {};

// A frame whose FEC packets rebuild its loss goes to the FEC decoder; the
// loss counts, and a key frame is asked for, only when the frame then fails
// to decode.
TEST_P(FecCoveredLoss, CountsOnlyWhenTheFrameFailsToDecode) {
    const RebuiltCase& c = GetParam();
    Make(MEDIA_STREAM_VIDEO);
    input->fec_ptypes.set(120);
    Send({1, 3000, true});
    Run(90ms, 5ms);
    ASSERT_EQ(decoder.frames.size(), 1u);
    decoder.results = {c.decoded};
    Send({2, 6000});
    Send({4, 6000});
    Send({5, 6000, true, 120, 0, FecPayload(5, 2, 3, 0, 1)});  // packet 3 lost
    Send({6, 9000, true});
    Run(150ms, 5ms);
    ASSERT_GE(decoder.frames.size(), 2u);
    EXPECT_EQ(decoder.frames[1].timestamp, 6000u);
    EXPECT_EQ(stats.c.lost, c.lost);
    EXPECT_EQ(handler.requests.size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(UdpRtpInput, FecCoveredLoss,
                         ::testing::Values(RebuiltCase{"Rebuilt", Error::Success, 0, 0},
                                           RebuiltCase{"NotRebuilt", static_cast<Error>(66), 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BeyondFecCase {
    const char* name;
    // After frame 3000 (packet 1) played; FEC packets carry payload type 120.
    std::vector<Pkt> packets;
    unsigned requests;  // key frames asked for on arrival, and in all
};

class LossBeyondFec : public UdpRtpInputTest,
                      public ::testing::WithParamInterface<BeyondFecCase> {};

// Without NACK a frame's FEC headers show on arrival whether its loss is
// rebuilt: when not, its key frame is asked for at once, wherever the frame
// waits in the queue, and only once.
TEST_P(LossBeyondFec, AsksForTheKeyFrameAsTheFrameArrives) {
    const BeyondFecCase& c = GetParam();
    Make(MEDIA_STREAM_VIDEO);
    input->fec_ptypes.set(120);
    Send({1, 3000, true});
    Run(90ms, 5ms);
    ASSERT_EQ(decoder.frames.size(), 1u);
    for (const Pkt& p : c.packets) {
        Send(p);
    }
    Tick();  // takes the packets in; nothing is due yet
    EXPECT_EQ(decoder.frames.size(), 1u);
    EXPECT_EQ(handler.requests.size(), c.requests) << "on arrival";
    Run(300ms, 5ms);
    EXPECT_GE(decoder.frames.size(), 2u);
    EXPECT_EQ(handler.requests.size(), c.requests) << "in all";
}

// A frame of groups {first, first + 1} with FEC packet first + 4 and
// {first + 2, first + 3} with FEC packets first + 5 and first + 6, without
// the packets at the offsets `lost`.
std::vector<Pkt> TwoGroupFrame(std::uint16_t first, std::uint32_t stamp,
                               const std::set<std::uint16_t>& lost) {
    const auto at = [first](int i) { return static_cast<std::uint16_t>(first + i); };
    std::vector<Pkt> all = {
        {at(0), stamp},
        {at(1), stamp},
        {at(2), stamp},
        {at(3), stamp},
        {at(4), stamp, false, 120, 0, FecPayload(at(4), at(0), 2, 0, 1)},
        {at(5), stamp, false, 120, 0, FecPayload(at(5), at(2), 2, 0, 2)},
        {at(6), stamp, true, 120, 0, FecPayload(at(6), at(2), 2, 1, 2)},
    };
    std::vector<Pkt> out;
    for (const Pkt& p : all) {
        if (lost.count(static_cast<std::uint16_t>(p.seq - first)) == 0) {
            out.push_back(p);
        }
    }
    return out;
}

std::vector<Pkt> Behind(std::vector<Pkt> frames, const std::vector<Pkt>& more) {
    frames.insert(frames.end(), more.begin(), more.end());
    return frames;
}

INSTANTIATE_TEST_SUITE_P(
    UdpRtpInput, LossBeyondFec,
    ::testing::Values(
        // Both media packets of the first group: its one FEC packet cannot
        // rebuild them.
        BeyondFecCase{"GroupLostMoreThanItsFec", TwoGroupFrame(2, 6000, {0, 1}), 1},
        // The same frame behind a complete one that is still to play.
        BeyondFecCase{"BehindAQueuedFrame",
                      Behind({{2, 6000, true}}, TwoGroupFrame(3, 9000, {0, 1})), 1},
        // One of each group: rebuilt.
        BeyondFecCase{"EachGroupWithinItsFec", TwoGroupFrame(2, 6000, {0, 2}), 0},
        // A media packet of the first group, and the second group's last
        // FEC packet, which carries the frame's marker: rebuilt, and stood in
        // for as its header announces it.
        BeyondFecCase{"LostFecPacketsOfAnAnnouncedEnd", TwoGroupFrame(2, 6000, {1, 6}), 0},
        // Groups {2, 3} with FEC packets 5 and 6 and {4} with FEC packet 7:
        // 6, stood in for and marked, and 7 with the header of {4} are lost.
        // The next frame starts after what the decoder stands in for.
        BeyondFecCase{"AfterTheMarkedStandInOfAnEarlierGroup",
                      {{2, 6000},
                       {3, 6000},
                       {4, 6000},
                       {5, 6000, false, 120, 0, FecPayload(5, 2, 2, 0, 2)},
                       {8, 9000},
                       {9, 9000, true, 120, 0, FecPayload(9, 8, 1, 0, 1)}},
                      0}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame judged while its FEC packets' payload type was one of FEC is
// judged again once the FEC payload types change: that packet is media now,
// the loss it covered is beyond FEC, asked for and counted.
TEST_F(UdpRtpInputTest, AFrameIsJudgedAgainWhenTheFecPayloadTypesChange) {
    Make(MEDIA_STREAM_VIDEO);
    input->fec_ptypes.set(120);
    Send({1, 3000, true});
    Run(90ms, 5ms);
    ASSERT_EQ(decoder.frames.size(), 1u);
    Send({2, 6000});
    Send({4, 6000});
    Send({5, 6000, true, 120, 0, FecPayload(5, 2, 3, 0, 1)});  // packet 3 lost
    Send({6, 9000, true});
    Tick();
    EXPECT_TRUE(handler.requests.empty()) << "rebuilt while 120 is FEC";
    input->fec_ptypes.reset(120);
    input->fec_ptypes.set(121);
    Run(150ms, 5ms);
    ASSERT_GE(decoder.frames.size(), 2u);
    EXPECT_EQ(decoder.frames[1].timestamp, 6000u);
    EXPECT_EQ(handler.requests.size(), 1u);
    EXPECT_EQ(stats.c.lost, 1u);
}

// A video stream with FEC and without NACK: the FEC judgement that runs on
// every packet takes no heap block of its own. Each frame of four media
// packets and their FEC packet is taken in by a tick that plays nothing; the
// frame itself is the one block it may take.
TEST_F(UdpRtpInputTest, FecJudgementOfASteadyVideoStreamTakesNoHeapBlockPerPacket) {
    if (!zor::base::test::HeapBlockCount::Available()) {
        GTEST_SKIP() << "counts heap blocks through a sanitizer's hooks";
    }
    Make(MEDIA_STREAM_VIDEO);
    input->fec_ptypes.set(120);
    zor::base::test::HeapBlockCount heap;
    heap.Reset();
    std::uint16_t seq = 1;
    std::uint32_t stamp = 3000;
    constexpr unsigned kFrames = 200;
    constexpr unsigned kWarmUp = 20;
    unsigned counted = 0;
    for (unsigned i = 0; i < kFrames; ++i) {
        std::vector<std::shared_ptr<Packet>> packets;
        const auto base = seq;
        for (unsigned k = 0; k < 4; ++k) {
            packets.push_back(Build({seq++, stamp}, Now()));
        }
        packets.push_back(Build({seq, stamp, true, 120, 0, FecPayload(seq, base, 4, 0, 1)}, Now()));
        ++seq;
        stamp += 3000;
        for (const auto& p : packets) {
            Deliver(p);
        }
        const std::size_t played = decoder.frames.size();
        if (i >= kWarmUp) {
            heap.Start();
        }
        Tick();
        heap.Stop();
        ASSERT_EQ(decoder.frames.size(), played) << "the taking-in tick played a frame";
        if (i >= kWarmUp) {
            counted += static_cast<unsigned>(packets.size());
        }
        Run(33ms, 33ms);  // plays what is due
    }
    ASSERT_GT(decoder.frames.size(), kFrames / 2);
    EXPECT_TRUE(handler.requests.empty());
    std::cout << "heap blocks per packet: " << static_cast<double>(heap.blocks()) / counted << "\n";
    EXPECT_LE(heap.blocks(), kFrames - kWarmUp) << "over " << counted << " packets";
}

class LossReports : public RtcpController {
public:
    LossReports() : RtcpController("test") {}
    void on_updated_input_statistics(bool first, unsigned received, unsigned, unsigned capacity,
                                     unsigned spot, double) override {
        firsts += first ? 1 : 0;
        last_received = received;
        last_capacity = capacity;
        last_spot = spot;
    }
    void report_packet_loss(unsigned ssrc, std::uint8_t pt, PayloadClass cls,
                            std::uint64_t mask) override {
        reports.push_back({ssrc, pt, cls, mask});
    }
    bool takes_loss_reports() const override { return true; }
    struct Report {
        unsigned ssrc;
        std::uint8_t pt;
        PayloadClass cls;
        std::uint64_t mask;
    };
    std::vector<Report> reports;
    unsigned firsts = 0;
    unsigned last_received = 0;
    unsigned last_capacity = 0;
    unsigned last_spot = 0;
};

TEST_F(UdpRtpInputTest, HandsTheSpotBitrateAndTheCapacityToTheController) {
    Make(MEDIA_STREAM_VIDEO);
    LossReports controller;
    input->rtcp_controller = &controller;
    Send({1, 3000, true});
    EXPECT_EQ(controller.last_spot, 0u) << "one packet spans no time";
    clock.Advance(600ms);
    Send({2, 6000, true});
    // 16 octets of RTP + 42 of the lower layers over 0.6 s.
    EXPECT_EQ(controller.last_spot, 58u * 8 * 10 / 6);
    EXPECT_EQ(input->get_bitrate(), controller.last_spot);
    Run(90ms, 5ms);
    Send({3, 9000, true});
    // Frames without transmission offsets give no dispersion samples.
    EXPECT_EQ(controller.last_capacity, 100000u);
}

TEST_F(UdpRtpInputTest, BlockCallbacksRetryTheChainOrCarryTheRequestMask) {
    struct Case {
        const char* name;
        int callbackResult;  // 1: hand the chain over again
        Error first;
        unsigned droppedFrames;
        std::uint64_t reportedMask;  // ~0: no report
    };
    const Case cases[] = {
        {"retry succeeds", 1, Error::NotCarriedOut, 0, ~std::uint64_t{0}},
        // The queued frame 6000 goes with the stream reset.
        {"intra code with mask", 0, static_cast<Error>(53), 1, 0x6},
        {"plain failure", 0, Error::NotCarriedOut, 1, ~std::uint64_t{0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stats.c = {};
        decoder.frames.clear();
        Make(MEDIA_STREAM_VIDEO);
        LossReports controller;
        input->rtcp_controller = &controller;
        decoder.results = {c.first};
        bool armed = true;
        // The decoder's H.264 filter hangs a callback on the failed block.
        decoder.on_frame = [&](mem_block* block) {
            if (armed) {
                armed = false;
                block->callback = [&c](MediaChainProcessor* p) {
                    p->process(MediaChainProcessor::request{std::uint64_t{0x6}, std::nullopt});
                    return c.callbackResult;
                };
            }
        };
        Send({1, 3000, true});
        Send({2, 6000, true});
        Run(90ms, 5ms);
        EXPECT_EQ(controller.firsts, 1u);
        EXPECT_EQ(controller.last_received, 2u);
        ASSERT_GE(decoder.frames.size(), 1u);
        EXPECT_EQ(stats.c.dropped_frames, c.droppedFrames);
        if (c.reportedMask == ~std::uint64_t{0}) {
            EXPECT_TRUE(controller.reports.empty());
        } else {
            ASSERT_EQ(controller.reports.size(), 1u);
            EXPECT_EQ(controller.reports[0].ssrc, 1000u);
            EXPECT_EQ(controller.reports[0].pt, 96);
            EXPECT_EQ(controller.reports[0].cls, PayloadClass::H264);
            EXPECT_EQ(controller.reports[0].mask, c.reportedMask);
            EXPECT_TRUE(handler.requests.empty());  // the controller took it
        }
        decoder.on_frame = nullptr;
        input.reset();
    }
}

TEST_F(UdpRtpInputTest, FailedRestartInsideABlockCallbackResetsTheInputSafely) {
    Make(MEDIA_STREAM_VIDEO);
    decoder.results = {Error::NotCarriedOut};
    bool armed = true;
    decoder.on_frame = [&](mem_block* block) {
        if (armed) {
            armed = false;
            decoder.start_result = Error::NotCarriedOut;  // the restart fails late
            block->callback = [](MediaChainProcessor* p) {
                p->process(MediaChainProcessor::request{std::nullopt, std::uint8_t{96}});
                return 0;
            };
        }
    };
    Send({1, 3000, true});
    Send({2, 6000, true});
    Run(90ms, 5ms);
    EXPECT_EQ(decoder.frames.size(), 1u);
    EXPECT_EQ(input->stream_count(), 0u);
    EXPECT_FALSE(input->is_started());
    decoder.on_frame = nullptr;
}

TEST_F(UdpRtpInputTest, ChainRequestForAPayloadTypeRestartsTheDecoderChain) {
    Make(MEDIA_STREAM_VIDEO);
    Register(PayloadClass::H264, 97, 90000);
    Send({1, 3000, true});
    Tick();
    input->process(MediaChainProcessor::request{std::nullopt, std::uint8_t{97 | 0x80}});
    EXPECT_EQ(decoder.calls,
              (std::vector<std::string>{"media", "start", "stop", "media", "start"}));
    EXPECT_EQ(input->get_active_media()->payload_type, 97u);
    input->process(MediaChainProcessor::request{std::nullopt, std::uint8_t{50}});  // unknown
    EXPECT_EQ(decoder.calls.size(), 5u);
}

struct FlushCase {
    MediaStreamType type;
    std::uint32_t limit;  // frames at 60 ms frame delay
    std::uint32_t step;   // timestamp units per frame (20 ms)
};

TEST_F(UdpRtpInputTest, LongQueuesAreFlushed) {
    for (const FlushCase c :
         {FlushCase{MEDIA_STREAM_AUDIO, 103, 160}, FlushCase{MEDIA_STREAM_VIDEO, 41, 1800}}) {
        SCOPED_TRACE(int{c.type});
        stats.c = {};
        Make(c.type);
        zor::net::test::LogCapture logs("rtpinput.test");
        // A burst: none of it is due before the next ticks.
        for (std::uint32_t i = 0; i < c.limit; ++i) {
            Send({static_cast<std::uint16_t>(i + 1), 1000 + c.step * i, true});
        }
        Tick();
        EXPECT_FALSE(Has(logs, "flushing the jitter queue"));
        EXPECT_EQ(input->find_stream(1000)->frame_count, c.limit);
        Send({static_cast<std::uint16_t>(c.limit + 1), 1000 + c.step * c.limit, true});
        Tick();
        EXPECT_TRUE(Has(logs, "flushing the jitter queue"));
        EXPECT_EQ(input->find_stream(1000)->frame_count, 0u);
        EXPECT_EQ(stats.c.dropped_frames, c.limit + 1);
        EXPECT_TRUE(decoder.frames.empty());
    }
}

TEST_F(UdpRtpInputTest, ComfortNoiseFrameIsRepeatedWhileNothingIsDue) {
    Make(MEDIA_STREAM_AUDIO);
    input->cn_ptypes.set(13);
    Register(PayloadClass::CN, 13, 8000);
    Send({1, 160});
    Run(90ms, 15ms);
    Send({2, 320, false, 13});
    Run(90ms, 15ms);
    const size_t afterCn = decoder.frames.size();
    Run(45ms, 15ms);
    EXPECT_EQ(decoder.frames.size(), afterCn + 3);
    EXPECT_TRUE(decoder.frames.back().flags[0] & MEMBLK_FLAG_AUXILIARY);
}

TEST_F(UdpRtpInputTest, AFloodIsBoundedAndTakenAThousandPacketsPerTick) {
    Make(MEDIA_STREAM_AUDIO);
    // Payload type 9 is refused on the clock thread, so only the hand-over
    // queue's own refusals reach the statistics pin.
    for (std::uint32_t i = 0; i < 4005; ++i) {
        Send({static_cast<std::uint16_t>(i), 160 * (i + 1), false, 9});
    }
    EXPECT_EQ(input->queued_packets(), 4000u);
    EXPECT_EQ(stats.c.dropped, 0u);
    Tick();
    EXPECT_EQ(stats.c.dropped, 5u);
    EXPECT_EQ(input->queued_packets(), 3000u);
    Tick();
    EXPECT_EQ(input->queued_packets(), 2000u);
    EXPECT_EQ(stats.c.dropped, 5u);
}

TEST_F(UdpRtpInputTest, QueuedFramesOfASilentSourceAreDroppedWhileAnotherPlays) {
    Make(MEDIA_STREAM_AUDIO);
    Send({1, 1600, false, 0, 1000});
    Send({2, 1600 + 4 * 8000, false, 0, 1000});  // due four seconds later
    for (int i = 0; i < 60; ++i) {               // 1.2 s of the second source
        Send({static_cast<std::uint16_t>(100 + i), 160u * (i + 1), false, 0, 2000});
        Run(20ms, 20ms);
    }
    const UdpRtpInput::rtp_stream* silent = input->find_stream(1000);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->frame_count, 0u);
    EXPECT_EQ(stats.c.dropped_frames, 1u);
    EXPECT_GE(input->find_stream(2000)->frame_count + decoder.frames.size(), 60u);
}

// RFC 3550 8.2: another SSRC is another source; the one playing keeps the
// stream until it goes quiet.
TEST_F(UdpRtpInputTest, ASecondSourceDoesNotTakeTheStreamFromTheLiveOne) {
    struct Case {
        const char* name;
        MediaStreamType type;
        std::uint32_t step;      // timestamp step per 20 ms
        std::uint32_t burst_ts;  // first timestamp of the other source
    };
    const Case cases[] = {
        {"audio, burst stamps behind", MEDIA_STREAM_AUDIO, 160, 1000},
        {"audio, burst stamps ahead", MEDIA_STREAM_AUDIO, 160, 3000000000u},
        {"video, burst stamps behind", MEDIA_STREAM_VIDEO, 1800, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        decoder.frames.clear();
        decoder.calls.clear();
        Make(c.type);
        constexpr std::uint16_t kLive = 400;
        std::uint16_t burst = 0;
        for (std::uint16_t i = 0; i < kLive; ++i) {
            Send({static_cast<std::uint16_t>(i + 1), 500000u + c.step * i, true, 0, 1000});
            if (i >= 50 && burst < 300) {  // 300 well-formed packets of SSRC 7777
                Send({static_cast<std::uint16_t>(burst + 1), c.burst_ts + c.step * burst, true, 0,
                      7777});
                ++burst;
            }
            Run(20ms, 20ms);
        }
        Run(400ms, 20ms);
        std::vector<std::uint16_t> live;
        for (const PlayedFrame& f : decoder.frames) {
            if (f.ssrc == 1000) {
                live.push_back(f.sequence.front());
            }
        }
        ASSERT_EQ(live.size(), kLive) << "every frame of the live source is played";
        for (std::uint16_t i = 0; i < kLive; ++i) {
            EXPECT_EQ(live[i], i + 1);
        }
        EXPECT_EQ(std::count(decoder.calls.begin(), decoder.calls.end(), "start"), 1)
            << "the decoder chain is not restarted for the other source";

        // Once the live source has gone quiet, the other one is played.
        const std::size_t before = decoder.frames.size();
        for (std::uint16_t i = 0; i < 50; ++i) {
            Send({static_cast<std::uint16_t>(burst + 1), c.burst_ts + c.step * burst, true, 0,
                  7777});
            ++burst;
            Run(20ms, 20ms);
        }
        Run(400ms, 20ms);
        std::size_t other = 0;
        for (std::size_t i = before; i < decoder.frames.size(); ++i) {
            other += decoder.frames[i].ssrc == 7777 ? 1 : 0;
        }
        EXPECT_GE(other, 20u);
        input.reset();
    }
}

struct RequestCase {
    const char* name;
    PayloadClass active;
    bool controllerTakesReports;
    std::uint32_t ssrc;
    std::uint64_t mask;
    std::uint32_t expectedSsrc;  // 0: nothing requested
    std::uint64_t expectedValue;
    bool viaHandler;
};

class IntraRequests : public UdpRtpInputTest, public ::testing::WithParamInterface<RequestCase> {};

class SwitchableController : public RtcpController {
public:
    SwitchableController() : RtcpController("test") {}
    void on_updated_input_statistics(bool, unsigned, unsigned, unsigned, unsigned,
                                     double) override {}
    void report_packet_loss(unsigned ssrc, std::uint8_t, PayloadClass,
                            std::uint64_t mask) override {
        reports.emplace_back(ssrc, mask);
    }
    bool takes_loss_reports() const override { return takes; }
    bool takes = false;
    std::vector<std::pair<unsigned, std::uint64_t>> reports;
};

TEST_P(IntraRequests, GoToTheControllerOrTheHandler) {
    const RequestCase& c = GetParam();
    Make(MEDIA_STREAM_VIDEO, c.active, 96, 90000);
    SwitchableController controller;
    controller.takes = c.controllerTakesReports;
    input->rtcp_controller = &controller;
    Send({1, 3000, true, 0, 1001});
    Send({1, 3000, true, 0, 1000});
    Tick();
    input->request_iframe(c.ssrc, c.mask);
    if (c.expectedSsrc == 0) {
        EXPECT_TRUE(controller.reports.empty());
        EXPECT_TRUE(handler.requests.empty());
    } else if (c.viaHandler) {
        EXPECT_TRUE(controller.reports.empty());
        EXPECT_EQ(handler.requests, (std::vector<std::uint32_t>{c.expectedSsrc}));
    } else {
        EXPECT_TRUE(handler.requests.empty());
        ASSERT_EQ(controller.reports.size(), 1u);
        EXPECT_EQ(controller.reports[0].first, c.expectedSsrc);
        EXPECT_EQ(controller.reports[0].second, c.expectedValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    UdpRtpInput, IntraRequests,
    ::testing::Values(
        RequestCase{"Handler", PayloadClass::H264, false, 1001, 0, 1001, 0, true},
        RequestCase{"HandlerSmallestActiveForZero", PayloadClass::H264, false, 0, 0, 1000, 0, true},
        RequestCase{"ControllerPlain", PayloadClass::H264, true, 1001, 0, 1001, 0, false},
        RequestCase{"ControllerMask", PayloadClass::H264, true, 1001, 0x30, 1001, 0x30, false},
        RequestCase{"LayeredAllLayersOfSmallest", PayloadClass::H264UC, true, 1001, 0, 1000,
                    ~std::uint64_t{0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UdpRtpInputTest, AudioInputsNeverRequestIntraFrames) {
    Make(MEDIA_STREAM_AUDIO);
    Send({1, 160});
    Tick();
    input->request_iframe(1000, 0);
    EXPECT_TRUE(handler.requests.empty());
}

// --- delay trend ---

// The delay averages weigh a sample by the seconds since the previous
// packet over their time constants (0.3 s and 5 s), capped at 1: after a
// steady run, one packet delayed by `extra` moves the fast average by
// extra * a1 and the slow one by extra * a2.
TEST_F(UdpRtpInputTest, DelayTrendWeighsTheStepBySecondsOverTheTimeConstants) {
    struct Case {
        int spacingMs;
        int extraMs;
        double trend;  // seconds
    };
    const Case cases[] = {
        {100, 50, 0.05 * (0.5 - 0.03)},  // dt 0.15 s: a1 0.5, a2 0.03
        {400, 100, 0.1 * (1 - 0.1)},     // dt 0.5 s: a1 capped at 1, a2 0.1
        {2000, 500, 0.5 * (1 - 0.5)},    // dt 2.5 s: a1 1, a2 0.5
    };
    for (const Case& c : cases) {
        Make(MEDIA_STREAM_AUDIO);
        const std::uint32_t step = static_cast<std::uint32_t>(c.spacingMs) * 8;  // PCMU, 8 kHz
        std::uint16_t seq = 100;
        std::uint32_t ts = 16000;
        for (int i = 0; i < 5; ++i) {
            Send({seq++, ts, true});
            Tick();
            clock.Advance(std::chrono::milliseconds(c.spacingMs));
            ts += step;
        }
        EXPECT_EQ(input->get_cumulative().delay_trend.load(), 0.0) << c.spacingMs;
        clock.Advance(std::chrono::milliseconds(c.extraMs));
        Send({seq++, ts, true});
        Tick();
        EXPECT_NEAR(input->get_cumulative().delay_trend.load(), c.trend, 1e-9) << c.spacingMs;
    }
}

// --- statistics under a seeded loss/reorder/duplication pattern ---

TEST_F(UdpRtpInputTest, SeededImpairmentGivesIndependentlyComputedStatistics) {
    Make(MEDIA_STREAM_AUDIO);
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> roll(0, 99);
    std::uniform_int_distribution<int> jitterMs(0, 8);
    const int kPackets = 600;
    const std::uint16_t firstSeq = 65200;  // wraps
    const time_point base = Now();

    struct Arrival {
        std::uint16_t seq;
        std::uint32_t ts;
        time_point at;
    };
    std::vector<Arrival> relay;
    for (int i = 0; i < kPackets; ++i) {
        const auto seq = static_cast<std::uint16_t>(firstSeq + i);
        const std::uint32_t ts = 160u * static_cast<std::uint32_t>(i + 1);
        const time_point at = base + 20ms * i + std::chrono::milliseconds(jitterMs(rng));
        const int r = roll(rng);
        if (i != 0 && i != kPackets - 1 && r < 5) {
            continue;  // lost
        }
        relay.push_back({seq, ts, at});
        if (r >= 95) {
            relay.push_back({seq, ts, at + 1ms});  // duplicate
        }
    }
    // Adjacent swaps: each within 10 ms, long before its playout.
    for (size_t i = 1; i + 1 < relay.size(); ++i) {
        if (roll(rng) < 5 && relay[i].seq != relay[i + 1].seq) {
            std::swap(relay[i].seq, relay[i + 1].seq);
            std::swap(relay[i].ts, relay[i + 1].ts);
        }
    }

    // The expected figures, from the relay's log alone.
    std::set<std::uint16_t> delivered;
    std::int64_t jitter = 0;
    std::uint32_t lastTs = relay[0].ts;
    time_point lastAt = relay[0].at;
    for (const Arrival& a : relay) {
        delivered.insert(a.seq);
        const std::int64_t ns = (a.at - lastAt).count();
        const auto ticks = static_cast<std::uint32_t>(8000 * ns / 1000000000);
        const auto d = static_cast<std::int32_t>(lastTs + ticks - a.ts);
        jitter += std::abs(std::int64_t{d}) - ((jitter + 8) >> 4);
        lastTs = a.ts;
        lastAt = a.at;
    }
    const std::uint32_t expectedLost = kPackets - static_cast<std::uint32_t>(delivered.size());
    const std::uint32_t expectedDuplicates =
        static_cast<std::uint32_t>(relay.size() - delivered.size());

    size_t next = 0;
    while (Now() < base + 20ms * kPackets + 300ms) {
        clock.Advance(5ms);
        while (next < relay.size() && relay[next].at <= Now()) {
            Deliver(Build({relay[next].seq, relay[next].ts}, relay[next].at));
            ++next;
        }
        if ((Now() - base) % 15ms == 0ms) {
            Tick();
        }
    }
    const auto record = input->get_source_statistics(1000);
    EXPECT_EQ(record.received, relay.size());
    EXPECT_EQ(record.lost, expectedLost);
    EXPECT_EQ(record.cycles, 1u);
    EXPECT_EQ(record.highest_sequence, static_cast<std::uint16_t>(firstSeq + kPackets - 1));
    EXPECT_EQ(record.jitter, jitter);
    EXPECT_EQ(stats.c.lost, expectedLost);
    EXPECT_EQ(stats.c.dropped, expectedDuplicates);
    EXPECT_EQ(stats.c.late, 0u);
    EXPECT_EQ(decoder.frames.size(), delivered.size());
    EXPECT_EQ(input->get_cumulative().lost.load(), expectedLost);

    std::map<std::uint32_t, reception_stats> report;
    input->query_reception_statistics(report);
    ASSERT_EQ(report.count(1000u), 1u);
    EXPECT_EQ(report[1000].extended_highest_sequence,
              65536u + static_cast<std::uint16_t>(firstSeq + kPackets - 1));
    EXPECT_EQ(report[1000].jitter, static_cast<std::uint32_t>(jitter / 16));
}

// --- real datagrams over loopback ---

TEST_F(UdpRtpInputTest, DatagramsFromALoopbackSocketArePlayedInOrder) {
    Make(MEDIA_STREAM_VIDEO);
    using zor::net::test::UdpPeer;
    const zor::net::inet_address loopback(std::array<std::uint8_t, 4>{127, 0, 0, 1}, 0);
    UdpPeer sender(loopback);
    UdpPeer receiver(loopback);
    // Three frames of two packets each, sent out of order.
    const std::vector<Pkt> order = {{11, 6000}, {10, 3000},       {12, 6000, true},
                                    {9, 3000},  {14, 9000, true}, {13, 9000}};
    // Packet 9 opens frame 3000; 10 carries the marker.
    for (const Pkt& p : order) {
        std::string bytes(12 + 3, '\0');
        bytes[0] = static_cast<char>(0x80);
        const bool marker = p.marker || p.seq == 10;
        bytes[1] = static_cast<char>((marker ? 0x80 : 0) | 96);
        bytes[2] = static_cast<char>(p.seq >> 8);
        bytes[3] = static_cast<char>(p.seq);
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<char>(p.ts >> (24 - 8 * i));
            bytes[8 + i] = static_cast<char>(1000u >> (24 - 8 * i));
        }
        bytes.replace(12, 3, "abc");
        sender.SendTo(receiver.Address(), bytes);
    }
    packet_object_pool pool;
    for (size_t i = 0; i < order.size(); ++i) {
        auto datagram = receiver.Receive(5000);
        ASSERT_TRUE(datagram.has_value());
        auto packet = Packet::parse(reinterpret_cast<const std::uint8_t*>(datagram->bytes.data()),
                                    static_cast<std::uint32_t>(datagram->bytes.size()), {}, &pool);
        ASSERT_TRUE(packet);
        packet->arrival_time = Now();
        Deliver(packet);
    }
    Run(300ms, 15ms);
    ASSERT_EQ(decoder.frames.size(), 3u);
    EXPECT_EQ(PlayedStamps(), (std::vector<std::uint32_t>{3000, 6000, 9000}));
    EXPECT_EQ(decoder.frames[0].sequence, (std::vector<std::uint16_t>{9, 10}));
    EXPECT_EQ(decoder.frames[2].sequence, (std::vector<std::uint16_t>{13, 14}));
    EXPECT_EQ(stats.c.lost, 0u);
}

// Real RTP senders on loopback: ffmpeg and GStreamer, H.264 and Opus. The
// captured packets are fed at their media pace (one frame interval of the
// test clock per new timestamp) after a seeded relay swapped some neighbours;
// every frame is assembled from its own packets and played once, in
// timestamp order, with nothing lost or late.
struct RealSender {
    const char* name;
    const char* command;  // %PORT% is the receiving port
    MediaStreamType type;
    PayloadClass payload_class;
    unsigned clock_rate;
};

class RealSenders : public UdpRtpInputTest, public ::testing::WithParamInterface<RealSender> {};

TEST_P(RealSenders, AreReorderedAssembledAndPlayedInTimestampOrder) {
    using zor::net::test::UdpPeer;
    const RealSender& sender = GetParam();
    const std::string tool =
        std::string(sender.command).substr(0, std::string(sender.command).find(' '));
    ASSERT_EQ(zor::test::RunTool("which " + tool, 10).status, 0) << tool << " (scripts/setup)";
    const zor::net::inet_address loopback(std::array<std::uint8_t, 4>{127, 0, 0, 1}, 0);
    UdpPeer receiver(loopback);
    std::string command = sender.command;
    command.replace(command.find("%PORT%"), 6, std::to_string(receiver.Address().port()));
    // Read while the sender runs: a whole second of video does not fit in
    // the socket's receive buffer.
    std::atomic<bool> done{false};
    zor::test::ToolResult run;
    std::thread runner([&] {
        run = zor::test::RunTool(command + " 2>&1", 60);
        done = true;
    });
    std::vector<zor::net::test::UdpPeer::Datagram> datagrams;
    for (;;) {
        if (auto datagram = receiver.Receive(300)) {
            datagrams.push_back(std::move(*datagram));
        } else if (done) {
            break;
        }
    }
    runner.join();
    ASSERT_EQ(run.status, 0) << run.output;
    packet_object_pool pool;
    std::vector<std::shared_ptr<Packet>> packets;
    for (const auto& datagram : datagrams) {
        auto packet = Packet::parse(reinterpret_cast<const std::uint8_t*>(datagram.bytes.data()),
                                    static_cast<std::uint32_t>(datagram.bytes.size()), {}, &pool);
        ASSERT_TRUE(packet);
        packets.push_back(packet);
    }
    ASSERT_GE(packets.size(), 25u);
    for (std::size_t i = 1; i < packets.size(); ++i) {
        ASSERT_EQ(packets[i]->sequence_number,
                  static_cast<std::uint16_t>(packets[i - 1]->sequence_number + 1))
            << "the capture itself lost or reordered packets";
    }
    // What the sender put in each frame, in sending order.
    std::map<std::uint32_t, std::vector<std::uint16_t>> sent;
    for (const auto& p : packets) {
        sent[p->timestamp].push_back(p->sequence_number);
    }
    Make(sender.type, sender.payload_class, packets[0]->payload_type, sender.clock_rate);
    std::mt19937 rng(11);
    std::size_t swaps = 0;
    for (std::size_t i = 1; i + 1 < packets.size(); ++i) {
        if (rng() % 8 == 0) {
            std::swap(packets[i], packets[i + 1]);
            ++swaps;
            ++i;
        }
    }
    ASSERT_GT(swaps, 0u);
    // Each packet arrives when the sender's clock reaches its timestamp
    // (a frame's packets at once), the test clock ticking every 15 ms or
    // less on the way.
    const std::uint32_t first = packets[0]->timestamp;
    std::chrono::microseconds elapsed{0};
    std::uint32_t newest = first;
    for (const auto& p : packets) {
        if (p->timestamp != newest && (p->timestamp - newest) < 0x80000000u) {
            newest = p->timestamp;
            const std::chrono::microseconds due{1000000ull * (newest - first) / sender.clock_rate};
            while (elapsed < due) {
                const auto step = std::min<std::chrono::microseconds>(due - elapsed, 15ms);
                clock.Advance(step);
                elapsed += step;
                Tick();
            }
        }
        p->arrival_time = Now();
        Deliver(p);
    }
    Run(1000ms, 15ms);

    ASSERT_EQ(decoder.frames.size(), sent.size());
    std::vector<std::uint32_t> stamps;
    for (const auto& [stamp, seqs] : sent) {
        stamps.push_back(stamp);
    }
    EXPECT_EQ(PlayedStamps(), stamps);
    for (const PlayedFrame& f : decoder.frames) {
        EXPECT_EQ(f.sequence, sent[f.timestamp]) << "frame " << f.timestamp;
    }
    EXPECT_EQ(stats.c.lost, 0u);
    EXPECT_EQ(stats.c.late, 0u);
    EXPECT_EQ(input->get_source_statistics(packets[0]->ssrc).received, packets.size());
}

INSTANTIATE_TEST_SUITE_P(
    Loopback, RealSenders,
    ::testing::Values(
        // x264 without B-frames, as conferencing encoders send. Senders go at
        // media pace (-re; udpsink syncs to the clock), as a peer does, so a
        // stalled reader on a loaded machine cannot overflow the socket.
        RealSender{"FfmpegH264",
                   "ffmpeg -nostdin -hide_banner -loglevel error -re -f lavfi"
                   " -i testsrc=size=320x240:rate=30 -t 1 -c:v libx264 -pix_fmt yuv420p -bf 0"
                   " -tune zerolatency -f rtp rtp://127.0.0.1:%PORT%",
                   MEDIA_STREAM_VIDEO, PayloadClass::H264, 90000},
        RealSender{"FfmpegOpus",
                   "ffmpeg -nostdin -hide_banner -loglevel error -re -f lavfi"
                   " -i sine=frequency=440:sample_rate=48000 -t 1 -c:a libopus -f rtp"
                   " rtp://127.0.0.1:%PORT%",
                   MEDIA_STREAM_AUDIO, PayloadClass::OPUS, 48000},
        RealSender{"GstreamerH264",
                   "gst-launch-1.0 -q videotestsrc num-buffers=30"
                   " ! video/x-raw,width=320,height=240,framerate=30/1"
                   " ! x264enc tune=zerolatency bframes=0 key-int-max=15"
                   " ! rtph264pay mtu=1000 config-interval=1"
                   " ! udpsink host=127.0.0.1 port=%PORT%",
                   MEDIA_STREAM_VIDEO, PayloadClass::H264, 90000},
        RealSender{"GstreamerOpus",
                   "gst-launch-1.0 -q audiotestsrc num-buffers=50 samplesperbuffer=960"
                   " ! audio/x-raw,rate=48000,channels=1 ! opusenc ! rtpopuspay"
                   " ! udpsink host=127.0.0.1 port=%PORT%",
                   MEDIA_STREAM_AUDIO, PayloadClass::OPUS, 48000}),
    [](const ::testing::TestParamInfo<RealSender>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib
