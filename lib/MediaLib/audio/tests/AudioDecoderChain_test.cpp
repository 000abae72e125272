/*
 * Drives a decoder chain from its input pin to a recording sink at its output. The codec list
 * gives each payload type a named decoder pin; a media change then selects the route that start,
 * frames and stop follow, and decoded blocks pass the level analyzer on their way to the sink. The
 * tests cover the names, the routing and its error, the byte order shared by the G.722.1 decoders,
 * and a codec switch in mid-call. A codec list must be set before the media change that relies on
 * it.
 */
#include "zor/medialib/AudioDecoderChain.h"

#include "SimulatedClock.h"
#include "zor/base/Clock.h"
#include "zor/codecs/G722Encoder.h"
#include "zor/medialib/CodecOption.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/audio_level_analyzer.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

namespace zor::medialib {
namespace {

// The end of the chain: it accepts whatever arrives and records it, so a test can check what came
// through and in which order.
class ChainSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "ChainSink"; }
    Error OnMediaChange(IMediaPin*, const Media& m) override {
        // Clock rate and samples per block in one string: 20 ms at 8 kHz reads "8000/160".
        media.push_back(std::to_string(m.clock_rate) + "/" + std::to_string(m.ticks_per_frame));
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        ++starts;
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { ++stops; }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        lengths.push_back(block->length);
        // A block without the level flag is recorded as -1, which keeps a missing level apart from
        // a level of 0.
        levels.push_back((block->flags & MEMBLK_FLAG_AUDIO_LEVEL) != 0 ? block->audio_level : -1);
        return Error::Success;
    }
    std::vector<std::string> media;
    std::vector<std::uint32_t> lengths;
    std::vector<int> levels;
    int starts = 0;
    int stops = 0;
};

// The option stays null unless given. That suits most codecs, but a G7221 or SIREN entry without
// one makes SetDecoderCodecs throw.
Codec MakeCodec(PayloadClass c, std::uint32_t rate, std::uint32_t bitrate, std::uint8_t pt,
                std::shared_ptr<CodecOption> option = nullptr) {
    Codec codec;
    codec.payload_class = c;
    codec.clock_rate = rate;
    codec.bitrate = bitrate;
    codec.payload_type = pt;
    codec.options = std::move(option);
    return codec;
}

std::shared_ptr<CodecOption> Endian(G7221Endian e) {
    return std::make_shared<G7221Option>(e);
}

class AudioDecoderChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chain.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME)),
                  Error::Success);
    }
    IPutBufferPin& in() { return *static_cast<IPutBufferPin*>(chain.find_pin(IN_PIN_NAME)); }
    Error Media(PayloadClass c, std::uint8_t pt, std::uint32_t rate, std::uint32_t bitrate = 0) {
        return in().OnMediaChange(CompressedMedia(true, c, pt, rate, bitrate));
    }
    // The payload is taken by value because the block needs a writable pointer. The block only
    // borrows these bytes: they are gone when this method returns, so they are valid just for the
    // length of the OnFrame call.
    Error Packet(std::string payload, std::uint16_t seq, std::uint32_t stamp,
                 std::uint64_t source = 0) {
        mem_block b;
        b.data = reinterpret_cast<std::uint8_t*>(payload.data());
        b.length = static_cast<std::uint32_t>(payload.size());
        b.sequence_number = seq;
        b.timestamp = stamp;
        b.source_id = source;
        return in().OnFrame(&b);
    }

    // Declared before the analyzer and the chain, so it exists before either is built and outlives
    // both.
    zor::base::test::SimulatedClock clock;
    std::shared_ptr<audio_level_analyzer> analyzer = audio_level_analyzer::create();
    AudioDecoderChain chain{analyzer};
    ChainSink sink;
};

