/*
 * Drives four audio filters (a rebufferer, an up/down-sampler, a decimator and a gain stage) with
 * hand-made 16-bit blocks and checks the samples, times, flags and errors that result. Each test
 * creates a filter and wraps it in a rig that connects the output pin to a recording sink. Blocks
 * then enter through the input pin, normally after a media change and a start, and the sink's
 * copies are compared with what was sent. Buffer addresses are recorded too, so a test can tell a
 * block forwarded in place from one rebuilt in another buffer.
 */
#include "zor/medialib/AudioGainChanger.h"
#include "zor/medialib/AudioPutStyleRebufferer.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/SimpleDownsamplePutFilter.h"
#include "zor/medialib/UpDownsampleFilter.h"
#include "zor/medialib/mem_block.h"

#include "AudioToneFit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

namespace zor::medialib {
namespace {

// One millisecond in nanoseconds, the unit of block times here. At 16 kHz one sample lasts kMs /
// 16 = 62500.
constexpr std::int64_t kMs = 1'000'000;

// Keeps a copy of every frame it is given.
class RebufferSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    struct Frame {
        std::vector<std::int16_t> samples;
        std::int64_t time;
        std::uint32_t flags;
        // An address to compare, not to read: input blocks are local vectors that may be gone when
        // a test looks at the frame.
        const std::uint8_t* data;
    };
    const char* GetFilterName() const override { return "RebufferSink"; }
    // Accepts any media and remembers just audio formats, so a MediaNotSupported seen by a test
    // comes from the filter being tested, not from the sink.
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        if (auto* a = dynamic_cast<const AudioMedia*>(&media)) {
            format = *a;
        }
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        const auto* s = reinterpret_cast<const std::int16_t*>(block->data);
        // length counts bytes, so half of it is the number of 16-bit samples. The samples are
        // copied because the buffer belongs to the sender and may change after this call.
        frames.push_back({std::vector<std::int16_t>(s, s + block->length / 2), block->time,
                          block->flags, block->data});
        // The frame is recorded before the result is returned, so a refused frame still counts in
        // frames.
        return result;
    }
    std::vector<std::int16_t> All() const {
        std::vector<std::int16_t> v;
        for (const auto& f : frames) {
            v.insert(v.end(), f.samples.begin(), f.samples.end());
        }
        return v;
    }

    std::optional<AudioMedia> format;
    std::vector<Frame> frames;
    // Set this to an error to make the sink refuse frames.
    Error result = Error::Success;
};

// Connects `filter` to a sink and drives its input pin.
struct Rig {
    // Keeps a reference, so the filter must outlive the rig. The check is an EXPECT because fatal
    // gtest assertions cannot be used in a constructor.
    explicit Rig(Filter& f) : filter(f) {
        EXPECT_EQ(f.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME)), Error::Success);
        in = dynamic_cast<IPutBufferPin*>(f.find_pin(IN_PIN_NAME));
    }
    // Wraps the caller's samples without copying them, so a filter that works in place changes the
    // caller's vector. The mem_block itself lives just for the duration of the call.
    Error Push(std::vector<std::int16_t>& samples, std::int64_t time, std::uint32_t flags = 0) {
        mem_block b;
        b.data = reinterpret_cast<std::uint8_t*>(samples.data());
        b.length = static_cast<std::uint32_t>(samples.size() * 2);
        b.time = time;
        b.flags = flags;
        last_data = b.data;
        return in->OnFrame(&b);
    }
    Filter& filter;
    RebufferSink sink;
    IPutBufferPin* in = nullptr;
    const std::uint8_t* last_data = nullptr;
};

std::vector<std::int16_t> Ramp(std::size_t n, int start) {
    std::vector<std::int16_t> v(n);
    std::iota(v.begin(), v.end(), static_cast<std::int16_t>(start));
    return v;
}

AudioMedia Mono(unsigned rate, unsigned ticks) {
    return AudioMedia(1, rate, ticks, AudioMedia::PCM_S16LE);
}

// --- rebufferer ---

