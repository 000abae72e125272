// The writer filter fed directly, into a real MP4 file: 8 s with a 2 s
// pause, tone bursts and white flashes at the same instants. The file is
// checked with the outside readers; the bursts stay in sync on both sides
// of the cut and the pause is not in the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KitCodecTestSupport.h"
#include "RecordingFileCheck.h"
#include "TestFiles.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MultimediaFileWriter.h"
#include "zor/medialib/MultimediaFileWriterFilter.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;

namespace {

// Records generated audio and video through the filter, then reads the finished file back to judge
// timing and picture layout. Both tests keep one order: load the codecs, set the path, describe
// the media on both pins, start, push frames, stop, and only then open the file. The first pushes
// through Feeder, whose counters carry on across the pause; the second lays out padded planes
// itself and compares the decoded luma with the source pictures. Time stamps are nanoseconds
// derived from indexes, not from a clock, so frames are pushed without real-time pacing.
constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::uint32_t kW = 640;
constexpr std::uint32_t kH = 360;
constexpr std::int64_t kAudioStep = 20 * kMs;

// Bursts start every second at 0.5 s and last 100 ms.
bool in_burst(std::int64_t t) {
    // Time is folded into one second counted from the 0.5 s mark: 1.55 s gives a phase of 50 ms
    // and is inside a burst, 1.65 s gives 150 ms and is not.
    const std::int64_t phase = (t - kSecond / 2) % kSecond;
    // The remainder is negative before 0.5 s, so the phase test alone would pass there: 0.2 s
    // gives -300 ms, which is below 100 ms. The first condition keeps the opening half second
    // silent and black.
    return t >= kSecond / 2 && phase < 100 * kMs;
}

// Feeds the filter with audio and video stamped in [from, to) in time order.
class Feeder {
public:
    // 960 samples are 20 ms at 48 kHz mono and have to match kAudioStep, or blocks would overlap
    // or leave gaps. Chroma stays at the neutral 128, so luma alone tells a flash from black.
    explicit Feeder(MultimediaFileWriterFilter& filter)
        : m_filter(filter), m_pcm(960), m_y(kW * kH), m_uv(kW / 2 * kH / 2, 128) {}

    // Merges the two streams by time stamp. The counters outlive the call, so adjoining ranges
    // give each stamp once: feed(0, 3 s) pushes 150 audio blocks and 90 pictures, and the next
    // call goes on with block 150 and picture 90.
    void feed(std::int64_t from, std::int64_t to) {
        for (;;) {
            const std::int64_t ta = m_audio * kAudioStep;
            // Deriving the stamp from the index keeps rounding from adding up: picture 1 is at
            // 33333333 ns and picture 3 at exactly 100000000 ns.
            const std::int64_t tv = m_video * kSecond / 30;
            const bool audio = ta < to;
            const bool video = tv < to;
            if (!audio && !video) {
                return;
            }
            // Audio goes first on equal stamps, as at 0. Once one stream has reached the end of
            // the range, the other finishes alone.
            if (audio && (!video || ta <= tv)) {
                // A stamp before the range is passed over without a push, but the counter still
                // advances, or the loop would never end.
                if (ta >= from) {
                    push_audio(ta);
                }
                ++m_audio;
            } else {
                if (tv >= from) {
                    push_video(tv);
                }
                ++m_video;
            }
        }
    }

private:
    void push_audio(std::int64_t t) {
        for (std::size_t i = 0; i < m_pcm.size(); ++i) {
            // Burst and sine are worked out from absolute time for each sample, so the tone keeps
            // its phase from one block to the next.
            const std::int64_t ti = t + static_cast<std::int64_t>(i) * kSecond / 48000;
            m_pcm[i] =
                in_burst(ti)
                    ? static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 1000.0 * ti / kSecond))
                    : 0;
        }
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(m_pcm.data());
        block.length = static_cast<std::uint32_t>(m_pcm.size() * 2);
        block.time = t;
        // A failed ASSERT returns only from this helper, so feed() carries on with the next frame.
        // The block points into m_pcm, which the next call overwrites, so the samples must not be
        // needed once OnFrame returns.
        ASSERT_EQ(m_filter.OnFrame(&m_filter.audio_in(), &block), Error::Success);
    }
    void push_video(std::int64_t t) {
        // 235 and 16 are white and black in limited-range video. The burst at 0.5 s covers three
        // pictures, at 0.500, 0.533 and 0.567 s; the one at 0.600 s is black again because the
        // phase limit is exclusive.
        std::fill(m_y.begin(), m_y.end(), in_burst(t) ? 235 : 16);
        YUV420Block block;
        block.width = kW;
        block.height = kH;
        block.y = m_y.data();
        block.u = m_uv.data();
        block.v = m_uv.data();
        block.y_pitch = kW;
        block.u_pitch = kW / 2;
        block.v_pitch = kW / 2;
        block.time = t;
        ASSERT_EQ(m_filter.OnFrame(&m_filter.video_in(), &block), Error::Success);
    }

    MultimediaFileWriterFilter& m_filter;
    std::vector<std::int16_t> m_pcm;
    std::vector<std::uint8_t> m_y;
    std::vector<std::uint8_t> m_uv;
    std::int64_t m_audio = 0;
    std::int64_t m_video = 0;
};

