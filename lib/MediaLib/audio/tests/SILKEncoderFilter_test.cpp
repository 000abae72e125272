/*
 * Drives the SILK encoder filter through its input pin against a scripted SDK and reads the
 * outcome from a packet sink joined to its output pin. Control runs from media change to start and
 * then to one PCM block per packet. The SDK object is shared between test and filter, so a test
 * can make any stage fail and then look at the control values that reached the codec. Tests
 * without the fixture check the bitrate table, the clamping of settings and a start with no SDK at
 * all.
 */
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

struct SilkEncoderFixture : ::testing::Test {
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // unconnected sink.
        ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
        input = dynamic_cast<IPutBufferPin*>(filter.get_pin(IN_PIN_NAME));
    }
    // Returns the filter's own result for one block. The block points into a local vector, so its
    // samples are valid only until OnFrame returns. The length counts bytes, two per sample: 480
    // samples make 960.
    Error Push(std::uint32_t samples, std::int64_t time = 0) {
        std::vector<std::int16_t> pcm(samples);
        for (std::uint32_t i = 0; i < samples; ++i) {
            // A ramp starting at -500. For the longest block pushed here, 960 samples, it ends at
            // 959 * 3 - 500 = 2377, well inside 16 bits.
            pcm[i] = static_cast<std::int16_t>(i * 3 - 500);
        }
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(pcm.data());
        block.length = samples * 2;
        block.time = time;
        return input->OnFrame(&block);
    }

    // Must stay declared before the filter: members are initialised in declaration order, and the
    // filter's initialiser reads this pointer.
    std::shared_ptr<test::SilkTestSdk> sdk = std::make_shared<test::SilkTestSdk>();
    SILKEncoderFilter filter{sdk};
    test::CodecPacketSink sink;
    IPutBufferPin* input = nullptr;
};

TEST_F(SilkEncoderFixture, MediaChangeTakesRateAndFrameOfMonoAudio) {
    struct Case {
        unsigned channels;
        unsigned rate;
        AudioMedia::Format format;
        Error result;
    };
    const Case cases[] = {
        {1, 8000, AudioMedia::PCM_S16LE, Error::Success},
        {1, 16000, AudioMedia::PCM_S16LE, Error::Success},
        {1, 24000, AudioMedia::PCM_S16LE, Error::Success},
        {1, 12000, AudioMedia::PCM_S16LE, Error::MediaNotSupported},
        {1, 48000, AudioMedia::PCM_S16LE, Error::MediaNotSupported},
        {2, 16000, AudioMedia::PCM_S16LE, Error::MediaNotSupported},
        {1, 16000, AudioMedia::FLOAT32, Error::MediaNotSupported},
    };
    for (const Case& c : cases) {
        // The frame size is 20 ms at each rate, for example 8000 / 50 = 160 samples, so a refusal
        // comes from the channels, rate or format and not from an odd frame.
        EXPECT_EQ(input->OnMediaChange(AudioMedia(c.channels, c.rate, c.rate / 50, c.format)),
                  c.result)
            << c.rate;
    }
    EXPECT_EQ(input->OnMediaChange(VideoMedia()), Error::MediaNotSupported);
    // Both values are set before the media change because the media announced downstream carries
    // them.
    filter.SetBitrate(30000);
    filter.SetPType(103);
    ASSERT_EQ(input->OnMediaChange(AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE)),
              Error::Success);
    // The cast gives null if the announced media is of another kind, and the assertion then ends
    // the test before the fields are read.
    const auto* media = dynamic_cast<const CompressedMedia*>(sink.media_seen.get());
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->payload_class, PayloadClass::SILK);
    EXPECT_EQ(media->clock_rate, 16000u);
    EXPECT_EQ(media->ticks_per_frame, 320u);
    EXPECT_EQ(media->bitrate, 30000u);
    EXPECT_EQ(media->payload_type, 103u);
}

TEST_F(SilkEncoderFixture, EncodesOneFramePerBlockWithTheStartSettings) {
    filter.SetBitrate(40000);
    filter.SetPType(99);
    filter.SetEncoderSettings(150, 7, 5, 0);  // loss 100, complexity 2, FEC on, DTX off
    ASSERT_EQ(input->OnMediaChange(AudioMedia(1, 24000, 480, AudioMedia::PCM_S16LE)),
              Error::Success);
    ASSERT_EQ(input->OnStart(), Error::Success);
    EXPECT_EQ(sink.starts, 1);
    EXPECT_EQ(sdk->encoder_inits, 1);
    // Times are in nanoseconds: 480 samples at 24 kHz last 20 ms, the step from 5'000'000 to
    // 25'000'000.
    ASSERT_EQ(Push(480, 5'000'000), Error::Success);
    ASSERT_EQ(Push(480, 25'000'000), Error::Success);
    ASSERT_EQ(sink.packets.size(), 2u);
    // The test SDK writes a two-byte header and then 480 samples of two bytes each.
    EXPECT_EQ(sink.packets[0].bytes.size(), 2u + 960u);
    EXPECT_EQ(sink.packets[0].bytes[1], 24);
    EXPECT_EQ(sink.Times(), (std::vector<std::int64_t>{5'000'000, 25'000'000}));
    EXPECT_EQ(sink.PayloadTypes(), (std::vector<std::uint8_t>{99, 99}));
    EXPECT_EQ(filter.frames(), 2u);
    // This is the copy taken at the latest Encode call. The test SDK clears the control in
    // InitEncoder, so these values are seen only if the filter's settings outlive the init.
    const auto& c = sdk->last_enc_control;
    EXPECT_EQ(c.API_sampleRate, 24000);
    EXPECT_EQ(c.maxInternalSampleRate, 24000);
    EXPECT_EQ(c.packetSize, 480);
    EXPECT_EQ(c.bitRate, 40000);
    EXPECT_EQ(c.packetLossPercentage, 100);
    EXPECT_EQ(c.complexity, 2);
    EXPECT_EQ(c.useInBandFEC, 1);
    EXPECT_EQ(c.useDTX, 0);
    // The room told to the SDK is the output buffer, within its 16-bit count.
    EXPECT_EQ(sdk->encode_rooms.front(), 32767);
    input->OnStop();
    EXPECT_EQ(sink.stops, 1);
    EXPECT_EQ(Push(480), Error::CodecSdkFailure);  // state released at stop
}

