// The audio unit's devices on a private PulseAudio daemon: playout found by
// parec on the sink's monitor, capture of what pacat plays, the speaker mute
// and the echo canceller.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "PulseAudioServer.h"
#include "SpeechLike.h"
#include "TestFiles.h"
#include "zor/base/Clock.h"
#include "zor/medialib/AudioDeviceDirectory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/LocalNotifications.h"

namespace zor::medialib {
namespace {

using platform::test::PulseAudioServer;
using zor::test::RunTool;
using zor::test::TempDir;

// The handler goes in as a raw pointer, so it has to live as long as the device that uses it; the
// tests declare their Player and Recorder before the devices for that reason. Dividing the rate by
// 50 gives packets of 20 ms: 960 samples at 48000, 160 at 8000.
AudioDevice::init_arg_t Arg(const std::string& id, AudioDeviceEventHandler* handler,
                            unsigned rate = 48000) {
    AudioDevice::init_arg_t arg;
    arg.device_id = id;
    arg.media = AudioMedia(1, rate, rate / 50, AudioMedia::PCM_S16LE);
    arg.handler = handler;
    return arg;
}

// Plays a signal over and over (a 500 Hz tone unless given one).
class Player : public AudioDeviceEventHandler {
public:
    // One second of 500 Hz is 500 whole cycles of 96 samples, so the jump from the last sample
    // back to the first leaves no click. The RMS is 12000 / sqrt(2), about 8485, well over the
    // 4000 the monitor checks ask for.
    Player() {
        for (int i = 0; i < 48000; ++i) {
            m_signal.push_back(static_cast<std::int16_t>(
                12000 * std::sin(2 * std::numbers::pi * 500 * i / 48000.0)));
        }
    }
    // The signal must not be empty, since playout indexes it and takes the position modulo its
    // size.
    explicit Player(std::vector<std::int16_t> signal) : m_signal(std::move(signal)) {}

    // The position carries over from one callback to the next, whatever their sizes, so the signal
    // runs on without a break between buffers.
    void on_media_sample(media_sample_t& s) override {
        auto* out = static_cast<std::int16_t*>(s.data);
        for (std::size_t i = 0; i < s.frames; ++i) {
            out[i] = m_signal[m_at];
            m_at = (m_at + 1) % m_signal.size();
        }
    }
    void on_failure(failure_t) override {}
    void on_volume_changed(float) override {}
    void on_mute_changed(bool) override {}

private:
    std::vector<std::int16_t> m_signal;
    std::size_t m_at = 0;  // audio thread only
};

// Samples arrive in the device's callback while the test thread waits and reads, so both vectors
// are guarded by m_mutex and the getters hand out copies.
class Recorder : public AudioDeviceEventHandler {
public:
    struct Buffer {
        std::uint64_t timestamp;
        std::size_t frames;
        std::uint8_t flags;
        std::chrono::steady_clock::time_point arrived;
    };

    // Samples and buffer record are added under one lock, so a test that has waited for a sample
    // count also finds the buffers which carried those samples.
    void on_media_sample(media_sample_t& s) override {
        std::lock_guard lock(m_mutex);
        const auto* in = static_cast<const std::int16_t*>(s.data);
        m_samples.insert(m_samples.end(), in, in + s.frames);
        m_buffers.push_back({static_cast<std::uint64_t>(s.timestamp), s.frames, s.flags,
                             std::chrono::steady_clock::now()});
        m_changed.notify_all();
    }
    void on_failure(failure_t) override {}
    void on_volume_changed(float) override {}
    void on_mute_changed(bool) override {}

