#include "zor/net/NetworkMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "TestLinks.h"

namespace zor::net {
namespace {

using test::AddTestLink;
using test::Ip;

// Counts calls; a test waits for the count to grow (bounded, as a guard
// against a monitor that never reports).
class CountingListener : public NetworkMonitorListener {
public:
    void onNetworkAddressChange() override {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        m_changed.notify_all();
    }

    int Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    bool WaitForMoreThan(int calls) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_calls > calls; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
};

TEST(NetworkMonitorTest, EachAddressAndRouteChangeCallsTheListenerWithItsLine) {
    VELMORA_NET_ISOLATED();
    AddTestLink("vm0");
    CountingListener listener;
    test::LogCapture log("NetworkMonitorThread");
    auto monitor = NetworkMonitor::CreateNetworkMonitor(&listener);
    monitor->Start();
    // The socket is subscribed once the thread says it started.
    for (int i = 0; i < 2000 && log.Count("NetworkMonitorThread started.") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(log.Count("NetworkMonitorThread started."), 1u);

    struct {
        const char* command;
        const char* line;
    } changes[] = {
        {"addr add 10.1.0.2/24 dev vm0", "IP Address changed 0xc."},
        {"route add 10.7.0.0/16 via 10.1.0.1", "Routing table changed 0x1."},
        {"route del 10.7.0.0/16", "Routing table changed 0x2."},
        {"-6 addr add 2001:db8::2/64 dev vm0 nodad", "IP Address changed 0xc."},
        {"-6 route add 2001:db8:5::/48 via 2001:db8::1", "Routing table changed 0x1."},
        {"addr del 10.1.0.2/24 dev vm0", "IP Address changed 0xd."},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.command);
        const int before = listener.Calls();
        Ip(c.command);
        EXPECT_TRUE(listener.WaitForMoreThan(before));
    }
    monitor->Stop();
    // The lines go to the component's log, never to the standard error
    // stream. Every call follows its line; the kernel adds related changes
    // (a deleted address takes its subnet route along), so lines may be more.
    const std::vector<std::string> lines = log.Messages(zor::log::Priority::Info);
    std::string written;
    for (const auto& line : lines) {
        written += line + "\n";
    }
    auto from = lines.begin();
    for (const auto& c : changes) {
        const auto at = std::find(from, lines.end(), c.line);
        EXPECT_NE(at, lines.end()) << c.line << " in " << written;
        if (at != lines.end()) {
            from = at + 1;
        }
    }
    const auto changed = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("changed 0x") != std::string::npos;
    });
    EXPECT_EQ(changed, listener.Calls()) << written;
    EXPECT_EQ(log.Count("NetworkMonitorThread finished."), 1u);
}

TEST(NetworkMonitorTest, LinkStateChangesAreNotReported) {
    VELMORA_NET_ISOLATED();
    // No IPv6 link-local addresses whose duplicate detection would report
    // late address changes.
    const auto off = zor::test::RunTool(
        "sysctl -qw net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.all.disable_ipv6=1 2>&1");
    ASSERT_EQ(off.status, 0) << off.output;
    AddTestLink("vm0");
    CountingListener listener;
    test::LogCapture log("NetworkMonitorThread");
    auto monitor = NetworkMonitor::CreateNetworkMonitor(&listener);
    monitor->Start();
    for (int i = 0; i < 2000 && log.Count("NetworkMonitorThread started.") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Link messages (state and settings of a link without addresses) are
    // not changes of routes or addresses.
    Ip("link set vm0 mtu 1400");
    Ip("link set vm0 down");
    Ip("link set vm0 up");
    // A later route change is the first call.
    Ip("route add 10.7.0.0/16 dev vm0");
    ASSERT_TRUE(listener.WaitForMoreThan(0));
    monitor->Stop();
    EXPECT_EQ(listener.Calls(), 1);
}

TEST(NetworkMonitorTest, StopRightAfterStartEndsTheThread) {
    CountingListener listener;
    auto monitor = NetworkMonitor::CreateNetworkMonitor(&listener);
    monitor->Start();
    monitor->Stop();
    monitor->Stop();
    EXPECT_EQ(listener.Calls(), 0);
}

TEST(NetworkMonitorTest, StopBeforeRunEndsRunAtOnce) {
    CountingListener listener;
    auto monitor = NetworkMonitor::CreateNetworkMonitor(&listener);
    monitor->Stop();
    EXPECT_EQ(monitor->Run(), 0);
}

TEST(NetworkMonitorTest, WithoutAListenerRunReturnsAtOnce) {
    auto monitor = NetworkMonitor::CreateNetworkMonitor(nullptr);
    EXPECT_EQ(monitor->Run(), 0);
    monitor->Start();
    monitor->Stop();
}

}  // namespace
}  // namespace zor::net
