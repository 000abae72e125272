// The media controls over fake device finders and recorded hot-plug events:
// the device choice of every type and what reaches the desktop hardware
// handler and the HID manager.

#include "endpoint/MediaControls.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeDevices.h"
#include "MediaControlsFixture.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/HidManager.h"
#include "MediaEngineLib/MediaDeviceHelper.h"
#include "RecordedUevents.h"
#include "RefusingSettingsStore.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "zor/medialib/LinuxDeviceMonitor.h"

namespace {

using namespace std::chrono_literals;
using endpoint::MediaControls;
using zor::mediaengine::test::DeviceId;
using zor::mediaengine::test::FakeFinderRegistry;
using zor::mediaengine::test::FedDeviceMonitors;
using zor::mediaengine::test::ListedDevice;
using zor::mediaengine::test::MediaControlsFixture;
namespace uevents = zor::test::uevents;

// Upper limit for a monitor to start listening and for a fed datagram to be taken in; Init asserts
// on the first of these.
constexpr auto kWait = 10s;

// Adds nothing but a fixed name and the settings, so what Active and Ringing read back is the
// behaviour of DesktopSWEPHandler itself.
class TestHandler : public DesktopSWEPHandler {
public:
    explicit TestHandler(zor::base::SettingsIO settings)
        : DesktopSWEPHandler("test.mediacontrols.swephandler", std::move(settings)) {}
};

// The handler, the controls and the HID manager belong to the engine thread: they are made, used
// and destroyed inside SyncCall or OnEngine. The stored settings are read back on the test thread,
// which shows the persisted text apart from the choice made in memory.
class MediaControlsTest : public MediaControlsFixture<TestHandler> {
protected:
    // The order within each list matters: with no preference the first entry is chosen, so the
    // "-a" devices are the defaults the tests expect. Nothing is created yet, which leaves a test
    // free to change the lists or the settings before it calls Create.
    void SetUp() override {
        auto& system = m_finders.System();
        system.Set(ZvDevice::VIDEO_CAPTURE, {{"cam-a", "Webcam"}, {"cam-b", "Document Camera"}});
        system.Set(ZvDevice::AUDIO_CAPTURE, {{"mic-a", "Microphone"}, {"mic-b", "Headset Mic"}});
        system.Set(ZvDevice::AUDIO_RENDER, {{"spk-a", "Speakers"}, {"spk-b", "Headphones"}});
        system.Set(ZvDevice::HUMAN_INTERFACE, {{"/dev/hidraw1", "Headset"}});
    }
    // The null checks are needed because a test may create the controls without a HID manager, and
    // because the composite tests call this in mid-test, after which the framework calls it again.
    // The controls go before the HID manager they hold, and the handler goes last since both were
    // built on a reference to it.
    void TearDown() override {
        m_dispatcher->SyncCall([this] {
            if (m_controls) {
                m_controls->deinit();
                m_controls.reset();
            }
            if (m_hid) {
                m_hid->deinit();
                m_hid.reset();
            }
            m_handler.reset();
        });
        Settle();
        // Closing does not end the use of m_monitors: a test that calls TearDown itself goes on to
        // Create, which asks for the factory again.
        m_monitors.Close();
    }

    // Makes the handler and the controls the way the endpoint does, on the
    // engine thread; `init` also runs the first enumeration.
    void Create(bool with_hid = true, bool init = true) {
        // The signals are connected and the HID manager is attached before init, so that the first
        // enumeration is counted and its HIDs reach the manager. The controls are held by a
        // shared_ptr because init throws std::bad_weak_ptr on an object without such an owner.
        m_dispatcher->SyncCall([&] {
            m_handler = std::make_unique<TestHandler>(m_settings);
            m_controls =
                std::make_shared<MediaControls>(*m_handler, m_settings, m_monitors.Factory());
            m_controls->device_enumeration_completed.connect([this] { ++m_enumerations; });
            // Each entry holds the sign, the device id and the device active at the moment of the
            // signal. "+cam-c active cam-a" thus proves that the arrival of cam-c was raised while
            // cam-a was still the choice, which a look at the final state could not show.
            m_controls->device_pnp.connect([this](const std::shared_ptr<ZvDevice>& d, bool added) {
                m_pnp.push_back((added ? "+" : "-") + d->GetUniqueId() + " active " +
                                DeviceId(m_handler->get_media_device(
                                    MediaDeviceHelper::ToDeviceType(d->GetCategory()))));
            });
            m_controls->device_preferred_changed.connect([this] { ++m_preferred; });
            m_controls->device_excluded_changed.connect([this] { ++m_excluded; });
            if (with_hid) {
                m_hid = std::make_shared<HidManager>(*m_handler);
                m_hid->init();
                m_controls->hid_manager = m_hid;
            }
        });
        if (init) {
            Init();
        }
    }
    // The monitor exists only once init has asked the factory for it, hence the check after the
    // call. Waiting until it listens lets a later Feed reach it. A failed ASSERT leaves just this
    // helper; the calling test runs on.
    void Init() {
        m_dispatcher->SyncCall([this] { m_controls->init(); });
        ASSERT_NE(m_monitors.Last(), nullptr);
        ASSERT_TRUE(m_monitors.Last()->WaitListeningForTest(kWait));
        Settle();
    }
    // The datagram only reports that something changed. The device itself comes from m_finders, so
    // a test has to add or remove it there before feeding the event. The event goes to the monitor
    // made last, which after a restart is the one of the new controls.
    void Feed(std::string_view datagram) {
        ASSERT_NE(m_monitors.Last(), nullptr);
        m_monitors.Feed(*m_monitors.Last(), datagram, kWait);
    }
    std::string Active(KDDeviceType type) {
        return OnEngine([&] { return DeviceId(m_handler->get_media_device(type)); });
    }
    std::string Ringing() {
        return OnEngine([&] { return DeviceId(m_handler->get_ringing_device()); });
    }
    // Unlike Active, this asks the controls, which keep the HID choice apart from the handler's
    // media devices.
    std::string ActiveHid() {
        return OnEngine([&] { return DeviceId(m_controls->GetActiveHID()); });
    }
    // Some composite tests call this from a lambda that already runs in OnEngine, so it relies on
    // OnEngine being usable from the engine thread itself.
    std::shared_ptr<ZvDevice> Listed(KDDeviceType type, const std::string& id) {
        return OnEngine([&] { return ListedDevice(*m_controls, type, id); });
    }
    // An empty id passes a null device, which clears the preference. This takes the path through
    // SetPreferredDevice, including its step for composite headsets; tests that want to store a
    // text alone, or name a device not yet listed, call set_preferred_device instead.
    bool Prefer(KDDeviceType type, const std::string& id) {
        auto device = id.empty() ? nullptr : Listed(type, id);
        return OnEngine([&] { return m_controls->SetPreferredDevice(type, device); });
    }
    // The result tells whether the lists could be stored, not whether the exclusion took effect:
    // with a refusing store it is false although the device is passed over from then on. The null
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    bool Exclude(KDDeviceType type, const std::string& id, bool exclude) {
        auto device = Listed(type, id);
        EXPECT_TRUE(device) << id;
        return OnEngine([&] { return m_controls->ExcludeDevice(device, exclude); });
    }