// Bounded wait for the writer thread's pause state.
bool wait_paused(MultimediaFileWriter& writer, bool paused) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (writer.writing_paused() != paused) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(MultimediaFileWriterFilterMp4, PausedRecordingStaysInSyncAndCutsThePause) {
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    zor::test::TempDir dir;
    const std::string path = dir.Path("recording.raw");
    MultimediaFileWriterFilter filter("recording.test.Mp4FileWriter");
    ASSERT_NE(filter.writer(), nullptr);
    ASSERT_TRUE(filter.SetFilePath(path));
    ASSERT_EQ(
        filter.OnMediaChange(&filter.audio_in(), AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)),
        Error::Success);
    VideoMedia video;
    video.width = kW;
    video.height = kH;
    video.y_pitch = kW;
    video.u_pitch = kW / 2;
    video.clock_rate = 90000;
    // 3000 ticks of a 90000 Hz clock are 1/30 s, the step Feeder uses for its pictures.
    video.ticks_per_frame = 3000;
    ASSERT_EQ(filter.OnMediaChange(&filter.video_in(), video), Error::Success);
    ASSERT_EQ(filter.OnStart(&filter.audio_in()), Error::Success);
    ASSERT_EQ(filter.OnStart(&filter.video_in()), Error::Success);

    Feeder feeder(filter);
    feeder.feed(0, 3 * kSecond);
    ASSERT_EQ(filter.Pause(), Error::Success);
    // A successful Pause() alone does not show that the writer has changed state. Without this
    // wait, frames from 3 s on could still be recorded.
    ASSERT_TRUE(wait_paused(*filter.writer(), true));
    feeder.feed(3 * kSecond, 5 * kSecond);  // dropped: the pause
    ASSERT_EQ(filter.Resume(), Error::Success);
    // The same wait on resuming keeps the frames from 5 s on from being dropped with the pause.
    ASSERT_TRUE(wait_paused(*filter.writer(), false));
    feeder.feed(5 * kSecond, 8 * kSecond);
    filter.OnStop(nullptr);

    zor::medialib::test::RecordingExpectations expect;
    expect.width = kW;
    expect.height = kH;
    expect.duration = 6.0;  // 8 s recorded, 2 s paused
    if (const char* keep = std::getenv("WTHREAD_KEEP")) {
        std::system((std::string("cp ") + path + " " + keep).c_str());
    }
    const auto check = zor::medialib::test::CheckRecordingFile(path, expect);
    EXPECT_TRUE(check.ok()) << check;

    // Bursts at 0.5, 1.5, 2.5 s before the cut and 5.5, 6.5, 7.5 s after
    // it, which the file shows 2 s earlier.
    const auto flashes = zor::medialib::test::FindFlashOnsets(path);
    const auto tones = zor::medialib::test::FindToneOnsets(path);
    const std::vector<double> expected = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5};
    // The counts are asserted first because the loop indexes both lists by the expected size. A
    // pause that leaked into the file would add the bursts at 3.5 and 4.5 s and give eight.
    ASSERT_EQ(flashes.size(), expected.size()) << testing::PrintToString(flashes);
    ASSERT_EQ(tones.size(), expected.size()) << testing::PrintToString(tones);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Sync is held to one picture, 33 ms, while the position may be off by 100 ms. If the gap
        // stayed in the time line, the fourth burst would sit near 5.5 s instead of 3.5 s.
        EXPECT_NEAR(flashes[i], tones[i], 1.0 / 30) << "burst " << i;
        EXPECT_NEAR(flashes[i], expected[i], 0.1) << "burst " << i;
    }
}

// Rows 704 bytes apart at width 640: the file holds the picture itself, as
// ffmpeg decodes it, not one sheared by the padding.
TEST(MultimediaFileWriterFilterMp4, PaddedPicturesAreRecordedWithoutShear) {
    constexpr std::uint32_t kPitch = 704;
    constexpr int kFrames = 30;
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    zor::test::TempDir dir;
    const std::string path = dir.Path("padded.raw");
    MultimediaFileWriterFilter filter("recording.test.Mp4FileWriter");
    ASSERT_TRUE(filter.SetFilePath(path));
    ASSERT_EQ(
        filter.OnMediaChange(&filter.audio_in(), AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)),
        Error::Success);
    VideoMedia video;
    video.width = kW;
    video.height = kH;
    video.y_pitch = kPitch;
    video.u_pitch = kPitch / 2;
    video.ticks_per_frame = 3000;
    ASSERT_EQ(filter.OnMediaChange(&filter.video_in(), video), Error::Success);
    // Only the video pin is started; the audio pushed below still has to be accepted.
    ASSERT_EQ(filter.OnStart(&filter.video_in()), Error::Success);
    std::vector<std::int16_t> silence(960, 0);
    std::vector<std::uint8_t> y(kPitch * kH), u(kPitch / 2 * kH / 2), v(u.size());
    int audio = 0;
    for (int i = 0; i < kFrames; ++i) {
        const std::int64_t t = i * kSecond / 30;
        // Audio catches up with the picture's stamp before the picture is pushed, which keeps time
        // order: picture 1 at 33.3 ms follows the block at 20 ms, picture 2 at 66.7 ms those at 40
        // and 60 ms.
        for (; audio * kAudioStep <= t; ++audio) {
            mem_block block;
            block.data = reinterpret_cast<std::uint8_t*>(silence.data());
            block.length = 960 * 2;
            block.time = audio * kAudioStep;
            ASSERT_EQ(filter.OnFrame(&filter.audio_in(), &block), Error::Success);
        }
        kit_test::KitPicture picture(kW, kH, i);
        std::fill(y.begin(), y.end(), 255);  // padding
        for (std::uint32_t r = 0; r < kH; ++r) {
            std::copy_n(picture.y.begin() + r * kW, kW, y.begin() + r * kPitch);
        }
        for (std::uint32_t r = 0; r < kH / 2; ++r) {
            std::copy_n(picture.u.begin() + r * (kW / 2), kW / 2, u.begin() + r * (kPitch / 2));
            std::copy_n(picture.v.begin() + r * (kW / 2), kW / 2, v.begin() + r * (kPitch / 2));
        }
        YUV420Block block;
        block.width = kW;
        block.height = kH;
        block.y = y.data();
        block.u = u.data();
        block.v = v.data();
        block.y_pitch = kPitch;
        block.u_pitch = kPitch / 2;
        block.v_pitch = kPitch / 2;
        block.time = t;
        ASSERT_EQ(filter.OnFrame(&filter.video_in(), &block), Error::Success);
    }
    filter.OnStop(nullptr);

    zor::medialib::test::RecordingExpectations expect;
    expect.width = kW;
    expect.height = kH;
    const auto check = zor::medialib::test::CheckRecordingFile(path, expect);
    EXPECT_TRUE(check.ok()) << check;

    const std::string raw = dir.Path("decoded.yuv");
    // The passthrough mode stops ffmpeg from repeating or dropping pictures to even out the rate,
    // so its output can be matched to the source by index.
    const auto decoded = zor::test::RunTool("ffmpeg -v error -i " + zor::test::ShellQuote(path) +
                                            " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " +
                                            zor::test::ShellQuote(raw));
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    std::ifstream in(raw, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // A 4:2:0 picture takes 1.5 bytes a pixel, 345600 bytes here, with the luma plane first.
    const std::size_t frameSize = kW * kH * 3 / 2;
    ASSERT_EQ(bytes.size(), frameSize * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // The source is built again from its index, which relies on KitPicture giving the same
        // picture for the same arguments.
        kit_test::KitPicture source(kW, kH, i);
        double sum = 0;
        for (std::size_t p = 0; p < kW * kH; ++p) {
            const double d = static_cast<double>(source.y[p]) - bytes[i * frameSize + p];
            sum += d * d;
        }
        const double mse = sum / (kW * kH);
        // Identical pictures would divide by zero, so they count as 99 dB. The 30 dB limit below
        // allows a mean squared error of about 65, which leaves room for lossy coding.
        const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GT(psnr, 30.0) << "frame " << i;
    }
}

}  // namespace
