/*
 * Drives the G.711 encoder filter and the mu-law and A-law decoder filters directly, with a
 * recording sink behind them. Where audio flows, a test connects the sink, offers media through
 * OnMediaChange, calls OnStart and then pushes blocks through OnFrame, checking the returned Error
 * and what the sink collected. The round trip feeds the encoder's recorded blocks into a decoder
 * and takes its expected samples from spandsp. The remaining tests pin payload gathering, size
 * limits, refused media and the announced payload type. Each test builds its own filters and
 * sinks, so no stream state carries over.
 */
#include "zor/medialib/ALawDecoderFilter.h"
#include "zor/medialib/G711EncoderFilter.h"
#include "zor/medialib/MuLawDecoderFilter.h"

#include "CodecTestSinks.h"
#include "SpeechLike.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <cstring>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using test::CodecBlockSink;
using test::CodecConnect;
using test::CodecIn;

// Takes the bytes by value because the block needs a mutable pointer. That pointer refers to the
// local copy, so the block's data is valid only until OnFrame returns.
Error SendBlock(Filter& f, std::string bytes, std::uint16_t seq = 1, std::uint32_t stamp = 160,
                std::int64_t time = 0) {
    mem_block b;
    b.data = reinterpret_cast<std::uint8_t*>(bytes.data());
    b.length = static_cast<std::uint32_t>(bytes.size());
    b.sequence_number = seq;
    b.timestamp = stamp;
    b.time = time;
    return CodecIn(f).OnFrame(&b);
}