    // Not handed to the controls, whose constructor gets just the handler, the settings and the
    // monitor factory. A change made here after Create shows up in the device lists once an event
    // has been fed.
    FakeFinderRegistry m_finders;
    std::shared_ptr<HidManager> m_hid;
    FedDeviceMonitors m_monitors;
    // Engine thread.
    int m_enumerations = 0;
    // Create does not reset the counters or m_pnp. A test that builds the controls twice must
    // clear them or compare with an earlier value.
    int m_preferred = 0;
    int m_excluded = 0;
    std::vector<std::string> m_pnp;
};

// The values -1 and 5 lie just outside the named range 0 to 4, one on each side, so a lookup that
// checked a single bound would fail here.
TEST(MediaControlsTypeText, EveryTypeHasItsText) {
    const std::pair<int, std::string> cases[] = {
        {0, "UnknownDeviceType"},
        {1, "VideoCapture"},
        {2, "AudioCapture"},
        {3, "AudioRender"},
        {4, "HumanInterface"},
        {5, "<undefined device type>"},
        {-1, "<undefined device type>"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(to_string(static_cast<KDDeviceType>(value)), text) << value;
    }
    EXPECT_EQ(MediaControls::SETTINGS_KEY, "MediaControls");
}

// Create returns after the enumeration has settled, so a count of 1 means neither missed nor
// repeated. The HID is the exception among the types: being listed is not enough to make it
// active.
TEST_F(MediaControlsTest, TheFirstEnumerationChoosesEveryTypeAndIsRaisedOnce) {
    Create();
    EXPECT_EQ(OnEngine([this] { return m_enumerations; }), 1);
    EXPECT_EQ(Active(KDDeviceType_VideoCapture), "cam-a");
    EXPECT_EQ(Active(KDDeviceType_AudioCapture), "mic-a");
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-a");
    EXPECT_EQ(Ringing(), "spk-a");
    // No HID preference and no composite pair: no active HID.
    EXPECT_EQ(ActiveHid(), "<none>");
    // The HID manager knows the listed HID.
    auto hid = Listed(KDDeviceType_HumanInterface, "/dev/hidraw1");
    ASSERT_TRUE(hid);
    EXPECT_TRUE(OnEngine([&] { return m_hid->set_active_hid(hid); }));
    EXPECT_FALSE(OnEngine([this] { return m_controls->IsAsyncScanDevicesInProgress(); }));

    MediaControls::DeviceList active;
    OnEngine([&] { m_controls->GetActiveMediaDevices(active); });
    std::vector<std::string> ids;
    std::transform(active.begin(), active.end(), std::back_inserter(ids), DeviceId);
    // The speaker appears twice because it also serves as the ringing device, and the list keeps
    // both entries. With no active HID there is none in the list.
    EXPECT_EQ(ids, (std::vector<std::string>{"cam-a", "mic-a", "spk-a", "spk-a"}));
}

// The lists are emptied before Create, so the very first enumeration finds nothing. The completion
// signal must still come, or a listener waiting for it would hang on a machine without devices.
TEST_F(MediaControlsTest, AnEnumerationWithoutDevicesStillChoosesAndIsRaised) {
    for (auto category : {ZvDevice::VIDEO_CAPTURE, ZvDevice::AUDIO_CAPTURE, ZvDevice::AUDIO_RENDER,
                          ZvDevice::HUMAN_INTERFACE}) {
        m_finders.System().Set(category, {});
    }
    // Opened before Create because the message is logged during the enumeration that Create runs.
    zor::log::test::RootCapture capture("mediacontrols-empty");
    Create();
    EXPECT_EQ(OnEngine([this] { return m_enumerations; }), 1);
    const auto messages = capture.Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "No available devices"), messages.end());
    // Each type gets the empty device of its category.
    for (auto type :
         {KDDeviceType_VideoCapture, KDDeviceType_AudioCapture, KDDeviceType_AudioRender}) {
        auto device = OnEngine([&] { return m_handler->get_media_device(type); });
        // A device must be present even when nothing was found: the handler gets an object with
        // empty id and name whose category still tells what it stands for, not a null pointer.
        ASSERT_TRUE(device) << type;
        // The cast relies on KDDeviceType and DeviceCategory using the same numbers for these
        // three types.
        EXPECT_EQ(device->GetCategory(), static_cast<ZvDevice::DeviceCategory>(type));
        EXPECT_EQ(device->GetUniqueId(), "");
        EXPECT_EQ(device->GetName(), "");
    }
}

