// The G.722.1 frame coder of lib/platform: decoded by libavcodec's Siren decoder as an
// independent oracle, round trips in every carried mode, and decoding of arbitrary bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "G7221TestSignal.h"
#include "TestFiles.h"
#include "zor/platform/G7221Codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace zor::medialib::test {
namespace {

using zor::platform::G7221FrameDecoder;
using zor::platform::G7221FrameEncoder;

struct CodedSignal {
    std::vector<std::int16_t> input;
    std::vector<std::vector<std::int16_t>> frames;  // words per frame
    std::vector<std::int16_t> decoded;              // our decoder
};

CodedSignal Code(std::vector<std::int16_t> input, unsigned samples_per_frame, unsigned regions,
                 unsigned bits) {
    CodedSignal s;
    s.input = std::move(input);
    const std::size_t frame_count = s.input.size() / samples_per_frame;
    G7221FrameEncoder encoder(samples_per_frame);
    G7221FrameDecoder decoder(samples_per_frame);
    const unsigned words = (bits + 15) / 16;
    std::vector<std::int16_t> out(samples_per_frame);
    for (std::size_t f = 0; f < frame_count; ++f) {
        std::vector<std::int16_t> frame(words);
        EXPECT_TRUE(encoder.EncodeFrame(s.input.data() + f * samples_per_frame, samples_per_frame,
                                        bits, regions, frame.data(), frame.size()));
        EXPECT_TRUE(decoder.DecodeFrame(frame.data(), frame.size(), bits, regions, false,
                                        out.data(), out.size()));
        s.decoded.insert(s.decoded.end(), out.begin(), out.end());
        s.frames.push_back(std::move(frame));
    }
    return s;
}

CodedSignal Code(unsigned samples_per_frame, unsigned regions, unsigned bits, int rate,
                 std::size_t frame_count) {
    return Code(G7221Speech(frame_count * samples_per_frame, rate), samples_per_frame, regions,
                bits);
}

// Six seconds of a recorded prompt (asterisk-core-sounds-en-g722), decoded by ffmpeg and
// resampled to `rate`; empty when that fails.
std::vector<std::int16_t> RecordedSpeech(int rate) {
    const std::string prompt = "/usr/share/asterisk/sounds/en_US_f_Allison/demo-congrats.g722";
    zor::test::TempDir dir;
    const std::string raw = dir.Path("speech.raw");
    const auto tool = zor::test::RunTool(
        "ffmpeg -nostdin -loglevel error -y -f g722 -i " + zor::test::ShellQuote(prompt) +
        " -t 6 -f s16le -ac 1 -ar " + std::to_string(rate) + " " + zor::test::ShellQuote(raw));
    const std::string bytes = zor::test::ReadWholeFile(raw);
    if (tool.status != 0 || bytes.size() != static_cast<std::size_t>(rate) * 6 * 2) {
        return {};
    }
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
}

struct AvDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// 14 regions, 320 samples and 320 bits per frame: the shape libavcodec's Siren decoder reads,
// one 40-octet packet per frame with the words big-endian. Below one bit per sample the
// categorisation has no 5/8 adjustment, so both decoders allocate the bits alike.
// Measured between the two decoders: about 20 dB on the synthetic and 35 dB on the recorded
// speech; against the input both decoders reach about 9.5 and 17 dB (one frame later).
struct OracleCase {
    const char* name;
    bool recorded;
    double between_floor_db;
    double input_floor_db;
};

TEST(G7221FrameCoder, LibavcodecSirenDecodesOurFrames) {
    const OracleCase cases[] = {{"synthetic speech", false, 17.0, 8.0},
                                {"recorded speech", true, 31.0, 15.5}};
    for (const OracleCase& c : cases) {
        std::vector<std::int16_t> input =
            c.recorded ? RecordedSpeech(16000) : G7221Speech(150 * 320, 16000);
        ASSERT_FALSE(input.empty()) << c.name;
        const CodedSignal coded = Code(std::move(input), 320, 14, 320);
        const std::size_t frames = coded.frames.size();

        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_SIREN);
        ASSERT_NE(codec, nullptr);
        std::unique_ptr<AVCodecContext, AvDeleter> ctx(avcodec_alloc_context3(codec));
        ctx->sample_rate = 16000;
        av_channel_layout_default(&ctx->ch_layout, 1);
        ASSERT_EQ(avcodec_open2(ctx.get(), codec, nullptr), 0);
        std::unique_ptr<AVPacket, AvDeleter> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, AvDeleter> frame(av_frame_alloc());
        std::vector<float> theirs;
        for (const auto& words : coded.frames) {
            ASSERT_EQ(av_new_packet(packet.get(), 40), 0);
            for (std::size_t i = 0; i < words.size(); ++i) {
                const auto w = static_cast<std::uint16_t>(words[i]);
                packet->data[2 * i] = static_cast<std::uint8_t>(w >> 8);
                packet->data[2 * i + 1] = static_cast<std::uint8_t>(w & 0xFF);
            }
            ASSERT_EQ(avcodec_send_packet(ctx.get(), packet.get()), 0);
            while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
                ASSERT_EQ(frame->format, AV_SAMPLE_FMT_FLT);
                const auto* data = reinterpret_cast<const float*>(frame->data[0]);
                for (int i = 0; i < frame->nb_samples; ++i) {
                    theirs.push_back(data[i] * 32768.0f);
                }
            }
            av_packet_unref(packet.get());
        }
        // Every packet decodes (no frame refused as damaged or short of bits) to one frame.
        ASSERT_EQ(theirs.size(), frames * 320) << c.name;