// For G7221 the clock rate and the bitrate choose the name together: 24000 bit/s gives G7221_bl_24
// at 16 kHz but G7221_24 at 32 kHz. At 16 kHz and 16000 bit/s it shares SIREN7 with the SIREN
// class. A rate without a decoder, such as 48 kHz, gives an empty name.
TEST_F(AudioDecoderChainTest, PinNamesOfTheCodecs) {
    struct {
        Codec codec;
        const char* pin;
    } const cases[] = {
        {MakeCodec(PayloadClass::PCMU, 8000, 64000, 0), "PCMU"},
        {MakeCodec(PayloadClass::PCMA, 8000, 64000, 8), "PCMA"},
        {MakeCodec(PayloadClass::G722, 8000, 64000, 9), "G722"},
        {MakeCodec(PayloadClass::OPUS, 48000, 0, 111), "opus"},
        {MakeCodec(PayloadClass::G7221, 16000, 24000, 103), "G7221_bl_24"},
        {MakeCodec(PayloadClass::G7221, 16000, 32000, 104), "G7221_bl_32"},
        {MakeCodec(PayloadClass::G7221, 16000, 16000, 105), "SIREN7"},
        {MakeCodec(PayloadClass::SIREN, 16000, 16000, 106), "SIREN7"},
        {MakeCodec(PayloadClass::G7221, 32000, 48000, 107), "G7221_48"},
        {MakeCodec(PayloadClass::G7221, 32000, 32000, 108), "G7221_32"},
        {MakeCodec(PayloadClass::G7221, 32000, 24000, 109), "G7221_24"},
        {MakeCodec(PayloadClass::G7221, 48000, 24000, 110), ""},
        {MakeCodec(PayloadClass::SILK, 8000, 20000, 112), "SILK_8"},
        {MakeCodec(PayloadClass::SILK, 16000, 30000, 113), "SILK_16"},
        {MakeCodec(PayloadClass::SILK, 24000, 40000, 114), "SILK_24"},
        {MakeCodec(PayloadClass::CN, 8000, 0, 13), "CN"},
        {MakeCodec(PayloadClass::TELEPHONE_EVENT, 8000, 0, 101), "telephone-event"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioDecoderChain::PinNameFor(c.codec), c.pin)
            << static_cast<int>(c.codec.payload_type);
    }
}

TEST_F(AudioDecoderChainTest, RoutesMappedPayloadTypesAndAnswersOthers33) {
    chain.SetDecoderCodecs({MakeCodec(PayloadClass::PCMU, 8000, 64000, 0),
                            MakeCodec(PayloadClass::OPUS, 48000, 0, 111)});
    EXPECT_EQ(chain.payload_map(),
              (std::map<std::uint8_t, std::string>{{0, "PCMU"}, {111, "opus"}}));
    // Payload type 0 reaches the mu-law decoder, which accepts 8-kHz PCMU.
    ASSERT_EQ(Media(PayloadClass::PCMU, 0, 8000, 64000), Error::Success);
    EXPECT_EQ(sink.media, (std::vector<std::string>{"8000/160"}));
    ASSERT_EQ(in().OnStart(), Error::Success);
    EXPECT_EQ(sink.starts, 1);
    // Each mu-law byte becomes one 16-bit sample, so 160 bytes leave the chain as 320.
    ASSERT_EQ(Packet(std::string(160, '\x80'), 1, 160), Error::Success);
    ASSERT_EQ(sink.lengths, std::vector<std::uint32_t>{320});
    // The level went through the analyzer on its way out.
    EXPECT_EQ(sink.levels[0], 127);  // 32124: -0.17 dBFS
    in().OnStop();
    EXPECT_EQ(sink.stops, 1);
    // 111 reaches the Opus decoder (48 kHz, 20-ms frames).
    ASSERT_EQ(Media(PayloadClass::OPUS, 111, 48000), Error::Success);
    EXPECT_EQ(sink.media.back(), "48000/960");
    // Payload type 8 has no route: media change, start and frames answer 33.
    EXPECT_EQ(Media(PayloadClass::PCMA, 8, 8000, 64000), Error::NoOutputForPayload);
    EXPECT_EQ(in().OnStart(), Error::NoOutputForPayload);
    EXPECT_EQ(Packet(std::string(160, '\0'), 2, 320), Error::NoOutputForPayload);
    // Stopping without a route has no result to report. The sink's frame count, still 1, shows
    // that the refused packet did not get through.
    in().OnStop();
    EXPECT_EQ(sink.lengths.size(), 1u);
}

