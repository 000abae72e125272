/*
 * Compares the G.722 encoder and decoder with ffmpeg byte for byte, then checks their handling of
 * odd lengths, short output buffers and reset. Two 16-bit samples become one octet, and the buffer
 * sizes throughout follow from that ratio. Coder objects carry adaptive state from call to call,
 * so a test that needs a fresh start makes a new object or calls Reset. ffmpeg has to be installed
 * for the comparison.
 */
#include "zor/platform/G722Coder.h"

#include "SpeechLike.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zor::platform {
namespace {

std::string Bytes(const void* data, std::size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

// Our coder against ffmpeg's G.722 encoder and decoder on one second of
// speech-like audio: the same octets and the same samples.
TEST(G722Coder, OctetsAndSamplesMatchFfmpeg) {
    zor::test::TempDir dir;
    const std::vector<std::int16_t> speech = zor::test::SpeechLikeSignal(16000, 16000, 3);
    // The samples go out in host byte order and ffmpeg reads them as s16le, so this needs a
    // little-endian host.
    const std::string raw = dir.Write("x.raw", Bytes(speech.data(), speech.size() * 2));
    const std::string coded = dir.Path("y.g722");
    const std::string decoded = dir.Path("z.raw");
    ASSERT_EQ(zor::test::RunTool("ffmpeg -nostdin -hide_banner -loglevel error -y -f s16le -ar "
                                 "16000 -ac 1 -i " +
                                 zor::test::ShellQuote(raw) + " -c:a g722 -f g722 " +
                                 zor::test::ShellQuote(coded) + " 2>&1")
                  .status,
              0);
    G722EncoderState encoder;
    ASSERT_TRUE(encoder.valid());
    std::vector<std::uint8_t> octets(8000);
    // In 20-ms pieces, as the filters call it.
    for (int at = 0; at < 16000; at += 320) {
        // The output offset is half the sample offset: the last piece starts at sample 15680 and
        // writes from octet 7840. ffmpeg codes the second in one run, so equal octets also show
        // that the state carries over between pieces.
        ASSERT_EQ(encoder.Encode(speech.data() + at, 320, octets.data() + at / 2, 160), 160);
    }
    EXPECT_EQ(Bytes(octets.data(), octets.size()), zor::test::ReadWholeFile(coded));

    ASSERT_EQ(zor::test::RunTool("ffmpeg -nostdin -hide_banner -loglevel error -y -f g722 -i " +
                                 zor::test::ShellQuote(coded) + " -f s16le " +
                                 zor::test::ShellQuote(decoded) + " 2>&1")
                  .status,
              0);
    G722DecoderState decoder;
    ASSERT_TRUE(decoder.valid());
    std::vector<std::int16_t> samples(16000);
    // All 8000 octets go in at once here, the opposite of the piecewise encoding above.
    ASSERT_EQ(decoder.Decode(octets.data(), 8000, samples.data(), 16000), 16000);
    EXPECT_EQ(Bytes(samples.data(), samples.size() * 2), zor::test::ReadWholeFile(decoded));
}

TEST(G722Coder, OddLastSampleIsIgnoredAndRoomIsChecked) {
    const std::vector<std::int16_t> speech = zor::test::SpeechLikeSignal(16000, 641, 5);
    G722EncoderState a;
    G722EncoderState b;
    // The 0xEE fill marks octets that the coder has not written.
    std::vector<std::uint8_t> oa(400, 0xEE);
    std::vector<std::uint8_t> ob(400, 0xEE);
    EXPECT_EQ(a.Encode(speech.data(), 641, oa.data(), 320), 320);
    EXPECT_EQ(b.Encode(speech.data(), 640, ob.data(), 320), 320);
    EXPECT_EQ(oa, ob);
    // 641 samples give 320 octets, at indexes 0 to 319; index 320 still holds the fill, so the odd
    // sample produced nothing.
    EXPECT_EQ(oa[320], 0xEE);
    // Too little room: nothing written, the state unchanged.
    EXPECT_EQ(a.Encode(speech.data(), 322, oa.data(), 160), -1);
    // 322 samples need 161 octets, one more than the 160 offered.
    EXPECT_EQ(oa[0], ob[0]);
    G722DecoderState d;
    std::vector<std::int16_t> out(10, 7);
    // Six octets expand to 12 samples and do not fit in 10; five give exactly 10 and do.
    EXPECT_EQ(d.Decode(oa.data(), 6, out.data(), 10), -1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(d.Decode(oa.data(), 5, out.data(), 10), 10);
    EXPECT_EQ(d.Decode(oa.data(), 0, out.data(), 0), 0);
}

TEST(G722Coder, ResetRestartsFromTheInitialState) {
    const std::vector<std::int16_t> speech = zor::test::SpeechLikeSignal(16000, 640, 9);
    G722EncoderState encoder;
    std::vector<std::uint8_t> first(320);
    std::vector<std::uint8_t> second(320);
    ASSERT_EQ(encoder.Encode(speech.data(), 640, first.data(), 320), 320);
    // Without the reset the second pass would start from the state adapted to the first, and equal
    // output could not be expected.
    encoder.Reset();
    ASSERT_EQ(encoder.Encode(speech.data(), 640, second.data(), 320), 320);
    EXPECT_EQ(first, second);
    G722DecoderState decoder;
    std::vector<std::int16_t> x(640);
    std::vector<std::int16_t> y(640);
    ASSERT_EQ(decoder.Decode(first.data(), 320, x.data(), 640), 640);
    decoder.Reset();
    ASSERT_EQ(decoder.Decode(first.data(), 320, y.data(), 640), 640);
    EXPECT_EQ(x, y);
}

}  // namespace
}  // namespace zor::platform
