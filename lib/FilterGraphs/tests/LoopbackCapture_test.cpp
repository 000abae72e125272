#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackCapture.h"
#include "TestFiles.h"
#include "zor/base/Thread.h"

namespace {

using FilterGraphs::test::LoopbackCapture;

// The processes whose parent is `parent`.
std::vector<pid_t> Children(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces and ")".
        const std::string stat = zor::test::ReadWholeFile(entry.path().string() + "/stat");
        const auto end = stat.rfind(')');
        if (end == std::string::npos || end + 4 >= stat.size()) {
            continue;
        }
        if (std::stol(stat.substr(end + 4)) == parent) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

// dumpcap reads lo in the round-robin class above the engine's threads, so
// load on every CPU neither drops datagrams from the capture nor leaves the
// last ones unread at its stop; the thread that started it keeps its own
// scheduling.
TEST(LoopbackCapture, DumpcapReadsAheadOfTheEnginesThreads) {
    bool realtime = false;
    std::thread probe([&] {
        realtime = zor::base::Thread::ScheduleCallingThread(zor::base::Thread::TimeCritical);
    });
    probe.join();
    int policy = -1;
    sched_param own{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &own), 0);

    zor::test::TempDir dir;
    LoopbackCapture capture(dir, {9});
    if (!capture.Started()) {
        GTEST_SKIP() << "no capture on lo: " << zor::test::ReadWholeFile(dir.Path("dumpcap.err"));
    }
    int after = -1;
    sched_param ownAfter{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &after, &ownAfter), 0);
    EXPECT_EQ(after, policy);
    EXPECT_EQ(ownAfter.sched_priority, own.sched_priority);

    // timeout(1), then dumpcap below it.
    std::vector<pid_t> dumpcap;
    for (pid_t wrapper : Children(::getpid())) {
        for (pid_t child : Children(wrapper)) {
            if (zor::test::ReadWholeFile("/proc/" + std::to_string(child) + "/comm") ==
                "dumpcap\n") {
                dumpcap.push_back(child);
            }
        }
    }
    ASSERT_EQ(dumpcap.size(), 1u);
    sched_param parameters{};
    ASSERT_EQ(sched_getparam(dumpcap[0], &parameters), 0);
    if (realtime) {
        EXPECT_EQ(sched_getscheduler(dumpcap[0]), SCHED_RR);
        EXPECT_EQ(parameters.sched_priority,
                  zor::base::Thread::SchedulingPriority(zor::base::Thread::TimeCritical,
                                                        sched_get_priority_min(SCHED_RR),
                                                        sched_get_priority_max(SCHED_RR)));
    } else {
        EXPECT_EQ(sched_getscheduler(dumpcap[0]), SCHED_OTHER);
    }
    capture.Stop();
}

}  // namespace
