/*
 * Drives a recorder with synthetic audio and video sources on a simulated clock and checks what
 * starting, pausing, stopping, resetting and destroying it leave behind. Sources push through
 * their pins into the recorder, and the tests judge the outcome by returned errors, the panes of
 * the video mixer, log lines and the files in a temporary directory. The base fixture uses a
 * default-constructed recorder; a derived one hands it a fake container whose writes and close can
 * be made to fail. The simulated clock has to exist before the recorder, and the recorder has to
 * go before the sources and the clock.
 */
#include "recording/MultimediaRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeRecordingFile.h"
#include "LogCapture.h"
#include "RecorderTestMedia.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MultimediaFileWriter.h"
#include "zor/medialib/MultimediaFileWriterFilter.h"
#include "zor/net/IOChannelDispatcher.h"

namespace recording {
namespace {

using namespace std::chrono_literals;
using test::AudioSource;
using test::VideoSource;
using zor::medialib::Error;

// Joins the pane names with single spaces, in the order the mixer returns them, so one string
// comparison checks both membership and order. The tests see "-" when no source is in the picture.
std::string Names(VideoMixer& mixer) {
    std::string out;
    for (const auto& p : mixer.GetPanesForTest()) {
        out += (out.empty() ? "" : " ") + p.name;
    }
    return out;
}

// Member order matters here: the clock is built first and destroyed last, and the sources are
// built before the recorder that their pins connect to.
class MultimediaRecorderTest : public ::testing::Test {
protected:
    MultimediaRecorderTest() { Connect(*m_recorder); }
    // The recorder is destroyed by hand so that the wait comes after it but before any member
    // goes. Threads it handed off could otherwise still be running when the simulated clock is
    // destroyed.
    ~MultimediaRecorderTest() override {
        m_recorder.reset();
        zor::medialib::DispatcherClock::WaitForHandedOffThreads();
    }
    // Takes the recorder as a parameter because the derived fixture replaces it and has to connect
    // the same five pins again.
    void Connect(MultimediaRecorder& r) {
        EXPECT_EQ(r.connect_incoming_audio(&m_far.pin), Error::Success);
        EXPECT_EQ(r.connect_outgoing_audio(&m_local.pin), Error::Success);
        EXPECT_EQ(r.connect_primary_video(&m_main.pin), Error::Success);
        EXPECT_EQ(r.connect_secondary_video(&m_presentation.pin), Error::Success);
        EXPECT_EQ(r.connect_outgoing_video(&m_camera.pin), Error::Success);
    }
    std::string SessionPath() const { return m_dir.Path("session.mp4"); }
    // Moves the test clock by `by` and lets both mixers' clocks catch up.
    void Advance(std::chrono::nanoseconds by) {
        // Time moves first, then an empty call is run through each dispatcher. The synchronous
        // call works as a barrier: it returns only after the dispatcher has got round to it.
        m_sim.Advance(by);
        m_recorder->GetAudioMixerForTest().GetDispatcherForTest()->SyncCall([] {});
        // The output dispatcher can be null, in which case there is nothing to wait for.
        if (auto* out = m_recorder->GetVideoMixerForTest().GetOutputDispatcherForTest()) {
            out->SyncCall([] {});
        }
    }

