/*
 * Drives a screen capture filter on a simulated clock and checks its rate, stride and mask
 * helpers, its capture timing and what it sends downstream. A fake filter paints each picture with
 * the number of its capture, and a sink turns the pin calls into lines of text, so that a whole
 * run can be compared with an expected list. Tests set the fake's fields before Start, advance the
 * clock, then wait in real time for the capture or call which that step should bring. Results read
 * straight from the fields are read after Stop.
 */
#include "zor/medialib/ScreenCaptureFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "SimulatedClock.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/mem_block.h"

namespace zor::screencapturelib {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;
using zor::medialib::VideoMedia;

// The ratio may be approximate so that its terms stay small: 1366x768 has no short exact form and
// comes out as 16:9, and 3440x1440, exactly 43:18, comes out as 31:13. An exact ratio is reduced
// fully, so 1920x1200 gives 8:5 and not 16:10.
TEST(ScreenCaptureAspect, ClosestSmallRatio) {
    struct Case {
        long w, h, x, y;
    };
    const Case cases[] = {
        {1920, 1080, 16, 9}, {1366, 768, 16, 9}, {1440, 900, 8, 5},    {1920, 1200, 8, 5},
        {1280, 1024, 5, 4},  {1024, 768, 4, 3},  {3440, 1440, 31, 13}, {1080, 1920, 9, 16},
        {1000, 1000, 1, 1},  {2560, 1600, 8, 5}, {1280, 720, 16, 9},
    };
    for (const Case& c : cases) {
        long x = 0, y = 0;
        AspectRatioOf(c.w, c.h, x, y);
        EXPECT_EQ(x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(y, c.y) << c.w << "x" << c.h;
    }
}

// The argument is a rate in frames per second, the result a period in 90 kHz ticks cut to whole
// milliseconds. At 15 fps a frame lasts 66.67 ms, so 66 x 90 = 5940 is announced although the
// setting is 6000. The clamp keeps a period between 1 and 90000 ticks, one second, so a setting of
// 0 still leaves a divisor other than zero.
TEST(ScreenCaptureRates, TicksAndAnnouncedPeriods) {
    EXPECT_EQ(AnnouncedTicksPerFrame(90000 / 18000), 18000u);  // 5 fps: 200 ms
    EXPECT_EQ(AnnouncedTicksPerFrame(90000 / 6000), 5940u);    // 15 fps: 66 ms
    EXPECT_EQ(ClampTicksPerFrame(0), 1u);
    EXPECT_EQ(ClampTicksPerFrame(100000), 90000u);
    EXPECT_EQ(ClampTicksPerFrame(6000), 6000u);
}

// The result is the latest slot previous + k x interval that is not after now, but at least one
// interval past previous. At 1450 the slots 1200 and 1400 have gone by, so 1400 is returned: it
// lies in the past, which makes a capture due at once, and 1200 is given up. An interval of 0 has
// no grid and returns now.
TEST(ScreenCaptureRates, NextDeadlineStaysOnTheGridAndSkipsMissedSlots) {
    struct Case {
        std::int64_t previous, interval, now, next;
    };
    const Case cases[] = {
        {1000, 200, 1000, 1200},  // on time
        {1000, 200, 1003, 1200},  // a late wake does not move the grid
        {1000, 200, 1199, 1200},
        {1000, 200, 1200, 1200},  // a slot late: the next one at once
        {1000, 200, 1250, 1200},
        {1000, 200, 1450, 1400},  // two slots missed: the latest, once
        {1000, 200, 2000, 2000},
        {1000, 0, 1005, 1005},  // no interval: as soon as possible
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextCaptureDeadline(c.previous, c.interval, c.now), c.next)
            << c.previous << " + " << c.interval << " at " << c.now;
    }
}

// Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits need 9 bytes and take 12, 5 pixels
// of 16 bits need 10 and take 12. For 7x3 at 32 bits the stride is 28 and the media size 3 x 28 =
// 84.
TEST(ScreenCaptureImage, StrideAndMedia) {
    EXPECT_EQ(ScreenCaptureFilter::Image::StrideOf(3, 24), 12u);
    EXPECT_EQ(ScreenCaptureFilter::Image::StrideOf(3, 32), 12u);
    EXPECT_EQ(ScreenCaptureFilter::Image::StrideOf(5, 16), 12u);
    ScreenCaptureFilter::Image image;
    ASSERT_TRUE(image.allocate(7, 3, 32));
    VideoMedia media(VideoMedia::SCREEN);
    // A fresh media differs from the image until fill has written the image's format into it. If a
    // difference remained after fill, an unchanged picture would count as a new format again.
    EXPECT_TRUE(image.isMediaChanged(media));
    image.fill(media);
    EXPECT_FALSE(image.isMediaChanged(media));
    EXPECT_EQ(media.pixel_format, VideoMedia::RGB32);
    EXPECT_EQ(media.size, 3u * 28u);
    // Freeing also clears the dimensions, so a size comparison like the one in GetRGBImage below
    // finds a mismatch and allocates again.
    image.free();
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.stride, 0u);
}

