#include "zor/medialib/VoiceProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "AudioToneFit.h"
#include "zor/platform/G711.h"

namespace zor::medialib {
namespace {

using test::EstimateTone;
using test::FitTone;
using test::MakeTone;
using test::Rms;

constexpr unsigned kRate = 8000;
constexpr std::size_t kBlock = kRate / 100;
constexpr std::size_t kTotal = 12 * kRate;
// Judged from here on, after the canceller has converged.
constexpr std::size_t kFrom = 6 * kRate;
constexpr std::size_t kWindow = kRate / 10;
constexpr double kFarHz = 440;
constexpr double kFarAmplitude = 16384;
constexpr int kDelayMs = 40;

enum class Law { Mu, A };

// The far end's tone as a G.711 call delivers it: its coding error repeats
// with the tone's 200-sample period, so it has a line every 40 Hz.
std::vector<float> CodedFarEnd(Law law, std::size_t total = kTotal) {
    const auto tone = MakeTone<std::int16_t>(kRate, kFarHz, kFarAmplitude, total);
    std::vector<float> out(total);
    for (std::size_t i = 0; i < total; ++i) {
        const std::int16_t decoded =
            law == Law::Mu ? zor::platform::MuLawToLinear(zor::platform::LinearToMuLaw(tone[i]))
                           : zor::platform::ALawToLinear(zor::platform::LinearToALaw(tone[i]));
        out[i] = static_cast<float>(decoded / 32768.0);
    }
    return out;
}

enum class Near {
    LockedTone,   // 1 kHz on the far end's clock: one of its lines
    OffLineTone,  // 1020 Hz: between two of its lines
    Echo,         // the far end itself, 40 ms late and 12 dB down
    EchoAndTone,  // that echo, filtered, beside the 1020 Hz tone
};

std::vector<float> NearEnd(Near kind, const std::vector<float>& far) {
    switch (kind) {
        case Near::LockedTone:
            return MakeTone<float>(kRate, 1000, 0.5, kTotal);
        case Near::OffLineTone:
            return MakeTone<float>(kRate, 1020, 0.5, kTotal);
        case Near::Echo: {
            const std::size_t delay = kDelayMs * kRate / 1000;
            std::vector<float> out(kTotal, 0.0f);
            for (std::size_t i = delay; i < kTotal; ++i) {
                out[i] = 0.25f * far[i - delay];
            }
            return out;
        }
        case Near::EchoAndTone: {
            const std::size_t delay = kDelayMs * kRate / 1000;
            std::vector<float> out = MakeTone<float>(kRate, 1020, 0.5, kTotal);
            for (std::size_t i = delay + 1; i < kTotal; ++i) {
                out[i] += 0.2f * far[i - delay] + 0.1f * far[i - delay - 1];
            }
            return out;
        }
    }
    return {};
}

// The near end through the processor beside the far end, `burst` blocks of
// each in turn: 1, or 17 as a capture callback of 170 ms delivers them.
std::vector<float> Process(const std::vector<float>& far, std::vector<float> near,
                           std::size_t burst) {
    VoiceProcessor processor;
    EXPECT_TRUE(processor.Valid());
    processor.Configure(true, false);
    for (std::size_t at = 0; at < kTotal; at += burst * kBlock) {
        const std::size_t end = std::min(kTotal, at + burst * kBlock);
        for (std::size_t b = at; b + kBlock <= end; b += kBlock) {
            processor.Reverse(&far[b], kBlock, kRate);
        }
        for (std::size_t b = at; b + kBlock <= end; b += kBlock) {
            processor.Capture(&near[b], kBlock, kRate, kDelayMs);
        }
    }
    return near;
}

double Db(double ratio) {
    return 20 * std::log10(std::max(ratio, 1e-9));
}

// The largest amplitude of `hz` in any 100 ms window from kFrom on.
double PeakTone(const std::vector<float>& x, double hz) {
    double peak = 0;
    for (std::size_t at = kFrom; at + kWindow <= x.size(); at += kWindow) {
        const std::vector<float> window(x.begin() + at, x.begin() + at + kWindow);
        peak = std::max(peak, FitTone(window, 0, kRate, hz).amplitude);
    }
    return peak;
}

struct Case {
    const char* name;
    Law law;
    Near near;
    // What the far end costs the near end, in dB: at most this...
    double maxGainDb;
    // ...and at least this.
    double minGainDb;
};

// A linear canceller removes whatever is a fixed linear function of the far
// end: the real echo, and as well, in part, a tone on one of the lines of the
// far end's coded tone. A tone between its lines is kept within 1 dB (within
// 6 dB beside an echo, which the suppressor answers), and the far end's own
// tone never shows in what we send.
const Case kCases[] = {
    {"PcmuLockedTone", Law::Mu, Near::LockedTone, 1, -200},
    {"PcmaLockedTone", Law::A, Near::LockedTone, 1, -200},
    {"PcmuOffLineToneIsKept", Law::Mu, Near::OffLineTone, 1, -1},
    {"PcmaOffLineToneIsKept", Law::A, Near::OffLineTone, 1, -1},
    {"PcmuEchoIsCancelled", Law::Mu, Near::Echo, -20, -200},
    {"PcmaEchoIsCancelled", Law::A, Near::Echo, -20, -200},
    {"PcmuEchoBesideOurToneIsCancelled", Law::Mu, Near::EchoAndTone, 1, -6},
    {"PcmaEchoBesideOurToneIsCancelled", Law::A, Near::EchoAndTone, 1, -6},
};

class VoiceProcessorAgainstCodedFarEnd : public ::testing::TestWithParam<Case> {};

TEST_P(VoiceProcessorAgainstCodedFarEnd, CancelsWhatIsLinearInTheFarEndOnly) {
    const Case& c = GetParam();
    const std::vector<float> far = CodedFarEnd(c.law);
    const std::vector<float> near = NearEnd(c.near, far);
    for (const std::size_t burst : {std::size_t{1}, std::size_t{17}}) {
        SCOPED_TRACE("blocks in turn: " + std::to_string(burst));
        const std::vector<float> out = Process(far, near, burst);
        double gain = 0;
        if (c.near == Near::Echo) {
            gain = Db(Rms(out, kFrom) / Rms(near, kFrom));
        } else {
            // Against the same tone alone beside a silent far end, so that
            // the high-pass filter is not counted.
            const double hz = c.near == Near::LockedTone ? 1000 : 1020;
            const Near tone = c.near == Near::EchoAndTone ? Near::OffLineTone : c.near;
            const std::vector<float> alone =
                Process(std::vector<float>(kTotal, 0.0f), NearEnd(tone, far), burst);
            gain = Db(FitTone(out, kFrom, kRate, hz).amplitude /
                      FitTone(alone, kFrom, kRate, hz).amplitude);
        }
        const double farBack = Db(PeakTone(out, kFarHz) / (kFarAmplitude / 32768.0));
        RecordProperty("level_db_" + std::to_string(burst), std::to_string(gain));
        RecordProperty("far_end_back_db_" + std::to_string(burst), std::to_string(farBack));
        EXPECT_LE(gain, c.maxGainDb) << "far end's tone back at " << farBack << " dB";
        EXPECT_GE(gain, c.minGainDb) << "far end's tone back at " << farBack << " dB";
        EXPECT_LT(farBack, -40.0) << "level " << gain << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceProcessorAgainstCodedFarEnd, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Half a minute of a PCMA-coded far end beside our 1 kHz tone on its clock,
// one block of each in turn: the far end's tone stays out of what we send in
// every 100 ms. (webrtc-audio-processing's canceller, chasing our tone on the
// coded tone's 1 kHz line at -55 dBFS, sends the far end's 440 Hz back,
// louder than our tone within half a minute.)
TEST(VoiceProcessorLockedTone, TheFarEndsToneStaysOutForHalfAMinute) {
    constexpr std::size_t kLong = 30 * kRate;
    const std::vector<float> far = CodedFarEnd(Law::A, kLong);
    std::vector<float> out = MakeTone<float>(kRate, 1000, 0.3, kLong);
    VoiceProcessor processor;
    processor.Configure(true, false);
    for (std::size_t b = 0; b + kBlock <= kLong; b += kBlock) {
        processor.Reverse(&far[b], kBlock, kRate);
        processor.Capture(&out[b], kBlock, kRate, kDelayMs);
    }
    double worst = -200;
    double worstAt = 0;
    for (std::size_t at = kRate; at + kWindow <= kLong; at += kWindow) {
        const std::vector<float> window(out.begin() + at, out.begin() + at + kWindow);
        const double back = Db(FitTone(window, 0, kRate, kFarHz).amplitude /
                               FitTone(window, 0, kRate, 1000).amplitude);
        if (back > worst) {
            worst = back;
            worstAt = double(at) / kRate;
        }
    }
    EXPECT_LT(worst, -40.0) << "at " << worstAt << " s";
}

// An echo with the canceller switched off and on again, as the application
// does: once it is back, the far end's tone stays out of what we send in
// every 100 ms from a second on, whatever the canceller does meanwhile.
TEST(VoiceProcessorSwitched, AnEchoStaysOutOnceTheCancellerIsBack) {
    for (const Law law : {Law::Mu, Law::A}) {
        SCOPED_TRACE(law == Law::Mu ? "PCMU" : "PCMA");
        constexpr std::size_t kLong = 30 * kRate;
        const std::vector<float> far = CodedFarEnd(law, kLong);
        std::vector<float> out(kLong, 0.0f);
        const std::size_t delay = kDelayMs * kRate / 1000;
        for (std::size_t i = delay + 1; i < kLong; ++i) {
            out[i] = 0.2f * far[i - delay] + 0.1f * far[i - delay - 1];
        }
        VoiceProcessor processor;
        processor.Configure(true, false);
        constexpr std::size_t kOff = 8 * kRate;
        constexpr std::size_t kOn = 13 * kRate;
        for (std::size_t b = 0; b + kBlock <= kLong; b += kBlock) {
            if (b == kOff) {
                processor.Configure(false, false);
            } else if (b == kOn) {
                processor.Configure(true, false);
            }
            processor.Reverse(&far[b], kBlock, kRate);
            processor.Capture(&out[b], kBlock, kRate, kDelayMs);
        }
        for (std::size_t at = kOn + kRate; at + kWindow <= kLong; at += kWindow) {
            const std::vector<float> window(out.begin() + at, out.begin() + at + kWindow);
            const double back =
                Db(FitTone(window, 0, kRate, kFarHz).amplitude / (kFarAmplitude / 32768.0));
            ASSERT_LT(back, -40.0) << "at " << double(at) / kRate << " s";
        }
    }
}

struct CallsCase {
    const char* name;
    unsigned firstRate;
    unsigned secondRate;
    // Far-end blocks the first call's playout leaves after its capture stops.
    std::size_t leftOver;
};

// One processor serves one call after another, as the audio unit keeps it.
const CallsCase kCallsCases[] = {
    {"SameRate", 48000, 48000, 0},
    {"SameRateFarEndLeftOver", 48000, 48000, 16},
    {"LowerRate", 48000, 8000, 0},
    {"LowerRateFarEndLeftOver", 48000, 8000, 16},
    {"HigherRateFarEndLeftOver", 8000, 48000, 16},
};

// One call's near-end tone beside its far-end tone, `burst` blocks of each in
// turn, for two seconds; the processed near end.
std::vector<float> Call(VoiceProcessor& processor, unsigned rate, std::size_t burst,
                        std::size_t leftOver) {
    const std::size_t block = rate / 100;
    const std::size_t total = 200 * block;
    const auto far = MakeTone<float>(rate, kFarHz, 0.5, total);
    auto near = MakeTone<float>(rate, 1020, 0.5, total);
    for (std::size_t at = 0; at < total; at += burst * block) {
        for (std::size_t b = at; b < at + burst * block && b < total; b += block) {
            processor.Capture(&near[b], block, rate, kDelayMs);
        }
        for (std::size_t b = at; b < at + burst * block && b < total; b += block) {
            processor.Reverse(&far[b], block, rate);
        }
    }
    for (std::size_t i = 0; i < leftOver; ++i) {
        processor.Reverse(&far[i * block], block, rate);
    }
    return near;
}

class VoiceProcessorAcrossCalls : public ::testing::TestWithParam<CallsCase> {};

// The second call's near-end tone keeps its level in every 10 ms block from
// its second on (the first is the processor's restart at the call's rate).
TEST_P(VoiceProcessorAcrossCalls, TheNextCallsToneIsNeverMuted) {
    const CallsCase& c = GetParam();
    for (const std::size_t burst : {std::size_t{1}, std::size_t{17}}) {
        SCOPED_TRACE("blocks in turn: " + std::to_string(burst));
        VoiceProcessor processor;
        processor.Configure(true, true);
        Call(processor, c.firstRate, burst, c.leftOver);
        const std::vector<float> out = Call(processor, c.secondRate, burst, 0);
        const std::size_t block = c.secondRate / 100;
        const double full = 0.5 / std::sqrt(2.0);
        std::size_t quietest = 1;
        double least = full;
        for (std::size_t b = 1; (b + 1) * block <= out.size(); ++b) {
            const std::vector<float> one(out.begin() + b * block, out.begin() + (b + 1) * block);
            const double level = Rms(one, 0);
            if (level < least) {
                least = level;
                quietest = b;
            }
        }
        EXPECT_GT(Db(least / full), -6.0) << "block " << quietest;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceProcessorAcrossCalls, ::testing::ValuesIn(kCallsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadBlockCase {
    const char* name;
    bool far;  // in the far end's blocks, else in the microphone's
};

const BadBlockCase kBadBlockCases[] = {
    {"InTheMicrophone", false},
    {"InTheFarEnd", true},
};

class VoiceProcessorNonFinite : public ::testing::TestWithParam<BadBlockCase> {};

// One block with NaN and both infinities, two seconds into a call: what we
// send stays finite, and our tone keeps its frequency and level.
TEST_P(VoiceProcessorNonFinite, ABlockOfNanAndInfinityLeavesTheToneIntact) {
    constexpr unsigned kHere = 16000;
    constexpr std::size_t kFrames = kHere / 100;
    constexpr std::size_t kLength = 6 * kHere;
    constexpr std::size_t kBad = 2 * kHere;
    constexpr std::size_t kJudged = 4 * kHere;
    const auto far = MakeTone<float>(kHere, kFarHz, 0.5, kLength);
    const auto near = MakeTone<float>(kHere, 1020, 0.5, kLength);
    const auto run = [&](bool poisoned) {
        std::vector<float> farIn = far;
        std::vector<float> out = near;
        if (poisoned) {
            std::vector<float>& in = GetParam().far ? farIn : out;
            in[kBad + 3] = std::numeric_limits<float>::quiet_NaN();
            in[kBad + 50] = std::numeric_limits<float>::infinity();
            in[kBad + 51] = -std::numeric_limits<float>::infinity();
            in[kBad + kFrames - 1] = std::numeric_limits<float>::quiet_NaN();
        }
        VoiceProcessor processor;
        processor.Configure(true, true);
        for (std::size_t b = 0; b + kFrames <= kLength; b += kFrames) {
            processor.Reverse(&farIn[b], kFrames, kHere);
            processor.Capture(&out[b], kFrames, kHere, kDelayMs);
        }
        return out;
    };
    const std::vector<float> clean = run(false);
    const std::vector<float> out = run(true);
    const auto bad = std::find_if(out.begin() + kBad, out.end(),
                                  [](float v) { return !std::isfinite(v); });
    EXPECT_EQ(bad, out.end()) << "not finite at sample " << (bad - out.begin());
    const auto tone = EstimateTone(out, kJudged, kLength, kHere);
    const auto reference = EstimateTone(clean, kJudged, kLength, kHere);
    EXPECT_NEAR(tone.hz, 1020, 1020 * 0.005) << "amplitude " << tone.amplitude;
    EXPECT_NEAR(Db(tone.amplitude / reference.amplitude), 0.0, 1.0)
        << "clean " << reference.amplitude << ", after the bad block " << tone.amplitude;
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceProcessorNonFinite, ::testing::ValuesIn(kBadBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib
