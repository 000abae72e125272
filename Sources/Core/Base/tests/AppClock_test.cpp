/*
 * Tests both clocks against the same promises. The manual clock is driven by a table: each case
 * lists steps, and the runs they cause are recorded as name@ms and compared in order with the
 * expected list. Since its time moves by advance() alone, these cases are exact and take no real
 * waiting, even for hours of clock time. The QTimer clock runs in real time, so its test uses
 * short delays and a later timer that marks the end.
 */
#include "Core/Base/AppClock.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orvo::AppClock;
using orvo::ManualAppClock;
using std::chrono::milliseconds;

// One step of a scenario on the manual clock.
struct Step {
    enum Kind {
        SingleShot,   // timer `name` after `ms`
        Repeating,    // timer `name` every `ms`
        Cancel,       // timer `name`
        Advance,      // by `ms`
        DropContext,  // of timer `name`
    } kind;
    // Key for the timer's id, context and run count; a second timer of the same name replaces the
    // id but shares the other two.
    std::string name;
    long ms = 0;
    // SingleShot or Repeating: when the timer named here fires for the
    // `nth` time, it cancels `name`, or starts `name` as a single shot
    // after `startMs`.
    std::string by = {};
    // Counted from 1 over all runs of the name; 0 matches no run, so such a timer does nothing
    // more than record itself.
    int nth = 0;
    // Negative means cancel; 0 or more means start.
    long startMs = -1;
};

struct ClockCase {
    const char* what;
    std::vector<Step> steps;
    // name@ms of each run, in order.
    std::vector<std::string> fired;
    // Sum of the advances, whether or not anything fired: 40 and 1000 give 1040 in the
    // dropped-context case.
    long nowAtEnd;
};

// In the case that repeats across one advance, r falls due at 100, 200 and 300 and s at 250, all
// within 350; the next r, at 400, stays waiting. Where work starts a timer, a runs at 100 and
// starts another a for 100 + 50 = 150, still inside the advance to 200.
const ClockCase kClockCases[] = {
    {"single shots in deadline order, ties in start order",
     {{Step::SingleShot, "b", 300},
      {Step::SingleShot, "a", 100},
      {Step::SingleShot, "c", 300},
      {Step::Advance, "", 299},
      {Step::Advance, "", 1}},
     {"a@100", "b@300", "c@300"},
     300},
    {"not due yet", {{Step::SingleShot, "a", 60000}, {Step::Advance, "", 59999}}, {}, 59999},
    {"zero and negative delays run at the next advance",
     {{Step::SingleShot, "a", 0}, {Step::SingleShot, "b", -5}, {Step::Advance, "", 0}},
     {"a@0", "b@0"},
     0},
    {"repeating across one advance",
     {{Step::Repeating, "r", 100}, {Step::SingleShot, "s", 250}, {Step::Advance, "", 350}},
     {"r@100", "r@200", "s@250", "r@300"},
     350},
    {"cancel before due",
     {{Step::SingleShot, "a", 100}, {Step::Cancel, "a"}, {Step::Advance, "", 1000}},
     {},
     1000},
    {"repeating cancelled by its own third run",
     {{Step::Repeating, "r", 10, "r", 3}, {Step::Advance, "", 100}},
     {"r@10", "r@20", "r@30"},
     100},
    {"work starts a timer due within the same advance",
     {{Step::SingleShot, "a", 100, "a", 1, 50}, {Step::Advance, "", 200}},
     {"a@100", "a@150"},
     200},
    {"a gone context drops its timers",
     {{Step::SingleShot, "a", 100},
      {Step::Repeating, "r", 30},
      {Step::Advance, "", 40},
      {Step::DropContext, "r"},
      {Step::DropContext, "a"},
      {Step::Advance, "", 1000}},
     {"r@30"},
     1040},
    {"cancel after firing is ignored",
     {{Step::SingleShot, "a", 5},
      {Step::Advance, "", 5},
      {Step::Cancel, "a"},
      {Step::Advance, "", 5}},
     {"a@5"},
     10},
    {"36000 s updates",
     {{Step::Repeating, "u", 36000000}, {Step::Advance, "", 72000000}},
     {"u@36000000", "u@72000000"},
     72000000},
};

