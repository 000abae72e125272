/*
 * Exercises the desktop handler's audio and camera paths against fake devices, and checks what it
 * returned, what the devices were asked to do and which signals it emitted. The fixture builds and
 * destroys the handler on the dispatcher, and feeds the connected signals into one list of
 * strings, so a single comparison covers kind, value and order. Calls into the handler go through
 * OnDispatcher, except for device reports, which the test body makes directly and whose posted
 * work Announced() waits for. Devices come in either through Select and SelectRinger, which take
 * the full selection path, or by a direct write to the handler's device map, which skips it. Most
 * scenarios are tables of rows run in a loop, so state left by one row must be cleared or replaced
 * before the next.
 */
#include "MediaEngineLib/DesktopSWEPHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FakeDevices.h"
#include "LogCapture.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/Session.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/medialib/ZvAudioDevice.h"
#include "zor/medialib/ZvHumanInterfaceDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/sip/PointCall.h"

namespace {

namespace zm = zor::medialib;
using zor::mediaengine::test::FakeDevice;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakeMediaControls;

// The handler is constructed with this name and the LogCapture objects are given the same one, so
// the two must stay equal for the message counts to concern the handler under test.
constexpr const char* kHandlerName = "test.ringhandler";

// A speaker or microphone whose answers the test sets and whose calls it
// reads back.
class FakeAudioDevice : public ZvAudioDevice {
public:
    FakeAudioDevice(DeviceCategory category, const std::string& id, const std::string& name)
        : ZvAudioDevice(category) {
        SetUniqueId(id);
        SetName(name);
    }

    const char* GetGuid() const override { return nullptr; }
    void SetGuid(const char*) override {}
    void SetDrvName(const char*) override {}
    bool SetInputVolume(long v) override {
        // The request is recorded before failSet is looked at, so a refused attempt still shows up
        // in inputSets while inputVolume keeps its old value. The pending-volume test relies on
        // this: one refused and one accepted attempt leave {70, 70}.
        inputSets.push_back(v);
        if (failSet) {
            return false;
        }
        inputVolume = v;
        return true;
    }
    bool GetInputVolume(long& v) override {
        // The stored value is written even when failGet is set, so failure is signalled by the
        // return value alone.
        v = inputVolume;
        return !failGet;
    }
    bool SetOutputVolume(long v) override {
        // As with the input volume, attempts are logged first and the stored level changes only on
        // success. Comparing outputSets of two device objects therefore shows which of them was
        // written to.
        outputSets.push_back(v);
        if (failSet) {
            return false;
        }
        outputVolume = v;
        return true;
    }
    bool GetOutputVolume(long& v) override {
        v = outputVolume;
        return !failGet;
    }
    bool SetOutputMute(bool m) override {
        // A repeated mute would add a second entry here, which is how a test can tell that the
        // handler skipped the device when it was already muted.
        muteSets.push_back(m);
        if (failSet) {
            return false;
        }
        muted = m;
        return true;
    }
    bool GetOutputMute(bool& m) override {
        m = muted;
        return !failGet;
    }
    // Master volume and mute answer false throughout, so this device offers no master control and
    // only the per-device values above can change.
    bool GetMasterOutputVolume(long&) override { return false; }
    bool SetMasterOutputVolume(long) override { return false; }
    bool GetMasterOutputMute(bool&) override { return false; }
    bool SetMasterOutputMute(bool) override { return false; }
    bool PlayAudioFile(const std::string& path, bool loop) override {
        plays.emplace_back(path, loop);
        return true;
    }
    bool StopAudioFile(const std::string&) override { return true; }
    bool StartPlayingTone(ToneType tone, const std::string& path) override {
        // A start while a tone is already playing is refused and leaves no trace in tones, so that
        // list holds accepted starts only.
        if (playing) {
            return false;
        }
        playing = true;
        tones.emplace_back(tone, path);
        return true;
    }
    bool StopPlayingTone() override {
        // The result tells whether a tone was really playing, but toneStops grows on idle stops as
        // well. A count of 1 thus means that exactly one stop reached the device, not merely that
        // it ended up silent.
        const bool was = playing;
        playing = false;
        ++toneStops;
        return was;
    }
    bool IsTonePlaying() const override { return playing; }
    bool MixerInitialize() override {
        // Counting both mixer calls lets a test check that a device is initialised once when
        // chosen as ringer and uninitialised once when replaced.
        ++mixerInits;
        return true;
    }
    bool MixerUninitialize() override {
        ++mixerUninits;
        return true;
    }

    long inputVolume = 0;
    long outputVolume = 0;
    bool muted = false;
    bool failSet = false;
    bool failGet = false;
    bool playing = false;
    int toneStops = 0;
    int mixerInits = 0;
    int mixerUninits = 0;
    std::vector<long> inputSets;
    std::vector<long> outputSets;
    std::vector<bool> muteSets;
    std::vector<std::pair<std::string, bool>> plays;
    std::vector<std::pair<ToneType, std::string>> tones;
};

}  // namespace

