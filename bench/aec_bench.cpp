// Cost of one 10 ms frame of 16 kHz mono through the echo-cancellation
// filter (far-end block on "feedback", capture block on "in": echo
// cancellation, noise and transient suppression, digital gain control)
// against the bare webrtc-audio-processing module doing the same two calls
// with the same configuration. The far end is speech-like noise, the capture
// its echo 60 ms later with a little noise of its own.
//
// Printed after the runs: the ratio filter / bare module, and the real-time
// factor of the filter (10 ms of audio over its time per frame).
//
// Beside it, the audio unit's voice processor (its canceller guarded against
// divergence) against the bare module configured alike, at 8 and 48 kHz, on
// the same kind of scene in float samples.

#include <benchmark/benchmark.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "zor/medialib/AudioProcessingModuleFilter.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/VoiceProcessor.h"
#include "zor/medialib/mem_block.h"

namespace {

using namespace zor::medialib;

// One block is 10 ms of mono: 16000 / 100 = 160 samples, so kRate and kChunk have to change
// together.
constexpr unsigned kRate = 16000;
constexpr unsigned kChunk = 160;
constexpr std::size_t kFrames = 1000;  // 10 s, then the scene repeats
// Block times are counted in nanoseconds; this is one millisecond of them.
constexpr std::int64_t kMs = 1'000'000;

// Both signals have kFrames * kChunk samples on one time axis: block k of either starts at sample
// k * kChunk.
struct Scene {
    std::vector<std::int16_t> far;
    std::vector<std::int16_t> mic;
};

// Built on the first call and shared afterwards. The fixed seed gives the filter and the bare
// module identical samples in every run, and both benchmarks fetch the scene before their timed
// loop, so generating it is not measured.
const Scene& TheScene() {
    static const Scene scene = [] {
        Scene s;
        const std::size_t n = kFrames * kChunk;
        std::mt19937 gen(5);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> x(n);
        double s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // A two-pole resonance colours the white noise. Its poles have magnitude sqrt(0.6),
            // about 0.77, so it stays stable; the output's standard deviation is about 2.1.
            double v = normal(gen) + 1.3 * s1 - 0.6 * s2;
            s2 = s1;
            s1 = v;
            // The envelope swings between 0.10 and 1.0 three times a second, giving loud and quiet
            // stretches. At its peak the standard deviation is about 2600, which leaves ample room
            // below the 16-bit limit of 32767.
            x[i] = v * 1200 * (0.55 + 0.45 * std::sin(2 * M_PI * 3.0 * double(i) / kRate));
        }
        // 60 * 16000 / 1000 = 960 samples, exactly six blocks.
        const std::size_t delay = 60 * kRate / 1000;
        s.far.resize(n);
        s.mic.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            s.far[i] = static_cast<std::int16_t>(std::lround(x[i]));
            // The echo is two neighbouring taps of the far end. The indices are unsigned, so the
            // test also keeps i - delay - 1 from wrapping: the first echoed sample is i = 961,
            // which reads x[1] and x[0]. Before that the capture holds only its own noise.
            double echo = i >= delay + 1 ? 0.4 * x[i - delay] + 0.2 * x[i - delay - 1] : 0;
            s.mic[i] = static_cast<std::int16_t>(std::lround(echo + 3 * normal(gen)));
        }
        return s;
    }();
    return scene;
}

// Ends the filter's output chain. It accepts each call and touches the first byte of each block,
// so a block must not be empty.
class DropSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "DropSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        benchmark::DoNotOptimize(block->data[0]);
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }
};

AudioSettings BenchSettings() {
    AudioSettings s;
    s.MicGainCtrl = false;  // no device here
    return s;
}

