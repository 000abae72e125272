// The media controls on a private PulseAudio daemon with two null sinks and
// a null source: the device choices reach the desktop hardware handler, an
// unloaded sink is replaced, a volume set with pactl comes back as the
// handler's volume announcement, and ringing plays the ringtone on the
// ringing sink.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Announcements.h"
#include "EndpointFakes.h"
#include "MediaControlsFixture.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/SoundResources.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "ScopedDisplay.h"
#include "TestFiles.h"
#include "XvfbServer.h"
#include "endpoint/MediaControls.h"
#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/medialib/ZvPulseAudioDeviceFinder.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace std::chrono_literals;
using endpoint::MediaControls;
using zor::mediaengine::test::Announcements;
using zor::mediaengine::test::DeviceId;
using zor::mediaengine::test::ListedDevice;
using zor::platform::test::PulseAudioServer;
using zor::platform::test::PulseAudioTest;
using zor::test::RunTool;

// An upper limit for announcements that are expected to come, not a fixed delay. Only a failing
// test should wait this long.
constexpr auto kWait = 15s;

class TestHandler : public DesktopSWEPHandler {
public:
    explicit TestHandler(zor::base::SettingsIO settings)
        : DesktopSWEPHandler("test.mediacontrols.pulse", std::move(settings)) {}
};

// The handler and the controls are made, used and destroyed on the engine's thread, so the tests
// reach them through OnEngine(). The announcements are gathered in m_events, which the test thread
// waits on.
class MediaControlsRealPeer : public PulseAudioTest {
protected:
    template <class F>
    auto OnEngine(F&& f) {
        // The call is waited for and its result returned, so the lambdas may capture the test's
        // locals by reference.
        return m_engine->SyncCall(std::forward<F>(f));
    }

    void SetUpOnServer() override {
        const auto load = RunTool("pactl load-module module-null-sink sink_name=other 2>&1");
        ASSERT_EQ(load.status, 0) << load.output;
        m_other_module = load.output;
        // pactl prints the index of the new module followed by a newline. For "17\n" the last
        // character to keep is at 1, so everything from 2 on is erased. A newline left in would
        // split the unload command that is later built from this text.
        m_other_module.erase(m_other_module.find_last_not_of(" \n") + 1);
        // With two sinks loaded the default is set explicitly, since the tests expect spk whenever
        // no preference applies.
        ASSERT_EQ(RunTool("pactl set-default-sink spk 2>&1").status, 0);
        // The finder has to be installed before the controls start to enumerate, or they would not
        // look at this daemon.
        ZvPulseAudioDeviceFinder::Install();
        m_engine = zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal);
        OnEngine([this] {
            m_handler = std::make_unique<TestHandler>(m_settings);
            m_connections.emplace_back(m_handler->audio_output_volume_changed.connect(
                [this](long v) { m_events.Add("output volume " + std::to_string(v)); }));
            m_controls = std::make_shared<MediaControls>(*m_handler, m_settings);
            // The endpoint hands its media controls to the handler.
            m_endpoint.mediaControls = m_controls;
            m_handler->SetEndpoint(&m_endpoint);
            // The slots are connected before init(), which starts the enumeration, so that its
            // completion cannot be missed.
            m_controls->device_enumeration_completed.connect(
                [this] { m_events.Add("enumerated"); });
            m_controls->device_pnp.connect([this](const std::shared_ptr<ZvDevice>& d, bool added) {
                m_events.Add((added ? "+" : "-") + d->GetUniqueId());
            });
            m_controls->init();
        });
        const auto first = m_events.WaitFor("enumerated", kWait);
        // The exact comparison also shows that devices present from the start are not announced as
        // newly plugged in.
        ASSERT_EQ(first, std::vector<std::string>{"enumerated"});
    }
    void TearDown() override {
        // The setup can stop at a failed assertion before the engine or the controls exist, so
        // both are checked before use.
        if (m_engine) {
            OnEngine([this] {
                if (m_controls) {
                    // The controls were built on a reference to the handler, so they are shut down
                    // and both shares of them dropped before the handler goes. The engine comes
                    // last because all of this runs on it.
                    m_controls->deinit();
                    m_endpoint.mediaControls.reset();
                    m_controls.reset();
                }
                m_connections.clear();
                m_handler.reset();
            });
            m_engine.reset();
        }
        // The installed factories would outlive the fixture, so empty ones are put back for the
        // tests that follow.
        InstallAudioDeviceFinderFactory({});
        InstallAudioDeviceFactory({});
    }

    std::shared_ptr<ZvDevice> Listed(KDDeviceType type, const std::string& id) {
        return OnEngine([&] { return ListedDevice(*m_controls, type, id); });
    }
    std::string Speaker() {
        return OnEngine(
            [this] { return DeviceId(m_handler->get_media_device(KDDeviceType_AudioRender)); });
    }
    std::string Ringing() {
        return OnEngine([this] { return DeviceId(m_handler->get_ringing_device()); });
    }

    // Declared before m_settings, which is built from it, and so also destroyed after it.
    zor::test::TempDir m_dir;
    zor::base::SettingsIO m_settings = zor::mediaengine::test::MediaControlsSettings(m_dir);
    std::string m_other_module;
    zor::mediaengine::test::FakeEndpointBase m_endpoint;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_engine;
    std::unique_ptr<TestHandler> m_handler;
    std::shared_ptr<MediaControls> m_controls;
    std::vector<boost::signals2::scoped_connection> m_connections;
    Announcements m_events;
};