struct RebufferCase {
    std::vector<std::size_t> blocks;        // input sizes, back to back from t = 1 s
    std::vector<std::int64_t> frame_times;  // ms of the frames sent
    // True when the first block is exactly one frame and must reach the sink in its own buffer,
    // without a copy.
    bool first_passes_through;
};

class RebufferFramingTest : public ::testing::TestWithParam<RebufferCase> {};

TEST_P(RebufferFramingTest, FramesOddBlocksIntoWholeFramesInOrder) {
    const auto& c = GetParam();
    AudioPutStyleRebufferer r;
    r.SetDesiredFrameDuration(20);
    Rig rig(r);
    ASSERT_EQ(rig.in->OnMediaChange(Mono(16000, 160)), Error::Success);
    // 20 ms at 16000 Hz is 320 samples, whatever the 160 ticks of the input format.
    ASSERT_EQ(rig.sink.format->ticks_per_frame, 320u);
    ASSERT_EQ(rig.in->OnStart(), Error::Success);
    std::vector<std::int16_t> sent;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        // Each ramp starts where the previous one ended, so the stream counts 0, 1, 2 and so on,
        // and a lost, repeated or swapped sample shows up as a wrong value.
        auto block = Ramp(c.blocks[i], static_cast<int>(sent.size()));
        sent.insert(sent.end(), block.begin(), block.end());
        // sent already includes this block, so its size is subtracted to get the start time. For
        // the second block of {480, 160} that is (640 - 160) * kMs / 16, or 30 ms after the first.
        EXPECT_EQ(
            rig.Push(block,
                     1000 * kMs + static_cast<std::int64_t>(sent.size() - c.blocks[i]) * kMs / 16,
                     1u << i),
            Error::Success);
        if (i == 0 && c.first_passes_through) {
            ASSERT_EQ(rig.sink.frames.size(), 1u);
            EXPECT_EQ(rig.sink.frames[0].data, rig.last_data);
        }
    }
    // A block that is a whole frame by itself keeps its own (start) time.
    ASSERT_EQ(rig.sink.frames.size(), c.frame_times.size());
    for (std::size_t k = 0; k < c.frame_times.size(); ++k) {
        EXPECT_EQ(rig.sink.frames[k].samples.size(), 320u);
        EXPECT_EQ(rig.sink.frames[k].time, c.frame_times[k] * kMs) << k;
    }
    const auto got = rig.sink.All();
    // The block sizes in each case add up to whole frames, so with the expected frame count this
    // compares the entire stream.
    EXPECT_EQ(got, std::vector<std::int16_t>(sent.begin(), sent.begin() + got.size()));
}

// A frame pieced together from blocks carries the time at which its last sample ends. In {1, 959,
// 320} the first 960 samples give frames ending at 1020, 1040 and 1060 ms; the last block then
// starts at 1060 with nothing buffered and passes with that start time, hence 1060 twice.
INSTANTIATE_TEST_SUITE_P(
    Blocks, RebufferFramingTest,
    ::testing::Values(RebufferCase{{320}, {1000}, true}, RebufferCase{{160, 160}, {1020}, false},
                      RebufferCase{{480, 160}, {1020, 1040}, false},
                      RebufferCase{{100, 333, 7, 200}, {1020, 1040}, false},
                      RebufferCase{{1, 959, 320}, {1020, 1040, 1060, 1060}, false}));

// At 16 kHz a millisecond is 16 ticks: with no setting the frame is 384 ticks or 24 ms, while an
// explicit 0 gives 20 ms. The fraction of 30.9 is dropped, giving 30 * 16 = 480.
TEST(AudioPutStyleRebufferer, FrameDurationSetting) {
    struct {
        std::optional<float> ms;
        unsigned ticks;
    } cases[] = {{std::nullopt, 384}, {0.0f, 320}, {30.9f, 480}, {10.0f, 160}};
    for (const auto& c : cases) {
        AudioPutStyleRebufferer r;
        if (c.ms) {
            r.SetDesiredFrameDuration(*c.ms);
        }
        Rig rig(r);
        ASSERT_EQ(rig.in->OnMediaChange(Mono(16000, 160)), Error::Success);
        EXPECT_EQ(rig.sink.format->ticks_per_frame, c.ticks);
    }
}

