#pragma once

// Video on top of the audio call fixture: the handler's camera is the
// simulated device (the graph's pattern generator), and the decoded pictures
// of the main video reach a consumer target, where the test reads them.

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
#include "TestFiles.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/VideoFrameConsumer.h"
#include "zor/medialib/ZvSimulatedDevice.h"

namespace endpoint::test {

// An RGB picture, three bytes a pixel, rows without padding.
struct RgbPicture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgb;
};

// Keeps a copy of the last decoded picture and counts them.
class PictureKeeper : public zor::medialib::VideoFrameConsumer {
public:
    void OnVideoFrame(const YUV420Block& p) override {
        RgbPicture picture{p.width, p.height, {}};
        picture.rgb.reserve(std::size_t(p.width) * p.height * 3);
        for (std::uint32_t row = 0; row < p.height; ++row) {
            for (std::uint32_t col = 0; col < p.width; ++col) {
                // BT.601, limited range.
                const double y = 1.164 * (p.y[std::size_t(row) * p.y_pitch + col] - 16);
                const double u = p.u[std::size_t(row / 2) * p.u_pitch + col / 2] - 128.0;
                const double v = p.v[std::size_t(row / 2) * p.v_pitch + col / 2] - 128.0;
                for (const double x : {y + 1.596 * v, y - 0.392 * u - 0.813 * v, y + 2.017 * u}) {
                    picture.rgb.push_back(static_cast<std::uint8_t>(std::clamp(x, 0.0, 255.0)));
                }
            }
        }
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

// PSNR in dB of a picture against one colour; infinity when equal.
inline double PsnrAgainst(const RgbPicture& picture, const std::uint8_t (&colour)[3]) {
    double sum = 0;
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
        const double d = double(picture.rgb[i]) - colour[i % 3];
        sum += d * d;
    }
    if (picture.rgb.empty()) {
        return 0;
    }
    const double mse = sum / picture.rgb.size();
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255 / mse);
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

    // The audio fixture's endpoint, with the simulated camera and the codec
    // kit, which codes for peers of other makes.
    void StartVideoEndpoint() {
        ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR));
        ASSERT_NO_FATAL_FAILURE(StartEndpoint());
        const bool set = OnLoop([&] {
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
