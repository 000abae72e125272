// Stream control of the recording file writer over a container that only
// records what it is handed: encoders opened at the first sample of their
// stream, flushed into the file at pause and stop, reopened at resume.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KitCodecTestSupport.h"
#include "LogCapture.h"
#include "RecorderTestSupport.h"
#include "zor/log/Category.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/MultimediaFileWriter.h"
#include "zor/medialib/Recorder/AudioEncoder.h"
#include "zor/medialib/Recorder/MediaSample.h"

using namespace zor::medialib;
using Recorder::MediaSample;
using Recorder::MediaSamplePtr;
using zor::medialib::recorder_test::FakeContainer;
using zor::medialib::recorder_test::has_nal;

namespace {

constexpr std::int64_t kMs = 1000000;

MediaSamplePtr tone_sample(int index, std::uint32_t rate = 48000, std::uint32_t channels = 1) {
    const std::uint32_t frames = rate / 50;
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * channels);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = (static_cast<double>(index) * frames + i) / rate;
        for (std::uint32_t c = 0; c < channels; ++c) {
            pcm[i * channels + c] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * t));
        }
    }
    return std::make_shared<MediaSample>(index * 20 * kMs,
                                         reinterpret_cast<const std::uint8_t*>(pcm.data()),
                                         static_cast<std::uint32_t>(pcm.size() * 2));
}

MediaSamplePtr picture_sample(std::uint32_t w, std::uint32_t h, int frame, std::int64_t ts) {
    kit_test::KitPicture p(w, h, frame);
    std::vector<std::uint8_t> bytes(p.y);
    bytes.insert(bytes.end(), p.u.begin(), p.u.end());
    bytes.insert(bytes.end(), p.v.begin(), p.v.end());
    auto s =
        std::make_shared<MediaSample>(ts, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    s->set_picture_size(w, h);
    return s;
}

AudioMedia mono48k() {
    return AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE);
}

VideoMedia video_format(std::uint32_t w, std::uint32_t h, std::uint32_t ticks = 3000) {
    VideoMedia v;
    v.width = w;
    v.height = h;
    v.clock_rate = 90000;
    v.ticks_per_frame = ticks;
    return v;
}

struct RateCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t ticks;
    std::uint32_t target;
    std::uint32_t peak;
};

class RecordingVideoBitrate : public testing::TestWithParam<RateCase> {};

TEST_P(RecordingVideoBitrate, FollowsTheRateTable) {
    const RateCase& c = GetParam();
    const auto rate = MultimediaFileWriter::recording_video_bitrate(c.width, c.height, c.ticks);
    EXPECT_EQ(rate.target, c.target);
    EXPECT_EQ(rate.peak, c.peak);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordingVideoBitrate,
                         testing::Values(RateCase{"hd_30fps", 1280, 720, 3000, 1093, 1639},
                                         RateCase{"hd_15fps", 1280, 720, 6000, 848, 1272},
                                         RateCase{"nhd_30fps", 640, 360, 3000, 418, 627},
                                         // No ticks per frame counts as 30 frames per second.
                                         RateCase{"nhd_no_ticks", 640, 360, 0, 418, 627},
                                         RateCase{"hd_no_ticks", 1280, 720, 0, 1093, 1639},
                                         // Below one frame per second the formula gives nothing.
                                         RateCase{"nhd_slower_than_1fps", 640, 360, 90001, 0, 0}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             return std::string(info.param.name);
                         });

// An audio encoder that keeps what it is given and codes nothing.
class CapturingEncoder : public Recorder::AudioEncoder {
public:
    CapturingEncoder()
        : AudioEncoder(zor::log::Category::GetInstance("medialib.Recorder.TestEncoder")) {}
    std::vector<open_arg> opens;
    std::vector<std::vector<std::int16_t>> inputs;

protected:
    bool encoderOpen(const open_arg& arg) override {
        opens.push_back(arg);
        return arg.channels == 1;
    }
    bool encoderEncode(const Input& input, CompressedFrame& /*frame*/) override {
        std::vector<std::int16_t> pcm(input.payload.size() / 2);
        std::memcpy(pcm.data(), input.payload.data(), pcm.size() * 2);
        inputs.push_back(std::move(pcm));
        return true;
    }
    bool encoderFlush(CompressedFrame& /*frame*/) override { return false; }
    void encoderClose() override {}
};

class MultimediaFileWriterTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR)); }
};

