#include "MediaEngineLib/MixerControlMonitor.h"

#include <gtest/gtest.h>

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

}  // namespace
