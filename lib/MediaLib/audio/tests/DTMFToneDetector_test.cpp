/*
 * Tests the DTMF tone detector, its low-pass filter and the path from the overlay filter through
 * both, with audio computed in memory or made by sox. DetectorRig couples a detector to a
 * recording listener, and Feed pushes 8000 Hz audio through it in whole blocks, so a test can
 * compare digit strings or report counts. Test audio puts silence behind its tones, because a
 * report is expected a few silent blocks after the tone and not during it. Audio at higher rates
 * is filtered and thinned to 8000 Hz before it reaches the detector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "DTMFTestSupport.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/Clock.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/AudioDTMFToneDetector.h"
#include "zor/medialib/DTMFDetectorLowPassFilter.h"
#include "zor/medialib/DTMFEventSyncCache.h"
#include "zor/medialib/DTMFOverlayFilter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/dtmf_events_listener.h"

namespace zor::medialib {
namespace {

// Feed reads the size of this list straight after each OnFrame, so a report has to arrive within
// that call to be counted for its block.
class DetectorListener : public dtmf_events_listener {
public:
    void on_dtmf_event(const DTMFEvent& event) override { events.push_back(event); }
    std::vector<DTMFEvent> events;
};

std::string Digits(const std::vector<DTMFEvent>& events) {
    std::string s;
    for (const DTMFEvent& e : events) {
        // The mask keeps the index inside the 16-character table: code 5 gives '5', 10 gives '*'
        // and 15 gives 'D'. Codes from 16 up wrap round, so 21 would also read as '5'.
        s += "0123456789*#ABCD"[e.event_code() & 15];
    }
    return s;
}

struct DetectorRig {
    // Agrees on 8000 Hz mono media at once, so that Feed can push frames without more setup. 160
    // samples at that rate are 20 ms, the default block of Feed.
    DetectorRig() {
        detector.set_listener(&listener);
        EXPECT_EQ(In()->OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
                  Error::Success);
    }
    PutBufferPin* In() { return static_cast<PutBufferPin*>(detector.get_pin(IN_PIN_NAME)); }
    // Feeds 8000-Hz audio in blocks of `frame` samples; returns the reports
    // made by each block.
    std::vector<std::size_t> Feed(std::vector<std::int16_t> pcm, unsigned frame = 160) {
        // Holds running totals, not counts per block: a single report in the fifth of seven blocks
        // gives {0, 0, 0, 0, 1, 1, 1}.
        std::vector<std::size_t> after;
        // A tail shorter than one frame is dropped: 500 samples give three blocks of 160 and leave
        // 20 unused. The blocks point into the by-value parameter, so the caller's audio stays as
        // it was.
        for (std::size_t at = 0; at + frame <= pcm.size(); at += frame) {
            mem_block block;
            block.data = reinterpret_cast<std::uint8_t*>(pcm.data() + at);
            block.length = frame * 2;
            EXPECT_EQ(In()->OnFrame(&block), Error::Success);
            after.push_back(listener.events.size());
        }
        return after;
    }

    AudioDTMFToneDetector detector;
    DetectorListener listener;
};

// Adds two equally loud sines that both start at phase zero. The sum can come near twice the
// amplitude, about 12000 for 6000, so the amplitude must not exceed 16383 if the sum is to fit 16
// bits.
std::vector<std::int16_t> DualTone(DTMFTone digit, unsigned samples, double amplitude,
                                   unsigned rate = 8000) {
    const DTMFFrequencies f = GetDTMFFrequencies(digit);
    std::vector<std::int16_t> pcm(samples);
    for (unsigned i = 0; i < samples; ++i) {
        pcm[i] = static_cast<std::int16_t>(amplitude *
                                           (std::sin(2 * std::numbers::pi * f.low * i / rate) +
                                            std::sin(2 * std::numbers::pi * f.high * i / rate)));
    }
    return pcm;
}

std::vector<std::int16_t> Concat(std::initializer_list<std::vector<std::int16_t>> parts) {
    std::vector<std::int16_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Exactly one default block of Feed, so each copy passed to Concat counts as one silent block.
const std::vector<std::int16_t> kSilentBlock(160, 0);

// The tone fills blocks 0 to 2, silence starts at block 3 and the report comes in block 4. The two
// blocks after that show that continued silence adds no second report.
TEST(AudioDTMFToneDetector, ThreeBlockToneIsReportedAtTheSecondSilentBlock) {
    DetectorRig rig;
    const auto after = rig.Feed(Concat({DualTone(DTMF_TONE_5, 480, 6000), kSilentBlock,
                                        kSilentBlock, kSilentBlock, kSilentBlock}));
    EXPECT_EQ(after, (std::vector<std::size_t>{0, 0, 0, 0, 1, 1, 1}));
    ASSERT_EQ(rig.listener.events.size(), 1u);
    EXPECT_EQ(rig.listener.events[0], DTMFEvent(5, false, 0, 212));
}

// One tone block fewer costs one more silent block: tone in blocks 0 and 1, silence from block 2,
// report again in block 4.
TEST(AudioDTMFToneDetector, TwoBlockToneIsReportedAtTheThirdSilentBlock) {
    DetectorRig rig;
    const auto after = rig.Feed(Concat({DualTone(DTMF_TONE_9, 320, 6000), kSilentBlock,
                                        kSilentBlock, kSilentBlock, kSilentBlock}));
    EXPECT_EQ(after, (std::vector<std::size_t>{0, 0, 0, 0, 1, 1}));
}

// Five silent blocks follow the tone, two more than the two-block tone needs, so the empty list
// cannot come from stopping too early.
TEST(AudioDTMFToneDetector, SingleBlockToneIsNeverReported) {
    DetectorRig rig;
    rig.Feed(Concat({kSilentBlock, DualTone(DTMF_TONE_3, 160, 6000), kSilentBlock, kSilentBlock,
                     kSilentBlock, kSilentBlock, kSilentBlock}));
    EXPECT_TRUE(rig.listener.events.empty());
}

// Three blocks of digit 1 would be enough if silence followed them. Here digit 2 follows directly,
// so 1 is lost and only 2 is reported.
TEST(AudioDTMFToneDetector, DigitChangeWithoutSilenceRestartsTheHistory) {
    DetectorRig rig;
    rig.Feed(Concat({DualTone(DTMF_TONE_1, 480, 6000), DualTone(DTMF_TONE_2, 480, 6000),
                     kSilentBlock, kSilentBlock, kSilentBlock}));
    EXPECT_EQ(Digits(rig.listener.events), "2");
}

TEST(AudioDTMFToneDetector, OtherRatesAreRefused) {
    // A bare detector is used because DetectorRig would already have agreed on 8000 Hz media.
    AudioDTMFToneDetector detector;
    auto* in = static_cast<PutBufferPin*>(detector.get_pin(IN_PIN_NAME));
    EXPECT_EQ(in->OnMediaChange(AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    std::vector<std::int16_t> pcm(320, 0);
    mem_block block;
    block.data = reinterpret_cast<std::uint8_t*>(pcm.data());
    block.length = 640;
    // The refusal carries over to frames: a block pushed after refused media gets the same error.
    EXPECT_EQ(in->OnFrame(&block), Error::MediaNotSupported);
    EXPECT_EQ(in->OnMediaChange(VideoMedia()), Error::MediaNotSupported);
}

TEST(AudioDTMFToneDetector, DigitReportedAsTelephoneEventIsSkipped) {
    zor::base::test::SimulatedClock clock;
    zor::net::test::LogCapture log("medialib.AudioDTMFToneDetector", zor::log::Priority::Debug);
    DetectorRig rig;
    auto cache = std::make_shared<DTMFEventSyncCache>(1000);
    rig.detector.set_sync_cache(cache);
    zor::base::NtpTime now;
    now.set_time(zor::base::MonotonicNow());
    // The first sighting of digit 5 is not to be skipped, but the cache remembers it, which makes
    // the tone fed 800 ms later a duplicate.
    EXPECT_FALSE(
        cache->CheckEventForSkipping(DTMFEvent(5, true, 10, 480), now, DTMF_TRANSMISSION_EVENTS));
    clock.Advance(std::chrono::milliseconds(800));
    const std::vector<std::int16_t> five =
        Concat({DualTone(DTMF_TONE_5, 480, 6000), kSilentBlock, kSilentBlock});
    rig.Feed(five);
    EXPECT_TRUE(rig.listener.events.empty());
    // An empty event list would also fit a tone that was missed. The log line shows that the digit
    // was recognised and then dropped.
    EXPECT_EQ(log.Count("SendDTMFToneEvent. DTMFTone (5) was skipped "), 1u);
    // The same audio now comes 2200 ms after the telephone event and 1400 ms after the skipped
    // tone, and is reported. Feed does not advance the clock itself.
    clock.Advance(std::chrono::milliseconds(1400));
    rig.Feed(five);
    EXPECT_EQ(Digits(rig.listener.events), "5");
}

// An endpoint never feeds the detector, whatever the setting says.
TEST(AudioDTMFToneDetector, BranchStaysOffOutsideTheBridge) {
    zor::test::TempDir dir;
    zor::base::SettingsIO io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    EXPECT_FALSE(AudioDTMFToneDetector::IsEnabled(io));
    long error = 0;
    ASSERT_TRUE(io.WriteBoolean(settingkeys::DTMF_TONE_DETECTOR_ENABLED, true, error));
    // Proves that the setting was really stored, so the false answer below is not the result of a
    // lost write.
    EXPECT_TRUE(io.ReadBoolean(settingkeys::DTMF_TONE_DETECTOR_ENABLED, false));
    EXPECT_FALSE(AudioDTMFToneDetector::IsEnabled(io));
}

// Our overlay's in-band digits, at 8000 Hz directly and at higher rates
// through the detector branch: low-pass at 3300 Hz, then every n-th sample.
struct ChainCase {
    // Must be a whole multiple of 8000, because the test keeps one sample in rate / 8000: 48000
    // gives a step of 6, 16000 gives 2 and 8000 keeps every sample.
    unsigned rate;
};

class DTMFDetectorChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(DTMFDetectorChain, OverlayDigitsAreDetectedInOrder) {
    const unsigned rate = GetParam().rate;
    const unsigned frame = rate / 50;
    // All sixteen digits once, then 5 twice, so that a repeated digit has to come out as two
    // reports.
    const std::string sent = "0123456789*#ABCD55";
    DTMFOverlayFilter overlay;
    DTMFDetectorLowPassFilter lowpass(3300);
    test::DTMFPacketSink sink;
    ASSERT_EQ(connect_out_to_in(&overlay, OUT_PIN_NAME, IN_PIN_NAME, &lowpass), Error::Success);
    ASSERT_EQ(connect_out_to_in(&lowpass, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    auto* in = static_cast<PutBufferPin*>(overlay.get_pin(IN_PIN_NAME));
    ASSERT_EQ(in->OnMediaChange(AudioMedia(1, rate, frame, AudioMedia::PCM_S16LE)), Error::Success);
    for (char c : sent) {
        // The position in the table is the tone value, in the same order that Digits uses, so '*'
        // becomes 10.
        overlay.PlayTone(static_cast<DTMFTone>(std::string("0123456789*#ABCD").find(c)));
    }
    std::vector<std::int16_t> silence(frame, 0);
    // Allows six blocks of 20 ms for each digit and ten spare ones at the end: 18 digits give 118
    // blocks, or 2.36 s.
    for (unsigned f = 0; f < sent.size() * 6 + 10; ++f) {
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(silence.data());
        block.length = frame * 2;
        ASSERT_EQ(in->OnFrame(&block), Error::Success);
        // The block points into this buffer, so whatever the filters wrote in place has to be
        // cleared, or it would be fed in again as input. The sink has already taken its own copy.
        std::fill(silence.begin(), silence.end(), std::int16_t{0});
    }
    std::vector<std::int16_t> narrow;
    const unsigned step = rate / 8000;
    for (const auto& b : sink.blocks) {
        const auto* s = reinterpret_cast<const std::int16_t*>(b.bytes.data());
        // Starting again at index 0 in each block keeps the spacing even, because a frame is a
        // multiple of the step: 960 / 6 and 320 / 2 both leave 160 samples.
        for (std::size_t i = 0; i < b.bytes.size() / 2; i += step) {
            narrow.push_back(s[i]);
        }
    }
    DetectorRig rig;
    rig.Feed(narrow);
    EXPECT_EQ(Digits(rig.listener.events), sent);
}

INSTANTIATE_TEST_SUITE_P(Rates, DTMFDetectorChain,
                         ::testing::Values(ChainCase{8000}, ChainCase{16000}, ChainCase{48000}));

TEST(DTMFDetectorLowPassFilter, PassesTheBandAndStopsAboveTheCutOff) {
    struct Case {
        unsigned rate;
        double freq;
        double min_gain;
        double max_gain;
    };
    const Case cases[] = {
        {48000, 697, 0.98, 1.01},   {48000, 1633, 0.98, 1.01}, {48000, 3000, 0.98, 1.01},
        {48000, 8000, 0.0, 0.01},   {16000, 1209, 0.98, 1.01}, {16000, 6000, 0.0, 0.01},
        {8000, 3900, 0.999, 1.001},  // at 8000 Hz the audio passes unchanged
    };
    for (const Case& c : cases) {
        DTMFDetectorLowPassFilter lowpass(3300);
        test::DTMFPacketSink sink;
        ASSERT_EQ(connect_out_to_in(&lowpass, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
        auto* in = static_cast<PutBufferPin*>(lowpass.get_pin(IN_PIN_NAME));
        ASSERT_EQ(in->OnMediaChange(AudioMedia(1, c.rate, c.rate / 50, AudioMedia::PCM_S16LE)),
                  Error::Success);
        // Half a second is 25 whole blocks at each rate, for example 24000 samples in blocks of
        // 960 at 48000 Hz, so no tail stays unfiltered.
        std::vector<std::int16_t> pcm(c.rate / 2);
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = static_cast<std::int16_t>(
                10000 * std::sin(2 * std::numbers::pi * c.freq * i / c.rate));
        }
        // The filter's output is read back from pcm itself, so the input has to be copied before
        // the first block is fed.
        const std::vector<std::int16_t> original = pcm;
        const unsigned frame = c.rate / 50;
        for (std::size_t at = 0; at + frame <= pcm.size(); at += frame) {
            mem_block block;
            block.data = reinterpret_cast<std::uint8_t*>(pcm.data() + at);
            block.length = frame * 2;
            ASSERT_EQ(in->OnFrame(&block), Error::Success);
        }
        // RMS over the second half, after the filter settled.
        double in_e = 0;
        double out_e = 0;
        for (std::size_t i = pcm.size() / 2; i < pcm.size(); ++i) {
            in_e += double(original[i]) * original[i];
            out_e += double(pcm[i]) * pcm[i];
        }
        // As a ratio of RMS values, a limit of 0.01 asks for at least 40 dB of damping, while 0.98
        // allows a loss of about 0.18 dB.
        const double gain = std::sqrt(out_e / in_e);
        EXPECT_GE(gain, c.min_gain) << c.rate << " " << c.freq;
        EXPECT_LE(gain, c.max_gain) << c.rate << " " << c.freq;
    }
}

TEST(DTMFDetectorLowPassFilter, RefusesOtherMediaAndCutOffsAboveNyquist) {
    DTMFDetectorLowPassFilter lowpass(3300);
    test::DTMFPacketSink sink;
    ASSERT_EQ(connect_out_to_in(&lowpass, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    auto* in = static_cast<PutBufferPin*>(lowpass.get_pin(IN_PIN_NAME));
    EXPECT_EQ(in->OnMediaChange(VideoMedia()), Error::MediaNotSupported);
    // Half of 6000 Hz is 3000 Hz, below the 3300 Hz cut-off, so the filter must refuse. 16000 Hz
    // leaves room up to 8000 Hz.
    EXPECT_EQ(in->OnMediaChange(AudioMedia(1, 6000, 120, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    EXPECT_EQ(in->OnMediaChange(AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE)), Error::Success);
    // One element of value 0, not an empty list: the accepted audio media went downstream and the
    // two refused ones did not.
    EXPECT_EQ(sink.media_types, std::vector<unsigned>{0});
}

struct SoxCase {
    const char* name;
    const char* synth;  // three channels mixed into one by remix
    const char* expected;
};

class DTMFDetectorSoxTones : public ::testing::TestWithParam<SoxCase> {};

// Tones made by sox: clean, with twist in both directions, with a second
// harmonic of the column tone, and near silence.
TEST_P(DTMFDetectorSoxTones, DetectsOnlyValidDualTones) {
    const SoxCase& c = GetParam();
    zor::test::TempDir dir;
    const std::string out = zor::test::ShellQuote(dir.Path("tone.raw"));
    // The -D option turns dither off, so sox adds no noise to the quiet cases. Each case is 0.1 s
    // of silence, 0.1 s of tone and 0.2 s of silence, which makes 20 blocks with ten silent ones
    // after the tone.
    const auto made = zor::test::RunTool(
        std::string("sox -D -r 8000 -c 3 -n -r 8000 -c 1 -b 16 -e signed -t raw ") + out + " " +
        c.synth);
    ASSERT_EQ(made.status, 0) << c.synth;
    const std::string bytes = zor::test::ReadWholeFile(dir.Path("tone.raw"));
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    DetectorRig rig;
    rig.Feed(pcm);
    EXPECT_EQ(Digits(rig.listener.events), c.expected) << c.name;
}

// The remix volumes set the level differences: 0.317 / 0.2 is 4 dB, 0.3 / 0.12 is 8 dB and 0.3 /
// 0.095 is 10 dB. A louder column tone is accepted at 4 dB and rejected at 8, while a louder row
// tone still passes at 7 and fails at 10. In the harmonic cases 2418 Hz is twice 1209 Hz.
INSTANTIATE_TEST_SUITE_P(
    Tones, DTMFDetectorSoxTones,
    ::testing::Values(
        SoxCase{"Clean", "synth 0.1 sine 770 sine 1336 sine 0 remix 1v0.3,2v0.3 pad 0.1 0.2", "5"},
        SoxCase{"HighTwist4dB",
                "synth 0.1 sine 697 sine 1209 sine 0 remix 1v0.2,2v0.317 pad 0.1 0.2", "1"},
        SoxCase{"HighTwist8dB",
                "synth 0.1 sine 697 sine 1209 sine 0 remix 1v0.12,2v0.3 pad 0.1 0.2", ""},
        SoxCase{"LowTwist7dB",
                "synth 0.1 sine 941 sine 1477 sine 0 remix 1v0.3,2v0.134 pad 0.1 0.2", "#"},
        SoxCase{"LowTwist10dB",
                "synth 0.1 sine 941 sine 1477 sine 0 remix 1v0.3,2v0.095 pad 0.1 0.2", ""},
        SoxCase{"Harmonic20dB",
                "synth 0.1 sine 852 sine 1209 sine 2418 remix 1v0.3,2v0.3,3v0.03 pad 0.1 0.2", "7"},
        SoxCase{"Harmonic10dB",
                "synth 0.1 sine 852 sine 1209 sine 2418 remix 1v0.3,2v0.3,3v0.095 pad 0.1 0.2", ""},
        SoxCase{"NearSilence",
                "synth 0.1 sine 770 sine 1336 sine 0 remix 1v0.003,2v0.003 pad 0.1 0.2", ""},
        SoxCase{"Quiet", "synth 0.1 sine 770 sine 1336 sine 0 remix 1v0.02,2v0.02 pad 0.1 0.2",
                "5"}),
    [](const ::testing::TestParamInfo<SoxCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib
