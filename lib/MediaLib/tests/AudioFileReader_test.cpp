#include "zor/medialib/AudioFileReader.h"

#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/medialib/AudioFileSourceFilter.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// Files made by sox: a 440 Hz tone of the given length, rate and channels.
std::string SoxTone(const zor::test::TempDir& dir, const std::string& name, double seconds,
                    unsigned rate, unsigned channels) {
    std::string path = dir.Path(name);
    auto result = zor::test::RunTool(
        "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
        zor::test::ShellQuote(path) + " synth " + std::to_string(seconds) + " sine 440 vol 0.5");
    if (result.status != 0) {
        throw std::runtime_error("sox failed: " + result.output);
    }
    return path;
}

std::vector<std::int16_t> ReadAll(AudioFileReader& reader, unsigned block) {
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> buffer(block * reader.GetChannels());
    for (;;) {
        unsigned got = reader.ReadSamples(buffer.data(), block);
        all.insert(all.end(), buffer.begin(), buffer.begin() + got * reader.GetChannels());
        if (got < block) {
            return all;
        }
    }
}

// Strength of the 440 Hz tone against the samples' power (Goertzel), 1 for
// a pure tone.
double ToneShare(const std::vector<std::int16_t>& s, unsigned rate) {
    double w = 2 * M_PI * 440 / rate;
    double s1 = 0, s2 = 0, power = 0;
    for (std::int16_t v : s) {
        double x = v;
        double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        power += x * x;
    }
    double tone = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * tone / (double(s.size()) * power);
}

struct ReaderCase {
    const char* file;
    unsigned rate;
    unsigned channels;
};

class AudioFileReaderFormats : public ::testing::TestWithParam<ReaderCase> {};

// The default reader gives 16 kHz mono whatever the file holds; the length
// stays in the file's frames.
TEST_P(AudioFileReaderFormats, DefaultClientFormat) {
    const ReaderCase c = GetParam();
    zor::test::TempDir dir;
    std::string path = SoxTone(dir, c.file, 1.0, c.rate, c.channels);
    AudioFileReader reader;
    reader.Open(path);
    EXPECT_EQ(16000.0, reader.GetSampleRate());
    EXPECT_EQ(1u, reader.GetChannels());
    EXPECT_EQ(std::int64_t(c.rate), reader.GetLength());
    auto samples = ReadAll(reader, 320);
    EXPECT_NEAR(16000.0, double(samples.size()), c.rate == 16000 ? 0 : 100);
    EXPECT_GT(ToneShare(samples, 16000), 0.9);
    std::vector<std::int16_t> more(320);
    EXPECT_EQ(0u, reader.ReadSamples(more.data(), 320));

    reader.SeekToStart();
    auto again = ReadAll(reader, 123);
    EXPECT_EQ(samples, again);
}

INSTANTIATE_TEST_SUITE_P(Files, AudioFileReaderFormats,
                         ::testing::Values(ReaderCase{"tone.wav", 16000, 1},
                                           ReaderCase{"tone.flac", 16000, 1},
                                           ReaderCase{"stereo.wav", 48000, 2},
                                           ReaderCase{"stereo.flac", 44100, 2}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             n[n.find('.')] = '_';
                             return n;
                         });

// The recorder's format: 44.1 kHz stereo, 32-bit integers.
TEST(AudioFileReader, ClientFormatOfTheConstructor) {
    zor::test::TempDir dir;
    std::string path = SoxTone(dir, "mono.wav", 0.5, 16000, 1);
    AudioFileReader reader(2, 32, 8, 44100.0);
    reader.Open(path);
    EXPECT_EQ(44100.0, reader.GetSampleRate());
    EXPECT_EQ(2u, reader.GetChannels());
    std::vector<std::int32_t> frames(2 * 1000);
    ASSERT_EQ(1000u, reader.ReadSamples(frames.data(), 1000));
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(frames[2 * i], frames[2 * i + 1]);
        EXPECT_EQ(0, frames[2 * i] & 0xFFFF);
    }
}

TEST(AudioFileReader, FailuresThrow) {
    zor::test::TempDir dir;
    AudioFileReader reader;
    try {
        reader.Open(dir.Path("missing.wav"));
        FAIL() << "no exception";
    } catch (const AudioFileReaderException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(dir.Path("missing.wav")));
    }
    std::string junk = dir.Write("junk.wav", "this is not audio at all, not even close");
    EXPECT_THROW(reader.Open(junk), AudioFileReaderException);
    std::vector<std::int16_t> buffer(10);
    EXPECT_THROW(reader.ReadSamples(buffer.data(), 10), AudioFileReaderException);
    reader.SeekToStart();

    std::string path = SoxTone(dir, "ok.wav", 0.1, 16000, 1);
    AudioFileReader odd(2, 16, 3, 16000.0);
    EXPECT_THROW(odd.Open(path), AudioFileReaderException);
}

// A 16-bit mono WAVE file of 400 samples whose header states `rate`.
std::string WaveClaimingRate(std::uint32_t rate) {
    auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>(v >> (8 * i));
        }
        return out;
    };
    const std::uint32_t samples = 400;
    std::string wave = "RIFF" + le(36 + 2 * samples, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                       le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" +
                       le(2 * samples, 4);
    wave.append(2 * samples, '\x10');
    return wave;
}

// The file's rate is bounded like the client's: a header claiming a rate of
// about 1 GHz once made every read step and the resampler's tail take
// seconds and tens of megabytes.
TEST(AudioFileReader, FileRateAboveTheLimitIsRefused) {
    struct Case {
        std::uint32_t rate;
        bool opens;
    };
    const Case cases[] = {{768000, true}, {768001, false}, {0x40001F40, false}};
    zor::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string path =
            dir.Write("rate" + std::to_string(c.rate) + ".wav", WaveClaimingRate(c.rate));
        AudioFileReader reader(1, 16, 2, 8000.0);
        if (!c.opens) {
            EXPECT_THROW(reader.Open(path), AudioFileReaderException);
            continue;
        }
        reader.Open(path);
        EXPECT_EQ(c.rate, reader.GetFileSampleRate());
        const std::vector<std::int16_t> all = ReadAll(reader, 160);
        EXPECT_LE(all.size(), 10u);  // 400 samples at 768 kHz are about 4 at 8 kHz
    }
}

// Collects what the file source sends, for the test thread to wait on.
class FilePlaybackSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "FilePlaybackSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("media " + std::to_string(media.clock_rate) + "/" +
                        std::to_string(media.ticks_per_frame));
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("start");
        return Error::Success;
    }
    void OnStop(IMediaPin*) override {
        std::lock_guard lock(m_mutex);
        calls.push_back("stop");
        m_changed.notify_all();
    }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        std::lock_guard lock(m_mutex);
        times.push_back(block->time);
        auto* s = reinterpret_cast<const std::int16_t*>(block->data);
        samples.insert(samples.end(), s, s + block->length / 2);
        m_changed.notify_all();
        return Error::Success;
    }
    // Waits (bounded) until `n` blocks arrived.
    bool WaitForBlocks(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return times.size() >= n; });
    }
    std::size_t Blocks() {
        std::lock_guard lock(m_mutex);
        return times.size();
    }
    PutBufferPin& input() { return in_pin; }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> calls;
    std::vector<std::int64_t> times;
    std::vector<std::int16_t> samples;
};

