/*
 * Tests a filter that plays a movie or sound file into its "vid" and "aud" pins, from refused
 * starts to restart and destruction. The fixture makes the media files once per suite and connects
 * recording sinks to the pins, whose event lists show what went downstream. Playback runs on a
 * simulated clock: a test advances it by one period and waits for the frame before it advances
 * again, which keeps frame counts exact.
 */
#include "zor/medialib/FileSourceFilter.h"

#include "PlaybackTestSupport.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/medialib/FileReaderGraph.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MoviePlayEngine.h"
#include "zor/medialib/StartStopControlInterface.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using playback_test::RecordingSink;
using playback_test::RunOrThrow;
using playback_test::TestMovie;

class FileSource : public ::testing::Test {
protected:
    // Runs once for each suite, including the parameterized ones derived from this fixture, so the
    // static pointers are set afresh after the previous suite's teardown has deleted their
    // objects.
    static void SetUpTestSuite() {
        s_dir = new zor::test::TempDir();
        s_movie = new TestMovie(TestMovie::Make(*s_dir, "movie with space.mp4", 1));
        s_audio = s_dir->Path("tone.wav");
        RunOrThrow("sox -r 44100 -c 1 -n -b 16 " + zor::test::ShellQuote(s_audio) +
                   " synth 1 sine 300");
    }
    static void TearDownTestSuite() {
        // The movie goes first because its file was made inside the directory.
        delete s_movie;
        delete s_dir;
    }

    void Connect(FileSourceFilter& filter, bool video, bool audio) {
        if (video) {
            ASSERT_EQ(filter.find_pin("vid")->connect(&m_videoIn), Error::Success);
        }
        if (audio) {
            ASSERT_EQ(filter.find_pin("aud")->connect(&m_audioIn), Error::Success);
        }
    }

    static zor::test::TempDir* s_dir;
    static TestMovie* s_movie;
    static std::string s_audio;
    zor::base::test::SimulatedClock m_clock;
    RecordingSink m_video;
    RecordingSink m_audio;
    // The pins hold pointers to the sinks, so the sinks are declared first and destroyed last.
    // Filters are locals of the tests and are gone before either.
    PutBufferPin m_videoIn{&m_video};
    PutBufferPin m_audioIn{&m_audio};
};

zor::test::TempDir* FileSource::s_dir = nullptr;
TestMovie* FileSource::s_movie = nullptr;
std::string FileSource::s_audio;

TEST_F(FileSource, HasTwoPutBufferOutputPins) {
    FileSourceFilter filter;
    EXPECT_STREQ(filter.GetFilterName(), "FileSourceFilter");
    for (const char* name : {"vid", "aud"}) {
        IPin* pin = filter.find_pin(name);
        ASSERT_NE(pin, nullptr) << name;
        EXPECT_FALSE(pin->is_input_pin());
        EXPECT_EQ(static_cast<IOutputPin*>(pin)->accepted_pin_kind(), PIN_KIND_PUT_BUFFER);
        // Looking the pin up by name and then asking for its name must lead back to the same
        // string.
        EXPECT_EQ(filter.get_pin_name(pin), name);
    }
}

struct PinCase {
    const char* name;
    bool video;
    bool audio;
};

// FileSource already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class FileSourcePins : public FileSource, public ::testing::WithParamInterface<PinCase> {};

