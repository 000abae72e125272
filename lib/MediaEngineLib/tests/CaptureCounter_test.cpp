/*
 * Runs CaptureCounter through acquires and releases and checks that it counts distinct users, not
 * calls. One table-driven test follows the return value, the count and the membership after each
 * step; the other checks that only real changes are logged. The steps share one counter, so their
 * order matters.
 */
#include "MediaEngineLib/CaptureCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"

namespace {

using User = CaptureCounter::User;

// One call and what it must lead to: `changed` is the expected return value and `count` the number
// of users afterwards.
struct Step {
    enum Op { Acquire, Release } op;
    User user;
    bool changed;
    int count;
};

// Two previews told apart by their views.
const int kViewA = 1;
// The tests tell the previews apart by the addresses of these two objects.
const int kViewB = 2;

// Repeated and missing releases leave the count where the set says.
TEST(CaptureCounterTable, UsersAreASet) {
    const std::vector<Step> steps = {
        {Step::Acquire, CaptureCounter::SendingVideo(), true, 1},
        {Step::Acquire, CaptureCounter::SendingVideo(), false, 1},
        {Step::Acquire, CaptureCounter::Preview(&kViewA), true, 2},
        {Step::Acquire, CaptureCounter::Preview(&kViewB), true, 3},
        {Step::Acquire, CaptureCounter::Preview(&kViewA), false, 3},
        {Step::Release, CaptureCounter::PresentationOverVideo(), false, 3},
        {Step::Release, CaptureCounter::Preview(&kViewA), true, 2},
        {Step::Release, CaptureCounter::Preview(&kViewA), false, 2},
        {Step::Release, CaptureCounter::SendingVideo(), true, 1},
        {Step::Release, CaptureCounter::SendingVideo(), false, 1},
        {Step::Acquire, CaptureCounter::PresentationOverVideo(), true, 2},
        {Step::Release, CaptureCounter::Preview(&kViewB), true, 1},
        {Step::Release, CaptureCounter::PresentationOverVideo(), true, 0},
        {Step::Release, CaptureCounter::PresentationOverVideo(), false, 0},
    };
    CaptureCounter counter;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const bool changed =
            s.op == Step::Acquire ? counter.Acquire(s.user) : counter.Release(s.user);
        EXPECT_EQ(changed, s.changed) << "step " << i;
        EXPECT_EQ(counter.count(), s.count) << "step " << i;
        // Membership follows the last call even when nothing changed: a user is held after a
        // repeated Acquire and absent after a Release that found nothing.
        EXPECT_EQ(counter.Holds(s.user), s.op == Step::Acquire) << "step " << i;
    }
}

TEST(CaptureCounterLog, EachChangeLogsTheNewCount) {
    zor::net::test::LogCapture log("endpoint.capturecount", zor::log::Priority::Debug);
    CaptureCounter counter;
    counter.Acquire(CaptureCounter::SendingVideo());
    counter.Acquire(CaptureCounter::Preview(&kViewA));
    counter.Acquire(CaptureCounter::Preview(&kViewA));
    counter.Release(CaptureCounter::SendingVideo());
    counter.Release(CaptureCounter::SendingVideo());
    // Five calls give three lines, because the second Acquire of the same preview and the second
    // Release of the sending video change nothing.
    const std::vector<std::string> expected = {
        "increment: refcount is 1", "increment: refcount is 2", "decrement: refcount is 1"};
    EXPECT_EQ(log.Messages(), expected);
}

}  // namespace
