// A recording that runs out of disk space: a 4 MiB tmpfs mounted in a
// private mount namespace (unshare -rm), the test binary run again inside it.
// A session drives the recorder as the media session handler does, with the
// free-space query faked high so that only the full disk stops it.

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DetailsHooks.h"
#include "RecorderTestMedia.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "recording/IRecordable.h"
#include "recording/MultimediaRecorder.h"
#include "recording/Session.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/MultimediaFileWriter.h"
#include "zor/medialib/MultimediaFileWriterFilter.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

namespace recording {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;

const char* const kMountVariable = "RECORDING_FULL_DISK_DIR";

// The media side as the session handler makes it: forwards to the recorder.
// A failure is held until Deliver(), so the feeding loop below never pokes a
// recorder that the session is stopping.
class RecorderAsRecordable : public IRecordable {
public:
    explicit RecorderAsRecordable(MultimediaRecorder& recorder) : m_recorder(recorder) {
        m_recorder.set_failure_listener([this](int error) {
            std::lock_guard lock(m_mutex);
            m_failures.push_back(error);
        });
    }
    ~RecorderAsRecordable() override { m_recorder.set_failure_listener({}); }
    bool can_record() const override { return !m_recorder.is_writing(); }
    bool start(const std::string& path) override { return m_recorder.start(path); }
    void pause() override { m_recorder.pause(); }
    void resume() override { m_recorder.resume(); }
    void stop() override { m_recorder.stop(); }
    void set_failure_listener(FailureListener listener) override {
        std::lock_guard lock(m_mutex);
        m_listener = std::move(listener);
    }

