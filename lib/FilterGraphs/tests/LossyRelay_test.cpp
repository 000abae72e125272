#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FilterGraphs/UdpVideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "IdleClock.h"
#include "LoopbackCall.h"
#include "LoopbackSockets.h"
#include "LossyRelay.h"
#include "RecordingSinks.h"
#include "TestAudioIOGraph.h"
#include "TestVideoIOGraph.h"
#include "UdpPeer.h"
#include "zor/base/Thread.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/net/EngineClock.h"
#include "zor/sip/SdpMediaChannel.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;
using zor::net::test::UdpPeer;

// Repairs must come in before their frame's playout time. ThreadSanitizer
// slows the threads so much that some cannot: there the runs check the
// repair paths (retransmissions, rebuilt packets) but not the playout.
#if defined(__SANITIZE_THREAD__)
constexpr bool kPlayoutInTime = false;
#else
constexpr bool kPlayoutInTime = true;
#endif
using Feedback = zor::sip::SdpMediaChannel;

std::string RtpPacket(std::uint16_t sequence, std::uint8_t payloadType = 96) {
    std::string p(20, '\0');
    p[0] = '\x80';
    p[1] = static_cast<char>(payloadType);
    p[2] = static_cast<char>(sequence >> 8);
    p[3] = static_cast<char>(sequence & 0xFF);
    p[11] = 7;  // SSRC 7
    return p;
}

std::string RtcpPacket(std::uint8_t type, char tag) {
    return {'\x80', static_cast<char>(type), 0, 1, 0, 0, 0, tag};
}

std::uint16_t SequenceOf(const std::string& p) {
    return static_cast<std::uint16_t>((std::uint8_t(p[2]) << 8) | std::uint8_t(p[3]));
}

struct RelayRun {
    std::vector<std::uint16_t> arrived;  // RTP sequence numbers in arrival order
    int rtcp = 0;
    LossyRelay::Counts counts;
};

// 400 RTP packets from side 0 in batches of ten, each closed by a receiver
// report: RTCP is forwarded at once, so every kept packet of a batch but the
// held ones is in before it.
RelayRun RunThrough(const LossyRelay::Settings& settings) {
    UdpPeer a(LoopbackAddress(0));
    UdpPeer b(LoopbackAddress(0));
    RelayRun run;
    LossyRelay relay(settings);
    const auto ends = relay.AddComponent(a.Address(), b.Address(), false);
    for (std::uint16_t s = 0; s < 400; ++s) {
        a.SendTo(ends.toward[0], RtpPacket(static_cast<std::uint16_t>(60000 + s)));
        if (s % 10 != 9) {
            continue;
        }
        a.SendTo(ends.toward[0], RtcpPacket(201, 'r'));
        for (;;) {
            auto d = b.Receive(5000);
            if (!d) {
                ADD_FAILURE() << "a report did not arrive";
                return run;
            }
            EXPECT_EQ(d->from, ends.toward[1]) << "side 1 hears the relay's end facing it";
            if (!LossyRelay::IsRtp(reinterpret_cast<const std::uint8_t*>(d->bytes.data()),
                                   d->bytes.size())) {
                ++run.rtcp;
                break;
            }
            run.arrived.push_back(SequenceOf(d->bytes));
        }
    }
    run.counts = relay.Direction(0);
    return run;
}

// The relay's fate of a packet sequence depends on its seed only; it drops
// and reorders RTP near the shares asked, never RTCP.
TEST(LossyRelay, SeededLossAndReorderingOfRtpOnly) {
    const LossyRelay::Settings settings{42, 0.05, 0.10, 3};
    const RelayRun first = RunThrough(settings);
    const RelayRun second = RunThrough(settings);
    EXPECT_EQ(first.arrived, second.arrived);
    EXPECT_EQ(first.rtcp, 40);
    EXPECT_EQ(first.counts.received, 400u);
    EXPECT_EQ(first.counts.repeated, 0u);
    EXPECT_GE(first.counts.dropped, 5u);
    EXPECT_LE(first.counts.dropped, 40u);
    EXPECT_GE(first.counts.reordered, 15u);
    // Held packets that nothing followed stay held.
    EXPECT_LE(first.arrived.size(), 400u - first.counts.dropped);
    EXPECT_GE(first.arrived.size() + 5, 400u - first.counts.dropped);
    int late = 0;
    for (std::size_t i = 1; i < first.arrived.size(); ++i) {
        late += first.arrived[i] < first.arrived[i - 1] ? 1 : 0;
    }
    EXPECT_GT(late, 0);

    const RelayRun other = RunThrough({43, 0.05, 0.10, 3});
    EXPECT_NE(first.arrived, other.arrived);

    const RelayRun clean = RunThrough({42, 0.0, 0.0, 3});
    ASSERT_EQ(clean.arrived.size(), 400u);
    for (std::size_t i = 0; i < clean.arrived.size(); ++i) {
        EXPECT_EQ(clean.arrived[i], 60000 + i);
    }
}

