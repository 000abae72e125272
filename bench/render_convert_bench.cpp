// The video renderer's picture conversion at 1080p (I420 to R,G,B,A, as the
// renderer runs it for every frame) against libswscale's yuv420p -> rgba on
// the same picture.

#include "RatioReporter.h"
#include "zor/platform/ColorConversion.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

struct Picture {
    Picture() : y(kW * kH), u(kW / 2 * (kH / 2)), v(u.size()), rgba(kW * kH * 4) {
        for (int r = 0; r < kH; ++r) {
            for (int c = 0; c < kW; ++c) {
                y[r * kW + c] = static_cast<std::uint8_t>(16 + (c ^ r) % 220);
            }
        }
        for (int r = 0; r < kH / 2; ++r) {
            for (int c = 0; c < kW / 2; ++c) {
                u[r * (kW / 2) + c] = static_cast<std::uint8_t>(c + r);
                v[r * (kW / 2) + c] = static_cast<std::uint8_t>(c * 3 - r);
            }
        }
    }
    std::vector<std::uint8_t> y, u, v, rgba;
};

void BM_I420ToRGBA_ours(benchmark::State& state) {
    Picture p;
    for (auto _ : state) {
        zor::platform::I420ToRGBA_8u(p.y.data(), kW, p.u.data(), kW / 2, p.v.data(), kW / 2,
                                     p.rgba.data(), kW * 4, {kW, kH});
        benchmark::DoNotOptimize(p.rgba.data());
    }
}
BENCHMARK(BM_I420ToRGBA_ours)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_I420ToRGBA_swscale(benchmark::State& state) {
    Picture p;
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_RGBA, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    if (sws == nullptr) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const std::uint8_t* in[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int inStride[3] = {kW, kW / 2, kW / 2};
    std::uint8_t* out[1] = {p.rgba.data()};
    const int outStride[1] = {kW * 4};
    for (auto _ : state) {
        sws_scale(sws, in, inStride, 0, kH, out, outStride);
        benchmark::DoNotOptimize(p.rgba.data());
    }
    sws_freeContext(sws);
}
BENCHMARK(BM_I420ToRGBA_swscale)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "libswscale");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("renderer I420 -> RGBA 1920x1080", "BM_I420ToRGBA_ours",
                        "BM_I420ToRGBA_swscale", 1.5, {1, "picture"});
    return 0;
}
