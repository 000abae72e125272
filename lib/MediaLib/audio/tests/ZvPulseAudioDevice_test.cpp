/*
 * Exercises playback, input metering, and device lookup and control against a PulseAudio server,
 * and checks results from outside through pactl, parec and recordings of the sink's monitor. Tests
 * that need the server skip with its log when it gives no address; the others check pure
 * calculations on tables. Players report their end from the play thread through a callback, which
 * StopCounter turns into something a test can wait for. Device tests load modules with Pactl first
 * and then call Find or FindAudio, which enumerate afresh and so see the new state.
 */
#include "zor/medialib/PulseFilePlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "SysfsFixture.h"
#include "TestFiles.h"
#include "zor/medialib/LocalNotifications.h"
#include "zor/medialib/PulseInputMeter.h"
#include "zor/medialib/ZvPulseAudioDevice.h"
#include "zor/medialib/ZvPulseAudioDeviceFinder.h"
#include "zor/platform/PulseIntrospect.h"

namespace {

using zor::platform::test::MakeToneFile;
using zor::platform::test::PulseAudioServer;
using zor::platform::test::RecordMonitor;
using zor::platform::test::ToneShare;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;

// Carries the end of a play from the play thread to the waiting test. It must outlive the player
// or device whose callback refers to it.
struct StopCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::chrono::steady_clock::time_point first;
    void Raise() {
        std::lock_guard lock(mutex);
        // Later raises still count, but the time stays that of the first one, which the duration
        // checks use.
        if (count++ == 0) {
            first = std::chrono::steady_clock::now();
        }
        changed.notify_all();
    }
    bool WaitFirst(std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        // The condition is on the count, so a raise that came before the wait is not lost. False
        // means the limit passed without one.
        return changed.wait_for(lock, limit, [&] { return count > 0; });
    }
};

// The tone's share in each 20 ms window, for a failure to show where the
// tone was missing (at the loop's seams, from the start, or throughout).
std::string WindowShares(const std::vector<std::int16_t>& samples, double hz) {
    // 20 ms at 48000 samples a second. A tail shorter than one window is left out.
    constexpr std::size_t kWindow = 960;
    std::string text = "shares per 20 ms:";
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        const std::vector<std::int16_t> window(samples.begin() + at,
                                               samples.begin() + at + kWindow);
        char share[16];
        std::snprintf(share, sizeof share, " %.2f", ToneShare(window, hz));
        text += share;
    }
    return text;
}

TEST(PulseFilePlayerRealPeer, ALoopingToneIsHeardPastTheFileAndStopsOnStop) {
    PulseAudioServer server;
    // An empty server string means there is nothing to connect to, so the test is skipped rather
    // than failed.
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    TempDir dir;
    const std::string ring = MakeToneFile(dir, "ring.wav", 1000, 0.3);
    StopCounter stops;
    zor::medialib::PulseFilePlayer player([&] { stops.Raise(); });
    ASSERT_TRUE(player.Play(PulseAudioServer::kSink, ring, true));
    EXPECT_TRUE(player.IsPlaying());
    // A second and a half of a 0.3 s file: heard throughout only when it loops.
    auto heard = RecordMonitor(dir, 1.5);
    // 1.5 s at 48000 samples a second. It is fatal because the tail below steps back 24000 samples
    // from the end.
    ASSERT_EQ(heard.size(), 72000u);
    // The last half second, from 1.0 s to 1.5 s, is well past the file's 0.3 s, so one pass of the
    // file could not fill it.
    const std::vector<std::int16_t> tail(heard.end() - 24000, heard.end());
    EXPECT_GT(ToneShare(tail, 1000), 0.6) << WindowShares(heard, 1000);
    // A second frequency as a control: a high share must mean this tone and not just any sound.
    EXPECT_LT(ToneShare(tail, 1500), 0.05);

    EXPECT_TRUE(player.Stop());
    EXPECT_FALSE(player.IsPlaying());
    // With nothing left to stop, Stop reports false; it does so without harm.
    EXPECT_FALSE(player.Stop());
    auto after = RecordMonitor(dir, 0.5);
    EXPECT_LT(ToneShare(after, 1000), 0.05);
    // A stop that the owner asked for is not reported as an end of play.
    EXPECT_EQ(stops.count, 0);
}

TEST(PulseFilePlayerRealPeer, ASinglePlayReportsItsEndOnceNearTheFilesLength) {
    PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    TempDir dir;
    const std::string file = MakeToneFile(dir, "once.wav", 700, 0.6);
    StopCounter stops;
    zor::medialib::PulseFilePlayer player([&] { stops.Raise(); });
    // Taken before Play, so the measured time includes opening the stream. The lower bound sits
    // just under the file's 0.6 s, while the upper one leaves generous time for a slow start.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.Play(PulseAudioServer::kSink, file, false));
    EXPECT_NEAR(player.Duration(), 0.6, 0.001);
    // Fatal on a timeout, since the first raise's time would then be unset.
    ASSERT_TRUE(stops.WaitFirst(std::chrono::seconds(10)));
    const double took = std::chrono::duration<double>(stops.first - start).count();
    EXPECT_GT(took, 0.55);
    EXPECT_LT(took, 3.0);
    // Still playing (silence) until stopped; the end is not raised again.
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(player.Stop());
    // Read after Stop, so that an end raised a second time during the silence or by the stop
    // itself would show.
    EXPECT_EQ(stops.count, 1);
}