    // Waits until `samples` samples came in, at most `seconds`.
    bool WaitFor(std::size_t samples, int seconds) {
        std::unique_lock lock(m_mutex);
        // The count runs from construction or the last Clear, not from this call. The predicate is
        // tested before sleeping, so samples already there return at once, and a timeout returns
        // false.
        return m_changed.wait_for(lock, std::chrono::seconds(seconds),
                                  [&] { return m_samples.size() >= samples; });
    }
    std::vector<std::int16_t> Samples() {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    std::vector<Buffer> Buffers() {
        std::lock_guard lock(m_mutex);
        return m_buffers;
    }
    // Call it with the input stopped; otherwise a buffer of the old run could land at index 0 of
    // the new one.
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
        m_buffers.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::int16_t> m_samples;
    std::vector<Buffer> m_buffers;
};

// Squares are summed as double because a second of loud 16-bit samples would overflow an int. No
// samples give 0.
double Rms(const std::int16_t* x, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += double(x[i]) * x[i];
    }
    return n > 0 ? std::sqrt(sum / double(n)) : 0;
}

// RMS of the last second of 1.5 s that parec takes from spk.monitor.
double MonitorRms() {
    // 144000 bytes are 72000 samples of 2 bytes, or 1.5 s. parec would record without end; it
    // stops when head has its bytes and closes the pipe. The first half second is thrown away so
    // that the stream's start does not count.
    const auto result = RunTool(
        "parec -d spk.monitor --format=s16le --rate=48000 --channels=1 --raw --latency-msec=20 "
        "| head -c 144000",
        10);
    const std::size_t n = result.output.size() / 2;
    // The recorded failure matters more than the -1: a muted check such as "less than 10" would
    // accept -1 by itself.
    if (n < 48000) {
        ADD_FAILURE() << "parec gave " << n << " samples";
        return -1;
    }
    std::vector<std::int16_t> x(n);
    // Copying n * 2 bytes drops an odd last byte and avoids reading 16-bit values through a char
    // pointer.
    std::memcpy(x.data(), result.output.data(), n * 2);
    return Rms(x.data() + n - 48000, 48000);
}

// Rising zero crossings per second.
double Frequency(const std::vector<std::int16_t>& x) {
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        // Each comparison adds 0 or 1. In a 4800-sample window a 1000 Hz tone has 100 periods; one
        // crossing lost at the edge gives 99 * 48000 / 4800 = 990, which the capture test's
        // tolerance of 10 still accepts.
        crossings += x[i - 1] < 0 && x[i] >= 0;
    }
    return crossings * 48000.0 / double(x.size());
}

// Members are destroyed in reverse order, so the controller goes before the daemon object it talks
// to. googletest builds a new fixture for each test, so mute state and loaded modules do not carry
// over.
class AudioUnitRealPeer : public testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, which matters because m_controller is
        // still null at this point.
        if (m_server.Server().empty()) {
            GTEST_SKIP() << "no PulseAudio daemon: " << m_server.Log();
        }
        m_controller = std::make_unique<AudioUnitController>(AudioUnitPlatform::MakePulseAudio());
    }

    // A null sink brings its own monitor source, so what a tool plays into "feed" can be captured
    // from "feed.monitor" without mixing with our playout on the other sink.
    void LoadFeed() {
        const auto r = RunTool(
            "pactl load-module module-null-sink sink_name=feed rate=48000 "
            "channels=1");
        ASSERT_EQ(r.status, 0) << r.output;
    }

    PulseAudioServer m_server;
    TempDir m_dir;
    std::unique_ptr<AudioUnitController> m_controller;
};

