// The G.722.1 and Siren7 decoder filters: the media each takes, silence until the byte order
// is known, both byte orders, payload lengths that are not one frame, and round trips from
// the encoder filter in every mode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "G7221TestSignal.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/G7221Decoder.h"
#include "zor/medialib/G7221Encoder.h"
#include "zor/medialib/G722P1CDecoderFilter.h"
#include "zor/medialib/G722P1CEncoderFilter.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib::test {
namespace {

// Stores each received block as a separate vector of samples, so tests can check where blocks
// begin and end as well as their content. The samples are copied because the block's data belongs
// to the sender.
class G7221SampleSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "G7221SampleSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        // Media of another kind is accepted but not stored, so a null media member means that no
        // audio format has arrived.
        if (const auto* a = dynamic_cast<const AudioMedia*>(&media)) {
            // The parameter hides the member of the same name, hence this->.
            this->media.reset(a->Clone());
        }
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        std::vector<std::int16_t> frame(block->length / 2);
        std::memcpy(frame.data(), block->data, frame.size() * 2);
        frames.push_back(std::move(frame));
        return Error::Success;
    }
    // Joins the blocks in order of arrival, for comparisons that don't depend on how the samples
    // were divided.
    std::vector<std::int16_t> All() const {
        std::vector<std::int16_t> all;
        for (const auto& f : frames) {
            all.insert(all.end(), f.begin(), f.end());
        }
        return all;
    }

    std::unique_ptr<AudioMedia> media;
    std::vector<std::vector<std::int16_t>> frames;
};

// Holds one decoder filter connected to a sink and plays the part of the network side. Tests call
// Announce, then OnStart on the filter, then Push. The constructor body may connect the sink
// because all members exist by then.
struct DecoderRig {
    explicit DecoderRig(std::unique_ptr<G722P1CDecoderFilter> f) : filter(std::move(f)) {
        EXPECT_EQ(connect_out_to_in(filter.get(), OUT_PIN_NAME, IN_PIN_NAME, &sink),
                  Error::Success);
    }
    Error Announce(PayloadClass payload_class, unsigned rate, unsigned bitrate) {
        // The payload type is fixed at 104, so a refusal in these tests comes from the class, rate
        // or bitrate.
        return filter->OnMediaChange(nullptr,
                                     CompressedMedia(true, payload_class, 104, rate, bitrate));
    }
    Error Push(const std::vector<std::uint8_t>& payload) {
        // The block's data pointer is not const, so it gets a copy that lives until OnFrame
        // returns.
        std::vector<std::uint8_t> bytes(payload);
        mem_block block(7);
        block.data = bytes.data();
        block.length = static_cast<std::uint32_t>(bytes.size());
        block.sequence_number = ++sequence;
        block.timestamp = timestamp;
        // The stamp moves by one 16 kHz frame whatever the payload's length, so a packet of 90
        // octets advances it as much as one of 60.
        timestamp += 320;
        return filter->OnFrame(nullptr, &block);
    }

    std::unique_ptr<G722P1CDecoderFilter> filter;
    G7221SampleSink sink;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 1000;
};

// Payloads from the coder with the words in the given order.
std::vector<std::vector<std::uint8_t>> Payloads(bool annex_c, std::uint32_t bitrate,
                                                const std::vector<std::int16_t>& input,
                                                bool big_endian,
                                                std::vector<std::int16_t>* reference) {
    // One encoder and one decoder serve the whole input, so state carried between frames builds up
    // as it does in a filter fed from the first frame. The decoder's samples are the expected
    // output of the filters.
    G7221Encoder encoder(annex_c);
    encoder.SetBitrate(bitrate);
    G7221Decoder decoder(annex_c);
    decoder.SetBitrate(bitrate);
    const unsigned n = encoder.samples_per_frame();
    std::vector<std::vector<std::uint8_t>> out;
    // The frame size depends on the bitrate, so SetBitrate has to come first. At 24000 bit/s a
    // frame is 60 bytes, or 30 words.
    std::vector<std::int16_t> words(encoder.bytes_per_frame() / 2);
    std::vector<std::int16_t> samples(n);
    // A rest shorter than one frame is left out of both the payloads and the reference.
    for (std::size_t at = 0; at + n <= input.size(); at += n) {
        encoder.Encode(input.data() + at, n, words.data(),
                       static_cast<std::uint32_t>(words.size()));
        // The reference is decoded from the words in host order, before they are split into bytes,
        // so it is the same for either value of big_endian.
        if (reference != nullptr) {
            decoder.Decode(words.data(), encoder.bytes_per_frame(), samples.data(), n);
            reference->insert(reference->end(), samples.begin(), samples.end());
        }
        std::vector<std::uint8_t> bytes;
        for (auto w : words) {
            // Made unsigned so that the shift works on the plain bit pattern. The word 0x1234
            // becomes 12 34 in big-endian order and 34 12 otherwise.
            const auto u = static_cast<std::uint16_t>(w);
            const std::uint8_t high = u >> 8;
            const std::uint8_t low = u & 0xFF;
            bytes.push_back(big_endian ? high : low);
            bytes.push_back(big_endian ? low : high);
        }
        out.push_back(std::move(bytes));
    }
    return out;
}

