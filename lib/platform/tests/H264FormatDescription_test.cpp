/*
 * Tests building a format description from an SPS and PPS pair, and the SPS size parser beneath
 * it. One known 1280x720 pair serves throughout: accepted whole, then rearranged, duplicated,
 * emptied or cut short to provoke refusals. A refusal has to leave the output pointer as it was.
 */
#include "zor/platform/H264FormatDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zor/platform/H264SessionProperties.h"

namespace zor::platform {
namespace {

// 1280x720 High 3.1 SPS and its PPS.
const std::string kSps(
    "\x27\x64\x00\x1f\xac\x13\x16\xc0\x50\x05\xbb\x01\x6d\x49\x81\x80\x02\xee\x00"
    "\x00\xbb\x82\xf7\xbe\x0a",
    25);
// The low five bits of the first byte give the NAL type: 8 for this 0x28, and 7 for the 0x27 that
// starts kSps.
const std::string kPps("\x28\xee\x1f\x2c", 4);

TEST(H264FormatDescription, BuildsFromOneSpsAndOnePps) {
    std::shared_ptr<const H264FormatDescription> d;
    ASSERT_EQ(H264FormatDescription::CreateFromH264ParameterSets({kSps, kPps}, 4, d), 0);
    EXPECT_EQ(d->width(), 1280u);
    EXPECT_EQ(d->height(), 720u);
    EXPECT_EQ(d->profile_idc(), 100);
    EXPECT_EQ(d->level_idc(), 31);
    const std::string* set = nullptr;
    ASSERT_EQ(d->GetParameterSetAtIndex(1, set), 0);
    EXPECT_EQ(*set, kPps);
    // Indexes follow the order of the input sets, so with two sets index 2 is the first one past
    // the end.
    EXPECT_EQ(d->GetParameterSetAtIndex(2, set), h264_status::kParameter);
    std::shared_ptr<const H264FormatDescription> same;
    ASSERT_EQ(H264FormatDescription::CreateFromH264ParameterSets({kSps, kPps}, 4, same), 0);
    EXPECT_TRUE(d->Equal(*same));
}

TEST(H264FormatDescription, RefusesWhatIsNotAnSpsAndPpsPair) {
    std::shared_ptr<const H264FormatDescription> d;
    const std::vector<std::vector<std::string>> bad = {
        {kSps}, {kPps, kSps}, {kSps, kSps}, {kSps, kPps, kPps}, {"", kPps}, {kSps, ""}};
    for (const auto& sets : bad) {
        EXPECT_EQ(H264FormatDescription::CreateFromH264ParameterSets(sets, 4, d),
                  h264_status::kParameter);
    }
    // The sets are the good pair here, so the refusal comes from the 3 alone.
    EXPECT_EQ(H264FormatDescription::CreateFromH264ParameterSets({kSps, kPps}, 3, d),
              h264_status::kParameter);
    EXPECT_EQ(d, nullptr);
}

TEST(H264FormatDescription, TruncatedSpsNeverParsesPastItsEnd) {
    // Every cut of the SPS either fails or gives the size the fields read so
    // far describe; none reads outside the bytes given (ASan watches).
    for (std::size_t n = 0; n < kSps.size(); ++n) {
        std::string cut = kSps.substr(0, n);
        std::uint32_t w = 0, h = 0;
        if (ParseH264SpsSize(cut, w, h)) {
            EXPECT_EQ(w, 1280u);
        }
    }
    std::uint32_t w = 0, h = 0;
    // All-ones bits read as set flags and zero-valued codes. With profile byte 0x64 that switches
    // on scaling lists, which use up the 32 bits before any size field.
    EXPECT_FALSE(ParseH264SpsSize(std::string("\x27\x64\x00\x1f\xff\xff\xff\xff", 8), w, h));
}

}  // namespace
}  // namespace zor::platform