// The choice of one type, step by step: preference, current, first listed,
// each passed over when excluded or to be avoided.
TEST_F(MediaControlsTest, TheSelectionRulesInOrder) {
    // The steps share one set of controls, so each row starts from the state the rows before it
    // left, and reordering them changes the expected values. For instance, "cam-b" preferred while
    // excluded yields "cam-a", and re-including it in the next row moves the choice to "cam-b"
    // with no new preference, because the stored one still stands.
    Create();
    struct Step {
        const char* what;
        const char* prefer;  // nullptr: unchanged, "": no preference
        const char* exclude;
        const char* include;
        const char* expected;
    };
    const Step steps[] = {
        {"the first listed at the start", nullptr, nullptr, nullptr, "cam-a"},
        {"a preference wins", "cam-b", nullptr, nullptr, "cam-b"},
        {"no preference keeps the current", "", nullptr, nullptr, "cam-b"},
        {"the excluded current gives way to the first acceptable", nullptr, "cam-b", nullptr,
         "cam-a"},
        {"an excluded preference is passed over", "cam-b", nullptr, nullptr, "cam-a"},
        {"re-inclusion counts at once", nullptr, nullptr, "cam-b", "cam-b"},
        {"nothing acceptable gives the empty device", nullptr, "cam-a", nullptr, "cam-b"},
    };
    for (const Step& step : steps) {
        // The pointer is tested and not the text, so "" still calls Prefer and clears the
        // preference, while nullptr skips the call.
        if (step.prefer) {
            EXPECT_TRUE(Prefer(KDDeviceType_VideoCapture, step.prefer)) << step.what;
        }
        if (step.exclude) {
            EXPECT_TRUE(Exclude(KDDeviceType_VideoCapture, step.exclude, true)) << step.what;
        }
        if (step.include) {
            EXPECT_TRUE(Exclude(KDDeviceType_VideoCapture, step.include, false)) << step.what;
        }
        EXPECT_EQ(Active(KDDeviceType_VideoCapture), step.expected) << step.what;
    }
    // The last row left "cam-a" excluded, so this second exclusion leaves no acceptable camera and
    // the handler receives the empty device.
    EXPECT_TRUE(Exclude(KDDeviceType_VideoCapture, "cam-b", true));
    auto placeholder =
        OnEngine([this] { return m_handler->get_media_device(KDDeviceType_VideoCapture); });
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->GetUniqueId(), "");
    EXPECT_EQ(placeholder->GetCategory(), ZvDevice::VIDEO_CAPTURE);
    // Excluding the camera touched neither the audio devices nor the ringing device.
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-a");
    EXPECT_EQ(Ringing(), "spk-a");
}

// The signal follows a change of the stored text, not the call. Clearing the preference does not
// undo the choice: "mic-b" stays active because the current device ranks above the first listed
// one.
TEST_F(MediaControlsTest, StoringAPreferenceRaisesOnceAndRechoosesThatTypeOnly) {
    Create();
    EXPECT_TRUE(Prefer(KDDeviceType_AudioCapture, "mic-b"));
    EXPECT_EQ(OnEngine([this] { return m_preferred; }), 1);
    EXPECT_EQ(m_settings.ReadString("PreferredAudioInputDev"), "mic-b;Headset Mic");
    EXPECT_EQ(Active(KDDeviceType_AudioCapture), "mic-b");
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-a");
    // The same text again: nothing raised.
    EXPECT_TRUE(Prefer(KDDeviceType_AudioCapture, "mic-b"));
    EXPECT_EQ(OnEngine([this] { return m_preferred; }), 1);
    // A null device stores the empty text; the current device stays.
    EXPECT_TRUE(Prefer(KDDeviceType_AudioCapture, ""));
    EXPECT_EQ(m_settings.ReadString("PreferredAudioInputDev"), "");
    EXPECT_EQ(Active(KDDeviceType_AudioCapture), "mic-b");

    // The texts an id and a name make.
    const std::vector<std::tuple<std::string, std::string, std::string>> texts = {
        {"", "Webcam", ""}, {"cam-b", "", "cam-b"}, {"cam-a", "Webcam", "cam-a;Webcam"}};
    // The id decides whether anything is stored: a name alone gives the empty text, an id alone is
    // stored without a separator, and both are joined as "cam-a;Webcam". Reading back has to split
    // each of these forms into the same id again.
    for (const auto& [id, name, text] : texts) {
        EXPECT_TRUE(OnEngine(
            [&] { return m_controls->set_preferred_device(KDDeviceType_VideoCapture, id, name); }));
        EXPECT_EQ(m_settings.ReadString("PreferredVideoInputDev"), text);
        const auto split =
            OnEngine([&] { return m_controls->GetPreferredDeviceId(KDDeviceType_VideoCapture); });
        EXPECT_EQ(split.m_DeviceId, id.empty() ? "" : id);
    }
    // A bare id names the device as well.
    EXPECT_EQ(Active(KDDeviceType_VideoCapture), "cam-a");
}