// One row of the mode table. The function pointer lets a row choose the concrete filter class, and
// snr_floor_db is the lowest signal-to-noise ratio the decoded speech may have.
struct DecoderMode {
    const char* name;
    bool annex_c;
    std::uint32_t bitrate;
    PayloadClass payload_class;
    double snr_floor_db;
    std::unique_ptr<G722P1CDecoderFilter> (*make)(bool annex_c);
};

// Ignores its argument, since this filter is built without a choice of annex; the parameter is
// there to fit the table's pointer type.
std::unique_ptr<G722P1CDecoderFilter> MakeSiren7(bool) {
    return std::make_unique<Siren7_DecoderFilter>();
}
std::unique_ptr<G722P1CDecoderFilter> Make24(bool a) {
    return std::make_unique<G722P1C_24DecoderFilter>(a);
}
std::unique_ptr<G722P1CDecoderFilter> Make32(bool a) {
    return std::make_unique<G722P1C_32DecoderFilter>(a);
}
std::unique_ptr<G722P1CDecoderFilter> Make48(bool a) {
    return std::make_unique<G722P1C_48DecoderFilter>(a);
}

// Within each annex setting the floor rises with the bitrate. The bitrate must match the class
// that the row's function makes, because the filters refuse any other.
const DecoderMode kDecoderModes[] = {
    {"Siren7_16k", false, 16000, PayloadClass::SIREN, 7.5, MakeSiren7},
    {"G7221_24k", false, 24000, PayloadClass::G7221, 10.5, Make24},
    {"G7221_32k", false, 32000, PayloadClass::G7221, 13.5, Make32},
    {"AnnexC_24k", true, 24000, PayloadClass::G7221, 8.0, Make24},
    {"AnnexC_32k", true, 32000, PayloadClass::G7221, 9.5, Make32},
    {"AnnexC_48k", true, 48000, PayloadClass::G7221, 12.0, Make48},
};

class G722P1CDecoderFilterMode : public ::testing::TestWithParam<DecoderMode> {};

// Encoder filter to decoder filter with big-endian words: the speech comes back, one frame
// per output block, sample for sample what the coder decodes.
TEST_P(G722P1CDecoderFilterMode, RoundTripFromTheEncoderFilter) {
    const DecoderMode& m = GetParam();
    const unsigned rate = m.annex_c ? 32000 : 16000;
    // Both lengths are 20 ms: 320 samples at 16000 or 640 at 32000.
    const unsigned n = m.annex_c ? 640 : 320;
    G722P1CEncoderFilter encoder(m.annex_c);
    DecoderRig rig(m.make(m.annex_c));
    // Puts the encoder in front of the rig, so that frames run from encoder to decoder to sink.
    ASSERT_EQ(connect_out_to_in(&encoder, OUT_PIN_NAME, IN_PIN_NAME, rig.filter.get()),
              Error::Success);
    // The bitrate has to be set before the media change, since the encoder writes it into the
    // media it announces and the decoder refuses one that differs from its own.
    encoder.SetBitrate(m.bitrate);
    encoder.SetPType(104);
    // The encoder filter keeps its default order, most significant byte first, so the decoder is
    // told to swap.
    rig.filter->SetEndianMode(G7221_ENDIAN_SWAP);
    if (m.payload_class == PayloadClass::SIREN) {
        // The encoder announces G.722.1; the chain hands Siren7 its own media.
        ASSERT_EQ(rig.Announce(PayloadClass::SIREN, rate, m.bitrate), Error::Success);
        ASSERT_EQ(rig.filter->OnStart(nullptr), Error::Success);
        const auto input = G7221Speech(50 * n, static_cast<int>(rate));
        std::vector<std::int16_t> reference;
        // The constants false and 16000 match the table's single SIREN row; another row of that
        // class would need them taken from m.
        for (const auto& p : Payloads(false, 16000, input, true, &reference)) {
            ASSERT_EQ(rig.Push(p), Error::Success);
        }
        EXPECT_EQ(rig.sink.All(), reference);
        // The reference comes from the same coder, so equality alone would not show that speech
        // survived. Comparing with the input does.
        EXPECT_GE(G7221Snr(input, rig.sink.All(), n, n), m.snr_floor_db);
        return;
    }
    ASSERT_EQ(encoder.OnMediaChange(nullptr, AudioMedia(1, rate, n, AudioMedia::PCM_S16LE)),
              Error::Success);
    // The media change was given to the encoder alone; audio media at the sink shows that it
    // passed on through the decoder.
    ASSERT_TRUE(rig.sink.media);
    EXPECT_EQ(rig.sink.media->clock_rate, rate);
    EXPECT_EQ(rig.sink.media->ticks_per_frame, n);
    ASSERT_EQ(encoder.OnStart(nullptr), Error::Success);
    const auto input = G7221Speech(50 * n, static_cast<int>(rate));
    std::vector<std::int16_t> bytes(n);
    for (std::size_t at = 0; at < input.size(); at += n) {
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(const_cast<std::int16_t*>(&input[at]));
        block.length = n * 2;
        ASSERT_EQ(encoder.OnFrame(nullptr, &block), Error::Success);
    }
    ASSERT_EQ(rig.sink.frames.size(), 50u);
    for (const auto& f : rig.sink.frames) {
        ASSERT_EQ(f.size(), n);
    }
    std::vector<std::int16_t> reference;
    // Called for the reference only; the payloads it returns are not needed.
    Payloads(m.annex_c, m.bitrate, input, true, &reference);
    EXPECT_EQ(rig.sink.All(), reference);
    EXPECT_GE(G7221Snr(input, rig.sink.All(), n, n), m.snr_floor_db);
}