TEST(AudioPutStyleRebufferer, RefusesNonAudioAndFloatAndFramesBeforeStart) {
    AudioPutStyleRebufferer r;
    Rig rig(r);
    EXPECT_EQ(rig.in->OnMediaChange(VideoMedia()), Error::MediaNotSupported);
    EXPECT_EQ(rig.in->OnMediaChange(AudioMedia(1, 16000, 160, AudioMedia::FLOAT32)),
              Error::MediaNotSupported);
    ASSERT_EQ(rig.in->OnMediaChange(Mono(16000, 160)), Error::Success);
    auto block = Ramp(160, 0);
    // An accepted format is not enough: until OnStart the block is turned away and nothing reaches
    // the sink.
    EXPECT_EQ(rig.Push(block, 0), Error::NotPassedOn);
    EXPECT_TRUE(rig.sink.frames.empty());
}

TEST(AudioPutStyleRebufferer, StopsAtARefusedFrameAndKeepsTheBlocksFlags) {
    AudioPutStyleRebufferer r;
    r.SetDesiredFrameDuration(10);
    Rig rig(r);
    ASSERT_EQ(rig.in->OnMediaChange(Mono(8000, 80)), Error::Success);
    ASSERT_EQ(rig.in->OnStart(), Error::Success);
    rig.sink.result = Error::NotConnected;
    // A frame is 80 samples, so 250 samples hold three frames and 10 left over. One recorded frame
    // therefore proves that the filter gave up at the first refusal.
    auto block = Ramp(250, 0);  // three frames' worth and a bit
    EXPECT_EQ(rig.Push(block, 5 * kMs, MEMBLK_FLAG_AUDIO_LEVEL), Error::NotConnected);
    ASSERT_EQ(rig.sink.frames.size(), 1u);
    EXPECT_EQ(rig.sink.frames[0].flags, MEMBLK_FLAG_AUDIO_LEVEL);
    // The block starts at 5 ms and the first 10 ms frame ends at 15 ms.
    EXPECT_EQ(rig.sink.frames[0].time, 15 * kMs);
}

// --- up/down-sampler ---

TEST(UpDownsampleFilter, HalvesTheRateAndCarriesTheRemainder) {
    UpDownsampleFilter f;
    f.out_clock_rate = 8000;
    Rig rig(f);
    ASSERT_EQ(rig.in->OnMediaChange(Mono(16000, 320)), Error::Success);
    EXPECT_EQ(rig.sink.format->clock_rate, 8000u);
    EXPECT_EQ(rig.sink.format->ticks_per_frame, 160u);
    ASSERT_EQ(rig.in->OnStart(), Error::Success);
    const auto tone = test::MakeTone<std::int16_t>(16000, 1000, 8000, 16000);
    // 20 ms, then 25 ms blocks: 10 ms chunks come out, the rest waits.
    const std::size_t sizes[] = {320, 400, 400, 400, 400};
    // A 10 ms chunk is 160 samples in and 80 out. The first 400-sample block yields two chunks and
    // holds back 80 samples; the next makes 480 with them, which is three chunks or 240 samples
    // out. The pattern then repeats.
    const std::size_t expected[] = {160, 160, 240, 160, 240};
    std::size_t at = 0;
    std::int64_t t = 1000 * kMs;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::vector<std::int16_t> block(tone.begin() + at, tone.begin() + at + sizes[i]);
        EXPECT_EQ(rig.Push(block, t, MEMBLK_FLAG_MARKER), Error::Success);
        // All chunks completed by one push arrive as a single frame.
        ASSERT_EQ(rig.sink.frames.size(), i + 1);
        EXPECT_EQ(rig.sink.frames[i].samples.size(), expected[i]) << i;
        EXPECT_EQ(rig.sink.frames[i].flags, MEMBLK_FLAG_MARKER);
        at += sizes[i];
        t += static_cast<std::int64_t>(sizes[i]) * kMs / 16;
    }
    // Block 3 began with 5 ms held back from block 2.
    EXPECT_EQ(rig.sink.frames[2].time, 1000 * kMs + 45 * kMs - 5 * kMs);
    const auto out = rig.sink.All();
    const auto fit = test::FitTone(out, 80, 8000, 1000);
    EXPECT_NEAR(fit.amplitude, 8000, 100);
    EXPECT_LT(fit.residual, 1e-3);
}

