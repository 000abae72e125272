/*
 * Writes small wave files and reads them back byte by byte, checking header fields at fixed
 * offsets, sample data, file mode and error results. One test also has soxi, ffprobe and sox read
 * the file, so those tools must be installed. The last test goes through the wrapper, which takes
 * its format from media changes instead of from arguments to Open.
 */
#include "zor/medialib/WaveFileWriter.h"

#include "TestFiles.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/WaveFileWriterWrapper.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

// Starts at the highest byte and shifts down: 66 01 00 00 in hex gives 0x01, then 0x0166, which is
// 358. The cast to unsigned keeps a byte of 0x80 or more from sign-extending over the others. The
// caller must make sure that four bytes exist from `at` on.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<std::uint8_t>(bytes[at + std::size_t(i)]);
    }
    return v;
}

std::uint16_t Le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

// 160 frames of 16 kHz mono 16-bit: 366 bytes, as soxi and ffprobe read them.
TEST(WaveFileWriter, SmallPcmFileReadByTheTools) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("dump.wav");
    std::vector<std::int16_t> samples(160);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A ramp from -8000 to 7900, so that both signs and the byte order are tested. Below i =
        // 80 the unsigned subtraction wraps, and the narrowing cast brings back the negative
        // value.
        samples[i] = static_cast<std::int16_t>(i * 100 - 8000);
    }
    WaveFileWriter writer;
    ASSERT_EQ(0, writer.Open(path, 16000, 16, 1));
    ASSERT_EQ(0, writer.WriteSamples(samples.data(), 160));
    ASSERT_EQ(0, writer.Close());

    const std::string bytes = zor::test::ReadWholeFile(path);
    ASSERT_EQ(366u, bytes.size());
    EXPECT_EQ("RIFF", bytes.substr(0, 4));
    // The RIFF size leaves out its own first 8 bytes: 366 - 8.
    EXPECT_EQ(358u, Le32(bytes, 4));
    EXPECT_EQ("WAVEfmt ", bytes.substr(8, 8));
    // An 18-byte format chunk starting at 20 puts the data chunk at 38 and the first sample at 46.
    EXPECT_EQ(18u, Le32(bytes, 16));
    EXPECT_EQ(1u, Le16(bytes, 20));
    EXPECT_EQ(1u, Le16(bytes, 22));
    EXPECT_EQ(16000u, Le32(bytes, 24));
    // Bytes per second: 16000 frames of one 2-byte sample.
    EXPECT_EQ(32000u, Le32(bytes, 28));
    EXPECT_EQ(2u, Le16(bytes, 32));
    EXPECT_EQ(16u, Le16(bytes, 34));
    EXPECT_EQ(0u, Le16(bytes, 36));
    EXPECT_EQ("data", bytes.substr(38, 4));
    EXPECT_EQ(320u, Le32(bytes, 42));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 46, samples.data(), 320));
    EXPECT_EQ(0600, zor::test::ModeOf(path));

    auto soxi = zor::test::RunTool("soxi " + zor::test::ShellQuote(path));
    ASSERT_EQ(0, soxi.status) << soxi.output;
    EXPECT_NE(std::string::npos, soxi.output.find("Channels       : 1")) << soxi.output;
    EXPECT_NE(std::string::npos, soxi.output.find("Sample Rate    : 16000")) << soxi.output;
    EXPECT_NE(std::string::npos, soxi.output.find("Precision      : 16-bit")) << soxi.output;
    EXPECT_NE(std::string::npos, soxi.output.find("= 160 samples")) << soxi.output;

    auto probe = zor::test::RunTool(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
        "-of default=noprint_wrappers=1 " +
        zor::test::ShellQuote(path));
    ASSERT_EQ(0, probe.status) << probe.output;
    EXPECT_EQ("codec_name=pcm_s16le\nsample_rate=16000\nchannels=1\nduration_ts=160\n",
              probe.output);

    // sox reads the samples back as written.
    auto raw = dir.Path("back.raw");
    // Raw output has no header, so the file must be exactly the 320 sample bytes.
    auto sox = zor::test::RunTool("sox " + zor::test::ShellQuote(path) + " -t raw " +
                                  zor::test::ShellQuote(raw));
    ASSERT_EQ(0, sox.status) << sox.output;
    const std::string back = zor::test::ReadWholeFile(raw);
    ASSERT_EQ(320u, back.size());
    EXPECT_EQ(0, std::memcmp(back.data(), samples.data(), 320));
}

// A dump over an older, world-readable file must not leave it readable.
TEST(WaveFileWriter, ReusedPathBecomesOwnerOnly) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("old.wav");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The mode given to open is reduced by the umask and ignored for an existing file. Setting it
    // again makes sure the old file really is 0644; under a umask of 077 it would start as 0600
    // and the test would prove nothing.
    ASSERT_EQ(0, ::fchmod(fd, 0644));
    ::close(fd);
    ASSERT_EQ(0644, zor::test::ModeOf(path));
    WaveFileWriter writer;
    ASSERT_EQ(0, writer.Open(path, 16000, 16, 1));
    ASSERT_EQ(0, writer.Close());
    EXPECT_EQ(0600, zor::test::ModeOf(path));
}

