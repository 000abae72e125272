/*
 * Feeds an AudioProcessingModuleFilter with synthetic and recorded speech and measures what comes
 * out. ApmHarness sets up one filter with formats, sink and a started input; Capture then pushes
 * 10 ms microphone blocks and Render the far-end blocks that serve as echo reference. The two
 * streams are related only by their time stamps, so most echo tests turn on which time a block
 * carries. Processed samples arrive at the sink within the capture call and are compared with the
 * input by power or sample by sample. Where the outcome is not audible, the tests read the
 * filter's log lines or the calls made to a fake volume device.
 */
#include "zor/medialib/AudioProcessingModuleFilter.h"

#include "RecordingAppender.h"
#include "TestFiles.h"
#include "zor/log/Category.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using zor::log::Priority;
using zor::log::test::RecordingAppender;

constexpr unsigned kRate = 16000;
// Samples in 10 ms: 16000 / 100 = 160. The filter takes its input only in blocks of this duration.
constexpr unsigned kChunk = kRate / 100;
// Block times are in nanoseconds, so this is one millisecond.
constexpr std::int64_t kMs = 1'000'000;

// Collects the processed samples and the blocks' times.
class ApmSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "ApmSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        ticks = media.ticks_per_frame;
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    // Takes no lock: the tests push capture blocks from one thread, get the output inside that
    // call and read the results on the same thread.
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        auto* s = reinterpret_cast<const std::int16_t*>(block->data);
        // Joined into one stream, so that results can be compared with the input however the
        // filter cuts its frames.
        samples.insert(samples.end(), s, s + block->length / 2);
        lengths.push_back(block->length);
        times.push_back(block->time);
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    unsigned ticks = 0;
    std::vector<std::int16_t> samples;
    std::vector<std::uint32_t> lengths;
    std::vector<std::int64_t> times;
};

// The capture device's volume as the filter sees it.
class ApmFakeVolume : public InputVolumeControl {
public:
    // Stores the new volume, so the next GetInputVolume reports it back as a real device would.
    // The call list shows the order of reads and writes.
    bool SetInputVolume(int percent) override {
        calls.push_back("set " + std::to_string(percent));
        volume = percent;
        return true;
    }
    bool GetInputVolume(int& percent) override {
        calls.push_back("get");
        percent = volume;
        return true;
    }
    int volume = 50;
    std::vector<std::string> calls;
};

// Records what the filter's log category writes during one test. The category is shared by the
// whole process, so the destructor has to put it back. Create it before the filter, or the lines
// written during set-up are missed.
class ApmLogLines {
public:
    ApmLogLines()
        : m_category(zor::log::Category::GetInstance("medialib.AudioProcessingModuleFilter")) {
        auto appender = std::make_unique<RecordingAppender>();
        // The category takes ownership two lines below. This plain pointer stays usable until the
        // destructor removes the appenders.
        m_appender = appender.get();
        // Lets even the most detailed lines through, since the tests look for messages that a
        // normal priority could hold back.
        m_category.SetPriority(Priority::Trace);
        m_category.AddAppender(std::move(appender));
    }
    ~ApmLogLines() {
        m_category.remove_all_appenders();
        m_category.SetPriority(Priority::NotSet);
    }
    std::vector<std::string> Lines() const { return m_appender->Messages(); }
    bool Has(const std::string& text) const {
        auto lines = Lines();
        // Matches whole lines, not parts of them: a search for "set delay 4 msec" would not find
        // "set delay 40 msec".
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::size_t Count(const std::string& text) const {
        auto lines = Lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
    }

private:
    zor::log::Category& m_category;
    RecordingAppender* m_appender;
};

// Speech-like test signal: coloured noise with a syllabic (3 Hz) envelope.
std::vector<double> SpeechLike(std::size_t n, double rms, unsigned seed) {
    // The fixed seed gives the same signal for the same arguments in each run, so measured values
    // are repeatable.
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> x(n);
    double s1 = 0, s2 = 0, power = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Each value depends on the two before it, which colours the noise. The recursion is
        // stable, as its poles have magnitude sqrt(0.6) = 0.77. It feeds back v before the
        // envelope, so the loudness changes do not disturb it.
        double v = normal(gen) + 1.3 * s1 - 0.6 * s2;
        s2 = s1;
        s1 = v;
        // Swings between 0.1 and 1.0 three times a second, so the signal gets quiet between its
        // "syllables" but never stops.
        double envelope = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 3.0 * double(i) / kRate);
        x[i] = v * envelope;
        power += x[i] * x[i];
    }
    // Brings the whole signal to the wanted RMS after the fact, because the colouring and the
    // envelope change its power in ways that depend on the seed.
    double scale = rms / std::sqrt(power / double(n));
    for (auto& v : x) {
        v *= scale;
    }
    return x;
}

std::vector<double> WhiteNoise(std::size_t n, double rms, unsigned seed) {
    std::mt19937 gen(seed);
    // With a mean of 0 the standard deviation equals the RMS, so no scaling is needed afterwards.
    std::normal_distribution<double> normal(0.0, rms);
    std::vector<double> x(n);
    for (auto& v : x) {
        v = normal(gen);
    }
    return x;
}

// About ten seconds of a recorded talker, 16 kHz, decoded once by ffmpeg.
const std::vector<std::int16_t>& RecordedSpeech() {
    // Initialised on first use by whichever test comes first. If the lambda throws, the variable
    // stays uninitialised and the next caller tries again.
    static const std::vector<std::int16_t> speech = [] {
        zor::test::TempDir dir;
        std::string raw = dir.Path("speech.raw");
        auto result = zor::test::RunTool(
            "ffmpeg -nostdin -loglevel error -f g722 -i "
            "/usr/share/asterisk/sounds/en_US_f_Allison/demo-nogo.g722 -f s16le -ar 16000 -ac 1 " +
            zor::test::ShellQuote(raw));
        std::string bytes = zor::test::ReadWholeFile(raw);
        // Needs at least 8 s of sound: 8 * 16000 samples * 2 bytes = 256000. The level tests read
        // the first 6 s without wrapping around, so a shorter sample would take them past its end.
        if (result.status != 0 || bytes.size() < 2 * 16000 * 8) {
            throw std::runtime_error("cannot decode the speech sample: " + result.output);
        }
        std::vector<std::int16_t> samples(bytes.size() / 2);
        // Copied bytewise, as the string's buffer need not be aligned for 16-bit values. The
        // samples keep their little-endian order, so the host has to use the same.
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }();
    return speech;
}

std::int16_t ToPcm(double v) {
    // Rounds first and then limits, so 40000 becomes 32767 instead of wrapping. The limits are
    // long because std::clamp needs one type and lround returns long.
    return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

// Mean square of the samples. The divisor is at least 1, so an empty range gives 0 and not 0 / 0.
double Power(const std::int16_t* s, std::size_t n) {
    double p = 0;
    for (std::size_t i = 0; i < n; ++i) {
        p += double(s[i]) * s[i];
    }
    return p / double(std::max<std::size_t>(n, 1));
}

// For ratios of power, hence the factor 10: a ratio of 100 is 20 dB, and a quarter of the power
// about -6 dB.
double Db(double ratio) {
    return 10 * std::log10(ratio);
}

// Sets four switches explicitly, so a test does not depend on their defaults. The other settings
// keep theirs.
AudioSettings Only(bool aec, bool mic, bool ns, bool agc) {
    AudioSettings s;
    s.AEC = aec;
    s.MicGainCtrl = mic;
    s.NoiseSuppression = ns;
    s.AutoGainCtrl = agc;
    return s;
}

// One filter with its sink, driven 10 ms block by 10 ms block.
struct ApmHarness {
    // Output format and sink come before the input's format and start, so the filter knows where
    // its frames go when the first block arrives. The feedback pin gets a format but is not
    // started; tests that need an echo reference start it themselves.
    explicit ApmHarness(const AudioSettings& settings, unsigned outTicks = kChunk,
                        unsigned feedbackTicks = kChunk) {
        filter.set_settings(settings);
        EXPECT_TRUE(
            filter.set_output_format(AudioMedia(1, kRate, outTicks, AudioMedia::PCM_S16LE)));
        EXPECT_EQ(Error::Success, filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()));
        EXPECT_EQ(Error::Success,
                  in().OnMediaChange(AudioMedia(1, kRate, kChunk, AudioMedia::PCM_S16LE)));
        EXPECT_EQ(Error::Success, feedback().OnMediaChange(
                                      AudioMedia(1, kRate, feedbackTicks, AudioMedia::PCM_S16LE)));
        EXPECT_EQ(Error::Success, in().OnStart());
    }
    IPutBufferPin& in() { return *static_cast<IPutBufferPin*>(filter.find_pin(IN_PIN_NAME)); }
    IPutBufferPin& feedback() {
        return *static_cast<IPutBufferPin*>(
            filter.find_pin(AudioProcessingModuleFilter::FEEDBACK_PIN_NAME));
    }
    Error Push(IPutBufferPin& pin, const std::int16_t* samples, std::size_t n, std::int64_t time,
               std::uint32_t flags = 0) {
        // The filter gets a writable copy, so the caller's samples stay as they were and can be
        // compared with the output. All pushes share this one buffer, so Push must not be called
        // from two threads at once.
        block.assign(samples, samples + n);
        mem_block b;
        b.data = reinterpret_cast<std::uint8_t*>(block.data());
        b.length = static_cast<std::uint32_t>(n * 2);
        b.time = time;
        b.flags = flags;
        return pin.OnFrame(&b);
    }
    Error Capture(const std::int16_t* samples, std::int64_t time) {
        return Push(in(), samples, kChunk, time);
    }
    Error Render(const std::int16_t* samples, std::int64_t time, std::uint32_t flags = 0) {
        return Push(feedback(), samples, kChunk, time, flags);
    }

    AudioProcessingModuleFilter filter;
    ApmSink sink;
    std::vector<std::int16_t> block;
};