TEST_F(AudioUnitRealPeer, PlayoutIsFoundOnTheSinkMonitorAndTheBusMuteSilencesIt) {
    Player player;
    AudioUnitOutputDevice output(true, m_controller.get());
    ASSERT_TRUE(output.init(Arg(PulseAudioServer::kSink, &player)));
    ASSERT_TRUE(output.start());
    EXPECT_GT(MonitorRms(), 4000);

    // The mute arrives as a notification, with no call on the output, which goes on playing. Under
    // 10 means practically digital silence against the 8485 of the tone.
    LocalNotifications::Post(kLyncMuteNotification, true);
    EXPECT_LT(MonitorRms(), 10);

    // A rebuild for the other side keeps the speaker muted.
    LoadFeed();
    Recorder recorder;
    AudioUnitInputDevice input(false, m_controller.get());
    ASSERT_TRUE(input.init(Arg("feed.monitor", &recorder)));
    // The output is started a second time with no stop between, now that the controller also has a
    // capture side. The player still delivers the tone, so silence here can come only from a mute
    // that was kept.
    ASSERT_TRUE(output.start());
    EXPECT_LT(MonitorRms(), 10);

    LocalNotifications::Post(kLyncMuteNotification, false);
    EXPECT_GT(MonitorRms(), 4000);
    output.stop();
    input.free();
    output.free();
}