        // The two decoders share the bit parsing, dequantisation and synthesis; they differ
        // in the noise fill, which libavcodec scales by 1/22 against the coded bins (with our
        // noise fill scaled alike, the outputs agreed to about 85 dB).
        const double between = G7221Snr(coded.decoded, theirs, 0, 0);
        const double ours = G7221Snr(coded.input, coded.decoded, 320, 320);
        const double libav = G7221Snr(coded.input, theirs, 320, 320);
        std::printf(
            "%s: SNR ours/libavcodec %.1f dB; against the input: ours %.1f dB, "
            "libavcodec %.1f dB\n",
            c.name, between, ours, libav);
        EXPECT_GE(between, c.between_floor_db) << c.name;
        EXPECT_GE(ours, c.input_floor_db) << c.name;
        EXPECT_GE(libav, c.input_floor_db) << c.name;
    }
}

struct Mode {
    const char* name;
    unsigned samples_per_frame;
    unsigned regions;
    unsigned bits;  // coded per frame
    unsigned octets;
    int rate;
    double snr_floor_db;  // measured value minus about 1.5 dB
};

// Measured SNRs on the speech-like signal: 9.2, 12.2, 15.4, 9.8, 11.0 and 13.9 dB.
const Mode kModes[] = {
    {"Siren7_16k", 320, 14, 314, 40, 16000, 7.5}, {"G7221_24k", 320, 14, 480, 60, 16000, 10.5},
    {"G7221_32k", 320, 14, 640, 80, 16000, 13.5}, {"AnnexC_24k", 640, 28, 480, 60, 32000, 8.0},
    {"AnnexC_32k", 640, 28, 640, 80, 32000, 9.5}, {"AnnexC_48k", 640, 28, 960, 120, 32000, 12.0},
};

class G7221FrameCoderMode : public ::testing::TestWithParam<Mode> {};

TEST_P(G7221FrameCoderMode, RoundTripKeepsSpeech) {
    const Mode& m = GetParam();
    const CodedSignal coded = Code(m.samples_per_frame, m.regions, m.bits, m.rate, 50);
    for (const auto& words : coded.frames) {
        ASSERT_EQ(words.size() * 2, m.octets);
    }
    const double snr =
        G7221Snr(coded.input, coded.decoded, m.samples_per_frame, m.samples_per_frame);
    RecordProperty("snr_db", std::to_string(snr));
    EXPECT_GE(snr, m.snr_floor_db) << m.name;
}