namespace {

using Type = KDDeviceType;

// Media controls that offer the ringing files, replacement devices and the
// human-interface devices the test sets.
class RingMediaControls : public FakeMediaControls {
public:
    std::string GetRingtoneFile() const override { return ringtone; }
    std::string GetDefaultDialtoneFile() const override { return dialTone; }
    std::shared_ptr<ZvDevice> select_another_device(std::shared_ptr<ZvDevice> failed,
                                                    KDDeviceType type) override {
        // The request is logged before the list of offers is consulted, so asked also holds
        // requests that got nothing. Offers are handed out front to back and used up: with {bad2,
        // good}, the request for bad1 receives bad2 and the request for bad2 receives good. A null
        // entry is consumed like any other, and an exhausted list answers null.
        asked.emplace_back(failed, type);
        if (offers.empty()) {
            return nullptr;
        }
        auto next = offers.front();
        offers.erase(offers.begin());
        return next;
    }
    void GetAvailableHumanInterfaceDevices(
        std::vector<std::shared_ptr<ZvDevice>>& devices) const override {
        // Devices are appended and the caller's list is not cleared, so entries already in it
        // survive.
        devices.insert(devices.end(), hids.begin(), hids.end());
    }

    std::string ringtone;
    std::string dialTone;
    std::vector<std::shared_ptr<ZvDevice>> offers;
    // Holding shared pointers keeps the refused devices alive after the handler has dropped them,
    // so their ids can still be read at the end of a row.
    std::vector<std::pair<std::shared_ptr<ZvDevice>, KDDeviceType>> asked;
    std::vector<std::shared_ptr<ZvDevice>> hids;
};

// A headset's HID part that says it cancels echo itself.
class EchoCancellingHid : public zor::mediaengine::test::FakeHidDevice {
public:
    EchoCancellingHid(const std::string& composite, bool aec)
        : FakeHidDevice("/dev/hidraw9", "Headset"), m_aec(aec) {
        // The path and name are the same for each instance; the composite identifier is what ties
        // this part to a microphone and a speaker, and it is what the echo test varies.
        SetCompositeIdentifier(composite);
    }
    bool IsAECCapable() const override { return m_aec; }

private:
    bool m_aec;
};

// The using declarations make inherited members public, so that tests can read internal state such
// as input_volume_applied and plant devices or paths without passing through the setters. The
// settings come from a dummy store created for each instance.
class AudioHandler : public DesktopSWEPHandler {
public:
    AudioHandler()
        : DesktopSWEPHandler(kHandlerName, zor::base::SettingsIO::CreateDummySettingsIO("audio")) {}

    using DesktopSWEPHandler::dial_tone_path;
    using DesktopSWEPHandler::input_volume_applied;
    using DesktopSWEPHandler::ringtone_path;
    using DesktopSWEPHandler::user_input_volume;
    using HardwareHandler::SetMediaSession;
    using SWEPHandler::audio_output_muted;
    using SWEPHandler::capture_counter;
    using SWEPHandler::devices;
    using SWEPHandler::video_graphs;

    // The audio graph a call's audio channel would make.
    void MakeAudioGraph() {
        // An existing graph is kept, so a loop may call this for each row and still work on the
        // same graph.
        if (!audio_graph) {
            audio_graph = std::make_shared<DesktopAudioIOGraph>(nullptr);
        }
    }
};

// Two calls with the same id give two separate objects with equal unique ids, which is how a test
// models one piece of hardware seen through two device objects.
std::shared_ptr<FakeAudioDevice> Speaker(const std::string& id = "spk") {
    return std::make_shared<FakeAudioDevice>(ZvDevice::AUDIO_RENDER, id, "Speaker " + id);
}
std::shared_ptr<FakeAudioDevice> Microphone(const std::string& id = "mic") {
    return std::make_shared<FakeAudioDevice>(ZvDevice::AUDIO_CAPTURE, id, "Microphone " + id);
}

// Owns the fake endpoint, its media controls, a call and the handler. The handler and the endpoint
// share the controls object, so changes a test makes through controls take effect without setting
// it again.
class DesktopSWEPHandlerAudioTest : public zor::net::test::DispatcherFixture {
protected:
    template <class F>
    auto OnDispatcher(F&& f) {
        // SyncCall hands back the result of f, so f has finished by then and the lambdas can
        // capture locals of the test by reference. A failing ASSERT inside such a lambda leaves
        // only the lambda; the test body after it goes on.
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }

    DesktopSWEPHandlerAudioTest() {
        // The policy and the media controls are in place before the handler is given the endpoint,
        // so it never sees a half-configured one.
        endpoint.policy.audio = true;
        endpoint.mediaControls = controls;
        OnDispatcher([this] {
            handler = std::make_unique<AudioHandler>();
            handler->SetEndpoint(&endpoint);
            // Each signal appends a tagged text to the same list. Booleans pass through
            // std::to_string, so a mute appears as "output mute 1" and an unmute as "output mute
            // 0".
            connections.emplace_back(handler->audio_output_mute_changed.connect(
                [this](bool m) { announced.push_back("output mute " + std::to_string(m)); }));
            connections.emplace_back(handler->audio_input_volume_changed.connect(
                [this](long v) { announced.push_back("input " + std::to_string(v)); }));
            connections.emplace_back(handler->audio_output_volume_changed.connect(
                [this](long v) { announced.push_back("output " + std::to_string(v)); }));
            connections.emplace_back(handler->ringing_volume_changed.connect(
                [this](long v) { announced.push_back("ringing " + std::to_string(v)); }));
            connections.emplace_back(handler->device_selection_changed.connect(
                [this] { announced.push_back("selection"); }));
        });
    }
    ~DesktopSWEPHandlerAudioTest() override {
        OnDispatcher([this] {
            // The order matters: disconnecting first keeps anything emitted during the handler's
            // destruction out of the list, and the media holder that the handler created for the
            // call goes last. This runs in the destructor body because the dispatcher belongs to
            // the base class and is still there at this point.
            connections.clear();
            handler.reset();
            call.channelHolder.reset();
        });
    }

