#include "zor/medialib/OpusDecoderFilter.h"

#include "CodecTestSinks.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/OpusEncoderFilter.h"
#include "zor/medialib/SoftwareOpusDecoder.h"
#include "zor/medialib/SoftwareOpusEncoder.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace zor::medialib {
namespace {

// Samples in 20 ms of mono sound at 48000 Hz; as 16-bit PCM that is 1920 bytes.
constexpr int kFrame = 960;

std::vector<std::int16_t> OpusDecoderTestSignal(int frames) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * kFrame);
    // Eight harmonics of 170 Hz, swelling four times a second, resemble a voice. The harmonics sum
    // to less than 2.72 and the swell factor to at most 1, so the peak stays under 5000 x 2.72 =
    // 13600 and fits 16 bits.
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const double t = i / 48000.0;
        double v = 0;
        for (int h = 1; h <= 8; ++h) {
            v += std::sin(2 * M_PI * 170.0 * h * t) / h;
        }
        pcm[i] = static_cast<std::int16_t>(5000 * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t)) * v);
    }
    return pcm;
}

std::vector<std::vector<std::uint8_t>> OpusDecoderTestPackets(const std::vector<std::int16_t>& pcm,
                                                              bool fec) {
    opus::SoftwareOpusEncoder encoder(1, 48000, fec);
    encoder.set_bitrate(32000);
    encoder.set_signal_type(opus::OpusEncoderBase::VOICE);
    // libopus adds recovery data for the previous frame only when it expects loss, so the FEC flag
    // alone would not be enough.
    encoder.set_packet_lost(fec ? 20 : 0);
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::uint8_t> buffer(1024);
    // Takes whole frames only; a shorter rest at the end is left out.
    for (std::size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
        int length = 0;
        EXPECT_TRUE(encoder.encode(&pcm[at], buffer, length));
        packets.emplace_back(buffer.begin(), buffer.begin() + length);
    }
    return packets;
}

struct OpusDecoderFixture : ::testing::Test {
    void SetUp() override {
        // The output is connected before anything is sent, so that the sink sees the media change
        // too. The input pointer belongs to the filter and is not to be deleted.
        ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
        input = dynamic_cast<IPutBufferPin*>(filter.get_pin(IN_PIN_NAME));
        ASSERT_NE(input, nullptr);
    }
    void Start() {
        ASSERT_EQ(input->OnMediaChange(CompressedMedia(true, PayloadClass::OPUS, 111, 48000, 0)),
                  Error::Success);
        ASSERT_EQ(input->OnStart(), Error::Success);
    }
    Error Push(std::vector<std::uint8_t> payload, std::uint16_t seq, std::uint32_t stamp) {
        // The block merely points at the payload, which is a copy living until this call returns.
        // An empty payload goes in as null with length 0.
        mem_block block;
        block.data = payload.empty() ? nullptr : payload.data();
        block.length = static_cast<std::uint32_t>(payload.size());
        block.sequence_number = seq;
        block.timestamp = stamp;
        return input->OnFrame(&block);
    }

    OpusDecoderFilter filter;
    test::CodecPcmSink sink;
    IPutBufferPin* input = nullptr;
};