// The bits past the coded ones are set, and the decoder never reads them.
TEST_P(G7221FrameCoderMode, BitsPastTheFrameAreSetAndIgnored) {
    const Mode& m = GetParam();
    const CodedSignal coded = Code(m.samples_per_frame, m.regions, m.bits, m.rate, 10);
    G7221FrameDecoder a(m.samples_per_frame);
    G7221FrameDecoder b(m.samples_per_frame);
    std::vector<std::int16_t> out_a(m.samples_per_frame);
    std::vector<std::int16_t> out_b(m.samples_per_frame);
    const unsigned spare = m.octets * 8 - m.bits;
    for (auto words : coded.frames) {
        const auto last = static_cast<std::uint16_t>(words.back());
        EXPECT_EQ(last & ((1u << spare) - 1), (1u << spare) - 1);
        ASSERT_TRUE(a.DecodeFrame(words.data(), words.size(), m.bits, m.regions, false,
                                  out_a.data(), out_a.size()));
        words.back() = static_cast<std::int16_t>(last & ~((1u << spare) - 1));
        ASSERT_TRUE(b.DecodeFrame(words.data(), words.size(), m.bits, m.regions, false,
                                  out_b.data(), out_b.size()));
        EXPECT_EQ(out_a, out_b);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, G7221FrameCoderMode, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// Recorded speech: six seconds of a prompt of the asterisk-core-sounds-en-g722 package,
// decoded (and for Annex C resampled to 32 kHz) by ffmpeg. Measured: 17.4, 18.7, 19.1, 19.1,
// 19.9 and 20.4 dB.
const double kRecordedSpeechFloorDb[] = {16.0, 17.0, 17.5, 17.5, 18.0, 18.5};

TEST(G7221FrameCoder, RoundTripKeepsRecordedSpeech) {
    for (std::size_t i = 0; i < std::size(kModes); ++i) {
        const Mode& m = kModes[i];
        const std::vector<std::int16_t> input = RecordedSpeech(m.rate);
        ASSERT_FALSE(input.empty()) << m.name;
        G7221FrameEncoder encoder(m.samples_per_frame);
        G7221FrameDecoder decoder(m.samples_per_frame);
        std::vector<std::int16_t> words(m.octets / 2);
        std::vector<std::int16_t> frame(m.samples_per_frame);
        std::vector<std::int16_t> decoded;
        for (std::size_t at = 0; at + m.samples_per_frame <= input.size();
             at += m.samples_per_frame) {
            ASSERT_TRUE(encoder.EncodeFrame(input.data() + at, m.samples_per_frame, m.bits,
                                            m.regions, words.data(), words.size()));
            ASSERT_TRUE(decoder.DecodeFrame(words.data(), words.size(), m.bits, m.regions, false,
                                            frame.data(), frame.size()));
            decoded.insert(decoded.end(), frame.begin(), frame.end());
        }
        const double snr = G7221Snr(input, decoded, m.samples_per_frame, m.samples_per_frame);
        std::printf("%s on recorded speech: %.1f dB\n", m.name, snr);
        EXPECT_GE(snr, kRecordedSpeechFloorDb[i]) << m.name;
    }
}

TEST(G7221FrameCoder, RefusesUnsupportedShapesAndShortRoom) {
    G7221FrameEncoder encoder(320);
    std::vector<std::int16_t> samples(320, 100);
    std::vector<std::int16_t> words(30, 0x1234);
    EXPECT_FALSE(encoder.EncodeFrame(samples.data(), 320, 480, 28, words.data(), words.size()));
    EXPECT_FALSE(encoder.EncodeFrame(samples.data(), 319, 480, 14, words.data(), words.size()));
    EXPECT_FALSE(encoder.EncodeFrame(samples.data(), 320, 480, 14, words.data(), 29));
    EXPECT_EQ(words, std::vector<std::int16_t>(30, 0x1234));
    EXPECT_TRUE(encoder.EncodeFrame(samples.data(), 320, 480, 14, words.data(), 30));

    G7221FrameDecoder decoder(640);
    std::vector<std::int16_t> out(639, 7);
    EXPECT_FALSE(
        decoder.DecodeFrame(words.data(), words.size(), 480, 28, false, out.data(), out.size()));
    EXPECT_EQ(out, std::vector<std::int16_t>(639, 7));
}

// Random and truncated frames decode to bounded output (ASan and UBSan watch the reads).
TEST(G7221FrameCoder, ArbitraryBitsDecode) {
    std::mt19937 random(7);
    for (const Mode& m : kModes) {
        G7221FrameDecoder decoder(m.samples_per_frame);
        std::vector<std::int16_t> out(m.samples_per_frame);
        for (int i = 0; i < 200; ++i) {
            std::vector<std::int16_t> words(m.octets / 2);
            for (auto& w : words) {
                w = static_cast<std::int16_t>(random());
            }
            const std::size_t count = i % 5 == 0 ? random() % words.size() : words.size();
            ASSERT_TRUE(decoder.DecodeFrame(words.data(), count, m.bits, m.regions, i % 7 == 0,
                                            out.data(), out.size()));
        }
    }
}

// A lost frame repeats the last good spectrum once, then fades to silence.
TEST(G7221FrameCoder, LostFramesRepeatOnceThenSilence) {
    const CodedSignal coded = Code(320, 14, 480, 16000, 10);
    G7221FrameDecoder decoder(320);
    std::vector<std::int16_t> out(320);
    for (const auto& words : coded.frames) {
        ASSERT_TRUE(decoder.DecodeFrame(words.data(), words.size(), 480, 14, false, out.data(),
                                        out.size()));
    }
    auto energy = [&] {
        double e = 0;
        for (auto s : out) {
            e += static_cast<double>(s) * s;
        }
        return e;
    };
    ASSERT_TRUE(decoder.DecodeFrame(nullptr, 0, 480, 14, true, out.data(), out.size()));
    EXPECT_GT(energy(), 0.0);
    ASSERT_TRUE(decoder.DecodeFrame(nullptr, 0, 480, 14, true, out.data(), out.size()));
    ASSERT_TRUE(decoder.DecodeFrame(nullptr, 0, 480, 14, true, out.data(), out.size()));
    EXPECT_EQ(energy(), 0.0);
}

}  // namespace
}  // namespace zor::medialib::test
