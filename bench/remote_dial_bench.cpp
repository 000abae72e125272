// The remote-dial service under wrk: 16 connections for 10 s of OPTIONS
// preflights of the Dial path and GETs of another path (404), so no request
// is announced, while a probe thread posts to the GUI thread every 5 ms and
// times how late each post runs there. Targets: >= 5,000 requests/s, wrk's
// p99 <= 5 ms, the probe's p99 <= 16 ms.
//
// Port 9080 is taken only inside namespaces of the bench's own ("unshare
// -rn", loopback up); where namespaces are refused the bench says so.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/RemoteDialServiceController.h"
#include "Core/Base/GuiExecutor.h"
#include "NamespaceReexec.h"

namespace {

constexpr const char* kChildFlag = "REMOTE_DIAL_BENCH_CHILD";
constexpr double kTargetRequests = 5000;
constexpr double kTargetP99Ms = 5;
constexpr double kTargetProbeMs = 16;

constexpr char kScript[] = R"(local i = 0
request = function()
  i = i + 1
  if i % 2 == 0 then
    return wrk.format("OPTIONS", "/Zelvane/Orvo/RemoteDial/Dial", {["Origin"] = "http://127.0.0.2:8000"})
  end
  return wrk.format("GET", "/Zelvane/Orvo/RemoteDial/Other")
end
)";

// wrk's "12.34us", "1.20ms" or "1.00s" in milliseconds.
double milliseconds(const QString& text) {
    const QRegularExpressionMatch m = QRegularExpression("([0-9.]+)(us|ms|s)").match(text);
    if (!m.hasMatch()) {
        return -1;
    }
    const double value = m.captured(1).toDouble();
    return m.captured(2) == "us" ? value / 1000 : m.captured(2) == "ms" ? value : value * 1000;
}

void BM_RemoteDialUnderWrk(benchmark::State& state) {
    for (auto _ : state) {
        orvo::GuiExecutor executor;
        QTemporaryDir settingsDir;
        orvo::AppSettings settings(settingsDir.filePath("Orvo.conf"));
        settings.setRemoteDialAllowedOrigins({"http://127.0.0.2:8000"});
        orvo::RemoteDialServiceController controller(executor, settings);
        controller.start();
        if (controller.port() != 9080) {
            state.SkipWithError("port 9080 not taken");
            return;
        }
        QTemporaryFile script;
        script.open();
        script.write(kScript);
        script.flush();

        std::vector<double> probe;
        std::atomic<bool> stop{false};
        std::thread prober([&] {
            while (!stop) {
                const auto posted = std::chrono::steady_clock::now();
                executor.Post([posted, &probe] {
                    probe.push_back(std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - posted)
                                        .count());
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QProcess wrk;
        QEventLoop loop;
        QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
        wrk.start("wrk", {"-t2", "-c16", "-d10s", "--latency", "-s", script.fileName(),
                          "http://127.0.0.1:9080/"});
        // A wrk that does not start never finishes: no loop to wait in.
        const bool started = wrk.waitForStarted(10000);
        if (started) {
            loop.exec();
        }
        stop = true;
        prober.join();
        if (!started) {
            state.SkipWithError("wrk did not start");
            return;
        }
        QCoreApplication::processEvents();
        const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
        std::printf("%s", qPrintable(out));

        const auto rate = QRegularExpression("Requests/sec:\\s+([0-9.]+)").match(out);
        const auto p99 = QRegularExpression("\\n\\s+99%\\s+(\\S+)").match(out);
        std::sort(probe.begin(), probe.end());
        const double probeP99 = probe.empty() ? -1 : probe[probe.size() * 99 / 100];
        const double requests = rate.hasMatch() ? rate.captured(1).toDouble() : -1;
        const double latency = p99.hasMatch() ? milliseconds(p99.captured(1)) : -1;
        state.counters["requests_per_s"] = requests;
        state.counters["p99_ms"] = latency;
        state.counters["gui_probe_p99_ms"] = probeP99;
        state.counters["gui_probes"] = static_cast<double>(probe.size());
        std::printf(
            "requests/s %.0f (target >= %.0f: %s), p99 %.3f ms (target <= %.0f: %s), "
            "GUI probe p99 %.3f ms over %zu posts (target <= %.0f: %s)\n",
            requests, kTargetRequests, requests >= kTargetRequests ? "met" : "MISSED", latency,
            kTargetP99Ms, latency >= 0 && latency <= kTargetP99Ms ? "met" : "MISSED", probeP99,
            probe.size(), kTargetProbeMs,
            probeP99 >= 0 && probeP99 <= kTargetProbeMs ? "met" : "MISSED");
    }
}
BENCHMARK(BM_RemoteDialUnderWrk)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!bench::InNamespaceCopy(kChildFlag)) {
        return bench::ReexecInNamespaces(argc, argv, "-rn", kChildFlag,
                                         "remote_dial_bench: namespaces refused here; skipped");
    }
    if (std::system("ip link set lo up") != 0) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