    bool Select(Type type, const std::shared_ptr<ZvDevice>& device) {
        return OnDispatcher([&] { return handler->set_media_device(type, device); });
    }
    bool SelectRinger(const std::shared_ptr<ZvDevice>& device) {
        return OnDispatcher([&] { return handler->set_ringing_device(device); });
    }
    // What was announced since the last call, after the posted reports ran.
    std::vector<std::string> Announced() {
        // Without this wait, a report still in the queue would turn up in the result of a later
        // call. Since the list is emptied as it is returned, a bare call to Announced() is also
        // the way to discard what the setup produced.
        Settle();
        return std::exchange(announced, {});
    }

    std::shared_ptr<RingMediaControls> controls = std::make_shared<RingMediaControls>();
    FakeEndpointBase endpoint;
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::unique_ptr<AudioHandler> handler;
    std::vector<boost::signals2::scoped_connection> connections;
    std::vector<std::string> announced;
};

using Strings = std::vector<std::string>;

// --- ringing ---

TEST_F(DesktopSWEPHandlerAudioTest, AnIncomingCallRingsUntilItIsAnsweredOrRefused) {
    const std::vector<std::pair<const char*, std::function<void(AudioHandler&)>>> ends = {
        {"answered", [](AudioHandler& h) { h.OnIncomingCallAnswered(); }},
        {"answered by hold", [](AudioHandler& h) { h.OnIncomingCallAnsweredByHold(); }},
        {"refused", [](AudioHandler& h) { h.OnIncomingCallRefused(); }},
        {"stopped", [](AudioHandler& h) { h.StopRinging(); }},
    };
    for (const auto& [name, end] : ends) {
        // Each round uses a new ringer, so its counters start from zero. Selecting it also depends
        // on the previous round having really stopped, because a ringing handler refuses another
        // ringing device.
        auto ringer = Speaker(std::string("ring ") + name);
        ASSERT_TRUE(SelectRinger(ringer));
        OnDispatcher([&] {
            handler->SetRingtoneFile("/res/InboundCallRing.wav");
            handler->OnIncomingCall();
            // A second call while it rings changes nothing.
            handler->OnIncomingCall();
        });
        ASSERT_EQ(ringer->tones.size(), 1u) << name;
        EXPECT_EQ(ringer->tones[0].first, ZvAudioDevice::RingTone);
        EXPECT_EQ(ringer->tones[0].second, "/res/InboundCallRing.wav");
        EXPECT_TRUE(ringer->playing);
        // The capture names end explicitly because C++17 does not let a lambda capture a
        // structured binding through a plain default capture.
        OnDispatcher([&, &end = end] { end(*handler); });
        EXPECT_FALSE(ringer->playing) << name;
        EXPECT_EQ(ringer->toneStops, 1) << name;
    }
}

TEST_F(DesktopSWEPHandlerAudioTest, TheRingingDeviceCannotChangeWhileItRings) {
    auto ringer = Speaker("ring");
    auto other = Speaker("other");
    ASSERT_TRUE(SelectRinger(ringer));
    EXPECT_EQ(ringer->mixerInits, 1);
    OnDispatcher([&] {
        handler->SetRingtoneFile("/res/ring.wav");
        EXPECT_TRUE(handler->StartRinging());
    });
    // Drops the announcement caused by choosing the first ringer, so that the next check sees only
    // what the refused change might emit.
    Announced();
    EXPECT_FALSE(SelectRinger(other));
    // Both setters are tried: the one returning a bool and the one returning an error code. The
    // getter then confirms that the original ringer is still in place.
    OnDispatcher([&] {
        EXPECT_EQ(handler->SetRingingDevice(other), static_cast<zm::Error>(43));
        EXPECT_EQ(handler->get_ringing_device(), ringer);
    });
    EXPECT_EQ(Announced(), Strings{});
    // Once the ringing stops, the very same choice goes through. The old ringer's mixer is
    // released, the new one's is initialised, and one selection is announced.
    OnDispatcher([&] { handler->StopRinging(); });
    EXPECT_TRUE(SelectRinger(other));
    EXPECT_EQ(ringer->mixerUninits, 1);
    EXPECT_EQ(other->mixerInits, 1);
    EXPECT_EQ(Announced(), Strings{"selection"});
}

TEST_F(DesktopSWEPHandlerAudioTest, RingingNeedsAnAudioRingingDeviceAndARingtone) {
    zor::net::test::LogCapture log(kHandlerName);
    OnDispatcher([&] {
        // The ringtone is set first, so the missing device is the only possible reason for the
        // refusal. The last case below turns this round, with a real ringer but no ringtone.
        handler->SetRingtoneFile("/res/ring.wav");
        EXPECT_FALSE(handler->StartRinging());
    });
    EXPECT_EQ(log.Count("StartStopRinging: No ringing device."), 1u);

    // A simulated ringing device counts as none.
    ASSERT_TRUE(SelectRinger(std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_RENDER)));
    OnDispatcher([&] { EXPECT_FALSE(handler->StartRinging()); });
    // Counts add up over the life of the capture, so this second refusal raises the total from 1
    // to 2. Selecting the simulated device succeeded; it is only the ringing that fails.
    EXPECT_EQ(log.Count("StartStopRinging: No ringing device."), 2u);

