/*
 * Runs one shared table of SPS cases through two parsers, ParseSpsPictureSize and the codec kit's
 * v4d_decode_sps, so that both are held to the same verdict and picture size. MakeSps writes a
 * case's fields into a NAL unit, and the size is compared only where the case is expected to
 * parse. The kit suite has to load the codecs before the call and unloads them after the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "H264SpsWriter.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/H264Mute.h"

namespace zor::medialib {
namespace {

class H264MuteSpsSafety : public ::testing::TestWithParam<zor::test::SpsCase> {};

TEST_P(H264MuteSpsSafety, ExtremeCodesParseOrFailWithoutOverflow) {
    const auto& c = GetParam();
    const auto nal = zor::test::MakeSps(c.fields);
    unsigned w = 0;
    unsigned h = 0;
    ASSERT_EQ(ParseSpsPictureSize(nal.data(), nal.size(), w, h), c.parses);
    if (c.parses) {
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

// The codec kit stand-in's own SPS parser, through its loaded entry point.
class KitSpsSafety : public ::testing::TestWithParam<zor::test::SpsCase> {
protected:
    // A fatal failure here makes gtest skip the test body, so v4d_decode_sps is not called when
    // loading failed.
    void SetUp() override { ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR)); }
    void TearDown() override { Codecs::unload(); }
};

TEST_P(KitSpsSafety, ExtremeCodesParseOrFailWithoutOverflow) {
    const auto& c = GetParam();
    const auto nal = zor::test::MakeSps(c.fields);
    v4d_sps_info_t info{};
    const auto status =
        Codecs::v4d_decode_sps(nullptr, nal.data(), static_cast<std::uint32_t>(nal.size()), &info);
    ASSERT_EQ(status == 0, c.parses);
    if (c.parses) {
        EXPECT_EQ(info.display_width, static_cast<std::int32_t>(c.width));
        EXPECT_EQ(info.display_height, static_cast<std::int32_t>(c.height));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KitSpsSafety, ::testing::ValuesIn(zor::test::kSpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, H264MuteSpsSafety, ::testing::ValuesIn(zor::test::kSpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib
