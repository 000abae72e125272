// The MP4 writer on its writer thread, from raw samples to a file the
// outside readers accept: sync of flashes and tone bursts before and after a
// pause, open failures and a full disk.
#include "zor/medialib/MultimediaFileWriter_MPEG4.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RecordingFileCheck.h"
#include "TestFiles.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/Recorder/MediaSample.h"

namespace {

using Recorder::MediaSample;
using zor::medialib::AudioMedia;
using zor::medialib::MultimediaFileWriter_MPEG4;
using zor::medialib::VideoMedia;
using zor::medialib::test::CheckRecordingFile;
using zor::medialib::test::FindFlashOnsets;
using zor::medialib::test::FindToneOnsets;
using zor::medialib::test::RecordingExpectations;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kT0 = 90'000 * kMs;
constexpr std::uint32_t kW = 320;
constexpr std::uint32_t kH = 240;

// Bursts of 100 ms (white picture, 1 kHz tone) at these stream times (ms).
bool InBurst(std::int64_t ms, const std::vector<int>& bursts) {
    for (int b : bursts) {
        if (ms >= b && ms < b + 100) {
            return true;
        }
    }
    return false;
}

// The writer with its pause and resume made observable to the test.
class ObservedWriter : public MultimediaFileWriter_MPEG4 {
public:
    ~ObservedWriter() override { stop(); }
    void wait_for(int pauses, int resumes) {
        std::unique_lock<std::mutex> lock(m_mutex);
        ASSERT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return m_pauses >= pauses && m_resumes >= resumes; }));
    }

protected:
    void PauseWriting() override {
        MultimediaFileWriter_MPEG4::PauseWriting();
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pauses;
        m_cv.notify_all();
    }
    void ResumeWriting() override {
        MultimediaFileWriter_MPEG4::ResumeWriting();
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_resumes;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_pauses = 0;
    int m_resumes = 0;
};

class Mp4Writer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR)); }
    static void TearDownTestSuite() { zor::medialib::Codecs::unload(); }

    void Configure(MultimediaFileWriter_MPEG4& w, const std::string& path) {
        ASSERT_TRUE(w.SetFilePath(path));
        w.set_audio_format(AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE));
        VideoMedia v;
        v.width = kW;
        v.height = kH;
        v.clock_rate = 90000;
        v.ticks_per_frame = 3000;
        w.set_video_format(v);
        w.set_failure_callback([this](int error_number) {
            std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(error_number);
            cv.notify_all();
        });
    }

    // Pushes stream time [from_ms, to_ms): 20 ms audio blocks and 30 fps
    // pictures, as two producers would.
    // Noise pictures code to many bytes.
    void Push(MultimediaFileWriter_MPEG4& w, int from_ms, int to_ms, const std::vector<int>& bursts,
              bool noise = false) {
        std::uint32_t seed = 12345;
        for (int ms = from_ms; ms < to_ms; ms += 20) {
            std::vector<std::uint8_t> pcm(960 * 2, 0);
            for (int i = 0; i < 960; ++i) {
                const std::int64_t sample_ms = ms + i / 48;
                const auto v =
                    InBurst(sample_ms, bursts)
                        ? static_cast<std::int16_t>(
                              12000 * std::sin(2 * M_PI * 1000 * (ms * 48 + i) / 48000.0))
                        : std::int16_t{0};
                pcm[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
                pcm[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
            }
            EXPECT_TRUE(w.audio_queue().push(
                std::make_shared<MediaSample>(kT0 + ms * kMs, pcm.data(), 960 * 2)));
            for (int f = (ms * 3 + 99) / 100; f * 100 < (ms + 20) * 3; ++f) {
                const std::int64_t t = f * 100 * kMs / 3;
                const bool white = InBurst(t / kMs, bursts);
                std::vector<std::uint8_t> picture(kW * kH * 3 / 2, 128);
                for (std::uint32_t i = 0; i < kW * kH; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    picture[i] = white   ? 235
                                 : noise ? static_cast<std::uint8_t>(16 + (seed >> 24) % 200)
                                         : static_cast<std::uint8_t>(16 + (i % kW + f) % 64);
                }
                EXPECT_TRUE(w.video_queue().push(std::make_shared<MediaSample>(
                    kT0 + t, picture.data(), static_cast<std::uint32_t>(picture.size()))));
            }
        }
    }

    bool WaitForFailure() {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return !failures.empty(); });
    }

    zor::test::TempDir dir;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> failures;
};

