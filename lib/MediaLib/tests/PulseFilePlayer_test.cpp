/*
 * Checks sound file playback and input metering against a real PulseAudio server. ffmpeg makes a
 * tone, the player plays it into the server's sink, parec records the sink's monitor, and a
 * Goertzel filter tells how much of the recording is that tone. The end of a play arrives through
 * a callback that the tests count and time. Tests that need the server are skipped with its log
 * when it gives no address; the level arithmetic is checked without one.
 */
#include "zor/medialib/PulseFilePlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PulseAudioServer.h"
#include "TestFiles.h"
#include "zor/medialib/PulseInputMeter.h"

namespace {

using zor::platform::test::PulseAudioServer;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;

// A mono 48 kHz WAV of a sine made by ffmpeg.
std::string MakeTone(const TempDir& dir, const std::string& name, int hz, double seconds) {
    const std::string path = dir.Path(name);
    const auto r = RunTool("ffmpeg -nostdin -loglevel error -y -f lavfi -i " +
                           ShellQuote("sine=frequency=" + std::to_string(hz) +
                                      ":sample_rate=48000:duration=" + std::to_string(seconds)) +
                           " -ac 1 -c:a pcm_s16le " + ShellQuote(path) + " 2>&1");
    // The tool's error text is merged into its output by 2>&1, so a failed run shows why. The
    // failure is not fatal, since this function returns a value; the caller goes on with the path.
    if (r.status != 0) {
        ADD_FAILURE() << r.output;
    }
    return path;
}

// `seconds` of the sink monitor as parec records it, mono 16-bit 48 kHz.
std::vector<std::int16_t> Record(const TempDir& dir, double seconds) {
    const std::string path = dir.Path("monitor.raw");
    // Cut to whole samples before doubling, so the byte count stays even: 1.5 s gives 72000
    // samples and 144000 bytes.
    const auto bytes = static_cast<long>(seconds * 48000) * 2;
    // The tool's status is not looked at. A recording that broke off shows as fewer samples in the
    // result, which is why the looping test checks the size.
    RunTool("parec --device=" + std::string(PulseAudioServer::kSinkMonitor) +
                " --latency-msec=20 --format=s16le --rate=48000 --channels=1 --raw | head -c " +
                std::to_string(bytes) + " > " + ShellQuote(path),
            20);
    const std::string data = zor::test::ReadWholeFile(path);
    // An odd last byte is dropped by the division. The bytes are copied because a string's buffer
    // need not be aligned for 16-bit access; they are taken in host order, which has to be
    // little-endian to match s16le.
    std::vector<std::int16_t> samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

// The share of the samples' power at `hz` (Goertzel): about 1 for a pure
// tone, about 0 without it; 0 for silence.
double ToneShare(const std::vector<std::int16_t>& s, double hz) {
    // The angle per sample, tied to the 48 kHz rate of Record: 1000 Hz has 48 samples to a cycle.
    const double w = 2 * M_PI * hz / 48000;
    double s1 = 0, s2 = 0, power = 0;
    for (std::int16_t v : s) {
        const double x = v;
        const double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        power += x * x;
    }
    // Silent and empty input both end here, which keeps the division below from being zero by
    // zero.
    if (power <= 0) {
        return 0;
    }
    // The squared magnitude of the tone's bin, from the last two filter states. A sine of
    // amplitude A over N samples gives (A*N/2)^2 here and a power of N*A*A/2, so the factor of 2
    // below brings the share to 1. With the tone in only part of the recording, the share falls to
    // about that part.
    const double tone = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * tone / (double(s.size()) * power);
}

// The mutex lets the callback come from another thread than the one that waits.
struct StopCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::chrono::steady_clock::time_point first;
    void Raise() {
        std::lock_guard lock(mutex);
        // Only the first raise sets the time; later ones are counted but leave it as it is.
        if (count++ == 0) {
            first = std::chrono::steady_clock::now();
        }
        changed.notify_all();
    }
    bool WaitFirst(std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        // The condition looks at the count, so a raise that came before the wait is not missed.
        // False means that the limit passed without one.
        return changed.wait_for(lock, limit, [&] { return count > 0; });
    }
};

TEST(PulseFilePlayerRealPeer, ALoopingToneIsHeardPastTheFileAndStopsOnStop) {
    PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    TempDir dir;
    const std::string ring = MakeTone(dir, "ring.wav", 1000, 0.3);
    StopCounter stops;
    zor::medialib::PulseFilePlayer player([&] { stops.Raise(); });
    ASSERT_TRUE(player.Play(PulseAudioServer::kSink, ring, true));
    EXPECT_TRUE(player.IsPlaying());
    // A second and a half of a 0.3 s file: heard throughout only when it loops.
    auto heard = Record(dir, 1.5);
    ASSERT_EQ(heard.size(), 72000u);
    // The last half second, which begins 1.0 s into the recording and so well after a single pass
    // of the file. The 0.3 s hold 300 whole cycles, so a loop without a gap joins in phase and
    // keeps the share high.
    const std::vector<std::int16_t> tail(heard.end() - 24000, heard.end());
    EXPECT_GT(ToneShare(tail, 1000), 0.8);
    // A frequency that is not in the file, to show that the measure tells tones apart.
    EXPECT_LT(ToneShare(tail, 1500), 0.05);

    EXPECT_TRUE(player.Stop());
    EXPECT_FALSE(player.IsPlaying());
    // A second stop finds nothing playing and says so.
    EXPECT_FALSE(player.Stop());
    auto after = Record(dir, 0.5);
    EXPECT_LT(ToneShare(after, 1000), 0.05);
    // Neither the loop's wraps nor an explicit stop count as the end of a play.
    EXPECT_EQ(stops.count, 0);
}

TEST(PulseFilePlayerRealPeer, ASinglePlayReportsItsEndOnceNearTheFilesLength) {
    PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    TempDir dir;
    const std::string file = MakeTone(dir, "once.wav", 700, 0.6);
    StopCounter stops;
    zor::medialib::PulseFilePlayer player([&] { stops.Raise(); });
    // Taken before Play, so the measured time also holds the stream's setup; the upper limit
    // leaves room for it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.Play(PulseAudioServer::kSink, file, false));
    EXPECT_NEAR(player.Duration(), 0.6, 0.001);
    ASSERT_TRUE(stops.WaitFirst(std::chrono::seconds(10)));
    const double took = std::chrono::duration<double>(stops.first - start).count();
    // An end raised when the samples are handed over, instead of when they have been played, would
    // come too early for this limit.
    EXPECT_GT(took, 0.55);
    EXPECT_LT(took, 1.5);
    // Still playing (silence) until stopped; the end is not raised again.
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(player.Stop());
    EXPECT_EQ(stops.count, 1);
}

TEST(PulseFilePlayerRealPeer, AFileThatCannotBeReadEndsASinglePlayAtOnce) {
    PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    TempDir dir;
    const std::string bad = dir.Write("bad.wav", "RIFF not really");
    StopCounter stops;
    zor::medialib::PulseFilePlayer player([&] { stops.Raise(); });
    // Play accepts the unreadable file; the failure shows only as the end callback, so a caller
    // waiting for the end is not left hanging.
    ASSERT_TRUE(player.Play(PulseAudioServer::kSink, bad, false));
    EXPECT_TRUE(stops.WaitFirst(std::chrono::seconds(10)));
    EXPECT_TRUE(player.Stop());
    EXPECT_EQ(stops.count, 1);
}

TEST(PulseFilePlayerRealPeer, MutedOutputPlaysSilence) {
    PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    TempDir dir;
    const std::string ring = MakeTone(dir, "ring.wav", 1000, 0.3);
    zor::medialib::PulseFilePlayer player([] {});
    // Set before there is a stream, so the setting has to carry over to the one that Play opens.
    player.SetMuted(true);
    ASSERT_TRUE(player.Play(PulseAudioServer::kSink, ring, true));
    EXPECT_LT(ToneShare(Record(dir, 0.6), 1000), 0.05);
    // This time the change has to reach the stream that is already running.
    player.SetMuted(false);
    // The limit is lower than in the looping test because silence at the start counts against the
    // share: a quarter of the recording silent leaves about 0.75.
    EXPECT_GT(ToneShare(Record(dir, 0.6), 1000), 0.5);
    player.Stop();
}

TEST(PulseInputMeter, LevelIsHalfTheSpanAveragedOverChannels) {
    struct Case {
        std::vector<float> samples;
        unsigned channels;
        double level;
    };
    // In the last case the channels are interleaved: the first runs from -0.2 to 0.2 and gives
    // 0.2, the second from -0.4 to 0.4 and gives 0.4, so the mean is 0.3.
    const std::vector<Case> cases = {
        {{}, 1, 0.0},
        {{0.25f, 0.25f, 0.25f}, 1, 0.0},       // DC has no span
        {{-0.5f, 0.5f, 0.0f}, 1, 0.5},         // a half-scale sine's peaks
        {{-1.0f, 1.0f}, 1, 1.0},               // full scale
        {{-3.0f, 3.0f}, 1, 1.0},               // over full scale is limited
        {{-0.5f, 0.0f, 0.5f, 0.0f}, 2, 0.25},  // one silent channel of two
        {{-0.2f, -0.4f, 0.2f, 0.4f}, 2, 0.3},
    };
    for (const auto& c : cases) {
        // The second argument counts samples per channel, not values: 4 values in 2 channels are
        // 2. The first case passes zero of them.
        EXPECT_NEAR(zor::medialib::PulseInputMeter::LevelOf(
                        c.samples.data(), c.samples.size() / c.channels, c.channels),
                    c.level, 1e-6);
    }
}

TEST(PulseInputMeterRealPeer, TheSineSourceMetersAsParecsPeakSays) {
    PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    ASSERT_EQ(
        RunTool("pactl load-module module-sine-source source_name=sine rate=48000 2>&1").status, 0);
    TempDir dir;
    const std::string raw = dir.Path("sine.raw");
    // 96000 bytes are 24000 floats, half a second, which covers many cycles of the sine and so its
    // peak.
    RunTool(
        "parec --device=sine --latency-msec=20 --format=float32le --rate=48000 --channels=1 "
        "--raw | head -c 96000 > " +
            ShellQuote(raw),
        20);
    const std::string bytes = zor::test::ReadWholeFile(raw);
    ASSERT_GE(bytes.size(), 4000u);
    float peak = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float v;
        std::memcpy(&v, bytes.data() + i, 4);
        peak = std::max(peak, std::fabs(v));
    }
    zor::medialib::PulseInputMeter meter;
    EXPECT_EQ(meter.Level(), 0.0);
    std::string error;
    ASSERT_TRUE(meter.Start("sine", error)) << error;
    EXPECT_TRUE(meter.IsRunning());
    // Level stays 0 until the first samples are metered; this waits up to 200 times 10 ms, about 2
    // s, for that.
    for (int i = 0; i < 200 && meter.Level() == 0.0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Both levels are put on a scale where full scale is 0 and silence is -100, so a half-scale
    // sine reads -50.
    const double ours = meter.Level() * 100 - 100;
    EXPECT_NEAR(ours, peak * 100 - 100, 2.0);
    EXPECT_NEAR(ours, -50, 3.0);
    meter.Stop();
    EXPECT_FALSE(meter.IsRunning());
    // Stop clears the level, so an old reading does not outlast the metering.
    EXPECT_EQ(meter.Level(), 0.0);
    // A source name the server does not know makes Start fail and leaves the meter stopped.
    EXPECT_FALSE(meter.Start("nothing", error));
    EXPECT_FALSE(meter.IsRunning());
}

}  // namespace
