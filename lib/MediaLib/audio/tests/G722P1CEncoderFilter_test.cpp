// The G.722.1 encoder filter: media it takes, one payload per frame with the mode's size,
// the words' byte order, and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "G7221TestSignal.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/G7221Decoder.h"
#include "zor/medialib/G7221Encoder.h"
#include "zor/medialib/G722P1CEncoderFilter.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib::test {
namespace {

// Copies of the block's fields, kept because the block and its data need not outlive the OnFrame
// call.
struct G7221Payload {
    std::vector<std::uint8_t> bytes;
    mem_block_type type;
    std::uint8_t payload_type;
    std::int64_t time;
};

// Records the compressed media and every payload that leaves the encoder. Its media stays null
// until compressed media arrives, which the refusal test uses to show that refused input is not
// announced downstream.
class G7221PayloadSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "G7221PayloadSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        if (const auto* c = dynamic_cast<const CompressedMedia*>(&media)) {
            this->media.reset(c->Clone());
        }
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        payloads.push_back({std::vector<std::uint8_t>(block->data, block->data + block->length),
                            block->type, block->payload_type, block->time});
        return Error::Success;
    }

    std::unique_ptr<CompressedMedia> media;
    std::vector<G7221Payload> payloads;
};

// Holds an encoder filter connected to a sink. Bitrate and payload type are set in the
// constructor, ahead of any Announce, so that the first announced media carries them.
struct EncoderRig {
    explicit EncoderRig(bool annex_c, std::uint32_t bitrate) : filter(annex_c) {
        EXPECT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
        filter.SetBitrate(bitrate);
        filter.SetPType(104);
    }
    Error Announce(unsigned rate, unsigned ticks, unsigned channels = 1) {
        return filter.OnMediaChange(nullptr,
                                    AudioMedia(channels, rate, ticks, AudioMedia::PCM_S16LE));
    }
    // The count is in samples, so the block has twice as many bytes: 319 samples give 638. An odd
    // number of bytes can't be made this way.
    Error Push(const std::int16_t* samples, std::size_t count, std::int64_t time) {
        std::vector<std::uint8_t> bytes(count * 2);
        std::memcpy(bytes.data(), samples, bytes.size());
        mem_block block;
        block.data = bytes.data();
        block.length = static_cast<std::uint32_t>(bytes.size());
        block.time = time;
        return filter.OnFrame(nullptr, &block);
    }

    G722P1CEncoderFilter filter;
    G7221PayloadSink sink;
};

// One row of the mode table. The octets follow from the bitrate and the 20 ms frame: 24000 bit/s /
// 50 frames / 8 bits = 60.
struct EncoderMode {
    const char* name;
    bool annex_c;
    std::uint32_t bitrate;
    unsigned octets;
    double snr_floor_db;
};

const EncoderMode kEncoderModes[] = {
    {"Siren7_16k", false, 16000, 40, 7.5}, {"G7221_24k", false, 24000, 60, 10.5},
    {"G7221_32k", false, 32000, 80, 13.5}, {"AnnexC_24k", true, 24000, 60, 8.0},
    {"AnnexC_32k", true, 32000, 80, 9.5},  {"AnnexC_48k", true, 48000, 120, 12.0},
};

class G722P1CEncoderFilterMode : public ::testing::TestWithParam<EncoderMode> {};

