#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Cases, H264SpsParseSafety, ::testing::ValuesIn(zor::test::kSpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::platform
