/*
 * Records two seconds of synthetic audio and video through Mp4FileMuxer into a temporary file,
 * then has CheckRecordingFile read it back. AacSource and H264Source produce real encoded units
 * whose timestamps, in nanoseconds, share one start time. The fixture opens the muxer, and its
 * Record method interleaves the two streams and requests key frames. The test then flushes the
 * audio encoder and closes the muxer before it looks at the file.
 */
#include "zor/medialib/Mp4FileMuxer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RecordingFileCheck.h"
#include "TestFiles.h"
#include "zor/log/Category.h"
#include "zor/medialib/AudioEncoder_AAC.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/VideoCodecFactory.h"
#include "zor/medialib/VideoEncoder.h"

namespace {

using Recorder::AudioEncoder;
using zor::medialib::AudioEncoder_AAC;
using zor::medialib::compressed_video_t;
using zor::medialib::Mp4FileMuxer;
using zor::medialib::test::CheckRecordingFile;
using zor::medialib::test::RecordingCheck;
using zor::medialib::test::RecordingExpectations;

const char* const kCategory = "medialib.Recorder.Mp4FileMuxerTest";
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kT0 = 7'000 * kMs;  // an arbitrary steady-clock start
constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;

zor::log::Category& Log() {
    return zor::log::Category::GetInstance(kCategory);
}

// Real AAC from our encoder: 20 ms blocks of a 1 kHz tone from `start`.
class AacSource {
public:
    explicit AacSource(std::int64_t start) : m_start(start) {
        EXPECT_TRUE(m_encoder.open({48000, 1, 16}));
    }
    // The units that `blocks` more 20 ms inputs complete.
    std::vector<AudioEncoder::AccessUnit> Next(int blocks) {
        AudioEncoder::CompressedFrame frame;
        // m_blocks runs on across calls, so the tone and the timestamps continue without a gap:
        // block 3 begins at sample 2880 and at start + 60 ms. An AAC frame takes 1024 samples and
        // a block has 960, so a call with one block can return no unit.
        for (int b = 0; b < blocks; ++b, ++m_blocks) {
            std::vector<std::uint8_t> pcm(960 * 2);
            for (int i = 0; i < 960; ++i) {
                const auto v = static_cast<std::int16_t>(
                    6000 * std::sin(2 * M_PI * 1000 * (m_blocks * 960 + i) / 48000.0));
                pcm[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
                pcm[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
            }
            EXPECT_TRUE(m_encoder.encode({pcm, m_start + m_blocks * 20 * kMs, true}, frame));
        }
        return std::move(frame.units);
    }
    // Call it last: it drains what the encoder still holds and then closes it.
    std::vector<AudioEncoder::AccessUnit> Flush() {
        AudioEncoder::CompressedFrame frame;
        while (m_encoder.flush(frame)) {
        }
        m_encoder.close();
        return std::move(frame.units);
    }
    AudioEncoder_AAC& encoder() { return m_encoder; }

private:
    AudioEncoder_AAC m_encoder;
    std::int64_t m_start;
    std::int64_t m_blocks = 0;
};

std::uint8_t Type(const std::string& nal);
// Real H.264 access units from the codec kit's encoder.
class H264Source {
public:
    H264Source() {
        zor::medialib::VideoEncoder::open_arg_t a;
        a.resolution = {kWidth, kHeight};
        a.max_level = zor::sip::SdpH264Parameters::LEVEL_3_1;
        a.bitrate = 400;
        zor::medialib::VideoEncoder::capabilities_t caps{};
        EXPECT_TRUE(zor::medialib::open_video_encoder(false, a, m_encoder, caps));
        m_picture.resize(kWidth * kHeight * 3 / 2);
    }
    compressed_video_t Frame(std::int64_t timestamp, bool key = false) {
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                // The cast keeps the low 8 bits, which gives diagonal bands that shift by 3 levels
                // per picture.
                m_picture[y * kWidth + x] = static_cast<std::uint8_t>(x + y + m_count * 3);
            }
        }
        std::fill(m_picture.begin() + kWidth * kHeight, m_picture.end(), 128);
        zor::medialib::uncompressed_video_t in;
        in.width = kWidth;
        in.height = kHeight;
        in.timestamp = timestamp;
        in.y = m_picture.data();
        in.v = m_picture.data() + kWidth * kHeight * 5 / 4;
        in.u = m_picture.data() + kWidth * kHeight;
        in.y_stride = kWidth;
        in.u_stride = in.v_stride = kWidth / 2;
        compressed_video_t out;
        zor::medialib::VideoEncoder::encode_options_t options;
        // The first picture is requested as an IDR whatever the caller passes, since decoding has
        // to start from one.
        options.force_idr = key || m_count == 0;
        EXPECT_TRUE(m_encoder->encode(options, in, out));
        out.timestamp = timestamp;
        if (getenv("DUMP_NALS")) {
            fprintf(stderr, "frame %d key %d:", m_count, (int)options.force_idr);
            for (auto& n : out.nal_units)
                fprintf(stderr, " %d/%zu", n.empty() ? -1 : Type(n), n.size());
            fprintf(stderr, "\n");
        }
        ++m_count;
        return out;
    }

private:
    std::unique_ptr<zor::medialib::VideoEncoder> m_encoder;
    std::vector<std::uint8_t> m_picture;
    int m_count = 0;
};

// The low five bits of the header byte: 0x65 gives 5, an IDR slice. Callers test for an empty unit
// first.
std::uint8_t Type(const std::string& nal) {
    return static_cast<std::uint8_t>(nal[0]) & 0x1F;
}

// Only the NAL units of the given types, in order.
compressed_video_t Only(const compressed_video_t& au, std::initializer_list<std::uint8_t> types) {
    compressed_video_t out;
    out.timestamp = au.timestamp;
    for (const std::string& nal : au.nal_units) {
        if (!nal.empty() && std::find(types.begin(), types.end(), Type(nal)) != types.end()) {
            out.nal_units.push_back(nal);
        }
    }
    return out;
}

class Mp4FileMuxerTest : public ::testing::Test {
protected:
    // Loaded once for the whole suite. The video encoder is owned by a local of the test body, so
    // it is gone before the unload.
    static void SetUpTestSuite() { ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR)); }
    static void TearDownTestSuite() { zor::medialib::Codecs::unload(); }

    void SetUp() override {
        path = dir.Path("raw-recording");
        ASSERT_TRUE(muxer.Open(path));
        muxer.SetVideoFormat(kWidth, kHeight, 3000);
    }
    // The delay and the decoder configuration both come from the open encoder, so call this before
    // Flush closes it and before any audio is written.
    bool AddAudio(AacSource& source) {
        muxer.SetAudioDelay(source.encoder().delay_samples());
        return muxer.AddAudioTrack(48000, source.encoder().decoder_specific_info());
    }
    // ASSERT_TRUE leaves only this helper: the failure is recorded, but the caller goes on.
    void WriteAll(const std::vector<AudioEncoder::AccessUnit>& units) {
        for (const auto& u : units) {
            ASSERT_TRUE(muxer.WriteAudio(u));
        }
    }
    // Audio and video of [from, to) ms of stream time, interleaved as the
    // writer thread hands them over.
    void Record(AacSource& audio, H264Source& video, std::int64_t start, int from_ms, int to_ms) {
        for (int ms = from_ms; ms < to_ms; ms += 20) {
            // Read before the audio goes in, so that the start of the timeline shows up as a
            // change afterwards. wantKey is a member because that step may hold no picture, as 40
            // to 60 ms does; the request then waits for the next one.
            const bool started = muxer.timeline_started();
            WriteAll(audio.Next(1));
            // As the writer does: a key frame once audio starts a timeline.
            wantKey = wantKey || (!started && muxer.timeline_started());
            // A picture every 33.3 ms of [ms, ms + 20).
            for (int f = (ms * 3 + 99) / 100; f * 100 < (ms + 20) * 3; ++f) {
                // Picture f is due at f * 100 / 3 ms, and the loop starts at the first f not
                // before ms. For ms = 20 that is (60 + 99) / 100 = 1, due at 33.3 ms; for ms = 40
                // it is 2, due at 66.7 ms, so that step sends none. Multiplying before dividing
                // keeps the error below one nanosecond.
                const std::int64_t t = start + f * 100 * kMs / 3;
                EXPECT_TRUE(muxer.WriteVideo(video.Frame(t, wantKey))) << f;
                wantKey = false;
            }
        }
    }
    RecordingCheck Check(double duration) {
        RecordingExpectations expect;
        expect.width = kWidth;
        expect.height = kHeight;
        expect.duration = duration;
        return CheckRecordingFile(path, expect);
    }

    zor::test::TempDir dir;
    std::string path;
    bool wantKey = false;
    Mp4FileMuxer muxer{Log()};
};

TEST_F(Mp4FileMuxerTest, WritesAFileEveryReaderAccepts) {
    AacSource audio(kT0);
    H264Source video;
    ASSERT_TRUE(AddAudio(audio));
    Record(audio, video, kT0, 0, 2000);
    WriteAll(audio.Flush());
    ASSERT_TRUE(muxer.Close());
    EXPECT_EQ(zor::test::ModeOf(path), 0600);
    const auto check = Check(2.0);
    EXPECT_TRUE(check.ok()) << check;
    // Audio: one sample per AAC frame, back to back; the priming one before 0.
    ASSERT_GT(check.audio.packets.size(), 90u);
    // Frames are 1024 samples long, so packet 0 is due at -1024, packet 1 at 0 and packet 2 at
    // 1024. Two seconds hold 96000 / 1024 = 93.75 frames, hence the demand for more than 90
    // packets above.
    for (std::size_t i = 0; i < check.audio.packets.size(); ++i) {
        EXPECT_EQ(check.audio.packets[i].pts, static_cast<std::int64_t>(i) * 1024 - 1024) << i;
    }
}

}  // namespace