// The byte order is not kept per payload type: each entry that carries one sets it for the whole
// family of decoders, so the order of the list matters.
TEST_F(AudioDecoderChainTest, G7221EntriesRouteAndSetTheByteOrder) {
    chain.SetDecoderCodecs(
        {MakeCodec(PayloadClass::G7221, 16000, 24000, 103, Endian(G7221_ENDIAN_NATIVE)),
         MakeCodec(PayloadClass::G7221, 32000, 48000, 104, Endian(G7221_ENDIAN_SWAP)),
         MakeCodec(PayloadClass::SIREN, 16000, 16000, 105, Endian(G7221_ENDIAN_SWAP))});
    EXPECT_EQ(chain.payload_map(), (std::map<std::uint8_t, std::string>{
                                       {103, "G7221_bl_24"}, {104, "G7221_48"}, {105, "SIREN7"}}));
    // The last entry's order applies to all six.
    EXPECT_EQ(chain.G7221EndianModesForTest(), std::vector<G7221Endian>(6, G7221_ENDIAN_SWAP));
    // Each payload type reaches a decoder that accepts its media.
    EXPECT_EQ(Media(PayloadClass::G7221, 103, 16000, 24000), Error::Success);
    EXPECT_EQ(Media(PayloadClass::G7221, 104, 32000, 48000), Error::Success);
    EXPECT_EQ(Media(PayloadClass::SIREN, 105, 16000, 16000), Error::Success);

    // A 48-kHz entry has no route but still sets the order.
    chain.SetDecoderCodecs(
        {MakeCodec(PayloadClass::G7221, 48000, 24000, 103, Endian(G7221_ENDIAN_NATIVE))});
    // A new list replaces the old map instead of adding to it, so the routes for 103, 104 and 105
    // are gone.
    EXPECT_TRUE(chain.payload_map().empty());
    EXPECT_EQ(chain.G7221EndianModesForTest(), std::vector<G7221Endian>(6, G7221_ENDIAN_NATIVE));
    EXPECT_EQ(Media(PayloadClass::G7221, 103, 16000, 24000), Error::NoOutputForPayload);
    // The mode is passed on as given: 7 reads back as 7 from all six decoders.
    chain.SetG7221EndianMode(static_cast<G7221Endian>(7));
    EXPECT_EQ(chain.G7221EndianModesForTest(),
              std::vector<G7221Endian>(6, static_cast<G7221Endian>(7)));
}

TEST_F(AudioDecoderChainTest, G7221EntryWithoutOptionThrowsAndKeepsTheOldMap) {
    chain.SetDecoderCodecs({MakeCodec(PayloadClass::PCMA, 8000, 64000, 8)});
    // The third entry has no option and throws. The PCMU entry before it is valid, yet it gets no
    // route either, because the new map takes effect only when the whole list has been accepted.
    EXPECT_THROW(chain.SetDecoderCodecs(
                     {MakeCodec(PayloadClass::G7221, 16000, 24000, 103, Endian(G7221_ENDIAN_SWAP)),
                      MakeCodec(PayloadClass::PCMU, 8000, 64000, 0),
                      MakeCodec(PayloadClass::SIREN, 16000, 16000, 105)}),
                 std::bad_cast);
    // The entries before it took effect, the map did not.
    EXPECT_EQ(chain.G7221EndianModesForTest(), std::vector<G7221Endian>(6, G7221_ENDIAN_SWAP));
    EXPECT_EQ(chain.payload_map(), (std::map<std::uint8_t, std::string>{{8, "PCMA"}}));
    // The old route still works after the exception, and payload type 0 from the failed list is
    // answered as unmapped.
    EXPECT_EQ(Media(PayloadClass::PCMA, 8, 8000), Error::Success);
    EXPECT_EQ(Media(PayloadClass::PCMU, 0, 8000), Error::NoOutputForPayload);
    // A later codec on the same payload type replaces the earlier one.
    chain.SetDecoderCodecs({MakeCodec(PayloadClass::PCMA, 8000, 64000, 96),
                            MakeCodec(PayloadClass::G722, 8000, 64000, 96)});
    EXPECT_EQ(chain.payload_map(), (std::map<std::uint8_t, std::string>{{96, "G722"}}));
}

