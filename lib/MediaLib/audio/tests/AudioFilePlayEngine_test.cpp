#include "zor/medialib/AudioFilePlayEngine.h"

#include "PlaybackTestSupport.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/medialib/Media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using playback_test::RecordingSink;
using playback_test::RunOrThrow;

std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Signal-to-noise ratio of `ours` against `ref` in dB, over the middle of the
// signal, at the best alignment within +-64 samples (the two resamplers'
// delays differ).
double BestSnr(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& ref) {
    double best = -100;
    const std::ptrdiff_t margin = 2000;
    for (std::ptrdiff_t lag = -64; lag <= 64; ++lag) {
        double signal = 0;
        double noise = 0;
        for (std::ptrdiff_t i = margin; i + margin < std::ptrdiff_t(ref.size()); ++i) {
            const std::ptrdiff_t j = i + lag;
            if (j < 0 || j >= std::ptrdiff_t(ours.size())) {
                continue;
            }
            const double d = double(ours[std::size_t(j)]) - ref[std::size_t(i)];
            signal += double(ref[std::size_t(i)]) * ref[std::size_t(i)];
            noise += d * d;
        }
        if (noise > 0) {
            best = std::max(best, 10 * std::log10(signal / noise));
        } else if (signal > 0) {
            return 99;
        }
    }
    return best;
}

class AudioFilePlayback : public ::testing::Test {
protected:
    void Step(RecordingSink& sink, std::size_t expected) {
        m_clock.Advance(AudioFilePlayEngine::kReadPeriod);
        ASSERT_TRUE(sink.WaitForFrames(expected)) << "block " << expected << " never came";
    }

    zor::base::test::SimulatedClock m_clock;
    zor::test::TempDir m_dir;
};

// A 48 kHz stereo file arrives as 44.1 kHz mono in 882-frame blocks, one per
// 20 ms; the audio is sox's own conversion to within the SNR below, and after
// the file's 50 blocks the next pass begins with time stamps going on.
TEST_F(AudioFilePlayback, StereoFortyEightKilohertzArrivesAsMono44100Blocks) {
    const std::string in = m_dir.Path("in.wav");
    const std::string ref = m_dir.Path("ref.raw");
    RunOrThrow("sox -r 48000 -c 2 -n -b 16 " + zor::test::ShellQuote(in) +
               " synth 1 sine 440 sine 1250 vol 0.5");
    RunOrThrow("sox " + zor::test::ShellQuote(in) + " -r 44100 -c 1 -b 16 -e signed -t raw " +
               zor::test::ShellQuote(ref));
    RecordingSink sink;
    AudioFilePlayEngine engine(in, &sink);
    ASSERT_TRUE(engine.Play());
    EXPECT_EQ(engine.GetLengthForTest(), 44100);
    auto media = sink.LastMedia();
    ASSERT_NE(media, nullptr);
    const auto& audio = dynamic_cast<const AudioMedia&>(*media);
    EXPECT_EQ(audio.clock_rate, 44100u);
    EXPECT_EQ(audio.ticks_per_frame, 0u);
    EXPECT_EQ(audio.channels, 1u);
    EXPECT_EQ(audio.format, AudioMedia::PCM_S16LE);

    constexpr std::size_t kBlocks = 53;
    for (std::size_t k = 1; k <= kBlocks; ++k) {
        ASSERT_NO_FATAL_FAILURE(Step(sink, k));
    }
    auto blocks = sink.Frames();
    std::vector<std::int16_t> firstPass;
    for (std::size_t k = 0; k < kBlocks; ++k) {
        ASSERT_EQ(blocks[k].bytes.size(), 1764u) << "block " << k;
        // The end of the block's audio in played time, across the loop.
        EXPECT_EQ(blocks[k].time, std::int64_t(k + 1) * 20000000) << "block " << k;
        if (k < 50) {
            auto s = Samples(blocks[k].bytes);
            firstPass.insert(firstPass.end(), s.begin(), s.end());
        }
    }
    // The second pass starts over: its blocks are the first pass's.
    EXPECT_EQ(blocks[50].bytes, blocks[0].bytes);
    EXPECT_EQ(blocks[51].bytes, blocks[1].bytes);

    const std::string raw = zor::test::ReadWholeFile(ref);
    std::vector<std::int16_t> reference(raw.size() / 2);
    std::memcpy(reference.data(), raw.data(), reference.size() * 2);
    ASSERT_EQ(reference.size(), 44100u);
    const double snr = BestSnr(firstPass, reference);
    // Measured 40.0 dB: the two resamplers differ in their filters.
    EXPECT_GE(snr, 35) << "SNR against sox: " << snr << " dB";
    RecordProperty("snr_against_sox_db", std::to_string(snr));
}