TEST_F(MediaControlsRealPeer, PreferenceExclusionAndRingingChoicesReachTheHandler) {
    EXPECT_EQ(Speaker(), "spk");
    EXPECT_EQ(Ringing(), "spk");
    EXPECT_EQ(OnEngine([this] {
                  return DeviceId(m_handler->get_media_device(KDDeviceType_AudioCapture));
              }),
              "mic");
    auto other = Listed(KDDeviceType_AudioRender, "other");
    ASSERT_TRUE(other);

    EXPECT_TRUE(
        OnEngine([&] { return m_controls->SetPreferredDevice(KDDeviceType_AudioRender, other); }));
    EXPECT_EQ(Speaker(), "other");
    // The ringing device has a preference of its own.
    EXPECT_EQ(Ringing(), "spk");
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreferredRingingDevice(other); }));
    EXPECT_EQ(Ringing(), "other");

    // Excluded: both fall back to the system default.
    EXPECT_TRUE(OnEngine([&] { return m_controls->ExcludeDevice(other, true); }));
    // Exclusion outranks the preference but does not erase it: once it is lifted, both roles
    // return to the other sink without being chosen again.
    EXPECT_EQ(Speaker(), "spk");
    EXPECT_EQ(Ringing(), "spk");
    EXPECT_EQ(m_settings.ReadString("IdsExcludedAudioOutputDev"), "other");
    EXPECT_TRUE(OnEngine([&] { return m_controls->ExcludeDevice(other, false); }));
    EXPECT_EQ(Speaker(), "other");
    EXPECT_EQ(Ringing(), "other");
}

TEST_F(MediaControlsRealPeer, UnloadingTheActiveSinkRechoosesWithOneEvent) {
    auto other = Listed(KDDeviceType_AudioRender, "other");
    ASSERT_TRUE(other);
    ASSERT_TRUE(
        OnEngine([&] { return m_controls->SetPreferredDevice(KDDeviceType_AudioRender, other); }));
    // Both roles are moved to the sink that is about to go, so one removal has to repair two
    // choices.
    ASSERT_TRUE(OnEngine([&] { return m_controls->SetPreferredRingingDevice(other); }));
    ASSERT_EQ(Speaker(), "other");
    // Takes out what has been announced so far, so the exact list below holds only what the unload
    // and the new sink cause.
    m_events.WaitFor("", 0ms);

    const auto unload = RunTool("pactl unload-module " + m_other_module + " 2>&1");
    ASSERT_EQ(unload.status, 0) << unload.output;
    // A sink loaded afterwards arrives after everything the unload caused.
    ASSERT_EQ(RunTool("pactl load-module module-null-sink sink_name=mark 2>&1").status, 0);
    // A second "-other", one for each role, would stand before "+mark" and fail the comparison.
    EXPECT_EQ(m_events.WaitFor("+mark", kWait), (std::vector<std::string>{"-other", "+mark"}));
    EXPECT_EQ(Speaker(), "spk");
    EXPECT_EQ(Ringing(), "spk");
    // The preference outlives its device.
    EXPECT_EQ(m_settings.ReadString("PreferredAudioOutputDev"), "other;" + other->GetName());
}

