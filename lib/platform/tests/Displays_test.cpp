/*
 * Tests three layers of display reporting: turning X visual masks into an encoding string, parsing
 * EDID blocks, and reading a live X server. The first two use data built here, so they need no
 * display. The last starts a virtual server and is skipped when none is available.
 */
#include "zor/platform/Displays.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "XvfbServer.h"

namespace zor::platform {
namespace {

// X visual classes.
constexpr int kPseudoColor = 3;
constexpr int kTrueColor = 4;
constexpr int kDirectColor = 5;

TEST(DisplaysTest, PixelEncodingFromVisual) {
    // One letter per pixel bit, highest bit first, with '-' for bits in no mask. Masks 0x7C00,
    // 0x03E0 and 0x001F in 16 bits leave the top bit unused and give five bits per colour; 0x07E0
    // gives green six. Palette and gray classes ignore the masks and give 'P' per bit, and zero
    // bits give an empty string.
    const struct {
        int visualClass;
        unsigned bits;
        unsigned long red, green, blue;
        const char* encoding;
    } cases[] = {
        {kTrueColor, 32, 0xFF0000, 0x00FF00, 0x0000FF, "--------RRRRRRRRGGGGGGGGBBBBBBBB"},
        {kDirectColor, 32, 0xFF0000, 0x00FF00, 0x0000FF, "--------RRRRRRRRGGGGGGGGBBBBBBBB"},
        {kTrueColor, 16, 0x7C00, 0x03E0, 0x001F, "-RRRRRGGGGGBBBBB"},
        {kTrueColor, 16, 0xF800, 0x07E0, 0x001F, "RRRRRGGGGGGBBBBB"},
        {kTrueColor, 32, 0x3FF00000, 0xFFC00, 0x3FF, "--RRRRRRRRRRGGGGGGGGGGBBBBBBBBBB"},
        {kPseudoColor, 8, 0, 0, 0, "PPPPPPPP"},
        {0 /* StaticGray */, 4, 0, 0, 0, "PPPP"},
        {kTrueColor, 0, 0xFF0000, 0xFF00, 0xFF, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        EXPECT_EQ(PixelEncoding(c.visualClass, c.bits, c.red, c.green, c.blue), c.encoding);
    }
}

// Builds a 128-byte EDID block. Its 18-byte descriptors start at 54, 72 and 90; a text descriptor
// has its type at byte 3 and its text from byte 5. Passing null leaves out the name descriptor.
std::vector<std::uint8_t> Edid(const char* name) {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), e.begin());
    e[8] = 0x10;  // "DEL": (4 << 10) | (5 << 5) | 12 = 0x10AC
    e[9] = 0xAC;
    e[10] = 0xC4;  // product 0xA0C4, little-endian
    e[11] = 0xA0;
    // First descriptor: a detailed timing (non-zero pixel clock) with 0xFC at byte 3.
    e[54] = 0x01;
    // A decoy: a parser that looks only at byte 3, without checking that the descriptor starts
    // with zeros, would take this timing for a name.
    e[57] = 0xFC;
    // Second descriptor: serial number text (0xFF).
    e[75] = 0xFF;
    if (name) {
        // Third descriptor: the monitor name.
        e[93] = 0xFC;
        std::size_t i = 0;
        for (; name[i] && i < 13; ++i) {
            e[95 + i] = static_cast<std::uint8_t>(name[i]);
        }
        // A name shorter than 13 bytes ends with a line feed and is padded with spaces. "DELL
        // U2415" fills bytes 95 to 104, the line feed is at 105, and spaces follow at 106 and 107.
        if (i < 13) {
            e[95 + i++] = 0x0A;
        }
        for (; i < 13; ++i) {
            e[95 + i] = ' ';
        }
    }
    return e;
}

TEST(DisplaysTest, ParseEdidVendorProductAndName) {
    auto info = ParseEdid(Edid("DELL U2415"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->vendor, 0x10ACu);
    EXPECT_EQ(info->product, 0xA0C4u);
    EXPECT_EQ(info->name, "DELL U2415");

    info = ParseEdid(Edid("ThirteenChars"));  // fills the field, no line feed
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "ThirteenChars");

    // A missing name is not an error: the block still parses, with an empty name.
    info = ParseEdid(Edid(nullptr));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "");
}

TEST(DisplaysTest, ParseEdidRejectsShortOrForeignData) {
    auto e = Edid("X");
    // One byte less than a full block, then a damaged header, then no data at all.
    EXPECT_FALSE(ParseEdid(std::span(e).first(127)));
    e[0] = 0x01;
    EXPECT_FALSE(ParseEdid(e));
    EXPECT_FALSE(ParseEdid({}));
}

TEST(DisplaysTest, NoDisplayNameMeansNoReport) {
    ::unsetenv("DISPLAY");
    // With DISPLAY removed, the call without an argument has no server to turn to. The variable
    // stays unset for the rest of the process, so later tests pass the display name explicitly.
    EXPECT_FALSE(ReadDisplays());
    EXPECT_FALSE(ReadDisplays(""));
}

TEST(DisplaysTest, UnreachableServerMeansNoReport) {
    // A display number no server listens on.
    EXPECT_FALSE(ReadDisplays(":65000"));
}

TEST(DisplaysTest, VirtualServerReportsItsScreen) {
    test::XvfbServer server("1600x900x24");
    if (server.Display().empty()) {
        GTEST_SKIP() << "Xvfb not available";
    }
    auto report = ReadDisplays(server.Display().c_str());
    ASSERT_TRUE(report);
    // The server runs at depth 24 but stores pixels in 32 bits, hence the eight unused leading
    // bits.
    EXPECT_EQ(report->pixelEncoding, "--------RRRRRRRRGGGGGGGGBBBBBBBB");
    ASSERT_FALSE(report->outputs.empty());
    // Counts the flags, so that both no primary output and more than one fail.
    int primaries = 0;
    for (auto& output : report->outputs) {
        primaries += output.primary;
        EXPECT_FALSE(output.name.empty());
    }
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(report->outputs.front().width, 1600u);
    EXPECT_EQ(report->outputs.front().height, 900u);
    // Zero is accepted because a virtual screen need not have a real refresh rate.
    EXPECT_GE(report->outputs.front().refreshHz, 0.0);
}

}  // namespace
}  // namespace zor::platform
