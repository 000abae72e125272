// The desktop handler's ringing, test playback and volume announcements on a
// private PulseAudio daemon: what plays is heard on the null sink's monitor,
// what pactl changes comes back through the mixer monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Announcements.h"
#include "CallFakes.h"
#include "EndpointFakes.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/MixerControlMonitor.h"
#include "PulseAudioServer.h"
#include "PulseDevices.h"
#include "PulseRecording.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/ZvPulseAudioDevice.h"
#include "zor/medialib/ZvPulseAudioDeviceFinder.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/audio_level_filter.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/platform/PulseIntrospect.h"

namespace {

namespace zm = zor::medialib;
using namespace std::chrono_literals;
using zor::mediaengine::test::Announcements;
using zor::medialib::test::FindPulseDevice;
using zor::platform::test::MakeToneFile;
using zor::platform::test::MonitorRecorder;
using zor::platform::test::Pactl;
using zor::platform::test::PulseAudioServer;
using zor::platform::test::PulseAudioTest;
using zor::platform::test::RecordMonitor;
using zor::platform::test::ToneShare;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;

constexpr const char* kHandlerName = "test.ringpeer.swephandler";

// Copies the last n samples, or all of them if there are fewer; the min keeps the start from
// falling before the beginning. For 72000 samples and n of 19200 the copy begins at sample 52800.
std::vector<std::int16_t> Tail(const std::vector<std::int16_t>& s, std::size_t n) {
    return {s.end() - static_cast<std::ptrdiff_t>(std::min(n, s.size())), s.end()};
}

// A desktop handler on dummy settings that lets the test put an audio graph in place without
// setting up a call.
class PeerHandler : public DesktopSWEPHandler {
public:
    PeerHandler()
        : DesktopSWEPHandler(kHandlerName, zor::base::SettingsIO::CreateDummySettingsIO("peer")) {}

    // The graph a call's audio channel would have made.
    void UseAudioGraph(std::shared_ptr<DesktopAudioIOGraph> graph) {
        audio_graph = std::move(graph);
    }
};

// Media controls that offer one replacement microphone.
class OfferingMediaControls : public zor::mediaengine::test::FakeMediaControls {
public:
    // Notes which device failed and of what type, with an empty id for a null device. The exchange
    // hands the offer out once and leaves null behind, so a second request finds no replacement.
    std::shared_ptr<ZvDevice> select_another_device(std::shared_ptr<ZvDevice> failed,
                                                    KDDeviceType type) override {
        asked.emplace_back(failed ? failed->GetUniqueId() : "", type);
        return std::exchange(offer, nullptr);
    }

    std::shared_ptr<ZvDevice> offer;
    std::vector<std::pair<std::string, KDDeviceType>> asked;
};

// Hands the mixer monitor's reports to the handler, and tells the test the
// monitor listens.
class Forwarder : public MixerControlMonitorHandler {
public:
    // The handler is called before the id is recorded, so once WaitFor sees an id the handler has
    // already been given it. The pointer is loaded once into a local, so the null test and the
    // call use the same value. The lock is taken only afterwards and is not held during the
    // handler's work.
    void OnMixerControlChanged(unsigned long controlId) override {
        if (DesktopSWEPHandler* h = handler) {
            h->MixerControlChanged(controlId);
        }
        std::lock_guard lock(m_mutex);
        m_ids.push_back(controlId);
        m_changed.notify_all();
    }
    // Waits until the id has been reported or the limit runs out, and returns whether it was seen.
    // The ids are never cleared, so an id reported earlier satisfies the wait at once.
    bool WaitFor(unsigned long id, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(
            lock, limit, [&] { return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end(); });
    }

    // Atomic because the test sets it while reports may read it on another thread; while it is
    // null, reports are recorded but not passed on.
    std::atomic<DesktopSWEPHandler*> handler{nullptr};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<unsigned long> m_ids;
};

// Fixture that keeps the handler and the graph on an engine dispatcher. They are created, used and
// released through SyncCall, while the test body handles the PulseAudio side from its own thread.
class DesktopSWEPHandlerAudioRealPeer : public PulseAudioTest {
protected:
    // Runs the function on the engine and hands back its result, so the test can check handler
    // calls directly.
    template <class F>
    auto OnEngine(F&& f) {
        return m_engine->SyncCall(std::forward<F>(f));
    }