    auto ringer = Speaker("ring");
    ASSERT_TRUE(SelectRinger(ringer));
    OnDispatcher([&] {
        handler->SetRingtoneFile("");
        EXPECT_FALSE(handler->StartRinging());
    });
    EXPECT_EQ(log.Count("StartStopRinging: No ringtone file."), 1u);
    EXPECT_TRUE(ringer->tones.empty());
}

TEST_F(DesktopSWEPHandlerAudioTest, HardwareInitialisationTakesTheTonesFromTheMediaControls) {
    zor::net::test::LogCapture log(kHandlerName);
    controls->ringtone = "/home/u/ring.wav";
    controls->dialTone = "/res/DialTone_US.wav";
    OnDispatcher([&] { EXPECT_EQ(handler->OnHardwareInit(false), KDTError::OK); });
    OnDispatcher([&] {
        EXPECT_EQ(handler->GetRingtoneFile(), "/home/u/ring.wav");
        EXPECT_EQ(handler->GetRingtoneFilePath(), "/home/u/ring.wav");
        EXPECT_EQ(handler->dial_tone_path, "/res/DialTone_US.wav");
    });

    // No ringtone at all does not fail the initialisation.
    controls->ringtone.clear();
    // The missing ringtone shows up only as a log message, while the result remains OK. Callers
    // therefore cannot learn from the return value that there is nothing to ring with.
    OnDispatcher([&] { EXPECT_EQ(handler->OnHardwareInit(false), KDTError::OK); });
    EXPECT_EQ(log.Count("The default ringtone file does not exist and there is no ringtone file "
                        "selected!"),
              1u);

    // Without an endpoint it fails.
    OnDispatcher([&] {
        // The tones are fetched through the endpoint, so its absence is an error, unlike an absent
        // ringtone. This step comes last because the handler has no endpoint from here on.
        handler->SetEndpoint(nullptr);
        EXPECT_FALSE(handler->OnHardwareInit(false).IsOK());
    });
    EXPECT_EQ(log.Count("OnHardwareInit: Pointer to Endpoint object is no longer valid"), 1u);
}

TEST_F(DesktopSWEPHandlerAudioTest, TheDialTonePlaysOnTheSpeaker) {
    auto speaker = Speaker();
    // The ringer is selected only to show that the dial tone does not go there; its list of tones
    // must stay empty.
    auto ringer = Speaker("ring");
    ASSERT_TRUE(Select(KDDeviceType_AudioRender, speaker));
    ASSERT_TRUE(SelectRinger(ringer));
    OnDispatcher([&] {
        EXPECT_FALSE(handler->StartStopDialTone(true));  // no dial-tone file yet
        handler->dial_tone_path = "/res/DialTone_US.wav";
        EXPECT_TRUE(handler->StartStopDialTone(true));
        EXPECT_TRUE(handler->StartStopDialTone(false));
    });
    ASSERT_EQ(speaker->tones.size(), 1u);
    EXPECT_EQ(speaker->tones[0].first, ZvAudioDevice::DialTone);
    EXPECT_EQ(speaker->tones[0].second, "/res/DialTone_US.wav");
    EXPECT_TRUE(ringer->tones.empty());
}

// --- volumes and mute ---

TEST_F(DesktopSWEPHandlerAudioTest, ASpeakerThatIsAlsoTheRingerAnnouncesEachChangeOnce) {
    // Two device objects of one headset.
    auto speaker = Speaker("usb-headset");
    // Equal ids on different objects make the handler treat the two as the same hardware. A volume
    // set for one role is then announced for the other role, while the role that was set waits for
    // the device's own report.
    auto ringer = Speaker("usb-headset");
    ASSERT_TRUE(Select(KDDeviceType_AudioRender, speaker));
    ASSERT_TRUE(SelectRinger(ringer));
    Announced();

    OnDispatcher([&] { EXPECT_TRUE(handler->SetAudioOutputVolume(40)); });
    EXPECT_EQ(speaker->outputSets, std::vector<long>{40});
    EXPECT_EQ(Announced(), Strings{"ringing 40"});
    // The renderer reports the new volume: announced once, however often.
    handler->OnAudioOutputVolumeChanged(40);
    EXPECT_EQ(Announced(), Strings{"output 40"});
    handler->OnAudioOutputVolumeChanged(40);
    EXPECT_EQ(Announced(), Strings{});

    OnDispatcher([&] { EXPECT_TRUE(handler->SetRingingVolume(55)); });
    // The single entry 55 shows that the earlier 40 was announced for the ringer without being
    // written to its device object.
    EXPECT_EQ(ringer->outputSets, std::vector<long>{55});
    EXPECT_EQ(Announced(), Strings{"output 55"});
    handler->OnRingingVolumeChanged(55);
    EXPECT_EQ(Announced(), Strings{"ringing 55"});
}

