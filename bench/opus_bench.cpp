// Opus encode + decode of 20 ms frames at 48 kHz mono through our filters
// (OpusEncoderFilter -> OpusDecoderFilter, the encoder at its call
// settings: variable bitrate, prediction, voice, in-band FEC adapting to a
// reported 5 % loss) against bare libopus making the same two calls with the
// same settings. Input: a looping 10 s speech-like signal.
//
// Printed after the runs: the ratio of the two and the real-time factor of
// ours (20 ms of audio / time per frame; target >= 50).

#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/OpusDecoderFilter.h"
#include "zor/medialib/OpusEncoderFilter.h"
#include "zor/medialib/mem_block.h"

namespace {

using namespace zor::medialib;

constexpr int kFrame = 960;
constexpr int kBitrate = 32000;

const std::vector<std::int16_t>& Speech() {
    static const std::vector<std::int16_t> pcm = [] {
        std::vector<std::int16_t> out(48000 * 10);
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = i / 48000.0;
            const double pitch = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
            double v = 0;
            for (int h = 1; h <= 10; ++h) {
                v += std::sin(2 * M_PI * pitch * h * t) / h;
            }
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (static_cast<int>(noise >> 16) - 32768) / 32768.0;
            const double envelope = std::max(0.0, std::sin(2 * M_PI * 2.5 * t));
            out[i] = static_cast<std::int16_t>(6000 * envelope * v + 300 * hiss);
        }
        return out;
    }();
    return pcm;
}

// Hands each packet to the decoder filter with RTP numbering, as the
// receiving side would see it.
class OpusBenchWire : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    explicit OpusBenchWire(IPutBufferPin* decoder) : m_decoder(decoder) {}
    const char* GetFilterName() const override { return "OpusBenchWire"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        return m_decoder->OnMediaChange(media);
    }
    Error OnStart(IMediaPin*) override { return m_decoder->OnStart(); }
    void OnStop(IMediaPin*) override { m_decoder->OnStop(); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        block->sequence_number = ++m_sequence;
        block->timestamp = (m_timestamp += kFrame);
        return m_decoder->OnFrame(block);
    }
    PutBufferPin& input() { return in_pin; }

private:
    IPutBufferPin* m_decoder;
    std::uint16_t m_sequence = 0;
    std::uint32_t m_timestamp = 0;
};

class OpusBenchSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "OpusBenchSink"; }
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

void BM_OpusFilters(benchmark::State& state) {
    OpusEncoderFilter encoder;
    OpusDecoderFilter decoder;
    auto* decoderIn = dynamic_cast<IPutBufferPin*>(decoder.get_pin(IN_PIN_NAME));
    OpusBenchWire wire(decoderIn);
    OpusBenchSink sink;
    encoder.get_pin(OUT_PIN_NAME)->connect(&wire.input());
    decoder.get_pin(OUT_PIN_NAME)->connect(&sink.input());
    auto* in = dynamic_cast<IPutBufferPin*>(encoder.get_pin(IN_PIN_NAME));
    encoder.SetPType(111);
    encoder.set_bitrate(kBitrate);
    encoder.set_inband_fec(true, true);
    for (int i = 0; i < 20; ++i) {
        encoder.set_fraction_lost(0.05);
    }
    if (in->OnMediaChange(AudioMedia(1, 48000, kFrame, AudioMedia::PCM_S16LE)) != Error::Success ||
        in->OnStart() != Error::Success) {
        state.SkipWithError("the filters did not start");
        return;
    }
    const auto& pcm = Speech();
    std::vector<std::uint8_t> frame(2 * kFrame);
    std::size_t at = 0;
    for (auto _ : state) {
        std::memcpy(frame.data(), &pcm[at], frame.size());
        at = (at + kFrame) % pcm.size();
        mem_block block;
        block.data = frame.data();
        block.length = static_cast<std::uint32_t>(frame.size());
        if (in->OnFrame(&block) != Error::Success) {
            state.SkipWithError("a frame failed");
            break;
        }
    }
    in->OnStop();
    benchmark::DoNotOptimize(sink.samples);
}

void BM_Libopus(benchmark::State& state) {
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    OpusDecoder* dec = opus_decoder_create(48000, 1, &error);
    opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(kBitrate));
    opus_encoder_ctl(enc, OPUS_SET_VBR(1));
    opus_encoder_ctl(enc, OPUS_SET_PREDICTION_DISABLED(0));
    opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(5));
    opus_encoder_ctl(enc, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    const auto& pcm = Speech();
    std::vector<std::int16_t> frame(kFrame);
    std::vector<std::int16_t> out(kFrame);
    std::vector<unsigned char> packet(1024);
    std::size_t at = 0;
    std::uint64_t samples = 0;
    for (auto _ : state) {
        std::memcpy(frame.data(), &pcm[at], 2 * kFrame);
        at = (at + kFrame) % pcm.size();
        const int length = opus_encode(enc, frame.data(), kFrame, packet.data(), 1024);
        const int made = opus_decode(dec, packet.data(), length, out.data(), kFrame, 0);
        samples += static_cast<std::uint64_t>(made);
    }
    benchmark::DoNotOptimize(samples);
    opus_decoder_destroy(dec);
    opus_encoder_destroy(enc);
}

BENCHMARK(BM_OpusFilters)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Libopus)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("Opus filters", "libopus");
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    if (!reporter.RunBenchmarks(count, args.data())) {
        return 1;
    }
    reporter.PrintRatio("encode + decode, 20 ms at 48 kHz, 32 kbit/s", "BM_OpusFilters",
                        "BM_Libopus", 1.1, zor::bench::Items{1, "frame", 0});
    if (const auto ns = reporter.Nanoseconds("BM_OpusFilters")) {
        const double factor = 20e6 / *ns;
        reporter.PrintNote("Opus filters real-time factor: %.0fx (target >= 50) %s\n", factor,
                           factor >= 50 ? "met" : "MISSED");
    }
    return 0;
}