TEST(UpDownsampleFilter, WithoutOutputRateBlocksPassUnchanged) {
    UpDownsampleFilter f;
    Rig rig(f);
    ASSERT_EQ(rig.in->OnMediaChange(Mono(16000, 320)), Error::Success);
    EXPECT_TRUE(rig.sink.format->equals(Mono(16000, 320)));
    ASSERT_EQ(rig.in->OnStart(), Error::Success);
    auto block = Ramp(320, 0);
    EXPECT_EQ(rig.Push(block, 0), Error::Success);
    ASSERT_EQ(rig.sink.frames.size(), 1u);
    EXPECT_EQ(rig.sink.frames[0].data, rig.last_data);
}

TEST(UpDownsampleFilter, RefusesNonAudioAndReportsAResamplerItCannotMake) {
    UpDownsampleFilter f;
    f.out_clock_rate = 8000;
    Rig rig(f);
    EXPECT_EQ(rig.in->OnMediaChange(VideoMedia()), Error::MediaNotSupported);
    auto block = Ramp(320, 0);
    // The rate is accepted at the media change; the failure appears at OnStart, and later blocks
    // are then rejected.
    ASSERT_EQ(rig.in->OnMediaChange(Mono(50, 1)), Error::Success);
    EXPECT_EQ(rig.in->OnStart(), Error::ResourceFailure);
    EXPECT_EQ(rig.Push(block, 0), Error::InvalidInput);
    EXPECT_TRUE(rig.sink.frames.empty());
}

// --- decimator ---

TEST(SimpleDownsamplePutFilter, RefusesMissingOrNonIntegralRates) {
    SimpleDownsamplePutFilter f;
    Rig rig(f);
    EXPECT_EQ(rig.in->OnMediaChange(Mono(16000, 320)), Error::InvalidFormat);
    f.out_clock_rate = 8000;
    EXPECT_EQ(rig.in->OnMediaChange(VideoMedia()), Error::MediaNotSupported);
    EXPECT_EQ(rig.in->OnMediaChange(Mono(44100, 441)), Error::InvalidFormat);
    // A zero rate as the first media divided the frame length by zero.
    EXPECT_EQ(rig.in->OnMediaChange(Mono(0, 320)), Error::InvalidFormat);
    // The earlier refusals leave the filter usable: a factor of 2 now halves both the rate and the
    // 320 ticks.
    EXPECT_EQ(rig.in->OnMediaChange(Mono(16000, 320)), Error::Success);
    EXPECT_EQ(rig.sink.format->clock_rate, 8000u);
    EXPECT_EQ(rig.sink.format->ticks_per_frame, 160u);
}

struct DecimateCase {
    unsigned in_rate;
    unsigned out_rate;
    double pass_hz;  // kept
    double stop_hz;  // above the output's Nyquist frequency: removed, not aliased
};

class DecimatorTest : public ::testing::TestWithParam<DecimateCase> {};

