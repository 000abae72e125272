// The desktop audio graph's per-block work on a 10 ms block at 48 kHz (480
// mono 16-bit samples): the capture mute silencing a block, then the +8 dB
// playout gain on the next, both as filters passing the block on. Set against
// the loop a user would write instead: memset and a saturating integer
// multiply. Target: under 2 us for the pair.
#include "zor/medialib/AudioGainChanger.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/audio_mute.h"
#include "zor/medialib/mem_block.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace zor::medialib;

constexpr std::uint32_t kSamples = 480;
// +8 dB as an amplitude factor: 10^(8/20) = 10^0.4, about 2.512.
const float kGain = static_cast<float>(std::pow(10.0, 0.4));

// Ends each filter's chain and reads one byte of the block, so that the passed-on data is used. It
// looks at the second byte, so a block needs at least two.
class NullSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "NullSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        sum += block->data[1];
        return Error::Success;
    }
    unsigned sum = 0;
};

std::vector<std::int16_t> Tone() {
    std::vector<std::int16_t> out(kSamples);
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        // A peak of 12000 times 2.512 is about 30143, still below 32767, so the gain is measured
        // without the tone being clipped.
        out[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / 48000));
    }
    return out;
}

void BM_MuteAndGain(benchmark::State& state) {
    audio_mute mute;
    AudioGainChanger gain;
    gain.gain = kGain;
    NullSink muteSink, gainSink;
    // The two filters are not chained: each has its own sink, and the loop feeds each one its own
    // block.
    connect_out_to_in(&mute, OUT_PIN_NAME, IN_PIN_NAME, &muteSink);
    connect_out_to_in(&gain, OUT_PIN_NAME, IN_PIN_NAME, &gainSink);
    mute.set_muted(true);
    // The cast is unchecked, so the pin found under this name has to be an IPutBufferPin.
    auto* muteIn = static_cast<IPutBufferPin*>(mute.find_pin(IN_PIN_NAME));
    auto* gainIn = static_cast<IPutBufferPin*>(gain.find_pin(IN_PIN_NAME));
    const std::vector<std::int16_t> tone = Tone();
    std::vector<std::int16_t> captured = tone, played = tone;
    mem_block a, b;
    // The blocks refer to the working buffers, which therefore must not be resized while the loop
    // runs. Lengths are in bytes, 480 x 2 = 960.
    a.data = reinterpret_cast<std::uint8_t*>(captured.data());
    a.length = kSamples * 2;
    b.data = reinterpret_cast<std::uint8_t*>(played.data());
    b.length = kSamples * 2;
    for (auto _ : state) {
        // Both inputs are restored in each iteration, so the filters see the same tone every time.
        // The baseline makes the same two copies, which keeps the comparison even.
        std::memcpy(captured.data(), tone.data(), kSamples * 2);
        std::memcpy(played.data(), tone.data(), kSamples * 2);
        muteIn->OnFrame(&a);
        gainIn->OnFrame(&b);
        benchmark::DoNotOptimize(played.data());
    }
    benchmark::DoNotOptimize(muteSink.sum + gainSink.sum);
}
BENCHMARK(BM_MuteAndGain)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainLoops(benchmark::State& state) {
    const std::vector<std::int16_t> tone = Tone();
    std::vector<std::int16_t> captured = tone, played = tone;
    // The gain in fixed point with 12 fraction bits: 2.512 x 4096, truncated to 10288.
    const int q = static_cast<int>(kGain * 4096);
    for (auto _ : state) {
        std::memcpy(captured.data(), tone.data(), kSamples * 2);
        // The loop below writes its result back in place. Without this copy the gain would be
        // applied again in each iteration until the samples saturated.
        std::memcpy(played.data(), tone.data(), kSamples * 2);
        std::memset(captured.data(), 0, kSamples * 2);
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            // A sample of 1000 gives 10288000 >> 12 = 2511. Even a full-scale sample gives a
            // product of about 337 million, which fits in an int.
            const int v = (played[i] * q) >> 12;
            // The clamp matters for loud samples: 20000 would become 50234 and is held at 32767,
            // where a bare cast would wrap.
            played[i] = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
        }
        // Nothing else reads the silenced buffer, so without this the compiler could drop the
        // memset.
        benchmark::DoNotOptimize(captured.data());
        benchmark::DoNotOptimize(played.data());
    }
}
BENCHMARK(BM_PlainLoops)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora mute+gain", "memset+loop");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("mute + gain per 10 ms block at 48 kHz", "BM_MuteAndGain", "BM_PlainLoops",
                        std::nullopt, {1, "block"});
    if (auto ns = reporter.Nanoseconds("BM_MuteAndGain")) {
        // The compared time includes the two copies that restore the input.
        reporter.PrintNote("mute + gain: %.0f ns per 10 ms block (target < 2000 ns): %s\n", *ns,
                           *ns < 2000 ? "met" : "missed");
    }
    return 0;
}