// The list is reached through static functions and so is shared by the filters of the process.
// Handle 0 is refused both ways, while adding a present handle or removing an absent one succeeds
// and changes nothing.
TEST(ScreenCaptureMasks, ListRules) {
    EXPECT_FALSE(ScreenCaptureFilter::AddMaskedWindowHandle(0));
    EXPECT_FALSE(ScreenCaptureFilter::RemoveMaskedWindowHandle(0));
    EXPECT_TRUE(ScreenCaptureFilter::AddMaskedWindowHandle(0x400001));
    EXPECT_TRUE(ScreenCaptureFilter::AddMaskedWindowHandle(0x400001));
    std::vector<unsigned long> handles;
    ScreenCaptureFilter::GetMaskedWindowHandles(handles);
    // Two additions leave a single entry. The exact comparison also needs the list to be empty
    // when the test begins.
    EXPECT_EQ(handles, std::vector<unsigned long>{0x400001});
    EXPECT_TRUE(ScreenCaptureFilter::IsWindowMasked(0x400001));
    EXPECT_TRUE(ScreenCaptureFilter::RemoveMaskedWindowHandle(0x500001));
    // One removal is enough after two additions, because entries are not counted. It also leaves
    // the shared list empty for whatever runs next.
    EXPECT_TRUE(ScreenCaptureFilter::RemoveMaskedWindowHandle(0x400001));
    EXPECT_FALSE(ScreenCaptureFilter::IsWindowMasked(0x400001));
}

// A source of solid pictures whose size the test sets; counts captures.
class FakeCaptureFilter final : public ScreenCaptureFilter {
public:
    explicit FakeCaptureFilter(CaptureFilterType type) : ScreenCaptureFilter(type) {}
    // Stops here, while the overrides and the members they use still exist. By the time the base
    // destructor runs, the mutex and the picture settings are gone, and a capture still under way
    // would use them.
    ~FakeCaptureFilter() override { Stop(); }
    const char* GetFilterName() const override { return "FakeCaptureFilter"; }
    bool IsValidCaptureSource() override { return true; }
    bool GetContainerRectangle(SCRect& rect) override {
        std::lock_guard lock(mutex);
        if (w == 0 || h == 0) {
            m_failureReason = "Container Rectangle";
            return false;
        }
        rect = SCRect{0, 0, w, h};
        return true;
    }
    // Failed and dropped attempts are counted and timed too, so a test can wait for an attempt
    // whatever its outcome. A plain false is a failure, which is reported and ends capturing;
    // false with m_frameDropped set skips one picture and capturing goes on.
    bool GetRGBImage(Image& back) override {
        std::lock_guard lock(mutex);
        ++captures;
        times.push_back(zor::base::MonotonicNow());
        // The waiters wake here but need the mutex, which is held until this function returns. A
        // test therefore sees the new count only after the picture is painted.
        changed.notify_all();
        if (fail) {
            return false;
        }
        if (captures <= dropFirst) {
            m_frameDropped = true;  // e.g. a masked window not found
            return false;
        }
        long cw = captures > resizeAfter ? w + 16 : w;
        long ch = captures > resizeAfter ? h + 8 : h;
        // The buffer is kept between captures and replaced only when the size differs.
        if (back.width != cw || back.height != ch) {
            back.allocate(unsigned(cw), unsigned(ch), 32);
        }
        // The capture number becomes the value of each byte, so a frame at the sink tells which
        // capture it came from. It wraps to 0 at capture 256, so a test that expects rising
        // numbers must stay below that.
        std::fill(back.pixels.get(), back.pixels.get() + back.stride * back.height,
                  std::uint8_t(captures));
        return true;
    }
    void SetSize(long width, long height) {
        std::lock_guard lock(mutex);
        w = width;
        h = height;
    }
    int Captures() {
        std::lock_guard lock(mutex);
        return captures;
    }
    // The count is the total since construction, not an increment. The 10 s are real time: a
    // capture that does not come fails the test instead of hanging it.
    bool WaitCaptures(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return captures >= count; });
    }

    // Guards the size, the counter and the times, which the capturing side and the test both
    // touch.
    std::mutex mutex;
    std::condition_variable changed;
    long w = 64;
    long h = 32;
    bool fail = false;
    int captures = 0;
    std::vector<zor::base::Clock::duration> times;  // of each capture
    // Captures numbered above this are 16 pixels wider and 8 higher. With 2, captures 1 and 2 are
    // 64x32 and capture 3 is 80x40.
    int resizeAfter = 1000;
    // This many captures at the start are refused as dropped. With 2, capture 3 is the first that
    // yields a picture.
    int dropFirst = 0;  // later captures are 16x8 larger
};