// Switching codecs mid-call: the next media change selects the other
// decoder; the merger brings both onto one output whose levels the analyzer
// keeps per source.
TEST_F(AudioDecoderChainTest, SwitchesDecodersAndFeedsTheAnalyzer) {
    chain.SetDecoderCodecs({MakeCodec(PayloadClass::PCMA, 8000, 64000, 8),
                            MakeCodec(PayloadClass::G722, 8000, 64000, 9)});
    ASSERT_EQ(Media(PayloadClass::PCMA, 8, 8000), Error::Success);
    ASSERT_EQ(in().OnStart(), Error::Success);
    for (std::uint16_t i = 1; i <= 5; ++i) {
        ASSERT_EQ(Packet(std::string(160, '\xD5'), i, 160u * i, 42), Error::Success);  // +8
    }
    // The running codec is stopped before the media change that selects the other decoder, and the
    // chain is started again after it.
    in().OnStop();
    ASSERT_EQ(Media(PayloadClass::G722, 9, 8000), Error::Success);
    ASSERT_EQ(in().OnStart(), Error::Success);
    // Five blocks of 320 samples, 100 ms at 16 kHz. G.722 at 64 kbit/s packs two samples into a
    // byte, so they become 800 bytes, or five packets of 160.
    std::vector<std::int16_t> tone(320 * 5);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<std::int16_t>(10000 * std::sin(0.2 * static_cast<double>(i)));
    }
    zor::codecs::G722Encoder encoder;
    std::string coded(800, '\0');
    ASSERT_EQ(
        encoder.Encode(tone.data(), reinterpret_cast<std::uint8_t*>(coded.data()), 1600, true, 800),
        800);
    // G.722 timestamps count at 8 kHz although the audio is sampled at 16 kHz: a packet of 20 ms
    // advances them by 160 and decodes to 320 samples. The new source id, 43, keeps this level
    // apart from that of source 42.
    for (std::uint16_t i = 0; i < 5; ++i) {
        ASSERT_EQ(
            Packet(coded.substr(160u * i, 160), static_cast<std::uint16_t>(10 + i), 160u * i, 43),
            Error::Success);
    }
    in().OnStop();
    EXPECT_EQ(sink.media, (std::vector<std::string>{"8000/160", "16000/320"}));
    ASSERT_EQ(sink.lengths.size(), 10u);
    // Blocks of 160 and of 320 samples at 2 bytes each: the sample rate of the output changes with
    // the codec, while the duration stays at 20 ms.
    EXPECT_EQ(sink.lengths[0], 320u);
    EXPECT_EQ(sink.lengths[9], 640u);
    const std::int64_t now = zor::base::MonotonicNow().count();
    EXPECT_EQ(sink.levels[0], 55);  // 8: -72.3 dBFS
    // Source 42 keeps its own level although louder packets from source 43 came after it.
    EXPECT_EQ(analyzer->get_source_level(42, false, now), 55);
    // A sine with a peak of 10000 has an RMS value near 7071, about -13 dBFS. On the scale where
    // -72.3 dBFS gives 55 that is roughly 114, so the bound of 100 leaves room for what the codec
    // alters.
    EXPECT_GT(analyzer->get_source_level(43, false, now), 100);
}

}  // namespace
}  // namespace zor::medialib
