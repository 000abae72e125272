#include "MediaEngineLib/MixerControlMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

class CountingMixerHandler : public MixerControlMonitorHandler {
public:
    void OnMixerControlChanged(unsigned long controlId) override { ids.push_back(controlId); }
    std::vector<unsigned long> ids;
};

class IdleMixerMonitor : public MixerControlMonitor {
public:
    using MixerControlMonitor::MixerControlMonitor;

protected:
    int Run() override { return 0; }
};

TEST(MixerControlMonitor, ChangesReachTheHandlerUntilRequestStop) {
    CountingMixerHandler handler;
    IdleMixerMonitor monitor(&handler);
    EXPECT_EQ(monitor.GetName(), "MixerControlMonitor");
    EXPECT_EQ(monitor.GetPriority(), zor::base::Thread::Normal);
    monitor.VolumeControlChanged(7);
    monitor.VolumeControlChanged(0x80000003ul);
    monitor.RequestStop();
    monitor.VolumeControlChanged(9);
    EXPECT_EQ(handler.ids, (std::vector<unsigned long>{7, 0x80000003ul}));
    IdleMixerMonitor without(nullptr);
    without.VolumeControlChanged(1);
}

TEST(MixerControlMonitor, ASecondRequestStopChangesNothing) {
    CountingMixerHandler handler;
    IdleMixerMonitor monitor(&handler);
    monitor.RequestStop();
    monitor.RequestStop();
    monitor.VolumeControlChanged(3);
    EXPECT_TRUE(handler.ids.empty());
}

// Holds the report in progress until the test lets it go.
class BlockingMixerHandler : public MixerControlMonitorHandler {
public:
    void OnMixerControlChanged(unsigned long) override {
        entered.set_value();
        release.get_future().wait();
        returned = true;
    }
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> returned{false};
};

TEST(MixerControlMonitor, RequestStopDuringAReportReturnsAfterTheHandler) {
    BlockingMixerHandler handler;
    IdleMixerMonitor monitor(&handler);
    std::thread reporter([&] { monitor.VolumeControlChanged(5); });
    handler.entered.get_future().wait();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        monitor.RequestStop();
        // The handler had returned before the stop could clear it.
        stopped = handler.returned.load();
    });
    // The stop cannot pass the report in progress; give it a chance to try.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(handler.returned);
    handler.release.set_value();
    stopper.join();
    reporter.join();
    EXPECT_TRUE(stopped);
}

}  // namespace