// A file shorter than one read is delivered whole at every period: each
// fetch finds the position at the end, seeks to the start and reads it again.
TEST_F(AudioFilePlayback, ShortFileLoopsEveryPeriod) {
    const std::string in = m_dir.Path("short.wav");
    RunOrThrow("sox -r 44100 -c 1 -n -b 16 " + zor::test::ShellQuote(in) + " synth 500s sine 300");
    RecordingSink sink;
    AudioFilePlayEngine engine(in, &sink);
    ASSERT_TRUE(engine.Play());
    EXPECT_EQ(engine.GetLengthForTest(), 500);
    for (std::size_t k = 1; k <= 5; ++k) {
        ASSERT_NO_FATAL_FAILURE(Step(sink, k));
    }
    auto blocks = sink.Frames();
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        EXPECT_EQ(blocks[k].bytes.size(), 1000u) << "block " << k;
        EXPECT_EQ(blocks[k].bytes, blocks[0].bytes);
        EXPECT_EQ(blocks[k].time, std::int64_t(k + 1) * 500 * 1000000000 / 44100);
    }
    EXPECT_EQ(engine.GetPositionForTest(), 500);
}

// Stop waits for the dispatcher to run its body: when it returns, the queued
// blocks and then the stop have reached the sink, the stop from the engine's
// own thread; nothing comes afterwards.
TEST_F(AudioFilePlayback, StopRunsOnTheEngineThreadAndIsTheLastCall) {
    const std::string in = m_dir.Path("tone.wav");
    RunOrThrow("sox -r 44100 -c 1 -n -b 16 " + zor::test::ShellQuote(in) + " synth 1 sine 300");
    RecordingSink sink;
    AudioFilePlayEngine engine(in, &sink);
    ASSERT_TRUE(engine.Play());
    ASSERT_NO_FATAL_FAILURE(Step(sink, 1));
    ASSERT_NO_FATAL_FAILURE(Step(sink, 2));
    EXPECT_TRUE(engine.Stop());
    const auto events = sink.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "stop");
    EXPECT_NE(sink.StopThread(), std::thread::id());
    EXPECT_NE(sink.StopThread(), std::this_thread::get_id());
    m_clock.Advance(5 * AudioFilePlayEngine::kReadPeriod);
    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(sink.Events(), events);
    EXPECT_FALSE(engine.Play());
}

struct RefusalCase {
    const char* name;
    Error media;
    Error start;
    std::vector<std::string> events;
};

class AudioFilePlaybackRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Both deliveries must be accepted; otherwise Play is false, no block comes
// and destruction delivers no stop.
TEST_P(AudioFilePlaybackRefusal, PlayFails) {
    zor::base::test::SimulatedClock clock;
    zor::test::TempDir dir;
    const std::string in = dir.Path("tone.wav");
    RunOrThrow("sox -r 44100 -c 1 -n -b 16 " + zor::test::ShellQuote(in) + " synth 1 sine 300");
    RecordingSink sink;
    sink.AnswerMediaChange(GetParam().media);
    sink.AnswerStart(GetParam().start);
    {
        AudioFilePlayEngine engine(in, &sink);
        EXPECT_FALSE(engine.Play());
        clock.Advance(5 * AudioFilePlayEngine::kReadPeriod);
    }
    EXPECT_EQ(sink.Events(), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioFilePlaybackRefusal,
    ::testing::Values(
        RefusalCase{"MediaChange", Error::MediaNotSupported, Error::Success, {"media"}},
        RefusalCase{"Start", Error::Success, Error::NotConnected, {"media", "start"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioFilePlayback, UnreadableFileDoesNotPlay) {
    const std::string in = m_dir.Write("noise.wav", "RIFF this is no audio file at all");
    RecordingSink sink;
    {
        AudioFilePlayEngine engine(in, &sink);
        EXPECT_FALSE(engine.Play());
        EXPECT_EQ(engine.GetLengthForTest(), 0);
        AudioFilePlayEngine missing(m_dir.Path("missing.wav"), &sink);
        EXPECT_FALSE(missing.Play());
    }
    EXPECT_TRUE(sink.Events().empty());
}

}  // namespace
}  // namespace zor::medialib
