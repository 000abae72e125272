/*
 * Tests the capture base class and the filters and helpers around it without real hardware.
 * CaptureBaseFake replaces the device with counters, while a simulated clock drives the watchdog,
 * so no test waits for real time. Work runs on the capture's own worker thread; tests therefore
 * call Settle, or Advance to move the clock first, before they read the results of asynchronous
 * steps. Further down, the resolution searches and pruning run on plain lists, and
 * BlackFrameUponStop and resolution_control_filter are connected to a sink that logs what reaches
 * it as text.
 */
#include "zor/medialib/CaptureBase.h"

#include "zor/medialib/AvailableCaptureResolution.h"
#include "zor/medialib/BlackFrameUponStop.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/resolution_control_filter.h"

#include "LogCapture.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::mediadescription::VideoResolution;

// A capture whose device is a set of counters.
class CaptureBaseFake : public CaptureBase {
public:
    CaptureBaseFake() : CaptureBase("medialib.test.capture") {}
    // The stop has to happen here: once this destructor has finished, virtual calls from the base
    // class no longer reach the overrides below, and the counters are gone.
    ~CaptureBaseFake() override { Stop(); }

    const char* GetFilterName() const override { return "CaptureBaseFake"; }

    // Runs nothing on the worker, after every timer that is due.
    void Settle() {
        // There is no worker before the first start or after a stop; then there is nothing to wait
        // for.
        if (auto worker = GetWorker()) {
            worker->SyncCall([] {});
        }
    }
    bool HasWorker() const { return GetWorker() != nullptr; }

    // Atomic because the worker changes or reads these while the test thread does the opposite.
    std::atomic<int> creates{0};
    std::atomic<int> destroys{0};
    std::atomic<int> checks{0};
    std::atomic<int> releases{0};
    std::atomic<int> acquires{0};
    std::atomic<bool> died{false};
    std::atomic<bool> throwOnCreate{false};
    std::atomic<Error> createResult{Error::Success};
    std::atomic<Error> acquireResult{Error::Success};
    std::vector<std::thread::id> createThreads;  // worker only, read after Settle
    // Has no lock either, so it follows the same rule as createThreads: read it after Settle.
    std::vector<std::chrono::nanoseconds> checkTimes;

protected:
    Error CreateCaptureObjects() override {
        // Noted before the throw, so an attempt that throws still leaves its thread id, while
        // creates counts just the attempts that return a result.
        createThreads.push_back(std::this_thread::get_id());
        if (throwOnCreate) {
            throw std::runtime_error("no camera");
        }
        ++creates;
        return createResult.load();
    }
    void DestroyCaptureObjects() override { ++destroys; }
    void DoGetSourceInfo(VideoSourceInfo& info) override {
        // Echoing the requested width lets a test see that this override filled in the info.
        info.width = RequestedSizeLocked().width;
        info.format = "fake";
    }
    bool HasCaptureDied() override {
        // Uses the monotonic clock that the fixture simulates, so the recorded times can be
        // compared exactly.
        checkTimes.push_back(zor::base::MonotonicNow());
        ++checks;
        return died.load();
    }
    Error OnReleaseHardware() override {
        ++releases;
        return Error::Success;
    }
    Error OnAcquireReleasedHardware() override {
        ++acquires;
        return acquireResult.load();
    }
};

class CaptureErrorRecorder : public ErrorListener {
public:
    // The lock lets a report arrive on one thread while another reads; errors() returns a copy for
    // the same reason.
    void OnMediaLibError(const Error& e) override {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(e);
    }
    std::vector<Error> errors() const {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Error> m_errors;
};

class CaptureBaseTest : public testing::Test {
protected:
    // The order matters: moving the clock makes timers due, and Settle then waits until the worker
    // has run them. Without it an expectation could be checked too early.
    void Advance(std::chrono::nanoseconds by) {
        clock.Advance(by);
        capture.Settle();
    }