// At 480 samples per frame only a block of 960 bytes fits. Shorter blocks, one extra sample and
// even two whole frames in one block are refused; nothing is split or kept for later.
TEST_F(SilkEncoderFixture, BlockOfTheWrongLengthIsRefusedWith5) {
    ASSERT_EQ(input->OnMediaChange(AudioMedia(1, 24000, 480, AudioMedia::PCM_S16LE)),
              Error::Success);
    ASSERT_EQ(input->OnStart(), Error::Success);
    EXPECT_EQ(Push(400), Error::NotCarriedOut);
    EXPECT_EQ(Push(481), Error::NotCarriedOut);
    EXPECT_EQ(Push(960), Error::NotCarriedOut);
    EXPECT_EQ(input->OnFrame(nullptr), Error::NotCarriedOut);
    EXPECT_TRUE(sink.packets.empty());
    // Encode records its room on entry, so an empty list proves that the bad blocks were stopped
    // before the SDK was called.
    EXPECT_TRUE(sdk->encode_rooms.empty());
}

TEST_F(SilkEncoderFixture, SdkFailuresGive74) {
    ASSERT_EQ(input->OnMediaChange(AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE)),
              Error::Success);
    EXPECT_EQ(Push(320), Error::CodecSdkFailure);  // not started
    // Start needs two SDK calls, the state size query and the init. Each is made to fail on its
    // own.
    sdk->encoder_size_result = -1;
    EXPECT_EQ(input->OnStart(), Error::CodecSdkFailure);
    sdk->encoder_size_result = 0;
    sdk->init_encoder_result = -4;
    EXPECT_EQ(input->OnStart(), Error::CodecSdkFailure);
    // A failed init must leave the filter as if it had not been started, and the sink must not
    // hear of a start.
    EXPECT_EQ(Push(320), Error::CodecSdkFailure);
    EXPECT_EQ(sink.starts, 0);
    sdk->init_encoder_result = 0;
    // The same filter object can be started again once the SDK works; earlier failures do not
    // stick.
    ASSERT_EQ(input->OnStart(), Error::Success);
    sdk->encode_result = -9;
    EXPECT_EQ(Push(320), Error::CodecSdkFailure);
    // An SDK that reports more bytes than the room it had is not believed.
    sdk->encode_result = 0;
    sdk->report_bytes = 32767 + 1;  // wraps negative in the 16-bit count
    // The count arrives as -32768, which passes a test against the upper limit alone, so the
    // filter has to refuse negative counts too.
    EXPECT_EQ(Push(320), Error::CodecSdkFailure);
    EXPECT_TRUE(sink.packets.empty());
}

TEST(SILKEncoderFilter, WithoutAnSdkItDoesNotStart) {
    // SetInstance is static and the null stays in place after this test. The other tests here that
    // build a filter hand their SDK to its constructor.
    SilkSdk::SetInstance(nullptr);
    SILKEncoderFilter filter;
    EXPECT_EQ(filter.OnStart(nullptr), Error::CodecSdkFailure);
}

// For each known rate the flag selects the lower of two bitrates. Other rates give 0 and are not
// rounded to a neighbour.
TEST(SILKEncoderFilter, BitrateTable) {
    struct Case {
        std::uint16_t rate;
        bool flag;
        unsigned bitrate;
    };
    const Case cases[] = {{8000, false, 20000}, {8000, true, 16000},   {16000, false, 30000},
                          {16000, true, 20000}, {24000, false, 40000}, {24000, true, 26000},
                          {12000, false, 0},    {48000, true, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(SILKEncoderFilter::Bitrate(c.rate, c.flag), c.bitrate) << c.rate << c.flag;
    }
}

// Loss is held to 0 to 100 and complexity to 0 to 2, while FEC and DTX turn any non-zero value
// into 1. So (150, 7, 5, 0) becomes 100, 2, 1, 0 and (-5, -1, 0, 3) becomes 0, 0, 0, 1. The
// control can be read without starting the filter.
TEST(SILKEncoderFilter, EncoderSettingsAreClamped) {
    SILKEncoderFilter filter(std::make_shared<test::SilkTestSdk>());
    EXPECT_EQ(filter.control().useInBandFEC, 1);  // defaults: loss 0, complexity 0, FEC, no DTX
    EXPECT_EQ(filter.control().complexity, 0);
    filter.SetEncoderSettings(150, 7, 5, 0);
    EXPECT_EQ(filter.control().packetLossPercentage, 100);
    EXPECT_EQ(filter.control().complexity, 2);
    EXPECT_EQ(filter.control().useInBandFEC, 1);
    EXPECT_EQ(filter.control().useDTX, 0);
    filter.SetEncoderSettings(-5, -1, 0, 3);
    EXPECT_EQ(filter.control().packetLossPercentage, 0);
    EXPECT_EQ(filter.control().complexity, 0);
    EXPECT_EQ(filter.control().useInBandFEC, 0);
    EXPECT_EQ(filter.control().useDTX, 1);
}

}  // namespace
}  // namespace zor::medialib
