// The media controls' audio options and ringtone over a desktop hardware
// handler whose devices are fakes: range checks and clamps of the volumes,
// the stored and running processing switches, failed settings writes and the
// resolution of the ringtone file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FakeDevices.h"
#include "MediaControlsFixture.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/SoundResources.h"
#include "RefusingSettingsStore.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "endpoint/MediaControls.h"
#include "zor/medialib/AudioSettings.h"
#include "zor/medialib/ZvAudioDevice.h"

namespace {

using endpoint::MediaControls;
using zor::log::Priority;
using zor::mediaengine::test::MediaControlsFixture;
using zor::medialib::AudioSettings;

// A speaker or microphone that reports the volumes it is given.
class FakeAudioDevice : public ZvAudioDevice {
public:
    FakeAudioDevice(DeviceCategory category, const std::string& id) : ZvAudioDevice(category) {
        SetUniqueId(id);
        SetName(id);
    }
    const char* GetGuid() const override { return nullptr; }
    void SetGuid(const char*) override {}
    void SetDrvName(const char*) override {}
    // Volumes pass through store() and load(), so clearing works makes reads and writes of them
    // fail together while the fields stay open to the test.
    bool SetInputVolume(long v) override { return store(input, v); }
    bool GetInputVolume(long& v) override { return load(input, v); }
    bool SetOutputVolume(long v) override { return store(output, v); }
    bool GetOutputVolume(long& v) override { return load(output, v); }
    // The flag is taken before works is looked at, so unlike a volume the mute changes even when
    // the call reports failure.
    bool SetOutputMute(bool m) override {
        mute = m;
        return works;
    }
    bool GetOutputMute(bool& m) override {
        m = mute;
        return works;
    }
    bool GetMasterOutputVolume(long& v) override { return load(master, v); }
    bool SetMasterOutputVolume(long v) override { return store(master, v); }
    // The master mute shares the one flag with the output mute, whereas the master volume has a
    // field of its own and can differ from output.
    bool GetMasterOutputMute(bool& m) override { return GetOutputMute(m); }
    bool SetMasterOutputMute(bool m) override { return SetOutputMute(m); }
    bool PlayAudioFile(const std::string&, bool) override { return false; }
    bool StopAudioFile(const std::string&) override { return false; }
    // Nothing is played: the path is kept, and a path that is not empty is what IsTonePlaying()
    // takes for a playing tone. The tone type is ignored.
    bool StartPlayingTone(ToneType, const std::string& path) override {
        tone = path;
        return true;
    }
    bool StopPlayingTone() override {
        tone.clear();
        return true;
    }
    bool IsTonePlaying() const override { return !tone.empty(); }
    bool MixerInitialize() override { return true; }
    bool MixerUninitialize() override { return true; }

