/*
 * Queues device reports on a DeviceMonitor and checks when, where and how often its signals fire.
 * A report goes in on the test thread, waits out a settling delay that depends on its kind and
 * category, and comes out as a signal on the dispatcher thread, where the fixture's slots log it.
 * Tests move time with Advance, or use Settle for what is already due. The log belongs to the
 * dispatcher thread, so it is read and cleared through SyncCall. Further tests cover device scans,
 * served by fake finders, and a monitor destroyed while reports are pending.
 */
#include "MediaEngineLib/DeviceMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeDevices.h"
#include "zor/medialib/ZvDeviceFinder.h"

namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::FakeFinderRegistry;

// RunBase runs the base class's RunInSameThread on the calling thread, so a test gets its result
// without starting a thread.
class BaseMonitor : public DeviceMonitor {
public:
    using DeviceMonitor::DeviceMonitor;
    void RequestStop() override {}
    int RunBase() { return RunInSameThread(); }
};

// One shape for four signals. The two default-device signals carry no notify flag, so their slots
// log false.
struct Report {
    std::string kind;
    int category = 0;
    std::string id;
    bool notify = false;
    bool onDispatcher = false;
    bool operator==(const Report&) const = default;
};

// onDispatcher is compared but not printed, so two reports that look alike in a failure message
// may differ there.
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << r.kind << "(" << r.category << ", " << r.id << ", " << r.notify << ")";
}

class DeviceMonitorTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        m_monitor =
            std::make_unique<BaseMonitor>(m_dispatcher.get(), std::make_shared<ZvDeviceConfig>());
        auto record = [this](std::string kind) {
            return [this, kind](ZvDevice::DeviceCategory c, const std::string& id, bool notify) {
                // The thread is checked inside the slot, at the moment of delivery; checked later
                // it would say nothing about where the signal fired.
                m_reports.push_back({kind, c, id, notify, m_dispatcher->IsOwnThread()});
            };
        };
        m_monitor->deviceArrivalSignal.connect(record("arrival"));
        m_monitor->deviceRemoveCompletedSignal.connect(record("removal"));
        m_monitor->defaultDeviceChangedSignal.connect(
            [this](ZvDevice::DeviceCategory c, const std::string& id) {
                m_reports.push_back({"default", c, id, false, m_dispatcher->IsOwnThread()});
            });
        m_monitor->defaultCommunicationDevicesChangedSignal.connect(
            [this](ZvDevice::DeviceCategory c, const std::string& id) {
                m_reports.push_back({"communication", c, id, false, m_dispatcher->IsOwnThread()});
            });
        m_monitor->deviceScanCompletedSignal.connect([this](DeviceMonitor::DeviceMap& map) {
            m_scans.push_back(map);
            map.clear();  // only the timer's own copy
        });
    }
    void TearDown() override {
        // Destroyed on the dispatcher thread, so no report can be expiring there at the same time.
        // Tests that already destroyed the monitor leave a null pointer, and this reset does
        // nothing.
        m_dispatcher->SyncCall([this] { m_monitor.reset(); });
    }
    std::vector<Report> Reports() {
        return m_dispatcher->SyncCall([this] { return m_reports; });
    }

    FakeFinderRegistry m_finders;  // before the monitor: its finders come from here
    std::unique_ptr<BaseMonitor> m_monitor;
    std::vector<Report> m_reports;  // dispatcher thread
    std::vector<DeviceMonitor::DeviceMap> m_scans;
};

struct DelayRow {
    const char* name;
    std::function<void(DeviceMonitor&)> queue;
    std::chrono::milliseconds delay;
    Report expected;
};