// A 1.05 s file plays 52 blocks per pass, one per 20 ms of the engine clock;
// the last 10 ms are skipped and the times continue across passes.
TEST(AudioFileSourceFilter, PlaysSoxFilesPacedByTheClock) {
    for (const char* name : {"ring.wav", "ring.flac"}) {
        zor::base::test::SimulatedClock clock;
        zor::test::TempDir dir;
        std::string path = SoxTone(dir, name, 1.05, 16000, 1);
        AudioFileSourceFilter source(path);
        FilePlaybackSink sink;
        ASSERT_EQ(Error::Success,
                  source.find_pin(AudioFileSourceFilter::OUT_PIN)->connect(&sink.input()));
        std::vector<int> ends;
        source.SetEndListener([&](int result) { ends.push_back(result); });
        ASSERT_EQ(Error::Success, source.Start());
        ASSERT_EQ(Error::Success, source.Start());
        EXPECT_TRUE(source.IsPlaying());

        ASSERT_TRUE(sink.WaitForBlocks(1));
        for (std::size_t n = 2; n <= 60; ++n) {
            clock.Advance(19ms);
            // Not before its deadline.
            EXPECT_EQ(n - 1, sink.Blocks()) << name;
            clock.Advance(1ms);
            ASSERT_TRUE(sink.WaitForBlocks(n)) << name << " block " << n;
        }
        source.Stop();
        EXPECT_FALSE(source.IsPlaying());
        EXPECT_EQ(std::vector<int>{0}, ends);
        EXPECT_EQ(std::vector<std::string>({"media 16000/320", "start", "stop"}), sink.calls);
        ASSERT_EQ(60u, sink.times.size());
        for (std::size_t i = 0; i < sink.times.size(); ++i) {
            EXPECT_EQ(std::int64_t(i + 1) * 20'000'000, sink.times[i]);
        }
        // Block 53 starts the second pass at the file's first sample.
        EXPECT_EQ(std::vector<std::int16_t>(sink.samples.begin(), sink.samples.begin() + 320),
                  std::vector<std::int16_t>(sink.samples.begin() + 52 * 320,
                                            sink.samples.begin() + 53 * 320))
            << name;
        EXPECT_GT(ToneShare(std::vector<std::int16_t>(sink.samples.begin(),
                                                      sink.samples.begin() + 52 * 320),
                            16000),
                  0.9);
    }
}

TEST(AudioFileSourceFilter, ReportsTheEndOfAFailedPlayback) {
    zor::base::test::SimulatedClock clock;
    zor::test::TempDir dir;
    AudioFileSourceFilter source;
    EXPECT_EQ(Error::InvalidFormat, source.Start());
    source.SetFile(dir.Path("missing.wav"));
    FilePlaybackSink sink;
    ASSERT_EQ(Error::Success,
              source.find_pin(AudioFileSourceFilter::OUT_PIN)->connect(&sink.input()));
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<int> ends;
    source.SetEndListener([&](int result) {
        std::lock_guard lock(mutex);
        ends.push_back(result);
        ended.notify_all();
    });
    ASSERT_EQ(Error::Success, source.Start());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(ended.wait_for(lock, 10s, [&] { return !ends.empty(); }));
    }
    EXPECT_EQ(std::vector<int>{-1}, ends);
    EXPECT_FALSE(source.IsPlaying());
    source.Stop();
    EXPECT_TRUE(sink.calls.empty());
}

TEST(AudioFileSourceFilter, PathKnownLater) {
    zor::base::test::SimulatedClock clock;
    zor::test::TempDir dir;
    std::promise<std::string> promise;
    AudioFileSourceFilter source(promise.get_future().share());
    FilePlaybackSink sink;
    ASSERT_EQ(Error::Success,
              source.find_pin(AudioFileSourceFilter::OUT_PIN)->connect(&sink.input()));
    ASSERT_EQ(Error::Success, source.Start());
    promise.set_value(SoxTone(dir, "later.wav", 0.1, 8000, 1));
    ASSERT_TRUE(sink.WaitForBlocks(1));
    source.Stop();
    EXPECT_EQ("media 16000/320", sink.calls.at(0));
}

}  // namespace
}  // namespace zor::medialib