    // Tests that do not set a volume read this 50 back, as the mute test does for the microphone.
    long input = 50, output = 50, master = 50;
    bool mute = false;
    // Cleared by a test to make the volume and mute calls return false. The tone calls do not look
    // at it.
    bool works = true;
    std::string tone;

private:
    // A refused write leaves the field as it was, so a test can tell a failed call from one that
    // went through.
    bool store(long& to, long v) {
        if (works) {
            to = v;
        }
        return works;
    }
    // The value is handed out even when the read fails. A caller that ignores the result would
    // therefore pass on a plausible number, and the tests that expect 0 from a failed read catch
    // that.
    bool load(const long& from, long& v) const {
        v = from;
        return works;
    }
};

// Writes the base handler's device table, ringing device and audio graph directly, so a test can
// set up these states without a device choice or a call. The tests do this on the engine, where
// the controls use the same members.
class TestHandler : public DesktopSWEPHandler {
public:
    explicit TestHandler(zor::base::SettingsIO settings)
        : DesktopSWEPHandler("test.mediacontrols.audio", std::move(settings)) {}
    // The devices as a completed device choice leaves them.
    void Put(KDDeviceType type, std::shared_ptr<ZvDevice> device) {
        // A null device leaves an empty entry under its type instead of removing the entry, which
        // is how the tests stage a missing speaker.
        devices[type] = std::move(device);
    }
    void PutRinging(std::shared_ptr<ZvDevice> device) { ringing_device = std::move(device); }
    // The audio graph a call's audio channel would make.
    void MakeAudioGraph() { audio_graph = std::make_shared<DesktopAudioIOGraph>(nullptr); }
};

// Looks for an event with exactly this text and priority. A final full stop counts, and some of
// the expected messages differ in just that. Other events in between do no harm, and a capture
// without events gives false.
bool Logged(const zor::log::test::RootCapture& capture, const std::string& text,
            Priority priority) {
    const auto events = capture.Events();
    return std::any_of(events.begin(), events.end(), [&](const auto& event) {
        // The event data is taken with its length, so no terminating zero is relied on.
        return event->GetPriority() == priority &&
               std::string(event->data(), event->size()) == text;
    });
}

class MediaControlsAudioTest : public MediaControlsFixture<TestHandler> {
protected:
    void SetUp() override { Create(); }
    void TearDown() override { Destroy(); }

    // Also run by RefuseWrites() in the middle of a test, so it must work on whatever m_settings
    // holds at that moment. The devices go in within the same engine call that makes the controls,
    // so no later call meets a handler without them.
    void Create() {
        OnEngine([this] {
            MakeControls();
            m_handler->Put(KDDeviceType_AudioRender, m_speaker);
            m_handler->Put(KDDeviceType_AudioCapture, m_microphone);
            // The speaker has both roles, so the output volume and the ringing volume end up in
            // the same field of the same fake.
            m_handler->PutRinging(m_speaker);
        });
    }
    void Destroy() { DestroyControls(); }
    // Settings that refuse every write, from a fresh handler and controls on.
    void RefuseWrites() {
        // The order matters: the old handler and controls go while their settings are still in
        // place, and the new ones are built on the refusing store. The fake devices belong to the
        // fixture and keep their state across the change.
        Destroy();
        m_settings =
            zor::base::SettingsIO(std::make_unique<zor::test::RefusingSettingsStore>("refuse"));
        Create();
    }
    // The record is returned by value from the engine, so the test thread compares a snapshot that
    // later calls do not alter.
    AudioSettings Running() {
        return OnEngine([this] { return m_handler->GetAudioSettings(); });
    }

