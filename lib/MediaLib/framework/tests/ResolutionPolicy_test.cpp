#include "zor/medialib/ResolutionPolicy.h"

#include "zor/medialib/CodecOption.h"
#include "zor/medialib/H264Option.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;

std::string Text(const VideoResolution& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

std::string Text(const CaptureResolution& s) {
    return Text(s.size()) + "@" + std::to_string(s.frame_rate);
}

struct FormulaCase {
    std::uint32_t width, height, fps, bitrate;
};

const FormulaCase kFormulaCases[] = {
    {1280, 720, 30, 1093396}, {1280, 720, 15, 848099},   {1920, 1080, 30, 1693357},
    {640, 360, 30, 418996},   {3840, 2160, 30, 1530121}, {640, 360, 15, 310087},
    {640, 360, 0, 0},
};

TEST(ResolutionPolicyFormula, H264BitrateOfTheWorkedSizes) {
    for (const auto& c : kFormulaCases) {
        EXPECT_EQ(H264ResolutionPolicy::formula_bitrate(c.width, c.height, c.fps), c.bitrate)
            << c.width << "x" << c.height << "@" << c.fps;
    }
}

TEST(ResolutionPolicyFormula, CodecBitrateHasAFloorAndAnswersOtherClassesWithAHundredMegabit) {
    EXPECT_EQ(codec_resolution_bitrate(PayloadClass::H264, 640, 360, 15), 320000u);
    EXPECT_EQ(codec_resolution_bitrate(PayloadClass::H264UC, {1280, 720, 30}), 1093396u);
    EXPECT_EQ(codec_resolution_bitrate(PayloadClass::H264_SVC, 1920, 1080, 30), 1693357u);
    EXPECT_EQ(codec_resolution_bitrate(PayloadClass::PCMU, 1280, 720, 30), 100000000u);
}

TEST(ResolutionPolicyFormula, UcBitrateScalesTheFirstRungThatFits) {
    const H264UCResolutionPolicy uc(AspectRatio::R16_9);
    EXPECT_EQ(uc.bitrate(1280, 720, 15), 675000u);
    EXPECT_EQ(uc.bitrate(1300, 800, 30), 1350000u);
    EXPECT_EQ(uc.bitrate(300, 170, 30), 0u);
}

struct LadderCase {
    PayloadClass cls;
    AspectRatio aspect;
    const char* name;
    std::size_t rungs;
    const char* first;
    const char* last;
    const char* initial;
};

const LadderCase kLadderCases[] = {
    {PayloadClass::H264, AspectRatio::R16_9, "h264.16x9", 13, "3840x2160@30", "640x360@30",
     "1280x720@15"},
    {PayloadClass::H264, AspectRatio::R0_0, "h264.0x0", 13, "3840x2160@30", "640x360@30",
     "1280x720@15"},
    {PayloadClass::H264_SVC, AspectRatio::R9_16, "h264.9x16", 13, "2160x3840@30", "360x640@30",
     "720x1280@15"},
    {PayloadClass::H264, AspectRatio::R4_3, "h264.4x3", 13, "2048x1536@30", "512x384@30",
     "960x720@15"},
    {PayloadClass::H264, AspectRatio::R3_4, "h264.3x4", 13, "1536x2048@30", "384x512@30",
     "720x960@15"},
    {PayloadClass::H264, AspectRatio::R3_2, "h264.3x2", 10, "3000x2000@30", "720x480@30",
     "1152x768@15"},
    {PayloadClass::H264, AspectRatio::R2_3, "h264.2x3", 10, "2000x3000@30", "480x720@30",
     "768x1152@15"},
    // Ratios compare part by part: 32:18 is not 16:9.
    {PayloadClass::H264, AspectRatio{32, 18}, "h264.32x18", 59, "3840x2160@30", "128x72@15",
     "1280x720@15"},
    {PayloadClass::H264UC, AspectRatio::R16_9, "h264.uc.16x9", 8, "1920x1080@30", "320x180@15",
     "1280x720@15"},
    {PayloadClass::H264UC, AspectRatio::R9_16, "h264.uc.9x16", 8, "1080x1920@30", "180x320@15",
     "720x1280@15"},
    {PayloadClass::H264UC, AspectRatio::R4_3, "h264.uc.4x3", 5, "1280x960@30", "320x240@15",
     "960x720@15"},
    {PayloadClass::H264UC, AspectRatio::R3_4, "h264.uc.3x4", 5, "960x1280@30", "240x320@15",
     "720x960@15"},
    // No UC table for 3:2: the custom ladder of the first 16:9 rung.
    {PayloadClass::H264UC, AspectRatio::R3_2, "h264.uc.3x2", 26, "1728x1152@30", "128x80@15",
     "1088x720@15"},
};

TEST(ResolutionPolicyLadder, EachClassAndRatioChoosesItsLadder) {
    for (const auto& c : kLadderCases) {
        const auto policy = codec_resolution_policy(c.cls, nullptr, c.aspect);
        ASSERT_NE(policy, nullptr) << c.name;
        EXPECT_EQ(policy->name(), c.name);
        EXPECT_EQ(policy->ladder().size(), c.rungs) << c.name;
        EXPECT_EQ(Text(policy->max_codec_resolution()), c.first) << c.name;
        EXPECT_EQ(Text(policy->min_codec_resolution()), c.last) << c.name;
        EXPECT_EQ(Text(policy->initial_resolution()), c.initial) << c.name;
    }
}

TEST(ResolutionPolicyLadder, OnlyTheH264ClassesHaveAPolicy) {
    EXPECT_EQ(codec_resolution_policy(PayloadClass::OPUS, nullptr, AspectRatio::R16_9), nullptr);
    EXPECT_EQ(codec_resolution_policy(PayloadClass::MJPG, nullptr, AspectRatio::R16_9), nullptr);
    const auto avc = codec_resolution_policy(PayloadClass::H264, nullptr, AspectRatio::R16_9);
    EXPECT_TRUE(avc->skips_performance_restriction());
    const auto uc = codec_resolution_policy(PayloadClass::H264UC, nullptr, AspectRatio::R16_9);
    EXPECT_FALSE(uc->skips_performance_restriction());
    EXPECT_DOUBLE_EQ(uc->performance_factor(), 2.380952380952381);
    EXPECT_DOUBLE_EQ(avc->performance_factor(), 1.0);
    EXPECT_EQ(codec_aspect_ratio("h264.uc", AspectRatio::R9_16), "h264.uc.9x16");
}

TEST(ResolutionPolicyLadder, FiveByFourCustomLadderStepsBy64) {
    const H264AVCResolutionPolicy policy(AspectRatio{5, 4});
    const auto& ladder = policy.ladder();
    ASSERT_FALSE(ladder.empty());
    std::uint32_t w = 3200;
    for (const auto& rung : ladder) {
        EXPECT_EQ(rung.width, w);
        EXPECT_EQ(rung.height, (w * 4 / 5) & ~7u);
        EXPECT_EQ(rung.frame_rate, w >= 512 ? 30u : 15u) << w;
        EXPECT_EQ(rung.max_bitrate, 0u);
        w -= 64;
    }
    EXPECT_EQ(ladder.back().width, 128u);
    // The bitrate follows the pixel rate of the 4200000 bit/s top rung.
    EXPECT_EQ(ladder.front().bitrate, 4148148u);
}

TEST(ResolutionPolicyLadder, CameraRatesDropTheRungsNoModeReaches) {
    H264AVCResolutionPolicy policy(AspectRatio::R16_9);
    policy.update_frame_rates({{1920, 1080, 5, 15}, {1280, 720, 5, 30}}, 30);
    const auto& ladder = policy.ladder();
    ASSERT_EQ(ladder.size(), 10u);
    EXPECT_EQ(Text(ladder[0].capture()), "1920x1080@15");
    for (std::size_t i = 1; i < ladder.size(); ++i) {
        EXPECT_EQ(ladder[i].frame_rate, 30u);
    }
    EXPECT_EQ(Text(ladder[1].capture()), "1280x720@30");
    EXPECT_EQ(Text(policy.initial_resolution()), "1280x720@15");
}

TEST(ResolutionPolicyLadder, CameraRatesKeepTheSmallestRungWhenNoModeReachesIt) {
    H264AVCResolutionPolicy policy(AspectRatio::R16_9);
    policy.update_frame_rates({{320, 180, 5, 30}}, 25);
    ASSERT_EQ(policy.ladder().size(), 1u);
    EXPECT_EQ(Text(policy.min_codec_resolution()), "640x360@25");
    EXPECT_EQ(Text(policy.initial_resolution()), "640x360@15");
    policy.update_frame_rates({}, 30);
    EXPECT_EQ(Text(policy.camera_restriction({})), "640x360@25");
}

struct RestrictionCase {
    const char* what;
    CaptureResolution answer;
    const char* expected;
};

TEST(ResolutionPolicyRestriction, WorkedExamples) {
    const H264AVCResolutionPolicy avc(AspectRatio::R16_9);
    const H264AVCResolutionPolicy any(AspectRatio::R0_0);
    const H264UCResolutionPolicy uc(AspectRatio::R16_9);
    const CaptureResolution hd{1920, 1080, 30};
    const std::uint32_t ample = 100000000;
    const RestrictionCase cases[] = {
        {"request: 16:9 into a square box", avc.request_restriction(hd, {1000, 1000}, ample, 30),
         "1000x562@30"},
        {"request: current fits", avc.request_restriction({1280, 720, 30}, {1920, 1080}, ample, 15),
         "1280x720@15"},
        {"request: box of the ratio", avc.request_restriction(hd, {1280, 720}, ample, 30),
         "1280x720@30"},
        {"request: pixel limit", avc.request_restriction(hd, {1920, 1080}, 1280 * 720, 24),
         "1280x720@24"},
        {"request: box below the floor", avc.request_restriction(hd, {320, 240}, ample, 30),
         "640x360@30"},
        {"camera: 1080p at 15", avc.camera_restriction({{1920, 1080, 5, 15}, {1280, 720, 5, 30}}),
         "1920x1080@15"},
        {"camera: none", avc.camera_restriction({}), "640x360@30"},
        {"performance: within", uc.performance_restriction({1280, 720, 30}, 50000), "1280x720@30"},
        {"performance: short", uc.performance_restriction({1280, 720, 30}, 20000), "960x540@30"},
        {"performance: nothing", uc.performance_restriction({1280, 720, 30}, 100), "320x180@15"},
        {"capability: 720p decoder", avc.capability_restriction(hd, 3600, 108000), "1280x720@30"},
        {"capability: macroblock rate", avc.capability_restriction(hd, 3600, 54000), "848x476@30"},
        {"capability: fits", avc.capability_restriction(hd, 8160, 244800), "1920x1080@30"},
        {"bitrate: within", avc.bitrate_restriction(hd, 2000000, 0), "1920x1080@30"},
        {"bitrate: 1 Mbit/s", avc.bitrate_restriction(hd, 1000000, 0), "1024x576@30"},
        {"bitrate: 1 Mbit/s at 15", avc.bitrate_restriction(hd, 1000000, 15), "1280x720@15"},
        // An invalid ratio finds no rung once the current size fails.
        {"bitrate: any shape", any.bitrate_restriction(hd, 1000000, 0), "640x360@30"},
        {"screen budget",
         H264AVCResolutionPolicy::screen_resolution_by_macroblocks(3600, {1920, 1080, 15}),
         "1264x704@15"},
        {"screen no budget",
         H264AVCResolutionPolicy::screen_resolution_by_macroblocks(0, {1920, 1080, 15}),
         "1920x1080@15"},
        {"max by ratio 4:3", avc.max_resolution_by_aspect_ratio({1280, 960, 15}), "2048x1536@30"},
        {"max by ratio 2:3", avc.max_resolution_by_aspect_ratio({320, 480, 15}), "640x960@30"},
        {"max by ratio 3:2", avc.max_resolution_by_aspect_ratio({1920, 1280, 15}), "3000x2000@30"},
        {"max by ratio other", avc.max_resolution_by_aspect_ratio({1280, 720, 15}), "3840x2160@30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(c.answer), c.expected) << c.what;
    }
}

TEST(ResolutionPolicyRestriction, AvcCapabilityReadsTheFarEndsH264Option) {
    const H264AVCResolutionPolicy avc(AspectRatio::R16_9);
    const CaptureResolution hd{1920, 1080, 30};
    EXPECT_EQ(avc.capability_restriction(hd, std::shared_ptr<CodecOption>{}), hd);
    auto option = std::make_shared<H264Option>();
    option->parameters.set_max_fs(3600);
    option->parameters.set_max_mbps(108000);
    EXPECT_EQ(Text(avc.capability_restriction(hd, option)), "1280x720@30");
    EXPECT_THROW(avc.capability_restriction(hd, std::make_shared<G7221Option>()), std::bad_cast);
    // The base and the UC policy leave the size to the far end.
    const H264UCResolutionPolicy uc(AspectRatio::R16_9);
    EXPECT_EQ(uc.capability_restriction(hd, option), hd);
}

TEST(ResolutionPolicyIncoming, UcAnswersFourByThreeBelow1280) {
    const H264UCResolutionPolicy uc(AspectRatio::R16_9);
    const auto r = uc.max_incoming_resolution(1e9, 10000, {960, 540}, 30);
    EXPECT_EQ(r, (CodecVideoResolution{960, 720, 30, 10000000, 10000000}));
    const auto hd = uc.max_incoming_resolution(1e9, 10000, {1280, 720}, 30);
    EXPECT_EQ(hd, (CodecVideoResolution{1280, 720, 30, 10000000, 10000000}));
}

TEST(ResolutionPolicyIncoming, AvcAnswersTheMaximumOrTheSmallestRung) {
    const H264AVCResolutionPolicy avc(AspectRatio::R16_9);
    // Below the smallest rung: that rung as it stands.
    EXPECT_EQ(avc.max_incoming_resolution(1e9, 10000, {320, 180}, 30),
              (CodecVideoResolution{640, 360, 30, 525000, 0}));
    EXPECT_EQ(avc.max_incoming_resolution(1e9, 3000, {1280, 720}, 15),
              (CodecVideoResolution{1280, 720, 15, 3000000, 3000000}));
    // Too little bitrate for any rung: the smallest size, the rate capped.
    EXPECT_EQ(avc.max_incoming_resolution(1e9, 100, {1280, 720}, 15),
              (CodecVideoResolution{640, 360, 15, 100000, 100000}));
}

}  // namespace
}  // namespace zor::medialib