// Wiring, formats and starts are done before the loop; an iteration is one far-end block and one
// capture block, the same work as an iteration of BM_BareModule.
void BM_Filter(benchmark::State& state) {
    const Scene& scene = TheScene();
    AudioProcessingModuleFilter filter;
    DropSink sink;
    filter.set_settings(BenchSettings());
    filter.set_output_format(AudioMedia(1, kRate, kChunk, AudioMedia::PCM_S16LE));
    filter.find_pin(OUT_PIN_NAME)->connect(&sink.input());
    auto* in = static_cast<IPutBufferPin*>(filter.find_pin(IN_PIN_NAME));
    auto* feedback = static_cast<IPutBufferPin*>(
        filter.find_pin(AudioProcessingModuleFilter::FEEDBACK_PIN_NAME));
    const AudioMedia format(1, kRate, kChunk, AudioMedia::PCM_S16LE);
    in->OnMediaChange(format);
    feedback->OnMediaChange(format);
    in->OnStart();
    feedback->OnStart();
    // The blocks point into these buffers through a non-const pointer, so the samples are copied
    // out of the shared const scene. BM_BareModule makes the same two copies per frame.
    std::vector<std::int16_t> farBlock(kChunk), micBlock(kChunk);
    std::size_t k = 0;
    std::int64_t t = 0;
    for (auto _ : state) {
        std::memcpy(farBlock.data(), &scene.far[k * kChunk], kChunk * 2);
        std::memcpy(micBlock.data(), &scene.mic[k * kChunk], kChunk * 2);
        mem_block f;
        f.data = reinterpret_cast<std::uint8_t*>(farBlock.data());
        f.length = kChunk * 2;
        // The far block is stamped with the time its echo reaches the capture. Far block 0 gets 60
        // ms; its echo lies in capture block 6, whose time is 6 * 10 = 60 ms. BM_BareModule states
        // the same 60 ms as its stream delay.
        f.time = t + 60 * kMs;
        feedback->OnFrame(&f);
        mem_block m;
        m.data = reinterpret_cast<std::uint8_t*>(micBlock.data());
        m.length = kChunk * 2;
        m.time = t;
        in->OnFrame(&m);
        // The samples wrap after 1000 blocks but the time does not: iteration 1000 plays block 0
        // again, with the capture stamped 10 s.
        k = (k + 1) % kFrames;
        t += 10 * kMs;
    }
}

void BM_BareModule(benchmark::State& state) {
    const Scene& scene = TheScene();
    webrtc::Config config;
    // The config takes ownership of the objects passed to Set.
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    config.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    apm->echo_cancellation()->Enable(true);
    apm->high_pass_filter()->Enable(true);
    apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate);
    apm->noise_suppression()->Enable(true);
    apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->set_target_level_dbfs(3);
    apm->gain_control()->set_compression_gain_db(9);
    apm->gain_control()->enable_limiter(true);
    apm->gain_control()->Enable(true);
    auto frame = std::make_unique<webrtc::AudioFrame>();
    auto reverse = std::make_unique<webrtc::AudioFrame>();
    std::size_t k = 0;
    for (auto _ : state) {
        for (webrtc::AudioFrame* f : {reverse.get(), frame.get()}) {
            f->sample_rate_hz_ = kRate;
            f->num_channels_ = 1;
            f->samples_per_channel_ = kChunk;
        }
        std::memcpy(reverse->data_, &scene.far[k * kChunk], kChunk * 2);
        apm->ProcessReverseStream(reverse.get());
        // The module wants the delay before each ProcessStream while echo cancellation is on; a
        // single call ahead of the loop would not do.
        apm->set_stream_delay_ms(60);
        // ProcessStream overwrites the frame with its result, so the capture samples are copied in
        // afresh each time.
        std::memcpy(frame->data_, &scene.mic[k * kChunk], kChunk * 2);
        apm->ProcessStream(frame.get());
        benchmark::DoNotOptimize(frame->data_[0]);
        k = (k + 1) % kFrames;
    }
}

// Speech-like noise at `rate` and its echo 60 ms later with noise of its own,
// in [-1, 1].
struct FloatScene {
    std::vector<float> far;
    std::vector<float> mic;
};