// The 10 s echo scene: far-end speech played, its echo picked up through a
// short room response after `delay`, a little microphone noise.
struct EchoCase {
    int delayMs;
    bool aec;
    // Limits for the echo reduction in dB, microphone power over output power. A higher value
    // means less echo left.
    double minErleDb;
    double maxErleDb;
};

class ApmEchoScene : public ::testing::TestWithParam<EchoCase> {};

TEST_P(ApmEchoScene, ErleOverTheLastSixSeconds) {
    const EchoCase c = GetParam();
    constexpr std::size_t kTotal = 10 * kRate;
    const std::vector<double> far = SpeechLike(kTotal, 3000, 7);
    const std::vector<double> noise = WhiteNoise(kTotal, 3, 11);
    // Gain of the echo at 0, 1, 2 ... samples after the delay. The first is 0, so the echo really
    // begins one sample later.
    const double room[] = {0.0, 0.45, 0.25, -0.15, 0.1, 0.05, -0.03, 0.02};
    // In samples: 70 ms are 70 * 16000 / 1000 = 1120.
    const std::size_t delay = std::size_t(c.delayMs) * kRate / 1000;

    std::vector<std::int16_t> farPcm(kTotal), mic(kTotal);
    for (std::size_t n = 0; n < kTotal; ++n) {
        farPcm[n] = ToPcm(far[n]);
        double echo = 0;
        for (std::size_t i = 0; i < std::size(room); ++i) {
            // Skips the part before the far end has begun. The indices are unsigned, so without
            // this test the subtraction would wrap to a huge index.
            if (n >= delay + i) {
                echo += room[i] * far[n - delay - i];
            }
        }
        mic[n] = ToPcm(echo + noise[n]);
    }

    // Only the echo canceller may be on, otherwise noise suppression or gain control would change
    // the output power and spoil the measure.
    ApmHarness h(Only(c.aec, false, false, false));
    ASSERT_EQ(Error::Success, h.feedback().OnStart());
    // Capture block k was recorded at k * 10 ms; far-end chunk k is heard
    // `delay` later, and the playout stamps it with that time.
    const std::int64_t t0 = 1'000'000 * kMs;
    for (std::size_t k = 0; k < kTotal / kChunk; ++k) {
        std::int64_t t = t0 + std::int64_t(k) * 10 * kMs;
        // The far-end chunk goes in before the capture block of the same round, so the reference
        // is already there when the filter looks for it.
        ASSERT_EQ(Error::Success, h.Render(&farPcm[k * kChunk], t + c.delayMs * kMs));
        ASSERT_EQ(Error::Success, h.Capture(&mic[k * kChunk], t));
    }
    // The powers below are taken over the same index range on both sides, which is valid only if
    // no output sample is missing.
    ASSERT_EQ(kTotal, h.sink.samples.size());
    // The first four seconds are left out, to give the canceller time to adapt to the room.
    const std::size_t from = 4 * kRate;
    double erle =
        Db(Power(&mic[from], kTotal - from) / Power(&h.sink.samples[from], kTotal - from));
    RecordProperty("erle_db", std::to_string(erle));
    EXPECT_GE(erle, c.minErleDb) << "delay " << c.delayMs << " ms";
    EXPECT_LE(erle, c.maxErleDb) << "delay " << c.delayMs << " ms";
}