// Play still succeeds for an unreadable file. The failure arrives as the ordinary end of play, so
// a caller waiting for the end is not left hanging.
TEST(PulseFilePlayerRealPeer, AFileThatCannotBeReadEndsASinglePlayAtOnce) {
    PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    TempDir dir;
    const std::string bad = dir.Write("bad.wav", "RIFF not really");
    StopCounter stops;
    zor::medialib::PulseFilePlayer player([&] { stops.Raise(); });
    ASSERT_TRUE(player.Play(PulseAudioServer::kSink, bad, false));
    EXPECT_TRUE(stops.WaitFirst(std::chrono::seconds(10)));
    EXPECT_TRUE(player.Stop());
    EXPECT_EQ(stops.count, 1);
}

// The end's slot stops the player on the play thread and goes on running;
// the owner, told the play has stopped, destroys the player meanwhile. The
// destruction waits for the slot, whose state lives in the player.
TEST(PulseFilePlayerRealPeer, DestroyingThePlayerWaitsForAnEndSlotThatStoppedIt) {
    PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    TempDir dir;
    const std::string bad = dir.Write("bad.wav", "RIFF not really");
    StopCounter stopped;
    std::atomic<bool> slotDone{false};
    // The callback has to be built before the player exists, so it reaches the player through this
    // pointer. It is filled in before Play, and thus before the callback can run.
    zor::medialib::PulseFilePlayer* raw = nullptr;
    // The string is captured by value and so lives in the callback that the player holds. If the
    // player were destroyed while the slot sleeps, the read of it afterwards would touch freed
    // memory.
    auto player = std::make_unique<zor::medialib::PulseFilePlayer>(
        [&raw, &stopped, &slotDone, state = std::string(64, 'x')] {
            // Called on the play thread itself, so Stop cannot wait for that thread to finish
            // here; that wait is left to the destructor.
            EXPECT_TRUE(raw->Stop());
            stopped.Raise();
            // Widens the window in which the owner lets go.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(state.size(), 64u);
            // The player's lock is free while its destruction waits here.
            EXPECT_FALSE(raw->Stop());
            slotDone.store(true);
        });
    raw = player.get();
    ASSERT_TRUE(player->Play(PulseAudioServer::kSink, bad, false));
    // From here the slot has stopped the player but is still asleep, which is the moment the owner
    // lets go.
    ASSERT_TRUE(stopped.WaitFirst(std::chrono::seconds(10)));
    EXPECT_FALSE(player->IsPlaying());
    player.reset();
    // The slot sets this as its last act, so finding it true right after the reset proves that the
    // destructor waited.
    EXPECT_TRUE(slotDone.load());
}

// Muting silences the output without stopping the play: the same looping play is recorded muted
// and then again after unmuting, with no second Play between.
TEST(PulseFilePlayerRealPeer, MutedOutputPlaysSilence) {
    PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    TempDir dir;
    const std::string ring = MakeToneFile(dir, "ring.wav", 1000, 0.3);
    zor::medialib::PulseFilePlayer player([] {});
    player.SetMuted(true);
    ASSERT_TRUE(player.Play(PulseAudioServer::kSink, ring, true));
    EXPECT_LT(ToneShare(RecordMonitor(dir, 0.6), 1000), 0.05);
    player.SetMuted(false);
    EXPECT_GT(ToneShare(RecordMonitor(dir, 0.6), 1000), 0.5);
    player.Stop();
}

// For each channel the level is half of maximum minus minimum, limited to 1, and the channels are
// then averaged. In the last case the interleaved channels span -0.2 to 0.2 and -0.4 to 0.4, so
// 0.2 and 0.4 average to 0.3.
TEST(PulseInputMeter, LevelIsHalfTheSpanAveragedOverChannels) {
    struct Case {
        std::vector<float> samples;
        unsigned channels;
        double level;
    };
    const std::vector<Case> cases = {
        {{}, 1, 0.0},
        {{0.25f, 0.25f, 0.25f}, 1, 0.0},       // DC has no span
        {{-0.5f, 0.5f, 0.0f}, 1, 0.5},         // a half-scale sine's peaks
        {{-1.0f, 1.0f}, 1, 1.0},               // full scale
        {{-3.0f, 3.0f}, 1, 1.0},               // over full scale is limited
        {{-0.5f, 0.0f, 0.5f, 0.0f}, 2, 0.25},  // one silent channel of two
        {{-0.2f, -0.4f, 0.2f, 0.4f}, 2, 0.3},
    };
    for (const auto& c : cases) {
        // LevelOf takes frames, not samples, hence the division. The empty case passes zero frames
        // and must give 0.
        EXPECT_NEAR(zor::medialib::PulseInputMeter::LevelOf(
                        c.samples.data(), c.samples.size() / c.channels, c.channels),
                    c.level, 1e-6);
    }
}