TEST_F(DesktopSWEPHandlerAudioTest, SeparateHardwareHasNoCrossAnnouncement) {
    // The ids differ, so neither change concerns the other role. These fakes never report a volume
    // back by themselves, so any entry in the list could only be a cross announcement.
    auto speaker = Speaker("spk");
    auto ringer = Speaker("ring");
    ASSERT_TRUE(Select(KDDeviceType_AudioRender, speaker));
    ASSERT_TRUE(SelectRinger(ringer));
    Announced();
    OnDispatcher([&] {
        EXPECT_TRUE(handler->SetAudioOutputVolume(40));
        EXPECT_TRUE(handler->SetRingingVolume(30));
    });
    EXPECT_EQ(Announced(), Strings{});
}

TEST_F(DesktopSWEPHandlerAudioTest, ReportedValuesAreAnnouncedWhenTheyChange) {
    auto speaker = Speaker();
    auto mic = Microphone();
    ASSERT_TRUE(Select(KDDeviceType_AudioRender, speaker));
    ASSERT_TRUE(Select(KDDeviceType_AudioCapture, mic));
    Announced();
    // Each device object starts from volume 0 and no mute.
    handler->OnAudioOutputVolumeChanged(0);
    handler->OnAudioInputVolumeChanged(0);
    handler->OnAudioOutputMuteChanged(false);
    EXPECT_EQ(Announced(), Strings{});
    // Of two equal reports in a row only the first is announced: five calls give three entries, in
    // the order in which the values changed.
    handler->OnAudioInputVolumeChanged(30);
    handler->OnAudioInputVolumeChanged(30);
    handler->OnAudioOutputMuteChanged(true);
    handler->OnAudioOutputMuteChanged(true);
    handler->OnAudioOutputVolumeChanged(75);
    EXPECT_EQ(Announced(), (Strings{"input 30", "output mute 1", "output 75"}));

    // A newly selected device object starts again from 0.
    ASSERT_TRUE(Select(KDDeviceType_AudioCapture, Microphone("mic2")));
    Announced();
    // The first microphone had already reported 30. The value is announced again because the last
    // known value belongs to the device object, and the new one begins at 0, so 30 is a change for
    // it.
    handler->OnAudioInputVolumeChanged(30);
    EXPECT_EQ(Announced(), Strings{"input 30"});
}

TEST_F(DesktopSWEPHandlerAudioTest, ReportsWithoutAnAudioDeviceAnnounceNothing) {
    // The values differ from the starting ones, so they would be announced if a device were
    // selected. With none, the reports are dropped.
    handler->OnAudioOutputVolumeChanged(50);
    handler->OnAudioInputVolumeChanged(50);
    handler->OnRingingVolumeChanged(50);
    handler->OnAudioOutputMuteChanged(true);
    EXPECT_EQ(Announced(), Strings{});
}

TEST_F(DesktopSWEPHandlerAudioTest, VolumeOperationsWithoutDevices) {
    OnDispatcher([&] {
        // Starting from -1 makes a written 0 distinguishable from an untouched variable. The two
        // roles differ without a device: ringing calls succeed and read 0, whereas the speaker
        // calls return false, though the volume getter still writes 0.
        long v = -1;
        EXPECT_TRUE(handler->SetRingingVolume(30));
        EXPECT_TRUE(handler->GetRingingVolume(v));
        EXPECT_EQ(v, 0);
        v = -1;
        EXPECT_FALSE(handler->SetAudioOutputVolume(30));
        EXPECT_FALSE(handler->GetAudioOutputVolume(v));
        EXPECT_EQ(v, 0);
        bool m = false;
        EXPECT_FALSE(handler->SetAudioOutputMute(true));
        EXPECT_FALSE(handler->GetAudioOutputMute(m));
    });
}

TEST_F(DesktopSWEPHandlerAudioTest, SpeakerMuteIsAnnouncedAtOnceAndRecorded) {
    auto speaker = Speaker();
    ASSERT_TRUE(Select(KDDeviceType_AudioRender, speaker));
    Announced();
    std::vector<std::string> sync;
    OnDispatcher([&] {
        EXPECT_TRUE(handler->SetAudioOutputMute(true));
        // The list is taken inside the same dispatcher call and without Settle(), so the entry can
        // only come from a signal emitted during SetAudioOutputMute itself. A posted announcement
        // would be missing here.
        sync = std::exchange(announced, {});
        EXPECT_TRUE(handler->audio_output_muted);
        // Already muted: nothing to do, nothing announced.
        EXPECT_TRUE(handler->SetAudioOutputMute(true));
    });
    EXPECT_EQ(sync, Strings{"output mute 1"});
    // One entry for two calls: the second mute never reached the device.
    EXPECT_EQ(speaker->muteSets, std::vector<bool>{true});
    EXPECT_EQ(Announced(), Strings{});

    // The end of the active call unmutes.
    OnDispatcher([&] { handler->OnActiveCallHangup(); });
    EXPECT_EQ(Announced(), Strings{"output mute 0"});
    OnDispatcher([&] { EXPECT_FALSE(handler->audio_output_muted); });

    // A device that refuses: false, nothing announced or recorded.
    speaker->failSet = true;
    OnDispatcher([&] {
        EXPECT_FALSE(handler->SetAudioOutputMute(true));
        EXPECT_FALSE(handler->audio_output_muted);
    });
    EXPECT_EQ(Announced(), Strings{});
}

