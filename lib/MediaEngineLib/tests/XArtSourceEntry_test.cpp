/*
 * Checks how a picture size, a frame rate and an aspect choice become an entry of a video source
 * request, and how the aspect bits of a finished request are switched. Sizes and masks are
 * compared with written-out numbers, but the bitrate is compared with codec_resolution_bitrate
 * itself, so a change in that formula does not show here.
 */
#include "MediaEngineLib/XArtSourceEntry.h"

#include <gtest/gtest.h>

#include <vector>

#include "zor/medialib/ResolutionPolicy.h"

namespace {

using zor::medialib::PayloadClass;

// The first four fields go into MakeEntry, the last three are what must come out.
struct EntryCase {
    std::uint32_t width, height, fps;
    bool wide;
    std::uint16_t box;
    std::uint32_t pixels;
    std::uint32_t mask;
};

TEST(XArtSourceEntryTable, BoxPixelsAndFrameRates) {
    // The box is the longer side, used for both maxima: 480x640 gives 640. Pixels are width times
    // height. Mask bits add up with the rate: 7 sets none, 8 gives 1, 13 gives 3, 15 gives 7.
    const std::vector<EntryCase> cases = {
        {1280, 720, 30, true, 1280, 921600, 31},  {1280, 720, 7, true, 1280, 921600, 0},
        {1280, 720, 60, true, 1280, 921600, 127}, {640, 480, 15, false, 640, 307200, 7},
        {480, 640, 25, false, 640, 307200, 15},   {1920, 1080, 50, true, 1920, 2073600, 63},
        {320, 180, 13, true, 320, 57600, 3},      {320, 180, 8, true, 320, 57600, 1},
    };
    for (const auto& c : cases) {
        const auto e = xart::MakeEntry(122, PayloadClass::H264, c.width, c.height, c.fps, c.wide);
        EXPECT_EQ(e.payload_type, 122);
        EXPECT_EQ(e.max_width, c.box) << c.width << "x" << c.height;
        EXPECT_EQ(e.max_height, c.box) << c.width << "x" << c.height;
        EXPECT_EQ(e.max_number_of_pixels, c.pixels) << c.width << "x" << c.height;
        EXPECT_EQ(e.framerate_bitmask, c.mask) << c.fps;
    }
}

TEST(XArtSourceEntryTable, BitrateIsTheCodecFormulaForTheAspectPicture) {
    const auto wide = xart::MakeEntry(96, PayloadClass::H264, 1280, 720, 30, true);
    EXPECT_EQ(wide.min_bitrate,
              zor::medialib::codec_resolution_bitrate(PayloadClass::H264, 1280, 720, 30));
    // Without wide the height follows from the width at 4:3, so 640x360 is priced as 640x480.
    const auto narrow = xart::MakeEntry(96, PayloadClass::H264, 640, 360, 15, false);
    EXPECT_EQ(narrow.min_bitrate,
              zor::medialib::codec_resolution_bitrate(PayloadClass::H264, 640, 480, 15));
}

TEST(XArtSourceEntryTable, AspectBitsReplaceEachOther) {
    zor::medialib::MSVideoSourceRequest request;
    request.entries.resize(2);
    // The 0x10 bit has to survive both switches, as just 0x1 and 0x2 are exchanged. An entry with
    // both set, 0x3, ends with one.
    request.entries[0].aspect_ratio_bitmask = 0x1 | 0x10;
    request.entries[1].aspect_ratio_bitmask = 0x3;
    xart::SetAspectBits(request, true);
    EXPECT_EQ(request.entries[0].aspect_ratio_bitmask, 0x2 | 0x10);
    EXPECT_EQ(request.entries[1].aspect_ratio_bitmask, 0x2);
    xart::SetAspectBits(request, false);
    EXPECT_EQ(request.entries[0].aspect_ratio_bitmask, 0x1 | 0x10);
    EXPECT_EQ(request.entries[1].aspect_ratio_bitmask, 0x1);
}

}  // namespace
