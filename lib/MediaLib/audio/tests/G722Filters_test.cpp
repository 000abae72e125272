/*
 * Checks the G.722 encoder and decoder filters, and the coders beneath them, against the ffmpeg
 * command line tool. Samples go to a temporary directory, ffmpeg turns them into reference octets
 * and samples, and the same data is pushed through the filters block by block into sinks that
 * record the output for an exact comparison. A filter is connected to its sink first, then told
 * its media, started, fed and, where a partial frame has to come out, stopped. The last three
 * tests need neither ffmpeg nor installed sound files and pin down framing, refusals and buffer
 * limits.
 */
#include "zor/medialib/G722DecoderFilterIPP.h"
#include "zor/medialib/G722EncoderFilterIPP.h"

#include "CodecTestSinks.h"
#include "SpeechLike.h"
#include "TestFiles.h"
#include "zor/codecs/G722Decoder.h"
#include "zor/codecs/G722Encoder.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using test::CodecBlockSink;
using test::CodecConnect;
using test::CodecIn;

using zor::test::RunTool;
using zor::test::ShellQuote;

// The block points into a local copy of the input, because its data pointer is not const. That
// storage dies when the call returns, so a filter under test has to use or copy the octets inside
// OnFrame.
Error Push(Filter& f, const char* data, std::size_t size, std::uint16_t seq = 0,
           std::uint32_t stamp = 0) {
    std::string copy(data, size);
    mem_block b;
    b.data = reinterpret_cast<std::uint8_t*>(copy.data());
    b.length = static_cast<std::uint32_t>(copy.size());
    b.sequence_number = seq;
    b.timestamp = stamp;
    return CodecIn(f).OnFrame(&b);
}