// Outside types 1 to 4 there is no preference: nothing is written (the empty
// key would replace the whole subkey) and nothing is chosen again.
TEST_F(MediaControlsTest, ATypeWithoutAPreferenceStoresNothing) {
    Create();
    // Puts a known preference in place first, raising the signal once. The checks after the loop
    // then show that the refused types neither overwrote the text, nor raised the signal again,
    // nor moved the speaker.
    ASSERT_TRUE(Prefer(KDDeviceType_AudioRender, "spk-b"));
    auto speaker = Listed(KDDeviceType_AudioRender, "spk-a");
    ASSERT_TRUE(speaker);
    for (int type : {0, 5, -1}) {
        const auto kind = static_cast<KDDeviceType>(type);
        EXPECT_FALSE(OnEngine([&] { return m_controls->SetPreferredDevice(kind, speaker); }))
            << type;
        EXPECT_FALSE(OnEngine([&] { return m_controls->set_preferred_device(kind, "x;y"); }))
            << type;
    }
    EXPECT_EQ(m_settings.ReadString("PreferredAudioOutputDev"), "spk-b;Headphones");
    EXPECT_EQ(OnEngine([this] { return m_preferred; }), 1);
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-b");
}

// Ids and names are kept in two parallel lists, so an exclusion and its removal must change both
// together. The ringing device has no preference here and therefore follows the speaker.
TEST_F(MediaControlsTest, ExclusionListsAreStoredAndReinclusionRemovesTheEntry) {
    Create();
    EXPECT_TRUE(Exclude(KDDeviceType_AudioRender, "spk-a", true));
    EXPECT_EQ(m_settings.ReadString("IdsExcludedAudioOutputDev"), "spk-a");
    EXPECT_EQ(m_settings.ReadString("NamesExcludedAudioOutputDev"), "Speakers");
    EXPECT_EQ(OnEngine([this] { return m_excluded; }), 1);
    // Speaker and ringing device both move.
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-b");
    EXPECT_EQ(Ringing(), "spk-b");
    MediaControls::DeviceList excluded;
    OnEngine([&] { m_controls->GetExcludedDevices(KDDeviceType_AudioRender, excluded); });
    // The excluded list is a view on the listed devices, not a place they are moved to: "spk-a" is
    // found in both.
    ASSERT_EQ(excluded.size(), 1u);
    EXPECT_EQ(excluded.front()->GetUniqueId(), "spk-a");
    // Excluded devices stay listed.
    EXPECT_TRUE(Listed(KDDeviceType_AudioRender, "spk-a"));
    // Excluding again changes nothing but is still raised.
    EXPECT_TRUE(Exclude(KDDeviceType_AudioRender, "spk-a", true));
    EXPECT_EQ(m_settings.ReadString("IdsExcludedAudioOutputDev"), "spk-a");
    EXPECT_EQ(OnEngine([this] { return m_excluded; }), 2);

    EXPECT_TRUE(Exclude(KDDeviceType_AudioRender, "spk-a", false));
    EXPECT_EQ(m_settings.ReadString("IdsExcludedAudioOutputDev"), "");
    EXPECT_EQ(m_settings.ReadString("NamesExcludedAudioOutputDev"), "");
    EXPECT_EQ(Listed(KDDeviceType_AudioRender, "spk-a")->GetStatus(),
              ZvDevice::STATUS_READY_TO_USE);
    // The current device is kept after the re-inclusion.
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-b");
}

// The stored exclusion lists hold across a restart: the devices found
// anew are excluded again and never chosen, also when one arrives later.
TEST_F(MediaControlsTest, StoredExclusionsHoldAfterARestartAndOnArrival) {
    // First an exclusion made by running controls, then texts written straight into the settings.
    // The latter replace the stored camera lists and add the audio ones, in forms that a run of
    // the controls would not produce from the fake names.
    Create();
    EXPECT_TRUE(Exclude(KDDeviceType_VideoCapture, "cam-a", true));
    // Written by an earlier run; entries match ignoring letter case.
    const std::pair<const char*, const char*> stored[] = {
        {"IdsExcludedAudioOutputDev", "SPK-A"},
        {"NamesExcludedAudioOutputDev", "speakers"},
        {"IdsExcludedVideoInputDev", "cam-a;cam-c"},
        {"NamesExcludedVideoInputDev", "Webcam;Second Webcam"},
        // A stored id whose name differs names another device.
        {"IdsExcludedAudioInputDev", "mic-a"},
        {"NamesExcludedAudioInputDev", "Other Microphone"},
    };
    // The lists are read in parallel, first id with first name. "SPK-A" with "speakers" matches
    // the speaker despite its letter case, while "mic-a" with "Other Microphone" does not match
    // the listed "Microphone", so that microphone stays usable.
    for (const auto& [key, value] : stored) {
        long error = 0;
        ASSERT_TRUE(m_settings.WriteString(key, value, error)) << key;
    }
    // Makes the excluded speaker the preferred one as well, so after the restart the exclusion has
    // to win over the preference.
    EXPECT_TRUE(Prefer(KDDeviceType_AudioRender, "spk-a"));

    // Stands for the end of a run. The order is that of TearDown, but m_settings stays, and
    // through it the exclusions and preferences reach the next controls.
    OnEngine([this] {
        m_controls->deinit();
        m_controls.reset();
        m_hid->deinit();
        m_hid.reset();
        m_handler.reset();
    });
    Create();
    EXPECT_EQ(Active(KDDeviceType_VideoCapture), "cam-b");
    EXPECT_EQ(Listed(KDDeviceType_VideoCapture, "cam-a")->GetStatus(), ZvDevice::STATUS_EXCLUDED);
    // The preferred speaker is excluded: speaker and ringing device pass it over.
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-b");
    EXPECT_EQ(Ringing(), "spk-b");
    EXPECT_EQ(Active(KDDeviceType_AudioCapture), "mic-a");
    EXPECT_FALSE(Listed(KDDeviceType_AudioCapture, "mic-a")->IsExcluded());

    // A listed camera that arrives is excluded before it is announced.
    m_finders.System().Add(ZvDevice::VIDEO_CAPTURE, {"cam-c", "Second Webcam"});
    // The arriving camera is also the preferred one, so the only thing that can keep it from being
    // chosen is its exclusion. It is stored by id and name because no listed device object exists
    // yet.
    EXPECT_TRUE(OnEngine([this] {
        return m_controls->set_preferred_device(KDDeviceType_VideoCapture, "cam-c",
                                                "Second Webcam");
    }));
    // Connected after the recorder of Create, so its entry is appended last and m_pnp.back() reads
    // this one. It notes the state at the time of the signal, so an exclusion applied afterwards
    // would show up as "usable".
    OnEngine([this] {
        m_controls->device_pnp.connect([this](const std::shared_ptr<ZvDevice>& d, bool) {
            m_pnp.push_back(d->GetUniqueId() + (d->IsExcluded() ? " excluded" : " usable"));
        });
    });
    Feed(uevents::kVideoAdd);
    Advance(1s);
    EXPECT_EQ(OnEngine([this] { return m_pnp.back(); }), "cam-c excluded");
    EXPECT_EQ(Active(KDDeviceType_VideoCapture), "cam-b");

    // Re-including takes the device off the stored lists for good.
    EXPECT_TRUE(Exclude(KDDeviceType_VideoCapture, "cam-a", false));
    // Removing "cam-a" must take the first entry from both lists and leave "cam-c" paired with
    // "Second Webcam".
    EXPECT_EQ(m_settings.ReadString("IdsExcludedVideoInputDev"), "cam-c");
    EXPECT_EQ(m_settings.ReadString("NamesExcludedVideoInputDev"), "Second Webcam");
    EXPECT_EQ(Listed(KDDeviceType_VideoCapture, "cam-a")->GetStatus(),
              ZvDevice::STATUS_READY_TO_USE);
}

