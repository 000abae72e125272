#include "MediaEngineLib/MediaDevices.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeDevices.h"
#include "MediaControlsFixture.h"
#include "RecordedUevents.h"
#include "TestFiles.h"
#include "zor/medialib/LinuxDeviceMonitor.h"
#include "zor/medialib/ZvDeviceFinder.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::FakeFinderRegistry;
using zor::mediaengine::test::FakeHidDevice;
using zor::mediaengine::test::FedDeviceMonitors;
using zor::medialib::LinuxDeviceMonitor;
namespace uevents = zor::test::uevents;

constexpr auto kWait = 10s;

struct PnP {
    std::string id;
    bool added = false;
    bool listedWhenRaised = false;
    bool operator==(const PnP&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PnP& p) {
    return out << (p.added ? "added " : "removed ") << p.id
               << (p.listedWhenRaised ? " listed" : "");
}

std::vector<std::string> Ids(const MediaDevices::DeviceList& list) {
    std::vector<std::string> ids;
    for (const auto& d : list) {
        ids.push_back(d->GetUniqueId());
    }
    return ids;
}

class MediaDevicesTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        auto& system = m_finders.System();
        system.Set(ZvDevice::VIDEO_CAPTURE, {{"cam-a", "Webcam"}});
        system.Set(ZvDevice::AUDIO_CAPTURE, {{"mic-a", "Microphone"}});
        system.Set(ZvDevice::AUDIO_RENDER, {{"spk-a", "Speakers"}, {"spk-b", "Headphones"}});
        system.Set(ZvDevice::HUMAN_INTERFACE, {{"/dev/hidraw1", "Headset"}});
    }
    void TearDown() override {
        if (m_devices) {
            m_dispatcher->SyncCall([this] { m_devices.reset(); });
        }
        Settle();  // the monitor goes on the dispatcher's next turn
        m_monitors.Close();
    }

    MediaDevices::MonitorFactory Factory() { return m_monitors.Factory(); }

    void Create() {
        m_devices = std::make_shared<MediaDevices>(m_settings, Factory());
        m_devices->m_DeviceEnumerationCompleted.connect([this] { ++m_enumerations; });
        m_devices->m_DevicePnP.connect([this](const std::shared_ptr<ZvDevice>& d, bool added) {
            MediaDevices::DeviceList now;
            m_devices->getAvailableDevices(now);
            const bool listed = std::find(now.begin(), now.end(), d) != now.end();
            m_pnp.push_back({d->GetUniqueId(), added, listed});
        });
    }
    // init on the dispatcher, then wait for the first scan to be applied.
    void InitAndScan() {
        m_dispatcher->SyncCall([this] { m_devices->init(); });
        ASSERT_NE(Monitor(), nullptr);
        ASSERT_TRUE(Monitor()->WaitListeningForTest(kWait));
        Settle();
    }
    LinuxDeviceMonitor* Monitor() {
        return dynamic_cast<LinuxDeviceMonitor*>(m_devices->MonitorForTest());
    }
    void Feed(std::string_view datagram) {
        ASSERT_NE(Monitor(), nullptr);
        m_monitors.Feed(*Monitor(), datagram, kWait);
    }
    std::vector<std::string> Listed(KDDeviceType type) {
        MediaDevices::DeviceList list;
        m_devices->getAvailableDevices(type, list);
        return Ids(list);
    }
    std::vector<PnP> TakePnP() {
        return m_dispatcher->SyncCall([this] {
            auto pnp = m_pnp;
            m_pnp.clear();
            return pnp;
        });
    }
    FakeHidDevice* Hid(const std::string& id) {
        return dynamic_cast<FakeHidDevice*>(
            m_devices->get_device(ZvDevice::HUMAN_INTERFACE, id).get());
    }

    FakeFinderRegistry m_finders;
    zor::base::SettingsIO m_settings = zor::base::SettingsIO::CreateDummySettingsIO("test");
    std::shared_ptr<MediaDevices> m_devices;
    FedDeviceMonitors m_monitors;
    int m_enumerations = 0;  // dispatcher thread
    std::vector<PnP> m_pnp;  // dispatcher thread
};