TEST_F(DesktopSWEPHandlerAudioTest, AMicrophoneVolumeStaysPendingUntilItIsApplied) {
    struct Row {
        const char* name;
        std::function<std::shared_ptr<ZvDevice>()> device;
        bool result;
        // The expected input_volume_applied after the set. It can differ from the result: a
        // simulated microphone accepts the call, yet the volume stays pending for a real one.
        bool applied;
        // What the handler's getter must return. It is 70 in the refusing row too, although that
        // device still holds 0, so the getter answers with the requested volume while it is
        // pending.
        long read;
    };
    // Kept outside the table because the steps after the loop use it again. Its row must remain
    // the last one, so that this microphone is the selected one when the pending volume is
    // retried.
    auto refusing = Microphone("refusing");
    refusing->failSet = true;
    const std::vector<Row> rows = {
        {"microphone", [] { return Microphone(); }, true, true, 70},
        {"simulated", [] { return std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_CAPTURE); },
         true, false, 70},
        {"refusing", [&] { return refusing; }, false, false, 70},
    };
    for (const auto& r : rows) {
        // Removes the previous row's microphone, so that each selection starts without one.
        OnDispatcher([&] { handler->devices.clear(); });
        ASSERT_TRUE(Select(KDDeviceType_AudioCapture, r.device())) << r.name;
        OnDispatcher([&] {
            EXPECT_EQ(handler->SetAudioInputVolume(70), r.result) << r.name;
            EXPECT_EQ(handler->input_volume_applied, r.applied) << r.name;
            long v = -1;
            EXPECT_TRUE(handler->GetAudioInputVolume(v)) << r.name;
            EXPECT_EQ(v, r.read) << r.name;
        });
    }

    // The pending volume reaches the microphone once it takes it.
    refusing->failSet = false;
    OnDispatcher([&] {
        // The overload without an argument sends the remembered volume again. Of the two 70s
        // expected below, the first is the refused attempt from the loop and the second is this
        // retry; the last call adds none.
        handler->SetAudioInputVolume();
        EXPECT_TRUE(handler->input_volume_applied);
        handler->SetAudioInputVolume();  // applied: nothing more
    });
    EXPECT_EQ(refusing->inputSets, (std::vector<long>{70, 70}));
    EXPECT_EQ(refusing->inputVolume, 70);
}

// --- device setters ---

TEST_F(DesktopSWEPHandlerAudioTest, AnAudioDeviceThatCannotBeOpenedFallsBackOncePerDevice) {
    struct Row {
        const char* name;
        Type type;
        // What the media controls offer after each refusal ("" none); devices
        // named "bad*" cannot be opened by the audio graph.
        std::vector<std::string> offers;
        bool selected;
        std::string expected;            // selected device id
        std::vector<std::string> asked;  // devices the controls were asked to replace
    };
    const std::vector<Row> rows = {
        {"mic, second accepted", KDDeviceType_AudioCapture, {"good"}, true, "good", {"bad1"}},
        {"mic, third accepted",
         KDDeviceType_AudioCapture,
         {"bad2", "good"},
         true,
         "good",
         {"bad1", "bad2"}},
        {"mic, two failing in turn",
         KDDeviceType_AudioCapture,
         {"bad2", "bad1", "good"},
         false,
         "previous",
         {"bad1", "bad2"}},
        {"mic, none left", KDDeviceType_AudioCapture, {""}, false, "previous", {"bad1"}},
        {"speaker, second accepted", KDDeviceType_AudioRender, {"good"}, true, "good", {"bad1"}},
        {"speaker, two failing in turn",
         KDDeviceType_AudioRender,
         {"bad2", "bad1"},
         false,
         "previous",
         {"bad1", "bad2"}},
    };
    const auto category = [](Type t) {
        return t == KDDeviceType_AudioCapture ? ZvDevice::AUDIO_CAPTURE : ZvDevice::AUDIO_RENDER;
    };
    for (const auto& r : rows) {
        // An audio graph refuses devices that are no media devices.
        const auto make = [&](const std::string& id) -> std::shared_ptr<ZvDevice> {
            // An empty id puts an explicit null into the offers, which stands for controls that
            // find no replacement.
            if (id.empty()) {
                return nullptr;
            }
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test: "bad1" matches and "good" does not.
            if (id.rfind("bad", 0) == 0) {
                return std::make_shared<FakeDevice>(category(r.type), id, id);
            }
            return std::make_shared<FakeAudioDevice>(category(r.type), id, id);
        };
        OnDispatcher([&] {
            handler->MakeAudioGraph();
            // Written straight into the map, so "previous" is neither opened nor announced and
            // serves purely as the selection a failed change must leave alone.
            handler->devices[r.type] = make("previous");
        });
        controls->offers.clear();
        controls->asked.clear();
        for (const auto& id : r.offers) {
            controls->offers.push_back(make(id));
        }
        Announced();
        EXPECT_EQ(Select(r.type, make("bad1")), r.selected) << r.name;
        OnDispatcher([&] {
            const auto selected = handler->get_media_device(r.type);
            ASSERT_TRUE(selected) << r.name;
            EXPECT_EQ(selected->GetUniqueId(), r.expected) << r.name;
        });
        std::vector<std::string> asked;
        for (const auto& [device, type] : controls->asked) {
            asked.push_back(device ? device->GetUniqueId() : "null");
            EXPECT_EQ(type, r.type) << r.name;
        }
        EXPECT_EQ(asked, r.asked) << r.name;
        // A successful fallback announces one selection however many devices were tried on the
        // way, and a failed one announces nothing.
        EXPECT_EQ(Announced(), r.selected ? Strings{"selection"} : Strings{}) << r.name;
    }
}