TEST_F(MediaControlsTest, FailedSettingsWritesAreReported) {
    // Has to happen before Create, which passes m_settings to the handler and the controls.
    m_settings =
        zor::base::SettingsIO(std::make_unique<zor::test::RefusingSettingsStore>("refuse"));
    zor::log::test::RootCapture capture("mediacontrols-refused");
    Create();
    // A preference that cannot be stored has no effect at all: no signal and no new choice. An
    // exclusion behaves differently below, where the device is passed over and the signal raised
    // even though the write fails.
    EXPECT_FALSE(Prefer(KDDeviceType_AudioRender, "spk-b"));
    EXPECT_EQ(OnEngine([this] { return m_preferred; }), 0);
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-a");
    const auto messages = capture.Messages();
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), "set_preferred_device failed, last error 5"),
        messages.end());

    // The exclusion holds for this run but could not be stored.
    EXPECT_FALSE(Exclude(KDDeviceType_AudioRender, "spk-a", true));
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-b");
    EXPECT_EQ(OnEngine([this] { return m_excluded; }), 1);
    // Nothing to write: a re-inclusion of an included device is no failure.
    EXPECT_TRUE(Exclude(KDDeviceType_AudioRender, "spk-b", false));
}

// The device to avoid is also the preferred one here, so the preference must be skipped just as an
// excluded one is.
TEST_F(MediaControlsTest, AnotherDeviceIsNeverTheOneToAvoid) {
    Create();
    auto cam_a = Listed(KDDeviceType_VideoCapture, "cam-a");
    auto cam_b = Listed(KDDeviceType_VideoCapture, "cam-b");
    EXPECT_TRUE(Prefer(KDDeviceType_VideoCapture, "cam-a"));
    EXPECT_EQ(DeviceId(OnEngine([&] {
                  return m_controls->select_another_device(cam_a, KDDeviceType_VideoCapture);
              })),
              "cam-b");
    // Now one camera is excluded and the other is to be avoided. The result is the empty device,
    // not a fall back to "cam-a", so a caller can rely on not getting back the device it wanted to
    // leave.
    EXPECT_TRUE(Exclude(KDDeviceType_VideoCapture, "cam-b", true));
    auto none = OnEngine(
        [&] { return m_controls->select_another_device(cam_a, KDDeviceType_VideoCapture); });
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetUniqueId(), "");
    EXPECT_EQ(none->GetCategory(), ZvDevice::VIDEO_CAPTURE);
    // Without a device to avoid the preference stands.
    EXPECT_EQ(DeviceId(OnEngine([&] {
                  return m_controls->select_another_device(nullptr, KDDeviceType_VideoCapture);
              })),
              "cam-a");
    (void)cam_b;
}

// Letter case counts for both parts, unlike the matching of the stored exclusion lists, and a name
// without an id finds nothing.
TEST_F(MediaControlsTest, GetDeviceWantsTheExactIdAndName) {
    Create();
    struct Case {
        std::string id;
        std::string name;
        std::string found;
    };
    const Case cases[] = {
        {"mic-b", "Headset Mic", "mic-b"},
        {"mic-b", "headset mic", "<none>"},
        {"MIC-B", "Headset Mic", "<none>"},
        {"", "Headset Mic", "<none>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceId(OnEngine([&] {
                      return m_controls->GetDevice(c.id, c.name, KDDeviceType_AudioCapture);
                  })),
                  c.found)
            << c.id << ";" << c.name;
    }
}

