// Audio mixer cost for 8 parties per 20 ms frame: every party delivers one
// 960-sample block, then one tick mixes 8 outputs (each the 3 loudest others
// at full gain, the rest 10 dB down) and emits them as 16-bit blocks with
// their levels. Both sides run on the mixer's clock thread inside one
// SyncCall. Set against the textbook mix a user would write instead: for
// each listener the sum of all others, converted to 16-bit, with no level
// selection. The line also gives the share of the 20 ms frame budget.
#include "zor/medialib/AudioMixer.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/SampleArrays.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace zor::medialib;

constexpr std::uint32_t kParties = 8;
// 960 samples at 48 kHz last 960 / 48000 s = 20 ms, the step by which the tick's clock advances.
constexpr std::uint32_t kFrame = 960;
// Frames per SyncCall, so the hop onto the clock thread is spread thin.
constexpr int kBatch = 50;

// The end point for mixed audio in both benchmarks. It adds the first byte of each block to `sum`,
// which is read after the loop so that the output counts as used. A block must hold at least one
// byte.
class CountingSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CountingSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        sum += block->data[0];
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }
    unsigned sum = 0;
};

std::vector<std::int16_t> Tone(double hz) {
    std::vector<std::int16_t> out(kFrame);
    for (std::uint32_t i = 0; i < kFrame; ++i) {
        // The peak is 3000, so the seven other tones a listener hears add up to at most 21000.
        // That fits in 16 bits, so the plain sum never clips.
        out[i] = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * hz * i / 48000));
    }
    return out;
}

// Input for both benchmarks: tones from 150 Hz to 1200 Hz, one per party. The blocks point into
// the sample vectors without owning them. Growing `samples` moves the inner vectors but keeps
// their buffers, so pointers taken earlier stay valid.
struct Parties {
    Parties() {
        for (std::uint32_t p = 0; p < kParties; ++p) {
            samples.push_back(Tone(150.0 * (p + 1)));
            blocks.push_back(std::make_unique<mem_block>());
            blocks[p]->data = reinterpret_cast<std::uint8_t*>(samples[p].data());
            // The length is in bytes: 960 samples of 2 bytes make 1920.
            blocks[p]->length = kFrame * 2;
            // Levels run 90, 85, 80 down to 55. With no two alike, the order of the parties by
            // level has no ties and is the same in each frame.
            blocks[p]->audio_level = static_cast<std::uint8_t>(90 - 5 * p);
            blocks[p]->flags = MEMBLK_FLAG_AUDIO_LEVEL;
        }
    }
    std::vector<std::vector<std::int16_t>> samples;
    std::vector<std::unique_ptr<mem_block>> blocks;
};

void BM_MixerTick(benchmark::State& state) {
    Parties parties;
    auto mixer = std::make_shared<AudioMixer>();
    std::vector<std::unique_ptr<PutBufferOutputPin>> sources;
    std::vector<std::unique_ptr<CountingSink>> sinks;
    for (std::uint32_t p = 0; p < kParties; ++p) {
        sources.push_back(std::make_unique<PutBufferOutputPin>(nullptr));
        // A party's input and output are registered under the same id, p + 1, so ids run from 1 to
        // 8. The disconnects at the end use the same numbers.
        mixer->connect_inbound(p + 1, sources[p].get(), false, false, false);
        sinks.push_back(std::make_unique<CountingSink>());
        mixer->connect_outbound(p + 1, &sinks[p]->input(), false);
    }
    zor::net::IOChannelDispatcher* clock = mixer->GetDispatcherForTest();
    // Media time is made up and kept outside the loop, so it goes on rising by 20 ms per tick
    // across iterations and doesn't depend on how fast the benchmark runs.
    media_clock_time_point t{};
    for (auto _ : state) {
        clock->SyncCall([&] {
            for (int frame = 0; frame < kBatch; ++frame) {
                // All eight blocks go in before the tick, so each tick finds one new block per
                // party.
                for (std::uint32_t p = 0; p < kParties; ++p) {
                    sources[p]->OnFrame(parties.blocks[p].get());
                }
                t += std::chrono::milliseconds(20);
                mixer->on_media_clock_event(t);
            }
        });
    }
    benchmark::DoNotOptimize(sinks[0]->sum);
    // `mixer` is declared before the pins and so is destroyed after them. Disconnecting first
    // keeps it from holding pins that are already gone.
    for (std::uint32_t p = 0; p < kParties; ++p) {
        mixer->disconnect_outbound(p + 1);
        mixer->disconnect_inbound(p + 1);
    }
}
BENCHMARK(BM_MixerTick)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_NaiveMix(benchmark::State& state) {
    Parties parties;
    auto mixer = std::make_shared<AudioMixer>();
    // The mixer is created here just for its clock thread, so the baseline runs on the same kind
    // of thread and pays for the same hop.
    zor::net::IOChannelDispatcher* clock = mixer->GetDispatcherForTest();
    std::vector<std::vector<float>> in(kParties, std::vector<float>(kFrame));
    std::vector<float> all(kFrame), mix(kFrame);
    std::vector<std::int16_t> out(kFrame);
    CountingSink sink;
    PutBufferOutputPin pin(nullptr);
    pin.connect(&sink.input());
    for (auto _ : state) {
        clock->SyncCall([&] {
            for (int frame = 0; frame < kBatch; ++frame) {
                // `all` collects the sum of the eight inputs and has to start from zero in each
                // frame.
                std::fill(all.begin(), all.end(), 0.0f);
                for (std::uint32_t p = 0; p < kParties; ++p) {
                    ConvertShortToFloat(parties.samples[p].data(), in[p].data(), kFrame);
                    arrayAdd_32f_I(in[p].data(), all.data(), kFrame);
                }
                for (std::uint32_t p = 0; p < kParties; ++p) {
                    // Each listener's mix is the full sum less their own input. That takes 8
                    // additions and 8 subtractions per sample, where adding up seven others for
                    // each listener would take far more.
                    arraySub_32f(all.data(), in[p].data(), mix.data(), kFrame);
                    ConvertFloatToTruncatedShort(mix.data(), out.data(), kFrame);
                    // The eight listeners share `out`, one pin and one sink. This works because
                    // the sink reads the block inside OnFrame, before the next conversion
                    // overwrites the buffer.
                    mem_block block;
                    block.data = reinterpret_cast<std::uint8_t*>(out.data());
                    block.length = kFrame * 2;
                    pin.OnFrame(&block);
                }
            }
        });
    }
    benchmark::DoNotOptimize(sink.sum);
}
BENCHMARK(BM_NaiveMix)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora mixer", "sum-of-others");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    // One iteration covers 50 frames, so kBatch is passed along to have the result given per
    // frame.
    reporter.PrintRatio("8-party mix per 20 ms frame", "BM_MixerTick", "BM_NaiveMix", std::nullopt,
                        {kBatch, "frame"});
    if (auto ns = reporter.Nanoseconds("BM_MixerTick")) {
        // An iteration of 5,000,000 ns would be 100,000 ns per frame, which is 0.5 % of 20 ms.
        reporter.PrintNote("8-party mix: %.3f %% of the 20 ms frame on one core\n",
                           *ns / kBatch / 20e6 * 100);
    }
    return 0;
}