// Knows two rates: 8000 gets its own scene and any other value the 48 kHz one. The first call
// builds both, whichever is asked for.
const FloatScene& TheFloatScene(unsigned rate) {
    static const auto make = [](unsigned r) {
        FloatScene s;
        // Ten seconds at either rate: 1000 blocks of 80 samples at 8 kHz, of 480 at 48 kHz.
        const std::size_t n = kFrames * (r / 100);
        std::mt19937 gen(7);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> x(n);
        double s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = normal(gen) + 1.3 * s1 - 0.6 * s2;
            s2 = s1;
            s1 = v;
            // Same shape as the 16-bit scene; the factor 0.04 puts the standard deviation near
            // 0.09 at the envelope's peak, far inside [-1, 1].
            x[i] = v * 0.04 * (0.55 + 0.45 * std::sin(2 * M_PI * 3.0 * double(i) / r));
        }
        const std::size_t delay = 60 * r / 1000;
        s.far.resize(n);
        s.mic.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            s.far[i] = float(x[i]);
            const double echo = i >= delay + 1 ? 0.4 * x[i - delay] + 0.2 * x[i - delay - 1] : 0;
            s.mic[i] = float(echo + 1e-4 * normal(gen));
        }
        return s;
    };
    static const FloatScene at8 = make(8000);
    static const FloatScene at48 = make(48000);
    return rate == 8000 ? at8 : at48;
}

void BM_VoiceProcessor(benchmark::State& state) {
    const unsigned rate = static_cast<unsigned>(state.range(0));
    const std::size_t block = rate / 100;
    const FloatScene& scene = TheFloatScene(rate);
    VoiceProcessor processor;
    processor.Configure(true, true);
    std::vector<float> mic(block);
    std::size_t k = 0;
    for (auto _ : state) {
        processor.Reverse(&scene.far[k * block], block, rate);
        // Capture gets a mutable pointer, so each iteration starts from a fresh copy and the
        // shared scene stays as generated.
        std::memcpy(mic.data(), &scene.mic[k * block], block * sizeof(float));
        processor.Capture(mic.data(), block, rate, 60);
        benchmark::DoNotOptimize(mic[0]);
        k = (k + 1) % kFrames;
    }
}

// The module as the voice processor configures it, its two calls per block.
void BM_BareVoiceModule(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const std::size_t block = static_cast<std::size_t>(rate / 100);
    const FloatScene& scene = TheFloatScene(static_cast<unsigned>(rate));
    webrtc::Config config;
    // Lets the canceller estimate the echo delay itself rather than rely on the reported one.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    apm->echo_cancellation()->Enable(true);
    apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression);
    apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->Enable(true);
    apm->high_pass_filter()->Enable(true);
    std::vector<float> mic(block);
    std::size_t k = 0;
    for (auto _ : state) {
        const float* reverse[1] = {&scene.far[k * block]};
        apm->AnalyzeReverseStream(reverse, block, rate, webrtc::AudioProcessing::kMono);
        std::memcpy(mic.data(), &scene.mic[k * block], block * sizeof(float));
        apm->set_stream_delay_ms(60);
        float* channels[1] = {mic.data()};
        // Input and output are the same channel array, so the result replaces the samples in
        // `mic`.
        apm->ProcessStream(channels, block, rate, webrtc::AudioProcessing::kMono, rate,
                           webrtc::AudioProcessing::kMono, channels);
        benchmark::DoNotOptimize(mic[0]);
        k = (k + 1) % kFrames;
    }
}

BENCHMARK(BM_Filter)->Repetitions(5)->ReportAggregatesOnly(true);
// Each Arg becomes part of the benchmark's name, as in "BM_VoiceProcessor/8000"; main looks the
// results up by these names, so a changed rate must be changed there too.
BENCHMARK(BM_VoiceProcessor)->Arg(8000)->Arg(48000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareVoiceModule)->Arg(8000)->Arg(48000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareModule)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("echo filter", "webrtc-audio-processing");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    const zor::bench::Items frame{1, "10 ms frame"};
    reporter.PrintRatio("AEC + NS + AGC, 16 kHz mono", "BM_Filter", "BM_BareModule", 1.15, frame);
    reporter.PrintRatio("voice processor, 8 kHz mono", "BM_VoiceProcessor/8000",
                        "BM_BareVoiceModule/8000", 1.10, frame);
    reporter.PrintRatio("voice processor, 48 kHz mono", "BM_VoiceProcessor/48000",
                        "BM_BareVoiceModule/48000", 1.10, frame);
    // The note is left out when there is no time for BM_Filter. A frame lasts 1e7 ns, so 50000 ns
    // per frame would print as 200x real time.
    if (auto ns = reporter.Nanoseconds("BM_Filter")) {
        reporter.PrintNote("echo filter: %.0f ns per 10 ms frame, %.0fx real time\n", *ns,
                           1e7 / *ns);
    }
    return 0;
}
