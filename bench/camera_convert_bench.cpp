// The camera engine's mirrored NV12 frame path (NV12 -> I420 with every row
// reversed, in one pass, as the engine runs it) and its in-place mirror of
// the other formats' pictures, against libyuv's
// NV12ToI420 + I420Mirror on the same frame, at 720p and 1080p. libyuv is
// opened with dlopen so that no symbol of ours can stand in for its own.
// After a warm-up frame our side must not allocate.

#include "CountingNew.h"
#include "RatioReporter.h"
#include "zor/medialib/CameraCaptureEngine.h"
#include "zor/platform/ColorConversion.h"

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Nv12ToI420Fn = int (*)(const std::uint8_t*, int, const std::uint8_t*, int, std::uint8_t*, int,
                             std::uint8_t*, int, std::uint8_t*, int, int, int);
using I420MirrorFn = int (*)(const std::uint8_t*, int, const std::uint8_t*, int,
                             const std::uint8_t*, int, std::uint8_t*, int, std::uint8_t*, int,
                             std::uint8_t*, int, int, int);

// Both function pointers stay null when the library or a symbol is missing, so callers must check
// ok() before calling through them. The handle stays open for the life of the process, which keeps
// the resolved addresses valid.
struct Libyuv {
    Libyuv() {
        // RTLD_NOW binds the library's symbols here, so no lazy binding falls into a timed loop.
        // RTLD_LOCAL keeps its names out of the global scope, and RTLD_DEEPBIND makes its own
        // internal calls prefer its own definitions over equal names in this program.
        handle = dlopen("libyuv.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (handle != nullptr) {
            nv12ToI420 = reinterpret_cast<Nv12ToI420Fn>(dlsym(handle, "NV12ToI420"));
            i420Mirror = reinterpret_cast<I420MirrorFn>(dlsym(handle, "I420Mirror"));
        }
    }
    bool ok() const { return nv12ToI420 != nullptr && i420Mirror != nullptr; }
    void* handle = nullptr;
    Nv12ToI420Fn nv12ToI420 = nullptr;
    I420MirrorFn i420Mirror = nullptr;
};

// The local static opens the library on the first call, and both libyuv benchmarks share that
// result, a failed load included.
const Libyuv& GetLibyuv() {
    static const Libyuv lib;
    return lib;
}

// A camera frame with a padded row step, as drivers hand them out, and the
// I420 picture the engine fills.
struct Frame {
    // At 1280x720 the step is 1344, so nv12 takes 1344 * 720 * 3 / 2 = 1451520 bytes, while the
    // tightly packed out takes 1382400. The padding bytes at the end of each row stay zero.
    Frame(int w, int h) : w(w), h(h), step(w + 64), nv12(step * h * 3 / 2), out(w * h * 3 / 2) {
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                // Luma stays within 16..235: c = 300, r = 0 gives 16 + 300 % 220 = 96.
                nv12[r * step + c] = static_cast<std::uint8_t>(16 + (c ^ r) % 220);
            }
        }
        // The interleaved chroma follows the h luma rows: half as many rows, each still w bytes
        // wide because U and V alternate. The cast wraps at 256, so c = 100, r = 0 stores 300 -
        // 256 = 44.
        for (int r = 0; r < h / 2; ++r) {
            for (int c = 0; c < w; ++c) {
                nv12[(h + r) * step + c] = static_cast<std::uint8_t>(c * 3 + r);
            }
        }
    }
    std::uint8_t* y() { return out.data(); }
    // The planes lie back to back without padding. At 1280x720, U starts at byte 921600 and V at
    // 921600 + 640 * 360 = 1152000. The halving assumes an even width and height.
    std::uint8_t* u() { return out.data() + w * h; }
    std::uint8_t* v() { return u() + w / 2 * (h / 2); }
    // step must stay declared before nv12, because members are initialized in declaration order
    // and the size of nv12 is computed from step.
    int w, h, step;
    std::vector<std::uint8_t> nv12, out;
};

void OursOnce(Frame& f) {
    zor::platform::NV12ToI420Mirror_8u(f.nv12.data(), f.step, f.nv12.data() + f.step * f.h, f.step,
                                       f.y(), f.w, f.u(), f.w / 2, f.v(), f.w / 2, {f.w, f.h});
}