// Takes the samples as they lie in memory, two bytes each in host order. This equals the s16le
// data given to and read from ffmpeg on a little-endian host.
std::string AsBytes(const std::vector<std::int16_t>& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// Runs one conversion and returns the whole output file. A failed run is recorded with EXPECT,
// since ASSERT can't be used in a function that returns a value, so the test goes on until the
// caller's check of the size stops it.
std::string Ffmpeg(const zor::test::TempDir& dir, const std::string& input,
                   const std::string& inputFormat, const std::string& outputArgs,
                   const std::string& name) {
    const std::string out = dir.Path(name);
    // The trailing 2>&1 joins ffmpeg's error text to the captured output, which is what a failing
    // status check prints.
    const auto r =
        RunTool("ffmpeg -nostdin -hide_banner -loglevel error -y " + inputFormat + " -i " +
                ShellQuote(input) + " " + outputArgs + " " + ShellQuote(out) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    return zor::test::ReadWholeFile(out);
}

// Decodes `coded` through our decoder filter in packets of `packet` octets.
std::string DecodeInPackets(const std::string& coded, std::size_t packet) {
    G722DecoderFilterIPP decoder;
    CodecBlockSink sink;
    CodecConnect(decoder, sink);
    EXPECT_EQ(
        CodecIn(decoder).OnMediaChange(CompressedMedia(true, PayloadClass::G722, 9, 8000, 64000)),
        Error::Success);
    EXPECT_EQ(CodecIn(decoder).OnStart(), Error::Success);
    std::uint16_t seq = 1;
    // The stamp advances by one per octet, in line with the announced clock of 8000: 160 octets
    // are 160 ticks or 20 ms, although they decode to 320 samples.
    std::uint32_t stamp = 0;
    for (std::size_t at = 0; at < coded.size(); at += packet) {
        // The last packet takes what is left, so the length of the stream need not be a multiple
        // of the packet size.
        const std::size_t n = std::min(packet, coded.size() - at);
        EXPECT_EQ(Push(decoder, coded.data() + at, n, seq++, stamp), Error::Success) << at;
        stamp += static_cast<std::uint32_t>(n);
    }
    CodecIn(decoder).OnStop();  // the last partial frame
    // One octet gives two 16-bit samples, hence four bytes. Cutting there removes anything the
    // flush adds past the real data: 2401 octets keep at most 9604 bytes. Output that is too short
    // stays short and still fails the comparison.
    return sink.bytes.substr(0, coded.size() * 4);
}

// Our encoder filter and ffmpeg's encoder make the same octets; ffmpeg's
// decoder and our decoder filter, fed packets of 160 and of 240 octets,
// make the same samples.
TEST(G722Filters, OctetsAndSamplesMatchFfmpeg) {
    zor::test::TempDir dir;
    // 0.96 s: 48 packets of 160 octets or 32 of 240.
    const std::vector<std::int16_t> speech = zor::test::SpeechLikeSignal(16000, 15360, 7);
    const std::string raw = dir.Write("x.raw", AsBytes(speech));
    const std::string reference =
        Ffmpeg(dir, raw, "-f s16le -ar 16000 -ac 1", "-c:a g722 -f g722", "y.g722");
    // Two samples share one octet, so 15360 samples make 7680 octets. Both packet sizes used below
    // divide that number.
    ASSERT_EQ(reference.size(), 7680u);

    G722EncoderFilterIPP encoder;
    CodecBlockSink coded;
    CodecConnect(encoder, coded);
    ASSERT_EQ(CodecIn(encoder).OnMediaChange(AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE)),
              Error::Success);
    ASSERT_EQ(CodecIn(encoder).OnStart(), Error::Success);
    const std::string pcm = AsBytes(speech);
    // Each push reads a full 640 bytes, or 320 samples, without checking what remains. The signal
    // length must therefore stay a multiple of 320 samples; here 30720 bytes give 48 pushes.
    for (std::size_t at = 0; at < pcm.size(); at += 640) {
        ASSERT_EQ(Push(encoder, pcm.data() + at, 640), Error::Success);
    }
    EXPECT_EQ(coded.lengths, std::vector<std::uint32_t>(48, 160));
    EXPECT_EQ(coded.types[0], 3);
    EXPECT_EQ(coded.payloadTypes[0], 9);
    // Comparing inside EXPECT_TRUE keeps a failure to this one message instead of printing
    // thousands of raw octets.
    EXPECT_TRUE(coded.bytes == reference) << "encoded octets differ from ffmpeg's";

    const std::string decodedRef =
        Ffmpeg(dir, dir.Write("ref.g722", reference), "-f g722", "-f s16le", "ref.raw");
    ASSERT_EQ(decodedRef.size(), 15360u * 2);
    // With 240 octets a packet holds one and a half output frames, so the decoder has to carry
    // half a frame over to the next packet without losing or repeating samples.
    for (std::size_t packet : {160u, 240u}) {
        EXPECT_TRUE(DecodeInPackets(reference, packet) == decodedRef)
            << "decoded samples differ from ffmpeg's, packets of " << packet;
    }
}

// An odd number of samples: the coder ignores the last one, ffmpeg pads it
// into one more octet; the octets before agree, and both decoders agree on
// ffmpeg's stream, odd packet sizes included.
TEST(G722Filters, OddSampleCountsMatchFfmpeg) {
    zor::test::TempDir dir;
    const std::vector<std::int16_t> speech = zor::test::SpeechLikeSignal(16000, 4801, 11);
    const std::string raw = dir.Write("odd.raw", AsBytes(speech));
    const std::string reference =
        Ffmpeg(dir, raw, "-f s16le -ar 16000 -ac 1", "-c:a g722 -f g722", "odd.g722");
    ASSERT_EQ(reference.size(), 2401u);
    zor::codecs::G722Encoder encoder;
    std::vector<std::uint8_t> octets(2401, 0);
    // 4801 samples give 2400 octets and leave the last sample unused, although there is room for
    // 2401.
    ASSERT_EQ(encoder.Encode(speech.data(), octets.data(), 4801, true, 2401), 2400);
    EXPECT_TRUE(std::string(octets.begin(), octets.begin() + 2400) == reference.substr(0, 2400));

    const std::string decodedRef =
        Ffmpeg(dir, dir.Write("odd2.g722", reference), "-f g722", "-f s16le", "odd2.raw");
    ASSERT_EQ(decodedRef.size(), 4802u * 2);
    // Neither size divides the stream: 2401 octets are 14 packets of 161 and one of 147, or 10 of
    // 239 and one of 11. Frame borders thus fall at changing places inside the packets.
    for (std::size_t packet : {161u, 239u}) {
        const std::string ours = DecodeInPackets(reference, packet);
        // The sizes must agree before std::mismatch runs, because its three-iterator form reads
        // the reference as far as our output reaches.
        ASSERT_EQ(ours.size(), decodedRef.size()) << packet;
        const auto diff = std::mismatch(ours.begin(), ours.end(), decodedRef.begin());
        EXPECT_TRUE(diff.first == ours.end())
            << packet << ": first difference at byte " << (diff.first - ours.begin());
    }
    // The bare decoder takes the whole stream in one call, so a difference seen only in the loop
    // above points to the filter's packet handling.
    zor::codecs::G722Decoder decoder;
    std::vector<std::int16_t> samples(4802);
    ASSERT_EQ(decoder.Decode(reinterpret_cast<const std::uint8_t*>(reference.data()),
                             samples.data(), 2401, true, 4802),
              4802);
    EXPECT_TRUE(AsBytes(samples) == decodedRef);
}

// Speech recorded by the asterisk project as raw G.722 (every tenth file of
// the package): ffmpeg and our decoder filter agree sample for sample.
TEST(G722Filters, AsteriskPromptsDecodeAsFfmpegDoes) {
    const std::string folder = "/usr/share/asterisk/sounds/en_US_f_Allison";
    std::vector<std::string> names = zor::test::ListNames(folder);
    // Keeps the names that end in .g722. The length test comes first because size() - 5 would wrap
    // around for a shorter name.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) {
                                   return n.size() < 5 || n.substr(n.size() - 5) != ".g722";
                               }),
                names.end());
    // A missing package fails the test rather than skipping it. With 100 names or more, the step
    // of ten below picks at least ten files.
    ASSERT_GE(names.size(), 100u) << "asterisk-core-sounds-en-g722 is not installed";
    zor::test::TempDir dir;
    std::string inputs;
    std::string outputs;
    std::vector<std::string> chosen;
    // One ffmpeg run converts all chosen files. The number is taken before the name is stored, so
    // input, map entry, output file and position in the list agree: names[20] is input 2, mapped
    // as 2:a into 2.raw.
    for (std::size_t i = 0; i < names.size(); i += 10) {
        const std::string n = std::to_string(chosen.size());
        inputs += " -f g722 -i " + ShellQuote(folder + "/" + names[i]);
        outputs += " -map " + n + ":a -f s16le " + ShellQuote(dir.Path(n + ".raw"));
        chosen.push_back(names[i]);
    }
    const auto r = RunTool(
        "ffmpeg -nostdin -hide_banner -loglevel error -y" + inputs + outputs + " 2>&1", 120);
    ASSERT_EQ(r.status, 0) << r.output;
    std::size_t samples = 0;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const std::string coded = zor::test::ReadWholeFile(folder + "/" + chosen[i]);
        const std::string reference =
            zor::test::ReadWholeFile(dir.Path(std::to_string(i) + ".raw"));
        // Four bytes of samples per octet; this also catches an output that ffmpeg cut short.
        ASSERT_EQ(reference.size(), coded.size() * 4) << chosen[i];
        EXPECT_TRUE(DecodeInPackets(coded, 160) == reference) << chosen[i];
        samples += reference.size() / 2;
    }
    EXPECT_GT(samples, 16000u * 30);  // more than half a minute of speech
}

