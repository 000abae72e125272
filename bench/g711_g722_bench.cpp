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

std::vector<std::int16_t> Speech(int rate) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(rate) * 10);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
        double v = 0;
        for (int h = 1; h <= 10 && pitch * h < rate / 2.0; ++h) {
            v += std::sin(2 * M_PI * pitch * h * t) / h;
        }
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<int>(noise >> 16) - 32768) / 32768.0;
        const double envelope = std::max(0.0, std::sin(2 * M_PI * 2.5 * t));
        out[i] = static_cast<std::int16_t>(6000 * envelope * v + 300 * hiss);
    }
    return out;
}

// Numbers each packet as the receiving side would see it.
class CodecBenchWire : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    CodecBenchWire(IPutBufferPin* decoder, std::uint32_t ticks)
        : m_decoder(decoder), m_ticks(ticks) {}
    const char* GetFilterName() const override { return "CodecBenchWire"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        return m_decoder->OnMediaChange(media);
    }
    Error OnStart(IMediaPin*) override { return m_decoder->OnStart(); }
    void OnStop(IMediaPin*) override { m_decoder->OnStop(); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        block->sequence_number = ++m_sequence;
        block->timestamp = (m_timestamp += m_ticks);
        return m_decoder->OnFrame(block);
    }
    PutBufferPin& input() { return in_pin; }

private:
    IPutBufferPin* m_decoder;
    std::uint32_t m_ticks;
    std::uint16_t m_sequence = 0;
    std::uint32_t m_timestamp = 0;
};

class CodecBenchSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CodecBenchSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        samples += block->length / 2;
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }
    std::uint64_t samples = 0;
};

// One codec's encoder and decoder filters joined, fed 20-ms frames.
void RunFilters(benchmark::State& state, Filter& encoder, Filter& decoder, int rate,
                std::uint32_t rtpTicks) {
    auto* decoderIn = dynamic_cast<IPutBufferPin*>(decoder.get_pin(IN_PIN_NAME));
    CodecBenchWire wire(decoderIn, rtpTicks);
    CodecBenchSink sink;
    encoder.get_pin(OUT_PIN_NAME)->connect(&wire.input());
    decoder.get_pin(OUT_PIN_NAME)->connect(&sink.input());
    auto* in = dynamic_cast<IPutBufferPin*>(encoder.get_pin(IN_PIN_NAME));
    const int frame = rate / 50;
    if (in->OnMediaChange(AudioMedia(1, rate, frame, AudioMedia::PCM_S16LE)) != Error::Success ||
        in->OnStart() != Error::Success) {
        state.SkipWithError("the filters did not start");
        return;
    }
    const std::vector<std::int16_t> pcm = Speech(rate);
    std::vector<std::uint8_t> bytes(2 * static_cast<std::size_t>(frame));
    std::size_t at = 0;
    for (auto _ : state) {
        std::memcpy(bytes.data(), &pcm[at], bytes.size());
        at = (at + static_cast<std::size_t>(frame)) % pcm.size();
        mem_block block;
        block.data = bytes.data();
        block.length = static_cast<std::uint32_t>(bytes.size());
        if (in->OnFrame(&block) != Error::Success) {
            state.SkipWithError("a frame failed");
            break;
        }
    }
    in->OnStop();
    benchmark::DoNotOptimize(sink.samples);
}

void BM_G711Filters(benchmark::State& state) {
    G711EncoderFilter encoder;
    std::unique_ptr<Filter> decoder;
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
    const std::vector<std::int16_t> pcm = Speech(8000);
    std::vector<std::uint8_t> codes(160);
    std::vector<std::int16_t> out(160);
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
    RunFilters(state, encoder, decoder, 16000, 160);
}

void BM_SpandspG722(benchmark::State& state) {
    g722_encode_state_t* enc = g722_encode_init(nullptr, 64000, 0);
    g722_decode_state_t* dec = g722_decode_init(nullptr, 64000, 0);
    const std::vector<std::int16_t> pcm = Speech(16000);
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
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    if (!reporter.RunBenchmarks(count, args.data())) {
        return 1;
    }
    const zor::bench::Items frame{1, "frame", 0};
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
            const double factor = 20e6 / *ns;
            reporter.PrintNote("%s filters real-time factor: %.0fx (target >= 100) %s\n", name,
                               factor, factor >= 100 ? "met" : "MISSED");
        }
    }
    return 0;
}