// Each frame gives one compressed block of the mode's size, stamped with the payload type and
// the frame's time; big-endian words decoded again keep the speech.
TEST_P(G722P1CEncoderFilterMode, OnePayloadPerFrameThatDecodesAgain) {
    const EncoderMode& m = GetParam();
    const unsigned rate = m.annex_c ? 32000 : 16000;
    const unsigned n = m.annex_c ? 640 : 320;
    EncoderRig rig(m.annex_c, m.bitrate);
    ASSERT_EQ(rig.Announce(rate, n), Error::Success);
    ASSERT_TRUE(rig.sink.media);
    // The class is G7221 for every row, including the 16000 bit/s one named after Siren7.
    EXPECT_EQ(rig.sink.media->payload_class, PayloadClass::G7221);
    EXPECT_EQ(rig.sink.media->clock_rate, rate);
    EXPECT_EQ(rig.sink.media->ticks_per_frame, n);
    EXPECT_EQ(rig.sink.media->bitrate, m.bitrate);
    EXPECT_EQ(rig.sink.media->payload_type, 104u);
    ASSERT_EQ(rig.filter.OnStart(nullptr), Error::Success);

    constexpr std::size_t kFrames = 50;
    const auto input = G7221Speech(kFrames * n, static_cast<int>(rate));
    for (std::size_t f = 0; f < kFrames; ++f) {
        // Every frame gets its own time, so a payload that took the time of a neighbour would
        // show. Frame 3 carries 60000000.
        ASSERT_EQ(rig.Push(input.data() + f * n, n, static_cast<std::int64_t>(f) * 20000000),
                  Error::Success);
    }
    ASSERT_EQ(rig.sink.payloads.size(), kFrames);
    // One decoder takes all payloads in order, as it may carry state from one frame to the next.
    G7221Decoder decoder(m.annex_c);
    decoder.SetBitrate(m.bitrate);
    std::vector<std::int16_t> decoded(kFrames * n);
    for (std::size_t f = 0; f < kFrames; ++f) {
        const G7221Payload& p = rig.sink.payloads[f];
        ASSERT_EQ(p.bytes.size(), m.octets);
        EXPECT_EQ(p.type, 3);
        EXPECT_EQ(p.payload_type, 104);
        EXPECT_EQ(p.time, static_cast<std::int64_t>(f) * 20000000);
        std::vector<std::int16_t> words(m.octets / 2);
        for (std::size_t i = 0; i < words.size(); ++i) {
            // Builds the word from its two bytes by value, so the result does not depend on the
            // host's byte order: 12 34 becomes 0x1234.
            words[i] = static_cast<std::int16_t>(p.bytes[2 * i] << 8 | p.bytes[2 * i + 1]);
        }
        ASSERT_EQ(decoder.Decode(words.data(), m.octets, decoded.data() + f * n, n), 0u);
    }
    // The floor shows that the payloads hold the speech, which their size and stamps can't.
    EXPECT_GE(G7221Snr(input, decoded, n, n), m.snr_floor_db);
    rig.filter.OnStop(nullptr);
}

// Big-endian output starts each word with its most significant byte; little-endian output
// carries the words low byte first.
TEST_P(G722P1CEncoderFilterMode, ByteOrderOfTheWords) {
    const EncoderMode& m = GetParam();
    const unsigned n = m.annex_c ? 640 : 320;
    const auto input = G7221Speech(n, m.annex_c ? 32000 : 16000);
    // A bare encoder supplies the expected words. It sees one frame from a fresh start, so the
    // filter must also be fresh when it gets that frame.
    G7221Encoder reference(m.annex_c);
    reference.SetBitrate(m.bitrate);
    std::vector<std::int16_t> words(m.octets / 2);
    reference.Encode(input.data(), n, words.data(), static_cast<std::uint32_t>(words.size()));

    // A new rig for each order; reusing one would make the second pass encode a second frame,
    // which may differ from the reference.
    for (bool big : {true, false}) {
        EncoderRig rig(m.annex_c, m.bitrate);
        rig.filter.SetBigEndianOutput(big);
        ASSERT_EQ(rig.Announce(m.annex_c ? 32000 : 16000, n), Error::Success);
        ASSERT_EQ(rig.filter.OnStart(nullptr), Error::Success);
        ASSERT_EQ(rig.Push(input.data(), n, 0), Error::Success);
        ASSERT_EQ(rig.sink.payloads.size(), 1u);
        const auto& bytes = rig.sink.payloads[0].bytes;
        ASSERT_EQ(bytes.size(), m.octets);
        for (std::size_t i = 0; i < words.size(); ++i) {
            const auto w = static_cast<std::uint16_t>(words[i]);
            const std::uint8_t high = w >> 8;
            const std::uint8_t low = w & 0xFF;
            ASSERT_EQ(bytes[2 * i], big ? high : low) << i;
            ASSERT_EQ(bytes[2 * i + 1], big ? low : high) << i;
        }
    }
}