TEST(G722Filters, PacketsOfOneAndOneAndAHalfFrames) {
    G722DecoderFilterIPP decoder;
    CodecBlockSink sink;
    CodecConnect(decoder, sink);
    ASSERT_EQ(CodecIn(decoder).OnMediaChange(CompressedMedia(true, PayloadClass::G722, 9, 8000, 0)),
              Error::Success);
    // The sink's media is what the decoder announced downstream: the clock of 8000 on the input
    // becomes 16000 samples per second, in frames of 320 samples or 20 ms.
    const auto* out = dynamic_cast<const AudioMedia*>(sink.media.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->clock_rate, 16000u);
    EXPECT_EQ(out->ticks_per_frame, 320u);
    ASSERT_EQ(CodecIn(decoder).OnStart(), Error::Success);
    const std::string packet(240, '\x55');
    ASSERT_EQ(Push(decoder, packet.data(), 160, 1, 160), Error::Success);
    EXPECT_EQ(sink.lengths, std::vector<std::uint32_t>{640});
    // 160 of the 240 octets complete the second block and 80 remain. The next packet of 80 fills
    // the third.
    ASSERT_EQ(Push(decoder, packet.data(), 240, 2, 400), Error::Success);
    EXPECT_EQ(sink.lengths.size(), 2u);  // half a frame waits
    ASSERT_EQ(Push(decoder, packet.data(), 80, 3, 480), Error::Success);
    EXPECT_EQ(sink.lengths.size(), 3u);
    // Short of a frame: decoded into the pending block, not refused.
    ASSERT_EQ(Push(decoder, packet.data(), 100, 4, 580), Error::Success);
    EXPECT_EQ(sink.lengths.size(), 3u);
    // The limit lies between 1600 and 1601 octets; 1600 are 200 ms. The refused packet does not
    // stop the decoder from taking the next one.
    EXPECT_EQ(Push(decoder, std::string(1601, '\0').data(), 1601, 5, 1000), Error::NotConfigured);
    EXPECT_EQ(Push(decoder, std::string(1600, '\0').data(), 1600, 6, 1800), Error::Success);
}