    zor::base::test::SimulatedClock clock;  // before the worker and its timers
    CaptureErrorRecorder listener;
    std::shared_ptr<ZvVideoDevice> camera = std::make_shared<ZvVideoDevice>("id1", "Camera One");
    // Declared last and so destroyed first. Its destructor stops the capture, which may still use
    // the camera, the listener and the clock.
    CaptureBaseFake capture;
};

// The camera status reads 2 before the start and after the stop, and 3 while the capture runs. The
// second Start succeeds without creating anything.
TEST_F(CaptureBaseTest, StartTwiceCreatesOnceAndMarksTheCameraBusy) {
    capture.SetCamera(camera);
    EXPECT_EQ(camera->GetStatus(), 2);
    EXPECT_EQ(capture.Start(), Error::Success);
    EXPECT_EQ(capture.Start(), Error::Success);
    EXPECT_EQ(capture.creates.load(), 1);
    EXPECT_TRUE(capture.IsStarted());
    EXPECT_EQ(camera->GetStatus(), 3);
    // The device objects are created on the worker even though Start blocks the caller until the
    // result is known.
    EXPECT_NE(capture.createThreads.at(0), std::this_thread::get_id());
    capture.Stop();
    EXPECT_EQ(capture.destroys.load(), 1);
    EXPECT_EQ(camera->GetStatus(), 2);
    EXPECT_FALSE(capture.HasWorker());
}

// A status of 5 set beforehand must survive the whole cycle; start and stop may not overwrite it
// with 3 and 2.
TEST_F(CaptureBaseTest, ReservedCameraKeepsItsStatus) {
    camera->SetStatus(5);
    capture.SetCamera(camera);
    capture.Start();
    EXPECT_EQ(camera->GetStatus(), 5);
    capture.Stop();
    EXPECT_EQ(camera->GetStatus(), 5);
}

TEST_F(CaptureBaseTest, StopWithoutStartLeavesNoThread) {
    capture.Stop();
    EXPECT_FALSE(capture.HasWorker());
    EXPECT_EQ(capture.destroys.load(), 0);
}

// A start that fails keeps the worker alive, unlike a stop, which ends it. The 45 in the message
// is the numeric value of CaptureObjectsFailed.
TEST_F(CaptureBaseTest, FailedStartStaysStoppedWithItsThread) {
    net::test::LogCapture log("medialib.test.capture", zor::log::Priority::Error);
    capture.createResult = Error::CaptureObjectsFailed;
    EXPECT_EQ(capture.Start(), Error::CaptureObjectsFailed);
    EXPECT_FALSE(capture.IsStarted());
    EXPECT_TRUE(capture.HasWorker());
    EXPECT_EQ(log.Count("Failed to create capture objects, error 45"), 1u);
}

TEST_F(CaptureBaseTest, AsyncStartFailureReachesTheListener) {
    capture.error_listener = &listener;
    capture.createResult = Error::CaptureObjectsFailed;
    // The start is merely queued at this point, so its failure can come back through
    // error_listener alone, after Settle has let it run.
    capture.AsyncStart();
    capture.Settle();
    EXPECT_EQ(listener.errors(), std::vector<Error>{Error::CaptureObjectsFailed});
    EXPECT_FALSE(capture.IsStarted());
}

// CreateCaptureObjects throws on the worker, yet the exception has to surface in the thread that
// called Start and leave the capture stopped.
TEST_F(CaptureBaseTest, ExceptionOfTheStartReachesTheCaller) {
    capture.throwOnCreate = true;
    EXPECT_THROW(capture.Start(), std::runtime_error);
    EXPECT_FALSE(capture.IsStarted());
}

// Values out of range are replaced, not clamped: 61 becomes 30 and not 60. Both limits, 1 and 60,
// are kept.
TEST_F(CaptureBaseTest, FrameRateOutsideOneToSixtyIsThirty) {
    const struct {
        std::uint32_t in, stored;
    } cases[] = {{0, 30}, {61, 30}, {1, 1}, {60, 60}, {25, 25}};
    for (const auto& c : cases) {
        capture.SetResolution({640, 480}, c.in);
        EXPECT_EQ(capture.GetRequestedFrameRate(), c.stored) << c.in;
    }
}

TEST_F(CaptureBaseTest, FormatChangeRestartsOnlyWhenSomethingChanged) {
    capture.SetResolution({640, 480}, 30);
    capture.Start();
    // Same size and same rate: the count of creations must stay at 1.
    capture.SetResolution({640, 480}, 30);
    capture.Settle();
    EXPECT_EQ(capture.creates.load(), 1);
    net::test::LogCapture log("medialib.test.capture", zor::log::Priority::Info);
    capture.SetResolution(CaptureResolution{640, 480, 15});  // only the rate
    // The restart is carried out by the worker, so the counters are settled before they are read.
    capture.Settle();
    // One destroy and a second create mean exactly one restart.
    EXPECT_EQ(capture.destroys.load(), 1);
    EXPECT_EQ(capture.creates.load(), 2);
    EXPECT_TRUE(capture.IsStarted());
    EXPECT_EQ(log.Count("Resolution/framerate has changed.  Restarting capture."), 1u);
    ASSERT_EQ(capture.createThreads.size(), 2u);
    EXPECT_EQ(capture.createThreads[0], capture.createThreads[1]);  // same worker
}

TEST_F(CaptureBaseTest, CameraChangeRestartsAndFreesTheOldCamera) {
    capture.SetCamera(camera);
    capture.Start();
    // Setting the camera already in use must not interrupt the capture.
    capture.SetCamera(camera);  // the same object
    capture.Settle();
    EXPECT_EQ(capture.creates.load(), 1);
    net::test::LogCapture log("medialib.test.capture", zor::log::Priority::Info);
    auto other = std::make_shared<ZvVideoDevice>("id2", "Camera Two");
    capture.SetCamera(other);
    capture.Settle();
    EXPECT_EQ(log.Count("Camera has changed. Restarting capture."), 1u);
    EXPECT_EQ(capture.creates.load(), 2);
    EXPECT_TRUE(capture.IsStarted());
    EXPECT_EQ(capture.createThreads[0], capture.createThreads[1]);
    // The status moves along with the capture: back to 2 on the replaced camera, 3 on the new one.
    EXPECT_EQ(camera->GetStatus(), 2);  // mended: the replaced camera is free again
    EXPECT_EQ(other->GetStatus(), 3);
}

// Checks are due at 5 s, 7 s and 9 s after the start. The camera dies after the one at 7 s, so the
// report comes at 9 s.
TEST_F(CaptureBaseTest, WatchdogChecksAtFiveThenEveryTwoSecondsAndReportsOnce) {
    capture.error_listener = &listener;
    const auto t0 = zor::base::MonotonicNow();
    capture.Start();
    // One millisecond short of the first check, to pin the delay to exactly 5 s.
    Advance(4999ms);
    EXPECT_EQ(capture.checks.load(), 0);
    Advance(1ms);
    EXPECT_EQ(capture.checks.load(), 1);
    Advance(2s);
    EXPECT_EQ(capture.checks.load(), 2);
    capture.died = true;
    Advance(2s);
    EXPECT_EQ(capture.checks.load(), 3);
    EXPECT_EQ(listener.errors(), std::vector<Error>{Error::CameraWatchdog});
    // Long enough for five more checks, had the watchdog still been armed.
    Advance(10s);
    EXPECT_EQ(capture.checks.load(), 3);  // idle after the report
    EXPECT_EQ(listener.errors().size(), 1u);
    ASSERT_EQ(capture.checkTimes.size(), 3u);
    EXPECT_EQ(capture.checkTimes[0] - t0, 5s);
    EXPECT_EQ(capture.checkTimes[2] - t0, 9s);
}

// The dead camera ends the checks even when nobody is there to be told: the check at 5 s is the
// last, and the further 10 s add none.
TEST_F(CaptureBaseTest, WatchdogWithoutListenerStaysIdleAfterADeadCamera) {
    capture.died = true;
    capture.Start();
    Advance(5s);
    Advance(10s);
    EXPECT_EQ(capture.checks.load(), 1);
}

TEST_F(CaptureBaseTest, HardwareReleasePausesTheWatchdog) {
    EXPECT_EQ(capture.ReleaseHardware(), Error::Success);  // stopped: subclass not asked
    EXPECT_EQ(capture.releases.load(), 0);
    capture.Start();
    EXPECT_EQ(capture.ReleaseHardware(), Error::Success);
    EXPECT_EQ(capture.releases.load(), 1);
    // The first check would have been due 5 s after the start, so 20 s without one show that the
    // release cancelled it.
    Advance(20s);
    EXPECT_EQ(capture.checks.load(), 0);
    EXPECT_TRUE(capture.IsStarted());
    capture.acquireResult = Error::CaptureDeviceFailure;
    EXPECT_EQ(capture.AcquireReleasedHardware(), Error::CaptureDeviceFailure);
    Advance(20s);
    EXPECT_EQ(capture.checks.load(), 0);  // not re-armed on failure
    capture.acquireResult = Error::Success;
    EXPECT_EQ(capture.AcquireReleasedHardware(), Error::Success);
    // After a successful reacquire the next check comes after the 2 s interval, not after the 5 s
    // of a fresh start.
    Advance(1999ms);
    EXPECT_EQ(capture.checks.load(), 0);
    Advance(1ms);
    EXPECT_EQ(capture.checks.load(), 1);
}

TEST_F(CaptureBaseTest, SourceInfoOnlyWhileStarted) {
    VideoSourceInfo info;
    // Filled with leftovers first, so that the test sees GetSourceInfo clear them on a stopped
    // capture and not just skip the call.
    info.width = 99;
    info.format = "x";
    capture.GetSourceInfo(info);
    EXPECT_EQ(info.width, 0u);
    EXPECT_EQ(info.format, "");
    capture.SetResolution({1280, 720}, 30);
    capture.Start();
    capture.GetSourceInfo(info);
    EXPECT_EQ(info.width, 1280u);
    EXPECT_EQ(info.format, "fake");
}

TEST_F(CaptureBaseTest, SubclassDestructorStopsARunningCapture) {
    auto running = std::make_unique<CaptureBaseFake>();
    running->SetCamera(camera);
    running->AsyncStart();
    running.reset();  // the pending start runs, then the stop
    // The fixture holds its own reference to the camera, so the status can be read after the
    // capture is gone.
    EXPECT_EQ(camera->GetStatus(), 2);
}

// ---- resolution lists ----

const AvailableCaptureResolutions kLadder = {
    {1920, 1080, 5, 30}, {1280, 720, 5, 30}, {640, 480, 5, 30}, {320, 240, 5, 30}};

// For 800x600 the entries 1920x1080 and 1280x720 are large enough and the last of them is found;
// downwards 640x480 is the first that fits. When nothing qualifies, the nearest end of the list is
// returned: 3840x2160 gives 1920x1080, and 160x120 gives 320x240. An equal size is a match in both
// directions.
TEST(CaptureResolutionSearch, WorkedExamples) {
    const struct {
        bool greater;
        VideoResolution target;
        VideoResolution found;
    } cases[] = {
        {true, {800, 600}, {1280, 720}},  {true, {3840, 2160}, {1920, 1080}},
        {true, {1280, 720}, {1280, 720}}, {false, {800, 600}, {640, 480}},
        {false, {160, 120}, {320, 240}},  {false, {640, 480}, {640, 480}},
    };
    for (const auto& c : cases) {
        const AvailableCaptureResolution r =
            c.greater ? FindLastResolutionEqualOrGreater(kLadder, c.target)
                      : FindFirstResolutionLessOrEqual(kLadder, c.target);
        EXPECT_EQ((VideoResolution{r.width, r.height}), c.found)
            << (c.greater ? "greater " : "less ") << c.target;
    }
}

TEST(CaptureResolutionPrune, NeverEmptiesAndTracesWhatGoes) {
    auto& log = zor::log::Category::GetInstance("medialib.test.prune");
    net::test::LogCapture capture("medialib.test.prune", zor::log::Priority::Trace);
    AvailableCaptureResolutions modes = kLadder;
    // Even 320x240 is above this limit, so pruning would leave nothing. The list then stays whole
    // and nothing is traced.
    PruneResolutionsAboveMacroblockLimit(modes, {160, 90}, log, "too big");  // none qualifies
    EXPECT_EQ(modes, kLadder);
    EXPECT_TRUE(capture.Messages().empty());
    // In macroblocks of 16x16, 640x480 is 40 * 30 = 1200 and stays, being equal to the limit,
    // while 1280x720 is 80 * 45 = 3600 and goes.
    PruneResolutionsAboveMacroblockLimit(modes, {640, 480}, log,
                                         "Pruning resolutions greater than VGA");
    EXPECT_EQ(modes, (AvailableCaptureResolutions{{640, 480, 5, 30}, {320, 240, 5, 30}}));
    EXPECT_EQ(capture.Count("Pruning resolutions greater than VGA: 1920x1080@30"), 1u);
    EXPECT_EQ(capture.Count("Pruning resolutions greater than VGA: 1280x720@30"), 1u);
    // The bare text is counted once although two longer messages contain it: Count compares whole
    // messages, and the text is also logged on its own.
    EXPECT_EQ(capture.Count("Pruning resolutions greater than VGA"), 1u);
    AvailableCaptureResolutions mixed = {
        {640, 360, 5, 30}, {640, 480, 5, 30}, {424, 240, 5, 30}, {320, 240, 5, 30}};
    // An entry stays if width * 3 equals height * 4: 640 * 3 = 480 * 4 = 1920, but 640x360 gives
    // 1920 against 1440.
    PruneNon4x3Resolutions(mixed, log, "Pruning non-4x3 resolutions");
    EXPECT_EQ(mixed, (AvailableCaptureResolutions{{640, 480, 5, 30}, {320, 240, 5, 30}}));
}

// ---- black frames, resolution control ----

class CaptureChainSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CaptureChainSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        const auto& v = dynamic_cast<const VideoMedia&>(media);
        // Size and pitches are part of the text so that a test can tell computed values from media
        // passed on untouched.
        calls.push_back("media " + std::to_string(v.width) + "x" + std::to_string(v.height) + " " +
                        std::to_string(v.size) + " " + std::to_string(v.y_pitch) + "/" +
                        std::to_string(v.u_pitch) + "/" + std::to_string(v.v_pitch));
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        calls.push_back("start");
        return Error::Success;
    }
    void OnStop(IMediaPin*) override {
        // Of the calls logged here, the stop alone carries the restart mark; a start during a
        // restart reads as a plain "start".
        calls.push_back(media_chain_restart::is_restart() ? "stop restart" : "stop");
    }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        auto* p = dynamic_cast<YUV420Block*>(block);
        std::string text = "frame";
        if (p != nullptr) {
            text += " " + std::to_string(p->width) + "x" + std::to_string(p->height);
            // Pixels are checked just for pictures flagged as black, where all luma must be 16 and
            // all chroma 128. One wrong pixel turns the text into "NOT black".
            if (p->flags & MEMBLK_FLAG_BLACK_FRAME) {
                bool black = true;
                for (std::uint32_t r = 0; r < p->height; ++r) {
                    for (std::uint32_t x = 0; x < p->width; ++x) {
                        black = black && p->y[r * p->y_pitch + x] == 16;
                    }
                }
                for (std::uint32_t r = 0; r < p->height / 2; ++r) {
                    for (std::uint32_t x = 0; x < p->width / 2; ++x) {
                        black = black && p->u[r * p->u_pitch + x] == 128 &&
                                p->v[r * p->v_pitch + x] == 128;
                    }
                }
                text += black ? " black" : " NOT black";
                text += " t=" + std::to_string(p->time);
            }
        }
        calls.push_back(text);
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }
    std::vector<std::string> calls;
};

