/*
 * Checks gzip output against the gzip tool itself, so a mistake shared by the compressor and a
 * matching decoder could not hide. Compress and GZip_Compress must give the same bytes for the
 * same input, and CompressBase64 must be the Base64 text of such a stream. The length arguments
 * are both read and written, so the tests start them at telling values and look at them after each
 * call.
 */
#include "zor/medialib/GZipUtil.h"

#include "zor/base/Base64.h"

#include "TestFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

// What gzip itself makes of the stream.
std::string Gunzip(const zor::test::TempDir& dir, const unsigned char* data, std::size_t length) {
    // Goes through a file in the caller's temporary directory. A non-zero exit status is recorded
    // as a failure, yet the output is still returned, so the caller's comparison runs too.
    const std::string path =
        dir.Write("data.gz", std::string_view(reinterpret_cast<const char*>(data), length));
    const zor::test::ToolResult r = zor::test::RunTool("gzip -dc " + zor::test::ShellQuote(path));
    EXPECT_EQ(r.status, 0);
    return r.output;
}

TEST(GZipUtil, CompressGivesAStreamThatGzipReadsBack) {
    zor::test::TempDir dir;
    struct Case {
        const char* what;
        std::string data;
    };
    const Case cases[] = {
        {"text", std::string(5000, 'a') + "log line\n"},
        {"one byte", "x"},
        // Incompressible data is longer as gzip than raw; the output is
        // sized for that.
        {"10 random bytes", zor::test::RandomBytes(10, 7)},
        {"64 KiB random", zor::test::RandomBytes(65536, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A wrong starting value on purpose: the checks below pass only if Compress overwrites it.
        std::size_t length = 12345;
        // The caller owns the returned array, which is released with delete[].
        std::unique_ptr<unsigned char[]> out(GZipUtil::Compress(
            reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size(), length));
        ASSERT_NE(out, nullptr);
        // A gzip stream has a 10-byte header and an 8-byte trailer, so 18 bytes would leave no
        // room for deflate data.
        ASSERT_GT(length, 18u);
        EXPECT_EQ(out[0], 0x1f);
        EXPECT_EQ(out[1], 0x8b);
        EXPECT_EQ(out[2], 8) << "deflate";
        EXPECT_EQ(out[8], 2) << "XFL: maximum compression";
        EXPECT_EQ(Gunzip(dir, out.get(), length), c.data);
    }
}

TEST(GZipUtil, EmptyInputGivesNothing) {
    std::size_t length = 99;
    const unsigned char byte = 0;
    EXPECT_EQ(GZipUtil::Compress(&byte, 0, length), nullptr);
    EXPECT_EQ(length, 0u);
    // A null source gives nothing even with a non-zero length of 5.
    EXPECT_EQ(GZipUtil::Compress(nullptr, 5, length), nullptr);
    EXPECT_EQ(GZipUtil::CompressBase64(std::string()), "");
}

TEST(GZipUtil, GZipCompressReportsASmallBufferAndTheStreamSize) {
    zor::test::TempDir dir;
    const std::string data = zor::test::RandomBytes(300, 3);
    const auto* src = reinterpret_cast<const unsigned char*>(data.data());

    std::vector<unsigned char> small(100);
    std::size_t smallLength = small.size();
    // 300 random bytes do not shrink, so 100 bytes cannot hold the stream. The length must then
    // stay at 100 and not report a partial size.
    EXPECT_EQ(GZipUtil::GZip_Compress(small.data(), smallLength, src, data.size()), Z_BUF_ERROR);
    EXPECT_EQ(smallLength, 100u);

    std::vector<unsigned char> big(1000);
    // Capacity on the way in, stream size on the way out.
    std::size_t bigLength = big.size();
    ASSERT_EQ(GZipUtil::GZip_Compress(big.data(), bigLength, src, data.size()), Z_OK);
    ASSERT_LT(bigLength, 1000u);
    EXPECT_EQ(Gunzip(dir, big.data(), bigLength), data);

    // The same stream as Compress makes.
    std::size_t length = 0;
    std::unique_ptr<unsigned char[]> out(GZipUtil::Compress(src, data.size(), length));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), length),
              std::string(reinterpret_cast<char*>(big.data()), bigLength));
}

TEST(GZipUtil, CompressBase64IsTheBase64OfTheStream) {
    zor::test::TempDir dir;
    const std::string data = "{\"stats\": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}";
    const std::string text = GZipUtil::CompressBase64(data);
    ASSERT_FALSE(text.empty());
    std::size_t length = 0;
    std::unique_ptr<unsigned char[]> raw(zor::base::b64_decode(text, &length));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(Gunzip(dir, raw.get(), length), data);

    std::size_t outLength = 0;
    EXPECT_EQ(GZipUtil::CompressBase64(reinterpret_cast<const unsigned char*>(data.data()),
                                       data.size(), outLength),
              text);
    // The length reported beside the text is that of the gzip stream before encoding, not the
    // number of characters in the text.
    EXPECT_EQ(outLength, length);
}

}  // namespace
}  // namespace zor::medialib