    // The fixture keeps its own share of each device, so a test can set and read the fields
    // directly, also after the handler has been given another device.
    std::shared_ptr<FakeAudioDevice> m_speaker =
        std::make_shared<FakeAudioDevice>(ZvDevice::AUDIO_RENDER, "spk");
    std::shared_ptr<FakeAudioDevice> m_microphone =
        std::make_shared<FakeAudioDevice>(ZvDevice::AUDIO_CAPTURE, "mic");
};

TEST_F(MediaControlsAudioTest, VolumeSettersPassExactlyZeroToHundred) {
    // The microphone volume is applied only while gain control is off.
    ASSERT_TRUE(OnEngine([this] { return m_controls->SetMicrophoneGainControl(false); }));
    struct Setter {
        const char* name;
        std::function<bool(long)> set;
        // Names the field to check and, by comparison with input, also decides which of the two
        // fakes the setter is expected to reach.
        long FakeAudioDevice::*volume;
        std::string warning;
    };
    const Setter setters[] = {
        {"SetAudioOutputVolume", [this](long v) { return m_controls->SetAudioOutputVolume(v); },
         &FakeAudioDevice::output, "Invalid value of volume (%d). Must be bigger 0 and less 100."},
        {"SetRingingVolume", [this](long v) { return m_controls->SetRingingVolume(v); },
         &FakeAudioDevice::output, "Invalid value of volume (%d). Must be bigger 0 and less 100."},
        {"SetAudioInputVolume", [this](long v) { return m_controls->SetAudioInputVolume(v); },
         &FakeAudioDevice::input, "Invalid value of volume (%d), must be [0...100]"},
    };
    // Both ends of the range are accepted and their nearest neighbours, -1 and 101, are refused.
    // LONG_MIN and 1000 lie far outside.
    const std::pair<long, bool> values[] = {{0, true},    {100, true},  {37, true},
                                            {-1, false},  {101, false}, {LONG_MIN, false},
                                            {1000, false}};
    for (const Setter& setter : setters) {
        FakeAudioDevice& device =
            setter.volume == &FakeAudioDevice::input ? *m_microphone : *m_speaker;
        for (const auto& [value, accepted] : values) {
            // 55 is not among the values tried, so a refused call that still wrote to the device
            // would show. After 37 the field must be 37, after -1 it must still be 55.
            device.*setter.volume = 55;
            // A new capture for each value keeps the warning for one value from satisfying the
            // check for the next.
            zor::log::test::RootCapture capture("mediacontrols-volume");
            EXPECT_EQ(OnEngine([&] { return setter.set(value); }), accepted)
                << setter.name << " " << value;
            EXPECT_EQ(device.*setter.volume, accepted ? value : 55) << setter.name << " " << value;
            char warning[160];
            // The message prints the volume as an int, so the expected text narrows it in the same
            // way. Where long has 64 bits, LONG_MIN keeps only its low 32 bits and the warning
            // reads (0).
            std::snprintf(warning, sizeof warning, ("%s: " + setter.warning).c_str(), setter.name,
                          static_cast<int>(value));
            // Checked both ways: a refused value must be logged and an accepted one must not be.
            EXPECT_EQ(Logged(capture, warning, Priority::Warn), !accepted)
                << setter.name << " " << value;
        }
    }
}

TEST_F(MediaControlsAudioTest, MicrophoneVolumeUnderGainControlIsOnlyReannounced) {
    // The test rests on gain control being on without anything stored. With it off the volume
    // would be applied, as the test above shows.
    ASSERT_TRUE(OnEngine([this] { return m_controls->GetMicrophoneGainControl(); }));
    std::vector<long> announced;
    OnEngine([&] {
        // The slot runs within the engine call that sets the volume, so the vector can be read on
        // the test thread once that call has returned.
        m_handler->audio_input_volume_changed.connect([&](long v) { announced.push_back(v); });
    });
    // 44 differs both from the fake's initial 50 and from the 80 asked for below, so an
    // announcement of 44 can only come from reading the device.
    m_microphone->input = 44;
    // The call reports success although the device keeps its volume: a caller cannot tell from the
    // result that 80 was not applied.
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetAudioInputVolume(80); }));
    EXPECT_EQ(m_microphone->input, 44);
    EXPECT_EQ(announced, std::vector<long>{44});
    EXPECT_EQ(OnEngine([this] { return m_controls->GetAudioInputVolume(); }), 44);
}

