#include "zor/medialib/VideoEncoderImpl_Beamr4.h"

#include <gtest/gtest.h>

#include <vector>

#include "KitCodecTestSupport.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/GenericVideoEncoder.h"

namespace zor::medialib {
namespace {

using kit_test::KitPicture;

class KitEncoder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR)); }
    void TearDown() override { Codecs::unload(); }

    static VideoEncoder::open_arg_t camera(std::uint32_t kbps) {
        VideoEncoder::open_arg_t a;
        a.resolution = {320, 180};
        a.max_level = zor::sip::SdpH264Parameters::LEVEL_3_1;
        a.frame_rate = {90000, 3000};
        a.bitrate = kbps;
        return a;
    }
};

struct OpenCase {
    const char* name;
    VideoEncoder::open_arg_t arg;
    std::int32_t rc_type, kbps, max_kbps;
};

VideoEncoder::open_arg_t make_arg(std::uint32_t bitrate, std::uint32_t max_bitrate, bool legacy,
                                  VideoEncoder::quality_preset_t preset) {
    VideoEncoder::open_arg_t a;
    a.resolution = {320, 180};
    a.max_level = zor::sip::SdpH264Parameters::LEVEL_3_1;
    a.bitrate = bitrate;
    a.max_bitrate = max_bitrate;
    a.legacy_mode = legacy;
    a.quality_preset = preset;
    return a;
}

class KitEncoderRates : public KitEncoder, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(KitEncoderRates, OpensWithTheRateControlOfItsConfiguration) {
    VideoEncoderImpl_Beamr4 e;
    ASSERT_TRUE(e.open(GetParam().arg));
    EXPECT_EQ(e.settings().rc.type, GetParam().rc_type);
    EXPECT_EQ(e.settings().rc.kbps, GetParam().kbps);
    EXPECT_EQ(e.settings().rc.max_kbps, GetParam().max_kbps);
    e.close();
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, KitEncoderRates,
    ::testing::Values(
        OpenCase{"CameraWithoutMaximum", make_arg(512, 0, false, VideoEncoder::normal), 1, 384,
                 512},
        OpenCase{"ScreenBelowMaximum", make_arg(800, 1000, false, VideoEncoder::high), 1, 800,
                 1000},
        OpenCase{"BitrateEqualToMaximum", make_arg(1000, 1000, false, VideoEncoder::normal), 1, 750,
                 1000},
        OpenCase{"LegacyHigh", make_arg(1200, 0, true, VideoEncoder::high), 1, 1000, 1200},
        OpenCase{"LegacyNormal", make_arg(600, 0, true, VideoEncoder::normal), 2, 600, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitEncoder, MapsPictureAndStreamParameters) {
    struct Case {
        uncompressed_video_format_t format;
        std::int32_t layout;
    } cases[] = {{nv12, 12},
                 {i420, 0},
                 {static_cast<uncompressed_video_format_t>(4), 1},
                 {static_cast<uncompressed_video_format_t>(8), 2}};
    for (const Case& c : cases) {
        VideoEncoderImpl_Beamr4 e;
        auto a = camera(500);
        a.input_format = c.format;
        a.profile = 100;
        a.max_nal_size = 1200;
        ASSERT_TRUE(e.open(a)) << c.layout;
        EXPECT_EQ(e.settings().input.colorspace, c.layout);
        EXPECT_EQ(e.settings().input.width, 320);
        EXPECT_EQ(e.settings().input.height, 180);
        EXPECT_EQ(e.settings().gop.time_scale, 90000);
        EXPECT_EQ(e.settings().gop.num_units, 1500);
        EXPECT_EQ(e.settings().slice.mode, V4E_SLICE_MAX_BYTES);
        EXPECT_EQ(e.settings().slice.param, 1200);
        EXPECT_EQ(e.settings().sym_mode, 1);  // above Baseline
        EXPECT_EQ(e.settings().mt.disable, 1);
        EXPECT_EQ(e.settings().profile_idc, 100);
    }
    VideoEncoderImpl_Beamr4 e;
    auto a = camera(500);
    a.input_format = static_cast<uncompressed_video_format_t>(3);  // no layout code
    EXPECT_FALSE(e.open(a));
}

TEST_F(KitEncoder, LevelIsTheLowerOfTheMaximumAndTheMinimumThatFits) {
    // 736x480 is 1380 macroblocks: at 30 fps over level 3's 40500 per second,
    // at 90000/3003 (29 whole pictures) within it.
    struct Case {
        video_frame_rate_t rate;
        zor::sip::SdpH264Parameters::Level max;
        std::int32_t level;
    } cases[] = {{{90000, 3000}, zor::sip::SdpH264Parameters::LEVEL_4, 31},
                 {{90000, 3003}, zor::sip::SdpH264Parameters::LEVEL_4, 30},
                 {{90000, 3000}, zor::sip::SdpH264Parameters::LEVEL_3, 30}};
    for (const Case& c : cases) {
        VideoEncoderImpl_Beamr4 e;
        auto a = camera(1000);
        a.resolution = {736, 480};
        a.frame_rate = c.rate;
        a.max_level = c.max;
        ASSERT_TRUE(e.open(a));
        EXPECT_EQ(e.settings().level_idc, c.level) << c.rate.second;
    }
}

// Thread counts: the kit's proposal replaced by the test's.
std::int32_t g_proposed_threads = 0;
decltype(Codecs::v4e_check_settings) g_real_check = nullptr;
std::int32_t propose_threads(v4e_settings_t* s) {
    const std::int32_t status = g_real_check(s);
    s->mt.num_threads = g_proposed_threads;
    return status;
}

TEST_F(KitEncoder, UsesHalfTheProposedThreadsUpToFour) {
    struct Case {
        std::int32_t proposed, threads, disable;
    } cases[] = {{8, 4, 0}, {16, 4, 0}, {4, 2, 0}, {3, 1, 1}, {2, 1, 1}, {1, 1, 0}};
    g_real_check = Codecs::v4e_check_settings;
    Codecs::v4e_check_settings = &propose_threads;
    for (const Case& c : cases) {
        g_proposed_threads = c.proposed;
        VideoEncoderImpl_Beamr4 e;
        auto a = camera(500);
        a.multithreading = true;
        ASSERT_TRUE(e.open(a)) << c.proposed;
        EXPECT_EQ(e.settings().mt.num_threads, c.threads) << c.proposed;
        EXPECT_EQ(e.settings().mt.disable, c.disable) << c.proposed;
    }
}

// Rate changes as the kit receives them.
struct RateCall {
    int calls = 0;
    bool two_rates = false;
    std::int32_t kbps = -1, max_kbps = -1, scale = -1, units = -1;
    std::int32_t result = 0;
};
RateCall g_rate;
std::int32_t record_two(v4e_handle_t, std::int32_t k, std::int32_t m, std::int32_t s,
                        std::int32_t u) {
    g_rate = {g_rate.calls + 1, true, k, m, s, u, g_rate.result};
    return g_rate.result;
}
std::int32_t record_one(v4e_handle_t, std::int32_t k, std::int32_t s, std::int32_t u) {
    g_rate = {g_rate.calls + 1, false, k, -1, s, u, g_rate.result};
    return g_rate.result;
}

TEST_F(KitEncoder, ReconfigurePassesTheRatesOfItsRules) {
    using R = VideoEncoder::reconfigure_arg_t;
    struct Case {
        const char* name;
        bool legacy_normal;
        R arg;
        bool ok;
        RateCall expected;
    } cases[] = {
        {"equal to maximum",
         false,
         R{{}, {90000, 3000}, 1000, 1000, VideoEncoder::change_bitrate},
         true,
         {1, true, 1000, 1000, 0, 0}},
        {"no maximum",
         false,
         R{{}, {90000, 3000}, 800, 0, VideoEncoder::change_bitrate},
         true,
         {1, true, 600, 800, 0, 0}},
        {"above maximum",
         false,
         R{{}, {90000, 3000}, 1200, 1000, VideoEncoder::change_bitrate},
         true,
         {1, true, 900, 1200, 0, 0}},
        {"frame rate only",
         false,
         R{{}, {90000, 3000}, 700, 0, VideoEncoder::change_frame_rate},
         true,
         {1, true, 0, 0, 90000, 1500}},
        {"constant rate mode",
         true,
         R{{},
           {90000, 6000},
           600,
           0,
           VideoEncoder::change_bitrate | VideoEncoder::change_frame_rate},
         true,
         {1, false, 450, -1, 90000, 3000}},
        {"resolution",
         false,
         R{{640, 360}, {90000, 3000}, 0, 0, VideoEncoder::change_resolution},
         false,
         {}},
        {"nothing", false, R{{}, {90000, 3000}, 0, 0, 0}, true, {}},
    };
    for (const Case& c : cases) {
        VideoEncoderImpl_Beamr4 e;
        auto a = camera(500);
        a.legacy_mode = c.legacy_normal;
        ASSERT_TRUE(e.open(a));
        const auto two = Codecs::v4e_change_bitrates_and_framerate;
        const auto one = Codecs::v4e_change_bitrate_and_framerate;
        Codecs::v4e_change_bitrates_and_framerate = &record_two;
        Codecs::v4e_change_bitrate_and_framerate = &record_one;
        g_rate = RateCall{};
        EXPECT_EQ(e.reconfigure(c.arg), c.ok) << c.name;
        Codecs::v4e_change_bitrates_and_framerate = two;
        Codecs::v4e_change_bitrate_and_framerate = one;
        EXPECT_EQ(g_rate.calls, c.expected.calls) << c.name;
        if (c.expected.calls != 0) {
            EXPECT_EQ(g_rate.two_rates, c.expected.two_rates) << c.name;
            EXPECT_EQ(g_rate.kbps, c.expected.kbps) << c.name;
            EXPECT_EQ(g_rate.max_kbps, c.expected.max_kbps) << c.name;
            EXPECT_EQ(g_rate.scale, c.expected.scale) << c.name;
            EXPECT_EQ(g_rate.units, c.expected.units) << c.name;
        }
    }
}

TEST_F(KitEncoder, ReconfigureReportsAKitFailure) {
    VideoEncoderImpl_Beamr4 e;
    ASSERT_TRUE(e.open(camera(500)));
    const auto two = Codecs::v4e_change_bitrates_and_framerate;
    Codecs::v4e_change_bitrates_and_framerate = &record_two;
    g_rate = RateCall{};
    g_rate.result = -4;
    EXPECT_FALSE(e.reconfigure({{}, {90000, 3000}, 400, 0, VideoEncoder::change_bitrate}));
    Codecs::v4e_change_bitrates_and_framerate = two;
    // The real kit takes the change.
    EXPECT_TRUE(e.reconfigure({{}, {90000, 1500}, 400, 600, 0x06}));
}

// An output that ends with end of stream.
int g_nal_calls = 0;
std::int32_t one_unit_then_end(v4e_handle_t, v4_media_sample_t** chain, std::int32_t) {
    if (g_nal_calls++ == 0) {
        *chain = Codecs::v4_alloc_media_sample(2);
        (*chain)->data[0] = 0x65;
        (*chain)->data[1] = 0x88;
        (*chain)->size = 2;
        (*chain)->timestamp = 1234;
        return 0;
    }
    return V4_END_OF_STREAM;
}

TEST_F(KitEncoder, EncodeEndingWithEndOfStreamFailsButKeepsItsUnits) {
    VideoEncoderImpl_Beamr4 e;
    ASSERT_TRUE(e.open(camera(500)));
    KitPicture picture(320, 180, 0);
    compressed_video_t out;
    const auto real = Codecs::v4e_get_nal_ex;
    Codecs::v4e_get_nal_ex = &one_unit_then_end;
    g_nal_calls = 0;
    EXPECT_FALSE(e.encode({}, picture.view(5), out));
    Codecs::v4e_get_nal_ex = real;
    ASSERT_EQ(out.nal_units.size(), 1u);
    EXPECT_EQ(out.nal_units[0], std::string("\x65\x88", 2));
    EXPECT_EQ(out.timestamp, 1234);
}

TEST_F(KitEncoder, ForcedIdrAndTimestamps) {
    GenericVideoEncoder<VideoEncoderImpl_Beamr4> e;
    ASSERT_TRUE(e.open(camera(600)));
    std::vector<int> idr_frames;
    for (int i = 0; i < 6; ++i) {
        KitPicture picture(320, 180, i);
        compressed_video_t out;
        ASSERT_TRUE(e.encode({i == 4}, picture.view(1000 + i), out)) << i;
        ASSERT_FALSE(out.nal_units.empty()) << i;
        EXPECT_EQ(out.timestamp, 1000 + i);
        for (const std::string& nal : out.nal_units) {
            if ((nal[0] & 0x1f) == 5) {
                idr_frames.push_back(i);
                break;
            }
        }
    }
    EXPECT_EQ(idr_frames, (std::vector<int>{0, 4}));
    compressed_video_t rest;
    EXPECT_FALSE(e.flush(rest));
    EXPECT_TRUE(rest.nal_units.empty());
}

TEST_F(KitEncoder, RefusesAPictureSmallerThanTheOpenedSize) {
    VideoEncoderImpl_Beamr4 e;
    ASSERT_TRUE(e.open(camera(500)));
    KitPicture picture(160, 90, 0);
    compressed_video_t out;
    EXPECT_FALSE(e.encode({}, picture.view(0), out));
}

TEST(KitEncoderUnloaded, RefusesWithoutTheKit) {
    Codecs::unload();
    VideoEncoder::capabilities_t caps;
    EXPECT_FALSE(VideoEncoderImpl_Beamr4::get_capabilities(h264, VideoEncoder::normal, caps));
    VideoEncoderImpl_Beamr4 e;
    VideoEncoder::open_arg_t a;
    a.resolution = {320, 180};
    a.bitrate = 500;
    EXPECT_FALSE(e.open(a));
}

TEST_F(KitEncoder, Capabilities) {
    VideoEncoder::capabilities_t caps;
    EXPECT_FALSE(VideoEncoderImpl_Beamr4::get_capabilities(
        static_cast<compressed_video_format_t>(2), VideoEncoder::normal, caps));
    ASSERT_TRUE(VideoEncoderImpl_Beamr4::get_capabilities(h264, VideoEncoder::high, caps));
    EXPECT_EQ(caps.min_resolution, (zor::mediadescription::VideoResolution{64, 64}));
    EXPECT_EQ(caps.max_resolution, (zor::mediadescription::VideoResolution{8192, 6144}));
    EXPECT_EQ(caps.flags, VideoEncoder::has_min_resolution | VideoEncoder::has_max_resolution |
                              VideoEncoder::pm0_supported | VideoEncoder::frame_rate_change |
                              VideoEncoder::bitrate_change);
}

}  // namespace
}  // namespace zor::medialib