TEST_F(OpusDecoderFixture, MediaChangeAcceptsOpusOnlyAndScalesTheFrame) {
    EXPECT_EQ(input->OnMediaChange(CompressedMedia(true, PayloadClass::PCMU, 0, 8000, 64000)),
              Error::MediaNotSupported);
    EXPECT_EQ(input->OnMediaChange(AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    // A refused format must not be announced downstream.
    EXPECT_EQ(sink.media_seen, nullptr);
    struct Case {
        unsigned rate;
        unsigned ticks;
        unsigned out;
    };
    // The frame length is rescaled to the 48000 Hz output: 320 ticks at 16000 Hz are 20 ms, so 320
    // x 48000 / 16000 = 960. A rate or frame length of 0 gives no duration, and the 20 ms frame of
    // 960 is used.
    for (const Case& c : {Case{48000, 960, 960}, Case{48000, 1920, 1920}, Case{16000, 320, 960},
                          Case{48000, 0, 960}, Case{0, 960, 960}}) {
        CompressedMedia media(true, PayloadClass::OPUS, 111, c.rate, 0);
        media.ticks_per_frame = c.ticks;
        ASSERT_EQ(input->OnMediaChange(media), Error::Success);
        const auto* audio = dynamic_cast<const AudioMedia*>(sink.media_seen.get());
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->clock_rate, 48000u);
        EXPECT_EQ(audio->ticks_per_frame, c.out) << c.rate << " " << c.ticks;
        EXPECT_EQ(audio->channels, 1u);
    }
}

TEST_F(OpusDecoderFixture, DecodesLikeLibopusFrameByFrame) {
    const auto pcm = OpusDecoderTestSignal(30);
    const auto packets = OpusDecoderTestPackets(pcm, false);
    Start();
    for (std::size_t i = 0; i < packets.size(); ++i) {
        ASSERT_EQ(Push(packets[i], static_cast<std::uint16_t>(100 + i), 4000 + 960 * i),
                  Error::Success);
    }
    ASSERT_EQ(sink.lengths.size(), packets.size());
    for (auto length : sink.lengths) {
        EXPECT_EQ(length, 1920u);
    }
    // A decoder carries state from packet to packet, so the samples match exactly only if the
    // oracle gets the same packets in the same order from a fresh start.
    opus::SoftwareOpusDecoder oracle(1, 48000);
    std::vector<std::int16_t> expected(pcm.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        oracle.decode(packets[i].data(), packets[i].size(), &expected[i * kFrame], kFrame, false);
    }
    EXPECT_EQ(sink.samples, expected);
}

TEST_F(OpusDecoderFixture, ALostPacketIsRecoveredFromTheNextOnesFec) {
    const auto pcm = OpusDecoderTestSignal(30);
    const auto packets = OpusDecoderTestPackets(pcm, true);
    // The sequence numbers jump from 511 to 513 and the stamps by 1920 instead of 960, which tells
    // the filter that one frame is missing.
    constexpr std::size_t kLost = 12;
    Start();
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (i == kLost) {
            continue;
        }
        ASSERT_EQ(Push(packets[i], static_cast<std::uint16_t>(500 + i), 960 * (i + 1)),
                  Error::Success)
            << i;
    }
    // The gap is filled: as many frames as were sent.
    ASSERT_EQ(sink.samples.size(), pcm.size());

    // The same through libopus by hand: FEC for the gap, then the packet.
    OpusDecoder* dec = opus_decoder_create(48000, 1, nullptr);
    std::vector<std::int16_t> expected(pcm.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (i == kLost) {
            continue;
        }
        // The packet after the gap is decoded twice, and the order matters: first with the FEC
        // flag, which yields frame 12, then normally for frame 13. The other way round the
        // decoder's state would already be past the gap.
        if (i == kLost + 1) {
            ASSERT_EQ(opus_decode(dec, packets[i].data(), packets[i].size(),
                                  &expected[kLost * kFrame], kFrame, 1),
                      kFrame);
        }
        ASSERT_EQ(opus_decode(dec, packets[i].data(), packets[i].size(), &expected[i * kFrame],
                              kFrame, 0),
                  kFrame);
    }
    opus_decoder_destroy(dec);
    EXPECT_EQ(sink.samples, expected);

    // And the recovered frame is near what the lost packet held.
    opus::SoftwareOpusDecoder all(1, 48000);
    std::vector<std::int16_t> reference(pcm.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        all.decode(packets[i].data(), packets[i].size(), &reference[i * kFrame], kFrame, false);
    }
    // Signal energy against error energy over the lost frame alone. More than 3 dB means that the
    // error holds less than about half the signal's energy. The floor of 1.0 avoids a division by
    // zero on a perfect match.
    double s = 0;
    double n = 0;
    for (std::size_t i = kLost * kFrame; i < (kLost + 1) * kFrame; ++i) {
        s += double(reference[i]) * reference[i];
        n += double(sink.samples[i] - reference[i]) * (sink.samples[i] - reference[i]);
    }
    EXPECT_GT(10 * std::log10(s / std::max(n, 1.0)), 3.0);
}