    std::vector<int> Failures() const {
        std::lock_guard lock(m_mutex);
        return m_failures;
    }
    // Hands the held failures to the session's listener.
    void Deliver() {
        FailureListener listener;
        std::vector<int> failures;
        {
            std::lock_guard lock(m_mutex);
            listener = m_listener;
            failures = m_failures;
        }
        for (int error : failures) {
            if (listener) {
                listener(error);
            }
        }
    }

private:
    MultimediaRecorder& m_recorder;
    mutable std::mutex m_mutex;
    std::vector<int> m_failures;
    FailureListener m_listener;
};

// Runs inside the mount (the outer test below starts it there).
TEST(RecordingFullDisk, DISABLED_InsideTheMount) {
    const char* dir = std::getenv(kMountVariable);
    ASSERT_NE(dir, nullptr);
    ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR));
    // Leave about 256 KiB, so the recording reaches the end soon.
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(dir, &fs), 0);
    const std::uint64_t free = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    ASSERT_GT(free, 512u * 1024);
    zor::test::WriteWholeFile(std::string(dir) + "/filler",
                              zor::test::RandomBytes(free - 256 * 1024, 7));

    zor::base::test::SimulatedClock sim;
    recording::test::FakeFreeSpace space;
    auto dispatcher = zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::pair<int, int>> stops;  // (state, reason) of each stop
    {
        MultimediaRecorder recorder;
        RecorderAsRecordable media(recorder);
        std::unique_ptr<Session> session;
        dispatcher->SyncCall([&] {
            session = Session::create_new(media, dir);
            session->connect([&](Session*, KDRecordingSessionState state, KDRSSReasonCode reason) {
                if (state == KDRSS_Stopped) {
                    std::lock_guard lock(mutex);
                    stops.emplace_back(state, reason);
                    told.notify_all();
                }
            });
        });
        test::AudioSource far(16000);
        test::VideoSource camera(640, 360);
        ASSERT_EQ(recorder.connect_incoming_audio(&far.pin), Error::Success);
        ASSERT_EQ(recorder.connect_outgoing_video(&camera.pin), Error::Success);
        ASSERT_EQ(far.Announce(), Error::Success);
        ASSERT_EQ(far.Start(), Error::Success);
        ASSERT_EQ(camera.Announce(), Error::Success);
        ASSERT_EQ(camera.Start(), Error::Success);
        const std::string session_file = std::string(dir) + "/session.mp4";
        ASSERT_TRUE(dispatcher->SyncCall([&] { return session->Start(); }));

        // Noise pictures, so the video takes all the bit rate it may.
        yuv420_block_buffer picture(640, 360);
        std::uint32_t seed = 1;
        auto noisy = [&] {
            for (unsigned row = 0; row < 360; ++row) {
                for (unsigned x = 0; x < 640; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    picture.y[row * picture.y_pitch + x] = static_cast<std::uint8_t>(seed >> 24);
                }
            }
        };
        const auto tone = test::ToneFrame(16000, 1000, 3000);
        auto failed = [&] { return !media.Failures().empty(); };
        // At most a minute of media; the space lasts a few seconds.
        for (int step = 0; step < 3000 && !failed(); ++step) {
            const std::int64_t now = sim.Now().count();
            EXPECT_EQ(far.Send(tone, now), Error::Success);
            if (step % 2 == 0) {
                noisy();
                picture.time = now;
                EXPECT_EQ(camera.pin.OnFrame(&picture), Error::Success);
            }
            sim.Advance(20ms);
            recorder.GetAudioMixerForTest().GetDispatcherForTest()->SyncCall([] {});
            recorder.GetVideoMixerForTest().GetOutputDispatcherForTest()->SyncCall([] {});
            if (step % 10 == 9) {
                // The writer keeps up, so no sample is dropped at a cap.
                Recorder::Writer* writer = recorder.GetWriterForTest().writer();
                ASSERT_TRUE(test::WaitUntil([&] {
                    return failed() || (writer->audio_queue_state().size() == 0 &&
                                        writer->video_queue_state().size() == 0);
                }));
            }
        }
        ASSERT_TRUE(test::WaitUntil(failed));
        EXPECT_EQ(media.Failures(), (std::vector<int>{ENOSPC}));
        media.Deliver();
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(told.wait_for(lock, 30s, [&] { return !stops.empty(); }));
        }
        // The session stopped the recorder on its dispatcher.
        EXPECT_FALSE(recorder.is_writing());
        EXPECT_EQ(dispatcher->SyncCall([&] { return session->GetState(); }), KDRSS_Stopped);
        EXPECT_FALSE(std::filesystem::exists(session_file));
        dispatcher->SyncCall([&] { session.reset(); });
    }
    // ENOSPC is the full-disk reason.
    EXPECT_EQ(stops,
              (std::vector<std::pair<int, int>>{{KDRSS_Stopped, KDRSSRC_InsufficientDiskSpace}}));
    // Whatever was written keeps its raw name; no session file exists.
    for (const auto& name : zor::test::ListNames(dir)) {
        EXPECT_NE(name, "session.mp4");
    }
    zor::medialib::DispatcherClock::WaitForHandedOffThreads();
}

TEST(RecordingFullDisk, SessionStopsWithTheDiskReasonAndNoSessionFile) {
    const auto probe = zor::test::RunTool(
        "unshare -rm sh -c 'mount -t tmpfs -o size=4m tmpfs /mnt "
        "&& echo mounted' 2>&1");
    if (probe.status != 0 || probe.output.find("mounted") == std::string::npos) {
        GTEST_SKIP() << "no private tmpfs mount here (unshare -rm): " << probe.output;
    }
    zor::test::TempDir dir;
    const std::string mount = dir.MakeDirectory("mnt");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string inner = "mount -t tmpfs -o size=4m tmpfs " + zor::test::ShellQuote(mount) +
                              " && " + kMountVariable + "=" + zor::test::ShellQuote(mount) +
                              " exec " + zor::test::ShellQuote(self) +
                              " --gtest_also_run_disabled_tests"
                              " --gtest_filter=RecordingFullDisk.DISABLED_InsideTheMount";
    const auto run =
        zor::test::RunTool("unshare -rm sh -c " + zor::test::ShellQuote(inner) + " 2>&1", 240);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace recording
