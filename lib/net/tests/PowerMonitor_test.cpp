/*
 * Drives PowerMonitor against a mock logind and checks both the calls its listener gets and when
 * the sleep inhibitor is held. The mock announces sleep or wake, the monitor calls
 * RecordingListener, and the listener stores the state together with the inhibitor list seen
 * during the call. The test thread waits on that record, so the order of inhibitor and call can be
 * checked afterwards. Two more tests cover a bus that cannot be reached and a monitor that is
 * never started.
 */
#include "zor/net/PowerMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "MockLogind.h"
#include "TestFiles.h"

namespace zor::net {
namespace {

using zor::test::MockLogind;

// Records each call and what logind's inhibitor list was at that moment.
class RecordingListener : public PowerMonitorListener {
public:
    explicit RecordingListener(MockLogind& logind) : m_logind(logind) {}

    void onPowerStateChange(bool poweredOn) override {
        // The list is read before the mutex is taken, so a slow answer from the mock does not
        // block WaitForCalls.
        const std::string inhibitors = m_logind.Inhibitors();
        std::lock_guard lock(m_mutex);
        m_calls.push_back({poweredOn, inhibitors});
        m_called.notify_all();
    }

    struct Call {
        bool poweredOn;
        std::string inhibitorsDuringCall;
    };

    std::vector<Call> WaitForCalls(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // The result of the wait is not used: after 20 seconds the calls so far are returned, and
        // the caller's size check reports the shortage. The return value is a copy made under the
        // lock.
        m_called.wait_for(lock, std::chrono::seconds(20), [&] { return m_calls.size() >= count; });
        return m_calls;
    }

private:
    MockLogind& m_logind;
    std::mutex m_mutex;
    std::condition_variable m_called;
    std::vector<Call> m_calls;
};

constexpr const char* kOurs = "Velmora";

TEST(PowerMonitorTest, SleepAndWakeFollowLogindWithTheInhibitorAroundThem) {
    MockLogind logind;
    if (!logind.Problem().empty()) {
        GTEST_SKIP() << logind.Problem();
    }
    test::LogCapture log("net.PowerMonitorThreadMac");
    RecordingListener listener(logind);
    auto monitor = PowerMonitor::CreatePowerMonitor(&listener);
    monitor->Start();
    // The inhibitor is taken after the subscription.
    ASSERT_TRUE(logind.WaitForInhibitor(kOurs, true)) << logind.Inhibitors();
    EXPECT_NE(logind.Inhibitors().find("'sleep'"), std::string::npos);
    EXPECT_NE(logind.Inhibitors().find("'delay'"), std::string::npos);

    ASSERT_TRUE(logind.PrepareForSleep(true));
    auto calls = listener.WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].poweredOn);
    // Sleep waits for the listener: the inhibitor was still held.
    EXPECT_NE(calls[0].inhibitorsDuringCall.find(kOurs), std::string::npos);
    EXPECT_TRUE(logind.WaitForInhibitor(kOurs, false)) << logind.Inhibitors();

    ASSERT_TRUE(logind.PrepareForSleep(false));
    calls = listener.WaitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].poweredOn);
    // A new inhibitor for the next sleep is taken before the wake call.
    EXPECT_NE(calls[1].inhibitorsDuringCall.find(kOurs), std::string::npos);

    monitor->Stop();
    // A second Stop on a stopped monitor must do no harm.
    monitor->Stop();
    EXPECT_TRUE(logind.WaitForInhibitor(kOurs, false)) << logind.Inhibitors();
    EXPECT_EQ(log.Count("powerSleepCallBack: messageType e0000280, arg 00000000"), 1u);
    EXPECT_EQ(log.Count("powerSleepCallBack: messageType e0000300, arg 00000000"), 1u);
    // A full sleep and wake cycle, including both stops, must log no error.
    EXPECT_EQ(log.Messages(zor::log::Priority::Error), std::vector<std::string>{});
}

TEST(PowerMonitorTest, WithoutASystemBusTheThreadEndsWithAClearLine) {
    zor::test::TempDir dir;
    // The directory is new and holds no entry of this name, so connecting to the bus fails.
    zor::test::ScopedSystemBus bus("unix:path=" + dir.Path() + "/none");
    test::LogCapture log("net.PowerMonitorThreadMac");
    struct : PowerMonitorListener {
        void onPowerStateChange(bool) override { ADD_FAILURE() << "no bus, no calls"; }
    } listener;
    auto monitor = PowerMonitor::CreatePowerMonitor(&listener);
    monitor->Start();
    monitor->Stop();
    // Read only after Stop, when the thread's error line is expected to be in the log.
    const auto errors = log.Messages(zor::log::Priority::Error);
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the line may vary.
    EXPECT_EQ(
        errors[0].rfind("Run: power notifications not available (system bus not available", 0), 0u)
        << errors[0];
}

TEST(PowerMonitorTest, StopBeforeStartAndDestructionWithoutStart) {
    auto monitor = PowerMonitor::CreatePowerMonitor(nullptr);
    monitor->Stop();
    monitor.reset();
}

}  // namespace
}  // namespace zor::net