TEST_F(MediaControlsTest, BeforeInitTheListsStayAsTheyWereAndInitNeedsAnOwner) {
    Create(false, false);
    auto keep =
        std::make_shared<zor::mediaengine::test::FakeDevice>(ZvDevice::AUDIO_RENDER, "x", "X");
    OnEngine([&] {
        // Starts with one entry because an empty list could not show the difference: clearing
        // would give 0 and appending would give more than 1, so a size of 1 shows that both
        // overloads left it alone.
        MediaControls::DeviceList list{keep};
        m_controls->GetAvailableDevices(list);
        m_controls->GetAvailableDevices(KDDeviceType_AudioRender, list);
        EXPECT_EQ(list.size(), 1u);
        EXPECT_FALSE(m_controls->IsAsyncScanDevicesInProgress());
        EXPECT_EQ(m_controls->preferred_device(KDDeviceType_AudioRender), nullptr);
    });
    OnEngine([&] {
        // Declared before the controls, which hold a reference to it, so that it is destroyed
        // after them.
        TestHandler handler(m_settings);
        // Lives on the stack and so has no shared owner, which makes init throw. The two deinit
        // calls then show that it may be called after a failed init and more than once.
        MediaControls unowned(handler, m_settings, m_monitors.Factory());
        EXPECT_THROW(unowned.init(), std::bad_weak_ptr);
        unowned.deinit();
        unowned.deinit();
    });
}

TEST_F(MediaControlsTest, ArrivalsAreRaisedBeforeTheRechoice) {
    Create();
    // The finder knows the camera from here on, but the controls do not list it until the event is
    // fed. That is why storing the preference leaves "cam-a" active.
    m_finders.System().Add(ZvDevice::VIDEO_CAPTURE, {"cam-c", "Second Webcam"});
    // A preference of an absent device stays stored.
    EXPECT_TRUE(OnEngine([this] {
        return m_controls->set_preferred_device(KDDeviceType_VideoCapture, "cam-c",
                                                "Second Webcam");
    }));
    EXPECT_EQ(Active(KDDeviceType_VideoCapture), "cam-a");
    Feed(uevents::kVideoAdd);
    // An arrival is given time through Advance, 1 s for a camera and 100 ms for a hidraw node,
    // whereas for a removal Settle is enough.
    Advance(1s);
    EXPECT_EQ(OnEngine([this] { return m_pnp; }), std::vector<std::string>{"+cam-c active cam-a"});
    EXPECT_EQ(Active(KDDeviceType_VideoCapture), "cam-c");
    EXPECT_EQ(Ringing(), "spk-a");

    // The removal is raised before the new choice too: the entry still shows "cam-c" as active.
    // Its preference stays stored but names an absent device, so the choice falls to the first
    // listed camera.
    m_finders.System().Remove(ZvDevice::VIDEO_CAPTURE, "cam-c");
    Feed(uevents::kVideoRemove);
    Settle();
    EXPECT_EQ(OnEngine([this] { return m_pnp; }),
              (std::vector<std::string>{"+cam-c active cam-a", "-cam-c active cam-c"}));
    EXPECT_EQ(Active(KDDeviceType_VideoCapture), "cam-a");
}

TEST_F(MediaControlsTest, AHidArrivingWhileMutedShowsTheMute) {
    Create();
    // The unmuted pass comes first as the counter-check, with the same event and no message
    // expected. The mute is set before the HID arrives, since the arrival itself is what has to
    // pass it on.
    for (bool muted : {false, true}) {
        OnEngine([&] { m_handler->SetAudioInputMute(muted); });
        m_finders.System().Add(ZvDevice::HUMAN_INTERFACE, {"/dev/hidraw2", "Handset"});
        // Made anew in each pass, so the count covers this arrival alone.
        zor::log::test::RootCapture capture("mediacontrols-hid");
        Feed(uevents::kHidrawAdd);
        Advance(100ms);
        auto hid = Listed(KDDeviceType_HumanInterface, "/dev/hidraw2");
        ASSERT_TRUE(hid);
        const auto messages = capture.Messages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "Muting arrived HID"),
                  muted ? 1 : 0);
        // The manager obeys the new HID once it is chosen.
        EXPECT_TRUE(OnEngine([&] { return m_hid->set_active_hid(hid); }));
        // Also clears the way for the next pass, which adds the same node again.
        m_finders.System().Remove(ZvDevice::HUMAN_INTERFACE, "/dev/hidraw2");
        Feed(uevents::kHidrawRemove);
        Settle();
        // Removal unregisters it and clears it as the active HID.
        EXPECT_EQ(ActiveHid(), "<none>");
    }
}

// The ringing choice has its own key and leaves the speaker alone. It shares the rule that the
// signal follows a changed text, and it refuses a device that is not a speaker.
TEST_F(MediaControlsTest, TheRingingDeviceHasItsOwnPreference) {
    Create();
    auto spk_b = Listed(KDDeviceType_AudioRender, "spk-b");
    auto mic_a = Listed(KDDeviceType_AudioCapture, "mic-a");
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreferredRingingDevice(spk_b); }));
    EXPECT_EQ(m_settings.ReadString("PreferredRingingDev"), "spk-b;Headphones");
    EXPECT_EQ(Ringing(), "spk-b");
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-a");
    EXPECT_EQ(OnEngine([this] { return m_preferred; }), 1);
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreferredRingingDevice(spk_b); }));
    EXPECT_EQ(OnEngine([this] { return m_preferred; }), 1);
    EXPECT_FALSE(OnEngine([&] { return m_controls->SetPreferredRingingDevice(mic_a); }));
    // An excluded ringing preference follows the speaker.
    EXPECT_TRUE(Exclude(KDDeviceType_AudioRender, "spk-b", true));
    // The exclusion leaves the ringing preference stored, so re-inclusion brings "spk-b" back
    // without setting it again.
    EXPECT_EQ(Ringing(), "spk-a");
    EXPECT_TRUE(Exclude(KDDeviceType_AudioRender, "spk-b", false));
    EXPECT_EQ(Ringing(), "spk-b");
    // No preference: the speaker choice.
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreferredRingingDevice(nullptr); }));
    EXPECT_EQ(Ringing(), "spk-a");
}