TEST_F(DesktopSWEPHandlerAudioTest, AFallbackThatFindsNoDeviceLeavesTheSelection) {
    OnDispatcher([&] {
        handler->MakeAudioGraph();
        handler->devices[KDDeviceType_AudioRender] = Speaker("previous");
    });
    controls->offers = {std::make_shared<FakeDevice>(ZvDevice::AUDIO_RENDER, "bad2", "bad2")};
    OnDispatcher([&] {
        EXPECT_EQ(handler->SetAudioRenderer(
                      std::make_shared<FakeDevice>(ZvDevice::AUDIO_RENDER, "bad1", "bad1")),
                  zm::Error::RendererInitFailed);
        EXPECT_EQ(handler->get_media_device(KDDeviceType_AudioRender)->GetUniqueId(), "previous");
    });
    // Two requests: the one for bad1 yields bad2, and the one for bad2 finds the list empty. The
    // error returned is the renderer's own, even though the last step was a search without result.
    EXPECT_EQ(controls->asked.size(), 2u);
}

TEST_F(DesktopSWEPHandlerAudioTest, WithoutMediaControlsARefusedDeviceKeepsThePreviousOne) {
    // Only the endpoint lets go of the controls; the fixture's pointer remains. The handler is
    // left with nobody to ask for a replacement, so the first refusal is final.
    endpoint.mediaControls.reset();
    OnDispatcher([&] {
        handler->MakeAudioGraph();
        handler->devices[KDDeviceType_AudioCapture] = Microphone("previous");
    });
    EXPECT_FALSE(Select(KDDeviceType_AudioCapture,
                        std::make_shared<FakeDevice>(ZvDevice::AUDIO_CAPTURE, "bad", "bad")));
    // The direct setters tell the roles apart by error code: a refused microphone gives
    // DeviceNotInitialized and a refused speaker gives RendererInitFailed. Select reports both as
    // a plain false.
    OnDispatcher([&] {
        EXPECT_EQ(handler->SetAudioCapDevice(
                      std::make_shared<FakeDevice>(ZvDevice::AUDIO_CAPTURE, "bad", "bad")),
                  zm::Error::DeviceNotInitialized);
        EXPECT_EQ(handler->SetAudioRenderer(
                      std::make_shared<FakeDevice>(ZvDevice::AUDIO_RENDER, "bad", "bad")),
                  zm::Error::RendererInitFailed);
        EXPECT_EQ(handler->get_media_device(KDDeviceType_AudioCapture)->GetUniqueId(), "previous");
    });
}

TEST_F(DesktopSWEPHandlerAudioTest, TheDeviceCancelsEchoOnlyAsOneCompositeDevice) {
    struct Row {
        const char* name;
        std::string micComposite, speakerComposite, hidComposite;
        bool hidAec;
        bool controls;
        bool expected;
    };
    // The first row meets all the conditions: microphone, speaker and HID share one composite
    // identifier and the HID cancels echo. The rows after it each break one condition, and that
    // alone must turn the answer to false.
    const std::vector<Row> rows = {
        {"one headset", "usb-1-2", "usb-1-2", "usb-1-2", true, true, true},
        {"its HID does not cancel", "usb-1-2", "usb-1-2", "usb-1-2", false, true, false},
        {"another HID", "usb-1-2", "usb-1-2", "usb-1-3", true, true, false},
        {"mic and speaker apart", "usb-1-2", "usb-1-3", "usb-1-2", true, true, false},
        {"no composite identifiers", "", "", "", true, true, false},
        {"no media controls", "usb-1-2", "usb-1-2", "usb-1-2", true, false, false},
    };
    for (const auto& r : rows) {
        auto mic = Microphone();
        mic->SetCompositeIdentifier(r.micComposite);
        auto speaker = Speaker();
        speaker->SetCompositeIdentifier(r.speakerComposite);
        controls->hids = {std::make_shared<EchoCancellingHid>(r.hidComposite, r.hidAec)};
        // The HID devices are listed by the media controls, so without them the matching
        // identifiers cannot be confirmed and the answer is false.
        endpoint.mediaControls = r.controls ? controls : nullptr;
        OnDispatcher([&] {
            handler->devices[KDDeviceType_AudioCapture] = mic;
            handler->devices[KDDeviceType_AudioRender] = speaker;
            EXPECT_EQ(handler->IsCurrentDeviceAECCapable(), r.expected) << r.name;
        });
    }
}

// --- test playback ---