// Leaves size and pitches at their defaults, which show up as zeros in the sink's text when a
// filter passes the media on.
VideoMedia VideoOf(std::uint32_t w, std::uint32_t h) {
    VideoMedia m(VideoMedia::LIVE);
    m.width = w;
    m.height = h;
    return m;
}

TEST(BlackFrameUponStop, ThreeBlackPicturesOneMillisecondApartThenTheStop) {
    BlackFrameUponStop filter;
    CaptureChainSink sink;
    ASSERT_EQ(filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    filter.OnMediaChange(nullptr, VideoOf(640, 480));
    filter.OnStart(nullptr);
    yuv420_block_buffer picture(640, 480);
    // Times are in nanoseconds. The black pictures continue from this last one in steps of
    // 1000000, so the first is at 5001000000.
    picture.time = 5'000'000'000;
    filter.OnFrame(nullptr, &picture);
    filter.OnStop(nullptr);
    const std::vector<std::string> expected = {"media 640x480 0 0/0/0",
                                               "start",
                                               "frame 640x480",
                                               "frame 640x480 black t=5001000000",
                                               "frame 640x480 black t=5002000000",
                                               "frame 640x480 black t=5003000000",
                                               "stop"};
    EXPECT_EQ(sink.calls, expected);
}

TEST(BlackFrameUponStop, NoBlackPicturesWhenNotStartedDisabledOrRestarting) {
    // Variant 0 is never started, variant 1 is disabled, and variant 2 stops during a restart.
    for (int variant = 0; variant < 3; ++variant) {
        BlackFrameUponStop filter;
        CaptureChainSink sink;
        ASSERT_EQ(filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
        filter.OnMediaChange(nullptr, VideoOf(320, 240));
        if (variant != 0) {
            filter.OnStart(nullptr);
        }
        filter.enabled = variant != 1;
        {
            // The restart state is tied to this object's scope, so it covers OnStop alone and does
            // not leak into the next variant.
            media_chain_restart restart(variant == 2);
            filter.OnStop(nullptr);
        }
        EXPECT_EQ(sink.calls.back(), variant == 2 ? "stop restart" : "stop") << variant;
        // Media and stop make 2 entries without a start, and 3 with one; any black picture would
        // raise the count.
        EXPECT_EQ(sink.calls.size(), variant == 0 ? 2u : 3u) << variant;
    }
}

TEST(ResolutionControlFilter, SizeChangeRestartsTheChainBelow) {
    resolution_control_filter filter;
    CaptureChainSink sink;
    ASSERT_EQ(filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    net::test::LogCapture log("medialib.resolution_control_filter", zor::log::Priority::Debug);
    // The announced 1x1 never reaches the sink. Media and start are held back until the first
    // picture shows the real size, which is why the expected list begins with 640x360.
    EXPECT_EQ(filter.OnMediaChange(nullptr, VideoOf(1, 1)), Error::Success);
    EXPECT_EQ(filter.OnStart(nullptr), Error::Success);
    yuv420_block_buffer small1(640, 360), small2(640, 360), large(1280, 720);
    filter.OnFrame(nullptr, &small1);
    EXPECT_EQ(filter.get_current_resolution(), (VideoResolution{640, 360}));
    filter.OnFrame(nullptr, &small2);
    filter.OnFrame(nullptr, &large);
    // The size is that of a 4:2:0 picture, width * height * 3 / 2: 640 * 360 * 3 / 2 = 345600, and
    // 1382400 for 1280x720. The second small picture causes no restart; the large one is delivered
    // after stop, media and start.
    const std::vector<std::string> expected = {"media 640x360 345600 640/320/320",
                                               "start",
                                               "frame 640x360",
                                               "frame 640x360",
                                               "stop restart",
                                               "media 1280x720 1382400 1280/640/640",
                                               "start",
                                               "frame 1280x720"};
    EXPECT_EQ(sink.calls, expected);
    // Both sizes are 16:9, hence the "no" for the aspect ratio.
    EXPECT_EQ(log.Count("incoming video resolution changed from 640x360 to 1280x720, aspect ratio "
                        "changed - no"),
              1u);
    filter.OnStop(nullptr);
    // The stop forgets the size, so the last resolution does not carry over into a later start.
    EXPECT_EQ(filter.get_current_resolution(), (VideoResolution{0, 0}));
}

}  // namespace
}  // namespace zor::medialib
