/*
 * Tests the SILK decoder filters for 8, 16 and 24 kHz over a test SDK whose fields set its results
 * and count its calls. Some tests push packets through the pins and look at the PCM sink, which
 * also covers gap handling by sequence number and timestamp. Others call the 16 kHz decoder's
 * hooks directly through a probe, to check sample counts and buffer limits. The hooks need a
 * successful ProcessStartEvent first, because that creates the decoder state.
 */
#include "zor/medialib/SILK16K_DecoderFilter.h"
#include "zor/medialib/SILK24K_DecoderFilter.h"
#include "zor/medialib/SILK8K_DecoderFilter.h"
#include "zor/medialib/SILKEncoderFilter.h"

#include "CodecTestSinks.h"
#include "SilkTestSdk.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zor::medialib {
namespace {

using test::SilkTestSdk;

// The 16 kHz decoder with its hooks reachable.
class SilkDecoderProbe : public SILK16K_DecoderFilter {
public:
    using SILK16K_DecoderFilter::Decode;
    using SILK16K_DecoderFilter::decode_cn;
    using SILK16K_DecoderFilter::decode_plc;
    using SILK16K_DecoderFilter::get_samples_in_packet;
    using SILK16K_DecoderFilter::ProcessStartEvent;
    using SILK16K_DecoderFilter::ProcessStopEvent;
    using SILK16K_DecoderFilter::SILK16K_DecoderFilter;
};

// A rising ramp that starts at seed * 1000, so a sample's value tells its frame and position: 2005
// is sample 5 of seed 2. Frames here are shorter than 1000 samples, so the ranges of different
// seeds do not overlap.
std::vector<std::int16_t> SilkFrame(int samples, int seed) {
    std::vector<std::int16_t> f(samples);
    for (int i = 0; i < samples; ++i) {
        f[i] = static_cast<std::int16_t>(seed * 1000 + i);
    }
    return f;
}

TEST(SILKDecoderFilter, EachDecoderTakesItsRateAndExpectedBitrateOnly) {
    auto sdk = std::make_shared<SilkTestSdk>();
    SILK8K_DecoderFilter d8(sdk);
    SILK16K_DecoderFilter d16(sdk);
    SILK24K_DecoderFilter d24(sdk);
    // Rate and bitrate have to match as a pair: 16000 is taken with 30000 but not with 32000, and
    // 30000 does not help at 12000.
    struct Case {
        unsigned rate;
        unsigned bitrate;
        bool at8, at16, at24;
    };
    const Case cases[] = {
        {8000, 20000, true, false, false},   {16000, 30000, false, true, false},
        {24000, 40000, false, false, true},  {16000, 32000, false, false, false},
        {8000, 16000, false, false, false},  {24000, 26000, false, false, false},
        {12000, 30000, false, false, false},
    };
    // Only MediaNotSupported counts as a refusal. The output pins are not connected here, so an
    // error of another kind must not be mistaken for one.
    auto accepts = [](Filter& f, const CompressedMedia& m) {
        return dynamic_cast<IPutBufferPin*>(f.get_pin(IN_PIN_NAME))->OnMediaChange(m) !=
               Error::MediaNotSupported;
    };
    for (const Case& c : cases) {
        const CompressedMedia media(true, PayloadClass::SILK, 100, c.rate, c.bitrate);
        EXPECT_EQ(accepts(d8, media), c.at8) << c.rate << "/" << c.bitrate;
        EXPECT_EQ(accepts(d16, media), c.at16) << c.rate << "/" << c.bitrate;
        EXPECT_EQ(accepts(d24, media), c.at24) << c.rate << "/" << c.bitrate;
    }
    // Rate and bitrate fit the 16 kHz decoder, so it is the payload class alone that gets this
    // refused.
    EXPECT_FALSE(accepts(d16, CompressedMedia(true, PayloadClass::OPUS, 100, 16000, 30000)));
    EXPECT_STREQ(d8.GetFilterName(), "SILK8K_DecoderFilter");
    EXPECT_STREQ(d16.GetFilterName(), "SILK16K_DecoderFilter");
    EXPECT_STREQ(d24.GetFilterName(), "SILK24K_DecoderFilter");
}

// The first byte gives the number of frames and the second the internal rate in kHz. At 16 kHz a
// 20 ms frame has 320 samples, so {2, 16} gives 640. A count of 0 or 9 is treated as corrupt and
// gives 0 samples.
TEST(SILKDecoderFilter, PacketSamplesFromTheToc) {
    auto sdk = std::make_shared<SilkTestSdk>();
    SilkDecoderProbe probe(sdk);
    auto samples = [&](std::vector<std::uint8_t> payload) {
        mem_block block;
        // An empty payload is passed as a null pointer with length 0, so that combination is
        // covered as well.
        block.data = payload.empty() ? nullptr : payload.data();
        block.length = static_cast<std::uint32_t>(payload.size());
        return probe.get_samples_in_packet(&block);
    };
    EXPECT_EQ(samples({2, 16, 0, 0}), 640u);  // 2 frames at 16 kHz
    EXPECT_EQ(samples({1, 16}), 320u);
    EXPECT_EQ(samples({0, 16}), 0u);  // corrupt
    EXPECT_EQ(samples({9, 16}), 0u);  // corrupt
    EXPECT_EQ(samples({}), 0u);
    // A packet coded at a lower internal rate still decodes to 20 ms frames
    // at the decoder's own rate.
    EXPECT_EQ(samples({2, 8, 0, 0}), 640u);
}

// Brings the 16 kHz decoder to the running state through its pins: connected, media accepted,
// started. A failure in any of these steps ends the test before its body runs.
struct SilkDecoderFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
        input = dynamic_cast<IPutBufferPin*>(filter.get_pin(IN_PIN_NAME));
        ASSERT_EQ(
            input->OnMediaChange(CompressedMedia(true, PayloadClass::SILK, 100, 16000, 30000)),
            Error::Success);
        ASSERT_EQ(input->OnStart(), Error::Success);
    }
    Error Push(const std::vector<std::uint8_t>& payload, std::uint16_t seq, std::uint32_t stamp) {
        // The block needs a writable pointer, so the packet is copied, and the caller's data stays
        // as it was.
        std::vector<std::uint8_t> copy = payload;
        mem_block block;
        block.data = copy.data();
        block.length = static_cast<std::uint32_t>(copy.size());
        block.sequence_number = seq;
        block.timestamp = stamp;
        return input->OnFrame(&block);
    }

    std::shared_ptr<SilkTestSdk> sdk = std::make_shared<SilkTestSdk>();
    SILK16K_DecoderFilter filter{sdk};
    test::CodecPcmSink sink;
    IPutBufferPin* input = nullptr;
};

