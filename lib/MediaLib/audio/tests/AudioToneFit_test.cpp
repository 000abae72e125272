/*
 * Checks the tone estimator against sines of known frequency, amplitude and noise, and against
 * windows that hold no usable tone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "AudioToneFit.h"

namespace {

using zor::medialib::test::EstimateTone;
using zor::medialib::test::MakeTone;

// The frequency, amplitude and level found in a window of a sine, with or
// without noise, at telephone and wideband rates.
TEST(EstimateToneTest, FindsTheToneOfAWindow) {
    struct Case {
        unsigned rate;
        double hz;
        double amplitude;
        double noise;  // uniform, peak
    } cases[] = {
        {48000, 440, 8000, 0},     {48000, 1000, 16384, 0}, {48000, 440, 4000, 1000},
        {8000, 1000, 8000, 0},     {8000, 3100, 8000, 0},   {16000, 301.5, 2000, 500},
        {48000, 12345.6, 3000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
        auto x = MakeTone<std::int16_t>(c.rate, c.hz, c.amplitude, 2 * c.rate);
        // The fixed seed gives the same noise on each run, so the tolerances can't fail by chance.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-c.noise, c.noise);
        for (auto& v : x) {
            v = static_cast<std::int16_t>(v + noise(random));
        }
        // The second half second of the first second.
        const auto e = EstimateTone(x, c.rate / 2, c.rate, c.rate);
        EXPECT_NEAR(e.hz, c.hz, c.hz * 0.001);
        EXPECT_NEAR(e.amplitude, c.amplitude, c.amplitude * 0.03);
        // A sine contributes half its squared amplitude and uniform noise a third of its squared
        // peak. For 4000 with noise 1000 that is the root of 8,333,333, about 2887.
        EXPECT_NEAR(e.rms, std::sqrt(c.amplitude * c.amplitude / 2 + c.noise * c.noise / 3),
                    c.amplitude * 0.03);
    }
}

TEST(EstimateToneTest, NoToneInSilenceOrAnEmptyWindow) {
    const std::vector<std::int16_t> silence(48000, 0);
    const auto tone = MakeTone<std::int16_t>(48000, 440, 8000, 48000);
    // A 440 Hz period is about 109 samples at this rate, so 50 samples are less than half a
    // period. The last window starts beyond the 48000 samples; the estimator must report 0 Hz and
    // not read there.
    for (const auto& e :
         {EstimateTone(silence, 0, silence.size(), 48000), EstimateTone(tone, 100, 100, 48000),
          EstimateTone(tone, 0, 50, 48000), EstimateTone(tone, 60000, 70000, 48000)}) {
        EXPECT_EQ(e.hz, 0);
    }
    EXPECT_EQ(EstimateTone(silence, 0, silence.size(), 48000).rms, 0);
}

}  // namespace
