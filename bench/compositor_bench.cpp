// A 3x3 continuous-presence composite at 1280x720, per frame: nine 640x360
// sources drawn into their panes by the compositor, then the picture copied
// out as a viewer does, against libyuv scaling the same sources into the
// same pane rectangles (I420Scale, bilinear) and copying the picture
// (I420Copy).

#include "RatioReporter.h"
#include "zor/medialib/Compositor.h"
#include "zor/medialib/EnneaVideoLayout.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/shared_video_image.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kW = 1280;
constexpr unsigned kH = 720;
constexpr unsigned kSrcW = 640;
constexpr unsigned kSrcH = 360;

// Nine different pictures with edges and gradients.
std::vector<std::unique_ptr<yuv420_block_buffer>> Sources() {
    // The buffers are held by pointer and stay alive for the whole benchmark, so the timed loops
    // read the same nine pictures each time.
    std::vector<std::unique_ptr<yuv420_block_buffer>> out;
    for (unsigned i = 0; i < 9; ++i) {
        auto f = std::make_unique<yuv420_block_buffer>(kSrcW, kSrcH);
        for (unsigned r = 0; r < kSrcH; ++r) {
            for (unsigned c = 0; c < kSrcW; ++c) {
                // Rows are addressed through the buffer's pitch, which need not equal the width.
                // Values wrap at 256, and i * 20 shifts the pattern for each source: c = 3, r = 1,
                // i = 2 gives 2 + 40 = 42.
                f->y[r * f->y_pitch + c] = static_cast<std::uint8_t>((c ^ r) + i * 20);
            }
        }
        for (unsigned r = 0; r < kSrcH / 2; ++r) {
            for (unsigned c = 0; c < kSrcW / 2; ++c) {
                f->u[r * f->u_pitch + c] = static_cast<std::uint8_t>(c + r + i);
                // Unsigned arithmetic, so a negative difference wraps in a defined way: c = 0, r =
                // 1 stores 255.
                f->v[r * f->v_pitch + c] = static_cast<std::uint8_t>(c * 3 - r);
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

void BM_Composite3x3_ours(benchmark::State& state) {
    const auto sources = Sources();
    zor::medialib::Compositor compositor(false, false);
    compositor.set_resolution({kW, kH});
    // The layout is handed over to the compositor together with its ownership. Its size must match
    // the resolution set above and the layout of the libyuv benchmark, or the two sides would fill
    // different panes.
    compositor.set_video_layout(std::make_unique<zor::medialib::EnneaVideoLayout>(kW, kH));
    std::unique_ptr<zor::medialib::shared_video_image> out;
    for (auto _ : state) {
        // One iteration is one whole composite: nine source updates, then a single fetch of the
        // finished picture.
        for (unsigned short i = 0; i < 9; ++i) {
            compositor.update(i, *sources[i], 0);
        }
        if (!compositor.fetch_image(out)) {
            state.SkipWithError("no picture");
            return;
        }
        benchmark::DoNotOptimize(out->y);
    }
}
BENCHMARK(BM_Composite3x3_ours)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Composite3x3_libyuv(benchmark::State& state) {
    const auto sources = Sources();
    zor::medialib::EnneaVideoLayout layout(kW, kH);
    // Called before the loop reads any pane; the panes then serve every iteration.
    layout.initialize();
    zor::medialib::yuv420_image_t composite;
    zor::medialib::yuv420_image_t out;
    composite.allocate(kW, kH);
    out.allocate(kW, kH);
    for (auto _ : state) {
        for (unsigned short i = 0; i < 9; ++i) {
            const auto& p = layout.pane_at(i);
            const auto& s = *sources[i];
            std::uint8_t* y = composite.y.data() + p.top * composite.y.stride + p.left;
            // The division comes first on purpose: an odd top of 241 gives 120 whole chroma rows,
            // while top * stride / 2 could land in the middle of a row. A pane at left 426, top
            // 240 starts at chroma row 120, column 213.
            std::uint8_t* u = composite.u.data() + p.top / 2 * composite.u.stride + p.left / 2;
            std::uint8_t* v = composite.v.data() + p.top / 2 * composite.v.stride + p.left / 2;
            // Scales straight into the composite: the strides are those of the full picture, while
            // the target size is the pane's, so each row written stays inside its pane. The right
            // and bottom edges are exclusive.
            libyuv::I420Scale(s.y, static_cast<int>(s.y_pitch), s.u, static_cast<int>(s.u_pitch),
                              s.v, static_cast<int>(s.v_pitch), kSrcW, kSrcH, y, composite.y.stride,
                              u, composite.u.stride, v, composite.v.stride,
                              static_cast<int>(p.right - p.left),
                              static_cast<int>(p.bottom - p.top), libyuv::kFilterBilinear);
        }
        // Stands for the copy-out that fetch_image() is measured with on the other side; without
        // it the libyuv time would cover the scaling alone.
        libyuv::I420Copy(composite.y.data(), composite.y.stride, composite.u.data(),
                         composite.u.stride, composite.v.data(), composite.v.stride, out.y.data(),
                         out.y.stride, out.u.data(), out.u.stride, out.v.data(), out.v.stride, kW,
                         kH);
        benchmark::DoNotOptimize(out.y.data());
    }
}
BENCHMARK(BM_Composite3x3_libyuv)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "libyuv");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    // The names must equal the registered functions exactly. These benchmarks take no Args, so no
    // size suffix follows.
    reporter.PrintRatio("3x3 composite 1280x720 from nine 640x360 sources", "BM_Composite3x3_ours",
                        "BM_Composite3x3_libyuv", 1.5, {1, "composite"});
    return 0;
}
