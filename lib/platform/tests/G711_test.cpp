/*
 * Checks G.711 compression and expansion against independent implementations over their whole
 * input ranges, 65536 samples one way and 256 codes the other. Compression is compared in-process
 * with spandsp; expansion is compared with spandsp and, through files in a temporary directory,
 * with the sox and ffmpeg programs. Both programs have to be installed, as a failed run ends the
 * test. Fixed table values and the refusal of null and empty input complete the checks.
 */
#include "zor/platform/G711.h"

#include "TestFiles.h"
#include "zor/platform/SignalPrimitives.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zor::platform {
namespace {

TEST(G711, EveryLinearSampleCompressesAsSpandsp) {
    std::vector<std::int16_t> all(65536);
    for (int i = 0; i < 65536; ++i) {
        // Index 0 holds -32768 and index 65535 holds 32767, so each 16-bit value occurs exactly
        // once.
        all[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i - 32768);
    }
    std::vector<std::uint8_t> mu(65536);
    std::vector<std::uint8_t> a(65536);
    ASSERT_EQ(LinToMuLaw_16s8u(all.data(), mu.data(), 65536), kSignalOk);
    ASSERT_EQ(LinToALaw_16s8u(all.data(), a.data(), 65536), kSignalOk);
    int muWrong = 0;
    int aWrong = 0;
    for (int i = 0; i < 65536; ++i) {
        const std::int16_t x = all[static_cast<std::size_t>(i)];
        const bool muBad = mu[static_cast<std::size_t>(i)] != linear_to_ulaw(x);
        const bool aBad = a[static_cast<std::size_t>(i)] != linear_to_alaw(x);
        // Just the first mismatch is printed; the two counters report how many there were without
        // flooding the log.
        if ((muBad || aBad) && muWrong + aWrong == 0) {
            ADD_FAILURE() << "first difference at " << x;
        }
        muWrong += muBad;
        aWrong += aBad;
    }
    EXPECT_EQ(muWrong, 0);
    EXPECT_EQ(aWrong, 0);
}

// The decision values of the standard at a few codes.
TEST(G711, ExpansionTableCorners) {
    // Mu-law has two codes for zero, 0x7F and 0xFF, while A-law has none: its smallest magnitudes
    // are -8 at 0x55 and 8 at 0xD5.
    struct {
        std::uint8_t code;
        std::int16_t mu, a;
    } const cases[] = {
        {0x00, -32124, -5504}, {0x80, 32124, 5504},   {0x7F, 0, -848},
        {0xFF, 0, 848},        {0x7E, -8, -880},      {0x55, -716, -8},
        {0xD5, 716, 8},        {0x2A, -5372, -32256}, {0xAA, 5372, 32256},
    };
    for (const auto& c : cases) {
        // The cast to int makes a failure print the code as a number instead of a character.
        EXPECT_EQ(MuLawToLinear(c.code), c.mu) << int(c.code);
        EXPECT_EQ(ALawToLinear(c.code), c.a) << int(c.code);
    }
}

std::vector<std::int16_t> ReadS16(const std::string& path) {
    const std::string bytes = zor::test::ReadWholeFile(path);
    // Both tools are told to write little-endian samples and the bytes are copied as they are, so
    // the comparison needs a little-endian host. An odd last byte would be dropped by the
    // division.
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Every code through our expander, spandsp's, sox's and ffmpeg's: all equal.
TEST(G711, EveryCodeExpandsAsSpandspSoxAndFfmpeg) {
    zor::test::TempDir dir;
    std::string codes(256, '\0');
    for (int i = 0; i < 256; ++i) {
        codes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    }
    const std::string in = dir.Write("codes.raw", codes);
    struct Law {
        const char* sox;
        const char* ffmpeg;
        int (*ours)(const std::uint8_t*, std::int16_t*, int);
        std::int16_t (*spandsp)(std::uint8_t);
    } const laws[] = {{"u-law", "mulaw", MuLawToLin_8u16s, ulaw_to_linear},
                      {"a-law", "alaw", ALawToLin_8u16s, alaw_to_linear}};
    for (const Law& law : laws) {
        std::vector<std::int16_t> ours(256);
        // The converters take the same 256 bytes that were written to codes.raw, so position i in
        // each output belongs to code i.
        ASSERT_EQ(law.ours(reinterpret_cast<const std::uint8_t*>(codes.data()), ours.data(), 256),
                  kSignalOk);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(ours[static_cast<std::size_t>(i)], law.spandsp(static_cast<std::uint8_t>(i)))
                << law.sox << " " << i;
        }
        const std::string soxOut = dir.Path(std::string(law.sox) + ".sox.raw");
        const std::string ffOut = dir.Path(std::string(law.sox) + ".ff.raw");
        ASSERT_EQ(
            zor::test::RunTool("sox -t raw -e " + std::string(law.sox) + " -b 8 -r 8000 -c 1 " +
                               zor::test::ShellQuote(in) + " -t raw -e signed-integer -b 16 -L " +
                               zor::test::ShellQuote(soxOut) + " 2>&1")
                .status,
            0);
        ASSERT_EQ(zor::test::RunTool("ffmpeg -nostdin -hide_banner -loglevel error -f " +
                                     std::string(law.ffmpeg) + " -ar 8000 -ac 1 -i " +
                                     zor::test::ShellQuote(in) + " -f s16le -y " +
                                     zor::test::ShellQuote(ffOut) + " 2>&1")
                      .status,
                  0);
        // Comparing whole vectors also checks the length: a tool that dropped or added samples
        // fails here even if the rest agrees.
        EXPECT_EQ(ReadS16(soxOut), ours) << law.sox;
        EXPECT_EQ(ReadS16(ffOut), ours) << law.ffmpeg;
    }
}

TEST(G711, RefusesNullAndEmpty) {
    std::int16_t s = 0;
    std::uint8_t c = 0x5A;
    EXPECT_EQ(LinToMuLaw_16s8u(nullptr, &c, 1), kSignalNullPointer);
    EXPECT_EQ(LinToALaw_16s8u(&s, &c, 0), kSignalSizeError);
    // Still the starting value, so neither refused call wrote to its output.
    EXPECT_EQ(c, 0x5A);
}

}  // namespace
}  // namespace zor::platform