// A set period drops exactly every n-th RTP packet of the direction, with
// or without random loss beside it; RTCP passes.
TEST(LossyRelay, PeriodicLossDropsEveryNthRtpPacket) {
    LossyRelay::Settings every20;
    every20.dropEvery = 20;
    const RelayRun run = RunThrough(every20);
    EXPECT_EQ(run.rtcp, 40);
    EXPECT_EQ(run.counts.received, 400u);
    EXPECT_EQ(run.counts.dropped, 20u);
    std::vector<std::uint16_t> expected;
    for (std::uint16_t s = 0; s < 400; ++s) {
        if ((s + 1) % 20 != 0) {
            expected.push_back(static_cast<std::uint16_t>(60000 + s));
        }
    }
    EXPECT_EQ(run.arrived, expected);

    // Random loss adds to it: the period's packets are gone all the same.
    LossyRelay::Settings both{42, 0.05, 0.0, 3};
    both.dropEvery = 20;
    const RelayRun mixed = RunThrough(both);
    EXPECT_GT(mixed.counts.dropped, 20u);
    for (std::uint16_t s = 19; s < 400; s += 20) {
        EXPECT_EQ(std::count(mixed.arrived.begin(), mixed.arrived.end(), 60000 + s), 0) << s;
    }
}

// The relay's sockets bind the address and ports asked, so a side learns
// them before the relay forwards.
TEST(LossyRelay, BindsTheAddressAndPortsAsked) {
    UdpPeer a(LoopbackAddress(0));
    UdpPeer b(LoopbackAddress(0));
    const auto free = [] { return UdpPeer(LoopbackAddress(0)).Address().port(); };
    const std::uint16_t port0 = free();
    const std::uint16_t port1 = free();
    LossyRelay relay({});
    const auto ends = relay.AddComponent(a.Address(), b.Address(), false, port0, port1);
    EXPECT_EQ(ends.toward[0], LoopbackAddress(port0));
    EXPECT_EQ(ends.toward[1], LoopbackAddress(port1));
    a.SendTo(LoopbackAddress(port0), RtpPacket(1));
    const auto d = b.Receive(5000);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->from, LoopbackAddress(port1));

    LossyRelay::Settings nowhere;
    nowhere.address = "192.0.2.1";  // not an address of this host
    LossyRelay elsewhere(nowhere);
    EXPECT_THROW(elsewhere.AddComponent(a.Address(), b.Address(), false), std::runtime_error);
}

// The process's system thread ids.
std::set<pid_t> ThreadIds() {
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return ids;
}

// The relay stands for the network: its forwarding threads run in the
// round-robin class above every engine thread, so neither the engine's
// threads nor load in their class hold a datagram past the relay's delay.
TEST(LossyRelay, ForwardsAheadOfTheEnginesThreads) {
    bool realtime = false;
    std::thread probe([&] {
        realtime = zor::base::Thread::ScheduleCallingThread(zor::base::Thread::TimeCritical);
    });
    probe.join();
    UdpPeer a(LoopbackAddress(0));
    UdpPeer b(LoopbackAddress(0));
    const std::set<pid_t> before = ThreadIds();
    LossyRelay relay({});
    const auto rtp = relay.AddComponent(a.Address(), b.Address(), false);
    const auto rtcp = relay.AddComponent(a.Address(), b.Address(), true);
    // Each component's thread has begun forwarding.
    for (const auto& ends : {rtp, rtcp}) {
        a.SendTo(ends.toward[0], RtcpPacket(201, 'r'));
        ASSERT_TRUE(b.Receive(5000));
    }
    int started = 0;
    for (pid_t id : ThreadIds()) {
        if (before.count(id) != 0) {
            continue;
        }
        ++started;
        sched_param parameters{};
        ASSERT_EQ(sched_getparam(id, &parameters), 0);
        if (realtime) {
            EXPECT_EQ(sched_getscheduler(id), SCHED_RR);
            EXPECT_EQ(parameters.sched_priority,
                      zor::base::Thread::SchedulingPriority(zor::base::Thread::TimeCritical,
                                                            sched_get_priority_min(SCHED_RR),
                                                            sched_get_priority_max(SCHED_RR)));
        } else {
            EXPECT_EQ(sched_getscheduler(id), SCHED_OTHER);
        }
    }
    EXPECT_EQ(started, 2) << "one thread per component";
}

