/*
 * Runs the SPS size parser over a shared table of extreme field values, each written into a NAL
 * unit by MakeSps, and checks the 16-bit limit on parameter set length. Sizes are compared just
 * for the cases expected to parse.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "H264SpsWriter.h"
#include "zor/platform/H264FormatDescription.h"

namespace zor::platform {
namespace {

class H264SpsParseSafety : public ::testing::TestWithParam<zor::test::SpsCase> {};

TEST_P(H264SpsParseSafety, ExtremeCodesParseOrFailWithoutOverflow) {
    const auto& c = GetParam();
    const auto nal = zor::test::MakeSps(c.fields);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    ASSERT_EQ(ParseH264SpsSize(std::string(nal.begin(), nal.end()), w, h), c.parses);
    if (c.parses) {
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

// The case name becomes part of the test name, so names must be unique and made of characters
// gtest accepts.
INSTANTIATE_TEST_SUITE_P(Cases, H264SpsParseSafety, ::testing::ValuesIn(zor::test::kSpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The decoder's configuration record holds each set's length in 16 bits: a
// longer set is refused rather than described with a wrapped length.
TEST(H264SpsParseSafety, SetsOver65535BytesAreRefused) {
    const auto nal = zor::test::MakeSps({});
    const std::string sps(nal.begin(), nal.end());
    const std::string pps("\x68\xce\x3c\x80", 4);
    std::shared_ptr<const H264FormatDescription> d;
    // Accepting the short pair first shows that the refusals below come from length alone.
    ASSERT_EQ(H264FormatDescription::CreateFromH264ParameterSets({sps, pps}, 4, d), 0);
    EXPECT_EQ(d->width(), 320u);
    std::string long_sps = sps;
    // 0x10000 is 65536, one more than 16 bits can hold; the original bytes stay in front.
    long_sps.resize(0x10000, '\x55');
    EXPECT_NE(H264FormatDescription::CreateFromH264ParameterSets({long_sps, pps}, 4, d), 0);
    std::string long_pps = pps;
    long_pps.resize(0x10000, '\x55');
    EXPECT_NE(H264FormatDescription::CreateFromH264ParameterSets({sps, long_pps}, 4, d), 0);
}

}  // namespace
}  // namespace zor::platform
