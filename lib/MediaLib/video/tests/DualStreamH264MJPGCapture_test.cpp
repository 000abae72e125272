/*
 * Runs a DualStreamH264MJPGCapture against a fake camera and a fake capture control. The camera
 * supplies the capture modes, Start turns them into an MJPG preview config and an H.264 config,
 * and the control records both for the tests to compare. The control can also throw, report a
 * stream status or stamp an update, which drives the failure and watchdog tests. Time comes from a
 * simulated clock: the fixture advances it and then waits for the worker, so errors raised by due
 * timers are in the listener before a test looks.
 */
#include "zor/medialib/DualStreamH264MJPGCapture.h"

#include "zor/base/Clock.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/CaptureException.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/mem_block.h"

#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::mediadescription::VideoResolution;

// Derives from ZvVideoDevice because the capture refuses a plain ZvMediaDevice, as the support
// test shows. An empty mode list is allowed and makes Start fail.
class DualStreamCameraFake : public ZvVideoDevice {
public:
    explicit DualStreamCameraFake(AvailableCaptureResolutions modes)
        : ZvVideoDevice("cam", "Dual Camera"), m_modes(std::move(modes)) {}
    void GetH264CaptureResolutions(AvailableCaptureResolutions& modes) const override {
        modes = m_modes;
    }

private:
    AvailableCaptureResolutions m_modes;
};

// A capture control that records what it is asked; its H.264 stream
// "updates" when the test says so.
class DualStreamControlFake : public DualStreamCaptureBase {
public:
    // Selects what StartCapture throws. Each kind needs its own catch clause in the capture, and
    // each leads to its own log line or text.
    enum Throw { NONE, CAPTURE, STANDARD, OTHER };

    // The two rates differ from each other and from the nominal 30, so a mixed-up field in the
    // source info would show.
    void FillFrameRates(VideoSourceInfo& info) override {
        info.current_frame_rate = 29.5;
        info.average_frame_rate = 28.5;
    }
    void TransmitIFrame() override { ++iframes; }
    void SetBitRate(unsigned b) override { bitrates.push_back(b); }
    zor::base::NtpTime GetTimeOfLastUpdate() override {
        std::lock_guard lock(mutex);
        return last_update;
    }
    int GetStreamStatus() override { return stream_status; }
    // Records everything first and throws last, so starts also counts the attempts that fail. The
    // lock is released by unwinding when it throws.
    void StartCapture(const std::shared_ptr<ZvVideoDevice>& camera, const MJPGGraphConfig& m,
                      const H264GraphConfig& h, bool d) override {
        std::lock_guard lock(mutex);
        ++starts;
        mjpg = m;
        h264 = h;
        // The stored config keeps only a pointer to the codec, so the bit rate is copied out
        // during the call. 0 means that no codec was given.
        h264_bitrate = h.codec != nullptr ? h.codec->bitrate : 0;
        dump = d;
        started_camera = camera;
        if (throw_kind == CAPTURE) {
            throw CaptureException("Not a ZvAVFVideoDevice device", 35);
        }
        if (throw_kind == STANDARD) {
            throw std::runtime_error("camera busy");
        }
        if (throw_kind == OTHER) {
            // An int is not a std::exception, so only a catch-all handler in the capture can stop
            // it.
            throw 42;
        }
    }
    void Stop() override { ++stops; }
    Error ReleaseSource() override { return Error::Success; }
    Error AcquireReleasedSource() override { return Error::Success; }
    bool IsDeviceSupported(const std::shared_ptr<ZvVideoDevice>&) override { return supported; }

    // Plays the part of an arriving H.264 update by stamping the current monotonic time. Its age
    // at a later watchdog check is therefore whatever the test has advanced the clock by since.
    void Update() {
        std::lock_guard lock(mutex);
        last_update.set_time(zor::base::MonotonicNow());
    }

    // Held while StartCapture writes the configs and while last_update is read or written. Tests
    // take it too before they read the recorded configs.
    std::mutex mutex;
    int starts = 0;
    // Atomic because Stop does not take the mutex.
    std::atomic<int> stops{0};
    std::atomic<int> iframes{0};
    std::vector<unsigned> bitrates;
    MJPGGraphConfig mjpg;
    H264GraphConfig h264;
    unsigned h264_bitrate = 0;
    bool dump = false;
    std::shared_ptr<ZvVideoDevice> started_camera;
    zor::base::NtpTime last_update;
    std::atomic<int> stream_status{0};
    Throw throw_kind = NONE;
    bool supported = true;
};

// Collects what the capture reports. The lock lets the worker add an error while the test thread
// reads.
class DualStreamErrors : public ErrorListener {
public:
    void OnMediaLibError(const Error& e) override {
        std::lock_guard lock(m);
        errors.push_back(e);
    }
    // Returns a copy made under the lock, so the caller can compare it without holding anything.
    std::vector<Error> Get() {
        std::lock_guard lock(m);
        return errors;
    }
    std::mutex m;
    std::vector<Error> errors;
};

Codec H264Codec(unsigned bitrate) {
    Codec c;
    c.payload_class = PayloadClass::H264;
    c.bitrate = bitrate;
    return c;
}

// Lets a test wait for the worker behind the due timers.
class DualStreamCaptureUnderTest : public DualStreamH264MJPGCapture {
public:
    // Runs an empty task on the worker and waits for it, which gives work queued earlier the time
    // to finish. Without a worker there is nothing to wait for.
    void Settle() {
        if (auto worker = GetWorker()) {
            worker->SyncCall([] {});
        }
    }
};

class DualStreamTest : public testing::Test {
protected:
    // Left out of SetUp because the modes differ per test, and some tests need the capture to have
    // no camera at first.
    void Use(AvailableCaptureResolutions modes) {
        camera = std::make_shared<DualStreamCameraFake>(std::move(modes));
        capture.SetCamera(camera);
    }
    // Gives the capture a control and a codec of 1,000,000 bit/s, but no camera. A test has to
    // call Use before a Start that should succeed.
    void SetUp() override {
        capture.SetCaptureControl(control);
        capture.SetCodecParameters(H264Codec(1'000'000));
        capture.error_listener = &errors;
    }
    // The order matters: moving the clock makes timers due, and Settle then waits for their work.
    // Reading the errors without Settle would race with the worker.
    void Advance(std::chrono::nanoseconds by) {
        clock.Advance(by);
        capture.Settle();
    }

    // Members are destroyed in reverse order, so capture has to stay last: it goes first, while
    // the listener, camera, control and clock it uses still exist. The clock comes first so that
    // it is in place before anything reads the time.
    zor::base::test::SimulatedClock clock;
    std::shared_ptr<DualStreamControlFake> control = std::make_shared<DualStreamControlFake>();
    std::shared_ptr<DualStreamCameraFake> camera;
    DualStreamErrors errors;
    DualStreamCaptureUnderTest capture;
};

// Four wide modes (1920x1080, 1280x720, 640x360, 424x240) and two 4:3 modes (640x480, 320x240).
// The last number of a mode is the rate that caps the preview rate.
const AvailableCaptureResolutions kUsbCamera = {{1920, 1080, 5, 30}, {1280, 720, 5, 30},
                                                {640, 360, 5, 30},   {424, 240, 5, 30},
                                                {640, 480, 5, 30},   {320, 240, 5, 30}};

// One row: the camera's modes, the wide flag and the requested rate go in, and the preview size
// and rate are expected out.
struct PreviewCase {
    const char* name;
    AvailableCaptureResolutions modes;
    bool wide;
    std::uint32_t requested_rate;
    VideoResolution preview;
    std::uint32_t preview_rate;
};

class DualStreamPreview : public DualStreamTest, public testing::WithParamInterface<PreviewCase> {};

// Only the preview format is chosen from the modes. The H.264 config has to carry the requested
// 1280x720 and rate unchanged, even where the preview runs slower.
TEST_P(DualStreamPreview, ChoosesThePreviewFormat) {
    const PreviewCase& c = GetParam();
    Use(c.modes);
    capture.preview_16x9 = c.wide;
    capture.SetResolution({1280, 720}, c.requested_rate);
    ASSERT_EQ(capture.Start(), Error::Success);
    std::lock_guard lock(control->mutex);
    EXPECT_EQ(control->mjpg.resolution, c.preview);
    EXPECT_EQ(control->mjpg.frame_rate, c.preview_rate);
    EXPECT_EQ(control->h264.resolution, (VideoResolution{1280, 720}));
    EXPECT_EQ(control->h264.frame_rate, c.requested_rate);
    EXPECT_EQ(control->h264_bitrate, 1'000'000u);
    // No test code set a payload size here, so 1380 is the capture's starting value.
    EXPECT_EQ(control->h264.max_payload_size, 1380u);
    EXPECT_EQ(control->started_camera, camera);
}