// Views the samples as raw bytes in host order, two per sample, so 160 samples become the 320-byte
// block the encoder expects.
std::string Pcm(const std::vector<std::int16_t>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

// Inverse of Pcm. The copy avoids reading 16-bit values through a possibly misaligned char
// pointer, and an odd trailing byte is dropped: 3 bytes give one sample.
std::vector<std::int16_t> Samples(const std::string& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// One companding law: what the filters are told, what the encoder must announce, and the spandsp
// pair that serves as reference. All fields of a row must belong to the same law.
struct LawCase {
    G711Mode mode;
    PayloadClass payloadClass;
    std::uint8_t staticType;
    std::uint8_t (*encode)(int);
    std::int16_t (*decode)(std::uint8_t);
};

class G711RoundTrip : public ::testing::TestWithParam<LawCase> {};

// Speech through our encoder filter and decoder filter equals spandsp's
// compress-then-expand, sample for sample, frame by frame.
TEST_P(G711RoundTrip, FiltersAgreeWithSpandsp) {
    const LawCase& c = GetParam();
    G711EncoderFilter encoder;
    CodecBlockSink coded;
    CodecConnect(encoder, coded);
    // Chosen before the media is offered, because the announcement checked below must already
    // carry this law's payload class and type.
    encoder.SetEncodingMode(c.mode);
    ASSERT_EQ(CodecIn(encoder).OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::Success);
    ASSERT_EQ(CodecIn(encoder).OnStart(), Error::Success);
    // Null if nothing was announced or the media is of another kind, so the assertion guards the
    // reads that follow.
    const auto* announced = dynamic_cast<const CompressedMedia*>(coded.media.get());
    ASSERT_NE(announced, nullptr);
    EXPECT_EQ(announced->payload_class, c.payloadClass);
    EXPECT_EQ(announced->payload_type, c.staticType);
    EXPECT_EQ(announced->ticks_per_frame, 160u);

    // The loop consumes 50 frames of 160 samples, so the signal must hold at least 8000; the last
    // frame covers 7840 to 7999.
    const std::vector<std::int16_t> speech = zor::test::SpeechLikeSignal(8000, 8000, 4);
    for (int f = 0; f < 50; ++f) {
        std::vector<std::int16_t> frame(speech.begin() + f * 160, speech.begin() + f * 160 + 160);
        mem_block b;
        std::string bytes = Pcm(frame);
        b.data = reinterpret_cast<std::uint8_t*>(bytes.data());
        b.length = 320;
        // 160 samples at 8000 Hz last 20 ms, which makes the step nanoseconds. Frame 49 carries
        // 980'000'000, and the encoder must pass it on unchanged.
        b.time = f * 20'000'000LL;
        ASSERT_EQ(CodecIn(encoder).OnFrame(&b), Error::Success);
    }
    ASSERT_EQ(coded.blocks.size(), 50u);
    EXPECT_EQ(coded.types[0], 3);
    EXPECT_EQ(coded.payloadTypes[0], c.staticType);
    EXPECT_EQ(coded.times[49], 49 * 20'000'000LL);

    std::unique_ptr<AudioDecoderFilter> decoder;
    if (c.mode == G711_MULAW) {
        decoder = std::make_unique<MuLawDecoderFilter>();
    } else {
        decoder = std::make_unique<ALawDecoderFilter>();
    }
    CodecBlockSink pcm;
    CodecConnect(*decoder, pcm);
    CompressedMedia media(true, c.payloadClass, c.staticType, 8000, 64000);
    ASSERT_EQ(CodecIn(*decoder).OnMediaChange(media), Error::Success);
    const auto* out = dynamic_cast<const AudioMedia*>(pcm.media.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->clock_rate, 8000u);
    EXPECT_EQ(out->ticks_per_frame, 160u);  // kept from construction
    ASSERT_EQ(CodecIn(*decoder).OnStart(), Error::Success);
    // Sequence numbers run from 1 and timestamps from 160 in steps of 160, so the decoder sees a
    // stream without gaps.
    for (std::size_t f = 0; f < coded.blocks.size(); ++f) {
        ASSERT_EQ(SendBlock(*decoder, coded.blocks[f], static_cast<std::uint16_t>(f + 1),
                            static_cast<std::uint32_t>(160 * (f + 1))),
                  Error::Success);
    }
    ASSERT_EQ(pcm.blocks.size(), 50u);
    for (int f = 0; f < 50; ++f) {
        const std::vector<std::int16_t> got = Samples(pcm.blocks[static_cast<std::size_t>(f)]);
        ASSERT_EQ(got.size(), 160u);
        for (int i = 0; i < 160; ++i) {
            const std::int16_t x = speech[static_cast<std::size_t>(f * 160 + i)];
            // G.711 is lossy, so the reference is the companded sample and not x itself. Coding
            // works sample by sample without delay, so output index i lines up with input index i.
            ASSERT_EQ(got[static_cast<std::size_t>(i)], c.decode(c.encode(x)))
                << "frame " << f << " sample " << i;
        }
    }
}

// 0 and 8 are the static RTP payload types of PCMU and PCMA.
INSTANTIATE_TEST_SUITE_P(
    Laws, G711RoundTrip,
    ::testing::Values(LawCase{G711_MULAW, PayloadClass::PCMU, 0, linear_to_ulaw, ulaw_to_linear},
                      LawCase{G711_ALAW, PayloadClass::PCMA, 8, linear_to_alaw, alaw_to_linear}));

TEST(G711Decoders, TwentyAndTenMillisecondPayloads) {
    MuLawDecoderFilter decoder;
    CodecBlockSink sink;
    CodecConnect(decoder, sink);
    CompressedMedia media(true, PayloadClass::PCMU, 0, 8000, 64000);
    media.ticks_per_frame = 160;
    ASSERT_EQ(CodecIn(decoder).OnMediaChange(media), Error::Success);
    ASSERT_EQ(CodecIn(decoder).OnStart(), Error::Success);
    ASSERT_EQ(SendBlock(decoder, std::string(160, '\0'), 1, 160), Error::Success);
    ASSERT_EQ(sink.blocks.size(), 1u);
    // Mu-law codes are stored inverted: 0x00 becomes 0xFF, meaning negative, segment 7, step 15.
    // That gives ((15 * 8 + 132) << 7) - 132 = 32124, negated. 0x80 differs only in the sign bit
    // and yields +32124.
    EXPECT_EQ(Samples(sink.blocks[0]), std::vector<std::int16_t>(160, -32124));
    // A 10-ms payload waits for the next one instead of being refused.
    ASSERT_EQ(SendBlock(decoder, std::string(80, '\x80'), 2, 240), Error::Success);
    EXPECT_EQ(sink.blocks.size(), 1u);
    ASSERT_EQ(SendBlock(decoder, std::string(80, '\x80'), 3, 320), Error::Success);
    ASSERT_EQ(sink.blocks.size(), 2u);
    EXPECT_EQ(Samples(sink.blocks[1]), std::vector<std::int16_t>(160, 32124));
}

TEST(G711Decoders, RefuseOtherMediaAndLongPayloads) {
    ALawDecoderFilter alaw;
    MuLawDecoderFilter mulaw;
    CodecBlockSink sink;
    CodecConnect(alaw, sink);
    EXPECT_EQ(CodecIn(alaw).OnMediaChange(CompressedMedia(true, PayloadClass::PCMU, 0, 8000, 0)),
              Error::MediaNotSupported);
    EXPECT_EQ(CodecIn(mulaw).OnMediaChange(CompressedMedia(true, PayloadClass::PCMA, 8, 8000, 0)),
              Error::MediaNotSupported);
    // The right law at the wrong clock rate is refused too.
    EXPECT_EQ(CodecIn(alaw).OnMediaChange(CompressedMedia(true, PayloadClass::PCMA, 8, 16000, 0)),
              Error::MediaNotSupported);
    ASSERT_EQ(CodecIn(alaw).OnMediaChange(CompressedMedia(true, PayloadClass::PCMA, 8, 8000, 0)),
              Error::Success);
    ASSERT_EQ(CodecIn(alaw).OnStart(), Error::Success);
    // 1600 bytes is the first refused length, 1599 still passes. The count of 9 below also shows
    // that the refused payload left nothing pending: a single kept byte would complete a tenth
    // block.
    EXPECT_EQ(SendBlock(alaw, std::string(1600, '\0')), Error::NotConfigured);
    EXPECT_EQ(SendBlock(alaw, std::string(1599, '\0')), Error::Success);
    EXPECT_EQ(sink.blocks.size(), 9u);  // 1599 = 9 x 160 + 159 pending
    EXPECT_STREQ(alaw.GetFilterName(), "ALawDecoderFilter");
    EXPECT_STREQ(mulaw.GetFilterName(), "MuLawDecoderFilter");
}

// The first row is the plain 20 ms case; the others vary frame size, rate, channels or sample
// format. 100 samples would be 12.5 ms and 8000 a full second, both refused, while 7984 (998 ms)
// is accepted.
TEST(G711Encoder, MediaChecks) {
    struct {
        AudioMedia media;
        Error expected;
    } const cases[] = {
        {AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE), Error::Success},
        {AudioMedia(1, 8000, 100, AudioMedia::PCM_S16LE), Error::MediaNotSupported},
        {AudioMedia(1, 8000, 8000, AudioMedia::PCM_S16LE), Error::MediaNotSupported},
        {AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE), Error::MediaNotSupported},
        {AudioMedia(2, 8000, 160, AudioMedia::PCM_S16LE), Error::MediaNotSupported},
        {AudioMedia(1, 8000, 160, AudioMedia::FLOAT32), Error::MediaNotSupported},
        {AudioMedia(1, 8000, 7984, AudioMedia::PCM_S16LE), Error::Success},
    };
    // A fresh encoder per row keeps an earlier accepted media from influencing the next result.
    for (const auto& c : cases) {
        G711EncoderFilter encoder;
        CodecBlockSink sink;
        CodecConnect(encoder, sink);
        EXPECT_EQ(CodecIn(encoder).OnMediaChange(c.media), c.expected) << c.media.ticks_per_frame;
    }
    G711EncoderFilter encoder;
    CodecBlockSink sink;
    CodecConnect(encoder, sink);
    EXPECT_EQ(CodecIn(encoder).OnMediaChange(CompressedMedia(true, PayloadClass::PCMU, 0, 8000, 0)),
              Error::MediaNotSupported);
}