    // Installed before any clock or dispatcher thread exists.
    zor::base::test::SimulatedClock m_sim;
    zor::test::TempDir m_dir;
    // The two directions use different sample rates, 16 kHz and 48 kHz, so a frame sent on the far
    // pin has to be built at 16 kHz and one on the local pin at 48 kHz.
    AudioSource m_far{16000};
    AudioSource m_local{48000};
    VideoSource m_main{640, 360};
    VideoSource m_presentation{1280, 720};
    VideoSource m_camera{640, 360};
    std::unique_ptr<MultimediaRecorder> m_recorder = std::make_unique<MultimediaRecorder>();
};

TEST_F(MultimediaRecorderTest, StartWhileWritingKeepsTheFirstPath) {
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    const std::string raw = m_recorder->GetRawPathForTest();
    // A second start while writing still returns true, but it changes nothing: the raw path stays
    // that of the first call.
    EXPECT_TRUE(m_recorder->start(m_dir.Path("other.mp4")));
    EXPECT_EQ(m_recorder->GetRawPathForTest(), raw);
    EXPECT_TRUE(m_recorder->is_writing());
}

TEST_F(MultimediaRecorderTest, RawNameBesideTheSessionFile) {
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    const std::filesystem::path raw = m_recorder->GetRawPathForTest();
    EXPECT_EQ(raw.parent_path(), std::filesystem::path(m_dir.Path()));
    const std::string name = raw.filename().string();
    // Four groups of four hex digits and three dashes give 4 * 4 + 3 = 19 characters. The dashes
    // sit at indices 4, 9 and 14, which are the ones where i % 5 is 4.
    ASSERT_EQ(name.size(), 19u) << name;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i % 5 == 4) {
            EXPECT_EQ(name[i], '-') << name;
        } else {
            EXPECT_NE(std::string("0123456789abcdef").find(name[i]), std::string::npos) << name;
        }
    }
    // The reset is needed before the second start, because a start while writing would keep the
    // first raw path. The same session path must then yield a different raw name.
    m_recorder->reset();
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    EXPECT_NE(m_recorder->GetRawPathForTest(), raw.string());
}

TEST_F(MultimediaRecorderTest, WithoutAWriterStartFails) {
    // An explicit null writer, unlike the default constructor, leaves the recorder nothing to
    // write with, so start returns false and the recorder stays idle.
    MultimediaRecorder bare(nullptr);
    EXPECT_FALSE(bare.start(SessionPath()));
    EXPECT_FALSE(bare.is_writing());
}

// A source that announced itself before the start is replayed at the start;
// one that announced nothing joins once it does.
TEST_F(MultimediaRecorderTest, AnnouncedSourcesAreReplayedAtStart) {
    ASSERT_EQ(m_camera.Announce(), Error::Success);
    ASSERT_EQ(m_camera.Start(), Error::Success);
    // Not writing: only remembered.
    EXPECT_EQ(Names(m_recorder->GetVideoMixerForTest()), "-");
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    EXPECT_EQ(Names(m_recorder->GetVideoMixerForTest()), "OutgoingVideo");
    ASSERT_EQ(m_main.Announce(), Error::Success);
    ASSERT_EQ(m_main.Start(), Error::Success);
    // The camera joined first, yet the main video is listed before it, so the pane order does not
    // follow the order of joining.
    EXPECT_EQ(Names(m_recorder->GetVideoMixerForTest()), "IncomingVideo OutgoingVideo");
    // Disconnected during the recording: gone from the picture at once.
    m_recorder->disconnect_primary_video();
    EXPECT_EQ(Names(m_recorder->GetVideoMixerForTest()), "OutgoingVideo");
    // The disconnect also took effect on the source's side: its pin now reports that it has no
    // peer.
    EXPECT_EQ(m_main.Send(100, 0), Error::NotConnected);
}

// The third replayed sink refuses: the two started before it are stopped
// again and the recorder stays idle.
TEST_F(MultimediaRecorderTest, RefusedReplayStopsTheStartedSinks) {
    // Both audio sources are announced first so that their sinks are already running when the
    // replay reaches the video sink that refuses.
    ASSERT_EQ(m_far.Announce(), Error::Success);
    ASSERT_EQ(m_local.Announce(), Error::Success);
    zor::medialib::PutBufferOutputPin odd(nullptr);
    // The fixture connected the main source here, so that connection is released before the odd
    // pin takes its place.
    m_recorder->disconnect_primary_video();
    ASSERT_EQ(m_recorder->connect_primary_video(&odd), Error::Success);
    // Remembered while idle, refused by the video mixer at the replay.
    ASSERT_EQ(odd.OnMediaChange(
                  zor::medialib::AudioMedia(1, 48000, 960, zor::medialib::AudioMedia::PCM_S16LE)),
              Error::Success);
    // Announcing audio on a video pin succeeded above because an idle recorder only stores the
    // media. The mismatch surfaces here, as a failed start.
    EXPECT_FALSE(m_recorder->start(SessionPath()));
    EXPECT_FALSE(m_recorder->is_writing());
    // The 16 kHz resampler was started and stopped again: without its start
    // it takes no frame.
    AudioSource direct(16000);
    // This source goes round the recorder and connects straight to the audio mixer's pin, so the
    // answer comes from the mixer and not from the recorder's own idle check.
    ASSERT_EQ(direct.pin.connect(m_recorder->GetAudioMixerForTest().get_incoming_audio_pin()),
              Error::Success);
    // The frame itself is well formed for 16 kHz, so the refusal reflects the stopped resampler.
    EXPECT_EQ(direct.Send(test::ToneFrame(16000, 1000, 1000), 0), Error::InvalidInput);
    (void)direct.pin.connect(nullptr);
    (void)odd.connect(nullptr);
}