// The preview rate is the smallest of the request, the mode's top rate and 30: a request of 15 on
// a 60 mode gives 15, 60 on a 25 mode gives 25, and 60 on a 60 mode gives 30. For size, the narrow
// choice takes 640x480 over 800x600 but accepts 1024x768 when nothing else exists. With the wide
// flag and 1280x720 as the only wide mode, the preview falls back to 320x240.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, DualStreamPreview,
    testing::Values(
        PreviewCase{"Wide", kUsbCamera, true, 30, {424, 240}, 30},
        PreviewCase{"Narrow", kUsbCamera, false, 30, {320, 240}, 30},
        PreviewCase{
            "NarrowAboveVga", {{800, 600, 5, 30}, {640, 480, 5, 30}}, false, 30, {640, 480}, 30},
        PreviewCase{"NarrowOnlyAboveVga", {{1024, 768, 5, 30}}, false, 30, {1024, 768}, 30},
        PreviewCase{"WideWithoutWideModes",
                    {{1280, 720, 5, 30}, {640, 480, 5, 30}, {320, 240, 5, 30}},
                    true,
                    30,
                    {320, 240},
                    30},
        PreviewCase{"RequestedRateBelowMode", {{424, 240, 5, 60}}, true, 15, {424, 240}, 15},
        PreviewCase{"ModeRateBelowRequest", {{424, 240, 5, 25}}, true, 60, {424, 240}, 25},
        PreviewCase{"NeverAboveThirty", {{424, 240, 5, 60}}, true, 60, {424, 240}, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// With no modes there is no format to choose, so the start fails before the control is asked and
// starts stays 0.
TEST_F(DualStreamTest, CameraWithoutModesFailsTheStartWith45) {
    Use({});
    net::test::LogCapture log("medialib.DualStreamCapture", zor::log::Priority::Error);
    EXPECT_EQ(capture.Start(), Error::CaptureObjectsFailed);
    EXPECT_EQ(log.Count("Failed to create capture objects, error 45"), 1u);
    EXPECT_EQ(control->starts, 0);
}

// The same capture goes through all three failures in a row, so a failed start must leave it
// stopped and ready to be started again.
TEST_F(DualStreamTest, ControlExceptionsFailTheStartWith45) {
    Use(kUsbCamera);
    const struct {
        DualStreamControlFake::Throw kind;
        const char* line;
    } cases[] = {
        {DualStreamControlFake::CAPTURE,
         "Received exception when attempting to start capture: Not a ZvAVFVideoDevice device"},
        {DualStreamControlFake::STANDARD,
         "Received exception when attempting to start capture: camera busy"},
        {DualStreamControlFake::OTHER,
         "Received unspecified exception when attempting to start capture"},
    };
    for (const auto& c : cases) {
        // A new log capture per round keeps each count at 1. Warn is the lowest level it has to
        // see.
        net::test::LogCapture log("medialib.DualStreamCapture", zor::log::Priority::Warn);
        control->throw_kind = c.kind;
        EXPECT_EQ(capture.Start(), Error::CaptureObjectsFailed) << c.line;
        EXPECT_EQ(log.Count(c.line), 1u) << c.line;
        EXPECT_FALSE(capture.IsStarted());
    }
}

// Covers which payload classes are accepted and when a bit rate reaches the control: with the
// start if the capture is stopped, directly if it is running.
TEST_F(DualStreamTest, CodecClassesAndBitRate) {
    Codec mjpg;
    mjpg.payload_class = PayloadClass::MJPG;
    EXPECT_EQ(capture.SetCodecParameters(mjpg), Error::InvalidDestination);
    // The last accepted codec leaves 500,000 stored, so the 600,000 seen at the start can only
    // come from SetBitRate.
    for (auto cls : {PayloadClass::H264, PayloadClass::H264_SVC, PayloadClass::H264UC}) {
        Codec c = H264Codec(500'000);
        c.payload_class = cls;
        EXPECT_EQ(capture.SetCodecParameters(c), Error::Success);
    }
    capture.SetBitRate(600'000);  // stopped: stored only
    Use(kUsbCamera);
    capture.Start();
    {
        std::lock_guard lock(control->mutex);
        EXPECT_EQ(control->h264_bitrate, 600'000u);
    }
    // The rate in force is set again and must not be forwarded. Only the change to 700,000 may
    // appear in bitrates.
    capture.SetBitRate(600'000);
    capture.SetBitRate(700'000);
    EXPECT_EQ(control->bitrates, std::vector<unsigned>{700'000});
    capture.TransmitIFrame();
    EXPECT_EQ(control->iframes.load(), 1);
}

// Setting 1380 again changes nothing and must not disturb the stream. 1200 is new, so the running
// capture is stopped once and started again with the new size, giving 2 starts and 1 stop.
TEST_F(DualStreamTest, NewPayloadSizeRestartsOnce) {
    Use(kUsbCamera);
    capture.Start();
    capture.SetMaximumPayloadSize(1380);
    EXPECT_EQ(control->starts, 1);
    capture.SetMaximumPayloadSize(1200);
    EXPECT_EQ(control->starts, 2);
    EXPECT_EQ(control->stops.load(), 1);
    EXPECT_EQ(control->h264.max_payload_size, 1200u);
    EXPECT_TRUE(capture.IsStarted());
}

// The order is part of the test: the value is written, LoadKnowledge reads it, and the following
// Start hands it to the control as the dump flag.
TEST_F(DualStreamTest, DumpSwitchFromSettings) {
    zor::test::TempDir dir;
    zor::base::SettingsIO io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    long error = 0;
    ASSERT_TRUE(io.WriteBoolean("DumpMJPG", true, error));
    capture.LoadKnowledge(io);
    Use(kUsbCamera);
    capture.Start();
    std::lock_guard lock(control->mutex);
    EXPECT_TRUE(control->dump);
}

// Size and nominal rate come from SetResolution, the aspect is 1280:720 reduced by 80 to 16:9, and
// the other two rates are those the control fills in.
TEST_F(DualStreamTest, SourceInfoOfTheRunningCapture) {
    Use(kUsbCamera);
    capture.SetResolution({1280, 720}, 30);
    capture.Start();
    VideoSourceInfo i;
    capture.GetSourceInfo(i);
    EXPECT_EQ(i.width, 1280u);
    EXPECT_EQ(i.height, 720u);
    EXPECT_EQ(i.aspect_numerator, 16u);
    EXPECT_EQ(i.aspect_denominator, 9u);
    EXPECT_EQ(i.format, "H264MJPG");
    EXPECT_EQ(i.nominal_frame_rate, 30.0);
    EXPECT_EQ(i.current_frame_rate, 29.5);
    EXPECT_EQ(i.average_frame_rate, 28.5);
}

// Support takes a control, a camera that is a ZvVideoDevice, and the control's consent. The steps
// add these one at a time and then withdraw the consent.
TEST_F(DualStreamTest, SupportNeedsControlAndVideoCamera) {
    // A separate capture is used because SetUp has already given the fixture's one a control.
    auto noControl = std::make_unique<DualStreamH264MJPGCapture>();
    {
        net::test::LogCapture log("medialib.DualStreamCapture", zor::log::Priority::Error);
        EXPECT_FALSE(noControl->IsCaptureSupported());
        EXPECT_EQ(log.Count("capture control is not set"), 1u);
        EXPECT_EQ(noControl->ReleaseHardware(), Error::Success);  // stopped
    }
    EXPECT_FALSE(capture.IsCaptureSupported());  // no camera
    capture.SetCamera(std::make_shared<ZvMediaDevice>("mic", "Microphone"));
    EXPECT_FALSE(capture.IsCaptureSupported());
    Use(kUsbCamera);
    EXPECT_TRUE(capture.IsCaptureSupported());
    control->supported = false;
    EXPECT_FALSE(capture.IsCaptureSupported());
}

// Once the capture runs, releasing and reacquiring the hardware both need the control, and each
// logs its own line without it. A stopped capture answers Success instead, as the support test
// shows.
TEST_F(DualStreamTest, HardwareReleaseWithoutControlIs3) {
    Use(kUsbCamera);
    capture.Start();
    capture.SetCaptureControl(nullptr);
    net::test::LogCapture log("medialib.DualStreamCapture", zor::log::Priority::Error);
    EXPECT_EQ(capture.ReleaseHardware(), Error::InvalidInput);
    EXPECT_EQ(capture.AcquireReleasedHardware(), Error::InvalidInput);
    EXPECT_EQ(log.Count("OnReleaseHardware() : no CaptureControl"), 1u);
    EXPECT_EQ(log.Count("OnAcquireReleasedHardware() : no CaptureControl"), 1u);
    capture.SetCaptureControl(control);  // so the stop reaches it
}

// The two-second limit is inclusive. Ten rounds cover 20 simulated seconds, so the age must be
// measured from the newest update and not from the start.
TEST_F(DualStreamTest, UpdatesWithinTwoSecondsKeepItAlive) {
    Use(kUsbCamera);
    capture.Start();
    for (int i = 0; i < 10; ++i) {
        control->Update();
        Advance(2s);  // exactly 2 s old at each check: still alive
    }
    EXPECT_TRUE(errors.Get().empty());
}

// After a start without later updates, the watchdog reports a single CameraWatchdog within 5 s.
// The stream status adds the second log line about MJPG frames without H.264.
TEST_F(DualStreamTest, SilenceSinceTheStartIsDeath) {
    Use(kUsbCamera);
    // Must run before Start and with no clock movement between them: the stamp then equals the
    // start time and does not count as a sign of life.
    control->Update();  // an update at the start time itself
    control->stream_status = DualStreamCaptureBase::STREAM_STATUS_MJPG_WITHOUT_H264;
    net::test::LogCapture log("medialib.DualStreamCapture", zor::log::Priority::Info);
    capture.Start();
    Advance(5s);
    EXPECT_EQ(errors.Get(), std::vector<Error>{Error::CameraWatchdog});
    EXPECT_EQ(log.Count("H.264 capture seems to have stopped."), 1u);
    EXPECT_EQ(log.Count("We have been receiving MJPG frames without a H.264 playload for a while "
                        "now.  Attempting to restart capture in the hopes that it will fix this "
                        "problem"),
              1u);
}

// Three silent seconds right after the start raise no error. Once an update has come, the
// two-second limit applies: the update at 3 s is fine at 5 s and too old at 7 s.
TEST_F(DualStreamTest, SilenceAfterUpdatesIsDeathTwoSecondsLater) {
    Use(kUsbCamera);
    capture.Start();
    Advance(3s);
    control->Update();  // at 3 s
    Advance(2s);        // check at 5 s: 2 s old, alive
    EXPECT_TRUE(errors.Get().empty());
    Advance(2s);  // check at 7 s: 4 s old
    EXPECT_EQ(errors.Get(), std::vector<Error>{Error::CameraWatchdog});
}

// The proxies hand the control's pushes to the two pins.
class DualStreamSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "DualStreamSink"; }
    Error OnMediaChange(IMediaPin*, const Media& m) override {
        calls.push_back("media " + std::to_string(m.GetMediaType()));
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        calls.push_back("start");
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { calls.push_back("stop"); }
    Error OnFrame(IPutBufferPin*, mem_block* b) override {
        calls.push_back("frame " + std::to_string(b->length));
        // Not Success on purpose: the test can then tell that the pin's own answer travels back
        // through the proxy.
        return Error::NotPassedOn;
    }
    PutBufferPin& input() { return in_pin; }
    std::vector<std::string> calls;
};

// Both pins are connected before the start. The test then plays the control's part and pushes
// through the two outputs it was handed in StartCapture.
TEST_F(DualStreamTest, ProxiesPushThroughOutAndPreview) {
    DualStreamSink h264, preview;
    ASSERT_EQ(capture.find_pin(OUT_PIN_NAME)->connect(&h264.input()), Error::Success);
    ASSERT_EQ(capture.find_pin("preview")->connect(&preview.input()), Error::Success);
    Use(kUsbCamera);
    capture.Start();
    MLPushInterface* out = nullptr;
    MLPushInterface* small = nullptr;
    {
        // Only the pointers are copied under the lock, so the pushes below run without holding it.
        std::lock_guard lock(control->mutex);
        out = control->h264.output;
        small = control->mjpg.output;
    }
    ASSERT_NE(out, nullptr);
    ASSERT_NE(small, nullptr);
    CompressedMedia h264Media(false, PayloadClass::H264, 96, 90000, 0);
    EXPECT_EQ(out->DeliverMediaChange(h264Media), Error::Success);
    EXPECT_EQ(out->DeliverStart(), Error::Success);
    std::uint8_t bytes[7] = {};
    mem_block frame;
    frame.data = bytes;
    frame.length = 7;
    EXPECT_EQ(out->DeliverFrame(&frame), Error::NotPassedOn);  // the pin's answer
    out->DeliverStop();
    // One call on the preview side is enough to show that the streams stay apart: it must appear
    // in preview.calls and not in h264.calls.
    EXPECT_EQ(small->DeliverStart(), Error::Success);
    EXPECT_EQ(h264.calls, (std::vector<std::string>{"media 2", "start", "frame 7", "stop"}));
    EXPECT_EQ(preview.calls, std::vector<std::string>{"start"});
}

}  // namespace
}  // namespace zor::medialib
