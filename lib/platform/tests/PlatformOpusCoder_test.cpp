#include "zor/platform/PlatformOpusCoder.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <array>
#include <cstdint>
#include <string>

namespace zor::platform {
namespace {

TEST(PlatformOpusCoder, SamplesPerFrameMatchLibopusForEveryToc) {
    for (unsigned toc = 0; toc < 256; ++toc) {
        const auto byte = static_cast<unsigned char>(toc);
        EXPECT_EQ(opus::get_samples_per_frame(byte),
                  opus_packet_get_samples_per_frame(&byte, 48000))
            << "TOC " << toc;
    }
}

TEST(PlatformOpusCoder, FrameCountsMatchLibopusForEveryTocAndCountByte) {
    for (unsigned toc = 0; toc < 256; ++toc) {
        for (unsigned second = 0; second < 256; ++second) {
            const std::array<unsigned char, 2> packet{static_cast<unsigned char>(toc),
                                                      static_cast<unsigned char>(second)};
            ASSERT_EQ(opus::get_number_of_frames(packet[0], packet[1]),
                      opus_packet_get_nb_frames(packet.data(), 2))
                << "TOC " << toc << ", count byte " << second;
        }
    }
}

TEST(PlatformOpusCoder, WorkedTocExamples) {
    struct Case {
        std::uint8_t toc;
        std::uint8_t second;
        int samples;
        int frames;
    };
    const Case cases[] = {
        {0x78, 0x00, 960, 1},   // configuration 15, Hybrid FB 20 ms
        {0x18, 0x00, 2880, 1},  // configuration 3, SILK-only NB 60 ms
        {0x80, 0x00, 120, 1},   // configuration 16, CELT-only NB 2.5 ms
        {0x4b, 0x43, 960, 3},   // code 3, count byte 0x43 (VBR, 3 frames)
        {0x49, 0x00, 960, 2},   // code 1: two equal frames
        {0x4a, 0x00, 960, 2},   // code 2: two frames of different sizes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(opus::get_samples_per_frame(c.toc), c.samples) << int(c.toc);
        EXPECT_EQ(opus::get_number_of_frames(c.toc, c.second), c.frames) << int(c.toc);
    }
}

TEST(PlatformOpusCoder, ErrorDescriptions) {
    struct Case {
        std::int32_t status;
        const char* context;
        const char* text;
    };
    const Case cases[] = {
        {0, "AudioConverterNewSpecific failed", ""},
        {-50, "AudioConverterNewSpecific failed", "AudioConverterNewSpecific failed(-50)"},
        {0x666d743f, "AudioConverterNewSpecific failed",
         "AudioConverterNewSpecific failed('fmt?')"},
        {0x21646174, "AudioConverterFillComplexBuffer failed",
         "AudioConverterFillComplexBuffer failed('!dat')"},
        // One byte outside the printable range makes the whole status decimal.
        {0x666d7400, "x", "x(1718449152)"},
        {0x7f6d743f, "x", "x(2137879615)"},
        {1, "", "(1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetErrorDescription(c.status, c.context), c.text) << c.status;
    }
}

TEST(PlatformOpusCoder, ConfigurationDescriptions) {
    struct Case {
        std::uint8_t toc;
        const char* text;
    };
    const Case cases[] = {
        {0x48,
         "Configuration: 9, Mode: SILK-only, Bandwidth: WB, Frame Sizes: 20 ms\n\tStereo: "
         "no\n\tFrame count code: 0"},
        {0x78,
         "Configuration: 15, Mode: Hybrid, Bandwidth: FB, Frame Sizes: 20 ms\n\tStereo: "
         "no\n\tFrame count code: 0"},
        {0x1f,
         "Configuration: 3, Mode: SILK-only, Bandwidth: NB, Frame Sizes: 60 ms\n\tStereo: "
         "yes\n\tFrame count code: 3"},
        {0x81,
         "Configuration: 16, Mode: CELT-only, Bandwidth: NB, Frame Sizes: 2.5 ms\n\tStereo: "
         "no\n\tFrame count code: 1"},
        {0x60,
         "Configuration: 12, Mode: Hybrid, Bandwidth: SWB, Frame Sizes: 10 ms\n\tStereo: "
         "no\n\tFrame count code: 0"},
        {0xa2,
         "Configuration: 20, Mode: CELT-only, Bandwidth: WB, Frame Sizes: 2.5 ms\n\tStereo: "
         "no\n\tFrame count code: 2"},
        {0xfc,
         "Configuration: 31, Mode: CELT-only, Bandwidth: FB, Frame Sizes: 20 ms\n\tStereo: "
         "yes\n\tFrame count code: 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetConfigurationDescription(c.toc), c.text) << int(c.toc);
    }
}

// The described frame size agrees with the sample count of every configuration.
TEST(PlatformOpusCoder, DescribedFrameSizeMatchesSamplesPerFrame) {
    for (unsigned config = 0; config < 32; ++config) {
        const auto toc = static_cast<std::uint8_t>(config << 3);
        const std::string text = GetConfigurationDescription(toc);
        const auto at = text.find("Frame Sizes: ") + 13;
        const double ms = std::stod(text.substr(at, text.find(" ms") - at));
        EXPECT_EQ(static_cast<int>(ms * 48), opus::get_samples_per_frame(toc)) << text;
    }
}

}  // namespace
}  // namespace zor::platform
