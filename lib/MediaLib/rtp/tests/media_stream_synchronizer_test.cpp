#include "zor/medialib/media_stream_synchronizer.h"

#include "zor/medialib/Packet.h"

#include "LogCapture.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using time_point = media_stream_synchronizer::time_point;

constexpr MediaStreamType kAudio = MEDIA_STREAM_AUDIO;
constexpr MediaStreamType kVideo = MEDIA_STREAM_VIDEO;

class SyncTest : public ::testing::Test {
protected:
    // The synchroniser reads the process clock for its 5 s periods.
    zor::base::test::SimulatedClock m_sim;
    media_stream_synchronizer sync;

    time_point Now() const { return time_point(zor::base::MonotonicNow()); }

    void Rtt(nanoseconds audio, nanoseconds video) {
        sync.on_roundtrip_time(kAudio, 999ms, audio);
        sync.on_roundtrip_time(kVideo, 999ms, video);
    }
    nanoseconds Delay(MediaStreamType type, nanoseconds jitter, bool loss = false,
                      nanoseconds playback = 0ns, std::uint64_t key = 0) {
        return sync.get_frame_delay(key, type, jitter, playback, loss);
    }
    // A first packet: RTP `seconds` of media time at `rate`, arriving `at`.
    std::shared_ptr<Packet> First(double seconds, std::uint32_t rate, time_point at) {
        auto p = std::make_shared<Packet>();
        p->timestamp = static_cast<std::uint32_t>(seconds * rate);
        p->arrival_time = at;
        return p;
    }
};

struct DelayCase {
    const char* what;
    MediaStreamType type;
    nanoseconds rtt;
    nanoseconds jitter;
    nanoseconds playback;
    nanoseconds expected;
};

class FrameDelayTarget : public SyncTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(FrameDelayTarget, FromOneCall) {
    const DelayCase c = GetParam();
    Rtt(c.rtt, c.rtt);
    EXPECT_EQ(Delay(c.type, c.jitter, false, c.playback), c.expected) << c.what;
    EXPECT_EQ(sync.get_current_frame_delay(0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDelayTarget,
    ::testing::Values(DelayCase{"floor of 60 ms", kAudio, 10ms, 20ms, 0ns, 60ms},
                      DelayCase{"twice the round trip", kVideo, 100ms, 20ms, 0ns, 200ms},
                      DelayCase{"jitter dominates", kVideo, 10ms, 150ms, 0ns, 150ms},
                      DelayCase{"playback delay adds", kVideo, 10ms, 20ms, 30ms, 90ms},
                      // 600 ms exceeds 500 ms: audio takes one round trip instead of two.
                      DelayCase{"audio over 500 ms", kAudio, 300ms, 50ms, 0ns, 300ms},
                      DelayCase{"audio over 500 ms keeps playback", kAudio, 300ms, 50ms, 20ms,
                                320ms},
                      DelayCase{"video capped at 500 ms", kVideo, 350ms, 0ns, 0ns, 500ms},
                      DelayCase{"secondary video is the video side", MEDIA_STREAM_SECONDARY_VIDEO,
                                350ms, 0ns, 0ns, 500ms}));

TEST_F(SyncTest, VideoIsLimitedByAudioDelay) {
    Rtt(100ms, 350ms);
    EXPECT_EQ(Delay(kAudio, 0ns), 200ms);
    // 700 ms against an audio delay of 200 ms: the 500 ms ceiling.
    EXPECT_EQ(Delay(kVideo, 0ns), 500ms);

    media_stream_synchronizer other;
    other.on_roundtrip_time(kAudio, 0ns, 600ms);
    other.on_roundtrip_time(kVideo, 0ns, 350ms);
    EXPECT_EQ(other.get_frame_delay(0, kAudio, 0ns, 0ns, false), 600ms);
    // Audio above 500 ms is the limit instead; nothing changes then.
    EXPECT_EQ(other.get_frame_delay(0, kVideo, 0ns, 0ns, false), 600ms);
    other.on_roundtrip_time(kVideo, 0ns, 400ms);
    EXPECT_EQ(other.get_frame_delay(0, kVideo, 0ns, 0ns, false), 600ms);
}

TEST_F(SyncTest, VideoIsRaisedToAudioDelay) {
    Rtt(150ms, 10ms);
    EXPECT_EQ(Delay(kAudio, 0ns), 300ms);
    EXPECT_EQ(Delay(kVideo, 0ns), 300ms);
}

TEST_F(SyncTest, VideoDelayFallsInStepsOf40ms) {
    Rtt(0ns, 0ns);
    EXPECT_EQ(Delay(kVideo, 200ms), 200ms);
    // 30 ms below: too little to adjust.
    EXPECT_EQ(Delay(kVideo, 170ms), 200ms);
    EXPECT_EQ(Delay(kVideo, 170ms), 200ms);
    // 80 ms below: 40 ms per call until less than 40 ms above the target.
    std::vector<nanoseconds> seen;
    for (int i = 0; i < 4; ++i) {
        seen.push_back(Delay(kVideo, 120ms));
    }
    EXPECT_EQ(seen, (std::vector<nanoseconds>{160ms, 120ms, 120ms, 120ms}));
}

TEST_F(SyncTest, NoDecreaseWhileLossesAreSeen) {
    Rtt(0ns, 0ns);
    EXPECT_EQ(Delay(kVideo, 200ms), 200ms);
    EXPECT_EQ(Delay(kVideo, 100ms, true), 200ms);
    EXPECT_EQ(Delay(kVideo, 100ms, true), 200ms);
}

TEST_F(SyncTest, AudioDelayUpTo500msDoesNotFall) {
    Rtt(150ms, 0ns);
    EXPECT_EQ(Delay(kAudio, 0ns), 300ms);
    Rtt(10ms, 0ns);
    EXPECT_EQ(Delay(kAudio, 0ns), 300ms);
}

TEST_F(SyncTest, ChangesOfTenMillisecondsOrLessAreIgnored) {
    Rtt(0ns, 0ns);
    EXPECT_EQ(Delay(kVideo, 200ms), 200ms);
    EXPECT_EQ(Delay(kVideo, 208ms), 200ms);
    EXPECT_EQ(Delay(kVideo, 190ms), 200ms);
    // Measured from the side's kept delay (200 ms), not from the ignored 208.
    EXPECT_EQ(Delay(kVideo, 215ms), 215ms);
}

TEST_F(SyncTest, LossCompensationStepsEveryFiveSeconds) {
    Rtt(0ns, 0ns);
    // +10 ms at once (no change for 5 s), then not again within 5 s.
    EXPECT_EQ(Delay(kVideo, 0ns, true), 70ms);
    m_sim.Advance(4s);
    EXPECT_EQ(Delay(kVideo, 0ns, true), 70ms);
    m_sim.Advance(1s);
    // 80 ms is only 10 ms above the side's 70: swallowed; 90 is taken.
    EXPECT_EQ(Delay(kVideo, 0ns, true), 70ms);
    m_sim.Advance(5s);
    EXPECT_EQ(Delay(kVideo, 0ns, true), 90ms);
}

TEST_F(SyncTest, AudioCompensationAddsWithinTheCeiling) {
    Rtt(300ms, 0ns);
    EXPECT_EQ(Delay(kAudio, 0ns, true), 310ms);

    media_stream_synchronizer other;
    other.on_roundtrip_time(kAudio, 0ns, 495ms);
    EXPECT_EQ(other.get_frame_delay(0, kAudio, 0ns, 0ns, true), 500ms);
}

TEST_F(SyncTest, UnknownKeysShareTheKeyZeroGroup) {
    Rtt(0ns, 0ns);
    const time_point t = Now();
    sync.get_initial_playback_time(7, kAudio, *First(1, 48000, t), 48000);
    EXPECT_EQ(Delay(kVideo, 300ms, false, 0ns, 99), 300ms);
    EXPECT_EQ(sync.get_current_frame_delay(0), 300ms);
    EXPECT_EQ(sync.get_current_frame_delay(12345), 300ms);
    EXPECT_EQ(sync.get_current_frame_delay(7), 60ms);
    EXPECT_EQ(Delay(kVideo, 100ms, false, 0ns, 7), 100ms);
    EXPECT_EQ(sync.get_current_frame_delay(0), 300ms);
}

struct BaseCase {
    const char* what;
    double videoSeconds;    // video RTP time (90 kHz); audio is at 10 s (48 kHz)
    nanoseconds videoLate;  // video arrival after the audio arrival
    bool frameInfo;
    bool related;
};

class TimestampBase : public SyncTest, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(TimestampBase, RelatedTimestampsPlayAtTheirMediaTime) {
    const BaseCase c = GetParam();
    const time_point a = Now();
    EXPECT_EQ(sync.get_initial_playback_time(3, kAudio, *First(10, 48000, a), 48000), a);
    auto video = First(c.videoSeconds, 90000, a + c.videoLate);
    if (c.frameInfo) {
        video->extensions.set(RTP_EXT_FRAME_INFO, 5);
    }
    const time_point when = sync.get_initial_playback_time(3, kVideo, *video, 90000);
    if (c.related) {
        const auto remote = std::chrono::duration_cast<nanoseconds>(
            std::chrono::duration<double>(c.videoSeconds - 10));
        EXPECT_LT(std::chrono::abs(when - (a + remote)), 1us) << c.what;
    } else {
        EXPECT_EQ(when, a + c.videoLate) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimestampBase,
    ::testing::Values(BaseCase{"3 s apart, arrivals 3.5 s apart", 13, 3500ms, false, true},
                      BaseCase{"earlier media time", 8, 1500ms, false, true},
                      BaseCase{"15 s apart, arrivals 1 s apart", 25, 1s, false, false},
                      BaseCase{"off by 7 s", 13, 10s, false, false},
                      BaseCase{"off by 7 s with frame info", 13, 10s, true, true},
                      BaseCase{"off by 11 s with frame info", 13, 14s, true, false}));

TEST_F(SyncTest, TheUnrelatedStreamBecomesTheReference) {
    const time_point a = Now();
    sync.get_initial_playback_time(1, kAudio, *First(10, 48000, a), 48000);
    // Not related: video is now the reference.
    sync.get_initial_playback_time(1, kVideo, *First(25, 90000, a + 1s), 90000);
    // A restarted audio source is compared with the video reference...
    const time_point at = a + 5s;
    EXPECT_EQ(sync.get_initial_playback_time(1, kAudio, *First(29, 48000, at), 48000), a + 1s + 4s);
    // ... and once a shared base is found, a new source of the reference's
    // medium is compared too instead of resetting.
    const time_point v = a + 8s;
    EXPECT_EQ(sync.get_initial_playback_time(1, kVideo, *First(32, 90000, v), 90000), a + 1s + 7s);
}

TEST_F(SyncTest, SameMediumRestartResetsTheReference) {
    const time_point a = Now();
    sync.get_initial_playback_time(1, kAudio, *First(10, 48000, a), 48000);
    // Same medium, no shared base yet: the new source (another timestamp
    // base) is the new reference...
    EXPECT_EQ(sync.get_initial_playback_time(1, kAudio, *First(50, 48000, a + 1s), 48000), a + 1s);
    // ... against which video is related (against the first it would not be).
    EXPECT_EQ(sync.get_initial_playback_time(1, kVideo, *First(51, 90000, a + 2500ms), 90000),
              a + 2s);
}

class ImmediateAdjust : public SyncTest {
protected:
    void SetUp() override {
        c = Now();
        sync.get_initial_playback_time(key, kAudio, *First(1, 48000, c), 48000);
    }
    nanoseconds Audio(int arrival, int playout) {
        return sync.get_immediate_adjust(key, kAudio, c + std::chrono::milliseconds(arrival),
                                         c + std::chrono::milliseconds(playout));
    }
    nanoseconds Video(int arrival, int playout) {
        return sync.get_immediate_adjust(key, kVideo, c + std::chrono::milliseconds(arrival),
                                         c + std::chrono::milliseconds(playout));
    }

    const std::uint64_t key = 9;
    time_point c;  // the group's creation time
};

TEST_F(ImmediateAdjust, FifthLaggingFrameMovesPlayoutAtOnce) {
    // Audio waits 200 ms; video, playing within 40 ms of audio's arrival,
    // waits 30 ms: video should play 170 ms later.
    EXPECT_EQ(Audio(1000, 1200), 0ns);
    std::vector<nanoseconds> seen;
    for (int i = 0; i < 6; ++i) {
        seen.push_back(Video(1010, 1040));
    }
    EXPECT_EQ(seen, (std::vector<nanoseconds>{0ns, 0ns, 0ns, 0ns, 170ms, 0ns}));
}

TEST_F(ImmediateAdjust, SmallDifferencesWindTheCounterBack) {
    EXPECT_EQ(Audio(1000, 1200), 0ns);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Video(1010, 1040), 0ns);
    }
    // Waits 150 ms against audio's 200: 50 ms, below 60, winds back one.
    EXPECT_EQ(Video(890, 1040), 0ns);
    EXPECT_EQ(Video(1010, 1040), 0ns);
    EXPECT_EQ(Video(1010, 1040), 170ms);
}

TEST_F(ImmediateAdjust, OnlyFramesPlayingNearTheOtherArrivalCount) {
    EXPECT_EQ(Audio(1000, 1200), 0ns);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Video(1000, 1041), 0ns);  // 41 ms from audio's arrival
    }
}

