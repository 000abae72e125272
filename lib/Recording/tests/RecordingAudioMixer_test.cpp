#include "recording/AudioMixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "RecorderTestMedia.h"
#include "SimulatedClock.h"
#include "zor/medialib/AudioMixer.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/Pins.h"
#include "zor/net/IOChannelDispatcher.h"

namespace recording {
namespace {

using namespace std::chrono_literals;
using test::AudioSource;
using test::MediaSink;
using test::ToneAmplitude;
using test::ToneFrame;
using zor::medialib::Error;

class RecordingAudioMixerTest : public ::testing::Test {
protected:
    RecordingAudioMixerTest() {
        (void)m_far.pin.connect(m_mixer->get_incoming_audio_pin());
        (void)m_local.pin.connect(m_mixer->get_outgoing_audio_pin());
    }
    ~RecordingAudioMixerTest() override {
        m_mixer.reset();
        zor::medialib::DispatcherClock::WaitForHandedOffThreads();
    }
    void StartBoth() {
        for (AudioSource* s : {&m_far, &m_local}) {
            ASSERT_EQ(s->Announce(), Error::Success);
            ASSERT_EQ(s->Start(), Error::Success);
        }
    }
    void Connect(MediaSink& sink) {
        m_connected = Now();
        m_mixer->connect_outbound(&sink.in);
        m_mixer->GetDispatcherForTest()->SyncCall([] {});
    }
    // One 20 ms frame from each direction that `far` and `local` name, then
    // one tick of the mixer's clock.
    void Step(bool far, bool local) {
        if (far) {
            EXPECT_EQ(m_far.Send(ToneFrame(16000, 1000, 8000, m_farAt), Now()), Error::Success);
            m_farAt += 320;
        }
        if (local) {
            EXPECT_EQ(m_local.Send(ToneFrame(48000, 1500, 4000, m_localAt), Now()), Error::Success);
            m_localAt += 960;
        }
        m_sim.Advance(20ms);
        m_mixer->GetDispatcherForTest()->SyncCall([] {});
    }
    std::int64_t Now() const { return m_sim.Now().count(); }

    // Installed before the mixer's clock thread exists.
    zor::base::test::SimulatedClock m_sim;
    std::unique_ptr<AudioMixer> m_mixer = std::make_unique<AudioMixer>();
    AudioSource m_far{16000};
    AudioSource m_local{48000};
    std::int64_t m_connected = 0;
    std::uint64_t m_farAt = 0;
    std::uint64_t m_localAt = 0;
};

// 16 kHz far end and 48 kHz local audio: one mono 48 kHz track holding both,
// the first resampled, the second as it came.
TEST_F(RecordingAudioMixerTest, BothDirectionsAt48k) {
    StartBoth();
    MediaSink sink;
    Connect(sink);
    for (int i = 0; i < 10; ++i) {
        Step(true, true);
    }
    ASSERT_EQ(sink.FrameCount(), 10u);
    const auto events = sink.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "media 48000/960/1");
    EXPECT_EQ(events[1], "start");
    const auto frames = sink.Frames();
    for (const auto& f : frames) {
        EXPECT_EQ(f.samples.size(), 960u);
    }
    // Past the resampler's start-up, each tone at its level.
    const auto& late = frames[8].samples;
    EXPECT_NEAR(ToneAmplitude(late, 48000, 1000), 8000, 400);
    EXPECT_NEAR(ToneAmplitude(late, 48000, 1500), 4000, 200);
    EXPECT_LT(ToneAmplitude(late, 48000, 3000), 200);
    // Each frame is stamped with the start of the 20 ms it holds: the first
    // with the connection's time.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].time, m_connected + std::int64_t(i) * 20000000) << i;
    }
}

TEST_F(RecordingAudioMixerTest, OneDirectionStillOneFramePerTick) {
    StartBoth();
    MediaSink sink;
    Connect(sink);
    for (int i = 0; i < 6; ++i) {
        Step(false, true);
    }
    EXPECT_EQ(sink.FrameCount(), 6u);
    EXPECT_NEAR(ToneAmplitude(sink.Frames()[5].samples, 48000, 1500), 4000, 200);
    EXPECT_LT(ToneAmplitude(sink.Frames()[5].samples, 48000, 1000), 100);
}

TEST_F(RecordingAudioMixerTest, ReconnectedOutputMixesTheSameInputs) {
    StartBoth();
    MediaSink first;
    Connect(first);
    for (int i = 0; i < 4; ++i) {
        Step(true, true);
    }
    m_mixer->disconnect_outbound();
    EXPECT_EQ(first.Events().back(), "stop");
    Step(true, true);  // no output: nothing delivered
    EXPECT_EQ(first.FrameCount(), 4u);
    MediaSink second;
    Connect(second);
    for (int i = 0; i < 6; ++i) {
        Step(true, true);
    }
    ASSERT_EQ(second.FrameCount(), 6u);
    // The same two inputs, under their channel numbers.
    zor::medialib::AudioMixer& engine = m_mixer->GetMixerForTest();
    auto feeder = [&](const char* name) -> zor::medialib::Filter* {
        auto* in = dynamic_cast<zor::medialib::IInputPin*>(engine.find_pin(name));
        return in != nullptr && in->peer() != nullptr ? in->peer()->filter() : nullptr;
    };
    ASSERT_NE(feeder("in1"), nullptr);
    EXPECT_EQ(feeder("in1"), m_mixer->get_incoming_audio_pin()->filter());
    EXPECT_EQ(feeder("in2"), m_mixer->get_outgoing_audio_pin()->filter());
    EXPECT_EQ(second.Events().front(), "media 48000/960/1");
    const auto late = second.Frames()[5].samples;
    EXPECT_NEAR(ToneAmplitude(late, 48000, 1000), 8000, 400);
    EXPECT_NEAR(ToneAmplitude(late, 48000, 1500), 4000, 200);
    m_mixer->disconnect_outbound();
}

// Frames before their media change, or at 16 kHz before the start, are
// refused by the resamplers.
TEST_F(RecordingAudioMixerTest, FramesBeforeMediaAreRefused) {
    EXPECT_EQ(m_far.Send(ToneFrame(16000, 1000, 8000), 0), Error::InvalidInput);
    EXPECT_EQ(m_local.Send(ToneFrame(48000, 1000, 8000), 0), Error::InvalidInput);
    ASSERT_EQ(m_far.Announce(), Error::Success);
    EXPECT_EQ(m_far.Send(ToneFrame(16000, 1000, 8000), 0), Error::InvalidInput);
    ASSERT_EQ(m_far.Start(), Error::Success);
    EXPECT_EQ(m_far.Send(ToneFrame(16000, 1000, 8000), 0), Error::Success);
}

}  // namespace
}  // namespace recording
