// The recording checks themselves, on files libavformat wrote through the
// ffmpeg tool: what they pass, what they catch, and where the onset finders
// put known flashes and tone bursts.
#include "RecordingFileCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "TestFiles.h"

namespace {

using zor::medialib::test::CheckRecordingFile;
using zor::medialib::test::FindFlashOnsets;
using zor::medialib::test::FindToneOnsets;
using zor::medialib::test::RecordingExpectations;

// 3 s of 320x240 at 30 fps with white flashes and 1 kHz tone bursts of
// 100 ms at 1.0 and 2.0 s, as mp4 with the recordings' time scales.
std::string MakeReference(const zor::test::TempDir& dir, const std::string& extra = "") {
    const std::string path = dir.Path("reference.mp4");
    // The tool's stderr joins its stdout, so the exception thrown on a non-zero status carries
    // ffmpeg's own message. The sine is muted outside the two bursts and not cut, so the audio
    // track still runs the full 3 s.
    const auto made = zor::test::RunTool(
        "ffmpeg -nostdin -v error -y -f lavfi -i "
        "\"color=black:s=320x240:r=30:d=3,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
        "enable='between(t,1,1.1)+between(t,2,2.1)'\" -f lavfi -i "
        "\"sine=f=1000:r=48000:d=3,volume=volume=0:enable='not(between(t,1,1.1)+between(t,2,2.1))'"
        "\" "
        "-c:v libx264 -bf 0 -g 30 -sc_threshold 0 -c:a aac -ac 1 " +
            extra + " " + zor::test::ShellQuote(path) + " 2>&1",
        120);
    if (made.status != 0) {
        throw std::runtime_error("ffmpeg: " + made.output);
    }
    return path;
}

// Both time scale options are set to 10000 so that the container agrees with the expectations on
// everything except track order, which leaves exactly one finding.
TEST(RecordingFileCheck, PassesAFileLibavformatWrote) {
    zor::test::TempDir dir;
    const std::string path =
        MakeReference(dir, "-movie_timescale 10000 -video_track_timescale 10000");
    RecordingExpectations expect;
    expect.width = 320;
    expect.height = 240;
    expect.duration = 3.0;
    // ffmpeg puts the video track first; ours is audio first.
    const auto check = CheckRecordingFile(path, expect);
    ASSERT_EQ(check.findings.size(), 1u) << check;
    EXPECT_EQ(check.findings[0], "audio is track 1, expected the first");
    EXPECT_TRUE(check.movie_time_scale_seen);
    EXPECT_EQ(check.video.time_base, "1/10000");
    EXPECT_EQ(check.audio.time_base, "1/48000");
    // 3 s at 30 fps make 90 packets. A group length of 30 with scene cuts turned off puts the key
    // frames at 0, 30 and 60; with scene cuts on, the flashes could add more.
    ASSERT_EQ(check.video.packets.size(), 90u);
    for (std::size_t i = 0; i < check.video.packets.size(); ++i) {
        EXPECT_EQ(check.video.packets[i].key, i % 30 == 0) << i;
    }
    // 3 s at 48000 Hz are 144000 samples; the bound leaves some room below that.
    EXPECT_GT(check.faad_samples, 140000);
}

TEST(RecordingFileCheck, ReportsTheDefaultTimeScalesAndDuration) {
    zor::test::TempDir dir;
    const std::string path = MakeReference(dir);
    RecordingExpectations expect;
    // Wrong on purpose: the reference lasts 3 s, so the duration finding must appear. The decoders
    // are switched off because this test looks only at what ffprobe tells.
    expect.duration = 2.0;
    expect.gstreamer = false;
    expect.faad = false;
    expect.ffmpeg_decode = false;
    const auto check = CheckRecordingFile(path, expect);
    EXPECT_FALSE(check.movie_time_scale_seen);
    EXPECT_FALSE(check.ok());
    auto has = [&check](const std::string& start) {
        for (const auto& f : check.findings) {
            // Searching backwards from position 0 can match only at the start of the text, so this
            // is a prefix test and the measured values that follow may vary.
            if (f.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has("ffprobe's trace shows no \"time scale = 10000\"")) << check;
    EXPECT_TRUE(has("video time base 1/")) << check;
    EXPECT_TRUE(has("file lasts 3.0")) << check;
}

TEST(RecordingFileCheck, ReportsAMissingTrackAndAFileNoToolReads) {
    zor::test::TempDir dir;
    const std::string path = MakeReference(dir, "-an");
    RecordingExpectations expect;
    // Zero skips both time scale checks. The track count is compared before the other properties,
    // so its finding comes first even if more follow.
    expect.movie_time_scale = 0;
    const auto check = CheckRecordingFile(path, expect);
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.findings[0], "0 audio tracks, expected 1") << check;

    // 4096 equal bytes hold no container at all. The check returns right after the first ffprobe
    // run fails, hence one finding and not a chain of them.
    const std::string junk = dir.Write("junk.mp4", std::string(4096, 'x'));
    const auto bad = CheckRecordingFile(junk);
    ASSERT_EQ(bad.findings.size(), 1u) << bad;
    EXPECT_EQ(bad.findings[0].rfind("ffprobe cannot read the file", 0), 0u);
}

TEST(RecordingFileCheck, FindsFlashAndToneOnsets) {
    zor::test::TempDir dir;
    const std::string path = MakeReference(dir);
    const auto flashes = FindFlashOnsets(path);
    ASSERT_EQ(flashes.size(), 2u);
    // A flash can only begin on a frame, so one frame length is the tolerance; tone onsets are
    // held to 10 ms.
    EXPECT_NEAR(flashes[0], 1.0, 1.0 / 30);
    EXPECT_NEAR(flashes[1], 2.0, 1.0 / 30);
    const auto tones = FindToneOnsets(path);
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_NEAR(tones[0], 1.0, 0.010);
    EXPECT_NEAR(tones[1], 2.0, 0.010);
}

}  // namespace