TEST_F(MediaControlsRealPeer, ASinkVolumeSetWithPactlReachesTheVolumeAnnouncement) {
    ASSERT_EQ(Speaker(), "spk");
    // The controls' own mixer monitor subscribes on its thread: wait until it
    // reports.
    bool live = false;
    // The volume alternates between 60 and 61 percent, since setting the same value again would be
    // no change to report. With 200 ms for each of at most 50 tries, the waiting ends after about
    // 10 seconds.
    for (int i = 0; i < 50 && !live; ++i) {
        const std::string value = std::to_string(60 + i % 2);
        ASSERT_EQ(RunTool("pactl set-sink-volume spk " + value + "% 2>&1").status, 0);
        const auto seen = m_events.WaitFor("output volume " + value, 200ms);
        live = std::find(seen.begin(), seen.end(), "output volume " + value) != seen.end();
    }
    ASSERT_TRUE(live);
    // Late announcements from the tries above are dropped, so that 37 is the first one the next
    // comparison sees.
    m_events.WaitFor("", 0ms);

    ASSERT_EQ(RunTool("pactl set-sink-volume spk 37% 2>&1").status, 0);
    EXPECT_EQ(m_events.WaitFor("output volume 37", kWait),
              std::vector<std::string>{"output volume 37"});
    // A sink that is not the speaker announces nothing.
    ASSERT_EQ(RunTool("pactl set-sink-volume other 22% 2>&1").status, 0);
    // Serves as a marker: an announcement for the other sink would come before this one and show
    // up in the exact list.
    ASSERT_EQ(RunTool("pactl set-sink-volume spk 38% 2>&1").status, 0);
    EXPECT_EQ(m_events.WaitFor("output volume 38", kWait),
              std::vector<std::string>{"output volume 38"});
}