// The YUYV and MJPEG pictures' mirror, after their conversion.
void MirrorOnce(Frame& f) {
    zor::medialib::MirrorPlaneInPlace(f.y(), f.w, f.w, f.h);
    zor::medialib::MirrorPlaneInPlace(f.u(), f.w / 2, f.w / 2, f.h / 2);
    zor::medialib::MirrorPlaneInPlace(f.v(), f.w / 2, f.w / 2, f.h / 2);
}

void BM_Nv12MirrorOurs(benchmark::State& state) {
    Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    OursOnce(f);  // warm-up
    // Read after the frame's buffers and the warm-up, so their allocations do not count; an
    // allocation inside the loop makes the check below fail the run.
    const long before = zor::bench::AllocationCount();
    for (auto _ : state) {
        OursOnce(f);
        benchmark::DoNotOptimize(f.out.data());
    }
    if (zor::bench::AllocationCount() != before) {
        state.SkipWithError("allocated after the warm-up frame");
    }
}

void BM_Nv12MirrorLibyuv(benchmark::State& state) {
    const Libyuv& lib = GetLibyuv();
    if (!lib.ok()) {
        state.SkipWithError("libyuv.so.0 not loadable");
        return;
    }
    Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The two libyuv calls need a picture in between: the first converts into tmp, the second
    // mirrors tmp into f.out. It is allocated before the loop to keep that cost out of the timing.
    std::vector<std::uint8_t> tmp(f.out.size());
    const int w = f.w, h = f.h, cw = f.w / 2;
    std::uint8_t* ty = tmp.data();
    std::uint8_t* tu = ty + w * h;
    std::uint8_t* tv = tu + cw * (h / 2);
    for (auto _ : state) {
        lib.nv12ToI420(f.nv12.data(), f.step, f.nv12.data() + f.step * h, f.step, ty, w, tu, cw, tv,
                       cw, w, h);
        lib.i420Mirror(ty, w, tu, cw, tv, cw, f.y(), w, f.u(), cw, f.v(), cw, w, h);
        benchmark::DoNotOptimize(f.out.data());
    }
}

void BM_MirrorInPlaceOurs(benchmark::State& state) {
    Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Each pass works on the previous pass's output, so the picture flips back and forth while
        // the amount of work stays the same.
        MirrorOnce(f);
        benchmark::DoNotOptimize(f.out.data());
    }
}

// libyuv mirrors into another picture only.
void BM_MirrorLibyuv(benchmark::State& state) {
    const Libyuv& lib = GetLibyuv();
    if (!lib.ok()) {
        state.SkipWithError("libyuv.so.0 not loadable");
        return;
    }
    Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> tmp(f.out.size());
    const int w = f.w, h = f.h, cw = f.w / 2;
    for (auto _ : state) {
        lib.i420Mirror(f.y(), w, f.u(), cw, f.v(), cw, tmp.data(), w, tmp.data() + w * h, cw,
                       tmp.data() + w * h + cw * (h / 2), cw, w, h);
        benchmark::DoNotOptimize(tmp.data());
    }
}

// The two Args values arrive as range(0) and range(1) and also become part of the run's name, such
// as BM_Nv12MirrorOurs/1280/720, which main uses to find the result.
BENCHMARK(BM_Nv12MirrorOurs)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Nv12MirrorLibyuv)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MirrorInPlaceOurs)->Args({1920, 1080})->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MirrorLibyuv)->Args({1920, 1080})->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "libyuv");
    // The ratios below look up finished runs by name, so this has to come first.
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    for (const char* size : {"1280/720", "1920/1080"}) {
        reporter.PrintRatio(std::string("camera NV12 -> I420 + mirror ") + size,
                            std::string("BM_Nv12MirrorOurs/") + size,
                            std::string("BM_Nv12MirrorLibyuv/") + size, 1.5, {1, "frame"});
    }
    reporter.PrintRatio("I420 mirror 1920/1080 (ours in place)", "BM_MirrorInPlaceOurs/1920/1080",
                        "BM_MirrorLibyuv/1920/1080", 1.5, {1, "frame"});
    return 0;
}
