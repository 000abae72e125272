/*
 * Checks the media library's small helpers: text for times, smoothing, frame and macroblock rates,
 * JSON history merging, power, picture copying and the encoder filter's loss average. The cases do
 * not depend on one another and compare results with values worked out by hand. Those that measure
 * rates hold a simulated clock and advance it themselves, so the expected numbers can be written
 * down and no case has to sleep.
 */
#include "zor/medialib/MediaUtils.h"

#include "zor/base/NtpTime.h"
#include "zor/base/json/Value.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/AudioEncoderFilter.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/mem_block.h"

#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// The value is cut to whole milliseconds toward zero before the sign is chosen: -1500us keeps its
// minus, while -999999ns has no millisecond left and prints without one. Hours wrap at a day, so
// 25h reads 01. INT64_MIN has no positive counterpart in 64 bits; its 9223372036.854 s leave 85636
// s after whole days, which is 23:47:16.
TEST(PrintDuration, FormsTheTextOfSignHoursMinutesSecondsAndMilliseconds) {
    struct Case {
        std::chrono::nanoseconds d;
        const char* text;
    };
    const Case cases[] = {
        {1h + 2min + 3s + 4ms, "01:02:03.004"},
        {-1500us, "-00:00:00.001"},
        {-999999ns, "00:00:00.000"},
        {-1000000ns, "-00:00:00.001"},
        {25h, "01:00:00.000"},
        {999999ns, "00:00:00.000"},
        {23h + 59min + 59s + 999ms + 999999ns, "23:59:59.999"},
        {-(2h + 5s), "-02:00:05.000"},
        {std::chrono::nanoseconds(INT64_MIN), "-23:47:16.854"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(print_duration(c.d), c.text) << c.d.count();
    }
    EXPECT_EQ(print_timestamp(std::chrono::steady_clock::time_point(61s + 7ms)), "00:01:01.007");
}

TEST(GetTimestamp, IsMonthDayYearThenHourAndMinute) {
    const std::string text = GetTimestamp();
    // "MM-DD-YYYY--HHMM"
    const std::string shape = "dd-dd-dddd--dddd";
    // A wrong length must end the test here, since the code below indexes by fixed positions:
    // month at 0, minute at 14.
    ASSERT_EQ(text.size(), shape.size()) << text;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd') {
            EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
        } else {
            EXPECT_EQ(text[i], shape[i]) << text;
        }
    }
    const int month = std::stoi(text.substr(0, 2));
    EXPECT_TRUE(month >= 1 && month <= 12) << text;
    EXPECT_LT(std::stoi(text.substr(14, 2)), 60) << text;
}

TEST(FilterValue, SmoothsWithRoundingAndStaysWithinItsLimits) {
    // Arguments are gain, lower limit, upper limit and start. The gain is a fraction of 2^32, so
    // 2^31 moves halfway: from 50 toward 100 the step is (2^31 x 50 + 2^31) / 2^32 = 25.5, cut to
    // 25.
    FilterValue v(1u << 31, 0, 100, 50);
    v.Update(100);
    EXPECT_EQ(v.current, 75u);  // step 25
    v.Update(0);
    EXPECT_EQ(v.current, 37u);  // step (2^31 x 75 + 2^31) / 2^32 = 38

    // The full gain lands on the limit, never past it.
    FilterValue full(0xffffffffu, 10, 20, 15);
    full.Update(0);
    EXPECT_EQ(full.current, 10u);
    full.Update(1000);
    EXPECT_EQ(full.current, 20u);

    // Near 2^32 the sum would overflow 32 bits.
    FilterValue high(0xffffffffu, 0, 0xffffffffu, 0xfffffff0u);
    high.Update(0xffffffffu);
    EXPECT_EQ(high.current, 0xffffffffu);

    // Value() sets the number at once, limited to 5..9 but not smoothed.
    FilterValue set(1, 5, 9, 7);
    set.Value(1);
    EXPECT_EQ(set.current, 5u);
    set.Value(100);
    EXPECT_EQ(set.current, 9u);
    set.Value(6);
    EXPECT_EQ(set.current, 6u);
}

class FrameRateHistoryTest : public ::testing::Test {
protected:
    // update() takes no time argument, so frame times are made by advancing this clock between
    // calls.
    zor::base::test::SimulatedClock clock;
};

