/*
 * Plays short generated movies through MoviePlayEngine and looks at what reaches a RecordingSink:
 * the order of events, the media description, frame times and picture quality. Time is simulated:
 * the clock is advanced by one frame period and the frame is then waited for, so delivery can be
 * counted step by step. The common movie is made once for the suite; clips for the special cases
 * are made on the spot with ffmpeg or sox, which have to be installed.
 */
#include "zor/medialib/MoviePlayEngine.h"

#include "PlaybackTestSupport.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MovieReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using playback_test::RecordingSink;
using playback_test::RunOrThrow;
using playback_test::TestMovie;

class MoviePlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory comes first because the movie is written into it, and teardown deletes
        // them in reverse. Tests share both, so they must leave the movie as it is.
        s_dir = new zor::test::TempDir();
        s_movie = new TestMovie(TestMovie::Make(*s_dir, "movie.mp4"));
    }
    static void TearDownTestSuite() {
        delete s_movie;
        delete s_dir;
    }

    // One frame period of the test clock, then the frame it makes.
    void Step(RecordingSink& sink, std::size_t expected) {
        // The wait lets the frame arrive before the clock moves on. The expected number is the
        // total since the start, counted from 1, not the number of new frames. ASSERT_TRUE leaves
        // just this helper, hence the ASSERT_NO_FATAL_FAILURE around the calls.
        m_clock.Advance(MoviePlayEngine::kFramePeriod);
        ASSERT_TRUE(sink.WaitForFrames(expected)) << "frame " << expected << " never came";
    }

    static zor::test::TempDir* s_dir;
    static TestMovie* s_movie;
    zor::base::test::SimulatedClock m_clock;
};

zor::test::TempDir* MoviePlayback::s_dir = nullptr;
TestMovie* MoviePlayback::s_movie = nullptr;

TEST_F(MoviePlayback, DescribesTheMovieAsYv12BeforeItStarts) {
    RecordingSink sink;
    MoviePlayEngine engine(s_movie->path, &sink);
    ASSERT_TRUE(engine.Play());
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"media", "start"}));
    auto media = sink.LastMedia();
    ASSERT_NE(media, nullptr);
    auto* video = dynamic_cast<VideoMedia*>(media.get());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->clock_rate, 90000u);
    EXPECT_EQ(video->width, 640u);
    EXPECT_EQ(video->height, 360u);
    EXPECT_EQ(video->size, 640u * 360 * 3 / 2);
    EXPECT_EQ(video->color_kind, VideoMedia::COLOR_YUV);
    EXPECT_EQ(video->pixel_format, VideoMedia::YV12);
    EXPECT_EQ(video->y_pitch, 640u);
    EXPECT_EQ(video->u_pitch, 320u);
    EXPECT_EQ(video->v_pitch, 320u);
    // V lies before U, as YV12 demands. The Y plane takes 230400 bytes and V takes 180 rows of
    // 320, 57600, so U starts at 288000 and the picture ends at 345600.
    EXPECT_EQ(video->v_offset, 640u * 360);
    EXPECT_EQ(video->u_offset, 640u * 360 + 360u * 320 / 2);
    // Nothing before the first period has passed.
    EXPECT_EQ(sink.FrameCount(), 0u);
}

// Pictures at 0, 1/30, 2/30 ... s, one per 33333 us of the test clock, each
// the frame ffmpeg decodes; after the position passes the track's 3 s the
// movie starts again at 0.
TEST_F(MoviePlayback, PlaysAtThirtyFramesPerSecondAndLoopsToTheStart) {
    ASSERT_EQ(s_movie->FrameCount(), 90u);
    RecordingSink sink;
    MoviePlayEngine engine(s_movie->path, &sink);
    // The simulated clock stands still until the first Step, so this is also the time at which
    // Play() runs.
    const auto start = zor::base::MonotonicNow();
    ASSERT_TRUE(engine.Play());
    constexpr std::size_t kFrames = 100;
    for (std::size_t k = 1; k <= kFrames; ++k) {
        ASSERT_NO_FATAL_FAILURE(Step(sink, k));
    }
    auto frames = sink.Frames();
    ASSERT_EQ(frames.size(), kFrames);
    double worst = 99;
    for (std::size_t k = 0; k < kFrames; ++k) {
        // The first picture comes one period after the start, not at once: frame 0 is stamped
        // start + 33333 us. Stamps keep rising when the movie loops.
        EXPECT_EQ(frames[k].time, (start + (k + 1) * MoviePlayEngine::kFramePeriod).count())
            << "frame " << k;
        // Fetch k asks for k x 0.033333 s: frames 0..89, the last one once more
        // at 2.99997 s (the position has not reached 3 s), then 0 again.
        const std::size_t expected = k < 90 ? k : (k == 90 ? 89 : k - 91);
        // The position asked for falls a little short of the picture's own time, 0.99999 s against
        // 1 s for k = 30, yet picture k is expected and not the one before it.
        const double psnr = s_movie->PsnrAgainst(frames[k], expected);
        EXPECT_GE(psnr, 45) << "frame " << k << " against decoded frame " << expected;
        worst = std::min(worst, psnr);
    }
    RecordProperty("worst_psnr_db", std::to_string(worst));
}