// Measures the same source twice, once with parec as an independent reference and once with the
// meter, and compares the two on the -100 to 0 scale.
TEST(PulseInputMeterRealPeer, TheSineSourceMetersAsParecsPeakSays) {
    PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    ASSERT_EQ(
        RunTool("pactl load-module module-sine-source source_name=sine rate=48000 2>&1").status, 0);
    TempDir dir;
    const std::string raw = dir.Path("sine.raw");
    // The source never ends, so head closes the pipe after 96000 bytes: 24000 mono float samples,
    // or half a second.
    RunTool(
        "parec --device=sine --latency-msec=20 --format=float32le --rate=48000 --channels=1 "
        "--raw | head -c 96000 > " +
            ShellQuote(raw),
        20);
    const std::string bytes = zor::test::ReadWholeFile(raw);
    // At least 1000 samples are needed for the peak to mean anything.
    ASSERT_GE(bytes.size(), 4000u);
    float peak = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float v;
        // Copied instead of cast, because the string's bytes need not be aligned for a float.
        std::memcpy(&v, bytes.data() + i, 4);
        peak = std::max(peak, std::fabs(v));
    }
    zor::medialib::PulseInputMeter meter;
    EXPECT_EQ(meter.Level(), 0.0);
    std::string error;
    ASSERT_TRUE(meter.Start("sine", error)) << error;
    EXPECT_TRUE(meter.IsRunning());
    // The first level arrives some time after Start, so this polls for up to about two seconds and
    // stops at the first non-zero value.
    for (int i = 0; i < 200 && meter.Level() == 0.0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Maps a level of 0 to 1 onto -100 to 0. The sine's level of about 0.5 gives 0.5 * 100 - 100 =
    // -50.
    const double ours = meter.Level() * 100 - 100;
    EXPECT_NEAR(ours, peak * 100 - 100, 2.0);
    EXPECT_NEAR(ours, -50, 3.0);
    meter.Stop();
    EXPECT_FALSE(meter.IsRunning());
    EXPECT_EQ(meter.Level(), 0.0);
    // A start on an unknown source fails and leaves the meter stopped, even though it ran before.
    EXPECT_FALSE(meter.Start("nothing", error));
    EXPECT_FALSE(meter.IsRunning());
}

// --- the device and the finder ---

bool Pactl(const std::string& arguments, std::string* out = nullptr) {
    // Error output is merged in, so what a failing pactl says also reaches the caller's string.
    const auto r = RunTool("pactl " + arguments + " 2>&1");
    if (out != nullptr) {
        *out = r.output;
    }
    return r.status == 0;
}

// Each call enumerates again, so the device reflects the server as it is now. The caller shares
// ownership, and the device outlives the finder that made it. Gives null when no device has the
// id.
std::shared_ptr<ZvDevice> Find(ZvDevice::DeviceCategory category, const std::string& uid) {
    ZvPulseAudioDeviceFinder finder(category, nullptr);
    std::vector<std::shared_ptr<ZvDevice>> devices;
    finder.EnumerateDevices(devices);
    for (auto& device : devices) {
        if (device->GetUniqueId() == uid) {
            return device;
        }
    }
    return nullptr;
}

std::shared_ptr<ZvPulseAudioDevice> FindAudio(ZvDevice::DeviceCategory category,
                                              const std::string& uid) {
    // A null from Find passes through the cast as null, so one check in the caller covers both a
    // missing device and one of another type.
    return std::dynamic_pointer_cast<ZvPulseAudioDevice>(Find(category, uid));
}

// Each test gets its own fixture object with its own server and directory members. A skip in SetUp
// also keeps the test body from running, so the bodies can use the server without asking again.
class PulseDeviceRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (m_server.Server().empty()) {
            GTEST_SKIP() << m_server.Log();
        }
    }
    PulseAudioServer m_server;
    TempDir m_dir;
};

TEST_F(PulseDeviceRealPeer, FindersListSinksAndSourcesWithoutMonitors) {
    // A null sink brings a monitor source with it, so loading this also gives the capture finder
    // something it has to leave out.
    ASSERT_TRUE(
        Pactl("load-module module-null-sink sink_name=desk "
              "sink_properties=device.description=Desk_Speaker"));
    ASSERT_TRUE(
        Pactl("load-module module-null-source source_name=headset "
              "description=Headset_Mic"));
    struct Row {
        ZvDevice::DeviceCategory category;
        std::vector<std::string> uids;
    };
    for (const Row& row : {Row{ZvDevice::AUDIO_RENDER, {"spk", "desk"}},
                           Row{ZvDevice::AUDIO_CAPTURE, {"mic", "headset"}}}) {
        ZvPulseAudioDeviceFinder finder(row.category, nullptr);
        std::vector<std::shared_ptr<ZvDevice>> devices;
        finder.EnumerateDevices(devices);
        // Compared as a list, so the order counts too: the devices present at the start come
        // before the ones just loaded.
        std::vector<std::string> uids;
        for (auto& device : devices) {
            uids.push_back(device->GetUniqueId());
            EXPECT_EQ(device->GetCategory(), row.category);
            EXPECT_FALSE(device->IsInternal());
            EXPECT_EQ(device->GetCompositeIdentifier(), "");
            EXPECT_EQ(device->GetUniqueId().find(".monitor"), std::string::npos);
        }
        EXPECT_EQ(uids, row.uids);
    }
    EXPECT_EQ(Find(ZvDevice::AUDIO_RENDER, "desk")->GetName(), "Desk_Speaker");
    EXPECT_EQ(Find(ZvDevice::AUDIO_CAPTURE, "headset")->GetName(), "Headset_Mic");
    // Loaded after the loop above, whose expected lists do not contain it. The properties stand in
    // for real hardware: the transport and model are read from them.
    ASSERT_TRUE(
        Pactl("load-module module-null-sink sink_name=usbspk "
              "'sink_properties=\"device.bus=usb device.product.id=0a44\"'"));
    // The flag selects the direction, true for sinks and false for sources; the same name or index
    // has to be looked up with the right one.
    const std::uint32_t usb = ZvPulseAudioDeviceFinder::getAudioDeviceIDFromUID("usbspk", true);
    EXPECT_EQ(ZvPulseAudioDeviceFinder::getAudioDeviceTransportType(usb, true),
              zor::platform::PulseTransport::Usb);
    EXPECT_EQ(ZvPulseAudioDeviceFinder::getAudioDeviceModelUniqueID(usb, true), "0a44");
    EXPECT_EQ(ZvPulseAudioDeviceFinder::getAudioDeviceUniqueID(usb, true), "usbspk");
    // An index with no device behind it gives Other instead of an error.
    EXPECT_EQ(ZvPulseAudioDeviceFinder::getAudioDeviceTransportType(usb + 100, true),
              zor::platform::PulseTransport::Other);
    // Null devices have no card, so no related device.
    EXPECT_EQ(ZvPulseAudioDeviceFinder::get_related_device(usb, true),
              zor::platform::kPulseNoIndex);
    // The audio unit's directory: indices of capture devices only.
    ZvPulseAudioDeviceFinder directory(ZvDevice::AUDIO_CAPTURE, nullptr);
    const auto ids = directory.CaptureDeviceIds();
    // The microphone and the headset, without the monitors of the three sinks.
    EXPECT_EQ(ids.size(), 2u);
    const std::uint32_t headset = directory.DeviceIdOfUniqueId(false, "headset");
    EXPECT_NE(std::find(ids.begin(), ids.end(), headset), ids.end());
    EXPECT_EQ(directory.DeviceName(false, headset), "Headset_Mic");
    EXPECT_EQ(directory.DeviceIdOfUniqueId(true, "nothing"),
              zor::medialib::AudioDeviceDirectory::kNoAudioDevice);
    // Categories other than audio get no finder at all.
    EXPECT_EQ(ZvPulseAudioDeviceFinder::Create(ZvDevice::VIDEO_CAPTURE, nullptr), nullptr);
    EXPECT_EQ(ZvPulseAudioDeviceFinder::Create(ZvDevice::HUMAN_INTERFACE, nullptr), nullptr);
}

