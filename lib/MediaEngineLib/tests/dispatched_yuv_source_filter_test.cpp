/*
 * Checks a filter that accepts YUV420 pictures on the caller's thread and delivers them downstream
 * on a thread of its own. A test pushes calls into the source's output pin, and a gated sink at
 * the far end records what arrives and can hold the filter's thread inside a call. That hold fixes
 * the timing: frames or a stop can be sent while the thread is known to be busy. Decisions that
 * never reach the sink, such as a skipped start, are read from the captured log.
 */
#include "zor/medialib/dispatched_yuv_source_filter.h"

#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include "LogCapture.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
// An upper limit for the waits, which end as soon as their condition holds.
constexpr auto kTimeout = 10s;

// Values copied out of the block during the call, so they can be checked after the block is gone.
struct Delivered {
    std::int64_t time;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t flags;
    std::uint8_t firstLuma;
    std::string thread;
};

// Records what reaches it; can hold the filter's thread inside a call.
class GatedSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "GatedSink"; }

    Error OnMediaChange(IMediaPin*, const Media&) override {
        Enter("media");
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        // Recorded before the result is returned, so a start that fails still shows up in Calls.
        Enter("start");
        return startResult;
    }
    void OnStop(IMediaPin*) override { Enter("stop"); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        // The cast relies on the filter refusing other kinds of block, which
        // RefusesBlocksThatAreNotYuv420 checks.
        auto* yuv = static_cast<YUV420Block*>(block);
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
            // The frame is stored before Enter, so it is already counted when WaitHeld returns.
            // The inner scope releases the mutex first, because Enter locks it again and it is not
            // recursive.
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back({yuv->time, yuv->width, yuv->height, yuv->flags, yuv->y[0], name});
        }
        Enter("frame");
        return Error::Success;
    }

    // The next call of that kind waits inside until Open.
    void HoldNext(const std::string& kind) {
        std::lock_guard<std::mutex> lock(mutex);
        holdKind = kind;
        // Cleared so that an earlier hold cannot satisfy the next WaitHeld.
        held = false;
    }
    void WaitHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kTimeout, [&] { return held; }));
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        // An empty kind matches no call, which releases the held one and lets later calls of that
        // kind pass.
        holdKind.clear();
        changed.notify_all();
    }
    void WaitFrames(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kTimeout, [&] { return frames.size() >= n; }));
    }
    // Waits until a call of that kind has been made.
    void WaitCall(const std::string& kind) {
        // Looks through all calls so far, so one made before this wait counts too.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kTimeout, [&] {
            return std::find(calls.begin(), calls.end(), kind) != calls.end();
        }));
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::vector<Delivered> Frames() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }

    // Read on the filter's thread without the lock, so set it before OnStart.
    Error startResult = Error::Success;

private:
    // Runs on the filter's thread for the calls the sink records. While held, the wait gives up
    // the mutex, so the test can still read the lists and call Open. It has no timeout: a test
    // that holds a call must open it before it waits for the filter's thread to finish.
    void Enter(const std::string& kind) {
        std::unique_lock<std::mutex> lock(mutex);
        calls.push_back(kind);
        if (kind == holdKind) {
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return holdKind != kind; });
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::string holdKind;
    bool held = false;
    std::vector<std::string> calls;
    std::vector<Delivered> frames;
};

class Source : public Filter {
public:
    // The pin is registered under the name that connect_out_to_in looks up.
    Source() : out(this) { AddPin(OUT_PIN_NAME, &out); }
    const char* GetFilterName() const override { return "Source"; }
    PutBufferOutputPin out;
};

class DispatchedYuvSourceFilterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(connect_out_to_in(source, OUT_PIN_NAME, IN_PIN_NAME, filter), Error::Success);
        ASSERT_EQ(connect_out_to_in(filter, OUT_PIN_NAME, IN_PIN_NAME, sink), Error::Success);
    }
    // Members are destroyed in reverse order, the sink before the filter, so the filter's thread
    // has to be finished with the sink by now. After a test that has already stopped, this second
    // stop is ignored.
    void TearDown() override { source.out.OnStop(); }

    // A frame whose time, flags and first luma byte carry `n`.
    Error Send(std::uint32_t width, std::uint32_t height, int n) {
        // The frame dies when Send returns, while delivery may come later on the other thread, so
        // the filter cannot rely on the caller's memory.
        yuv420_block_buffer frame(width, height);
        // Fills the row padding as well. Only the low byte of n is stored, so n should stay below
        // 256 for the luma to identify the frame.
        std::memset(frame.y, n, static_cast<std::size_t>(frame.y_pitch) * height);
        frame.time = n;
        frame.flags = MEMBLK_FLAG_MARKER;
        return source.out.OnFrame(&frame);
    }

    net::test::LogCapture log{"medialib.dispatched.source.filter"};
    Source source;
    dispatched_yuv_source_filter filter{"main_video", zor::base::Thread::Highest};
    GatedSink sink;
};

TEST_F(DispatchedYuvSourceFilterTest, TenFramesBehindABusyConsumerGiveOneDeliveryOfTheTenth) {
    ASSERT_EQ(source.out.OnStart(), Error::Success);
    // Frame 100 occupies the filter's thread while 1 to 10 arrive. Each takes the place of the one
    // waiting, so after Open the sink gets 10 and nothing between.
    sink.HoldNext("frame");
    ASSERT_EQ(Send(64, 48, 100), Error::Success);
    sink.WaitHeld();
    for (int n = 1; n <= 10; ++n) {
        ASSERT_EQ(Send(64, 48, n), Error::Success);
    }
    sink.Open();
    sink.WaitFrames(2);
    source.out.OnStop();  // waits for the filter's thread: nothing is left queued

    const std::vector<Delivered> frames = sink.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].time, 100);
    EXPECT_EQ(frames[1].time, 10);
    EXPECT_EQ(frames[1].firstLuma, 10);
    EXPECT_EQ(frames[1].flags, MEMBLK_FLAG_MARKER);
    // rfind from position 0 tests for a prefix, so the thread name may carry a suffix.
    EXPECT_EQ(frames[1].thread.rfind("main_video", 0), 0u) << frames[1].thread;
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"start", "frame", "frame", "stop"}));
}

TEST_F(DispatchedYuvSourceFilterTest, ResolutionChangesDeliverFramesOfTheNewSize) {
    ASSERT_EQ(source.out.OnStart(), Error::Success);
    // Covers a repeated size, a larger one, a smaller one and a return to an earlier size.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {320, 240}, {320, 240}, {640, 480}, {176, 144}, {640, 480}};
    int n = 0;
    for (auto [w, h] : sizes) {
        ASSERT_EQ(Send(w, h, ++n), Error::Success);
        // Without this wait a newer frame could replace one not yet delivered, and its size would
        // go unchecked.
        sink.WaitFrames(static_cast<std::size_t>(n));
    }
    const std::vector<Delivered> frames = sink.Frames();
    ASSERT_EQ(frames.size(), std::size(sizes));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].width, sizes[i].first) << i;
        EXPECT_EQ(frames[i].height, sizes[i].second) << i;
        EXPECT_EQ(frames[i].firstLuma, i + 1) << i;
    }
}

TEST_F(DispatchedYuvSourceFilterTest, StopBeforeTheStartTaskRanSkipsBothDownstreamCalls) {
    sink.HoldNext("media");
    ASSERT_EQ(source.out.OnMediaChange(VideoMedia()), Error::Success);
    sink.WaitHeld();  // the filter's thread is busy: the start task waits behind
    ASSERT_EQ(source.out.OnStart(), Error::Success);
    // OnStop waits for the filter's thread, which is held until Open, so calling it on this thread
    // would block the test for good.
    std::thread stopper([&] { source.out.OnStop(); });
    // The control side clears its started flag before it logs.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (log.Count("OnStop()") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Opened only after the wait for the log line, since otherwise the queued start could run
    // first and reach the sink.
    sink.Open();
    stopper.join();

    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"media"}));
    EXPECT_EQ(log.Count("skip OnStart() because filter was already stopped"), 1u);
    EXPECT_EQ(log.Count("skip OnStop(), it was not really started"), 1u);
    EXPECT_EQ(log.Count("OnMediaChange(): OK"), 1u);
}

