#pragma once

// Test pictures for the image code: ffmpeg lavfi patterns rendered into a
// TempDir, seeded noise, and PSNR.

#include "TestFiles.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zor::medialib::test::image_oracle {

// A packed picture file of `pixFmt` (ffmpeg's name: gray, yuv420p, bgr24,
// bgra, rgb565le, nv12, yuyv422) of the lavfi source `pattern` at w x h.
inline std::vector<std::uint8_t> RenderLavfi(const zor::test::TempDir& dir,
                                             const std::string& pattern, int w, int h,
                                             const std::string& pixFmt) {
    const std::string name =
        pattern + "_" + std::to_string(w) + "x" + std::to_string(h) + "." + pixFmt + ".raw";
    const std::string path = dir.Path(name);
    std::string source =
        pattern + "=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=1";
    const auto result = zor::test::RunTool(
        "ffmpeg -nostdin -v error -y -f lavfi -i " + zor::test::ShellQuote(source) +
            " -frames:v 1 -f rawvideo -pix_fmt " + pixFmt + " " + zor::test::ShellQuote(path),
        60);
    if (result.status != 0) {
        throw std::runtime_error("ffmpeg failed for " + source + " " + pixFmt);
    }
    const std::string bytes = zor::test::ReadWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

inline std::vector<std::uint8_t> NoiseBytes(std::size_t n, unsigned seed) {
    const std::string bytes = zor::test::RandomBytes(n, seed);
    return {bytes.begin(), bytes.end()};
}

// PSNR in dB of two w x h planes with their own row steps; 99 when equal.
inline double PlanePsnr(const std::uint8_t* a, int aStep, const std::uint8_t* b, int bStep, int w,
                        int h) {
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double d =
                double(a[std::ptrdiff_t(y) * aStep + x]) - double(b[std::ptrdiff_t(y) * bStep + x]);
            sum += d * d;
        }
    }
    if (sum == 0) {
        return 99.0;
    }
    const double mse = sum / (double(w) * h);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace zor::medialib::test::image_oracle
