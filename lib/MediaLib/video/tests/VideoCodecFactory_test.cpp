/*
 * Checks how a codec factory picks between two implementations, the platform's coder and the
 * kit's, for both encoders and decoders. The first group of tests runs the factory template over
 * fakes whose static fields set the answers and count the calls, so each decision can be read from
 * the counters. The second group calls the public functions over the loaded kit and, in one test,
 * the real platform encoder. In both, a first argument of true allows the platform to be tried
 * first, and false goes straight to the kit. The fakes' statics and the loaded kit are
 * process-wide state, so fixtures reset the one before a test and unload the other after it.
 */
#include "zor/medialib/VideoCodecFactory.h"

#include <gtest/gtest.h>

#include "zor/medialib/Codecs.h"
#include "zor/medialib/VideoEncoderApple.h"

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;

// Implementations of the factory's choice whose answers the test sets.
template <int Id>
struct FactoryFakeEncoder {
    // The factory creates the coder objects itself, so a test has no instance to configure and
    // works through statics instead. Each Id instantiates its own set, which keeps the platform's
    // answers and counters apart from the kit's.
    static inline bool supported = true;
    static inline bool opens = true;
    static inline VideoEncoder::capabilities_t answer{};
    static inline int capability_calls = 0;
    static inline int open_calls = 0;
    // Last argument passed to open(), kept so a test can see what the factory changed in the
    // caller's request.
    static inline VideoEncoder::open_arg_t seen{};

    // Statics outlive a test, so without this a counter or a refusal set by one test would leak
    // into the next.
    static void reset(const VideoEncoder::capabilities_t& caps) {
        supported = true;
        opens = true;
        answer = caps;
        capability_calls = 0;
        open_calls = 0;
        seen = {};
    }
    static bool get_capabilities(compressed_video_format_t, VideoEncoder::quality_preset_t,
                                 VideoEncoder::capabilities_t& caps) {
        // Counted before the answer is decided, so a refused query shows up too. A refusal leaves
        // the caller's record untouched.
        ++capability_calls;
        if (supported) {
            caps = answer;
        }
        return supported;
    }
    bool open(const VideoEncoder::open_arg_t& a) {
        ++open_calls;
        seen = a;
        return opens;
    }
    bool reconfigure(const VideoEncoder::reconfigure_arg_t&) { return true; }
    bool encode(const VideoEncoder::encode_options_t&, const uncompressed_video_t&,
                compressed_video_t&) {
        return true;
    }
    bool flush(compressed_video_t&) { return false; }
    void close() {}
};

template <int Id>
struct FactoryFakeDecoder {
    static inline bool supported = true;
    static inline bool opens = true;
    static inline int open_calls = 0;
    static inline int capability_calls = 0;

    static void reset() {
        supported = true;
        opens = true;
        open_calls = 0;
        capability_calls = 0;
    }
    static bool get_capabilities(compressed_video_format_t, VideoDecoder::capabilities_t& caps) {
        ++capability_calls;
        // The width tells which fake answered: 1001 for Id 1, 1002 for Id 2. Unlike the encoder
        // fake, this one fills the record even when it then returns false.
        caps.max_resolution = {static_cast<std::uint32_t>(1000 + Id), 1000};
        caps.flags |= VideoDecoder::has_max_resolution;
        return supported;
    }
    bool open(const VideoDecoder::open_arg_t&) {
        ++open_calls;
        return opens;
    }
    bool decode(const compressed_video_t&, uncompressed_video_t&) { return false; }
    bool flush(uncompressed_video_t&) { return false; }
    void close() {}
};

using Platform = FactoryFakeEncoder<1>;
using Kit = FactoryFakeEncoder<2>;
using PlatformDecoder = FactoryFakeDecoder<1>;
using KitDecoder = FactoryFakeDecoder<2>;
using Factory = VideoCodecFactory<Platform, PlatformDecoder, Kit, KitDecoder>;

// Sets both flags along with the sizes, since a capabilities record marks through its flags which
// limits it states.
VideoEncoder::capabilities_t caps_of(VideoResolution min, VideoResolution max) {
    VideoEncoder::capabilities_t c{};
    c.min_resolution = min;
    c.max_resolution = max;
    c.flags = VideoEncoder::has_min_resolution | VideoEncoder::has_max_resolution;
    return c;
}

