/*
 * Checks which PulseAudio volume and mute changes a mixer control monitor reports, using a server
 * object that the fixture owns. Setup loads two helper sinks, works out the control ids and keeps
 * changing one sink until the monitor is seen to listen. A test then passes a pactl command to
 * ReportsOf, which changes the marker sink afterwards and returns the ids that came before the
 * marker. Reports are recorded under a mutex, because they arrive while the test thread waits for
 * them. The last test uses no fixture and destroys monitors that are still running.
 */
#include "MediaEngineLib/PulseMixerControlMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "PulseAudioServer.h"
#include "TestFiles.h"
#include "zor/platform/PulseIntrospect.h"

namespace {

using zor::platform::PulseMixerControlId;
using zor::platform::test::Pactl;

// Keeps arrival order and duplicates, so a test can tell one report from two and see which came
// last.
class RecordingMixerHandler : public MixerControlMonitorHandler {
public:
    void OnMixerControlChanged(unsigned long controlId) override {
        std::lock_guard lock(m_mutex);
        m_ids.push_back(controlId);
        m_changed.notify_all();
    }
    // Waits (bounded) until `id` was reported; returns every report so far.
    bool WaitFor(unsigned long id, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before the first wait, so an id that arrived before this call
        // counts too. An old entry would satisfy it at once, which is why ReportsOf empties the
        // list with Take after waiting.
        return m_changed.wait_for(lock, limit, [&] {
            for (auto seen : m_ids) {
                if (seen == id) {
                    return true;
                }
            }
            return false;
        });
    }
    std::vector<unsigned long> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_ids, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<unsigned long> m_ids;
};

// Asks the server for the device on every call, so it also serves as a round trip that orders
// after earlier events. On failure it marks the test failed and returns kPulseNoIndex, and the
// caller carries on.
std::uint32_t IndexOf(bool playback, const std::string& name) {
    std::string error;
    auto connection = zor::platform::PulseConnection::Acquire(error);
    zor::platform::PulseDeviceDetails device;
    if (!connection ||
        !zor::platform::GetPulseDeviceDetails(*connection, playback, name, device, error)) {
        ADD_FAILURE() << error;
        return zor::platform::kPulseNoIndex;
    }
    return device.index;
}

class MixerMonitorRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown still runs after a skip, with m_monitor null.
        if (m_server.Server().empty()) {
            GTEST_SKIP() << m_server.Log();
        }
        // "live" shows that the monitor listens, "mark" ends what an action
        // caused; neither is what a test looks at.
        ASSERT_TRUE(Pactl("load-module module-null-sink sink_name=live"));
        ASSERT_TRUE(Pactl("load-module module-null-sink sink_name=mark"));
        m_sink = PulseMixerControlId(true, IndexOf(true, "spk"));
        m_mic = PulseMixerControlId(false, IndexOf(false, "mic"));
        m_live = PulseMixerControlId(true, IndexOf(true, "live"));
        m_mark = PulseMixerControlId(true, IndexOf(true, "mark"));
        m_monitor = CreateMixerControlMonitor(&m_handler);
        bool live = false;
        for (int i = 0; i < 50 && !live; ++i) {
            // The volume alternates between 60% and 61%, since setting the same volume again would
            // cause no report. Fifty rounds of 200 ms bound the wait at about ten seconds.
            ASSERT_TRUE(Pactl("set-sink-volume live " + std::to_string(60 + i % 2) + "%"));
            live = m_handler.WaitFor(m_live, std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(live);
    }
    void TearDown() override {
        if (m_monitor) {
            m_monitor->RequestStop();
            m_monitor->Join();
        }
    }
    // Server events arrive in order: a change of "mark" after `what` ends
    // the reports `what` caused.
    std::vector<unsigned long> ReportsOf(const std::string& what) {
        EXPECT_TRUE(Pactl(what));
        // m_marker grows with each call (30%, 31%, ...), so the marker volume really changes and
        // is reported.
        EXPECT_TRUE(Pactl("set-sink-volume mark " + std::to_string(30 + m_marker++) + "%"));
        EXPECT_TRUE(m_handler.WaitFor(m_mark, std::chrono::seconds(10)));
        std::vector<unsigned long> ids;
        for (auto id : m_handler.Take()) {
            if (id != m_live) {  // late answers to the liveness probe
                ids.push_back(id);
            }
        }
        EXPECT_FALSE(ids.empty());
        if (!ids.empty()) {
            // The marker must come last; once it is removed, what is left was caused by `what`.
            EXPECT_EQ(ids.back(), m_mark);
            ids.pop_back();
        }
        return ids;
    }

    zor::platform::test::PulseAudioServer m_server;
    RecordingMixerHandler m_handler;
    // Declared after m_handler, so it is destroyed before the handler it reports to.
    std::unique_ptr<MixerControlMonitor> m_monitor;
    unsigned long m_sink = 0;
    unsigned long m_mic = 0;
    unsigned long m_live = 0;
    unsigned long m_mark = 0;
    int m_marker = 0;
};

TEST_F(MixerMonitorRealPeer, OneSourceVolumeChangeReachesTheHandlerOnce) {
    EXPECT_EQ(ReportsOf("set-source-volume mic 30%"), std::vector<unsigned long>{m_mic});
    // The same volume again is no change.
    EXPECT_EQ(ReportsOf("set-source-volume mic 30%"), std::vector<unsigned long>{});
}

TEST_F(MixerMonitorRealPeer, SinkMuteIsReportedSourceMuteIsNot) {
    EXPECT_EQ(ReportsOf("set-sink-mute spk 1"), std::vector<unsigned long>{m_sink});
    EXPECT_EQ(ReportsOf("set-source-mute mic 1"), std::vector<unsigned long>{});
}

TEST_F(MixerMonitorRealPeer, ASinkLoadedLaterIsWatchedToo) {
    // The new sink's appearance alone must not count as a volume change.
    EXPECT_EQ(ReportsOf("load-module module-null-sink sink_name=late"),
              std::vector<unsigned long>{});
    const unsigned long late = PulseMixerControlId(true, IndexOf(true, "late"));
    EXPECT_EQ(ReportsOf("set-sink-volume late 25%"), std::vector<unsigned long>{late});
}

TEST_F(MixerMonitorRealPeer, AfterRequestStopNothingReachesTheHandler) {
    // Everything before the stop has been reported.
    EXPECT_EQ(ReportsOf("set-source-volume mic 44%"), std::vector<unsigned long>{m_mic});
    m_monitor->RequestStop();
    ASSERT_TRUE(Pactl("set-sink-volume spk 12%"));
    // The server's answer to a query orders after the event it sent.
    IndexOf(true, "spk");
    // Once the thread has ended no further report can be added, so the Take below sees the final
    // list.
    m_monitor->Join();
    EXPECT_EQ(m_handler.Take(), std::vector<unsigned long>{});
    // Leaves TearDown nothing to stop or join a second time.
    m_monitor.reset();
}

// The platform monitor destroyed while its thread runs (never stopped or
// joined by its owner) ends that thread before its members go.
TEST(MixerMonitorLifeRealPeer, DestroyingARunningMonitorEndsItsThreadFirst) {
    zor::platform::test::PulseAudioServer server;
    if (server.Server().empty()) {
        GTEST_SKIP() << server.Log();
    }
    // Repeated because the reset may meet the new thread at a different point of its start each
    // time.
    for (int round = 0; round < 20; ++round) {
        RecordingMixerHandler handler;
        auto monitor = CreateMixerControlMonitor(&handler);
        ASSERT_TRUE(monitor);
        monitor.reset();
    }
}

}  // namespace