TEST_F(MediaControlsAudioTest, VolumeGettersAskTheDeviceAndClamp) {
    struct Case {
        long reported;
        long read;
    };
    // A reported 120 is read as 100 and -5 as 0, while the two ends and 63 come through unchanged.
    const Case cases[] = {{120, 100}, {100, 100}, {0, 0}, {-5, 0}, {63, 63}};
    for (const Case& c : cases) {
        // Both fields get the reported value, so the three getters are held to one result
        // whichever of the two each of them reads.
        m_speaker->output = c.reported;
        m_speaker->master = c.reported;
        EXPECT_EQ(OnEngine([this] { return m_controls->GetAudioOutputVolume(); }), c.read)
            << c.reported;
        EXPECT_EQ(OnEngine([this] { return m_controls->GetAudioMainOutputVolume(); }), c.read)
            << c.reported;
        EXPECT_EQ(OnEngine([this] { return m_controls->GetRingingVolume(); }), c.read)
            << c.reported;
    }
    // A device that cannot be read, one that is no audio device, and none.
    m_speaker->works = false;
    EXPECT_EQ(OnEngine([this] { return m_controls->GetAudioOutputVolume(); }), 0);
    const auto camera_like =
        std::make_shared<zor::mediaengine::test::FakeDevice>(ZvDevice::AUDIO_RENDER, "x", "X");
    // Both roles are replaced, since the ringing volume is read from the ringing device and not
    // from the render entry.
    OnEngine([&] {
        m_handler->Put(KDDeviceType_AudioRender, camera_like);
        m_handler->PutRinging(camera_like);
    });
    EXPECT_EQ(OnEngine([this] { return m_controls->GetAudioOutputVolume(); }), 0);
    EXPECT_EQ(OnEngine([this] { return m_controls->GetRingingVolume(); }), 0);
    OnEngine([&] {
        m_handler->Put(KDDeviceType_AudioRender, nullptr);
        m_handler->PutRinging(nullptr);
    });
    EXPECT_EQ(OnEngine([this] { return m_controls->GetAudioMainOutputVolume(); }), 0);
    EXPECT_EQ(OnEngine([this] { return m_controls->GetRingingVolume(); }), 0);
}

TEST_F(MediaControlsAudioTest, MutesReachTheHandlerAndAFailedReadIsFalseWithAWarning) {
    // The input mute is checked only by reading it back through the controls, while the output
    // mute below is also looked up on the fake itself.
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetAudioInputMute(true); }));
    EXPECT_TRUE(OnEngine([this] { return m_controls->GetAudioInputMute(); }));
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetAudioInputMute(false); }));
    EXPECT_FALSE(OnEngine([this] { return m_controls->GetAudioInputMute(); }));

    EXPECT_TRUE(OnEngine([this] { return m_controls->SetAudioOutputMute(true); }));
    EXPECT_TRUE(m_speaker->mute);
    EXPECT_TRUE(OnEngine([this] { return m_controls->GetAudioOutputMute(); }));

    // The fake still holds a mute of true and hands it out with the failed read, so the false
    // below comes from the failure and not from the device's state.
    m_speaker->works = false;
    zor::log::test::RootCapture capture("mediacontrols-mute");
    EXPECT_FALSE(OnEngine([this] { return m_controls->GetAudioOutputMute(); }));
    EXPECT_TRUE(Logged(capture, "Failed to call function GetAudioOutputMute of SWEPHandler.",
                       Priority::Warn));
    // Each fake has its own works flag: the speaker is failing by now, yet the microphone still
    // reads its initial 50.
    EXPECT_EQ(OnEngine([this] { return m_controls->GetAudioInputVolume(); }), 50);
    m_microphone->works = false;
    EXPECT_EQ(OnEngine([this] { return m_controls->GetAudioInputVolume(); }), 0);
    EXPECT_TRUE(Logged(capture, "SWEPHandler::GetAudioInputVolume failed", Priority::Warn));
}

TEST_F(MediaControlsAudioTest, StoredEchoCancellationOutranksItsDefault) {
    EXPECT_TRUE(OnEngine([this] { return m_controls->GetAcousticEchoCancellation(); }));
    // With nothing stored the getter follows the default, so changing the default alone turns the
    // answer from true to false.
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetAECDefault(false); }));
    EXPECT_FALSE(OnEngine([this] { return m_controls->GetAcousticEchoCancellation(); }));
    // The default touches neither the store nor the running media.
    EXPECT_FALSE(m_settings.IsValueExist(gs_AEC_KEY));
    EXPECT_TRUE(Running().AEC);

    EXPECT_TRUE(OnEngine([this] { return m_controls->SetAcousticEchoCancellation(true); }));
    // The fallback is the opposite of the expected value, here and in the other reads of the
    // store. A value that was never written would give the fallback and fail the check.
    EXPECT_TRUE(m_settings.ReadBoolean(gs_AEC_KEY, false));
    // The same default that won above must now lose, because a value is stored.
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetAECDefault(false); }));
    EXPECT_TRUE(OnEngine([this] { return m_controls->GetAcousticEchoCancellation(); }));

    // The stored false goes to the running media as well, unlike the default, which left it on.
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetAcousticEchoCancellation(false); }));
    EXPECT_FALSE(Running().AEC);
    EXPECT_FALSE(m_settings.ReadBoolean(gs_AEC_KEY, true));
}