TEST_F(MultimediaRecorderTest, FramesBeforeStartAndWhilePausedAreDropped) {
    // A missing block would be refused by the resampler; dropped, it is not.
    EXPECT_EQ(m_far.pin.OnFrame(nullptr), Error::Success);
    ASSERT_EQ(m_far.Announce(), Error::Success);
    ASSERT_EQ(m_far.Start(), Error::Success);
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    EXPECT_EQ(m_far.pin.OnFrame(nullptr), Error::InvalidInput);
    m_recorder->pause();
    EXPECT_TRUE(m_recorder->is_paused());
    // Success again, as before the start: a paused recorder drops the frame although its sinks
    // have been started.
    EXPECT_EQ(m_far.pin.OnFrame(nullptr), Error::Success);
    m_recorder->resume();
    EXPECT_FALSE(m_recorder->is_paused());
    EXPECT_EQ(m_far.pin.OnFrame(nullptr), Error::InvalidInput);
}

TEST_F(MultimediaRecorderTest, PauseAndResumeWhileIdleDoNothing) {
    // A pause before the start must not be remembered either: the recording started below comes up
    // unpaused.
    m_recorder->pause();
    EXPECT_FALSE(m_recorder->is_paused());
    m_recorder->resume();
    m_recorder->stop();
    EXPECT_FALSE(m_recorder->is_writing());
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    m_recorder->resume();  // not paused
    EXPECT_FALSE(m_recorder->is_paused());
    EXPECT_TRUE(m_recorder->is_writing());
}

TEST_F(MultimediaRecorderTest, ForeignPinGets21) {
    // This pin names the recorder as its target but is not one of the pins the recorder owns.
    // Frames, starts and media changes through it are answered with NotConnected; OnStop has no
    // result to check, so it only has to return.
    zor::medialib::PutBufferPin foreign(m_recorder.get());
    auto picture = test::SolidPicture(64, 64, 1);
    EXPECT_EQ(foreign.OnFrame(picture.get()), Error::NotConnected);
    EXPECT_EQ(foreign.OnStart(), Error::NotConnected);
    EXPECT_EQ(foreign.OnMediaChange(zor::medialib::VideoMedia()), Error::NotConnected);
    foreign.OnStop();
}