// Three delays must each give at least 15 dB. The last case is the counter-check: with the
// canceller off the level may move by no more than 1 dB, so the reduction is the canceller's work.
INSTANTIATE_TEST_SUITE_P(Delays, ApmEchoScene,
                         ::testing::Values(EchoCase{40, true, 15, 99}, EchoCase{70, true, 15, 99},
                                           EchoCase{100, true, 15, 99},
                                           EchoCase{70, false, -1, 1}));

TEST(AudioProcessingModuleFilter, RefusesFormatsItCannotProcess) {
    struct Case {
        AudioMedia input;
        Error expected;
    };
    // The first case is 20 ms long. The second has the right duration, 80 / 8000 = 10 ms, but
    // another clock rate, and reports a different error. The last one is acceptable and shows that
    // the set-up itself is not what fails.
    const Case cases[] = {
        {AudioMedia(1, kRate, 320, AudioMedia::PCM_S16LE), Error::MediaNotSupported},
        {AudioMedia(1, 8000, 80, AudioMedia::PCM_S16LE), Error::NotCarriedOut},
        {AudioMedia(1, kRate, kChunk, AudioMedia::FLOAT32), Error::MediaNotSupported},
        {AudioMedia(0, kRate, kChunk, AudioMedia::PCM_S16LE), Error::MediaNotSupported},
        {AudioMedia(1, kRate, kChunk, AudioMedia::PCM_S16LE), Error::Success},
    };
    for (const Case& c : cases) {
        ApmLogLines log;
        AudioProcessingModuleFilter filter;
        ApmSink sink;
        // 20 ms is fine for the output, although the same length is refused on the input.
        ASSERT_TRUE(filter.set_output_format(AudioMedia(1, kRate, 320, AudioMedia::PCM_S16LE)));
        ASSERT_EQ(Error::Success, filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()));
        auto* in = static_cast<IPutBufferPin*>(filter.find_pin(IN_PIN_NAME));
        EXPECT_EQ(c.expected, in->OnMediaChange(c.input)) << c.input;
        if (c.input.ticks_per_frame == 320) {
            EXPECT_TRUE(log.Has("input packet duration not equal to 10 msec"));
        }
    }
    AudioProcessingModuleFilter filter;
    // A frame of 0 ticks could never be filled, so the format is refused when it is set.
    EXPECT_FALSE(filter.set_output_format(AudioMedia(1, kRate, 0, AudioMedia::PCM_S16LE)));
    EXPECT_FALSE(filter.set_output_format(AudioMedia(1, kRate, 320, AudioMedia::FLOAT32)));
    VideoMedia video;
    EXPECT_EQ(Error::MediaNotSupported,
              static_cast<IPutBufferPin*>(filter.find_pin(IN_PIN_NAME))->OnMediaChange(video));
}

TEST(AudioProcessingModuleFilter, CutsOutputIntoTheOutputFormatsFrames) {
    struct Case {
        unsigned outTicks;
        std::vector<std::uint32_t> lengths;
        std::vector<std::int64_t> times;
    };
    const std::int64_t t = 500 * kMs;
    // Two 10 ms blocks go in each time. With 320 ticks they are joined into one frame of 640 bytes
    // that keeps the time of the first. With 80 ticks each is halved, and the second half is
    // stamped 80 / 16000 = 5 ms later.
    const Case cases[] = {
        {320, {640}, {t}},
        {80, {160, 160, 160, 160}, {t, t + 5 * kMs, t + 10 * kMs, t + 15 * kMs}},
        {160, {320, 320}, {t, t + 10 * kMs}},
    };
    for (const Case& c : cases) {
        ApmHarness h(Only(false, false, false, false), c.outTicks);
        std::vector<std::int16_t> samples(kChunk, 100);
        ASSERT_EQ(Error::Success, h.Capture(samples.data(), t));
        ASSERT_EQ(Error::Success, h.Capture(samples.data(), t + 10 * kMs));
        EXPECT_EQ(c.lengths, h.sink.lengths) << c.outTicks;
        EXPECT_EQ(c.times, h.sink.times) << c.outTicks;
        EXPECT_EQ(c.outTicks, h.sink.ticks);
    }
}

TEST(AudioProcessingModuleFilter, EverythingOffPassesSamplesUnchanged) {
    // With all four switches off the output has to equal the input sample for sample, so even a
    // rounding step on the way would fail the comparison.
    ApmHarness h(Only(false, false, false, false));
    auto x = SpeechLike(kRate, 2000, 3);
    std::vector<std::int16_t> pcm(x.size());
    std::transform(x.begin(), x.end(), pcm.begin(), ToPcm);
    for (std::size_t k = 0; k < pcm.size() / kChunk; ++k) {
        ASSERT_EQ(Error::Success, h.Capture(&pcm[k * kChunk], std::int64_t(k) * 10 * kMs));
    }
    EXPECT_EQ(pcm, h.sink.samples);
}