// Uses the row's name as the test suffix. GoogleTest requires these names to be unique and allows
// no spaces or dashes in them.
INSTANTIATE_TEST_SUITE_P(Modes, G722P1CDecoderFilterMode, ::testing::ValuesIn(kDecoderModes),
                         [](const auto& info) { return std::string(info.param.name); });

// Each rig gets its wrong announcements first and the right one last, which also shows that a
// refusal leaves the filter able to take proper media.
TEST(G722P1CDecoderFilter, TakesOnlyItsOwnMedia) {
    {
        DecoderRig rig(std::make_unique<G722P1C_24DecoderFilter>(false));
        EXPECT_EQ(rig.Announce(PayloadClass::G7221, 16000, 32000), Error::MediaNotSupported);
        EXPECT_EQ(rig.Announce(PayloadClass::SIREN, 16000, 24000), Error::MediaNotSupported);
        EXPECT_EQ(rig.Announce(PayloadClass::G7221, 32000, 24000), Error::MediaNotSupported);
        EXPECT_EQ(
            rig.filter->OnMediaChange(nullptr, AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE)),
            Error::MediaNotSupported);
        EXPECT_EQ(rig.Announce(PayloadClass::G7221, 16000, 24000), Error::Success);
        EXPECT_STREQ(rig.filter->GetFilterName(), "G722P1C_24DecoderFilter");
    }
    {
        DecoderRig rig(std::make_unique<G722P1C_48DecoderFilter>(true));
        // With annex C the filter insists on a clock of 32000, even when class and bitrate fit.
        EXPECT_EQ(rig.Announce(PayloadClass::G7221, 16000, 48000), Error::MediaNotSupported);
        EXPECT_EQ(rig.Announce(PayloadClass::G7221, 32000, 48000), Error::Success);
        ASSERT_TRUE(rig.sink.media);
        EXPECT_EQ(rig.sink.media->clock_rate, 32000u);
        EXPECT_EQ(rig.sink.media->ticks_per_frame, 640u);
    }
    {
        DecoderRig rig(std::make_unique<Siren7_DecoderFilter>());
        EXPECT_EQ(rig.Announce(PayloadClass::G7221, 16000, 16000), Error::MediaNotSupported);
        EXPECT_EQ(rig.Announce(PayloadClass::SIREN, 16000, 24000), Error::MediaNotSupported);
        EXPECT_EQ(rig.Announce(PayloadClass::SIREN, 16000, 16000), Error::Success);
        EXPECT_STREQ(rig.filter->GetFilterName(), "Siren7_DecoderFilter");
    }
}