TEST_F(MediaDevicesTest, FirstScanFillsTheListsAndIsAnnouncedOnce) {
    Create();
    EXPECT_TRUE(m_devices->isAsyncScanDevicesInProgress());
    EXPECT_TRUE(Listed(KDDeviceType_AudioRender).empty());
    InitAndScan();
    EXPECT_FALSE(m_devices->isAsyncScanDevicesInProgress());
    EXPECT_EQ(m_dispatcher->SyncCall([this] { return m_enumerations; }), 1);
    EXPECT_EQ(Listed(KDDeviceType_VideoCapture), std::vector<std::string>{"cam-a"});
    EXPECT_EQ(Listed(KDDeviceType_AudioRender), (std::vector<std::string>{"spk-a", "spk-b"}));
    ASSERT_NE(Hid("/dev/hidraw1"), nullptr);
    EXPECT_EQ(Hid("/dev/hidraw1")->Connects(), 1);

    // Appends after what the caller had, types 1 to 4.
    MediaDevices::DeviceList all{std::make_shared<zor::mediaengine::test::FakeDevice>(
        ZvDevice::AUDIO_RENDER, "mine", "Mine")};
    m_devices->getAvailableDevices(all);
    EXPECT_EQ(Ids(all), (std::vector<std::string>{"mine", "cam-a", "mic-a", "spk-a", "spk-b",
                                                  "/dev/hidraw1"}));
    MediaDevices::DeviceList none{all.front()};
    m_devices->getAvailableDevices(static_cast<KDDeviceType>(7), none);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(TakePnP().empty());
}

TEST_F(MediaDevicesTest, RecordedCameraPlugIsAnnouncedAfterASecondAndUnplugAtOnce) {
    Create();
    InitAndScan();
    m_finders.System().Add(ZvDevice::VIDEO_CAPTURE, {"cam-b", "Second Webcam"});
    Feed(uevents::kVideoAdd);
    Advance(999ms);
    EXPECT_EQ(Listed(KDDeviceType_VideoCapture), std::vector<std::string>{"cam-a"});
    Advance(1ms);
    EXPECT_EQ(Listed(KDDeviceType_VideoCapture), (std::vector<std::string>{"cam-a", "cam-b"}));
    EXPECT_EQ(TakePnP(), (std::vector<PnP>{{"cam-b", true, true}}));

    m_finders.System().Remove(ZvDevice::VIDEO_CAPTURE, "cam-b");
    Feed(uevents::kVideoRemove);
    Settle();
    // The listed object, although no longer listed when the subscribers run.
    EXPECT_EQ(TakePnP(), (std::vector<PnP>{{"cam-b", false, false}}));
    EXPECT_EQ(Listed(KDDeviceType_VideoCapture), std::vector<std::string>{"cam-a"});
}