TEST(G722Filters, MediaAndFrameChecks) {
    G722DecoderFilterIPP decoder;
    CodecBlockSink sink;
    CodecConnect(decoder, sink);
    // G.722 has to be announced with a clock of 8000, even though the samples run at 16000.
    EXPECT_EQ(
        CodecIn(decoder).OnMediaChange(CompressedMedia(true, PayloadClass::G722, 9, 16000, 0)),
        Error::MediaNotSupported);
    EXPECT_EQ(CodecIn(decoder).OnMediaChange(CompressedMedia(true, PayloadClass::PCMU, 0, 8000, 0)),
              Error::MediaNotSupported);
    EXPECT_EQ(CodecIn(decoder).OnMediaChange(AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);

    // Against the accepted first row, the others change the frame length, rate, channels or sample
    // format. The 8000/160 row is still a 20 ms frame, so it shows that the rate itself is
    // checked.
    struct {
        AudioMedia media;
        Error expected;
    } const cases[] = {
        {AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE), Error::Success},
        {AudioMedia(1, 16000, 330, AudioMedia::PCM_S16LE), Error::MediaNotSupported},
        {AudioMedia(1, 16000, 16000, AudioMedia::PCM_S16LE), Error::MediaNotSupported},
        {AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE), Error::MediaNotSupported},
        {AudioMedia(2, 16000, 320, AudioMedia::PCM_S16LE), Error::MediaNotSupported},
        {AudioMedia(1, 16000, 320, AudioMedia::FLOAT32), Error::MediaNotSupported},
    };
    // A new encoder and sink for each row keep an accepted media from influencing the next result.
    for (const auto& c : cases) {
        G722EncoderFilterIPP encoder;
        CodecBlockSink s;
        CodecConnect(encoder, s);
        EXPECT_EQ(CodecIn(encoder).OnMediaChange(c.media), c.expected) << c.media.ticks_per_frame;
    }

    G722EncoderFilterIPP encoder;
    CodecBlockSink coded;
    CodecConnect(encoder, coded);
    const std::string pcm(642, '\0');
    EXPECT_EQ(Push(encoder, pcm.data(), 640), Error::NotConfigured);  // no media yet
    // The payload type is set before the media change, which puts it into the announced media; the
    // blocks carry it too, as the last check shows.
    encoder.SetPType(109);
    ASSERT_EQ(CodecIn(encoder).OnMediaChange(AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE)),
              Error::Success);
    const auto* media = dynamic_cast<const CompressedMedia*>(coded.media.get());
    ASSERT_NE(media, nullptr);
    // The output counts 160 ticks for a frame of 320 input samples, one tick per octet.
    EXPECT_EQ(media->ticks_per_frame, 160u);
    EXPECT_EQ(media->payload_type, 109u);
    EXPECT_EQ(media->payload_class, PayloadClass::G722);
    ASSERT_EQ(CodecIn(encoder).OnStart(), Error::Success);
    // 321 samples, 319, or 4100 bytes: not one frame.
    EXPECT_EQ(Push(encoder, pcm.data(), 642), Error::NotCarriedOut);
    EXPECT_EQ(Push(encoder, pcm.data(), 638), Error::NotCarriedOut);
    // An oversized block is refused with a different error from one that merely misses the frame
    // size, so a caller can't test for one code alone.
    EXPECT_EQ(Push(encoder, std::string(4100, '\0').data(), 4100), Error::NotConfigured);
    EXPECT_TRUE(coded.lengths.empty());
    // After three refusals a correct frame still gives one whole payload, so nothing of the
    // refused blocks was kept as pending input.
    ASSERT_EQ(Push(encoder, pcm.data(), 640), Error::Success);
    EXPECT_EQ(coded.lengths, std::vector<std::uint32_t>{160});
    EXPECT_EQ(coded.payloadTypes[0], 109);
}

TEST(G722Coders, OddSampleIsDroppedAndRoomIsRespected) {
    const std::vector<std::int16_t> speech = zor::test::SpeechLikeSignal(16000, 321, 2);
    zor::codecs::G722Encoder encoder;
    // The filler value shows whether the encoder touches octet 160, which lies just past the 160
    // octets that 321 samples produce.
    std::vector<std::uint8_t> octets(161, 0xEE);
    EXPECT_EQ(encoder.Encode(speech.data(), octets.data(), 321, true, 161), 160);
    EXPECT_EQ(octets[160], 0xEE);
    // 160 octets are needed and 159 fit, so the call fails instead of returning a shortened
    // result.
    EXPECT_EQ(encoder.Encode(speech.data(), octets.data(), 321, true, 159), -1);
    // Size and room both fit here; the false fourth argument alone makes the call fail.
    EXPECT_EQ(encoder.Encode(speech.data(), octets.data(), 320, false, 160), -1);
    zor::codecs::G722Decoder decoder;
    std::vector<std::int16_t> out(320, 1);
    // 161 octets would need 322 samples, two more than the room given. The check of out[0] shows
    // that the start of the buffer was left alone.
    EXPECT_EQ(decoder.Decode(octets.data(), out.data(), 161, true, 320), -1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(decoder.Decode(octets.data(), out.data(), 160, true, 320), 320);
}

}  // namespace
}  // namespace zor::medialib
