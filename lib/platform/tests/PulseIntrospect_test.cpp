#include "zor/platform/PulseIntrospect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "PulseAudioServer.h"
#include "TestFiles.h"
#include "zor/platform/PulseDeviceList.h"

namespace zor::platform {
namespace {

using zor::test::RunTool;

// Sink events one subscription saw.
class SinkEvents {
public:
    PulseSubscription::Handler Handler() {
        return [this](PulseFacility facility, PulseEventType type, std::uint32_t index) {
            if (facility != PulseFacility::Sink) {
                return;
            }
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(type, index);
            m_changed.notify_all();
        };
    }
    bool WaitForNew(std::uint32_t index) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (auto& [type, i] : m_events) {
                if (type == PulseEventType::New && i == index) {
                    return true;
                }
            }
            return false;
        });
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<PulseEventType, std::uint32_t>> m_events;
};

std::uint32_t SinkIndex(PulseConnection& connection, const std::string& name) {
    PulseDeviceDetails device;
    std::string error;
    EXPECT_TRUE(GetPulseDeviceDetails(connection, true, name, device, error)) << error;
    return device.index;
}

TEST(PulseIntrospectRealPeer, SubscriptionsOfOneConnectionAllHearTheServer) {
    test::PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    ASSERT_TRUE(connection) << error;
    SinkEvents first, second;
    PulseSubscription a, b;
    ASSERT_TRUE(a.Open(connection, first.Handler(), error)) << error;
    ASSERT_TRUE(b.Open(connection, second.Handler(), error)) << error;
    ASSERT_EQ(RunTool("pactl load-module module-null-sink sink_name=one 2>&1").status, 0);
    const std::uint32_t one = SinkIndex(*connection, "one");
    EXPECT_TRUE(first.WaitForNew(one));
    EXPECT_TRUE(second.WaitForNew(one));

    // Closing one leaves the other listening; the closed one hears nothing.
    a.Close();
    const std::size_t before = first.Count();
    ASSERT_EQ(RunTool("pactl load-module module-null-sink sink_name=two 2>&1").status, 0);
    const std::uint32_t two = SinkIndex(*connection, "two");
    EXPECT_TRUE(second.WaitForNew(two));
    EXPECT_EQ(first.Count(), before);
    b.Close();
    EXPECT_FALSE(b.IsOpen());
}

TEST(PulseIntrospectRealPeer, DetailsAndVolumesOfANullSink) {
    test::PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    ASSERT_EQ(RunTool("pactl load-module module-null-sink sink_name=desk channels=2 "
                      "sink_properties=device.description=Desk 2>&1")
                  .status,
              0);
    ASSERT_EQ(RunTool("pactl set-sink-volume desk 30% 60% 2>&1").status, 0);
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    ASSERT_TRUE(connection) << error;
    PulseDeviceDetails desk;
    ASSERT_TRUE(GetPulseDeviceDetails(*connection, true, "desk", desk, error)) << error;
    EXPECT_EQ(desk.description, "Desk");
    EXPECT_EQ(desk.volumes.size(), 2u);
    EXPECT_EQ(PulseVolumePercent(desk.MainVolume()), 60);
    // The main volume moves, the balance stays.
    ASSERT_TRUE(SetPulseDeviceVolume(*connection, true, "desk", PulseScalarToVolume(0.9), error))
        << error;
    const auto out = RunTool("pactl get-sink-volume desk 2>&1").output;
    EXPECT_NE(out.find(" 45% "), std::string::npos) << out;
    EXPECT_NE(out.find(" 90% "), std::string::npos) << out;
    std::vector<PulseDeviceDetails> sources;
    ASSERT_TRUE(ListPulseDeviceDetails(*connection, false, sources, error)) << error;
    bool monitorSeen = false;
    for (auto& source : sources) {
        if (source.name == "desk.monitor") {
            monitorSeen = true;
            EXPECT_EQ(source.monitorOf, desk.index);
        }
    }
    EXPECT_TRUE(monitorSeen);
    EXPECT_FALSE(GetPulseDeviceDetails(*connection, true, "none", desk, error));

    // The short listing is the detailed one, field for field.
    for (bool playback : {true, false}) {
        std::vector<PulseDeviceDetails> details;
        std::vector<PulseDeviceInfo> infos;
        ASSERT_TRUE(ListPulseDeviceDetails(*connection, playback, details, error)) << error;
        ASSERT_TRUE(ListPulseDevices(*connection, playback, infos, error)) << error;
        ASSERT_EQ(infos.size(), details.size());
        for (std::size_t i = 0; i < infos.size(); ++i) {
            EXPECT_EQ(infos[i].index, details[i].index);
            EXPECT_EQ(infos[i].name, details[i].name);
            EXPECT_EQ(infos[i].description, details[i].description);
            EXPECT_EQ(infos[i].channels, details[i].channels);
            const std::string& name = infos[i].name;
            const bool monitorName = name.size() > 8 && name.ends_with(".monitor");
            EXPECT_EQ(infos[i].monitor, monitorName) << name;
        }
    }
}

TEST(PulseIntrospect, VolumeScales) {
    struct Row {
        double scalar;
        std::uint32_t volume;
        long percent;
    };
    for (const Row& row : {Row{0.0, 0, 0}, Row{0.4, 26214, 40}, Row{1.0, 65536, 100},
                           Row{0.01, 655, 1}, Row{-1.0, 0, 0}}) {
        EXPECT_EQ(PulseScalarToVolume(row.scalar), row.volume) << row.scalar;
        EXPECT_EQ(PulseVolumePercent(row.volume), row.percent) << row.volume;
    }
    EXPECT_EQ(PulseMixerControlId(true, 0), 1u);
    EXPECT_EQ(PulseMixerControlId(false, 0), 0x80000001u);
}

}  // namespace
}  // namespace zor::platform