TEST_F(MediaControlsTest, TheHidPreferenceAndTheCompositeHeadset) {
    // Replaces the single HID of SetUp before Create, so that a second one is there to be wrongly
    // chosen when the preferred one is excluded.
    m_finders.System().Set(ZvDevice::HUMAN_INTERFACE,
                           {{"/dev/hidraw1", "Headset"}, {"/dev/hidraw2", "Handset"}});
    Create();
    auto handset = Listed(KDDeviceType_HumanInterface, "/dev/hidraw2");
    auto speaker = Listed(KDDeviceType_AudioRender, "spk-a");
    ASSERT_TRUE(handset && speaker);
    EXPECT_FALSE(OnEngine([&] { return m_controls->SetPreferredHID(speaker); }));
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreferredHID(handset); }));
    EXPECT_EQ(ActiveHid(), "/dev/hidraw2");
    EXPECT_EQ(m_settings.ReadString("PreferredHID"), "/dev/hidraw2;Handset");
    // An excluded HID is not replaced by another.
    EXPECT_TRUE(Exclude(KDDeviceType_HumanInterface, "/dev/hidraw2", true));
    // Differs from cameras and audio devices, where an excluded current device gives way to the
    // next one.
    EXPECT_EQ(ActiveHid(), "/dev/hidraw2");
    EXPECT_TRUE(Exclude(KDDeviceType_HumanInterface, "/dev/hidraw2", false));
    // A null HID clears at once and raises nothing.
    const int raised = OnEngine([this] { return m_preferred; });
    EXPECT_TRUE(OnEngine([&] { return m_controls->SetPreferredHID(nullptr); }));
    EXPECT_EQ(ActiveHid(), "<none>");
    EXPECT_EQ(OnEngine([this] { return m_preferred; }), raised);

    // With no HID stored, a preferred microphone and speaker of one composite
    // device bring its HID.
    OnEngine([&] {
        for (auto [type, id] : {std::pair{KDDeviceType_AudioCapture, "mic-b"},
                                std::pair{KDDeviceType_AudioRender, "spk-b"},
                                std::pair{KDDeviceType_HumanInterface, "/dev/hidraw1"}}) {
            MediaControls::DeviceList list;
            m_controls->GetAvailableDevices(type, list);
            for (auto& d : list) {
                if (d->GetUniqueId() == id) {
                    d->SetCompositeIdentifier("usb-1-3");
                }
            }
        }
    });
    // Stored without the composite step, which would store the HID itself.
    const auto store = [&](KDDeviceType type, const std::string& id) {
        return OnEngine([&] { return m_controls->set_preferred_device(type, id); });
    };
    // The microphone alone is not a pair, so no HID follows. Once the speaker with the same
    // "usb-1-3" is preferred as well, the HID becomes active.
    EXPECT_TRUE(store(KDDeviceType_AudioCapture, "mic-b"));
    EXPECT_EQ(ActiveHid(), "<none>");
    EXPECT_TRUE(store(KDDeviceType_AudioRender, "spk-b"));
    EXPECT_EQ(ActiveHid(), "/dev/hidraw1");
    EXPECT_EQ(DeviceId(OnEngine([this] { return m_controls->GetPreferredHID(); })), "/dev/hidraw1");
    // The HID was derived from the pair at the time of asking and not stored, so it holds just as
    // long as the pair does.
    EXPECT_EQ(m_settings.ReadString("PreferredHID"), "");
}

// The headset's microphone "mic-b", speaker "spk-b" and HID "/dev/hidraw1"
// share one composite identifier unless told otherwise.
class MediaControlsCompositeTest : public MediaControlsTest {
protected:
    // The base has to fill the device lists first, since Create enumerates them at once.
    void SetUp() override {
        MediaControlsTest::SetUp();
        Create();
    }
    // The mark sits on the device object found by the current enumeration. After another Create
    // the devices are new and must be marked again.
    void Mark(KDDeviceType type, const std::string& id, const std::string& composite) {
        auto device = Listed(type, id);
        ASSERT_TRUE(device) << id;
        OnEngine([&] { device->SetCompositeIdentifier(composite); });
    }
    // Without the speaker, the microphone and the HID still share an identifier, but no speaker
    // does: a headset whose other direction is missing.
    void MarkHeadset(bool with_speaker = true) {
        Mark(KDDeviceType_AudioCapture, "mic-b", "usb-1-3");
        if (with_speaker) {
            Mark(KDDeviceType_AudioRender, "spk-b", "usb-1-3");
        }
        Mark(KDDeviceType_HumanInterface, "/dev/hidraw1", "usb-1-3");
    }
    // Counts since the fixture was built or last reset, so most tests compare it with a value
    // taken before the step.
    int Raised() {
        return OnEngine([this] { return m_preferred; });
    }
};