TEST_F(MediaControlsAudioTest, RunningEchoCancellationLeavesTheStoredOneAndIsRestoredFromIt) {
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetAcousticEchoCancellation(true); }));
    // From here the two differ: the running cancellation is off while the stored one stays on, and
    // each getter reports its own side.
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetJustEchoCancellation(false); }));
    EXPECT_FALSE(OnEngine([this] { return m_controls->GetJustEchoCancellation(); }));
    EXPECT_TRUE(OnEngine([this] { return m_controls->GetAcousticEchoCancellation(); }));
    EXPECT_TRUE(m_settings.ReadBoolean(gs_AEC_KEY, false));
    // The stored value is already true, so this call changes nothing in the store but must still
    // reach the running media. Returning early on an unchanged setting would leave cancellation
    // off.
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetAcousticEchoCancellation(true); }));
    EXPECT_TRUE(OnEngine([this] { return m_controls->GetJustEchoCancellation(); }));

    // Gain control has a single setter here that changes both the store and the running media.
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetMicrophoneGainControl(false); }));
    EXPECT_FALSE(Running().MicGainCtrl);
    EXPECT_FALSE(m_settings.ReadBoolean(gs_MGC_KEY, true));
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetMicrophoneGainControl(true); }));
    EXPECT_TRUE(Running().MicGainCtrl);
}

TEST_F(MediaControlsAudioTest, EachProcessingSwitchChangesOnlyItsOwnField) {
    struct Switch {
        const char* name;
        std::function<bool(bool)> set;
        std::function<bool()> get;
        // The one field of the running record that the switch may change.
        bool AudioSettings::*field;
    };
    const Switch switches[] = {
        {"SetJustEchoCancellation",
         [this](bool on) { return m_controls->SetJustEchoCancellation(on); },
         [this] { return m_controls->GetJustEchoCancellation(); }, &AudioSettings::AEC},
        {"SetEchoSuppression", [this](bool on) { return m_controls->SetEchoSuppression(on); },
         [this] { return m_controls->GetEchoSuppression(); }, &AudioSettings::EchoSuppression},
        {"SetNoiseSuppression", [this](bool on) { return m_controls->SetNoiseSuppression(on); },
         [this] { return m_controls->GetNoiseSuppression(); }, &AudioSettings::NoiseSuppression},
        {"SetAGC", [this](bool on) { return m_controls->SetAGC(on); },
         [this] { return m_controls->GetAGC(); }, &AudioSettings::AutoGainCtrl},
    };
    for (const Switch& s : switches) {
        // Off comes first and on last, so each switch is on again when the next one takes its
        // turn.
        for (bool on : {false, true}) {
            // The expectation is the record from just before the call with one field replaced.
            // Comparing whole records also catches a switch that disturbs a neighbouring field.
            AudioSettings expected = Running();
            expected.*s.field = on;
            zor::log::test::RootCapture capture("mediacontrols-switch");
            EXPECT_TRUE(OnEngine([&] { return s.set(on); })) << s.name;
            EXPECT_EQ(Running(), expected) << s.name << " " << on;
            EXPECT_EQ(OnEngine([&] { return s.get(); }), on) << s.name;
            // Only the echo cancellation switch is set silently.
            const std::string line = std::string(s.name) + ": set " + (on ? "1" : "0");
            EXPECT_EQ(Logged(capture, line, Priority::Info), s.field != &AudioSettings::AEC)
                << line;
        }
    }
    // None of them is stored.
    EXPECT_FALSE(m_settings.IsValueExist(gs_AEC_KEY));
    EXPECT_FALSE(m_settings.IsValueExist(gs_MGC_KEY));
}