TEST_F(ImmediateAdjust, NothingWithoutTheOtherSideOrOutOfRange) {
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Video(1010, 1040), 0ns);
    }
    EXPECT_EQ(Audio(1000, 1200), 0ns);
    // Before the group's creation.
    EXPECT_EQ(sync.get_immediate_adjust(key, kVideo, c - 1ms, c + 10ms), 0ns);
    // More than 2^31 - 1 ms after it.
    EXPECT_EQ(sync.get_immediate_adjust(key, kVideo, c + 10ms, c + 2147483648ms), 0ns);
}

TEST_F(ImmediateAdjust, ANewSynchronizedDelayClearsTheSamples) {
    Rtt(0ns, 0ns);
    EXPECT_EQ(Audio(1000, 1200), 0ns);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Video(1010, 1040), 0ns);
    }
    EXPECT_EQ(Delay(kVideo, 300ms, false, 0ns, key), 300ms);
    // Audio's sample is gone: no comparison.
    EXPECT_EQ(Video(1010, 1040), 0ns);
}

TEST_F(ImmediateAdjust, NoneWhenTheMediaShareATimestampBase) {
    sync.get_initial_playback_time(key, kVideo, *First(1, 90000, c + 100ms), 90000);
    EXPECT_EQ(Audio(1000, 1200), 0ns);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Video(1010, 1040), 0ns);
    }
}

