/*
 * Feeds generated tones through WebRTCResampler and checks how many frames come out, whether the
 * tone survives, and how much input is left waiting. The resampler works in 10 ms chunks: input
 * short of a chunk, or without output room, stays pending and goes out with a later resample or
 * with flush. Push drives the mono tone tests by cutting a signal into uneven blocks and joining
 * the results. The frame count passed to resample and flush is the room on the way in and the
 * frames written on return, so it must be set again before another call.
 */
#include "zor/medialib/WebRTCResampler.h"

#include "AudioToneFit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace zor::medialib {
namespace {

using test::FitTone;
using test::ToneFit;

template <class Sample>
std::vector<Sample> Tone(unsigned rate, double hz, double amplitude, unsigned frames) {
    return test::MakeTone<Sample>(rate, hz, amplitude, frames);
}

// Pushes `in` through in blocks cycling over `sizes`, with room for every
// whole chunk.
template <class Sample>
std::vector<Sample> Push(WebRTCResampler<Sample>& r, const std::vector<Sample>& in,
                         const std::vector<unsigned>& sizes) {
    // Samples are counted as frames here, so this helper fits resamplers with one channel.
    std::vector<Sample> out;
    std::size_t at = 0;
    for (std::size_t k = 0; at < in.size(); ++k) {
        // The last block is cut to what is left, so the blocks add up to exactly the input.
        const unsigned n =
            std::min<unsigned>(sizes[k % sizes.size()], static_cast<unsigned>(in.size() - at));
        // The room is asked for anew before each block, because input still pending from earlier
        // blocks can complete a chunk in this one.
        std::vector<Sample> buf(r.max_output_frames(n));
        unsigned count = static_cast<unsigned>(buf.size());
        r.resample(in.data() + at, n, buf.data(), count);
        EXPECT_LE(count, buf.size());
        out.insert(out.end(), buf.begin(), buf.begin() + count);
        at += n;
    }
    return out;
}

struct ToneCase {
    unsigned in_rate;
    unsigned out_rate;
    double hz;
};

// Each ToneCase runs as a test of its own, so a failure points at one pair of rates.
class ResamplerToneTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ResamplerToneTest, KeepsFrequencyAndAmplitudeAcrossOddBlocks) {
    const auto [inRate, outRate, hz] = GetParam();
    const auto in = Tone<short>(inRate, hz, 10000, inRate);  // one second
    WebRTCResampler<short> r(inRate, outRate, 1);
    // The sizes add up to 1010 frames and match no whole chunk, so nearly every block leaves a
    // remainder to carry over.
    const auto out = Push(r, in, {137, 1, 333, 480, 59});
    // Every whole 10 ms chunk of the second came out; nothing else.
    EXPECT_EQ(out.size(), outRate);
    EXPECT_EQ(r.pending_frames(), 0u);
    const ToneFit fit = FitTone(out, outRate / 20, outRate, hz);
    EXPECT_NEAR(fit.amplitude, 10000, 150) << inRate << " -> " << outRate;
    EXPECT_LT(fit.residual, 1e-3) << inRate << " -> " << outRate;
}

// Every tone lies below half the lower of its two rates, or it could not pass: 3000 Hz against
// 8000 Hz for 48000 to 16000.
INSTANTIATE_TEST_SUITE_P(Rates, ResamplerToneTest,
                         ::testing::Values(ToneCase{16000, 8000, 1000}, ToneCase{8000, 16000, 1000},
                                           ToneCase{44100, 16000, 440},
                                           ToneCase{48000, 16000, 3000},
                                           ToneCase{16000, 48000, 3000},
                                           ToneCase{16000, 44100, 700}));

// The comparison is sample by sample: where the input is cut must not change a single output
// value. 4000 frames are 25 whole chunks, so neither resampler ends with a remainder.
TEST(WebRTCResampler, OddBlocksGiveTheSameStreamAsOneBlock) {
    const auto in = Tone<short>(16000, 900, 12000, 4000);
    WebRTCResampler<short> whole(16000, 8000, 1);
    WebRTCResampler<short> split(16000, 8000, 1);
    EXPECT_EQ(Push(split, in, {7, 251, 99, 1}), Push(whole, in, {4000}));
}

// A chunk is 160 input frames. The first 400 give two chunks and leave 80; the next call has 480,
// which is three chunks with nothing left. The pattern then repeats.
TEST(WebRTCResampler, CarriesTheRemainderToTheNextBlock) {
    WebRTCResampler<short> r(16000, 8000, 1);
    const auto in = Tone<short>(16000, 500, 5000, 400);  // 25 ms
    // Output frames of four 25 ms blocks: 20, 30, 20, 30 ms.
    const unsigned expected[] = {160, 240, 160, 240};
    for (unsigned want : expected) {
        std::vector<short> out(1000);
        unsigned count = 1000;
        r.resample(in.data(), 400, out.data(), count);
        EXPECT_EQ(count, want);
    }
    EXPECT_EQ(r.pending_frames(), 0u);
}