// File and streams open lazily, in order; the path is refused while the
// file is open; stop closes audio, video and file in that order.
TEST_F(MultimediaFileWriterTest, OpensLazilyAndClosesInOrder) {
    FakeContainer w;
    w.set_audio_format(mono48k());
    ASSERT_TRUE(w.SetFilePath("/tmp/a.raw"));
    ASSERT_TRUE(w.StartWriting());
    EXPECT_FALSE(w.SetFilePath("/tmp/b.raw"));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(w.WriteAudio(tone_sample(i)));
    }
    w.StopWriting();
    const auto r = w.record();
    EXPECT_EQ(r.path, "/tmp/a.raw");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"open_file", "open_audio_stream",
                                                 "close_audio_stream", "close_file"}));
    EXPECT_EQ(r.audio_format.clock_rate, 48000u);
    EXPECT_EQ(r.audio_format.channels, 1u);
    // One second of audio: at least 1 s / 1024 samples, all flushed at the
    // stop, each unit stamped after the previous.
    ASSERT_GE(r.audio.size(), 47u);
    for (std::size_t i = 1; i < r.audio.size(); ++i) {
        EXPECT_GT(r.audio[i].timestamp, r.audio[i - 1].timestamp);
    }
    EXPECT_TRUE(w.SetFilePath("/tmp/b.raw"));
    EXPECT_FALSE(w.audio_encoder().is_open());
}

TEST_F(MultimediaFileWriterTest, FailedOpenRefusesAndIsRetried) {
    zor::net::test::LogCapture log("medialib.Recorder.MultimediaFileWriter",
                                   zor::log::Priority::Error);
    FakeContainer w;
    w.open_result = false;
    EXPECT_FALSE(w.StartWriting());
    EXPECT_EQ(log.Count("failed to open file"), 1u);
    EXPECT_TRUE(w.SetFilePath("/tmp/c.raw"));
    w.open_result = true;
    EXPECT_TRUE(w.StartWriting());
    EXPECT_EQ(w.count("open_file"), 2u);
    w.StopWriting();
}

// Stereo 16-bit is mixed down to mono before the encoder; other sample
// formats open no stream.
TEST_F(MultimediaFileWriterTest, StereoIsMixedDownAndFloatIsRefused) {
    auto encoder = std::make_unique<CapturingEncoder>();
    CapturingEncoder* seen = encoder.get();
    FakeContainer w(std::move(encoder));
    w.set_audio_format(AudioMedia(2, 48000, 960, AudioMedia::PCM_S16LE));
    ASSERT_TRUE(w.StartWriting());
    std::vector<std::int16_t> stereo = {100, 300, -200, -400, 32767, 32767, -32768, -32768};
    auto sample = std::make_shared<MediaSample>(
        0, reinterpret_cast<const std::uint8_t*>(stereo.data()), stereo.size() * 2);
    EXPECT_TRUE(w.WriteAudio(sample));
    ASSERT_EQ(seen->opens.size(), 1u);
    EXPECT_EQ(seen->opens[0].channels, 1u);
    EXPECT_EQ(seen->opens[0].bits_per_sample, 16u);
    ASSERT_EQ(seen->inputs.size(), 1u);
    EXPECT_EQ(seen->inputs[0], (std::vector<std::int16_t>{200, -300, 32767, -32768}));
    w.StopWriting();

    FakeContainer f;
    f.set_audio_format(AudioMedia(1, 48000, 960, AudioMedia::FLOAT32));
    ASSERT_TRUE(f.StartWriting());
    EXPECT_FALSE(f.WriteAudio(tone_sample(0)));
    EXPECT_EQ(f.count("open_audio_stream"), 0u);
    f.StopWriting();
}

// More than two channels reach the AAC encoder, which refuses them; the
// open is tried again with the next sample.
TEST_F(MultimediaFileWriterTest, ThreeChannelsAreRefusedByTheEncoder) {
    FakeContainer w;
    w.set_audio_format(AudioMedia(3, 48000, 960, AudioMedia::PCM_S16LE));
    ASSERT_TRUE(w.StartWriting());
    EXPECT_FALSE(w.WriteAudio(tone_sample(0, 48000, 3)));
    EXPECT_FALSE(w.WriteAudio(tone_sample(1, 48000, 3)));
    EXPECT_EQ(w.count("open_audio_stream"), 0u);
    w.StopWriting();
}

// Video: the encoder opens at the descriptor's size, the first unit is a
// key frame with its parameter sets, and the pictures decode back.
TEST_F(MultimediaFileWriterTest, VideoIsEncodedAtTheDescriptorsSize) {
    FakeContainer w;
    w.set_video_format(video_format(320, 180));
    ASSERT_TRUE(w.StartWriting());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(w.WriteVideo(picture_sample(320, 180, i, i * 33 * kMs)));
    }
    w.StopWriting();
    const auto r = w.record();
    EXPECT_EQ(r.video_format.width, 320u);
    EXPECT_EQ(r.video_format.ticks_per_frame, 3000u);
    ASSERT_EQ(r.video.size(), 10u);
    EXPECT_TRUE(has_nal(r.video[0], 7));
    EXPECT_TRUE(has_nal(r.video[0], 8));
    EXPECT_TRUE(has_nal(r.video[0], 5));
    const auto pictures = recorder_test::decode_all(r.video);
    ASSERT_EQ(pictures.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        kit_test::KitPicture source(320, 180, i);
        EXPECT_GT(recorder_test::luma_psnr(source.y.data(), pictures[i]), 30.0) << i;
    }
    EXPECT_EQ(w.count("close_video_stream"), 1u);
}

