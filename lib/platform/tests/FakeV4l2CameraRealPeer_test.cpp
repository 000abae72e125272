// The fake camera preloaded into outside V4L2 programs on a fake node.

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <sstream>
#include <string>
#include <vector>

#include "FakeV4l2Camera.h"
#include "TestFiles.h"

namespace zor::platform {
namespace {

using test::FakeV4l2Camera;

class FakeV4l2CameraRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // An ordinary empty file: the preloaded library, not a kernel driver, has to answer for
        // it.
        node_ = dir_.Write("video0", "");
        const std::string uevent = dir_.Write("uevent", "MAJOR=81\nMINOR=0\nDEVNAME=video0\n");
        // Setting the variables through env limits the preload to the one command, leaving the
        // test process alone. The closing space matters, as the tests append the tool name
        // directly.
        env_ = "env FAKE_V4L2_NODE=" + zor::test::ShellQuote(node_) +
               " FAKE_V4L2_UEVENT=" + zor::test::ShellQuote(uevent) +
               " LD_PRELOAD=" + zor::test::ShellQuote(VELMORA_FAKE_V4L2_PRELOAD) + " ";
    }
    // The hash column of framemd5 output.
    static std::vector<std::string> Hashes(const std::string& framemd5) {
        std::vector<std::string> out;
        std::istringstream in(framemd5);
        std::string line;
        while (std::getline(in, line)) {
            // framemd5 starts with header lines marked '#', which describe the stream rather than
            // frames.
            if (line.empty() || line[0] == '#')
                continue;
            // The hash is the last field, after a comma and one space, hence the offset of 2.
            out.push_back(line.substr(line.rfind(',') + 2));
        }
        return out;
    }
    zor::test::TempDir dir_;
    std::string node_;
    std::string env_;
};

TEST_F(FakeV4l2CameraRealPeer, V4l2CtlListsTheModes) {
    const auto r = zor::test::RunTool(env_ + "v4l2-ctl -d " + zor::test::ShellQuote(node_) +
                                      " --list-formats-ext");
    ASSERT_EQ(r.status, 0) << r.output;
    // Matches fragments of the tool's output, so other lines may vary. Discrete 0.067s is 1/15 of
    // a second; the stepwise entry covers a camera that reports a range.
    for (const char* expected :
         {"'NV12' (NV12)", "'YUYV' (YUYV)", "'MJPG' (MJPG, compressed)", "Size: Discrete 640x480",
          "Interval: Discrete 0.067s (15.000 fps)",
          "Interval: Stepwise 0.033s - 1.000s with step 0.033s (1.000-30.000 fps)"})
        EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
}

TEST_F(FakeV4l2CameraRealPeer, FfmpegReadsTheFedFrames) {
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, which would
    // break the one-to-one match with the fed frames.
    const auto r = zor::test::RunTool(env_ +
                                      "ffmpeg -v error -f v4l2 -input_format nv12 "
                                      "-video_size 640x480 -i " +
                                      zor::test::ShellQuote(node_) +
                                      " -fps_mode passthrough -frames:v 10 -f framemd5 -");
    ASSERT_EQ(r.status, 0) << r.output;
    // Must agree with the size and pixel format requested above. An NV12 frame takes 640 * 480 * 3
    // / 2 = 460800 bytes.
    const V4l2PixFormat format{V4L2_PIX_FMT_NV12, 640, 480, 640, 640 * 480 * 3 / 2};
    std::string fed;
    for (std::uint32_t i = 0; i < 10; ++i) {
        const auto frame = FakeV4l2Camera::PatternFrame(format, i);
        fed.append(frame.begin(), frame.end());
    }
    const std::string raw = dir_.Write("fed.nv12", fed);
    // Runs without env_, so the reference hashes come from a plain file read with no camera
    // involved.
    const auto expected =
        zor::test::RunTool("ffmpeg -v error -f rawvideo -pix_fmt nv12 -s 640x480 -i " +
                           zor::test::ShellQuote(raw) + " -f framemd5 -");
    ASSERT_EQ(expected.status, 0);
    const auto ours = Hashes(r.output);
    // Checked separately, because two empty lists would also compare equal. Only hashes are
    // compared, since capture timestamps differ from those of a raw file.
    EXPECT_EQ(ours.size(), 10u);
    EXPECT_EQ(ours, Hashes(expected.output));
}

}  // namespace
}  // namespace zor::platform