TEST(WebRTCResampler, FlushWritesThePendingInput) {
    WebRTCResampler<short> r(16000, 8000, 1);
    const auto in = Tone<short>(16000, 500, 5000, 400);  // 25 ms
    std::vector<short> out(400);
    unsigned count = 400;
    r.resample(in.data(), 400, out.data(), count);
    EXPECT_EQ(count, 160u);
    // The count now holds the 160 frames written above, so the room has to be stated again.
    count = 400;
    r.flush(out.data(), count);
    EXPECT_EQ(count, 40u);  // the last 5 ms
    EXPECT_EQ(r.pending_frames(), 0u);
    count = 400;
    r.flush(out.data(), count);
    EXPECT_EQ(count, 0u);
    // The filter's delay in output frames is small and stated.
    EXPECT_GT(r.output_latency(), 0u);
    EXPECT_LT(r.output_latency(), 80u);
}

TEST(WebRTCResampler, InputWithoutRoomStaysPending) {
    WebRTCResampler<short> r(16000, 8000, 1);
    const auto in = Tone<short>(16000, 500, 5000, 320);
    std::vector<short> out(200);
    unsigned count = 80;  // room for 10 ms only
    r.resample(in.data(), 320, out.data(), count);
    EXPECT_EQ(count, 80u);
    EXPECT_EQ(r.pending_frames(), 160u);
    count = 200;
    // A call without new input still works off the pending chunk once there is room for it.
    r.resample(in.data(), 0, out.data(), count);
    EXPECT_EQ(count, 80u);
    EXPECT_EQ(r.pending_frames(), 0u);
}

TEST(WebRTCResampler, FloatSamplesKeepTheTone) {
    const auto in = Tone<float>(48000, 1000, 0.5, 48000);
    WebRTCResampler<float> r(48000, 16000, 1);
    const auto out = Push(r, in, {480, 211});
    EXPECT_EQ(out.size(), 16000u);
    const ToneFit fit = FitTone(out, 800, 16000, 1000);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.01);
    EXPECT_LT(fit.residual, 1e-3);
}

// Frames are interleaved, left sample first. Different tones and amplitudes per channel make a
// swap or a leak between channels show up in the fits.
TEST(WebRTCResampler, StereoChannelsStayApart) {
    const unsigned frames = 16000;
    const auto left = Tone<short>(16000, 500, 8000, frames);
    const auto right = Tone<short>(16000, 1500, 4000, frames);
    std::vector<short> in(2 * frames);
    for (unsigned i = 0; i < frames; ++i) {
        in[2 * i] = left[i];
        in[2 * i + 1] = right[i];
    }
    WebRTCResampler<short> r(16000, 8000, 2);
    std::vector<short> out(2 * r.max_output_frames(frames));
    // Room is counted in frames, not samples, hence half the buffer's size.
    unsigned count = static_cast<unsigned>(out.size() / 2);
    r.resample(in.data(), frames, out.data(), count);
    // Fatal on a mismatch, since the split below sizes its channel buffers by this count.
    ASSERT_EQ(count, 8000u);
    std::vector<short> l(count), rr(count);
    for (unsigned i = 0; i < count; ++i) {
        l[i] = out[2 * i];
        rr[i] = out[2 * i + 1];
    }
    EXPECT_NEAR(FitTone(l, 400, 8000, 500).amplitude, 8000, 120);
    EXPECT_NEAR(FitTone(rr, 400, 8000, 1500).amplitude, 4000, 60);
    EXPECT_LT(FitTone(rr, 400, 8000, 1500).residual, 1e-3);
}

TEST(WebRTCResampler, RefusesRatesAndChannelsItCannotServe) {
    EXPECT_THROW(WebRTCResampler<short>(0, 8000, 1), std::runtime_error);
    // At 50 Hz, 10 ms is half a frame, so there is no whole output chunk to produce.
    EXPECT_THROW(WebRTCResampler<short>(16000, 50, 1), std::runtime_error);
    EXPECT_THROW(WebRTCResampler<short>(16000, 8000, 0), std::runtime_error);
    // The throw itself is required just above; this pins the message, which names both rates and
    // the channel count.
    try {
        WebRTCResampler<short> r(16000, 8000, 0);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "PushResampler::InitializeIfNeeded fails[in_rate=16000, out_rate=8000, "
                     "num_channels=0, returned 3");
    }
}

struct AlignCase {
    unsigned rate, samples, aligned, pad;
};

// Rounds up to whole chunks and reports the difference as padding. At 44100 Hz a chunk is 441
// samples, so 442 become 882 with a pad of 440; a count that is already whole gets no pad.
TEST(WebRTCResampler, SamplesAlignedTo10ms) {
    const AlignCase cases[] = {{16000, 250, 320, 70},
                               {16000, 320, 320, 0},
                               {8000, 1, 80, 79},
                               {48000, 960, 960, 0},
                               {44100, 442, 882, 440}};
    for (const auto& c : cases) {
        // No case expects 99, so a pad that was never written fails even where 0 is wanted.
        unsigned pad = 99;
        EXPECT_EQ(WebRTCResampler<short>::samples_aligned_to_10ms(c.rate, c.samples, pad),
                  c.aligned);
        EXPECT_EQ(pad, c.pad);
    }
}

}  // namespace
}  // namespace zor::medialib
