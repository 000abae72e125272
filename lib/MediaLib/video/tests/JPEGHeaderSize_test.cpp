#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/JPEGToYV12Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {
namespace {

// A baseline JPEG header (SOF0, 4:2:0, then SOS) of any size and no picture
// data: the header parses, the decode then runs out of input.
std::vector<std::uint8_t> HeaderOnlyJpeg(std::uint16_t width, std::uint16_t height) {
    return {0xFF,
            0xD8,  // SOI
            0xFF,
            0xC0,
            0x00,
            0x11,
            0x08,  // SOF0, 8 bits
            static_cast<std::uint8_t>(height >> 8),
            static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(width),
            0x03,
            0x01,
            0x22,
            0x00,
            0x02,
            0x11,
            0x00,
            0x03,
            0x11,
            0x00,  // Y 2x2, Cb, Cr
            0xFF,
            0xDA,
            0x00,
            0x0C,
            0x03,
            0x01,
            0x00,
            0x02,
            0x00,
            0x03,
            0x00,  // SOS
            0x00,
            0x3F,
            0x00};
}

class JpegHeaderSizeSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "JpegHeaderSizeSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        media_seen.reset(static_cast<VideoMedia*>(media.Clone()));
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override { return Error::Success; }

    std::unique_ptr<VideoMedia> media_seen;
};

struct HeaderSizeCase {
    std::uint16_t width, height;
    bool described;  // whether an output is described (size w*h*3/2)
};

class JpegHeaderSize : public ::testing::TestWithParam<HeaderSizeCase> {};

// Frame sizes past 32 bits are refused before anything is described or
// allocated; smaller ones are described with their exact size.
TEST_P(JpegHeaderSize, FrameSizeNeverWraps) {
    const auto& c = GetParam();
    JPEGToYV12Filter filter;
    JpegHeaderSizeSink sink;
    ASSERT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    auto jpeg = HeaderOnlyJpeg(c.width, c.height);
    mem_block block;
    block.data = jpeg.data();
    block.length = static_cast<std::uint32_t>(jpeg.size());
    const Error result = filter.OnFrame(nullptr, &block);
    EXPECT_NE(result, Error::Success);  // no picture data follows the header
    if (c.described) {
        ASSERT_NE(sink.media_seen, nullptr);
        EXPECT_EQ(sink.media_seen->width, c.width);
        EXPECT_EQ(sink.media_seen->size, std::uint64_t{c.width} * c.height * 3 / 2);
    } else {
        EXPECT_EQ(result, Error::PictureSizeMismatch);
        EXPECT_EQ(sink.media_seen, nullptr);
    }
    filter.OnStop(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegHeaderSize,
                         ::testing::Values(HeaderSizeCase{320, 240, true},
                                           HeaderSizeCase{65000, 65000, false},
                                           HeaderSizeCase{65500, 65500, false},
                                           HeaderSizeCase{65500, 43800, false}));

}  // namespace
}  // namespace zor::medialib
