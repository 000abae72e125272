/*
 * Feeds synthetic audio through an audio_buffer and checks what it queues, drops and hands back.
 * on_frame stores a block with its level or refuses it, and on_load takes one 960-sample frame off
 * the queue into the output, as float or as 16-bit samples. Vowel supplies signal that passes the
 * voice check, while Ramp supplies numbered samples that reveal a gap or a reordering. The fixture
 * also records the buffer's log category, so that drop decisions can be checked by their message.
 */
#include "zor/medialib/audio_buffer.h"

#include "RecordingAppender.h"
#include "zor/log/Category.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using zor::log::Priority;
using zor::log::test::RecordingAppender;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kFrame = 960;

// A voiced vowel: a 120 Hz glottal pulse train through three formant
// resonators (700, 1220, 2600 Hz), about -12 dBFS.
std::vector<std::int16_t> Vowel(std::uint32_t count, std::uint32_t rate = kRate) {
    // Two-pole resonator with centre frequency f and bandwidth bw at sample rate fs. y1 and y2
    // carry the last two outputs from one Step to the next, so each formant needs its own instance
    // and samples must go in order.
    struct Resonator {
        double a1, a2, g, y1 = 0, y2 = 0;
        Resonator(double f, double bw, double fs) {
            // The pole radius stays below 1 for a positive bandwidth, which keeps the filter from
            // running away. For 90 Hz at 48000 Hz it is about 0.994, so g is about 0.006.
            const double r = std::exp(-M_PI * bw / fs);
            a1 = 2 * r * std::cos(2 * M_PI * f / fs);
            a2 = -r * r;
            g = 1 - r;
        }
        double Step(double x) {
            const double y = g * x + a1 * y1 + a2 * y2;
            // y1 must move to y2 before it is overwritten, or both would hold the newest output.
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    Resonator f1(700, 90, rate), f2(1220, 110, rate), f3(2600, 170, rate);
    std::vector<double> raw(count);
    // Integer division: 400 samples at 48000 Hz, and 367 instead of 367.5 at 44100 Hz.
    const std::uint32_t period = rate / 120;
    double peak = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double pulse = (i % period) < 3 ? 1.0 : 0.0;
        raw[i] = f3.Step(f2.Step(f1.Step(pulse)));
        peak = std::max(peak, std::fabs(raw[i]));
    }
    std::vector<std::int16_t> out(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The peak is known only after the first pass, hence the second loop. The largest sample
        // becomes 8000 in magnitude, well inside 16 bits.
        out[i] = static_cast<std::int16_t>(raw[i] / peak * 8000);
    }
    return out;
}

// Consecutive values that wrap from 29999 to 0, so they fit 16 bits. Calling again with start
// advanced by count continues the sequence without a break.
std::vector<std::int16_t> Ramp(std::uint32_t count, int start) {
    std::vector<std::int16_t> out(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::int16_t>((start + int(i)) % 30000);
    }
    return out;
}

class AudioBufferTest : public ::testing::Test {
protected:
    AudioBufferTest() : m_category(zor::log::Category::GetInstance("medialib.audio.buffer.#7")) {
        auto recorder = std::make_unique<RecordingAppender>();
        // Taken before the move, since recorder is null afterwards and the category owns the
        // appender.
        m_log = recorder.get();
        m_category.AddAppender(std::move(recorder));
        m_category.SetPriority(Priority::Trace);
    }
    ~AudioBufferTest() override {
        // The category is reached by name and is not owned by the fixture, so the appender and the
        // priority are taken back here, lest they carry over into later tests.
        m_category.remove_all_appenders();
        m_category.SetPriority(Priority::NotSet);
    }
    bool Logged(const std::string& text) const {
        const auto messages = m_log->Messages();
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
    zor::log::Category& m_category;
    RecordingAppender* m_log = nullptr;
    // The mixer's settings: 50 frames of 20 ms, threshold 2 frames.
    audio_buffer m_buffer{7, kRate, kFrame, 50, 2};
};

TEST_F(AudioBufferTest, TheDetectorHearsAVowelAndNotSilenceOrAnOddLength) {
    // Silence first: after speech the detector holds "voice" a while.
    const std::vector<std::int16_t> silence(kFrame, 0);
    EXPECT_EQ(m_buffer.detect_voice(silence.data(), kFrame), 0);
    const auto vowel = Vowel(kFrame);
    EXPECT_EQ(m_buffer.detect_voice(vowel.data(), kFrame), 1);
    // 10, 20 and 30 ms only.
    EXPECT_EQ(m_buffer.detect_voice(vowel.data(), 700), -1);
    // 882 samples at 44100 Hz are exactly 20 ms, so here the -1 is not due to the block's
    // duration.
    audio_buffer odd(8, 44100, 882, 50, 2);
    const auto vowel44 = Vowel(882, 44100);
    EXPECT_EQ(odd.detect_voice(vowel44.data(), 882), -1);
}

// result is on_frame's return value: 0 when the block was stored, 1 when it was dropped. A stored
// block can still push older frames out, so queuedAfter may be lower than queued + blockFrames.
struct StoreCase {
    const char* name;
    std::uint32_t queued;  // whole frames already queued
    std::uint8_t level;
    bool speech;  // the block is a vowel, else silence
    std::uint32_t blockFrames;
    int result;
    const char* log;  // a line expected, or null
    std::uint32_t queuedAfter;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioBufferStore : public AudioBufferTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(AudioBufferStore, StoresOrDrops) {
    const StoreCase& c = GetParam();
    // Above the threshold each vowel frame passes the voice check.
    const auto speech = Vowel(kFrame);
    // From the third frame on the queue has reached the threshold of 2, where silence or a low
    // level would be refused and the setup would fail.
    for (std::uint32_t i = 0; i < c.queued; ++i) {
        ASSERT_EQ(m_buffer.on_frame(speech.data(), kFrame, 60), 0) << i;
    }
    ASSERT_EQ(m_buffer.queued_samples(), c.queued * kFrame);
    const auto block = c.speech ? Vowel(c.blockFrames * kFrame)
                                : std::vector<std::int16_t>(c.blockFrames * kFrame, 0);
    EXPECT_EQ(m_buffer.on_frame(block.data(), std::uint32_t(block.size()), c.level), c.result);
    if (c.log != nullptr) {
        EXPECT_TRUE(Logged(c.log)) << c.log;
    }
    EXPECT_EQ(m_buffer.queued_samples(), c.queuedAfter * kFrame);
    if (c.result == 0) {
        // The newest block is the last thing queued, intact.
        std::vector<std::int16_t> last;
        // on_load returns false once the queue is empty, so last ends up holding the newest frame.
        // For a block of 47 frames only its final frame is compared.
        while (m_buffer.on_load(false)) {
            last.assign(m_buffer.output_samples(), m_buffer.output_samples() + kFrame);
        }
        EXPECT_TRUE(std::equal(last.begin(), last.end(), block.end() - kFrame));
    }
}

// Quiet or voiceless blocks are stored below 2 queued frames and dropped from 2 on. Head dropping
// starts when the total would reach 50: 48 + 1 = 49 fits, while 49 + 1 = 50 drops two and leaves
// 49 - 2 + 1 = 48. With 3 + 47 = 50 the three stored frames go and 47 remain.
INSTANTIATE_TEST_SUITE_P(
    MixerSettings, AudioBufferStore,
    ::testing::Values(StoreCase{"EmptyQuiet", 0, 10, false, 1, 0, nullptr, 1},
                      StoreCase{"OneQueuedQuiet", 1, 10, false, 1, 0, nullptr, 2},
                      StoreCase{"TwoQueuedQuiet", 2, 10, false, 1, 1, "dropping quiet frame", 2},
                      StoreCase{"TwoQueuedNoVoice", 2, 60, false, 1, 1,
                                "dropping new frame since voice is not detected", 2},
                      StoreCase{"TwoQueuedSpeech", 2, 60, true, 1, 0, nullptr, 3},
                      StoreCase{"FortyEightQueued", 48, 60, true, 1, 0, nullptr, 49},
                      StoreCase{"FortyNineQueuedDropsTwo", 49, 60, true, 1, 0,
                                "dropping the first 2 packets in queue", 48},
                      // 47 frames onto 3: dropping max(2, 47) would pass the write
                      // position; only the 3 stored frames go.
                      StoreCase{"HeadDropBoundedByStored", 3, 60, true, 47, 0,
                                "dropping the first 3 packets in queue", 47}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioBufferTest, EmptyLoadZeroesTheOutputOnce) {
    const auto samples = Ramp(kFrame, 100);
    ASSERT_EQ(m_buffer.on_frame(samples.data(), kFrame, 70), 0);
    ASSERT_TRUE(m_buffer.on_load(true));
    EXPECT_FALSE(m_buffer.output_silent());
    EXPECT_EQ(m_buffer.current_level(), 70);
    // The ramp starts at 100, so sample 5 is 105: the float output keeps the 16-bit scale and is
    // not normalised to 1.0.
    EXPECT_FLOAT_EQ(m_buffer.output_frame()[5], 105.0f);

    EXPECT_FALSE(m_buffer.on_load(true));
    EXPECT_TRUE(m_buffer.output_silent());
    EXPECT_EQ(m_buffer.current_level(), 0);
    // The 70 of the frame before is not carried over into the previous level by an empty load.
    EXPECT_EQ(m_buffer.previous_level(), 0);
    EXPECT_TRUE(std::all_of(m_buffer.output_frame(), m_buffer.output_frame() + kFrame,
                            [](float v) { return v == 0.0f; }));
    EXPECT_FALSE(m_buffer.on_load(true));
    EXPECT_TRUE(m_buffer.output_silent());
}

// A partial frame still counts as a successful load. The queue then stands at exactly 0, so the
// padding is not charged against it.
TEST_F(AudioBufferTest, HalfAFramePadsWithZeros) {
    const auto samples = Ramp(kFrame / 2, 1);
    ASSERT_EQ(m_buffer.on_frame(samples.data(), kFrame / 2, 40), 0);
    ASSERT_TRUE(m_buffer.on_load(false));
    const std::int16_t* out = m_buffer.output_samples();
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), out));
    EXPECT_TRUE(std::all_of(out + kFrame / 2, out + kFrame, [](std::int16_t v) { return v == 0; }));
    EXPECT_EQ(m_buffer.queued_samples(), 0u);
    EXPECT_FALSE(m_buffer.on_load(false));
}

TEST_F(AudioBufferTest, QuietBlocksCountFramesUntilALevelOfTwenty) {
    const auto samples = Ramp(kFrame, 0);
    for (std::uint32_t i = 1; i <= 5; ++i) {
        // Each frame is loaded straight away, which keeps the queue below the threshold of 2 where
        // quiet frames get dropped.
        m_buffer.on_frame(samples.data(), kFrame, 19);
        m_buffer.on_load(false);
        EXPECT_EQ(m_buffer.quiet_frame_count(), i);
    }
    m_buffer.on_frame(samples.data(), kFrame, 20);
    // The count is back at 0 before any load, so on_frame itself clears it.
    EXPECT_EQ(m_buffer.quiet_frame_count(), 0u);
    // A reset keeps the count and the previous level.
    m_buffer.on_frame(samples.data(), kFrame, 3);
    // Two loads are needed, because the frame of level 20 is still queued ahead of the one of
    // level 3.
    m_buffer.on_load(false);
    m_buffer.on_load(false);
    const std::uint8_t previous = m_buffer.previous_level();
    m_buffer.reset();
    EXPECT_EQ(m_buffer.quiet_frame_count(), 1u);
    EXPECT_EQ(m_buffer.previous_level(), previous);
    EXPECT_EQ(m_buffer.queued_samples(), 0u);
}

// 1440 samples are one and a half frames, so the second frame takes 480 samples at level 80 and
// 480 at level 40.
TEST_F(AudioBufferTest, ASplitFrameAveragesTheLevels) {
    const auto first = Ramp(1440, 0);
    ASSERT_EQ(m_buffer.on_frame(first.data(), 1440, 80), 0);
    const auto second = Ramp(480, 0);
    ASSERT_EQ(m_buffer.on_frame(second.data(), 480, 40), 0);
    ASSERT_TRUE(m_buffer.on_load(false));
    EXPECT_EQ(m_buffer.current_level(), 80);
    ASSERT_TRUE(m_buffer.on_load(false));
    // (80 x 480 + 40 x 480) / 960.
    EXPECT_EQ(m_buffer.current_level(), 60);
    EXPECT_EQ(m_buffer.previous_level(), 80);
}

TEST_F(AudioBufferTest, SamplesRunOnUnbrokenAcrossTheRingsEnd) {
    // Odd block sizes keep the write position off the frame grid while the
    // ring wraps many times.
    std::vector<std::int16_t> sent;
    std::vector<std::int16_t> got;
    int next = 0;
    for (int round = 0; round < 400; ++round) {
        // Block sizes cycle through 700, 830 and 960. Over 400 rounds that makes 331870 samples,
        // nearly seven times the 48000 that 50 frames hold.
        const std::uint32_t count = 700 + (round % 3) * 130;
        const auto block = Ramp(count, next);
        next += int(count);
        if (m_buffer.on_frame(block.data(), count, 60) == 0) {
            sent.insert(sent.end(), block.begin(), block.end());
        }
        // Without the size check on_load would pad a partial frame with zeros and break the
        // sequence. Less than one frame stays behind, so the next block finds the queue below the
        // voice threshold.
        while (m_buffer.queued_samples() >= kFrame && m_buffer.on_load(false)) {
            got.insert(got.end(), m_buffer.output_samples(), m_buffer.output_samples() + kFrame);
        }
    }
    // Guards against an empty comparison, which std::equal would report as true.
    ASSERT_GT(got.size(), 100u * kFrame);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
}

}  // namespace
}  // namespace zor::medialib