TEST(G711Encoder, ModeAndPayloadTypeAndFrameSize) {
    G711EncoderFilter encoder;
    CodecBlockSink sink;
    CodecConnect(encoder, sink);
    // Before any media: 22.
    EXPECT_EQ(SendBlock(encoder, std::string(320, '\0')), Error::NotConfigured);
    encoder.SetEncodingMode(G711_ALAW);
    // Replaces the static type 8 that A-law announces by default; the announcement and the sent
    // blocks must both show 18.
    encoder.SetPType(18);
    ASSERT_EQ(CodecIn(encoder).OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::Success);
    const auto* media = dynamic_cast<const CompressedMedia*>(sink.media.get());
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->payload_class, PayloadClass::PCMA);
    EXPECT_EQ(media->payload_type, 18u);
    ASSERT_EQ(CodecIn(encoder).OnStart(), Error::Success);
    // Not exactly one frame: refused with 5, nothing sent.
    EXPECT_EQ(SendBlock(encoder, std::string(318, '\0')), Error::NotCarriedOut);
    // One sample short (159) or one too many (161) is refused. Unlike the decoders, the encoder
    // does not gather partial input.
    EXPECT_EQ(SendBlock(encoder, std::string(322, '\0')), Error::NotCarriedOut);
    EXPECT_TRUE(sink.blocks.empty());
    ASSERT_EQ(SendBlock(encoder, std::string(320, '\0')), Error::Success);
    ASSERT_EQ(sink.blocks.size(), 1u);
    // Zero encodes as the positive sign bit 0x80 with the alternate bits toggled by 0x55, giving
    // 0xD5.
    EXPECT_EQ(sink.blocks[0], std::string(160, '\xD5'));  // A-law zero
    EXPECT_EQ(sink.payloadTypes[0], 18);
    // A refused media change keeps the configuration.
    EXPECT_EQ(CodecIn(encoder).OnMediaChange(AudioMedia(1, 8000, 100, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    // Still accepted at 160 samples without another OnStart, so the refusal disturbed neither the
    // frame size nor the running state.
    EXPECT_EQ(SendBlock(encoder, std::string(320, '\0')), Error::Success);
    EXPECT_EQ(sink.blocks.size(), 2u);
}

}  // namespace
}  // namespace zor::medialib
