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
    // No dither (-D): the same samples every run. Dithered, the headerless
    // copy of a tone was now and then taken for an MPEG stream by libsndfile.
    auto result = zor::test::RunTool(
        "sox -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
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

// Two tones, 440 Hz on the first channel and 3 kHz on the second, so a lag,
// a lost channel or a wrong rate shows in the difference to sox.
std::string SoxArgs(unsigned rate, unsigned channels) {
    return "-n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 ";
}

std::string SoxTwoTones(const zor::test::TempDir& dir, const std::string& name, double seconds,
                        unsigned rate, unsigned channels, bool piped) {
    const std::string synth = " synth " + std::to_string(seconds) + " sine 440 sine 3000 vol 0.5";
    const std::string path = dir.Path(name);
    if (!piped) {
        auto result = zor::test::RunTool("sox " + SoxArgs(rate, channels) +
                                         zor::test::ShellQuote(path) + synth);
        if (result.status != 0) {
            throw std::runtime_error("sox failed: " + result.output);
        }
        return path;
    }
    // Written to a pipe, sox cannot go back to put the length in the header.
    const std::string type = name.substr(name.rfind('.') + 1);
    auto result =
        zor::test::RunTool("sox " + SoxArgs(rate, channels) + "-t " + type + " -" + synth);
    if (result.status != 0) {
        throw std::runtime_error("sox failed");
    }
    return dir.Write(name, result.output);
}

// What `sox x -r 16000 -c 1 -b 16` makes of a file, as samples.
std::vector<std::int16_t> SoxReference(const zor::test::TempDir& dir, const std::string& path) {
    const std::string out = dir.Path("reference.raw");
    auto result = zor::test::RunTool("sox " + zor::test::ShellQuote(path) +
                                     " -r 16000 -c 1 -b 16 -e signed-integer -t raw " +
                                     zor::test::ShellQuote(out));
    if (result.status != 0) {
        throw std::runtime_error("sox failed: " + result.output);
    }
    const std::string bytes = zor::test::ReadWholeFile(out);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Signal to difference in dB, sample by sample at lag 0.
double SnrDb(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& ours) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < std::min(reference.size(), ours.size()); ++i) {
        const double d = double(ours[i]) - reference[i];
        signal += double(reference[i]) * reference[i];
        noise += d * d;
    }
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

struct ReaderCase {
    const char* file;
    unsigned rate;
    unsigned channels;
    bool piped;  // no length in the header
};

class AudioFileReaderFormats : public ::testing::TestWithParam<ReaderCase> {};

// The default reader gives 16 kHz mono whatever the file holds, starting at
// the file's first frame and ending with it; the length stays in the file's
// frames. Measured here: 48 kHz (and 44.1 kHz) stereo WAVE and FLAC come out
// 73 dB from sox's own conversion; a lag of one sample, a lost channel or the
// resampler's last 2 ms missing drop it below 30 dB.
TEST_P(AudioFileReaderFormats, DefaultClientFormatMatchesSox) {
    const ReaderCase c = GetParam();
    constexpr double kSeconds = 1.05;
    zor::test::TempDir dir;
    const std::string path = SoxTwoTones(dir, c.file, kSeconds, c.rate, c.channels, c.piped);
    AudioFileReader reader;
    reader.Open(path);
    EXPECT_EQ(16000.0, reader.GetSampleRate());
    EXPECT_EQ(1u, reader.GetChannels());
    EXPECT_EQ(std::int64_t(std::lround(c.rate * kSeconds)), reader.GetLength());
    EXPECT_EQ(c.rate, reader.GetFileSampleRate());
    EXPECT_EQ(c.channels, reader.GetFileChannels());

    const auto samples = ReadAll(reader, 320);
    const auto reference = SoxReference(dir, path);
    ASSERT_EQ(16800u, reference.size());
    EXPECT_EQ(reference.size(), samples.size());
    const double snr = SnrDb(reference, samples);
    RecordProperty("snr_db", std::to_string(snr));
    EXPECT_GT(snr, 65.0) << c.file;
    std::vector<std::int16_t> more(320);
    EXPECT_EQ(0u, reader.ReadSamples(more.data(), 320));
    EXPECT_EQ(0u, reader.ReadSamples(more.data(), 320));

    reader.SeekToStart();
    EXPECT_EQ(samples, ReadAll(reader, 123));
    // Mid-file too.
    reader.SeekToStart();
    ASSERT_EQ(100u, reader.ReadSamples(more.data(), 100));
    reader.SeekToStart();
    EXPECT_EQ(samples, ReadAll(reader, 320));
}

INSTANTIATE_TEST_SUITE_P(Files, AudioFileReaderFormats,
                         ::testing::Values(ReaderCase{"tone.wav", 16000, 1, false},
                                           ReaderCase{"tone.flac", 16000, 1, false},
                                           ReaderCase{"stereo.wav", 48000, 2, false},
                                           ReaderCase{"stereo48.flac", 48000, 2, false},
                                           ReaderCase{"piped48.flac", 48000, 2, true},
                                           ReaderCase{"stereo44.flac", 44100, 2, false}),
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

// Descriptors this process holds open.
std::size_t OpenDescriptors() {
    return zor::test::ListNames("/proc/self/fd").size();
}

// The text of the reader's exception, "" when none was thrown.
template <class F>
std::string FailureText(F&& f) {
    try {
        f();
    } catch (const AudioFileReaderException& e) {
        const std::exception& base = e;
        return base.what();
    }
    return "";
}

struct OpenFailure {
    const char* name;
    // The path to open, made in `dir`.
    std::string (*make)(const zor::test::TempDir& dir);
    unsigned channels, bits, bytesPerFrame;
    double rate;
    // The exception's text; "<path>" stands for the path opened, and a
    // trailing "#" for libsndfile's (positive) error number.
    const char* text;
    bool staysOpen;
    std::int64_t length;  // after the failure
};

std::string Tone(const zor::test::TempDir& dir) {
    return SoxTone(dir, "tone.wav", 0.1, 48000, 2);
}

// Edge cases of Open: a path that is no file-system path, a file libsndfile
// cannot open, a length it cannot find, a conversion the reader does not
// make. Once the file is open a failure keeps it until the reader goes;
// reads fail in every case.
const OpenFailure kOpenFailures[] = {
    {"Missing", [](const zor::test::TempDir& d) { return d.Path("missing.wav"); }, 1, 16, 2, 16000,
     "ExtAudioFileOpenUR error! file:<path>", false, 0},
    {"Directory", [](const zor::test::TempDir& d) { return d.MakeDirectory("folder.wav"); }, 1, 16,
     2, 16000, "ExtAudioFileOpenUR error! file:<path>", false, 0},
    {"NotAudio",
     [](const zor::test::TempDir& d) {
         return d.Write("junk.wav", "this is not audio at all, not even close");
     },
     1, 16, 2, 16000, "ExtAudioFileOpenUR error! file:<path>", false, 0},
    {"HeaderlessRaw",
     [](const zor::test::TempDir& d) {
         return d.Write("tone.raw", zor::test::ReadWholeFile(Tone(d)).substr(44));
     },
     1, 16, 2, 16000, "ExtAudioFileOpenUR error! file:<path>", false, 0},
    {"EmptyPath", [](const zor::test::TempDir&) { return std::string(); }, 1, 16, 2, 16000,
     "CFURLCreateFromFileSystemRepresentation error! file:", false, 0},
    {"NulInPath", [](const zor::test::TempDir& d) { return Tone(d) + std::string(1, '\0') + "x"; },
     1, 16, 2, 16000, "CFURLCreateFromFileSystemRepresentation error! file:<path>", false, 0},
    {"TruncatedStreamedFlac",
     [](const zor::test::TempDir& d) {
         const std::string full = SoxTwoTones(d, "piped.flac", 1.0, 48000, 2, true);
         return d.Write("cut.flac", zor::test::ReadWholeFile(full).substr(0, 30000));
     },
     1, 16, 2, 16000, "ExtAudioFileGetProperty error:#", true, 0},
    {"StreamedFlacBeyondTheFramesCounted",
     [](const zor::test::TempDir& d) {
         // 720 s at 48 kHz: more than 2^25 frames.
         auto result = zor::test::RunTool("sox -n -r 48000 -c 1 -b 16 -t flac - trim 0 720");
         return d.Write("long.flac", result.output);
     },
     1, 16, 2, 16000, "ExtAudioFileGetProperty error:-5", true, 0},
    {"BytesPerFrameNotChannelsTimesBits", Tone, 2, 16, 3, 16000, "ExtAudioFileSetProperty error:-2",
     true, 4800},
    {"EightBitClient", Tone, 1, 8, 1, 16000, "ExtAudioFileSetProperty error:-2", true, 4800},
    {"FractionalClientRate", Tone, 1, 16, 2, 16000.5, "ExtAudioFileSetProperty error:-2", true,
     4800},
    {"ClientRateAboveTheLimit", Tone, 1, 16, 2, 768001, "ExtAudioFileSetProperty error:-2", true,
     4800},
    {"FileRateAboveTheLimit",
     [](const zor::test::TempDir& d) { return d.Write("fast.wav", WaveClaimingRate(768001)); }, 1,
     16, 2, 16000, "ExtAudioFileSetProperty error:-3", true, 400},
};

class AudioFileReaderOpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(AudioFileReaderOpenFailures, ThrowTheStepsText) {
    const OpenFailure& c = GetParam();
    zor::test::TempDir dir;
    const std::string path = c.make(dir);
    const std::size_t before = OpenDescriptors();
    {
        AudioFileReader reader(c.channels, c.bits, c.bytesPerFrame, c.rate);
        const std::string text = FailureText([&] { reader.Open(path); });
        std::string expected = c.text;
        if (auto at = expected.find("<path>"); at != std::string::npos) {
            expected.replace(at, 6, path);
        }
        if (!expected.empty() && expected.back() == '#') {
            expected.pop_back();
            ASSERT_EQ(expected, text.substr(0, expected.size()));
            EXPECT_GT(std::stoi(text.substr(expected.size())), 0) << text;
        } else {
            // what() is a C string: a path with a NUL inside ends there.
            EXPECT_EQ(expected.c_str(), text);
        }
        EXPECT_EQ(before + (c.staysOpen ? 1 : 0), OpenDescriptors());
        EXPECT_EQ(c.length, reader.GetLength());
        std::vector<std::int16_t> buffer(100);
        EXPECT_EQ("ExtAudioFileRead error:-1",
                  FailureText([&] { reader.ReadSamples(buffer.data(), 10); }));
        reader.SeekToStart();
        EXPECT_EQ("ExtAudioFileRead error:-1",
                  FailureText([&] { reader.ReadSamples(buffer.data(), 10); }));
    }
    EXPECT_EQ(before, OpenDescriptors());
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioFileReaderOpenFailures, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader is used again: each Open forgets the file before it, also when it
// fails; a read before any Open fails and a seek does nothing.
TEST(AudioFileReader, OpenAgainForgetsTheFormerFile) {
    zor::test::TempDir dir;
    const std::size_t before = OpenDescriptors();
    AudioFileReader reader;
    std::vector<std::int16_t> buffer(320);
    reader.SeekToStart();
    EXPECT_EQ("ExtAudioFileRead error:-1",
              FailureText([&] { reader.ReadSamples(buffer.data(), 320); }));
    EXPECT_EQ(0, reader.GetLength());

    reader.Open(SoxTone(dir, "first.wav", 0.5, 48000, 2));
    EXPECT_EQ(24000, reader.GetLength());
    EXPECT_EQ(before + 1, OpenDescriptors());
    EXPECT_EQ(320u, reader.ReadSamples(buffer.data(), 320));

    EXPECT_NE("", FailureText([&] { reader.Open(dir.Path("missing.wav")); }));
    EXPECT_EQ(before, OpenDescriptors());
    EXPECT_EQ(0, reader.GetLength());
    EXPECT_EQ("ExtAudioFileRead error:-1",
              FailureText([&] { reader.ReadSamples(buffer.data(), 320); }));

    reader.Open(SoxTone(dir, "second.flac", 0.25, 16000, 1));
    EXPECT_EQ(4000, reader.GetLength());
    EXPECT_EQ(4000u, ReadAll(reader, 320).size());
}

// A cut FLAC whose header states its length opens with that length; the
// reads end with the last frame that decodes.
TEST(AudioFileReader, CutFileEndsWhereItsDataEnds) {
    zor::test::TempDir dir;
    const std::string full = SoxTwoTones(dir, "whole.flac", 1.0, 48000, 2, false);
    const std::string bytes = zor::test::ReadWholeFile(full);
    const std::string path = dir.Write("cut.flac", bytes.substr(0, bytes.size() / 2));
    AudioFileReader reader;
    reader.Open(path);
    EXPECT_EQ(48000, reader.GetLength());
    const auto samples = ReadAll(reader, 320);
    EXPECT_GT(samples.size(), 4000u);
    EXPECT_LT(samples.size(), 12000u);
    std::vector<std::int16_t> buffer(320);
    EXPECT_EQ(0u, reader.ReadSamples(buffer.data(), 320));
    reader.SeekToStart();
    EXPECT_EQ(samples, ReadAll(reader, 320));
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
            EXPECT_EQ("ExtAudioFileSetProperty error:-3", FailureText([&] { reader.Open(path); }));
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
