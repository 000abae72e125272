// One transmit-resolution decision of the desktop handler over a camera with
// 40 modes: the pruning passes and the sort, then the decision itself with a
// video source request and a bandwidth estimate, as a channel start or a new
// request runs it. The baseline is the sort alone on the same list, the part
// any implementation needs.
//
// Printed after the runs (5 repetitions): the median decision, which must
// stay under 50 us.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "MediaEngineLib/MaximumTransmitResolution.h"
#include "zor/log/Category.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/mem_block.h"

namespace {

using zor::medialib::AvailableCaptureResolution;
using zor::medialib::AvailableCaptureResolutions;

class FixedEstimator : public zor::medialib::BandwidthEstimator {
public:
    FixedEstimator()
        : BandwidthEstimator(100000, 1500000, 1500000, zor::medialib::FecType::none, 100,
                             "medialib.bandwidthestimator.bench", "bench") {}
    bool is_local_maximum() override { return false; }
    std::uint32_t get_payload_estimation() const override { return 0; }
    std::uint32_t get_bitrate_estimation() const override { return 0; }
    void calc_bitrates() override {}
};

// 40 modes of a typical UVC camera: 20 sizes at 30 and at 15 fps, in the
// camera's own (unsorted) order.
AvailableCaptureResolutions CameraModes() {
    static const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {
        {1920, 1080}, {1280, 720}, {640, 480},  {640, 360},  {320, 240},   {320, 180},   {800, 600},
        {960, 540},   {1024, 576}, {1280, 960}, {1600, 896}, {2304, 1296}, {2304, 1536}, {176, 144},
        {352, 288},   {424, 240},  {848, 480},  {960, 720},  {1024, 768},  {160, 120}};
    AvailableCaptureResolutions modes;
    for (int fps : {30, 15}) {
        for (const auto& [w, h] : kSizes) {
            modes.push_back({w, h, 5, static_cast<std::uint32_t>(fps)});
        }
    }
    return modes;
}

struct Fixture {
    Fixture() : log(zor::log::Category::GetInstance("bench.respolicy")) {
        auto option = std::make_shared<zor::medialib::H264Option>();
        option->parameters.set_level(zor::sip::SdpH264Parameters::LEVEL_4);
        in.codec.payload_class = zor::medialib::PayloadClass::H264;
        in.codec.payload_type = 96;
        in.codec.clock_rate = 90000;
        in.codec.bitrate = 2000000;
        in.codec.options = option;
        in.crop_16x9 = true;
        in.cpu_cores = 4;
        in.estimator = &estimator;
        zor::medialib::MSVideoSourceRequest::Entry entry;
        entry.payload_type = 96;
        entry.max_width = 1280;
        entry.max_height = 720;
        entry.max_number_of_pixels = 1280 * 720;
        entry.min_bitrate = 1200000;
        entry.framerate_bitmask = 0x1F;
        request.entries.push_back(entry);
        in.request = &request;
    }

    zor::log::Category& log;
    FixedEstimator estimator;
    zor::medialib::MSVideoSourceRequest request;
    video_policy::TransmitInputs in;
    const AvailableCaptureResolutions camera = CameraModes();
};

void BM_MaxTxResolutionOver40Modes(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        AvailableCaptureResolutions modes = f.camera;
        video_policy::prune_camera_modes(modes, f.in.codec.payload_class, f.in.crop_16x9,
                                         f.in.cpu_cores, f.log);
        const auto decision = video_policy::max_tx_resolution(f.in, modes, 1.0, f.log);
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_MaxTxResolutionOver40Modes)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SortOnlyOver40Modes(benchmark::State& state) {
    const AvailableCaptureResolutions camera = CameraModes();
    for (auto _ : state) {
        AvailableCaptureResolutions modes = camera;
        std::sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
            return std::uint64_t{a.width} * a.height > std::uint64_t{b.width} * b.height;
        });
        benchmark::DoNotOptimize(modes.data());
    }
}
BENCHMARK(BM_SortOnlyOver40Modes)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("target: one max_tx_resolution decision over 40 camera modes < 50 us\n");
    return 0;
}