TEST_F(SilkDecoderFixture, PacketOfThreeInternalFramesDecodesInOneCall) {
    const auto a = SilkFrame(320, 1);
    const auto b = SilkFrame(320, 2);
    const auto c = SilkFrame(320, 3);
    ASSERT_EQ(Push(SilkTestSdk::Packet(16, {a, b, c}), 1, 320), Error::Success);
    // Lengths are in bytes: each frame of 320 samples leaves as its own block of 640, although all
    // three came in one packet.
    EXPECT_EQ(sink.lengths, (std::vector<std::uint32_t>{640, 640, 640}));
    std::vector<std::int16_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(sink.samples, expected);
    EXPECT_EQ(sdk->decode_calls, 3);
    // The filter asks the SDK for output at its own rate.
    EXPECT_EQ(sdk->last_control.API_sampleRate, 16000);
}

TEST_F(SilkDecoderFixture, GapIsConcealedFrameByFrameBeforeThePacket) {
    ASSERT_EQ(Push(SilkTestSdk::Packet(16, {SilkFrame(320, 1)}), 10, 320), Error::Success);
    // Sequence 14 after 10: three packets of 320 samples are lost.
    ASSERT_EQ(Push(SilkTestSdk::Packet(16, {SilkFrame(320, 5)}), 14, 1600), Error::Success);
    // One entry for each concealed frame. Comfort noise, tested further down, records true here
    // instead.
    EXPECT_EQ(sdk->lost_calls, (std::vector<bool>{false, false, false}));
    // One frame received, three concealed and one received again, in that order. The first sample
    // of seed 5 therefore comes at index 4 * 320.
    ASSERT_EQ(sink.samples.size(), 5u * 320u);
    for (std::size_t i = 320; i < 4 * 320; ++i) {
        ASSERT_EQ(sink.samples[i], sdk->concealment_value) << i;
    }
    EXPECT_EQ(sink.samples[4 * 320], 5000);
}