TEST_F(DesktopSWEPHandlerAudioTest, ATestSoundPlaysOnceOutsideACallWithActiveMedia) {
    auto speaker = Speaker();
    OnDispatcher([&] { EXPECT_FALSE(handler->PlaybackAudioFile("/res/test.wav")); });
    ASSERT_TRUE(Select(KDDeviceType_AudioRender, speaker));
    OnDispatcher([&] { EXPECT_TRUE(handler->PlaybackAudioFile("/res/test.wav")); });
    ASSERT_EQ(speaker->plays.size(), 1u);
    // The false is the loop flag: the sound is played a single time.
    EXPECT_EQ(speaker->plays[0], (std::pair<std::string, bool>{"/res/test.wav", false}));

    // A call whose media is active: refused.
    call.session = std::make_shared<endpoint::Session>();
    OnDispatcher([&] {
        // The call is brought to active media step by step: hardware first, then the media holder,
        // which must be on the call before it becomes the current one, then the media
        // initialisation.
        handler->HardwareInit(false);
        call.channelHolder = handler->CreateCallMediaHolder(&call);
        handler->SetCurrentCall(&call);
        handler->MediaInit();
    });
    // Lets the work posted by MediaInit finish before MediaActive is called in a separate
    // dispatcher call.
    Settle();
    OnDispatcher([&] {
        handler->MediaActive();
        // Makes sure the refusal below is tested in the intended state; if the steps above had
        // stalled earlier, the playback would be judged under other conditions.
        ASSERT_EQ(handler->GetState(), HardwareHandler::State::MediaActive);
        EXPECT_FALSE(handler->PlaybackAudioFile("/res/test.wav"));
    });
    // Still the one sound from before the call, so the refusal came without touching the speaker.
    EXPECT_EQ(speaker->plays.size(), 1u);
}

// --- camera ---

TEST_F(DesktopSWEPHandlerAudioTest, ANullCameraBecomesTheSimulatedOne) {
    OnDispatcher([&] { handler->HardwareInit(false); });
    // The round without a hold comes first, because nothing here gives back the hold that the
    // second round takes.
    for (const bool held : {false, true}) {
        OnDispatcher([&] {
            if (held) {
                handler->capture_counter->Acquire(SWEPHandler::CaptureCounter::SendingVideo());
            }
            const auto graph = handler->video_graphs.find(zm::MEDIA_STREAM_VIDEO, 0);
            ASSERT_TRUE(graph);
            EXPECT_EQ(handler->SetVideoCapDevice(nullptr), zm::Error::Success);
            ASSERT_TRUE(graph->GetCaptureDevice());
            EXPECT_EQ(graph->GetCaptureDevice()->GetSourceType(), ZvMediaDevice::SOURCE_SIMULATED);
            // Replacing the camera starts capture only if something holds it: without a sender the
            // simulated camera is installed but idle, with one it runs.
            EXPECT_EQ(graph->IsCaptureStarted(), held) << held;
            graph->StopCapture();
        });
    }
}

TEST_F(DesktopSWEPHandlerAudioTest, ASessionWithoutMainVideoKeepsNoCameraGraph) {
    OnDispatcher([&] {
        handler->HardwareInit(false);
        // Confirms that initialisation created the main video graph, so its absence at the end is
        // the effect of the audio-only session and the camera call.
        ASSERT_TRUE(handler->video_graphs.find(zm::MEDIA_STREAM_VIDEO, 0));
        zm::StreamSupportPolicy audioOnly;
        audioOnly.audio = true;
        handler->SetMediaSession(std::make_shared<HardwareHandlerTypes::MediaSession>(audioOnly));
        EXPECT_EQ(handler->SetVideoCapDevice(nullptr), zm::Error::Success);
        EXPECT_FALSE(handler->video_graphs.find(zm::MEDIA_STREAM_VIDEO, 0));
    });
}

TEST_F(DesktopSWEPHandlerAudioTest, ACameraChangeWhileSendingRestartsWhatRan) {
    struct Row {
        const char* name;
        std::function<std::shared_ptr<ZvDevice>()> camera;
        zm::Error result;
        bool running;  // capture afterwards
    };
    const std::vector<Row> rows = {
        {"simulated", [] { return nullptr; }, zm::Error::Success, true},
        // Not a media device: the graph refuses it and capture stays stopped.
        {"refused",
         [] { return std::make_shared<FakeDevice>(ZvDevice::VIDEO_CAPTURE, "cam", "Camera"); },
         zm::Error::InvalidInput, false},
    };
    OnDispatcher([&] { handler->HardwareInit(false); });
    for (const auto& r : rows) {
        OnDispatcher([&] {
            zm::StreamSupportPolicy policy;
            policy.audio = policy.video = true;
            auto session = std::make_shared<HardwareHandlerTypes::MediaSession>(policy);
            // The session must look as if video is being sent, with RTP transmission on and a
            // codec chosen, before it is handed to the handler. Each row builds a new one.
            session->transport.at(zm::MEDIA_STREAM_VIDEO, 0).transmit_rtp = true;
            session->video.at(zm::MEDIA_STREAM_VIDEO, 0).transmit_codec.payload_class =
                zm::PayloadClass::H264;
            handler->SetMediaSession(session);
            handler->capture_counter->Acquire(SWEPHandler::CaptureCounter::SendingVideo());
            const auto graph = handler->video_graphs.find(zm::MEDIA_STREAM_VIDEO, 0);
            ASSERT_TRUE(graph);
            // Capture is started by hand before the change, so the final check tells a restart
            // from a stop: the accepted camera leaves it running, while the refused one leaves it
            // stopped even though it ran before and the hold is still there.
            graph->StartCapture();
            EXPECT_EQ(handler->SetVideoCapDevice(r.camera()), r.result) << r.name;
            EXPECT_EQ(graph->IsCaptureStarted(), r.running) << r.name;
            // Ends the capture that the accepted row left running, so the next row begins from a
            // stopped graph.
            graph->StopCapture();
        });
    }
}

}  // namespace