    void SetUpOnServer() override {
        // A second sink beside the default one, used as the device that must not replace the
        // ringer and as the volume that is moved to find out whether the monitor listens.
        ASSERT_TRUE(Pactl("load-module module-null-sink sink_name=other"));
        m_endpoint.mediaControls = m_controls;
        m_engine->SyncCall([this] {
            m_handler = std::make_unique<PeerHandler>();
            m_handler->SetEndpoint(&m_endpoint);
            // Both signals write into one list with a prefix, so 40 arrives as "output 40" and a
            // stray ringing announcement would show up in the same comparison.
            m_connections.emplace_back(m_handler->audio_output_volume_changed.connect(
                [this](long v) { m_announced.Add("output " + std::to_string(v)); }));
            m_connections.emplace_back(m_handler->ringing_volume_changed.connect(
                [this](long v) { m_announced.Add("ringing " + std::to_string(v)); }));
        });
    }
    // The order matters. The monitor is stopped and joined first, because its reports go to the
    // handler by raw pointer. Then the engine drops the connections, the handler and finally the
    // graph, which stops transmitting before its release. The device factory goes last, before the
    // controller it points to is destroyed with the fixture.
    void TearDown() override {
        if (m_monitor) {
            m_monitor->RequestStop();
            m_monitor->Join();
        }
        m_engine->SyncCall([this] {
            m_connections.clear();
            m_handler.reset();
            if (m_graph) {
                m_graph->StopTransmitting();
                m_graph.reset();
            }
        });
        if (m_controller) {
            zm::AudioDeviceFactory::SetInstance(nullptr);
        }
    }

    // A transmitting audio graph on the handler, capturing the sine source
    // through the audio unit's devices, rendering nowhere.
    void StartAudioGraph() {
        const auto r = RunTool(
            "pactl load-module module-sine-source source_name=sine rate=48000 "
            "frequency=440 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        m_controller =
            std::make_unique<zm::AudioUnitController>(zm::AudioUnitPlatform::MakePulseAudio());
        m_controller->set_voice_processing_sync(false, false);
        // The factory keeps a raw pointer to the controller, so TearDown has to remove this
        // instance while m_controller still exists.
        zm::AudioDeviceFactory::SetInstance(
            std::make_shared<zm::AudioUnitDeviceFactory>(m_controller.get()));
        OnEngine([&] {
            m_graph =
                std::make_shared<DesktopAudioIOGraph>(std::make_shared<zm::audio_level_filter>());
            // Capture is set up for PCMU at 8000 Hz before a device is chosen and transmitting
            // starts, as a call's codec would do it.
            zm::Codec pcmu;
            pcmu.payload_class = zm::PayloadClass::PCMU;
            pcmu.clock_rate = 8000;
            m_graph->ConfigureCaptureForCodec(pcmu);
            m_graph->set_audio_renderer_device(
                std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_RENDER));
            // The id must equal the source_name given to pactl above, since it is what selects the
            // sine source on the server.
            ASSERT_TRUE(m_graph->set_audio_capturer_device(
                std::make_shared<ZvMediaDevice>("sine", "Sine source")));
            ASSERT_EQ(m_graph->StartTransmitting(), zm::Error::Success);
            // Reached only when the graph transmits, because a failed assertion above leaves the
            // lambda first.
            m_handler->UseAudioGraph(m_graph);
        });
    }

    // The mixer monitor runs and reaches the handler.
    void StartMixerMonitor() {
        // Set before the monitor is created, so no report can arrive while the forwarder has no
        // handler.
        m_forwarder.handler = m_handler.get();
        m_monitor = CreateMixerControlMonitor(&m_forwarder);
        ASSERT_TRUE(m_monitor);
        auto other = FindPulseDevice(ZvDevice::AUDIO_RENDER, "other");
        ASSERT_TRUE(other && other->MixerInitialize());
        bool live = false;
        // The monitor may not be listening yet, so the volume is changed until a report comes
        // back. It alternates between 60 and 61 percent because setting the same value would be no
        // change to report. Fifty rounds of 200 ms limit the wait to about 10 s.
        for (int i = 0; i < 50 && !live; ++i) {
            ASSERT_TRUE(Pactl("set-sink-volume other " + std::to_string(60 + i % 2) + "%"));
            live = m_forwarder.WaitFor(other->mixer_device_id.load(), 200ms);
        }
        ASSERT_TRUE(live);
    }

    TempDir m_dir;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_engine =
        zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal);
    std::shared_ptr<OfferingMediaControls> m_controls = std::make_shared<OfferingMediaControls>();
    zor::mediaengine::test::FakeEndpointBase m_endpoint;
    std::unique_ptr<PeerHandler> m_handler;
    std::vector<boost::signals2::scoped_connection> m_connections;
    Announcements m_announced;
    // Declared before the monitor that holds a pointer to it, so it is destroyed after the
    // monitor.
    Forwarder m_forwarder;
    std::unique_ptr<MixerControlMonitor> m_monitor;
    std::unique_ptr<zm::AudioUnitController> m_controller;
    std::shared_ptr<DesktopAudioIOGraph> m_graph;
};

