// The inventory against a private PulseAudio daemon, in real time: null sinks
// loaded and unloaded by pactl reach MediaDevices through the Linux monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MediaEngineLib/MediaDevices.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"
#include "zor/medialib/LinuxDeviceMonitor.h"
#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/medialib/ZvPulseAudioDeviceFinder.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zor::platform::test::PulseAudioServer;

constexpr auto kWait = 15s;

std::vector<std::string> Ids(const MediaDevices::DeviceList& list) {
    std::vector<std::string> ids;
    for (const auto& d : list) {
        ids.push_back(d->GetUniqueId());
    }
    return ids;
}

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class MediaDevicesRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (m_server.Server().empty()) {
            GTEST_SKIP() << "no PulseAudio daemon: " << m_server.Log();
        }
        ZvPulseAudioDeviceFinder::Install();
        m_dispatcher = zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal);
        m_devices = std::make_shared<MediaDevices>(m_settings);
        m_devices->m_DeviceEnumerationCompleted.connect([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_enumerations;
            m_changed.notify_all();
        });
        m_devices->m_DevicePnP.connect([this](const std::shared_ptr<ZvDevice>& d, bool added) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pnp.push_back({d->GetUniqueId(), added, Clock::now()});
            m_changed.notify_all();
        });
        m_dispatcher->SyncCall([this] { m_devices->init(); });
        auto* monitor =
            dynamic_cast<zor::medialib::LinuxDeviceMonitor*>(m_devices->MonitorForTest());
        ASSERT_NE(monitor, nullptr);
        ASSERT_TRUE(monitor->WaitListeningForTest(kWait));
        // After the inventory's own slot, so the flag is set when this runs.
        monitor->defaultDeviceChangedSignal.connect(
            [this](ZvDevice::DeviceCategory, const std::string& id) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_defaults.push_back(id);
                m_changed.notify_all();
            });
        std::unique_lock<std::mutex> lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, kWait, [this] { return m_enumerations == 1; }));
    }
    void TearDown() override {
        if (m_devices) {
            m_dispatcher->SyncCall([this] { m_devices.reset(); });
        }
        m_dispatcher.reset();
        InstallAudioDeviceFinderFactory({});
        InstallAudioDeviceFactory({});
    }

    struct Event {
        std::string id;
        bool added;
        Clock::time_point when;
    };

    // Waits for the PnP event of `id`; its time, or nullopt.
    std::optional<Clock::time_point> WaitPnP(const std::string& id, bool added) {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::optional<Clock::time_point> when;
        m_changed.wait_for(lock, kWait, [&] {
            for (const auto& e : m_pnp) {
                if (e.id == id && e.added == added) {
                    when = e.when;
                    return true;
                }
            }
            return false;
        });
        return when;
    }
    std::vector<std::string> Listed(KDDeviceType type) {
        MediaDevices::DeviceList list;
        m_devices->getAvailableDevices(type, list);
        return Ids(list);
    }

    PulseAudioServer m_server;
    zor::base::SettingsIO m_settings = zor::base::SettingsIO::CreateDummySettingsIO("realpeer");
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    std::shared_ptr<MediaDevices> m_devices;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_enumerations = 0;
    std::vector<Event> m_pnp;
    std::vector<std::string> m_defaults;
};

TEST_F(MediaDevicesRealPeer, NullSinkLoadArrivesAfterASecondAndUnloadIsRemovedAtOnce) {
    EXPECT_TRUE(Contains(Listed(KDDeviceType_AudioRender), PulseAudioServer::kSink));
    EXPECT_TRUE(Contains(Listed(KDDeviceType_AudioCapture), PulseAudioServer::kSource));
    EXPECT_FALSE(Contains(Listed(KDDeviceType_AudioCapture), PulseAudioServer::kSinkMonitor));

    const auto loadStart = Clock::now();
    const auto load = zor::test::RunTool("pactl load-module module-null-sink sink_name=extra");
    ASSERT_EQ(load.status, 0) << load.output;
    const auto arrived = WaitPnP("extra", true);
    ASSERT_TRUE(arrived.has_value());
    EXPECT_GE(*arrived - loadStart, 1000ms);
    EXPECT_TRUE(Contains(Listed(KDDeviceType_AudioRender), "extra"));
    // The sink's monitor source is no microphone.
    EXPECT_FALSE(Contains(Listed(KDDeviceType_AudioCapture), "extra.monitor"));

    const auto setDefault = zor::test::RunTool("pactl set-default-sink extra");
    ASSERT_EQ(setDefault.status, 0) << setDefault.output;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, kWait, [this] {
            return std::find(m_defaults.begin(), m_defaults.end(), "extra") != m_defaults.end();
        }));
    }
    auto extra = m_devices->get_device(ZvDevice::AUDIO_RENDER, "extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(extra->IsDefault());
    EXPECT_FALSE(
        m_devices->get_device(ZvDevice::AUDIO_RENDER, PulseAudioServer::kSink)->IsDefault());

    std::string module = load.output;
    module.erase(std::remove(module.begin(), module.end(), '\n'), module.end());
    const auto unload = zor::test::RunTool("pactl unload-module " + zor::test::ShellQuote(module));
    ASSERT_EQ(unload.status, 0) << unload.output;
    const auto unloaded = Clock::now();
    const auto removed = WaitPnP("extra", false);
    ASSERT_TRUE(removed.has_value());
    // No settling delay for a removal: well inside the arrival's second.
    EXPECT_LT(*removed - unloaded, 1000ms);
    EXPECT_FALSE(Contains(Listed(KDDeviceType_AudioRender), "extra"));
}

}  // namespace