// Four feeding threads push while the control thread starts, pauses,
// resumes, stops and resets, and feeds, disconnects and reconnects the
// presentation (a pin's connection is changed only while its source is
// quiet). Run under ThreadSanitizer too.
TEST_F(MultimediaRecorderTest, FeedersOnTheirOwnThreads) {
    std::atomic<bool> done{false};
    std::vector<std::thread> feeders;
    for (AudioSource* a : {&m_far, &m_local}) {
        // The source pointer is captured by value because the loop variable changes with the next
        // pass. The flag is captured by reference, so it has to outlive the threads, which the
        // joins at the end ensure.
        feeders.emplace_back([a, &done] {
            (void)a->Announce();
            (void)a->Start();
            const auto tone = test::ToneFrame(a->rate, 1000, 3000);
            // Stamps advance by 20 ms in nanoseconds per frame, without sleeping. Results are
            // ignored because the answer depends on what the control thread is doing with the
            // recorder at that moment.
            for (std::int64_t t = 0; !done.load(); t += 20000000) {
                (void)a->Send(tone, t);
            }
            a->Stop();
        });
    }
    for (VideoSource* v : {&m_main, &m_camera}) {
        feeders.emplace_back([v, &done] {
            (void)v->Announce();
            (void)v->Start();
            // Each frame advances the stamp by about a thirtieth of a second. The picture value is
            // the frame number modulo 200, so it runs from 0 to 199 and fits the byte.
            for (std::int64_t t = 0; !done.load(); t += 33333333) {
                (void)v->Send(static_cast<std::uint8_t>(t / 33333333 % 200), t);
            }
            v->Stop();
        });
    }
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(m_recorder->start(m_dir.Path("s" + std::to_string(round) + ".mp4")));
        Advance(100ms);
        m_recorder->pause();
        Advance(40ms);
        m_recorder->resume();
        // The presentation is fed from this thread alone, so it is quiet whenever its pin is
        // disconnected or connected below. Unlike the feeders' frames, its frame must be accepted,
        // as the recorder is writing and no longer paused.
        ASSERT_EQ(m_presentation.Announce(), Error::Success);
        ASSERT_EQ(m_presentation.Start(), Error::Success);
        ASSERT_EQ(m_presentation.Send(90, 0), Error::Success);
        Advance(40ms);
        m_recorder->disconnect_secondary_video();
        Advance(40ms);
        EXPECT_EQ(m_recorder->connect_secondary_video(&m_presentation.pin), Error::Success);
        Advance(40ms);
        // The middle round ends with a reset and the other two with a stop, so a start is tried
        // after each kind of ending.
        if (round == 1) {
            m_recorder->reset();
        } else {
            m_recorder->stop();
        }
    }
    // The feeders loop until this flag is set, so setting it has to come before the joins or they
    // would never return.
    done.store(true);
    for (auto& t : feeders) {
        t.join();
    }
}

// The recorder over a counting container, so what reaches the file and what
// becomes of the raw file can be seen.
class MultimediaRecorderFileTest : public MultimediaRecorderTest {
protected:
    MultimediaRecorderFileTest() {
        EXPECT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR));
        auto fake = std::make_unique<test::FakeRecordingFile>();
        // Ownership of the fake moves to the recorder on the next line. This borrowed pointer is
        // kept so that tests can switch failures on later, and it must not be used once the
        // recorder is gone.
        m_file = fake.get();
        m_recorder = std::make_unique<MultimediaRecorder>(std::move(fake));
        // The base constructor connected the pins to the recorder just replaced, so they have to
        // be connected again to the new one.
        Connect(*m_recorder);
        // The listener may be called from a thread other than the test's, hence the lock around
        // the list and the notification for WaitFailure.
        m_recorder->set_failure_listener([this](int error) {
            std::lock_guard lock(m_mutex);
            m_failures.push_back(error);
            m_failed.notify_all();
        });
        // Sources are announced and started while the recorder is idle, so the first start in each
        // test replays them. The camera and the presentation stay silent.
        for (AudioSource* a : {&m_far, &m_local}) {
            EXPECT_EQ(a->Announce(), Error::Success);
            EXPECT_EQ(a->Start(), Error::Success);
        }
        EXPECT_EQ(m_main.Announce(), Error::Success);
        EXPECT_EQ(m_main.Start(), Error::Success);
    }
    // `ms` of both audio directions and the main video, the clocks moving
    // with them.
    void Feed(int ms) {
        // Audio goes out every 20 ms and video every 40 ms. Feed(100) sends five frames per audio
        // direction and three video frames, at 0, 40 and 80 ms.
        for (int t = 0; t < ms; t += 20) {
            // Stamps come from the simulated clock, not from t, so a second Feed continues where
            // the first ended instead of starting again at zero.
            const auto stamp = m_sim.Now().count();
            EXPECT_EQ(m_far.Send(test::ToneFrame(16000, 1000, 3000), stamp), Error::Success);
            EXPECT_EQ(m_local.Send(test::ToneFrame(48000, 1000, 3000), stamp), Error::Success);
            if (t % 40 == 0) {
                EXPECT_EQ(m_main.Send(120, stamp), Error::Success);
            }
            Advance(20ms);
        }
    }
    std::vector<int> Failures() {
        // Returns a copy made under the lock, so the caller can compare it while the listener may
        // still add to the list.
        std::lock_guard lock(m_mutex);
        return m_failures;
    }
    bool WaitFailure() {
        std::unique_lock lock(m_mutex);
        // The predicate covers a failure reported before the wait began, and false is returned if
        // none arrives within ten seconds.
        return m_failed.wait_for(lock, 10s, [&] { return !m_failures.empty(); });
    }

    test::FakeRecordingFile* m_file = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_failed;
    std::vector<int> m_failures;
};