// Until the byte order is known (and again when it is unset) packets decode to silence of
// their length; little-endian words decode like big-endian ones swapped.
TEST(G722P1CDecoderFilter, SilenceUntilTheByteOrderIsKnownThenEitherOrder) {
    const auto input = G7221Speech(6 * 320, 16000);
    std::vector<std::int16_t> reference;
    const auto big = Payloads(false, 24000, input, true, &reference);
    const auto little = Payloads(false, 24000, input, false, nullptr);
    ASSERT_EQ(big.size(), 6u);

    // Every call builds a new rig, so no decoder state or byte order passes from one run to the
    // next.
    auto decode = [&](G7221Endian endian, const std::vector<std::vector<std::uint8_t>>& p) {
        DecoderRig rig(std::make_unique<G722P1C_24DecoderFilter>(false));
        EXPECT_EQ(rig.Announce(PayloadClass::G7221, 16000, 24000), Error::Success);
        EXPECT_EQ(rig.filter->OnStart(nullptr), Error::Success);
        // For the unknown order the setter is not called, so this case covers the state a new
        // filter starts in.
        if (endian != G7221_ENDIAN_UNKNOWN) {
            rig.filter->SetEndianMode(endian);
        }
        for (const auto& payload : p) {
            EXPECT_EQ(rig.Push(payload), Error::Success);
        }
        return rig.sink.All();
    };
    // The packets count as accepted although they are not decoded: six of them give 1920 zero
    // samples, which keeps the output's timing.
    EXPECT_EQ(decode(G7221_ENDIAN_UNKNOWN, big), std::vector<std::int16_t>(6 * 320, 0));
    EXPECT_EQ(decode(G7221_ENDIAN_SWAP, big), reference);
    EXPECT_EQ(decode(G7221_ENDIAN_NATIVE, little), reference);
    // Words in the wrong order do not give the reference, so the filter relies on the mode it was
    // given and does not correct it from the data.
    EXPECT_NE(decode(G7221_ENDIAN_NATIVE, big), reference);
    // A value outside the named modes behaves like the unknown order.
    EXPECT_EQ(decode(static_cast<G7221Endian>(7), big), std::vector<std::int16_t>(6 * 320, 0));

    DecoderRig rig(std::make_unique<G722P1C_24DecoderFilter>(false));
    ASSERT_EQ(rig.Announce(PayloadClass::G7221, 16000, 24000), Error::Success);
    ASSERT_EQ(rig.filter->OnStart(nullptr), Error::Success);
    rig.filter->SetEndianMode(G7221_ENDIAN_SWAP);
    ASSERT_EQ(rig.Push(big[0]), Error::Success);
    // The order is changed between two packets of a running filter and takes effect with the next
    // packet.
    rig.filter->SetEndianMode(G7221_ENDIAN_UNKNOWN);
    ASSERT_EQ(rig.Push(big[1]), Error::Success);
    ASSERT_EQ(rig.sink.frames.size(), 2u);
    EXPECT_NE(rig.sink.frames[0], std::vector<std::int16_t>(320, 0));
    EXPECT_EQ(rig.sink.frames[1], std::vector<std::int16_t>(320, 0));
}

// 90 octets at 24 kbit/s: one frame decoded and 160 silent samples, which wait in the pending
// block for the next packet; a packet shorter than one frame adds silence there too; one of
// more than 200 ms is refused with 22.
TEST(G722P1CDecoderFilter, PayloadsThatAreNotWholeFrames) {
    const auto input = G7221Speech(3 * 320, 16000);
    std::vector<std::int16_t> reference;
    const auto payloads = Payloads(false, 24000, input, true, &reference);
    DecoderRig rig(std::make_unique<G722P1C_24DecoderFilter>(false));
    ASSERT_EQ(rig.Announce(PayloadClass::G7221, 16000, 24000), Error::Success);
    ASSERT_EQ(rig.filter->OnStart(nullptr), Error::Success);
    rig.filter->SetEndianMode(G7221_ENDIAN_SWAP);

    std::vector<std::uint8_t> ninety(payloads[0]);
    // 60 octets make a full frame and the added 30 are half of one. That gives 320 decoded samples
    // and 160 of silence, of which one block of 320 can leave.
    ninety.insert(ninety.end(), payloads[1].begin(), payloads[1].begin() + 30);
    ASSERT_EQ(rig.Push(ninety), Error::Success);
    ASSERT_EQ(rig.sink.frames.size(), 1u);
    EXPECT_EQ(rig.sink.frames[0],
              std::vector<std::int16_t>(reference.begin(), reference.begin() + 320));

    const std::vector<std::uint8_t> thirty(payloads[1].begin(), payloads[1].begin() + 30);
    // 30 more octets give 160 silent samples. With the 160 already waiting they fill the second
    // block, which is therefore silent throughout.
    ASSERT_EQ(rig.Push(thirty), Error::Success);
    ASSERT_EQ(rig.sink.frames.size(), 2u);
    EXPECT_EQ(rig.sink.frames[1], std::vector<std::int16_t>(320, 0));

    std::vector<std::uint8_t> long_packet;
    // Eleven frames of 60 octets are 660 octets or 220 ms, over the limit. Cut to 600 octets, the
    // packet is exactly 200 ms and is taken.
    for (int i = 0; i < 11; ++i) {
        long_packet.insert(long_packet.end(), payloads[0].begin(), payloads[0].end());
    }
    EXPECT_EQ(rig.Push(long_packet), Error::NotConfigured);
    long_packet.resize(600);
    EXPECT_EQ(rig.Push(long_packet), Error::Success);
}

}  // namespace
}  // namespace zor::medialib::test
