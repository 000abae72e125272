#include "zor/medialib/Mp4FileMuxer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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
        options.force_idr = key || m_count == 0;
        EXPECT_TRUE(m_encoder->encode(options, in, out));
        out.timestamp = timestamp;
        ++m_count;
        return out;
    }

private:
    std::unique_ptr<zor::medialib::VideoEncoder> m_encoder;
    std::vector<std::uint8_t> m_picture;
    int m_count = 0;
};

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
    static void SetUpTestSuite() { ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR)); }
    static void TearDownTestSuite() { zor::medialib::Codecs::unload(); }

    void SetUp() override {
        path = dir.Path("raw-recording");
        ASSERT_TRUE(muxer.Open(path));
        muxer.SetVideoFormat(kWidth, kHeight, 3000);
    }
    bool AddAudio(AacSource& source) {
        muxer.SetAudioDelay(source.encoder().delay_samples());
        return muxer.AddAudioTrack(48000, source.encoder().decoder_specific_info());
    }
    void WriteAll(const std::vector<AudioEncoder::AccessUnit>& units) {
        for (const auto& u : units) {
            ASSERT_TRUE(muxer.WriteAudio(u));
        }
    }
    // Audio and video of [from, to) ms of stream time, interleaved as the
    // writer thread hands them over.
    void Record(AacSource& audio, H264Source& video, std::int64_t start, int from_ms, int to_ms) {
        for (int ms = from_ms; ms < to_ms; ms += 20) {
            const bool started = muxer.timeline_started();
            WriteAll(audio.Next(1));
            // As the writer does: a key frame once audio starts a timeline.
            wantKey = wantKey || (!started && muxer.timeline_started());
            // A picture every 33.3 ms of [ms, ms + 20).
            for (int f = (ms * 3 + 99) / 100; f * 100 < (ms + 20) * 3; ++f) {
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
    // An iods (initial object descriptor, tag 0x10) naming audio profile 15.
    const std::string file = zor::test::ReadWholeFile(path);
    const auto iods = file.find("iods");
    ASSERT_NE(iods, std::string::npos);
    ASSERT_GT(file.size(), iods + 18);
    EXPECT_EQ(static_cast<unsigned char>(file[iods + 8]), 0x10);
    EXPECT_EQ(static_cast<unsigned char>(file[iods + 17]), 15);
    // Audio: one sample per AAC frame, back to back; the priming one before 0.
    ASSERT_GT(check.audio.packets.size(), 90u);
    for (std::size_t i = 0; i < check.audio.packets.size(); ++i) {
        EXPECT_EQ(check.audio.packets[i].pts, static_cast<std::int64_t>(i) * 1024 - 1024) << i;
    }
}

// NAL unit types of each video sample in the file, in order.
std::vector<std::vector<int>> SampleNalTypes(const std::string& path, const RecordingCheck& check) {
    const std::string file = zor::test::ReadWholeFile(path);
    std::vector<std::vector<int>> out;
    for (const auto& p : check.video.packets) {
        std::vector<int> types;
        std::size_t at = static_cast<std::size_t>(p.pos);
        const std::size_t end = at + p.size;
        while (at + 4 <= end && end <= file.size()) {
            const std::size_t n =
                (static_cast<std::size_t>(static_cast<unsigned char>(file[at])) << 24) |
                (static_cast<std::size_t>(static_cast<unsigned char>(file[at + 1])) << 16) |
                (static_cast<std::size_t>(static_cast<unsigned char>(file[at + 2])) << 8) |
                static_cast<unsigned char>(file[at + 3]);
            at += 4;
            if (n == 0 || at + n > end) {
                break;
            }
            types.push_back(static_cast<unsigned char>(file[at]) & 0x1F);
            at += n;
        }
        out.push_back(types);
    }
    return out;
}

// Every check on a file of a few frames, whose tracks end apart by up to
// an AAC frame plus a picture.
RecordingExpectations Short() {
    RecordingExpectations expect;
    expect.stream_tolerance = 0.060;
    return expect;
}

// The outside decoders are left out where a test corrupts a parameter set.
RecordingExpectations ProbeOnly() {
    RecordingExpectations expect;
    expect.ffmpeg_decode = false;
    expect.gstreamer = false;
    expect.faad = false;
    return expect;
}

// Each sample at offset + (t − base): audio in samples from the first input
// (the priming unit before 0), video in 1/10000 s; durations next − this,
// the last its own length (a frame at 30 fps).
TEST_F(Mp4FileMuxerTest, SamplePositionsTable) {
    AacSource audio(kT0);
    H264Source video;
    ASSERT_TRUE(AddAudio(audio));
    std::vector<AudioEncoder::AccessUnit> units;
    while (units.size() < 4) {
        auto more = audio.Next(1);
        units.insert(units.end(), more.begin(), more.end());
    }
    // Units 0..2: priming, then input samples 0 and 1024 (up to 42.6 ms).
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(muxer.WriteAudio(units[i]));
    }
    struct Row {
        std::int64_t stamp_us;  // from the first input
        std::int64_t pts;       // 1/10000 s
        std::int64_t duration;
    };
    const Row video_rows[] = {{35'000, 350, 333}, {68'333, 683, 334}, {101'700, 1017, 333}};
    ASSERT_TRUE(muxer.WriteVideo(video.Frame(kT0 + video_rows[0].stamp_us * 1000, true)));
    ASSERT_TRUE(muxer.WriteAudio(units[3]));
    for (std::size_t i = 1; i < std::size(video_rows); ++i) {
        ASSERT_TRUE(muxer.WriteVideo(video.Frame(kT0 + video_rows[i].stamp_us * 1000)));
    }
    ASSERT_TRUE(muxer.Close());
    RecordingExpectations expect;
    expect.stream_tolerance = 0.1;  // four AAC frames against 3 pictures from 35 ms
    const auto check = CheckRecordingFile(path, expect);
    EXPECT_TRUE(check.ok()) << check;
    ASSERT_EQ(check.audio.packets.size(), 4u) << check;
    const std::int64_t audio_pts[] = {-1024, 0, 1024, 2048};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(check.audio.packets[i].pts, audio_pts[i]) << i;
        EXPECT_EQ(check.audio.packets[i].duration, 1024) << i;
    }
    ASSERT_EQ(check.video.packets.size(), std::size(video_rows)) << check;
    for (std::size_t i = 0; i < std::size(video_rows); ++i) {
        EXPECT_EQ(check.video.packets[i].pts, video_rows[i].pts) << i;
        // libavformat's shift of every track by the priming (213.3 ticks)
        // may round the last sample's length.
        EXPECT_NEAR(check.video.packets[i].duration, video_rows[i].duration,
                    i + 1 < std::size(video_rows) ? 0 : 1)
            << i;
    }
    EXPECT_TRUE(check.video.packets[0].key);
}

// After a pause the new timeline starts at the end of the longer track plus
// the new encoder's delay: its priming unit fills the delay, nothing else
// of the paused time is in the file.
TEST_F(Mp4FileMuxerTest, ResumeContinuesAtTheEndOfTheLongerTrack) {
    {
        AacSource audio(kT0);
        H264Source video;
        ASSERT_TRUE(AddAudio(audio));
        Record(audio, video, kT0, 0, 1000);
        WriteAll(audio.Flush());
        muxer.Pause();
        // Dropped while paused.
        EXPECT_TRUE(muxer.WriteVideo(video.Frame(kT0 + 1500 * kMs)));
    }
    const std::int64_t t1 = kT0 + 6000 * kMs;
    AacSource audio(t1);
    H264Source video;
    muxer.Resume();
    muxer.SetAudioDelay(audio.encoder().delay_samples());
    Record(audio, video, t1, 0, 1000);
    WriteAll(audio.Flush());
    ASSERT_TRUE(muxer.Close());
    const auto check = Check(2.0);
    EXPECT_TRUE(check.ok()) << check;
    const auto& a = check.audio.packets;
    const auto& v = check.video.packets;
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(v.empty());
    // Audio back to back from the first priming unit to the last unit.
    for (std::size_t i = 1; i < a.size(); ++i) {
        EXPECT_EQ(a[i].pts, a[i - 1].pts + 1024) << i;
    }
    // The first timeline: 1 s of input, then one padded frame; the longer
    // track's end decides the offset.
    std::size_t resumed = 0;
    while (resumed < v.size() && v[resumed].pts < 10000) {
        ++resumed;
    }
    ASSERT_LT(resumed, v.size());
    const std::int64_t video_end = v[resumed - 1].pts + 333;
    std::int64_t audio_end = 0;  // 1/10000 s, end of the first timeline's units
    for (const auto& p : a) {
        if (p.pts * 10000 / 48000 < v[resumed].pts - 213) {
            audio_end = (p.pts + 1024) * 10000 / 48000;
        }
    }
    const std::int64_t offset = std::max(video_end, audio_end) + 213;  // + 1024 samples
    // The resumed pictures start with the first input of the new timeline,
    // moved by at most half a period onto the frame grid of those before
    // the pause (here the cut is 1.72 periods): readers that guess the rate
    // from the positions then find 30, not a finer rate or the average.
    EXPECT_NEAR(static_cast<double>(v[resumed].pts), static_cast<double>(offset), 333 / 2.0);
    const std::int64_t cut = v[resumed].pts - v[resumed - 1].pts;
    EXPECT_NEAR(static_cast<double>(cut), std::round(cut * 3 / 1000.0) * 1000 / 3.0, 1.0) << cut;
    EXPECT_TRUE(v[resumed].key);
}

TEST_F(Mp4FileMuxerTest, AccessUnitRules) {
    zor::net::test::LogCapture log(kCategory);
    AacSource audio(kT0);
    H264Source video;
    ASSERT_TRUE(AddAudio(audio));
    const compressed_video_t first = video.Frame(kT0, true);
    ASSERT_TRUE(zor::medialib::mp4::ScanAccessUnit(first.nal_units).complete_key());
    WriteAll(audio.Next(3));
    // An IDR slice alone does not make the track, nor SPS and PPS alone.
    EXPECT_TRUE(muxer.WriteVideo(Only(first, {5})));
    EXPECT_TRUE(muxer.WriteVideo(Only(first, {7, 8})));
    EXPECT_FALSE(muxer.has_video_track());
    // An SPS too short for profile, compatibility and level is refused.
    compressed_video_t shortSps = first;
    for (auto& nal : shortSps.nal_units) {
        if (Type(nal) == 7) {
            nal.resize(3);
        }
    }
    EXPECT_FALSE(muxer.WriteVideo(shortSps));
    EXPECT_EQ(log.Count("SPS shorter than 4 bytes: access unit refused"), 1u);
    EXPECT_FALSE(muxer.has_video_track());
    compressed_video_t empty;
    empty.timestamp = kT0;
    EXPECT_FALSE(muxer.WriteVideo(empty));
    // SPS + PPS + IDR: the track and the header.
    ASSERT_TRUE(muxer.WriteVideo(first));
    EXPECT_TRUE(muxer.has_video_track());
    EXPECT_TRUE(muxer.header_written());
    // Repeated sets stay out of the samples; sets alone write no sample.
    compressed_video_t again = video.Frame(kT0 + 33 * kMs, true);
    ASSERT_TRUE(muxer.WriteVideo(again));
    ASSERT_TRUE(muxer.WriteVideo(Only(video.Frame(kT0 + 66 * kMs, true), {7, 8})));
    // A differing SPS is kept in the next sample, and said once.
    compressed_video_t changed = video.Frame(kT0 + 100 * kMs, true);
    for (auto& nal : changed.nal_units) {
        if (Type(nal) == 7) {
            nal.back() ^= 0x01;
        }
    }
    ASSERT_TRUE(muxer.WriteVideo(changed));
    changed.timestamp += 33 * kMs;
    ASSERT_TRUE(muxer.WriteVideo(changed));
    EXPECT_EQ(log.Count("parameter sets differ from the track's: carried in the samples"), 1u);
    ASSERT_TRUE(muxer.Close());
    const auto check = CheckRecordingFile(path, ProbeOnly());
    const auto types = SampleNalTypes(path, check);
    ASSERT_EQ(types.size(), 4u) << check;
    for (std::size_t i = 0; i < 2; ++i) {
        for (int t : types[i]) {
            EXPECT_NE(t, 7) << i;
            EXPECT_NE(t, 8) << i;
        }
    }
    EXPECT_EQ(std::count(types[2].begin(), types[2].end(), 7), 1);
    EXPECT_EQ(std::count(types[3].begin(), types[3].end(), 7), 1);
    EXPECT_EQ(std::count(types[2].begin(), types[2].end(), 8), 0);  // the PPS is the track's
}

// Without a key frame the AAC is held at most 10 s, then the file is
// audio-only and pictures are refused, with one log line.
TEST_F(Mp4FileMuxerTest, AudioOnlyAfterTenSecondsWithoutKeyFrame) {
    zor::net::test::LogCapture log(kCategory);
    AacSource audio(kT0);
    H264Source video;
    ASSERT_TRUE(AddAudio(audio));
    compressed_video_t p = Only(video.Frame(kT0, true), {1, 5});
    int blocks = 0;
    while (!muxer.header_written() && blocks < 600) {
        WriteAll(audio.Next(1));
        ++blocks;
        p.timestamp += 20 * kMs;
        EXPECT_EQ(muxer.WriteVideo(p), !muxer.header_written());
    }
    EXPECT_NEAR(blocks * 0.020, 10.0 + 0.043, 0.021);
    EXPECT_FALSE(muxer.WriteVideo(video.Frame(kT0 + 10'100 * kMs, true)));
    EXPECT_FALSE(muxer.WriteVideo(video.Frame(kT0 + 10'200 * kMs, true)));
    EXPECT_EQ(log.Count("no key frame within 10 s of audio: recording audio only"), 1u);
    WriteAll(audio.Next(10));
    ASSERT_TRUE(muxer.Close());
    RecordingExpectations expect;
    expect.video = false;
    const auto check = CheckRecordingFile(path, expect);
    EXPECT_TRUE(check.ok()) << check;
}

// Audio-only when the recording ends before any key frame; no file at all
// without audio.
TEST_F(Mp4FileMuxerTest, ClosingWithoutVideoOrWithoutAnyTrack) {
    {
        AacSource audio(kT0);
        ASSERT_TRUE(AddAudio(audio));
        WriteAll(audio.Next(50));
        WriteAll(audio.Flush());
        ASSERT_TRUE(muxer.Close());
        RecordingExpectations expect;
        expect.video = false;
        expect.duration = 1.0;
        const auto check = CheckRecordingFile(path, expect);
        EXPECT_TRUE(check.ok()) << check;
    }
    const std::string second = dir.Path("second");
    Mp4FileMuxer other(Log());
    ASSERT_TRUE(other.Open(second));
    other.SetVideoFormat(kWidth, kHeight, 3000);
    H264Source video;
    EXPECT_TRUE(other.WriteVideo(video.Frame(kT0, true)));  // held for audio that never comes
    EXPECT_FALSE(other.has_video_track());
    ASSERT_TRUE(other.Close());
    EXPECT_EQ(zor::test::ModeOf(second), -1);
}

// Pictures that came before the first AAC unit wait for it; those older
// than the first input are dropped.
TEST_F(Mp4FileMuxerTest, PicturesBeforeTheFirstAudioUnitWaitForIt) {
    AacSource audio(kT0);
    H264Source video;
    ASSERT_TRUE(AddAudio(audio));
    EXPECT_TRUE(muxer.WriteVideo(video.Frame(kT0 - 33 * kMs, true)));  // before the first input
    EXPECT_TRUE(muxer.WriteVideo(video.Frame(kT0, true)));
    EXPECT_TRUE(muxer.WriteVideo(video.Frame(kT0 + 33 * kMs)));
    EXPECT_FALSE(muxer.timeline_started());
    WriteAll(audio.Next(3));
    EXPECT_TRUE(muxer.timeline_started());
    EXPECT_TRUE(muxer.has_video_track());
    WriteAll(audio.Flush());
    ASSERT_TRUE(muxer.Close());
    const auto check = CheckRecordingFile(path, Short());
    EXPECT_TRUE(check.ok()) << check;
    ASSERT_EQ(check.video.packets.size(), 2u) << check;
    EXPECT_EQ(check.video.packets[0].pts, 0);
    EXPECT_EQ(check.video.packets[1].pts, 330);
}

TEST_F(Mp4FileMuxerTest, OpenRefusesAnExistingFileAndLeavesItAlone) {
    const std::string taken = dir.Write("taken", "keep me");
    Mp4FileMuxer other(Log());
    EXPECT_FALSE(other.Open(taken));
    EXPECT_EQ(other.error(), EEXIST);
    EXPECT_EQ(zor::test::ReadWholeFile(taken), "keep me");
    EXPECT_FALSE(other.Open(dir.Path("missing/raw")));
    EXPECT_EQ(other.error(), ENOENT);
}

}  // namespace