TEST_F(MediaControlsCompositeTest, AHeadsetPartBringsTheOtherDirectionAndTheHid) {
    struct Case {
        KDDeviceType preferred;
        std::string id;
        KDDeviceType other;
        std::string other_id;
        std::string other_key;
    };
    const Case cases[] = {
        {KDDeviceType_AudioCapture, "mic-b", KDDeviceType_AudioRender, "spk-b",
         "PreferredAudioOutputDev"},
        {KDDeviceType_AudioRender, "spk-b", KDDeviceType_AudioCapture, "mic-b",
         "PreferredAudioInputDev"},
    };
    for (const Case& c : cases) {
        // From fresh controls and no stored preference.
        TearDown();
        for (const char* key :
             {"PreferredAudioInputDev", "PreferredAudioOutputDev", "PreferredHID"}) {
            long error = 0;
            // The outcome is ignored on purpose: in the first pass these values have not been
            // stored.
            m_settings.DeleteValue(key, error);
        }
        // Without the reset the second pass would add its signals to those of the first. No
        // controls exist at this point, so nothing on the engine thread can be counting.
        m_preferred = 0;
        Create();
        MarkHeadset();
        ASSERT_EQ(ActiveHid(), "<none>");
        EXPECT_TRUE(Prefer(c.preferred, c.id));
        EXPECT_EQ(Active(c.preferred), c.id);
        // The other direction is stored as its bare unique id.
        EXPECT_EQ(m_settings.ReadString(c.other_key), c.other_id) << c.id;
        EXPECT_EQ(Active(c.other), c.other_id) << c.id;
        EXPECT_EQ(m_settings.ReadString("PreferredHID"), "/dev/hidraw1;Headset") << c.id;
        EXPECT_EQ(ActiveHid(), "/dev/hidraw1") << c.id;
        // One signal for each stored preference: the device asked for, the other direction and the
        // HID.
        EXPECT_EQ(Raised(), 3) << c.id;
    }
}

TEST_F(MediaControlsCompositeTest, APlainDeviceMovesTheOtherDirectionOffTheHeadsetAndClearsTheHid) {
    MarkHeadset();
    ASSERT_TRUE(Prefer(KDDeviceType_AudioCapture, "mic-b"));
    ASSERT_EQ(Active(KDDeviceType_AudioRender), "spk-b");
    ASSERT_EQ(ActiveHid(), "/dev/hidraw1");
    // Taken after the headset was chosen, so the signals of that step do not count below.
    const int raised = Raised();

    // "mic-a" has no identifier and so differs from the HID's "usb-1-3", while the active "spk-b"
    // shares it. The speaker therefore has to leave the headset too.
    EXPECT_TRUE(Prefer(KDDeviceType_AudioCapture, "mic-a"));
    EXPECT_EQ(Active(KDDeviceType_AudioCapture), "mic-a");
    // The first listed speaker that no HID is tied to.
    EXPECT_EQ(m_settings.ReadString("PreferredAudioOutputDev"), "spk-a");
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-a");
    // Cleared although a HID preference is stored.
    EXPECT_EQ(ActiveHid(), "<none>");
    EXPECT_EQ(m_settings.ReadString("PreferredHID"), "/dev/hidraw1;Headset");
    // One signal for the microphone and one for the speaker. Clearing the active HID stores
    // nothing and raises nothing.
    EXPECT_EQ(Raised(), raised + 2);

    // The other direction already off the headset: only the HID is cleared.
    ASSERT_TRUE(OnEngine([&] {
        return m_controls->SetPreferredHID(nullptr) &&
               m_controls->SetPreferredHID(Listed(KDDeviceType_HumanInterface, "/dev/hidraw1"));
    }));
    ASSERT_EQ(ActiveHid(), "/dev/hidraw1");
    EXPECT_TRUE(Prefer(KDDeviceType_AudioRender, "spk-a"));
    EXPECT_EQ(Active(KDDeviceType_AudioCapture), "mic-a");
    EXPECT_EQ(ActiveHid(), "<none>");
}

TEST_F(MediaControlsCompositeTest, WithoutTheOtherPartOrWithANullDeviceOnlyTheHidIsCleared) {
    MarkHeadset(false);
    ASSERT_TRUE(OnEngine([&] {
        return m_controls->SetPreferredHID(Listed(KDDeviceType_HumanInterface, "/dev/hidraw1"));
    }));
    const std::string speaker = Active(KDDeviceType_AudioRender);
    const int raised = Raised();
    // The microphone is tied to the HID, yet no speaker is, so the speaker is neither moved nor
    // stored. The one signal is that of the microphone's own preference.
    EXPECT_TRUE(Prefer(KDDeviceType_AudioCapture, "mic-b"));
    EXPECT_EQ(Active(KDDeviceType_AudioRender), speaker);
    EXPECT_EQ(m_settings.ReadString("PreferredAudioOutputDev"), "");
    EXPECT_EQ(ActiveHid(), "<none>");
    EXPECT_EQ(Raised(), raised + 1);

    // Both directions are tried, because clearing either one must drop the active HID. The HID is
    // set afresh in each pass, through null for the same reason as above, or the second pass would
    // start without one.
    for (auto type : {KDDeviceType_AudioCapture, KDDeviceType_AudioRender}) {
        ASSERT_TRUE(OnEngine([&] {
            return m_controls->SetPreferredHID(nullptr) &&
                   m_controls->SetPreferredHID(Listed(KDDeviceType_HumanInterface, "/dev/hidraw1"));
        }));
        ASSERT_EQ(ActiveHid(), "/dev/hidraw1");
        EXPECT_TRUE(Prefer(type, ""));
        EXPECT_EQ(ActiveHid(), "<none>") << to_string(type);
    }
}

TEST_F(MediaControlsCompositeTest, AHidWithoutCompositeIdentifierTiesEveryPlainDevice) {
    // Nothing is marked: all identifiers are empty, so every speaker is tied.
    ASSERT_TRUE(Prefer(KDDeviceType_AudioRender, "spk-b"));
    const int raised = Raised();
    // The HID's identifier is "" like that of each speaker, and equal texts count as tied. The
    // search for a speaker off the headset therefore finds none, and "spk-b" stays. With a marked
    // HID, as in the tests above, "spk-a" would have been the untied one to move to.
    EXPECT_TRUE(Prefer(KDDeviceType_AudioCapture, "mic-b"));
    EXPECT_EQ(m_settings.ReadString("PreferredAudioOutputDev"), "spk-b;Headphones");
    EXPECT_EQ(Active(KDDeviceType_AudioRender), "spk-b");
    EXPECT_EQ(Raised(), raised + 1);
}

}  // namespace