// The default flag is checked on devices found anew after each change, and the finder's own
// default lookup and the static isDefault have to agree with it.
TEST_F(PulseDeviceRealPeer, SetDefaultSinkSetsTheDefaultFlag) {
    ASSERT_TRUE(Pactl("load-module module-null-sink sink_name=desk"));
    ASSERT_TRUE(Pactl("set-default-sink desk"));
    EXPECT_TRUE(Find(ZvDevice::AUDIO_RENDER, "desk")->IsDefault());
    EXPECT_FALSE(Find(ZvDevice::AUDIO_RENDER, "spk")->IsDefault());
    ZvPulseAudioDeviceFinder finder(ZvDevice::AUDIO_RENDER, nullptr);
    auto fallback = finder.GetDefaultDevice();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->GetUniqueId(), "desk");
    ASSERT_TRUE(Pactl("set-default-sink spk"));
    EXPECT_TRUE(Find(ZvDevice::AUDIO_RENDER, "spk")->IsDefault());
    EXPECT_TRUE(ZvPulseAudioDeviceFinder::isDefault("spk", true));
}

TEST_F(PulseDeviceRealPeer, VolumesAndMutesGoBothWaysWithPactl) {
    auto speaker = FindAudio(ZvDevice::AUDIO_RENDER, "spk");
    auto mic = FindAudio(ZvDevice::AUDIO_CAPTURE, "mic");
    ASSERT_TRUE(speaker && mic);
    std::string out;
    // Covers both ends of the range and values in between, so that a percentage lost in rounding
    // on its way through the server's own volume unit shows up as one off.
    for (long percent : {0L, 1L, 37L, 40L, 99L, 100L}) {
        ASSERT_TRUE(Pactl("set-sink-volume spk " + std::to_string(percent) + "%"));
        long volume = -1;
        EXPECT_TRUE(speaker->GetOutputVolume(volume));
        EXPECT_EQ(volume, percent);
        ASSERT_TRUE(Pactl("set-source-volume mic " + std::to_string(percent) + "%"));
        EXPECT_TRUE(mic->GetInputVolume(volume));
        EXPECT_EQ(volume, percent);
    }
    EXPECT_TRUE(speaker->SetOutputVolume(64));
    ASSERT_TRUE(Pactl("get-sink-volume spk", &out));
    EXPECT_NE(out.find(" 64% "), std::string::npos) << out;
    EXPECT_TRUE(mic->SetInputVolume(71L));
    ASSERT_TRUE(Pactl("get-source-volume mic", &out));
    EXPECT_NE(out.find(" 71% "), std::string::npos) << out;
    int agc = 0;
    // The cast selects the getter that takes an int through the InputVolumeControl interface; it
    // has to report the same volume as the one that takes a long.
    EXPECT_TRUE(static_cast<zor::medialib::InputVolumeControl&>(*mic).GetInputVolume(agc));
    EXPECT_EQ(agc, 71);
    // Each direction on its own device only.
    long ignored = 0;
    EXPECT_FALSE(speaker->GetInputVolume(ignored));
    EXPECT_FALSE(mic->GetOutputVolume(ignored));

    // Starts from a mute set by pactl, has the device clear it, and asks pactl again, so both
    // directions are covered.
    bool mute = true;
    ASSERT_TRUE(Pactl("set-sink-mute spk 1"));
    EXPECT_TRUE(speaker->GetMasterOutputMute(mute));
    EXPECT_TRUE(mute);
    EXPECT_TRUE(speaker->SetMute(false));
    ASSERT_TRUE(Pactl("get-sink-mute spk", &out));
    EXPECT_NE(out.find("Mute: no"), std::string::npos) << out;
    // The software mute leaves the device alone.
    EXPECT_TRUE(speaker->SetOutputMute(true));
    EXPECT_TRUE(speaker->GetOutputMute(mute));
    EXPECT_TRUE(mute);
    EXPECT_FALSE(speaker->GetMute());

    EXPECT_TRUE(speaker->MixerInitialize());
    // The mixer id is built from the direction and the server's index for the device, and goes
    // back to 0 when the mixer is let go.
    EXPECT_EQ(speaker->mixer_device_id.load(),
              zor::platform::PulseMixerControlId(
                  true, ZvPulseAudioDeviceFinder::getAudioDeviceIDFromUID("spk", true)));
    EXPECT_TRUE(speaker->MixerUninitialize());
    EXPECT_EQ(speaker->mixer_device_id.load(), 0u);
}

