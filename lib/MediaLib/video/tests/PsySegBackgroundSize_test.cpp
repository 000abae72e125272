/*
 * Feeds background pictures of chosen dimensions to the filter and checks which ones it accepts.
 * Small builders produce either a bare PNG or JPEG header, which can claim a huge size in a few
 * bytes, or a whole PNG. Each case writes its bytes to a temporary file, enables it as background,
 * and compares both the result and the filter's mode with the expected outcome.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "zor/medialib/PsySegFilter.h"

namespace zor::medialib {
namespace {

// Bitwise CRC-32 in the reflected form that PNG chunks use: it starts from all ones and is
// inverted at the end.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    return ~c;
}

// Most significant byte first, as PNG stores integers: 10000 becomes 00 00 27 10. The shift must
// be signed for the loop to end below zero.
void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> s));
    }
}

// A PNG signature and IHDR (8-bit BGRA) of any size, with no image data.
std::vector<std::uint8_t> PngHeader(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutBe32(out, 13);
    // Taken after the length field, because a chunk's CRC covers its type and data but not its
    // length. The 13 counts two 4-byte sizes and the 5 bytes that follow them.
    const std::size_t chunk = out.size();
    out.insert(out.end(), {'I', 'H', 'D', 'R'});
    PutBe32(out, width);
    PutBe32(out, height);
    out.insert(out.end(), {8, 6, 0, 0, 0});
    PutBe32(out, Crc32(out.data() + chunk, out.size() - chunk));
    return out;
}

// A baseline JPEG header (SOF0, 4:2:0, SOS) of any size, with no scan data.
std::vector<std::uint8_t> JpegHeader(std::uint16_t width, std::uint16_t height) {
    // Height comes before width in the frame header: 65500 is written as FF DC. The segment
    // lengths count their own two bytes, giving 17 for SOF0 and 12 for SOS with three components.
    return {0xFF,
            0xD8,
            0xFF,
            0xC0,
            0x00,
            0x11,
            0x08,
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
            0x00,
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
            0x00,
            0x00,
            0x3F,
            0x00};
}

// A whole grey PNG written by libpng.
std::vector<std::uint8_t> GreyPng(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bgra(std::size_t{width} * height * 4, 128);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // This first call only asks for the encoded size. The second one writes the data and updates
    // size, to which the vector is then cut.
    EXPECT_NE(png_image_write_get_memory_size(image, size, 0, bgra.data(), 0, nullptr), 0);
    std::vector<std::uint8_t> out(size);
    EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, bgra.data(), 0, nullptr), 0);
    out.resize(size);
    return out;
}

struct BackgroundSizeCase {
    const char* name;
    // A function rather than the bytes, so that a picture is built only when its case runs.
    std::vector<std::uint8_t> (*make)();
    bool loads;
};

// Headers past 16384 a side or 2^26 pixels are refused before the decoders
// allocate for them.
const BackgroundSizeCase kCases[] = {
    {"png_16384x2", [] { return GreyPng(16384, 2); }, true},
    {"png_16385x2", [] { return GreyPng(16385, 2); }, false},
    {"png_header_10000x10000", [] { return PngHeader(10000, 10000); }, false},
    {"png_header_1000000x1000", [] { return PngHeader(1000000, 1000); }, false},
    {"jpeg_header_65500x65500", [] { return JpegHeader(65500, 65500); }, false},
};

// The cases reach both limits: 16385 is one past the side limit, while 10000x10000 has allowed
// sides but 100000000 pixels, more than 2^26 = 67108864.
class PsySegBackgroundSize : public ::testing::TestWithParam<BackgroundSizeCase> {};

TEST_P(PsySegBackgroundSize, OversizedHeadersAreRefused) {
    zor::test::TempDir dir;
    // The name has no extension, so the PNG that must load has to be recognised by its content.
    const std::string path = dir.Path("background");
    const auto bytes = GetParam().make();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    PsySegFilter filter;
    EXPECT_EQ(filter.enable_background(std::wstring(path.begin(), path.end())), GetParam().loads);
    // A refused picture leaves a new filter in bypass, the mode it started in.
    EXPECT_EQ(filter.get_mode(),
              GetParam().loads ? PsySegFilter::background : PsySegFilter::bypass);
}

INSTANTIATE_TEST_SUITE_P(Cases, PsySegBackgroundSize, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib
