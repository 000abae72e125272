/*
 * Runs ParseSpsPictureSize over each entry of kSpsCases, on an SPS NAL unit that MakeSps builds
 * from the entry's fields. The parser must succeed exactly when the entry says so, and width and
 * height are compared only then.
 */
#include <gtest/gtest.h>

#include <string>

#include "H264SpsWriter.h"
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

INSTANTIATE_TEST_SUITE_P(Cases, H264MuteSpsSafety, ::testing::ValuesIn(zor::test::kSpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib
