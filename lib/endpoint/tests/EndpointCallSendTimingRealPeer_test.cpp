// What we send keeps its samples in order: our microphone (a source over
// the daemon's null-sink monitor, found by the device finder as the
// application finds it) carries a steady 440 Hz sine, we send it in Opus to
// baresip for 60 s, and what baresip decodes keeps the tone's phase. A
// sample dropped or repeated anywhere in our send path (capture hand-over,
// rings, processing, framing) shifts one zero-crossing interval by the
// samples lost or added, and every later crossing by as much; a 20 ms frame
// lost shifts the phase by 960 samples, 8.8 periods: an interval of about
// 131 samples instead of 109.
//
// The stalled cases hold our PulseAudio thread for 1.8 s mid-call, as a
// loaded machine did: the daemon keeps what it records and it all comes at
// once, faster than the capture worker sends it on. While the capture ring
// held half a second it overwrote what the worker had not sent (62 times,
// 1.2 s, in a run without processing) and the peer decoded 5 jumps.
// Without a stall, 0 jumps a minute in 11 runs (processing off and on, 48
// and 44.1 kHz sources, a pacat-fed source), the seconds' median phases
// within 0.5-0.7 sample over the minute.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "EndpointCallBaresipFixture.h"
#include "zor/medialib/AudioSettings.h"
#include "zor/medialib/ZvPulseAudioDeviceFinder.h"
#include "zor/platform/PulseConnection.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

constexpr int kToneHz = 440;
// The peer's tone, on none of ours: an echo canceller takes a far-end tone
// of our frequency for our tone's echo.
constexpr int kTheirHz = 1000;
constexpr double kCallSeconds = 60;
// The dump's first seconds hold baresip's start-up: its buffer filling.
constexpr double kSettleSeconds = 2;
// Opus keeps a steady tone's crossings within a fraction of a sample: their
// spread is under 0.1 sample, the largest step 1.2 samples.
constexpr double kJumpSamples = 2.0;
// The median phase of each second stays within this over the minute (0.5
// to 0.7 sample measured): 2 samples lost or added anywhere exceed it.
constexpr double kDriftSamples = 2.0;

struct PhaseJumps {
    std::size_t intervals = 0;
    std::size_t jumps = 0;  // runs of intervals off the period
    double worst = 0;       // the interval furthest off, in samples
    double worstOff = 0;    // how far off
    double worstAt = 0;     // where it ended, in seconds
    double drift = 0;       // the spread of the seconds' median phases, in samples
    std::string first;      // the first few jumps, as text
};

// The jumps of a tone of `hz` in x[from..]: crossings placed by linear
// interpolation, each interval compared with the period, each crossing's
// phase against the first one's (its median over each second). A run of
// off intervals (a hole spans several) is one jump.
PhaseJumps FindPhaseJumps(const std::vector<std::int16_t>& x, std::size_t from, unsigned rate,
                          double hz) {
    const double period = rate / hz;
    PhaseJumps p;
    double origin = -1;
    double last = -1;
    bool inJump = false;
    std::vector<std::vector<double>> phases;  // per second
    for (std::size_t i = std::max<std::size_t>(from, 1); i < x.size(); ++i) {
        if (!(x[i - 1] < 0 && x[i] >= 0)) {
            continue;
        }
        const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
        if (origin < 0) {
            origin = at;
        }
        const double periods = (at - origin) / period;
        const auto second = static_cast<std::size_t>((at - origin) / rate);
        phases.resize(std::max(phases.size(), second + 1));
        phases[second].push_back((periods - std::round(periods)) * period);
        if (last >= 0) {
            ++p.intervals;
            const double interval = at - last;
            const double off = std::abs(interval - period);
            if (off > kJumpSamples) {
                if (!inJump) {
                    ++p.jumps;
                    if (p.jumps <= 8) {
                        char text[64];
                        std::snprintf(text, sizeof text, " %.3f s: %.1f;", at / rate, interval);
                        p.first += text;
                    }
                }
                if (off > p.worstOff) {
                    p.worstOff = off;
                    p.worst = interval;
                    p.worstAt = at / rate;
                }
            }
            inJump = off > kJumpSamples;
        }
        last = at;
    }
    double lowest = 0;
    double highest = 0;
    bool any = false;
    for (std::vector<double>& v : phases) {
        if (v.empty()) {
            continue;
        }
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        const double median = v[v.size() / 2];
        lowest = any ? std::min(lowest, median) : median;
        highest = any ? std::max(highest, median) : median;
        any = true;
    }
    p.drift = highest - lowest;
    return p;
}

struct TimingCase {
    const char* name;
    bool processing;  // echo cancellation, gain controls and noise suppression
    // Our PulseAudio thread held this long mid-call: no capture callback
    // runs, the daemon keeps what it records, and it all comes at once.
    double stallSeconds;
};

class EndpointCallSendTimingRealPeer : public EndpointCallBaresipFixture,
                                       public ::testing::WithParamInterface<TimingCase> {};

// About 65 s of real time each: the call's 60 s and its set-up.
TEST_P(EndpointCallSendTimingRealPeer, OurToneReachesThePeerWithoutPhaseJumps) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    const TimingCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBoth("opus/48000/2", 48000, 2, 16384, kToneHz, kTheirHz));
    const auto remap = zor::test::RunTool(
        "pactl load-module module-remap-source source_name=voice master=tone.monitor 2>&1");
    ASSERT_EQ(remap.status, 0) << remap.output;
    std::shared_ptr<ZvDevice> microphone;
    ZvPulseAudioDeviceFinder finder(ZvDevice::AUDIO_CAPTURE, nullptr);
    std::vector<std::shared_ptr<ZvDevice>> found;
    finder.EnumerateDevices(found);
    for (auto& device : found) {
        if (device->GetUniqueId() == "voice") {
            microphone = device;
        }
    }
    ASSERT_NE(microphone, nullptr);
    zor::medialib::AudioSettings settings;
    settings.AEC = c.processing;
    settings.MicGainCtrl = c.processing;
    settings.AutoGainCtrl = c.processing;
    settings.NoiseSuppression = c.processing;
    OnLoop([&] {
        m_handler->set_media_device(KDDeviceType_AudioCapture, microphone);
        m_handler->SetAudioSettings(settings);
    });
    m_units->set_voice_processing_sync(settings.AEC, settings.MicGainCtrl);
    ASSERT_NO_FATAL_FAILURE(Establish(true));

    const auto wait = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    double waited = 0;
    if (c.stallSeconds > 0) {
        constexpr double kStallAt = 20;
        wait(kStallAt);
        std::string error;
        auto connection = zor::platform::PulseConnection::Acquire(error);
        ASSERT_NE(connection, nullptr) << error;
        {
            zor::platform::PulseConnection::Lock stall(*connection);
            wait(c.stallSeconds);
        }
        waited = kStallAt + c.stallSeconds;
    }
    wait(kCallSeconds + kSettleSeconds - waited);
    ASSERT_NO_FATAL_FAILURE(PeerHangsUp());
    const Recording theirs = NewestPeerDump(m_peerDir + "/dumps");
    ASSERT_EQ(theirs.rate, 48000u);
    const auto from = static_cast<std::size_t>(kSettleSeconds * theirs.rate);
    ASSERT_GE(theirs.samples.size(), from + std::size_t(kCallSeconds * 0.9 * theirs.rate));

    const PhaseJumps p = FindPhaseJumps(theirs.samples, from, theirs.rate, kToneHz);
    const double minutes = double(theirs.samples.size() - from) / theirs.rate / 60;
    std::printf("%s: %zu intervals over %.2f min, %zu phase jumps (%.1f a minute), worst "
                "interval %.1f samples (period %.2f) at %.3f s, phase drift %.2f samples; "
                "first:%s\n",
                c.name, p.intervals, minutes, p.jumps, p.jumps / minutes, p.worst,
                48000.0 / kToneHz, p.worstAt, p.drift, p.first.c_str());
    ASSERT_GT(p.intervals, std::size_t(kToneHz * kCallSeconds * 0.85));
    EXPECT_EQ(p.jumps, 0u) << p.jumps / minutes << " a minute; worst interval " << p.worst
                           << " at " << p.worstAt << " s; first:" << p.first;
    EXPECT_LT(p.drift, kDriftSamples);
}

INSTANTIATE_TEST_SUITE_P(Baresip, EndpointCallSendTimingRealPeer,
                         ::testing::Values(TimingCase{"ProcessingOff", false, 0},
                                           TimingCase{"ProcessingOn", true, 0},
                                           TimingCase{"ProcessingOffStalled", false, 1.8},
                                           TimingCase{"ProcessingOnStalled", true, 1.8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