// Half a second of the spk monitor from where a tone at `hz` sets in after
// `start` ran on the engine; empty when it never does (10 s).
std::vector<std::int16_t> HeardAfter(const zor::test::TempDir& dir, double hz,
                                     const std::function<bool()>& start) {
    using zor::platform::test::ToneShare;
    zor::platform::test::MonitorRecorder recorder(dir);
    // Recording begins before the tone is started, so its onset is in the samples. If either step
    // fails, the result is empty as well.
    if (!recorder.Started() || !start()) {
        return {};
    }
    // A window is a fifth of the half second, so the onset is located to within a tenth of a
    // second.
    constexpr std::size_t kWindow = 4800;
    constexpr std::size_t kHalfSecond = 24000;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each round searches the whole recording again from its start, so no position has to be
        // kept between rounds.
        const auto heard = recorder.Samples();
        for (std::size_t at = 0; at + kWindow <= heard.size(); at += kWindow) {
            if (ToneShare({heard.begin() + at, heard.begin() + at + kWindow}, hz) > 0.2) {
                // The tone has been found but may not have half a second behind it yet. An onset
                // at sample 9600 needs 33600 samples, and until then the search stops here and
                // tries again after the pause.
                if (heard.size() >= at + kHalfSecond) {
                    return {heard.begin() + at, heard.begin() + at + kHalfSecond};
                }
                break;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

// Only used in failure messages, where it shows the shares of all three tones side by side.
std::string Shares(const std::vector<std::int16_t>& samples) {
    std::string text;
    for (int hz : {440, 480, 1000}) {
        text += std::to_string(hz) + " Hz " +
                std::to_string(zor::platform::test::ToneShare(samples, hz)) + "; ";
    }
    return text;
}

TEST_F(MediaControlsRealPeer, RingingPlaysTheDefaultRingtoneThenTheChosenOneOnTheRingingSink) {
    using zor::platform::test::ToneShare;
    ASSERT_EQ(Ringing(), "spk");
    // The hardware initialisation takes the ringtone from the controls: with
    // none chosen, the bundled one.
    OnEngine([this] { m_handler->OnHardwareInit(false); });
    ASSERT_EQ(OnEngine([this] { return m_handler->GetRingtoneFilePath(); }),
              FindSoundResource("InboundCallRing.wav"));

    auto ring = HeardAfter(
        m_dir, 440, [this] { return OnEngine([this] { return m_controls->StartRinging(); }); });
    ASSERT_FALSE(ring.empty()) << "the default ringtone never played";
    // Dropouts of a loaded machine add clicks all over the spectrum: each
    // tone is judged against one that is not played.
    EXPECT_GT(ToneShare(ring, 440), 0.1) << Shares(ring);
    EXPECT_GT(ToneShare(ring, 480), 0.1) << Shares(ring);
    // The weaker of the two ringtone tones has to be five times as strong as the absent one. With
    // shares of 0.3 and 0.2 the 1000 Hz share must stay below 0.04.
    EXPECT_GT(std::min(ToneShare(ring, 440), ToneShare(ring, 480)), 5 * ToneShare(ring, 1000))
        << Shares(ring);
    // The ringing is stopped before the next recording starts, as the second half judges the old
    // tones as the absent ones.
    EXPECT_TRUE(OnEngine([this] { return m_controls->StopRinging(); }));

    // Another file rings at once, without a new hardware initialisation.
    const std::string chosen = zor::platform::test::MakeToneFile(m_dir, "chosen.wav", 1000, 3);
    ASSERT_TRUE(OnEngine([&] { return m_controls->SetRingtoneFile(chosen); }));
    ring = HeardAfter(m_dir, 1000,
                      [this] { return OnEngine([this] { return m_controls->StartRinging(); }); });
    ASSERT_FALSE(ring.empty()) << "the chosen ringtone never played";
    EXPECT_GT(ToneShare(ring, 1000), 0.2) << Shares(ring);
    // The roles are now reversed: the chosen file has only 1000 Hz, and the stronger of the two
    // old tones is the measure of noise.
    EXPECT_GT(ToneShare(ring, 1000), 5 * std::max(ToneShare(ring, 440), ToneShare(ring, 480)))
        << Shares(ring);
    EXPECT_TRUE(OnEngine([this] { return m_controls->StopRinging(); }));

    // A folder or a file that is gone is refused and changes nothing.
    const std::string gone = m_dir.Path("gone.wav");
    for (const std::string& path : {m_dir.Path(""), gone}) {
        EXPECT_FALSE(OnEngine([&] { return m_controls->SetRingtoneFile(path); })) << path;
    }
    // The chosen file stays both in the settings and in the handler, so a refused path does not
    // even clear the earlier choice.
    EXPECT_EQ(m_settings.ReadString("Ringtone"), chosen);
    EXPECT_EQ(OnEngine([this] { return m_handler->GetRingtoneFilePath(); }), chosen);
}

TEST(MediaControlsDisplayRealPeer, TheDisplaysOfTheXServerAreCounted) {
    zor::platform::test::XvfbServer xvfb("1280x1024x24");
    if (xvfb.Display().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    auto engine = zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal);
    const auto settings = zor::base::SettingsIO::CreateDummySettingsIO("display");
    engine->SyncCall([&] {
        // Both objects live and die inside the engine call. The controls are declared second and
        // so go before the handler they refer to.
        TestHandler handler(settings);
        MediaControls controls(handler, settings);
        {
            // The inner scope ends this display setting before the empty one below begins, so the
            // two do not overlap.
            zor::mediaengine::test::ScopedDisplay display(xvfb.Display());
            EXPECT_EQ(controls.GetNumberOfMonitors(), 1);
        }
        zor::mediaengine::test::ScopedDisplay none("");
        // The same controls object answered 1 a moment ago, so the count is taken anew on each
        // call, and without a display it is 0 and not an error.
        EXPECT_EQ(controls.GetNumberOfMonitors(), 0);
    });
}

}  // namespace
