// How long the device inventory holds its lock while an audio arrival
// rescans both audio types, on a private PulseAudio daemon with 20 null sinks
// (and their 20 monitor sources), against the bare introspection the rescan
// stands on: listing the server's sinks and sources once each.
//
// Printed after the runs: the median hold, which must stay under 50 ms.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MediaEngineLib/MediaDevices.h"
#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/medialib/ZvPulseAudioDeviceFinder.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/platform/PulseConnection.h"
#include "zor/platform/PulseIntrospect.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawnp hands each child the
// variables that setenv has changed by then.
extern char** environ;

namespace {

constexpr int kSinks = 20;

// With `wait` the result is the child's exit code, or -1 if a signal ended it. Without `wait` it
// is the pid, which the caller must reap itself. A failed spawn gives -1 either way.
int Spawn(const std::vector<std::string>& args, bool wait) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        // The pointers borrow the strings in `args`, which outlive the spawn call. The cast only
        // satisfies the char* signature, as the spawn doesn't write to them.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // The tools' own output (module numbers, daemon log) stays out of the table.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return -1;
    }
    if (!wait) {
        return pid;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A daemon of our own in a temporary folder, with the sinks loaded.
class Daemon {
public:
    Daemon() {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char folder[] = "/tmp/velmora-devbench-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return;
        }
        m_dir = folder;
        // Set before the spawn, so that the daemon inherits them and keeps its state and runtime
        // files inside the temporary folder.
        setenv("HOME", m_dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        const std::string socket = m_dir + "/native";
        m_pid =
            Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                   "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1", "-L",
                   "module-null-sink sink_name=spk"},
                  false);
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        // Polls until the server answers: 100 tries with 100 ms pauses, so roughly 10 s plus the
        // run time of pactl. A failed spawn left m_pid at -1, which skips the loop and leaves
        // m_ready false.
        for (int i = 0; i < 100 && m_pid > 0; ++i) {
            if (Spawn({"pactl", "info"}, true) == 0) {
                m_ready = true;
                break;
            }
            usleep(100 * 1000);  // start-up of an outside daemon, not a measurement
        }
        for (int i = 0; m_ready && i < kSinks; ++i) {
            Spawn(
                {"pactl", "load-module", "module-null-sink", "sink_name=bench" + std::to_string(i)},
                true);
        }
    }
    ~Daemon() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Reaps the daemon and makes sure it has exited before its folder is deleted.
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty()) {
            // The error_code overload reports a failure here instead of throwing out of the
            // destructor.
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }
    bool Ready() const { return m_ready; }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    bool m_ready = false;
};

// Started by the first benchmark that asks, then shared by both, and stopped when the static is
// destroyed at program exit.
Daemon& TheDaemon() {
    static Daemon daemon;
    return daemon;
}

// Gathers samples over every call of the benchmark function, including the library's shorter trial
// runs that settle the iteration count.
std::vector<double> g_holdsMs;

void BM_InventoryAudioArrivalLockHold(benchmark::State& state) {
    if (!TheDaemon().Ready()) {
        state.SkipWithError("no PulseAudio daemon");
        return;
    }
    ZvPulseAudioDeviceFinder::Install();
    auto dispatcher = zor::net::IOChannelDispatcher::Create("bench", zor::base::Thread::Normal);
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("bench");
    // Built on the dispatcher's thread, where the arrivals run and where the reference is dropped
    // at the end.
    auto devices = dispatcher->SyncCall([&] { return std::make_shared<MediaDevices>(settings); });
    for (auto _ : state) {
        // The clock is read inside the job, so the hop to the dispatcher and back isn't counted.
        const double ms = dispatcher->SyncCall([&] {
            const auto start = std::chrono::steady_clock::now();
            // The arrival handler holds the inventory's lock throughout.
            devices->onDeviceArrival(ZvDevice::AUDIO_RENDER, "bench7", false);
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                .count();
        });
        // Manual time is in seconds: a 12 ms hold is passed as 0.012.
        state.SetIterationTime(ms / 1000.0);
        g_holdsMs.push_back(ms);
    }
    MediaDevices::DeviceList render;
    devices->getAvailableDevices(KDDeviceType_AudioRender, render);
    state.counters["render_devices"] = static_cast<double>(render.size());
    dispatcher->SyncCall([&] { devices.reset(); });
}
BENCHMARK(BM_InventoryAudioArrivalLockHold)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareSinkAndSourceListing(benchmark::State& state) {
    if (!TheDaemon().Ready()) {
        state.SkipWithError("no PulseAudio daemon");
        return;
    }
    std::string error;
    // Acquired outside the loop, so connecting isn't part of the listing time.
    auto connection = zor::platform::PulseConnection::Acquire(error);
    if (connection == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        std::vector<zor::platform::PulseDeviceDetails> sinks, sources;
        zor::platform::ListPulseDeviceDetails(*connection, true, sinks, error);
        zor::platform::ListPulseDeviceDetails(*connection, false, sources, error);
        benchmark::DoNotOptimize(sinks.size() + sources.size());
    }
}
BENCHMARK(BM_BareSinkAndSourceListing)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("inputs: private PulseAudio daemon, %d null sinks plus \"spk\"\n", kSinks);
    benchmark::RunSpecifiedBenchmarks();
    // Empty if the benchmark was filtered out or had no daemon; there is then no median to index.
    if (!g_holdsMs.empty()) {
        std::sort(g_holdsMs.begin(), g_holdsMs.end());
        // For an even count this takes the upper middle: of 4 samples, index 2, the third
        // smallest.
        const double median = g_holdsMs[g_holdsMs.size() / 2];
        std::printf(
            "inventory lock hold during an audio arrival rescan: median %.2f ms "
            "(target < 50 ms): %s\n",
            median, median < 50.0 ? "ok" : "TOO SLOW");
    }
    benchmark::Shutdown();
    return 0;
}