// The far-end chunk handed over is the first one not older than the capture
// block; the stream delay is their distance.
TEST(AudioProcessingModuleFilter, StreamDelayFromTheFirstChunkNotOlderThanTheCapture) {
    struct Case {
        std::vector<std::int64_t> renderOffsetsMs;  // blocks of 10 ms
        std::uint32_t lastFlags;
        const char* line;
    };
    // In the first case the chunks at -20 and -10 ms are older than the capture and are passed
    // over, which leaves 0. With only -30 and -20 there is nothing to use. With 40 and 60 the
    // second block counts as following the first at 50 ms, so the chunk at 40 is taken. Marked as
    // a discontinuity, it starts the clock afresh at 60 and the chunk at 40 is no longer used.
    const Case cases[] = {
        {{-20, -10, 0}, 0, "set delay 0 msec"},
        {{40}, 0, "set delay 40 msec"},
        {{-30, -20}, 0, "not enough feedback, do not process"},
        // Without the flag the ring continues its own clock.
        {{40, 60}, 0, "set delay 40 msec"},
        {{40, 60}, MEMBLK_FLAG_DISCONTINUITY, "set delay 60 msec"},
    };
    const std::int64_t t = 1000 * kMs;
    for (const Case& c : cases) {
        ApmLogLines log;
        ApmHarness h(Only(true, false, false, false), kChunk, 3 * kChunk);
        ASSERT_EQ(Error::Success, h.feedback().OnStart());
        // Silence is enough, because the choice of the chunk depends on time stamps only.
        std::vector<std::int16_t> samples(kChunk, 0);
        for (std::size_t i = 0; i < c.renderOffsetsMs.size(); ++i) {
            bool last = i + 1 == c.renderOffsetsMs.size();
            ASSERT_EQ(Error::Success, h.Render(samples.data(), t + c.renderOffsetsMs[i] * kMs,
                                               last ? c.lastFlags : 0));
        }
        ASSERT_EQ(Error::Success, h.Capture(samples.data(), t));
        EXPECT_TRUE(log.Has(c.line)) << c.line;
        // Once and no more, since a single capture block asks for a single decision.
        EXPECT_EQ(1u, log.Count(std::string(c.line))) << c.line;
    }
}

TEST(AudioProcessingModuleFilter, WithoutStartedFeedbackCapturesAreProcessedWithoutReference) {
    ApmLogLines log;
    ApmHarness h(Only(true, false, true, false));
    std::vector<std::int16_t> samples(kChunk, 10);
    // Accepted but not used, as the feedback pin was never started. Otherwise this block would
    // lead to "set delay 40 msec".
    ASSERT_EQ(Error::Success, h.Render(samples.data(), 40 * kMs));
    ASSERT_EQ(Error::Success, h.Capture(samples.data(), 0));
    EXPECT_TRUE(log.Has("feedback not started, do not process"));
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(std::string::npos, line.find("set delay")) << line;
        EXPECT_EQ(std::string::npos, line.find("failed")) << line;
    }
    // The microphone signal must not depend on the far end: the block still comes out in full.
    EXPECT_EQ(kChunk, h.sink.samples.size());
}