TEST_F(MediaControlsAudioTest, FailedSwitchWritesAreFalseAndLeaveTheRunningMedia) {
    RefuseWrites();
    // Both must be on at the start, since the calls below ask for off and the later checks look
    // for a value that did not move.
    ASSERT_TRUE(Running().AEC);
    ASSERT_TRUE(Running().MicGainCtrl);
    zor::log::test::RootCapture capture("mediacontrols-refused");
    EXPECT_FALSE(OnEngine([this] { return m_controls->SetAcousticEchoCancellation(false); }));
    EXPECT_FALSE(OnEngine([this] { return m_controls->SetMicrophoneGainControl(false); }));
    EXPECT_TRUE(Running().AEC);
    EXPECT_TRUE(Running().MicGainCtrl);
    // The two warnings differ in their final full stop, and Logged() compares the whole text.
    EXPECT_TRUE(Logged(capture,
                       "SetAcousticEchoCancellation: Failed to write value to registry (5)",
                       Priority::Warn));
    EXPECT_TRUE(Logged(capture, "SetMicrophoneGainControl: Failed to write value to registry (5).",
                       Priority::Warn));
    // The new value is logged even though the write failed, so these lines show that a change was
    // asked for and not that it took effect.
    EXPECT_TRUE(Logged(capture, "set AEC 0", Priority::Info));
    EXPECT_TRUE(Logged(capture, "SetMicrophoneGainControl: set 0", Priority::Info));
}

TEST_F(MediaControlsAudioTest, WithoutAnAudioGraphTheLevelsReadTheirFloor) {
    EXPECT_FALSE(OnEngine([this] { return m_controls->GetEnableAudioInputLevel(); }));
    EXPECT_FALSE(OnEngine([this] { return m_controls->SetEnableAudioInputLevel(true); }));
    // Switching the meter off fails just like switching it on: without a graph the result says
    // that there is nothing to switch.
    EXPECT_FALSE(OnEngine([this] { return m_controls->SetEnableAudioInputLevel(false); }));
    EXPECT_EQ(OnEngine([this] { return m_controls->GetAudioInputLevel(); }), -100);
    EXPECT_EQ(OnEngine([this] { return m_controls->GetAverageSpeechLevel(); }), -100);
    EXPECT_EQ(OnEngine([this] { return m_controls->GetAverageBackgroundLevel(); }), -100);
    EXPECT_EQ(OnEngine([this] { return m_controls->GetLoudnessState(); }),
              KDInputLoudnessState_Normal);
}

TEST_F(MediaControlsAudioTest, WithAnAudioGraphMeteringStaysAvailable) {
    OnEngine([this] { m_handler->MakeAudioGraph(); });
    // Asking for off is answered with true, but the getter still reports the meter as enabled. The
    // result therefore does not mean that metering has stopped.
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetEnableAudioInputLevel(false); }));
    EXPECT_TRUE(OnEngine([this] { return m_controls->GetEnableAudioInputLevel(); }));
    // The platform capture device's meter reads 0.
    EXPECT_EQ(OnEngine([this] { return m_controls->GetAudioInputLevel(); }), -100);
    // The switches still reach the handler's record.
    EXPECT_TRUE(OnEngine([this] { return m_controls->SetNoiseSuppression(false); }));
    EXPECT_FALSE(Running().NoiseSuppression);
}

// --- ringtone ---