TEST_F(FrameRateHistoryTest, MeasuresTheRateOverTheWindowOnceItHasTwoFrames) {
    // Rates are in hundredths of a frame per second: 40 ms apart is 25 fps, 2500. The first frame
    // only opens the window, so 101 calls give 100 rates.
    FrameRateHistory h(30);
    h.update();
    EXPECT_EQ(h.rate, 0u);
    for (int i = 0; i < 100; ++i) {
        clock.Advance(40ms);
        h.update();
        ASSERT_EQ(h.rate, 2500u) << i;
    }
    EXPECT_EQ(h.samples.size(), 30u);
    EXPECT_EQ(h.average_rate, 2500u);
    EXPECT_EQ(h.count, 100u);

    // The window of 30 frames spans 29 intervals: after 29 frames at 20 ms
    // the oldest in it is the last 40 ms one.
    for (int i = 0; i < 28; ++i) {
        clock.Advance(20ms);
        h.update();
    }
    // 29 intervals over 600 ms: 29 x 10^11 / (6 x 10^8 ns) = 4833 after integer division. One more
    // frame pushes the last 40 ms interval out.
    EXPECT_EQ(h.rate, 29u * 100000000000ull / (28 * 20000000ull + 40000000ull));
    clock.Advance(20ms);
    h.update();
    EXPECT_EQ(h.rate, 5000u);

    // ClearHistory() drops the samples and the count but leaves both rates readable; Clear()
    // zeroes the rates as well.
    h.ClearHistory();
    EXPECT_TRUE(h.samples.empty());
    EXPECT_EQ(h.count, 0u);
    EXPECT_EQ(h.rate, 5000u);
    EXPECT_NE(h.average_rate, 0u);
    h.Clear();
    EXPECT_EQ(h.rate, 0u);
    EXPECT_EQ(h.average_rate, 0u);
}

// The span between the frames is zero and cannot serve as a divisor, so no rate is formed or
// counted.
TEST_F(FrameRateHistoryTest, TwoFramesAtOneInstantMeasureNothing) {
    FrameRateHistory h(4);
    h.update();
    h.update();
    EXPECT_EQ(h.rate, 0u);
    EXPECT_EQ(h.count, 0u);
}

TEST_F(FrameRateHistoryTest, TheAverageStartsAfreshAfter1024Rates) {
    FrameRateHistory h(2);
    h.update();
    for (int i = 0; i < 1025; ++i) {
        clock.Advance(10ms);
        h.update();
    }
    // The 1025th rate takes the count back to 0 while the old average stays readable. The next
    // rate, 5000 for 20 ms, becomes the average by itself; mixed with the earlier ones it would
    // stay near 10000.
    EXPECT_EQ(h.count, 0u);
    EXPECT_EQ(h.average_rate, 10000u);
    clock.Advance(20ms);
    h.update();
    EXPECT_EQ(h.count, 1u);
    EXPECT_EQ(h.average_rate, 5000u);
}

TEST(AppendToHistory, RepeatedMergesBuildAnArrayPerLeaf) {
    namespace json = zor::base::json;
    // Source is {a: 1, b: {c: 2}}. Nested objects are walked into and a leaf is appended to an
    // array of the same name, so two merges give {a: [1, 1], b: {c: [2, 2]}}.
    json::Object source;
    source.put("a", json::Integer(1));
    json::Object b;
    b.put("c", json::Integer(2));
    source.put("b", b);

    json::Object target;
    AppendToHistory(target, source);
    AppendToHistory(target, source);
    ASSERT_TRUE(target.get("a").isArray());
    EXPECT_EQ(target.get("a").asArray().getSize(), 2u);
    EXPECT_EQ(json::Integer(target.get("a").asArray().getAt(1)).get(), 1);
    ASSERT_TRUE(target.get("b").isObject());
    const json::Array c = target.get("b").asObject().get("c").asArray();
    ASSERT_EQ(c.getSize(), 2u);
    EXPECT_EQ(json::Integer(c.getAt(0)).get(), 2);

    // The copies are independent of the source.
    json::Integer(source.get("a")).set(7);
    EXPECT_EQ(json::Integer(target.get("a").asArray().getAt(0)).get(), 1);
}

