// Cost of the audio unit devices' real-time callbacks for one 1024-frame
// buffer at 48 kHz: the capture callback (fetch, float -> int16, stamp and
// discontinuity test, hand-over) and the playout callback (ask the handler,
// int16 -> float), over a unit that hands out a fixed buffer.
//
// Printed after the runs: the worst callback as a share of its 21.3 ms
// period (it must stay under 10 %) and the allocations made after warm-up
// (it must be 0).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "CountingNew.h"
#include "zor/medialib/AudioDeviceDirectory.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/AudioUnitDevice.h"

namespace {

using namespace zor::medialib;

constexpr std::uint32_t kFrames = 1024;
// 1024 frames at 48 kHz last about 21,333,333 ns. The worst times are set against this value, and
// it is also the step of the simulated host time.
constexpr double kPeriodNs = kFrames * 1e9 / 48000;

// Knows a single capture device, id 1, and gives id 0 for a renderer. These are the ids that Unit
// starts with on its two sides.
class BenchDirectory : public AudioDeviceDirectory {
public:
    std::vector<std::uint32_t> CaptureDeviceIds() override { return {1}; }
    std::uint32_t DeviceIdOfUniqueId(bool renderer, const std::string&) override {
        return renderer ? 0 : 1;
    }
    std::string DeviceName(bool, std::uint32_t) override { return "bench"; }
    std::string DeviceModelUniqueId(bool, std::uint32_t) override { return "bench"; }
};

// An audio unit without hardware. Control calls return 0 and mostly do nothing, so what is timed
// is the device code around the unit. Captured audio is a sine computed once in the constructor.
class Unit : public AudioUnitInstance {
public:
    Unit() : m_captured(kFrames) {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            // The peak of 0.8 stays inside the -1 to 1 float range, so the conversion to int16 has
            // no clipping to do.
            m_captured[i] = 0.8f * std::sin(0.05f * static_cast<float>(i));
        }
    }
    std::int32_t EnableIO(bool, bool) override { return 0; }
    // The id is kept per side, so GetCurrentDevice returns what was last set for that side.
    std::int32_t SetCurrentDevice(bool r, std::uint32_t id) override {
        (r ? m_render : m_capture) = id;
        return 0;
    }
    std::int32_t GetCurrentDevice(bool r, std::uint32_t& id) override {
        id = r ? m_render : m_capture;
        return 0;
    }
    std::int32_t SetClientFormat(bool, double, std::uint32_t) override { return 0; }
    // Reports 48 kHz mono whatever was set before, which agrees with the format that Arg asks for.
    std::int32_t GetClientFormat(bool, double& rate, std::uint32_t& c) override {
        rate = 48000;
        c = 1;
        return 0;
    }
    std::int32_t GetDeviceRate(bool, double& rate) override {
        rate = 48000;
        return 0;
    }
    // The callback is not stored, and the unit never calls back. BM_Callback invokes the devices'
    // static callbacks itself, on the benchmark thread.
    std::int32_t SetCallback(bool, AudioUnitCallback) override { return 0; }
    std::int32_t SetIOBufferSize(std::uint32_t) override { return 0; }
    std::int32_t GetIOBufferSize(std::uint32_t& n) override {
        n = kFrames;
        return 0;
    }
    std::int32_t SetMaxFramesPerSlice(std::uint32_t) override { return 0; }
    std::int32_t SetBypassVoiceProcessing(bool) override { return 0; }
    std::int32_t SetAgcEnabled(bool) override { return 0; }
    std::int32_t Reset() override { return 0; }
    std::int32_t Initialize() override { return 0; }
    std::int32_t Uninitialize() override { return 0; }
    std::int32_t Start(bool, bool) override { return 0; }
    std::int32_t StopSide(bool) override { return 0; }
    std::int32_t Stop() override { return 0; }
    std::int32_t SetOutputVolume(float) override { return 0; }
    // `frames` must not exceed 1024, the size of the stored signal. It is a plain copy with no
    // allocation, so it adds nothing to the allocation count.
    std::int32_t Render(std::uint32_t frames, float* out) override {
        std::copy(m_captured.begin(), m_captured.begin() + frames, out);
        return 0;
    }

private:
    std::vector<float> m_captured;
    std::uint32_t m_render = 0, m_capture = 1;
};

class Platform : public AudioUnitPlatform {
public:
    std::shared_ptr<AudioUnitInstance> NewUnit(bool) override { return std::make_shared<Unit>(); }
    // The range of 64 to 8192 frames contains the 1024 that the size queries report.
    std::int32_t GetDeviceBufferSizeRange(bool, std::uint32_t, double& lo, double& hi) override {
        lo = 64;
        hi = 8192;
        return 0;
    }
    std::int32_t GetDeviceBufferSize(bool, std::uint32_t, std::uint32_t& n) override {
        n = kFrames;
        return 0;
    }
    std::int32_t SetDeviceBufferSize(bool, std::uint32_t, std::uint32_t) override { return 0; }
    AudioDeviceDirectory& Directory() override { return m_directory; }

private:
    BenchDirectory m_directory;
};