TEST_F(MediaControlsAudioTest, OnlyAReadableRegularFileBecomesTheRingtone) {
    const std::string wav = m_dir.Path("tone.wav");
    // Four bytes are enough, as only the kind of file and its readability decide here and the
    // content is not examined.
    zor::test::WriteWholeFile(wav, "RIFF");
    const std::string dir = m_dir.Path("folder");
    std::filesystem::create_directory(dir);
    const std::string fifo = m_dir.Path("fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, so a check that opened
    // the path before looking at its type would hang on this case.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dangling = m_dir.Path("dangling");
    std::filesystem::create_symlink(m_dir.Path("gone.wav"), dangling);
    const std::string link = m_dir.Path("link.wav");
    // A link to a readable file is accepted, and the path stored is that of the link and not of
    // its target.
    std::filesystem::create_symlink(wav, link);
    const std::string locked = m_dir.Path("locked.wav");
    zor::test::WriteWholeFile(locked, "RIFF");
    ::chmod(locked.c_str(), 0);
    // Root can read a file whatever its mode bits say, so the locked file counts as readable when
    // the tests run as root.
    const bool root = ::geteuid() == 0;

    struct Case {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {wav, true},    {link, true},      {dir, false},
        {fifo, false},  {dangling, false}, {m_dir.Path("missing.wav"), false},
        {locked, root},
    };
    for (const Case& c : cases) {
        // The handler's path and the setting are reset for each case. Otherwise the path accepted
        // for tone.wav could pass for the result of a later case.
        OnEngine([this] { m_handler->SetRingtoneFilePath("before"); });
        long error = 0;
        m_settings.DeleteValue(g_sRingtoneFile, error);
        zor::log::test::RootCapture capture("mediacontrols-ringtone");
        EXPECT_EQ(OnEngine([&] { return m_controls->SetRingtoneFile(c.path); }), c.accepted)
            << c.path;
        // A refused path must leave both places alone: the setting still reads as empty and the
        // handler still has "before".
        EXPECT_EQ(m_settings.ReadString(g_sRingtoneFile), c.accepted ? c.path : "") << c.path;
        EXPECT_EQ(OnEngine([this] { return m_handler->GetRingtoneFilePath(); }),
                  c.accepted ? c.path : "before")
            << c.path;
        // Folders, FIFOs and unreadable files get the same message as a missing file, so the log
        // does not tell which of these it was.
        EXPECT_EQ(Logged(capture, "SetRingtoneFile: Ringtone file (" + c.path + ") does not exist.",
                         Priority::Error),
                  !c.accepted)
            << c.path;
    }
    zor::log::test::RootCapture capture("mediacontrols-ringtone-empty");
    // An empty name is told apart from a path that leads nowhere and has a message of its own.
    EXPECT_FALSE(OnEngine([this] { return m_controls->SetRingtoneFile(""); }));
    EXPECT_TRUE(Logged(capture, "Empty ringtone file name", Priority::Error));
}

TEST_F(MediaControlsAudioTest, TheRingtoneFallsBackToTheBundledDefault) {
    const std::string bundled = FindSoundResource("InboundCallRing.wav");
    // If the sound files were not found, both sides of the comparison below could be empty and
    // still agree, so the path is checked first.
    ASSERT_FALSE(bundled.empty());
    EXPECT_EQ(OnEngine([this] { return m_controls->GetDefaultRingtoneFile(); }), bundled);
    EXPECT_EQ(OnEngine([this] { return m_controls->GetDefaultDialtoneFile(); }),
              FindSoundResource("DialTone_US.wav"));
    EXPECT_FALSE(OnEngine([this] { return m_controls->GetDefaultDialtoneFile(); }).empty());

    // Nothing stored.
    EXPECT_EQ(OnEngine([this] { return m_controls->GetRingtoneFile(); }), bundled);

    const std::string chosen = m_dir.Path("chosen.wav");
    zor::test::WriteWholeFile(chosen, "RIFF");
    ASSERT_TRUE(OnEngine([&] { return m_controls->SetRingtoneFile(chosen); }));
    {
        zor::log::test::RootCapture capture("mediacontrols-ringtone-chosen");
        EXPECT_EQ(OnEngine([this] { return m_controls->GetRingtoneFile(); }), chosen);
        EXPECT_TRUE(Logged(capture, "GetRingtoneFile: the ringtone file: \"" + chosen + "\"",
                           Priority::Trace));
    }

    // The chosen file was deleted, or the setting names a folder: the default
    // again, and the setting is left as it is.
    const std::string folder = m_dir.Path("folder");
    std::filesystem::create_directory(folder);
    for (const std::string& stored : {chosen, folder}) {
        // Removes the chosen file in the first round. In the second it is already gone, which
        // remove() reports by returning false and not by throwing.
        std::filesystem::remove(chosen);
        long error = 0;
        // Written straight to the settings because SetRingtoneFile would refuse both paths. This
        // stages a setting that was good once and has gone stale.
        ASSERT_TRUE(m_settings.WriteString(g_sRingtoneFile, stored, error));
        zor::log::test::RootCapture capture("mediacontrols-ringtone-gone");
        EXPECT_EQ(OnEngine([this] { return m_controls->GetRingtoneFile(); }), bundled) << stored;
        EXPECT_TRUE(Logged(capture, "GetRingtoneFile: There is no selected ringtone file.",
                           Priority::Trace));
        EXPECT_TRUE(Logged(capture, "GetRingtoneFile: the ringtone file: \"" + bundled + "\"",
                           Priority::Trace));
        // The fallback is worked out on each read and not written back, so the stored choice
        // remains for when its file returns.
        EXPECT_EQ(m_settings.ReadString(g_sRingtoneFile), stored);
    }
}

TEST_F(MediaControlsAudioTest, AFailedRingtoneWriteIsFalseAndKeepsTheHandlersPath) {
    // This replaces the handler, so it has to come before the path "before" is set, or that path
    // would be lost with the old handler.
    RefuseWrites();
    const std::string wav = m_dir.Path("tone.wav");
    zor::test::WriteWholeFile(wav, "RIFF");
    OnEngine([this] { m_handler->SetRingtoneFilePath("before"); });
    // The file itself is acceptable, which leaves the refused write as the only reason to fail.
    // The handler must not get the new path before the write has succeeded.
    EXPECT_FALSE(OnEngine([&] { return m_controls->SetRingtoneFile(wav); }));
    EXPECT_EQ(OnEngine([this] { return m_handler->GetRingtoneFilePath(); }), "before");
}

TEST_F(MediaControlsAudioTest, RingingPlaysTheChosenFileOnTheRingingDevice) {
    const std::string wav = m_dir.Path("tone.wav");
    zor::test::WriteWholeFile(wav, "RIFF");
    ASSERT_TRUE(OnEngine([&] { return m_controls->SetRingtoneFile(wav); }));
    EXPECT_TRUE(OnEngine([this] { return m_controls->StartRinging(); }));
    // The fake keeps the path it was told to play, so this follows the choice from the controls
    // through the handler to the device.
    EXPECT_EQ(m_speaker->tone, wav);
    EXPECT_TRUE(OnEngine([this] { return m_controls->StopRinging(); }));
    EXPECT_EQ(m_speaker->tone, "");

    // The ringing device is taken away only after the tone has stopped. With the render device
    // still in place, the failure below shows that ringing does not fall back to it.
    OnEngine([this] { m_handler->PutRinging(nullptr); });
    zor::log::test::RootCapture capture("mediacontrols-no-ringer");
    EXPECT_FALSE(OnEngine([this] { return m_controls->StartRinging(); }));
    EXPECT_TRUE(Logged(capture, "StartStopRinging: No ringing device.", Priority::Warn));
}

}  // namespace