TEST_F(DeviceMonitorTest, EachReportReachesItsSlotAfterItsSettlingDelayOnTheDispatcher) {
    // The numbers in the expected reports are the categories: 1 video capture, 2 audio capture, 3
    // audio render, 4 human interface. HID arrivals wait 100 ms, the other arrivals and the
    // default changes 1000 ms, removals not at all.
    const DelayRow rows[] = {
        {"HID arrival",
         [](DeviceMonitor& m) {
             m.onDeviceArrival(ZvDevice::HUMAN_INTERFACE, "/dev/hidraw2", true);
         },
         100ms,
         {"arrival", 4, "/dev/hidraw2", true, true}},
        {"camera arrival",
         [](DeviceMonitor& m) { m.onDeviceArrival(ZvDevice::VIDEO_CAPTURE, "cam", true); },
         1000ms,
         {"arrival", 1, "cam", true, true}},
        {"microphone arrival",
         [](DeviceMonitor& m) { m.onDeviceArrival(ZvDevice::AUDIO_CAPTURE, "mic", false); },
         1000ms,
         {"arrival", 2, "mic", false, true}},
        {"speaker arrival",
         [](DeviceMonitor& m) { m.onDeviceArrival(ZvDevice::AUDIO_RENDER, "spk", true); },
         1000ms,
         {"arrival", 3, "spk", true, true}},
        {"removal",
         [](DeviceMonitor& m) { m.onDeviceRemoveCompleted(ZvDevice::AUDIO_RENDER, "spk", true); },
         0ms,
         {"removal", 3, "spk", true, true}},
        {"HID removal",
         [](DeviceMonitor& m) {
             m.onDeviceRemoveCompleted(ZvDevice::HUMAN_INTERFACE, "/dev/hidraw2", false);
         },
         0ms,
         {"removal", 4, "/dev/hidraw2", false, true}},
        {"default output",
         [](DeviceMonitor& m) { m.onDefaultDeviceChanged(ZvDevice::AUDIO_RENDER, "spk"); },
         1000ms,
         {"default", 3, "spk", false, true}},
        {"default communication",
         [](DeviceMonitor& m) {
             m.onDefaultCommunicationDevicesChanged(ZvDevice::AUDIO_CAPTURE, "mic");
         },
         1000ms,
         {"communication", 2, "mic", false, true}},
    };
    for (const auto& row : rows) {
        m_dispatcher->SyncCall([this] { m_reports.clear(); });
        row.queue(*m_monitor);
        if (row.delay > 0ms) {
            // Stops 1 ms short, at 99 ms for a HID arrival, then crosses the limit, so both an
            // early and a late report fail.
            Advance(row.delay - 1ms);
            EXPECT_TRUE(Reports().empty()) << row.name << " came early";
            Advance(1ms);
        } else {
            Settle();
        }
        EXPECT_EQ(Reports(), std::vector<Report>{row.expected}) << row.name;
        EXPECT_EQ(m_monitor->PendingCountForTest(), 0u) << row.name;
    }
}

TEST_F(DeviceMonitorTest, RemovalCancelsAPendingArrivalOfTheSameCategoryAndId) {
    m_monitor->onDeviceArrival(ZvDevice::HUMAN_INTERFACE, "/dev/hidraw2", true);
    m_monitor->onDeviceArrival(ZvDevice::HUMAN_INTERFACE, "/dev/hidraw3", true);
    m_monitor->onDeviceArrival(ZvDevice::AUDIO_CAPTURE, "/dev/hidraw2", true);
    Advance(50ms);
    // The id differs from the first arrival in letter case alone and still cancels it. hidraw3 has
    // another id and the audio arrival another category, so both survive. The removal itself is
    // reported with the id as given here.
    m_monitor->onDeviceRemoveCompleted(ZvDevice::HUMAN_INTERFACE, "/DEV/HIDRAW2", true);
    Settle();
    EXPECT_EQ(Reports(), (std::vector<Report>{{"removal", 4, "/DEV/HIDRAW2", true, true}}));
    // 50 + 50 ms reaches the 100 ms of hidraw3; the audio arrival, due at 1000 ms, needs the
    // longer step.
    Advance(50ms);
    Advance(1000ms);
    EXPECT_EQ(Reports(), (std::vector<Report>{{"removal", 4, "/DEV/HIDRAW2", true, true},
                                              {"arrival", 4, "/dev/hidraw3", true, true},
                                              {"arrival", 2, "/dev/hidraw2", true, true}}));
    EXPECT_EQ(m_monitor->PendingCountForTest(), 0u);
}

TEST_F(DeviceMonitorTest, BuiltInChangeGivesTheRemovalAtOnceAndTheArrivalASecondLater) {
    // The order matters: a removal cancels a matching arrival queued before it, so the arrival has
    // to come second to survive.
    m_monitor->onDeviceRemoveCompleted(ZvDevice::AUDIO_RENDER, "builtin", false);
    m_monitor->onDeviceArrival(ZvDevice::AUDIO_RENDER, "builtin", true);
    Settle();
    EXPECT_EQ(Reports(), (std::vector<Report>{{"removal", 3, "builtin", false, true}}));
    Advance(1000ms);
    EXPECT_EQ(Reports(), (std::vector<Report>{{"removal", 3, "builtin", false, true},
                                              {"arrival", 3, "builtin", true, true}}));
}

