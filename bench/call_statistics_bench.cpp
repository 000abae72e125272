// One tick of the open statistics window over a call with audio, video, a
// presentation and a BFCP stream whose figures change on every tick: the
// call's record read, both sections built and both tables reloaded; then the
// same with the window's repaint of what changed. The model's build alone beside them.
// Target: a tick <= 1 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>

#include <chrono>
#include <memory>

#include "Call/StatisticsCoordinator.h"
#include "Call/tests/support/CallStatisticsFakes.h"
#include "Core/Base/AppClock.h"
#include "RatioReporter.h"

namespace {

using namespace std::chrono_literals;
using orvo::test::FakeCallRecord;
using orvo::test::FakeStream;

constexpr double kTickTargetNs = 1e6;

FakeStream stream(const char* type, double base) {
    FakeStream s;
    s.mediaType = type;
    s.remoteIP = "192.0.2.7";
    s.remoteRTCPPort = 20001;
    s.localRTCPPort = 30001;
    s.receiving = {"H.264", 29.97, base, 0.01, 0.005, 12};
    s.sending = {"H.264", 30, base / 2, 0.02, 0, 9};
    s.totalReceiving = {1000000, 25, 120, 30000, 3};
    s.totalSending = {900000, 0, 80, 27000, 0};
    return s;
}

FakeCallRecord record() {
    FakeCallRecord r;
    r.localURL = "sip:alice@[2001:db8::1]:5060";
    r.receiveResolutionConstraint = 1;
    r.transmitResolutionConstraint = 2;
    r.videoPlaybackWidth = 1280;
    r.videoPlaybackHeight = 720;
    r.videoTransmitWidth = 640;
    r.videoTransmitHeight = 360;
    r.presentationVideoPlaybackWidth = 1920;
    r.presentationVideoPlaybackHeight = 1080;
    r.streams = {stream("audio", 64), stream("video", 1500), stream("secondary video", 800),
                 stream("BFCP", 0)};
    return r;
}

// A record whose rates move by one on each read.
class Provider final : public orvo::StatisticsCallInfoProvider {
public:
    std::shared_ptr<ZVMECallInfo> currentCallInfo() const override {
        ++reads_;
        for (FakeStream& s : info_->record().streams) {
            s.receiving.payloadDataRate += 1;
            s.totalReceiving.lostPackets += 1;
        }
        return info_;
    }

private:
    std::shared_ptr<orvo::test::FakeCallInfo> info_ =
        std::make_shared<orvo::test::FakeCallInfo>(record());
    mutable long reads_ = 0;
};

void BM_Tick(benchmark::State& state, bool paint) {
    orvo::ManualAppClock clock;
    orvo::StatisticsCoordinator coordinator;
    coordinator.setClock(&clock);
    coordinator.setCallInfoProvider(std::make_shared<Provider>());
    coordinator.showWindow();
    orvo::StatisticsWindow* window = coordinator.window();
    // Shown and painted once; afterwards each tick repaints what it changed.
    QApplication::processEvents();
    for (auto _ : state) {
        clock.advance(100ms);
        if (paint) {
            QApplication::processEvents();
        }
        benchmark::DoNotOptimize(window->statTableView()->item(0, 4));
    }
    if (window->statTableView()->rowCount() != 10 || window->infoTableView()->rowCount() != 13) {
        state.SkipWithError("the tables were not filled");
    }
}

void BM_Model(benchmark::State& state) {
    Provider provider;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            orvo::HVNCallStatisticInfo::callStatisticForCallInfo(provider.currentCallInfo()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("statistics tick", [](benchmark::State& s) { BM_Tick(s, false); })
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("statistics tick and repaint",
                                 [](benchmark::State& s) { BM_Tick(s, true); })
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("statistics model", BM_Model)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    zor::bench::RatioReporter reporter("ours", "none");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTarget("a statistics tick", "statistics tick", kTickTargetNs);
    reporter.PrintTarget("a statistics tick with the window's repaint",
                         "statistics tick and repaint", kTickTargetNs);
    return 0;
}