// Only the engines whose pin is connected are made.
TEST_P(FileSourcePins, MakesTheEnginesOfTheConnectedPins) {
    FileSourceFilter filter(s_movie->path);
    Connect(filter, GetParam().video, GetParam().audio);
    ASSERT_EQ(filter.Start(), Error::Success);
    // The graph is looked at while the filter plays, before Stop.
    ASSERT_NE(filter.GetGraphForTest(), nullptr);
    EXPECT_EQ(filter.GetGraphForTest()->HasMovieEngine(), GetParam().video);
    EXPECT_EQ(filter.GetGraphForTest()->HasAudioEngine(), GetParam().audio);
    filter.Stop();
    EXPECT_FALSE(filter.IsPlayingForTest());
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSourcePins,
                         ::testing::Values(PinCase{"VideoOnly", true, false},
                                           PinCase{"AudioOnly", false, true},
                                           PinCase{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedStartCase {
    const char* name;
    // An empty or absolute path is used as it stands; any other is taken relative to the suite's
    // directory. That directory does not exist yet when the case values are built, so they cannot
    // hold full paths.
    std::string path;
    bool connect;
};

class FileSourceRefusedStart : public FileSource,
                               public ::testing::WithParamInterface<RefusedStartCase> {};

// Start answers 4 and the filter stays idle.
TEST_P(FileSourceRefusedStart, AnswersFour) {
    FileSourceFilter filter;
    filter.SetFile(GetParam().path.empty() || GetParam().path[0] == '/'
                       ? GetParam().path
                       : s_dir->Path(GetParam().path));
    // Only "vid" is ever connected here, so the flag decides whether the filter has any connected
    // pin at all.
    Connect(filter, GetParam().connect, false);
    EXPECT_EQ(filter.Start(), Error::InvalidFormat);
    EXPECT_FALSE(filter.IsPlayingForTest());
    // A refused start must not send even a media change downstream.
    EXPECT_TRUE(m_video.Events().empty());
}

// Each case has one reason to fail: NoPinConnected names the movie that does exist, and the byte
// 0xFF in NotUtf8 can never occur in valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileSourceRefusedStart,
    ::testing::Values(RefusedStartCase{"EmptyPath", "", true},
                      RefusedStartCase{"NoPinConnected", "movie with space.mp4", false},
                      RefusedStartCase{"NotUtf8", "movie\xff.mp4", true},
                      RefusedStartCase{"NoMovie", "/nonexistent/movie.mp4", true}),
    [](const auto& info) { return std::string(info.param.name); });

// After SetFile the movie plays into "vid" at 30 pictures a second, through
// the control interface the device graphs use; a second Start changes
// nothing; Stop stops "vid" downstream.
TEST_F(FileSource, PlaysIntoVidAtThirtyPerSecondUntilStopped) {
    FileSourceFilter filter;
    Connect(filter, true, false);
    StartStopControlInterface& control = filter;
    // No file is set yet. The refusal must leave the filter usable, since the same object is
    // started successfully two lines further on.
    EXPECT_EQ(control.Start(), Error::InvalidFormat);
    filter.SetFile(s_movie->path);
    ASSERT_EQ(control.Start(), Error::Success);
    const FileReaderGraph* graph = filter.GetGraphForTest();
    EXPECT_EQ(control.Start(), Error::Success);
    // The same graph pointer shows that the second Start did not rebuild the engines.
    EXPECT_EQ(filter.GetGraphForTest(), graph);
    for (std::size_t k = 1; k <= 30; ++k) {
        m_clock.Advance(MoviePlayEngine::kFramePeriod);
        // Waiting for picture k before the next advance keeps clock and playback in step, so 30
        // advances give 30 pictures.
        ASSERT_TRUE(m_video.WaitForFrames(k));
    }
    control.Stop();
    auto frames = m_video.Frames();
    ASSERT_EQ(frames.size(), 30u);
    for (std::size_t k = 1; k < frames.size(); ++k) {
        // Read as nanoseconds this is 33.333 ms, a thirtieth of a second cut to whole
        // microseconds.
        EXPECT_EQ(frames[k].time - frames[k - 1].time, 33333000);
    }
    // Compared by PSNR and not byte for byte, because a decoded picture need not equal its source
    // exactly.
    EXPECT_GE(s_movie->PsnrAgainst(frames[0], 0), 45);
    const auto events = m_video.Events();
    EXPECT_EQ(events.front(), "media");
    EXPECT_EQ(events[1], "start");
    EXPECT_EQ(events.back(), "stop");
}

// Stop then Start builds new engines that play the file from its beginning.
TEST_F(FileSource, RestartPlaysFromTheBeginning) {
    FileSourceFilter filter(s_movie->path);
    Connect(filter, true, false);
    ASSERT_EQ(filter.Start(), Error::Success);
    for (std::size_t k = 1; k <= 10; ++k) {
        m_clock.Advance(MoviePlayEngine::kFramePeriod);
        ASSERT_TRUE(m_video.WaitForFrames(k));
    }
    filter.Stop();
    ASSERT_EQ(filter.Start(), Error::Success);
    m_clock.Advance(MoviePlayEngine::kFramePeriod);
    // The sink keeps counting across the restart, so the first picture of the second run is the
    // eleventh.
    ASSERT_TRUE(m_video.WaitForFrames(11));
    filter.Stop();
    // Index 9 is the last picture before Stop and must match movie picture 9. Index 10 is the
    // first after the restart and must match picture 0, not picture 10.
    EXPECT_GE(s_movie->PsnrAgainst(m_video.FrameAt(9), 9), 45);
    EXPECT_GE(s_movie->PsnrAgainst(m_video.FrameAt(10), 0), 45);
}

TEST_F(FileSource, AudioReachesAudAndStopsThere) {
    FileSourceFilter filter(s_audio);
    Connect(filter, false, true);
    ASSERT_EQ(filter.Start(), Error::Success);
    for (std::size_t k = 1; k <= 3; ++k) {
        m_clock.Advance(std::chrono::milliseconds(20));
        ASSERT_TRUE(m_audio.WaitForFrames(k));
    }
    filter.Stop();
    EXPECT_EQ(m_audio.Events(),
              (std::vector<std::string>{"media", "start", "frame", "frame", "frame", "stop"}));
    // 20 ms at 44100 Hz are 882 mono samples of two bytes, which makes 1764 bytes.
    EXPECT_EQ(m_audio.FrameAt(0).bytes.size(), 1764u);
}

// Destroying a playing filter stops its pins downstream.
TEST_F(FileSource, DestructionStopsThePins) {
    {
        FileSourceFilter movie(s_movie->path);
        Connect(movie, true, false);
        FileSourceFilter sound(s_audio);
        Connect(sound, false, true);
        ASSERT_EQ(movie.Start(), Error::Success);
        ASSERT_EQ(sound.Start(), Error::Success);
    }
    // The clock was never advanced, so no frame appears between start and stop. The sinks belong
    // to the fixture and outlive the filters destroyed at the end of the block.
    EXPECT_EQ(m_video.Events(), (std::vector<std::string>{"media", "start", "stop"}));
    EXPECT_EQ(m_audio.Events(), (std::vector<std::string>{"media", "start", "stop"}));
}

// A deferred path is taken when it is ready at Start; Start never waits for
// one that is not, and answers 4.
TEST_F(FileSource, DeferredPathIsTakenWhenReady) {
    std::promise<std::string> promise;
    FileSourceFilter filter(promise.get_future().share());
    Connect(filter, true, false);
    // The promise has no value yet. A Start that waited for it would hang here, because the value
    // is set by this same thread on the next line.
    EXPECT_EQ(filter.Start(), Error::InvalidFormat);
    promise.set_value(s_movie->path);
    ASSERT_EQ(filter.Start(), Error::Success);
    m_clock.Advance(MoviePlayEngine::kFramePeriod);
    ASSERT_TRUE(m_video.WaitForFrames(1));
    filter.Stop();

    // A default-made shared_future has no shared state, so there is nothing to wait for or to
    // read; Start has to answer with an error.
    FileSourceFilter none{std::shared_future<std::string>()};
    // The audio sink's pin stands in for a video input, because m_videoIn is already connected to
    // the first filter.
    ASSERT_EQ(none.find_pin("vid")->connect(&m_audioIn), Error::Success);
    EXPECT_EQ(none.Start(), Error::InvalidFormat);

    std::promise<std::string> failing;
    // This future is ready, but reading it throws. Start must turn the exception into its error
    // result and not let it out.
    failing.set_exception(std::make_exception_ptr(std::runtime_error("no file chosen")));
    none.SetFile(failing.get_future().share());
    EXPECT_EQ(none.Start(), Error::InvalidFormat);
    // SetFile with a path string leaves the deferred mode.
    none.SetFile(s_movie->path);
    EXPECT_EQ(none.Start(), Error::Success);
}

}  // namespace
}  // namespace zor::medialib