// An array in the source counts as a leaf and is appended whole, so n becomes [[]] and not []. The
// old 5 and "text" are dropped, not kept as first entries.
TEST(AppendToHistory, ReplacesAPropertyOfTheWrongShape) {
    namespace json = zor::base::json;
    json::Object target;
    target.put("n", json::Integer(5));      // not an array: replaced
    target.put("o", json::String("text"));  // not an object: replaced
    json::Object source;
    source.put("n", json::Array());
    json::Object o;
    o.put("x", json::Boolean(true));
    source.put("o", o);
    AppendToHistory(target, source);
    ASSERT_TRUE(target.get("n").isArray());
    ASSERT_EQ(target.get("n").asArray().getSize(), 1u);
    EXPECT_TRUE(target.get("n").asArray().getAt(0).isArray());
    ASSERT_TRUE(target.get("o").isObject());
    EXPECT_TRUE(target.get("o").asObject().get("x").isArray());
}

// Runs of a profiled job timed on the simulated clock.
void Runs(zor::base::test::SimulatedClock& clock, Profiler& profiler, unsigned job, int n,
          std::chrono::milliseconds each) {
    for (int i = 0; i < n; ++i) {
        profiler.StartJob(job);
        clock.Advance(each);
        profiler.EndJob(job);
    }
}

TEST(CalculateMBPS, EveryHundredTwentyEighthRunSmoothsTheFastestRunsRate) {
    zor::base::test::SimulatedClock clock;
    auto profiler = std::make_shared<Profiler>();
    const unsigned job = profiler->CreateJob("encoder");
    const zor::mediadescription::VideoResolution r720(1280, 720);  // 80 x 45 = 3600 MBs
    unsigned mbps = 0;
    // The warm-up runs stay out of the statistics: counted, their 1 ms would be the shortest run
    // and give 3600 / 0.001 = 3600000.
    Runs(clock, *profiler, job, Profiler::kWarmUpRuns, 1ms);
    Runs(clock, *profiler, job, 126, 40ms);
    Runs(clock, *profiler, job, 1, 10ms);  // 127 runs: low seven bits set
    profiler->SetEnabled(false);
    EXPECT_FALSE(CalculateMBPS(profiler, job, r720, mbps)) << "profiler is off";
    profiler->SetEnabled(true);
    ASSERT_TRUE(CalculateMBPS(profiler, job, r720, mbps));
    // The shortest run, 10 ms: 360000 MB/s, taken whole the first time. The
    // profiler reads the clock to the microsecond, 1e-4 of 10 ms.
    EXPECT_NEAR(mbps, 360000u, 36u);

    // The low seven bits of 128 are 0, so no new figure is due; the next comes at 383 = 256 + 127.
    Runs(clock, *profiler, job, 1, 20ms);  // 128 runs
    EXPECT_FALSE(CalculateMBPS(profiler, job, r720, mbps));
    Runs(clock, *profiler, job, 255, 20ms);  // 383 runs; the 10 ms one has left the 129 kept
    unsigned before = 100000;
    // A nonzero figure is blended, one tenth new and nine tenths old: 3600 MBs / 0.020 s = 180000,
    // so 18000 + 90000 = 108000.
    mbps = before;
    ASSERT_TRUE(CalculateMBPS(profiler, job, r720, mbps));
    EXPECT_NEAR(mbps, 0.1 * 180000 + 0.9 * before, 18.0);
    EXPECT_FALSE(CalculateMBPS(profiler, job + 1, r720, mbps)) << "job that never ran";
}

TEST(GetPowerLevel, IsTheMeanSquareWithoutOverflow) {
    // 1000 squares of 2^30 add up to about 1.07 x 10^12, far beyond 32 bits, while their mean is
    // 2^30 again.
    const std::vector<short> loud(1000, -32768);
    EXPECT_FLOAT_EQ(GetPowerLevel(loud.data(), 1000), 1073741824.0f);
    const short mixed[] = {3, -4};
    EXPECT_FLOAT_EQ(GetPowerLevel(mixed, 2), 12.5f);
    EXPECT_EQ(GetPowerLevel(mixed, 0), 0.0f);
    EXPECT_EQ(GetPowerLevel(mixed, -3), 0.0f);
}