zor::medialib::ChannelStat VideoStat(UdpVideoChannel& channel, bool incoming) {
    zor::medialib::StreamSupportPolicy policy;
    policy.video = true;
    zor::medialib::CombinedStatistics statistics(policy);
    channel.get_statistics(statistics);
    const auto* stat = statistics.getChannelStat(incoming, zor::medialib::MEDIA_STREAM_VIDEO, 0);
    EXPECT_TRUE(stat != nullptr);
    return stat ? *stat
                : zor::medialib::ChannelStat(incoming, zor::medialib::MEDIA_STREAM_VIDEO, 0);
}

// Until the sink took no picture for `quiet`; its count then.
std::size_t SettledFrames(const RecordingVideoSink& sink, std::chrono::milliseconds quiet) {
    std::size_t frames = sink.Frames();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(quiet);
        const std::size_t now = sink.Frames();
        if (now == frames) {
            break;
        }
        frames = now;
    }
    return frames;
}

class LossyVideo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR)); }
    void TearDown() override { zor::medialib::Codecs::unload(); }
};

constexpr zor::mediadescription::VideoResolution kSize{320, 180};
constexpr std::uint32_t kFps = 15;
constexpr std::uint32_t kBitrate = 400000;

// Side 0's video through `relay` with NACK: pictures of the pattern arrive;
// once the sender stopped, the wire shows losses, reordering and re-sent
// packets, the receiver counts the re-sent ones, and less is missing at
// playout than the network lost.
void ExpectNackRepairs(const LoopbackCall::VideoLink& video, const LossyRelay& relay) {
    const auto& sink = video.io[1]->Sink();
    ASSERT_TRUE(sink.WaitForFrames(75, 20s)) << sink.Frames();
    EXPECT_GE(BestPatternPsnr(sink.Last()), 30.0);
    video.channel[0]->StopTransmitting();
    SettledFrames(sink, 500ms);

    const LossyRelay::Counts wire = relay.Direction(0);
    const zor::medialib::ChannelStat received = VideoStat(*video.channel[1], true);
    EXPECT_GT(wire.dropped, 0u);
    EXPECT_GT(wire.reordered, 0u);
    // Re-sent packets carry their first sequence number.
    EXPECT_GT(wire.repeated, 0u) << "no retransmission reached the network";
    EXPECT_GT(received.total.retransmitted_packets, 0u);
    const std::uint32_t originals = wire.received - wire.repeated;
    ASSERT_GT(originals, 60u);
    const double playoutLoss = double(received.total.cumulative_lost) / originals;
    EXPECT_TRUE(!kPlayoutInTime || playoutLoss < wire.LossRate())
        << "lost at playout " << received.total.cumulative_lost << " of " << originals
        << ", relay dropped " << wire.dropped << " of " << wire.received;
    std::cout << "[ NACK     ] relay dropped " << wire.dropped << " of " << wire.received
              << ", reordered " << wire.reordered << ", re-sent " << wire.repeated
              << "; playout lost " << received.total.cumulative_lost << "\n";
}

// Generic NACK negotiated, 5 % loss with reordering: the sender's history
// re-sends what the receiver asks for, so less is missing at playout than
// the network lost.
TEST_F(LossyVideo, NackRepairsMostOfFivePercentLossWithReordering) {
    LossyRelay relay({2027, 0.05, 0.05, 3});
    {
        LoopbackCall call;
        StreamOptions options;
        options.rtcpMux = true;
        options.feedback = Feedback::SDP_FB_NACK | Feedback::SDP_FB_NACK_PLI;
        options.relay = &relay;
        auto video =
            call.AddVideo(H264Codec(109, Feedback::SDP_FB_NACK), options, kSize, kFps, kBitrate);
        ASSERT_TRUE(video.channel[0] && video.channel[1]);
        ExpectNackRepairs(video, relay);
    }
}