TEST_F(PulseDeviceRealPeer, OutputChangesPostTheirLocalNotifications) {
    auto speaker = FindAudio(ZvDevice::AUDIO_RENDER, "spk");
    ASSERT_TRUE(speaker);
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> posted;
    // Takes a lock because the observer need not run on the test's own thread.
    auto record = [&](const std::string& name, bool value) {
        std::lock_guard lock(mutex);
        posted.emplace_back(name, value);
    };
    const int a = zor::medialib::LocalNotifications::AddObserver(kLyncVolumeNotification, record);
    const int b = zor::medialib::LocalNotifications::AddObserver(
        zor::medialib::kLyncMuteNotification, record);
    // Sets the volume from outside first, so the next call asks for the value already in force.
    // The change to 30 is the one that posts.
    ASSERT_TRUE(Pactl("set-sink-volume spk 50%"));
    EXPECT_TRUE(speaker->SetOutputVolume(50));  // unchanged: nothing posted
    EXPECT_TRUE(speaker->SetOutputVolume(30));
    EXPECT_TRUE(speaker->SetOutputMute(true));
    EXPECT_TRUE(speaker->SetOutputMute(false));
    // The observer refers to locals of this test, so both registrations must go before the test
    // returns.
    zor::medialib::LocalNotifications::RemoveObserver(a);
    zor::medialib::LocalNotifications::RemoveObserver(b);
    const std::vector<std::pair<std::string, bool>> expected = {
        {kLyncVolumeNotification, true},
        {zor::medialib::kLyncMuteNotification, true},
        {zor::medialib::kLyncMuteNotification, false},
    };
    // The order matters as well: the volume change, then mute on, then mute off.
    EXPECT_EQ(posted, expected);
}

TEST_F(PulseDeviceRealPeer, ARingToneLoopsUntilStopPlayingTone) {
    const std::string ring = MakeToneFile(m_dir, "ring.wav", 1000, 0.3);
    auto speaker = FindAudio(ZvDevice::AUDIO_RENDER, "spk");
    auto mic = FindAudio(ZvDevice::AUDIO_CAPTURE, "mic");
    ASSERT_TRUE(speaker && mic);
    // Tones and files are refused on a capture device, and stopping with nothing playing reports
    // false.
    EXPECT_FALSE(mic->StartPlayingTone(ZvAudioDevice::DialTone, ring));
    EXPECT_FALSE(mic->PlayAudioFile(ring, false));
    EXPECT_FALSE(speaker->StopPlayingTone());

    ASSERT_TRUE(speaker->StartPlayingTone(ZvAudioDevice::RingTone, ring));
    EXPECT_TRUE(speaker->IsTonePlaying());
    // One tone at a time: a second start is refused and does not replace the first, whose sound is
    // recorded next.
    EXPECT_FALSE(speaker->StartPlayingTone(ZvAudioDevice::DialTone, ring));
    auto heard = RecordMonitor(m_dir, 1.5);
    ASSERT_EQ(heard.size(), 72000u);
    // The last half second of the recording, where a single pass of the 0.3 s file would long be
    // over.
    EXPECT_GT(ToneShare({heard.end() - 24000, heard.end()}, 1000), 0.6);

    EXPECT_TRUE(speaker->StopPlayingTone());
    EXPECT_FALSE(speaker->IsTonePlaying());
    EXPECT_LT(ToneShare(RecordMonitor(m_dir, 0.5), 1000), 0.05);
    // Stopped, a tone may start again.
    EXPECT_TRUE(speaker->StartPlayingTone(ZvAudioDevice::DialTone, ring));
    EXPECT_TRUE(speaker->StopPlayingTone());
}

TEST_F(PulseDeviceRealPeer, ASinglePlayRaisesPlaybackStoppedOnceWithTheDevice) {
    const std::string file = MakeToneFile(m_dir, "once.wav", 700, 0.5);
    auto speaker = FindAudio(ZvDevice::AUDIO_RENDER, "spk");
    ASSERT_TRUE(speaker);
    StopCounter stops;
    std::shared_ptr<ZvDevice> reported;
    // The device is stored before the raise, whose lock also publishes it, so the test reads a
    // complete value once the wait returns.
    speaker->playback_stopped.connect([&](const std::shared_ptr<ZvDevice>& device) {
        reported = device;
        stops.Raise();
    });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(speaker->PlayAudioFile(file, false));
    ASSERT_TRUE(stops.WaitFirst(std::chrono::seconds(10)));
    const double took = std::chrono::duration<double>(stops.first - start).count();
    EXPECT_GT(took, 0.45);
    EXPECT_LT(took, 3.0);
    // The end of the file does not end the play: the device counts as playing until it is stopped,
    // and StopAudioFile therefore still finds something to stop.
    EXPECT_TRUE(speaker->IsTonePlaying());
    EXPECT_TRUE(speaker->StopAudioFile(file));
    EXPECT_EQ(stops.count, 1);
    // The signal hands over the very device that was played, not a copy of it.
    EXPECT_EQ(reported, speaker);
}