TEST_F(DeviceMonitorTest, TwoArrivalsOfOneDeviceArriveTwiceTheirDistanceApart) {
    m_monitor->onDeviceArrival(ZvDevice::VIDEO_CAPTURE, "cam", true);
    Advance(200ms);
    m_monitor->onDeviceArrival(ZvDevice::VIDEO_CAPTURE, "cam", true);
    // The clock is now at 200 + 800 = 1000 ms, when the first arrival is due. The second was
    // queued at 200 ms and is due at 1200 ms; it neither replaces the first nor restarts its
    // delay.
    Advance(800ms);
    EXPECT_EQ(Reports().size(), 1u);
    Advance(199ms);
    EXPECT_EQ(Reports().size(), 1u);
    Advance(1ms);
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(DeviceMonitorTest, ScanReportCarriesItsOwnCopyWithAllFourTypes) {
    m_finders.System().Set(ZvDevice::AUDIO_RENDER, {{"spk", "Speaker"}});
    m_finders.System().Set(ZvDevice::HUMAN_INTERFACE, {{"/dev/hidraw1", "Headset"}});
    DeviceMonitor::DeviceMap map;
    m_monitor->scanAllDevices(map);
    // Checked before the lookups, since operator[] adds an absent key and would hide a type the
    // scan left out.
    ASSERT_EQ(map.size(), 4u);
    EXPECT_TRUE(map[KDDeviceType_VideoCapture].empty());
    EXPECT_TRUE(map[KDDeviceType_AudioCapture].empty());
    ASSERT_EQ(map[KDDeviceType_AudioRender].size(), 1u);
    EXPECT_EQ(map[KDDeviceType_AudioRender][0]->GetUniqueId(), "spk");
    EXPECT_EQ(map[KDDeviceType_HumanInterface].size(), 1u);

    m_monitor->onDeviceScanCompleted(map);
    map.erase(KDDeviceType_AudioRender);  // after queueing: not seen
    Settle();
    m_dispatcher->SyncCall([this] {
        ASSERT_EQ(m_scans.size(), 1u);
        EXPECT_EQ(m_scans[0].size(), 4u);
        EXPECT_EQ(m_scans[0][KDDeviceType_AudioRender].size(), 1u);
    });
}

TEST_F(DeviceMonitorTest, BaseRunScansOnceUnlessSynchroScanDid) {
    EXPECT_EQ(m_monitor->RunBase(), 0);
    Settle();
    EXPECT_EQ(m_finders.System().Enumerations(ZvDevice::AUDIO_CAPTURE), 1);
    m_monitor->synchroScan();
    Settle();
    EXPECT_EQ(m_finders.System().Enumerations(ZvDevice::AUDIO_CAPTURE), 2);
    // synchroScan has scanned already, so this run adds no scan and the count stays at 2.
    EXPECT_EQ(m_monitor->RunBase(), 0);
    Settle();
    EXPECT_EQ(m_finders.System().Enumerations(ZvDevice::AUDIO_CAPTURE), 2);
    m_dispatcher->SyncCall([this] { EXPECT_EQ(m_scans.size(), 2u); });
}

TEST_F(DeviceMonitorTest, DestroyingTheMonitorDropsPendingReports) {
    m_monitor->onDeviceArrival(ZvDevice::VIDEO_CAPTURE, "cam", true);
    m_monitor->onDefaultDeviceChanged(ZvDevice::AUDIO_RENDER, "spk");
    EXPECT_EQ(m_monitor->PendingCountForTest(), 2u);
    m_dispatcher->SyncCall([this] { m_monitor.reset(); });
    Advance(2000ms);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DeviceMonitorTest, ASlotMayDestroyTheMonitorAndNothingElseIsDelivered) {
    int arrivals = 0;
    // Connected beside the fixture's own slot. Both cameras fall due together, so cam-2 is still
    // waiting when the slot for cam-1 destroys the monitor from inside the signal call.
    m_monitor->deviceArrivalSignal.connect([&](ZvDevice::DeviceCategory, const std::string&, bool) {
        ++arrivals;
        m_monitor.reset();
    });
    m_monitor->onDeviceArrival(ZvDevice::VIDEO_CAPTURE, "cam-1", true);
    m_monitor->onDeviceArrival(ZvDevice::VIDEO_CAPTURE, "cam-2", true);
    Advance(1000ms);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return arrivals; }), 1);
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(DeviceMonitorTest, DestroyingOffTheDispatcherWithReportsDueIsSafe) {
    for (int i = 0; i < 20; ++i) {
        m_monitor->onDeviceRemoveCompleted(ZvDevice::AUDIO_RENDER, "spk" + std::to_string(i), true);
    }
    m_monitor.reset();  // on the test thread, while the dispatcher may be expiring them
    Settle();
    // How many were delivered before the reset depends on thread timing, from none to all 20, so
    // just the upper bound can be checked.
    EXPECT_LE(Reports().size(), 20u);
}

}  // namespace
