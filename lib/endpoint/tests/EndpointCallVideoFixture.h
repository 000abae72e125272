#pragma once

// Video on top of the audio call fixture: the handler's camera is the
// simulated device (the graph's pattern generator, drawing its line and box),
// and the decoded pictures of the main video reach a consumer target, where
// the test reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EndpointCallToneFixture.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "TestFiles.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/VideoFrameConsumer.h"
#include "zor/medialib/VideoPatternGenerator.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/image_plane.h"

namespace endpoint::test {

// An RGB picture, three bytes a pixel, rows without padding.
struct RgbPicture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgb;
};

// BT.601 RGB of a 4:2:0 picture: limited range (Y 16-235), or full range
// (Y taken as it stands, as baresip's snapshot does). Every `step`th pixel of
// every `step`th row.
inline RgbPicture ToRgb(const YUV420Block& p, bool fullRange, unsigned step = 1) {
    RgbPicture picture{(p.width + step - 1) / step, (p.height + step - 1) / step, {}};
    picture.rgb.reserve(std::size_t(picture.width) * picture.height * 3);
    const double ky = fullRange ? 1 : 1.164;
    const double y0 = fullRange ? 0 : 16;
    const double kr = fullRange ? 1.402 : 1.596;
    const double kgu = fullRange ? 0.344 : 0.392;
    const double kgv = fullRange ? 0.714 : 0.813;
    const double kb = fullRange ? 1.772 : 2.017;
    for (std::uint32_t row = 0; row < p.height; row += step) {
        for (std::uint32_t col = 0; col < p.width; col += step) {
            const double y = ky * (p.y[std::size_t(row) * p.y_pitch + col] - y0);
            const double u = p.u[std::size_t(row / 2) * p.u_pitch + col / 2] - 128.0;
            const double v = p.v[std::size_t(row / 2) * p.v_pitch + col / 2] - 128.0;
            for (const double x : {y + kr * v, y - kgu * u - kgv * v, y + kb * u}) {
                picture.rgb.push_back(static_cast<std::uint8_t>(std::clamp(x, 0.0, 255.0)));
            }
        }
    }
    return picture;
}

// Keeps a copy of the last decoded picture and counts them.
class PictureKeeper : public zor::medialib::VideoFrameConsumer {
public:
    void OnVideoFrame(const YUV420Block& p) override {
        RgbPicture picture = ToRgb(p, false);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = std::move(picture);
        ++m_count;
        m_changed.notify_all();
    }

    // The last picture once `count` have come, within `limit`.
    std::optional<RgbPicture> WaitCount(std::size_t count, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [&] { return m_count >= count; })) {
            return std::nullopt;
        }
        return m_last;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    RgbPicture m_last;
    std::size_t m_count = 0;
};

// A PNG file read through ffmpeg as binary PPM; empty when it cannot be read.
inline RgbPicture ReadPng(const std::string& png, const std::string& ppm) {
    RgbPicture picture;
    const auto converted =
        zor::test::RunTool("ffmpeg -nostdin -loglevel error -y -i " + zor::test::ShellQuote(png) +
                           " -pix_fmt rgb24 " + zor::test::ShellQuote(ppm) + " 2>&1");
    if (converted.status != 0) {
        return picture;
    }
    const std::string data = zor::test::ReadWholeFile(ppm);
    std::istringstream header(data);
    std::string magic;
    unsigned maxval = 0;
    header >> magic >> picture.width >> picture.height >> maxval;
    const std::size_t size = std::size_t(picture.width) * picture.height * 3;
    const auto at = static_cast<std::size_t>(header.tellg()) + 1;
    if (magic != "P6" || maxval != 255 || at + size > data.size()) {
        return {};
    }
    picture.rgb.assign(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + size));
    return picture;
}

// PSNR in dB of a picture against another of its size, over every `step`th
// pixel of every `step`th row of `a`; infinity when equal, 0 for other sizes.
inline double Psnr(const RgbPicture& a, const RgbPicture& b, unsigned step = 1) {
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) {
        return 0;
    }
    double sum = 0;
    std::size_t n = 0;
    for (unsigned row = 0; row < a.height; row += step) {
        for (unsigned col = 0; col < a.width; col += step) {
            const std::size_t at = (std::size_t(row) * a.width + col) * 3;
            for (int k = 0; k < 3; ++k) {
                const double d = double(a.rgb[at + k]) - b.rgb[at + k];
                sum += d * d;
            }
            n += 3;
        }
    }
    const double mse = sum / n;
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255 / mse);
}

