// 500 route messages through the networking's monitor entry while the
// network is down: every one asks for a network reset, and the reset timer
// coalesces them into exactly one reset. Target: under 100 ms of CPU for the
// 500 messages, decision and timer re-arming included.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "endpoint/NetworkingImpl.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

constexpr int kMessages = 500;

// No interfaces, and a reset that is only counted.
class CountingNetworking : public endpoint::NetworkingImpl {
public:
    using NetworkingImpl::NetworkingImpl;
    int get_current_network_interfaces(zor::net::NetworkInterfaceList& list,
                                       zor::net::ip_address_family) override {
        list.clear();
        return 0;
    }
    void doResetNetwork() override { ++resets; }
    int resets = 0;
};

void BM_RouteMessagesThroughTheMonitor(benchmark::State& state) {
    char directory[] = "/tmp/netmon-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(std::string(directory) + "/settings.json");
    const auto dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::shared_ptr<CountingNetworking> networking;
    dispatcher->SyncCall(
        [&] { networking = std::make_shared<CountingNetworking>(store, nullptr, nullptr); });
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            networking->onNetworkAddressChange();
        }
        int resets = 0;
        dispatcher->SyncCall([&] {
            // The one pending reset, run now.
            networking->StopAndDeleteResetTimer(true);
            resets = networking->resets;
            networking->resets = 0;
        });
        if (resets != 1) {
            state.SkipWithError("not exactly one reset");
            break;
        }
    }
    state.counters["messages"] = kMessages;
    dispatcher->SyncCall([&] { networking.reset(); });
    std::remove((std::string(directory) + "/settings.json").c_str());
    rmdir(directory);
}
BENCHMARK(BM_RouteMessagesThroughTheMonitor)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