TEST_F(SyncTest, LogsDebugLinesAtMostEveryFiveSeconds) {
    zor::net::test::LogCapture log("medialib.lip.sync", zor::log::Priority::Debug);
    Rtt(0ns, 0ns);
    Delay(kVideo, 200ms);
    Delay(kVideo, 300ms);
    EXPECT_EQ(log.Count("new synchronized frame delay: 200 ms"), 1u);
    EXPECT_EQ(log.Count("new synchronized frame delay: 300 ms"), 0u);
    m_sim.Advance(5s);
    Delay(kVideo, 400ms);
    EXPECT_EQ(log.Count("new synchronized frame delay: 400 ms"), 1u);
    EXPECT_EQ(log.Count("new video frame delay: 400 ms, average jitter: 400 ms, rtt: 0 ms, "
                        "average incomplete frames (playback) delay: 0 ms, packet loss "
                        "compensation: 0 ms"),
              1u);
}

TEST_F(SyncTest, NamedSynchroniserLogsUnderItsName) {
    zor::net::test::LogCapture log("medialib.lip.sync.call7", zor::log::Priority::Debug);
    media_stream_synchronizer named("call7");
    const time_point a = Now();
    named.get_initial_playback_time(1, kAudio, *First(10, 48000, a), 48000);
    EXPECT_EQ(log.Count("reset playback timestamps. audio stamp: 480000"), 1u);
}

TEST_F(SyncTest, ConcurrentInputsAddGroupsAndDelays) {
    Rtt(0ns, 0ns);
    const time_point a = Now();
    std::vector<std::thread> threads;
    // One input per medium, as in a call.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const auto key = static_cast<std::uint64_t>(i % 20 + 1);
                const MediaStreamType type = t % 2 ? kAudio : kVideo;
                sync.get_initial_playback_time(key, type, *First(i, 48000, a), 48000);
                sync.get_frame_delay(key, type, std::chrono::milliseconds(100 + i), 0ns, false);
                sync.get_immediate_adjust(key, type, a + 1ms, a + 5ms);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Each group got one entry: the delays of one key land in one place.
    for (std::uint64_t key = 1; key <= 20; ++key) {
        EXPECT_GE(sync.get_current_frame_delay(key), 100ms) << key;
    }
    EXPECT_EQ(sync.get_current_frame_delay(0), 60ms);
}

}  // namespace
}  // namespace zor::medialib