// The best match of a snapshot among the generator's line-and-box pictures
// at its size, from the first: which one (0 first) and its PSNR.
struct PatternMatch {
    unsigned index = 0;
    double psnr = 0;
};

inline PatternMatch MatchLineAndBox(const RgbPicture& snapshot, unsigned pictures) {
    constexpr unsigned kStep = 4;
    zor::medialib::LineAndBox pattern;
    pattern.set_resolution({snapshot.width, snapshot.height});
    zor::medialib::yuv420_image_t image;
    PatternMatch best;
    if (!image.allocate(snapshot.width, snapshot.height)) {
        return best;
    }
    // Searched on a sparse grid, then measured in full.
    RgbPicture sparse;
    for (unsigned row = 0; row < snapshot.height; row += kStep) {
        for (unsigned col = 0; col < snapshot.width; col += kStep) {
            const std::size_t at = (std::size_t(row) * snapshot.width + col) * 3;
            sparse.rgb.insert(sparse.rgb.end(), snapshot.rgb.begin() + std::ptrdiff_t(at),
                              snapshot.rgb.begin() + std::ptrdiff_t(at + 3));
        }
    }
    sparse.width = (snapshot.width + kStep - 1) / kStep;
    sparse.height = (snapshot.height + kStep - 1) / kStep;
    double bestSparse = -1;
    for (unsigned n = 0; n < pictures; ++n) {
        pattern.generate(image);
        YUV420Block block;
        image.compose(block);
        const double psnr = Psnr(sparse, ToRgb(block, true, kStep));
        if (psnr > bestSparse) {
            bestSparse = psnr;
            best.index = n;
        }
    }
    zor::medialib::LineAndBox again;
    again.set_resolution({snapshot.width, snapshot.height});
    for (unsigned n = 0; n <= best.index; ++n) {
        again.generate(image);
    }
    YUV420Block block;
    image.compose(block);
    best.psnr = Psnr(snapshot, ToRgb(block, true));
    return best;
}

// The mean colour of the columns [from, to) of a picture.
inline std::array<double, 3> MeanColour(const RgbPicture& picture, unsigned from, unsigned to) {
    std::array<double, 3> sum{};
    std::size_t n = 0;
    for (unsigned row = 0; row < picture.height; ++row) {
        for (unsigned col = from; col < to && col < picture.width; ++col) {
            const std::size_t at = (std::size_t(row) * picture.width + col) * 3;
            for (int k = 0; k < 3; ++k) {
                sum[k] += picture.rgb[at + k];
            }
            ++n;
        }
    }
    for (double& s : sum) {
        s = n == 0 ? 0 : s / n;
    }
    return sum;
}

class EndpointCallVideoFixture : public EndpointCallToneFixture {
protected:
    void TearDown() override {
        EndpointCallToneFixture::TearDown();
        zor::medialib::Codecs::unload();
    }

    // The audio fixture's endpoint, with the simulated camera drawing lines
    // and boxes, and the codec kit, which codes for peers of other makes.
    void StartVideoEndpoint() {
        ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR));
        ASSERT_NO_FATAL_FAILURE(StartEndpoint());
        const bool set = OnLoop([&] {
            m_handler->require_main_video_graph().PatternGenerator().set_pattern(
                zor::medialib::VideoPatternGenerator::LINE_AND_BOX);
            return m_handler->set_media_device(
                KDDeviceType_VideoCapture,
                std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE));
        });
        ASSERT_TRUE(set);
    }

    // Our decoded main video goes to the keeper from now on; the call's video
    // channel must exist.
    void WatchIncomingVideo() {
        OnLoop([&] { m_handler->set_video_target(zor::medialib::MakeConsumerTarget(m_pictures)); });
    }

    std::shared_ptr<PictureKeeper> m_pictures = std::make_shared<PictureKeeper>();
};

}  // namespace endpoint::test
