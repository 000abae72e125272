/*
 * Drives a CameraCapture through camera selection, start, stop, release and frame loss against a
 * fake V4L2 camera, with no real hardware involved. Every test works on its own CameraCaptureRig,
 * which ties the filter to a fake lookup, the fake camera and a listener that collects error
 * codes. A device from the rig has to pass through SetCamera before a start can succeed. Results
 * are then read from four sides: return codes, the filter's thread and watchdog, the device status
 * and the collected codes.
 */
#include "zor/medialib/CameraCapture.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "FakeV4l2Camera.h"
#include "SimulatedClock.h"
#include "zor/medialib/CameraCaptureEngine.h"
#include "zor/medialib/CameraLookup.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/ZvMediaDevice.h"

namespace zor::medialib {
namespace {

using zor::platform::test::FakeV4l2Camera;

class CameraCaptureFakeLookup final : public CameraLookup {
public:
    // The id and node given here must match the id in CameraCaptureRig::Device and the path of its
    // FakeV4l2Camera. Any other id resolves to nothing.
    std::optional<std::string> NodeOf(const std::string& id) const override {
        return id == "cam-A" ? std::optional<std::string>("/dev/video5") : std::nullopt;
    }
    std::optional<std::string> DefaultCamera() const override { return "cam-A"; }
    std::optional<UsbId> UsbIdOf(const std::string&) const override { return std::nullopt; }
};

class CameraCaptureFakeDevice final : public ZvVideoDevice {
public:
    CameraCaptureFakeDevice(std::string id, AvailableCaptureResolutions modes)
        : ZvVideoDevice(std::move(id), "Fake Camera"), m_modes(std::move(modes)) {}
    void GetVideoCaptureResolutions(AvailableCaptureResolutions& modes) const override {
        modes = m_modes;
    }

private:
    AvailableCaptureResolutions m_modes;
};

class CameraCaptureErrors final : public ErrorListener {
public:
    void OnMediaLibError(const Error& e) override {
        // The lock lets a report arrive on one thread while the test calls Take on another.
        std::lock_guard l(mutex);
        codes.push_back(static_cast<int>(e));
    }
    // Empties the list as it returns it, so a check sees just the codes reported since the
    // previous Take. Comparing with a one-element vector therefore also proves that the error was
    // reported once.
    std::vector<int> Take() {
        std::lock_guard l(mutex);
        return std::exchange(codes, {});
    }
    std::mutex mutex;
    std::vector<int> codes;
};

// Member order matters: filter is declared last and so destroyed first, while the errors object it
// holds a raw pointer to is still alive.
struct CameraCaptureRig {
    std::shared_ptr<FakeV4l2Camera> camera = std::make_shared<FakeV4l2Camera>("/dev/video5");
    CameraCaptureErrors errors;
    std::unique_ptr<CameraCapture> filter;
    CameraCaptureRig() {
        camera->formats = zor::platform::test::TypicalUvcFormats();
        filter =
            std::make_unique<CameraCapture>(std::make_shared<CameraCaptureFakeLookup>(), camera);
        filter->SetErrorListener(&errors);
    }
    // Makes a new device on each call, with its own status but the same id, so a second SetCamera
    // can swap the mode list without changing the lookup.
    std::shared_ptr<ZvMediaDevice> Device(AvailableCaptureResolutions modes = {{640, 480, 1, 30}}) {
        return std::make_shared<CameraCaptureFakeDevice>("cam-A", std::move(modes));
    }
};

TEST(CameraCapture, SetCameraChoosesTheLargestMode) {
    struct Case {
        AvailableCaptureResolutions modes;
        CaptureResolution expected;
    };
    // The winner stands third of four in the first case and last in the second, so taking the
    // first entry would fail. The second case also rules out a plain pixel count: 1280x960 has
    // 1228800 pixels against 921600 for 1280x720, yet 1280x720 is expected.
    const std::vector<Case> cases{
        {{{1280, 720, 1, 30}, {320, 240, 1, 30}, {1920, 1080, 1, 30}, {640, 480, 1, 30}},
         {1920, 1080, 30}},
        {{{1280, 960, 1, 30}, {1280, 720, 1, 30}}, {1280, 720, 30}},
        {{{640, 480, 1, 30}}, {640, 480, 30}},
    };
    for (const auto& c : cases) {
        CameraCaptureRig rig;
        EXPECT_EQ(rig.filter->SetCamera(rig.Device(c.modes)), Error::Success);
        EXPECT_EQ(rig.filter->GetResolution(), c.expected);
    }
}

TEST(CameraCapture, FrameRateClampAndRefusal) {
    CameraCaptureRig rig;
    // Without a camera the engine refuses: 35 and the old resolution stays.
    EXPECT_EQ(static_cast<int>(rig.filter->SetResolution({640, 480, 25})), 35);
    // 320x240 at 30 is what a new filter holds before a camera or resolution has been accepted.
    EXPECT_EQ(rig.filter->GetResolution(), (CaptureResolution{320, 240, 30}));
    ASSERT_EQ(rig.filter->SetCamera(rig.Device()), Error::Success);
    struct Case {
        std::uint32_t asked, kept;
    };
    // A rate of 0 or above 30 becomes 30, and 31 tests the value just past the limit.
    // SetResolution still returns Success when it changes the rate, so a caller learns the real
    // one from GetResolution.
    for (auto c : {Case{0, 30}, Case{31, 30}, Case{60, 30}, Case{25, 25}, Case{1, 1}}) {
        EXPECT_EQ(rig.filter->SetResolution({640, 480, c.asked}), Error::Success);
        EXPECT_EQ(rig.filter->GetResolution().frame_rate, c.kept) << c.asked;
    }
}

TEST(CameraCapture, StartWithoutCameraLeavesNoThread) {
    CameraCaptureRig rig;
    // The same code has to come back from the call and reach the listener.
    EXPECT_EQ(static_cast<int>(rig.filter->Start()), 45);
    EXPECT_FALSE(rig.filter->HasCaptureThread());
    EXPECT_EQ(rig.errors.Take(), std::vector<int>{45});
}

TEST(CameraCapture, AsyncStartOfAnUnusableCameraReports45WithoutThread) {
    CameraCaptureRig rig;
    auto device = rig.Device();
    ASSERT_EQ(rig.filter->SetCamera(device), Error::Success);
    // The status changes after SetCamera has succeeded, so the refusal must come from the start
    // itself. The checks follow AsyncStart without any wait: the report has to be made before the
    // call returns.
    device->SetStatus(1);
    rig.filter->AsyncStart();
    EXPECT_FALSE(rig.filter->HasCaptureThread());
    EXPECT_EQ(rig.errors.Take(), std::vector<int>{45});
}

TEST(CameraCapture, BusyCameraFailsTheStartWithNine) {
    CameraCaptureRig rig;
    auto device = rig.Device();
    ASSERT_EQ(rig.filter->SetCamera(device), Error::Success);
    // Set after SetCamera, so the open made by Start is the one that fails.
    rig.camera->openError = EBUSY;
    EXPECT_EQ(static_cast<int>(rig.filter->Start()), 9);
    EXPECT_EQ(device->GetStatus(), CameraCaptureEngine::kInoperable);
    EXPECT_EQ(rig.errors.Take(), std::vector<int>{9});
    // Stop must be harmless after a failed start and leave no thread behind.
    rig.filter->Stop();
    EXPECT_FALSE(rig.filter->HasCaptureThread());
}

TEST(CameraCapture, StopAlwaysStopsAndReacquireRestoresThreadAndWatchdog) {
    CameraCaptureRig rig;
    auto device = rig.Device();
    ASSERT_EQ(rig.filter->SetCamera(device), Error::Success);
    ASSERT_EQ(rig.filter->Start(), Error::Success);
    EXPECT_TRUE(rig.camera->Streaming());
    EXPECT_EQ(device->GetStatus(), CameraCaptureEngine::kInUse);
    EXPECT_TRUE(rig.filter->WatchdogArmed());
    // Releasing ends the stream and the thread and gives the device back as kReady, but the filter
    // remembers enough to resume without another SetCamera or Start.
    EXPECT_EQ(rig.filter->ReleaseHardware(), Error::Success);
    EXPECT_FALSE(rig.camera->Streaming());
    EXPECT_FALSE(rig.filter->HasCaptureThread());
    EXPECT_EQ(device->GetStatus(), CameraCaptureEngine::kReady);
    ASSERT_EQ(rig.filter->AcquireReleasedHardware(), Error::Success);
    EXPECT_TRUE(rig.filter->HasCaptureThread());
    EXPECT_TRUE(rig.filter->WatchdogArmed());
    rig.filter->Stop();
    EXPECT_FALSE(rig.camera->Streaming());
    EXPECT_FALSE(rig.filter->HasCaptureThread());
    EXPECT_FALSE(rig.filter->WatchdogArmed());
    // A full cycle of start, release, reacquire and stop is normal operation, so nothing may reach
    // the listener.
    EXPECT_TRUE(rig.errors.Take().empty());
}

TEST(CameraCapture, SourceInfoOnlyWhileStarted) {
    CameraCaptureRig rig;
    ASSERT_EQ(rig.filter->SetCamera(rig.Device({{640, 480, 1, 30}})), Error::Success);
    VideoSourceInfo untouched;
    // A marker value. GetSourceInfo has no result to check here, so an unchanged width is the sign
    // that it wrote nothing while stopped.
    untouched.width = 7;
    rig.filter->GetSourceInfo(untouched);
    EXPECT_EQ(untouched.width, 7u);
    ASSERT_EQ(rig.filter->Start(), Error::Success);
    VideoSourceInfo info;
    rig.filter->GetSourceInfo(info);
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 480u);
    // 640:480 reduced by 160 gives 4:3.
    EXPECT_EQ(info.aspect_numerator, 4u);
    EXPECT_EQ(info.aspect_denominator, 3u);
    // The mode says 30, but the info reports the NTSC rate of about 29.97; the tolerance of 0.01
    // is tight enough to reject 30.
    EXPECT_NEAR(info.nominal_frame_rate, 29.97, 0.01);
    EXPECT_EQ(info.format, "YV12/IYUV");
    rig.filter->Stop();
    VideoSourceInfo after;
    after.width = 9;
    rig.filter->GetSourceInfo(after);
    EXPECT_EQ(after.width, 9u);
}

// The two orders that deadlock when a caller holds the instance lock while it
// waits for the capture thread.
TEST(CameraCapture, ControlRightAfterAsyncStartAndCameraSwapWhileCapturing) {
    CameraCaptureRig rig;
    ASSERT_EQ(rig.filter->SetCamera(rig.Device()), Error::Success);
    rig.filter->AsyncStart();
    // Called while the posted start may still be waiting on the capture thread, which is the first
    // of the two orders.
    EXPECT_EQ(rig.filter->SetResolution({320, 240, 15}), Error::Success);
    rig.filter->RunOnCaptureThread([] {});  // the posted start has run
    EXPECT_TRUE(rig.filter->WatchdogArmed());
    // The second order: the swap happens during capture and has to carry the running stream over
    // to the new device. The width of 1280 below shows that the camera was really reconfigured,
    // since 320 was set before.
    EXPECT_EQ(rig.filter->SetCamera(rig.Device({{1280, 720, 1, 30}})), Error::Success);
    EXPECT_TRUE(rig.camera->Streaming());
    EXPECT_TRUE(rig.filter->WatchdogArmed());
    EXPECT_EQ(rig.camera->CurrentFormat().width, 1280u);
    rig.filter->Stop();
    EXPECT_FALSE(rig.camera->Streaming());
    EXPECT_TRUE(rig.errors.Take().empty());
}

TEST(CameraCapture, OtherLayoutsAreRefused) {
    CameraCaptureRig rig;
    VideoMedia yuy2(VideoMedia::LIVE);
    yuy2.color_kind = VideoMedia::COLOR_YUV;
    yuy2.pixel_format = VideoMedia::YUY2;
    EXPECT_EQ(static_cast<int>(rig.filter->DeliverMediaChange(yuy2)), 36);
    // Nothing but the pixel format changes between the two calls, so that alone decides between 36
    // and Success.
    yuy2.pixel_format = VideoMedia::YV12;
    EXPECT_EQ(rig.filter->DeliverMediaChange(yuy2), Error::Success);
}

// The watchdog on the test clock: ticks at 5 s, then every second.
TEST(CameraCapture, WatchdogTable) {
    struct Tick {
        int framesBefore;  // frames the camera sends before this tick
        bool loseDevice;   // the device goes away before this tick
        // Codes expected from this tick alone, as Take clears the list after each one.
        std::vector<int> reported;
    };
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
    };
    // In the stalled case the first idle tick stays silent, the second and third report 9, and one
    // new frame ends the reports. A lost session gets no such grace: 9 comes at the first tick
    // after the loss.
    const std::vector<Case> cases{
        {"frames flowing", {{3, false, {}}, {2, false, {}}, {2, false, {}}}},
        {"running, stalled: reported from the second idle tick",
         {{2, false, {}}, {0, false, {}}, {0, false, {9}}, {0, false, {9}}, {1, false, {}}}},
        {"session lost: every tick", {{2, false, {}}, {0, true, {9}}, {0, false, {9}}}},
    };
    for (const auto& c : cases) {
        // Built before the rig, so the clock is in place when the filter arms its watchdog and
        // outlives the filter at the end of the case.
        zor::base::test::SimulatedClock clock;
        CameraCaptureRig rig;
        ASSERT_EQ(rig.filter->SetCamera(rig.Device()), Error::Success);
        ASSERT_EQ(rig.filter->Start(), Error::Success);
        // A running total, because WaitForRequeued is given the count since the start: 3, 5 and 7
        // in the first case.
        std::uint32_t sent = 0;
        bool first = true;
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            const Tick& t = c.ticks[i];
            if (t.loseDevice) {
                // The camera fails once it has delivered the frames sent so far. One more frame is
                // allowed so that the capture loop runs into the loss; sent stays as it is.
                rig.camera->lostAfterFrames = static_cast<int>(sent);
                rig.camera->AllowFrames(1);
                // The engine notices the loss on its own thread, so the test polls. The bound of
                // 500 rounds turns a missed loss into a failed assertion instead of a hang.
                for (int k = 0; k < 500 && rig.filter->Engine().Running(); ++k)
                    rig.camera->WaitForDequeued(sent + 1, 10);
                ASSERT_FALSE(rig.filter->Engine().Running()) << c.name;
            }
            if (t.framesBefore > 0) {
                rig.camera->AllowFrames(t.framesBefore);
                sent += static_cast<std::uint32_t>(t.framesBefore);
                // Back in the queue means the filter has counted them.
                ASSERT_TRUE(rig.camera->WaitForRequeued(sent)) << c.name;
            }
            clock.Advance(first ? std::chrono::seconds(5) : std::chrono::seconds(1));
            first = false;
            // An empty task used as a barrier: once it has run, the capture thread has dealt with
            // the tick queued before it, and Take can't be too early.
            rig.filter->RunOnCaptureThread([] {});
            EXPECT_EQ(rig.errors.Take(), t.reported) << c.name << " tick " << i;
        }
        rig.filter->Stop();
    }
}

}  // namespace
}  // namespace zor::medialib