TEST(WaveFileWriter, EveryFlushLeavesAValidFile) {
    zor::test::TempDir dir;
    const std::string path = dir.Path("growing.wav");
    WaveFileWriter writer;
    ASSERT_EQ(0, writer.Open(path, 8000, 16, 2));
    std::vector<std::int16_t> frames(2 * 80, 7);
    for (int round = 1; round <= 3; ++round) {
        // The count is in frames, not values: 80 frames of two 16-bit channels are 160 values, or
        // 320 bytes.
        ASSERT_EQ(0, writer.WriteSamples(frames.data(), 80));
        ASSERT_EQ(0, writer.Flush());
        // Read while the writer is still open, so Flush itself must have brought both size fields
        // up to date. The file grows through 366, 686 and 1006 bytes.
        const std::string bytes = zor::test::ReadWholeFile(path);
        ASSERT_EQ(46u + 320u * unsigned(round), bytes.size());
        EXPECT_EQ(bytes.size() - 8, Le32(bytes, 4));
        EXPECT_EQ(320u * unsigned(round), Le32(bytes, 42));
    }
    EXPECT_EQ(0, writer.Close());
}

TEST(WaveFileWriter, ResultsOfMisuse) {
    zor::test::TempDir dir;
    WaveFileWriter writer;
    std::int16_t sample = 0;
    // With no file open, writing, flushing and closing each return -1.
    EXPECT_EQ(-1, writer.WriteSamples(&sample, 1));
    EXPECT_EQ(-1, writer.Flush());
    EXPECT_EQ(-1, writer.Close());
    // A null second argument gives 22, EINVAL on Linux, and leaves the writer closed, as the next
    // Open succeeds.
    EXPECT_EQ(22, writer.Open(dir.Path("a.wav"), nullptr));
    ASSERT_EQ(0, writer.Open(dir.Path("a.wav"), 16000, 16, 1));
    ASSERT_EQ(0, writer.WriteSamples(&sample, 1));
    // 17 is EEXIST on Linux. The refused Open leaves the first file in use: Close still succeeds,
    // and a.wav holds 46 header bytes and one 2-byte sample.
    EXPECT_EQ(17, writer.Open(dir.Path("b.wav"), 16000, 16, 1));
    EXPECT_EQ(-1, zor::test::ModeOf(dir.Path("b.wav")));
    EXPECT_EQ(0, writer.Close());
    EXPECT_EQ(48u, zor::test::ReadWholeFile(dir.Path("a.wav")).size());
    // The missing directory is not created. Getting ENOENT here instead of 17 also shows that
    // Close made the writer ready for another Open.
    EXPECT_EQ(ENOENT, writer.Open(dir.Path("missing/c.wav"), 16000, 16, 1));
}

TEST(WaveFileWriterWrapper, WritesTheStreamsFormat) {
    struct Case {
        AudioMedia::Format format;
        unsigned channels;
        // Wave format tag: 1 is integer PCM, 3 is IEEE float.
        std::uint16_t tag;
        std::uint16_t bits;
        std::uint32_t dataBytes;  // one block of 320 bytes
    };
    const Case cases[] = {
        {AudioMedia::PCM_S16LE, 1, 1, 16, 320},
        {AudioMedia::FLOAT32, 1, 3, 32, 320},
        {AudioMedia::PCM_S16LE, 2, 1, 16, 320},
    };
    for (const Case& c : cases) {
        zor::test::TempDir dir;
        // A new wrapper for each case, so that no format is carried over into the first Open,
        // which returns 0 without opening.
        WaveFileWriterWrapper wrapper;
        // Nothing known yet: no file.
        EXPECT_EQ(0, wrapper.Open(dir.Path("none.wav")));
        EXPECT_FALSE(wrapper.IsOpen());
        wrapper.HandleMediaChange(AudioMedia(c.channels, 48000, 480, c.format));
        // A video format must not replace the audio format just given; the header checks below
        // would show it.
        wrapper.HandleMediaChange(VideoMedia());
        // Comes after the audio format is known, so the failure is due to the empty name; without
        // a format, Open returns 0.
        EXPECT_NE(0, wrapper.Open(""));
        const std::string path = dir.Path("s.wav");
        ASSERT_EQ(0, wrapper.Open(path));
        std::vector<std::uint8_t> data(320, 1);
        mem_block block;
        block.data = data.data();
        block.length = 320;
        ASSERT_EQ(0, wrapper.WriteBlock(block));
        mem_block empty;
        // A block with nothing set is accepted and adds no bytes, so the file stays at 366.
        ASSERT_EQ(0, wrapper.WriteBlock(empty));
        ASSERT_EQ(0, wrapper.Close());
        const std::string bytes = zor::test::ReadWholeFile(path);
        ASSERT_EQ(46u + c.dataBytes, bytes.size());
        EXPECT_EQ(c.tag, Le16(bytes, 20));
        EXPECT_EQ(c.channels, Le16(bytes, 22));
        EXPECT_EQ(48000u, Le32(bytes, 24));
        EXPECT_EQ(c.bits, Le16(bytes, 34));
        // Bytes per frame over all channels: 2, 4 and 4 for the three cases, which makes the byte
        // rate below 96000, 192000 and 192000.
        EXPECT_EQ(c.channels * c.bits / 8, Le16(bytes, 32));
        EXPECT_EQ(48000u * c.channels * c.bits / 8, Le32(bytes, 28));
    }
}

}  // namespace
}  // namespace zor::medialib