TEST(AppClockTest, ManualClockRunsDueTimers) {
    for (const auto& c : kClockCases) {
        SCOPED_TRACE(c.what);
        ManualAppClock clock;
        std::map<std::string, AppClock::TimerId> ids;
        std::map<std::string, std::unique_ptr<QObject>> contexts;
        std::map<std::string, int> runs;
        std::vector<std::string> fired;
        // A std::function rather than a plain lambda, because the work of a timer calls `start`
        // again.
        std::function<void(const Step&, milliseconds, bool)> start =
            [&](const Step& s, milliseconds after, bool repeating) {
                auto& context = contexts[s.name];
                if (!context) {
                    context = std::make_unique<QObject>();
                }
                // The step is copied: a step made inside running work is gone by the time its
                // timer fires. The other captures are references to locals of this loop pass,
                // which outlast its advances.
                auto work = [&, s] {
                    fired.push_back(s.name + "@" + std::to_string(clock.now().count()));
                    // With `nth` 3 the first two runs return here and the third goes on to cancel
                    // or start.
                    if (++runs[s.name] != s.nth || s.by.empty()) {
                        return;
                    }
                    if (s.startMs >= 0) {
                        Step next{Step::SingleShot, s.by, s.startMs};
                        start(next, milliseconds(s.startMs), false);
                    } else {
                        // The id is looked up when the timer fires, since it is not yet stored
                        // while the work is being made.
                        clock.cancel(ids[s.by]);
                    }
                };
                ids[s.name] = repeating ? clock.repeating(after, context.get(), work)
                                        : clock.singleShot(after, context.get(), work);
            };
        for (const auto& s : c.steps) {
            switch (s.kind) {
                case Step::SingleShot:
                    start(s, milliseconds(s.ms), false);
                    break;
                case Step::Repeating:
                    start(s, milliseconds(s.ms), true);
                    break;
                case Step::Cancel:
                    clock.cancel(ids[s.name]);
                    break;
                case Step::Advance:
                    clock.advance(milliseconds(s.ms));
                    break;
                case Step::DropContext:
                    // Destroys the context and leaves the id in place; the clock has to notice by
                    // itself that the timer's receiver is gone.
                    contexts[s.name].reset();
                    break;
            }
        }
        EXPECT_EQ(fired, c.fired);
        EXPECT_EQ(clock.now(), milliseconds(c.nowAtEnd));
    }
}

// The QTimer clock: the same promises in real (short) time.
TEST(AppClockTest, QtClockFiresCancelsAndDropsWithContext) {
    orvo::QtAppClock clock;
    QObject kept;
    auto gone = std::make_unique<QObject>();
    std::vector<std::string> fired;
    int repeats = 0;
    // Captured by reference, because the work needs an id that repeating() returns after taking
    // the work.
    AppClock::TimerId repeatingId = 0;
    clock.singleShot(20ms, &kept, [&] { fired.push_back("single"); });
    const auto cancelled = clock.singleShot(20ms, &kept, [&] { fired.push_back("cancelled"); });
    clock.singleShot(20ms, gone.get(), [&] { fired.push_back("gone"); });
    repeatingId = clock.repeating(5ms, &kept, [&] {
        if (++repeats == 3) {
            clock.cancel(repeatingId);
        }
    });
    // The timer is a child of this context, so its work destroys the very timer that is running
    // it. The clock must survive that.
    auto selfDropped = std::make_unique<QObject>();
    clock.singleShot(10ms, selfDropped.get(), [&] {
        fired.push_back("drops its context");
        selfDropped.reset();
    });
    clock.cancel(cancelled);
    gone.reset();
    const auto start = clock.now();
    bool last = false;
    // Due well after the 10 and 20 ms shots and the third 5 ms repeat, so a timer that should have
    // stayed silent has had time to show up. The 10000 ms below is just the limit for a slow
    // machine.
    clock.singleShot(120ms, &kept, [&] { last = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return last; }, 10000));
    EXPECT_GE(clock.now() - start, 120ms);
    // The 10 ms shot comes before the 20 ms one, though it was started later; the cancelled one
    // and the one with a destroyed context leave no entry.
    EXPECT_EQ(fired, (std::vector<std::string>{"drops its context", "single"}));
    // Stays at 3 although the wait leaves room for many more intervals, so cancelling from inside
    // the work took effect.
    EXPECT_EQ(repeats, 3);
}

}  // namespace
