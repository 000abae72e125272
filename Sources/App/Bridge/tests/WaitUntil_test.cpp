#include "BridgeTestEngine.h"

#include <gtest/gtest.h>
#include <time.h>

#include <QElapsedTimer>
#include <QTimer>

namespace {

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A wait for what has not come sleeps between its looks: the peers and
// programs it waits for get the CPU. It still runs the events meanwhile.
TEST(WaitUntil, WaitsWithoutSpinningAndRunsTheEventsMeanwhile) {
    bool fired = false;
    QTimer::singleShot(50, [&fired] { fired = true; });
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = threadCpuSeconds();
    EXPECT_TRUE(orvo::test::waitUntil([&fired] { return fired; }, 60000));
    EXPECT_FALSE(orvo::test::waitUntil([] { return false; }, 400));
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double elapsed = static_cast<double>(wall.elapsed()) / 1e3;
    EXPECT_GE(elapsed, 0.4);
    EXPECT_LT(cpu, elapsed / 4) << cpu << " s on the CPU in " << elapsed << " s";
}

}  // namespace