// Logs media changes, starts, stops and frames in the order they arrive, as text such as "media
// 64x32 18000 type 2" or "frame 64 3". One list for the four kinds lets a test check their order
// as well as their content.
class ScreenSink : public zor::medialib::filter_with_in_pin<zor::medialib::PutBufferPin,
                                                            zor::medialib::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "ScreenSink"; }
    Error OnMediaChange(zor::medialib::IMediaPin*, const zor::medialib::Media& media) override {
        const auto& v = dynamic_cast<const VideoMedia&>(media);
        Record("media " + std::to_string(v.width) + "x" + std::to_string(v.height) + " " +
               std::to_string(v.ticks_per_frame) + " type " + std::to_string(v.source_type));
        return Error::Success;
    }
    Error OnStart(zor::medialib::IMediaPin*) override {
        Record("start");
        return Error::Success;
    }
    void OnStop(zor::medialib::IMediaPin*) override { Record("stop"); }
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) override {
        auto* rgb = static_cast<RGBBlock*>(block);
        // The picture has one solid value, so its first byte is enough to give the capture number,
        // whatever the order of the rows.
        Record("frame " + std::to_string(rgb->width) + " " + std::to_string(block->data[0]));
        return Error::Success;
    }
    zor::medialib::PutBufferPin& input() { return in_pin; }
    bool WaitCalls(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return calls.size() >= count; });
    }
    // The predicate runs without the mutex held, because the tests pass ones that call Calls(),
    // which locks it; holding it here would deadlock. The limit is real time and nothing is
    // returned, so callers test their condition again afterwards.
    template <class Pred>
    void WaitFor(Pred pred, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        lock.unlock();
        auto until = std::chrono::steady_clock::now() + limit;
        while (!pred() && std::chrono::steady_clock::now() < until) {
            lock.lock();
            changed.wait_until(lock, until);
            lock.unlock();
        }
    }
    // Returns a copy, so a test can search it while further calls are being recorded.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }

private:
    void Record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
};

// Collects the error codes as numbers. Wait returns at the first one; a test for a single report
// has to let more time pass before it looks at the list.
class Listener : public zor::medialib::ErrorListener {
public:
    void OnMediaLibError(const Error& e) override {
        std::lock_guard lock(mutex);
        errors.push_back(static_cast<unsigned>(e));
        changed.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return !errors.empty(); });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned> errors;
};

class ScreenCaptureFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    }
    // Moves the clock by capture periods until the sink saw `count` calls; the
    // number of periods, 0 when it did not happen within 20. A capture that is
    // still being flipped when the delivery falls due goes out a period later.
    int AdvanceUntilCalls(std::size_t count) {
        for (int step = 1; step <= 20; ++step) {
            // Read before the clock moves, so that the capture caused by this step counts as new.
            // Waiting for it before the next step keeps the clock from running several periods
            // ahead of the capturing side.
            int done = filter.Captures();
            clock.Advance(200ms);
            if (!filter.WaitCaptures(done + 1)) {
                return 0;
            }
            sink.WaitFor([&] { return sink.Calls().size() >= count; }, 100ms);
            if (sink.Calls().size() >= count) {
                return step;
            }
        }
        return 0;
    }

    // Declared before the filter, so it is in place when the filter is built and outlives it.
    zor::base::test::SimulatedClock clock;
    FakeCaptureFilter filter{ScreenCaptureFilter::Monitor};
    ScreenSink sink;
};

