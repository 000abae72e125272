// A whole recording through the recorder graph, on the test clock: both
// audio directions (16 and 48 kHz) with tone bursts, main and local video
// with white flashes at the same instants, a presentation joining midway,
// a pause; then the file is read back by the outside tools.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RecorderTestMedia.h"
#include "RecordingFileCheck.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "recording/MultimediaRecorder.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/MultimediaFileWriter.h"
#include "zor/medialib/MultimediaFileWriterFilter.h"
#include "zor/net/IOChannelDispatcher.h"

namespace recording {
namespace {

using namespace std::chrono_literals;
using test::AudioSource;
using test::ToneFrame;
using test::VideoSource;
using zor::medialib::Error;

constexpr std::int64_t kMs = 1000000;

using test::WaitUntil;

class RecordingThroughTheGraph : public ::testing::Test {
protected:
    RecordingThroughTheGraph() { EXPECT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR)); }
    ~RecordingThroughTheGraph() override {
        m_recorder.reset();
        zor::medialib::DispatcherClock::WaitForHandedOffThreads();
    }

    // Sim time since the test began, in ns.
    std::int64_t Now() const { return (m_sim.Now() - m_origin).count(); }
    bool InBurst(std::int64_t t) const {
        for (std::int64_t b : m_bursts) {
            if (t >= b && t < b + 100 * kMs) {
                return true;
            }
        }
        return false;
    }
    // Runs the sources until `until` (ns since the test began): audio every
    // 20 ms, video every 33.3 ms, each stamped with its own time; the clocks
    // move to each event, and the writer is waited for every 200 ms so its
    // queues stay well below their caps.
    void RunUntil(std::int64_t until) {
        while (true) {
            const std::int64_t next = std::min(m_nextAudio, m_nextVideo);
            if (next >= until) {
                break;
            }
            MoveTo(next);
            const std::int64_t stamp = m_sim.Now().count();
            if (next == m_nextAudio) {
                const double amp = InBurst(next) ? 8000 : 0;
                EXPECT_EQ(m_far.Send(ToneFrame(16000, 1000, amp, m_farAt), stamp), Error::Success);
                EXPECT_EQ(m_local.Send(ToneFrame(48000, 1000, amp, m_localAt), stamp),
                          Error::Success);
                m_farAt += 320;
                m_localAt += 960;
                m_nextAudio += 20 * kMs;
            }
            if (next == m_nextVideo) {
                const std::uint8_t y = InBurst(next) ? 235 : 16;
                EXPECT_EQ(m_main.Send(y, stamp), Error::Success);
                EXPECT_EQ(m_camera.Send(y, stamp), Error::Success);
                if (m_presenting) {
                    EXPECT_EQ(m_presentation.Send(16, stamp), Error::Success);
                }
                ++m_videoFrames;
                m_nextVideo = m_videoFrames * 100 * kMs / 3;
            }
            if (next / (200 * kMs) != m_lastDrain) {
                m_lastDrain = next / (200 * kMs);
                Drain();
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
        MoveTo(until);
    }
    void MoveTo(std::int64_t t) {
        const std::int64_t now = Now();
        if (t > now) {
            m_sim.Advance(std::chrono::nanoseconds(t - now));
        }
        m_recorder->GetAudioMixerForTest().GetDispatcherForTest()->SyncCall([] {});
        if (auto* out = m_recorder->GetVideoMixerForTest().GetOutputDispatcherForTest()) {
            out->SyncCall([] {});
        }
    }
    // Every sample handed to the writer so far has been taken by its thread.
    void Drain() {
        Recorder::Writer* writer = m_recorder->GetWriterForTest().writer();
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(WaitUntil([&] {
            return writer->writing_failed() || (writer->audio_queue_state().size() == 0 &&
                                                writer->video_queue_state().size() == 0);
        }));
        ASSERT_FALSE(writer->writing_failed());
    }

    // The writer thread has taken up a pause (true) or a resume (false).
    bool WaitPaused(bool paused) {
        Recorder::Writer* writer = m_recorder->GetWriterForTest().writer();
        return WaitUntil([&] { return writer->writing_paused() == paused; });
    }

    zor::base::test::SimulatedClock m_sim;
    const zor::base::Clock::duration m_origin = m_sim.Now();
    zor::test::TempDir m_dir;
    AudioSource m_far{16000};
    AudioSource m_local{48000};
    VideoSource m_main{640, 360};
    VideoSource m_presentation{1280, 720};
    VideoSource m_camera{640, 360};
    std::unique_ptr<MultimediaRecorder> m_recorder = std::make_unique<MultimediaRecorder>();
    std::vector<std::int64_t> m_bursts;
    bool m_presenting = false;
    std::int64_t m_nextAudio = 0;
    std::int64_t m_nextVideo = 0;
    std::int64_t m_videoFrames = 0;
    std::int64_t m_lastDrain = -1;
    std::uint64_t m_farAt = 0;
    std::uint64_t m_localAt = 0;
};

TEST_F(RecordingThroughTheGraph, EightSecondsWithAPauseAndAPresentation) {
    // Recorded 0-3 s and 5-8 s; the presentation joins at 2 s; the last
    // burst ends 100 ms before the stop.
    m_bursts = {600 * kMs, 1600 * kMs, 2600 * kMs, 5600 * kMs, 6600 * kMs, 7800 * kMs};
    ASSERT_EQ(m_recorder->connect_incoming_audio(&m_far.pin), Error::Success);
    ASSERT_EQ(m_recorder->connect_outgoing_audio(&m_local.pin), Error::Success);
    ASSERT_EQ(m_recorder->connect_primary_video(&m_main.pin), Error::Success);
    ASSERT_EQ(m_recorder->connect_outgoing_video(&m_camera.pin), Error::Success);
    for (AudioSource* a : {&m_far, &m_local}) {
        ASSERT_EQ(a->Announce(), Error::Success);
        ASSERT_EQ(a->Start(), Error::Success);
    }
    for (VideoSource* v : {&m_main, &m_camera}) {
        ASSERT_EQ(v->Announce(), Error::Success);
        ASSERT_EQ(v->Start(), Error::Success);
    }
    const std::string session = m_dir.Path("session.mp4");
    ASSERT_TRUE(m_recorder->start(session));
    RunUntil(2000 * kMs);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_recorder->connect_secondary_video(&m_presentation.pin), Error::Success);
    ASSERT_EQ(m_presentation.Announce(), Error::Success);
    ASSERT_EQ(m_presentation.Start(), Error::Success);
    // Its first picture before the next composite, so its pane is never
    // shown empty.
    ASSERT_EQ(m_presentation.Send(16, m_sim.Now().count()), Error::Success);
    m_presenting = true;
    RunUntil(3000 * kMs);
    ASSERT_FALSE(HasFatalFailure());
    m_recorder->pause();
    ASSERT_TRUE(WaitPaused(true));
    RunUntil(5000 * kMs);
    ASSERT_FALSE(HasFatalFailure());
    m_recorder->resume();
    ASSERT_TRUE(WaitPaused(false));
    RunUntil(8000 * kMs);
    ASSERT_FALSE(HasFatalFailure());
    m_recorder->stop();
    const std::string raw = m_recorder->GetRawPathForTest();
    EXPECT_FALSE(std::filesystem::exists(raw));
    ASSERT_TRUE(std::filesystem::exists(session));

    zor::medialib::test::RecordingExpectations expect;
    expect.width = 1280;
    expect.height = 720;
    expect.duration = 6.0;  // 8 s recorded, 2 s paused
    const auto check = zor::medialib::test::CheckRecordingFile(session, expect);
    EXPECT_TRUE(check.ok()) << check;

    // One flash and one tone per burst, together within a frame, at the
    // burst's place on the recording's timeline (the pause cut out).
    const auto flashes = zor::medialib::test::FindFlashOnsets(session, 25);
    const auto tones = zor::medialib::test::FindToneOnsets(session);
    std::ostringstream seen;
    for (double f : flashes) {
        seen << " flash " << f;
    }
    for (double t : tones) {
        seen << " tone " << t;
    }
    ASSERT_EQ(flashes.size(), m_bursts.size()) << seen.str();
    ASSERT_EQ(tones.size(), m_bursts.size()) << seen.str();
    for (std::size_t i = 0; i < m_bursts.size(); ++i) {
        EXPECT_NEAR(flashes[i], tones[i], 1.0 / 30) << "burst " << i << seen.str();
        const double at = double(m_bursts[i] - (m_bursts[i] > 5000 * kMs ? 2000 * kMs : 0)) / 1e9;
        EXPECT_NEAR(tones[i], at, 0.1) << "burst " << i << seen.str();
    }
}

}  // namespace
}  // namespace recording