TEST_P(DecimatorTest, LowPassesThenDecimatesAcrossOddBlocks) {
    const auto c = GetParam();
    const unsigned factor = c.in_rate / c.out_rate;
    // Builds a new filter for each tone, so no filter history from the pass tone leaks into the
    // stop tone. Checks inside are EXPECTs because fatal gtest assertions need a function
    // returning void.
    auto run = [&](double hz, std::vector<RebufferSink::Frame>* frames) {
        SimpleDownsamplePutFilter f;
        f.out_clock_rate = c.out_rate;
        Rig rig(f);
        EXPECT_EQ(rig.in->OnMediaChange(Mono(c.in_rate, c.in_rate / 50)), Error::Success);
        EXPECT_EQ(rig.in->OnStart(), Error::Success);
        const auto tone = test::MakeTone<std::int16_t>(c.in_rate, hz, 10000, c.in_rate / 2);
        // Sizes that mostly do not divide by the factor, so the decimation phase must carry over
        // between blocks.
        const std::size_t sizes[] = {161, 7, 320, 1, 999};
        std::size_t at = 0;
        for (std::size_t k = 0; at < tone.size(); ++k) {
            const std::size_t n = std::min(sizes[k % std::size(sizes)], tone.size() - at);
            std::vector<std::int16_t> block(tone.begin() + at, tone.begin() + at + n);
            // The time is just the block's index in milliseconds, a label to match against the
            // output frame.
            EXPECT_EQ(rig.Push(block, static_cast<std::int64_t>(k) * kMs, 0x40000u | 1u),
                      Error::Success);
            at += n;
        }
        if (frames != nullptr) {
            *frames = rig.sink.frames;
        }
        return rig.sink.All();
    };
    std::vector<RebufferSink::Frame> frames;
    const auto pass = run(c.pass_hz, &frames);
    EXPECT_EQ(pass.size(), c.in_rate / 2 / factor);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // Frame k must carry label k, so a block dropped midway would put later frames out of
        // step, even a one-sample block.
        EXPECT_EQ(frames[k].time, static_cast<std::int64_t>(k) * kMs);
        EXPECT_EQ(frames[k].flags, 0x40001u);
    }
    const auto fit = test::FitTone(pass, 100, c.out_rate, c.pass_hz);
    EXPECT_NEAR(fit.amplitude, 10000, 200);
    EXPECT_LT(fit.residual, 1e-3);
    const auto stop = run(c.stop_hz, nullptr);
    // The input tone's RMS is 10000 / 1.41, about 7092, which makes the limit about 23.6.
    EXPECT_LT(test::Rms(stop, 100), 10000 / 1.41 / 300);  // at least 50 dB down
}

// Without the low-pass the stop tones would fold into the output band: 7000 and 9000 Hz both land
// on 1000 Hz at an 8000 Hz rate, and 13000 Hz lands on 3000 Hz at 16000 Hz.
INSTANTIATE_TEST_SUITE_P(Rates, DecimatorTest,
                         ::testing::Values(DecimateCase{16000, 8000, 1000, 7000},
                                           DecimateCase{48000, 8000, 600, 9000},
                                           DecimateCase{48000, 16000, 2500, 13000}));

// --- gain ---

TEST(AudioGainChanger, MultipliesInPlaceAndSaturates) {
    // Products are cut toward zero and clamped to the 16-bit range: 3 * 0.5 = 1.5 gives 1 and -1.5
    // gives -1, while 20000 * 2 = 40000 gives 32767. In the last row 13044 comes to about 32765.05
    // and just fits, but 13046 comes to about 32770.07 and is clamped.
    struct {
        float gain;
        std::vector<std::int16_t> in, out;
    } cases[] = {
        {2.0f, {20000, -20000, 100, -1}, {32767, -32768, 200, -2}},
        {0.5f, {3, -3, 32767, -32768}, {1, -1, 16383, -16384}},
        {1.0f, {0, 1, -32768, 32767}, {0, 1, -32768, 32767}},
        {2.5118864f, {13044, -13044, 13046}, {32765, -32765, 32767}},
    };
    for (auto& c : cases) {
        AudioGainChanger g;
        g.gain = c.gain;
        Rig rig(g);
        ASSERT_EQ(rig.in->OnStart(), Error::Success);
        EXPECT_EQ(rig.Push(c.in, 0), Error::Success);
        // c.in was overwritten by the push, which is why the loop takes the cases by non-const
        // reference.
        EXPECT_EQ(c.in, c.out) << c.gain;
        ASSERT_EQ(rig.sink.frames.size(), 1u);
        EXPECT_EQ(rig.sink.frames[0].data, rig.last_data);
        rig.in->OnStop();
    }
}

}  // namespace
}  // namespace zor::medialib