// Checks that a device can be destroyed as a result of its own signal. After the slot drops the
// test's pointer, the signal's argument keeps the device alive until the slot has returned.
TEST_F(PulseDeviceRealPeer, ASlotMayLetGoOfTheLastOwnerOfTheDevice) {
    const std::string file = MakeToneFile(m_dir, "short.wav", 700, 0.1);
    auto holder = FindAudio(ZvDevice::AUDIO_RENDER, "spk");
    ASSERT_TRUE(holder);
    // Watches the device without owning it, so it does not itself prevent the destruction it is
    // there to see.
    std::weak_ptr<ZvDevice> watched = holder;
    StopCounter stops;
    holder->playback_stopped.connect([&](const std::shared_ptr<ZvDevice>&) {
        holder.reset();  // the signal's argument is now the last owner
        stops.Raise();
    });
    ASSERT_TRUE(holder->PlayAudioFile(file, false));
    ASSERT_TRUE(stops.WaitFirst(std::chrono::seconds(10)));
    // The raise comes before the slot returns, so the device may live a little longer; allow it up
    // to about five seconds.
    for (int i = 0; i < 500 && !watched.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(watched.expired());
}

TEST_F(PulseDeviceRealPeer, TheSineSourceMetersAboutMinus50) {
    ASSERT_TRUE(Pactl("load-module module-sine-source source_name=sine rate=48000"));
    auto sine = FindAudio(ZvDevice::AUDIO_CAPTURE, "sine");
    auto speaker = FindAudio(ZvDevice::AUDIO_RENDER, "spk");
    ASSERT_TRUE(sine && speaker);
    // Only the capture device offers an input level; the speaker has no indicators.
    EXPECT_EQ(sine->GetIndicators(), ZvDevice::INPUT_LEVEL);
    EXPECT_EQ(speaker->GetIndicators(), 0);
    // -100 is the reading of a device that is not metering, whether it could meter or not.
    EXPECT_EQ(sine->QueryMeteringValue(ZvDevice::INPUT_LEVEL), -100.0);
    EXPECT_EQ(speaker->QueryMeteringValue(ZvDevice::INPUT_LEVEL), -100.0);
    EXPECT_FALSE(speaker->EnableMetering(ZvDevice::INPUT_LEVEL));
    EXPECT_FALSE(sine->EnableMetering(ZvDevice::OUTPUT_LEVEL));
    // Disabling what was never enabled reports false.
    EXPECT_FALSE(sine->DisableMetering(ZvDevice::INPUT_LEVEL));

    ASSERT_TRUE(sine->EnableMetering(ZvDevice::INPUT_LEVEL));
    // Enabling twice is accepted but not counted: the single disable further down turns metering
    // off.
    EXPECT_TRUE(sine->EnableMetering(ZvDevice::INPUT_LEVEL));
    EXPECT_TRUE(sine->IsMeteringEnabled(ZvDevice::INPUT_LEVEL));
    // Waits for the first real reading, which replaces -100, for up to about two seconds.
    for (int i = 0; i < 200 && sine->QueryMeteringValue(ZvDevice::INPUT_LEVEL) == -100.0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NEAR(sine->QueryMeteringValue(ZvDevice::INPUT_LEVEL), -50.0, 3.0);
    EXPECT_TRUE(sine->DisableMetering(ZvDevice::INPUT_LEVEL));
    EXPECT_FALSE(sine->IsMeteringEnabled(ZvDevice::INPUT_LEVEL));
    EXPECT_EQ(sine->QueryMeteringValue(ZvDevice::INPUT_LEVEL), -100.0);

    // A source that went away does not meter.
    ZvPulseAudioDevice gone(ZvDevice::AUDIO_CAPTURE);
    gone.SetUniqueId("gone");
    EXPECT_FALSE(gone.EnableMetering(ZvDevice::INPUT_LEVEL));
    EXPECT_FALSE(gone.IsMeteringEnabled(ZvDevice::INPUT_LEVEL));
}

// Covers what each call returns when the server has no such sink. Reads and mutes report failure,
// but setting the volume and initializing the mixer succeed, the latter leaving the id at 0.
TEST_F(PulseDeviceRealPeer, ASpeakerThatWentAwayFailsQuietly) {
    ZvPulseAudioDevice gone(ZvDevice::AUDIO_RENDER);
    gone.SetUniqueId("gone");
    long volume = -1;
    EXPECT_FALSE(gone.GetOutputVolume(volume));
    EXPECT_FALSE(gone.GetMasterOutputVolume(volume));
    EXPECT_TRUE(gone.SetOutputVolume(10));  // nothing to change
    EXPECT_FALSE(gone.SetMute(true));
    EXPECT_FALSE(gone.GetMute());
    EXPECT_TRUE(gone.MixerInitialize());
    EXPECT_EQ(gone.mixer_device_id.load(), 0u);
    const std::string ring = MakeToneFile(m_dir, "ring.wav", 1000, 0.2);
    EXPECT_FALSE(gone.PlayAudioFile(ring, true));
    // A failed start leaves nothing playing: the next tone is not refused
    // for it.
    EXPECT_FALSE(gone.IsTonePlaying());
    EXPECT_FALSE(gone.StopAudioFile(ring));
    EXPECT_FALSE(gone.StartPlayingTone(ZvAudioDevice::RingTone, ring));
    EXPECT_FALSE(gone.IsTonePlaying());
}

// When a requested volume falls on the same decibel step as the current one, the device would not
// move. InputVolumeTarget then aims one dB past that step in the wanted direction, and otherwise
// returns the request as asked.
TEST(ZvPulseAudioDevice, InputVolumeStepsPastACoarseDecibelScale) {
    // 2 dB steps: 50 % and 51 % fall on the same step.
    auto toDb = [](double scalar, double& dB) {
        if (scalar <= 0) {
            return false;
        }
        // Rounds to even decibels: 0.50 is -6.02 dB and 0.51 is -5.85 dB, and both become -6,
        // while 0.80 is -1.94 dB and becomes -2.
        dB = 2.0 * std::round(20 * std::log10(scalar) / 2.0);
        return true;
    };
    // The way back is not rounded, so the expected values can be given exactly: -5 dB is about
    // 0.562 and -7 dB about 0.447.
    auto fromDb = [](double dB, double& scalar) {
        scalar = std::pow(10.0, dB / 20);
        return true;
    };
    auto failing = [](double, double&) { return false; };

    double at50 = 0;
    // Gives -6, the step that 49, 50 and 51 % share.
    toDb(0.5, at50);
    struct Case {
        long current, requested;
        bool convert;
        double scalar;
    };
    const std::vector<Case> cases = {
        {50, 50, true, 0.50},
        {50, 51, true, std::pow(10.0, (at50 + 1) / 20)},  // one dB above
        {50, 49, true, std::pow(10.0, (at50 - 1) / 20)},  // one dB below
        {50, 80, true, 0.80},                             // different dB: as asked
        {50, 51, false, 0.51},                            // no dB scale: as asked
        {0, 1, true, 0.01},                               // 0 % has no dB
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ZvPulseAudioDevice::InputVolumeTarget(
                        c.current, c.requested,
                        c.convert ? std::function<bool(double, double&)>(toDb)
                                  : std::function<bool(double, double&)>(failing),
                        fromDb),
                    c.scalar, 1e-9)
            << c.current << " -> " << c.requested;
    }
}

TEST(ZvPulseAudioDevice, IdentityAndEquality) {
    ZvPulseAudioDevice a(ZvDevice::AUDIO_RENDER);
    ZvPulseAudioDevice b(ZvDevice::AUDIO_RENDER);
    ZvPulseAudioDevice none(ZvDevice::VIDEO_CAPTURE);
    // A category that is not audio is not kept; the device ends up undefined.
    EXPECT_EQ(none.GetCategory(), ZvDevice::UNDEFINED);
    for (auto* d : {&a, &b}) {
        d->SetUniqueId("spk");
        d->SetName("Speaker");
    }
    EXPECT_TRUE(a.isEqual(&b));
    // Ids are compared with their case, so this one letter change of case is enough to make the
    // devices differ.
    b.SetUniqueId("SPK");
    EXPECT_FALSE(a.isEqual(&b));
    EXPECT_FALSE(a.isEqual(nullptr));
    EXPECT_EQ(a.GetGuid(), nullptr);
    EXPECT_FALSE(a.IsInternal());
    a.SetInternal(true);
    EXPECT_TRUE(a.IsInternal());
    // -1 stands for no volume remembered yet. Setting 42 percent then stores it as the fraction
    // 0.42.
    EXPECT_EQ(a.GetRememberedMasterVolume(), -1.0f);
    EXPECT_TRUE(a.SetMasterOutputVolume(42));
    EXPECT_FLOAT_EQ(a.GetRememberedMasterVolume(), 0.42f);
    EXPECT_TRUE(a.SetMasterOutputMute(true));
}

// Fills in the fields that most rows need. Those left at their defaults, such as the sysfs path,
// the monitored sink or the description, are set by the caller where they matter.
zor::platform::PulseDeviceDetails Details(bool playback, std::uint32_t index, std::string name,
                                          std::uint32_t card, std::string bus,
                                          std::string formFactor = "") {
    zor::platform::PulseDeviceDetails d;
    d.playback = playback;
    d.index = index;
    d.name = std::move(name);
    d.card = card;
    d.bus = std::move(bus);
    d.formFactor = std::move(formFactor);
    return d;
}

TEST(ZvPulseAudioDeviceFinder, TransportAndNames) {
    using zor::platform::PulseTransport;
    struct Row {
        const char* bus;
        const char* formFactor;
        PulseTransport transport;
    };
    // The bus decides for USB, Bluetooth and PCI, even when the form factor says headset. Without
    // a bus, an internal form factor still means built in, and an unknown bus falls through to
    // Other.
    for (const Row& row :
         {Row{"usb", "headset", PulseTransport::Usb},
          Row{"bluetooth", "headset", PulseTransport::Bluetooth},
          Row{"pci", "", PulseTransport::BuiltIn}, Row{"", "internal", PulseTransport::BuiltIn},
          Row{"", "", PulseTransport::Other}, Row{"firewire", "speaker", PulseTransport::Other}}) {
        EXPECT_EQ(zor::platform::PulseTransportOf(row.bus, row.formFactor), row.transport)
            << row.bus << "/" << row.formFactor;
    }
    auto d = Details(true, 1, "alsa_output.pci", 0, "pci");
    d.description = "Built-in Audio Analog Stereo";
    EXPECT_EQ(ZvPulseAudioDeviceFinder::DisplayName(d), "Built-in Audio Analog Stereo");
    // The active port's description wins over the device's own, so the name follows what is
    // plugged in.
    d.activePortDescription = "Headphones";
    EXPECT_EQ(ZvPulseAudioDeviceFinder::DisplayName(d), "Headphones");
}

TEST(ZvPulseAudioDeviceFinder, PairsOnOneCardShareTheCaptureFirstIdentifier) {
    zor::test::SysfsFixture sys;
    const std::string headsetCard = sys.AddCompositeHeadset();
    const zor::platform::SysfsTree tree(sys.Root());
    // Card 5 appears in neither list below. The identifier of these two halves therefore has to
    // come from their shared sysfs path, not from finding a partner.
    auto usbHeadsetIn = Details(false, 10, "usb.headset.in", 5, "usb");
    usbHeadsetIn.sysfsPath = headsetCard;
    auto usbHeadsetOut = Details(true, 11, "usb.headset.out", 5, "usb");
    usbHeadsetOut.sysfsPath = headsetCard;
    // Has a path like the headset's, but the fixture tree contains no such device, so nothing can
    // be read for it.
    auto usbElsewhere = Details(true, 12, "usb.gone", 6, "usb");
    usbElsewhere.sysfsPath = "/devices/pci0000:00/0000:00:14.0/usb9/9-9/9-9:1.0/sound/card9";
    const std::vector<zor::platform::PulseDeviceDetails> sinks = {
        Details(true, 0, "bt.sink", 7, "bluetooth"),
        Details(true, 1, "pci.sink", 2, "pci"),
        Details(true, 2, "null", zor::platform::kPulseNoIndex, ""),
    };
    // Sits on the same card as pci.source and comes first in the list, so a search by card alone
    // would pick it. Its monitorOf names the index of pci.sink, which is what rules it out.
    auto monitor = Details(false, 9, "pci.sink.monitor", 2, "pci");
    monitor.monitorOf = 1;
    const std::vector<zor::platform::PulseDeviceDetails> sources = {
        monitor,
        Details(false, 3, "bt.source", 7, "bluetooth"),
        Details(false, 4, "pci.source", 2, "pci"),
        Details(false, 5, "usb.source", 4, "usb"),
        Details(false, 6, "lonely.bt", 8, "bluetooth"),
    };
    // The other list holds the devices of the opposite direction, in which the partner on the same
    // card is looked for.
    struct Row {
        ZvDevice::DeviceCategory category;
        zor::platform::PulseDeviceDetails device;
        const std::vector<zor::platform::PulseDeviceDetails>* other;
        std::string composite;
    };
    // The identifier is the capture id followed directly by the render id, whichever half is
    // asked: bt.source and bt.sink give the same text from both sides, so the two can be matched
    // by comparing strings.
    const std::vector<Row> rows = {
        {ZvDevice::AUDIO_CAPTURE, sources[1], &sinks, "bt.sourcebt.sink"},
        {ZvDevice::AUDIO_RENDER, sinks[0], &sources, "bt.sourcebt.sink"},
        // The monitor of the built-in sink is not its related device.
        {ZvDevice::AUDIO_RENDER, sinks[1], &sources, "pci.sourcepci.sink"},
        {ZvDevice::AUDIO_CAPTURE, sources[2], &sinks, "pci.sourcepci.sink"},
        {ZvDevice::AUDIO_CAPTURE, sources[4], &sinks, ""},  // no other half
        {ZvDevice::AUDIO_RENDER, sinks[2], &sources, ""},   // no card
        {ZvDevice::AUDIO_CAPTURE, sources[3], &sinks, ""},  // USB without sysfs path
        // Both halves of a composite USB headset: its USB path.
        {ZvDevice::AUDIO_CAPTURE, usbHeadsetIn, &sinks, "0x1200000046d0a44"},
        {ZvDevice::AUDIO_RENDER, usbHeadsetOut, &sources, "0x1200000046d0a44"},
        {ZvDevice::AUDIO_RENDER, usbElsewhere, &sources, ""},  // no USB device there
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ZvPulseAudioDeviceFinder::CompositeIdentifier(row.category, row.device,
                                                                *row.other, tree),
                  row.composite)
            << row.device.name;
    }
}

// The general factory functions are expected to hand out the PulseAudio types. They return plain
// pointers that the caller owns, hence the immediate wrapping.
TEST(ZvPulseAudioDeviceFinder, TheDeviceModelMakesPulseAudioFindersAndDevices) {
    for (auto category : {ZvDevice::AUDIO_CAPTURE, ZvDevice::AUDIO_RENDER}) {
        std::unique_ptr<ZvDeviceFinder> finder(CreateDeviceFinder(category, nullptr));
        EXPECT_NE(dynamic_cast<ZvPulseAudioDeviceFinder*>(finder.get()), nullptr);
        std::unique_ptr<ZvAudioDevice> device(CreateAudioDevice(category));
        // Fatal when the type is wrong or the pointer null, since the next line uses the device.
        ASSERT_NE(dynamic_cast<ZvPulseAudioDevice*>(device.get()), nullptr);
        EXPECT_EQ(device->GetCategory(), category);
    }
    // There is no audio device for a video category, so null comes back and nothing needs freeing.
    EXPECT_EQ(CreateAudioDevice(ZvDevice::VIDEO_CAPTURE), nullptr);
}

}  // namespace
