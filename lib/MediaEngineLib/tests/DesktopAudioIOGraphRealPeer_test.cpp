// The desktop audio graph on a private PulseAudio daemon: a sine source as
// the microphone, through the audio unit's devices.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AudioGraphTestSupport.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/AudioSettings.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/PutBufferPinSplitter.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/audio_level_filter.h"
#include "zor/net/IOChannelDispatcher.h"

namespace deskaudio::test {
namespace {

using namespace std::chrono_literals;
namespace zm = zor::medialib;
using zor::platform::test::PulseAudioServer;
using zor::test::RunTool;

// Must be a whole number, as SetUp passes it to pactl cast to int.
constexpr double kToneHz = 440;

// A sine rises through zero once per period, so the result is its frequency: 440 crossings in
// 16000 samples at 16 kHz give 440. An empty vector would give 0/0, so callers check the size
// first.
double RisingCrossingsPerSecond(const std::vector<std::int16_t>& x, unsigned rate) {
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        crossings += x[i - 1] < 0 && x[i] >= 0;
    }
    return crossings * double(rate) / double(x.size());
}

double Rms(const std::vector<std::int16_t>& x) {
    double sum = 0;
    for (std::int16_t v : x) {
        // Summed as double, since the squares of a few loud 16-bit samples would already overflow
        // an int.
        sum += double(v) * v;
    }
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

class DesktopAudioIOGraphRealPeer : public testing::Test {
protected:
    void SetUp() override {
        // Skipping here returns from SetUp before the controller exists and leaves out the test
        // body, but TearDown still runs and has to cope with a null m_graph.
        if (m_server.Server().empty()) {
            GTEST_SKIP() << "no PulseAudio daemon: " << m_server.Log();
        }
        const auto r = RunTool(
            "pactl load-module module-sine-source source_name=sine rate=48000 "
            "frequency=" +
            std::to_string(int(kToneHz)));
        ASSERT_EQ(r.status, 0) << r.output;
        m_controller =
            std::make_unique<zm::AudioUnitController>(zm::AudioUnitPlatform::MakePulseAudio());
        m_controller->set_voice_processing_sync(false, false);
        // The factory is installed globally and gets a bare pointer to the controller, so TearDown
        // has to clear it before m_controller is destroyed.
        zm::AudioDeviceFactory::SetInstance(
            std::make_shared<zm::AudioUnitDeviceFactory>(m_controller.get()));
        ::chmod(m_dumps.Path().c_str(), 0700);
    }
    void TearDown() override {
        if (m_graph) {
            // The graph is stopped and destroyed on the engine thread, where MakeGraph built it,
            // and while the sink connected to it still exists.
            m_engine->SyncCall([this] {
                m_graph->StopTransmitting();
                m_graph.reset();
            });
        }
        zm::AudioDeviceFactory::SetInstance(nullptr);
    }

    // A graph capturing the sine for `codec`, dumping both capture points.
    void MakeGraph(const zm::Codec& codec) {
        long error = 0;
        m_settings.WriteString(settingkeys::MEDIA_DUMP_FOLDER, m_dumps.Path(), error);
        m_settings.WriteBoolean(settingkeys::DUMP_CAPTURED_PREPROCESSED_AUDIO, true, error);
        m_settings.WriteBoolean(settingkeys::DUMP_CAPTURED_POSTPROCESSED_AUDIO, true, error);
        // A new sink starts each graph's frame count at zero. Any earlier graph must be gone by
        // now, because its splitter is connected to the sink being replaced.
        m_sink = std::make_unique<AudioFrameSink>();
        m_engine->SyncCall([&] {
            m_graph = std::make_unique<DesktopAudioIOGraph>(m_level);
            ASSERT_EQ(zm::connect_out_to_in(&m_graph->outgoing_splitter(), OUT_PIN_NAME,
                                            IN_PIN_NAME, m_sink.get()),
                      Error::Success);
            m_graph->UseSettingsIO(&m_settings);
            // Keep the tone as it is: no gain control, no suppression.
            zm::AudioSettings plain;
            plain.AEC = plain.MicGainCtrl = plain.EchoSuppression = plain.NoiseSuppression =
                plain.AutoGainCtrl = false;
            m_graph->SetSettings(plain);
            m_graph->ConfigureCaptureForCodec(codec);
            // Rendering goes to a simulated device, so only the capture side uses PulseAudio.
            m_graph->set_audio_renderer_device(
                std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_RENDER));
            ASSERT_TRUE(m_graph->set_audio_capturer_device(
                std::make_shared<ZvMediaDevice>("sine", "Sine source")));
        });
    }
    Error Start() {
        return m_engine->SyncCall([&] { return m_graph->StartTransmitting(); });
    }
    void Stop() {
        m_engine->SyncCall([&] { m_graph->StopTransmitting(); });
    }
    // The samples of the frames from `from` on.
    std::vector<std::int16_t> SamplesFrom(std::size_t from) {
        // Works on a copy of the frame list; a `from` past its end gives an empty vector.
        std::vector<std::int16_t> all;
        const auto frames = m_sink->Frames();
        for (std::size_t i = from; i < frames.size(); ++i) {
            all.insert(all.end(), frames[i].samples.begin(), frames[i].samples.end());
        }
        return all;
    }

    PulseAudioServer m_server;
    zor::test::TempDir m_dumps;
    zor::test::TempDir m_store;
    // The initializer reads m_store.Path(), so m_store has to be declared before this member.
    zor::base::SettingsIO m_settings =
        zor::base::SettingsIO::CreateFileSettingsIO(m_store.Path() + "/settings.json");
    std::unique_ptr<zm::AudioUnitController> m_controller;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_engine =
        zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal);
    std::shared_ptr<zm::audio_level_filter> m_level = std::make_shared<zm::audio_level_filter>();
    std::unique_ptr<AudioFrameSink> m_sink;
    std::unique_ptr<DesktopAudioIOGraph> m_graph;
};

TEST_F(DesktopAudioIOGraphRealPeer, SineReachesTheEncoderSideAndMuteSilencesIt) {
    MakeGraph({zm::PayloadClass::G722, 8000});
    ASSERT_EQ(Start(), Error::Success);
    // G.722 is declared with a clock rate of 8000 although it samples at 16 kHz, so the capture
    // rate must not be taken from the codec's clock here.
    EXPECT_EQ(m_graph->capture_clock_rate(), 16000u);
    // 20 ms blocks at 16 kHz; half a second to settle, then a second to measure.
    ASSERT_TRUE(m_sink->WaitFor(75, 10s));
    EXPECT_EQ(m_sink->Rate(), 16000u);
    const auto tone = SamplesFrom(25);
    // Of at least 75 frames the first 25 are left out, so 50 frames of 320 samples remain: 16000
    // samples, or one second.
    ASSERT_GE(tone.size(), 50u * 320);
    for (const AudioFrame& frame : m_sink->Frames()) {
        ASSERT_EQ(frame.samples.size(), 320u);
    }
    EXPECT_NEAR(RisingCrossingsPerSecond(tone, 16000), kToneHz, 10);
    EXPECT_GT(Rms(tone), 100);
    EXPECT_GT(m_sink->Frames().back().level, 0);

    m_engine->SyncCall([&] { m_graph->mute_capturer(true); });
    EXPECT_TRUE(m_graph->capturer_muted());
    // Counted after the mute took effect on the engine thread. The loop below starts one frame
    // later and still checks at least 24 frames.
    const std::size_t muted = m_sink->Count();
    ASSERT_TRUE(m_sink->WaitFor(muted + 25, 10s));
    const auto frames = m_sink->Frames();
    // A block already past the mute may still carry sound.
    for (std::size_t i = muted + 1; i < frames.size(); ++i) {
        // Muting does not stop the stream: blocks keep their full size and carry zeros, with a
        // level that is present and 0.
        EXPECT_EQ(frames[i].samples.size(), 320u) << i;
        EXPECT_EQ(frames[i].samples, std::vector<std::int16_t>(320, 0)) << i;
        EXPECT_EQ(frames[i].level, 0) << i;
        EXPECT_TRUE(frames[i].hasLevel) << i;
    }
    EXPECT_EQ(m_level->get_last_frame_level(), 0);
}

// Dumps are mono 16-bit at the capture rate: 16 kHz for G.722, else the
// codec's clock rate.
TEST_F(DesktopAudioIOGraphRealPeer, CaptureDumpsRunAtTheCodecsCaptureRate) {
    struct Row {
        zm::Codec codec;
        const char* expected;
    };
    const Row rows[] = {
        {{zm::PayloadClass::G722, 8000}, "s16 16000 1"},
        {{zm::PayloadClass::PCMU, 8000}, "s16 8000 1"},
        {{zm::PayloadClass::OPUS, 48000}, "s16 48000 1"},
    };
    // Each row writes the same two file names, so the dumps are checked before the next graph is
    // made, and only after Stop() has ended the capture.
    for (const Row& row : rows) {
        MakeGraph(row.codec);
        ASSERT_EQ(Start(), Error::Success);
        ASSERT_TRUE(m_sink->WaitFor(25, 10s));
        Stop();
        for (const char* name : {"/captured_preprocessed.wav", "/captured_postprocessed.wav"}) {
            const std::string file = m_dumps.Path() + name;
            EXPECT_EQ(ProbeWav(file), row.expected) << name;
            EXPECT_EQ(zor::test::ModeOf(file), 0600) << name;
            // Shows that the dump holds sound data and not just a header: 1000 samples are 125 ms
            // at 8 kHz and about 21 ms at 48 kHz.
            EXPECT_GT(WavSamples(file).size(), 1000u) << name;
        }
        // Destroys the graph on its engine thread before the next MakeGraph replaces the sink;
        // after the last row TearDown then finds m_graph null.
        m_engine->SyncCall([&] { m_graph.reset(); });
    }
}

}  // namespace
}  // namespace deskaudio::test