TEST_F(SilkDecoderFixture, CorruptTocAndDecodeFailureFailWith5) {
    EXPECT_EQ(Push({0, 16}, 1, 320), Error::NotCarriedOut);
    sdk->decode_result = -11;
    EXPECT_EQ(Push(SilkTestSdk::Packet(16, {SilkFrame(320, 1)}), 2, 640), Error::NotCarriedOut);
    // A payload shorter than its TOC claims: the SDK reads within the length.
    sdk->decode_result = 0;
    // decode_result is back to 0, so this failure comes from the shortened payload alone.
    auto cut = SilkTestSdk::Packet(16, {SilkFrame(320, 1)});
    cut.resize(100);
    EXPECT_EQ(Push(cut, 3, 960), Error::NotCarriedOut);
    // None of the three failures sent anything to the sink, not even a partial block.
    EXPECT_TRUE(sink.lengths.empty());
}

TEST(SILKDecoderFilter, DecodeStopsAfterFiveFramesAndAtTheRoom) {
    auto sdk = std::make_shared<SilkTestSdk>();
    // Makes the SDK report after each frame that another follows, so only the filter's own limit
    // can end the loop.
    sdk->always_more = true;
    SilkDecoderProbe probe(sdk);
    ASSERT_TRUE(probe.ProcessStartEvent());
    const auto packet = SilkTestSdk::Packet(16, {SilkFrame(320, 1)});
    std::vector<std::int16_t> out(10 * 320 + 16, -1);
    // Room in samples on entry and samples written on return. Ten frames would fit, so stopping at
    // 5 * 320 shows the frame limit and not the room.
    std::uint32_t samples = 10 * 320;
    EXPECT_TRUE(probe.Decode(packet.data(), packet.size(), out.data(), samples));
    EXPECT_EQ(samples, 5u * 320u);
    EXPECT_EQ(sdk->decode_calls, 5);

    // A room below one frame takes only what fits.
    samples = 100;
    EXPECT_TRUE(probe.Decode(packet.data(), packet.size(), out.data(), samples));
    EXPECT_EQ(samples, 100u);
    // The first call left 1000 + 100 here. The value is still there, so the shorter call wrote
    // nothing past its 100 samples.
    EXPECT_EQ(out[100], 1100);  // the earlier call's sample, untouched
}

TEST(SILKDecoderFilter, ConcealmentFillsExactlyTheRoom) {
    auto sdk = std::make_shared<SilkTestSdk>();
    SilkDecoderProbe probe(sdk);
    ASSERT_TRUE(probe.ProcessStartEvent());
    std::vector<std::int16_t> out(1200, -1);
    // As with Decode, this is the number of samples wanted on entry and the number made on return.
    std::uint32_t lost = 960;
    EXPECT_TRUE(probe.decode_plc(out.data(), lost));
    EXPECT_EQ(lost, 960u);  // three frames of 320
    EXPECT_EQ(sdk->lost_calls.size(), 3u);
    EXPECT_EQ(out[959], 7);
    // The -1 fill acts as a guard: it survives right behind the requested 960 samples.
    EXPECT_EQ(out[960], -1);
    // Not a whole number of frames: the last frame is cut at the room.
    lost = 500;
    // Restores the guard values, as the earlier call filled this range with concealment.
    std::fill(out.begin(), out.end(), -1);
    EXPECT_TRUE(probe.decode_plc(out.data(), lost));
    EXPECT_EQ(lost, 500u);
    EXPECT_EQ(out[499], 7);
    EXPECT_EQ(out[500], -1);
    // A failing SDK still succeeds, with what it made.
    sdk->decode_result = -1;
    lost = 640;
    EXPECT_TRUE(probe.decode_plc(out.data(), lost));
    // Concealment reports success with 0 samples here, whereas decode_cn fails when the SDK does.
    EXPECT_EQ(lost, 0u);
}