class FactoryChoice : public ::testing::Test {
protected:
    // Some tests also call this halfway to start over with fresh fakes. It does not touch the
    // encoder and caps members, which keep what the last open left in them.
    void SetUp() override {
        // The kit's range encloses the platform's at both ends, so a size the platform turns down
        // for its limits still has somewhere to go.
        Platform::reset(caps_of({320, 240}, {1920, 1080}));
        Kit::reset(caps_of({64, 64}, {8192, 6144}));
        PlatformDecoder::reset();
        KitDecoder::reset();
    }
    VideoEncoder::open_arg_t arg(VideoResolution size) {
        VideoEncoder::open_arg_t a;
        a.resolution = size;
        // A marker that matches neither fake's maximum. If it reached open() unchanged, the checks
        // on seen.max_resolution would fail.
        a.max_resolution = {1, 1};
        return a;
    }
    std::unique_ptr<VideoEncoder> encoder;
    VideoEncoder::capabilities_t caps{};
};

// The order is strict: pixel counts decide first, and width breaks a tie. 320x180 has 57600 pixels
// and sorts before 320x240 with 76800; 240x320 also has 76800 but is narrower, so it comes first.
// Equal sizes are not less in either direction, which lets a limit itself count as inside the
// range.
TEST(VideoResolutionOrder, ByPixelCountThenWidth) {
    struct Case {
        VideoResolution a, b;
        bool less;
    } cases[] = {
        {{320, 180}, {320, 240}, true},  {{640, 360}, {320, 240}, false},
        {{240, 320}, {320, 240}, true},  // same pixels, narrower
        {{320, 240}, {240, 320}, false}, {{320, 240}, {320, 240}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(video_resolution_less(c.a, c.b), c.less) << c.a.width << "x" << c.a.height;
    }
}

// Goes through all four factory entry points with hardware off. Even a capability query to the
// platform would count as a failure, not just an open.
TEST_F(FactoryChoice, WithoutHardwareThePlatformIsNeverAsked) {
    ASSERT_TRUE(Factory::open_encoder(false, arg({640, 360}), encoder, caps));
    EXPECT_EQ(Platform::capability_calls, 0);
    EXPECT_EQ(Platform::open_calls, 0);
    EXPECT_EQ(Kit::open_calls, 1);
    EXPECT_EQ(caps.max_resolution, (VideoResolution{8192, 6144}));
    VideoEncoder::capabilities_t query{};
    ASSERT_TRUE(Factory::encoder_capabilities(false, h264, VideoEncoder::normal, query));
    EXPECT_EQ(Platform::capability_calls, 0);
    std::unique_ptr<VideoDecoder> decoder;
    ASSERT_TRUE(Factory::open_decoder(false, {}, decoder));
    EXPECT_EQ(PlatformDecoder::open_calls, 0);
    VideoDecoder::capabilities_t dcaps{};
    ASSERT_TRUE(Factory::decoder_capabilities(false, h264, dcaps));
    EXPECT_EQ(PlatformDecoder::capability_calls, 0);
    // 1002 is the kit decoder's mark, so the answer came from Id 2.
    EXPECT_EQ(dcaps.max_resolution.width, 1002u);
}

TEST_F(FactoryChoice, PlatformFirstWithTheImplementationsMaximum) {
    ASSERT_TRUE(Factory::open_encoder(true, arg({640, 360}), encoder, caps));
    EXPECT_EQ(Platform::open_calls, 1);
    EXPECT_EQ(Kit::open_calls, 0);
    // The request asked for {1, 1}; what arrives at the coder is the maximum from its own
    // capabilities, and the same record is handed back to the caller.
    EXPECT_EQ(Platform::seen.max_resolution, (VideoResolution{1920, 1080}));
    EXPECT_EQ(caps.max_resolution, (VideoResolution{1920, 1080}));
}

// Limits are compared by the pixel order and not side by side. 1080x1920 is taller than the
// maximum's 1080 rows, yet it has the same 2073600 pixels and less width, so the platform takes
// it. 1920x1088 has 2088960 pixels and goes to the kit.
TEST_F(FactoryChoice, SizeLimitsFollowTheOrder) {
    struct Case {
        VideoResolution size;
        bool platform;
    } cases[] = {
        {{320, 240}, true},     // equal to the minimum
        {{240, 320}, false},    // same pixel count, narrower: below it
        {{1920, 1080}, true},   // equal to the maximum
        {{1080, 1920}, true},   // the maximum's pixels, narrower: below it
        {{1920, 1088}, false},  // above the maximum
    };
    for (const Case& c : cases) {
        // Zeroes the counters for each row, as the expectations below are exact counts of 0 or 1.
        SetUp();
        encoder.reset();
        ASSERT_TRUE(Factory::open_encoder(true, arg(c.size), encoder, caps)) << c.size.width;
        EXPECT_EQ(Platform::open_calls, c.platform ? 1 : 0) << c.size.width << "x" << c.size.height;
        EXPECT_EQ(Kit::open_calls, c.platform ? 0 : 1) << c.size.width << "x" << c.size.height;
        if (!c.platform) {
            // After a fallback the record must describe the kit, with nothing left from the
            // platform's range that was consulted first.
            EXPECT_EQ(caps.min_resolution, (VideoResolution{64, 64}));
            EXPECT_EQ(caps.max_resolution, (VideoResolution{8192, 6144}));
            EXPECT_EQ(Kit::seen.max_resolution, (VideoResolution{8192, 6144}));
        }
    }
}

// Two different ways to lose the platform: it refuses the capability query, or it answers and then
// fails to open. The second is seen only after an open attempt, hence the count of 1 for each
// implementation.
TEST_F(FactoryChoice, FallsBackWhenThePlatformIsUnsupportedOrDoesNotOpen) {
    Platform::supported = false;
    ASSERT_TRUE(Factory::open_encoder(true, arg({640, 360}), encoder, caps));
    EXPECT_EQ(Kit::open_calls, 1);
    SetUp();
    Platform::opens = false;
    ASSERT_TRUE(Factory::open_encoder(true, arg({640, 360}), encoder, caps));
    EXPECT_EQ(Platform::open_calls, 1);
    EXPECT_EQ(Kit::open_calls, 1);
    EXPECT_EQ(caps.max_resolution, (VideoResolution{8192, 6144}));
}

// Outputs change only on success. A caller can therefore try to reopen with new settings and carry
// on with the running coder if that fails.
TEST_F(FactoryChoice, FailureLeavesTheCallersCoderAndRecord) {
    ASSERT_TRUE(Factory::open_encoder(true, arg({640, 360}), encoder, caps));
    VideoEncoder* const held = encoder.get();
    // A copy is needed because the failing call gets caps itself as its output.
    const VideoEncoder::capabilities_t before = caps;
    Platform::opens = false;
    Kit::opens = false;
    EXPECT_FALSE(Factory::open_encoder(true, arg({640, 360}), encoder, caps));
    // Comparing addresses shows that the same object is still owned, not an equal replacement.
    EXPECT_EQ(encoder.get(), held);
    EXPECT_EQ(caps.max_resolution, before.max_resolution);
    std::unique_ptr<VideoDecoder> decoder;
    PlatformDecoder::opens = false;
    KitDecoder::opens = false;
    EXPECT_FALSE(Factory::open_decoder(true, {}, decoder));
    EXPECT_FALSE(decoder);
    // Both decoders were tried once before the call gave up, with the platform's refusal not
    // ending the search.
    EXPECT_EQ(PlatformDecoder::open_calls, 1);
    EXPECT_EQ(KitDecoder::open_calls, 1);
}

// Follows one query through three states: both encoders answer, only the kit answers, and neither
// does. Decoder fakes have their own flags, so the decoder query at the end still gets the
// platform's 1001.
TEST_F(FactoryChoice, CapabilitiesFromTheFirstThatAnswers) {
    VideoEncoder::capabilities_t query{};
    ASSERT_TRUE(Factory::encoder_capabilities(true, h264, VideoEncoder::normal, query));
    EXPECT_EQ(query.max_resolution, (VideoResolution{1920, 1080}));
    Platform::supported = false;
    ASSERT_TRUE(Factory::encoder_capabilities(true, h264, VideoEncoder::normal, query));
    EXPECT_EQ(query.max_resolution, (VideoResolution{8192, 6144}));
    Kit::supported = false;
    EXPECT_FALSE(Factory::encoder_capabilities(true, h264, VideoEncoder::normal, query));
    VideoDecoder::capabilities_t dcaps{};
    ASSERT_TRUE(Factory::decoder_capabilities(true, h264, dcaps));
    EXPECT_EQ(dcaps.max_resolution.width, 1001u);
}

// The public functions over the kit stand-in.
class FactoryKit : public ::testing::Test {
protected:
    // The kit is loaded for the whole process; leaving it in would let a later test pass without
    // loading it.
    void TearDown() override { Codecs::unload(); }
};

TEST_F(FactoryKit, OpensTheKitCoders) {
    // Loading comes before any open, since kit coders cannot be opened without it.
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    VideoEncoder::open_arg_t a;
    a.resolution = {320, 180};
    a.max_level = zor::sip::SdpH264Parameters::LEVEL_3_1;
    a.bitrate = 500;
    std::unique_ptr<VideoEncoder> encoder;
    VideoEncoder::capabilities_t caps{};
    ASSERT_TRUE(open_video_encoder(false, a, encoder, caps));
    EXPECT_EQ(caps.min_resolution, (VideoResolution{64, 64}));
    EXPECT_EQ(caps.max_resolution, (VideoResolution{8192, 6144}));
    std::unique_ptr<VideoDecoder> decoder;
    ASSERT_TRUE(open_video_decoder(false, {}, decoder));
    VideoEncoder::capabilities_t query{};
    EXPECT_TRUE(get_video_encoder_capabilities(false, h264, VideoEncoder::normal, query));
    EXPECT_EQ(query.max_resolution, (VideoResolution{8192, 6144}));
    VideoDecoder::capabilities_t dquery{};
    EXPECT_TRUE(get_video_decoder_capabilities(false, h264, dquery));
    // Below the kit's minimum.
    a.resolution = {32, 32};
    // 32x32 is 1024 pixels against the minimum's 4096 for 64x64. With the platform switched off
    // there is no other implementation left to try, so the open fails.
    EXPECT_FALSE(open_video_encoder(false, a, encoder, caps));
}

TEST_F(FactoryKit, PlatformFirstThenTheKitBelowItsMinimum) {
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    VideoEncoder::capabilities_t platform{};
    ASSERT_TRUE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, platform));
    VideoEncoder::open_arg_t a;
    // Taken from the platform's live answer rather than a constant, because that minimum belongs
    // to the machine. Being equal to the limit, it is the smallest size the platform still has to
    // accept.
    a.resolution = platform.min_resolution;
    a.max_level = zor::sip::SdpH264Parameters::LEVEL_3_1;
    a.bitrate = 500;
    std::unique_ptr<VideoEncoder> encoder;
    VideoEncoder::capabilities_t caps{};
    ASSERT_TRUE(open_video_encoder(true, a, encoder, caps));
    EXPECT_EQ(caps.max_resolution, platform.max_resolution);  // the platform's answer
    // Below the platform's smallest size: the kit.
    a.resolution = {160, 120};
    // The same encoder pointer is reused, so success here replaces the platform's coder with the
    // kit's. The record's 64x64 minimum shows which one was chosen.
    ASSERT_TRUE(open_video_encoder(true, a, encoder, caps));
    EXPECT_EQ(caps.min_resolution, (VideoResolution{64, 64}));
    EXPECT_EQ(caps.max_resolution, (VideoResolution{8192, 6144}));
    std::unique_ptr<VideoDecoder> decoder;
    EXPECT_TRUE(open_video_decoder(true, {}, decoder));
}

TEST_F(FactoryKit, NothingOpensWithoutTheKit) {
    // Makes the starting state certain, whatever ran earlier in the process.
    Codecs::unload();
    VideoEncoder::open_arg_t a;
    a.resolution = {320, 180};
    a.bitrate = 500;
    std::unique_ptr<VideoEncoder> encoder;
    VideoEncoder::capabilities_t caps{};
    EXPECT_FALSE(open_video_encoder(false, a, encoder, caps));
    EXPECT_FALSE(encoder);
    std::unique_ptr<VideoDecoder> decoder;
    EXPECT_FALSE(open_video_decoder(false, {}, decoder));
}

}  // namespace
}  // namespace zor::medialib