TEST_F(DispatchedYuvSourceFilterTest, AFailedDownstreamStartDropsFramesAndSkipsTheStop) {
    sink.startResult = Error::NotCarriedOut;
    ASSERT_EQ(source.out.OnStart(), Error::Success);  // the caller already had its answer
    sink.WaitCall("start");
    // Accepted all the same: the sender gets Success, and the frame is dropped on the filter's
    // thread.
    ASSERT_EQ(Send(32, 32, 1), Error::Success);
    source.out.OnStop();
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"start"}));
    // The 5 is the numeric value of the error the sink returned.
    EXPECT_EQ(log.Messages(zor::log::Priority::Warn),
              (std::vector<std::string>{"OnStart() failed: 5"}));
    EXPECT_EQ(log.Count("skip OnStop(), it was not really started"), 1u);
}

TEST_F(DispatchedYuvSourceFilterTest, RefusesBlocksThatAreNotYuv420) {
    ASSERT_EQ(source.out.OnStart(), Error::Success);
    RGBBlock rgb;
    std::uint8_t pixels[16] = {};
    rgb.data = pixels;
    // The size is consistent, 2 x 2 pixels of 4 bytes making 16, so the refusal is about the kind
    // of block. It comes back directly from OnFrame, not later from the filter's thread.
    rgb.length = sizeof pixels;
    rgb.width = 2;
    rgb.height = 2;
    rgb.bits_per_pixel = 32;
    EXPECT_EQ(source.out.OnFrame(&rgb), Error::InvalidInput);
    mem_block plain;
    EXPECT_EQ(source.out.OnFrame(&plain), Error::InvalidInput);
    source.out.OnStop();
    EXPECT_TRUE(sink.Frames().empty());
}

TEST_F(DispatchedYuvSourceFilterTest, RepeatedStartAndStopAreIgnored) {
    ASSERT_EQ(source.out.OnStart(), Error::Success);
    ASSERT_EQ(source.out.OnStart(), Error::Success);
    // Lets the start reach the sink first. A stop that overtook it would skip both downstream
    // calls and leave the list empty.
    sink.WaitCall("start");
    source.out.OnStop();
    source.out.OnStop();
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(log.Count("ignore OnStart() because it's already started"), 1u);
    EXPECT_EQ(log.Count("ignore OnStop(), it's not started"), 1u);
    EXPECT_EQ(log.Count("OnStop(): done"), 1u);
    EXPECT_STREQ(filter.GetFilterName(), "main_video");
}

TEST(DispatchedYuvSourceFilterLifetime, DestroyingAStartedFilterStopsDownstream) {
    // Declared outside the block so that it outlives the filter, whose destruction still calls
    // into it.
    GatedSink sink;
    {
        Source source;
        dispatched_yuv_source_filter filter("main_video", zor::base::Thread::Highest);
        ASSERT_EQ(connect_out_to_in(source, OUT_PIN_NAME, IN_PIN_NAME, filter), Error::Success);
        ASSERT_EQ(connect_out_to_in(filter, OUT_PIN_NAME, IN_PIN_NAME, sink), Error::Success);
        ASSERT_EQ(source.out.OnStart(), Error::Success);
        yuv420_block_buffer frame(16, 16);
        ASSERT_EQ(source.out.OnFrame(&frame), Error::Success);
        // Makes sure the frame has arrived before the block ends and the filter is destroyed. No
        // OnStop is called here, so the recorded stop comes from that destruction.
        sink.WaitFrames(1);
    }
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"start", "frame", "stop"}));
}

}  // namespace
}  // namespace zor::medialib
