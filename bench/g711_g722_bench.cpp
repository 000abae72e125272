// G.711 (mu-law and A-law) and G.722 encode + decode of 20 ms frames through
// our filters (encoder filter -> decoder filter, with RTP numbering between
// them) against bare spandsp making the same coding calls. Input: a looping
// 10 s speech-like signal.
//
// Printed after the runs: the ratio of the two per codec and the real-time
// factor of ours (20 ms of audio / time per frame; target >= 100).

#include <benchmark/benchmark.h>
#include <spandsp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CodecBench.h"
#include "RatioReporter.h"
#include "zor/medialib/ALawDecoderFilter.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/G711EncoderFilter.h"
#include "zor/medialib/G722DecoderFilterIPP.h"
#include "zor/medialib/G722EncoderFilterIPP.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MuLawDecoderFilter.h"
#include "zor/medialib/mem_block.h"

namespace {

using namespace zor::medialib;

using zor::bench::CodecBenchSpeech;

// Each codec is timed twice on the same samples: once through an encoder and a decoder filter
// handed to the shared RunCodecFilters loop, and once as direct spandsp calls that step through
// the signal frame by frame. Both sides take their input from CodecBenchSpeech at the codec's
// sample rate, so one iteration means one 20 ms frame on either side. main runs the benchmarks
// first and then looks their times up by name, so a renamed benchmark or a changed argument has to
// be changed there too.
void RunFilters(benchmark::State& state, Filter& encoder, Filter& decoder, int rate,
                std::uint32_t rtpTicks) {
    zor::bench::RunCodecFilters(state, encoder, decoder, rate, rtpTicks, CodecBenchSpeech(rate));
}

void BM_G711Filters(benchmark::State& state) {
    G711EncoderFilter encoder;
    std::unique_ptr<Filter> decoder;
    // The benchmark argument is the G711Mode value itself. The encoder's mode and the decoder
    // class both follow from it and have to agree; a value other than G711_MULAW gets the A-law
    // decoder.
    if (state.range(0) == zor::medialib::G711_MULAW) {
        decoder = std::make_unique<MuLawDecoderFilter>();
    } else {
        decoder = std::make_unique<ALawDecoderFilter>();
    }
    encoder.SetEncodingMode(static_cast<G711Mode>(state.range(0)));
    RunFilters(state, encoder, *decoder, 8000, 160);
}

void BM_SpandspG711(benchmark::State& state) {
    const bool mu = state.range(0) == zor::medialib::G711_MULAW;
    const std::vector<std::int16_t> pcm = CodecBenchSpeech(8000);
    std::vector<std::uint8_t> codes(160);
    std::vector<std::int16_t> out(160);
    // Start of the current frame. The 10 s signal has 80,000 samples, 500 whole frames of 160, so
    // this runs 0, 160, up to 79,840 and back to 0. A signal length that is not a multiple of 160
    // would let pcm[at + i] run past the end.
    std::size_t at = 0;
    for (auto _ : state) {
        for (int i = 0; i < 160; ++i) {
            codes[i] = mu ? linear_to_ulaw(pcm[at + i]) : linear_to_alaw(pcm[at + i]);
        }
        for (int i = 0; i < 160; ++i) {
            out[i] = mu ? ulaw_to_linear(codes[i]) : alaw_to_linear(codes[i]);
        }
        benchmark::DoNotOptimize(out.data());
        at = (at + 160) % pcm.size();
    }
}

void BM_G722Filters(benchmark::State& state) {
    G722EncoderFilterIPP encoder;
    G722DecoderFilterIPP decoder;
    // A frame is 320 samples at 16 kHz but advances the timestamp by 160, because RTP counts G.722
    // on an 8 kHz clock.
    RunFilters(state, encoder, decoder, 16000, 160);
}

void BM_SpandspG722(benchmark::State& state) {
    // G.722 is adaptive, so one encoder and one decoder state carry over from frame to frame for
    // the whole run. At 64,000 bit/s, 320 samples become 160 octets, which is the size of codes.
    g722_encode_state_t* enc = g722_encode_init(nullptr, 64000, 0);
    g722_decode_state_t* dec = g722_decode_init(nullptr, 64000, 0);
    const std::vector<std::int16_t> pcm = CodecBenchSpeech(16000);
    std::vector<std::uint8_t> codes(160);
    std::vector<std::int16_t> out(320);
    std::size_t at = 0;
    for (auto _ : state) {
        const int n = g722_encode(enc, codes.data(), &pcm[at], 320);
        benchmark::DoNotOptimize(g722_decode(dec, out.data(), codes.data(), n));
        at = (at + 320) % pcm.size();
    }
    g722_decode_free(dec);
    g722_encode_free(enc);
}

BENCHMARK(BM_G711Filters)
    ->Arg(zor::medialib::G711_MULAW)
    ->Arg(zor::medialib::G711_ALAW)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SpandspG711)
    ->Arg(zor::medialib::G711_MULAW)
    ->Arg(zor::medialib::G711_ALAW)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_G722Filters)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SpandspG722)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("our filters", "spandsp");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    const zor::bench::Items frame{1, "frame", 0};
    // Google Benchmark appends the argument to the run's name, so these suffixes come from the
    // same constants as the Arg calls.
    const std::string mu = "/" + std::to_string(zor::medialib::G711_MULAW);
    const std::string a = "/" + std::to_string(zor::medialib::G711_ALAW);
    reporter.PrintRatio("G.711 mu-law encode + decode, 20 ms at 8 kHz", "BM_G711Filters" + mu,
                        "BM_SpandspG711" + mu, std::nullopt, frame);
    reporter.PrintRatio("G.711 A-law encode + decode, 20 ms at 8 kHz", "BM_G711Filters" + a,
                        "BM_SpandspG711" + a, std::nullopt, frame);
    reporter.PrintRatio("G.722 encode + decode, 20 ms at 16 kHz", "BM_G722Filters",
                        "BM_SpandspG722", std::nullopt, frame);
    for (const auto& [name, run] :
         {std::pair<const char*, std::string>{"G.711 mu-law", "BM_G711Filters" + mu},
          {"G.711 A-law", "BM_G711Filters" + a},
          {"G.722", "BM_G722Filters"}}) {
        if (const auto ns = reporter.Nanoseconds(run)) {
            // 20 ms is 20e6 ns: a frame coded in 50,000 ns gives 400x, and the target is met up to
            // 200,000 ns.
            const double factor = 20e6 / *ns;
            reporter.PrintNote("%s filters real-time factor: %.0fx (target >= 100) %s\n", name,
                               factor, factor >= 100 ? "met" : "MISSED");
        }
    }
    return 0;
}