TEST(SILKDecoderFilter, ComfortNoiseIsOneConcealedFrame) {
    auto sdk = std::make_shared<SilkTestSdk>();
    SilkDecoderProbe probe(sdk);
    ASSERT_TRUE(probe.ProcessStartEvent());
    // A valid header for one frame at 16 kHz, which corresponds to the 320 samples of room below.
    std::vector<std::uint8_t> payload{1, 16};
    mem_block block;
    block.data = payload.data();
    block.length = 2;
    std::vector<std::int16_t> out(320);
    std::uint32_t samples = 320;
    EXPECT_TRUE(probe.decode_cn(&block, out.data(), samples));
    EXPECT_EQ(samples, 320u);
    EXPECT_EQ(sdk->lost_calls, (std::vector<bool>{true}));
    sdk->decode_result = -2;
    // A failing SDK call makes the hook fail, and the sample count is set to 0 so no stale length
    // is used.
    EXPECT_FALSE(probe.decode_cn(&block, out.data(), samples));
    EXPECT_EQ(samples, 0u);
}

TEST(SILKDecoderFilter, WithoutStateEveryHookFails) {
    auto sdk = std::make_shared<SilkTestSdk>();
    // The start fails when the SDK cannot initialise the decoder, and the hooks then have to
    // refuse instead of working without state.
    sdk->init_decoder_result = -3;
    SilkDecoderProbe probe(sdk);
    EXPECT_FALSE(probe.ProcessStartEvent());
    std::vector<std::int16_t> out(960);
    const std::vector<std::uint8_t> packet{1, 16};
    std::uint32_t n = 320;
    EXPECT_FALSE(probe.Decode(packet.data(), 2, out.data(), n));
    // Set again before the call, so the 0 checked below must come from decode_plc itself.
    n = 320;
    EXPECT_FALSE(probe.decode_plc(out.data(), n));
    EXPECT_EQ(n, 0u);
    sdk->init_decoder_result = 0;
    // Initialising would succeed now, so this shows that a failed size query is enough to stop the
    // start.
    sdk->decoder_size_result = 1;
    EXPECT_FALSE(probe.ProcessStartEvent());
    // Without an SDK the start fails, but stopping still succeeds although there is nothing to
    // release.
    SilkDecoderProbe none(nullptr);
    EXPECT_FALSE(none.ProcessStartEvent());
    EXPECT_TRUE(none.ProcessStopEvent());
}

// The encoder's packets through the decoder, both over the test SDK.
TEST(SILKDecoderFilter, EncoderToDecoderOverTheSdk) {
    auto sdk = std::make_shared<SilkTestSdk>();
    SILKEncoderFilter encoder(sdk);
    SILK24K_DecoderFilter decoder(sdk);
    test::CodecPcmSink sink;
    // Connected before any media is announced, because the encoder's announcement has to travel on
    // to the decoder and the sink.
    ASSERT_EQ(encoder.get_pin(OUT_PIN_NAME)->connect(decoder.get_pin(IN_PIN_NAME)), Error::Success);
    ASSERT_EQ(decoder.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    auto* in = dynamic_cast<IPutBufferPin*>(encoder.get_pin(IN_PIN_NAME));
    // Chosen before the media change, since the 24 kHz decoder accepts only media with the rate
    // and bitrate it expects.
    encoder.SetBitrate(SILKEncoderFilter::Bitrate(24000, false));
    ASSERT_EQ(in->OnMediaChange(AudioMedia(1, 24000, 480, AudioMedia::PCM_S16LE)), Error::Success);
    ASSERT_EQ(in->OnStart(), Error::Success);
    const auto frame = SilkFrame(480, 4);
    mem_block block;
    // The block needs a writable pointer. Using a copy leaves `frame` untouched for the comparison
    // at the end.
    std::vector<std::int16_t> copy = frame;
    block.data = reinterpret_cast<std::uint8_t*>(copy.data());
    // 480 samples of two bytes each, which is 20 ms at 24 kHz.
    block.length = 960;
    ASSERT_EQ(in->OnFrame(&block), Error::Success);
    // Exact equality works only because the test SDK carries the samples unchanged; real SILK
    // coding is lossy.
    EXPECT_EQ(sink.samples, frame);
}

}  // namespace
}  // namespace zor::medialib