// Serves both directions through one method: for playout it fills the buffer it is given, for
// capture it reads from it. `m_playout` has to be set before the device starts.
class Handler : public AudioDeviceEventHandler {
public:
    void on_media_sample(media_sample_t& s) override {
        auto* p = static_cast<std::int16_t*>(s.data);
        if (m_playout) {
            for (std::size_t i = 0; i < s.frames; ++i) {
                // A cheap ramp in place of real audio. At i = 1023 it reaches 31713, still inside
                // the int16 range.
                p[i] = static_cast<std::int16_t>(i * 31);
            }
        } else {
            // Reading the last sample makes the converted data count as used. It needs at least
            // one frame.
            benchmark::DoNotOptimize(p[s.frames - 1]);
        }
    }
    void on_failure(failure_t) override {}
    void on_volume_changed(float) override {}
    void on_mute_changed(bool) override {}
    bool m_playout = false;
};

// Results gathered over both benchmarks and over repeated calls of the same one, since the library
// may run a function several times to choose its iteration count. Times keep the maximum,
// allocations add up.
struct Worst {
    double captureNs = 0, playoutNs = 0;
    long allocations = 0;
} g_worst;

AudioDevice::init_arg_t Arg(Handler* h) {
    AudioDevice::init_arg_t arg;
    arg.media = AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE);
    arg.handler = h;
    return arg;
}

template <bool Playout>
void BM_Callback(benchmark::State& state) {
    // The controller and the handler are declared before the device, which holds plain pointers to
    // them, so they are destroyed after it.
    AudioUnitController controller(std::make_shared<Platform>());
    Handler handler;
    handler.m_playout = Playout;
    std::unique_ptr<AudioUnitDevice> device;
    if (Playout) {
        device = std::make_unique<AudioUnitOutputDevice>(true, &controller);
    } else {
        device = std::make_unique<AudioUnitInputDevice>(false, &controller);
    }
    device->init(Arg(&handler));
    device->start();
    std::vector<float> out(kFrames);
    AudioUnitRenderArgs args;
    args.frames = kFrames;
    args.hostTimeNs = 1'000'000'000;
    auto call = [&] {
        // Playout writes into `out`. Capture gets no buffer, because the input device fetches its
        // samples from the unit.
        args.buffer = Playout ? out.data() : nullptr;
        // Host time moves on by one buffer period per call, as it would with a steady device, so
        // the capture side's discontinuity test sees an unbroken stream. The cast drops a third of
        // a nanosecond.
        args.hostTimeNs += static_cast<std::uint64_t>(kPeriodNs);
        return Playout ? AudioUnitOutputDevice::output_callback(device.get(), args)
                       : AudioUnitInputDevice::input_callback(device.get(), args);
    };
    // Warm-up: buffers that are allocated on first use are in place before the count is taken
    // below.
    for (int i = 0; i < 100; ++i) {
        call();
    }
    const long before = zor::bench::AllocationCount();
    double worst = 0;
    for (auto _ : state) {
        // The library reports averages, so each call is also timed by hand to find the slowest
        // one. The clock reads themselves add a little to the reported average.
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(call());
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ns);
    }
    // Nothing in the loop besides the callback is meant to allocate, so a difference here is
    // charged to the callback.
    g_worst.allocations += zor::bench::AllocationCount() - before;
    (Playout ? g_worst.playoutNs : g_worst.captureNs) =
        std::max(Playout ? g_worst.playoutNs : g_worst.captureNs, worst);
    // The device is stopped and freed while the handler and the controller still exist.
    device->stop();
    device->free();
}

BENCHMARK_TEMPLATE(BM_Callback, false)->Name("AudioUnit/CaptureCallback1024");
BENCHMARK_TEMPLATE(BM_Callback, true)->Name("AudioUnit/PlayoutCallback1024");

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Nanoseconds divided by 1000 give microseconds. A worst call of 213,333 ns would print as
    // 213.3 us and 1.00 %.
    std::printf("worst capture callback %.1f us = %.2f %% of its period\n",
                g_worst.captureNs / 1000, 100 * g_worst.captureNs / kPeriodNs);
    std::printf("worst playout callback %.1f us = %.2f %% of its period\n",
                g_worst.playoutNs / 1000, 100 * g_worst.playoutNs / kPeriodNs);
    std::printf("allocations in the callbacks after warm-up: %ld\n", g_worst.allocations);
    // Ten percent of the period is about 2.13 ms. The exit code is 0 only if both callbacks stay
    // below it and no allocation was counted, so a script can act on the result.
    const bool ok = g_worst.captureNs < 0.1 * kPeriodNs && g_worst.playoutNs < 0.1 * kPeriodNs &&
                    g_worst.allocations == 0;
    return ok ? 0 : 1;
}