TEST_F(MoviePlayback, StopEndsDeliveryWithOneStopAndCannotPlayAgain) {
    RecordingSink sink;
    MoviePlayEngine engine(s_movie->path, &sink);
    ASSERT_TRUE(engine.Play());
    for (std::size_t k = 1; k <= 3; ++k) {
        ASSERT_NO_FATAL_FAILURE(Step(sink, k));
    }
    engine.Stop();
    // Ten periods pass with the engine stopped; frames made in them would show up in the events.
    // The second Stop() must add no event, and the refused Play() no second description or start.
    m_clock.Advance(10 * MoviePlayEngine::kFramePeriod);
    engine.Stop();
    EXPECT_FALSE(engine.Play());
    EXPECT_EQ(sink.Events(),
              (std::vector<std::string>{"media", "start", "frame", "frame", "frame", "stop"}));
    EXPECT_EQ(engine.GetPosition(), 0);
}

TEST_F(MoviePlayback, DestructionDeliversNoStop) {
    RecordingSink sink;
    {
        // The inner scope ends the engine while the sink still lives; the engine was given a plain
        // pointer to it, so the sink has to outlast it.
        MoviePlayEngine engine(s_movie->path, &sink);
        ASSERT_TRUE(engine.Play());
        ASSERT_NO_FATAL_FAILURE(Step(sink, 1));
    }
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"media", "start", "frame"}));
}

TEST_F(MoviePlayback, SetPositionMovesTheNextPicture) {
    RecordingSink sink;
    MoviePlayEngine engine(s_movie->path, &sink);
    ASSERT_TRUE(engine.Play());
    // The move comes before the first period has passed, so the first picture is already number 60
    // = 2.0 s x 30. Delivering it carries the position on by 0.033333 s.
    engine.SetPosition(2.0);
    ASSERT_NO_FATAL_FAILURE(Step(sink, 1));
    EXPECT_GE(s_movie->PsnrAgainst(sink.FrameAt(0), 60), 45);
    EXPECT_NEAR(engine.GetPosition(), 2.033333, 1e-9);
}

struct BadPathCase {
    // Becomes part of the test's name, where gtest takes letters, digits and underscores alone.
    const char* name;
    std::string path;
    const char* message;
};

class MoviePlaybackBadPath : public ::testing::TestWithParam<BadPathCase> {};

TEST_P(MoviePlaybackBadPath, ConstructorThrows) {
    RecordingSink sink;
    try {
        MoviePlayEngine engine(GetParam().path, &sink);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    // The constructor fails before the sink hears of a movie.
    EXPECT_TRUE(sink.Events().empty());
}

// The first two paths fail while the URL is made: the bytes ff and fe never occur in UTF-8, and c0
// af is a two-byte spelling of a slash, which UTF-8 forbids. The third is well formed and gets as
// far as the reader, hence the other message.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoviePlaybackBadPath,
    ::testing::Values(
        BadPathCase{"NotUtf8", "/tmp/movie\xff\xfe.mp4",
                    "MoviePlayEngine::MoviePlayEngine(): failed to create URL with path: "
                    "/tmp/movie\xff\xfe.mp4"},
        BadPathCase{"Overlong", "/tmp/\xc0\xaf.mp4",
                    "MoviePlayEngine::MoviePlayEngine(): failed to create URL with path: "
                    "/tmp/\xc0\xaf.mp4"},
        BadPathCase{"Missing", "/nonexistent/movie.mp4",
                    "MoviePlayEngine::MoviePlayEngine(): failed to create MovieReader object"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that opens but holds no video: described as 0 x 0, started, and the
// first fetch finds no picture, so nothing is ever delivered.
TEST_F(MoviePlayback, FileWithoutVideoDeliversNothing) {
    const std::string path = s_dir->Path("tone.wav");
    RunOrThrow("sox -n -r 8000 -c 1 -b 16 " + zor::test::ShellQuote(path) + " synth 1 sine 440");
    RecordingSink sink;
    MoviePlayEngine engine(path, &sink);
    // Play() still succeeds: the lack of pictures shows only at the first fetch.
    ASSERT_TRUE(engine.Play());
    auto media = sink.LastMedia();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(static_cast<VideoMedia&>(*media).width, 0u);
    m_clock.Advance(5 * MoviePlayEngine::kFramePeriod);
    engine.Stop();
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"media", "start", "stop"}));
}