// 2.5 s, a pause over 2 s of stream time, 2.5 s more: the file lasts 5 s,
// and every flash and its tone start within a frame of each other, a second
// apart, also across the cut.
TEST_F(Mp4Writer, PausedIntervalIsCutAndTracksStayInSync) {
    const std::string path = dir.Path("0123abcd");
    const std::vector<int> bursts{1000, 2000, 5000, 6000};
    {
        ObservedWriter w;
        Configure(w, path);
        ASSERT_TRUE(w.start());
        Push(w, 0, 2500, bursts);
        w.RequestPause();
        w.wait_for(1, 0);
        w.RequestResume();
        w.wait_for(1, 1);
        Push(w, 4500, 7000, bursts);
        w.stop();
    }
    EXPECT_TRUE(failures.empty());
    RecordingExpectations expect;
    expect.width = kW;
    expect.height = kH;
    expect.duration = 5.0;
    expect.duration_tolerance = 0.060;
    const auto check = CheckRecordingFile(path, expect);
    EXPECT_TRUE(check.ok()) << check;
    // Audio samples follow each other without a gap, across the cut too.
    for (std::size_t i = 1; i < check.audio.packets.size(); ++i) {
        EXPECT_EQ(check.audio.packets[i].pts, check.audio.packets[i - 1].pts + 1024) << i;
    }
    const auto flashes = FindFlashOnsets(path);
    const auto tones = FindToneOnsets(path);
    ASSERT_EQ(flashes.size(), bursts.size()) << check;
    ASSERT_EQ(tones.size(), bursts.size()) << check;
    const double expected[] = {1.0, 2.0, 3.0, 4.0};  // the pause cut out
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        EXPECT_NEAR(flashes[i], tones[i], 1.0 / 30) << "burst " << i;
        EXPECT_NEAR(flashes[i] - flashes[0], expected[i] - expected[0], 0.050) << "burst " << i;
        EXPECT_NEAR(tones[i] - tones[0], expected[i] - expected[0], 0.050) << "burst " << i;
    }
    // Track time starts at the first audio input (after the AAC priming).
    EXPECT_NEAR(tones[0], 1.0, 0.050);
    // The first picture after the cut is a key frame.
    const auto resumed = std::find_if(check.video.packets.begin(), check.video.packets.end(),
                                      [](const auto& p) { return p.pts_time > 2.51; });
    ASSERT_NE(resumed, check.video.packets.end());
    EXPECT_TRUE(resumed->key);
    EXPECT_TRUE(resumed->idr);
}

// A burst right before the stop is in the file: the encoders are drained.
TEST_F(Mp4Writer, BurstJustBeforeStopIsWritten) {
    const std::string path = dir.Path("5678ef01");
    {
        ObservedWriter w;
        Configure(w, path);
        ASSERT_TRUE(w.start());
        Push(w, 0, 1400, {1000, 1300});
        w.stop();
    }
    RecordingExpectations expect;
    expect.duration = 1.4;
    const auto check = CheckRecordingFile(path, expect);
    EXPECT_TRUE(check.ok()) << check;
    const auto tones = FindToneOnsets(path, -40, 0.05);
    const auto flashes = FindFlashOnsets(path);
    ASSERT_EQ(tones.size(), 2u);
    ASSERT_EQ(flashes.size(), 2u);
    EXPECT_NEAR(tones[1], flashes[1], 1.0 / 30);
}

TEST_F(Mp4Writer, OpenFailureIsReportedAndLeavesNoFile) {
    struct Case {
        const char* name;
        std::string path;
        int error;
    };
    const std::string existing = dir.Write("taken", "earlier content");
    const Case cases[] = {
        {"missing folder", dir.Path("no/such/dir/raw"), ENOENT},
        {"existing file", existing, EEXIST},
    };
    for (const Case& c : cases) {
        failures.clear();
        {
            ObservedWriter w;
            Configure(w, c.path);
            ASSERT_TRUE(w.start());
            Push(w, 0, 100, {});
            ASSERT_TRUE(WaitForFailure()) << c.name;
            w.stop();
        }
        ASSERT_EQ(failures.size(), 1u) << c.name;
        EXPECT_EQ(failures[0], c.error) << c.name;
    }
    EXPECT_EQ(zor::test::ReadWholeFile(existing), "earlier content");
    EXPECT_EQ(zor::test::ListNames(dir.Path()), std::vector<std::string>{"taken"});
}

// No sample that makes a track: no file at all.
TEST_F(Mp4Writer, NoTrackMeansNoFile) {
    const std::string path = dir.Path("9abc");
    zor::net::test::LogCapture log("medialib.Recorder.MultimediaFileWriter_MPEG4");
    {
        ObservedWriter w;
        Configure(w, path);
        // Float samples are refused by the stream control: no audio, so no video.
        w.set_audio_format(AudioMedia(1, 48000, 960, AudioMedia::FLOAT32));
        ASSERT_TRUE(w.start());
        Push(w, 0, 500, {});
        w.stop();
    }
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(zor::test::ListNames(dir.Path()).empty());
    EXPECT_EQ(log.Count("audio track not created actually"), 1u);
    EXPECT_EQ(log.Count("video track not created actually"), 1u);
}

// Run inside `unshare -rm` (a user and mount namespace) by the test below:
// a 128 KiB tmpfs runs out during the recording.
TEST_F(Mp4Writer, DISABLED_FullDiskInNamespace) {
    if (std::getenv("VELMORA_MP4_FULL_DISK") == nullptr) {
        GTEST_SKIP() << "runs inside a namespace only (see FullDiskEndsWritingWithEnospc)";
    }
    const std::string mount_point = dir.MakeDirectory("tmpfs");
    ASSERT_EQ(::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=128k"), 0)
        << std::strerror(errno);
    const std::string path = mount_point + "/4d2f9a";
    {
        ObservedWriter w;
        Configure(w, path);
        ASSERT_TRUE(w.start());
        Push(w, 0, 12000, {}, true);
        ASSERT_TRUE(WaitForFailure());
        w.stop();
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], ENOSPC);
    // The file keeps its raw name and what was written.
    EXPECT_EQ(zor::test::ListNames(mount_point), std::vector<std::string>{"4d2f9a"});
    ::umount(mount_point.c_str());
}

TEST_F(Mp4Writer, FullDiskEndsWritingWithEnospc) {
    const auto probe = zor::test::RunTool("unshare -rm true 2>&1");
    if (probe.status != 0) {
        GTEST_SKIP() << "unshare -rm is refused here: " << probe.output;
    }
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const auto run = zor::test::RunTool(
        "env VELMORA_MP4_FULL_DISK=1 unshare -rm " + zor::test::ShellQuote(self) +
            " --gtest_also_run_disabled_tests"
            " --gtest_filter=Mp4Writer.DISABLED_FullDiskInNamespace 2>&1",
        120);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

}  // namespace
