// 1080p -> 720p I420 scaling: the engine's prepared bilinear plane resamplers
// (as the I420 scaler runs them, one luma and one chroma resampler over a
// shared work buffer) against libyuv's I420Scale with kFilterBilinear, on
// the same picture.

#include "RatioReporter.h"
#include "zor/medialib/image_plane.h"

#include <libyuv/scale.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The same generated picture is scaled by both libraries into a destination allocated once before
// timing, so an iteration covers scaling alone. Both axes shrink by 1.5, for luma (1920x1080 to
// 1280x720) as for chroma (960x540 to 640x360). main then prints the ratio of the two times per
// picture.
constexpr int kSrcW = 1920;
constexpr int kSrcH = 1080;
constexpr int kDstW = 1280;
constexpr int kDstH = 720;

// A picture with edges and gradients in all three planes.
zor::medialib::yuv420_image_t Source() {
    zor::medialib::yuv420_image_t image;
    image.allocate(kSrcW, kSrcH);
    for (int r = 0; r < kSrcH; ++r) {
        for (int c = 0; c < kSrcW; ++c) {
            // The sum can exceed 255 and wraps in the cast: at c = 255, r = 0 it is 255 + 80 =
            // 335, stored as 79. Rows are addressed by stride, which may be larger than the width.
            image.y.data()[r * image.y.stride + c] =
                static_cast<std::uint8_t>((c ^ r) + ((c / 64 + r / 64) % 2) * 80);
        }
    }
    for (int r = 0; r < kSrcH / 2; ++r) {
        for (int c = 0; c < kSrcW / 2; ++c) {
            image.u.data()[r * image.u.stride + c] = static_cast<std::uint8_t>(c + r);
            // This goes negative near the left edge and wraps as well: c = 0, r = 1 gives -1,
            // stored as 255.
            image.v.data()[r * image.v.stride + c] = static_cast<std::uint8_t>(c * 3 - r);
        }
    }
    return image;
}

void BM_I420Bilinear_ours(benchmark::State& state) {
    const auto src = Source();
    zor::medialib::yuv420_image_t dst;
    dst.allocate(kDstW, kDstH);
    // Both resamplers work in this one buffer, so their resample calls have to run one after
    // another, as they do in the loop.
    auto buffer = std::make_shared<zor::medialib::resampler_buffer_t>();
    zor::medialib::plane_resampler_t luma;
    zor::medialib::plane_resampler_t chroma;
    // One chroma resampler is enough for U and V, since it is prepared for a geometry that both
    // planes share. Preparation happens here, outside the timed loop.
    if (!luma.init(kSrcW, kSrcH, kDstW, kDstH, zor::medialib::kInterpolationLinear, buffer) ||
        !chroma.init(kSrcW / 2, kSrcH / 2, kDstW / 2, kDstH / 2,
                     zor::medialib::kInterpolationLinear, buffer)) {
        state.SkipWithError("init failed");
        return;
    }
    for (auto _ : state) {
        luma.resample(src.y.data(), src.y.stride, dst.y.data(), dst.y.stride);
        chroma.resample(src.u.data(), src.u.stride, dst.u.data(), dst.u.stride);
        chroma.resample(src.v.data(), src.v.stride, dst.v.data(), dst.v.stride);
        benchmark::DoNotOptimize(dst.y.data());
    }
}
BENCHMARK(BM_I420Bilinear_ours)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_I420Bilinear_libyuv(benchmark::State& state) {
    const auto src = Source();
    zor::medialib::yuv420_image_t dst;
    dst.allocate(kDstW, kDstH);
    for (auto _ : state) {
        libyuv::I420Scale(src.y.data(), src.y.stride, src.u.data(), src.u.stride, src.v.data(),
                          src.v.stride, kSrcW, kSrcH, dst.y.data(), dst.y.stride, dst.u.data(),
                          dst.u.stride, dst.v.data(), dst.v.stride, kDstW, kDstH,
                          libyuv::kFilterBilinear);
        benchmark::DoNotOptimize(dst.y.data());
    }
}
BENCHMARK(BM_I420Bilinear_libyuv)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "libyuv");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("I420 1920x1080 -> 1280x720 bilinear", "BM_I420Bilinear_ours",
                        "BM_I420Bilinear_libyuv", 1.2, {1, "picture"});
    return 0;
}