// Audio and video over ICE and DTLS-SRTP, each stream through a relay that
// loses and reorders 5 %: the checks and the handshakes cross it like the
// media; once keyed, each side plays the far tone and the video's NACK
// repairs as on a plain stream.
TEST_F(LossyVideo, AudioAndVideoThroughTheLossOverIceAndDtls) {
    constexpr double kTones[2] = {440, 1000};
    LossyRelay audioRelay({2029, 0.05, 0.05, 3});
    LossyRelay videoRelay({2027, 0.05, 0.05, 3});
    {
        LoopbackCall call;
        StreamOptions options;
        options.rtcpMux = true;
        options.protection = MediaProtection::Dtls;
        options.ice = true;
        options.relay = &audioRelay;
        auto audio = call.AddAudio(G722Codec(), options, kTones);
        StreamOptions videoOptions = options;
        videoOptions.relay = &videoRelay;
        // The receiver starts after the keys, without the key frame sent
        // before: it asks for one.
        videoOptions.feedback =
            Feedback::SDP_FB_NACK | Feedback::SDP_FB_NACK_PLI | Feedback::SDP_FB_CCM_FIR;
        auto video = call.AddVideo(H264Codec(109, videoOptions.feedback), videoOptions, kSize, kFps,
                                   kBitrate);
        ASSERT_TRUE(audio.channel[0] && audio.channel[1] && video.channel[0] && video.channel[1]);
        ASSERT_TRUE(call.CompleteDtls());
        std::size_t keyed[2];
        for (int i = 0; i < 2; ++i) {
            keyed[i] = audio.io[i]->Sink().Samples().size();
        }

        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(PlayedTone(audio, i, keyed[i]), kTones[1 - i], 10) << "side " << i;
        }
        for (int from = 0; from < 2; ++from) {
            EXPECT_GT(audioRelay.Direction(from).dropped, 0u) << "audio from side " << from;
        }

        ExpectNackRepairs(video, videoRelay);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(call.side(i).errors.Errors().empty()) << "side " << i;
        }
    }
}

// What the far side of a "x-ulpfecuc" stream decoded, NACK off.
struct FecRun {
    LossyRelay::Counts wire;
    std::uint32_t restored = 0;
    std::size_t decoded = 0;  // pictures while `sent` frames were sent
    std::uint32_t sent = 0;
    std::uint32_t refused = 0;  // frames the receiver dropped
    // The longest wait for a picture after the one before was due, on the
    // idle clock.
    std::chrono::nanoseconds worstGap{0};
};

constexpr std::chrono::milliseconds kOneWay{30};
constexpr std::chrono::nanoseconds kFrameInterval = std::chrono::nanoseconds(1s) / kFps;

// The longest a picture may be missing: the relay's round trip (the request
// out, the frame after the lost one in) and one key-frame request: the lost
// frame's end is known at the next frame; the request leaves at once, or a
// report tick after the one before it; the sender answers with the next
// frame it codes, which plays at the next tick of the receiver's playout
// clock.
constexpr std::chrono::nanoseconds kRoundTrip = 2 * kOneWay;
constexpr std::chrono::nanoseconds kKeyFrameRequest =
    kFrameInterval + zor::medialib::RtcpController::kPacketLossPeriod + kFrameInterval +
    std::chrono::microseconds(TestVideoIOGraph::kClockMicros);

// The call runs on an idle clock: time moves only while every thread of
// the process waits, so a loaded machine's late threads, sockets and codec
// work lengthen no gap; the gaps are those of the relay's delay, the timers
// and the playout clock.
FecRun RunUlpFec(std::uint32_t seed, double loss) {
    constexpr std::uint8_t kFecType = 122;
    const zor::base::test::IdleClock clock;
    // Media and FEC packets alike.
    LossyRelay relay({seed, loss, 0.0, 3, kOneWay});
    relay.CountPayloadType(kFecType);
    FecRun run;
    LoopbackCall call;
    // Every decoded picture reaches the sink: gaps show in its arrivals.
    long error = 0;
    call.side(1).settings.WriteBoolean(::settingkeys::ENABLE_FRAME_SKIP, false, error);
    StreamOptions options;
    options.rtcpMux = false;
    options.feedback = Feedback::SDP_FB_NACK_PLI;
    options.relay = &relay;
    options.fecPayloadType = kFecType;
    options.fecLevel = 7;
    // Frames of several packets: groups with more than one FEC packet.
    options.maxPayloadSize = 300;
    auto video = call.AddVideo(H264Codec(109), options, kSize, kFps, kBitrate);
    if (!video.channel[0] || !video.channel[1]) {
        ADD_FAILURE() << "no video";
        return run;
    }
    const auto& sink = video.io[1]->Sink();
    // Real-time bounds: the idle clock runs slower than real time on a
    // loaded machine.
    EXPECT_TRUE(sink.WaitForFrames(8, 60s)) << sink.Frames();
    // Pictures decoded so far are of frames sent before: the frames sent
    // from here on are all to come out.
    const std::size_t decodedBefore = sink.Frames();
    const auto sentBefore = VideoStat(*video.channel[0], false).total.frames;
    const auto refusedBefore = VideoStat(*video.channel[1], true).total.dropped_frames;
    EXPECT_TRUE(sink.WaitForFrames(decodedBefore + 45, 120s)) << sink.Frames();
    const auto end = zor::net::SteadyNow();
    run.sent = VideoStat(*video.channel[0], false).total.frames - sentBefore;
    run.decoded = sink.Frames() - decodedBefore;
    run.refused = VideoStat(*video.channel[1], true).total.dropped_frames - refusedBefore;
    run.wire = relay.Direction(0);
    run.restored = video.channel[1]->GetCodecGraph().fec_restored_packets();
    // From the last picture before the count on; a picture still missing
    // at the end counts up to then.
    std::vector<std::chrono::steady_clock::time_point> arrivals = sink.Arrivals();
    const std::size_t kept = std::min<std::size_t>(arrivals.size(), run.decoded + 1);
    arrivals.erase(arrivals.begin(), arrivals.end() - static_cast<std::ptrdiff_t>(kept));
    arrivals.push_back(end);
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        run.worstGap = std::max(run.worstGap, arrivals[i] - arrivals[i - 1] - kFrameInterval);
    }
    return run;
}