TEST_F(MultimediaRecorderFileTest, StopRenamesTheRawFile) {
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    Feed(400);
    m_recorder->stop();
    EXPECT_FALSE(m_recorder->is_writing());
    // The listing must hold the session file alone, which shows that the raw name disappeared and
    // no second copy was left.
    EXPECT_EQ(zor::test::ListNames(m_dir.Path()), (std::vector<std::string>{"session.mp4"}));
    // The mask keeps the permission bits: only the owner may read and write the recording.
    EXPECT_EQ(zor::test::ModeOf(SessionPath()) & 0777, 0600);
    const std::string content = zor::test::ReadWholeFile(SessionPath());
    EXPECT_NE(content.find('a'), std::string::npos);
    EXPECT_NE(content.find('v'), std::string::npos);
    EXPECT_TRUE(Failures().empty());
    // The next recording gets a raw file of its own.
    ASSERT_TRUE(m_recorder->start(m_dir.Path("second.mp4")));
    Feed(200);
    m_recorder->stop();
    EXPECT_EQ(zor::test::ListNames(m_dir.Path()),
              (std::vector<std::string>{"second.mp4", "session.mp4"}));
}

// Nothing is committed: a complete recording stays under its raw name.
TEST_F(MultimediaRecorderFileTest, ResetKeepsTheRawName) {
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    Feed(400);
    const std::string raw = m_recorder->GetRawPathForTest();
    m_recorder->reset();
    EXPECT_FALSE(m_recorder->is_writing());
    EXPECT_EQ(m_recorder->GetChainStateForTest(true), 0);
    EXPECT_EQ(m_recorder->GetChainStateForTest(false), 0);
    // Only the raw name is listed, so the reset did not create session.mp4.
    EXPECT_EQ(zor::test::ListNames(m_dir.Path()),
              (std::vector<std::string>{std::filesystem::path(raw).filename().string()}));
    EXPECT_GT(zor::test::ReadWholeFile(raw).size(), 0u);
    // Media copies are gone: the next start replays nothing.
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    EXPECT_EQ(Names(m_recorder->GetVideoMixerForTest()), "-");
}

// A trailer that could not be written: the listener hears the errno and the
// file keeps its raw name, so no broken session file exists.
TEST_F(MultimediaRecorderFileTest, UnfinishedFileKeepsItsRawName) {
    // Set before the start but without effect until the file is closed, so all the writes of this
    // recording succeed.
    m_file->fail_close_with = ENOSPC;
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    Feed(200);
    const std::string raw = m_recorder->GetRawPathForTest();
    zor::net::test::LogCapture log("recording.MultimediaRecorder");
    m_recorder->stop();
    // Read without waiting: the listener has been called by the time stop returns.
    EXPECT_EQ(Failures(), (std::vector<int>{ENOSPC}));
    EXPECT_FALSE(std::filesystem::exists(SessionPath()));
    EXPECT_TRUE(std::filesystem::exists(raw));
    EXPECT_EQ(log.Messages(zor::log::Priority::Error).size(), 2u);
}

TEST_F(MultimediaRecorderFileTest, WriteFailureReachesTheListener) {
    ASSERT_TRUE(m_recorder->start(SessionPath()));
    Feed(100);
    // The first 100 ms are written normally, so the failure hits a recording already under way. It
    // is reported asynchronously, which is why the test waits after the second feed.
    m_file->fail_writes_with = EDQUOT;
    Feed(100);
    ASSERT_TRUE(WaitFailure());
    EXPECT_EQ(Failures(), (std::vector<int>{EDQUOT}));
    // The session stops the recorder then: the raw name stays.
    m_recorder->stop();
    EXPECT_FALSE(std::filesystem::exists(SessionPath()));
    EXPECT_EQ(zor::test::ListNames(m_dir.Path()).size(), 1u);
    // Stopping after the write failure adds no second report.
    EXPECT_EQ(Failures().size(), 1u);
}