TEST(CopyYUV420Block, CopiesEachPlaneRowIntoOneBufferAtTheSourcePitches) {
    // 6 x 4 picture, pitches wider than the rows; the padding must not be
    // read as picture.
    constexpr unsigned w = 6, h = 4, yp = 8, vp = 5, up = 4;
    // The filler 0xEE is 238, above the largest picture value written below, 200 + 10 + 2 = 212,
    // so padding taken for picture would show.
    std::vector<std::uint8_t> ySrc(h * yp, 0xEE), vSrc(h / 2 * vp, 0xEE), uSrc(h / 2 * up, 0xEE);
    for (unsigned r = 0; r < h; ++r)
        for (unsigned c = 0; c < w; ++c)
            ySrc[r * yp + c] = static_cast<std::uint8_t>(10 * r + c);
    for (unsigned r = 0; r < h / 2; ++r)
        for (unsigned c = 0; c < w / 2; ++c) {
            vSrc[r * vp + c] = static_cast<std::uint8_t>(100 + 10 * r + c);
            uSrc[r * up + c] = static_cast<std::uint8_t>(200 + 10 * r + c);
        }
    YUV420Block src;
    src.y = ySrc.data();
    src.v = vSrc.data();
    src.u = uSrc.data();
    src.width = w;
    src.height = h;
    src.y_pitch = yp;
    src.v_pitch = vp;
    src.u_pitch = up;
    src.length = h * yp + h / 2 * vp + h / 2 * up;
    src.time = 12345;

    YUV420Block dst;
    ASSERT_TRUE(CopyYUV420Block(dst, src));
    // One buffer holds the planes in the order Y, V, U, at offsets 0, 32 and 42, and is given back
    // through DisposeYUV420Block().
    EXPECT_EQ(dst.data, dst.y);
    EXPECT_EQ(dst.v, dst.y + h * yp);
    EXPECT_EQ(dst.u, dst.v + h / 2 * vp);
    EXPECT_EQ(dst.time, 12345);
    EXPECT_EQ(dst.y_pitch, yp);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(dst.y) % 64, 0u);
    for (unsigned r = 0; r < h; ++r)
        for (unsigned c = 0; c < w; ++c)
            EXPECT_EQ(dst.y[r * yp + c], ySrc[r * yp + c]);
    for (unsigned r = 0; r < h / 2; ++r)
        for (unsigned c = 0; c < w / 2; ++c) {
            EXPECT_EQ(dst.v[r * vp + c], vSrc[r * vp + c]);
            EXPECT_EQ(dst.u[r * up + c], uSrc[r * up + c]);
        }
    DisposeYUV420Block(dst);
    EXPECT_EQ(dst.y, nullptr);
    EXPECT_EQ(dst.u, nullptr);
    EXPECT_EQ(dst.data, nullptr);
    DisposeYUV420Block(dst);  // twice is harmless

    // A length of 32 against the 32 + 10 + 8 = 50 bytes the pitches call for is refused, and the
    // target keeps its null pointer.
    YUV420Block shortSrc;
    shortSrc.width = w;
    shortSrc.height = h;
    shortSrc.y_pitch = yp;
    shortSrc.v_pitch = vp;
    shortSrc.u_pitch = up;
    shortSrc.length = h * yp;  // the chroma planes would not fit
    YUV420Block untouched;
    EXPECT_FALSE(CopyYUV420Block(untouched, shortSrc));
    EXPECT_EQ(untouched.data, nullptr);
}

class TestAudioEncoder : public AudioEncoderFilter {
public:
    const char* GetFilterName() const override { return "TestAudioEncoder"; }
    void SetPType(std::uint8_t) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override { return Error::Success; }
};

TEST(AudioEncoderFilter, ExpectedLossIsTheRoundedUpMeanPercentageOfTheLastTwenty) {
    // The mean is taken over the reports present, not over 20 slots: 0.25 and 0.0 give (25 + 0) /
    // 2 = 12.5.
    TestAudioEncoder encoder;
    EXPECT_EQ(encoder.get_expected_loss(), 0u);
    encoder.set_fraction_lost(0.25);
    EXPECT_EQ(encoder.get_expected_loss(), 25u);
    encoder.set_fraction_lost(0.0);
    EXPECT_EQ(encoder.get_expected_loss(), 13u);  // ceil(12.5)
    // With the 0.0 above these make 20 zeros, just enough to push 0.25 out.
    for (int i = 0; i < 19; ++i) {
        encoder.set_fraction_lost(0.0);
    }
    // 0.25 has left the window of 20.
    EXPECT_EQ(encoder.get_expected_loss(), 0u);
    encoder.set_fraction_lost(0.001);
    EXPECT_EQ(encoder.get_expected_loss(), 1u);  // 0.005 % rounds up
}

}  // namespace
}  // namespace zor::medialib
