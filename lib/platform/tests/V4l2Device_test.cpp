#include "zor/platform/V4l2Device.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "support/FakeV4l2Camera.h"

namespace zor::platform {
namespace {

using test::FakeV4l2Camera;

std::shared_ptr<FakeV4l2Camera> TypicalCamera() {
    auto cam = std::make_shared<FakeV4l2Camera>("/dev/video7");
    cam->formats = test::TypicalUvcFormats();
    return cam;
}

TEST(V4l2Device, ListsFormatsSizesAndIntervals) {
    auto cam = TypicalCamera();
    V4l2Device dev(cam);
    ASSERT_EQ(dev.Open("/dev/video7"), 0);
    V4l2Capability cap;
    ASSERT_EQ(dev.QueryCapability(cap), 0);
    EXPECT_EQ(cap.driver, "uvcvideo");
    EXPECT_TRUE(cap.capabilities & V4L2_CAP_STREAMING);
    auto formats = dev.ListFormats();
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(FourccName(formats[0].fourcc), "NV12");
    EXPECT_EQ(FourccName(formats[1].fourcc), "YUYV");
    EXPECT_EQ(FourccName(formats[2].fourcc), "MJPG");
    EXPECT_TRUE(formats[2].compressed);
    ASSERT_EQ(formats[0].sizes.size(), 3u);
    EXPECT_EQ(formats[0].sizes[1].width, 640u);
    EXPECT_EQ(formats[0].sizes[1].height, 480u);
    EXPECT_EQ(formats[0].sizes[1].intervals, (std::vector<V4l2Fraction>{{1, 30}, {1, 15}}));
    ASSERT_TRUE(formats[2].sizes[0].range.has_value());
    EXPECT_EQ(formats[2].sizes[0].range->min, (V4l2Fraction{1, 30}));
    EXPECT_EQ(formats[2].sizes[0].range->max, (V4l2Fraction{1, 1}));
}

TEST(V4l2Device, OpenReportsBusyAndMissingNodes) {
    auto cam = TypicalCamera();
    V4l2Device dev(cam);
    EXPECT_EQ(dev.Open("/dev/video9"), ENOENT);
    cam->openError = EBUSY;
    EXPECT_EQ(dev.Open("/dev/video7"), EBUSY);
    EXPECT_FALSE(dev.IsOpen());
}

TEST(V4l2Device, SetFormatAndRateAnswerTheDriversValues) {
    auto cam = TypicalCamera();
    cam->rowPadding = 64;
    V4l2Device dev(cam);
    ASSERT_EQ(dev.Open("/dev/video7"), 0);
    V4l2PixFormat applied;
    ASSERT_EQ(dev.SetFormat(V4L2_PIX_FMT_NV12, 640, 480, &applied), 0);
    EXPECT_EQ(applied.width, 640u);
    EXPECT_EQ(applied.bytesPerLine, 704u);
    EXPECT_EQ(applied.sizeImage, 704u * 480 * 3 / 2);
    V4l2Fraction rate;
    ASSERT_EQ(dev.SetFrameInterval({1, 15}, &rate), 0);
    EXPECT_EQ(rate, (V4l2Fraction{1, 15}));
    cam->failSetFormat = EINVAL;
    cam->failSetParm = EIO;
    EXPECT_EQ(dev.SetFormat(V4L2_PIX_FMT_NV12, 320, 240), EINVAL);
    EXPECT_EQ(dev.SetFrameInterval({1, 30}), EIO);
}

struct Recorder {
    std::mutex mutex;
    std::vector<V4l2StreamEvent> events;
    std::vector<int> errors;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::int64_t> stamps;
};

TEST(V4l2Device, StreamsFramesThenReportsStartAndStop) {
    auto cam = TypicalCamera();
    V4l2Device dev(cam);
    ASSERT_EQ(dev.Open("/dev/video7"), 0);
    V4l2PixFormat f;
    ASSERT_EQ(dev.SetFormat(V4L2_PIX_FMT_NV12, 320, 240, &f), 0);
    Recorder rec;
    ASSERT_EQ(dev.StartStreaming(
                  4,
                  [&](const V4l2Frame& fr) {
                      std::lock_guard l(rec.mutex);
                      rec.frames.emplace_back(fr.data, fr.data + fr.bytesUsed);
                      rec.stamps.push_back(fr.timestampNs);
                  },
                  [&](V4l2StreamEvent e, int err) {
                      std::lock_guard l(rec.mutex);
                      rec.events.push_back(e);
                      rec.errors.push_back(err);
                  }),
              0);
    EXPECT_TRUE(cam->Streaming());
    cam->AllowFrames(6);
    ASSERT_TRUE(cam->WaitForDequeued(6));
    dev.StopStreaming();
    EXPECT_FALSE(cam->Streaming());
    std::lock_guard l(rec.mutex);
    ASSERT_EQ(rec.frames.size(), 6u);
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(rec.frames[i], FakeV4l2Camera::PatternFrame(f, i)) << i;
    EXPECT_EQ(rec.events, (std::vector{V4l2StreamEvent::Started, V4l2StreamEvent::Stopped}));
}

TEST(V4l2Device, DeviceGoneMidStreamIsReportedOnce) {
    auto cam = TypicalCamera();
    cam->lostAfterFrames = 3;
    V4l2Device dev(cam);
    ASSERT_EQ(dev.Open("/dev/video7"), 0);
    std::atomic<int> frames{0};
    Recorder rec;
    ASSERT_EQ(dev.StartStreaming(
                  4, [&](const V4l2Frame&) { ++frames; },
                  [&](V4l2StreamEvent e, int err) {
                      std::lock_guard l(rec.mutex);
                      rec.events.push_back(e);
                      rec.errors.push_back(err);
                  }),
              0);
    cam->AllowFrames(10);
    ASSERT_TRUE(cam->WaitForDequeued(3));
    // The thread ends on its own after the loss; stopping then adds nothing.
    for (int i = 0; i < 500 && dev.IsStreaming(); ++i)
        cam->WaitForDequeued(100, 10);
    EXPECT_FALSE(dev.IsStreaming());
    dev.StopStreaming();
    EXPECT_EQ(frames.load(), 3);
    std::lock_guard l(rec.mutex);
    EXPECT_EQ(rec.events, (std::vector{V4l2StreamEvent::Started, V4l2StreamEvent::Lost}));
    EXPECT_EQ(rec.errors.back(), ENODEV);
}

TEST(V4l2Device, ShortBufferCountIsRefusedAndNothingStaysMapped) {
    auto cam = TypicalCamera();
    V4l2Device dev(cam);
    ASSERT_EQ(dev.Open("/dev/video7"), 0);
    EXPECT_EQ(dev.StartStreaming(0, nullptr, nullptr), ENOMEM);
    EXPECT_FALSE(dev.IsStreaming());
    EXPECT_FALSE(cam->Streaming());
}

}  // namespace
}  // namespace zor::platform