// Turning the analog gain control on: the frame that picks the change up
// sets the startup volume; later frames read the volume before processing
// and write the recommendation after it, only when it changed. The fake
// microphone scales a quiet talker by its volume, so the control closes the
// loop; the library's recommendations beyond 100 reach the device as 100.
TEST(AudioProcessingModuleFilter, AnalogGainDrivesTheDeviceVolume) {
    ApmHarness h(Only(false, false, false, false));
    auto device = std::make_shared<ApmFakeVolume>();
    h.filter.set_mic_gain_device(device);
    const auto& speech = RecordedSpeech();
    std::size_t k = 0;
    // Plays the next 10 ms of the talker. k runs on through the whole test, giving both the
    // block's time and its place in the recording, which starts again at its end.
    auto capture = [&] {
        std::vector<std::int16_t> frame(kChunk);
        for (std::size_t i = 0; i < kChunk; ++i) {
            // At volume 35 the talker has 2 percent of the recorded level, at 100 about 5.7
            // percent. Each volume the filter sets therefore changes what it hears in the next
            // block.
            frame[i] = ToPcm(0.02 * speech[(k * kChunk + i) % speech.size()] * device->volume / 35);
        }
        ASSERT_EQ(Error::Success, h.Capture(frame.data(), std::int64_t(k) * 10 * kMs));
        ++k;
    };
    capture();
    // With the analog gain control off the device must not be touched, not even read.
    EXPECT_TRUE(device->calls.empty());

    h.filter.set_settings(Only(false, true, false, false));
    capture();
    // The first block after the change sets the volume without reading it, so the 50 the device
    // had before plays no part.
    EXPECT_EQ(std::vector<std::string>({"set 35"}), device->calls);

    std::size_t sets = 0;
    int highest = 0;
    int previous = device->volume;
    while (k < 1000) {
        // Cleared for each block, so the checks below see the calls of one block only: a read,
        // then at most one write.
        device->calls.clear();
        capture();
        ASSERT_FALSE(device->calls.empty());
        EXPECT_EQ("get", device->calls[0]);
        if (device->calls.size() > 1) {
            ASSERT_EQ(2u, device->calls.size());
            // A write that repeats the volume already set would be needless, so the value has to
            // differ from the one after the previous block.
            EXPECT_NE("set " + std::to_string(previous), device->calls[1]);
            ++sets;
        }
        previous = device->volume;
        highest = std::max(highest, device->volume);
        ASSERT_GE(device->volume, 0);
        ASSERT_LE(device->volume, 100);
    }
    EXPECT_GT(sets, 0u);
    // The talker stays so quiet that the control has to go up to the end of the device's range
    // within the 1000 blocks, or 10 s.
    EXPECT_EQ(100, highest);
}

TEST(AudioProcessingModuleFilter, AnalogGainWithoutDeviceStillProcesses) {
    ApmLogLines log;
    ApmHarness h(Only(false, true, false, false));
    std::vector<std::int16_t> samples(kChunk, 10);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(Error::Success, h.Capture(samples.data(), k * 10 * kMs));
    }
    // The missing device is reported for each of the three blocks, and none of them is held back
    // for it.
    EXPECT_GE(log.Count("no device specified for microphone gain control"), 3u);
    EXPECT_EQ(3 * kChunk, h.sink.samples.size());
}

struct LevelCase {
    const char* name;
    AudioSettings settings;
    bool speech;      // the recorded talker, else stationary noise
    // As a factor on the recorded talker, 0.05 is about 26 dB below the recording and 1.0 leaves
    // it as it is.
    double inputRms;  // noise: RMS; talker: scale
    double minGainDb;
    double maxGainDb;
};

class ApmLevels : public ::testing::TestWithParam<LevelCase> {};