TEST_F(OpusDecoderFixture, PacketOfThreeFramesGivesThreeBlocks) {
    const auto pcm = OpusDecoderTestSignal(3);
    const auto packets = OpusDecoderTestPackets(pcm, false);
    OpusRepacketizer* rp = opus_repacketizer_create();
    // The repacketizer keeps pointers into the packets and copies nothing until
    // opus_repacketizer_out(), so they must stay alive until then.
    for (const auto& p : packets) {
        ASSERT_EQ(opus_repacketizer_cat(rp, p.data(), p.size()), OPUS_OK);
    }
    std::vector<std::uint8_t> joined(4000);
    const int length = opus_repacketizer_out(rp, joined.data(), joined.size());
    opus_repacketizer_destroy(rp);
    ASSERT_GT(length, 0);
    joined.resize(length);
    ASSERT_EQ(joined[0] & 3, 3);  // code 3
    Start();
    ASSERT_EQ(Push(joined, 7, 960), Error::Success);
    // The 60 ms are delivered in 20 ms blocks of 1920 bytes, not as one of 5760.
    EXPECT_EQ(sink.lengths, (std::vector<std::uint32_t>{1920, 1920, 1920}));
}

TEST_F(OpusDecoderFixture, UnreadablePacketsAreRefused) {
    Start();
    struct Case {
        std::vector<std::uint8_t> payload;
        const char* what;
    };
    // The low two bits of the first byte are the code that says how frames are packed. Code 1
    // means two frames of equal size, so the single byte left after 0x79 cannot be shared out.
    const Case cases[] = {
        {{}, "empty"},
        {{0x7b}, "code 3 without its count byte"},
        {{0x7b, 0x00}, "code 3 with no frames"},
        {{0x1b, 0x03, 0, 0, 0}, "three 60 ms frames: over 120 ms"},
        {{0x79, 0xff}, "code 1 with an odd length"},
    };
    // Numbers and stamps advance as in an unbroken stream, so that the payload is the reason for a
    // refusal.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NE(Push(cases[i].payload, static_cast<std::uint16_t>(10 + i), 960 * (i + 1)),
                  Error::Success)
            << cases[i].what;
    }
    EXPECT_TRUE(sink.lengths.empty());
}

// A coder of 20 ms packets whose FEC decode makes `fecSamples`.
class ShortFecOpusCoder : public opus::OpusDecoderBase {
public:
    explicit ShortFecOpusCoder(unsigned fecSamples) : m_fecSamples(fecSamples) {}
    int get_samples_per_frame(const std::uint8_t*) const override { return kFrame; }
    int get_number_of_frames(const std::uint8_t*, std::uint32_t length) const override {
        return length > 0 ? 1 : 0;
    }
    int get_number_of_samples(const std::uint8_t*, std::uint32_t length) const override {
        return length > 0 ? kFrame : 0;
    }
    unsigned decode(const std::uint8_t*, std::uint32_t, std::int16_t* out, std::uint32_t max,
                    bool fec) override {
        // Writes 1 for recovered samples and 2 for ordinary ones, so the output shows which call
        // made them, and never more than the room given.
        const unsigned n = std::min<unsigned>(fec ? m_fecSamples : kFrame, max);
        std::fill(out, out + n, fec ? 1 : 2);
        return n;
    }
    unsigned plc(std::int16_t*, std::uint32_t) override { return 0; }

private:
    unsigned m_fecSamples;
};