// Consecutive frames of one width become one entry; the data bytes (the
// capture number) must rise, so no frame went out twice.
std::vector<std::string> Collapse(const std::vector<std::string>& calls, bool& rising) {
    std::vector<std::string> out;
    // Starts below 0, the smallest byte value, and is carried across "stop" and "media" entries,
    // so the numbers must rise over the whole run and not just within one format.
    int last = -1;
    rising = true;
    for (const auto& call : calls) {
        if (call.rfind("frame ", 0) == 0) {
            // The last space separates the width from the data: "frame 64 7" gives the entry
            // "frame 64" and the number 7. A frame after a "stop" begins a new entry even at the
            // same width.
            auto space = call.rfind(' ');
            int data = std::stoi(call.substr(space + 1));
            rising = rising && data > last;
            last = data;
            std::string entry = call.substr(0, space);
            if (!out.empty() && out.back() == entry) {
                continue;
            }
            out.push_back(entry);
        } else {
            out.push_back(call);
        }
    }
    return out;
}

TEST_F(ScreenCaptureFilterTest, FirstFrameAnnouncesThenResizeAndRateChangeRestart) {
    // The third capture changes size, which must stop the stream and announce 80x40 before a frame
    // of that size goes out. The later rate change has to do the same at an unchanged size.
    filter.resizeAfter = 2;
    ASSERT_TRUE(filter.SetResolutionToTransmit());
    ASSERT_EQ(filter.Start(), Error::Success);
    zor::medialib::VideoSourceInfo info;
    filter.GetSourceInfo(info);
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.aspect_numerator, 2u);
    EXPECT_EQ(info.nominal_frame_rate, 5);

    auto seen = [&](const std::string& text) {
        auto calls = sink.Calls();
        return std::find(calls.begin(), calls.end(), text) != calls.end();
    };
    // Waits for a frame after the announcement, not just for the announcement: the expected list
    // has a frame between each start and stop, and stopping too early would lose it.
    auto frameAfter = [&](const std::string& text) {
        auto calls = sink.Calls();
        auto it = std::find(calls.begin(), calls.end(), text);
        return it != calls.end() && std::any_of(it, calls.end(), [](const std::string& c) {
                   return c.rfind("frame", 0) == 0;
               });
    };
    // Captures and deliveries both fall due every 200 ms: which runs first
    // at one instant only moves a frame to the next period.
    for (int step = 1; step <= 20 && !frameAfter("media 80x40 18000 type 2"); ++step) {
        clock.Advance(200ms);
        // With one capture per 200 ms, the total equals the step number here.
        ASSERT_TRUE(filter.WaitCaptures(step));
        sink.WaitFor([&] { return frameAfter("media 80x40 18000 type 2"); }, 50ms);
    }
    ASSERT_TRUE(seen("media 80x40 18000 type 2"));
    filter.SetTicksPerFrame(6000);
    for (int step = 0; step < 20 && !frameAfter("media 80x40 5940 type 2"); ++step) {
        // From here the wait is relative: at 15 fps one 200 ms advance passes several slots, so
        // the total no longer follows the steps.
        int done = filter.Captures();
        clock.Advance(200ms);
        ASSERT_TRUE(filter.WaitCaptures(done + 1));
        sink.WaitFor([&] { return frameAfter("media 80x40 5940 type 2"); }, 50ms);
    }
    filter.Stop();
    bool rising = false;
    auto calls = Collapse(sink.Calls(), rising);
    EXPECT_TRUE(rising);
    const std::vector<std::string> expected = {
        "media 64x32 18000 type 2", "start", "frame 64", "stop",
        "media 80x40 18000 type 2", "start", "frame 80", "stop",
        "media 80x40 5940 type 2",  "start", "frame 80", "stop"};
    EXPECT_EQ(calls, expected);
}

// The error code depends on the kind of source: a window gives 16, a monitor or an area gives 17.
TEST_F(ScreenCaptureFilterTest, FailedCaptureReportsOnceByKind) {
    struct Case {
        ScreenCaptureFilter::CaptureFilterType type;
        unsigned error;
    };
    for (Case c : {Case{ScreenCaptureFilter::Monitor, 17}, Case{ScreenCaptureFilter::Window, 16},
                   Case{ScreenCaptureFilter::Area, 17}}) {
        FakeCaptureFilter failing(c.type);
        Listener listener;
        failing.SetErrorListener(&listener);
        failing.fail = true;
        ASSERT_EQ(failing.Start(), Error::Success);
        clock.Advance(200ms);
        ASSERT_TRUE(listener.Wait());
        // Two more periods go by after the error. The capture count must still be 1 and the list
        // must hold one code, which shows that the failure ended the capturing.
        clock.Advance(400ms);
        failing.Stop();
        EXPECT_EQ(listener.errors, std::vector<unsigned>{c.error});
        EXPECT_EQ(failing.captures, 1);
    }
}