struct FecRow {
    std::uint32_t seed;
    double loss;  // of every RTP packet, media and FEC
};

void PrintTo(const FecRow& row, std::ostream* os) {
    *os << "seed " << row.seed << ", loss " << row.loss;
}

class UlpFecVideo : public LossyVideo, public ::testing::WithParamInterface<FecRow> {};

// NACK off and "x-ulpfecuc" both ways, seeded loss of media and FEC packets:
// the receiver rebuilds lost media packets from the FEC packets and nothing
// is re-sent.
TEST_P(UlpFecVideo, RebuildsLostPacketsWithoutResending) {
    const FecRow row = GetParam();
    const FecRun run = RunUlpFec(row.seed, row.loss);
    EXPECT_GT(run.wire.dropped, 0u);
    EXPECT_GT(run.wire.ofPayloadType, 0u) << "no FEC packet was sent";
    EXPECT_EQ(run.wire.repeated, 0u) << "nothing is re-sent without NACK";
    // A seed may spare every media packet.
    const std::uint32_t media = run.wire.received - run.wire.ofPayloadType;
    const std::uint32_t mediaDropped = run.wire.dropped - run.wire.droppedOfPayloadType;
    if (mediaDropped != 0) {
        EXPECT_GT(run.restored, 0u)
            << "relay dropped " << mediaDropped << " of " << media << " media packets";
    }
    const auto ms = [](std::chrono::nanoseconds t) {
        return std::chrono::duration<double, std::milli>(t).count();
    };
    std::cout << "[ FEC      ] seed " << row.seed << " loss " << row.loss * 100
              << " %: relay dropped " << run.wire.dropped << " of " << run.wire.received << " ("
              << 100.0 * run.wire.LossRate() << " %; media " << mediaDropped << " of " << media
              << ", FEC " << run.wire.droppedOfPayloadType << " of " << run.wire.ofPayloadType
              << "), rebuilt " << run.restored << "; sent " << run.sent << " frames, decoded "
              << run.decoded << ", refused " << run.refused << "; worst gap " << ms(run.worstGap)
              << " ms\n";
}

// What FEC cannot mend costs at most a round trip and a key-frame request of
// pictures: the key frame is asked for as the broken frame's end arrives, not
// a playout delay later when it reaches playout.
TEST_P(UlpFecVideo, MissesPicturesForAtMostARoundTripAndAKeyFrameRequest) {
    const FecRow row = GetParam();
    const FecRun run = RunUlpFec(row.seed, row.loss);
    const auto bound = kRoundTrip + kKeyFrameRequest;
    EXPECT_LE(run.worstGap, bound) << "worst gap " << run.worstGap.count() / 1000 << " us against "
                                   << bound.count() / 1000 << " us; refused " << run.refused;
}

std::vector<FecRow> FecRows() {
    std::vector<FecRow> rows;
    for (double loss : {0.02, 0.05}) {
        for (std::uint32_t seed = 1001; seed <= 1020; ++seed) {
            rows.push_back({seed, loss});
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(SeededLoss, UlpFecVideo, ::testing::ValuesIn(FecRows()),
                         [](const ::testing::TestParamInfo<FecRow>& info) {
                             return "Loss" + std::to_string(int(info.param.loss * 100 + 0.5)) +
                                    "Seed" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace FilterGraphs::test