TEST_F(AudioUnitRealPeer, CapturesWhatPacatPlaysWithStampsAndDiscontinuities) {
    LoadFeed();
    const std::string tone = m_dir.Path() + "/tone.wav";
    ASSERT_EQ(RunTool("sox -n -r 48000 -c 1 -b 16 " + tone + " synth 4 sine 1000 vol 0.5").status,
              0);
    Recorder recorder;
    AudioUnitInputDevice input(false, m_controller.get());
    ASSERT_TRUE(input.init(Arg("feed.monitor", &recorder)));
    // Gain control would change the level.
    m_controller->set_voice_processing_sync(false, false);
    // Capture starts before pacat, so the recording holds silence around the tone as well. That is
    // why the windows below are picked by level and not by position.
    ASSERT_TRUE(input.start());
    ASSERT_EQ(RunTool("pacat -d feed --file-format=wav " + tone, 20).status, 0);
    ASSERT_TRUE(recorder.WaitFor(48000 * 3, 10));

    // The loud 100 ms windows hold the tone: their median frequency and level.
    std::vector<std::int16_t> samples = recorder.Samples();
    std::vector<double> frequencies, levels;
    // The tone's RMS is about 11585. A window partly filled with tone passes 5000 once roughly a
    // fifth of it is tone, so the windows at the tone's edges may get in with a wrong level or
    // frequency. Taking medians keeps those few from deciding the result.
    for (std::size_t at = 0; at + 4800 <= samples.size(); at += 4800) {
        const double rms = Rms(samples.data() + at, 4800);
        if (rms > 5000) {
            frequencies.push_back(Frequency({samples.begin() + at, samples.begin() + at + 4800}));
            levels.push_back(rms);
        }
    }
    // Twenty windows are 2 s of the 4 s tone. The two vectors are sorted separately, so their
    // entries no longer belong together by index.
    ASSERT_GE(frequencies.size(), 20u);
    std::sort(frequencies.begin(), frequencies.end());
    std::sort(levels.begin(), levels.end());
    EXPECT_NEAR(frequencies[frequencies.size() / 2], 1000, 10);
    EXPECT_NEAR(levels[levels.size() / 2], 0.5 * 32767 / std::sqrt(2.0), 1000);

    // Stamps rise by the buffer length; only the first buffer is marked.
    std::vector<Recorder::Buffer> buffers = recorder.Buffers();
    ASSERT_GE(buffers.size(), 10u);
    // The values differ in bit 0: it is set on the first buffer after a start and clear on those
    // that follow.
    EXPECT_EQ(buffers[0].flags, 3);
    // 1024 frames at 48 kHz last 21,333,333.3 ns. Integer stamps must round that, hence the
    // tolerance of 1 ns. The difference below is unsigned, so a stamp going backwards wraps to a
    // huge number and fails too.
    const double length = 1024 * 1e9 / 48000;
    for (std::size_t i = 1; i < buffers.size(); ++i) {
        ASSERT_EQ(buffers[i].frames, 1024u);
        EXPECT_EQ(buffers[i].flags, 2) << i;
        EXPECT_NEAR(double(buffers[i].timestamp - buffers[i - 1].timestamp), length, 1) << i;
    }
    // The clock is read after the buffers were copied, so their last stamp must lie before it.
    // This holds the stamps to the monotonic clock in nanoseconds, at most 5 s old.
    const auto now = static_cast<std::uint64_t>(zor::base::MonotonicNow().count());
    EXPECT_LT(buffers.back().timestamp, now);
    EXPECT_GT(buffers.back().timestamp, now - 5'000'000'000ull);

    input.stop();
    // Cleared between stop and start, so index 0 is the first buffer of the second run. 2048
    // samples then guarantee that indexes 0 and 1 both exist.
    recorder.Clear();
    ASSERT_TRUE(input.start());
    ASSERT_TRUE(recorder.WaitFor(1024 * 2, 10));
    EXPECT_EQ(recorder.Buffers()[0].flags, 3) << "after stop";
    EXPECT_EQ(recorder.Buffers()[1].flags, 2);
    input.stop();
    input.free();
}

TEST_F(AudioUnitRealPeer, OnlyMonitorSourcesGiveThePlayoutOnlyPath) {
    // Without the null source the daemon has monitor sources left and nothing else, and the
    // directory does not count those as capture devices.
    ASSERT_EQ(RunTool("pactl unload-module module-null-source").status, 0);
    EXPECT_TRUE(AudioDeviceDirectory::MakePulseAudio()->CaptureDeviceIds().empty());
    Player player;
    AudioUnitOutputDevice output(true, m_controller.get());
    ASSERT_TRUE(output.init(Arg(PulseAudioServer::kSink, &player)));
    Recorder recorder;
    AudioUnitInputDevice input(false, m_controller.get());
    // EchoRms opens this same monitor successfully while the null source is loaded, so the refusal
    // depends on there being no real capture device, not on the name. Playout must work after it.
    EXPECT_FALSE(input.init(Arg(PulseAudioServer::kSinkMonitor, &recorder)));
    ASSERT_TRUE(output.start());
    EXPECT_GT(MonitorRms(), 4000);
    output.stop();
    output.free();
}

// The index of the newest client the daemon has had: pactl's own.
std::uint32_t NewestClient() {
    // pactl is a client itself, so its own entry is in the list and every call of this function
    // uses up one index.
    const auto r = RunTool("pactl list short clients");
    std::uint32_t newest = 0;
    // The loop accepts a last line without a newline, and empty output gives 0. strtoul stops at
    // the tab after the index.
    for (std::size_t at = 0; at < r.output.size();) {
        std::size_t end = r.output.find('\n', at);
        end = end == std::string::npos ? r.output.size() : end;
        newest = std::max<std::uint32_t>(
            newest, static_cast<std::uint32_t>(std::strtoul(r.output.c_str() + at, nullptr, 10)));
        at = end + 1;
    }
    return newest;
}

// The sound-server main loop threads of this process.
std::size_t MainLoopThreads() {
    std::size_t count = 0;
    // Linux keeps one directory per thread here, with the thread's name in "comm"; "threaded-ml"
    // is the name libpulse gives its threaded main loop.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "threaded-ml" ? 1 : 0;
    }
    return count;
}