// A stream that changes size midway: pictures of another size than the
// track's are dropped, those of the track's size still come.
TEST_F(MoviePlayback, PicturesOfAnotherSizeAreDropped) {
    const std::string a = s_dir->Path("a.ts");
    const std::string b = s_dir->Path("b.ts");
    const std::string joined = s_dir->Path("joined.ts");
    RunOrThrow(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -t 1 -c:v libx264 "
        "-pix_fmt yuv420p -bf 0 " +
        zor::test::ShellQuote(a));
    // The offset of 1 s puts these pictures after those of the first clip, so the joined transport
    // stream runs on in time.
    RunOrThrow(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30 -t 1 -c:v libx264 "
        "-pix_fmt yuv420p -bf 0 -output_ts_offset 1 " +
        zor::test::ShellQuote(b));
    zor::test::WriteWholeFile(joined, zor::test::ReadWholeFile(a) + zor::test::ReadWholeFile(b));
    MovieReader probe(joined);
    // Makes sure that the reader takes the track's size from the first clip; the drop checked
    // below rests on that.
    ASSERT_EQ(probe.GetWidth(), 320u);
    RecordingSink sink;
    MoviePlayEngine engine(joined, &sink);
    ASSERT_TRUE(engine.Play());
    // The first second's 30 pictures arrive; the second second's do not.
    for (std::size_t k = 1; k <= 30; ++k) {
        ASSERT_NO_FATAL_FAILURE(Step(sink, k));
    }
    m_clock.Advance(30 * MoviePlayEngine::kFramePeriod);
    engine.Stop();
    for (const auto& frame : sink.Frames()) {
        EXPECT_EQ(frame.width, 320u);
    }
    // Fetch 30 asks for 30 x 0.033333 = 0.99999 s, still within the first clip, so its last
    // picture may come once more: 31 at most.
    EXPECT_LE(sink.FrameCount(), 31u);
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

// 4:2:0 planes of half the width need even sides: a movie of odd size plays
// at its size rounded down, so no chroma row runs past its pitch.
TEST(MovieReaderOddSize, PlaysAtTheEvenSizeBelow) {
    zor::base::test::SimulatedClock clock;
    zor::test::TempDir dir;
    const std::string path = dir.Path("odd.mkv");
    playback_test::RunOrThrow(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=321x241:rate=30 -t 0.5 -c:v ffv1 " +
        zor::test::ShellQuote(path));
    // 321 x 241 becomes 320 x 240, which gives chroma planes of 160 x 120 and a frame of 115200
    // bytes.
    MovieReader reader(path);
    EXPECT_EQ(reader.GetWidth(), 320u);
    EXPECT_EQ(reader.GetHeight(), 240u);
    EXPECT_NEAR(reader.GetTrackDuration(), 0.5, 0.05);
    playback_test::RecordingSink sink;
    MoviePlayEngine engine(path, &sink);
    ASSERT_TRUE(engine.Play());
    clock.Advance(MoviePlayEngine::kFramePeriod);
    ASSERT_TRUE(sink.WaitForFrames(1));
    const auto frame = sink.FrameAt(0);
    EXPECT_EQ(frame.width, 320u);
    EXPECT_EQ(frame.height, 240u);
    EXPECT_EQ(frame.bytes.size(), 320u * 240 * 3 / 2);
}

}  // namespace
}  // namespace zor::medialib