TEST_F(MediaDevicesTest, HidPathAlreadyListedIsNeitherAddedNorConnectedTwice) {
    Create();
    InitAndScan();
    m_finders.System().Add(ZvDevice::HUMAN_INTERFACE, {"/dev/hidraw2", "Handset"});
    Feed(uevents::kHidrawAdd);
    Advance(100ms);
    EXPECT_EQ(TakePnP(), (std::vector<PnP>{{"/dev/hidraw2", true, true}}));
    ASSERT_NE(Hid("/dev/hidraw2"), nullptr);
    EXPECT_EQ(Hid("/dev/hidraw2")->Connects(), 1);

    m_dispatcher->SyncCall([this] {
        m_devices->onDeviceArrival(ZvDevice::HUMAN_INTERFACE, "/dev/hidraw2", true);
        m_devices->onDeviceArrival(ZvDevice::HUMAN_INTERFACE, "/DEV/HIDRAW1", false);
        MediaDevices::DeviceMap scan;
        m_devices->onDeviceScanCompleted(scan);
    });
    EXPECT_EQ(Listed(KDDeviceType_HumanInterface),
              (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw2"}));
    EXPECT_EQ(Hid("/dev/hidraw1")->Connects(), 1);
    EXPECT_EQ(Hid("/dev/hidraw2")->Connects(), 1);
    EXPECT_TRUE(TakePnP().empty());
}

TEST_F(MediaDevicesTest, UnknownHidPathIsNotListed) {
    Create();
    InitAndScan();
    m_dispatcher->SyncCall(
        [this] { m_devices->onDeviceArrival(ZvDevice::HUMAN_INTERFACE, "/dev/hidraw9", true); });
    EXPECT_EQ(Listed(KDDeviceType_HumanInterface), std::vector<std::string>{"/dev/hidraw1"});
    EXPECT_TRUE(TakePnP().empty());
}

TEST_F(MediaDevicesTest, AnAudioArrivalRescansBothAudioTypes) {
    Create();
    InitAndScan();
    m_finders.System().Add(ZvDevice::AUDIO_CAPTURE, {"headset-mic", "Headset Microphone"});
    m_finders.System().Add(ZvDevice::AUDIO_RENDER, {"headset-spk", "Headset"});
    m_dispatcher->SyncCall(
        [this] { m_devices->onDeviceArrival(ZvDevice::AUDIO_CAPTURE, "headset-mic", true); });
    EXPECT_EQ(Listed(KDDeviceType_AudioCapture),
              (std::vector<std::string>{"mic-a", "headset-mic"}));
    EXPECT_EQ(Listed(KDDeviceType_AudioRender),
              (std::vector<std::string>{"spk-a", "spk-b", "headset-spk"}));
    EXPECT_EQ(TakePnP(), (std::vector<PnP>{{"headset-mic", true, true}}));

    // Announced only with notify.
    m_finders.System().Add(ZvDevice::AUDIO_RENDER, {"spk-c", "Quiet"});
    m_dispatcher->SyncCall(
        [this] { m_devices->onDeviceArrival(ZvDevice::AUDIO_RENDER, "spk-c", false); });
    EXPECT_EQ(Listed(KDDeviceType_AudioRender).size(), 4u);
    EXPECT_TRUE(TakePnP().empty());
}

TEST_F(MediaDevicesTest, DefaultChangeMovesTheFlag) {
    Create();
    InitAndScan();
    auto a = m_devices->get_device(ZvDevice::AUDIO_RENDER, "spk-a");
    auto b = m_devices->get_device(ZvDevice::AUDIO_RENDER, "SPK-B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    m_dispatcher->SyncCall(
        [this] { m_devices->onDefaultDeviceChanged(ZvDevice::AUDIO_RENDER, "SPK-A"); });
    EXPECT_TRUE(a->IsDefault());
    EXPECT_FALSE(b->IsDefault());
    m_dispatcher->SyncCall(
        [this] { m_devices->onDefaultDeviceChanged(ZvDevice::AUDIO_RENDER, "spk-b"); });
    EXPECT_FALSE(a->IsDefault());
    EXPECT_TRUE(b->IsDefault());
    m_dispatcher->SyncCall(
        [this] { m_devices->onDefaultDeviceChanged(ZvDevice::AUDIO_RENDER, "gone"); });
    EXPECT_FALSE(b->IsDefault());
    m_dispatcher->SyncCall([this] {
        m_devices->onDefaultCommunicationDeviceChanged(ZvDevice::AUDIO_RENDER, "spk-b");
    });
    EXPECT_TRUE(b->IsDefaultCommunication());
    EXPECT_FALSE(b->IsDefault());
}

TEST_F(MediaDevicesTest, DuplicateScanEntriesAreListedOnceAndCaseVariantsTwice) {
    Create();
    InitAndScan();
    using zor::mediaengine::test::FakeDevice;
    MediaDevices::DeviceMap scan;
    scan[KDDeviceType_VideoCapture] = {
        std::make_shared<FakeDevice>(ZvDevice::VIDEO_CAPTURE, "cam-x", "X"),
        std::make_shared<FakeDevice>(ZvDevice::VIDEO_CAPTURE, "cam-x", "X"),
        std::make_shared<FakeDevice>(ZvDevice::VIDEO_CAPTURE, "CAM-X", "X")};
    m_dispatcher->SyncCall([&] { m_devices->onDeviceScanCompleted(scan); });
    EXPECT_EQ(Listed(KDDeviceType_VideoCapture),
              (std::vector<std::string>{"cam-a", "cam-x", "CAM-X"}));
    EXPECT_EQ(m_devices->get_device(ZvDevice::VIDEO_CAPTURE, "CAM-X")->GetUniqueId(), "cam-x");
}

TEST_F(MediaDevicesTest, ShutdownReleasesDevicesAndInitStartsAgain) {
    Create();
    InitAndScan();
    auto hid = m_devices->get_device(ZvDevice::HUMAN_INTERFACE, "/dev/hidraw1");
    m_dispatcher->SyncCall([this] { m_devices->shutdown(); });
    EXPECT_EQ(dynamic_cast<FakeHidDevice*>(hid.get())->Disconnects(), 1);
    EXPECT_EQ(m_devices->MonitorForTest(), nullptr);
    EXPECT_TRUE(Listed(KDDeviceType_AudioRender).empty());
    m_dispatcher->SyncCall([this] { m_devices->shutdown(); });  // only traces

    InitAndScan();
    EXPECT_EQ(Listed(KDDeviceType_AudioRender), (std::vector<std::string>{"spk-a", "spk-b"}));
    EXPECT_EQ(m_dispatcher->SyncCall([this] { return m_enumerations; }), 2);
    auto* first = m_devices->MonitorForTest();
    m_dispatcher->SyncCall([this] { m_devices->init(); });
    EXPECT_EQ(m_devices->MonitorForTest(), first);
}

TEST_F(MediaDevicesTest, InitOfAnUnownedInventoryMakesNoMonitor) {
    MediaDevices devices(m_settings, Factory());
    m_dispatcher->SyncCall([&] { devices.init(); });
    EXPECT_EQ(devices.MonitorForTest(), nullptr);
    EXPECT_EQ(m_monitors.Made(), 0u);
}

TEST_F(MediaDevicesTest, MonitorSlotsDoNotKeepTheInventoryAlive) {
    Create();
    InitAndScan();
    std::weak_ptr<MediaDevices> weak = m_devices;
    m_dispatcher->SyncCall([this] { m_devices.reset(); });
    EXPECT_TRUE(weak.expired());
}

TEST_F(MediaDevicesTest, DeviceConfigurationReadsTheC920SwitchOnceForEveryFinder) {
    zor::test::TempDir dir;
    m_settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    long error = 0;
    ASSERT_TRUE(m_settings.WriteBoolean("DisableC920Compression", true, error));
    Create();
    auto config = m_devices->get_device_parameters();
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->disableC920Compression);
    EXPECT_EQ(m_devices->get_device_parameters(), config);
}

TEST_F(MediaDevicesTest, RemovalOfAnUnlistedIdAnnouncesNothing) {
    Create();
    InitAndScan();
    m_dispatcher->SyncCall([this] {
        m_devices->onDeviceRemoveCompleted(ZvDevice::VIDEO_CAPTURE, "never-seen", true);
    });
    EXPECT_TRUE(TakePnP().empty());
    EXPECT_EQ(Listed(KDDeviceType_VideoCapture), std::vector<std::string>{"cam-a"});
}

TEST_F(MediaDevicesTest, RescanDropsStaleHidsOnly) {
    Create();
    InitAndScan();
    m_finders.System().Set(ZvDevice::HUMAN_INTERFACE, {{"/dev/hidraw5", "Other"}});
    m_finders.System().Set(ZvDevice::VIDEO_CAPTURE, {});
    m_dispatcher->SyncCall([this] { m_devices->scanDevices(); });
    EXPECT_EQ(Listed(KDDeviceType_HumanInterface), std::vector<std::string>{"/dev/hidraw5"});
    EXPECT_EQ(Listed(KDDeviceType_VideoCapture), std::vector<std::string>{"cam-a"});
    EXPECT_EQ(Hid("/dev/hidraw5")->Connects(), 1);
}

}  // namespace