TEST_F(ScreenCaptureFilterTest, DroppedFramesAreNotSentAndCaptureGoesOn) {
    Listener listener;
    filter.SetErrorListener(&listener);
    filter.dropFirst = 2;
    ASSERT_EQ(filter.Start(), Error::Success);
    // Three calls are the media, the start and the first frame. The two dropped captures add to
    // the capture count but not to the sink's calls.
    ASSERT_GT(AdvanceUntilCalls(3), 0);
    filter.Stop();
    auto calls = sink.Calls();
    // The first frame sent is a later capture than the two refused ones.
    ASSERT_EQ(calls[2].rfind("frame 64 ", 0), 0u);
    // The text "frame 64 " is 9 characters long, so the number starts at index 9. It may exceed 3,
    // because a later capture can be the first one delivered.
    EXPECT_GE(std::stoi(calls[2].substr(9)), 3);
    EXPECT_TRUE(listener.errors.empty());
}

// Wakes that come late keep the 200 ms grid: 12 captures in 2.5 s woken every
// 250 ms, two at once where a wake passed two slots; a jump over many slots
// takes one capture at once and skips the rest.
TEST_F(ScreenCaptureFilterTest, LateWakesKeepTheCaptureGrid) {
    struct Case {
        std::vector<int> advancesMs;
        std::vector<int> captureTimesMs;  // from the start
    };
    const Case cases[] = {
        {{250, 250, 250, 250, 250, 250, 250, 250, 250, 250},
         {250, 500, 750, 1000, 1000, 1250, 1500, 1750, 2000, 2000, 2250, 2500}},
        {{1000, 200, 200}, {1000, 1000, 1200, 1400}},
    };
    for (const Case& c : cases) {
        FakeCaptureFilter paced(ScreenCaptureFilter::Monitor);
        const auto start = clock.Now();
        ASSERT_EQ(paced.Start(), Error::Success);
        auto elapsed = std::chrono::milliseconds(0);
        for (int advance : c.advancesMs) {
            clock.Advance(std::chrono::milliseconds(advance));
            elapsed += std::chrono::milliseconds(advance);
            // Counts the captures expected up to this moment, for example 5 after four advances of
            // 250 ms. They must be finished before the clock moves on, or they would be stamped
            // with a later time.
            const auto due = std::count_if(c.captureTimesMs.begin(), c.captureTimesMs.end(),
                                           [&](int t) { return t <= elapsed.count(); });
            ASSERT_TRUE(paced.WaitCaptures(int(due))) << "at " << elapsed.count() << " ms";
        }
        paced.Stop();
        std::vector<int> times;
        for (auto t : paced.times) {
            times.push_back(int(std::chrono::duration_cast<std::chrono::milliseconds>(t - start)
                                    .count()));
        }
        EXPECT_EQ(times, c.captureTimesMs);
    }
}

TEST_F(ScreenCaptureFilterTest, EmptyContainerKeepsResolution) {
    ASSERT_TRUE(filter.SetResolutionToTransmit());
    // A width of 0 is enough to make the rectangle fail. The failed call has to leave the earlier
    // 64 in place and pass on the reason set by the source.
    filter.SetSize(0, 10);
    EXPECT_FALSE(filter.SetResolutionToTransmit());
    EXPECT_EQ(filter.failureReason(), "Container Rectangle");
    EXPECT_EQ(filter.width(), 64);
}

TEST_F(ScreenCaptureFilterTest, StartTwiceAndStopWhenStopped) {
    filter.Stop();
    ASSERT_EQ(filter.Start(), Error::Success);
    ASSERT_EQ(filter.Start(), Error::Success);
    int steps = AdvanceUntilCalls(3);
    ASSERT_GT(steps, 0);
    filter.Stop();
    filter.Stop();
    auto calls = sink.Calls();
    EXPECT_EQ(calls.front(), "media 64x32 18000 type 2");
    EXPECT_EQ(calls.back(), "stop");
    // One pair captures once a period; two would capture twice.
    EXPECT_LE(filter.captures, steps);
}

}  // namespace
}  // namespace zor::screencapturelib
