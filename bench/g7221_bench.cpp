// G.722.1 encode + decode of one 20 ms frame per mode through our coder wrappers, as a
// real-time factor (audio time / coding time on one core; target >= 100x), and our frame
// decoder against libavcodec's Siren decoder on the same 40-octet frames (14 regions, 320
// bits), the one mode both read.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "RatioReporter.h"
#include "zor/medialib/G7221Decoder.h"
#include "zor/medialib/G7221Encoder.h"
#include "zor/platform/G7221Codec.h"

namespace {

// Two measurements share one synthetic voice signal: a full encode and decode for each entry of
// kModes, and a decode-only comparison on frames that are encoded before timing starts. Both Siren
// decoders get the same output of SirenFrames, ours as 16-bit words and libavcodec's as octets, so
// only decoding differs. After the runs, main turns the time of each mode into a real-time factor
// and prints the ratio of the two decoders.
struct Mode {
    const char* name;
    bool annex_c;
    std::uint32_t bitrate;
};

const Mode kModes[] = {{"Siren7_16k", false, 16000}, {"G7221_24k", false, 24000},
                       {"G7221_32k", false, 32000},  {"AnnexC_24k", true, 24000},
                       {"AnnexC_32k", true, 32000},  {"AnnexC_48k", true, 48000}};

// At 20 ms each, these frames make one second of input, which every timed loop repeats.
constexpr std::size_t kFrames = 50;

std::vector<std::int16_t> Speech(std::size_t samples, int rate) {
    std::vector<std::int16_t> out(samples);
    double phase = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The pitch swings between 105 and 155 Hz, so the phase is accumulated sample by sample;
        // computing it as frequency times t would distort the pitch as it moves. The 40th harmonic
        // reaches at most 6,200 Hz, below the 8 kHz limit of 16 kHz sampling.
        phase += 2 * M_PI * (130 + 25 * std::sin(2 * M_PI * 1.3 * t)) / rate;
        double v = 0;
        for (int h = 1; h <= 40; ++h) {
            v += std::sin(h * phase + h * h * 0.7) / (1 + h * 0.3);
        }
        // The harmonic weights add up to about 8.1 and the envelope peaks at 1, so the value stays
        // within about 24,300 and fits 16 bits. A higher gain or more harmonics could overflow the
        // cast.
        out[i] = static_cast<std::int16_t>(3000 * (0.55 + 0.45 * std::sin(8 * M_PI * t)) * v);
    }
    return out;
}

void BM_G7221EncodeDecode(benchmark::State& state) {
    const Mode& m = kModes[state.range(0)];
    zor::medialib::G7221Encoder encoder(m.annex_c);
    zor::medialib::G7221Decoder decoder(m.annex_c);
    encoder.SetBitrate(m.bitrate);
    decoder.SetBitrate(m.bitrate);
    const unsigned n = encoder.samples_per_frame();
    const auto input = Speech(kFrames * n, m.annex_c ? 32000 : 16000);
    // Sized after SetBitrate because the frame length follows from the bit rate: at 24,000 bit/s,
    // 20 ms is 480 bits, which is 60 octets or 30 words.
    std::vector<std::int16_t> words(encoder.bytes_per_frame() / 2);
    std::vector<std::int16_t> out(n);
    std::size_t f = 0;
    for (auto _ : state) {
        encoder.Encode(input.data() + f * n, n, words.data(), words.size());
        decoder.Decode(words.data(), encoder.bytes_per_frame(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
        f = (f + 1) % kFrames;
    }
    state.SetLabel(m.name);
}
// The range holds the indices of kModes and has to match its length, as does the loop in main.
BENCHMARK(BM_G7221EncodeDecode)->DenseRange(0, 5);

std::vector<std::vector<std::int16_t>> SirenFrames() {
    zor::platform::G7221FrameEncoder encoder(320);
    const auto input = Speech(kFrames * 320, 16000);
    std::vector<std::vector<std::int16_t>> frames;
    for (std::size_t f = 0; f < kFrames; ++f) {
        std::vector<std::int16_t> words(20);
        // 320 samples go in and 320 bits come out, which fill the 20 words exactly; over 20 ms
        // that is 16,000 bit/s.
        encoder.EncodeFrame(input.data() + f * 320, 320, 320, 14, words.data(), words.size());
        frames.push_back(words);
    }
    return frames;
}

void BM_SirenDecode_ours(benchmark::State& state) {
    const auto frames = SirenFrames();
    zor::platform::G7221FrameDecoder decoder(320);
    std::vector<std::int16_t> out(320);
    std::size_t f = 0;
    for (auto _ : state) {
        decoder.DecodeFrame(frames[f].data(), 20, 320, 14, false, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        f = (f + 1) % kFrames;
    }
}
BENCHMARK(BM_SirenDecode_ours);

void BM_SirenDecode_libavcodec(benchmark::State& state) {
    const auto frames = SirenFrames();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_SIREN);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 16000;
    av_channel_layout_default(&ctx->ch_layout, 1);
    // This also catches a libavcodec built without the Siren decoder: codec is then null, the
    // context has no codec, and opening it fails.
    if (avcodec_open2(ctx, codec, nullptr) != 0) {
        state.SkipWithError("no siren decoder");
        avcodec_free_context(&ctx);
        return;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const auto& words : frames) {
        std::vector<std::uint8_t> b(40);
        for (std::size_t i = 0; i < 20; ++i) {
            // The decoder reads a byte stream, so each word is written high octet first: 0x1234
            // becomes 0x12, 0x34.
            b[2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(words[i]) >> 8);
            b[2 * i + 1] = static_cast<std::uint8_t>(words[i] & 0xFF);
        }
        bytes.push_back(b);
    }
    std::size_t f = 0;
    for (auto _ : state) {
        // The packet only borrows this memory. bytes has to outlive the loop, and the pointer is
        // cleared before the packet is freed.
        packet->data = bytes[f].data();
        packet->size = 40;
        avcodec_send_packet(ctx, packet);
        // Output is read until the decoder has none left, so that it can accept the next packet.
        while (avcodec_receive_frame(ctx, frame) == 0) {
            benchmark::DoNotOptimize(frame->data[0]);
        }
        f = (f + 1) % kFrames;
    }
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}
BENCHMARK(BM_SirenDecode_libavcodec);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "libavcodec");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    for (int i = 0; i < 6; ++i) {
        const std::string run = "BM_G7221EncodeDecode/" + std::to_string(i);
        if (const auto ns = reporter.Nanoseconds(run)) {
            const double factor = 20e6 / *ns;
            reporter.PrintNote(
                "G.722.1 %s encode+decode: %.0f ns per 20 ms frame, %.0fx real time "
                "(target >= 100x) %s\n",
                kModes[i].name, *ns, factor, factor >= 100 ? "met" : "missed");
        } else {
            reporter.PrintNote("G.722.1 %s encode+decode: not measured\n", kModes[i].name);
        }
    }
    reporter.PrintRatio("Siren frame decode", "BM_SirenDecode_ours", "BM_SirenDecode_libavcodec",
                        std::nullopt, {1, "frame"});
    return 0;
}
