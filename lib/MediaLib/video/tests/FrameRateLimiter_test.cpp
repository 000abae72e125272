/*
 * Feeds pictures into a FrameRateLimiter and checks which ones reach a connected sink. Picture
 * stamps and the simulated clock move forward together, so stamped and unstamped pictures can be
 * tested with the same schedule. The tests also cover when a requested rate is applied, what
 * restarts the schedule and how the passed rate is measured.
 */
#include "zor/medialib/FrameRateLimiter.h"

#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include "LogCapture.h"
#include "RecordingSink.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// Keeps the frame duration announced with the last media change, then lets the base class handle
// the call as usual.
class LimitedMediaSink : public test::RecordingSink {
public:
    Error OnMediaChange(IMediaPin* pin, const Media& media) override {
        ticks_per_frame = media.ticks_per_frame;
        return RecordingSink::OnMediaChange(pin, media);
    }
    unsigned ticks_per_frame = 0;
};

class FrameRateLimiterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(limiter.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    }

    // Feeds `count` pictures `step` apart, stamped or (stamped false) on the
    // test clock, and returns one letter per picture: P passed, D dropped.
    std::string Feed(int count, std::chrono::nanoseconds step, bool stamped = true) {
        std::string pattern;
        for (int i = 0; i < count; ++i) {
            mem_block picture;
            // A time of 0 marks the picture as unstamped, so the limiter has to go by its arrival
            // on the test clock.
            picture.time = stamped ? next_time : 0;
            const Error e = limiter.OnFrame(nullptr, &picture);
            // Any other result becomes a question mark, so an unexpected error shows up in the
            // pattern.
            pattern += e == Error::Success ? 'P' : e == Error::NotPassedOn ? 'D' : '?';
            next_time += step.count();
            clock.Advance(step);
        }
        return pattern;
    }

    void Skip(std::chrono::nanoseconds gap) {
        next_time += gap.count();
        clock.Advance(gap);
    }

    base::test::SimulatedClock clock;
    FrameRateLimiter limiter{FrameRateLimiter::MIN_FRAME_RATE};
    LimitedMediaSink sink;
    // Starts above 0 because a stamp of 0 would read as unstamped.
    std::int64_t next_time = 1'000'000'000;
};

struct ScheduleCase {
    const char* name;
    std::uint32_t target;
    std::chrono::nanoseconds step;
    bool stamped;
    const char* pattern;
};

// After the first two pictures, 30 into 15 keeps one in two and 60 into 20 keeps one in three. An
// input slower than the target loses nothing.
const ScheduleCase kScheduleCases[] = {
    // Pictures 1 and 2 pass, then every odd one is dropped.
    {"Input30Target15", 15, 33'333'333ns, true, "PPDPDPDPDP"},
    {"Input10Target15", 15, 100ms, true, "PPPPPPPPPP"},
    {"Input60Target20", 20, 16'666'666ns, true, "PPDDPDDPDD"},
    {"Input30Target60", 60, 33'333'333ns, true, "PPPPPPPPPP"},
    {"UnstampedByArrival", 15, 33'333'333ns, false, "PPDPDPDPDP"},
};

class FrameRateLimiterSchedule : public FrameRateLimiterTest,
                                 public testing::WithParamInterface<ScheduleCase> {};

TEST_P(FrameRateLimiterSchedule, DropsEvenly) {
    const auto& c = GetParam();
    limiter.set_frame_rate(c.target);
    EXPECT_EQ(Feed(10, c.step, c.stamped), c.pattern);
}

INSTANTIATE_TEST_SUITE_P(Table, FrameRateLimiterSchedule, testing::ValuesIn(kScheduleCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RateRequestCase {
    std::uint32_t request;
    unsigned ticks_per_frame;
};

// The announced duration is 90000 divided by the applied rate: 15 gives 6000, and 2 is raised to 5
// and gives 18000.
TEST_F(FrameRateLimiterTest, MediaCarriesTheAppliedRate) {
    const RateRequestCase cases[] = {
        {0, 90000 / 60},  // nothing requested: the starting 60
        {15, 6000},
        {2, 18000},  // below the minimum 5
        {60, 1500},
    };
    // The row with 0 has to stay first: a request of 0 leaves the rate alone, so further down it
    // would show the rate of the row before it.
    for (const auto& c : cases) {
        limiter.set_frame_rate(c.request);
        ASSERT_EQ(limiter.OnMediaChange(nullptr, VideoMedia(VideoMedia::LIVE)), Error::Success);
        EXPECT_EQ(sink.ticks_per_frame, c.ticks_per_frame) << c.request;
    }
}

TEST_F(FrameRateLimiterTest, LogsOnlyAppliedChanges) {
    net::test::LogCapture log("medialib.frameratelimiter", zor::log::Priority::Info);
    // 2 is raised to 5 and logged, the real 5 is then no change, 30 is logged, and 0 changes
    // nothing.
    for (std::uint32_t request : {2u, 5u, 30u, 0u}) {
        limiter.set_frame_rate(request);
        limiter.update_frame_rate();
    }
    EXPECT_EQ(log.Messages(zor::log::Priority::Info),
              (std::vector<std::string>{"update_frame_rate: applied frame rate 5",
                                        "update_frame_rate: applied frame rate 30"}));
}

// Without a restart the next three pictures would go DPD. PPD shows that the schedule began anew,
// once for the media change and once for the start.
TEST_F(FrameRateLimiterTest, MediaChangeAndStartRestartTheSchedule) {
    limiter.set_frame_rate(15);
    EXPECT_EQ(Feed(2, 33'333'333ns), "PP");  // the next one would be dropped
    ASSERT_EQ(limiter.OnMediaChange(nullptr, VideoMedia(VideoMedia::LIVE)), Error::Success);
    EXPECT_EQ(Feed(3, 33'333'333ns), "PPD");
    ASSERT_EQ(limiter.OnStart(nullptr), Error::Success);
    EXPECT_EQ(Feed(3, 33'333'333ns), "PPD");
}

TEST_F(FrameRateLimiterTest, SameRateRequestKeepsTheSchedule) {
    limiter.set_frame_rate(15);
    EXPECT_EQ(Feed(2, 33'333'333ns), "PP");
    // Asking for the rate already in force must not restart the schedule, so the third picture is
    // still dropped.
    limiter.set_frame_rate(15);
    EXPECT_EQ(Feed(2, 33'333'333ns), "DP");
    limiter.set_frame_rate(30);  // a new rate restarts it
    EXPECT_EQ(Feed(2, 16'666'666ns), "PP");
}

TEST_F(FrameRateLimiterTest, LateBalanceForgottenAfterOneInterval) {
    limiter.set_frame_rate(15);
    EXPECT_EQ(Feed(2, 33'333'333ns), "PP");  // balance: half an interval ahead
    // A long gap eats the positive balance and goes below -interval: forgotten,
    // so a following burst at twice the rate drops from the second picture on.
    Skip(1s);
    EXPECT_EQ(Feed(5, 33'333'333ns), "PPDPD");
}

TEST_F(FrameRateLimiterTest, MeasuresPassedPicturesOnTheTestClock) {
    limiter.set_frame_rate(15);
    // Pictures 1 and 2 come 33 ms apart: 15.51 over the first 30 passed.
    Feed(30, 33'333'333ns);
    EXPECT_NEAR(limiter.get_current_frame_rate(), 15.51, 0.005);
    Feed(32, 33'333'333ns);
    EXPECT_NEAR(limiter.get_current_frame_rate(), 15.0, 0.015);
}

}  // namespace
}  // namespace zor::medialib