// A picture of another size is scaled to the open encoder's; a payload
// smaller than its picture is refused without reading past it.
TEST_F(MultimediaFileWriterTest, OtherSizesAreScaledAndShortPayloadsRefused) {
    FakeContainer w;
    w.set_video_format(video_format(320, 180));
    ASSERT_TRUE(w.StartWriting());
    ASSERT_TRUE(w.WriteVideo(picture_sample(320, 180, 0, 0)));
    // 160x90: left half dark, right half bright.
    std::vector<std::uint8_t> small(160 * 90 + 2 * 80 * 45, 128);
    for (int r = 0; r < 90; ++r) {
        for (int c = 0; c < 160; ++c) {
            small[r * 160 + c] = c < 80 ? 40 : 210;
        }
    }
    auto s = std::make_shared<MediaSample>(33 * kMs, small.data(), small.size());
    s->set_picture_size(160, 90);
    ASSERT_TRUE(w.WriteVideo(s));
    auto shortSample = std::make_shared<MediaSample>(66 * kMs, small.data(), 1000);
    shortSample->set_picture_size(320, 180);
    EXPECT_FALSE(w.WriteVideo(shortSample));
    w.StopWriting();
    const auto r = w.record();
    ASSERT_EQ(r.video.size(), 2u);
    const auto pictures = recorder_test::decode_all(r.video);
    ASSERT_EQ(pictures.size(), 2u);
    ASSERT_EQ(pictures[1].width, 320u);
    double left = 0, right = 0;
    for (int row = 0; row < 180; ++row) {
        for (int c = 0; c < 140; ++c) {
            left += pictures[1].y[row * 320 + c];
            right += pictures[1].y[row * 320 + 180 + c];
        }
    }
    EXPECT_NEAR(left / (180 * 140), 40, 6);
    EXPECT_NEAR(right / (180 * 140), 210, 6);
}

TEST_F(MultimediaFileWriterTest, RequestedKeyFrameIsCodedAsOne) {
    FakeContainer w;
    w.set_video_format(video_format(320, 180));
    ASSERT_TRUE(w.StartWriting());
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(w.WriteVideo(picture_sample(320, 180, i, i * 33 * kMs)));
    }
    w.request_key_frame();
    ASSERT_TRUE(w.WriteVideo(picture_sample(320, 180, 4, 4 * 33 * kMs)));
    w.StopWriting();
    const auto r = w.record();
    ASSERT_EQ(r.video.size(), 5u);
    EXPECT_FALSE(has_nal(r.video[3], 5));
    EXPECT_TRUE(has_nal(r.video[4], 5));
}

// Pause flushes the AAC encoder into the file and closes both encoders;
// resume reopens them, and video starts again with a key frame.
TEST_F(MultimediaFileWriterTest, PauseFlushesAndResumeReopens) {
    FakeContainer w;
    w.set_audio_format(mono48k());
    w.set_video_format(video_format(320, 180));
    ASSERT_TRUE(w.StartWriting());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(w.WriteAudio(tone_sample(i)));
    }
    ASSERT_TRUE(w.WriteVideo(picture_sample(320, 180, 0, 0)));
    ASSERT_TRUE(w.WriteVideo(picture_sample(320, 180, 1, 33 * kMs)));
    const std::size_t before = w.record().audio.size();
    w.PauseWriting();
    const std::size_t flushed = w.record().audio.size();
    // 200 ms = 9375 samples: every one of them is in the file after the
    // flush, in whole 1024-sample units.
    EXPECT_GT(flushed, before);
    EXPECT_GE(flushed * 1024, 9600u);
    EXPECT_FALSE(w.audio_encoder().is_open());
    w.ResumeWriting();
    EXPECT_TRUE(w.audio_encoder().is_open());
    ASSERT_TRUE(w.WriteVideo(picture_sample(320, 180, 2, 2000 * kMs)));
    ASSERT_TRUE(w.WriteAudio(tone_sample(100)));
    w.StopWriting();
    const auto r = w.record();
    ASSERT_EQ(r.video.size(), 3u);
    EXPECT_FALSE(has_nal(r.video[1], 5));
    EXPECT_TRUE(has_nal(r.video[2], 5));
    EXPECT_EQ(w.count("open_audio_stream"), 1u);
    EXPECT_EQ(w.count("open_video_stream"), 1u);
}

// A stop right after a pause writes nothing more: the encoders were
// flushed at the pause.
TEST_F(MultimediaFileWriterTest, StopAfterPauseAddsNothing) {
    FakeContainer w;
    w.set_audio_format(mono48k());
    ASSERT_TRUE(w.StartWriting());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(w.WriteAudio(tone_sample(i)));
    }
    w.PauseWriting();
    const std::size_t flushed = w.record().audio.size();
    w.StopWriting();
    const auto r = w.record();
    EXPECT_EQ(r.audio.size(), flushed);
    EXPECT_EQ(r.calls.back(), "close_file");
}

}  // namespace