// The row's name becomes the test suffix, so names must be unique and limited to characters
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Modes, G722P1CEncoderFilterMode, ::testing::ValuesIn(kEncoderModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(G722P1CEncoderFilter, RefusesMediaOtherThanItsOwnFrame) {
    EncoderRig narrow(false, 24000);
    EXPECT_EQ(narrow.Announce(8000, 160), Error::MediaNotSupported);
    EXPECT_EQ(narrow.Announce(32000, 640), Error::MediaNotSupported);
    EXPECT_EQ(narrow.Announce(16000, 320, 2), Error::MediaNotSupported);
    // Half a frame at the right rate is refused too, so the encoder does not gather shorter blocks
    // into a frame.
    EXPECT_EQ(narrow.Announce(16000, 160), Error::MediaNotSupported);
    EXPECT_EQ(narrow.filter.OnMediaChange(nullptr, VideoMedia()), Error::MediaNotSupported);
    EXPECT_EQ(narrow.filter.OnMediaChange(nullptr, AudioMedia(1, 16000, 320, AudioMedia::FLOAT32)),
              Error::MediaNotSupported);
    // None of the six refusals reached the sink, and the proper media is still accepted after
    // them.
    EXPECT_FALSE(narrow.sink.media);
    EXPECT_EQ(narrow.Announce(16000, 320), Error::Success);

    EncoderRig wide(true, 48000);
    // The media that the filter without annex C accepts is refused here: with annex C it takes
    // 32000 and 640.
    EXPECT_EQ(wide.Announce(16000, 320), Error::MediaNotSupported);
    EXPECT_EQ(wide.Announce(32000, 640), Error::Success);
}

// A block that is not exactly one frame is refused with 5, as is any frame before start.
TEST(G722P1CEncoderFilter, RefusesBlocksThatAreNotOneFrame) {
    EncoderRig rig(false, 32000);
    // One value more than the largest push below reads, so all pushes stay inside the buffer.
    const std::vector<std::int16_t> samples(641, 1000);
    ASSERT_EQ(rig.Announce(16000, 320), Error::Success);
    // The media is accepted but the filter is not started, so even a block of the right size is
    // refused.
    EXPECT_EQ(rig.Push(samples.data(), 320, 0), Error::NotCarriedOut);
    ASSERT_EQ(rig.filter.OnStart(nullptr), Error::Success);
    EXPECT_EQ(rig.Push(samples.data(), 319, 0), Error::NotCarriedOut);
    EXPECT_EQ(rig.Push(samples.data(), 321, 0), Error::NotCarriedOut);
    // Two whole frames in one block are refused as well; the encoder does not split them.
    EXPECT_EQ(rig.Push(samples.data(), 640, 0), Error::NotCarriedOut);
    // Built by hand because Push can't make an odd length. 641 bytes would round down to 320
    // samples, so this shows that the length is checked in bytes.
    mem_block odd;
    std::uint8_t bytes[641] = {};
    odd.data = bytes;
    odd.length = 641;
    EXPECT_EQ(rig.filter.OnFrame(nullptr, &odd), Error::NotCarriedOut);
    // A null block has an error of its own, apart from the one for a wrong size.
    EXPECT_EQ(rig.filter.OnFrame(nullptr, nullptr), Error::InvalidInput);
    EXPECT_TRUE(rig.sink.payloads.empty());
    // The refused blocks left nothing behind: the next proper frame gives one payload of 80
    // octets, the size for 32000 bit/s.
    EXPECT_EQ(rig.Push(samples.data(), 320, 0), Error::Success);
    ASSERT_EQ(rig.sink.payloads.size(), 1u);
    EXPECT_EQ(rig.sink.payloads[0].bytes.size(), 80u);
    // Stopping brings back the state before the start, in which frames are refused.
    rig.filter.OnStop(nullptr);
    EXPECT_EQ(rig.Push(samples.data(), 320, 0), Error::NotCarriedOut);
}

// A new bitrate reaches the output media at the next media change and the coder at the
// next start.
TEST(G722P1CEncoderFilter, BitrateAppliesAtMediaChangeAndStart) {
    EncoderRig rig(true, 24000);
    const auto input = G7221Speech(640, 32000);
    ASSERT_EQ(rig.Announce(32000, 640), Error::Success);
    ASSERT_EQ(rig.filter.OnStart(nullptr), Error::Success);
    rig.filter.SetBitrate(48000);
    ASSERT_EQ(rig.Push(input.data(), 640, 0), Error::Success);
    // Still 60 octets, the size for 24000 bit/s, because the running coder keeps the rate it was
    // started with.
    EXPECT_EQ(rig.sink.payloads.back().bytes.size(), 60u);
    EXPECT_EQ(rig.sink.media->bitrate, 24000u);
    rig.filter.OnStop(nullptr);
    ASSERT_EQ(rig.Announce(32000, 640), Error::Success);
    // The media shows the new rate before the filter starts again, so both steps are needed for
    // the announced bitrate and the payload size to agree.
    EXPECT_EQ(rig.sink.media->bitrate, 48000u);
    ASSERT_EQ(rig.filter.OnStart(nullptr), Error::Success);
    ASSERT_EQ(rig.Push(input.data(), 640, 0), Error::Success);
    // 48000 bit/s / 50 frames / 8 bits = 120 octets.
    EXPECT_EQ(rig.sink.payloads.back().bytes.size(), 120u);
}

}  // namespace
}  // namespace zor::medialib::test
