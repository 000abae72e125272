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

#include "CodecBench.h"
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
    static const std::vector<std::int16_t> pcm = zor::bench::CodecBenchSpeech(48000);
    return pcm;
}

void BM_OpusFilters(benchmark::State& state) {
    OpusEncoderFilter encoder;
    OpusDecoderFilter decoder;
    encoder.SetPType(111);
    encoder.set_bitrate(kBitrate);
    encoder.set_inband_fec(true, true);
    for (int i = 0; i < 20; ++i) {
        encoder.set_fraction_lost(0.05);
    }
    zor::bench::RunCodecFilters(state, encoder, decoder, 48000, kFrame, Speech());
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
    if (!reporter.RunInterleaved(argc, argv)) {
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