// A rename that fails at the destruction is logged; the raw file stays and
// the destructor returns.
TEST_F(MultimediaRecorderFileTest, DestructorSurvivesAFailedRename) {
    // Writing a file below session.mp4 makes that name a directory that is not empty, and a rename
    // of a regular file onto it fails.
    zor::test::TempDir keep;
    (void)keep.Write("session.mp4/occupied", "x");
    ASSERT_TRUE(m_recorder->start(keep.Path("session.mp4")));
    Feed(200);
    const std::string raw = m_recorder->GetRawPathForTest();
    {
        zor::net::test::LogCapture log("recording.MultimediaRecorder");
        // There is no stop before this, so the destructor itself has to finish the file and
        // attempt the rename.
        m_recorder.reset();
        const auto errors = log.Messages(zor::log::Priority::Error);
        ASSERT_EQ(errors.size(), 1u);
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix and leaves the error number open.
        EXPECT_EQ(errors[0].rfind("Couldn't save session file: error ", 0), 0u) << errors[0];
    }
    EXPECT_TRUE(std::filesystem::exists(raw));
    m_recorder = std::make_unique<MultimediaRecorder>();
}

// One row: the simulated time between start and stop, the priority expected and the exact text of
// the log line.
struct AbsentCase {
    std::chrono::milliseconds after;
    zor::log::Priority priority;
    const char* line;
};

class MultimediaRecorderAbsent : public MultimediaRecorderTest,
                                 public ::testing::WithParamInterface<AbsentCase> {};

// No raw file at the stop (its directory does not exist, so the writer
// never makes one): a trace line early on, a warning later.
TEST_P(MultimediaRecorderAbsent, LoggedByTheTimeSinceStart) {
    const std::string path = m_dir.Path("gone/session.mp4");
    // The start succeeds even though the directory is missing; the absence only shows at the stop.
    ASSERT_TRUE(m_recorder->start(path));
    m_sim.Advance(GetParam().after);
    zor::net::test::LogCapture log("recording.MultimediaRecorder");
    m_recorder->stop();
    EXPECT_EQ(log.Count(GetParam().line), 1u);
    const auto warnings = log.Messages(zor::log::Priority::Warn);
    // A trace row must produce no warning at all, and a warning row exactly one.
    EXPECT_EQ(warnings.size(), GetParam().priority == zor::log::Priority::Warn ? 1u : 0u);
    EXPECT_FALSE(m_recorder->is_writing());
}

// The 2000 ms row sits on the boundary: a duration equal to the warning limit still gives the
// trace line. In the last row 10000 ms appears in the text as 10 seconds.
INSTANTIATE_TEST_SUITE_P(
    Worked, MultimediaRecorderAbsent,
    ::testing::Values(AbsentCase{1500ms, zor::log::Priority::Trace,
                                 "Probably, session was stopped immediately after start."},
                      AbsentCase{2000ms, zor::log::Priority::Trace,
                                 "Probably, session was stopped immediately after start."},
                      AbsentCase{
                          10000ms, zor::log::Priority::Warn,
                          "The raw session file is absent (session duration is 10 seconds)"}));

TEST(RecordingDetails, DurationsOnTheEngineClock) {
    zor::base::test::SimulatedClock sim;
    EXPECT_EQ(details::get_warning_duration(), 2000);
    const auto since = details::now();
    // Durations are cut down to whole milliseconds: 1999999 us is 1999.999 ms and reads as 1999,
    // and one more microsecond makes it exactly 2000.
    sim.Advance(1999999us);
    EXPECT_EQ(details::get_duration_since(since), 1999);
    sim.Advance(1us);
    EXPECT_EQ(details::get_duration_since(since), 2000);
}

}  // namespace
}  // namespace recording