TEST(OpusDecoderFilter, GapFailsWhenFecAndPacketDoNotMakeTheExpectedCount) {
    for (unsigned fecSamples : {960u, 480u, 0u}) {
        OpusDecoderFilter filter;
        // The factory is set before the media change and the start, so that the filter has no real
        // coder by the time packets come.
        filter.SetCoderFactoryForTest(
            [fecSamples](int, int) { return std::make_unique<ShortFecOpusCoder>(fecSamples); });
        test::CodecPcmSink sink;
        ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
        auto* input = dynamic_cast<IPutBufferPin*>(filter.get_pin(IN_PIN_NAME));
        ASSERT_EQ(input->OnMediaChange(CompressedMedia(true, PayloadClass::OPUS, 111, 48000, 0)),
                  Error::Success);
        ASSERT_EQ(input->OnStart(), Error::Success);
        std::vector<std::uint8_t> packet{0x78, 1, 2};
        mem_block block;
        block.data = packet.data();
        block.length = 3;
        block.sequence_number = 1;
        block.timestamp = 960;
        ASSERT_EQ(input->OnFrame(&block), Error::Success);
        block.sequence_number = 3;  // one packet lost
        // The stamps differ by 1920: 960 for the lost packet and 960 for this one. With 480
        // recovered samples the two decodes make 1440, so the call fails and neither part is
        // delivered; the sink keeps the first packet's 960.
        block.timestamp = 2880;
        const Error result = input->OnFrame(&block);
        if (fecSamples == 960) {
            EXPECT_EQ(result, Error::Success);
            ASSERT_EQ(sink.samples.size(), 3u * kFrame);
            EXPECT_EQ(sink.samples[kFrame], 1);      // recovered
            EXPECT_EQ(sink.samples[2 * kFrame], 2);  // the packet itself
        } else {
            EXPECT_EQ(result, Error::NotCarriedOut) << fecSamples;
            EXPECT_EQ(sink.samples.size(), 1u * kFrame);
        }
    }
}

TEST(OpusDecoderFilter, WithoutACoderEveryPacketIsRefused) {
    OpusDecoderFilter filter;
    // The media change still succeeds, as it needs no coder. The result of the start is left open;
    // what counts is that the packet fails and no sound comes out.
    filter.SetCoderFactoryForTest([](int, int) { return nullptr; });
    test::CodecPcmSink sink;
    ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    auto* input = dynamic_cast<IPutBufferPin*>(filter.get_pin(IN_PIN_NAME));
    ASSERT_EQ(input->OnMediaChange(CompressedMedia(true, PayloadClass::OPUS, 111, 48000, 0)),
              Error::Success);
    input->OnStart();
    std::vector<std::uint8_t> packet{0x78, 1, 2, 3};
    mem_block block;
    block.data = packet.data();
    block.length = 4;
    block.sequence_number = 1;
    EXPECT_NE(input->OnFrame(&block), Error::Success);
    EXPECT_TRUE(sink.lengths.empty());
}

// The encoder filter's packets through the decoder filter, as in a call.
TEST(OpusDecoderFilter, EncoderFilterToDecoderFilter) {
    OpusEncoderFilter encoder;
    OpusDecoderFilter decoder;
    test::CodecPcmSink sink;
    // Media change, start and stop are given to the encoder alone and have to travel through both
    // filters; the sink's description below shows that the format did.
    ASSERT_EQ(encoder.get_pin(OUT_PIN_NAME)->connect(decoder.get_pin(IN_PIN_NAME)), Error::Success);
    ASSERT_EQ(decoder.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    auto* in = dynamic_cast<IPutBufferPin*>(encoder.get_pin(IN_PIN_NAME));
    encoder.SetPType(111);
    encoder.set_bitrate(24000);
    ASSERT_EQ(in->OnMediaChange(AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)), Error::Success);
    ASSERT_EQ(in->OnStart(), Error::Success);
    const auto pcm = OpusDecoderTestSignal(10);
    // The encoder's packets carry no RTP numbers yet: each one stands alone.
    for (std::size_t f = 0; f < 10; ++f) {
        std::vector<std::uint8_t> bytes(1920);
        std::memcpy(bytes.data(), &pcm[f * kFrame], 1920);
        mem_block block;
        block.data = bytes.data();
        block.length = 1920;
        ASSERT_EQ(in->OnFrame(&block), Error::Success);
    }
    in->OnStop();
    const auto* audio = dynamic_cast<const AudioMedia*>(sink.media_seen.get());
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->clock_rate, 48000u);
    // Ten frames in, ten out: 9600 samples. Blocks without numbers must not be taken for a gap or
    // a repeat, which would add or drop frames.
    EXPECT_EQ(sink.samples.size(), pcm.size());
}

}  // namespace
}  // namespace zor::medialib