// Two calls' set-up, capture and release go over one connection to the
// daemon, however many device queries they make.
TEST_F(AudioUnitRealPeer, CallsShareOneDaemonConnection) {
    LoadFeed();
    // Taken after LoadFeed, whose pactl also uses an index. If this returns 7, our connection
    // becomes 8 and the pactl of the final check 9, hence before + 2; a second connection for the
    // second call would make it 10.
    const std::uint32_t before = NewestClient();
    const std::size_t loopsBefore = MainLoopThreads();
    // As an engine holds it while it runs.
    std::shared_ptr<void> hold = m_controller->HoldConnection();
    // All devices are freed at the end of each round, so between the calls the hold is what keeps
    // the connection open.
    for (int call = 0; call < 2; ++call) {
        Player player;
        Recorder recorder;
        AudioUnitOutputDevice output(true, m_controller.get());
        AudioUnitInputDevice input(false, m_controller.get());
        ASSERT_TRUE(output.init(Arg(PulseAudioServer::kSink, &player)));
        ASSERT_TRUE(input.init(Arg("feed.monitor", &recorder)));
        ASSERT_TRUE(output.start());
        ASSERT_TRUE(input.start());
        ASSERT_TRUE(recorder.WaitFor(4800, 10));
        input.stop();
        output.stop();
        input.free();
        output.free();
    }
    // Ours, then the pactl that lists it.
    EXPECT_EQ(NewestClient(), before + 2);
    EXPECT_EQ(MainLoopThreads(), loopsBefore + 1);
    // With the hold gone, so is the connection and its thread.
    hold.reset();
    EXPECT_EQ(MainLoopThreads(), loopsBefore);
}

// Inherits the fixture, so the daemon check in SetUp applies to these tests as well.
class AudioUnitStreamRateRealPeer : public AudioUnitRealPeer,
                                    public testing::WithParamInterface<unsigned> {};

// Capture at the media's rate: over 3 s the frames come in at that rate,
// and no callback holds more than one 20 ms packet, so a packet never waits
// in the buffer for the ones after it.
TEST_P(AudioUnitStreamRateRealPeer, CaptureRunsAtTheStreamRateOnePacketPerCallback) {
    const unsigned rate = GetParam();
    const std::size_t packet = rate / 50;
    LoadFeed();
    Player player;
    Recorder recorder;
    AudioUnitOutputDevice output(true, m_controller.get());
    AudioUnitInputDevice input(false, m_controller.get());
    ASSERT_TRUE(output.init(Arg(PulseAudioServer::kSink, &player, rate)));
    ASSERT_TRUE(input.init(Arg("feed.monitor", &recorder, rate)));
    ASSERT_TRUE(output.start());
    ASSERT_TRUE(input.start());
    // The stream's first second settles; the next 3 are measured.
    ASSERT_TRUE(recorder.WaitFor(rate, 10));
    const std::size_t from = recorder.Buffers().size();
    // WaitFor counts from the start of the recording, so rate * 4 means 3 s beyond the first
    // second.
    ASSERT_TRUE(recorder.WaitFor(rate * 4, 10));
    const std::vector<Recorder::Buffer> buffers = recorder.Buffers();
    input.stop();
    output.stop();
    input.free();
    output.free();
    // At least two buffers are needed after the settling time, or the span measured below would be
    // zero.
    ASSERT_GT(buffers.size(), from + 1);
    std::size_t frames = 0;
    for (std::size_t i = from; i < buffers.size(); ++i) {
        EXPECT_LE(buffers[i].frames, packet) << "callback " << i;
        // The buffer at "from" starts the clock, so its own frames were captured before the span
        // and are left out. With 151 buffers of 160 frames, 150 * 160 frames over 3 s give 8000
        // per second.
        frames += i > from ? buffers[i].frames : 0;
    }
    const double seconds =
        std::chrono::duration<double>(buffers.back().arrived - buffers[from].arrived).count();
    ASSERT_GT(seconds, 0);
    EXPECT_NEAR(frames / seconds, rate, rate * 0.05) << frames << " frames in " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioUnitStreamRateRealPeer,
                         testing::Values(8000u, 16000u, 48000u));

// The index pactl lists for a sink or source name.
std::uint32_t PactlIndex(const char* kind, const std::string& name) {
    const auto r = RunTool(std::string("pactl list short ") + kind);
    std::size_t at = 0;
    while (at < r.output.size()) {
        std::size_t end = r.output.find('\n', at);
        end = end == std::string::npos ? r.output.size() : end;
        const std::string line = r.output.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        // The line starts with index, tab, name, tab. Comparing the trailing tab as well keeps
        // "feed" from matching "feed.monitor".
        if (tab != std::string::npos && line.compare(tab + 1, name.size() + 1, name + "\t") == 0) {
            return static_cast<std::uint32_t>(std::stoul(line.substr(0, tab)));
        }
        at = end + 1;
    }
    return AudioDeviceDirectory::kNoAudioDevice;
}