// Gain of the last two seconds of six, output over input.
TEST_P(ApmLevels, GainOverTheLastTwoSeconds) {
    const LevelCase c = GetParam();
    constexpr std::size_t kTotal = 6 * kRate;
    std::vector<std::int16_t> pcm(kTotal);
    if (c.speech) {
        const auto& speech = RecordedSpeech();
        for (std::size_t i = 0; i < kTotal; ++i) {
            pcm[i] = ToPcm(c.inputRms * speech[i]);
        }
    } else {
        auto x = WhiteNoise(kTotal, c.inputRms, 9);
        std::transform(x.begin(), x.end(), pcm.begin(), ToPcm);
    }
    ApmHarness h(c.settings);
    for (std::size_t k = 0; k < kTotal / kChunk; ++k) {
        ASSERT_EQ(Error::Success, h.Capture(&pcm[k * kChunk], std::int64_t(k) * 10 * kMs));
    }
    ASSERT_EQ(kTotal, h.sink.samples.size());
    // The first four seconds let the noise estimate and the gain settle and are not measured.
    const std::size_t from = 4 * kRate;
    // Positive when the filter made the signal louder, negative when it made it quieter.
    double gain = Db(Power(&h.sink.samples[from], 2 * kRate) / Power(&pcm[from], 2 * kRate));
    RecordProperty("gain_db", std::to_string(gain));
    EXPECT_GE(gain, c.minGainDb) << c.name;
    EXPECT_LE(gain, c.maxGainDb) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApmLevels,
    ::testing::Values(
        // Noise suppression takes stationary noise well down; off, it passes.
        LevelCase{"ns on", Only(false, false, true, false), false, 300, -99, -6},
        LevelCase{"ns off", Only(false, false, false, false), false, 300, -0.01, 0.01},
        // The digital gain control lifts a quiet talker, and leaves a loud one
        // within a few dB.
        LevelCase{"agc quiet", Only(false, false, false, true), true, 0.05, 6, 30},
        LevelCase{"agc loud", Only(false, false, false, true), true, 1.0, -6, 6}),
    [](const auto& info) {
        // GoogleTest allows no spaces in test names, so "ns on" becomes "ns_on".
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST(AudioProcessingModuleFilter, EchoSuppressionSettingChangesNothing) {
    auto run = [](bool echoSuppression) {
        AudioSettings s;
        s.EchoSuppression = echoSuppression;
        // No volume device is attached here, so the analog gain control is switched off. All other
        // settings stay at their defaults.
        s.MicGainCtrl = false;
        ApmHarness h(s);
        EXPECT_EQ(Error::Success, h.feedback().OnStart());
        auto far = SpeechLike(kRate, 2000, 1);
        auto near = SpeechLike(kRate, 500, 2);
        for (std::size_t k = 0; k < kRate / kChunk; ++k) {
            std::vector<std::int16_t> f(kChunk), n(kChunk);
            for (std::size_t i = 0; i < kChunk; ++i) {
                f[i] = ToPcm(far[k * kChunk + i]);
                // The near end also carries 30 percent of the far end, so there is an echo in the
                // signal for echo processing to act on.
                n[i] = ToPcm(near[k * kChunk + i] + 0.3 * far[k * kChunk + i]);
            }
            std::int64_t t = std::int64_t(k) * 10 * kMs;
            EXPECT_EQ(Error::Success, h.Render(f.data(), t + 20 * kMs));
            EXPECT_EQ(Error::Success, h.Capture(n.data(), t));
        }
        return h.sink.samples;
    };
    // Both runs use the same seeds and times and differ in this one setting, so identical samples
    // mean that it has no effect on the output.
    EXPECT_EQ(run(true), run(false));
}

// Far-end blocks on the playout thread, capture blocks on the capture thread
// and settings (including re-creations of the processor) from a third.
TEST(AudioProcessingModuleFilter, FeedbackCaptureAndSettingsOnThreeThreads) {
    ApmHarness h(Only(true, false, true, true));
    auto device = std::make_shared<ApmFakeVolume>();
    h.filter.set_mic_gain_device(device);
    ASSERT_EQ(Error::Success, h.feedback().OnStart());
    auto x = SpeechLike(300 * kChunk, 2000, 4);
    std::vector<std::int16_t> pcm(x.size());
    std::transform(x.begin(), x.end(), pcm.begin(), ToPcm);
    std::thread playout([&] {
        // Has a buffer and block of its own instead of calling Render, because Push would share
        // the harness's buffer with the capture thread.
        std::vector<std::int16_t> block(kChunk);
        for (std::size_t k = 0; k < 300; ++k) {
            std::copy_n(&pcm[k * kChunk], kChunk, block.data());
            mem_block b;
            b.data = reinterpret_cast<std::uint8_t*>(block.data());
            b.length = kChunk * 2;
            b.time = std::int64_t(k) * 10 * kMs + 30 * kMs;
            h.feedback().OnFrame(&b);
        }
    });
    std::thread settings([&] {
        for (int i = 0; i < 20; ++i) {
            // The two conditions have different rhythms, so the switches change in several
            // combinations while audio is flowing.
            h.filter.set_settings(Only(true, i % 2 == 0, i % 3 == 0, true));
            // Every fourth round passes an empty pointer, so the device also disappears and comes
            // back during processing.
            h.filter.set_mic_gain_device(i % 4 == 0 ? std::weak_ptr<ApmFakeVolume>() : device);
            std::this_thread::yield();
        }
    });
    for (std::size_t k = 0; k < 300; ++k) {
        ASSERT_EQ(Error::Success, h.Capture(&pcm[k * kChunk], std::int64_t(k) * 10 * kMs));
    }
    playout.join();
    settings.join();
    // 300 blocks in, 300 blocks out: no change of settings may swallow or double any audio.
    EXPECT_EQ(300 * kChunk, h.sink.samples.size());
}

// A capture device whose volume calls reach back into the filter from the
// thread that serves the device (new settings and a far-end block, which
// applies them to the processor) and wait for that, up to 5 s.
class ApmReenteringVolume : public InputVolumeControl {
public:
    explicit ApmReenteringVolume(AudioProcessingModuleFilter& filter) : m_filter(filter) {}
    // The threads use the filter, so all of them have to end before this object goes. A thread
    // that was only late is waited for here.
    ~ApmReenteringVolume() override {
        for (auto& t : m_threads) {
            t.join();
        }
    }
    bool SetInputVolume(int percent) override {
        volume = percent;
        calls.push_back("set " + std::to_string(percent));
        return Reenter();
    }
    bool GetInputVolume(int& percent) override {
        percent = volume;
        calls.push_back("get");
        return Reenter();
    }

    int volume = 50;
    std::vector<std::string> calls;
    // Number of volume calls whose helper thread had not finished after 5 s.
    int stuck = 0;

private:
    // Starts a thread that calls into the filter and waits for it. If the filter held its lock
    // during the volume call, that thread could not get on while the caller waits here, so the
    // wait would time out and be counted.
    bool Reenter() {
        // Shared with the thread, since after a timeout this function returns while the thread may
        // still have to set the promise.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        // The size is read before the new thread is added, so n is 0 for the first call, 1 for the
        // second and so on.
        m_threads.emplace_back([this, done, n = m_threads.size()] {
            // Noise suppression alternates with n, so successive calls bring settings that really
            // differ and have to be applied.
            m_filter.set_settings(Only(true, true, n % 2 == 0, false));
            std::vector<std::int16_t> far(kChunk, 100);
            mem_block b;
            b.data = reinterpret_cast<std::uint8_t*>(far.data());
            b.length = kChunk * 2;
            b.time = std::int64_t(n) * 10 * kMs;
            static_cast<IPutBufferPin*>(
                m_filter.find_pin(AudioProcessingModuleFilter::FEEDBACK_PIN_NAME))
                ->OnFrame(&b);
            done->set_value();
        });
        if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ++stuck;
        }
        // Reports success even after a timeout, so the test runs to its end and can show the
        // count.
        return true;
    }

    AudioProcessingModuleFilter& m_filter;
    std::vector<std::thread> m_threads;
};

// The device's volume is read and set outside the processor's lock: a
// device whose volume calls re-enter the filter from another thread and
// wait for it goes on at once, for the initial volume, the reading before
// processing and the recommendation after it.
TEST(AudioProcessingModuleFilter, VolumeCallsThatReenterTheFilterDoNotDeadlock) {
    ApmHarness h(Only(true, false, false, false));
    ASSERT_EQ(Error::Success, h.feedback().OnStart());
    auto device = std::make_shared<ApmReenteringVolume>(h.filter);
    h.filter.set_mic_gain_device(device);
    // The device is already attached when the gain control is switched on, so the first capture
    // block sets the startup volume.
    h.filter.set_settings(Only(true, true, false, false));
    std::vector<std::int16_t> quiet(kChunk);
    for (std::size_t i = 0; i < kChunk; ++i) {
        quiet[i] = static_cast<std::int16_t>(
            30 * std::sin(2 * std::numbers::pi * 440 * double(i) / kRate));
    }
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(Error::Success, h.Capture(quiet.data(), k * 10 * kMs));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The elapsed time is only shown on failure; the verdict rests on the count, so a slow machine
    // does not fail by being slow unless a call takes 5 s.
    EXPECT_EQ(device->stuck, 0) << seconds << " s for four blocks";
    // At least the startup write in the first block and one read in each of the three others.
    ASSERT_GE(device->calls.size(), 4u);
    EXPECT_EQ(device->calls.front(), "set 35");
    EXPECT_NE(std::find(device->calls.begin(), device->calls.end(), "get"), device->calls.end());
    EXPECT_EQ(4 * kChunk, h.sink.samples.size());
    // Takes the device away before it is destroyed, so the filter makes no more calls to it.
    h.filter.set_mic_gain_device(std::weak_ptr<InputVolumeControl>());
}

TEST(AudioProcessingModuleFilter, RejectsEmptyBlocksAndUnknownPins) {
    ApmHarness h(Only(false, false, false, false));
    mem_block empty;
    EXPECT_EQ(Error::InvalidInput, h.in().OnFrame(nullptr));
    // A block of length 0 is told apart from a missing one: it is merely not passed on, while a
    // null pointer is invalid input.
    EXPECT_EQ(Error::NotPassedOn, h.in().OnFrame(&empty));
    std::uint8_t byte = 0;
    mem_block noData;
    // Announces two bytes although no data was set, which has to be noticed before any sample is
    // read.
    noData.length = 2;
    EXPECT_EQ(Error::InvalidInput, h.in().OnFrame(&noData));
    (void)byte;
    // This pin names the filter as its owner but is neither its input nor its feedback pin, so the
    // filter has to compare pins and not rely on being called.
    PutBufferPin stranger(&h.filter);
    EXPECT_EQ(Error::NoSuchPin, h.filter.OnFrame(&stranger, &empty));
}

}  // namespace
}  // namespace zor::medialib