TEST_F(DesktopSWEPHandlerAudioRealPeer, AnIncomingCallRingsTheRingingDeviceUntilTheAnswer) {
    const std::string ring = MakeToneFile(m_dir, "InboundCallRing.wav", 1000, 0.3);
    auto ringer = FindPulseDevice(ZvDevice::AUDIO_RENDER, PulseAudioServer::kSink);
    auto other = FindPulseDevice(ZvDevice::AUDIO_RENDER, "other");
    ASSERT_TRUE(ringer && other);
    ASSERT_TRUE(OnEngine([&] { return m_handler->set_ringing_device(ringer); }));
    OnEngine([&] {
        // The ringing device and the file are both in place before the call comes in, since
        // OnIncomingCall starts the ringing with them.
        m_handler->SetRingtoneFile(ring);
        m_handler->OnIncomingCall();
    });

    // The ring loops past the file's length: the tone stands in 100 ms
    // windows of the last 1.5 s of 2.5 s. A loaded machine's playout gaps
    // silence some windows, so each is judged on its own.
    const auto ringing = RecordMonitor(m_dir, 2.5);
    // 2.5 s at 48000 samples per second; the window arithmetic below relies on this length.
    ASSERT_EQ(ringing.size(), 120000u);
    int clear = 0;
    // Starts 1 s into the recording and steps by 100 ms. The 72000 samples left give 15 windows,
    // the last one beginning at 115200.
    for (std::size_t at = 48000; at + 4800 <= ringing.size(); at += 4800) {
        const std::vector<std::int16_t> window(
            ringing.begin() + static_cast<std::ptrdiff_t>(at),
            ringing.begin() + static_cast<std::ptrdiff_t>(at + 4800));
        clear += ToneShare(window, 1000) > 0.6 ? 1 : 0;
    }
    EXPECT_GE(clear, 3) << "of 15 windows";
    // While it rings the ringing device stays.
    OnEngine([&] {
        EXPECT_FALSE(m_handler->set_ringing_device(other));
        EXPECT_EQ(m_handler->get_ringing_device(), ringer);
    });

    OnEngine([&] { m_handler->OnIncomingCallAnswered(); });
    // The recording begins only after the answer has been handled, so a ring that carried on would
    // fill it with the 1000 Hz tone.
    EXPECT_LT(ToneShare(RecordMonitor(m_dir, 0.5), 1000), 0.05);
    EXPECT_FALSE(ringer->IsTonePlaying());
}

TEST_F(DesktopSWEPHandlerAudioRealPeer, ATestSoundPlaysOnce) {
    const std::string sound = MakeToneFile(m_dir, "test.wav", 700, 0.4);
    auto speaker = FindPulseDevice(ZvDevice::AUDIO_RENDER, PulseAudioServer::kSink);
    ASSERT_TRUE(speaker);
    ASSERT_TRUE(
        OnEngine([&] { return m_handler->set_media_device(KDDeviceType_AudioRender, speaker); }));
    // The speaker is recorded from before the sound starts, so a late test
    // thread cannot miss it; the checks count from where the tone begins.
    MonitorRecorder recorder(m_dir);
    ASSERT_TRUE(recorder.Started());
    ASSERT_TRUE(OnEngine([&] { return m_handler->PlaybackAudioFile(sound); }));
    constexpr std::size_t kWindow = 4800;
    // Gives the start of the first full 100 ms window in which the tone holds more than 0.3 of the
    // sound, or nothing if there is none. The result is a multiple of 4800, so it can lie up to
    // one window before the real beginning.
    const auto onset = [&](const std::vector<std::int16_t>& s) -> std::optional<std::size_t> {
        for (std::size_t at = 0; at + kWindow <= s.size(); at += kWindow) {
            if (ToneShare({s.begin() + at, s.begin() + at + kWindow}, 700) > 0.3) {
                return at;
            }
        }
        return std::nullopt;
    };
    // Up to 10 s for the tone, then 1.5 s from its start.
    std::vector<std::int16_t> heard;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::optional<std::size_t> start;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each round searches the whole recording again, so the start is an index from the first
        // sample and remains valid as more samples are added.
        heard = recorder.Samples();
        start = onset(heard);
        // Finding the tone is not enough: 72000 samples, or 1.5 s, must follow its start, so that
        // the silence after it can be checked too.
        if (start && heard.size() >= *start + 72000) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    heard = recorder.Stop();
    ASSERT_TRUE(start) << "the tone never played";
    // The loop can also end at the deadline, so the length is checked again before the slice below
    // is taken.
    ASSERT_GE(heard.size(), *start + 72000);
    const std::vector<std::int16_t> played(heard.begin() + *start, heard.begin() + *start + 72000);
    // Heard, then over: no loop.
    EXPECT_GT(ToneShare({played.begin(), played.begin() + 48000}, 700), 0.3);
    // The last 19200 samples run from 1.1 s to 1.5 s after the start. A looping sound would still
    // be heard there.
    EXPECT_LT(ToneShare(Tail(played, 19200), 700), 0.05);
}

TEST_F(DesktopSWEPHandlerAudioRealPeer, ASinkVolumeChangeIsAnnouncedOnce) {
    auto speaker = FindPulseDevice(ZvDevice::AUDIO_RENDER, PulseAudioServer::kSink);
    ASSERT_TRUE(speaker);
    ASSERT_TRUE(
        OnEngine([&] { return m_handler->set_media_device(KDDeviceType_AudioRender, speaker); }));
    // A report names its device by this id, so an id of 0 would leave the handler unable to match
    // a change to the speaker.
    ASSERT_NE(speaker->mixer_device_id.load(), 0u);
    StartMixerMonitor();
    // Takes out whatever was announced while the monitor was brought up, so that the next
    // comparison starts from an empty list.
    m_announced.WaitFor("", 0ms);

    ASSERT_TRUE(Pactl("set-sink-volume spk 40%"));
    // The whole list is compared, so a second "output 40" before the wait ends fails the test. The
    // next expectation names only 41, so each wait also has to empty the list.
    EXPECT_EQ(m_announced.WaitFor("output 40", 10s), std::vector<std::string>{"output 40"});
    // The same value again announces nothing; the next change shows the
    // reports in between were handled.
    ASSERT_TRUE(Pactl("set-sink-volume spk 40%"));
    ASSERT_TRUE(Pactl("set-sink-volume spk 41%"));
    EXPECT_EQ(m_announced.WaitFor("output 41", 10s), std::vector<std::string>{"output 41"});

    // Platform volumes become percent rounded to the nearest: raw 16646 is
    // 25.4 %, 16777 is 25.6 %.
    ASSERT_TRUE(Pactl("set-sink-volume spk 16646"));
    EXPECT_EQ(m_announced.WaitFor("output 25", 10s), std::vector<std::string>{"output 25"});
    // With 65536 as full volume, 16777 gives 25.6. Cutting off the fraction would announce 25
    // again, so this value and the one before it together pin down rounding to the nearest.
    ASSERT_TRUE(Pactl("set-sink-volume spk 16777"));
    EXPECT_EQ(m_announced.WaitFor("output 26", 10s), std::vector<std::string>{"output 26"});

    // Set from the application: the platform's report announces it once.
    ASSERT_TRUE(OnEngine([&] { return m_handler->SetAudioOutputVolume(55); }));
    EXPECT_EQ(m_announced.WaitFor("output 55", 10s), std::vector<std::string>{"output 55"});
    // Starts at a value other than 55, so the comparison below passes only if the handler filled
    // it in.
    long volume = 0;
    EXPECT_TRUE(OnEngine([&] { return m_handler->GetAudioOutputVolume(volume); }));
    EXPECT_EQ(volume, 55);
}

TEST_F(DesktopSWEPHandlerAudioRealPeer, AMicrophoneThatCannotBeOpenedFallsBackToAnother) {
    StartAudioGraph();
    // A device object with an id the server does not know. It can be selected like any other, but
    // opening it for capture fails.
    auto gone = std::make_shared<ZvPulseAudioDevice>(ZvDevice::AUDIO_CAPTURE);
    gone->SetUniqueId("unplugged");
    gone->SetName("Unplugged microphone");
    auto sine = FindPulseDevice(ZvDevice::AUDIO_CAPTURE, "sine");
    ASSERT_TRUE(sine);
    m_controls->offer = sine;
    int selections = 0;
    OnEngine([&] {
        m_connections.emplace_back(
            m_handler->device_selection_changed.connect([&] { ++selections; }));
        // Returns true although the requested device failed, because the replacement was opened in
        // its place; callers have to read the device back to learn which one is in use.
        EXPECT_TRUE(m_handler->set_media_device(KDDeviceType_AudioCapture, gone));
        EXPECT_EQ(m_handler->get_media_device(KDDeviceType_AudioCapture), sine);
        EXPECT_EQ(m_graph->capture_device_id(), "sine");
        EXPECT_TRUE(m_graph->transmitting());
        // The failed attempt and the fallback together count as one change of selection for
        // listeners.
        EXPECT_EQ(selections, 1);
    });
    ASSERT_EQ(m_controls->asked.size(), 1u);
    // The media controls are told which device failed, and the single entry shows that the
    // fallback was sought only once.
    EXPECT_EQ(m_controls->asked[0].first, "unplugged");
    EXPECT_EQ(m_controls->asked[0].second, KDDeviceType_AudioCapture);
}

}  // namespace