TEST_F(AudioUnitRealPeer, DirectoryListsCaptureDevicesAndResolvesNames) {
    auto directory = AudioDeviceDirectory::MakePulseAudio();
    const std::uint32_t mic = PactlIndex("sources", PulseAudioServer::kSource);
    ASSERT_NE(mic, AudioDeviceDirectory::kNoAudioDevice);
    // The sink's monitor is a source too, yet the list must hold the microphone alone. The monitor
    // can still be found by name, as checked below.
    EXPECT_EQ(directory->CaptureDeviceIds(), std::vector<std::uint32_t>{mic});
    EXPECT_EQ(directory->DeviceIdOfUniqueId(false, PulseAudioServer::kSource), mic);
    EXPECT_EQ(directory->DeviceIdOfUniqueId(true, PulseAudioServer::kSink),
              PactlIndex("sinks", PulseAudioServer::kSink));
    EXPECT_EQ(directory->DeviceIdOfUniqueId(false, PulseAudioServer::kSinkMonitor),
              PactlIndex("sources", PulseAudioServer::kSinkMonitor));
    EXPECT_EQ(directory->DeviceIdOfUniqueId(true, "nothing"), AudioDeviceDirectory::kNoAudioDevice);
    EXPECT_FALSE(directory->DeviceName(false, mic).empty());
}

// The echo of our playout, captured from the sink's monitor, over the last
// 5 s of 10.
double EchoRms(AudioUnitController& controller, bool aec) {
    AudioUnitController* c = &controller;
    Player player(zor::test::SpeechLikeSignal(48000, 48000 * 10, 3));
    Recorder recorder;
    AudioUnitOutputDevice output(true, c);
    AudioUnitInputDevice input(false, c);
    if (!output.init(Arg(PulseAudioServer::kSink, &player)) ||
        !input.init(Arg(PulseAudioServer::kSinkMonitor, &recorder))) {
        ADD_FAILURE() << "init";
        return -1;
    }
    // Set after both inits and before either start. The second flag stays false in both runs, so
    // the canceller is the one setting that differs.
    c->set_voice_processing_sync(aec, false);
    if (!output.start() || !input.start()) {
        ADD_FAILURE() << "start";
        return -1;
    }
    // EXPECT is used because googletest's ASSERT macros need a function returning void.
    EXPECT_TRUE(recorder.WaitFor(48000 * 10, 20));
    output.stop();
    input.stop();
    input.free();
    output.free();
    std::vector<std::int16_t> x = recorder.Samples();
    // Cuts or pads to exactly 10 s, so both runs measure the same span. Leaving out the first half
    // gives the canceller 5 s to adapt.
    x.resize(48000 * 10);
    return Rms(x.data() + 48000 * 5, 48000 * 5);
}

TEST_F(AudioUnitRealPeer, EchoCancellationLowersThePlayoutEchoByTenDecibels) {
    const double off = EchoRms(*m_controller, false);
    const double on = EchoRms(*m_controller, true);
    ASSERT_GT(off, 500);
    // Raising the level to at least 1.0 keeps the logarithm finite if the echo vanishes. Ten
    // decibels are a factor of about 3.16: from 2000 down to 600 is 10.5 dB.
    const double reduction = 20 * std::log10(off / std::max(on, 1.0));
    std::printf("echo rms off %.1f on %.1f: %.1f dB\n", off, on, reduction);
    EXPECT_GE(reduction, 10);
}

}  // namespace
}  // namespace zor::medialib
